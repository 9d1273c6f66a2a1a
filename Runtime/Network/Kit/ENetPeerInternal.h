#pragma once
// What the kit's ENet peer shares between its files: its connection record,
// the charge each packet handed to ENet carries, and a few helpers.

#include "Runtime/Network/Kit/ENetNetworkPeer.h"

#include <enet/enet.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace enet_peer
{
// Our own connection messages ride ENet's connection before the engine sees
// it, led by this marker.
constexpr uint8_t kHandshakeMarker = 255;
constexpr size_t kNonceBytes = 16;
// Reliable delivery without the order of a caller's channel: one channel past
// the caller's.
constexpr int kUnorderedChannel = kKitChannelCount;
constexpr int kENetChannelCount = kKitChannelCount + 1;

inline SystemAddress FromENet(const ENetAddress& address)
{
    SystemAddress result;
    result.binaryAddress = address.host;
    result.port = address.port;
    return result;
}

// The header of the datagram `host` is receiving, as ENet reads it (no
// compressor is set): the peer it is addressed to (ENet's largest peer ID:
// none), its flags, and where its first command starts. At least two bytes.
struct DatagramHeader
{
    uint16_t peerID = 0;
    uint16_t target = 0;
    size_t size = 0;
};

inline DatagramHeader ReadDatagramHeader(const ENetHost& host)
{
    DatagramHeader header;
    header.peerID = static_cast<uint16_t>((host.receivedData[0] << 8) | host.receivedData[1]);
    header.target =
        header.peerID & ~static_cast<uint16_t>(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    header.size = ((header.peerID & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? sizeof(ENetProtocolHeader) : 2) +
                  (host.checksum != nullptr ? sizeof(enet_uint32) : 0);
    return header;
}

inline std::string AddressText(const SystemAddress& address)
{
    return SystemAddressText(address);
}
} // namespace enet_peer

struct ENetNetworkPeer::Connection
{
    enum class State
    {
        kHandshake,
        kConnected,
    };

    ENetPeer* peer = nullptr;
    SystemAddress address;
    bool outgoing = false;
    State state = State::kHandshake;
    uint64_t startMs = 0;
    uint64_t windowMs = 0;
    NetworkGUID remoteGUID;
    // The remote clock minus ours, from the handshake.
    int64_t clockOffsetMs = 0;
    std::vector<uint8_t> password;
    uint8_t nonce[enet_peer::kNonceBytes] = {};
    bool helloSeen = false;
    bool challengeSeen = false;
    int badMessages = 0;
    // A client's messages from a server that has taken its answer: ENet's
    // channels do not keep the acceptance ahead of them, so they wait for it.
    std::vector<std::vector<uint8_t>> early;
    // Its name in the core (its lanes), from the end of the handshake.
    PeerCore::Link link = 0;
    // Fragments ENet sent again that the reader has acknowledged once, by
    // channel and sequence: each later acknowledgement is of a copy the
    // reader read again (ENet drops those acknowledgements unseen).
    struct Resent
    {
        uint32_t length = 0;
        uint32_t copies = 0;
        uint32_t atMs = 0;
        // Whether it ends its message.
        bool last = false;
    };
    std::unordered_map<uint32_t, Resent> resent;
    uint64_t readAgainBytes = 0;
    uint64_t readAgainMessages = 0;
    // Whether ENet held a fragment it sent again at the last count: only
    // then are acknowledgements looked at.
    mutable bool resendsHeld = false;
};

// What a packet handed to ENet carries until ENet frees it: the connection
// whose window holds it (the handshake's messages carry none).
struct ENetNetworkPeer::Charge
{
    PeerCore* owner = nullptr;
    PeerCore::Link link = 0;
    size_t bytes = 0;
    SendLanes::Origin origin = SendLanes::kOwn;
};
