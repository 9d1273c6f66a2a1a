/*
 * Runs the kit's PeerCore over SimulatedENet, so a test drives the real lanes and windows without
 * sockets. Receive services the transport when needed, turning its events into core notices and
 * deliveries, and then takes one packet from the core. Going out, Flush has the core fill its
 * windows, and Hand passes each message on under a token. m_Charges keeps what that token stands
 * for until the transport frees it, which is when the core gets its bytes credited back. The
 * core's handles are raw pointers into m_Connections, so the core must let go of a connection
 * before it is destroyed.
 */
#include "Tests/Network/SimulatedPeer.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Utilities/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

SimulatedPeer::SimulatedPeer(ClockSource& clock, SimulatedENet& transport, const PeerCoreOptions& options,
                             uint32_t raiseBandwidthTo)
    : m_Clock(clock), m_Transport(transport), m_MinimumIncomingBandwidth(raiseBandwidthTo),
      m_Core(*this, clock, options)
{
    // The transport knows a message only by its token; this turns the token back into the link,
    // lane origin and size the core counted. A token with no charge, such as one freed after
    // Shutdown cleared the map, is ignored.
    m_Transport.onFreed = [this](uint64_t token, bool sent) {
        auto charge = m_Charges.find(token);
        if (charge == m_Charges.end())
            return;
        // Copied, because erasing the entry destroys the charge the iterator points to.
        const Charge freed = charge->second;
        m_Charges.erase(charge);
        m_Core.Released(freed.link, freed.origin, freed.bytes, sent);
    };
}

SimulatedPeer::~SimulatedPeer()
{
    // Shutdown comes first so that frees caused by disconnecting still reach a live object; then
    // the callback is removed, since it captures this and the transport outlives the peer.
    Shutdown(0);
    m_Transport.onFreed = nullptr;
}

uint64_t SimulatedPeer::GetTime() const
{
    // The fraction is cut, not rounded: a clock at 1.2347 gives 1234.
    return static_cast<uint64_t>(m_Clock.Now() * 1000.0);
}

bool SimulatedPeer::Startup(int maximumConnections, int, const char*, uint16_t port)
{
    if (m_Active || maximumConnections <= 0)
        return false;
    m_Active = true;
    // Nothing is bound here: the address is only what GetOwnAddress reports, with port 0 reported
    // as 7000.
    m_OwnAddress = SystemAddress::FromOctets(10, 0, 0, 1, port ? port : 7000);
    m_MaximumConnections = maximumConnections;
    return true;
}

void SimulatedPeer::Shutdown(unsigned)
{
    if (!m_Active)
        return;
    for (const auto& connection : m_Connections)
        m_Transport.Disconnect(connection->transportLink);
    m_Connections.clear();
    m_Core.Clear();
    m_Charges.clear();
    m_Active = false;
}

SimulatedPeer::Connection* SimulatedPeer::FindTransportLink(SimulatedENet::Link link)
{
    for (const auto& connection : m_Connections)
        if (connection->transportLink == link)
            return connection.get();
    return nullptr;
}

SimulatedPeer::Connection* SimulatedPeer::Find(const SystemAddress& address)
{
    for (const auto& connection : m_Connections)
        if (connection->address == address)
            return connection.get();
    return nullptr;
}

void SimulatedPeer::Forget(Connection* connection)
{
    // This destroys the Connection, so pointers to it, the core's handle included, dangle
    // afterwards. A pointer that is not in the list removes nothing.
    std::erase_if(m_Connections, [&](const auto& each) { return each.get() == connection; });
}

void SimulatedPeer::CloseConnection(const SystemAddress& address, bool)
{
    Connection* connection = Find(address);
    if (connection == nullptr)
        return;
    // Kept aside because Forget destroys the connection before the transport is told to
    // disconnect. Charges still out for it stay in m_Charges until the transport frees them.
    const SimulatedENet::Link link = connection->transportLink;
    m_Core.DropWaiting(address);
    m_Core.Close(connection->link);
    Forget(connection);
    m_Transport.Disconnect(link);
}

void SimulatedPeer::RefuseConnection(const SystemAddress& address)
{
    CloseConnection(address, true);
}

bool SimulatedPeer::Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
                         const SystemAddress& address, bool broadcast)
{
    return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, channel, address, broadcast);
}

bool SimulatedPeer::Send(const uint8_t* data, size_t length, PacketPriority, PacketReliability reliability, int channel,
                         const SystemAddress& address, bool broadcast)
{
    return m_Active && m_Core.Send(data, length, reliability, channel, address, broadcast);
}

NetworkPacket* SimulatedPeer::Receive()
{
    // After a Flush the first call services even if packets wait, so a long backlog cannot keep
    // the transport from being read. Later calls only take, until the core has nothing left and
    // servicing is needed again.
    if (!m_Core.HasIncoming() || !m_ServicedSinceFlush)
        Service();
    return m_Core.Take();
}

void SimulatedPeer::RaiseSmallBandwidths()
{
    // As the ENet binding does, before the throttle reads the announcement.
    for (const auto& connection : m_Connections)
    {
        SimulatedENet::Figures figures;
        // An announced 0 means no limit in ENet, so it must not be raised. With a floor of 100000,
        // an announcement of 50000 becomes 100000, while 0 and 200000 stay as they are.
        if (m_Transport.GetFigures(connection->transportLink, figures) && figures.incomingBandwidth != 0 &&
            figures.incomingBandwidth < m_MinimumIncomingBandwidth)
            m_Transport.SetIncomingBandwidth(connection->transportLink, m_MinimumIncomingBandwidth);
    }
}

void SimulatedPeer::Service()
{
    if (!m_Active)
        return;
    m_ServicedSinceFlush = true;
    RaiseSmallBandwidths();
    SimulatedENet::Event event;
    while (m_Transport.Service(event))
    {
        switch (event.type)
        {
        case SimulatedENet::Event::kConnect:
        {
            // With a maximum of 2 and two open, a third is disconnected without a Connection being
            // made, so its later events find no match and raise no notice.
            if (m_Core.CountOpen() >= m_MaximumConnections)
            {
                m_Transport.Disconnect(event.link);
                break;
            }
            auto connection = std::make_unique<Connection>();
            connection->transportLink = event.link;
            if (const SimulatedENet::Path* path = m_Transport.GetPath(event.link))
                connection->address = SystemAddress{path->binaryAddress, path->port};
            const NetworkGUID guid{event.link};
            // The handle is the object's heap address, which stays valid when the unique_ptr moves
            // into the vector below and when that vector grows.
            connection->link = m_Core.Open(connection.get(), connection->address, guid, 0);
            m_Core.Notice(kPacketNewIncomingConnection, connection->address, guid);
            m_Connections.push_back(std::move(connection));
            break;
        }
        case SimulatedENet::Event::kReceive:
            if (Connection* connection = FindTransportLink(event.link))
                m_Core.Deliver(connection->link, event.data.data(), event.data.size());
            break;
        case SimulatedENet::Event::kDisconnect:
            if (Connection* connection = FindTransportLink(event.link))
            {
                // The notice goes first because it reads the address from the connection that
                // Forget destroys.
                m_Core.Notice(event.lost ? kPacketConnectionLost : kPacketDisconnectionNotification,
                              connection->address, NetworkGUID{event.link});
                m_Core.Close(connection->link);
                Forget(connection);
            }
            break;
        case SimulatedENet::Event::kNone: break;
        }
        m_Core.BoundReassembly();
        RaiseSmallBandwidths();
    }
    m_Core.BoundReassembly();
    RaiseSmallBandwidths();
    m_Core.AfterService();
    // By hand, when a mix's failure is looked into: what the core holds.
    if (std::getenv("VELTO_SERVER_MODEL_TRACE_PEER"))
        for (const auto& connection : m_Connections)
        {
            PeerCore::TransportState state;
            if (m_Core.GetTransportState(connection->address, state))
            {
                size_t charges = 0;
                for (const auto& [token, charge] : m_Charges)
                    charges += charge.link == connection->link;
                std::fprintf(stderr, "peer %u: window %zu, queued %zu (%zu own), %zu handed not freed\n",
                             (connection->address.binaryAddress >> 24) - 1, state.windowBytes, state.queuedBytes,
                             state.ownBytes, charges);
            }
        }
}

void SimulatedPeer::Flush()
{
    if (!m_Active)
        return;
    // Windows are filled before the transport flushes, so what the core hands over now leaves in
    // this flush rather than the next.
    m_Core.FillWindows();
    m_Transport.Flush();
    m_Core.HandPagesBack();
    m_ServicedSinceFlush = false;
}

bool SimulatedPeer::Hand(Handle handle, uint64_t link, const SendLanes::Message& message)
{
    const auto* connection = static_cast<const Connection*>(handle);
    const auto reliability = static_cast<PacketReliability>(message.flags);
    const bool reliable = reliability != PacketReliability::kUnreliableSequenced;
    // Reliable delivery without the order of the caller's channel: a channel
    // past the caller's, as the ENet binding has it.
    const uint8_t channel = reliability == PacketReliability::kReliable ? kKitChannelCount : message.channel;
    // Tokens start at 1 and are not reused. The charge is stored before sending so that a free
    // reported during the send would find it; a refused send takes it out again, leaving no charge
    // for a message the transport never accepted.
    const uint64_t token = ++m_NextCharge;
    m_Charges[token] = Charge{link, message.origin, message.data.size()};
    auto bytes =
        std::make_shared<const std::vector<uint8_t>>(message.data.data(), message.data.data() + message.data.size());
    if (!m_Transport.Send(connection->transportLink, channel, std::move(bytes), reliable, token))
    {
        m_Charges.erase(token);
        return false;
    }
    return true;
}

void SimulatedPeer::GetFigures(Handle handle, Figures& figures) const
{
    // ENet's figures, taken as the ENet binding takes them.
    const auto* connection = static_cast<const Connection*>(handle);
    SimulatedENet::Figures own;
    // For a link the transport no longer knows, the caller's figures are left untouched.
    if (!m_Transport.GetFigures(connection->transportLink, own))
        return;
    figures.roundTripMs = own.roundTripTime;
    figures.packetThrottle = own.packetThrottle;
    figures.packetThrottleScale = SimulatedENet::kThrottleScale;
    figures.windowSize = own.windowSize;
    figures.mtu = own.mtu;
    figures.incomingBandwidth = own.incomingBandwidth;
    figures.progress = true;
    figures.unacknowledgedBytes = own.unacknowledgedData;
    figures.unsentBytes = own.unsentData;
    figures.resentBytes = own.resentData;
    figures.lostBytes = own.lostData;
    figures.readAgainBytes = own.reacknowledgedData;
    figures.readAgainMessages = own.reacknowledgedMessages;
    figures.unfinishedAnnounced = own.totalWaitingData;
    figures.unfinishedArrived = own.arrivedWaitingData;
}

void SimulatedPeer::Pace(Handle handle, size_t bytes)
{
    m_Transport.Pace(static_cast<Connection*>(handle)->transportLink, bytes);
}

void SimulatedPeer::Drop(Handle handle)
{
    auto* connection = static_cast<Connection*>(handle);
    // Unlike CloseConnection, this calls nothing on the core, because the core is the caller. The
    // link is read before Forget, after which the handle is no longer valid.
    const SimulatedENet::Link link = connection->transportLink;
    Forget(connection);
    m_Transport.Disconnect(link);
}
