#include "Runtime/Dynamics/PhysicsKit.h"

#include "Runtime/Dynamics/PhysicsKitBullet.h"
#include "Runtime/Dynamics/PhysicsKitMeshImpl.h"

#include "Runtime/Utilities/LogAssert.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>

#if defined(BT_USE_DOUBLE_PRECISION)
#error "The physics kit needs Bullet's single-precision build"
#endif

namespace
{
bool gFailCreation = false;
bool gFailCooking = false;
bool gCookingOpen = false;
KitSDK* gSDK = nullptr;
void (*gReleaseObserver)(KitReleaseEvent) = nullptr;

void NotifyRelease(KitReleaseEvent event)
{
    if (gReleaseObserver)
        gReleaseObserver(event);
}

// A point slower than this across the contact counts as not sliding and
// takes the combined static friction.
constexpr float kSlidingSpeed = 0.01f;

void* KitAllocate(size_t size)
{
    return std::malloc(size);
}

void KitFree(void* memory)
{
    std::free(memory);
}

btVector3 ToBt(const Vector3f& v)
{
    return btVector3(v.x, v.y, v.z);
}

btQuaternion ToBt(const Quaternionf& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}

Vector3f FromBt(const btVector3& v)
{
    return Vector3f(v.x(), v.y(), v.z());
}

Quaternionf FromBt(const btQuaternion& q)
{
    return Quaternionf(q.x(), q.y(), q.z(), q.w());
}

btTransform ToBt(const Vector3f& position, const Quaternionf& rotation)
{
    return btTransform(ToBt(rotation), ToBt(position));
}

bool IsFinite(const Quaternionf& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Bullet's only live channel back to us: its warnings, logged as errors.
class KitOutputStream final : public btIDebugDraw
{
public:
    void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char* warning) override { ErrorString(warning); }
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int) override {}
    // Read every step: non-zero modes would switch deactivation off.
    int getDebugMode() const override { return 0; }
};

float ShapeVolume(const KitShapeDesc& desc)
{
    constexpr float kPi = 3.14159265358979f;
    switch (desc.type)
    {
    case kKitBoxShape: return 8.0f * desc.dimensions.x * desc.dimensions.y * desc.dimensions.z;
    case kKitSphereShape: return 4.0f / 3.0f * kPi * desc.radius * desc.radius * desc.radius;
    case kKitCapsuleShape:
        return kPi * desc.radius * desc.radius * desc.height +
               4.0f / 3.0f * kPi * desc.radius * desc.radius * desc.radius;
    // A triangle surface encloses nothing, so it adds no mass.
    case kKitTriangleMeshShape: return 0;
    case kKitConvexMeshShape: return desc.convexMesh ? desc.convexMesh->getVolume() : 0;
    }
    return 0;
}
} // namespace

// What a Bullet collision object stands for: an actor's solid shapes, or one trigger shape.
struct KitObjectRef
{
    KitActor* actor = nullptr;
    KitShape* trigger = nullptr;
};

struct KitShape::Impl
{
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> triggerObject;
    KitObjectRef ref;
    std::vector<std::pair<const KitShape*, uint32_t>> pairFlags;
};

struct KitActor::Impl
{
    std::unique_ptr<btCollisionObject> object; // btRigidBody when dynamic; none without solid shapes
    std::unique_ptr<btCompoundShape> compound;
    KitObjectRef ref;
    bool dynamic = false;
    bool inWorld = false;
    btTransform pose = btTransform::getIdentity(); // static and holding: the actor frame
    btTransform massLocal = btTransform::getIdentity(); // the body frame in the actor frame
    float mass = 1;
    btVector3 inertia = btVector3(1, 1, 1);
    float linearDrag = 0;
    float angularDrag = 0;
    float maxAngularVelocity = 7;
    float sleepLinear = -1;
    float sleepAngular = -1;
    uint32_t flags = 0;
    int32_t solverIterations = 6;
    btVector3 smoothImpulse = btVector3(0, 0, 0);
    btVector3 smoothAngularImpulse = btVector3(0, 0, 0);
    // The linear velocity the last step began with (after our drag).
    btVector3 stepStartVelocity = btVector3(0, 0, 0);
    // The body frame's pose before the running step: where a body the step
    // made non-finite goes back to.
    btTransform stepStartPose = btTransform::getIdentity();
    bool stepped = false;

    btRigidBody* Body() const { return dynamic ? static_cast<btRigidBody*>(object.get()) : nullptr; }
};

// Our world: |w| held to each body's maximum between the solver and the pose
// integration, and friction chosen per point by sliding before the solver.
class KitDynamicsWorld final : public btDiscreteDynamicsWorld
{
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

protected:
    void integrateTransforms(btScalar timeStep) override;
    void solveConstraints(btContactSolverInfo& solverInfo) override;
};

struct KitWorld
{
    KitOutputStream output;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    KitDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    struct Filter final : btOverlapFilterCallback
    {
        bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;
    } filter;

    static const KitObjectRef* RefOf(const btCollisionObject* object)
    {
        return object ? static_cast<const KitObjectRef*>(object->getUserPointer()) : nullptr;
    }
    // The kit shape a contact point's side lies on.
    static KitShape* ShapeAt(const btCollisionObject* object, int childIndex);
    // The two shapes' materials combined, both frictions and the restitution.
    struct Combined
    {
        float staticFriction;
        float dynamicFriction;
        float restitution;
    };
    static Combined Combine(const KitShape& a, const KitShape& b);
    static void CombineAtPoint(btManifoldPoint& point, const KitShape* a, const KitShape* b, bool sliding);
    static void PreTick(btDynamicsWorld* world, btScalar timeStep);
    static void PostTick(btDynamicsWorld* world, btScalar timeStep);
    static bool ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                             const btCollisionObjectWrapper* wrap1, int, int);
    static bool ShapePair(const btCollisionShape* shape0, const btCollisionShape* shape1);
    static bool CanCollide(const KitShape& a, const KitShape& b);
};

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

void KitDynamicsWorld::integrateTransforms(btScalar timeStep)
{
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        const KitObjectRef* ref = KitWorld::RefOf(body);
        if (!ref || !ref->actor || body->isStaticOrKinematicObject())
            continue;
        const float maximum = ref->actor->getMaxAngularVelocity();
        const btVector3 omega = body->getAngularVelocity();
        const float length = omega.length();
        if (length > maximum && length > 0)
            body->setAngularVelocity(omega * (maximum / length));
    }
    btDiscreteDynamicsWorld::integrateTransforms(timeStep);
}

void KitWorld::PreTick(btDynamicsWorld* world, btScalar timeStep)
{
    KitScene* scene = static_cast<KitScene*>(world->getWorldUserInfo());
    for (KitActor* actor : scene->getActors())
    {
        btRigidBody* body = actor->m_Impl->Body();
        if (body && !body->isStaticOrKinematicObject() && body->isActive())
        {
            // Our drag, not Bullet's (1 - d)^dt with d clamped to 1.
            body->setLinearVelocity(body->getLinearVelocity() *
                                    std::max(0.0f, 1.0f - actor->m_Impl->linearDrag * timeStep));
            body->setAngularVelocity(body->getAngularVelocity() *
                                     std::max(0.0f, 1.0f - actor->m_Impl->angularDrag * timeStep));
        }
        if (body)
        {
            actor->m_Impl->stepStartVelocity = body->getLinearVelocity();
            actor->m_Impl->stepped = true;
        }
    }
    PostTick(world, timeStep);
}

void KitWorld::PostTick(btDynamicsWorld* world, btScalar)
{
    // Triggers follow their actors, so queries between steps find them where the body is.
    KitScene* scene = static_cast<KitScene*>(world->getWorldUserInfo());
    for (KitActor* actor : scene->getActors())
    {
        if (!actor->isDynamic())
            continue;
        // Most actors have no trigger: their pose is only worked out for one.
        std::optional<btTransform> pose;
        for (uint32_t i = 0; i < actor->getNbShapes(); ++i)
        {
            KitShape* shape = actor->getShapes()[i];
            btCollisionObject* trigger = shape->m_Impl->triggerObject.get();
            if (!trigger)
                continue;
            if (!pose)
                pose = ToBt(actor->getGlobalPosition(), actor->getGlobalOrientation());
            trigger->setWorldTransform(*pose * ToBt(shape->m_Desc.localPosition, shape->m_Desc.localRotation));
        }
    }
}

// ---------------------------------------------------------------------------
// Shapes

KitShapeDesc KitShapeDesc::Box(const Vector3f& halfExtents)
{
    KitShapeDesc desc;
    desc.type = kKitBoxShape;
    desc.dimensions = halfExtents;
    return desc;
}

KitShapeDesc KitShapeDesc::Sphere(float radius)
{
    KitShapeDesc desc;
    desc.type = kKitSphereShape;
    desc.radius = radius;
    return desc;
}

KitShapeDesc KitShapeDesc::Capsule(float radius, float height)
{
    KitShapeDesc desc;
    desc.type = kKitCapsuleShape;
    desc.radius = radius;
    desc.height = height;
    return desc;
}

KitShapeDesc KitShapeDesc::TriangleMesh(KitTriangleMesh* mesh)
{
    KitShapeDesc desc;
    desc.type = kKitTriangleMeshShape;
    desc.triangleMesh = mesh;
    return desc;
}

KitShapeDesc KitShapeDesc::ConvexMesh(KitConvexMesh* mesh)
{
    KitShapeDesc desc;
    desc.type = kKitConvexMeshShape;
    desc.convexMesh = mesh;
    return desc;
}

bool KitShapeDesc::isValid() const
{
    if (!IsFinite(localPosition) || !IsFinite(localRotation) || group > 31)
        return false;
    switch (type)
    {
    case kKitBoxShape: return IsFinite(dimensions) && dimensions.x >= 0 && dimensions.y >= 0 && dimensions.z >= 0;
    case kKitSphereShape: return std::isfinite(radius) && radius >= 0;
    case kKitCapsuleShape: return std::isfinite(radius) && radius >= 0 && std::isfinite(height) && height >= 0;
    case kKitTriangleMeshShape: return triangleMesh != nullptr;
    case kKitConvexMeshShape: return convexMesh != nullptr;
    }
    return false;
}

KitShape::KitShape(KitActor& actor, const KitShapeDesc& desc) : m_Actor(&actor), m_Desc(desc), m_Impl(new Impl())
{
    userData = desc.userData;
    m_Impl->ref.actor = &actor;
    m_Impl->ref.trigger = this;
    Rebuild();
}

void KitShape::Rebuild()
{
    const float margin = m_Actor->getScene().m_SDK->m_SkinWidth;
    switch (m_Desc.type)
    {
    case kKitBoxShape:
    {
        auto box = std::make_unique<btBoxShape>(ToBt(m_Desc.dimensions));
        // The box keeps its outer size; the margin lies inside it.
        box->setMargin(
            std::min(margin, std::min(m_Desc.dimensions.x, std::min(m_Desc.dimensions.y, m_Desc.dimensions.z))));
        m_Impl->shape = std::move(box);
        break;
    }
    case kKitSphereShape: m_Impl->shape = std::make_unique<btSphereShape>(m_Desc.radius); break;
    case kKitCapsuleShape: m_Impl->shape = std::make_unique<btCapsuleShape>(m_Desc.radius, m_Desc.height); break;
    case kKitTriangleMeshShape:
    case kKitConvexMeshShape: m_Impl->shape = MakeKitMeshShape(m_Desc, margin); break;
    }
    m_Impl->shape->setUserPointer(this);
    if (isTrigger())
    {
        if (!m_Impl->triggerObject)
        {
            m_Impl->triggerObject = std::make_unique<btCollisionObject>();
            m_Impl->triggerObject->setUserPointer(&m_Impl->ref);
        }
        btCollisionObject& object = *m_Impl->triggerObject;
        object.setCollisionShape(m_Impl->shape.get());
        int flags = btCollisionObject::CF_NO_CONTACT_RESPONSE;
        flags |= m_Actor->isDynamic() ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
        object.setCollisionFlags(flags);
        object.forceActivationState(m_Actor->isDynamic() ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
        const btTransform pose = ToBt(m_Actor->getGlobalPosition(), m_Actor->getGlobalOrientation());
        object.setWorldTransform(pose * ToBt(m_Desc.localPosition, m_Desc.localRotation));
    }
    else
    {
        m_Impl->triggerObject.reset();
    }
}

void KitShape::setGroup(uint16_t group)
{
    if (group > 31 || group == m_Desc.group)
        return;
    m_Desc.group = group;
    // Bullet filters a pair only when it is first found.
    m_Actor->RefreshObjects();
}

void KitShape::setFlag(uint32_t flag, bool on)
{
    const uint32_t flags = on ? (m_Desc.flags | flag) : (m_Desc.flags & ~flag);
    if (flags == m_Desc.flags)
        return;
    const bool wasTrigger = isTrigger();
    m_Desc.flags = flags;
    if (wasTrigger != isTrigger())
        m_Actor->RebuildShapes();
}

void KitShape::setMaterial(uint16_t index)
{
    m_Desc.materialIndex = index;
}

void KitShape::setLocalPose(const Vector3f& position, const Quaternionf& rotation)
{
    if (!IsFinite(position) || !IsFinite(rotation))
        return;
    m_Desc.localPosition = position;
    m_Desc.localRotation = rotation;
    m_Actor->RebuildShapes();
}

void KitShape::setGlobalPose(const Vector3f& position, const Quaternionf& rotation)
{
    const btTransform actorPose = ToBt(m_Actor->getGlobalPosition(), m_Actor->getGlobalOrientation());
    const btTransform local = actorPose.inverse() * ToBt(position, rotation);
    setLocalPose(FromBt(local.getOrigin()), FromBt(local.getRotation()));
}

void KitShape::getGlobalPose(Vector3f& position, Quaternionf& rotation) const
{
    const btTransform pose = ToBt(m_Actor->getGlobalPosition(), m_Actor->getGlobalOrientation()) *
                             ToBt(m_Desc.localPosition, m_Desc.localRotation);
    position = FromBt(pose.getOrigin());
    rotation = FromBt(pose.getRotation());
}

void KitShape::getWorldBounds(Vector3f& min, Vector3f& max) const
{
    Vector3f position;
    Quaternionf rotation;
    getGlobalPose(position, rotation);
    btVector3 lo;
    btVector3 hi;
    m_Impl->shape->getAabb(ToBt(position, rotation), lo, hi);
    min = FromBt(lo);
    max = FromBt(hi);
}

void KitShape::setBoxDimensions(const Vector3f& halfExtents)
{
    if (m_Desc.type != kKitBoxShape || !IsFinite(halfExtents) || halfExtents.x < 0 || halfExtents.y < 0 ||
        halfExtents.z < 0)
        return;
    m_Desc.dimensions = halfExtents;
    m_Actor->RebuildShapes();
}

void KitShape::setRadius(float radius)
{
    if (m_Desc.type == kKitBoxShape || !std::isfinite(radius) || radius < 0)
        return;
    m_Desc.radius = radius;
    m_Actor->RebuildShapes();
}

void KitShape::setHeight(float height)
{
    if (m_Desc.type != kKitCapsuleShape || !std::isfinite(height) || height < 0)
        return;
    m_Desc.height = height;
    m_Actor->RebuildShapes();
}

KitShape::~KitShape()
{
    // Pair flags live on both shapes: the partner forgets this one.
    for (const auto& [partner, flags] : m_Impl->pairFlags)
    {
        auto& list = const_cast<KitShape*>(partner)->m_Impl->pairFlags;
        list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& entry) { return entry.first == this; }),
                   list.end());
    }
}

// ---------------------------------------------------------------------------
// Actors

namespace
{
btEmptyShape& EmptyBodyShape()
{
    // A body whose shapes are all triggers still moves; its own object touches nothing.
    static btEmptyShape shape;
    return shape;
}

bool IsExactIdentity(const btTransform& transform)
{
    const btQuaternion rotation = transform.getRotation();
    return transform.getOrigin() == btVector3(0, 0, 0) && rotation.x() == 0 && rotation.y() == 0 && rotation.z() == 0 &&
           std::fabs(rotation.w()) == 1;
}
} // namespace

KitActor::KitActor(KitScene& scene, const KitActorDesc& desc) : m_Scene(&scene), m_Group(desc.group), m_Impl(new Impl())
{
    userData = desc.userData;
    m_Impl->ref.actor = this;
    m_Impl->dynamic = desc.body != nullptr;
    m_Impl->pose = ToBt(desc.position, desc.rotation);
    const KitSDK& sdk = *scene.m_SDK;
    if (desc.body)
    {
        const KitBodyDesc& body = *desc.body;
        m_Impl->flags = body.flags;
        m_Impl->linearDrag = body.linearDamping;
        m_Impl->angularDrag = body.angularDamping;
        m_Impl->maxAngularVelocity = body.maxAngularVelocity >= 0 ? body.maxAngularVelocity : sdk.m_MaxAngularVelocity;
        m_Impl->sleepLinear = body.sleepLinearVelocity;
        m_Impl->sleepAngular = body.sleepAngularVelocity;
        m_Impl->solverIterations = body.solverIterationCount;
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &EmptyBodyShape(), btVector3(1, 1, 1));
        auto rigidBody = std::make_unique<btRigidBody>(info);
        rigidBody->setUserPointer(&m_Impl->ref);
        rigidBody->setWorldTransform(m_Impl->pose);
        rigidBody->setInterpolationWorldTransform(m_Impl->pose);
        m_Impl->object = std::move(rigidBody);
    }
    for (const KitShapeDesc& shape : desc.shapes)
        m_Shapes.push_back(new KitShape(*this, shape));

    if (desc.body)
    {
        const KitBodyDesc& body = *desc.body;
        const Vector3f& inertia = body.massSpaceInertia;
        if (body.mass > 0 && (inertia.x != 0 || inertia.y != 0 || inertia.z != 0))
        {
            // Complete mass properties (a saved body): taken as they are.
            m_Impl->mass = body.mass;
            m_Impl->inertia = ToBt(inertia);
            m_Impl->massLocal = ToBt(body.massLocalPosition, body.massLocalOrientation);
            Impl& impl = *m_Impl;
            impl.Body()->setWorldTransform(impl.pose * impl.massLocal);
            RebuildShapes();
        }
        else
        {
            RebuildShapes();
            updateMassFromShapes(body.mass > 0 ? 0 : (desc.density > 0 ? desc.density : 1), body.mass);
        }
        btRigidBody* rigidBody = m_Impl->Body();
        rigidBody->setDamping(0, 0); // our drag replaces Bullet's damping
        rigidBody->setLinearVelocity(ToBt(body.linearVelocity));
        rigidBody->setAngularVelocity(ToBt(body.angularVelocity));
        ApplySleepThresholds();
        if (body.sleeping)
            putToSleep();
        else
            wakeUp(body.wakeUpCounter);
    }
    else
    {
        RebuildShapes();
    }
}

KitActor::~KitActor()
{
    // Bullet's constraints point at the body: its joints let go first.
    m_Scene->DetachJoints(*this);
    m_Scene->ForgetActor(*this);
    RemoveFromWorld();
    for (KitShape* shape : m_Shapes)
        delete shape;
}

bool KitActor::isDynamic() const
{
    return m_Impl->dynamic;
}

void KitActor::RemoveFromWorld()
{
    if (!m_Impl->inWorld)
        return;
    btDiscreteDynamicsWorld& world = m_Scene->m_World->world;
    if (btRigidBody* body = m_Impl->Body())
        world.removeRigidBody(body);
    else if (m_Impl->object)
        world.removeCollisionObject(m_Impl->object.get());
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
            if (trigger->getBroadphaseHandle())
                world.removeCollisionObject(trigger);
    m_Impl->inWorld = false;
}

void KitActor::AddToWorld()
{
    if (m_Impl->inWorld || !m_Scene->m_World)
        return;
    btDiscreteDynamicsWorld& world = m_Scene->m_World->world;
    if (btRigidBody* body = m_Impl->Body())
    {
        const int state = body->getActivationState();
        world.addRigidBody(body);
        // Adding sets the world's gravity; our flags and activation come after.
        ApplyMassProps();
        body->forceActivationState(readBodyFlag(kKitBodyKinematic) ? DISABLE_DEACTIVATION : state);
    }
    else if (m_Impl->object)
    {
        world.addCollisionObject(m_Impl->object.get());
    }
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
            world.addCollisionObject(trigger);
    m_Impl->inWorld = true;
}

void KitActor::RefreshObjects()
{
    if (!m_Impl->inWorld)
        return;
    btDiscreteDynamicsWorld& world = m_Scene->m_World->world;
    if (m_Impl->object)
        world.refreshBroadphaseProxy(m_Impl->object.get());
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
            world.refreshBroadphaseProxy(trigger);
}

void KitActor::RebuildShapes()
{
    Impl& impl = *m_Impl;
    const btTransform pose = ToBt(getGlobalPosition(), getGlobalOrientation());
    RemoveFromWorld();
    impl.pose = pose;
    if (btRigidBody* body = impl.Body())
        body->setCollisionShape(&EmptyBodyShape());
    impl.compound.reset();
    std::vector<KitShape*> solids;
    for (KitShape* shape : m_Shapes)
    {
        shape->Rebuild();
        if (!shape->isTrigger())
            solids.push_back(shape);
    }

    btCollisionShape* bodyShape = nullptr;
    const btTransform toBody = impl.dynamic ? impl.massLocal.inverse() : btTransform::getIdentity();
    if (impl.dynamic && solids.size() == 1)
    {
        // One shape at the centre of mass: used directly (Bullet's compound path costs more).
        const btTransform child = toBody * ToBt(solids[0]->m_Desc.localPosition, solids[0]->m_Desc.localRotation);
        if (IsExactIdentity(child))
            bodyShape = solids[0]->m_Impl->shape.get();
    }
    // A static triangle mesh is the object's own shape: Bullet's inner-edge
    // smoothing finds the mesh only there.
    if (!impl.dynamic && solids.size() == 1 && solids[0]->m_Desc.type == kKitTriangleMeshShape &&
        IsExactIdentity(ToBt(solids[0]->m_Desc.localPosition, solids[0]->m_Desc.localRotation)))
        bodyShape = solids[0]->m_Impl->shape.get();
    if (!bodyShape && !solids.empty())
    {
        impl.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(solids.size()));
        for (KitShape* shape : solids)
            impl.compound->addChildShape(toBody * ToBt(shape->m_Desc.localPosition, shape->m_Desc.localRotation),
                                         shape->m_Impl->shape.get());
        bodyShape = impl.compound.get();
    }

    if (btRigidBody* body = impl.Body())
    {
        body->setCollisionShape(bodyShape ? bodyShape : &EmptyBodyShape());
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        body->setWorldTransform(pose * impl.massLocal);
        body->setInterpolationWorldTransform(pose * impl.massLocal);
        ApplyMassProps();
    }
    else if (!bodyShape)
    {
        impl.object.reset();
    }
    else
    {
        if (!impl.object)
        {
            impl.object = std::make_unique<btCollisionObject>();
            impl.object->setUserPointer(&impl.ref);
        }
        impl.object->setCollisionShape(bodyShape);
        impl.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                       btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        impl.object->setWorldTransform(pose);
    }
    ApplyContinuousCollision();
    PlaceTriggers();
    AddToWorld();
}

void KitActor::ApplyContinuousCollision()
{
    btRigidBody* body = m_Impl->Body();
    if (!body)
        return;
    float radius = 0;
    if (m_Scene->m_SDK->m_ContinuousCollision != 0)
        for (const KitShape* shape : m_Shapes)
            if (const KitCCDSkeleton* skeleton = shape->m_Desc.ccdSkeleton)
            {
                const float r = skeleton->getSweptRadius();
                if (r > 0 && (radius == 0 || r < radius))
                    radius = r;
            }
    body->setCcdMotionThreshold(radius);
    body->setCcdSweptSphereRadius(radius);
}

float KitActor::getCCDMotionThreshold() const
{
    const btRigidBody* body = m_Impl->Body();
    return body ? body->getCcdMotionThreshold() : 0;
}

float KitActor::getCCDSweptSphereRadius() const
{
    const btRigidBody* body = m_Impl->Body();
    return body ? body->getCcdSweptSphereRadius() : 0;
}

void KitActor::PlaceTriggers()
{
    const btTransform pose = ToBt(getGlobalPosition(), getGlobalOrientation());
    for (KitShape* shape : m_Shapes)
        if (btCollisionObject* trigger = shape->m_Impl->triggerObject.get())
        {
            trigger->setWorldTransform(pose * ToBt(shape->m_Desc.localPosition, shape->m_Desc.localRotation));
            if (m_Impl->inWorld)
                m_Scene->m_World->world.updateSingleAabb(trigger);
        }
}

void KitActor::ApplyMassProps()
{
    btRigidBody* body = m_Impl->Body();
    if (!body)
        return;
    const uint32_t flags = m_Impl->flags;
    body->setLinearFactor(btVector3((flags & kKitBodyFrozenPosX) ? 0 : 1, (flags & kKitBodyFrozenPosY) ? 0 : 1,
                                    (flags & kKitBodyFrozenPosZ) ? 0 : 1));
    body->setAngularFactor(btVector3((flags & kKitBodyFrozenRotX) ? 0 : 1, (flags & kKitBodyFrozenRotY) ? 0 : 1,
                                     (flags & kKitBodyFrozenRotZ) ? 0 : 1));
    int collisionFlags = body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
    if (flags & kKitBodyKinematic)
    {
        // Bullet's kinematic bodies have no mass; ours keeps it for later.
        body->setMassProps(0, btVector3(0, 0, 0));
        collisionFlags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    else
    {
        body->setMassProps(m_Impl->mass, m_Impl->inertia);
        collisionFlags &= ~btCollisionObject::CF_STATIC_OBJECT;
    }
    body->setCollisionFlags(collisionFlags);
    body->updateInertiaTensor();
    if (flags & kKitBodyDisableGravity)
    {
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(btVector3(0, 0, 0));
    }
    else
    {
        body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(ToBt(m_Scene->m_Gravity));
    }
}

void KitActor::ApplySleepThresholds()
{
    if (btRigidBody* body = m_Impl->Body())
    {
        const KitSDK& sdk = *m_Scene->m_SDK;
        const float linear = m_Impl->sleepLinear >= 0 ? m_Impl->sleepLinear : std::sqrt(sdk.m_SleepLinVelSquared);
        const float angular = m_Impl->sleepAngular >= 0 ? m_Impl->sleepAngular : std::sqrt(sdk.m_SleepAngVelSquared);
        body->setSleepingThresholds(linear, angular);
    }
}

void KitActor::setGlobalPosition(const Vector3f& position)
{
    setGlobalPose(position, getGlobalOrientation());
}

void KitActor::setGlobalOrientation(const Quaternionf& rotation)
{
    setGlobalPose(getGlobalPosition(), rotation);
}

void KitActor::setGlobalPose(const Vector3f& position, const Quaternionf& rotation)
{
    if (!IsFinite(position) || !IsFinite(rotation))
        return;
    Impl& impl = *m_Impl;
    impl.pose = ToBt(position, rotation);
    if (btRigidBody* body = impl.Body())
    {
        body->setWorldTransform(impl.pose * impl.massLocal);
        body->setInterpolationWorldTransform(impl.pose * impl.massLocal);
    }
    else if (impl.object)
    {
        impl.object->setWorldTransform(impl.pose);
    }
    if (impl.inWorld && impl.object)
        m_Scene->m_World->world.updateSingleAabb(impl.object.get());
    PlaceTriggers();
}

Vector3f KitActor::getGlobalPosition() const
{
    if (const btRigidBody* body = m_Impl->Body())
        return FromBt((body->getWorldTransform() * m_Impl->massLocal.inverse()).getOrigin());
    return FromBt(m_Impl->pose.getOrigin());
}

Quaternionf KitActor::getGlobalOrientation() const
{
    if (const btRigidBody* body = m_Impl->Body())
        return FromBt((body->getWorldTransform() * m_Impl->massLocal.inverse()).getRotation());
    return FromBt(m_Impl->pose.getRotation());
}

void KitActor::moveGlobalPose(const Vector3f& position, const Quaternionf& rotation)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !readBodyFlag(kKitBodyKinematic) || !IsFinite(position) || !IsFinite(rotation))
        return;
    // The step derives the velocity from the last pose to this one, so the
    // body pushes what lies in its way.
    body->setWorldTransform(ToBt(position, rotation) * m_Impl->massLocal);
    PlaceTriggers();
}

void KitActor::moveGlobalPosition(const Vector3f& position)
{
    moveGlobalPose(position, getGlobalOrientation());
}

void KitActor::moveGlobalOrientation(const Quaternionf& rotation)
{
    moveGlobalPose(getGlobalPosition(), rotation);
}

KitShape* KitActor::createShape(const KitShapeDesc& desc)
{
    if (!desc.isValid())
        return nullptr;
    KitShape* shape = new KitShape(*this, desc);
    m_Shapes.push_back(shape);
    RebuildShapes();
    return shape;
}

void KitActor::releaseShape(KitShape& shape)
{
    const auto found = std::find(m_Shapes.begin(), m_Shapes.end(), &shape);
    if (found == m_Shapes.end())
        return;
    m_Scene->ForgetShape(shape);
    RemoveFromWorld();
    m_Shapes.erase(found);
    delete &shape;
    RebuildShapes();
}

void KitActor::setCMassOffsetLocalPosition(const Vector3f& position)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !IsFinite(position))
        return;
    const btTransform pose = ToBt(getGlobalPosition(), getGlobalOrientation());
    m_Impl->massLocal.setOrigin(ToBt(position));
    body->setWorldTransform(pose * m_Impl->massLocal);
    RebuildShapes();
}

Vector3f KitActor::getCMassLocalPosition() const
{
    return FromBt(m_Impl->massLocal.getOrigin());
}

void KitActor::setMass(float mass)
{
    if (!m_Impl->dynamic || !std::isfinite(mass) || mass <= 0)
        return;
    m_Impl->mass = mass;
    ApplyMassProps();
}

float KitActor::getMass() const
{
    return m_Impl->dynamic ? m_Impl->mass : 0;
}

void KitActor::setMassSpaceInertiaTensor(const Vector3f& inertia)
{
    if (!m_Impl->dynamic || !IsFinite(inertia) || inertia.x < 0 || inertia.y < 0 || inertia.z < 0)
        return;
    m_Impl->inertia = ToBt(inertia);
    ApplyMassProps();
}

Vector3f KitActor::getMassSpaceInertiaTensor() const
{
    return m_Impl->dynamic ? FromBt(m_Impl->inertia) : Vector3f(0, 0, 0);
}

bool KitActor::updateMassFromShapes(float density, float totalMass)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !std::isfinite(density) || !std::isfinite(totalMass))
        return false;
    std::vector<KitShape*> solids;
    float volume = 0;
    for (KitShape* shape : m_Shapes)
        if (!shape->isTrigger())
        {
            solids.push_back(shape);
            volume += ShapeVolume(shape->m_Desc);
        }
    btCompoundShape compound(false, static_cast<int>(solids.size()));
    std::vector<btScalar> masses;
    float mass = 0;
    for (KitShape* shape : solids)
    {
        // A shape without volume weighs nothing.
        const float share = ShapeVolume(shape->m_Desc);
        const float shapeMass = totalMass > 0 ? (volume > 0 ? totalMass * share / volume : 0) : density * share;
        if (shapeMass <= 0)
            continue;
        compound.addChildShape(ToBt(shape->m_Desc.localPosition, shape->m_Desc.localRotation),
                               shape->m_Impl->shape.get());
        masses.push_back(shapeMass);
        mass += shapeMass;
    }
    const btTransform pose = ToBt(getGlobalPosition(), getGlobalOrientation());
    if (mass > 0)
    {
        btTransform principal;
        btVector3 inertia;
        compound.calculatePrincipalAxisTransform(masses.data(), principal, inertia);
        m_Impl->mass = mass;
        m_Impl->inertia = inertia;
        m_Impl->massLocal = principal;
    }
    else
    {
        m_Impl->mass = totalMass > 0 ? totalMass : 1;
        m_Impl->inertia = btVector3(1, 1, 1) * m_Impl->mass;
        m_Impl->massLocal = btTransform::getIdentity();
    }
    body->setWorldTransform(pose * m_Impl->massLocal);
    RebuildShapes();
    return true;
}

void KitActor::setLinearDamping(float drag)
{
    if (std::isfinite(drag))
        m_Impl->linearDrag = std::max(drag, 0.0f);
}

float KitActor::getLinearDamping() const
{
    return m_Impl->linearDrag;
}

void KitActor::setAngularDamping(float drag)
{
    if (std::isfinite(drag))
        m_Impl->angularDrag = std::max(drag, 0.0f);
}

float KitActor::getAngularDamping() const
{
    return m_Impl->angularDrag;
}

void KitActor::setLinearVelocity(const Vector3f& velocity)
{
    if (btRigidBody* body = m_Impl->Body(); body && IsFinite(velocity))
        body->setLinearVelocity(ToBt(velocity));
}

Vector3f KitActor::getLinearVelocity() const
{
    const btRigidBody* body = m_Impl->Body();
    return body ? FromBt(body->getLinearVelocity()) : Vector3f(0, 0, 0);
}

Vector3f KitActor::getStepStartLinearVelocity() const
{
    const btRigidBody* body = m_Impl->Body();
    if (!body)
        return Vector3f(0, 0, 0);
    return FromBt(m_Impl->stepped ? m_Impl->stepStartVelocity : body->getLinearVelocity());
}

void KitActor::setAngularVelocity(const Vector3f& velocity)
{
    if (btRigidBody* body = m_Impl->Body(); body && IsFinite(velocity))
        body->setAngularVelocity(ToBt(velocity));
}

Vector3f KitActor::getAngularVelocity() const
{
    const btRigidBody* body = m_Impl->Body();
    return body ? FromBt(body->getAngularVelocity()) : Vector3f(0, 0, 0);
}

void KitActor::setMaxAngularVelocity(float maximum)
{
    if (std::isfinite(maximum) && maximum >= 0)
        m_Impl->maxAngularVelocity = maximum;
}

float KitActor::getMaxAngularVelocity() const
{
    return m_Impl->maxAngularVelocity;
}

void KitActor::setSleepLinearVelocity(float threshold)
{
    m_Impl->sleepLinear = threshold;
    ApplySleepThresholds();
}

void KitActor::setSleepAngularVelocity(float threshold)
{
    m_Impl->sleepAngular = threshold;
    ApplySleepThresholds();
}

namespace
{
// The world inertia tensor times a vector.
btVector3 WorldInertiaTimes(const btRigidBody& body, const btVector3& inertia, const btVector3& v)
{
    const btMatrix3x3& basis = body.getWorldTransform().getBasis();
    return basis * (inertia * (basis.transpose() * v));
}
} // namespace

void KitActor::addForce(const Vector3f& force, KitForceMode mode, bool wake)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !IsFinite(force) || readBodyFlag(kKitBodyKinematic))
        return;
    const btVector3 f = ToBt(force);
    const float mass = m_Impl->mass;
    switch (mode)
    {
    case kKitForce: body->applyCentralForce(f); break;
    case kKitImpulse: body->setLinearVelocity(body->getLinearVelocity() + f * body->getLinearFactor() / mass); break;
    case kKitVelocityChange: body->setLinearVelocity(body->getLinearVelocity() + f * body->getLinearFactor()); break;
    case kKitSmoothImpulse: m_Impl->smoothImpulse += f; break;
    case kKitSmoothVelocityChange: m_Impl->smoothImpulse += f * mass; break;
    case kKitAcceleration: body->applyCentralForce(f * mass); break;
    }
    if (wake)
        wakeUp();
}

void KitActor::addLocalForce(const Vector3f& force, KitForceMode mode, bool wake)
{
    addForce(FromBt(quatRotate(ToBt(getGlobalOrientation()), ToBt(force))), mode, wake);
}

void KitActor::addTorque(const Vector3f& torque, KitForceMode mode, bool wake)
{
    btRigidBody* body = m_Impl->Body();
    if (!body || !IsFinite(torque) || readBodyFlag(kKitBodyKinematic))
        return;
    const btVector3 t = ToBt(torque);
    switch (mode)
    {
    case kKitForce: body->applyTorque(t); break;
    case kKitImpulse: body->applyTorqueImpulse(t); break;
    case kKitVelocityChange: body->setAngularVelocity(body->getAngularVelocity() + t * body->getAngularFactor()); break;
    case kKitSmoothImpulse: m_Impl->smoothAngularImpulse += t; break;
    case kKitSmoothVelocityChange: m_Impl->smoothAngularImpulse += WorldInertiaTimes(*body, m_Impl->inertia, t); break;
    case kKitAcceleration: body->applyTorque(WorldInertiaTimes(*body, m_Impl->inertia, t)); break;
    }
    if (wake)
        wakeUp();
}

void KitActor::addLocalTorque(const Vector3f& torque, KitForceMode mode, bool wake)
{
    addTorque(FromBt(quatRotate(ToBt(getGlobalOrientation()), ToBt(torque))), mode, wake);
}

bool KitActor::isSleeping() const
{
    const btRigidBody* body = m_Impl->Body();
    return body && body->getActivationState() == ISLAND_SLEEPING;
}

void KitActor::wakeUp(float wakeCounter)
{
    btRigidBody* body = m_Impl->Body();
    if (!body)
        return;
    body->forceActivationState(readBodyFlag(kKitBodyKinematic) ? DISABLE_DEACTIVATION : ACTIVE_TAG);
    // Bullet counts time below the thresholds up to 0.4 s; we count the wake counter down.
    body->setDeactivationTime(std::max(0.0f, gDeactivationTime - wakeCounter));
}

void KitActor::putToSleep()
{
    btRigidBody* body = m_Impl->Body();
    if (!body || readBodyFlag(kKitBodyKinematic))
        return;
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->forceActivationState(ISLAND_SLEEPING);
}

void KitActor::raiseBodyFlag(uint32_t flag)
{
    const uint32_t flags = m_Impl->flags | flag;
    if (!m_Impl->dynamic || flags == m_Impl->flags)
        return;
    const bool kinematicChanged = (flags ^ m_Impl->flags) & kKitBodyKinematic;
    m_Impl->flags = flags;
    if (kinematicChanged)
    {
        // Bullet sorts bodies by kind when they enter the world.
        RemoveFromWorld();
        ApplyMassProps();
        AddToWorld();
        RefreshObjects();
    }
    else
        ApplyMassProps();
}

void KitActor::clearBodyFlag(uint32_t flag)
{
    const uint32_t flags = m_Impl->flags & ~flag;
    if (!m_Impl->dynamic || flags == m_Impl->flags)
        return;
    const bool kinematicChanged = (flags ^ m_Impl->flags) & kKitBodyKinematic;
    m_Impl->flags = flags;
    if (kinematicChanged)
    {
        RemoveFromWorld();
        ApplyMassProps();
        AddToWorld();
        RefreshObjects();
        wakeUp();
    }
    else
        ApplyMassProps();
}

bool KitActor::readBodyFlag(uint32_t flag) const
{
    return (m_Impl->flags & flag) != 0;
}

void KitActor::setSolverIterationCount(int32_t count)
{
    m_Impl->solverIterations = count;
}

int32_t KitActor::getSolverIterationCount() const
{
    return m_Impl->solverIterations;
}

bool KitActor::saveBodyToDesc(KitBodyDesc& desc) const
{
    const btRigidBody* body = m_Impl->Body();
    if (!body)
        return false;
    desc.massLocalPosition = FromBt(m_Impl->massLocal.getOrigin());
    desc.massLocalOrientation = FromBt(m_Impl->massLocal.getRotation());
    desc.massSpaceInertia = FromBt(m_Impl->inertia);
    desc.mass = m_Impl->mass;
    desc.linearVelocity = getLinearVelocity();
    desc.angularVelocity = getAngularVelocity();
    desc.linearDamping = m_Impl->linearDrag;
    desc.angularDamping = m_Impl->angularDrag;
    desc.maxAngularVelocity = m_Impl->maxAngularVelocity;
    desc.sleepLinearVelocity = m_Impl->sleepLinear;
    desc.sleepAngularVelocity = m_Impl->sleepAngular;
    desc.flags = m_Impl->flags;
    desc.solverIterationCount = m_Impl->solverIterations;
    desc.sleeping = isSleeping();
    desc.wakeUpCounter = std::max(0.0f, gDeactivationTime - body->getDeactivationTime());
    return true;
}

// ---------------------------------------------------------------------------
// Scenes

KitScene::KitScene(KitSDK& sdk, const KitSceneDesc& desc) : m_SDK(&sdk), m_Gravity(desc.gravity)
{
    std::fill(std::begin(m_GroupCollision), std::end(m_GroupCollision), ~0u);
    m_Materials.push_back(new KitMaterial(0, KitMaterialDesc()));
    if (desc.holding)
        return;
    m_World = new KitWorld();
    btDiscreteDynamicsWorld& world = m_World->world;
    world.setDebugDrawer(&m_World->output);
    world.getPairCache()->setOverlapFilterCallback(&m_World->filter);
    world.setInternalTickCallback(&KitWorld::PreTick, this, true);
    world.setInternalTickCallback(&KitWorld::PostTick, this, false);
    world.setGravity(ToBt(m_Gravity));
    world.getSolverInfo().m_numIterations = 6;
    world.getSolverInfo().m_restitutionVelocityThreshold = -sdk.m_BounceThreshold;
}

KitScene::~KitScene()
{
    // Their holders may outlive the scene: they let go first.
    if (KitReleaseListener* listener = m_SDK->m_ReleaseListener)
    {
        for (KitJoint* joint : m_Joints)
            listener->onJointReleased(*joint);
        for (KitActor* actor : m_Actors)
        {
            for (KitShape* shape : actor->m_Shapes)
                listener->onShapeReleased(*shape);
            listener->onActorReleased(*actor);
        }
    }
    ReleaseAllJoints();
    for (KitActor* actor : m_Actors)
        delete actor;
    m_Actors.clear();
    for (KitMaterial* material : m_Materials)
        delete material;
    delete m_World;
}

void KitScene::setGravity(const Vector3f& gravity)
{
    if (!IsFinite(gravity))
        return;
    m_Gravity = gravity;
    if (m_World)
        m_World->world.setGravity(ToBt(gravity));
}

void KitScene::setTiming(float maxTimestep, uint32_t maxIterations)
{
    m_MaxTimestep = maxTimestep;
    m_MaxIterations = maxIterations;
}

void KitScene::setSolverIterationCount(int32_t count)
{
    if (m_World)
        m_World->world.getSolverInfo().m_numIterations = std::max(count, 1);
}

int32_t KitScene::getSolverIterationCount() const
{
    return m_World ? m_World->world.getSolverInfo().m_numIterations : 0;
}

void KitScene::setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable)
{
    if (group1 > 31 || group2 > 31 || getGroupCollisionFlag(group1, group2) == enable)
        return;
    if (enable)
    {
        m_GroupCollision[group1] |= 1u << group2;
        m_GroupCollision[group2] |= 1u << group1;
    }
    else
    {
        m_GroupCollision[group1] &= ~(1u << group2);
        m_GroupCollision[group2] &= ~(1u << group1);
    }
    RefilterGroups(group1, group2);
}

bool KitScene::getGroupCollisionFlag(uint16_t group1, uint16_t group2) const
{
    return group1 < 32 && group2 < 32 && (m_GroupCollision[group1] >> group2 & 1u) != 0;
}

void KitScene::RefilterGroups(uint16_t group1, uint16_t group2)
{
    for (KitActor* actor : m_Actors)
        for (uint32_t i = 0; i < actor->getNbShapes(); ++i)
        {
            const uint16_t group = actor->getShapes()[i]->getGroup();
            if (group == group1 || group == group2)
            {
                actor->RefreshObjects();
                break;
            }
        }
}

void KitScene::setActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags)
{
    if (group1 < 3 && group2 < 3)
        m_ActorGroupPairFlags[group1][group2] = flags;
}

uint32_t KitScene::getActorGroupPairFlags(uint16_t group1, uint16_t group2) const
{
    return group1 < 3 && group2 < 3 ? m_ActorGroupPairFlags[group1][group2] : 0;
}

void KitScene::setShapePairFlags(KitShape& a, KitShape& b, uint32_t flags)
{
    if (&a == &b)
        return;
    const auto store = [](KitShape& shape, const KitShape& partner, uint32_t value) {
        auto& list = shape.m_Impl->pairFlags;
        const auto found =
            std::find_if(list.begin(), list.end(), [&partner](const auto& entry) { return entry.first == &partner; });
        if (found != list.end())
        {
            if (value)
                found->second = value;
            else
                list.erase(found);
        }
        else if (value)
            list.emplace_back(&partner, value);
    };
    store(a, b, flags);
    store(b, a, flags);
    a.getActor().RefreshObjects();
    b.getActor().RefreshObjects();
}

uint32_t KitScene::getShapePairFlags(const KitShape& a, const KitShape& b) const
{
    for (const auto& [partner, flags] : a.m_Impl->pairFlags)
        if (partner == &b)
            return flags;
    return 0;
}

KitMaterial* KitScene::createMaterial(const KitMaterialDesc& desc)
{
    size_t index = 1;
    while (index < m_Materials.size() && m_Materials[index])
        ++index;
    if (index > 0xFFFF)
        return nullptr;
    KitMaterial* material = new KitMaterial(static_cast<uint16_t>(index), desc);
    if (index == m_Materials.size())
        m_Materials.push_back(material);
    else
        m_Materials[index] = material;
    return material;
}

void KitScene::releaseMaterial(KitMaterial& material)
{
    const uint16_t index = material.getMaterialIndex();
    // The default material lives as long as the scene.
    if (index == 0 || index >= m_Materials.size() || m_Materials[index] != &material)
        return;
    m_Materials[index] = nullptr;
    delete &material;
    NotifyRelease(kKitReleasedMaterial);
}

KitMaterial* KitScene::getMaterialFromIndex(uint16_t index) const
{
    return index < m_Materials.size() ? m_Materials[index] : nullptr;
}

uint32_t KitScene::getNbMaterials() const
{
    return static_cast<uint32_t>(std::count_if(m_Materials.begin(), m_Materials.end(),
                                               [](const KitMaterial* material) { return material != nullptr; }));
}

KitActor* KitScene::createActor(const KitActorDesc& desc)
{
    if (!IsFinite(desc.position) || !IsFinite(desc.rotation) || !std::isfinite(desc.density))
        return nullptr;
    for (const KitShapeDesc& shape : desc.shapes)
        if (!shape.isValid())
            return nullptr;
    if (desc.body && (!std::isfinite(desc.body->mass) || !IsFinite(desc.body->linearVelocity) ||
                      !IsFinite(desc.body->angularVelocity) || !IsFinite(desc.body->massSpaceInertia) ||
                      !IsFinite(desc.body->massLocalPosition) || !IsFinite(desc.body->massLocalOrientation)))
        return nullptr;
    KitActor* actor = new KitActor(*this, desc);
    m_Actors.push_back(actor);
    return actor;
}

void KitScene::releaseActor(KitActor& actor)
{
    const auto found = std::find(m_Actors.begin(), m_Actors.end(), &actor);
    if (found == m_Actors.end())
        return;
    m_Actors.erase(found);
    delete &actor;
}

uint32_t KitScene::getNbActors() const
{
    return static_cast<uint32_t>(m_Actors.size());
}

uint32_t KitScene::getNbStaticShapes() const
{
    uint32_t count = 0;
    for (const KitActor* actor : m_Actors)
        if (!actor->isDynamic())
            count += actor->getNbShapes();
    return count;
}

namespace
{
bool IsFinite(const btVector3& v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

bool HasFiniteState(const btRigidBody& body)
{
    const btTransform& pose = body.getWorldTransform();
    const btMatrix3x3& basis = pose.getBasis();
    return IsFinite(pose.getOrigin()) && IsFinite(basis[0]) && IsFinite(basis[1]) && IsFinite(basis[2]) &&
           IsFinite(body.getLinearVelocity()) && IsFinite(body.getAngularVelocity());
}
} // namespace

void KitScene::RestoreNonFiniteBodies()
{
    for (KitActor* actor : m_Actors)
    {
        KitActor::Impl& impl = *actor->m_Impl;
        btRigidBody* body = impl.Body();
        if (!body || HasFiniteState(*body))
            continue;
        // Its contact points and bounds hold the bad values too: it leaves the
        // world with them and comes back at the pose the step began with.
        actor->RemoveFromWorld();
        body->setWorldTransform(impl.stepStartPose);
        body->setInterpolationWorldTransform(impl.stepStartPose);
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
        body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
        body->clearForces();
        impl.smoothImpulse.setZero();
        impl.smoothAngularImpulse.setZero();
        impl.stepStartVelocity.setZero();
        actor->AddToWorld();
        actor->putToSleep();
        actor->PlaceTriggers();
        m_NonFiniteActors.push_back(actor);
    }
}

void KitScene::simulate(float dt)
{
    m_NonFiniteActors.clear();
    if (!m_World || !std::isfinite(dt) || dt < 0)
        return;
    if (dt > 0)
    {
        for (KitActor* actor : m_Actors)
        {
            KitActor::Impl& impl = *actor->m_Impl;
            btRigidBody* body = impl.Body();
            if (!body)
                continue;
            impl.stepStartPose = body->getWorldTransform();
            // Smooth forms: the impulse spread over this step as a force.
            if (!impl.smoothImpulse.isZero())
                body->applyCentralForce(impl.smoothImpulse / dt);
            if (!impl.smoothAngularImpulse.isZero())
                body->applyTorque(impl.smoothAngularImpulse / dt);
            impl.smoothImpulse.setZero();
            impl.smoothAngularImpulse.setZero();
        }
        PrepareJoints(dt);
        // Exactly dt in one step, no interpolation of Bullet's own.
        m_World->world.stepSimulation(dt, 0);
        RestoreNonFiniteBodies();
        CheckJointBreaks();
    }
    else
    {
        m_World->world.performDiscreteCollisionDetection();
    }
    ReportContactsAndTriggers(dt);
}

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

std::vector<std::pair<KitShape*, KitShape*>> KitScene::getTouchingShapePairs() const
{
    std::vector<std::pair<KitShape*, KitShape*>> pairs;
    if (!m_World)
        return pairs;
    btDispatcher& dispatcher = m_World->dispatcher;
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
    {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (point.getDistance() > 0)
                continue;
            KitShape* a = KitWorld::ShapeAt(manifold->getBody0(), point.m_index0);
            KitShape* b = KitWorld::ShapeAt(manifold->getBody1(), point.m_index1);
            if (!a || !b)
                continue;
            if (std::less<KitShape*>()(b, a))
                std::swap(a, b);
            if (std::find(pairs.begin(), pairs.end(), std::make_pair(a, b)) == pairs.end())
                pairs.emplace_back(a, b);
        }
    }
    return pairs;
}

bool KitScene::getContactMaterial(const KitShape& a, const KitShape& b, float& friction, float& restitution) const
{
    if (!m_World)
        return false;
    btDispatcher& dispatcher = m_World->dispatcher;
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
    {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            const KitShape* first = KitWorld::ShapeAt(manifold->getBody0(), point.m_index0);
            const KitShape* second = KitWorld::ShapeAt(manifold->getBody1(), point.m_index1);
            if ((first == &a && second == &b) || (first == &b && second == &a))
            {
                friction = point.m_combinedFriction;
                restitution = point.m_combinedRestitution;
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// SDK

KitSDK::KitSDK() = default;

KitCCDSkeleton::KitCCDSkeleton(const KitSimpleTriangleMesh& mesh)
    : m_Points(mesh.points, mesh.points + mesh.numVertices),
      m_Triangles(mesh.triangles, mesh.triangles + static_cast<size_t>(mesh.numTriangles) * 3)
{
}

float KitCCDSkeleton::getSweptRadius() const
{
    if (m_Points.empty())
        return 0;
    Vector3f lo = m_Points[0];
    Vector3f hi = m_Points[0];
    for (const Vector3f& p : m_Points)
    {
        lo = Vector3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vector3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    return 0.5f * std::min(hi.x - lo.x, std::min(hi.y - lo.y, hi.z - lo.z));
}

KitCCDSkeleton* KitSDK::createCCDSkeleton(const KitSimpleTriangleMesh& mesh)
{
    if (!mesh.points || !mesh.triangles || mesh.numVertices == 0 || mesh.numTriangles == 0)
        return nullptr;
    for (uint32_t i = 0; i < mesh.numVertices; ++i)
        if (!IsFinite(mesh.points[i]))
            return nullptr;
    for (uint32_t i = 0; i < mesh.numTriangles * 3; ++i)
        if (mesh.triangles[i] >= mesh.numVertices)
            return nullptr;
    KitCCDSkeleton* skeleton = new KitCCDSkeleton(mesh);
    m_Skeletons.push_back(skeleton);
    return skeleton;
}

void KitSDK::releaseCCDSkeleton(KitCCDSkeleton& skeleton)
{
    const auto found = std::find(m_Skeletons.begin(), m_Skeletons.end(), &skeleton);
    if (found == m_Skeletons.end())
        return;
    m_Skeletons.erase(found);
    delete &skeleton;
}

KitSDK::~KitSDK()
{
    while (!m_Scenes.empty())
        releaseScene(*m_Scenes.back());
    for (KitCCDSkeleton* skeleton : m_Skeletons)
        delete skeleton;
    m_Skeletons.clear();
    ReleaseAllMeshes();
    if (gSDK == this)
    {
        gSDK = nullptr;
        gContactAddedCallback = nullptr;
        gCompoundChildShapePairCallback = nullptr;
        gCompoundCompoundChildShapePairCallback = nullptr;
    }
    NotifyRelease(kKitReleasedSDK);
}

void KitSDK::release()
{
    delete this;
}

void KitSDK::setParameter(int parameter, float value)
{
    if (!std::isfinite(value))
        return;
    switch (parameter)
    {
    case kKitSkinWidth:
        if (value >= 0)
            m_SkinWidth = value;
        break;
    case kKitDefaultSleepLinVelSquared:
    case kKitDefaultSleepAngVelSquared:
        if (value < 0)
            return;
        (parameter == kKitDefaultSleepLinVelSquared ? m_SleepLinVelSquared : m_SleepAngVelSquared) = value;
        for (KitScene* scene : m_Scenes)
            for (KitActor* actor : scene->m_Actors)
                actor->ApplySleepThresholds();
        break;
    case kKitBounceThreshold:
        m_BounceThreshold = value;
        for (KitScene* scene : m_Scenes)
            if (scene->m_World)
                scene->m_World->world.getSolverInfo().m_restitutionVelocityThreshold = -value;
        break;
    case kKitMaxAngularVelocity:
        if (value >= 0)
            m_MaxAngularVelocity = value;
        break;
    case kKitContinuousCollision:
        m_ContinuousCollision = value;
        for (KitScene* scene : m_Scenes)
            for (KitActor* actor : scene->m_Actors)
                actor->ApplyContinuousCollision();
        break;
    case kKitContinuousCollisionEpsilon: m_ContinuousCollisionEpsilon = value; break;
    case kKitImprovedSpringSolver: m_ImprovedSpringSolver = value; break;
    default: break;
    }
}

float KitSDK::getParameter(int parameter) const
{
    switch (parameter)
    {
    case kKitSkinWidth: return m_SkinWidth;
    case kKitDefaultSleepLinVelSquared: return m_SleepLinVelSquared;
    case kKitDefaultSleepAngVelSquared: return m_SleepAngVelSquared;
    case kKitBounceThreshold: return m_BounceThreshold;
    case kKitMaxAngularVelocity: return m_MaxAngularVelocity;
    case kKitContinuousCollision: return m_ContinuousCollision;
    case kKitContinuousCollisionEpsilon: return m_ContinuousCollisionEpsilon;
    case kKitImprovedSpringSolver: return m_ImprovedSpringSolver;
    default: return 0;
    }
}

KitScene* KitSDK::createScene(const KitSceneDesc& desc)
{
    if (!IsFinite(desc.gravity))
        return nullptr;
    KitScene* scene = new KitScene(*this, desc);
    m_Scenes.push_back(scene);
    return scene;
}

void KitSDK::releaseScene(KitScene& scene)
{
    const auto found = std::find(m_Scenes.begin(), m_Scenes.end(), &scene);
    if (found == m_Scenes.end())
        return;
    m_Scenes.erase(found);
    delete &scene;
    NotifyRelease(kKitReleasedScene);
}

KitSDK* CreatePhysicsKit()
{
    if (gFailCreation || gSDK)
        return nullptr;
    btAlignedAllocSetCustom(&KitAllocate, &KitFree);
    // The wake counter the engine expects: 0.4 s below both thresholds.
    gDeactivationTime = 0.4f;
    gContactAddedCallback = &KitWorld::ContactAdded;
    gCompoundChildShapePairCallback = &KitWorld::ShapePair;
    gCompoundCompoundChildShapePairCallback = &KitWorld::ShapePair;
    gSDK = new KitSDK();
    return gSDK;
}

bool InitPhysicsKitCooking()
{
    if (gFailCooking)
        return false;
    gCookingOpen = true;
    return true;
}

void ClosePhysicsKitCooking()
{
    gCookingOpen = false;
}

void SetPhysicsKitFailureForTests(bool failCreation, bool failCooking)
{
    gFailCreation = failCreation;
    gFailCooking = failCooking;
}

void SetPhysicsKitReleaseObserverForTests(void (*observer)(KitReleaseEvent))
{
    gReleaseObserver = observer;
}

// ---------------------------------------------------------------------------
// What the joints (PhysicsKitJoint.cpp) read of actors and scenes

btRigidBody* KitJointAccess::Body(const KitActor& actor)
{
    return actor.m_Impl->Body();
}

btTransform KitJointAccess::MassLocal(const KitActor& actor)
{
    return actor.m_Impl->massLocal;
}

btDiscreteDynamicsWorld* KitJointAccess::World(const KitScene& scene)
{
    return scene.m_World ? &scene.m_World->world : nullptr;
}

// ---------------------------------------------------------------------------
// Ray queries

namespace
{
// One shape's nearest hit along a ray, in the units Bullet reports.
struct ShapeRayHit
{
    float fraction = 1;
    btVector3 normal = btVector3(0, 0, 0);
    int triangle = -1;
};

// Collects the nearest hit of one rayTestSingle call; a concave shape reports
// each closer triangle in turn.
struct SingleShapeRayCallback final : btCollisionWorld::RayResultCallback
{
    ShapeRayHit hit;
    btTransform shapePose;
    bool found = false;

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        if (result.m_hitFraction > m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        found = true;
        hit.fraction = result.m_hitFraction;
        hit.normal = normalInWorldSpace ? result.m_hitNormalLocal : shapePose.getBasis() * result.m_hitNormalLocal;
        hit.triangle = result.m_localShapeInfo ? result.m_localShapeInfo->m_triangleIndex : -1;
        return m_closestHitFraction;
    }
};

// The ray as Bullet takes it: the end point clipped to the bounds of
// everything in the broadphase, so a huge or unbounded distance never
// reaches Bullet as an end that overflows.
struct ClippedRay
{
    btVector3 from;
    btVector3 to;
    btVector3 direction;
    float length = 0;
};

// The stretch [t0, t1] of the ray inside the box, within [tMin, tMax];
// false when the ray misses it there.
bool ClipToBox(const btVector3& lo, const btVector3& hi, const btVector3& origin, const btVector3& direction,
               double tMin, double tMax, double& t0, double& t1)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        if (direction[axis] == 0)
        {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis])
                return false;
            continue;
        }
        double enter = (double(lo[axis]) - origin[axis]) / direction[axis];
        double exit = (double(hi[axis]) - origin[axis]) / direction[axis];
        if (enter > exit)
            std::swap(enter, exit);
        tMin = std::max(tMin, enter);
        tMax = std::min(tMax, exit);
        if (tMin > tMax)
            return false;
    }
    t0 = tMin;
    t1 = tMax;
    return true;
}

bool IsFiniteVector(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool ClipRay(const btVector3& boundsMin, const btVector3& boundsMax, const Vector3f& origin, const Vector3f& direction,
             float maxDistance, ClippedRay& out)
{
    if (!IsFiniteVector(origin) || !IsFiniteVector(direction) || std::isnan(maxDistance) || maxDistance < 0)
        return false;
    // Widened by a little so a shape on the boundary is not lost to rounding.
    const btVector3 slack(1, 1, 1);
    double tEnter = 0;
    double tExit = 0;
    if (!ClipToBox(boundsMin - slack, boundsMax + slack, ToBt(origin), ToBt(direction), 0, maxDistance, tEnter, tExit))
        return false;
    out.length = static_cast<float>(tExit);
    out.from = ToBt(origin);
    out.to = ToBt(origin) + ToBt(direction) * out.length;
    out.direction = ToBt(direction);
    return true;
}

// The point's weights (u, v) of the second and third corner of a triangle.
void TriangleWeights(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c, float& u, float& v)
{
    const btVector3 e1 = b - a;
    const btVector3 e2 = c - a;
    const btVector3 q = p - a;
    const double d11 = e1.dot(e1);
    const double d12 = e1.dot(e2);
    const double d22 = e2.dot(e2);
    const double q1 = q.dot(e1);
    const double q2 = q.dot(e2);
    const double det = d11 * d22 - d12 * d12;
    if (det == 0)
    {
        u = v = 0;
        return;
    }
    u = static_cast<float>((d22 * q1 - d12 * q2) / det);
    v = static_cast<float>((d11 * q2 - d12 * q1) / det);
}
} // namespace

struct KitRayQuery
{
    // Tests one shape at its world pose; fills `hit` from the shape's nearest
    // hit closer than `maxFraction`.
    static bool TestShape(const ClippedRay& ray, const btCollisionObject* object, KitShape& shape,
                          const btTransform& pose, float maxFraction, KitRaycastHit& hit, float& fraction)
    {
        // Only the stretch of the ray inside the shape's box goes to Bullet:
        // its convex casts lose precision over long rays.
        btVector3 boundsMin, boundsMax;
        shape.m_Impl->shape->getAabb(pose, boundsMin, boundsMax);
        const btVector3 slack(0.01f, 0.01f, 0.01f);
        double t0 = 0;
        double t1 = 0;
        if (!ClipToBox(boundsMin - slack, boundsMax + slack, ray.from, ray.direction, 0,
                       double(maxFraction) * ray.length, t0, t1))
            return false;
        SingleShapeRayCallback callback;
        callback.shapePose = pose;
        // The GJK cast lands on round surfaces; Bullet's default one stops
        // short of them by millimetres.
        callback.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        btTransform from = btTransform::getIdentity();
        btTransform to = btTransform::getIdentity();
        from.setOrigin(ray.from + ray.direction * btScalar(t0));
        to.setOrigin(ray.from + ray.direction * btScalar(t1));
        btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(object), shape.m_Impl->shape.get(),
                                        pose, callback);
        if (!callback.found)
            return false;
        const double distance = t0 + double(callback.hit.fraction) * (t1 - t0);
        fraction = ray.length > 0 ? static_cast<float>(distance / ray.length) : 0;
        if (fraction > maxFraction)
            return false;
        const btVector3 point = from.getOrigin().lerp(to.getOrigin(), callback.hit.fraction);
        hit.shape = &shape;
        hit.worldImpact = FromBt(point);
        hit.worldNormal =
            FromBt(callback.hit.normal.fuzzyZero() ? callback.hit.normal : callback.hit.normal.normalized());
        hit.distance = static_cast<float>(distance);
        hit.faceID = 0;
        hit.u = hit.v = 0;
        if (shape.getType() == kKitTriangleMeshShape && shape.desc().triangleMesh && callback.hit.triangle >= 0)
        {
            const KitTriangleMesh& mesh = *shape.desc().triangleMesh;
            const uint32_t triangle = static_cast<uint32_t>(callback.hit.triangle);
            if (triangle < mesh.getNbTriangles())
            {
                hit.faceID = triangle;
                const std::vector<Vector3f>& points = mesh.getPoints();
                const uint32_t* corners = &mesh.getTriangles()[triangle * 3];
                TriangleWeights(point, pose * ToBt(points[corners[0]]), pose * ToBt(points[corners[1]]),
                                pose * ToBt(points[corners[2]]), hit.u, hit.v);
            }
        }
        return true;
    }

    // Visits every shape a Bullet object stands for, with its world pose.
    template <typename Visit>
    static void ForEachShape(const btCollisionObject& object, const Visit& visit)
    {
        const KitObjectRef* ref = KitWorld::RefOf(&object);
        if (!ref)
            return;
        if (ref->trigger)
        {
            visit(*ref->trigger, object.getWorldTransform());
            return;
        }
        const btCollisionShape* shape = object.getCollisionShape();
        if (shape->isCompound())
        {
            const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
                if (KitShape* child = static_cast<KitShape*>(compound->getChildShape(i)->getUserPointer()))
                    visit(*child, object.getWorldTransform() * compound->getChildTransform(i));
            return;
        }
        if (KitShape* single = static_cast<KitShape*>(shape->getUserPointer()))
            visit(*single, object.getWorldTransform());
    }

    enum Mode
    {
        kClosest,
        kAll,
        kAny,
    };

    // Bullet's broadphase walk hands each candidate object here; the object's
    // shapes are tested one by one and Bullet itself tests nothing.
    struct Candidates final : btCollisionWorld::RayResultCallback
    {
        const ClippedRay* ray = nullptr;
        Mode mode = kClosest;
        uint32_t groups = 0;
        KitRaycastHit closest;
        std::vector<KitRaycastHit>* all = nullptr;
        uint32_t count = 0;

        bool needsCollision(btBroadphaseProxy* proxy) const override
        {
            const btCollisionObject& object = *static_cast<const btCollisionObject*>(proxy->m_clientObject);
            Candidates& self = const_cast<Candidates&>(*this);
            ForEachShape(object, [&](KitShape& shape, const btTransform& pose) {
                if (self.m_closestHitFraction == 0 && self.mode == kAny)
                    return;
                if ((groups & (1u << shape.getGroup())) == 0 || shape.getFlag(kKitShapeDisableRaycasting))
                    return;
                KitRaycastHit hit;
                float fraction = 1;
                const float limit = self.mode == kClosest ? self.m_closestHitFraction : 1.0f;
                if (!TestShape(*ray, &object, shape, pose, limit, hit, fraction))
                    return;
                ++self.count;
                if (self.mode == kClosest)
                {
                    self.m_closestHitFraction = fraction;
                    self.closest = hit;
                }
                else if (self.mode == kAll)
                {
                    self.all->push_back(hit);
                }
                else
                {
                    // Ends the broadphase walk.
                    self.m_closestHitFraction = 0;
                }
            });
            return false;
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult&, bool) override { return m_closestHitFraction; }
    };

    static uint32_t Run(const KitScene& scene, const Vector3f& origin, const Vector3f& direction, float maxDistance,
                        uint32_t groups, Mode mode, KitRaycastHit* closest, std::vector<KitRaycastHit>* all)
    {
        if (!scene.m_World || groups == 0)
            return 0;
        btDiscreteDynamicsWorld& world = scene.m_World->world;
        btVector3 boundsMin, boundsMax;
        world.getBroadphase()->getBroadphaseAabb(boundsMin, boundsMax);
        ClippedRay ray;
        if (!ClipRay(boundsMin, boundsMax, origin, direction, maxDistance, ray))
            return 0;
        Candidates candidates;
        candidates.ray = &ray;
        candidates.mode = mode;
        candidates.groups = groups;
        candidates.all = all;
        world.rayTest(ray.from, ray.to, candidates);
        if (closest && candidates.count)
            *closest = candidates.closest;
        return candidates.count;
    }
};

bool KitScene::raycastClosestShape(const Vector3f& origin, const Vector3f& direction, float maxDistance,
                                   uint32_t groups, KitRaycastHit& hit) const
{
    return KitRayQuery::Run(*this, origin, direction, maxDistance, groups, KitRayQuery::kClosest, &hit, nullptr) != 0;
}

uint32_t KitScene::raycastAllShapes(const Vector3f& origin, const Vector3f& direction, float maxDistance,
                                    uint32_t groups, std::vector<KitRaycastHit>& hits) const
{
    return KitRayQuery::Run(*this, origin, direction, maxDistance, groups, KitRayQuery::kAll, nullptr, &hits);
}

bool KitScene::raycastAnyShape(const Vector3f& origin, const Vector3f& direction, float maxDistance,
                               uint32_t groups) const
{
    return KitRayQuery::Run(*this, origin, direction, maxDistance, groups, KitRayQuery::kAny, nullptr, nullptr) != 0;
}

bool KitShape::raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, KitRaycastHit& hit) const
{
    const btCollisionObject* object = isTrigger() ? m_Impl->triggerObject.get() : m_Actor->m_Impl->object.get();
    Vector3f position;
    Quaternionf rotation;
    getGlobalPose(position, rotation);
    const btTransform pose = ToBt(position, rotation);
    // The shape's own bounds stand in for the scene's when clipping.
    btVector3 boundsMin, boundsMax;
    m_Impl->shape->getAabb(pose, boundsMin, boundsMax);
    ClippedRay ray;
    if (!object || !ClipRay(boundsMin, boundsMax, origin, direction, maxDistance, ray))
        return false;
    float fraction = 1;
    return KitRayQuery::TestShape(ray, object, const_cast<KitShape&>(*this), pose, 1.0f, hit, fraction);
}

// ---------------------------------------------------------------------------
// Character controllers

bool KitCapsuleControllerDesc::isValid() const
{
    return std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]) &&
           std::isfinite(radius) && radius > 0 && std::isfinite(height) && height > 0 && std::isfinite(slopeLimit) &&
           slopeLimit >= 0 && std::isfinite(skinWidth) && skinWidth >= 0 && std::isfinite(stepOffset) &&
           stepOffset >= 0 && upDirection >= 0 && upDirection <= 2;
}

KitController::KitController(KitActor& actor, const KitCapsuleControllerDesc& desc)
    : userData(desc.userData), m_Actor(&actor), m_Desc(desc)
{
}

bool KitController::setPosition(const double position[3])
{
    if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]))
        return false;
    std::copy(position, position + 3, m_Desc.position);
    m_Actor->setGlobalPosition(Vector3f(float(position[0]), float(position[1]), float(position[2])));
    return true;
}

void KitController::getPosition(double position[3]) const
{
    std::copy(m_Desc.position, m_Desc.position + 3, position);
}

void KitController::setCollision(bool enabled)
{
    m_Collision = enabled;
    if (enabled)
        m_Actor->clearBodyFlag(kKitBodyDisableCollision);
    else
        m_Actor->raiseBodyFlag(kKitBodyDisableCollision);
    m_Actor->RefreshObjects();
}

bool KitController::setRadius(float radius)
{
    if (!std::isfinite(radius) || radius <= 0)
        return false;
    m_Desc.radius = radius;
    m_Actor->getShapes()[0]->setRadius(radius);
    return true;
}

bool KitController::setHeight(float height)
{
    if (!std::isfinite(height) || height <= 0)
        return false;
    m_Desc.height = height;
    m_Actor->getShapes()[0]->setHeight(height);
    return true;
}

KitControllerManager::~KitControllerManager()
{
    purgeControllers();
}

KitController* KitControllerManager::createController(KitScene& scene, const KitCapsuleControllerDesc& desc)
{
    if (!desc.isValid() || scene.isHolding())
        return nullptr;
    KitActorDesc actorDesc;
    actorDesc.position = Vector3f(float(desc.position[0]), float(desc.position[1]), float(desc.position[2]));
    // The kit capsule runs along its own Y; other up axes turn it.
    if (desc.upDirection == 0)
        actorDesc.rotation = Quaternionf(0, 0, -0.70710677f, 0.70710677f);
    else if (desc.upDirection == 2)
        actorDesc.rotation = Quaternionf(0.70710677f, 0, 0, 0.70710677f);
    KitShapeDesc shape = KitShapeDesc::Capsule(desc.radius, desc.height);
    shape.userData = desc.userData;
    actorDesc.shapes.push_back(shape);
    KitBodyDesc body;
    body.flags = kKitBodyKinematic | kKitBodyDisableGravity;
    actorDesc.body = &body;
    actorDesc.density = 1;
    KitActor* actor = scene.createActor(actorDesc);
    if (!actor)
        return nullptr;
    void* memory = m_Allocator->malloc(sizeof(KitController));
    if (!memory)
    {
        scene.releaseActor(*actor);
        return nullptr;
    }
    KitController* controller = new (memory) KitController(*actor, desc);
    m_Controllers.push_back(controller);
    return controller;
}

void KitControllerManager::releaseController(KitController& controller)
{
    const auto found = std::find(m_Controllers.begin(), m_Controllers.end(), &controller);
    if (found == m_Controllers.end())
        return;
    m_Controllers.erase(found);
    KitActor* actor = controller.m_Actor;
    actor->getScene().releaseActor(*actor);
    controller.~KitController();
    m_Allocator->free(&controller);
}

void KitControllerManager::updateControllers()
{
    for (KitController* controller : m_Controllers)
        controller->setPosition(controller->m_Desc.position);
}

void KitControllerManager::purgeControllers()
{
    while (!m_Controllers.empty())
        releaseController(*m_Controllers.back());
}

KitControllerManager* KitCreateControllerManager(KitUserAllocator* allocator)
{
    if (!allocator)
        return nullptr;
    void* memory = allocator->malloc(sizeof(KitControllerManager));
    return memory ? new (memory) KitControllerManager(*allocator) : nullptr;
}

void KitReleaseControllerManager(KitControllerManager& manager)
{
    KitUserAllocator& allocator = *manager.m_Allocator;
    manager.~KitControllerManager();
    allocator.free(&manager);
}
