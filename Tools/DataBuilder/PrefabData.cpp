/*
 * Makes prefab trees in two steps: MakePrefabGameObject creates and links one node at a time, and
 * WritePrefab later walks the finished tree from its root into a writer. The links set in the
 * first step are what the second one follows, so a parent must exist before its children are made.
 */
#include "Tools/DataBuilder/PrefabData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

Transform* MakePrefabGameObject(BuiltObjects& made, const std::string& name, const GameObjectPlacement& placement,
                                std::initializer_list<Velto::Component*> components)
{
    auto* gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    // Each object goes into `made` on its own, so if just one of the two could be created it is
    // still destroyed.
    for (Object* object : {static_cast<Object*>(gameObject), static_cast<Object*>(transform)})
    {
        if (object)
        {
            object->ResetToDefaults();
            made.push_back(object);
        }
    }
    if (!gameObject || !transform)
        return nullptr;
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(false);
    transform->GetLocalPositionInternal() = placement.localPosition;
    transform->GetLocalRotationInternal() = placement.localRotation;
    transform->GetLocalScaleInternal() = placement.localScale;
    if (placement.parent)
    {
        // Both directions are set: WritePrefab descends through the child list, and a child
        // missing from it would not be written.
        transform->GetParentReference() = placement.parent;
        placement.parent->GetChildrenInternal().push_back(Transform::TransformReference(transform));
    }
    transform->GetGameObjectReference() = gameObject;
    gameObject->GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
    for (Velto::Component* component : components)
    {
        if (!component)
            return nullptr;
        component->GetGameObjectReference() = gameObject;
        gameObject->GetComponentContainerInternal().push_back(
            Velto::GameObject::ComponentPair(component->GetClassID(), CachedPPtr<Velto::Component>(component)));
    }
    return transform;
}

// Depth first, and the transform is written as an entry of the component list, not separately. A
// root with one child gives: root object, its components, child object, its components. A refusal
// ends the walk, but what was added before it stays in the writer.
bool WritePrefab(SerializedFileWriter& sharedAssets, Transform& root)
{
    Velto::GameObject* gameObject = root.GetGameObject();
    if (!gameObject || sharedAssets.AddObject(*gameObject) == 0)
        return false;
    for (auto& pair : gameObject->GetComponentContainerInternal())
    {
        Velto::Component* component = pair.second.Get();
        if (!component || sharedAssets.AddObject(*component) == 0)
            return false;
    }
    for (auto& child : root.GetChildrenInternal())
    {
        Transform* childTransform = child.Get();
        if (!childTransform || !WritePrefab(sharedAssets, *childTransform))
            return false;
    }
    return true;
}
