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

// What one connection may have waiting in ENet, queued or sent and not yet
// acknowledged: a reader slower than what is sent to it must not take the
// sender's memory. Well above the most a newcomer is sent at once (the
// buffered calls: 4 MiB and 5,000 calls of players, plus the server's own).
// An unreliable send past it is dropped; a reliable one closes the
// connection.
constexpr size_t kMaximumQueuedBytes = 8 * 1024 * 1024;
constexpr size_t kMaximumQueuedPackets = 16384;
// A peer announcing a smaller downstream bandwidth (bytes a second) is taken
// to have this much: below it ENet's throttle would keep nearly everything
// waiting.
constexpr uint32_t kMinimumIncomingBandwidth = 16 * 1024;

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
    bool IsConnected(const SystemAddress& address) const override;

    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override;
    bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override;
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
        uint32_t incomingBandwidth = 0;
    };
    bool GetTransportState(const SystemAddress& address, TransportState& state) const;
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
    // Whether `length` more bytes fit what the connection may have waiting.
    bool HasRoomToQueue(Connection& connection, size_t length) const;
    void CloseOverflowing(Connection& connection);
    // Counts are taken again after ENet sent or acknowledged.
    void ForgetQueueCounts();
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
    uint32_t m_IncomingBandwidth = 0;
    uint32_t m_PingIntervalMs = 0;
    uint32_t m_TimeoutLimit = 0;
    uint32_t m_TimeoutMinimumMs = 0;
    uint32_t m_TimeoutMaximumMs = 0;
};
