// The model search's checks of README's row of everything queued for all
// connections: the pool's bound (with each lane's cap, counted in the same
// walk), and who gave way past it: the holder furthest over its share, its
// lane furthest behind its reader, and what is kept within its share.
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <unordered_set>

namespace server_model
{
void Model::QueuedChecks()
{
    const Thresholds& o = m_Mix.thresholds;
    // What was queued for all together, and in each lane, by the model's
    // count of what the server took and handed over later (a lower bound).
    struct Step
    {
        double at;
        uint64_t order;
        long long bytes;
        int messages;
        int origin;
        uint32_t link;
        size_t size;
    };
    std::vector<Step> steps;
    // The pool's own count, by order: what each copy adds, or takes away.
    struct Pooled
    {
        uint64_t order;
        long long bytes;
        double at;
    };
    std::vector<Pooled> pooled;
    // Each message taken: its order, and when.
    std::vector<std::pair<uint64_t, double>> takes;
    for (const auto& [key, record] : m_Records)
        if (record.tookAt >= 0)
            takes.push_back({record.tookOrder, record.tookAt});
    std::sort(takes.begin(), takes.end());
    for (const auto& [link, to] : m_Links)
        for (const LinkRecord::Entry& entry : to.entries)
        {
            // Counted as README counts the pool: each message with its
            // overhead beside it (the lanes count the same way).
            const long long cost = static_cast<long long>(entry.bytes + o.overheadBytes);
            // A lane holds a player's calls; the pool everything queued.
            const int origin = entry.call ? entry.origin : -1;
            // A copy handed over before the server took another message may
            // have been queued just then: the server fills a receiver's
            // window as it queues for it, so copies of one message to many
            // receivers need not have waited together.
            auto next = std::upper_bound(takes.begin(), takes.end(), std::make_pair(entry.tookOrder, HUGE_VAL));
            const bool handedWhileTaken = next == takes.end() || next->first > entry.handedOrder;
            steps.push_back({entry.tookAt, handedWhileTaken ? entry.handedOrder : entry.tookOrder, cost, 1, origin,
                             link, entry.bytes});
            steps.push_back({entry.handedAt, entry.handedOrder, -cost, -1, origin, link, entry.bytes});
            // The server queues a message's copies receiver by receiver,
            // filling each one's window as it goes: one handed over then may
            // have come and gone before the others were queued. The others
            // surely all wait by the next message it takes.
            if (handedWhileTaken)
                pooled.push_back({entry.handedOrder, cost, entry.handedAt});
            else
                pooled.push_back({next->first, cost, next->second});
            pooled.push_back({entry.handedOrder, -cost, entry.handedAt});
        }
    // (At one order, what is queued before what is handed over.)
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        return a.order < b.order || (a.order == b.order && a.bytes > b.bytes);
    });
    long long mostMessage = 0;
    std::map<std::pair<int, uint32_t>, std::pair<long long, int>> lanes;
    for (const Step& step : steps)
    {
        if (!m_Failure.empty())
            return;
        std::pair<long long, int>& lane = lanes[{step.origin, step.link}];
        if (step.bytes > 0 && step.origin >= 0)
        {
            const LinkRecord& to = m_Links[step.link];
            // A lane refuses what would pass its cap, unless it is empty; its
            // cap is the replay's from the reader's joining until its replay
            // ends (the frame of the first other message handed over).
            const bool replaying = to.joinedAt >= 0 && step.at >= to.joinedAt &&
                                   (to.firstOtherHanded < 0 || step.at <= to.firstOtherHanded + 1.0 / m_Mix.frameRate);
            const size_t capBytes = replaying ? o.replayLaneCapBytes : o.laneCapBytes;
            const size_t capMessages = replaying ? o.replayLaneCapMessages : o.laneCapMessages;
            if (lane.second > 0 && (static_cast<size_t>(lane.first + step.bytes) > capBytes ||
                                    static_cast<size_t>(lane.second + 1) > capMessages))
                Fail("player " + std::to_string(step.origin) + "'s lane to player " + std::to_string(to.player) +
                     " took a call at " + std::to_string(step.at) + " s with " + std::to_string(lane.second) +
                     " calls of " + std::to_string(lane.first) + " bytes in it, past its cap (" +
                     std::to_string(capBytes) + " bytes, " + std::to_string(capMessages) + " calls" +
                     (replaying ? ", the replay's" : "") + ")");
        }
        mostMessage = std::max(mostMessage, step.bytes);
        lane.first += step.bytes;
        lane.second += step.messages;
    }
    if (!m_Failure.empty())
        return;
    // (At one order, what is queued before what is handed over: a copy
    // handed over as it was queued counts for that moment.)
    std::sort(pooled.begin(), pooled.end(), [](const Pooled& a, const Pooled& b) {
        return a.order < b.order || (a.order == b.order && a.bytes > b.bytes);
    });
    long long pool = 0;
    for (const Pooled& each : pooled)
    {
        pool += each.bytes;
        // (A few messages' slack: what the model cannot see of the order in
        // which the server queues and hands over within a frame.)
        if (static_cast<size_t>(pool) > o.poolBytes + 16 * 1024)
        {
            Fail("what was queued for all connections (" + std::to_string(pool) + " bytes at " +
                 std::to_string(each.at) + " s) passed its bound (" + std::to_string(o.poolBytes) + ")");
            return;
        }
    }
}

void Model::AdmissionChecks()
{
    // The instantiation just handled, made surely by the model's count (an
    // honest one it can buffer, its lanes to every receiver with room, its
    // player's holding and its copies within three quarters of the least
    // share it can have: the pool over each connection's own lane and each
    // player), and with receivers to pass it on to.
    const auto found = m_Handling != 0 ? m_Records.find(m_Handling) : m_Records.end();
    if (found == m_Records.end() || found->second.shape != Shape::kInstantiate || !found->second.passedOn ||
        found->second.expected.empty() || m_HandlingPassedOn)
        return;
    const MessageRecord& message = found->second;
    Fail("honest player " + std::to_string(message.sender) + "'s instantiation " +
         std::to_string(static_cast<uint32_t>(m_Handling)) + " (taken at " + std::to_string(message.tookAt) +
         " s) was refused for all while its copies kept it within its share of the pool (" +
         std::to_string(m_Mix.thresholds.poolBytes) + " bytes over at most " +
         std::to_string(m_Links.size() + m_Players.size()) + " holders) and its lanes had room");
}

void Model::KeptShareChecks(const std::vector<std::pair<uint64_t, std::pair<int, long long>>>& sure,
                            const std::map<std::pair<uint64_t, uint32_t>, const Request*>& firstRequest)
{
    // Each instantiation the server let in, at its first copy: what its
    // player surely held before (a lower bound of its holding) and the
    // copies asked for must fit in the pool over the connections the server
    // held as it asked that had joined (fewer than the server counts: a
    // share at least as large as the server's). Not those its player's side
    // still sees: one the server closed in the same frame is gone from its
    // count before its player learns it.
    std::map<uint64_t, std::pair<const Request*, size_t>> made;
    for (const auto& [keyLink, first] : firstRequest)
    {
        auto record = m_Records.find(keyLink.first);
        if (keyLink.first == 0 || first->cause < 0 || first->link == 0 || record == m_Records.end() ||
            record->second.shape != Shape::kInstantiate)
            continue;
        auto& entry = made[keyLink.first];
        if (entry.first == nullptr || first->order < entry.first->order)
            entry.first = first;
        ++entry.second;
    }
    std::vector<std::pair<uint64_t, std::pair<const Request*, size_t>>> byOrder;
    for (const auto& [key, entry] : made)
        byOrder.push_back({entry.first->order, entry});
    std::sort(byOrder.begin(), byOrder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<long long> held(m_Players.size(), 0);
    size_t next = 0;
    // A message's worth of what the model cannot order within a frame.
    constexpr long long kCountSlack = 4 * 1024;
    for (const auto& [order, entry] : byOrder)
    {
        while (next < sure.size() && sure[next].first < order)
        {
            held[static_cast<size_t>(sure[next].second.first)] += sure[next].second.second;
            ++next;
        }
        const Request& r = *entry.first;
        const size_t open = r.playersHeld;
        const long long share = static_cast<long long>(m_Mix.thresholds.poolBytes / std::max<size_t>(1, open));
        const long long copies = static_cast<long long>(r.least * entry.second);
        const long long before = held[static_cast<size_t>(r.cause)];
        if (before + copies > share + kCountSlack)
        {
            Fail("player " + std::to_string(r.cause) + "'s instantiation at " + std::to_string(r.at) +
                 " s was let in with " + std::to_string(entry.second) + " copies (" + std::to_string(copies) +
                 " bytes) while it surely held " + std::to_string(before) + " bytes, past its share of " +
                 std::to_string(share) + " (the pool over " + std::to_string(open) + " connections)");
            return;
        }
    }
}

// Past the pool's bound the holder furthest over its share gives way, the
// requester's message counted in its holding. A player's call the server
// asked to send to a reader, never handed over although a later call of its
// to that reader was (so it left the lane: refused, or dropped newest
// first), must have gone at a request when its player may have held the
// most: the pool may have been full, and no other player surely held more
// (what it surely held: what it was asked to send and handed over after).
// Judged for players whose every send the model knows (a call, an
// instantiation or a destruction of theirs, or one of their views' states:
// all of what they hold is then in the model's count; anything else could
// make a holder give nothing back).
uint64_t Model::EndedWhileWaiting(const Request& request, uint64_t by) const
{
    auto record = m_Records.find(request.key);
    if (record == m_Records.end())
        return 0;
    auto view = m_ServerViews.find(ViewKey(record->second.view));
    if (view == m_ServerViews.end())
        return 0;
    uint64_t last = 0;
    for (uint64_t order : view->second.destroyedOrders)
        if (order > request.order && order < by)
            last = std::max(last, order);
    return last;
}

double Model::LeastRate(uint32_t link, double at) const
{
    // The server's rate: what the reader took over its last seconds (up to
    // the span and one more) and this one, over their count. Here only the
    // seconds wholly within what it surely covers, over the most it counts.
    auto found = m_Links.find(link);
    if (found == m_Links.end())
        return 0;
    const LinkRecord& record = found->second;
    const double covered =
        std::min(static_cast<double>(m_Mix.thresholds.slowReaderSpanSeconds), at - record.connectAt - 2.0);
    if (covered < 1.0)
        return 0;
    const double first = std::floor(record.connectAt);
    uint64_t took = 0;
    for (size_t k = 1; k < record.seconds.size(); ++k)
    {
        const double start = first + static_cast<double>(k);
        if (start >= at - covered && start + 1.0 <= at)
            took += record.seconds[k].took;
    }
    return static_cast<double>(took) / (covered + 4.0);
}

double Model::MostRate(uint32_t link, double at) const
{
    // Every second it may cover, over the fewest it may count.
    auto found = m_Links.find(link);
    if (found == m_Links.end())
        return 0;
    const LinkRecord& record = found->second;
    const double span = static_cast<double>(m_Mix.thresholds.slowReaderSpanSeconds);
    const double first = std::floor(record.connectAt);
    uint64_t took = 0;
    // What left unreliably counts too: the lanes count all that left for it.
    for (size_t k = 0; k < record.seconds.size(); ++k)
    {
        const double start = first + static_cast<double>(k);
        if (start + 1.0 > at - span - 3.0 && start <= at)
            took += record.seconds[k].took + record.seconds[k].tookUnreliable;
    }
    if (at >= first + static_cast<double>(record.seconds.size()))
        took += record.tookThisSecond + record.tookUnreliableThisSecond;
    const double counted = std::max(1.0, std::min(span + 1.0, std::floor(at - record.connectAt) - 2.0) + 1.0);
    return static_cast<double>(took) / counted;
}

// A player over its share loses the newest calls of its lane furthest
// behind its reader: what waits in it against what its reader took a
// second lately. A call lost from a lane (refused, or dropped newest first,
// by a request from its own until it left), while at each of those requests
// another lane of its player surely held more against what its reader
// could have taken (twice over, for the seconds' edges), was lost from the
// wrong lane. Its lane may not have been full.
void Model::FurthestBehindChecks(const std::vector<uint64_t>& leaves, const std::vector<size_t>& lost)
{
    if (lost.empty())
        return;
    const Thresholds& o = m_Mix.thresholds;
    // A sum of values by the event order at which each counts.
    struct Steps
    {
        std::vector<std::pair<uint64_t, long long>> events;
        std::vector<long long> sums;
        void Finish()
        {
            std::sort(events.begin(), events.end());
            long long sum = 0;
            for (const auto& each : events)
                sums.push_back(sum += each.second);
        }
        // Of the events before `order`.
        long long Before(uint64_t order) const
        {
            const auto end = std::lower_bound(events.begin(), events.end(), std::make_pair(order, LLONG_MIN));
            return end == events.begin() ? 0 : sums[static_cast<size_t>(end - events.begin()) - 1];
        }
    };
    struct Lane
    {
        // What may wait in it (asked for, not surely out), and its count;
        // what surely waits (asked for, handed over later).
        Steps mayIn, mayOut, countIn, countOut, sureIn, sureOut;
    };
    // Only calls: a lane holding what is kept alone has nothing to lose.
    std::map<std::pair<uint64_t, uint32_t>, std::pair<uint64_t, size_t>> handed;
    for (const auto& [link, to] : m_Links)
        for (const LinkRecord::Entry& entry : to.entries)
            if (entry.call)
                handed.emplace(std::make_pair(entry.key, link), std::make_pair(entry.handedOrder, entry.bytes));
    std::set<int> players;
    for (size_t i : lost)
        players.insert(m_Requests[i].cause);
    std::map<int, std::map<uint32_t, Lane>> lanes;
    for (size_t i = 0; i < m_Requests.size(); ++i)
    {
        const Request& r = m_Requests[i];
        if (players.count(r.cause) == 0 || r.link == 0)
            continue;
        Lane& lane = lanes[r.cause][r.link];
        const long long most = static_cast<long long>(r.most);
        lane.mayIn.events.push_back({r.order, most});
        lane.countIn.events.push_back({r.order, 1});
        if (leaves[i] != UINT64_MAX)
        {
            lane.mayOut.events.push_back({leaves[i], most});
            lane.countOut.events.push_back({leaves[i], 1});
        }
        auto out = handed.find({r.key, r.link});
        if (out != handed.end())
        {
            const long long cost = static_cast<long long>(out->second.second + o.overheadBytes);
            lane.sureIn.events.push_back({r.order, cost});
            lane.sureOut.events.push_back({out->second.first + 1, cost});
        }
    }
    for (auto& [player, byLink] : lanes)
        for (auto& [link, lane] : byLink)
            for (Steps* steps : {&lane.mayIn, &lane.mayOut, &lane.countIn, &lane.countOut, &lane.sureIn, &lane.sureOut})
                steps->Finish();
    for (size_t i : lost)
    {
        const Request& call = m_Requests[i];
        std::map<uint32_t, Lane>& own = lanes[call.cause];
        const Lane& from = own[call.link];
        const auto mayHold = [&](const Lane& lane, uint64_t order) {
            return lane.mayIn.Before(order) - lane.mayOut.Before(order);
        };
        const long long count = from.countIn.Before(call.order) - from.countOut.Before(call.order);
        const long long bytes = mayHold(from, call.order) + static_cast<long long>(call.most);
        const bool mayBeFull =
            bytes > static_cast<long long>(o.laneCapBytes) || count + 1 > static_cast<long long>(o.laneCapMessages);
        if (count > 0 && mayBeFull)
            continue;
        bool excused = false;
        uint32_t further = 0;
        double furtherHeld = 0;
        double furtherRate = 0;
        for (size_t j = i; j < m_Requests.size() && m_Requests[j].order <= leaves[i] && !excused; ++j)
        {
            const Request& at = m_Requests[j];
            const double behind =
                static_cast<double>(mayHold(from, at.order + 1)) / (1.0 + LeastRate(call.link, at.at));
            excused = true;
            for (const auto& [link, lane] : own)
            {
                if (link == call.link)
                    continue;
                const double held =
                    static_cast<double>(lane.sureIn.Before(at.order) - lane.sureOut.Before(at.order + 1));
                const double rate = MostRate(link, at.at);
                if (held > 0 && held / (1.0 + rate) > 2.0 * behind)
                {
                    excused = false;
                    further = link;
                    furtherHeld = held;
                    furtherRate = rate;
                    break;
                }
            }
        }
        if (excused)
            continue;
        const LinkRecord* to = FindLink(call.link);
        const LinkRecord* other = FindLink(further);
        Fail("player " + std::to_string(call.cause) + "'s call " + std::to_string(static_cast<uint32_t>(call.key)) +
             " to player " + std::to_string(to ? to->player : -1) + " (asked for at " + std::to_string(call.at) +
             " s) left its lane unsent while its lane to player " + std::to_string(other ? other->player : -1) +
             " was surely further behind its reader (" + std::to_string(static_cast<long long>(furtherHeld)) +
             " bytes waiting, at most " + std::to_string(static_cast<long long>(furtherRate)) +
             " bytes a second taken)");
        return;
    }
}

void Model::GiveWayChecks()
{
    const Thresholds& o = m_Mix.thresholds;
    const size_t players = m_Players.size();
    // Whose holdings the model knows whole (its calls, its instantiations
    // and destructions, its views' states, each to one link), and which
    // link each sent to alone (0: more than one). A player that left or was
    // closed is judged too: its lanes stay (one that comes back, from the
    // same address, has the same ones).
    std::vector<bool> plain(players, true);
    // Why a player is not (for the failure's text).
    std::vector<std::string> unknown(players);
    std::vector<uint32_t> onlyLink(players, UINT32_MAX);
    std::vector<size_t> largest(players, 0);
    for (const Request& r : m_Requests)
    {
        if (r.cause < 0)
            continue;
        const size_t p = static_cast<size_t>(r.cause);
        auto record = m_Records.find(r.key);
        const bool known = r.state || (record != m_Records.end() && (record->second.shape == Shape::kScriptCall ||
                                                                     record->second.shape == Shape::kInstantiate ||
                                                                     record->second.shape == Shape::kDestroy));
        if (plain[p] && !known)
            unknown[p] = r.key == 0 ? "a send at " + std::to_string(r.at) + " s while no message of its was handled"
                                    : "a send for its message " + std::to_string(static_cast<uint32_t>(r.key)) +
                                          " of another kind";
        else if (plain[p] && r.link == 0)
            unknown[p] = "a send to all at once";
        if (!known || r.link == 0)
            plain[p] = false;
        onlyLink[p] = onlyLink[p] == UINT32_MAX || onlyLink[p] == r.link ? r.link : 0;
        largest[p] = std::max(largest[p], r.most);
    }
    // When each call reached each link's window.
    std::map<std::pair<uint64_t, uint32_t>, uint64_t> handed;
    for (const auto& [link, to] : m_Links)
        for (const LinkRecord::Entry& entry : to.entries)
            handed.emplace(std::make_pair(entry.key, link), entry.handedOrder);
    // Each plain player's requests link by link. Its lane keeps their order:
    // what never reached the window left the lane before the next that did
    // reached it; a call (dropped newest first, or refused) also before the
    // request of the next call that did (what is kept is never dropped).
    struct Lost
    {
        size_t request;
        uint64_t goneBy;
        // For one never seen to leave: what was seen of it.
        std::string seen;
    };
    std::map<int, std::vector<Lost>> lost;
    // When each request left its lane, by the model's count (UINT64_MAX:
    // perhaps never).
    std::vector<uint64_t> leaves(m_Requests.size(), UINT64_MAX);
    std::map<std::pair<int, uint32_t>, std::vector<size_t>> lanes;
    for (size_t i = 0; i < m_Requests.size(); ++i)
        if (m_Requests[i].cause >= 0 && plain[static_cast<size_t>(m_Requests[i].cause)])
            lanes[{m_Requests[i].cause, m_Requests[i].link}].push_back(i);
    const auto isCall = [&](const Request& r) {
        auto record = m_Records.find(r.key);
        return !r.state && record != m_Records.end() && record->second.shape == Shape::kScriptCall;
    };
    for (const auto& [lane, requests] : lanes)
    {
        uint64_t laterHanded = UINT64_MAX;
        uint64_t laterOut = UINT64_MAX;
        for (auto i = requests.rbegin(); i != requests.rend(); ++i)
        {
            const Request& r = m_Requests[*i];
            auto found = r.state ? handed.end() : handed.find({r.key, r.link});
            if (found != handed.end())
            {
                leaves[*i] = found->second;
                if (isCall(r))
                    laterHanded = r.order;
                laterOut = found->second;
            }
            else if (!isCall(r))
            {
                // A state, an instantiation or a destruction: out by the
                // time the next of its lane was handed over.
                leaves[*i] = laterOut;
            }
            else if (laterOut != UINT64_MAX)
            {
                // Refused, or dropped newest first, it left by the later
                // call's request. One dropped from the middle as its view's
                // destruction was queued may have waited in its lane until
                // that destruction (the later call stayed behind it).
                const uint64_t by = std::min(laterHanded, laterOut);
                const uint64_t ended = EndedWhileWaiting(r, laterOut);
                leaves[*i] = std::max(by, ended);
                // One that also waited with room is judged here: it went as
                // its player's excess, or it is lost.
                std::string seen;
                if (auto atEnd = m_LostAtEnd.find({r.key, r.link}); atEnd != m_LostAtEnd.end())
                {
                    seen = atEnd->second;
                    m_LostAtEnd.erase(atEnd);
                }
                if (ended == 0)
                    lost[lane.first].push_back({*i, by, seen});
            }
            else if (auto atEnd = m_LostAtEnd.find({r.key, r.link}); atEnd != m_LostAtEnd.end())
            {
                // Still in its lane for all the model can tell.
                lost[lane.first].push_back({*i, UINT64_MAX, atEnd->second});
                m_LostAtEnd.erase(atEnd);
            }
        }
    }
    // What is left was not a plain player's call to one reader: lost.
    if (!m_LostAtEnd.empty())
    {
        const int sender = SenderOf(m_LostAtEnd.begin()->first.first);
        const std::string why =
            sender >= 0 && static_cast<size_t>(sender) < players ? unknown[static_cast<size_t>(sender)] : std::string();
        Fail(m_LostAtEnd.begin()->second +
             (why.empty() ? std::string() : " (whether its player gave way is not judged: " + why + ")"));
        return;
    }
    std::vector<size_t> lostRequests;
    for (const auto& [player, calls] : lost)
        for (const Lost& call : calls)
            if (call.goneBy != UINT64_MAX)
                lostRequests.push_back(call.request);
    FurthestBehindChecks(leaves, lostRequests);
    if (!m_Failure.empty())
        return;
    // What each player surely held at each request: its calls asked for
    // before it and handed over after it.
    std::vector<std::pair<uint64_t, std::pair<int, long long>>> sure;
    std::map<std::pair<uint64_t, uint32_t>, const Request*> firstRequest;
    for (const Request& r : m_Requests)
        firstRequest.emplace(std::make_pair(r.key, r.link), &r);
    // (Untagged ones, states and destructions, cannot be told apart.)
    for (const auto& [link, to] : m_Links)
        for (const LinkRecord::Entry& entry : to.entries)
        {
            auto request = firstRequest.find({entry.key, link});
            if (entry.key == 0 || request == firstRequest.end() || entry.origin < 0 ||
                request->second->cause != entry.origin)
                continue;
            const long long cost = static_cast<long long>(entry.bytes + o.overheadBytes);
            sure.push_back({request->second->order, {entry.origin, cost}});
            sure.push_back({entry.handedOrder, {entry.origin, -cost}});
        }
    // What is kept is never dropped: an instantiation asked for and never
    // handed over is held until its reader went, or to the end.
    for (const auto& [keyLink, first] : firstRequest)
    {
        const Request& r = *first;
        const uint64_t key = keyLink.first;
        auto record = m_Records.find(key);
        if (key == 0 || r.cause < 0 || r.link == 0 || handed.count({key, r.link}) > 0 || record == m_Records.end() ||
            record->second.shape != Shape::kInstantiate)
            continue;
        const long long cost = static_cast<long long>(r.least);
        sure.push_back({r.order, {r.cause, cost}});
        const LinkRecord* to = FindLink(r.link);
        const double gone = to == nullptr ? 0.0 : to->closedAt >= 0 ? to->closedAt : to->leftAt;
        if (gone >= 0)
        {
            auto after = std::lower_bound(m_Requests.begin(), m_Requests.end(), gone,
                                          [](const Request& each, double at) { return each.at < at; });
            sure.push_back({after == m_Requests.end() ? UINT64_MAX : after->order, {r.cause, -cost}});
        }
    }
    std::sort(sure.begin(), sure.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    KeptShareChecks(sure, firstRequest);
    if (lost.empty() || !m_Failure.empty())
        return;
    // What each player may have held: its requests not yet out of its lanes.
    std::vector<std::pair<uint64_t, std::pair<int, long long>>> maybe;
    for (size_t i = 0; i < m_Requests.size(); ++i)
    {
        const Request& r = m_Requests[i];
        if (r.cause < 0 || !plain[static_cast<size_t>(r.cause)])
            continue;
        maybe.push_back({r.order, {r.cause, static_cast<long long>(r.most)}});
        if (leaves[i] != UINT64_MAX)
            maybe.push_back({leaves[i], {r.cause, -static_cast<long long>(r.most)}});
    }
    std::sort(maybe.begin(), maybe.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A little more than needed may go at one request (a whole message and
    // a few kilobytes): a holder may give that much before the next is
    // chosen.
    constexpr long long kRoomSlack = 16 * 1024;
    // What the model cannot see of the order of events within a frame.
    constexpr long long kCountSlack = 4 * 1024;
    const long long pool = static_cast<long long>(o.poolBytes);
    const long long shareLeast = pool / static_cast<long long>(m_Links.size() + players + 1);
    std::vector<long long> sureHeld(players, 0);
    std::vector<long long> mayHold(players, 0);
    size_t nextSure = 0;
    size_t nextMaybe = 0;
    // For each player with calls lost: at which requests it may have given
    // way (counted), and at which it asked for its own lane to that link.
    std::map<int, std::vector<uint32_t>> mayGiveWay;
    for (auto& [player, calls] : lost)
        mayGiveWay[player].assign(m_Requests.size() + 1, 0);
    for (size_t i = 0; i < m_Requests.size(); ++i)
    {
        const Request& r = m_Requests[i];
        while (nextSure < sure.size() && sure[nextSure].first < r.order)
        {
            sureHeld[static_cast<size_t>(sure[nextSure].second.first)] += sure[nextSure].second.second;
            ++nextSure;
        }
        while (nextMaybe < maybe.size() && maybe[nextMaybe].first < r.order)
        {
            mayHold[static_cast<size_t>(maybe[nextMaybe].second.first)] += maybe[nextMaybe].second.second;
            ++nextMaybe;
        }
        long long sureAll = 0;
        for (long long each : sureHeld)
            sureAll += each;
        const bool mayBeFull = r.queuedMost + static_cast<long long>(r.most) + kCountSlack > pool;
        for (auto& [player, counts] : mayGiveWay)
        {
            const size_t b = static_cast<size_t>(player);
            // What it may have held: by its requests, and by the pool's
            // bound less what the others surely held.
            const long long byPool = pool + kRoomSlack - (sureAll - sureHeld[b]);
            long long held = std::min(mayHold[b], byPool);
            if (r.cause == player)
                held += static_cast<long long>(r.most);
            bool may = mayBeFull;
            // (What another surely held is known of every player.)
            for (size_t x = 0; x < players && may; ++x)
            {
                if (x == b)
                    continue;
                long long other = sureHeld[x];
                if (r.cause == static_cast<int>(x))
                    other += static_cast<long long>(r.least);
                // A requester whose lanes are all to this link refuses its
                // own message; any other holder may give a little first.
                if (r.cause != static_cast<int>(x) || onlyLink[x] != r.link)
                    other -= std::max<long long>(static_cast<long long>(r.most), kRoomSlack) +
                             static_cast<long long>(largest[x]);
                if (other > held)
                    may = false;
            }
            // Within the least share it could have (the pool over every
            // connection's own lane and every player) it never gives way.
            if (held <= shareLeast)
                may = false;
            counts[i + 1] = counts[i] + (may ? 1 : 0);
        }
    }
    const auto firstAt = [&](uint64_t order) {
        return static_cast<size_t>(std::lower_bound(m_Requests.begin(), m_Requests.end(), order,
                                                    [](const Request& r, uint64_t value) { return r.order < value; }) -
                                   m_Requests.begin());
    };
    for (const auto& [lane, requests] : lanes)
    {
        auto calls = lost.find(lane.first);
        if (calls == lost.end())
            continue;
        const std::vector<uint32_t>& counts = mayGiveWay[lane.first];
        // Where its player may have given way at its own requests to this
        // reader, which only refuse themselves.
        std::vector<uint32_t> ownCounts(requests.size() + 1, 0);
        for (size_t k = 0; k < requests.size(); ++k)
            ownCounts[k + 1] = ownCounts[k] + counts[requests[k] + 1] - counts[requests[k]];
        std::map<size_t, std::string> lostHere;
        for (const Lost& call : calls->second)
            lostHere.emplace(call.request, call.seen);
        // What its lane may hold at each of its requests.
        std::multimap<uint64_t, size_t> inLane;
        size_t laneBytes = 0;
        for (size_t k = 0; k < requests.size(); ++k)
        {
            const size_t i = requests[k];
            const Request& own = m_Requests[i];
            while (!inLane.empty() && inLane.begin()->first < own.order)
            {
                laneBytes -= inLane.begin()->second;
                inLane.erase(inLane.begin());
            }
            const bool laneMayBeFull =
                !inLane.empty() && (laneBytes + own.most > o.laneCapBytes || inLane.size() + 1 > o.laneCapMessages);
            inLane.emplace(leaves[i], own.most);
            laneBytes += own.most;
            if (lostHere.count(i) == 0 || laneMayBeFull)
                continue;
            // Its own request, or a later one before it surely left (but
            // its player's own to the same reader).
            const size_t end = firstAt(leaves[i]);
            const size_t endInLane =
                static_cast<size_t>(std::lower_bound(requests.begin(), requests.end(), end) - requests.begin());
            const uint32_t found =
                counts[i + 1] - counts[i] + (counts[end] - counts[i + 1]) - (ownCounts[endInLane] - ownCounts[k + 1]);
            if (found > 0)
                continue;
            const MessageRecord& message = m_Records[own.key];
            const LinkRecord* to = FindLink(own.link);
            if (const std::string& seen = lostHere[i]; !seen.empty())
            {
                Fail(seen + "; its player could not have given way in the pool since");
                return;
            }
            Fail("player " + std::to_string(lane.first) + "'s call " + std::to_string(static_cast<uint32_t>(own.key)) +
                 " to player " + std::to_string(to ? to->player : -1) + " (taken at " + std::to_string(message.tookAt) +
                 " s) left its lane unsent while, at every request until a later call of its went, the pool could " +
                 "not be full or another player surely held more, the requester's message counted");
            return;
        }
    }
}
} // namespace server_model
