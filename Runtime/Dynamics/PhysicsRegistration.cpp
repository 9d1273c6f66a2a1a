/*
 * Fills the engine's class table with the declarations of the dynamics classes and installs what
 * ties them to the rest of the engine: mesh cooking, the controller hooks and the factory for the
 * report objects. All of it happens in the initializer of one function-local static, so the first
 * call does the work and later calls find it done. The mesh library's registration comes first
 * because mesh colliders build on its meshes.
 */
#include "Runtime/Dynamics/PhysicsRegistration.h"

#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/MeshRegistration.h"

void RegisterPhysicsClasses()
{
    // The language runs this initializer once, and a second thread calling meanwhile waits for it.
    // The lambda must not call RegisterPhysicsClasses again, not even indirectly: re-entering a
    // static's initializer is undefined.
    static const bool registered = [] {
        RegisterMeshClasses();
        SetEngineClassDeclaration(CLASS_PhysicsManager, &PhysicsManager::DeclareClass);
        SetEngineClassDeclaration(CLASS_PhysicMaterial, &PhysicMaterial::DeclareClass);
        SetEngineClassDeclaration(CLASS_Rigidbody, &Rigidbody::DeclareClass);
        SetEngineClassDeclaration(CLASS_Collider, &Collider::DeclareClass);
        SetEngineClassDeclaration(CLASS_BoxCollider, &BoxCollider::DeclareClass);
        SetEngineClassDeclaration(CLASS_SphereCollider, &SphereCollider::DeclareClass);
        SetEngineClassDeclaration(CLASS_CapsuleCollider, &CapsuleCollider::DeclareClass);
        SetEngineClassDeclaration(CLASS_ConstantForce, &ConstantForce::DeclareClass);
        // Mesh colliders; meshes cook through the kit.
        SetEngineClassDeclaration(CLASS_MeshCollider, &MeshCollider::DeclareClass);
        InstallMeshPhysicsCooking();
        // Joints.
        SetEngineClassDeclaration(CLASS_Joint, &Velto::Joint::DeclareClass);
        SetEngineClassDeclaration(CLASS_HingeJoint, &Velto::HingeJoint::DeclareClass);
        SetEngineClassDeclaration(CLASS_CharacterJoint, &Velto::CharacterJoint::DeclareClass);
        SetEngineClassDeclaration(CLASS_ConfigurableJoint, &Velto::ConfigurableJoint::DeclareClass);
        // Character controllers, and the manager's controller hooks.
        SetEngineClassDeclaration(CLASS_CharacterController, &CharacterController::DeclareClass);
        InstallCharacterControllerHooks();
        // The main scene's reports become engine messages.
        SetPhysicsReportFactory(&CreatePhysicsReportObjects);
        // The value carries no result; it only gives the static something to hold, and the cast to
        // void below keeps it from counting as unused.
        return true;
    }();
    (void)registered;
}
