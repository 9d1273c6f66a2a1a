// The level-sized file of bench_persistent_manager (Benchmarks/PairsFile.h)
// loaded in the background: an operation of the preload manager reads every
// object of the file on the loading thread (as shared assets are read: no
// preallocated identifiers) and waits for the queue to empty, while the main
// thread runs empty frames, each one UpdatePreloading, which integrates what
// has been read within the background-loading budget. Run it on two cores,
// one for each thread.
//
// Per load it reports:
//   objects_per_second     objects over the time from queuing the operation
//                          to the operation being done (what a script waiting
//                          on it sees; the loading thread notices the empty
//                          queue at its next 0.1 s poll);
//   integrated_per_second  objects over the time until the last one was
//                          integrated;
//   read_ms                the time until the loading thread had read them all;
//   longest_frame_ms       the longest main-thread frame, beside
//   budget_ms              the integration budget of one frame; a frame may
//                          pass it by the one object it integrates last.
// The time of an iteration is the time from queuing to done.
#include "Benchmarks/PairsFile.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace pairs_file;
typedef std::chrono::steady_clock Clock;

void StartObjectModel()
{
    static const bool started = [] {
        SetMainThreadID();
        RegisterPlayerClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        return true;
    }();
    (void)started;
}

// Reads every object of the file and waits until the main thread has integrated them.
class LoadFileOperation : public PreloadManagerOperation
{
public:
    explicit LoadFileOperation(std::string path) : m_Path(std::move(path)) {}

    void Perform() override
    {
        PersistentManager& manager = GetPersistentManager();
        manager.LoadObjectsThreaded(m_Path, nullptr, nullptr, -1, false);
        m_Read.store(true, std::memory_order_release);
        manager.WaitForIntegrationQueueEmpty();
        SetProgress(1.0f);
        SetDone();
    }

    bool IsRead() const { return m_Read.load(std::memory_order_acquire); }

private:
    std::string m_Path;
    std::atomic<bool> m_Read{false};
};

void BM_LoadOnLoadingThread(benchmark::State& state)
{
    StartObjectModel();
    const std::string& path = PairsFile();
    benchmark::DoNotOptimize(ReadAll(path)); // warms the page cache
    PreloadManager& preload = GetPreloadManager();

    double totalSeconds = 0.0;
    double integratedSeconds = 0.0;
    double readSeconds = 0.0;
    double longestFrame = 0.0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        std::unique_ptr<PathNamePersistentManager> manager(new PathNamePersistentManager(0, 2));
        manager->EnsureMinimumFileInstanceID();
        // Created with the reference this loop holds.
        LoadFileOperation* operation = new LoadFileOperation(path);

        const Clock::time_point start = Clock::now();
        preload.AddToQueue(operation);
        double integratedAt = 0.0;
        double readAt = 0.0;
        while (!operation->IsDone())
        {
            const Clock::time_point frameStart = Clock::now();
            preload.UpdatePreloading();
            const Clock::time_point frameEnd = Clock::now();
            longestFrame = std::max(longestFrame, std::chrono::duration<double>(frameEnd - frameStart).count());
            ++frames;
            if (readAt == 0.0 && operation->IsRead())
                readAt = std::chrono::duration<double>(frameEnd - start).count();
            if (integratedAt == 0.0 && operation->IsRead() && !manager->HasObjectsToIntegrate())
                integratedAt = std::chrono::duration<double>(frameEnd - start).count();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        integratedSeconds += integratedAt > 0.0 ? integratedAt : seconds;
        readSeconds += readAt > 0.0 ? readAt : seconds;

        // Untimed: the operation's last reference, the thread, the objects.
        preload.Stop();
        operation->Release();
        std::vector<int32_t> ids(kObjects);
        for (int32_t i = 0; i < kObjects; ++i)
            ids[i] = manager->GetInstanceIDForFileObject(path, i + 1);
        if (DeleteLoadedPairs(ids) != kObjects)
            state.SkipWithError("not every object was loaded");
    }
    const double iterations = static_cast<double>(state.iterations());
    if (iterations > 0 && totalSeconds > 0.0)
    {
        state.counters["objects_per_second"] = kObjects * iterations / totalSeconds;
        state.counters["integrated_per_second"] = kObjects * iterations / integratedSeconds;
        state.counters["read_ms"] = readSeconds / iterations * 1000.0;
        state.counters["longest_frame_ms"] = longestFrame * 1000.0;
        state.counters["budget_ms"] =
            PreloadManager::GetIntegrationBudget(preload.GetBackgroundLoadingPriority()) * 1000.0;
        state.counters["frames"] = static_cast<double>(frames) / iterations;
    }
}

BENCHMARK(BM_LoadOnLoadingThread)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DestroyPreloadManager();
    RemovePairsFile();
    return 0;
}
