#pragma once
// What a physics step reports, and the report objects that record it: the
// kit hands touching pairs, trigger overlaps and broken joints to the three
// report objects on the main scene, which only append records to the physics
// manager's queues. PhysicsManager::FixedUpdate delivers them afterwards as
// engine messages ("OnTriggerEnter" ... "OnJointBreak").
//
// Records keep the instance identifiers of their bodies and colliders and
// are resolved again when they are delivered: the records of a zero-length
// step wait for the next fixed step while scripts run, and a script may
// destroy a collider or body at once meanwhile.

#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <vector>

class Collider;
class PhysicsManager;
class Rigidbody;

struct TriggerRecord
{
    // kKitTriggerOnEnter, kKitTriggerOnLeave or kKitTriggerOnStay; records
    // merged over zero-length steps may carry enter and leave together
    // (delivered in that order).
    int32_t status = 0;
    Collider* trigger = nullptr;
    Collider* other = nullptr;
    int32_t triggerID = 0;
    int32_t otherID = 0;
    // Merging only: whether the overlap existed before the first merged report.
    bool insideBefore = false;
};

struct ContactPointRecord
{
    // The colliders of the two shapes touching here; none once destroyed.
    Collider* colliderA = nullptr;
    Collider* colliderB = nullptr;
    Vector3f point = Vector3f(0, 0, 0);
    // On B, pointing from B to A.
    Vector3f normal = Vector3f(0, 0, 0);
    int32_t colliderAID = 0;
    int32_t colliderBID = 0;
};

// One reported actor pair of one step; the argument of the collision messages.
struct CollisionRecord
{
    // kKitNotifyOnStartTouch, kKitNotifyOnEndTouch, kKitNotifyOnTouch;
    // records merged over zero-length steps may carry start and end together
    // (delivered in that order).
    uint32_t events = 0;
    // During delivery: 0 while side A receives, 1 while side B does.
    uint8_t flipped = 0;
    Rigidbody* bodyA = nullptr;
    Rigidbody* bodyB = nullptr;
    // The collider of each actor's first shape.
    Collider* colliderA = nullptr;
    Collider* colliderB = nullptr;
    Vector3f normalForceSum = Vector3f(0, 0, 0);
    Vector3f frictionForceSum = Vector3f(0, 0, 0);
    // v(A) - v(B); a non-dynamic actor counts 0.
    Vector3f relativeVelocity = Vector3f(0, 0, 0);
    std::vector<ContactPointRecord> contacts;
    int32_t bodyAID = 0;
    int32_t bodyBID = 0;
    int32_t colliderAID = 0;
    int32_t colliderBID = 0;
    // Merging only: whether the pair touched before the first merged report.
    bool touchingBefore = false;
};

struct JointBreakRecord
{
    float breakForce = 0;
    int32_t jointID = 0;
};

class TriggerMessage final : public KitTriggerReport
{
public:
    void onTrigger(KitShape& triggerShape, KitShape& otherShape, uint32_t status) override;
};

class ContactMessage final : public KitContactReport
{
public:
    void onContactNotify(const KitContactPair& pair, uint32_t events) override;
};

// The user notify: joint breaks; wake and sleep notifications do nothing.
class BrokenJointMessage final : public KitUserNotify
{
public:
    // Records the joint component's identifier and lets the kit release the joint.
    bool onJointBreak(float breakForce, KitJoint& joint) override;
};

// The factory the physics library installs (SetPhysicsReportFactory). The
// report objects append to the queues of the physics manager in its slot at
// the time of the report (none: the report is dropped), so a manager made
// and destroyed beside it (a tool, a test) leaves them no stale reference.
struct PhysicsReportObjects;
PhysicsReportObjects CreatePhysicsReportObjects(PhysicsManager& manager);
