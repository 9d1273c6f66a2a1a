// Effect units and reverbs on EFX: filter units combine into each voice's
// direct filter, effect units and reverbs are slots the voices send to.
#include "Runtime/Audio/SoundKitInternal.h"

namespace SoundKit::Internal
{

namespace
{

// An effect and the auxiliary slot that holds it; both zero when EFX refused.
bool MakeEffectAndSlot(ALuint& effect, ALuint& slot)
{
    // Clears any error left by earlier calls, so the check after the two creations reports on them
    // alone.
    alGetError();
    alGenEffects(1, &effect);
    alGenAuxiliaryEffectSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR)
    {
        effect = slot = 0;
        return false;
    }
    return true;
}

// EFX refuses to delete a slot that a source still sends to, so the voices' sends must be taken
// off it first. ReleaseEffectUnit does this through ReapplyAllFilters before it calls here.
void DeleteEffectAndSlot(ALuint& effect, ALuint& slot)
{
    if (slot)
    {
        alDeleteAuxiliaryEffectSlots(1, &slot);
        alDeleteEffects(1, &effect);
    }
    // Zero is the mark for "no objects": a second call finds no slot and deletes nothing, and
    // MakeEffectObjects or MakeReverbObjects can build a new pair.
    slot = effect = 0;
}

// Millibels are hundredths of a decibel, turned into linear amplitude: 0 gives 1.0, -2000 gives
// 0.1 and -10000 gives 0.00001.
float MillibelsToGain(float millibels)
{
    return std::pow(10.0f, millibels / 2000.0f);
}

} // namespace

// Both calls are made because the two kinds of unit are silenced differently. A filter has no
// slot, so only ReapplyAllFilters matters: it recombines the voices' filters without the unit. An
// effect unit keeps its place in the sends and has its slot gain set to zero.
Result KitDSP::setBypass(bool bypass)
{
    MutexLocker lock(m_System->m_Mutex);
    m_Bypass = bypass;
    m_System->ApplyEffectSettings(*this);
    m_System->ReapplyAllFilters();
    return kOK;
}

Result KitDSP::getBypass(bool* bypass)
{
    if (!bypass)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    *bypass = m_Bypass;
    return kOK;
}

Result KitDSP::setParameter(int index, float value)
{
    // NaN would pass both range comparisons, so it needs the separate finite test.
    if (!Finite(value) || value < 0.0f || value > 1.0f)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    // The kind of unit decides which indices exist: filters take the overall and band gains,
    // effect units only the wet gain. A refused index returns before anything is stored or sent to
    // OpenAL.
    if (IsFilter() && index == kDSPParamGain)
        m_Gain = value;
    else if (IsFilter() && index == kDSPParamBandGain)
        m_BandGain = value;
    else if (!IsFilter() && index == kDSPParamWetGain)
        m_WetGain = value;
    else
        return kErrInvalidParam;
    m_System->ApplyEffectSettings(*this);
    m_System->ReapplyAllFilters();
    return kOK;
}

Result KitDSP::getParameter(int index, float* value)
{
    if (!value)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    if (IsFilter() && index == kDSPParamGain)
        *value = m_Gain;
    else if (IsFilter() && index == kDSPParamBandGain)
        *value = m_BandGain;
    else if (!IsFilter() && index == kDSPParamWetGain)
        *value = m_WetGain;
    else
        return kErrInvalidParam;
    return kOK;
}

// Only the link to the group is cut. The unit stays in m_DSPs with its settings and slot, and
// ApplyFilters stops finding it because it matches units by group.
Result KitDSP::remove()
{
    MutexLocker lock(m_System->m_Mutex);
    if (!m_Group)
        return kOK;
    m_Group = nullptr;
    m_System->ReapplyAllFilters();
    return kOK;
}

// Success deletes this object, so neither this method nor the caller may touch it afterwards.
Result KitDSP::release()
{
    return m_System->ReleaseDSP(this);
}

// The first call adds the slot to the voices' sends or drops it, the second opens or closes the
// slot's gain. An inactive reverb therefore has no send and a gain of zero.
Result KitReverb::setActive(bool active)
{
    MutexLocker lock(m_System->m_Mutex);
    m_Active = active;
    m_System->ReapplyAllFilters();
    m_System->UpdateReverbGains();
    return kOK;
}

Result KitReverb::getActive(bool* active)
{
    if (!active)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    *active = m_Active;
    return kOK;
}

// A null position keeps the stored one, so the distances can be changed alone.
Result KitReverb::set3DAttributes(const Vector* position, float minDistance, float maxDistance)
{
    MutexLocker lock(m_System->m_Mutex);
    if (position)
        m_Position = *position;
    m_MinDistance = minDistance;
    m_MaxDistance = maxDistance;
    m_System->UpdateReverbGains();
    return kOK;
}

Result KitReverb::get3DAttributes(Vector* position, float* minDistance, float* maxDistance)
{
    MutexLocker lock(m_System->m_Mutex);
    if (position)
        *position = m_Position;
    if (minDistance)
        *minDistance = m_MinDistance;
    if (maxDistance)
        *maxDistance = m_MaxDistance;
    return kOK;
}

Result KitReverb::setProperties(const ReverbProperties* properties)
{
    if (!properties)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    // Stored exactly as given: clamping happens only on the way to EFX, so getProperties returns
    // the caller's values even where the effect uses limited ones.
    m_Properties = *properties;
    m_System->ApplyReverbProperties(*this);
    return kOK;
}

Result KitReverb::getProperties(ReverbProperties* properties)
{
    if (!properties)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    *properties = m_Properties;
    return kOK;
}

Result KitReverb::release()
{
    return m_System->ReleaseReverb(this);
}

void KitSystem::MakeEffectObjects(KitDSP& dsp)
{
    // The slot is tested before creation, so a repeated call cannot overwrite the names of a
    // living pair.
    if (dsp.IsFilter() || dsp.m_Slot || m_MaxSends <= 0 || !MakeEffectAndSlot(dsp.m_Effect, dsp.m_Slot))
        return;
    ALint type = AL_EFFECT_NULL;
    switch (dsp.m_Type)
    {
    case kDSPTypeEcho: type = AL_EFFECT_ECHO; break;
    case kDSPTypeChorus: type = AL_EFFECT_CHORUS; break;
    case kDSPTypeDistortion: type = AL_EFFECT_DISTORTION; break;
    case kDSPTypeReverb: type = AL_EFFECT_REVERB; break;
    default: break;
    }
    alEffecti(dsp.m_Effect, AL_EFFECT_TYPE, type);
    // The type has to be set before this, since the slot takes a copy of the effect as it is now.
    alAuxiliaryEffectSloti(dsp.m_Slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(dsp.m_Effect));
    ApplyEffectSettings(dsp);
    alGetError();
}

// Bypass overrides the wet gain without changing it, so the old level returns when bypass ends.
// Units without a slot are left alone.
void KitSystem::ApplyEffectSettings(KitDSP& dsp)
{
    if (dsp.m_Slot)
        alAuxiliaryEffectSlotf(dsp.m_Slot, AL_EFFECTSLOT_GAIN, dsp.m_Bypass ? 0.0f : dsp.m_WetGain);
}

void KitSystem::ApplyFilters(Voice& v)
{
    if (!v.source || m_MaxSends <= 0)
        return;
    // The units of the voice's group and of every group above it.
    bool lowPass = false, highPass = false;
    float gain = 1.0f, gainHF = 1.0f, gainLF = 1.0f;
    std::vector<ALuint> slots;
    // Walking upwards puts the slots of the nearest group first, which decides who keeps a send
    // when there are too few.
    for (const KitChannelGroup* g = v.group; g; g = g->m_Parent)
    {
        for (const KitDSP* dsp : m_DSPs)
        {
            if (dsp->m_Group != g)
                continue;
            // Effect units are collected even when bypassed, as their slot gain already silences
            // them; they still take up a send.
            if (!dsp->IsFilter())
            {
                if (dsp->m_Slot)
                    slots.push_back(dsp->m_Slot);
                continue;
            }
            if (dsp->m_Bypass)
                continue;
            gain *= dsp->m_Gain;
            if (dsp->m_Type == kDSPTypeLowPass)
            {
                lowPass = true;
                gainHF *= dsp->m_BandGain;
            }
            else
            {
                highPass = true;
                gainLF *= dsp->m_BandGain;
            }
        }
    }
    if (!lowPass && !highPass)
    {
        alSourcei(v.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    }
    else
    {
        if (!v.filter)
            alGenFilters(1, &v.filter);
        // A source has one direct filter, so low-pass and high-pass units together have to become
        // a single band-pass.
        if (lowPass && highPass)
        {
            alFilteri(v.filter, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
            alFilterf(v.filter, AL_BANDPASS_GAIN, gain);
            alFilterf(v.filter, AL_BANDPASS_GAINHF, gainHF);
            alFilterf(v.filter, AL_BANDPASS_GAINLF, gainLF);
        }
        else if (lowPass)
        {
            alFilteri(v.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            alFilterf(v.filter, AL_LOWPASS_GAIN, gain);
            alFilterf(v.filter, AL_LOWPASS_GAINHF, gainHF);
        }
        else
        {
            alFilteri(v.filter, AL_FILTER_TYPE, AL_FILTER_HIGHPASS);
            alFilterf(v.filter, AL_HIGHPASS_GAIN, gain);
            alFilterf(v.filter, AL_HIGHPASS_GAINLF, gainLF);
        }
        // The source copies the filter's settings when it is attached, so it must be attached
        // again after each change, even if the filter object is the same.
        alSourcei(v.source, AL_DIRECT_FILTER, static_cast<ALint>(v.filter));
    }
    // The group's own units first; active reverbs take the sends left over.
    for (const KitReverb* reverb : m_Reverbs)
        if (reverb->m_Active && reverb->m_Slot)
            slots.push_back(reverb->m_Slot);
    // With three slots and m_MaxSends at 2, the first two get sends and the third is not heard on
    // this voice.
    const auto sends = static_cast<ALint>(std::min<size_t>(slots.size(), static_cast<size_t>(m_MaxSends)));
    // Running up to the old count also clears sends no longer needed: going from 3 to 1 sets send
    // 0 and puts the null slot on sends 1 and 2.
    for (ALint i = 0; i < std::max(sends, v.sendsUsed); ++i)
        alSource3i(v.source, AL_AUXILIARY_SEND_FILTER,
                   i < sends ? static_cast<ALint>(slots[static_cast<size_t>(i)]) : AL_EFFECTSLOT_NULL, i,
                   AL_FILTER_NULL);
    v.sendsUsed = sends;
}

void KitSystem::ReapplyAllFilters()
{
    for (Voice& v : m_Voices)
        if (v.inUse)
            ApplyFilters(v);
}

Result KitSystem::createDSPByType(int type, DSP** dsp)
{
    if (!dsp)
        return kErrInvalidParam;
    *dsp = nullptr;
    // The range test relies on the type constants running without gaps from low-pass to reverb.
    if (type < kDSPTypeLowPass || type > kDSPTypeReverb)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    auto* unit = new KitDSP(this, type);
    m_DSPs.push_back(unit);
    // The unit is returned even if no effect objects could be made; it then has a zero slot, which
    // ApplyFilters passes over. It also has no group yet, so no voice is affected.
    MakeEffectObjects(*unit);
    *dsp = unit;
    return kOK;
}

void KitSystem::MakeReverbObjects(KitReverb& reverb)
{
    if (reverb.m_Slot || m_MaxSends <= 0 || !MakeEffectAndSlot(reverb.m_Effect, reverb.m_Slot))
        return;
    alEffecti(reverb.m_Effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    ApplyReverbProperties(reverb);
    alGetError();
}

void KitSystem::ApplyReverbProperties(KitReverb& reverb)
{
    // Without an effect the values simply wait in m_Properties until MakeReverbObjects sends them.
    if (!reverb.m_Effect)
        return;
    const ReverbProperties& p = reverb.m_Properties;
    // EFX rejects values out of range, so each is limited first: a density of 150 becomes 1.5 and
    // is sent as 1.0. Non-finite values become the minimum, because clamp would let NaN through.
    const auto set = [&](ALenum parameter, float value, float low, float high) {
        alEffectf(reverb.m_Effect, parameter, std::clamp(std::isfinite(value) ? value : low, low, high));
    };
    set(AL_EAXREVERB_DENSITY, p.density / 100.0f, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY);
    set(AL_EAXREVERB_DIFFUSION, p.diffusion / 100.0f, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION);
    set(AL_EAXREVERB_GAIN, MillibelsToGain(float(p.room)), AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN);
    set(AL_EAXREVERB_GAINHF, MillibelsToGain(float(p.roomHF)), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF);
    set(AL_EAXREVERB_GAINLF, MillibelsToGain(float(p.roomLF)), AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF);
    set(AL_EAXREVERB_DECAY_TIME, p.decayTime, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME);
    set(AL_EAXREVERB_DECAY_HFRATIO, p.decayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO);
    set(AL_EAXREVERB_DECAY_LFRATIO, p.decayLFRatio, AL_EAXREVERB_MIN_DECAY_LFRATIO, AL_EAXREVERB_MAX_DECAY_LFRATIO);
    set(AL_EAXREVERB_REFLECTIONS_GAIN, MillibelsToGain(float(p.reflections)), AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
        AL_EAXREVERB_MAX_REFLECTIONS_GAIN);
    set(AL_EAXREVERB_REFLECTIONS_DELAY, p.reflectionsDelay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
        AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
    set(AL_EAXREVERB_LATE_REVERB_GAIN, MillibelsToGain(float(p.reverb)), AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
        AL_EAXREVERB_MAX_LATE_REVERB_GAIN);
    set(AL_EAXREVERB_LATE_REVERB_DELAY, p.reverbDelay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY,
        AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
    set(AL_EAXREVERB_HFREFERENCE, p.hfReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE);
    set(AL_EAXREVERB_LFREFERENCE, p.lfReference, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE);
    set(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.roomRolloffFactor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
        AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR);
    set(AL_EAXREVERB_ECHO_TIME, p.echoTime, AL_EAXREVERB_MIN_ECHO_TIME, AL_EAXREVERB_MAX_ECHO_TIME);
    set(AL_EAXREVERB_ECHO_DEPTH, p.echoDepth, AL_EAXREVERB_MIN_ECHO_DEPTH, AL_EAXREVERB_MAX_ECHO_DEPTH);
    set(AL_EAXREVERB_MODULATION_TIME, p.modulationTime, AL_EAXREVERB_MIN_MODULATION_TIME,
        AL_EAXREVERB_MAX_MODULATION_TIME);
    set(AL_EAXREVERB_MODULATION_DEPTH, p.modulationDepth, AL_EAXREVERB_MIN_MODULATION_DEPTH,
        AL_EAXREVERB_MAX_MODULATION_DEPTH);
    set(AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.airAbsorptionGainHF, AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF,
        AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF);
    alEffecti(reverb.m_Effect, AL_EAXREVERB_DECAY_HFLIMIT, p.decayHFLimit ? AL_TRUE : AL_FALSE);
    // A slot copies its effect when the effect is attached: attach again.
    alAuxiliaryEffectSloti(reverb.m_Slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(reverb.m_Effect));
    alGetError();
}

// Sets each slot's gain by the listener's distance: full up to the minimum, then falling linearly
// to zero at the maximum. With 10 and 50, a distance of 20 gives (50 - 20) / (50 - 10) = 0.75. If
// the maximum is not above the minimum, the sloped branch is never reached, so it cannot divide by
// zero.
void KitSystem::UpdateReverbGains()
{
    for (KitReverb* reverb : m_Reverbs)
    {
        if (!reverb->m_Slot)
            continue;
        const float dx = m_Listener.position.x - reverb->m_Position.x;
        const float dy = m_Listener.position.y - reverb->m_Position.y;
        const float dz = m_Listener.position.z - reverb->m_Position.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        float gain = 0.0f;
        if (distance <= reverb->m_MinDistance)
            gain = 1.0f;
        else if (distance < reverb->m_MaxDistance)
            gain = (reverb->m_MaxDistance - distance) / (reverb->m_MaxDistance - reverb->m_MinDistance);
        alAuxiliaryEffectSlotf(reverb->m_Slot, AL_EFFECTSLOT_GAIN, reverb->m_Active ? gain : 0.0f);
    }
}

Result KitSystem::createReverb(Reverb** reverb)
{
    if (!reverb)
        return kErrInvalidParam;
    *reverb = nullptr;
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    auto* made = new KitReverb(this);
    m_Reverbs.push_back(made);
    MakeReverbObjects(*made);
    // A new slot starts at full gain in EFX, while a new reverb is inactive; this brings the slot
    // down to zero.
    UpdateReverbGains();
    *reverb = made;
    return kOK;
}

template <typename Unit>
Result KitSystem::ReleaseEffectUnit(std::vector<Unit*>& units, Unit* unit)
{
    MutexLocker lock(m_Mutex);
    // The pointer is only compared, not followed, until it is found in the list, so null or an
    // already released unit gives kErrInvalidHandle.
    auto it = std::find(units.begin(), units.end(), unit);
    if (it == units.end())
        return kErrInvalidHandle;
    // The order matters: once out of the list the unit is no longer found by ApplyFilters, so
    // reapplying takes its slot off the voices in use, and only then can the slot be deleted and
    // the object freed.
    units.erase(it);
    ReapplyAllFilters();
    DeleteEffectAndSlot(unit->m_Effect, unit->m_Slot);
    delete unit;
    return kOK;
}

Result KitSystem::ReleaseReverb(KitReverb* reverb)
{
    return ReleaseEffectUnit(m_Reverbs, reverb);
}

Result KitSystem::ReleaseDSP(KitDSP* dsp)
{
    return ReleaseEffectUnit(m_DSPs, dsp);
}

// Only the OpenAL objects go. The units stay listed with their settings and zeroed names, ready
// for new objects to be made.
void KitSystem::DeleteEffectObjects()
{
    for (KitDSP* dsp : m_DSPs)
        DeleteEffectAndSlot(dsp->m_Effect, dsp->m_Slot);
    for (KitReverb* reverb : m_Reverbs)
        DeleteEffectAndSlot(reverb->m_Effect, reverb->m_Slot);
}

} // namespace SoundKit::Internal
