#include "Runtime/Dynamics/PhysicsRegistration.h"

#include "Runtime/Filters/MeshRegistration.h"

void RegisterPhysicsClasses()
{
    static const bool registered = [] {
        RegisterMeshClasses();
        return true;
    }();
    (void)registered;
}
