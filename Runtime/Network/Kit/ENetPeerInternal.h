#pragma once
// What the kit's ENet peer shares between its files: its connection record,
// the charge each packet handed to ENet carries, and a few helpers.

#include "Runtime/Network/Kit/ENetNetworkPeer.h"

#include <enet/enet.h>

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace enet_peer
{
// Our own connection messages ride ENet's connection before the engine sees
// it, led by this marker.
constexpr uint8_t kHandshakeMarker = 255;
constexpr size_t kNonceBytes = 16;
// Reliable delivery without the order of a caller's channel: one channel past
// the caller's.
constexpr int kUnorderedChannel = kKitChannelCount;
constexpr int kENetChannelCount = kKitChannelCount + 1;

inline SystemAddress FromENet(const ENetAddress& address)
{
    SystemAddress result;
    result.binaryAddress = address.host;
    result.port = address.port;
    return result;
}

// The header of the datagram `host` is receiving, as ENet reads it (no
// compressor is set): the peer it is addressed to (ENet's largest peer ID:
// none), its flags, and where its first command starts. At least two bytes.
struct DatagramHeader
{
    uint16_t peerID = 0;
    uint16_t target = 0;
    size_t size = 0;
};

inline DatagramHeader ReadDatagramHeader(const ENetHost& host)
{
    DatagramHeader header;
    header.peerID = static_cast<uint16_t>((host.receivedData[0] << 8) | host.receivedData[1]);
    header.target =
        header.peerID & ~static_cast<uint16_t>(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    header.size = ((header.peerID & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) != 0 ? sizeof(ENetProtocolHeader) : 2) +
                  (host.checksum != nullptr ? sizeof(enet_uint32) : 0);
    return header;
}

inline std::string AddressText(const SystemAddress& address)
{
    return SystemAddressText(address);
}
} // namespace enet_peer

namespace enet_peer
{
// A reliable command of ours that ENet has put on the wire and that has not
// been acknowledged yet, by its channel and sequence (as acknowledgements
// name it).
struct InFlight
{
    ENetNetworkPeer::Charge* charge = nullptr;
    uint32_t length = 0;
    // How often ENet put it on the wire: past once, on its time-outs.
    uint32_t sends = 0;
    // Whether it ends its message.
    bool last = false;
    // The order of its first and its latest copy among all the ledger's
    // sends, and the latest's send time as ENet stamps a datagram (what an
    // acknowledgement echoes); whether it is counted lost (a piece sent
    // after a copy of it was acknowledged first).
    uint64_t firstStamp = 0;
    uint64_t lastStamp = 0;
    uint16_t lastMs = 0;
    // When ENet put its first copies after the first on the wire (its clock;
    // later ones go as the latest).
    std::array<uint32_t, 3> againMs{};
    bool lost = false;
    // Whether ENet sends it again: it took it back on a time-out (put a copy
    // on the wire since or not: its window may hold it back).
    bool again = false;
    // Whether ENet holds it taken back, no copy on the wire since.
    bool held = false;
    // ENet's time-out for its first copy; each copy after doubles it.
    uint32_t firstTimeoutMs = 0;
};

// Fragments ENet sent again that the reader has acknowledged once, by
// channel and sequence: each later acknowledgement is of a copy the reader
// read again (ENet drops those acknowledgements unseen).
struct Resent
{
    uint32_t length = 0;
    uint32_t copies = 0;
    uint32_t atMs = 0;
    bool last = false;
    // When ENet put its latest copy on the wire, and its first ones after
    // the first (its clock).
    uint32_t lastSentMs = 0;
    std::array<uint32_t, 3> againMs{};
    // Whether the acknowledgement it was made by answered its latest copy
    // (the copies it awaits went before it).
    bool answeredLatest = false;
};

// The records of a connection's resent fragments, kept in the order they
// were made (ENet's clock only moves on), so the oldest expire first and a
// new record looks at no more than what expires: an acknowledgement never
// walks the records that wait, however many a slow reader's resends leave.
class ResentRecords
{
public:
    // Makes (or renews) `key`'s record at `record.atMs`; when `most` are
    // kept, records older than `keepMs` go first; with none of those the
    // oldest goes into `evicted` (without it, no record is made).
    // Returns the records it looked at.
    size_t Note(uint32_t key, const Resent& record, size_t most, uint32_t keepMs, Resent* evicted = nullptr);
    // A later acknowledgement of `key`: its record, one copy fewer (gone at
    // none); false without one.
    bool TakeCopy(uint32_t key, Resent& taken);
    size_t Size() const { return m_Records.size(); }

private:
    struct Entry
    {
        Resent record;
        std::list<uint32_t>::iterator order;
    };
    void Erase(std::unordered_map<uint32_t, Entry>::iterator at);

    std::unordered_map<uint32_t, Entry> m_Records;
    // Their keys, oldest first.
    std::list<uint32_t> m_Order;
};

// The copies of records that full records let go, counted as read once the
// reader acknowledges a datagram ENet sent with their latest copy (a link
// delivers in the order it was handed), not as they go nor a round trip
// after their record: a queue ahead of the reader may hold them far longer
// than ENet's round trip shows, and counted early they fall in a span before
// the one the reader read them in, leaving that one short. Kept by when
// their latest copy went (a piece sent again more often went later than one
// let go after it, and holds none back) and counted from the earliest.
class AwaitedCopies
{
public:
    void Add(uint32_t lastSentMs, uint64_t bytes, uint64_t messages);
    // What an acknowledgement of a datagram sent at `acknowledgedSentMs`
    // (ENet's clock) shows read, added to `bytes` and `messages`. Returns
    // the entries it looked at.
    size_t Release(uint32_t acknowledgedSentMs, uint64_t& bytes, uint64_t& messages);
    size_t Size() const { return m_Awaited.size(); }

private:
    struct Entry
    {
        uint32_t lastSentMs = 0;
        uint64_t bytes = 0;
        uint64_t messages = 0;
    };
    // The earliest on top (ENet's clock wraps: compared by difference).
    struct Later
    {
        bool operator()(const Entry& a, const Entry& b) const
        {
            return static_cast<int32_t>(a.lastSentMs - b.lastSentMs) > 0;
        }
    };
    std::priority_queue<Entry, std::vector<Entry>, Later> m_Awaited;
};

// What ENet holds of a connection's messages, kept as it moves: counted as
// ENet is handed a message, puts its pieces on the wire (its compressor hook
// sees every datagram it sends), is told of their acknowledgements (the
// receive hook sees every datagram before ENet takes it) and frees it. So
// reading a connection's figures costs nothing, however much ENet holds.
// Outlives its connection while ENet still holds a message of it (its
// connection and each message hold it; one thread only).
struct Ledger
{
    int holders = 1;
    // The ENet peer its connection speaks through, and when the reader last
    // acknowledged one of its pieces (ENet's milliseconds).
    ENetPeer* peer = nullptr;
    uint32_t lastAcknowledgedMs = 0;
    // A channel's pieces on the wire and not yet acknowledged, in their
    // sequence from `base` (ENet numbers them one by one as it queues them,
    // and sends them first in that order): found by their number at once.
    struct Channel
    {
        uint16_t base = 0;
        std::deque<InFlight> pieces;
    };
    std::array<std::unique_ptr<Channel>, kENetChannelCount> channels;

    InFlight* Find(uint8_t channel, uint16_t sequence)
    {
        if (channel >= channels.size() || !channels[channel])
            return nullptr;
        Channel& each = *channels[channel];
        const auto index = static_cast<uint16_t>(sequence - each.base);
        if (index >= each.pieces.size() || each.pieces[index].charge == nullptr)
            return nullptr;
        return &each.pieces[index];
    }
    // The piece's place, made as ENet puts it on the wire the first time
    // (null: not one this ledger can hold).
    InFlight* Place(uint8_t channel, uint16_t sequence)
    {
        if (channel >= channels.size())
            return nullptr;
        if (!channels[channel])
            channels[channel] = std::make_unique<Channel>();
        Channel& each = *channels[channel];
        if (each.pieces.empty())
            each.base = sequence;
        const auto index = static_cast<uint16_t>(sequence - each.base);
        // ENet keeps far fewer in flight; a number behind the oldest is none
        // of these.
        if (index >= 0x8000u)
            return nullptr;
        if (index >= each.pieces.size())
            each.pieces.resize(static_cast<size_t>(index) + 1);
        return &each.pieces[index];
    }
    // Every send of a reliable piece, in order, until a later one is
    // acknowledged: a piece with a copy sent before an acknowledged one was
    // lost on the way (the reader acknowledges in the order pieces reach
    // it), and is what the reader could not take until it is acknowledged.
    // Each send is looked at once, as the acknowledgements pass it.
    struct Sent
    {
        uint8_t channel = 0;
        uint16_t sequence = 0;
        uint64_t stamp = 0;
    };
    std::deque<Sent> sends;
    uint64_t stamps = 0;
    uint64_t newestAcknowledged = 0;
    size_t lost = 0;
    void Acknowledged(uint64_t stamp)
    {
        if (stamp <= newestAcknowledged)
            return;
        newestAcknowledged = stamp;
        while (!sends.empty() && sends.front().stamp < stamp)
        {
            const Sent sent = sends.front();
            sends.pop_front();
            InFlight* piece = Find(sent.channel, sent.sequence);
            if (piece != nullptr && !piece->lost)
            {
                piece->lost = true;
                lost += piece->length;
                if (piece->held)
                    heldLost += piece->length;
            }
        }
    }

    // The piece is acknowledged or let go of: the oldest gone go.
    void Remove(uint8_t channel, InFlight& piece)
    {
        PutOnWire(piece);
        if (piece.lost)
            lost -= std::min<size_t>(lost, piece.length);
        if (piece.again)
            resent -= std::min<size_t>(resent, piece.length);
        piece.lost = false;
        piece.again = false;
        piece.charge = nullptr;
        Channel& each = *channels[channel];
        while (!each.pieces.empty() && each.pieces.front().charge == nullptr)
        {
            each.pieces.pop_front();
            ++each.base;
        }
    }

    // ENet takes the piece back to send it again: counted once, until it is
    // acknowledged or let go of.
    void SendsAgain(InFlight& piece)
    {
        if (piece.again)
            return;
        piece.again = true;
        resent += piece.length;
    }

    // ENet takes the piece back on its time-out and holds it until its
    // window lets a copy out again.
    void TakenBack(InFlight& piece)
    {
        SendsAgain(piece);
        if (piece.held)
            return;
        piece.held = true;
        held += piece.length;
        if (piece.lost)
            heldLost += piece.length;
    }
    // A copy of the piece is on the wire again (or it is gone).
    void PutOnWire(InFlight& piece)
    {
        if (!piece.held)
            return;
        piece.held = false;
        held -= std::min<size_t>(held, piece.length);
        if (piece.lost)
            heldLost -= std::min<size_t>(heldLost, piece.length);
    }

    // Of the messages handed and not yet freed: their data, what of it ENet
    // never put on the wire, what the reader acknowledged, and what waits to
    // be acknowledged as ENet sends it again.
    size_t handed = 0;
    size_t unsent = 0;
    size_t acknowledged = 0;
    size_t resent = 0;
    // Of what it sends again, what ENet holds taken back with no copy on the
    // wire, and of that what is counted lost.
    size_t held = 0;
    size_t heldLost = 0;
    ResentRecords resentAcknowledged;
    AwaitedCopies awaitedCopies;
    uint64_t readAgainBytes = 0;
    uint64_t readAgainMessages = 0;
    // The least round trip of a piece sent once, from its send to its first
    // acknowledgement (milliseconds; 0: none yet).
    uint32_t leastRoundTripMs = 0;
    // The handshake's latest message on the wire and not yet acknowledged
    // (in no window, so not among the pieces above): its round trip, taken
    // before any window fills the reader's link, is the path's as much as a
    // piece's. One at a time, a newer one in its place (the handshake sends
    // a message a turn, so hardly any goes untimed).
    struct HandshakeSend
    {
        uint8_t channel = 0;
        uint16_t sequence = 0;
        uint32_t sentMs = 0;
        uint32_t sends = 0;
    };
    HandshakeSend handshake;
};

inline uint32_t CommandKey(uint8_t channel, uint16_t sequence)
{
    return (static_cast<uint32_t>(channel) << 16) | sequence;
}

inline Ledger* Hold(Ledger* ledger)
{
    ++ledger->holders;
    return ledger;
}

inline void LetGo(Ledger* ledger)
{
    if (ledger != nullptr && --ledger->holders == 0)
        delete ledger;
}
} // namespace enet_peer

struct ENetNetworkPeer::Connection
{
    enum class State
    {
        kHandshake,
        kConnected,
    };

    ENetPeer* peer = nullptr;
    SystemAddress address;
    bool outgoing = false;
    State state = State::kHandshake;
    // Its place among the peer's connections, in the order they were made.
    uint64_t order = 0;
    uint64_t startMs = 0;
    uint64_t windowMs = 0;
    NetworkGUID remoteGUID;
    // The remote clock minus ours, from the handshake.
    int64_t clockOffsetMs = 0;
    std::vector<uint8_t> password;
    uint8_t nonce[enet_peer::kNonceBytes] = {};
    bool helloSeen = false;
    bool challengeSeen = false;
    int badMessages = 0;
    // A client's messages from a server that has taken its answer: ENet's
    // channels do not keep the acceptance ahead of them, so they wait for it.
    std::vector<std::vector<uint8_t>> early;
    // Its name in the core (its lanes), from the end of the handshake.
    PeerCore::Link link = 0;
    enet_peer::Ledger* ledger = new enet_peer::Ledger;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { enet_peer::LetGo(ledger); }
    // Of incoming packets not yet whole: what has arrived of each, by its
    // reliability, channel and sequence, as ENet last held it, and all
    // together.
    std::unordered_map<uint64_t, size_t> unfinished;
    size_t unfinishedArrived = 0;
    // Where ENet keeps each reliable packet not yet handed up that a piece
    // was found in, by its key and by its packet: its command stays put
    // until ENet hands the packet up (we see it go) or resets the peer's
    // queues (the peer leaves the connected state first), so a piece sent
    // again into the middle of a long wait is found without a walk.
    std::unordered_map<uint64_t, const ENetIncomingCommand*> found;
    std::unordered_map<const ENetPacket*, uint64_t> foundByPacket;
    // ENet's own window for the peer (from the bandwidths), and the one the
    // core paced it to (0: none yet).
    uint32_t ownWindow = 0;
    uint32_t pacedWindow = 0;
    // What the core last asked it be paced to (0: ENet's own window).
    size_t pacedBytes = 0;
};

// What a packet handed to ENet carries until ENet frees it: the connection
// whose window holds it (the handshake's messages carry none), and its part
// of that connection's ledger.
struct ENetNetworkPeer::Charge
{
    // Marks a charge made by CreatePacket, found just before its data.
    static constexpr uint64_t kMagic = 0x56454C544F434847ULL;
    uint64_t magic = kMagic;
    // The connection's core (null: a handshake message, charged to none:
    // its ledger, if any, only times its round trip).
    PeerCore* owner = nullptr;
    ENetNetworkPeer* peer = nullptr;
    PeerCore::Link link = 0;
    size_t bytes = 0;
    SendLanes::Origin origin = SendLanes::kOwn;
    // ENet's copy of the data: its pieces on the wire point into it.
    const uint8_t* data = nullptr;
    enet_peer::Ledger* ledger = nullptr;
    size_t unsent = 0;
    size_t acknowledged = 0;
    // Its reliable pieces on the wire and not yet acknowledged, by channel
    // and sequence (most messages go in one).
    uint32_t firstInFlight = 0;
    bool hasInFlight = false;
    std::vector<uint32_t> moreInFlight;
};
