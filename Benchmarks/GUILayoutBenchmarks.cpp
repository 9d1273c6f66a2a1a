// The cost of automatic layout in a GUI pass: BM_LayoutAgainstFixedButtons
// runs the engine as velto-player does (headless, OpenGL ES 2.0) on the
// folder VELTO_GUI_LAYOUT_BENCH_DATA and times, in each round, 100 frames of
// 50 GUILayout.Button in five horizontal groups (a layout event and a repaint
// each, as the GUI manager runs a layout script) against 100 frames of the
// same 50 GUI.Button at the rectangles the layout gave them (one repaint,
// layout off), back to back. It reports the layout side's cost as a ratio to
// the fixed side ("x_layout"): the median over the rounds; "us_layout_event"
// times the layout events alone, the part the fixed side does not have.

#include "Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/Export/GUIBindings.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kFrames = 100;
constexpr int32_t kButtons = 50;

MonoMethod* gLayoutFrames = nullptr;
MonoMethod* gFixedFrames = nullptr;
MonoMethod* gLayoutEventFrames = nullptr;

MonoObject* MakeEvent(int type)
{
    InputEvent event;
    event.type = type;
    event.mousePosition = Vector2f(-100.0f, -100.0f);
    return CreateScriptingInputEvent(event);
}

bool Setup()
{
    MonoClass* klass = GetMonoManager().FindClass("", "GUILayoutBenchmark");
    if (!klass)
        return false;
    MonoMethod* setup = mono_class_get_method_from_name(klass, "Setup", 2);
    gLayoutFrames = mono_class_get_method_from_name(klass, "LayoutFrames", 1);
    gFixedFrames = mono_class_get_method_from_name(klass, "FixedFrames", 1);
    gLayoutEventFrames = mono_class_get_method_from_name(klass, "LayoutEventFrames", 1);
    if (!setup || !gLayoutFrames || !gFixedFrames || !gLayoutEventFrames)
        return false;
    void* arguments[2] = {MakeEvent(InputEvent::kLayout), MakeEvent(InputEvent::kRepaint)};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(setup, nullptr, arguments, &exception);
    return !exception && result && *static_cast<mono_bool*>(mono_object_unbox(result));
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every frame must have seen its 50 buttons, or the measurement is void.
double TimeFrames(MonoMethod* method)
{
    typedef int32_t (*FramesThunk)(int32_t, MonoException**);
    const auto thunk = reinterpret_cast<FramesThunk>(mono_method_get_unmanaged_thunk(method));
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int32_t seen = thunk(kFrames, &exception);
    const double seconds = Seconds(start);
    if (exception || seen != kFrames * kButtons)
    {
        std::fprintf(stderr, "the GUI passes went wrong\n");
        std::exit(1);
    }
    return seconds;
}

void BM_LayoutAgainstFixedButtons(benchmark::State& state)
{
    std::vector<double> ratios;
    std::vector<double> layoutMicroseconds;
    std::vector<double> fixedMicroseconds;
    std::vector<double> eventMicroseconds;
    for (auto _ : state)
    {
        const double fixed = TimeFrames(gFixedFrames);
        const double layout = TimeFrames(gLayoutFrames);
        const double events = TimeFrames(gLayoutEventFrames);
        ratios.push_back(layout / fixed);
        layoutMicroseconds.push_back(layout * 1e6 / kFrames);
        fixedMicroseconds.push_back(fixed * 1e6 / kFrames);
        eventMicroseconds.push_back(events * 1e6 / kFrames);
    }
    state.counters["x_layout"] = MedianOf(ratios);
    state.counters["us_layout_frame"] = MedianOf(layoutMicroseconds);
    state.counters["us_fixed_frame"] = MedianOf(fixedMicroseconds);
    // The layout event's own share: registering and placing the 50 entries.
    state.counters["us_layout_event"] = MedianOf(eventMicroseconds);
}
BENCHMARK(BM_LayoutAgainstFixedButtons)->Iterations(15)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOnEngine(argc, argv, VELTO_GUI_LAYOUT_BENCH_DATA, &Setup,
                                 "the benchmark class did not load or its layout gave no rectangles");
}
