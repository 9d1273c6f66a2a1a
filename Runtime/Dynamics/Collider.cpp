/*
 * Gives a component its collision shape and keeps that shape in step with the Transform, the
 * layer, the material and the body it belongs to. A kind fills a descriptor and passes it to
 * CreateWithDesc, which attaches the shape to the body found by FindRigidbody or to a static actor
 * of its own. The actor's userData tells the two cases apart from then on: it holds the Rigidbody,
 * or null when static, and placement, contact groups and release all branch on it. m_Shape is null
 * whenever no shape exists, so the methods that touch it test it first. Changes that cannot be
 * applied in place go through Cleanup followed by a new creation.
 */
#include "Runtime/Dynamics/Collider.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <limits>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Collider, nullptr, &Collider::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(Collider)

namespace
{
constexpr TransferMetaFlags kColliderSliderFlag = 0x800;
constexpr TransferMetaFlags kEnabledFlags = 0x101;
const char* const kInvalidParameter = "Invalid parameter because it was infinity or nan.";
const char* const kIllegalParameters =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
const char* const kCouldNotCreateActor =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";

// Finite, and close enough to the body for its mass properties.
bool IsUsable(const ColliderPose& pose)
{
    return IsWithinShapeExtent(pose.position) && std::isfinite(pose.rotation.x) && std::isfinite(pose.rotation.y) &&
           std::isfinite(pose.rotation.z) && std::isfinite(pose.rotation.w);
}

bool HasUsableDimensions(const KitShapeDesc& desc)
{
    switch (desc.type)
    {
    case kKitBoxShape: return IsWithinShapeExtent(desc.dimensions);
    case kKitSphereShape: return IsWithinShapeExtent(desc.radius);
    case kKitCapsuleShape: return IsWithinShapeExtent(desc.radius) && IsWithinShapeExtent(desc.height);
    // Mesh points were checked when the mesh was cooked.
    case kKitTriangleMeshShape:
    case kKitConvexMeshShape: return true;
    }
    // A shape type without a case above is refused, so a new kind must be added to the switch
    // before CreateWithDesc accepts it.
    return false;
}

int32_t MessageMaskOf(Velto::GameObject& gameObject)
{
    // A mask of -1 means there is no stored mask to use, so it is computed on the spot.
    const int32_t mask = gameObject.GetSupportedMessageMask();
    return mask == -1 ? gameObject.ComputeMessageMask() : mask;
}
} // namespace

bool IsWithinShapeExtent(float value)
{
    // The limit itself passes, and so do negative values, since only the magnitude counts. NaN
    // fails because a comparison with it is false, and infinity fails as too large.
    return std::fabs(value) <= kMaxShapeExtent;
}

bool IsWithinShapeExtent(const Vector3f& value)
{
    return IsWithinShapeExtent(value.x) && IsWithinShapeExtent(value.y) && IsWithinShapeExtent(value.z);
}

uint16_t ContactGroupForMessageMask(int32_t mask)
{
    // Stay is tested first so that it wins when a receiver has both kinds: a mask with both bits
    // gives 2, not 1.
    if (mask & Velto::kHasCollisionStay)
        return 2;
    if (mask & Velto::kHasCollisionEnterExit)
        return 1;
    return 0;
}

template <class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(m_Material, kColliderSliderFlag);
    TRANSFER_WITH_FLAGS(m_IsTrigger, kColliderSliderFlag);
    TRANSFER_WITH_FLAGS(m_Enabled, kEnabledFlags);
    // The bools may leave the stream off its alignment, so it is padded before whatever a derived
    // kind transfers next.
    transfer.Align();
}

void Collider::PostInitializeClass()
{
    RegisterMessageHandler<Collider, &Collider::LayerChanged>(kOnLayersChanged);
    RegisterMessageHandler<Collider, &Collider::ForceRecreate>(kForceRecreateCollider);
    // TransformChanged is virtual, so a call through this member pointer reaches the override of
    // the actual kind.
    RegisterMessageHandler<Collider, &Collider::TransformChanged>(kOnTransformChanged);
}

Collider::Collider(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode)
{
}

Collider::~Collider()
{
    // Virtual calls no longer reach a derived class at this point, so the base version is named
    // outright. A kind with resources of its own must release them in its own destructor.
    Collider::Cleanup();
}

Transform* Collider::GetTransform() const
{
    Velto::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
}

bool Collider::PhysicsAvailable()
{
    return GetPhysicsManagerOrNull() != nullptr;
}

bool Collider::CheckLiveDimensions(bool usable) const
{
    if (!usable)
        ErrorStringObject(kIllegalParameters, GetInstanceID());
    return usable;
}

// ---- Operations for other code

void Collider::SetMaterial(PPtr<PhysicMaterial> material)
{
    if (material != m_Material)
        m_Material = material;
    // Sent even when the material is the same, because AfterLoad passes m_Material back in to
    // refresh a live shape.
    if (m_Shape)
        m_Shape->setMaterial(static_cast<uint16_t>(GetMaterialIndex()));
}

int32_t Collider::GetMaterialIndex() const
{
    const PhysicMaterial* material = m_Material.Get();
    // Callers cast the result to 16 bits, where -1 would turn into 65535, so a missing material or
    // a negative index falls back to 0.
    if (!material || material->GetMaterialIndex() < 0)
        return 0;
    return material->GetMaterialIndex();
}

void Collider::SetIsTrigger(bool trigger)
{
    // Stored before the shape test, so a collider without a shape still remembers the switch and
    // CreateWithDesc applies it later.
    m_IsTrigger = trigger;
    if (!m_Shape)
        return;
    const PhysicsManager* manager = GetPhysicsManagerOrNull();
    const bool raycastsHitTriggers = manager ? manager->GetRaycastsHitTriggers() : true;
    m_Shape->setFlag(kKitTriggerMask, trigger);
    // Rays are blocked only for a trigger while the manager says rays skip triggers; in the other
    // three combinations the flag is cleared. With no manager, rays are taken to hit triggers.
    m_Shape->setFlag(kKitShapeDisableRaycasting, trigger && !raycastsHitTriggers);
    UpdateAttachedBodyMass();
}

Rigidbody* Collider::GetRigidbody() const
{
    return m_Shape ? static_cast<Rigidbody*>(m_Shape->getActor().userData) : nullptr;
}

Rigidbody* Collider::FindRigidbody(const Rigidbody* ignoreBody) const
{
    // The search starts at the collider's own object and climbs. Inactive bodies and the ignored
    // one are passed over, so with the ignored body on this object and an active one on the
    // parent, the parent's is returned.
    for (const Transform* transform = GetTransform(); transform; transform = transform->GetParent())
    {
        Velto::GameObject* gameObject = transform->GetGameObject();
        if (!gameObject)
            continue;
        Rigidbody* body = gameObject->QueryComponent<Rigidbody>();
        if (body && body->IsActive() && body != ignoreBody)
            return body;
    }
    return nullptr;
}

KitShape* Collider::CreateShapeIfNeeded()
{
    if (!m_Shape && IsActive() && m_Enabled)
        CreateShape(nullptr);
    // Still null when the collider is inactive or disabled, or when creation failed, so callers
    // must check it.
    return m_Shape;
}

void Collider::CreateShapeIgnoring(Rigidbody* body)
{
    if (IsActive() && m_Enabled)
        CreateShape(body);
}

void Collider::UpdateAttachedBodyMass()
{
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassDistribution();
}

void Collider::CreateWithDesc(KitShapeDesc& desc, bool applyMaterial, Rigidbody* ignoreBody)
{
    const PhysicsManager* manager = GetPhysicsManagerOrNull();
    Velto::GameObject* gameObject = GetGameObject();
    Transform* transform = GetTransform();
    if (!manager || !gameObject || !transform)
        return;
    if (m_IsTrigger)
    {
        desc.flags |= kKitTriggerMask;
        if (!manager->GetRaycastsHitTriggers())
            desc.flags |= kKitShapeDisableRaycasting;
    }
    Rigidbody* body = FindRigidbody(ignoreBody);
    desc.userData = this;
    if (applyMaterial)
        desc.materialIndex = static_cast<uint16_t>(GetMaterialIndex());
    desc.group = static_cast<uint16_t>(gameObject->GetLayer());
    // Checked before any body or actor is touched, so a refused descriptor leaves the scene as it
    // was.
    if (!desc.isValid() || !HasUsableDimensions(desc))
    {
        ErrorStringObject(kIllegalParameters, GetInstanceID());
        return;
    }

    if (body)
    {
        const int32_t mode = body->GetCollisionDetectionMode();
        if (mode == 2)
            desc.flags |= kKitShapeContinuous;
        // Modes 1 and 2 both get a skeleton, but only mode 2 also marks the shape as continuous;
        // other modes get neither. The base CreateCCDSkeleton returns null, which simply leaves
        // the shape without one.
        if (mode == 1 || mode == 2)
            desc.ccdSkeleton = CreateCCDSkeleton(0.5f);
        // The body is asked for its actor first because the shape is created on it; the result is
        // still checked below.
        body->CreateActor(true);
        KitActor* actor = body->GetActor();
        Transform* bodyTransform = body->GetTransform();
        if (!actor || !bodyTransform)
        {
            ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
        }
        else
        {
            ColliderPose pose;
            // A virtual call, so a kind can offset the pose by its centre. When the pose is
            // unusable no shape is made, and the error has already been logged there.
            if (GetLocalPose(*transform, *bodyTransform, pose))
            {
                desc.localPosition = pose.position;
                desc.localRotation = pose.rotation;
                m_Shape = actor->createShape(desc);
            }
            // The actor's present mass is handed back as the total, so a new shape is meant to
            // change how the mass is spread, not how much there is. Triggers are left out.
            if (m_Shape && !m_IsTrigger && ActorHasSolidVolume(*actor))
                actor->updateMassFromShapes(0, actor->getMass());
        }
        // Cleanup reaches a skeleton only through its shape, so one that no shape took has to be
        // released here. This covers a missing actor, an unusable pose and a refused shape.
        if (!m_Shape && desc.ccdSkeleton)
            if (KitSDK* sdk = GetPhysicsSDK())
                sdk->releaseCCDSkeleton(*desc.ccdSkeleton);
        return;
    }

    KitScene* scene = GetPhysicsScene();
    KitActorDesc actorDesc;
    actorDesc.shapes.push_back(desc);
    KitActor* actor = scene ? scene->createActor(actorDesc) : nullptr;
    if (!actor || actor->getNbShapes() == 0)
    {
        ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
        return;
    }
    // The descriptor held a single shape, so the first one is ours. It must be stored before the
    // next two calls, which both do nothing while m_Shape is null.
    m_Shape = actor->getShapes()[0];
    FetchPoseFromTransform();
    // The new actor has no contact group from us yet, so the current mask is applied now instead
    // of at the next mask change.
    MessageMaskChanged(MessageMaskOf(*gameObject));
}

ColliderPose Collider::GetWorldPose() const
{
    ColliderPose pose;
    if (const Transform* transform = GetTransform())
    {
        pose.position = transform->GetPosition();
        pose.rotation = transform->GetRotation();
    }
    return pose;
}

void Collider::SetGlobalPoseWithCenter(const Vector3f& center)
{
    const Transform* transform = GetTransform();
    if (!m_Shape || !transform)
        return;
    // The centre is a local point, so it turns with the object; only the position depends on it.
    // An unrotated, unscaled object at (5, 0, 0) with centre (0, 1, 0) gives (5, 1, 0).
    const Vector3f position = transform->TransformPoint(center);
    const Quaternionf rotation = transform->GetRotation();
    KitActor& actor = m_Shape->getActor();
    // A static actor holds this one shape at its origin: move the actor.
    if (!actor.userData)
        actor.setGlobalPose(position, rotation);
    else
        m_Shape->setGlobalPose(position, rotation);
}

void Collider::FetchPoseFromTransform()
{
    if (!m_Shape)
        return;
    const ColliderPose pose = GetWorldPose();
    KitActor& actor = m_Shape->getActor();
    // On a body only the shape may be moved, since moving the actor would drag the body and its
    // other shapes along.
    if (!actor.userData)
        actor.setGlobalPose(pose.position, pose.rotation);
    else
        m_Shape->setGlobalPose(pose.position, pose.rotation);
}

bool Collider::GetLocalPose(const Transform& collider, const Transform& body, ColliderPose& out) const
{
    // On the body's own object the offset is zero by definition, so nothing is computed and no
    // rounding creeps in.
    if (&collider == &body)
    {
        out = ColliderPose();
        return true;
    }
    const Quaternionf inverse = Inverse(body.GetRotation());
    // The world offset is turned into the body's axes, but its length is kept, so no scale is
    // divided out. For a body rotated 180 degrees about y, an offset of (0, 0, 2) becomes (0, 0,
    // -2).
    out.position = RotateVectorByQuat(inverse, collider.GetPosition() - body.GetPosition());
    out.rotation = inverse * collider.GetRotation();
    // The output is already written when this test fails, so callers may use it only after a true
    // result.
    if (IsUsable(out))
        return true;
    ErrorStringObject(kInvalidParameter, GetInstanceID());
    return false;
}

bool Collider::CalculateLocalPoseWithCenter(const Transform& collider, const Transform& body, const Vector3f& center,
                                            ColliderPose& out) const
{
    const Quaternionf inverse = Inverse(body.GetRotation());
    const bool zeroCenter = center.x == 0 && center.y == 0 && center.z == 0;
    if (&collider == &body)
    {
        out.rotation = Quaternionf(0, 0, 0, 1);
        // The object's rotation is applied by TransformPoint and undone by the inverse, so at unit
        // scale a centre of (0, 1, 0) stays (0, 1, 0) however the body is turned. A zero centre
        // skips the arithmetic and is exactly zero.
        out.position = zeroCenter ? Vector3f(0, 0, 0)
                                  : RotateVectorByQuat(inverse, collider.TransformPoint(center) - body.GetPosition());
    }
    else
    {
        out.position = RotateVectorByQuat(inverse, collider.TransformPoint(center) - body.GetPosition());
        out.rotation = inverse * collider.GetRotation();
    }
    if (IsUsable(out))
        return true;
    ErrorStringObject(kInvalidParameter, GetInstanceID());
    return false;
}

KitCCDSkeleton* Collider::CreateCCDSkeleton(float /*scale*/)
{
    return nullptr;
}

// ---- Slots

void Collider::Cleanup()
{
    if (!m_Shape)
        return;
    // Read while the shape still exists, but released only after it, so the shape never refers to
    // a freed skeleton.
    KitCCDSkeleton* skeleton = m_Shape->getCCDSkeleton();
    KitActor& actor = m_Shape->getActor();
    if (actor.userData)
        actor.releaseShape(*m_Shape);
    else
        actor.getScene().releaseActor(actor);
    if (skeleton)
        if (KitSDK* sdk = GetPhysicsSDK())
            sdk->releaseCCDSkeleton(*skeleton);
    m_Shape = nullptr;
}

void Collider::Recreate()
{
    // Rebuilds only what exists: a collider without a shape does not gain one here.
    if (!m_Shape)
        return;
    Cleanup();
    CreateShape(nullptr);
}

void Collider::SetEnabled(bool enabled)
{
    if (m_Enabled == enabled)
        return;
    // Must be set before the calls below, because CreateShapeIfNeeded reads it. The same two calls
    // serve both directions: when disabling, the shape goes and the creation is skipped.
    m_Enabled = enabled;
    Cleanup();
    CreateShapeIfNeeded();
}

void Collider::GetBounds(Vector3f& center, Vector3f& extent) const
{
    if (!m_Shape)
    {
        const Transform* transform = GetTransform();
        center = transform ? transform->GetPosition() : Vector3f(0, 0, 0);
        extent = Vector3f(0, 0, 0);
        return;
    }
    // The box starts inside out, with the minimum above the maximum, so any real bounds replace
    // it.
    const float big = std::numeric_limits<float>::max();
    Vector3f min(big, big, big);
    Vector3f max(-big, -big, -big);
    m_Shape->getWorldBounds(min, max);
    center = (min + max) * 0.5f;
    // The extent is half the size: a box from (-1, 0, -1) to (1, 4, 1) has centre (0, 2, 0) and
    // extent (1, 2, 1).
    extent = (max - min) * 0.5f;
}

void Collider::TransformChanged(int32_t mask)
{
    if (!m_Shape || !(mask & kParentChanged))
        return;
    // A new parent matters only if it leads to a different body; moving between two children of
    // the same body keeps the shape.
    if (FindRigidbody(nullptr) != GetRigidbody())
        Recreate();
}

ColliderPose Collider::GetWorldPoseAtCenter(const Vector3f& center) const
{
    ColliderPose pose;
    if (const Transform* transform = GetTransform())
    {
        pose.position = transform->TransformPoint(center);
        pose.rotation = transform->GetRotation();
    }
    return pose;
}

void Collider::StoreCenter(Vector3f& stored, const Vector3f& center)
{
    if (!(center == stored))
        stored = center;
    if (m_Shape)
        TransformChanged(kPositionAndRotationChanged | kColliderInternalChange);
}

KitCCDSkeleton* Collider::MakeCCDSkeleton(KitSDK& sdk, const Vector3f* points, uint32_t numVertices,
                                          const uint32_t* triangles, uint32_t numTriangles)
{
    KitSimpleTriangleMesh mesh;
    // The mesh only points at the caller's arrays, so they must stay alive until the skeleton has
    // been created.
    mesh.points = points;
    mesh.numVertices = numVertices;
    mesh.triangles = triangles;
    mesh.numTriangles = numTriangles;
    return sdk.createCCDSkeleton(mesh);
}

void Collider::ShapeTransformChanged(int32_t mask)
{
    // Handles a change of parent first. That can rebuild the shape on another body or leave none,
    // so the shape and its body are looked up only afterwards.
    Collider::TransformChanged(mask);
    if (!m_Shape)
        return;
    Rigidbody* body = GetRigidbody();
    bool updateMass = false;
    if (!body)
    {
        FetchPoseFromTransform();
    }
    else
    {
        Transform* transform = GetTransform();
        Transform* bodyTransform = body->GetTransform();
        ColliderPose pose;
        // When the pose is refused, the shape keeps its previous place on the body.
        if (transform && bodyTransform && GetLocalPose(*transform, *bodyTransform, pose))
            m_Shape->setLocalPose(pose.position, pose.rotation);
        // A collider on a child object shifts against its body with its own Transform, so each
        // change counts. On the body's own object, moving both together changes nothing, and only
        // a new scale or centre does.
        updateMass =
            body->GetGameObject() != GetGameObject() || (mask & kScaleChanged) || (mask & kColliderInternalChange);
    }
    // The new dimensions first, so the body's mass follows the scaled shape.
    if (mask & kScaleChanged)
        ScaleChanged();
    // The body cannot be null here, since updateMass is set only in the branch that has one.
    if (updateMass)
        body->UpdateMassDistribution();
}

void Collider::LayerChanged()
{
    if (m_Shape)
        if (Velto::GameObject* gameObject = GetGameObject())
            m_Shape->setGroup(static_cast<uint16_t>(gameObject->GetLayer()));
}

void Collider::MessageMaskChanged(int32_t mask)
{
    // A body decides the group of its own actor.
    if (m_Shape && !m_Shape->getActor().userData)
        m_Shape->getActor().setGroup(ContactGroupForMessageMask(mask));
}

void Collider::Deactivate(int32_t operation)
{
    Velto::Component::Deactivate(operation);
    // The enabled switch is left alone, so a later AfterLoad on an active object can make the
    // shape again.
    Cleanup();
}

void Collider::AfterLoad(int32_t mode)
{
    Velto::Component::AfterLoad(mode);
    if (IsActive() && m_Enabled)
    {
        if (m_Shape)
        {
            // Loading writes the members directly, so a shape that already exists is brought up to
            // date by passing them through their own setters.
            SetMaterial(m_Material);
            SetIsTrigger(m_IsTrigger);
        }
        CreateShapeIfNeeded();
    }
    else
    {
        // The loaded data may have switched the collider off while it still had a shape.
        Cleanup();
    }
}
