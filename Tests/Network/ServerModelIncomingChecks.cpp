// The model search's check of README's row of incoming packets not yet
// whole: past the bound, a holder over its share that stopped arriving at the
// floor gives way.
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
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
} // namespace server_model
