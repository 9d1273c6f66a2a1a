// The lanes' cost per message handed out as a connection's lanes grow: one
// connection with N relay lanes (8, 64, 512), each holding a backlog of
// small calls, its window held full. Each step the transport lets go of the
// oldest message the window holds, and the lanes hand out what then fits;
// each message handed is queued again at the end of its origin's lane, so
// the backlogs and the window stay as they were. Lanes pass their turns on
// for the window and claim its room, as they do behind a full window.
//
// The work should grow with the messages handed, never with the lanes that
// wait: per_message and looks_per_message (the lanes and claims the lanes
// looked at, by their own count) stay flat from 8 lanes to 512. Beside the
// timings, the instructions of the steps alone:
//
//     valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null
//         build/default/Benchmarks/bench_send_lanes --benchmark_filter=HandOutCounted/512
//
// (one command) prints the instructions ("refs") of 10,000 messages handed
// out at that N.
#include "Runtime/Network/Kit/SendLanes.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace
{
constexpr SendLanes::ConnectionID kConnection = 1;
constexpr size_t kCallBytes = 100;
constexpr int kBacklog = 8;

class FullWindow
{
public:
    explicit FullWindow(int lanes)
    {
        m_Lanes.Open(kConnection, 0.0);
        const std::vector<uint8_t> call(kCallBytes, 7);
        const SendLanes::Payload payload(call.data(), call.size());
        for (int each = 0; each < kBacklog; ++each)
            for (int origin = 1; origin <= lanes; ++origin)
                m_Lanes.Queue(kConnection, static_cast<SendLanes::Origin>(origin), payload, 1, 0, true);
        Fill();
    }

    // Lets go of the oldest message in the window and hands out what then
    // fits; the messages handed out.
    int Step()
    {
        const SendLanes::Message& oldest = m_Window.front();
        m_Lanes.Released(kConnection, oldest.origin, oldest.data.size(), true);
        m_Window.pop_front();
        return Fill();
    }

    uint64_t Looked() const { return m_Lanes.CountLanesLooked(); }

private:
    int Fill()
    {
        int handed = 0;
        SendLanes::Message message;
        while (m_Lanes.Next(kConnection, message))
        {
            m_Lanes.Queue(kConnection, message.origin, message.data, message.channel, message.flags, message.reliable);
            m_Window.push_back(message);
            ++handed;
        }
        return handed;
    }

    SendLanes m_Lanes;
    std::deque<SendLanes::Message> m_Window;
};

void HandOut(benchmark::State& state)
{
    FullWindow window(static_cast<int>(state.range(0)));
    int64_t handed = 0;
    const uint64_t looked = window.Looked();
    for (auto _ : state)
    {
        CALLGRIND_TOGGLE_COLLECT;
        handed += window.Step();
        CALLGRIND_TOGGLE_COLLECT;
    }
    state.counters["handed"] = static_cast<double>(handed);
    state.counters["looks_per_message"] =
        handed > 0 ? static_cast<double>(window.Looked() - looked) / static_cast<double>(handed) : 0.0;
    state.counters["per_message"] =
        benchmark::Counter(static_cast<double>(handed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(HandOut)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kNanosecond);
// The same, 10,000 steps exactly: the steps an instruction count covers.
BENCHMARK(HandOut)->Name("HandOutCounted")->Arg(8)->Arg(64)->Arg(512)->Iterations(10000);
} // namespace

BENCHMARK_MAIN();
