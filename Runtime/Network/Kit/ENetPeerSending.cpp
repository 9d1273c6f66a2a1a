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
#include <cstddef>
#include <cstring>

using enet_peer::AddressText;
using enet_peer::DatagramHeader;
using enet_peer::FromENet;
using enet_peer::kHandshakeMarker;
using enet_peer::kUnorderedChannel;
using enet_peer::ReadDatagramHeader;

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
    const auto* connection = static_cast<const Connection*>(handle);
    connection->resendsHeld = figures.resentBytes > 0;
    figures.readAgainBytes = connection->readAgainBytes;
    figures.readAgainMessages = connection->readAgainMessages;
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

namespace
{
// What a connection remembers of fragments sent again: a copy lost on the
// way is never acknowledged, so entries past ENet's own time-out go first.
constexpr size_t kMostResentTracked = 4096;
constexpr uint32_t kResentTrackedMs = 30000;

uint16_t ReadNet16(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// The command of `peer` acknowledged by (channel, sequence) while ENet still
// holds it: in flight, or waiting to be sent again after a time-out.
const ENetOutgoingCommand* FindAcknowledged(ENetPeer* peer, uint8_t channel, uint16_t sequence)
{
    for (ENetList* list : {&peer->sentReliableCommands, &peer->outgoingCommands})
        for (ENetListIterator node = enet_list_begin(list); node != enet_list_end(list); node = enet_list_next(node))
        {
            const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(node);
            if (command->reliableSequenceNumber == sequence && command->command.header.channelID == channel &&
                command->sendAttempts > 0 &&
                (command->command.header.command & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE) != 0)
                return command;
        }
    return nullptr;
}
} // namespace

void ENetNetworkPeer::NoteAcknowledgements()
{
    const uint8_t* data = m_Host->receivedData;
    const size_t length = m_Host->receivedDataLength;
    if (length < 2)
        return;
    const DatagramHeader header = ReadDatagramHeader(*m_Host);
    if ((header.peerID & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0 || header.target >= m_Host->peerCount)
        return;
    ENetPeer* peer = &m_Host->peers[header.target];
    auto* connection = static_cast<Connection*>(peer->data);
    if (connection == nullptr || (!connection->resendsHeld && connection->resent.empty()) ||
        peer->address.host != m_Host->receivedAddress.host || peer->address.port != m_Host->receivedAddress.port)
        return;
    size_t at = header.size;
    const uint32_t now = m_Host->serviceTime;
    m_AcknowledgedHere.clear();
    while (at + sizeof(ENetProtocolCommandHeader) <= length)
    {
        // ENet's table of sizes has no entry past its last command.
        const uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        if (command >= ENET_PROTOCOL_COMMAND_COUNT)
            return;
        const size_t size = enet_protocol_command_size(command);
        if (size == 0 || at + size > length)
            return;
        if (command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE)
        {
            const uint8_t channel = data[at + offsetof(ENetProtocolCommandHeader, channelID)];
            const uint16_t sequence =
                ReadNet16(data + at + offsetof(ENetProtocolAcknowledge, receivedReliableSequenceNumber));
            const uint32_t key = (static_cast<uint32_t>(channel) << 16) | sequence;
            // ENet takes the datagram after this: a command acknowledged
            // earlier in it is still in its lists.
            const bool repeat =
                std::find(m_AcknowledgedHere.begin(), m_AcknowledgedHere.end(), key) != m_AcknowledgedHere.end();
            const ENetOutgoingCommand* acknowledged = repeat ? nullptr : FindAcknowledged(peer, channel, sequence);
            if (acknowledged != nullptr)
            {
                m_AcknowledgedHere.push_back(key);
                // Its first acknowledgement: the copies sent after the one
                // it answers may still reach the reader.
                if (acknowledged->sendAttempts > 1)
                {
                    if (connection->resent.size() >= kMostResentTracked)
                        std::erase_if(connection->resent,
                                      [&](const auto& each) { return now - each.second.atMs > kResentTrackedMs; });
                    if (connection->resent.size() < kMostResentTracked)
                        connection->resent[key] = {acknowledged->fragmentLength,
                                                   static_cast<uint32_t>(acknowledged->sendAttempts - 1), now,
                                                   acknowledged->packet == nullptr ||
                                                       acknowledged->fragmentOffset + acknowledged->fragmentLength >=
                                                           acknowledged->packet->dataLength};
                }
            }
            else if (auto found = connection->resent.find(key); found != connection->resent.end())
            {
                connection->readAgainBytes += found->second.length;
                connection->readAgainMessages += found->second.last ? 1 : 0;
                if (--found->second.copies == 0)
                    connection->resent.erase(found);
            }
        }
        size_t dataLength = 0;
        switch (command)
        {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            dataLength = ReadNet16(data + at + offsetof(ENetProtocolSendReliable, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
            dataLength = ReadNet16(data + at + offsetof(ENetProtocolSendUnreliable, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            dataLength = ReadNet16(data + at + offsetof(ENetProtocolSendUnsequenced, dataLength));
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            dataLength = ReadNet16(data + at + offsetof(ENetProtocolSendFragment, dataLength));
            break;
        default: break;
        }
        at += size + dataLength;
    }
}
