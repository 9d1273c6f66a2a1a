// Bodies of VeltoEngine.GameObject: creation, finding by name and tag, the
// component accessors and lookups, adding components, tag, layer and the
// active flag.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingObjectOperations.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <vector>

using Velto::GameObject;

namespace
{
// Where the two retired animation calls report from.
constexpr const char* kGameObjectBindingsFile = "Runtime/ExportGenerated/iPhonePlayer-armv7/VeltoEngineGameObject";
// Passed to LogMessageString together with kGameObjectBindingsFile, so these numbers belong to
// that path and not to positions in this source. Editing this file is no reason to change them.
constexpr int32_t kPlayAnimationLine = 312;
constexpr int32_t kStopAnimationLine = 317;

// Returned as a pending error by GetTag when the object's tag ID maps to an empty name.
constexpr const char* kUndefinedTag = "GameObject has undefined tag!";

// Filled and read within one call; kept for the life of the process so a
// search allocates nothing once it has grown.
std::vector<GameObject*>& TaggedResults()
{
    // Built on the first call and returned by reference, so every caller shares one vector. A
    // second search started while the first is still being read would clear the entries under it.
    static std::vector<GameObject*> results;
    return results;
}

// Shared body of the component accessors. A self that resolves to no native object comes back as a
// pending error instead of being raised here; the accessor's ReturnOrRaise does the raising, once
// this frame has returned.
BindingResult<MonoObject*> FindComponentOfType(MonoObject* self, int32_t classID)
{
    GameObject* gameObject = ManagedObjectToNative<GameObject>(self);
    if (!gameObject)
        return NullReferencePending();
    return ObjectToScriptingObjectChecked(gameObject->FindComponentOfClass(classID), classID);
}

// The search runs over transforms, so a hit is turned into its game object before it is wrapped.
// No match gives the script null, not an exception.
MonoObject* Find(MonoString* name)
{
    // The string made from the name is a temporary that dies at the end of this statement, before
    // the result is wrapped.
    Transform* found = FindTransformByPath(ScriptingStringToStdString(name));
    return found ? ObjectToScriptingObject(found->GetGameObject()) : nullptr;
}

MonoArray* FindTagged(int32_t tag)
{
    std::vector<GameObject*>& results = TaggedResults();
    // Drops what the previous search left behind. Without it, objects from an earlier tag could
    // reach this call's array.
    results.clear();
    FindGameObjectsWithTag(static_cast<uint32_t>(tag), results);
    std::vector<MonoObject*> twins;
    twins.reserve(results.size());
    for (GameObject* gameObject : results)
        twins.push_back(ObjectToScriptingObject(gameObject));
    // The array's element class is GameObject itself, and its entries follow the order in which
    // the search filled the vector.
    return CreateScriptingArrayOfTwins(GetMonoManager().GetClassForClassID(CLASS_GameObject), twins);
}

// Two separate failures can come back pending: self has no native object, or its tag ID has no
// name. Both are raised by get_tag.
BindingResult<MonoString*> GetTag(MonoObject* self)
{
    GameObject* gameObject = ManagedObjectToNative<GameObject>(self);
    if (!gameObject)
        return NullReferencePending();
    const std::string& name = TagIDToName(gameObject->GetTag());
    // An empty name stands for an ID without a tag, so a script gets an exception here and not an
    // empty string.
    if (name.empty())
        return VeltoExceptionPending(kUndefinedTag);
    return CreateScriptingString(name.c_str());
}

// The operations that take a managed string or type on a resolved self.
template <class Result, class Argument>
BindingResult<Result> OnGameObject(MonoObject* self, Result (*operation)(GameObject&, Argument), Argument argument)
{
    // Self is resolved before the operation runs, which is why operations take a reference and
    // need no null check of their own. The argument is not checked here: a null string or type
    // reaches the operation as it is.
    GameObject* gameObject = ManagedObjectToNative<GameObject>(self);
    if (!gameObject)
        return NullReferencePending();
    return operation(*gameObject, argument);
}

// OnGameObject accepts only operations with a single argument after the game object, so this
// wrapper and GetComponentsTyped each fix the final flag of GetComponentsByScriptingType. That
// flag is the sole difference between the two.
MonoArray* GetComponentsUntyped(GameObject& gameObject, MonoReflectionType* type)
{
    return GetComponentsByScriptingType(gameObject, type, false);
}

MonoArray* GetComponentsTyped(GameObject& gameObject, MonoReflectionType* type)
{
    return GetComponentsByScriptingType(gameObject, type, true);
}

// Unlike OnGameObject, this raises on the spot instead of returning a pending error. Call it
// before creating locals that need a destructor, as the callers below do.
GameObject& ResolvedGameObject(MonoObject* self)
{
    GameObject* gameObject = ManagedObjectToNative<GameObject>(self);
    if (!gameObject)
        RaiseNullExceptionObject();
    // Reached with a null pointer if RaiseNullExceptionObject ever returned, so this line depends
    // on that call not coming back.
    return *gameObject;
}
} // namespace

// ---- Creating and finding

extern "C" void GameObject_CUSTOM_Internal_CreateGameObject(MonoObject* mono, MonoString* name)
{
    GameObject* gameObject = CreateGameObjectForScript(name);
    // The managed object already exists here, so it is tied to the new native one instead of a
    // wrapper being requested through ObjectToScriptingObject. With a null mono the game object is
    // still created, just not connected.
    if (mono && gameObject)
        ConnectScriptingWrapper(mono, gameObject);
}

extern "C" MonoObject* GameObject_CUSTOM_CreatePrimitive(int32_t type)
{
    // The type is not range-checked here; CreatePrimitive receives the script's integer unchanged.
    return ObjectToScriptingObject(CreatePrimitive(type));
}

extern "C" MonoObject* GameObject_CUSTOM_Find(MonoString* name)
{
    return Find(name);
}

// An unknown tag name raises before anything is searched.
extern "C" MonoObject* GameObject_CUSTOM_FindGameObjectWithTag(MonoString* tag)
{
    const int32_t tagID = ScriptingStringToTag(tag);
    return ObjectToScriptingObject(FindGameObjectWithTag(static_cast<uint32_t>(tagID)));
}

extern "C" MonoArray* GameObject_CUSTOM_FindGameObjectsWithTag(MonoString* tag)
{
    // The name is resolved here and not inside FindTagged, so an unknown tag raises while no
    // vector of this call is alive.
    const int32_t tagID = ScriptingStringToTag(tag);
    return FindTagged(tagID);
}

// ---- Component accessors

#define VELTO_GAME_OBJECT_ACCESSOR(property, classID)                                                                  \
    extern "C" MonoObject* GameObject_CUSTOM_get_##property(MonoObject* self)                                          \
    {                                                                                                                  \
        return ReturnOrRaise(FindComponentOfType(self, classID));                                                      \
    }
// The first argument is pasted into the exported symbol: transform yields
// GameObject_CUSTOM_get_transform, which looks up CLASS_Transform. Renaming it therefore changes
// the name the managed side binds to.
VELTO_GAME_OBJECT_ACCESSOR(transform, CLASS_Transform)
VELTO_GAME_OBJECT_ACCESSOR(rigidbody, CLASS_Rigidbody)
VELTO_GAME_OBJECT_ACCESSOR(collider, CLASS_Collider)
VELTO_GAME_OBJECT_ACCESSOR(audio, CLASS_AudioSource)
VELTO_GAME_OBJECT_ACCESSOR(renderer, CLASS_Renderer)
VELTO_GAME_OBJECT_ACCESSOR(animation, CLASS_Animation)
VELTO_GAME_OBJECT_ACCESSOR(camera, CLASS_Camera)
VELTO_GAME_OBJECT_ACCESSOR(light, CLASS_Light)
VELTO_GAME_OBJECT_ACCESSOR(constantForce, CLASS_ConstantForce)
VELTO_GAME_OBJECT_ACCESSOR(hingeJoint, CLASS_HingeJoint)
VELTO_GAME_OBJECT_ACCESSOR(particleEmitter, CLASS_ParticleEmitter)
VELTO_GAME_OBJECT_ACCESSOR(guiText, CLASS_GUIText)
VELTO_GAME_OBJECT_ACCESSOR(guiTexture, CLASS_GUITexture)
VELTO_GAME_OBJECT_ACCESSOR(guiElement, CLASS_GUIElement)
VELTO_GAME_OBJECT_ACCESSOR(networkView, CLASS_NetworkView)
#undef VELTO_GAME_OBJECT_ACCESSOR

// ---- Components by type and name

extern "C" MonoObject* GameObject_CUSTOM_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return ReturnOrRaise(OnGameObject(self, &GetComponentByScriptingType, type));
}

extern "C" MonoObject* GameObject_CUSTOM_GetComponentByName(MonoObject* self, MonoString* type)
{
    return ReturnOrRaise(OnGameObject(self, &GetComponentByScriptClassName, type));
}

extern "C" MonoArray* GameObject_CUSTOM_GetComponents(MonoObject* self, MonoReflectionType* type)
{
    return ReturnOrRaise(OnGameObject(self, &GetComponentsUntyped, type));
}

extern "C" MonoArray* GameObject_CUSTOM_GetComponentsWithCorrectReturnType(MonoObject* self, MonoReflectionType* type)
{
    return ReturnOrRaise(OnGameObject(self, &GetComponentsTyped, type));
}

extern "C" MonoObject* GameObject_CUSTOM_AddComponent(MonoObject* self, MonoString* className)
{
    return ReturnOrRaise(OnGameObject(self, &AddComponentByClassName, className));
}

extern "C" MonoObject* GameObject_CUSTOM_Internal_AddComponentWithType(MonoObject* self,
                                                                       MonoReflectionType* componentType)
{
    return ReturnOrRaise(OnGameObject(self, &AddComponentByScriptingType, componentType));
}

// ---- Tag, layer, active

extern "C" MonoString* GameObject_CUSTOM_get_tag(MonoObject* self)
{
    return ReturnOrRaise(GetTag(self));
}

extern "C" void GameObject_CUSTOM_set_tag(MonoObject* self, MonoString* value)
{
    // Self is resolved before the tag name, the reverse of CompareTag: with a dead object and an
    // unknown name, the null exception is the one raised.
    GameObject& gameObject = ResolvedGameObject(self);
    const int32_t tag = ScriptingStringToTag(value);
    // The ID is narrowed to 16 bits, so it has to lie in 0..65535; 65541, for example, would
    // arrive as 5.
    gameObject.SetTag(static_cast<uint16_t>(tag));
}

// The tag name is checked before self: an unknown name raises even on a dead object.
extern "C" mono_bool GameObject_CUSTOM_CompareTag(MonoObject* self, MonoString* tag)
{
    const int32_t tagID = ScriptingStringToTag(tag);
    // IDs are compared, not names, so an object whose own tag has no name does not raise the
    // undefined-tag error that get_tag gives.
    return ResolvedGameObject(self).GetTag() == tagID;
}

extern "C" int32_t GameObject_CUSTOM_get_layer(MonoObject* self)
{
    return ResolvedGameObject(self).GetLayer();
}

// The game object refuses a layer outside 0..31 with its own message.
extern "C" void GameObject_CUSTOM_set_layer(MonoObject* self, int32_t value)
{
    ResolvedGameObject(self).SetLayer(value);
}

extern "C" mono_bool GameObject_CUSTOM_get_active(MonoObject* self)
{
    return ResolvedGameObject(self).IsActive();
}

extern "C" void GameObject_CUSTOM_set_active(MonoObject* self, ScriptingBool value)
{
    // Resolved ahead of the branch, so a dead object raises whether it is being switched on or
    // off.
    GameObject& gameObject = ResolvedGameObject(self);
    if (IsTrue(value))
        gameObject.Activate();
    else
        gameObject.Deactivate(Velto::kNormalDeactivate);
}

extern "C" mono_bool GameObject_CUSTOM_get_isStatic(MonoObject* self)
{
    return ResolvedGameObject(self).IsStatic();
}

extern "C" void GameObject_CUSTOM_set_isStatic(MonoObject* self, ScriptingBool value)
{
    ResolvedGameObject(self).SetStatic(IsTrue(value));
}

// ---- Retired animation calls: they only say what replaced them, without looking at self.

extern "C" void GameObject_CUSTOM_PlayAnimation(MonoObject* /*self*/, MonoObject* /*animation*/)
{
    LogMessageString("gameObject.PlayAnimation(); is not supported anymore. Use animation.Stop();", 0,
                     kGameObjectBindingsFile, kPlayAnimationLine, kLogEngineError, 0, 0);
}

extern "C" void GameObject_CUSTOM_StopAnimation(MonoObject* /*self*/)
{
    LogMessageString("gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();", 0,
                     kGameObjectBindingsFile, kStopAnimationLine, kLogEngineError, 0, 0);
}

// ---- Messages; the options have no effect on this side.

extern "C" void GameObject_CUSTOM_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value,
                                              int32_t /*options*/)
{
    GameObject* gameObject = ManagedObjectToNative<GameObject>(self);
    if (!gameObject)
        RaiseNullExceptionObject();
    // The method name and value go on as managed references, with no null check on this side.
    SendScriptMessageFromManaged(*gameObject, methodName, value);
}

extern "C" void GameObject_CUSTOM_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value,
                                                     int32_t /*options*/)
{
    GameObject* gameObject = ManagedObjectToNative<GameObject>(self);
    if (!gameObject)
        RaiseNullExceptionObject();
    // Same resolving step as SendMessage; only the delivery function differs, here and in
    // BroadcastMessage.
    SendScriptMessageUpwardsFromManaged(*gameObject, methodName, value);
}

extern "C" void GameObject_CUSTOM_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* value,
                                                   int32_t /*options*/)
{
    GameObject* gameObject = ManagedObjectToNative<GameObject>(self);
    if (!gameObject)
        RaiseNullExceptionObject();
    BroadcastScriptMessageFromManaged(*gameObject, methodName, value);
}
