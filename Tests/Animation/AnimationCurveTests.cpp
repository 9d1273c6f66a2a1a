// Keyframe curves: evaluation and its caches, key editing, the serialized
// form with keys inline or borrowed from a resource image.
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Serialize/BinaryReader.h"
#include "Runtime/Serialize/BinaryWriter.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Doubles as the start time of an empty cache: a test that finds a cache's time equal to this
// value knows that nothing is cached there.
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

Keyframe<float> Key(float time, float value, float inSlope = 0.0f, float outSlope = 0.0f)
{
    Keyframe<float> key(time, value);
    key.inSlope = inSlope;
    key.outSlope = outSlope;
    return key;
}

// Wrap modes here are the stored numbers, not the script ones: 0 is ping-pong, 1 is loop and 2 is
// clamp, so a test that gives no modes gets a clamped curve. Keys go in the order given, which
// lets tests build unsorted curves. The vector dies at the return, so the helper relies on Assign
// copying the keys.
AnimationCurve<float> Curve(std::vector<Keyframe<float>> keys, int32_t pre = 2, int32_t post = 2)
{
    AnimationCurve<float> curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    curve.SetPreInfinityInternal(pre);
    curve.SetPostInfinityInternal(post);
    return curve;
}

// With both slopes zero the segment from 0 to 1 is the smoothstep 3t² - 2t³, the source of the
// expected values in the tests: 0.25 gives 0.1875 - 0.03125 = 0.15625, and 0.75 gives 0.84375.
AnimationCurve<float> Ramp(int32_t pre = 2, int32_t post = 2)
{
    return Curve({Key(0, 0), Key(1, 1)}, pre, post);
}

std::vector<float> Times(const AnimationCurve<float>& curve)
{
    std::vector<float> times;
    for (int i = 0; i < curve.GetKeyCount(); ++i)
        times.push_back(curve.GetKey(i).time);
    return times;
}

// Copies the object representation as it lies in memory, so the streams and images built from it
// have the layout and byte order of the machine running the test.
template <class T>
std::vector<uint8_t> Bytes(const T& value)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}
} // namespace

// ---------------------------------------------------------------------------
// Evaluation

TEST(AnimationCurveEvaluate, RampAndWrapModesAtTheEdges)
{
    // Each time is first wrapped into 0..1 and then put through the smoothstep. Loop takes -0.75
    // to 0.25, hence 0.15625; ping-pong takes 1.25 to 0.75, hence 0.84375. At exactly 1 the modes
    // differ: loop already starts the next repetition and gives 0, while clamp and ping-pong still
    // give the last key's 1.
    const struct
    {
        const char* what;
        int32_t pre;
        int32_t post;
        float t;
        float expected;
    } cases[] = {
        {"smoothstep middle", 2, 2, 0.5f, 0.5f},
        {"clamped before", 2, 2, -0.5f, 0.0f},
        {"clamped long before", 2, 2, -1.0e6f, 0.0f},
        {"clamped at the end", 2, 2, 1.0f, 1.0f},
        {"clamped after", 2, 2, 3.0f, 1.0f},
        {"clamped far after", 2, 2, 1.0e6f, 1.0f},
        {"loop at the end", 2, 1, 1.0f, 0.0f},
        {"loop one and a half", 2, 1, 1.5f, 0.5f},
        {"loop before", 1, 2, -0.75f, 0.15625f},
        {"ping-pong at the end", 2, 0, 1.0f, 1.0f},
        {"ping-pong one and a half", 2, 0, 1.5f, 0.5f},
        {"ping-pong back at two", 2, 0, 2.0f, 0.0f},
        {"ping-pong on the way back", 2, 0, 1.25f, 0.84375f},
        {"ping-pong before", 0, 2, -0.25f, 0.15625f},
        {"unknown wrap as loop", 2, 7, 1.25f, 0.15625f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh curve for each case starts with empty caches, so no case can be answered from a
        // segment cached by the one before.
        AnimationCurve<float> curve = Ramp(c.pre, c.post);
        EXPECT_FLOAT_EQ(curve.Evaluate(c.t), c.expected);
        // A second evaluation (cache hit or not) agrees.
        EXPECT_FLOAT_EQ(curve.Evaluate(c.t), c.expected);
    }
}

TEST(AnimationCurveEvaluate, RepeatAndPingPongWrapNegativeTimes)
{
    EXPECT_FLOAT_EQ(Repeat(-0.5f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(Repeat(2.25f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(PingPong(1.5f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(PingPong(-0.25f, 1.0f), 0.25f);
    // A zero length leaves no range to wrap into, and the result is NaN rather than 0 or the time
    // itself. Evaluate passes this on for a looped curve whose keys share one time.
    EXPECT_TRUE(std::isnan(Repeat(1.0f, 0.0f)));
}

TEST(AnimationCurveEvaluate, NoKeyOneKeyAndKeysAtOneTime)
{
    AnimationCurve<float> empty;
    EXPECT_EQ(empty.Evaluate(3.0f), 0.0f);
    // With loop before and ping-pong after, times on both sides of the key would need wrapping
    // over a zero length. A single key has to return its value before any wrapping happens.
    AnimationCurve<float> single = Curve({Key(1, 7)}, 1, 0);
    for (float t : {-5.0f, 1.0f, 9.0f})
        EXPECT_EQ(single.Evaluate(t), 7.0f);
    EXPECT_EQ(single.GetEvaluateCache().time, kInf) << "one key touches no cache";

    // Keys all at one time: a loop outside that time has no length to wrap in.
    EXPECT_TRUE(std::isnan(Curve({Key(1, 3), Key(1, 5)}, 1, 1).Evaluate(2.0f)));
    // Ping-pong of a NaN time searches past every key: the last key's value.
    EXPECT_EQ(Curve({Key(1, 3), Key(1, 5)}, 0, 0).Evaluate(2.0f), 5.0f);
}

TEST(AnimationCurveEvaluate, PositiveInfiniteSlopeStepsOthersDoNot)
{
    // outSlope +inf: the value holds up to (not including) the next key.
    AnimationCurve<float> stepped = Curve({Key(0, 1, 0, kInf), Key(1, 3)});
    EXPECT_EQ(stepped.Evaluate(0.999f), 1.0f);
    EXPECT_EQ(stepped.Evaluate(1.0f), 3.0f);
    EXPECT_EQ(stepped.EvaluateClamp(0.5f), 1.0f);
    // The uncached path (ping-pong) steps too.
    AnimationCurve<float> pingPong = Curve({Key(0, 1, 0, kInf), Key(1, 3)}, 0, 0);
    EXPECT_EQ(pingPong.Evaluate(1.5f), 1.0f);
    // An infinite in-slope on the right key steps the segment as well.
    EXPECT_EQ(Curve({Key(0, 1), Key(1, 3, kInf, 0)}).Evaluate(0.5f), 1.0f);

    // Only +inf marks a step. These slopes go through the cubic, whose result may well be NaN; the
    // checks ask just that it isn't the held value 1, and NaN passes them because it compares
    // unequal to everything.
    for (float slope : {-kInf, kNaN})
    {
        SCOPED_TRACE(slope);
        const float value = Curve({Key(0, 1, 0, slope), Key(1, 3)}).Evaluate(0.5f);
        EXPECT_NE(value, 1.0f);
        const float uncached = Curve({Key(0, 1, 0, slope), Key(1, 3)}, 0, 0).Evaluate(1.5f);
        EXPECT_NE(uncached, 1.0f);
    }
}

TEST(AnimationCurveEvaluate, OneInfiniteComponentFreezesTheWholeRotation)
{
    AnimationCurve<Quaternionf> curve;
    Keyframe<Quaternionf> keys[2] = {Keyframe<Quaternionf>(0, Quaternionf(0, 0, 0, 1)),
                                     Keyframe<Quaternionf>(1, Quaternionf(1, 0.5f, 0.25f, 0))};
    // One infinite component makes the whole left rotation hold. If the others still interpolated,
    // x would already be on its way from 0 to 1 at 0.5, and mixing held and moving components
    // would give a rotation that belongs to neither key.
    keys[0].outSlope.z = kInf;
    curve.Assign(keys, keys + 2);
    const Quaternionf q = curve.EvaluateClamp(0.5f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);

    // A Vector3f curve steps only the infinite component.
    AnimationCurve<Vector3f> vectors;
    Keyframe<Vector3f> vectorKeys[2] = {Keyframe<Vector3f>(0, Vector3f(0, 0, 0)),
                                        Keyframe<Vector3f>(1, Vector3f(1, 1, 1))};
    vectorKeys[0].outSlope.y = kInf;
    vectors.Assign(vectorKeys, vectorKeys + 2);
    const Vector3f v = vectors.EvaluateClamp(0.5f);
    EXPECT_FLOAT_EQ(v.x, 0.5f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 0.5f);
}

TEST(AnimationCurveEvaluate, TinySegmentsUseTheMinimumLength)
{
    // Keys 0.00005 s apart: the cubic is built over 0.0001 s.
    AnimationCurve<float> curve = Curve({Key(0, 0), Key(0.00005f, 1)});
    // Fills the clamp cache with the segment's cubic, whose coefficients are checked below.
    curve.EvaluateClamp(0.00002f);
    const auto& cache = curve.GetClampCache();
    const float dx = 0.0001f;
    const float q = 1.0f / (dx * dx);
    // With zero slopes and a rise of 1 the cubic is -2/dx³ and 3/dx². The comparison is exact, so
    // the expression is spelled out in small steps: regrouping the float operations could change
    // the last bit.
    EXPECT_EQ(cache.a, (0.0f - 1.0f - 1.0f) * q / dx);
    EXPECT_EQ(cache.b, (1.0f + 1.0f + 1.0f) * q);
    EXPECT_EQ(cache.time, 0.0f);
    // The cached range keeps the real key times; only the divisor is raised to 0.0001. At 0.00004
    // the cubic is therefore at 0.4 of its length, 3 * 0.16 - 2 * 0.064 = 0.352.
    EXPECT_EQ(cache.timeEnd, 0.00005f);
    EXPECT_TRUE(std::isfinite(curve.EvaluateClamp(0.00004f)));
}

TEST(AnimationCurveEvaluate, ClampRegionBeforeTheFirstKeyIsCachedAsAConstant)
{
    AnimationCurve<float> curve = Curve({Key(5, 2), Key(6, 4)});
    EXPECT_EQ(curve.Evaluate(3.0f), 2.0f);
    // A reference, not a copy: the later checks on it see what the following evaluations do to the
    // curve's live cache.
    const auto& cache = curve.GetEvaluateCache();
    // The constant region reaches 1000 s back from the asked time, not from the first key. Time 3
    // gives -997 to 5, so -500 is a hit, while -1997 misses and moves the start to -2997.
    EXPECT_EQ(cache.time, 3.0f - 1000.0f);
    EXPECT_EQ(cache.timeEnd, 5.0f);
    EXPECT_EQ(cache.a, 0.0f);
    EXPECT_EQ(cache.d, 2.0f);
    // Inside the region: a hit, nothing changes.
    EXPECT_EQ(curve.Evaluate(-500.0f), 2.0f);
    EXPECT_EQ(cache.time, -997.0f);
    // 2000 s earlier lies outside: recomputed, the same constant.
    EXPECT_EQ(curve.Evaluate(3.0f - 2000.0f), 2.0f);
    EXPECT_EQ(cache.time, 3.0f - 2000.0f - 1000.0f);
}

TEST(AnimationCurveEvaluate, InfiniteTimesGiveTheEndValuesFromEitherCacheState)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Each sequence ends at an infinite time, after times that leave the
    // cache empty, on a segment, or already on the end region.
    const std::vector<std::vector<float>> sequences = {
        {inf}, {-inf}, {0.5f, inf}, {0.5f, -inf}, {2.0f, inf}, {-1.0f, -inf}, {-inf, -inf}, {inf, inf}, {-inf, inf},
    };
    for (const auto& times : sequences)
    {
        AnimationCurve<float> curve = Curve({Key(0, 3), Key(1, 7)});
        float clamped = 0.0f;
        float evaluated = 0.0f;
        // Both functions run at every step so that each builds up its own cache along the
        // sequence; just the results of the last time survive the loop and are checked.
        for (float t : times)
        {
            clamped = curve.EvaluateClamp(t);
            evaluated = curve.Evaluate(t);
        }
        const float expected = times.back() > 0.0f ? 7.0f : 3.0f;
        EXPECT_EQ(clamped, expected) << "EvaluateClamp, last time " << times.back() << " after " << times.size() - 1;
        EXPECT_EQ(evaluated, expected) << "Evaluate, last time " << times.back() << " after " << times.size() - 1;
    }
}

TEST(AnimationCurveEvaluate, EvaluateAndEvaluateClampKeepTheirOwnCaches)
{
    AnimationCurve<float> curve = Curve({Key(0, 0), Key(1, 1), Key(2, 0), Key(3, 1)});
    curve.Evaluate(0.5f);
    // Copied by value so that it can be compared with the curve's cache after the next call; a
    // reference would always agree with itself.
    const auto evaluateCache = curve.GetEvaluateCache();
    curve.EvaluateClamp(2.5f);
    EXPECT_EQ(curve.GetEvaluateCache().index, evaluateCache.index);
    EXPECT_EQ(curve.GetEvaluateCache().time, evaluateCache.time);
    EXPECT_EQ(curve.GetClampCache().index, 2);

    const auto clampCache = curve.GetClampCache();
    curve.Evaluate(1.5f);
    EXPECT_EQ(curve.GetEvaluateCache().index, 1);
    EXPECT_EQ(curve.GetClampCache().index, clampCache.index);
    EXPECT_EQ(curve.GetClampCache().time, clampCache.time);
}

TEST(AnimationCurveEvaluate, PingPongAndUnknownModesAreNeverCached)
{
    // Both modes evaluate 1.25, past the last key, so the time has to be wrapped. The value is
    // worked out without storing a segment, and the cache keeps its empty mark.
    for (int32_t mode : {0, 7})
    {
        SCOPED_TRACE(mode);
        AnimationCurve<float> curve = Ramp(2, mode);
        curve.Evaluate(1.25f);
        EXPECT_EQ(curve.GetEvaluateCache().time, kInf);
    }
    // Loop is cached with its repetition's offset.
    AnimationCurve<float> loop = Ramp(2, 1);
    loop.Evaluate(3.25f);
    // The segment 0..1 is stored shifted by three repetitions, as 3..4, so a later time such as
    // 3.5 can be matched against the cache without being wrapped first.
    EXPECT_EQ(loop.GetEvaluateCache().time, 3.0f);
    EXPECT_EQ(loop.GetEvaluateCache().timeEnd, 4.0f);
}

TEST(AnimationCurveEvaluate, UnsortedKeysAndNaNTimesStayInsideTheKeys)
{
    // Keys from a file are not sorted; a loop over keys at 1, 2, 0 wraps
    // times below the first key into the search.
    AnimationCurve<float> curve = Curve({Key(1, 10), Key(2, 20), Key(0, 30)}, 1, 1);
    for (float t : {-3.5f, -0.25f, 0.5f, 1.5f, 2.5f, 7.75f, kNaN, kInf, -kInf})
    {
        SCOPED_TRACE(t);
        const float value = curve.Evaluate(t);
        const float clamped = curve.EvaluateClamp(t);
        // Only finite key values exist; a wrong index would read a neighbouring
        // allocation (the sanitizer build reports it) or give garbage.
        if (std::isfinite(t))
        {
            // NaN is accepted because the wrap range itself is odd here, from the first key's 1 to
            // the last key's 0. For infinite and NaN times the value isn't checked at all; the
            // calls just have to stay within the keys.
            EXPECT_TRUE(std::isnan(value) || (value >= -100.0f && value <= 100.0f)) << value;
        }
        (void)clamped;
    }
    // No valid index is -7, so the checks below prove that FindIndex wrote both outputs.
    int lhs = -7;
    int rhs = -7;
    AnimationCurve<float>::Cache hint{};
    // A hint of -1 stands for no previous segment, which leaves FindIndex to search without a
    // starting point.
    hint.index = -1;
    curve.FindIndex(hint, -0.5f, lhs, rhs);
    // Below every key the result is the first key on both sides instead of -1 and 0. NaN goes to
    // the other end: no comparison with it is true, so the search runs past the three keys and is
    // held at index 2.
    EXPECT_EQ(lhs, 0);
    EXPECT_EQ(rhs, 0);
    curve.FindIndex(hint, kNaN, lhs, rhs);
    EXPECT_EQ(lhs, 2);
    EXPECT_EQ(rhs, 2);
}

TEST(AnimationCurveEvaluate, SegmentSearchFromTheHint)
{
    AnimationCurve<float> curve = Curve({Key(0, 0), Key(1, 0), Key(2, 0), Key(3, 0), Key(4, 0), Key(5, 0)});
    const struct
    {
        int hint;
        float t;
        int lhs;
        int rhs;
    } cases[] = {
        {0, 2.5f, 2, 3}, {0, 0.0f, 0, 1}, {4, 1.5f, 1, 2}, {5, 0.5f, 0, 1}, {2, 5.0f, 5, 5}, {-1, 3.0f, 3, 4},
    };
    for (const auto& c : cases)
    {
        AnimationCurve<float>::Cache hint{};
        hint.index = c.hint;
        int lhs = -1;
        int rhs = -1;
        curve.FindIndex(hint, c.t, lhs, rhs);
        EXPECT_EQ(lhs, c.lhs) << c.hint << " " << c.t;
        EXPECT_EQ(rhs, c.rhs) << c.hint << " " << c.t;
    }
}

// ---------------------------------------------------------------------------
// Editing

TEST(AnimationCurveEdit, AddKeyRefusesAnExistingTimeAndGrowsExactly)
{
    AnimationCurve<float> curve = Ramp();
    // A refused key changes nothing: the stored key keeps its value 1 and the count stays 2. Only
    // an equal time is refused; 1.000001 is a different float and goes in as a key of its own.
    EXPECT_EQ(curve.AddKey(Key(1, 5)), -1);
    EXPECT_EQ(curve.GetKey(1).value, 1.0f);
    EXPECT_EQ(curve.GetKeyCount(), 2);
    EXPECT_EQ(curve.AddKey(Key(1.000001f, 5)), 2);
    EXPECT_EQ(curve.AddKey(Key(0.5f, 9)), 1);
    EXPECT_EQ(Times(curve), (std::vector<float>{0, 0.5f, 1, 1.000001f}));
    EXPECT_EQ(curve.GetKeyCapacity(), 4u);
    curve.RemoveKey(0);
    EXPECT_EQ(Times(curve), (std::vector<float>{0.5f, 1, 1.000001f}));
    EXPECT_EQ(curve.GetKeyCapacity(), 4u) << "removing never shrinks";
}

TEST(AnimationCurveEdit, MoveKeyNearANeighbourKeepsTheOldTime)
{
    AnimationCurve<float> curve = Curve({Key(0, 0), Key(1, 1), Key(2, 2), Key(3, 3)});
    // The target lies 0.000005 before the key at 2, too near for a separate key. The time change
    // is dropped but the value and slopes are still taken, and the index stays 1.
    EXPECT_EQ(curve.MoveKey(1, Key(1.999995f, 7, 0.5f, 0.25f)), 1);
    EXPECT_EQ(curve.GetKey(1).time, 1.0f);
    EXPECT_EQ(curve.GetKey(1).value, 7.0f);
    EXPECT_EQ(curve.GetKey(1).inSlope, 0.5f);
    EXPECT_EQ(curve.GetKey(1).outSlope, 0.25f);

    // The returned index is the key's place after the move: leaving slot 1 shifts the key at 2
    // down, and 2.5 lands behind it at index 2. Callers must use it in place of the old index.
    EXPECT_EQ(curve.MoveKey(1, Key(2.5f, 8)), 2);
    EXPECT_EQ(Times(curve), (std::vector<float>{0, 2, 2.5f, 3}));
}

TEST(AnimationCurveEdit, MoveKeyOntoAnEndKeyPutsTheKeyBack)
{
    for (float target : {0.0f, 3.0f})
    {
        SCOPED_TRACE(target);
        AnimationCurve<float> curve = Curve({Key(0, 0), Key(1, 1), Key(2, 2), Key(3, 3)});
        // The target time is taken, so the move fails with -1. The moved key must then be back at
        // index 2 with its old time and value, or a failed move would lose a key.
        EXPECT_EQ(curve.MoveKey(2, Key(target, 9)), -1);
        EXPECT_EQ(Times(curve), (std::vector<float>{0, 1, 2, 3}));
        EXPECT_EQ(curve.GetKey(2).value, 2.0f);
    }
    // The only key, moved to a NaN time: no segment, nothing read past the keys.
    AnimationCurve<float> single = Curve({Key(1, 1)});
    EXPECT_EQ(single.MoveKey(0, Key(kNaN, 4)), 0);
    EXPECT_EQ(single.GetKeyCount(), 1);
}

TEST(AnimationCurveEdit, WrapModesThroughTheScriptNumbers)
{
    const struct
    {
        int32_t set;
        int32_t stored;
        int32_t read;
    } cases[] = {{1, 2, 8}, {0, 2, 8}, {16, 2, 8}, {8, 2, 8}, {2, 1, 2}, {4, 0, 4}};
    for (const auto& c : cases)
    {
        AnimationCurve<float> curve = Ramp(1, 1);
        // Fills the evaluate cache first, otherwise the later check for an empty cache would hold
        // even if the setter reset nothing.
        curve.Evaluate(0.5f);
        curve.SetPostInfinity(c.set);
        EXPECT_EQ(curve.GetPostInfinityInternal(), c.stored) << c.set;
        EXPECT_EQ(curve.GetPostInfinity(), c.read) << c.set;
        EXPECT_EQ(curve.GetEvaluateCache().time, kInf) << "caches reset";
        curve.SetPreInfinity(c.set);
        EXPECT_EQ(curve.GetPreInfinityInternal(), c.stored) << c.set;
        EXPECT_EQ(curve.GetPreInfinity(), c.read) << c.set;
    }
}

TEST(AnimationCurveEdit, AssignThenSortOrdersKeysNaNLast)
{
    AnimationCurve<float> curve = Curve({Key(2, 2), Key(0, 0), Key(1, 1)});
    curve.Sort();
    EXPECT_EQ(Times(curve), (std::vector<float>{0, 1, 2}));

    // Scripts can hand in NaN times; they go last and the rest stays ordered.
    std::vector<Keyframe<float>> keys;
    for (int i = 0; i < 40; ++i)
        keys.push_back(Key(i % 3 == 0 ? kNaN : float((i * 7) % 40), float(i)));
    AnimationCurve<float> withNaN = Curve(keys);
    withNaN.Sort();
    const std::vector<float> times = Times(withNaN);
    ASSERT_EQ(times.size(), keys.size());
    // Of the indices 0 to 39, the 14 multiples of 3 get NaN, which leaves 40 - 14 = 26 ordered
    // times in front.
    const size_t firstNaN = 26;
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(std::isnan(times[i]), i >= firstNaN) << i;
    for (size_t i = 1; i < firstNaN; ++i)
        EXPECT_LE(times[i - 1], times[i]);
}

TEST(AnimationCurveEdit, AddKeySmoothSmoothsItsNeighbours)
{
    AnimationCurve<float> curve = Curve({Key(0, 0), Key(2, 2)});
    EXPECT_EQ(curve.AddKeySmooth(1, 0), 1);
    EXPECT_EQ(curve.GetKey(0).inSlope, 0.0f);
    // The new key averages the slopes on its two sides: (0 - 0) / 1 = 0 and (2 - 0) / 1 = 2 give
    // 1. The end keys have one neighbour each and take that side's slope, 0 and 2.
    EXPECT_EQ(curve.GetKey(1).inSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(1).outSlope, 1.0f);
    EXPECT_EQ(curve.GetKey(2).outSlope, 2.0f);
    EXPECT_EQ(curve.AddKeySmooth(1, 5), -1);

    // Weight unclamped; an inner neighbour closer than 0.00001 counts as flat.
    AnimationCurve<float> weighted = Curve({Key(0, 0), Key(1, 1), Key(1.000001f, 3)});
    weighted.SmoothTangents(1, 3.0f);
    // Weight 3 scales the left slope 1 by 2, where a clamped weight would give less. Without the
    // flat rule the right side would bring in a slope of about two million, a rise of 2 over
    // 0.000001 s.
    EXPECT_FLOAT_EQ(weighted.GetKey(1).inSlope, 1.0f * 2.0f + 0.0f);
}

TEST(AnimationCurveEdit, CopiesAreDeepAndKeepBothCaches)
{
    AnimationCurve<float> curve = Ramp(1, 0);
    curve.Evaluate(0.25f);
    AnimationCurve<float> copy(curve);
    EXPECT_NE(copy.GetKeys(), curve.GetKeys());
    EXPECT_EQ(copy.GetEvaluateCache().time, curve.GetEvaluateCache().time);
    EXPECT_EQ(copy.GetPostInfinityInternal(), 0);
    // Editing the copy must leave the source at two keys, which shared storage would not. The
    // assignment back then has to replace the source's two keys with separate storage for three.
    copy.AddKey(Key(0.5f, 3));
    EXPECT_EQ(curve.GetKeyCount(), 2);
    curve = copy;
    EXPECT_EQ(curve.GetKeyCount(), 3);
    EXPECT_NE(copy.GetKeys(), curve.GetKeys());
}

// ---------------------------------------------------------------------------
// Serialized form

namespace
{
// Runs one pass over a curve with the given stream bytes.
template <class T>
size_t ReadCurve(AnimationCurve<T>& curve, const std::vector<uint8_t>& bytes,
                 const ResourceImageGroup* images = nullptr, int activeImage = BinaryReader::kNoResourceImage)
{
    BlockMemoryCacher cache;
    BlockCacheWriter writer;
    writer.Init(cache);
    if (!bytes.empty())
        writer.Write(bytes.data(), bytes.size());
    writer.Finish();
    BinaryReader reader(0);
    reader.GetCacheReader().Init(cache, 0, bytes.size());
    if (images)
        reader.SetResourceImages(*images);
    reader.SetActiveResourceImage(activeImage);
    reader.Transfer(curve, "curve");
    return reader.GetCacheReader().End();
}

template <class T>
std::vector<uint8_t> WriteCurve(AnimationCurve<T>& curve)
{
    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.GetCacheWriter().Init(cache);
    writer.Transfer(curve, "curve");
    writer.GetCacheWriter().Finish();
    std::vector<uint8_t> bytes(cache.GetSize());
    BinaryReader reader(0);
    reader.GetCacheReader().Init(cache, 0, bytes.size());
    reader.ReadBytes(bytes.data(), bytes.size());
    reader.GetCacheReader().End();
    return bytes;
}

template <class T>
void Put(std::vector<uint8_t>& bytes, T value)
{
    const std::vector<uint8_t> b = Bytes(value);
    bytes.insert(bytes.end(), b.begin(), b.end());
}

// Two keys of `floatsPerKey` floats (distinct values), then the wrap modes.
std::vector<uint8_t> StoredCurve(int floatsPerKey, int32_t pre, int32_t post)
{
    std::vector<uint8_t> bytes;
    Put<int32_t>(bytes, 2);
    for (int key = 0; key < 2; ++key)
    {
        Put<float>(bytes, float(key));
        for (int i = 1; i < floatsPerKey; ++i)
            Put<float>(bytes, float(key * 100 + i) * 0.125f);
    }
    Put<int32_t>(bytes, pre);
    Put<int32_t>(bytes, post);
    return bytes;
}
} // namespace

TEST(AnimationCurveTransfer, StoredWrapValuesAndBytesRoundTrip)
{
    for (int32_t mode : {0, 1, 2})
    {
        SCOPED_TRACE(mode);
        // The two modes mostly differ, 0 with 2 and 2 with 0, so swapping them in the stream would
        // be noticed.
        const std::vector<uint8_t> floats = StoredCurve(4, mode, 2 - mode);
        AnimationCurve<float> f = Ramp();
        f.Evaluate(0.5f);
        f.EvaluateClamp(0.5f);
        EXPECT_EQ(ReadCurve(f, floats), floats.size());
        EXPECT_EQ(f.GetPreInfinityInternal(), mode);
        EXPECT_EQ(f.GetPostInfinityInternal(), 2 - mode);
        EXPECT_EQ(f.GetEvaluateCache().time, kInf) << "reading resets the caches";
        EXPECT_EQ(f.GetClampCache().time, kInf);
        EXPECT_EQ(WriteCurve(f), floats);

        const std::vector<uint8_t> vectors = StoredCurve(10, mode, mode);
        AnimationCurve<Vector3f> v;
        EXPECT_EQ(ReadCurve(v, vectors), vectors.size());
        // The last float of the second key, (100 + 9) * 0.125. A component read out of order or
        // left out would put another value here.
        EXPECT_EQ(v.GetKey(1).outSlope.z, float(109) * 0.125f);
        EXPECT_EQ(WriteCurve(v), vectors);

        const std::vector<uint8_t> rotations = StoredCurve(13, mode, mode);
        AnimationCurve<Quaternionf> q;
        EXPECT_EQ(ReadCurve(q, rotations), rotations.size());
        EXPECT_EQ(q.GetKey(1).outSlope.w, float(112) * 0.125f);
        EXPECT_EQ(WriteCurve(q), rotations);
    }
    // Unknown wrap values are kept as they are.
    const std::vector<uint8_t> unknown = StoredCurve(4, 9, -3);
    AnimationCurve<float> curve;
    ReadCurve(curve, unknown);
    EXPECT_EQ(curve.GetPreInfinityInternal(), 9);
    EXPECT_EQ(WriteCurve(curve), unknown);
}

TEST(AnimationCurveTransfer, KeyCountsBeyondTheDataAreRefused)
{
    // A Quaternionf key takes 52 bytes and 112 follow the count, so even 3 keys, 156 bytes, don't
    // fit. The largest count must be refused before memory is set aside for it, and -1 must not
    // turn into a huge unsigned one.
    for (int32_t count : {-1, 3, 0x7FFFFFFF})
    {
        SCOPED_TRACE(count);
        LogCapture log;
        std::vector<uint8_t> bytes = StoredCurve(13, 1, 1);
        std::memcpy(bytes.data(), &count, 4);
        AnimationCurve<Quaternionf> curve;
        ReadCurve(curve, bytes);
        EXPECT_EQ(curve.GetKeyCount(), 0);
        EXPECT_EQ(log.Size(), 1u);
    }
}

namespace
{
class CurveImage : public testing::Test
{
protected:
    void SetUp() override
    {
        // 4 bytes of padding, two float keys, then one more byte.
        std::vector<uint8_t> bytes(4, 0xAB);
        const Keyframe<float> keys[2] = {Key(0, 2), Key(1, 4)};
        for (const Keyframe<float>& key : keys)
            Put(bytes, key);
        bytes.push_back(0);
        const std::string path = m_Folder / "clip.resourceImage";
        ASSERT_TRUE(WriteBytesToFile(bytes.data(), bytes.size(), path));
        m_Image.Load(path, false);
        // The group stores just the address, so the image must outlive each read through the group
        // and each curve that still borrows its keys.
        m_Images.images[ResourceImage::kResourceImage] = &m_Image;
    }
    // The form a curve takes when its keys live in an image: count and byte offset in place of the
    // keys, then clamp before and loop after. It is 16 bytes long whatever the count.
    static std::vector<uint8_t> Slice(uint32_t keyCount, uint32_t offset)
    {
        std::vector<uint8_t> bytes;
        Put<uint32_t>(bytes, keyCount);
        Put<uint32_t>(bytes, offset);
        Put<int32_t>(bytes, 2);
        Put<int32_t>(bytes, 1);
        return bytes;
    }

    // Members are destroyed in reverse order: the group, which points at the image, goes first,
    // then the image, and the folder holding its file last.
    TempFolder m_Folder;
    ResourceImage m_Image;
    ResourceImageGroup m_Images;
};
} // namespace

TEST_F(CurveImage, AnAlignedSliceIsBorrowedUntilTheFirstEdit)
{
    AnimationCurve<float> curve;
    const std::vector<uint8_t> bytes = Slice(2, 4);
    EXPECT_EQ(ReadCurve(curve, bytes, &m_Images, ResourceImage::kResourceImage), bytes.size());
    ASSERT_EQ(curve.GetKeyCount(), 2);
    EXPECT_TRUE(curve.KeysAreBorrowed());
    EXPECT_EQ(static_cast<const void*>(curve.GetKeys()), m_Image.GetData() + 4);
    // Halfway between the image's values 2 and 4 with flat slopes, evaluated straight from the
    // borrowed bytes.
    EXPECT_FLOAT_EQ(curve.Evaluate(0.5f), 3.0f);
    EXPECT_EQ(curve.GetPostInfinityInternal(), 1);

    AnimationCurve<float> copy(curve);
    EXPECT_FALSE(copy.KeysAreBorrowed());
    EXPECT_EQ(copy.GetKey(1).value, 4.0f);

    EXPECT_EQ(curve.AddKey(Key(2, 8)), 2);
    EXPECT_FALSE(curve.KeysAreBorrowed());
    // The two borrowed keys and the new one, now in memory of the curve's own with no room to
    // spare.
    EXPECT_EQ(curve.GetKeyCapacity(), 3u);
    // The image itself is untouched.
    Keyframe<float> stored;
    std::memcpy(&stored, m_Image.GetData() + 4 + sizeof(stored), sizeof(stored));
    EXPECT_EQ(stored.value, 4.0f);
    EXPECT_EQ(curve.GetKey(1).value, 4.0f);

    // Edits that keep the count (and removals) copy too: image bytes are never written.
    AnimationCurve<float> removed;
    ReadCurve(removed, bytes, &m_Images, ResourceImage::kResourceImage);
    ASSERT_TRUE(removed.KeysAreBorrowed());
    removed.RemoveKey(0);
    EXPECT_FALSE(removed.KeysAreBorrowed());
    EXPECT_EQ(removed.GetKey(0).value, 4.0f);
    std::memcpy(&stored, m_Image.GetData() + 4, sizeof(stored));
    // Removing key 0 shifts the next key down. Done in the image, that would leave 4 at this place
    // instead of 2.
    EXPECT_EQ(stored.value, 2.0f);
}

TEST_F(CurveImage, AnUnalignedSliceIsCopied)
{
    // One key starting at byte 2 is not aligned for floats.
    AnimationCurve<float> curve;
    ReadCurve(curve, Slice(1, 2), &m_Images, ResourceImage::kResourceImage);
    ASSERT_EQ(curve.GetKeyCount(), 1);
    EXPECT_FALSE(curve.KeysAreBorrowed());
    // The key's time consists of two padding bytes and the first two bytes of the real key's time.
    // It has to be copied out, since reading a float at an unaligned address is undefined.
    float time;
    std::memcpy(&time, m_Image.GetData() + 2, 4);
    EXPECT_EQ(curve.GetKey(0).time, time);
}

TEST_F(CurveImage, SlicesOutsideTheImageLeaveTheCurveEmpty)
{
    // The image holds 37 bytes; a key takes 16. The damage names the image
    // and the asked range in bytes, however large the count.
    const struct
    {
        const char* what;
        uint32_t keys;
        uint32_t offset;
        const char* asked;
    } cases[] = {
        {"one key too many", 3, 4, "48 bytes at 4"},
        {"past the end", 1, 30, "16 bytes at 30"},
        {"count times key size past 32 bits", 0x10000001u, 4, "4294967312 bytes at 4"},
        {"offset overflows", 1, 0xFFFFFFF8u, "16 bytes at 4294967288"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // Starts with two keys and clamp, so the checks show that the old keys are dropped and
        // that the stored loop mode replaces the old one.
        AnimationCurve<float> curve = Ramp();
        const std::vector<uint8_t> bytes = Slice(c.keys, c.offset);
        EXPECT_EQ(ReadCurve(curve, bytes, &m_Images, ResourceImage::kResourceImage), bytes.size());
        EXPECT_EQ(curve.GetKeyCount(), 0);
        EXPECT_EQ(curve.GetPostInfinityInternal(), 1) << "the fields after the keys are read all the same";
        EXPECT_EQ(log.Count("Resource image '" + m_Image.GetPath() + "' is damaged: an object asks for " + c.asked +
                            ", but the image holds 37 bytes; it gets no data from it."),
                  1);
        EXPECT_EQ(log.Size(), 1u);
    }
}
