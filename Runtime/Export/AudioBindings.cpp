// Bodies of VeltoEngine.AudioSource, AudioListener and AudioClip: starting
// sounds, one-shot sounds, the source's clip, volume, pitch and looping, the
// listener volume and a clip's length. They live with the audio classes (the
// audio library).

#include "Runtime/Export/AudioBindings.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Export/BindingConventions.h"

#include <cstdint>
#include <limits>

namespace
{
// Scripts count delays at this rate, whatever the mixer runs at.
constexpr double kScriptDelayRate = 44100.0;

// Owns no engine string, vector or lock: it may raise itself.
AudioSource& ResolvedSource(MonoObject* self)
{
    AudioSource* source = ManagedObjectToNative<AudioSource>(self);
    if (!source)
        RaiseNullExceptionObject();
    return *source;
}
} // namespace

uint64_t ConvertScriptDelayToOutputSamples(uint64_t delay, int outputRate)
{
    const double converted = static_cast<double>(delay) * (static_cast<double>(outputRate) / kScriptDelayRate);
    // A delay near the top of the range at a rate above 44100 does not fit
    // 64 bits, and converting such a double is undefined: the longest wait is
    // as long as forever anyway.
    if (!(converted < 18446744073709551616.0)) // 2^64
        return std::numeric_limits<uint64_t>::max();
    if (!(converted > 0.0))
        return 0;
    return static_cast<uint64_t>(converted);
}

extern "C" void AudioSource_CUSTOM_Play(MonoObject* self, uint64_t delay)
{
    // Converted before self is resolved, as scripts have always seen it: a
    // dead source still asks the mixer for its rate.
    if (delay != 0)
    {
        int rate = 0;
        SoundKit::System* system = GetAudioSystem();
        if (system)
            system->getSoftwareFormat(&rate);
        delay = ConvertScriptDelayToOutputSamples(delay, rate);
    }
    ResolvedSource(self).Play(delay);
}

extern "C" void AudioSource_CUSTOM_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale)
{
    AudioClip* nativeClip = ManagedObjectToNative<AudioClip>(clip);
    if (!nativeClip)
        return;
    ResolvedSource(self).PlayOneShot(*nativeClip, volumeScale);
}

extern "C" MonoObject* AudioSource_CUSTOM_get_clip(MonoObject* self)
{
    return ObjectToScriptingObject(ResolvedSource(self).GetClip());
}

extern "C" void AudioSource_CUSTOM_set_clip(MonoObject* self, MonoObject* value)
{
    AudioSource& source = ResolvedSource(self);
    source.SetClip(ManagedObjectToNative<AudioClip>(value));
}

extern "C" float AudioSource_CUSTOM_get_volume(MonoObject* self)
{
    return ResolvedSource(self).GetVolume();
}

extern "C" void AudioSource_CUSTOM_set_volume(MonoObject* self, float value)
{
    ResolvedSource(self).SetVolume(value);
}

extern "C" float AudioSource_CUSTOM_get_pitch(MonoObject* self)
{
    return ResolvedSource(self).GetPitch();
}

extern "C" void AudioSource_CUSTOM_set_pitch(MonoObject* self, float value)
{
    ResolvedSource(self).SetPitch(value);
}

extern "C" void AudioSource_CUSTOM_set_loop(MonoObject* self, ScriptingBool value)
{
    ResolvedSource(self).SetLoop(IsTrue(value));
}

extern "C" void AudioSource_CUSTOM_set_playOnAwake(MonoObject* self, ScriptingBool value)
{
    ResolvedSource(self).SetPlayOnAwake(IsTrue(value));
}

extern "C" void AudioListener_CUSTOM_set_volume(float value)
{
    if (AudioManager* manager = GetAudioManagerOrNull())
        manager->SetListenerVolume(value);
}

extern "C" float AudioClip_CUSTOM_get_length(MonoObject* self)
{
    AudioClip* clip = ManagedObjectToNative<AudioClip>(self);
    if (!clip)
        RaiseNullExceptionObject();
    return clip->GetLength();
}
