#pragma once
// What render textures, the temporary-buffer pool and grab passes need of the
// render manager: the current camera's pixel and target rectangles and
// projection, and the screen's viewport.
// The render manager lives in the cameras library above this one, so it
// installs its answers here; until then there is no current camera and
// rendering to the screen leaves the viewport as it is. Main thread only.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class CurrentCameraSource
{
public:
    virtual ~CurrentCameraSource() = default;
    // The current camera's pixel rectangle; false while no camera is current.
    virtual bool GetCurrentCameraPixelRect(Rectf& /*rect*/) { return false; }
    // The render manager's window rectangle in the device's y direction
    // (x, y, width, height); false when there is none to restore.
    virtual bool GetScreenViewport(int /*outRect*/[4]) { return false; }
    // The rectangle of the frame buffer the current camera draws into, in
    // pixels; false while no camera is current.
    virtual bool GetCurrentCameraTargetRect(Rectf& /*rect*/) { return false; }
    // The current camera's projection matrix; false while no camera is current.
    virtual bool GetCurrentCameraProjection(Matrix4x4f& /*projection*/) { return false; }
};

// Null restores the default.
void SetCurrentCameraSource(CurrentCameraSource* source);
CurrentCameraSource& GetCurrentCameraSource();
