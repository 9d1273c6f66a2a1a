#pragma once
// Particle systems on game objects, run by the emitters' own frame call over a
// time manager on a stepped clock (0.02 s a frame). A wall double in the
// physics slot answers rays for the world collision step, and a receiver
// component logs the collision messages its game object hears.

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRandom.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace particle_tests
{
// Identifiers no engine class uses.
constexpr int32_t kCollisionReceiverClassID = 7;
constexpr int32_t kWallPhysicsClassID = 10;
constexpr float kFrame = 0.02f;

// Logs "<own game object> hit by <argument's name>" for each "OnParticleCollision".
class CollisionReceiver final : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(CollisionReceiver, Velto::Component, kCollisionReceiverClassID, false)
public:
    CollisionReceiver(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    static void PostInitializeClass();
    void Hear(Velto::GameObject* other);
    static std::vector<std::string>& Log();
};

// A plane x = wallX facing -x on every layer: rays that cross it hit it
// (their first crossing). Counts the rays it is asked.
class WallPhysics final : public GlobalGameManager
{
    VELTO_DECLARE_CLASS_WITH_ID(WallPhysics, GlobalGameManager, kWallPhysicsClassID, false)
public:
    WallPhysics(BaseAllocator* allocator, int32_t mode) : GlobalGameManager(allocator, mode) {}
    bool Raycast(const Ray& ray, float distance, WorldRaycastHit& hit, int32_t layerMask) override;

    float wallX = 1.0f;
    Velto::Component* collider = nullptr;
    int rays = 0;
    int32_t lastMask = 0;
};

void DeclareParticleTestClasses();

class ParticleTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An active game object with a transform and an ellipsoid emitter (and an
    // animator); settings changed before the first frame.
    EllipsoidParticleEmitter& MakeEmitter(const char* name, bool withAnimator);
    static ParticleAnimator* AnimatorOf(ParticleEmitter& emitter)
    {
        return emitter.GetGameObject()->QueryComponent<ParticleAnimator>();
    }
    static Transform& TransformOf(Velto::Component& component)
    {
        return *component.GetGameObject()->QueryComponent<Transform>();
    }
    Velto::GameObject& MakeGameObject(const char* name, const char* const* components);
    // One frame: the clock, the time manager, every emitter.
    void StepFrame();

    SteppedClockSource m_Clock{kFrame};
    TimeManager* m_Time = nullptr;
    std::vector<int32_t> m_GameObjects;
};
} // namespace particle_tests
