// Bodies of VeltoEngine.Resources, VeltoEngine.TextAsset and
// VeltoEngine.AssetBundleCreateRequest: assets by path from the Resources
// folders, a text asset's text, and the bundle of a finished request.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Scripting/ScriptingObjectOperations.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Scripting/TextAsset.h"

#include <string>

namespace
{
// The request's record, first after the object header; null for a request a
// script made itself.
struct ManagedBundleRequest
{
    MonoObject header;
    AssetBundleCreateOperation* operation;
};

// The first entry under the path that fits the type: the entry's own managed
// object when it is of the type (or derives from it, or implements it), else
// that component of an entry that is a game object. Entries that no longer
// load are passed over.
MonoObject* LoadResource(MonoString* path, MonoReflectionType* type)
{
    MonoClass* klass = GetClassFromSystemType(type);
    ResourceManager* manager = GetResourceManager();
    if (!klass || !manager)
        return nullptr;
    const ResourceManager::Range range = manager->GetResources(ScriptingStringToStdString(path));
    for (auto entry = range.first; entry != range.second; ++entry)
    {
        Object* object = entry->second.Get();
        if (!object)
            continue;
        MonoObject* managed = ObjectToScriptingObject(object);
        if (managed && mono_object_isinst(managed, klass))
            return managed;
        if (Velto::GameObject* gameObject = DynamicCastTo<Velto::GameObject>(object))
        {
            if (MonoObject* component = GetComponentByScriptingType(*gameObject, type))
                return component;
        }
    }
    return nullptr;
}
} // namespace

extern "C" MonoObject* Resources_CUSTOM_Load(MonoString* path, MonoReflectionType* systemTypeInstance)
{
    if (!systemTypeInstance)
        RaiseNullExceptionObject();
    return LoadResource(path, systemTypeInstance);
}

// The text ends at its first zero byte; text that is not valid UTF-8 up to
// there gives the empty string (CreateScriptingString checks it).
extern "C" MonoString* TextAsset_CUSTOM_get_text(MonoObject* self)
{
    TextAsset* asset = ManagedObjectToNative<TextAsset>(self);
    if (!asset)
        RaiseNullExceptionObject();
    const char* text = asset->GetScript().c_str();
    return CreateScriptingString(text);
}

extern "C" MonoObject* AssetBundleCreateRequest_CUSTOM_get_assetBundle(MonoObject* self)
{
    AssetBundleCreateOperation* operation = self ? reinterpret_cast<ManagedBundleRequest*>(self)->operation : nullptr;
    if (!operation)
        return nullptr;
    return ObjectToScriptingObject(operation->GetAssetBundle().Get());
}
