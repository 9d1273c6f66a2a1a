#pragma once
// Material property names from scripts: a managed string interned as a
// property name on every call.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Utilities/FastPropertyName.h"

// Short ASCII names (at most kShortPropertyNameLength characters, all below
// 128) are narrowed into a stack buffer, so per-frame material calls allocate
// nothing; any other name goes through the runtime's UTF-8 conversion, whose
// copy is freed once interned. A null string is the empty name.
constexpr int kShortPropertyNameLength = 255;
FastPropertyName ScriptingStringToPropertyName(MonoString* name);
