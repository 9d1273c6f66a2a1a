#include "Runtime/Camera/RenderingRegistration.h"

#include "Runtime/Shaders/ShaderRegistration.h"

void RegisterRenderingClasses()
{
    static const bool registered = [] {
        RegisterShaderClasses();
        return true;
    }();
    (void)registered;
}
