/*
 * Keeps a kit sphere in step with a radius and a local centre. Creation, scale changes and radius
 * edits take the size from GetScaledRadius, so the fields stay unscaled and the world scale is
 * applied in one place. The pose methods pass the centre to helpers of the base class. The setters
 * store first and then deal with a live shape, which lets AfterLoad reuse them.
 */
#include "Runtime/Dynamics/SphereCollider.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>

VELTO_IMPLEMENT_CLASS(SphereCollider)
VELTO_IMPLEMENT_TRANSFER(SphereCollider)

namespace
{
constexpr TransferMetaFlags kSphereSliderFlag = 0x800;
constexpr float kSphereMinimumDimension = 1e-5f;
} // namespace

template <class TransferFunction>
void SphereCollider::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER_WITH_FLAGS(m_Radius, kSphereSliderFlag);
    TRANSFER(m_Center);
}

SphereCollider::SphereCollider(BaseAllocator* allocator, int32_t mode) : Collider(allocator, mode)
{
}

void SphereCollider::ResetToDefaults()
{
    Collider::ResetToDefaults();
    m_Radius = 0.5f;
    m_Center = Vector3f(0, 0, 0);
}

void SphereCollider::ResetFromContext()
{
    Collider::ResetFromContext();
    AABB fit;
    if (GetGameObject() && GetColliderFitBounds(*GetGameObject(), fit))
    {
        // The largest half-size becomes the radius: extents (1, 2, 0.5) give 2. The sphere reaches
        // the box's farthest faces, but box corners may stick out.
        const Vector3f& e = fit.GetExtent();
        SetRadius(std::max(e.x, std::max(e.y, e.z)));
        SetCenter(fit.GetCenter());
        return;
    }
    m_Radius = 0.5f;
    m_Center = Vector3f(0, 0, 0);
}

float SphereCollider::GetScaledRadius() const
{
    const Transform* transform = GetTransform();
    // Abs lets mirrored objects work: radius 0.5 under scale (1, -3, 2) gives 0.5 * 3 = 1.5. A
    // zero scale ends at the minimum dimension instead of 0.
    const Vector3f scale = Abs(transform ? transform->GetLossyScale() : Vector3f(1, 1, 1));
    // A NaN radius stays NaN, so the descriptor check refuses it.
    const float radius = std::fabs(m_Radius * std::max(scale.x, std::max(scale.y, scale.z)));
    return radius < kSphereMinimumDimension ? kSphereMinimumDimension : radius;
}

void SphereCollider::CreateShape(Rigidbody* ignoreBody)
{
    if (m_Shape)
        Cleanup();
    KitShapeDesc desc = KitShapeDesc::Sphere(GetScaledRadius());
    CreateWithDesc(desc, true, ignoreBody);
}

void SphereCollider::ScaleChanged()
{
    const float radius = GetScaledRadius();
    // When the check fails, the live shape keeps its previous radius.
    if (m_Shape && CheckLiveDimensions(IsWithinShapeExtent(radius)))
        m_Shape->setRadius(radius);
}

ColliderPose SphereCollider::GetWorldPose() const
{
    return GetWorldPoseAtCenter(m_Center);
}

bool SphereCollider::GetLocalPose(const Transform& collider, const Transform& body, ColliderPose& out) const
{
    return CalculateLocalPoseWithCenter(collider, body, m_Center, out);
}

void SphereCollider::TransformChanged(int32_t mask)
{
    ShapeTransformChanged(mask);
}

void SphereCollider::GetBounds(Vector3f& center, Vector3f& extent) const
{
    const Transform* transform = GetTransform();
    if (!m_Shape || !transform)
    {
        Collider::GetBounds(center, extent);
        return;
    }
    // Read from the live shape, so the bounds match what the kit holds, with world scale already
    // in it.
    const float k = m_Shape->desc().radius;
    center = transform->TransformPoint(m_Center);
    extent = Vector3f(k, k, k);
}

void SphereCollider::SetRadius(float radius)
{
    if (radius != m_Radius)
        m_Radius = radius;
    // Runs even when the radius is unchanged: AfterLoad passes m_Radius itself, and the shape must
    // still take it.
    if (m_Shape)
        ResizeLiveShape(GetScaledRadius(), &KitShape::setRadius);
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    StoreCenter(m_Center, center);
}

void SphereCollider::AfterLoad(int32_t mode)
{
    if (m_Shape)
    {
        SetRadius(m_Radius);
        SetCenter(m_Center);
    }
    Collider::AfterLoad(mode);
}

KitCCDSkeleton* SphereCollider::CreateCCDSkeleton(float scale)
{
    KitSDK* sdk = GetPhysicsSDK();
    if (!sdk)
        return nullptr;
    const float r = m_Radius * scale;
    // An octahedron: point 0 is the bottom, 5 the top, and 1 to 4 the ring between them.
    Vector3f points[6] = {Vector3f(0, -r, 0), Vector3f(-r, 0, 0), Vector3f(0, 0, -r),
                          Vector3f(r, 0, 0),  Vector3f(0, 0, r),  Vector3f(0, r, 0)};
    for (Vector3f& point : points)
        point += m_Center;
    // Four triangles share the bottom point and four the top, all wound so their normals point
    // outward. Reordering the points breaks this.
    static const uint32_t kTriangles[24] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
    return MakeCCDSkeleton(*sdk, points, 6, kTriangles, 8);
}
