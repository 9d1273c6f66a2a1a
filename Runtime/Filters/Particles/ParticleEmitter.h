#pragma once
// Particle emitters: the component that owns a legacy particle system's
// particle array and spawns its particles. Every emitter whose game object is
// active is in one global list; the player loop updates them all once a frame
// (and once more when a level load completes). An emitter's update emits,
// then drives its game object's animator (aging, motion, colour) and world
// collision. Without an animator particles neither age nor move.
//
// ParticleEmitter is abstract: a concrete emitter decides where particles are
// born (EmitParticles). EllipsoidParticleEmitter spawns them in an ellipsoid.
// Main thread only.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LinkedList.h"

class Transform;

// The stored settings of an emitter (defaults as a new emitter has them).
struct ParticleEmitterSettings
{
    bool enabled = true;
    bool emit = true;
    float minSize = 0.1f;
    float maxSize = 0.1f;
    float minEnergy = 3.0f;
    float maxEnergy = 3.0f;
    float minEmission = 50.0f;
    float maxEmission = 50.0f;
    Vector3f worldVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f localVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f rndVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    // Share of the emitter's own velocity given to new world-space particles.
    float emitterVelocityScale = 0.05f;
    Vector3f tangentVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    // Degrees per second.
    float angularVelocity = 0.0f;
    float rndAngularVelocity = 0.0f;
    bool rndRotation = false;
    // Stored as "Simulate in Worldspace?".
    bool worldSpace = true;
    bool oneShot = false;
};

class ParticleEmitter : public Velto::Component
{
    VELTO_DECLARE_ABSTRACT_CLASS(ParticleEmitter, Velto::Component)
    VELTO_DECLARE_TRANSFER(ParticleEmitter)
public:
    typedef List<ParticleEmitter> EmitterList;

    ParticleEmitter(BaseAllocator* allocator, int32_t mode);
    // Leaves the global list; the array goes with the emitter.
    ~ParticleEmitter() override;

    // Re-anchors the emitter when its game object is active, empties a
    // one-shot emitter (it starts over) and joins or leaves the global list.
    void AfterLoad(int32_t mode) override;
    // Leaves the global list and forgets that it has emitted.
    void Deactivate(int32_t operation) override;

    // Fills particles[first ..] with new particles: base velocity and
    // rotation from CalculateEmitterFrame.
    virtual void EmitParticles(ParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation,
                               uint32_t first) = 0;

    // ---- The player loop

    // Updates every listed emitter in joining order with the time manager's
    // delta time; an update may remove the emitter it runs (the next link is
    // read before each call).
    static void UpdateAllEmitters();
    static EmitterList& GetEmitterList();

    // Emission, then the animator, then the world collision; nothing while
    // the game object is inactive or the emitter disabled.
    void Update(float deltaTime);
    void UpdateEmission(float deltaTime);
    // Appends count particles (never past the limit); inverseDeltaTime scales
    // the emitter's own motion into their velocity (0: none).
    void Emit(uint32_t count, float inverseDeltaTime);
    // The script's Emit(count): from where the emitter stands now.
    void EmitFromScript(uint32_t count);
    void CalculateEmitterFrame(float inverseDeltaTime, Vector3f& velocity, Matrix3x3f& rotation);
    // A new particle's energies from the particle generator.
    void InitParticleEnergy(Particle& particle, float deltaTime);

    // ---- State

    // The script's emit property: nothing when unchanged; switching on
    // re-anchors the emitter so its first particles do not streak from where
    // it last stood.
    void SetEmit(bool emit);
    bool IsEmitting() const { return m_Settings.emit; }
    // Current and previous position: the world position when simulating in
    // world space, else the local origin.
    void ResetEmitterPosition();
    // In the global list exactly when active.
    void UpdateListMembership(bool active);
    void ClearParticles();
    bool IsInEmitterList() const { return m_EmitterNode.IsInList(); }

    ParticleArray& GetParticles() { return m_Particles; }
    const ParticleArray& GetParticles() const { return m_Particles; }
    ParticleSystemInfo& GetInfo() { return m_Info; }
    const ParticleSystemInfo& GetInfo() const { return m_Info; }
    const ParticleEmitterSettings& GetSettings() const { return m_Settings; }
    // Changes take effect at the next update; for loaders, tools and tests.
    ParticleEmitterSettings& GetSettingsInternal() { return m_Settings; }
    const Vector3f& GetEmitterPosition() const { return m_EmitterPosition; }
    const Vector3f& GetPreviousEmitterPosition() const { return m_PreviousEmitterPosition; }

protected:
    Transform* GetTransform() const;

    ParticleEmitterSettings m_Settings;
    ParticleArray m_Particles;
    ParticleSystemInfo m_Info;
    Vector3f m_EmitterPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_PreviousEmitterPosition = Vector3f(0.0f, 0.0f, 0.0f);
    float m_EmissionFraction = 0.0f;
    bool m_FirstEmission = true;

private:
    ListNode<ParticleEmitter> m_EmitterNode;
};

// Spawns particles inside an ellipsoid around the emitter, outside an inner
// part of it left empty.
class EllipsoidParticleEmitter final : public ParticleEmitter
{
    VELTO_DECLARE_CLASS(EllipsoidParticleEmitter, ParticleEmitter)
    VELTO_DECLARE_TRANSFER(EllipsoidParticleEmitter)
public:
    EllipsoidParticleEmitter(BaseAllocator* allocator, int32_t mode);
    ~EllipsoidParticleEmitter() override;

    void EmitParticles(ParticleArray& particles, const Vector3f& velocity, const Matrix3x3f& rotation,
                       uint32_t first) override;
    // One new particle; every draw from the particle generator, in a fixed
    // order (the same seed gives the same particles).
    void InitParticle(Particle& particle, const Vector3f& velocity, const Matrix3x3f& rotation, float deltaTime);

    const Vector3f& GetEllipsoid() const { return m_Ellipsoid; }
    void SetEllipsoid(const Vector3f& radii) { m_Ellipsoid = radii; }
    // Fraction of the ellipsoid's volume left empty around the centre (1: on the surface).
    float GetMinEmitterRange() const { return m_MinEmitterRange; }
    void SetMinEmitterRange(float range) { m_MinEmitterRange = range; }

private:
    Vector3f m_Ellipsoid = Vector3f(1.0f, 1.0f, 1.0f);
    float m_MinEmitterRange = 0.0f;
};
