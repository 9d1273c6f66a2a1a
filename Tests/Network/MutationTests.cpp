// A seeded mutation driver over everything the kit parses from peers: mutated
// streams go to the compact view-ID reader, every packet parser and the
// string codec. Run under the address sanitizer, a read outside the input is
// a failure; the largest allocation made while parsing is bounded by the
// input; and random values written read back unchanged.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/LightweightDatabase.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Network/NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{

// Room for a refusal's log line, which is formatted whatever the input's
// size; only the parsers of 129 log.
constexpr size_t kLogLineAllowance = 256;

// One row of the table that the mutation test walks. Parsers that read a BitStream and parsers
// that take a pointer and a length share one signature, so each closure is handed both views of
// the same input and ignores the one it doesn't need. The other fields set how much a single
// allocation may grow with that input.
struct Parser
{
    // Used only in the failure message, beside the input in hex, to tell which row broke its
    // limit.
    const char* name;
    // In-memory bytes a parser may make of one input byte: 1 for texts and
    // 32-bit indices; a compact view ID (at least 2 bytes on the wire) is a
    // 12-byte record.
    size_t bytesPerInputByte;
    // Added once to the row's limit, not multiplied by the input's size; the rows that call
    // ReadPlayerInit are the ones that set it.
    size_t logAllowance;
    // Returns whether the parser accepted the input. The objects it fills are locals of the
    // closure, so each call starts from fresh ones and their growth falls inside the counted span.
    std::function<bool(BitStream&, const uint8_t*, size_t)> parse;
};

// Every mutated input goes to every row, not just to the parser its seed was written for, so a row
// must withstand bytes of any other message. A new parser needs a row here and, to get past its
// first checks, a well-formed seed in Seeds.
const Parser kParsers[] = {
    {"view ID", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         NetworkViewID v;
         return ReadCompactViewID(s, v);
     }},
    {"string", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         std::string t;
         return DecodeString(s, t);
     }},
    {"state header", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         StateHeader h;
         return ReadStateHeader(s, h);
     }},
    {"129", 1, kLogLineAllowance,
     [](BitStream& s, const uint8_t*, size_t) {
         PlayerInit p;
         return ReadPlayerInit(s, p);
     }},
    {"134 and 129", 1, kLogLineAllowance,
     [](BitStream& s, const uint8_t*, size_t) {
         // The two reads share one stream: the player init starts at the bit where the relay
         // header ended, and the && skips it when the header is refused.
         SystemAddress a;
         PlayerInit p;
         return ReadProxyRelayHeader(s, a) && ReadPlayerInit(s, p);
     }},
    {"130", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         RemoveRPCs r;
         return ReadRemoveRPCs(s, r);
     }},
    {"131", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         int32_t v;
         return ReadClientInit(s, v);
     }},
    {"132", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         ProxyClientInit p;
         return ReadProxyClientInit(s, p);
     }},
    {"134 raw", 1, 0,
     [](BitStream&, const uint8_t* d, size_t n) {
         // This parser works on the raw bytes, so the length passed here is its only bound; the
         // stream goes unused.
         SystemAddress a;
         return ParseProxyRelayedState(d, n, a);
     }},
    {"135", 1, 0,
     [](BitStream&, const uint8_t* d, size_t n) {
         ProxyMessage m;
         return ParseProxyMessage(d, n, m);
     }},
    {"relayed 131", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         ProxiedClientInit p;
         return ReadProxiedClientInit(s, p);
     }},
    {"136 request", 1, 0, [](BitStream& s, const uint8_t*, size_t) { return ReadProxyInitRequest(s); }},
    {"136 reply", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         ProxyInitReply r;
         return ReadProxyInitReply(s, r);
     }},
    {"253", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         int32_t p;
         return ReadConnectionTestRequest(s, p);
     }},
    {"254", 1, 0, [](BitStream& s, const uint8_t*, size_t) { return ReadConnectionTestAnswer(s); }},
    {"instantiate", 6, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         // At 6 bytes for each input byte, 100 bytes of input hold at most 50 compact view IDs,
         // whose 12-byte records take 600 bytes.
         NetworkInstantiateArgs a;
         return ReadNetworkInstantiateArgs(s, a);
     }},
    {"batch", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         uint32_t i;
         return ReadReceiveViewIDBatchArgs(s, i);
     }},
    {"destroy", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         NetworkViewID v;
         return ReadNetworkDestroyArgs(s, v);
     }},
    {"script call", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         ScriptRPCHeader h;
         return ReadScriptRPCHeader(s, h);
     }},
    // A table cell's presence byte may become a cell record and a row of no
    // cells a vector: at most 24 bytes for each input byte.
    {"database table", 24, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         DatabaseTable t;
         return ReadDatabaseTable(s, t);
     }},
    {"database update", 24, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         DatabaseUpdateRow r;
         return ReadDatabaseUpdateRow(s, r);
     }},
    {"database remove", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         DatabaseRemoveRow r;
         return ReadDatabaseRemoveRow(s, r);
     }},
    {"database query", 16, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         DatabaseQueryTable q;
         return ReadDatabaseQueryTable(s, q);
     }},
    {"master server 200", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         uint32_t i;
         return ReadMasterServerRowIdentifier(s, i);
     }},
    {"master server 201", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         SystemAddress a, b;
         return ReadMasterServerRedirect(s, a, b);
     }},
    {"master server 202", 1, 0,
     [](BitStream& s, const uint8_t*, size_t) {
         std::string t;
         return ReadMasterServerMessage(s, t);
     }},
};

// Draws scene and allocated IDs about equally often. Within both kinds some draws are kept to a
// small range and the rest span the full one, so that short and extreme values both turn up; the +
// 1 in each modulus makes the maximum itself reachable.
NetworkViewID RandomViewID(std::mt19937& random)
{
    if (random() % 2)
    {
        NetworkViewID viewID = NetworkViewID::Scene(random() % (kMaxSceneViewID + 1));
        // Two draws in three give a prefix of 0 to 15, the third anything up to the maximum.
        viewID.levelPrefix = random() % 3 ? random() % 16 : random() % (kMaxSceneLevelPrefix + 1);
        return viewID;
    }
    return NetworkViewID::Allocated(random() % 3 ? random() % 0x4000 : random() % (kMaxAllocatedViewID + 1));
}

// Joins whole UTF-8 characters, so the text is valid UTF-8 whatever is drawn.
std::string RandomText(std::mt19937& random)
{
    // Characters of one, two, three and four bytes, so that a text's byte length differs from its
    // character count.
    static const char* const kPieces[] = {"a", "Z", " ", "\xC3\xA9", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80"};
    std::string text;
    // From 0 to 39 pieces: the empty text is covered, and the longest possible is 39 * 4 = 156
    // bytes.
    const size_t count = random() % 40;
    for (size_t i = 0; i < count; ++i)
        text += kPieces[random() % std::size(kPieces)];
    return text;
}

// Well-formed inputs the mutations start from.
std::vector<std::vector<uint8_t>> Seeds(std::mt19937& random)
{
    std::vector<std::vector<uint8_t>> seeds;
    // Runs the writer at once on a fresh stream and keeps the bytes. As the call is immediate, the
    // closures may capture the loop's locals by reference, and their random draws happen in the
    // order of the add calls; a seed inserted in between shifts all later draws.
    auto add = [&](const std::function<void(BitStream&)>& write) {
        BitStream stream;
        write(stream);
        seeds.push_back(BytesOf(stream));
    };
    // The round number steers the flags, counts and sizes below, so the four rounds give different
    // variants of each message that uses it.
    for (int i = 0; i < 4; ++i)
    {
        const NetworkViewID viewID = RandomViewID(random);
        add([&](BitStream& s) { WriteCompactViewID(s, viewID); });
        add([&](BitStream& s) { EncodeString(s, RandomText(random)); });
        add([&](BitStream& s) {
            WriteStateHeader(s, StateHeader{i % 2 == 0, uint64_t(random()), i % 2 == 1, viewID});
        });
        add([&](BitStream& s) { WritePlayerInit(s, PlayerInit{0, i + 1, 50, {uint32_t(i), uint32_t(i + 1)}}); });
        add([&](BitStream& s) {
            WriteProxyRelayHeader(s, SystemAddress::FromOctets(10, 0, 0, uint8_t(i), 7));
            WritePlayerInit(s, PlayerInit{0, i + 1, 50, {0}});
        });
        // The first field runs from -1 to 2, which covers a negative number.
        add([&](BitStream& s) { WriteRemoveRPCs(s, RemoveRPCs{i - 1, viewID, uint32_t(random())}); });
        add([&](BitStream& s) { WriteClientInit(s); });
        add([&](BitStream& s) {
            // Over the four rounds the two flags take all four combinations: true/false,
            // false/false, true/true, false/true.
            WriteProxyClientInit(
                s, ProxyClientInit{SystemAddress::FromOctets(1, 2, 3, 4, 5), i % 2 == 0, "secret", i > 1, 1});
        });
        add([&](BitStream& s) {
            WriteProxyMessageHeader(s, SystemAddress::FromOctets(1, 2, 3, 4, 5));
            WriteStateHeader(s, StateHeader{false, 9, false, viewID});
        });
        add([&](BitStream& s) { WriteProxiedClientInit(s, ProxiedClientInit{2, 1}); });
        add([&](BitStream& s) { WriteProxyInitReply(s, ProxyInitReply{3, uint16_t(random())}); });
        add([&](BitStream& s) {
            NetworkInstantiateArgs args;
            args.viewIDs = {viewID, RandomViewID(random)};
            WriteNetworkInstantiateArgs(s, args);
        });
        add([&](BitStream& s) { WriteScriptRPCHeader(s, ScriptRPCHeader{viewID, uint8_t(i * 2 + 1), true, 4}); });
        // The database messages, after their identifier byte.
        DatabaseTable table{{{"NAT", DatabaseCellType::kNumeric},
                             {"Game name", DatabaseCellType::kText},
                             {"IP address", DatabaseCellType::kBinary}},
                            {}};
        // Round i makes i + 1 rows, so there is always a row 0 for the update below. The binary
        // cells grow from 0 to 48 bytes, and odd rows leave the text cell at its default.
        for (int row = 0; row <= i; ++row)
            table.rows.push_back({DatabaseCell::Numeric(row),
                                  row % 2 ? DatabaseCell{} : DatabaseCell::Text(RandomText(random)),
                                  DatabaseCell::Binary(std::vector<uint8_t>(size_t(16 * row), uint8_t('1')))});
        add([&](BitStream& s) { WriteDatabaseTable(s, table); });
        // Builders write the identifier, parsers start after it.
        auto addAfterIdentifier = [&](const std::function<void(BitStream&)>& write) {
            BitStream stream;
            write(stream);
            const std::vector<uint8_t> bytes = BytesOf(stream);
            // Skipping the first byte needs a writer that has written at least one.
            seeds.emplace_back(bytes.begin() + 1, bytes.end());
        };
        addAfterIdentifier([&](BitStream& s) {
            DatabaseUpdateRow update{{2, 0, 0}, "type", "", 1, i % 2 == 1, uint32_t(random()), {}};
            // Only the cells present in row 0 go into the update, each paired with its column's
            // name.
            for (size_t c = 0; c < table.columns.size(); ++c)
                if (table.rows[0][c].present)
                    update.cells.push_back({table.columns[c].name, table.rows[0][c]});
            WriteDatabaseUpdateRow(s, update);
        });
        addAfterIdentifier([&](BitStream& s) {
            WriteDatabaseQueryTable(s, DatabaseQueryTable{{2, 0, 0}, "type", "pw", {"NAT"}, {uint32_t(i)}});
        });
        addAfterIdentifier([&](BitStream& s) { WriteMasterServerMessage(s, RandomText(random)); });
        addAfterIdentifier([&](BitStream& s) {
            WriteMasterServerRedirect(s, SystemAddress::FromOctets(10, 0, 0, uint8_t(i), 23466),
                                      SystemAddress::FromOctets(10, 0, 0, 2, 50005));
        });
    }
    return seeds;
}

TEST(NetworkMutation, MutatedInputsStayInsideTheirBytesAndAllocateWithinThem)
{
    SetKitLogSink([](KitLogLevel, const std::string&) {});
    // A fixed seed repeats the same inputs on each run, so the iteration number in a failure is
    // enough to find the case again.
    std::mt19937 random(20261215);
    const std::vector<std::vector<uint8_t>> seeds = Seeds(random);
    constexpr int kIterations = 4000;
    // Counts accepted pairs of input and parser, so one input can add more than one.
    int accepted = 0;
    for (int iteration = 0; iteration < kIterations; ++iteration)
    {
        const std::vector<uint8_t> input = MutateBytes(seeds[random() % seeds.size()], random);
        for (const Parser& parser : kParsers)
        {
            // Each parser gets its own copy, since reading moves the stream on. It is made before
            // the counting starts, so its own allocations are not charged to the parser.
            ExactCopy copy(input);
            allocation_counter::Start();
            accepted += parser.parse(*copy.stream, copy.bytes.get(), input.size());
            allocation_counter::Stop();
            const size_t largest = allocation_counter::Largest();
            // The limit holds for the largest single allocation, not for the sum. With 100 bytes
            // of input it is 100 for a string, 356 for 129 and 2400 for a database table; with an
            // empty input, a row without a log allowance may allocate nothing.
            const size_t allowed = input.size() * parser.bytesPerInputByte + parser.logAllowance;
            ASSERT_LE(largest, allowed) << parser.name << " on " << Hex(input) << " (iteration " << iteration << ")";
        }
    }
    SetKitLogSink(nullptr);
    // The mutations must leave some inputs whole enough to parse, or the
    // parsers' deeper paths went untested.
    EXPECT_GT(accepted, kIterations / 4);
}

// Writes four values back to back after a few stray bits, then reads them in the same order. Each
// read starts where the last one ended, so a reader that takes one bit too many or too few upsets
// those after it.
TEST(NetworkMutation, RandomValuesReadBackUnchanged)
{
    std::mt19937 random(7);
    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        const NetworkViewID viewID = RandomViewID(random);
        const std::string text = RandomText(random);
        const uint32_t word = uint32_t(random());
        // From 0 to 7 bits, so the values start at every possible offset within a byte.
        const int leadingBits = int(random() % 8);

        BitStream stream;
        for (int i = 0; i < leadingBits; ++i)
            stream.WriteBit(random() % 2);
        ASSERT_TRUE(WriteCompactViewID(stream, viewID));
        ASSERT_TRUE(EncodeString(stream, text));
        stream.WriteUInt32(word);
        // Reusing the word as the target covers negative ones too: 0xFFFFFFFF becomes -1.
        ASSERT_TRUE(WriteScriptRPCHeader(stream, ScriptRPCHeader{viewID, 3, true, int32_t(word)}));

        ExactCopy copy(BytesOf(stream));
        BitStream& in = *copy.stream;
        // Must skip exactly as many bits as were written ahead of the view ID.
        ASSERT_TRUE(in.IgnoreBits(size_t(leadingBits)));
        NetworkViewID readID;
        std::string readText;
        uint32_t readWord = 0;
        ScriptRPCHeader header;
        ASSERT_TRUE(ReadCompactViewID(in, readID));
        ASSERT_TRUE(DecodeString(in, readText));
        ASSERT_TRUE(in.ReadUInt32(readWord));
        ASSERT_TRUE(ReadScriptRPCHeader(in, header));
        ASSERT_EQ(readID, viewID) << viewID.ToString();
        ASSERT_EQ(readText, text);
        ASSERT_EQ(readWord, word);
        ASSERT_EQ(header.viewID, viewID);
        ASSERT_EQ(header.target, int32_t(word));
        // The copy is made of whole bytes, so up to 7 bits of padding may remain: 45 bits written
        // fill 6 bytes and leave 3. Eight or more would mean that a reader stopped short of what
        // its writer wrote.
        ASSERT_LT(in.GetNumberOfUnreadBits(), 8u);
    }
}

} // namespace
