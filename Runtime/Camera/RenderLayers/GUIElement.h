#pragma once
// GUIElement: the abstract base of the screen-space GUI elements (textures
// and texts drawn flat over a camera's picture). An element does not belong
// to a camera: while it is enabled on an active game object it is listed in
// the process-wide GUI element registry, and every camera whose game object
// has an enabled GUILayer draws the listed elements its culling mask sees
// (Runtime/Camera/RenderLayers/GUILayer). Joining and leaving only queue a
// change, so elements may come and go at any time, also while a camera draws.
// Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Math/Rect.h"

class GUIElement : public Behaviour
{
    VELTO_DECLARE_ABSTRACT_CLASS(GUIElement, Behaviour)
public:
    GUIElement(BaseAllocator* allocator, int32_t mode);

    // Draws into the current render target, in pixels of the camera's pixel
    // rect (origin at its bottom left).
    virtual void Draw(const Rectf& cameraPixelRect) = 0;
    // The element's rectangle in pixels relative to that rect's origin.
    virtual Rectf GetScreenRect(const Rectf& cameraPixelRect) = 0;

    // Queue (add, identifier) and (remove, identifier) for the registry.
    void AddToManager() override;
    void RemoveFromManager() override;
};
