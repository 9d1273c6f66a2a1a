// The test-only internal calls of the text field tests in
// VeltoTesting.TextFieldTestCalls (Tests/Managed/Support/TextFieldTestCalls.cs):
// the user's side of the on-screen keyboard, through the scripted driver of
// the keyboard stand-in, as a headless run's input lines drive it. Registered
// with the runner's other test calls, from the runtime's start hook.
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Managed/ManagedTestRunner.h"

namespace
{
// Appends the text to what the keyboard shows; false when no keyboard takes input.
mono_bool TypeOnKeyboard(MonoString* text)
{
    return ApplyScriptedKeyboardInput(kKeyboardScriptedText, ScriptingStringToStdString(text)) ? 1 : 0;
}

// The Done button; false when no keyboard takes input.
mono_bool PressKeyboardDone()
{
    return ApplyScriptedKeyboardInput(kKeyboardScriptedDone) ? 1 : 0;
}
} // namespace

void RegisterTextFieldTestCalls()
{
    mono_add_internal_call("VeltoTesting.TextFieldTestCalls::TypeOnKeyboard",
                           reinterpret_cast<const void*>(&TypeOnKeyboard));
    mono_add_internal_call("VeltoTesting.TextFieldTestCalls::PressKeyboardDone",
                           reinterpret_cast<const void*>(&PressKeyboardDone));
}
