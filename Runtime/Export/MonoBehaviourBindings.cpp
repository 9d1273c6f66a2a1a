// Bodies of VeltoEngine.MonoBehaviour: construction, the GUI layout switch,
// delayed invocation and coroutines.

#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Mono/MonoBehaviour.h"

#include <cstdlib>

namespace
{
constexpr const char* kInvalidRepeatRate = "Invoke repeat rate has to be larger than 0.00001F)";

// Shared by Invoke and InvokeRepeating. A false result from the behaviour is taken to mean a bad
// repeat rate and becomes an exception with the message above; a dead self is reported before
// that.
PendingException InvokeDelayed(MonoObject* self, MonoString* methodName, float time, float repeatRate)
{
    MonoBehaviour* behaviour = ManagedObjectToNative<MonoBehaviour>(self);
    if (!behaviour)
        return NullReferencePending();
    if (!behaviour->InvokeDelayed(methodName, time, repeatRate))
        return VeltoExceptionPending(kInvalidRepeatRate);
    return {};
}

// Returns either the coroutine or a pending exception, and never raises itself, because it owns
// the converted name until the free below.
BindingResult<MonoObject*> StartCoroutine(MonoObject* self, MonoString* methodName, MonoObject* value)
{
    // The name is converted before self is looked at, and freed whatever happens.
    char* name = methodName ? mono_string_to_utf8(methodName) : nullptr;
    MonoBehaviour* behaviour = ManagedObjectToNative<MonoBehaviour>(self);
    MonoObject* coroutine = nullptr;
    // A null method name is passed on as an empty string. With a dead self nothing is started, but
    // control still reaches the free.
    if (behaviour)
        coroutine = behaviour->StartCoroutineManaged(name ? name : "", value);
    mono_free(name);
    // Tested a second time so that the error leaves after the name is freed. Returning at the
    // first lookup would leak it.
    if (!behaviour)
        return NullReferencePending();
    return coroutine;
}
} // namespace

// The engine makes every script component (loading, AddComponent) and links it
// to its managed instance before running the constructor: the base
// constructor has nothing left to do.
extern "C" void MonoBehaviour_CUSTOM__ctor(MonoObject* /*self*/)
{
}

extern "C" void MonoBehaviour_CUSTOM_set_useGUILayout(MonoObject* self, ScriptingBool value)
{
    // Nothing here needs releasing, so the lookup can raise directly.
    MonoBehaviour* behaviour = ManagedObjectToNative<MonoBehaviour>(self);
    if (!behaviour)
        RaiseNullExceptionObject();
    behaviour->SetUseGUILayout(IsTrue(value));
}

extern "C" void MonoBehaviour_CUSTOM_Invoke(MonoObject* self, MonoString* methodName, float time)
{
    // A repeat rate of 0 is how a single, non-repeating call is asked for.
    RaiseIfPending(InvokeDelayed(self, methodName, time, 0.0f));
}

extern "C" void MonoBehaviour_CUSTOM_InvokeRepeating(MonoObject* self, MonoString* methodName, float time,
                                                     float repeatRate)
{
    RaiseIfPending(InvokeDelayed(self, methodName, time, repeatRate));
}

extern "C" void MonoBehaviour_CUSTOM_CancelInvoke(MonoObject* self, MonoString* methodName)
{
    MonoBehaviour* behaviour = ManagedObjectToNative<MonoBehaviour>(self);
    if (!behaviour)
        RaiseNullExceptionObject();
    // The name goes on as the managed string, with no native copy to free.
    behaviour->CancelInvoke(methodName);
}

extern "C" MonoObject* MonoBehaviour_CUSTOM_StartCoroutine(MonoObject* self, MonoString* methodName, MonoObject* value)
{
    return ReturnOrRaise(StartCoroutine(self, methodName, value));
}

extern "C" MonoObject* MonoBehaviour_CUSTOM_StartCoroutine_Auto(MonoObject* self, MonoObject* routine)
{
    // The routine is checked before self, though both failures raise the same exception. The
    // enumerator already exists here, so there is no method name to convert.
    if (!routine)
        RaiseNullExceptionObject();
    MonoBehaviour* behaviour = ManagedObjectToNative<MonoBehaviour>(self);
    if (!behaviour)
        RaiseNullExceptionObject();
    return behaviour->StartCoroutineFromEnumerator(routine);
}

extern "C" void MonoBehaviour_CUSTOM_StopAllCoroutines(MonoObject* self)
{
    MonoBehaviour* behaviour = ManagedObjectToNative<MonoBehaviour>(self);
    if (!behaviour)
        RaiseNullExceptionObject();
    behaviour->StopAllCoroutines();
}
