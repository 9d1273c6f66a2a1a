#pragma once
// What the model search records of a run, shared by the run and its oracle:
// the messages the players sent (with when the server took each), what the
// server handed over for each connection and when ENet let go of it, and
// what each reader took and when. Built from what the players sent, the
// transport saw and the readers took: nothing of it is asked of the server.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/NetworkIdentifiers.h"
#include "Runtime/Network/Kit/Packets.h"
#include "Tests/Network/ServerModel.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace server_model
{
// A message's key: its sender's index and the sender's count of messages.
inline uint64_t MessageKey(int sender, uint32_t sequence)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(sender) + 1) << 32) | sequence;
}
inline int SenderOf(uint64_t key)
{
    return static_cast<int>(key >> 32) - 1;
}

inline uint64_t ViewKey(const NetworkViewID& view)
{
    return (static_cast<uint64_t>(view.type) << 62) | (static_cast<uint64_t>(view.levelPrefix) << 32) | view.id;
}

// A packet as the model reads it (a player's, or the server's to a player).
struct Parsed
{
    enum What
    {
        kOther,
        kScriptCall,
        kInstantiate,
        kDestroy,
        kBatch,
        kPlayerInit,
        kState,
        kClientInit,
        kRemoveCalls,
    };
    What what = kOther;
    // 0: not one of the model's (or not readable).
    uint64_t key = 0;
    std::string name;
    NetworkViewID view;
    std::vector<NetworkViewID> views;
    ScriptRPCHeader header;
    PlayerInit init;
    uint32_t batch = 0;
    bool initial = false;
};
Parsed ParsePacket(const uint8_t* data, size_t length);
// A call's arguments as the model reads them, by the call's name (set in
// `parsed` first).
void ParseCall(BitStream& call, Parsed& parsed);

struct MessageRecord
{
    int sender = -1;
    Shape shape = Shape::kRaw;
    uint8_t mode = 0;
    bool relayToOne = false;
    int target = -1;
    bool honest = false;
    NetworkViewID view;
    size_t bytes = 0;
    double sentAt = -1;
    // When it arrived whole at the server's host, and in which frame.
    double arrivedAt = -1;
    size_t arrivedFrame = 0;
    // Its sender's messages that arrived before it and the server had not
    // taken yet.
    size_t arrivedAhead = 0;
    // Frames, before it arrived, whose handling ran out of time with
    // messages still waiting (each leaves the rest for the next frame).
    size_t boundFramesAtArrival = 0;
    double tookAt = -1;
    // The order of events within a frame: when the server took it.
    uint64_t tookOrder = 0;
    // The connection the server took it from (a player that left and came
    // back is another player to the server, with an order of its own).
    uint32_t fromLink = 0;
    // Whether the server passes it on live (its view lived there when it
    // was taken) and whether it is surely in the buffer for later players.
    bool passedOn = false;
    // Whether the model knows surely that the view it names lived at the
    // server when it was taken.
    bool viewCertain = false;
    // Whether the view it names lived at the server when it was taken, by
    // the model's count (possibly so, when not certain).
    bool viewLive = false;
    bool surelyBuffered = false;
    bool mayBeBuffered = false;
    // Of a group the server's receiving from its sender was switched off
    // for: it goes nowhere.
    bool groupIgnored = false;
    int group = 0;
    // A call on another player's view: the instantiation that made it (the
    // server's order of taking it), which reaches each receiver first (also
    // when the view was destroyed before the call was taken).
    uint64_t madeBy = 0;
    double removedAt = -1;
    // The connections (links) it must reach live, known when it was taken.
    std::vector<uint32_t> expected;
};

// One connection's run, from the server's side and its reader's.
// Messages taken lately and not handed over, by key, with their sizes and
// when taken: a frame asks for the largest of the last seconds without
// walking them all.
struct RecentlyQueued
{
    void Add(uint64_t key, size_t bytes, double at)
    {
        Remove(key);
        byKey[key] = {bytes, at};
        order.emplace_back(at, key);
        sizes.insert(bytes);
    }
    void Remove(uint64_t key)
    {
        if (auto found = byKey.find(key); found != byKey.end())
        {
            sizes.erase(sizes.find(found->second.first));
            byKey.erase(found);
        }
    }
    // The largest taken within `seconds` before `now`; older ones are forgotten.
    size_t Largest(double now, double seconds)
    {
        while (!order.empty() && now - order.front().first > seconds)
        {
            auto found = byKey.find(order.front().second);
            if (found != byKey.end() && found->second.second == order.front().first)
                Remove(order.front().second);
            order.pop_front();
        }
        return sizes.empty() ? 0 : *sizes.rbegin();
    }

    std::unordered_map<uint64_t, std::pair<size_t, double>> byKey;
    std::deque<std::pair<double, uint64_t>> order;
    std::multiset<size_t> sizes;
};

struct LinkRecord
{
    int player = -1;
    uint32_t link = 0;
    bool honest = false;
    // A reader whose link takes at least the floor over every span (it must
    // never be closed), and one well below it (the rule must close it).
    bool capable = false;
    bool mustCloseWhenSlow = false;
    double connectAt = -1;
    // When the server took its client initialisation (it became a player).
    // What arrived from it and the server has not taken yet.
    size_t arrivedUntaken = 0;
    // Their bytes; the server's take (in the run's count of them) that
    // last took one of its messages, and the count of takes when its
    // messages began to wait (all arrived since still wait).
    size_t waitingBytes = 0;
    uint64_t lastTake = 0;
    uint64_t waitingSince = 0;
    // Their sizes in order, and by size: what it holds beside its largest.
    std::deque<size_t> waitingSizes;
    std::multiset<size_t> waitingBySize;
    // Its address and port as one number, as the server orders the
    // connections that are equally far over their shares.
    uint64_t addressKey = 0;
    // When what waited for all passed its bound with this connection the
    // furthest over its share of it: the server must close it then, and
    // what it held is gone.
    double incomingDueAt = -1;
    bool incomingDueChecked = false;
    // What it held beside its largest waiting message as the server closed
    // it, and the most it was past its share of the bound (0: never).
    size_t incomingBeyondAtClose = 0;
    size_t incomingMostOver = 0;
    double joinedAt = -1;
    // The server took its disconnection or the report of its loss: what it
    // takes from this connection afterwards is no player's.
    bool departureTaken = false;
    uint64_t joinedOrder = 0;
    double registeredAt = -1;
    double closedAt = -1;
    bool closedByServer = false;
    double leftAt = -1;
    std::string address;

    struct Held
    {
        size_t bytes = 0;
        uint64_t key = 0;
        int origin = -1;
    };
    std::unordered_map<uint64_t, Held> held;
    size_t heldData = 0;
    // Unreliable sends ENet holds for it, by token, with their bytes: what
    // left of them the lanes count as taken too.
    std::unordered_map<uint64_t, size_t> unreliableHeld;
    // What ENet let out a round trip, frame by frame, lately.
    std::deque<std::pair<double, size_t>> letOutHistory;
    std::multiset<size_t> heldSizes;
    // What arrived of its incoming packets not yet whole, sampled lately.
    std::deque<std::pair<double, size_t>> unfinished;
    // What arrived of them as the last frame ended.
    size_t unfinishedLately = 0;

    // Honest messages the server took for it and has not handed over, with
    // when it took them and what had gone of other origins' relays then.
    struct Pending
    {
        double since = 0;
        size_t bytes = 0;
        uint64_t othersHanded = 0;
        uint64_t ahead = 0;
        int idleFrames = 0;
        // It waited with room (what and when): to a reader below the floor,
        // a fault once it is handed over; one never handed over may have
        // been dropped with its player's excess toward a reader behind,
        // which the pool's checks judge.
        std::string waitedWithRoom;
        // Its lane was empty and within its share when the server took it:
        // it goes at the window's next room, ahead of the backlogged lanes.
        bool sparse = false;
    };
    std::map<uint64_t, Pending> pending;
    // Any player's messages the server took for it lately and has not
    // handed over (some may have been refused): their sizes and when taken.
    RecentlyQueued maybeQueued;
    // By sender, what it may still have waiting in its lane to this reader
    // (taken for it and not handed over): key and bytes.
    std::map<int, std::unordered_map<uint64_t, size_t>> maybeInLane;
    // Their bytes by sender, kept as they come and go (a frame's checks read
    // them, never walking every message that waits).
    std::map<int, size_t> maybeInLaneBytes;
    // And their sizes, for the largest of them.
    std::multiset<size_t> maybeInLaneSizes;
    std::map<int, size_t> statesInLane;
    // By owner, the bytes of initial states of its views the server asked
    // to send to this reader and has not handed over: its send cycle makes
    // them without a message of the owner's (a view it instantiated, a
    // newcomer), so only the most that may have waited counts them.
    std::map<int, size_t> initialsInLane;
    // By sender, the views whose destruction it sent that the server took
    // and has not handed over: each waits in that sender's lane, behind what
    // other players sent before naming its view, and its later calls wait
    // behind it.
    std::map<int, std::multiset<uint64_t>> endsInLane;
    // Views it held whose destruction it took, with the server's order of
    // that destruction; and how many destructions of each it took.
    std::unordered_map<uint64_t, uint64_t> endedViews;
    std::unordered_map<uint64_t, size_t> viewEnds;
    uint64_t relayHanded = 0;
    // Each sender's credit
    // (a lower bound of its share of what the reader takes, at most the
    // sparse bytes), spent by what of it was handed over.
    std::map<int, double> credit;
    // Honest calls that were alone in their lane and within its share when
    // the server took them.
    std::set<uint64_t> sparseCalls;
    // Honest messages for it whose credit was spent as the server took them
    // (as the lanes spend it), not again as they are handed over.
    std::set<uint64_t> spentAtTake;
    // The last frame the server handed it anything.
    size_t handedFrame = 0;
    // The largest of the server's own sends to it lately.
    size_t ownLately = 0;
    double ownLatelySince = 0;
    std::map<int, uint64_t> relayHandedBy;

    // The slow-reader watch, a second at a time: what it took (data and the
    // wire overhead), and the least that waited in ENet for it.
    double secondStart = 0;
    uint64_t tookThisSecond = 0;
    // What left unreliably (data and the wire overhead) this second.
    uint64_t tookUnreliableThisSecond = 0;
    // What it took lately as the window counts (data and the pool's
    // overhead a message), a second at a time.
    uint64_t tookCostThisSecond = 0;
    std::deque<uint64_t> tookCostSeconds;
    // The least round trip ENet reported: the path's own.
    double pathRoundTrip = -1;
    // The path's round trip as the slow-reader rule reads it: the least
    // ENet reported, or measured on a piece sent once (seconds; below zero:
    // neither yet). A piece's round trip includes its time at the reader's
    // link, so it is never the drawn path's.
    double measuredPathRoundTrip = -1;
    // The last frame at which its round trip showed a queue at its link.
    double linkQueuedAt = -1;
    // On the wire: the drop-tail queue ahead of its link, the datagrams it
    // dropped so far and when it first did, and the largest message handed
    // over to it.
    size_t queueBytes = 0;
    uint64_t queueDrops = 0;
    double firstQueueDropAt = -1;
    size_t largestHanded = 0;
    // Frame by frame: what the window held (as the window counts, its
    // largest message aside) and the least it should hold while a backlog
    // waits, with the event order then.
    struct WindowSample
    {
        double at = 0;
        uint64_t order = 0;
        size_t held = 0;
        size_t largest = 0;
        size_t least = 0;
        double roundTrip = 0;
        // Its replay went on (ahead of all else).
        bool replaying = false;
    };
    std::vector<WindowSample> windowSamples;
    size_t leastHeldThisSecond = SIZE_MAX;
    // The most that may have waited (what ENet holds, each sender's lane to
    // it at most its cap), frame by frame, over the last span.
    std::deque<std::pair<double, size_t>> mayWaitLately;
    // Frame by frame lately: the data ENet had let out to it; and whether
    // within this second it had acknowledged all ENet let out to it two
    // round trips of its path and a half second before (caught up).
    std::deque<std::pair<double, uint64_t>> letOutLately;
    bool caughtUpThisSecond = false;
    // The same as the rule's words read it: two round trips of its path and
    // a quarter second, a fragment aside only once ENet sends it again.
    std::deque<std::pair<double, uint64_t>> letOutByRule;
    double caughtUpByRuleAt = -1;
    struct Second
    {
        // What it took (data and the wire overhead), the least that waited,
        // and what ENet held for it at the second's end; all it had
        // acknowledged by then (whole messages on the wire, and the data of
        // fragments of those not yet whole), and whether it caught up.
        uint64_t took = 0;
        size_t least = 0;
        size_t held = 0;
        uint64_t acknowledged = 0;
        bool caughtUp = false;
        // What left unreliably: the lanes count it in the reader's rate.
        uint64_t tookUnreliable = 0;
        // What it took as the window counts (data and the pool's overhead
        // a message).
        uint64_t tookCost = 0;
    };
    // The messages it took whole since its connect.
    uint64_t tookMessages = 0;
    // The copies it read twice, all along (as ENet's binding counts them).
    uint64_t readAgain = 0;
    std::vector<Second> seconds;
    double mustCloseBy = -1;
    std::string mustCloseWhy;

    // The replay: the honest buffered calls it must get first, in order.
    std::vector<uint64_t> replayExpected;
    size_t replayTaken = 0;
    double lastReplayHanded = -1;
    double firstOtherHanded = -1;
    bool anyReplayHanded = false;
    // By view, for the server's own unreliable states: whether one was
    // asked for since the last of that view was handed over (a view absent:
    // none was handed over yet).
    std::map<uint64_t, bool> ownStateAsked;

    // What it took: per sending connection the server's order of the last
    // message, the views it holds, the views it destroyed itself.
    std::map<uint32_t, uint64_t> lastFrom;
    std::set<uint64_t> knownViews;
    std::set<uint64_t> destroyedHere;
    std::unordered_map<uint64_t, double> takenAt;

    // Relays handed over live (not its replay): for the pool and lanes.
    struct Entry
    {
        uint64_t key = 0;
        int origin = -1;
        double tookAt = 0;
        double handedAt = 0;
        uint64_t tookOrder = 0;
        uint64_t handedOrder = 0;
        size_t bytes = 0;
        // A call (in its player's lane), not an instantiation.
        bool call = false;
    };
    std::vector<Entry> entries;
    // The instantiations handed over to it: by the server's order of taking
    // each, when it was handed over.
    std::unordered_map<uint64_t, uint64_t> madeHanded;
    // The players' buffered messages replayed to it, by their sender's
    // address, and in all.
    std::map<uint32_t, size_t> replayedByAddress;
    size_t replayed = 0;
};

// A budget of lines read from the lines' stamps: each window opens with a line,
// lasts `seconds` and holds at most `most` lines, the next opening with the
// first line after it ended. A stamp (in order) may read up to `slack` after
// the server's own reading for the line, so a line that close to a window's
// end may fall on either side of it, and with it where the next window opens.
// The budget holds if some such reading keeps every window within `most`;
// otherwise `lines` is the fewest lines the window from `from` can hold.
struct LogWindowExcess
{
    size_t lines = 0;
    double from = 0;
};
LogWindowExcess ExcessLogWindow(const std::vector<double>& times, double seconds, size_t most, double slack);
} // namespace server_model
