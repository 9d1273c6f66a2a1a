#pragma once
// The physics subsystem's global manager (manager slot 10): it brings the
// kit up when the engine's classes initialise, makes and re-makes the kit's
// two scenes (the simulated main scene and the holding scene of inactive
// bodies), holds the project's physics settings and pushes them into the kit.
//
// Five settings live only in the kit (bounce threshold, the two sleep
// velocities, the maximum angular velocity and the skin width): the manager
// reads and writes them through its getters and setters, so the stream
// carries what the getters return. Without a kit the setters do nothing.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LinkedList.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class Collider;
class PhysicMaterial;
class Rigidbody;

// A body's entry in the interpolation list: owned by the body, made and
// deleted by Rigidbody::UpdateInterpolationNode.
struct InterpolationInfo
{
    ListNode<InterpolationInfo> node{this};
    // The actor's pose before the latest fixed step (interpolate mode).
    Vector3f position = Vector3f(0, 0, 0);
    Quaternionf rotation = Quaternionf(0, 0, 0, 1);
    Rigidbody* body = nullptr;
    // Not interpolated until the next fixed step has recorded a pose.
    bool skip = true;
};

class PhysicsManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(PhysicsManager, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(PhysicsManager)
public:
    PhysicsManager(BaseAllocator* allocator, int32_t mode);

    // Gravity and layer matrix into the scene; the default material too while
    // this manager fills its slot.
    void AfterLoad(int32_t mode) override;
    // With a kit: gravity, the 32-word matrix, 6 iterations and skin width 0.01.
    void ResetToDefaults() override;
    void UpdateSmoothedDeltaTime() override;
    // After a replacing level load: a new main scene when the old one is empty.
    void RecreateSceneIfEmpty() override;

    // The player loop's physics hooks, in the order a frame calls them.
    // A zero-length step (time scale 0): collision detection only; nothing is
    // written back or delivered.
    void SimulateImmediate() override;
    // Before the first fixed step of a frame: interpolated bodies' Transforms
    // get their simulated pose silently, so "FixedUpdate" reads that pose.
    void ResetInterpolatedTransforms() override;
    // One fixed step: simulate, write awake bodies' poses back parents first,
    // then deliver what the step reported.
    void FixedUpdate() override;
    // Once per frame after the fixed steps: interpolate or extrapolate.
    void Interpolate() override;
    void SyncCharacterControllers() override;

    // Ray queries against the main scene on the layers of the mask, up to
    // the distance (+infinity: unbounded). A ray whose origin, direction or
    // distance is not finite, or whose distance is negative, hits nothing.
    // The nearest hit, false without one (the hit is then untouched).
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit, int32_t layerMask);
    // Every hit, in the kit's order, in one list the manager owns: emptied at
    // each call and valid until the next.
    const std::vector<RaycastHit>& RaycastAll(const Ray& ray, float distance, int32_t layerMask);
    // Whether anything is hit, without hit data.
    bool RaycastAnyShape(const Ray& ray, float distance, int32_t layerMask);
    // The hooks for code below physics (flares, particle world collision).
    bool RaycastAny(const Ray& ray, float distance, int32_t layerMask) override;
    bool Raycast(const Ray& ray, float distance, WorldRaycastHit& hit, int32_t layerMask) override;

    // Switches "OnTransformChanged" for every collider class, so the
    // manager's own Transform writes do not move shapes back.
    void SetTransformMessageEnabled(bool enabled);

    // Class initialiser and clean-up.
    static void InitializePhysics();
    static void CleanupPhysics();
    static void CreateScene();
    // Every live material saves its kit material and the scene releases it;
    // `saved` (may be null) receives the materials with their descriptors.
    static void ReleaseAllMaterials(std::vector<std::pair<PhysicMaterial*, KitMaterialDesc>>* saved);
    // Detaches and deletes the main scene's three report objects.
    static void DeleteReportObjects();

    void ApplyLayerCollisionMatrix();
    void ApplyDefaultMaterial();
    void CreateReportObjects();

    void SetGravity(const Vector3f& gravity);
    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetDefaultMaterial(PPtr<PhysicMaterial> material) { m_DefaultMaterial = material; }
    PPtr<PhysicMaterial> GetDefaultMaterial() const { return m_DefaultMaterial; }
    PhysicMaterial* GetDefaultMaterialCache() const { return m_DefaultMaterialCache; }
    void SetBounceThreshold(float value);
    float GetBounceThreshold() const;
    void SetSleepVelocity(float value);
    float GetSleepVelocity() const;
    void SetSleepAngularVelocity(float value);
    float GetSleepAngularVelocity() const;
    void SetMaxAngularVelocity(float value);
    float GetMaxAngularVelocity() const;
    void SetMinPenetrationForPenalty(float value);
    float GetMinPenetrationForPenalty() const;
    void SetSolverIterationCount(int32_t count);
    int32_t GetSolverIterationCount() const { return m_SolverIterationCount; }
    void SetRaycastsHitTriggers(bool hit) { m_RaycastsHitTriggers = hit; }
    bool GetRaycastsHitTriggers() const { return m_RaycastsHitTriggers; }
    // Word i, bit j: layers i and j collide. Missing words count as all bits
    // set; words past 32 are kept and ignored.
    void SetLayerCollisionMatrix(const std::vector<uint32_t>& matrix) { m_LayerCollisionMatrix = matrix; }
    const std::vector<uint32_t>& GetLayerCollisionMatrix() const { return m_LayerCollisionMatrix; }

    // Ignores (or no longer ignores) contacts between the two colliders'
    // shapes; the setting is lost when either shape is re-created.
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);

    static constexpr int kBodyDepthBuckets = 64;
    // Appends the body to the bucket of its hierarchy depth (63 past 62);
    // true when it is deeper than that. The error says so only when `report`
    // is set.
    bool RegisterRigidbodyInHierarchyOrder(int32_t depth, ListNode<Rigidbody>& body, bool report = true);
    List<Rigidbody>& GetBodiesAtDepth(int32_t bucket) { return m_BodiesByDepth[bucket]; }
    List<InterpolationInfo>& GetInterpolatedBodies() { return m_InterpolatedBodies; }

    // The report queues: the report objects append during a step and
    // FixedUpdate delivers and empties them. Between the zero-length steps of
    // SimulateImmediate and the next fixed step a pair keeps one record, which
    // later reports of that pair merge into: the net change across a pause,
    // so that a long pause neither grows the queues nor ends in a burst of
    // repeated messages.
    void QueueTrigger(const TriggerRecord& record);
    void QueueCollision(CollisionRecord&& record);
    void QueueJointBreak(const JointBreakRecord& record);
    std::vector<TriggerRecord>& GetTriggerQueue() { return m_TriggerQueue; }
    std::vector<CollisionRecord>& GetContactQueue() { return m_ContactQueue; }
    std::vector<JointBreakRecord>& GetJointBreakQueue() { return m_JointBreakQueue; }
    // Sends every queued record's messages (triggers, collisions, joint
    // breaks) and empties the queues; the caller forbids immediate destruction.
    void DeliverReports();

    float GetSmoothedDeltaTime() const { return m_SmoothedDeltaTime; }
    const std::vector<int32_t>& GetColliderClassIDs() const { return m_ColliderClassIDs; }
    bool m_TransformMessageEnabled = true;

private:
    Vector3f m_Gravity = Vector3f(0, -9.81f, 0);
    PPtr<PhysicMaterial> m_DefaultMaterial;
    PhysicMaterial* m_DefaultMaterialCache = nullptr;
    int32_t m_SolverIterationCount = 6;
    bool m_RaycastsHitTriggers = true;
    std::vector<uint32_t> m_LayerCollisionMatrix;
    std::vector<int32_t> m_ColliderClassIDs;
    float m_SmoothedDeltaTime = 0;
    bool m_HasSmoothedDeltaTime = false;
    List<Rigidbody> m_BodiesByDepth[kBodyDepthBuckets];
    List<InterpolationInfo> m_InterpolatedBodies;
    std::vector<TriggerRecord> m_TriggerQueue;
    std::vector<CollisionRecord> m_ContactQueue;
    std::vector<JointBreakRecord> m_JointBreakQueue;
    // Set while SimulateImmediate steps: its reports merge per pair.
    bool m_MergeReports = false;
    std::map<std::array<int32_t, 2>, size_t> m_PendingTriggers;
    std::map<std::array<int32_t, 4>, size_t> m_PendingCollisions;
    std::vector<RaycastHit> m_RaycastHits;
    std::vector<KitRaycastHit> m_KitRaycastHits;
};

PhysicsManager* GetPhysicsManagerOrNull();
PhysicsManager& GetPhysicsManager();
// The module state; none without a kit.
KitSDK* GetPhysicsSDK();
KitScene* GetPhysicsScene();
KitScene* GetSecondaryPhysicsScene();

// The report objects of the main scene come from a factory, which the
// message-delivery layer installs; until then the scene has none.
struct PhysicsReportObjects
{
    KitTriggerReport* trigger = nullptr;
    KitContactReport* contact = nullptr;
    KitUserNotify* notify = nullptr;
};
typedef PhysicsReportObjects (*PhysicsReportFactory)(PhysicsManager& manager);
void SetPhysicsReportFactory(PhysicsReportFactory factory);

// The character-controller manager, made at start-up and released first at
// shutdown; the default does nothing until character controllers exist.
class PhysicsControllerManagerHooks
{
public:
    virtual ~PhysicsControllerManagerHooks() = default;
    virtual void CreateControllerManager() {}
    virtual void ReleaseControllerManager() {}
    // Once per frame: update the controllers and move their Transforms.
    virtual void UpdateControllers() {}
};
// Null restores the default.
void SetPhysicsControllerManagerHooks(PhysicsControllerManagerHooks* hooks);
