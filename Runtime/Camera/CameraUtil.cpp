/*
 * Converts points between world, screen and viewport space, and loads viewports and pixel-space
 * matrices into the device. The point conversions work only from the CameraProjectionState or
 * rectangle passed in. The device functions also depend on the active render texture, which
 * decides the vertical flip and the half-texel direction, so the target must be activated before
 * they are called. ScreenPointToRay is built on two ScreenToWorldPoint calls, and LoadPixelMatrix
 * combines the ortho matrix with the half-texel shift.
 */
#include "Runtime/Camera/CameraUtil.h"

#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Misc/PlayerLoopHooks.h"

#include <cmath>
#include <cstdlib>

RectInt RoundRectToPixels(const Rectf& rect)
{
    RectInt r;
    // Floor keeps the rounding even across zero: -0.7 becomes -1, where a plain cast of -0.2 would
    // give 0.
    r.x = static_cast<int32_t>(std::floor(rect.x + 0.5f));
    r.y = static_cast<int32_t>(std::floor(rect.y + 0.5f));
    // Sizes add a half and cut toward zero, unlike the origin: a negative
    // size rounds toward zero on purpose.
    r.width = static_cast<int32_t>(rect.width + 0.5f); // NOLINT(bugprone-incorrect-roundings)
    r.height = static_cast<int32_t>(rect.height + 0.5f); // NOLINT(bugprone-incorrect-roundings)
    return r;
}

void FlipRectToDeviceY(bool deviceFlipsY, bool renderTextureActive, int32_t screenHeight, RectInt& rect)
{
    if (!deviceFlipsY || renderTextureActive)
        return;
    // Both edges are mirrored and the smaller one becomes the origin, so a negative height works
    // too. On a 600 pixel screen, y 100 with height 200 gives edges 500 and 300, hence y 300; y
    // 300 with height -200 gives the same rectangle.
    int32_t top = screenHeight - rect.y;
    int32_t bottom = screenHeight - rect.y - rect.height;
    rect.y = top < bottom ? top : bottom;
    rect.height = std::abs(rect.height);
}

void FlipRectToDeviceY(const GfxDevice&, RectInt& rect)
{
    FlipRectToDeviceY(kDeviceFlipsProjection, RenderTexture::GetActive() != nullptr,
                      GetFrameHooks<ScreenFrameHooks>().GetHeight(), rect);
}

void SetDeviceViewport(GfxDevice& device, const Rectf& rect)
{
    RectInt pixels = RoundRectToPixels(rect);
    // Flipped after rounding, so the mirroring is done in whole pixels.
    FlipRectToDeviceY(device, pixels);
    device.SetViewport(pixels.x, pixels.y, pixels.width, pixels.height);
}

void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane outPlanes[6])
{
    const Vector4f r0 = matrix.GetRow(0);
    const Vector4f r1 = matrix.GetRow(1);
    const Vector4f r2 = matrix.GetRow(2);
    const Vector4f r3 = matrix.GetRow(3);
    // A point is inside when -w <= x <= w, and likewise for y and z, so each sum is a plane whose
    // value is positive inside. The order is left, right, bottom, top, near, far, and near relies
    // on clip z starting at -w.
    const Vector4f sums[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i)
    {
        Vector3f normal(sums[i].x, sums[i].y, sums[i].z);
        // Scaling the normal and the offset together turns the plane's value into a true distance.
        // The normal must not be zero.
        float invLength = 1.0f / Magnitude(normal);
        outPlanes[i] = Plane(normal * invLength, sums[i].w * invLength);
    }
}

Matrix4x4f MakePixelOrthoMatrix(const Rectf& rect)
{
    Matrix4x4f m;
    m.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    return m;
}

Vector2f GetHalfTexelOffset(bool deviceUsesHalfTexelOffset, bool renderTextureActive)
{
    if (!deviceUsesHalfTexelOffset)
        return Vector2f(0.0f, 0.0f);
    return Vector2f(0.5f, renderTextureActive ? 0.5f : -0.5f);
}

void ApplyHalfTexelOffset(bool flip, const Vector2f& offset, Matrix4x4f& matrix)
{
    float oy = flip ? -offset.y : offset.y;
    // The diagonal holds clip units per pixel, so this shifts by half a pixel: at 800 pixels wide
    // the scale is 0.0025 and the shift 0.00125. It relies on a matrix without rotation.
    matrix.Get(0, 3) -= matrix.Get(0, 0) * offset.x;
    matrix.Get(1, 3) -= matrix.Get(1, 1) * oy;
}

bool WorldToScreenPoint(const CameraProjectionState& camera, const Vector3f& worldPoint, Vector3f& outScreen)
{
    Vector3f clip;
    if (!camera.worldToClip.TransformPointProjective(worldPoint, clip))
    {
        outScreen = Vector3f(0.0f, 0.0f, 0.0f);
        return false;
    }
    const RectInt pixels = RoundRectToPixels(camera.pixelRect);
    const Vector3f eye = camera.cameraToWorld.GetPosition();
    const Vector3f axis = camera.cameraToWorld.GetAxisZ();
    // Maps clip -1..1 onto the rounded viewport: with x 100 and width 800, clip 0 lands on 500.
    // The z written below is the distance in front of the eye in world units, not clip depth,
    // which is what ScreenToWorldPoint expects back.
    outScreen.x = pixels.x + (clip.x + 1.0f) * pixels.width * 0.5f;
    outScreen.y = pixels.y + (clip.y + 1.0f) * pixels.height * 0.5f;
    // The camera looks down its negative z axis.
    outScreen.z = -Dot(axis, worldPoint - eye);
    return true;
}

bool ScreenToWorldPoint(const CameraProjectionState& camera, const Vector3f& screenPoint, Vector3f& outWorld)
{
    outWorld = Vector3f(0.0f, 0.0f, 0.0f);
    const RectInt pixels = RoundRectToPixels(camera.pixelRect);
    // The 0.95 is just some depth inside the clip range. Any point on the pixel's line will do,
    // since the result is moved to the requested depth afterwards.
    Vector3f clip((screenPoint.x - pixels.x) * 2.0f / pixels.width - 1.0f,
                  (screenPoint.y - pixels.y) * 2.0f / pixels.height - 1.0f, 0.95f);
    Matrix4x4f clipToWorld;
    if (!camera.worldToClip.InvertFull(clipToWorld))
        return false;
    Vector3f onPlane;
    if (!clipToWorld.TransformPointProjective(clip, onPlane))
        return false;
    const Vector3f eye = camera.cameraToWorld.GetPosition();
    const Vector3f axis = camera.cameraToWorld.GetAxisZ();
    float depth = -Dot(axis, onPlane - eye);
    // The perspective case divides by this depth, so a point level with the eye cannot be used.
    if (std::fabs(depth) < 1e-6f)
        return false;
    // The inverse of an orthographic matrix keeps the last row 0, 0, 0, 1; a perspective one does
    // not.
    const bool perspective = clipToWorld.Get(3, 0) != 0.0f || clipToWorld.Get(3, 1) != 0.0f ||
                             clipToWorld.Get(3, 2) != 0.0f || clipToWorld.Get(3, 3) != 1.0f;
    // Perspective lines meet at the eye, so the offset from it is scaled: from depth 20 to a
    // wanted 5, a quarter of it remains. Orthographic lines are parallel, so the point slides 15
    // units back along the axis, which points behind the camera.
    if (perspective)
        outWorld = eye + (onPlane - eye) * (screenPoint.z / depth);
    else
        outWorld = onPlane + axis * (depth - screenPoint.z);
    return true;
}

Ray ScreenPointToRay(const CameraProjectionState& camera, float nearClip, const Vector3f& screenPoint)
{
    // Returned for every failure, so callers still get a unit direction, but cannot tell it from a
    // real ray along world z.
    const Ray failure(camera.cameraToWorld.GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
    Vector3f nearPoint, farPoint;
    if (!ScreenToWorldPoint(camera, Vector3f(screenPoint.x, screenPoint.y, nearClip), nearPoint) ||
        !ScreenToWorldPoint(camera, Vector3f(screenPoint.x, screenPoint.y, nearClip + 1.0f), farPoint))
        return failure;
    // With a near plane so large that adding one does not move it, both points
    // coincide; a normalised zero vector would be NaN and reach the physics.
    Vector3f dir = farPoint - nearPoint;
    float length = Magnitude(dir);
    // The negated test also catches a NaN length.
    if (!(length >= 1e-5f))
        return failure;
    return Ray(nearPoint, dir / length);
}

Vector3f ViewportToScreenPoint(const Rectf& pixelRect, const Vector3f& v)
{
    // Uses the rectangle unrounded, unlike WorldToScreenPoint, so the two can differ by a fraction
    // of a pixel. The depth in z passes through unchanged.
    return Vector3f(pixelRect.x + v.x * pixelRect.width, pixelRect.y + v.y * pixelRect.height, v.z);
}

Vector3f ScreenToViewportPoint(const Rectf& pixelRect, const Vector3f& s)
{
    return Vector3f((s.x - pixelRect.x) / pixelRect.width, (s.y - pixelRect.y) / pixelRect.height, s.z);
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setView, bool flip)
{
    Matrix4x4f projection = MakePixelOrthoMatrix(rect);
    // Comes after the ortho matrix is built because the shift is computed from its scale.
    ApplyHalfTexelOffset(flip, GetHalfTexelOffset(device.UsesHalfTexelOffset(), RenderTexture::GetActive() != nullptr),
                         projection);
    device.SetProjectionMatrix(projection.GetPtr());
    if (setView)
        device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
}

void LoadUnitOrthoMatrix(GfxDevice& device, float nearClip, float farClip, bool noOffset)
{
    float ox = 0.0f, oy = 0.0f;
    if (device.UsesHalfTexelOffset() && !noOffset)
    {
        int viewport[4];
        device.GetViewport(viewport);
        // Half a pixel in units of the 0..1 square, 0.000625 for a viewport 800 wide. The viewport
        // must therefore be set before this call.
        ox = 0.5f / viewport[2];
        oy = 0.5f / viewport[3];
        if (RenderTexture::GetActive() == nullptr)
            oy = -oy;
    }
    Matrix4x4f projection;
    projection.SetOrtho(ox, ox + 1.0f, oy, oy + 1.0f, nearClip, farClip);
    device.SetProjectionMatrix(projection.GetPtr());
    device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
}

void SetupWindowPixelCoordinates(GfxDevice& device)
{
    const RenderManager* manager = GetRenderManagerPtr();
    // Without a render manager a 128 x 128 window stands in. Viewport and matrix share the
    // rectangle, so one unit is one pixel.
    const Rectf window = manager ? manager->GetWindowRect() : Rectf(0.0f, 0.0f, 128.0f, 128.0f);
    SetDeviceViewport(device, window);
    LoadPixelMatrix(window, device, true, false);
}

// Covers the three matrices only. A caller that changes the viewport in between, as
// SetupWindowPixelCoordinates does, has to put it back itself.
void SaveDeviceMatrices(const GfxDevice& device, SavedDeviceMatrices& out)
{
    out.world = Matrix4x4f(device.GetWorldMatrix());
    out.view = Matrix4x4f(device.GetViewMatrix());
    out.projection = Matrix4x4f(device.GetProjectionMatrix());
}

void RestoreDeviceMatrices(GfxDevice& device, const SavedDeviceMatrices& saved)
{
    device.SetViewMatrix(saved.view.GetPtr());
    device.SetWorldMatrix(saved.world.GetPtr());
    device.SetProjectionMatrix(saved.projection.GetPtr());
}
