// Bodies of VeltoEngine.Input and VeltoEngine.Gyroscope: keys and mouse
// buttons from the input manager's key sets, its named axes, mouse position,
// typed and composition text, and the platform layer's touches,
// accelerometer, device orientation and motion sensors. All static; the input
// state is written between frames on the main thread, so a script sees one
// state within a frame.

#include "PlatformDependent/Linux/MotionManager.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInputImpl.h"
#include "Runtime/Export/BindingConventions.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/ScriptingUtility.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

namespace
{
static_assert(sizeof(Vector2f) == 8 && std::is_trivially_copyable_v<Vector2f>);
static_assert(sizeof(Touch) == 32 && std::is_trivially_copyable_v<Touch>);

constexpr const char* kInvalidKeyCode = "Invalid KeyCode enum.";
constexpr const char* kTouchIndexOutOfBounds = "Index out of bounds.";
constexpr const char* kTouchInternalError = "Internal error.";

bool IsValidKeyCode(int64_t code)
{
    return code > kKeyNone && code < kKeyCount;
}

bool KeyHeld(int32_t code)
{
    const InputManager* input = GetInputManager();
    return input && input->GetKey(code);
}

bool KeyWentDown(int32_t code)
{
    const InputManager* input = GetInputManager();
    return input && input->GetKeyDown(code);
}

// Code 0 is no key and never held; other codes outside the table are an error.
BindingResult<bool> TestKeyCode(int32_t code, bool (*test)(int32_t))
{
    if (code == kKeyNone)
        return false;
    if (!IsValidKeyCode(code))
        return VeltoExceptionPending(kInvalidKeyCode);
    return test(code);
}

// 0 for a name the key table does not have. The name's string dies here.
int32_t KeyCodeOfName(MonoString* name)
{
    return StringToKeyCode(ScriptingStringToStdString(name));
}

[[noreturn]] void RaiseUnknownKeyName(MonoString* name)
{
    // No engine string may be alive at the raise: the text goes through a
    // buffer on the stack.
    char* utf8 = name ? mono_string_to_utf8(name) : nullptr;
    char message[kRaiseMessageBufferSize];
    std::snprintf(message, sizeof(message), "Input Key named: %s is unknown", utf8 ? utf8 : "");
    mono_free(utf8);
    RaiseVeltoException("%s", message);
}

bool TestKeyName(MonoString* name, bool (*test)(int32_t))
{
    const int32_t code = KeyCodeOfName(name);
    if (code == kKeyNone)
        RaiseUnknownKeyName(name);
    return test(code);
}

MonoString* NewString(const std::string& (InputManager::*read)() const)
{
    const InputManager* input = GetInputManager();
    return CreateScriptingStringFromStdString(input ? (input->*read)() : std::string());
}

BindingResult<Touch> ActiveTouch(int32_t index)
{
    if (index < 0 || index >= GetTouchCount())
        return VeltoExceptionPending(kTouchIndexOutOfBounds);
    Touch touch{};
    if (!GetTouch(index, touch))
        return VeltoExceptionPending(kTouchInternalError);
    return touch;
}
} // namespace

// ---- Keys and buttons

// Held now, or pressed during this frame.
extern "C" mono_bool Input_CUSTOM_GetKeyInt(int32_t key)
{
    return ReturnOrRaise(TestKeyCode(key, &KeyHeld));
}

// Pressed during this frame.
extern "C" mono_bool Input_CUSTOM_GetKeyDownInt(int32_t key)
{
    return ReturnOrRaise(TestKeyCode(key, &KeyWentDown));
}

extern "C" mono_bool Input_CUSTOM_GetKeyString(MonoString* name)
{
    return TestKeyName(name, &KeyHeld);
}

extern "C" mono_bool Input_CUSTOM_GetKeyDownString(MonoString* name)
{
    return TestKeyName(name, &KeyWentDown);
}

// Button n is key code 323 + n. Any int is accepted without raising; the sum
// is formed in 64 bits so that a button near either end of the int range
// cannot overflow, and a code outside the key table is simply not held.
extern "C" mono_bool Input_CUSTOM_GetMouseButton(int32_t button)
{
    const int64_t code = int64_t{kMouseButton0} + button;
    return IsValidKeyCode(code) && KeyHeld(static_cast<int32_t>(code));
}

// Whether a button of any axis of the name is held; false for an unknown name.
extern "C" mono_bool Input_CUSTOM_GetButton(MonoString* buttonName)
{
    const InputManager* input = GetInputManager();
    return input && input->GetButton(ScriptingStringToStdString(buttonName));
}

// The value of largest magnitude among the axes of the name; 0 for an unknown name.
extern "C" float Input_CUSTOM_GetAxis(MonoString* axisName)
{
    const InputManager* input = GetInputManager();
    return input ? input->GetAxis(ScriptingStringToStdString(axisName)) : 0.0f;
}

// ---- Mouse and text

extern "C" void Input_CUSTOM_INTERNAL_get_mousePosition(Vector3f* value)
{
    const InputManager* input = GetInputManager();
    if (!input)
    {
        *value = Vector3f(0.0f, 0.0f, 0.0f);
        return;
    }
    const Vector2f& position = input->GetMousePosition();
    *value = Vector3f(position.x, position.y, 0.0f);
}

// What was typed during this frame.
extern "C" MonoString* Input_CUSTOM_get_inputString()
{
    return NewString(&InputManager::GetInputString);
}

extern "C" MonoString* Input_CUSTOM_get_compositionString()
{
    return NewString(&InputManager::GetCompositionString);
}

extern "C" void Input_CUSTOM_INTERNAL_set_compositionCursorPos(const Vector2f* value)
{
    if (InputManager* input = GetInputManager())
        input->SetCompositionCursorPos(*value);
}

// ---- Touches and sensors

extern "C" int32_t Input_CUSTOM_get_touchCount()
{
    return GetTouchCount();
}

// The index-th active touch in slot order, one 32-byte record.
extern "C" void Input_CUSTOM_INTERNAL_CALL_GetTouch(int32_t index, Touch* result)
{
    *result = ReturnOrRaise(ActiveTouch(index));
}

extern "C" void Input_CUSTOM_INTERNAL_get_acceleration(Vector3f* result)
{
    *result = GetAcceleration();
}

extern "C" int32_t Input_CUSTOM_get_deviceOrientation()
{
    return GetDeviceOrientation();
}

extern "C" mono_bool Input_CUSTOM_get_isGyroAvailable()
{
    return IsGyroAvailable();
}

extern "C" int32_t Input_CUSTOM_mainGyroIndex_Internal()
{
    return GetMainGyroIndex();
}

// There is one gravity sample, whatever the index.
extern "C" void Gyroscope_CUSTOM_gravity_Internal(int32_t /*index*/, Vector3f* result)
{
    Vector3f gravity(0.0f, 0.0f, 0.0f);
    GetGyroGravity(gravity.x, gravity.y, gravity.z);
    *result = gravity;
}
