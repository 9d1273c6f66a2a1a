// The particle renderer's draw of 16,250 billboards on the test device,
// against a bare loop writing the same four 36-byte vertices per particle
// (position ± h, normal, colour, uv) into the same chunk; and the sorted mode
// over random depths against the unsorted mode. Compare the rows of one run:
// the first ratio is what building quads per mode costs over plain vertex
// writes (aim: 3× at most), the second what the depth sort adds (aim: 2× at
// most).
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Math/Rand.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Hands out one reused block of memory as every chunk.
class MemoryDynamicVBO final : public DynamicVBO
{
public:
    // Grows the block on demand and never shrinks it, so after the first request of a given size
    // the iterations measure vertex writes, not allocation. For 16,250 particles, 65,000 vertices
    // need 2,340,000 bytes. The channel mask is ignored: the stride is fixed at 36 bytes. The
    // returned pointer holds only until a larger request resizes the vector.
    bool GetChunk(uint32_t, uint32_t maxVertices, uint32_t, RenderMode, void** outVertices, void** outIndices) override
    {
        if (memory.size() < size_t(maxVertices) * 36)
            memory.resize(size_t(maxVertices) * 36);
        *outVertices = memory.data();
        *outIndices = nullptr;
        return true;
    }
    // The block is reused by the next GetChunk, so there is nothing to give back.
    void ReleaseChunk(uint32_t, uint32_t) override {}
    // Lets the pointer escape to the optimiser, so the vertex writes made before the draw cannot
    // be dropped as unused.
    void DrawChunk(const ChannelAssigns&, uint32_t) override { benchmark::DoNotOptimize(memory.data()); }
    std::vector<uint8_t> memory;
};

// Holds the device and chunk memory by value, while the manager, camera and system are engine
// objects that the destructor must destroy explicitly. Each benchmark call builds its own Fixture
// outside the timed loop.
struct Fixture
{
    TestGfxDevice device;
    MemoryDynamicVBO vbo;
    RenderManager* manager = nullptr;
    Camera* camera = nullptr;
    ParticleEmitter* emitter = nullptr;
    ParticleRenderer* renderer = nullptr;

    Fixture()
    {
        // Google Benchmark may call a function several times while it looks for an iteration
        // count, and each call builds a Fixture. The static keeps the class registration to once
        // per process.
        static const bool started = [] {
            RegisterMeshClasses();
            RegisterAllEngineClasses();
            Object::RunClassInitializers();
            InitializeEngineMessages();
            ManagerTable::InitClassIDs();
            Object::RunClassPostInitializers();
            BuildEngineMessageTables();
            return true;
        }();
        (void)started;
        device.dynamicVBO = &vbo;
        SetGfxDevice(&device);
        manager =
            static_cast<RenderManager*>(Object::CreateByClassID(CLASS_RenderManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kRenderManager, manager);
        manager->SetWindowRect(Rectf(0.0f, 0.0f, 320.0f, 480.0f), nullptr);
        static const char* const kCamera[] = {"Transform", nullptr};
        Velto::GameObject* cameraObject = CreateGameObjectWithComponents("camera", kCamera);
        camera = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, kCreateObjectDefault));
        camera->ResetToDefaults();
        cameraObject->AddComponentInternal(camera);
        manager->SetCurrentCamera(camera);
        static const char* const kSystem[] = {"Transform", "EllipsoidParticleEmitter", "ParticleRenderer", nullptr};
        Velto::GameObject* system = CreateGameObjectWithComponents("system", kSystem);
        emitter = system->QueryComponent<EllipsoidParticleEmitter>();
        renderer = system->QueryComponent<ParticleRenderer>();
        Rand rand(7);
        // The particles are written straight into the emitter's array and the emitter is not
        // updated, so the count stays at the maximum and nothing ages between iterations.
        ParticleArray& particles = emitter->GetParticles();
        particles.resize(kMaxParticleCount);
        for (Particle& p : particles)
        {
            p = Particle{};
            p.position = Vector3f(rand.GetFloat() * 10.0f - 5.0f, rand.GetFloat() * 10.0f - 5.0f,
                                  -1.0f - rand.GetFloat() * 50.0f);
            p.size = 0.1f;
            p.energy = p.startEnergy = 1.0f;
            p.color = ColorRGBA32(255, 255, 255, 255);
        }
        // The camera does not move afterwards, so setting the view matrix once serves every
        // iteration.
        device.SetViewMatrix(camera->GetWorldToCameraMatrix().GetPtr());
    }
    // The game objects go first, while the manager and device are still installed. The manager's
    // slot is cleared before the manager is destroyed, and the device is uninstalled before the
    // Fixture's own member goes away.
    ~Fixture()
    {
        DestroyGameObjectHierarchy(*renderer->GetGameObject());
        DestroyGameObjectHierarchy(*camera->GetGameObject());
        ManagerTable::Set(kRenderManager, nullptr);
        Object::Destroy(manager);
        SetGfxDevice(nullptr);
    }
    // Sorting leaves the array sorted: the next sort must see random depths again.
    void Shuffle(Rand& rand)
    {
        for (Particle& p : emitter->GetParticles())
            p.position.z = -1.0f - rand.GetFloat() * 50.0f;
    }
};

void BM_RenderBillboards(benchmark::State& state)
{
    Fixture f;
    f.renderer->stretchParticles = 0;
    for (auto _ : state)
        f.renderer->Render(0, ChannelAssigns());
    state.counters["particles"] = double(kMaxParticleCount);
}
BENCHMARK(BM_RenderBillboards);

void BM_BareQuadWrites(benchmark::State& state)
{
    Fixture f;
    // 12 + 12 + 4 + 8 = 36 bytes, which must match the stride used by GetChunk; a larger vertex
    // would write past the end of the block.
    struct Vertex
    {
        Vector3f position;
        Vector3f normal;
        ColorRGBA32 color;
        float u, v;
    };
    const ParticleArray& particles = f.emitter->GetParticles();
    for (auto _ : state)
    {
        void* memory = nullptr;
        void* indices = nullptr;
        f.vbo.GetChunk(15, uint32_t(4 * particles.size()), 0, DynamicVBO::kDrawQuads, &memory, &indices);
        auto* out = static_cast<Vertex*>(memory);
        for (const Particle& p : particles)
        {
            // A size of 0.1 gives h = 0.05, so the corners lie 0.05 either side of the centre in x
            // and y.
            const float h = p.size * 0.5f;
            const Vector3f n(0.0f, 0.0f, 1.0f);
            *out++ = {p.position + Vector3f(-h, h, 0.0f), n, p.color, 0.0f, 1.0f};
            *out++ = {p.position + Vector3f(h, h, 0.0f), n, p.color, 1.0f, 1.0f};
            *out++ = {p.position + Vector3f(h, -h, 0.0f), n, p.color, 1.0f, 0.0f};
            *out++ = {p.position + Vector3f(-h, -h, 0.0f), n, p.color, 0.0f, 0.0f};
        }
        // Two triangles per quad, so 32,500 for the full array.
        f.vbo.DrawChunk(ChannelAssigns(), uint32_t(2 * particles.size()));
    }
    state.counters["particles"] = double(kMaxParticleCount);
}
BENCHMARK(BM_BareQuadWrites);

// Both rows re-randomise the depths each iteration so they differ by the sort alone.
void RenderMode(benchmark::State& state, int32_t mode)
{
    Fixture f;
    f.renderer->stretchParticles = mode;
    // The fixed seed starts both modes on the same sequence of depths.
    Rand rand(11);
    for (auto _ : state)
    {
        f.Shuffle(rand);
        f.renderer->Render(0, ChannelAssigns());
    }
    state.counters["particles"] = double(kMaxParticleCount);
}
void BM_RenderUnsortedRandomDepths(benchmark::State& state)
{
    RenderMode(state, 0);
}
BENCHMARK(BM_RenderUnsortedRandomDepths);
void BM_RenderSortedRandomDepths(benchmark::State& state)
{
    // Mode 2 is the sorted one; mode 0 above draws in array order.
    RenderMode(state, 2);
}
BENCHMARK(BM_RenderSortedRandomDepths);
} // namespace

BENCHMARK_MAIN();
