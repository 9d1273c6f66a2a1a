/*
 * Brings the physics kit up and down, owns its two scenes, and steps the main one for the player
 * loop. The kit and scene pointers sit in one module-wide struct shared by the static functions
 * and the manager's methods, and a null kit pointer turns most calls into no-ops. Loaded settings
 * pass through checked setters into the kit, and AfterLoad pushes gravity, layer matrix and
 * default material into the scene. In a frame, ResetInterpolatedTransforms undoes the displayed
 * blend, FixedUpdate simulates, writes poses back and delivers reports, then Interpolate places
 * bodies between or beyond steps.
 */
#include "Runtime/Dynamics/PhysicsManager.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(PhysicsManager, &PhysicsManager::InitializePhysics, nullptr,
                                     &PhysicsManager::CleanupPhysics)
VELTO_IMPLEMENT_TRANSFER(PhysicsManager)

namespace
{
constexpr TransferMetaFlags kManagerSliderFlag = 0x800;
constexpr float kDefaultSkinWidth = 0.01f;
const Vector3f kDefaultGravity(0, -9.81f, 0);
// What the getters answer without a kit: the kit's own defaults.
constexpr float kKitDefaultBounceThreshold = 2;
constexpr float kKitDefaultSleepVelocity = 0.15f;
constexpr float kKitDefaultSleepAngularVelocity = 0.14f;
constexpr float kKitDefaultMaxAngularVelocity = 7;

// The sdk pointer doubles as the "physics is up" flag: InitializePhysics returns early when it is
// set, CleanupPhysics when it is null. This state lives outside the manager because the class
// initialiser and clean-up are static and work without a manager instance.
struct PhysicsModule
{
    KitSDK* sdk = nullptr;
    KitScene* scene = nullptr;
    KitScene* secondary = nullptr;
};
PhysicsModule gModule;

// The scenes and the kit go at shutdown after every object, but whatever
// goes first, the components and meshes that hold kit objects let go of
// them as the kit frees them.
class ComponentReleaseListener final : public KitReleaseListener
{
public:
    // A null userData is accepted, and the class is checked before the downcast, so an object of
    // another class is left alone.
    void onJointReleased(KitJoint& joint) override
    {
        Object* component = static_cast<Object*>(joint.userData);
        if (component && Object::IsDerivedFrom(component, CLASS_Joint))
            static_cast<Velto::Joint*>(component)->ForgetKitJoint();
    }
    void onShapeReleased(KitShape& shape) override
    {
        if (Collider* collider = static_cast<Collider*>(shape.userData))
            collider->ForgetShape();
    }
    void onActorReleased(KitActor& actor) override
    {
        if (Rigidbody* body = static_cast<Rigidbody*>(actor.userData))
            body->ForgetActor();
    }
    // The material is found by searching the live PhysicMaterial objects for the one holding this
    // kit pointer, rather than through userData as for joints, shapes and actors.
    void onMaterialReleased(KitMaterial& material) override
    {
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(CLASS_PhysicMaterial, &objects, false);
        for (Object* object : objects)
            if (static_cast<PhysicMaterial*>(object)->GetKitMaterial() == &material)
                static_cast<PhysicMaterial*>(object)->ForgetKitMaterial();
    }
    // The kit hands over freed meshes as a batch, so the object search runs once per batch; each
    // Mesh is then offered each freed pointer.
    void onMeshesReleased(const std::vector<const void*>& meshes) override
    {
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(CLASS_Mesh, &objects, false);
        for (Object* object : objects)
            for (const void* kitMesh : meshes)
                static_cast<Mesh*>(object)->ForgetPhysicsMesh(kitMesh);
    }
};
// The kit keeps the address of this object from InitializePhysics on, so it has to outlive the
// kit; static storage provides that.
ComponentReleaseListener gReleaseListener;

PhysicsReportFactory gReportFactory = nullptr;
PhysicsControllerManagerHooks gDefaultControllerHooks;
// Not null at any time, since the setter replaces null with the default object; the callers use it
// without a check.
PhysicsControllerManagerHooks* gControllerHooks = &gDefaultControllerHooks;

// One word per layer with all 32 bits set, which means that every layer collides with every layer,
// itself included.
std::vector<uint32_t> FullLayerMatrix()
{
    return std::vector<uint32_t>(32, ~0u);
}

// A NaN or infinity in these would poison every body the kit simulates.
bool CheckFinite(float value, const char* setting)
{
    if (std::isfinite(value))
        return true;
    ErrorString(FormatString("Physics setting %s must be a finite number; the current value is kept", setting));
    return false;
}
} // namespace

KitSDK* GetPhysicsSDK()
{
    return gModule.sdk;
}

KitScene* GetPhysicsScene()
{
    return gModule.scene;
}

KitScene* GetSecondaryPhysicsScene()
{
    return gModule.secondary;
}

PhysicsManager* GetPhysicsManagerOrNull()
{
    return GetManagerOfClassOrNull<PhysicsManager>(kPhysicsManager);
}

// Asserts that the manager exists and then dereferences it, so code that may run before the
// manager is created should use GetPhysicsManagerOrNull.
PhysicsManager& GetPhysicsManager()
{
    PhysicsManager* manager = GetPhysicsManagerOrNull();
    Assert(manager != nullptr);
    return *manager;
}

// Only stores the pointer. The factory is run by CreateReportObjects, which the constructor and
// RecreateSceneIfEmpty call, so a factory installed after the manager is built has no effect until
// one of these runs again.
void SetPhysicsReportFactory(PhysicsReportFactory factory)
{
    gReportFactory = factory;
}

// The hooks object is borrowed, not owned, and must stay alive while installed. Swapping calls
// neither create nor release on either object, so hooks have to be installed before
// InitializePhysics to get its CreateControllerManager call.
void SetPhysicsControllerManagerHooks(PhysicsControllerManagerHooks* hooks)
{
    gControllerHooks = hooks ? hooks : &gDefaultControllerHooks;
}

template <class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
    // Gravity goes through a local so that a read value reaches m_Gravity by way of SetGravity,
    // which refuses a NaN or infinite component and keeps the old vector.
    Vector3f gravity = m_Gravity;
    transfer.Transfer(gravity, "m_Gravity", kManagerSliderFlag);
    TRANSFER_WITH_FLAGS(m_DefaultMaterial, kManagerSliderFlag);
    // These locals start from the getters, because the kit holds the values and the manager has no
    // fields for them. When writing they are what gets stored; when reading they are overwritten
    // and handed to the setters below.
    float bounceThreshold = GetBounceThreshold();
    float sleepVelocity = GetSleepVelocity();
    float sleepAngularVelocity = GetSleepAngularVelocity();
    float maxAngularVelocity = GetMaxAngularVelocity();
    float minPenetration = GetMinPenetrationForPenalty();
    int32_t solverIterations = m_SolverIterationCount;
    transfer.Transfer(bounceThreshold, "m_BounceThreshold");
    transfer.Transfer(sleepVelocity, "m_SleepVelocity");
    transfer.Transfer(sleepAngularVelocity, "m_SleepAngularVelocity");
    transfer.Transfer(maxAngularVelocity, "m_MaxAngularVelocity");
    transfer.Transfer(minPenetration, "m_MinPenetrationForPenalty");
    transfer.TransferWithTypeName(solverIterations, "m_SolverIterationCount", "int");
    TRANSFER(m_RaycastsHitTriggers);
    // The bool before this takes a single byte, so the stream is padded before the array that
    // follows.
    transfer.Align();
    // The matrix may lie in the file's resource image.
    if constexpr (std::is_same_v<TransferFunction, BinaryReader>)
    {
        if (transfer.HasResourceImage(ResourceImage::kResourceImage))
            transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
    else if constexpr (std::is_same_v<TransferFunction, BinaryWriter>)
    {
        transfer.SetActiveResourceImage(ResourceImage::kResourceImage);
    }
    TRANSFER_WITH_FLAGS(m_LayerCollisionMatrix, kHideInEditorFlag);

    if constexpr (TransferFunction::kIsReading)
    {
        // Swapping with a copy built from the element range drops spare capacity that reading may
        // have left in the vector.
        std::vector<uint32_t>(m_LayerCollisionMatrix.begin(), m_LayerCollisionMatrix.end())
            .swap(m_LayerCollisionMatrix);
        // Without a kit only gravity is kept from here on; the other setters, the iteration count
        // included, return without storing anything.
        SetGravity(gravity);
        SetBounceThreshold(bounceThreshold);
        SetSleepVelocity(sleepVelocity);
        SetSleepAngularVelocity(sleepAngularVelocity);
        SetMaxAngularVelocity(maxAngularVelocity);
        SetMinPenetrationForPenalty(minPenetration);
        SetSolverIterationCount(solverIterations);
    }
}

PhysicsManager::PhysicsManager(BaseAllocator* allocator, int32_t mode)
    : GlobalGameManager(allocator, mode), m_LayerCollisionMatrix(FullLayerMatrix())
{
    if (!gModule.sdk)
        return;
    // The kit's own skin width is replaced here, before any settings are read, so
    // GetMinPenetrationForPenalty gives 0.01 until a stream or caller changes it.
    gModule.sdk->setParameter(kKitSkinWidth, kDefaultSkinWidth);
    ApplyDefaultMaterial();
    CreateReportObjects();
    // SetTransformMessageEnabled walks this list, so a manager built without a kit has an empty
    // list and switches nothing.
    Object::CollectDerivedClassIDs(CLASS_Collider, m_ColliderClassIDs, false);
}

void PhysicsManager::AfterLoad(int32_t mode)
{
    GlobalGameManager::AfterLoad(mode);
    if (!gModule.sdk)
        return;
    // A scene is taken for granted once the kit exists: InitializePhysics creates both together,
    // and RecreateSceneIfEmpty puts a new scene in place before it calls this method.
    gModule.scene->setGravity(m_Gravity);
    ApplyLayerCollisionMatrix();
    // The default material is shared state of the scene, so a second manager instance that does
    // not fill the slot must not overwrite it.
    if (ManagerTable::GetOrNull(kPhysicsManager) == this)
        ApplyDefaultMaterial();
}

void PhysicsManager::ResetToDefaults()
{
    GlobalGameManager::ResetToDefaults();
    if (!gModule.sdk)
        return;
    // These two assignments change only the fields; the scene sees them at the next AfterLoad. The
    // iteration count and skin width below go to the kit at once.
    m_Gravity = kDefaultGravity;
    m_LayerCollisionMatrix = FullLayerMatrix();
    SetSolverIterationCount(6);
    gModule.sdk->setParameter(kKitSkinWidth, kDefaultSkinWidth);
}

void PhysicsManager::UpdateSmoothedDeltaTime()
{
    const TimeManager* time = GetTimeManager();
    const float delta = time ? time->GetDeltaTime() : 0;
    // An exponential average in which a new frame weighs one percent. The first sample is taken
    // whole, so the average does not climb slowly from 0. With a smoothed value of 0.02 and a
    // frame of 0.12, the result is 0.0198 + 0.0012 = 0.021.
    m_SmoothedDeltaTime = m_HasSmoothedDeltaTime ? 0.99f * m_SmoothedDeltaTime + 0.01f * delta : delta;
    m_HasSmoothedDeltaTime = true;
}

void PhysicsManager::InitializePhysics()
{
    if (gModule.sdk)
        return;
    gModule.sdk = CreatePhysicsKit();
    if (!gModule.sdk)
    {
        FatalErrorString("Couldn't load physics");
        return;
    }
    if (!InitPhysicsKitCooking())
        FatalErrorString("Couldn't load physics ");
    gModule.sdk->setParameter(kKitImprovedSpringSolver, 0);
    // Set before the first scene exists, so the listener is in place for any object the kit frees
    // later.
    gModule.sdk->setReleaseListener(&gReleaseListener);
    CreateScene();
    gControllerHooks->CreateControllerManager();
}

// Overwrites the main scene pointer without releasing what it held, so the caller has to release
// the old scene first, as RecreateSceneIfEmpty does.
void PhysicsManager::CreateScene()
{
    KitSDK* sdk = gModule.sdk;
    if (!sdk)
        return;
    // The kit steps on the calling thread; each simulate call advances exactly its time.
    KitSceneDesc desc;
    // The holding scene is made once and kept when the main scene is re-created, so the inactive
    // bodies in it survive a level change.
    if (!gModule.secondary)
    {
        KitSceneDesc holding = desc;
        holding.holding = true;
        gModule.secondary = sdk->createScene(holding);
    }
    gModule.scene = sdk->createScene(desc);
    KitScene& scene = *gModule.scene;
    // A starting value only; AfterLoad replaces it with the manager's own gravity.
    scene.setGravity(kDefaultGravity);
    scene.setTiming(1.0f, 8);
    // Contact reporting by actor group: none, start and end, and also persisting touch.
    const uint32_t groupFlags[3] = {0, 6, 14};
    // A pair reports whatever either group asks for, because the flags are joined with OR. Groups
    // 0 and 1 give 0 | 6 = 6, groups 1 and 2 give 6 | 14 = 14, and two actors of group 0 give 0,
    // so nothing is reported.
    for (uint16_t i = 0; i < 3; ++i)
        for (uint16_t j = 0; j < 3; ++j)
            scene.setActorGroupPairFlags(i, j, groupFlags[i] | groupFlags[j]);
    // Holds until ApplyLayerCollisionMatrix runs, which writes all pairs, including this one, from
    // the matrix.
    scene.setGroupCollisionFlag(3, 3, false);
}

void PhysicsManager::ApplyLayerCollisionMatrix()
{
    KitScene* scene = gModule.scene;
    if (!scene)
        return;
    // A shorter array (from a file) leaves the missing words at all bits set.
    for (uint16_t i = 0; i < 32; ++i)
    {
        const uint32_t word = i < m_LayerCollisionMatrix.size() ? m_LayerCollisionMatrix[i] : ~0u;
        // Starting at j = i visits a pair once and reads only the upper half of the matrix. Layers
        // 2 and 5 are decided by word 2, bit 5; word 5, bit 2 is not looked at, so a caller
        // changing a pair must set the bit in the lower layer's word.
        for (uint16_t j = i; j < 32; ++j)
            scene->setGroupCollisionFlag(i, j, (word >> j & 1u) != 0);
    }
}

void PhysicsManager::ApplyDefaultMaterial()
{
    KitScene* scene = gModule.scene;
    if (!scene)
        return;
    // The cached raw pointer is refreshed only here, so after SetDefaultMaterial the cache and the
    // scene keep the old material until this method runs again.
    m_DefaultMaterialCache = m_DefaultMaterial.Get();
    if (m_DefaultMaterialCache)
    {
        // A material not yet awake has no kit material to copy from.
        if (!m_DefaultMaterialCache->GetKitMaterial())
            m_DefaultMaterialCache->AfterLoad(kAfterLoadAttachedInactive);
        m_DefaultMaterialCache->CopyToDefaultMaterial();
        return;
    }
    // With no material assigned, the scene's material 0 is reloaded from a fresh descriptor, so
    // values copied from an earlier default material do not linger.
    KitMaterialDesc desc;
    desc.dynamicFriction = 0.6f;
    desc.staticFriction = 0.6f;
    scene->getMaterialFromIndex(0)->loadFromDesc(desc);
}

// The report objects belong to the manager side, not to the scene. Each is detached before it is
// deleted, so the scene does not hold a dangling pointer even for a moment. It needs the scene
// pointer, so it must run before the scene is released.
void PhysicsManager::DeleteReportObjects()
{
    KitScene* scene = gModule.scene;
    if (!scene)
        return;
    KitTriggerReport* trigger = scene->getUserTriggerReport();
    scene->setUserTriggerReport(nullptr);
    delete trigger;
    KitContactReport* contact = scene->getUserContactReport();
    scene->setUserContactReport(nullptr);
    delete contact;
    KitUserNotify* notify = scene->getUserNotify();
    scene->setUserNotify(nullptr);
    delete notify;
}

void PhysicsManager::CreateReportObjects()
{
    KitScene* scene = gModule.scene;
    if (!scene)
        return;
    // Old objects go first, since setting new ones would lose the last pointer to them. Without a
    // factory the scene is then left with no reports.
    DeleteReportObjects();
    if (!gReportFactory)
        return;
    const PhysicsReportObjects objects = gReportFactory(*this);
    scene->setUserTriggerReport(objects.trigger);
    scene->setUserContactReport(objects.contact);
    scene->setUserNotify(objects.notify);
}

void PhysicsManager::ReleaseAllMaterials(std::vector<std::pair<PhysicMaterial*, KitMaterialDesc>>* saved)
{
    KitScene* scene = gModule.scene;
    if (!scene)
        return;
    std::vector<Object*> materials;
    Object::FindAllDerivedObjectPointers(CLASS_PhysicMaterial, &materials, true);
    for (Object* object : materials)
    {
        PhysicMaterial* material = static_cast<PhysicMaterial*>(object);
        KitMaterial* kitMaterial = material->GetKitMaterial();
        if (!kitMaterial)
            continue;
        KitMaterialDesc desc;
        // The descriptor has to be saved before the release, as the kit material cannot be read
        // afterwards; the component then drops its pointer to it.
        kitMaterial->saveToDesc(desc);
        scene->releaseMaterial(*kitMaterial);
        material->ForgetKitMaterial();
        if (saved)
            saved->emplace_back(material, desc);
    }
}

void PhysicsManager::RecreateSceneIfEmpty()
{
    KitScene* scene = gModule.scene;
    if (!gModule.sdk || !scene)
        return;
    // A main scene that still holds any actor, static shape or joint is kept as it is, since
    // components still point at those objects.
    if (scene->getNbActors() != 0 || scene->getNbStaticShapes() != 0 || scene->getNbJoints() != 0)
        return;
    std::vector<std::pair<PhysicMaterial*, KitMaterialDesc>> saved;
    // Materials and report objects are tied to the scene and both calls reach it through
    // gModule.scene, so they come before the release and the null assignment.
    ReleaseAllMaterials(&saved);
    DeleteReportObjects();
    gModule.sdk->releaseScene(*scene);
    gModule.scene = nullptr;

    CreateScene();
    // The AfterLoad call further down pushes gravity, layer matrix and default material but not
    // the iteration count, so the new scene gets it here.
    gModule.scene->setSolverIterationCount(m_SolverIterationCount);
    CreateReportObjects();
    for (const auto& [material, desc] : saved)
    {
        // Materials get their kit counterparts back in the new scene from the saved descriptors.
        // This precedes the manager's AfterLoad, whose default material step copies from a kit
        // material.
        material->AdoptKitMaterial(gModule.scene->createMaterial(desc));
        material->AfterLoad(kAfterLoadAttachedInactive);
    }
    AfterLoad(kAfterLoadAttachedInactive);

    // Content from 2.7a1 on was made with continuous collision detection on.
    const BuildSettings* build = GetBuildSettingsOrNull();
    // Both versions are compared as unsigned, so a packed version with its top bit set counts as a
    // high one and not as negative.
    if (build && static_cast<uint32_t>(build->GetIntVersion()) >= static_cast<uint32_t>(GetNumericVersion("2.7a1")))
    {
        gModule.sdk->setParameter(kKitContinuousCollision, 1);
        gModule.sdk->setParameter(kKitContinuousCollisionEpsilon, 0.01f);
    }
}

void PhysicsManager::CleanupPhysics()
{
    if (!gModule.sdk)
        return;
    // Teardown runs from the dependents inwards: controllers, materials and reports, the two
    // scenes, cooking, and the kit last. The pointers are cleared on the way, so the getters
    // answer null afterwards and a second call returns at once.
    gControllerHooks->ReleaseControllerManager();
    ReleaseAllMaterials(nullptr);
    DeleteReportObjects();
    if (gModule.scene)
        gModule.sdk->releaseScene(*gModule.scene);
    gModule.scene = nullptr;
    if (gModule.secondary)
        gModule.sdk->releaseScene(*gModule.secondary);
    gModule.secondary = nullptr;
    ClosePhysicsKitCooking();
    gModule.sdk->release();
    gModule.sdk = nullptr;
}

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    // One bad component rejects the whole vector, so gravity is never half updated.
    if (!CheckFinite(gravity.x, "m_Gravity") || !CheckFinite(gravity.y, "m_Gravity") ||
        !CheckFinite(gravity.z, "m_Gravity"))
        return;
    m_Gravity = gravity;
    if (gModule.scene)
        gModule.scene->setGravity(gravity);
}

void PhysicsManager::SetBounceThreshold(float value)
{
    // The kit stores this threshold with the opposite sign: a setting of 2 is written as -2, and
    // the getter negates it back to 2.
    if (gModule.sdk && CheckFinite(value, "m_BounceThreshold"))
        gModule.sdk->setParameter(kKitBounceThreshold, -value);
}

float PhysicsManager::GetBounceThreshold() const
{
    return gModule.sdk ? -gModule.sdk->getParameter(kKitBounceThreshold) : kKitDefaultBounceThreshold;
}

void PhysicsManager::SetSleepVelocity(float value)
{
    // The kit compares squared speeds, so 0.15 is stored as 0.0225 and the getter takes the root.
    // The sign is lost on the way: -0.15 reads back as 0.15.
    if (gModule.sdk && CheckFinite(value, "m_SleepVelocity"))
        gModule.sdk->setParameter(kKitDefaultSleepLinVelSquared, value * value);
}

float PhysicsManager::GetSleepVelocity() const
{
    return gModule.sdk ? std::sqrt(gModule.sdk->getParameter(kKitDefaultSleepLinVelSquared)) : kKitDefaultSleepVelocity;
}

void PhysicsManager::SetSleepAngularVelocity(float value)
{
    if (gModule.sdk && CheckFinite(value, "m_SleepAngularVelocity"))
        gModule.sdk->setParameter(kKitDefaultSleepAngVelSquared, value * value);
}

float PhysicsManager::GetSleepAngularVelocity() const
{
    return gModule.sdk ? std::sqrt(gModule.sdk->getParameter(kKitDefaultSleepAngVelSquared))
                       : kKitDefaultSleepAngularVelocity;
}

void PhysicsManager::SetMaxAngularVelocity(float value)
{
    if (gModule.sdk && CheckFinite(value, "m_MaxAngularVelocity"))
        gModule.sdk->setParameter(kKitMaxAngularVelocity, value);
}

float PhysicsManager::GetMaxAngularVelocity() const
{
    return gModule.sdk ? gModule.sdk->getParameter(kKitMaxAngularVelocity) : kKitDefaultMaxAngularVelocity;
}

void PhysicsManager::SetMinPenetrationForPenalty(float value)
{
    // This setting and the kit's skin width are the same parameter, so the writes in the
    // constructor and ResetToDefaults change it too.
    if (gModule.sdk && CheckFinite(value, "m_MinPenetrationForPenalty"))
        gModule.sdk->setParameter(kKitSkinWidth, value);
}

float PhysicsManager::GetMinPenetrationForPenalty() const
{
    return gModule.sdk ? gModule.sdk->getParameter(kKitSkinWidth) : 1.0f;
}

void PhysicsManager::SetSolverIterationCount(int32_t count)
{
    if (!gModule.sdk)
        return;
    // Clamped to 1 to 100 before it is stored, so a loaded 0 becomes 1 and 500 becomes 100, and
    // the getter reports the value in use.
    m_SolverIterationCount = std::clamp(count, 1, 100);
    if (gModule.scene)
        gModule.scene->setSolverIterationCount(m_SolverIterationCount);
}

void PhysicsManager::IgnoreCollision(Collider& a, Collider& b, bool ignore)
{
    // The flags belong to a pair of kit shapes, so both colliders must have one at the time of the
    // call.
    KitShape* shapeA = a.GetShape();
    KitShape* shapeB = b.GetShape();
    KitScene* scene = gModule.scene;
    if (!shapeA || !shapeB || !scene)
    {
        ErrorString("Ignore collision failed. Both colliders need to be activated when calling this IgnoreCollision");
        return;
    }
    // Passing 0 clears all flags of the pair, not just the ignore bit.
    scene->setShapePairFlags(*shapeA, *shapeB, ignore ? kKitIgnorePair : 0);
}

// Depths 0 to 62 map to their own bucket and a negative depth goes to 0. Depths of 63 and more
// share bucket 63: both 63 and 200 land there and return true. Within that bucket the order is
// that of registration, so a parent is no longer sure to be written before its child.
bool PhysicsManager::RegisterRigidbodyInHierarchyOrder(int32_t depth, ListNode<Rigidbody>& body, bool report)
{
    int32_t bucket = depth < 0 ? 0 : depth;
    const bool tooDeep = depth > kBodyDepthBuckets - 2;
    if (tooDeep)
    {
        if (report)
            ErrorString("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
        bucket = kBodyDepthBuckets - 1;
    }
    m_BodiesByDepth[bucket].PushBack(body);
    return tooDeep;
}

// ---- The fixed step, write-back and interpolation

void PhysicsManager::SetTransformMessageEnabled(bool enabled)
{
    // A plain switch, not a counter: the calls do not nest, and the first enable turns the message
    // back on for all collider classes.
    MessageHandler& handler = GetMessageHandler();
    for (const int32_t classID : m_ColliderClassIDs)
        handler.SetSupportsMessage(classID, kOnTransformChanged.messageID, enabled);
    m_TransformMessageEnabled = enabled;
}

void PhysicsManager::SimulateImmediate()
{
    KitScene* scene = GetPhysicsScene();
    if (!scene)
        return;
    // What this step reports waits for the next fixed step. A pause at time
    // scale 0 runs one such step per frame and no fixed step, for as long as
    // it lasts; a record per step would pile up in the queues and arrive as a
    // burst of repeated messages when time runs again. So each pair keeps one
    // record of how its touch or overlap changed (QueueTrigger, QueueCollision).
    m_MergeReports = true;
    scene->simulate(0);
    scene->flushStream();
    scene->fetchResults();
    m_MergeReports = false;
}

void PhysicsManager::ResetInterpolatedTransforms()
{
    for (ListNode<InterpolationInfo>* node = m_InterpolatedBodies.begin(); node != m_InterpolatedBodies.end();
         node = node->GetNext())
    {
        // Interpolate leaves a blended or predicted pose in the Transform, and this puts the
        // simulated one back.
        InterpolationInfo& info = *node->GetData();
        KitActor* actor = info.body->GetActor();
        Transform* transform = info.body->GetTransform();
        if (actor && transform && !actor->isSleeping())
            transform->SetPositionAndRotationSilently(actor->getGlobalPosition(), actor->getGlobalOrientation());
    }
}

void PhysicsManager::FixedUpdate()
{
    KitScene* scene = GetPhysicsScene();
    const TimeManager* time = GetTimeManager();
    if (!scene || !time)
        return;

    for (ListNode<InterpolationInfo>* node = m_InterpolatedBodies.begin(); node != m_InterpolatedBodies.end();
         node = node->GetNext())
    {
        InterpolationInfo& info = *node->GetData();
        // Cleared for extrapolated bodies too; they need no recorded pose, but like the others
        // they wait for one fixed step before Interpolate moves them.
        info.skip = false;
        KitActor* actor = info.body->GetActor();
        if (info.body->GetInterpolation() == 1 && actor)
        {
            // Taken before simulate, so this is the older end of the blend; after the step the
            // actor itself holds the newer end.
            info.position = actor->getGlobalPosition();
            info.rotation = actor->getGlobalOrientation();
        }
    }

    if (KitScene* holding = GetSecondaryPhysicsScene())
        holding->flushCaches();
    scene->simulate(time->GetFixedDeltaTime());
    scene->flushStream();
    scene->fetchResults();
    for (KitActor* actor : scene->getNonFiniteActors())
        if (const Rigidbody* body = static_cast<const Rigidbody*>(actor->userData))
            ErrorStringObject(FormatString("Rigidbody '%s': the simulation step made its pose or velocity infinite "
                                           "or NaN; it sleeps at its last finite pose",
                                           body->GetName()),
                              body->GetInstanceID());

    // Buckets run shallow to deep, so a parent's write lands before its
    // children's and their own writes are not undone by it.
    SetTransformMessageEnabled(false);
    for (List<Rigidbody>& bucket : m_BodiesByDepth)
    {
        for (ListNode<Rigidbody>* node = bucket.begin(); node != bucket.end(); node = node->GetNext())
        {
            Rigidbody& body = *node->GetData();
            KitActor* actor = body.GetActor();
            Transform* transform = body.GetTransform();
            // Bodies that take their pose from the Transform are skipped, as writing here would
            // overwrite their source. Sleeping bodies have not moved.
            if (!actor || !transform || actor->isSleeping() || body.GetPoseFromTransform())
                continue;
            transform->SetPositionAndRotation(actor->getGlobalPosition(), actor->getGlobalOrientation());
        }
    }
    // Switched back on before messages are delivered, so a handler that moves a Transform still
    // reaches its colliders.
    SetTransformMessageEnabled(true);

    // Every record stays valid while messages run: nothing is destroyed at once.
    Object::SetImmediateDestroyForbidden(true);
    // Runs after the write-back, so handlers see the poses this step produced.
    DeliverReports();
    Object::SetImmediateDestroyForbidden(false);
}

namespace
{
constexpr float kMinimumExtrapolatedAngularSpeed = 1e-5f;

// The rotation by |omega| * elapsed about omega's axis; identity when still.
Quaternionf RotationOverTime(const Vector3f& omega, float elapsed)
{
    const float speed = Magnitude(omega);
    // Guards the division by speed below, which would give a NaN axis for a body that does not
    // turn.
    if (speed <= kMinimumExtrapolatedAngularSpeed)
        return Quaternionf(0, 0, 0, 1);
    // A quaternion holds the half angle. Turning at 3.14 radians per second about y for 0.5
    // seconds gives a half angle of 0.785 and the result (0, 0.707, 0, 0.707), a quarter turn.
    const float half = elapsed * speed * 0.5f;
    const Vector3f axis = omega / speed;
    const float s = std::sin(half);
    return NormalizeQuaternion(Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half)));
}
} // namespace

void PhysicsManager::Interpolate()
{
    const TimeManager* time = GetTimeManager();
    if (!GetPhysicsScene() || !time)
        return;
    // Displayed poses are not simulated ones, so colliders must not hear of these writes and move
    // their shapes.
    SetTransformMessageEnabled(false);
    const float elapsed = static_cast<float>(time->GetCurTime() - time->GetFixedTime());
    const float step = time->GetFixedDeltaTime();
    // The share of the current step that has passed: 0.005 into a step of 0.02 gives 0.25, so mode
    // 1 shows three quarters old pose and one quarter new. It therefore trails the simulation by
    // up to a step. A step length of 0 gives 1, the actor's own pose.
    const float t = step > 0 ? std::clamp(elapsed / step, 0.0f, 1.0f) : 1.0f;
    for (ListNode<InterpolationInfo>* node = m_InterpolatedBodies.begin(); node != m_InterpolatedBodies.end();
         node = node->GetNext())
    {
        InterpolationInfo& info = *node->GetData();
        KitActor* actor = info.body->GetActor();
        Transform* transform = info.body->GetTransform();
        if (info.skip || !actor || !transform || actor->isSleeping())
            continue;
        const int mode = info.body->GetInterpolation();
        if (mode == 1)
        {
            const Vector3f position = info.position * (1 - t) + actor->getGlobalPosition() * t;
            const Quaternionf rotation = Slerp(info.rotation, actor->getGlobalOrientation(), t);
            transform->SetPositionAndRotation(position, rotation);
        }
        else if (mode == 2)
        {
            // Prediction uses the unclamped elapsed time and runs ahead of the last step: at a
            // speed of 10 and 0.005 seconds elapsed, the body is shown 0.05 further on.
            const Vector3f position = actor->getGlobalPosition() + actor->getLinearVelocity() * elapsed;
            const Quaternionf rotation =
                RotationOverTime(actor->getAngularVelocity(), elapsed) * actor->getGlobalOrientation();
            transform->SetPositionAndRotation(position, rotation);
        }
    }
    SetTransformMessageEnabled(true);
}

// ---- Ray queries

bool PhysicsManager::Raycast(const Ray& ray, float distance, RaycastHit& hit, int32_t layerMask)
{
    const KitScene* scene = GetPhysicsScene();
    KitRaycastHit kitHit;
    // The ray check comes before the query, so a ray it rejects does not reach the kit. The mask
    // is passed as bits: -1 becomes all 32 bits set and selects every layer.
    if (!scene || !KitRayDistance(ray, distance) ||
        !scene->raycastClosestShape(ray.origin, ray.direction, distance, static_cast<uint32_t>(layerMask), kitHit))
        return false;
    ConvertRaycastHit(kitHit, hit);
    return true;
}

const std::vector<RaycastHit>& PhysicsManager::RaycastAll(const Ray& ray, float distance, int32_t layerMask)
{
    // Both lists are emptied before the checks, so an early return hands back an empty list and
    // not the hits of the previous call.
    m_RaycastHits.clear();
    m_KitRaycastHits.clear();
    const KitScene* scene = GetPhysicsScene();
    if (!scene || !KitRayDistance(ray, distance))
        return m_RaycastHits;
    scene->raycastAllShapes(ray.origin, ray.direction, distance, static_cast<uint32_t>(layerMask), m_KitRaycastHits);
    m_RaycastHits.resize(m_KitRaycastHits.size());
    for (size_t i = 0; i < m_KitRaycastHits.size(); ++i)
        ConvertRaycastHit(m_KitRaycastHits[i], m_RaycastHits[i]);
    return m_RaycastHits;
}

bool PhysicsManager::RaycastAnyShape(const Ray& ray, float distance, int32_t layerMask)
{
    const KitScene* scene = GetPhysicsScene();
    return scene && KitRayDistance(ray, distance) &&
           scene->raycastAnyShape(ray.origin, ray.direction, distance, static_cast<uint32_t>(layerMask));
}

bool PhysicsManager::RaycastAny(const Ray& ray, float distance, int32_t layerMask)
{
    return RaycastAnyShape(ray, distance, layerMask);
}

bool PhysicsManager::Raycast(const Ray& ray, float distance, WorldRaycastHit& hit, int32_t layerMask)
{
    // Uses the full query and copies over only the fields that the smaller hit type shares. The
    // local keeps the caller's hit untouched on a miss.
    RaycastHit full;
    if (!Raycast(ray, distance, full, layerMask))
        return false;
    hit.point = full.point;
    hit.normal = full.normal;
    hit.collider = full.collider;
    return true;
}

void PhysicsManager::SyncCharacterControllers()
{
    if (GetPhysicsScene())
        gControllerHooks->UpdateControllers();
}
