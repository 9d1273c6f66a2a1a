/*
 * Stands a simulated transport behind the peer interface, so connecting, sending, relaying,
 * replaying and closing can be played out on a given clock. Outgoing data goes through Send or
 * SendReplay into per-connection lanes, and FillWindow moves what the lanes let out into the
 * transport, noting a charge that is settled when the transport reports the packet freed. Incoming
 * events are turned by Service into queued packets and notices, which Receive hands out one at a
 * time. Connections, lanes, charges and transport links are tied together by the lane number and
 * the link, so closing one has to go through DropConnection as well as the transport's Disconnect.
 */
#include "Tests/Network/ServerModelPeer.h"

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Utilities/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
std::string AddressText(const SystemAddress& address)
{
    const auto* octets = reinterpret_cast<const uint8_t*>(&address.binaryAddress);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]) + ":" + std::to_string(address.port);
}

// The peer's own reports: a remote peer's message posing as one is dropped.
bool IsPeerReportIdentifier(int identifier)
{
    // The first test is a numeric range, both ends included, so it depends on the order of the
    // identifiers: one added between those two is dropped as well when it comes from a remote
    // peer.
    return (identifier >= kPacketConnectionAccepted && identifier <= kPacketInvalidPassword) ||
           identifier == kPacketModifiedPacket || identifier == kPacketPong ||
           identifier == kPacketNATTargetNotConnected || identifier == kPacketNATTargetConnectionLost ||
           identifier == kPacketNATPunchthroughFailed || identifier == kPacketNATPunchthroughSucceeded ||
           identifier == kPacketNATTypeDetectionResult;
}
} // namespace

ModelPeer::ModelPeer(ClockSource& clock, SimulatedTransport& transport, const ModelPeerOptions& options)
    : m_Clock(clock), m_Transport(transport), m_Options(options), m_Lanes(options.lanes), m_Calls(clock)
{
    // Runs when the transport is done with a packet, and gives its bytes back to the lane and
    // origin they were charged to. A token with no charge belongs to a connection already dropped,
    // whose lane is closed, so it is passed over.
    m_Transport.onFreed = [this](uint64_t token, bool sent) {
        auto charge = m_Charges.find(token);
        if (charge == m_Charges.end())
            return;
        m_Lanes.Released(charge->second.lane, charge->second.origin, charge->second.bytes, sent);
        m_Charges.erase(charge);
    };
}

ModelPeer::~ModelPeer()
{
    // The callback holds this object's address, and the transport is only referenced here, so it
    // can live on after the peer. It is unhooked first so that the disconnects in Shutdown cannot
    // call back either.
    m_Transport.onFreed = nullptr;
    Shutdown(0);
}

uint64_t ModelPeer::GetTime() const
{
    // The clock counts seconds and the peer's time is whole milliseconds, cut off rather than
    // rounded: 1.2345 becomes 1234.
    return static_cast<uint64_t>(m_Clock.Now() * 1000.0);
}

bool ModelPeer::Startup(int maximumConnections, int, const char*, uint16_t port)
{
    // A second start without a Shutdown between is refused and leaves the running state as it was.
    if (m_Active)
        return false;
    m_Active = true;
    m_OwnAddress = SystemAddress::FromOctets(10, 0, 0, 1, port ? port : 7000);
    m_MaximumConnections = maximumConnections;
    return true;
}

void ModelPeer::Shutdown(unsigned)
{
    if (!m_Active)
        return;
    for (const auto& connection : m_Connections)
        m_Transport.Disconnect(connection->link);
    m_Connections.clear();
    m_Lanes.Clear();
    m_Charges.clear();
    // Packets still queued belong to the peer and are deleted here; those Receive has handed out
    // were popped from the queue and are the caller's.
    for (NetworkPacket* packet : m_Queue)
        delete packet;
    m_Queue.clear();
    m_Active = false;
}

// Returns null when no connection has the address. The pointer is good only until that connection
// is dropped, so code that may close connections in between looks it up again.
ModelPeer::Connection* ModelPeer::Find(const SystemAddress& address) const
{
    for (const auto& connection : m_Connections)
        if (connection->address == address)
            return connection.get();
    return nullptr;
}

ModelPeer::Connection* ModelPeer::FindLink(SimulatedTransport::Link link) const
{
    for (const auto& connection : m_Connections)
        if (connection->link == link)
            return connection.get();
    return nullptr;
}

void ModelPeer::RegisterRPC(const std::string& name, RPCHandler handler)
{
    // A name registered again is listed once, while its newer handler is still passed on.
    if (std::find(m_Names.begin(), m_Names.end(), name) == m_Names.end())
        m_Names.push_back(name);
    m_Calls.RegisterRPC(name, std::move(handler));
}

void ModelPeer::CloseConnection(const SystemAddress& address, bool)
{
    if (Connection* connection = Find(address))
    {
        // The link is copied first because DropConnection destroys the connection. Report 0 means
        // no notice is queued: the caller asked for this close.
        const SimulatedTransport::Link link = connection->link;
        DropConnection(*connection, 0);
        m_Transport.Disconnect(link);
    }
}

void ModelPeer::RefuseConnection(const SystemAddress& address)
{
    CloseConnection(address, true);
}

NetworkPacket* ModelPeer::Receive()
{
    // The transport is serviced only once the queue has run dry, so a caller that reads until null
    // gets through what was queued and then triggers another pass.
    if (m_Queue.empty())
        Service();
    if (m_Queue.empty())
        return nullptr;
    NetworkPacket* packet = m_Queue.front();
    m_Queue.pop_front();
    return packet;
}

void ModelPeer::Service()
{
    if (!m_Active)
        return;
    SimulatedTransport::Event event;
    while (m_Transport.Service(event))
    {
        switch (event.type)
        {
        case SimulatedTransport::Event::kConnect:
        {
            // At the limit the link is cut before a Connection exists, so no notice is queued and
            // later events on that link find nothing to act on.
            if (static_cast<int>(m_Connections.size()) >= m_MaximumConnections)
            {
                m_Transport.Disconnect(event.link);
                break;
            }
            auto connection = std::make_unique<Connection>();
            connection->link = event.link;
            if (const SimulatedTransport::Path* path = m_Transport.GetPath(event.link))
                connection->address = SystemAddress{path->binaryAddress, path->port};
            // Counting up before use keeps 0 free to mean no lane, as DropConnection reads it, and
            // numbers are not reused after a close, so an old charge cannot match a newer
            // connection.
            connection->lane = ++m_NextLane;
            m_Lanes.Open(connection->lane, m_Clock.Now());
            QueueNotice(kPacketNewIncomingConnection, connection->address);
            m_Connections.push_back(std::move(connection));
            break;
        }
        case SimulatedTransport::Event::kReceive:
        {
            // Data may come from a link whose connection was already dropped here; it is ignored,
            // as is an empty message, which has no identifier to read.
            Connection* connection = FindLink(event.link);
            if (!connection || event.data.empty())
                break;
            if (IsPeerReportIdentifier(GetPacketIdentifier(event.data.data(), event.data.size())))
                break;
            auto* packet = new NetworkPacket;
            packet->data = std::move(event.data);
            packet->systemAddress = connection->address;
            m_Queue.push_back(packet);
            break;
        }
        case SimulatedTransport::Event::kDisconnect:
            // The transport itself reported this end, so only the peer's side is cleared and no
            // Disconnect follows.
            if (Connection* connection = FindLink(event.link))
                DropConnection(*connection, kPacketConnectionLost);
            break;
        case SimulatedTransport::Event::kNone: break;
        }
        // Checked after each event, so a burst of arrivals is bounded as it builds up, and once
        // more after the loop for a pass that had no events.
        BoundReassembly();
    }
    BoundReassembly();
    for (const auto& connection : m_Connections)
    {
        SimulatedTransport::Figures figures;
        if (!m_Transport.GetFigures(connection->link, figures))
            continue;
        // As the peer raises a small announcement before ENet's throttle reads it.
        if (figures.incomingBandwidth != 0 && figures.incomingBandwidth < m_Options.minimumIncomingBandwidth)
            m_Transport.SetIncomingBandwidth(connection->link, m_Options.minimumIncomingBandwidth);
        // The lanes take seconds, the figures are in milliseconds.
        m_Lanes.SetRoundTrip(connection->lane, figures.roundTripTime / 1000.0);
        // The share of the window the throttle lets out: a throttle at half of kThrottleScale with
        // a window of 65536 gives 32768. The cast comes first so the product is formed in size_t.
        // Below, the result is held to at least one mtu, so a throttle of 0 still leaves room to
        // send.
        const size_t inTransit =
            static_cast<size_t>(figures.packetThrottle) * figures.windowSize / SimulatedTransport::kThrottleScale;
        m_Lanes.SetTransportWindow(connection->lane, std::max<size_t>(inTransit, figures.mtu));
    }
    // The order matters: the lanes first get this pass's round trips and windows, then Tick judges
    // them by the clock, then the connections given up are closed, and only those left are filled.
    m_Lanes.Tick(m_Clock.Now());
    CloseGivenWay();
    FillWindows();
    if (std::getenv("VELTO_SERVER_MODEL_TRACE_PEER"))
        for (const auto& connection : m_Connections)
        {
            SendLanes::Figures f;
            m_Lanes.GetFigures(connection->lane, f);
            std::fprintf(stderr, "peer %u: window %zu of %zu, own %zu/%zu relayed %zu/%zu\n", connection->link,
                         f.windowBytes, f.window, f.ownBytes, f.ownMessages, f.relayedBytes, f.relayedMessages);
        }
}

void ModelPeer::BoundReassembly()
{
    // What the transport holds of incoming packets not yet whole, by
    // connection, as ENet counts it; past the bound the one holding the most
    // is closed.
    size_t total = 0;
    // Counts connections with something unfinished, not all connections; the share further down is
    // divided among these.
    size_t holders = 0;
    for (const auto& connection : m_Connections)
    {
        SimulatedTransport::Figures figures;
        if (m_Transport.GetFigures(connection->link, figures) && figures.totalWaitingData > 0)
        {
            total += figures.totalWaitingData;
            ++holders;
        }
    }
    // Closes the largest holder, one per turn, until the rest fit. With a bound of 1000 and
    // holdings of 700, 300 and 200, the total of 1200 is over; the 700 is closed, 500 is left and
    // the loop ends.
    while (total > m_Options.reassemblyBytes && holders > 0)
    {
        Connection* most = nullptr;
        size_t held = 0;
        for (const auto& connection : m_Connections)
        {
            SimulatedTransport::Figures figures;
            if (m_Transport.GetFigures(connection->link, figures) && figures.totalWaitingData > held)
            {
                held = figures.totalWaitingData;
                most = connection.get();
            }
        }
        // Only a connection above an equal share of the bound is closed. In the example above that
        // share is 1000 / 3 = 333, and 700 exceeds it. The loop condition keeps holders above 0,
        // so the division is defined.
        if (most == nullptr || held <= m_Options.reassemblyBytes / holders)
            return;
        total -= held;
        --holders;
        KitLogAbout(KitLogLevel::kError, most->address,
                    "Closed the connection to " + AddressText(most->address) +
                        ", which held the most of what arrived unfinished when all connections together held more "
                        "than " +
                        std::to_string(m_Options.reassemblyBytes) + " bytes of it");
        // Logging and copying the link both come before DropConnection, after which the connection
        // no longer exists.
        const SimulatedTransport::Link link = most->link;
        DropConnection(*most, kPacketConnectionLost);
        m_Transport.Disconnect(link);
    }
}

// Makes a one-byte packet holding just the identifier. It joins the same queue as received data,
// so the caller meets it after whatever arrived earlier.
void ModelPeer::QueueNotice(int identifier, const SystemAddress& address)
{
    auto* packet = new NetworkPacket;
    packet->data.push_back(static_cast<uint8_t>(identifier));
    packet->systemAddress = address;
    m_Queue.push_back(packet);
}

// Clears the peer's side of a connection: notice, lane, charges, then the object itself. The
// reference passed in is dangling on return. The transport link is left alone, so a caller that
// still has it open must copy it beforehand and disconnect it.
void ModelPeer::DropConnection(Connection& connection, int report)
{
    if (report != 0)
        QueueNotice(report, connection.address);
    if (connection.lane != 0)
        m_Lanes.Close(connection.lane);
    // Dropping the charges before callers disconnect the link means packets freed by that
    // disconnect find no charge and release nothing into a closed lane.
    std::erase_if(m_Charges, [&](const auto& charge) { return charge.second.lane == connection.lane; });
    auto found = std::find_if(m_Connections.begin(), m_Connections.end(),
                              [&](const auto& each) { return each.get() == &connection; });
    if (found != m_Connections.end())
        m_Connections.erase(found);
}

bool ModelPeer::Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int channel,
                     const SystemAddress& address, bool broadcast)
{
    return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, channel, address, broadcast);
}

bool ModelPeer::Send(const uint8_t* data, size_t length, PacketPriority, PacketReliability reliability, int channel,
                     const SystemAddress& address, bool broadcast)
{
    // Refused before anything is queued: an inactive peer, no data, a length outside 1 to
    // kMaximumPacketBytes, or a channel outside 0 to kKitChannelCount - 1.
    if (!m_Active || data == nullptr || length == 0 || length > kMaximumPacketBytes || channel < 0 ||
        channel >= kKitChannelCount)
        return false;
    const bool reliable = reliability != PacketReliability::kUnreliableSequenced;
    // Plain kReliable messages go to a transport channel of their own, one past the last the
    // caller can name, so they neither wait for nor hold up the messages on the caller's channels.
    const uint8_t transportChannel = reliability == PacketReliability::kReliable ? kKitChannelCount : channel;
    const SendLanes::Origin origin = m_RelayOrigin.IsUnassigned() ? SendLanes::kOwn : m_RelayOrigin.binaryAddress;
    const SendLanes::Payload payload(data, length);
    // Addresses are collected rather than pointers, because closing a connection inside the loop
    // below changes m_Connections. A broadcast takes in everyone except the given address;
    // otherwise only that address matches.
    std::vector<SystemAddress> recipients;
    for (const auto& connection : m_Connections)
        if (broadcast ? !(connection->address == address) : connection->address == address)
            recipients.push_back(connection->address);
    bool sent = false;
    for (const SystemAddress& recipient : recipients)
    {
        Connection* connection = Find(recipient);
        if (connection == nullptr)
            continue;
        // Only the server's own messages can be placed after another origin's through
        // m_OrderedAfter; a relayed message takes the plain queue even when that is set.
        const SendLanes::Outcome outcome =
            origin == SendLanes::kOwn && !m_OrderedAfter.IsUnassigned()
                ? m_Lanes.QueueAfter(connection->lane, m_OrderedAfter.binaryAddress, payload, transportChannel, 0,
                                     reliable)
                : m_Lanes.Queue(connection->lane, origin, payload, transportChannel, 0, reliable);
        // Queuing can make the lanes give up a connection, this recipient or another. Those are
        // closed at once, which is why the recipient is looked up again before its window is
        // filled.
        CloseGivenWay();
        // A message the lanes let go counts as sent, though it leaves nothing new to fill. The
        // result is true as soon as one recipient's outcome is kQueued or kLetGo, and false when
        // there was no recipient.
        if (outcome == SendLanes::Outcome::kLetGo)
            sent = true;
        if (outcome != SendLanes::Outcome::kQueued)
            continue;
        sent = true;
        if (Connection* still = Find(recipient))
            FillWindow(*still);
    }
    return sent;
}

RelayVerdict ModelPeer::MayRelay(const SystemAddress& origin, size_t bytes, size_t recipients) const
{
    // Whatever reason the lanes give for refusing, the caller sees kServerFull.
    return m_Lanes.MayRelay(origin.binaryAddress, bytes, recipients) == SendLanes::RelayCheck::kAllowed
               ? RelayVerdict::kAllowed
               : RelayVerdict::kServerFull;
}

size_t ModelPeer::SendReplay(const SystemAddress& address, ReplaySource next)
{
    Connection* connection = Find(address);
    if (connection == nullptr || !next)
        return 0;
    // The lanes get a function that makes one message per call, so the replay is framed piece by
    // piece instead of being queued whole. It owns the source, and returning false tells the lanes
    // the replay is over.
    m_Lanes.StartReplay(connection->lane, [next = std::move(next)](SendLanes::Message& message) {
        ReplayCall call;
        while (next(call))
        {
            BitStream parameters;
            parameters.WriteBits(call.data.data(), call.bitCount, false);
            BitStream frame;
            // A call that cannot be framed, or whose frame is over kMaximumPacketBytes, is skipped
            // and the next one tried, so it does not end the replay. The call is reset first so
            // nothing of it carries into the next.
            if (WriteRPCFrame(frame, call.name, &parameters, &call.timestamp) &&
                frame.GetNumberOfBytesUsed() <= kMaximumPacketBytes)
            {
                message.data.assign(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
                // Replayed calls share transport channel 0 with what is sent on channel 0 under
                // any reliability but kReliable.
                message.channel = 0;
                message.reliable = true;
                return true;
            }
            call = ReplayCall();
        }
        return false;
    });
    CloseGivenWay();
    if (Connection* still = Find(address))
        FillWindow(*still);
    return 0;
}

bool ModelPeer::RPC(const std::string& name, const BitStream* parameters, PacketPriority priority,
                    PacketReliability reliability, int channel, const SystemAddress& address, bool broadcast,
                    const uint64_t* timestamp)
{
    BitStream frame;
    // When the frame cannot be written nothing is sent and the result is false, the same answer as
    // a refused Send.
    if (!WriteRPCFrame(frame, name, parameters, timestamp))
        return false;
    return Send(frame, priority, reliability, channel, address, broadcast);
}

// Moves messages from the lane to the transport until the lane yields no more, either empty or
// with its window full.
void ModelPeer::FillWindow(Connection& connection)
{
    SendLanes::Message message;
    while (m_Lanes.Next(connection.lane, message))
    {
        const uint64_t token = ++m_NextCharge;
        // The charge is recorded before the send so that onFreed finds it however soon the
        // transport frees the packet.
        m_Charges[token] = Charge{connection.lane, message.data.size(), message.origin};
        auto bytes = std::make_shared<const std::vector<uint8_t>>(message.data.data(),
                                                                  message.data.data() + message.data.size());
        if (!m_Transport.Send(connection.link, message.channel, std::move(bytes), message.reliable, token))
        {
            // A refused packet is settled here instead: its charge goes and its bytes return to
            // the lane as not sent, or they would go on taking up the window.
            m_Charges.erase(token);
            m_Lanes.Released(connection.lane, message.origin, message.data.size(), false);
        }
        message = SendLanes::Message();
    }
}

void ModelPeer::FillWindows()
{
    for (size_t i = 0; i < m_Connections.size(); ++i)
        FillWindow(*m_Connections[i]);
}

void ModelPeer::CloseGivenWay()
{
    for (const SendLanes::Closure& closure : m_Lanes.TakeClosures())
        for (const auto& each : m_Connections)
            if (each->lane == closure.connection)
            {
                // This erases from m_Connections, the very list being walked, so the break must
                // follow at once. A closure whose lane matches no connection is passed over.
                CloseOverflowing(*each, closure.why);
                break;
            }
}

// Closes a connection the lanes gave up on. The caller gets a connection-lost notice, as if the
// remote end had gone, and the log carries the lanes' reason.
void ModelPeer::CloseOverflowing(Connection& connection, const std::string& why)
{
    KitLogAbout(KitLogLevel::kError, connection.address,
                "Closed the connection to " + AddressText(connection.address) +
                    ", which did not take what was sent to it: " + why);
    const SimulatedTransport::Link link = connection.link;
    DropConnection(connection, kPacketConnectionLost);
    m_Transport.Disconnect(link);
}

void ModelPeer::Flush()
{
    if (!m_Active)
        return;
    // What the lanes can still let out is handed over first, so it is in the transport when that
    // is flushed.
    FillWindows();
    m_Transport.Flush();
}
