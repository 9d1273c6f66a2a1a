#pragma once
// Particles bouncing off the physics world: each particle that moved this
// frame casts a ray along its step through the manager in the physics slot;
// on a hit it is reflected and damped, put back in front of the surface,
// loses energy, and dies when too slow or spent. Optionally both game objects
// hear "OnParticleCollision".
//
// The component that carries these settings is not registered with the class
// registry, so the emitter never finds one and the step does not run in the
// player; the step itself works on any settings record.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"

#include <cstdint>

struct WorldParticleColliderSettings
{
    // Particles slower than this after a bounce die.
    float minKillVelocity = 0.0f;
    // Velocity multiplier applied before the reflection.
    float bounceFactor = 0.5f;
    // Seconds of energy taken at each hit.
    float collisionEnergyLoss = 0.0f;
    // Layers the rays test.
    uint32_t collidesWith = 0xFFFFFFFFu;
    bool sendCollisionMessage = false;
};

class WorldParticleCollider final : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(WorldParticleCollider, Velto::Component, 76, false)
public:
    WorldParticleCollider(BaseAllocator* allocator, int32_t mode);
    ~WorldParticleCollider() override;

    // The step with this component's settings, from the emitter's update.
    void UpdateParticleCollisions(ParticleArray& particles, ParticleSystemInfo& info, float deltaTime);
    // The step itself: owner is the game object the settings belong to (its
    // transform takes local-space particles into world space, and it sends and
    // receives the collision messages).
    static void UpdateParticleCollisions(const WorldParticleColliderSettings& settings, Velto::GameObject& owner,
                                         ParticleArray& particles, ParticleSystemInfo& info, float deltaTime);

    WorldParticleColliderSettings& GetSettingsInternal() { return m_Settings; }

private:
    WorldParticleColliderSettings m_Settings;
};
