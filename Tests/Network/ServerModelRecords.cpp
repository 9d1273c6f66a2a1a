// The model search's records: what the server took, handed over and let go
// of, what each reader took, and what the server asked to send, each as it
// happens (with the checks that are judged there and then).
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace server_model
{
namespace
{
// README's caps on buffered calls, as figures of the model's own.
constexpr size_t kBufferCallsPerAddress = 1000;
constexpr size_t kBufferBytesPerAddress = 1024 * 1024;
constexpr size_t kBufferCallsFromPlayers = 5000;
constexpr size_t kBufferBytesFromPlayers = 4 * 1024 * 1024;
} // namespace

void Model::ExcuseCallsOnEnded(int owner, const std::set<uint64_t>& ended)
{
    // Another player's call on the object's views, taken before its
    // destruction and not handed over yet, is dropped for a receiver when
    // more than a lane's credit of its lane waits up to it; the model counts
    // that lane from above (its states at 64 bytes, and room for a
    // destruction or two it does not track), so it excuses at least the
    // calls the server may drop.
    const Thresholds& o = m_Mix.thresholds;
    for (auto& [link, to] : m_Links)
    {
        if (to.player == owner)
            continue;
        for (auto pending = to.pending.begin(); pending != to.pending.end();)
        {
            const uint64_t key = pending->first;
            const int sender = SenderOf(key);
            MessageRecord& message = m_Records[key];
            if (sender == owner || ended.count(ViewKey(message.view)) == 0)
            {
                ++pending;
                continue;
            }
            auto states = to.statesInLane.find(sender);
            size_t ahead = 2 * (64 + o.wireOverheadBytes) +
                           (states != to.statesInLane.end() ? states->second : 0) * (64 + o.wireOverheadBytes);
            if (auto lane = to.maybeInLane.find(sender); lane != to.maybeInLane.end())
                for (const auto& [each, size] : lane->second)
                    if (each <= key)
                        ahead += size + o.wireOverheadBytes;
            if (ahead <= o.sparseBytes)
            {
                ++pending;
                continue;
            }
            std::erase(message.expected, link);
            to.sparseCalls.erase(key);
            pending = to.pending.erase(pending);
        }
    }
}

bool Model::NearLaneCap(const LinkRecord& to, int sender, size_t bytes) const
{
    // The sender's messages taken for the reader that may still wait in its
    // lane, its states among them (a quarter of the cap left for what the
    // model cannot see).
    const Thresholds& o = m_Mix.thresholds;
    auto states = to.statesInLane.find(sender);
    size_t count = 1 + (states != to.statesInLane.end() ? states->second : 0);
    size_t cost = bytes + o.overheadBytes + (count - 1) * (64 + o.overheadBytes);
    auto lane = to.maybeInLane.find(sender);
    if (lane != to.maybeInLane.end())
    {
        count += lane->second.size();
        cost += to.maybeInLaneBytes.at(sender) + lane->second.size() * o.overheadBytes;
    }
    return 4 * count > 3 * o.laneCapMessages || 4 * cost > 3 * o.laneCapBytes;
}

// What of the sender's may wait in its lane to the reader, each message with
// `overhead` beside it: the calls and instantiations taken before `before`
// that may be there, its states and its destructions (64 bytes each).
size_t Model::MayWaitInLane(const LinkRecord& to, int sender, size_t overhead, uint64_t before) const
{
    size_t bytes = 0;
    if (auto lane = to.maybeInLane.find(sender); lane != to.maybeInLane.end())
    {
        if (before == UINT64_MAX)
            bytes += to.maybeInLaneBytes.at(sender) + lane->second.size() * overhead;
        else
            for (const auto& [each, size] : lane->second)
                if (each < before)
                    bytes += size + overhead;
    }
    if (auto states = to.statesInLane.find(sender); states != to.statesInLane.end())
        bytes += states->second * (64 + overhead);
    if (auto ends = to.endsInLane.find(sender); ends != to.endsInLane.end())
        bytes += ends->second.size() * (64 + overhead);
    return bytes;
}

// ---- What the server took, handed over, and let go of

bool Model::ViewLiveAtServer(const NetworkViewID& view, bool& certain) const
{
    certain = true;
    if (view.IsScene())
        return std::find(m_SceneViews.begin(), m_SceneViews.end(), view) != m_SceneViews.end();
    auto found = m_ServerViews.find(ViewKey(view));
    if (found == m_ServerViews.end())
    {
        certain = false;
        return false;
    }
    certain = found->second.certain;
    return found->second.madeAt >= 0 && found->second.destroyedAt < 0;
}

bool Model::MayOwnView(uint32_t link, const NetworkViewID& view) const
{
    if (view.IsScene() || m_BatchSize == 0)
        return true;
    auto granted = m_BatchLinks.find(view.id / m_BatchSize);
    return granted == m_BatchLinks.end() || granted->second == link;
}

void Model::CountBuffered(uint64_t key, MessageRecord& message)
{
    // The buffer by README's caps: an honest call is surely in it while no
    // cap could have been reached by anyone.
    std::pair<size_t, size_t>& own =
        m_BufferedByAddress[m_Players[static_cast<size_t>(message.sender)].address.binaryAddress];
    ++own.first;
    own.second += message.bytes;
    ++m_BufferedUpperCalls;
    m_BufferedUpperBytes += message.bytes;
    if (message.honest && message.viewCertain && own.first <= kBufferCallsPerAddress &&
        own.second <= kBufferBytesPerAddress && m_BufferedUpperCalls <= kBufferCallsFromPlayers &&
        m_BufferedUpperBytes <= kBufferBytesFromPlayers)
    {
        message.surelyBuffered = true;
        m_SurelyBuffered.push_back(key);
    }
}

void Model::OnHandling(const NetworkPacket* packet)
{
    if (!packet)
        m_HandlingPlayer = -1;
    const uint32_t address = packet ? packet->systemAddress.binaryAddress : 0;
    if (m_LineCauses.empty() || m_LineCauses.back().address != address || !m_LineCauses.back().server)
        m_LineCauses.push_back({m_Log.Size(), address, true});
}

void Model::OnTaken(const NetworkPacket& packet)
{
    ++m_MessagesMoved;
    LinkRecord* from = LinkOf(packet.systemAddress);
    const int identifier = packet.GetIdentifier();
    // Its client initialisation makes it a player only as it is handled:
    // what the server sends for that is its own.
    m_HandlingPlayer = from && from->joinedAt >= 0 && !from->departureTaken ? from->player : -1;
    if (from && (identifier == kPacketDisconnectionNotification || identifier == kPacketConnectionLost))
        from->departureTaken = true;
    IncomingTaken(from, packet);
    const Parsed parsed = ParsePacket(packet.GetData(), packet.GetLength());
    // What the server sends while it handles this is this message's doing.
    m_Handling = parsed.key;
    m_HandlingPassedOn = false;
    if (packet.GetIdentifier() == kPacketClientInit && from && from->joinedAt < 0)
    {
        from->joinedAt = m_Now;
        from->joinedOrder = ++m_Events;
        // The honest buffered calls it must be replayed, in buffer order.
        for (uint64_t key : m_SurelyBuffered)
        {
            const MessageRecord& call = m_Records[key];
            if (call.removedAt < 0)
                from->replayExpected.push_back(key);
            if (m_Trace == from->player)
                std::fprintf(stderr, "%.3f %d is due %d/%u\n", m_Now, from->player, SenderOf(key),
                             static_cast<uint32_t>(key));
        }
        return;
    }
    if (!from)
        return;
    const int sender = from->player;
    // A destruction and a removal carry no tag: what they do at the server
    // is known from what they name.
    if (parsed.what == Parsed::kDestroy)
    {
        // What the server sends for it is that destruction's doing.
        if (auto sent = m_DestroysSent.find({from->link, ViewKey(parsed.view)});
            sent != m_DestroysSent.end() && !sent->second.empty())
        {
            m_Handling = sent->second.front();
            sent->second.pop_front();
        }
        if (m_Trace >= 0)
            std::fprintf(stderr, "%.3f took %d's destroy of %s\n", m_Now, sender, parsed.view.ToString().c_str());
        // One from a connection that does not own the view is refused.
        auto view = m_ServerViews.find(ViewKey(parsed.view));
        if (view != m_ServerViews.end() && view->second.owner == sender && view->second.destroyedAt < 0 &&
            MayOwnView(from->link, parsed.view))
        {
            // The view's object goes, with its child when it is the root.
            const uint64_t object = view->second.object;
            const bool root = view->second.root;
            const uint64_t order = ++m_Events;
            std::set<uint64_t> ended;
            for (auto& [link, record] : m_Links)
                if (record.joinedAt >= 0 && record.closedAt < 0 && record.leftAt < 0 && record.player != sender)
                {
                    record.endsInLane[sender].insert(ViewKey(parsed.view));
                    BehindInLane(record, sender);
                }
            for (auto& [each, made] : m_ServerViews)
                if (each == ViewKey(parsed.view) ||
                    (root && made.owner == sender && made.object == object && made.destroyedAt < 0))
                {
                    made.destroyedAt = m_Now;
                    made.destroyedOrders.push_back(order);
                    ended.insert(each);
                }
            ExcuseCallsOnEnded(sender, ended);
        }
        return;
    }
    if (parsed.what == Parsed::kRemoveCalls)
    {
        for (uint64_t each : m_SurelyBuffered)
        {
            MessageRecord& call = m_Records[each];
            // An instantiation is buffered under the unassigned view ID, so
            // only a removal naming no view takes it out.
            const NetworkViewID buffered = call.shape == Shape::kInstantiate ? NetworkViewID() : call.view;
            if (call.sender == sender && (parsed.view.IsUnassigned() || buffered == parsed.view) && call.removedAt < 0)
                call.removedAt = m_Now;
        }
        std::erase_if(m_SurelyBuffered, [&](uint64_t each) { return m_Records[each].removedAt >= 0; });
        return;
    }
    // Its objects' states may wait in its lanes beside its calls.
    if (parsed.what == Parsed::kState)
        for (auto& [link, record] : m_Links)
            if (record.joinedAt >= 0 && record.player != sender)
            {
                ++record.statesInLane[sender];
                BehindInLane(record, sender);
            }
    uint64_t key = parsed.key;
    if (key == 0)
        return;
    auto found = m_Records.find(key);
    if (found == m_Records.end())
        return;
    MessageRecord& message = found->second;
    message.tookAt = m_Now;
    message.tookOrder = ++m_Events;
    message.fromLink = from->link;
    // The server takes each connection's messages in turn within a frame's
    // budget: an honest message waits in its incoming queue a frame or two
    // however many others flood it, and the frames whose budget ran out.
    if (message.honest && message.arrivedAt >= 0 &&
        m_Frames - (m_BoundFrames - message.boundFramesAtArrival) > message.arrivedFrame + 2 + message.arrivedAhead)
        Fail("honest player " + std::to_string(sender) + "'s message waited " +
             std::to_string(m_Frames - message.arrivedFrame) + " frames (" + std::to_string(m_Now - message.arrivedAt) +
             " s) for the server to take it, with " + std::to_string(message.arrivedAhead) + " of its own ahead of it");
    // The group of an instantiation is the one it names (an honest
    // player's), of a call the group of the view it names: a view of the
    // server's its drawn one, one a player made its prefab's (0). Of one
    // the server's receiving from its sender was switched off for, the
    // server takes nothing more (a call passed on to one player names no
    // group the server asks).
    int group = -1;
    if (parsed.what == Parsed::kInstantiate)
        group = message.honest ? m_Players[static_cast<size_t>(sender)].plan.group : 0;
    else if (parsed.what == Parsed::kScriptCall && !message.relayToOne)
    {
        if (const auto scene = std::find(m_SceneViews.begin(), m_SceneViews.end(), message.view);
            scene != m_SceneViews.end())
        {
            const auto index = static_cast<size_t>(scene - m_SceneViews.begin());
            group = index < m_Mix.sceneGroups.size() ? m_Mix.sceneGroups[index] : 0;
        }
        else if (auto made = m_ServerViews.find(ViewKey(message.view));
                 made != m_ServerViews.end() && made->second.destroyedAt < 0)
            group = 0;
    }
    if (group >= 0)
        message.group = group;
    if (group >= 0 && (m_Players[static_cast<size_t>(sender)].plan.receivedGroups & (1u << group)) == 0)
    {
        message.groupIgnored = true;
        return;
    }
    // Who it must reach live: the players the server holds now, by its mode.
    const auto players = [&](std::vector<uint32_t>& out, int only) {
        for (auto& [link, record] : m_Links)
            if (record.joinedAt >= 0 && record.closedAt < 0 && record.leftAt < 0 && record.player != sender &&
                m_Transport.ServerHolds(link) &&
                (only < 0 || m_Players[static_cast<size_t>(record.player)].number == only))
                out.push_back(link);
    };
    if (parsed.what == Parsed::kScriptCall)
    {
        bool certain = false;
        const bool live = ViewLiveAtServer(message.view, certain);
        const ScriptRPCMode target = GetScriptRPCTarget(message.mode);
        message.passedOn =
            live && certain && !message.relayToOne && (target == kRPCModeOthers || target == kRPCModeAll);
        if (message.relayToOne)
            message.passedOn = true;
        if (message.passedOn && message.honest)
            players(message.expected, message.relayToOne ? message.target : -1);
        if (IsScriptRPCBuffered(message.mode) && !message.relayToOne && live)
            message.mayBeBuffered = true;
        message.viewCertain = certain;
        message.viewLive = live;
        // Its view's making goes to each receiver ahead of it, also when
        // the view was destroyed since (the making may still wait in its
        // player's lane, and the call waits behind it).
        if (auto made = m_ServerViews.find(ViewKey(message.view));
            made != m_ServerViews.end() && made->second.owner != sender)
            message.madeBy = made->second.object;
    }
    else if (parsed.what == Parsed::kInstantiate)
    {
        // An instantiation that cannot be buffered is not made; nor one of a
        // player whose lane to any receiver is full, which a receiver that
        // reads below the floor may leave so: made surely only while every
        // receiver reads at the floor or faster. A receiver whose player
        // left is one still while the server holds its connection (its
        // departure not yet taken), and the model follows its lanes no more;
        // so is one whose own side lost its connection, until the server
        // takes that loss (it reads nothing meanwhile).
        bool allTake = true;
        const Thresholds& o = m_Mix.thresholds;
        size_t mayHold = 0;
        size_t copies = 0;
        for (auto& [link, record] : m_Links)
        {
            if (record.player == sender)
                continue;
            const bool lostByItsSide = record.closedAt >= 0 && !record.closedByServer;
            if (record.joinedAt >= 0 && (record.closedAt < 0 || lostByItsSide) && m_Transport.ServerHolds(link))
            {
                ++copies;
                if (!record.capable || record.leftAt >= 0 || lostByItsSide ||
                    NearLaneCap(record, sender, message.bytes))
                    allTake = false;
            }
            mayHold += MayWaitInLane(record, sender, o.overheadBytes, UINT64_MAX);
        }
        // Nor one whose copies may take its player past its share of the
        // pool, over the most holders there can be (each connection's own
        // lane and each player); a quarter left for what the model cannot see.
        const size_t share = o.poolBytes / std::max<size_t>(1, m_Links.size() + m_Players.size());
        if (4 * (mayHold + std::max<size_t>(1, copies) * (message.bytes + o.overheadBytes)) > 3 * share)
            allTake = false;
        message.mayBeBuffered = true;
        message.viewCertain = allTake;
        CountBuffered(key, message);
        if (message.honest && message.surelyBuffered && allTake)
        {
            message.passedOn = true;
            players(message.expected, -1);
        }
        // One naming an ID its connection does not own is refused: it
        // makes nothing.
        const bool owns = std::all_of(parsed.views.begin(), parsed.views.end(),
                                      [&](const NetworkViewID& view) { return MayOwnView(from->link, view); });
        if (owns)
            for (const NetworkViewID& view : parsed.views)
            {
                ServerView& made = m_ServerViews[ViewKey(view)];
                made.owner = sender;
                made.link = from->link;
                made.madeAt = m_Now;
                made.object = message.tookOrder;
                made.root = &view == &parsed.views.front();
                made.destroyedAt = -1;
                made.certain = message.honest && message.surelyBuffered && allTake;
            }
    }
    if (message.mayBeBuffered && parsed.what != Parsed::kInstantiate)
        CountBuffered(key, message);
    // A receiver for which the sender's own backlog nears its lane's cap (a
    // large message of its own ENet lets out slowly ahead of it) may be left
    // out: that is its own backlog's doing.
    std::erase_if(message.expected, [&](uint32_t link) {
        const LinkRecord* to = FindLink(link);
        return to && NearLaneCap(*to, sender, message.bytes);
    });
    // A lane's credit is spent as the server queues what its player
    // caused (at most once a receiver): what it does not cover, behind calls
    // still waiting, is that player's own burst, so the lane has left its
    // share and those calls wait their turn.
    const auto wire = static_cast<double>(message.bytes + m_Mix.thresholds.wireOverheadBytes);
    const auto spend = [&](LinkRecord& to) {
        if (to.spentAtTake.count(key) != 0)
            return;
        auto credit = to.credit.find(sender);
        const double has = credit != to.credit.end() ? credit->second : m_Mix.thresholds.sparseBytes;
        if (has >= wire)
        {
            to.credit[sender] = has - wire;
            to.spentAtTake.insert(key);
            return;
        }
        for (const auto& [each, waiting] : to.pending)
            if (SenderOf(each) == sender && waiting.sparse)
                to.sparseCalls.erase(each);
    };
    // What may wait in the sender's lane to each receiver now.
    if (parsed.what == Parsed::kInstantiate ||
        (parsed.what == Parsed::kScriptCall && (message.relayToOne || message.viewLive || !message.viewCertain)))
    {
        std::vector<uint32_t> reach;
        players(reach, message.relayToOne ? message.target : -1);
        for (uint32_t link : reach)
            if (LinkRecord* to = FindLink(link))
            {
                size_t& bytes = to->maybeInLane[sender][key];
                size_t& total = to->maybeInLaneBytes[sender];
                total += message.bytes - bytes;
                if (bytes != 0)
                    to->maybeInLaneSizes.erase(to->maybeInLaneSizes.find(bytes));
                bytes = message.bytes;
                to->maybeInLaneSizes.insert(bytes);
                spend(*to);
            }
    }
    if (m_Trace >= 0)
        std::fprintf(stderr, "%.3f took %d/%u (%s %s, view %s) for %zu players\n", m_Now, sender,
                     static_cast<uint32_t>(key), parsed.name.c_str(), std::to_string(message.mode).c_str(),
                     message.view.ToString().c_str(), message.expected.size());
    // What any player's message may have queued for a receiver: the room
    // may be kept for the largest of them.
    if ((parsed.what == Parsed::kScriptCall || parsed.what == Parsed::kInstantiate) && message.expected.empty())
    {
        std::vector<uint32_t> maybe;
        players(maybe, message.relayToOne ? message.target : -1);
        for (uint32_t link : maybe)
            if (LinkRecord* to = FindLink(link))
                to->maybeQueued.Add(key, message.bytes, m_Now);
    }
    for (uint32_t link : message.expected)
        if (LinkRecord* to = FindLink(link))
            to->maybeQueued.Add(key, message.bytes, m_Now);
    // Honest messages wait for the window of each receiver they must reach.
    for (uint32_t link : message.expected)
        if (LinkRecord* to = FindLink(link))
        {
            LinkRecord::Pending pending;
            pending.since = m_Now;
            pending.bytes = message.bytes;
            // Its player's calls still waiting for this reader go first, and
            // whatever else of its may wait in its lane: calls the model is
            // not sure reach this reader, its states and destructions.
            const size_t overhead = m_Mix.thresholds.wireOverheadBytes;
            auto mayWait = to->maybeInLane.find(sender);
            bool callsAhead = false;
            for (const auto& [each, waiting] : to->pending)
                if (SenderOf(each) == sender)
                {
                    callsAhead = true;
                    if (mayWait == to->maybeInLane.end() || mayWait->second.count(each) == 0)
                        pending.ahead += waiting.bytes + overhead;
                }
            pending.ahead += MayWaitInLane(*to, sender, overhead, key);
            auto by = to->relayHandedBy.find(sender);
            pending.othersHanded = to->relayHanded - (by != to->relayHandedBy.end() ? by->second : 0);
            // Alone in its lane (no call, destruction or state of its
            // player's before it) and within its credit, for a reader past
            // its replay: it goes ahead of the backlogged lanes.
            auto lane = to->maybeInLane.find(sender);
            spend(*to);
            auto ends = to->endsInLane.find(sender);
            auto states = to->statesInLane.find(sender);
            pending.sparse = !callsAhead && (lane == to->maybeInLane.end() || lane->second.size() <= 1) &&
                             (ends == to->endsInLane.end() || ends->second.empty()) &&
                             (states == to->statesInLane.end() || states->second == 0) &&
                             to->spentAtTake.count(key) != 0 && to->firstOtherHanded >= 0 &&
                             to->replayTaken >= to->replayExpected.size();
            if (pending.sparse)
                to->sparseCalls.insert(key);
            to->pending[key] = pending;
        }
}

void Model::BehindInLane(LinkRecord& to, int sender)
{
    for (const auto& [each, waiting] : to.pending)
        if (SenderOf(each) == sender && waiting.sparse)
            to.sparseCalls.erase(each);
}

void Model::OnHanded(uint32_t link, const std::vector<uint8_t>& data, bool reliable, uint64_t token)
{
    ++m_MessagesMoved;
    LinkRecord* to = FindLink(link);
    if (!to)
        return;
    const Parsed parsed = ParsePacket(data.data(), data.size());
    to->handedFrame = m_Frames;
    // A batch of view IDs is its connection's for good (only the server
    // sends one).
    if (parsed.what == Parsed::kPlayerInit)
    {
        m_BatchSize = parsed.init.batchSize;
        for (uint32_t batch : parsed.init.batches)
            m_BatchLinks.emplace(batch, link);
    }
    else if (parsed.what == Parsed::kBatch)
        m_BatchLinks.emplace(parsed.batch, link);
    if (m_Trace == to->player)
        std::fprintf(stderr, "%.3f handed to %d: %zu bytes, key %d/%u, held %zu\n", m_Now, to->player, data.size(),
                     SenderOf(parsed.key), static_cast<uint32_t>(parsed.key), to->heldData);
    LinkRecord::Held held;
    held.bytes = data.size();
    held.key = parsed.key;
    const MessageRecord* message = nullptr;
    if (parsed.key != 0)
    {
        auto found = m_Records.find(parsed.key);
        if (found != m_Records.end())
            message = &found->second;
    }
    const bool replay = message && message->tookAt >= 0 && to->joinedAt >= 0 && message->tookOrder < to->joinedOrder;
    if (m_Trace == to->player)
        std::fprintf(stderr, "  what %d replay %d (message %d took %.3f order %llu, joined %.3f order %llu)\n",
                     static_cast<int>(parsed.what), replay, message != nullptr, message ? message->tookAt : -1.0,
                     static_cast<unsigned long long>(message ? message->tookOrder : 0), to->joinedAt,
                     static_cast<unsigned long long>(to->joinedOrder));
    if (message && !replay)
        held.origin = message->sender;
    // What a newcomer is replayed is what the buffer held as it came: at
    // most 1,000 of an address's messages, 5,000 of all players'.
    if (message && replay && message->sender >= 0)
    {
        const uint32_t address = m_Players[static_cast<size_t>(message->sender)].address.binaryAddress;
        const size_t fromAddress = ++to->replayedByAddress[address];
        ++to->replayed;
        if ((fromAddress > 1000 || to->replayed > 5000) && m_Failure.empty())
            Fail("player " + std::to_string(to->player) + " was replayed " + std::to_string(fromAddress) +
                 " buffered messages of player " + std::to_string(message->sender) + "'s address, " +
                 std::to_string(to->replayed) + " in all: more than the buffer holds");
    }
    if (!reliable && parsed.what == Parsed::kState)
        if (auto asked = to->ownStateAsked.find(ViewKey(parsed.view)); asked != to->ownStateAsked.end())
        {
            if (!asked->second && m_Failure.empty())
                Fail("player " + std::to_string(to->player) + " was handed a state of the server's view " +
                     parsed.view.ToString() +
                     " asked for before the last one of that view it was handed: it waited beside a newer one");
            asked->second = false;
        }
    if (!reliable)
        to->unreliableHeld[token] = data.size();
    if (reliable)
    {
        to->held[token] = held;
        to->heldData += held.bytes;
        to->heldSizes.insert(held.bytes);
        to->largestHanded = std::max(to->largestHanded, held.bytes);
        CheckWindowTop(*to);
    }
    // What reaches the window leaves the pool (a replay never was in it).
    if (!replay)
        m_QueuedMost -= static_cast<long long>(data.size() + m_Mix.thresholds.overheadBytes);
    if (replay)
    {
        to->anyReplayHanded = true;
        to->lastReplayHanded = m_Now;
    }
    else if (to->firstOtherHanded < 0 && parsed.what != Parsed::kPlayerInit && to->joinedAt >= 0)
        to->firstOtherHanded = m_Now;
    if (parsed.what == Parsed::kState)
    {
        auto made = m_ServerViews.find(ViewKey(parsed.view));
        if (made != m_ServerViews.end())
        {
            if (size_t& states = to->statesInLane[made->second.owner]; states > 0)
                --states;
            if (parsed.initial)
                if (size_t& initials = to->initialsInLane[made->second.owner]; initials > 0)
                    initials -= std::min(initials, data.size());
        }
    }
    if (parsed.what == Parsed::kDestroy)
    {
        auto made = m_ServerViews.find(ViewKey(parsed.view));
        if (made != m_ServerViews.end())
        {
            std::multiset<uint64_t>& ends = to->endsInLane[made->second.owner];
            if (auto end = ends.find(ViewKey(parsed.view)); end != ends.end())
                ends.erase(end);
        }
    }
    // The server's own sends, the largest of the last second.
    if (parsed.key == 0 || !message)
    {
        if (m_Now - to->ownLatelySince > 1.0)
        {
            to->ownLately = 0;
            to->ownLatelySince = m_Now;
        }
        to->ownLately = std::max(to->ownLately, data.size());
    }
    if (!message || replay)
        return;
    to->maybeQueued.Remove(parsed.key);
    if (auto lane = to->maybeInLane.find(message->sender); lane != to->maybeInLane.end())
        if (auto each = lane->second.find(parsed.key); each != lane->second.end())
        {
            to->maybeInLaneBytes[message->sender] -= each->second;
            if (auto size = to->maybeInLaneSizes.find(each->second); size != to->maybeInLaneSizes.end())
                to->maybeInLaneSizes.erase(size);
            lane->second.erase(each);
        }
    // A relay of a player's message: when it was taken, when handed over.
    if (message->tookAt >= 0 && (parsed.what == Parsed::kScriptCall || parsed.what == Parsed::kInstantiate))
    {
        to->entries.push_back({parsed.key, message->sender, message->tookAt, m_Now, message->tookOrder, ++m_Events,
                               data.size(), parsed.what == Parsed::kScriptCall});
        if (parsed.what == Parsed::kInstantiate)
            to->madeHanded[message->tookOrder] = to->entries.back().handedOrder;
    }
    const uint64_t wire = data.size() + m_Mix.thresholds.wireOverheadBytes;
    auto pending = to->pending.find(parsed.key);
    if (pending != to->pending.end())
    {
        // One turn of the lanes: each other origin's lane is served at
        // most a turn's bytes and one message ahead of it.
        const Thresholds& o = m_Mix.thresholds;
        auto by = to->relayHandedBy.find(message->sender);
        const uint64_t othersNow = to->relayHanded - (by != to->relayHandedBy.end() ? by->second : 0);
        const uint64_t others = othersNow - pending->second.othersHanded;
        size_t largest = 0;
        // And the one large call of each other player that sends one: it
        // goes whole, once, in its turn.
        uint64_t largeCalls = 0;
        for (size_t p = 0; p < m_Mix.players.size(); ++p)
        {
            for (const Activity& a : m_Mix.players[p].activities)
                largest = std::max(largest, a.largest);
            if (static_cast<int>(p) != message->sender && m_Mix.players[p].largeCall > 0)
                largeCalls += m_Mix.players[p].largeCall + kCallFrameBytes + o.wireOverheadBytes;
        }
        // As many turns as its lane's bytes ahead of it and its own take,
        // and one more; each other lane a turn's bytes and a message a turn.
        const uint64_t ahead = pending->second.ahead + wire;
        const uint64_t turns = (ahead + o.quantumBytes - 1) / o.quantumBytes + 1;
        const uint64_t turn =
            (m_Players.size() + 1) * (turns * o.quantumBytes + largest + kCallFrameBytes + o.wireOverheadBytes) +
            largeCalls;
        if (!pending->second.waitedWithRoom.empty())
            Fail(pending->second.waitedWithRoom + ", and went at last");
        if (others > turn)
            Fail("honest player " + std::to_string(message->sender) + "'s call to player " +
                 std::to_string(to->player) + " waited while " + std::to_string(others) +
                 " bytes of other players' calls went ahead of it, more than a turn of the lanes (" +
                 std::to_string(turn) + ")");
        to->pending.erase(pending);
    }
    to->relayHanded += wire;
    to->relayHandedBy[message->sender] += wire;
    if (to->spentAtTake.erase(parsed.key) != 0)
        return;
    if (auto credit = to->credit.find(message->sender); credit != to->credit.end())
        credit->second -= static_cast<double>(wire);
    else
        to->credit[message->sender] = static_cast<double>(m_Mix.thresholds.sparseBytes) - static_cast<double>(wire);
}

void Model::OnReleased(uint32_t link, uint64_t token, bool sent)
{
    ++m_MessagesMoved;
    LinkRecord* to = FindLink(link);
    if (!to)
        return;
    if (auto unreliable = to->unreliableHeld.find(token); unreliable != to->unreliableHeld.end())
    {
        if (sent)
            to->tookUnreliableThisSecond += unreliable->second + m_Mix.thresholds.wireOverheadBytes;
        to->unreliableHeld.erase(unreliable);
        return;
    }
    auto held = to->held.find(token);
    if (held == to->held.end())
        return;
    if (sent)
    {
        to->tookThisSecond += held->second.bytes + m_Mix.thresholds.wireOverheadBytes;
        to->tookCostThisSecond += held->second.bytes + m_Mix.thresholds.overheadBytes;
        ++to->tookMessages;
    }
    to->heldData -= held->second.bytes;
    to->heldSizes.erase(to->heldSizes.find(held->second.bytes));
    to->held.erase(held);
}

void Model::OnRead(Player& player, LinkRecord& record, const ModelTransport::Taken& taken)
{
    const Parsed parsed = ParsePacket(taken.data->data(), taken.data->size());
    if (m_Trace == player.index)
        std::fprintf(stderr, "%.3f %d read %zu bytes, key %d/%u%s%s %s\n", m_Now, player.index, taken.data->size(),
                     SenderOf(parsed.key), static_cast<uint32_t>(parsed.key), taken.reliable ? "" : " unreliable",
                     parsed.what == Parsed::kDestroy ? " destroy" : "", parsed.view.ToString().c_str());
    if (parsed.what == Parsed::kPlayerInit)
    {
        player.registered = true;
        player.number = parsed.init.player;
        record.registeredAt = m_Now;
        // Before it sends anything but its initialisation.
        if (player.plan.receivedGroups != 0xFFFFFFFFu)
            m_Manager->SetPlayerGroups(player.number, player.plan.receivedGroups, 0xFFFFFFFFu);
        for (uint32_t batch : parsed.init.batches)
            for (uint32_t id = batch * parsed.init.batchSize; id < (batch + 1) * parsed.init.batchSize; ++id)
                if (id != 0)
                    player.freeIds.push_back(id);
        std::reverse(player.freeIds.begin(), player.freeIds.end());
        return;
    }
    if (parsed.what == Parsed::kBatch)
    {
        for (uint32_t id = parsed.batch * 50; id < (parsed.batch + 1) * 50; ++id)
            player.freeIds.insert(player.freeIds.begin(), id);
        return;
    }
    const MessageRecord* message = nullptr;
    if (parsed.key != 0)
    {
        auto found = m_Records.find(parsed.key);
        if (found != m_Records.end())
            message = &found->second;
    }
    const bool replay =
        message && message->tookAt >= 0 && record.joinedAt >= 0 && message->tookOrder < record.joinedOrder;
    // Its replay comes first, whole and in order (what its player removed
    // meanwhile may be left out).
    if (taken.reliable && !replay)
        while (record.replayTaken < record.replayExpected.size() &&
               m_Records[record.replayExpected[record.replayTaken]].removedAt >= 0)
            ++record.replayTaken;
    if (taken.reliable && record.replayTaken < record.replayExpected.size())
    {
        if (!replay && record.joinedAt >= 0)
        {
            const MessageRecord& due = m_Records[record.replayExpected[record.replayTaken]];
            Fail("player " + std::to_string(player.index) + " took a message that is not of its replay before the " +
                 std::to_string(record.replayExpected.size() - record.replayTaken) +
                 " buffered calls still due to it (the next: player " + std::to_string(due.sender) + "'s, mode " +
                 std::to_string(due.mode) + " on " + due.view.ToString() + ", taken at " + std::to_string(due.tookAt) +
                 " s)");
        }
        if (replay && message->surelyBuffered)
        {
            while (record.replayTaken < record.replayExpected.size() &&
                   record.replayExpected[record.replayTaken] != parsed.key)
            {
                const MessageRecord& skipped = m_Records[record.replayExpected[record.replayTaken]];
                if (skipped.removedAt < 0)
                {
                    Fail("player " + std::to_string(player.index) + "'s replay left out or reordered a buffered call");
                    break;
                }
                ++record.replayTaken;
            }
            if (record.replayTaken < record.replayExpected.size())
                ++record.replayTaken;
        }
    }
    if (parsed.what == Parsed::kState)
    {
        const bool known = record.knownViews.count(ViewKey(parsed.view)) != 0;
        if (!known && record.destroyedHere.count(ViewKey(parsed.view)) == 0 && parsed.view.IsScene() == false &&
            record.joinedAt >= 0)
        {
            bool certain = false;
            ViewLiveAtServer(parsed.view, certain);
            if (certain)
                Fail("player " + std::to_string(player.index) + " took a state of view " + parsed.view.ToString() +
                     " before that view's instantiation or after its destruction");
        }
        return;
    }
    if (parsed.what == Parsed::kInstantiate)
    {
        for (const NetworkViewID& view : parsed.views)
        {
            record.knownViews.insert(ViewKey(view));
            record.endedViews.erase(ViewKey(view));
        }
        if (message)
            record.takenAt[parsed.key] = m_Now;
        return;
    }
    if (parsed.what == Parsed::kDestroy)
    {
        // The view's object goes, with its child when it is the root.
        auto view = m_ServerViews.find(ViewKey(parsed.view));
        record.knownViews.erase(ViewKey(parsed.view));
        if (view != m_ServerViews.end())
            for (auto& [each, made] : m_ServerViews)
                if (each == ViewKey(parsed.view) ||
                    (view->second.root && made.owner == view->second.owner && made.object == view->second.object &&
                     record.knownViews.count(each)))
                {
                    // Held until now: what the server took before this
                    // destruction must not follow it.
                    // (The receiver's n-th destruction of a view is the
                    // server's n-th.)
                    const size_t nth = record.viewEnds[each]++;
                    if ((record.knownViews.erase(each) != 0 || each == ViewKey(parsed.view)) &&
                        nth < made.destroyedOrders.size())
                        record.endedViews[each] = made.destroyedOrders[nth];
                }
        return;
    }
    if (parsed.what != Parsed::kScriptCall || !message)
        return;
    if (record.takenAt.count(parsed.key) != 0)
        Fail("player " + std::to_string(player.index) + " took player " + std::to_string(message->sender) +
             "'s call twice");
    record.takenAt[parsed.key] = m_Now;
    // One player's messages keep the order the server took them in.
    uint64_t& last = record.lastFrom[message->fromLink];
    if (last != 0 && message->tookOrder < last && !replay)
        Fail("player " + std::to_string(message->sender) + "'s calls reached player " + std::to_string(player.index) +
             " out of order");
    if (!replay)
        last = std::max(last, message->tookOrder);
    // No call reaches a receiver before its view's instantiation or after
    // its destruction (but what the receiver destroyed itself).
    // (A call for one player is passed on whether or not its view lives; one
    // whose view had gone at the server, or whose making is not sure, is the
    // receiver's to drop.)
    const uint64_t view = ViewKey(parsed.view);
    // A destruction of a view the receiver held never overtakes a call on
    // it (or its object's other views) that the server took before it.
    if (auto ended = record.endedViews.find(view);
        !replay && ended != record.endedViews.end() && message->tookOrder < ended->second)
        Fail("player " + std::to_string(player.index) + " took player " + std::to_string(message->sender) +
             "'s call on view " + parsed.view.ToString() +
             " after the view's destruction, which the server took after the call");
    if (!parsed.view.IsScene() && record.knownViews.count(view) == 0 && record.destroyedHere.count(view) == 0 &&
        message->viewLive && message->viewCertain)
        Fail("player " + std::to_string(player.index) + " took player " + std::to_string(message->sender) +
             "'s call on view " + parsed.view.ToString() +
             ", which it does not hold: it came before the view's instantiation or after its destruction");
}

int Model::OwedTo(const Parsed& content) const
{
    // A player's call or instantiation passed on is its sender's, by the
    // tag the model's players put in each (the sender by the model's own
    // record of it).
    if (content.key != 0 && (content.what == Parsed::kScriptCall || content.what == Parsed::kInstantiate))
        if (const auto sent = m_Records.find(content.key); sent != m_Records.end())
            return sent->second.sender;
    // A view's state is its maker's (after it left too); the scene's views
    // are the server's own.
    if (content.what == Parsed::kState)
    {
        const auto made = m_ServerViews.find(ViewKey(content.view));
        return made != m_ServerViews.end() ? made->second.owner : -1;
    }
    // Anything else is the doing of the player whose message the server
    // handles: a destruction passed on, the answer to a request.
    return m_HandlingPlayer;
}

void Model::OnRequest(const SystemAddress& cause, const SystemAddress& to, bool broadcast, size_t least, size_t most,
                      bool state, uint64_t stateView, const Parsed& content)
{
    const Thresholds& o = m_Mix.thresholds;
    Request request;
    request.order = ++m_Events;
    request.at = m_Now;
    int labelled = -1;
    for (const Player& p : m_Players)
        if (!cause.IsUnassigned() && p.address.binaryAddress == cause.binaryAddress)
            labelled = p.index;
    // Who caused it is the model's to say, from what the send passes on and
    // the message the server handles. The server's label (what its lanes
    // hold the send by) is checked against it, and the model's own stands
    // in its place.
    request.cause = OwedTo(content);
    const auto whose = [](int player) {
        return player < 0 ? std::string("the server's own") : "player " + std::to_string(player) + "'s";
    };
    if (labelled != request.cause)
        Fail("the server labelled a send (" +
             std::string(content.what == Parsed::kState         ? "a state of view " + content.view.ToString()
                         : content.what == Parsed::kScriptCall  ? "a call"
                         : content.what == Parsed::kInstantiate ? "an instantiation"
                                                                : "a message") +
             " at " + std::to_string(m_Now) + " s) as " + whose(labelled) + ", which is " + whose(request.cause));
    if (!broadcast)
        if (const LinkRecord* link = LinkOf(to))
            request.link = link->link;
    // A view's state goes in the send cycle, whatever message was handled
    // last.
    request.state = state;
    if (request.cause >= 0 && m_Handling != 0 && SenderOf(m_Handling) == request.cause && !state)
        request.key = m_Handling;
    if (content.what == Parsed::kInstantiate && content.key != 0 && content.key == m_Handling)
        m_HandlingPassedOn = true;
    // The links the request reaches.
    const LinkRecord* only = LinkOf(to);
    const auto reaches = [&](uint32_t link) {
        return broadcast ? only == nullptr || only->link != link : only != nullptr && only->link == link;
    };
    // The server's own unreliable state of a view: a reader is handed the
    // newest waiting, one a view.
    if (stateView != 0 && request.cause < 0)
        for (auto& [link, record] : m_Links)
            if (reaches(link))
                record.ownStateAsked[stateView] = true;
    // A player's view's state waits in its lane (its owner's, even once the
    // owner left). One of a view whose maker left is sent without a message
    // of its owner's taken for it: it waits in the lane as it is asked for.
    if (state && request.cause >= 0)
    {
        const auto made = stateView != 0 ? m_ServerViews.find(stateView) : m_ServerViews.end();
        const LinkRecord* maker = made != m_ServerViews.end() ? FindLink(made->second.link) : nullptr;
        const bool departed = maker != nullptr && (maker->leftAt >= 0 || maker->closedAt >= 0);
        for (auto& [link, record] : m_Links)
            if (reaches(link))
            {
                BehindInLane(record, request.cause);
                if (departed)
                    ++record.statesInLane[request.cause];
                else if (content.initial)
                    record.initialsInLane[request.cause] += most;
            }
    }
    request.least = least + o.overheadBytes;
    request.most = most + o.overheadBytes;
    request.queuedMost = m_QueuedMost;
    // Each connection the send was asked of is a message the server handed
    // out, whether its lane took it or refused it.
    for (const auto& [link, record] : m_Links)
    {
        const bool held = m_Transport.ServerHolds(link);
        if (reaches(link) && held)
            ++m_SendsAsked;
        if (held && record.joinedAt >= 0)
            ++request.playersHeld;
    }
    m_QueuedMost += static_cast<long long>(request.most * (request.link != 0 ? 1 : m_Links.size()));
    m_Requests.push_back(request);
}
} // namespace server_model
