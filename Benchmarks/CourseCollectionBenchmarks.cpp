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
#include "Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/ClassIDs.h"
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

double CourseSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t FullCollections()
{
    return mono_gc_collection_count(mono_gc_max_generation());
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
        if (!gRhythm.field || !gRhythm.vtable)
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
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOnEngine(argc, argv, VELTO_COURSE_COLLECTION_BENCH_DATA, &FindRhythm,
                                 "the test course's in-game controller was not found");
}
