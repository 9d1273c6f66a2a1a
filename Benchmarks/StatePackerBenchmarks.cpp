// The state packer writing Transform states against a plain copy of the same
// state records, measured in the same run; each case reports its ratio
// itself as a counter:
//   BM_DeltaWriteUnchanged   "x_memcpy":  delta write of 1,000 Transform
//       states equal to their previous records (ten changed bits 0 each)
//       against a memcpy of the 1,000 records of 40 bytes (aim: at most 20)
//   BM_DeltaWriteOneChanged  "x_memcpy":  the same with one component of
//       each state moved past its epsilon
//   BM_PlainWrite            "x_memcpy":  plain write of the same states
//       (aim: at most 10)
// Each ratio is the median, over blocks, of a block's packer time divided by
// the copy's time, so a neighbour taking the core for a while spoils a few
// blocks rather than the whole figure.
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/StatePacker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{
typedef std::chrono::steady_clock Clock;

constexpr size_t kStates = 1000;
constexpr size_t kRecordSize = 40;

double Median(std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct TransformState
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f scale;
};
static_assert(sizeof(TransformState) == kRecordSize);

enum class Mode
{
    kDeltaUnchanged,
    kDeltaOneChanged,
    kPlain,
};

void RunPackerAgainstCopy(benchmark::State& state, Mode mode)
{
    std::vector<TransformState> states(kStates);
    for (size_t i = 0; i < kStates; ++i)
    {
        const float f = static_cast<float>(i);
        states[i] = {Vector3f(f, 2.0f * f, -f), Quaternionf(0.0f, 0.6f, 0.0f, 0.8f), Vector3f(1.0f, 1.0f, 1.0f)};
    }
    // Each view's two records, as a view swaps them between cycles.
    std::vector<std::vector<uint8_t>> last(kStates), next(kStates);
    for (size_t i = 0; i < kStates; ++i)
    {
        last[i].resize(kRecordSize);
        std::memcpy(last[i].data(), &states[i], kRecordSize);
        next[i].reserve(kRecordSize);
    }
    if (mode == Mode::kDeltaOneChanged)
        for (TransformState& s : states)
            s.position.y += 0.5f;

    std::vector<uint8_t> copySource(kStates * kRecordSize), copyTarget(kStates * kRecordSize);
    std::memcpy(copySource.data(), states.data(), copySource.size());
    BitStream stream;
    std::vector<double> ratios;
    while (state.KeepRunningBatch(kStates))
    {
        stream.Reset();
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < kStates; ++i)
        {
            TransformState& s = states[i];
            if (mode == Mode::kPlain)
            {
                StatePacker packer(stream, false);
                packer.SerializeVector3(s.position, 0.00001f);
                packer.SerializeQuaternion(s.rotation, 0.0001f);
                packer.SerializeVector3(s.scale, 0.00001f);
            }
            else
            {
                StatePacker packer(stream, &next[i], last[i].data(), last[i].size(), false);
                packer.SerializeVector3(s.position, 0.00001f);
                packer.SerializeQuaternion(s.rotation, 0.0001f);
                packer.SerializeVector3(s.scale, 0.00001f);
                benchmark::DoNotOptimize(packer.HasChanged());
            }
        }
        benchmark::DoNotOptimize(stream.GetData());
        const Clock::duration packed = Clock::now() - start;

        state.PauseTiming();
        const Clock::time_point copyStart = Clock::now();
        std::memcpy(copyTarget.data(), copySource.data(), copySource.size());
        benchmark::DoNotOptimize(copyTarget.data());
        benchmark::ClobberMemory();
        const Clock::duration copied = Clock::now() - copyStart;
        if (copied.count() > 0)
            ratios.push_back(std::chrono::duration<double>(packed) / std::chrono::duration<double>(copied));
        // The changed case keeps sending: the records stay those of before the move.
        state.ResumeTiming();
    }
    state.counters["x_memcpy"] = Median(ratios);
    state.counters["bits_per_state"] = static_cast<double>(stream.GetNumberOfBitsUsed()) / kStates;
}

void BM_DeltaWriteUnchanged(benchmark::State& state)
{
    RunPackerAgainstCopy(state, Mode::kDeltaUnchanged);
}
BENCHMARK(BM_DeltaWriteUnchanged);

void BM_DeltaWriteOneChanged(benchmark::State& state)
{
    RunPackerAgainstCopy(state, Mode::kDeltaOneChanged);
}
BENCHMARK(BM_DeltaWriteOneChanged);

void BM_PlainWrite(benchmark::State& state)
{
    RunPackerAgainstCopy(state, Mode::kPlain);
}
BENCHMARK(BM_PlainWrite);
} // namespace

BENCHMARK_MAIN();
