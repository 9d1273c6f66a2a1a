#pragma once
// Inside the kit only: the Bullet side of shapes, actors and scenes, shared by
// the kit's sources that own them (PhysicsKit, PhysicsKitShape,
// PhysicsKitActor, PhysicsKitScene, PhysicsKitContact, PhysicsKitQuery).

#include "Runtime/Dynamics/PhysicsKitBullet.h"

#include <memory>
#include <utility>
#include <vector>

// Tells the release observer of the tests (PhysicsKit.cpp) what went.
void KitNotifyRelease(KitReleaseEvent event);

// Bullet's only live channel back to us: its warnings, logged as errors.
class KitOutputStream final : public btIDebugDraw
{
public:
    void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char* warning) override; // PhysicsKit.cpp
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int) override {}
    // Read every step: non-zero modes would switch deactivation off.
    int getDebugMode() const override { return 0; }
};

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
    // The contact pools start at 256 entries, not the physics library's 4096:
    // a scene of this engine's size keeps far fewer pairs touching, a fuller
    // pool spills into ordinary allocations, and the 4096-entry pools cost
    // every scene (and every process that makes one) about 4 MB written at once.
    static btDefaultCollisionConstructionInfo PoolSizes()
    {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 256;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
        return info;
    }
    btDefaultCollisionConfiguration configuration{PoolSizes()};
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
