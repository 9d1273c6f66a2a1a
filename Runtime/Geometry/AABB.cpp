/*
 * Moves boxes between spaces and tests them against points, spheres, planes and other boxes. The
 * four transforms share one scheme: the center goes through the full transform, while
 * RotateExtents turns the half sizes into those of the axis-aligned box around the turned one. The
 * results enclose the turned box but are seldom tight, so chained transforms can keep growing.
 */
#include "Runtime/Geometry/AABB.h"

namespace
{
// abs(M) * extents for a 3x3 block given as Get(row, column).
template <class M>
Vector3f RotateExtents(const M& m, const Vector3f& extents)
{
    Vector3f r;
    // Absolute values pick the farthest corner on each axis: a 90 degree turn about z makes (1, 2,
    // 3) into (2, 1, 3).
    for (int row = 0; row < 3; ++row)
        r[row] = std::fabs(m.Get(row, 0)) * extents.x + std::fabs(m.Get(row, 1)) * extents.y +
                 std::fabs(m.Get(row, 2)) * extents.z;
    return r;
}
} // namespace

void TransformAABBByRotation(const AABB& aabb, const Quaternionf& rotation, const Vector3f& translation, AABB& result)
{
    Matrix3x3f m;
    QuaternionToMatrix3x3(rotation, m);
    Vector3f extents = RotateExtents(m, aabb.m_Extent);
    result.m_Center = m.MultiplyVector3(aabb.m_Center) + translation;
    result.m_Extent = extents;
}

void InverseTransformAABBByRotation(const AABB& aabb, const Quaternionf& rotation, const Vector3f& translation,
                                    AABB& result)
{
    Matrix3x3f m;
    // The conjugate is the inverse only for a unit quaternion.
    QuaternionToMatrix3x3(Conjugate(rotation), m);
    Vector3f extents = RotateExtents(m, aabb.m_Extent);
    // The forward transform rotates and then translates, so the translation comes off before the
    // rotation is undone.
    result.m_Center = m.MultiplyVector3(aabb.m_Center - translation);
    result.m_Extent = extents;
}

void TransformAABBBy3x3(const AABB& aabb, const Matrix3x3f& m, AABB& result)
{
    Vector3f extents = RotateExtents(m, aabb.m_Extent);
    result.m_Center = m.MultiplyVector3(aabb.m_Center);
    result.m_Extent = extents;
}

void TransformAABBByMatrix(const AABB& aabb, const Matrix4x4f& m, AABB& result)
{
    Vector3f extents = RotateExtents(m, aabb.m_Extent);
    result.m_Center = m.MultiplyPoint3(aabb.m_Center);
    result.m_Extent = extents;
}

float SqrDistancePointToAABB(const Vector3f& p, const AABB& aabb)
{
    float sqrDistance = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Only the part beyond the face counts: d = 3 with e = 1 adds 2 * 2 = 4, and an axis
        // within the slab adds nothing.
        float d = p[i] - aabb.m_Center[i];
        float e = aabb.m_Extent[i];
        if (d < -e)
        {
            float delta = d + e;
            sqrDistance += delta * delta;
        }
        else if (d > e)
        {
            float delta = d - e;
            sqrDistance += delta * delta;
        }
    }
    return sqrDistance;
}

void EncapsulatePointInAABB(AABB& aabb, const Vector3f& p)
{
    Vector3f boxMin = min(aabb.GetMin(), p);
    Vector3f boxMax = max(aabb.GetMax(), p);
    aabb.FromMinMax(boxMin, boxMax);
}

bool SphereIntersectsAABB(const AABB& aabb, const Sphere& sphere)
{
    // With radius 0 this is false even for a center inside the box, as 0 < 0 fails.
    return SqrDistancePointToAABB(sphere.center, aabb) < sphere.radius * sphere.radius;
}

bool AABBTouchesPlanesN(const AABB& aabb, const Plane* planes, size_t count)
{
    const Vector3f& c = aabb.m_Center;
    const Vector3f& e = aabb.m_Extent;
    for (size_t i = 0; i < count; ++i)
    {
        const Plane& p = planes[i];
        // Projected radius of the box onto the plane normal.
        float r = std::fabs(p.normal.x) * e.x + std::fabs(p.normal.y) * e.y + std::fabs(p.normal.z) * e.z;
        // The corner farthest along the normal is tested. A box can pass every plane and still lie
        // outside the volume they bound, near an edge or corner.
        if (Dot(p.normal, c) + p.distance + r < 0.0f)
            return false;
    }
    return true;
}

bool AABBTouchesPlanes(const AABB& aabb, const Plane planes[6])
{
    return AABBTouchesPlanesN(aabb, planes, 6);
}

bool AABBsOverlap(const AABB& a, const AABB& b)
{
    for (int i = 0; i < 3; ++i)
    {
        // Written as a negated less-than so that a NaN counts as no overlap.
        if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
            return false;
    }
    return true;
}
