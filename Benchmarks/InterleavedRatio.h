#pragma once
// A ratio of two timings taken in alternating rounds of one benchmark: each
// round times a run of calls of the measured body, then a run of the
// baseline's, and the ratio reported is the median of the rounds' ratios. A
// slower spell of a shared machine then falls on both sides of a round alike,
// where two benchmarks run one after the other each see a spell of their own.

#include "Benchmarks/MedianOf.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

template <class Measured, class Baseline>
void TimeInterleavedRatio(benchmark::State& state, int callsPerRound, const std::string& ratioName, Measured&& measured,
                          Baseline&& baseline)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios, measuredMicroseconds, baselineMicroseconds;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            measured();
        const auto middle = Clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            baseline();
        const auto end = Clock::now();
        const double a = std::chrono::duration<double, std::micro>(middle - start).count() / callsPerRound;
        const double b = std::chrono::duration<double, std::micro>(end - middle).count() / callsPerRound;
        measuredMicroseconds.push_back(a);
        baselineMicroseconds.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters[ratioName] = MedianOf(ratios);
    state.counters["us_measured"] = MedianOf(measuredMicroseconds);
    state.counters["us_baseline"] = MedianOf(baselineMicroseconds);
}
