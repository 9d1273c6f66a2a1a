// The send policy driven by a model of players: each with its own round trip
// and way of reading (prompt, at the floor, just above or below it, in
// pulses, never) and its own way of calling (honest play, or floods of any
// size, rate and burst to one or to all), joining a full buffer, leaving and
// coming back. A seeded search over thousands of such mixes checks, in every
// one, what the policy promises an honest player; each deliberate fault of
// the policy must be found by the same search.

#include "Runtime/Network/Kit/FaultSeam.h"
#include "Runtime/Network/Kit/SendLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The order counts: MakeMix draws an honest player's reading from the first three values and a
// hostile one's from all six, so a reading below the floor must stay behind kJustAbove.
enum class Reading
{
    kPrompt,
    kFloor,
    kJustAbove,
    kJustBelow,
    kPulsing,
    kNever,
};

const char* ReadingName(Reading reading)
{
    switch (reading)
    {
    case Reading::kPrompt: return "prompt";
    case Reading::kFloor: return "floor";
    case Reading::kJustAbove: return "above";
    case Reading::kJustBelow: return "below";
    case Reading::kPulsing: return "pulsing";
    case Reading::kNever: return "never";
    }
    return "?";
}

// The model's own figures (not the policy's constants): the floor it reads
// at, and the step of its clock.
constexpr double kFloor = 16384.0;
constexpr double kStep = 0.1;
// Added to each message's data wherever the model counts bytes: in the reader's budget, the lanes'
// served and queued totals, and the size of a replay.
constexpr size_t kWire = 16;

// Message kinds, the first byte of each message's data.
constexpr uint8_t kOwnKind = 1;
constexpr uint8_t kRelayKind = 2;
constexpr uint8_t kReplayKind = 3;
// A destruction a player makes, passed on as the server's own behind that
// player's earlier calls.
constexpr uint8_t kDestroyKind = 4;

// The first half is drawn by MakeMix and stays as it is during a run; the second half is the state
// that Model changes step by step.
struct Player
{
    // The mix.
    bool honest = false;
    Reading reading = Reading::kPrompt;
    double roundTrip = 0.05;
    double callsPerSecond = 0;
    size_t smallest = 8;
    size_t largest = 8;
    // -1: every other player; else one player.
    int target = -1;
    double burstChance = 0;
    int burst = 0;
    double joinAt = 0;
    double leaveAt = 1e9;
    double rejoinAt = 1e9;

    // The run.
    bool present = false;
    bool joined = false;
    bool left = false;
    bool rejoined = false;
    // Set when the lanes close the connection themselves. Unlike a player who left, a closed one
    // does not come back.
    bool closed = false;
    SendLanes::ConnectionID connection = 0;
    SendLanes::Origin origin = 0;
    double budget = 0;
    // The fraction of a call left over from earlier steps, always below one after Calls has run.
    double callCarry = 0;
    struct InFlight
    {
        SendLanes::Payload data;
        SendLanes::Origin origin;
    };
    // Handed out by the lanes but not yet taken by the reader, oldest first.
    std::deque<InFlight> inFlight;
    struct Ack
    {
        double at;
        SendLanes::ConnectionID connection;
        SendLanes::Origin origin;
        size_t length;
    };
    // In order of arrival, since a player's round trip is fixed. Each entry names its connection
    // because the queue outlives a leave: an old connection's acknowledgement may come after the
    // player is back.
    std::deque<Ack> acks;
    // Replay of the buffer to this connection: how much, how far it came.
    size_t replayTotal = 0;
    size_t replayNext = 0;
    size_t replayDelivered = 0;
    // Its calls, numbered.
    uint64_t nextCall = 0;

    // Bytes a second the player can take at the given time.
    double Rate(double now) const
    {
        switch (reading)
        {
        case Reading::kPrompt: return 400000.0;
        case Reading::kFloor: return kFloor * 1.02;
        case Reading::kJustAbove: return kFloor * 1.06;
        case Reading::kJustBelow: return kFloor * 0.94;
        // One second of every eight at full speed, the rest at a trickle. That averages (7 x 200 +
        // 400000) / 8 = 50175 bytes a second, above the floor, though for seven seconds on end it
        // is far below it.
        case Reading::kPulsing: return std::fmod(now, 8.0) >= 7.0 ? 400000.0 : 200.0;
        case Reading::kNever: return 0;
        }
        return 0;
    }
};

struct Mix
{
    uint64_t seed = 0;
    std::vector<Player> players;
    SendLanesOptions options;
    size_t bufferCalls = 0;
    size_t bufferCallBytes = 0;
    // Players call only in the first 12 seconds. The 16 after that let the queues empty, so that
    // whatever is still missing at the end counts as lost.
    double activeSeconds = 12;
    double drainSeconds = 16;

    std::string Describe() const
    {
        std::ostringstream out;
        out << "seed " << seed << ": pool " << options.poolBytes << ", own bound " << options.ownBoundBytes
            << ", buffer " << bufferCalls << " x " << bufferCallBytes << " B\n";
        for (size_t i = 0; i < players.size(); ++i)
        {
            const Player& p = players[i];
            out << "  player " << i << (p.honest ? " honest" : " hostile") << " reads " << ReadingName(p.reading)
                << " rtt " << p.roundTrip << " calls " << p.callsPerSecond << "/s of " << p.smallest << "-" << p.largest
                << " B to " << (p.target < 0 ? std::string("all") : std::to_string(p.target)) << " burst " << p.burst
                << "@" << p.burstChance << " joins " << p.joinAt;
            // An untouched leaveAt is 1e9, far past the end of a run, and stands for a player who
            // stays.
            if (p.leaveAt < 1e8)
                out << " leaves " << p.leaveAt << " rejoins " << p.rejoinAt;
            out << "\n";
        }
        return out.str();
    }
};

// The same seed and options give the same mix, which is what lets Search describe a failed one
// afterwards. The order of the draws is part of that: adding, dropping or moving one changes the
// mixes of existing seeds.
Mix MakeMix(uint64_t seed, const SendLanesOptions& faults)
{
    std::mt19937_64 random(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Mix mix;
    mix.seed = seed;
    mix.options = faults;
    // One mix in six is a crowd of 20 to 31 players; the others have 2 to 12.
    const int count = pick(0, 5) == 0 ? pick(20, 31) : pick(2, 12);
    // Half the smaller mixes share a small pool, so that attacks reach it
    // quickly (it still holds each connection's window eight times over).
    if (count <= 12 && pick(0, 1) == 0)
    {
        mix.options.poolBytes = 2 * 1024 * 1024;
        mix.options.ownBoundBytes = 1024 * 1024;
    }
    mix.players.resize(static_cast<size_t>(count));
    bool anyHonest = false;
    for (int i = 0; i < count; ++i)
    {
        Player& p = mix.players[static_cast<size_t>(i)];
        // The origin belongs to the player, not to the connection: a player who comes back has a
        // new connection but calls under the same origin.
        p.origin = static_cast<SendLanes::Origin>(0x0A000000u + static_cast<uint32_t>(i) + 1);
        // The last player is made honest if no earlier one is, so that each mix has somebody to
        // whom the promises apply.
        p.honest = pick(0, 2) == 0 || (i == count - 1 && !anyHonest);
        anyHonest = anyHonest || p.honest;
        p.roundTrip = uniform(0.002, 0.25);
        p.target = pick(0, 2) == 0 ? pick(0, count - 1) : -1;
        // Nobody calls only themselves: such a draw turns into calls to all the others.
        if (p.target == i)
            p.target = -1;
        if (p.honest)
        {
            p.reading = static_cast<Reading>(pick(0, 2));
            // Normal play: at most 10 calls a second of at most 30 bytes.
            p.callsPerSecond = uniform(0.5, 10.0);
            p.smallest = 8;
            p.largest = static_cast<size_t>(pick(8, 30));
        }
        else
        {
            p.reading = static_cast<Reading>(pick(0, 5));
            // Kind 0 makes no steady calls and sends only in bursts, kind 1 keeps an honest pace,
            // and the other two go up to 40 calls a second.
            const int kind = pick(0, 3);
            p.callsPerSecond = kind == 0 ? 0.0 : uniform(1.0, kind == 1 ? 10.0 : 40.0);
            p.smallest = static_cast<size_t>(pick(8, 64));
            // No message in a mix is larger than 70000 bytes. The reader's budget and the bounds
            // in CheckBounds allow for one message of that size, so raise them together.
            p.largest = pick(0, 2) == 0 ? static_cast<size_t>(pick(64, 70000)) : static_cast<size_t>(pick(8, 2000));
            // The two sizes are drawn apart, say 50 and 8, and the distribution in Calls needs its
            // low end not above its high end.
            p.largest = std::max(p.largest, p.smallest);
            // The chance is per step, not per second: at 0.05 the 120 steps of active play bring
            // about six bursts.
            p.burstChance = uniform(0.0, 0.05);
            p.burst = pick(0, 200);
        }
        // Some join a full buffer later; some leave and come back.
        p.joinAt = pick(0, 2) == 0 ? uniform(0.5, 8.0) : 0.0;
        if (pick(0, 4) == 0)
        {
            p.leaveAt = p.joinAt + uniform(1.0, 8.0);
            p.rejoinAt = p.leaveAt + uniform(0.1, 4.0);
        }
    }
    mix.bufferCalls = static_cast<size_t>(pick(0, 1) == 0 ? pick(0, 40) : pick(100, 4000));
    mix.bufferCallBytes = static_cast<size_t>(pick(8, 1024));
    // A floor reader takes its replay within the drain.
    const size_t most = static_cast<size_t>(kFloor * 8.0) / (mix.bufferCallBytes + kWire);
    mix.bufferCalls = std::min(mix.bufferCalls, most);
    return mix;
}

// Steps the real SendLanes through one mix and keeps its own books beside it: what was queued,
// handed out and delivered for each pair of players. The promises are checked against these books,
// not against the lanes' own account, except for the sizes CheckBounds asks for.
class Model
{
public:
    explicit Model(Mix mix) : m_Mix(std::move(mix)), m_Lanes(m_Mix.options)
    {
        m_Streams.resize(m_Mix.players.size() * m_Mix.players.size());
        m_ServedRelay.resize(m_Mix.players.size());
    }

    // Empty when every promise held; else the first broken one.
    std::string Run()
    {
        // A generator of its own, so that the draws during the run do not shift those that made
        // the mix.
        std::mt19937_64 random(m_Mix.seed ^ 0x5eedULL);
        const double end = m_Mix.activeSeconds + m_Mix.drainSeconds;
        // Each step queues first, then sends and reads, and only then moves the lanes' clock, so
        // Tick sees the acknowledgements and reads of the same step. Closures follows Tick to take
        // up what it decided before the next step begins.
        for (m_Now = 0; m_Now < end && m_Failure.empty(); m_Now += kStep)
        {
            const bool active = m_Now < m_Mix.activeSeconds;
            Arrivals();
            if (active)
                Calls(random);
            ServerOwn();
            for (size_t i = 0; i < m_Mix.players.size(); ++i)
                Transport(i);
            m_Lanes.Tick(m_Now);
            Closures();
            // Every half second of the model's time, as the check goes through each pair of
            // players.
            if (++m_Ticks % 5 == 0)
                CheckBounds();
        }
        if (m_Failure.empty())
            CheckEveryCallArrived();
        return m_Failure;
    }

private:
    // Keeps the first failure only, since later ones may just follow from it. It does not stop the
    // caller: the code after a Fail still runs, and Run ends after the current step.
    void Fail(const std::string& what)
    {
        if (m_Failure.empty())
            m_Failure = "at " + std::to_string(m_Now) + " s: " + what;
    }

    bool HonestReceiver(size_t i) const { return m_Mix.players[i].honest; }

    // Serves both the first arrival and a return. Only the streams towards this player are
    // cleared. Those from it go on, and nextCall is not reset, so its call numbers keep rising for
    // the others after it comes back.
    void Join(size_t i)
    {
        Player& p = m_Mix.players[i];
        p.present = true;
        // A number is used once, so a late acknowledgement for the old connection cannot be taken
        // for one of the new.
        p.connection = ++m_NextConnection;
        p.inFlight.clear();
        p.budget = 0;
        m_Lanes.Open(p.connection, m_Now);
        m_Lanes.SetRoundTrip(p.connection, p.roundTrip);
        // Everyone sent to a newcomer comes after its replay: the lanes
        // start afresh.
        for (size_t from = 0; from < m_Mix.players.size(); ++from)
            StreamOf(i, from) = Stream();
        p.replayTotal = m_Mix.bufferCalls;
        p.replayNext = 0;
        p.replayDelivered = 0;
        if (p.replayTotal > 0)
        {
            const size_t index = i;
            // The lanes pull the replay one call at a time through this function, and false tells
            // them it has ended. replayNext counts what was made and replayDelivered what was
            // read, so the two differ by what is under way.
            m_Lanes.StartReplay(p.connection, [this, index](SendLanes::Message& message) {
                Player& each = m_Mix.players[index];
                if (each.replayNext >= each.replayTotal)
                    return false;
                const std::vector<uint8_t> data = Tagged(kReplayKind, 0, each.replayNext++, m_Mix.bufferCallBytes);
                message.data = SendLanes::Payload(data.data(), data.size());
                message.reliable = true;
                return true;
            });
        }
    }

    // The acknowledgements under way are kept and still reach the lanes. Calls this player had
    // already queued to others are still expected to arrive.
    void Leave(size_t i)
    {
        Player& p = m_Mix.players[i];
        if (!p.present)
            return;
        p.present = false;
        m_Lanes.Close(p.connection);
        p.inFlight.clear();
    }

    // The three flags let each change happen once, so a player joins at most twice: once at joinAt
    // and once at rejoinAt.
    void Arrivals()
    {
        for (size_t i = 0; i < m_Mix.players.size(); ++i)
        {
            Player& p = m_Mix.players[i];
            if (!p.present && !p.closed && p.joinAt <= m_Now && !p.joined)
            {
                p.joined = true;
                Join(i);
            }
            if (p.present && p.leaveAt <= m_Now && !p.left)
            {
                p.left = true;
                Leave(i);
            }
            if (!p.present && !p.closed && p.left && !p.rejoined && p.rejoinAt <= m_Now)
            {
                p.rejoined = true;
                Join(i);
            }
        }
    }

    // Byte 0 holds the kind, bytes 1 to 4 the sender and bytes 5 to 12 the sequence, lowest byte
    // first: sender 258 is written 2, 1, 0, 0. These 13 bytes are the least a message can have, so
    // a call of 8 bytes is sent as 13.
    static std::vector<uint8_t> Tagged(uint8_t kind, uint32_t from, uint64_t sequence, size_t length)
    {
        std::vector<uint8_t> data(std::max<size_t>(length, 13), 0);
        data[0] = kind;
        for (int b = 0; b < 4; ++b)
            data[1 + b] = static_cast<uint8_t>(from >> (8 * b));
        for (int b = 0; b < 8; ++b)
            data[5 + b] = static_cast<uint8_t>(sequence >> (8 * b));
        return data;
    }

    // Reads back what Tagged wrote, so the data must hold at least its 13 bytes.
    static uint64_t SequenceOf(const SendLanes::Payload& data)
    {
        uint64_t sequence = 0;
        for (int b = 0; b < 8; ++b)
            sequence |= static_cast<uint64_t>(data[5 + b]) << (8 * b);
        return sequence;
    }

    // One sender's calls to one receiver.
    struct Stream
    {
        // The last call delivered (any pair keeps its order).
        bool any = false;
        uint64_t last = 0;
        // The calls a delivered destruction came after: none of them may
        // arrive later.
        uint64_t destroyedAfter = 0;
        // Of an honest pair: the calls queued and not yet delivered, in
        // order; and those not yet handed out, with the relay bytes (wire)
        // served to the receiver's other lanes at its queueing and the
        // bytes of its own lane ahead of it.
        std::deque<uint64_t> expected;
        struct Waiting
        {
            uint64_t call;
            uint64_t servedOthers;
            uint64_t ownAhead;
        };
        // Only calls between two honest players are listed here, whereas the two totals below
        // count every relayed call of the pair.
        std::deque<Waiting> waiting;
        // Relay bytes of this sender handed out to this receiver. Taken from queuedOwnWire, it
        // gives what still lies in the lane. Destructions are counted in neither.
        uint64_t servedOwn = 0;
        uint64_t queuedOwnWire = 0;
    };

    void Calls(std::mt19937_64& random)
    {
        for (size_t i = 0; i < m_Mix.players.size(); ++i)
        {
            Player& p = m_Mix.players[i];
            if (!p.present)
                continue;
            // At 4 calls a second each step adds 0.4: the carry goes 0.4, 0.8, 1.2, so the third
            // step makes one call and keeps 0.2.
            p.callCarry += p.callsPerSecond * kStep;
            int calls = static_cast<int>(p.callCarry);
            p.callCarry -= calls;
            if (p.burst > 0 && std::uniform_real_distribution<double>(0, 1)(random) < p.burstChance)
                calls += p.burst;
            for (int c = 0; c < calls; ++c)
            {
                const size_t size = std::uniform_int_distribution<size_t>(p.smallest, p.largest)(random);
                Relay(i, size);
            }
        }
    }

    void Relay(size_t from, size_t size)
    {
        const Player& sender = m_Mix.players[from];
        std::vector<size_t>& receivers = m_Receivers;
        receivers.clear();
        for (size_t j = 0; j < m_Mix.players.size(); ++j)
            if (j != from && m_Mix.players[j].present && (sender.target < 0 || sender.target == static_cast<int>(j)))
                receivers.push_back(j);
        // Leaves before a number is taken, so a call with nobody to hear it makes no gap.
        if (receivers.empty())
            return;
        Player& caller = m_Mix.players[from];
        // The number is used up even if the call is then refused, or taken for some receivers
        // only. A receiver may therefore see gaps, and Delivered checks that numbers rise, not
        // that they follow one another.
        const uint64_t call = caller.nextCall++;
        const std::vector<uint8_t> bytes = Tagged(kRelayKind, static_cast<uint32_t>(from), call, size);
        // One copy for all its receivers, as the peer makes.
        const SendLanes::Payload data(bytes.data(), bytes.size());
        // Asked once for all receivers and before anything is queued, so a call refused here
        // reaches none of them.
        if (m_Lanes.MayRelay(sender.origin, size, receivers.size()) != SendLanes::RelayCheck::kAllowed)
        {
            if (sender.honest)
                Fail("an honest player's call was refused for the pool");
            return;
        }
        for (size_t j : receivers)
        {
            Player& receiver = m_Mix.players[j];
            Stream& stream = StreamOf(j, from);
            // What the receiver's other lanes have been served so far. HandedOut takes this from
            // the later figure to learn how much went by while the call waited.
            const uint64_t servedOthers = m_ServedRelay[j] - stream.servedOwn;
            const SendLanes::Outcome outcome = m_Lanes.Queue(receiver.connection, sender.origin, data, 0, 0, true);
            if (outcome != SendLanes::Outcome::kQueued)
            {
                // A refusal counts as broken only between two honest players; a flood, or a
                // receiver who does not read, may be refused.
                if (sender.honest && receiver.honest)
                    Fail("an honest player's call to honest player " + std::to_string(j) + " was refused (" +
                         std::to_string(static_cast<int>(outcome)) + ")");
                continue;
            }
            if (sender.honest && receiver.honest)
            {
                stream.expected.push_back(call);
                // Must come before the total below is raised, so that ownAhead holds only what is
                // in front of this call.
                stream.waiting.push_back({call, servedOthers, stream.queuedOwnWire - stream.servedOwn});
            }
            stream.queuedOwnWire += data.size() + kWire;
        }
        // Every sixteenth call is followed by a destruction of a view it
        // names, passed on to all the others.
        if (call % 16 != 15)
            return;
        // Numbered one past the call it follows. After call 15 the destruction is 16: call 15
        // arriving later is below 16 and fails, while the next call, 16, may still arrive.
        const std::vector<uint8_t> destroy = Tagged(kDestroyKind, static_cast<uint32_t>(from), call + 1, 20);
        const SendLanes::Payload destroyData(destroy.data(), destroy.size());
        // Goes to everyone present, even when the sender calls a single target.
        for (size_t j = 0; j < m_Mix.players.size(); ++j)
        {
            Player& receiver = m_Mix.players[j];
            if (j == from || !receiver.present)
                continue;
            const SendLanes::Outcome outcome =
                m_Lanes.QueueAfter(receiver.connection, sender.origin, destroyData, 0, 0, true);
            // Here the sender need not be honest: an honest receiver must get the destruction
            // whoever caused it.
            if (outcome != SendLanes::Outcome::kQueued && receiver.honest)
                Fail("a destruction passed on to honest player " + std::to_string(j) + " was refused (" +
                     std::to_string(static_cast<int>(outcome)) + ")");
        }
    }

    void ServerOwn()
    {
        // The server's states, 10 a second of 60 bytes, unreliable; and one
        // reliable message a second it passes on (an instantiation).
        const bool state = std::fmod(m_Now + 1e-9, 0.1) < kStep;
        // The clock is a sum of steps of 0.1 and may fall just short of a whole second. Without
        // the 1e-9 the remainder would then be near 1 and that second's message would be missed.
        const bool reliable = std::fmod(m_Now + 1e-9, 1.0) < kStep;
        // The sequence stays 0, since Delivered checks of the server's own messages only that they
        // come after the replay.
        const std::vector<uint8_t> stateBytes = Tagged(kOwnKind, 0, 0, 60);
        const std::vector<uint8_t> callBytes = Tagged(kOwnKind, 1, 0, 100);
        const SendLanes::Payload stateData(stateBytes.data(), stateBytes.size());
        const SendLanes::Payload callData(callBytes.data(), callBytes.size());
        for (size_t j = 0; j < m_Mix.players.size(); ++j)
        {
            Player& p = m_Mix.players[j];
            if (state && p.present)
                m_Lanes.Queue(p.connection, SendLanes::kOwn, stateData, 1, 0, false);
            if (reliable && p.present)
                m_Lanes.Queue(p.connection, SendLanes::kOwn, callData, 0, 0, true);
        }
    }

    // One step of one player's link: acknowledgements come in, the lanes hand out what they will,
    // and the reader takes what it can afford.
    void Transport(size_t j)
    {
        Player& p = m_Mix.players[j];
        // Acknowledgements that arrived free what they acknowledge.
        while (!p.acks.empty() && p.acks.front().at <= m_Now)
        {
            const Player::Ack& ack = p.acks.front();
            m_Lanes.Released(ack.connection, ack.origin, ack.length, true);
            p.acks.pop_front();
        }
        // Comes after the acknowledgements, because those of a player who has gone must still
        // reach the lanes.
        if (!p.present)
            return;
        SendLanes::Message message;
        while (m_Lanes.Next(p.connection, message))
        {
            if (message.data.empty())
            {
                Fail("an empty message was handed out");
                return;
            }
            // Must look at the message before its data is moved into inFlight below.
            if (message.data[0] == kRelayKind)
                HandedOut(j, message);
            p.inFlight.push_back({std::move(message.data), message.origin});
            message = SendLanes::Message();
        }
        // The reader takes what its rate allows, one message at a time.
        p.budget = std::min(p.budget + p.Rate(m_Now) * kStep, p.Rate(m_Now) * kStep + 70000.0);
        // A message is taken whole or not at all, so a large one waits while the budget grows. A
        // floor reader gains about 1671 bytes a step and needs 42 steps for 70016. The cap above
        // leaves room for this even at the slowest pulse: 20 + 70000 = 70020.
        while (!p.inFlight.empty() && p.budget >= static_cast<double>(p.inFlight.front().data.size() + kWire))
        {
            Player::InFlight taken = std::move(p.inFlight.front());
            p.inFlight.pop_front();
            p.budget -= static_cast<double>(taken.data.size() + kWire);
            Delivered(j, taken.data);
            // The lanes get the acknowledgement one round trip after the reading, not after the
            // sending, so a slow reader holds back its own releases.
            p.acks.push_back({m_Now + p.roundTrip, p.connection, taken.origin, taken.data.size()});
        }
        // A reader with nothing to read saves up one step's worth at most; otherwise a quiet spell
        // would let it take a flood at once.
        if (p.inFlight.empty())
        {
            p.budget = std::min(p.budget, p.Rate(m_Now) * kStep);
        }
    }

    // Checks that an honest call did not wait for more of the other lanes' bytes than fair turns
    // allow. The totals are raised for hostile calls too, as those are what an honest one waits
    // behind.
    void HandedOut(size_t j, const SendLanes::Message& message)
    {
        // Two of the sender's four bytes are enough, as a mix has at most 31 players.
        const uint32_t from = static_cast<uint32_t>(message.data[1]) | (static_cast<uint32_t>(message.data[2]) << 8);
        const uint64_t wire = message.data.size() + kWire;
        m_ServedRelay[j] += wire;
        Stream& stream = StreamOf(j, from);
        stream.servedOwn += wire;
        const uint64_t sequence = SequenceOf(message.data);
        // Passes over calls the lanes skipped. They stay in `expected`, so their loss shows up in
        // Delivered or at the end of the run.
        while (!stream.waiting.empty() && stream.waiting.front().call < sequence)
            stream.waiting.pop_front();
        if (stream.waiting.empty() || stream.waiting.front().call != sequence)
            return;
        // One turn of the lanes plus its own backlog: each other lane is
        // served at most a quantum a turn, with one message's carry.
        const uint64_t servedOthers = m_ServedRelay[j] - stream.servedOwn - stream.waiting.front().servedOthers;
        const uint64_t ownAhead = stream.waiting.front().ownAhead + wire;
        const uint64_t quantum = m_Mix.options.quantumBytes;
        // Rounds up and adds one turn for the place in the round where the call came in. Were the
        // quantum 1000, 2500 bytes would take 3 + 1 = 4 turns; with four other players and a
        // largest message of 2016 bytes on the wire the bound is 4 x (4000 + 2016) = 24064.
        const uint64_t turns = (ownAhead + quantum - 1) / quantum + 1;
        const uint64_t others = m_Mix.players.size() - 1;
        const uint64_t largest = MaxWire();
        const uint64_t bound = others * (turns * quantum + largest);
        stream.waiting.pop_front();
        if (servedOthers > bound)
            Fail("honest player " + std::to_string(from) + "'s call to " + std::to_string(j) + " waited while " +
                 std::to_string(servedOthers) + " bytes of other lanes went, more than a turn (" +
                 std::to_string(bound) + ")");
    }

    // Taken over all players, hostile ones too, since any lane may carry over one message of its
    // sender. It starts at 13, the least Tagged makes.
    uint64_t MaxWire() const
    {
        size_t largest = 13;
        for (const Player& p : m_Mix.players)
            largest = std::max(largest, p.largest);
        return largest + kWire;
    }

    void Delivered(size_t j, const SendLanes::Payload& data)
    {
        Player& p = m_Mix.players[j];
        if (data[0] == kReplayKind)
        {
            const uint64_t sequence = SequenceOf(data);
            // The number must equal the count so far, so a gap, a repeat and a swap all fail:
            // after 0 and 1, a 3 is caught because 2 was due.
            if (sequence != p.replayDelivered)
                Fail("player " + std::to_string(j) + "'s replay arrived out of order");
            ++p.replayDelivered;
            return;
        }
        // Stands before the kinds are told apart, so that the server's own messages are held back
        // by the replay as well.
        if (p.replayDelivered < p.replayTotal)
            Fail("player " + std::to_string(j) + " was sent other traffic before its whole replay");
        if (data[0] != kRelayKind && data[0] != kDestroyKind)
            return;
        const uint32_t from = static_cast<uint32_t>(data[1]) | (static_cast<uint32_t>(data[2]) << 8);
        Stream& stream = StreamOf(j, from);
        const uint64_t sequence = SequenceOf(data);
        if (data[0] == kDestroyKind)
        {
            stream.destroyedAfter = std::max(stream.destroyedAfter, sequence);
            return;
        }
        if (sequence < stream.destroyedAfter)
            Fail("player " + std::to_string(from) + "'s call " + std::to_string(sequence) + " reached " +
                 std::to_string(j) + " after the destruction that followed it");
        // An equal number fails as well, so a call delivered twice is caught. This holds for
        // hostile senders and receivers too.
        if (stream.any && sequence <= stream.last)
            Fail("player " + std::to_string(from) + "'s calls reached " + std::to_string(j) + " out of order");
        stream.any = true;
        stream.last = sequence;
        if (!m_Mix.players[from].honest || !p.honest)
            return;
        // The oldest call still owed must be the one that arrives. If 7 was queued and 8 comes
        // first, 7 is reported as lost.
        if (stream.expected.empty() || stream.expected.front() != sequence)
            Fail("honest player " + std::to_string(from) + "'s call " +
                 (stream.expected.empty() ? std::string("?") : std::to_string(stream.expected.front())) +
                 " never reached honest player " + std::to_string(j));
        while (!stream.expected.empty() && stream.expected.front() <= sequence)
            stream.expected.pop_front();
    }

    void Closures()
    {
        for (const SendLanes::Closure& closure : m_Lanes.TakeClosures())
            for (size_t j = 0; j < m_Mix.players.size(); ++j)
            {
                Player& p = m_Mix.players[j];
                // Matched by connection, so a closure of an earlier connection leaves a player who
                // has come back alone.
                if (!p.present || p.connection != closure.connection)
                    continue;
                // Honest players read at the floor or faster, so the lanes have no ground to close
                // them.
                if (p.honest)
                    Fail("honest player " + std::to_string(j) + " was closed: " + closure.why);
                p.present = false;
                p.closed = true;
                p.inFlight.clear();
            }
    }

    // Compares the lanes' own figures with the options they were given, for honest and hostile
    // players alike.
    void CheckBounds()
    {
        const SendLanesOptions& o = m_Mix.options;
        if (m_Lanes.GetQueuedBytes() > o.poolBytes)
            Fail("what is queued for all (" + std::to_string(m_Lanes.GetQueuedBytes()) + ") passed its bound");
        // Beyond the pool, each player may have a full window, passed by at most one message of
        // the largest size.
        if (m_Lanes.GetWaitingBytes() > o.poolBytes + m_Mix.players.size() * (o.maximumWindowBytes + 70000))
            Fail("what waits for all (" + std::to_string(m_Lanes.GetWaitingBytes()) + ") passed its bound");
        for (size_t j = 0; j < m_Mix.players.size(); ++j)
        {
            const Player& p = m_Mix.players[j];
            SendLanes::Figures figures;
            if (!p.present || !m_Lanes.GetFigures(p.connection, figures))
                continue;
            if (figures.ownBytes > o.ownBoundBytes || figures.ownMessages > o.ownBoundMessages)
                Fail("player " + std::to_string(j) + "'s own bound was passed");
            if (figures.windowBytes > o.maximumWindowBytes + 70000)
                Fail("player " + std::to_string(j) + "'s window was passed");
            for (const Player& sender : m_Mix.players)
            {
                size_t cost = 0;
                size_t messages = 0;
                m_Lanes.GetLane(p.connection, sender.origin, cost, messages);
                // Lanes filled behind a replay drain from the replay's caps.
                const bool replayed = p.replayTotal > 0;
                const size_t capBytes = replayed ? o.replayLaneCapBytes : o.laneCapBytes;
                const size_t capMessages = replayed ? o.replayLaneCapMessages : o.laneCapMessages;
                // A lane holding a single message may be over the byte cap, since one message can
                // be larger than the cap itself.
                if (messages > 1 && (cost > capBytes || messages > capMessages))
                    Fail("a lane to player " + std::to_string(j) + " passed its cap");
            }
        }
    }

    // Runs once after the drain, and only if nothing failed before. It catches a call that is
    // stuck with no later one behind it, which Delivered cannot notice.
    void CheckEveryCallArrived()
    {
        for (size_t j = 0; j < m_Mix.players.size(); ++j)
        {
            const Player& p = m_Mix.players[j];
            // Receivers who left or were closed are owed nothing. The sender's presence is not
            // asked: its calls must arrive even after it has gone.
            if (!p.present || !p.honest)
                continue;
            if (p.replayDelivered != p.replayTotal)
                Fail("honest newcomer " + std::to_string(j) + " got " + std::to_string(p.replayDelivered) + " of " +
                     std::to_string(p.replayTotal) + " replayed calls");
            for (size_t i = 0; i < m_Mix.players.size(); ++i)
            {
                if (!m_Mix.players[i].honest)
                    continue;
                const Stream& stream = StreamOf(j, i);
                if (!stream.expected.empty())
                    Fail("honest player " + std::to_string(i) + "'s calls to " + std::to_string(j) + ": " +
                         std::to_string(stream.expected.size()) + " never arrived");
            }
        }
    }

    // Must stay above m_Lanes: members are made in the order they are declared, and the lanes are
    // made from this mix's options.
    Mix m_Mix;
    SendLanes m_Lanes;
    double m_Now = 0;
    uint64_t m_Ticks = 0;
    std::vector<size_t> m_Receivers;
    SendLanes::ConnectionID m_NextConnection = 0;
    // By receiver and sender.
    std::vector<Stream> m_Streams;
    // For each receiver, the relay bytes handed out to it from all senders. It is not reset on a
    // return; only differences of it are used.
    std::vector<uint64_t> m_ServedRelay;
    // One row per receiver: with five players, receiver 2 and sender 3 share entry 2 x 5 + 3 = 13.
    Stream& StreamOf(size_t receiver, size_t sender) { return m_Streams[receiver * m_Mix.players.size() + sender]; }
    std::string m_Failure;
};

// The count includes the mix that failed. An empty failure means that all of them held.
struct SearchResult
{
    size_t mixes = 0;
    std::string failure;
};

// Runs mixes from `firstSeed` on until one fails or `most` have held.
SearchResult Search(const SendLanesOptions& faults, uint64_t firstSeed, size_t most)
{
    SearchResult result;
    for (uint64_t seed = firstSeed; result.mixes < most; ++seed)
    {
        ++result.mixes;
        Model model(MakeMix(seed, faults));
        const std::string failure = model.Run();
        if (!failure.empty())
        {
            // The mix was moved into the model, so it is made again from its seed for the report.
            result.failure = failure + "\n" + MakeMix(seed, faults).Describe();
            return result;
        }
    }
    return result;
}

// Mixes a run searches: about 7 ms each in the plain tree, about 50 ms under
// AddressSanitizer, where the run stays well under a minute.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kMixes = 600;
#else
constexpr size_t kMixes = 2500;
#endif

// VELTO_SEND_LANES_MIXES sets the count (a longer search by hand);
// VELTO_SEND_LANES_SEED the first seed (one failing mix again).
size_t MixCount(size_t plain)
{
    if (const char* text = std::getenv("VELTO_SEND_LANES_MIXES"))
        return static_cast<size_t>(std::strtoull(text, nullptr, 10));
    return plain;
}

// Moves only the search of the unchanged policy. The search for faults starts at seed 1
// regardless, while the count from the environment applies to both.
uint64_t FirstSeed()
{
    if (const char* text = std::getenv("VELTO_SEND_LANES_SEED"))
        return std::strtoull(text, nullptr, 10);
    return 1;
}
} // namespace

TEST(SendLanesModel, EveryMixKeepsThePromisesToHonestPlayers)
{
    const auto start = std::chrono::steady_clock::now();
    const size_t mixes = MixCount(kMixes);
    const SearchResult result = Search(SendLanesOptions(), FirstSeed(), mixes);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ model    ] %zu mixes in %.1f s\n", result.mixes, seconds);
    EXPECT_TRUE(result.failure.empty()) << result.failure;
}

// Turns the first test round: here a search that finds nothing is the failure, as it would mean
// that the model's checks cannot see that fault.
TEST(SendLanesModel, TheSearchFindsEachDeliberateFault)
{
    struct Fault
    {
        const char* name;
        const char* seam;
    };
    const Fault faults[] = {
        {"one queue in place of the lanes", "one-queue"},
        {"the newest holder gives way", "newest-gives-way"},
        {"relays charged to their receiver", "relays-charge-receiver"},
        {"the replay copied at once", "replay-at-once"},
        {"a destruction ahead of its origin's calls", "destruction-first"},
    };
    for (const Fault& fault : faults)
    {
        SendLanesOptions options;
        // Selected until the end of this turn of the loop, so each fault is searched for by
        // itself. The options stay at their defaults.
        const ScopedNetworkFault selected(fault.seam);
        const SearchResult result = Search(options, 1, MixCount(2000));
        std::printf("[ model    ] %s: found after %zu mixes\n", fault.name, result.mixes);
        // Prints the reason alone; the description of the mix begins after the first line break.
        if (!result.failure.empty())
            std::printf("%s", result.failure.substr(0, result.failure.find('\n')).c_str()), std::printf("\n");
        EXPECT_FALSE(result.failure.empty()) << fault.name << " was not found in " << result.mixes << " mixes";
    }
}
