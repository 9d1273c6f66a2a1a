#include "Runtime/Audio/AudioRegistration.h"

#include "Runtime/Animation/AnimationRegistration.h"

void RegisterAudioClasses()
{
    static const bool registered = [] {
        RegisterAnimationClasses();
        return true;
    }();
    (void)registered;
}
