#include "Runtime/Engine/EngineModules.h"

#include "Runtime/Engine/EngineSeams.h"
#include "Runtime/Shaders/ShaderRegistration.h"

void RegisterEngineModules()
{
    static const bool registered = [] {
        // The highest library of the chain; each runs the one below it.
        RegisterShaderClasses();
        InstallEngineSeams();
        return true;
    }();
    (void)registered;
}
