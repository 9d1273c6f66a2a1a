// The test-only internal calls of the GUI window tests in
// VeltoTesting.GUIWindowTestCalls (Tests/Managed/Support/GUIWindowTestCalls.cs):
// what the GUI manager keeps of the windows' last turn. Registered with the
// runner's other test calls, from the runtime's start hook.
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Tests/Managed/ManagedTestRunner.h"

namespace
{
// False without a GUI manager.
mono_bool GetDidGUIWindowsEatLastEvent()
{
    const GUIManager* gui = GetGUIManagerPtr();
    return gui && gui->GetDidGUIWindowsEatLastEvent() ? 1 : 0;
}
} // namespace

void RegisterGUIWindowTestCalls()
{
    mono_add_internal_call("VeltoTesting.GUIWindowTestCalls::GetDidGUIWindowsEatLastEvent",
                           reinterpret_cast<const void*>(&GetDidGUIWindowsEatLastEvent));
}
