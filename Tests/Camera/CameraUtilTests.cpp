/*
 * Checks the camera's free math functions on plain values, without a scene, device or fixture. The
 * first tests cover pixel rectangles, frustum planes and pixel matrices, with expected numbers
 * that can be worked out by hand. The conversion tests share MakeCamera(), which builds a
 * projection state from one pose, and DepthInFront(), which measures depth independently of the
 * functions under test. Screen points there hold pixels in x and y and the distance along the view
 * axis in z, and several tests convert one way and back to show that the directions agree.
 */
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct RoundCase
{
    Rectf in;
    RectInt out;
};

TEST(RoundRectToPixels, RoundsOriginHalfUpAndCutsSizeTowardZero)
{
    // The origin is floor(v + 0.5): -0.5 gives 0, and -1.6 gives floor(-1.1) = -2, where a plain
    // cast would give -1. The size is v + 0.5 cut toward zero: 10.5 gives 11, and 10.4 gives 10.
    const RoundCase cases[] = {
        {Rectf(-0.5f, 0.49f, 10.5f, 10.4f), RectInt{0, 0, 11, 10}},
        {Rectf(-1.6f, 2.5f, 3.0f, 3.0f), RectInt{-2, 3, 3, 3}},
        // A negative size moves toward zero, not down: -1.6 + 0.5 = -1.1 -> -1.
        {Rectf(0.0f, 0.0f, -1.6f, -0.7f), RectInt{0, 0, -1, 0}},
    };
    for (const RoundCase& c : cases)
        EXPECT_EQ(RoundRectToPixels(c.in), c.out)
            << c.in.x << ", " << c.in.y << ", " << c.in.width << ", " << c.in.height;
}

TEST(FlipRectToDeviceY, FlipsOnlyOnATopDownDeviceDrawingToTheScreen)
{
    RectInt r{10, 20, 100, 50};
    // The rectangle's far edge becomes its new origin: 480 - (20 + 50) = 410. The height stays the
    // same.
    FlipRectToDeviceY(true, false, 480, r);
    EXPECT_EQ(r, (RectInt{10, 410, 100, 50}));

    // A downward height keeps the lower edge and comes back positive.
    RectInt down{10, 20, 100, -50};
    // Here y is 480 - 20 = 460, without the height. Subtracting -50 as in the upright case would
    // give 510.
    FlipRectToDeviceY(true, false, 480, down);
    EXPECT_EQ(down, (RectInt{10, 460, 100, 50}));

    // Either condition alone is enough to leave the rectangle as it is: a device that is not
    // top-down, or drawing into a texture.
    RectInt declined{10, 20, 100, 50};
    FlipRectToDeviceY(false, false, 480, declined);
    EXPECT_EQ(declined, (RectInt{10, 20, 100, 50}));
    RectInt intoTexture{10, 20, 100, 50};
    FlipRectToDeviceY(true, true, 480, intoTexture);
    EXPECT_EQ(intoTexture, (RectInt{10, 20, 100, 50}));
}

TEST(ExtractProjectionPlanes, IdentityGivesTheUnitCubeFacingInward)
{
    Plane planes[6];
    ExtractProjectionPlanes(Matrix4x4f::identity, planes);
    // The order is part of the contract: the two x sides, the two y sides, then near and far,
    // which the next test reads as planes 4 and 5. A point is inside when dot(normal, p) +
    // distance is not negative, so x = -1 lies exactly on plane 0.
    const Vector3f normals[6] = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                 Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(planes[i].normal.x, normals[i].x) << i;
        EXPECT_FLOAT_EQ(planes[i].normal.y, normals[i].y) << i;
        EXPECT_FLOAT_EQ(planes[i].normal.z, normals[i].z) << i;
        EXPECT_FLOAT_EQ(planes[i].distance, 1.0f) << i;
    }
}

TEST(ExtractProjectionPlanes, PerspectivePlanesAreUnitAndBoundTheFrustum)
{
    Matrix4x4f proj;
    // Without scaling to unit length the distances below would be wrong: the raw left plane of
    // this matrix is (1, 0, -1), of length 1.41.
    proj.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
    Plane planes[6];
    ExtractProjectionPlanes(proj, planes);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(Magnitude(planes[i].normal), 1.0f, 1e-6f) << i;
    // The camera looks down -z; the near plane is 1 away, the far one 100.
    EXPECT_NEAR(planes[4].GetDistanceToPoint(Vector3f(0, 0, -3)), 2.0f, 1e-4f);
    // The tolerance is wider here because the raw far plane has a z of only 101/99 - 1, about
    // 0.02. Scaling it to unit length enlarges the rounding error about fifty times.
    EXPECT_NEAR(planes[5].GetDistanceToPoint(Vector3f(0, 0, -3)), 97.0f, 1e-3f);
    // 90 degrees: the side planes pass through x = +-z.
    EXPECT_NEAR(planes[0].GetDistanceToPoint(Vector3f(-10, 0, -10)), 0.0f, 1e-4f);
    EXPECT_LT(planes[1].GetDistanceToPoint(Vector3f(11, 0, -10)), 0.0f);
    EXPECT_LT(planes[4].GetDistanceToPoint(Vector3f(0, 0, -0.5f)), 0.0f);
}

TEST(PixelMatrices, PixelOrthoMapsTheRectOntoClipSpace)
{
    Matrix4x4f m = MakePixelOrthoMatrix(Rectf(10, 20, 100, 50));
    // The rectangle's corners, (10, 20) and (10 + 100, 20 + 50), must land on the corners of clip
    // space.
    Vector3f lo = m.MultiplyPoint3(Vector3f(10, 20, 0));
    Vector3f hi = m.MultiplyPoint3(Vector3f(110, 70, 0));
    EXPECT_FLOAT_EQ(lo.x, -1.0f);
    EXPECT_FLOAT_EQ(lo.y, -1.0f);
    EXPECT_FLOAT_EQ(hi.x, 1.0f);
    EXPECT_FLOAT_EQ(hi.y, 1.0f);
    // Depth range -1..100: the view-space z of -1 (in front) lands on the near plane.
    EXPECT_FLOAT_EQ(m.MultiplyPoint3(Vector3f(0, 0, 1)).z, -1.0f);
    // A distance of 100 along -z is z = -100, the far end. The z of 0 used for the corners above
    // lies inside the range.
    EXPECT_FLOAT_EQ(m.MultiplyPoint3(Vector3f(0, 0, -100)).z, 1.0f);
}

TEST(PixelMatrices, HalfTexelOffsetFollowsTheDeviceAndTheTarget)
{
    // A device that does not use the offset gets zero for either target. Where it is used, x stays
    // 0.5 and only the sign of y depends on the target.
    struct Case
    {
        bool deviceUses, renderTexture;
        float x, y;
    } cases[] = {{false, false, 0, 0}, {false, true, 0, 0}, {true, false, 0.5f, -0.5f}, {true, true, 0.5f, 0.5f}};
    for (const Case& c : cases)
    {
        Vector2f o = GetHalfTexelOffset(c.deviceUses, c.renderTexture);
        EXPECT_EQ(o.x, c.x) << c.deviceUses << c.renderTexture;
        EXPECT_EQ(o.y, c.y) << c.deviceUses << c.renderTexture;
    }

    // Pixel scale 2/100 in x and 2/50 in y: half a texel moves clip space by
    // 0.01 and 0.02; a flip turns the y shift round.
    const Matrix4x4f base = MakePixelOrthoMatrix(Rectf(0, 0, 100, 50));
    Matrix4x4f m = base;
    ApplyHalfTexelOffset(false, Vector2f(0.5f, 0.5f), m);
    // Column 3 holds the translation, which already carries the rectangle's own shift of -1, so
    // the base is subtracted to leave the offset alone.
    EXPECT_NEAR(m.Get(0, 3) - base.Get(0, 3), -0.01f, 1e-6f);
    EXPECT_NEAR(m.Get(1, 3) - base.Get(1, 3), -0.02f, 1e-6f);
    Matrix4x4f flipped = base;
    ApplyHalfTexelOffset(true, Vector2f(0.5f, 0.5f), flipped);
    EXPECT_NEAR(flipped.Get(0, 3) - base.Get(0, 3), -0.01f, 1e-6f);
    EXPECT_NEAR(flipped.Get(1, 3) - base.Get(1, 3), 0.02f, 1e-6f);
}

// A camera at `eye`, turned 30 degrees about y, on a 320 x 480 screen; its
// axis (third column of camera-to-world) points away from where it looks.
CameraProjectionState MakeCamera(bool orthographic, float nearClip = 0.3f, float farClip = 1000.0f)
{
    // Away from the origin and turned, so a conversion that drops the translation or mixes up the
    // axes misses the expected values.
    const Vector3f eye(1.0f, 2.0f, 3.0f);
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), 30.0f * 3.14159265f / 180.0f);
    CameraProjectionState cam;
    cam.cameraToWorld.SetTR(eye, turn);
    Matrix4x4f worldToCamera;
    // Built from the same eye and turn as cameraToWorld. The two must describe one pose, since the
    // conversions use both matrices.
    worldToCamera.SetTRInverse(eye, turn);
    Matrix4x4f proj;
    // The 10 x 15 box has the same 2:3 shape as the screen, so one world unit is 32 pixels both
    // across and up.
    if (orthographic)
        proj.SetOrtho(-5.0f, 5.0f, -7.5f, 7.5f, nearClip, farClip);
    else
        proj.SetPerspective(60.0f, 320.0f / 480.0f, nearClip, farClip);
    // Points are columns, so the right-hand matrix acts first: world to camera, then the
    // projection.
    cam.worldToClip = proj * worldToCamera;
    cam.pixelRect = Rectf(0.0f, 0.0f, 320.0f, 480.0f);
    return cam;
}

float DepthInFront(const CameraProjectionState& cam, const Vector3f& p)
{
    // The z axis points backwards, hence the minus: for a point 10 ahead the dot product is -10
    // and the depth 10.
    return -Dot(cam.cameraToWorld.GetAxisZ(), p - cam.cameraToWorld.GetPosition());
}

TEST(CameraConversions, ScreenDepthIsTheDistanceInFrontAndNegativeBehind)
{
    CameraProjectionState cam = MakeCamera(false);
    const Vector3f eye = cam.cameraToWorld.GetPosition();
    const Vector3f forward = -cam.cameraToWorld.GetAxisZ();

    Vector3f s;
    ASSERT_TRUE(WorldToScreenPoint(cam, eye + forward * 10.0f, s));
    EXPECT_NEAR(s.x, 160.0f, 1e-3f);
    EXPECT_NEAR(s.y, 240.0f, 1e-3f);
    EXPECT_NEAR(s.z, 10.0f, 1e-4f);

    // Moving up by 1 does not change the depth, because the camera is turned about y only. The
    // call succeeds behind the camera too, so a caller has to look at the sign of z.
    ASSERT_TRUE(WorldToScreenPoint(cam, eye - forward * 4.0f + Vector3f(0, 1, 0), s));
    EXPECT_NEAR(s.z, -4.0f, 1e-4f);

    // On the eye plane the point projects to infinity.
    EXPECT_FALSE(WorldToScreenPoint(cam, eye, s));
    // s still held the previous point, with a z of -4, so the zeros show that a failed call
    // overwrites its output.
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.z, 0.0f);
}

TEST(CameraConversions, PerspectiveScreenToWorldLandsAtTheAskedDepthAndRoundTrips)
{
    CameraProjectionState cam = MakeCamera(false);
    const Vector3f screens[] = {Vector3f(160, 240, 10), Vector3f(20, 400, 10), Vector3f(300, 30, 2.5f)};
    for (const Vector3f& s : screens)
    {
        Vector3f w;
        ASSERT_TRUE(ScreenToWorldPoint(cam, s, w));
        // The depth runs along the view axis and is not the distance from the eye, which for the
        // two points off the centre is larger than s.z.
        EXPECT_NEAR(DepthInFront(cam, w), s.z, 1e-4f);
        Vector3f back;
        ASSERT_TRUE(WorldToScreenPoint(cam, w, back));
        EXPECT_NEAR(back.x, s.x, 2e-3f);
        EXPECT_NEAR(back.y, s.y, 2e-3f);
        EXPECT_NEAR(back.z, s.z, 1e-4f);
    }
}

TEST(CameraConversions, OrthographicScreenToWorldIsLinearInXAndYWhateverTheDepth)
{
    CameraProjectionState cam = MakeCamera(true);
    Vector3f a, b, c, far;
    ASSERT_TRUE(ScreenToWorldPoint(cam, Vector3f(0, 0, 5), a));
    ASSERT_TRUE(ScreenToWorldPoint(cam, Vector3f(160, 0, 5), b));
    ASSERT_TRUE(ScreenToWorldPoint(cam, Vector3f(320, 0, 5), c));
    ASSERT_TRUE(ScreenToWorldPoint(cam, Vector3f(320, 0, 50), far));
    // Evenly spaced across: 10 world units over 320 pixels.
    EXPECT_NEAR(Magnitude(b - a), 5.0f, 1e-4f);
    EXPECT_NEAR(Magnitude(c - b), 5.0f, 1e-4f);
    EXPECT_NEAR(DepthInFront(cam, a), 5.0f, 1e-4f);
    // Further away only moves along the view axis.
    Vector3f shift = far - c;
    EXPECT_NEAR(Magnitude(shift), 45.0f, 1e-3f);
    // The length and the part along the view axis are both 50 - 5 = 45, which leaves nothing
    // sideways. In perspective this corner would also drift outwards.
    EXPECT_NEAR(Dot(shift, -cam.cameraToWorld.GetAxisZ()), 45.0f, 1e-3f);
}

TEST(CameraConversions, ScreenPointToRayStartsOnTheNearPlaneAndIgnoresZ)
{
    CameraProjectionState cam = MakeCamera(false);
    Ray centre = ScreenPointToRay(cam, 0.3f, Vector3f(160, 240, 123));
    EXPECT_NEAR(DepthInFront(cam, centre.origin), 0.3f, 1e-5f);
    Vector3f forward = -cam.cameraToWorld.GetAxisZ();
    EXPECT_NEAR(Dot(centre.direction, forward), 1.0f, 1e-5f);

    Ray corner = ScreenPointToRay(cam, 0.3f, Vector3f(0, 0, 0));
    Ray cornerFar = ScreenPointToRay(cam, 0.3f, Vector3f(0, 0, 99));
    EXPECT_NEAR(Magnitude(corner.direction), 1.0f, 1e-5f);
    // Exact equality is right here: z takes no part in the result, so both calls work on the same
    // numbers.
    EXPECT_EQ(corner.origin, cornerFar.origin);
    EXPECT_EQ(corner.direction, cornerFar.direction);
    // The corner ray passes the screen corner at any depth.
    Vector3f s;
    ASSERT_TRUE(WorldToScreenPoint(cam, corner.GetPoint(20.0f), s));
    EXPECT_NEAR(s.x, 0.0f, 1e-2f);
    EXPECT_NEAR(s.y, 0.0f, 1e-2f);
}

TEST(CameraConversions, ScreenPointToRayFallsBackToTheEyeAlongZ)
{
    // A projection that cannot be inverted.
    CameraProjectionState flat = MakeCamera(false);
    // A zero matrix has no inverse, so neither point of the ray can be found. The fallback starts
    // at the eye and runs along world z, without the camera's 30 degree turn.
    flat.worldToClip = Matrix4x4f::zero;
    Ray r = ScreenPointToRay(flat, 0.3f, Vector3f(100, 100, 0));
    EXPECT_EQ(r.origin, flat.cameraToWorld.GetPosition());
    EXPECT_EQ(r.direction, Vector3f(0, 0, 1));

    // near + 1 rounds to near: both points coincide, and the ray must not be NaN.
    // Scaling the whole matrix keeps the projection but lifts the inverse's w
    // clear of the division guard, so both points do convert.
    CameraProjectionState huge = MakeCamera(false, 1e8f, 1e9f);
    // Scaling x, y, z and w alike cancels in the division by w. On the near plane the inverse
    // gives w = 1 / 1e8; dividing the matrix by a million lifts that to about 0.01.
    for (int i = 0; i < 16; ++i)
        huge.worldToClip[i] *= 1e-6f;
    Vector3f nearPoint;
    // Shows that the near point does convert, so the fallback below comes from the two points
    // being equal. Floats near 1e8 are 8 apart, so adding 1 changes nothing.
    ASSERT_TRUE(ScreenToWorldPoint(huge, Vector3f(100, 100, 1e8f), nearPoint));
    Ray h = ScreenPointToRay(huge, 1e8f, Vector3f(100, 100, 0));
    EXPECT_EQ(h.origin, huge.cameraToWorld.GetPosition());
    EXPECT_EQ(h.direction, Vector3f(0, 0, 1));
}

TEST(CameraConversions, ViewportAndScreenPointsConvertThroughThePixelRect)
{
    const Rectf rect(10, 20, 100, 200);
    // x = 10 + 0.25 * 100 = 35 and y = 20 + 0.5 * 200 = 120. The depth of 7 passes through
    // untouched in both directions.
    Vector3f s = ViewportToScreenPoint(rect, Vector3f(0.25f, 0.5f, 7));
    EXPECT_EQ(s, Vector3f(35, 120, 7));
    EXPECT_EQ(ScreenToViewportPoint(rect, s), Vector3f(0.25f, 0.5f, 7));
}

} // namespace
