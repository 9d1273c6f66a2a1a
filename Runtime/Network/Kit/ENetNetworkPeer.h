#pragma once
// The kit's peer on ENet: ENet's binding of the transport-independent
// PeerCore (lanes, windows, what arrives, calls by name), with the
// connections' handshake, their admission and ENet's own figures. ENet keeps
// its own clock for retransmits and time-outs; everything the kit times
// itself (connect windows, time stamps) reads the ClockSource the peer was
// made with.

#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/PeerCore.h"

#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;
struct _ENetPacket;
struct _ENetIncomingCommand;

class ENetNetworkPeer final : public NetworkPeer, private PeerTransport
{
public:
    explicit ENetNetworkPeer(ClockSource& clock);
    // With the core's thresholds moved (tests that vary them); a reader's
    // announced bandwidth is raised to the options' floor.
    ENetNetworkPeer(ClockSource& clock, const PeerCoreOptions& options);
    ~ENetNetworkPeer() override;

    bool Startup(int maximumConnections, int maximumIncoming, const char* bindHost, uint16_t port) override;
    void Shutdown(unsigned waitMs) override;
    bool IsActive() const override { return m_Host != nullptr; }
    SystemAddress GetOwnAddress() const override { return m_OwnAddress; }
    NetworkGUID GetGUID() const override { return m_GUID; }
    int GetNumberOfConnections() const override;
    int GetMaximumNumberOfPeers() const override { return m_MaximumConnections; }
    void SetIncomingPassword(const void* bytes, size_t length) override;
    std::string GetIncomingPassword() const override;
    void AddToBanList(uint32_t binaryAddress) override;
    void ClearBanList() override { m_Banned.clear(); }

    bool Connect(const char* host, uint16_t port, const void* password, size_t passwordLength,
                 const ConnectOptions& options = {}) override;
    bool Connect(const SystemAddress& address, const void* password, size_t passwordLength,
                 const ConnectOptions& options = {}) override;
    void CloseConnection(const SystemAddress& address, bool notify) override;
    void RefuseConnection(const SystemAddress& address) override;
    bool IsConnected(const SystemAddress& address) const override;

    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override;
    bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override;
    RelayVerdict MayRelay(const SystemAddress& cause, size_t bytes, size_t recipients) const override;
    bool HasLaneRoom(const SystemAddress& cause, size_t bytes, const SystemAddress& receiver) const override
    {
        return m_Core.HasLaneRoom(cause, bytes, receiver);
    }
    size_t SendReplay(const SystemAddress& address, ReplaySource next, ReplayBacklog backlog) override;
    void SetCause(const SystemAddress& cause) override { m_Core.SetCause(cause); }
    void SetSubject(const SendSubject& subject) override { m_Core.SetSubject(subject); }
    NetworkPacket* Receive() override;
    void DeallocatePacket(NetworkPacket* packet) override;
    void Flush() override;

    void RegisterRPC(const std::string& name, RPCHandler handler) override;
    void UnregisterRPC(const std::string& name) override;
    bool RPC(const std::string& name, const BitStream* parameters, PacketPriority priority,
             PacketReliability reliability, int channel, const SystemAddress& address, bool broadcast,
             const uint64_t* timestamp) override;
    bool RPCThroughProxy(const std::string& name, const BitStream* parameters, PacketPriority priority,
                         PacketReliability reliability, int channel, const SystemAddress& proxy,
                         const SystemAddress& target, const uint64_t* timestamp) override;
    bool HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender, std::string& error) override;

    bool Ping(const char* host, uint16_t port) override;
    uint64_t GetTime() const override;

    // Services the transport, waiting up to `waitMs` on the socket for the
    // first event (tests and the stand-in servers; the engine polls).
    void Pump(uint32_t waitMs);
    // ENet's keep-alive and time-out for connections now and later (0s keep
    // ENet's defaults).
    void SetTransportTimeouts(uint32_t pingIntervalMs, uint32_t timeoutLimit, uint32_t timeoutMinimumMs,
                              uint32_t timeoutMaximumMs);

    // What waits for a connection (past the handshake), in its lanes and in
    // ENet; false when there is none.
    typedef PeerCore::TransportState TransportState;
    bool GetTransportState(const SystemAddress& address, TransportState& state) const
    {
        return m_Core.GetTransportState(address, state);
    }
    // What waits for all connections together (with each message's
    // overhead), what of it is queued (the shared pool), and what waits
    // charged to relays of `origin`'s address.
    size_t GetWaitingBytes() const { return m_Core.GetWaitingBytes(); }
    size_t GetQueuedBytes() const { return m_Core.GetQueuedBytes(); }
    size_t GetRelayedBytes(const SystemAddress& origin) const { return m_Core.GetRelayedBytes(origin); }
    // How often the allocator was asked to hand pages back.
    size_t CountPageHandBacks() const { return m_Core.CountPageHandBacks(); }
    // ENet's peers that hold anything (connected, connecting or
    // disconnecting), this peer's connections or not.
    size_t CountPeersInUse() const;
    // The downstream bandwidth (bytes a second, 0: no limit) this peer
    // announces to its connections, as a slow device would: with each
    // connect, and once to the connections it holds when it changes.
    void SetIncomingBandwidth(uint32_t bytesPerSecond);

    // ENet's commands the peer has looked at (in the datagrams ENet sends and
    // receives, and in ENet's lists), each connection whose figures it read,
    // each connection its core looked at, and each connected peer each of
    // ENet's send passes looked at, all along: its work grows with what
    // moves, never with what waits.
    uint64_t CountCommandsVisited() const { return m_CommandsVisited + m_Core.CountLinksLooked(); }
    // The connections ENet holds now (the kit's, and those still in its
    // handshake): what each of ENet's send passes looks at.
    size_t CountPeersConnected() const;
    // Of the commands visited, the peers ENet's send passes looked at, all
    // along: what a service or a flush costs, apart from what an event does.
    uint64_t CountSendPassLooks() const { return m_SendPassLooks; }
    // Its core's own work the same way: each lane and claim its lanes
    // looked at, and each look into what arrived and waits to be taken.
    uint64_t CountLanesLooked() const { return m_Core.CountLooked(); }
    uint64_t CountWindowsLooked() const { return m_Core.CountWindowsLooked(); }

    struct Connection;
    struct Charge;
    // Sees each datagram ENet sends (ENet's compressor hook).
    struct SendObserver;

private:
    // Drains the socket: ENet serviced pass after pass until the socket is
    // empty (within the frame's reading time), the first waiting up to
    // `waitMs` for a datagram.
    void Service(uint32_t waitMs);
    // Whether a datagram waits at the socket, unread.
    bool SocketHasDatagrams() const;
    // Counts the peers ENet's send passes look at.
    void CountSendPasses(int passes);
    void HandleEvent(const _ENetEvent& event);
    void HandleHandshake(Connection& connection, const uint8_t* data, size_t length);
    void RejectMessage(Connection& connection, const char* what);
    void CloseExpiredHandshakes();
    void ApplyTimeouts(_ENetPeer* peer) const;
    static void KeepThrottleUp(_ENetPeer* peer);
    // Forgets the connection; `report` (0: none) becomes a packet from it.
    void DropConnection(Connection& connection, int report);
    void SendHandshake(Connection& connection, const uint8_t* data, size_t length);
    void QueueNotice(int identifier, const SystemAddress& address, const NetworkGUID& guid)
    {
        m_Core.Notice(identifier, address, guid);
    }
    Connection* FindConnection(const SystemAddress& address) const;
    bool TakeRawDatagram();
    // Notes, from the datagram being received, before ENet takes it: its
    // peer (looked at once ENet has taken it), the acknowledgements of what
    // ENet sent (with the copies its sender read again, which ENet itself
    // drops as repeats), and the pieces of incoming packets not yet whole.
    void NoteDatagram();
    // What the datagrams ENet just took changed: bandwidths raised, a
    // connection in the handshake past its messages closed, what has arrived
    // of packets not yet whole, and the core told.
    void TakeNotes();
    // Puts the send observer in as ENet's compressor.
    void ObserveSends();
    // Notes the pieces of ENet's messages in a datagram it sends.
    void NoteSent(const void* buffers, size_t count);
    // Has ENet look at the time-outs of each peer one of whose pieces is due.
    void WakeTimeouts();
    // Puts a woken peer's next look back at its oldest piece once ENet has
    // looked.
    void SettleWoken();
    // What has arrived of the packet not yet whole a piece belongs to, as
    // ENet holds it; 0 when it holds none (whole, or dropped). Several
    // pieces' packets of one channel's list are looked up together, and
    // (given `commands`) where each was found (null: not there).
    size_t ArrivedOf(const _ENetPeer& peer, uint64_t key)
    {
        size_t arrived = 0;
        ArrivedOf(peer, &key, 1, &arrived);
        return arrived;
    }
    void ArrivedOf(const _ENetPeer& peer, const uint64_t* keys, size_t count, size_t* arrived,
                   const _ENetIncomingCommand** commands = nullptr);
    // Whether ENet may handle the datagram being received: a connect takes
    // the place of its source's half-open one, else, when it finds no room,
    // of the oldest half-open connect.
    bool AdmitConnect();
    int CountConnections(bool incoming, bool connected) const;
    // Keeps the connection's bookkeeping as it joins, hears a hello, becomes
    // connected and goes, so no connect, handshake or close walks the others.
    void AddConnection(std::unique_ptr<Connection> connection);
    void HeardHello(Connection& connection);
    void EndHandshake(Connection& connection);
    void BecomeConnected(Connection& connection);
    // The transport below the core: a message handed to ENet carries its
    // charge to ENet's free callback.
    bool Hand(Handle handle, uint64_t link, const SendLanes::Message& message) override;
    void GetFigures(Handle handle, Figures& figures) const override;
    // ENet's figures as its lists hold them, walked command by command: the
    // deliberate fault that reads them after every event.
    void WalkFigures(Handle handle, Figures& figures) const;
    void Drop(Handle handle) override;
    void Pace(Handle handle, size_t bytes) override;
    // Sets ENet's window for the connection to the pace last asked (a window
    // ENet set anew meanwhile is its own).
    static void KeepPace(Connection& connection);
    void RecountUnfinished() override;
    static void OnPacketFreed(_ENetPacket* packet);
    // A packet of `length` bytes of `data` whose charge lies in the same
    // block, before its data (so a piece on the wire finds it).
    static _ENetPacket* CreatePacket(const uint8_t* data, size_t length, uint32_t flags);
    static Charge* ChargeOf(const uint8_t* data);
    void ForgetCharge(Charge& charge);
    void RaiseSmallBandwidth(_ENetPeer* peer);
    void AnnounceIncomingBandwidth();
    // Keeps ENet from announcing a bandwidth of its own derivation in place
    // of the one this peer announces.
    void KeepOwnAnnouncement();
    // Whether one more incoming connection may become connected.
    bool HasRoomForIncoming() const;
    // ENet's raw-datagram hook; finds its peer through the servicing context.
    static int Intercept(_ENetHost* host, _ENetEvent* event);

    ClockSource& m_Clock;
    _ENetHost* m_Host = nullptr;
    SystemAddress m_OwnAddress;
    NetworkGUID m_GUID;
    int m_MaximumConnections = 0;
    int m_MaximumIncoming = 0;
    std::vector<uint8_t> m_IncomingPassword;
    std::vector<uint32_t> m_Banned;
    // By the order they were made in, and by address, oldest first (an
    // address may hold an older connection beside a newer one from a client
    // that started again).
    std::map<uint64_t, std::unique_ptr<Connection>> m_Connections;
    std::unordered_map<uint64_t, std::vector<Connection*>> m_ByAddress;
    uint64_t m_ConnectionsMade = 0;
    // How many there are, by direction and by whether they are connected.
    int m_Counted[2][2] = {};
    // The incoming ones in the handshake by their order, those that have not
    // said hello apart (they give way first), and every handshake by the end
    // of its window (then its order): the oldest expire first.
    std::map<uint64_t, Connection*> m_Unheard;
    std::map<uint64_t, Connection*> m_Heard;
    std::map<std::pair<uint64_t, uint64_t>, Connection*> m_HandshakeEnds;
    // Scratch of CloseExpiredHandshakes: the windows that ended.
    std::vector<std::pair<uint64_t, uint64_t>> m_Ended;
    // ENet peers that took a connect and wait for its acknowledgement, in the
    // order they were seen, with the connect's identity.
    std::vector<std::pair<_ENetPeer*, uint32_t>> m_HalfOpen;
    // Scratch of AdmitConnect: which of the host's peers m_HalfOpen holds.
    std::vector<uint8_t> m_Tracked;
    // What NoteDatagram saw for TakeNotes: the peers datagrams came to (each
    // once, by its index), the pieces of packets not yet whole (by peer index
    // and key); and the connections whose figures moved in the service.
    std::vector<size_t> m_NotedPeers;
    std::vector<uint8_t> m_Noted;
    std::vector<std::pair<size_t, uint64_t>> m_NotedPieces;
    // One list's pieces as they are looked up (kept for their room).
    std::vector<uint64_t> m_NotedKeys;
    std::vector<size_t> m_NotedArrived;
    std::vector<const _ENetIncomingCommand*> m_NotedCommands;
    std::vector<bool> m_Settled;
    std::vector<PeerCore::Link> m_Touched;
    std::vector<PeerCore::Link> m_Changed;
    // When each piece of ours on the wire times out (a heap, the earliest
    // first), and its time-out: the copy it was, by its peer and connection,
    // channel and sequence, and its place among the sends.
    struct Deadline
    {
        uint32_t atMs = 0;
        uint32_t timeoutMs = 0;
        _ENetPeer* peer = nullptr;
        uint32_t connectID = 0;
        uint8_t channel = 0;
        uint16_t sequence = 0;
        uint64_t stamp = 0;
        // The heap's order (ENet's milliseconds wrap).
        static bool Later(const Deadline& a, const Deadline& b) { return static_cast<int32_t>(a.atMs - b.atMs) > 0; }
    };
    std::vector<Deadline> m_Deadlines;
    // The peers woken for the last service, with their connections.
    std::vector<std::pair<_ENetPeer*, uint32_t>> m_Woken;
    mutable uint64_t m_CommandsVisited = 0;
    uint64_t m_SendPassLooks = 0;
    // When the handshakes' windows were last looked at.
    uint64_t m_HandshakesCheckedMs = 0;
    PeerCore m_Core;
    // Whether the socket was drained in this frame (since the last flush, or
    // the last Receive that found nothing).
    bool m_DrainedThisFrame = false;
    // When the frame's first drain began (negative before it): the time the
    // slow-reader rule's figures are read as of.
    double m_DrainedAt = -1.0;
    uint32_t m_IncomingBandwidth = 0;
    uint32_t m_MinimumIncomingBandwidth = kMinimumIncomingBandwidth;
    size_t m_ResentRecords = 0;
    uint32_t m_PingIntervalMs = 0;
    uint32_t m_TimeoutLimit = 0;
    uint32_t m_TimeoutMinimumMs = 0;
    uint32_t m_TimeoutMaximumMs = 0;
};
