// The cost of a script's GUI pass: BM_ButtonRepaintAgainstNativeDraws runs,
// in each round, 100 repaint passes of a debug menu of 14 GUI.Button calls
// with fixed rectangles (VeltoEngine.GUIUtility.BeginGUI, the buttons,
// EndGUI, from C#) and 100 times the same 14 native GUIStyle::Draw calls
// with the same style, rectangles, texts and flags between a native clip
// begin and end, back to back on the OpenGL ES 2.0 device of an engine
// started as velto-player starts it (headless, on a folder the data builder
// wrote, with the game skin). The mouse is off the menu, so both sides draw
// every button in its normal state. It reports the managed pass's cost as a
// ratio to the native draws ("x_managed_pass", aim: 2 at most), the median
// over the rounds, in the main thread's processor time; both sides queue
// their drawing only, and the device finishes it between them, outside the
// timing. BM_PlayerLoopOnGUIAgainstOneManagedCall puts the same 14 buttons
// in a script's "OnGUI" (a component on a game object, without automatic
// layout) and runs 100 of the player loop's GUI repaints (the GUI manager's
// walk, MonoBehaviour::DoGUI, the managed event and the call into the
// script) against the 100 passes of one managed call above
// ("x_player_loop_pass").
#include "Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/Export/GUIBindings.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/IDList.h"
#include "Runtime/GUI/InputEvent.h"
#include "Runtime/GUI/UTF16String.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>

namespace
{
constexpr int kButtons = 14;
constexpr int kPassesPerRound = 100;

struct Menu
{
    std::vector<Rectf> rects;
    std::vector<std::vector<uint16_t>> labels;
};

// As Managed/GUIPassBenchmarkScripts.cs lays the menu out.
Menu MakeMenu()
{
    Menu menu;
    for (int i = 0; i < kButtons; ++i)
    {
        menu.rects.emplace_back(10.0f, 10.0f + 32.0f * float(i), 140.0f, 30.0f);
        const std::string label = "Debug " + std::to_string(i + 1);
        menu.labels.emplace_back(label.begin(), label.end());
    }
    return menu;
}

struct Pass
{
    InputEvent event;
    MonoObject* managedEvent = nullptr;
    MonoObject* list = nullptr;
    MonoMethod* repaint = nullptr;
    MonoMethod* menuClicks = nullptr;
    GUIStyle* button = nullptr;
    Menu menu;
};
Pass gPass;

bool Start()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager ? manager->FindClass("", "GUIPassBenchmark") : nullptr;
    if (!klass)
        return false;
    gPass.repaint = mono_class_get_method_from_name(klass, "Repaint", 3);
    MonoMethod* buttonStyle = mono_class_get_method_from_name(klass, "ButtonStyle", 2);
    const uint32_t listHandle = GetGUIState().inGameWindowsHandle;
    if (!gPass.repaint || !buttonStyle || !listHandle)
        return false;
    gPass.list = mono_gchandle_get_target(listHandle);
    // Off the menu: no button hovers.
    gPass.event.type = InputEvent::kRepaint;
    gPass.event.mousePosition = Vector2f(-100.0f, -100.0f);
    gPass.managedEvent = CreateScriptingInputEvent(gPass.event);
    if (!gPass.managedEvent)
        return false;
    // Kept in place for the whole run: native code holds its address.
    (void)mono_gchandle_new(gPass.managedEvent, true);
    void* arguments[] = {gPass.managedEvent, gPass.list};
    MonoObject* exception = nullptr;
    MonoObject* pointer = mono_runtime_invoke(buttonStyle, nullptr, arguments, &exception);
    if (exception || !pointer)
        return false;
    gPass.button = *static_cast<GUIStyle**>(mono_object_unbox(pointer));
    gPass.menu = MakeMenu();

    // The script's menu, with the GUI manager's last event off it too.
    MonoMethod* addMenu = mono_class_get_method_from_name(klass, "AddMenuBehaviour", 0);
    gPass.menuClicks = mono_class_get_method_from_name(klass, "MenuClicks", 0);
    GUIManager* gui = GetGUIManagerPtr();
    if (!addMenu || !gPass.menuClicks || !gui)
        return false;
    MonoObject* added = mono_runtime_invoke(addMenu, nullptr, nullptr, &exception);
    if (exception || !added || !*static_cast<bool*>(mono_object_unbox(added)))
        return false;
    InputEvent move = gPass.event;
    move.type = InputEvent::kMouseMove;
    gui->QueueEvent(move);
    return gPass.button != nullptr;
}

int32_t MenuClicks()
{
    MonoObject* exception = nullptr;
    MonoObject* count = mono_runtime_invoke(gPass.menuClicks, nullptr, nullptr, &exception);
    return exception || !count ? -1 : *static_cast<int32_t*>(mono_object_unbox(count));
}

int32_t DrawCalls()
{
    return GetGfxDevice().GetFrameStats().GetDrawStats().calls;
}

// The calling thread's processor time: the pass runs on the main thread,
// while the rasteriser's own threads and the machine's other work do not count.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double TimeManagedPasses(int passes)
{
    typedef int32_t (*RepaintThunk)(MonoObject*, MonoObject*, int32_t, MonoException**);
    static const auto thunk = reinterpret_cast<RepaintThunk>(mono_method_get_unmanaged_thunk(gPass.repaint));
    MonoException* exception = nullptr;
    const double start = ThreadSeconds();
    const int32_t clicks = thunk(gPass.managedEvent, gPass.list, passes, &exception);
    const double seconds = ThreadSeconds() - start;
    if (exception || clicks != 0)
    {
        std::fprintf(stderr, "the managed passes went wrong\n");
        std::exit(1);
    }
    return seconds;
}

double TimeNativeDraws(int passes)
{
    const double start = ThreadSeconds();
    for (int pass = 0; pass < passes; ++pass)
    {
        InputEvent event = gPass.event;
        GUIClip::Begin(&event, InputEvent::kRepaint);
        for (int i = 0; i < kButtons; ++i)
        {
            const std::vector<uint16_t>& label = gPass.menu.labels[size_t(i)];
            gPass.button->Draw(gPass.menu.rects[size_t(i)], UTF16String(label.data(), int32_t(label.size())), nullptr,
                               false, false, false, false);
        }
        GUIClip::End(InputEvent::kRepaint);
    }
    return ThreadSeconds() - start;
}

// The player loop's GUI repaint, as a frame runs it after the cameras.
double TimePlayerLoopPasses(int passes)
{
    GUIFrameHooks& hooks = GetFrameHooks<GUIFrameHooks>();
    const double start = ThreadSeconds();
    for (int pass = 0; pass < passes; ++pass)
        hooks.Repaint();
    const double seconds = ThreadSeconds() - start;
    if (MenuClicks() != 0)
    {
        std::fprintf(stderr, "the script's passes went wrong\n");
        std::exit(1);
    }
    return seconds;
}

// One round per iteration, both sides back to back, so a neighbour taking
// the core spoils a round rather than one side of every ratio. Both sides
// must draw alike, or the comparison is void.
void BM_ButtonRepaintAgainstNativeDraws(benchmark::State& state)
{
    std::vector<double> ratios;
    std::vector<double> managedMicroseconds;
    std::vector<double> nativeMicroseconds;
    bool managedFirst = false;
    for (auto _ : state)
    {
        // The sides take turns at going first, so neither always meets the
        // device right after the other's finish.
        double managed = 0.0, native = 0.0;
        int32_t managedDraws = 0, nativeDraws = 0;
        for (int side = 0; side < 2; ++side)
        {
            const bool managedNow = (side == 0) == managedFirst;
            const int32_t before = DrawCalls();
            if (managedNow)
                managed = TimeManagedPasses(kPassesPerRound);
            else
                native = TimeNativeDraws(kPassesPerRound);
            GetGfxDevice().FinishRendering();
            (managedNow ? managedDraws : nativeDraws) = DrawCalls() - before;
        }
        managedFirst = !managedFirst;
        if (nativeDraws != managedDraws || nativeDraws < kButtons * kPassesPerRound)
        {
            std::fprintf(stderr, "the two sides drew differently: %d and %d draws\n", nativeDraws, managedDraws);
            std::exit(1);
        }
        ratios.push_back(managed / native);
        managedMicroseconds.push_back(managed * 1e6 / kPassesPerRound);
        nativeMicroseconds.push_back(native * 1e6 / kPassesPerRound);
    }
    state.counters["x_managed_pass"] = MedianOf(ratios);
    state.counters["us_managed_pass"] = MedianOf(managedMicroseconds);
    state.counters["us_native_draws"] = MedianOf(nativeMicroseconds);
}
BENCHMARK(BM_ButtonRepaintAgainstNativeDraws)->Iterations(15)->Unit(benchmark::kMillisecond);

// The same rounds for the script's "OnGUI" through the player loop against
// the passes of one managed call.
void BM_PlayerLoopOnGUIAgainstOneManagedCall(benchmark::State& state)
{
    std::vector<double> ratios;
    std::vector<double> loopMicroseconds;
    bool loopFirst = false;
    for (auto _ : state)
    {
        double loop = 0.0, managed = 0.0;
        int32_t loopDraws = 0, managedDraws = 0;
        for (int side = 0; side < 2; ++side)
        {
            const bool loopNow = (side == 0) == loopFirst;
            const int32_t before = DrawCalls();
            if (loopNow)
                loop = TimePlayerLoopPasses(kPassesPerRound);
            else
                managed = TimeManagedPasses(kPassesPerRound);
            GetGfxDevice().FinishRendering();
            (loopNow ? loopDraws : managedDraws) = DrawCalls() - before;
        }
        loopFirst = !loopFirst;
        if (loopDraws != managedDraws || loopDraws < kButtons * kPassesPerRound)
        {
            std::fprintf(stderr, "the two sides drew differently: %d and %d draws\n", loopDraws, managedDraws);
            std::exit(1);
        }
        ratios.push_back(loop / managed);
        loopMicroseconds.push_back(loop * 1e6 / kPassesPerRound);
    }
    state.counters["x_player_loop_pass"] = MedianOf(ratios);
    state.counters["us_player_loop_pass"] = MedianOf(loopMicroseconds);
}
BENCHMARK(BM_PlayerLoopOnGUIAgainstOneManagedCall)->Iterations(15)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOnEngine(
        argc, argv, VELTO_GUI_PASS_BENCHMARK_DATA, &Start,
        "the benchmark assembly, the in-game window list, the skin's button or the script's menu did not load");
}
