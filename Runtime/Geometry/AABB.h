#pragma once
// Axis-aligned boxes (center and half sizes), planes and spheres, and the
// box helpers that culling, renderers, colliders and animation share.

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <cstddef>

class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent; // half size on each axis, not negative

    AABB() = default;
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    void SetCenterAndExtent(const Vector3f& center, const Vector3f& extent)
    {
        m_Center = center;
        m_Extent = extent;
    }
    void FromMinMax(const Vector3f& inMin, const Vector3f& inMax)
    {
        m_Center = (inMin + inMax) * 0.5f;
        m_Extent = (inMax - inMin) * 0.5f;
    }

    Vector3f& GetCenter() { return m_Center; }
    const Vector3f& GetCenter() const { return m_Center; }
    Vector3f& GetExtent() { return m_Extent; }
    const Vector3f& GetExtent() const { return m_Extent; }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }

    bool operator==(const AABB& b) const { return m_Center == b.m_Center && m_Extent == b.m_Extent; }
    bool operator!=(const AABB& b) const { return !(*this == b); }

    // Center and extents (0, 0, 0).
    static const AABB zero;
};

inline constexpr AABB AABB::zero = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));

// A box kept as its corners while points are gathered; starts inverted
// (min +inf, max -inf) so that the first point defines it.
class MinMaxBox
{
public:
    Vector3f m_Min = Vector3f::infinityVec;
    Vector3f m_Max = -Vector3f::infinityVec;

    void Init()
    {
        m_Min = Vector3f::infinityVec;
        m_Max = -Vector3f::infinityVec;
    }
    void EncapsulatePoint(const Vector3f& p)
    {
        m_Min = min(m_Min, p);
        m_Max = max(m_Max, p);
    }
    bool IsValid() const { return m_Min.x <= m_Max.x && m_Min.y <= m_Max.y && m_Min.z <= m_Max.z; }
    AABB ToAABB() const
    {
        AABB box;
        box.FromMinMax(m_Min, m_Max);
        return box;
    }
};

// normal . p + distance is the signed distance of p, positive on the side the normal points to.
class Plane
{
public:
    Vector3f normal;
    float distance;

    Plane() = default;
    constexpr Plane(const Vector3f& n, float d) : normal(n), distance(d) {}

    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + distance; }
};

class Sphere
{
public:
    Vector3f center;
    float radius;

    Sphere() = default;
    constexpr Sphere(const Vector3f& c, float r) : center(c), radius(r) {}
};

// Results may alias the input box.
void TransformAABBByRotation(const AABB& aabb, const Quaternionf& rotation, const Vector3f& translation, AABB& result);
void InverseTransformAABBByRotation(const AABB& aabb, const Quaternionf& rotation, const Vector3f& translation,
                                    AABB& result);
void TransformAABBBy3x3(const AABB& aabb, const Matrix3x3f& m, AABB& result);
// m affine: the center is transformed as a point, the extents by the absolute 3x3 block.
void TransformAABBByMatrix(const AABB& aabb, const Matrix4x4f& m, AABB& result);

// 0 inside or on the box.
float SqrDistancePointToAABB(const Vector3f& p, const AABB& aabb);
void EncapsulatePointInAABB(AABB& aabb, const Vector3f& p);

// Strict: a sphere whose surface just touches the box does not intersect it.
bool SphereIntersectsAABB(const AABB& aabb, const Sphere& sphere);
// False as soon as the box lies wholly behind one of the planes; a box that
// exactly touches a plane counts as touching.
bool AABBTouchesPlanesN(const AABB& aabb, const Plane* planes, size_t count);
bool AABBTouchesPlanes(const AABB& aabb, const Plane planes[6]);
// Strict on every axis: boxes sharing a face do not overlap.
bool AABBsOverlap(const AABB& a, const AABB& b);
