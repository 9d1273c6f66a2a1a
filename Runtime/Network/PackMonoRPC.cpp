/*
 * Runs script methods called by name over the network. ReceiveScriptRPC walks a game object's
 * scripts, resolves the name through FindRPCMethodForView and hands a match to UnpackRPCArguments,
 * which works out the parameter kinds, reads the stream by them, builds managed arguments and
 * invokes the method. CallOnNetworkInstantiate reuses that last step with an empty stream for a
 * whole transform hierarchy. Both entry points first put a ReceivingFrom on the stack, so that an
 * error raised deeper down is charged to the sending peer without passing it through each call.
 */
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

// The peer whose call is being received, while it is: its lines count
// against its quota of log lines, and a call no script could take against
// its refusals.
struct ReceivingFrom;
// Null outside the two entry points; LogRPCError then logs without asking for any peer's quota.
ReceivingFrom* gReceivingFrom = nullptr;

struct ReceivingFrom
{
    // Scopes nest when a called method causes another dispatch, so each keeps the one it replaces.
    // They must end in reverse order, which holds while they are stack objects.
    explicit ReceivingFrom(const SystemAddress& from) : sender(from), previous(gReceivingFrom)
    {
        gReceivingFrom = this;
    }
    // Hands the charge back to the outer call, whose later errors belong to its own sender.
    ~ReceivingFrom() { gReceivingFrom = previous; }
    // A copy's destructor would restore the outer scope a second time, possibly while another is
    // current.
    ReceivingFrom(const ReceivingFrom&) = delete;
    ReceivingFrom& operator=(const ReceivingFrom&) = delete;
    // Counts the call as refused when something the sender got wrong stopped it.
    void CountIfRefused() const
    {
        // Run once, at the end of a dispatch, so a call counts as one refusal however many scripts
        // failed it.
        NetworkManager* manager = GetNetworkManagerOrNull();
        if (refused && manager)
            manager->CountRefusal(sender);
    }
    // A reference, not a copy: the address has to outlive the scope.
    const SystemAddress& sender;
    ReceivingFrom* previous;
    // The call named what no script takes (no such method, no RPC mark,
    // arguments that do not match).
    bool refused = false;
};

// Whose fault an error is: the calling peer's, or this engine's own scripts'.
enum class RPCFault
{
    // Marks the call as refused, besides using the peer's quota of log lines.
    kCaller,
    // Uses the quota too while a call is being received, but never marks it as refused.
    kLocal,
};

void LogRPCError(const std::string& message, int32_t line, const Object* context, RPCFault fault)
{
    NetworkManager* manager = GetNetworkManagerOrNull();
    // Noted before the quota is asked, so a call whose line is suppressed still counts as refused.
    if (gReceivingFrom && fault == RPCFault::kCaller)
        gReceivingFrom->refused = true;
    if (gReceivingFrom && manager && !manager->MayLogAboutPeer(gReceivingFrom->sender))
        return;
    LogMessageString(message, 0, kPackMonoRPCSource, line, kLogEngineError, context ? context->GetInstanceID() : 0, 0);
}

// The script's method table knows its methods that carry the attribute.
const ScriptMethodTable::RPCMethod* FindRPCMethod(MonoBehaviour& behaviour, MonoMethod* method)
{
    const ScriptMethodTable* table = behaviour.GetMethodTable();
    // A script without a table is treated like one whose method has no mark.
    return table ? table->FindRPCMethod(method) : nullptr;
}

// For an array, `klass` is the element class and not the array's own: a byte array comes in as
// MONO_TYPE_SZARRAY with the byte class. Both callers have to keep to this.
RPCParameterKind KindOfParameter(const CommonScriptingClasses& common, int32_t typeCode, MonoClass* klass)
{
    switch (typeCode)
    {
    case MONO_TYPE_BOOLEAN: return RPCParameterKind::kBool;
    case MONO_TYPE_I4: return RPCParameterKind::kInt;
    case MONO_TYPE_R4: return RPCParameterKind::kFloat;
    case MONO_TYPE_STRING: return RPCParameterKind::kString;
    case MONO_TYPE_SZARRAY:
        return klass && klass == common.systemByte ? RPCParameterKind::kByteArray : RPCParameterKind::kUnsupported;
    case MONO_TYPE_VALUETYPE:
        // Without this check a null class would match any common class that is itself null.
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
    default: return RPCParameterKind::kUnsupported;
    }
}

// The kinds of the method's parameters; the parameter count, or -1 when
// there are more than `room`. A method the table does not describe (an
// "OnNetworkInstantiate" without the attribute) has its signature walked.
int32_t ParameterKinds(MonoBehaviour& behaviour, MonoMethod* method, RPCParameterKind* kinds, int32_t room)
{
    const CommonScriptingClasses& common = GetMonoManager().GetCommonClasses();
    if (const ScriptMethodTable::RPCMethod* rpc = FindRPCMethod(behaviour, method))
    {
        const int32_t count = static_cast<int32_t>(rpc->parameters.size());
        // Refused whole instead of cut short: with room for 32, a method of 32 parameters fits and
        // one of 33 gives -1 with `kinds` untouched.
        if (count > room)
            return -1;
        for (int32_t i = 0; i < count; ++i)
            kinds[i] = KindOfParameter(common, rpc->parameters[size_t(i)].first, rpc->parameters[size_t(i)].second);
        return count;
    }
    MonoMethodSignature* signature = mono_method_signature(method);
    if (!signature)
        return 0;
    const int32_t count = static_cast<int32_t>(mono_signature_get_param_count(signature));
    if (count > room)
        return -1;
    // Mono's cursor through the parameters: it must start as null, and each call below moves it on
    // by one.
    void* iterator = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        MonoType* type = mono_signature_get_params(signature, &iterator);
        MonoClass* klass = type ? mono_class_from_mono_type(type) : nullptr;
        // A missing type gets code 0, which KindOfParameter answers as unsupported.
        const int32_t code = type ? mono_type_get_type(type) : 0;
        // Mono returns the array's own class here; it is reduced to the element class that
        // KindOfParameter compares.
        if (code == MONO_TYPE_SZARRAY && klass)
            klass = mono_class_get_element_class(klass);
        kinds[i] = KindOfParameter(common, code, klass);
    }
    return count;
}

// The scratch blocks of the calls: kept between calls, emptied after each.
// A call made from a called method (a nested dispatch) takes blocks of its own.
class RPCScratch
{
public:
    RPCScratch() : m_List(Take()) {}
    ~RPCScratch()
    {
        // The address tells which case Take chose: the shared list is emptied and given back, any
        // other was allocated for this call alone.
        if (&m_List == &Shared())
        {
            m_List.Release(false);
            InUse() = false;
        }
        else
            delete &m_List;
    }
    RPCScratch(const RPCScratch&) = delete;
    RPCScratch& operator=(const RPCScratch&) = delete;
    TempBlockList& Get() { return m_List; }

private:
    static TempBlockList& Shared()
    {
        static TempBlockList list(kRPCArgumentBlockSize);
        return list;
    }
    static bool& InUse()
    {
        static bool inUse = false;
        return inUse;
    }
    static TempBlockList& Take()
    {
        // While an outer call's method runs, its arguments still lie in the shared blocks. A
        // nested call that used them would overwrite those and empty the list at its end, so it
        // gets a list on the heap.
        if (InUse())
            return *new TempBlockList(kRPCArgumentBlockSize);
        InUse() = true;
        return Shared();
    }
    TempBlockList& m_List;
};

// The managed argument of a value read: value types by address, strings and
// byte arrays as new managed objects.
void* ManagedArgument(const RPCArgument& argument, MonoDomain* domain)
{
    switch (argument.kind)
    {
    // The length is passed along, so the bytes need no terminator. A null value becomes a null
    // managed string.
    case RPCParameterKind::kString:
        return argument.value ? mono_string_new_len(domain, static_cast<const char*>(argument.value),
                                                    static_cast<unsigned>(argument.size))
                              : nullptr;
    case RPCParameterKind::kByteArray:
    {
        MonoArray* array = mono_array_new(domain, mono_get_byte_class(), argument.size);
        // A size of zero still gives the method an empty array, not null; only the copy is left
        // out.
        if (array && argument.size > 0)
            std::memcpy(mono_array_addr_with_size(array, 1, 0), argument.value, argument.size);
        return array;
    }
    // Mono takes value types as pointers to their data, so the storage behind the argument has to
    // stay alive until the invocation returns.
    default: return argument.value;
    }
}
} // namespace

RPCMethodLookup FindRPCMethodForView(Velto::Component& component, const char* name, NetworkView& view,
                                     MonoMethod*& method)
{
    // Cleared first, so `method` is non-null only together with kFound.
    method = nullptr;
    if (!Object::IsDerivedFrom(&component, CLASS_MonoBehaviour))
    {
        LogRPCError("RPC call failed because the observed object is not a script.", __LINE__, view.GetGameObject(),
                    RPCFault::kCaller);
        return RPCMethodLookup::kError;
    }
    auto& behaviour = static_cast<MonoBehaviour&>(component);
    MonoMethod* found = behaviour.FindMethod(name);
    if (found)
    {
        // An unmarked method is an error and not kNotHere: it ends the caller's search, even if a
        // later script has a marked method of that name.
        if (FindRPCMethod(behaviour, found))
        {
            method = found;
            return RPCMethodLookup::kFound;
        }
        LogRPCError(FormatString("RPC call failed because the function '%s' in '%s' does not have the RPC attribute. "
                                 "You need to add the RPC attribute in front of the function declaration",
                                 name, behaviour.GetScriptClassName().c_str()),
                    __LINE__, view.GetGameObject(), RPCFault::kCaller);
        return RPCMethodLookup::kError;
    }
    // With a live instance, a missing name only means that another script may have it. Without one
    // the script itself did not load, which is no fault of the caller.
    if (behaviour.GetInstance())
        return RPCMethodLookup::kNotHere;
    LogRPCError(FormatString("RPC call failed because the script couldn't be loaded. The function was '%s'.", name),
                __LINE__, view.GetGameObject(), RPCFault::kLocal);
    return RPCMethodLookup::kError;
}

// True only when the method ran without an exception. False lets ReceiveScriptRPC try the next
// script.
bool UnpackRPCArguments(MonoBehaviour& behaviour, MonoMethod* method, BitStream& stream, const SystemAddress& sender,
                        const NetworkViewID& viewID, double timestamp, NetworkView* view)
{
    NetworkMessageInfo info;
    info.timestamp = timestamp;
    NetworkManager* manager = GetNetworkManagerOrNull();
    info.sender = manager ? manager->GetPlayerNumber(sender) : kNoPlayer;
    info.viewID = viewID;

    RPCParameterKind kinds[kMaxRPCParameters];
    RPCArgument arguments[kMaxRPCParameters];
    const int32_t parameterCount = ParameterKinds(behaviour, method, kinds, kMaxRPCParameters);
    // With too many parameters `walked` becomes 0, so the unfilled `kinds` are never read.
    bool mismatched = parameterCount < 0;
    const int32_t walked = mismatched ? 0 : parameterCount;

    // Released whatever way the call ends.
    RPCScratch scratch;
    const RPCArgumentsResult read =
        ReadRPCArguments(stream, kinds, static_cast<size_t>(walked), info, scratch.Get(), arguments);
    mismatched = mismatched || read.mismatched;
    MonoObject* instance = behaviour.GetInstance();
    // The method runs only with a complete set of matching arguments and a live instance, never
    // with part of them.
    if (read.ok && !mismatched && instance)
    {
        MonoDomain* domain = mono_domain_get();
        void* managed[kMaxRPCParameters];
        for (int32_t i = 0; i < walked; ++i)
            managed[i] = ManagedArgument(arguments[i], domain);
        // Given this pointer, Mono reports a managed exception here instead of letting it unwind
        // through native code.
        MonoObject* exception = nullptr;
        MonoObject* returned = mono_runtime_invoke(method, instance, walked ? managed : nullptr, &exception);
        if (exception)
        {
            // In full within the caller's budget; past it only counted.
            if (!gReceivingFrom || !manager || manager->MayLogAboutPeer(gReceivingFrom->sender))
                LogManagedException(exception, behaviour.GetInstanceID());
            return false;
        }
        // A void method or a null result leaves nothing to start.
        if (returned)
            behaviour.StartCoroutineFromReturnValue(method, returned);
        return true;
    }
    // `view` is null when CallOnNetworkInstantiate is the caller. That picks the log context here,
    // and below makes the fault local, since no peer chose that method.
    const Object* context = view ? static_cast<const Object*>(view->GetGameObject())
                                 : static_cast<const Object*>(behaviour.GetGameObject());
    LogRPCError(FormatString("Failed to invoke arriving RPC method because the parameters didn't match the function "
                             "declaration. '%s' of '%s'.",
                             mono_method_get_name(method), behaviour.GetScriptClassName().c_str()),
                __LINE__, context, view ? RPCFault::kCaller : RPCFault::kLocal);
    return false;
}

void ReceiveScriptRPC(Velto::GameObject& gameObject, const char* name, BitStream& stream, const SystemAddress& sender,
                      const NetworkViewID& viewID, double timestamp, NetworkView& view)
{
    ReceivingFrom receiving(sender);
    // Each candidate script reads the arguments from this same offset.
    const size_t start = stream.GetReadOffset();
    // Taken before any script runs, because the pointer may be dead afterwards while the ID can
    // still be looked up.
    const int32_t gameObjectID = gameObject.GetInstanceID();
    Velto::GameObject* current = &gameObject;
    bool found = false;
    // By index, the game object looked up again each time: a called method
    // may add or remove components, or destroy the object.
    bool called = false;
    for (int32_t i = 0;; ++i)
    {
        if (called)
        {
            Object* live = Object::LookupInstanceID(gameObjectID);
            if (!live || !Object::IsDerivedFrom(live, CLASS_GameObject))
                return;
            current = static_cast<Velto::GameObject*>(live);
            called = false;
        }
        // Checked anew on each pass, as the count may have changed during a call.
        if (i >= current->GetComponentCount())
            break;
        if (current->GetComponentClassIDAtIndex(i) != CLASS_MonoBehaviour)
            continue;
        Velto::Component* component = current->GetComponentAtIndex(i);
        if (!component)
            continue;
        MonoMethod* method = nullptr;
        const RPCMethodLookup lookup = FindRPCMethodForView(*component, name, view, method);
        if (lookup == RPCMethodLookup::kError)
        {
            receiving.CountIfRefused();
            return;
        }
        if (lookup == RPCMethodLookup::kNotHere)
            continue;
        // Set even if the call then fails, so that a mismatch is not also reported as a missing
        // function.
        found = true;
        called = true;
        stream.SetReadOffset(start);
        // The first success ends the walk, and nothing is counted as refused. If script A declares
        // an int and script B a string under the same name, a sent string may fail on A and still
        // be taken by B.
        if (UnpackRPCArguments(static_cast<MonoBehaviour&>(*component), method, stream, sender, viewID, timestamp,
                               &view))
            return;
    }
    if (!found)
        LogRPCError(FormatString("RPC call failed because the function '%s' does not exist in any script attached "
                                 "to'%s'",
                                 name, current->GetName()),
                    __LINE__, current, RPCFault::kCaller);
    // Reached when no script completed the call. If the only failures were exceptions, `refused`
    // is still false and nothing is counted.
    receiving.CountIfRefused();
}

namespace
{
// Depth first: an object's own scripts run before those of its children.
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
                            __LINE__, gameObject, RPCFault::kLocal);
                // One missing script does not keep the object's other scripts from being called.
                continue;
            }
            const ScriptMethod* entry = behaviour.GetMethodAt(kScriptOnNetworkInstantiate);
            if (!entry || !entry->method)
                continue;
            BitStream empty;
            // The result is ignored, so a failure in one script does not stop the rest.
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
    // Exceptions and errors from the new object's scripts use the sender's log quota, but no
    // refusal is counted on this path.
    ReceivingFrom receiving(sender);
    if (Transform* transform = root.QueryComponent<Transform>())
        CallOnNetworkInstantiateIn(*transform, sender, timestamp);
}
