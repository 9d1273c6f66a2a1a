#pragma once
// Components the generator makes for the objects it writes.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include <cstdint>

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
