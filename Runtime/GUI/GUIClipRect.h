#pragma once
// The current clip rectangle of the GUI's drawing and the device's clip
// texture matrix made from it. Main thread only.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

namespace GUI
{
// Stores the rectangle and writes the device's "_GUIClipTextureMatrix" so the
// rectangle maps onto texture coordinates 1/16 .. 15/16 (the clip texture's
// inner texels) and everything outside samples its transparent ring. A width
// or height of 0 or less maps every point of that axis onto the ring. Without
// a device only the rectangle is stored.
void SetClipRect(const Rectf& rect);
Rectf GetClipRect();
// The matrix SetClipRect writes for a rectangle.
Matrix4x4f CalculateClipTextureMatrix(const Rectf& rect);
} // namespace GUI
