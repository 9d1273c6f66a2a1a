/*
 * Declares a NetworkPeer that plays only the accepting side: it dials, pings and proxies nothing,
 * and ignores passwords and bans. Each client is one Connection entry, which ties the address
 * callers use to a transport link and a lane in the send policy. Registering, reading and
 * dispatching calls by name is left to a second, embedded peer. Packets for the caller are raw
 * pointers, taken with Receive and given back through DeallocatePacket.
 */
#pragma once
// The server's peer in the model search: the kit's send policy (SendLanes)
// fed as the kit's ENet peer feeds it, over the simulated transport in place
// of ENet. The handshake is the transport's (a connection arrives connected);
// everything past it (lanes, windows from ENet's figures, the slow-reader
// rule, closures, reassembly's bound, calls by name) is the peer's.

#include "Runtime/Network/Kit/ENetNetworkPeer.h"
#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/SendLanes.h"
#include "Tests/Network/ServerModelTransport.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ClockSource;

struct ModelPeerOptions
{
    // Its defaults are those of SendLanesOptions, so a run that sets nothing gets the kit's own
    // limits.
    SendLanesOptions lanes;
    // Incoming packets not yet whole, for all connections together.
    size_t reassemblyBytes = 8 * 1024 * 1024;
    // An announced downstream bandwidth below this is taken to be this.
    uint32_t minimumIncomingBandwidth = 16 * 1024;
};

class ModelPeer final : public NetworkPeer
{
public:
    ModelPeer(ClockSource& clock, SimulatedTransport& transport, const ModelPeerOptions& options);
    ~ModelPeer() override;

    bool Startup(int maximumConnections, int maximumIncoming, const char* bindHost, uint16_t port) override;
    void Shutdown(unsigned waitMs) override;
    bool IsActive() const override { return m_Active; }
    SystemAddress GetOwnAddress() const override { return m_OwnAddress; }
    // The same for every instance, so a GUID cannot tell two model peers apart; addresses do that.
    NetworkGUID GetGUID() const override { return NetworkGUID{1}; }
    int GetNumberOfConnections() const override { return static_cast<int>(m_Connections.size()); }
    int GetMaximumNumberOfPeers() const override { return m_MaximumConnections; }
    void SetIncomingPassword(const void*, size_t) override {}
    std::string GetIncomingPassword() const override { return {}; }
    void AddToBanList(uint32_t) override {}
    void ClearBanList() override {}
    // Both overloads report failure at once: links start on the transport's side, never here.
    bool Connect(const char*, uint16_t, const void*, size_t, const ConnectOptions&) override { return false; }
    bool Connect(const SystemAddress&, const void*, size_t, const ConnectOptions&) override { return false; }
    void CloseConnection(const SystemAddress& address, bool notify) override;
    void RefuseConnection(const SystemAddress& address) override;
    // Rests on Find giving null for an address that has no entry.
    bool IsConnected(const SystemAddress& address) const override { return Find(address) != nullptr; }
    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override;
    bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override;
    RelayVerdict MayRelay(const SystemAddress& origin, size_t bytes, size_t recipients) const override;
    // Only stores the address; the call itself sends nothing.
    void SetRelayOrigin(const SystemAddress& origin) override { m_RelayOrigin = origin; }
    void SetOrderedAfter(const SystemAddress& origin) override { m_OrderedAfter = origin; }
    size_t SendReplay(const SystemAddress& address, ReplaySource next) override;
    NetworkPacket* Receive() override;
    // The packet must come from plain new to match this delete. Null does no harm, but the pointer
    // is dead afterwards.
    void DeallocatePacket(NetworkPacket* packet) override { delete packet; }
    void Flush() override;
    void RegisterRPC(const std::string& name, RPCHandler handler) override;
    void UnregisterRPC(const std::string& name) override { m_Calls.UnregisterRPC(name); }
    bool RPC(const std::string& name, const BitStream* parameters, PacketPriority priority,
             PacketReliability reliability, int channel, const SystemAddress& address, bool broadcast,
             const uint64_t* timestamp) override;
    bool RPCThroughProxy(const std::string&, const BitStream*, PacketPriority, PacketReliability, int,
                         const SystemAddress&, const SystemAddress&, const uint64_t*) override
    {
        return false;
    }
    // The result and the error text are the embedded peer's, passed on unchanged.
    bool HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender, std::string& error) override
    {
        return m_Calls.HandleRPCPacket(data, length, sender, error);
    }
    bool Ping(const char*, uint16_t) override { return false; }
    uint64_t GetTime() const override;

    // The call names registered, in order (the protocol's calls by name).
    const std::vector<std::string>& GetRegisteredNames() const { return m_Names; }

private:
    // One client under its three names: link for the transport, address for callers, lane for
    // SendLanes. Link and lane are separate numberings, so one must not be used for the other.
    struct Connection
    {
        SimulatedTransport::Link link = 0;
        SystemAddress address;
        SendLanes::ConnectionID lane = 0;
    };
    struct Charge
    {
        SendLanes::ConnectionID lane = 0;
        size_t bytes = 0;
        // Counts as the server's own unless another origin is filled in.
        SendLanes::Origin origin = SendLanes::kOwn;
    };
    // Const, yet it yields a mutable Connection, as unique_ptr does not pass constness on. The
    // pointer is valid only until its entry leaves m_Connections.
    Connection* Find(const SystemAddress& address) const;
    Connection* FindLink(SimulatedTransport::Link link) const;
    void Service();
    void FillWindow(Connection& connection);
    void FillWindows();
    void CloseGivenWay();
    void CloseOverflowing(Connection& connection, const std::string& why);
    void DropConnection(Connection& connection, int report);
    void QueueNotice(int identifier, const SystemAddress& address);
    void BoundReassembly();

    // Held by reference, as is the transport: both must outlive the peer.
    ClockSource& m_Clock;
    SimulatedTransport& m_Transport;
    ModelPeerOptions m_Options;
    // Declared after m_Options, and members are built in declaration order, so it can be
    // constructed from the stored options.
    SendLanes m_Lanes;
    // Calls by name: the kit's registry and frame reader.
    ENetNetworkPeer m_Calls;
    std::vector<std::string> m_Names;
    bool m_Active = false;
    SystemAddress m_OwnAddress;
    int m_MaximumConnections = 0;
    // Held through unique_ptr so that a Connection keeps its address when the vector grows;
    // pointers and references to one survive another being added, but not its own removal.
    std::vector<std::unique_ptr<Connection>> m_Connections;
    // The deque does not free what it points to: clearing it without deleting each packet leaks
    // them.
    std::deque<NetworkPacket*> m_Queue;
    std::map<uint64_t, Charge> m_Charges;
    uint64_t m_NextCharge = 0;
    SendLanes::ConnectionID m_NextLane = 0;
    SystemAddress m_RelayOrigin;
    SystemAddress m_OrderedAfter;
};
