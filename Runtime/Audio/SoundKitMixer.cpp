// The mixer: channel groups, the listener, starting and placing voices
// (gain, panning, doppler, rolloff), and lockDSP/unlockDSP.
#include "Runtime/Audio/SoundKitInternal.h"

namespace SoundKit::Internal
{

// ---------------------------------------------------------------------------
// Groups, 3D settings and the listener

Result KitChannelGroup::setVolume(float volume)
{
    // Rejects NaN and infinity before anything is stored, because this value is multiplied into
    // the gain of the voices under the group.
    if (!Finite(volume))
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    m_Volume = volume;
    // Voices hold the gain computed when ApplyGain last ran, so without this pass a playing voice
    // would keep its old level.
    m_System->ReapplyAllGains();
    return kOK;
}

Result KitChannelGroup::getVolume(float* volume)
{
    if (!volume)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    *volume = m_Volume;
    return kOK;
}

Result KitChannelGroup::addGroup(ChannelGroup* group)
{
    if (!group || group == this)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    auto* child = static_cast<KitChannelGroup*>(group);
    // Walks from this group up to the root. If A already sits under B, A->addGroup(B) visits A,
    // then B, and is refused; EffectiveVolume and later walks like this one need a parent chain
    // that ends.
    for (KitChannelGroup* g = this; g; g = g->m_Parent)
        if (g == child) // would make a cycle
            return kErrInvalidParam;
    child->m_Parent = this;
    m_System->ReapplyAllGains();
    m_System->ReapplyAllFilters();
    return kOK;
}

// ReleaseGroup deletes this object, so nothing may touch a member after the call returns.
Result KitChannelGroup::release()
{
    return m_System->ReleaseGroup(this);
}

Result KitChannelGroup::addDSP(DSP* dsp)
{
    if (!dsp)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    if (!m_System->HasGroup(this))
        return kErrInvalidHandle;
    auto* unit = static_cast<KitDSP*>(dsp);
    // A unit has one group pointer, so adding it to a second group takes it out of the first.
    unit->m_Group = this;
    m_System->ReapplyAllFilters();
    return kOK;
}

Result KitSystem::set3DRolloffCallback(RolloffCallback callback)
{
    MutexLocker lock(m_Mutex);
    // With a null callback UpdateRolloff returns early and voices keep the rolloff gain they last
    // had.
    m_Rolloff = callback;
    return kOK;
}

Result KitSystem::getMasterChannelGroup(ChannelGroup** group)
{
    if (!group)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Master)
        return kErrUninitialized;
    *group = m_Master;
    return kOK;
}

Result KitSystem::createChannelGroup(const char* name, ChannelGroup** group)
{
    if (!group)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Master)
        return kErrUninitialized;
    auto* g = new KitChannelGroup(this);
    g->m_Name = name ? name : "";
    // New groups start under the master, so its volume reaches them until addGroup moves them
    // elsewhere.
    g->m_Parent = m_Master;
    m_Groups.push_back(g);
    *group = g;
    return kOK;
}

Result KitSystem::ReleaseGroup(KitChannelGroup* group)
{
    MutexLocker lock(m_Mutex);
    if (group == m_Master)
        return kErrInvalidParam;
    auto it = std::find(m_Groups.begin(), m_Groups.end(), group);
    if (it == m_Groups.end())
        return kErrInvalidHandle;
    // Everything that points at the group is redirected before the delete. Children go to the
    // master, not to the released group's own parent: with master > A > B > C, releasing B puts C
    // directly under the master.
    for (KitChannelGroup* g : m_Groups)
        if (g->m_Parent == group)
            g->m_Parent = m_Master;
    for (Voice& v : m_Voices)
        if (v.group == group)
            v.group = m_Master;
    // Units are detached instead of moved to the master, where they would begin to act on voices
    // outside the released group.
    for (KitDSP* dsp : m_DSPs)
        if (dsp->m_Group == group)
            dsp->m_Group = nullptr;
    m_Groups.erase(it);
    delete group;
    // Runs after the redirection, since voices that were in the group now take their level from
    // the master.
    ReapplyAllGains();
    ReapplyAllFilters();
    return kOK;
}

Result KitSystem::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    if (!Finite(dopplerScale) || !Finite(distanceFactor) || !Finite(rolloffScale))
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    // Nothing is sent to OpenAL here; a voice picks up the new doppler scale when ApplySpatial
    // next runs for it.
    m_DopplerScale = dopplerScale;
    m_DistanceFactor = distanceFactor;
    m_RolloffScale = rolloffScale;
    return kOK;
}

Result KitSystem::set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                          const Vector* forward, const Vector* up)
{
    if (listener != 0)
        return kErrInvalidParam;
    // All four vectors are checked before the first write, so a refused call never leaves the
    // listener half updated.
    if (!Finite(position) || !Finite(velocity) || !Finite(forward) || !Finite(up))
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (position)
        m_Listener.position = *position;
    if (velocity)
        m_Listener.velocity = *velocity;
    if (forward)
        m_Listener.forward = *forward;
    if (up)
        m_Listener.up = *up;
    m_Listener.basisForward = Normalized(m_Listener.forward, {0, 0, 1});
    m_Listener.basisUp = Normalized(m_Listener.up, {0, 1, 0});
    // Up cross forward gives right in this left-handed space: (0,1,0) x (0,0,1) = (1,0,0). The
    // fallback covers up and forward being parallel, where the cross product is zero.
    m_Listener.basisRight = Normalized(Cross(m_Listener.basisUp, m_Listener.basisForward), {1, 0, 0});
    return kOK;
}

// ---------------------------------------------------------------------------
// Voices

Voice* KitSystem::Resolve(const Channel& c)
{
    // A handle is valid only for the use of the slot it was made for. If it carries generation 4
    // and EndVoice has raised the slot to 5, it resolves to null even when a new sound plays
    // there.
    if (c.GetSystem() != this || c.GetVoice() >= m_Voices.size())
        return nullptr;
    Voice& v = m_Voices[c.GetVoice()];
    if (!v.inUse || v.generation != c.GetGeneration())
        return nullptr;
    return &v;
}

// Leaves the OpenAL source and the free buffers with the slot; playSound carries them over and
// resets the other fields when it reuses the slot.
void KitSystem::EndVoice(Voice& v)
{
    FlushQueue(v);
    v.generation++; // every handle to it is stale from now on
    v.inUse = false;
    v.sound = nullptr;
    v.decoder.reset();
    v.userData = nullptr;
    v.held = false;
}

float KitSystem::BasePitch(const Voice& v) const
{
    const int rate = v.sound ? v.sound->m_Rate : 0;
    // A 22050 Hz sound played at frequency 44100 gives 2.0.
    return rate > 0 ? v.frequency / static_cast<float>(rate) : 1.0f;
}

void KitSystem::ApplyPlayState(Voice& v)
{
    const bool play = ShouldPlay(v);
    if (play && !v.alPlaying)
    {
        // Done once per voice, so resuming after a pause doesn't insert the start delay again.
        if (!v.begun)
            BeginFirstStart(v, Clock());
        // A source played with an empty queue would stop at once. On failure the voice may already
        // have been ended, so it must not be touched further.
        if (!FillForStart(v))
            return;
        alSourcePlay(v.source);
        v.alPlaying = true;
    }
    else if (!play && v.alPlaying)
    {
        alSourcePause(v.source);
        v.alPlaying = false;
    }
}

bool KitSystem::FillForStart(Voice& v)
{
    FeedVoice(v, m_Output == kOutputAutodetect ? DeviceReadAheadFrames() : kRenderSlice);
    if (!v.queued.empty())
        return true;
    // A user file that cannot be opened yet starts at a later fill; a voice
    // with nothing to play ends.
    if (v.prepared || v.dataEnded)
        EndVoice(v);
    return false;
}

void KitSystem::BeginFirstStart(Voice& v, uint64_t clock)
{
    v.begun = true;
    // Silence can only go ahead of the first block, so the delay is dropped once something is
    // queued. A delay clock already in the past starts the voice immediately.
    if (v.hasDelay && v.delayClock > clock && v.queued.empty())
    {
        // The delay is silence ahead of the first block, in the sound's own
        // frames at its base pitch.
        const double outFrames = static_cast<double>(v.delayClock - clock);
        // 24000 output frames at 48000 Hz are 22050 frames of a 44100 Hz sound. At double
        // frequency the source consumes frames twice as fast, so the same wait takes 44100.
        const double srcFrames =
            outFrames * static_cast<double>(v.sound->m_Rate) / std::max(1, m_OutputRate) * BasePitch(v);
        v.silenceLeft = static_cast<int64_t>(std::llround(srcFrames));
    }
    v.hasDelay = false;
}

void KitSystem::ApplyGain(Voice& v)
{
    float gain = v.volume * (v.group ? v.group->EffectiveVolume() : 1.0f);
    if (v.Is3D() && (v.mode & kMode3DCustomRolloff) && v.sound && v.sound->m_Channels == 1)
        gain *= v.rolloffGain;
    // Applied to the local gain only, so unmuting brings back the stored volume.
    if (v.mute)
        gain = 0.0f;
    if (!(gain > 0.0f)) // negative and NaN alike
        gain = 0.0f;
    gain = std::min(gain, m_GainLimit);
    SendFloat(v.source, AL_GAIN, gain, v.sent.gain);
}

void KitSystem::ReapplyAllGains()
{
    for (Voice& v : m_Voices)
        if (v.inUse)
            ApplyGain(v);
}

void KitSystem::ApplySpatial(Voice& v)
{
    // Every voice is placed relative to the listener, by direction only:
    // attenuation is the kit's, so OpenAL only pans. OpenAL's space is
    // right-handed, so z turns over where a vector crosses.
    Vector pan2D{0.0f, 0.0f, -1.0f};
    if (v.pan != 0.0f)
    {
        // Pan maps to an arc from 90 degrees left to 90 degrees right, with straight ahead at -z.
        // A pan of 0.5 is 45 degrees, about (0.707, 0, -0.707).
        const float panAngle = std::clamp(v.pan, -1.0f, 1.0f) * 1.57079633f;
        pan2D = {std::sin(panAngle), 0.0f, -std::cos(panAngle)};
    }
    Vector dir = pan2D;
    float dopplerPitch = 1.0f;
    const bool positioned = v.Is3D() && v.sound && v.sound->m_Channels == 1;
    if (positioned)
    {
        const Listener& l = m_Listener;
        const Vector& forward = l.basisForward;
        const Vector& up = l.basisUp;
        const Vector& right = l.basisRight;
        const Vector rel = Sub(v.position, l.position);
        // Projects the offset onto the listener's axes. A source 5 units straight ahead becomes
        // (0, 0, -5), then (0, 0, -1) once divided by its length.
        Vector heard{Dot(rel, right), Dot(rel, up), -Dot(rel, forward)};
        float dist = Length(heard);
        if (dist > 1e-6f)
        {
            heard = {heard.x / dist, heard.y / dist, heard.z / dist};
            const float level = std::clamp(v.panLevel, 0.0f, 1.0f);
            Vector mixed{pan2D.x + (heard.x - pan2D.x) * level, pan2D.y + (heard.y - pan2D.y) * level,
                         pan2D.z + (heard.z - pan2D.z) * level};
            // The blend can cancel out: pan2D (0,0,-1) and a source directly behind at (0,0,1)
            // give zero at level 0.5. The true direction is used then.
            dir = Normalized(mixed, heard);
            // Doppler along the line from the source to the listener.
            const Vector toListener = Normalized(Sub(l.position, v.position), {0, 0, 0});
            const float s = m_DopplerScale * v.dopplerLevel;
            // Both speeds are measured from source towards listener, so an approaching source has
            // a positive vs and raises the pitch, while a retreating listener has a positive vl
            // and lowers it. kMaxProjectedSpeed has to stay below kSpeedOfSound, or the divisor
            // could reach zero or change sign.
            const float vl = std::clamp(s * Dot(l.velocity, toListener), -kMaxProjectedSpeed, kMaxProjectedSpeed);
            const float vs = std::clamp(s * Dot(v.velocity, toListener), -kMaxProjectedSpeed, kMaxProjectedSpeed);
            dopplerPitch = (kSpeedOfSound - vl) / (kSpeedOfSound - vs);
        }
        else
        {
            // A source at the listener's position has no direction to pan to. Full 3D puts it at
            // the origin, anything less uses the 2D pan, and doppler stays at 1.
            dir = v.panLevel < 1.0f ? pan2D : Vector{0, 0, 0};
        }
        const Vector cone = v.coneOrientation;
        // The cone turns into listener space exactly as the position did; otherwise the two would
        // disagree once the listener rotates.
        const Vector coneHeard{Dot(cone, right), Dot(cone, up), -Dot(cone, forward)};
        SendVector(v.source, AL_DIRECTION, coneHeard, v.sent.direction);
        SendFloat(v.source, AL_CONE_INNER_ANGLE, v.coneInside, v.sent.inner);
        SendFloat(v.source, AL_CONE_OUTER_ANGLE, v.coneOutside, v.sent.outer);
        SendFloat(v.source, AL_CONE_OUTER_GAIN, v.coneOutsideVolume, v.sent.outerGain);
    }
    else
    {
        // A zero direction makes the source omnidirectional, which also clears a cone left by an
        // earlier voice on the same source.
        SendVector(v.source, AL_DIRECTION, Vector{0, 0, 0}, v.sent.direction);
    }
    SendVector(v.source, AL_POSITION, dir, v.sent.position);
    const float pitch = BasePitch(v) * dopplerPitch;
    // A zero or negative pitch is not sent, so the source keeps the one it had.
    if (pitch > 0.0f)
        SendFloat(v.source, AL_PITCH, pitch, v.sent.pitch);
}

void KitSystem::UpdateRolloff(uint32_t index)
{
    Voice& v = m_Voices[index];
    if (!v.Is3D() || !(v.mode & kMode3DCustomRolloff) || !m_Rolloff)
        return;
    const float distance = Length(Sub(v.position, m_Listener.position));
    // The callback may stop this voice and even start another in the same slot. inUse alone would
    // miss the second case, and the gain would land on the wrong voice.
    const uint32_t generation = v.generation;
    float gain = m_Rolloff(HandleOf(index), distance);
    if (!v.inUse || v.generation != generation) // the callback stopped it
        return;
    v.rolloffGain = gain; // ApplyGain turns negative and NaN gains into silence
}

Result KitSystem::playSound(int channelIndex, Sound* sound, bool paused, Channel* channel)
{
    // Cleared before any check, so a failed call can't leave the caller holding an earlier handle.
    if (channel)
        *channel = Channel();
    if (!sound)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    auto* s = static_cast<KitSound*>(sound);
    if (std::find(m_Sounds.begin(), m_Sounds.end(), s) == m_Sounds.end())
        return kErrInvalidHandle;
    Voice* pick = nullptr;
    // A valid index takes that slot even if it is busy, without the priority test below. A
    // negative or too large index falls through to the search for a free voice.
    if (channelIndex >= 0 && static_cast<size_t>(channelIndex) < m_Voices.size())
        pick = &m_Voices[static_cast<size_t>(channelIndex)];
    for (size_t i = 0; !pick && i < m_Voices.size(); ++i)
        if (!m_Voices[i].inUse)
            pick = &m_Voices[i];
    if (!pick)
    {
        // Take the least important voice (highest priority number, then the
        // oldest), unless it is more important than the new channel.
        for (Voice& v : m_Voices)
            if (!pick || v.priority > pick->priority ||
                (v.priority == pick->priority && v.startOrder < pick->startOrder))
                pick = &v;
        // A lower number is more important. If kDefaultPriority were 128 and every voice had 100,
        // the call would fail; a single voice at 200 would be taken.
        if (!pick || pick->priority < kDefaultPriority)
            return kErrChannelAlloc;
    }
    if (pick->inUse)
        EndVoice(*pick);
    Voice& v = *pick;
    const ALuint source = v.source;
    const uint32_t generation = v.generation;
    // The source, generation and buffers must outlive the reset: losing the OpenAL names would
    // leak them, and a generation starting over could make old handles match again.
    std::vector<ALuint> buffers = std::move(v.freeBuffers);
    v = Voice();
    v.source = source;
    v.generation = generation;
    v.freeBuffers = std::move(buffers);
    v.inUse = true;
    v.sound = s;
    v.mode = s->m_Mode;
    v.frequency = static_cast<float>(s->m_Rate);
    v.group = m_Master;
    v.startOrder = ++m_StartCounter;
    v.prepared = !s->IsUserFile();
    if (s->m_ReadCallback)
        v.decoder = MakeLiveDecoder(s, s->m_ReadCallback, s->m_Format, s->m_Channels, s->m_Rate, s->m_DecodeBufferSize);
    else if (s->IsUserFile())
        v.decoder = MakeUserFileDecoder(s->m_UserFile, s->m_Request);
    else if (s->m_Decoded)
        v.decoder = MakeSampleDecoder(s->m_Samples, s->m_Channels, s->m_Rate);
    else if (OpenDecoder(s->m_Source, s->m_Request, &v.decoder) != kOK)
    {
        // The slot is already marked in use, so it has to be ended here to become free again.
        EndVoice(v);
        return kErrFormat;
    }
    // Blocks are fed through a queue, and AL_LOOPING would make OpenAL repeat whatever is queued.
    alSourcei(v.source, AL_LOOPING, AL_FALSE);
    // Placement, gain and filters are set before the start, so the first block is heard with them.
    ApplySpatial(v);
    ApplyGain(v);
    ApplyFilters(v);
    const uint32_t index = static_cast<uint32_t>(&v - m_Voices.data());
    // Filled in before the start. If there is nothing to play, ApplyPlayState ends the voice, and
    // the caller gets kOK with a handle that is already stale.
    if (channel)
        *channel = HandleOf(index);
    if (!paused)
    {
        v.started = true;
        if (m_Locked)
            v.held = true; // started by unlockDSP
        else
            ApplyPlayState(v);
    }
    return kOK;
}

// ---------------------------------------------------------------------------
// lockDSP and unlockDSP

Result KitSystem::lockDSP()
{
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    // Locks don't nest: a second lockDSP changes nothing, and one unlockDSP releases them all.
    if (!m_Locked)
        alDeferUpdatesSOFT();
    m_Locked = true;
    return kOK;
}

Result KitSystem::unlockDSP()
{
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    if (!m_Locked)
        return kOK;
    m_Locked = false;
    // Every start held meanwhile goes in one call: separate plays could
    // straddle a mixer update, and 1.19 applies a play at once even while
    // updates are deferred.
    const uint64_t clock = Clock();
    std::vector<ALuint> starts;
    for (Voice& v : m_Voices)
    {
        if (!v.inUse || !v.held)
            continue;
        v.held = false;
        // A voice paused again during the lock is no longer held and doesn't start here.
        if (!ShouldPlay(v) || v.alPlaying)
            continue;
        if (!v.begun)
            BeginFirstStart(v, clock);
        if (!FillForStart(v))
            continue;
        starts.push_back(v.source);
        v.alPlaying = true;
    }
    if (!starts.empty())
        alSourcePlayv(static_cast<ALsizei>(starts.size()), starts.data());
    // Comes after the starts and lets the property changes deferred since lockDSP take effect
    // together.
    alProcessUpdatesSOFT();
    return kOK;
}

} // namespace SoundKit::Internal
