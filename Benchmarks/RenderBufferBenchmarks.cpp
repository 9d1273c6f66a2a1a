// A frame's temporary render texture, without GL (a device that makes no
// surfaces): borrowed from the pool, handed back and collected, so that each
// frame after the first reuses the same texture; against the same frame when
// every request constructs, sets up and destroys a RenderTexture of its own.
// Compare the two rows of one run.
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <benchmark/benchmark.h>

namespace
{
struct Engine
{
    Engine()
    {
        RegisterShaderClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        SetGfxDevice(&device);
        RenderBufferManager::Initialize();
    }
    TestGfxDevice device;
};

Engine& GetEngine()
{
    static Engine engine;
    return engine;
}

void BM_PooledTempBufferFrame(benchmark::State& state)
{
    GetEngine();
    RenderBufferManager& pool = GetRenderBufferManager();
    for (auto _ : state)
    {
        RenderTexture* texture = pool.GetTempBuffer(256, 256, kDepthFormat24, kRTFormatARGB32, false, false);
        benchmark::DoNotOptimize(texture);
        pool.ReleaseTempBuffer(texture);
        pool.GarbageCollect();
    }
    pool.ReleaseAll();
}

void BM_NewRenderTextureFrame(benchmark::State& state)
{
    GetEngine();
    for (auto _ : state)
    {
        BaseAllocator& allocator = GetDefaultAllocator();
        void* memory = allocator.Allocate(sizeof(RenderTexture));
        RenderTexture* texture = new (memory) RenderTexture(&allocator, kCreateObjectDefault);
        Object::AssignNewInstanceID(texture);
        texture->ResetToDefaults();
        texture->SetObjectFlags(4);
        texture->SetName("TempBuffer");
        texture->SetWidth(256);
        texture->SetHeight(256);
        texture->SetColorFormat(kRTFormatARGB32);
        texture->SetDepthFormat(kDepthFormat24);
        texture->SetCubemap(false);
        texture->AfterLoad(kAfterLoadCreatedAtRuntime);
        benchmark::DoNotOptimize(texture);
        Object::Destroy(texture);
    }
}
} // namespace

BENCHMARK(BM_PooledTempBufferFrame);
BENCHMARK(BM_NewRenderTextureFrame);

BENCHMARK_MAIN();
