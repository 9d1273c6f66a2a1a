// The kit's ENet peer, its sending half: ENet as the transport below the
// core (PeerCore holds the lanes and windows): what the core hands it, ENet's
// figures, what ENet frees, and incoming packets not yet whole.
#include "Runtime/Network/Kit/ENetNetworkPeer.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/ENetPeerInternal.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/SystemAddress.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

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

size_t ENetNetworkPeer::SendReplay(const SystemAddress& address, ReplaySource next, ReplayBacklog backlog)
{
    return m_Core.SendReplay(address, std::move(next), std::move(backlog));
}

ENetPacket* ENetNetworkPeer::CreatePacket(const uint8_t* data, size_t length, uint32_t flags)
{
    // The charge and the data in one block: a piece ENet puts on the wire
    // points into the data, and finds its charge just before it.
    // From the object pools, as ENet's own blocks are (a message's data is
    // made and freed for each connection it is sent to).
    void* block = GetObjectAllocator().Allocate(sizeof(Charge) + length);
    if (block == nullptr)
        return nullptr;
    auto* charge = new (block) Charge;
    auto* bytes = reinterpret_cast<uint8_t*>(charge + 1);
    std::memcpy(bytes, data, length);
    ENetPacket* packet = enet_packet_create(bytes, length, flags | ENET_PACKET_FLAG_NO_ALLOCATE);
    if (packet == nullptr)
    {
        charge->~Charge();
        GetObjectAllocator().Deallocate(block);
        return nullptr;
    }
    charge->data = bytes;
    charge->bytes = length;
    packet->userData = charge;
    packet->freeCallback = &ENetNetworkPeer::OnPacketFreed;
    return packet;
}

ENetNetworkPeer::Charge* ENetNetworkPeer::ChargeOf(const uint8_t* data)
{
    // Every piece of data ENet sends for this peer is of a packet made by
    // CreatePacket (the engine's messages and the handshake's).
    auto* charge = reinterpret_cast<Charge*>(const_cast<uint8_t*>(data)) - 1;
    return charge->magic == Charge::kMagic && charge->data == data ? charge : nullptr;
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
    ENetPacket* packet = CreatePacket(message.data.data(), message.data.size(), flags);
    if (packet == nullptr)
        return false;
    // Charged before ENet takes it: a send that fails frees it through the
    // callback like any other.
    auto* charge = static_cast<Charge*>(packet->userData);
    charge->owner = &m_Core;
    charge->peer = this;
    charge->link = link;
    charge->origin = message.origin;
    charge->ledger = enet_peer::Hold(connection->ledger);
    charge->unsent = charge->bytes;
    charge->ledger->handed += charge->bytes;
    charge->ledger->unsent += charge->bytes;
    if (enet_peer_send(connection->peer, channel, packet) != 0)
    {
        // Refused at once: nothing of it was in the window.
        ForgetCharge(*charge);
        charge->owner = nullptr;
        enet_packet_destroy(packet);
        return false;
    }
    // From here the core counts it in the connection's window until ENet
    // frees it, whatever becomes of the connection meanwhile.
    return true;
}

void ENetNetworkPeer::ForgetCharge(Charge& charge)
{
    enet_peer::Ledger& ledger = *charge.ledger;
    ledger.handed -= std::min(ledger.handed, charge.bytes);
    ledger.unsent -= std::min(ledger.unsent, charge.unsent);
    ledger.acknowledged -= std::min(ledger.acknowledged, charge.acknowledged);
    // Pieces never acknowledged (the connection was reset) go with it.
    const auto forget = [&](uint32_t key) {
        const auto channel = static_cast<uint8_t>(key >> 16);
        enet_peer::InFlight* piece = ledger.Find(channel, static_cast<uint16_t>(key));
        if (piece == nullptr || piece->charge != &charge)
            return;
        ledger.Remove(channel, *piece);
    };
    if (charge.hasInFlight)
        forget(charge.firstInFlight);
    for (uint32_t key : charge.moreInFlight)
        forget(key);
    m_Touched.push_back(charge.link);
    enet_peer::LetGo(charge.ledger);
    charge.ledger = nullptr;
}

void ENetNetworkPeer::OnPacketFreed(ENetPacket* packet)
{
    auto* charge = static_cast<Charge*>(packet->userData);
    packet->userData = nullptr;
    if (charge == nullptr)
        return;
    // A message of a connection (the handshake's have no owner).
    if (charge->owner != nullptr)
    {
        charge->peer->ForgetCharge(*charge);
        // ENet frees a packet inside its service: the window is refilled after.
        charge->owner->Released(charge->link, charge->origin, charge->bytes,
                                (packet->flags & ENET_PACKET_FLAG_SENT) != 0);
    }
    else
        enet_peer::LetGo(charge->ledger);
    charge->~Charge();
    GetObjectAllocator().Deallocate(charge);
}

struct ENetNetworkPeer::SendObserver
{
    // ENet hands its compressor each datagram it sends; it compresses
    // nothing (0: failed), so the datagram goes out as it is.
    static size_t ENET_CALLBACK Compress(void* context, const ENetBuffer* buffers, size_t count, size_t, enet_uint8*,
                                         size_t)
    {
        static_cast<ENetNetworkPeer*>(context)->NoteSent(buffers, count);
        return 0;
    }
    // Nothing we send is compressed: a compressed datagram is dropped, as
    // ENet drops one with no compressor.
    static size_t ENET_CALLBACK Decompress(void*, const enet_uint8*, size_t, enet_uint8*, size_t) { return 0; }
};

void ENetNetworkPeer::ObserveSends()
{
    ENetCompressor observer{};
    observer.context = this;
    observer.compress = &SendObserver::Compress;
    observer.decompress = &SendObserver::Decompress;
    observer.destroy = nullptr;
    enet_host_compress(m_Host, &observer);
}

void ENetNetworkPeer::NoteSent(const void* first, size_t count)
{
    // A datagram's buffers: each command, and after a command that carries
    // data the piece of its packet it carries, pointing into ENet's copy.
    const auto* buffers = static_cast<const ENetBuffer*>(first);
    for (size_t i = 0; i < count; ++i)
    {
        ++m_CommandsVisited;
        if (buffers[i].dataLength < sizeof(ENetProtocolCommandHeader))
            continue;
        const auto* command = static_cast<const ENetProtocol*>(buffers[i].data);
        const uint8_t type = command->header.command & ENET_PROTOCOL_COMMAND_MASK;
        const bool fragment =
            type == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT || type == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT;
        if (!fragment && type != ENET_PROTOCOL_COMMAND_SEND_RELIABLE && type != ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE &&
            type != ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED)
            continue;
        if (++i >= count)
            return;
        const size_t offset = fragment ? ENET_NET_TO_HOST_32(command->sendFragment.fragmentOffset) : 0;
        const auto* piece = static_cast<const uint8_t*>(buffers[i].data);
        Charge* found = ChargeOf(piece - offset);
        if (found != nullptr && found->owner == nullptr && found->ledger != nullptr &&
            type == ENET_PROTOCOL_COMMAND_SEND_RELIABLE)
        {
            // A handshake message: timed alone, counted in nothing else.
            enet_peer::Ledger::HandshakeSend& sent = found->ledger->handshake;
            const uint8_t channel = command->header.channelID;
            const uint16_t sequence = ENET_NET_TO_HOST_16(command->header.reliableSequenceNumber);
            if (sent.sends > 0 && sent.channel == channel && sent.sequence == sequence)
                ++sent.sends;
            else
                sent = {channel, sequence, m_Host->serviceTime, 1};
            continue;
        }
        if (found == nullptr || found->owner == nullptr)
            continue;
        Charge& charge = *found;
        enet_peer::Ledger& ledger = *charge.ledger;
        // ENet takes its window anew from an announcement it reads in the
        // same service in which it sends: paced again before its next
        // datagram, or the rest of what it holds (a large message, the
        // first window) would go into the reader's link at once. Only on a
        // connection this peer accepted, whose reader's link the pace keeps:
        // a client's window to its server is left as ENet set it until its
        // next pace (a server that announces no bandwidth announces anew to
        // every client at each connect and leave among its players).
        if (ledger.peer != nullptr)
            if (auto* connection = static_cast<Connection*>(ledger.peer->data);
                connection != nullptr && connection->ledger == &ledger && !connection->outgoing &&
                connection->pacedWindow != 0 && ledger.peer->windowSize != connection->pacedWindow)
                KeepPace(*connection);
        const size_t length = buffers[i].dataLength;
        const bool reliable =
            type == ENET_PROTOCOL_COMMAND_SEND_RELIABLE || type == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT;
        if (!reliable)
        {
            // Sent once, never again: ENet lets go of it after this datagram.
            charge.unsent -= std::min(charge.unsent, length);
            ledger.unsent -= std::min(ledger.unsent, length);
            continue;
        }
        const uint8_t channel = command->header.channelID;
        const uint16_t sequence = ENET_NET_TO_HOST_16(command->header.reliableSequenceNumber);
        enet_peer::InFlight* sent = ledger.Find(channel, sequence);
        if (sent == nullptr)
        {
            sent = ledger.Place(channel, sequence);
            if (sent == nullptr)
                continue;
            sent->charge = &charge;
            sent->length = static_cast<uint32_t>(length);
            sent->sends = 1;
            sent->last = offset + length >= charge.bytes;
            const uint32_t key = enet_peer::CommandKey(channel, sequence);
            if (!charge.hasInFlight)
            {
                charge.firstInFlight = key;
                charge.hasInFlight = true;
            }
            else
                charge.moreInFlight.push_back(key);
            charge.unsent -= std::min(charge.unsent, length);
            ledger.unsent -= std::min(ledger.unsent, length);
        }
        else if (sent->charge != &charge)
            continue;
        else
        {
            ++sent->sends;
            ledger.SendsAgain(*sent);
            ledger.PutOnWire(*sent);
        }
        // This copy's place among the sends.
        sent->lastStamp = ++ledger.stamps;
        if (sent->sends == 1)
            sent->firstStamp = sent->lastStamp;
        sent->lastMs = static_cast<uint16_t>(m_Host->serviceTime);
        if (sent->sends >= 2 && sent->sends - 2 < sent->againMs.size())
            sent->againMs[sent->sends - 2] = m_Host->serviceTime;
        ledger.sends.push_back({channel, sequence, sent->lastStamp});
        // ENet times a piece out at its round trip and four of its variance
        // when first sent, twice that with each copy after.
        if (ledger.peer != nullptr && !VELTO_FAULT(kTimeoutsAtTheOldest))
        {
            if (sent->sends == 1)
                sent->firstTimeoutMs = ledger.peer->roundTripTime + 4 * ledger.peer->roundTripTimeVariance;
            const uint32_t timeout = sent->firstTimeoutMs << std::min<uint32_t>(sent->sends - 1, 16);
            m_Deadlines.push_back({m_Host->serviceTime + timeout, timeout, ledger.peer, ledger.peer->connectID, channel,
                                   sequence, sent->lastStamp});
            std::push_heap(m_Deadlines.begin(), m_Deadlines.end(), Deadline::Later);
        }
    }
}

void ENetNetworkPeer::SettleWoken()
{
    // ENet leaves a woken peer's next look at the time it was woken, while
    // its oldest piece is what ENet would look at next: that once more.
    // Left as it was, ENet would walk all the peer's pieces in flight again
    // at each of its passes over the peers until the next service.
    for (const auto& [peer, connectID] : m_Woken)
        if (peer->connectID == connectID && !enet_list_empty(&peer->sentReliableCommands))
        {
            const auto* oldest =
                reinterpret_cast<const ENetOutgoingCommand*>(enet_list_front(&peer->sentReliableCommands));
            peer->nextTimeout = oldest->sentTime + oldest->roundTripTimeout;
        }
    m_Woken.clear();
}

void ENetNetworkPeer::WakeTimeouts()
{
    // ENet looks at a peer's time-outs only once the oldest piece it sent is
    // due. When that piece's copies were lost until its time-out grew to
    // seconds, a piece lost once after it waits as long, and while such
    // pieces fill the window nothing else goes: a reader that took all it
    // was handed is left with nothing. So each piece of ours, as it falls
    // due, has ENet look at its peer's time-outs (ENet sends again only what
    // is due, each at its own time-out).

    SettleWoken();
    const uint32_t now = enet_time_get();
    while (!m_Deadlines.empty() && static_cast<int32_t>(m_Deadlines.front().atMs - now) <= 0)
    {
        std::pop_heap(m_Deadlines.begin(), m_Deadlines.end(), Deadline::Later);
        const Deadline due = m_Deadlines.back();
        m_Deadlines.pop_back();
        ENetPeer* peer = due.peer;
        // Its connection gone, or the piece acknowledged or sent again since.
        if (peer->connectID != due.connectID || peer->data == nullptr)
            continue;
        enet_peer::Ledger& ledger = *static_cast<Connection*>(peer->data)->ledger;
        enet_peer::InFlight* piece = ledger.Find(due.channel, due.sequence);
        if (piece == nullptr || piece->lastStamp != due.stamp)
            continue;
        // Due, it is taken back to go again as ENet looks at the peer's
        // time-outs (in the coming service, or it did: none of its pieces
        // left on the wire), however long ENet's window holds it back.
        const bool looked = enet_list_empty(&peer->sentReliableCommands);
        if (looked || static_cast<int32_t>(peer->nextTimeout - now) <= 0)
            ledger.TakenBack(*piece);
        if (looked)
            continue;
        // While the reader still acknowledges, a piece held up in a queue at
        // the reader's link is not sent again ahead of it: the piece is woken
        // once the reader has been silent for its time-out. One the reader
        // passed over (a piece sent after its latest copy was acknowledged)
        // was lost on the way, not held up: it goes at its own time-out, or
        // the reader, acknowledging what follows it, is left waiting on the
        // oldest piece's time-out as its window fills with such pieces.
        const bool passedOver = piece->lastStamp < ledger.newestAcknowledged;
        const uint32_t silentUntil = ledger.lastAcknowledgedMs + due.timeoutMs;
        if (!passedOver && static_cast<int32_t>(silentUntil - now) > 0)
        {
            // Looked at again when ENet next looks at its time-outs, if that
            // comes first: it takes the piece back then.
            Deadline later = due;
            later.atMs = static_cast<int32_t>(peer->nextTimeout - now) > 0 &&
                                 static_cast<int32_t>(peer->nextTimeout - silentUntil) < 0
                             ? peer->nextTimeout
                             : silentUntil;
            m_Deadlines.push_back(later);
            std::push_heap(m_Deadlines.begin(), m_Deadlines.end(), Deadline::Later);
            continue;
        }
        if (static_cast<int32_t>(due.atMs - peer->nextTimeout) < 0)
        {
            peer->nextTimeout = due.atMs;
            m_Woken.emplace_back(peer, due.connectID);
        }
        ledger.TakenBack(*piece);
    }
}

void ENetNetworkPeer::GetFigures(Handle handle, Figures& figures) const
{
    if (VELTO_FAULT(kFiguresPerEvent))
    {
        WalkFigures(handle, figures);
        return;
    }
    // A connection looked at counts as a command does: a walk of every
    // connection for each event is what waits too.
    ++m_CommandsVisited;
    const auto* connection = static_cast<const Connection*>(handle);
    const ENetPeer* peer = connection->peer;
    figures.roundTripMs = peer->roundTripTime;
    figures.packetThrottle = peer->packetThrottle;
    figures.packetThrottleScale = ENET_PEER_PACKET_THROTTLE_SCALE;
    // Its own, not the one paced to the reader (which follows the lanes).
    figures.windowSize = connection->pacedWindow != 0 && peer->windowSize == connection->pacedWindow
                             ? connection->ownWindow
                             : peer->windowSize;
    figures.mtu = peer->mtu;
    figures.incomingBandwidth = peer->incomingBandwidth;
    // What it holds of the messages the core handed it, fragment by
    // fragment, as the ledger kept it.
    const enet_peer::Ledger& ledger = *connection->ledger;
    figures.leastRoundTripMs = ledger.leastRoundTripMs;
    figures.progress = true;
    figures.unacknowledgedBytes = ledger.handed - std::min(ledger.handed, ledger.acknowledged);
    figures.unsentBytes = ledger.unsent;
    figures.resentBytes = ledger.resent;
    figures.lostBytes = ledger.lost;
    figures.heldBytes = ledger.held;
    figures.heldLostBytes = ledger.heldLost;
    figures.readAgainBytes = ledger.readAgainBytes;
    figures.readAgainMessages = ledger.readAgainMessages;
    // ENet raises its count by a fragmented packet's whole length at its
    // first piece; what arrived is the pieces it holds.
    figures.unfinishedAnnounced = peer->totalWaitingData;
    figures.unfinishedArrived =
        VELTO_FAULT(kBindingReassemblyByAnnounced) ? peer->totalWaitingData : connection->unfinishedArrived;
}

void ENetNetworkPeer::Pace(Handle handle, size_t bytes)
{
    auto* connection = static_cast<Connection*>(handle);
    connection->pacedBytes = bytes;
    KeepPace(*connection);
}

void ENetNetworkPeer::KeepPace(Connection& connection)
{
    ENetPeer* peer = connection.peer;
    // ENet sets its window from the bandwidths at the connect and at each
    // announcement: a window it set anew is its own.
    if (connection.pacedWindow == 0 || peer->windowSize != connection.pacedWindow)
        connection.ownWindow = peer->windowSize;
    uint32_t window = connection.ownWindow;
    if (connection.pacedBytes > 0)
        window = std::clamp<uint32_t>(static_cast<uint32_t>(std::min<size_t>(connection.pacedBytes, UINT32_MAX)),
                                      ENET_PROTOCOL_MINIMUM_WINDOW_SIZE,
                                      std::max<uint32_t>(connection.ownWindow, ENET_PROTOCOL_MINIMUM_WINDOW_SIZE));
    peer->windowSize = window;
    connection.pacedWindow = window;
}

void ENetNetworkPeer::WalkFigures(Handle handle, Figures& figures) const
{
    const auto* connection = static_cast<const Connection*>(handle);
    const ENetPeer* peer = connection->peer;
    figures.roundTripMs = peer->roundTripTime;
    figures.packetThrottle = peer->packetThrottle;
    figures.packetThrottleScale = ENET_PEER_PACKET_THROTTLE_SCALE;
    figures.windowSize = connection->pacedWindow != 0 && peer->windowSize == connection->pacedWindow
                             ? connection->ownWindow
                             : peer->windowSize;
    figures.mtu = peer->mtu;
    figures.incomingBandwidth = peer->incomingBandwidth;
    figures.progress = true;
    figures.unacknowledgedBytes = 0;
    figures.unsentBytes = 0;
    figures.resentBytes = 0;
    figures.lostBytes = connection->ledger->lost;
    figures.heldBytes = connection->ledger->held;
    figures.heldLostBytes = connection->ledger->heldLost;
    for (const ENetList* list : {&peer->outgoingCommands, &peer->sentReliableCommands, &peer->sentUnreliableCommands})
        for (ENetListIterator node = enet_list_begin(list); node != enet_list_end(list); node = enet_list_next(node))
        {
            ++m_CommandsVisited;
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
    figures.readAgainBytes = connection->ledger->readAgainBytes;
    figures.readAgainMessages = connection->ledger->readAgainMessages;
    figures.unfinishedAnnounced = peer->totalWaitingData;
    figures.unfinishedArrived = 0;
    for (const ENetChannel* channel = peer->channels; channel < peer->channels + peer->channelCount; ++channel)
        for (const ENetList* list : {&channel->incomingReliableCommands, &channel->incomingUnreliableCommands})
            for (ENetListIterator node = enet_list_begin(list); node != enet_list_end(list);
                 node = enet_list_next(node))
            {
                ++m_CommandsVisited;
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

void ENetNetworkPeer::RaiseSmallBandwidth(ENetPeer* peer)
{
    // ENet takes a peer's announcement at its connect and whenever it sends a
    // new one; both are raised before ENet's throttle reads them.
    if (peer->incomingBandwidth != 0 && peer->incomingBandwidth < m_MinimumIncomingBandwidth)
        peer->incomingBandwidth = m_MinimumIncomingBandwidth;
}

void ENetNetworkPeer::SetIncomingBandwidth(uint32_t bytesPerSecond)
{
    m_IncomingBandwidth = bytesPerSecond;
    if (m_Host == nullptr)
        return;
    m_Host->incomingBandwidth = bytesPerSecond;
    AnnounceIncomingBandwidth();
}

namespace
{
// How long a connection remembers a fragment sent again: a copy lost on the
// way is never acknowledged, so entries past ENet's own time-out go first.
constexpr uint32_t kResentTrackedMs = 30000;

uint16_t ReadNet16(const uint8_t* at)
{
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

uint32_t ReadNet32(const uint8_t* at)
{
    return (static_cast<uint32_t>(ReadNet16(at)) << 16) | ReadNet16(at + 2);
}

// The send time an acknowledgement echoes (its 16 bits placed as ENet
// places them), and whether ENet takes it: only of a send at or before its
// service's time.
uint32_t EchoedSendTime(uint16_t echoed, uint32_t serviceTime)
{
    uint32_t sentTime = echoed | (serviceTime & 0xFFFF0000u);
    if ((sentTime & 0x8000u) > (serviceTime & 0x8000u))
        sentTime -= 0x10000u;
    return sentTime;
}

bool EchoesThePast(uint16_t echoed, uint32_t serviceTime)
{
    return !ENET_TIME_LESS(serviceTime, EchoedSendTime(echoed, serviceTime));
}

// A piece of a packet not yet whole, by what ENet finds it under: its
// reliability, channel, the reliable sequence it came after and its start.
uint64_t PieceKey(bool reliable, uint8_t channel, uint16_t reliableSequence, uint16_t start)
{
    return (static_cast<uint64_t>(reliable ? 1 : 0) << 40) | (static_cast<uint64_t>(channel) << 32) |
           (static_cast<uint64_t>(reliableSequence) << 16) | start;
}

bool IsReliableKey(uint64_t key)
{
    return (key >> 40) != 0;
}

// What has arrived of a packet not yet whole in ENet's command for it.
size_t ArrivedIn(const ENetIncomingCommand& command)
{
    if (command.fragmentsRemaining == 0 || command.fragmentCount == 0 || command.packet == nullptr)
        return 0;
    const size_t pieces = command.fragmentCount - command.fragmentsRemaining;
    return command.packet->dataLength / command.fragmentCount * pieces;
}
} // namespace

namespace enet_peer
{
size_t ResentRecords::Note(uint32_t key, const Resent& record, size_t most, uint32_t keepMs, Resent* evicted)
{
    size_t looks = 1;
    if (VELTO_FAULT(kResentSwept))
    {
        // The records swept whole each time they are full.
        if (m_Records.size() >= most)
            for (auto at = m_Records.begin(); at != m_Records.end();)
            {
                ++looks;
                auto next = std::next(at);
                if (record.atMs - at->second.record.atMs > keepMs)
                    Erase(at);
                at = next;
            }
    }
    else if (m_Records.size() >= most)
        while (!m_Order.empty())
        {
            auto oldest = m_Records.find(m_Order.front());
            if (record.atMs - oldest->second.record.atMs <= keepMs)
                break;
            ++looks;
            Erase(oldest);
        }
    if (auto found = m_Records.find(key); found != m_Records.end())
    {
        // Renewed: it is the newest now.
        found->second.record = record;
        m_Order.splice(m_Order.end(), m_Order, found->second.order);
        return looks;
    }
    if (m_Records.size() >= most && most > 0 && evicted != nullptr)
    {
        // Full of records still within their time: the oldest goes, its
        // copies the nearest to their reader.
        auto oldest = m_Records.find(m_Order.front());
        ++looks;
        *evicted = oldest->second.record;
        Erase(oldest);
    }
    else if (m_Records.size() >= most)
        return looks;
    m_Order.push_back(key);
    m_Records.emplace(key, Entry{record, std::prev(m_Order.end())});
    return looks;
}

void AwaitedCopies::Add(uint32_t lastSentMs, uint64_t bytes, uint64_t messages)
{
    m_Awaited.push({lastSentMs, bytes, messages});
}

size_t AwaitedCopies::Release(uint32_t acknowledgedSentMs, uint64_t& bytes, uint64_t& messages)
{
    size_t looks = 0;
    // Sent in the acknowledged datagram's millisecond or before (ENet's
    // clock wraps): one of the same sending pass may have followed it, so a
    // pass's copies count from its first datagram read.
    while (!m_Awaited.empty() && static_cast<int32_t>(acknowledgedSentMs - m_Awaited.top().lastSentMs) >= 0)
    {
        ++looks;
        bytes += m_Awaited.top().bytes;
        messages += m_Awaited.top().messages;
        m_Awaited.pop();
    }
    return looks;
}

bool ResentRecords::TakeCopy(uint32_t key, Resent& taken)
{
    auto found = m_Records.find(key);
    if (found == m_Records.end())
        return false;
    taken = found->second.record;
    if (--found->second.record.copies == 0)
        Erase(found);
    return true;
}

void ResentRecords::Erase(std::unordered_map<uint32_t, Entry>::iterator at)
{
    m_Order.erase(at->second.order);
    m_Records.erase(at);
}
} // namespace enet_peer

void ENetNetworkPeer::NoteDatagram()
{
    const uint8_t* data = m_Host->receivedData;
    const size_t length = m_Host->receivedDataLength;
    if (length < 2)
        return;
    const DatagramHeader header = ReadDatagramHeader(*m_Host);
    // ENet drops a compressed datagram (nothing we speak compresses), and
    // one that names no peer of ours or comes from another address.
    if ((header.peerID & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0 || header.target >= m_Host->peerCount)
        return;
    ENetPeer* peer = &m_Host->peers[header.target];
    if (peer->address.host != m_Host->receivedAddress.host || peer->address.port != m_Host->receivedAddress.port)
        return;
    const auto index = static_cast<size_t>(header.target);
    if (m_Noted.size() < m_Host->peerCount)
        m_Noted.resize(m_Host->peerCount, 0);
    if (m_Noted[index] == 0)
    {
        m_Noted[index] = 1;
        m_NotedPeers.push_back(index);
    }
    auto* connection = static_cast<Connection*>(peer->data);
    enet_peer::Ledger* ledger = connection != nullptr ? connection->ledger : nullptr;
    const uint32_t now = m_Host->serviceTime;
    size_t at = header.size;
    while (at + sizeof(ENetProtocolCommandHeader) <= length)
    {
        ++m_CommandsVisited;
        // ENet's table of sizes has no entry past its last command.
        const uint8_t command = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        if (command >= ENET_PROTOCOL_COMMAND_COUNT)
            return;
        const size_t size = enet_protocol_command_size(command);
        if (size == 0 || at + size > length)
            return;
        const uint8_t channel = data[at + offsetof(ENetProtocolCommandHeader, channelID)];
        const uint16_t sequence = ReadNet16(data + at + offsetof(ENetProtocolCommandHeader, reliableSequenceNumber));
        size_t dataLength = 0;
        switch (command)
        {
        case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE:
        {
            if (ledger == nullptr)
                break;
            const uint16_t acknowledged =
                ReadNet16(data + at + offsetof(ENetProtocolAcknowledge, receivedReliableSequenceNumber));
            const uint16_t echoed = ReadNet16(data + at + offsetof(ENetProtocolAcknowledge, receivedSentTime));
            const uint32_t key = enet_peer::CommandKey(channel, acknowledged);
            if (enet_peer::InFlight* sent = ledger->Find(channel, acknowledged))
            {
                if (!EchoesThePast(echoed, now))
                    break;
                // Its first acknowledgement: ENet frees the piece. Copies
                // sent after the one it answers may still reach the reader.
                // The copy it answers: the latest if the echo is its time,
                // else the first (the earlier, so no piece sent between is
                // taken for lost).
                const enet_peer::InFlight piece = *sent;
                const uint64_t copy = piece.sends > 1 && echoed == piece.lastMs ? piece.lastStamp : piece.firstStamp;
                ledger->Remove(channel, *sent);
                ledger->Acknowledged(copy);
                piece.charge->acknowledged += piece.length;
                ledger->acknowledged += piece.length;
                ledger->lastAcknowledgedMs = now;
                // Sent once: its round trip is the path's and the two ends'
                // turns, nothing a time-out added.
                if (piece.sends == 1)
                {
                    const uint32_t roundTrip = std::max<uint32_t>(1, now - EchoedSendTime(echoed, now));
                    if (ledger->leastRoundTripMs == 0 || roundTrip < ledger->leastRoundTripMs)
                        ledger->leastRoundTripMs = roundTrip;
                }
                if (piece.sends > 1)
                {
                    enet_peer::Resent evicted;
                    m_CommandsVisited += ledger->resentAcknowledged.Note(key,
                                                                         {piece.length, piece.sends - 1, now,
                                                                          piece.last, EchoedSendTime(piece.lastMs, now),
                                                                          piece.againMs, copy == piece.lastStamp},
                                                                         m_ResentRecords, kResentTrackedMs, &evicted);
                    // The records full, the oldest's copies count as read
                    // once the reader acknowledges what ENet sent after them:
                    // a reader is not judged slow for what our own bound
                    // could no longer follow.
                    if (evicted.copies > 0 && VELTO_FAULT(kAwaitedCopiesAtOnce))
                    {
                        ledger->readAgainBytes += static_cast<uint64_t>(evicted.length) * evicted.copies;
                        ledger->readAgainMessages += evicted.last ? evicted.copies : 0;
                    }
                    else if (evicted.copies > 0)
                    {
                        // Each copy awaits a datagram sent with it: the
                        // first few by their own send, the rest by the
                        // latest's. Those before an answered latest copy
                        // went before it.
                        const uint32_t awaited = evicted.answeredLatest ? 0 : evicted.copies;
                        const auto own = static_cast<uint32_t>(std::min<size_t>(awaited, evicted.againMs.size()));
                        for (uint32_t i = 0; i < own; ++i)
                            ledger->awaitedCopies.Add(evicted.againMs[i], evicted.length, evicted.last ? 1 : 0);
                        const uint32_t rest = evicted.copies - own;
                        if (rest > 0)
                            ledger->awaitedCopies.Add(evicted.lastSentMs, static_cast<uint64_t>(evicted.length) * rest,
                                                      evicted.last ? rest : 0);
                    }
                }
            }
            else if (enet_peer::Ledger::HandshakeSend& handshake = ledger->handshake;
                     handshake.sends > 0 && handshake.channel == channel && handshake.sequence == acknowledged)
            {
                // The handshake's message, sent once: the path's round trip
                // as a piece's.
                if (handshake.sends == 1 && EchoesThePast(echoed, now) &&
                    static_cast<uint16_t>(handshake.sentMs) == echoed)
                {
                    const uint32_t roundTrip = std::max<uint32_t>(1, now - handshake.sentMs);
                    if (ledger->leastRoundTripMs == 0 || roundTrip < ledger->leastRoundTripMs)
                        ledger->leastRoundTripMs = roundTrip;
                }
                handshake = {};
            }
            else
            {
                ++m_CommandsVisited;
                enet_peer::Resent copy;
                if (ledger->resentAcknowledged.TakeCopy(key, copy))
                {
                    ledger->readAgainBytes += copy.length;
                    ledger->readAgainMessages += copy.last ? 1 : 0;
                }
            }
            // Whatever it acknowledges, the reader read what was sent before.
            if (EchoesThePast(echoed, now))
                m_CommandsVisited += ledger->awaitedCopies.Release(EchoedSendTime(echoed, now), ledger->readAgainBytes,
                                                                   ledger->readAgainMessages);
            break;
        }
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
        {
            dataLength = ReadNet16(data + at + offsetof(ENetProtocolSendFragment, dataLength));
            const uint16_t start = ReadNet16(data + at + offsetof(ENetProtocolSendFragment, startSequenceNumber));
            const bool reliable = command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT;
            // Looked up once ENet has taken the datagram.
            if (ReadNet32(data + at + offsetof(ENetProtocolSendFragment, fragmentCount)) > 1)
                m_NotedPieces.emplace_back(index, PieceKey(reliable, channel, reliable ? start : sequence, start));
            break;
        }
        default: break;
        }
        at += size + dataLength;
    }
}

void ENetNetworkPeer::ArrivedOf(const ENetPeer& peer, const uint64_t* keys, size_t count, size_t* arrived,
                                const ENetIncomingCommand** commands)
{
    // The keys are of one channel's reliable or unreliable list.
    std::fill(arrived, arrived + count, 0);
    if (commands != nullptr)
        std::fill(commands, commands + count, nullptr);
    const bool reliable = IsReliableKey(keys[0]);
    const auto channelID = static_cast<uint8_t>(keys[0] >> 32);
    if (channelID >= peer.channelCount)
        return;
    const ENetChannel& channel = peer.channels[channelID];
    // ENet keeps a channel's commands in order from the reliable sequence it
    // expects next (16 bits, wrapping). Searched from both ends at once, for
    // all the frame's pieces of the channel together: a piece's packet is
    // among the newest (one still arriving: what arrived after it in the
    // frame is newer) or near the oldest (one a lost piece holds back,
    // everything newer waiting behind it), and what waits between is not
    // walked for it.
    const uint16_t base = channel.incomingReliableSequenceNumber;
    const auto distance = [&](uint16_t sequence) { return static_cast<uint16_t>(sequence - base); };
    // A command's place beside a piece's packet: older, the packet, newer.
    const auto place = [&](const ENetIncomingCommand& command, uint64_t key) {
        const uint16_t at = distance(command.reliableSequenceNumber);
        const uint16_t wanted = distance(static_cast<uint16_t>(key >> 16));
        if (at != wanted)
            return at < wanted ? -1 : 1;
        const auto start = static_cast<uint16_t>(key);
        if (reliable || command.unreliableSequenceNumber == start)
            return 0;
        return command.unreliableSequenceNumber < start ? -1 : 1;
    };
    // Each key is settled once a walk meets its packet or passes its place.
    std::vector<bool>& settled = m_Settled;
    settled.assign(count, false);
    size_t open = count;
    const auto meet = [&](const ENetListNode* node, int past) {
        ++m_CommandsVisited;
        const auto& command = *reinterpret_cast<const ENetIncomingCommand*>(node);
        for (size_t i = 0; i < count; ++i)
        {
            if (settled[i])
                continue;
            const int at = place(command, keys[i]);
            if (at == 0)
            {
                arrived[i] = ArrivedIn(command);
                if (commands != nullptr)
                    commands[i] = &command;
            }
            else if (at != past)
                continue;
            settled[i] = true;
            --open;
        }
    };
    const ENetList& list = reliable ? channel.incomingReliableCommands : channel.incomingUnreliableCommands;
    const auto* end = enet_list_end(const_cast<ENetList*>(&list));
    const ENetListNode* newest = end->previous;
    const ENetListNode* oldest = end->next;
    while (open > 0 && newest != end)
    {
        // From the newest, a command older than a packet is past it; from
        // the oldest, a newer one.
        meet(newest, -1);
        newest = newest->previous;
        if (open == 0 || oldest == end)
            break;
        meet(oldest, 1);
        oldest = oldest->next;
    }
}

void ENetNetworkPeer::TakeNotes()
{
    if (m_Host == nullptr)
        return;
    m_Changed.clear();
    // A packet whose pieces arrived in the frame is looked up once.
    std::sort(m_NotedPieces.begin(), m_NotedPieces.end());
    m_NotedPieces.erase(std::unique(m_NotedPieces.begin(), m_NotedPieces.end()), m_NotedPieces.end());
    for (size_t first = 0; first < m_NotedPieces.size();)
    {
        // The pieces of one connection's channel list, together.
        const size_t index = m_NotedPieces[first].first;
        size_t last = first + 1;
        while (last < m_NotedPieces.size() && m_NotedPieces[last].first == index &&
               (m_NotedPieces[last].second >> 32) == (m_NotedPieces[first].second >> 32))
            ++last;
        auto* connection = index < m_Host->peerCount ? static_cast<Connection*>(m_Host->peers[index].data) : nullptr;
        if (connection == nullptr)
        {
            first = last;
            continue;
        }
        const ENetPeer& peer = m_Host->peers[index];
        // ENet resets a peer's queues (freeing the commands found) only as
        // it leaves the connected state: what was found is kept while it
        // stays there, forgotten otherwise.
        const bool kept = peer.state == ENET_PEER_STATE_CONNECTED && !VELTO_FAULT(kPiecesFoundByWalk);
        if (!kept && !connection->found.empty())
        {
            connection->found.clear();
            connection->foundByPacket.clear();
        }
        m_NotedKeys.clear();
        m_NotedArrived.clear();
        for (size_t i = first; i < last; ++i)
        {
            const uint64_t key = m_NotedPieces[i].second;
            if (auto found = kept ? connection->found.find(key) : connection->found.end();
                found != connection->found.end())
            {
                ++m_CommandsVisited;
                m_NotedKeys.push_back(key);
                m_NotedArrived.push_back(ArrivedIn(*found->second));
            }
        }
        const size_t known = m_NotedKeys.size();
        for (size_t i = first; i < last; ++i)
            if (const uint64_t key = m_NotedPieces[i].second; !kept || connection->found.count(key) == 0)
                m_NotedKeys.push_back(key);
        m_NotedArrived.resize(m_NotedKeys.size());
        m_NotedCommands.resize(m_NotedKeys.size());
        if (VELTO_FAULT(kPiecesFoundByWalk))
            // Nothing kept: each packet a piece arrived for is sought by a
            // walk of its own, however many the frame's drain took together.
            for (size_t i = known; i < m_NotedKeys.size(); ++i)
                ArrivedOf(peer, &m_NotedKeys[i], 1, &m_NotedArrived[i], &m_NotedCommands[i]);
        else if (m_NotedKeys.size() > known)
            ArrivedOf(peer, m_NotedKeys.data() + known, m_NotedKeys.size() - known, m_NotedArrived.data() + known,
                      m_NotedCommands.data() + known);
        for (size_t i = known; kept && i < m_NotedKeys.size(); ++i)
            if (const ENetIncomingCommand* command = m_NotedCommands[i];
                command != nullptr && IsReliableKey(m_NotedKeys[i]))
            {
                connection->found[m_NotedKeys[i]] = command;
                connection->foundByPacket[command->packet] = m_NotedKeys[i];
            }
        for (size_t i = 0; i < m_NotedKeys.size(); ++i)
        {
            const uint64_t key = m_NotedKeys[i];
            const size_t arrived = m_NotedArrived[i];
            auto held = connection->unfinished.find(key);
            const size_t was = held != connection->unfinished.end() ? held->second : 0;
            if (arrived == was)
                continue;
            connection->unfinishedArrived =
                connection->unfinishedArrived - std::min(connection->unfinishedArrived, was) + arrived;
            if (arrived == 0)
                connection->unfinished.erase(held);
            else
                connection->unfinished[key] = arrived;
        }
        first = last;
    }
    m_NotedPieces.clear();
    for (size_t index : m_NotedPeers)
    {
        m_Noted[index] = 0;
        ENetPeer* peer = &m_Host->peers[index];
        auto* connection = static_cast<Connection*>(peer->data);
        RaiseSmallBandwidth(peer);
        // ENet holds nothing unfinished of a peer that waits for nothing.
        if (connection != nullptr && peer->totalWaitingData == 0 && connection->unfinishedArrived != 0)
        {
            connection->unfinished.clear();
            connection->unfinishedArrived = 0;
            connection->found.clear();
            connection->foundByPacket.clear();
        }
        // A peer still in the handshake it started with us may hold no more
        // of incoming packets not yet whole than its messages (a server we
        // connect to may send ahead of its acceptance); the core bounds the
        // connections.
        if (peer->state != ENET_PEER_STATE_DISCONNECTED && peer->totalWaitingData > kHandshakeReassemblyBytes &&
            (connection == nullptr || (connection->state == Connection::State::kHandshake && !connection->outgoing)))
        {
            const SystemAddress address = FromENet(peer->address);
            KitLogAbout(KitLogLevel::kDebug, address,
                        "Closed a connection from " + AddressText(address) +
                            " that sent more than its handshake before the handshake ended");
            if (connection != nullptr)
                DropConnection(*connection, 0);
            enet_peer_disconnect_now(peer, kPacketDisconnectionNotification);
            continue;
        }
        if (connection != nullptr && connection->link != 0)
        {
            m_Changed.push_back(connection->link);
            m_Touched.push_back(connection->link);
        }
    }
    m_NotedPeers.clear();
    if (VELTO_FAULT(kFiguresPerEvent))
        m_Core.BoundReassembly();
    else
        m_Core.BoundReassembly(m_Changed);
}

void ENetNetworkPeer::RecountUnfinished()
{
    for (const auto& [order, connection] : m_Connections)
    {
        size_t arrived = 0;
        for (auto piece = connection->unfinished.begin(); piece != connection->unfinished.end();)
        {
            piece->second = ArrivedOf(*connection->peer, piece->first);
            arrived += piece->second;
            if (piece->second == 0)
                piece = connection->unfinished.erase(piece);
            else
                ++piece;
        }
        connection->unfinishedArrived = arrived;
    }
}
