// The sprite toolkit's benchmarks, on the engine run as velto-player runs it
// (headless, OpenGL ES 2.0, stepped clock) on the folder
// VELTO_SPRITE_UI_BENCH_DATA, with the scene SpriteUIBenchmark.Setup makes:
// 1000 sprites in one sprite batcher and the same 1000 each on its own mesh.
//
// BM_BatchedAgainstOwnMeshes (at two sprite sizes) times, in each round, whole frames in which
// every sprite of one side moves (transforms changed, the batcher's upload,
// skinning, the draw): the batched side, the own meshes drawn one draw each
// (dynamic batching off) and the own meshes joined by the engine's dynamic
// batching (its default). "x_own_unbatched" and "x_own_dynamic" are the own
// sides' frame times as ratios to the batched side's (medians over the
// rounds); "draws_*" the draws of one frame of each side; "us_empty_frame" a
// frame with neither side shown and nothing moving, the cost every side pays;
// "us_moves" the 1000 transform changes of a frame alone.
//
// BM_ColorAgainstLayoutUpload times frames of the batched side in which one
// sprite changes colour (only the colours go up) against frames that also
// ask for the full upload; "x_layout" is the ratio of the second to the first.
//
// BM_TextLayoutAgainstAdvanceSum times sprite text's layout (SpriteTextBenchmark)
// of a page of about 2,000 characters with colour tags on DejaVu Sans 32,
// wrapped at about 40 characters, against a bare loop adding up the same
// characters' advances through the font's glyph map, in one run:
// "x_layout_page" is the layout's time as a ratio to the loop's (aim: 10 or
// less). "x_one_word" is the same page written as one word (a forced break on
// every line, each re-measuring since the last white space) to the loop;
// "us_*" the times of one call.
//
// BM_TweenStepAgainstBareLoop times one step of the tween pump over 1,000
// running position tweens on 1,000 objects (TweenBenchmark, the pump's own
// loop off) against a bare loop making the same easing calls and
// local-position write for each, in one run: "x_pump_step" is the step's time
// as a ratio to the loop's (aim: 3 or less); "share_notification" the share of
// the step that the translation message sent from each object takes (the
// messages alone, timed apart), and "x_pump_step_unmessaged" the step less
// that share as a ratio to the loop; "us_*" the times of one step, loop and
// set of messages.
// BM_UIManagerAgainstBareCasts (UIManagerBenchmark) drags five fingers over
// a grid of 500 UI objects seen by two UI cameras and times, in the same
// frames, one UI manager frame (polling and dispatch) against a bare loop
// making the same ray casts and handing each hit one record: "x_manager" is
// the ratio (aim: 1.5 or less), "us_*" the times of one frame.
//
// BM_ListVisibilityLongAgainstShort (ListVisibilityBenchmark) scrolls a
// column of 10,000 items and one of 100 behind the same viewport (about
// eight items in view) the same steady way and times each step's
// visibility update on both in the same run: "x_10000_items" is the long
// list's time as a ratio to the short one's (aim: 1.5 or less; the cost
// follows the items in view, not the list's length), "us_*" the times of
// one step, "shown_*" the items each showed last. "x_bare_reads" is the
// same ratio for a bare read of the moved content's positions in view (the
// content root and ten items) after the same move: the part of the ratio
// that moving a parent of 10,000 children costs any reader afterwards.

#include "Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Mono/MonoManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int32_t kSprites = 1000;
constexpr int32_t kFramesPerRound = 40;

typedef void (*IntThunk)(int32_t, MonoException**);
typedef void (*FloatThunk)(float, MonoException**);
typedef void (*IntIntThunk)(int32_t, int32_t, MonoException**);

IntThunk gShow = nullptr;
IntIntThunk gMove = nullptr;
IntIntThunk gRecolor = nullptr;
FloatThunk gResize = nullptr;
int32_t gFrame = 0;

void FailOn(MonoException* exception, const char* what)
{
    if (!exception)
        return;
    std::fprintf(stderr, "%s threw\n", what);
    std::exit(1);
}

bool Setup()
{
    MonoClass* klass = GetMonoManager().FindClass("", "SpriteUIBenchmark");
    if (!klass)
        return false;
    MonoMethod* setup = mono_class_get_method_from_name(klass, "Setup", 1);
    MonoMethod* show = mono_class_get_method_from_name(klass, "Show", 1);
    MonoMethod* move = mono_class_get_method_from_name(klass, "Move", 2);
    MonoMethod* recolor = mono_class_get_method_from_name(klass, "Recolor", 2);
    MonoMethod* resize = mono_class_get_method_from_name(klass, "Resize", 1);
    if (!setup || !show || !move || !recolor || !resize)
        return false;
    gResize = reinterpret_cast<FloatThunk>(mono_method_get_unmanaged_thunk(resize));
    gShow = reinterpret_cast<IntThunk>(mono_method_get_unmanaged_thunk(show));
    gMove = reinterpret_cast<IntIntThunk>(mono_method_get_unmanaged_thunk(move));
    gRecolor = reinterpret_cast<IntIntThunk>(mono_method_get_unmanaged_thunk(recolor));
    int32_t count = kSprites;
    void* arguments[1] = {&count};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(setup, nullptr, arguments, &exception);
    if (exception || !result || !*static_cast<mono_bool*>(mono_object_unbox(result)))
        return false;
    // The sprites start, the batcher's first full upload goes up.
    RunEngineFrames(3);
    return true;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int32_t LastFrameDraws()
{
    return GetGfxDevice().GetFrameStats().GetDrawStats().calls;
}

enum Side
{
    kNeither = -1,
    kBatched = 0,
    kOwnMeshes = 1,
};

// Shows the side with dynamic batching as asked, settles it with two frames,
// then times frames in which every sprite of the side moves.
double TimeMovingFrames(Side side, bool dynamicBatching, int32_t* draws)
{
    GetBuildSettings().SetEnableDynamicBatching(dynamicBatching);
    MonoException* exception = nullptr;
    gShow(side, &exception);
    FailOn(exception, "Show");
    for (int32_t i = 0; i < 2; ++i)
    {
        gMove(side, ++gFrame, &exception);
        RunEngineFrames(1);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFramesPerRound; ++i)
    {
        gMove(side, ++gFrame, &exception);
        RunEngineFrames(1);
    }
    const double seconds = Seconds(start);
    FailOn(exception, "Move");
    *draws = LastFrameDraws();
    return seconds;
}

// Frames with neither side shown and nothing moving: the frame's own cost,
// which both sides pay.
double TimeEmptyFrames()
{
    MonoException* exception = nullptr;
    gShow(kNeither, &exception);
    FailOn(exception, "Show");
    RunEngineFrames(2);
    const auto start = std::chrono::steady_clock::now();
    RunEngineFrames(kFramesPerRound);
    return Seconds(start);
}

// The moves alone, outside frames: the scripts' share of a moving frame.
double TimeMovesAlone(Side side)
{
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFramesPerRound; ++i)
        gMove(side, ++gFrame, &exception);
    const double seconds = Seconds(start);
    FailOn(exception, "Move");
    return seconds;
}

// The argument: the sprites' size in hundredths of a world unit.
void BM_BatchedAgainstOwnMeshes(benchmark::State& state)
{
    MonoException* exception = nullptr;
    gResize(0.01f * float(state.range(0)), &exception);
    FailOn(exception, "Resize");
    std::vector<double> unbatchedRatios, dynamicRatios;
    std::vector<double> batchedMicroseconds, unbatchedMicroseconds, dynamicMicroseconds, emptyMicroseconds;
    std::vector<double> moveMicroseconds;
    int32_t batchedDraws = 0, unbatchedDraws = 0, dynamicDraws = 0;
    for (auto _ : state)
    {
        const double batched = TimeMovingFrames(kBatched, true, &batchedDraws);
        const double unbatched = TimeMovingFrames(kOwnMeshes, false, &unbatchedDraws);
        const double dynamic = TimeMovingFrames(kOwnMeshes, true, &dynamicDraws);
        unbatchedRatios.push_back(unbatched / batched);
        dynamicRatios.push_back(dynamic / batched);
        batchedMicroseconds.push_back(batched * 1e6 / kFramesPerRound);
        unbatchedMicroseconds.push_back(unbatched * 1e6 / kFramesPerRound);
        dynamicMicroseconds.push_back(dynamic * 1e6 / kFramesPerRound);
        emptyMicroseconds.push_back(TimeEmptyFrames() * 1e6 / kFramesPerRound);
        moveMicroseconds.push_back(TimeMovesAlone(kBatched) * 1e6 / kFramesPerRound);
    }
    GetBuildSettings().SetEnableDynamicBatching(true);
    state.counters["x_own_unbatched"] = MedianOf(unbatchedRatios);
    state.counters["x_own_dynamic"] = MedianOf(dynamicRatios);
    state.counters["us_batched_frame"] = MedianOf(batchedMicroseconds);
    state.counters["us_own_unbatched_frame"] = MedianOf(unbatchedMicroseconds);
    state.counters["us_own_dynamic_frame"] = MedianOf(dynamicMicroseconds);
    state.counters["us_empty_frame"] = MedianOf(emptyMicroseconds);
    state.counters["us_moves"] = MedianOf(moveMicroseconds);
    state.counters["draws_batched"] = batchedDraws;
    state.counters["draws_own_unbatched"] = unbatchedDraws;
    state.counters["draws_own_dynamic"] = dynamicDraws;
}
// Quads of about 2 and 7 pixels: the software rasterizer's share of the
// frame (both sides pay it) grows with the size.
BENCHMARK(BM_BatchedAgainstOwnMeshes)->Arg(4)->Arg(16)->Iterations(9)->Unit(benchmark::kMillisecond);

double TimeRecolorFrames(bool layout)
{
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFramesPerRound; ++i)
    {
        gRecolor(++gFrame, layout ? 1 : 0, &exception);
        RunEngineFrames(1);
    }
    const double seconds = Seconds(start);
    FailOn(exception, "Recolor");
    return seconds;
}

void BM_ColorAgainstLayoutUpload(benchmark::State& state)
{
    MonoException* exception = nullptr;
    gResize(0.04f, &exception);
    FailOn(exception, "Resize");
    gShow(kBatched, &exception);
    FailOn(exception, "Show");
    RunEngineFrames(2);
    std::vector<double> ratios, colorMicroseconds, layoutMicroseconds;
    for (auto _ : state)
    {
        const double color = TimeRecolorFrames(false);
        const double layout = TimeRecolorFrames(true);
        ratios.push_back(layout / color);
        colorMicroseconds.push_back(color * 1e6 / kFramesPerRound);
        layoutMicroseconds.push_back(layout * 1e6 / kFramesPerRound);
    }
    state.counters["x_layout"] = MedianOf(ratios);
    state.counters["us_color_frame"] = MedianOf(colorMicroseconds);
    state.counters["us_layout_frame"] = MedianOf(layoutMicroseconds);
}
BENCHMARK(BM_ColorAgainstLayoutUpload)->Iterations(9)->Unit(benchmark::kMillisecond);

typedef void (*RunTextThunk)(int32_t, int32_t, MonoException**);
constexpr int32_t kTextCallsPerRound = 200;

enum TextCase
{
    kTextPage = 0,
    kTextAdvanceSum = 1,
    kTextOneWord = 2,
};

double TimeTextCalls(RunTextThunk run, TextCase what)
{
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    run(what, kTextCallsPerRound, &exception);
    const double seconds = Seconds(start);
    FailOn(exception, "SpriteTextBenchmark.Run");
    return seconds;
}

void BM_TextLayoutAgainstAdvanceSum(benchmark::State& state)
{
    MonoClass* klass = GetMonoManager().FindClass("", "SpriteTextBenchmark");
    MonoMethod* setup = klass ? mono_class_get_method_from_name(klass, "Setup", 0) : nullptr;
    MonoMethod* run = klass ? mono_class_get_method_from_name(klass, "Run", 2) : nullptr;
    MonoObject* exception = nullptr;
    MonoObject* ready = setup ? mono_runtime_invoke(setup, nullptr, nullptr, &exception) : nullptr;
    if (!run || exception || !ready || !*static_cast<mono_bool*>(mono_object_unbox(ready)))
    {
        state.SkipWithError("the text benchmark's font or page is missing");
        return;
    }
    auto thunk = reinterpret_cast<RunTextThunk>(mono_method_get_unmanaged_thunk(run));
    // Warm: every path compiled before timing.
    for (TextCase what : {kTextPage, kTextAdvanceSum, kTextOneWord})
        TimeTextCalls(thunk, what);
    std::vector<double> pageRatios, oneWordRatios, pageMicroseconds, sumMicroseconds, oneWordMicroseconds;
    for (auto _ : state)
    {
        const double page = TimeTextCalls(thunk, kTextPage);
        const double sum = TimeTextCalls(thunk, kTextAdvanceSum);
        const double oneWord = TimeTextCalls(thunk, kTextOneWord);
        pageRatios.push_back(page / sum);
        oneWordRatios.push_back(oneWord / sum);
        pageMicroseconds.push_back(page * 1e6 / kTextCallsPerRound);
        sumMicroseconds.push_back(sum * 1e6 / kTextCallsPerRound);
        oneWordMicroseconds.push_back(oneWord * 1e6 / kTextCallsPerRound);
    }
    state.counters["x_layout_page"] = MedianOf(pageRatios);
    state.counters["x_one_word"] = MedianOf(oneWordRatios);
    state.counters["us_layout_page"] = MedianOf(pageMicroseconds);
    state.counters["us_advance_sum"] = MedianOf(sumMicroseconds);
    state.counters["us_one_word"] = MedianOf(oneWordMicroseconds);
}
BENCHMARK(BM_TextLayoutAgainstAdvanceSum)->Iterations(9)->Unit(benchmark::kMillisecond);
typedef void (*TweenStepThunk)(float, MonoException**);
typedef void (*TweenNotifyThunk)(MonoException**);
constexpr int32_t kTweens = 1000;
constexpr int32_t kTweenStepsPerRound = 50;

double TimeTweenSteps(TweenStepThunk step)
{
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kTweenStepsPerRound; ++i)
        step(0.02f, &exception);
    const double seconds = Seconds(start);
    FailOn(exception, "TweenBenchmark step");
    return seconds;
}

double TimeNotifications(TweenNotifyThunk notify)
{
    MonoException* exception = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kTweenStepsPerRound; ++i)
        notify(&exception);
    const double seconds = Seconds(start);
    FailOn(exception, "TweenBenchmark.Notify");
    return seconds;
}

void BM_TweenStepAgainstBareLoop(benchmark::State& state)
{
    MonoClass* klass = GetMonoManager().FindClass("", "TweenBenchmark");
    MonoMethod* setup = klass ? mono_class_get_method_from_name(klass, "Setup", 1) : nullptr;
    MonoMethod* pumpStep = klass ? mono_class_get_method_from_name(klass, "PumpStep", 1) : nullptr;
    MonoMethod* bareStep = klass ? mono_class_get_method_from_name(klass, "BareStep", 1) : nullptr;
    MonoMethod* notify = klass ? mono_class_get_method_from_name(klass, "Notify", 0) : nullptr;
    int32_t count = kTweens;
    void* arguments[1] = {&count};
    MonoObject* exception = nullptr;
    MonoObject* ready = setup ? mono_runtime_invoke(setup, nullptr, arguments, &exception) : nullptr;
    if (!pumpStep || !bareStep || !notify || exception || !ready || !*static_cast<mono_bool*>(mono_object_unbox(ready)))
    {
        state.SkipWithError("the tween benchmark's tweens did not start");
        return;
    }
    auto pump = reinterpret_cast<TweenStepThunk>(mono_method_get_unmanaged_thunk(pumpStep));
    auto bare = reinterpret_cast<TweenStepThunk>(mono_method_get_unmanaged_thunk(bareStep));
    auto messages = reinterpret_cast<TweenNotifyThunk>(mono_method_get_unmanaged_thunk(notify));
    // Warm: every path compiled before timing.
    TimeTweenSteps(pump);
    TimeTweenSteps(bare);
    TimeNotifications(messages);
    std::vector<double> ratios, unmessagedRatios, shares, pumpMicroseconds, bareMicroseconds, notifyMicroseconds;
    for (auto _ : state)
    {
        const double stepped = TimeTweenSteps(pump);
        const double looped = TimeTweenSteps(bare);
        const double told = TimeNotifications(messages);
        ratios.push_back(stepped / looped);
        unmessagedRatios.push_back((stepped - told) / looped);
        shares.push_back(told / stepped);
        pumpMicroseconds.push_back(stepped * 1e6 / kTweenStepsPerRound);
        bareMicroseconds.push_back(looped * 1e6 / kTweenStepsPerRound);
        notifyMicroseconds.push_back(told * 1e6 / kTweenStepsPerRound);
    }
    state.counters["x_pump_step"] = MedianOf(ratios);
    state.counters["x_pump_step_unmessaged"] = MedianOf(unmessagedRatios);
    state.counters["share_notification"] = MedianOf(shares);
    state.counters["us_pump_step"] = MedianOf(pumpMicroseconds);
    state.counters["us_bare_loop"] = MedianOf(bareMicroseconds);
    state.counters["us_notification"] = MedianOf(notifyMicroseconds);
}
BENCHMARK(BM_TweenStepAgainstBareLoop)->Iterations(9)->Unit(benchmark::kMillisecond);
typedef double (*SecondsThunk)(MonoException**);
typedef int32_t (*CountThunk)(MonoException**);
typedef void (*VoidThunk)(MonoException**);

template <class Thunk>
Thunk UIManagerBenchmarkThunk(MonoClass* klass, const char* name, int arguments)
{
    MonoMethod* method = klass ? mono_class_get_method_from_name(klass, name, arguments) : nullptr;
    return method ? reinterpret_cast<Thunk>(mono_method_get_unmanaged_thunk(method)) : nullptr;
}

constexpr int kUIFingers = 5;
constexpr int32_t kUIFramesPerRound = 100;
constexpr uint64_t kUIFingerBase = 0x5500;

// Finger k's place in frame f, in view points from the top left: each
// sweeps its own column band of the grid up and down.
void PlaceUIFinger(int k, int32_t frame, int32_t phase)
{
    const float x = 40.0f + 55.0f * float(k) + float(frame % 20);
    const float y = 150.0f + float((frame * 3 + 37 * k) % 180);
    BenchmarkShell()->DeliverTouch(kUIFingerBase + uint64_t(k), phase, x, y, 1);
}

void BM_UIManagerAgainstBareCasts(benchmark::State& state)
{
    MonoClass* klass = GetMonoManager().FindClass("", "UIManagerBenchmark");
    MonoMethod* setup = klass ? mono_class_get_method_from_name(klass, "Setup", 0) : nullptr;
    auto reset = UIManagerBenchmarkThunk<VoidThunk>(klass, "ResetTimes", 0);
    auto managerSeconds = UIManagerBenchmarkThunk<SecondsThunk>(klass, "ManagerSeconds", 0);
    auto bareSeconds = UIManagerBenchmarkThunk<SecondsThunk>(klass, "BareSeconds", 0);
    auto managerHits = UIManagerBenchmarkThunk<CountThunk>(klass, "ManagerHits", 0);
    auto bareHits = UIManagerBenchmarkThunk<CountThunk>(klass, "BareHits", 0);
    MonoObject* exception = nullptr;
    MonoObject* ready = setup ? mono_runtime_invoke(setup, nullptr, nullptr, &exception) : nullptr;
    if (!reset || !managerSeconds || !bareSeconds || !managerHits || !bareHits || exception || !ready ||
        !*static_cast<mono_bool*>(mono_object_unbox(ready)))
    {
        state.SkipWithError("the UI manager benchmark did not set up");
        return;
    }
    MonoException* thrown = nullptr;
    gShow(kNeither, &thrown);
    FailOn(thrown, "Show");
    int32_t frame = 0;
    for (int k = 0; k < kUIFingers; ++k)
        PlaceUIFinger(k, frame, 0);
    RunEngineFrames(1);
    // Warm: both sides compiled and the manager's tables built.
    for (int i = 0; i < 10; ++i)
    {
        ++frame;
        for (int k = 0; k < kUIFingers; ++k)
            PlaceUIFinger(k, frame, 1);
        RunEngineFrames(1);
    }
    std::vector<double> ratios, managerMicroseconds, bareMicroseconds;
    int32_t hitsManager = 0, hitsBare = 0;
    for (auto _ : state)
    {
        reset(&thrown);
        for (int32_t i = 0; i < kUIFramesPerRound; ++i)
        {
            ++frame;
            for (int k = 0; k < kUIFingers; ++k)
                PlaceUIFinger(k, frame, 1);
            RunEngineFrames(1);
        }
        const double manager = managerSeconds(&thrown);
        const double bare = bareSeconds(&thrown);
        FailOn(thrown, "UIManagerBenchmark");
        ratios.push_back(manager / bare);
        managerMicroseconds.push_back(manager * 1e6 / kUIFramesPerRound);
        bareMicroseconds.push_back(bare * 1e6 / kUIFramesPerRound);
        hitsManager = managerHits(&thrown);
        hitsBare = bareHits(&thrown);
    }
    for (int k = 0; k < kUIFingers; ++k)
        PlaceUIFinger(k, frame, 3);
    RunEngineFrames(2);
    state.counters["x_manager"] = MedianOf(ratios);
    state.counters["us_manager_frame"] = MedianOf(managerMicroseconds);
    state.counters["us_bare_frame"] = MedianOf(bareMicroseconds);
    state.counters["hits_manager"] = hitsManager;
    state.counters["hits_bare"] = hitsBare;
}
BENCHMARK(BM_UIManagerAgainstBareCasts)->Iterations(9)->Unit(benchmark::kMillisecond);

constexpr int32_t kListStepsPerRound = 2000;

void BM_ListVisibilityLongAgainstShort(benchmark::State& state)
{
    MonoClass* klass = GetMonoManager().FindClass("", "ListVisibilityBenchmark");
    MonoMethod* setup = klass ? mono_class_get_method_from_name(klass, "Setup", 0) : nullptr;
    auto reset = UIManagerBenchmarkThunk<VoidThunk>(klass, "ResetTimes", 0);
    auto run = UIManagerBenchmarkThunk<IntThunk>(klass, "Run", 1);
    auto shortSeconds = UIManagerBenchmarkThunk<SecondsThunk>(klass, "ShortSeconds", 0);
    auto longSeconds = UIManagerBenchmarkThunk<SecondsThunk>(klass, "LongSeconds", 0);
    auto shownShort = UIManagerBenchmarkThunk<CountThunk>(klass, "ShownShort", 0);
    auto shownLong = UIManagerBenchmarkThunk<CountThunk>(klass, "ShownLong", 0);
    auto runBare = UIManagerBenchmarkThunk<IntThunk>(klass, "RunBare", 1);
    auto shortBareSeconds = UIManagerBenchmarkThunk<SecondsThunk>(klass, "ShortBareSeconds", 0);
    auto longBareSeconds = UIManagerBenchmarkThunk<SecondsThunk>(klass, "LongBareSeconds", 0);
    MonoObject* exception = nullptr;
    MonoObject* ready = setup ? mono_runtime_invoke(setup, nullptr, nullptr, &exception) : nullptr;
    if (!reset || !run || !shortSeconds || !longSeconds || !shownShort || !shownLong || !runBare || !shortBareSeconds ||
        !longBareSeconds || exception || !ready || !*static_cast<mono_bool*>(mono_object_unbox(ready)))
    {
        state.SkipWithError("the list benchmark did not set up");
        return;
    }
    MonoException* thrown = nullptr;
    // Warm: both lists' walks compiled.
    run(kListStepsPerRound, &thrown);
    runBare(kListStepsPerRound, &thrown);
    FailOn(thrown, "ListVisibilityBenchmark");
    std::vector<double> ratios, bareRatios, shortMicroseconds, longMicroseconds;
    for (auto _ : state)
    {
        reset(&thrown);
        run(kListStepsPerRound, &thrown);
        const double shortTime = shortSeconds(&thrown);
        const double longTime = longSeconds(&thrown);
        FailOn(thrown, "ListVisibilityBenchmark");
        runBare(kListStepsPerRound, &thrown);
        FailOn(thrown, "ListVisibilityBenchmark");
        ratios.push_back(longTime / shortTime);
        bareRatios.push_back(longBareSeconds(&thrown) / shortBareSeconds(&thrown));
        shortMicroseconds.push_back(shortTime * 1e6 / kListStepsPerRound);
        longMicroseconds.push_back(longTime * 1e6 / kListStepsPerRound);
    }
    state.counters["x_10000_items"] = MedianOf(ratios);
    state.counters["x_bare_reads"] = MedianOf(bareRatios);
    state.counters["us_100_items_step"] = MedianOf(shortMicroseconds);
    state.counters["us_10000_items_step"] = MedianOf(longMicroseconds);
    state.counters["shown_100"] = shownShort(&thrown);
    state.counters["shown_10000"] = shownLong(&thrown);
}
BENCHMARK(BM_ListVisibilityLongAgainstShort)->Iterations(9)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOnEngine(argc, argv, VELTO_SPRITE_UI_BENCH_DATA, &Setup,
                                 "the benchmark class did not load or its sprites were not set up");
}
