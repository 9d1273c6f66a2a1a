/*
 * Attaches rigidbodies, colliders, constant forces and character controllers to a caller's game
 * object from plain descriptions. The Add functions share one helper that makes, resets and links
 * the component, then they store the description's values through its setters. Nothing is added to
 * a writer or to a list of made objects, so the caller must write and destroy the components,
 * reaching them by the returned pointer or the game object's component list. Null means the
 * component was not attached.
 */
#include "Tools/DataBuilder/PhysicsData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"

namespace
{
// T supplies its own class ID, so the object made and the pointer type agree. The reset happens
// here, before the caller's setters, because a later one would wipe their values. The link goes
// both ways: the component names its game object, and the game object's list names the component.
template <class T>
T* AttachNewPhysicsComponent(Velto::GameObject& gameObject)
{
    InitializeDataBuilderEngine(&RegisterPhysicsClasses);
    T* component = static_cast<T*>(Object::CreateByClassID(T::kClassID, 0, nullptr, kCreateObjectDefault));
    if (!component)
        return nullptr;
    component->ResetToDefaults();
    component->GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(T::kClassID, CachedPPtr<Velto::Component>(component)));
    return component;
}
} // namespace

Rigidbody* AddRigidbody(Velto::GameObject& gameObject, const RigidbodyDescription& description)
{
    // Written as a negated test so that NaN is refused along with zero and negative masses. It
    // comes before the attach, so a refused description leaves the game object as it was.
    if (!(description.mass > 0))
        return nullptr;
    Rigidbody* body = AttachNewPhysicsComponent<Rigidbody>(gameObject);
    if (!body)
        return nullptr;
    // Without an actor the setters only store their fields.
    body->SetMass(description.mass);
    body->SetDrag(description.drag);
    body->SetAngularDrag(description.angularDrag);
    body->SetUseGravity(description.useGravity);
    body->SetIsKinematic(description.isKinematic);
    body->SetInterpolation(description.interpolate);
    body->SetConstraints(description.constraints);
    body->SetCollisionDetectionMode(description.collisionDetection);
    return body;
}

Collider* AddCollider(Velto::GameObject& gameObject, const ColliderDescription& description)
{
    // Stays null both when the component cannot be made and when the kind matches no case; the
    // check after the switch covers the two together.
    Collider* collider = nullptr;
    switch (description.kind)
    {
    // Each case reads just the fields its shape needs and ignores the rest: a box takes size and
    // center, so a radius in the same description has no effect.
    case kBuilderBoxCollider:
        if (BoxCollider* box = AttachNewPhysicsComponent<BoxCollider>(gameObject))
        {
            box->SetSize(description.size);
            box->SetCenter(description.center);
            collider = box;
        }
        break;
    case kBuilderSphereCollider:
        if (SphereCollider* sphere = AttachNewPhysicsComponent<SphereCollider>(gameObject))
        {
            sphere->SetRadius(description.radius);
            sphere->SetCenter(description.center);
            collider = sphere;
        }
        break;
    // The capsule is the one shape here that uses height and direction, together with radius and
    // center.
    case kBuilderCapsuleCollider:
        if (CapsuleCollider* capsule = AttachNewPhysicsComponent<CapsuleCollider>(gameObject))
        {
            capsule->SetRadius(description.radius);
            capsule->SetHeight(description.height);
            capsule->SetDirection(description.direction);
            capsule->SetCenter(description.center);
            collider = capsule;
        }
        break;
    // The mesh collider takes no center or size from the description; its shape comes from the
    // referenced mesh.
    case kBuilderMeshCollider:
        if (MeshCollider* meshCollider = AttachNewPhysicsComponent<MeshCollider>(gameObject))
        {
            // The builder has no physics manager, so these only store the fields.
            meshCollider->SetConvex(description.convex);
            meshCollider->SetSmoothSphereCollisions(description.smoothSphereCollisions);
            meshCollider->SetSharedMesh(description.mesh);
            collider = meshCollider;
        }
        break;
    }
    if (!collider)
        return nullptr;
    // Settings common to the four kinds are applied once, through the Collider base, so a new kind
    // only needs a case that sets `collider`.
    collider->SetIsTriggerInternal(description.isTrigger);
    collider->SetEnabledInternal(description.enabled);
    collider->SetMaterial(description.material);
    return collider;
}

ConstantForce* AddConstantForce(Velto::GameObject& gameObject, const ConstantForceDescription& description)
{
    ConstantForce* force = AttachNewPhysicsComponent<ConstantForce>(gameObject);
    if (!force)
        return nullptr;
    // The plain and relative vectors are separate fields and are both stored; setting one does not
    // replace the other here.
    force->SetForce(description.force);
    force->SetRelativeForce(description.relativeForce);
    force->SetTorque(description.torque);
    force->SetRelativeTorque(description.relativeTorque);
    force->SetEnabledInternal(description.enabled);
    return force;
}

CharacterController* AddCharacterController(Velto::GameObject& gameObject,
                                            const CharacterControllerDescription& description)
{
    CharacterController* controller = AttachNewPhysicsComponent<CharacterController>(gameObject);
    if (!controller)
        return nullptr;
    // Without a kit controller the setters only store their fields.
    controller->SetHeight(description.height);
    // Radius, height, step offset and skin width are stored as given, with no check here that they
    // suit one another.
    controller->SetRadius(description.radius);
    controller->SetSlopeLimit(description.slopeLimit);
    controller->SetStepOffset(description.stepOffset);
    controller->SetSkinWidth(description.skinWidth);
    controller->SetMinMoveDistance(description.minMoveDistance);
    controller->SetCenter(description.center);
    return controller;
}
