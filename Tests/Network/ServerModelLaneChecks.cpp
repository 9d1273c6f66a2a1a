// The model search's check of README's row of what one player causes the
// server to send to one receiver: a call alone in its lane goes at the
// window's next room. (A lane's cap is counted with the pool's bound, in
// ServerModelPoolChecks.cpp.)
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <map>
#include <string>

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
} // namespace server_model
