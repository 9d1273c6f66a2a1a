// Every engine packet and built-in call argument list: exact bytes for fixed
// inputs, read back by its parser, and every proper prefix refused without a
// read past the bytes given.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Checks the wire format of packets and built-in call arguments against literal bytes. One table
// pairs a builder with its parser, and two tests walk it: the first compares the built bytes and
// reads them back, the second feeds the parser each shorter cut of the same bytes. The other tests
// cover what a table of good packets cannot: builders that must leave the stream as it was,
// parsers that must refuse inconsistent counts and sizes, and the two proxy formats read from raw
// bytes. The cases share the address below and the sample instantiation, so changing either
// changes expected bytes in several places.
const SystemAddress kLocalPort2 = SystemAddress::FromOctets(127, 0, 0, 1, 2);

// Starts from a scene ID and replaces its prefix alone. The same number encodes differently by
// kind: with prefix 1, scene ID 256 is written as 04 01, while allocated ID 256 is written as 40
// 01.
NetworkViewID ScenePrefixed(uint32_t prefix, uint32_t id)
{
    NetworkViewID viewID = NetworkViewID::Scene(id);
    viewID.levelPrefix = prefix;
    return viewID;
}

// Compares the floats exactly, without a tolerance, because a value that went out and came back as
// the same bits has to be equal.
bool SameInstantiate(const NetworkInstantiateArgs& a, const NetworkInstantiateArgs& b)
{
    return a.group == b.group && std::equal(a.assetGUID, a.assetGUID + 4, b.assetGUID) &&
           a.componentIndex == b.componentIndex && std::equal(a.position, a.position + 3, b.position) &&
           std::equal(a.rotation, a.rotation + 4, b.rotation) && a.viewIDs == b.viewIDs;
}

// Fields not set here keep their defaults, and the expected bytes depend on them: the rotation
// comes out as (0, 0, 0, 1) and the rest of the position as zeros.
NetworkInstantiateArgs SampleInstantiate()
{
    NetworkInstantiateArgs args;
    args.group = 1;
    args.assetGUID[0] = 1;
    args.assetGUID[1] = 2;
    args.assetGUID[2] = 3;
    args.assetGUID[3] = 4;
    // Goes out as the single byte FF, the largest value one byte holds.
    args.componentIndex = 255;
    args.position[0] = 1.0f;
    // Each of these IDs takes 16 bits. The test that cuts 64 bits off the end relies on that: 32
    // bits of count and two IDs.
    args.viewIDs = {NetworkViewID::Allocated(256), ScenePrefixed(1, 256)};
    return args;
}

// One row of the table. `build` and `parse` are separate functions so that a test can run the
// parser on bytes other than the ones just built.
struct PacketCase
{
    // Printed with each failure, since all rows run inside one test.
    const char* name;
    // Upper-case hex with single spaces, the form `Hex` gives, because the two are compared as
    // text.
    const char* bytes;
    std::function<bool(BitStream&)> build;
    // The parser's own answer; `same` tells whether it read back the input.
    std::function<bool(BitStream&, bool& same)> parse;
};

// Builds the rows anew on each call, so the tests share no state. The three helpers cover formats
// that appear with several inputs; the other rows are written out in place.
std::vector<PacketCase> PacketCases()
{
    // The flags pick the identifiers: `initial` false gives 127 and true gives 128, and `proxied`
    // puts 133 in front of the time stamp. The time 0x0102 has two different bytes, so a swapped
    // byte order would show.
    const StateHeader update{false, 0x0102, false, NetworkViewID::Allocated(256)};
    const StateHeader proxiedInitial{true, 0x0102, true, ScenePrefixed(1, 256)};
    const PlayerInit init{0, 1, 50, {0, 1}};
    // No player and a full group mask are both written as FF FF FF FF, on either side of the
    // unassigned view ID's 40 00.
    const RemoveRPCs removeAny{kNoPlayer, NetworkViewID::Unassigned(), 0xFFFFFFFFu};
    // The password flag is a single bit, so what follows is shifted by one: flag 1 and length 2
    // give 80 00 00 01 and a leading 0 bit, then 'a' (61) and 'b' (62) appear as 30 B1. The NAT
    // bit comes next, and the version ends two bits into the last byte, as 40.
    const ProxyClientInit withPassword{kLocalPort2, true, "ab", true, kNetworkProtocolVersion};
    // Without a password no length is written: two 0 bits and the 32-bit version 1 make 34 bits,
    // hence 00 00 00 00 40.
    const ProxyClientInit noPassword{kLocalPort2, false, "", false, kNetworkProtocolVersion};
    // After the view ID come three bits of mode, one relay bit and, only if that bit is set, a
    // 32-bit target. Mode 3 relayed is 0111, so target 5 starts half a byte in: 70 00 00 00 50.
    const ScriptRPCHeader relayOne{NetworkViewID::Allocated(256), 3, true, 5};
    // The same mode with the relay bit clear is 0110, padded to 60. No target is written, so the
    // parser has to leave `target` at kNoPlayer.
    const ScriptRPCHeader toOnePlayer{NetworkViewID::Allocated(256), 3, false, kNoPlayer};
    // Mode 5 is 101 and the relay bit 0, which gives A0; mode 2 below gives 010 and 0, hence 40.
    const ScriptRPCHeader toOthersBuffered{NetworkViewID::Allocated(256), 5, false, kNoPlayer};
    const ScriptRPCHeader toOthers{NetworkViewID::Allocated(256), 2, false, kNoPlayer};

    // The lambdas capture the header by value: they run after PacketCases has returned, when its
    // local structs are gone.
    auto stateCase = [](const char* name, const char* bytes, StateHeader header) {
        return PacketCase{name, bytes, [header](BitStream& s) { return WriteStateHeader(s, header); },
                          [header](BitStream& s, bool& same) {
                              StateHeader read;
                              const bool ok = ReadStateHeader(s, read);
                              same = read.proxied == header.proxied && read.timeMs == header.timeMs &&
                                     read.initial == header.initial && read.viewID == header.viewID;
                              return ok;
                          }};
    };
    auto proxyClientCase = [](const char* name, const char* bytes, ProxyClientInit init) {
        return PacketCase{name, bytes,
                          [init](BitStream& s) {
                              // This writer returns nothing, so the row answers true itself to fit
                              // `build`.
                              WriteProxyClientInit(s, init);
                              return true;
                          },
                          [init](BitStream& s, bool& same) {
                              ProxyClientInit read;
                              const bool ok = ReadProxyClientInit(s, read);
                              same = read.server == init.server && read.hasPassword == init.hasPassword &&
                                     read.password == init.password && read.natAssisted == init.natAssisted &&
                                     read.protocolVersion == init.protocolVersion;
                              return ok;
                          }};
    };
    auto scriptCase = [](const char* name, const char* bytes, ScriptRPCHeader header) {
        return PacketCase{name, bytes, [header](BitStream& s) { return WriteScriptRPCHeader(s, header); },
                          [header](BitStream& s, bool& same) {
                              ScriptRPCHeader read;
                              const bool ok = ReadScriptRPCHeader(s, read);
                              same = read.viewID == header.viewID && read.mode == header.mode &&
                                     read.relayToOne == header.relayToOne && read.target == header.target;
                              return ok;
                          }};
    };

    return {
        stateCase("127", "1B 00 00 00 00 00 00 01 02 7F 40 01", update),
        stateCase("133 before 128", "85 1B 00 00 00 00 00 00 01 02 80 04 01", proxiedInitial),
        {"129", "81 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 32 00 00 00 02 00 00 00 00 00 00 00 01",
         [init](BitStream& s) { return WritePlayerInit(s, init); },
         [init](BitStream& s, bool& same) {
             // The indices are compared as a whole vector, so their number and order count as well
             // as their values.
             PlayerInit read;
             const bool ok = ReadPlayerInit(s, read);
             same = read.serverPlayer == init.serverPlayer && read.player == init.player &&
                    read.batchSize == init.batchSize && read.batches == init.batches;
             return ok;
         }},
        {"134 and an address before 129",
         "86 80 FF FF FE 00 02 81 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 32 00 00 00 01 00 00 00 00",
         [](BitStream& s) {
             WriteProxyRelayHeader(s, kLocalPort2);
             return WritePlayerInit(s, PlayerInit{0, 1, 50, {0}});
         },
         [](BitStream& s, bool& same) {
             // Reads the relay header and then the ordinary packet from the same stream, which
             // works only if the header parser stops exactly at the 129. Only the address and the
             // batches are compared; the row before covers the other fields.
             SystemAddress address;
             PlayerInit read;
             const bool ok = ReadProxyRelayHeader(s, address) && ReadPlayerInit(s, read);
             same = address == kLocalPort2 && read.batches == std::vector<uint32_t>{0};
             return ok;
         }},
        {"130", "82 FF FF FF FF 40 00 FF FF FF FF", [removeAny](BitStream& s) { return WriteRemoveRPCs(s, removeAny); },
         [removeAny](BitStream& s, bool& same) {
             RemoveRPCs read;
             // Starts from a value other than the expected kNoPlayer, so a match must come from
             // the parser.
             read.player = 3;
             const bool ok = ReadRemoveRPCs(s, read);
             same = read.player == removeAny.player && read.viewID == removeAny.viewID &&
                    read.groupMask == removeAny.groupMask;
             return ok;
         }},
        {"131", "83 00 00 00 01",
         [](BitStream& s) {
             WriteClientInit(s);
             return true;
         },
         [](BitStream& s, bool& same) {
             // Zero differs from the expected version, so a parser that answered true without
             // storing anything would be caught.
             int32_t version = 0;
             const bool ok = ReadClientInit(s, version);
             same = version == kNetworkProtocolVersion;
             return ok;
         }},
        proxyClientCase("132 with a password", "84 00 00 00 01 80 FF FF FE 00 02 80 00 00 01 30 B1 40 00 00 00 40",
                        withPassword),
        proxyClientCase("132 without", "84 00 00 00 01 80 FF FF FE 00 02 00 00 00 00 40", noPassword),
        {"relayed 131", "83 00 00 00 02 00 00 00 01",
         [](BitStream& s) {
             // Two different versions, so that swapping the fields would change both the bytes and
             // the values read back.
             WriteProxiedClientInit(s, ProxiedClientInit{2, 1});
             return true;
         },
         [](BitStream& s, bool& same) {
             ProxiedClientInit read;
             const bool ok = ReadProxiedClientInit(s, read);
             same = read.proxyVersion == 2 && read.protocolVersion == 1;
             return ok;
         }},
        {"136 to the proxy", "88 00 00 00 01",
         [](BitStream& s) {
             WriteProxyInitRequest(s);
             return true;
         },
         [](BitStream& s, bool& same) {
             // The packet carries nothing to compare, so the parser's answer alone decides.
             same = true;
             return ReadProxyInitRequest(s);
         }},
        {"136 from the proxy", "88 00 00 00 03 12 34",
         [](BitStream& s) {
             WriteProxyInitReply(s, ProxyInitReply{3, 0x1234});
             return true;
         },
         [](BitStream& s, bool& same) {
             ProxyInitReply read;
             const bool ok = ReadProxyInitReply(s, read);
             same = read.proxyVersion == 3 && read.relayPort == 0x1234;
             return ok;
         }},
        {"253", "FD 00 00 61 A8",
         [](BitStream& s) {
             WriteConnectionTestRequest(s, 25000);
             return true;
         },
         [](BitStream& s, bool& same) {
             // 25000 is 0x61A8, and the packet gives the port four bytes: 00 00 61 A8.
             int32_t port = 0;
             const bool ok = ReadConnectionTestRequest(s, port);
             same = port == 25000;
             return ok;
         }},
        {"254", "FE",
         [](BitStream& s) {
             WriteConnectionTestAnswer(s);
             return true;
         },
         [](BitStream& s, bool& same) {
             // A packet of one byte has a single proper prefix, the empty one, which must be
             // refused too.
             same = true;
             return ReadConnectionTestAnswer(s);
         }},
        {"__RPCNetworkInstantiate",
         // group, the GUID's four words, component 255, position (1, 0, 0), rotation (0, 0, 0, 1), two IDs
         "00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 FF 3F 80 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 3F 80 00 00 00 00 00 02 40 01 04 01",
         [](BitStream& s) { return WriteNetworkInstantiateArgs(s, SampleInstantiate()); },
         [](BitStream& s, bool& same) {
             NetworkInstantiateArgs read;
             const bool ok = ReadNetworkInstantiateArgs(s, read);
             same = SameInstantiate(read, SampleInstantiate());
             return ok;
         }},
        {"__RPCReceiveViewIDBatch", "00 00 00 07",
         [](BitStream& s) {
             WriteReceiveViewIDBatchArgs(s, 7);
             return true;
         },
         [](BitStream& s, bool& same) {
             uint32_t index = 0;
             const bool ok = ReadReceiveViewIDBatchArgs(s, index);
             same = index == 7;
             return ok;
         }},
        {"__RPCNetworkDestroy", "A0 08 00 00",
         [](BitStream& s) { return WriteNetworkDestroyArgs(s, NetworkViewID::Allocated(16384)); },
         [](BitStream& s, bool& same) {
             // ID 16384 takes four bytes where 256 took two, so this row covers a longer form of
             // the compact ID.
             NetworkViewID read;
             const bool ok = ReadNetworkDestroyArgs(s, read);
             same = read == NetworkViewID::Allocated(16384);
             return ok;
         }},
        scriptCase("script call relayed to one", "40 01 70 00 00 00 50", relayOne),
        scriptCase("script call to one player", "40 01 60", toOnePlayer),
        scriptCase("script call to the others, buffered", "40 01 A0", toOthersBuffered),
        scriptCase("script call to the others", "40 01 40", toOthers),
    };
}

// Parsing runs on a copy of the whole bytes, not on the stream that was written, so the parser
// sees the padding bits a receiver would see.
TEST(Packets, EachBuilderWritesItsBytesAndItsParserReadsThemBack)
{
    for (const PacketCase& c : PacketCases())
    {
        BitStream stream;
        ASSERT_TRUE(c.build(stream)) << c.name;
        const std::vector<uint8_t> bytes = BytesOf(stream);
        EXPECT_EQ(Hex(bytes), c.bytes) << c.name;

        ExactCopy copy(bytes);
        bool same = false;
        EXPECT_TRUE(c.parse(*copy.stream, same)) << c.name;
        EXPECT_TRUE(same) << c.name;
        // The parser must use all but the padding of the last byte. A script call to one player,
        // for example, ends after 20 bits of 24 and leaves 4 unread.
        EXPECT_LT(copy.stream->GetNumberOfUnreadBits(), 8u) << c.name;
    }
}

// Holds because the last byte of each row carries at least one bit its parser needs. A new row
// ending in an optional field would break this test.
TEST(Packets, EveryProperPrefixIsRefused)
{
    for (const PacketCase& c : PacketCases())
    {
        BitStream stream;
        ASSERT_TRUE(c.build(stream)) << c.name;
        const std::vector<uint8_t> bytes = BytesOf(stream);
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            // The parser is given just the first `length` bytes, starting with none at all.
            ExactCopy copy(bytes.data(), length);
            bool same = false;
            EXPECT_FALSE(c.parse(*copy.stream, same)) << c.name << " cut to " << length << " bytes";
        }
    }
}

TEST(Packets, BuildersThatMeetAnUnsendableViewIDBuildNothing)
{
    // 2 to the power 29, an ID the builders are expected to refuse.
    const NetworkViewID tooLarge = NetworkViewID::Allocated(0x20000000);
    NetworkInstantiateArgs instantiate = SampleInstantiate();
    // Placed behind two good IDs, so the builder has already written the group, GUID, transform
    // and count when it fails and has all of that to take back.
    instantiate.viewIDs.push_back(tooLarge);
    const std::function<bool(BitStream&)> builders[] = {
        [&](BitStream& s) {
            return WriteStateHeader(s, StateHeader{true, 5, false, tooLarge});
        },
        [&](BitStream& s) {
            return WriteRemoveRPCs(s, RemoveRPCs{1, tooLarge, 1});
        },
        [&](BitStream& s) { return WriteNetworkInstantiateArgs(s, instantiate); },
        [&](BitStream& s) { return WriteNetworkDestroyArgs(s, tooLarge); },
        [&](BitStream& s) {
            return WriteScriptRPCHeader(s, ScriptRPCHeader{tooLarge, 3, true, 2});
        },
    };
    // The refusals may log, so the lines are swallowed. Keep fatal assertions out of the loop
    // below: one would return before the sink is reset.
    SetKitLogSink([](KitLogLevel, const std::string&) {});
    for (size_t i = 0; i < std::size(builders); ++i)
    {
        // Three bits already in the stream: what the builder wrote after them
        // is gone, down to the bits of their byte.
        BitStream stream;
        // The low three bits, 101, go to the top of the first byte, which therefore reads 1010
        // 0000, or A0.
        const uint8_t leading = 0x05;
        stream.WriteBits(&leading, 3);
        EXPECT_FALSE(builders[i](stream)) << "builder " << i;
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 3u) << "builder " << i;
        // The bit count alone would not show leftovers: bits still set after the third would
        // change this byte and spoil whatever is written there next.
        EXPECT_EQ(Hex(BytesOf(stream)), "A0") << "builder " << i;
    }
    SetKitLogSink(nullptr);
}

// Each case writes a packet that is well formed except for one thing, then expects the parser to
// say no. Where the builder cannot produce the fault, the case edits the bytes or cuts the stream
// and writes a new ending.
TEST(Packets, ParsersRefuseCountsTheBytesCannotHoldAndBadBatches)
{
    const struct
    {
        const char* what;
        std::function<void(BitStream&)> write;
        std::function<bool(BitStream&)> parse;
    } cases[] = {
        {"129 claiming more indices than bytes",
         [](BitStream& s) {
             WritePlayerInit(s, PlayerInit{0, 1, 50, {0, 1}});
         },
         [](BitStream& s) {
             // Rewrite the count (at byte 17) to 3.
             std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetNumberOfBytesUsed());
             // The count is big-endian in bytes 17 to 20, so this is its low byte. Three indices
             // need 12 bytes, and only 8 follow.
             bytes[20] = 3;
             ExactCopy copy(bytes);
             PlayerInit read;
             return ReadPlayerInit(*copy.stream, read);
         }},
        {"129 with batch size 0",
         [](BitStream& s) {
             WritePlayerInit(s, PlayerInit{0, 1, 0, {0}});
         },
         [](BitStream& s) {
             PlayerInit read;
             return ReadPlayerInit(s, read);
         }},
        {"129 with batch size 0 and no batches",
         [](BitStream& s) {
             // With no index to check, only a test of the size itself can refuse this one.
             WritePlayerInit(s, PlayerInit{0, 1, 0, {}});
         },
         [](BitStream& s) {
             PlayerInit read;
             return ReadPlayerInit(s, read);
         }},
        {"129 with a batch size that reads as negative",
         [](BitStream& s) {
             // The top bit is set, so as a signed 32-bit number this is below zero.
             WritePlayerInit(s, PlayerInit{0, 1, 0x80000000u, {}});
         },
         [](BitStream& s) {
             PlayerInit read;
             return ReadPlayerInit(s, read);
         }},
        {"129 with a batch past the largest id",
         [](BitStream& s) {
             // Batch 1 starts at 0x10000000, but batch 2 starts at 0x20000000, the ID the builders
             // refuse above.
             WritePlayerInit(s, PlayerInit{0, 1, 0x10000000, {1, 2}});
         },
         [](BitStream& s) {
             PlayerInit read;
             return ReadPlayerInit(s, read);
         }},
        {"129 whose index times size passes 32 bits",
         [](BitStream& s) {
             // 0x10000 times 0x10000 is 2 to the power 32, which wraps to 0 in 32 bits and would
             // pass for batch 0; the product has to be checked in a wider type or by division.
             WritePlayerInit(s, PlayerInit{0, 1, 0x10000, {0x10000}});
         },
         [](BitStream& s) {
             PlayerInit read;
             return ReadPlayerInit(s, read);
         }},
        {"132 with a password longer than the packet",
         [](BitStream& s) {
             WriteProxyClientInit(s, ProxyClientInit{kLocalPort2, true, "ab", false, 1});
         },
         [](BitStream& s) {
             std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetNumberOfBytesUsed());
             // The length 2 becomes 0xFE02, or 65,026 bytes, far more than the packet holds.
             bytes[13] = 0x7F; // the length's third byte, shifted one bit
             ExactCopy copy(bytes);
             ProxyClientInit read;
             return ReadProxyClientInit(*copy.stream, read);
         }},
        {"an instantiation with a negative count",
         [](BitStream& s) {
             NetworkInstantiateArgs args = SampleInstantiate();
             args.viewIDs.clear();
             WriteNetworkInstantiateArgs(s, args);
             // With no IDs the count is the last 32 bits, so cutting them off lets -1 take its
             // place.
             s.TruncateBits(s.GetNumberOfBitsUsed() - 32);
             s.WriteInt32(-1);
         },
         [](BitStream& s) {
             NetworkInstantiateArgs read;
             return ReadNetworkInstantiateArgs(s, read);
         }},
        {"an instantiation claiming more IDs than bits",
         [](BitStream& s) {
             NetworkInstantiateArgs args = SampleInstantiate();
             WriteNetworkInstantiateArgs(s, args);
             // Removes the count and both 16-bit IDs, then claims three IDs and writes two.
             s.TruncateBits(s.GetNumberOfBitsUsed() - 64);
             s.WriteInt32(3);
             WriteCompactViewID(s, NetworkViewID::Allocated(1));
             WriteCompactViewID(s, NetworkViewID::Allocated(2));
         },
         [](BitStream& s) {
             NetworkInstantiateArgs read;
             return ReadNetworkInstantiateArgs(s, read);
         }},
        {"a state packet of another kind",
         [](BitStream& s) {
             WriteStateHeader(s, StateHeader{false, 1, false, NetworkViewID::Allocated(1)});
             std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetNumberOfBytesUsed());
             s.Reset();
             // Byte 9 is the identifier, behind the time stamp's marker and its eight bytes. The
             // time stamp stays valid, so the refusal must come from the identifier.
             bytes[9] = kPacketPlayerInit;
             s.WriteBits(bytes.data(), bytes.size() * 8);
         },
         [](BitStream& s) {
             StateHeader read;
             return ReadStateHeader(s, read);
         }},
    };
    SetKitLogSink([](KitLogLevel, const std::string&) {});
    for (const auto& c : cases)
    {
        BitStream stream;
        c.write(stream);
        ExactCopy copy(BytesOf(stream));
        EXPECT_FALSE(c.parse(*copy.stream)) << c.what;
    }
    SetKitLogSink(nullptr);
}

// This format differs from the stream's address: the octets go out as they are (7F 00 00 01, not
// 80 FF FF FE) and the port's low byte comes first (02 00, not 00 02).
TEST(Packets, ProxyRelayedStateCarriesTheRawAddress)
{
    const uint8_t state[] = {27, 0, 0, 0, 0, 0, 0, 0, 5, 127, 0x40, 0x01};
    std::vector<uint8_t> out;
    BuildProxyRelayedState(out, kLocalPort2, state, sizeof state);
    EXPECT_EQ(Hex(out), "86 7F 00 00 01 02 00 1B 00 00 00 00 00 00 00 05 7F 40 01");
    SystemAddress read;
    ExactCopy copy(out);
    ASSERT_TRUE(ParseProxyRelayedState(copy.bytes.get(), out.size(), read));
    EXPECT_EQ(read, kLocalPort2);
    // The state packet follows the header unchanged. It starts with a time stamp, so the
    // identifier found is the 127 behind it, not the leading 27.
    EXPECT_EQ(
        GetPacketIdentifier(copy.bytes.get() + kProxyRelayedStateHeaderSize, out.size() - kProxyRelayedStateHeaderSize),
        kPacketStateUpdate);
    // Runs up to and including the header's size: a header with no packet behind it is refused as
    // well.
    for (size_t length = 0; length <= kProxyRelayedStateHeaderSize; ++length)
    {
        ExactCopy cut(out.data(), length);
        EXPECT_FALSE(ParseProxyRelayedState(cut.bytes.get(), length, read)) << length;
    }
}

TEST(Packets, AProxyMessageNamesTheRelayedIdentifier)
{
    // Builds what a proxy passes on: its header of seven bytes, then the client's packet byte for
    // byte. The header ends on a whole byte, so the packet's bytes are not shifted.
    auto relayed = [](std::vector<uint8_t> clientPacket) {
        BitStream stream;
        WriteProxyMessageHeader(stream, kLocalPort2);
        stream.WriteBits(clientPacket.data(), clientPacket.size() * 8);
        return BytesOf(stream);
    };
    const struct
    {
        const char* what;
        std::vector<uint8_t> clientPacket;
        // What the parser should name as the relayed packet's kind. For the time-stamped state,
        // offset 7 holds 27, eight bytes of time follow, and the answer is the 128 at offset 16.
        int identifier;
    } cases[] = {
        {"an RPC", {kPacketRPC, 1, 2}, kPacketRPC},
        {"a disconnection", {kPacketDisconnectionNotification}, kPacketDisconnectionNotification},
        {"a time-stamped state", {27, 0, 0, 0, 0, 0, 0, 0, 1, 128, 0x40}, kPacketStateInitial},
        // The marker with the packet ending at offset 16: the byte at 7 stays.
        {"a cut time stamp", {27, 0, 0, 0, 0, 0, 0, 0, 1}, kPacketTimestamp},
        {"a client init", {kPacketClientInit, 0, 0, 0, 2, 0, 0, 0, 1}, kPacketClientInit},
    };
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> bytes = relayed(c.clientPacket);
        // Pins the header's bytes, with the octets inverted, before the payload offset of 7 is
        // relied on below.
        ASSERT_EQ(Hex(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7)), "87 80 FF FF FE 00 02");
        ExactCopy copy(bytes);
        ProxyMessage message;
        ASSERT_TRUE(ParseProxyMessage(copy.bytes.get(), bytes.size(), message)) << c.what;
        EXPECT_EQ(message.client, kLocalPort2);
        EXPECT_EQ(message.payloadOffset, 7u);
        EXPECT_EQ(message.relayedIdentifier, c.identifier) << c.what;
        // Seven bytes are the header alone, with no identifier to name, so that length is refused
        // along with the shorter ones.
        for (size_t length = 0; length <= 7; ++length)
        {
            ExactCopy cut(bytes.data(), length);
            EXPECT_FALSE(ParseProxyMessage(cut.bytes.get(), length, message)) << c.what << " cut to " << length;
        }
    }
}

} // namespace
