// The test-only internal calls of the GUI in VeltoTesting.TestCalls
// (Tests/Managed/Support/TestCalls.cs): an input event queued through the GUI
// manager as the platform input layer queues one (the next frame's GUI input
// pass dispatches it), and the manager's last event read back. Registered
// with the runner's other test calls, from the runtime's start hook.
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Tests/Managed/ManagedTestRunner.h"

namespace
{
void QueueGUIEvent(int32_t type, float x, float y, float deltaX, float deltaY, int32_t button, int32_t modifiers,
                   int32_t clickCount, mono_unichar2 character, int32_t keyCode)
{
    GUIManager* gui = GetGUIManagerPtr();
    if (!gui)
        return;
    InputEvent event;
    event.type = type;
    event.mousePosition = Vector2f(x, y);
    event.delta = Vector2f(deltaX, deltaY);
    event.button = button;
    event.modifiers = modifiers;
    // The platform input layer always reports a full press.
    event.pressure = 1.0f;
    event.clickCount = clickCount;
    event.character = character;
    event.keyCode = static_cast<uint16_t>(keyCode);
    gui->QueueEvent(event);
}

// False without a GUI manager.
mono_bool GetLastGUIEvent(int32_t* type, float* x, float* y)
{
    GUIManager* gui = GetGUIManagerPtr();
    if (!gui)
        return false;
    const InputEvent& event = gui->GetLastEvent();
    *type = event.type;
    *x = event.mousePosition.x;
    *y = event.mousePosition.y;
    return true;
}

// Events still waiting for the next GUI input pass.
int32_t GetQueuedGUIEventCount()
{
    GUIManager* gui = GetGUIManagerPtr();
    return gui ? static_cast<int32_t>(gui->GetQueuedEventCount()) : -1;
}
} // namespace

void RegisterGUITestCalls()
{
    mono_add_internal_call("VeltoTesting.TestCalls::QueueGUIEvent", reinterpret_cast<const void*>(&QueueGUIEvent));
    mono_add_internal_call("VeltoTesting.TestCalls::GetLastGUIEvent", reinterpret_cast<const void*>(&GetLastGUIEvent));
    mono_add_internal_call("VeltoTesting.TestCalls::GetQueuedGUIEventCount",
                           reinterpret_cast<const void*>(&GetQueuedGUIEventCount));
}
