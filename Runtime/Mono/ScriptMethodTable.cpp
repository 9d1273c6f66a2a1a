/*
 * Turns managed methods into calls the engine can make cheaply, and searches class hierarchies for
 * them. On its first call an entry is classified by signature and, where the shape fits, given an
 * unmanaged thunk; later calls reuse that choice. Each invoke function resolves first, then takes
 * either the thunk cast to the matching C signature or the runtime's reflective invoke. Exceptions
 * come back through an out-parameter and are either logged here or handed to the caller. The
 * searches start at the given class and climb through its parents.
 */
#include "Runtime/Mono/ScriptMethodTable.h"

#include "Runtime/Scripting/ScriptingUtility.h"

#include <cstring>

namespace
{
bool IsStatic(MonoMethod* method)
{
    return (mono_method_get_flags(method, nullptr) & MONO_METHOD_ATTR_STATIC) != 0;
}

// Only int, bool, float and references have a thunk shape. Another value type, such as a struct,
// an enum or a double, yields kInvokeOnly.
ScriptThunkKind ArgumentKind(MonoType* type)
{
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_I4: return ScriptThunkKind::kIntArgument;
    case MONO_TYPE_BOOLEAN: return ScriptThunkKind::kBoolArgument;
    case MONO_TYPE_R4: return ScriptThunkKind::kFloatArgument;
    default: return mono_type_is_reference(type) ? ScriptThunkKind::kObjectArgument : ScriptThunkKind::kInvokeOnly;
    }
}

MonoObject* LogIfThrown(MonoObject* result, MonoObject* exception, int32_t contextInstanceID)
{
    if (exception)
    {
        LogManagedException(exception, contextInstanceID);
        return nullptr;
    }
    return result;
}

// The thunk call for one argument of type A.
template <class A>
MonoObject* CallThunk(const ScriptMethod& method, MonoObject* instance, A argument, MonoException** exception)
{
    // The cast must agree with the managed return type, so void and reference results are called
    // through different signatures. A bool result cannot arrive here, because resolving sends bool
    // methods with a parameter to the reflective invoke.
    if (method.returnsObject)
        return reinterpret_cast<MonoObject* (*)(MonoObject*, A, MonoException**)>(method.thunk)(instance, argument,
                                                                                                exception);
    reinterpret_cast<void (*)(MonoObject*, A, MonoException**)>(method.thunk)(instance, argument, exception);
    return nullptr;
}
} // namespace

int32_t GetMethodParameterCount(MonoMethod* method)
{
    return method ? static_cast<int32_t>(mono_signature_get_param_count(mono_method_signature(method))) : 0;
}

MonoType* GetMethodParameterType(MonoMethod* method, int32_t index)
{
    if (!method || index < 0 || index >= GetMethodParameterCount(method))
        return nullptr;
    // The signature can only be walked from its start, so reaching parameter 1 takes two steps of
    // the iterator. The range check above guarantees that the walk ends on a real parameter.
    void* iterator = nullptr;
    MonoType* type = nullptr;
    for (int32_t i = 0; i <= index; ++i)
        type = mono_signature_get_params(mono_method_signature(method), &iterator);
    return type;
}

MonoClass* GetMethodParameterClass(MonoMethod* method, int32_t index)
{
    MonoType* type = GetMethodParameterType(method, index);
    return type ? mono_class_from_mono_type(type) : nullptr;
}

void ResolveScriptMethodThunk(ScriptMethod& entry)
{
    // The kind doubles as the resolved mark, so repeated calls cost one comparison. An entry
    // without a method stays unresolved, and the invoke functions do not test for that: callers
    // must pass an entry that holds a method.
    if (entry.kind != ScriptThunkKind::kNotResolved || !entry.method)
        return;
    entry.parameterCount = GetMethodParameterCount(entry.method);
    MonoType* returnType = mono_signature_get_return_type(mono_method_signature(entry.method));
    const bool returnsVoid = mono_type_get_type(returnType) == MONO_TYPE_VOID;
    entry.returnsObject = !returnsVoid && mono_type_is_reference(returnType);
    entry.returnsBool = mono_type_get_type(returnType) == MONO_TYPE_BOOLEAN;
    // A method of a value type takes its receiver unboxed, which the thunk
    // would be handed boxed: the runtime's invoke unboxes it.
    const bool valueTypeReceiver = mono_class_is_valuetype(mono_method_get_class(entry.method));
    ScriptThunkKind kind = ScriptThunkKind::kInvokeOnly;
    // Examples: "void F(float)" becomes kFloatArgument, "IEnumerator F()" and "bool F()" become
    // kNoArgument, while "int F()", "bool F(int)" and "void F(int, int)" stay kInvokeOnly. A shape
    // added here needs a matching cast in the invoke functions.
    if (IsStatic(entry.method) || valueTypeReceiver || (!returnsVoid && !entry.returnsObject && !entry.returnsBool) ||
        entry.parameterCount > 1 || (entry.returnsBool && entry.parameterCount != 0))
        kind = ScriptThunkKind::kInvokeOnly;
    else if (entry.parameterCount == 0)
        kind = ScriptThunkKind::kNoArgument;
    else
        kind = ArgumentKind(GetMethodParameterType(entry.method, 0));
    if (kind != ScriptThunkKind::kInvokeOnly)
    {
        // Without a thunk the entry falls back to the reflective invoke, so any other kind implies
        // a thunk that can be called.
        entry.thunk = mono_method_get_unmanaged_thunk(entry.method);
        if (!entry.thunk)
            kind = ScriptThunkKind::kInvokeOnly;
    }
    entry.kind = kind;
}

MonoObject* InvokeScriptMethodUnlogged(ScriptMethod& method, MonoObject* instance, MonoObject** exception)
{
    ResolveScriptMethodThunk(method);
    *exception = nullptr;
    if (method.kind == ScriptThunkKind::kNoArgument)
    {
        MonoException* thrown = nullptr;
        MonoObject* result = nullptr;
        // Three casts for three return shapes. The bool is called with its true signature but
        // dropped, leaving the result null; InvokeScriptMethodReturningBool is the way to read it.
        if (method.returnsObject)
            result = reinterpret_cast<MonoObject* (*)(MonoObject*, MonoException**)>(method.thunk)(instance, &thrown);
        else if (method.returnsBool)
            reinterpret_cast<MonoBoolean (*)(MonoObject*, MonoException**)>(method.thunk)(instance, &thrown);
        else
            reinterpret_cast<void (*)(MonoObject*, MonoException**)>(method.thunk)(instance, &thrown);
        *exception = reinterpret_cast<MonoObject*>(thrown);
        return thrown ? nullptr : result;
    }
    MonoObject* result = mono_runtime_invoke(method.method, instance, nullptr, exception);
    return *exception ? nullptr : result;
}

MonoObject* InvokeScriptMethod(ScriptMethod& method, MonoObject* instance, int32_t contextInstanceID)
{
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeScriptMethodUnlogged(method, instance, &exception);
    return LogIfThrown(result, exception, contextInstanceID);
}

MonoObject* InvokeScriptMethodWithArgument(ScriptMethod& method, MonoObject* instance, void* value,
                                           int32_t contextInstanceID)
{
    ResolveScriptMethodThunk(method);
    MonoException* thrown = nullptr;
    MonoObject* result = nullptr;
    switch (method.kind)
    {
    case ScriptThunkKind::kIntArgument:
        result = CallThunk<int32_t>(method, instance, *static_cast<const int32_t*>(value), &thrown);
        break;
    case ScriptThunkKind::kBoolArgument:
        result = CallThunk<MonoBoolean>(method, instance, *static_cast<const MonoBoolean*>(value), &thrown);
        break;
    case ScriptThunkKind::kFloatArgument:
        result = CallThunk<float>(method, instance, *static_cast<const float*>(value), &thrown);
        break;
    // A reference is passed as the pointer itself, whereas the cases above read the raw value that
    // the pointer addresses.
    case ScriptThunkKind::kObjectArgument:
        result = CallThunk<MonoObject*>(method, instance, static_cast<MonoObject*>(value), &thrown);
        break;
    default:
    {
        // The reflective invoke follows the same convention as this function's parameter: a
        // pointer to the raw data for value types, the object itself for references. So the value
        // goes in unchanged, and a parameterless method simply ignores it.
        void* arguments[1] = {value};
        MonoObject* exception = nullptr;
        result =
            mono_runtime_invoke(method.method, instance, method.parameterCount != 0 ? arguments : nullptr, &exception);
        return LogIfThrown(result, exception, contextInstanceID);
    }
    }
    return LogIfThrown(result, reinterpret_cast<MonoObject*>(thrown), contextInstanceID);
}

bool InvokeScriptMethodReturningBool(ScriptMethod& method, MonoObject* instance, MonoObject** exception)
{
    ResolveScriptMethodThunk(method);
    *exception = nullptr;
    if (method.kind == ScriptThunkKind::kNoArgument && method.returnsBool)
    {
        MonoException* thrown = nullptr;
        const MonoBoolean result =
            reinterpret_cast<MonoBoolean (*)(MonoObject*, MonoException**)>(method.thunk)(instance, &thrown);
        *exception = reinterpret_cast<MonoObject*>(thrown);
        return !thrown && result != 0;
    }
    MonoObject* result = mono_runtime_invoke(method.method, instance, nullptr, exception);
    // The reflective invoke boxes a bool result. The return type is checked before unboxing, so a
    // boxed int or another object is not read as a bool.
    if (*exception || !result || !method.returnsBool)
        return false;
    return *static_cast<const MonoBoolean*>(mono_object_unbox(result)) != 0;
}

// Overloads are not told apart: within one class the first method enumerated under the name wins,
// and a derived class hides its bases.
MonoMethod* FindMethodByName(MonoClass* klass, const char* name)
{
    for (; klass; klass = mono_class_get_parent(klass))
    {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            if (std::strcmp(mono_method_get_name(method), name) == 0)
                return method;
        }
    }
    return nullptr;
}

MonoMethod* FindParameterlessInstanceMethod(MonoClass* klass, const char* name)
{
    for (; klass; klass = mono_class_get_parent(klass))
    {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            if (!IsStatic(method) && GetMethodParameterCount(method) == 0 &&
                std::strcmp(mono_method_get_name(method), name) == 0)
                return method;
        }
    }
    return nullptr;
}

MonoMethod* FindInstanceMethodEndingWith(MonoClass* klass, const char* suffix)
{
    const size_t suffixLength = std::strlen(suffix);
    for (; klass; klass = mono_class_get_parent(klass))
    {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            const char* name = mono_method_get_name(method);
            const size_t length = std::strlen(name);
            // The length test keeps the compare from starting before the name. For
            // "System.Collections.IEnumerator.get_Current", 42 characters, and the suffix
            // "get_Current", 11 characters, the compare starts at offset 31 and matches; a plain
            // "get_Current" matches at offset 0.
            if (!IsStatic(method) && length >= suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0)
                return method;
        }
    }
    return nullptr;
}

void CollectInstanceMethods(MonoClass* klass, MonoClass* stopAt, ScriptMethodNameMap& out)
{
    for (; klass && klass != stopAt; klass = mono_class_get_parent(klass))
    {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            // emplace leaves an existing key alone, and the walk runs from derived to base, so an
            // override keeps its place over the base method. Of several overloads in one class,
            // the first enumerated stays.
            if (!IsStatic(method))
                out.emplace(mono_method_get_name(method), method);
        }
    }
}
