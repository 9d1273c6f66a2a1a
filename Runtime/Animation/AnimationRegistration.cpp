#include "Runtime/Animation/AnimationRegistration.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"

void RegisterAnimationClasses()
{
    static const bool registered = [] {
        RegisterPhysicsClasses();
        SetEngineClassDeclaration(CLASS_AnimationClip, &AnimationClip::DeclareClass);
        SetEngineClassDeclaration(CLASS_Animation, &Animation::DeclareClass);
        return true;
    }();
    (void)registered;
}
