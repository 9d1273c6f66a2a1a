#pragma once
// A transport without sockets for the server-level model search: ENet as the
// server's side sees it, over simulated paths to simulated players.
//
// The server's side offers what ENet's host does and reports its figures as
// ENet reports them: the smoothed round trip and its variance in whole
// milliseconds, the packet throttle out of 32 (lowered by the bandwidth a
// reader announces, raised again as round trips come back), the window size
// ENet derives from that bandwidth, the MTU, the reliable data in transit, and
// the data of incoming packets not yet whole counted as ENet counts it (a
// fragmented packet's whole announced length from its first fragment). A
// reliable packet leaves in fragments while the data in transit stays within
// the throttled window (at least one MTU), is resent on ENet's time-out
// (round trip plus four variances, doubled each time) and freed, as sent, once
// every fragment is acknowledged; an unreliable one leaves at once, dropped as
// ENet's throttle drops it. A connection with a reliable fragment unanswered
// for 30 seconds (or 5 once its time-out has doubled five times) is lost, as
// ENet loses it.
//
// Each path has its round trip (split evenly both ways), its loss (each
// datagram either way), the rate at which its reader takes what arrives (the
// reader's link: a message costs its data and the reader's overhead figure
// beside it) and the rate at which its player sends. A reader acknowledges a
// fragment when it takes it; a reliable channel delivers in order.
//
// Times are the model's seconds; the model advances the players' side
// (Advance) before each server frame, and the server services its host at its
// own frame times (Service, Flush).

#include "Tests/Network/ModelTransport.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

class SimulatedENet final : public ModelTransport
{
public:
    static constexpr uint32_t kMaximumWindowSize = 65536;
    static constexpr uint32_t kMinimumWindowSize = 4096;
    static constexpr uint32_t kWindowSizeScale = 64 * 1024;
    static constexpr uint32_t kThrottleAcceleration = 2;
    static constexpr size_t kMaximumWaitingData = 1024 * 1024;
    static constexpr size_t kMaximumPacketBytes = 1024 * 1024;

    struct Event
    {
        enum Type
        {
            kNone,
            kConnect,
            kReceive,
            kDisconnect,
        };
        Type type = kNone;
        Link link = 0;
        std::vector<uint8_t> data;
        // A disconnect on ENet's time-out (not the player's own).
        bool lost = false;
    };

    explicit SimulatedENet(uint64_t seed);
    ~SimulatedENet();

    // ---- The server's side.
    // The next event the server's host has (arrivals up to the last Advance);
    // false when none.
    bool Service(Event& event);
    // Hands a packet to ENet; false when the link is gone. `token` comes back
    // through the freed callback with whether it was sent.
    bool Send(Link link, uint8_t channel, std::shared_ptr<const std::vector<uint8_t>> data, bool reliable,
              uint64_t token);
    // Sends what the windows let out.
    void Flush();
    // The server drops the connection: what ENet held is freed unsent, and the
    // player learns of it a one-way time later.
    void Disconnect(Link link);
    bool GetFigures(Link link, Figures& figures) const override;
    // What of its messages' data ENet keeps in flight at most (0: its own
    // window), as the ENet binding sets ENet's window for the peer.
    void Pace(Link link, size_t bytes);
    bool IsBackedOff(Link link) const override;
    double LastNewAcknowledgement(Link link) const override;
    double NextResend(Link link) const override;
    bool GetProgress(Link link, uint64_t& letOut, uint64_t& acknowledged) const override;
    size_t CountArrivedUnfinished(Link link) const override;
    // The peer raising a reader's small announcement, as it does ENet's.
    void SetIncomingBandwidth(Link link, uint32_t bytesPerSecond);
    std::function<void(uint64_t token, bool sent)> onFreed;

    // ---- The players' side (ModelTransport).
    Link Connect(const Path& path) override;
    void PlayerSend(Link link, std::vector<uint8_t> bytes) override;
    void PlayerSendFirstFragment(Link link, size_t announced) override;
    void PlayerLeave(Link link) override;
    size_t CountUnsent(Link link) const override;
    bool IsConnected(Link link) const override;
    bool WasDropped(Link link) const override;
    bool DroppedByServer(Link link) const override;
    bool ServerHolds(Link link) const override;
    std::vector<Taken> TakeDelivered(Link link) override;
    const Path* GetPath(Link link) const;
    void Advance(double now) override;
    double Now() const { return m_Now; }

private:
    struct Packet;
    struct Fragment;
    struct Connection;
    Connection* Find(Link link) const;
    void ServiceConnection(Connection& connection);
    void UpdateRoundTrip(Connection& connection, double sample);
    void LoseConnection(Connection& connection);
    void FreePacket(Connection& connection, Packet& packet, bool sent);
    void DropAllUnsent(Connection& connection);
    void Transmit(Connection& connection, const Fragment& fragment);
    void ThrottleByBandwidth(Connection& connection);
    void AdvanceReader(Connection& connection, double dt);
    void AdvanceUplink(Connection& connection, double dt);
    void DeliverToServer(Connection& connection);

    std::mt19937_64 m_Random;
    double m_Now = 0;
    double m_LastAdvance = 0;
    std::map<Link, std::unique_ptr<Connection>> m_Connections;
    Link m_NextLink = 0;
    std::deque<Event> m_Events;
};
