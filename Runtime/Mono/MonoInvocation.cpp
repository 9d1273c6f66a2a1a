/*
 * Carries calls from native code into managed methods and turns a managed exception into a log
 * entry and a null result. The static helpers all end in InvokeMonoMethodLogged, while script
 * calls go through InvokeScriptMethodChecked, which checks target and parameter count and then
 * either passes the argument directly or hands the call to a managed reflection helper.
 * FitScriptArgument makes that choice. The reflection helpers come from the manager's common
 * classes, so script calls that need conversion depend on the assemblies being loaded first.
 */
#include "Runtime/Mono/MonoInvocation.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
int32_t InstanceIDOf(Object* object)
{
    return object ? object->GetInstanceID() : 0;
}

// The identifier behind a managed engine object; 0 for any other managed object,
// which has no such field.
int32_t ManagedInstanceID(MonoObject* instance)
{
    // The manager or its class table may not be set up yet, so both are tested before the cast.
    // The field read is valid only for instances of the engine's Object class or a class derived
    // from it.
    MonoManager* manager = GetMonoManagerPtr();
    MonoClass* engineObject = manager ? manager->GetCommonClasses().engineObject : nullptr;
    if (!instance || !engineObject || !mono_class_is_subclass_of(mono_object_get_class(instance), engineObject, false))
        return 0;
    return AsManagedEngineObject(instance)->instanceID;
}

bool InvocationIsPrimitiveTypeCode(int typeCode)
{
    return typeCode >= MONO_TYPE_BOOLEAN && typeCode <= MONO_TYPE_R8;
}

} // namespace

// *passed may be written even when the answer is false, so callers must go by the return value.
// The runtime takes value types as a pointer to their raw data and references as the object
// itself, hence the unboxing in one branch only.
bool FitScriptArgument(MonoType* parameterType, MonoObject* argument, void** passed)
{
    MonoClass* argumentClass = mono_object_get_class(argument);
    MonoClass* parameterClass = mono_class_from_mono_type(parameterType);
    const int typeCode = mono_type_get_type(parameterType);
    if (InvocationIsPrimitiveTypeCode(typeCode) || typeCode == MONO_TYPE_VALUETYPE)
    {
        // Classes must be identical, with no widening: a boxed Int32 for a Single parameter
        // answers false, and the caller then lets reflection convert it.
        if (argumentClass != parameterClass)
            return false;
        *passed = mono_object_unbox(argument);
        return true;
    }
    if (typeCode == MONO_TYPE_STRING)
    {
        *passed = argument;
        return argumentClass == mono_get_string_class();
    }
    *passed = argument;
    if (typeCode == MONO_TYPE_OBJECT)
        return true;
    // The last argument leaves interfaces out, so an object passed for an interface parameter is
    // not matched here and takes the reflection path.
    if (mono_type_is_reference(parameterType))
        return mono_class_is_subclass_of(argumentClass, parameterClass, false);
    return false;
}

MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments)
{
    MonoObject* exception = nullptr;
    return InvokeMonoMethodLogged(method, arguments, &exception);
}

// A null result alone does not tell failure from a void method or a method that returned null;
// only the exception slot does. The slot must be a real pointer, since it is cleared before the
// call.
MonoObject* InvokeMonoMethodLogged(MonoMethod* method, void** arguments, MonoObject** exception)
{
    *exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, exception);
    if (*exception)
    {
        LogManagedException(*exception);
        return nullptr;
    }
    return result;
}

MonoObject* CallStaticMethodByName(const char* className, const char* methodName, void** arguments,
                                   MonoObject** exception)
{
    *exception = nullptr;
    // When the lookup fails the slot is already null, so a caller sees a null result with no
    // exception.
    MonoMethod* method = FindMethodInEngineNamespaces(className, methodName);
    ErrorReturnIf(
        !method, FormatString("Couldn't call method %s because the class %s couldn't be found.", methodName, className),
        nullptr);
    return InvokeMonoMethodLogged(method, arguments, exception);
}

MonoObject* CallStaticMethodByNameLogged(const char* className, const char* methodName, void** arguments)
{
    MonoObject* exception = nullptr;
    return CallStaticMethodByName(className, methodName, arguments, &exception);
}

MonoObject* InvokeScriptMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                      Object* context)
{
    const int32_t contextID = InstanceIDOf(context);
    ErrorObjectReturnIf(!method, "Failed to call function because it was null", contextID, nullptr);
    const char* methodName = mono_method_get_name(method);
    const bool isStatic = (mono_method_get_flags(method, nullptr) & MONO_METHOD_ATTR_STATIC) != 0;
    if (!isStatic)
    {
        ErrorObjectReturnIf(!instance,
                            FormatString("Failed to call function %s because the instance was null", methodName),
                            contextID, nullptr);
        // For an instance method the class passed in is ignored and may be null; the object's own
        // class is what the messages and the call use.
        klass = mono_object_get_class(instance);
    }
    else
    {
        ErrorObjectReturnIf(!klass, FormatString("Failed to call function %s because the class was null", methodName),
                            contextID, nullptr);
        // Dropping the instance also means that an exception from a static method is logged with
        // instance ID 0.
        instance = nullptr;
    }

    MonoMethodSignature* signature = mono_method_signature(method);
    const uint32_t parameterCount = mono_signature_get_param_count(signature);
    // Both argument arrays live at function level because passedArguments points into one of them
    // until the invoke below.
    void* arguments[1] = {nullptr};
    void** passedArguments = nullptr;
    MonoMethod* invoked = method;
    MonoObject* invokedInstance = instance;
    void* fallbackArguments[3] = {nullptr, nullptr, nullptr};
    // A method without parameters is called even when an argument was given; the argument is
    // dropped and passedArguments stays null.
    if (parameterCount != 0)
    {
        if (parameterCount != 1 || !argument)
        {
            std::string message =
                FormatString("Failed to call function %s of class %s\n", methodName, mono_class_get_name(klass));
            if (!argument)
                message += FormatString("Calling function %s with no parameters but the function requires %d.",
                                        methodName, static_cast<int>(parameterCount));
            else
                message += FormatString("Calling function %s with 1 parameter but the function requires %d.",
                                        methodName, static_cast<int>(parameterCount));
            ErrorStringObject(message, contextID);
            return nullptr;
        }
        void* iterator = nullptr;
        MonoType* parameterType = mono_signature_get_params(signature, &iterator);
        if (FitScriptArgument(parameterType, argument, &arguments[0]))
        {
            passedArguments = arguments;
        }
        else
        {
            // Reflection converts what does not fit as it is.
            const CommonScriptingClasses& common = GetMonoManager().GetCommonClasses();
            MonoString* name = CreateScriptingString(methodName);
            if (!isStatic)
            {
                // The helpers are static and take three arguments: the target (object or type),
                // the method name and the raw argument. That is why invokedInstance becomes null
                // while instance is kept for the exception log.
                invoked = common.invokeMember;
                fallbackArguments[0] = instance;
            }
            else
            {
                invoked = common.invokeStatic;
                fallbackArguments[0] = mono_type_get_object(mono_domain_get(), mono_class_get_type(klass));
            }
            fallbackArguments[1] = name;
            fallbackArguments[2] = argument;
            passedArguments = fallbackArguments;
            invokedInstance = nullptr;
            ErrorObjectReturnIf(!invoked, "Failed to call function because it was null", contextID, nullptr);
        }
    }

    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(invoked, invokedInstance, passedArguments, &exception);
    if (exception)
    {
        LogManagedException(exception, ManagedInstanceID(instance));
        return nullptr;
    }
    return result;
}

// The search starts at the most derived class, so a method there hides one of the same name in a
// base class. Parameters are not compared: among overloads in one class, the first one enumerated
// wins.
MonoMethod* FindInstanceMethodByName(MonoClass* klass, const char* methodName)
{
    for (; klass; klass = mono_class_get_parent(klass))
    {
        void* iterator = nullptr;
        while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
        {
            if ((mono_method_get_flags(method, nullptr) & MONO_METHOD_ATTR_STATIC) == 0 &&
                std::strcmp(mono_method_get_name(method), methodName) == 0)
                return method;
        }
    }
    return nullptr;
}

MonoObject* InvokeMethodByNameChecked(MonoObject* instance, const char* methodName, MonoObject* argument,
                                      Object* context)
{
    ErrorObjectReturnIf(!instance, FormatString("Failed to call function %s because the instance was null", methodName),
                        InstanceIDOf(context), nullptr);
    MonoClass* klass = mono_object_get_class(instance);
    // A name that is not found arrives as a null method, which InvokeScriptMethodChecked reports.
    return InvokeScriptMethodChecked(klass, instance, FindInstanceMethodByName(klass, methodName), argument, context);
}

// A failed class lookup may be passed straight in: a null class gives a null object.
MonoObject* NewManagedObject(MonoClass* klass)
{
    return klass ? mono_object_new(mono_domain_get(), klass) : nullptr;
}
