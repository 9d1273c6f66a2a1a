// Particles under the engine's registration: the player loop's and the level
// switch's calls reach the emitters through the installed seams, and a
// replacing load re-seeds the four generators, so a level replays the same
// particles after every load.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Drives emitters through the engine's registered hooks and level-load functions, not through
// direct calls on the emitters. The fixture registers the engine modules, installs a stepped clock
// and a time manager, and runs a frame by stepping the clock before calling the hook. The test
// plays a system for a different number of frames before each of two loads, then records a new
// system for five frames. Both recordings must match byte for byte, which depends on the load
// resetting the random generators.
class ParticleLevelSwitchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterEngineModules);
        m_Persistent = std::make_unique<PathNamePersistentManager>(0, 2);
        SetClockSource(&m_Clock);
        m_Time =
            static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kTimeManager, m_Time);
        m_Time->ResetTime();
        for (int i = 0; i < 2; ++i)
            StepClock();
    }
    // Scene objects are destroyed while the time manager is still registered. Its table entry is
    // cleared before the manager is destroyed, so the table never points to a dead object.
    void TearDown() override
    {
        DestroySceneObjects();
        ManagerTable::Set(kTimeManager, nullptr);
        Object::Destroy(m_Time);
        SetClockSource(nullptr);
        m_Persistent.reset();
    }

    // The clock moves first, because Update reads the time from it.
    void StepClock()
    {
        m_Clock.Step();
        m_Time->Update();
    }
    // A frame of the player loop's particle step.
    void StepFrame()
    {
        StepClock();
        GetFrameHooks<MeshFrameHooks>().UpdateAllParticleEmitters();
    }
    // The random velocity, the random force and an emission range of 100 to 300 make both the
    // number of particles and their motion depend on the generators.
    static EllipsoidParticleEmitter& MakeSystem()
    {
        static const char* const kComponents[] = {"Transform", "EllipsoidParticleEmitter", "ParticleAnimator", nullptr};
        Velto::GameObject* gameObject = CreateGameObjectWithComponents("sparks", kComponents);
        auto& emitter = *gameObject->QueryComponent<EllipsoidParticleEmitter>();
        emitter.GetSettingsInternal().rndVelocity = Vector3f(1.0f, 1.0f, 1.0f);
        emitter.GetSettingsInternal().minEmission = 100.0f;
        emitter.GetSettingsInternal().maxEmission = 300.0f;
        auto& animator = *gameObject->QueryComponent<ParticleAnimator>();
        animator.GetSettingsInternal().rndForce = Vector3f(2.0f, 2.0f, 2.0f);
        return emitter;
    }

    std::unique_ptr<PersistentManager> m_Persistent;
    SteppedClockSource m_Clock{0.02};
    TimeManager* m_Time = nullptr;
};

TEST_F(ParticleLevelSwitchTest, AReplacingLoadReplaysTheSameParticles)
{
    std::vector<std::vector<Particle>> runs;
    for (int load = 0; load < 2; ++load)
    {
        // The level's system runs for a while (a different while each time)
        // and is still there when the load completes.
        EllipsoidParticleEmitter& old = MakeSystem();
        // Runs 3 frames before the first load and 7 before the second, so the generators have
        // advanced by different amounts when each load begins.
        for (int frame = 0; frame < 3 + 4 * load; ++frame)
            StepFrame();
        const size_t before = old.GetParticles().size();
        CleanupAfterLevelLoad();
        EXPECT_GT(old.GetParticles().size(), before) << "the completed load runs the emitters once more";

        PlayerLoadLevelFromThread(1, "", {});
        for (int32_t generator = 0; generator < kEngineRandomCount; ++generator)
        {
            // Draws from a copy, so that the check leaves the engine's own generator where the
            // load put it.
            Rand copy = GetEngineRandom(generator);
            // The expected seed is the generator's index plus 2: generator 0 starts from 2 and
            // generator 1 from 3.
            Rand fresh(uint32_t(generator) + 2u);
            EXPECT_EQ(fresh.Get(), copy.Get()) << "generator " << generator << " after load " << load;
        }
        EllipsoidParticleEmitter& next = MakeSystem();
        for (int frame = 0; frame < 5; ++frame)
            StepFrame();
        // Copies the particles, since the next pass goes on to replace the level.
        runs.emplace_back(next.GetParticles().begin(), next.GetParticles().end());
        ASSERT_FALSE(runs.back().empty());
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    // Comparing bytes is stricter than comparing floats: it would even tell -0 from +0. The size
    // check above keeps it within both arrays.
    EXPECT_EQ(0, std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(Particle)));
}
} // namespace
