#include "Runtime/Dynamics/PhysicsMessages.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"

#include <utility>

namespace
{
int32_t InstanceIDOf(const Object* object)
{
    return object ? object->GetInstanceID() : 0;
}

Collider* ColliderOf(const KitShape* shape)
{
    return shape ? static_cast<Collider*>(shape->userData) : nullptr;
}

// The collider of an actor's first shape.
Collider* FirstColliderOf(const KitActor& actor)
{
    return actor.getNbShapes() > 0 ? ColliderOf(actor.getShapes()[0]) : nullptr;
}

// A collision reports how fast the bodies met, so the velocity the step
// began with, not the one its solver left.
Vector3f VelocityOf(const KitActor& actor)
{
    return actor.isDynamic() ? actor.getStepStartLinearVelocity() : Vector3f(0, 0, 0);
}

// The live object of an identifier when it is of the class; none otherwise.
template <class T>
T* Resolve(int32_t instanceID, int32_t classID)
{
    Object* object = instanceID != 0 ? Object::LookupInstanceID(instanceID) : nullptr;
    return object && Object::IsDerivedFrom(object, classID) ? static_cast<T*>(object) : nullptr;
}

void Send(Velto::GameObject* target, const MessageIdentifier& message, MessageData data)
{
    if (target)
        target->DispatchMessage(message, data);
}
} // namespace

void TriggerMessage::onTrigger(KitShape& triggerShape, KitShape& otherShape, uint32_t status)
{
    TriggerRecord record;
    record.status = static_cast<int32_t>(status);
    record.trigger = ColliderOf(&triggerShape);
    record.other = ColliderOf(&otherShape);
    record.triggerID = InstanceIDOf(record.trigger);
    record.otherID = InstanceIDOf(record.other);
    if (PhysicsManager* manager = GetPhysicsManagerOrNull())
        manager->QueueTrigger(record);
}

void ContactMessage::onContactNotify(const KitContactPair& pair, uint32_t events)
{
    CollisionRecord record;
    record.events = events;
    record.bodyA = static_cast<Rigidbody*>(pair.actors[0]->userData);
    record.bodyB = static_cast<Rigidbody*>(pair.actors[1]->userData);
    record.colliderA = FirstColliderOf(*pair.actors[0]);
    record.colliderB = FirstColliderOf(*pair.actors[1]);
    record.normalForceSum = pair.sumNormalForce;
    record.frictionForceSum = pair.sumFrictionForce;
    record.relativeVelocity = VelocityOf(*pair.actors[0]) - VelocityOf(*pair.actors[1]);
    record.contacts.reserve(pair.points.size());
    for (const KitContactPoint& point : pair.points)
    {
        ContactPointRecord contact;
        contact.colliderA = ColliderOf(point.shapes[0]);
        contact.colliderB = ColliderOf(point.shapes[1]);
        contact.colliderAID = InstanceIDOf(contact.colliderA);
        contact.colliderBID = InstanceIDOf(contact.colliderB);
        contact.point = point.point;
        contact.normal = point.normal;
        record.contacts.push_back(contact);
    }
    record.bodyAID = InstanceIDOf(record.bodyA);
    record.bodyBID = InstanceIDOf(record.bodyB);
    record.colliderAID = InstanceIDOf(record.colliderA);
    record.colliderBID = InstanceIDOf(record.colliderB);
    if (PhysicsManager* manager = GetPhysicsManagerOrNull())
        manager->QueueCollision(std::move(record));
}

bool BrokenJointMessage::onJointBreak(float breakForce, KitJoint& joint)
{
    // The kit releases the joint once this answers true: the component lets
    // go of it now, and only its identifier is kept for the delivery.
    Object* component = static_cast<Object*>(joint.userData);
    if (component && Object::IsDerivedFrom(component, CLASS_Joint))
        static_cast<Velto::Joint*>(component)->ForgetKitJoint();
    JointBreakRecord record;
    record.breakForce = breakForce;
    record.jointID = InstanceIDOf(component);
    if (PhysicsManager* manager = GetPhysicsManagerOrNull())
        manager->QueueJointBreak(record);
    return true;
}

PhysicsReportObjects CreatePhysicsReportObjects(PhysicsManager& /*manager*/)
{
    PhysicsReportObjects objects;
    objects.trigger = new TriggerMessage();
    objects.contact = new ContactMessage();
    objects.notify = new BrokenJointMessage();
    return objects;
}

// ---- Queues

void PhysicsManager::QueueTrigger(const TriggerRecord& record)
{
    if (!m_MergeReports)
    {
        m_TriggerQueue.push_back(record);
        return;
    }
    const std::array<int32_t, 2> key{record.triggerID, record.otherID};
    const auto found = m_PendingTriggers.find(key);
    if (found == m_PendingTriggers.end())
    {
        m_PendingTriggers.emplace(key, m_TriggerQueue.size());
        m_TriggerQueue.push_back(record);
        m_TriggerQueue.back().insideBefore = record.status != kKitTriggerOnEnter;
        return;
    }
    // A paused game runs a zero-length step every frame for as long as the
    // pause lasts, and each one reports every occupied trigger again: kept
    // step by step, the queue would grow without bound and the first real
    // step would send a burst of repeated messages. So a pair keeps one
    // record telling how the overlap changed across the pause: entered,
    // left, entered and left (in that order), or stayed.
    TriggerRecord& pending = m_TriggerQueue[found->second];
    const bool insideNow = record.status != kKitTriggerOnLeave;
    if (pending.insideBefore)
        pending.status = insideNow ? kKitTriggerOnStay : kKitTriggerOnLeave;
    else
        pending.status = insideNow ? kKitTriggerOnEnter : (kKitTriggerOnEnter | kKitTriggerOnLeave);
}

void PhysicsManager::QueueCollision(CollisionRecord&& record)
{
    if (!m_MergeReports)
    {
        m_ContactQueue.push_back(std::move(record));
        return;
    }
    const std::array<int32_t, 4> key{record.bodyAID, record.colliderAID, record.bodyBID, record.colliderBID};
    const auto found = m_PendingCollisions.find(key);
    if (found == m_PendingCollisions.end())
    {
        m_PendingCollisions.emplace(key, m_ContactQueue.size());
        record.touchingBefore = (record.events & kKitNotifyOnStartTouch) == 0;
        m_ContactQueue.push_back(std::move(record));
        return;
    }
    // One record per pair across a pause, as for triggers (a body awake in a
    // pause never falls asleep, so its pairs report a touch every frame).
    // Its events are the net change, in an order one step could report:
    // never a stay after an exit, nor an exit before an enter. Only events
    // some report carried are kept, so receivers get nothing they did not
    // ask for.
    CollisionRecord& pending = m_ContactQueue[found->second];
    const bool touchingBefore = pending.touchingBefore;
    const bool touchingNow = (record.events & kKitNotifyOnEndTouch) == 0;
    if (!touchingBefore && !touchingNow)
    {
        // Began and ended within the pause: the enter keeps the points it
        // touched at (an end report has none).
        pending.events = kKitNotifyOnStartTouch | kKitNotifyOnEndTouch;
        return;
    }
    const uint32_t touch = record.events & kKitNotifyOnTouch;
    if (touchingBefore)
        record.events = touchingNow ? touch : uint32_t(kKitNotifyOnEndTouch);
    else
        record.events = kKitNotifyOnStartTouch | touch;
    record.touchingBefore = touchingBefore;
    // The latest contacts, forces and velocity stand.
    pending = std::move(record);
}

void PhysicsManager::QueueJointBreak(const JointBreakRecord& record)
{
    m_JointBreakQueue.push_back(record);
}

// ---- Delivery

void PhysicsManager::DeliverReports()
{
    // Taken out first: a message may lead to another zero-length step's reports.
    std::vector<TriggerRecord> triggers;
    triggers.swap(m_TriggerQueue);
    std::vector<CollisionRecord> collisions;
    collisions.swap(m_ContactQueue);
    std::vector<JointBreakRecord> jointBreaks;
    jointBreaks.swap(m_JointBreakQueue);
    m_PendingTriggers.clear();
    m_PendingCollisions.clear();

    for (TriggerRecord& record : triggers)
    {
        // A record whose colliders are gone has nothing to tell.
        record.trigger = Resolve<Collider>(record.triggerID, CLASS_Collider);
        record.other = Resolve<Collider>(record.otherID, CLASS_Collider);
        if (!record.trigger || !record.other)
            continue;
        const auto deliver = [&record](const MessageIdentifier& message) {
            Send(record.trigger->GetGameObject(), message, MessageData::FromObject(record.other, CLASS_Collider));
            Rigidbody* body = record.other->GetRigidbody();
            Velto::GameObject* target = body ? body->GetGameObject() : record.other->GetGameObject();
            Send(target, message, MessageData::FromObject(record.trigger, CLASS_Collider));
        };
        const bool enter = (record.status & kKitTriggerOnEnter) != 0;
        const bool leave = (record.status & kKitTriggerOnLeave) != 0;
        if (enter)
            deliver(kOnTriggerEnter);
        if (leave)
            deliver(kOnTriggerExit);
        if (!enter && !leave)
            deliver(kOnTriggerStay);
    }

    for (CollisionRecord& record : collisions)
    {
        record.colliderA = Resolve<Collider>(record.colliderAID, CLASS_Collider);
        record.colliderB = Resolve<Collider>(record.colliderBID, CLASS_Collider);
        if (!record.colliderA || !record.colliderB)
            continue;
        record.bodyA = Resolve<Rigidbody>(record.bodyAID, CLASS_Rigidbody);
        record.bodyB = Resolve<Rigidbody>(record.bodyBID, CLASS_Rigidbody);
        for (ContactPointRecord& contact : record.contacts)
        {
            contact.colliderA = Resolve<Collider>(contact.colliderAID, CLASS_Collider);
            contact.colliderB = Resolve<Collider>(contact.colliderBID, CLASS_Collider);
        }
        Velto::GameObject* const sideA =
            record.bodyA ? record.bodyA->GetGameObject() : record.colliderA->GetGameObject();
        Velto::GameObject* const sideB =
            record.bodyB ? record.bodyB->GetGameObject() : record.colliderB->GetGameObject();
        const std::pair<uint32_t, const MessageIdentifier*> messages[] = {
            {kKitNotifyOnStartTouch, &kOnCollisionEnter},
            {kKitNotifyOnEndTouch, &kOnCollisionExit},
            {kKitNotifyOnTouch, &kOnCollisionStay},
        };
        for (const auto& [flag, message] : messages)
        {
            if ((record.events & flag) == 0)
                continue;
            record.flipped = 0;
            Send(sideA, *message, MessageData::FromPointer(&record, kMessageParameterCollision));
            record.flipped = 1;
            Send(sideB, *message, MessageData::FromPointer(&record, kMessageParameterCollision));
        }
    }

    for (const JointBreakRecord& record : jointBreaks)
    {
        // Looked up among live objects only: a joint destroyed since is not read back from its file.
        Velto::Component* joint = Resolve<Velto::Component>(record.jointID, CLASS_Component);
        if (joint && joint->IsActive())
            Send(joint->GetGameObject(), kOnJointBreak, MessageData::FromFloat(record.breakForce));
        joint = Resolve<Velto::Component>(record.jointID, CLASS_Component);
        if (joint && joint->GetGameObject())
        {
            const bool forbidden = Object::IsImmediateDestroyForbidden();
            Object::SetImmediateDestroyForbidden(false);
            DestroyObjectChecked(joint);
            Object::SetImmediateDestroyForbidden(forbidden);
        }
    }
}
