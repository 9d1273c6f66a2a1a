/*
 * Queues an add or a remove request when an element joins or leaves, naming it by instance ID, not
 * by pointer.
 */
#include "Runtime/Camera/RenderLayers/GUIElement.h"

#include "Runtime/Camera/RenderLayers/GUILayer.h"

VELTO_IMPLEMENT_CLASS(GUIElement)

GUIElement::GUIElement(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}

void GUIElement::AddToManager()
{
    QueueGUIElementChange(true, GetInstanceID());
}

void GUIElement::RemoveFromManager()
{
    QueueGUIElementChange(false, GetInstanceID());
}
