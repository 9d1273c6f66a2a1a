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
#include <utility>
#include <vector>

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;
struct _ENetPacket;

class ENetNetworkPeer final : public NetworkPeer, private PeerTransport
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
    RelayVerdict MayRelay(const SystemAddress& cause, size_t bytes, size_t recipients) const override;
    bool HasLaneRoom(const SystemAddress& cause, size_t bytes, const SystemAddress& receiver) const override
    {
        return m_Core.HasLaneRoom(cause, bytes, receiver);
    }
    size_t SendReplay(const SystemAddress& address, ReplaySource next) override;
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
    void QueueNotice(int identifier, const SystemAddress& address, const NetworkGUID& guid)
    {
        m_Core.Notice(identifier, address, guid);
    }
    Connection* FindConnection(const SystemAddress& address) const;
    bool TakeRawDatagram();
    // Counts, from the datagram being received, the copies its sender read
    // again: the acknowledgements ENet itself drops as repeats.
    void NoteAcknowledgements();
    // Whether ENet may handle the datagram being received: a connect takes
    // the place of its source's half-open one, else, when it finds no room,
    // of the oldest half-open connect.
    bool AdmitConnect();
    int CountConnections(bool incoming, bool connected) const;
    void BecomeConnected(Connection& connection);
    // The transport below the core: a message handed to ENet carries its
    // charge to ENet's free callback.
    bool Hand(Handle handle, uint64_t link, const SendLanes::Message& message) override;
    void GetFigures(Handle handle, Figures& figures) const override;
    void Drop(Handle handle) override;
    struct Charge;
    static void OnPacketFreed(_ENetPacket* packet);
    void RaiseSmallBandwidths();
    void AnnounceIncomingBandwidth();
    // Closes a connection in the handshake that holds more of an incoming
    // packet than its messages; the core bounds the rest.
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
    // ENet peers that took a connect and wait for its acknowledgement, in the
    // order they were seen, with the connect's identity.
    std::vector<std::pair<_ENetPeer*, uint32_t>> m_HalfOpen;
    // Scratch of AdmitConnect: which of the host's peers m_HalfOpen holds.
    std::vector<uint8_t> m_Tracked;
    // Scratch of NoteAcknowledgements: the commands a datagram acknowledged.
    std::vector<uint32_t> m_AcknowledgedHere;
    PeerCore m_Core;
    bool m_ServicedSinceFlush = false;
    uint32_t m_IncomingBandwidth = 0;
    uint32_t m_PingIntervalMs = 0;
    uint32_t m_TimeoutLimit = 0;
    uint32_t m_TimeoutMinimumMs = 0;
    uint32_t m_TimeoutMaximumMs = 0;
};
