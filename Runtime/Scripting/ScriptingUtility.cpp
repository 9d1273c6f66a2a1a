/*
 * Converts strings and arrays between native and managed form, maps managed classes to native
 * class IDs, locates the fields behind script lists, runs default constructors and logs managed
 * exceptions. The list accessors share two fields recorded by BindGenericListFields and give null
 * until it has succeeded. Logging an exception runs in steps: a managed method extracts message
 * and trace, another cleans up the trace, the cleaned text is searched for a source location, and
 * the result goes out as one log message. The managed methods come from the MonoManager, and
 * without them the log has less text.
 */
#include "Runtime/Scripting/ScriptingUtility.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Tags.h"
#include "Runtime/Mono/MonoInvocation.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/UTF8.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Counted in UTF-16 units: a string of 256 is still scanned for the ASCII shortcut, one of 257
// goes straight to the runtime's conversion.
constexpr int32_t kAsciiFastPathLength = 256;
constexpr int kTypeGenericInstance = MONO_TYPE_GENERICINST;

MonoDomain* CurrentDomain()
{
    return mono_domain_get();
}
} // namespace

// ---- Strings

MonoString* CreateScriptingString(const char* text)
{
    // Checked and converted here: the runtime's own conversion decodes some
    // ill-formed sequences (overlong forms, bad trailing bytes) into other
    // characters.
    const size_t length = text ? std::strlen(text) : 0;
    const ptrdiff_t units = UTF16LengthOfUTF8(text, length);
    // Null, empty and refused text all end as an empty managed string, so callers do not get null
    // for bad input.
    if (units <= 0 || units > INT32_MAX)
        return mono_string_new(CurrentDomain(), "");
    MonoString* string = mono_string_new_size(CurrentDomain(), static_cast<int32_t>(units));
    if (!string)
        return mono_string_new(CurrentDomain(), "");
    mono_unichar2* chars = mono_string_chars(string);
    // Equal counts prove the text is pure ASCII, because every longer UTF-8 sequence takes more
    // bytes than UTF-16 units: two or three bytes become one unit, four become two. A five-byte
    // text with one two-byte character has four units and takes the full conversion below.
    if (static_cast<size_t>(units) == length)
    {
        for (size_t i = 0; i < length; ++i)
            chars[i] = static_cast<unsigned char>(text[i]);
        return string;
    }
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    uint16_t* out = reinterpret_cast<uint16_t*>(chars);
    // The output limit is exactly the counted length, so the count and the conversion must agree
    // on what they accept.
    ConvertUTF8SequenceToUTF16(&in, in + length, &out, out + units);
    return string;
}

MonoString* CreateScriptingStringFromStdString(const std::string& text)
{
    // The text is passed as a C string, so anything after an embedded zero character is dropped.
    return CreateScriptingString(text.c_str());
}

MonoString* CreateScriptingStringFromPointer(const char* const* field)
{
    // Takes the address of a string pointer; a null address and a null pointer stored there both
    // give an empty string.
    return CreateScriptingString(field ? *field : nullptr);
}

std::string ScriptingStringToStdString(MonoString* string)
{
    if (!string)
        return std::string();
    const int32_t length = mono_string_length(string);
    const mono_unichar2* chars = mono_string_chars(string);
    if (length <= kAsciiFastPathLength)
    {
        // The scan stops at the first unit of 128 or more. Plain ASCII is then copied unit by
        // unit, which avoids the runtime's allocation and a second copy.
        bool ascii = true;
        for (int32_t i = 0; i < length && ascii; ++i)
            ascii = chars[i] < 128;
        if (ascii)
        {
            std::string result(static_cast<size_t>(length), '\0');
            for (int32_t i = 0; i < length; ++i)
                result[static_cast<size_t>(i)] = static_cast<char>(chars[i]);
            return result;
        }
    }
    char* utf8 = mono_string_to_utf8(string);
    if (!utf8)
        return std::string();
    std::string result(utf8);
    // The runtime allocated this buffer, so it goes back through mono_free once its text has been
    // copied.
    mono_free(utf8);
    return result;
}

int32_t ScriptingStringToTag(MonoString* name)
{
    int32_t tag;
    {
        const std::string text = ScriptingStringToStdString(name);
        tag = TagNameToID(text);
        if (tag != -1)
            return tag;
    }
    // Raise with no engine string alive: the runtime skips destructors.
    char* utf8 = name ? mono_string_to_utf8(name) : nullptr;
    // The message is built in a stack array and the converted name is freed before the raise,
    // since nothing after the raise would run to release them. A long tag name is cut to the
    // buffer size.
    char message[kRaiseMessageBufferSize];
    snprintf(message, sizeof(message), "Tag: %s is not defined!", utf8 ? utf8 : "");
    mono_free(utf8);
    RaiseVeltoException("%s", message);
}

// ---- Arrays

int32_t GetScriptingArrayLength(MonoArray* array)
{
    return static_cast<int32_t>(mono_array_length(array));
}

int32_t GetScriptingArrayLengthOrZero(MonoArray* array)
{
    // GetScriptingArrayLength needs a real array; this variant is for callers whose array may be
    // null.
    return array ? GetScriptingArrayLength(array) : 0;
}

MonoArray* CreateScriptingArrayFromBuffer(const void* buffer, int32_t count, MonoClass* elementClass)
{
    // A null buffer or a negative count gives an empty array, not null.
    if (!buffer || count < 0)
        count = 0;
    MonoArray* array = mono_array_new(CurrentDomain(), elementClass, static_cast<uintptr_t>(count));
    if (!array || count == 0)
        return array;
    // The size comes from the new array's own class, so the buffer must hold elements in exactly
    // the managed layout, without gaps. Three elements of 12 bytes copy 36 bytes.
    const int32_t elementSize = mono_array_element_size(mono_object_get_class(reinterpret_cast<MonoObject*>(array)));
    // Reference elements need the collector's barrier; value elements are plain bytes.
    if (!mono_class_is_valuetype(elementClass))
    {
        // For a reference class the buffer is read as an array of object pointers, not as object
        // contents.
        MonoObject* const* references = static_cast<MonoObject* const*>(buffer);
        for (int32_t i = 0; i < count; ++i)
            mono_gc_wbarrier_set_arrayref(array, mono_array_addr_with_size(array, elementSize, i), references[i]);
        return array;
    }
    std::memcpy(mono_array_addr_with_size(array, elementSize, 0), buffer,
                static_cast<size_t>(elementSize) * static_cast<size_t>(count));
    return array;
}

// ---- Classes and methods

MonoClass* GetClassFromSystemType(MonoReflectionType* type)
{
    return type ? mono_class_from_mono_type(mono_reflection_type_get_type(type)) : nullptr;
}

std::string GetScriptingClassName(MonoClass* klass)
{
    return klass ? mono_class_get_name(klass) : "";
}

bool IsEngineNativeClass(MonoClass* klass)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (!manager || !klass || mono_class_get_image(klass) != manager->GetEngineImage())
        return false;
    // Script base classes live in the engine image too, so the image alone is not enough:
    // MonoBehaviour and what derives from it are ruled out here. Before that class is known, the
    // image decides alone.
    MonoClass* behaviour = manager->GetCommonClasses().monoBehaviour;
    return !behaviour || !mono_class_is_subclass_of(klass, behaviour, false);
}

int32_t GetEngineClassIDForScriptingClass(MonoClass* klass)
{
    // Climbs from the class to its ancestors until one in the engine namespace names a native
    // class. A script class Enemy outside that namespace is skipped, and its parent MonoBehaviour
    // supplies the ID. An engine class without a native counterpart is passed over in the same
    // way, and -1 means the whole chain had none.
    for (; klass; klass = mono_class_get_parent(klass))
    {
        if (std::strcmp(mono_class_get_namespace(klass), "VeltoEngine") != 0)
            continue;
        const char* name = mono_class_get_name(klass);
        // Script objects have no native class of their own name; they share the one of script
        // components.
        if (std::strcmp(name, "ScriptableObject") == 0)
            name = "MonoBehaviour";
        const int32_t classID = Object::ClassIDForName(name);
        if (classID != -1)
            return classID;
    }
    return -1;
}

namespace
{
const char kListNamespace[] = "System.Collections.Generic";
const char kListClassName[] = "List`1";
// The core library declares constants and statics among the list's fields,
// so the fields are bound by name, never by position.
const char kListItemsName[] = "_items";
const char kListCountName[] = "_size";
// The fields of the list's generic definition; each instance type has its
// own field records, found by these names.
MonoClassField* gListItemsField = nullptr;
MonoClassField* gListCountField = nullptr;

MonoClassField* FieldOfListClass(MonoClass* listClass, MonoClassField* bound)
{
    // The bound field belongs to the generic definition and only lends its name. The lookup runs
    // again on the given class, because a list of int and a list of string have separate field
    // records.
    return listClass && bound ? mono_class_get_field_from_name(listClass, mono_field_get_name(bound)) : nullptr;
}
} // namespace

bool BindGenericListFields()
{
    MonoClass* list = mono_class_from_name(mono_get_corlib(), kListNamespace, kListClassName);
    gListItemsField = list ? mono_class_get_field_from_name(list, kListItemsName) : nullptr;
    gListCountField = list ? mono_class_get_field_from_name(list, kListCountName) : nullptr;
    // Both fields are kept or neither, so the accessors never offer the items of a list without
    // its count.
    if (gListItemsField && gListCountField)
        return true;
    gListItemsField = nullptr;
    gListCountField = nullptr;
    ErrorString(FormatString("The core library's %s.%s has no fields %s and %s: script lists are not serialized",
                             kListNamespace, kListClassName, kListItemsName, kListCountName));
    return false;
}

MonoClass* GetGenericListClass(int typeCode, MonoType* type)
{
    if (typeCode != kTypeGenericInstance || !type)
        return nullptr;
    MonoClass* klass = mono_class_from_mono_type(type);
    // The image check keeps out a class of the same name defined in a script assembly.
    if (!klass || mono_class_get_image(klass) != mono_get_corlib() ||
        std::strcmp(mono_class_get_name(klass), kListClassName) != 0)
        return nullptr;
    return klass;
}

MonoClassField* GetListItemsField(MonoClass* listClass)
{
    return FieldOfListClass(listClass, gListItemsField);
}

MonoClassField* GetListCountField(MonoClass* listClass)
{
    return FieldOfListClass(listClass, gListCountField);
}

MonoClassField* GetListSizeField(int typeCode, MonoType* type)
{
    // A type that is not a list gives a null class, which the field lookup passes on as null, so
    // callers can use this as a test as well.
    return GetListCountField(GetGenericListClass(typeCode, type));
}

bool ScriptingBooleanValue(MonoObject* object)
{
    return object && mono_object_get_class(object) == mono_get_boolean_class() &&
           *static_cast<mono_bool*>(mono_object_unbox(object)) != 0;
}

void InvokeDefaultConstructor(MonoObject* object, MonoObject** exception)
{
    *exception = nullptr;
    if (!object)
        return;
    MonoClass* klass = mono_object_get_class(object);
    void* iterator = nullptr;
    // Walks the methods the class itself declares and runs the first constructor without
    // parameters. A class that has only constructors with parameters is left as allocated, with no
    // exception reported.
    while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
    {
        if (std::strcmp(mono_method_get_name(method), ".ctor") == 0 &&
            mono_signature_get_param_count(mono_method_signature(method)) == 0)
        {
            mono_runtime_invoke(method, object, nullptr, exception);
            return;
        }
    }
}

void CallDefaultConstructorLogged(MonoObject* object)
{
    // An exception from the constructor ends here as a log entry, so the caller carries on with an
    // object that may be only partly initialized.
    MonoObject* exception = nullptr;
    InvokeDefaultConstructor(object, &exception);
    if (exception)
        LogManagedException(exception);
}

void* GetMethodDirectCallEntry(MonoDomain* /*domain*/, MonoMethod* /*method*/)
{
    return nullptr;
}

// ---- Exceptions

namespace
{
const char kLocationOpener[] = "(at ";

// The next "(at file:line" from position; false when there is none.
bool FindNextAtLocation(const std::string& text, size_t& position, std::string& file, int32_t& line)
{
    const size_t at = text.find(kLocationOpener, position);
    if (at == std::string::npos)
        return false;
    // The array size counts the terminating zero, hence the minus one: the opener is four
    // characters long. For "(at Assets/Foo.cs:12)" the file is "Assets/Foo.cs", and the number is
    // read up to the closing bracket as 12.
    const size_t fileStart = at + sizeof(kLocationOpener) - 1;
    const size_t colon = text.find(':', fileStart);
    if (colon == std::string::npos)
        return false;
    file = text.substr(fileStart, colon - fileStart);
    line = std::atoi(text.c_str() + colon + 1);
    // Moves past this colon so that the next call finds a later location. On failure, position and
    // both results stay as they were.
    position = colon + 1;
    return true;
}

bool IsProjectFile(const std::string& file)
{
    const std::string base = GetBaseFolder();
    // The test for an empty base folder matters: an empty prefix matches any path and would make
    // every file count as a project file. Relative paths count as project files without a folder
    // check.
    return (!base.empty() && file.compare(0, base.size(), base) == 0) || !IsAbsolutePath(file);
}
} // namespace

void ExtractFileAndLine(const char* stackTrace, int32_t& line, std::string& file)
{
    const std::string text = stackTrace ? stackTrace : "";
    size_t position = 0;
    std::string firstFile;
    int32_t firstLine = 0;
    // Without any location the caller's line and file stay untouched, so they need sensible values
    // beforehand.
    if (!FindNextAtLocation(text, position, firstFile, firstLine))
        return;
    file = firstFile;
    line = firstLine;
    if (IsProjectFile(firstFile))
        return;
    std::string nextFile;
    int32_t nextLine = 0;
    while (FindNextAtLocation(text, position, nextFile, nextLine))
    {
        if (!IsAbsolutePath(nextFile))
        {
            file = nextFile;
            line = nextLine;
            return;
        }
    }
}

void PostprocessStackTrace(const char* rawStackTrace, std::string& processed)
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoMethod* method = manager ? manager->GetCommonClasses().postprocessStacktrace : nullptr;
    // When the method is missing or throws, processed keeps the caller's value;
    // LogManagedException passes an empty string and so logs no cleaned trace and no location.
    if (!method)
        return;
    mono_bool strip = true;
    // The runtime takes a reference argument as the object pointer itself but a value argument by
    // address, which is why only strip has an ampersand.
    void* arguments[] = {CreateScriptingString(rawStackTrace), &strip};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, &exception);
    if (exception)
    {
        // Written straight to the console, not logged as an exception, since logging one would
        // come back through this function.
        PrintConsole("Failed to postprocess stacktrace\n");
        return;
    }
    processed = ScriptingStringToStdString(reinterpret_cast<MonoString*>(result));
}

void LogManagedException(MonoObject* exception, int32_t contextInstanceID, const std::string& prefix)
{
    MonoString* managedMessage = nullptr;
    MonoString* managedStackTrace = nullptr;
    MonoManager* manager = GetMonoManagerPtr();
    MonoMethod* extract = manager ? manager->GetCommonClasses().extractStringFromException : nullptr;
    if (extract)
    {
        // The last two entries are addresses because the managed method fills both strings in as
        // output arguments. If the method is not available they stay null and turn into empty text
        // below.
        void* arguments[] = {exception, &managedMessage, &managedStackTrace};
        MonoObject* nested = nullptr;
        mono_runtime_invoke(extract, nullptr, arguments, &nested);
        ErrorReturnIf(nested,
                      std::string("Couldn't extract exception string from exception (another exception of class '") +
                          mono_class_get_name(mono_object_get_class(nested)) +
                          "' was thrown while processing the stack trace)");
    }

    std::string message = ScriptingStringToStdString(managedMessage);
    if (!prefix.empty())
        message = prefix + message;
    const std::string rawStackTrace = ScriptingStringToStdString(managedStackTrace);
    std::string processed;
    std::string file;
    // Stands for no known line and remains when the trace is empty or names no location.
    int32_t line = -1;
    if (!rawStackTrace.empty())
    {
        PostprocessStackTrace(rawStackTrace.c_str(), processed);
        ExtractFileAndLine(processed.c_str(), line, file);
    }
    // The cleaned trace and the raw one are both handed on; the location was taken from the
    // cleaned one.
    DispatchLogMessage(message.c_str(), processed.c_str(), rawStackTrace.c_str(), 0, file.c_str(), line,
                       kLogManagedException, contextInstanceID, 0);
}
