// The kit's ENet peer, its sending half: what it sends waits in its lanes
// (SendLanes, the policy) and ENet is handed a window a connection at a
// time; what is freed is refilled. Incoming packets not yet whole are
// bounded here too.
#include "Runtime/Network/Kit/ENetNetworkPeer.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetPeerInternal.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/SystemAddress.h"

#include <enet/enet.h>

#include <algorithm>
#include <cstring>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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
    enet_uint32 flags = 0;
    enet_uint8 enetChannel = static_cast<enet_uint8>(channel);
    switch (reliability)
    {
    case PacketReliability::kReliableOrdered: flags = ENET_PACKET_FLAG_RELIABLE; break;
    case PacketReliability::kReliable:
        flags = ENET_PACKET_FLAG_RELIABLE;
        enetChannel = kUnorderedChannel;
        break;
    case PacketReliability::kUnreliableSequenced: flags = ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT; break;
    }
    const bool reliable = (flags & ENET_PACKET_FLAG_RELIABLE) != 0;
    const SendLanes::Origin origin = m_RelayOrigin.IsUnassigned() ? SendLanes::kOwn : m_RelayOrigin.binaryAddress;
    // One copy of the bytes for all the recipients.
    const SendLanes::Payload payload(data, length);
    // The recipients by address: making room may close connections on the way.
    std::vector<SystemAddress> recipients;
    for (const auto& connection : m_Connections)
        if (connection->state == Connection::State::kConnected &&
            (broadcast ? !(connection->address == address) : connection->address == address))
            recipients.push_back(connection->address);
    bool sent = false;
    for (const SystemAddress& recipient : recipients)
    {
        // Each recipient on its own: one that is full holds up no other.
        Connection* connection = FindConnection(recipient);
        if (connection == nullptr || connection->state != Connection::State::kConnected)
            continue;
        const SendLanes::Outcome outcome =
            origin == SendLanes::kOwn && !m_OrderedAfter.IsUnassigned()
                ? m_Lanes.QueueAfter(connection->lane, m_OrderedAfter.binaryAddress, payload, enetChannel, flags,
                                     reliable)
                : m_Lanes.Queue(connection->lane, origin, payload, enetChannel, flags, reliable);
        CloseGivenWay();
        // Let go as if lost on the way: the caller's unreliable send is done.
        if (outcome == SendLanes::Outcome::kLetGo)
            sent = true;
        if (outcome != SendLanes::Outcome::kQueued)
            continue;
        sent = true;
        if (Connection* still = FindConnection(recipient))
            FillWindow(*still);
    }
    return sent;
}

size_t ENetNetworkPeer::SendReplay(const SystemAddress& address, ReplaySource next)
{
    Connection* connection = FindConnection(address);
    if (connection == nullptr || connection->state != Connection::State::kConnected || !next)
        return 0;
    // The buffer is read where it lies, a call at a time as the window has
    // room; a call that cannot be framed is passed over.
    m_Lanes.StartReplay(connection->lane, [next = std::move(next)](SendLanes::Message& message) {
        ReplayCall call;
        while (next(call))
        {
            BitStream parameters;
            parameters.WriteBits(call.data.data(), call.bitCount, false);
            BitStream frame;
            if (call.throughProxy)
            {
                frame.WriteUInt8(kPacketProxyRelay);
                uint8_t raw[kRawSystemAddressSize];
                WriteRawSystemAddress(raw, call.proxyTarget);
                frame.WriteAlignedBytes(raw, sizeof(raw));
            }
            if (WriteRPCFrame(frame, call.name, &parameters, &call.timestamp) &&
                frame.GetNumberOfBytesUsed() <= kMaximumPacketBytes)
            {
                message.data.assign(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
                message.channel = 0;
                message.flags = ENET_PACKET_FLAG_RELIABLE;
                message.reliable = true;
                return true;
            }
            call = ReplayCall();
        }
        return false;
    });
    CloseGivenWay();
    if (Connection* still = FindConnection(address))
        FillWindow(*still);
    return 0;
}

void ENetNetworkPeer::FillWindow(Connection& connection)
{
    if (connection.state != Connection::State::kConnected)
        return;
    SendLanes::Message message;
    while (m_Lanes.Next(connection.lane, message))
    {
        if (!QueuePacket(connection, message.channel, message.data.data(), message.data.size(), message.flags,
                         message.origin))
            m_Lanes.Released(connection.lane, message.origin, message.data.size(), false);
        message = SendLanes::Message();
    }
    m_WaitingHigh = std::max(m_WaitingHigh, m_Lanes.GetWaitingBytes());
}

void ENetNetworkPeer::FillWindows()
{
    for (size_t i = 0; i < m_Connections.size(); ++i)
        FillWindow(*m_Connections[i]);
}

void ENetNetworkPeer::CloseGivenWay()
{
    for (const SendLanes::Closure& closure : m_Lanes.TakeClosures())
        for (const auto& each : m_Connections)
            if (each->lane == closure.connection)
            {
                CloseOverflowing(*each, closure.why);
                break;
            }
}

bool ENetNetworkPeer::QueuePacket(Connection& connection, uint8_t channel, const uint8_t* data, size_t length,
                                  uint32_t flags, SendLanes::Origin origin)
{
    ENetPacket* packet = enet_packet_create(data, length, flags);
    if (packet == nullptr)
        return false;
    if (enet_peer_send(connection.peer, channel, packet) != 0)
    {
        enet_packet_destroy(packet);
        return false;
    }
    // From here the lanes count it in the connection's window until ENet
    // frees it, whatever becomes of the connection meanwhile. The handshake's
    // messages belong to no lane.
    auto* charge = new Charge;
    charge->owner = this;
    charge->lane = connection.state == Connection::State::kConnected ? connection.lane : 0;
    charge->bytes = length;
    charge->origin = origin;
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
    if (charge->lane != 0)
        charge->owner->m_Lanes.Released(charge->lane, charge->origin, charge->bytes,
                                        (packet->flags & ENET_PACKET_FLAG_SENT) != 0);
    delete charge;
}

RelayVerdict ENetNetworkPeer::MayRelay(const SystemAddress& origin, size_t bytes, size_t recipients) const
{
    return m_Lanes.MayRelay(origin.binaryAddress, bytes, recipients) == SendLanes::RelayCheck::kAllowed
               ? RelayVerdict::kAllowed
               : RelayVerdict::kServerFull;
}

size_t ENetNetworkPeer::CountPeersInUse() const
{
    if (m_Host == nullptr)
        return 0;
    return static_cast<size_t>(
        std::count_if(m_Host->peers, m_Host->peers + m_Host->peerCount,
                      [](const ENetPeer& peer) { return peer.state != ENET_PEER_STATE_DISCONNECTED; }));
}

size_t ENetNetworkPeer::GetRelayedBytes(const SystemAddress& origin) const
{
    return m_Lanes.GetRelayedBytes(origin.binaryAddress);
}

void ENetNetworkPeer::CloseOverflowing(Connection& connection, const std::string& why)
{
    // A reliable message cannot be left out: the connection goes, and what
    // waited for it is freed at once.
    KitLogAbout(KitLogLevel::kError, connection.address,
                "Closed the connection to " + AddressText(connection.address) +
                    ", which did not take what was sent to it: " + why);
    ENetPeer* peer = connection.peer;
    DropConnection(connection, kPacketConnectionLost);
    enet_peer_disconnect_now(peer, kPacketDisconnectionNotification);
    HandPagesBack();
}

void ENetNetworkPeer::HandPagesBack()
{
    const size_t waiting = m_Lanes.GetWaitingBytes();
    if (m_WaitingHigh < waiting + kTrimAfterBytes)
        return;
    m_WaitingHigh = waiting;
    ++m_PageHandBacks;
#ifdef __GLIBC__
    // Megabytes of small blocks were just freed: the allocator hands the
    // pages back rather than keep them for the rest of the game.
    malloc_trim(0);
#endif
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

bool ENetNetworkPeer::GetTransportState(const SystemAddress& address, TransportState& state) const
{
    Connection* connection = FindConnection(address);
    SendLanes::Figures figures;
    if (connection == nullptr || connection->state != Connection::State::kConnected ||
        !m_Lanes.GetFigures(connection->lane, figures))
        return false;
    state.queuedBytes = figures.ownBytes + figures.relayedBytes;
    state.queuedPackets = figures.ownMessages + figures.relayedMessages;
    state.ownBytes = figures.ownBytes;
    state.ownPackets = figures.ownMessages;
    state.relayedBytes = figures.relayedBytes;
    state.windowBytes = figures.windowBytes;
    state.incomingBandwidth = connection->peer->incomingBandwidth;
    return true;
}

void ENetNetworkPeer::SetIncomingBandwidth(uint32_t bytesPerSecond)
{
    m_IncomingBandwidth = bytesPerSecond;
}

void ENetNetworkPeer::BoundReassembly()
{
    // What ENet holds of incoming packets not yet whole, by peer. A peer
    // still in the handshake it started with us may hold no more than its
    // messages (a server we connect to may send ahead of its acceptance);
    // together the rest hold at most the bound, past which the one holding
    // the most (furthest over an equal share) is closed.
    size_t total = 0;
    size_t holders = 0;
    for (ENetPeer* peer = m_Host->peers; peer < m_Host->peers + m_Host->peerCount; ++peer)
    {
        if (peer->state == ENET_PEER_STATE_DISCONNECTED || peer->totalWaitingData == 0)
            continue;
        auto* connection = static_cast<Connection*>(peer->data);
        if (connection == nullptr || (connection->state == Connection::State::kHandshake && !connection->outgoing))
        {
            if (peer->totalWaitingData <= kHandshakeReassemblyBytes)
                continue;
            const SystemAddress address = FromENet(peer->address);
            KitLogAbout(KitLogLevel::kDebug, address,
                        "Closed a connection from " + AddressText(address) +
                            " that sent more than its handshake before the handshake ended");
            if (connection != nullptr)
                DropConnection(*connection, connection->outgoing ? kPacketConnectionAttemptFailed : 0);
            enet_peer_disconnect_now(peer, kPacketDisconnectionNotification);
            continue;
        }
        total += peer->totalWaitingData;
        ++holders;
    }
    while (total > kMaximumReassemblyBytes && holders > 0)
    {
        ENetPeer* most = nullptr;
        for (ENetPeer* peer = m_Host->peers; peer < m_Host->peers + m_Host->peerCount; ++peer)
            if (peer->state != ENET_PEER_STATE_DISCONNECTED && peer->data != nullptr &&
                (most == nullptr || peer->totalWaitingData > most->totalWaitingData))
                most = peer;
        if (most == nullptr || most->totalWaitingData <= kMaximumReassemblyBytes / holders)
            return;
        total -= most->totalWaitingData;
        --holders;
        auto* connection = static_cast<Connection*>(most->data);
        KitLogAbout(KitLogLevel::kError, connection->address,
                    "Closed the connection to " + AddressText(connection->address) +
                        ", which held the most of what arrived unfinished when all connections together held more "
                        "than " +
                        std::to_string(kMaximumReassemblyBytes) + " bytes of it");
        DropConnection(*connection, kPacketConnectionLost);
        enet_peer_disconnect_now(most, kPacketDisconnectionNotification);
    }
}
