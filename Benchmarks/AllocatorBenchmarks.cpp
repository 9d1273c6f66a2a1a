// Per-frame scratch memory against the heap: a frame's worth of small requests
// from the rewound TempBlockList versus malloc/free of the same sizes, and pool
// blocks against malloc. Compare the rows of one run (ratios, not absolutes).
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/TempBlockList.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

// Times four allocation patterns that each take and return 256 blocks per iteration, so the rows
// differ in the allocator and not in the number of requests. The frame pair draws mixed sizes from
// RequestSize, while the node pair asks for 56 bytes throughout. The pointer vectors, the list and
// the pool are built before the timed loops, which keeps their construction out of the figures.
static constexpr int kRequestsPerFrame = 256;

static size_t RequestSize(int i)
{
    // Sizes run from 16 to 255 bytes: i = 1 gives 53 and i = 7 gives 16 + 259 % 240 = 35. As 37
    // and 240 share no factor, sizes first repeat at i = 240.
    return 16 + (i * 37) % 240;
}

static void BM_HeapFrame(benchmark::State& state)
{
    std::vector<void*> blocks(kRequestsPerFrame);
    for (auto _ : state)
    {
        for (int i = 0; i < kRequestsPerFrame; ++i)
        {
            blocks[i] = std::malloc(RequestSize(i));
            // Makes the pointer count as used; otherwise the compiler may remove the malloc and
            // free pair.
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void* p : blocks)
            std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerFrame);
}
BENCHMARK(BM_HeapFrame);

static void BM_TempBlockListFrame(benchmark::State& state)
{
    TempBlockList list;
    for (auto _ : state)
    {
        for (int i = 0; i < kRequestsPerFrame; ++i)
            benchmark::DoNotOptimize(list.Allocate(RequestSize(i), 4));
        // One call ends the whole frame, where the heap row needs 256 frees.
        list.Release(false);
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerFrame);
}
BENCHMARK(BM_TempBlockListFrame);

static void BM_HeapNodes(benchmark::State& state)
{
    std::vector<void*> blocks(kRequestsPerFrame);
    for (auto _ : state)
    {
        for (void*& p : blocks)
        {
            p = std::malloc(56);
            benchmark::DoNotOptimize(p);
        }
        for (void* p : blocks)
            std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerFrame);
}
BENCHMARK(BM_HeapNodes);

static void BM_MemoryPoolNodes(benchmark::State& state)
{
    MemoryPool pool(false, "mempoolalloc", 56, 0x8000);
    std::vector<void*> blocks(kRequestsPerFrame);
    for (auto _ : state)
    {
        for (void*& p : blocks)
        {
            p = pool.AllocateBlock();
            benchmark::DoNotOptimize(p);
        }
        for (void* p : blocks)
            pool.Deallocate(p);
    }
    state.SetItemsProcessed(state.iterations() * kRequestsPerFrame);
}
BENCHMARK(BM_MemoryPoolNodes);

BENCHMARK_MAIN();
