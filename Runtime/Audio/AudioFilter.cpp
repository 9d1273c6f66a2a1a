/*
 * Keeps one kit effect unit that is made on demand: the getter tries to create it whenever none is
 * held, and a new unit takes its bypass state and parameters before anyone connects it.
 */
#include "Runtime/Audio/AudioFilter.h"

#include "Runtime/Audio/AudioManager.h"

VELTO_IMPLEMENT_CLASS(AudioFilter)

AudioFilter::AudioFilter(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}

AudioFilter::~AudioFilter()
{
    ReleaseDSP();
}

SoundKit::DSP* AudioFilter::GetDSP()
{
    if (!m_DSP)
        CreateDSP();
    return m_DSP;
}

void AudioFilter::CreateDSP()
{
    if (m_DSP)
        return;
    SoundKit::System* system = GetAudioSystem();
    if (!system)
        return;
    SoundKit::DSP* dsp = nullptr;
    if (system->createDSPByType(m_EffectType, &dsp) != SoundKit::kOK || !dsp)
        return;
    m_DSP = dsp;
    // Only creation reads the enabled state: enabling the component later
    // leaves an existing unit as it is.
    m_DSP->setBypass(!GetEnabled());
    ApplyParameters(*m_DSP);
}

void AudioFilter::ReleaseDSP()
{
    if (!m_DSP)
        return;
    m_DSP->release();
    // Cleared so that a second release does nothing and the next GetDSP builds a new unit.
    m_DSP = nullptr;
}

bool IsAudioFilter(const Object& component)
{
    return Object::IsDerivedFrom(&component, CLASS_AudioFilter);
}
