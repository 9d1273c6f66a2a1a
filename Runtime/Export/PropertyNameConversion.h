#pragma once
// Material property names from scripts: a managed string interned as a
// property name on every call.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Utilities/FastPropertyName.h"

#include <cstddef>
#include <cstdint>

// Short ASCII names (at most kShortPropertyNameLength characters, all below
// 128) are narrowed into a stack buffer, so per-frame material calls allocate
// nothing; any other name goes through the runtime's UTF-8 conversion, whose
// copy is freed once interned. A null string is the empty name. Each thread
// remembers its recent names (up to kRememberedNameLength characters) by
// string object, so a script passing the same string again skips both.
constexpr int kShortPropertyNameLength = 255;
constexpr int kRememberedNameLength = 24;
FastPropertyName ScriptingStringToPropertyName(MonoString* name);

// A managed string as the runtime lays it out: the object header, the length
// in UTF-16 units, then the units. Reading it in place saves the two calls
// into the runtime that mono_string_length and mono_string_chars cost.
struct ManagedStringLayout
{
    MonoObject header;
    int32_t length;
    mono_unichar2 chars[1];
};

inline int32_t ManagedStringLength(const MonoString* string)
{
    return reinterpret_cast<const ManagedStringLayout*>(string)->length;
}

inline const mono_unichar2* ManagedStringChars(const MonoString* string)
{
    return reinterpret_cast<const mono_unichar2*>(reinterpret_cast<const char*>(string) +
                                                  offsetof(ManagedStringLayout, chars));
}
