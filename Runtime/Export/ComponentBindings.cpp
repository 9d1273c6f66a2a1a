// Bodies of VeltoEngine.Component: the attached game object and the
// component accessors and lookups on it.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Scripting/ScriptMessages.h"
#include "Runtime/Scripting/ScriptingObjectOperations.h"

using Velto::Component;
using Velto::GameObject;

namespace
{
// Static text, because a PendingException keeps the pointer and not a copy.
constexpr const char* kNotAttached = "The component is not attached to any game object!";

// The component's game object; raises like every component call that needs one.
BindingResult<GameObject*> AttachedGameObject(MonoObject* self)
{
    Component* component = ManagedObjectToNative<Component>(self);
    // Two different failures: a reference with no native component gives the null reference
    // exception, a live component outside any game object gives the VeltoException with
    // kNotAttached.
    if (!component)
        return NullReferencePending();
    GameObject* gameObject = component->GetGameObject();
    if (!gameObject)
        return VeltoExceptionPending(kNotAttached);
    // Wrapped through BindingResult's value constructor, so exception stays kNone; a success never
    // holds a null game object.
    return gameObject;
}

// The component properties below share this path and differ only in the class ID.
BindingResult<MonoObject*> FindComponent(MonoObject* self, int32_t classID)
{
    const BindingResult<GameObject*> gameObject = AttachedGameObject(self);
    if (gameObject.exception)
        return gameObject.exception;
    // A missing component sets no pending exception: the lookup's result goes straight on to the
    // conversion, which gets the class ID as well.
    return ObjectToScriptingObjectChecked(gameObject.value->FindComponentOfClass(classID), classID);
}

BindingResult<MonoObject*> GetComponent(MonoObject* self, MonoReflectionType* type)
{
    const BindingResult<GameObject*> gameObject = AttachedGameObject(self);
    if (gameObject.exception)
        return gameObject.exception;
    return GetComponentByScriptingType(*gameObject.value, type);
}

// The shape shared by the three message senders, so one helper can do the checks for all of them.
typedef bool (*ManagedMessageSender)(GameObject&, MonoString*, MonoObject*);

// The options have no effect on this side.
PendingException SendMessageToAttached(MonoObject* self, ManagedMessageSender send, MonoString* methodName,
                                       MonoObject* value)
{
    const BindingResult<GameObject*> gameObject = AttachedGameObject(self);
    if (gameObject.exception)
        return gameObject.exception;
    // The sender's bool result is dropped, so it never turns into an exception here.
    send(*gameObject.value, methodName, value);
    return {};
}
} // namespace

// Null, not an error, for a component without a game object.
extern "C" MonoObject* Component_CUSTOM_get_gameObject(MonoObject* self)
{
    Component* component = ManagedObjectToNative<Component>(self);
    if (!component)
        RaiseNullExceptionObject();
    // Does not go through AttachedGameObject, which would turn the null allowed here into an
    // exception.
    return ObjectToScriptingObject(component->GetGameObject());
}

extern "C" MonoObject* Component_CUSTOM_get_transform(MonoObject* self)
{
    // FindComponent has returned, and its locals are gone, before ReturnOrRaise can raise.
    return ReturnOrRaise(FindComponent(self, CLASS_Transform));
}

extern "C" MonoObject* Component_CUSTOM_get_rigidbody(MonoObject* self)
{
    return ReturnOrRaise(FindComponent(self, CLASS_Rigidbody));
}

extern "C" MonoObject* Component_CUSTOM_get_collider(MonoObject* self)
{
    return ReturnOrRaise(FindComponent(self, CLASS_Collider));
}

extern "C" MonoObject* Component_CUSTOM_get_audio(MonoObject* self)
{
    return ReturnOrRaise(FindComponent(self, CLASS_AudioSource));
}

extern "C" MonoObject* Component_CUSTOM_get_renderer(MonoObject* self)
{
    return ReturnOrRaise(FindComponent(self, CLASS_Renderer));
}

extern "C" MonoObject* Component_CUSTOM_get_animation(MonoObject* self)
{
    return ReturnOrRaise(FindComponent(self, CLASS_Animation));
}

extern "C" MonoObject* Component_CUSTOM_GetComponent(MonoObject* self, MonoReflectionType* type)
{
    return ReturnOrRaise(GetComponent(self, type));
}

extern "C" void Component_CUSTOM_SendMessage(MonoObject* self, MonoString* methodName, MonoObject* value,
                                             int32_t /*options*/)
{
    RaiseIfPending(SendMessageToAttached(self, &SendScriptMessageFromManaged, methodName, value));
}

extern "C" void Component_CUSTOM_SendMessageUpwards(MonoObject* self, MonoString* methodName, MonoObject* value,
                                                    int32_t /*options*/)
{
    RaiseIfPending(SendMessageToAttached(self, &SendScriptMessageUpwardsFromManaged, methodName, value));
}

extern "C" void Component_CUSTOM_BroadcastMessage(MonoObject* self, MonoString* methodName, MonoObject* value,
                                                  int32_t /*options*/)
{
    // Tweens send their notices from the transform on every step: from a
    // transform, the walk starts at it rather than looking it up again.
    Component* component = ManagedObjectToNative<Component>(self);
    GameObject* gameObject = component ? component->GetGameObject() : nullptr;
    // Checking the class first makes the static_cast below valid. A dead reference or a component
    // without a game object leaves gameObject null and falls through to the shared path, which
    // picks the exception.
    if (gameObject && Object::IsDerivedFrom(component, CLASS_Transform))
    {
        BroadcastScriptMessageFromManaged(*gameObject, static_cast<const Transform&>(*component), methodName, value);
        // Without this return the message would be broadcast a second time below.
        return;
    }
    // ManagedMessageSender as the parameter type selects the three-argument overload, not the one
    // taking a Transform.
    RaiseIfPending(SendMessageToAttached(self, &BroadcastScriptMessageFromManaged, methodName, value));
}
