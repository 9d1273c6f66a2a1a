#include "Runtime/Filters/MeshRegistration.h"

#include "Runtime/Camera/RenderingRegistration.h"

void RegisterMeshClasses()
{
    static const bool registered = [] {
        RegisterRenderingClasses();
        return true;
    }();
    (void)registered;
}
