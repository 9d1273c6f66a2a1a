/*
 * Makes engine objects by class, fills their fields, links components to their game object and
 * adds them to a level. Both public functions first see that the classes are registered, then
 * record new objects in made before a later step can fail, so the caller can destroy them even
 * after a null return. Defaults are set before the given values, which would be lost the other way
 * round.
 */
#include "Tools/DataBuilder/GUIElementData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderingRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

namespace
{
void Fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
}

// Links both ways: the component points to its game object, and the game object lists the
// component under its class ID. Nothing looks for duplicates, so attach a component only once.
void Attach(Velto::GameObject& gameObject, Velto::Component& component)
{
    component.GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(component.GetClassID(), CachedPPtr<Velto::Component>(&component)));
}
} // namespace

GUILayer* AddGUILayer(SerializedFileWriter& level, Velto::GameObject& gameObject, bool enabled,
                      std::vector<Object*>& made, std::string* error)
{
    InitializeDataBuilderEngine(&RegisterRenderingClasses);
    auto* layer = static_cast<GUILayer*>(Object::CreateByClassID(CLASS_GUILayer, 0, nullptr, kCreateObjectDefault));
    if (!layer)
    {
        Fail(error, "Cannot make a GUILayer");
        return nullptr;
    }
    made.push_back(layer);
    layer->ResetToDefaults();
    layer->SetEnabledInternal(enabled);
    Attach(gameObject, *layer);
    // AddObject returns 0 on failure. The layer is then still attached to gameObject and listed in
    // made.
    if (level.AddObject(*layer) == 0)
    {
        Fail(error, "Cannot place the GUILayer");
        return nullptr;
    }
    return layer;
}

GUITexture* AddGUITextureGameObject(SerializedFileWriter& level, const GUITextureDescription& description,
                                    std::vector<Object*>& made, std::string* error)
{
    InitializeDataBuilderEngine(&RegisterRenderingClasses);
    auto* gameObject =
        static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
    auto* transform =
        static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, kCreateObjectDefault));
    auto* element =
        static_cast<GUITexture*>(Object::CreateByClassID(CLASS_GUITexture, 0, nullptr, kCreateObjectDefault));
    // When only some of the three could be made, those are still handed to the caller for
    // destruction.
    for (Object* object :
         {static_cast<Object*>(gameObject), static_cast<Object*>(transform), static_cast<Object*>(element)})
        if (object)
            made.push_back(object);
    if (!gameObject || !transform || !element)
    {
        Fail(error, "Cannot make the GUI texture " + description.name);
        return nullptr;
    }

    gameObject->ResetToDefaults();
    gameObject->GetNameString() = description.name;
    gameObject->SetLayerInternal(description.layer);
    gameObject->SetIsActiveInternal(true);
    transform->ResetToDefaults();
    transform->GetLocalPositionInternal() = description.position;
    transform->GetLocalScaleInternal() = description.scale;

    element->ResetToDefaults();
    element->SetEnabledInternal(description.enabled);
    element->SetTexture(description.texture);
    element->SetColor(description.color);
    element->SetPixelInset(description.pixelInset);
    element->SetBorders(description.leftBorder, description.rightBorder, description.topBorder,
                        description.bottomBorder);

    // The component list keeps this order, transform first. Linking comes before AddObject, so the
    // objects are complete when handed to the level.
    Attach(*gameObject, *transform);
    Attach(*gameObject, *element);
    // Stops at the first failure; objects before it have already been added to the level.
    if (level.AddObject(*gameObject) == 0 || level.AddObject(*transform) == 0 || level.AddObject(*element) == 0)
    {
        Fail(error, "Cannot place the GUI texture " + description.name);
        return nullptr;
    }
    return element;
}
