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
constexpr size_t kWire = 16;

// Message kinds, the first byte of each message's data.
constexpr uint8_t kOwnKind = 1;
constexpr uint8_t kRelayKind = 2;
constexpr uint8_t kReplayKind = 3;
// A destruction a player makes, passed on as the server's own behind that
// player's earlier calls.
constexpr uint8_t kDestroyKind = 4;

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
    bool closed = false;
    SendLanes::ConnectionID connection = 0;
    SendLanes::Origin origin = 0;
    double budget = 0;
    double callCarry = 0;
    struct InFlight
    {
        SendLanes::Payload data;
        SendLanes::Origin origin;
    };
    std::deque<InFlight> inFlight;
    struct Ack
    {
        double at;
        SendLanes::ConnectionID connection;
        SendLanes::Origin origin;
        size_t length;
    };
    std::deque<Ack> acks;
    // Replay of the buffer to this connection: how much, how far it came.
    size_t replayTotal = 0;
    size_t replayNext = 0;
    size_t replayDelivered = 0;
    // Its calls, numbered.
    uint64_t nextCall = 0;

    double Rate(double now) const
    {
        switch (reading)
        {
        case Reading::kPrompt: return 400000.0;
        case Reading::kFloor: return kFloor * 1.02;
        case Reading::kJustAbove: return kFloor * 1.06;
        case Reading::kJustBelow: return kFloor * 0.94;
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
            if (p.leaveAt < 1e8)
                out << " leaves " << p.leaveAt << " rejoins " << p.rejoinAt;
            out << "\n";
        }
        return out.str();
    }
};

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
        p.origin = static_cast<SendLanes::Origin>(0x0A000000u + static_cast<uint32_t>(i) + 1);
        p.honest = pick(0, 2) == 0 || (i == count - 1 && !anyHonest);
        anyHonest = anyHonest || p.honest;
        p.roundTrip = uniform(0.002, 0.25);
        p.target = pick(0, 2) == 0 ? pick(0, count - 1) : -1;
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
            const int kind = pick(0, 3);
            p.callsPerSecond = kind == 0 ? 0.0 : uniform(1.0, kind == 1 ? 10.0 : 40.0);
            p.smallest = static_cast<size_t>(pick(8, 64));
            p.largest = pick(0, 2) == 0 ? static_cast<size_t>(pick(64, 70000)) : static_cast<size_t>(pick(8, 2000));
            p.largest = std::max(p.largest, p.smallest);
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
        std::mt19937_64 random(m_Mix.seed ^ 0x5eedULL);
        const double end = m_Mix.activeSeconds + m_Mix.drainSeconds;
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
            if (++m_Ticks % 5 == 0)
                CheckBounds();
        }
        if (m_Failure.empty())
            CheckEveryCallArrived();
        return m_Failure;
    }

private:
    void Fail(const std::string& what)
    {
        if (m_Failure.empty())
            m_Failure = "at " + std::to_string(m_Now) + " s: " + what;
    }

    bool HonestReceiver(size_t i) const { return m_Mix.players[i].honest; }

    void Join(size_t i)
    {
        Player& p = m_Mix.players[i];
        p.present = true;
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

    void Leave(size_t i)
    {
        Player& p = m_Mix.players[i];
        if (!p.present)
            return;
        p.present = false;
        m_Lanes.Close(p.connection);
        p.inFlight.clear();
    }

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
        std::deque<Waiting> waiting;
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
        if (receivers.empty())
            return;
        Player& caller = m_Mix.players[from];
        const uint64_t call = caller.nextCall++;
        const std::vector<uint8_t> bytes = Tagged(kRelayKind, static_cast<uint32_t>(from), call, size);
        // One copy for all its receivers, as the peer makes.
        const SendLanes::Payload data(bytes.data(), bytes.size());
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
            const uint64_t servedOthers = m_ServedRelay[j] - stream.servedOwn;
            const SendLanes::Outcome outcome = m_Lanes.Queue(receiver.connection, sender.origin, data, 0, 0, true);
            if (outcome != SendLanes::Outcome::kQueued)
            {
                if (sender.honest && receiver.honest)
                    Fail("an honest player's call to honest player " + std::to_string(j) + " was refused (" +
                         std::to_string(static_cast<int>(outcome)) + ")");
                continue;
            }
            if (sender.honest && receiver.honest)
            {
                stream.expected.push_back(call);
                stream.waiting.push_back({call, servedOthers, stream.queuedOwnWire - stream.servedOwn});
            }
            stream.queuedOwnWire += data.size() + kWire;
        }
        // Every sixteenth call is followed by a destruction of a view it
        // names, passed on to all the others.
        if (call % 16 != 15)
            return;
        const std::vector<uint8_t> destroy = Tagged(kDestroyKind, static_cast<uint32_t>(from), call + 1, 20);
        const SendLanes::Payload destroyData(destroy.data(), destroy.size());
        for (size_t j = 0; j < m_Mix.players.size(); ++j)
        {
            Player& receiver = m_Mix.players[j];
            if (j == from || !receiver.present)
                continue;
            const SendLanes::Outcome outcome =
                m_Lanes.QueueAfter(receiver.connection, sender.origin, destroyData, 0, 0, true);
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
        const bool reliable = std::fmod(m_Now + 1e-9, 1.0) < kStep;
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
            if (message.data[0] == kRelayKind)
                HandedOut(j, message);
            p.inFlight.push_back({std::move(message.data), message.origin});
            message = SendLanes::Message();
        }
        // The reader takes what its rate allows, one message at a time.
        p.budget = std::min(p.budget + p.Rate(m_Now) * kStep, p.Rate(m_Now) * kStep + 70000.0);
        while (!p.inFlight.empty() && p.budget >= static_cast<double>(p.inFlight.front().data.size() + kWire))
        {
            Player::InFlight taken = std::move(p.inFlight.front());
            p.inFlight.pop_front();
            p.budget -= static_cast<double>(taken.data.size() + kWire);
            Delivered(j, taken.data);
            p.acks.push_back({m_Now + p.roundTrip, p.connection, taken.origin, taken.data.size()});
        }
        if (p.inFlight.empty())
        {
            p.budget = std::min(p.budget, p.Rate(m_Now) * kStep);
        }
    }

    void HandedOut(size_t j, const SendLanes::Message& message)
    {
        const uint32_t from = static_cast<uint32_t>(message.data[1]) | (static_cast<uint32_t>(message.data[2]) << 8);
        const uint64_t wire = message.data.size() + kWire;
        m_ServedRelay[j] += wire;
        Stream& stream = StreamOf(j, from);
        stream.servedOwn += wire;
        const uint64_t sequence = SequenceOf(message.data);
        while (!stream.waiting.empty() && stream.waiting.front().call < sequence)
            stream.waiting.pop_front();
        if (stream.waiting.empty() || stream.waiting.front().call != sequence)
            return;
        // One turn of the lanes plus its own backlog: each other lane is
        // served at most a quantum a turn, with one message's carry.
        const uint64_t servedOthers = m_ServedRelay[j] - stream.servedOwn - stream.waiting.front().servedOthers;
        const uint64_t ownAhead = stream.waiting.front().ownAhead + wire;
        const uint64_t quantum = m_Mix.options.quantumBytes;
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
            if (sequence != p.replayDelivered)
                Fail("player " + std::to_string(j) + "'s replay arrived out of order");
            ++p.replayDelivered;
            return;
        }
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
        if (stream.any && sequence <= stream.last)
            Fail("player " + std::to_string(from) + "'s calls reached " + std::to_string(j) + " out of order");
        stream.any = true;
        stream.last = sequence;
        if (!m_Mix.players[from].honest || !p.honest)
            return;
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
                if (!p.present || p.connection != closure.connection)
                    continue;
                if (p.honest)
                    Fail("honest player " + std::to_string(j) + " was closed: " + closure.why);
                p.present = false;
                p.closed = true;
                p.inFlight.clear();
            }
    }

    void CheckBounds()
    {
        const SendLanesOptions& o = m_Mix.options;
        if (m_Lanes.GetQueuedBytes() > o.poolBytes)
            Fail("what is queued for all (" + std::to_string(m_Lanes.GetQueuedBytes()) + ") passed its bound");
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
                if (messages > 1 && (cost > capBytes || messages > capMessages))
                    Fail("a lane to player " + std::to_string(j) + " passed its cap");
            }
        }
    }

    void CheckEveryCallArrived()
    {
        for (size_t j = 0; j < m_Mix.players.size(); ++j)
        {
            const Player& p = m_Mix.players[j];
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

    Mix m_Mix;
    SendLanes m_Lanes;
    double m_Now = 0;
    uint64_t m_Ticks = 0;
    std::vector<size_t> m_Receivers;
    SendLanes::ConnectionID m_NextConnection = 0;
    // By receiver and sender.
    std::vector<Stream> m_Streams;
    std::vector<uint64_t> m_ServedRelay;
    Stream& StreamOf(size_t receiver, size_t sender) { return m_Streams[receiver * m_Mix.players.size() + sender]; }
    std::string m_Failure;
};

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
        const ScopedNetworkFault selected(fault.seam);
        const SearchResult result = Search(options, 1, MixCount(2000));
        std::printf("[ model    ] %s: found after %zu mixes\n", fault.name, result.mixes);
        if (!result.failure.empty())
            std::printf("%s", result.failure.substr(0, result.failure.find('\n')).c_str()), std::printf("\n");
        EXPECT_FALSE(result.failure.empty()) << fault.name << " was not found in " << result.mixes << " mixes";
    }
}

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
                window.push_back(message.data.size());
            budget += rate(now) * 0.1;
            while (!window.empty() && budget >= static_cast<double>(window.front() + 16))
            {
                budget -= static_cast<double>(window.front() + 16);
                lanes.Released(id, SendLanes::kOwn, window.front(), true);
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
    std::deque<size_t> window;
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
// ten seconds, through pulses, and only while the floor waits.
TEST(SendLanes, TheSlowReaderRuleHoldsAtTheFloorOverItsSpan)
{
    struct Case
    {
        const char* reader;
        std::function<double(double)> rate;
        size_t backlog;
        double closedAfter;
        double closedBy;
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
    };
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.reader);
        SendLanes lanes;
        lanes.Open(1, 0.0);
        QueueOwn(lanes, 1, each.backlog / 1000, 1000);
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
        {"with its last piece lost, not yet known lost", 0.1, 65536, 1e6, 4, 300500, false, 15.0, 0, false},
        // Half the floor while the window lets out far more.
        {"at half the floor", 0.1, 65536, 8000, 1000, 1000, true},
        // The same through large messages.
        {"at half the floor through large messages", 0.1, 65536, 8000, 4, 300 * 1000, true},
        // At the floor, half of it copies the transport sent again: 8,500
        // B/s of new data, all it could read.
        {"at the floor, half of it read twice", 0.1, 65536, 17000, 1000, 1000, false, 0.0, 1},
        // Copies read twice excuse no one: 12,000 B/s all told.
        {"below the floor, half of it read twice", 0.1, 65536, 12000, 1000, 1000, true, 0.0, 1},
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
