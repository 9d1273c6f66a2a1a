/*
 * Checks the math library's vectors, matrices, quaternions, colours and rectangles in three ways:
 * against values worked by hand, against identities such as an inverse times its source, and
 * against a second route to the same result. The record sizes are checked at compile time, before
 * a test can run. Boundary cases sit in a table of named lambdas that one loop runs, while the
 * sweeps draw random input from generators with fixed seeds. The helpers in the unnamed namespace
 * decide what counts as equal, with a tolerance or up to the sign of a quaternion. The tests share
 * no mutable state, so they can run alone or in any order.
 */
#include "Runtime/Math/Color.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <type_traits>

// Arrays of the records form the packed float streams the vertex kernels read.
static_assert(sizeof(Vector2f) == 8 && sizeof(Vector3f) == 12 && sizeof(Vector4f) == 16);
static_assert(sizeof(Quaternionf) == 16 && sizeof(Matrix3x3f) == 36 && sizeof(Matrix4x4f) == 64);
static_assert(sizeof(ColorRGBAf) == 16 && sizeof(ColorRGBA32) == 4 && sizeof(Rectf) == 16);
// Trivial copying is what allows these records to be moved as raw bytes, for instance with memcpy;
// a user-written copy constructor or destructor would break it.
static_assert(std::is_trivially_copyable_v<Matrix4x4f> && std::is_trivially_copyable_v<Quaternionf> &&
              std::is_trivially_copyable_v<Vector3f> && std::is_trivially_copyable_v<ColorRGBA32>);

namespace
{
// Exact test: -0 counts as zero, and a NaN makes it fail because NaN != 0 is true.
bool IsZero(const Matrix4x4f& m)
{
    for (float v : m.m_Data)
    {
        if (v != 0.0f)
            return false;
    }
    return true;
}

// Compares per component with the limit included, so a tolerance of 0 asks for equal values. A NaN
// in either vector makes a comparison false and so the result false.
bool Near(const Vector3f& a, const Vector3f& b, float tolerance = 1e-5f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Same rotation: q and -q are one rotation.
bool SameRotation(const Quaternionf& a, const Quaternionf& b, float tolerance = 1e-5f)
{
    // For unit quaternions the dot product is the cosine of half the angle between the two
    // rotations, and the inner fabs folds q and -q together. The cosine is flat near 1, so 1e-5
    // lets through a half angle of about 0.0045 radians, roughly half a degree of rotation. Inputs
    // must be of unit length for this to mean anything.
    return std::fabs(std::fabs(Dot(a, b)) - 1.0f) <= tolerance;
}

bool Near(const Matrix3x3f& a, const Matrix3x3f& b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 9; ++i)
    {
        // Written as a negated <= so that a NaN element is a mismatch; a plain > would let it
        // pass.
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return false;
    }
    return true;
}

// The angle is in radians. The axis may have any length but zero, as it is normalised here first.
Matrix3x3f RotationMatrix(const Vector3f& axis, float angle)
{
    return Matrix3x3f::CreateAxisAngle(NormalizeVector3(axis), angle);
}

// One row of the boundary table. The check is a lambda of its own, so a failing ASSERT inside it
// returns from that row only and the later rows still run.
struct EdgeCase
{
    const char* name;
    std::function<void()> check;
};
} // namespace

// The boundary behaviour of the math library, one case per row.
TEST(MathLibrary, EdgeCases)
{
    const EdgeCase cases[] = {
        {"InvertFull of a matrix with a zero column fails with the zero matrix",
         [] {
             Matrix4x4f m(1, 0, 3, 4, 5, 0, 7, 8, 9, 0, 11, 12, 13, 0, 15, 16);
             // Starts as the identity so that the test can tell a failure that writes zeros from
             // one that leaves the output untouched.
             Matrix4x4f out = Matrix4x4f::identity;
             EXPECT_FALSE(m.InvertFull(out));
             EXPECT_TRUE(IsZero(out));
         }},
        {"InvertFull of a permutation matrix is its transpose",
         [] {
             // Rows 0..3 pick columns 2, 0, 3, 1: every pivot needs a row swap.
             Matrix4x4f p(0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0);
             Matrix4x4f inverse;
             ASSERT_TRUE(p.InvertFull(inverse));
             Matrix4x4f transposed = p;
             transposed.Transpose();
             // A byte comparison is stricter than ==: a -0 where the transpose has +0 would fail
             // here.
             EXPECT_EQ(std::memcmp(inverse.m_Data, transposed.m_Data, sizeof(inverse.m_Data)), 0);
         }},
        {"InvertFull may write over its source",
         [] {
             Matrix4x4f m;
             m.SetTRS(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.3f), Vector3f(2, 2, 2));
             // The reference result goes to a separate matrix first. The in-place call must then
             // give the same bytes, which it could not if it read source elements it had already
             // overwritten.
             Matrix4x4f expected;
             ASSERT_TRUE(m.InvertFull(expected));
             Matrix4x4f inPlace = m;
             ASSERT_TRUE(inPlace.InvertFull(inPlace));
             EXPECT_EQ(std::memcmp(inPlace.m_Data, expected.m_Data, sizeof(expected.m_Data)), 0);
         }},
        {"InvertAffine at scale 1e-9 fails with the zero matrix",
         [] {
             Matrix4x4f m;
             // The determinant is 1e-27 and its square 1e-54, below the smallest positive float,
             // so the square becomes 0. The next row's 1e-24 is still an ordinary float.
             m.SetScale(Vector3f(1e-9f, 1e-9f, 1e-9f));
             Matrix4x4f out = Matrix4x4f::identity;
             EXPECT_FALSE(m.InvertAffine(out));
             EXPECT_TRUE(IsZero(out));
         }},
        {"InvertAffine at scale 1e-4 still inverts (det^2 = 1e-24)",
         [] {
             Matrix4x4f m;
             m.SetScale(Vector3f(1e-4f, 1e-4f, 1e-4f));
             Matrix4x4f out;
             ASSERT_TRUE(m.InvertAffine(out));
             EXPECT_NEAR(out.Get(0, 0), 1e4f, 1.0f);
         }},
        {"Matrix3x3f::Invert of a singular matrix leaves the zero matrix",
         [] {
             // The second row is twice the first, so the determinant is 0. Invert works in place,
             // so a failed call loses the original matrix.
             Matrix3x3f m(1, 2, 3, 2, 4, 6, 0, 1, 1);
             EXPECT_FALSE(m.Invert());
             EXPECT_TRUE(Near(m, Matrix3x3f::zero, 0.0f));
         }},
        {"from-to rotation of (1, 0, 0) onto its negation turns half a turn about y",
         [] {
             Matrix3x3f m = Matrix3x3f::CreateFromToRotation(Vector3f(1, 0, 0), Vector3f(-1, 0, 0));
             // A half turn about y negates x and z and keeps y. The tolerance of 0 asks for these
             // exact values, with -0 accepted as 0.
             EXPECT_TRUE(Near(m, Matrix3x3f(-1, 0, 0, 0, 1, 0, 0, 0, -1), 0.0f));
         }},
        {"from-to rotation of a general vector onto its negation is a proper half turn",
         [] {
             Vector3f from(0.0f, 0.6f, 0.8f);
             Matrix3x3f m = Matrix3x3f::CreateFromToRotation(from, -from);
             EXPECT_TRUE(Near(m.MultiplyVector3(from), -from));
             Matrix3x3f mt = m;
             mt.Transpose();
             // A matrix times its transpose is the identity only when its axes are perpendicular
             // and of unit length. Negating every axis would pass this and the check before it,
             // which is why the x axis must also stay where it is.
             EXPECT_TRUE(Near(m * mt, Matrix3x3f::identity));
             // The half turn is about up = left x from with left = (0, from.z, -from.y): the x axis.
             EXPECT_TRUE(Near(m.MultiplyVector3(Vector3f(1, 0, 0)), Vector3f(1, 0, 0)));
         }},
        {"from-to rotation of nearly equal vectors is exactly the identity",
         [] {
             // The two vectors are about 0.0005 radians apart, with a dot product of about 1 -
             // 1.25e-7. That small turn is dropped altogether rather than approximated, hence the
             // tolerance of 0.
             Vector3f from = NormalizeVector3(Vector3f(1.0f, 0.0005f, 0.0f));
             Matrix3x3f m = Matrix3x3f::CreateFromToRotation(from, Vector3f(1, 0, 0));
             EXPECT_TRUE(Near(m, Matrix3x3f::identity, 0.0f));
         }},
        {"FromToQuaternion of a zero vector is the identity",
         [] {
             EXPECT_EQ(FromToQuaternion(Vector3f::zero, Vector3f(0, 1, 0)), Quaternionf::identity());
             // A length of 9e-6 is under the library's epsilon of 1e-5, so the vector counts as
             // zero; this time it is the second argument.
             EXPECT_EQ(FromToQuaternion(Vector3f(1, 0, 0), Vector3f(0, 0, 9e-6f)), Quaternionf::identity());
         }},
        {"MatrixToEuler at exactly 90 degrees about x reports the pole with roll 0",
         [] {
             // With x at 90 degrees, the y and z turns act about the same axis and only their
             // combination can be recovered, so the whole of it goes to y and z is set to 0. The
             // false result marks the pole, yet the angles are still written: the 7s must be gone.
             Matrix3x3f m(1, 0, 0, 0, 0, -1, 0, 1, 0);
             Vector3f e(7, 7, 7);
             EXPECT_FALSE(MatrixToEuler(m, e));
             EXPECT_FLOAT_EQ(e.x, kPI * 0.5f);
             EXPECT_EQ(e.z, 0.0f);
         }},
        {"QuaternionToEuler of the identity is zero",
         [] { EXPECT_EQ(QuaternionToEuler(Quaternionf::identity()), Vector3f(0, 0, 0)); }},
        {"QuaternionToEuler of -10 degrees about y is made positive",
         [] {
             Vector3f e = QuaternionToEuler(AxisAngleToQuaternion(Vector3f(0, 1, 0), Deg2Rad(-10.0f)));
             // -10 degrees comes back as 350 degrees, about 6.109 radians.
             EXPECT_NEAR(e.y, kTwoPI - 10.0f * kPI / 180.0f, 1e-5f);
             EXPECT_NEAR(e.x, 0.0f, 1e-6f);
             EXPECT_NEAR(e.z, 0.0f, 1e-6f);
         }},
        {"Euler round trip of (0.1, 0.2, 0.3)",
         [] {
             Vector3f e = QuaternionToEuler(EulerToQuaternion(Vector3f(0.1f, 0.2f, 0.3f)));
             EXPECT_TRUE(Near(e, Vector3f(0.1f, 0.2f, 0.3f), 1e-6f)) << e.x << " " << e.y << " " << e.z;
         }},
        {"Slerp at a dot product of 0.95 takes the normalised linear path",
         [] {
             Quaternionf q1 = Quaternionf::identity();
             Quaternionf q2(std::sqrt(1.0f - 0.95f * 0.95f), 0.0f, 0.0f, 0.95f);
             // Against the identity the dot product is just w, so this pins the input to exactly
             // 0.95. The rows below then show that the limit itself belongs to the linear path, by
             // exact equality with Lerp.
             ASSERT_EQ(Dot(q1, q2), 0.95f);
             for (float t : {0.25f, 0.5f, 0.8f})
                 EXPECT_EQ(Slerp(q1, q2, t), Lerp(q1, q2, t));
         }},
        {"Slerp across the half-sphere interpolates towards -q2",
         [] {
             Quaternionf q1 = Quaternionf::identity();
             Quaternionf q2(0.0f, 0.0f, 0.8660254f, -0.5f); // dot -0.5: -q2 turns -120 degrees about z
             Quaternionf mid = Slerp(q1, q2, 0.5f);
             EXPECT_TRUE(SameRotation(mid, AxisAngleToQuaternion(Vector3f(0, 0, 1), Deg2Rad(-60.0f))));
             // SameRotation cannot see the sign, so w is checked apart: half of a -120 degree turn
             // has w = cos(30 degrees), about 0.866, on the same side as q1.
             EXPECT_GT(mid.w, 0.0f);
             // At t = 1 the result is -q2, not q2. It is the same rotation, but code that compares
             // components will see a difference.
             Quaternionf end = Slerp(q1, q2, 1.0f);
             EXPECT_NEAR(end.z, -0.8660254f, 1e-6f);
             EXPECT_NEAR(end.w, 0.5f, 1e-6f);
         }},
        {"Slerp below 0.95 follows the arc at constant speed",
         [] {
             Quaternionf q1 = Quaternionf::identity();
             Quaternionf q2 = AxisAngleToQuaternion(Vector3f(1, 0, 0), Deg2Rad(90.0f));
             // The dot product is cos(45 degrees), about 0.707, well under the limit. Constant
             // speed means a quarter of the way is a quarter of the angle: 0.25 x 90 = 22.5
             // degrees.
             Quaternionf q = Slerp(q1, q2, 0.25f);
             EXPECT_TRUE(SameRotation(q, AxisAngleToQuaternion(Vector3f(1, 0, 0), Deg2Rad(22.5f)), 1e-6f));
         }},
        {"vector Slerp of opposite vectors keeps the blended length and turns off the axis",
         [] {
             Vector3f r = Slerp(Vector3f(1, 0, 0), Vector3f(-2, 0, 0), 0.5f);
             // The lengths 1 and 2 blend to 1.5 at the middle. Opposite vectors define no plane to
             // turn in, so the test only asks that the result has left the x axis and not which
             // way it went.
             EXPECT_NEAR(Magnitude(r), 1.5f, 1e-6f);
             EXPECT_NEAR(r.x, 0.0f, 1e-6f);
         }},
        {"vector Slerp of a zero vector is linear",
         [] {
             EXPECT_EQ(Slerp(Vector3f::zero, Vector3f(2, 0, 0), 0.25f), Lerp(Vector3f::zero, Vector3f(2, 0, 0), 0.25f));
         }},
        {"LookRotationToQuaternion with up parallel to view fails and leaves q alone",
         [] {
             // Deliberately not a unit quaternion, so that any write by a failing call would show.
             Quaternionf q(1, 2, 3, 4);
             EXPECT_FALSE(LookRotationToQuaternion(Vector3f(0, 2, 0), Vector3f(0, 1, 0), &q));
             EXPECT_FALSE(LookRotationToQuaternion(Vector3f::zero, Vector3f(0, 1, 0), &q));
             EXPECT_EQ(q, Quaternionf(1, 2, 3, 4));
         }},
        // From 120 degrees on, the trace is not positive and the axis's own
        // diagonal entry is the largest: any other pivot divides by zero.
        {"MatrixToQuaternion of turns past 120 degrees about each axis pivots on that axis",
         [] {
             const Vector3f axes[] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
             for (const Vector3f& axis : axes)
                 for (float degrees : {120.0f, 135.0f, 150.0f, 179.0f, 180.0f, -150.0f})
                 {
                     const float angle = Deg2Rad(degrees);
                     Quaternionf q;
                     MatrixToQuaternion(Matrix3x3f::CreateAxisAngle(axis, angle), q);
                     EXPECT_TRUE(SameRotation(q, AxisAngleToQuaternion(axis, angle), 1e-5f))
                         << degrees << " degrees about (" << axis.x << ", " << axis.y << ", " << axis.z << ")";
                 }
             // Looking ahead with the head down is a half turn about z.
             Quaternionf look;
             ASSERT_TRUE(LookRotationToQuaternion(Vector3f(0, 0, 1), Vector3f(0, -1, 0), &look));
             EXPECT_TRUE(SameRotation(look, Quaternionf(0, 0, 1, 0)));
         }},
        {"RectIntersection of disjoint rectangles is empty at the clipped origin",
         [] {
             Rectf r(0, 0, 1, 1);
             // The first rectangle is changed in place. Its corner becomes the larger of the two,
             // (5, 6), and the width min(1, 7) - 5 = -4 is raised to 0. In the overlapping case x
             // runs from 1 to min(4, 11) = 4 and y from 2 to min(4, 3) = 3, which gives 3 by 1.
             RectIntersection(r, Rectf(5, 6, 2, 2));
             EXPECT_EQ(r, Rectf(5, 6, 0, 0));
             Rectf overlapping(0, 0, 4, 4);
             RectIntersection(overlapping, Rectf(1, 2, 10, 1));
             EXPECT_EQ(overlapping, Rectf(1, 2, 3, 1));
         }},
        {"MakeEulerPositive boundaries",
         [] {
             // Angles down to -0.0001 are kept as they are, so rounding noise just below zero does
             // not jump to nearly a full turn. Callers can therefore still see slightly negative
             // angles.
             Vector3f e(-0.00005f, -0.0002f, -0.0001f);
             MakeEulerPositive(e);
             EXPECT_EQ(e.x, -0.00005f);
             EXPECT_EQ(e.y, -0.0002f + kTwoPI);
             EXPECT_EQ(e.z, -0.0001f); // the boundary itself is kept
             const float upper = kTwoPI - 0.0001f;
             // nextafter gives the first float above the upper limit, which wraps to about
             // -0.0001, while the limit itself stays.
             Vector3f f(upper, std::nextafter(upper, 10.0f), -7.0f);
             MakeEulerPositive(f);
             EXPECT_EQ(f.x, upper);
             EXPECT_EQ(f.y, std::nextafter(upper, 10.0f) - kTwoPI);
             EXPECT_EQ(f.z, -7.0f + kTwoPI); // one correction only
         }},
    };
    for (const EdgeCase& c : cases)
    {
        // Adds the row's name to each failure reported until the end of this iteration; without it
        // a failure would only show a line inside a lambda.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(MathLibrary, InversesOfRandomMatrices)
{
    // A fixed seed makes the engine give the same numbers on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 200; ++i)
    {
        Vector3f axis(unit(rng), unit(rng), unit(rng));
        Quaternionf q = AxisAngleToQuaternion(NormalizeVector3(axis), unit(rng) * 3.0f);
        Vector3f pos(unit(rng) * 10, unit(rng) * 10, unit(rng) * 10);
        // Each factor stays between 0.5 and 2.5 in size, which keeps the matrix invertible. The
        // negative z mirrors it, so the inverses are tested on negative determinants.
        Vector3f scale(1.5f + unit(rng), 1.5f + unit(rng), -1.5f - unit(rng));
        Matrix4x4f m;
        m.SetTRS(pos, q, scale);

        Matrix4x4f full, affine;
        ASSERT_TRUE(m.InvertFull(full));
        ASSERT_TRUE(m.InvertAffine(affine));
        EXPECT_TRUE((m * full).NearlyEqual(Matrix4x4f::identity, 1e-4f));
        // The last row of a translation, rotation and scale matrix is 0, 0, 0, 1, the case in
        // which the general and the affine inverse must agree.
        EXPECT_TRUE(full.NearlyEqual(affine, 1e-4f));

        // A general (projective) matrix.
        Matrix4x4f g;
        for (float& v : g.m_Data)
            v = unit(rng);
        // Get returns a reference, so this changes the matrix. The diagonal ends up between 2 and
        // 4 while the other entries are at most 1 in size, which makes a nearly singular matrix
        // unlikely.
        for (int d = 0; d < 4; ++d)
            g.Get(d, d) += 3.0f;
        ASSERT_TRUE(g.InvertFull(full));
        EXPECT_TRUE((full * g).NearlyEqual(Matrix4x4f::identity, 1e-4f));

        // SetTRInverse undoes SetTR.
        Matrix4x4f tr, trInverse;
        tr.SetTR(pos, q);
        // Takes the forward position and rotation, not inverted ones.
        trInverse.SetTRInverse(pos, q);
        EXPECT_TRUE((trInverse * tr).NearlyEqual(Matrix4x4f::identity, 1e-4f));
    }
}

TEST(MathLibrary, RotationConversionsAgree)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 300; ++i)
    {
        // Euler angles compose as Ry * Rx * Rz.
        Vector3f e(unit(rng) * 1.5f, unit(rng) * 3.0f, unit(rng) * 3.0f);
        Matrix3x3f expected = RotationMatrix(Vector3f(0, 1, 0), e.y) * RotationMatrix(Vector3f(1, 0, 0), e.x) *
                              RotationMatrix(Vector3f(0, 0, 1), e.z);
        Quaternionf q = EulerToQuaternion(e);
        Matrix3x3f fromQ;
        QuaternionToMatrix3x3(q, fromQ);
        EXPECT_TRUE(Near(fromQ, expected, 1e-5f));
        // Compares rotations and not angles, because the angles that come back may differ by whole
        // turns after being made positive. The x angle stays within 1.5 radians, short of the pole
        // at about 1.571 where y and z cannot be told apart.
        EXPECT_TRUE(SameRotation(EulerToQuaternion(QuaternionToEuler(q)), q, 1e-5f));

        // The matrix round trip through every branch of MatrixToQuaternion,
        // including half turns whose trace is negative.
        Vector3f axis = NormalizeVector3(Vector3f(unit(rng), unit(rng), unit(rng)));
        // Odd rounds use 3.1 radians, where the trace 1 + 2cos(angle) is about -1. The random axis
        // then decides which diagonal entry is largest. Even rounds mix both signs of the trace,
        // which changes sign at 120 degrees.
        float angle = (i % 2) ? 3.1f : unit(rng) * 3.0f;
        Matrix3x3f r = Matrix3x3f::CreateAxisAngle(axis, angle);
        Quaternionf rq;
        MatrixToQuaternion(r, rq);
        EXPECT_NEAR(Magnitude(rq), 1.0f, 1e-6f);
        EXPECT_TRUE(SameRotation(rq, AxisAngleToQuaternion(axis, angle), 1e-5f));
        EXPECT_TRUE(Near(RotateVectorByQuat(rq, Vector3f(1, 2, 3)), r.MultiplyVector3(Vector3f(1, 2, 3)), 1e-4f));

        // From-to rotations take one unit vector onto another.
        Vector3f from = NormalizeVector3(Vector3f(unit(rng), unit(rng), unit(rng)));
        Vector3f to = NormalizeVector3(Vector3f(unit(rng), unit(rng), unit(rng)));
        EXPECT_TRUE(Near(Matrix3x3f::CreateFromToRotation(from, to).MultiplyVector3(from), to, 1e-5f));
        // The factors 3 and 0.5 show that only the directions count: the rotation still takes the
        // unit vector onto the unit vector.
        EXPECT_TRUE(Near(RotateVectorByQuat(FromToQuaternion(from * 3.0f, to * 0.5f), from), to, 1e-5f));

        // A look rotation turns z onto the view and keeps y in the view-up plane.
        Quaternionf look;
        ASSERT_TRUE(LookRotationToQuaternion(from * 2.0f, Vector3f(0, 1, 0), &look));
        EXPECT_TRUE(Near(RotateVectorByQuat(look, Vector3f(0, 0, 1)), from, 1e-5f));
        // The rotated x axis must be perpendicular to up; that is what holds y in the plane of
        // view and up.
        EXPECT_NEAR(Dot(RotateVectorByQuat(look, Vector3f(1, 0, 0)), Vector3f(0, 1, 0)), 0.0f, 1e-5f);
    }
}

TEST(MathLibrary, ProjectionAndTransformMatrices)
{
    Matrix4x4f p;
    // A 90 degree field of view gives cot(45 degrees) = 1 for y, and the aspect of 2 halves it for
    // x. With near 1 and far 3 the depth terms are -(3 + 1) / (3 - 1) = -2 and -2 x 3 x 1 / (3 -
    // 1) = -3. The -1 in the last row makes w equal to -z.
    p.SetPerspective(90.0f, 2.0f, 1.0f, 3.0f);
    EXPECT_NEAR(p.Get(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(p.Get(1, 1), 1.0f, 1e-6f);
    EXPECT_EQ(p.Get(2, 2), -2.0f);
    EXPECT_EQ(p.Get(2, 3), -3.0f);
    EXPECT_EQ(p.Get(3, 2), -1.0f);
    EXPECT_EQ(p.Get(3, 3), 0.0f);
    EXPECT_EQ(p.Get(0, 1), 0.0f);

    Matrix4x4f o;
    o.SetOrtho(0.0f, 4.0f, -1.0f, 1.0f, 1.0f, 5.0f);
    // The view looks down negative z, so z = -5 lies on the far plane and maps to +1, and z = -1
    // on the near plane maps to -1.
    EXPECT_EQ(o.MultiplyPoint3(Vector3f(4.0f, 1.0f, -5.0f)), Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(o.MultiplyPoint3(Vector3f(0.0f, -1.0f, -1.0f)), Vector3f(-1.0f, -1.0f, -1.0f));

    Vector3f clip;
    EXPECT_TRUE(p.TransformPointProjective(Vector3f(0, 0, -2), clip));
    EXPECT_FALSE(p.TransformPointProjective(Vector3f(1, 1, 0), clip)); // w = 0
    // The successful call before left z = (4 - 3) / 2 = 0.5 here, so the zero vector shows that a
    // failing call overwrites its output.
    EXPECT_EQ(clip, Vector3f::zero);

    // Translate and Scale apply on the right; MultiplyInPlace agrees with the product.
    Matrix4x4f m;
    m.SetTR(Vector3f(1, 2, 3), AxisAngleToQuaternion(Vector3f(0, 0, 1), Deg2Rad(90.0f)));
    Matrix4x4f viaTranslate = m;
    // The step is taken in the matrix's own axes: the quarter turn about z takes (1, 0, 0) to (0,
    // 1, 0), which moves the position from (1, 2, 3) to (1, 3, 3).
    viaTranslate.Translate(Vector3f(1, 0, 0));
    EXPECT_TRUE(Near(viaTranslate.GetPosition(), Vector3f(1, 3, 3)));
    Matrix4x4f t;
    t.SetTranslate(Vector3f(1, 0, 0));
    Matrix4x4f product = m;
    product.MultiplyInPlace(t);
    EXPECT_EQ(std::memcmp(product.m_Data, (m * t).m_Data, 64), 0);
    EXPECT_TRUE(product.NearlyEqual(viaTranslate, 1e-6f));

    Matrix4x4f trs;
    trs.SetTRS(Vector3f(1, 2, 3), Quaternionf::identity(), Vector3f(2, 3, 4));
    Matrix4x4f scaled;
    scaled.SetTranslate(Vector3f(1, 2, 3)).Scale(Vector3f(2, 3, 4));
    EXPECT_EQ(std::memcmp(trs.m_Data, scaled.m_Data, 64), 0);

    // NearlyEqual is strict.
    Matrix4x4f shifted = Matrix4x4f::identity;
    shifted.Get(1, 2) = 0.5f;
    // A difference equal to the tolerance fails, unlike in the Near helpers above, which accept
    // it.
    EXPECT_FALSE(shifted.NearlyEqual(Matrix4x4f::identity, 0.5f));
    EXPECT_TRUE(shifted.NearlyEqual(Matrix4x4f::identity, 0.5001f));

    // The normal matrix of a scale is the inverse scale.
    Matrix3x3f n;
    n.SetScale(Vector3f(2, 4, 8));
    n.InvertTranspose();
    EXPECT_TRUE(Near(n, Matrix3x3f(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f), 0.0f));

    Vector3f points[2] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    Vector3f out[2];
    m.TransformPoints(points, out, 2);
    EXPECT_TRUE(Near(out[0], Vector3f(1, 3, 3)));
    // Directions get the rotation without the translation, so (0, 1, 0) becomes (-1, 0, 0); the
    // points above were also moved by (1, 2, 3).
    m.TransformDirections(points, out, 2);
    EXPECT_TRUE(Near(out[1], Vector3f(-1, 0, 0)));
}

TEST(MathLibrary, VectorHelpers)
{
    EXPECT_EQ(Vector3f::epsilon, 0.00001f);
    EXPECT_TRUE(std::isinf(Vector3f::infinityVec.z) && Vector3f::infinityVec.z > 0);
    EXPECT_EQ(Vector2f::infinity, Vector3f::infinity);
    EXPECT_EQ(Matrix4x4f::identity.Get(3, 3), 1.0f);

    // A length equal to epsilon already counts as too short.
    EXPECT_EQ(NormalizeSafeVector3(Vector3f(0, 0, 0.00001f)), Vector3f::zero);
    EXPECT_EQ(NormalizeSafeVector3(Vector3f(0, 0, 2)), Vector3f(0, 0, 1));
    EXPECT_EQ(NormalizeSafeQuaternion(Quaternionf(0, 0, 0, 0.000009f)), Quaternionf::identity());
    // The plain version has no guard and divides by the zero length, so its callers must rule out
    // zero vectors or use the safe one.
    EXPECT_FALSE(IsFinite(NormalizeVector3(Vector3f::zero)));
    // A scale of 1e-5 inverts to 0 rather than 100000, so a flattened axis does not blow up.
    EXPECT_EQ(InverseScale(Vector3f(2, 0.00001f, -4)), Vector3f(0.5f, 0, -0.25f));

    for (const Vector3f& n : {Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0.3f, -2, 5), Vector3f(0, 3, 0)})
    {
        Vector3f o = OrthoNormalVectorFast(n);
        EXPECT_NEAR(Magnitude(o), 1.0f, 1e-6f);
        EXPECT_NEAR(Dot(o, n), 0.0f, 1e-6f);
    }

    // The zero vector is replaced by the x axis before b is made perpendicular to it.
    Vector3f a(0, 0, 0), b(0, 5, 0);
    OrthoNormalize(&a, &b);
    EXPECT_EQ(a, Vector3f(1, 0, 0));
    EXPECT_EQ(b, Vector3f(0, 1, 0));
    Vector3f c(0, 0, 3), d(0, 0, -1); // b parallel to a
    OrthoNormalize(&c, &d);
    EXPECT_EQ(c, Vector3f(0, 0, 1));
    // For parallel input the second vector may be any unit vector perpendicular to the first, so
    // only its length and the dot product are checked.
    EXPECT_NEAR(Magnitude(d), 1.0f, 1e-6f);
    EXPECT_EQ(Dot(c, d), 0.0f);

    Rectf r(1, 1, 2, 2);
    EXPECT_TRUE(r.Contains(1, 1));
    // The left and top-left values belong to the rectangle, but x = 1 + 2 = 3 does not, so
    // rectangles side by side do not both claim the shared edge.
    EXPECT_FALSE(r.Contains(3, 2));
    EXPECT_EQ(Rectf(), Rectf(0, 0, 0, 0));
}

TEST(MathLibrary, FloorLog2)
{
    EXPECT_EQ(FloorLog2(0), -1);
    for (int bit = 0; bit < 32; ++bit)
    {
        uint32_t p = 1u << bit;
        EXPECT_EQ(FloorLog2(p), bit);
        // Setting every lower bit must not change the result, while one less than the power drops
        // it by one: for bit 3, 8 and 15 give 3 and 7 gives 2.
        EXPECT_EQ(FloorLog2(p | (p - 1)), bit);
        if (bit > 0)
        {
            EXPECT_EQ(FloorLog2(p - 1), bit - 1);
        }
    }
    EXPECT_EQ(FloorLog2(0xFFFFFFFFu), 31);
}

TEST(MathLibrary, ColorConversions)
{
    ColorRGBA32 c(ColorRGBAf(-1.0f, 0.5f, 2.0f, std::nanf("")));
    // Channels are clamped to 0 to 1 and rounded to the nearest step: 0.5 x 255 = 127.5 becomes
    // 128, and a NaN becomes 0.
    EXPECT_EQ(c, ColorRGBA32(0, 128, 255, 0));
    ColorRGBA32 rounded(ColorRGBAf(0.2f, 1.0f / 255.0f * 0.49f, 0.998f, 1.0f));
    // 0.998 x 255 is about 254.49 and goes down to 254; 0.49 of a step goes down to 0.
    EXPECT_EQ(rounded, ColorRGBA32(51, 0, 254, 255));

    // Memory order is r, g, b, a.
    ColorRGBA32 bytes(1, 2, 3, 4);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&bytes);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[3], 4);
    ColorRGBA32 word;
    word.SetUInt32(bytes.GetUInt32());
    EXPECT_EQ(word, bytes);

    ColorRGBAf f(ColorRGBA32(255, 0, 51, 128));
    EXPECT_EQ(f, ColorRGBAf(1.0f, 0.0f, 51 / 255.0f, 128 / 255.0f));
    // Every byte value must survive the trip to float and back; truncating instead of rounding
    // could lose a step wherever v / 255 x 255 lands just under v.
    for (int v = 0; v < 256; ++v)
    {
        ColorRGBA32 in(uint8_t(v), 0, 0, 0);
        EXPECT_EQ(ColorRGBA32(ColorRGBAf(in)).r, v);
    }
}
