// The send policy case by case, on a bare SendLanes: the slow-reader rule
// behind paced and fragmenting readers, the pool's fair shares, the lanes'
// caps and turns, the window, the replay, a state replacing the one still
// waiting, and a destruction behind its origin's calls. (The seeded search
// over mixes of players is SendLanesModelTests.cpp.)

#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/SendLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// One connection of a bare SendLanes, read at a set rate (bytes a second with
// 16 a message) on a clock of tenths of a second.
struct PacedReader
{
    explicit PacedReader(SendLanes& lanes, SendLanes::ConnectionID id) : lanes(lanes), id(id) {}

    // Runs until `until`; the rate may change with the time. Returns the time
    // the connection was closed, or -1.
    double Run(double until, const std::function<double(double)>& rate)
    {
        for (; now < until; now += 0.1)
        {
            SendLanes::Message message;
            while (lanes.Next(id, message))
                window.emplace_back(message.origin, message.data.size());
            budget += rate(now) * 0.1;
            while (!window.empty() && budget >= static_cast<double>(window.front().second + 16))
            {
                budget -= static_cast<double>(window.front().second + 16);
                lanes.Released(id, window.front().first, window.front().second, true);
                window.pop_front();
            }
            if (window.empty())
                budget = 0;
            lanes.Tick(now + 0.1);
            for (const SendLanes::Closure& closure : lanes.TakeClosures())
                if (closure.connection == id)
                {
                    why = closure.why;
                    return now + 0.1;
                }
        }
        return -1;
    }

    SendLanes& lanes;
    SendLanes::ConnectionID id;
    std::deque<std::pair<SendLanes::Origin, size_t>> window;
    double budget = 0;
    double now = 0;
    std::string why;
};

void QueueOwn(SendLanes& lanes, SendLanes::ConnectionID id, size_t count, size_t size)
{
    const std::vector<uint8_t> data(size, 7);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(lanes.Queue(id, SendLanes::kOwn, data.data(), data.size(), 0, 0, true), SendLanes::Outcome::kQueued);
}
} // namespace

// The slow-reader rule on both sides of the 16 KiB/s floor, over its span of
// ten seconds, through pulses, and only while the floor waits: what a
// newcomer's replay still holds waits for it too, though only a window of it
// at a time (here 14,000 bytes) is out of its source.
TEST(SendLanes, TheSlowReaderRuleHoldsAtTheFloorOverItsSpan)
{
    struct Case
    {
        const char* reader;
        std::function<double(double)> rate;
        size_t backlog;
        double closedAfter;
        double closedBy;
        // Calls of 1,000 bytes in a replay, behind a transport that lets out
        // 7,000 bytes a round trip.
        size_t replayed = 0;
    };
    const Case cases[] = {
        // 17,000 B/s with a backlog that never runs out: kept for 40 s.
        {"just above the floor", [](double) { return 17000.0; }, 1000 * 1000, -1, -1},
        // 15,500 B/s: closed once ten seconds have been judged, not before.
        {"just below the floor", [](double) { return 15500.0; }, 1000 * 1000, 10.0, 12.0},
        // 7 s at 1,000 B/s, then 1 s at 60,000 B/s (about 8,400 on average).
        {"pulsing", [](double t) { return std::fmod(t, 8.0) >= 7.0 ? 60000.0 : 1000.0; }, 1000 * 1000, 10.0, 19.0},
        // Takes nothing, but only 8,000 bytes wait for it.
        {"with less than the floor waiting", [](double) { return 0.0; }, 8000, -1, -1},
        // A newcomer's replay of 1 MB read at 15,500 B/s, and at 17,000.
        {"below the floor through a replay", [](double) { return 15500.0; }, 0, 10.0, 12.0, 1000},
        {"above the floor through a replay", [](double) { return 17000.0; }, 0, -1, -1, 1000},
        // Takes nothing of a replay of 12 calls.
        {"with less than the floor left of a replay", [](double) { return 0.0; }, 0, -1, -1, 12},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.reader);
        SendLanes lanes;
        lanes.Open(1, 0.0);
        QueueOwn(lanes, 1, each.backlog / 1000, 1000);
        size_t pulled = 0;
        if (each.replayed > 0)
        {
            lanes.SetTransportWindow(1, 7000);
            lanes.StartReplay(
                1,
                [&](SendLanes::Message& message) {
                    if (pulled == each.replayed)
                        return false;
                    ++pulled;
                    const std::vector<uint8_t> data(1000, 3);
                    message.data.assign(data.data(), data.data() + data.size());
                    return true;
                },
                [&] { return (each.replayed - pulled) * 1000; });
        }
        PacedReader reader(lanes, 1);
        const double closed = reader.Run(40.0, each.rate);
        if (each.closedAfter < 0)
        {
            EXPECT_LT(closed, 0) << reader.why;
            continue;
        }
        EXPECT_GT(closed, each.closedAfter);
        EXPECT_LE(closed, each.closedBy);
        EXPECT_NE(reader.why.find("bytes a second over 10 seconds while at least"), std::string::npos) << reader.why;
    }
}

namespace
{
// One connection of a bare SendLanes behind a transport that reports its
// progress as ENet does: messages leave in fragments of 1,000 bytes while
// what is let out and unacknowledged stays within `window`, reach the reader
// half a round trip later, are read at `rate` (data, and 16 bytes as each
// message ends) and acknowledged half a round trip after; a message is
// released once all its fragments are. Sixty steps a second.
struct FragmentedReader
{
    struct Fragment
    {
        size_t message;
        size_t length;
        bool last;
        double at;
        double sent;
        // A copy the transport sent again, read after the first.
        bool copy = false;
    };

    FragmentedReader(SendLanes& lanes, double roundTrip, size_t window)
        : lanes(lanes), roundTrip(roundTrip), window(window), measured(roundTrip)
    {
    }

    // Returns the time the connection was closed, or -1.
    double Run(double until, double rate)
    {
        const double step = 1.0 / 60.0;
        for (; now < until; now += step)
        {
            if (onTick)
                onTick(now);
            SendLanes::Message message;
            while (lanes.Next(1, message))
            {
                const size_t index = sizes.size();
                sizes.push_back(message.data.size());
                fragmentsLeft.push_back(0);
                for (size_t offset = 0; offset < message.data.size(); offset += 1000)
                {
                    const size_t length = std::min<size_t>(1000, message.data.size() - offset);
                    unsent.push_back({index, length, offset + length == message.data.size(), 0, 0});
                    ++fragmentsLeft[index];
                }
            }
            while (!acks.empty() && acks.front().at <= now)
            {
                // The round trip as ENet smooths it: it grows with what
                // waits unread at a slow reader.
                measured += (now - acks.front().sent - measured) / 8.0;
                inFlight -= acks.front().length;
                if (--fragmentsLeft[acks.front().message] == 0)
                    lanes.Released(1, SendLanes::kOwn, sizes[acks.front().message], true);
                acks.pop_front();
            }
            while (!unsent.empty() && inFlight + unsent.front().length <= window)
            {
                Fragment fragment = unsent.front();
                unsent.pop_front();
                inFlight += fragment.length;
                fragment.at = now + roundTrip / 2;
                fragment.sent = now;
                flights.push_back(fragment);
            }
            budget += rate * step;
            // What was lost on the way arrives once the loss ends (sent again
            // on the transport's time-outs meanwhile).
            if (!again.empty() && now >= lostUntil)
            {
                flights.push_front(again.front());
                again.clear();
            }
            while (!flights.empty() && flights.front().at <= now)
            {
                const Fragment& head = flights.front();
                if (head.message == 0 && head.length == lostLength && now < lostUntil)
                {
                    again.push_back(head);
                    flights.pop_front();
                    continue;
                }
                const double cost = static_cast<double>(head.length + (head.last ? 16 : 0));
                if (budget < cost)
                    break;
                budget -= cost;
                if (head.copy)
                {
                    readAgainBytes += head.length;
                    readAgainMessages += head.last ? 1 : 0;
                    flights.pop_front();
                    continue;
                }
                acks.push_back({head.message, head.length, head.last, now + roundTrip / 2, head.sent});
                Fragment copy = head;
                copy.copy = true;
                flights.pop_front();
                if (readTwiceEvery > 0 && ++read % readTwiceEvery == 0)
                    flights.push_front(copy);
            }
            if (flights.empty() || flights.front().at > now)
                budget = std::min(budget, rate * step);
            size_t waiting = inFlight;
            size_t notSent = 0;
            for (const Fragment& each : unsent)
                notSent += each.length;
            waiting += notSent;
            lanes.SetRoundTrip(1, measured);
            lanes.SetTransportProgress(1, waiting, notSent, again.empty() || !lossSeen ? 0 : lostLength, readAgainBytes,
                                       readAgainMessages, 1000);
            lanes.Tick(now);
            for (const SendLanes::Closure& closure : lanes.TakeClosures())
            {
                why = closure.why;
                return now;
            }
        }
        return -1;
    }

    SendLanes& lanes;
    double roundTrip;
    size_t window;
    std::vector<size_t> sizes;
    std::vector<size_t> fragmentsLeft;
    std::deque<Fragment> unsent;
    std::deque<Fragment> flights;
    std::deque<Fragment> acks;
    double measured;
    // The first message's last fragment, if `lostLength` long, is lost until
    // `lostUntil`.
    size_t lostLength = 0;
    double lostUntil = 0;
    // Whether the transport reports it lost (it sent pieces after it that
    // were acknowledged) or does not know it yet (it was the last).
    bool lossSeen = true;
    std::deque<Fragment> again;
    // Every this many fragments one is read twice (the transport timed out
    // on it while it waited at the reader); the transport reports the copies.
    size_t readTwiceEvery = 0;
    size_t read = 0;
    uint64_t readAgainBytes = 0;
    uint64_t readAgainMessages = 0;
    size_t inFlight = 0;
    double budget = 0;
    double now = 0;
    std::string why;
    std::function<void(double)> onTick;
};
} // namespace

// The rule judges a reader by what the transport let out to it and what it
// acknowledged, fragment by fragment, in the transport's data: one that
// takes all it is let out within its round trip, however little the window
// lets out, and one at the floor through messages larger than a window, are
// never closed; one that takes less than the floor while the transport lets
// it out more is closed once its span has been judged, though the round trip
// the transport measures grows with what waits unread at it. Copies the
// transport sent again count as read, as the reader read them.
TEST(SendLanes, TheSlowReaderRuleJudgesWhatTheTransportLetOut)
{
    struct Case
    {
        const char* reader;
        double roundTrip;
        size_t window;
        double rate;
        size_t messages;
        size_t size;
        bool closed;
        // The first message's last fragment is lost on the way until then.
        double lostUntil = 0;
        size_t readTwiceEvery = 0;
        // One message queued at once and one more every this many seconds.
        double every = 0;
        bool lossSeen = true;
    };
    const Case cases[] = {
        // 4 KiB a 500 ms round trip is 8 KiB/s, all of it taken at once.
        {"behind a small window on a long path", 0.5, 4096, 1e6, 1000, 1000, false},
        // A window of 20-byte calls counted at 276 bytes each lets out about
        // 8,500 wire bytes a 1 s round trip; all taken at once (the window
        // counts each call with what the transport keeps beside it).
        {"of tiny calls on a 1 s path", 1.0, 65536, 1e6, 16000, 20, false},
        // 300 KB messages at 17,000 B/s: one takes 18 s, read as it arrives.
        {"at the floor through large messages", 0.1, 65536, 17000, 4, 300 * 1000, false},
        // Taken at once, but a 300,500-byte message's last fragment is lost
        // again and again for 15 s: the transport's doing, not the reader's.
        {"with a fragment lost again and again", 0.1, 65536, 1e6, 4, 300500, false, 15.0},
        // The same, the transport not knowing it lost: it is the last piece
        // let out (the next message waits for the window to empty), and
        // nothing acknowledged after it shows it lost.
        {"with its last piece lost, not yet known lost", 0.1, 65536, 1e6, 4, 300500, false, 15.0, 0, 0, false},
        // Half the floor while the window lets out far more.
        {"at half the floor", 0.1, 65536, 8000, 1000, 1000, true},
        // The same through large messages.
        {"at half the floor through large messages", 0.1, 65536, 8000, 4, 300 * 1000, true},
        // At the floor, half of it copies the transport sent again: 8,500
        // B/s of new data, all it could read.
        {"at the floor, half of it read twice", 0.1, 65536, 17000, 1000, 1000, false, 0.0, 1},
        // Copies read twice excuse no one: 12,000 B/s all told.
        {"below the floor, half of it read twice", 0.1, 65536, 12000, 1000, 1000, true, 0.0, 1},
        // A quarter of the floor, each message read just as the next comes:
        // it catches up once every 10.8 s, and the ten seconds before each
        // hold no moment it took all it was let take. Judged once a second
        // on whether a second of the span held such a moment, it was never
        // closed.
        {"catching up once in a little over the span", 0.1, 65536, 4000, 1, 43200, true, 0.0, 0, 10.8},
        // The same once every 10.3 s: it has caught up for the half second
        // before the next message is due, and the stretch between is under
        // ten seconds.
        {"catching up once in a little under the span", 0.1, 65536, 4000, 1, 41200, false, 0.0, 0, 10.3},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.reader);
        // Windows of 64 KiB at most (as the window counts them).
        SendLanesOptions options;
        options.maximumWindowBytes = 64 * 1024;
        SendLanes lanes(options);
        lanes.Open(1, 0.0);
        QueueOwn(lanes, 1, each.messages, each.size);
        FragmentedReader reader(lanes, each.roundTrip, each.window);
        reader.lostLength = each.size % 1000;
        reader.lostUntil = each.lostUntil;
        reader.readTwiceEvery = each.readTwiceEvery;
        reader.lossSeen = each.lossSeen;
        double next = each.every;
        if (each.every > 0)
            reader.onTick = [&](double now) {
                if (now + 1e-9 < next)
                    return;
                next += each.every;
                QueueOwn(lanes, 1, 1, each.size);
            };
        const double closed = reader.Run(30.0, each.rate);
        if (!each.closed)
        {
            EXPECT_LT(closed, 0) << reader.why;
            continue;
        }
        EXPECT_GT(closed, 10.0);
        EXPECT_LE(closed, 13.0);
    }
}

namespace
{
// One connection of a bare SendLanes behind a transport that lets out its
// 1,000-byte messages as one piece each, while what it let out and the
// reader has not acknowledged stays within a window of 4,000 bytes, on a
// 40 ms round trip (about 100,000 B/s). At 2.9 s one piece is lost on the
// way: the transport counts it lost once the reader acknowledges a piece
// let out after it. At 3 s the next `lastLost` pieces let out are lost too,
// and the window falls to 1,400 bytes (ENet's throttle, cut by the losses,
// leaves it one datagram): what is in flight fills it, and nothing more goes
// until the lost pieces' time-outs, seconds away. With `takenBack` the
// transport takes those last pieces back to send again 0.2 s after they
// went (their window still holding them) and counts them lost from then;
// with `asDatagram` too, it reports them as sent again, no more than one
// datagram's data of them (1,400 bytes), and counts that lost.
// Sixty steps a second. Returns the time the connection was closed, or -1.
double ClosedBehindAWindowLostPiecesFill(bool firstLost, size_t lastLost, bool takenBack, bool asDatagram, double until,
                                         std::string& why)
{
    SendLanes lanes;
    lanes.Open(1, 0.0);
    QueueOwn(lanes, 1, 500, 1000);
    struct Piece
    {
        double sent = -1.0;
        bool lost = false;
        bool last = false;
        bool counted = false;
    };
    std::deque<Piece> pieces;
    size_t handed = 0;
    size_t letOut = 0;
    size_t window = 4000;
    bool firstDone = !firstLost;
    size_t lastLeft = lastLost;
    const double step = 1.0 / 60.0;
    for (double now = 0.0; now < until; now += step)
    {
        SendLanes::Message message;
        while (lanes.Next(1, message))
        {
            pieces.emplace_back();
            ++handed;
        }
        // Acknowledged a round trip after they went, in order; a lost one
        // stays, counted lost once one after it is acknowledged.
        size_t lost = 0;
        size_t again = 0;
        for (size_t i = 0; i < pieces.size();)
        {
            Piece& piece = pieces[i];
            if (piece.sent >= 0.0 && !piece.lost && now - piece.sent >= 0.04)
            {
                for (size_t j = 0; j < i; ++j)
                    pieces[j].counted = pieces[j].counted || pieces[j].lost;
                pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
                --letOut;
                --handed;
                lanes.Released(1, SendLanes::kOwn, 1000, true);
                continue;
            }
            const bool takenBackNow = takenBack && piece.last && now - piece.sent >= 0.2;
            piece.counted = piece.counted || (takenBackNow && !asDatagram);
            again += takenBackNow && asDatagram ? 1000 : 0;
            lost += piece.counted ? 1000 : 0;
            ++i;
        }
        for (Piece& piece : pieces)
        {
            if (piece.sent >= 0.0)
                continue;
            if ((letOut + 1) * 1000 > window)
                break;
            piece.sent = now;
            ++letOut;
            if (!firstDone && now >= 2.9)
            {
                piece.lost = true;
                firstDone = true;
            }
            else if (lastLeft > 0 && now >= 3.0)
            {
                piece.lost = true;
                piece.last = true;
                if (--lastLeft == 0)
                    window = 1400;
            }
        }
        lanes.SetRoundTrip(1, 0.04);
        const size_t reported = std::min<size_t>(again, 1400);
        lanes.SetTransportProgress(1, handed * 1000, (handed - letOut) * 1000, lost + reported, 0, 0, 1400, reported);
        lanes.Tick(now);
        for (const SendLanes::Closure& closure : lanes.TakeClosures())
        {
            why = closure.why;
            return now;
        }
    }
    return -1.0;
}
} // namespace

// A reader that acknowledged all the transport let out but its last piece,
// the transport holding the rest unsent behind it, took all it could: it is
// kept, however long the lost piece waits on its time-out. Behind a piece
// known lost, all else it let out is not acknowledged: the last piece is
// excused only as the transport reports it lost, taken back to send again.
// Two pieces unacknowledged past one known lost are not excused. Of two
// pieces both taken back, the one datagram the transport reports as sent
// again stands aside and the last piece past it is excused; of three, two
// pieces remain and are not.
TEST(SendLanes, TheSlowReaderRuleExcusesTheLastPieceLetOutAllElseAcknowledged)
{
    struct Case
    {
        const char* reader;
        bool firstLost;
        size_t lastLost;
        bool takenBack;
        bool asDatagram;
        bool closed;
    };
    const Case cases[] = {
        {"its last piece lost, the rest unsent", false, 1, false, false, false},
        {"its last piece lost behind one known lost", true, 1, false, false, true},
        {"its last piece lost behind one known lost, taken back to send again", true, 1, true, false, false},
        {"its last two pieces lost behind one known lost", true, 2, false, false, true},
        {"its last two pieces lost, taken back, a datagram of them reported sent again", false, 2, true, true, false},
        {"its last three pieces lost, taken back, a datagram of them reported sent again", false, 3, true, true, true},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.reader);
        std::string why;
        const double closed = ClosedBehindAWindowLostPiecesFill(each.firstLost, each.lastLost, each.takenBack,
                                                                each.asDatagram, 20.0, why);
        if (!each.closed)
        {
            EXPECT_LT(closed, 0) << why;
            continue;
        }
        // Ten seconds from the stall at 3 s.
        EXPECT_GT(closed, 12.5);
        EXPECT_LE(closed, 14.5);
    }
}

// What is queued for all is shared: when it is full, the holder furthest over
// its share gives way (a connection closed, an origin's lane furthest behind
// trimmed), and a holder within its share is never refused.
TEST(SendLanes, WhenThePoolIsFullTheHolderFurthestOverItsShareGivesWay)
{
    SendLanesOptions options;
    options.poolBytes = 1024 * 1024;
    options.laneCapBytes = 600 * 1024;
    options.laneCapMessages = 1000;
    SendLanes lanes(options);
    for (SendLanes::ConnectionID id = 1; id <= 3; ++id)
        lanes.Open(id, 0.0);
    const std::vector<uint8_t> data(744, 1);
    const auto queue = [&](SendLanes::ConnectionID id, SendLanes::Origin origin) {
        return lanes.Queue(id, origin, data.data(), data.size(), 0, 0, true);
    };
    // 1,000-byte messages (with their overhead): connection 1 holds 400 of
    // its own, origin 9 holds 500 in its lane to connection 2, and 100 more
    // to connection 3; connection 3 holds 20 of its own.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(queue(1, SendLanes::kOwn), SendLanes::Outcome::kQueued);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(queue(2, 9), SendLanes::Outcome::kQueued);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(queue(3, 9), SendLanes::Outcome::kQueued);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(queue(3, SendLanes::kOwn), SendLanes::Outcome::kQueued);
    // 1,020,000 of 1,048,576 queued. Origin 10 (none held) sends 40 to
    // connection 3: origin 9 (600,000, the most) loses the newest of its
    // lane to connection 2, the one furthest behind.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(queue(3, 10), SendLanes::Outcome::kQueued) << i;
    size_t cost = 0;
    size_t messages = 0;
    lanes.GetLane(2, 9, cost, messages);
    EXPECT_LT(messages, 500u);
    lanes.GetLane(3, 9, cost, messages);
    EXPECT_EQ(messages, 100u);
    EXPECT_TRUE(lanes.TakeClosures().empty());
    EXPECT_LE(lanes.GetQueuedBytes(), options.poolBytes);
    // Origin 9 is the one over its share: its own next call to connection
    // 2, furthest behind, is refused for that receiver alone.
    while (queue(2, 9) == SendLanes::Outcome::kQueued)
    {
    }
    // Connection 1's own sends take from origin 9 until connection 1 holds
    // the most: then its next reliable send closes it.
    while (queue(1, SendLanes::kOwn) == SendLanes::Outcome::kQueued)
    {
    }
    const std::vector<SendLanes::Closure> closures = lanes.TakeClosures();
    ASSERT_EQ(closures.size(), 1u);
    EXPECT_EQ(closures[0].connection, 1u);
    EXPECT_TRUE(lanes.IsOpen(2) && lanes.IsOpen(3));
    EXPECT_LE(lanes.GetQueuedBytes(), options.poolBytes);
    // Connection 3, within its share throughout, was never refused.
    EXPECT_EQ(queue(3, SendLanes::kOwn), SendLanes::Outcome::kQueued);
}

// A relay lane holds at most its cap in messages as in bytes; a larger
// message still goes through an empty lane; the lanes are served in turn.
TEST(SendLanes, LanesAreCappedAndServedInTurn)
{
    SendLanes lanes;
    lanes.Open(1, 0.0);
    const std::vector<uint8_t> tiny(1, 1);
    size_t queued = 0;
    while (lanes.Queue(1, 9, tiny.data(), tiny.size(), 0, 0, true) == SendLanes::Outcome::kQueued)
        ++queued;
    // 256 messages of 257 bytes would pass 64 KiB: 255.
    EXPECT_EQ(queued, 255u);
    const std::vector<uint8_t> huge(200 * 1024, 2);
    EXPECT_EQ(lanes.Queue(1, 10, huge.data(), huge.size(), 0, 0, true), SendLanes::Outcome::kQueued);
    EXPECT_EQ(lanes.Queue(1, 10, tiny.data(), tiny.size(), 0, 0, true), SendLanes::Outcome::kLaneFull);
    const std::vector<uint8_t> call(100, 3);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(lanes.Queue(1, 11, call.data(), call.size(), 0, 0, true), SendLanes::Outcome::kQueued);
    // Origin 11's five calls leave after one turn of origin 9 (1,536 bytes
    // on the wire: 90 of its 255), not behind its backlog.
    std::vector<SendLanes::Origin> order;
    std::deque<std::pair<SendLanes::Origin, size_t>> window;
    SendLanes::Message message;
    for (int taken = 0; taken < 400; ++taken)
    {
        while (lanes.Next(1, message))
        {
            order.push_back(message.origin);
            window.emplace_back(message.origin, message.data.size());
        }
        if (window.empty())
            break;
        lanes.Released(1, window.front().first, window.front().second, true);
        window.pop_front();
    }
    const auto lastOf11 = std::find(order.rbegin(), order.rend(), 11u);
    ASSERT_NE(lastOf11, order.rend());
    const auto before = static_cast<size_t>(order.rend() - lastOf11);
    EXPECT_LE(before, 95u) << "origin 11's last call left after " << before << " messages";
}

// Backlogged lanes go in equal bytes, a turn each, though the window frees a
// message at a time: a lane whose head the window has no room for in its turn
// takes the next room once its head fits, so other lanes' smaller heads do
// not take each bit of room first, even where the window is full of them;
// and lanes passed on in the same round each take the room in their turn.
// (Only each lane's first message is within its credit: every lane has a
// backlog.)
TEST(SendLanes, BackloggedLanesGoInTurnThoughTheWindowFreesAMessageAtATime)
{
    struct Lane
    {
        SendLanes::Origin origin;
        // Its messages' sizes, from the least to the most, in a mixed order.
        size_t least;
        size_t most;
    };
    struct Case
    {
        const char* name;
        // The first lane fills the window before the others are queued.
        std::vector<Lane> lanes;
    };
    const Case cases[] = {
        {"large heads behind small ones", {{10, 300, 300}, {9, 1050, 1370}}},
        {"small heads behind large ones", {{9, 1050, 1370}, {10, 260, 420}}},
        {"two lanes of large heads behind small ones", {{11, 200, 300}, {9, 1100, 1300}, {10, 1000, 1200}}},
        {"two lanes of heads alike beside small ones", {{9, 1000, 1000}, {10, 1000, 1000}, {11, 200, 200}}},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        SendLanes lanes;
        lanes.Open(1, 0.0);
        // A transport that lets out 4,000 bytes a round trip: a window of a
        // few messages.
        lanes.SetTransportWindow(1, 4000);
        std::map<SendLanes::Origin, size_t> left;
        std::deque<std::pair<SendLanes::Origin, size_t>> window;
        SendLanes::Message message;
        for (const Lane& lane : each.lanes)
        {
            // About 24,000 bytes each.
            for (size_t i = 0, queued = 0; queued < 24000; ++i)
            {
                const size_t size = lane.least + (i * 97) % (lane.most - lane.least + 1);
                const std::vector<uint8_t> data(size, static_cast<uint8_t>(lane.origin));
                ASSERT_EQ(lanes.Queue(1, lane.origin, data.data(), data.size(), 0, 0, true),
                          SendLanes::Outcome::kQueued);
                queued += size;
                ++left[lane.origin];
            }
            if (&lane != &each.lanes.front())
                continue;
            while (lanes.Next(1, message))
            {
                --left[message.origin];
                window.emplace_back(message.origin, message.data.size());
            }
        }
        // Then each message is acknowledged alone, in the order handed,
        // until a lane runs dry; the lanes' wire bytes handed since (16 a
        // message beside the data) are compared at every message.
        std::map<SendLanes::Origin, size_t> handed;
        for (const Lane& lane : each.lanes)
            handed[lane.origin] = 0;
        size_t widest = 0;
        std::string when;
        const auto allLeft = [&] {
            return std::all_of(left.begin(), left.end(), [](const auto& lane) { return lane.second > 0; });
        };
        while (allLeft())
        {
            while (allLeft() && lanes.Next(1, message))
            {
                handed[message.origin] += message.data.size() + 16;
                --left[message.origin];
                window.emplace_back(message.origin, message.data.size());
                const auto [least, most] = std::minmax_element(
                    handed.begin(), handed.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
                if (most->second - least->second > widest)
                {
                    widest = most->second - least->second;
                    when.clear();
                    for (const auto& [origin, bytes] : handed)
                        when += " origin " + std::to_string(origin) + ": " + std::to_string(bytes);
                }
            }
            ASSERT_FALSE(window.empty()) << "nothing handed while every lane waits";
            lanes.Released(1, window.front().first, window.front().second, true);
            window.pop_front();
        }
        // Within two turns: each 1,536 bytes and a message of at most 1,386.
        EXPECT_LE(widest, 2u * (1536 + 1386)) << "handed" << when;
    }
}

// The room is not kept for a lane passed on where it would stand idle long or
// much: behind a message larger than the window, which the transport lets out
// no faster than the window, or for a head past a datagram (here, where the
// transport has not said, a turn of 1,536 bytes) beside a largest message as
// large. Meanwhile another lane's smaller heads take what
// room there is; the head passed on still goes first once it fits.
TEST(SendLanes, RoomIsNotKeptWhereItWouldStandIdle)
{
    struct Case
    {
        const char* name;
        // The message handed first, which stays in the window.
        size_t first;
        // The heads of the lane passed on.
        size_t passed;
    };
    const Case cases[] = {
        {"behind a message larger than the window", 20000, 1300},
        {"a head past a turn beside a largest message as large", 2000, 1800},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        SendLanes lanes;
        lanes.Open(1, 0.0);
        // A window of about 4,000 bytes (each message counted with 256
        // beside it).
        lanes.SetTransportWindow(1, 2000);
        const auto queue = [&](SendLanes::Origin origin, size_t count, size_t size) {
            const std::vector<uint8_t> data(size, static_cast<uint8_t>(origin));
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(lanes.Queue(1, origin, data.data(), data.size(), 0, 0, true), SendLanes::Outcome::kQueued);
        };
        std::deque<std::pair<SendLanes::Origin, size_t>> window;
        SendLanes::Message message;
        const auto handOut = [&] {
            while (lanes.Next(1, message))
                window.emplace_back(message.origin, message.data.size());
        };
        queue(11, 1, each.first);
        handOut();
        ASSERT_EQ(window.size(), 1u);
        queue(9, 10, each.passed);
        queue(10, 40, 300);
        handOut();
        // The first message stays in the window while the small ones beside
        // it are taken one at a time: each time, origin 10's next goes.
        for (int round = 0; round < 10; ++round)
        {
            SCOPED_TRACE(round);
            const auto small =
                std::find_if(window.begin(), window.end(), [](const auto& held) { return held.first == 10; });
            ASSERT_NE(small, window.end());
            lanes.Released(1, small->first, small->second, true);
            window.erase(small);
            const size_t before = window.size();
            handOut();
            ASSERT_GT(window.size(), before) << "the room stood idle";
            EXPECT_EQ(window.back().first, 10u);
        }
    }
}

// The window follows what the transport lets out: a transport that lets out
// one 1,400-byte datagram a round trip holds two round trips of it (and the
// largest message beside), the rest waits in the lanes; once it lets out
// 64 KiB a round trip again, the window is back to its usual size.
TEST(SendLanes, TheWindowIsTwoRoundTripsOfWhatTheTransportLetsOut)
{
    SendLanes lanes;
    lanes.Open(1, 0.0);
    QueueOwn(lanes, 1, 100, 1000);
    const auto handOut = [&] {
        size_t count = 0;
        SendLanes::Message message;
        while (lanes.Next(1, message))
            ++count;
        return count;
    };
    lanes.SetTransportWindow(1, 1400);
    // Each message counts 1,256 bytes with what is kept beside it.
    EXPECT_EQ(handOut(), 3u);
    lanes.SetTransportWindow(1, 64 * 1024);
    // 64 KiB at the least, the largest not counted: 53 messages in all.
    EXPECT_EQ(handOut(), 50u);
}

// Once what a reader takes is known (from seconds that ended with more
// waiting than its window let out), it is handed what it takes in two of its
// path's round trips, at least what a reader at the floor takes in the
// slow-reader rule's lag, and within two of what the transport lets out: a
// queue at its link grows its round trip, not its window, and when the queue
// drains the window stays, never back to the byte minimum. It grows as the
// reader takes more.
TEST(SendLanes, OnceWhatAReaderTakesIsKnownItIsHandedWhatItTakesInTwoPathRoundTrips)
{
    SendLanes lanes;
    lanes.Open(1, 0.0);
    lanes.SetRoundTrip(1, 0.1);
    QueueOwn(lanes, 1, 2000, 1000);
    const auto window = [&] {
        SendLanes::Figures figures;
        EXPECT_TRUE(lanes.GetFigures(1, figures));
        return figures.window;
    };
    // Nothing is known of it yet: 64 KiB.
    EXPECT_EQ(window(), 64u * 1024);
    // A reader taking `perStep` 1,000-byte messages (1,256 bytes each as the
    // window counts them) every 50 ms, from `from` for `seconds`.
    SendLanes::Message message;
    const auto read = [&](double from, int seconds, int perStep) {
        for (int step = 1; step <= seconds * 20; ++step)
        {
            while (lanes.Next(1, message))
            {
            }
            for (int i = 0; i < perStep; ++i)
                lanes.Released(1, SendLanes::kOwn, 1000, true);
            lanes.Tick(from + step * 0.05);
        }
    };
    read(0.0, 5, 1);
    // 20 a second, 25,120 bytes: 5,024 in two 0.1 s round trips, less than a
    // reader at the 16 KiB/s floor takes in 0.45 s (7,373).
    EXPECT_GT(window(), 7300u);
    EXPECT_LT(window(), 7500u);
    // A queue at its link: the round trip grows to 0.9 s, the window stays;
    // and stays as the queue drains.
    lanes.SetRoundTrip(1, 0.9);
    read(5.0, 2, 1);
    EXPECT_LT(window(), 7500u);
    lanes.SetRoundTrip(1, 0.1);
    read(7.0, 2, 1);
    EXPECT_LT(window(), 7500u);
    {
        // A window in bytes went back to its minimum once the queue drained.
        const ScopedNetworkFault bytes("window-by-bytes");
        EXPECT_EQ(window(), 64u * 1024);
    }
    // It takes ten times as much: 251,200 bytes a second, 50,240 in two
    // round trips.
    read(9.0, 2, 10);
    EXPECT_GT(window(), 50000u);
    EXPECT_LT(window(), 50500u);
    // Within two of what the transport lets out.
    lanes.SetTransportWindow(1, 2000);
    EXPECT_EQ(window(), 4000u);
}

// A large message is taken whole in the second its last piece is read, though
// it was read over many: what a reader takes is its progress as it
// acknowledges, so a reader at 16,000 bytes a second is not handed, nor let
// out, five times that the moment it ends one of 80,000 bytes. And what it
// was handed before what it takes was known (the byte minimum's first
// window) is let out at its pace.
TEST(SendLanes, WhatAReaderTakesIsItsProgressNotTheMessagesItEnds)
{
    // A reader on a 0.1 s path acknowledging 800 bytes of the data every
    // 50 ms, in the order it was handed, for `steps`; `look` after each.
    const auto read = [](SendLanes& lanes, int steps, const std::function<void(double, size_t)>& look) {
        std::deque<size_t> handed;
        size_t unacknowledged = 0;
        size_t readOfFront = 0;
        SendLanes::Message message;
        for (int step = 1; step <= steps; ++step)
        {
            const double now = step * 0.05;
            while (lanes.Next(1, message))
            {
                handed.push_back(message.data.size());
                unacknowledged += message.data.size();
            }
            size_t ended = 0;
            for (size_t budget = 800; budget > 0 && !handed.empty();)
            {
                const size_t read = std::min(budget, handed.front() - readOfFront);
                readOfFront += read;
                budget -= read;
                unacknowledged -= read;
                if (readOfFront == handed.front())
                {
                    lanes.Released(1, SendLanes::kOwn, handed.front(), true);
                    ended = std::max(ended, handed.front());
                    handed.pop_front();
                    readOfFront = 0;
                }
            }
            lanes.SetTransportProgress(1, unacknowledged, 0);
            lanes.Tick(now);
            look(now, ended);
        }
    };
    const auto window = [](const SendLanes& lanes) {
        SendLanes::Figures figures;
        EXPECT_TRUE(lanes.GetFigures(1, figures));
        return figures.window;
    };
    {
        SendLanes lanes;
        lanes.Open(1, 0.0);
        lanes.SetRoundTrip(1, 0.1);
        QueueOwn(lanes, 1, 1, 80000);
        QueueOwn(lanes, 1, 400, 1000);
        double largeTakenAt = -1.0;
        size_t mostWindow = 0;
        size_t mostInFlight = 0;
        read(lanes, 200, [&](double now, size_t ended) {
            if (ended == 80000)
                largeTakenAt = now;
            if (largeTakenAt >= 0.0 && now <= largeTakenAt + 3.0)
            {
                mostWindow = std::max(mostWindow, window(lanes));
                mostInFlight = std::max(mostInFlight, lanes.InFlightOf(1));
            }
        });
        ASSERT_GE(largeTakenAt, 4.0);
        // Two 0.1 s round trips of 16,000 bytes a second (each 1,000-byte
        // message counted with its overhead) is under what a reader at the
        // 16 KiB/s floor takes in 0.45 s: 7,373.
        EXPECT_LT(mostWindow, 8000u);
        EXPECT_LT(mostInFlight, 8000u);
    }
    {
        // Its first window of 64 KiB, read in four seconds: once what it
        // takes is known, what is left of it is let out at the floor's lag.
        SendLanes lanes;
        lanes.Open(1, 0.0);
        lanes.SetRoundTrip(1, 0.1);
        QueueOwn(lanes, 1, 200, 1000);
        size_t least = SIZE_MAX;
        size_t most = 0;
        read(lanes, 50, [&](double now, size_t) {
            if (now >= 1.5)
            {
                least = std::min(least, lanes.InFlightOf(1));
                most = std::max(most, lanes.InFlightOf(1));
            }
        });
        EXPECT_GT(least, 7000u);
        EXPECT_LT(most, 8000u);
    }
    {
        // 20-byte messages, 800 a second: the window counts each with its
        // overhead (276 bytes), so two round trips of them are 44,160 bytes,
        // while on the wire it takes 28,800 a second. A large message behind
        // them is let out at that pace, at least the floor's lag (7,373), not
        // the window's: its data would wait at the reader's link.
        SendLanes lanes;
        lanes.Open(1, 0.0);
        lanes.SetRoundTrip(1, 0.1);
        QueueOwn(lanes, 1, 4000, 20);
        QueueOwn(lanes, 1, 1, 80000);
        size_t mostWindow = 0;
        size_t mostInFlight = 0;
        read(lanes, 160, [&](double now, size_t) {
            if (now >= 1.5)
            {
                mostWindow = std::max(mostWindow, window(lanes));
                mostInFlight = std::max(mostInFlight, lanes.InFlightOf(1));
            }
        });
        EXPECT_GT(mostWindow, 40000u);
        EXPECT_GT(mostInFlight, 7000u);
        EXPECT_LT(mostInFlight, 8000u);
    }
}

// A newcomer's replay hands out calls other players left in the buffer: what
// of it ENet holds is theirs, never the newcomer's own bound, so the server's
// own send after a large buffered call does not close the newcomer.
TEST(SendLanes, AReplayInTheWindowIsNotTheNewcomersOwn)
{
    SendLanesOptions options;
    options.ownBoundBytes = 64 * 1024;
    SendLanes lanes(options);
    lanes.Open(1, 0.0);
    bool given = false;
    lanes.StartReplay(1, [&given](SendLanes::Message& message) {
        if (given)
            return false;
        given = true;
        const std::vector<uint8_t> data(100 * 1024, 7);
        message.data = SendLanes::Payload(data.data(), data.size());
        message.reliable = true;
        return true;
    });
    SendLanes::Message out;
    ASSERT_TRUE(lanes.Next(1, out));
    EXPECT_EQ(out.data.size(), 100u * 1024);
    SendLanes::Figures figures;
    ASSERT_TRUE(lanes.GetFigures(1, figures));
    EXPECT_EQ(figures.windowBytes, 100u * 1024);
    const std::vector<uint8_t> state(20, 1);
    EXPECT_EQ(lanes.Queue(1, SendLanes::kOwn, state.data(), state.size(), 0, 0, true), SendLanes::Outcome::kQueued);
    EXPECT_TRUE(lanes.TakeClosures().empty());
    // Let go of, it leaves the window.
    lanes.Released(1, out.origin, out.data.size(), true);
    ASSERT_TRUE(lanes.GetFigures(1, figures));
    EXPECT_EQ(figures.windowBytes, 0u);
}

// While a reader's window is full, an unreliable state of a view takes the
// place of the one still waiting for it: the reader would drop the older
// on arrival, and kept they would go ahead of every player's calls. A
// reliable state, or one of another view or channel, is never replaced.
TEST(SendLanes, ANewerUnreliableStateTakesTheWaitingOnesPlace)
{
    SendLanes lanes(SendLanesOptions{});
    lanes.Open(1, 0.0);
    const auto send = [&](uint64_t view, uint8_t mark, bool reliable, uint8_t channel = 0) {
        const std::vector<uint8_t> data(40, mark);
        SendLanes::Subject subject;
        subject.role = SendLanes::Subject::Role::kUpdates;
        subject.views = {view};
        return lanes.Queue(1, SendLanes::kOwn, SendLanes::Payload(data.data(), data.size()), channel, 0, reliable,
                           subject);
    };
    // A message larger than the window fills it.
    const std::vector<uint8_t> large(300 * 1024, 9);
    ASSERT_EQ(lanes.Queue(1, SendLanes::kOwn, large.data(), large.size(), 0, 0, true), SendLanes::Outcome::kQueued);
    SendLanes::Message out;
    ASSERT_TRUE(lanes.Next(1, out));
    for (uint8_t mark = 1; mark <= 5; ++mark)
        ASSERT_EQ(send(7, mark, false), SendLanes::Outcome::kQueued);
    ASSERT_EQ(send(8, 20, false), SendLanes::Outcome::kQueued);
    ASSERT_EQ(send(7, 30, true), SendLanes::Outcome::kQueued);
    ASSERT_EQ(send(7, 40, false, 1), SendLanes::Outcome::kQueued);
    ASSERT_EQ(send(7, 6, false), SendLanes::Outcome::kQueued);
    const std::vector<uint8_t> call(30, 50);
    ASSERT_EQ(lanes.Queue(1, 2, call.data(), call.size(), 0, 0, true), SendLanes::Outcome::kQueued);
    SendLanes::Figures figures;
    ASSERT_TRUE(lanes.GetFigures(1, figures));
    EXPECT_EQ(figures.ownMessages, 5u) << "the large one and four states";
    lanes.Released(1, out.origin, out.data.size(), true);
    std::vector<uint8_t> marks;
    while (lanes.Next(1, out))
    {
        marks.push_back(out.data.data()[0]);
        lanes.Released(1, out.origin, out.data.size(), true);
    }
    // View 7's newest unreliable state in its first one's place; the
    // reliable one after it was queued later, before the newest.
    EXPECT_EQ(marks, (std::vector<uint8_t>{6, 20, 30, 40, 50}));
}

// A destruction passed on waits behind the calls its origin queued before it
// for that receiver, however full that origin's lane; it counts as the
// peer's own, toward the receiver's bound, and the pool never drops it to
// make room for others.
TEST(SendLanes, ADestructionWaitsBehindItsOriginsEarlierCalls)
{
    SendLanesOptions options;
    options.ownBoundMessages = 8;
    options.poolBytes = 200 * 1024;
    SendLanes lanes(options);
    lanes.Open(1, 0.0);
    const auto bytes = [](size_t size, uint8_t mark) { return std::vector<uint8_t>(size, mark); };
    const auto queue = [&](SendLanes::Origin origin, const std::vector<uint8_t>& data) {
        return lanes.Queue(1, origin, data.data(), data.size(), 0, 0, true);
    };
    const auto queueAfter = [&](SendLanes::Origin after, const std::vector<uint8_t>& data) {
        return lanes.QueueAfter(1, after, SendLanes::Payload(data.data(), data.size()), 0, 0, true);
    };
    // Origin 9 fills its lane with 1,000-byte calls (marked 9), origin 10
    // queues a few (marked 10).
    size_t full = 0;
    while (queue(9, bytes(1000, 9)) == SendLanes::Outcome::kQueued)
        ++full;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(queue(10, bytes(1000, 10)), SendLanes::Outcome::kQueued);
    // Origin 9's destruction (marked 1) is not refused by its full lane; the
    // server's own send after it (marked 2) goes first; origin 9's next call
    // finds its lane still full.
    ASSERT_EQ(queueAfter(9, bytes(20, 1)), SendLanes::Outcome::kQueued);
    ASSERT_EQ(queue(SendLanes::kOwn, bytes(20, 2)), SendLanes::Outcome::kQueued);
    EXPECT_EQ(queue(9, bytes(1000, 9)), SendLanes::Outcome::kLaneFull);
    SendLanes::Figures figures;
    ASSERT_TRUE(lanes.GetFigures(1, figures));
    EXPECT_EQ(figures.ownMessages, 2u);
    // Origin 11 takes the pool from origin 9 (furthest over its share): 9
    // loses its newest calls, never the destruction.
    const std::vector<uint8_t> large = bytes(60 * 1024, 11);
    for (SendLanes::Origin origin = 11; origin < 14; ++origin)
        ASSERT_EQ(queue(origin, large), SendLanes::Outcome::kQueued);
    size_t cost = 0;
    size_t left = 0;
    lanes.GetLane(1, 9, cost, left);
    EXPECT_LT(left, full);
    EXPECT_LE(lanes.GetQueuedBytes(), options.poolBytes);

    // Taken in turn: the own send first, the destruction after all origin
    // 9's calls still queued and before none of them.
    std::vector<uint8_t> order;
    SendLanes::Message message;
    std::deque<std::pair<SendLanes::Origin, size_t>> window;
    for (int taken = 0; taken < 1000; ++taken)
    {
        while (lanes.Next(1, message))
        {
            order.push_back(message.data[0]);
            window.emplace_back(message.origin, message.data.size());
        }
        if (window.empty())
            break;
        lanes.Released(1, window.front().first, window.front().second, true);
        window.pop_front();
    }
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), 2);
    const auto destruction = std::find(order.begin(), order.end(), 1);
    ASSERT_NE(destruction, order.end());
    EXPECT_EQ(std::count(destruction, order.end(), 9), 0) << "a call of origin 9 came after its destruction";
    EXPECT_EQ(std::count(order.begin(), destruction, 9), static_cast<long>(left));
    ASSERT_TRUE(lanes.GetFigures(1, figures));
    EXPECT_EQ(figures.ownMessages + figures.relayedMessages, 0u);

    // Destructions count toward the receiver's own bound of 8 messages: the
    // ninth waiting closes it, like any reliable own send past it.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(queue(9, bytes(1000, 9)), SendLanes::Outcome::kQueued);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(queueAfter(9, bytes(20, 1)), SendLanes::Outcome::kQueued) << i;
    EXPECT_EQ(queueAfter(9, bytes(20, 1)), SendLanes::Outcome::kClosed);
}

// Handing a message out looks at the lanes that may go, never along every
// lane a connection has: the lanes and claims looked at (the lanes' own
// count) for each message handed, or for each look of a connection whose
// window has no room, stay a few with 16 lanes waiting or 256. Behind a full
// window of small calls; with lanes within their share waiting beside the
// backlogs; and behind a message larger than the window, which passes over
// every claim.
TEST(SendLanes, HandingAMessageOutLooksAtAFewLanesHoweverManyWait)
{
    enum class Shape
    {
        kSmallCalls,
        kWithinTheirShare,
        kBehindALargeMessage,
    };
    struct Case
    {
        const char* name;
        Shape shape;
    };
    const Case cases[] = {
        {"a full window of small calls", Shape::kSmallCalls},
        {"lanes within their share beside the backlogs", Shape::kWithinTheirShare},
        {"a message larger than the window", Shape::kBehindALargeMessage},
    };
    for (const Case& each : cases)
        for (const int count : {16, 256})
        {
            SCOPED_TRACE(std::string(each.name) + ", " + std::to_string(count) + " lanes");
            SendLanes lanes;
            lanes.Open(1, 0.0);
            const size_t callBytes = each.shape == Shape::kBehindALargeMessage ? 2000 : 100;
            const std::vector<uint8_t> call(callBytes, 7);
            const SendLanes::Payload payload(call.data(), call.size());
            std::deque<SendLanes::Message> window;
            if (each.shape == Shape::kBehindALargeMessage)
            {
                const std::vector<uint8_t> large(300 * 1024, 1);
                ASSERT_EQ(lanes.Queue(1, SendLanes::kOwn, large.data(), large.size(), 0, 0, true),
                          SendLanes::Outcome::kQueued);
            }
            for (int backlog = 0; backlog < 8; ++backlog)
                for (int origin = 1; origin <= count; ++origin)
                    ASSERT_EQ(lanes.Queue(1, static_cast<SendLanes::Origin>(origin), payload, 0, 0, true),
                              SendLanes::Outcome::kQueued);
            SendLanes::Message message;
            const auto fill = [&] {
                int handed = 0;
                while (lanes.Next(1, message))
                {
                    if (message.origin != SendLanes::kOwn)
                    {
                        EXPECT_EQ(lanes.Queue(1, message.origin, message.data, 0, 0, true),
                                  SendLanes::Outcome::kQueued);
                    }
                    window.push_back(message);
                    ++handed;
                }
                return handed;
            };
            fill();
            ASSERT_FALSE(window.empty());
            if (each.shape == Shape::kWithinTheirShare)
            {
                for (int origin = count + 1; origin <= 2 * count; ++origin)
                    ASSERT_EQ(lanes.Queue(1, static_cast<SendLanes::Origin>(origin), payload, 0, 0, true),
                              SendLanes::Outcome::kQueued);
            }
            // The window lets go of a message at a time (but the large one),
            // and the connection is looked at again between as each frame's
            // tick would, with nothing let go.
            const uint64_t before = lanes.CountLanesLooked();
            int handed = 0;
            int looks = 0;
            double now = 0.0;
            for (int step = 0; step < 400; ++step)
            {
                now += 0.01;
                lanes.Tick(now);
                handed += fill();
                ++looks;
                auto oldest = std::find_if(window.begin(), window.end(),
                                           [](const SendLanes::Message& one) { return one.origin != SendLanes::kOwn; });
                ASSERT_NE(oldest, window.end());
                lanes.Released(1, oldest->origin, oldest->data.size(), true);
                window.erase(oldest);
                handed += fill();
                ++looks;
            }
            EXPECT_GE(handed, 300);
            const double perThing =
                static_cast<double>(lanes.CountLanesLooked() - before) / static_cast<double>(handed + looks);
            EXPECT_LE(perThing, 4.0);
        }
}

namespace
{
struct LookCase
{
    const char* name;
    bool waits;
    size_t headBytes;
};

// The most lanes and claims one look cost, their mean over the looks of 200
// frames, and the lanes.
struct LookCost
{
    uint64_t most;
    double perLook;
    size_t lanes;
};

LookCost LooksOf(const LookCase& each)
{
    SendLanesOptions options;
    options.quantumBytes = 1500;
    options.laneCapBytes = 1024 * 1024;
    options.minimumWindowBytes = 1000;
    SendLanes lanes(options);
    lanes.Open(1, 0.0);
    const std::vector<uint8_t> large(2000, 9);
    EXPECT_EQ(lanes.Queue(1, SendLanes::kOwn, large.data(), large.size(), 0, 0, true), SendLanes::Outcome::kQueued);
    SendLanes::Message message;
    EXPECT_TRUE(lanes.Next(1, message));
    std::deque<SendLanes::Message> window{message};
    const std::vector<uint8_t> head(each.headBytes, 7);
    const SendLanes::Payload payload(head.data(), head.size());
    const SendLanes::Origin laneCount = 8;
    for (SendLanes::Origin origin = 1; origin <= laneCount; ++origin)
        for (int backlog = 0; backlog < 3; ++backlog)
        {
            // With `waits`, the first lane makes a view the others name,
            // its instantiation held by a lane of its own behind them.
            SendLanes::Subject subject;
            if (each.waits)
            {
                subject.role = origin == 1 ? SendLanes::Subject::Role::kMakes : SendLanes::Subject::Role::kNames;
                subject.views = {5};
            }
            EXPECT_EQ(lanes.Queue(1, origin, payload, 0, 0, true, subject), SendLanes::Outcome::kQueued);
        }
    if (each.waits)
    {
        EXPECT_FALSE(lanes.Next(1, message));
    }
    const uint64_t before = lanes.CountLanesLooked();
    int looks = 0;
    int handed = 0;
    uint64_t most = 0;
    const auto look = [&] {
        const uint64_t was = lanes.CountLanesLooked();
        const bool went = lanes.Next(1, message);
        most = std::max(most, lanes.CountLanesLooked() - was);
        ++looks;
        return went;
    };
    double now = 0.0;
    for (int frame = 0; frame < 200; ++frame)
    {
        now += 0.01;
        lanes.Tick(now);
        while (look())
        {
            window.push_back(message);
            ++handed;
        }
        // Heads handed out: the window lets one go each frame.
        if (!each.waits && !window.empty())
        {
            lanes.Released(1, window.front().origin, window.front().data.size(), true);
            window.pop_front();
        }
    }
    if (!each.waits)
    {
        EXPECT_EQ(handed, 3 * laneCount);
    }
    return {most, static_cast<double>(lanes.CountLanesLooked() - before) / static_cast<double>(looks), laneCount};
}
} // namespace

// A lane short of its head gathers a quantum a round; with heads of 100 KB
// and a quantum of 1500 bytes that is some seventy rounds, which a look must
// not walk one by one, nor again each frame while nothing changed. Eight
// lanes behind a window of 1000 bytes, full: heads that wait for
// another lane's instantiation (so nothing goes, frame after frame), and
// heads handed out one by one as the window frees. The lanes and claims
// looked at in any one look stay a few for each lane, as with heads of
// 1000 bytes, and over the frames a few for each look.
TEST(SendLanes, ALookCostsAFewLanesWhateverTheHeadsSize)
{
    const LookCase cases[] = {
        {"small heads that wait", true, 1000},
        {"large heads that wait", true, 100 * 1024},
        {"small heads handed out", false, 1000},
        {"large heads handed out", false, 100 * 1024},
    };
    for (const LookCase& each : cases)
    {
        SCOPED_TRACE(each.name);
        const LookCost cost = LooksOf(each);
        EXPECT_LE(cost.most, 6u * cost.lanes) << "six for each lane";
        EXPECT_LE(cost.perLook, 4.0);
    }
    // A connection whose last look found nothing to go looked at again each
    // frame, though nothing changed: heads that wait cost every lane, every
    // frame.
    const ScopedNetworkFault again("quiet-look-every-frame");
    for (const LookCase& each : cases)
        if (each.waits)
        {
            SCOPED_TRACE(each.name);
            EXPECT_GT(LooksOf(each).perLook, 4.0);
        }
}

// Whether a message on a view must wait (a call for the view's instantiation
// queued before it, an instantiation for a destruction, a destruction for
// anything before it) is a look at the earliest of that kind: 2,000 calls on
// the view queued ahead in another origin's lane cost a call behind them no
// more than 20 do. Walked, each call looks at every one before it.
TEST(SendLanes, WhetherAMessageWaitsForItsViewIsALookNotAWalk)
{
    const auto looksPerMessage = [](int ahead) {
        SendLanesOptions options;
        options.laneCapBytes = 4 * 1024 * 1024;
        options.laneCapMessages = 10000;
        options.minimumWindowBytes = 1000;
        SendLanes lanes(options);
        lanes.Open(1, 0.0);
        const std::vector<uint8_t> call(20, 7);
        const SendLanes::Payload payload(call.data(), call.size());
        SendLanes::Subject names;
        names.role = SendLanes::Subject::Role::kNames;
        names.views = {5};
        for (int i = 0; i < ahead; ++i)
            EXPECT_EQ(lanes.Queue(1, 1, payload, 0, 0, true, names), SendLanes::Outcome::kQueued);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(lanes.Queue(1, 2, payload, 0, 0, true, names), SendLanes::Outcome::kQueued);
        const uint64_t before = lanes.CountLanesLooked();
        std::deque<SendLanes::Message> window;
        SendLanes::Message message;
        size_t handed = 0;
        size_t second = 0;
        double now = 0.0;
        // The window lets one go each step.
        for (int step = 0; step < 1000 && handed < 100; ++step)
        {
            now += 0.01;
            lanes.Tick(now);
            while (lanes.Next(1, message))
            {
                second += message.origin == 2 ? 1 : 0;
                window.push_back(message);
                ++handed;
            }
            if (!window.empty())
            {
                lanes.Released(1, window.front().origin, window.front().data.size(), true);
                window.pop_front();
            }
        }
        EXPECT_GE(handed, 100u);
        // The second origin's calls went in their turns, behind none.
        EXPECT_GE(second, 40u);
        return static_cast<double>(lanes.CountLanesLooked() - before) / static_cast<double>(handed);
    };
    const double few = looksPerMessage(20);
    const double many = looksPerMessage(2000);
    EXPECT_LE(many, 4.0);
    EXPECT_LE(many, 1.5 * few + 0.5);

    const ScopedNetworkFault walked("markers-walked");
    const double walkedMany = looksPerMessage(2000);
    EXPECT_GT(walkedMany, 100.0);
    std::printf("[ looks    ] %.2f a message behind 20 calls on its view, %.2f behind 2,000; walked %.1f\n", few, many,
                walkedMany);
}

// A send its lane refuses (a player's state sent again each cycle while
// its lane to a receiver is full) asks that lane's room and no more: one
// look, however many lanes the connection has and however much the full
// lane holds.
TEST(SendLanes, ARefusedSendLooksAtItsLaneAlone)
{
    struct Case
    {
        const char* name;
        SendLanes::Origin lanes;
        size_t capMessages;
    };
    const Case cases[] = {
        {"one short lane", 1, 4},
        {"many long lanes", 60, 300},
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.name);
        SendLanesOptions options;
        options.laneCapMessages = each.capMessages;
        options.laneCapBytes = 1024 * 1024;
        SendLanes lanes(options);
        lanes.Open(1, 0.0);
        const std::vector<uint8_t> state(40, 3);
        const SendLanes::Payload payload(state.data(), state.size());
        // Each lane full to its cap; the last opened is the one asked.
        for (SendLanes::Origin origin = 1; origin <= each.lanes; ++origin)
            for (size_t queued = 0; queued < each.capMessages; ++queued)
                ASSERT_EQ(lanes.Queue(1, origin, payload, 0, 0, true), SendLanes::Outcome::kQueued);
        const uint64_t before = lanes.CountLanesLooked();
        for (int send = 0; send < 100; ++send)
            ASSERT_EQ(lanes.Queue(1, each.lanes, payload, 0, 0, true), SendLanes::Outcome::kLaneFull);
        EXPECT_EQ(lanes.CountLanesLooked() - before, 100u);
    }
}
