/*
 * Builds an active game object with a transform, links it to an optional parent and to components
 * the caller made, then adds the whole set to a level. The links are complete before the first
 * object is added. Class registration is left to the caller, and a failure shows only as a null
 * result, without a message.
 */
#include "Tools/DataBuilder/GameObjectData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

Transform* AddPlacedGameObject(SerializedFileWriter& level, BuiltObjects& made, const std::string& name,
                               const GameObjectPlacement& placement,
                               std::initializer_list<Velto::Component*> components)
{
    auto* gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    for (Object* object : {static_cast<Object*>(gameObject), static_cast<Object*>(transform)})
    {
        // Recorded even when the other object is missing, so the caller can still destroy it.
        if (object)
        {
            object->ResetToDefaults();
            made.push_back(object);
        }
    }
    if (!gameObject || !transform)
        return nullptr;
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    transform->GetLocalPositionInternal() = placement.localPosition;
    transform->GetLocalRotationInternal() = placement.localRotation;
    transform->GetLocalScaleInternal() = placement.localScale;
    // Parent and child refer to each other; the new child goes to the end of the parent's list.
    if (placement.parent)
    {
        transform->GetParentReference() = placement.parent;
        placement.parent->GetChildrenInternal().push_back(Transform::TransformReference(transform));
    }
    transform->GetGameObjectReference() = gameObject;
    gameObject->GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
    for (Velto::Component* component : components)
    {
        // A null entry ends the call before anything is added to the level.
        if (!component)
            return nullptr;
        component->GetGameObjectReference() = gameObject;
        gameObject->GetComponentContainerInternal().push_back(
            Velto::GameObject::ComponentPair(component->GetClassID(), CachedPPtr<Velto::Component>(component)));
    }
    // Once one add returns 0, `written` stays false and the rest are skipped: with two components,
    // a failure on the first means the second is never added.
    bool written = level.AddObject(*gameObject) != 0 && level.AddObject(*transform) != 0;
    for (Velto::Component* component : components)
        written = written && level.AddObject(*component) != 0;
    return written ? transform : nullptr;
}
