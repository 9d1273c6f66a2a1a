// The OpenGL ES 1.1 device's cost of applying what is already applied: the
// same texture combiner set (one stage) and the same blend, depth and raster
// objects again, through a recording GL table with nothing behind it, against
// a bare loop of the same pointer compares in the same run. The recording
// table must stay empty: a reapplied state that reaches the API is an error
// of the run, not a slower row. Compare the rows of one run (ratios).
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
class CountingGlesApi final : public GlesApiForwarder
{
public:
    explicit CountingGlesApi(GlesApi& inner) : GlesApiForwarder(inner) {}
    std::vector<std::string> calls;

protected:
    void OnCall(const char* name, const std::vector<GlesCallArg>&) override { calls.push_back(name); }
};

// One stage: texture 1 on unit 0, modulated by the vertex colour.
struct Stage
{
    TextureID texture = 1;
    uint32_t colorCombiner = 0x01010103u;
    uint32_t alphaCombiner = 0x01010103u;
};

class StageBridge final : public ShaderLibraryBridge
{
public:
    bool ApplyTextureStage(GfxDevice& device, const Prismal::TextureStage* stages, int index,
                           const Prismal::PropertySheet*, TextureStageSetup& out) const override
    {
        const Stage& stage = reinterpret_cast<const Stage*>(stages)[index];
        device.SetTexture(index, stage.texture, kTexDim2D);
        device.SetTextureTransform(index, kTexDim2D, kTexGenNone, true, nullptr);
        device.SetTextureBias(index, 0.0f);
        out.colorCombiner = stage.colorCombiner;
        out.alphaCombiner = stage.alphaCombiner;
        return true;
    }
};

void BM_ReapplySameStateGLES11(benchmark::State& state)
{
    ResetGraphicsCaps();
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxTextureUnits = 8;
    caps.hasMipLevelBias = true;
    GlesApiDirect nothing;
    CountingGlesApi gl(nothing);
    StageBridge bridge;
    SetShaderLibraryBridge(&bridge);
    {
        GfxDeviceGLES device(gl);
        Stage stage;
        const auto* stages = reinterpret_cast<const Prismal::TextureStage*>(&stage);
        TextureCombiners* combiners = device.CreateTextureCombiners(1, stages, nullptr, false, false);
        GfxBlendState blendDesc;
        blendDesc.srcBlend = blendDesc.srcBlendAlpha = kBlendSrcAlpha;
        blendDesc.dstBlend = blendDesc.dstBlendAlpha = kBlendOneMinusSrcAlpha;
        const DeviceBlendState* blend = device.CreateBlendState(blendDesc);
        const DeviceDepthState* depth = device.CreateDepthState(GfxDepthState());
        const DeviceRasterState* raster = device.CreateRasterState(GfxRasterState());
        device.SetTextureCombiners(combiners, nullptr);
        device.SetBlendState(blend, 0.0f);
        device.SetDepthState(depth);
        device.SetRasterState(raster);
        gl.calls.clear();

        for (auto _ : state)
        {
            device.SetTextureCombiners(combiners, nullptr);
            device.SetBlendState(blend, 0.0f);
            device.SetDepthState(depth);
            device.SetRasterState(raster);
        }
        if (!gl.calls.empty())
            state.SkipWithError(("a reapplied state reached the API: " + gl.calls.front()).c_str());
        device.DeleteTextureCombiners(combiners);
    }
    SetShaderLibraryBridge(nullptr);
    ResetGraphicsCaps();
}
BENCHMARK(BM_ReapplySameStateGLES11);

// What any cache must do at least: compare the four handles with the applied
// ones.
void BM_BarePointerCompares(benchmark::State& state)
{
    int objects[4];
    const void* applied[4] = {&objects[0], &objects[1], &objects[2], &objects[3]};
    const void* wanted[4] = {&objects[0], &objects[1], &objects[2], &objects[3]};
    int changes = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 4; ++i)
        {
            benchmark::DoNotOptimize(wanted[i]);
            if (wanted[i] != applied[i])
            {
                applied[i] = wanted[i];
                ++changes;
            }
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_BarePointerCompares);
} // namespace

BENCHMARK_MAIN();
