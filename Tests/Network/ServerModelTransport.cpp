/*
 * Simulates, in memory and on a clock the caller sets, the packet traffic between one server and
 * its players as ENet would carry it. Advance moves the time and lets the players read and upload,
 * Service turns due acknowledgements, time-outs and arrivals into events, Send queues packets, and
 * Flush puts their fragments on the way. A step therefore runs Advance, then Service until it
 * returns false, then the sends and Flush. Both ends work on one Connection per link and share its
 * Packet objects, so a fragment holds the sender's and the reader's state side by side. Delays are
 * timestamps on queued entries, and losses are drawn from each connection's own generator.
 */
#include "Tests/Network/ServerModelTransport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// ENet's time-outs: a reliable command's limit is this many times its first
// time-out; a connection goes after the minimum once a command reached its
// limit, or after the maximum in any case.
constexpr uint32_t kTimeoutLimit = 32;
// In seconds, as the timestamps are. The smoothed round trip and its variance are in milliseconds,
// so Flush divides by 1000 when it derives a time-out from them.
constexpr double kTimeoutMinimum = 5.0;
constexpr double kTimeoutMaximum = 30.0;
// What a datagram carries beside a command's data (UDP, IP, ENet's headers).
constexpr size_t kDatagramOverhead = 28 + 4 + 24;
} // namespace

// One piece of a packet, at most kFragmentBytes long. On the way down both halves of the state are
// used; on the way up only `received` is, and there the reader is the server.
struct SimulatedENet::Fragment
{
    size_t offset = 0;
    size_t length = 0;
    // The server's side.
    bool inTransit = false;
    bool acked = false;
    double sentAt = 0;
    double firstSentAt = 0;
    // 0 means the fragment has not left yet. Flush sets it at the first sending and it then stays
    // fixed, as the measure of how often `timeout` has been doubled.
    double firstTimeout = 0;
    double timeout = 0;
    // The reader's side.
    bool received = false;
};

// One message in either direction. Queues and flights refer to it as a shared pointer and a
// fragment index, so one packet usually stands in several places at once and lives until the last
// of them lets go.
struct SimulatedENet::Packet
{
    uint64_t token = 0;
    std::shared_ptr<const std::vector<uint8_t>> data;
    uint8_t channel = 0;
    bool reliable = true;
    uint32_t sequence = 0;
    // Its whole length (a first fragment alone announces more than it carries).
    size_t length = 0;
    std::vector<Fragment> fragments;
    size_t acked = 0;
    size_t received = 0;
    // Set when the server is done with the packet and its callbacks have run. Copies already in
    // flight still point to it and can still be read.
    bool freed = false;
    // Uplink: the announced length counted in ENet's waiting data.
    bool counted = false;
    size_t arrived = 0;
};

struct SimulatedENet::Connection
{
    Link link = 0;
    Path path;
    std::mt19937_64 random;
    // The server's side, as ENet holds it.
    bool serverKnows = false;
    // Final: a leave notice, a lost connection or Disconnect sets it and nothing here clears it,
    // so a link that ended stays ended for the server while its entry still answers GetProgress.
    bool serverGone = false;
    double connectAt = 0;
    Figures figures;
    double roundTripTime = 0;
    double roundTripVariance = 0;
    uint32_t throttleLimit = kThrottleScale;
    double throttleEpoch5 = -1;
    double lowestRoundTrip = -1;
    double lastRoundTrip = 0;
    double lastRoundTripVariance = 0;
    double throttleEpoch = 0;
    size_t dataSentInEpoch = 0;
    // The window the server paced it to (0: ENet's own).
    uint32_t pacedWindow = 0;
    // Send time of the oldest copy that has timed out since the last acknowledgement, or -1 for
    // none. It is the start of the silence that the two limits for losing a connection are
    // measured from.
    double earliestTimeout = -1;
    // When the reader last acknowledged a fragment it had not before.
    double lastNewAck = -1;
    // When the newest copy the reader acknowledged was sent.
    double newestAcknowledgedSent = -1;
    // Counts a reliable fragment once, at its first sending; resends add nothing. Its distance
    // from `acknowledgedData` is thus what has left and is not yet confirmed.
    uint64_t letOutData = 0;
    uint64_t acknowledgedData = 0;
    std::map<uint8_t, uint32_t> nextSequence;
    // Fragments waiting to leave, in order (reliable), and unreliable packets.
    std::deque<std::pair<std::shared_ptr<Packet>, size_t>> outgoing;
    std::deque<std::shared_ptr<Packet>> unreliable;
    // Sent and unacknowledged.
    std::vector<std::pair<std::shared_ptr<Packet>, size_t>> transit;
    // On the way to the reader, and arrived but not yet taken (its link).
    struct Flight
    {
        double at;
        std::shared_ptr<Packet> packet;
        size_t fragment;
        double sentAt;
    };
    // Ordered by `at`, since the one-way delay is the same for each entry pushed; this is why
    // looking at the front is enough to find what is due.
    std::deque<Flight> flights;
    std::deque<Flight> readerQueue;
    size_t readerQueued = 0;
    double readerBudget = 0;
    // Acknowledgements on their way back.
    std::deque<Flight> acks;
    // The reader's channels: the next sequence each hands over, and what
    // waits for its turn.
    std::map<uint8_t, uint32_t> readerNext;
    std::map<uint8_t, std::map<uint32_t, std::shared_ptr<Packet>>> readerWaiting;
    std::vector<Taken> taken;

    // The player's side: connected (learnt at `connectedAt`), left, dropped.
    double connectedAt = 0;
    bool left = false;
    // -1 while not dropped. Set half a round trip ahead, so the player still counts as connected
    // until the news has reached it.
    double droppedAt = -1;
    bool droppedByServer = false;
    // Uplink: fragments waiting to leave the player, in order.
    std::deque<std::pair<std::shared_ptr<Packet>, size_t>> uplink;
    size_t unsent = 0;
    double uplinkBudget = 0;
    uint32_t uplinkSequence = 0;
    std::deque<Flight> uplinkFlights;
    // Resends of fragments lost on the way up.
    std::multimap<double, std::pair<std::shared_ptr<Packet>, size_t>> uplinkResends;
    // The server's host: packets arriving, by sequence, and the next to hand over.
    std::map<uint32_t, std::shared_ptr<Packet>> arriving;
    // Bytes that arrived of packets not yet whole: this one adds real fragment lengths, the next
    // an average piece per fragment, which is what GetFigures reports.
    size_t unfinishedArrived = 0;
    size_t unfinishedReckoned = 0;
    uint32_t serverNext = 0;
    double leaveNoticeAt = -1;
};

// The seed feeds the generator that in turn seeds each connection, so the same seed with the same
// order of Connect calls gives the same losses.
SimulatedENet::SimulatedENet(uint64_t seed) : m_Random(seed)
{
}

SimulatedENet::~SimulatedENet() = default;

SimulatedENet::Connection* SimulatedENet::Find(Link link) const
{
    auto found = m_Connections.find(link);
    return found != m_Connections.end() ? found->second.get() : nullptr;
}

const SimulatedENet::Path* SimulatedENet::GetPath(Link link) const
{
    const Connection* connection = Find(link);
    return connection ? &connection->path : nullptr;
}

// ---- The players' side

SimulatedENet::Link SimulatedENet::Connect(const Path& path)
{
    auto connection = std::make_unique<Connection>();
    connection->link = ++m_NextLink;
    connection->path = path;
    // A generator of its own keeps one link's draws from shifting another's: more traffic to one
    // player leaves the losses of the others as they were.
    connection->random.seed(m_Random());
    // ENet's connect, verify and our handshake: the server's host holds the
    // connection after a round trip and a half, the player learns it after two.
    connection->connectAt = m_Now + 1.5 * path.roundTrip;
    connection->connectedAt = m_Now + 2.0 * path.roundTrip;
    // The round trip as the handshake's exchanges measured it.
    connection->roundTripTime = std::max(1.0, path.roundTrip * 1000.0);
    connection->roundTripVariance = connection->roundTripTime / 2.0;
    Figures& f = connection->figures;
    f.incomingBandwidth = path.announcedBandwidth;
    if (path.announcedBandwidth == 0)
        f.windowSize = kMaximumWindowSize;
    else
        f.windowSize = std::clamp<uint32_t>((path.announcedBandwidth / kWindowSizeScale) * kMinimumWindowSize,
                                            kMinimumWindowSize, kMaximumWindowSize);
    connection->throttleEpoch = m_Now;
    const Link link = connection->link;
    m_Connections[link] = std::move(connection);
    return link;
}

// Narrows the window Flush works with, or gives ENet's own back when `bytes` is 0. It cannot widen
// it beyond the figures' window.
void SimulatedENet::Pace(Link link, size_t bytes)
{
    auto found = m_Connections.find(link);
    if (found == m_Connections.end())
        return;
    Connection& c = *found->second;
    c.pacedWindow = bytes == 0 ? 0
                               : std::clamp<uint32_t>(static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX)),
                                                      kMinimumWindowSize, c.figures.windowSize);
}

// The player's view, which lags behind the server's: the connection counts from two round trips
// after Connect until a drop has travelled back.
bool SimulatedENet::IsConnected(Link link) const
{
    const Connection* connection = Find(link);
    return connection && !connection->left && connection->connectedAt <= m_Now &&
           (connection->droppedAt < 0 || connection->droppedAt > m_Now);
}

bool SimulatedENet::WasDropped(Link link) const
{
    const Connection* connection = Find(link);
    return connection && connection->droppedAt >= 0 && connection->droppedAt <= m_Now;
}

// The server's view. It turns true when Service reports the connect and stays true after
// PlayerLeave until the notice has arrived.
bool SimulatedENet::ServerHolds(Link link) const
{
    const Connection* connection = Find(link);
    return connection && connection->serverKnows && !connection->serverGone;
}

bool SimulatedENet::DroppedByServer(Link link) const
{
    const Connection* connection = Find(link);
    return connection && connection->droppedByServer;
}

// Queues a message on the player's side; nothing leaves until AdvanceUplink has the budget for it.
// Messages queued before the connection stands wait for it. Empty ones are ignored, as they would
// have no fragment and could not complete.
void SimulatedENet::PlayerSend(Link link, std::vector<uint8_t> bytes)
{
    Connection* connection = Find(link);
    if (!connection || connection->left || bytes.empty())
        return;
    auto packet = std::make_shared<Packet>();
    packet->length = bytes.size();
    packet->data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // One sequence for the whole uplink, without channels. DeliverToServer hands packets over
    // strictly by this number.
    packet->sequence = connection->uplinkSequence++;
    for (size_t offset = 0; offset < packet->length; offset += kFragmentBytes)
    {
        Fragment fragment;
        fragment.offset = offset;
        fragment.length = std::min(kFragmentBytes, packet->length - offset);
        packet->fragments.push_back(fragment);
    }
    for (size_t i = 0; i < packet->fragments.size(); ++i)
        connection->uplink.emplace_back(packet, i);
    connection->unsent += packet->length;
}

// Makes a packet that stays unfinished: it has a fragment for its whole announced length, but only
// the first is queued. Once that arrives, the announced length stays in the server's waiting data,
// and messages sent after it wait behind its sequence. An announced length that fits one fragment
// is refused, since such a packet would complete.
void SimulatedENet::PlayerSendFirstFragment(Link link, size_t announced)
{
    Connection* connection = Find(link);
    if (!connection || connection->left || announced <= kFragmentBytes)
        return;
    auto packet = std::make_shared<Packet>();
    packet->length = announced;
    // Holds the first fragment's bytes only, while `length` is the announced one. The two may
    // differ because the data is read only when a packet is whole.
    packet->data = std::make_shared<const std::vector<uint8_t>>(kFragmentBytes, uint8_t(0xAB));
    packet->sequence = connection->uplinkSequence++;
    for (size_t offset = 0; offset < announced; offset += kFragmentBytes)
    {
        Fragment fragment;
        fragment.offset = offset;
        fragment.length = std::min(kFragmentBytes, announced - offset);
        packet->fragments.push_back(fragment);
    }
    connection->uplink.emplace_back(packet, 0);
}

size_t SimulatedENet::CountUnsent(Link link) const
{
    const Connection* connection = Find(link);
    return connection ? connection->unsent : 0;
}

// Ends the player's side at once, while the server learns of it half a round trip later. What
// waits to be sent or resent is discarded; what is already in flight is left alone.
void SimulatedENet::PlayerLeave(Link link)
{
    Connection* connection = Find(link);
    if (!connection || connection->left)
        return;
    connection->left = true;
    connection->leaveNoticeAt = m_Now + connection->path.roundTrip / 2.0;
    connection->uplink.clear();
    connection->uplinkResends.clear();
    connection->unsent = 0;
}

// Swaps the list out, so each delivery is given to the caller once. An unknown link gives an empty
// list.
std::vector<SimulatedENet::Taken> SimulatedENet::TakeDelivered(Link link)
{
    std::vector<Taken> taken;
    if (Connection* connection = Find(link))
        taken.swap(connection->taken);
    return taken;
}

// Sets the time and runs the players' side for the step since the last call. The server's side
// does not move here; it acts on what this step queued when Service and Flush are called.
void SimulatedENet::Advance(double now)
{
    // Takes a time in seconds and dumps the links at steps within 8 ms of it, before the step is
    // worked.
    if (const char* dump = std::getenv("VELTO_SERVER_MODEL_DUMP"); dump && std::fabs(now - std::atof(dump)) < 0.008)
        for (auto& [link, c] : m_Connections)
        {
            std::fprintf(stderr,
                         "link %u (%u): outgoing %zu transit %zu flights %zu queue %zu acks %zu inTransit %zu\n", link,
                         (c->path.binaryAddress >> 24) - 1, c->outgoing.size(), c->transit.size(), c->flights.size(),
                         c->readerQueue.size(), c->acks.size(), c->figures.reliableDataInTransit);
            for (auto& [packet, index] : c->transit)
                std::fprintf(stderr, "  transit seq %u frag %zu/%zu sent %.3f timeout %.3f received %d acked %d\n",
                             packet->sequence, index, packet->fragments.size(), packet->fragments[index].sentAt,
                             packet->fragments[index].timeout, packet->fragments[index].received,
                             packet->fragments[index].acked);
            for (auto& [channel, waiting] : c->readerWaiting)
                if (!waiting.empty())
                    std::fprintf(stderr, "  reader channel %u next %u waiting from %u (%zu)\n", channel,
                                 c->readerNext[channel], waiting.begin()->first, waiting.size());
        }
    // By hand, when a reader's close is looked into: its links' figures every
    // quarter second (VELTO_SERVER_MODEL_TRACE_LINK=player).
    if (const char* trace = std::getenv("VELTO_SERVER_MODEL_TRACE_LINK");
        trace && std::floor(now * 4.0) != std::floor(m_LastAdvance * 4.0))
        for (auto& [link, c] : m_Connections)
            if (!c->left && static_cast<int>((c->path.binaryAddress >> 24) - 1) == std::atoi(trace))
            {
                Figures figures;
                GetFigures(link, figures);
                std::fprintf(stderr,
                             "%.3f link %u: rtt %.0f var %.0f inTransit %zu paced %u throttle %u queue %zu acked %zu "
                             "lost %zu resent %zu\n",
                             now, link, c->roundTripTime, c->roundTripVariance, c->figures.reliableDataInTransit,
                             c->pacedWindow, c->figures.packetThrottle, c->readerQueued, c->acknowledgedData,
                             figures.lostData, figures.resentData);
            }
    // A clock set back yields a step of 0 rather than a negative one, which would take budget away
    // from the links.
    const double dt = std::max(0.0, now - m_LastAdvance);
    m_Now = now;
    m_LastAdvance = now;
    for (auto& [link, connection] : m_Connections)
    {
        if (connection->left)
            continue;
        AdvanceReader(*connection, dt);
        AdvanceUplink(*connection, dt);
    }
}

// Moves due flights into the reader's queue, then reads from it as far as the reading rate allows.
// Reading a reliable fragment sends its acknowledgement, so a slow reader delays acknowledgements
// and thereby the server's round trip, window and time-outs.
void SimulatedENet::AdvanceReader(Connection& c, double dt)
{
    const double oneWay = c.path.roundTrip / 2.0;
    const double rate = c.path.readRate ? c.path.readRate(m_Now) : 1e9;
    // The reader's link holds what two seconds of its rate take (and a few
    // datagrams): what arrives past it is dropped, as a router's queue drops.
    const double buffer = std::max(8.0 * kMTU, 2.0 * c.path.linkRate);
    while (!c.flights.empty() && c.flights.front().at <= m_Now)
    {
        Connection::Flight& flight = c.flights.front();
        const size_t length = flight.packet->fragments[flight.fragment].length;
        // With a link rate of 0 the queue has no limit. A dropped fragment is not acknowledged, so
        // a reliable one is sent again after its time-out.
        if (c.path.linkRate > 0 && static_cast<double>(c.readerQueued + length) > buffer)
        {
            c.flights.pop_front();
            continue;
        }
        c.readerQueued += length;
        c.readerQueue.push_back(std::move(flight));
        c.flights.pop_front();
    }
    c.readerBudget += rate * dt;
    while (!c.readerQueue.empty())
    {
        Connection::Flight& head = c.readerQueue.front();
        Packet& packet = *head.packet;
        const Fragment& fragment = packet.fragments[head.fragment];
        const bool last = head.fragment + 1 == packet.fragments.size();
        // The overhead per message is charged with the last fragment, so many small messages cost
        // the reader more than one large one of the same size.
        const double cost = static_cast<double>(fragment.length + (last ? c.path.readerOverhead : 0));
        // A fragment is read whole or not at all. The budget carries over while the queue holds
        // something: at 1000 bytes a second and steps of 0.1 s, a cost of 250 is met in the third
        // step.
        if (c.readerBudget < cost)
            break;
        c.readerBudget -= cost;
        Fragment& mine = packet.fragments[head.fragment];
        if (!mine.received)
        {
            mine.received = true;
            ++packet.received;
        }
        // Repeats are acknowledged too, and carry the send time of the copy that was read, so the
        // server measures that copy's round trip and not the first one's.
        if (packet.reliable)
            c.acks.push_back({m_Now + oneWay, head.packet, head.fragment, head.sentAt});
        if (packet.received == packet.fragments.size() && c.droppedAt < 0)
        {
            if (!packet.reliable)
                c.taken.push_back({packet.data, m_Now, false});
            else
            {
                // Handed over in its channel's order.
                auto& waiting = c.readerWaiting[packet.channel];
                waiting[packet.sequence] = head.packet;
                uint32_t& next = c.readerNext[packet.channel];
                // Hands over the run that starts at `next`. With 3 waiting and `next` at 2, the
                // arrival of 2 delivers both and leaves `next` at 4. A repeat of a packet already
                // handed over lies below `next` and is not found again.
                for (auto ready = waiting.find(next); ready != waiting.end(); ready = waiting.find(next))
                {
                    c.taken.push_back({ready->second->data, m_Now, true});
                    waiting.erase(ready);
                    ++next;
                }
            }
        }
        c.readerQueued -= std::min(c.readerQueued, fragment.length);
        // Has to come last: `packet` and `fragment` refer into the object this entry may be the
        // last to hold.
        c.readerQueue.pop_front();
    }
    // A reader with nothing to read saves nothing for later.
    if (c.readerQueue.empty())
        c.readerBudget = std::min(c.readerBudget, rate * dt);
}

// Sends the player's fragments at its upload rate, from the moment it knows of its connection
// until a drop is decided. A lost one comes back later through `uplinkResends`.
void SimulatedENet::AdvanceUplink(Connection& c, double dt)
{
    if (c.connectedAt > m_Now || c.droppedAt >= 0)
        return;
    const double oneWay = c.path.roundTrip / 2.0;
    for (auto resend = c.uplinkResends.begin(); resend != c.uplinkResends.end() && resend->first <= m_Now;)
    {
        // Resends go ahead of new data, as the server cannot pass a packet on while one of its
        // fragments is missing.
        c.uplink.push_front(resend->second);
        resend = c.uplinkResends.erase(resend);
    }
    c.uplinkBudget += c.path.uploadRate * dt;
    while (!c.uplink.empty())
    {
        // Copied, not referenced: the entry is popped below while its packet is still used.
        auto [packet, index] = c.uplink.front();
        const double cost = static_cast<double>(packet->fragments[index].length + kDatagramOverhead);
        if (c.uplinkBudget < cost)
            break;
        c.uplinkBudget -= cost;
        c.uplink.pop_front();
        c.unsent -= std::min(c.unsent, packet->fragments[index].length);
        // Uploads have no acknowledgements here. The loss is known at once, and a fixed wait
        // stands in for the time-out: 0.2 s for a round trip of 0.1 s, and 0.05 s at the least.
        if (std::uniform_real_distribution<double>(0, 1)(c.random) < c.path.loss)
            c.uplinkResends.emplace(m_Now + std::max(0.05, 2.0 * c.path.roundTrip), std::make_pair(packet, index));
        else
            c.uplinkFlights.push_back({m_Now + oneWay, packet, index, m_Now});
    }
    // An idle uplink keeps at most one step's worth of budget, so a pause does not turn into a
    // burst.
    if (c.uplink.empty())
        c.uplinkBudget = std::min(c.uplinkBudget, c.path.uploadRate * dt);
}

// ---- The server's side

bool SimulatedENet::Service(Event& event)
{
    if (m_Events.empty())
        for (auto& [link, connection] : m_Connections)
            ServiceConnection(*connection);
    if (m_Events.empty())
        return false;
    event = std::move(m_Events.front());
    m_Events.pop_front();
    return true;
}

// The server's work for one link, in a fixed order: connect and leave, acknowledgements,
// time-outs, throttle, arrivals. Acknowledgements come before time-outs so that a fragment
// confirmed in this very step is not sent again.
void SimulatedENet::ServiceConnection(Connection& c)
{
    if (c.serverGone)
        return;
    if (!c.serverKnows)
    {
        // A player that leaves before the server has learnt of it is not reported at all, neither
        // as a connect nor as a disconnect.
        if (c.connectAt > m_Now || c.left)
            return;
        c.serverKnows = true;
        m_Events.push_back({Event::kConnect, c.link, {}});
    }
    if (c.left && c.leaveNoticeAt <= m_Now)
    {
        c.serverGone = true;
        DropAllUnsent(c);
        m_Events.push_back({Event::kDisconnect, c.link, {}});
        return;
    }
    // Acknowledgements.
    while (!c.acks.empty() && c.acks.front().at <= m_Now)
    {
        Connection::Flight ack = std::move(c.acks.front());
        c.acks.pop_front();
        Packet& packet = *ack.packet;
        Fragment& fragment = packet.fragments[ack.fragment];
        // Any acknowledgement, a repeat included, ends the silence, so a link that still answers
        // is not lost however often single fragments time out.
        c.earliestTimeout = -1;
        UpdateRoundTrip(c, (m_Now - ack.sentAt) * 1000.0);
        if (fragment.acked || packet.freed)
        {
            // A copy sent again that the reader read too: ENet drops the
            // repeat, the binding counts it.
            if (fragment.acked)
            {
                c.figures.reacknowledgedData += fragment.length;
                c.figures.reacknowledgedMessages += ack.fragment + 1 == packet.fragments.size() ? 1 : 0;
            }
            continue;
        }
        fragment.acked = true;
        c.lastNewAck = m_Now;
        c.newestAcknowledgedSent = std::max(c.newestAcknowledgedSent, ack.sentAt);
        c.acknowledgedData += fragment.length;
        // A fragment may be confirmed by an earlier copy while it waits in `outgoing` to be sent
        // again. Its time-out already took it off the bytes in transit, so it must not be taken
        // off twice; Flush then skips it as acknowledged.
        if (fragment.inTransit)
        {
            fragment.inTransit = false;
            c.figures.reliableDataInTransit -= std::min(c.figures.reliableDataInTransit, fragment.length);
        }
        if (++packet.acked == packet.fragments.size())
            FreePacket(c, packet, true);
    }
    std::erase_if(c.transit, [](const auto& each) {
        return each.first->freed || each.first->fragments[each.second].acked ||
               !each.first->fragments[each.second].inTransit;
    });
    // Time-outs: resent first, ahead of what waits; the connection is lost
    // as ENet loses it.
    std::vector<std::pair<std::shared_ptr<Packet>, size_t>> resend;
    for (auto& [packet, index] : c.transit)
    {
        Fragment& fragment = packet->fragments[index];
        if (m_Now - fragment.sentAt < fragment.timeout)
            continue;
        if (c.earliestTimeout < 0 || fragment.sentAt < c.earliestTimeout)
            c.earliestTimeout = fragment.sentAt;
        // With a first time-out of 0.3 s the waits double to 0.6, 1.2, 2.4, 4.8 and 9.6 s, and 9.6
        // is 32 times the first. If each copy leaves at once and nothing is acknowledged, the link
        // is lost when that last wait ends, 18.9 s after the first sending.
        if (m_Now - c.earliestTimeout >= kTimeoutMaximum ||
            (fragment.timeout >= kTimeoutLimit * fragment.firstTimeout && m_Now - c.earliestTimeout >= kTimeoutMinimum))
        {
            LoseConnection(c);
            // Must return here: LoseConnection has cleared the list this loop walks.
            return;
        }
        fragment.timeout *= 2.0;
        fragment.inTransit = false;
        // Gives the window its room back; without this the resend could be kept waiting by the
        // bytes of its own lost copy.
        c.figures.reliableDataInTransit -= std::min(c.figures.reliableDataInTransit, fragment.length);
        resend.emplace_back(packet, index);
    }
    if (!resend.empty())
    {
        std::erase_if(c.transit, [](const auto& each) { return !each.first->fragments[each.second].inTransit; });
        // Backwards, because each goes to the front: for fragments a and b, b is pushed first and
        // then a, so they leave in their old order.
        for (auto it = resend.rbegin(); it != resend.rend(); ++it)
            c.outgoing.push_front(*it);
    }
    ThrottleByBandwidth(c);
    DeliverToServer(c);
}

// Takes arrived fragments into their packets, then turns whole packets into receive events in
// sequence. A packet that lacks a fragment holds back those after it.
void SimulatedENet::DeliverToServer(Connection& c)
{
    while (!c.uplinkFlights.empty() && c.uplinkFlights.front().at <= m_Now)
    {
        Connection::Flight flight = std::move(c.uplinkFlights.front());
        c.uplinkFlights.pop_front();
        Packet& packet = *flight.packet;
        Fragment& fragment = packet.fragments[flight.fragment];
        if (fragment.received || packet.sequence < c.serverNext)
            continue;
        if (!packet.counted)
        {
            // ENet takes a packet's announced length at its first fragment,
            // and refuses the datagram while the connection waits on as much
            // as it lets wait: the player sends it again.
            if (c.figures.totalWaitingData >= kMaximumWaitingData)
            {
                c.uplinkResends.emplace(m_Now + std::max(0.05, c.path.roundTrip),
                                        std::make_pair(flight.packet, flight.fragment));
                continue;
            }
            packet.counted = true;
            c.figures.totalWaitingData += packet.length;
            c.arriving[packet.sequence] = flight.packet;
        }
        fragment.received = true;
        ++packet.received;
        packet.arrived += fragment.length;
        // What arrived of packets not yet whole: exactly, and as the ENet
        // binding reckons it from the pieces.
        const size_t piece = packet.length / packet.fragments.size();
        if (packet.received < packet.fragments.size())
        {
            c.unfinishedArrived += fragment.length;
            c.unfinishedReckoned += piece;
        }
        else
        {
            // The last fragment was not added to either count, so only what the earlier ones added
            // is taken out: in the example of 2500 bytes, two pieces or 1666 from the reckoned
            // one.
            c.unfinishedArrived -= std::min(c.unfinishedArrived, packet.arrived - fragment.length);
            c.unfinishedReckoned -= std::min(c.unfinishedReckoned, piece * (packet.received - 1));
        }
    }
    // Whole packets are handed over in order.
    for (auto next = c.arriving.find(c.serverNext); next != c.arriving.end(); next = c.arriving.find(c.serverNext))
    {
        Packet& packet = *next->second;
        if (packet.received != packet.fragments.size())
            break;
        c.figures.totalWaitingData -= std::min(c.figures.totalWaitingData, packet.length);
        m_Events.push_back({Event::kReceive, c.link, *packet.data});
        if (onArrived)
            onArrived(c.link, *packet.data);
        c.arriving.erase(next);
        ++c.serverNext;
    }
}

// Takes one measured round trip in milliseconds into the average, then adjusts the throttle. At
// 100 with a variance of 50, a sample of 140 first brings the variance to 37.5, then to 47.5, and
// the average to 105.
void SimulatedENet::UpdateRoundTrip(Connection& c, double sample)
{
    // ENet's smoothing: an eighth of the difference, a quarter for the variance.
    sample = std::max(1.0, sample);
    c.roundTripVariance -= c.roundTripVariance / 4.0;
    if (sample >= c.roundTripTime)
    {
        // Taken before the average moves, as the variance is built from the distance to the old
        // one.
        const double difference = sample - c.roundTripTime;
        c.roundTripVariance += difference / 4.0;
        c.roundTripTime += difference / 8.0;
    }
    else
    {
        const double difference = c.roundTripTime - sample;
        c.roundTripVariance += difference / 4.0;
        c.roundTripTime -= difference / 8.0;
    }
    // ENet's throttle, with the peer's deceleration of 0: each epoch of five
    // seconds takes the lowest round trip of the last as its mark; a round
    // trip no longer than it lifts the throttle a step toward its limit (or
    // to it at once on a path whose round trip is within its variance).
    if (c.throttleEpoch5 < 0 || m_Now - c.throttleEpoch5 >= 5.0)
    {
        c.lastRoundTrip = c.lowestRoundTrip < 0 ? c.roundTripTime : c.lowestRoundTrip;
        c.lastRoundTripVariance = c.roundTripVariance;
        c.lowestRoundTrip = -1;
        c.throttleEpoch5 = m_Now;
    }
    if (c.lowestRoundTrip < 0 || sample < c.lowestRoundTrip)
        c.lowestRoundTrip = sample;
    if (c.lastRoundTrip <= c.lastRoundTripVariance)
        c.figures.packetThrottle = c.throttleLimit;
    else if (sample <= c.lastRoundTrip && c.figures.packetThrottle < c.throttleLimit)
        c.figures.packetThrottle = std::min(c.throttleLimit, c.figures.packetThrottle + kThrottleAcceleration);
}

// Compares what the throttle would have let through with what the reader announced. A link that
// announced 0, or was sent nothing, gets the full limit back.
void SimulatedENet::ThrottleByBandwidth(Connection& c)
{
    // Once a second, as ENet's host does: a reader that announced less than
    // it was sent has its throttle lowered to what it announced.
    const double elapsed = m_Now - c.throttleEpoch;
    if (elapsed < 1.0)
        return;
    c.throttleEpoch = m_Now;
    const uint32_t bandwidth = c.figures.incomingBandwidth;
    const size_t sent = c.dataSentInEpoch;
    // Reset ahead of the early returns, so each epoch counts its own bytes only.
    c.dataSentInEpoch = 0;
    if (bandwidth == 0 || sent == 0)
    {
        c.throttleLimit = kThrottleScale;
        return;
    }
    const double allowed = bandwidth * elapsed;
    if (static_cast<double>(c.figures.packetThrottle) * static_cast<double>(sent) / kThrottleScale <= allowed)
    {
        c.throttleLimit = kThrottleScale;
        return;
    }
    // With 10000 bytes allowed and 20000 sent, the limit becomes half of kThrottleScale. It stays
    // at 1 or more, which leaves unreliable packets a small chance in Flush.
    c.throttleLimit =
        std::max<uint32_t>(1, static_cast<uint32_t>(allowed * kThrottleScale / static_cast<double>(sent)));
    c.figures.packetThrottle = std::min(c.figures.packetThrottle, c.throttleLimit);
}

void SimulatedENet::DropAllUnsent(Connection& c)
{
    // What waits to leave, or to be acknowledged, goes unsent.
    for (auto& [packet, index] : c.outgoing)
        FreePacket(c, *packet, false);
    for (auto& packet : c.unreliable)
        FreePacket(c, *packet, false);
    for (auto& [packet, index] : c.transit)
        FreePacket(c, *packet, false);
    c.outgoing.clear();
    c.unreliable.clear();
    c.transit.clear();
}

// The server gives up on a silent link: it frees what was unsent or unconfirmed and reports a
// disconnect. The player learns of it half a round trip later.
void SimulatedENet::LoseConnection(Connection& c)
{
    c.serverGone = true;
    DropAllUnsent(c);
    c.figures.reliableDataInTransit = 0;
    c.droppedAt = m_Now + c.path.roundTrip / 2.0;
    m_Events.push_back({Event::kDisconnect, c.link, {}, true});
}

// Ends the server's interest in a packet and tells the callbacks whether it went out. Queues hold
// one entry per fragment, so it is reached several times for the same packet; the flag lets the
// callbacks run once.
void SimulatedENet::FreePacket(Connection& c, Packet& packet, bool sent)
{
    if (packet.freed)
        return;
    packet.freed = true;
    if (onReleased)
        onReleased(c.link, packet.token, sent);
    if (onFreed)
        onFreed(packet.token, sent);
}

// Queues a packet and returns whether it was taken; transmission is left to Flush. It refuses
// links the server does not hold, and data that is missing, empty or too long. `token` comes back
// through the callbacks when the packet is freed.
bool SimulatedENet::Send(Link link, uint8_t channel, std::shared_ptr<const std::vector<uint8_t>> data, bool reliable,
                         uint64_t token)
{
    Connection* c = Find(link);
    if (!c || c->serverGone || !c->serverKnows || !data || data->empty() || data->size() > kMaximumPacketBytes)
        return false;
    auto packet = std::make_shared<Packet>();
    packet->token = token;
    packet->length = data->size();
    packet->data = std::move(data);
    packet->channel = channel;
    packet->reliable = reliable;
    // Numbered after the checks, so a refused packet leaves no gap for the reader to wait on.
    // Unreliable packets take no number, as they are handed over when whole, without order.
    packet->sequence = reliable ? c->nextSequence[channel]++ : 0;
    for (size_t offset = 0; offset < packet->length; offset += kFragmentBytes)
    {
        Fragment fragment;
        fragment.offset = offset;
        fragment.length = std::min(kFragmentBytes, packet->length - offset);
        packet->fragments.push_back(fragment);
    }
    if (onHanded)
        onHanded(link, *packet->data, reliable, token);
    if (!reliable)
    {
        c->unreliable.push_back(packet);
        return true;
    }
    for (size_t i = 0; i < packet->fragments.size(); ++i)
        c->outgoing.emplace_back(packet, i);
    return true;
}

void SimulatedENet::Transmit(Connection& c, const Fragment& fragment)
{
    c.dataSentInEpoch += fragment.length + kDatagramOverhead;
}

// Sends what the links allow at this time: unreliable packets first and outside the window, then
// reliable fragments until the window is full. It changes state but reports no events.
void SimulatedENet::Flush()
{
    for (auto& [link, connection] : m_Connections)
    {
        Connection& c = *connection;
        if (c.serverGone || !c.serverKnows)
            continue;
        const double oneWay = c.path.roundTrip / 2.0;
        const auto lost = [&] { return std::uniform_real_distribution<double>(0, 1)(c.random) < c.path.loss; };
        // Unreliable packets leave at once, those the throttle lets through.
        while (!c.unreliable.empty())
        {
            std::shared_ptr<Packet> packet = std::move(c.unreliable.front());
            c.unreliable.pop_front();
            // The draw lies between 1 and kThrottleScale, so a full throttle lets each packet
            // through and a half one about every second.
            const bool throttled =
                std::uniform_int_distribution<uint32_t>(1, kThrottleScale)(c.random) > c.figures.packetThrottle;
            if (throttled)
            {
                FreePacket(c, *packet, false);
                continue;
            }
            c.letOutData += packet->length;
            // Counted as acknowledged straight away, since no acknowledgement comes for these;
            // otherwise GetProgress would show them as outstanding for good.
            c.acknowledgedData += packet->length;
            for (size_t i = 0; i < packet->fragments.size(); ++i)
            {
                Transmit(c, packet->fragments[i]);
                if (!lost())
                    c.flights.push_back({m_Now + oneWay, packet, i, m_Now});
            }
            FreePacket(c, *packet, true);
        }
        // Reliable fragments while the throttled window has room.
        const uint32_t windowSize = c.pacedWindow != 0 ? c.pacedWindow : c.figures.windowSize;
        // At half throttle a window of 32768 lets 16384 bytes be in transit. The floor of one mtu
        // keeps a low throttle from stalling the link.
        const size_t window = std::max<size_t>(
            static_cast<size_t>(c.figures.packetThrottle) * windowSize / kThrottleScale, c.figures.mtu);
        while (!c.outgoing.empty())
        {
            auto [packet, index] = c.outgoing.front();
            Fragment& fragment = packet->fragments[index];
            if (packet->freed || fragment.acked)
            {
                c.outgoing.pop_front();
                continue;
            }
            // Stops at the first fragment that does not fit instead of looking for a smaller one
            // behind it, which keeps the order.
            if (c.figures.reliableDataInTransit + fragment.length > window)
                break;
            c.outgoing.pop_front();
            // First sending only. A resend keeps the doubled time-out ServiceConnection gave it.
            // For 100 ms with a variance of 50 the first time-out is 0.3 s.
            if (fragment.firstTimeout == 0)
            {
                c.letOutData += fragment.length;
                fragment.firstSentAt = m_Now;
                fragment.firstTimeout = (c.roundTripTime + 4.0 * c.roundTripVariance) / 1000.0;
                fragment.timeout = fragment.firstTimeout;
            }
            fragment.sentAt = m_Now;
            fragment.inTransit = true;
            c.figures.reliableDataInTransit += fragment.length;
            c.transit.emplace_back(packet, index);
            Transmit(c, fragment);
            if (!lost())
                c.flights.push_back({m_Now + oneWay, packet, index, m_Now});
        }
    }
}

// The server ends the link itself. No disconnect event follows, as ServiceConnection skips links
// that are gone, but events already queued for the link are still given out.
void SimulatedENet::Disconnect(Link link)
{
    Connection* c = Find(link);
    if (!c || c->serverGone)
        return;
    c->serverGone = true;
    for (auto& [packet, index] : c->outgoing)
        FreePacket(*c, *packet, false);
    for (auto& packet : c->unreliable)
        FreePacket(*c, *packet, false);
    for (auto& [packet, index] : c->transit)
        FreePacket(*c, *packet, false);
    c->outgoing.clear();
    c->unreliable.clear();
    c->transit.clear();
    c->figures.reliableDataInTransit = 0;
    c->droppedByServer = true;
    if (!c->left)
        c->droppedAt = m_Now + c->path.roundTrip / 2.0;
}

// Copies the kept figures and counts the rest from the queues at the moment of the call. For a
// link the server does not hold it returns false and leaves `figures` as it was.
bool SimulatedENet::GetFigures(Link link, Figures& figures) const
{
    const Connection* c = Find(link);
    if (!c || c->serverGone || !c->serverKnows)
        return false;
    figures = c->figures;
    figures.roundTripTime = static_cast<uint32_t>(c->roundTripTime);
    figures.roundTripTimeVariance = static_cast<uint32_t>(c->roundTripVariance);
    figures.arrivedWaitingData = c->unfinishedReckoned;
    figures.unacknowledgedData = 0;
    figures.unsentData = 0;
    figures.resentData = 0;
    figures.lostData = 0;
    // True from the first time-out on, also while the fragment waits in `outgoing` for its next
    // sending.
    const auto resent = [](const Fragment& fragment) { return fragment.timeout > fragment.firstTimeout; };
    const auto lost = [&](const Fragment& fragment) {
        // Counted as lost when a copy sent later has been acknowledged: first sent at 1.0, with
        // one sent at 1.2 confirmed, it was probably passed on the way. This can hold before its
        // time-out, so lost and resent data may overlap.
        return fragment.firstTimeout != 0 && fragment.firstSentAt < c->newestAcknowledgedSent;
    };
    for (const auto& [packet, index] : c->outgoing)
    {
        const Fragment& fragment = packet->fragments[index];
        if (packet->freed || fragment.acked)
            continue;
        figures.unacknowledgedData += fragment.length;
        // `outgoing` mixes fragments that have not left yet with timed-out ones. Only the former
        // are unsent; both are unacknowledged.
        if (fragment.firstTimeout == 0)
            figures.unsentData += fragment.length;
        if (resent(fragment))
            figures.resentData += fragment.length;
        if (lost(fragment))
            figures.lostData += fragment.length;
    }
    for (const auto& [packet, index] : c->transit)
    {
        const Fragment& fragment = packet->fragments[index];
        if (packet->freed || !fragment.inTransit || fragment.acked)
            continue;
        figures.unacknowledgedData += fragment.length;
        if (resent(fragment))
            figures.resentData += fragment.length;
        if (lost(fragment))
            figures.lostData += fragment.length;
    }
    for (const auto& packet : c->unreliable)
    {
        figures.unacknowledgedData += packet->length;
        figures.unsentData += packet->length;
    }
    return true;
}

// Also answers for a link that has ended, with its last totals; only an unknown link gives false.
bool SimulatedENet::GetProgress(Link link, uint64_t& letOut, uint64_t& acknowledged) const
{
    const Connection* c = Find(link);
    if (!c)
        return false;
    letOut = c->letOutData;
    acknowledged = c->acknowledgedData;
    return true;
}

double SimulatedENet::LastNewAcknowledgement(Link link) const
{
    const Connection* c = Find(link);
    return c ? c->lastNewAck : -1;
}

double SimulatedENet::NextResend(Link link) const
{
    const Connection* c = Find(link);
    double next = -1.0;
    if (c)
        for (const auto& [packet, index] : c->transit)
        {
            const Fragment& fragment = packet->fragments[index];
            if (!packet->freed && fragment.inTransit && !fragment.acked)
                next = std::max(next, fragment.sentAt + fragment.timeout);
        }
    return next;
}

// Tells whether a fragment has timed out at least twice. Time-outs double, so the ratio to the
// first goes 1, 2, 4, and 3.5 separates the second from the third.
bool SimulatedENet::IsBackedOff(Link link) const
{
    const Connection* c = Find(link);
    if (!c)
        return false;
    for (const auto& [packet, index] : c->transit)
        if (packet->fragments[index].timeout >= 3.5 * packet->fragments[index].firstTimeout)
            return true;
    for (const auto& [packet, index] : c->outgoing)
        if (packet->fragments[index].timeout >= 3.5 * packet->fragments[index].firstTimeout &&
            packet->fragments[index].firstTimeout > 0)
            return true;
    return false;
}

size_t SimulatedENet::CountArrivedUnfinished(Link link) const
{
    const Connection* c = Find(link);
    return c && !c->serverGone ? c->unfinishedArrived : 0;
}

void SimulatedENet::SetIncomingBandwidth(Link link, uint32_t bytesPerSecond)
{
    if (Connection* c = Find(link))
        c->figures.incomingBandwidth = bytesPerSecond;
}
