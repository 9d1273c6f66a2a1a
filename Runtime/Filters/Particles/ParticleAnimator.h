#pragma once
// The particle animator: ages, moves, spins, grows and colours the particles
// of the emitter on its game object, keeps the emitter's bounds, and can
// destroy its game object once the particles are gone. It has no update of
// its own: the emitter's update calls it once a frame. Main thread only; the
// random force of every animator comes from one shared generator.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <vector>

struct ParticleAnimatorSettings
{
    bool doesAnimateColor = true;
    // From birth (0) to death (4).
    ColorRGBA32 colorAnimation[5] = {
        ColorRGBA32(255, 255, 255, 10),  ColorRGBA32(255, 255, 255, 180), ColorRGBA32(255, 255, 255, 255),
        ColorRGBA32(255, 255, 255, 180), ColorRGBA32(255, 255, 255, 10),
    };
    Vector3f worldRotationAxis = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f localRotationAxis = Vector3f(0.0f, 0.0f, 0.0f);
    // Size growth per second: the size is multiplied by 1 + sizeGrow each second.
    float sizeGrow = 0.0f;
    Vector3f rndForce = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f force = Vector3f(0.0f, 0.0f, 0.0f);
    // Speed kept per second.
    float damping = 1.0f;
    bool stopSimulation = false;
};

class ParticleAnimator final : public Velto::Component
{
    VELTO_DECLARE_CLASS(ParticleAnimator, Velto::Component)
    VELTO_DECLARE_TRANSFER(ParticleAnimator)
public:
    // The autodestruct field in memory.
    enum AutodestructState : int32_t
    {
        kAutodestructOff = 0,
        kAutodestructArmed = 1,
        // Armed, and the emitter has had particles.
        kAutodestructHadParticles = 2,
    };

    ParticleAnimator(BaseAllocator* allocator, int32_t mode);
    ~ParticleAnimator() override;

    // Once a frame from the emitter's update.
    void Update(ParticleArray& particles, ParticleSystemInfo& info, float deltaTime);
    // The game object should go: armed, the world running, and the emitter
    // had particles or was switched on and off again.
    bool ShouldAutodestruct(const ParticleSystemInfo& info) const;
    void AnimateParticles(ParticleArray& particles, ParticleSystemInfo& info, float deltaTime);

    const ParticleAnimatorSettings& GetSettings() const { return m_Settings; }
    ParticleAnimatorSettings& GetSettingsInternal() { return m_Settings; }
    // true arms an animator that is off (an armed one stays as it is); false disarms.
    void SetAutodestruct(bool autodestruct);
    bool GetAutodestruct() const { return m_Autodestruct != kAutodestructOff; }
    int32_t GetAutodestructState() const { return m_Autodestruct; }

private:
    // Brings the colour ramp up to date with the settings' colours.
    void UpdateColorRamp();

    ParticleAnimatorSettings m_Settings;
    // The blend of each pair of neighbouring colours (4, from death to birth)
    // at each of the 256 fractions a particle can take, so the per-particle
    // work is one lookup; rebuilt only when the colours it came from change.
    std::vector<ColorRGBA32> m_ColorRamp;
    ColorRGBA32 m_ColorRampSource[5] = {};
    int32_t m_Autodestruct = kAutodestructOff;
};
