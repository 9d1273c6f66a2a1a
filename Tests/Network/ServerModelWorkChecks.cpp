// The model search's check of README's words on a frame's work: a server's
// frame costs what moves (the messages that arrive and those it hands out,
// and each connection once); what waits for a connection, in ENet or in its
// lanes, is never walked for an event. The binding counts its work (ENet's
// commands it looked at, each connection whose figures it read), and the
// lanes theirs (each lane and claim they looked at, and the core's looks
// at what waits to be taken); the model
// counts what moved in its own records: the commands in the datagrams the
// server's socket sent and took, as one who watches the wire reads them,
// and the messages ENet handed up to it, those it took, handed its transport
// and saw let go of;
// and for the lanes, each message the server handed out to a connection,
// which asks its lane's room whether the lane takes it or refuses it.
#include "Tests/Network/ServerModelRun.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace server_model
{
// What the binding may look at for each thing that moved and each
// connection: a command in its datagram and the piece of a message it
// carries, its packet found once among the commands that arrived, a
// connection's figures read once for what changed in it. A walk of a list
// that waits costs its length for every event, tens to thousands of times
// this.
constexpr uint64_t kLooksEach = 4;
// What the lanes may look at for each: a message queued, its origin's lane
// (its room asked, then the lane found; a message refused, its room asked
// alone); a message handed out, the lanes
// within their share that may go, a claim on the window's room, a lane
// whose turn it is, and the claims it passes over or lets go of; a
// connection looked at with nothing that may go, a few. The core counts
// with them its looks at what arrived and waits to be taken: a message that
// arrives or is taken, its source's place in the index by what it holds
// beside its largest, and past the bound a look at the index's top. A look
// along every lane a connection has, or at every connection that waits,
// costs as many as there are, for each message.
constexpr uint64_t kLaneLooksEach = 8;

void Model::WorkChecks(uint64_t visited, uint64_t lanesLooked, uint64_t windowsLooked, uint64_t moved,
                       uint64_t messages, uint64_t asked, uint64_t peers, uint64_t changed)
{
    // Each connection the server holds, once.
    uint64_t connections = 0;
    for (const auto& [link, record] : m_Links)
        connections += m_Transport.ServerHolds(link) ? 1 : 0;
    // The binding: a few looks for each thing that moved, and each
    // connection's figures once (a frame reads them all as it ends; a
    // service only those of connections something moved for). ENet's send
    // passes look at every connection its host holds (those still in the
    // handshake too): the flush's and the drain's two a frame, and a
    // connection made or ended ends ENet's pass of the socket, so another
    // pass, whose two sends look at every connection, reads on.
    const uint64_t allowed = kLooksEach * (1 + moved + messages) + connections + 3 * std::max(connections, peers) +
                             2 * changed * (peers + 1);
    // The lanes' share: each send the server asked of them besides. A send
    // its lane refuses (a player's state sent again each cycle while its
    // lane to a receiver is full) moves nothing on the wire, yet asks the
    // lane's room once: a look for it, never a walk of what waits.
    const uint64_t lanesAllowed = 1 + moved + messages + connections + asked;
    // The windows: each connection's once as the frame ends, and once more
    // for each send queued for it and each service in which something of it
    // moved (a command to it or from it), never every window for one.
    const uint64_t windowsAllowed = 1 + connections + moved + asked;
    // Over the last second of frames: a piece whose packet waits among
    // others (one of its pieces lost and sent again) is found as ENet finds
    // it, by a look along what arrived beside it lately, not in its frame.
    m_WorkFrames.push_back({m_Now, visited, lanesLooked, allowed, lanesAllowed, windowsLooked, windowsAllowed});
    m_WorkVisitedLately += visited;
    m_WorkLanesLookedLately += lanesLooked;
    m_WorkAllowedLately += allowed;
    m_WorkLanesAllowedLately += lanesAllowed;
    m_WorkWindowsLookedLately += windowsLooked;
    m_WorkWindowsAllowedLately += windowsAllowed;
    while (m_WorkFrames.front().at <= m_Now - 1.0)
    {
        const WorkFrame& gone = m_WorkFrames.front();
        m_WorkVisitedLately -= gone.visited;
        m_WorkLanesLookedLately -= gone.lanesLooked;
        m_WorkAllowedLately -= gone.allowed;
        m_WorkLanesAllowedLately -= gone.lanesAllowed;
        m_WorkWindowsLookedLately -= gone.windowsLooked;
        m_WorkWindowsAllowedLately -= gone.windowsAllowed;
        m_WorkFrames.pop_front();
    }
    if (m_WorkVisitedLately > m_WorkAllowedLately)
        Fail("the server's frames of the last second looked at " + std::to_string(m_WorkVisitedLately) +
             " of ENet's commands and connections, more than " + std::to_string(m_WorkAllowedLately) + " (" +
             std::to_string(kLooksEach) +
             " for each command on the wire and message that moved in them, each connection once a frame, and "
             "ENet's send passes over the connections it holds); the last frame " +
             std::to_string(visited) + " for " + std::to_string(moved) + " commands, " + std::to_string(messages) +
             " messages, " + std::to_string(connections) + " connections, " + std::to_string(peers) +
             " held by ENet and " + std::to_string(changed) + " made or ended");
    if (m_WorkLanesLookedLately > kLaneLooksEach * m_WorkLanesAllowedLately)
        Fail("the server's lanes looked at " + std::to_string(m_WorkLanesLookedLately) +
             " lanes and claims in the frames of the last second, more than " + std::to_string(kLaneLooksEach) +
             " for each of the " + std::to_string(m_WorkLanesAllowedLately) +
             " commands on the wire, messages, sends asked of them and connections (each frame's) that moved in "
             "them; the last frame " +
             std::to_string(lanesLooked) + " for " + std::to_string(moved) + " commands, " + std::to_string(messages) +
             " messages, " + std::to_string(asked) + " sends and " + std::to_string(connections) + " connections");
    if (m_WorkWindowsLookedLately > m_WorkWindowsAllowedLately)
        Fail("the server looked at " + std::to_string(m_WorkWindowsLookedLately) +
             " connections' windows in the frames of the last second, more than its " +
             std::to_string(m_WorkWindowsAllowedLately) +
             " connections once a frame and once for each command on the wire and send asked of its lanes; the "
             "last frame " +
             std::to_string(windowsLooked) + " for " + std::to_string(connections) + " connections, " +
             std::to_string(moved) + " commands and " + std::to_string(asked) + " sends");
    const double windowsRatio =
        static_cast<double>(m_WorkWindowsLookedLately) / static_cast<double>(m_WorkWindowsAllowedLately);
    if (windowsRatio > m_WindowsRatioMost)
    {
        m_WindowsRatioMost = windowsRatio;
        char text[200];
        std::snprintf(text, sizeof(text), "%.3f s: windows %llu, moved %llu, sends %llu, connections %llu (%.2f)",
                      m_Now, static_cast<unsigned long long>(windowsLooked), static_cast<unsigned long long>(moved),
                      static_cast<unsigned long long>(asked), static_cast<unsigned long long>(connections),
                      windowsRatio);
        m_WindowsMost = text;
    }
    const double lanesRatio =
        static_cast<double>(m_WorkLanesLookedLately) / static_cast<double>(m_WorkLanesAllowedLately);
    if (lanesRatio > m_LanesRatioMost)
    {
        m_LanesRatioMost = lanesRatio;
        char text[200];
        std::snprintf(text, sizeof(text), "%.3f s: lanes %llu, moved %llu, messages %llu, connections %llu (%.2f)",
                      m_Now, static_cast<unsigned long long>(lanesLooked), static_cast<unsigned long long>(moved),
                      static_cast<unsigned long long>(messages), static_cast<unsigned long long>(connections),
                      lanesRatio);
        m_LanesMost = text;
    }
    const double ratio = static_cast<double>(m_WorkVisitedLately) / static_cast<double>(m_WorkAllowedLately);
    // VELTO_SERVER_MODEL_WORK: the second with the most work for what moved
    // (and its last frame), printed at the run's end.
    if (ratio > m_WorkRatioMost)
    {
        m_WorkRatioMost = ratio;
        char text[200];
        std::snprintf(text, sizeof(text), "%.3f s: work %llu, moved %llu, messages %llu, connections %llu (%.2f)",
                      m_Now, static_cast<unsigned long long>(visited), static_cast<unsigned long long>(moved),
                      static_cast<unsigned long long>(messages), static_cast<unsigned long long>(connections), ratio);
        m_WorkMost = text;
    }
}
} // namespace server_model
