#include "Runtime/Engine/EngineModules.h"

#include "Runtime/Engine/EngineSeams.h"
#include "Runtime/Network/NetworkRegistration.h"

void RegisterEngineModules()
{
    static const bool registered = [] {
        // The highest library of the chain; each runs the one below it.
        RegisterNetworkClasses();
        InstallEngineSeams();
        return true;
    }();
    (void)registered;
}
