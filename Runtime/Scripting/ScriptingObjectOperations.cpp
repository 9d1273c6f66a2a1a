/*
 * Carries out the script API's object operations on native objects: creating game objects, adding
 * and finding components, pairing script objects with their scripts, searching for loaded objects
 * and destroying them. Managed types and names are first resolved to a native class ID, and for
 * script classes to a MonoScript or MonoClass as well; results go back as managed objects or
 * arrays. Component calls taking a type share one classification step, which splits engine classes
 * from script classes. Failures are mostly logged or answered with null rather than raised into
 * the script.
 */
#include "Runtime/Scripting/ScriptingObjectOperations.h"

#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <string>
#include <vector>

using Velto::Component;
using Velto::GameObject;

namespace
{
constexpr const char* kNewGameObjectName = "New Game Object";

// The native class of a class of the engine assembly that is not a script
// base; -1 for a script class, and for an engine class that is no native one.
struct ComponentClass
{
    int32_t classID = CLASS_Undefined;
    // Set for script classes alone, so callers test this pointer, not the class ID, to tell the
    // two cases apart.
    MonoClass* scriptClass = nullptr;
};

ComponentClass ClassifyComponentClass(MonoClass* klass)
{
    ComponentClass result;
    if (IsEngineNativeClass(klass))
        result.classID = Object::ClassIDForName(mono_class_get_name(klass));
    else
    {
        // Every script class shares the one native class ID, so the managed class has to travel
        // along to tell one script from another.
        result.classID = CLASS_MonoBehaviour;
        result.scriptClass = klass;
    }
    return result;
}

// Null both for a component that is no script and for a script component that has no managed
// instance.
MonoObject* ScriptInstanceOf(Component* component)
{
    MonoBehaviour* behaviour = DynamicCastTo<MonoBehaviour>(component);
    return behaviour ? behaviour->GetInstance() : nullptr;
}

// A script component whose managed instance is of the class or derives from it.
bool IsScriptComponentOfClass(Component& component, MonoClass* klass)
{
    // A script component without an instance matches no class, whatever script it was given.
    MonoObject* instance = ScriptInstanceOf(&component);
    return instance && GetGameObjectScriptingQueries().IsSubclassOf(mono_object_get_class(instance), klass);
}

// Both ways to fail, an unknown class and a refused add, leave the component null and the reason
// in one string, so a single log call serves them. A null type arrives here as the name "null" and
// logs "Can't add component because class 'null' doesn't exist!".
MonoObject* AddComponentLogged(GameObject& gameObject, int32_t classID, Object* script, const std::string& className)
{
    std::string error;
    Component* component = nullptr;
    if (classID == CLASS_Undefined)
        error = "Can't add component because class '" + className + "' doesn't exist!";
    else
        component = AddComponentWithRequirements(gameObject, classID, script, &error);
    if (!component)
    {
        // Logged with the game object's instance ID, which ties the message to the object that was
        // to get the component.
        LogMessageString(error, 0, __FILE__, __LINE__, kLogEngineInfo, gameObject.GetInstanceID(), 0);
        return nullptr;
    }
    return ObjectToScriptingObject(component);
}
} // namespace

// ---- Game objects and components

GameObject* CreateGameObjectForScript(MonoString* name)
{
    // The list of component names ends at the null entry.
    const char* const components[] = {"Transform", nullptr};
    // Only a null name gets the default; an empty managed string is converted and used as given.
    const std::string text = name ? ScriptingStringToStdString(name) : std::string(kNewGameObjectName);
    return CreateGameObjectWithComponents(text.c_str(), components);
}

MonoObject* AddComponentByScriptingType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = GetClassFromSystemType(type);
    if (!klass)
        return AddComponentLogged(gameObject, CLASS_Undefined, nullptr, "null");
    const ComponentClass componentClass = ClassifyComponentClass(klass);
    MonoScript* script = nullptr;
    if (componentClass.scriptClass)
    {
        // Adding a script component takes a MonoScript, not just a class: one already in the cache
        // is preferred, and one is created only when the lookup finds none.
        script = ScriptLookupCache::FindByClass(klass);
        if (!script)
            script = CreateScriptForClass(klass);
    }
    return AddComponentLogged(gameObject, componentClass.classID, script, mono_class_get_name(klass));
}

MonoObject* AddComponentByClassName(GameObject& gameObject, MonoString* className)
{
    const std::string name = ScriptingStringToStdString(className);
    std::string error;
    // The name is resolved inside AddComponentByName, so this path skips the classification and
    // logs its own failure.
    Component* component = AddComponentByName(gameObject, name.c_str(), &error);
    if (!component)
    {
        LogMessageString(error, 0, __FILE__, __LINE__, kLogEngineInfo, gameObject.GetInstanceID(), 0);
        return nullptr;
    }
    return ObjectToScriptingObject(component);
}

// Finding nothing is an ordinary answer here: a null type or an engine class without a native
// class ID returns null with no message.
MonoObject* GetComponentByScriptingType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* klass = GetClassFromSystemType(type);
    if (!klass)
        return nullptr;
    const ComponentClass componentClass = ClassifyComponentClass(klass);
    if (!componentClass.scriptClass)
    {
        if (componentClass.classID == CLASS_Undefined)
            return nullptr;
        return ObjectToScriptingObject(gameObject.FindComponentOfClass(componentClass.classID));
    }
    // For a script the managed instance itself is the answer, so no conversion through
    // ObjectToScriptingObject is needed.
    return ScriptInstanceOf(GetComponentByClass(gameObject, CLASS_MonoBehaviour, klass));
}

MonoArray* GetComponentsByScriptingType(GameObject& gameObject, MonoReflectionType* type, bool typed)
{
    MonoClass* klass = GetClassFromSystemType(type);
    MonoManager* manager = GetMonoManagerPtr();
    // The element type is the requested class when typed, otherwise the common component class.
    // Without a manager the untyped form has no element class and returns null, which differs from
    // the empty array given when nothing matches.
    MonoClass* elementClass = typed ? klass : (manager ? manager->GetCommonClasses().component : nullptr);
    if (!klass || !elementClass)
        return nullptr;
    const ComponentClass componentClass = ClassifyComponentClass(klass);
    std::vector<MonoObject*> twins;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        const int32_t entryClassID = gameObject.GetComponentClassIDAtIndex(i);
        // The class ID is compared before the component is fetched. An undefined ID skips every
        // entry, giving an empty array; a script class lets all script components pass, and the
        // instance check below then picks those of the right class.
        if (componentClass.classID == CLASS_Undefined ||
            !Object::IsDerivedFromClassID(entryClassID, componentClass.classID))
            continue;
        Component* component = gameObject.GetComponentAtIndex(i);
        if (!component || (componentClass.scriptClass && !IsScriptComponentOfClass(*component, klass)))
            continue;
        if (MonoObject* twin = ObjectToScriptingObject(component))
            twins.push_back(twin);
    }
    return CreateScriptingArrayOfTwins(elementClass, twins);
}

MonoObject* GetComponentByScriptClassName(GameObject& gameObject, MonoString* className)
{
    const std::string name = ScriptingStringToStdString(className);
    const int32_t classID = Object::ClassIDForNameString(name);
    // Native component classes win over scripts of the same name. A name that belongs to a native
    // class which is no component still falls through to the script lookup.
    if (classID != CLASS_Undefined && Object::IsDerivedFromClassID(classID, CLASS_Component))
        return ObjectToScriptingObject(gameObject.FindComponentOfClass(classID));
    MonoScript* script = ScriptLookupCache::FindByClassName(name);
    MonoClass* klass = script ? script->GetClass() : nullptr;
    return klass ? ScriptInstanceOf(GetComponentByClass(gameObject, CLASS_MonoBehaviour, klass)) : nullptr;
}

// ---- Script objects

MonoScript* FindScriptForManagedClass(MonoClass* klass)
{
    // Must come first, as the class name read next is needed by all the later messages.
    ErrorReturnIf(!klass, "Instance couldn't be created because type was null.", nullptr);
    const char* className = mono_class_get_name(klass);
    MonoScript* script = ScriptLookupCache::FindByClass(klass);
    ErrorReturnIf(
        !script,
        FormatString("Instance of %s couldn't be created because there is no script with that name.", className),
        nullptr);
    // Just the two scriptable object kinds are accepted; a script of another kind, such as one for
    // a component, ends in the error at the bottom.
    const int32_t kind = script->GetScriptKind();
    if (kind == MonoScript::kScriptableObjectScript || kind == MonoScript::kEditorScriptableObjectScript)
    {
        ErrorReturnIf(
            !script->GetClass(),
            FormatString("Instance of %s couldn't be created. All script needs to successfully compile first!",
                         className),
            nullptr);
        return script;
    }
    ErrorString(FormatString("Instance of %s couldn't be created. The the script class needs to derive from "
                             "ScriptableObject.",
                             className));
    return nullptr;
}

void CreateScriptableObjectFromManaged(MonoObject* object)
{
    // A nonzero instance ID means the managed object already belongs to a native one; going on
    // would create a second native object for it.
    if (!object || AsManagedEngineObject(object)->instanceID != 0)
        return;
    MonoClass* klass = mono_object_get_class(object);
    const char* nameSpace = mono_class_get_namespace(klass);
    const char* className = mono_class_get_name(klass);
    // The dot is written only after a nonempty namespace: class Settings in Game reads
    // "Game.Settings must be instantiated", and without a namespace just "Settings". The warning
    // comes before the script lookup, so it appears even when that fails.
    WarningString(FormatString("%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead "
                               "of new %s.",
                               nameSpace, *nameSpace ? "." : "", className, className));
    MonoScript* script = FindScriptForManagedClass(klass);
    if (!script)
        return;
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::CreateByClassID(CLASS_MonoBehaviour, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (!behaviour)
        return;
    // The managed object that the script constructed is passed along with the script, before the
    // defaults are reset and the after-load step runs.
    behaviour->SetScript(PPtr<MonoScript>(script->GetInstanceID()), object);
    behaviour->ResetToDefaults();
    behaviour->AfterLoad(kAfterLoadCreatedAtRuntime);
}

// ---- Finding objects

bool IsObjectIncludedInFind(Object& object)
{
    // Checked ahead of everything else, so a persistent object is left out even if it is an active
    // game object.
    if (object.IsPersistent())
        return false;
    if (GameObject* gameObject = DynamicCastTo<GameObject>(&object))
        return gameObject->IsActive();
    Component* component = DynamicCastTo<Component>(&object);
    if (!component)
        return true;
    if (MonoBehaviour* behaviour = DynamicCastTo<MonoBehaviour>(component))
    {
        MonoScript* script = behaviour->GetScript();
        // A scriptable object is a MonoBehaviour natively but is not judged by the active state
        // that decides for other components.
        if (script && script->GetScriptKind() == MonoScript::kScriptableObjectScript)
            return true;
    }
    return component->IsActive();
}

MonoArray* FindAllObjectsOfType(MonoReflectionType* type, int32_t mode)
{
    MonoClass* klass = GetClassFromSystemType(type);
    if (!klass)
    {
        ErrorString("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    const int32_t classID = GetEngineClassIDForScriptingClass(klass);
    if (classID == CLASS_Undefined)
    {
        ErrorString(std::string("FindAllObjectsOfType: The type has to be derived from VeltoEngine.Object. Type is ") +
                    mono_class_get_name(klass) + ".");
        return nullptr;
    }

    std::vector<int32_t> instanceIDs;
    // IDs are gathered first and each is resolved again in the loop, so one that no longer leads
    // to an object is skipped.
    Object::FindAllDerivedObjects(classID, &instanceIDs, true);
    std::vector<MonoObject*> twins;
    for (int32_t instanceID : instanceIDs)
    {
        Object* object = PPtr<Object>(instanceID).Get();
        if (!object)
            continue;
        const bool kept = (object->GetObjectFlags() & kKeepObjectFlag) != 0;
        // Mode 2 takes everything found. Modes 0 and 1 both drop objects flagged as kept; of the
        // rest, mode 0 takes all and mode 1 only those IsObjectIncludedInFind accepts. An
        // inactive, unflagged game object is thus found with modes 0 and 2 but not with 1.
        if (kept ? mode != 2 : mode == 1 && !IsObjectIncludedInFind(*object))
            continue;
        MonoObject* twin = ObjectToScriptingObject(object);
        if (!twin)
            continue;
        // The native search cannot tell script classes apart, so scripts are narrowed by the class
        // of their managed object.
        if (Object::IsDerivedFrom(object, CLASS_MonoBehaviour) &&
            !GetGameObjectScriptingQueries().IsSubclassOf(mono_object_get_class(twin), klass))
            continue;
        twins.push_back(twin);
    }
    return CreateScriptingArrayOfTwins(klass, twins);
}

// ---- Destroying

void DestroyObjectFromScripting(int32_t instanceID, float delay)
{
    if (!IsWorldRunning())
    {
        ErrorString("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you "
                    "really want to destroy something in edit mode. Since this will destroy objects permanently.");
        return;
    }
    Object* object = PPtr<Object>(instanceID).Get();
    if (!object)
        return;
    // A zero or negative delay switches behaviours off at once, ahead of the destruction itself;
    // with a positive delay they stay enabled while the time runs.
    if (delay <= 0.0f)
    {
        if (Behaviour* behaviour = DynamicCastTo<Behaviour>(object))
            behaviour->SetEnabled(false);
        else if (GameObject* gameObject = DynamicCastTo<GameObject>(object))
            DisableBehavioursOfGameObject(*gameObject);
        // Disabling ran script code, which may have destroyed the object.
        object = Object::LookupInstanceID(instanceID);
    }
    DestroyObjectDelayed(object, delay);
}

// Unlike DestroyObjectFromScripting, this neither requires a running world nor disables behaviours
// first; the object goes straight to DestroyObjectChecked.
void DestroyObjectImmediateFromScripting(Object* object, bool /*allowDestroyingAssets*/)
{
    DestroyObjectChecked(object, false);
}
