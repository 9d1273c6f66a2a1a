/*
 * Fills in default settings, tests and repairs them, and derives the pixel rectangle, matrices and
 * rendering path from plain values, without touching a device or camera. Only Reset and
 * CheckConsistency write to settings. The repair covers less than the validity test: a zero field
 * of view or an empty viewport survives CheckConsistency and still makes IsValidToRender false.
 */
#include "Runtime/Camera/CameraSettings.h"

#include <algorithm>
#include <cmath>

void CameraSettings::Reset()
{
    clearFlags = kCameraClearSkybox;
    backgroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);
    normalizedViewportRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    nearClip = 0.3f;
    farClip = 1000.0f;
    fieldOfView = 60.0f;
    orthographic = false;
    orthographicSize = 100.0f;
    depth = 0.0f;
    cullingMask.m_Bits = 0xFFFFFFFFu;
    renderingPath = kRenderPathUsePlayerSettings;
    targetTexture = PPtr<RenderTexture>();
}

bool IsValidToRender(const CameraSettings& s)
{
    const Rectf& v = s.normalizedViewportRect;
    if (v.width <= 1e-5f || v.height <= 1e-5f)
        return false;
    if (v.x > 1.0f || v.x + v.width < 0.0f)
        return false;
    if (v.y > 1.0f || v.y + v.height < 0.0f)
        return false;
    // Negated so that a NaN plane, for which every comparison is false, is rejected too.
    if (!(s.nearClip < s.farClip))
        return false;
    // An orthographic near plane may be zero or negative, so only the size is tested; its sign
    // does not matter.
    if (s.orthographic)
        return std::fabs(s.orthographicSize) >= 1e-6f;
    return s.nearClip > 0.0f && std::fabs(s.fieldOfView) >= 1e-6f;
}

void CheckConsistency(CameraSettings& s)
{
    s.renderingPath = std::clamp(s.renderingPath, int32_t(-1), int32_t(2));
    // Near is repaired first because far is measured from it: a perspective camera with both at 0
    // ends with 0.01 and 0.02.
    if (!s.orthographic && s.nearClip < 0.01f)
        s.nearClip = 0.01f;
    if (s.farClip < s.nearClip + 0.01f)
        s.farClip = s.nearClip + 0.01f;
}

uint32_t ConvertLegacyClearFlags(uint32_t stored)
{
    if (stored >= 1 && stored <= 4)
        return stored;
    switch (stored)
    {
    // 16640 is 16384 + 256, so the combined value and 16384 alone both become a solid colour
    // clear, while 256 alone clears depth only.
    case 256: return kCameraClearDepthOnly;
    case 16384:
    case 16640: return kCameraClearSolidColor;
    case 0: return kCameraClearNothing;
    default: return kCameraClearSkybox;
    }
}

Rectf CalculatePixelRect(const Rectf& v, float targetWidth, float targetHeight)
{
    // A viewport of (0.5, 0, 1, 1) on an 800 x 600 target gives (400, 0, 800, 600), clipped to
    // (400, 0, 400, 600).
    Rectf r(v.x * targetWidth, v.y * targetHeight, v.width * targetWidth, v.height * targetHeight);
    RectIntersection(r, Rectf(0.0f, 0.0f, targetWidth, targetHeight));
    return r;
}

Matrix4x4f CalculateProjectionMatrix(const CameraSettings& s, float aspect)
{
    Matrix4x4f m;
    if (s.orthographic)
        m.SetOrtho(-s.orthographicSize * aspect, s.orthographicSize * aspect, -s.orthographicSize, s.orthographicSize,
                   s.nearClip, s.farClip);
    else
        m.SetPerspective(s.fieldOfView, aspect, s.nearClip, s.farClip);
    return m;
}

Matrix4x4f CalculateWorldToCameraMatrix(const Matrix4x4f& worldToLocalWithoutScale)
{
    Matrix4x4f flipZ = Matrix4x4f::identity;
    flipZ.Get(2, 2) = -1.0f;
    // The flip is on the left so that it acts after the move into local space: a point 5 units in
    // front of the camera ends at z = -5.
    return flipZ * worldToLocalWithoutScale;
}

int32_t CalculateRenderingPath(int32_t cameraPath, int32_t playerPath, int32_t shaderLevel, bool hasShaderPrograms)
{
    // Resolved first, so that the player's path passes the same shader test as the camera's own. A
    // deferred request comes back as forward or vertex-lit, not as deferred.
    int32_t path = cameraPath == kRenderPathUsePlayerSettings ? playerPath : cameraPath;
    if (path == kRenderPathForward || path == kRenderPathDeferred)
    {
        if (shaderLevel < 20)
            return kRenderPathVertexLit;
        return hasShaderPrograms ? kRenderPathForward : kRenderPathVertexLit;
    }
    return path;
}
