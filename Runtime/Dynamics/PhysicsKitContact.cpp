// Contacts: the broadphase filter, materials combined per contact point, and
// after each step the contact and trigger reports and the contact queries.

#include "Runtime/Dynamics/PhysicsKitImpl.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace
{
// A point slower than this across the contact counts as not sliding and
// takes the combined static friction.
constexpr float kSlidingSpeed = 0.01f;
} // namespace

// ---------------------------------------------------------------------------
// Combining and filtering

float KitCombine(float a, float b, int32_t modeA, int32_t modeB)
{
    const auto valid = [](int32_t mode) { return mode >= kKitCombineAverage && mode <= kKitCombineMax ? mode : 0; };
    switch (std::max(valid(modeA), valid(modeB)))
    {
    case kKitCombineMin: return std::min(a, b);
    case kKitCombineMultiply: return a * b;
    case kKitCombineMax: return std::max(a, b);
    default: return (a + b) * 0.5f;
    }
}

KitShape* KitWorld::ShapeAt(const btCollisionObject* object, int childIndex)
{
    const KitObjectRef* ref = RefOf(object);
    if (!ref)
        return nullptr;
    if (ref->trigger)
        return ref->trigger;
    const btCollisionShape* shape = object->getCollisionShape();
    if (shape->isCompound())
    {
        const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
        if (childIndex < 0 || childIndex >= compound->getNumChildShapes())
            return nullptr;
        shape = compound->getChildShape(childIndex);
    }
    return static_cast<KitShape*>(shape->getUserPointer());
}

bool KitWorld::CanCollide(const KitShape& a, const KitShape& b)
{
    if (&a.getActor() == &b.getActor())
        return false;
    const KitScene& scene = a.getActor().getScene();
    if (!scene.getGroupCollisionFlag(a.getGroup(), b.getGroup()))
        return false;
    return (scene.getShapePairFlags(a, b) & kKitIgnorePair) == 0;
}

bool KitWorld::ShapePair(const btCollisionShape* shape0, const btCollisionShape* shape1)
{
    const KitShape* a = static_cast<const KitShape*>(shape0->getUserPointer());
    const KitShape* b = static_cast<const KitShape*>(shape1->getUserPointer());
    return !a || !b || CanCollide(*a, *b);
}

bool KitWorld::Filter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const
{
    const KitObjectRef* a = RefOf(static_cast<const btCollisionObject*>(proxy0->m_clientObject));
    const KitObjectRef* b = RefOf(static_cast<const btCollisionObject*>(proxy1->m_clientObject));
    if (!a || !b || a->actor == b->actor)
        return false;
    const bool aDynamic = a->actor->isDynamic();
    const bool bDynamic = b->actor->isDynamic();
    if (!aDynamic && !bDynamic)
        return false;
    if (a->trigger && b->trigger)
        return false;
    if ((aDynamic && a->actor->readBodyFlag(kKitBodyDisableCollision)) ||
        (bDynamic && b->actor->readBodyFlag(kKitBodyDisableCollision)))
        return false;
    const bool aKinematic = aDynamic && a->actor->readBodyFlag(kKitBodyKinematic);
    const bool bKinematic = bDynamic && b->actor->readBodyFlag(kKitBodyKinematic);
    if (!a->trigger && !b->trigger && ((aKinematic && !bDynamic) || (bKinematic && !aDynamic)))
        return false;

    // Any solid shape (or the trigger) of one side that may touch one of the
    // other's. Runs for every overlapping pair of moving objects each step,
    // so it allocates nothing.
    const auto anySolid = [](const KitObjectRef& ref, const auto& test) {
        if (ref.trigger)
            return test(*ref.trigger);
        for (uint32_t i = 0; i < ref.actor->getNbShapes(); ++i)
        {
            const KitShape& shape = *ref.actor->getShapes()[i];
            if (!shape.isTrigger() && test(shape))
                return true;
        }
        return false;
    };
    return anySolid(*a, [&](const KitShape& shapeA) {
        return anySolid(*b, [&shapeA](const KitShape& shapeB) { return CanCollide(shapeA, shapeB); });
    });
}

KitWorld::Combined KitWorld::Combine(const KitShape& a, const KitShape& b)
{
    const KitScene& scene = a.getActor().getScene();
    const KitMaterial* materialA = scene.getMaterialFromIndex(a.getMaterial());
    const KitMaterial* materialB = scene.getMaterialFromIndex(b.getMaterial());
    if (!materialA)
        materialA = scene.getMaterialFromIndex(0);
    if (!materialB)
        materialB = scene.getMaterialFromIndex(0);
    const KitMaterialDesc& da = materialA->desc();
    const KitMaterialDesc& db = materialB->desc();
    return Combined{KitCombine(da.staticFriction, db.staticFriction, da.frictionCombineMode, db.frictionCombineMode),
                    KitCombine(da.dynamicFriction, db.dynamicFriction, da.frictionCombineMode, db.frictionCombineMode),
                    KitCombine(da.restitution, db.restitution, da.restitutionCombineMode, db.restitutionCombineMode)};
}

void KitWorld::CombineAtPoint(btManifoldPoint& point, const KitShape* a, const KitShape* b, bool sliding)
{
    if (!a || !b)
        return;
    const Combined combined = Combine(*a, *b);
    point.m_combinedFriction = sliding ? combined.dynamicFriction : combined.staticFriction;
    point.m_combinedRestitution = combined.restitution;
}

bool KitWorld::ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                            const btCollisionObjectWrapper* wrap1, int partId1, int index1)
{
    // The wrappers carry the compound's child, whose user pointer is its kit
    // shape; a mesh's triangle sits one wrapper below its mesh shape.
    const auto shapeOf = [](const btCollisionObjectWrapper* wrap) -> const KitShape* {
        for (; wrap; wrap = wrap->m_parent)
            if (const void* shape = wrap->getCollisionShape()->getUserPointer())
                return static_cast<const KitShape*>(shape);
        return nullptr;
    };
    const KitShape* a = shapeOf(wrap0);
    const KitShape* b = shapeOf(wrap1);
    CombineAtPoint(point, a, b, false);
    // Bullet leaves the index of the deepest part in the point: inside a
    // compound, a mesh's triangle. ShapeAt looks shapes up by the compound
    // child, so the point keeps that (the edge smoothing below reads the
    // triangle from its arguments).
    const auto childIndex = [](const btCollisionObjectWrapper* wrap, int index) {
        while (wrap && wrap->m_parent && wrap->m_parent->m_parent)
            wrap = wrap->m_parent;
        return wrap && wrap->m_parent && wrap->m_parent->getCollisionShape()->isCompound() ? wrap->m_index : index;
    };
    point.m_index0 = childIndex(wrap0, point.m_index0);
    point.m_index1 = childIndex(wrap1, point.m_index1);
    // Smooth sphere collisions: contacts at a static mesh's inner edges take
    // the face normal. Bullet finds the edge table through the object's own
    // shape, so a mesh inside a body's compound is left as it is.
    if (b && b->getType() == kKitTriangleMeshShape && (b->desc().meshFlags & kKitMeshSmoothSphereCollisions) &&
        wrap1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
    {
        const btVector3 normal = point.m_normalWorldOnB;
        btAdjustInternalEdgeContacts(point, wrap1, wrap0, partId1, index1);
        if (point.m_normalWorldOnB != normal && wrap0->getCollisionShape()->isConvex())
        {
            // The contact moves to where the other body meets the face along
            // the face normal: its deepest point, and below it the face's
            // plane. Kept at the old point, a rolling body's point would dip
            // towards the face and bounce it off the edge.
            const btConvexShape* other = static_cast<const btConvexShape*>(wrap0->getCollisionShape());
            const btTransform& otherPose = wrap0->getWorldTransform();
            const btTriangleShape* triangle = static_cast<const btTriangleShape*>(wrap1->getCollisionShape());
            const btTransform& pose = wrap1->getWorldTransform();
            const btVector3& n = point.m_normalWorldOnB;
            const btVector3 deepest =
                otherPose * other->localGetSupportingVertex(otherPose.getBasis().transpose() * -n);
            point.m_positionWorldOnA = deepest;
            point.m_positionWorldOnB = deepest - n * (deepest - pose * triangle->m_vertices1[0]).dot(n);
            point.m_localPointA = wrap0->getCollisionObject()->getWorldTransform().invXform(deepest);
            point.m_localPointB = wrap1->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnB);
            point.m_distance1 = (point.m_positionWorldOnA - point.m_positionWorldOnB).dot(n);
        }
    }
    return true;
}

void KitDynamicsWorld::solveConstraints(btContactSolverInfo& solverInfo)
{
    // Bullet keeps one friction per point and never revisits it: a persisting
    // point takes the static friction while the surfaces do not slide at it
    // and the dynamic one once they do.
    btDispatcher* dispatcher = getDispatcher();
    for (int m = 0; m < dispatcher->getNumManifolds(); ++m)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
        // Many manifolds of near pairs hold no point: their bodies are not read.
        if (manifold->getNumContacts() == 0)
            continue;
        const btCollisionObject* object0 = manifold->getBody0();
        const btCollisionObject* object1 = manifold->getBody1();
        const btRigidBody* body0 = btRigidBody::upcast(object0);
        const btRigidBody* body1 = btRigidBody::upcast(object1);
        // Without a compound every point lies on the same two shapes: their
        // materials are combined once for the manifold.
        const bool perPoint = object0->getCollisionShape()->isCompound() || object1->getCollisionShape()->isCompound();
        std::optional<KitWorld::Combined> shared;
        if (!perPoint)
        {
            const KitShape* a = KitWorld::ShapeAt(object0, 0);
            const KitShape* b = KitWorld::ShapeAt(object1, 0);
            if (!a || !b)
                continue;
            shared = KitWorld::Combine(*a, *b);
        }
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            btManifoldPoint& point = manifold->getContactPoint(p);
            btVector3 velocity(0, 0, 0);
            if (body0)
                velocity +=
                    body0->getVelocityInLocalPoint(point.getPositionWorldOnA() - body0->getCenterOfMassPosition());
            if (body1)
                velocity -=
                    body1->getVelocityInLocalPoint(point.getPositionWorldOnB() - body1->getCenterOfMassPosition());
            const btVector3 tangential = velocity - point.m_normalWorldOnB * velocity.dot(point.m_normalWorldOnB);
            const bool sliding = tangential.length2() > kSlidingSpeed * kSlidingSpeed;
            if (shared)
            {
                point.m_combinedFriction = sliding ? shared->dynamicFriction : shared->staticFriction;
                point.m_combinedRestitution = shared->restitution;
            }
            else
                KitWorld::CombineAtPoint(point, KitWorld::ShapeAt(object0, point.m_index0),
                                         KitWorld::ShapeAt(object1, point.m_index1), sliding);
        }
    }
    btDiscreteDynamicsWorld::solveConstraints(solverInfo);
}

// ---------------------------------------------------------------------------
// Contact and trigger reports

namespace
{
// Two objects, the first as given (triggers) or in address order (actor pairs).
struct ObjectPairKey
{
    const void* first;
    const void* second;
    bool operator==(const ObjectPairKey& other) const { return first == other.first && second == other.second; }
};
struct ObjectPairHash
{
    size_t operator()(const ObjectPairKey& key) const
    {
        const size_t a = std::hash<const void*>()(key.first);
        return a ^ (std::hash<const void*>()(key.second) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
    }
};
ObjectPairKey UnorderedKey(const void* a, const void* b)
{
    return std::less<const void*>()(a, b) ? ObjectPairKey{a, b} : ObjectPairKey{b, a};
}

// Pair to list index, probing one flat array: a step fills thousands of
// these, and a node per pair cost an allocation each.
class PairIndex
{
public:
    explicit PairIndex(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity <<= 1;
        Resize(capacity);
    }
    // The index kept for the key, and whether this call added it.
    std::pair<size_t, bool> emplace(const ObjectPairKey& key, size_t value)
    {
        if ((m_Count + 1) * 2 > m_Slots.size())
        {
            std::vector<Slot> old;
            old.swap(m_Slots);
            Resize(old.size() * 2);
            for (const Slot& slot : old)
                if (slot.used)
                    m_Slots[Probe(slot.key)] = slot;
        }
        Slot& slot = m_Slots[Probe(key)];
        if (slot.used)
            return {slot.value, false};
        slot = Slot{key, value, true};
        ++m_Count;
        return {value, true};
    }
    const size_t* find(const ObjectPairKey& key) const
    {
        const Slot& slot = m_Slots[Probe(key)];
        return slot.used ? &slot.value : nullptr;
    }
    bool contains(const ObjectPairKey& key) const { return find(key) != nullptr; }

private:
    struct Slot
    {
        ObjectPairKey key{nullptr, nullptr};
        size_t value = 0;
        bool used = false;
    };
    void Resize(size_t capacity)
    {
        m_Slots.assign(capacity, Slot{});
        m_Shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --m_Shift;
        m_Count = 0;
    }
    // The key's slot, or the free slot where it would go. Pointers are
    // aligned, so the hash's high bits pick the start.
    size_t Probe(const ObjectPairKey& key) const
    {
        const size_t mask = m_Slots.size() - 1;
        size_t i =
            static_cast<size_t>((static_cast<uint64_t>(ObjectPairHash()(key)) * 0x9e3779b97f4a7c15ull) >> m_Shift);
        while (m_Slots[i].used && !(m_Slots[i].key == key))
            i = (i + 1) & mask;
        return i;
    }
    std::vector<Slot> m_Slots;
    size_t m_Count = 0;
    unsigned m_Shift = 64;
};
} // namespace

void KitScene::ReportContactsAndTriggers(float dt)
{
    // Every field is copied out of Bullet before a report runs: what a report
    // leads to may drop manifolds. Lists keep the manifolds' order, so the
    // reports come in the same order on every run; the maps only find entries.
    const float touchDistance = m_SDK->m_SkinWidth;
    const bool hasForces = dt > 0;
    const float inverseDt = hasForces ? 1.0f / dt : 0.0f;
    const auto quiet = [](const KitActor& actor) { return !actor.isDynamic() || actor.isSleeping(); };

    PairIndex before(m_TouchingPairs.size());
    for (size_t i = 0; i < m_TouchingPairs.size(); ++i)
        before.emplace(UnorderedKey(m_TouchingPairs[i].first, m_TouchingPairs[i].second), i);
    PairIndex overlapsBefore(m_TriggerOverlaps.size());
    for (size_t i = 0; i < m_TriggerOverlaps.size(); ++i)
        overlapsBefore.emplace(ObjectPairKey{m_TriggerOverlaps[i].trigger, m_TriggerOverlaps[i].other}, i);

    std::vector<KitContactPair> contacts;
    std::vector<TouchingPair> touching;
    PairIndex touchingIndex(m_TouchingPairs.size());
    std::vector<bool> wanted;
    std::vector<TriggerOverlap> overlaps;
    PairIndex overlapIndex(m_TriggerOverlaps.size());
    btDispatcher& dispatcher = m_World->dispatcher;
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
    {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        if (manifold->getNumContacts() == 0)
            continue;
        const btCollisionObject* object0 = manifold->getBody0();
        const btCollisionObject* object1 = manifold->getBody1();
        const KitObjectRef* ref0 = KitWorld::RefOf(object0);
        const KitObjectRef* ref1 = KitWorld::RefOf(object1);
        if (!ref0 || !ref1 || ref0->actor == ref1->actor || (ref0->trigger && ref1->trigger))
            continue;

        if (ref0->trigger || ref1->trigger)
        {
            const bool triggerFirst = ref0->trigger != nullptr;
            KitShape* trigger = triggerFirst ? ref0->trigger : ref1->trigger;
            const btCollisionObject* otherObject = triggerFirst ? object1 : object0;
            for (int p = 0; p < manifold->getNumContacts(); ++p)
            {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (point.getDistance() > 0)
                    continue;
                KitShape* other = KitWorld::ShapeAt(otherObject, triggerFirst ? point.m_index1 : point.m_index0);
                if (!other || other->isTrigger() || !KitWorld::CanCollide(*trigger, *other))
                    continue;
                if (overlapIndex.emplace(ObjectPairKey{trigger, other}, overlaps.size()).second)
                    overlaps.push_back({trigger, other, &trigger->getActor(), &other->getActor()});
            }
            continue;
        }

        KitActor* actor0 = ref0->actor;
        KitActor* actor1 = ref1->actor;
        const ObjectPairKey key = UnorderedKey(actor0, actor1);
        KitContactPair* entry = nullptr;
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (point.getDistance() > touchDistance)
                continue;
            if (!entry)
            {
                const auto [found, added] = touchingIndex.emplace(key, touching.size());
                if (added)
                {
                    // The first actor stays first while the touch lasts.
                    const size_t* previous = before.find(key);
                    const bool known = previous != nullptr;
                    touching.push_back(known ? m_TouchingPairs[*previous] : TouchingPair{actor0, actor1});
                    contacts.emplace_back();
                    contacts.back().actors[0] = touching.back().first;
                    contacts.back().actors[1] = touching.back().second;
                    // Most pairs have no receiver: their points are never read.
                    const uint32_t flags = getActorGroupPairFlags(actor0->getGroup(), actor1->getGroup());
                    wanted.push_back((flags & kKitNotifyOnTouch) != 0 || (!known && (flags & kKitNotifyOnStartTouch)));
                }
                if (!wanted[found])
                    break;
                entry = &contacts[found];
            }
            const bool swapped = entry->actors[0] != actor0;
            KitContactPoint out;
            out.shapes[0] = KitWorld::ShapeAt(swapped ? object1 : object0, swapped ? point.m_index1 : point.m_index0);
            out.shapes[1] = KitWorld::ShapeAt(swapped ? object0 : object1, swapped ? point.m_index0 : point.m_index1);
            const btVector3 normal = swapped ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
            out.normal = FromBt(normal);
            out.point = FromBt(swapped ? point.getPositionWorldOnA() : point.getPositionWorldOnB());
            entry->points.push_back(out);
            if (hasForces)
            {
                // Bullet's impulses act on the manifold's first object.
                const float sign = swapped ? -1.0f : 1.0f;
                entry->sumNormalForce += FromBt(point.m_normalWorldOnB * (point.m_appliedImpulse * inverseDt * sign));
                entry->sumFrictionForce += FromBt((point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                                   point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) *
                                                  (inverseDt * sign));
            }
        }
    }

    std::vector<TouchingPair> previous;
    previous.swap(m_TouchingPairs);
    m_TouchingPairs = std::move(touching);
    std::vector<TriggerOverlap> previousOverlaps;
    previousOverlaps.swap(m_TriggerOverlaps);
    m_TriggerOverlaps = overlaps;
    // A report may release a shape or actor: ForgetActor and ForgetShape note
    // it, and no later report of this step names it.
    m_ReleasedActors.clear();
    m_ReleasedShapes.clear();
    m_Reporting = true;
    const auto released = [this](const void* actor, const void* shape1, const void* shape2) {
        return std::find(m_ReleasedActors.begin(), m_ReleasedActors.end(), actor) != m_ReleasedActors.end() ||
               std::find(m_ReleasedShapes.begin(), m_ReleasedShapes.end(), shape1) != m_ReleasedShapes.end() ||
               std::find(m_ReleasedShapes.begin(), m_ReleasedShapes.end(), shape2) != m_ReleasedShapes.end();
    };
    const auto overlapGone = [&released](const TriggerOverlap& overlap) {
        return released(overlap.triggerActor, overlap.trigger, overlap.other) ||
               released(overlap.otherActor, nullptr, nullptr);
    };
    const auto pairGone = [&released](const KitActor* first, const KitActor* second) {
        return released(first, nullptr, nullptr) || released(second, nullptr, nullptr);
    };

    if (m_TriggerReport)
    {
        for (const TriggerOverlap& overlap : overlaps)
        {
            const bool known = overlapsBefore.contains(ObjectPairKey{overlap.trigger, overlap.other});
            const uint32_t status = known ? kKitTriggerOnStay : kKitTriggerOnEnter;
            if (!overlapGone(overlap) && overlap.trigger->getFlag(status))
                m_TriggerReport->onTrigger(*overlap.trigger, *overlap.other, status);
        }
        for (const TriggerOverlap& overlap : previousOverlaps)
            if (!overlapIndex.contains(ObjectPairKey{overlap.trigger, overlap.other}) && !overlapGone(overlap) &&
                overlap.trigger->getFlag(kKitTriggerOnLeave))
                m_TriggerReport->onTrigger(*overlap.trigger, *overlap.other, kKitTriggerOnLeave);
    }

    if (m_ContactReport)
    {
        for (const KitContactPair& pair : contacts)
        {
            if (pairGone(pair.actors[0], pair.actors[1]))
                continue;
            uint32_t events =
                before.contains(UnorderedKey(pair.actors[0], pair.actors[1])) ? 0u : uint32_t(kKitNotifyOnStartTouch);
            if (!quiet(*pair.actors[0]) || !quiet(*pair.actors[1]))
                events |= kKitNotifyOnTouch;
            events &= getActorGroupPairFlags(pair.actors[0]->getGroup(), pair.actors[1]->getGroup());
            if (events)
                m_ContactReport->onContactNotify(pair, events);
        }
        for (const TouchingPair& ended : previous)
        {
            if (touchingIndex.contains(UnorderedKey(ended.first, ended.second)) || pairGone(ended.first, ended.second))
                continue;
            const uint32_t events =
                kKitNotifyOnEndTouch & getActorGroupPairFlags(ended.first->getGroup(), ended.second->getGroup());
            if (!events)
                continue;
            KitContactPair pair;
            pair.actors[0] = ended.first;
            pair.actors[1] = ended.second;
            m_ContactReport->onContactNotify(pair, events);
        }
    }
    m_Reporting = false;
}

void KitScene::ForgetActor(const KitActor& actor)
{
    if (m_Reporting)
        m_ReleasedActors.push_back(&actor);
    std::erase(m_NonFiniteActors, &actor);
    std::erase_if(m_TouchingPairs,
                  [&actor](const TouchingPair& pair) { return pair.first == &actor || pair.second == &actor; });
    std::erase_if(m_TriggerOverlaps, [&actor](const TriggerOverlap& overlap) {
        return overlap.triggerActor == &actor || overlap.otherActor == &actor;
    });
}

void KitScene::ForgetShape(const KitShape& shape)
{
    if (m_Reporting)
    {
        // Its actor's contact pairs end with it; its trigger overlaps too.
        m_ReleasedActors.push_back(&shape.getActor());
        m_ReleasedShapes.push_back(&shape);
    }
    const KitActor* actor = &shape.getActor();
    std::erase_if(m_TouchingPairs,
                  [actor](const TouchingPair& pair) { return pair.first == actor || pair.second == actor; });
    std::erase_if(m_TriggerOverlaps, [&shape](const TriggerOverlap& overlap) {
        return overlap.trigger == &shape || overlap.other == &shape;
    });
}

uint32_t KitScene::getNbContactPoints() const
{
    if (!m_World)
        return 0;
    uint32_t count = 0;
    btDispatcher& dispatcher = m_World->dispatcher;
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
        count += static_cast<uint32_t>(dispatcher.getManifoldByIndexInternal(m)->getNumContacts());
    return count;
}

namespace
{
// Each point of the step's persistent manifolds with the shapes its two sides
// lie on, in the manifolds' order, until `visit` returns true; whether it did.
template <typename Visit>
bool FindContactPoint(btDispatcher& dispatcher, const Visit& visit)
{
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
    {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (visit(point, KitWorld::ShapeAt(manifold->getBody0(), point.m_index0),
                      KitWorld::ShapeAt(manifold->getBody1(), point.m_index1)))
                return true;
        }
    }
    return false;
}
} // namespace

std::vector<std::pair<KitShape*, KitShape*>> KitScene::getTouchingShapePairs() const
{
    std::vector<std::pair<KitShape*, KitShape*>> pairs;
    if (!m_World)
        return pairs;
    FindContactPoint(m_World->dispatcher, [&pairs](const btManifoldPoint& point, KitShape* a, KitShape* b) {
        if (point.getDistance() > 0 || !a || !b)
            return false;
        if (std::less<KitShape*>()(b, a))
            std::swap(a, b);
        if (std::find(pairs.begin(), pairs.end(), std::make_pair(a, b)) == pairs.end())
            pairs.emplace_back(a, b);
        return false;
    });
    return pairs;
}

bool KitScene::getContactMaterial(const KitShape& a, const KitShape& b, float& friction, float& restitution) const
{
    if (!m_World)
        return false;
    return FindContactPoint(m_World->dispatcher,
                            [&](const btManifoldPoint& point, const KitShape* first, const KitShape* second) {
                                if ((first != &a || second != &b) && (first != &b || second != &a))
                                    return false;
                                friction = point.m_combinedFriction;
                                restitution = point.m_combinedRestitution;
                                return true;
                            });
}
