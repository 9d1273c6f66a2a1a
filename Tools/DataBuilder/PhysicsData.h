#pragma once
// The data builder's physics: rigid bodies and the box, sphere and capsule
// colliders on game objects made for writing. The components are appended to
// the game object's list and linked to it without being woken (the builder
// has no physics scene); the player builds their kit objects when it loads
// them. The caller adds them to a writer and destroys them after writing.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>

class CharacterController;
class Collider;
class ConstantForce;
class Mesh;
class PhysicMaterial;
class Rigidbody;
namespace Velto
{
class GameObject;
}

struct RigidbodyDescription
{
    float mass = 1;
    float drag = 0;
    float angularDrag = 0.05f;
    bool useGravity = true;
    bool isKinematic = false;
    uint8_t interpolate = 0; // 0 none, 1 interpolate, 2 extrapolate
    int32_t constraints = 0; // frozen axes, bits 1 to 6
    int32_t collisionDetection = 0; // 0 discrete, 1 continuous, 2 continuous against bodies too
};

// Null for a mass of 0 or below (the player would refuse it).
Rigidbody* AddRigidbody(Velto::GameObject& gameObject, const RigidbodyDescription& description);

enum ColliderKind
{
    kBuilderBoxCollider,
    kBuilderSphereCollider,
    kBuilderCapsuleCollider,
    kBuilderMeshCollider,
};

struct ColliderDescription
{
    ColliderKind kind = kBuilderBoxCollider;
    Vector3f center = Vector3f(0, 0, 0);
    Vector3f size = Vector3f(1, 1, 1); // box
    float radius = 0.5f; // sphere and capsule
    float height = 1; // capsule, caps included
    int32_t direction = 1; // capsule axis: 0 X, 1 Y, 2 Z
    // Mesh colliders: the mesh (written with it), its hull instead of its
    // surface, and smooth sphere collisions.
    PPtr<Mesh> mesh;
    bool convex = false;
    bool smoothSphereCollisions = false;
    bool isTrigger = false;
    bool enabled = true;
    PPtr<PhysicMaterial> material;
};

Collider* AddCollider(Velto::GameObject& gameObject, const ColliderDescription& description);

struct ConstantForceDescription
{
    Vector3f force = Vector3f(0, 0, 0); // world space
    Vector3f relativeForce = Vector3f(0, 0, 0); // the body's frame
    Vector3f torque = Vector3f(0, 0, 0);
    Vector3f relativeTorque = Vector3f(0, 0, 0);
    bool enabled = true;
};

// The game object needs a Rigidbody for the force to act on.
ConstantForce* AddConstantForce(Velto::GameObject& gameObject, const ConstantForceDescription& description);

struct CharacterControllerDescription
{
    float height = 2; // caps included
    float radius = 0.3f;
    float slopeLimit = 45; // degrees
    float stepOffset = 0.3f;
    float skinWidth = 0.08f;
    float minMoveDistance = 0;
    Vector3f center = Vector3f(0, 0, 0);
};

// Only the controller's own fields are stored: it loads with the collider's
// construction values (no material, solid, enabled).
CharacterController* AddCharacterController(Velto::GameObject& gameObject,
                                            const CharacterControllerDescription& description);
