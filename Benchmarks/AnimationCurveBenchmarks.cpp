// Keyframe curve evaluation against the bare work it stands for, measured in
// the same run; each pair reports its ratio itself as a counter:
//   BM_QuaternionClampSweep  "x_horner":  EvaluateClamp of a 60-key Quaternionf
//       curve stepped by 1/60 s (a cache hit on most steps, a new segment on
//       the others) against a loop evaluating precomputed Horner coefficients
//       of the same segments (aim: at most 1.5)
//   BM_FloatRandomEvaluate   "x_upper_bound":  Evaluate at random times on a
//       1,000-key float curve against std::upper_bound plus one Hermite
//       evaluation per time (aim: at most 1.3)
// Each ratio is the median, over blocks, of a block's curve time divided by
// the baseline's time for the same inputs, so a neighbour taking the core for
// a while spoils a few blocks rather than the whole figure.
#include "Benchmarks/MedianOf.h"
#include "Runtime/Animation/AnimationCurve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
typedef std::chrono::steady_clock Clock;

AnimationCurve<Quaternionf> RotationCurve(std::vector<Keyframe<Quaternionf>>& keys)
{
    for (int i = 0; i < 60; ++i)
    {
        const float angle = 0.05f * float(i);
        Keyframe<Quaternionf> key(float(i) * 0.1f, Quaternionf(0, std::sin(angle), 0, std::cos(angle)));
        key.inSlope = Quaternionf(0, 0.5f * std::cos(angle), 0, -0.5f * std::sin(angle));
        key.outSlope = key.inSlope;
        keys.push_back(key);
    }
    AnimationCurve<Quaternionf> curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    return curve;
}

struct Segment
{
    float time;
    float timeEnd;
    Quaternionf a, b, c, d;
};

// The same cubic the curve builds, per segment, computed once beforehand.
std::vector<Segment> Segments(const std::vector<Keyframe<Quaternionf>>& keys)
{
    std::vector<Segment> segments;
    for (size_t i = 0; i + 1 < keys.size(); ++i)
    {
        const Keyframe<Quaternionf>& l = keys[i];
        const Keyframe<Quaternionf>& r = keys[i + 1];
        Segment s{l.time, r.time, {}, {}, {}, {}};
        const float dx = r.time - l.time;
        const float q = 1.0f / (dx * dx);
        for (int c = 0; c < 4; ++c)
        {
            const float dy = r.value[c] - l.value[c];
            const float m1 = l.outSlope[c];
            const float m2 = r.inSlope[c];
            s.a[c] = (dx * m1 + dx * m2 - dy - dy) * q / dx;
            s.b[c] = (dy + dy + dy - dx * m1 - dx * m1 - dx * m2) * q;
            s.c[c] = m1;
            s.d[c] = l.value[c];
        }
        segments.push_back(s);
    }
    return segments;
}

// The baselines run out of line, so the compiler's choices around the curve
// calls do not change their code.
__attribute__((noinline)) void BareSweep(const std::vector<Segment>& segments, float end, int steps)
{
    size_t segment = 0;
    for (int i = 0; i < steps; ++i)
    {
        const float t = std::min(float(i) * (1.0f / 60.0f), end);
        while (segment + 1 < segments.size() && t >= segments[segment].timeEnd)
            ++segment;
        const Segment& s = segments[segment];
        const float u = t - s.time;
        Quaternionf value;
        for (int c = 0; c < 4; ++c)
            value[c] = ((s.a[c] * u + s.b[c]) * u + s.c[c]) * u + s.d[c];
        benchmark::DoNotOptimize(value);
    }
}

__attribute__((noinline)) void BareRandom(const std::vector<Keyframe<float>>& keys, const std::vector<float>& times)
{
    for (float t : times)
    {
        const auto upper = std::upper_bound(keys.begin(), keys.end(), t,
                                            [](float value, const Keyframe<float>& key) { return value < key.time; });
        const size_t r = std::min(static_cast<size_t>(upper - keys.begin()), keys.size() - 1);
        const size_t l = r > 0 ? r - 1 : 0;
        const float dx = keys[r].time - keys[l].time;
        const float s = dx != 0.0f ? (t - keys[l].time) / dx : 0.0f;
        float value = HermiteInterpolate(s, keys[l].value, dx * keys[l].outSlope, dx * keys[r].inSlope, keys[r].value);
        benchmark::DoNotOptimize(value);
    }
}

void BM_QuaternionClampSweep(benchmark::State& state)
{
    std::vector<Keyframe<Quaternionf>> keys;
    AnimationCurve<Quaternionf> curve = RotationCurve(keys);
    const std::vector<Segment> segments = Segments(keys);
    const float end = keys.back().time;
    constexpr int kSteps = 354; // 5.9 s at 60 frames per second
    std::vector<double> ratios;
    while (state.KeepRunningBatch(kSteps))
    {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kSteps; ++i)
        {
            Quaternionf value = curve.EvaluateClamp(float(i) * (1.0f / 60.0f));
            benchmark::DoNotOptimize(value);
        }
        const Clock::duration evaluated = Clock::now() - start;

        state.PauseTiming();
        const Clock::time_point bareStart = Clock::now();
        BareSweep(segments, end, kSteps);
        const Clock::duration bare = Clock::now() - bareStart;
        if (bare.count() > 0)
            ratios.push_back(std::chrono::duration<double>(evaluated) / std::chrono::duration<double>(bare));
        state.ResumeTiming();
    }
    state.counters["x_horner"] = MedianOf(ratios);
}
BENCHMARK(BM_QuaternionClampSweep);

void BM_FloatRandomEvaluate(benchmark::State& state)
{
    std::vector<Keyframe<float>> keys;
    for (int i = 0; i < 1000; ++i)
    {
        Keyframe<float> key(float(i) * 0.01f, std::sin(float(i) * 0.1f));
        key.inSlope = std::cos(float(i) * 0.1f) * 10.0f;
        key.outSlope = key.inSlope;
        keys.push_back(key);
    }
    AnimationCurve<float> curve;
    curve.Assign(keys.data(), keys.data() + keys.size());
    constexpr int kTimes = 1024;
    std::vector<float> times(kTimes);
    uint32_t seed = 12345u;
    for (float& t : times)
    {
        seed = seed * 1664525u + 1013904223u;
        t = float(seed >> 8) / float(1u << 24) * keys.back().time;
    }
    std::vector<double> ratios;
    while (state.KeepRunningBatch(kTimes))
    {
        const Clock::time_point start = Clock::now();
        for (float t : times)
        {
            float value = curve.Evaluate(t);
            benchmark::DoNotOptimize(value);
        }
        const Clock::duration evaluated = Clock::now() - start;

        state.PauseTiming();
        const Clock::time_point bareStart = Clock::now();
        BareRandom(keys, times);
        const Clock::duration bare = Clock::now() - bareStart;
        if (bare.count() > 0)
            ratios.push_back(std::chrono::duration<double>(evaluated) / std::chrono::duration<double>(bare));
        state.ResumeTiming();
    }
    state.counters["x_upper_bound"] = MedianOf(ratios);
}
BENCHMARK(BM_FloatRandomEvaluate);
} // namespace

BENCHMARK_MAIN();
