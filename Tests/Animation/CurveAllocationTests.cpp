// Evaluating curves allocates nothing: every malloc, calloc, realloc and
// operator new of the program is counted (the link wraps the C allocators).
#include "Runtime/Animation/AnimationCurve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace
{
std::atomic<long> gAllocations{0};
} // namespace

extern "C"
{
    void* __real_malloc(size_t size);
    void* __real_calloc(size_t count, size_t size);
    void* __real_realloc(void* pointer, size_t size);

    void* __wrap_malloc(size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_malloc(size);
    }
    void* __wrap_calloc(size_t count, size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_calloc(count, size);
    }
    void* __wrap_realloc(void* pointer, size_t size)
    {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
        return __real_realloc(pointer, size);
    }
}

// The replaced operator new takes its memory from malloc, so delete gives it
// back with free; the compiler cannot see that pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = __real_malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    std::free(pointer);
}
#pragma GCC diagnostic pop

namespace
{
template <class T>
AnimationCurve<T> CurveOf(const std::vector<Keyframe<T>>& keys, int32_t pre, int32_t post)
{
    AnimationCurve<T> curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    curve.SetPreInfinityInternal(pre);
    curve.SetPostInfinityInternal(post);
    return curve;
}
} // namespace

TEST(CurveAllocations, EvaluationAllocatesNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Keyframe<float>> floatKeys;
    std::vector<Keyframe<Vector3f>> vectorKeys;
    std::vector<Keyframe<Quaternionf>> rotationKeys;
    for (int i = 0; i < 12; ++i)
    {
        floatKeys.emplace_back(0.25f * float(i), float(i % 3));
        vectorKeys.emplace_back(0.25f * float(i), Vector3f(float(i), 1, 2));
        rotationKeys.emplace_back(0.25f * float(i), Quaternionf(0, 0, float(i % 2), 1));
    }
    floatKeys[3].outSlope = inf;
    std::vector<AnimationCurve<float>> floats;
    for (int32_t mode : {0, 1, 2, 7})
        floats.push_back(CurveOf(floatKeys, mode, mode));
    AnimationCurve<Vector3f> vectors = CurveOf(vectorKeys, 2, 2);
    AnimationCurve<Quaternionf> rotations = CurveOf(rotationKeys, 2, 2);

    const long before = gAllocations.load();
    float sum = 0.0f;
    for (int step = -400; step < 1600; ++step)
    {
        const float t = 0.01f * float(step);
        for (AnimationCurve<float>& curve : floats)
            sum += curve.Evaluate(t) + curve.EvaluateClamp(t);
        sum += vectors.EvaluateClamp(t).y + rotations.EvaluateClamp(t).z;
    }
    const long after = gAllocations.load();
    EXPECT_EQ(after - before, 0);
    asm volatile("" : : "g"(sum) : "memory");
    // The counter itself sees allocations (kept from being optimised away).
    std::vector<int>* probe = new std::vector<int>(3);
    asm volatile("" : : "g"(probe) : "memory");
    delete probe;
    void* block = std::malloc(16);
    asm volatile("" : : "g"(block) : "memory");
    std::free(block);
    EXPECT_GE(gAllocations.load() - after, 3);
}
