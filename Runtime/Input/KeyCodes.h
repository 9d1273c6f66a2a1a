#pragma once
// Key codes and their names. A key code is an int32 in 0..529: 0 is no key,
// 323-329 are mouse buttons 0-6, 330-349 the buttons of any joystick and
// 350-529 the buttons of joysticks 1-9. Names are compared exactly
// ("space", "left ctrl", "joystick 1 button 0"); "Space" is not a name.

#include <cstdint>
#include <string>

enum KeyCodeRange : int32_t
{
    kKeyNone = 0,
    kKeyCount = 530,
    kMouseButton0 = 323,
    kMouseButtonCount = 7,
    kJoystickButton0 = 330,
    kJoystickButtonsPerJoystick = 20,
    kJoystickCount = 9,
};

// The code of a name; 0 when the table has no such name.
int32_t StringToKeyCode(const std::string& name);
// The name of a code; empty when the code has none (or is outside 0..529).
const std::string& KeyCodeToString(int32_t keyCode);
