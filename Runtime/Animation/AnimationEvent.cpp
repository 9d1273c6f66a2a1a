/*
 * Calls the script method named by an animation event on each MonoBehaviour of the receiver's
 * GameObject that has a managed instance and such a method. FireAnimationEvent walks the
 * components and looks the method up, ArgumentKindOf classifies its signature, and CallEventMethod
 * builds the matching argument, invokes the method and handles its exception or return value. A
 * managed event object shares the native record only while the call runs, so it is linked before
 * the invoke and unlinked after it. Without VELTO_WITH_MONO the entry point does nothing.
 */
#include "Runtime/Animation/AnimationEvent.h"

#if VELTO_WITH_MONO
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The first %s takes the function name, the second the script class name.
constexpr const char* kParameterMismatch =
    "Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 parameters and the "
    "parameter can only be: string, float, int, enum, Object and AnimationEvent.";

// Restores the previous permission however the calls end.
class ImmediateDestroyForbiddenScope
{
public:
    ImmediateDestroyForbiddenScope() : m_Previous(Object::IsImmediateDestroyForbidden())
    {
        // The old value is already saved by the initializer. A nested scope therefore saves true
        // and restores true, leaving the outer scope's ban in place.
        Object::SetImmediateDestroyForbidden(true);
    }
    ~ImmediateDestroyForbiddenScope() { Object::SetImmediateDestroyForbidden(m_Previous); }
    ImmediateDestroyForbiddenScope(const ImmediateDestroyForbiddenScope&) = delete;
    ImmediateDestroyForbiddenScope& operator=(const ImmediateDestroyForbiddenScope&) = delete;

private:
    bool m_Previous;
};

// The managed AnimationEvent made for one call: its record pointer and its
// ownership flag (0: the clip owns the record).
void LinkManagedEvent(MonoObject* managed, AnimationEvent* record)
{
    MonoClass* klass = mono_object_get_class(managed);
    // Mono copies a value-type field from the address it is given, hence &record and not record. A
    // null record clears the link.
    if (MonoClassField* pointer = mono_class_get_field_from_name(klass, "m_Ptr"))
        mono_field_set_value(managed, pointer, static_cast<void*>(&record));
    if (MonoClassField* owns = mono_class_get_field_from_name(klass, "m_OwnsData"))
    {
        int32_t notOwned = 0;
        mono_field_set_value(managed, owns, &notOwned);
    }
}

enum class ArgumentKind
{
    kNone,
    kFloat,
    kInt,
    kString,
    kEvent,
    kObject,
    kRefused,
};

ArgumentKind ArgumentKindOf(MonoMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(method);
    // The count leaves out the implicit this, so an instance method with one declared parameter
    // gives 1.
    const uint32_t count = signature ? mono_signature_get_param_count(signature) : 0;
    if (count == 0)
        return ArgumentKind::kNone;
    if (count > 1)
        return ArgumentKind::kRefused;
    void* iterator = nullptr;
    MonoType* type = mono_signature_get_params(signature, &iterator);
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_R4: return ArgumentKind::kFloat;
    case MONO_TYPE_I4: return ArgumentKind::kInt;
    case MONO_TYPE_STRING: return ArgumentKind::kString;
    case MONO_TYPE_VALUETYPE:
        // Enums are reported as VALUETYPE too, so this separates them from structs, which are
        // refused.
        return mono_class_is_enum(mono_class_from_mono_type(type)) ? ArgumentKind::kInt : ArgumentKind::kRefused;
    case MONO_TYPE_CLASS:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        const CommonScriptingClasses& common = GetMonoManager().GetCommonClasses();
        if (klass && klass == common.animationEvent)
            return ArgumentKind::kEvent;
        // Accepts the engine object class itself or a class derived from it; the false leaves
        // interfaces out of the test.
        if (klass && common.engineObject &&
            (klass == common.engineObject || mono_class_is_subclass_of(klass, common.engineObject, false)))
            return ArgumentKind::kObject;
        return ArgumentKind::kRefused;
    }
    default: return ArgumentKind::kRefused;
    }
}

void CallEventMethod(MonoBehaviour& behaviour, MonoMethod* method, AnimationEvent& event, AnimationState& state)
{
    // mono_runtime_invoke wants a pointer to the data for value types but the object itself for
    // reference types. Float and int therefore point straight into the event.
    void* arguments[1] = {nullptr};
    MonoObject* managedEvent = nullptr;
    switch (ArgumentKindOf(method))
    {
    case ArgumentKind::kNone: break;
    case ArgumentKind::kFloat: arguments[0] = &event.floatParameter; break;
    case ArgumentKind::kInt: arguments[0] = &event.intParameter; break;
    case ArgumentKind::kString: arguments[0] = CreateScriptingStringFromStdString(event.data); break;
    case ArgumentKind::kEvent:
        managedEvent = NewManagedObject(GetMonoManager().GetCommonClasses().animationEvent);
        // Nothing has been linked yet, so there is nothing to undo.
        if (!managedEvent)
            return;
        LinkManagedEvent(managedEvent, &event);
        event.stateSender = &state;
        arguments[0] = managedEvent;
        break;
    case ArgumentKind::kObject: arguments[0] = ObjectToScriptingObject(event.objectReferenceParameter.Get()); break;
    case ArgumentKind::kRefused:
        // Only this behaviour is skipped; the caller's walk goes on to the next component.
        LogMessageString(
            FormatString(kParameterMismatch, event.functionName.c_str(), behaviour.GetScriptClassName().c_str()), 0,
            AnimationEventDelivery::kSourceFile, AnimationEventDelivery::kParameterMismatchLine, kLogEngineError,
            behaviour.GetInstanceID(), 0);
        return;
    }
    MonoObject* exception = nullptr;
    MonoObject* returned = mono_runtime_invoke(method, behaviour.GetInstance(), arguments, &exception);
    // The exception is logged and goes no further, so later components still get their call. A
    // void method returns null and starts no coroutine.
    if (exception)
        LogManagedException(exception, behaviour.GetInstanceID());
    else if (returned)
        behaviour.StartCoroutineFromReturnValue(method, returned);
    if (managedEvent)
    {
        // A script may keep the managed event after the call; with a null pointer it no longer
        // refers to the native record.
        LinkManagedEvent(managedEvent, nullptr);
        event.stateSender = nullptr;
    }
}
} // namespace

void FireAnimationEvent(AnimationEvent& event, AnimationState& state, Animation* receiver)
{
    Velto::GameObject* gameObject = receiver ? receiver->GetGameObject() : nullptr;
    // Activity is tested once, so a callback that deactivates the object does not stop the walk.
    if (!gameObject || !gameObject->IsActive())
        return;
    ImmediateDestroyForbiddenScope forbidden;
    // The ID outlives the pointer: if a callback destroys the object, the lookup below finds that
    // out.
    const int32_t gameObjectID = gameObject->GetInstanceID();
    // By index, re-checked each time: a callback may add or remove components.
    for (int32_t i = 0;; ++i)
    {
        Object* live = Object::LookupInstanceID(gameObjectID);
        gameObject =
            live && Object::IsDerivedFrom(live, CLASS_GameObject) ? static_cast<Velto::GameObject*>(live) : nullptr;
        // With three components the walk ends at i = 3; if the first callback leaves only one, it
        // ends at i = 1.
        if (!gameObject || i >= gameObject->GetComponentCount())
            break;
        Velto::Component* component = gameObject->GetComponentAtIndex(i);
        if (!component || !Object::IsDerivedFrom(component, CLASS_MonoBehaviour))
            continue;
        auto& behaviour = static_cast<MonoBehaviour&>(*component);
        if (!behaviour.GetInstance())
            continue;
        MonoMethod* method = behaviour.FindMethod(event.functionName.c_str());
        // A behaviour without the method is passed over silently.
        if (!method)
            continue;
        CallEventMethod(behaviour, method, event, state);
    }
}

#else

// Without a managed runtime no script component has an instance to call.
void FireAnimationEvent(AnimationEvent& /*event*/, AnimationState& /*state*/, Animation* /*receiver*/)
{
}

#endif
