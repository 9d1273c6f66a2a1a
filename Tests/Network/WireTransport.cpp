// The model search's transport on the shipping ENet binding and ENet itself,
// over the simulated wire (WireTransport.h).
#include "Tests/Network/WireTransport.h"

#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Tests/Network/SimulatedWire.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

namespace
{
// The one transport whose server and players are on the wire now (none: the
// program's enet_peer_send is ENet's, untouched).
WireTransport* gActive = nullptr;

constexpr uint16_t kServerPort = 7000;
// The server's handshake messages begin with this byte (the binding's own).
constexpr uint8_t kHandshakeByte = 255;
// The fastest link a path has, and what a reader announcing nothing reads at
// while it is still connecting.
constexpr double kFastest = 10.0 * 1024 * 1024;
// What ENet's own framing costs beside a message's data on a full datagram
// (its header, a fragment's command, IP and UDP): a reader reads data at its
// rate with this much more on its link.
constexpr double kFraming = 1.05;

typedef int (*PeerSend)(ENetPeer*, enet_uint8, ENetPacket*);
PeerSend RealPeerSend()
{
    static PeerSend real = reinterpret_cast<PeerSend>(dlsym(RTLD_NEXT, "enet_peer_send"));
    return real;
}

typedef int (*HostService)(ENetHost*, ENetEvent*, enet_uint32);
HostService RealHostService()
{
    static HostService real = reinterpret_cast<HostService>(dlsym(RTLD_NEXT, "enet_host_service"));
    return real;
}

typedef int (*CheckEvents)(ENetHost*, ENetEvent*);
CheckEvents RealCheckEvents()
{
    static CheckEvents real = reinterpret_cast<CheckEvents>(dlsym(RTLD_NEXT, "enet_host_check_events"));
    return real;
}

// Where the players reach the server.
SystemAddress ServerAddress()
{
    SystemAddress server;
    server.binaryAddress = simulated_wire::kLoopbackHost;
    server.port = kServerPort;
    return server;
}

void PacketFreed(ENetPacket* packet)
{
    if (gActive != nullptr)
        gActive->OnPacketFreed(packet);
}
} // namespace

// A channel's reliable sequence as its receiver takes it: which numbers are
// new and which are copies of what it took (ENet's numbers wrap at 16 bits).
struct WireTransport::Sequence
{
    uint16_t next = 1;
    std::unordered_set<uint16_t> ahead;

    bool Take(uint16_t number)
    {
        if (static_cast<uint16_t>(number - next) >= 0x8000 || ahead.count(number) != 0)
            return false;
        ahead.insert(number);
        while (ahead.erase(next) != 0)
            ++next;
        return true;
    }
};

struct WireTransport::Player
{
    Link link = 0;
    Path path;
    std::unique_ptr<ENetNetworkPeer> peer;
    uint32_t host = 0;
    uint16_t port = 0;
    bool connected = false;
    bool dropped = false;
    bool droppedByServer = false;
    bool left = false;
    // ENet's time-outs for the server's peer at the last frame it held the
    // connection: when that was, its limits, when it next looks at its
    // pieces, since when one has gone unanswered, and each piece it holds
    // (when it last went, its time-out, how often it went).
    struct Timeouts
    {
        bool noted = false;
        enet_uint32 at = 0;
        // The same on the wire's clock.
        double atSeconds = 0.0;
        enet_uint32 limit = 0;
        enet_uint32 minimum = 0;
        enet_uint32 maximum = 0;
        enet_uint32 next = 0;
        enet_uint32 earliest = 0;
        struct Piece
        {
            enet_uint32 sent;
            enet_uint32 timeout;
            enet_uint16 attempts;
        };
        std::vector<Piece> pieces;
    } timeouts;
    // ENet's own window for the connection, as ENet set it at the connect
    // (read at the server's first message to it, before the binding paces
    // ENet to the reader; 0: not seen yet).
    uint32_t ownWindow = 0;
    // The server's ENet peer for it, as the server's first message to it
    // shows it.
    const ENetPeer* serverPeer = nullptr;
    // The next packet the player hands ENet of this length leaves with its
    // first fragment alone (0: none).
    size_t announceNext = 0;
    std::vector<Taken> delivered;
    // What its reader took unreliably (the data of each, as it arrived).
    std::unordered_multiset<std::string> unreliable;

    // The server's commands to it: each reliable one in flight by channel and
    // number (its data, and each copy that left: the datagram's send time, as
    // an acknowledgement echoes it, and its place among all copies sent),
    // what left once, what the reader acknowledged and when it last
    // acknowledged something new. The newest copy acknowledged shows every
    // piece with a copy sent before it and not acknowledged lost on the way,
    // whether or not ENet has sent that piece again since.
    struct Sent
    {
        size_t bytes = 0;
        std::vector<std::pair<uint16_t, uint64_t>> copies;
        uint64_t FirstOrder() const { return copies.front().second; }
        // The copy an acknowledgement echoing `sentTime` answers (the
        // earliest of those that left then; the first if none did).
        uint64_t OrderAnswered(uint16_t sentTime) const
        {
            for (const auto& [time, order] : copies)
                if (time == sentTime)
                    return order;
            return FirstOrder();
        }
    };
    std::unordered_map<uint32_t, Sent> inFlight;
    uint64_t sendOrder = 0;
    uint64_t lastAckedOrder = 0;
    uint32_t leastRoundTripMs = 0;
    uint64_t letOut = 0;
    uint64_t acknowledged = 0;
    double lastNewAck = -1.0;
    // What the reader took of the server's reliable commands, by channel;
    // and the copies it took again.
    std::map<uint8_t, Sequence> readSequences;
    uint64_t readAgainBytes = 0;
    uint64_t readAgainMessages = 0;
    // The player's commands as the server's socket takes them, by channel;
    // its packets not yet whole (by channel and first number), and what
    // arrived of them.
    std::map<uint8_t, Sequence> arrivedSequences;
    struct Assembly
    {
        uint32_t pieces = 0;
        uint32_t arrived = 0;
        size_t bytes = 0;
    };
    std::map<uint32_t, Assembly> assembling;
    size_t unfinishedBytes = 0;
};

WireTransport::WireTransport(uint64_t seed, ClockSource& clock)
    : m_Clock(clock), m_Trace(std::getenv("VELTO_WIRE_TRACE") != nullptr),
      m_TraceLink(std::getenv("VELTO_WIRE_LINK") != nullptr ? std::atoi(std::getenv("VELTO_WIRE_LINK")) : -1)
{
    simulated_wire::Reset(seed);
    simulated_wire::SetObserver([this](const simulated_wire::Seen& seen) {
        Observe(seen.data, seen.length, seen.fromHost, seen.fromPort, seen.toHost, seen.toPort, seen.received);
    });
    gActive = this;
}

WireTransport::~WireTransport()
{
    // The server goes with its manager (before this); the players' peers go
    // here, unwatched (their farewells cross the wire as they go).
    simulated_wire::SetObserver(nullptr);
    if (gActive == this)
        gActive = nullptr;
    m_Players.clear();
}

ENetNetworkPeer* WireTransport::MakeServer(ClockSource& clock, const PeerCoreOptions& options)
{
    m_Server = new ENetNetworkPeer(clock, options);
    return m_Server;
}

WireTransport::Player* WireTransport::Find(Link link) const
{
    auto found = m_Players.find(link);
    return found != m_Players.end() ? found->second.get() : nullptr;
}

WireTransport::Player* WireTransport::FindByAddress(uint32_t host, uint16_t port) const
{
    for (const auto& [link, player] : m_Players)
        if (player->host == host && player->port == port)
            return player.get();
    return nullptr;
}

ModelTransport::Link WireTransport::Connect(const Path& path)
{
    auto player = std::make_unique<Player>();
    player->link = ++m_NextLink;
    player->path = path;
    player->host = path.binaryAddress;
    player->port = path.port;
    player->peer = std::make_unique<ENetNetworkPeer>(m_Clock);
    if (path.announcedBandwidth != 0)
        player->peer->SetIncomingBandwidth(path.announcedBandwidth);
    in_addr address{};
    address.s_addr = path.binaryAddress;
    const std::string host = inet_ntoa(address);
    Player& made = *player;
    if (m_Trace)
        std::fprintf(stderr, "%.3f link %u connects from %s:%u announcing %u\n", m_Now, made.link, host.c_str(),
                     path.port, path.announcedBandwidth);
    m_Players[made.link] = std::move(player);
    if (!made.peer->Startup(1, 0, host.c_str(), path.port))
    {
        made.dropped = true;
        return made.link;
    }
    // The player's uplink: its upload rate, a quarter second of it queued.
    simulated_wire::Path up;
    up.oneWaySeconds = path.roundTrip / 2.0;
    up.jitterSeconds = path.jitter;
    up.loss = path.loss;
    up.bytesPerSecond = std::min(path.uploadRate, kFastest);
    up.queueBytes = std::max<size_t>(64 * 1024, static_cast<size_t>(path.uploadRate * 0.25));
    simulated_wire::SetPath(path.binaryAddress, simulated_wire::kLoopbackHost, up);
    SetReaderPath(made);
    made.peer->Connect(ServerAddress(), nullptr, 0);
    return made.link;
}

void WireTransport::SetReaderPath(Player& player)
{
    double rate = player.path.readRate ? player.path.readRate(m_Now) : kFastest;
    // A reader that never reads takes nothing once it is connected (its
    // connect goes through: it is the reading that stops).
    if (rate <= 0.0)
        rate = player.connected ? 1.0 : kFastest;
    simulated_wire::Path down;
    down.oneWaySeconds = player.path.roundTrip / 2.0;
    down.jitterSeconds = player.path.jitter;
    down.loss = player.path.loss;
    down.bytesPerSecond = std::min(rate * kFraming, kFastest);
    down.queueBytes = player.path.queueBytes;
    simulated_wire::SetPath(simulated_wire::kLoopbackHost, player.host, down);
}

void WireTransport::Service(Player& player)
{
    if (player.dropped || !player.peer->IsActive())
        return;
    ENetNetworkPeer& peer = *player.peer;
    peer.Pump(0);
    while (NetworkPacket* packet = peer.Receive())
    {
        switch (packet->GetIdentifier())
        {
        case kPacketConnectionAccepted: player.connected = true; break;
        case kPacketDisconnectionNotification:
        case kPacketConnectionLost:
        case kPacketConnectionAttemptFailed:
        case kPacketNoFreeIncomingConnections:
        case kPacketConnectionBanned:
            if (m_Trace)
                std::fprintf(stderr, "%.3f link %u: %d\n", m_Now, player.link, packet->GetIdentifier());
            if (!player.left)
            {
                player.dropped = true;
                player.droppedByServer = packet->GetIdentifier() == kPacketDisconnectionNotification;
            }
            player.connected = false;
            break;
        default:
            if (player.connected)
            {
                Taken taken;
                taken.at = m_Now;
                const std::string bytes(packet->data.begin(), packet->data.end());
                if (auto found = player.unreliable.find(bytes); found != player.unreliable.end())
                {
                    taken.reliable = false;
                    player.unreliable.erase(found);
                }
                taken.data = std::make_shared<const std::vector<uint8_t>>(packet->data.begin(), packet->data.end());
                player.delivered.push_back(std::move(taken));
            }
            break;
        }
        peer.DeallocatePacket(packet);
    }
    peer.Flush();
}

void WireTransport::NoteTimeouts(Player& player, const void* peerPointer) const
{
    const auto* peer = static_cast<const ENetPeer*>(peerPointer);
    Player::Timeouts& noted = player.timeouts;
    noted.noted = true;
    noted.at = enet_time_get();
    noted.atSeconds = m_Now;
    noted.limit = peer->timeoutLimit;
    noted.minimum = peer->timeoutMinimum;
    noted.maximum = peer->timeoutMaximum;
    noted.next = peer->nextTimeout;
    noted.earliest = peer->earliestTimeout;
    noted.pieces.clear();
    const ENetList& sent = peer->sentReliableCommands;
    for (auto* node = sent.sentinel.next; node != &sent.sentinel; node = node->next)
    {
        const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(node);
        noted.pieces.push_back({command->sentTime, command->roundTripTimeout, command->sendAttempts});
    }
}

bool WireTransport::TimedOut(const Player& player) const
{
    // ENet's own rule, as it stood at the last note (the server's frame that
    // let the peer go ran at that time): once the first piece's time-out has
    // run out ENet looks at every piece whose own has, and lets the peer go
    // when they have gone unanswered for its maximum, or one was sent so
    // often that its time-out reached the limit and they have gone
    // unanswered for its minimum. The ENet peer has ENet look sooner, at a
    // piece's own time-out once its reader has acknowledged nothing new for
    // that long. No word crosses the wire. (A peer the server lets go with a
    // word not yet on the wire is not timed out.)
    const auto* peer = static_cast<const ENetPeer*>(player.serverPeer);
    if (peer != nullptr && peer->address.host == player.host && peer->address.port == player.port &&
        (peer->state == ENET_PEER_STATE_DISCONNECT_LATER || peer->state == ENET_PEER_STATE_DISCONNECTING ||
         peer->state == ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT))
        return false;
    const Player::Timeouts& noted = player.timeouts;
    if (!noted.noted || noted.pieces.empty())
        return false;
    const bool woken = std::any_of(noted.pieces.begin(), noted.pieces.end(), [&](const Player::Timeouts::Piece& piece) {
        return noted.at - piece.sent >= piece.timeout &&
               (player.lastNewAck < 0.0 ||
                noted.atSeconds - player.lastNewAck >= static_cast<double>(piece.timeout) / 1000.0);
    });
    if (static_cast<int32_t>(noted.at - noted.next) < 0 && !woken)
        return false;
    enet_uint32 earliest = noted.earliest;
    for (const Player::Timeouts::Piece& piece : noted.pieces)
    {
        if (noted.at - piece.sent < piece.timeout)
            continue;
        if (earliest == 0 || static_cast<int32_t>(piece.sent - earliest) < 0)
            earliest = piece.sent;
        const enet_uint32 unanswered = noted.at - earliest;
        if (unanswered >= noted.maximum ||
            (piece.attempts > 0 && (1u << (piece.attempts - 1)) >= noted.limit && unanswered >= noted.minimum))
            return true;
    }
    return false;
}

void WireTransport::Advance(double now)
{
    if (now > simulated_wire::Now())
        simulated_wire::Advance(now - simulated_wire::Now());
    m_Now = now;
    for (auto& [link, player] : m_Players)
    {
        if (player->dropped)
            continue;
        // The server's ENet let the connection go on its time-outs (a link
        // that lost what it sent again and again): the player is dropped,
        // not by the server's doing. Else
        // ENet's time-outs are noted as they stand before the server's frame.
        if (player->connected && !player->left && player->serverPeer != nullptr)
        {
            if (const void* peer = ServerPeerOf(*player))
                NoteTimeouts(*player, peer);
            else if (TimedOut(*player))
            {
                if (m_Trace)
                    std::fprintf(stderr, "%.3f link %u: ENet timed it out\n", m_Now, link);
                player->dropped = true;
                player->connected = false;
                continue;
            }
        }
        SetReaderPath(*player);
        Service(*player);
        if (static_cast<int64_t>(link) == m_TraceLink)
            if (const auto* peer = static_cast<const ENetPeer*>(ServerPeerOf(*player)))
            {
                const auto record = simulated_wire::GetRecord(simulated_wire::kLoopbackHost, player->host);
                std::fprintf(stderr,
                             "%.3f L%u letOut %llu acked %llu inFlight %zu window %u transit %u throttle %u rtt %u var "
                             "%u sent %llu dropped %llu lost %llu\n",
                             m_Now, link, (unsigned long long)player->letOut, (unsigned long long)player->acknowledged,
                             player->inFlight.size(), peer->windowSize, peer->reliableDataInTransit,
                             peer->packetThrottle, peer->roundTripTime, peer->roundTripTimeVariance,
                             (unsigned long long)record.bytes, (unsigned long long)record.dropped,
                             (unsigned long long)record.lost);
            }
    }
}

void WireTransport::PlayerSend(Link link, std::vector<uint8_t> bytes)
{
    Player* player = Find(link);
    if (player == nullptr || player->left || player->dropped || bytes.empty())
        return;
    player->peer->Send(bytes.data(), bytes.size(), PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                       ServerAddress(), false);
    player->peer->Flush();
}

void WireTransport::PlayerSendFirstFragment(Link link, size_t announced)
{
    Player* player = Find(link);
    if (player == nullptr || player->left || player->dropped || announced == 0)
        return;
    // A packet of that length goes to ENet; ENet keeps its first fragment
    // and forgets the rest (OnPeerSend).
    player->announceNext = announced;
    PlayerSend(link, std::vector<uint8_t>(announced, 0x5A));
}

void WireTransport::PlayerLeave(Link link)
{
    Player* player = Find(link);
    if (player == nullptr || player->left)
        return;
    player->left = true;
    player->peer->CloseConnection(ServerAddress(), true);
    player->peer->Flush();
    player->connected = false;
}

size_t WireTransport::CountUnsent(Link link) const
{
    Player* player = Find(link);
    if (player == nullptr || player->dropped)
        return 0;
    ENetNetworkPeer::TransportState state;
    if (!player->peer->GetTransportState(ServerAddress(), state))
        return 0;
    return state.queuedBytes + state.windowBytes;
}

bool WireTransport::IsConnected(Link link) const
{
    const Player* player = Find(link);
    return player != nullptr && player->connected && !player->left && !player->dropped;
}

bool WireTransport::WasDropped(Link link) const
{
    const Player* player = Find(link);
    return player != nullptr && player->dropped;
}

bool WireTransport::DroppedByServer(Link link) const
{
    const Player* player = Find(link);
    return player != nullptr && player->droppedByServer;
}

bool WireTransport::ServerHolds(Link link) const
{
    const Player* player = Find(link);
    if (player == nullptr || m_Server == nullptr)
        return false;
    SystemAddress address;
    address.binaryAddress = player->host;
    address.port = player->port;
    return m_Server->IsConnected(address);
}

std::vector<ModelTransport::Taken> WireTransport::TakeDelivered(Link link)
{
    Player* player = Find(link);
    if (player == nullptr)
        return {};
    std::vector<Taken> taken;
    taken.swap(player->delivered);
    return taken;
}

const void* WireTransport::ServerPeerOf(const Player& player) const
{
    // ENet keeps its peers in place; a slot let go of or taken by another
    // address is this connection's no longer.
    const ENetPeer* peer = player.serverPeer;
    if (peer == nullptr || peer->address.host != player.host || peer->address.port != player.port ||
        peer->state != ENET_PEER_STATE_CONNECTED)
        return nullptr;
    return peer;
}

bool WireTransport::GetFigures(Link link, Figures& figures) const
{
    const Player* player = Find(link);
    if (player == nullptr || !ServerHolds(link))
        return false;
    const auto* peer = static_cast<const ENetPeer*>(ServerPeerOf(*player));
    if (peer == nullptr)
        return false;
    figures = Figures();
    figures.roundTripTime = peer->roundTripTime;
    figures.roundTripTimeVariance = peer->roundTripTimeVariance;
    figures.packetThrottle = peer->packetThrottle;
    figures.windowSize = player->ownWindow != 0 ? player->ownWindow : peer->windowSize;
    figures.mtu = peer->mtu;
    figures.incomingBandwidth = peer->incomingBandwidth;
    figures.reliableDataInTransit = peer->reliableDataInTransit;
    figures.totalWaitingData = peer->totalWaitingData;
    for (const auto& [key, sent] : player->inFlight)
    {
        figures.unacknowledgedData += sent.bytes;
        if (sent.copies.size() > 1)
            figures.resentData += sent.bytes;
        if (sent.FirstOrder() < player->lastAckedOrder)
            figures.lostData += sent.bytes;
    }
    figures.reacknowledgedData = player->readAgainBytes;
    figures.reacknowledgedMessages = player->readAgainMessages;
    figures.arrivedWaitingData = player->unfinishedBytes;
    figures.leastRoundTripMs = player->leastRoundTripMs;
    return true;
}

bool WireTransport::IsBackedOff(Link link) const
{
    const Player* player = Find(link);
    const auto* peer = player != nullptr ? static_cast<const ENetPeer*>(ServerPeerOf(*player)) : nullptr;
    if (peer == nullptr)
        return false;
    const ENetList& sent = peer->sentReliableCommands;
    for (auto* node = sent.sentinel.next; node != &sent.sentinel; node = node->next)
        if (reinterpret_cast<const ENetOutgoingCommand*>(node)->sendAttempts >= 3)
            return true;
    return false;
}

double WireTransport::LastNewAcknowledgement(Link link) const
{
    const Player* player = Find(link);
    return player != nullptr ? player->lastNewAck : -1.0;
}

double WireTransport::NextResend(Link link) const
{
    const Player* player = Find(link);
    const auto* peer = player != nullptr ? static_cast<const ENetPeer*>(ServerPeerOf(*player)) : nullptr;
    if (peer == nullptr)
        return -1.0;
    const enet_uint32 now = enet_time_get();
    double next = -1.0;
    const ENetList& sent = peer->sentReliableCommands;
    for (auto* node = sent.sentinel.next; node != &sent.sentinel; node = node->next)
    {
        const auto* command = reinterpret_cast<const ENetOutgoingCommand*>(node);
        const auto due = static_cast<int32_t>(command->sentTime + command->roundTripTimeout - now);
        const double at = m_Now + due / 1000.0;
        if (next < 0.0 || at < next)
            next = at;
    }
    // ENet looks at its pieces' time-outs only once the first it holds has
    // run out (the peer's next time-out): a piece lost behind one whose
    // time-out doubled waits for that one, however short its own.
    if (next >= 0.0)
        next = std::max(next, m_Now + static_cast<int32_t>(peer->nextTimeout - now) / 1000.0);
    return next;
}

bool WireTransport::GetProgress(Link link, uint64_t& letOut, uint64_t& acknowledged) const
{
    // What crossed the wire stays known once the server has let the
    // connection go.
    const Player* player = Find(link);
    if (player == nullptr)
        return false;
    letOut = player->letOut;
    acknowledged = player->acknowledged;
    return true;
}

size_t WireTransport::CountArrivedUnfinished(Link link) const
{
    const Player* player = Find(link);
    return player != nullptr && ServerHolds(link) ? player->unfinishedBytes : 0;
}

uint64_t WireTransport::CountQueueDrops(Link link) const
{
    const Player* player = Find(link);
    return player != nullptr ? simulated_wire::GetRecord(simulated_wire::kLoopbackHost, player->host).dropped : 0;
}

bool WireTransport::CountWork(uint64_t& visited, uint64_t& lanesLooked, uint64_t& moved, uint64_t& peers,
                              uint64_t& changed) const
{
    if (m_Server == nullptr)
        return false;
    visited = m_Server->CountCommandsVisited();
    lanesLooked = m_Server->CountLanesLooked();
    moved = m_CommandsMoved;
    peers = m_Server->CountPeersConnected();
    changed = m_ConnectionsChanged;
    return true;
}

uint64_t WireTransport::CountWindowsLooked() const
{
    return m_Server != nullptr ? m_Server->CountWindowsLooked() : 0;
}

void WireTransport::OnPeerSend(void* peerPointer, void* packetPointer, bool handed)
{
    auto* peer = static_cast<ENetPeer*>(peerPointer);
    auto* packet = static_cast<ENetPacket*>(packetPointer);
    Player* player = FindByAddress(peer->address.host, peer->address.port);
    if (player == nullptr)
        return;
    if (peer->host->address.port == kServerPort)
    {
        player->serverPeer = peer;
        if (player->ownWindow == 0)
            player->ownWindow = peer->windowSize;
        if (!handed || packet->dataLength == 0 || packet->data[0] == kHandshakeByte)
            return;
        const uint64_t token = ++m_NextToken;
        m_Handed[packet] = Handed{player->link, token, packet->freeCallback};
        packet->freeCallback = &PacketFreed;
        if (onHanded)
            onHanded(player->link, std::vector<uint8_t>(packet->data, packet->data + packet->dataLength),
                     (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0, token);
        return;
    }
    // The player's own peer: an announcing packet keeps its first fragment
    // and no more of it (the numbers of the rest stay taken: what follows on
    // its channel waits behind them at the server).
    if (!handed || player->announceNext == 0 || packet->dataLength != player->announceNext)
        return;
    player->announceNext = 0;
    ENetList& outgoing = peer->outgoingCommands;
    for (auto* node = outgoing.sentinel.next; node != &outgoing.sentinel;)
    {
        auto* command = reinterpret_cast<ENetOutgoingCommand*>(node);
        node = node->next;
        if (command->packet == packet && command->fragmentOffset != 0)
        {
            enet_list_remove(&command->outgoingCommandList);
            --packet->referenceCount;
            enet_free(command);
        }
    }
}

void WireTransport::OnPacketFreed(void* packetPointer)
{
    auto* packet = static_cast<ENetPacket*>(packetPointer);
    auto found = m_Handed.find(packet);
    if (found == m_Handed.end())
        return;
    const Handed handed = found->second;
    m_Handed.erase(found);
    packet->freeCallback = handed.free;
    if (m_Trace)
        std::fprintf(stderr, "%.3f link %u freed %zu bytes%s\n", m_Now, handed.link, packet->dataLength,
                     (packet->flags & ENET_PACKET_FLAG_SENT) != 0 ? " sent" : "");
    if (onReleased)
        onReleased(handed.link, handed.token, (packet->flags & ENET_PACKET_FLAG_SENT) != 0);
    if (handed.free != nullptr)
        handed.free(packet);
}

void WireTransport::Observe(const uint8_t* data, size_t length, uint32_t fromHost, uint16_t fromPort, uint32_t toHost,
                            uint16_t toPort, bool received)
{
    const bool fromServer = fromPort == kServerPort;
    const bool toServer = toPort == kServerPort;
    if (fromServer == toServer)
        return;
    Player* player = fromServer ? FindByAddress(toHost, toPort) : FindByAddress(fromHost, fromPort);
    if (player == nullptr || length < 2)
        return;
    // Sent by the player: only what the server's socket takes counts.
    if (toServer && !received)
        return;
    ENetProtocolHeader header{};
    std::memcpy(&header, data, std::min(length, sizeof(header)));
    const uint16_t flags = ntohs(header.peerID);
    if ((flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) != 0)
        return;
    const bool timed = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0;
    // What an acknowledgement of its commands echoes.
    const uint16_t sentTime = timed ? ntohs(header.sentTime) : 0;
    size_t at = timed ? sizeof(ENetProtocolHeader) : offsetof(ENetProtocolHeader, sentTime);
    while (at + sizeof(ENetProtocolCommandHeader) <= length)
    {
        ENetProtocol command{};
        const uint8_t number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        const size_t size = enet_protocol_command_size(number);
        if (size == 0 || at + size > length)
            return;
        ++m_CommandsMoved;
        std::memcpy(&command, data + at, size);
        at += size;
        const uint8_t channel = command.header.channelID;
        const uint16_t reliableNumber = ntohs(command.header.reliableSequenceNumber);
        size_t dataLength = 0;
        bool reliable = false;
        bool fragment = false;
        switch (number)
        {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            dataLength = ntohs(command.sendReliable.dataLength);
            reliable = true;
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: dataLength = ntohs(command.sendUnreliable.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: dataLength = ntohs(command.sendUnsequenced.dataLength); break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
            reliable = true;
            fragment = true;
            dataLength = ntohs(command.sendFragment.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            fragment = true;
            dataLength = ntohs(command.sendFragment.dataLength);
            break;
        case ENET_PROTOCOL_COMMAND_DISCONNECT:
            // The server let the connection go: the model knows it as the
            // server says so on the wire, whether or not the word reaches a
            // reader whose link drops it.
            if (fromServer && !received && !player->left && !player->dropped)
            {
                player->dropped = true;
                player->droppedByServer = true;
                player->connected = false;
            }
            // One whose player had left, or whose side had already found it
            // lost (its own time-out), let go before the server knew: what
            // it sent and the server had not taken goes with it.
            else if (fromServer && !received && (player->left || player->dropped))
                player->droppedByServer = true;
            break;
        case ENET_PROTOCOL_COMMAND_ACKNOWLEDGE:
            if (toServer)
            {
                const uint32_t key =
                    (static_cast<uint32_t>(channel) << 16) | ntohs(command.acknowledge.receivedReliableSequenceNumber);
                if (auto sent = player->inFlight.find(key); sent != player->inFlight.end())
                {
                    // Sent once: its round trip is the path's, the link's
                    // time for it and the two ends' turns.
                    if (sent->second.copies.size() == 1)
                    {
                        const auto roundTrip =
                            static_cast<uint16_t>(enet_time_get() - ntohs(command.acknowledge.receivedSentTime));
                        if (roundTrip < 0x8000 &&
                            (player->leastRoundTripMs == 0 || roundTrip < player->leastRoundTripMs))
                            player->leastRoundTripMs = std::max<uint32_t>(1, roundTrip);
                    }
                    player->acknowledged += sent->second.bytes;
                    player->lastAckedOrder =
                        std::max(player->lastAckedOrder,
                                 sent->second.OrderAnswered(ntohs(command.acknowledge.receivedSentTime)));
                    player->lastNewAck = m_Now;
                    player->inFlight.erase(sent);
                }
            }
            break;
        default: break;
        }
        if (at + dataLength > length)
            return;
        const uint8_t* payload = data + at;
        at += dataLength;
        if (number == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE || channel == 0xFF ||
            (dataLength == 0 && number != ENET_PROTOCOL_COMMAND_SEND_RELIABLE))
            continue;
        if (fromServer && !received)
        {
            // As the server's ENet lets it out.
            if (!reliable)
            {
                player->letOut += dataLength;
                player->acknowledged += dataLength;
                continue;
            }
            const uint32_t key = (static_cast<uint32_t>(channel) << 16) | reliableNumber;
            auto [sent, fresh] = player->inFlight.try_emplace(key);
            if (fresh)
            {
                sent->second.bytes = dataLength;
                player->letOut += dataLength;
            }
            sent->second.copies.emplace_back(sentTime, ++player->sendOrder);
        }
        else if (fromServer)
        {
            // As the reader's socket takes it.
            if (reliable && !player->readSequences[channel].Take(reliableNumber))
            {
                player->readAgainBytes += dataLength;
                player->readAgainMessages += fragment ? 0 : 1;
            }
            else if (!reliable && !fragment)
                player->unreliable.emplace(reinterpret_cast<const char*>(payload), dataLength);
        }
        else
        {
            // As the server's socket takes the player's.
            if (reliable && !player->arrivedSequences[channel].Take(reliableNumber))
                continue;
            if (!fragment || !reliable)
                continue;
            const uint32_t start =
                (static_cast<uint32_t>(channel) << 16) | ntohs(command.sendFragment.startSequenceNumber);
            Player::Assembly& assembly = player->assembling[start];
            if (assembly.pieces == 0)
                assembly.pieces = ntohl(command.sendFragment.fragmentCount);
            ++assembly.arrived;
            assembly.bytes += dataLength;
            player->unfinishedBytes += dataLength;
            if (assembly.arrived >= assembly.pieces)
            {
                player->unfinishedBytes -= assembly.bytes;
                player->assembling.erase(start);
            }
        }
    }
}

void WireTransport::OnConnectionChanged(const void* hostPointer)
{
    if (static_cast<const ENetHost*>(hostPointer)->address.port == kServerPort)
        ++m_ConnectionsChanged;
}

void WireTransport::OnHandedUp(void* hostPointer, void* peerPointer, const void* packetPointer)
{
    // A player's packet waits to be handled from when the server's ENet
    // hands it up in its service: ENet reads its socket only then, hands a
    // channel's packets over in order, and refuses a peer's data while it
    // holds a packet's worth of it, so what crossed the server's socket may
    // reach the binding later or (sent again) not from that copy.
    const auto* host = static_cast<const ENetHost*>(hostPointer);
    const auto* peer = static_cast<const ENetPeer*>(peerPointer);
    const auto* packet = static_cast<const ENetPacket*>(packetPointer);
    if (host->address.port != kServerPort || packet->dataLength == 0 || packet->data[0] == kHandshakeByte)
        return;
    if (Player* player = FindByAddress(peer->address.host, peer->address.port); player != nullptr && onArrived)
        onArrived(player->link, std::vector<uint8_t>(packet->data, packet->data + packet->dataLength));
}

// A packet is handed up, or a connection made or ended, by a service or,
// after its first event, by the events it left queued.
static void HandedUp(ENetHost* host, const ENetEvent* event, int result)
{
    if (gActive == nullptr || result <= 0 || event == nullptr)
        return;
    if (event->type == ENET_EVENT_TYPE_RECEIVE && event->peer != nullptr && event->packet != nullptr)
        gActive->OnHandedUp(host, event->peer, event->packet);
    else if (event->type == ENET_EVENT_TYPE_CONNECT || event->type == ENET_EVENT_TYPE_DISCONNECT)
        gActive->OnConnectionChanged(host);
}

extern "C" int enet_host_service(ENetHost* host, ENetEvent* event, enet_uint32 timeout)
{
    const int result = RealHostService()(host, event, timeout);
    HandedUp(host, event, result);
    return result;
}

extern "C" int enet_host_check_events(ENetHost* host, ENetEvent* event)
{
    const int result = RealCheckEvents()(host, event);
    HandedUp(host, event, result);
    return result;
}

extern "C" int enet_peer_send(ENetPeer* peer, enet_uint8 channel, ENetPacket* packet)
{
    const int result = RealPeerSend()(peer, channel, packet);
    if (gActive != nullptr && peer != nullptr && packet != nullptr)
        gActive->OnPeerSend(peer, packet, result == 0);
    return result;
}
