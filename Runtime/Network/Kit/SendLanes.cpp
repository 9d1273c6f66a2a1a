#include "Runtime/Network/Kit/SendLanes.h"

#include "Runtime/Network/Kit/FaultSeam.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <set>
#include <unordered_map>
#include <utility>

struct SendLanes::Connection : PooledObject
{
    ConnectionID id = 0;
    uint64_t since = 0;
    // The own lane (with the one-queue fault, every message in arrival order).
    PooledDeque<Message> own;
    size_t ownQueuedCost = 0;
    size_t ownQueuedBytes = 0;
    // The relay lanes in their turn order (the order they were opened in,
    // so by `since`); a lane is dropped when it empties. Each is found by its
    // origin in one look, and its place in the order by a search on `since`.
    std::vector<std::unique_ptr<Lane>> lanes;
    PooledHashMap<Origin, Lane*> laneOf;
    // Indices of the lanes, so that handing a message out looks at what
    // can go, never along every lane: the lanes that hold only what was
    // queued within their credit (by `since`, so in turn order) and their
    // heads' costs; the heads' costs of the lanes with a claim; the lanes
    // with none, in turn order.
    PooledMap<uint64_t, Lane*> sparseLanes;
    PooledMultiset<size_t> sparseHeads;
    PooledMultiset<size_t> claimedHeads;
    PooledMap<uint64_t, Lane*> unclaimedLanes;
    // Of the lanes with a claim, those whose turn may be over.
    PooledMap<uint64_t, Lane*> mayBeOver;
    size_t turn = 0;
    bool turnOpen = false;
    // Where the lanes within their share take their next turn: a message
    // each, so one that held much within its share never keeps another
    // waiting behind more than a message.
    size_t sparseTurn = 0;
    // Whether its window had room for nothing at the last look: it stays so
    // until something changes that could make room or a new head (each
    // change says so), so a send to a full window costs no look at its
    // lanes.
    bool stalled = false;
    // Whether its last look handed nothing out and left the lanes as they
    // were, and the window and piece it had then: a look again finds the
    // same while nothing else changed, so a new frame alone does not look.
    bool quiet = false;
    size_t quietWindow = 0;
    size_t quietPiece = 0;
    void Changed()
    {
        stalled = false;
        quiet = false;
    }
    // What the transport holds for it.
    size_t windowCost = 0;
    size_t ownWindowCost = 0;
    size_t ownWindowBytes = 0;
    size_t ownWindowMessages = 0;
    // The replay's messages in the window.
    size_t replayWindowBytes = 0;
    size_t relayWindowBytes = 0;
    size_t relayWindowMessages = 0;
    PooledMap<Origin, size_t> windowCostByOrigin;
    // The costs of what it holds (its largest is left out of its room).
    PooledMultiset<size_t> windowCosts;
    size_t LargestInWindow() const { return windowCosts.empty() ? 0 : *windowCosts.rbegin(); }
    // The lanes whose heads the window had no room for in their turn, in
    // turn order, each with its claim on the room until its turn is over
    // (see NextRelay). A claim whose lane emptied is stale, let go when met.
    PooledDeque<std::pair<Origin, uint64_t>> claims;
    uint64_t lastClaim = 0;
    ReplaySource replay;
    ReplayBacklog replayBacklog;
    std::unique_ptr<Message> replayHead;
    double roundTrip = 0.0;
    // The least round trip reported: the path's own. What the transport
    // reports grows with what waits unread at a slow reader, so it is no
    // measure of how soon a reader takes what reaches it.
    double pathRoundTrip = -1.0;
    // A queue at its link (see WindowOf), and since when its round trip has
    // been back within bounds (below zero: not yet).
    bool linkQueued = false;
    double linkClearSince = -1.0;
    size_t transportWindow = 0;
    // What the transport last reported of the data it holds for it.
    bool progressKnown = false;
    size_t unacknowledged = 0;
    size_t unsent = 0;
    size_t lost = 0;
    size_t pieceBytes = 0;
    // Of what counts lost, what the transport sends again.
    size_t sentAgain = 0;
    // What it had acknowledged when that last grew, and when.
    uint64_t acknowledgedSeen = 0;
    double acknowledgedAt = 0.0;
    // What it read twice: copies the transport sent again while the first
    // waited at its reader (all along, as the transport reports it).
    uint64_t readAgain = 0;
    // The slow-reader watch: seconds of what it took in whole messages (on
    // the wire, and as the window counts it), what waited for it at their
    // end, all it had acknowledged by then (on the wire, with its progress
    // through messages still in the window), and whether within the second
    // it had acknowledged all the transport let out to it a round trip
    // before (caught up).
    double bucketStart = 0.0;
    uint64_t takenInBucket = 0;
    uint64_t takenCostInBucket = 0;
    bool caughtUpInBucket = false;
    // The stretch since it last caught up: when it began, all it had
    // acknowledged then, the least that waited for it at any tick since, and
    // whether the rule judged it once it was as long as the span.
    double stretchFrom = 0.0;
    uint64_t stretchAcknowledged = 0;
    size_t stretchLeast = 0;
    bool stretchJudged = false;
    struct Bucket
    {
        uint64_t taken = 0;
        uint64_t takenCost = 0;
        size_t waiting = 0;
        uint64_t acknowledged = 0;
        bool caughtUp = false;
        // What it acknowledged in that second (on the wire, its progress
        // through messages counted as it went).
        uint64_t progress = 0;
    };
    PooledDeque<Bucket> buckets;
    // What its buckets took, all together: its rate is asked for often (at
    // each look for the lane furthest behind its reader), never summed anew.
    uint64_t takenInBuckets = 0;
    uint64_t takenCostInBuckets = 0;
    void PushBucket(const Bucket& bucket)
    {
        buckets.push_back(bucket);
        takenInBuckets += bucket.taken;
        takenCostInBuckets += bucket.takenCost;
    }
    void PopBucket()
    {
        takenInBuckets -= buckets.front().taken;
        takenCostInBuckets -= buckets.front().takenCost;
        buckets.pop_front();
    }
    uint64_t taken = 0;
    // The data of the messages it took (released as taken), and what the
    // transport had let out to it by each recent tick, in that data.
    uint64_t takenData = 0;
    struct LetOut
    {
        double at;
        uint64_t bytes;
    };
    PooledDeque<LetOut> letOut;
    // The window counted on the wire.
    size_t windowWire = 0;
    // What it takes a second (as the window counts it), from the last
    // seconds that ended with more waiting than its window let out; and the
    // time between the last two ticks (a frame of the peer's).
    PooledDeque<std::pair<uint64_t, uint64_t>> takesSamples;
    // What it had acknowledged at each tick over the last two of its
    // turns, and the rate that makes: how fast it takes what it is let
    // out, a round trip at a time.
    PooledDeque<std::pair<double, uint64_t>> acknowledgedLately;
    double takesLately = 0.0;
    double takes = 0.0;
    // The same on the wire (as the slow-reader rule counts it).
    double takesOnTheWire = 0.0;
    bool takesKnown = false;
    // What it was handed before that was known (the byte minimum's first
    // window) is still more than its window.
    bool firstWindowLeft = false;
    double frameSeconds = 0.0;

    // Its messages' places, and by view key the messages queued that make,
    // name or end that view, in order.
    uint64_t nextSequence = 0;
    struct Marker
    {
        uint64_t sequence;
        Subject::Role role;
        Origin origin;
    };
    // A view's markers by their place, and the places of those that make
    // and that end it: whether a message must wait is a look at the
    // earliest of one kind, never a walk of the calls queued before it.
    struct ViewMarkers
    {
        PooledMap<uint64_t, Marker> all;
        PooledSet<uint64_t> makes;
        PooledSet<uint64_t> ends;
    };
    PooledHashMap<uint64_t, ViewMarkers> markers;
    // The credit (wire bytes) of origins that spent some: one that has none
    // here, or whose credit has grown back to a whole quantum, has a whole
    // quantum. What a lane has earned since it spent is what each lane of
    // the connection earned meanwhile (`earned` counts it all along), so a
    // tick adds to one figure, not to each origin's.
    struct Credit
    {
        double spentTo = 0.0;
        double earnedThen = 0.0;
        // When it is whole again, in `earned`: its place among the refills.
        double wholeAt = 0.0;
    };
    PooledHashMap<Origin, Credit> credit;
    double earned = 0.0;
    // The credits by when they are whole again, soonest first: they are let
    // go from there as the connection earns, never looked for.
    std::priority_queue<std::pair<double, Origin>, std::vector<std::pair<double, Origin>>,
                        std::greater<std::pair<double, Origin>>>
        refills;
    double CreditOf(const Credit& of) const { return of.spentTo + (earned - of.earnedThen); }

    // Own sends waiting in a relay lane, behind that origin's earlier calls.
    size_t ownInLanes = 0;
    // The place (sequence) of the last unreliable state of each view and
    // channel queued in the own queue; one already gone is not found there.
    PooledHashMap<uint64_t, uint64_t> latestUpdates;
    // Relays queued in the lanes (bytes as sent, and messages).
    size_t relayQueuedBytes = 0;
    size_t relayQueuedMessages = 0;
    size_t RelayQueuedBytes() const { return relayQueuedBytes; }
};

namespace
{
// The seconds what a reader takes is judged by: the most it took in any.
constexpr size_t kTakesSamples = 3;

template <typename Map, typename Key>
void Subtract(Map& map, const Key& key, size_t amount)
{
    auto found = map.find(key);
    if (found == map.end())
        return;
    found->second -= std::min(found->second, amount);
    if (found->second == 0)
        map.erase(found);
}
} // namespace

SendLanes::SendLanes(const SendLanesOptions& options) : m_Options(options)
{
}

SendLanes::~SendLanes() = default;

SendLanes::Connection* SendLanes::Find(ConnectionID connection) const
{
    auto found = m_Connections.find(connection);
    return found != m_Connections.end() ? found->second.get() : nullptr;
}

bool SendLanes::IsOpen(ConnectionID connection) const
{
    return Find(connection) != nullptr;
}

void SendLanes::Open(ConnectionID connection, double now)
{
    auto created = std::make_unique<Connection>();
    created->id = connection;
    created->since = ++m_Sequence;
    created->bucketStart = now;
    created->stretchFrom = now;
    m_Connections[connection] = std::move(created);
}

void SendLanes::Close(ConnectionID connection)
{
    auto found = m_Connections.find(connection);
    if (found == m_Connections.end())
        return;
    Connection& c = *found->second;
    size_t freed = c.ownQueuedCost + c.windowCost;
    for (const auto& lane : c.lanes)
    {
        freed += lane->cost;
        DischargeOrigin(lane->origin, lane->cost);
        Subtract(m_OriginQueued, lane->origin, lane->cost);
    }
    for (const auto& [origin, cost] : c.windowCostByOrigin)
        DischargeOrigin(origin, cost);
    if (c.ownQueuedCost > 0)
        --m_OwnHolders;
    // The window lies outside the pool.
    m_Queued -= std::min(m_Queued, VELTO_FAULT(kLedgerLowOnClose) ? freed : freed - c.windowCost);
    m_Waiting -= std::min(m_Waiting, freed);
    m_Connections.erase(found);
}

void SendLanes::Clear()
{
    m_Connections.clear();
    m_OriginCost.clear();
    m_OriginQueued.clear();
    m_OriginSince.clear();
    m_Waiting = 0;
    m_Queued = 0;
    m_OwnHolders = 0;
    m_Closures.clear();
}

void SendLanes::SetOwnQueued(Connection& c, size_t cost)
{
    if ((c.ownQueuedCost == 0) != (cost == 0))
        m_OwnHolders = cost > 0                               ? m_OwnHolders + 1
                       : VELTO_FAULT(kOwnHoldersNeverLowered) ? m_OwnHolders
                                                              : m_OwnHolders - std::min<size_t>(m_OwnHolders, 1);
    c.ownQueuedCost = cost;
}

void SendLanes::ChargeOrigin(Origin origin, size_t cost)
{
    size_t& held = m_OriginCost[origin];
    if (held == 0)
        m_OriginSince[origin] = ++m_Sequence;
    held += cost;
}

void SendLanes::DischargeOrigin(Origin origin, size_t cost)
{
    Subtract(m_OriginCost, origin, cost);
    if (m_OriginCost.find(origin) == m_OriginCost.end())
        m_OriginSince.erase(origin);
}

size_t SendLanes::OwnHolding(const Connection& connection) const
{
    // What is queued: the window is the transport's, bounded on its own.
    size_t holding = connection.ownQueuedCost;
    if (VELTO_FAULT(kRelaysChargeReceiver))
    {
        for (const auto& lane : connection.lanes)
            holding += lane->cost;
        for (const Message& message : connection.own)
            if (message.origin != kOwn)
                holding += CostOf(message.data.size());
    }
    return holding;
}

std::vector<SendLanes::Holder> SendLanes::Holders() const
{
    std::vector<Holder> holders;
    for (const auto& [id, connection] : m_Connections)
    {
        const size_t holding = OwnHolding(*connection);
        if (holding > 0)
            holders.push_back({id, kOwn, holding, connection->since});
    }
    if (!VELTO_FAULT(kRelaysChargeReceiver))
        for (const auto& [origin, holding] : m_OriginQueued)
        {
            auto since = m_OriginSince.find(origin);
            holders.push_back({0, origin, holding, since != m_OriginSince.end() ? since->second : 0});
        }
    return holders;
}

SendLanes::ConnectionID SendLanes::LongestLane(Origin origin) const
{
    // The lane furthest behind its reader: the most waiting against what
    // the receiver takes a second.
    ConnectionID longest = 0;
    double most = 0;
    for (const auto& [id, connection] : m_Connections)
    {
        // A look at each connection, as Holders takes: the pool's work once
        // it is full, not the lanes' (their count leaves it out).
        auto found = connection->laneOf.find(origin);
        const Lane* lane = found != connection->laneOf.end() ? found->second : nullptr;
        // A lane of what is kept alone has nothing to lose.
        if (lane == nullptr || lane->cost == 0 || lane->droppable == 0)
            continue;
        const double behind = VELTO_FAULT(kOriginLosesLargestLane)
                                  ? static_cast<double>(lane->cost)
                                  : static_cast<double>(lane->cost) / (1.0 + RateOf(*connection));
        if (behind > most)
        {
            most = behind;
            longest = id;
        }
    }
    return longest;
}

namespace
{
// What a reader took of a second as the window counts it: whole messages as
// they were taken, but no more than its progress on the wire shows. A large
// message is taken whole in the second its last piece is read, though it was
// read over many: counted whole there, it would make a reader at the floor
// seem to take five times the floor, and the window it was then handed would
// queue seconds at its link.
// What it acknowledged since the last second ended, on the wire.
uint64_t ProgressSince(uint64_t acknowledged, uint64_t atSecondsEnd)
{
    return acknowledged - std::min(acknowledged, atSecondsEnd);
}

uint64_t TakenAsItWent(uint64_t takenCost, uint64_t taken, uint64_t progress)
{
    return taken > progress ? static_cast<uint64_t>(static_cast<double>(takenCost) * static_cast<double>(progress) /
                                                    static_cast<double>(taken))
                            : takenCost;
}
} // namespace

double SendLanes::RateOf(const Connection& connection) const
{
    const uint64_t taken = connection.takenInBucket + connection.takenInBuckets;
    return static_cast<double>(taken) / static_cast<double>(connection.buckets.size() + 1);
}

double SendLanes::RateCostOf(const Connection& connection) const
{
    const uint64_t taken = connection.takenCostInBucket + connection.takenCostInBuckets;
    return static_cast<double>(taken) / static_cast<double>(connection.buckets.size() + 1);
}

bool SendLanes::MakeRoom(size_t cost, ConnectionID connection, Origin origin)
{
    // The requester: the connection's own lane, or the origin of a relay
    // (whose lane to `connection` takes it).
    const ConnectionID holderConnection = origin == kOwn ? connection : 0;
    std::set<std::pair<ConnectionID, Origin>> spent;
    while (m_Queued + cost > m_Options.poolBytes)
    {
        std::vector<Holder> holders = Holders();
        auto requester = std::find_if(holders.begin(), holders.end(), [&](const Holder& each) {
            return each.connection == holderConnection && each.origin == origin;
        });
        if (requester == holders.end())
            requester = holders.insert(holders.end(), Holder{holderConnection, origin, 0, UINT64_MAX});
        if (!VELTO_FAULT(kRequesterLeftOut))
            requester->holding += cost;
        const size_t share = m_Options.poolBytes / holders.size();
        const Holder* chosen = nullptr;
        for (const Holder& each : holders)
        {
            if (spent.count({each.connection, each.origin}) != 0)
                continue;
            // Furthest over an equal share is the largest holding.
            if (chosen == nullptr ||
                (VELTO_FAULT(kNewestGivesWay) ? each.since > chosen->since : each.holding > chosen->holding))
                chosen = &each;
        }
        // Within its share nobody gives way (nor can the pool then be full).
        if (chosen == nullptr || (!VELTO_FAULT(kNewestGivesWay) && chosen->holding <= share))
            return false;
        if (chosen->origin == kOwn)
        {
            if (chosen == &*requester)
                return false;
            CloseWithReason(chosen->connection, "it held the most over its share when all connections together had "
                                                "more than " +
                                                    std::to_string(m_Options.poolBytes) + " bytes waiting");
            continue;
        }
        // An origin over its share loses the excess of the lane furthest
        // behind its reader. The requester loses what it asks to add (its
        // lane to this receiver, or this message); another that holds only
        // what is kept has nothing to lose, and the next gives way.
        const ConnectionID longest = LongestLane(chosen->origin);
        if (chosen->origin == origin && (longest == connection || longest == 0))
            return false;
        if (longest == 0)
        {
            spent.insert({chosen->connection, chosen->origin});
            continue;
        }
        // A little more than needed, so that each send does not drop anew;
        // never below its share.
        const size_t excess = m_Queued + cost - m_Options.poolBytes;
        const size_t wanted = std::max(excess, std::min<size_t>(16 * 1024, chosen->holding - share));
        if (DropQueuedRelays(longest, chosen->origin, wanted) == 0)
            spent.insert({chosen->connection, chosen->origin});
    }
    return true;
}

size_t SendLanes::DropQueuedRelays(ConnectionID connection, Origin origin, size_t wanted)
{
    Connection* c = Find(connection);
    if (c == nullptr)
        return 0;
    size_t freed = 0;
    Lane* lane = LaneOf(*c, origin);
    if (lane == nullptr)
        return 0;
    // Newest first: what stays keeps its order.
    if (VELTO_FAULT(kOneQueue))
    {
        for (auto message = c->own.end(); message != c->own.begin() && freed < wanted;)
        {
            --message;
            if (message->origin != origin || IsKept(*message))
                continue;
            freed += CostOf(message->data.size());
            lane->messages -= std::min<size_t>(lane->messages, 1);
            RemoveMarkers(*c, *message);
            c->relayQueuedBytes -= std::min(c->relayQueuedBytes, message->data.size());
            c->relayQueuedMessages -= std::min<size_t>(c->relayQueuedMessages, 1);
            message = c->own.erase(message);
        }
        lane->cost -= std::min(lane->cost, freed);
    }
    else
    {
        // The peer's own sends waiting in the lane stay, and so do what
        // makes or ends a view: one left out would leave a view missing or
        // its object behind for good.
        for (auto message = lane->queue.end(); message != lane->queue.begin() && freed < wanted;)
        {
            --message;
            if (message->origin == kOwn || IsKept(*message))
                continue;
            freed += EraseRelay(*c, *lane, message);
        }
        EraseLaneIfEmpty(*c, *lane);
    }
    Forget(origin, freed);
    return freed;
}

size_t SendLanes::EraseRelay(Connection& c, Lane& lane, MessageQueue::iterator& message)
{
    const size_t cost = CostOf(message->data.size());
    if (static_cast<size_t>(message - lane.queue.begin()) < lane.sparse)
        --lane.sparse;
    if (message->origin != kOwn && !IsKept(*message))
        lane.droppable -= std::min<size_t>(lane.droppable, 1);
    // What the lanes' heads are may change.
    c.Changed();
    RemoveMarkers(c, *message);
    c.relayQueuedBytes -= std::min(c.relayQueuedBytes, message->data.size());
    c.relayQueuedMessages -= std::min<size_t>(c.relayQueuedMessages, 1);
    message = lane.queue.erase(message);
    lane.cost -= std::min(lane.cost, cost);
    lane.messages -= std::min<size_t>(lane.messages, 1);
    Reindex(c, lane);
    return cost;
}

SendLanes::Lane* SendLanes::LaneOf(const Connection& c, Origin origin) const
{
    if (VELTO_FAULT(kLanesWalkPerMessage))
    {
        // A look along the connection's lanes for its origin's.
        for (const auto& lane : c.lanes)
        {
            ++m_LanesLooked;
            if (lane->origin == origin)
                return lane.get();
        }
        return nullptr;
    }
    ++m_LanesLooked;
    auto found = c.laneOf.find(origin);
    return found != c.laneOf.end() ? found->second : nullptr;
}

size_t SendLanes::IndexOf(const Connection& c, const Lane& lane)
{
    // The lanes are in the order they were opened in.
    auto found =
        std::lower_bound(c.lanes.begin(), c.lanes.end(), lane.since,
                         [](const std::unique_ptr<Lane>& each, uint64_t since) { return each->since < since; });
    return static_cast<size_t>(found - c.lanes.begin());
}

SendLanes::Lane& SendLanes::OpenLane(Connection& c, Origin origin)
{
    c.lanes.push_back(std::make_unique<Lane>());
    Lane& lane = *c.lanes.back();
    lane.origin = origin;
    lane.since = ++m_Sequence;
    c.laneOf[origin] = &lane;
    Reindex(c, lane);
    return lane;
}

void SendLanes::Unindex(Connection& c, Lane& lane)
{
    if (!lane.indexed)
        return;
    lane.indexed = false;
    if (lane.sparseOnly)
    {
        c.sparseLanes.erase(lane.since);
        c.sparseHeads.erase(c.sparseHeads.find(lane.sparseHead));
        lane.sparseOnly = false;
    }
    if (lane.claimed)
    {
        c.claimedHeads.erase(c.claimedHeads.find(lane.claimedHead));
        if (lane.mayBeOver)
            c.mayBeOver.erase(lane.since);
        lane.claimed = false;
    }
    else
        c.unclaimedLanes.erase(lane.since);
}

void SendLanes::Reindex(Connection& c, Lane& lane) const
{
    const size_t head = lane.queue.empty() ? 0 : CostOf(lane.queue.front().data.size());
    const bool claimed = lane.claim != 0;
    // Whether its turn may be over: a head short of its deficit stays so
    // until it goes, and one that need not wait never has to later (what
    // it could wait for was queued before it).
    const bool mayBeOver =
        claimed && (lane.queue.empty() || TurnCostOf(lane.queue.front().data.size()) > lane.deficit ||
                    MustWait(c, lane.queue.front()));
    const bool sparseOnly = lane.sparse > 0 && lane.sparse == lane.queue.size();
    // Most changes (a message joins behind the head) leave what the indices
    // hold of the lane as it was: they are not taken apart and made again.
    if (lane.indexed && lane.claimed == claimed &&
        (!claimed || (lane.claimedHead == head && lane.mayBeOver == mayBeOver)) && lane.sparseOnly == sparseOnly &&
        (!sparseOnly || lane.sparseHead == head))
        return;
    Unindex(c, lane);
    lane.indexed = true;
    if (claimed)
    {
        lane.claimed = true;
        lane.claimedHead = head;
        c.claimedHeads.insert(head);
        lane.mayBeOver = mayBeOver;
        if (lane.mayBeOver)
            c.mayBeOver.emplace(lane.since, &lane);
    }
    else
        c.unclaimedLanes.emplace(lane.since, &lane);
    if (sparseOnly)
    {
        lane.sparseOnly = true;
        lane.sparseHead = head;
        c.sparseLanes.emplace(lane.since, &lane);
        c.sparseHeads.insert(head);
    }
}

void SendLanes::EraseLane(Connection& c, size_t index, bool keepTurn)
{
    Unindex(c, *c.lanes[index]);
    c.laneOf.erase(c.lanes[index]->origin);
    c.lanes.erase(c.lanes.begin() + static_cast<std::ptrdiff_t>(index));
    if (keepTurn)
        return;
    if (index < c.turn)
        --c.turn;
    else if (index == c.turn)
        c.turnOpen = false;
}

void SendLanes::EraseLaneIfEmpty(Connection& c, const Lane& lane)
{
    if (!lane.queue.empty())
        return;
    EraseLane(c, IndexOf(c, lane), false);
}

void SendLanes::Forget(Origin origin, size_t freed)
{
    DischargeOrigin(origin, freed);
    Subtract(m_OriginQueued, origin, freed);
    m_Queued -= std::min(m_Queued, freed);
    m_Waiting -= std::min(m_Waiting, freed);
}

void SendLanes::DropCallsOnEnded(Connection& c, Origin origin, const Subject& subject)
{
    // The calls of other origins queued before the destruction that name
    // its views, by origin.
    std::map<Origin, std::set<uint64_t>> earlier;
    for (uint64_t view : subject.views)
    {
        auto found = c.markers.find(view);
        if (found == c.markers.end())
            continue;
        for (const auto& [sequence, marker] : found->second.all)
            if (marker.role == Subject::Role::kNames && marker.origin != origin && marker.origin != kOwn)
                earlier[marker.origin].insert(marker.sequence);
    }
    for (const auto& [other, sequences] : earlier)
    {
        Lane* lane = LaneOf(c, other);
        if (lane == nullptr)
            continue;
        // Within a lane's credit of its head a call goes about when it would
        // alone: the destruction waits for it. Behind more, it waits behind
        // that origin's own backlog, and gives way.
        size_t ahead = 0;
        size_t freed = 0;
        for (auto message = lane->queue.begin(); message != lane->queue.end();)
        {
            ahead += TurnCostOf(message->data.size());
            if (ahead > m_Options.sparseBytes && sequences.count(message->sequence) != 0)
                freed += EraseRelay(c, *lane, message);
            else
                ++message;
        }
        EraseLaneIfEmpty(c, *lane);
        Forget(other, freed);
    }
}

void SendLanes::CloseWithReason(ConnectionID connection, const std::string& why)
{
    if (Find(connection) == nullptr)
        return;
    Close(connection);
    m_Closures.push_back({connection, why});
}

SendLanes::Outcome SendLanes::Queue(ConnectionID connection, Origin origin, const uint8_t* data, size_t length,
                                    uint8_t channel, uint32_t flags, bool reliable)
{
    return Queue(connection, origin, Payload(data, length), channel, flags, reliable);
}

SendLanes::Outcome SendLanes::Queue(ConnectionID connection, Origin origin, const Payload& payload, uint8_t channel,
                                    uint32_t flags, bool reliable, const Subject& subject)
{
    return Enqueue(connection, origin, kOwn, payload, channel, flags, reliable, subject);
}

SendLanes::Outcome SendLanes::QueueAfter(ConnectionID connection, Origin after, const Payload& payload, uint8_t channel,
                                         uint32_t flags, bool reliable)
{
    return Enqueue(connection, kOwn, after, payload, channel, flags, reliable, {});
}

size_t SendLanes::LaneCapBytes(const Connection& connection) const
{
    const bool replaying = connection.replay != nullptr || connection.replayHead != nullptr;
    return replaying ? m_Options.replayLaneCapBytes : m_Options.laneCapBytes;
}

size_t SendLanes::LaneCapMessages(const Connection& connection) const
{
    const bool replaying = connection.replay != nullptr || connection.replayHead != nullptr;
    return replaying ? m_Options.replayLaneCapMessages : m_Options.laneCapMessages;
}

bool SendLanes::HasLaneRoom(ConnectionID connection, Origin origin, size_t length) const
{
    const Connection* c = Find(connection);
    if (c == nullptr)
        return false;
    const Lane* lane = LaneOf(*c, origin);
    // A message larger than the cap still goes through an empty lane.
    return lane == nullptr || lane->messages == 0 ||
           (lane->cost + CostOf(length) <= LaneCapBytes(*c) && lane->messages + 1 <= LaneCapMessages(*c));
}

bool SendLanes::HasRoomToKeep(ConnectionID connection, Origin origin, size_t length) const
{
    if (!HasLaneRoom(connection, origin, length))
        return false;
    // What is kept cannot give way later: its origin may hold it only within
    // its fair share of the pool, each holder and each connection counted
    // (its copies for all the others beside what it holds already).
    // The holders counted as they come and go (a walk of them only where
    // the receivers' holding counts their relays).
    size_t holderCount = m_OwnHolders + m_OriginQueued.size();
    bool holds = m_OriginQueued.find(origin) != m_OriginQueued.end();
    if (VELTO_FAULT(kRelaysChargeReceiver))
    {
        const std::vector<Holder> holders = Holders();
        holderCount = holders.size();
        holds = std::any_of(holders.begin(), holders.end(), [&](const Holder& each) { return each.origin == origin; });
    }
    const size_t count = std::max(holderCount + (holds ? 0 : 1), m_Connections.size());
    auto held = m_OriginQueued.find(origin);
    const size_t copies = std::max<size_t>(1, m_Connections.size() - 1);
    const size_t holding = (held != m_OriginQueued.end() ? held->second : 0) + CostOf(length) * copies;
    return VELTO_FAULT(kKeptPastShare) || holding <= m_Options.poolBytes / std::max<size_t>(1, count);
}

SendLanes::Outcome SendLanes::Enqueue(ConnectionID connection, Origin origin, Origin after, const Payload& payload,
                                      uint8_t channel, uint32_t flags, bool reliable, const Subject& subject)
{
    const size_t length = payload.size();
    Connection* c = Find(connection);
    if (c == nullptr)
        return Outcome::kRefused;
    const size_t cost = CostOf(length);
    const bool relayed = origin != kOwn;
    const auto overOwnBound = [&](const Connection& each) {
        size_t bytes = each.ownQueuedBytes + each.ownWindowBytes + length;
        size_t messages = each.own.size() + each.ownInLanes + each.ownWindowMessages + 1;
        if (VELTO_FAULT(kRelaysChargeReceiver))
        {
            bytes += each.RelayQueuedBytes() + each.relayWindowBytes;
            messages += each.relayQueuedMessages + each.relayWindowMessages;
        }
        else if (VELTO_FAULT(kOneQueue))
        {
            // The one queue holds the relays too; they are not the bound's.
            messages -= std::min(messages, each.relayQueuedMessages);
        }
        return bytes > m_Options.ownBoundBytes || messages > m_Options.ownBoundMessages;
    };
    const auto refuseOwn = [&](const std::string& why) {
        if (!reliable)
            return Outcome::kRefused;
        CloseWithReason(connection, why);
        return Outcome::kClosed;
    };
    const auto boundText = [&] {
        return "more than " + std::to_string(m_Options.ownBoundBytes) + " bytes or " +
               std::to_string(m_Options.ownBoundMessages) + " messages were waiting";
    };
    const bool replaying = c->replay != nullptr || c->replayHead != nullptr;
    if (relayed)
    {
        // What makes or ends a view is kept: never held to the cap (the
        // caller checked an instantiation's room) nor dropped to make room.
        const bool kept = subject.role == Subject::Role::kMakes || subject.role == Subject::Role::kEnds;
        // States of views a newcomer has not made yet are of no use to it.
        if (!reliable && replaying)
            return Outcome::kLetGo;
        if (!kept && !HasLaneRoom(connection, origin, length))
            return Outcome::kLaneFull;
        if (VELTO_FAULT(kRelaysChargeReceiver) && overOwnBound(*c))
            return refuseOwn(boundText());
        if (m_Queued + cost > m_Options.poolBytes &&
            !MakeRoom(cost, connection, VELTO_FAULT(kRelaysChargeReceiver) ? kOwn : origin))
        {
            if (VELTO_FAULT(kRelaysChargeReceiver))
                return refuseOwn("it held the most over its share when all connections together had more than " +
                                 std::to_string(m_Options.poolBytes) + " bytes waiting");
            // The origin's lane to this receiver holds the most: its excess
            // is its own to lose, for this receiver alone. What is kept takes
            // that excess's place (its origin's live views bound it).
            if (!kept)
                return Outcome::kLaneFull;
            DropQueuedRelays(connection, origin, m_Queued + cost - m_Options.poolBytes);
        }
        // Making room may have closed the receiver or dropped its lanes.
        c = Find(connection);
        if (c == nullptr)
            return Outcome::kRefused;
        // A destruction goes in its origin's order: another origin's call on
        // its views that waits behind that origin's backlog is dropped
        // rather than held ahead of it (the receiver could not run it after
        // the destruction, and the destruction would hold its origin's later
        // calls behind another's flood).
        if (subject.role == Subject::Role::kEnds && !VELTO_FAULT(kOneQueue) && !VELTO_FAULT(kDestructionFirst) &&
            !VELTO_FAULT(kEndWaitsForFloods))
            DropCallsOnEnded(*c, origin, subject);
        Lane* lane = LaneOf(*c, origin);
        if (lane == nullptr)
            lane = &OpenLane(*c, origin);
        Message message;
        message.data = payload;
        message.channel = channel;
        message.flags = flags;
        message.reliable = reliable;
        message.origin = origin;
        message.sequence = ++c->nextSequence;
        message.subject = subject;
        AddMarkers(*c, message);
        lane->cost += cost;
        ++lane->messages;
        c->relayQueuedBytes += length;
        ++c->relayQueuedMessages;
        if (VELTO_FAULT(kOneQueue))
        {
            if (c->own.empty())
                c->Changed();
            c->own.push_back(std::move(message));
        }
        else
        {
            MarkSparse(*c, *lane, length);
            // A new head may fit where the others did not.
            if (lane->queue.empty())
                c->Changed();
            if (!kept)
                ++lane->droppable;
            lane->queue.push_back(std::move(message));
            Reindex(*c, *lane);
        }
        ChargeOrigin(origin, cost);
        m_OriginQueued[origin] += cost;
        m_Queued += cost;
        m_Waiting += cost;
        return Outcome::kQueued;
    }
    // States of views a newcomer has not made yet are of no use to it.
    if (!reliable && replaying)
        return Outcome::kLetGo;
    if (overOwnBound(*c))
        return refuseOwn(boundText());
    if (m_Queued + cost > m_Options.poolBytes && !MakeRoom(cost, connection, kOwn))
        return refuseOwn("it held the most over its share when all connections together had more than " +
                         std::to_string(m_Options.poolBytes) + " bytes waiting");
    c = Find(connection);
    if (c == nullptr)
        return Outcome::kRefused;
    if (ReplaceUpdate(*c, after, payload, channel, flags, reliable, subject))
        return Outcome::kQueued;
    Message message;
    message.data = payload;
    message.channel = channel;
    message.flags = flags;
    message.reliable = reliable;
    message.sequence = ++c->nextSequence;
    message.subject = subject;
    AddMarkers(*c, message);
    // Behind what `after` queued before it for this receiver: at the end of
    // its lane, still the peer's own (its bound and its share), never held
    // to the lane's cap.
    Lane* lane = after != kOwn ? LaneOf(*c, after) : nullptr;
    if (lane != nullptr && lane->queue.empty())
        lane = nullptr;
    if (after != kOwn && !VELTO_FAULT(kOneQueue) && !VELTO_FAULT(kDestructionFirst) && lane != nullptr)
    {
        MarkSparse(*c, *lane, length);
        lane->queue.push_back(std::move(message));
        Reindex(*c, *lane);
        ++c->ownInLanes;
    }
    else
    {
        if (!reliable && subject.role == Subject::Role::kUpdates && subject.views.size() == 1)
            c->latestUpdates[UpdateKey(subject.views.front(), channel)] = message.sequence;
        if (c->own.empty())
            c->Changed();
        c->own.push_back(std::move(message));
    }
    SetOwnQueued(*c, c->ownQueuedCost + cost);
    c->ownQueuedBytes += length;
    m_Queued += cost;
    m_Waiting += cost;
    return Outcome::kQueued;
}

uint64_t SendLanes::UpdateKey(uint64_t view, uint8_t channel)
{
    // A view key leaves its top byte to its type and level prefix's high
    // bits: a rare clash only misses a replacement (the view is checked).
    return view ^ (static_cast<uint64_t>(channel) << 56);
}

bool SendLanes::ReplaceUpdate(Connection& c, Origin after, const Payload& payload, uint8_t channel, uint32_t flags,
                              bool reliable, const Subject& subject)
{
    // Only an unreliable state of one view, in the own queue: while the
    // window has no room, states the receiver would drop on arrival would
    // otherwise pile up ahead of everyone's calls.
    if (reliable || after != kOwn || subject.role != Subject::Role::kUpdates || subject.views.size() != 1 ||
        VELTO_FAULT(kStatesPileUp))
        return false;
    auto latest = c.latestUpdates.find(UpdateKey(subject.views.front(), channel));
    if (latest == c.latestUpdates.end())
        return false;
    // The own queue is in the order it was queued.
    auto message = std::lower_bound(c.own.begin(), c.own.end(), latest->second,
                                    [](const Message& each, uint64_t sequence) { return each.sequence < sequence; });
    if (message == c.own.end() || message->sequence != latest->second || message->reliable ||
        message->channel != channel || message->subject.role != Subject::Role::kUpdates ||
        message->subject.views != subject.views)
        return false;
    const size_t was = CostOf(message->data.size());
    const size_t is = CostOf(payload.size());
    SetOwnQueued(c, c.ownQueuedCost - std::min(c.ownQueuedCost, was) + is);
    // The head may have grown or shrunk.
    c.Changed();
    c.ownQueuedBytes = c.ownQueuedBytes - std::min(c.ownQueuedBytes, message->data.size()) + payload.size();
    m_Queued = m_Queued - std::min(m_Queued, was) + is;
    m_Waiting = m_Waiting - std::min(m_Waiting, was) + is;
    // In the older one's place: the newest state goes as soon as it would have.
    message->data = payload;
    message->flags = flags;
    return true;
}

SendLanes::RelayCheck SendLanes::MayRelay(Origin, size_t bytes, size_t recipients) const
{
    // Each receiver's lane judges the call on its own (Queue); only a call
    // that could never fit is turned away whole.
    return CostOf(bytes) * recipients > m_Options.poolBytes ? RelayCheck::kPoolFull : RelayCheck::kAllowed;
}

void SendLanes::StartReplay(ConnectionID connection, ReplaySource source, ReplayBacklog backlog)
{
    Connection* c = Find(connection);
    if (c == nullptr || !source)
        return;
    c->Changed();
    if (VELTO_FAULT(kReplayAtOnce))
    {
        Message message;
        while (source(message) && Find(connection) != nullptr)
        {
            Queue(connection, kOwn, message.data, message.channel, message.flags, message.reliable);
            message = Message();
        }
        return;
    }
    if (c->replay)
    {
        // A second replay follows the first.
        auto first = std::make_shared<ReplaySource>(std::move(c->replay));
        auto second = std::make_shared<ReplaySource>(std::move(source));
        c->replay = [first, second](Message& message) {
            if (*first && (*first)(message))
                return true;
            *first = nullptr;
            return (*second)(message);
        };
        // Both wait for the reader (the first holds nothing once it ended).
        if (backlog)
        {
            auto before = std::make_shared<ReplayBacklog>(std::move(c->replayBacklog));
            auto after = std::make_shared<ReplayBacklog>(std::move(backlog));
            c->replayBacklog = [before, after] { return (*before ? (*before)() : 0) + (*after)(); };
        }
        return;
    }
    c->replay = std::move(source);
    c->replayBacklog = std::move(backlog);
    c->Changed();
}

size_t SendLanes::WindowOf(const Connection& connection) const
{
    // Once what the reader takes is known, its window is what it takes in
    // two of its path's round trips: the time its link needs for the window
    // stays bounded, however slow the link (a window in bytes would overfill
    // a slow link's queue, and the transport would send each datagram
    // dropped there again, every later call behind it), and it grows as the
    // reader takes more (a reader held by its window takes twice what it
    // took). It never falls back to the byte minimum, queue or none: the
    // round trip is its path's, not one grown by what waits at its link.
    const double path = connection.pathRoundTrip;
    if (connection.takesKnown && path > 0.0 && !VELTO_FAULT(kWindowByBytes))
    {
        // A frame's turn at each end at least: nothing is let go of sooner
        // (a reader on the same machine answers within a frame of its own).
        const double turn = std::max(path, 2.0 * connection.frameSeconds);
        // What it took so far of this second counts as soon as it is taken.
        const uint64_t progress = ProgressSince(
            Acknowledged(connection), connection.buckets.empty() ? 0 : connection.buckets.back().acknowledged);
        const double takes =
            VELTO_FAULT(kTwoUnits)
                ? std::max(connection.takesOnTheWire, static_cast<double>(std::min(connection.takenInBucket, progress)))
                : std::max(connection.takes, static_cast<double>(TakenAsItWent(connection.takenCostInBucket,
                                                                               connection.takenInBucket, progress)));
        size_t window = std::min(m_Options.maximumWindowBytes,
                                 static_cast<size_t>(2.0 * turn * takes / (VELTO_FAULT(kWindowTenth) ? 10.0 : 1.0)));
        // At least what a reader at the floor takes in the slow-reader
        // rule's lag: a reader below the floor must not catch up on a window
        // shrunk to what it takes, or the rule never sees it. (Beside a
        // message larger than the window, which the transport lets out at
        // the reader's pace, what it lets out is no more.)
        window = std::max(
            window, static_cast<size_t>((2.0 * path + 0.25) * static_cast<double>(m_Options.floorBytesPerSecond)));
        // More than the transport lets out in two round trips would only
        // wait in its one queue, ahead of every origin's next call.
        return connection.transportWindow != 0 ? std::min(window, 2 * connection.transportWindow) : window;
    }
    // Until then, what it takes in two round trips within the byte bounds.
    // Counted as the window counts what it holds.
    const double rate = VELTO_FAULT(kTwoUnits) ? RateOf(connection) : RateCostOf(connection);
    const auto window =
        static_cast<size_t>(2.0 * connection.roundTrip * rate / (VELTO_FAULT(kWindowTenth) ? 10.0 : 1.0));
    const size_t clamped = std::clamp(window, m_Options.minimumWindowBytes, m_Options.maximumWindowBytes);
    // A round trip grown past twice the path's is a queue at the reader's
    // link: what it holds only makes the transport time out on what the
    // reader has yet to reach and send it again, which the reader then reads
    // twice. Such a reader is handed what it takes in two of its path's round
    // trips; as it takes more its round trip falls back and the window grows.
    // More than the transport lets out in two round trips would only wait in
    // its one queue, ahead of every origin's next call.
    const size_t bounded =
        connection.transportWindow != 0 ? std::min(clamped, 2 * connection.transportWindow) : clamped;
    // At least what a reader at the floor takes in the slow-reader rule's
    // lag: a reader below it must not catch up on a window shrunk to what it
    // takes, or the rule never sees it.
    if (path > 0.0 && (connection.linkQueued || connection.roundTrip > 2.0 * path + 0.1))
        return std::min(bounded, std::max(static_cast<size_t>((2.0 * path + 0.1) * rate),
                                          static_cast<size_t>((2.0 * path + 0.25) *
                                                              static_cast<double>(m_Options.floorBytesPerSecond))));
    return bounded;
}

size_t SendLanes::InFlightOf(ConnectionID connection) const
{
    const Connection* c = Find(connection);
    if (c == nullptr || VELTO_FAULT(kWindowByBytes))
        return 0;
    // What the reader takes in two of its path's round trips, or, while
    // that is not known, two of what it took so far: let out no faster than
    // that, a piece on the wire never waits long at the reader's link, and
    // the transport's time-outs do not grow with what waits there (a piece
    // lost then would wait seconds to be sent again). At least what a
    // reader at the floor takes in the slow-reader rule's lag, so a reader
    // below the floor never catches up on it.
    const double path = std::max(0.0, c->pathRoundTrip);
    const double turn = std::max(path, 2.0 * c->frameSeconds);
    // Its progress through what it is handed, as it acknowledges it: a
    // large message's pieces count as they go (whole messages taken come in
    // lumps, a large one seconds apart), over its last turns as well as its
    // last seconds.
    double takes = std::max(c->takesOnTheWire, c->takesLately);
    for (size_t i = c->buckets.size() > kTakesSamples ? c->buckets.size() - kTakesSamples : 0; i < c->buckets.size();
         ++i)
        takes = std::max(takes, static_cast<double>(c->buckets[i].progress));
    const auto floorLag = static_cast<size_t>((2.0 * path + 0.25) * static_cast<double>(m_Options.floorBytesPerSecond));
    const size_t paced = std::max(floorLag, static_cast<size_t>(2.0 * turn * takes));
    if (!c->takesKnown)
        return paced;
    // Once it is known, the window bounds what is handed and the transport
    // keeps its own window, but for a message larger than the window (it
    // goes whole, its pieces no faster) and for the byte minimum's first
    // window handed before it was known (a reader at the floor takes seconds
    // to read it): that one is paced in the data, as the transport counts
    // it, since the window counts each message with the pool's overhead. Not
    // at the window: to a reader of many small messages that lets the large
    // one's data out faster than it takes it, to wait at its link.
    const size_t window = WindowOf(*c);
    if (c->LargestInWindow() > window)
        return paced;
    return c->firstWindowLeft && c->windowCost > window ? paced : 0;
}

bool SendLanes::WindowHasRoom(const Connection& connection, size_t cost) const
{
    // The largest message in it is left out: a reader at the floor would
    // otherwise stand idle a round trip behind each large one.
    const size_t largest = std::max(cost, connection.LargestInWindow());
    return connection.windowCost == 0 || connection.windowCost + cost - largest <= WindowOf(connection);
}

void SendLanes::HandOut(Connection& c, const Message& message)
{
    const size_t cost = CostOf(message.data.size());
    c.windowCost += cost;
    c.windowWire += TurnCostOf(message.data.size());
    c.windowCosts.insert(cost);
    if (message.origin == kOwn)
    {
        c.ownWindowCost += cost;
        c.ownWindowBytes += message.data.size();
        ++c.ownWindowMessages;
    }
    else if (message.origin == kReplayed)
        c.replayWindowBytes += message.data.size();
    else
    {
        c.relayWindowBytes += message.data.size();
        ++c.relayWindowMessages;
        c.windowCostByOrigin[message.origin] += cost;
    }
}

bool SendLanes::Next(ConnectionID connection, Message& message)
{
    Connection* c = Find(connection);
    if (c == nullptr || c->stalled)
        return false;
    if (c->quiet && !VELTO_FAULT(kQuietLookEveryFrame) && c->quietWindow == WindowOf(*c) &&
        c->quietPiece == c->pieceBytes)
    {
        c->stalled = true;
        return false;
    }
    c->quiet = false;
    if (NextOf(c, message))
        return true;
    c->stalled = true;
    return false;
}

bool SendLanes::NextOf(Connection* c, Message& message)
{
    // The replay goes ahead of all else queued for the connection.
    while (c->replay || c->replayHead)
    {
        if (!c->replayHead)
        {
            auto head = std::make_unique<Message>();
            if (!c->replay(*head))
            {
                if (!VELTO_FAULT(kReplayNeverEnds))
                {
                    c->replay = nullptr;
                    c->replayBacklog = nullptr;
                }
                break;
            }
            head->origin = VELTO_FAULT(kReplayChargesReceiver) ? kOwn : kReplayed;
            c->replayHead = std::move(head);
        }
        const size_t cost = CostOf(c->replayHead->data.size());
        // Only a window of it waits at a time, outside the pool.
        if (!WindowHasRoom(*c, cost))
            return false;
        message = std::move(*c->replayHead);
        c->replayHead.reset();
        m_Waiting += cost;
        HandOut(*c, message);
        return true;
    }
    // The own lane goes first, unless its head must wait for another lane.
    if (!c->own.empty() && !MustWait(*c, c->own.front()))
    {
        const size_t cost = CostOf(c->own.front().data.size());
        if (!WindowHasRoom(*c, cost))
            return false;
        message = std::move(c->own.front());
        c->own.pop_front();
        // Nothing of the own queue left to replace.
        if (c->own.empty())
            c->latestUpdates.clear();
        RemoveMarkers(*c, message);
        m_Queued -= std::min(m_Queued, cost);
        if (message.origin == kOwn)
        {
            SetOwnQueued(*c, c->ownQueuedCost - std::min(c->ownQueuedCost, cost));
            c->ownQueuedBytes -= std::min(c->ownQueuedBytes, message.data.size());
        }
        else
        {
            // The one-queue fault: a relay taken from the common queue.
            c->relayQueuedBytes -= std::min(c->relayQueuedBytes, message.data.size());
            c->relayQueuedMessages -= std::min<size_t>(c->relayQueuedMessages, 1);
            Subtract(m_OriginQueued, message.origin, cost);
            if (Lane* lane = LaneOf(*c, message.origin))
            {
                lane->cost -= std::min(lane->cost, cost);
                lane->messages -= std::min<size_t>(lane->messages, 1);
                if (lane->cost == 0)
                    EraseLane(*c, IndexOf(*c, *lane), true);
            }
        }
        HandOut(*c, message);
        return true;
    }
    return NextRelay(*c, message);
}

bool SendLanes::IsKept(const Message& message)
{
    return message.subject.role == Subject::Role::kMakes || message.subject.role == Subject::Role::kEnds;
}

void SendLanes::AddMarkers(Connection& c, const Message& message)
{
    // A state orders nothing: it is replaced, never waited for.
    if (message.subject.empty() || message.subject.role == Subject::Role::kUpdates)
        return;
    for (uint64_t view : message.subject.views)
    {
        // A connection's places only grow as messages are queued: each joins
        // its view's markers at their end.
        Connection::ViewMarkers& of = c.markers[view];
        of.all.emplace_hint(of.all.end(), message.sequence,
                            Connection::Marker{message.sequence, message.subject.role, message.origin});
        if (message.subject.role == Subject::Role::kMakes)
            of.makes.insert(of.makes.end(), message.sequence);
        else if (message.subject.role == Subject::Role::kEnds)
            of.ends.insert(of.ends.end(), message.sequence);
    }
}

void SendLanes::RemoveMarkers(Connection& c, const Message& message)
{
    if (message.subject.empty() || message.subject.role == Subject::Role::kUpdates)
        return;
    for (uint64_t view : message.subject.views)
    {
        auto found = c.markers.find(view);
        if (found == c.markers.end())
            continue;
        Connection::ViewMarkers& of = found->second;
        // Messages mostly leave in the order they were queued: the earliest
        // marker is looked at first.
        if (!of.all.empty() && of.all.begin()->first == message.sequence)
            of.all.erase(of.all.begin());
        else
            of.all.erase(message.sequence);
        if (message.subject.role == Subject::Role::kMakes)
            of.makes.erase(message.sequence);
        else if (message.subject.role == Subject::Role::kEnds)
            of.ends.erase(message.sequence);
        if (of.all.empty())
            c.markers.erase(found);
    }
}

bool SendLanes::MustWait(const Connection& c, const Message& message) const
{
    if (message.subject.empty() || VELTO_FAULT(kDestructionFirst))
        return false;
    for (uint64_t view : message.subject.views)
    {
        auto found = c.markers.find(view);
        if (found == c.markers.end())
            continue;
        const Connection::ViewMarkers& of = found->second;
        if (!VELTO_FAULT(kMarkersWalked))
        {
            // A call waits for an instantiation of its view queued before it;
            // an instantiation for a destruction before it; a destruction for
            // anything before it that names its view.
            const auto before = [&](const PooledSet<uint64_t>& places) {
                return !places.empty() && *places.begin() < message.sequence;
            };
            if ((message.subject.role == Subject::Role::kEnds && !of.all.empty() &&
                 of.all.begin()->first < message.sequence) ||
                (message.subject.role == Subject::Role::kNames && before(of.makes)) ||
                (message.subject.role == Subject::Role::kMakes && before(of.ends)))
                return true;
            continue;
        }
        for (const auto& [sequence, marker] : of.all)
        {
            ++m_LanesLooked;
            if (marker.sequence >= message.sequence)
                break;
            // A call waits for the instantiation of its view queued before
            // it; an instantiation for a destruction before it; a
            // destruction for everything before it that names its view.
            const bool waits =
                message.subject.role == Subject::Role::kEnds ||
                (message.subject.role == Subject::Role::kNames && marker.role == Subject::Role::kMakes) ||
                (message.subject.role == Subject::Role::kMakes && marker.role == Subject::Role::kEnds);
            if (waits)
                return true;
        }
    }
    return false;
}

void SendLanes::TakeHead(Connection& c, size_t index, Message& message)
{
    Lane& lane = *c.lanes[index];
    const size_t cost = CostOf(lane.queue.front().data.size());
    m_Queued -= std::min(m_Queued, cost);
    message = std::move(lane.queue.front());
    lane.queue.pop_front();
    if (lane.sparse > 0)
        --lane.sparse;
    if (message.origin != kOwn && !IsKept(message))
        lane.droppable -= std::min<size_t>(lane.droppable, 1);
    RemoveMarkers(c, message);
    if (message.origin == kOwn)
    {
        // An own send that waited behind this origin's calls.
        SetOwnQueued(c, c.ownQueuedCost - std::min(c.ownQueuedCost, cost));
        c.ownQueuedBytes -= std::min(c.ownQueuedBytes, message.data.size());
        c.ownInLanes -= std::min<size_t>(c.ownInLanes, 1);
    }
    else
    {
        Subtract(m_OriginQueued, lane.origin, cost);
        c.relayQueuedBytes -= std::min(c.relayQueuedBytes, message.data.size());
        c.relayQueuedMessages -= std::min<size_t>(c.relayQueuedMessages, 1);
        lane.cost -= std::min(lane.cost, cost);
        lane.messages -= std::min<size_t>(lane.messages, 1);
    }
    if (lane.queue.empty())
    {
        if (VELTO_FAULT(kCreditRefilledOnEmpty))
            c.credit.erase(lane.origin);
        // An emptied lane keeps no deficit; the next lane's turn follows.
        EraseLane(c, index, false);
    }
    else
        Reindex(c, lane);
    HandOut(c, message);
}

void SendLanes::MarkSparse(Connection& c, Lane& lane, size_t length)
{
    // Decided as it is queued, not as it is served: what waited behind a
    // window that had no room would otherwise count as a backlog, and an
    // occasional call would lose its place to lanes that had one. The
    // credit is spent now, so pausing and bursting still buy nothing.
    if (lane.sparse != lane.queue.size())
        return;
    const auto most = static_cast<double>(m_Options.sparseBytes);
    auto credit = c.credit.find(lane.origin);
    const bool spent = credit != c.credit.end() && c.CreditOf(credit->second) < most;
    const double has = spent ? c.CreditOf(credit->second) : most;
    const auto wire = static_cast<double>(TurnCostOf(length));
    if (wire > has)
        return;
    if (credit == c.credit.end())
        credit = c.credit.emplace(lane.origin, Connection::Credit{}).first;
    Connection::Credit& of = credit->second;
    of.spentTo = has - wire;
    of.earnedThen = c.earned;
    // One place among the refills a credit: one spent again before it was
    // whole moves on when its place comes.
    if (!spent)
    {
        of.wholeAt = c.earned + (most - of.spentTo);
        c.refills.emplace(of.wholeAt, lane.origin);
    }
    ++lane.sparse;
}

bool SendLanes::NextSparse(Connection& c, Message& message)
{
    // The lanes that hold only what was queued within their credit, a
    // message each in turn.
    const size_t count = c.lanes.size();
    if (VELTO_FAULT(kLanesWalkPerMessage))
    {
        for (size_t step = 0; step < count; ++step)
        {
            const size_t index = (c.sparseTurn + step) % count;
            ++m_LanesLooked;
            const Lane& lane = *c.lanes[index];
            const Message& head = lane.queue.front();
            if (lane.sparse == 0 || lane.sparse != lane.queue.size() || MustWait(c, head) ||
                !WindowHasRoom(c, CostOf(head.data.size())))
                continue;
            c.sparseTurn = lane.queue.size() == 1 ? index : index + 1;
            TakeHead(c, index, message);
            return true;
        }
        return false;
    }
    // Only such lanes are looked at, from the lane whose turn it is on, and
    // none while the smallest head among them has no room (a head fits
    // whenever a larger one would).
    if (c.sparseLanes.empty() || !WindowHasRoom(c, *c.sparseHeads.begin()))
        return false;
    auto each = c.sparseLanes.lower_bound(c.lanes[c.sparseTurn % count]->since);
    for (size_t step = 0; step < c.sparseLanes.size(); ++step, ++each)
    {
        if (each == c.sparseLanes.end())
            each = c.sparseLanes.begin();
        ++m_LanesLooked;
        const Lane& lane = *each->second;
        const Message& head = lane.queue.front();
        if (MustWait(c, head) || !WindowHasRoom(c, CostOf(head.data.size())))
            continue;
        const size_t index = IndexOf(c, lane);
        // An emptied lane is dropped: the next one then takes its place.
        c.sparseTurn = lane.queue.size() == 1 ? index : index + 1;
        TakeHead(c, index, message);
        return true;
    }
    return false;
}

bool SendLanes::NextRelay(Connection& c, Message& message)
{
    if (VELTO_FAULT(kOneQueue))
        return false;
    // Lanes within their share first: what they hold is bounded by their
    // credit, so they never keep a backlogged lane out for long.
    if (!VELTO_FAULT(kSparseNotFirst) && NextSparse(c, message))
        return true;
    // Then the lanes passed on for the window, in their turn order: each
    // takes the room as soon as its head fits, for the rest of its turn,
    // and the room is kept for the first: the window frees a message at a
    // time, and smaller heads would take each bit first. So long as what
    // stands idle meanwhile is small: the head, or the window's largest
    // message beside it (a head larger than that fits only once all the
    // window holds, that one counted, is within it; others go beside that
    // one meanwhile, and it fits as that one goes), no larger than a
    // datagram of the transport (a turn while it has not said) nor than
    // three eighths of the window, since lanes within their share may take
    // the room first time after time while the claims behind it wait (and
    // a small call among them waits behind every large head ahead of it,
    // each for a large part of the window's pace); and not behind a message
    // larger than the window, which the transport lets out no faster than
    // the window. A larger head still takes the room first once it fits.
    // One whose head would be the window's largest goes first once it fits:
    // it fits only while all the window holds, its largest counted, is
    // within it, a moment smaller heads beside the largest take away.
    // Only a head larger than the window's largest goes here, and such a
    // head fits only while all the window holds is within it: none is
    // looked for otherwise.
    const bool largerFits = c.windowCost == 0 || c.windowCost <= WindowOf(c);
    // But not ahead of a claim that waited while it went before: a lane
    // whose heads are the largest would otherwise go first in every round
    // it begins while the lanes of an earlier round wait.
    const bool anyLarger = !c.claimedHeads.empty() && *c.claimedHeads.rbegin() > c.LargestInWindow();
    uint64_t oldestClaim = 0;
    for (const auto& [origin, claim] : c.claims)
    {
        if (!VELTO_FAULT(kLanesWalkPerMessage) && !(largerFits && anyLarger))
            break;
        Lane* lane = LaneOf(c, origin);
        if (lane == nullptr || lane->claim != claim)
            continue;
        if (oldestClaim == 0)
            oldestClaim = claim;
        const Message& head = lane->queue.front();
        const size_t turnCost = TurnCostOf(head.data.size());
        if (turnCost <= lane->deficit && CostOf(head.data.size()) > c.LargestInWindow() &&
            oldestClaim > lane->servedMark && !MustWait(c, head) && WindowHasRoom(c, CostOf(head.data.size())))
        {
            lane->deficit -= turnCost;
            lane->servedMark = claim;
            TakeHead(c, IndexOf(c, *lane), message);
            return true;
        }
    }
    // A claim that fits goes, one whose turn is over and one let go are
    // dropped, and one whose head would leave little idle keeps the room;
    // the others are passed over. When no head has room and none keeps it
    // (the smallest does neither), only the claims whose turn may be over
    // are looked at: those over are dropped, and the rest passed over. (A
    // claim let go is dropped when next met, so long as they stay few.)
    const size_t idle = CostOf(c.pieceBytes > 0 ? c.pieceBytes : m_Options.quantumBytes);
    const auto keepsRoom = [&](size_t cost) {
        const size_t largest = c.LargestInWindow();
        const size_t standsIdle = std::min(cost, largest);
        return standsIdle <= idle && 8 * standsIdle <= 3 * WindowOf(c) && largest <= WindowOf(c);
    };
    const bool allPassedOver = !VELTO_FAULT(kLanesWalkPerMessage) && !c.claimedHeads.empty() &&
                               c.claims.size() <= 2 * c.claimedHeads.size() + 16 &&
                               !WindowHasRoom(c, *c.claimedHeads.begin()) && !keepsRoom(*c.claimedHeads.begin());
    while (allPassedOver && !c.mayBeOver.empty())
    {
        ++m_LanesLooked;
        Lane& lane = *c.mayBeOver.begin()->second;
        const Message& head = lane.queue.front();
        if (TurnCostOf(head.data.size()) > lane.deficit || MustWait(c, head))
            lane.claim = 0;
        // Out of those that may be over either way.
        Reindex(c, lane);
    }
    for (auto each = c.claims.begin(); each != c.claims.end() && !allPassedOver;)
    {
        const auto [origin, claim] = *each;
        Lane* lane = LaneOf(c, origin);
        if (lane == nullptr || lane->claim != claim)
        {
            each = c.claims.erase(each);
            continue;
        }
        const Message& head = lane->queue.front();
        const size_t turnCost = TurnCostOf(head.data.size());
        if (turnCost > lane->deficit || MustWait(c, head))
        {
            // Its turn is over; it keeps what is left of its deficit.
            lane->claim = 0;
            Reindex(c, *lane);
            each = c.claims.erase(each);
            continue;
        }
        if (WindowHasRoom(c, CostOf(head.data.size())))
        {
            lane->deficit -= turnCost;
            lane->servedMark = claim;
            TakeHead(c, IndexOf(c, *lane), message);
            return true;
        }
        if (keepsRoom(CostOf(head.data.size())))
            return false;
        ++each;
    }
    // Then in turn. A lane whose head the window has no room for, or that
    // must wait for another lane, passes its turn on and keeps its deficit.
    // When no lane can go, nothing went: the turns are as they were.
    const size_t startTurn = c.turn;
    const bool startOpen = c.turnOpen;
    // The deficits changed on the way, to be put back when nothing went.
    std::vector<std::pair<size_t, size_t>>& changed = m_Deficits;
    changed.clear();
    size_t visited = 0;
    // How far the turn went in this call, and where it last gave the
    // rounds at once.
    size_t walked = 0;
    size_t gatheredAt = 0;
    // Where the last lane to claim the room in this call lies.
    size_t lastClaimed = SIZE_MAX;
    while (!c.lanes.empty())
    {
        if (c.turn >= c.lanes.size())
        {
            c.turn = 0;
            c.turnOpen = false;
        }
        ++m_LanesLooked;
        if (c.lanes[c.turn]->claim != 0 && !VELTO_FAULT(kLanesWalkPerMessage))
        {
            // Straight to the next lane with no claim: the lanes passed on
            // already in this round are passed over as one by one.
            auto next = c.unclaimedLanes.lower_bound(c.lanes[c.turn]->since);
            if (next == c.unclaimedLanes.end())
                next = c.unclaimedLanes.begin();
            if (next == c.unclaimedLanes.end())
                break;
            const size_t index = IndexOf(c, *next->second);
            const size_t distance = index > c.turn ? index - c.turn : c.lanes.size() - c.turn + index;
            visited += distance;
            walked += distance;
            if (visited > c.lanes.size())
                break;
            c.turnOpen = false;
            c.turn = index;
            continue;
        }
        Lane& lane = *c.lanes[c.turn];
        if (lane.claim != 0)
        {
            // Passed on already in this round: its turn waits for the room.
            if (++visited > c.lanes.size())
                break;
            c.turnOpen = false;
            ++c.turn;
            ++walked;
            continue;
        }
        const Message& head = lane.queue.front();
        const size_t turnCost = TurnCostOf(head.data.size());
        if (!c.turnOpen)
        {
            // A lane passed on for the window already has its head's worth.
            if (lane.deficit < turnCost)
            {
                changed.emplace_back(c.turn, lane.deficit);
                lane.deficit += m_Options.quantumBytes;
            }
            c.turnOpen = true;
        }
        if (turnCost <= lane.deficit)
        {
            const bool waits = MustWait(c, head);
            if (!waits && WindowHasRoom(c, CostOf(head.data.size())))
            {
                lane.deficit -= turnCost;
                lane.servedMark = c.lastClaim;
                TakeHead(c, c.turn, message);
                return true;
            }
            // Where the turn stays on a lane until the window takes its head.
            if (VELTO_FAULT(kHeadOfLine) && !waits)
                return false;
            // It claims the room: a head of any size, since the window may
            // free less than it at a time, each bit fitting smaller heads.
            if (!waits)
            {
                lane.claim = ++c.lastClaim;
                Reindex(c, lane);
                c.claims.emplace_back(lane.origin, lane.claim);
                lastClaimed = c.turn;
            }
            if (++visited > c.lanes.size())
                break;
        }
        else
        {
            // Still short of its head: it gathers its deficit round by round
            // while the others wait (they went round for nothing only once
            // it has enough).
            visited = 0;
            // Once every lane was met in this call, each without a claim is
            // short of its head or has its head's worth and waits for another
            // lane: the rounds until the next has its own change nothing but
            // the deficits, so they are given at once (and looked for once a
            // round at most).
            if (!VELTO_FAULT(kLanesWalkPerMessage) && walked >= gatheredAt + c.lanes.size())
            {
                gatheredAt = walked;
                GatherRounds(c, changed);
            }
        }
        c.turnOpen = false;
        ++c.turn;
        ++walked;
    }
    if (lastClaimed != SIZE_MAX)
    {
        // The round went by: the lanes passed on take their turns as the
        // room comes, in order, and the next round begins after the last of
        // them. What the others gathered on the way is theirs.
        c.turn = lastClaimed + 1;
        c.turnOpen = false;
        return false;
    }
    c.turn = startTurn;
    c.turnOpen = startOpen;
    for (auto each = changed.rbegin(); each != changed.rend(); ++each)
        if (each->first < c.lanes.size())
            c.lanes[each->first]->deficit = each->second;
    // Nothing went and the lanes are as they were: so they stay until
    // something changes (the replay, once it is done, changes nothing).
    if (!VELTO_FAULT(kLanesWalkPerMessage) && !c.replay && !c.replayHead)
    {
        c.quiet = true;
        c.quietWindow = WindowOf(c);
        c.quietPiece = c.pieceBytes;
    }
    return false;
}

void SendLanes::GatherRounds(Connection& c, std::vector<std::pair<size_t, size_t>>& changed)
{
    const size_t quantum = m_Options.quantumBytes;
    if (quantum == 0)
        return;
    // The rounds until the first of the lanes short of its head has its
    // head's worth.
    size_t rounds = SIZE_MAX;
    for (const auto& [since, lane] : c.unclaimedLanes)
    {
        ++m_LanesLooked;
        const size_t turnCost = TurnCostOf(lane->queue.front().data.size());
        if (lane->deficit < turnCost)
            rounds = std::min(rounds, (turnCost - lane->deficit + quantum - 1) / quantum);
    }
    if (rounds == SIZE_MAX || rounds < 2)
        return;
    // All but the last of them, to each lane short of its head.
    for (const auto& [since, lane] : c.unclaimedLanes)
        if (lane->deficit < TurnCostOf(lane->queue.front().data.size()))
        {
            changed.emplace_back(IndexOf(c, *lane), lane->deficit);
            lane->deficit += (rounds - 1) * quantum;
        }
}

void SendLanes::Released(ConnectionID connection, Origin origin, size_t length, bool taken)
{
    Connection* c = Find(connection);
    if (c == nullptr)
        return;
    const size_t cost = CostOf(length);
    c->Changed();
    c->windowCost -= std::min(c->windowCost, cost);
    c->windowWire -= std::min(c->windowWire, TurnCostOf(length));
    auto held = c->windowCosts.find(cost);
    if (held != c->windowCosts.end())
        c->windowCosts.erase(held);
    if (origin == kOwn)
    {
        c->ownWindowCost -= std::min(c->ownWindowCost, cost);
        c->ownWindowBytes -= std::min(c->ownWindowBytes, length);
        c->ownWindowMessages -= std::min<size_t>(c->ownWindowMessages, 1);
    }
    else if (origin == kReplayed)
        c->replayWindowBytes -= std::min(c->replayWindowBytes, length);
    else
    {
        c->relayWindowBytes -= std::min(c->relayWindowBytes, length);
        c->relayWindowMessages -= std::min<size_t>(c->relayWindowMessages, 1);
        Subtract(c->windowCostByOrigin, origin, cost);
        DischargeOrigin(origin, cost);
    }
    m_Waiting -= std::min(m_Waiting, cost);
    if (taken)
    {
        c->takenInBucket += TurnCostOf(length);
        c->takenCostInBucket += cost;
        c->taken += TurnCostOf(length);
        c->takenData += length;
    }
}

void SendLanes::SetRoundTrip(ConnectionID connection, double seconds, double leastSeconds)
{
    if (Connection* c = Find(connection))
    {
        if (c->roundTrip != seconds)
            c->Changed();
        c->roundTrip = seconds;
        // The path's: the least the transport reported, or the least single
        // round trip it measured (its report is a mean).
        for (const double each : {seconds, leastSeconds})
            if (each > 0.0 && (c->pathRoundTrip < 0.0 || each < c->pathRoundTrip))
            {
                c->pathRoundTrip = each;
                c->Changed();
            }
    }
}

void SendLanes::SetTransportWindow(ConnectionID connection, size_t bytes)
{
    if (Connection* c = Find(connection))
    {
        if (c->transportWindow != bytes)
            c->Changed();
        c->transportWindow = bytes;
    }
}

void SendLanes::SetTransportProgress(ConnectionID connection, size_t unacknowledgedBytes, size_t unsentBytes,
                                     size_t lostBytes, uint64_t readAgainBytes, uint64_t readAgainMessages,
                                     size_t pieceBytes, size_t sentAgainBytes)
{
    if (Connection* c = Find(connection))
    {
        c->progressKnown = true;
        c->unacknowledged = unacknowledgedBytes;
        c->unsent = unsentBytes;
        c->lost = lostBytes;
        c->sentAgain = std::min(sentAgainBytes, lostBytes);
        c->pieceBytes = pieceBytes;
        // On the wire, as what it took counts: the data and each message's
        // overhead.
        c->readAgain = std::max(c->readAgain, readAgainBytes + readAgainMessages * m_Options.wireOverheadBytes);
    }
}

bool SendLanes::WatchProgress(Connection& c, double now)
{
    // All in the data the transport sends: what it let out to the reader
    // and what the reader acknowledged, each message's fragments as they go.
    const uint64_t window = c.ownWindowBytes + c.relayWindowBytes + c.replayWindowBytes;
    const uint64_t unacknowledged = c.progressKnown ? std::min<uint64_t>(window, c.unacknowledged) : window;
    const uint64_t unsent = c.progressKnown ? std::min<uint64_t>(unacknowledged, c.unsent) : 0;
    const uint64_t acknowledged = c.takenData + window - unacknowledged;
    c.letOut.push_back({now, c.takenData + window - unsent});
    // A reader that takes what reaches it acknowledges it a round trip after
    // it was let out, and a window's worth at its own pace within another
    // (a reader at the floor whose window is let out in less than that is
    // judged by what it takes); a few frames more for the service's steps.
    const double lag = 2.0 * std::max(0.0, c.pathRoundTrip) + 0.25;
    while (c.letOut.size() > 1 && c.letOut[1].at <= now - lag)
        c.letOut.pop_front();
    const uint64_t due = c.letOut.front().at <= now - lag ? c.letOut.front().bytes : 0;
    if (acknowledged != c.acknowledgedSeen)
    {
        c.acknowledgedSeen = acknowledged;
        c.acknowledgedAt = now;
    }
    // The last piece let out, all else let out acknowledged and nothing more
    // for that lag and twice the time the reader's best second in the span
    // took for a piece: lost on the way, it waits on the transport's
    // time-out (which a reader's pause or queue grew to seconds), and
    // nothing comes after it to show it lost; the reader can take nothing
    // until it is sent again. What the transport holds unsent behind it was
    // not let out: it waits on the window the lost piece fills. (A reader
    // that slow reads its last piece at its pace.) What the transport sends
    // again stands aside as lost, not as unacknowledged: a window of two
    // pieces whose copies and acknowledgements were lost leaves the last
    // one past it, the reader waiting on time-outs that double.
    const uint64_t letOutUnacknowledged = unacknowledged - unsent;
    const uint64_t sentAgain = c.progressKnown ? c.sentAgain : 0;
    const uint64_t lastPiece = letOutUnacknowledged - std::min(letOutUnacknowledged, sentAgain);
    bool lastPieceLost = false;
    if (c.progressKnown && c.pieceBytes > 0 && lastPiece > 0 && lastPiece <= c.pieceBytes &&
        now - c.acknowledgedAt >= lag)
    {
        uint64_t best = 0;
        for (const auto& bucket : c.buckets)
            best = std::max(best, bucket.progress);
        lastPieceLost =
            best > 0 && (now - c.acknowledgedAt) * static_cast<double>(best) >= 2.0 * static_cast<double>(lastPiece);
    }
    return acknowledged + (c.progressKnown ? c.lost : 0) + (lastPieceLost ? lastPiece : 0) >= due;
}

size_t SendLanes::ReplayLeft(const Connection& c)
{
    // Its next message, taken from the source and waiting for room, and
    // what the source has not written yet.
    return (c.replayHead ? c.replayHead->data.size() : 0) + (c.replay && c.replayBacklog ? c.replayBacklog() : 0);
}

uint64_t SendLanes::Acknowledged(const Connection& c) const
{
    // On the wire: whole messages taken, and the data acknowledged of those
    // the transport still holds.
    const uint64_t window = c.ownWindowBytes + c.relayWindowBytes + c.replayWindowBytes;
    const uint64_t unacknowledged = c.progressKnown ? std::min<uint64_t>(window, c.unacknowledged) : window;
    return c.taken + window - unacknowledged + (VELTO_FAULT(kCopiesNotRead) ? 0 : c.readAgain);
}

void SendLanes::EarnCredit(double now)
{
    const double elapsed = m_LastTick >= 0.0 ? std::max(0.0, now - m_LastTick) : 0.0;
    m_LastTick = now;
    const auto most = static_cast<double>(m_Options.sparseBytes);
    for (auto& [id, each] : m_Connections)
    {
        Connection& c = *each;
        // Each lane's share of what the connection takes (at least the
        // floor), among its lanes and one more for a lane yet to come.
        const double share = std::max(RateOf(c), static_cast<double>(m_Options.floorBytesPerSecond)) /
                             static_cast<double>(c.lanes.size() + 1);
        c.earned += share * elapsed;
        while (!c.refills.empty() && c.refills.top().first <= c.earned)
        {
            const auto [wholeAt, origin] = c.refills.top();
            c.refills.pop();
            auto credit = c.credit.find(origin);
            // Let go (the fault) or given a later place.
            if (credit == c.credit.end() || credit->second.wholeAt != wholeAt)
                continue;
            Connection::Credit& of = credit->second;
            if (c.CreditOf(of) >= most)
            {
                c.credit.erase(credit);
                continue;
            }
            // Short of whole by less than what is earned can tell apart: looked
            // at again once the connection has earned more.
            of.wholeAt = std::max(c.earned + (most - c.CreditOf(of)), std::nextafter(c.earned, most + c.earned));
            c.refills.emplace(of.wholeAt, origin);
        }
    }
}

void SendLanes::Tick(double now)
{
    const double frame = m_LastTick >= 0.0 ? std::max(0.0, now - m_LastTick) : 0.0;
    EarnCredit(now);
    const auto span = static_cast<size_t>(std::max(1, m_Options.slowReaderSpanSeconds));
    const uint64_t floor = m_Options.floorBytesPerSecond;
    std::vector<std::pair<ConnectionID, std::string>> slow;
    for (auto& [id, each] : m_Connections)
    {
        Connection& c = *each;
        // What it takes, and so its window, moves with the seconds.
        c.stalled = false;
        c.frameSeconds = frame;
        {
            const double turn = std::max(std::max(0.0, c.pathRoundTrip), 2.0 * frame);
            c.acknowledgedLately.emplace_back(now, Acknowledged(c));
            while (c.acknowledgedLately.size() > 2 && c.acknowledgedLately[1].first <= now - 2.0 * turn)
                c.acknowledgedLately.pop_front();
            const auto& [since, from] = c.acknowledgedLately.front();
            const auto& [at, to] = c.acknowledgedLately.back();
            c.takesLately = at > since ? static_cast<double>(to - std::min(to, from)) / (at - since) : 0.0;
        }
        // The transport's round trip falls as its queue drains, well before
        // the queue is gone: the window stays bounded until the round trip
        // has stayed within bounds as long as the bound's own span, so it
        // does not refill the queue at once.
        const double linkSpan = 2.0 * std::max(0.0, c.pathRoundTrip) + 0.1;
        if (c.pathRoundTrip > 0.0 && c.roundTrip > linkSpan)
        {
            c.linkQueued = true;
            c.linkClearSince = -1.0;
        }
        else if (c.linkQueued && c.linkClearSince < 0.0)
            c.linkClearSince = now;
        else if (c.linkQueued && now - c.linkClearSince >= linkSpan)
            c.linkQueued = false;
        if (c.firstWindowLeft && c.windowCost <= WindowOf(c))
            c.firstWindowLeft = false;
        const bool caughtUp = WatchProgress(c, now);
        // What it read in the last round trip is still on its way back, and
        // a reader whose link holds a queue also reads again what the
        // transport sent again on a time-out: a round trip of the floor, as
        // the transport measures it now but at most the second the promise
        // covers (past it the round trip is mostly what waits unread).
        // Where the transport reports no progress through a message, the one
        // it is reading counts as taken.
        const uint64_t reading = static_cast<uint64_t>(static_cast<double>(floor) * std::min(c.roundTrip, 1.0)) +
                                 (c.progressKnown ? 0 : c.LargestInWindow());
        // The seconds below are the rule's own, and a stretch without a
        // moment it caught up can fall between them (one a little longer
        // than the span): each such stretch is judged as it reaches the
        // span, by what it took and what waited for it within it.
        // What a replay still holds waits for the reader too: a newcomer below
        // the floor through a long replay is judged as any other.
        const size_t replayLeft = ReplayLeft(c);
        const size_t waitingNow = c.ownQueuedBytes + c.ownWindowBytes + c.relayQueuedBytes + c.relayWindowBytes +
                                  c.replayWindowBytes + replayLeft;
        if (caughtUp)
        {
            c.stretchFrom = now;
            c.stretchAcknowledged = Acknowledged(c);
            c.stretchLeast = waitingNow;
            c.stretchJudged = false;
        }
        else
            c.stretchLeast = std::min(c.stretchLeast, waitingNow);
        bool stretchSlow = false;
        if (!c.stretchJudged && now - c.stretchFrom >= static_cast<double>(span))
        {
            c.stretchJudged = true;
            const uint64_t acknowledged = Acknowledged(c);
            const uint64_t took = acknowledged - std::min(acknowledged, c.stretchAcknowledged);
            stretchSlow = c.stretchLeast >= floor && took + reading < floor * span;
            if (stretchSlow)
                slow.emplace_back(id, "it took " + std::to_string(took / span) + " bytes a second over " +
                                          std::to_string(span) + " seconds while at least " +
                                          std::to_string(c.stretchLeast) + " bytes waited for it");
        }
        const bool secondEnded = now >= c.bucketStart + 1.0;
        if (secondEnded)
        {
            Figures figures;
            GetFigures(id, figures);
            const size_t waiting = figures.ownBytes + figures.relayedBytes + c.replayWindowBytes + replayLeft;
            const uint64_t acknowledged = Acknowledged(c);
            // Each second: what it took, what waited for it at its end and
            // all it had acknowledged then. The seconds since the last tick
            // took nothing more.
            // What it takes is known from a second that ended with more
            // waiting than its window let out (what it took was all it could
            // take then, or all its window let it).
            const bool backlogged =
                c.ownQueuedBytes + c.relayQueuedBytes > 0 || c.replay != nullptr || c.replayHead != nullptr;
            const uint64_t progress =
                ProgressSince(acknowledged, c.buckets.empty() ? 0 : c.buckets.back().acknowledged);
            const uint64_t tookWire = std::min(c.takenInBucket, progress);
            const uint64_t tookCost = TakenAsItWent(c.takenCostInBucket, c.takenInBucket, progress);
            if (backlogged)
            {
                c.takesSamples.emplace_back(tookCost, tookWire);
                if (c.takesSamples.size() > kTakesSamples)
                    c.takesSamples.pop_front();
                c.firstWindowLeft = c.firstWindowLeft || !c.takesKnown;
                c.takesKnown = true;
            }
            // The most it took in any of those seconds, or in any of the
            // last three (it takes at least what it took).
            c.takes = 0.0;
            c.takesOnTheWire = 0.0;
            for (const auto& [cost, wire] : c.takesSamples)
            {
                c.takes = std::max(c.takes, static_cast<double>(cost));
                c.takesOnTheWire = std::max(c.takesOnTheWire, static_cast<double>(wire));
            }
            c.takes = std::max(c.takes, static_cast<double>(tookCost));
            c.takesOnTheWire = std::max(c.takesOnTheWire, static_cast<double>(tookWire));
            for (size_t i = c.buckets.size() >= kTakesSamples - 1 ? c.buckets.size() - (kTakesSamples - 1) : 0;
                 i < c.buckets.size(); ++i)
            {
                c.takes = std::max(c.takes, static_cast<double>(c.buckets[i].takenCost));
                c.takesOnTheWire = std::max(c.takesOnTheWire,
                                            static_cast<double>(std::min(c.buckets[i].taken, c.buckets[i].progress)));
            }
            bool first = true;
            while (now >= c.bucketStart + 1.0)
            {
                c.PushBucket({c.takenInBucket, first ? tookCost : 0, waiting, acknowledged, c.caughtUpInBucket,
                              first ? progress : 0});
                first = false;
                c.takenInBucket = 0;
                c.takenCostInBucket = 0;
                c.caughtUpInBucket = false;
                c.bucketStart += 1.0;
                if (c.buckets.size() > span + 1)
                    c.PopBucket();
                if (now >= c.bucketStart + 2.0 + static_cast<double>(span))
                    c.bucketStart = now - 2.0 - static_cast<double>(span);
            }
        }
        // A tick at a second's very end counts toward the second it ends.
        if (!c.buckets.empty() && now <= c.bucketStart)
            c.buckets.back().caughtUp = c.buckets.back().caughtUp || caughtUp;
        else
            c.caughtUpInBucket = c.caughtUpInBucket || caughtUp;
        // Judged over the whole span, with at least the floor waiting for it
        // at its start and at the end of every second: a reader that emptied
        // its lanes took all it was sent, and one that pulses is judged on
        // its average. One that within the span caught up with all the
        // transport let out to it a round trip before took all it was let
        // take (a window its transport lets out slowly, or one counted with
        // the transport's overhead a message, keeps it under the floor).
        if (stretchSlow || !secondEnded || c.buckets.size() < span + 1)
            continue;
        const uint64_t took = c.buckets.back().acknowledged - c.buckets.front().acknowledged;
        size_t least = SIZE_MAX;
        bool caughtUpInSpan = false;
        for (size_t i = 0; i < c.buckets.size(); ++i)
        {
            least = std::min(least, c.buckets[i].waiting);
            if (i > 0)
                caughtUpInSpan = caughtUpInSpan || c.buckets[i].caughtUp;
        }
        const bool tookWhatItWasLet = !VELTO_FAULT(kTwoUnits) && caughtUpInSpan;
        if (least >= floor && took + reading < floor * span && !tookWhatItWasLet)
            slow.emplace_back(id, "it took " + std::to_string(took / span) + " bytes a second over " +
                                      std::to_string(span) + " seconds while at least " + std::to_string(least) +
                                      " bytes waited for it");
    }
    for (const auto& [id, why] : slow)
        CloseWithReason(id, why);
}

std::vector<SendLanes::Closure> SendLanes::TakeClosures()
{
    std::vector<Closure> closures;
    closures.swap(m_Closures);
    return closures;
}

size_t SendLanes::GetRelayedBytes(Origin origin) const
{
    auto found = m_OriginCost.find(origin);
    return found != m_OriginCost.end() ? found->second : 0;
}

bool SendLanes::GetFigures(ConnectionID connection, Figures& figures) const
{
    const Connection* c = Find(connection);
    if (c == nullptr)
        return false;
    figures = Figures();
    figures.ownBytes = c->ownQueuedBytes + c->ownWindowBytes;
    // With the one-queue fault the own queue holds the relays too.
    figures.ownMessages = c->own.size() + c->ownInLanes + c->ownWindowMessages -
                          (VELTO_FAULT(kOneQueue) ? std::min(c->own.size(), c->relayQueuedMessages) : 0);
    figures.relayedBytes = c->relayQueuedBytes + c->relayWindowBytes;
    figures.relayedMessages = c->relayQueuedMessages + c->relayWindowMessages;
    figures.windowBytes = c->ownWindowBytes + c->relayWindowBytes + c->replayWindowBytes;
    figures.window = WindowOf(*c);
    figures.replaying = c->replay != nullptr || c->replayHead != nullptr;
    figures.taken = c->taken;
    return true;
}

bool SendLanes::GetLane(ConnectionID connection, Origin origin, size_t& cost, size_t& messages) const
{
    const Connection* c = Find(connection);
    cost = 0;
    messages = 0;
    if (c == nullptr)
        return false;
    if (const Lane* lane = LaneOf(*c, origin))
    {
        cost = lane->cost;
        messages = lane->messages;
    }
    return true;
}
