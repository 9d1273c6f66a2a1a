// World matrices of transforms against the work done by hand, measured in the
// same run; compare the rows as ratios:
//   BM_CachedLocalToWorld           / BM_Memcpy64Bytes          (a valid cache costs one 64-byte copy)
//   BM_InvalidateAndFillDepth10     / BM_HandWrittenDepth10     (a depth-10 chain invalidated, then the
//                                     deepest matrix filled: ten local matrices and ten products)
// BM_InvalidateAndFillDepth10 also reports that second ratio itself
// ("x_hand_written"): the median, over blocks of 1000 iterations, of a block's
// time over that of 1000 hand-written depth-10 products timed right after it
// in the same run. The invalidation belongs in it: a change costs the walk
// down as well as the fill.
//   BM_InvalidateDepth10 is the invalidation alone;
//   BM_ProductsOfStoredLocalsDepth10 multiplies ten ready-made local matrices (no local matrices built).
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/CoreRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <vector>

namespace
{
constexpr int kDepth = 10;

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

// A chain of kDepth transforms with unit scale and varied rotations, as most
// scene hierarchies are; the objects live for the whole program.
const std::vector<Transform*>& Chain()
{
    static const std::vector<Transform*> chain = [] {
        InitializeEngineClasses();
        std::vector<Transform*> transforms;
        for (int i = 0; i < kDepth; ++i)
        {
            Transform* t =
                static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, kCreateObjectDefault));
            t->ResetToDefaults();
            const float f = static_cast<float>(i);
            t->SetLocalPosition(Vector3f(0.5f * f, 1.0f, -0.25f * f));
            t->SetLocalRotation(EulerToQuaternion(Vector3f(0.1f * f, 0.3f, -0.2f * f)));
            if (!transforms.empty())
                t->SetParent(transforms.back(), kLocalValuesStay);
            transforms.push_back(t);
        }
        return transforms;
    }();
    return chain;
}

// What a caller without the cache keeps per level and writes: each level's
// local matrix from its position and rotation, multiplied onto its father's.
struct Level
{
    Vector3f position;
    Quaternionf rotation;
};

std::vector<Level> ChainLevels()
{
    std::vector<Level> levels;
    for (const Transform* t : Chain())
        levels.push_back(Level{t->GetLocalPosition(), t->GetLocalRotation()});
    return levels;
}

inline void HandWrittenWorldMatrix(const std::vector<Level>& levels)
{
    benchmark::DoNotOptimize(levels.data());
    Matrix4x4f world;
    world.SetTR(levels[0].position, levels[0].rotation);
    for (int i = 1; i < kDepth; ++i)
    {
        Matrix4x4f local;
        local.SetTR(levels[static_cast<size_t>(i)].position, levels[static_cast<size_t>(i)].rotation);
        Matrix4x4f product;
        MultiplyMatrices4x4_NEON(world.m_Data, local.m_Data, product.m_Data);
        world = product;
    }
    benchmark::DoNotOptimize(world);
    benchmark::ClobberMemory();
}

void BM_CachedLocalToWorld(benchmark::State& state)
{
    const Transform* deepest = Chain().back();
    (void)deepest->GetLocalToWorldMatrix();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(deepest);
        Matrix4x4f m = deepest->GetLocalToWorldMatrix();
        benchmark::DoNotOptimize(m);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CachedLocalToWorld);

void BM_Memcpy64Bytes(benchmark::State& state)
{
    Matrix4x4f source = Chain().back()->GetLocalToWorldMatrix();
    const Matrix4x4f* from = &source;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(from);
        Matrix4x4f m;
        std::memcpy(&m, from, sizeof(Matrix4x4f));
        benchmark::DoNotOptimize(m);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy64Bytes);

void BM_InvalidateAndFillDepth10(benchmark::State& state)
{
    Transform* root = Chain().front();
    const Transform* deepest = Chain().back();
    const std::vector<Level> levels = ChainLevels();

    // Each block of fills is followed by as many hand-written products, off
    // the clock; the ratio of each pair is taken, and the median of them
    // reported, so that a neighbour taking the core for a while spoils a few
    // pairs rather than the whole figure.
    typedef std::chrono::steady_clock Clock;
    constexpr benchmark::IterationCount kBlock = 1000;
    std::vector<double> ratios;
    while (state.KeepRunningBatch(kBlock))
    {
        const Clock::time_point fillStart = Clock::now();
        for (benchmark::IterationCount i = 0; i < kBlock; ++i)
        {
            root->InvalidateWorldMatrixCache();
            Matrix4x4f m = deepest->GetLocalToWorldMatrix();
            benchmark::DoNotOptimize(m);
            benchmark::ClobberMemory();
        }
        const Clock::duration fill = Clock::now() - fillStart;

        state.PauseTiming();
        const Clock::time_point handStart = Clock::now();
        for (benchmark::IterationCount i = 0; i < kBlock; ++i)
            HandWrittenWorldMatrix(levels);
        const Clock::duration handWritten = Clock::now() - handStart;
        if (handWritten.count() > 0)
            ratios.push_back(std::chrono::duration<double>(fill) / std::chrono::duration<double>(handWritten));
        state.ResumeTiming();
    }
    if (!ratios.empty())
    {
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
        state.counters["x_hand_written"] = ratios[ratios.size() / 2];
    }
}
BENCHMARK(BM_InvalidateAndFillDepth10);

void BM_InvalidateDepth10(benchmark::State& state)
{
    Transform* root = Chain().front();
    for (auto _ : state)
    {
        root->InvalidateWorldMatrixCache();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InvalidateDepth10);

void BM_HandWrittenDepth10(benchmark::State& state)
{
    const std::vector<Level> levels = ChainLevels();
    for (auto _ : state)
        HandWrittenWorldMatrix(levels);
}
BENCHMARK(BM_HandWrittenDepth10);

void BM_ProductsOfStoredLocalsDepth10(benchmark::State& state)
{
    std::vector<Matrix4x4f> locals;
    for (const Transform* t : Chain())
    {
        Matrix4x4f local;
        t->GetLocalMatrix(local);
        locals.push_back(local);
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(locals.data());
        Matrix4x4f world = locals[0];
        for (int i = 1; i < kDepth; ++i)
        {
            Matrix4x4f product;
            MultiplyMatrices4x4_NEON(world.m_Data, locals[static_cast<size_t>(i)].m_Data, product.m_Data);
            world = product;
        }
        benchmark::DoNotOptimize(world);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ProductsOfStoredLocalsDepth10);
} // namespace

BENCHMARK_MAIN();
