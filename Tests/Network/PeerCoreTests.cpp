// The kit's PeerCore over a simulated transport (no sockets), and its lanes:
// the window from the transport's own figures, unfinished packets counted by
// what arrived, what arrived taken each source's in turn, close lines, and
// the order, turns and judging of the lanes.

#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/Kit/KitLog.h"
#include "Runtime/Network/Kit/PacketIdentifiers.h"
#include "Runtime/Network/Kit/PeerCore.h"
#include "Runtime/Network/Kit/SendLanes.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Network/SimulatedTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
const SystemAddress kReader = SystemAddress::FromOctets(10, 7, 0, 1, 5000);
const SystemAddress kSlow = SystemAddress::FromOctets(10, 7, 0, 2, 5000);

std::vector<std::string> gCoreLines;
void CaptureCoreLine(KitLogLevel, const std::string& message)
{
    gCoreLines.push_back(message);
}
bool RefuseEveryLine(KitLogLevel, const SystemAddress&)
{
    return false;
}

// The kit's lines captured, every line about a peer's address refused (as
// a budget another's doing spent would).
struct SpentBudgets
{
    SpentBudgets()
    {
        gCoreLines.clear();
        SetKitLogSink(&CaptureCoreLine);
        SetKitLogGate(&RefuseEveryLine);
    }
    ~SpentBudgets()
    {
        SetKitLogSink(nullptr);
        SetKitLogGate(nullptr);
    }
};

size_t CountLines(const std::string& text)
{
    return static_cast<size_t>(std::count_if(gCoreLines.begin(), gCoreLines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

bool SawNotice(PeerCore& core, int identifier, const SystemAddress& from)
{
    bool saw = false;
    while (NetworkPacket* packet = core.Take())
    {
        saw = saw || (packet->GetIdentifier() == identifier && packet->systemAddress == from);
        delete packet;
    }
    return saw;
}
} // namespace

// The transport reports its figures as ENet keeps them; the core turns them
// into the window, and a reader that takes nothing is judged slow once ten
// seconds have passed (a round trip of 200 ms, as milliseconds).
// - A throttle of 8 over 32 on a 65,536-byte window lets 16,384 bytes out a
//   round trip, so the window is 32,768 bytes: 27 messages of 1,000 bytes
//   (1,256 with what is kept beside each), the largest left out.
// - What ENet sends again counts as taken for one fragment alone (one lost on
//   the way and sent again and again): with a throttle at 0 and a
//   1,000-byte datagram ENet lets out a datagram a round trip, the window is
//   two messages, and ENet sending all of it again excuses nothing.
// - Unless all ENet has on the wire was lost on the way (the reader
//   acknowledged a piece sent after it) and it holds the rest taken back:
//   the reader of 27 messages, one of them on the wire and lost, can take
//   nothing until that one is acknowledged, and is kept. Held back behind a
//   piece not known lost, or by a reader that passed over nothing, it is
//   not.
TEST(PeerCore, TheWindowAndTheRuleTakeTheTransportsFiguresInItsOwnUnits)
{
    struct Case
    {
        const char* what;
        uint32_t packetThrottle;
        uint32_t mtu;
        size_t handed;
        size_t resentBytes;
        size_t lostBytes;
        size_t heldBytes;
        size_t heldLostBytes;
        bool closed;
    };
    const Case cases[] = {
        {"a throttle of 8 over 32", 8, 1392, 27, 0, 0, 0, 0, true},
        {"its whole window sent again", 0, 1000, 2, 2000, 0, 0, 0, true},
        {"the rest held behind a lost piece", 8, 1392, 27, 27000, 1000, 26000, 0, false},
        {"held by a reader that passed over nothing", 8, 1392, 27, 27000, 0, 26000, 0, true},
        {"held behind a piece not known lost", 8, 1392, 27, 27000, 1000, 26000, 1000, true},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.what);
        SteppedClockSource clock(0.0, 0.0);
        SimulatedTransport transport;
        PeerCore core(transport, clock);
        SimulatedTransport::Connection& reader = transport.Open(core, kReader);
        reader.figures.packetThrottle = each.packetThrottle;
        reader.figures.mtu = each.mtu;
        reader.figures.roundTripMs = 200;
        core.AfterService();
        const std::vector<uint8_t> message(1000, 7);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(
                core.Send(message.data(), message.size(), PacketReliability::kReliableOrdered, 0, kReader, false));
        ASSERT_EQ(reader.handed.size(), each.handed);
        reader.figures.resentBytes = each.resentBytes;
        reader.figures.lostBytes = each.lostBytes;
        reader.figures.heldBytes = each.heldBytes;
        reader.figures.heldLostBytes = each.heldLostBytes;

        SpentBudgets budgets;
        for (int second = 1; second <= 12 && !reader.dropped; ++second)
        {
            clock.Advance(1.0);
            core.AfterService();
        }
        EXPECT_EQ(reader.dropped, each.closed);
        EXPECT_EQ(SawNotice(core, kPacketConnectionLost, kReader), each.closed);
        EXPECT_EQ(CountLines("bytes a second over 10 seconds while at least"), each.closed ? 1u : 0u);
    }
}

// What arrived of a packet not yet whole counts, not what its first piece
// announces: 29 connections each holding a 1,200-byte piece of a packet that
// announces 280,000 bytes close nobody beside an honest 300,000-byte packet.
// Past the bound, the holder furthest over its share that is not arriving at
// the floor gives way; one arriving at the floor or faster never does, until
// it stops short.
TEST(PeerCore, UnfinishedPacketsCountWhatArrivedAndASenderAtTheFloorNeverGivesWay)
{
    SteppedClockSource clock(0.0, 0.0);
    {
        SimulatedTransport transport;
        PeerCore core(transport, clock);
        std::vector<SimulatedTransport::Connection*> pieces;
        for (uint8_t i = 0; i < 29; ++i)
        {
            pieces.push_back(&transport.Open(core, SystemAddress::FromOctets(10, 8, 0, i, 4000)));
            pieces.back()->figures.unfinishedArrived = 1200;
            pieces.back()->figures.unfinishedAnnounced = 280 * 1000;
        }
        SimulatedTransport::Connection& honest = transport.Open(core, kReader);
        core.BoundReassembly();
        clock.Advance(10.0);
        honest.figures.unfinishedArrived = 100 * 1000;
        honest.figures.unfinishedAnnounced = 300 * 1000;
        core.BoundReassembly();
        clock.Advance(1.0);
        honest.figures.unfinishedArrived = 300 * 1000 - 1;
        core.BoundReassembly();
        EXPECT_FALSE(honest.dropped);
        for (const SimulatedTransport::Connection* each : pieces)
            EXPECT_FALSE(each->dropped);
    }
    SimulatedTransport transport;
    PeerCore core(transport, clock);
    SimulatedTransport::Connection& slow = transport.Open(core, kSlow);
    SimulatedTransport::Connection& fast = transport.Open(core, kReader);
    SimulatedTransport::Connection& little = transport.Open(core, SystemAddress::FromOctets(10, 7, 0, 3, 5000));
    const size_t mebibyte = 1024 * 1024;
    // The slow one's 5 MiB and the little one's 2.5 MiB stopped arriving ten
    // seconds ago; the fast one's comes at about 4 MiB a second.
    slow.figures.unfinishedArrived = 5 * mebibyte;
    little.figures.unfinishedArrived = 5 * mebibyte / 2;
    core.BoundReassembly();
    clock.Advance(10.0);
    fast.figures.unfinishedArrived = 100 * 1000;
    core.BoundReassembly();
    clock.Advance(1.0);
    fast.figures.unfinishedArrived = 4 * mebibyte;
    SpentBudgets budgets;
    core.BoundReassembly();
    EXPECT_TRUE(slow.dropped);
    EXPECT_FALSE(fast.dropped);
    EXPECT_FALSE(little.dropped);
    EXPECT_EQ(CountLines("which held the most of what arrived unfinished"), 1u);
    // The fast one holds the most, past the bound, and is still arriving:
    // the one left within its share stays too.
    clock.Advance(1.0);
    fast.figures.unfinishedArrived = 6 * mebibyte;
    core.BoundReassembly();
    EXPECT_FALSE(fast.dropped);
    EXPECT_FALSE(little.dropped);
    // Once it stops short, it is no longer arriving: it gives way.
    clock.Advance(2.5);
    core.BoundReassembly();
    EXPECT_TRUE(fast.dropped);
    EXPECT_FALSE(little.dropped);
}

// The bound and the rate at which a sender never gives way are the core's
// options: with 1 MiB and 64 KiB/s, two senders of 800,000 bytes, one
// arriving at about 48 KiB/s, pass the bound, and the one furthest over its
// share gives way although it arrives faster than the kit's 16 KiB/s. What
// it sent whole and still waits to be taken is not handled after its close;
// the other's is.
TEST(PeerCore, TheReassemblyBoundAndItsRateAreOptions)
{
    SteppedClockSource clock(0.0, 0.0);
    SimulatedTransport transport;
    PeerCoreOptions options;
    options.maximumReassemblyBytes = 1024 * 1024;
    options.minimumIncomingBandwidth = 64 * 1024;
    PeerCore core(transport, clock, options);
    SimulatedTransport::Connection& still = transport.Open(core, kSlow);
    SimulatedTransport::Connection& moving = transport.Open(core, kReader);
    const std::vector<uint8_t> whole = {200, 1};
    for (int i = 0; i < 3; ++i)
    {
        core.Deliver(still.link, whole.data(), whole.size());
        core.Deliver(moving.link, whole.data(), whole.size());
    }
    still.figures.unfinishedArrived = 700 * 1000;
    moving.figures.unfinishedArrived = 700 * 1000;
    core.BoundReassembly();
    clock.Advance(2.0);
    moving.figures.unfinishedArrived = 800 * 1000;
    SpentBudgets budgets;
    core.BoundReassembly();
    EXPECT_TRUE(moving.dropped);
    EXPECT_FALSE(still.dropped);
    EXPECT_EQ(CountLines("held more than 1048576 bytes of it"), 1u);
    int stillTaken = 0;
    std::vector<int> movingTaken;
    while (NetworkPacket* packet = core.Take())
    {
        if (packet->systemAddress == kSlow)
            stillTaken += packet->GetIdentifier() == 200;
        else
            movingTaken.push_back(packet->GetIdentifier());
        delete packet;
    }
    EXPECT_EQ(stillTaken, 3);
    EXPECT_EQ(movingTaken, std::vector<int>({kPacketConnectionLost}));
}

// What arrived waits to be taken each source's in turn: a flood of a hundred
// holds another's one message back by one; past what all may hold, the
// flood, far over its share, is closed (with its line and notice), and the
// others' messages stay.
TEST(PeerCore, WhatArrivedIsTakenEachSourcesInTurnAndAFloodPastItsShareGivesWay)
{
    SteppedClockSource clock(0.0, 0.0);
    SimulatedTransport transport;
    PeerCore core(transport, clock);
    SimulatedTransport::Connection& flood = transport.Open(core, kSlow);
    SimulatedTransport::Connection& reader = transport.Open(core, kReader);
    const std::vector<uint8_t> small = {200, 1};
    for (int i = 0; i < 100; ++i)
        core.Deliver(flood.link, small.data(), small.size());
    const std::vector<uint8_t> honest = {201, 2};
    core.Deliver(reader.link, honest.data(), honest.size());
    std::vector<SystemAddress> order;
    while (NetworkPacket* packet = core.Take())
    {
        order.push_back(packet->systemAddress);
        delete packet;
    }
    ASSERT_EQ(order.size(), 101u);
    EXPECT_EQ(order[1], kReader);

    SpentBudgets budgets;
    const std::vector<uint8_t> large(128 * 1024, 200);
    core.Deliver(reader.link, honest.data(), honest.size());
    for (int i = 0; i < 80 && !flood.dropped; ++i)
        core.Deliver(flood.link, large.data(), large.size());
    EXPECT_TRUE(flood.dropped);
    EXPECT_EQ(CountLines("which held the most beyond its share of the messages not yet handled"), 1u);
    bool honestStayed = false;
    bool lost = false;
    while (NetworkPacket* packet = core.Take())
    {
        honestStayed = honestStayed || (packet->systemAddress == kReader && packet->GetIdentifier() == 201);
        lost = lost || (packet->systemAddress == kSlow && packet->GetIdentifier() == kPacketConnectionLost);
        delete packet;
    }
    EXPECT_TRUE(honestStayed);
    EXPECT_TRUE(lost);
}

// What all connections' waiting messages may hold is what arrived from them:
// a notice of our own beside them (a player that left with messages still
// waiting) counts nothing toward it. Messages exactly at the bound close
// nobody; a byte more closes the one furthest over its share (six messages
// of 100 bytes: 500 beside its largest, over a third of 1,000), and the
// notice still comes in its turn.
TEST(PeerCore, TheIncomingBoundCountsWhatArrivedNotTheNoticesBesideIt)
{
    SteppedClockSource clock(0.0, 0.0);
    SimulatedTransport transport;
    PeerCoreOptions options;
    options.maximumIncomingBytes = 1000;
    PeerCore core(transport, clock, options);
    const SystemAddress kGone = SystemAddress::FromOctets(10, 7, 0, 3, 5000);
    SimulatedTransport::Connection& most = transport.Open(core, kSlow);
    SimulatedTransport::Connection& reader = transport.Open(core, kReader);
    SimulatedTransport::Connection& gone = transport.Open(core, kGone);
    const auto message = [](size_t bytes) { return std::vector<uint8_t>(bytes, 200); };
    for (int i = 0; i < 6; ++i)
        core.Deliver(most.link, message(100).data(), 100);
    core.Deliver(gone.link, message(100).data(), 100);
    core.Close(gone.link);
    core.Notice(kPacketDisconnectionNotification, kGone, {});
    core.Deliver(reader.link, message(300).data(), 300);
    EXPECT_FALSE(most.dropped);
    core.Deliver(reader.link, message(1).data(), 1);
    EXPECT_TRUE(most.dropped);
    EXPECT_FALSE(reader.dropped);
    std::vector<std::pair<SystemAddress, size_t>> taken;
    while (NetworkPacket* packet = core.Take())
    {
        if (packet->systemAddress != kSlow)
            taken.emplace_back(packet->systemAddress, packet->GetLength());
        delete packet;
    }
    const std::vector<std::pair<SystemAddress, size_t>> expected = {
        {kGone, 100}, {kReader, 300}, {kGone, 1}, {kReader, 1}};
    EXPECT_EQ(taken, expected);
}

// What counts against a sender follows what it holds as its messages are
// taken: once its large message of 600 bytes is taken, its four of 100 count
// 300 beside the largest that waits (a share of 1,000 over two holders is
// 500), and the other's 550 and 60 count 60. Past the bound nobody is closed
// until the first sender holds 600 beside its largest.
TEST(PeerCore, WhatCountsAgainstASenderFollowsItsMessagesAsTheyAreTaken)
{
    SteppedClockSource clock(0.0, 0.0);
    SimulatedTransport transport;
    PeerCoreOptions options;
    options.maximumIncomingBytes = 1000;
    PeerCore core(transport, clock, options);
    SimulatedTransport::Connection& many = transport.Open(core, kSlow);
    SimulatedTransport::Connection& other = transport.Open(core, kReader);
    const auto deliver = [&](SimulatedTransport::Connection& to, size_t bytes, int times) {
        const std::vector<uint8_t> message(bytes, 200);
        for (int i = 0; i < times; ++i)
            core.Deliver(to.link, message.data(), message.size());
    };
    deliver(many, 600, 1);
    deliver(many, 100, 1);
    NetworkPacket* first = core.Take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLength(), 600u);
    delete first;
    deliver(many, 100, 3);
    deliver(other, 550, 1);
    deliver(other, 60, 1);
    deliver(many, 100, 2);
    EXPECT_FALSE(many.dropped);
    EXPECT_FALSE(other.dropped);
    deliver(many, 100, 1);
    EXPECT_TRUE(many.dropped);
    EXPECT_FALSE(other.dropped);
    std::vector<size_t> taken;
    while (NetworkPacket* packet = core.Take())
    {
        if (packet->systemAddress == kReader)
            taken.push_back(packet->GetLength());
        delete packet;
    }
    EXPECT_EQ(taken, (std::vector<size_t>{550, 60}));
}

// Past the incoming bound the one that gives way is furthest over an equal
// share of it beside its largest waiting message, never a sender whose one
// message is a large call. 29 addresses hold 280,000 bytes each of
// 1,000-byte calls when an honest engine's call of 400,000 bytes arrives
// whole (in pieces at 16 KiB/s, as the reassembly bound spares): all
// together are past 8 MiB, yet nobody is past its share (8 MiB over 30 is
// 279,620 bytes; a flood holds 279,000 beside its largest). The next flood
// message takes its sender past its share: that one alone is closed, and the
// honest call runs in its turn. The core looks at what waits a couple of
// times a message, however many hold it.
TEST(PeerCore, PastTheIncomingBoundAFloodGivesWayNotALargeCallsSender)
{
    SteppedClockSource clock(0.0, 0.0);
    SimulatedTransport transport;
    PeerCore core(transport, clock);
    std::vector<SimulatedTransport::Connection*> floods;
    for (uint8_t i = 0; i < 29; ++i)
        floods.push_back(&transport.Open(core, SystemAddress::FromOctets(10, 9, 0, i, 4000)));
    SimulatedTransport::Connection& honest = transport.Open(core, kReader);
    size_t ran = 0;
    core.RegisterRPC("Bytes", [&](const RPCParameters& call) {
        if (call.sender == kReader)
            ran = call.numberOfBitsOfData / 8;
    });
    const std::vector<uint8_t> payload(400 * 1000, 0x41);
    BitStream arguments;
    arguments.WriteAlignedBytes(payload.data(), payload.size());
    BitStream frame;
    ASSERT_TRUE(WriteRPCFrame(frame, "Bytes", &arguments, nullptr));
    const std::vector<uint8_t> call(frame.GetData(), frame.GetData() + frame.GetNumberOfBytesUsed());
    const std::vector<uint8_t> flood(1000, 200);

    SpentBudgets budgets;
    const uint64_t looksBefore = core.CountLooked();
    size_t delivered = 0;
    for (int round = 0; round < 280; ++round)
        for (SimulatedTransport::Connection* each : floods)
        {
            core.Deliver(each->link, flood.data(), flood.size());
            ++delivered;
        }
    honest.figures.unfinishedAnnounced = call.size();
    for (size_t arrived = 16 * 1024; arrived < call.size(); arrived += 16 * 1024)
    {
        honest.figures.unfinishedArrived = arrived;
        core.BoundReassembly();
        clock.Advance(1.0);
    }
    honest.figures.unfinishedArrived = honest.figures.unfinishedAnnounced = 0;
    core.BoundReassembly();
    core.Deliver(honest.link, call.data(), call.size());
    ++delivered;
    EXPECT_FALSE(honest.dropped);
    for (const SimulatedTransport::Connection* each : floods)
        EXPECT_FALSE(each->dropped);
    EXPECT_EQ(gCoreLines.size(), 0u);

    for (SimulatedTransport::Connection* each : floods)
    {
        core.Deliver(each->link, flood.data(), flood.size());
        ++delivered;
        if (each->dropped)
            break;
    }
    EXPECT_TRUE(floods[0]->dropped);
    for (size_t i = 1; i < floods.size(); ++i)
        EXPECT_FALSE(floods[i]->dropped) << i;
    EXPECT_FALSE(honest.dropped);
    EXPECT_EQ(CountLines("which held the most beyond its share of the messages not yet handled"), 1u);
    const double looks = static_cast<double>(core.CountLooked() - looksBefore) / static_cast<double>(delivered);
    EXPECT_LE(looks, 2.0) << core.CountLooked() - looksBefore << " looks for " << delivered << " messages";

    size_t fromFloods = 0;
    while (NetworkPacket* packet = core.Take())
    {
        if (packet->systemAddress == kReader)
        {
            std::string error;
            EXPECT_TRUE(core.HandleRPCPacket(packet->GetData(), packet->GetLength(), kReader, error)) << error;
        }
        else
            fromFloods += packet->GetIdentifier() == 200;
        delete packet;
    }
    EXPECT_EQ(ran, payload.size());
    EXPECT_EQ(fromFloods, 28u * 280u);
}

// Past the bound with every holder within its share (200 connections with a
// message of 45,000 bytes each, and then five of 100 bytes each behind it),
// each message that arrives or is taken costs the core a look or two at
// what waits, never one at each connection that waits.
TEST(PeerCore, TheIncomingBoundLooksAtWhatMovesNotAtWhoWaits)
{
    SteppedClockSource clock(0.0, 0.0);
    SimulatedTransport transport;
    PeerCore core(transport, clock);
    std::vector<SimulatedTransport::Connection*> holders;
    for (uint8_t i = 0; i < 200; ++i)
        holders.push_back(&transport.Open(core, SystemAddress::FromOctets(10, 9, 1, i, 4000)));
    const std::vector<uint8_t> large(45 * 1000, 200);
    const std::vector<uint8_t> small(100, 201);
    for (SimulatedTransport::Connection* each : holders)
        core.Deliver(each->link, large.data(), large.size());
    const uint64_t before = core.CountLooked();
    for (int round = 0; round < 5; ++round)
        for (SimulatedTransport::Connection* each : holders)
            core.Deliver(each->link, small.data(), small.size());
    const uint64_t arriving = core.CountLooked() - before;
    for (const SimulatedTransport::Connection* each : holders)
        ASSERT_FALSE(each->dropped);
    size_t taken = 0;
    while (NetworkPacket* packet = core.Take())
    {
        ++taken;
        delete packet;
    }
    const uint64_t taking = core.CountLooked() - before - arriving;
    EXPECT_EQ(taken, 1200u);
    EXPECT_LE(arriving, 2u * 1000u);
    EXPECT_LE(taking, 2u * 1200u);
}

namespace
{
// A bare SendLanes with one connection and what it handed out.
struct Lanes
{
    explicit Lanes(const SendLanesOptions& options = {}) : lanes(options) { lanes.Open(1, 0.0); }

    SendLanes::Outcome Queue(SendLanes::Origin origin, size_t size, uint8_t mark, const SendSubject& subject = {})
    {
        const std::vector<uint8_t> data(size, mark);
        return lanes.Queue(1, origin, SendLanes::Payload(data.data(), data.size()), 0, 0, true, subject);
    }
    // Hands out what the window has room for; the marks, in order.
    std::vector<uint8_t> Fill()
    {
        std::vector<uint8_t> marks;
        SendLanes::Message message;
        while (lanes.Next(1, message))
        {
            marks.push_back(message.data[0]);
            window.push_back(message);
            message = SendLanes::Message();
        }
        return marks;
    }
    // The reader takes the oldest handed out.
    void TakeOne()
    {
        lanes.Released(1, window.front().origin, window.front().data.size(), true);
        window.pop_front();
    }
    // The reader takes one at a time, at most `most` of them, until at least
    // `count` more were handed out; their marks, in order.
    std::vector<uint8_t> TakeUntil(size_t count, int most)
    {
        std::vector<uint8_t> marks;
        for (int taken = 0; taken < most && marks.size() < count; ++taken)
        {
            TakeOne();
            for (uint8_t mark : Fill())
                marks.push_back(mark);
        }
        return marks;
    }
    // Hands out and takes one at a time, at most `most` times, until the
    // window is empty; the marks handed out, in order.
    std::vector<uint8_t> Drain(int most)
    {
        std::vector<uint8_t> marks;
        for (int taken = 0; taken < most; ++taken)
        {
            for (uint8_t mark : Fill())
                marks.push_back(mark);
            if (window.empty())
                break;
            TakeOne();
        }
        return marks;
    }

    SendLanes lanes;
    std::deque<SendLanes::Message> window;
};

SendSubject About(SendSubject::Role role, uint64_t view)
{
    SendSubject subject;
    subject.role = role;
    subject.views.push_back(view);
    return subject;
}
} // namespace

// A lane whose head the window has no room for passes its turn on: another
// lane's calls go while a 70,000-byte message fills the window, and the
// 80,000-byte head that waited goes whole, first (before the third lane's
// turn), once that one is taken.
TEST(SendLanes, AHeadTheWindowCannotTakePassesItsTurnOnAndGoesFirstOnceItFits)
{
    SendLanesOptions options;
    // A quantum past the large head: only the window keeps it.
    options.quantumBytes = 100 * 1024;
    Lanes lanes(options);
    ASSERT_EQ(lanes.Queue(9, 70 * 1000, 1), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Fill(), std::vector<uint8_t>{1});
    ASSERT_EQ(lanes.Queue(9, 80 * 1000, 2), SendLanes::Outcome::kQueued);
    // Two lanes of 52 calls of 1,000 bytes (1,256 each with what is kept
    // beside it): the first fills the room beside the 70,000 bytes.
    for (int i = 0; i < 52; ++i)
    {
        ASSERT_EQ(lanes.Queue(10, 1000, 3), SendLanes::Outcome::kQueued);
        ASSERT_EQ(lanes.Queue(11, 1000, 4), SendLanes::Outcome::kQueued);
    }
    EXPECT_EQ(lanes.Fill(), std::vector<uint8_t>(52, 3));
    lanes.TakeOne();
    const std::vector<uint8_t> next = lanes.Fill();
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0], 2);
    EXPECT_EQ(lanes.window.back().data.size(), 80u * 1000);
}

// A lane within its share goes ahead of lanes with a backlog: an occasional
// call waits for the first room, however many lanes are full. A burst into
// an empty lane is a backlog: it buys no turn ahead of the others.
TEST(SendLanes, ALaneWithinItsShareGoesAheadOfBackloggedLanesAndABurstBuysNothing)
{
    Lanes lanes;
    for (SendLanes::Origin origin = 100; origin < 129; ++origin)
        while (lanes.Queue(origin, 100, 5) == SendLanes::Outcome::kQueued)
        {
        }
    lanes.Fill();
    ASSERT_EQ(lanes.Queue(50, 60, 7), SendLanes::Outcome::kQueued);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(lanes.Queue(60, 100, 8), SendLanes::Outcome::kQueued);
    EXPECT_TRUE(lanes.Fill().empty());
    std::vector<uint8_t> order;
    for (int taken = 0; taken < 100; ++taken)
    {
        lanes.TakeOne();
        for (uint8_t mark : lanes.Fill())
            order.push_back(mark);
    }
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[0], 7) << "the occasional call waits for the first room";
    // The burst is served in its turn: at most a quantum (1,536 wire bytes:
    // 13 calls of 100 bytes) before each of the others' turns.
    const auto burst = std::count(order.begin(), order.end(), 8);
    EXPECT_LE(burst, 14);
}

// Pausing buys no credit: ten origins each queue a 1,400-byte call again as
// soon as their last has left their lane, so each lane empties after every
// call, beside an honest origin's burst of 40 calls of 30 bytes to a reader
// taking 16 KiB/s on a 100 ms path whose transport lets out 2,000 bytes a
// round trip; the burst is queued once the attack has run five seconds, and
// the clock steps 10 ms. An origin that pauses earns at most its share
// meanwhile: each attacker's call goes within its credit about once a
// second, or in its turn, so the burst (past its own credit: two turns of
// 1,536 wire bytes) waits behind at most three calls of each, and is taken
// within 3 s (about half a second, 3 calls ahead). Credit refilled whenever
// a lane empties would put every attacker's call within its share, ahead of
// the burst time after time (5.2 s, 57 calls ahead).
TEST(SendLanes, ALaneThatEmptiesAfterEveryCallBuysNoPlaceAheadOfABurst)
{
    SendLanes lanes;
    lanes.Open(1, 0.0);
    lanes.SetRoundTrip(1, 0.1);
    lanes.SetTransportWindow(1, 2000);
    const std::vector<uint8_t> large(1400, 1);
    const std::vector<uint8_t> small(30, 2);
    const SendLanes::Origin honest = 50;
    const auto queue = [&](SendLanes::Origin origin, const std::vector<uint8_t>& data) {
        return lanes.Queue(1, origin, data.data(), data.size(), 0, 0, true);
    };
    for (SendLanes::Origin origin = 100; origin < 110; ++origin)
        ASSERT_EQ(queue(origin, large), SendLanes::Outcome::kQueued);

    const double step = 0.01;
    const double burstAt = 5.0;
    std::deque<SendLanes::Message> window;
    double unread = 0.0;
    bool queuedBurst = false;
    int burstHandedOut = 0;
    int burstTaken = 0;
    int attackersAhead = 0;
    double took = -1.0;
    for (int i = 1; i <= 2000 && took < 0.0; ++i)
    {
        const double now = i * step;
        // The reader takes 16,384 wire bytes (data and 16 a message) a
        // second of what it is handed.
        unread = window.empty() ? 0.0 : unread + 16384.0 * step;
        while (!window.empty() && unread >= static_cast<double>(window.front().data.size() + 16))
        {
            unread -= static_cast<double>(window.front().data.size() + 16);
            lanes.Released(1, window.front().origin, window.front().data.size(), true);
            if (window.front().origin == honest && ++burstTaken == 40)
                took = now - burstAt;
            window.pop_front();
        }
        lanes.Tick(now);
        ASSERT_TRUE(lanes.TakeClosures().empty()) << "at " << now << " s";
        if (!queuedBurst && now >= burstAt)
        {
            queuedBurst = true;
            for (int call = 0; call < 40; ++call)
                ASSERT_EQ(queue(honest, small), SendLanes::Outcome::kQueued);
        }
        SendLanes::Message message;
        while (lanes.Next(1, message))
        {
            if (message.origin == honest)
                ++burstHandedOut;
            else
            {
                if (queuedBurst && burstHandedOut < 40)
                    ++attackersAhead;
                // Again at once: its lane is empty.
                ASSERT_EQ(queue(message.origin, large), SendLanes::Outcome::kQueued);
            }
            window.push_back(std::move(message));
            message = SendLanes::Message();
        }
    }
    std::printf("the burst was taken %.2f s after it was queued, %d attackers' calls ahead of its last\n", took,
                attackersAhead);
    ASSERT_GE(took, 0.0) << "not taken within 15 s";
    EXPECT_LE(took, 3.0);
    EXPECT_LE(attackersAhead, 30);
}

// Whether a lane is within its share is decided as each message is queued:
// calls an honest player made at its pace while a large message held the
// window go ahead of a backlogged lane once there is room, though together
// they pass the sparse bytes; a second such lane is not kept behind the
// first's whole content, only a message of it.
TEST(SendLanes, CallsQueuedWithinTheirShareWhileTheWindowWasFullGoAheadOnceItHasRoom)
{
    Lanes lanes;
    ASSERT_EQ(lanes.Queue(9, 70 * 1000, 1), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Fill(), std::vector<uint8_t>{1});
    // Ten lanes of 1,000-byte calls, each with a backlog.
    for (SendLanes::Origin origin = 10; origin < 20; ++origin)
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(lanes.Queue(origin, 1000, 2), SendLanes::Outcome::kQueued);
    lanes.Fill();
    // Twenty calls of 300 bytes over six seconds: 6,320 wire bytes, within
    // a share of the floor among twelve lanes (1,365 bytes a second).
    for (int i = 0; i < 20; ++i)
    {
        lanes.lanes.Tick(0.3 * (i + 1));
        ASSERT_EQ(lanes.Queue(50, 300, 5), SendLanes::Outcome::kQueued);
    }
    ASSERT_EQ(lanes.Queue(51, 60, 6), SendLanes::Outcome::kQueued);
    EXPECT_TRUE(lanes.Fill().empty());
    const std::vector<uint8_t> order = lanes.TakeUntil(21, 40);
    ASSERT_GE(order.size(), 21u);
    EXPECT_EQ(std::count(order.begin(), order.begin() + 21, 5), 20);
    EXPECT_NE(std::find(order.begin(), order.begin() + 2, 6), order.begin() + 2);
}

// A lane within its share goes ahead of a backlogged lane whose large head
// the window had room kept for: the room goes to the occasional call first,
// then to the large head, whole.
TEST(SendLanes, ALaneWithinItsShareGoesAheadOfTheHeadRoomWasKeptFor)
{
    Lanes lanes;
    ASSERT_EQ(lanes.Queue(9, 70 * 1000, 1), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Fill(), std::vector<uint8_t>{1});
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_EQ(lanes.Queue(10, 1000, 2), SendLanes::Outcome::kQueued);
        ASSERT_EQ(lanes.Queue(12, 1000, 2), SendLanes::Outcome::kQueued);
    }
    lanes.Fill();
    ASSERT_EQ(lanes.Queue(11, 80 * 1000, 3), SendLanes::Outcome::kQueued);
    ASSERT_TRUE(lanes.Fill().empty());
    ASSERT_EQ(lanes.Queue(50, 60, 5), SendLanes::Outcome::kQueued);
    ASSERT_TRUE(lanes.Fill().empty());
    const std::vector<uint8_t> order = lanes.TakeUntil(2, 20);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], 5);
    EXPECT_EQ(order[1], 3);
}

// Across lanes, what names a view keeps its place behind what makes it and
// ahead of what ends it; nothing else waits: another origin's call naming a
// view waits for its instantiation behind a backlog, a destruction waits
// for the call naming its view queued before it, an instantiation of a view
// waits for its destruction queued before it, and a third origin's call
// goes at once.
TEST(SendLanes, WhatNamesAViewWaitsForItsMakingAndAnEndWaitsForWhatNamesIt)
{
    Lanes lanes;
    const uint64_t view = 77;
    const uint64_t again = 78;
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(lanes.Queue(9, 500, 1), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(9, 40, 2, About(SendSubject::Role::kMakes, view)), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(10, 30, 3, About(SendSubject::Role::kNames, view)), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(9, 20, 4, About(SendSubject::Role::kEnds, view)), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(11, 30, 5), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(9, 20, 6, About(SendSubject::Role::kEnds, again)), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(12, 40, 7, About(SendSubject::Role::kMakes, again)), SendLanes::Outcome::kQueued);
    // Another origin's destruction, its lane empty: it waits for all three.
    ASSERT_EQ(lanes.Queue(13, 20, 8, About(SendSubject::Role::kEnds, view)), SendLanes::Outcome::kQueued);
    const std::vector<uint8_t> order = lanes.Drain(200);
    const auto at = [&](uint8_t mark) { return std::find(order.begin(), order.end(), mark) - order.begin(); };
    ASSERT_EQ(order.size(), 87u);
    EXPECT_LT(at(2), at(3)) << "a call reached the receiver before its view was made";
    EXPECT_LT(at(3), at(4)) << "a destruction overtook a call naming its view";
    EXPECT_LT(at(4), at(8)) << "a destruction overtook what named its view before it";
    EXPECT_LT(at(6), at(7)) << "an instantiation overtook the destruction of its view before it";
    EXPECT_EQ(at(5), 0) << "a call naming no waiting view waits for nobody";
}

// A destruction goes in its origin's order: another origin's calls on its
// view that wait behind more than a lane's credit of that origin's backlog
// are dropped, not waited for, so the owner's next call is not held behind
// the flood; a call within its lane's credit still goes before the
// destruction; and what was dropped leaves no trace in the ledgers.
TEST(SendLanes, ADestructionDropsCallsOnItsViewBehindAnotherOriginsBacklog)
{
    Lanes lanes;
    const uint64_t view = 77;
    ASSERT_EQ(lanes.Queue(9, 40, 2, About(SendSubject::Role::kMakes, view)), SendLanes::Outcome::kQueued);
    for (int i = 0; i < 60; ++i)
    {
        ASSERT_EQ(lanes.Queue(10, 500, 3, About(SendSubject::Role::kNames, view)), SendLanes::Outcome::kQueued);
        ASSERT_EQ(lanes.Queue(11, 500, 5), SendLanes::Outcome::kQueued);
    }
    ASSERT_EQ(lanes.Queue(12, 30, 7, About(SendSubject::Role::kNames, view)), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(9, 20, 4, About(SendSubject::Role::kEnds, view)), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(9, 40, 6), SendLanes::Outcome::kQueued);
    const std::vector<uint8_t> order = lanes.Drain(400);
    const auto at = [&](uint8_t mark) { return std::find(order.begin(), order.end(), mark) - order.begin(); };
    // Two calls of 500 bytes (516 on the wire each) lie within 1,536 bytes of
    // their lane's head; the other 58 wait behind them.
    EXPECT_EQ(std::count(order.begin(), order.end(), 3), 2);
    EXPECT_EQ(std::count(order.begin(), order.end(), 5), 60);
    EXPECT_LT(at(7), at(4)) << "a call within its lane's credit was overtaken by the destruction";
    EXPECT_LT(at(4), at(6));
    EXPECT_LT(at(6), 20) << "the owner's next call waited behind another origin's flood";
    EXPECT_EQ(lanes.lanes.GetQueuedBytes(), 0u);
    EXPECT_EQ(lanes.lanes.GetWaitingBytes(), 0u);
    EXPECT_EQ(lanes.lanes.GetRelayedBytes(10), 0u);
}

// What is kept never holds the pool against a holder within its share: an
// instantiation whose copies would take its origin past its fair share is
// refused (its lanes have room), and an origin over its share loses from a
// lane that has something to lose, not from its lane of instantiations alone
// that lies furthest behind; one that holds only what is kept passes the
// give-way on to the next furthest over its share.
TEST(SendLanes, WhatIsKeptNeverHoldsThePoolAgainstAHolderWithinItsShare)
{
    SendLanesOptions options;
    options.poolBytes = 100 * 1024;
    SendLanes lanes(options);
    for (SendLanes::ConnectionID id = 1; id <= 4; ++id)
        lanes.Open(id, 0.0);
    const auto queue = [&](SendLanes::ConnectionID id, SendLanes::Origin origin, size_t size, SendSubject::Role role) {
        const std::vector<uint8_t> data(size, 1);
        SendSubject subject;
        subject.role = role;
        if (role != SendSubject::Role::kNone)
            subject.views.push_back(1000 + size);
        return lanes.Queue(id, origin, SendLanes::Payload(data.data(), data.size()), 0, 0, true, subject);
    };
    // Four connections: a share of 25,600 bytes. Three copies of 5,000 bytes
    // (with 256 each beside them) fit in it; three of 10,000 do not.
    EXPECT_TRUE(lanes.HasRoomToKeep(2, 9, 5000));
    EXPECT_TRUE(lanes.HasLaneRoom(2, 9, 10000));
    EXPECT_FALSE(lanes.HasRoomToKeep(2, 9, 10000));

    // Origin 9: 40 instantiations of 1,000 bytes for connection 2 (kept, the
    // lane furthest behind) and 20 calls of 1,000 bytes for connection 1.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(queue(2, 9, 1000, SendSubject::Role::kMakes), SendLanes::Outcome::kQueued);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(queue(1, 9, 1000, SendSubject::Role::kNone), SendLanes::Outcome::kQueued);
    EXPECT_FALSE(lanes.HasRoomToKeep(3, 9, 100)) << "an origin past its share had an instantiation kept";
    // Origin 10 stays within its share (half the pool) while the pool fills.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(queue(1, 10, 1000, SendSubject::Role::kNone), SendLanes::Outcome::kQueued) << i;
    EXPECT_LE(lanes.GetQueuedBytes(), options.poolBytes);
    size_t cost = 0;
    size_t messages = 0;
    lanes.GetLane(2, 9, cost, messages);
    EXPECT_EQ(messages, 40u);
    lanes.GetLane(1, 9, cost, messages);
    EXPECT_LT(messages, 20u);

    // The largest holder holds only what is kept: the next furthest over its
    // share loses calls, and a connection within its share is not closed.
    SendLanes full(options);
    for (SendLanes::ConnectionID id = 1; id <= 4; ++id)
        full.Open(id, 0.0);
    const auto queueIn = [&](SendLanes::ConnectionID id, SendLanes::Origin origin, size_t size, SendSubject::Role role,
                             uint64_t view) {
        const std::vector<uint8_t> data(size, 1);
        SendSubject subject;
        subject.role = role;
        if (role != SendSubject::Role::kNone)
            subject.views.push_back(view);
        return full.Queue(id, origin, SendLanes::Payload(data.data(), data.size()), 0, 0, true, subject);
    };
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(queueIn(1, 10, 1000, SendSubject::Role::kNone, 0), SendLanes::Outcome::kQueued);
    for (uint64_t view = 1; view <= 50; ++view)
        ASSERT_EQ(queueIn(2, 9, 1000, SendSubject::Role::kMakes, view), SendLanes::Outcome::kQueued);
    EXPECT_EQ(queueIn(3, SendLanes::kOwn, 2000, SendSubject::Role::kNone, 0), SendLanes::Outcome::kQueued);
    full.GetLane(2, 9, cost, messages);
    EXPECT_EQ(messages, 50u);
    full.GetLane(1, 10, cost, messages);
    EXPECT_LT(messages, 30u);

    // A lane whose calls have all gone to its window holds only what is
    // kept: it has nothing to lose, though it is furthest behind. Origin 9's
    // other lane loses its calls, and origin 10, within its share, none.
    // A pool of 71,680 bytes: a share of 35,840 for each of the two origins.
    SendLanesOptions small = options;
    small.poolBytes = 70 * 1024;
    small.minimumWindowBytes = 12 * 1000;
    SendLanes taken(small);
    for (SendLanes::ConnectionID id = 1; id <= 4; ++id)
        taken.Open(id, 0.0);
    const auto queueTo = [&](SendLanes::ConnectionID id, SendLanes::Origin origin, SendSubject::Role role,
                             uint64_t view) {
        const std::vector<uint8_t> data(1000, 1);
        SendSubject subject;
        subject.role = role;
        if (role != SendSubject::Role::kNone)
            subject.views.push_back(view);
        return taken.Queue(id, origin, SendLanes::Payload(data.data(), data.size()), 0, 0, true, subject);
    };
    SendLanes::Message message;
    // Origin 9: 10 calls to connection 2 and behind them 25 instantiations
    // (31,400 bytes with what is kept beside each: within its share); the
    // window takes the calls. Then 20 calls to connection 1, of which its
    // window takes 10.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(queueTo(2, 9, SendSubject::Role::kNone, 0), SendLanes::Outcome::kQueued);
    for (uint64_t view = 1; view <= 25; ++view)
        ASSERT_EQ(queueTo(2, 9, SendSubject::Role::kMakes, view), SendLanes::Outcome::kQueued);
    while (taken.Next(2, message))
    {
    }
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(queueTo(1, 9, SendSubject::Role::kNone, 0), SendLanes::Outcome::kQueued);
    while (taken.Next(1, message))
    {
    }
    // Origin 10: 28 calls queued, 35,168 bytes, within its share.
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(queueTo(3, 10, SendSubject::Role::kNone, 0), SendLanes::Outcome::kQueued) << i;
    taken.GetLane(2, 9, cost, messages);
    EXPECT_EQ(messages, 25u);
    taken.GetLane(1, 9, cost, messages);
    EXPECT_LT(messages, 10u);
}

// What makes or ends a view is kept: a destruction is queued past its lane's
// cap, the pool never drops it to make room, and HasLaneRoom tells the
// caller an instantiation would not fit.
TEST(SendLanes, WhatMakesOrEndsAViewIsKeptPastTheCapAndThePool)
{
    SendLanesOptions options;
    options.poolBytes = 300 * 1024;
    Lanes lanes(options);
    size_t calls = 0;
    while (lanes.Queue(9, 1000, 1) == SendLanes::Outcome::kQueued)
        ++calls;
    EXPECT_FALSE(lanes.lanes.HasLaneRoom(1, 9, 40));
    EXPECT_TRUE(lanes.lanes.HasLaneRoom(1, 10, 40));
    EXPECT_EQ(lanes.Queue(9, 20, 2, About(SendSubject::Role::kEnds, 5)), SendLanes::Outcome::kQueued);
    // Others take the pool: origin 9 loses its newest calls, not the end.
    for (SendLanes::Origin origin = 11; origin < 16; ++origin)
        ASSERT_EQ(lanes.Queue(origin, 60 * 1024, 3), SendLanes::Outcome::kQueued);
    size_t cost = 0;
    size_t left = 0;
    lanes.lanes.GetLane(1, 9, cost, left);
    EXPECT_LT(left, calls + 1);
    const std::vector<uint8_t> order = lanes.Drain(400);
    EXPECT_EQ(std::count(order.begin(), order.end(), 2), 1);
}

// A reader on a one-second path whose transport lets out 8,192 bytes a round
// trip takes 16 KiB of window a second, of tiny calls far less than the
// floor on the wire: it takes all it is let take, so it is never closed; a
// reader that takes nothing on the same path is.
TEST(SendLanes, AReaderIsJudgedByWhatItsWindowLetItTake)
{
    for (const bool takes : {true, false})
    {
        SCOPED_TRACE(takes ? "takes all it is handed" : "takes nothing");
        SendLanes lanes;
        lanes.Open(1, 0.0);
        lanes.SetRoundTrip(1, 1.0);
        lanes.SetTransportWindow(1, 8192);
        struct Handed
        {
            int step;
            SendLanes::Origin origin;
            size_t length;
        };
        std::deque<Handed> inFlight;
        bool closed = false;
        const std::vector<uint8_t> call(20, 9);
        // Steps of a tenth of a second.
        for (int step = 0; step < 300 && !closed; ++step)
        {
            // Ten flooding origins keep their lanes full.
            for (SendLanes::Origin origin = 1; origin <= 10; ++origin)
                while (lanes.Queue(1, origin, call.data(), call.size(), 0, 0, true) == SendLanes::Outcome::kQueued)
                {
                }
            SendLanes::Message message;
            while (lanes.Next(1, message))
                inFlight.push_back({step, message.origin, message.data.size()});
            // Everything handed out is acknowledged a round trip later.
            while (takes && !inFlight.empty() && inFlight.front().step + 10 <= step)
            {
                lanes.Released(1, inFlight.front().origin, inFlight.front().length, true);
                inFlight.pop_front();
            }
            lanes.Tick((step + 1) / 10.0);
            closed = !lanes.TakeClosures().empty();
        }
        EXPECT_EQ(closed, !takes);
    }
}

// A head many quanta long gathers its deficit round by round while another
// lane's head waits for what is queued behind it: a call waiting for its
// view's instantiation behind a 40,000-byte head leaves the connection still
// moving.
TEST(SendLanes, ALongHeadGathersItsDeficitWhileAnotherLaneWaitsBehindIt)
{
    Lanes lanes;
    const uint64_t view = 77;
    ASSERT_EQ(lanes.Queue(9, 40 * 1000, 1), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(9, 30, 2, About(SendSubject::Role::kMakes, view)), SendLanes::Outcome::kQueued);
    ASSERT_EQ(lanes.Queue(10, 20, 3, About(SendSubject::Role::kNames, view)), SendLanes::Outcome::kQueued);
    EXPECT_EQ(lanes.Fill(), (std::vector<uint8_t>{1, 2, 3}));
}
