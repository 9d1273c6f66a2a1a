// The test-only internal calls of VeltoTesting.UIInputTestCalls
// (Tests/Managed/Support/UIInputTestCalls.cs): input the sprite toolkit's
// UI manager reads that the runner cannot feed otherwise. Registered with
// the runner's other test calls, from the runtime's start hook.
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Managed/ManagedTestRunner.h"

namespace
{
// The mouse wheel for the next frame, as the input manager's mouse-delta z
// ("Mouse ScrollWheel" reads z x 0.1). Tests call between frames, after the
// frame's end cleared the delta; a frame with a touch rewrites the delta
// with z 0, so the wheel is turned in frames without one.
void TurnMouseWheel(float z)
{
    if (InputManager* input = GetInputManager())
    {
        Vector3f delta = input->GetMouseDelta();
        delta.z = z;
        input->SetMouseDelta(delta);
    }
}

// The mouse position in pixels from the bottom left, for hovering: the
// touch layer moves the mouse only while a finger is down.
void MoveMouse(float x, float y)
{
    if (InputManager* input = GetInputManager())
        input->SetMousePosition(Vector2f(x, y));
}

// The model SystemInfo.deviceModel answers; "" brings the host's back.
void SetDeviceModel(MonoString* model)
{
    SetDeviceModelOverride(ScriptingStringToStdString(model));
}

struct UIInputTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.UIInputTestCalls::" managedName, reinterpret_cast<const void*>(&body)                            \
    }
const UIInputTestCall kUIInputTestCalls[] = {
    VELTO_TEST_CALL("TurnMouseWheel", TurnMouseWheel),
    VELTO_TEST_CALL("MoveMouse", MoveMouse),
    VELTO_TEST_CALL("SetDeviceModel", SetDeviceModel),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterUIInputTestCalls()
{
    for (const UIInputTestCall& call : kUIInputTestCalls)
        mono_add_internal_call(call.name, call.body);
}
