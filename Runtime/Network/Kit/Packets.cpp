/*
 * Turns the engine's packets and remote-call arguments into bits and back. The fields carry no
 * tags, so each writer and its reader must keep the same order and widths. Packet readers consume
 * the identifier byte themselves and must start on it, while the remote-call arguments have none.
 * A builder that puts fields before a view ID notes where it began and cuts the stream back there
 * if the ID cannot be written. State packets relayed through the proxy, and messages coming from
 * it, are parsed from raw bytes, which leaves the payload where it lies.
 */
#include "Runtime/Network/Kit/Packets.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/ViewIDBatchPool.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
// The byte is consumed even when it does not match, so a caller that wants to try another parser
// must first put the read offset back.
bool ExpectIdentifier(BitStream& stream, uint8_t expected)
{
    uint8_t identifier = 0;
    return stream.ReadUInt8(identifier) && identifier == expected;
}

// Undoes a builder's partial output when a view ID cannot be written.
bool WriteViewIDOrDrop(BitStream& stream, const NetworkViewID& viewID, size_t start)
{
    if (WriteCompactViewID(stream, viewID))
        return true;
    // `start` is where the builder's first field began, not the view ID. What the caller had in
    // the stream before that stays.
    stream.TruncateBits(start);
    return false;
}
} // namespace

bool WriteStateHeader(BitStream& stream, const StateHeader& header)
{
    // Taken before the optional prefix, so that a dropped header takes the prefix with it.
    const size_t start = stream.GetNumberOfBitsUsed();
    if (header.proxied)
        stream.WriteUInt8(kPacketProxiedStatePrefix);
    // With the marker and time in front, the kind lands at byte 9 of an unproxied packet, where
    // GetPacketIdentifier looks for it. With a short view ID the header is 1 + 8 + 1 + 2 = 12
    // bytes, or 13 when proxied.
    stream.WriteUInt8(kPacketTimestamp);
    stream.WriteUInt64(header.timeMs);
    stream.WriteUInt8(header.initial ? kPacketStateInitial : kPacketStateUpdate);
    return WriteViewIDOrDrop(stream, header.viewID, start);
}

bool ReadStateHeader(BitStream& stream, StateHeader& header)
{
    uint8_t identifier = 0;
    if (!stream.ReadUInt8(identifier))
        return false;
    header.proxied = identifier == kPacketProxiedStatePrefix;
    // After the prefix, the next byte takes its place in `identifier`, so both forms meet the same
    // marker check below.
    if (header.proxied && !stream.ReadUInt8(identifier))
        return false;
    uint8_t kind = 0;
    if (identifier != kPacketTimestamp || !stream.ReadUInt64(header.timeMs) || !stream.ReadUInt8(kind))
        return false;
    // The marker can precede other identifiers too, so the one behind it has to be checked as
    // well.
    if (kind != kPacketStateUpdate && kind != kPacketStateInitial)
        return false;
    header.initial = kind == kPacketStateInitial;
    return ReadCompactViewID(stream, header.viewID);
}

bool WritePlayerInit(BitStream& stream, const PlayerInit& init)
{
    stream.WriteUInt8(kPacketPlayerInit);
    stream.WriteInt32(1);
    stream.WriteInt32(init.serverPlayer);
    stream.WriteInt32(init.player);
    stream.WriteUInt32(init.batchSize);
    stream.WriteUInt32(static_cast<uint32_t>(init.batches.size()));
    for (uint32_t batch : init.batches)
        stream.WriteUInt32(batch);
    return true;
}

bool ReadPlayerInit(BitStream& stream, PlayerInit& init)
{
    int32_t one = 0;
    uint32_t count = 0;
    if (!ExpectIdentifier(stream, kPacketPlayerInit) || !stream.ReadInt32(one) ||
        !stream.ReadInt32(init.serverPlayer) || !stream.ReadInt32(init.player) || !stream.ReadUInt32(init.batchSize) ||
        !stream.ReadUInt32(count))
        return false;
    // Index 0 tests the size by itself, so a bad size is refused even when no batch follows.
    if (!ViewIDBatchPool::IsValidBatch(init.batchSize, 0))
    {
        KitLog(KitLogLevel::kError, FormatString("Refused a view ID batch size of %u from the server", init.batchSize));
        return false;
    }
    // Four bytes per index must have arrived before anything is allocated.
    if (count > stream.GetNumberOfUnreadBits() / 32)
        return false;
    // The check above bounds this allocation: with 100 unread bits, at most 3 indices pass. It
    // also means the reads in the loop cannot run short.
    init.batches.resize(count);
    for (uint32_t& batch : init.batches)
    {
        stream.ReadUInt32(batch);
        if (!ViewIDBatchPool::IsValidBatch(init.batchSize, batch))
        {
            KitLog(KitLogLevel::kError,
                   FormatString("Refused view ID batch %u of size %u from the server", batch, init.batchSize));
            return false;
        }
    }
    return true;
}

void WriteProxyRelayHeader(BitStream& stream, const SystemAddress& address)
{
    // This is the same identifier BuildProxyRelayedState uses, but the address goes through
    // WriteSystemAddress instead of the raw form. Read each with its own counterpart.
    stream.WriteUInt8(kPacketProxyRelay);
    WriteSystemAddress(stream, address);
}

bool ReadProxyRelayHeader(BitStream& stream, SystemAddress& address)
{
    return ExpectIdentifier(stream, kPacketProxyRelay) && ReadSystemAddress(stream, address);
}

bool WriteRemoveRPCs(BitStream& stream, const RemoveRPCs& request)
{
    const size_t start = stream.GetNumberOfBitsUsed();
    stream.WriteUInt8(kPacketRemoveRPCs);
    stream.WriteInt32(request.player);
    // The unassigned ID is allocated ID 0, which the short form carries, so "any" survives the
    // trip.
    if (!WriteViewIDOrDrop(stream, request.viewID, start))
        return false;
    // The mask has no fixed offset: it starts 56 bits into the packet after a short view ID and 72
    // bits after a long one.
    stream.WriteUInt32(request.groupMask);
    return true;
}

bool ReadRemoveRPCs(BitStream& stream, RemoveRPCs& request)
{
    return ExpectIdentifier(stream, kPacketRemoveRPCs) && stream.ReadInt32(request.player) &&
           ReadCompactViewID(stream, request.viewID) && stream.ReadUInt32(request.groupMask);
}

void WriteClientInit(BitStream& stream)
{
    stream.WriteUInt8(kPacketClientInit);
    stream.WriteInt32(kNetworkProtocolVersion);
}

bool ReadClientInit(BitStream& stream, int32_t& protocolVersion)
{
    // The version is only handed back; comparing it with kNetworkProtocolVersion is up to the
    // caller.
    return ExpectIdentifier(stream, kPacketClientInit) && stream.ReadInt32(protocolVersion);
}

void WriteProxyClientInit(BitStream& stream, const ProxyClientInit& init)
{
    stream.WriteUInt8(kPacketProxyClientInit);
    stream.WriteInt32(1);
    WriteSystemAddress(stream, init.server);
    stream.WriteBit(init.hasPassword);
    if (init.hasPassword)
    {
        // An empty password with `hasPassword` set is sent as length 0, which the reader keeps
        // distinct from no password.
        stream.WriteUInt32(static_cast<uint32_t>(init.password.size()));
        stream.WriteBits(reinterpret_cast<const uint8_t*>(init.password.data()), init.password.size() * 8);
    }
    stream.WriteBit(init.natAssisted);
    stream.WriteInt32(init.protocolVersion);
}

bool ReadProxyClientInit(BitStream& stream, ProxyClientInit& init)
{
    int32_t one = 0;
    if (!ExpectIdentifier(stream, kPacketProxyClientInit) || !stream.ReadInt32(one) ||
        !ReadSystemAddress(stream, init.server) || !stream.ReadBit(init.hasPassword))
        return false;
    // Cleared so that a reused struct does not keep an earlier password when none was sent.
    init.password.clear();
    if (init.hasPassword)
    {
        uint32_t length = 0;
        if (!stream.ReadUInt32(length) || length > stream.GetNumberOfUnreadBits() / 8)
            return false;
        // The length is in bytes and was held against whole unread bytes: 45 unread bits allow 5.
        // The read below therefore has all its bits.
        init.password.resize(length);
        stream.ReadBits(reinterpret_cast<uint8_t*>(init.password.data()), size_t(length) * 8);
    }
    return stream.ReadBit(init.natAssisted) && stream.ReadInt32(init.protocolVersion);
}

void BuildProxyRelayedState(std::vector<uint8_t>& out, const SystemAddress& player, const uint8_t* packet,
                            size_t packetSize)
{
    uint8_t raw[kRawSystemAddressSize];
    WriteRawSystemAddress(raw, player);
    // Replaces whatever `out` held, so `packet` must not point into it. A 12-byte packet gives 1 +
    // 6 + 12 = 19 bytes.
    out.clear();
    out.reserve(kProxyRelayedStateHeaderSize + packetSize);
    out.push_back(kPacketProxyRelay);
    out.insert(out.end(), raw, raw + kRawSystemAddressSize);
    out.insert(out.end(), packet, packet + packetSize);
}

bool ParseProxyRelayedState(const uint8_t* data, size_t length, SystemAddress& player)
{
    // The length is tested first, so an empty packet is never indexed. Seven bytes are only the
    // header and are refused; 8 is the least that passes.
    if (length <= kProxyRelayedStateHeaderSize || data[0] != kPacketProxyRelay)
        return false;
    player = ReadRawSystemAddress(data + 1);
    return true;
}

bool WriteProxyMessageHeader(BitStream& stream, const SystemAddress& client)
{
    stream.WriteUInt8(kPacketProxyMessage);
    WriteSystemAddress(stream, client);
    return true;
}

bool ParseProxyMessage(const uint8_t* data, size_t length, ProxyMessage& message)
{
    // One identifier byte and six of address. This must match what WriteProxyMessageHeader puts in
    // front of the payload.
    constexpr size_t kPayloadOffset = 7;
    constexpr size_t kTimestampedIdentifierOffset = kPayloadOffset + kTimestampHeaderSize;
    if (length <= kPayloadOffset || data[0] != kPacketProxyMessage)
        return false;
    // The stream covers the header alone, so reading the address cannot run into the client's
    // packet.
    BitStream header(data, kPayloadOffset);
    header.IgnoreBits(8);
    ReadSystemAddress(header, message.client);
    message.payloadOffset = kPayloadOffset;
    message.relayedIdentifier = data[kPayloadOffset];
    // The same rule as GetPacketIdentifier, moved 7 bytes along. A packet of 17 bytes or more has
    // a byte 16 to read; a shorter one keeps the marker itself as its identifier.
    if (data[kPayloadOffset] == kPacketTimestamp && length > kTimestampedIdentifierOffset)
        message.relayedIdentifier = data[kTimestampedIdentifierOffset];
    return true;
}

void WriteProxiedClientInit(BitStream& stream, const ProxiedClientInit& init)
{
    stream.WriteUInt8(kPacketClientInit);
    // Shares its identifier with the plain client init but puts the proxy version first.
    // ReadClientInit would return that as the protocol version, so the caller must know which form
    // it has.
    stream.WriteInt32(init.proxyVersion);
    stream.WriteInt32(init.protocolVersion);
}

bool ReadProxiedClientInit(BitStream& stream, ProxiedClientInit& init)
{
    return ExpectIdentifier(stream, kPacketClientInit) && stream.ReadInt32(init.proxyVersion) &&
           stream.ReadInt32(init.protocolVersion);
}

void WriteProxyInitRequest(BitStream& stream)
{
    stream.WriteUInt8(kPacketProxyInit);
    stream.WriteInt32(1);
}

bool ReadProxyInitRequest(BitStream& stream)
{
    int32_t one = 0;
    // Request and reply share one identifier, and the number after it is not compared. The caller
    // tells them apart by which side it is on.
    return ExpectIdentifier(stream, kPacketProxyInit) && stream.ReadInt32(one);
}

void WriteProxyInitReply(BitStream& stream, const ProxyInitReply& reply)
{
    stream.WriteUInt8(kPacketProxyInit);
    stream.WriteInt32(reply.proxyVersion);
    stream.WriteUInt16(reply.relayPort);
}

bool ReadProxyInitReply(BitStream& stream, ProxyInitReply& reply)
{
    return ExpectIdentifier(stream, kPacketProxyInit) && stream.ReadInt32(reply.proxyVersion) &&
           stream.ReadUInt16(reply.relayPort);
}

void WriteConnectionTestRequest(BitStream& stream, int32_t port)
{
    stream.WriteUInt8(kPacketConnectionTestRequest);
    stream.WriteInt32(port);
}

bool ReadConnectionTestRequest(BitStream& stream, int32_t& port)
{
    return ExpectIdentifier(stream, kPacketConnectionTestRequest) && stream.ReadInt32(port);
}

void WriteConnectionTestAnswer(BitStream& stream)
{
    stream.WriteUInt8(kPacketConnectionTestAnswer);
}

bool ReadConnectionTestAnswer(BitStream& stream)
{
    return ExpectIdentifier(stream, kPacketConnectionTestAnswer);
}

bool WriteNetworkInstantiateArgs(BitStream& stream, const NetworkInstantiateArgs& args)
{
    // The fields before the view IDs take 4 + 16 + 1 + 12 + 16 + 4 = 53 bytes, all of which are
    // dropped if an ID fails.
    const size_t start = stream.GetNumberOfBitsUsed();
    stream.WriteUInt32(args.group);
    for (uint32_t word : args.assetGUID)
        stream.WriteUInt32(word);
    stream.WriteUInt8(args.componentIndex);
    for (float value : args.position)
        stream.WriteFloat(value);
    for (float value : args.rotation)
        stream.WriteFloat(value);
    stream.WriteInt32(static_cast<int32_t>(args.viewIDs.size()));
    for (const NetworkViewID& viewID : args.viewIDs)
    {
        // One unwritable ID drops the whole call, including IDs already written, since the count
        // in front has promised them all.
        if (!WriteViewIDOrDrop(stream, viewID, start))
            return false;
    }
    return true;
}

bool ReadNetworkInstantiateHeader(BitStream& stream, NetworkInstantiateArgs& args, int32_t& count)
{
    // Set at once so that each early return leaves a count of 0.
    count = 0;
    if (!stream.ReadUInt32(args.group))
        return false;
    for (uint32_t& word : args.assetGUID)
    {
        if (!stream.ReadUInt32(word))
            return false;
    }
    if (!stream.ReadUInt8(args.componentIndex))
        return false;
    for (float& value : args.position)
    {
        if (!stream.ReadFloat(value))
            return false;
    }
    for (float& value : args.rotation)
    {
        if (!stream.ReadFloat(value))
            return false;
    }
    // A view ID takes at least 16 bits: a count the bits cannot hold is
    // refused before anything is allocated.
    if (!stream.ReadInt32(count) || count < 0 || size_t(count) > stream.GetNumberOfUnreadBits() / 16)
    {
        // ReadInt32 may have stored the refused number here already, such as -5, or 3 with only 40
        // bits left.
        count = 0;
        return false;
    }
    return true;
}

bool ReadNetworkInstantiateArgs(BitStream& stream, NetworkInstantiateArgs& args)
{
    int32_t count = 0;
    if (!ReadNetworkInstantiateHeader(stream, args, count))
        return false;
    args.viewIDs.resize(size_t(count));
    for (NetworkViewID& viewID : args.viewIDs)
    {
        // The count check assumed 16 bits per ID. IDs in the 32-bit form can still run out, so
        // each read is checked.
        if (!ReadCompactViewID(stream, viewID))
            return false;
    }
    return true;
}

void WriteReceiveViewIDBatchArgs(BitStream& stream, uint32_t batchIndex)
{
    stream.WriteUInt32(batchIndex);
}

bool ReadReceiveViewIDBatchArgs(BitStream& stream, uint32_t& batchIndex)
{
    // The index comes back as sent: ViewIDBatchPool::IsValidBatch also needs the batch size, which
    // these arguments do not carry.
    return stream.ReadUInt32(batchIndex);
}

bool WriteNetworkDestroyArgs(BitStream& stream, const NetworkViewID& viewID)
{
    // Needs no cutting back, because the view ID is the only field and a failed write appends
    // nothing.
    return WriteCompactViewID(stream, viewID);
}

bool ReadNetworkDestroyArgs(BitStream& stream, NetworkViewID& viewID)
{
    return ReadCompactViewID(stream, viewID);
}

bool WriteScriptRPCHeader(BitStream& stream, const ScriptRPCHeader& header)
{
    // Goes first, so a failure leaves the stream as it was.
    if (!WriteCompactViewID(stream, header.viewID))
        return false;
    stream.WriteBits(&header.mode, kScriptRPCModeBits);
    // The target is masked out so that the buffered flag does not hide it: mode 7 is 4 + 3, a
    // buffered call to one player, and 7 & 3 gives 3.
    if (GetScriptRPCTarget(header.mode) == kRPCModeOnePlayer)
    {
        stream.WriteBit(header.relayToOne);
        if (header.relayToOne)
            stream.WriteInt32(header.target);
    }
    return true;
}

bool ReadScriptRPCHeader(BitStream& stream, ScriptRPCHeader& header)
{
    // Only three bits are read into this byte, so it is cleared of any earlier value first.
    header.mode = 0;
    if (!ReadCompactViewID(stream, header.viewID) || !stream.ReadBits(&header.mode, kScriptRPCModeBits))
        return false;
    // Set before the early return, because the other targets send no relay bit.
    header.relayToOne = false;
    if (GetScriptRPCTarget(header.mode) != kRPCModeOnePlayer)
        return true;
    if (!stream.ReadBit(header.relayToOne))
        return false;
    // With the relay bit at 0 no player follows and `target` keeps its old value, so look at
    // `relayToOne` before using it.
    return !header.relayToOne || stream.ReadInt32(header.target);
}
