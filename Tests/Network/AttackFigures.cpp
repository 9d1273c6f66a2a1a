// The attack figures: attacks of the attack table run in real time (the
// machine's clock, frames as fast as traffic comes) against a velto-netpeer
// server, printing what they cost it and what the well-behaved players beside
// met. Not a test: a measuring tool run by hand from Tests/Network,
//   velto-attack-figures refusals
//   velto-attack-figures relays RATE [SECONDS]
//   velto-attack-figures delayed RATE [SECONDS]
//   velto-attack-figures readers COUNT [RATE] [SECONDS]
// VELTO_NETPEER names another build's velto-netpeer, to measure its server.
#include "Tests/Network/HostilePlayers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

int StartRealServer(NetPeerProcess& server, int connections)
{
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

// A UDP relay that holds each datagram `delayMs` before passing it on: the
// first sender that is not the server is its client.
class DelayRelay
{
public:
    DelayRelay(const char* host, uint16_t serverPort, int delayMs) : m_Delay(std::chrono::milliseconds(delayMs))
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in bind{};
        bind.sin_family = AF_INET;
        inet_pton(AF_INET, host, &bind.sin_addr);
        ::bind(m_Socket, reinterpret_cast<sockaddr*>(&bind), sizeof(bind));
        socklen_t length = sizeof(bind);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&bind), &length);
        m_Port = ntohs(bind.sin_port);
        m_Server.sin_family = AF_INET;
        m_Server.sin_port = htons(serverPort);
        inet_pton(AF_INET, kServerHost, &m_Server.sin_addr);
        int size = 8 * 1024 * 1024;
        setsockopt(m_Socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    ~DelayRelay() { close(m_Socket); }
    uint16_t Port() const { return m_Port; }

    void Pump()
    {
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t got;
        while ((got = recvfrom(m_Socket, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                               &length)) > 0)
        {
            const bool fromServer =
                from.sin_port == m_Server.sin_port && from.sin_addr.s_addr == m_Server.sin_addr.s_addr;
            if (!fromServer && !m_HasClient)
            {
                m_Client = from;
                m_HasClient = true;
            }
            m_Held.push_back({Clock::now() + m_Delay, fromServer, std::vector<uint8_t>(buffer, buffer + got)});
            length = sizeof(from);
        }
        while (!m_Held.empty() && m_Held.front().due <= Clock::now())
        {
            const Held& held = m_Held.front();
            const sockaddr_in& to = held.toClient ? m_Client : m_Server;
            sendto(m_Socket, held.bytes.data(), held.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof(to));
            m_Held.pop_front();
        }
    }

private:
    struct Held
    {
        Clock::time_point due;
        bool toClient;
        std::vector<uint8_t> bytes;
    };
    int m_Socket = -1;
    uint16_t m_Port = 0;
    std::chrono::milliseconds m_Delay;
    sockaddr_in m_Server{};
    sockaddr_in m_Client{};
    bool m_HasClient = false;
    std::deque<Held> m_Held;
};

// One player's 1 KB calls to the others at `rate` a second for `seconds`,
// beside a well-behaved engine (60 frames a second) on loopback or,
// `delayed`, behind a relay that holds each datagram 50 ms each way (a
// 100 ms path).
int Relays(double rate, double seconds, bool delayed)
{
    NetPeerProcess server("server", RealClock());
    const int port = StartRealServer(server, 32);
    std::unique_ptr<DelayRelay> relay;
    if (delayed)
        relay = std::make_unique<DelayRelay>("127.0.0.8", static_cast<uint16_t>(port), 50);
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
    std::fprintf(stderr, "usage: velto-attack-figures refusals | relays RATE [SECONDS] | delayed RATE [SECONDS] | "
                         "readers COUNT [RATE] [SECONDS]\n");
    return 2;
}
