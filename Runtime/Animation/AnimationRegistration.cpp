/*
 * Ties the animation classes' declarations to their class ids and connects the player loop to the
 * animation manager through a hook object.
 */
#include "Runtime/Animation/AnimationRegistration.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#if VELTO_WITH_MONO
#include "Runtime/Export/AnimationBindings.h"
#endif

namespace
{
class AnimationHooks : public AnimationFrameHooks
{
public:
    void Update() override
    {
        // The manager is looked up on each call, so a frame without one does nothing.
        if (AnimationManager* manager = GetAnimationManager())
            manager->Update();
    }
};
} // namespace

void RegisterAnimationClasses()
{
    // The static's initialiser runs the whole registration on the first call; later calls find it
    // done.
    static const bool registered = [] {
        RegisterPhysicsClasses();
        SetEngineClassDeclaration(CLASS_AnimationClip, &AnimationClip::DeclareClass);
        SetEngineClassDeclaration(CLASS_Animation, &Animation::DeclareClass);
        SetEngineClassDeclaration(CLASS_AnimationManager, &AnimationManager::DeclareClass);
        // Static because its address is handed over and used after this lambda returns.
        static AnimationHooks hooks;
        SetFrameHooks<AnimationFrameHooks>(&hooks);
#if VELTO_WITH_MONO
        // Script fields of type AnimationCurve are stored as native curves.
        InstallScriptCurveFieldTransfer();
#endif
        return true;
    }();
    (void)registered;
}
