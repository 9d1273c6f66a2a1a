// The kit's shapes: descriptors, the Bullet shape of each kind, trigger
// objects, local and world poses, dimensions and pair flags.

#include "Runtime/Dynamics/PhysicsKitImpl.h"

#include "Runtime/Dynamics/PhysicsKitMeshImpl.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Shapes

KitShapeDesc KitShapeDesc::Box(const Vector3f& halfExtents)
{
    KitShapeDesc desc;
    desc.type = kKitBoxShape;
    // Half sizes: (1, 2, 3) describes a box of 2 by 4 by 6. None of these makers checks its input;
    // isValid does that later.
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
    // The distance between the centres of the two caps, as Bullet counts it: radius 0.5 and height
    // 2 make a capsule 3 long.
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

// Looks only at the sizes the type uses, so leftover values in other fields do no harm. Zero sizes
// pass, negative and non-finite ones do not.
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
    // Reached when the type is none of the kinds above.
    return false;
}

KitShape::KitShape(KitActor& actor, const KitShapeDesc& desc) : m_Actor(&actor), m_Desc(desc), m_Impl(new Impl())
{
    userData = desc.userData;
    // Filled in for solid shapes too, because setFlag can turn them into triggers later, and
    // Rebuild then hands out the address of this ref.
    m_Impl->ref.actor = &actor;
    m_Impl->ref.trigger = this;
    // Rebuild reads the actor's scene and, for a trigger, its pose and whether it is dynamic, so
    // the actor must have these ready before it creates shapes.
    Rebuild();
}

// Makes the Bullet shape anew from the descriptor. Assigning it destroys the old one, which no
// object in the world may still be using, so the setters go through the actor's RebuildShapes and
// do not call this directly.
void KitShape::Rebuild()
{
    const float margin = m_Actor->getScene().m_SDK->m_SkinWidth;
    switch (m_Desc.type)
    {
    case kKitBoxShape:
    {
        // The margin is capped at the smallest half extent: a skin width of 0.04 on a box of (1,
        // 0.02, 1) is cut to 0.02, as a larger one would leave a negative core.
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
    // Needed on each rebuild, since the new Bullet shape does not carry the old one's pointer back
    // to this shape.
    m_Impl->shape->setUserPointer(this);
    if (isTrigger())
    {
        // An existing trigger object is kept across rebuilds and only gets the new shape and pose
        // below.
        if (!m_Impl->triggerObject)
        {
            m_Impl->triggerObject = std::make_unique<btCollisionObject>();
            m_Impl->triggerObject->setUserPointer(&m_Impl->ref);
        }
        btCollisionObject& object = *m_Impl->triggerObject;
        object.setCollisionShape(m_Impl->shape.get());
        // Overlaps are still found, but Bullet pushes nothing apart.
        int flags = btCollisionObject::CF_NO_CONTACT_RESPONSE;
        flags |= m_Actor->isDynamic() ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
        object.setCollisionFlags(flags);
        // Bullet skips a pair when neither object is active, so a trigger on a moving actor is
        // kept awake, or it would miss sleeping bodies.
        object.forceActivationState(m_Actor->isDynamic() ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
        const btTransform pose = ToBt(m_Actor->getGlobalPosition(), m_Actor->getGlobalOrientation());
        // PostTick moves only the triggers of dynamic actors, so for a static one this line is
        // what places it.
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
    // The argument may hold several bits, which are set or cleared together.
    const uint32_t flags = on ? (m_Desc.flags | flag) : (m_Desc.flags & ~flag);
    if (flags == m_Desc.flags)
        return;
    const bool wasTrigger = isTrigger();
    m_Desc.flags = flags;
    // Solid shapes and triggers are represented differently in Bullet, so a switch between them
    // needs a rebuild. Other flags are just stored.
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
    // Expresses the wanted world pose relative to the actor, which stays where it is: with an
    // unrotated actor at (10, 0, 0), a target of (12, 0, 0) gives a local position of (2, 0, 0).
    const btTransform local = actorPose.inverse() * ToBt(position, rotation);
    setLocalPose(FromBt(local.getOrigin()), FromBt(local.getRotation()));
}

void KitShape::getGlobalPose(Vector3f& position, Quaternionf& rotation) const
{
    // Worked out from the actor's pose on each call, so it also holds for solid shapes, which have
    // no trigger object to ask.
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
    // The box is aligned to the world axes and grows with rotation: half extents of (1, 1, 1)
    // turned 45 degrees about y reach about 1.41 along x and z.
    m_Impl->shape->getAabb(ToBt(position, rotation), lo, hi);
    min = FromBt(lo);
    max = FromBt(hi);
}

void KitShape::setBoxDimensions(const Vector3f& halfExtents)
{
    // Same limits as isValid, so a later change cannot make the descriptor invalid. Other kinds of
    // shape ignore the call.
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
        // The cast is needed because the lists hold const partners. The list being walked is not
        // the one changed, since setShapePairFlags refuses to pair a shape with itself.
        auto& list = const_cast<KitShape*>(partner)->m_Impl->pairFlags;
        // Without this the partner would keep a dangling pointer, and a new shape at the same
        // address could be taken for this one.
        list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& entry) { return entry.first == this; }),
                   list.end());
    }
}
