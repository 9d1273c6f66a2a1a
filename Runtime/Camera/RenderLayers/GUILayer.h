#pragma once
// GUILayer: the component that makes its camera draw the screen-space GUI
// elements at the end of the camera's rendering. It has no fields, and
// enabling or disabling it only decides whether its camera draws them.
//
// Beside it lives the GUI element registry: one per process, made by the
// class initialiser and freed by the class clean-up. It is the ordered set of
// the listed elements' instance identifiers (tree nodes from the shared
// "mempoolalloc" pools) and the list of changes queued since a camera last
// drew, applied in call order at the next draw. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"

#include <cstdint>

class Camera;

class GUILayer : public Behaviour
{
    VELTO_DECLARE_CLASS(GUILayer, Behaviour)
public:
    GUILayer(BaseAllocator* allocator, int32_t mode);

    void AddToManager() override {}
    void RemoveFromManager() override {}

    // Applies the queued changes, then draws the listed elements whose layer
    // the camera's culling mask has, by ascending local z, in its pixel rect.
    // The draw list lives in per-frame temporary memory.
    void Render(Camera& camera);

    static void InitializeClass();
    static void CleanupClass();
};

// Queues (add or remove, instance identifier) for the registry; nothing
// before the registry exists.
void QueueGUIElementChange(bool add, int32_t instanceID);

// The camera's game object's GUILayer, when it has one whose enabled flag is
// set: that layer renders for the camera. What the camera's GUI-layer step
// runs.
void RenderGUILayerOfCamera(Camera& camera);
