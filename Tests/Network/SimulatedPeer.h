#pragma once
// The kit's peer over the simulated transport: the kit's own PeerCore (lanes,
// windows from the transport's figures, what arrives, calls by name, the
// connections it gives up on) bound to SimulatedENet as ENetNetworkPeer
// binds it to ENet. The handshake is the transport's (a connection arrives
// past it); what the ENet binding does beside the core (raising a small
// announced bandwidth to the floor before the throttle reads it, reporting
// ENet's figures) this binding does too.

#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/PeerCore.h"
#include "Tests/Network/ServerModelTransport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class ClockSource;

class SimulatedPeer final : public NetworkPeer, private PeerTransport
{
public:
    // `raiseBandwidthTo`: the least announced bandwidth the transport is let
    // keep (the ENet binding's raise).
    SimulatedPeer(ClockSource& clock, SimulatedENet& transport, const PeerCoreOptions& options,
                  uint32_t raiseBandwidthTo);
    ~SimulatedPeer() override;

    bool Startup(int maximumConnections, int maximumIncoming, const char* bindHost, uint16_t port) override;
    void Shutdown(unsigned waitMs) override;
    bool IsActive() const override { return m_Active; }
    SystemAddress GetOwnAddress() const override { return m_OwnAddress; }
    NetworkGUID GetGUID() const override { return NetworkGUID{1}; }
    int GetNumberOfConnections() const override { return m_Core.CountOpen(); }
    int GetMaximumNumberOfPeers() const override { return m_MaximumConnections; }
    void SetIncomingPassword(const void*, size_t) override {}
    std::string GetIncomingPassword() const override { return {}; }
    void AddToBanList(uint32_t) override {}
    void ClearBanList() override {}
    bool Connect(const char*, uint16_t, const void*, size_t, const ConnectOptions&) override { return false; }
    bool Connect(const SystemAddress&, const void*, size_t, const ConnectOptions&) override { return false; }
    void CloseConnection(const SystemAddress& address, bool notify) override;
    void RefuseConnection(const SystemAddress& address) override;
    bool IsConnected(const SystemAddress& address) const override { return m_Core.IsOpen(address); }
    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override;
    bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override;
    RelayVerdict MayRelay(const SystemAddress& origin, size_t bytes, size_t recipients) const override
    {
        return m_Core.MayRelay(origin, bytes, recipients);
    }
    bool HasLaneRoom(const SystemAddress& cause, size_t bytes, const SystemAddress& receiver) const override
    {
        return m_Core.HasLaneRoom(cause, bytes, receiver);
    }
    void SetCause(const SystemAddress& cause) override { m_Core.SetCause(cause); }
    void SetSubject(const SendSubject& subject) override { m_Core.SetSubject(subject); }
    size_t SendReplay(const SystemAddress& address, ReplaySource next) override
    {
        return m_Core.SendReplay(address, std::move(next));
    }
    NetworkPacket* Receive() override;
    void DeallocatePacket(NetworkPacket* packet) override { delete packet; }
    void Flush() override;
    void RegisterRPC(const std::string& name, RPCHandler handler) override
    {
        m_Core.RegisterRPC(name, std::move(handler));
    }
    void UnregisterRPC(const std::string& name) override { m_Core.UnregisterRPC(name); }
    bool RPC(const std::string& name, const BitStream* parameters, PacketPriority, PacketReliability reliability,
             int channel, const SystemAddress& address, bool broadcast, const uint64_t* timestamp) override
    {
        return m_Core.RPC(name, parameters, reliability, channel, address, broadcast, timestamp);
    }
    bool RPCThroughProxy(const std::string& name, const BitStream* parameters, PacketPriority,
                         PacketReliability reliability, int channel, const SystemAddress& proxy,
                         const SystemAddress& target, const uint64_t* timestamp) override
    {
        return m_Core.RPCThroughProxy(name, parameters, reliability, channel, proxy, target, timestamp);
    }
    bool HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender, std::string& error) override
    {
        return m_Core.HandleRPCPacket(data, length, sender, error);
    }
    bool Ping(const char*, uint16_t) override { return false; }
    uint64_t GetTime() const override;

private:
    struct Connection
    {
        SimulatedENet::Link transportLink = 0;
        PeerCore::Link link = 0;
        SystemAddress address;
    };
    struct Charge
    {
        PeerCore::Link link = 0;
        SendLanes::Origin origin = SendLanes::kOwn;
        size_t bytes = 0;
    };

    bool Hand(Handle handle, uint64_t link, const SendLanes::Message& message) override;
    void GetFigures(Handle handle, Figures& figures) const override;
    void Drop(Handle handle) override;
    void Pace(Handle handle, size_t bytes) override;

    void Service();
    Connection* FindTransportLink(SimulatedENet::Link link);
    Connection* Find(const SystemAddress& address);
    void Forget(Connection* connection);
    void RaiseSmallBandwidths();

    ClockSource& m_Clock;
    SimulatedENet& m_Transport;
    uint32_t m_MinimumIncomingBandwidth;
    PeerCore m_Core;
    bool m_Active = false;
    // As the ENet binding: the transport is serviced at least once between
    // flushes, however many messages wait to be taken.
    bool m_ServicedSinceFlush = false;
    SystemAddress m_OwnAddress;
    int m_MaximumConnections = 0;
    std::vector<std::unique_ptr<Connection>> m_Connections;
    std::map<uint64_t, Charge> m_Charges;
    uint64_t m_NextCharge = 0;
};
