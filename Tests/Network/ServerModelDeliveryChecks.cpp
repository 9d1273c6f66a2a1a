// The model search's checks at the end that honest play got through: every
// honest call reached each receiver it had to, and each newcomer took every
// buffered call due to it (README's replay row).
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <string>

namespace server_model
{
void Model::DeliveryChecks()
{
    const Thresholds& o = m_Mix.thresholds;
    // Every honest call reached every receiver it had to, that stayed to
    // the end and reads at the floor or faster; none the server's receiving
    // from its sender was switched off for reached anyone.
    for (const auto& [key, message] : m_Records)
    {
        if (!m_Failure.empty())
            return;
        if (message.groupIgnored)
            for (const auto& [link, to] : m_Links)
                if (to.takenAt.count(key) != 0)
                    Fail("player " + std::to_string(to.player) + " took player " + std::to_string(message.sender) +
                         "'s " + (message.shape == Shape::kInstantiate ? "instantiation" : "call") + " " +
                         std::to_string(static_cast<uint32_t>(key)) + " of group " + std::to_string(message.group) +
                         ", which the server's receiving from that player was switched off for");
        for (uint32_t link : message.expected)
        {
            const LinkRecord& to = m_Links[link];
            if (!to.capable || to.closedAt >= 0 || to.leftAt >= 0)
                continue;
            if (to.takenAt.count(key) == 0)
            {
                const auto handed = std::find_if(to.entries.begin(), to.entries.end(),
                                                 [&](const LinkRecord::Entry& entry) { return entry.key == key; });
                // One that waited with room is owed whatever the window
                // holds now, unless its player gave way in the pool.
                if (auto pending = to.pending.find(key); handed == to.entries.end() && pending != to.pending.end() &&
                                                         !pending->second.waitedWithRoom.empty())
                {
                    m_LostAtEnd.emplace(std::make_pair(key, link), pending->second.waitedWithRoom + ", and never went");
                    continue;
                }
                // What ENet was handed is on its way (reliable: it arrives
                // but for a disconnect); and while ENet sends one fragment
                // again and again, on time-outs it doubles, nothing behind it
                // moves, in ENet or in the lanes.
                if (handed != to.entries.end() || m_Transport.IsBackedOff(link))
                    continue;
                // Nor while the reader still takes a replay, which goes
                // ahead of all else (however long another's buffered calls
                // make it).
                if (ModelTransport::Figures figures;
                    to.replayTaken < to.replayExpected.size() || (to.joinedAt >= 0 && to.firstOtherHanded < 0) ||
                    (to.anyReplayHanded && m_Transport.GetFigures(link, figures) &&
                     m_Now - to.lastReplayHanded < 2.0 * figures.roundTripTime / 1000.0 + 0.5))
                    continue;
                // Nor while ENet still lets out what it held for the reader
                // lately (a large message over a small window takes long):
                // what waits behind it has not stopped.
                if (StillLettingOut(link))
                    continue;
                // Nor is it lost while the window has no room for it yet (a
                // large message ENet lets out slowly holds the rest back).
                ModelTransport::Figures figures;
                if (m_Transport.GetFigures(link, figures))
                {
                    const size_t letOut = figures.LetOut();
                    const size_t least = std::min(o.minimumWindowBytes, 2 * letOut);
                    const size_t largest = to.heldSizes.empty() ? 0 : Cost(*to.heldSizes.rbegin(), true);
                    const size_t held = to.heldData + to.held.size() * Cost(0, true);
                    const size_t cost = Cost(message.bytes, true);
                    if (held + cost - std::max(cost, largest) > least)
                        continue;
                }
                const std::string never =
                    "honest player " + std::to_string(message.sender) + "'s " +
                    (message.shape == Shape::kInstantiate ? "instantiation" : "call") + " " +
                    std::to_string(static_cast<uint32_t>(key)) + " (mode " + std::to_string(message.mode) + " on " +
                    message.view.ToString() + ", sent at " + std::to_string(message.sentAt) + " s, taken at " +
                    std::to_string(message.tookAt) + " s) never reached player " + std::to_string(to.player) +
                    (handed != to.entries.end() ? " (handed over at " + std::to_string(handed->handedAt) + " s)"
                                                : " (never handed over)");
                // A call never handed over may have left its lane as its
                // player's excess in the pool, which the pool's check judges.
                if (handed == to.entries.end() && message.shape == Shape::kScriptCall)
                    m_LostAtEnd.emplace(std::make_pair(key, link), never);
                else
                    Fail(never);
            }
        }
    }
}

// Every buffered call due to a reader that stayed reached it.
void Model::ReplayChecks()
{
    for (const auto& [link, to] : m_Links)
        if (to.capable && to.closedAt < 0 && to.leftAt < 0 &&
            std::any_of(to.replayExpected.begin() + static_cast<std::ptrdiff_t>(to.replayTaken),
                        to.replayExpected.end(), [&](uint64_t key) { return m_Records[key].removedAt < 0; }) &&
            m_Failure.empty() && !m_Transport.IsBackedOff(link) && !StillLettingOut(link))
            Fail("player " + std::to_string(to.player) + " took " + std::to_string(to.replayTaken) + " of the " +
                 std::to_string(to.replayExpected.size()) + " buffered calls due to it");
}

// Whether ENet acknowledged something new of what it holds for the reader
// lately: within 3 seconds, or within its own time-out and a round trip on a
// path whose time-out is longer (the reader took long to take a fragment, and
// ENet waits that long before it sends it again).
bool Model::StillLettingOut(uint32_t link) const
{
    double horizon = 3.0;
    ModelTransport::Figures figures;
    if (m_Transport.GetFigures(link, figures))
        horizon = std::max(horizon, (2.0 * figures.roundTripTime + 4.0 * figures.roundTripTimeVariance) / 1000.0);
    // A reader that pulses may acknowledge nothing new through its pause.
    if (auto record = m_Links.find(link); record != m_Links.end() && record->second.player >= 0)
        if (const PlayerPlan& plan = m_Players[static_cast<size_t>(record->second.player)].plan;
            plan.reading == Reading::kPulsing)
            horizon = std::max(horizon, plan.pulsePeriod + 2.0 * plan.roundTrip + 0.5);
    // A piece lost on the way waits on its time-out, which grew with the
    // round trip when it was sent (a pulsing reader's pause grows it to
    // seconds): ENet is letting out until it sends it again.
    return m_Transport.LastNewAcknowledgement(link) >= m_Now - horizon || m_Transport.NextResend(link) >= m_Now;
}
} // namespace server_model
