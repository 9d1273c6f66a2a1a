// Evaluating curves allocates nothing.
#include "Runtime/Animation/AnimationCurve.h"
#include "Tests/Common/WrappedAllocationCounting.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace
{
// Builds a curve from the keys, which Assign takes as a begin and end pointer, and sets how it
// continues before the first key and after the last.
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
    // Key 3 sits at 0.75, so the sweep also crosses a segment that starts with an infinite slope.
    floatKeys[3].outSlope = inf;
    std::vector<AnimationCurve<float>> floats;
    for (int32_t mode : {0, 1, 2, 7})
        floats.push_back(CurveOf(floatKeys, mode, mode));
    AnimationCurve<Vector3f> vectors = CurveOf(vectorKeys, 2, 2);
    AnimationCurve<Quaternionf> rotations = CurveOf(rotationKeys, 2, 2);

    // Read only once every curve is built, because filling the vectors allocates.
    const long before = CountedAllocations();
    float sum = 0.0f;
    // Covers times -4.00 to 15.99 while the keys span 0 to 2.75, so both infinity modes are used
    // as well as the keyed range.
    for (int step = -400; step < 1600; ++step)
    {
        const float t = 0.01f * float(step);
        for (AnimationCurve<float>& curve : floats)
            sum += curve.Evaluate(t) + curve.EvaluateClamp(t);
        sum += vectors.EvaluateClamp(t).y + rotations.EvaluateClamp(t).z;
    }
    const long after = CountedAllocations();
    EXPECT_EQ(after - before, 0);
    // Makes sum an input the compiler must produce, so the evaluations cannot be dropped as
    // unused.
    asm volatile("" : : "g"(sum) : "memory");
    // The counter itself sees allocations (kept from being optimised away).
    std::vector<int>* probe = new std::vector<int>(3);
    asm volatile("" : : "g"(probe) : "memory");
    delete probe;
    void* block = std::malloc(16);
    asm volatile("" : : "g"(block) : "memory");
    std::free(block);
    // The vector object, its buffer of three ints and the malloc block make 3; a counter that
    // never moved would pass the zero check above.
    EXPECT_GE(CountedAllocations() - after, 3);
}
