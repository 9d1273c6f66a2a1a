#pragma once
// The kit's peer on ENet. ENet keeps its own clock for retransmits and
// time-outs; everything the kit times itself (connect windows, time stamps)
// reads the ClockSource the peer was made with.

#include "Runtime/Network/Kit/Peer.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;
struct _ENetPacket;

// What waits in ENet for a connection, queued or sent and not yet
// acknowledged, is charged to whoever made the peer send it.
//
// The peer's own sends: each connection may have this much of them waiting,
// so a reader slower than what it is sent cannot take the sender's memory.
// Well above the most a newcomer is sent at once (the buffered calls: 4 MiB
// and 5,000 calls of players, plus the server's own). An unreliable send past
// it is dropped; a reliable one closes the connection.
constexpr size_t kMaximumQueuedBytes = 8 * 1024 * 1024;
constexpr size_t kMaximumQueuedPackets = 16384;
// What waits for all connections together, each packet counted with what
// ENet and the peer keep beside its data. Past it the connection with the
// most waiting is closed to make room (a reader that far behind costs the
// most), and a relay is refused.
constexpr size_t kPacketOverheadBytes = 256;
constexpr size_t kMaximumWaitingBytes = 16 * 1024 * 1024;
// Relays (sends made for a remote peer: a player's calls passed on to the
// others) wait charged to the origin's address, not to the receivers: past
// this share its further relays are refused, and no receiver is closed for
// them. A player's calls are taken within a round trip, so normal play holds
// a few kilobytes here; a burst of a hundred instantiations passed on to 31
// players holds about 1.1 MiB.
constexpr size_t kRelayShareBytes = 2 * 1024 * 1024;
// A connection holding others' relayed calls that takes less than half the
// bandwidth floor a second, while at least the floor waits for it, this many
// seconds in a row is closed: a reader that slow would otherwise hold its
// senders' shares (and so refuse honest senders) for good.
constexpr int kSlowReaderSeconds = 10;
// A peer announcing a smaller downstream bandwidth (bytes a second) is taken
// to have this much: below it ENet's throttle would keep nearly everything
// waiting. An announcement of 0 (no limit) stays as it is.
constexpr uint32_t kMinimumIncomingBandwidth = 16 * 1024;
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
    void SetRelayOrigin(const SystemAddress& origin) override { m_RelayOrigin = origin; }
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

    // What ENet holds for a connection (past the handshake); false when
    // there is none.
    struct TransportState
    {
        size_t queuedBytes = 0;
        size_t queuedPackets = 0;
        // Of the bytes: relays charged to their origins.
        size_t relayedBytes = 0;
        uint32_t incomingBandwidth = 0;
    };
    bool GetTransportState(const SystemAddress& address, TransportState& state) const;
    // What waits for all connections together (with each packet's overhead),
    // and what waits charged to relays of `origin`'s address.
    size_t GetWaitingBytes() const { return m_WaitingBytes; }
    size_t GetRelayedBytes(const SystemAddress& origin) const;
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
    // Hands `data` to ENet for the connection, charged to it (and, when
    // `origin` is assigned, to the origin's relays); false when ENet refuses it.
    bool QueuePacket(Connection& connection, uint8_t channel, const uint8_t* data, size_t length, uint32_t flags,
                     const SystemAddress& origin);
    // The peer's own send: whether it fits the connection's bound.
    bool HasRoomToQueue(const Connection& connection, size_t length) const;
    // Closes connections, most waiting first, until `cost` more fits what
    // waits for all together; false when it still does not.
    bool MakeRoom(size_t cost);
    void CloseOverflowing(Connection& connection, const std::string& why);
    void CloseSlowReaders();
    // The allocator hands back pages once a large backlog has gone.
    void HandPagesBack();
    struct Charge;
    static void OnPacketFreed(_ENetPacket* packet);
    void Release(const Charge& charge, bool taken);
    // What a connection has waiting, with each packet's overhead.
    size_t WaitingCost(const Connection& connection) const;
    // The ledger of the ENet peer a connection holds.
    struct Ledger;
    const Ledger& LedgerOf(const Connection& connection) const;
    void RaiseSmallBandwidths();
    void AnnounceIncomingBandwidth();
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
    // What waits in ENet for each of the host's peers, indexed as ENet's
    // peers: a peer's packets stay charged to it until ENet lets go of them,
    // whichever connection held it.
    struct Ledger
    {
        size_t bytes = 0;
        size_t packets = 0;
        size_t relayedBytes = 0;
        // Every byte ENet sent (unreliable) or had acknowledged (reliable).
        uint64_t taken = 0;
    };
    std::vector<Ledger> m_Ledgers;
    size_t m_WaitingBytes = 0;
    // Its most since the pages were last handed back.
    size_t m_WaitingHigh = 0;
    // Relays waiting, with their overhead, by the origin's binary address.
    std::map<uint32_t, size_t> m_RelayedBytes;
    SystemAddress m_RelayOrigin;
    uint32_t m_IncomingBandwidth = 0;
    uint32_t m_PingIntervalMs = 0;
    uint32_t m_TimeoutLimit = 0;
    uint32_t m_TimeoutMinimumMs = 0;
    uint32_t m_TimeoutMaximumMs = 0;
};
