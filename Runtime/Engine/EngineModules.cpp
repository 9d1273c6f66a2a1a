#include "Runtime/Engine/EngineModules.h"

#include "Runtime/Engine/EngineSeams.h"
#if VELTO_WITH_MONO
#include "Runtime/Mono/ScriptingRegistration.h"
#else
#include "Runtime/Misc/PlayerRegistration.h"
#endif

void RegisterEngineModules()
{
    static const bool registered = [] {
    // The highest library of the chain; each runs the one below it.
#if VELTO_WITH_MONO
        RegisterScriptingClasses();
#else
        RegisterPlayerClasses();
#endif
        InstallEngineSeams();
        return true;
    }();
    (void)registered;
}
