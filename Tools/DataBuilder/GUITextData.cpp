/*
 * Builds one on-screen text as three linked objects, a game object, a transform and a GUIText, and
 * hands them to a level's writer. The work runs in a fixed order: register classes, create, reset,
 * copy the description, link, add. Created objects go into the caller's list before the first
 * failure check, so an early null return still leaves the caller able to destroy them.
 */
#include "Tools/DataBuilder/GUITextData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

namespace
{
// Links both ways: the component refers to its game object, and the game object lists the
// component under its class ID. The order of calls sets the order of that list.
void Attach(Velto::GameObject& gameObject, Velto::Component& component)
{
    component.GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(component.GetClassID(), CachedPPtr<Velto::Component>(&component)));
}
} // namespace

GUIText* AddGUITextGameObject(SerializedFileWriter& level, const GUITextDescription& description,
                              std::vector<Object*>& made, std::string* error)
{
    // Creation by class ID depends on the classes being registered, so this comes first.
    InitializeDataBuilderEngine(&RegisterMeshClasses);
    auto* gameObject =
        static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, kCreateObjectDefault));
    auto* transform =
        static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, kCreateObjectDefault));
    auto* element = static_cast<GUIText*>(Object::CreateByClassID(CLASS_GUIText, 0, nullptr, kCreateObjectDefault));
    for (Object* object :
         {static_cast<Object*>(gameObject), static_cast<Object*>(transform), static_cast<Object*>(element)})
        if (object)
            made.push_back(object);
    if (!gameObject || !transform || !element)
    {
        if (error)
            *error = "Cannot make the GUI text " + description.name;
        return nullptr;
    }

    // Defaults go in before the description, since a later reset would overwrite its values.
    // Rotation has no field in the description and stays at its default.
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = description.name;
    gameObject->SetLayerInternal(description.layer);
    gameObject->SetIsActiveInternal(true);
    transform->ResetToDefaults();
    transform->GetLocalPositionInternal() = description.position;
    transform->GetLocalScaleInternal() = description.scale;

    element->ResetToDefaults();
    element->SetEnabledInternal(description.enabled);
    element->SetText(description.text);
    element->SetAnchor(description.anchor);
    element->SetAlignment(description.alignment);
    element->SetPixelOffset(description.pixelOffset);
    element->SetLineSpacing(description.lineSpacing);
    element->SetTabSize(description.tabSize);
    element->SetFont(description.font);
    element->SetMaterial(description.material);
    element->SetFontSize(description.fontSize);
    element->SetFontStyle(description.fontStyle);
    element->SetPixelCorrect(description.pixelCorrect);

    Attach(*gameObject, *transform);
    Attach(*gameObject, *element);
    // A result of 0 means the object was not placed; the first failure skips the remaining adds.
    if (level.AddObject(*gameObject) == 0 || level.AddObject(*transform) == 0 || level.AddObject(*element) == 0)
    {
        if (error)
            *error = "Cannot place the GUI text " + description.name;
        return nullptr;
    }
    return element;
}
