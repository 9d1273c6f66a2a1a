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

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

class SimulatedENet
{
public:
    typedef uint32_t Link;

    // ENet's own sizes.
    static constexpr uint32_t kMTU = 1400;
    // Data a fragment carries: the MTU less the protocol header and the
    // fragment command.
    static constexpr size_t kFragmentBytes = kMTU - 4 - 24;
    static constexpr uint32_t kMaximumWindowSize = 65536;
    static constexpr uint32_t kMinimumWindowSize = 4096;
    static constexpr uint32_t kWindowSizeScale = 64 * 1024;
    static constexpr uint32_t kThrottleScale = 32;
    static constexpr uint32_t kThrottleAcceleration = 2;
    static constexpr size_t kMaximumWaitingData = 1024 * 1024;
    static constexpr size_t kMaximumPacketBytes = 1024 * 1024;

    struct Path
    {
        double roundTrip = 0.05;
        double loss = 0.0;
        // Bytes a second the reader takes at `now` (data and `readerOverhead`
        // a message).
        std::function<double(double now)> readRate;
        size_t readerOverhead = 16;
        // The rate the reader's link takes at most (0: no bound on its
        // queue); its queue holds two seconds of it.
        double linkRate = 0;
        // Bytes a second the player sends at.
        double uploadRate = 1e7;
        // The downstream bandwidth the reader announces (0: none).
        uint32_t announcedBandwidth = 0;
        // The player's address and port as the server sees them.
        uint32_t binaryAddress = 0;
        uint16_t port = 0;
    };

    // What ENet reports of a connection.
    struct Figures
    {
        uint32_t roundTripTime = 0;
        uint32_t roundTripTimeVariance = 0;
        uint32_t packetThrottle = kThrottleScale;
        uint32_t windowSize = kMaximumWindowSize;
        uint32_t mtu = kMTU;
        uint32_t incomingBandwidth = 0;
        size_t reliableDataInTransit = 0;
        // The data of packets it holds, fragment by fragment, as its lists
        // hold their commands: not yet acknowledged (or, unreliable, not yet
        // sent), and of that never sent.
        size_t unacknowledgedData = 0;
        size_t unsentData = 0;
        // Of it, what timed out and is sent again; and what was first sent
        // before a copy the reader acknowledged (lost on the way).
        size_t resentData = 0;
        size_t lostData = 0;
        // All along: the data of the copies acknowledged after their
        // fragment's first acknowledgement (sent again, and read again).
        size_t reacknowledgedData = 0;
        size_t reacknowledgedMessages = 0;
        // Incoming packets not yet handed over: ENet's total (announced
        // lengths), and what has arrived of those not yet whole, reckoned
        // from their pieces as the ENet binding reckons it.
        size_t totalWaitingData = 0;
        size_t arrivedWaitingData = 0;
    };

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

    // What a reader took, whole, in its channel's order.
    struct Taken
    {
        std::shared_ptr<const std::vector<uint8_t>> data;
        double at = 0;
        bool reliable = true;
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
    bool GetFigures(Link link, Figures& figures) const;
    // What of its messages' data ENet keeps in flight at most (0: its own
    // window), as the ENet binding sets ENet's window for the peer.
    void Pace(Link link, size_t bytes);
    // Whether ENet waits on a fragment it has sent again and again (its
    // time-out doubled twice): what follows on its channel waits behind it.
    bool IsBackedOff(Link link) const;
    // When the reader last acknowledged something new (< 0: never).
    double LastNewAcknowledgement(Link link) const;
    // When ENet is next due to send again a piece it holds for the link
    // (its time-out running; a negative value: none).
    double NextResend(Link link) const;
    // The data ENet has put on the wire to the reader once (fragments as
    // they leave, unreliable packets as they go) and what of it the reader
    // acknowledged (an unreliable packet as it goes), since the connect.
    bool GetProgress(Link link, uint64_t& letOut, uint64_t& acknowledged) const;
    // The model's own count: the bytes that arrived of incoming packets not
    // yet whole.
    size_t CountArrivedUnfinished(Link link) const;
    // The peer raising a reader's small announcement, as it does ENet's.
    void SetIncomingBandwidth(Link link, uint32_t bytesPerSecond);
    std::function<void(uint64_t token, bool sent)> onFreed;
    // The model's own record of what the server handed over and what ENet let
    // go of (beside the peer's callback).
    std::function<void(Link link, const std::vector<uint8_t>& data, bool reliable, uint64_t token)> onHanded;
    std::function<void(Link link, uint64_t token, bool sent)> onReleased;
    // A player's packet arrived whole at the server's host.
    std::function<void(Link link, const std::vector<uint8_t>& data)> onArrived;

    // ---- The players' side.
    // A connect; the server's host sees it a round trip and a half later.
    Link Connect(const Path& path);
    void PlayerSend(Link link, std::vector<uint8_t> bytes);
    // The first fragment of a packet that announces `announced` bytes, and
    // nothing more of it (what follows on its channel waits behind it).
    void PlayerSendFirstFragment(Link link, size_t announced);
    void PlayerLeave(Link link);
    // Bytes the player has sent that have not left it yet (its upload's queue).
    size_t CountUnsent(Link link) const;
    // Whether the player holds the connection (connected and not closed).
    bool IsConnected(Link link) const;
    // Whether the connection is gone as the player learnt (dropped by the
    // server or lost on ENet's time-out), and whether the server dropped it.
    bool WasDropped(Link link) const;
    bool DroppedByServer(Link link) const;
    // Whether the server's host holds the connection now.
    bool ServerHolds(Link link) const;
    std::vector<Taken> TakeDelivered(Link link);
    const Path* GetPath(Link link) const;

    // Moves the players' side on to `now`.
    void Advance(double now);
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
