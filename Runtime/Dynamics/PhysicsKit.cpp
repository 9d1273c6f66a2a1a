// The kit's SDK: its parameters, scenes and continuous-collision skeletons,
// start-up and the test hooks, what the joints read of actors and scenes, and
// the character controllers.

#include "Runtime/Dynamics/PhysicsKit.h"

#include "Runtime/Dynamics/PhysicsKitImpl.h"
#include "Runtime/Utilities/LogAssert.h"

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace
{
// Set by SetPhysicsKitFailureForTests to make CreatePhysicsKit and InitPhysicsKitCooking report
// failure.
bool gFailCreation = false;
bool gFailCooking = false;
bool gCookingOpen = false;
// The one live SDK: set by CreatePhysicsKit, cleared by the destructor, and while set it blocks a
// second creation.
KitSDK* gSDK = nullptr;
void (*gReleaseObserver)(KitReleaseEvent) = nullptr;
} // namespace

void KitNotifyRelease(KitReleaseEvent event)
{
    if (gReleaseObserver)
        gReleaseObserver(event);
}

namespace
{
void* KitAllocate(size_t size)
{
    return std::malloc(size);
}

void KitFree(void* memory)
{
    std::free(memory);
}
} // namespace

void KitOutputStream::reportErrorWarning(const char* warning)
{
    ErrorString(warning);
}

// ---------------------------------------------------------------------------
// SDK

KitSDK::KitSDK() = default;

// Copies both arrays, so the caller's mesh may go afterwards. The triangle count is widened before
// the multiplication by 3 so that it cannot wrap in 32 bits.
KitCCDSkeleton::KitCCDSkeleton(const KitSimpleTriangleMesh& mesh)
    : m_Points(mesh.points, mesh.points + mesh.numVertices),
      m_Triangles(mesh.triangles, mesh.triangles + static_cast<size_t>(mesh.numTriangles) * 3)
{
}

// Half the thinnest side of the points' bounding box: a box of 4 by 2 by 1 gives 0.5, and a
// skeleton flat along an axis gives 0.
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
    // An index equal to the vertex count is already past the end: with 3 vertices, 0 to 2 pass and
    // 3 refuses the mesh.
    for (uint32_t i = 0; i < mesh.numTriangles * 3; ++i)
        if (mesh.triangles[i] >= mesh.numVertices)
            return nullptr;
    KitCCDSkeleton* skeleton = new KitCCDSkeleton(mesh);
    m_Skeletons.push_back(skeleton);
    return skeleton;
}

void KitSDK::releaseCCDSkeleton(KitCCDSkeleton& skeleton)
{
    KitEraseOwned(m_Skeletons, skeleton);
}

KitSDK::~KitSDK()
{
    // Scenes go before the skeletons and meshes, which their shapes may still refer to.
    // releaseScene takes the scene off the list, which is what ends this loop.
    while (!m_Scenes.empty())
        releaseScene(*m_Scenes.back());
    for (KitCCDSkeleton* skeleton : m_Skeletons)
        delete skeleton;
    m_Skeletons.clear();
    ReleaseAllMeshes();
    // Bullet's callbacks are globals, so they are cleared along with gSDK; after that
    // CreatePhysicsKit can make a new SDK.
    if (gSDK == this)
    {
        gSDK = nullptr;
        gContactAddedCallback = nullptr;
        gCompoundChildShapePairCallback = nullptr;
        gCompoundCompoundChildShapePairCallback = nullptr;
    }
    KitNotifyRelease(kKitReleasedSDK);
}

void KitSDK::release()
{
    // The SDK must come from new, and the caller's pointer is dead after this call.
    delete this;
}

void KitSDK::setParameter(int parameter, float value)
{
    // A NaN or infinite value is dropped and the former setting stays.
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
        // Existing actors get the new threshold at once, not just those made later.
        for (KitScene* scene : m_Scenes)
            for (KitActor* actor : scene->m_Actors)
                actor->ApplySleepThresholds();
        break;
    case kKitBounceThreshold:
        m_BounceThreshold = value;
        // The sign flips: a parameter of -2 gives Bullet a threshold of 2, which it compares with
        // the size of the approach speed. A scene without a world is passed over.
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
        // As with the sleep thresholds, actors that already exist must be told.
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
    // Non-finite gravity would spread into the velocity and position of the bodies it acts on.
    if (!IsFinite(desc.gravity))
        return nullptr;
    KitScene* scene = new KitScene(*this, desc);
    m_Scenes.push_back(scene);
    return scene;
}

void KitSDK::releaseScene(KitScene& scene)
{
    // The observer hears of a release only when the scene was erased from this SDK's list.
    if (KitEraseOwned(m_Scenes, scene))
        KitNotifyRelease(kKitReleasedScene);
}

KitSDK* CreatePhysicsKit()
{
    // A second call returns null, not the existing SDK, which must be released first.
    if (gFailCreation || gSDK)
        return nullptr;
    // Set before the SDK exists, so that Bullet's blocks for it are allocated and freed by the
    // same pair.
    btAlignedAllocSetCustom(&KitAllocate, &KitFree);
    // The wake counter the engine expects: 0.4 s below both thresholds.
    gDeactivationTime = 0.4f;
    gContactAddedCallback = &KitWorld::ContactAdded;
    // Bullet has separate hooks for a compound against a single shape and for two compounds; both
    // lead to the same filter.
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
// Character controllers

bool KitCapsuleControllerDesc::isValid() const
{
    // The finite tests are needed beside the range tests because infinity passes a test such as
    // radius > 0. upDirection is an axis index: 0 for X, 1 for Y, 2 for Z.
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
    // The descriptor keeps the position in doubles and the actor gets floats. For 16777217 the
    // actor is sent 16777216, yet getPosition still returns 16777217.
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
    // Comes after the flag change, so that the refresh works from the new state.
    m_Actor->RefreshObjects();
}

bool KitController::setRadius(float radius)
{
    if (!std::isfinite(radius) || radius <= 0)
        return false;
    m_Desc.radius = radius;
    // Shape 0 is the capsule; createController gives the actor just that one shape.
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
    // Uses the allocator to free the controllers, so the allocator must outlive the manager.
    purgeControllers();
}

KitController* KitControllerManager::createController(KitScene& scene, const KitCapsuleControllerDesc& desc)
{
    if (!desc.isValid() || scene.isHolding())
        return nullptr;
    // For upDirection 0 the rotation below is -90 degrees about Z, which takes +Y to +X; for 2 it
    // is +90 degrees about X, which takes +Y to +Z. For 1 the descriptor's own rotation stays.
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
    // Kinematic and free of gravity: the capsule goes where setPosition puts it, not where forces
    // push it.
    body.flags = kKitBodyKinematic | kKitBodyDisableGravity;
    actorDesc.body = &body;
    actorDesc.density = 1;
    KitActor* actor = scene.createActor(actorDesc);
    if (!actor)
        return nullptr;
    void* memory = m_Allocator->malloc(sizeof(KitController));
    if (!memory)
    {
        // Undoes createActor, so that a failed allocation leaves no ownerless capsule in the
        // scene.
        scene.releaseActor(*actor);
        return nullptr;
    }
    // Built in the allocator's memory, so it must end through forgetController, which runs the
    // destructor and frees the block; delete would not match.
    KitController* controller = new (memory) KitController(*actor, desc);
    m_Controllers.push_back(controller);
    return controller;
}

void KitControllerManager::releaseController(KitController& controller)
{
    // Searched by address before the controller is read, so one that is not in this manager's list
    // is left alone.
    const auto found = std::find(m_Controllers.begin(), m_Controllers.end(), &controller);
    if (found == m_Controllers.end())
        return;
    // The actor is released first because forgetController destroys the object that holds its
    // pointer.
    KitActor* actor = controller.m_Actor;
    actor->getScene().releaseActor(*actor);
    forgetController(controller);
}

void KitControllerManager::forgetController(KitController& controller)
{
    const auto found = std::find(m_Controllers.begin(), m_Controllers.end(), &controller);
    if (found == m_Controllers.end())
        return;
    // Leaves the actor alone; releaseController is the call that releases both.
    m_Controllers.erase(found);
    controller.~KitController();
    m_Allocator->free(&controller);
}

void KitControllerManager::updateControllers()
{
    // Sends each stored position to its actor again, which undoes any drift of the actor from the
    // descriptor.
    for (KitController* controller : m_Controllers)
        controller->setPosition(controller->m_Desc.position);
}

void KitControllerManager::purgeControllers()
{
    // Each release takes the last controller off the list, so the loop ends and no iterator is
    // held across the change.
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
    // Fetched before the destructor runs, since the manager's members cannot be read afterwards
    // and its own block still has to be freed.
    KitUserAllocator& allocator = *manager.m_Allocator;
    manager.~KitControllerManager();
    allocator.free(&manager);
}
