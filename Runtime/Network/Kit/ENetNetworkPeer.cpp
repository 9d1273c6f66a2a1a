#include "Runtime/Network/Kit/ENetNetworkPeer.h"

#include "Runtime/Network/Kit/ENetPeerInternal.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/StringCodec.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"

#include <enet/enet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

using enet_peer::AddressText;
using enet_peer::DatagramHeader;
using enet_peer::FromENet;
using enet_peer::kENetChannelCount;
using enet_peer::kHandshakeMarker;
using enet_peer::kNonceBytes;
using enet_peer::ReadDatagramHeader;

namespace
{
// Our own connection messages: [marker][kind][fields], each of one exact
// length (the marker in ENetPeerInternal.h).
enum HandshakeKind : uint8_t
{
    kHandshakeHello = 1, // client: GUID, clock
    kHandshakeChallenge = 2, // server: GUID, clock, nonce
    kHandshakeAnswer = 3, // client: HMAC of the nonce under the password
    kHandshakeAccepted = 4, // server
};
constexpr size_t kAnswerBytes = 32;
constexpr size_t kHelloBytes = 2 + 8 + 8;
constexpr size_t kChallengeBytes = 2 + 8 + 8 + kNonceBytes;
constexpr size_t kAnswerMessageBytes = 2 + kAnswerBytes;
constexpr size_t kAcceptedBytes = 2;
constexpr int kBadHandshakeMessagesBeforeClose = 3;
// Connections that have not finished connecting must not hold the players'
// places: a peer that takes incoming connections has this many ENet peers
// beyond its connections for them, no address holds more than
// kPeersPerAddress ENet peers, and one source (address and port) holds at
// most one half-open connect: its next connect takes that one's place. When
// a connect from a source holding none finds no free peer, or its address
// is at its limit, the oldest one that never finished gives way; so a flood
// from one source pushes out at most one connect under way. Against connects
// from many sources the spare peers are many: a client's connect is pushed
// out only after that many newer ones arrived before its acknowledgement
// (a few hundred bytes each while unused). Connections in our handshake take
// at most half of them, so connects always find room; when they are at their
// limit, the oldest that has not said hello gives way first.
constexpr int kSpareIncomingPeers = 256;
constexpr int kMaximumHandshakes = kSpareIncomingPeers / 2;
constexpr size_t kPeersPerAddress = 8;
// Packets a client holds while its acceptance is on the way.
constexpr size_t kEarlyPacketLimit = 256;
// How often the handshakes' windows are looked at (milliseconds).
constexpr uint64_t kHandshakeCheckMs = 50;

// The socket is drained once a frame: ENet's receive pass takes at most this
// many datagrams (its own loop's figure), so a pass that took them all is
// followed by another, until one finds the socket empty, the frame's
// reading time is spent or the passes reach their most (a clock that stands
// still within a frame never spends it; the most is more than the largest
// buffer below holds).
constexpr uint32_t kDatagramsPerReceivePass = 256;
constexpr double kDrainSecondsPerFrame = 0.010;
constexpr int kMostReceivePassesPerDrain = 64;
// What the socket's receive buffer is asked to hold for each connection a
// host takes (the kernel keeps twice what it is asked, and counts each
// datagram at its data and its own bookkeeping, about a kilobyte for a small
// one). Between two drains (a frame: 17 ms, 100 ms when the server is
// loaded) a connection's datagrams wait there: 32 KiB a connection holds
// about 64 small datagrams or 25 full ones from each at once, above what
// the attackers of the flood figures (README) send in a loaded frame each,
// so the kernel drops none, honest or not, while the server keeps up.
// Never less than ENet's own figure, and at most what a few hundred
// connections need (the system's own limit may cap it further).
constexpr size_t kReceiveBufferBytesPerConnection = 32 * 1024;
constexpr size_t kMostReceiveBufferBytes = 16 * 1024 * 1024;

// Raw datagrams beside ENet's: [magic][kind][64-bit ms], exactly this long.
constexpr uint8_t kRawMagic[4] = {0xFE, 'V', 'k', 'P'};
constexpr uint8_t kRawPing = 1;
constexpr uint8_t kRawPong = 2;
constexpr size_t kRawDatagramBytes = sizeof(kRawMagic) + 1 + 8;

// The peer whose host is being serviced on this thread; ENet's host has no
// user pointer for the raw-datagram hook.
thread_local ENetNetworkPeer* tServicingPeer = nullptr;

std::mutex gENetMutex;
int gENetUsers = 0;

// ENet allocates a command, an acknowledgement and a packet for each message
// it sends or receives, and frees them as they are acknowledged or handled:
// under a flood the heap's upkeep of those small blocks cost more than the
// messages, so they come from the object pools (any thread may allocate
// and free). The hooks are the process's: they are set before main, so that
// whoever creates a host first, no block of ENet's is freed by a hook that
// did not allocate it.
void* ENET_CALLBACK PooledENetMalloc(size_t size)
{
    return GetObjectAllocator().Allocate(size);
}

void ENET_CALLBACK PooledENetFree(void* block)
{
    if (block != nullptr)
        GetObjectAllocator().Deallocate(block);
}

bool InstallENetAllocator()
{
    static const bool installed = [] {
        ENetCallbacks callbacks{};
        callbacks.malloc = &PooledENetMalloc;
        callbacks.free = &PooledENetFree;
        return enet_initialize_with_callbacks(ENET_VERSION, &callbacks) == 0;
    }();
    return installed;
}

[[maybe_unused]] const bool gENetAllocatorInstalled = InstallENetAllocator();

void AcquireENet()
{
    std::lock_guard<std::mutex> lock(gENetMutex);
    if (gENetUsers++ == 0)
    {
        static_cast<void>(InstallENetAllocator());
        enet_initialize();
    }
}

void ReleaseENet()
{
    std::lock_guard<std::mutex> lock(gENetMutex);
    if (--gENetUsers == 0)
        enet_deinitialize();
}

void PutUInt64(uint8_t* bytes, uint64_t value)
{
    for (int i = 7; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<uint8_t>(value);
}

uint64_t GetUInt64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

ENetAddress ToENet(const SystemAddress& address)
{
    ENetAddress result;
    result.host = address.binaryAddress;
    result.port = address.port;
    return result;
}

// ENet's sockets allow broadcast: never aim at every host or at no host.
bool IsForbiddenTarget(const SystemAddress& address)
{
    return address.binaryAddress == ENET_HOST_BROADCAST || address.binaryAddress == ENET_HOST_ANY || address.port == 0;
}

bool IsDisconnecting(ENetPeerState state)
{
    return state == ENET_PEER_STATE_DISCONNECT_LATER || state == ENET_PEER_STATE_DISCONNECTING ||
           state == ENET_PEER_STATE_ACKNOWLEDGING_DISCONNECT || state == ENET_PEER_STATE_ZOMBIE;
}

bool ResolveHost(const char* host, uint16_t port, SystemAddress& address)
{
    if (host == nullptr || *host == '\0')
        return false;
    ENetAddress resolved{};
    if (enet_address_set_host(&resolved, host) != 0)
        return false;
    resolved.port = port;
    address = FromENet(resolved);
    return true;
}

void ComputeAnswer(const std::vector<uint8_t>& password, const uint8_t* nonce, uint8_t (&answer)[kAnswerBytes])
{
    static const uint8_t kEmptyKey = 0;
    unsigned length = kAnswerBytes;
    HMAC(EVP_sha256(), password.empty() ? &kEmptyKey : password.data(), static_cast<int>(password.size()), nonce,
         kNonceBytes, answer, &length);
}

uint64_t ConnectionKey(const SystemAddress& address)
{
    return (static_cast<uint64_t>(address.binaryAddress) << 16) | address.port;
}

uint64_t RandomUInt64()
{
    uint8_t bytes[8];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        std::fill(std::begin(bytes), std::end(bytes), 0);
    return GetUInt64(bytes);
}
} // namespace

bool ResolveSystemAddress(const char* host, uint16_t port, SystemAddress& address)
{
    return ResolveHost(host, port, address);
}

std::string NetworkGUID::ToString() const
{
    return std::to_string(value);
}

int NetworkPacket::GetIdentifier() const
{
    return GetPacketIdentifier(data.data(), data.size());
}

bool NetworkPeer::HasLaneRoom(const SystemAddress&, size_t, const SystemAddress&) const
{
    return true;
}

size_t NetworkPeer::SendReplay(const SystemAddress& address, ReplaySource next, ReplayBacklog)
{
    size_t failed = 0;
    ReplayCall call;
    BitStream parameters;
    while (next && next(call))
    {
        parameters.Reset();
        parameters.WriteBits(call.data.data(), call.bitCount, false);
        const bool sent =
            call.throughProxy
                ? RPCThroughProxy(call.name, &parameters, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0,
                                  address, call.proxyTarget, &call.timestamp)
                : RPC(call.name, &parameters, PacketPriority::kHigh, PacketReliability::kReliableOrdered, 0, address,
                      false, &call.timestamp);
        if (!sent)
            ++failed;
        call = ReplayCall();
    }
    return failed;
}

bool WriteRPCFrame(BitStream& frame, std::string_view name, const BitStream* parameters, const uint64_t* timestamp)
{
    const size_t start = frame.GetNumberOfBitsUsed();
    if (timestamp != nullptr)
    {
        frame.WriteUInt8(kPacketTimestamp);
        frame.WriteUInt64(*timestamp);
    }
    frame.WriteUInt8(kPacketRPC);
    if (name.empty() || !EncodeString(frame, name))
    {
        frame.TruncateBits(start);
        return false;
    }
    const size_t bitCount = parameters != nullptr ? parameters->GetNumberOfBitsUsed() : 0;
    frame.WriteUInt32(static_cast<uint32_t>(bitCount));
    if (bitCount > 0)
        frame.WriteBits(parameters->GetData(), bitCount, false);
    return true;
}

ENetNetworkPeer::ENetNetworkPeer(ClockSource& clock) : ENetNetworkPeer(clock, PeerCoreOptions())
{
}

ENetNetworkPeer::ENetNetworkPeer(ClockSource& clock, const PeerCoreOptions& options)
    : m_Clock(clock), m_Core(*this, clock, options),
      m_MinimumIncomingBandwidth(static_cast<uint32_t>(options.lanes.floorBytesPerSecond)),
      m_ResentRecords(options.resentRecords)
{
    AcquireENet();
    m_GUID.value = RandomUInt64();
}

ENetNetworkPeer::~ENetNetworkPeer()
{
    Shutdown(0);
    ReleaseENet();
}

uint64_t ENetNetworkPeer::GetTime() const
{
    return static_cast<uint64_t>(m_Clock.Now() * 1000.0);
}

bool ENetNetworkPeer::Startup(int maximumConnections, int maximumIncoming, const char* bindHost, uint16_t port)
{
    if (m_Host != nullptr || maximumConnections <= 0 || maximumIncoming < 0)
        return false;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (bindHost != nullptr && *bindHost != '\0' && enet_address_set_host_ip(&address, bindHost) != 0)
        return false;
    // One slot past the maximum: a full ENet host ignores a connect without a
    // word, so the spare takes it long enough to refuse it. A peer that takes
    // incoming connections has room for those still connecting beside.
    const size_t spare = maximumIncoming > 0 ? kSpareIncomingPeers : 0;
    m_Host = enet_host_create(&address, static_cast<size_t>(maximumConnections) + 1 + spare, kENetChannelCount,
                              m_IncomingBandwidth, 0);
    if (m_Host == nullptr)
        return false;
    m_Host->maximumPacketSize = kMaximumPacketBytes;
    // ENet counts against this all it holds of a connection not yet handed
    // on: what arrived behind a piece lost on the way, and a packet still
    // arriving at its full length. Past it ENet refuses every new piece
    // unacknowledged, the lost one's copies too, and what waits behind it
    // never moves again. A client's one connection, to its server, may hold
    // here as much as the core would take of it in whole messages, and a
    // packet beside; a host that takes connections keeps a packet's worth
    // for each, so many peers cannot each park that much.
    m_Host->maximumWaitingData =
        maximumIncoming > 0 ? kMaximumPacketBytes : kMaximumIncomingBytes + kMaximumPacketBytes;
    m_Host->intercept = &ENetNetworkPeer::Intercept;
    // A host for many connections reads a frame's worth of all of theirs at
    // once: the kernel must hold that much between two drains.
    if (maximumIncoming > 0)
    {
        const size_t bytes =
            std::clamp<size_t>((static_cast<size_t>(maximumConnections) + 1) * kReceiveBufferBytesPerConnection,
                               ENET_HOST_RECEIVE_BUFFER_SIZE, kMostReceiveBufferBytes);
        enet_socket_set_option(m_Host->socket, ENET_SOCKOPT_RCVBUF, static_cast<int>(bytes));
    }
    ObserveSends();
    if (maximumIncoming > 0)
        m_Host->duplicatePeers = kPeersPerAddress;
    m_HalfOpen.clear();
    m_OwnAddress = FromENet(m_Host->address);
    m_MaximumConnections = maximumConnections;
    m_MaximumIncoming = std::min(maximumIncoming, maximumConnections);
    return true;
}

void ENetNetworkPeer::Shutdown(unsigned waitMs)
{
    if (m_Host == nullptr)
        return;
    for (auto& [order, connection] : m_Connections)
        enet_peer_disconnect(connection->peer, kPacketDisconnectionNotification);
    enet_host_flush(m_Host);
    if (waitMs > 0 && !m_Connections.empty())
    {
        m_Clock.Wait(waitMs / 1000.0);
        // Acknowledgements that arrived meanwhile; nothing more is reported.
        ENetEvent event;
        while (enet_host_service(m_Host, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
    }
    for (auto& [order, connection] : m_Connections)
    {
        connection->peer->data = nullptr;
        enet_peer_disconnect_now(connection->peer, kPacketDisconnectionNotification);
    }
    m_Connections.clear();
    m_ByAddress.clear();
    m_Unheard.clear();
    m_Heard.clear();
    m_HandshakeEnds.clear();
    std::fill(&m_Counted[0][0], &m_Counted[0][0] + 4, 0);
    // Every packet still charged is freed here, its charge with it.
    enet_host_destroy(m_Host);
    m_Host = nullptr;
    m_Core.Clear();
    m_NotedPeers.clear();
    m_Deadlines.clear();
    m_Woken.clear();
    m_Noted.clear();
    m_NotedPieces.clear();
    m_Touched.clear();
    m_OwnAddress = kUnassignedSystemAddress;
    m_MaximumConnections = 0;
    m_MaximumIncoming = 0;
}

int ENetNetworkPeer::GetNumberOfConnections() const
{
    if (VELTO_FAULT(kConnectionsCounted))
    {
        m_CommandsVisited += m_Connections.size();
        return static_cast<int>(std::count_if(m_Connections.begin(), m_Connections.end(), [](const auto& each) {
            return each.second->state == Connection::State::kConnected;
        }));
    }
    return m_Counted[0][1] + m_Counted[1][1];
}

int ENetNetworkPeer::CountConnections(bool incoming, bool connected) const
{
    if (VELTO_FAULT(kConnectionsCounted))
    {
        m_CommandsVisited += m_Connections.size();
        return static_cast<int>(std::count_if(m_Connections.begin(), m_Connections.end(), [&](const auto& each) {
            return each.second->outgoing != incoming &&
                   (each.second->state == Connection::State::kConnected) == connected;
        }));
    }
    // Kept as connections come, connect and go: a connect asks for a place
    // without counting the others.
    return m_Counted[incoming ? 0 : 1][connected ? 1 : 0];
}

bool ENetNetworkPeer::HasRoomForIncoming() const
{
    // Connections still in the handshake hold no place; outgoing ones do
    // from their start.
    const int connectedIncoming = CountConnections(true, true);
    const int outgoing = CountConnections(false, true) + CountConnections(false, false);
    return connectedIncoming < m_MaximumIncoming && connectedIncoming + outgoing < m_MaximumConnections;
}

void ENetNetworkPeer::SetIncomingPassword(const void* bytes, size_t length)
{
    const auto* first = static_cast<const uint8_t*>(bytes);
    m_IncomingPassword.assign(first, first + (bytes != nullptr ? length : 0));
}

std::string ENetNetworkPeer::GetIncomingPassword() const
{
    return std::string(m_IncomingPassword.begin(), m_IncomingPassword.end());
}

void ENetNetworkPeer::AddToBanList(uint32_t binaryAddress)
{
    if (std::find(m_Banned.begin(), m_Banned.end(), binaryAddress) == m_Banned.end())
        m_Banned.push_back(binaryAddress);
}

ENetNetworkPeer::Connection* ENetNetworkPeer::FindConnection(const SystemAddress& address) const
{
    if (VELTO_FAULT(kConnectionsFoundByWalk))
    {
        for (const auto& [order, connection] : m_Connections)
        {
            ++m_CommandsVisited;
            if (connection->address == address)
                return connection.get();
        }
        return nullptr;
    }
    // The oldest of its address, as the order they were made would find it.
    auto found = m_ByAddress.find(ConnectionKey(address));
    return found != m_ByAddress.end() ? found->second.front() : nullptr;
}

void ENetNetworkPeer::AddConnection(std::unique_ptr<Connection> connection)
{
    Connection& added = *connection;
    added.order = ++m_ConnectionsMade;
    ++m_Counted[added.outgoing ? 1 : 0][0];
    m_ByAddress[ConnectionKey(added.address)].push_back(&added);
    if (!added.outgoing)
        m_Unheard.emplace(added.order, &added);
    m_HandshakeEnds.emplace(std::make_pair(added.startMs + added.windowMs, added.order), &added);
    m_Connections.emplace(added.order, std::move(connection));
}

void ENetNetworkPeer::HeardHello(Connection& connection)
{
    connection.helloSeen = true;
    if (m_Unheard.erase(connection.order) != 0)
        m_Heard.emplace(connection.order, &connection);
}

void ENetNetworkPeer::EndHandshake(Connection& connection)
{
    if (connection.state != Connection::State::kHandshake)
        return;
    m_Unheard.erase(connection.order);
    m_Heard.erase(connection.order);
    m_HandshakeEnds.erase(std::make_pair(connection.startMs + connection.windowMs, connection.order));
}

bool ENetNetworkPeer::Connect(const char* host, uint16_t port, const void* password, size_t passwordLength,
                              const ConnectOptions& options)
{
    SystemAddress address;
    if (!ResolveHost(host, port, address))
        return false;
    return Connect(address, password, passwordLength, options);
}

bool ENetNetworkPeer::Connect(const SystemAddress& address, const void* password, size_t passwordLength,
                              const ConnectOptions& options)
{
    if (m_Host == nullptr || IsForbiddenTarget(address) || options.attempts <= 0 || options.attemptIntervalMs < 0)
        return false;
    if (FindConnection(address) != nullptr)
    {
        QueueNotice(kPacketAlreadyConnected, address, {});
        return true;
    }
    if (CountConnections(true, true) + CountConnections(false, true) + CountConnections(false, false) >=
        m_MaximumConnections)
        return false;
    const ENetAddress target = ToENet(address);
    ENetPeer* peer = enet_host_connect(m_Host, &target, kENetChannelCount, 0);
    if (peer == nullptr)
        return false;
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->ledger->peer = peer;
    connection->address = address;
    connection->outgoing = true;
    connection->startMs = GetTime();
    connection->windowMs = static_cast<uint64_t>(options.attempts) * static_cast<uint64_t>(options.attemptIntervalMs);
    const auto* first = static_cast<const uint8_t*>(password);
    connection->password.assign(first, first + (password != nullptr ? passwordLength : 0));
    peer->data = connection.get();
    ApplyTimeouts(peer);
    AddConnection(std::move(connection));
    return true;
}

void ENetNetworkPeer::CloseConnection(const SystemAddress& address, bool notify)
{
    Connection* connection = FindConnection(address);
    if (connection == nullptr)
        return;
    ENetPeer* peer = connection->peer;
    m_Core.DropWaiting(address);
    DropConnection(*connection, 0);
    if (notify)
        enet_peer_disconnect(peer, kPacketDisconnectionNotification);
    else
        enet_peer_reset(peer);
}

void ENetNetworkPeer::RefuseConnection(const SystemAddress& address)
{
    Connection* connection = FindConnection(address);
    if (connection == nullptr)
        return;
    ENetPeer* peer = connection->peer;
    m_Core.DropWaiting(address);
    DropConnection(*connection, 0);
    enet_peer_disconnect_now(peer, kPacketDisconnectionNotification);
}

bool ENetNetworkPeer::IsConnected(const SystemAddress& address) const
{
    const Connection* connection = FindConnection(address);
    return connection != nullptr && connection->state == Connection::State::kConnected;
}

void ENetNetworkPeer::ApplyTimeouts(ENetPeer* peer) const
{
    if (m_PingIntervalMs != 0)
        enet_peer_ping_interval(peer, m_PingIntervalMs);
    if (m_TimeoutLimit != 0 || m_TimeoutMinimumMs != 0 || m_TimeoutMaximumMs != 0)
        enet_peer_timeout(peer, m_TimeoutLimit, m_TimeoutMinimumMs, m_TimeoutMaximumMs);
}

void ENetNetworkPeer::KeepThrottleUp(ENetPeer* peer)
{
    // ENet slows a peer's reliable sends to one datagram a round trip when a
    // round trip takes longer than the lowest of the last five seconds, and
    // speeds up only when one is that short again. A receiver that answers
    // once a frame makes any burst look like that, and ENet would then hold
    // the whole window for seconds, every origin's next call behind it. The
    // window already follows what the connection takes; ENet's throttle
    // still follows the bandwidth the peer announces. Only this side's
    // throttle changes, so nothing more crosses the wire while the other
    // side's connect completes.
    peer->packetThrottleInterval = ENET_PEER_PACKET_THROTTLE_INTERVAL;
    peer->packetThrottleAcceleration = ENET_PEER_PACKET_THROTTLE_ACCELERATION;
    peer->packetThrottleDeceleration = 0;
}

void ENetNetworkPeer::SetTransportTimeouts(uint32_t pingIntervalMs, uint32_t timeoutLimit, uint32_t timeoutMinimumMs,
                                           uint32_t timeoutMaximumMs)
{
    m_PingIntervalMs = pingIntervalMs;
    m_TimeoutLimit = timeoutLimit;
    m_TimeoutMinimumMs = timeoutMinimumMs;
    m_TimeoutMaximumMs = timeoutMaximumMs;
    for (const auto& [order, connection] : m_Connections)
        ApplyTimeouts(connection->peer);
}

NetworkPacket* ENetNetworkPeer::Receive()
{
    // The socket is drained once a frame, before its first message is
    // taken, whatever waits from an earlier frame. What arrives while the
    // frame handles its messages waits for the next frame's drain: each
    // service walks every peer of ENet's as it sends, so servicing again
    // whenever the messages ran out would walk them for every datagram that
    // trickled in meanwhile. The frame ends at its flush, or where its
    // caller took everything (a peer that is never flushed).
    if (!m_DrainedThisFrame)
    {
        if (m_DrainedAt < 0.0)
            m_DrainedAt = m_Clock.Now();
        Service(0);
    }
    NetworkPacket* packet = m_Core.Take();
    if (packet == nullptr)
        m_DrainedThisFrame = false;
    return packet;
}

void ENetNetworkPeer::DeallocatePacket(NetworkPacket* packet)
{
    delete packet;
}

void ENetNetworkPeer::Flush()
{
    if (m_Host == nullptr)
        return;
    // Once a frame: every window follows ENet's figures, slow readers are
    // judged, and what the frame queued is handed to ENet and sent.
    // The slow-reader rule reads its figures as of the frame's drain, the
    // last time anything arrived from the readers: the frame's handling of
    // its messages (a share of the frame that grows with the load) passes
    // between, and a reading stamped at the frame's end would count that
    // time against readers who could send nothing in it, the more so the
    // longer the frame.
    m_Core.EndFrame(m_DrainedAt >= 0.0 ? m_DrainedAt : m_Clock.Now());
    m_DrainedAt = -1.0;
    CountSendPasses(1);
    enet_host_flush(m_Host);
    m_Core.HandPagesBack();
    m_DrainedThisFrame = false;
}

void ENetNetworkPeer::Pump(uint32_t waitMs)
{
    Service(waitMs);
}

void ENetNetworkPeer::Service(uint32_t waitMs)
{
    if (m_Host == nullptr)
        return;
    m_DrainedThisFrame = true;
    ENetNetworkPeer* previous = tServicingPeer;
    tServicingPeer = this;
    ENetEvent event;
    // What each event changed is looked at for the peers it came from alone:
    // the work of a service grows with what arrives, never with what waits.
    KeepOwnAnnouncement();
    WakeTimeouts();
    // ENet's service sends (twice), reads up to a pass of datagrams and
    // hands out their events one a call; once it has none left, another
    // service reads on only if datagrams wait at the socket and its pass may
    // have left them there: it took a whole pass, or an event that ENet
    // reports at once (a connection made or ended, whose state must change
    // before its next datagram is read) cut the pass short. So the frame's
    // sends walk ENet's peers once for each pass of what arrived and each
    // connection made or ended, never for each message.
    const double until = m_Clock.Now() + kDrainSecondsPerFrame;
    uint32_t wait = waitMs;
    for (int pass = 0; pass < kMostReceivePassesPerDrain && m_Host != nullptr; ++pass)
    {
        const uint32_t received = m_Host->totalReceivedPackets;
        CountSendPasses(2);
        int result = enet_host_service(m_Host, &event, wait);
        const bool cutShort = result > 0 && event.type != ENET_EVENT_TYPE_RECEIVE;
        wait = 0;
        while (result > 0)
        {
            HandleEvent(event);
            if (m_Host == nullptr)
                break;
            TakeNotes();
            KeepOwnAnnouncement();
            if (VELTO_FAULT(kSendPassPerEvent))
            {
                CountSendPasses(1);
                enet_host_flush(m_Host);
            }
            result = enet_host_check_events(m_Host, &event);
        }
        if (m_Host == nullptr || result < 0)
            break;
        const bool wholePass = m_Host->totalReceivedPackets - received >= kDatagramsPerReceivePass;
        if ((!wholePass && !cutShort) || m_Clock.Now() >= until)
            break;
    }
    TakeNotes();
    tServicingPeer = previous;
    if (m_Host == nullptr)
        return;
    // A handshake's window is seconds long: looked at a few times a second.
    const uint64_t now = GetTime();
    if (now - m_HandshakesCheckedMs >= kHandshakeCheckMs || now < m_HandshakesCheckedMs)
    {
        m_HandshakesCheckedMs = now;
        CloseExpiredHandshakes();
    }
    // The windows of the connections whose figures moved follow them; what
    // ENet let go of in the service makes room in them.
    std::sort(m_Touched.begin(), m_Touched.end());
    m_Touched.erase(std::unique(m_Touched.begin(), m_Touched.end()), m_Touched.end());
    VELTO_FAULT(kServiceFillsEveryWindow) ? m_Core.AfterService() : m_Core.AfterService(m_Touched);
    m_Touched.clear();
}

bool ENetNetworkPeer::SocketHasDatagrams() const
{
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    return enet_socket_wait(m_Host->socket, &condition, 0) == 0 && (condition & ENET_SOCKET_WAIT_RECEIVE) != 0;
}

size_t ENetNetworkPeer::CountPeersConnected() const
{
    return m_Host != nullptr ? m_Host->connectedPeers : 0;
}

void ENetNetworkPeer::CountSendPasses(int passes)
{
    // Each of ENet's send passes looks at every peer it holds, and each
    // connected one for what it may send: counted as a connection's figures
    // are, once a peer.
    const uint64_t looks = static_cast<uint64_t>(passes) * m_Host->connectedPeers;
    m_CommandsVisited += looks;
    m_SendPassLooks += looks;
}

void ENetNetworkPeer::KeepOwnAnnouncement()
{
    // ENet's periodic recalculation tells a peer whose own outgoing
    // bandwidth is unlimited that this host's incoming one is too (0): the
    // other side would pour a whole window into a slow device's link until
    // the next announcement. A device that keeps to its own bandwidth
    // leaves ENet none to derive.
    if (m_IncomingBandwidth != 0)
        m_Host->recalculateBandwidthLimits = 0;
}

void ENetNetworkPeer::AnnounceIncomingBandwidth()
{
    if (m_IncomingBandwidth == 0)
        return;
    // Once, to the connections held (a connect carries the host's own). Said
    // again each frame, it would have the other side's ENet take its own
    // window anew from it each time, ahead of whatever that side paces.
    for (const auto& [order, connection] : m_Connections)
    {
        if (connection->state != Connection::State::kConnected)
            continue;
        ENetProtocol command{};
        command.header.command = static_cast<enet_uint8>(ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT) |
                                 static_cast<enet_uint8>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
        command.header.channelID = 0xFF;
        command.bandwidthLimit.incomingBandwidth = ENET_HOST_TO_NET_32(m_IncomingBandwidth);
        command.bandwidthLimit.outgoingBandwidth = ENET_HOST_TO_NET_32(m_Host->outgoingBandwidth);
        enet_peer_queue_outgoing_command(connection->peer, &command, nullptr, 0, 0);
    }
}

void ENetNetworkPeer::HandleEvent(const ENetEvent& event)
{
    auto* connection = static_cast<Connection*>(event.peer->data);
    switch (event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
    {
        if (connection != nullptr)
        {
            KeepThrottleUp(event.peer);
            // Ours, going out: introduce ourselves.
            uint8_t hello[kHelloBytes] = {kHandshakeMarker, kHandshakeHello};
            PutUInt64(hello + 2, m_GUID.value);
            PutUInt64(hello + 10, GetTime());
            SendHandshake(*connection, hello, sizeof(hello));
            break;
        }
        const SystemAddress address = FromENet(event.peer->address);
        int refusal = 0;
        if (std::find(m_Banned.begin(), m_Banned.end(), address.binaryAddress) != m_Banned.end())
            refusal = kPacketConnectionBanned;
        else if (!HasRoomForIncoming())
            refusal = kPacketNoFreeIncomingConnections;
        if (refusal != 0)
        {
            // The refusal goes out once and the place is free at once: a
            // refused peer that never acknowledges holds nothing.
            enet_peer_disconnect_now(event.peer, static_cast<enet_uint32>(refusal));
            break;
        }
        // Handshakes that never end give way to the newest, oldest first,
        // those that never said hello before any that did.
        if (CountConnections(true, false) >= kMaximumHandshakes)
        {
            Connection* oldest = nullptr;
            if (VELTO_FAULT(kOldestHandshakeByWalk))
            {
                const auto waiting = [&](const auto& each) {
                    ++m_CommandsVisited;
                    return !each.second->outgoing && each.second->state == Connection::State::kHandshake;
                };
                auto found = std::find_if(m_Connections.begin(), m_Connections.end(),
                                          [&](const auto& each) { return waiting(each) && !each.second->helloSeen; });
                if (found == m_Connections.end())
                    found = std::find_if(m_Connections.begin(), m_Connections.end(), waiting);
                if (found != m_Connections.end())
                    oldest = found->second.get();
            }
            else
            {
                ++m_CommandsVisited;
                if (!m_Unheard.empty())
                    oldest = m_Unheard.begin()->second;
                else if (!m_Heard.empty())
                    oldest = m_Heard.begin()->second;
            }
            if (oldest != nullptr)
            {
                ENetPeer* stale = oldest->peer;
                KitLogAbout(KitLogLevel::kDebug, oldest->address,
                            "Closed a connection from " + AddressText(oldest->address) +
                                " that had not finished its handshake, for a newer one");
                DropConnection(*oldest, 0);
                enet_peer_disconnect_now(stale, kPacketDisconnectionNotification);
            }
        }
        auto created = std::make_unique<Connection>();
        created->peer = event.peer;
        created->ledger->peer = event.peer;
        created->address = address;
        created->startMs = GetTime();
        created->windowMs = static_cast<uint64_t>(kDefaultConnectAttempts) * kDefaultConnectAttemptIntervalMs;
        event.peer->data = created.get();
        ApplyTimeouts(event.peer);
        KeepThrottleUp(event.peer);
        // Its connect's announcement, before ENet's throttle reads it.
        RaiseSmallBandwidth(event.peer);
        AddConnection(std::move(created));
        break;
    }
    case ENET_EVENT_TYPE_RECEIVE:
    {
        // ENet freed the command that held it: no longer to be found there.
        if (connection != nullptr && !connection->foundByPacket.empty())
            if (auto found = connection->foundByPacket.find(event.packet); found != connection->foundByPacket.end())
            {
                connection->found.erase(found->second);
                connection->foundByPacket.erase(found);
            }
        if (connection != nullptr && event.packet->dataLength > 0)
        {
            const uint8_t* data = event.packet->data;
            const size_t length = event.packet->dataLength;
            if (data[0] == kHandshakeMarker)
                HandleHandshake(*connection, data, length);
            else if (connection->state == Connection::State::kConnected)
                m_Core.Deliver(connection->link, data, length);
            else if (connection->outgoing && connection->challengeSeen && connection->early.size() < kEarlyPacketLimit)
                connection->early.emplace_back(data, data + length);
            else
                RejectMessage(*connection, "a message before the handshake ended");
        }
        enet_packet_destroy(event.packet);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT:
    {
        if (connection == nullptr)
            break;
        int report = 0;
        if (connection->state == Connection::State::kConnected)
            report = event.data == 0 ? kPacketConnectionLost : kPacketDisconnectionNotification;
        else if (connection->outgoing)
        {
            const enet_uint32 reason = event.data;
            report = reason == kPacketNoFreeIncomingConnections || reason == kPacketConnectionBanned ||
                             reason == kPacketInvalidPassword
                         ? static_cast<int>(reason)
                         : kPacketConnectionAttemptFailed;
        }
        DropConnection(*connection, report);
        break;
    }
    case ENET_EVENT_TYPE_NONE: break;
    }
}

void ENetNetworkPeer::SendHandshake(Connection& connection, const uint8_t* data, size_t length)
{
    // The handshake's messages wait in no window.
    ENetPacket* packet = CreatePacket(data, length, ENET_PACKET_FLAG_RELIABLE);
    if (packet == nullptr)
        return;
    // Its round trip is timed in the connection's ledger.
    if (connection.ledger != nullptr && !VELTO_FAULT(kHandshakeUntimed))
        static_cast<Charge*>(packet->userData)->ledger = enet_peer::Hold(connection.ledger);
    if (enet_peer_send(connection.peer, 0, packet) != 0)
        enet_packet_destroy(packet);
}

void ENetNetworkPeer::RejectMessage(Connection& connection, const char* what)
{
    KitLogAbout(KitLogLevel::kDebug, connection.address,
                std::string("Dropped ") + what + " from " + AddressText(connection.address));
    if (++connection.badMessages < kBadHandshakeMessagesBeforeClose)
        return;
    KitLogAbout(KitLogLevel::kDebug, connection.address,
                "Closed the connection to " + AddressText(connection.address) +
                    " after repeated bad handshake messages");
    ENetPeer* peer = connection.peer;
    const bool wasConnected = connection.state == Connection::State::kConnected;
    m_Core.DropWaiting(connection.address);
    DropConnection(connection,
                   wasConnected ? kPacketConnectionLost : (connection.outgoing ? kPacketConnectionAttemptFailed : 0));
    enet_peer_disconnect_now(peer, kPacketDisconnectionNotification);
}

void ENetNetworkPeer::HandleHandshake(Connection& connection, const uint8_t* data, size_t length)
{
    const uint8_t kind = length >= 2 ? data[1] : 0;
    const bool handshaking = connection.state == Connection::State::kHandshake;
    if (kind == kHandshakeHello && length == kHelloBytes && handshaking && !connection.outgoing &&
        !connection.helloSeen)
    {
        HeardHello(connection);
        connection.remoteGUID.value = GetUInt64(data + 2);
        connection.clockOffsetMs = static_cast<int64_t>(GetUInt64(data + 10) - GetTime());
        if (RAND_bytes(connection.nonce, kNonceBytes) != 1)
        {
            DropConnection(connection, 0);
            return;
        }
        uint8_t challenge[kChallengeBytes] = {kHandshakeMarker, kHandshakeChallenge};
        PutUInt64(challenge + 2, m_GUID.value);
        PutUInt64(challenge + 10, GetTime());
        std::memcpy(challenge + 18, connection.nonce, kNonceBytes);
        SendHandshake(connection, challenge, sizeof(challenge));
        return;
    }
    if (kind == kHandshakeChallenge && length == kChallengeBytes && handshaking && connection.outgoing &&
        !connection.challengeSeen)
    {
        connection.challengeSeen = true;
        connection.remoteGUID.value = GetUInt64(data + 2);
        connection.clockOffsetMs = static_cast<int64_t>(GetUInt64(data + 10) - GetTime());
        uint8_t answer[kAnswerMessageBytes] = {kHandshakeMarker, kHandshakeAnswer};
        uint8_t mac[kAnswerBytes];
        ComputeAnswer(connection.password, data + 18, mac);
        std::memcpy(answer + 2, mac, kAnswerBytes);
        OPENSSL_cleanse(mac, sizeof(mac));
        SendHandshake(connection, answer, sizeof(answer));
        OPENSSL_cleanse(answer, sizeof(answer));
        return;
    }
    if (kind == kHandshakeAnswer && length == kAnswerMessageBytes && handshaking && !connection.outgoing &&
        connection.helloSeen)
    {
        uint8_t expected[kAnswerBytes];
        ComputeAnswer(m_IncomingPassword, connection.nonce, expected);
        const bool matches = CRYPTO_memcmp(expected, data + 2, kAnswerBytes) == 0;
        OPENSSL_cleanse(expected, sizeof(expected));
        ENetPeer* peer = connection.peer;
        if (!matches)
        {
            DropConnection(connection, 0);
            enet_peer_disconnect_now(peer, kPacketInvalidPassword);
            return;
        }
        // The places are taken at the end of the handshake, not at its start.
        if (!HasRoomForIncoming())
        {
            DropConnection(connection, 0);
            enet_peer_disconnect_now(peer, kPacketNoFreeIncomingConnections);
            return;
        }
        const uint8_t accepted[kAcceptedBytes] = {kHandshakeMarker, kHandshakeAccepted};
        SendHandshake(connection, accepted, sizeof(accepted));
        BecomeConnected(connection);
        QueueNotice(kPacketNewIncomingConnection, connection.address, connection.remoteGUID);
        return;
    }
    if (kind == kHandshakeAccepted && length == kAcceptedBytes && handshaking && connection.outgoing &&
        connection.challengeSeen)
    {
        BecomeConnected(connection);
        connection.password.clear();
        QueueNotice(kPacketConnectionAccepted, connection.address, connection.remoteGUID);
        for (const std::vector<uint8_t>& message : connection.early)
            m_Core.Deliver(connection.link, message.data(), message.size());
        connection.early.clear();
        return;
    }
    RejectMessage(connection, "a handshake message out of turn");
}

void ENetNetworkPeer::CloseExpiredHandshakes()
{
    if (m_Host == nullptr)
        return;
    const uint64_t now = GetTime();
    if (VELTO_FAULT(kHandshakesSwept))
    {
        m_Ended.clear();
        for (const auto& [order, connection] : m_Connections)
        {
            ++m_CommandsVisited;
            if (connection->state == Connection::State::kHandshake && now - connection->startMs > connection->windowMs)
                m_Ended.emplace_back(connection->startMs + connection->windowMs, connection->order);
        }
    }
    else
    {
        // The windows that ended, from the earliest end (the clock never
        // goes back, so one ends once the time is past it): a look for each
        // that closes.
        m_Ended.clear();
        for (auto each = m_HandshakeEnds.begin(); each != m_HandshakeEnds.end() && each->first.first < now; ++each)
        {
            ++m_CommandsVisited;
            m_Ended.push_back(each->first);
        }
    }
    // Closed in the order they were made, as they always were.
    std::sort(m_Ended.begin(), m_Ended.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& ended : m_Ended)
    {
        auto found = m_HandshakeEnds.find(ended);
        if (found == m_HandshakeEnds.end())
            continue;
        Connection& connection = *found->second;
        // ENet would go on retransmitting its connect; the window is ours.
        ENetPeer* peer = connection.peer;
        if (!connection.outgoing)
            KitLogAbout(KitLogLevel::kDebug, connection.address,
                        "Closed a connection from " + AddressText(connection.address) +
                            " that did not finish its handshake in time");
        const bool outgoing = connection.outgoing;
        DropConnection(connection, outgoing ? kPacketConnectionAttemptFailed : 0);
        if (outgoing)
            enet_peer_reset(peer);
        else
            enet_peer_disconnect_now(peer, kPacketDisconnectionNotification);
    }
}

void ENetNetworkPeer::BecomeConnected(Connection& connection)
{
    EndHandshake(connection);
    if (connection.state != Connection::State::kConnected)
    {
        --m_Counted[connection.outgoing ? 1 : 0][0];
        ++m_Counted[connection.outgoing ? 1 : 0][1];
    }
    connection.state = Connection::State::kConnected;
    connection.link = m_Core.Open(&connection, connection.address, connection.remoteGUID, connection.clockOffsetMs);
}

void ENetNetworkPeer::DropConnection(Connection& connection, int report)
{
    if (report != 0)
        QueueNotice(report, connection.address, connection.remoteGUID);
    connection.peer->data = nullptr;
    // What waited for it goes with it (the core's lanes); ENet's copies are
    // charged to no connection from here.
    if (connection.link != 0)
        m_Core.Close(connection.link);
    OPENSSL_cleanse(connection.nonce, sizeof(connection.nonce));
    if (!connection.password.empty())
        OPENSSL_cleanse(connection.password.data(), connection.password.size());
    // Found by its order, never by a walk.
    auto found = m_Connections.end();
    if (VELTO_FAULT(kConnectionsFoundByWalk))
        found = std::find_if(m_Connections.begin(), m_Connections.end(), [&](const auto& each) {
            ++m_CommandsVisited;
            return each.second.get() == &connection;
        });
    else
        found = m_Connections.find(connection.order);
    if (found == m_Connections.end() || found->second.get() != &connection)
        return;
    EndHandshake(connection);
    --m_Counted[connection.outgoing ? 1 : 0][connection.state == Connection::State::kConnected ? 1 : 0];
    auto same = m_ByAddress.find(ConnectionKey(connection.address));
    if (same != m_ByAddress.end())
    {
        // A few at most: ENet holds few peers of one address.
        std::vector<Connection*>& of = same->second;
        m_CommandsVisited += of.size();
        of.erase(std::remove(of.begin(), of.end(), &connection), of.end());
        if (of.empty())
            m_ByAddress.erase(same);
    }
    m_Connections.erase(found);
}

bool ENetNetworkPeer::Ping(const char* host, uint16_t port)
{
    SystemAddress address;
    if (m_Host == nullptr || !ResolveHost(host, port, address) || IsForbiddenTarget(address))
        return false;
    uint8_t datagram[kRawDatagramBytes];
    std::memcpy(datagram, kRawMagic, sizeof(kRawMagic));
    datagram[sizeof(kRawMagic)] = kRawPing;
    PutUInt64(datagram + sizeof(kRawMagic) + 1, GetTime());
    ENetBuffer buffer;
    buffer.data = datagram;
    buffer.dataLength = sizeof(datagram);
    const ENetAddress target = ToENet(address);
    return enet_socket_send(m_Host->socket, &target, &buffer, 1) == static_cast<int>(sizeof(datagram));
}

int ENetNetworkPeer::Intercept(ENetHost* host, ENetEvent*)
{
    ENetNetworkPeer* self = tServicingPeer;
    if (self == nullptr || self->m_Host != host)
        return 0;
    // A datagram is taken in after ENet's pass over the peers that sends:
    // the woken peers' time-outs have been looked at.
    if (!self->m_Woken.empty())
        self->SettleWoken();
    if (self->TakeRawDatagram())
        return 1;
    self->NoteDatagram();
    return self->AdmitConnect() ? 0 : 1;
}

bool ENetNetworkPeer::AdmitConnect()
{
    // Only a peer that takes incoming connections guards its places.
    if (m_MaximumIncoming <= 0)
        return true;
    const uint8_t* data = m_Host->receivedData;
    const size_t length = m_Host->receivedDataLength;
    if (length < 2)
        return true;
    const DatagramHeader header = ReadDatagramHeader(*m_Host);
    // A connect is addressed to no peer and is the datagram's first command.
    if (header.target != ENET_PROTOCOL_MAXIMUM_PEER_ID || length < header.size + sizeof(ENetProtocolConnect) ||
        (data[header.size] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT)
        return true;
    enet_uint32 connectID = 0;
    std::memcpy(&connectID, data + header.size + offsetof(ENetProtocolConnect, connectID), sizeof(connectID));
    const ENetAddress& from = m_Host->receivedAddress;

    // A repeat of a connect ENet already holds changes nothing.
    size_t free = 0;
    size_t fromAddress = 0;
    for (ENetPeer* peer = m_Host->peers; peer < m_Host->peers + m_Host->peerCount; ++peer)
    {
        if (peer->state == ENET_PEER_STATE_DISCONNECTED)
        {
            ++free;
            continue;
        }
        if (peer->address.host != from.host)
            continue;
        if (peer->address.port == from.port && peer->connectID == connectID)
            return true;
        if (peer->state != ENET_PEER_STATE_CONNECTING)
            ++fromAddress;
    }

    // The half-open peers, oldest first: those still waiting for the
    // acknowledgement of ENet's answer, which no engine connection holds.
    m_HalfOpen.erase(std::remove_if(m_HalfOpen.begin(), m_HalfOpen.end(),
                                    [](const std::pair<ENetPeer*, enet_uint32>& each) {
                                        return each.first->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                                               each.first->connectID != each.second || each.first->data != nullptr;
                                    }),
                     m_HalfOpen.end());
    // Once per connect over every peer: a flood from many sources arrives
    // at thousands a second.
    m_Tracked.assign(m_Host->peerCount, 0);
    for (const std::pair<ENetPeer*, enet_uint32>& each : m_HalfOpen)
        m_Tracked[static_cast<size_t>(each.first - m_Host->peers)] = 1;
    for (ENetPeer* peer = m_Host->peers; peer < m_Host->peers + m_Host->peerCount; ++peer)
        if (peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && peer->data == nullptr &&
            m_Tracked[static_cast<size_t>(peer - m_Host->peers)] == 0)
            m_HalfOpen.emplace_back(peer, peer->connectID);
    // A source's new connect replaces its own half-open one (a client that
    // gave up and starts again from the same port does the same), which
    // frees a peer of its own address for it.
    auto own = std::find_if(m_HalfOpen.begin(), m_HalfOpen.end(), [&](const std::pair<ENetPeer*, enet_uint32>& each) {
        return each.first->address.host == from.host && each.first->address.port == from.port;
    });
    if (own != m_HalfOpen.end())
    {
        enet_peer_reset(own->first);
        m_HalfOpen.erase(own);
        return true;
    }
    const bool addressFull = fromAddress >= kPeersPerAddress;
    if (free > 0 && !addressFull)
        return true;
    // A peer whose disconnect waits for an acknowledgement that may never
    // come holds nothing anyone waits for: it gives way before any connect.
    for (ENetPeer* peer = m_Host->peers; peer < m_Host->peers + m_Host->peerCount; ++peer)
        if (IsDisconnecting(peer->state) && peer->data == nullptr && (!addressFull || peer->address.host == from.host))
        {
            enet_peer_reset(peer);
            return true;
        }
    auto oldest =
        std::find_if(m_HalfOpen.begin(), m_HalfOpen.end(), [&](const std::pair<ENetPeer*, enet_uint32>& each) {
            return !addressFull || each.first->address.host == from.host;
        });
    if (oldest != m_HalfOpen.end())
    {
        enet_peer_reset(oldest->first);
        m_HalfOpen.erase(oldest);
    }
    return true;
}

bool ENetNetworkPeer::TakeRawDatagram()
{
    const uint8_t* data = m_Host->receivedData;
    if (m_Host->receivedDataLength != kRawDatagramBytes || std::memcmp(data, kRawMagic, sizeof(kRawMagic)) != 0)
        return false;
    const uint8_t kind = data[sizeof(kRawMagic)];
    const SystemAddress sender = FromENet(m_Host->receivedAddress);
    if (kind == kRawPing)
    {
        if (IsForbiddenTarget(sender))
            return true;
        uint8_t pong[kRawDatagramBytes];
        std::memcpy(pong, data, sizeof(pong));
        pong[sizeof(kRawMagic)] = kRawPong;
        ENetBuffer buffer;
        buffer.data = pong;
        buffer.dataLength = sizeof(pong);
        enet_socket_send(m_Host->socket, &m_Host->receivedAddress, &buffer, 1);
        return true;
    }
    if (kind == kRawPong)
    {
        auto* packet = new NetworkPacket;
        packet->data.push_back(kPacketPong);
        packet->data.insert(packet->data.end(), data + sizeof(kRawMagic) + 1, data + kRawDatagramBytes);
        packet->systemAddress = sender;
        m_Core.Push(packet);
        return true;
    }
    return false;
}

void ENetNetworkPeer::RegisterRPC(const std::string& name, RPCHandler handler)
{
    m_Core.RegisterRPC(name, std::move(handler));
}

void ENetNetworkPeer::UnregisterRPC(const std::string& name)
{
    m_Core.UnregisterRPC(name);
}

bool ENetNetworkPeer::RPC(const std::string& name, const BitStream* parameters, PacketPriority,
                          PacketReliability reliability, int channel, const SystemAddress& address, bool broadcast,
                          const uint64_t* timestamp)
{
    return m_Core.RPC(name, parameters, reliability, channel, address, broadcast, timestamp);
}

bool ENetNetworkPeer::RPCThroughProxy(const std::string& name, const BitStream* parameters, PacketPriority,
                                      PacketReliability reliability, int channel, const SystemAddress& proxy,
                                      const SystemAddress& target, const uint64_t* timestamp)
{
    return m_Core.RPCThroughProxy(name, parameters, reliability, channel, proxy, target, timestamp);
}

bool ENetNetworkPeer::HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender,
                                      std::string& error)
{
    return m_Core.HandleRPCPacket(data, length, sender, error);
}

namespace
{
NetworkPeer* CreateENetNetworkPeer(ClockSource& clock)
{
    return new ENetNetworkPeer(clock);
}

void DestroyENetNetworkPeer(NetworkPeer* peer)
{
    delete peer;
}

NetworkPeerCreateFunction gCreateNetworkPeer = &CreateENetNetworkPeer;
NetworkPeerDestroyFunction gDestroyNetworkPeer = &DestroyENetNetworkPeer;
} // namespace

NetworkPeer* CreateNetworkPeer(ClockSource& clock)
{
    return gCreateNetworkPeer(clock);
}

void DestroyNetworkPeer(NetworkPeer* peer)
{
    if (peer != nullptr)
        gDestroyNetworkPeer(peer);
}

void SetNetworkPeerFactory(NetworkPeerCreateFunction create, NetworkPeerDestroyFunction destroy)
{
    gCreateNetworkPeer = create != nullptr ? create : &CreateENetNetworkPeer;
    gDestroyNetworkPeer = destroy != nullptr ? destroy : &DestroyENetNetworkPeer;
}
