#include "Runtime/Engine/EngineModules.h"

#include "Runtime/Engine/EngineSeams.h"
#include "Runtime/GUI/GUIRegistration.h"

void RegisterEngineModules()
{
    static const bool registered = [] {
        // The highest library of the chain; each runs the one below it.
        RegisterGUIClasses();
        InstallEngineSeams();
        return true;
    }();
    (void)registered;
}
