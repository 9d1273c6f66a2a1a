#include "Runtime/Network/PackMonoRPC.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptMethodTable.h"
#include "Runtime/Network/Kit/BitStream.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/RPCArguments.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TempBlockList.h"

#include <cstring>
#include <string>

namespace
{
const char kPackMonoRPCSource[] = "Runtime/Network/PackMonoRPC";
// The arguments' managed references live on this stack frame while the
// method runs, where the collector sees them.
constexpr int32_t kMaxRPCParameters = 32;

void LogRPCError(const std::string& message, int32_t line, const Object* context)
{
    LogMessageString(message, 0, kPackMonoRPCSource, line, kLogEngineError, context ? context->GetInstanceID() : 0,
                     0);
}

bool HasRPCAttribute(MonoMethod* method)
{
    MonoClass* attribute = GetMonoManager().GetCommonClasses().rpc;
    if (!attribute)
        return false;
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(method);
    if (!attributes)
        return false;
    const bool has = mono_custom_attrs_has_attr(attributes, attribute) != 0;
    mono_custom_attrs_free(attributes);
    return has;
}

RPCParameterKind KindOfParameter(MonoMethod* method, int32_t index)
{
    MonoType* type = GetMethodParameterType(method, index);
    if (!type)
        return RPCParameterKind::kUnsupported;
    const CommonScriptingClasses& common = GetMonoManager().GetCommonClasses();
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_BOOLEAN: return RPCParameterKind::kBool;
    case MONO_TYPE_I4: return RPCParameterKind::kInt;
    case MONO_TYPE_R4: return RPCParameterKind::kFloat;
    case MONO_TYPE_STRING: return RPCParameterKind::kString;
    case MONO_TYPE_SZARRAY:
    {
        MonoClass* array = mono_class_from_mono_type(type);
        MonoClass* element = array ? mono_class_get_element_class(array) : nullptr;
        return element && element == mono_get_byte_class() ? RPCParameterKind::kByteArray
                                                           : RPCParameterKind::kUnsupported;
    }
    case MONO_TYPE_VALUETYPE:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (!klass)
            return RPCParameterKind::kUnsupported;
        if (klass == common.networkPlayer)
            return RPCParameterKind::kNetworkPlayer;
        if (klass == common.networkViewID)
            return RPCParameterKind::kNetworkViewID;
        if (klass == common.vector3)
            return RPCParameterKind::kVector3;
        if (klass == common.quaternion)
            return RPCParameterKind::kQuaternion;
        if (klass == common.networkMessageInfo)
            return RPCParameterKind::kMessageInfo;
        return RPCParameterKind::kUnsupported;
    }
    default: return RPCParameterKind::kUnsupported;
    }
}

// The managed argument of a value read: value types by address, strings and
// byte arrays as new managed objects.
void* ManagedArgument(const RPCArgument& argument, MonoDomain* domain)
{
    switch (argument.kind)
    {
    case RPCParameterKind::kString:
        return argument.value ? mono_string_new_len(domain, static_cast<const char*>(argument.value),
                                                    static_cast<unsigned>(argument.size))
                              : nullptr;
    case RPCParameterKind::kByteArray:
    {
        MonoArray* array = mono_array_new(domain, mono_get_byte_class(), argument.size);
        if (array && argument.size > 0)
            std::memcpy(mono_array_addr_with_size(array, 1, 0), argument.value, argument.size);
        return array;
    }
    default: return argument.value;
    }
}
} // namespace

RPCMethodLookup FindRPCMethodForView(Velto::Component& component, const char* name, NetworkView& view,
                                     MonoMethod*& method)
{
    method = nullptr;
    if (!Object::IsDerivedFrom(&component, CLASS_MonoBehaviour))
    {
        LogRPCError("RPC call failed because the observed object is not a script.", __LINE__, view.GetGameObject());
        return RPCMethodLookup::kError;
    }
    auto& behaviour = static_cast<MonoBehaviour&>(component);
    MonoMethod* found = behaviour.FindMethod(name);
    if (found)
    {
        if (HasRPCAttribute(found))
        {
            method = found;
            return RPCMethodLookup::kFound;
        }
        LogRPCError(FormatString("RPC call failed because the function '%s' in '%s' does not have the RPC attribute. "
                                 "You need to add the RPC attribute in front of the function declaration",
                                 name, behaviour.GetScriptClassName().c_str()),
                    __LINE__, view.GetGameObject());
        return RPCMethodLookup::kError;
    }
    if (behaviour.GetInstance())
        return RPCMethodLookup::kNotHere;
    LogRPCError(FormatString("RPC call failed because the script couldn't be loaded. The function was '%s'.", name),
                __LINE__, view.GetGameObject());
    return RPCMethodLookup::kError;
}

bool UnpackRPCArguments(MonoBehaviour& behaviour, MonoMethod* method, BitStream& stream, const SystemAddress& sender,
                        const NetworkViewID& viewID, double timestamp, NetworkView* view)
{
    NetworkMessageInfo info;
    info.timestamp = timestamp;
    NetworkManager* manager = GetNetworkManagerOrNull();
    info.sender = manager ? manager->GetPlayerNumber(sender) : kNoPlayer;
    info.viewID = viewID;

    const int32_t parameterCount = GetMethodParameterCount(method);
    RPCParameterKind kinds[kMaxRPCParameters];
    RPCArgument arguments[kMaxRPCParameters];
    bool mismatched = parameterCount > kMaxRPCParameters;
    const int32_t walked = mismatched ? 0 : parameterCount;
    for (int32_t i = 0; i < walked; ++i)
        kinds[i] = KindOfParameter(method, i);

    // Released whatever way the call ends.
    TempBlockList values(kRPCArgumentBlockSize);
    const RPCArgumentsResult read = ReadRPCArguments(stream, kinds, static_cast<size_t>(walked), info, values,
                                                     arguments);
    mismatched = mismatched || read.mismatched;
    MonoObject* instance = behaviour.GetInstance();
    if (read.ok && !mismatched && instance)
    {
        MonoDomain* domain = mono_domain_get();
        void* managed[kMaxRPCParameters];
        for (int32_t i = 0; i < walked; ++i)
            managed[i] = ManagedArgument(arguments[i], domain);
        MonoObject* exception = nullptr;
        MonoObject* returned = mono_runtime_invoke(method, instance, walked ? managed : nullptr, &exception);
        if (exception)
        {
            LogManagedException(exception, behaviour.GetInstanceID());
            return false;
        }
        if (returned)
            behaviour.StartCoroutineFromReturnValue(method, returned);
        return true;
    }
    const Object* context = view ? static_cast<const Object*>(view->GetGameObject())
                                 : static_cast<const Object*>(behaviour.GetGameObject());
    LogRPCError(FormatString("Failed to invoke arriving RPC method because the parameters didn't match the function "
                             "declaration. '%s' of '%s'.",
                             mono_method_get_name(method), behaviour.GetScriptClassName().c_str()),
                __LINE__, context);
    return false;
}

void ReceiveScriptRPC(Velto::GameObject& gameObject, const char* name, BitStream& stream, const SystemAddress& sender,
                      const NetworkViewID& viewID, double timestamp, NetworkView& view)
{
    const size_t start = stream.GetReadOffset();
    const int32_t gameObjectID = gameObject.GetInstanceID();
    const std::string gameObjectName = gameObject.GetName();
    bool found = false;
    // By index, the game object looked up again each time: a called method
    // may add or remove components, or destroy the object.
    for (int32_t i = 0;; ++i)
    {
        Object* live = Object::LookupInstanceID(gameObjectID);
        if (!live || !Object::IsDerivedFrom(live, CLASS_GameObject))
            return;
        auto& current = static_cast<Velto::GameObject&>(*live);
        if (i >= current.GetComponentCount())
            break;
        if (current.GetComponentClassIDAtIndex(i) != CLASS_MonoBehaviour)
            continue;
        Velto::Component* component = current.GetComponentAtIndex(i);
        if (!component)
            continue;
        MonoMethod* method = nullptr;
        const RPCMethodLookup lookup = FindRPCMethodForView(*component, name, view, method);
        if (lookup == RPCMethodLookup::kError)
            return;
        if (lookup == RPCMethodLookup::kNotHere)
            continue;
        found = true;
        stream.SetReadOffset(start);
        if (UnpackRPCArguments(static_cast<MonoBehaviour&>(*component), method, stream, sender, viewID, timestamp,
                               &view))
            return;
    }
    if (!found)
        LogRPCError(FormatString("RPC call failed because the function '%s' does not exist in any script attached "
                                 "to'%s'",
                                 name, gameObjectName.c_str()),
                    __LINE__, &gameObject);
}

namespace
{
void CallOnNetworkInstantiateIn(Transform& transform, const SystemAddress& sender, double timestamp)
{
    Velto::GameObject* gameObject = transform.GetGameObject();
    if (gameObject)
    {
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Velto::Component* component = gameObject->GetComponentAtIndex(i);
            if (!component || !Object::IsDerivedFrom(component, CLASS_MonoBehaviour))
                continue;
            auto& behaviour = static_cast<MonoBehaviour&>(*component);
            if (!behaviour.GetInstance())
            {
                LogRPCError(FormatString("Network instantiated object, %s, has a missing script component attached",
                                         gameObject->GetName()),
                            __LINE__, gameObject);
                continue;
            }
            const ScriptMethod* entry = behaviour.GetMethodAt(kScriptOnNetworkInstantiate);
            if (!entry || !entry->method)
                continue;
            BitStream empty;
            UnpackRPCArguments(behaviour, entry->method, empty, sender, NetworkViewID::Unassigned(), timestamp,
                               nullptr);
        }
    }
    for (int32_t i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            CallOnNetworkInstantiateIn(*child, sender, timestamp);
}
} // namespace

void CallOnNetworkInstantiate(Velto::GameObject& root, const SystemAddress& sender, double timestamp)
{
    if (Transform* transform = root.QueryComponent<Transform>())
        CallOnNetworkInstantiateIn(*transform, sender, timestamp);
}
