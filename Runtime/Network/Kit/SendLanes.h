#pragma once
// What a peer sends its connections waits here, in the peer's own queues,
// until the connection takes it; the transport is handed only a window of it.
// No sockets and no clock of its own: the peer moves messages between this
// and the transport and gives it the time.
//
// One rule at every shared resource: whoever holds more than its fair share
// gives way first, and nobody within its fair share is ever refused, delayed
// past its turn, or closed.
//
// - Lanes. Each connection has one lane for the peer's own sends (what no
//   remote peer caused: its own states and calls), served first, and one lane
//   per origin address for what it sends because of that peer (its calls,
//   instantiations and destructions, the states of its views). The relay
//   lanes are served in turn, equal bytes each (deficit round robin), so no
//   origin's backlog waits ahead of another's by more than one turn; a lane
//   whose head the window has no room for, or that must wait for another
//   lane (below), passes its turn on and keeps its deficit; one passed on
//   for the window then takes the window's next room after the lanes within
//   their share, such lanes in the order they passed, for the rest of its
//   turn. The room is kept for it, since the window frees a message at a
//   time and smaller heads would take each bit first, where little stands
//   idle meanwhile: its head, or the window's largest beside it, no larger
//   than a datagram of the transport, and no message in the window
//   larger than the window (the transport lets that out no faster than the
//   window). A message larger than its lane's cap still goes whole. A lane
//   within its share is served ahead of those with a backlog: each lane earns credit at
//   its share of what the connection takes (up to 1,536 wire bytes, so
//   pausing and bursting buy nothing); a message queued behind only such
//   messages is within its share when its credit covers it, spent as it is
//   queued. A lane that holds only those goes first, however long a full
//   window keeps them, such lanes a message each in turn; an occasional
//   call waits about what it would alone. The own lane goes first whenever
//   its head fits.
// - Order. One origin's messages keep their order in its lane. Across lanes,
//   what names a view keeps its place behind what makes it and ahead of
//   what ends it (Subject): a call naming a view waits until the view's
//   instantiation queued before it has gone, and a destruction until
//   everything queued before it that names its view has gone. Another
//   origin's call on its views queued before it that waits behind more than
//   a lane's credit (1,536 wire bytes) of its own lane is dropped as the
//   destruction is queued: the destruction goes in its origin's order, and
//   an origin whose backlog holds calls on another's object gives way, not
//   that object's owner (the receiver could not run the call after the
//   destruction anyway). Nothing else waits for another lane, so a flood
//   delays only what names its own views.
// - A relay lane holds at most 64 KiB and 256 messages: one origin's lanes to
//   31 receivers then hold under 2 MiB, and 256 messages are 25 seconds of
//   normal play (10 calls a second). A relay that finds its lane full is not
//   queued for that receiver alone; it never counts against its origin or
//   closes the receiver. Instantiations and destructions are kept: never
//   dropped to make room (one left out would leave a view missing or a ghost
//   behind for good); a destruction is never held to the cap (its origin's
//   live views bound how many there are), and the caller refuses an
//   instantiation for all when its origin's lane to any receiver is full,
//   or when its copies would take its origin past its fair share of the
//   pool (HasRoomToKeep): what is kept never gives way, so an origin's
//   instantiations never hold the pool against a holder within its share.
// - A connection's own bound (8 MiB or 16,384 messages) counts only the
//   peer's own sends: past it an unreliable send is dropped and a reliable one
//   closes the connection.
// - What is queued for all connections together (16 MiB, each message
//   counted with 256 bytes of what the transport keeps beside it) is shared
//   by its holders: each connection for the peer's own sends to it, each
//   origin for its relays. When a send would pass it, the holder furthest
//   over its fair share (the pool divided by its holders) gives way: a
//   connection is closed; an origin loses the newest relays of its lane that
//   is furthest behind its reader. A holder within its share never gives
//   way, and so one is always found that is over it.
// - The window a connection is handed lies outside that pool, and is
//   bounded by time. Once what the reader takes is known (from the seconds
//   that ended with more waiting than its window let out: the most it took
//   in any of the last three), the window is what it takes in two of its
//   path's round trips (the least round trip the transport reported or
//   measured, and a frame of the peer's at least): a slow link's queue then
//   holds a round trip of it, however slow the link, and the transport never
//   times out on what waits there unread. The window does not fall back when
//   a queue drains (the path's round trip is not one grown by a queue), and
//   grows as the reader takes more: a reader held by its window takes twice
//   what it took. Until then it is what the reader takes in two round trips,
//   at least 64 KiB (a reader on a 100 ms path at 300 KiB/s), or what it
//   takes in two path round trips and a tenth of a second while its round
//   trip shows a queue at its link. Either way at
//   most 256 KiB, so that 31 windows take under half of what the pool holds;
//   at least what a reader at the floor takes in the slow-reader rule's lag
//   (so a reader below the floor cannot keep up with it); and the largest
//   message is not counted against the rest, so a large one never leaves a
//   reader idle. What the transport lets out is paced too (InFlightOf): a
//   message larger than the window no faster than the window, and, while
//   what the reader takes is not known, two of what it took so far in its
//   path's round trips, growing as it takes more: so the byte minimum's
//   first window does not fill a slow reader's link either.
//   When the transport itself lets out less in a round trip (its congestion
//   control after delay or loss), the window is at most two of what it lets
//   out: a reader's backlog then waits in its lanes, where each origin keeps
//   its turn, not in the transport's one queue ahead of everyone's next call.
// - A newcomer's replay is pulled from its source one message at a time as
//   the window has room, ahead of anything else for that connection: it costs
//   a window, never a copy. While it lasts the newcomer's relay lanes hold up
//   to 1 MiB and 4,096 messages, since they wait behind it, and unreliable
//   own sends to it (states of views it has not made yet) are dropped.
// - The slow-reader rule: over a moving span of ten seconds, a connection
//   that took less than the 16 KiB/s floor a second while at least that much
//   waited for it throughout (what its replay still holds among it) is
//   closed (a reader that empties its lanes took all it was sent; one that
//   pulses is judged on its average) - unless it
//   took all it was let take: at some moment in the span it had acknowledged
//   all the transport let out to it two round trips of its path and a
//   quarter second before. That is judged in one unit, the data as the
//   transport sends it, fragment by fragment, as the transport reports it
//   (SetTransportProgress): a window that lets out less than the floor (the
//   transport's own after a small announced bandwidth, or ours, which counts
//   each message with what the transport keeps beside it) judges the reader
//   by what it let out, and progress through a large message counts before
//   its last fragment. The path's round trip is the least the transport
//   reported: what it reports grows with what waits unread at a slow reader.
//   One that reads at the floor is never closed and loses only its own
//   lanes' excess. What it takes and what waits count the data and 16 bytes
//   a message; what it took counts the copies the transport sent again on a
//   time-out while the first waited at it, as the transport reports them
//   acknowledged (it read them too). What was lost on the way counts as
//   taken: what the transport reports lost, and the last piece it let out,
//   all else it let out acknowledged or sent again (whatever it holds
//   unsent behind it),
//   once nothing more was acknowledged for the lag and twice a piece's time
//   at the reader's best pace in the span (nothing after it shows it lost).
//   The span is judged at each second's end, and so is each stretch without
//   a moment it caught up, as it reaches the span (by what it took and what
//   waited for it within that stretch): one a little longer than the span
//   can fall between the seconds.

#include "Runtime/Network/Kit/PooledNodes.h"
#include "Runtime/Network/Kit/SendSubject.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SendLanesOptions
{
    size_t laneCapBytes = 64 * 1024;
    size_t laneCapMessages = 256;
    size_t replayLaneCapBytes = 1024 * 1024;
    size_t replayLaneCapMessages = 4096;
    size_t ownBoundBytes = 8 * 1024 * 1024;
    size_t ownBoundMessages = 16384;
    size_t poolBytes = 16 * 1024 * 1024;
    size_t overheadBytes = 256;
    // What a message costs on the wire beside its data: turns and what a
    // reader takes are counted in these bytes.
    size_t wireOverheadBytes = 16;
    size_t minimumWindowBytes = 64 * 1024;
    size_t maximumWindowBytes = 256 * 1024;
    // Deficit round robin's quantum, in wire bytes: a typical call or more.
    size_t quantumBytes = 1536;
    // The most credit a lane earns within its share (wire bytes): what its
    // credit covers as it is queued goes ahead of lanes with a backlog.
    size_t sparseBytes = 1536;
    size_t floorBytesPerSecond = 16 * 1024;
    int slowReaderSpanSeconds = 10;
};

class SendLanes
{
public:
    typedef uint64_t ConnectionID;
    // An origin is a remote peer's binary address; 0: the peer's own sends.
    typedef uint32_t Origin;
    static constexpr Origin kOwn = 0;
    // What a newcomer's replay hands out: calls other players left in the
    // buffer, so never the peer's own (its bound) nor any one lane's. No
    // peer has this address (255.255.255.255).
    static constexpr Origin kReplayed = 0xFFFFFFFFu;

    // A message's bytes, shared by every receiver it is queued for.
    class Payload
    {
    public:
        Payload() = default;
        Payload(const uint8_t* first, size_t length)
            : m_Bytes(std::make_shared<const std::vector<uint8_t>>(first, first + length))
        {
        }
        void assign(const uint8_t* first, const uint8_t* last)
        {
            m_Bytes = std::make_shared<const std::vector<uint8_t>>(first, last);
        }
        const uint8_t* data() const { return m_Bytes ? m_Bytes->data() : nullptr; }
        size_t size() const { return m_Bytes ? m_Bytes->size() : 0; }
        bool empty() const { return size() == 0; }
        uint8_t operator[](size_t index) const { return (*m_Bytes)[index]; }

    private:
        std::shared_ptr<const std::vector<uint8_t>> m_Bytes;
    };

    typedef SendSubject Subject;

    struct Message
    {
        Payload data;
        uint8_t channel = 0;
        // The transport's flags, carried as they are.
        uint32_t flags = 0;
        bool reliable = true;
        Origin origin = kOwn;
        // Its place among the connection's messages, and what it is about.
        uint64_t sequence = 0;
        Subject subject;
    };
    typedef PooledDeque<Message> MessageQueue;

    enum class Outcome
    {
        kQueued,
        // An unreliable own send of no use yet (the receiver's replay is
        // under way): let go as if lost on the way.
        kLetGo,
        // A relay whose lane to this receiver is full: not queued for it.
        kLaneFull,
        // Refused to make room in what waits for all: a relay whose origin,
        // or an unreliable send whose receiver, is furthest over its share.
        kRefused,
        // A reliable own send past the receiver's bound, or for a receiver
        // that had to give way: the connection is closed (see TakeClosures).
        kClosed,
    };

    enum class RelayCheck
    {
        kAllowed,
        // All waiting would pass the pool and this origin is furthest over.
        kPoolFull,
    };

    struct Closure
    {
        ConnectionID connection;
        std::string why;
    };

    // Writes the next message of a replay; false when it has ended.
    typedef std::function<bool(Message& message)> ReplaySource;
    // What the replay's source still holds for the connection (the data of
    // what it has not written yet), as it holds it now.
    typedef std::function<size_t()> ReplayBacklog;

    // What waits for one connection.
    struct Figures
    {
        // The peer's own sends, queued and in the window (bytes as sent).
        size_t ownBytes = 0;
        size_t ownMessages = 0;
        // Relays, queued and in the window.
        size_t relayedBytes = 0;
        size_t relayedMessages = 0;
        // Of all these, what the transport holds.
        size_t windowBytes = 0;
        size_t window = 0;
        bool replaying = false;
        uint64_t taken = 0;
    };

    explicit SendLanes(const SendLanesOptions& options = {});
    ~SendLanes();
    const SendLanesOptions& GetOptions() const { return m_Options; }

    void Open(ConnectionID connection, double now);
    // Forgets the connection and frees what waited for it.
    void Close(ConnectionID connection);
    void Clear();
    bool IsOpen(ConnectionID connection) const;

    Outcome Queue(ConnectionID connection, Origin origin, const uint8_t* data, size_t length, uint8_t channel,
                  uint32_t flags, bool reliable);
    // The same with bytes shared by all its receivers, and what it is about.
    Outcome Queue(ConnectionID connection, Origin origin, const Payload& payload, uint8_t channel, uint32_t flags,
                  bool reliable, const Subject& subject = {});
    // An own send that must not overtake what `after` queued before it for
    // the connection: it waits at the end of that origin's lane when anything
    // waits there, and counts as the peer's own, toward its bound and its
    // share, never held to the lane's cap nor dropped to make room. (The
    // peer orders what a player causes by Subject instead.)
    Outcome QueueAfter(ConnectionID connection, Origin after, const Payload& payload, uint8_t channel, uint32_t flags,
                       bool reliable);
    // Whether a relay of `recipients` messages of `bytes` each finds room in
    // the pool as things stand (lanes are judged per receiver by Queue).
    RelayCheck MayRelay(Origin origin, size_t bytes, size_t recipients) const;
    // Whether `origin`'s lane to the connection has room for `length` more.
    bool HasLaneRoom(ConnectionID connection, Origin origin, size_t length) const;
    // The same for what is kept (an instantiation), which never gives way
    // once queued: also its origin's holding, with a copy for every other
    // connection, stays within its fair share of the pool.
    bool HasRoomToKeep(ConnectionID connection, Origin origin, size_t length) const;
    // The replay goes ahead of everything queued for the connection later;
    // what it still holds waits for the reader, as the slow-reader rule
    // counts what waits (an empty backlog: nothing counted beyond the window).
    void StartReplay(ConnectionID connection, ReplaySource source, ReplayBacklog backlog = {});

    // The next message the connection's window has room for; false when none.
    bool Next(ConnectionID connection, Message& message);
    // The transport let go of a message handed out by Next: `taken` when the
    // connection took it (acknowledged or sent unreliably).
    void Released(ConnectionID connection, Origin origin, size_t length, bool taken);
    // The transport's round trip now, and (0: not known) the least single
    // round trip it measured.
    void SetRoundTrip(ConnectionID connection, double seconds, double leastSeconds = 0.0);
    // What the transport lets out to the connection in a round trip as
    // things stand; 0: no limit of its own.
    void SetTransportWindow(ConnectionID connection, size_t bytes);
    // Of the data the transport holds for the connection (handed out by
    // Next and not yet released): what is not yet acknowledged, and of that
    // what it has not yet put on the wire. Progress through a message it
    // sends in fragments counts before the message is released; and what of
    // it the transport sends again on a time-out and that is not the
    // reader's doing. A connection never told this counts whole messages as
    // they are released.
    // `pieceBytes` is the most data one datagram carries; `sentAgainBytes`,
    // of what counts lost, what the transport sends again.
    void SetTransportProgress(ConnectionID connection, size_t unacknowledgedBytes, size_t unsentBytes,
                              size_t lostBytes = 0, uint64_t readAgainBytes = 0, uint64_t readAgainMessages = 0,
                              size_t pieceBytes = 0, size_t sentAgainBytes = 0);

    // What of its messages' data the transport may keep in flight to the
    // connection: two of what the reader takes (its progress as it
    // acknowledges) in its path's round trips, at least what a reader at the
    // floor takes in the slow-reader rule's lag, growing as it takes more;
    // once that is known, 0 (the transport's own: the window bounds what it
    // is handed) but while it holds more than the window (a message larger
    // than the window, or the byte minimum's first window).
    size_t InFlightOf(ConnectionID connection) const;
    // Judges slow readers once a second of `now` has passed, and a stretch
    // without a moment it caught up as soon as it is as long as the span.
    void Tick(double now);
    // Connections closed since the last call, with why.
    std::vector<Closure> TakeClosures();

    // What waits, queued or in a window; and what is queued (the pool).
    size_t GetWaitingBytes() const { return m_Waiting; }
    size_t GetQueuedBytes() const { return m_Queued; }
    size_t GetRelayedBytes(Origin origin) const;
    bool GetFigures(ConnectionID connection, Figures& figures) const;
    size_t CostOf(size_t length) const { return length + m_Options.overheadBytes; }
    size_t TurnCostOf(size_t length) const { return length + m_Options.wireOverheadBytes; }
    // What waits in the relay lane of `origin` to the connection.
    bool GetLane(ConnectionID connection, Origin origin, size_t& cost, size_t& messages) const;
    // The lanes and claims of a connection looked at, all along: each
    // lookup of a lane and each step along the lanes or the claims. It
    // grows with what is queued and handed out, never with what waits.
    uint64_t CountLanesLooked() const { return m_LanesLooked; }

private:
    struct Lane : PooledObject
    {
        Origin origin = kOwn;
        MessageQueue queue;
        size_t cost = 0;
        // Kept apart from the queue, so that the one-queue fault keeps the
        // same caps.
        size_t messages = 0;
        size_t deficit = 0;
        uint64_t since = 0;
        // Its first messages, queued while its credit covered each: while
        // they are all it holds, it goes ahead of lanes with a backlog, however
        // long the window keeps them waiting.
        size_t sparse = 0;
        // Of its messages, those it may lose to make room (its origin's
        // calls and states: not what is kept, nor the peer's own).
        size_t droppable = 0;
        // Its claim on the window's room while its turn waits for it (0:
        // none).
        uint64_t claim = 0;
        // The claim it was last handed a message under (handed one in its
        // turn with no claim: the connection's last claim then): a claim
        // no later than that waited while it went.
        uint64_t servedMark = 0;
        // What the connection's indices of its lanes hold of it (Reindex):
        // whether it holds only what was queued within its credit, and its
        // head's cost there; whether it has a claim, and its head's cost
        // among the claimed.
        bool indexed = false;
        bool sparseOnly = false;
        size_t sparseHead = 0;
        bool claimed = false;
        size_t claimedHead = 0;
        bool mayBeOver = false;
    };
    struct Connection;
    // A holder of what is queued for all: a connection's own lane (origin
    // kOwn), or an origin's relay lanes together (connection 0).
    struct Holder
    {
        ConnectionID connection = 0;
        Origin origin = kOwn;
        size_t holding = 0;
        uint64_t since = 0;
    };

    Connection* Find(ConnectionID connection) const;
    Outcome Enqueue(ConnectionID connection, Origin origin, Origin after, const Payload& payload, uint8_t channel,
                    uint32_t flags, bool reliable, const Subject& subject);
    bool NextOf(Connection* connection, Message& message);
    bool NextRelay(Connection& connection, Message& message);
    // Gives the lanes short of their heads the rounds of quanta that only
    // gather deficits, at once (each change noted to be put back).
    void GatherRounds(Connection& connection, std::vector<std::pair<size_t, size_t>>& changed);
    // Puts a newer unreliable state of a view in the place of one still
    // waiting in the own queue; false when there is none.
    bool ReplaceUpdate(Connection& connection, Origin after, const Payload& payload, uint8_t channel, uint32_t flags,
                       bool reliable, const Subject& subject);
    // Where the last unreliable state of a view on a channel is noted.
    static uint64_t UpdateKey(uint64_t view, uint8_t channel);
    // A lane within its share: all it holds was queued within its credit.
    bool NextSparse(Connection& connection, Message& message);
    // Marks a message about to join the lane as within its share when the
    // lane holds nothing else and its origin's credit covers it (spent now).
    void MarkSparse(Connection& connection, Lane& lane, size_t length);
    // Takes the head of the connection's lane at `index` out for the window.
    void TakeHead(Connection& connection, size_t index, Message& message);
    // Whether the message must still wait for another lane (its subject).
    bool MustWait(const Connection& connection, const Message& message) const;
    void AddMarkers(Connection& connection, const Message& message);
    void RemoveMarkers(Connection& connection, const Message& message);
    size_t LaneCapBytes(const Connection& connection) const;
    size_t LaneCapMessages(const Connection& connection) const;
    // What the transport holds for the connection, counted on the wire.
    size_t WindowWire(const Connection& connection) const;
    bool WindowHasRoom(const Connection& connection, size_t cost) const;
    size_t WindowOf(const Connection& connection) const;
    void HandOut(Connection& connection, const Message& message);
    size_t OwnHolding(const Connection& connection) const;
    std::vector<Holder> Holders() const;
    ConnectionID LongestLane(Origin origin) const;
    // What the connection took a second over the last seconds, on the wire
    // and as the window counts it.
    double RateOf(const Connection& connection) const;
    double RateCostOf(const Connection& connection) const;
    // Notes what the transport let out to the connection by now; whether it
    // has acknowledged all it was let out a round trip before.
    bool WatchProgress(Connection& connection, double now);
    // All the connection acknowledged, on the wire.
    uint64_t Acknowledged(const Connection& connection) const;
    static size_t ReplayLeft(const Connection& connection);
    // Lanes earn their credit as time passes.
    void EarnCredit(double now);
    static bool IsKept(const Message& message);
    // Makes room for `cost` more, giving way by the rule; false when the
    // requester itself is the one to give way.
    bool MakeRoom(size_t cost, ConnectionID connection, Origin origin);
    size_t DropQueuedRelays(ConnectionID connection, Origin origin, size_t wanted);
    // Takes a queued relay out of its lane; its cost. The caller forgets it
    // (Forget) and erases the lane once empty.
    size_t EraseRelay(Connection& connection, Lane& lane, MessageQueue::iterator& message);
    // The connection's lane of `origin` (nullptr: none), in one look.
    Lane* LaneOf(const Connection& connection, Origin origin) const;
    // The lane's place in the turn order.
    static size_t IndexOf(const Connection& connection, const Lane& lane);
    Lane& OpenLane(Connection& connection, Origin origin);
    // Drops the lane at `index`; the turn stays on the lane it was on (or
    // moves to the next when that one goes) unless `keepTurn`.
    void EraseLane(Connection& connection, size_t index, bool keepTurn);
    void EraseLaneIfEmpty(Connection& connection, const Lane& lane);
    // Keeps the connection's indices of its lanes true after the lane's
    // head, messages within their credit or claim changed; Unindex takes
    // the lane out of them.
    void Reindex(Connection& connection, Lane& lane) const;
    static void Unindex(Connection& connection, Lane& lane);
    void Forget(Origin origin, size_t freed);
    // As `origin`'s destruction is queued: other origins' earlier calls on
    // its views that wait behind more than a lane's credit are dropped.
    void DropCallsOnEnded(Connection& connection, Origin origin, const Subject& subject);
    void CloseWithReason(ConnectionID connection, const std::string& why);
    // The connection's own queued cost, with the count of connections that
    // hold some kept beside it.
    void SetOwnQueued(Connection& connection, size_t cost);
    void ChargeOrigin(Origin origin, size_t cost);
    void DischargeOrigin(Origin origin, size_t cost);

    SendLanesOptions m_Options;
    PooledMap<ConnectionID, std::unique_ptr<Connection>> m_Connections;
    // Relays waiting, queued or in a window, by origin, with when each
    // origin began to hold.
    PooledMap<Origin, size_t> m_OriginCost;
    PooledMap<Origin, uint64_t> m_OriginSince;
    // Of it, what is queued (the pool's holders).
    PooledMap<Origin, size_t> m_OriginQueued;
    size_t m_Waiting = 0;
    size_t m_Queued = 0;
    // Connections whose own lane holds something queued: holders of the pool.
    size_t m_OwnHolders = 0;
    uint64_t m_Sequence = 0;
    std::vector<Closure> m_Closures;
    // The time of the last tick: lanes earn their credit from one to the next.
    double m_LastTick = -1.0;
    // The lanes and claims looked at, all along.
    mutable uint64_t m_LanesLooked = 0;
    // Scratch of NextRelay: the deficits it changed, with what they were.
    std::vector<std::pair<size_t, size_t>> m_Deficits;
};
