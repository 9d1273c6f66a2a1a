/*
 * Keeps a box shape in the physics kit in step with a size and a centre stored in local space.
 * Shape creation, scale changes and SetSize take their dimensions from GetScaledHalfExtents, so
 * the world scale is applied in one place. The centre goes into the pose instead, through the
 * Collider helpers.
 */
#include "Runtime/Dynamics/BoxCollider.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cmath>

VELTO_IMPLEMENT_CLASS(BoxCollider)
VELTO_IMPLEMENT_TRANSFER(BoxCollider)

namespace
{
constexpr TransferMetaFlags kSliderFlag = 0x800;
}

template <class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    TRANSFER_WITH_FLAGS(m_Size, kSliderFlag);
    TRANSFER(m_Center);
}

BoxCollider::BoxCollider(BaseAllocator* allocator, int32_t mode) : Collider(allocator, mode)
{
}

void BoxCollider::ResetToDefaults()
{
    Collider::ResetToDefaults();
    m_Size = Vector3f(1, 1, 1);
    m_Center = Vector3f(0, 0, 0);
}

void BoxCollider::ResetFromContext()
{
    Collider::ResetFromContext();
    AABB fit;
    if (GetGameObject() && GetColliderFitBounds(*GetGameObject(), fit))
    {
        // The fitted extent is half the size, so an extent of 0.5 gives a size of 1. The setters
        // also update a live shape.
        SetSize(fit.GetExtent() * 2.0f);
        SetCenter(fit.GetCenter());
        return;
    }
    m_Size = Vector3f(1, 1, 1);
    m_Center = Vector3f(0, 0, 0);
}

// A mirrored Transform must not give negative extents, hence the absolute value: size x 2 under
// scale x -3 gives 3. Without a Transform the scale counts as 1.
Vector3f BoxCollider::GetScaledHalfExtents() const
{
    const Transform* transform = GetTransform();
    const Vector3f scale = transform ? transform->GetLossyScale() : Vector3f(1, 1, 1);
    return Vector3f(std::fabs(scale.x * m_Size.x * 0.5f), std::fabs(scale.y * m_Size.y * 0.5f),
                    std::fabs(scale.z * m_Size.z * 0.5f));
}

void BoxCollider::CreateShape(Rigidbody* ignoreBody)
{
    if (m_Shape)
        Cleanup();
    KitShapeDesc desc = KitShapeDesc::Box(GetScaledHalfExtents());
    CreateWithDesc(desc, true, ignoreBody);
}

void BoxCollider::ScaleChanged()
{
    const Vector3f halfExtents = GetScaledHalfExtents();
    if (m_Shape && CheckLiveDimensions(IsWithinShapeExtent(halfExtents)))
        m_Shape->setBoxDimensions(halfExtents);
}

ColliderPose BoxCollider::GetWorldPose() const
{
    return GetWorldPoseAtCenter(m_Center);
}

bool BoxCollider::GetLocalPose(const Transform& collider, const Transform& body, ColliderPose& out) const
{
    return CalculateLocalPoseWithCenter(collider, body, m_Center, out);
}

void BoxCollider::TransformChanged(int32_t mask)
{
    ShapeTransformChanged(mask);
}

void BoxCollider::SetSize(const Vector3f& size)
{
    if (!(size == m_Size))
        m_Size = size;
    // Runs even for an unchanged size, because AfterLoad passes m_Size back in just to push it to
    // the shape.
    if (m_Shape)
        ResizeLiveShape(GetScaledHalfExtents(), &KitShape::setBoxDimensions);
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    StoreCenter(m_Center, center);
}

void BoxCollider::AfterLoad(int32_t mode)
{
    if (m_Shape)
    {
        SetSize(m_Size);
        SetCenter(m_Center);
    }
    Collider::AfterLoad(mode);
}

KitCCDSkeleton* BoxCollider::CreateCCDSkeleton(float scale)
{
    KitSDK* sdk = GetPhysicsSDK();
    if (!sdk)
        return nullptr;
    // Only the argument scales the box here, not the Transform, and it acts before the centre is
    // added, so the box resizes about its own centre.
    const float a = m_Size.x * 0.5f * scale;
    const float b = m_Size.y * 0.5f * scale;
    const float c = m_Size.z * 0.5f * scale;
    Vector3f points[8] = {Vector3f(a, -b, -c),  Vector3f(a, -b, c),  Vector3f(a, b, -c),  Vector3f(a, b, c),
                          Vector3f(-a, -b, -c), Vector3f(-a, -b, c), Vector3f(-a, b, -c), Vector3f(-a, b, c)};
    for (Vector3f& point : points)
        point += m_Center;
    // Two triangles per face. In a point's index, 4 means -x, 2 means +y and 1 means +z, so point
    // 5 is (-a, -b, c); reordering the points breaks this table.
    static const uint32_t kTriangles[36] = {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3,
                                            4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4, 2, 6};
    return MakeCCDSkeleton(*sdk, points, 8, kTriangles, 12);
}
