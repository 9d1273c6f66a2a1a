// The model search's check of README's row of what one player causes the
// server to send to one receiver: a call alone in its lane goes at the
// window's next room, and only what the lane's credit covers goes ahead of
// backlogged lanes. (A lane's cap is counted with the pool's bound, in
// ServerModelPoolChecks.cpp.)
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace server_model
{
void Model::SparseCallChecks()
{
    const Thresholds& o = m_Mix.thresholds;
    // A call alone in its lane and within its share goes at the window's
    // next room: of the lanes surely backlogged when the server took it
    // (more taken and not yet handed over than twice the sparse bytes and
    // all the credit the lane could have earned while it waited: its share
    // of the floor or of twice the most the reader took in a second), at most
    // the head that room was kept for, and one handed as it came, go ahead
    // of it.
    for (const auto& [link, to] : m_Links)
    {
        uint64_t mostTook = 0;
        for (const LinkRecord::Second& second : to.seconds)
            mostTook = std::max(mostTook, second.took);
        for (const LinkRecord::Entry& call : to.entries)
        {
            if (!m_Failure.empty())
                return;
            if (to.sparseCalls.count(call.key) == 0)
                continue;
            // One on another player's view waits for its making first.
            uint64_t from = call.tookOrder;
            if (const auto made = to.madeHanded.find(m_Records[call.key].madeBy); made != to.madeHanded.end())
                from = std::max(from, made->second);
            std::map<int, size_t> wireThen;
            std::map<int, double> waitingSince;
            for (const LinkRecord::Entry& other : to.entries)
                if (other.origin != call.origin && other.tookOrder < call.tookOrder && other.handedOrder > from)
                {
                    wireThen[other.origin] += other.bytes + o.wireOverheadBytes;
                    auto since = waitingSince.emplace(other.origin, other.tookAt).first;
                    since->second = std::min(since->second, other.tookAt);
                }
            // (Each lane's share: among the lanes that held any of these,
            // the call's own and one more.)
            const double earns =
                std::max(static_cast<double>(o.floorBytesPerSecond), 2.0 * static_cast<double>(mostTook)) /
                static_cast<double>(wireThen.size() + 2);
            const auto backlogged = [&](int origin) {
                const double waited = std::max(0.0, call.tookAt - waitingSince[origin]);
                return static_cast<double>(wireThen[origin]) > 2.0 * o.sparseBytes + earns * waited;
            };
            size_t ahead = 0;
            for (const LinkRecord::Entry& other : to.entries)
                if (other.origin != call.origin && other.handedOrder > from && other.handedOrder < call.handedOrder &&
                    backlogged(other.origin))
                    ++ahead;
            if (ahead > 2)
                Fail("honest player " + std::to_string(call.origin) + "'s call to player " + std::to_string(to.player) +
                     ", alone in its lane and within its share, waited " + std::to_string(call.handedAt - call.tookAt) +
                     " s from " + std::to_string(call.tookAt) + " s (its call " +
                     std::to_string(static_cast<uint32_t>(call.key)) + ") while " + std::to_string(ahead) +
                     " messages of backlogged lanes went ahead of it");
        }
    }
}

size_t Model::WindowMost(const LinkRecord& to, double at) const
{
    const Thresholds& o = m_Mix.thresholds;
    // The server's path round trip is the least ENet reported or less.
    double path = 0;
    for (const LinkRecord::WindowSample& sample : to.windowSamples)
    {
        if (sample.at > at)
            break;
        if (sample.roundTrip > 0 && (path == 0 || sample.roundTrip < path))
            path = sample.roundTrip;
    }
    if (path == 0)
        return o.maximumWindowBytes;
    // Its seconds fall across the model's: one of them takes at most two
    // of these.
    uint64_t takes = 0;
    const double first = std::floor(to.connectAt);
    for (size_t k = 0; k < to.seconds.size() && first + static_cast<double>(k) <= at; ++k)
        takes = std::max(takes, to.seconds[k].tookCost + (k + 1 < to.seconds.size() ? to.seconds[k + 1].tookCost : 0));
    takes = std::max(takes, to.tookCostThisSecond + (to.seconds.empty() ? 0 : to.seconds.back().tookCost));
    const double turn = std::max(path, 2.0 / m_Mix.frameRate);
    const double window = std::max(2.0 * turn * static_cast<double>(takes),
                                   (2.0 * path + 0.25) * static_cast<double>(o.floorBytesPerSecond));
    return std::min(o.maximumWindowBytes, static_cast<size_t>(window));
}

void Model::CreditChecks()
{
    const Thresholds& o = m_Mix.thresholds;
    // The origins whose lanes hold nothing but calls: no view of theirs the
    // server made (whose states and destruction would wait in their lanes,
    // unseen here) and no destruction of theirs sent.
    std::set<int> onlyCalls;
    for (const Player& p : m_Players)
        onlyCalls.insert(p.index);
    for (const auto& [view, made] : m_ServerViews)
        onlyCalls.erase(made.owner);
    for (const auto& [sent, keys] : m_DestroysSent)
        if (const LinkRecord* from = FindLink(sent.first))
            onlyCalls.erase(from->player);
    // A player that joined again while its first connection stayed open has
    // a lane from each: its bytes are not one lane's.
    std::map<int, size_t> connections;
    for (const auto& [link, record] : m_Links)
        ++connections[record.player];
    // Where calls of such an origin waited in its lane to a reader the
    // whole time (each taken and ready before the one ahead was handed
    // over), its lane had a backlog, and the lanes went in turn, equal wire
    // bytes each. Another origin's lane goes ahead only with what its
    // credit covered as it was queued: of what it was handed in a stretch,
    // at most the sparse bytes and what it earned from the taking of the
    // first of it (however long before: a window that took little, or a
    // newcomer's replay, may keep what was covered waiting) at its share of
    // what the reader took (or of the floor), a share among at least this
    // lane and its own. So another origin was handed at most the backlogged
    // one's bytes, two turns (each a quantum and a message), and that
    // credit.
    for (const auto& [link, to] : m_Links)
    {
        std::map<int, std::vector<const LinkRecord::Entry*>> byOrigin;
        size_t largest = 0;
        for (const LinkRecord::Entry& entry : to.entries)
        {
            byOrigin[entry.origin].push_back(&entry);
            largest = std::max(largest, entry.bytes + o.wireOverheadBytes);
        }
        // A head the window has no room for keeps its deficit and takes the
        // next room, ahead of the other lanes' turns: the lanes go in equal
        // bytes only while every head is small beside the window. A reader
        // is judged only while every message to it fits a lane's credit
        // (and a lane only against another whose heads are no smaller,
        // where its own are past a datagram: below).
        if (largest > o.sparseBytes || byOrigin.size() < 2)
            continue;
        // The most it may have taken, by the quarter (asked of many spans).
        std::map<double, double> mostRates;
        const auto mostRate = [&](double at) {
            const auto known = mostRates.find(at);
            return known != mostRates.end() ? known->second : mostRates[at] = MostRate(link, at);
        };
        // The entries go in the order handed over.
        const auto byOrder = [](uint64_t order, const LinkRecord::Entry& entry) { return order < entry.handedOrder; };
        const auto handedAs = [&](uint64_t order) -> const LinkRecord::Entry* {
            const auto found = std::upper_bound(to.entries.begin(), to.entries.end(), order - 1, byOrder);
            return found != to.entries.end() && found->handedOrder == order ? &*found : nullptr;
        };
        // When each origin's lane held something, by what of it was handed
        // over: from when the server took it to when it went.
        std::map<int, std::vector<std::pair<double, double>>> holding;
        for (const auto& [origin, sent] : byOrigin)
            for (const LinkRecord::Entry* entry : sent)
            {
                std::vector<std::pair<double, double>>& held = holding[origin];
                if (!held.empty() && entry->tookAt <= held.back().second)
                    held.back().second = std::max(held.back().second, entry->handedAt);
                else
                    held.emplace_back(entry->tookAt, entry->handedAt);
            }
        // What a lane could earn a second from `from` to `to`: its share of
        // the most the reader may have taken (or of the floor), among at
        // least the lanes that held something all that time and one more.
        const auto earnRate = [&](double from, double to) {
            size_t lanes = 0;
            for (const auto& [holder, held] : holding)
            {
                // The last of its stretches begun by the start.
                const auto last =
                    std::upper_bound(held.begin(), held.end(), from,
                                     [](double at, const std::pair<double, double>& h) { return at < h.first; });
                if (last != held.begin() && std::prev(last)->second >= to)
                    ++lanes;
            }
            return std::max(static_cast<double>(o.floorBytesPerSecond), mostRate(to)) /
                   static_cast<double>(std::max<size_t>(1, lanes) + 1);
        };
        // What a lane could earn from the first taking on, by the quarter.
        double gridFrom = to.entries.front().tookAt;
        double gridTo = 0;
        for (const LinkRecord::Entry& entry : to.entries)
        {
            gridFrom = std::min(gridFrom, entry.tookAt);
            gridTo = std::max(gridTo, entry.handedAt);
        }
        gridFrom = std::floor(gridFrom * 4.0) / 4.0;
        std::vector<double> earnedBy{0.0};
        for (double at = gridFrom; at < gridTo; at += 0.25)
            earnedBy.push_back(earnedBy.back() + 0.25 * earnRate(at, at + 0.25));
        const auto earnedUntil = [&](double at) {
            const double quarters = std::max(0.0, (at - gridFrom) * 4.0);
            const auto whole = std::min(static_cast<size_t>(quarters), earnedBy.size() - 1);
            if (whole + 1 >= earnedBy.size())
                return earnedBy.back();
            return earnedBy[whole] + (quarters - static_cast<double>(whole)) * (earnedBy[whole + 1] - earnedBy[whole]);
        };
        // What an origin's credit may have covered as it was queued: while
        // its lane held something all along, no more than the sparse bytes
        // and what it earned since the first of it was taken. Once the
        // server took more of it than that, what passed it was not covered,
        // nor anything after it until its lane emptied (a lane that holds
        // anything its credit did not cover is not within its share).
        std::set<const LinkRecord::Entry*> mayBeCovered;
        for (const auto& [origin, sent] : byOrigin)
        {
            double since = -1;
            double until = -1;
            double took = 0;
            bool over = false;
            for (const LinkRecord::Entry* entry : sent)
            {
                if (since < 0 || entry->tookAt > until)
                {
                    since = entry->tookAt;
                    took = 0;
                    over = false;
                }
                until = std::max(until, entry->handedAt);
                took += static_cast<double>(entry->bytes + o.wireOverheadBytes);
                over =
                    over || took > static_cast<double>(o.sparseBytes) + earnedUntil(entry->tookAt) - earnedUntil(since);
                if (!over)
                    mayBeCovered.insert(entry);
            }
        }
        for (const auto& [origin, calls] : byOrigin)
        {
            if (onlyCalls.count(origin) == 0)
                continue;
            // Its spans of backlog: from when each call was ready (taken,
            // and one on another player's view that view's making handed
            // over) to when it was handed over, joined where they meet.
            struct Span
            {
                uint64_t from = 0;
                uint64_t to = 0;
                double fromAt = 0;
                double toAt = 0;
            };
            std::vector<Span> spans;
            // A call is ready no sooner than the one ahead of it in its lane:
            // the lane keeps its player's order, so those behind a call that
            // waits for another player's making wait with it.
            uint64_t readyFrom = 0;
            double readyAt = 0;
            for (const LinkRecord::Entry* call : calls)
            {
                Span span{call->tookOrder, call->handedOrder, call->tookAt, call->handedAt};
                const MessageRecord& record = m_Records[call->key];
                if (const auto made = to.madeHanded.find(record.madeBy); made != to.madeHanded.end())
                {
                    span.from = std::max(span.from, made->second);
                    if (const LinkRecord::Entry* making = handedAs(made->second))
                        span.fromAt = std::max(span.fromAt, making->handedAt);
                }
                else if (record.madeBy != 0 && !record.viewCertain)
                {
                    // The making the model knows of may have been refused
                    // (never handed here): the call then waited for an earlier
                    // making of its view the server had queued, unknown here.
                    span.from = span.to;
                    span.fromAt = span.toAt;
                }
                span.from = readyFrom = std::max(span.from, readyFrom);
                span.fromAt = readyAt = std::max(span.fromAt, readyAt);
                if (span.from >= span.to)
                    continue;
                if (!spans.empty() && span.from <= spans.back().to)
                {
                    if (span.to > spans.back().to)
                    {
                        spans.back().to = span.to;
                        spans.back().toAt = span.toAt;
                    }
                }
                else
                    spans.push_back(span);
            }
            for (const Span& span : spans)
            {
                // The span a quarter second at a time: what each origin was
                // handed in each quarter, and the credit any lane could earn
                // in it at the most the reader may have taken, shared among
                // at least the lanes that held something all that quarter
                // (this one among them) and one more. Every stretch of
                // quarters is judged, with what the credit covered as the
                // first of what was handed in it was taken.
                std::vector<double> edges{span.fromAt};
                for (double at = std::floor(span.fromAt * 4.0 + 1.0) / 4.0; at < span.toAt; at += 0.25)
                    edges.push_back(at);
                edges.push_back(span.toAt);
                const size_t cells = edges.size() - 1;
                if (cells == 0)
                    continue;
                std::map<int, std::vector<uint64_t>> handed;
                // By origin and quarter, the first taking of what it was
                // handed there that its credit may have covered.
                std::map<int, std::vector<double>> firstTook;
                for (auto next = std::upper_bound(to.entries.begin(), to.entries.end(), span.from, byOrder);
                     next != to.entries.end() && next->handedOrder <= span.to; ++next)
                {
                    const LinkRecord::Entry& entry = *next;
                    const auto cell = static_cast<size_t>(
                        std::upper_bound(edges.begin() + 1, edges.end() - 1, entry.handedAt - 1e-9) -
                        (edges.begin() + 1));
                    std::vector<uint64_t>& each = handed[entry.origin];
                    each.resize(cells);
                    each[cell] += entry.bytes + o.wireOverheadBytes;
                    std::vector<double>& took = firstTook[entry.origin];
                    took.resize(cells, span.toAt);
                    if (mayBeCovered.count(&entry) != 0)
                        took[cell] = std::min(took[cell], entry.tookAt);
                }
                std::vector<double> earns(cells);
                for (size_t c = 0; c < cells; ++c)
                    earns[c] = (edges[c + 1] - edges[c]) * earnRate(edges[c], edges[c + 1]);
                std::vector<uint64_t>& backlogged = handed[origin];
                backlogged.resize(cells);
                for (const auto& [other, bytes] : handed)
                {
                    if (other == origin || connections[other] > 1)
                        continue;
                    // The stretch where it went furthest past the backlogged
                    // lane's bytes and the credit (the credit of the stretch,
                    // and what it earned before it from the first taking of
                    // what it was handed in it).
                    const std::vector<double>& took = firstTook[other];
                    double best = 0;
                    size_t first = 0;
                    size_t last = 0;
                    double before = 0;
                    for (size_t from = 0; from < cells; ++from)
                    {
                        double run = 0;
                        double tookFrom = edges[from];
                        for (size_t c = from; c < cells; ++c)
                        {
                            run += static_cast<double>(bytes[c]) - static_cast<double>(backlogged[c]) - earns[c];
                            tookFrom = std::min(tookFrom, took[c]);
                            const double earlier = earnedUntil(edges[from]) - earnedUntil(tookFrom);
                            if (run - earlier > best)
                            {
                                best = run - earlier;
                                first = from;
                                last = c;
                                before = earlier;
                            }
                        }
                    }
                    if (best <=
                        2.0 * static_cast<double>(o.quantumBytes + largest) + static_cast<double>(o.sparseBytes))
                        continue;
                    // The room is not kept for a head past one of ENet's
                    // datagrams: the other lane's smaller heads take it as
                    // the window frees a message at a time, and the
                    // backlogged lane waits for room its head fits (its
                    // heads: what it was handed in the stretch, and the one
                    // that waited as it ended).
                    size_t theirsLargest = 0;
                    for (const LinkRecord::Entry* entry : byOrigin[origin])
                        if (entry->handedAt >= edges[first])
                        {
                            theirsLargest = std::max(theirsLargest, entry->bytes);
                            if (entry->handedAt > edges[last + 1])
                                break;
                        }
                    size_t ownSmallest = SIZE_MAX;
                    for (const LinkRecord::Entry* entry : byOrigin[other])
                        if (entry->handedAt >= edges[first] && entry->handedAt <= edges[last + 1])
                            ownSmallest = std::min(ownSmallest, entry->bytes);
                    if (theirsLargest > ModelTransport::kMTU && theirsLargest > ownSmallest)
                        continue;
                    // Nor for a head past three eighths of the window, where
                    // the window is surely small: what the reader takes was
                    // known (the backlogged lane held something over a
                    // second's end before the stretch), so the window was at
                    // most what it takes in two of its path's round trips
                    // (the most that two of its seconds took together, as
                    // the window counts, and the least round trip ENet
                    // reported by then) or what a reader at the floor takes
                    // in the slow-reader rule's lag.
                    if (theirsLargest > ownSmallest && edges[first] >= span.fromAt + 1.0 + 2.0 / m_Mix.frameRate &&
                        8 * (theirsLargest + o.overheadBytes) > 3 * WindowMost(to, edges[last + 1]))
                        continue;
                    double own = 0;
                    double theirs = 0;
                    double earned = before;
                    for (size_t c = first; c <= last; ++c)
                    {
                        own += static_cast<double>(bytes[c]);
                        theirs += static_cast<double>(backlogged[c]);
                        earned += earns[c];
                    }
                    Fail("player " + std::to_string(other) + "'s lane to player " + std::to_string(to.player) +
                         " was handed " + std::to_string(static_cast<uint64_t>(own)) + " wire bytes from " +
                         std::to_string(edges[first]) + " s to " + std::to_string(edges[last + 1]) +
                         " s while player " + std::to_string(origin) + "'s lane had a backlog and was handed " +
                         std::to_string(static_cast<uint64_t>(theirs)) +
                         ": more than its turns and the credit it could earn (" +
                         std::to_string(static_cast<uint64_t>(earned)) + ")");
                    return;
                }
            }
        }
    }
}
} // namespace server_model
