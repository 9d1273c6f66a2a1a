/*
 * Checks the box, plane and sphere helpers at the values where their answer changes, such as a
 * face exactly shared or a plane just touching a corner. A box is held as a center and half sizes,
 * so the expected results can be worked out by hand. The transform test starts with a quarter
 * turn, which gives round numbers, and goes on to random rotations, where it checks that the
 * result still contains the rotated corners.
 */
#include "Runtime/Geometry/AABB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

static_assert(sizeof(AABB) == 24 && sizeof(Plane) == 16 && sizeof(Sphere) == 16);

namespace
{
const AABB kUnitBox(Vector3f(0, 0, 0), Vector3f(1, 1, 1));

bool Near(const Vector3f& a, const Vector3f& b, float tolerance = 1e-5f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}
} // namespace

TEST(BoxHelpers, PlaneBoundaries)
{
    struct Case
    {
        const char* name;
        Plane plane;
        bool touches;
    };
    // The next float below -1, so distance plus radius falls just under zero.
    const float hair = std::nextafter(-1.0f, -2.0f);
    // The sum tested is dot(normal, center) + distance + the box's radius along the normal, and
    // the box touches while that is at least 0. In the last case -1.5 + 1.4 = -0.1, so it is
    // rejected.
    const Case cases[] = {
        {"box exactly touching the plane (distance + radius = 0)", Plane(Vector3f(1, 0, 0), -1.0f), true},
        {"nearest corner a hair behind", Plane(Vector3f(1, 0, 0), hair), false},
        {"plane through the center", Plane(Vector3f(0, 1, 0), 0.0f), true},
        {"box wholly in front", Plane(Vector3f(0, 0, -1), 5.0f), true},
        {"box wholly behind", Plane(Vector3f(0, 0, -1), -5.0f), false},
        // Diagonal normal: radius = (|0.6| + |0.8|) * 1 = 1.4.
        {"diagonal plane touching the corner", Plane(Vector3f(0.6f, 0.8f, 0), -1.4f), true},
        {"diagonal plane just past the corner", Plane(Vector3f(0.6f, 0.8f, 0), -1.5f), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AABBTouchesPlanesN(kUnitBox, &c.plane, 1), c.touches);
    }

    // Six frustum-like planes: a box outside any one of them is rejected.
    Plane frustum[6] = {Plane(Vector3f(1, 0, 0), 10),  Plane(Vector3f(-1, 0, 0), 10), Plane(Vector3f(0, 1, 0), 10),
                        Plane(Vector3f(0, -1, 0), 10), Plane(Vector3f(0, 0, 1), 10),  Plane(Vector3f(0, 0, -1), 10)};
    EXPECT_TRUE(AABBTouchesPlanes(kUnitBox, frustum));
    EXPECT_TRUE(AABBTouchesPlanes(AABB(Vector3f(0, 0, 11), Vector3f(1, 1, 1)), frustum));
    // Only the last plane rejects this box: -11.5 + 10 + 1 = -0.5, while z = 11 above gives
    // exactly 0. With a count of 5 below, that plane is not looked at.
    EXPECT_FALSE(AABBTouchesPlanes(AABB(Vector3f(0, 0, 11.5f), Vector3f(1, 1, 1)), frustum));
    EXPECT_FALSE(AABBTouchesPlanesN(AABB(Vector3f(0, 0, 11.5f), Vector3f(1, 1, 1)), frustum, 6));
    EXPECT_TRUE(AABBTouchesPlanesN(AABB(Vector3f(0, 0, 11.5f), Vector3f(1, 1, 1)), frustum, 5));
}

TEST(BoxHelpers, OverlapAndSphereBoundaries)
{
    // Sharing a face on x: center distance 2 equals the extent sum.
    EXPECT_FALSE(AABBsOverlap(kUnitBox, AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1))));
    EXPECT_FALSE(AABBsOverlap(kUnitBox, AABB(Vector3f(0, -3, 0), Vector3f(1, 2, 1))));
    EXPECT_TRUE(AABBsOverlap(kUnitBox, AABB(Vector3f(std::nextafter(2.0f, 0.0f), 0, 0), Vector3f(1, 1, 1))));
    EXPECT_TRUE(AABBsOverlap(kUnitBox, AABB(Vector3f(0.5f, 0.5f, 0.5f), Vector3f(0.1f, 0.1f, 0.1f))));
    EXPECT_FALSE(AABBsOverlap(kUnitBox, AABB(Vector3f(0.5f, 0.5f, 3.0f), Vector3f(1, 1, 1))));

    // Sphere surface just touching the face at x = 1: squared distance 1 = radius^2.
    EXPECT_FALSE(SphereIntersectsAABB(kUnitBox, Sphere(Vector3f(2, 0, 0), 1.0f)));
    EXPECT_TRUE(SphereIntersectsAABB(kUnitBox, Sphere(Vector3f(2, 0, 0), 1.0001f)));
    // Corner distance: (3 - 1)^2 * 3 = 12.
    EXPECT_EQ(SqrDistancePointToAABB(Vector3f(3, 3, -3), kUnitBox), 12.0f);
    // A point on an edge of the box is at distance 0, as is one inside, so the tiny sphere at the
    // center below intersects.
    EXPECT_EQ(SqrDistancePointToAABB(Vector3f(1, -1, 0.5f), kUnitBox), 0.0f);
    EXPECT_TRUE(SphereIntersectsAABB(kUnitBox, Sphere(Vector3f(0, 0, 0), 0.01f)));
}

TEST(BoxHelpers, Transforms)
{
    const AABB box(Vector3f(1, 2, 3), Vector3f(4, 5, 6));

    // A quarter turn about z swaps the x and y extents.
    Quaternionf quarter = AxisAngleToQuaternion(Vector3f(0, 0, 1), kPI * 0.5f);
    AABB turned;
    // The center is rotated first and moved afterwards: (1, 2, 3) turns to (-2, 1, 3), then x + 10
    // gives (8, 1, 3).
    TransformAABBByRotation(box, quarter, Vector3f(10, 0, 0), turned);
    EXPECT_TRUE(Near(turned.m_Extent, Vector3f(5, 4, 6)));
    EXPECT_TRUE(Near(turned.m_Center, Vector3f(8, 1, 3)));

    AABB back;
    // The original box comes back because a quarter turn maps axes onto axes; at 45 degrees, say,
    // each pass would enlarge it.
    InverseTransformAABBByRotation(turned, quarter, Vector3f(10, 0, 0), back);
    EXPECT_TRUE(Near(back.m_Center, box.m_Center));
    EXPECT_TRUE(Near(back.m_Extent, box.m_Extent));

    Matrix4x4f m;
    m.SetTRS(Vector3f(1, 1, 1), quarter, Vector3f(2, -1, 1));
    AABB viaMatrix;
    TransformAABBByMatrix(box, m, viaMatrix);
    EXPECT_TRUE(Near(viaMatrix.m_Center, m.MultiplyPoint3(box.m_Center)));
    // Scale acts before the turn: extents (4, 5, 6) become (8, 5, 6), with the sign of the -1
    // dropped, and the turn then swaps x and y.
    EXPECT_TRUE(Near(viaMatrix.m_Extent, Vector3f(5, 8, 6)));

    AABB via3x3 = box; // the result may alias the input
    TransformAABBBy3x3(via3x3, Matrix3x3f(m), via3x3);
    EXPECT_TRUE(Near(via3x3.m_Extent, Vector3f(5, 8, 6)));
    EXPECT_TRUE(Near(via3x3.m_Center, Matrix3x3f(m).MultiplyVector3(box.m_Center)));

    // Any rotation keeps the extents non-negative, and the box still holds every corner.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 100; ++i)
    {
        Quaternionf q = NormalizeQuaternion(Quaternionf(unit(rng), unit(rng), unit(rng), unit(rng)));
        AABB r;
        TransformAABBByRotation(box, q, Vector3f::zero, r);
        EXPECT_GE(r.m_Extent.x, 0.0f);
        EXPECT_GE(r.m_Extent.y, 0.0f);
        EXPECT_GE(r.m_Extent.z, 0.0f);
        for (int corner = 0; corner < 8; ++corner)
        {
            // Each bit of corner picks the sign on one axis; 5 gives (4, -5, 6). The sizes repeat
            // the extents of box.
            Vector3f offset((corner & 1) ? 4.0f : -4.0f, (corner & 2) ? 5.0f : -5.0f, (corner & 4) ? 6.0f : -6.0f);
            Vector3f p = RotateVectorByQuat(q, box.m_Center + offset);
            // This is a squared distance, so 1e-6 lets a corner stick out by 0.001 through
            // rounding.
            EXPECT_LE(SqrDistancePointToAABB(p, r), 1e-6f);
        }
    }
}

TEST(BoxHelpers, Encapsulate)
{
    AABB box(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    EncapsulatePointInAABB(box, Vector3f(1.5f, 2.5f, 2.5f));
    EXPECT_EQ(box, AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1)));

    // Only x grows: the span 0 to 2 becomes 0 to 4, so both center and half size turn to 2.
    EncapsulatePointInAABB(box, Vector3f(4, 2, 3));
    EXPECT_EQ(box, AABB(Vector3f(2, 2, 3), Vector3f(2, 1, 1)));

    MinMaxBox mm;
    EXPECT_FALSE(mm.IsValid());
    mm.EncapsulatePoint(Vector3f(1, -2, 3));
    mm.EncapsulatePoint(Vector3f(-1, 2, 5));
    ASSERT_TRUE(mm.IsValid());
    EXPECT_EQ(mm.ToAABB(), AABB(Vector3f(0, 0, 4), Vector3f(1, 2, 1)));
    EXPECT_EQ(AABB::zero, AABB(Vector3f::zero, Vector3f::zero));
}
