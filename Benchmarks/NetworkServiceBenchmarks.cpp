// The server's frame as what waits for its connections grows: N connections
// (1, 8, 32, 128, 240), each with a full window of small messages held in ENet
// and a backlog behind it, and E incoming events a frame (1,000 small
// messages from the same eight players whatever N is, who read what they
// are sent; 125 from the one player at N = 1).
// A frame's work should grow with the events and the messages it hands out,
// and with its connections a few times (ENet's send passes look at every
// peer, the windows follow each connection's figures); never with the
// connections' windows per event. The figures are the ratios of the time per
// event at 128 and at 240 connections to that at 8, taken in alternating
// rounds of one run (ServerFrameRatio). The server's own sends are timed
// beside them (ServerAnsweredFrame, ServerAnsweredRatio): each event
// answered.
//
// ENet runs on the simulated wire (Tests/Network/SimulatedWire.h) with its
// clock held still: nothing times out or is sent again, so each frame is
// the same work, and instruction counts repeat. Beside the timings, the
// instructions of the server's frames alone:
//
//     valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null
//         build/default/Benchmarks/bench_network_service --benchmark_filter=ServerFrameCounted/128/
//
// (one command) prints the instructions ("refs") of 50 frames of that N
// (1,000 events each); /8/ and /240/ the same.
#include "Runtime/Network/Kit/KitLog.h"
#include "Tests/Network/WireService.h"

#include "Benchmarks/MedianOf.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using wire_service::Service;
constexpr int kEventsPerFrame = 1000;
constexpr int kPerSender = kEventsPerFrame / wire_service::kSenders;

void Quiet(KitLogLevel, const std::string&)
{
}

struct QuietKitLog
{
    QuietKitLog() { SetKitLogSink(&Quiet); }
};

// One N: microseconds per frame and per event.
void ServerFrame(benchmark::State& state)
{
    static QuietKitLog quiet;
    Service service(static_cast<int>(state.range(0)), 1, kPerSender, true);
    int64_t frames = 0;
    int64_t events = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        service.Prepare();
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        events += service.Frame();
        CALLGRIND_TOGGLE_COLLECT;
        ++frames;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["events_per_frame"] = frames > 0 ? static_cast<double>(events) / static_cast<double>(frames) : 0.0;
    // Seconds per event, over the frames' time alone.
    state.counters["per_event"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ServerFrame)->Arg(1)->Arg(8)->Arg(32)->Arg(128)->Arg(240)->Unit(benchmark::kMicrosecond);
// The same, 50 frames exactly: the frames an instruction count covers.
BENCHMARK(ServerFrame)
    ->Name("ServerFrameCounted")
    ->Arg(8)
    ->Arg(128)
    ->Arg(240)
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

// Times each of `many`'s frames against `few`'s in alternating rounds, so
// all meet the machine alike: the median ratio of their time per event,
// each named by its connections.
void TimeAlternately(benchmark::State& state, std::initializer_list<std::pair<int, Service*>> many, int fewConnections,
                     Service& few)
{
    using Clock = std::chrono::steady_clock;
    // A frame of `service`: microseconds per event (0: none taken).
    const auto perEvent = [](Service& service) {
        service.Prepare();
        const auto start = Clock::now();
        const int events = service.Frame();
        const double microseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        return events > 0 ? microseconds / events : 0.0;
    };
    std::vector<std::vector<double>> ratios(many.size()), manyPerEvent(many.size());
    std::vector<double> fewPerEvent;
    std::vector<double> us(many.size());
    for (auto _ : state)
    {
        bool taken = true;
        size_t i = 0;
        for (const auto& [connections, service] : many)
        {
            us[i] = perEvent(*service);
            taken = taken && us[i] > 0.0;
            ++i;
        }
        const double fewUs = perEvent(few);
        if (!taken || fewUs == 0.0)
            continue;
        fewPerEvent.push_back(fewUs);
        for (i = 0; i < us.size(); ++i)
        {
            manyPerEvent[i].push_back(us[i]);
            ratios[i].push_back(us[i] / fewUs);
        }
    }
    const std::string fewName = std::to_string(fewConnections);
    size_t i = 0;
    for (const auto& [connections, service] : many)
    {
        const std::string name = std::to_string(connections);
        state.counters["per_event_" + name + "_over_" + fewName] = MedianOf(ratios[i]);
        state.counters["us_per_event_" + name] = MedianOf(manyPerEvent[i]);
        ++i;
    }
    state.counters["us_per_event_" + fewName] = MedianOf(fewPerEvent);
}

// The figures: time per event at 128 and at 240 connections over that at 8,
// the three servers' frames taken in alternating rounds.
void ServerFrameRatio(benchmark::State& state)
{
    static QuietKitLog quiet;
    Service most(240, 1, kPerSender, true);
    Service many(128, 2, kPerSender, true);
    Service few(8, 3, kPerSender, true);
    TimeAlternately(state, {{128, &many}, {240, &most}}, 8, few);
}
BENCHMARK(ServerFrameRatio)->Iterations(400)->Unit(benchmark::kMicrosecond);

// The same frames with the server's own sends in them: each event answered
// with a small message of the server's own to its sender as it is taken
// (1,000 sends a frame, each queued for one connection while the others'
// windows wait). A send should cost its recipient's window alone, whatever
// N is: the figure is the ratio of the time per event and its answer at 128
// connections to that at 8, in alternating rounds (ServerAnsweredRatio).
void ServerAnsweredFrame(benchmark::State& state)
{
    static QuietKitLog quiet;
    Service service(static_cast<int>(state.range(0)), 1, kPerSender, true);
    service.Answer();
    int64_t events = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        service.Prepare();
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        events += service.Frame();
        CALLGRIND_TOGGLE_COLLECT;
    }
    // Seconds per event and the send that answers it.
    state.counters["per_event_and_send"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ServerAnsweredFrame)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond);

void ServerAnsweredRatio(benchmark::State& state)
{
    static QuietKitLog quiet;
    Service many(128, 1, kPerSender, true);
    Service few(8, 2, kPerSender, true);
    many.Answer();
    few.Answer();
    TimeAlternately(state, {{128, &many}}, 8, few);
}
BENCHMARK(ServerAnsweredRatio)->Iterations(400)->Unit(benchmark::kMicrosecond);

// Slow readers: N readers (8, 128) beside the eight senders, each behind a
// link just above the 16 KiB/s floor
// (17,000 B/s, a 16 KiB queue, 50 ms, 3 % of datagrams lost), reading what
// reaches it each frame of 1/60 s, its backlog kept full: ENet sends lost
// and late pieces again and the readers acknowledge the copies, so each
// connection's records of resent pieces fill while the same eight players
// send their 1,000 messages a frame.
simulated_wire::Path SlowReaderPath()
{
    simulated_wire::Path path;
    path.oneWaySeconds = 0.05;
    path.loss = 0.03;
    path.bytesPerSecond = 17000;
    path.queueBytes = 16 * 1024;
    return path;
}
constexpr double kFrameSeconds = 1.0 / 60.0;
// Frames before any is measured: the records fill and the windows settle.
constexpr int kSettlingFrames = 600;

void SlowReadersFrame(benchmark::State& state)
{
    static QuietKitLog quiet;
    Service service(static_cast<int>(state.range(0)) + wire_service::kSenders, 1, kPerSender, true);
    service.PutReadersBehind(SlowReaderPath(), kFrameSeconds, true);
    for (int i = 0; i < kSettlingFrames; ++i)
    {
        service.Prepare();
        service.Frame();
    }
    int64_t frames = 0;
    int64_t events = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        service.Prepare();
        state.ResumeTiming();
        CALLGRIND_TOGGLE_COLLECT;
        events += service.Frame();
        CALLGRIND_TOGGLE_COLLECT;
        ++frames;
    }
    state.counters["events_per_frame"] = frames > 0 ? static_cast<double>(events) / static_cast<double>(frames) : 0.0;
    state.counters["per_event"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SlowReadersFrame)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond);
// 50 frames exactly, for an instruction count (as ServerFrameCounted).
BENCHMARK(SlowReadersFrame)
    ->Name("SlowReadersCounted")
    ->Arg(8)
    ->Arg(128)
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

// The figure behind slow readers: time per event at 128 connections over
// that at 8, in alternating rounds.
void SlowReadersRatio(benchmark::State& state)
{
    static QuietKitLog quiet;
    Service many(128 + wire_service::kSenders, 1, kPerSender, true);
    Service few(8 + wire_service::kSenders, 2, kPerSender, true);
    many.PutReadersBehind(SlowReaderPath(), kFrameSeconds, true);
    few.PutReadersBehind(SlowReaderPath(), kFrameSeconds, false);
    for (int i = 0; i < kSettlingFrames; ++i)
    {
        many.Prepare();
        many.Frame();
        few.Prepare();
        few.Frame();
    }
    TimeAlternately(state, {{128, &many}}, 8, few);
}
BENCHMARK(SlowReadersRatio)->Iterations(400)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
