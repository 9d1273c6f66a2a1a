/*
 * Keeps a kit capsule in step with a radius, a whole height, an axis and a centre stored in local
 * space. GetScaledRadius and GetScaledHeight turn the stored sizes into the kit's radius and
 * straight part, and shape creation, scale changes and the setters all use them. Axis and centre
 * affect only the pose: GetWorldPose and GetLocalPose put DirectionRotation to the right of the
 * collider's rotation. Once a shape exists, AfterLoad pushes the loaded fields through the
 * setters.
 */
#include "Runtime/Dynamics/CapsuleCollider.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

VELTO_IMPLEMENT_CLASS(CapsuleCollider)
VELTO_IMPLEMENT_TRANSFER(CapsuleCollider)

namespace
{
constexpr TransferMetaFlags kCapsuleSliderFlag = 0x800;
// Lower limit for the kit capsule's radius and straight height, which keeps both above zero for a
// zero size or scale.
constexpr float kMinimumDimension = 1e-5f;
// Where the refusal of a non-finite pose is reported from: the source line
// players' logs have always named for it.
const char* const kCapsuleSource = "Runtime/Dynamics/CapsuleCollider";
constexpr int32_t kCapsulePoseErrorLine = 242;

// The axis must have unit length, or the result is not a unit quaternion. A quaternion holds half
// the angle: 90 degrees about Z gives about (0, 0, 0.707, 0.707).
Quaternionf AxisRotation(const Vector3f& axis, float radians)
{
    const float s = std::sin(radians / 2);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2));
}

float Radians(float degrees)
{
    return degrees * 0.01745329251994329576923690768489f;
}
} // namespace

template <class TransferFunction>
void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(m_Radius, kCapsuleSliderFlag);
    TRANSFER_WITH_FLAGS(m_Height, kCapsuleSliderFlag);
    transfer.TransferWithTypeName(m_Direction, "m_Direction", "int");
    TRANSFER(m_Center);
}

CapsuleCollider::CapsuleCollider(BaseAllocator* allocator, int32_t mode) : Collider(allocator, mode)
{
}

void CapsuleCollider::ResetToDefaults()
{
    Collider::ResetToDefaults();
    m_Radius = 0.5f;
    m_Height = 1;
    m_Direction = 1;
    m_Center = Vector3f(0, 0, 0);
}

void CapsuleCollider::ResetFromContext()
{
    Collider::ResetFromContext();
    AABB fit;
    if (GetGameObject() && GetColliderFitBounds(*GetGameObject(), fit))
    {
        const Vector3f& e = fit.GetExtent();
        // The bounds are read for a capsule along local Y: extents (0.5, 1, 0.25) give radius 0.5
        // and height 2. The wider of X and Z is used so that neither side sticks out along its
        // axis.
        SetRadius(std::max(e.x, e.z));
        SetHeight(e.y * 2.0f);
        SetCenter(fit.GetCenter());
        return;
    }
    m_Radius = 0.5f;
    m_Height = 1;
    m_Center = Vector3f(0, 0, 0);
}

Quaternionf CapsuleCollider::DirectionRotation(int32_t direction)
{
    switch (direction)
    {
    // This turns +Y onto -X. The sign does not matter, because a capsule is the same from both
    // ends; for that reason the half turn in the default case still leaves it along Y.
    case 0: return AxisRotation(Vector3f(0, 0, 1), Radians(90));
    case 2: return AxisRotation(Vector3f(1, 0, 0), Radians(90));
    default: return AxisRotation(Vector3f(1, 0, 0), Radians(180));
    }
}

float CapsuleCollider::GetScaledRadius() const
{
    const Transform* transform = GetTransform();
    const Vector3f scale = Abs(transform ? transform->GetLossyScale() : Vector3f(1, 1, 1));
    // The cross-section stays round under uneven scale by taking the larger factor: radius 0.5
    // under scale (2, 1, -3) gives 1.5.
    const float r = m_Radius * std::max(scale.x, scale.z);
    return r < kMinimumDimension ? kMinimumDimension : r;
}

float CapsuleCollider::GetScaledHeight() const
{
    const Transform* transform = GetTransform();
    const Vector3f scale = Abs(transform ? transform->GetLossyScale() : Vector3f(1, 1, 1));
    const float r = m_Radius * std::max(scale.x, scale.z);
    float length = std::fabs(m_Height * scale.y);
    length = length < kMinimumDimension ? kMinimumDimension : length;
    // Both caps come off the whole length: height 2 with radius 0.5 leaves 1. The default height 1
    // with radius 0.5 leaves 0, which is raised to the minimum, so the shape is almost a sphere.
    const float height = length - 2 * r;
    return height < kMinimumDimension ? kMinimumDimension : height;
}

void CapsuleCollider::CreateShape(Rigidbody* ignoreBody)
{
    if (m_Shape)
        Cleanup();
    KitShapeDesc desc = KitShapeDesc::Capsule(GetScaledRadius(), GetScaledHeight());
    CreateWithDesc(desc, true, ignoreBody);
}

void CapsuleCollider::ScaleChanged()
{
    if (!m_Shape)
        return;
    const float radius = GetScaledRadius();
    const float height = GetScaledHeight();
    // Both values are checked before either is set, so a bad one cannot leave the shape with a new
    // radius and an old height.
    if (!CheckLiveDimensions(IsWithinShapeExtent(radius) && IsWithinShapeExtent(height)))
        return;
    m_Shape->setRadius(radius);
    m_Shape->setHeight(height);
}

ColliderPose CapsuleCollider::GetWorldPose() const
{
    ColliderPose pose = GetWorldPoseAtCenter(m_Center);
    // The axis turn stands on the right so that it acts first, in the collider's local space, and
    // the Transform's rotation follows.
    if (GetTransform())
        pose.rotation = pose.rotation * DirectionRotation(m_Direction);
    return pose;
}

bool CapsuleCollider::GetLocalPose(const Transform& collider, const Transform& body, ColliderPose& out) const
{
    const Quaternionf inverse = Inverse(body.GetRotation());
    ColliderPose pose;
    // TransformPoint already includes the collider's scale. Taking off the body's position and
    // undoing its rotation gives an offset in the body's axes without the body's scale.
    pose.position = RotateVectorByQuat(inverse, collider.TransformPoint(m_Center) - body.GetPosition());
    // When collider and body share a Transform their rotations cancel, so the axis turn is used
    // directly and picks up no rounding error.
    pose.rotation = &collider == &body ? DirectionRotation(m_Direction)
                                       : inverse * (collider.GetRotation() * DirectionRotation(m_Direction));
    if (!IsWithinShapeExtent(pose.position) || !std::isfinite(pose.rotation.x) || !std::isfinite(pose.rotation.y) ||
        !std::isfinite(pose.rotation.z) || !std::isfinite(pose.rotation.w))
    {
        LogMessage("Invalid parameter because it was infinity or nan.", 0, kCapsuleSource, kCapsulePoseErrorLine,
                   kLogEngineError, GetInstanceID(), 0);
        // On refusal the caller's pose is left untouched.
        return false;
    }
    out = pose;
    return true;
}

void CapsuleCollider::TransformChanged(int32_t mask)
{
    ShapeTransformChanged(mask);
}

void CapsuleCollider::GetBounds(Vector3f& center, Vector3f& extent) const
{
    if (!m_Shape || !GetTransform())
    {
        Collider::GetBounds(center, extent);
        return;
    }
    const ColliderPose pose = GetWorldPose();
    // The sizes come from the live shape, not the fields, so the bounds match what the kit holds.
    // The box encloses the two cap centres and grows by the radius: h 1 and r 0.5, upright, give
    // extents (0.5, 1, 0.5).
    const float h = m_Shape->desc().height;
    const float r = m_Shape->desc().radius;
    const Vector3f a = pose.position + RotateVectorByQuat(pose.rotation, Vector3f(0, h / 2, 0));
    const Vector3f b = pose.position + RotateVectorByQuat(pose.rotation, Vector3f(0, -h / 2, 0));
    const Vector3f lo(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::min(a.z, b.z) - r);
    const Vector3f hi(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, std::max(a.z, b.z) + r);
    center = (lo + hi) * 0.5f;
    extent = (hi - lo) * 0.5f;
}

void CapsuleCollider::SetRadius(float radius)
{
    if (radius != m_Radius)
        m_Radius = radius;
    // Only the radius: the straight part keeps its length until the height is set.
    if (m_Shape)
        ResizeLiveShape(GetScaledRadius(), &KitShape::setRadius);
}

void CapsuleCollider::SetHeight(float height)
{
    if (height != m_Height)
        m_Height = height;
    // The straight part also depends on m_Radius, so this call brings it up to date after
    // SetRadius: at height 2, going from radius 0.5 to 0.8 takes it from 1 to 0.4.
    if (m_Shape)
        ResizeLiveShape(GetScaledHeight(), &KitShape::setHeight);
}

void CapsuleCollider::SetDirection(int32_t direction)
{
    if (direction != m_Direction)
        m_Direction = direction;
    // The axis changes no dimension, so only the pose has to be refreshed.
    TransformChanged(kColliderInternalChange);
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    StoreCenter(m_Center, center);
}

void CapsuleCollider::AfterLoad(int32_t mode)
{
    if (m_Shape)
    {
        SetRadius(m_Radius);
        SetHeight(m_Height);
        SetCenter(m_Center);
        SetDirection(m_Direction);
    }
    Collider::AfterLoad(mode);
}

KitCCDSkeleton* CapsuleCollider::CreateCCDSkeleton(float scale)
{
    KitSDK* sdk = GetPhysicsSDK();
    if (!sdk)
        return nullptr;
    const float r = m_Radius * scale;
    const float q = m_Height * 0.5f * scale;
    Vector3f points[10] = {Vector3f(0, -(r + q), 0), Vector3f(-r, -q, 0),  Vector3f(0, -q, -r), Vector3f(r, -q, 0),
                           Vector3f(0, -q, r),       Vector3f(-r, q, 0),   Vector3f(0, q, -r),  Vector3f(r, q, 0),
                           Vector3f(0, q, r),        Vector3f(0, r + q, 0)};
    // The points are laid out along Y, so they are turned first and moved by the centre
    // afterwards; the centre itself must not be turned.
    const Quaternionf turn = DirectionRotation(m_Direction);
    for (Vector3f& point : points)
        point = RotateVectorByQuat(turn, point) + m_Center;
    // Point 0 is the lower tip, 1 to 4 the lower ring, 5 to 8 the upper ring and 9 the upper tip;
    // ring point i lies below i + 4. Four triangles close each end and eight form the sides.
    static const uint32_t kTriangles[48] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3,
                                            3, 7, 8, 3, 8, 4, 4, 8, 5, 4, 5, 1, 9, 6, 5, 9, 7, 6, 9, 8, 7, 9, 5, 8};
    return MakeCCDSkeleton(*sdk, points, 10, kTriangles, 16);
}
