#pragma once
// The first byte of every packet: the kit's own identifiers the engine
// handles, then the engine's, which follow the kit's range.

#include <cstddef>
#include <cstdint>

enum PacketIdentifier : uint8_t
{
    // The kit's.
    kPacketPing = 1,
    kPacketRPC = 11,
    kPacketConnectionAccepted = 14,
    kPacketConnectionAttemptFailed = 15,
    kPacketAlreadyConnected = 16,
    kPacketNewIncomingConnection = 17,
    kPacketNoFreeIncomingConnections = 18,
    kPacketDisconnectionNotification = 19,
    kPacketConnectionLost = 20,
    kPacketPublicKeyMismatch = 21,
    kPacketConnectionBanned = 22,
    kPacketInvalidPassword = 23,
    kPacketModifiedPacket = 26,
    kPacketTimestamp = 27,
    kPacketPong = 28,
    kPacketNATTargetNotConnected = 69,
    kPacketNATTargetConnectionLost = 71,
    kPacketNATPunchthroughFailed = 73,
    kPacketNATPunchthroughSucceeded = 74,
    kPacketNATTypeDetectionResult = 108,

    // The engine's.
    kPacketStateUpdate = 127,
    kPacketStateInitial = 128,
    kPacketPlayerInit = 129,
    kPacketRemoveRPCs = 130,
    kPacketClientInit = 131,
    kPacketProxyClientInit = 132,
    kPacketProxiedStatePrefix = 133,
    kPacketProxyRelay = 134,
    kPacketProxyMessage = 135,
    kPacketProxyInit = 136,
    kPacketConnectionTestRequest = 253,
    kPacketConnectionTestAnswer = 254,
};

// Bytes of the time-stamp marker and its 64-bit millisecond time.
constexpr size_t kTimestampHeaderSize = 9;

// A packet's identifier: its first byte, or the byte after the time stamp when
// it starts with the marker and is longer than the time stamp. -1 for an
// empty packet.
inline int GetPacketIdentifier(const uint8_t* data, size_t length)
{
    if (length == 0)
        return -1;
    if (data[0] == kPacketTimestamp && length > kTimestampHeaderSize)
        return data[kTimestampHeaderSize];
    return data[0];
}
