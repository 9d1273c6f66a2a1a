#include "Runtime/Audio/AudioRegistration.h"

#include "Runtime/Animation/AnimationRegistration.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassTable.h"

void RegisterAudioClasses()
{
    static const bool registered = [] {
        RegisterAnimationClasses();
        SetEngineClassDeclaration(CLASS_AudioManager, &AudioManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_AudioClip, &AudioClip::DeclareClass);
        return true;
    }();
    (void)registered;
}
