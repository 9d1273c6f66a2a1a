// The test-only internal calls of VeltoTesting.TransformInputTestCalls
// (Tests/Managed/Support/TransformInputTestCalls.cs): input state the input
// bindings read but scripts cannot write, and what they write read back
// natively. Registered with the runner's other test calls, from the runtime's
// start hook.
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <algorithm>
#include <vector>

namespace
{
void SetInputString(MonoString* text)
{
    if (InputManager* input = GetInputManager())
        input->SetInputString(ScriptingStringToStdString(text));
}

void SetCompositionString(MonoString* text)
{
    if (InputManager* input = GetInputManager())
        input->SetCompositionString(ScriptingStringToStdString(text));
}

void GetCompositionCursorPos(float* x, float* y)
{
    const InputManager* input = GetInputManager();
    const Vector2f position = input ? input->GetCompositionCursorPos() : Vector2f(0.0f, 0.0f);
    *x = position.x;
    *y = position.y;
}

void SetDeviceOrientation(int32_t orientation)
{
    SetHostDeviceOrientation(orientation);
}

// A key axis of the name with the positive key and this value until the next
// frame's axis update.
void AddAxis(MonoString* name, int32_t positiveKey, float value)
{
    InputManager* input = GetInputManager();
    if (!input)
        return;
    InputAxis axis(ScriptingStringToStdString(name));
    axis.positiveButton = positiveKey;
    axis.SetValue(value);
    input->GetAxes().push_back(axis);
}

// Removes every axis of the name; returns how many there were.
int32_t RemoveAxes(MonoString* name)
{
    InputManager* input = GetInputManager();
    if (!input)
        return 0;
    const std::string axisName = ScriptingStringToStdString(name);
    std::vector<InputAxis>& axes = input->GetAxes();
    const auto kept = std::remove_if(axes.begin(), axes.end(),
                                     [&axisName](const InputAxis& axis) { return axis.GetName() == axisName; });
    const auto removed = static_cast<int32_t>(axes.end() - kept);
    axes.erase(kept, axes.end());
    return removed;
}

// The key-name table's name of a code; empty when the code has none.
MonoString* KeyName(int32_t keyCode)
{
    return CreateScriptingStringFromStdString(KeyCodeToString(keyCode));
}

struct TransformInputTestCall
{
    const char* name;
    const void* body;
};

#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.TransformInputTestCalls::" managedName, reinterpret_cast<const void*>(&body)                     \
    }
const TransformInputTestCall kTransformInputTestCalls[] = {
    VELTO_TEST_CALL("SetInputString", SetInputString),
    VELTO_TEST_CALL("SetCompositionString", SetCompositionString),
    VELTO_TEST_CALL("GetCompositionCursorPos", GetCompositionCursorPos),
    VELTO_TEST_CALL("SetDeviceOrientation", SetDeviceOrientation),
    VELTO_TEST_CALL("AddAxis", AddAxis),
    VELTO_TEST_CALL("RemoveAxes", RemoveAxes),
    VELTO_TEST_CALL("KeyName", KeyName),
};
#undef VELTO_TEST_CALL
} // namespace

void RegisterTransformInputTestCalls()
{
    for (const TransformInputTestCall& call : kTransformInputTestCalls)
        mono_add_internal_call(call.name, call.body);
}
