#pragma once
// Geometry shared by cameras and the 2D drawing code: conversions between
// world, screen (pixels, origin bottom left) and viewport (0..1 across the
// camera's pixel rectangle) coordinates, rays through screen points, frustum
// planes, pixel-exact orthographic matrices and the rounding and flipping of
// rectangles to device pixels. The functions here take what they read as
// arguments, so the camera and the render manager feed them their own state.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>

// A rectangle in whole device pixels: viewports and scissor rectangles.
struct RectInt
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const RectInt&) const = default;
};

// x and y to the nearest pixel (halves up), width and height by adding a half
// and cutting toward zero, so a rectangle never grows past its far edge by
// more than half a pixel.
RectInt RoundRectToPixels(const Rectf& rect);

// Moves a bottom-up rectangle into a device whose origin is at the top, on a
// screen screenHeight pixels high. Nothing changes when the device keeps the
// bottom-up origin (both OpenGL ES devices do) or a render texture is active
// (render textures are addressed bottom-up on every device).
void FlipRectToDeviceY(bool deviceFlipsY, bool renderTextureActive, int32_t screenHeight, RectInt& rect);

class GfxDevice;

// Whether the device's projection turns y round (the top-left origin of some
// APIs). Both OpenGL ES devices keep OpenGL's bottom-up origin, and the
// device interface has no query for it, so rectangles are never flipped here.
constexpr bool kDeviceFlipsProjection = false;
// The flip above for the device, the active render texture and the screen.
void FlipRectToDeviceY(const GfxDevice& device, RectInt& rect);
// The rectangle rounded to pixels, flipped to the device and set as its viewport.
void SetDeviceViewport(GfxDevice& device, const Rectf& rect);

// The six planes of a projection (or world-to-clip) matrix in the order left,
// right, bottom, top, near, far, normalised and facing inward: a point p is
// inside when dot(normal, p) + distance >= 0.
void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane outPlanes[6]);

// Orthographic projection mapping the rectangle's pixels one to one.
Matrix4x4f MakePixelOrthoMatrix(const Rectf& rect);

// The texel-centre correction of devices that sample at pixel corners; (0, 0)
// on devices that do not ask for it. Render textures are not flipped, so y
// keeps its sign only while one is active.
Vector2f GetHalfTexelOffset(bool deviceUsesHalfTexelOffset, bool renderTextureActive);
// Shifts an orthographic matrix's translation by the offset, measured in the
// matrix's own pixel scale.
void ApplyHalfTexelOffset(bool flip, const Vector2f& offset, Matrix4x4f& matrix);

// What the conversions read of a camera: its world-to-clip matrix, its
// camera-to-world matrix (the inverse of world-to-camera: translation is the
// eye, the third column the axis the camera looks against) and its pixel
// rectangle.
struct CameraProjectionState
{
    Matrix4x4f worldToClip;
    Matrix4x4f cameraToWorld;
    Rectf pixelRect;
};

// Pixel position of a world point; z is its distance in front of the camera
// (negative behind it). False with (0, 0, 0) when the point projects to
// infinity.
bool WorldToScreenPoint(const CameraProjectionState& camera, const Vector3f& worldPoint, Vector3f& outScreen);
// The world point at screen (x, y) lying screen.z in front of the camera. False
// with (0, 0, 0) when the projection cannot be inverted or its point has no
// depth.
bool ScreenToWorldPoint(const CameraProjectionState& camera, const Vector3f& screenPoint, Vector3f& outWorld);
// The ray from the near plane through screen (x, y); z is ignored. A camera
// whose projection cannot be inverted, or so large a near plane that one unit
// beyond it is no further, gives the ray from the eye along (0, 0, 1) rather
// than a ray of no direction.
Ray ScreenPointToRay(const CameraProjectionState& camera, float nearClip, const Vector3f& screenPoint);

Vector3f ViewportToScreenPoint(const Rectf& pixelRect, const Vector3f& viewportPoint);
Vector3f ScreenToViewportPoint(const Rectf& pixelRect, const Vector3f& screenPoint);

// Projection := the pixel orthographic matrix of rect, moved by the device's
// half-texel offset; with setView the view becomes identity. flip turns the
// offset's y round for drawing that is itself flipped.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setView, bool flip);
// Projection := the unit square (0..1 in x and y) between near and far, moved
// by half a viewport pixel on devices that ask for it (unless noOffset); the
// view becomes identity.
void LoadUnitOrthoMatrix(GfxDevice& device, float nearClip, float farClip, bool noOffset);
// Drawing in window pixels: the device viewport becomes the render manager's
// window rectangle and the projection its pixel matrix (view identity).
void SetupWindowPixelCoordinates(GfxDevice& device);

// The device's world, view and projection, for drawing that borrows the
// device and must leave it as it found it.
struct SavedDeviceMatrices
{
    Matrix4x4f world;
    Matrix4x4f view;
    Matrix4x4f projection;
};
void SaveDeviceMatrices(const GfxDevice& device, SavedDeviceMatrices& out);
// The view goes first: setting it resets the world matrix.
void RestoreDeviceMatrices(GfxDevice& device, const SavedDeviceMatrices& saved);
