#include "Runtime/Camera/RenderLayers/GUILayer.h"

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Utilities/TempBlockList.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <vector>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(GUILayer, &GUILayer::InitializeClass, nullptr, &GUILayer::CleanupClass)

namespace
{
struct GUIElementRegistry
{
    // Tree nodes from the pool of their node type, shared with the engine's
    // other ordered sets of that size.
    typedef std::set<int32_t, std::less<int32_t>, DelayedCallPoolAllocator<int32_t>> ElementSet;
    ElementSet elements;
    // (add, identifier) in call order; its capacity stays, so queueing
    // allocates nothing once it has grown.
    std::vector<std::pair<bool, int32_t>> pending;
};

GUIElementRegistry* gRegistry = nullptr;

void ApplyPendingChanges(GUIElementRegistry& registry)
{
    for (const std::pair<bool, int32_t>& change : registry.pending)
    {
        if (change.first)
            registry.elements.insert(change.second);
        else
            registry.elements.erase(change.second);
    }
    registry.pending.clear();
}

struct DrawEntry
{
    float z;
    GUIElement* element;
};
} // namespace

GUILayer::GUILayer(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
}

void GUILayer::InitializeClass()
{
    if (!gRegistry)
        gRegistry = new GUIElementRegistry();
}

void GUILayer::CleanupClass()
{
    delete gRegistry;
    gRegistry = nullptr;
}

void QueueGUIElementChange(bool add, int32_t instanceID)
{
    if (gRegistry)
        gRegistry->pending.emplace_back(add, instanceID);
}

void GUILayer::Render(Camera& camera)
{
    if (!gRegistry)
        return;
    GUIElementRegistry& registry = *gRegistry;
    ApplyPendingChanges(registry);
    if (registry.elements.empty())
        return;

    // The draw list, rebuilt for every camera in memory that goes with the frame.
    auto* entries = static_cast<DrawEntry*>(
        GetFrameTempBlockList().Allocate(registry.elements.size() * sizeof(DrawEntry), alignof(DrawEntry)));
    size_t count = 0;
    for (int32_t instanceID : registry.elements)
    {
        // Identifiers of objects that are gone (or are no element) resolve to
        // nothing and are left out; so is an element without a transform,
        // which has no place to be drawn at.
        GUIElement* element = PPtr<GUIElement>(instanceID).Get();
        Velto::GameObject* gameObject = element ? element->GetGameObject() : nullptr;
        Transform* transform = gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
        if (!transform)
            continue;
        // A z that is not finite draws first (a NaN would break the sort's
        // ordering).
        const float z = transform->GetLocalPosition().z;
        entries[count++] = DrawEntry{std::isfinite(z) ? z : -std::numeric_limits<float>::infinity(), element};
    }
    // Larger z draws later; equal z in no particular order.
    std::sort(entries, entries + count, [](const DrawEntry& a, const DrawEntry& b) { return a.z < b.z; });

    const uint32_t cullingMask = camera.GetSettings().cullingMask.m_Bits;
    const Rectf pixelRect = camera.GetPixelRect();
    for (size_t i = 0; i < count; ++i)
    {
        GUIElement& element = *entries[i].element;
        Velto::GameObject* gameObject = element.GetGameObject();
        if (gameObject && (cullingMask & gameObject->GetLayerMask()) != 0)
            element.Draw(pixelRect);
    }
}

void RenderGUILayerOfCamera(Camera& camera)
{
    Velto::GameObject* gameObject = camera.GetGameObject();
    GUILayer* layer = gameObject ? gameObject->QueryComponent<GUILayer>() : nullptr;
    if (layer && layer->GetEnabled())
        layer->Render(camera);
}
