// The model search's checks of README's window row (what ENet holds for one
// connection): frame by frame, as each message is handed over, and at the
// end over the window's samples.
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>

namespace server_model
{
// What ENet let out a round trip, as the server read it lately (also for a
// connection whose player left, which the server holds and hands messages to
// until it hears so).
void Model::NoteLetOut(LinkRecord& record, const ModelTransport::Figures& figures) const
{
    record.letOutHistory.emplace_back(m_Now, figures.LetOut());
    while (record.letOutHistory.size() > 1 && record.letOutHistory.front().first < m_Now - 4.0 / m_Mix.frameRate)
        record.letOutHistory.pop_front();
}

void Model::WindowFrameChecks(LinkRecord& record, const ModelTransport::Figures& figures)
{
    const Thresholds& o = m_Mix.thresholds;
    const double frame = 1.0 / m_Mix.frameRate;
    const size_t letOutNow = figures.LetOut();
    // The server reads ENet's throttle as its service finds it: at the
    // least what it let out in the last frames.
    size_t letOutLeast = letOutNow;
    for (const auto& each : record.letOutHistory)
        letOutLeast = std::min(letOutLeast, each.second);
    // The window's least while a backlog waits: two round trips of what
    // the reader took lately (most of it: the server averages over its
    // span), within its most and two round trips of what ENet lets out.
    // A round trip grown past twice the path's and a tenth of a second is
    // a queue at the reader's link: the window is then at least what it
    // took in that long (or the floor in the slow-reader rule's lag), until the round trip has stayed within that as
    // long (a few frames more: the server sees it a service later).
    const double roundTrip = figures.roundTripTime / 1000.0;
    if (roundTrip > 0 && (record.pathRoundTrip < 0 || roundTrip < record.pathRoundTrip))
        record.pathRoundTrip = roundTrip;
    // No measure of the path's round trip is less than the path's own (ENet's
    // smoothed one starts far above it and may never come down while a
    // queue stands at the reader's link; the server measures pieces).
    if (record.pathRoundTrip > 0)
        record.pathRoundTrip =
            std::min(record.pathRoundTrip, m_Players[static_cast<size_t>(record.player)].plan.roundTrip);
    // What it takes: over the last two whole seconds, with what it took of
    // this one, each second no more than its progress shows. The server
    // reads it lately (the most of its last seconds): what a reader took
    // in a burst long before does not hold its window up.
    const size_t whole = std::min<size_t>(record.tookCostSeconds.size(), 2);
    uint64_t tookLately = TookCostAsItWent(record);
    for (size_t i = record.tookCostSeconds.size() - whole; i < record.tookCostSeconds.size(); ++i)
        tookLately += record.tookCostSeconds[i];
    const double tookRate = static_cast<double>(tookLately) / static_cast<double>(whole + 1);
    const double linkSpan = 2.0 * record.pathRoundTrip + 0.1;
    if (record.pathRoundTrip > 0 && roundTrip > linkSpan)
        record.linkQueuedAt = m_Now;
    const bool linkQueued = record.linkQueuedAt >= 0 && m_Now - record.linkQueuedAt <= linkSpan + 4 * frame;
    const size_t queuedLeast =
        linkQueued ? static_cast<size_t>(0.8 * std::max(linkSpan * tookRate,
                                                        (linkSpan + 0.15) * static_cast<double>(o.floorBytesPerSecond)))
                   : SIZE_MAX;
    // Once what the reader takes is known, its window is what it takes in
    // two of its path's round trips, and at least what a reader at the
    // floor takes in the slow-reader rule's lag; before, more. So at
    // least a round trip of what it took lately (most of it) or that
    // lag's.
    const double path = std::max(record.pathRoundTrip, 0.0);
    const auto timeLeast = [&](size_t) {
        return std::max(static_cast<size_t>(0.8 * path * tookRate),
                        static_cast<size_t>(0.8 * (2.0 * path + 0.25) * static_cast<double>(o.floorBytesPerSecond)));
    };
    {
        const size_t largestHeldCost = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin() + o.overheadBytes;
        const size_t least = std::min({o.maximumWindowBytes, 2 * letOutLeast, timeLeast(largestHeldCost), queuedLeast});
        const size_t largestHeld = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin() + o.overheadBytes;
        const size_t heldCount = record.heldData + record.held.size() * o.overheadBytes;
        const bool replaying =
            record.joinedAt >= 0 && (record.firstOtherHanded < 0 || m_Now - record.lastReplayHanded < 2.0 * roundTrip);
        record.windowSamples.push_back(
            {m_Now, m_Events, heldCount - std::min(heldCount, largestHeld), largestHeld, least, roundTrip, replaying});
    }
    NoteLetOut(record, figures);
    const size_t largest = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin();
    // An honest message waits at the server only while the window has
    // no room for it: the window holds at least its least (above), or
    // two round trips of what ENet lets out.
    const size_t heldCost = record.heldData + record.held.size() * Cost(0, false);
    const size_t largestCost = largest ? Cost(largest, false) : 0;
    const size_t least = std::min({o.maximumWindowBytes, 2 * letOutLeast, timeLeast(largestCost), queuedLeast});
    if (m_Trace == record.player)
        std::fprintf(stderr, "%.3f model holds %zu messages, %zu bytes, cost %zu (throttle %u window %u rtt %u)\n",
                     m_Now, record.held.size(), record.heldData, heldCost, figures.packetThrottle, figures.windowSize,
                     figures.roundTripTime);
    // The room may be kept for a message larger than any the window holds,
    // that another player's lane has waiting for it (those the server took
    // in the last seconds and has not handed over): it takes the room first
    // once it fits. And for the head of any lane passed on for the window,
    // which takes the next room, where what stands idle is small: the head,
    // or the window's largest beside it, no larger than one of ENet's
    // datagrams, and the window's largest no larger than the window
    // (at most two round trips of what ENet let out lately). The model knows
    // no lane's head: the largest message a lane may hold for the reader
    // (taken for it and not handed over) that fits those bounds.
    size_t letOutMost = letOutNow;
    for (const auto& each : record.letOutHistory)
        letOutMost = std::max(letOutMost, each.second);
    const size_t windowMost = std::min(o.maximumWindowBytes, 2 * letOutMost);
    const size_t idleMost = Cost(figures.mtu, false);
    const size_t largestQueued = record.maybeQueued.Largest(m_Now, 5.0);
    size_t keptFor = largestQueued > largest ? largestQueued : 0;
    if (largestCost <= windowMost)
    {
        const auto fits = [&](size_t bytes) { return std::min(Cost(bytes, false), largestCost) <= idleMost; };
        const std::multiset<size_t>& sizes = record.maybeInLaneSizes;
        for (size_t candidate : {largestQueued, sizes.empty() ? size_t{0} : *sizes.rbegin()})
            if (fits(candidate))
                keptFor = std::max(keptFor, candidate);
        // Past the bounds only beside a largest past them: the largest
        // head within them.
        if (auto within = sizes.upper_bound(idleMost - std::min(idleMost, Cost(0, false)));
            within != sizes.begin() && fits(*std::prev(within)))
            keptFor = std::max(keptFor, *std::prev(within));
    }
    // Its replay goes ahead of all else: nothing waits idly behind it
    // (whoever's buffered calls it is handed).
    const bool replaying = record.replayTaken < record.replayExpected.size() || record.firstOtherHanded < 0 ||
                           (record.anyReplayHanded && m_Now - record.lastReplayHanded < 2.0 * roundTrip);
    if (m_Trace == record.player)
        std::fprintf(stderr, "%.3f replaying %d (%zu of %zu, first other %.3f) pending %zu kept %zu\n", m_Now,
                     replaying, record.replayTaken, record.replayExpected.size(), record.firstOtherHanded,
                     record.pending.size(), keptFor);
    // The server's own sends go first: room for a call is room beside
    // the largest of them lately.
    const size_t ownMargin = record.ownLately ? Cost(record.ownLately, false) : 0;
    // A call on another player's view waits for that view's making in
    // the other's lane, and its player's later calls wait behind it.
    // (By sender, the first of its calls that may wait in its lane so.)
    std::map<int, uint64_t> blockedFrom;
    const auto blocked = [&](const LinkRecord& to, int sender, uint64_t key) {
        auto found = blockedFrom.find(sender);
        if (found == blockedFrom.end())
        {
            uint64_t first = UINT64_MAX;
            if (auto lane = to.maybeInLane.find(sender); lane != to.maybeInLane.end())
                for (const auto& entry : lane->second)
                    if (const uint64_t madeBy = m_Records[entry.first].madeBy;
                        entry.first < first && madeBy != 0 && to.madeHanded.count(madeBy) == 0)
                        first = entry.first;
            found = blockedFrom.emplace(sender, first).first;
        }
        return key >= found->second;
    };
    for (auto& [key, pending] : record.pending)
    {
        const int sender = SenderOf(key);
        if (blocked(record, sender, key))
            continue;
        // Behind a destruction of its player's, it goes no sooner than
        // the destruction, which waits for another player's earlier call
        // on its views within a lane's credit of that lane's head: room
        // for such a call.
        const auto ends = record.endsInLane.find(sender);
        const size_t behindEnd =
            ends != record.endsInLane.end() && !ends->second.empty() ? o.sparseBytes - o.wireOverheadBytes : 0;
        const size_t cost = Cost(std::max(pending.bytes, behindEnd), false);
        if (pending.bytes + o.wireOverheadBytes > o.quantumBytes || replaying)
            continue;
        const bool room =
            (heldCost == 0 || heldCost + cost + ownMargin - std::max(cost, largestCost) <= least) &&
            (keptFor == 0 ||
             heldCost + Cost(keptFor, false) + ownMargin - std::max(Cost(keptFor, false), largestCost) <= least);
        // Frames in which it waited with room and the server handed the
        // reader nothing at all.
        if (room && record.handedFrame != m_Frames)
            ++pending.idleFrames;
        if (pending.idleFrames >= 6 && m_Now - pending.since > 6 * frame)
        {
            char when[32];
            std::snprintf(when, sizeof(when), "by %.3f s ", m_Now);
            pending.waitedWithRoom = "honest player " + std::to_string(SenderOf(key)) + "'s call " +
                                     std::to_string(static_cast<uint32_t>(key)) + " on " +
                                     m_Records[key].view.ToString() + " to player " + std::to_string(record.player) +
                                     " waited at the server " + std::to_string(m_Now - pending.since) + " s " + when +
                                     "while the window (" + std::to_string(heldCost) + " bytes held, at least " +
                                     std::to_string(least) + ") had room for it";
            pending.idleFrames = -1000000;
        }
    }
}

// As the server hands a reliable message over: its window holds, beside its
// largest message, at most two round trips of what ENet lets out (as the
// server read it lately) and at most its most, in its own count (data and
// the pool's overhead a message).
void Model::CheckWindowTop(const LinkRecord& record)
{
    const Thresholds& o = m_Mix.thresholds;
    ModelTransport::Figures figures;
    if (!m_Transport.GetFigures(record.link, figures))
        return;
    size_t letOut = figures.LetOut();
    for (const auto& each : record.letOutHistory)
        letOut = std::max(letOut, each.second);
    const size_t most = std::min(o.maximumWindowBytes, 2 * letOut);
    const size_t largest = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin();
    const size_t windowCount = record.heldData + record.held.size() * o.overheadBytes;
    const size_t largestCount = largest ? largest + o.overheadBytes : 0;
    if (windowCount > largestCount + most)
        Fail("player " + std::to_string(record.player) + "'s window held " + std::to_string(windowCount) +
             " (its messages with the pool's overhead each), more than two round trips of what ENet lets out or "
             "the window's most (" +
             std::to_string(most) + ") beside its largest message");
}

void Model::WindowBacklogChecks()
{
    // A datagram's worth of slack for what is in flight as a frame ends.
    constexpr size_t kMTUSlack = ModelTransport::kMTU;
    const Thresholds& o = m_Mix.thresholds;
    // While the server surely holds a reader's backlog (what it took for it
    // a while before and handed over later) that would fit, the window holds
    // two round trips of what the reader takes (within its most and what
    // ENet lets out), but for a moment.
    for (const auto& [link, to] : m_Links)
    {
        if (!m_Failure.empty())
            return;
        std::vector<const LinkRecord::Entry*> byTake;
        for (const LinkRecord::Entry& entry : to.entries)
            byTake.push_back(&entry);
        std::sort(byTake.begin(), byTake.end(),
                  [](const LinkRecord::Entry* a, const LinkRecord::Entry* b) { return a->tookOrder < b->tookOrder; });
        // What was taken so far and is still to be handed over, lane by
        // lane in the order taken (with when it was handed over, its cost,
        // and until when it must wait for another lane's instantiation of
        // the view it names).
        struct Waiting
        {
            uint64_t handedOrder;
            size_t cost;
            uint64_t blockedUntil;
        };
        std::map<int, std::map<uint64_t, Waiting>> waiting;
        // Of each origin, the first call the server asked to send this
        // reader and never handed over (refused, or dropped later: when,
        // the model does not know). A call taken after it may have waited
        // behind it as its lane's head, which the window need not fit.
        std::map<int, uint64_t> firstNeverHanded;
        {
            std::unordered_set<uint64_t> handed;
            for (const LinkRecord::Entry& entry : to.entries)
                handed.insert(entry.key);
            for (const Request& r : m_Requests)
                if (r.cause >= 0 && r.key != 0 && (r.link == link || (r.link == 0 && r.cause != to.player)) &&
                    handed.count(r.key) == 0)
                    firstNeverHanded.emplace(r.cause, r.order);
        }
        size_t next = 0;
        double shortSince = -1;
        for (const LinkRecord::WindowSample& sample : to.windowSamples)
        {
            while (next < byTake.size() && byTake[next]->tookOrder < sample.order &&
                   byTake[next]->tookAt < sample.at - 2.0 * sample.roundTrip - 0.1)
            {
                const LinkRecord::Entry& entry = *byTake[next++];
                uint64_t blockedUntil = 0;
                if (const auto record = m_Records.find(entry.key); record != m_Records.end() && record->second.madeBy)
                {
                    const auto made = to.madeHanded.find(record->second.madeBy);
                    blockedUntil = made != to.madeHanded.end() ? made->second : UINT64_MAX;
                }
                waiting[entry.origin][entry.tookOrder] = {entry.handedOrder, entry.bytes + o.overheadBytes,
                                                          blockedUntil};
            }
            // The least lane head that waits, beside what the window holds
            // (the larger of it and the window's largest is not counted),
            // had room.
            size_t head = SIZE_MAX;
            for (auto& [origin, lane] : waiting)
            {
                std::erase_if(lane, [&](const auto& each) { return each.second.handedOrder <= sample.order; });
                // A head that must wait for another lane holds its own back.
                if (lane.empty() || lane.begin()->second.blockedUntil > sample.order)
                    continue;
                if (const auto never = firstNeverHanded.find(origin);
                    never != firstNeverHanded.end() && never->second < lane.begin()->first)
                    continue;
                head = std::min(head, lane.begin()->second.cost);
            }
            const bool fits = !sample.replaying && head != SIZE_MAX &&
                              sample.held + std::min(head, sample.largest) + kMTUSlack < sample.least;
            if (!fits)
            {
                shortSince = -1;
                continue;
            }
            if (shortSince < 0)
                shortSince = sample.at;
            if (sample.at - shortSince > 3.0 * sample.roundTrip + 0.5)
            {
                Fail("player " + std::to_string(to.player) + "'s window held " + std::to_string(sample.held) +
                     " beside its largest message from " + std::to_string(shortSince) + " s to " +
                     std::to_string(sample.at) + " s while a backlog that fitted waited at the server, less than " +
                     "two round trips of what it took (" + std::to_string(sample.least) + ")");
                break;
            }
        }
    }
}

// Once what the reader takes is known its window is two of its path's round
// trips of it (at least the floor's in the slow-reader rule's lag), and stays
// so when a queue at its link drains: a reader whose link takes a steady
// rate behind a queue that holds more than that window, beside the largest
// message, finds its queue never full again once the server has seen it
// fill (what the reader took then is known). A window held to its byte
// minimum whenever no queue is seen fills such a queue again each time it
// drains.
void Model::LinkQueueChecks(LinkRecord& record)
{
    const PlayerPlan& plan = m_Players[static_cast<size_t>(record.player)].plan;
    if (!record.honest || record.queueBytes == 0 ||
        (plan.reading != Reading::kFloor && plan.reading != Reading::kAbove && plan.reading != Reading::kBelow))
        return;
    const uint64_t drops = m_Transport.CountQueueDrops(record.link);
    if (drops == record.queueDrops)
        return;
    record.queueDrops = drops;
    if (record.firstQueueDropAt < 0)
    {
        record.firstQueueDropAt = m_Now;
        return;
    }
    const double floor = static_cast<double>(m_Mix.thresholds.floorBytesPerSecond);
    const double takes = ReadRate(plan, m_Now);
    const double path = plan.roundTrip;
    // Twice the window the row allows (a reader held by its window takes
    // twice what it took), its largest message beside it, and a few
    // datagrams in flight as the frame ends.
    const double window = std::max(2.0 * path * takes, (2.0 * path + 0.25) * floor);
    const double room = 2.0 * window + static_cast<double>(record.largestHanded + 4 * ModelTransport::kMTU);
    // What the reader took is known a second after its queue filled, and
    // the window follows within a few round trips.
    const double settled = record.firstQueueDropAt + 2.0 + 4.0 * path;
    if (static_cast<double>(record.queueBytes) > room && m_Now > settled)
        Fail("player " + std::to_string(record.player) + "'s link queue (" + std::to_string(record.queueBytes) +
             " bytes, its link taking " + std::to_string(static_cast<int>(takes)) + " B/s on a " +
             std::to_string(path) + " s path) filled again at " + std::to_string(m_Now) + " s, after it first did at " +
             std::to_string(record.firstQueueDropAt) +
             " s: more than two round trips of what it takes was let into it");
}

size_t Model::Cost(size_t bytes, bool smallest) const
{
    const Thresholds& o = m_Mix.thresholds;
    return bytes +
           (smallest ? std::min(o.overheadBytes, o.wireOverheadBytes) : std::max(o.overheadBytes, o.wireOverheadBytes));
}
} // namespace server_model
