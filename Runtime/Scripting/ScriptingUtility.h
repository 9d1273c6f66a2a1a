#pragma once
// Conversions and services every part of the scripting bridge uses: managed
// strings and arrays, classes, tags, constructors, and the one routine that
// turns a managed exception into a log entry with file and line.

#include "Runtime/Mono/MonoIncludes.h"

#include <cstdint>
#include <string>

// ---- Strings

// A new managed string; text that is not valid UTF-8 gives an empty string, never null.
MonoString* CreateScriptingString(const char* text);
MonoString* CreateScriptingStringFromStdString(const std::string& text);
MonoString* CreateScriptingStringFromPointer(const char* const* field);
// UTF-8; empty for null. Short ASCII strings are copied without the runtime's conversion.
std::string ScriptingStringToStdString(MonoString* string);
// The tag number of the name; an unknown name raises VeltoException "Tag: %s is not defined!".
int32_t ScriptingStringToTag(MonoString* name);

// ---- Arrays

int32_t GetScriptingArrayLength(MonoArray* array);
int32_t GetScriptingArrayLengthOrZero(MonoArray* array);
// count elements of the class's element size copied from the buffer (count 0 when buffer is null).
MonoArray* CreateScriptingArrayFromBuffer(const void* buffer, int32_t count, MonoClass* elementClass);

// ---- Classes and methods

MonoClass* GetClassFromSystemType(MonoReflectionType* type);
std::string GetScriptingClassName(MonoClass* klass);
// From the engine assembly and not a script base (MonoBehaviour-derived).
bool IsEngineNativeClass(MonoClass* klass);
// The native class of the first VeltoEngine class on the walk to the root
// (ScriptableObject counts as MonoBehaviour); -1 when none.
int32_t GetEngineClassIDForScriptingClass(MonoClass* klass);
// The core library's generic list (System.Collections.Generic.List`1): its
// backing array and its item count are bound by name ("_items" and "_size"),
// once, when the engine assembly loads; a core library whose list lacks
// either is logged and its lists are not transferred.
bool BindGenericListFields();
// The class of a generic instance type (type code 21) of the core library's
// List`1; null for any other type.
MonoClass* GetGenericListClass(int typeCode, MonoType* type);
// The bound backing-array and item-count fields of that list class (as
// GetGenericListClass gives it); null before the binding or when it failed.
MonoClassField* GetListItemsField(MonoClass* listClass);
MonoClassField* GetListCountField(MonoClass* listClass);
// The item-count field of a List`1 instance type; null otherwise.
MonoClassField* GetListSizeField(int typeCode, MonoType* type);
bool ScriptingBooleanValue(MonoObject* object);
// The class's own parameterless constructor, when it has one.
void InvokeDefaultConstructor(MonoObject* object, MonoObject** exception);
void CallDefaultConstructorLogged(MonoObject* object);
// Direct calls from native code need full ahead-of-time mode, which this
// runtime never runs in: always null here.
void* GetMethodDirectCallEntry(MonoDomain* domain, MonoMethod* method);

// ---- Exceptions

// One log entry (mode 0x20104) with the message, the processed stack trace
// and the script's file and line.
void LogManagedException(MonoObject* exception, int32_t contextInstanceID = 0, const std::string& prefix = "");
void PostprocessStackTrace(const char* rawStackTrace, std::string& processed);
// File and line of the first frame in the project (else of the first frame);
// nothing set when the text has no location.
void ExtractFileAndLine(const char* stackTrace, int32_t& line, std::string& file);
