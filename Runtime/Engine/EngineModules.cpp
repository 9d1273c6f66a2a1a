#include "Runtime/Engine/EngineModules.h"

#include "Runtime/Audio/AudioRegistration.h"
#include "Runtime/Engine/EngineSeams.h"

void RegisterEngineModules()
{
    static const bool registered = [] {
        // The highest library of the chain; each runs the one below it.
        RegisterAudioClasses();
        InstallEngineSeams();
        return true;
    }();
    (void)registered;
}
