/*
 * Connects the audio library to the engine: it enters the audio classes in the class table,
 * installs the sources' distance attenuation and gives the player loop a hook object that passes
 * its calls on to the audio manager.
 */
#include "Runtime/Audio/AudioRegistration.h"

#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Misc/PlayerLoopHooks.h"

namespace
{
// The player loop's audio calls, forwarded to the manager of slot 3 (the loop
// calls them only while that slot holds one).
class AudioHooks final : public AudioFrameHooks
{
public:
    void FixedUpdate() override
    {
        // The manager is looked up at each call, so no pointer to it is kept between frames.
        if (AudioManager* manager = GetAudioManagerOrNull())
            manager->FixedUpdate();
    }
    void Update() override
    {
        if (AudioManager* manager = GetAudioManagerOrNull())
            manager->Update();
    }
    void SetPause(bool paused) override
    {
        if (AudioManager* manager = GetAudioManagerOrNull())
            manager->SetPause(paused);
    }
};
} // namespace

void RegisterAudioClasses()
{
    // The initializer of this static runs the block on the first call; a later call finds it done
    // and does nothing.
    static const bool registered = [] {
        RegisterAnimationClasses();
        SetEngineClassDeclaration(CLASS_AudioManager, &AudioManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_AudioClip, &AudioClip::DeclareClass);
        SetEngineClassDeclaration(CLASS_AudioBehaviour, &AudioBehaviour::DeclareClass);
        SetEngineClassDeclaration(CLASS_AudioSource, &AudioSource::DeclareClass);
        SetEngineClassDeclaration(CLASS_AudioListener, &AudioListener::DeclareClass);
        SetEngineClassRegistration(CLASS_AudioFilter, &AudioFilter::RegisterClassInfo);
        SetAudioRolloffFunction(&AudioSource::RolloffCallback);
        // Static because its address is handed out and must stay valid after the block returns.
        static AudioHooks hooks;
        SetFrameHooks<AudioFrameHooks>(&hooks);
        return true;
    }();
    (void)registered;
}
