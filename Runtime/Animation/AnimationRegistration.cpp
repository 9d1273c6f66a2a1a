#include "Runtime/Animation/AnimationRegistration.h"

#include "Runtime/Dynamics/PhysicsRegistration.h"

void RegisterAnimationClasses()
{
    static const bool registered = [] {
        RegisterPhysicsClasses();
        return true;
    }();
    (void)registered;
}
