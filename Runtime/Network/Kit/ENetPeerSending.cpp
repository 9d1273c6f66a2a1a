// The kit's ENet peer, its sending half: ENet as the transport below the
// core (PeerCore holds the lanes and windows): what the core hands it, ENet's
// figures, what ENet frees, and incoming packets not yet whole.
#include "Runtime/Network/Kit/ENetNetworkPeer.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetPeerInternal.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/SystemAddress.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstring>

using enet_peer::AddressText;
using enet_peer::FromENet;
using enet_peer::kHandshakeMarker;
using enet_peer::kUnorderedChannel;

bool ENetNetworkPeer::Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
                           const SystemAddress& address, bool broadcast)
{
    return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, channel, address, broadcast);
}

bool ENetNetworkPeer::Send(const uint8_t* data, size_t length, PacketPriority, PacketReliability reliability,
                           int channel, const SystemAddress& address, bool broadcast)
{
    if (m_Host == nullptr || data == nullptr || length == 0 || length > kMaximumPacketBytes || channel < 0 ||
        channel >= kKitChannelCount)
        return false;
    // The engine never sends our handshake marker first; refusing it keeps a
    // caller from speaking for the handshake.
    if (data[0] == kHandshakeMarker)
        return false;
    return m_Core.Send(data, length, reliability, channel, address, broadcast);
}

size_t ENetNetworkPeer::SendReplay(const SystemAddress& address, ReplaySource next)
{
    return m_Core.SendReplay(address, std::move(next));
}

bool ENetNetworkPeer::Hand(Handle handle, uint64_t link, const SendLanes::Message& message)
{
    auto* connection = static_cast<Connection*>(handle);
    enet_uint32 flags = 0;
    enet_uint8 channel = message.channel;
    switch (static_cast<PacketReliability>(message.flags))
    {
    case PacketReliability::kReliableOrdered: flags = ENET_PACKET_FLAG_RELIABLE; break;
    case PacketReliability::kReliable:
        // Reliable delivery without the order of the caller's channel.
        flags = ENET_PACKET_FLAG_RELIABLE;
        channel = kUnorderedChannel;
        break;
    case PacketReliability::kUnreliableSequenced: flags = ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT; break;
    }
    ENetPacket* packet = enet_packet_create(message.data.data(), message.data.size(), flags);
    if (packet == nullptr)
        return false;
    if (enet_peer_send(connection->peer, channel, packet) != 0)
    {
        enet_packet_destroy(packet);
        return false;
    }
    // From here the core counts it in the connection's window until ENet
    // frees it, whatever becomes of the connection meanwhile.
    auto* charge = new Charge;
    charge->owner = &m_Core;
    charge->link = link;
    charge->bytes = message.data.size();
    charge->origin = message.origin;
    packet->userData = charge;
    packet->freeCallback = &ENetNetworkPeer::OnPacketFreed;
    return true;
}

void ENetNetworkPeer::OnPacketFreed(ENetPacket* packet)
{
    auto* charge = static_cast<Charge*>(packet->userData);
    packet->userData = nullptr;
    if (charge == nullptr)
        return;
    // ENet frees a packet inside its service: the window is refilled after.
    charge->owner->Released(charge->link, charge->origin, charge->bytes, (packet->flags & ENET_PACKET_FLAG_SENT) != 0);
    delete charge;
}

void ENetNetworkPeer::GetFigures(Handle handle, Figures& figures) const
{
    const ENetPeer* peer = static_cast<const Connection*>(handle)->peer;
    figures.roundTripMs = peer->roundTripTime;
    figures.packetThrottle = peer->packetThrottle;
    figures.packetThrottleScale = ENET_PEER_PACKET_THROTTLE_SCALE;
    figures.windowSize = peer->windowSize;
    figures.mtu = peer->mtu;
    figures.incomingBandwidth = peer->incomingBandwidth;
    // What it holds of the messages the core handed it, fragment by
    // fragment: a command leaves its lists once acknowledged (or sent, when
    // unreliable), and waits in the outgoing list until it is sent (again,
    // after a time-out, with its attempts counted).
    figures.progress = true;
    figures.unacknowledgedBytes = 0;
    figures.unsentBytes = 0;
    figures.resentBytes = 0;
    for (const ENetList* list : {&peer->outgoingCommands, &peer->sentReliableCommands, &peer->sentUnreliableCommands})
        for (ENetListIterator node = enet_list_begin(list); node != enet_list_end(list); node = enet_list_next(node))
        {
            const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(node);
            if (command->packet == nullptr || command->packet->freeCallback != &ENetNetworkPeer::OnPacketFreed)
                continue;
            figures.unacknowledgedBytes += command->fragmentLength;
            const bool outgoing = list == &peer->outgoingCommands;
            if (outgoing && command->sendAttempts == 0)
                figures.unsentBytes += command->fragmentLength;
            if (command->sendAttempts > (outgoing ? 0 : 1))
                figures.resentBytes += command->fragmentLength;
        }
    // ENet raises its count by a fragmented packet's whole length at its
    // first piece; what arrived is the pieces it holds.
    figures.unfinishedAnnounced = peer->totalWaitingData;
    figures.unfinishedArrived = 0;
    for (const ENetChannel* channel = peer->channels; channel < peer->channels + peer->channelCount; ++channel)
        for (const ENetList* list : {&channel->incomingReliableCommands, &channel->incomingUnreliableCommands})
            for (ENetListIterator node = enet_list_begin(list); node != enet_list_end(list);
                 node = enet_list_next(node))
            {
                const auto* command = reinterpret_cast<const ENetIncomingCommand*>(node);
                if (command->fragmentsRemaining == 0 || command->fragmentCount == 0 || command->packet == nullptr)
                    continue;
                const size_t pieces = command->fragmentCount - command->fragmentsRemaining;
                figures.unfinishedArrived += command->packet->dataLength / command->fragmentCount * pieces;
            }
}

void ENetNetworkPeer::Drop(Handle handle)
{
    auto* connection = static_cast<Connection*>(handle);
    ENetPeer* peer = connection->peer;
    DropConnection(*connection, 0);
    enet_peer_disconnect_now(peer, kPacketDisconnectionNotification);
}

RelayVerdict ENetNetworkPeer::MayRelay(const SystemAddress& cause, size_t bytes, size_t recipients) const
{
    return m_Core.MayRelay(cause, bytes, recipients);
}

size_t ENetNetworkPeer::CountPeersInUse() const
{
    if (m_Host == nullptr)
        return 0;
    return static_cast<size_t>(
        std::count_if(m_Host->peers, m_Host->peers + m_Host->peerCount,
                      [](const ENetPeer& peer) { return peer.state != ENET_PEER_STATE_DISCONNECTED; }));
}

void ENetNetworkPeer::RaiseSmallBandwidths()
{
    // ENet takes a peer's announcement at its connect and whenever it sends a
    // new one; both are raised before ENet's throttle reads them.
    for (const auto& connection : m_Connections)
    {
        ENetPeer* peer = connection->peer;
        if (peer->incomingBandwidth != 0 && peer->incomingBandwidth < kMinimumIncomingBandwidth)
            peer->incomingBandwidth = kMinimumIncomingBandwidth;
    }
}

void ENetNetworkPeer::SetIncomingBandwidth(uint32_t bytesPerSecond)
{
    m_IncomingBandwidth = bytesPerSecond;
}

void ENetNetworkPeer::BoundReassembly()
{
    // A peer still in the handshake it started with us may hold no more of
    // incoming packets not yet whole than its messages (a server we connect
    // to may send ahead of its acceptance); the core bounds the connections.
    for (ENetPeer* peer = m_Host->peers; peer < m_Host->peers + m_Host->peerCount; ++peer)
    {
        if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->totalWaitingData <= kHandshakeReassemblyBytes)
            continue;
        auto* connection = static_cast<Connection*>(peer->data);
        if (connection != nullptr && (connection->state != Connection::State::kHandshake || connection->outgoing))
            continue;
        const SystemAddress address = FromENet(peer->address);
        KitLogAbout(KitLogLevel::kDebug, address,
                    "Closed a connection from " + AddressText(address) +
                        " that sent more than its handshake before the handshake ended");
        if (connection != nullptr)
            DropConnection(*connection, 0);
        enet_peer_disconnect_now(peer, kPacketDisconnectionNotification);
    }
    m_Core.BoundReassembly();
}
