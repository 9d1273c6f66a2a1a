// One frame of an empty scene (time, input with its 17 default axes, delayed
// calls and build settings loaded; every hook of the subsystems that are not
// built at its do-nothing default; a device that does nothing) on a stepped
// clock that moves by 1/60 s before each frame, so the frame-rate wait
// returns at once. Against it, one frame's worth of empty calls: one indirect
// call per step of the frame order. Compare the rows as a ratio:
//   BM_PlayerLoopEmptyScene / BM_EmptyCallsPerFrame
// Both run 10,000 frames; the time per iteration is the time per frame.
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Misc/PlayerLoopTestDoubles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{
constexpr int kFrames = 10000;
// The numbered steps of one frame.
constexpr int kStepsPerFrame = 39;

struct Player
{
    SteppedClockSource clock{1.0 / 60.0};
    player_loop_tests::FrameRecordingGfxDevice device;
};

Player& GetPlayer()
{
    static Player* player = [] {
        SetMainThreadID();
        RegisterPlayerClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();

        Player* p = new Player();
        SetClockSource(&p->clock);
        SetGfxDevice(&p->device);
        const struct
        {
            int32_t classID, slot;
        } managers[] = {{CLASS_TimeManager, kTimeManager},
                        {CLASS_InputManager, kInputManager},
                        {CLASS_DelayedCallManager, kDelayedCallManager},
                        {CLASS_BuildSettings, kBuildSettings}};
        for (const auto& m : managers)
            ManagerTable::Set(m.slot, static_cast<GameManager*>(
                                          Object::CreateByClassID(m.classID, 0, nullptr, kCreateObjectDefault)));
        // Past the first frames after the time reset.
        for (int frame = 0; frame < 3; ++frame)
        {
            p->clock.Step();
            PlayerLoop();
        }
        return p;
    }();
    return *player;
}

void BM_PlayerLoopEmptyScene(benchmark::State& state)
{
    Player& player = GetPlayer();
    for (auto _ : state)
    {
        player.clock.Step();
        PlayerLoop();
    }
}
BENCHMARK(BM_PlayerLoopEmptyScene)->Iterations(kFrames);

__attribute__((noinline)) void EmptyStep(int* counter)
{
    benchmark::DoNotOptimize(counter);
}

void BM_EmptyCallsPerFrame(benchmark::State& state)
{
    void (*volatile step)(int*) = &EmptyStep;
    int counter = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kStepsPerFrame; ++i)
            step(&counter);
    }
}
BENCHMARK(BM_EmptyCallsPerFrame)->Iterations(kFrames);
// The console table, then the per-frame costs in microseconds (CPU time) and their ratio.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const double microseconds = run.GetAdjustedCPUTime() * MicrosecondsPerUnit(run.time_unit);
            if (run.benchmark_name().rfind("BM_PlayerLoopEmptyScene", 0) == 0)
                m_Loop = microseconds;
            else if (run.benchmark_name().rfind("BM_EmptyCallsPerFrame", 0) == 0)
                m_Calls = microseconds;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_Loop > 0.0 && m_Calls > 0.0)
            std::printf("player loop: %.3f us per frame; %d empty calls: %.3f us per frame; ratio %.2f\n", m_Loop,
                        kStepsPerFrame, m_Calls, m_Loop / m_Calls);
    }

private:
    static double MicrosecondsPerUnit(benchmark::TimeUnit unit)
    {
        switch (unit)
        {
        case benchmark::kNanosecond: return 1e-3;
        case benchmark::kMicrosecond: return 1.0;
        case benchmark::kMillisecond: return 1e3;
        default: return 1e6;
        }
    }

    double m_Loop = 0.0;
    double m_Calls = 0.0;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
