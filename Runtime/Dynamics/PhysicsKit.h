#pragma once
// The physics kit: rigid bodies, collision shapes, materials and scenes, the
// one door through which the physics components reach the simulation. It
// runs on Bullet, whose types stay inside the kit's own sources (the
// PhysicsKit*.cpp files and their private headers); everything here is the
// engine's own. The kit simulates on the calling (main) thread.
//
//     KitSDK* sdk = CreatePhysicsKit();            // none when it cannot start
//     KitScene* scene = sdk->createScene(KitSceneDesc());
//     KitActorDesc desc;                            // a unit box on a body
//     desc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)));
//     KitBodyDesc body; desc.body = &body; desc.density = 1;
//     KitActor* actor = scene->createActor(desc);
//     scene->simulate(0.02f); scene->flushStream(); scene->fetchResults();
//
// Poses are the actor frame (the Transform's pose); the body's own frame sits
// at its centre of mass on the principal axes and never shows here.
//
// Determinism: the kit uses no randomness; the same calls give bit-identical
// results.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class KitActor;
class KitCCDSkeleton;
class KitConvexMesh;
class KitMaterial;
class KitScene;
class KitShape;
class KitTriangleMesh;
class MemoryStream;
struct KitWorld;

// SDK parameters.
enum KitParameter
{
    kKitSkinWidth = 1, // margin of new shapes
    kKitDefaultSleepLinVelSquared = 2,
    kKitDefaultSleepAngVelSquared = 3,
    kKitBounceThreshold = 4, // negative: contacts slower than -value do not bounce
    kKitMaxAngularVelocity = 7, // given to new bodies
    kKitContinuousCollision = 8, // non-zero: bodies with skeletons are swept
    kKitContinuousCollisionEpsilon = 73,
    kKitImprovedSpringSolver = 98, // stored
};

// Body flags.
enum
{
    kKitBodyDisableGravity = 1,
    kKitBodyFrozenPosX = 2,
    kKitBodyFrozenPosY = 4,
    kKitBodyFrozenPosZ = 8,
    kKitBodyFrozenRotX = 16,
    kKitBodyFrozenRotY = 32,
    kKitBodyFrozenRotZ = 64,
    kKitBodyKinematic = 128,
    // The body makes no contacts and no pairs (a character controller's
    // collision switch); ray queries still meet it.
    kKitBodyDisableCollision = 256,
    kKitBodyFrozenMask = 126,
};

// Shape flags.
enum
{
    kKitTriggerOnEnter = 1,
    kKitTriggerOnLeave = 2,
    kKitTriggerOnStay = 4,
    kKitTriggerMask = 7,
    kKitShapeDisableRaycasting = 64,
    kKitShapeContinuous = 0x2000,
};

// Shape pair flags: 1 ignores the pair.
enum
{
    kKitIgnorePair = 1,
};

// Material flags: 1 anisotropic friction.
enum
{
    kKitMaterialAnisotropic = 1,
};

enum KitCombineMode
{
    kKitCombineAverage = 0,
    kKitCombineMin = 1,
    kKitCombineMultiply = 2,
    kKitCombineMax = 3,
};

// addForce modes.
enum KitForceMode
{
    kKitForce = 0,
    kKitImpulse = 1,
    kKitVelocityChange = 2,
    kKitSmoothImpulse = 3,
    kKitSmoothVelocityChange = 4,
    kKitAcceleration = 5,
};

struct KitMaterialDesc
{
    float dynamicFriction = 0.5f;
    float staticFriction = 0.5f;
    float restitution = 0;
    float dynamicFrictionV = 0; // along the anisotropy direction
    float staticFrictionV = 0;
    Vector3f dirOfAnisotropy = Vector3f(1, 0, 0);
    uint32_t flags = 0;
    int32_t frictionCombineMode = kKitCombineAverage;
    int32_t restitutionCombineMode = kKitCombineAverage;
};

// The combined value of two materials' values: the larger of the two modes
// wins; a mode outside 0..3 counts as average.
float KitCombine(float a, float b, int32_t modeA, int32_t modeB);

enum KitShapeType
{
    kKitBoxShape,
    kKitSphereShape,
    kKitCapsuleShape,
    kKitConvexMeshShape = 5,
    kKitTriangleMeshShape = 6,
};

// Mesh shape flags: smooth sphere collisions. On a triangle mesh it smooths
// contacts at the mesh's inner edges; on a convex mesh it is only kept.
enum
{
    kKitMeshSmoothSphereCollisions = 1,
};

struct KitShapeDesc
{
    KitShapeType type = kKitBoxShape;
    Vector3f dimensions = Vector3f(1, 1, 1); // box half extents
    float radius = 0.5f; // sphere and capsule
    float height = 1; // capsule: the straight part, along its own Y
    Vector3f localPosition = Vector3f(0, 0, 0);
    Quaternionf localRotation = Quaternionf(0, 0, 0, 1);
    uint16_t materialIndex = 0;
    uint16_t group = 0; // collision group 0..31
    uint32_t flags = 0;
    float mass = -1; // below 0: from density
    float density = 1;
    void* userData = nullptr; // the Collider
    // Continuous collision: the shape's reduced mesh; the shape does not own it.
    KitCCDSkeleton* ccdSkeleton = nullptr;
    // Mesh shapes: the kit mesh (shared, not owned), paging mode and mesh flags.
    KitTriangleMesh* triangleMesh = nullptr;
    KitConvexMesh* convexMesh = nullptr;
    uint32_t meshPagingMode = 0;
    uint32_t meshFlags = 0;

    static KitShapeDesc Box(const Vector3f& halfExtents);
    static KitShapeDesc Sphere(float radius);
    static KitShapeDesc Capsule(float radius, float height);
    static KitShapeDesc TriangleMesh(KitTriangleMesh* mesh);
    static KitShapeDesc ConvexMesh(KitConvexMesh* mesh);
    // Every dimension finite and not negative, every pose element finite.
    bool isValid() const;
};

// The whole state of a body, for creation and for moves between scenes.
struct KitBodyDesc
{
    Vector3f massLocalPosition = Vector3f(0, 0, 0);
    Quaternionf massLocalOrientation = Quaternionf(0, 0, 0, 1);
    Vector3f massSpaceInertia = Vector3f(0, 0, 0); // zero: from the shapes
    float mass = 0; // zero: from the shapes
    Vector3f linearVelocity = Vector3f(0, 0, 0);
    Vector3f angularVelocity = Vector3f(0, 0, 0);
    float linearDamping = 0; // drag: v *= max(0, 1 - drag * dt) each step
    float angularDamping = 0.05f;
    float maxAngularVelocity = -1; // below 0: the SDK's parameter 7
    float sleepLinearVelocity = -1; // below 0: the SDK's parameters 2 and 3
    float sleepAngularVelocity = -1;
    uint32_t flags = 0;
    int32_t solverIterationCount = 6; // kept; the scene has one count for all bodies
    bool sleeping = false;
    float wakeUpCounter = 0.4f;
};

struct KitActorDesc
{
    Vector3f position = Vector3f(0, 0, 0);
    Quaternionf rotation = Quaternionf(0, 0, 0, 1);
    std::vector<KitShapeDesc> shapes;
    const KitBodyDesc* body = nullptr; // none: a static actor
    float density = 0; // with a body and no body mass: the shapes' density
    uint16_t group = 0; // contact-report group 0..2
    void* userData = nullptr; // the Rigidbody
};

struct KitSceneDesc
{
    Vector3f gravity = Vector3f(0, 0, 0);
    // A holding scene keeps its actors whole and never simulates them.
    bool holding = false;
};

// Contact-pair events, as actor-group pair flags select them and as reports carry them.
enum
{
    kKitNotifyOnStartTouch = 2,
    kKitNotifyOnEndTouch = 4,
    kKitNotifyOnTouch = 8,
};

// One touching point of an actor pair: the shapes on the first and second
// actor, the world point (on the second shape's surface) and the normal on
// the second shape, pointing from the second actor to the first.
struct KitContactPoint
{
    KitShape* shapes[2] = {nullptr, nullptr};
    Vector3f point = Vector3f(0, 0, 0);
    Vector3f normal = Vector3f(0, 0, 0);
};

// What a step found between two actors. The first actor is the one the
// broadphase put first when the touch began; it stays first while it lasts.
struct KitContactPair
{
    KitActor* actors[2] = {nullptr, nullptr};
    // The step's impulses on the first actor over the step length (zero for a
    // zero-length step).
    Vector3f sumNormalForce = Vector3f(0, 0, 0);
    Vector3f sumFrictionForce = Vector3f(0, 0, 0);
    // Grouped by shape pair, in the order the step found them; empty at the end of touch.
    std::vector<KitContactPoint> points;
};

// ---- Ray queries
//
// A ray is an origin and a unit direction with a maximum distance; queries
// select shapes by collision group (bit i of the mask: group i). Trigger
// shapes are hit unless they carry kKitShapeDisableRaycasting, which solid
// shapes ignore as well. A body's shapes are tested one by one, so a hit
// names the shape.

// One hit: the shape, the world point and normal, the face (a triangle
// mesh's triangle index, 0 for other shapes), the distance along the ray and
// the hit's place in the hit triangle (u, v: the weights of its second and
// third corner; 0 for other shapes).
struct KitRaycastHit
{
    KitShape* shape = nullptr;
    Vector3f worldImpact = Vector3f(0, 0, 0);
    Vector3f worldNormal = Vector3f(0, 0, 0);
    uint32_t faceID = 0;
    float distance = 0;
    float u = 0;
    float v = 0;
};

class KitJoint;

// ---- Joints
//
// A joint ties the frame of its first actor to the frame of its second (or
// to the world, without one). Frames are given in each actor's own frame: x
// the axis, y the normal, z their cross product; without a second actor the
// second frame is in world space. Angles are radians.

enum KitJointType
{
    kKitRevoluteJoint,
    kKitD6Joint,
};

enum KitJointState
{
    kKitJointUnbound = 0, // out of the world: an actor of it was released or left the scene
    kKitJointSimulating = 1,
    kKitJointBroken = 2,
};

struct KitJointDesc
{
    KitActor* actor[2] = {nullptr, nullptr};
    Vector3f localNormal[2] = {Vector3f(1, 0, 0), Vector3f(1, 0, 0)};
    Vector3f localAxis[2] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
    Vector3f localAnchor[2] = {Vector3f(0, 0, 0), Vector3f(0, 0, 0)};
    // The measured force (torque) on the first actor past which the joint
    // breaks; the largest float never breaks.
    float maxForce = 3.402823466e+38f;
    float maxTorque = 3.402823466e+38f;
    void* userData = nullptr; // the joint component (an Object)
};

struct KitSpringDesc
{
    float spring = 0;
    float damper = 0;
    float targetValue = 0;
};

struct KitMotorDesc
{
    float velTarget = 3.402823466e+38f;
    float maxForce = 0;
    bool freeSpin = false; // kept; the simulation has no free-spinning motor
};

struct KitJointLimitDesc
{
    float value = 0;
    float restitution = 0;
    float hardness = 0; // kept
};

struct KitJointLimitPairDesc
{
    KitJointLimitDesc low;
    KitJointLimitDesc high;
};

enum
{
    kKitRevoluteLimitEnabled = 1,
    kKitRevoluteMotorEnabled = 2,
    kKitRevoluteSpringEnabled = 4,
};

enum KitProjectionMode
{
    kKitProjectionNone = 0,
    kKitProjectionPointDistance = 1,
    kKitProjectionLinearDistance = 2,
};

struct KitRevoluteJointDesc : KitJointDesc
{
    KitJointLimitPairDesc limit;
    KitMotorDesc motor;
    KitSpringDesc spring;
    // Projection is kept, not applied.
    float projectionDistance = 1;
    float projectionAngle = 0.0872f;
    uint32_t flags = 0;
    int32_t projectionMode = kKitProjectionNone;
};

enum KitD6Motion
{
    kKitD6MotionLocked = 0,
    kKitD6MotionLimited = 1,
    kKitD6MotionFree = 2,
};

// A limit, soft when spring is above 0.
struct KitJointLimitSoftDesc
{
    float value = 0;
    float restitution = 0;
    float spring = 0;
    float damping = 0;
};

struct KitJointLimitSoftPairDesc
{
    KitJointLimitSoftDesc low;
    KitJointLimitSoftDesc high;
};

enum
{
    kKitD6DrivePosition = 1,
    kKitD6DriveVelocity = 2,
};

struct KitJointDriveDesc
{
    uint32_t driveType = 0;
    float spring = 0;
    float damping = 0;
    float forceLimit = 3.402823466e+38f;
};

enum
{
    kKitD6SlerpDrive = 1,
    kKitD6GearEnabled = 2, // kept
};

struct KitD6JointDesc : KitJointDesc
{
    int32_t xMotion = kKitD6MotionFree;
    int32_t yMotion = kKitD6MotionFree;
    int32_t zMotion = kKitD6MotionFree;
    int32_t swing1Motion = kKitD6MotionFree;
    int32_t swing2Motion = kKitD6MotionFree;
    int32_t twistMotion = kKitD6MotionFree;
    KitJointLimitSoftDesc linearLimit;
    KitJointLimitSoftDesc swing1Limit;
    KitJointLimitSoftDesc swing2Limit;
    KitJointLimitSoftPairDesc twistLimit;
    KitJointDriveDesc xDrive;
    KitJointDriveDesc yDrive;
    KitJointDriveDesc zDrive;
    KitJointDriveDesc swingDrive;
    KitJointDriveDesc twistDrive;
    KitJointDriveDesc slerpDrive;
    Vector3f drivePosition = Vector3f(0, 0, 0);
    Quaternionf driveOrientation = Quaternionf(0, 0, 0, 1);
    Vector3f driveLinearVelocity = Vector3f(0, 0, 0);
    Vector3f driveAngularVelocity = Vector3f(0, 0, 0);
    int32_t projectionMode = kKitProjectionNone; // kept, not applied
    float projectionDistance = 0.1f;
    float projectionAngle = 0.0872f;
    float gearRatio = 1; // kept
    uint32_t flags = 0;
};

// One joint of a scene, on Bullet a six-degree-of-freedom spring constraint.
// Its handle stays valid until the scene releases it (releaseJoint, or the
// kit itself after a break report answered true), also while unbound.
class KitJoint
{
public:
    ~KitJoint();
    KitJoint(const KitJoint&) = delete;
    KitJoint& operator=(const KitJoint&) = delete;

    KitJointType getType() const { return m_Type; }
    KitScene& getScene() const { return *m_Scene; }
    KitJointState getState() const { return m_State; }
    void getActors(KitActor** actor0, KitActor** actor1) const;

    // A descriptor of the joint's own type; a refused one (non-finite, wrong
    // actors) changes nothing. A broken joint takes the values and stays broken.
    bool loadFromDesc(const KitRevoluteJointDesc& desc);
    bool loadFromDesc(const KitD6JointDesc& desc);
    // False for the other type.
    bool saveToDesc(KitRevoluteJointDesc& desc) const;
    bool saveToDesc(KitD6JointDesc& desc) const;
    // Revolute: the spring values, flags untouched.
    void setSpring(const KitSpringDesc& spring);
    // D6: the drive orientation.
    void setDriveOrientation(const Quaternionf& orientation);

    // Tests: the relative angle about each axis of the frame after the last
    // step (twist, swing 1, swing 2), and the force and torque measured on
    // the first actor in it (only for joints that can break).
    Vector3f getAngles() const;
    void getMeasuredForce(Vector3f& force, Vector3f& torque) const;

    void* userData = nullptr;

private:
    friend class KitScene;
    friend struct KitJointAccess;
    KitJoint(KitScene& scene, KitJointType type);
    bool Bind(const KitJointDesc& common);
    void Unbind();
    void ApplyToConstraint();
    void WakeBodies();
    void Prepare(float dt);

    KitScene* m_Scene;
    KitJointType m_Type;
    KitJointState m_State = kKitJointUnbound;
    KitRevoluteJointDesc m_Revolute;
    KitD6JointDesc m_D6;
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

// The report objects a scene hands contacts, triggers and broken joints to,
// right after each step (zero-length ones included). A shape or actor
// released ends its pairs without a report.
class KitTriggerReport
{
public:
    virtual ~KitTriggerReport() = default;
    // status: kKitTriggerOnEnter on the first step of an overlap,
    // kKitTriggerOnStay on each later one, kKitTriggerOnLeave when it ends.
    virtual void onTrigger(KitShape& /*triggerShape*/, KitShape& /*otherShape*/, uint32_t /*status*/) {}
};
class KitContactReport
{
public:
    virtual ~KitContactReport() = default;
    // events: the pair's events this step, masked by the actors' group pair flags.
    virtual void onContactNotify(const KitContactPair& /*pair*/, uint32_t /*events*/) {}
};
class KitUserNotify
{
public:
    virtual ~KitUserNotify() = default;
    // A joint broke; answering true lets the kit release it.
    virtual bool onJointBreak(float /*breakForce*/, KitJoint& /*joint*/) { return false; }
    virtual void onWake(KitActor** /*actors*/, uint32_t /*count*/) {}
    virtual void onSleep(KitActor** /*actors*/, uint32_t /*count*/) {}
};

// A closed triangle mesh: points and three 32-bit indices per triangle.
struct KitSimpleTriangleMesh
{
    const Vector3f* points = nullptr;
    uint32_t numVertices = 0;
    const uint32_t* triangles = nullptr;
    uint32_t numTriangles = 0;
};

// The reduced mesh of a shape for continuous collision. The simulation sweeps
// a sphere of half the mesh's smallest extent along a fast body's motion.
class KitCCDSkeleton
{
public:
    const std::vector<Vector3f>& getPoints() const { return m_Points; }
    const std::vector<uint32_t>& getTriangles() const { return m_Triangles; }
    // Half the smallest side of the points' box.
    float getSweptRadius() const;

private:
    friend class KitSDK;
    KitCCDSkeleton(const KitSimpleTriangleMesh& mesh);
    std::vector<Vector3f> m_Points;
    std::vector<uint32_t> m_Triangles;
};

// ---- Cooked meshes
//
// Cooking turns points and triangles into the kit's cooked format in a
// stream: a header (tag, format version, kind, flip-normals flag, vertex and
// triangle counts), the points (12 bytes each), the triangles (three 32-bit
// indices each), and for a triangle mesh its bounding-volume tree, so the
// tree is built where the cooking runs. The SDK then makes a kit mesh from
// the stream. Cooking needs no SDK and may run on any thread.

// Cooking descriptor flags.
enum
{
    kKitCookFlipNormals = 1,
    kKitCookComputeConvex = 4,
};

struct KitCookDesc
{
    const Vector3f* points = nullptr;
    uint32_t numVertices = 0;
    const uint32_t* triangles = nullptr;
    uint32_t numTriangles = 0;
    uint32_t flags = 0;
};

// The most vertices a cooked hull keeps.
constexpr uint32_t kKitMaxHullVertices = 256;

// False, with nothing useful in the stream, when the mesh is empty, an index
// is past the points, a point is not finite, or the stream refused a store.
bool KitCookTriangleMesh(const KitCookDesc& desc, MemoryStream& stream);
// The hull of the points (every point counts, the triangles do not), at most
// kKitMaxHullVertices vertices; flag kKitCookComputeConvex is implied.
bool KitCookConvexMesh(const KitCookDesc& desc, MemoryStream& stream);

// A kit triangle mesh: owned copies of the points and triangles under the
// kit's tree, shared by every shape made over it.
class KitTriangleMesh
{
public:
    ~KitTriangleMesh();
    KitTriangleMesh(const KitTriangleMesh&) = delete;
    KitTriangleMesh& operator=(const KitTriangleMesh&) = delete;
    const std::vector<Vector3f>& getPoints() const { return m_Points; }
    const std::vector<uint32_t>& getTriangles() const { return m_Triangles; }
    uint32_t getNbTriangles() const { return static_cast<uint32_t>(m_Triangles.size() / 3); }
    bool getFlipNormals() const { return m_FlipNormals; }
    // The inner-edge table for smooth sphere collisions, made on first demand.
    bool hasEdgeInfo() const;

    struct Impl;
    Impl& impl() const { return *m_Impl; }

private:
    friend class KitSDK;
    KitTriangleMesh();
    std::vector<Vector3f> m_Points;
    std::vector<uint32_t> m_Triangles;
    bool m_FlipNormals = false;
    std::unique_ptr<Impl> m_Impl;
};

// A kit convex mesh: the hull's points and its faces as triangles.
class KitConvexMesh
{
public:
    const std::vector<Vector3f>& getPoints() const { return m_Points; }
    const std::vector<uint32_t>& getTriangles() const { return m_Triangles; }
    bool getFlipNormals() const { return m_FlipNormals; }
    // The enclosed volume (0 for a flat hull).
    float getVolume() const { return m_Volume; }

private:
    friend class KitSDK;
    KitConvexMesh() = default;
    std::vector<Vector3f> m_Points;
    std::vector<uint32_t> m_Triangles;
    bool m_FlipNormals = false;
    float m_Volume = 0;
};

class KitMaterial
{
public:
    uint16_t getMaterialIndex() const { return m_Index; }
    void loadFromDesc(const KitMaterialDesc& desc) { m_Desc = desc; }
    void saveToDesc(KitMaterialDesc& desc) const { desc = m_Desc; }
    // Anisotropy is kept as given; the simulation has one friction per
    // contact point and does not apply it.
    void setDirOfAnisotropy(const Vector3f& direction) { m_Desc.dirOfAnisotropy = direction; }
    Vector3f getDirOfAnisotropy() const { return m_Desc.dirOfAnisotropy; }
    void setFlags(uint32_t flags) { m_Desc.flags = flags; }
    uint32_t getFlags() const { return m_Desc.flags; }
    const KitMaterialDesc& desc() const { return m_Desc; }

private:
    friend class KitScene;
    KitMaterial(uint16_t index, const KitMaterialDesc& desc) : m_Index(index), m_Desc(desc) {}
    uint16_t m_Index;
    KitMaterialDesc m_Desc;
};

class KitShape
{
public:
    ~KitShape();
    KitShape(const KitShape&) = delete;
    KitShape& operator=(const KitShape&) = delete;

    KitActor& getActor() const { return *m_Actor; }
    KitShapeType getType() const { return m_Desc.type; }
    void setGroup(uint16_t group);
    uint16_t getGroup() const { return m_Desc.group; }
    void setFlag(uint32_t flag, bool on);
    bool getFlag(uint32_t flag) const { return (m_Desc.flags & flag) != 0; }
    uint32_t getFlags() const { return m_Desc.flags; }
    void setMaterial(uint16_t index);
    uint16_t getMaterial() const { return m_Desc.materialIndex; }
    void setLocalPose(const Vector3f& position, const Quaternionf& rotation);
    Vector3f getLocalPosition() const { return m_Desc.localPosition; }
    Quaternionf getLocalOrientation() const { return m_Desc.localRotation; }
    // Moves the shape so that its world pose is the one given.
    void setGlobalPose(const Vector3f& position, const Quaternionf& rotation);
    void getGlobalPose(Vector3f& position, Quaternionf& rotation) const;
    void getWorldBounds(Vector3f& min, Vector3f& max) const;
    bool isTrigger() const { return (m_Desc.flags & kKitTriggerMask) != 0; }
    void setBoxDimensions(const Vector3f& halfExtents);
    void setRadius(float radius);
    void setHeight(float height);
    KitCCDSkeleton* getCCDSkeleton() const { return m_Desc.ccdSkeleton; }
    const KitShapeDesc& desc() const { return m_Desc; }
    // This shape alone, whatever its flags and group; false when missed.
    bool raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, KitRaycastHit& hit) const;
    void* userData = nullptr;

private:
    friend class KitActor;
    friend class KitScene;
    friend struct KitWorld;
    friend struct KitRayQuery;
    KitShape(KitActor& actor, const KitShapeDesc& desc);
    void Rebuild();

    KitActor* m_Actor;
    KitShapeDesc m_Desc;
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

class KitActor
{
public:
    ~KitActor();
    KitActor(const KitActor&) = delete;
    KitActor& operator=(const KitActor&) = delete;

    KitScene& getScene() const { return *m_Scene; }
    bool isDynamic() const;

    void setGlobalPosition(const Vector3f& position);
    void setGlobalOrientation(const Quaternionf& rotation);
    void setGlobalPose(const Vector3f& position, const Quaternionf& rotation);
    Vector3f getGlobalPosition() const;
    Quaternionf getGlobalOrientation() const;
    // Kinematic targets, reached over the next step.
    void moveGlobalPose(const Vector3f& position, const Quaternionf& rotation);
    void moveGlobalPosition(const Vector3f& position);
    void moveGlobalOrientation(const Quaternionf& rotation);

    KitShape* createShape(const KitShapeDesc& desc);
    void releaseShape(KitShape& shape);
    uint32_t getNbShapes() const { return static_cast<uint32_t>(m_Shapes.size()); }
    KitShape* const* getShapes() const { return m_Shapes.data(); }
    void setGroup(uint16_t group) { m_Group = group; }
    uint16_t getGroup() const { return m_Group; }

    // Mass properties (dynamic actors; static actors answer zeros).
    void setCMassOffsetLocalPosition(const Vector3f& position);
    Vector3f getCMassLocalPosition() const;
    void setMass(float mass);
    float getMass() const;
    void setMassSpaceInertiaTensor(const Vector3f& inertia);
    Vector3f getMassSpaceInertiaTensor() const;
    // Mass from the solid shapes: with totalMass > 0 it is shared out by
    // volume; otherwise density x volume. Moves the centre of mass and the
    // principal axes accordingly.
    bool updateMassFromShapes(float density, float totalMass);

    void setLinearDamping(float drag);
    float getLinearDamping() const;
    void setAngularDamping(float drag);
    float getAngularDamping() const;
    void setLinearVelocity(const Vector3f& velocity);
    Vector3f getLinearVelocity() const;
    // The linear velocity the last step began with: after the solver a body
    // that just landed already carries its bounce, not its impact.
    Vector3f getStepStartLinearVelocity() const;
    void setAngularVelocity(const Vector3f& velocity);
    Vector3f getAngularVelocity() const;
    void setMaxAngularVelocity(float maximum);
    float getMaxAngularVelocity() const;
    void setSleepLinearVelocity(float threshold);
    void setSleepAngularVelocity(float threshold);

    void addForce(const Vector3f& force, KitForceMode mode = kKitForce, bool wakeUp = true);
    void addLocalForce(const Vector3f& force, KitForceMode mode = kKitForce, bool wakeUp = true);
    void addTorque(const Vector3f& torque, KitForceMode mode = kKitForce, bool wakeUp = true);
    void addLocalTorque(const Vector3f& torque, KitForceMode mode = kKitForce, bool wakeUp = true);

    bool isSleeping() const;
    void wakeUp(float wakeCounter = 0.4f);
    void putToSleep();

    void raiseBodyFlag(uint32_t flag);
    void clearBodyFlag(uint32_t flag);
    bool readBodyFlag(uint32_t flag) const;
    void setSolverIterationCount(int32_t count);
    int32_t getSolverIterationCount() const;

    // The whole body state; false for a static actor.
    bool saveBodyToDesc(KitBodyDesc& desc) const;

    // Continuous collision in force: the motion past which the body is swept,
    // and the swept sphere's radius (both 0 when off). On while SDK parameter
    // 8 is set and a shape has a skeleton; from the smallest skeleton.
    float getCCDMotionThreshold() const;
    float getCCDSweptSphereRadius() const;

    void* userData = nullptr;

private:
    friend class KitSDK;
    friend class KitScene;
    friend class KitShape;
    friend struct KitWorld;
    friend struct KitJointAccess;
    friend class KitController;
    friend struct KitRayQuery;
    KitActor(KitScene& scene, const KitActorDesc& desc);
    // Geometry: the body's shape from the solid shapes, placed in the body
    // frame; trigger objects beside it. Mass properties are kept.
    void RebuildShapes();
    // Drops the cached pairs of the actor's objects so the next step filters again.
    void RefreshObjects();
    void AddToWorld();
    void RemoveFromWorld();
    void ApplyMassProps();
    void PlaceTriggers();
    void ApplySleepThresholds();
    void ApplyContinuousCollision();
    // raiseBodyFlag and clearBodyFlag: the new flags, the body re-entering
    // the world when it becomes or stops being kinematic.
    void SetBodyFlags(uint32_t flags);

    KitScene* m_Scene;
    std::vector<KitShape*> m_Shapes;
    uint16_t m_Group = 0;
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

class KitScene
{
public:
    ~KitScene();
    KitScene(const KitScene&) = delete;
    KitScene& operator=(const KitScene&) = delete;

    bool isHolding() const { return m_World == nullptr; }
    void setGravity(const Vector3f& gravity);
    Vector3f getGravity() const { return m_Gravity; }
    // Kept; each simulate call advances exactly the time it is given.
    void setTiming(float maxTimestep, uint32_t maxIterations);
    void setSolverIterationCount(int32_t count);
    int32_t getSolverIterationCount() const;

    void setGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable);
    bool getGroupCollisionFlag(uint16_t group1, uint16_t group2) const;
    void setActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags);
    uint32_t getActorGroupPairFlags(uint16_t group1, uint16_t group2) const;
    void setShapePairFlags(KitShape& a, KitShape& b, uint32_t flags);
    uint32_t getShapePairFlags(const KitShape& a, const KitShape& b) const;

    // Index 0 is the default material, always there.
    KitMaterial* createMaterial(const KitMaterialDesc& desc);
    void releaseMaterial(KitMaterial& material);
    KitMaterial* getMaterialFromIndex(uint16_t index) const;
    uint32_t getNbMaterials() const;

    // None when the descriptor is not valid.
    KitActor* createActor(const KitActorDesc& desc);
    void releaseActor(KitActor& actor);
    uint32_t getNbActors() const;
    uint32_t getNbStaticShapes() const;
    // Joints (PhysicsKitJoint.cpp). None when the descriptor is refused: a
    // non-finite value, no dynamic actor, the same actor twice, or an actor
    // of another scene.
    KitJoint* createJoint(const KitRevoluteJointDesc& desc);
    KitJoint* createJoint(const KitD6JointDesc& desc);
    void releaseJoint(KitJoint& joint);
    uint32_t getNbJoints() const { return static_cast<uint32_t>(m_Joints.size()); }

    void setUserTriggerReport(KitTriggerReport* report) { m_TriggerReport = report; }
    KitTriggerReport* getUserTriggerReport() const { return m_TriggerReport; }
    void setUserContactReport(KitContactReport* report) { m_ContactReport = report; }
    KitContactReport* getUserContactReport() const { return m_ContactReport; }
    void setUserNotify(KitUserNotify* notify) { m_UserNotify = notify; }
    KitUserNotify* getUserNotify() const { return m_UserNotify; }

    // One step of exactly dt; dt 0 runs collision detection only. A holding
    // scene does nothing. A body the step leaves with a non-finite pose or
    // velocity goes back to the pose it began the step with, at rest and
    // asleep, and is listed until the next step.
    void simulate(float dt);
    const std::vector<KitActor*>& getNonFiniteActors() const { return m_NonFiniteActors; }
    void flushStream() {}
    void fetchResults() {}
    void flushCaches() {}

    // Every point of the step's persistent manifolds, touching or not yet
    // (benchmarks compare worlds by it).
    uint32_t getNbContactPoints() const;
    // The pairs of shapes that touch after the last step.
    std::vector<std::pair<KitShape*, KitShape*>> getTouchingShapePairs() const;
    // The friction and restitution the last step combined at a contact point
    // of the two shapes; false when they do not touch.
    bool getContactMaterial(const KitShape& a, const KitShape& b, float& friction, float& restitution) const;

    const std::vector<KitActor*>& getActors() const { return m_Actors; }

    // Ray queries over every shape (static and dynamic) whose group is in
    // `groups`. The nearest hit; every hit, appended in the broadphase's
    // order (not by distance); or whether anything is hit, stopping at the
    // first. A holding scene hits nothing.
    bool raycastClosestShape(const Vector3f& origin, const Vector3f& direction, float maxDistance, uint32_t groups,
                             KitRaycastHit& hit) const;
    uint32_t raycastAllShapes(const Vector3f& origin, const Vector3f& direction, float maxDistance, uint32_t groups,
                              std::vector<KitRaycastHit>& hits) const;
    bool raycastAnyShape(const Vector3f& origin, const Vector3f& direction, float maxDistance, uint32_t groups) const;

private:
    // The touching actor pairs and trigger overlaps of the previous step.
    struct TouchingPair
    {
        KitActor* first;
        KitActor* second;
    };
    struct TriggerOverlap
    {
        KitShape* trigger;
        KitShape* other;
        // Their actors, read while the shapes are alive.
        const KitActor* triggerActor;
        const KitActor* otherActor;
    };
    // Compares this step's touching sets with the last step's and reports.
    void ReportContactsAndTriggers(float dt);
    // Puts back and lists the bodies the step left non-finite.
    void RestoreNonFiniteBodies();
    // A released actor or shape: its pairs end without a report.
    void ForgetActor(const KitActor& actor);
    void ForgetShape(const KitShape& shape);

    friend class KitSDK;
    friend class KitActor;
    friend class KitShape;
    friend struct KitWorld;
    friend struct KitRayQuery;
    KitScene(class KitSDK& sdk, const KitSceneDesc& desc);
    // Drops the cached pairs of every object with a shape in either group.
    void RefilterGroups(uint16_t group1, uint16_t group2);

    KitSDK* m_SDK;
    Vector3f m_Gravity;
    std::vector<KitActor*> m_Actors;
    std::vector<KitMaterial*> m_Materials; // by index; empty slots are null
    uint32_t m_GroupCollision[32]; // bit j of word i: groups i and j collide
    uint32_t m_ActorGroupPairFlags[3][3] = {};
    KitTriggerReport* m_TriggerReport = nullptr;
    KitContactReport* m_ContactReport = nullptr;
    KitUserNotify* m_UserNotify = nullptr;
    std::vector<TouchingPair> m_TouchingPairs;
    std::vector<TriggerOverlap> m_TriggerOverlaps;
    std::vector<KitActor*> m_NonFiniteActors;
    // While reports run: what they released, so later reports skip it.
    bool m_Reporting = false;
    std::vector<const void*> m_ReleasedActors;
    std::vector<const void*> m_ReleasedShapes;
    float m_MaxTimestep = 1.0f / 60.0f;
    uint32_t m_MaxIterations = 8;
    KitWorld* m_World = nullptr;

    // Joints: the per-step work before and after the solver, and the joints
    // of an actor that is going away (they leave the world, unbound).
    friend class KitJoint;
    friend struct KitJointAccess;
    void PrepareJoints(float dt);
    void CheckJointBreaks();
    void DetachJoints(const KitActor& actor);
    void ReleaseAllJoints();
    std::vector<KitJoint*> m_Joints;
};

// Told of what the kit frees on its own because what held it went first: a
// released scene's joints, shapes, actors and materials (not the default
// one), and the meshes still alive when the SDK is released. A holder
// forgets its handle here; each object is freed right after its call, and no
// call may release anything of the scene itself (a controller whose capsule
// goes is dropped with `KitControllerManager::forgetController`).
class KitReleaseListener
{
public:
    virtual ~KitReleaseListener() = default;
    virtual void onJointReleased(KitJoint& /*joint*/) {}
    virtual void onShapeReleased(KitShape& /*shape*/) {}
    virtual void onActorReleased(KitActor& /*actor*/) {}
    virtual void onMaterialReleased(KitMaterial& /*material*/) {}
    // Triangle and convex meshes together.
    virtual void onMeshesReleased(const std::vector<const void*>& /*meshes*/) {}
};

class KitSDK
{
public:
    ~KitSDK();
    KitSDK(const KitSDK&) = delete;
    KitSDK& operator=(const KitSDK&) = delete;

    void setParameter(int parameter, float value);
    float getParameter(int parameter) const;

    KitScene* createScene(const KitSceneDesc& desc);
    void releaseScene(KitScene& scene);
    uint32_t getNbScenes() const { return static_cast<uint32_t>(m_Scenes.size()); }
    // None when the mesh is empty, has an index out of range or a non-finite point.
    KitCCDSkeleton* createCCDSkeleton(const KitSimpleTriangleMesh& mesh);
    void releaseCCDSkeleton(KitCCDSkeleton& skeleton);
    uint32_t getNbCCDSkeletons() const { return static_cast<uint32_t>(m_Skeletons.size()); }
    // Kit meshes from a cooked stream: none when the stream holds no valid
    // mesh of that kind. Only the bytes written are read.
    KitTriangleMesh* createTriangleMesh(const MemoryStream& stream);
    // The same, for a stream about to go: the mesh may keep the stream's
    // own buffer for its tree instead of a copy, leaving the stream empty.
    KitTriangleMesh* adoptTriangleMesh(MemoryStream& stream);
    KitConvexMesh* createConvexMesh(const MemoryStream& stream);
    // Meshes this SDK did not make (or already released) are ignored.
    void releaseTriangleMesh(KitTriangleMesh& mesh);
    void releaseConvexMesh(KitConvexMesh& mesh);
    uint32_t getNbTriangleMeshes() const { return static_cast<uint32_t>(m_TriangleMeshes.size()); }
    uint32_t getNbConvexMeshes() const { return static_cast<uint32_t>(m_ConvexMeshes.size()); }
    // Deletes the SDK and every scene still alive.
    void release();
    // None: nobody is told.
    void setReleaseListener(KitReleaseListener* listener) { m_ReleaseListener = listener; }
    KitReleaseListener* getReleaseListener() const { return m_ReleaseListener; }

private:
    // `adopted` (the stream itself, or null) may give up its buffer to the mesh.
    KitTriangleMesh* MakeTriangleMesh(const MemoryStream& stream, MemoryStream* adopted);
    friend KitSDK* CreatePhysicsKit();
    friend class KitScene;
    friend class KitActor;
    friend class KitShape;
    KitSDK();
    // Meshes still alive when the SDK goes.
    void ReleaseAllMeshes();

    std::vector<KitScene*> m_Scenes;
    std::vector<KitCCDSkeleton*> m_Skeletons;
    std::vector<KitTriangleMesh*> m_TriangleMeshes;
    std::vector<KitConvexMesh*> m_ConvexMeshes;
    float m_SkinWidth = 0.025f;
    float m_SleepLinVelSquared = 0.15f * 0.15f;
    float m_SleepAngVelSquared = 0.14f * 0.14f;
    float m_BounceThreshold = -2;
    float m_MaxAngularVelocity = 7;
    float m_ContinuousCollision = 0;
    float m_ContinuousCollisionEpsilon = 0.01f;
    float m_ImprovedSpringSolver = 1;
    KitReleaseListener* m_ReleaseListener = nullptr;
};

// ---- Character controllers
//
// An upright capsule kept as a kinematic body in a scene, placed by its
// position in double precision. The actor carries no user data (it stands
// for no Rigidbody); its one shape carries the descriptor's user data.
// Controllers are only placed: nothing moves them with collision response,
// so their hit report is never called.

// Memory for the controller manager, supplied by the engine.
class KitUserAllocator
{
public:
    virtual ~KitUserAllocator() = default;
    virtual void* mallocDebug(size_t size, const char* fileName, int line) = 0;
    virtual void* mallocDebug(size_t size, const char* fileName, int line, const char* className, int memoryType) = 0;
    virtual void* malloc(size_t size) = 0;
    virtual void* malloc(size_t size, int memoryType) = 0;
    virtual void* realloc(void* memory, size_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void check() = 0;
};

class KitController;

// A moving controller met a shape or another controller.
struct KitControllerShapeHit
{
    KitController* controller = nullptr;
    KitShape* shape = nullptr;
    double worldPos[3] = {0, 0, 0};
    Vector3f worldNormal = Vector3f(0, 0, 0);
    Vector3f dir = Vector3f(0, 0, 0);
    float length = 0;
};
struct KitControllersHit
{
    KitController* controller = nullptr;
    KitController* other = nullptr;
};
class KitControllerHitReport
{
public:
    virtual ~KitControllerHitReport() = default;
    // The answers are actions; 0: none.
    virtual int onShapeHit(const KitControllerShapeHit& hit) = 0;
    virtual int onControllerHit(const KitControllersHit& hit) = 0;
};

// Interaction flags: 2 lets controllers meet each other by shape group.
enum
{
    kKitControllerInteractionInclude = 1,
    kKitControllerInteractionUseFilter = 2,
    kKitControllerInteractionExclude = 4,
};

struct KitCapsuleControllerDesc
{
    double position[3] = {0, 0, 0};
    float radius = 0; // above 0
    float height = 0; // the straight part, above 0
    float slopeLimit = 0.707f; // cosine of the steepest walkable slope
    float skinWidth = 0.1f;
    float stepOffset = 0.5f;
    int32_t upDirection = 1; // Y
    uint32_t interactionFlag = kKitControllerInteractionInclude;
    bool constrainedClimbing = true;
    void* userData = nullptr;
    KitControllerHitReport* callback = nullptr;
    bool isValid() const;
};

class KitController
{
public:
    KitController(const KitController&) = delete;
    KitController& operator=(const KitController&) = delete;

    // Teleports the capsule's centre; false when not finite.
    bool setPosition(const double position[3]);
    void getPosition(double position[3]) const;
    KitActor* getActor() const { return m_Actor; }
    // Off: the capsule makes no contacts and no pairs.
    void setCollision(bool enabled);
    bool getCollision() const { return m_Collision; }
    bool setRadius(float radius);
    bool setHeight(float height);
    const KitCapsuleControllerDesc& desc() const { return m_Desc; }
    void* userData = nullptr;

private:
    friend class KitControllerManager;
    KitController(KitActor& actor, const KitCapsuleControllerDesc& desc);
    ~KitController() = default;
    KitActor* m_Actor;
    KitCapsuleControllerDesc m_Desc;
    bool m_Collision = true;
};

class KitControllerManager
{
public:
    KitControllerManager(const KitControllerManager&) = delete;
    KitControllerManager& operator=(const KitControllerManager&) = delete;

    // None when the descriptor is not valid or the scene is a holding one.
    KitController* createController(KitScene& scene, const KitCapsuleControllerDesc& desc);
    void releaseController(KitController& controller);
    // Drops a controller whose capsule the kit is freeing with its scene,
    // leaving the capsule alone.
    void forgetController(KitController& controller);
    uint32_t getNbControllers() const { return static_cast<uint32_t>(m_Controllers.size()); }
    KitController* getController(uint32_t index) const { return m_Controllers[index]; }
    // Brings every controller's capsule to its position.
    void updateControllers();
    void purgeControllers();
    KitUserAllocator& getAllocator() const { return *m_Allocator; }

private:
    friend KitControllerManager* KitCreateControllerManager(KitUserAllocator* allocator);
    friend void KitReleaseControllerManager(KitControllerManager& manager);
    explicit KitControllerManager(KitUserAllocator& allocator) : m_Allocator(&allocator) {}
    ~KitControllerManager();
    KitUserAllocator* m_Allocator;
    std::vector<KitController*> m_Controllers;
};

// The manager's memory comes from the allocator, which must outlive it.
KitControllerManager* KitCreateControllerManager(KitUserAllocator* allocator);
void KitReleaseControllerManager(KitControllerManager& manager);

// The kit, or none (with the reason on the log) when it cannot start. One at a time.
KitSDK* CreatePhysicsKit();
// Mesh cooking; false when it cannot start.
bool InitPhysicsKitCooking();
void ClosePhysicsKitCooking();

// Tests only: the next creation of the kit, or of cooking, fails.
void SetPhysicsKitFailureForTests(bool failCreation, bool failCooking);

// Tests only: each release the kit performs (material, scene, SDK) as it happens.
enum KitReleaseEvent
{
    kKitReleasedMaterial,
    kKitReleasedScene,
    kKitReleasedSDK,
};
void SetPhysicsKitReleaseObserverForTests(void (*observer)(KitReleaseEvent));

// Tests only: each successful cook as it happens, on the thread that cooks.
void SetKitCookObserverForTests(void (*observer)(bool convex));
