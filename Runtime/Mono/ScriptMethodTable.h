#pragma once
// The script method table: for one script class, the managed methods the
// engine calls by fixed index (Update, Awake, Start ...) followed by one entry
// per engine message, each with its cached call thunk, plus the map from
// method name to method. Built once per script asset; every script component
// bound to the script borrows it, so name lookups never happen per frame.
//
// Also the method searches over a class and its base classes.

#include "Runtime/Mono/MonoIncludes.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Fixed entries, in table order.
enum ScriptMethodIndex : int32_t
{
    kScriptUpdate = 0,
    kScriptLateUpdate = 1,
    kScriptFixedUpdate = 2,
    kScriptAwake = 3,
    kScriptStartNotCoroutine = 4,
    kScriptMainNotCoroutine = 5,
    kScriptOnRenderObject = 6,
    kScriptOnEnable = 7,
    kScriptOnDisable = 8,
    kScriptOnDisableInternal = 9,
    kScriptStart = 10,
    kScriptMain = 11,
    kScriptOnRenderImage = 12,
    kScriptOnDrawGizmos = 13,
    kScriptOnGUI = 14,
    kScriptOnValidate = 15,
    kScriptOnSerializeNetworkView = 16,
    kScriptOnNetworkInstantiate = 17,
    kScriptOnDestroy = 18,
    kScriptFixedMethodCount = 19,
};

// The thunk shape a method is called through. The runtime's unmanaged thunks
// take the arguments in their native form (a float in a float register), so
// the C signature must match the managed one exactly; methods whose shape is
// none of these go through the runtime's reflective invoke. The result is
// nothing, a reference, or (without an argument) a bool, as an enumerator's
// MoveNext returns.
enum class ScriptThunkKind : uint8_t
{
    kNotResolved,
    kInvokeOnly,
    kNoArgument,
    kIntArgument,
    kBoolArgument,
    kFloatArgument,
    kObjectArgument,
};

// A managed method with its call thunk, resolved once (on the main thread,
// when it is first called) and kept for the life of the table.
struct ScriptMethod
{
    MonoMethod* method = nullptr;
    void* thunk = nullptr;
    ScriptThunkKind kind = ScriptThunkKind::kNotResolved;
    // The managed return type is a reference (an enumerator may start a coroutine).
    bool returnsObject = false;
    // The managed return type is bool.
    bool returnsBool = false;
    int32_t parameterCount = 0;

    explicit operator bool() const { return method != nullptr; }
};

// Transparent: messages look names up as they come, with no string made per lookup.
typedef std::map<std::string, MonoMethod*, std::less<>> ScriptMethodNameMap;

struct ScriptMethodTable
{
    // 19 fixed entries, then entry 19 + n for engine message n.
    std::vector<ScriptMethod> methods;
    // Every instance method of the class and its bases (up to VeltoEngine.MonoBehaviour), by name; most derived wins.
    ScriptMethodNameMap nameMap;
    // A method of the name map that carries the RPC attribute, with its
    // parameters' type codes and classes (the element class for an array),
    // so that a call needs no signature lookups.
    struct RPCMethod
    {
        MonoMethod* method = nullptr;
        std::vector<std::pair<int32_t, MonoClass*>> parameters;
        friend bool operator<(const RPCMethod& a, const RPCMethod& b) { return a.method < b.method; }
    };
    // Sorted by method.
    std::vector<RPCMethod> rpcMethods;

    void Clear()
    {
        methods.clear();
        nameMap.clear();
        rpcMethods.clear();
    }
    // Null when the method does not carry the RPC attribute.
    const RPCMethod* FindRPCMethod(MonoMethod* method) const
    {
        RPCMethod key;
        key.method = method;
        const auto found = std::lower_bound(rpcMethods.begin(), rpcMethods.end(), key);
        return found != rpcMethods.end() && found->method == method ? &*found : nullptr;
    }
    const ScriptMethod* Get(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < methods.size() && methods[static_cast<size_t>(index)].method
                   ? &methods[static_cast<size_t>(index)]
                   : nullptr;
    }
    bool Has(int32_t index) const { return Get(index) != nullptr; }
};

// Fills the thunk of the entry (once); main thread, runtime running.
void ResolveScriptMethodThunk(ScriptMethod& method);

// Calls the method on the instance with no argument or with the one argument
// the kind names; an exception (also the thunk's out-parameter) goes to
// LogManagedException with the context. Returns the method's reference result,
// null for void methods and after an exception.
MonoObject* InvokeScriptMethod(ScriptMethod& method, MonoObject* instance, int32_t contextInstanceID);
// The same without logging: a thrown exception lands in *exception (null otherwise).
MonoObject* InvokeScriptMethodUnlogged(ScriptMethod& method, MonoObject* instance, MonoObject** exception);
// One argument: value points at the raw int32, bool (one byte) or float, or
// is the managed object, as the method's parameter needs.
MonoObject* InvokeScriptMethodWithArgument(ScriptMethod& method, MonoObject* instance, void* value,
                                           int32_t contextInstanceID);
// A parameterless method returning bool: true only when it returned true
// without throwing. A thrown exception is not logged but handed back in
// *exception (null otherwise), for callers that decide later whether and
// with which context to log it.
bool InvokeScriptMethodReturningBool(ScriptMethod& method, MonoObject* instance, MonoObject** exception);

// ---- Searches over a class and its base classes, first match

// Static or instance, any parameter count.
MonoMethod* FindMethodByName(MonoClass* klass, const char* name);
MonoMethod* FindParameterlessInstanceMethod(MonoClass* klass, const char* name);
// For "get_Current", which enumerators may implement under a qualified interface name.
MonoMethod* FindInstanceMethodEndingWith(MonoClass* klass, const char* suffix);
// Adds every instance method of the class and its bases, stopping before
// `stopAt` (null: up to the root); names already present keep their method.
void CollectInstanceMethods(MonoClass* klass, MonoClass* stopAt, ScriptMethodNameMap& out);

// Parameter count of a method.
int32_t GetMethodParameterCount(MonoMethod* method);
// The class of parameter i (0-based), null when there is none.
MonoClass* GetMethodParameterClass(MonoMethod* method, int32_t index);
MonoType* GetMethodParameterType(MonoMethod* method, int32_t index);
