// The test-only internal calls of the GUI pass tests in
// VeltoTesting.GUIPassTestCalls (Tests/Managed/Support/GUIPassTestCalls.cs):
// the native drawing state the managed GUI pushes (the three colours and the
// enabled flag), the depth of the clip stack and the windows' turn. Registered with the
// runner's other test calls, from the runtime's start hook.
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIManagedCalls.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <cstdint>

namespace
{
void GetNativeGUIColors(ColorRGBAf* color, ColorRGBAf* backgroundColor, ColorRGBAf* contentColor)
{
    *color = GUI::GetColor();
    *backgroundColor = GUI::GetBackgroundColor();
    *contentColor = GUI::GetContentColor();
}

mono_bool GetNativeGUIEnabled()
{
    return GUI::GetEnabled() ? 1 : 0;
}

// -1 without a clip state.
int32_t GetGUIClipDepth()
{
    GUIClipState* state = GUIClip::GetGlobalState();
    return state ? static_cast<int32_t>(state->stack.size()) : -1;
}

// The in-game windows' turn on an event of this type, as the GUI manager
// gives it; whether the windows used the event.
mono_bool RunWindowsTurn(int32_t type)
{
    InputEvent event;
    event.type = type;
    return GetGUIManagedCalls().DoWindowsGUI(event) ? 1 : 0;
}
} // namespace

void RegisterGUIPassTestCalls()
{
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::RunWindowsTurn",
                           reinterpret_cast<const void*>(&RunWindowsTurn));
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::GetNativeGUIColors",
                           reinterpret_cast<const void*>(&GetNativeGUIColors));
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::GetNativeGUIEnabled",
                           reinterpret_cast<const void*>(&GetNativeGUIEnabled));
    mono_add_internal_call("VeltoTesting.GUIPassTestCalls::GetGUIClipDepth",
                           reinterpret_cast<const void*>(&GetGUIClipDepth));
}
