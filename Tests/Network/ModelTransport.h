#pragma once
// What the server-level model search asks of the transport between its
// server and its players: the players' side (connect, send, leave, what each
// reader took), the model's own records of what the server handed its
// transport and what crossed to and from each reader, and the transport's
// figures of each connection as the server's ENet holds them. WireTransport
// serves it (the shipping ENet binding and ENet itself on the simulated
// wire); the run and its checks read the transport through this alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ModelTransport
{
public:
    typedef uint32_t Link;

    // ENet's sizes, as slack the model allows: a datagram, the data a
    // fragment carries (less the protocol header and the fragment command)
    // and the throttle's scale.
    static constexpr uint32_t kMTU = 1400;
    static constexpr size_t kFragmentBytes = kMTU - 4 - 24;
    static constexpr uint32_t kThrottleScale = 32;

    struct Path
    {
        double roundTrip = 0.05;
        double loss = 0.0;
        // Bytes a second the reader takes at `now` (data and `readerOverhead`
        // a message).
        std::function<double(double now)> readRate;
        size_t readerOverhead = 16;
        // The drop-tail queue ahead of the reader's link, and up to this
        // much more delay a datagram (0: none).
        size_t queueBytes = 64 * 1024;
        double jitter = 0.0;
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
        uint32_t windowSize = 65536;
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
        // All along: the data of the copies the reader took again after
        // their first (sent again, and read again), and their number.
        size_t reacknowledgedData = 0;
        size_t reacknowledgedMessages = 0;
        // Incoming packets not yet handed over: ENet's total (announced
        // lengths), and what has arrived of those not yet whole.
        size_t totalWaitingData = 0;
        size_t arrivedWaitingData = 0;
        // The least round trip of a piece of the server's sent once, from
        // its send to its acknowledgement at the server's socket, as ENet
        // stamps and echoes it (milliseconds; 0: none yet).
        uint32_t leastRoundTripMs = 0;

        // What ENet lets out a round trip: its window by its throttle, a
        // datagram at least.
        size_t LetOut() const
        {
            return std::max<size_t>(static_cast<size_t>(packetThrottle) * windowSize / kThrottleScale, mtu);
        }
    };

    // What a reader took, whole, in its channel's order.
    struct Taken
    {
        std::shared_ptr<const std::vector<uint8_t>> data;
        double at = 0;
        bool reliable = true;
    };

    virtual ~ModelTransport() = default;

    // ---- The players' side.
    // A connect from the path's address and port.
    virtual Link Connect(const Path& path) = 0;
    virtual void PlayerSend(Link link, std::vector<uint8_t> bytes) = 0;
    // The first fragment of a packet that announces `announced` bytes, and
    // nothing more of it (what follows on its channel waits behind it).
    virtual void PlayerSendFirstFragment(Link link, size_t announced) = 0;
    virtual void PlayerLeave(Link link) = 0;
    // Bytes the player has sent that have not left it yet (its upload's queue).
    virtual size_t CountUnsent(Link link) const = 0;
    // Whether the player holds the connection (connected and not closed).
    virtual bool IsConnected(Link link) const = 0;
    // Whether the connection is gone as the player learnt (dropped by the
    // server or lost on ENet's time-out), and whether the server dropped it
    // (also when it let go of a connection whose player had left before
    // the server knew).
    virtual bool WasDropped(Link link) const = 0;
    virtual bool DroppedByServer(Link link) const = 0;
    // Whether the server's host holds the connection now.
    virtual bool ServerHolds(Link link) const = 0;
    virtual std::vector<Taken> TakeDelivered(Link link) = 0;
    // Moves the players' side (and the paths) on to `now`, the model's time.
    virtual void Advance(double now) = 0;

    // ---- The server's ENet as the model reads it.
    virtual bool GetFigures(Link link, Figures& figures) const = 0;
    // Whether ENet waits on a fragment it has sent again and again (its
    // time-out doubled twice): what follows on its channel waits behind it.
    virtual bool IsBackedOff(Link link) const = 0;
    // When the reader last acknowledged something new (< 0: never).
    virtual double LastNewAcknowledgement(Link link) const = 0;
    // When ENet is next due to send again a piece it holds for the link
    // (its time-out running, as ENet looks at it; a negative value: none).
    virtual double NextResend(Link link) const = 0;
    // The data ENet has put on the wire to the reader once (fragments as
    // they leave, unreliable packets as they go) and what of it the reader
    // acknowledged (an unreliable packet as it goes), since the connect.
    virtual bool GetProgress(Link link, uint64_t& letOut, uint64_t& acknowledged) const = 0;
    // The model's own count: the bytes that arrived of incoming packets not
    // yet whole.
    virtual size_t CountArrivedUnfinished(Link link) const = 0;
    // The datagrams the queue ahead of the reader's link dropped (it was
    // full), all along.
    virtual uint64_t CountQueueDrops(Link link) const = 0;
    // The server's work all along, as the binding counts it (ENet's commands
    // it looked at and the connections whose figures it read) and as its
    // lanes count theirs (each lane and claim looked at), beside the model's
    // own count of what moved: the commands in the datagrams the server's
    // socket sent and took; the connections its host holds now (those in
    // the handshake too), each of which its send passes look at; and the
    // connections made or ended all along, each of which ends ENet's pass
    // of the socket (its state changes before its next datagram is read),
    // so that another pass reads on. False while there is no server to
    // count.
    virtual bool CountWork(uint64_t& visited, uint64_t& lanesLooked, uint64_t& moved, uint64_t& peers,
                           uint64_t& changed) const = 0;
    // The connections' windows the server looked at for what may go, all
    // along (each look at one counts once, whatever it handed out).
    virtual uint64_t CountWindowsLooked() const = 0;

    // The model's own record of what the server handed its transport, what
    // the transport let go of (sent or not), and each player's packet as the
    // server's host hands it up, whole and in its channel's order.
    std::function<void(Link link, const std::vector<uint8_t>& data, bool reliable, uint64_t token)> onHanded;
    std::function<void(Link link, uint64_t token, bool sent)> onReleased;
    std::function<void(Link link, const std::vector<uint8_t>& data)> onArrived;
};
