// One emitter update with an animator over a steady 16,250 particles (births
// replacing deaths), against a bare loop doing position += velocity * dt and
// velocity *= damping over an array of the same size, measured in the same
// run. Compare the rows of one run: their ratio is what the full update
// (ageing, colour, forces, random force, rotation axis, growth, bounds,
// emission) costs over the plain integration.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr float kDeltaTime = 0.02f;

void StartEngine()
{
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
}

// 16,250 particles living 2 s, so 8,125 are born and die each second.
EllipsoidParticleEmitter& MakeSteadySystem()
{
    static const char* const kComponents[] = {"Transform", "EllipsoidParticleEmitter", "ParticleAnimator", nullptr};
    Velto::GameObject* gameObject = CreateGameObjectWithComponents("bench", kComponents);
    auto& emitter = *gameObject->QueryComponent<EllipsoidParticleEmitter>();
    ParticleEmitterSettings& s = emitter.GetSettingsInternal();
    s.minEnergy = s.maxEnergy = 2.0f;
    s.minEmission = s.maxEmission = 8125.0f;
    s.rndVelocity = Vector3f(1.0f, 1.0f, 1.0f);
    ParticleAnimatorSettings& a = gameObject->QueryComponent<ParticleAnimator>()->GetSettingsInternal();
    a.damping = 0.9f;
    a.force = Vector3f(0.0f, -1.0f, 0.0f);
    a.rndForce = Vector3f(0.5f, 0.5f, 0.5f);
    a.sizeGrow = 0.1f;
    for (int frame = 0; frame < 150; ++frame)
        emitter.Update(kDeltaTime);
    return emitter;
}

void BM_EmitterUpdateWithAnimator(benchmark::State& state)
{
    StartEngine();
    EllipsoidParticleEmitter& emitter = MakeSteadySystem();
    for (auto _ : state)
    {
        emitter.Update(kDeltaTime);
        benchmark::DoNotOptimize(emitter.GetParticles().data());
    }
    state.counters["particles"] = double(emitter.GetParticles().size());
    DestroyGameObjectHierarchy(*emitter.GetGameObject());
}
BENCHMARK(BM_EmitterUpdateWithAnimator);

void BM_BareIntegration(benchmark::State& state)
{
    ParticleArray particles(kMaxParticleCount);
    for (size_t i = 0; i < particles.size(); ++i)
        particles[i].velocity = Vector3f(float(i % 7), 1.0f, -float(i % 3));
    const float damp = 0.998f;
    for (auto _ : state)
    {
        for (Particle& p : particles)
        {
            p.position += p.velocity * kDeltaTime;
            p.velocity = p.velocity * damp;
        }
        benchmark::DoNotOptimize(particles.data());
        benchmark::ClobberMemory();
    }
    state.counters["particles"] = double(particles.size());
}
BENCHMARK(BM_BareIntegration);
} // namespace

BENCHMARK_MAIN();
