#include "Tools/DataBuilder/ScriptData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRegistration.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"

MonoScript* CreateScriptAsset(const ScriptAssetDescription& description)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    auto* script = static_cast<MonoScript*>(
        Object::CreateByClassID(CLASS_MonoScript, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (!script)
        return nullptr;
    script->SetName(description.name.c_str());
    script->InitFromClass(description.className, description.nameSpace, description.assemblyName,
                          description.propertiesHash, false);
    script->SetExecutionOrder(description.executionOrder);
    return script;
}

MonoBehaviour* AddScriptComponent(Velto::GameObject& gameObject, const MonoScript& script, bool enabled)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::CreateByClassID(CLASS_MonoBehaviour, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (!behaviour)
        return nullptr;
    behaviour->SetScriptReferenceInternal(PPtr<MonoScript>(&script));
    behaviour->SetEnabledInternal(enabled);
    behaviour->GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(CLASS_MonoBehaviour, CachedPPtr<Velto::Component>(behaviour)));
    return behaviour;
}
