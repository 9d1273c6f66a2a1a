#include "Runtime/Animation/AnimationRegistration.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"

void RegisterAnimationClasses()
{
    static const bool registered = [] {
        RegisterPhysicsClasses();
        SetEngineClassDeclaration(CLASS_AnimationClip, &AnimationClip::DeclareClass);
        return true;
    }();
    (void)registered;
}
