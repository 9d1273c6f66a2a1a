// Loading a level-sized file through the persistent manager against reading
// the same file's bytes; compare the rows as a ratio:
//   BM_LoadAndIntegratePairs / BM_ReadFileBytes
// The file holds 100,000 game objects, each with its transform (200,000
// objects), written by the data builder. Loading is the loading thread's
// batch (with preallocated identifiers, as a level load does) followed by the
// main thread's integration of everything; both rows report objects per
// second. The file's bytes are read once beforehand so the page cache is warm.
// BM_LoadAndIntegratePairs also reports the ratio itself ("x_read_bytes"):
// its mean load + integrate time over the mean of 20 warm reads of the file
// made in the same run, just before.
#include "Benchmarks/PairsFile.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/Serialize/PersistentManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
using namespace pairs_file;

void InitializeEngineClasses()
{
    static const bool initialized = [] {
        SetMainThreadID();
        RegisterCoreClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        return true;
    }();
    (void)initialized;
}

const std::string& PairsFile()
{
    InitializeEngineClasses();
    return pairs_file::PairsFile();
}

void BM_ReadFileBytes(benchmark::State& state)
{
    const std::string& path = PairsFile();
    benchmark::DoNotOptimize(ReadAll(path)); // warms the page cache
    for (auto _ : state)
    {
        std::vector<char> bytes = ReadAll(path);
        benchmark::DoNotOptimize(bytes.data());
        state.counters["bytes"] = static_cast<double>(bytes.size());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_LoadAndIntegratePairs(benchmark::State& state)
{
    const std::string& path = PairsFile();
    benchmark::DoNotOptimize(ReadAll(path));
    std::vector<int32_t> pathIDs(kObjects);
    for (int32_t i = 0; i < kObjects; ++i)
        pathIDs[i] = i + 1;
    std::vector<int32_t> ids(kObjects);

    typedef std::chrono::steady_clock Clock;
    constexpr int kReads = 20;
    const Clock::time_point readStart = Clock::now();
    for (int i = 0; i < kReads; ++i)
        benchmark::DoNotOptimize(ReadAll(path).data());
    const double readSeconds = std::chrono::duration<double>(Clock::now() - readStart).count() / kReads;

    double loadSeconds = 0.0;
    for (auto _ : state)
    {
        const Clock::time_point loadStart = Clock::now();
        PathNamePersistentManager manager(0, 2);
        manager.EnsureMinimumFileInstanceID();
        manager.LoadObjectsThreaded(path, pathIDs.data(), ids.data(), kObjects, true);
        manager.IntegrateAllLoadedObjects();
        loadSeconds += std::chrono::duration<double>(Clock::now() - loadStart).count();

        state.PauseTiming();
        if (DeleteLoadedPairs(ids) != kObjects)
            state.SkipWithError("not every object was loaded");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    if (state.iterations() > 0 && readSeconds > 0.0)
        state.counters["x_read_bytes"] = loadSeconds / static_cast<double>(state.iterations()) / readSeconds;
}

BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndIntegratePairs)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemovePairsFile();
    return 0;
}
