#pragma once
// What a peer does beside its transport, the same whatever carries the
// bytes: its connections' records and their lanes (SendLanes), the window
// each connection is handed, computed from the transport's own figures; the
// bound on incoming packets not yet whole; the queue of what arrived; calls
// by name; and the connections it gives up on, with their lines and
// notices. Below it lies a narrow transport (PeerTransport): ENet in the
// engine (ENetNetworkPeer binds the two), a simulated one in the tests, so
// that a simulated transport that reports its figures as ENet does drives
// this very code.

#include "Runtime/Network/Kit/Peer.h"
#include "Runtime/Network/Kit/PooledNodes.h"
#include "Runtime/Network/Kit/SendLanes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class ClockSource;

// What a peer sends its connections waits in its own lanes (SendLanes:
// the policy, its sizes and why); the transport is handed a window of it at
// a time.
//
// A connection's own bound: the peer's own sends waiting for it, in bytes
// and messages. Well above the most a newcomer is sent at once besides its
// replay, which is sent from the buffer as it takes it. An unreliable send
// past it is dropped; a reliable one closes the connection.
constexpr size_t kMaximumQueuedBytes = 8 * 1024 * 1024;
constexpr size_t kMaximumQueuedPackets = 16384;
// What is queued for all connections together, each message counted with
// what the transport and the peer keep beside its data; past it the holder furthest
// over its fair share gives way.
constexpr size_t kPacketOverheadBytes = 256;
constexpr size_t kMaximumWaitingBytes = 16 * 1024 * 1024;
// One origin's relays waiting for one receiver: 31 such lanes hold under
// 2 MiB, and 256 calls are 25 seconds of normal play.
constexpr size_t kRelayLaneBytes = 64 * 1024;
constexpr size_t kRelayLaneMessages = 256;
// The least the transport is handed for a connection at a time.
constexpr size_t kMinimumWindowBytes = 64 * 1024;
// A connection that took less than the floor (below) a second over this
// many seconds, while at least the floor waited for it throughout, is closed.
constexpr int kSlowReaderSeconds = 10;
// A peer announcing a smaller downstream bandwidth (bytes a second) is taken
// to have this much: below it the transport's throttle would keep nearly everything
// waiting. An announcement of 0 (no limit) stays as it is.
constexpr uint32_t kMinimumIncomingBandwidth = 16 * 1024;
// What arrives in pieces waits in the transport until whole (each connection
// may hold up to the largest packet): what has arrived of them, for all
// connections together, is at most this much, and one still in the
// handshake holds no more than its messages. Past it the holder furthest over
// its share gives way, but never one whose packet is arriving at the floor or
// faster (kMinimumIncomingBandwidth, over the last two seconds, or in its
// first second): it is whole within a minute.
constexpr size_t kMaximumReassemblyBytes = 8 * 1024 * 1024;
constexpr size_t kHandshakeReassemblyBytes = 256;
// Messages that arrived and wait for the peer's owner to take them, each
// connection's in turn: all connections together hold at most this much
// beside each one's largest waiting message, past which the one furthest
// over an equal share of it gives way. A message is whole by the time it
// waits here, so one message alone (up to kMaximumPacketBytes) never counts
// against its sender, however large: an honest sender's large call is taken
// in its next turn, while a flood of small ones counts in full.
constexpr size_t kMaximumIncomingBytes = 8 * 1024 * 1024;
// When this much that waited has gone since the allocator last handed pages
// back (a closed or departed reader's backlog), it hands them back again.
constexpr size_t kTrimAfterBytes = 4 * 1024 * 1024;

// Connection events and pongs are the peer's own reports: a remote peer's
// message that poses as one (say a forged 19, ending another's connection in
// its name) is dropped.
bool IsPeerReportIdentifier(int identifier);

class PeerTransport
{
public:
    // The transport's own record of a connection, handed to the core when
    // the connection opens and back with every call about it.
    typedef void* Handle;

    // A connection's figures as the transport keeps them, in its own units
    // (ENet's: milliseconds, a throttle over its scale, bytes).
    struct Figures
    {
        // The mean round trip, in milliseconds, and the least single one
        // measured (0: not known).
        uint32_t roundTripMs = 0;
        uint32_t leastRoundTripMs = 0;
        // The share of the window the transport lets out now, over its scale.
        uint32_t packetThrottle = 1;
        uint32_t packetThrottleScale = 1;
        // Reliable data the transport keeps in transit at most, and its
        // datagram's size.
        uint32_t windowSize = 0;
        uint32_t mtu = 0;
        // Of the data of the messages it was handed and holds: what the
        // connection has not acknowledged yet, and of that what has not been
        // put on the wire once (fragments count as they go), and what it
        // sends again on a time-out (taken back to go again, whether or not
        // its window has let the copy out yet: lost on the way, as far as it
        // knows); a transport that does not report them leaves `progress`
        // false.
        bool progress = false;
        size_t unacknowledgedBytes = 0;
        size_t unsentBytes = 0;
        size_t resentBytes = 0;
        // What it has not acknowledged of the pieces it sent (a copy of them)
        // before one the connection acknowledged: lost on the way.
        size_t lostBytes = 0;
        // Of what it sends again, what it holds taken back with no copy on
        // the wire since (its window holds it back), and of that what is
        // lost on the way as above.
        size_t heldBytes = 0;
        size_t heldLostBytes = 0;
        // All along: the data of copies the connection acknowledged after it
        // had acknowledged an earlier copy (sent again on a time-out while
        // the first waited at its reader, which then read both).
        uint64_t readAgainBytes = 0;
        // Of those copies, the ones that ended a message.
        uint64_t readAgainMessages = 0;
        // The downstream bandwidth the remote side announces (bytes a second;
        // 0: no limit).
        uint32_t incomingBandwidth = 0;
        // Incoming packets not yet whole: what has arrived of them, and the
        // whole length they announce.
        size_t unfinishedArrived = 0;
        size_t unfinishedAnnounced = 0;
    };

    virtual ~PeerTransport() = default;
    // Hands a message to the transport. Once the transport lets go of it, it
    // calls PeerCore::Released with its link, origin and length (taken: the
    // connection took it). False: refused at once (nothing is released).
    // The message's flags are its PacketReliability.
    virtual bool Hand(Handle handle, uint64_t link, const SendLanes::Message& message) = 0;
    virtual void GetFigures(Handle handle, Figures& figures) const = 0;
    // The core gave up on the connection (its line written, its notice
    // queued, its lanes freed): the transport lets it go at once.
    virtual void Drop(Handle handle) = 0;
    // What of its messages' data the transport may keep in flight to the
    // connection, its pieces let out as the reader takes them (0: as much as
    // its own window lets): so a large message, handed whole, does not fill
    // a slow reader's link either.
    virtual void Pace(Handle, size_t) {}
    // Before the core makes a connection give way for what arrived
    // unfinished: a transport that keeps those figures as they move makes
    // them exact for every connection (a piece may have been dropped unseen).
    virtual void RecountUnfinished() {}
};

// The lanes' sizes the kit's peers use (SendLanes says why each is what it is).
SendLanesOptions KitLaneOptions();

// What a core is made with: the kit's figures unless a test moves them.
struct PeerCoreOptions
{
    SendLanesOptions lanes = KitLaneOptions();
    // What has arrived of incoming packets not yet whole, for all
    // connections, and the rate at which one arriving never gives way.
    size_t maximumReassemblyBytes = kMaximumReassemblyBytes;
    uint32_t minimumIncomingBandwidth = kMinimumIncomingBandwidth;
    // What messages waiting to be taken may hold, for all connections.
    size_t maximumIncomingBytes = kMaximumIncomingBytes;
    // The records a connection keeps of pieces the transport sent again and
    // the reader acknowledged (what it then reads again is counted by them).
    size_t resentRecords = 4096;
};

class PeerCore
{
public:
    // A connection's name in the core (and its lanes').
    typedef uint64_t Link;

    PeerCore(PeerTransport& transport, ClockSource& clock, const SendLanesOptions& options = KitLaneOptions());
    PeerCore(PeerTransport& transport, ClockSource& clock, const PeerCoreOptions& options);
    ~PeerCore();
    PeerCore(const PeerCore&) = delete;
    PeerCore& operator=(const PeerCore&) = delete;

    // ---- Connections past the handshake
    // `clockOffsetMs`: the remote clock minus ours (time stamps arrive in ours).
    Link Open(PeerTransport::Handle handle, const SystemAddress& address, const NetworkGUID& guid,
              int64_t clockOffsetMs);
    // The transport forgot the connection: what waited for it is freed (no
    // line, no notice; the transport reports its end itself).
    void Close(Link link);
    // The server closes the connection at `address`: what it sent that still
    // waits to be taken goes with it, unhandled (a close is its last word).
    void DropWaiting(const SystemAddress& address);
    bool IsOpen(const SystemAddress& address) const;
    int CountOpen() const { return static_cast<int>(m_Links.size()); }
    // Forgets every connection and everything queued (the transport shuts down).
    void Clear();

    // ---- Sends (NetworkPeer's, with the same meaning)
    bool Send(const uint8_t* data, size_t length, PacketReliability reliability, int channel,
              const SystemAddress& address, bool broadcast);
    RelayVerdict MayRelay(const SystemAddress& cause, size_t bytes, size_t recipients) const;
    bool HasLaneRoom(const SystemAddress& cause, size_t bytes, const SystemAddress& receiver) const;
    size_t SendReplay(const SystemAddress& address, NetworkPeer::ReplaySource next, NetworkPeer::ReplayBacklog backlog);
    void SetCause(const SystemAddress& cause) { m_Cause = cause; }
    void SetSubject(const SendSubject& subject) { m_Subject = subject; }
    bool RPC(const std::string& name, const BitStream* parameters, PacketReliability reliability, int channel,
             const SystemAddress& address, bool broadcast, const uint64_t* timestamp);
    bool RPCThroughProxy(const std::string& name, const BitStream* parameters, PacketReliability reliability,
                         int channel, const SystemAddress& proxy, const SystemAddress& target,
                         const uint64_t* timestamp);
    void RegisterRPC(const std::string& name, RPCHandler handler);
    void UnregisterRPC(const std::string& name);
    bool HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender, std::string& error);

    // ---- What arrives
    // A message from an open connection: a time stamp is put in our time; one
    // posing as the peer's own report is dropped.
    void Deliver(Link link, const uint8_t* data, size_t length);
    // The peer's own report (a connection event) from `address`: it waits
    // in the address's turn, and counts nothing toward the bound on what
    // arrived (nothing of it came from the connection).
    void Notice(int identifier, const SystemAddress& address, const NetworkGUID& guid);
    // A packet made by the transport itself (a pong); the core owns it.
    void Push(NetworkPacket* packet);
    bool HasIncoming() const { return !m_Turn.empty(); }
    // The next packet, or null; the caller deletes it. Each source address's
    // packets keep their order, and the sources are taken in turn, one
    // packet each, so a flood from one holds no other's back.
    NetworkPacket* Take();

    // ---- The transport's side
    // A transport whose figures cost little to read reports, with each call,
    // the connections whose figures can have changed (what moved); the forms
    // without a list read every connection's, for a transport that keeps no
    // such record.
    // The transport let go of a message it was handed.
    void Released(Link link, SendLanes::Origin origin, size_t length, bool taken);
    // Closes what holds too much of the incoming packets not yet whole: the
    // connections' figures are read (all, or those listed), and only a total
    // past the bound costs a look at the others.
    void BoundReassembly();
    void BoundReassembly(const std::vector<Link>& changed);
    // After the transport was serviced: the windows follow its figures, slow
    // readers are judged, the connections given up on are dropped and the
    // windows refilled.
    void AfterService();
    // The same, once a service, for the connections listed alone: their
    // windows follow their figures and are refilled. Slow readers are judged
    // once a frame (EndFrame).
    void AfterService(const std::vector<Link>& touched);
    // Once a frame, before the transport sends: every window follows its
    // connection's figures, slow readers are judged as of `readAt` (when the
    // frame's service read what arrived, the moment the figures are from)
    // and the windows refilled.
    void EndFrame(double readAt);
    // Hands the transport what every window has room for.
    void FillWindows();
    // Hands the allocator's pages back once a large backlog has gone.
    void HandPagesBack();

    // ---- Figures
    struct TransportState
    {
        size_t queuedBytes = 0;
        size_t queuedPackets = 0;
        // Of them: the peer's own sends (its bound's), and relays.
        size_t ownBytes = 0;
        size_t ownPackets = 0;
        size_t relayedBytes = 0;
        // What the transport holds of it.
        size_t windowBytes = 0;
        uint32_t incomingBandwidth = 0;
        // Of its incoming packets not yet whole: what arrived, what they announce.
        size_t unfinishedArrived = 0;
        size_t unfinishedAnnounced = 0;
        // What its reader read twice: copies sent again after a time-out.
        uint64_t readAgainBytes = 0;
        // What was lost on the way and not yet acknowledged, and what the
        // transport sends again on a time-out.
        size_t lostBytes = 0;
        size_t resentBytes = 0;
        // The least single round trip the transport measured (milliseconds;
        // 0: none yet).
        uint32_t leastRoundTripMs = 0;
    };
    bool GetTransportState(const SystemAddress& address, TransportState& state) const;
    size_t GetWaitingBytes() const { return m_Lanes.GetWaitingBytes(); }
    size_t GetQueuedBytes() const { return m_Lanes.GetQueuedBytes(); }
    size_t GetRelayedBytes(const SystemAddress& origin) const;
    size_t CountPageHandBacks() const { return m_PageHandBacks; }
    const SendLanes& GetLanes() const { return m_Lanes; }
    // The links it looked at to find one (not by its name's map): a close
    // looks at a few, however many are open.
    uint64_t CountLinksLooked() const { return m_LinksLooked; }
    // The core's work all along: its lanes' looks (SendLanes::CountLanesLooked)
    // and its own into what arrived and waits to be taken (each source's
    // record kept in the index of who holds most beyond its largest message,
    // and each look at that index's top). It grows with what arrives and is
    // taken, never with the connections that wait.
    uint64_t CountLooked() const { return m_Lanes.CountLanesLooked() + m_IncomingLooked; }
    // Connections whose windows were looked at for what may go, all along:
    // each once a frame, and once for each send queued for it or each
    // service in which something of it moved; never all of them for one.
    uint64_t CountWindowsLooked() const { return m_WindowsLooked; }

private:
    struct LinkRecord
    {
        Link link = 0;
        PeerTransport::Handle handle = nullptr;
        SystemAddress address;
        NetworkGUID guid;
        int64_t clockOffsetMs = 0;
        // What it holds of incoming packets not yet whole, as last read, and
        // that holding at its changes, at least a quarter of a second apart,
        // over the last two seconds: how fast they arrive.
        size_t unfinishedHolding = 0;
        std::deque<std::pair<double, size_t>> unfinished;
    };
    // What arrived from one address and waits to be taken, each packet with
    // what it counts toward the bound (a notice of our own counts nothing).
    struct Waiting
    {
        std::unique_ptr<NetworkPacket> packet;
        size_t bytes = 0;
    };
    struct Source
    {
        SystemAddress address;
        // From the pools: a source is made when its first message arrives
        // and let go when its last is taken, so a sender of a message now and
        // then makes and frees both queues' blocks for each one.
        PooledDeque<Waiting> packets;
        size_t bytes = 0;
        // The largest of its waiting messages as they leave in order: each
        // counted size that no later one is larger than, largest first.
        PooledDeque<size_t> largest;
        // What it holds beside its largest message, as the index has it.
        size_t beyond = 0;
        // Its place in the turn order.
        std::list<uint64_t, PooledAllocator<uint64_t>>::iterator turn;
    };

    static uint64_t AddressKey(const SystemAddress& address)
    {
        return (static_cast<uint64_t>(address.binaryAddress) << 16) | address.port;
    }
    LinkRecord* Find(Link link);
    LinkRecord* Find(const SystemAddress& address);
    const LinkRecord* Find(const SystemAddress& address) const;
    void FillWindow(LinkRecord& record);
    // The window follows the transport's figures of the connection.
    void FollowFigures(const LinkRecord& record);
    // Notes what the connection holds of incoming packets not yet whole.
    void NoteUnfinished(LinkRecord& record, const PeerTransport::Figures& figures, double now);
    // Past the bound: the holder furthest over its share that is not
    // arriving at the floor gives way, until the rest fit.
    void GiveWayUnfinished(double now);
    // Closes the connections the lanes gave up on.
    void CloseGivenWay();
    // Gives up on a connection: its line, its notice, its lanes, the transport.
    void GiveUp(Link link, const std::string& line);

    PeerTransport& m_Transport;
    ClockSource& m_Clock;
    SendLanes m_Lanes;
    size_t m_MaximumReassemblyBytes = kMaximumReassemblyBytes;
    uint32_t m_MinimumIncomingBandwidth = kMinimumIncomingBandwidth;
    size_t m_MaximumIncomingBytes = kMaximumIncomingBytes;
    // In the order they opened (the order sends to many take), and by name
    // and address: a message or a send finds its connection at once.
    std::vector<std::unique_ptr<LinkRecord>> m_Links;
    std::unordered_map<Link, LinkRecord*> m_ByLink;
    std::unordered_map<uint64_t, LinkRecord*> m_ByAddress;
    Link m_NextLink = 0;
    uint64_t m_LinksLooked = 0;
    // What all connections hold of incoming packets not yet whole.
    size_t m_UnfinishedTotal = 0;
    // `counted`: toward the bound on what waits (what arrived; not a notice).
    void Queue(std::unique_ptr<NetworkPacket> packet, bool counted);
    // The source's place in the index follows what it holds beside its
    // largest message.
    void Reindex(uint64_t key, Source& source);
    // While all together hold more than the bound, closes the connection
    // furthest over its share of what waits to be taken.
    void BoundIncoming();

    // By address, and their addresses in turn order; the index below too
    // from the pools, as it changes with each message that arrives.
    PooledHashMap<uint64_t, Source> m_Sources;
    std::list<uint64_t, PooledAllocator<uint64_t>> m_Turn;
    size_t m_IncomingBytes = 0;
    // The sources holding any of it, and those holding more than their
    // largest message, by what they hold beside it (the furthest over last).
    size_t m_IncomingHolders = 0;
    PooledSet<std::pair<size_t, uint64_t>> m_Beyond;
    uint64_t m_IncomingLooked = 0;
    // Transparent: a call's name is looked up where it lies in the frame.
    std::map<std::string, RPCHandler, std::less<>> m_RPCs;
    SystemAddress m_Cause;
    SendSubject m_Subject;
    // The most that waited since the pages were last handed back.
    size_t m_WaitingHigh = 0;
    size_t m_PageHandBacks = 0;
    uint64_t m_WindowsLooked = 0;
};
