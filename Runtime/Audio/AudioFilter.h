#pragma once
// The common part of audio filter components: one kit effect unit of the
// kind the concrete filter names, bypassed when the component was disabled at
// the unit's creation. Sources put the units of their game object's filters
// on their wet group, the listener on the master group.

#include "Runtime/Audio/SoundKit.h"
#include "Runtime/BaseClasses/Behaviour.h"

class AudioFilter : public Behaviour
{
    VELTO_DECLARE_ABSTRACT_CLASS(AudioFilter, Behaviour)
public:
    AudioFilter(BaseAllocator* allocator, int32_t mode);
    // Releases the unit.
    ~AudioFilter() override;

    // The unit, made on first use; null without the audio system.
    SoundKit::DSP* GetDSP();
    void CreateDSP();
    void ReleaseDSP();
    int32_t GetEffectType() const { return m_EffectType; }

    // The enabled state only decides the bypass when the unit is made.
    void AddToManager() override {}
    void RemoveFromManager() override {}

protected:
    // The kit's effect kind (SoundKit::kDSPType...), set by the concrete filter.
    int32_t m_EffectType = 0;
    // Called once the unit exists, for the concrete filter's parameters.
    virtual void ApplyParameters(SoundKit::DSP&) {}

private:
    SoundKit::DSP* m_DSP = nullptr;
};

// The component is an audio filter (its class derives from AudioFilter).
bool IsAudioFilter(const Object& component);
