#pragma once
// The kit's peer on ENet. ENet keeps its own clock for retransmits and
// time-outs; everything the kit times itself (connect windows, time stamps)
// reads the ClockSource the peer was made with.

#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/SendLanes.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;
struct _ENetPacket;

// What the peer sends its connections waits in its own lanes (SendLanes:
// the policy, its sizes and why); ENet is handed a window of it at a time.
//
// A connection's own bound: the peer's own sends waiting for it, in bytes
// and messages. Well above the most a newcomer is sent at once besides its
// replay, which is sent from the buffer as it takes it. An unreliable send
// past it is dropped; a reliable one closes the connection.
constexpr size_t kMaximumQueuedBytes = 8 * 1024 * 1024;
constexpr size_t kMaximumQueuedPackets = 16384;
// What is queued for all connections together, each message counted with
// what ENet and the peer keep beside its data; past it the holder furthest
// over its fair share gives way.
constexpr size_t kPacketOverheadBytes = 256;
constexpr size_t kMaximumWaitingBytes = 16 * 1024 * 1024;
// One origin's relays waiting for one receiver: 31 such lanes hold under
// 2 MiB, and 256 calls are 25 seconds of normal play.
constexpr size_t kRelayLaneBytes = 64 * 1024;
constexpr size_t kRelayLaneMessages = 256;
// The least ENet is handed for a connection at a time.
constexpr size_t kMinimumWindowBytes = 64 * 1024;
// A connection that took less than the floor (below) a second over this
// many seconds, while at least the floor waited for it throughout, is closed.
constexpr int kSlowReaderSeconds = 10;
// A peer announcing a smaller downstream bandwidth (bytes a second) is taken
// to have this much: below it ENet's throttle would keep nearly everything
// waiting. An announcement of 0 (no limit) stays as it is.
constexpr uint32_t kMinimumIncomingBandwidth = 16 * 1024;
// What arrives in pieces waits in ENet until whole (each connection may hold
// up to the largest packet): all connections together hold at most this
// much, and one still in the handshake no more than its messages.
constexpr size_t kMaximumReassemblyBytes = 8 * 1024 * 1024;
constexpr size_t kHandshakeReassemblyBytes = 256;
// When this much that waited has gone since the allocator last handed pages
// back (a closed or departed reader's backlog), it hands them back again.
constexpr size_t kTrimAfterBytes = 4 * 1024 * 1024;

class ENetNetworkPeer final : public NetworkPeer
{
public:
    explicit ENetNetworkPeer(ClockSource& clock);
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
    RelayVerdict MayRelay(const SystemAddress& origin, size_t bytes, size_t recipients) const override;
    size_t SendReplay(const SystemAddress& address, ReplaySource next) override;
    void SetRelayOrigin(const SystemAddress& origin) override { m_RelayOrigin = origin; }
    void SetOrderedAfter(const SystemAddress& origin) override { m_OrderedAfter = origin; }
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
    struct TransportState
    {
        size_t queuedBytes = 0;
        size_t queuedPackets = 0;
        // Of them: the peer's own sends (its bound's), and relays.
        size_t ownBytes = 0;
        size_t ownPackets = 0;
        size_t relayedBytes = 0;
        // What ENet holds of it.
        size_t windowBytes = 0;
        uint32_t incomingBandwidth = 0;
    };
    bool GetTransportState(const SystemAddress& address, TransportState& state) const;
    // What waits for all connections together (with each message's
    // overhead), what of it is queued (the shared pool), and what waits
    // charged to relays of `origin`'s address.
    size_t GetWaitingBytes() const { return m_Lanes.GetWaitingBytes(); }
    size_t GetQueuedBytes() const { return m_Lanes.GetQueuedBytes(); }
    size_t GetRelayedBytes(const SystemAddress& origin) const;
    // How often the allocator was asked to hand pages back.
    size_t CountPageHandBacks() const { return m_PageHandBacks; }
    // ENet's peers that hold anything (connected, connecting or
    // disconnecting), this peer's connections or not.
    size_t CountPeersInUse() const;
    // The downstream bandwidth (bytes a second, 0: no limit) this peer
    // announces to its connections, as a slow device would: with the connects
    // of a peer started after this, and again after each service.
    void SetIncomingBandwidth(uint32_t bytesPerSecond);

    struct Connection;

private:
    void Service(uint32_t waitMs);
    void HandleEvent(const _ENetEvent& event);
    void HandleHandshake(Connection& connection, const uint8_t* data, size_t length);
    void RejectMessage(Connection& connection, const char* what);
    void CloseExpiredHandshakes();
    void ApplyTimeouts(_ENetPeer* peer) const;
    static void KeepThrottleUp(_ENetPeer* peer);
    // Forgets the connection; `report` (0: none) becomes a packet from it.
    void DropConnection(Connection& connection, int report);
    void SendHandshake(Connection& connection, const uint8_t* data, size_t length);
    void QueueNotice(int identifier, const SystemAddress& address, const NetworkGUID& guid);
    Connection* FindConnection(const SystemAddress& address) const;
    bool TakeRawDatagram();
    // Whether ENet may handle the datagram being received: a connect takes
    // the place of its source's half-open one, else, when it finds no room,
    // of the oldest half-open connect.
    bool AdmitConnect();
    int CountConnections(bool incoming, bool connected) const;
    void BecomeConnected(Connection& connection);
    // Hands `data` to ENet for the connection, in its window (the
    // handshake's messages in none); false when ENet refuses it.
    bool QueuePacket(Connection& connection, uint8_t channel, const uint8_t* data, size_t length, uint32_t flags,
                     SendLanes::Origin origin);
    // Hands ENet what the connection's window has room for.
    void FillWindow(Connection& connection);
    void FillWindows();
    // Closes the connections the lanes gave up on.
    void CloseGivenWay();
    void CloseOverflowing(Connection& connection, const std::string& why);
    // The allocator hands back pages once a large backlog has gone.
    void HandPagesBack();
    struct Charge;
    static void OnPacketFreed(_ENetPacket* packet);
    void RaiseSmallBandwidths();
    void AnnounceIncomingBandwidth();
    // Closes what holds too much of the incoming packets not yet whole.
    void BoundReassembly();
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
    std::vector<std::unique_ptr<Connection>> m_Connections;
    std::deque<NetworkPacket*> m_Queue;
    // Transparent: a call's name is looked up where it lies in the frame.
    std::map<std::string, RPCHandler, std::less<>> m_RPCs;
    // ENet peers that took a connect and wait for its acknowledgement, in the
    // order they were seen, with the connect's identity.
    std::vector<std::pair<_ENetPeer*, uint32_t>> m_HalfOpen;
    // Scratch of AdmitConnect: which of the host's peers m_HalfOpen holds.
    std::vector<uint8_t> m_Tracked;
    SendLanes m_Lanes;
    SendLanes::ConnectionID m_NextLane = 0;
    // The most that waited since the pages were last handed back.
    size_t m_WaitingHigh = 0;
    size_t m_PageHandBacks = 0;
    SystemAddress m_RelayOrigin;
    SystemAddress m_OrderedAfter;
    uint32_t m_IncomingBandwidth = 0;
    uint32_t m_PingIntervalMs = 0;
    uint32_t m_TimeoutLimit = 0;
    uint32_t m_TimeoutMinimumMs = 0;
    uint32_t m_TimeoutMaximumMs = 0;
};
