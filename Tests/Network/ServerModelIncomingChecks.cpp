// The model search's checks of README's rows of what arrives: incoming
// packets not yet whole (past the bound, a holder over its share that stopped
// arriving at the floor gives way), and incoming messages waiting to be
// handled (past the bound the connection furthest over an equal share of it,
// beside its largest waiting message, is closed, and an honest sender within
// its share never; each connection's taken in turn, one each, until the
// frame's time for them is spent, the rest at the next frame).
#include "Runtime/Network/Kit/PeerCore.h"
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>

namespace server_model
{
void Model::ReassemblyChecks()
{
    // Incoming packets not yet whole: past the bound, a holder over its
    // share that has not arrived at the floor for a while gives way (one
    // arriving at the floor may keep the total past it).
    size_t arrived = 0;
    size_t holders = 0;
    size_t stalledMost = 0;
    // The most that arrived of them in the frame, as the model counts it: a
    // connection closed in it held at most what it held as the last frame
    // ended and a few pieces more.
    size_t arrivedMost = 0;
    for (auto& [link, record] : m_Links)
    {
        const size_t held = m_Transport.CountArrivedUnfinished(link);
        if (held > 0 || record.unfinishedLately > 0)
            arrivedMost += std::max(held, record.unfinishedLately) + 4 * ModelTransport::kFragmentBytes;
        record.unfinishedLately = held;
        arrived += held;
        holders += held > 0;
        std::deque<std::pair<double, size_t>>& samples = record.unfinished;
        if (held == 0)
        {
            samples.clear();
            continue;
        }
        if (samples.empty() || m_Now - samples.back().first >= 0.25)
            samples.emplace_back(m_Now, held);
        while (samples.size() > 1 && samples[1].first <= m_Now - 3.0)
            samples.pop_front();
        const double span = m_Now - samples.front().first;
        const bool stalled = span >= 2.5 && (held < samples.front().second ||
                                             static_cast<double>(held - samples.front().second) / span <
                                                 0.9 * static_cast<double>(m_Mix.thresholds.minimumIncomingBandwidth));
        if (stalled)
            stalledMost = std::max(stalledMost, held);
    }
    const size_t bound = m_Mix.thresholds.reassemblyBytes;
    // Within the bound nobody gives way: it counts what arrived, never what
    // the first pieces announce.
    if (m_Log.Size() != m_LinesLooked)
    {
        m_LinesLooked = m_Log.Size();
        const auto closes = static_cast<size_t>(m_Log.Count("of what arrived unfinished"));
        if (closes > m_ReassemblyLinesSeen && arrivedMost <= bound)
            Fail("a connection was closed for incoming packets not yet whole while what arrived of them (at most " +
                 std::to_string(arrivedMost) + " bytes) was within the bound (" + std::to_string(bound) + ")");
        m_ReassemblyLinesSeen = closes;
    }
    if (arrived > bound + holders * ModelTransport::kFragmentBytes && holders > 0 &&
        stalledMost > bound / holders + ModelTransport::kFragmentBytes)
    {
        if (++m_ReassemblyOverFrames > 2)
            Fail("what arrived of incoming packets not yet whole (" + std::to_string(arrived) +
                 " bytes) passed its bound while a holder that stopped arriving at the floor held " +
                 std::to_string(stalledMost) + ", over its share");
    }
    else
        m_ReassemblyOverFrames = 0;
}

// ---- Incoming messages waiting to be handled

namespace
{
std::string Milliseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f ms", seconds * 1000.0);
    return text;
}

// The server closed the connection at `address` for what it held of the
// messages waiting to be handled.
bool ClosedForIncoming(LogCapture& log, const std::string& address)
{
    for (const LogCapture::Entry& entry : log.Entries())
        if (entry.message.rfind("Closed", 0) == 0 && entry.message.find(address) != std::string::npos &&
            entry.message.find("messages not yet handled") != std::string::npos)
            return true;
    return false;
}

std::string HonestWithinShare(const LinkRecord& record)
{
    return record.address + ", an honest sender within its share of the bound on incoming messages (" +
           std::to_string(record.incomingBeyondAtClose) +
           " bytes waiting beside its largest message as it was closed), was closed by it";
}
} // namespace

void Model::IncomingArrived(LinkRecord& from, const std::vector<uint8_t>& data)
{
    // One posing as the peer's own report never waits (the protocol's
    // reports come from the peer alone), behind a time stamp or not; nor
    // anything more from a connection the bound closed.
    if (data.empty() || IsPeerReportIdentifier(GetPacketIdentifier(data.data(), data.size())) ||
        from.incomingDueAt >= 0)
        return;
    if (from.arrivedUntaken == 0)
        from.waitingSince = m_Takes;
    ++from.arrivedUntaken;
    from.waitingBytes += data.size();
    from.waitingSizes.push_back(data.size());
    from.waitingBySize.insert(data.size());
    m_IncomingWaiting += data.size();
    // Past the bound the connection furthest over its share is closed, and
    // what it held with it, as each message arrives: each connection holding
    // any has an equal share of the bound, and its largest waiting message
    // (whole, taken in its next turn) is not counted against it.
    const size_t bound = m_Mix.thresholds.incomingBytes;
    while (m_IncomingWaiting > bound)
    {
        size_t holders = 0;
        for (const auto& [link, record] : m_Links)
            holders += record.incomingDueAt < 0 && record.waitingBytes > 0 ? 1 : 0;
        if (holders == 0)
            break;
        const size_t share = bound / holders;
        LinkRecord* furthest = nullptr;
        size_t furthestBeyond = 0;
        for (auto& [link, record] : m_Links)
        {
            if (record.incomingDueAt >= 0 || record.waitingBytes == 0)
                continue;
            const size_t beyond = record.waitingBytes - *record.waitingBySize.rbegin();
            if (beyond > share)
                record.incomingMostOver = std::max(record.incomingMostOver, beyond - share);
            // Of those equally far over, the server closes the one whose
            // address and port come last.
            if (beyond > 0 && (!furthest || beyond > furthestBeyond ||
                               (beyond == furthestBeyond && record.addressKey > furthest->addressKey)))
            {
                furthest = &record;
                furthestBeyond = beyond;
            }
        }
        // Nobody over its share: they may pass the bound by a message each.
        if (!furthest || furthestBeyond <= share)
            break;
        furthest->incomingDueAt = m_Now;
        m_IncomingWaiting -= furthest->waitingBytes;
        furthest->waitingBytes = 0;
        furthest->arrivedUntaken = 0;
        furthest->waitingSizes.clear();
        furthest->waitingBySize.clear();
    }
}

void Model::IncomingTaken(LinkRecord* from, const NetworkPacket& packet)
{
    if (!from || !m_ServerWorks)
        return;
    const uint64_t take = ++m_Takes;
    const double budget = m_Mix.thresholds.incomingSecondsPerFrame;
    // The frame's time for its messages runs from its first take; the server
    // reads its clock before it takes each, so a take within one step of the
    // clock past the budget is the one it began before the budget ran out.
    const double at = m_Clock.Peek();
    if (m_FirstTakeAt < 0)
        m_FirstTakeAt = at;
    else if (at - m_FirstTakeAt > budget + m_Clock.Step() + 1e-7)
        Fail("the server took a message from " + from->address + " when its frame had spent " +
             Milliseconds(at - m_FirstTakeAt) + " on incoming messages, past its " + Milliseconds(budget));
    // Each connection's in turn, one each: one that waited when this
    // connection's last message was taken goes before its next.
    if (const uint64_t last = from->lastTake; last > 0)
        for (auto& [link, other] : m_Links)
            if (&other != from && other.arrivedUntaken > 0 && other.incomingDueAt < 0 && other.waitingSince < last &&
                other.lastTake < last && m_Transport.ServerHolds(link))
            {
                Fail("the server took a second message from " + from->address + " while one from " + other.address +
                     " waited since before its first, untaken");
                break;
            }
    from->lastTake = take;
    const int identifier = packet.GetIdentifier();
    if (from->arrivedUntaken > 0 && identifier != kPacketNewIncomingConnection && identifier != kPacketConnectionLost &&
        identifier != kPacketDisconnectionNotification)
    {
        --from->arrivedUntaken;
        const size_t bytes = std::min(from->waitingBytes, packet.GetLength());
        from->waitingBytes -= bytes;
        m_IncomingWaiting -= std::min(m_IncomingWaiting, bytes);
        // Each connection's messages are taken in the order they arrived.
        if (!from->waitingSizes.empty())
        {
            const auto size = from->waitingBySize.find(from->waitingSizes.front());
            if (size != from->waitingBySize.end())
                from->waitingBySize.erase(size);
            from->waitingSizes.pop_front();
        }
    }
}

void Model::OnHandled()
{
    if (!m_ServerWorks)
        return;
    // Handling a message costs the frame the mix's time beside the server's
    // own readings of its clock.
    m_Clock.Charge(m_Mix.handlingSeconds);
    m_LastHandledAt = m_Clock.Peek();
    AdmissionChecks();
}

void Model::IncomingFrameChecks()
{
    // Messages left waiting (from connections the server still holds) are
    // for the next frame only once this frame's time for them is spent.
    const LinkRecord* waiting = nullptr;
    for (const auto& [link, record] : m_Links)
        if (record.arrivedUntaken > 0 && record.incomingDueAt < 0 && m_Transport.ServerHolds(link))
        {
            waiting = &record;
            break;
        }
    if (waiting)
    {
        const double budget = m_Mix.thresholds.incomingSecondsPerFrame;
        if (m_FirstTakeAt < 0)
            Fail("messages from " + waiting->address + " waited and the server took none in its frame");
        else if (m_LastHandledAt - m_FirstTakeAt < budget - m_Clock.Step() - 1e-7)
            Fail("the server left messages from " + waiting->address + " waiting when its frame had spent " +
                 Milliseconds(m_LastHandledAt - m_FirstTakeAt) + " of its " + Milliseconds(budget) +
                 " on incoming messages");
        ++m_BoundFrames;
    }
    m_FirstTakeAt = -1;
    m_LastHandledAt = -1;
    // A connection the server closed (for its reading, its holding or its
    // conduct alike) takes what it sent and was not yet handled with it: its
    // close is its last word, and it holds nothing of the bound after it.
    for (auto& [link, record] : m_Links)
        if (record.waitingBytes > 0 && !m_Transport.ServerHolds(link) && m_Transport.DroppedByServer(link))
        {
            record.incomingBeyondAtClose = record.waitingBytes - *record.waitingBySize.rbegin();
            // An honest sender within its share is never closed by the bound.
            if (record.honest && record.incomingDueAt < 0 && record.incomingMostOver == 0 &&
                ClosedForIncoming(m_Log, record.address))
                Fail(HonestWithinShare(record));
            m_IncomingWaiting -= std::min(m_IncomingWaiting, record.waitingBytes);
            record.waitingBytes = 0;
            record.arrivedUntaken = 0;
            record.waitingSizes.clear();
            record.waitingBySize.clear();
        }
    // The connection the bound made the one to close is closed in the frame
    // its message arrived in.
    for (auto& [link, record] : m_Links)
        if (record.incomingDueAt >= 0 && !record.incomingDueChecked)
        {
            record.incomingDueChecked = true;
            if (m_Transport.ServerHolds(link))
                Fail("incoming messages waiting to be handled passed their bound of " +
                     std::to_string(m_Mix.thresholds.incomingBytes) + " bytes and " + record.address +
                     ", the furthest over its share, was not closed");
        }
}

void Model::IncomingCloseChecks()
{
    // No other is closed for it: a connection the server closed for what it
    // held of the messages waiting is one the model found the furthest over
    // its share; an honest sender within its share never is.
    for (const uint32_t link : m_Closed)
    {
        const LinkRecord* record = FindLink(link);
        if (!record || record->incomingDueAt >= 0)
            continue;
        if (ClosedForIncoming(m_Log, record->address))
        {
            if (record->honest && record->incomingMostOver == 0)
                Fail(HonestWithinShare(*record));
            else
                Fail(record->address + " was closed for the incoming messages waiting, though it was not the "
                                       "furthest over its share when they passed their bound");
            return;
        }
    }
}
} // namespace server_model
