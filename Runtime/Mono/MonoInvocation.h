#pragma once
// Calls from native code into managed code. Main thread. A managed exception
// never leaves these operations: it is logged (LogManagedException) and the
// call answers null.

#include "Runtime/Mono/MonoIncludes.h"

class Object;

// Runtime invoke of a static method with no instance.
MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments);
// The same; the exception lands in the caller's slot too.
MonoObject* InvokeMonoMethodLogged(MonoMethod* method, void** arguments, MonoObject** exception);
// A static method of a class found by FindMethodInEngineNamespaces; a missing
// class or method logs "Couldn't call method %s because the class %s couldn't be found.".
MonoObject* CallStaticMethodByName(const char* className, const char* methodName, void** arguments,
                                   MonoObject** exception);
MonoObject* CallStaticMethodByNameLogged(const char* className, const char* methodName, void** arguments);

// Calls a script method with no argument or one. The argument goes in as it
// is when it fits the parameter, else through SetupCoroutine.InvokeMember /
// InvokeStatic, which convert it. Messages name the context object.
MonoObject* InvokeScriptMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                      Object* context);
// Whether the argument goes to a parameter of this type as it is: the same
// primitive or value type (unboxed), a string, anything for System.Object, or
// a reference whose class is the parameter's or derives from it. *passed is
// what the runtime's invoke and the call thunks take for it.
bool FitScriptArgument(MonoType* parameterType, MonoObject* argument, void** passed);
// The instance method of that exact name on the instance's class or a base class.
MonoObject* InvokeMethodByNameChecked(MonoObject* instance, const char* methodName, MonoObject* argument,
                                      Object* context);
// An instance method declared on the class or a base class, by exact name; null when none.
MonoMethod* FindInstanceMethodByName(MonoClass* klass, const char* methodName);

// A new object of the class in the current domain; no constructor runs.
MonoObject* NewManagedObject(MonoClass* klass);
