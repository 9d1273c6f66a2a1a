// The test-only internal calls of VeltoTesting.PhysicsTestCalls
// (Tests/Managed/Support/PhysicsTestCalls.cs): what the physics script API
// has no getter for, physic materials (scripts cannot make one), and
// collision records handed to the engine's conversion as a collision
// message would.
// Registered with the runner's other test calls, from the runtime's start hook.
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <cstdint>

namespace
{
int32_t Constraints(MonoObject* body)
{
    auto* native = ManagedObjectToNative<Rigidbody>(body);
    return native ? native->GetConstraints() : -1;
}

// The material index of the collider's shape; -1 without a shape.
int32_t ShapeMaterialIndex(MonoObject* collider)
{
    auto* native = ManagedObjectToNative<Collider>(collider);
    return native && native->GetShape() ? int32_t(native->GetShape()->getMaterial()) : -1;
}

// The instance identifier the collider stores for its material.
int32_t PhysicMaterialID(MonoObject* collider)
{
    auto* native = ManagedObjectToNative<Collider>(collider);
    return native ? native->GetMaterial().GetInstanceID() : -1;
}

int32_t MaterialIndex(MonoObject* material)
{
    auto* native = ManagedObjectToNative<PhysicMaterial>(material);
    return native ? native->GetMaterialIndex() : -1;
}

MonoObject* NewPhysicMaterial()
{
    auto* material = static_cast<PhysicMaterial*>(Object::CreateByClassID(CLASS_PhysicMaterial, 0, nullptr, 0));
    material->ResetToDefaults();
    material->AfterLoad(kAfterLoadAttachedInactive);
    return ObjectToScriptingObject(material);
}

bool HasShape(MonoObject* collider)
{
    auto* native = ManagedObjectToNative<Collider>(collider);
    return native && native->GetShape();
}

int32_t PhysicsSharedMeshID(MonoObject* collider)
{
    auto* native = ManagedObjectToNative<MeshCollider>(collider);
    return native ? native->GetSharedMesh().GetInstanceID() : -1;
}

// Whether the joint has its kit joint, and whether that joins it to the world.
bool HasKitJoint(MonoObject* joint)
{
    auto* native = ManagedObjectToNative<Velto::Joint>(joint);
    return native && native->GetKitJoint();
}

void SetKinematic(MonoObject* body, uint8_t kinematic)
{
    if (auto* native = ManagedObjectToNative<Rigidbody>(body))
        native->SetIsKinematic(kinematic != 0);
}

void SetBreakForce(MonoObject* joint, float force)
{
    if (auto* native = ManagedObjectToNative<Velto::Joint>(joint))
    {
        native->SetBreakForce(force);
        // The kit joint takes its limits when it is made.
        native->Create();
    }
}

// A record of a pair (A, B) with `count` contacts, each between the two
// colliders at (i, 0, 0) with the normal, converted for the receiving side
// the flag names (clear: A, set: B) through the engine's seam.
MonoObject* ConvertCollision(MonoObject* colliderA, MonoObject* colliderB, MonoObject* bodyA, MonoObject* bodyB,
                             const Vector3f* relativeVelocity, const Vector3f* normal, int32_t count, uint8_t flipped)
{
    CollisionRecord record;
    record.colliderA = ManagedObjectToNative<Collider>(colliderA);
    record.colliderB = ManagedObjectToNative<Collider>(colliderB);
    record.bodyA = ManagedObjectToNative<Rigidbody>(bodyA);
    record.bodyB = ManagedObjectToNative<Rigidbody>(bodyB);
    record.relativeVelocity = *relativeVelocity;
    record.flipped = flipped;
    for (int32_t i = 0; i < count; ++i)
    {
        ContactPointRecord contact;
        contact.colliderA = record.colliderA;
        contact.colliderB = record.colliderB;
        contact.point = Vector3f(float(i), 0, 0);
        contact.normal = *normal;
        record.contacts.push_back(contact);
    }
    return GetMonoBehaviourNeighbours().CollisionToScriptingObject(&record);
}

// What the body's kit actor holds; -1 (or zeros) without an actor.
float Drag(MonoObject* body)
{
    auto* native = ManagedObjectToNative<Rigidbody>(body);
    return native && native->GetActor() ? native->GetActor()->getLinearDamping() : -1.0f;
}

float AngularDrag(MonoObject* body)
{
    auto* native = ManagedObjectToNative<Rigidbody>(body);
    return native && native->GetActor() ? native->GetActor()->getAngularDamping() : -1.0f;
}

float MaxAngularVelocity(MonoObject* body)
{
    auto* native = ManagedObjectToNative<Rigidbody>(body);
    return native && native->GetActor() ? native->GetActor()->getMaxAngularVelocity() : -1.0f;
}

void InertiaTensor(MonoObject* body, Vector3f* out)
{
    auto* native = ManagedObjectToNative<Rigidbody>(body);
    *out = native ? native->GetInertiaTensor() : Vector3f(0, 0, 0);
}

bool IsSleeping(MonoObject* body)
{
    auto* native = ManagedObjectToNative<Rigidbody>(body);
    return native && native->IsSleeping();
}

// Whether contacts between the two colliders' shapes are ignored.
bool IgnoresCollision(MonoObject* a, MonoObject* b)
{
    auto* first = ManagedObjectToNative<Collider>(a);
    auto* second = ManagedObjectToNative<Collider>(b);
    KitScene* scene = GetPhysicsScene();
    if (!first || !second || !first->GetShape() || !second->GetShape() || !scene)
        return false;
    return (scene->getShapePairFlags(*first->GetShape(), *second->GetShape()) & kKitIgnorePair) != 0;
}

void JointAxis(MonoObject* joint, Vector3f* out)
{
    auto* native = ManagedObjectToNative<Velto::Joint>(joint);
    *out = native ? native->GetAxis() : Vector3f(0, 0, 0);
}

void JointAnchor(MonoObject* joint, Vector3f* out)
{
    auto* native = ManagedObjectToNative<Velto::Joint>(joint);
    *out = native ? native->GetAnchor() : Vector3f(0, 0, 0);
}

void CharacterJointLimits(MonoObject* joint, SoftJointLimit* lowTwist, SoftJointLimit* highTwist,
                          SoftJointLimit* swing1, SoftJointLimit* swing2)
{
    auto* native = ManagedObjectToNative<Velto::CharacterJoint>(joint);
    if (!native)
        return;
    *lowTwist = native->GetLowTwistLimit();
    *highTwist = native->GetHighTwistLimit();
    *swing1 = native->GetSwing1Limit();
    *swing2 = native->GetSwing2Limit();
}

struct PhysicsTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.PhysicsTestCalls::" managedName, reinterpret_cast<const void*>(&body)                            \
    }
const PhysicsTestCall kPhysicsTestCalls[] = {
    VELTO_TEST_CALL("Constraints", Constraints),
    VELTO_TEST_CALL("ShapeMaterialIndex", ShapeMaterialIndex),
    VELTO_TEST_CALL("MaterialID", PhysicMaterialID),
    VELTO_TEST_CALL("MaterialIndex", MaterialIndex),
    VELTO_TEST_CALL("NewPhysicMaterial", NewPhysicMaterial),
    VELTO_TEST_CALL("HasShape", HasShape),
    VELTO_TEST_CALL("SharedMeshID", PhysicsSharedMeshID),
    VELTO_TEST_CALL("HasKitJoint", HasKitJoint),
    VELTO_TEST_CALL("SetKinematic", SetKinematic),
    VELTO_TEST_CALL("SetBreakForce", SetBreakForce),
    VELTO_TEST_CALL("ConvertCollision", ConvertCollision),
    VELTO_TEST_CALL("Drag", Drag),
    VELTO_TEST_CALL("AngularDrag", AngularDrag),
    VELTO_TEST_CALL("MaxAngularVelocity", MaxAngularVelocity),
    VELTO_TEST_CALL("InertiaTensor", InertiaTensor),
    VELTO_TEST_CALL("IsSleeping", IsSleeping),
    VELTO_TEST_CALL("IgnoresCollision", IgnoresCollision),
    VELTO_TEST_CALL("JointAxis", JointAxis),
    VELTO_TEST_CALL("JointAnchor", JointAnchor),
    VELTO_TEST_CALL("CharacterJointLimits", CharacterJointLimits),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterPhysicsTestCalls()
{
    for (const PhysicsTestCall& call : kPhysicsTestCalls)
        mono_add_internal_call(call.name, call.body);
}
