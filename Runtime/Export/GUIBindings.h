#pragma once
// What the GUI bindings share with the rest of the engine and with their
// tests: the managed copy of an input event, the borrowed text of a style
// call, and the managed style's native record.

#include "Runtime/GUI/InputEvent.h"
#include "Runtime/GUI/UTF16String.h"
#include "Runtime/Mono/MonoIncludes.h"

#include <cstdint>

class GUIStyle;

// A new VeltoEngine.Event holding a copy of the record's fields. The copy
// holds no command name: the managed side never reads it, and a pointer
// into the record would outlive it. Null when the runtime has no Event class.
MonoObject* CreateScriptingInputEvent(const InputEvent& event);

// The text a style call works on: the managed string's own characters,
// borrowed for the call (null gives the empty text).
UTF16String BorrowScriptText(MonoString* text);

// The native record a managed VeltoEngine.GUIStyle owns (its m_Ptr); null when none.
GUIStyle* GetNativeStyle(MonoObject* managedStyle);

// The built-in skins' table (instance identifiers) forgets its entries, so the
// next skin load looks the game skin up again (player clean-up, tests).
void ResetBuiltinSkinTable();

// Script fields of type GUIStyle: transferred as nested objects, and a style
// read from script data runs its "Apply" (the copy into its native record).
// Installed by the GUI's registration.
void InstallScriptGUIStyleFieldSupport();
