// The game's collection rhythm: whole engine frames of the test course (the
// in-game controller with its control set, the course objects, the bike and
// rider on the flat course, drawn headless on OpenGL ES 2.0, on the stepped
// clock) with the controller's full collection every 30 frames against the
// same frames with the rhythm switched off, on the engine run as velto-player
// runs it on the game's folder (VELTO_COURSE_COLLECTION_BENCH_DATA, written
// with the test scenes and "course-test" first).
//
// Each iteration runs 30 frames with the rhythm, 30 without (alternating, so
// a busy machine weighs on both alike) and one full collection on its own.
// The counters: the average frame both ways, the pause of one collection
// (wall time: the collector may stop other threads too) and the full
// collections each 30 frames saw, which must be 1 and 0.
//
// The ride: the course loaded afresh, the accelerate key held, and once the
// bike is under way (past the start line, the music's fade over) the steady
// frames up to the checkpoint, with the rhythm. The counters: the managed
// bytes the main thread allocated per frame (the runtime's exact per-thread
// count) and the collections per 1000 frames, the controller's full ones and
// the nursery's.
#include "Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"

#include <chrono>
#include <cstring>

namespace
{
constexpr int kCollectionRhythm = 30;
constexpr int kFramesPerSide = kCollectionRhythm;

struct CollectionRhythm
{
    MonoVTable* vtable = nullptr;
    MonoClassField* field = nullptr;

    void Set(int32_t frames) const { mono_field_static_set_value(vtable, field, &frames); }
};
CollectionRhythm gRhythm;

// What the ride reaches in the scripts: the level load, the controller's
// clock flag and saved checkpoint, the per-thread allocation count.
struct RideHooks
{
    MonoMethod* loadLevel = nullptr;
    MonoClass* controller = nullptr;
    MonoClassField* instance = nullptr;
    MonoClassField* timing = nullptr;
    MonoClassField* savedCheckpoint = nullptr;
    MonoVTable* vtable = nullptr;
    int64_t (*allocated)(MonoException**) = nullptr;
};
RideHooks gRide;
constexpr char kCourseScene[] = "course-test";
// The accelerate control's key ("joystick button 0").
constexpr int32_t kAccelerateKey = 330;
// Past the start line and the music's fade, before the checkpoint.
constexpr int kRideWarmUpFrames = 70;
constexpr int kRideSteadyFrames = 80;

double CourseSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t FullCollections()
{
    return mono_gc_collection_count(mono_gc_max_generation());
}

MonoMethod* FindStaticMethod(MonoClass* klass, const char* description)
{
    MonoMethodDesc* desc = mono_method_desc_new(description, false);
    MonoMethod* method = klass && desc ? mono_method_desc_search_in_class(desc, klass) : nullptr;
    if (desc)
        mono_method_desc_free(desc);
    return method;
}

bool FindRideHooks(MonoClass* controller)
{
    MonoClass* behaviour = mono_class_get_parent(controller);
    MonoImage* engine = behaviour ? mono_class_get_image(behaviour) : nullptr;
    MonoClass* application = engine ? mono_class_from_name(engine, "VeltoEngine", "Application") : nullptr;
    gRide.loadLevel = FindStaticMethod(application, ":LoadLevel(string)");
    MonoClass* gc = mono_class_from_name(mono_get_corlib(), "System", "GC");
    MonoMethod* allocated = FindStaticMethod(gc, ":GetAllocatedBytesForCurrentThread()");
    gRide.controller = controller;
    gRide.instance = mono_class_get_field_from_name(controller, "s_Instance");
    gRide.timing = mono_class_get_field_from_name(controller, "timing");
    gRide.savedCheckpoint = mono_class_get_field_from_name(controller, "SavedCheckpoint");
    gRide.vtable = mono_class_vtable(mono_domain_get(), controller);
    if (allocated)
        gRide.allocated = reinterpret_cast<int64_t (*)(MonoException**)>(mono_method_get_unmanaged_thunk(allocated));
    return gRide.loadLevel && gRide.instance && gRide.timing && gRide.savedCheckpoint && gRide.vtable &&
           gRide.allocated;
}

int64_t AllocatedBytes()
{
    MonoException* exception = nullptr;
    const int64_t bytes = gRide.allocated(&exception);
    return exception ? 0 : bytes;
}

MonoObject* StaticObject(MonoClassField* field)
{
    MonoObject* value = nullptr;
    mono_field_static_get_value(gRide.vtable, field, &value);
    return value;
}

// The current controller's clock runs, and no checkpoint has been saved.
bool RidingUnsaved()
{
    MonoObject* controller = StaticObject(gRide.instance);
    if (!controller || StaticObject(gRide.savedCheckpoint))
        return false;
    MonoBoolean timing = 0;
    mono_field_get_value(controller, gRide.timing, &timing);
    return timing != 0;
}

bool LoadCourse()
{
    MonoString* name = mono_string_new(mono_domain_get(), kCourseScene);
    void* arguments[] = {name};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(gRide.loadLevel, nullptr, arguments, &exception);
    // The load's frame, then the scripts' start.
    RunEngineFrames(2);
    return !exception && StaticObject(gRide.instance);
}

void SetAccelerate(bool down)
{
    if (InputManager* input = GetInputManager())
        input->SetKeyState(kAccelerateKey, down);
}

bool FindRhythm()
{
    // The level has loaded and its scripts have started.
    RunEngineFrames(10);
    std::vector<Object*> behaviours;
    Object::FindAllDerivedObjectPointers(CLASS_MonoBehaviour, &behaviours, true);
    for (Object* object : behaviours)
    {
        MonoClass* klass = static_cast<MonoBehaviour*>(object)->GetClass();
        if (!klass || std::strcmp(mono_class_get_name(klass), "InGameController") != 0)
            continue;
        gRhythm.field = mono_class_get_field_from_name(klass, "CollectEveryFrames");
        gRhythm.vtable = mono_class_vtable(mono_domain_get(), klass);
        if (!gRhythm.field || !gRhythm.vtable || !FindRideHooks(klass))
            return false;
        int32_t frames = 0;
        mono_field_static_get_value(gRhythm.vtable, gRhythm.field, &frames);
        return frames == kCollectionRhythm;
    }
    return false;
}

// Runs the side's frames; the seconds they took and the full collections they saw.
double RunSide(int32_t rhythm, int64_t* collections)
{
    gRhythm.Set(rhythm);
    const int64_t before = FullCollections();
    const double start = CourseSeconds();
    RunEngineFrames(kFramesPerSide);
    const double seconds = CourseSeconds() - start;
    *collections += FullCollections() - before;
    return seconds;
}

void BM_CourseFramesWithAndWithoutTheRhythm(benchmark::State& state)
{
    double with = 0.0, without = 0.0, pause = 0.0;
    int64_t withCollections = 0, withoutCollections = 0;
    for (auto _ : state)
    {
        with += RunSide(kCollectionRhythm, &withCollections);
        without += RunSide(0, &withoutCollections);
        const double start = CourseSeconds();
        mono_gc_collect(mono_gc_max_generation());
        pause += CourseSeconds() - start;
    }
    gRhythm.Set(kCollectionRhythm);
    const double iterations = double(state.iterations());
    if (withCollections != state.iterations() || withoutCollections != 0)
    {
        state.SkipWithError("the rhythm did not hold: one full collection each 30 frames with it, none without");
        return;
    }
    state.counters["frame_with_ms"] = with * 1e3 / (iterations * kFramesPerSide);
    state.counters["frame_without_ms"] = without * 1e3 / (iterations * kFramesPerSide);
    state.counters["collection_pause_ms"] = pause * 1e3 / iterations;
    state.counters["collections_per_30_frames"] = double(withCollections) / iterations;
    std::printf("course-test frame: %.3f ms with a full collection every %d frames, %.3f ms without; "
                "one full collection: %.3f ms\n",
                with * 1e3 / (iterations * kFramesPerSide), kCollectionRhythm,
                without * 1e3 / (iterations * kFramesPerSide), pause * 1e3 / iterations);
}
BENCHMARK(BM_CourseFramesWithAndWithoutTheRhythm)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_CourseRideSteadyFrames(benchmark::State& state)
{
    int64_t bytes = 0, frames = 0, full = 0, nursery = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!LoadCourse())
        {
            state.SkipWithError("the course did not load");
            return;
        }
        SetAccelerate(true);
        RunEngineFrames(kRideWarmUpFrames);
        if (!RidingUnsaved())
        {
            SetAccelerate(false);
            state.SkipWithError("the bike was not under way after the warm-up");
            return;
        }
        state.ResumeTiming();
        const int64_t fullBefore = FullCollections();
        const int64_t nurseryBefore = mono_gc_collection_count(0);
        const int64_t before = AllocatedBytes();
        RunEngineFrames(kRideSteadyFrames);
        bytes += AllocatedBytes() - before;
        full += FullCollections() - fullBefore;
        nursery += mono_gc_collection_count(0) - nurseryBefore;
        frames += kRideSteadyFrames;
        state.PauseTiming();
        const bool steady = RidingUnsaved();
        SetAccelerate(false);
        state.ResumeTiming();
        if (!steady)
        {
            state.SkipWithError("the ride reached the checkpoint or stopped within the steady frames");
            return;
        }
    }
    const double perFrame = double(bytes) / double(frames);
    const double fullPer1000 = 1000.0 * double(full) / double(frames);
    const double nurseryPer1000 = 1000.0 * double(nursery) / double(frames);
    state.counters["bytes_per_frame"] = perFrame;
    state.counters["full_collections_per_1000_frames"] = fullPer1000;
    state.counters["nursery_collections_per_1000_frames"] = nurseryPer1000;
    std::printf("course-test ride: %lld steady frames, %.1f managed bytes per frame; per 1000 frames %.1f full "
                "collections (the controller's rhythm) and %.1f nursery collections\n",
                static_cast<long long>(frames), perFrame, fullPer1000, nurseryPer1000);
}
BENCHMARK(BM_CourseRideSteadyFrames)->Unit(benchmark::kMillisecond)->Iterations(13);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOnEngine(argc, argv, VELTO_COURSE_COLLECTION_BENCH_DATA, &FindRhythm,
                                 "the test course's in-game controller was not found");
}
