/*
 * Connects the Rigidbody component to an actor in the physics kit. The serialized fields hold the
 * settings, and while an actor exists the setters pass them on and several getters read the actor
 * instead. CreateActor builds the actor or moves it between the main scene (active) and the
 * secondary one (inactive), and ReleaseActor takes it down along with its colliders' shapes.
 * AfterLoad and Deactivate drive those moves, while TransformChanged carries Transform edits into
 * the actor. Each use of m_Actor is guarded, because the component also lives without one.
 */
#include "Runtime/Dynamics/Rigidbody.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <vector>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Rigidbody, nullptr, &Rigidbody::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(Rigidbody)

namespace
{
constexpr TransferMetaFlags kRigidbodySliderFlag = 0x800;
constexpr int32_t kConstraintsMask = kKitBodyFrozenMask;
constexpr int32_t kFreezeRotationMask = kKitBodyFrozenRotX | kKitBodyFrozenRotY | kKitBodyFrozenRotZ;
// Added to a change mask when a physics-driven animation moved the Transform.
constexpr int32_t kPhysicsAnimationChanged = 16;
const char* const kRigidbodyInvalidParameter = "Invalid parameter because it was infinity or nan.";
// Beyond these, products of mass, speed and size in the kit's solver leave
// the float range within a step (a mass of 1e30 turns a resting stack into
// NaN) or the body's swept bounds outgrow what the broadphase takes.
constexpr float kMaxSpeed = 1e6f; // metres, or radians, per second
constexpr float kMinMass = 1e-6f;
constexpr float kMaxMass = 1e9f;

// NaN fails both comparisons and infinity fails the upper one, so a true result also means the
// mass is finite.
bool MassInRange(float mass)
{
    return mass >= kMinMass && mass <= kMaxMass;
}

// Drag below 0 would add speed every step; NaN would poison the island.
float SafeDrag(float drag)
{
    return std::isfinite(drag) && drag > 0 ? drag : 0;
}

// A supported mask of -1 is not used as a mask: it makes the GameObject compute one now.
int32_t RigidbodyMessageMaskOf(Velto::GameObject& gameObject)
{
    const int32_t mask = gameObject.GetSupportedMessageMask();
    return mask == -1 ? gameObject.ComputeMessageMask() : mask;
}

// The volume a shape gives the mass shares (0 for shapes without one).
bool HasSolidVolume(const KitShape& shape)
{
    // Triggers add no mass, so a body with nothing but triggers counts as having no solid shape.
    if (shape.isTrigger())
        return false;
    const KitShapeDesc& desc = shape.desc();
    switch (desc.type)
    {
    // One flat side is enough to lose the volume: a box of (1, 0, 1) gives none. A NaN size fails
    // the comparison too.
    case kKitBoxShape: return desc.dimensions.x > 0 && desc.dimensions.y > 0 && desc.dimensions.z > 0;
    case kKitSphereShape:
    case kKitCapsuleShape: return desc.radius > 0;
    case kKitTriangleMeshShape: return false;
    case kKitConvexMeshShape: return desc.convexMesh && desc.convexMesh->getVolume() > 0;
    }
    // Shape types the switch does not name count as having no volume.
    return false;
}
} // namespace

// One solid shape is enough: UpdateMassDistribution then lets the kit derive centre and inertia
// from the shapes instead of setting fixed ones.
bool ActorHasSolidVolume(const KitActor& actor)
{
    for (uint32_t i = 0; i < actor.getNbShapes(); ++i)
        if (HasSolidVolume(*actor.getShapes()[i]))
            return true;
    return false;
}

template <class TransferFunction>
void Rigidbody::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER_WITH_FLAGS(m_Mass, kRigidbodySliderFlag);
    TRANSFER_WITH_FLAGS(m_Drag, kRigidbodySliderFlag);
    TRANSFER_WITH_FLAGS(m_AngularDrag, kRigidbodySliderFlag);
    TRANSFER_WITH_FLAGS(m_UseGravity, kRigidbodySliderFlag);
    TRANSFER(m_IsKinematic);
    // The interpolation setting is a single byte, so the stream is aligned after it, before the
    // integers that follow.
    transfer.TransferWithTypeName(m_Interpolate, "m_Interpolate", "UInt8");
    transfer.Align();
    transfer.TransferWithTypeName(m_Constraints, "m_Constraints", "int", kHideInEditorFlag);
    transfer.TransferWithTypeName(m_CollisionDetection, "m_CollisionDetection", "int");
}

// Routes the Transform's change message to TransformChanged, which is how moving a GameObject
// reaches its actor.
void Rigidbody::PostInitializeClass()
{
    RegisterMessageHandler<Rigidbody, &Rigidbody::TransformChanged>(kOnTransformChanged);
}

Rigidbody::Rigidbody(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode), m_DepthNode(this)
{
}

// The colliders are not given new shapes here, as the body is going away. The interpolation info
// is deleted explicitly because ReleaseActor does so only when there was an actor.
Rigidbody::~Rigidbody()
{
    ReleaseActor(false);
    LeaveDepthBucket();
    DeleteInterpolationInfo();
}

Transform* Rigidbody::GetTransform() const
{
    Velto::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
}

// Only reports. A setter keeps the previous value by returning before it writes, so call this
// ahead of any assignment.
void Rigidbody::RefuseValue(const std::string& reason) const
{
    ErrorStringObject(FormatString("%s Rigidbody '%s' keeps its previous value.", reason.c_str(), GetName()),
                      GetInstanceID());
}

bool Rigidbody::CheckFinite(float value) const
{
    if (std::isfinite(value))
        return true;
    RefuseValue(kRigidbodyInvalidParameter);
    return false;
}

bool Rigidbody::CheckFinite(const Vector3f& value) const
{
    if (IsFinite(value))
        return true;
    RefuseValue(kRigidbodyInvalidParameter);
    return false;
}

// The limit holds for each axis, not for the length: (1e6, 1e6, 0) passes, (1.1e6, 0, 0) is
// refused. Finiteness is tested first so that NaN and infinity get their own message.
bool Rigidbody::CheckSpeed(const Vector3f& velocity, const char* what) const
{
    if (!CheckFinite(velocity))
        return false;
    if (std::fabs(velocity.x) <= kMaxSpeed && std::fabs(velocity.y) <= kMaxSpeed && std::fabs(velocity.z) <= kMaxSpeed)
        return true;
    RefuseValue(
        FormatString("A %s of (%g, %g, %g) is beyond %g.", what, velocity.x, velocity.y, velocity.z, kMaxSpeed));
    return false;
}

// ---- Field-backed setters

void Rigidbody::SetMass(float mass)
{
    if (!CheckFinite(mass))
        return;
    // Zero and negative masses are told apart from the range check only for the message: -1 stops
    // here, 1e-7 at the next test.
    if (mass <= 0)
    {
        // The kit reads mass 0 as a static body.
        RefuseValue(FormatString("Rigidbody mass must be greater than 0; %g is ignored.", mass));
        return;
    }
    if (!MassInRange(mass))
    {
        RefuseValue(FormatString("A mass of %g is outside %g to %g.", mass, kMinMass, kMaxMass));
        return;
    }
    m_Mass = mass;
    if (!m_Actor)
        return;
    // With automatic distribution a new mass changes the inertia too, so both are worked out
    // again. Once a script has set the centre or the inertia, only the mass may change, or its
    // values would be overwritten.
    if (m_AutoMassDistribution)
        UpdateMassDistribution();
    else
        m_Actor->setMass(mass);
}

// The field keeps the value as given, and only the actor receives the cleaned one: a drag of -2 is
// stored as -2 but damps as 0. CreateActor cleans the stored value again for that reason.
void Rigidbody::SetDrag(float drag)
{
    m_Drag = drag;
    if (m_Actor)
        m_Actor->setLinearDamping(SafeDrag(drag));
}

void Rigidbody::SetAngularDrag(float drag)
{
    m_AngularDrag = drag;
    if (m_Actor)
        m_Actor->setAngularDamping(SafeDrag(drag));
}

void Rigidbody::SetUseGravity(bool use)
{
    m_UseGravity = use;
    if (!m_Actor)
        return;
    if (use)
    {
        m_Actor->clearBodyFlag(kKitBodyDisableGravity);
        // A sleeping body would not notice that gravity is back and would keep hanging where it
        // is. Switching gravity off needs no such wake.
        m_Actor->wakeUp(0.4f);
    }
    else
    {
        m_Actor->raiseBodyFlag(kKitBodyDisableGravity);
    }
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    m_IsKinematic = kinematic;
    if (!m_Actor)
        return;
    if (kinematic)
        m_Actor->raiseBodyFlag(kKitBodyKinematic);
    else
        m_Actor->clearBodyFlag(kKitBodyKinematic);
    UpdateInterpolationNode();
    // The flag records that a kinematic pose came from the Transform, so it does not outlast a
    // change of mode.
    m_PoseFromTransform = false;
}

void Rigidbody::SetConstraints(int32_t constraints)
{
    // Bits outside the freeze flags are dropped, since the value is raised as body flags below and
    // could otherwise switch on unrelated ones.
    m_Constraints = constraints & kConstraintsMask;
    if (!m_Actor)
        return;
    // Raising only adds flags. Without this clear, going from a frozen X position to a frozen Y
    // rotation would leave both frozen.
    m_Actor->clearBodyFlag(kKitBodyFrozenMask);
    m_Actor->raiseBodyFlag(static_cast<uint32_t>(m_Constraints));
}

void Rigidbody::SetFreezeRotation(bool freeze)
{
    // Starts from the constraints in force, so frozen positions survive and only the rotation bits
    // change.
    const int32_t constraints = GetConstraints();
    SetConstraints(freeze ? (constraints | kFreezeRotationMask) : (constraints & ~kFreezeRotationMask));
}

void Rigidbody::SetCollisionDetectionMode(int32_t mode)
{
    // Compares with the mode the shapes were built for, not with m_CollisionDetection. After an
    // edit has written the field directly, AfterLoad passes that same field in, and the difference
    // from m_ShapesCollisionMode is what still triggers the rebuild.
    if (mode == m_ShapesCollisionMode)
        return;
    m_CollisionDetection = mode;
    m_ShapesCollisionMode = mode;
    if (!m_Actor)
        return;
    // Re-creating changes the actor's shape list: collect the colliders first.
    std::vector<PPtr<Collider>> colliders;
    for (uint32_t i = 0; i < m_Actor->getNbShapes(); ++i)
        if (Collider* collider = static_cast<Collider*>(m_Actor->getShapes()[i]->userData))
            colliders.emplace_back(collider);
    // Each reference is resolved just before use, so a collider that disappears while another is
    // rebuilt is skipped.
    for (const PPtr<Collider>& reference : colliders)
        if (Collider* collider = reference.Get())
            collider->Recreate();
}

void Rigidbody::SetInterpolation(uint8_t interpolation)
{
    m_Interpolate = interpolation;
    UpdateInterpolationNode();
}

// ---- Values the actor holds

int32_t Rigidbody::GetConstraints() const
{
    if (!m_Actor)
        return m_Constraints;
    // Rebuilds the mask by testing one bit at a time, doubling from the X position flag to the Z
    // rotation flag. This relies on the freeze flags being consecutive bits in that order.
    int32_t constraints = 0;
    for (uint32_t flag = kKitBodyFrozenPosX; flag <= kKitBodyFrozenRotZ; flag <<= 1)
        if (m_Actor->readBodyFlag(flag))
            constraints |= static_cast<int32_t>(flag);
    return constraints;
}

// The actor's flag wins over the field while there is an actor; the methods that move or push the
// body ask here for that reason.
bool Rigidbody::IsKinematic() const
{
    return m_Actor ? m_Actor->readBodyFlag(kKitBodyKinematic) : m_IsKinematic;
}

// The check runs first, so a bad value is reported even without an actor. A good value is then
// dropped, as no field stores velocity.
void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (CheckSpeed(velocity, "velocity") && m_Actor)
        m_Actor->setLinearVelocity(velocity);
}

Vector3f Rigidbody::GetVelocity() const
{
    return m_Actor ? m_Actor->getLinearVelocity() : Vector3f(0, 0, 0);
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (CheckSpeed(velocity, "angular velocity") && m_Actor)
        m_Actor->setAngularVelocity(velocity);
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return m_Actor ? m_Actor->getAngularVelocity() : Vector3f(0, 0, 0);
}

void Rigidbody::SetMaxAngularVelocity(float maximum)
{
    if (CheckFinite(maximum) && m_Actor)
        m_Actor->setMaxAngularVelocity(maximum);
}

void Rigidbody::SetCenterOfMass(const Vector3f& center)
{
    if (!CheckFinite(center))
        return;
    // An explicit centre ends automatic distribution, even when there is no actor yet. From then
    // on UpdateMassDistribution returns at once and leaves the centre alone.
    m_AutoMassDistribution = false;
    if (m_Actor)
        m_Actor->setCMassOffsetLocalPosition(center);
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    return m_Actor ? m_Actor->getCMassLocalPosition() : Vector3f(0, 0, 0);
}

void Rigidbody::SetInertiaTensor(const Vector3f& inertia)
{
    if (!CheckFinite(inertia))
        return;
    // Zero components are accepted; a single negative one rejects the whole vector.
    if (inertia.x < 0 || inertia.y < 0 || inertia.z < 0)
    {
        ErrorStringObject("Rigidbody inertia tensor components must not be negative; the value is ignored",
                          GetInstanceID());
        return;
    }
    m_AutoMassDistribution = false;
    if (m_Actor)
        m_Actor->setMassSpaceInertiaTensor(inertia);
}

Vector3f Rigidbody::GetInertiaTensor() const
{
    return m_Actor ? m_Actor->getMassSpaceInertiaTensor() : Vector3f(0, 0, 0);
}

// Can differ from m_Mass: a stored mass of 0 or 1e30 runs as 1 on the actor, and that 1 is what
// callers see.
float Rigidbody::GetMass() const
{
    return m_Actor ? m_Actor->getMass() : m_Mass;
}

// Without an actor this is the origin, not the Transform's position.
Vector3f Rigidbody::GetPosition() const
{
    return m_Actor ? m_Actor->getGlobalPosition() : Vector3f(0, 0, 0);
}

Quaternionf Rigidbody::GetRotation() const
{
    return m_Actor ? m_Actor->getGlobalOrientation() : Quaternionf(0, 0, 0, 1);
}

// Marks a jump so that it is not smoothed over. Bodies without interpolation have no info, and
// nothing needs marking.
void Rigidbody::MarkSkipInterpolation()
{
    if (m_Interpolation)
        m_Interpolation->skip = true;
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    if (!CheckFinite(position) || !m_Actor)
        return;
    // A kinematic body gets both its pose and its move target, so that the two agree. The cleared
    // flag notes that this pose did not come from the Transform.
    if (IsKinematic())
    {
        m_Actor->setGlobalPosition(position);
        m_Actor->moveGlobalPosition(position);
        m_PoseFromTransform = false;
    }
    else
    {
        MarkSkipInterpolation();
        m_Actor->setGlobalPosition(position);
    }
    // A body put somewhere else moves on from there, not asleep in mid-air.
    m_Actor->wakeUp();
}

// The value is judged before the actor is looked at, so an unusable rotation is reported even for
// a body without one.
void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    // A default-made managed quaternion is all zeros: no rotation at all.
    if (!std::isfinite(rotation.x) || !std::isfinite(rotation.y) || !std::isfinite(rotation.z) ||
        !std::isfinite(rotation.w) || Magnitude(rotation) < Vector3f::epsilon)
    {
        RefuseValue(kRigidbodyInvalidParameter);
        return;
    }
    if (!m_Actor)
        return;
    if (IsKinematic())
    {
        m_Actor->setGlobalOrientation(rotation);
        m_Actor->moveGlobalOrientation(rotation);
        m_PoseFromTransform = false;
    }
    else
    {
        MarkSkipInterpolation();
        m_Actor->setGlobalOrientation(rotation);
    }
    m_Actor->wakeUp();
}

void Rigidbody::Sleep()
{
    if (m_Actor)
        m_Actor->putToSleep();
}

// A body without an actor counts as awake.
bool Rigidbody::IsSleeping() const
{
    return m_Actor ? m_Actor->isSleeping() : false;
}

// The shared path of the force and torque methods; kind picks the kit call. The value and mode are
// checked before the body's state, so a wrong argument is reported even when the body would ignore
// the force.
void Rigidbody::ApplyForce(const Vector3f& value, int32_t mode, ForceKind kind)
{
    if (!CheckFinite(value))
        return;
    // The range test is what makes the cast to KitForceMode below valid, as mode arrives as a
    // plain integer.
    if (mode < kKitForce || mode > kKitAcceleration)
    {
        ErrorStringObject(FormatString("Unknown force mode %d; the force is ignored", mode), GetInstanceID());
        return;
    }
    if (!m_Actor || IsKinematic())
        return;
    const KitForceMode kitMode = static_cast<KitForceMode>(mode);
    switch (kind)
    {
    case kWorldForce: m_Actor->addForce(value, kitMode, true); break;
    case kLocalForce: m_Actor->addLocalForce(value, kitMode, true); break;
    case kWorldTorque: m_Actor->addTorque(value, kitMode, true); break;
    case kLocalTorque: m_Actor->addLocalTorque(value, kitMode, true); break;
    }
}

void Rigidbody::AddForce(const Vector3f& force, int32_t mode)
{
    ApplyForce(force, mode, kWorldForce);
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int32_t mode)
{
    ApplyForce(force, mode, kLocalForce);
}

void Rigidbody::AddTorque(const Vector3f& torque, int32_t mode)
{
    ApplyForce(torque, mode, kWorldTorque);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int32_t mode)
{
    ApplyForce(torque, mode, kLocalTorque);
}

// ---- Lifecycle

void Rigidbody::CreateActor(bool active)
{
    // Nothing to do when the actor is already in the wanted scene. With an actor in the other
    // scene the rest of the method is a move, without one a first creation.
    if (m_Actor && m_InMainScene == active)
        return;
    KitScene* scene = active ? GetPhysicsScene() : GetSecondaryPhysicsScene();
    if (!scene)
        return;
    KitBodyDesc body;
    if (const PhysicsManager* manager = GetPhysicsManagerOrNull())
        body.solverIterationCount = manager->GetSolverIterationCount();
    KitActorDesc desc;
    // The descriptor only points at the local body description, so both must stay alive until
    // createActor returns.
    desc.body = &body;
    desc.userData = this;
    if (m_Actor)
    {
        // The state must be saved before ReleaseActor destroys the actor. A move carries over what
        // the actor held and does not read the serialized fields again, so later edits to them
        // reach the actor through the setters.
        m_Actor->saveBodyToDesc(body);
        ReleaseActor(true);
    }
    else
    {
        // Loaded fields have not passed through the setters, so the mass is checked here again. A
        // bad one is replaced by 1 for the actor only, and m_Mass keeps what was stored.
        float mass = m_Mass;
        if (!std::isfinite(mass) || mass <= 0)
        {
            ErrorStringObject(FormatString("Rigidbody mass must be greater than 0; %g is ignored", mass),
                              GetInstanceID());
            mass = 1;
        }
        else if (!MassInRange(mass))
        {
            ErrorStringObject(FormatString("Rigidbody '%s': a stored mass of %g is outside %g to %g; 1 is used",
                                           GetName(), mass, kMinMass, kMaxMass),
                              GetInstanceID());
            mass = 1;
        }
        // A unit inertia to start with, the same that UpdateMassDistribution gives a body without
        // solid shapes.
        body.massSpaceInertia = Vector3f(1, 1, 1);
        body.mass = mass;
        body.linearDamping = SafeDrag(m_Drag);
        body.angularDamping = SafeDrag(m_AngularDrag);
        // Masked again because a stored value may carry bits that SetConstraints would have
        // removed.
        body.flags = static_cast<uint32_t>(m_Constraints & kConstraintsMask);
        if (!m_UseGravity)
            body.flags |= kKitBodyDisableGravity;
        if (m_IsKinematic)
            body.flags |= kKitBodyKinematic;
    }
    m_Actor = scene->createActor(desc);
    if (!m_Actor)
        return;
    // Changed only now: ReleaseActor reads this flag to find the scene that owns the old actor, so
    // during a move it must still name the old scene.
    m_InMainScene = active;
    // The contact group belongs to the actor, so a new one in the main scene needs it set again
    // from the GameObject's message mask.
    if (active)
        if (Velto::GameObject* gameObject = GetGameObject())
            MessageMaskChanged(RigidbodyMessageMaskOf(*gameObject));
    UpdateInterpolationNode();
}

// Takes the shapes off, releases the actor from its scene and, if asked, lets the colliders build
// shapes that do not count on this body. Without an actor only the depth registration is undone.
void Rigidbody::ReleaseActor(bool restoreColliders)
{
    std::vector<PPtr<Collider>> colliders;
    if (m_Actor)
    {
        const uint32_t count = m_Actor->getNbShapes();
        // Cleanup changes the actor's shape list, so the colliders are gathered before the first
        // one is cleaned up.
        std::vector<Collider*> attached;
        for (uint32_t i = 0; i < count; ++i)
            if (Collider* collider = static_cast<Collider*>(m_Actor->getShapes()[i]->userData))
                attached.push_back(collider);
        for (Collider* collider : attached)
        {
            // Kept as a reference rather than a pointer, because it is resolved again after the
            // actor has gone.
            colliders.emplace_back(collider);
            collider->Cleanup();
        }
        KitScene* scene = m_InMainScene ? GetPhysicsScene() : GetSecondaryPhysicsScene();
        if (scene)
            scene->releaseActor(*m_Actor);
        // Must be cleared before the colliders are restored, so that nothing they reach through
        // this body leads to the released actor.
        m_Actor = nullptr;
        if (restoreColliders)
            for (const PPtr<Collider>& reference : colliders)
                if (Collider* collider = reference.Get())
                    collider->CreateShapeIgnoring(this);
        DeleteInterpolationInfo();
        // No shapes are left that were built for an older mode, so the two modes agree again.
        m_ShapesCollisionMode = m_CollisionDetection;
    }
    LeaveDepthBucket();
}

// Drops the pointer without telling any scene and without touching the colliders, unlike
// ReleaseActor. It fits only an actor whose release is not this body's task.
void Rigidbody::ForgetActor()
{
    m_Actor = nullptr;
    DeleteInterpolationInfo();
    LeaveDepthBucket();
    m_ShapesCollisionMode = m_CollisionDetection;
}

void Rigidbody::UpdateMassDistribution()
{
    // Leaves a centre or inertia set by script alone; setting either one switches the automatic
    // distribution off.
    if (!m_AutoMassDistribution || !m_Actor)
        return;
    // Shapes without volume (zero size, triangle meshes) would divide the
    // shares by zero: they count as no solid shape.
    const bool solid = ActorHasSolidVolume(*m_Actor);
    const float mass = MassInRange(m_Mass) ? m_Mass : 1;
    if (solid)
    {
        // The density is passed as 0 and the total mass is given instead, so the shapes only
        // decide how that mass is spread.
        m_Actor->updateMassFromShapes(0, mass);
        return;
    }
    // With no volume to derive them from, the centre goes to the body's origin and the inertia
    // becomes 1 on each axis.
    m_Actor->setMass(mass);
    m_Actor->setCMassOffsetLocalPosition(Vector3f(0, 0, 0));
    m_Actor->setMassSpaceInertiaTensor(Vector3f(1, 1, 1));
}

void Rigidbody::DeleteInterpolationInfo()
{
    delete m_Interpolation;
    // The null pointer is how UpdateInterpolationNode and MarkSkipInterpolation see that the body
    // is not interpolated.
    m_Interpolation = nullptr;
}

void Rigidbody::UpdateInterpolationNode()
{
    PhysicsManager* manager = GetPhysicsManagerOrNull();
    // Only a body with interpolation on and an actor in the main scene has an info. This is called
    // after any of these may have changed and settles either case.
    if (m_Interpolate == 0 || !m_Actor || !m_InMainScene || !manager)
    {
        DeleteInterpolationInfo();
        return;
    }
    // An existing info stays as it is, so repeated calls neither list the body twice nor lose its
    // state.
    if (m_Interpolation)
        return;
    m_Interpolation = new InterpolationInfo();
    m_Interpolation->body = this;
    manager->GetInterpolatedBodies().PushBack(m_Interpolation->node);
}

void Rigidbody::RegisterInHierarchyOrder()
{
    // Leaving first lets a repeated call move the node to the bucket of its present depth, and it
    // takes the body out altogether when a condition below fails.
    LeaveDepthBucket();
    PhysicsManager* manager = GetPhysicsManagerOrNull();
    Transform* transform = GetTransform();
    if (!m_Actor || !m_InMainScene || !manager || !transform)
        return;
    // A body added at run time is woken twice and registers each time: it
    // says once that it is too deep.
    if (manager->RegisterRigidbodyInHierarchyOrder(transform->GetDepth(), m_DepthNode, !m_ToldTooDeep))
        m_ToldTooDeep = true;
}

// Overwrites the actor's pose with the Transform's. For a kinematic body the move target follows,
// so that no earlier target remains.
void Rigidbody::FetchPoseFromTransform()
{
    Transform* transform = GetTransform();
    if (!m_Actor || !transform)
        return;
    const Vector3f position = transform->GetPosition();
    const Quaternionf rotation = transform->GetRotation();
    m_Actor->setGlobalPose(position, rotation);
    if (IsKinematic())
    {
        m_Actor->moveGlobalPose(position, rotation);
        m_PoseFromTransform = true;
    }
}

void Rigidbody::TransformChanged(int32_t mask)
{
    Transform* transform = GetTransform();
    if (!m_Actor || !transform)
        return;
    const bool kinematic = IsKinematic();
    const PhysicsManager* manager = GetPhysicsManagerOrNull();
    // While the manager has these messages switched off, an awake dynamic body ignores them.
    // Kinematic and sleeping bodies still follow their Transform.
    if (manager && !manager->m_TransformMessageEnabled && !kinematic && !m_Actor->isSleeping())
        return;

    // Starts from the actor's own pose, so whatever the mask does not name stays as the simulation
    // has it: after a pure rotation change the position is still the actor's.
    Vector3f position = m_Actor->getGlobalPosition();
    Quaternionf rotation = m_Actor->getGlobalOrientation();
    // A scale change reads both parts anew, even if neither the position nor the rotation bit is
    // set.
    if ((mask & kPositionAndRotationChanged) == kPositionAndRotationChanged || (mask & kScaleChanged))
    {
        position = transform->GetPosition();
        rotation = transform->GetRotation();
    }
    else if (mask & kRotationChanged)
    {
        rotation = transform->GetRotation();
    }
    else if (mask & kPositionChanged)
    {
        position = transform->GetPosition();
    }
    else
    {
        return;
    }

    if (kinematic)
    {
        // A physics-driven animation moves the body through its target only.
        if (!(mask & kPhysicsAnimationChanged))
            m_Actor->setGlobalPose(position, rotation);
        m_Actor->moveGlobalPose(position, rotation);
        m_PoseFromTransform = true;
    }
    else
    {
        // A dynamic body is placed at once and has no move target. The jump is marked so that
        // interpolation does not blend across it.
        m_Actor->setGlobalPose(position, rotation);
        MarkSkipInterpolation();
    }
}

void Rigidbody::MessageMaskChanged(int32_t mask)
{
    // The messages a GameObject can receive decide its contact group. Without an actor the mask is
    // dropped, and CreateActor asks for it again.
    if (m_Actor)
        m_Actor->setGroup(ContactGroupForMessageMask(mask));
}

void Rigidbody::AfterLoad(int32_t mode)
{
    Velto::Component::AfterLoad(mode);
    // Comes before everything else here, because the setters, the pose and the registrations below
    // all act on the actor.
    CreateActor(IsActive());
    // After a load from file the fields went in while the actor was created. In other cases the
    // actor may be an older one that CreateActor left as it was, so each field is pushed through
    // its setter.
    if (!(mode & kAfterLoadFromFile))
    {
        SetIsKinematic(m_IsKinematic);
        SetMass(m_Mass);
        SetDrag(m_Drag);
        SetAngularDrag(m_AngularDrag);
        SetUseGravity(m_UseGravity);
        SetCollisionDetectionMode(m_CollisionDetection);
        SetConstraints(m_Constraints);
    }
    UpdateInterpolationNode();
    // CreateActor fills in no pose, so an active body takes its place from the Transform here.
    if (IsActive())
        FetchPoseFromTransform();
    if (!IsKinematic())
        m_PoseFromTransform = false;
    // Sent once the body has its actor, so that the colliders in the hierarchy below rebuild their
    // shapes with this body present.
    if (mode & kAfterLoadActivated)
    {
        if (Transform* transform = GetTransform())
        {
            MessageData data;
            transform->SendMessageToHierarchy(kForceRecreateCollider, data);
        }
    }
    // Last, since it registers only a body whose actor is in the main scene.
    RegisterInHierarchyOrder();
}

void Rigidbody::Deactivate(int32_t operation)
{
    Velto::Component::Deactivate(operation);
    // An inactive body keeps its actor in the secondary scene. When the GameObject is about to be
    // destroyed that move would be wasted, as the destructor releases the actor anyway.
    if (operation != Velto::kWillDestroyGameObjectDeactivate)
        CreateActor(false);
    LeaveDepthBucket();
}

void Rigidbody::ResetToDefaults()
{
    Velto::Component::ResetToDefaults();
    // With an actor the setters are used, so that fields and actor change together; without one
    // the fields alone are enough.
    if (m_Actor)
    {
        SetMass(1);
        SetAngularDrag(0.05f);
        SetDrag(0);
        SetConstraints(0);
        SetIsKinematic(false);
        SetUseGravity(true);
        SetCollisionDetectionMode(0);
    }
    else
    {
        m_Mass = 1;
        m_AngularDrag = 0.05f;
        m_Drag = 0;
        m_Constraints = 0;
        m_IsKinematic = false;
        m_UseGravity = true;
        m_CollisionDetection = 0;
        // Set along with m_CollisionDetection, or the next SetCollisionDetectionMode would compare
        // with an outdated mode.
        m_ShapesCollisionMode = 0;
    }
    m_Interpolate = 0;
    // With the setting at 0 this deletes any interpolation info left over.
    UpdateInterpolationNode();
}
