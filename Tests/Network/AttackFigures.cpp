// The attack figures: attacks of the attack table run in real time (the
// machine's clock, frames as fast as traffic comes) against a velto-netpeer
// server, printing what they cost it and what the well-behaved players beside
// met. Not a test: a measuring tool run by hand from Tests/Network,
//   velto-attack-figures refusals
//   velto-attack-figures relays RATE [SECONDS]
//   velto-attack-figures delayed RATE [SECONDS]
//   velto-attack-figures readers COUNT [RATE] [SECONDS]
//   velto-attack-figures far [RATE] [SECONDS]
//   velto-attack-figures twelve [RATE] [SECONDS]
//   velto-attack-figures newcomer [SECONDS]
//   velto-attack-figures holders above|pulsing|holding [SECONDS]
//   velto-attack-figures lines ADDRESSES [PASSES]
//   velto-attack-figures throws COUNT
//   velto-attack-figures group32 COUNT
//   velto-attack-figures fragments [CONNECTIONS]
//   velto-attack-figures flood [RATE] [SECONDS]
//   velto-attack-figures flood-reading [READ] [RATE] [SECONDS]
//   velto-attack-figures flood-large [BYTES] [RATE] [SECONDS] [READ] [AT]
//   velto-attack-figures flood-many [CONNECTIONS] [RATE] [SECONDS]
//   velto-attack-figures link [SENDERS] [LINK] [SECONDS]
//   velto-attack-figures default-client LINK [PATH_MS] [LOSS_PERCENT] [SECONDS]
//   velto-attack-figures cases [SECONDS]
// VELTO_NETPEER names another build's velto-netpeer, to measure its server;
// the floods, the link, the default client and the cases measure
// VELTO_NETPEER_BEFORE's server, then VELTO_NETPEER's. VELTO_SERVER_CPU
// pins each server to that core (run the tool under taskset on others).
// VELTO_SERVER_FREE lets the floods' server run its frames on its own while
// the flood lasts, not one for each of the tool's steps.
#include "Tests/Network/HostilePlayers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long Value(NetPeerProcess& peer, const std::string& command)
{
    const std::string value = NetPeerProcess::ValueAfter(peer.Run(command), command + " ");
    return value.empty() ? -1 : std::atol(value.c_str());
}

std::vector<std::string> RealClock()
{
    return {"--real-clock", "--connect-attempts", "12", "--connect-interval", "500"};
}

// The server on the core VELTO_SERVER_CPU names, every thread of it, apart
// from this tool, its players and the engines it starts (run the tool under
// taskset on other cores).
void PinServer(const NetPeerProcess& server)
{
    const char* named = std::getenv("VELTO_SERVER_CPU");
    if (named == nullptr || *named == '\0' || server.Pid() <= 0)
        return;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(std::atoi(named), &cores);
    const std::string tasks = "/proc/" + std::to_string(server.Pid()) + "/task";
    if (DIR* folder = opendir(tasks.c_str()))
    {
        while (const dirent* task = readdir(folder))
            if (task->d_name[0] != '.')
                sched_setaffinity(std::atoi(task->d_name), sizeof(cores), &cores);
        closedir(folder);
    }
}

int StartRealServer(NetPeerProcess& server, int connections)
{
    PinServer(server);
    const int port = StartServer(server, "server " + std::to_string(connections) + " 127.0.0.1");
    server.Run("send-groups 4294967295");
    return port;
}

bool Join(NetPeerProcess& engine, NetPeerProcess& server, const std::string& host, int port)
{
    engine.Run("connect " + host + " " + std::to_string(port) + " " + "127.0.0.5");
    for (int round = 0; round < 2000 && !engine.Saw("[net] OnConnectedToServer"); ++round)
    {
        engine.Run("waited-frames 1 1");
        server.Run("waited-frames 1 1");
    }
    return engine.Saw("[net] OnConnectedToServer");
}

// A well-behaved engine's frames, at 60 a second as a game runs them: it
// takes what was sent to it only when a frame comes.
class Paced
{
public:
    explicit Paced(NetPeerProcess& engine) : m_Engine(engine) {}
    void Tick()
    {
        if (Clock::now() < m_Next)
            return;
        m_Engine.Run("frames 1");
        m_Next = Clock::now() + std::chrono::microseconds(16667);
    }

private:
    NetPeerProcess& m_Engine;
    Clock::time_point m_Next = Clock::now();
};

// A call of `engine` to the server: the seconds until the server ran it, -1
// when it did not within `patience` seconds; `step` runs the rest (the
// engine's frames among them) meanwhile.
template <class Step>
double TimeACall(NetPeerProcess& engine, NetPeerProcess& server, double patience, Step step)
{
    const int ran = server.Count("log: [rpc] Bytes 2 ");
    const auto start = Clock::now();
    engine.Run("rpc Bytes 0 3 b:5A5A");
    while (server.Count("log: [rpc] Bytes 2 ") == ran)
    {
        if (SecondsSince(start) > patience)
            return -1;
        step();
    }
    return SecondsSince(start);
}

// One player sending 1 KB calls to the others at `rate` a second from when
// it is made, until the server closes it.
class RateSender
{
public:
    RateSender(HostilePlayer& player, double rate) : m_Player(player), m_Rate(rate) { KilobyteCall(m_Call, 1); }
    // Sends what is due by now.
    void Step()
    {
        const auto due = static_cast<long>(SecondsSince(m_Start) * m_Rate);
        for (; m_Sent < due && !m_Player.IsClosed(); ++m_Sent)
            m_Player.Call("Bytes", m_Call);
        m_Player.Pump();
        if (m_Player.IsClosed() && m_ClosedAt < 0)
            m_ClosedAt = SecondsSince(m_Start);
    }
    long Sent() const { return m_Sent; }
    std::string Fate() const
    {
        return m_ClosedAt < 0 ? "was not closed" : "was closed at " + std::to_string(m_ClosedAt) + " s";
    }
    Clock::time_point Start() const { return m_Start; }

private:
    HostilePlayer& m_Player;
    double m_Rate;
    BitStream m_Call;
    Clock::time_point m_Start = Clock::now();
    long m_Sent = 0;
    double m_ClosedAt = -1;
};

// The times of a player's calls to the server: "mean X ms, max Y ms, N of M
// unanswered".
std::string Summary(const std::vector<double>& times)
{
    double most = 0, total = 0;
    size_t lost = 0;
    for (double time : times)
    {
        lost += time < 0 ? 1 : 0;
        total += time < 0 ? 0 : time;
        most = std::max(most, time);
    }
    const size_t answered = times.size() - lost;
    char text[160];
    std::snprintf(text, sizeof(text), "mean %.1f ms, max %.1f ms, %zu of %zu unanswered",
                  answered ? total / static_cast<double>(answered) * 1000 : -1.0, most * 1000, lost, times.size());
    return text;
}

// 480 sockets on 60 addresses, each starting again 5.5 s after its last
// start, answering the challenge wrongly; a newcomer connects five times.
int Refusals()
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 32);
    WrongAnswers sockets;
    if (!sockets.Open(60, 8, port))
        return 1;
    const double period = 5.5;
    const auto start = Clock::now();
    size_t started = 0;
    int answers = 0;
    const auto step = [&] {
        // Starts spread evenly: 480 every 5.5 s.
        const auto due = static_cast<size_t>(SecondsSince(start) * static_cast<double>(sockets.Count()) / period);
        if (due > started)
        {
            sockets.Restart(due - started);
            started = due;
        }
        answers += sockets.Step();
        server.Run("waited-frames 1 1");
    };
    while (SecondsSince(start) < 6.0)
        step();
    std::printf("refusals: %.1f wrong answers a second from %zu sockets, %.1f connects a second\n",
                answers / SecondsSince(start), sockets.Count(), started / SecondsSince(start));
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        NetPeerProcess newcomer("newcomer", RealClock());
        const auto begun = Clock::now();
        newcomer.Run("connect 127.0.0.1 " + std::to_string(port) + " 127.0.0.3");
        while (!newcomer.Saw("[net] OnConnectedToServer") && !newcomer.Saw("[net] OnFailedToConnect") &&
               SecondsSince(begun) < 10.0)
        {
            newcomer.Run("waited-frames 1 1");
            step();
        }
        std::printf("refusals: newcomer %d %s after %.2f s; the server's ENet peers in use: %s\n", attempt,
                    newcomer.Saw("[net] OnConnectedToServer") ? "connected" : "failed", SecondsSince(begun),
                    NetPeerProcess::ValueAfter(server.Run("peers"), "peers ").c_str());
        newcomer.Run("disconnect");
        const auto pause = Clock::now();
        while (SecondsSince(pause) < 1.0)
            step();
    }
    std::printf("refusals: %.1f wrong answers a second over the run; %d engine log lines\n",
                answers / SecondsSince(start), EngineLogLines(server, 0));
    return 0;
}

// One player's 1 KB calls to the others at `rate` a second for `seconds`,
// beside a well-behaved engine (60 frames a second) on loopback or,
// `delayed`, behind a relay that holds each datagram 50 ms each way (a
// 100 ms path).
int Relays(double rate, double seconds, bool delayed)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 32);
    std::unique_ptr<PathRelay> relay;
    if (delayed)
        relay = std::make_unique<PathRelay>("127.0.0.8", static_cast<uint16_t>(port), 50);
    NetPeerProcess honest("honest player", RealClock());
    honest.Run("connect " + std::string(delayed ? "127.0.0.8 " : "127.0.0.1 ") +
               std::to_string(delayed ? relay->Port() : port) + " 127.0.0.5");
    for (int round = 0; round < 5000 && !honest.Saw("[net] OnConnectedToServer"); ++round)
    {
        honest.Run("waited-frames 1 1");
        server.Run("waited-frames 1 1");
        if (relay)
            relay->Pump();
    }
    if (!honest.Saw("[net] OnConnectedToServer"))
    {
        std::printf("the honest player did not connect\n");
        return 1;
    }
    Paced frames(honest);
    const auto others = [&] {
        frames.Tick();
        server.Run("waited-frames 1 1");
        if (relay)
            relay->Pump();
    };
    const double before = TimeACall(honest, server, 5.0, others);
    HostilePlayer player(server, port);
    if (!player.Join())
        return 1;
    const long cpuBefore = Value(server, "cpu");
    RateSender sender(player, rate);
    double honestClosedAt = -1;
    std::vector<double> callTimes;
    auto nextCall = sender.Start() + std::chrono::milliseconds(250);
    const auto step = [&] {
        sender.Step();
        others();
        if (honest.Saw("[net] OnDisconnectedFromServer") && honestClosedAt < 0)
            honestClosedAt = SecondsSince(sender.Start());
    };
    while (SecondsSince(sender.Start()) < seconds)
    {
        step();
        if (Clock::now() >= nextCall && honestClosedAt < 0)
        {
            callTimes.push_back(TimeACall(honest, server, 2.0, step));
            nextCall = Clock::now() + std::chrono::milliseconds(250);
        }
    }
    const double elapsed = SecondsSince(sender.Start());
    const int taken = honest.Count("log: [rpc] Bytes 1024");
    std::printf("%s: %ld calls sent (at %.0f a second while sending); the sender %s; the honest player %s and took %d "
                "of the calls; its calls to the server: %.1f ms before, %s; server CPU %.1f s in %.1f s; %d engine "
                "log lines\n",
                delayed ? "delayed" : "relays", sender.Sent(), rate, sender.Fate().c_str(),
                honestClosedAt < 0 ? "was not closed"
                                   : ("was closed at " + std::to_string(honestClosedAt) + " s").c_str(),
                taken, before * 1000, Summary(callTimes).c_str(), (Value(server, "cpu") - cpuBefore) / 1000.0, elapsed,
                EngineLogLines(server, 0));
    return 0;
}

// `count` players that announce 1 byte/s (so take the bandwidth floor) while
// one player sends 1 KB calls to the others at `rate` a second, beside a
// well-behaved engine (60 frames a second); then everyone but the engine
// leaves.
int Readers(size_t count, double rate, double seconds)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, static_cast<int>(count) + 8);
    NetPeerProcess honest("honest player", RealClock());
    if (!Join(honest, server, "127.0.0.1", port))
        return 1;
    Paced frames(honest);
    const auto others = [&] {
        frames.Tick();
        server.Run("waited-frames 1 1");
    };
    const double before = TimeACall(honest, server, 5.0, others);
    const long start = Value(server, "memory");
    std::vector<std::unique_ptr<HostilePlayer>> readers;
    for (size_t i = 0; i < count; ++i)
    {
        readers.push_back(std::make_unique<HostilePlayer>(server, port, "127.0.5." + std::to_string(i + 1)));
        readers.back()->SetIncomingBandwidth(1);
        if (!readers.back()->Join())
            return 1;
    }
    HostilePlayer player(server, port);
    if (!player.Join())
        return 1;
    const long cpuBefore = Value(server, "cpu");
    RateSender sender(player, rate);
    long peak = start;
    std::vector<double> callTimes;
    auto nextCall = sender.Start() + std::chrono::milliseconds(500);
    const auto step = [&] {
        sender.Step();
        for (auto& reader : readers)
            reader->Pump();
        others();
    };
    while (SecondsSince(sender.Start()) < seconds)
    {
        step();
        if (Clock::now() >= nextCall)
        {
            callTimes.push_back(TimeACall(honest, server, 5.0, step));
            peak = std::max(peak, Value(server, "memory"));
            nextCall = Clock::now() + std::chrono::milliseconds(500);
        }
    }
    const double elapsed = SecondsSince(sender.Start());
    const double cpu = (Value(server, "cpu") - cpuBefore) / 1000.0;
    readers.clear();
    const auto leaving = Clock::now();
    while (SecondsSince(leaving) < 2.0)
        others();
    const long after = Value(server, "memory");
    std::printf("%zu readers: %ld calls sent (at %.0f a second while sending); the sender %s; server memory %+ld KB at "
                "the most, %+ld KB two seconds after all left; the honest player's calls: %.1f ms before, %s; server "
                "CPU %.1f s in %.1f s; %d engine log lines\n",
                count, sender.Sent(), rate, sender.Fate().c_str(), peak - start, after - start, before * 1000,
                Summary(callTimes).c_str(), cpu, elapsed, EngineLogLines(server, 0));
    return 0;
}

// A well-behaved engine (60 frames a second) joined from `bind`, through a
// path when one is given.
bool JoinPaced(NetPeerProcess& engine, NetPeerProcess& server, const std::string& host, int port,
               const std::string& bind, PathRelay* path = nullptr)
{
    engine.Run("connect " + host + " " + std::to_string(port) + " " + bind);
    const auto start = Clock::now();
    while (!engine.Saw("[net] OnConnectedToServer") && !engine.Saw("[net] OnFailedToConnect") &&
           SecondsSince(start) < 20.0)
    {
        engine.Run("waited-frames 1 1");
        if (path)
            path->Pump();
        server.Run("waited-frames 1 1");
        if (path)
            path->Pump();
    }
    return engine.Saw("[net] OnConnectedToServer");
}

NetworkPlayer PlayerOf(NetPeerProcess& engine)
{
    const std::string state = NetPeerProcess::ValueAfter(engine.Run("state"), "state ");
    const size_t own = state.find(" own ");
    return own == std::string::npos ? kNoPlayer : std::atoi(state.c_str() + own + 5);
}

std::string Closed(NetPeerProcess& engine, Clock::time_point start, double& at)
{
    if (at < 0 && engine.Saw("[net] OnDisconnectedFromServer"))
        at = SecondsSince(start);
    return at < 0 ? "was not closed" : "was closed at " + std::to_string(at) + " s";
}

// Players on addresses `prefix`1 on, each joined; none when one did not.
std::vector<std::unique_ptr<HostilePlayer>> JoinAll(NetPeerProcess& server, int port, const std::string& prefix,
                                                    int count, uint32_t bandwidth = 0)
{
    std::vector<std::unique_ptr<HostilePlayer>> players;
    for (int i = 1; i <= count; ++i)
    {
        players.push_back(std::make_unique<HostilePlayer>(server, port, prefix + std::to_string(i)));
        if (bandwidth)
            players.back()->SetIncomingBandwidth(bandwidth);
        if (!players.back()->Join())
            return {};
    }
    return players;
}

// Players' calls of `call` at `rate` a second each, from when it is made;
// `staggered`, the players' calls spread evenly over each period rather than
// all at its start.
class PacedCalls
{
public:
    PacedCalls(std::vector<std::unique_ptr<HostilePlayer>>& players, double rate, const std::vector<BitStream>& calls,
               bool staggered = false)
        : m_Players(players), m_Rate(rate), m_Calls(calls), m_Sent(players.size(), 0), m_Allowance(players.size(), 0),
          m_Taken(players.size(), 0), m_Staggered(staggered)
    {
    }
    // The players read (and so acknowledge) about `bytesPerSecond` each of
    // what comes, not all of it as it comes; their calls still go out.
    void ReadAt(double bytesPerSecond) { m_ReadRate = bytesPerSecond; }
    void Step()
    {
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_Last).count();
        m_Last = Clock::now();
        for (size_t i = 0; i < m_Players.size(); ++i)
        {
            const double offset = m_Staggered ? static_cast<double>(i) / static_cast<double>(m_Players.size()) : 0;
            const auto due = static_cast<long>(SecondsSince(m_Start) * m_Rate + offset);
            HostilePlayer& player = *m_Players[i];
            for (; m_Sent[i] < due && !player.IsClosed(); ++m_Sent[i], ++m_Total)
                player.Call("Bytes", m_Calls[i % m_Calls.size()]);
            if (m_ReadRate <= 0)
            {
                player.Pump();
                continue;
            }
            // What it read beyond its rate is paid back before it reads again.
            if ((m_Allowance[i] += m_ReadRate * elapsed) <= 0)
            {
                player.Send();
                continue;
            }
            player.Pump();
            m_Allowance[i] =
                std::min(m_Allowance[i], m_ReadRate * 0.1) - static_cast<double>(player.TakenBytes() - m_Taken[i]);
            m_Taken[i] = player.TakenBytes();
        }
    }
    long Total() const { return m_Total; }
    // What the players took, all together.
    uint64_t TakenBytes() const
    {
        uint64_t taken = 0;
        for (const auto& player : m_Players)
            taken += player->TakenBytes();
        return taken;
    }
    int ClosedCount() const
    {
        int closed = 0;
        for (const auto& player : m_Players)
            closed += player->IsClosed() ? 1 : 0;
        return closed;
    }

private:
    std::vector<std::unique_ptr<HostilePlayer>>& m_Players;
    double m_Rate;
    const std::vector<BitStream>& m_Calls;
    std::vector<long> m_Sent;
    std::vector<double> m_Allowance;
    std::vector<uint64_t> m_Taken;
    bool m_Staggered;
    double m_ReadRate = 0;
    long m_Total = 0;
    Clock::time_point m_Start = Clock::now();
    Clock::time_point m_Last = m_Start;
};

// 1. Six addresses of 1-byte calls, `rate` a second each, to a
// well-behaved engine on a 100 ms path while the server's reliable view
// moves.
int Far(double rate, double seconds)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 32);
    server.Run("view-add 50 1");
    PathRelay path("127.0.0.8", static_cast<uint16_t>(port), 50);
    NetPeerProcess far("far player", RealClock());
    if (!JoinPaced(far, server, "127.0.0.8", path.Port(), "127.0.0.5", &path))
        return 1;
    auto senders = JoinAll(server, port, "127.0.13.", 6);
    if (senders.empty())
        return 1;
    std::vector<BitStream> call(1);
    CallForOne(call[0], PlayerOf(far), 1);
    Paced frames(far);
    LineCounter ran(far, "log: [rpc] Bytes 1 5A");
    PacedCalls calls(senders, rate, call);
    const auto start = Clock::now();
    double closedAt = -1;
    long moves = 0;
    while (SecondsSince(start) < seconds)
    {
        calls.Step();
        server.Run("move 50 " + std::to_string(++moves) + " 0 0");
        server.Run("waited-frames 1 1");
        path.Pump();
        frames.Tick();
        Closed(far, start, closedAt);
    }
    std::printf("far: %ld calls of 1 byte sent by 6 addresses (%.0f a second each); the far player %s and ran %d of "
                "them; %d senders closed; %d engine log lines\n",
                calls.Total(), rate, Closed(far, start, closedAt).c_str(), ran.Count(), calls.ClosedCount(),
                EngineLogLines(server, 0));
    return 0;
}

// 2. Twelve addresses of 1 KB calls, `rate` a second each, to one
// well-behaved engine while the server's reliable view moves; another engine
// calls it four times a second.
int Twelve(double rate, double seconds)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 32);
    server.Run("view-add 50 1");
    NetPeerProcess victim("victim", RealClock());
    NetPeerProcess caller("caller", RealClock());
    if (!JoinPaced(victim, server, kServerHost, port, "127.0.0.5") ||
        !JoinPaced(caller, server, kServerHost, port, "127.0.0.9"))
        return 1;
    auto attackers = JoinAll(server, port, "127.0.14.", 12);
    if (attackers.empty())
        return 1;
    const NetworkPlayer target = PlayerOf(victim);
    std::vector<BitStream> call(1);
    CallForOne(call[0], target, 1024);
    Paced victimFrames(victim);
    Paced callerFrames(caller);
    PacedCalls calls(attackers, rate, call);
    LineCounter honest(victim, "log: [rpc] Bytes 2 5A5A");
    const auto start = Clock::now();
    double closedAt = -1;
    long moves = 0;
    const auto step = [&] {
        calls.Step();
        server.Run("move 50 " + std::to_string(++moves) + " 0 0");
        server.Run("waited-frames 1 1");
        victimFrames.Tick();
        callerFrames.Tick();
        Closed(victim, start, closedAt);
    };
    std::vector<double> times;
    auto next = Clock::now() + std::chrono::milliseconds(250);
    while (SecondsSince(start) < seconds)
    {
        step();
        if (Clock::now() >= next && closedAt < 0)
        {
            const int before = honest.Count();
            const auto sent = Clock::now();
            caller.Run("rpc Bytes 3 3 " + std::to_string(target) + " b:5A5A");
            while (honest.Count() == before && SecondsSince(sent) < 2.0 && closedAt < 0)
                step();
            times.push_back(honest.Count() > before ? SecondsSince(sent) : -1);
            next = Clock::now() + std::chrono::milliseconds(250);
        }
    }
    std::printf("twelve: %ld calls of 1 KB sent by 12 addresses (%.0f a second each); the engine %s; the other "
                "engine's calls to it: %s; %d attackers closed; %d engine log lines\n",
                calls.Total(), rate, Closed(victim, start, closedAt).c_str(), Summary(times).c_str(),
                calls.ClosedCount(), EngineLogLines(server, 0));
    return 0;
}

// 3. Four players buffer 1,000 calls of 1 KB each; ten addresses send 1 KB
// calls (2,000 a second each) to a reader of their own each, which takes
// what waits for it once a second, holding what all connections may have
// waiting; a well-behaved newcomer joins.
int Newcomer(double seconds)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 32);
    auto fillers = JoinAll(server, port, "127.0.16.", 4);
    auto readers = JoinAll(server, port, "127.0.17.", 10, 1);
    auto senders = JoinAll(server, port, "127.0.18.", 10);
    if (fillers.empty() || readers.empty() || senders.empty())
        return 1;
    BitStream buffered;
    KilobyteCall(buffered, 4);
    for (auto& filler : fillers)
    {
        const long before = Value(server, "buffer");
        for (int i = 0; i < 1000; ++i)
            filler->Call("Bytes", buffered);
        for (int round = 0; round < 5000 && Value(server, "buffer") < before + 1000; ++round)
            filler->Exchange(1);
        filler->Leave();
    }
    std::vector<BitStream> calls(readers.size());
    for (size_t i = 0; i < readers.size(); ++i)
        CallForOne(calls[i], readers[i]->GetPlayer(), 1024);
    PacedCalls pool(senders, 2000, calls);
    // The readers take what waits for them once a second.
    auto read = Clock::now();
    const auto step = [&] {
        pool.Step();
        if (SecondsSince(read) >= 1.0)
        {
            for (auto& reader : readers)
                reader->Pump();
            read = Clock::now();
        }
        server.Run("waited-frames 1 1");
    };
    const auto filling = Clock::now();
    while (SecondsSince(filling) < 3.0)
        step();
    const std::string waiting = NetPeerProcess::ValueAfter(server.Run("peers"), "peers ");
    NetPeerProcess newcomer("newcomer", RealClock());
    newcomer.Run("connect 127.0.0.1 " + std::to_string(port) + " 127.0.0.3");
    Paced frames(newcomer);
    LineCounter ran(newcomer, "log: [rpc] Bytes 1024");
    const auto start = Clock::now();
    double connectedAt = -1, closedAt = -1, allAt = -1;
    while (SecondsSince(start) < seconds && closedAt < 0 && allAt < 0 && !newcomer.Saw("[net] OnFailedToConnect"))
    {
        step();
        frames.Tick();
        if (connectedAt < 0 && newcomer.Saw("[net] OnConnectedToServer"))
            connectedAt = SecondsSince(start);
        Closed(newcomer, start, closedAt);
        if (ran.Count() >= 4000)
            allAt = SecondsSince(start);
    }
    std::printf("newcomer: %s buffered, pool before it joined: %s (peers in use, bytes waiting); the newcomer %s, "
                "%s, ran %d of the calls%s; %ld pool calls sent, %d senders closed; %d engine log lines\n",
                std::to_string(Value(server, "buffer")).c_str(), waiting.c_str(),
                connectedAt < 0 ? "never connected" : ("connected at " + std::to_string(connectedAt) + " s").c_str(),
                Closed(newcomer, start, closedAt).c_str(), ran.Count(),
                allAt < 0 ? "" : (" (all by " + std::to_string(allAt) + " s)").c_str(), pool.Total(),
                pool.ClosedCount(), EngineLogLines(server, 0));
    return 0;
}

// 4. Readers that hold an honest sender's share without meeting the old
// slow-reader rule, beside an engine calling the others (20 a second with
// 1,000 bytes; 30 a second with 16 bytes beside the holding kind) and one
// that takes those calls: "above" sixteen readers taking 9,000 B/s, "pulsing"
// sixteen taking a message a second for 7 s and then all for 1 s, "holding"
// 28 readers that take what waits every 9 s (about 11 KB each).
int Holders(const std::string& kind, double seconds)
{
    const bool holding = kind == "holding";
    const size_t count = holding ? 28 : 16;
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, static_cast<int>(count) + 8);
    NetPeerProcess receiver("honest receiver", RealClock());
    NetPeerProcess caller("honest caller", RealClock());
    if (!JoinPaced(receiver, server, kServerHost, port, "127.0.0.5") ||
        !JoinPaced(caller, server, kServerHost, port, "127.0.0.9"))
        return 1;
    auto readers = JoinAll(server, port, "127.0.19.", static_cast<int>(count));
    if (readers.empty())
        return 1;
    const size_t size = holding ? 16 : 1000;
    const double rate = holding ? 30 : 20;
    std::string call = "rpc Bytes 1 3 b:";
    for (size_t i = 0; i < size; ++i)
        call += "5A";
    const std::string ranText = "log: [rpc] Bytes " + std::to_string(size) + " ";
    LineCounter ran(receiver, ranText);
    Paced receiverFrames(receiver);
    Paced callerFrames(caller);
    std::vector<double> allowance(readers.size(), 0);
    std::vector<uint64_t> taken(readers.size(), 0);
    const auto start = Clock::now();
    auto last = start;
    double closedAt = -1;
    long sent = 0;
    long cpuBefore = Value(server, "cpu");
    while (SecondsSince(start) < seconds)
    {
        if (closedAt < 0 && sent < static_cast<long>(SecondsSince(start) * rate))
            sent += NetPeerProcess::ValueAfter(caller.Run(call), "sent ") == "1" ? 1 : 0;
        const double elapsed = std::chrono::duration<double>(Clock::now() - last).count();
        last = Clock::now();
        const double phase = std::fmod(SecondsSince(start), 8.0);
        for (size_t i = 0; i < readers.size(); ++i)
        {
            bool pump;
            if (kind == "above")
                pump = (allowance[i] += 9000 * elapsed) > 0;
            else if (kind == "pulsing")
                pump = phase >= 7.0 || (allowance[i] += 1100 * elapsed) > 0;
            else
                pump = (allowance[i] += elapsed) >= 9.0;
            if (!pump)
                continue;
            readers[i]->Pump();
            if (holding)
                allowance[i] = 0;
            else if (phase < 7.0 || kind == "above")
                allowance[i] -= static_cast<double>(readers[i]->TakenBytes() - taken[i]);
            taken[i] = readers[i]->TakenBytes();
        }
        server.Run("waited-frames 1 1");
        receiverFrames.Tick();
        callerFrames.Tick();
        Closed(caller, start, closedAt);
    }
    const auto settle = Clock::now();
    while (SecondsSince(settle) < 2.0 && ran.Count() < sent)
    {
        server.Run("waited-frames 1 1");
        receiverFrames.Tick();
    }
    int readersClosed = 0;
    for (auto& reader : readers)
        readersClosed += reader->IsClosed() ? 1 : 0;
    std::printf("holders %s: %zu readers; the calling engine sent %ld calls of %zu bytes and %s; the receiving "
                "engine ran %d of them; %d readers closed; server CPU %.1f s in %.1f s; %d engine log lines\n",
                kind.c_str(), count, sent, size, Closed(caller, start, closedAt).c_str(), ran.Count(), readersClosed,
                (Value(server, "cpu") - cpuBefore) / 1000.0, SecondsSince(start), EngineLogLines(server, 0));
    return 0;
}

// 5. `addresses` addresses each connect, send 11 messages of no kind and
// leave, `passes` times over.
int Lines(int addresses, int passes)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 128);
    const auto start = Clock::now();
    for (int pass = 1; pass <= passes; ++pass)
    {
        if (!ConnectSendAndLeave(server, port, 0, addresses, 11))
            return 1;
        const int lines = EngineLogLines(server, 0);
        std::printf("lines: pass %d of %d addresses: %d engine log lines in %.1f s (%.0f a minute)\n", pass, addresses,
                    lines, SecondsSince(start), lines / SecondsSince(start) * 60);
    }
    return 0;
}

// 5. `count` calls of a remote method that throws, from one player.
int Throws(int count)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 8);
    HostilePlayer player(server, port);
    if (!player.Join())
        return 1;
    BitStream call;
    WriteScriptRPCHeader(call, ScriptRPCHeader{NetworkViewID::Scene(3), 0, false, kNoPlayer});
    for (int i = 0; i < count; ++i)
    {
        player.Call("Throws", call);
        if (i % 100 == 99)
            player.Exchange(1);
    }
    player.Exchange(50);
    std::printf("throws: %d calls; %d lines of the exception, %d engine log lines\n", count,
                server.Count("thrown by a remote call"), EngineLogLines(server, 0));
    return 0;
}

// 5. The game puts a view in group 32; a player sends `count` buffered calls on it.
int Group32(int count)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 8);
    const std::string set = NetPeerProcess::ValueAfter(server.Run("view-group 3 32"), "view-group ");
    HostilePlayer player(server, port);
    if (!player.Join())
        return 1;
    BitStream call;
    WriteScriptRPCHeader(call, ScriptRPCHeader{NetworkViewID::Scene(3), 5, false, kNoPlayer});
    call.WriteInt32(1);
    const uint8_t byte = 0x5A;
    call.WriteBits(&byte, 8);
    for (int i = 0; i < count; ++i)
    {
        player.Call("Bytes", call);
        if (i % 100 == 99)
            player.Exchange(1);
    }
    player.Exchange(50);
    std::printf("group32: SetGroup(32) %s; %d calls; %d lines \"groups are 0 to 31\", %ld buffered; %d engine log "
                "lines\n",
                set == "0" ? "refused" : "taken", count, server.Count("groups are 0 to 31"), Value(server, "buffer"),
                EngineLogLines(server, 0));
    return 0;
}

// 6. `connections` connections that finished the handshake each send all
// but the last fragment of a 1 MiB packet.
int Fragments(int connections)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, connections + 4);
    std::vector<std::unique_ptr<PathRelay>> paths;
    std::vector<std::unique_ptr<HostilePlayer>> players;
    for (int i = 1; i <= connections; ++i)
    {
        paths.push_back(std::make_unique<PathRelay>(("127.0.15." + std::to_string(i)).c_str(),
                                                    static_cast<uint16_t>(port), 0, &CarriesLastFragment));
        players.push_back(std::make_unique<HostilePlayer>(server, port));
        players.back()->SetTarget(paths.back()->GetAddress());
        if (!players.back()->StartConnect())
            return 1;
    }
    const auto step = [&] {
        for (size_t i = 0; i < players.size(); ++i)
        {
            players[i]->Pump();
            paths[i]->Pump();
        }
        server.Run("waited-frames 1 1");
        for (auto& path : paths)
            path->Pump();
    };
    auto start = Clock::now();
    while (SecondsSince(start) < 10.0 &&
           std::any_of(players.begin(), players.end(), [](const auto& player) { return !player->IsAccepted(); }))
        step();
    const long before = Value(server, "memory");
    std::vector<uint8_t> packet(1024 * 1024 - 64, 0x5A);
    packet[0] = 210;
    for (auto& player : players)
        player->SendRaw(packet);
    start = Clock::now();
    long most = 0;
    while (SecondsSince(start) < 5.0)
    {
        step();
        most = std::max(most, Value(server, "memory") - before);
    }
    int closed = 0;
    for (auto& player : players)
        closed += player->IsClosed() ? 1 : 0;
    std::printf("fragments: %d connections each sent all but the last fragment of 1 MiB; server memory %+ld KB at "
                "the most, %+ld KB after 5 s; %d connections closed; %d engine log lines\n",
                connections, most, Value(server, "memory") - before, closed, EngineLogLines(server, 0));
    return 0;
}
// How the attackers of a flood read, and what an honest engine sends beside.
struct FloodPlan
{
    double rate = 550; // each attacker's calls a second
    double seconds = 17; // of the flood; it goes on one second more
    double readRate = 0; // bytes a second each attacker reads; 0, all as it comes
    size_t largeBytes = 0; // an honest call of this many bytes to the receiver,
    double largeAt = 2; // sent this many seconds in
    int attackers = 29; // connections, an address each
};

// What one server made of the flood: an honest call's waits and the rest.
struct FloodFigures
{
    std::vector<double> waits; // seconds, of the calls that arrived
    size_t calls = 0;
    long attackCalls = 0;
    double seconds = 0;
    long frames = 0; // the server's, in the flood's seconds
    double serverCpu = 0;
    bool senderClosed = false;
    bool receiverClosed = false;
    int attackersClosed = 0;
    int incomingBoundCloses = 0; // of them, for what they held of the messages not yet handled
    double firstClose = -1, lastClose = -1; // seconds in, of the attackers' closes
    uint64_t attackersTook = 0; // bytes of messages, all of them
    double largeAt = -1; // seconds from the large call's send to its arrival
    std::string senderWhy;
    std::string attackerWhy; // the first attacker's close line
    long socketDrops = -1; // datagrams the kernel dropped at the server's full socket in the run
};

// The drops of the UDP socket bound to `port` on loopback as the kernel
// counts them (the last column of /proc/net/udp): datagrams it had no room
// for in the socket's receive buffer. -1: no such socket.
long SocketDrops(int port)
{
    FILE* table = std::fopen("/proc/net/udp", "r");
    if (table == nullptr)
        return -1;
    char line[512];
    long drops = -1;
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), ":%04X ", port);
    while (std::fgets(line, sizeof(line), table) != nullptr)
    {
        // "sl local_address rem_address ...": the local address is the
        // second field, its port after the colon.
        const char* local = std::strchr(line, ':');
        if (local == nullptr || std::strncmp(local + 10, wanted, 6) != 0)
            continue;
        const char* last = std::strrchr(line, ' ');
        drops = last != nullptr ? std::atol(last + 1) : -1;
        break;
    }
    std::fclose(table);
    return drops;
}

// The p-th fraction of sorted waits, in ms.
double Percentile(std::vector<double> waits, double p)
{
    if (waits.empty())
        return -1;
    std::sort(waits.begin(), waits.end());
    const size_t at = std::min(waits.size() - 1, static_cast<size_t>(p * static_cast<double>(waits.size())));
    return waits[at] * 1000;
}

// The server's log lines holding `text`.
int LogLines(const NetPeerProcess& server, const std::string& text)
{
    int lines = 0;
    const std::string& transcript = server.Transcript();
    for (size_t at = 0; at < transcript.size();)
    {
        const size_t end = std::min(transcript.find('\n', at), transcript.size());
        const std::string line = transcript.substr(at, end - at);
        lines += line.rfind("log: ", 0) == 0 && line.find(text) != std::string::npos ? 1 : 0;
        at = end + 1;
    }
    return lines;
}

// Why the server closed the connection from `address`, or "no close line".
std::string WhyClosed(const NetPeerProcess& server, const std::string& address)
{
    const std::string& transcript = server.Transcript();
    const size_t at = transcript.find("log: Closed the connection to " + address);
    return at == std::string::npos ? "no close line" : transcript.substr(at + 5, transcript.find('\n', at) - at - 5);
}

// `plan.attackers` addresses each send calls of 1 byte to all the others, `plan.rate` a
// second each, while one well-behaved engine calls another 10 times a second
// (both at 60 frames a second), for `plan.seconds` and one second more in
// which the honest engine calls no more, against the server `program` names.
// Pin the server to a core of its own (VELTO_SERVER_CPU, the tool under
// taskset on others).
FloodFigures FloodOnce(const std::string& program, const FloodPlan& plan)
{
    FloodFigures figures;
    setenv("VELTO_NETPEER", program.c_str(), 1);
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, std::max(40, plan.attackers + 11));
    NetPeerProcess receiver("receiver", RealClock());
    NetPeerProcess sender("sender", RealClock());
    if (!JoinPaced(receiver, server, kServerHost, port, "127.0.0.5") ||
        !JoinPaced(sender, server, kServerHost, port, "127.0.0.9"))
        return figures;
    const NetworkPlayer target = PlayerOf(receiver);
    auto attackers = JoinAll(server, port, "127.0.30.", plan.attackers);
    if (attackers.empty())
        return figures;
    std::vector<BitStream> call(1);
    WriteScriptRPCHeader(call[0], ScriptRPCHeader{NetworkViewID::Scene(3), 1, false, kNoPlayer});
    call[0].WriteInt32(1);
    const uint8_t byte = 0x5A;
    call[0].WriteBits(&byte, 8);
    Paced receiverFrames(receiver);
    Paced senderFrames(sender);
    PacedCalls flood(attackers, plan.rate, call);
    flood.ReadAt(plan.readRate);
    LineCounter honest(receiver, "log: [rpc] Bytes 2 5A5A");
    int closesSeen = 0;
    const std::string honestCall = "rpc Bytes 3 3 " + std::to_string(target) + " b:5A5A";
    LineCounter largeRan(receiver, "log: [rpc] Bytes " + std::to_string(plan.largeBytes) + " ");
    Clock::time_point largeSent;
    bool largeGone = false;
    std::deque<Clock::time_point> pending;
    const long cpuBefore = Value(server, "cpu");
    const long dropsBefore = SocketDrops(port);
    const auto start = Clock::now();
    auto next = start;
    int seen = 0;
    // VELTO_SERVER_FREE: the server runs its frames on its own while the
    // flood lasts, not one for each of this tool's steps (whose own work
    // grows with the attackers).
    bool serving = std::getenv("VELTO_SERVER_FREE") != nullptr;
    if (serving)
        server.Start("serve " + std::to_string(plan.seconds) + " 1");
    while (SecondsSince(start) < plan.seconds + 1.0)
    {
        const bool flooding = SecondsSince(start) < plan.seconds;
        if (flooding && Clock::now() >= next)
        {
            sender.Run(honestCall);
            pending.push_back(Clock::now());
            ++figures.calls;
            next += std::chrono::milliseconds(100);
        }
        if (plan.largeBytes > 0 && !largeGone && SecondsSince(start) >= plan.largeAt)
        {
            sender.Run("rpc Bytes 3 3 " + std::to_string(target) + " b:" + std::string(plan.largeBytes * 2, 'A'));
            largeSent = Clock::now();
            largeGone = true;
        }
        flood.Step();
        if (serving && !flooding)
        {
            figures.frames += std::atol(NetPeerProcess::ValueAfter(server.Finish(), "frames ").c_str());
            serving = false;
        }
        if (!serving)
        {
            server.Run("waited-frames 1 1");
            figures.frames += flooding ? 1 : 0;
        }
        senderFrames.Tick();
        receiverFrames.Tick();
        // The honest calls arrive in order: each line is the oldest pending.
        for (const int now = honest.Count(); seen < now && !pending.empty(); ++seen)
        {
            figures.waits.push_back(std::chrono::duration<double>(Clock::now() - pending.front()).count());
            pending.pop_front();
        }
        if (largeGone && figures.largeAt < 0 && largeRan.Count() > 0)
            figures.largeAt = std::chrono::duration<double>(Clock::now() - largeSent).count();
        if (const int closes = flood.ClosedCount(); closes > closesSeen)
        {
            closesSeen = closes;
            figures.lastClose = SecondsSince(start);
            if (figures.firstClose < 0)
                figures.firstClose = figures.lastClose;
        }
    }
    figures.seconds = plan.seconds;
    if (const long drops = SocketDrops(port); drops >= 0 && dropsBefore >= 0)
        figures.socketDrops = drops - dropsBefore;
    figures.attackCalls = flood.Total();
    figures.serverCpu = (Value(server, "cpu") - cpuBefore) / 1000.0;
    figures.senderClosed = sender.Saw("[net] OnDisconnectedFromServer");
    figures.receiverClosed = receiver.Saw("[net] OnDisconnectedFromServer");
    figures.attackersClosed = flood.ClosedCount();
    figures.incomingBoundCloses = LogLines(server, "messages not yet handled");
    figures.attackersTook = flood.TakenBytes();
    figures.senderWhy = WhyClosed(server, "127.0.0.9");
    figures.attackerWhy = WhyClosed(server, "127.0.30.");
    return figures;
}

// ---- The fifth round's cases in real time, each against a server started
// from `program`.

// A well-behaved engine at 60 frames a second behind a path that holds each
// datagram `delayMs` each way (0: on loopback, no path), joined to `server`.
struct FarPaced
{
    // `linkRate` above 0: behind a link of that many bytes a second with a
    // queue of `queueBytes` (PathRelay::SetLink).
    FarPaced(NetPeerProcess& server, int port, int delayMs, double linkRate = 0, size_t queueBytes = 0)
        : path(delayMs > 0 ? std::make_unique<PathRelay>("127.0.0.8", static_cast<uint16_t>(port), delayMs) : nullptr),
          engine("far player", {"--real-clock", "--connect-attempts", "40", "--connect-interval", "500"}),
          frames(engine)
    {
        if (path && linkRate > 0)
            path->SetLink(linkRate, queueBytes);
        joined = path ? JoinPaced(engine, server, "127.0.0.8", path->Port(), "127.0.0.5", path.get())
                      : JoinPaced(engine, server, kServerHost, port, "127.0.0.5");
    }
    void Step()
    {
        if (path)
            path->Pump();
        frames.Tick();
        if (path)
            path->Pump();
    }
    std::string Address() const { return path ? "127.0.0.8" : "127.0.0.5"; }

    std::unique_ptr<PathRelay> path;
    NetPeerProcess engine;
    Paced frames;
    bool joined = false;
};

// Cases 1 and 2: `addresses` players destroy views no view holds, or cycle an
// object (instantiate, destroy, remove its buffered call), `rate` a second
// each, for `seconds`, beside a far engine on a path of `delayMs` each way.
std::string Destructions(const std::string& program, bool cycle, int addresses, double rate, int delayMs,
                         double seconds)
{
    setenv("VELTO_NETPEER", program.c_str(), 1);
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 16);
    FarPaced far(server, port, delayMs);
    auto players = JoinAll(server, port, "127.0.31.", addresses);
    if (!far.joined || players.empty())
        return "did not join";
    std::vector<long> sent(players.size(), 0);
    const auto start = Clock::now();
    double closedAt = -1;
    while (SecondsSince(start) < seconds && closedAt < 0)
    {
        const auto due = static_cast<long>(SecondsSince(start) * rate);
        for (size_t i = 0; i < players.size(); ++i)
        {
            HostilePlayer& player = *players[i];
            for (; sent[i] < due && !player.IsClosed(); ++sent[i])
            {
                const size_t k = static_cast<size_t>(sent[i] % 25) * 2;
                if (cycle)
                {
                    NetworkInstantiateArgs args;
                    args.assetGUID[0] = 1;
                    args.assetGUID[1] = 2;
                    args.assetGUID[2] = 3;
                    args.assetGUID[3] = 4;
                    args.viewIDs = {player.OwnViewID(k), player.OwnViewID(k + 1)};
                    BitStream instantiate;
                    WriteNetworkInstantiateArgs(instantiate, args);
                    player.Call(kRPCNetworkInstantiate, instantiate);
                }
                BitStream destroy;
                WriteNetworkDestroyArgs(destroy, player.OwnViewID(k));
                player.Call(kRPCNetworkDestroy, destroy);
                if (cycle)
                {
                    BitStream remove;
                    WriteRemoveRPCs(remove, RemoveRPCs{player.GetPlayer(), NetworkViewID::Unassigned(), 0xFFFFFFFFu});
                    player.SendRaw(
                        std::vector<uint8_t>(remove.GetData(), remove.GetData() + remove.GetNumberOfBytesUsed()));
                }
            }
            player.Pump();
        }
        server.Run("waited-frames 1 1");
        far.Step();
        Closed(far.engine, start, closedAt);
    }
    long total = 0;
    for (long each : sent)
        total += each;
    int playersClosed = 0;
    for (const auto& player : players)
        playersClosed += player->IsClosed() ? 1 : 0;
    char text[512];
    std::snprintf(text, sizeof(text),
                  "%ld %s from %d addresses (%.0f a second each), far engine on a %d ms path: %s%s%s; it logged %d "
                  "destructions of views it did not have; %d senders closed",
                  total, cycle ? "cycles" : "destructions", addresses, rate, 2 * delayMs,
                  closedAt < 0 ? "not closed" : ("closed at " + std::to_string(closedAt) + " s").c_str(),
                  closedAt < 0 ? "" : " - ", closedAt < 0 ? "" : WhyClosed(server, far.Address()).c_str(),
                  far.engine.Count("log: Couldn't perform remote Network.Destroy"), playersClosed);
    return text;
}

// Case 3: six addresses send 500 KB calls to a far engine on a 100 ms path,
// `rate` a second each; another engine calls it with 60 bytes twice a
// second. The small calls' waits.
std::string LargeCalls(const std::string& program, double rate, double seconds)
{
    setenv("VELTO_NETPEER", program.c_str(), 1);
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 16);
    FarPaced far(server, port, 50);
    NetPeerProcess caller("caller", RealClock());
    if (!far.joined || !JoinPaced(caller, server, kServerHost, port, "127.0.0.9"))
        return "did not join";
    auto attackers = JoinAll(server, port, "127.0.32.", 6);
    if (attackers.empty())
        return "did not join";
    std::vector<BitStream> call(1);
    CallForOne(call[0], PlayerOf(far.engine), 500000);
    PacedCalls large(attackers, rate, call);
    Paced callerFrames(caller);
    std::string small = "rpc Bytes 3 3 " + std::to_string(PlayerOf(far.engine)) + " b:";
    for (int i = 0; i < 60; ++i)
        small += "5A";
    LineCounter ran(far.engine, "log: [rpc] Bytes 60 ");
    LineCounter largeRan(far.engine, "log: [rpc] Bytes 500000 ");
    std::deque<Clock::time_point> pending;
    std::vector<double> waits;
    size_t calls = 0;
    const auto start = Clock::now();
    auto next = start + std::chrono::seconds(1);
    int seen = 0;
    while (SecondsSince(start) < seconds)
    {
        if (Clock::now() >= next)
        {
            caller.Run(small);
            pending.push_back(Clock::now());
            ++calls;
            next += std::chrono::milliseconds(500);
        }
        large.Step();
        server.Run("waited-frames 1 1");
        far.Step();
        callerFrames.Tick();
        for (const int now = ran.Count(); seen < now && !pending.empty(); ++seen)
        {
            waits.push_back(std::chrono::duration<double>(Clock::now() - pending.front()).count());
            pending.pop_front();
        }
    }
    char text[512];
    std::snprintf(text, sizeof(text),
                  "%ld calls of 500 KB sent by 6 addresses, %d ran on the far engine (%s); the 60-byte calls: %zu of "
                  "%zu arrived, wait median %.0f ms, p90 %.0f ms, max %.0f ms",
                  large.Total(), largeRan.Count(),
                  far.engine.Saw("[net] OnDisconnectedFromServer") ? "closed" : "not closed", waits.size(), calls,
                  Percentile(waits, 0.5), Percentile(waits, 0.9), Percentile(waits, 1.0));
    return text;
}

// Case 4: 29 connections each send the first fragment of a packet of
// 280,000 bytes; then an engine sends the server one call of 300 KB.
std::string AnnouncedFragments(const std::string& program)
{
    setenv("VELTO_NETPEER", program.c_str(), 1);
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 40);
    std::vector<std::unique_ptr<PathRelay>> paths;
    std::vector<std::unique_ptr<HostilePlayer>> players;
    for (int i = 1; i <= 29; ++i)
    {
        paths.push_back(std::make_unique<PathRelay>(("127.0.33." + std::to_string(i)).c_str(),
                                                    static_cast<uint16_t>(port), 0, &CarriesLaterFragment));
        players.push_back(std::make_unique<HostilePlayer>(server, port));
        players.back()->SetTarget(paths.back()->GetAddress());
        if (!players.back()->StartConnect())
            return "could not connect";
    }
    const auto step = [&] {
        for (size_t i = 0; i < players.size(); ++i)
        {
            players[i]->Pump();
            paths[i]->Pump();
        }
        server.Run("waited-frames 1 1");
        for (auto& path : paths)
            path->Pump();
    };
    auto start = Clock::now();
    while (SecondsSince(start) < 10.0 &&
           std::any_of(players.begin(), players.end(), [](const auto& player) { return !player->IsAccepted(); }))
        step();
    std::vector<uint8_t> packet(280000, 0x5A);
    packet[0] = 210;
    for (auto& player : players)
        player->SendRaw(packet);
    start = Clock::now();
    while (SecondsSince(start) < 1.0)
        step();
    NetPeerProcess honest("honest player", RealClock());
    if (!JoinPaced(honest, server, kServerHost, port, "127.0.0.9"))
        return "did not join";
    std::string call = "rpc Bytes 0 3 b:";
    for (int i = 0; i < 300000; ++i)
        call += "5A";
    honest.Run(call);
    Paced frames(honest);
    LineCounter ran(server, "log: [rpc] Bytes 300000 ");
    start = Clock::now();
    while (SecondsSince(start) < 5.0 && ran.Count() == 0 && !honest.Saw("[net] OnDisconnectedFromServer"))
    {
        frames.Tick();
        step();
    }
    char text[512];
    std::snprintf(text, sizeof(text), "the 300 KB call %s after %.2f s; the engine %s",
                  ran.Count() > 0 ? "ran" : "did not run", SecondsSince(start),
                  honest.Saw("[net] OnDisconnectedFromServer")
                      ? ("was closed - " + WhyClosed(server, "127.0.0.9")).c_str()
                      : "was not closed");
    return text;
}

// Case 5: ten addresses send calls of 1 byte, `rate` a second each, to a far
// engine on a path of `delayMs` each way that reads every frame.
std::string FarReader(const std::string& program, int delayMs, double rate, double seconds)
{
    setenv("VELTO_NETPEER", program.c_str(), 1);
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 16);
    FarPaced far(server, port, delayMs);
    auto senders = JoinAll(server, port, "127.0.34.", 10);
    if (!far.joined || senders.empty())
        return "did not join";
    std::vector<BitStream> call(1);
    CallForOne(call[0], PlayerOf(far.engine), 1);
    PacedCalls flood(senders, rate, call);
    LineCounter ran(far.engine, "log: [rpc] Bytes 1 5A");
    const auto start = Clock::now();
    double closedAt = -1;
    while (SecondsSince(start) < seconds && closedAt < 0)
    {
        flood.Step();
        server.Run("waited-frames 1 1");
        far.Step();
        Closed(far.engine, start, closedAt);
    }
    char text[640];
    std::snprintf(text, sizeof(text), "path %d ms: %ld calls sent, %d ran; the far engine %s%s%s", 2 * delayMs,
                  flood.Total(), ran.Count(),
                  closedAt < 0 ? "was not closed" : ("was closed at " + std::to_string(closedAt) + " s").c_str(),
                  closedAt < 0 ? "" : " - ", closedAt < 0 ? "" : WhyClosed(server, far.Address()).c_str());
    return text;
}

// Case 6: three addresses send 1 KB calls to a player announcing 1 byte/s
// past what its lanes hold; then the server's own calls close it.
std::string CloseLine(const std::string& program)
{
    setenv("VELTO_NETPEER", program.c_str(), 1);
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 16);
    HostilePlayer reader(server, port, "127.0.35.1");
    reader.SetIncomingBandwidth(1);
    auto senders = JoinAll(server, port, "127.0.36.", 3);
    if (!reader.Join() || senders.empty())
        return "did not join";
    BitStream call;
    CallForOne(call, reader.GetPlayer(), 1024);
    for (int round = 0; round < 30; ++round)
    {
        for (auto& sender : senders)
        {
            for (int i = 0; i < 10; ++i)
                sender->Call("Bytes", call);
            sender->Pump();
        }
        reader.Exchange(1);
    }
    std::string own = "rpc Bytes 3 3 " + std::to_string(reader.GetPlayer()) + " b:";
    for (int i = 0; i < 1024; ++i)
        own += "5A";
    int calls = 0;
    for (; calls < 20000 && !reader.IsClosed(); ++calls)
    {
        server.Run(own);
        if (calls % 100 == 99)
            reader.Exchange(1);
    }
    reader.Exchange(5);
    char text[512];
    std::snprintf(text, sizeof(text),
                  "%d lines \"Couldn't relay RPC call\"; the receiver %s after %d of the server's calls; %d close "
                  "lines for it",
                  server.Count("log: Couldn't relay RPC call"), reader.IsClosed() ? "was closed" : "was not closed",
                  calls, server.Count("log: Closed the connection to 127.0.35.1:"));
    return text;
}

// `run` against VELTO_NETPEER_BEFORE's server, then VELTO_NETPEER's (this
// build's by default), a line of figures each.
void Both(const char* name, const std::function<std::string(const std::string&)>& run)
{
    const std::string after = HarnessProgram("VELTO_NETPEER", VELTO_NETPEER_PATH);
    const std::string before = HarnessProgram("VELTO_NETPEER_BEFORE", after.c_str());
    for (const auto& [label, program] : {std::pair<const char*, std::string>{"before", before}, {"after", after}})
    {
        std::printf("%s, %s: %s\n", name, label, run(program).c_str());
        std::fflush(stdout);
    }
}

// The six cases against VELTO_NETPEER_BEFORE's server, then VELTO_NETPEER's.
int Cases(double seconds)
{
    Both("1. destructions", [&](const std::string& p) { return Destructions(p, false, 1, 6000, 50, seconds); });
    Both("1. destructions", [&](const std::string& p) { return Destructions(p, false, 3, 6000, 50, seconds); });
    Both("1. destructions", [&](const std::string& p) { return Destructions(p, false, 6, 6000, 0, seconds); });
    Both("2. cycles", [&](const std::string& p) { return Destructions(p, true, 1, 2000, 50, seconds); });
    Both("2. cycles", [&](const std::string& p) { return Destructions(p, true, 3, 2000, 50, seconds); });
    Both("3. large calls", [&](const std::string& p) { return LargeCalls(p, 5, seconds); });
    Both("4. announced fragments", [&](const std::string& p) { return AnnouncedFragments(p); });
    for (const int delay : {150, 300, 400, 500})
        Both("5. a far reader", [&](const std::string& p) { return FarReader(p, delay, 500, 15); });
    Both("6. close line", [&](const std::string& p) { return CloseLine(p); });
    return 0;
}

// The flood against two servers in one run, the first then the second
// (VELTO_NETPEER_BEFORE and VELTO_NETPEER name them; this build's beside
// it by default).
int Flood(const char* name, const FloodPlan& plan)
{
    Both(name, [&](const std::string& program) {
        const FloodFigures f = FloodOnce(program, plan);
        if (f.calls == 0)
            return std::string("did not join");
        char reading[96] = "acknowledging at once";
        if (plan.readRate > 0)
            std::snprintf(reading, sizeof(reading), "reading %.0f B/s each (took %.0f B/s each)", plan.readRate,
                          static_cast<double>(f.attackersTook) / plan.attackers / (f.seconds + 1.0));
        char large[256] = "";
        if (plan.largeBytes > 0)
            std::snprintf(large, sizeof(large), "; the %zu-byte call %s%.2f s after its send, its sender %s",
                          plan.largeBytes, f.largeAt < 0 ? "did not arrive in " : "arrived ",
                          f.largeAt < 0 ? plan.seconds + 1.0 - plan.largeAt : f.largeAt,
                          f.senderClosed ? ("was closed (" + f.senderWhy + ")").c_str() : "stayed");
        char text[1024];
        std::snprintf(text, sizeof(text),
                      "%d addresses %s sent %ld calls of 1 byte to all (%.0f a second); the honest engine's calls: "
                      "%zu of %zu arrived within 1 s of the end, wait median %.0f ms, p90 %.0f ms, max %.0f ms; "
                      "the server ran %.1f frames a second, CPU %.1f s in %.1f s; sender %s, receiver %s, %d "
                      "attackers closed (%.1f-%.1f s in), %d connections by the incoming bound; the server's socket "
                      "dropped %ld datagrams%s",
                      plan.attackers, reading, f.attackCalls, f.attackCalls / (f.seconds + 1.0), f.waits.size(),
                      f.calls, Percentile(f.waits, 0.5), Percentile(f.waits, 0.9), Percentile(f.waits, 1.0),
                      f.seconds > 0 ? f.frames / f.seconds : 0.0, f.serverCpu, f.seconds + 1.0,
                      f.senderClosed ? ("closed (" + f.senderWhy + ")").c_str() : "not closed",
                      f.receiverClosed ? "closed" : "not closed", f.attackersClosed, f.firstClose, f.lastClose,
                      f.incomingBoundCloses, f.socketDrops, large);
        if (f.attackersClosed > 0)
            return std::string(text) + "; the first attacker's close: " + f.attackerWhy;
        return std::string(text);
    });
    return 0;
}

// A reader on a 100 ms path behind a link of `linkRate` bytes a second with
// a 32 KiB drop-tail queue (a phone on a slow mobile link; 0, no link
// limit), at 60 frames a second; `senders` addresses each call it with
// 1,500 bytes once a second, staggered (each at about its share of the
// link), and an honest engine calls it with 2 bytes 10 times a second, for
// `seconds` and one second more without new honest calls.
std::string SlowLink(const std::string& program, int senders, double linkRate, double seconds)
{
    setenv("VELTO_NETPEER", program.c_str(), 1);
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 40);
    FarPaced reader(server, port, 50, linkRate, 32 * 1024);
    NetPeerProcess caller("caller", RealClock());
    if (!reader.joined || !JoinPaced(caller, server, kServerHost, port, "127.0.0.9"))
        return "did not join";
    const NetworkPlayer target = PlayerOf(reader.engine);
    std::vector<std::unique_ptr<HostilePlayer>> players;
    if (senders > 0 && (players = JoinAll(server, port, "127.0.37.", senders)).empty())
        return "did not join";
    std::vector<BitStream> call(1);
    CallForOne(call[0], target, 1500);
    PacedCalls calls(players, 1.0, call, true);
    const size_t joinBytes = reader.path->fromServerBytes;
    Paced callerFrames(caller);
    LineCounter ran(reader.engine, "log: [rpc] Bytes 2 5A5A");
    LineCounter largeRan(reader.engine, "log: [rpc] Bytes 1500 ");
    LineCounter closed(reader.engine, "[net] OnDisconnectedFromServer");
    const std::string honestCall = "rpc Bytes 3 3 " + std::to_string(target) + " b:5A5A";
    std::deque<Clock::time_point> pending;
    std::vector<double> waits;
    size_t sent = 0;
    const auto start = Clock::now();
    auto next = start;
    int seen = 0;
    double closedAt = -1;
    while (SecondsSince(start) < seconds + 1.0)
    {
        if (SecondsSince(start) < seconds && Clock::now() >= next)
        {
            caller.Run(honestCall);
            pending.push_back(Clock::now());
            ++sent;
            next += std::chrono::milliseconds(100);
        }
        calls.Step();
        server.Run("waited-frames 1 1");
        reader.Step();
        callerFrames.Tick();
        for (const int now = ran.Count(); seen < now && !pending.empty(); ++seen)
        {
            waits.push_back(std::chrono::duration<double>(Clock::now() - pending.front()).count());
            pending.pop_front();
        }
        if (closedAt < 0 && closed.Count() > 0)
            closedAt = SecondsSince(start);
    }
    const double carried = static_cast<double>(reader.path->fromServerBytes - joinBytes) / SecondsSince(start);
    // Whether the senders' calls that had yet to run were late or lost.
    const int ranByEnd = largeRan.Count();
    const auto drain = Clock::now();
    while (SecondsSince(drain) < 5.0 && largeRan.Count() < calls.Total() && closedAt < 0)
    {
        for (auto& player : players)
            player->Pump();
        server.Run("waited-frames 1 1");
        reader.Step();
    }
    char text[768];
    std::snprintf(
        text, sizeof(text),
        "%d senders sent %ld calls of 1,500 bytes, %d ran by 1 s after the end, %d by 6 s; the honest "
        "calls: %zu of %zu arrived, wait median %.0f ms, p90 %.0f ms, max %.0f ms; %d of the server's %d "
        "datagrams dropped at the link's queue, %.0f B/s of them reached it; the reader %s%s%s; %d senders closed",
        senders, calls.Total(), ranByEnd, largeRan.Count(), waits.size(), sent, Percentile(waits, 0.5),
        Percentile(waits, 0.9), Percentile(waits, 1.0), reader.path->queueDrops, reader.path->fromServerCount, carried,
        closedAt < 0 ? "was not closed" : ("was closed at " + std::to_string(closedAt) + " s").c_str(),
        closedAt < 0 ? "" : " - ", closedAt < 0 ? "" : WhyClosed(server, reader.Address()).c_str(),
        calls.ClosedCount());
    return text;
}

// An engine as it comes (announcing no bandwidth) on a path of `pathMs`
// behind a link of `linkRate` bytes a second with a 32 KiB drop-tail queue,
// losing `lossPercent` of the datagrams each way, at 60 frames a second;
// ten addresses flood it with 1-byte calls, 500 a second each, for
// `seconds`.
std::string DefaultClient(const std::string& program, double linkRate, int pathMs, double lossPercent, double seconds)
{
    setenv("VELTO_NETPEER", program.c_str(), 1);
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 16);
    FarPaced reader(server, port, std::max(pathMs / 2, 1), linkRate, 32 * 1024);
    // The loss starts once it has joined: the figures are of its play.
    const auto seed = static_cast<uint32_t>(Clock::now().time_since_epoch().count());
    reader.path->SetLoss(lossPercent / 100.0, seed);
    auto senders = JoinAll(server, port, "127.0.38.", 10);
    if (!reader.joined || senders.empty())
        return "did not join";
    std::vector<BitStream> call(1);
    CallForOne(call[0], PlayerOf(reader.engine), 1);
    const size_t joinBytes = reader.path->fromServerBytes;
    PacedCalls flood(senders, 500, call);
    LineCounter ran(reader.engine, "log: [rpc] Bytes 1 5A");
    LineCounter closed(reader.engine, "[net] OnDisconnectedFromServer");
    const auto start = Clock::now();
    double closedAt = -1;
    while (SecondsSince(start) < seconds && closedAt < 0)
    {
        flood.Step();
        server.Run("waited-frames 1 1");
        reader.Step();
        if (closed.Count() > 0)
            closedAt = SecondsSince(start);
    }
    char text[768];
    std::snprintf(text, sizeof(text),
                  "link %.0f B/s, path %d ms, loss %.1f %% (seed %u): %ld calls sent, %d ran; %d datagrams dropped "
                  "at the link's queue, %d lost; the server put %.0f B/s on the link; the default client %s%s%s",
                  linkRate, pathMs, lossPercent, seed, flood.Total(), ran.Count(), reader.path->queueDrops,
                  reader.path->lost,
                  static_cast<double>(reader.path->fromServerBytes - joinBytes) / SecondsSince(start),
                  closedAt < 0 ? "was not closed" : ("was closed at " + std::to_string(closedAt) + " s").c_str(),
                  closedAt < 0 ? "" : " - ", closedAt < 0 ? "" : WhyClosed(server, reader.Address()).c_str());
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    const auto number = [&](int index, double fallback) { return argc > index ? std::atof(argv[index]) : fallback; };
    if (scenario == "refusals")
        return Refusals();
    if (scenario == "relays" || scenario == "delayed")
        return Relays(number(2, 7500), number(3, 10), scenario == "delayed");
    if (scenario == "readers")
        return Readers(static_cast<size_t>(number(2, 10)), number(3, 2000), number(4, 20));
    if (scenario == "far")
        return Far(number(2, 5000), number(3, 5));
    if (scenario == "twelve")
        return Twelve(number(2, 1000), number(3, 5));
    if (scenario == "newcomer")
        return Newcomer(number(2, 20));
    if (scenario == "holders" && argc > 2)
        return Holders(argv[2], number(3, 20));
    if (scenario == "lines")
        return Lines(static_cast<int>(number(2, 2000)), static_cast<int>(number(3, 1)));
    if (scenario == "throws")
        return Throws(static_cast<int>(number(2, 2000)));
    if (scenario == "group32")
        return Group32(static_cast<int>(number(2, 600)));
    if (scenario == "fragments")
        return Fragments(static_cast<int>(number(2, 31)));
    if (scenario == "flood")
        return Flood("flood", FloodPlan{number(2, 550), number(3, 17), 0, 0});
    if (scenario == "flood-reading")
        return Flood("flood reading", FloodPlan{number(3, 550), number(4, 17), number(2, 17000), 0});
    // READ: each attacker reads (and acknowledges) that many bytes a second
    // (0, all as it comes); AT: the large call is sent that many seconds in.
    if (scenario == "flood-large")
        return Flood("flood beside a large call", FloodPlan{number(3, 550), number(4, 17), number(5, 0),
                                                            static_cast<size_t>(number(2, 400000)), number(6, 2)});
    if (scenario == "flood-many")
    {
        FloodPlan plan{number(3, 550), number(4, 17), 0, 0};
        plan.attackers = std::clamp(static_cast<int>(number(2, 240)), 1, 254);
        return Flood("flood from many", plan);
    }
    if (scenario == "link")
    {
        const int senders = static_cast<int>(number(2, 20));
        const double rate = number(3, 32768);
        Both("slow link", [&](const std::string& p) { return SlowLink(p, senders, rate, number(4, 20)); });
        return 0;
    }
    if (scenario == "default-client" && argc > 2)
    {
        Both("default client", [&](const std::string& p) {
            return DefaultClient(p, number(2, 16384), static_cast<int>(number(3, 400)), number(4, 3), number(5, 20));
        });
        return 0;
    }
    if (scenario == "cases")
        return Cases(number(2, 12));
    std::fprintf(stderr,
                 "usage: velto-attack-figures refusals | relays RATE [SECONDS] | delayed RATE [SECONDS] | "
                 "readers COUNT [RATE] [SECONDS] | far [RATE] [SECONDS] | twelve [RATE] [SECONDS] | newcomer "
                 "[SECONDS] | holders above|pulsing|holding [SECONDS] | lines ADDRESSES [PASSES] | throws "
                 "COUNT | group32 COUNT | fragments [CONNECTIONS] | flood [RATE] [SECONDS] | flood-reading "
                 "[READ] [RATE] [SECONDS] | flood-large [BYTES] [RATE] [SECONDS] [READ] [AT] | flood-many "
                 "[CONNECTIONS] [RATE] [SECONDS] | link [SENDERS] [LINK] [SECONDS] | default-client LINK [PATH_MS] "
                 "[LOSS_PERCENT] [SECONDS] | cases [SECONDS]\n");
    return 2;
}
