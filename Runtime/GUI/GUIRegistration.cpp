#include "Runtime/GUI/GUIRegistration.h"

#include "Runtime/Audio/AudioRegistration.h"

void RegisterGUIClasses()
{
    static const bool registered = [] {
        RegisterAudioClasses();
        return true;
    }();
    (void)registered;
}
