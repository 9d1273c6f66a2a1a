// The model search's checks of README's row of what a connection takes: the
// slow-reader rule, from what each reader took a second and whether it kept
// up with what ENet let out to it.
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace server_model
{
void Model::ReaderFrameChecks(uint32_t link, LinkRecord& record)
{
    if (record.mustCloseBy >= 0 && m_Now > record.mustCloseBy)
    {
        Fail("player " + std::to_string(record.player) + " was not closed although " + record.mustCloseWhy);
        record.mustCloseBy = -1;
    }
    // A second at a time: what it took and the least that waited (what
    // ENet holds for it, and the honest calls the server took for it and
    // has not handed over: a lower bound).
    size_t waiting = record.heldData;
    for (const auto& [key, pending] : record.pending)
        waiting += pending.bytes;
    record.leastHeldThisSecond = std::min(record.leastHeldThisSecond, waiting);
    // And the most that may have waited: what ENet holds, and what each
    // sender may have in its lane to it, within the lane's cap (a lane may
    // hold its views' states and destructions, or the initial states the
    // server sent of them, and no call).
    std::set<int> senders;
    for (const auto& [sender, lane] : record.maybeInLane)
        senders.insert(sender);
    for (const auto& [sender, states] : record.statesInLane)
        senders.insert(sender);
    for (const auto& [sender, ends] : record.endsInLane)
        senders.insert(sender);
    for (const auto& [sender, initials] : record.initialsInLane)
        senders.insert(sender);
    size_t mayWait = record.heldData;
    for (const int sender : senders)
    {
        const auto initials = record.initialsInLane.find(sender);
        mayWait += std::min(m_Mix.thresholds.laneCapBytes,
                            MayWaitInLane(record, sender, 0, UINT64_MAX) +
                                (initials != record.initialsInLane.end() ? initials->second : 0));
    }
    record.mayWaitLately.emplace_back(m_Now, std::max(waiting, mayWait));
    while (!record.mayWaitLately.empty() &&
           record.mayWaitLately.front().first < m_Now - m_Mix.thresholds.slowReaderSpanSeconds - 1.0)
        record.mayWaitLately.pop_front();
    // Whether it has acknowledged all ENet let out to it two round trips
    // of its path and a half second ago: the path's round trip as the
    // window's row gives it, the least ENet reported or measured.
    uint64_t letOut = 0;
    uint64_t acknowledged = 0;
    if (m_Transport.GetProgress(link, letOut, acknowledged))
    {
        const double path = record.measuredPathRoundTrip > 0
                                ? record.measuredPathRoundTrip
                                : m_Players[static_cast<size_t>(record.player)].plan.roundTrip;
        const double lag = 2.0 * path + 0.5;
        record.letOutLately.emplace_back(m_Now, letOut);
        while (record.letOutLately.size() > 1 && record.letOutLately[1].first <= m_Now - lag)
            record.letOutLately.pop_front();
        const uint64_t due = record.letOutLately.front().first <= m_Now - lag ? record.letOutLately.front().second : 0;
        // ENet's figures walk what it holds: read only when short, and
        // once.
        std::optional<ModelTransport::Figures> figures;
        const auto transport = [&]() -> const ModelTransport::Figures* {
            if (!figures)
            {
                ModelTransport::Figures read;
                if (!m_Transport.GetFigures(link, read))
                    return nullptr;
                figures = read;
            }
            return &*figures;
        };
        // What was lost on the way it could not take: a piece not
        // acknowledged though one sent after its first copy was.
        if (acknowledged + ModelTransport::kFragmentBytes >= due ||
            (transport() && acknowledged + ModelTransport::kFragmentBytes + transport()->lostData >= due))
            record.caughtUpThisSecond = true;
        const double ruleLag = lag - 0.25;
        record.letOutByRule.emplace_back(m_Now, letOut);
        while (record.letOutByRule.size() > 1 && record.letOutByRule[1].first <= m_Now - ruleLag)
            record.letOutByRule.pop_front();
        const uint64_t ruleDue =
            record.letOutByRule.front().first <= m_Now - ruleLag ? record.letOutByRule.front().second : 0;
        if (acknowledged >= ruleDue ||
            (transport() &&
             acknowledged + transport()->lostData + std::min<size_t>(transport()->resentData, transport()->mtu) >=
                 ruleDue))
            record.caughtUpByRuleAt = m_Now;
    }
    // Every second that ended, each in its place: a reader checked first
    // seconds after its connect (its handshake long) has the seconds before
    // counted at once, as this frame finds it, not one a frame with what it
    // takes later.
    const bool caughtUp = record.caughtUpThisSecond;
    while (m_Now >= record.secondStart && m_Failure.empty())
    {
        record.leastHeldThisSecond = std::min(record.leastHeldThisSecond, waiting);
        record.caughtUpThisSecond = record.caughtUpThisSecond || caughtUp;
        SecondChecks(record);
    }
}

void Model::SecondChecks(LinkRecord& record)
{
    const Thresholds& o = m_Mix.thresholds;
    // Credit: half of an equal share of what the reader took lately (at
    // least the floor), among every player that could have a lane to it, a
    // second's worth.
    {
        const size_t back = std::min<size_t>(record.seconds.size(), static_cast<size_t>(o.slowReaderSpanSeconds) + 2);
        uint64_t took = record.tookThisSecond;
        for (size_t i = record.seconds.size() - back; i < record.seconds.size(); ++i)
            took += record.seconds[i].took;
        const double rate = std::max(static_cast<double>(took) / static_cast<double>(back + 1),
                                     static_cast<double>(o.floorBytesPerSecond));
        const double share = 0.5 * rate / static_cast<double>(m_Players.size() + 1);
        for (auto& [sender, credit] : record.credit)
            credit = std::min(static_cast<double>(o.sparseBytes), credit + share);
    }
    const uint64_t tookCost = TookCostAsItWent(record);
    record.tookCostSeconds.push_back(tookCost);
    record.tookCostThisSecond = 0;
    while (record.tookCostSeconds.size() > static_cast<size_t>(o.slowReaderSpanSeconds) + 2)
        record.tookCostSeconds.pop_front();
    uint64_t letOut = 0;
    uint64_t acknowledged = 0;
    m_Transport.GetProgress(record.link, letOut, acknowledged);
    // A copy ENet sent again and the reader acknowledged after the first
    // was read twice: the rule counts both.
    record.readAgain = std::max(record.readAgain, ReadTwice(record.link));
    record.seconds.push_back({record.tookThisSecond, record.leastHeldThisSecond, record.heldData,
                              acknowledged + record.tookMessages * o.wireOverheadBytes + record.readAgain,
                              record.caughtUpThisSecond, record.tookUnreliableThisSecond, tookCost});
    record.caughtUpThisSecond = false;
    record.tookThisSecond = 0;
    record.tookUnreliableThisSecond = 0;
    record.leastHeldThisSecond = SIZE_MAX;
    record.secondStart += 1.0;
    const size_t span = static_cast<size_t>(std::max(1, o.slowReaderSpanSeconds));
    if (!record.mustCloseWhenSlow || record.seconds.size() < span + 2 || record.mustCloseBy >= 0)
        return;
    // A reader well below the floor, with at least the floor waiting for it
    // throughout the span, that never caught up with what ENet let out to it
    // within the span: the rule closes it, its round trip as ENet reports it.
    // What it took counts its progress through a message still arriving.
    const size_t first = record.seconds.size() - span - 1;
    const uint64_t took = record.seconds.back().acknowledged - record.seconds[first].acknowledged;
    size_t least = SIZE_MAX;
    bool caughtUp = false;
    for (size_t i = first; i < record.seconds.size(); ++i)
    {
        if (i > first)
            caughtUp = caughtUp || record.seconds[i].caughtUp;
        least = std::min(least, record.seconds[i].least);
    }
    ModelTransport::Figures figures;
    if (!m_Transport.GetFigures(record.link, figures))
        return;
    const double floor = static_cast<double>(o.floorBytesPerSecond);
    const size_t largest = record.heldSizes.empty() ? 0 : *record.heldSizes.rbegin();
    const double allowance =
        static_cast<double>(largest + o.wireOverheadBytes) + floor * (figures.roundTripTime / 1000.0 * 1.2 + 1.0);
    const double tookAll = static_cast<double>(took) + allowance;
    if (least >= o.floorBytesPerSecond && tookAll < floor * static_cast<double>(span) && !caughtUp)
    {
        record.mustCloseBy = m_Now + 2.0;
        record.mustCloseWhy = "it took " + std::to_string(took / span) + " bytes a second over " +
                              std::to_string(span) + " seconds while at least " + std::to_string(least) +
                              " bytes waited for it (round trip " + std::to_string(figures.roundTripTime) + " ms)";
    }
}

// Whether the slow-reader rule, by what the transport saw, closes the
// reader now: over the last span and a second more it took less than the
// floor for the span, while at least the floor waited for it throughout (both
// read in the reader's favour), and it never caught up with what ENet had let
// out to it, as the rule's words read that.
bool Model::RuleCloses(const LinkRecord& record, bool mayHaveWaited) const
{
    const Thresholds& o = m_Mix.thresholds;
    const double span = std::max(1, o.slowReaderSpanSeconds);
    // (A frame or so of slack for where the rule's seconds end, and for the
    // service in which the server, or the model, saw the reader catch up:
    // the other way with the most that may have waited.)
    if (record.caughtUpByRuleAt >= m_Now - span + (mayHaveWaited ? 0.1 : -0.1) ||
        (!mayHaveWaited && record.leastHeldThisSecond < o.floorBytesPerSecond))
        return false;
    // Each second the model counts ends a whole second before the next; the
    // one that ends at or before the span's start gives what it had taken
    // then (an earlier start only adds to what it took).
    const size_t count = record.seconds.size();
    const auto endOf = [&](size_t i) { return record.secondStart - 1.0 - static_cast<double>(count - 1 - i); };
    size_t first = count;
    for (size_t i = count; i-- > 0;)
        if (endOf(i) <= m_Now - span)
        {
            first = i;
            break;
        }
    if (first == count)
        return false;
    uint64_t letOut = 0;
    uint64_t acknowledged = 0;
    if (!m_Transport.GetProgress(record.link, letOut, acknowledged))
        return false;
    const uint64_t readAgain = std::max(record.readAgain, ReadTwice(record.link));
    const uint64_t now = acknowledged + record.tookMessages * o.wireOverheadBytes + readAgain;
    // With the most that may have waited, the span is read at its most
    // closable: from the first second that ends inside it.
    if (mayHaveWaited && first + 1 < count)
        ++first;
    const uint64_t took = now - std::min(now, record.seconds[first].acknowledged);
    if (mayHaveWaited)
    {
        // Frame by frame, within the span alone.
        for (const auto& [at, may] : record.mayWaitLately)
            if (at >= m_Now - span && may < o.floorBytesPerSecond)
                return false;
    }
    else
        for (size_t i = first; i < count; ++i)
            if (record.seconds[i].least < o.floorBytesPerSecond)
                return false;
    return static_cast<double>(took) < static_cast<double>(o.floorBytesPerSecond) * span;
}

// What the reader took of this second, in the window's count, as it went: a
// large message is taken whole in the second its last piece is read, though
// it was read over many, so a second's whole messages count no more than its
// progress on the wire (the data acknowledged) shows.
uint64_t Model::TookCostAsItWent(const LinkRecord& record) const
{
    uint64_t letOut = 0;
    uint64_t acknowledged = 0;
    if (!m_Transport.GetProgress(record.link, letOut, acknowledged))
        return record.tookCostThisSecond;
    const uint64_t now = acknowledged + record.tookMessages * m_Mix.thresholds.wireOverheadBytes +
                         std::max(record.readAgain, ReadTwice(record.link));
    const uint64_t before = record.seconds.empty() ? 0 : record.seconds.back().acknowledged;
    const uint64_t progress = now - std::min(now, before);
    if (record.tookThisSecond <= progress)
        return record.tookCostThisSecond;
    return static_cast<uint64_t>(static_cast<double>(record.tookCostThisSecond) * static_cast<double>(progress) /
                                 static_cast<double>(record.tookThisSecond));
}

// The copies ENet sent again that the reader acknowledged after the first,
// all along, on the wire (as the ENet binding counts them): it read them
// twice.
uint64_t Model::ReadTwice(uint32_t link) const
{
    ModelTransport::Figures transport;
    if (!m_Transport.GetFigures(link, transport))
        return 0;
    return transport.reacknowledgedData + transport.reacknowledgedMessages * m_Mix.thresholds.wireOverheadBytes;
}
} // namespace server_model
