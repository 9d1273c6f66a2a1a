#pragma once
// Game objects and components the generator makes for the scenes and
// prefabs it writes.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"

#include <cstdint>
#include <string>
#include <vector>

// A new component of the class, reset to its defaults and kept in `made`, so
// it is destroyed with the rest of the build.
template <class T>
T* MakeGameComponent(int32_t classID, BuiltObjects& made)
{
    auto* component = static_cast<T*>(Object::CreateByClassID(classID, 0, nullptr, 0));
    if (!component)
        return nullptr;
    component->ResetToDefaults();
    made.push_back(component);
    return component;
}

// The same, attached to the game object as stored data: no after-load step
// and no messages, as when the object is read back.
template <class T>
T* AttachGameComponent(int32_t classID, Velto::GameObject& gameObject, BuiltObjects& made)
{
    T* component = MakeGameComponent<T>(classID, made);
    if (!component)
        return nullptr;
    component->GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(classID, CachedPPtr<Velto::Component>(component)));
    return component;
}

// The same, added as a live component (its after-load step and the
// game object's messages run).
template <class T>
T* AddGameComponent(int32_t classID, Velto::GameObject& gameObject, BuiltObjects& made)
{
    T* component = MakeGameComponent<T>(classID, made);
    if (component)
        gameObject.AddComponentInternal(component);
    return component;
}

// A game object of the build (written with its prefab or scene root) under
// `parent`, placed locally, on `layer`; null when it cannot be made.
inline Transform* MakeGameNode(BuiltObjects& made, const std::string& name, Transform* parent,
                               const Vector3f& localPosition, int32_t layer,
                               const Quaternionf& localRotation = Quaternionf::identity())
{
    GameObjectPlacement placement;
    placement.parent = parent;
    placement.localPosition = localPosition;
    placement.localRotation = localRotation;
    Transform* node = MakePrefabGameObject(made, name, placement);
    if (node)
        node->GetGameObject()->SetLayerInternal(layer);
    return node;
}

// The build's script asset of the class; null when the assemblies have none.
inline MonoScript* FindGameScript(const std::vector<MonoScript*>& scripts, const std::string& className)
{
    for (MonoScript* script : scripts)
        if (script->GetClassName() == className)
            return script;
    return nullptr;
}

// A new script component of the class on the game object; null when the
// assemblies have no such class or the component cannot be added.
inline MonoBehaviour* AddGameScript(Velto::GameObject& gameObject, const std::vector<MonoScript*>& scripts,
                                    const std::string& className)
{
    MonoScript* script = FindGameScript(scripts, className);
    return script ? AddScriptComponent(gameObject, *script) : nullptr;
}
