/*
 * Carries queued native messages into managed scripts. Once installed, the frame hook hands the
 * process queue a dispatcher, and the queue calls that dispatcher for each message. The dispatcher
 * looks up the target by path, converts the argument recursively into a managed value and sends
 * it, and its result tells the queue which console line to print, if any. Conversion uses a global
 * depth counter without a lock, so it must stay on the main thread.
 */
#include "PlatformDependent/iPhonePlayer/NativeMessageDelivery.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <string_view>

namespace
{
// Main thread only, like every conversion into managed values.
int gArgumentDepth = 0;

// Counts the running MakeScriptingArgument calls. The destructor restores the count on each return
// path, including the early null ones.
struct ArgumentDepthScope : private NonCopyable
{
    ArgumentDepthScope() { ++gArgumentDepth; }
    ~ArgumentDepthScope() { --gArgumentDepth; }
};

// Prefers the class cached by the script manager, chosen by a member pointer, and uses the
// fallback when there is no manager yet or its entry is null.
MonoClass* CommonClassOr(MonoClass* CommonScriptingClasses::*member, MonoClass* fallback)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* klass = manager ? manager->GetCommonClasses().*member : nullptr;
    return klass ? klass : fallback;
}

class NativeMessageDeliveryHooks : public NativeMessageFrameHooks
{
public:
    void DeliverNativeMessages() override
    {
        // The leading :: in the call below selects the free function; without it the name would
        // resolve to this member, which takes no arguments.
        ScriptNativeMessageDispatcher dispatcher;
        ::DeliverNativeMessages(GetNativeMessageQueue(), dispatcher);
    }
};

NativeMessageDeliveryHooks gDeliveryHooks;
} // namespace

MonoObject* MakeScriptingArgument(const NativeMessageArgument& argument)
{
    ArgumentDepthScope depth;
    // The outermost value runs at depth 1 and its elements at 2. Depth 11 gives null, so whatever
    // sits inside the tenth nested array, plain values included, becomes a null element.
    if (gArgumentDepth > kMaxScriptingArgumentDepth)
        return nullptr;
    MonoDomain* domain = mono_domain_get();
    switch (argument.type)
    {
    case NativeMessageArgument::kInteger:
    {
        int32_t value = argument.integer;
        // Boxing copies the value into a new managed object, so passing the address of a local is
        // enough.
        return mono_value_box(domain, CommonClassOr(&CommonScriptingClasses::systemInt32, mono_get_int32_class()),
                              &value);
    }
    case NativeMessageArgument::kReal:
    {
        float value = argument.real;
        return mono_value_box(domain, CommonClassOr(&CommonScriptingClasses::systemSingle, mono_get_single_class()),
                              &value);
    }
    case NativeMessageArgument::kString:
        return reinterpret_cast<MonoObject*>(CreateScriptingString(argument.text.c_str()));
    case NativeMessageArgument::kArray:
    {
        // Elements are typed as System.Object so that one array can mix boxed numbers, strings,
        // nested arrays and nulls.
        MonoClass* objectClass = mono_class_from_name(mono_get_corlib(), "System", "Object");
        if (!objectClass)
            return nullptr;
        const uintptr_t count = argument.elements.size();
        MonoArray* array = mono_array_new(domain, objectClass, count);
        if (!array)
            return nullptr;
        for (uintptr_t i = 0; i < count; ++i)
        {
            // The array is reachable from this frame's stack while elements
            // are made; setref stores through the collector's write barrier.
            MonoObject* element = MakeScriptingArgument(argument.elements[i]);
            mono_array_setref(array, i, element);
        }
        return reinterpret_cast<MonoObject*>(array);
    }
    default: return nullptr;
    }
}

NativeMessageDispatcher::Result ScriptNativeMessageDispatcher::Dispatch(const NativeMessage& message)
{
    // The lookup comes before the conversion, so a message without a target creates no managed
    // objects.
    Transform* transform = FindTransformByPath(std::string_view(message.objectName.c_str()));
    if (!transform)
        return kObjectNotFound;
    MonoObject* argument = MakeScriptingArgument(message.argument);
    Velto::GameObject* gameObject = transform->GetGameObject();
    if (!gameObject)
        return kObjectNotFound;
    return SendScriptMessage(*gameObject, message.methodName.c_str(), argument) ? kDelivered : kNoReceiver;
}

void InstallNativeMessageDelivery()
{
    // Only the address is handed over, which is why the hook object has static storage.
    SetFrameHooks<NativeMessageFrameHooks>(&gDeliveryHooks);
}

void UninstallNativeMessageDelivery()
{
    SetFrameHooks<NativeMessageFrameHooks>(nullptr);
}
