/*
 * Adapts the NetworkPeer interface to PeerCore, so that one test process plays both ends of each
 * connection. What a remote peer says enters through Join and Deliver and comes out of Receive;
 * what the engine sends goes into the core, and the test collects it with Take. Both directions
 * share the core and a map from address to connection. A frame is a run of Receive calls closed by
 * Flush, which lets the next frame's first Receive service the core again. Free functions at the
 * end create a peer, remember the latest and delete it.
 */
#pragma once
// A NetworkPeer without sockets on the kit's own PeerCore: what the engine's
// peer does beside ENet runs as it is, over the simulated transport. A test
// puts it in through SetNetworkPeerFactory (CreateSimulatedPeer), lets
// remote peers join, deliver messages and take what they were handed, and
// reports each connection's figures as ENet would.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/PeerCore.h"
#include "Tests/Network/SimulatedTransport.h"

#include <map>
#include <string>

class SimulatedNetworkPeer final : public NetworkPeer
{
public:
    // The clock is held by reference, here and for GetTime, so it must outlive the peer.
    explicit SimulatedNetworkPeer(ClockSource& clock) : m_Clock(clock), m_Core(m_Transport, clock) {}

    // ---- The remote side
    // A peer at `address` connects (past the handshake).
    SimulatedTransport::Connection& Join(const SystemAddress& address)
    {
        SimulatedTransport::Connection& connection = m_Transport.Open(m_Core, address);
        // A second join from the same address and port replaces the pointer, so Find, Deliver and
        // Take then reach the newer connection.
        m_Connections[Key(address)] = &connection;
        // The GUID is made of the address without its port: two peers joining from one address on
        // different ports have separate map keys but equal GUIDs.
        m_Core.Notice(kPacketNewIncomingConnection, address, NetworkGUID{address.binaryAddress});
        return connection;
    }
    // A message from `address`, as the transport delivers it.
    void Deliver(const SystemAddress& address, const BitStream& message)
    {
        // A message from an address that never joined is dropped without a word. Forget leaves its
        // entry in the map, so one from a closed connection still goes to the core under its old
        // link.
        if (SimulatedTransport::Connection* connection = Find(address))
            m_Core.Deliver(connection->link, message.GetData(), message.GetNumberOfBytesUsed());
    }
    SimulatedTransport::Connection* Find(const SystemAddress& address) const
    {
        auto found = m_Connections.find(Key(address));
        return found != m_Connections.end() ? found->second : nullptr;
    }
    size_t Take(const SystemAddress& address, size_t count = SIZE_MAX)
    {
        SimulatedTransport::Connection* connection = Find(address);
        return connection != nullptr ? m_Transport.Take(m_Core, *connection, count) : 0;
    }
    PeerCore& GetCore() { return m_Core; }

    // ---- NetworkPeer
    bool Startup(int maximumConnections, int, const char*, uint16_t port) override
    {
        m_Active = true;
        m_Maximum = maximumConnections;
        // No socket is bound, so the port is merely recorded: 0 becomes 25000, 7000 stays 7000.
        m_Own.port = port != 0 ? port : 25000;
        return true;
    }
    void Shutdown(unsigned) override
    {
        m_Active = false;
        m_Core.Clear();
    }
    bool IsActive() const override { return m_Active; }
    SystemAddress GetOwnAddress() const override { return m_Own; }
    NetworkGUID GetGUID() const override { return NetworkGUID{9}; }
    int GetNumberOfConnections() const override { return m_Core.CountOpen(); }
    int GetMaximumNumberOfPeers() const override { return m_Maximum; }
    void SetIncomingPassword(const void*, size_t) override {}
    std::string GetIncomingPassword() const override { return {}; }
    void AddToBanList(uint32_t) override {}
    void ClearBanList() override {}
    // Both forms of Connect refuse, since connections come into being through Join alone.
    bool Connect(const char*, uint16_t, const void*, size_t, const ConnectOptions&) override { return false; }
    bool Connect(const SystemAddress&, const void*, size_t, const ConnectOptions&) override { return false; }
    void CloseConnection(const SystemAddress& address, bool) override { Forget(address); }
    void RefuseConnection(const SystemAddress& address) override { Forget(address); }
    bool IsConnected(const SystemAddress& address) const override { return m_Core.IsOpen(address); }
    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override
    {
        return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, channel, address,
                    broadcast);
    }
    bool Send(const uint8_t* data, size_t length, PacketPriority, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast) override
    {
        // Priority ends here: the core is given only the reliability and the channel.
        return m_Core.Send(data, length, reliability, channel, address, broadcast);
    }
    RelayVerdict MayRelay(const SystemAddress& cause, size_t bytes, size_t recipients) const override
    {
        return m_Core.MayRelay(cause, bytes, recipients);
    }
    bool HasLaneRoom(const SystemAddress& cause, size_t bytes, const SystemAddress& receiver) const override
    {
        return m_Core.HasLaneRoom(cause, bytes, receiver);
    }
    void SetCause(const SystemAddress& cause) override { m_Core.SetCause(cause); }
    void SetSubject(const SendSubject& subject) override { m_Core.SetSubject(subject); }
    size_t SendReplay(const SystemAddress& address, ReplaySource next, ReplayBacklog backlog) override
    {
        return m_Core.SendReplay(address, std::move(next), std::move(backlog));
    }
    NetworkPacket* Receive() override
    {
        // The transport is serviced once a frame, as ENet's is.
        if (!m_Serviced)
        {
            // A caller that drains with repeated calls gets the service on the first one; the
            // later ones go straight to Take until Flush lowers the flag.
            m_Serviced = true;
            m_Core.BoundReassembly();
            m_Core.AfterService();
        }
        return m_Core.Take();
    }
    // The caller owns what Receive returned and must bring it back once; null is harmless to
    // delete.
    void DeallocatePacket(NetworkPacket* packet) override { delete packet; }
    void Flush() override
    {
        m_Core.FillWindows();
        // Without this the next frame's Receive would skip BoundReassembly and AfterService.
        m_Serviced = false;
    }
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
    // The fraction is cut off, not rounded: a clock at 1.2345 gives 1234.
    uint64_t GetTime() const override { return static_cast<uint64_t>(m_Clock.Now() * 1000.0); }

private:
    static uint64_t Key(const SystemAddress& address)
    {
        // Widened before the shift, so the address's high bits survive above the port's 16.
        // Address 2 with port 5 gives 2 * 65536 + 5 = 131077.
        return (static_cast<uint64_t>(address.binaryAddress) << 16) | address.port;
    }
    void Forget(const SystemAddress& address)
    {
        if (SimulatedTransport::Connection* connection = Find(address))
        {
            m_Core.Close(connection->link);
            // The map entry stays, so a test can still Find the connection and read this mark.
            connection->dropped = true;
        }
    }

    ClockSource& m_Clock;
    // Must stay declared before m_Core, which is constructed on it: members are built in this
    // order and destroyed in reverse, so the core never outlives its transport.
    SimulatedTransport m_Transport;
    PeerCore m_Core;
    // Borrowed pointers to what the transport opened; this class neither deletes them nor removes
    // entries.
    std::map<uint64_t, SimulatedTransport::Connection*> m_Connections;
    SystemAddress m_Own = SystemAddress::FromOctets(127, 0, 0, 2, 0);
    bool m_Active = false;
    bool m_Serviced = false;
    int m_Maximum = 0;
};

// Returns a reference so that CreateSimulatedPeer can assign through it. Being inline, it shares
// one static pointer among all sources that include this header; null until a peer is created.
inline SimulatedNetworkPeer*& LastSimulatedPeer()
{
    static SimulatedNetworkPeer* peer = nullptr;
    return peer;
}
inline NetworkPeer* CreateSimulatedPeer(ClockSource& clock)
{
    // The factory's caller sees only a NetworkPeer, so a test reaches Join, Deliver and Take
    // through LastSimulatedPeer. Creating another peer redirects that pointer.
    LastSimulatedPeer() = new SimulatedNetworkPeer(clock);
    return LastSimulatedPeer();
}
inline void DestroySimulatedPeer(NetworkPeer* peer)
{
    // The cast is unchecked, so only peers from CreateSimulatedPeer may come here.
    // LastSimulatedPeer is not reset and must not be followed once its peer is deleted.
    delete static_cast<SimulatedNetworkPeer*>(peer);
}
