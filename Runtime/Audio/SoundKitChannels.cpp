// Channel operations: each resolves its handle to a voice under the kit
// mutex; the handles forward to their system.
#include "Runtime/Audio/SoundKitInternal.h"

namespace SoundKit::Internal
{

// ---------------------------------------------------------------------------
// Channel operations

#define VELTO_RESOLVE(c)                                                                                               \
    MutexLocker lock(m_Mutex);                                                                                         \
    Voice* v = Resolve(c);                                                                                             \
    if (!v)                                                                                                            \
        return kErrInvalidHandle;

// A getter: the handle first, then the pointer.
template <typename T>
Result KitSystem::ReadVoice(const Channel& c, T* out, T Voice::*field)
{
    // The macro leaves lock and v in this scope, so the mutex is held until the return and the
    // copy to *out happens under it. A dead handle is reported even when out is null.
    VELTO_RESOLVE(c)
    if (!out)
        return kErrInvalidParam;
    *out = v->*field;
    return kOK;
}

// Pausing always goes straight to ApplyPlayState. Unpausing also marks the voice as started, and
// may be put off while the system is locked.
Result KitSystem::channelSetPaused(const Channel& c, bool paused)
{
    VELTO_RESOLVE(c)
    v->paused = paused;
    if (!paused)
    {
        v->started = true;
        // Under a DSP lock a voice whose source is not playing yet is only marked, so that voices
        // unpaused during the lock do not start one by one. A voice already playing skips this and
        // has its state applied at once.
        if (m_Locked && !v->alPlaying)
        {
            v->held = true; // started by unlockDSP
            return kOK;
        }
    }
    ApplyPlayState(*v);
    return kOK;
}

Result KitSystem::channelGetPaused(const Channel& c, bool* paused)
{
    return ReadVoice(c, paused, &Voice::paused);
}

// Unlike the ReadVoice getters this checks the pointer first, because the answer for a dead handle
// has to be written before the handle is resolved. Such a handle yields false together with
// kErrInvalidHandle. A voice that resolves yields true even while it is paused.
Result KitSystem::channelIsPlaying(const Channel& c, bool* playing)
{
    if (!playing)
        return kErrInvalidParam;
    *playing = false;
    VELTO_RESOLVE(c)
    *playing = true;
    return kOK;
}

Result KitSystem::channelStop(const Channel& c)
{
    VELTO_RESOLVE(c)
    EndVoice(*v);
    return kOK;
}

Result KitSystem::channelSetDelay(const Channel& c, int type, unsigned int high, unsigned int low)
{
    VELTO_RESOLVE(c)
    if (type != kDelayDSPClockStart)
        return kErrInvalidParam;
    v->hasDelay = true;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    v->delayClock = (static_cast<uint64_t>(high) << 32) | low;
    return kOK;
}

// A bad unit, a position past the end or a failed seek returns before the queue and the cursor are
// touched, so the voice keeps what it had queued.
Result KitSystem::channelSetPosition(const Channel& c, unsigned int position, unsigned int unit)
{
    VELTO_RESOLVE(c)
    int64_t frame = 0;
    // Both units end up as a frame index. 1500 ms at 44100 Hz is 66150 frames, multiplied in 64
    // bits so that long positions do not overflow.
    if (unit == kTimeUnitPCM)
        frame = position;
    else if (unit == kTimeUnitMS)
        frame = static_cast<int64_t>(position) * v->sound->m_Rate / 1000;
    else
        return kErrInvalidParam;
    // The bound is tested only for a positive length. With 1000 frames, 999 is accepted and 1000
    // is refused.
    if (v->sound->m_LengthFrames > 0 && frame >= v->sound->m_LengthFrames)
        return kErrInvalidParam;
    if (!v->decoder->Seek(frame))
        return kErrFileCouldNotSeek;
    // Read before the flush, so that the choice to resume rests on what the voice was doing before
    // its queue was dropped.
    const bool wasPlaying = v->alPlaying;
    FlushQueue(*v);
    // The decoder now stands at this frame, so the cursor has to match it, and an end of data
    // reached earlier no longer holds.
    v->cursor = frame;
    v->dataEnded = false;
    if (wasPlaying)
        ApplyPlayState(*v);
    return kOK;
}

// With blocks queued, the position is worked out from what the OpenAL source is playing. With an
// empty queue it is the cursor.
Result KitSystem::channelGetPosition(const Channel& c, unsigned int* position, unsigned int unit)
{
    VELTO_RESOLVE(c)
    if (!position)
        return kErrInvalidParam;
    int64_t frame = v->cursor;
    if (!v->queued.empty())
    {
        // AL_SAMPLE_OFFSET counts from the start of the whole queue, including buffers already
        // played but not yet unqueued, so the earlier blocks have to be subtracted below.
        ALint offset = 0;
        alGetSourcei(v->source, AL_SAMPLE_OFFSET, &offset);
        // The first block not yet played through.
        ALint processed = 0;
        alGetSourcei(v->source, AL_BUFFERS_PROCESSED, &processed);
        // When every buffer has been processed the index stays on the last block. The size() - 1
        // here relies on the test above that the queue is not empty.
        size_t index = std::min(static_cast<size_t>(std::max(0, processed)), v->queued.size() - 1);
        int64_t into = offset;
        // With blocks of 1000 frames, one of them processed and an offset of 1300, this leaves 300
        // frames into the second block.
        for (size_t i = 0; i < index; ++i)
            into -= v->queued[i].frames;
        const Block& b = v->queued[index];
        // The silence at the head of a block is not sound data, so the position waits at dataStart
        // until it has passed. With dataStart 5000, silence 100 and 300 frames in, the result is
        // 5200.
        frame = b.dataStart + std::max<int64_t>(0, into - b.silence);
        // A block of a looping voice can run over the end of the sound, so the frame is wrapped:
        // 1200 in a sound of 1000 frames reads as 200.
        if (v->Loops() && v->sound->m_LengthFrames > 0)
            frame %= v->sound->m_LengthFrames;
    }
    // An unknown unit leaves *position unwritten. In milliseconds, 66150 frames at 44100 Hz give
    // 1500, and the lower bound of 1 on the rate prevents a division by zero.
    if (unit == kTimeUnitPCM)
        *position = static_cast<unsigned int>(frame);
    else if (unit == kTimeUnitMS)
        *position = static_cast<unsigned int>(frame * 1000 / std::max(1, v->sound->m_Rate));
    else
        return kErrInvalidParam;
    return kOK;
}

// Keeps the bare pointer. This call neither copies nor frees what it points to, so its lifetime is
// the caller's concern.
Result KitSystem::channelSetUserData(const Channel& c, void* data)
{
    VELTO_RESOLVE(c)
    v->userData = data;
    return kOK;
}

Result KitSystem::channelGetUserData(const Channel& c, void** data)
{
    return ReadVoice(c, data, &Voice::userData);
}

// The new bits are merged into the voice's mode instead of replacing it, and then both the spatial
// settings and the gain are applied again.
Result KitSystem::channelSetMode(const Channel& c, unsigned int mode)
{
    VELTO_RESOLVE(c)
    v->mode = MergeModeBits(v->mode, mode);
    ApplySpatial(*v);
    ApplyGain(*v);
    return kOK;
}

// Only NaN and infinity are refused. A negative volume or one above 1 is stored as given, and
// channelGetVolume returns it unchanged.
Result KitSystem::channelSetVolume(const Channel& c, float volume)
{
    VELTO_RESOLVE(c)
    if (!Finite(volume))
        return kErrInvalidParam;
    v->volume = volume;
    ApplyGain(*v);
    return kOK;
}

Result KitSystem::channelGetVolume(const Channel& c, float* volume)
{
    return ReadVoice(c, volume, &Voice::volume);
}

Result KitSystem::channelSetFrequency(const Channel& c, float frequency)
{
    VELTO_RESOLVE(c)
    if (!Finite(frequency))
        return kErrInvalidParam;
    v->frequency = frequency;
    // OpenAL cannot play backwards: a negative (or zero) frequency holds the
    // voice silent where it is.
    ApplySpatial(*v);
    // The same rule as in channelSetPaused: under a DSP lock, a voice that is not playing must not
    // be started from here. One that is playing still needs the call, because the new frequency
    // may have to silence it.
    if (!m_Locked || v->alPlaying)
        ApplyPlayState(*v);
    return kOK;
}

Result KitSystem::channelGetFrequency(const Channel& c, float* frequency)
{
    return ReadVoice(c, frequency, &Voice::frequency);
}

Result KitSystem::channelSetPan(const Channel& c, float pan)
{
    VELTO_RESOLVE(c)
    if (!Finite(pan))
        return kErrInvalidParam;
    // Out-of-range values are pulled in and not refused, so 1.5 is stored and read back as 1. NaN
    // has to be rejected beforehand because clamp would let it through.
    v->pan = std::clamp(pan, -1.0f, 1.0f);
    ApplySpatial(*v);
    return kOK;
}

Result KitSystem::channelGetPan(const Channel& c, float* pan)
{
    return ReadVoice(c, pan, &Voice::pan);
}

// Mute is a flag kept beside the volume, so the stored volume survives it and can still be read or
// changed meanwhile.
Result KitSystem::channelSetMute(const Channel& c, bool mute)
{
    VELTO_RESOLVE(c)
    v->mute = mute;
    ApplyGain(*v);
    return kOK;
}

Result KitSystem::channelGetMute(const Channel& c, bool* mute)
{
    return ReadVoice(c, mute, &Voice::mute);
}

// Both 0 and 256 are accepted, and anything outside is refused, not clamped. The value is only
// recorded; nothing is applied to the source.
Result KitSystem::channelSetPriority(const Channel& c, int priority)
{
    VELTO_RESOLVE(c)
    if (priority < 0 || priority > 256)
        return kErrInvalidParam;
    v->priority = priority;
    return kOK;
}

Result KitSystem::channelGetPriority(const Channel& c, int* priority)
{
    return ReadVoice(c, priority, &Voice::priority);
}

// Both distances are checked before either is stored, so one bad value leaves the old pair whole.
Result KitSystem::channelSet3DMinMaxDistance(const Channel& c, float minDistance, float maxDistance)
{
    VELTO_RESOLVE(c)
    if (!Finite(minDistance) || !Finite(maxDistance))
        return kErrInvalidParam;
    v->minDistance = minDistance;
    v->maxDistance = maxDistance;
    return kOK;
}

// Either pointer may be null when the caller wants only one of the distances. With both null the
// call still tells whether the handle is live.
Result KitSystem::channelGet3DMinMaxDistance(const Channel& c, float* minDistance, float* maxDistance)
{
    VELTO_RESOLVE(c)
    if (minDistance)
        *minDistance = v->minDistance;
    if (maxDistance)
        *maxDistance = v->maxDistance;
    return kOK;
}

Result KitSystem::channelSet3DDopplerLevel(const Channel& c, float level)
{
    VELTO_RESOLVE(c)
    if (!Finite(level))
        return kErrInvalidParam;
    v->dopplerLevel = level;
    ApplySpatial(*v);
    return kOK;
}

Result KitSystem::channelGet3DDopplerLevel(const Channel& c, float* level)
{
    return ReadVoice(c, level, &Voice::dopplerLevel);
}

Result KitSystem::channelSet3DConeSettings(const Channel& c, float insideAngle, float outsideAngle, float outsideVolume)
{
    VELTO_RESOLVE(c)
    if (!Finite(insideAngle) || !Finite(outsideAngle) || !Finite(outsideVolume))
        return kErrInvalidParam;
    // The outer angle is clamped against the inner one already stored, which keeps inside <=
    // outside <= 360. Inside 90 with outside 60 becomes 90 and 90; inside 400 becomes 360 and
    // forces the outer angle to 360 too.
    v->coneInside = std::clamp(insideAngle, 0.0f, 360.0f);
    v->coneOutside = std::clamp(outsideAngle, v->coneInside, 360.0f);
    v->coneOutsideVolume = std::clamp(outsideVolume, 0.0f, 1.0f);
    ApplySpatial(*v);
    return kOK;
}

// Each output is optional, as in channelGet3DMinMaxDistance. The angles come back as clamped by
// the setter, not as first passed in.
Result KitSystem::channelGet3DConeSettings(const Channel& c, float* insideAngle, float* outsideAngle,
                                           float* outsideVolume)
{
    VELTO_RESOLVE(c)
    if (insideAngle)
        *insideAngle = v->coneInside;
    if (outsideAngle)
        *outsideAngle = v->coneOutside;
    if (outsideVolume)
        *outsideVolume = v->coneOutsideVolume;
    return kOK;
}

// Here a null vector is an error, whereas channelSet3DAttributes skips storing a null argument.
// The vector is stored as given, without being normalized.
Result KitSystem::channelSet3DConeOrientation(const Channel& c, const Vector* orientation)
{
    VELTO_RESOLVE(c)
    if (!orientation || !Finite(orientation))
        return kErrInvalidParam;
    v->coneOrientation = *orientation;
    ApplySpatial(*v);
    return kOK;
}

// Position and velocity are both checked before either is written. Only a non-null one is stored,
// so the other keeps its earlier value.
Result KitSystem::channelSet3DAttributes(const Channel& c, const Vector* position, const Vector* velocity)
{
    VELTO_RESOLVE(c)
    if (!Finite(position) || !Finite(velocity))
        return kErrInvalidParam;
    if (position)
        v->position = *position;
    if (velocity)
        v->velocity = *velocity;
    UpdateRolloff(c.GetVoice());
    // The rollof update works on the voice slot, and this guards against the voice having ended or
    // the slot having passed to another sound meanwhile. Without it the calls below could act on a
    // voice this handle no longer names. The result is still kOK because the attributes were
    // accepted.
    if (!v->inUse || v->generation != c.GetGeneration())
        return kOK;
    ApplySpatial(*v);
    ApplyGain(*v);
    return kOK;
}

Result KitSystem::channelSet3DPanLevel(const Channel& c, float level)
{
    VELTO_RESOLVE(c)
    if (!Finite(level))
        return kErrInvalidParam;
    // Clamped to 0..1 like the pan, so an overshooting value is not an error.
    v->panLevel = std::clamp(level, 0.0f, 1.0f);
    ApplySpatial(*v);
    return kOK;
}

Result KitSystem::channelSet3DSpread(const Channel& c, float angle)
{
    VELTO_RESOLVE(c)
    if (!Finite(angle))
        return kErrInvalidParam;
    // Kept and read back; OpenAL Soft 1.19 cannot render spread.
    v->spread = angle;
    return kOK;
}

Result KitSystem::channelGet3DSpread(const Channel& c, float* angle)
{
    return ReadVoice(c, angle, &Voice::spread);
}

Result KitSystem::channelSetChannelGroup(const Channel& c, ChannelGroup* group)
{
    VELTO_RESOLVE(c)
    KitChannelGroup* g = GroupOf(group);
    // The group has to be one this system currently holds, so its pointer is looked up before the
    // voice keeps it. An unlisted group leaves the voice in its old one.
    if (std::find(m_Groups.begin(), m_Groups.end(), g) == m_Groups.end())
        return kErrInvalidHandle;
    v->group = g;
    // Changing the group can change both loudness and filtering, so both are applied again instead
    // of waiting for the next setter.
    ApplyGain(*v);
    ApplyFilters(*v);
    return kOK;
}

#undef VELTO_RESOLVE

} // namespace SoundKit::Internal

namespace SoundKit
{

// Channel handles forward to their system.
#define VELTO_FORWARD(call)                                                                                            \
    if (!m_System)                                                                                                     \
        return kErrInvalidHandle;                                                                                      \
    return m_System->call

// The handle passes itself along, and the system resolves it anew on each call, so no voice
// pointer is kept here. A handle without a system fails before any lock is taken. The macro ends
// in a return and therefore has to be the last statement of the body.
Result Channel::setPaused(bool paused)
{
    VELTO_FORWARD(channelSetPaused(*this, paused));
}

Result Channel::getPaused(bool* paused)
{
    VELTO_FORWARD(channelGetPaused(*this, paused));
}

// The output is cleared here as well, because a handle without a system returns before
// channelIsPlaying could do it. A null pointer is passed on and refused there.
Result Channel::isPlaying(bool* playing)
{
    if (playing)
        *playing = false;
    VELTO_FORWARD(channelIsPlaying(*this, playing));
}

Result Channel::stop()
{
    VELTO_FORWARD(channelStop(*this));
}

Result Channel::setDelay(int type, unsigned int high, unsigned int low)
{
    VELTO_FORWARD(channelSetDelay(*this, type, high, low));
}

Result Channel::setPosition(unsigned int position, unsigned int unit)
{
    VELTO_FORWARD(channelSetPosition(*this, position, unit));
}

// The pointer is not checked at this level. The system looks at it after resolving the handle, so
// a dead handle is the error reported when both are wrong.
Result Channel::getPosition(unsigned int* position, unsigned int unit)
{
    VELTO_FORWARD(channelGetPosition(*this, position, unit));
}

Result Channel::setUserData(void* data)
{
    VELTO_FORWARD(channelSetUserData(*this, data));
}

Result Channel::getUserData(void** data)
{
    VELTO_FORWARD(channelGetUserData(*this, data));
}

Result Channel::setMode(unsigned int mode)
{
    VELTO_FORWARD(channelSetMode(*this, mode));
}

Result Channel::setVolume(float volume)
{
    VELTO_FORWARD(channelSetVolume(*this, volume));
}

Result Channel::getVolume(float* volume)
{
    VELTO_FORWARD(channelGetVolume(*this, volume));
}

Result Channel::setFrequency(float frequency)
{
    VELTO_FORWARD(channelSetFrequency(*this, frequency));
}

Result Channel::getFrequency(float* frequency)
{
    VELTO_FORWARD(channelGetFrequency(*this, frequency));
}

Result Channel::setPan(float pan)
{
    VELTO_FORWARD(channelSetPan(*this, pan));
}

Result Channel::getPan(float* pan)
{
    VELTO_FORWARD(channelGetPan(*this, pan));
}

Result Channel::setMute(bool mute)
{
    VELTO_FORWARD(channelSetMute(*this, mute));
}

Result Channel::getMute(bool* mute)
{
    VELTO_FORWARD(channelGetMute(*this, mute));
}

Result Channel::setPriority(int priority)
{
    VELTO_FORWARD(channelSetPriority(*this, priority));
}

Result Channel::getPriority(int* priority)
{
    VELTO_FORWARD(channelGetPriority(*this, priority));
}

Result Channel::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    VELTO_FORWARD(channelSet3DMinMaxDistance(*this, minDistance, maxDistance));
}

Result Channel::get3DMinMaxDistance(float* minDistance, float* maxDistance)
{
    VELTO_FORWARD(channelGet3DMinMaxDistance(*this, minDistance, maxDistance));
}

Result Channel::set3DDopplerLevel(float level)
{
    VELTO_FORWARD(channelSet3DDopplerLevel(*this, level));
}

Result Channel::get3DDopplerLevel(float* level)
{
    VELTO_FORWARD(channelGet3DDopplerLevel(*this, level));
}

Result Channel::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    VELTO_FORWARD(channelSet3DConeSettings(*this, insideAngle, outsideAngle, outsideVolume));
}

Result Channel::get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume)
{
    VELTO_FORWARD(channelGet3DConeSettings(*this, insideAngle, outsideAngle, outsideVolume));
}

Result Channel::set3DConeOrientation(const Vector* orientation)
{
    VELTO_FORWARD(channelSet3DConeOrientation(*this, orientation));
}

Result Channel::set3DAttributes(const Vector* position, const Vector* velocity)
{
    VELTO_FORWARD(channelSet3DAttributes(*this, position, velocity));
}

Result Channel::set3DPanLevel(float level)
{
    VELTO_FORWARD(channelSet3DPanLevel(*this, level));
}

Result Channel::set3DSpread(float angle)
{
    VELTO_FORWARD(channelSet3DSpread(*this, angle));
}

Result Channel::get3DSpread(float* angle)
{
    VELTO_FORWARD(channelGet3DSpread(*this, angle));
}

Result Channel::setChannelGroup(ChannelGroup* group)
{
    VELTO_FORWARD(channelSetChannelGroup(*this, group));
}

#undef VELTO_FORWARD

} // namespace SoundKit
