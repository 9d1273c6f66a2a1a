// Applying a pass whose fragment program has 8 keyword variants against the
// same pass with one variant, the enabled keywords unchanged between
// applies: the variant choice is cached, so the two rows should be close.
// Compare the rows of one run (the ratio of their times).
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/programvariants.h"
#include "External/prismal/Library/properties.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <benchmark/benchmark.h>

namespace
{
class BenchmarkProgram final : public GpuProgram
{
public:
    void Apply(const Prismal::PropertySheet*) override {}
};

void ApplyPassWithVariants(benchmark::State& state, int variantCount)
{
    TestGfxDevice device;
    SetGfxDevice(&device);
    Prismal::InitializeGlobalProperties();
    // Keywords 0..7 each select one variant; 3 and 5 are on.
    SetEnabledShaderKeywords((1u << 3) | (1u << 5));

    Prismal::Pass* pass = new Prismal::Pass(Prismal::Pass::kNormal);
    pass->GetState().CreateStates(GfxBlendState(), GfxDepthState(), GfxRasterState());
    Prismal::ProgramVariants* fragment = new Prismal::ProgramVariants();
    for (int i = 0; i < variantCount; ++i)
        fragment->Add(new BenchmarkProgram(), variantCount == 1 ? 0u : (1u << i));
    pass->GetState().SetProgram(Prismal::kProgramSlotFragment, fragment, pass->GetChannels());
    fragment->Release();
    if (!pass->IsSupported(nullptr))
        state.SkipWithError("the pass is unsupported");

    for (auto _ : state)
    {
        benchmark::DoNotOptimize(pass->ApplyPass(nullptr));
        // The recording device's log would otherwise grow with every apply.
        device.passCalls.clear();
    }

    pass->Release();
    SetEnabledShaderKeywords(0);
    Prismal::CleanupGlobalProperties();
    SetGfxDevice(nullptr);
}

void BM_ApplyPassOneVariant(benchmark::State& state)
{
    ApplyPassWithVariants(state, 1);
}

void BM_ApplyPassEightVariants(benchmark::State& state)
{
    ApplyPassWithVariants(state, 8);
}
} // namespace

BENCHMARK(BM_ApplyPassOneVariant);
BENCHMARK(BM_ApplyPassEightVariants);
BENCHMARK_MAIN();
