/*
 * Builds by hand the datagram an ENet client opens with: the protocol header, then one connect
 * command straight after it. Both are filled in zeroed structs, with wider fields in network
 * order, and copied into the returned bytes, which the caller sends.
 */
#pragma once
// ENet's connect command as a raw datagram, for tests that connect from
// sockets of their own and never acknowledge the server's answer: a
// half-open connection.

#include <enet/enet.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> BareConnect(uint32_t connectID)
{
    std::vector<uint8_t> datagram(sizeof(ENetProtocolHeader) + sizeof(ENetProtocolConnect));
    ENetProtocolHeader header{};
    // The maximum peer ID stands for a peer that has no slot yet. The flag bit announces that
    // sentTime follows, so the header goes out at its full size.
    header.peerID = htons(uint16_t(ENET_PROTOCOL_MAXIMUM_PEER_ID) | uint16_t(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
    header.sentTime = htons(1);
    ENetProtocolConnect connect{};
    connect.header.command = uint8_t(ENET_PROTOCOL_COMMAND_CONNECT) | uint8_t(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    connect.header.channelID = 0xFF;
    connect.header.reliableSequenceNumber = htons(1);
    connect.outgoingPeerID = htons(0);
    connect.incomingSessionID = 0xFF;
    connect.outgoingSessionID = 0xFF;
    connect.mtu = htonl(1400);
    connect.windowSize = htonl(32768);
    connect.channelCount = htonl(33);
    connect.packetThrottleInterval = htonl(5000);
    connect.packetThrottleAcceleration = htonl(2);
    connect.packetThrottleDeceleration = htonl(2);
    // Copied without a byte swap, as ENet handles this field as an opaque number.
    connect.connectID = connectID;
    std::memcpy(datagram.data(), &header, sizeof(header));
    std::memcpy(datagram.data() + sizeof(header), &connect, sizeof(connect));
    return datagram;
}
