// Bodies of VeltoEngine.Object: names, descriptions, equality, copies,
// destruction and finding objects by type.

#include "Runtime/BaseClasses/CloneObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Scripting/ScriptingObjectOperations.h"
#include "Runtime/Scripting/ScriptingUtility.h"

namespace
{
// The helpers in this block return their failure, and the extern "C" bodies raise it once the
// helper's locals and temporaries are gone.
BindingResult<MonoString*> GetName(MonoObject* self)
{
    Object* object = ManagedObjectToNative(self);
    if (!object)
        return NullReferencePending();
    return CreateScriptingString(object->GetName());
}

PendingException SetName(MonoObject* self, MonoString* value)
{
    Object* object = ManagedObjectToNative(self);
    if (!object)
        return NullReferencePending();
    // The temporary string lives until the end of this statement, so the character pointer is
    // valid throughout the SetName call and must not be used after it.
    object->SetName(ScriptingStringToStdString(value).c_str());
    return {};
}

BindingResult<MonoObject*> Clone(MonoObject* data)
{
    Object* original = ManagedObjectToNative(data);
    if (!original)
        return NullReferencePending();
    // The copy goes back as its managed object. A dead or null original was already turned into a
    // null-reference error, whereas the destroy calls below accept one.
    return ObjectToScriptingObject(CloneObject(original));
}

BindingResult<MonoObject*> Instantiate(MonoObject* data, const Vector3f& position, const Quaternionf& rotation)
{
    Object* original = ManagedObjectToNative(data);
    if (!original)
        return NullReferencePending();
    return ObjectToScriptingObject(InstantiateObject(original, position, rotation));
}
} // namespace

extern "C" MonoString* Object_CUSTOM_get_name(MonoObject* self)
{
    return ReturnOrRaise(GetName(self));
}

extern "C" void Object_CUSTOM_set_name(MonoObject* self, MonoString* value)
{
    RaiseIfPending(SetName(self, value));
}

// A dead object describes itself as "null" instead of raising.
extern "C" MonoString* Object_CUSTOM_ToString(MonoObject* self)
{
    return CreateScriptingStringFromStdString(GetObjectDescription(ManagedObjectToNative(self)));
}

extern "C" mono_bool Object_CUSTOM_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    // Neither side is resolved or refused here, so null and destroyed objects can be compared
    // without raising.
    return CompareBaseObjects(lhs, rhs);
}

extern "C" MonoObject* Object_CUSTOM_Internal_CloneSingle(MonoObject* data)
{
    return ReturnOrRaise(Clone(data));
}

extern "C" MonoObject* Object_CUSTOM_INTERNAL_CALL_Internal_InstantiateSingle(MonoObject* data,
                                                                              const Vector3f* position,
                                                                              const Quaternionf* rotation)
{
    // Position and rotation arrive as pointers to the caller's values and are passed on by
    // reference.
    return ReturnOrRaise(Instantiate(data, *position, *rotation));
}

// The identifier goes on unresolved: destroying a dead or null object is no error.
extern "C" void Object_CUSTOM_Destroy(MonoObject* object, float delay)
{
    DestroyObjectFromScripting(object ? AsManagedEngineObject(object)->instanceID : 0, delay);
}

extern "C" void Object_CUSTOM_DestroyImmediate(MonoObject* object, ScriptingBool allowDestroyingAssets)
{
    // Unlike Destroy, this resolves the object now and takes no delay. A dead or null object is
    // passed on as a null pointer, and nothing is raised here.
    DestroyObjectImmediateFromScripting(ManagedObjectToNative(object), IsTrue(allowDestroyingAssets));
}

extern "C" void Object_CUSTOM_DontDestroyOnLoad(MonoObject* target)
{
    // A dead or null target is ignored silently: no exception and no message from here.
    if (Object* object = ManagedObjectToNative(target))
        MarkDontDestroyOnLoad(*object);
}

extern "C" MonoArray* Object_CUSTOM_FindObjectsOfType(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, 1);
}
