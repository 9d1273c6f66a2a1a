/*
 * Converts between key codes and the key names used in stored axis settings. A single table, built
 * on first use and only read afterwards, holds the names indexed by code and a hash map from name
 * back to code. Both lookups go through it and report a miss by value: an unknown name gives
 * kKeyNone, a code outside the table an empty string. Changing a name here makes settings stored
 * under the old one read back as kKeyNone.
 */
#include "Runtime/Input/KeyCodes.h"

#include <array>
#include <cstdio>
#include <unordered_map>

namespace
{
struct KeyNameTables
{
    // Indexed by key code; an entry left empty means that the code has no name.
    std::array<std::string, kKeyCount> names;
    std::unordered_map<std::string, int32_t> codes;

    KeyNameTables()
    {
        const auto set = [this](int32_t code, std::string name) { names[static_cast<size_t>(code)] = std::move(name); };
        // Formats with a single placeholder ignore the second argument, so one helper serves both
        // kinds of name.
        const auto formatted = [](const char* format, int a, int b = 0) {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), format, a, b);
            return std::string(buffer);
        };

        set(8, "backspace");
        set(9, "tab");
        set(12, "clear");
        set(13, "return");
        set(19, "pause");
        set(27, "escape");
        set(32, "space");
        // Printable keys are named by their own character; 37 and the capitals
        // have no key of their own.
        for (int32_t code = 33; code <= 122; ++code)
        {
            if (code == 37 || (code >= 65 && code <= 90))
                continue;
            set(code, std::string(1, static_cast<char>(code)));
        }
        set(127, "delete");
        for (int32_t code = 160; code <= 255; ++code)
            set(code, formatted("world %d", code - 160));
        // The brackets keep these apart from the printable digits: code 263 is "[7]", while code
        // 55 is "7".
        for (int32_t digit = 0; digit <= 9; ++digit)
            set(256 + digit, formatted("[%d]", digit));
        const char* const keypad[] = {"[.]", "[/]", "[*]", "[-]", "[+]"};
        for (int32_t i = 0; i < 5; ++i)
            set(266 + i, keypad[i]);
        const char* const navigation[] = {"enter",  "equals", "up",  "down",    "right",    "left",
                                          "insert", "home",   "end", "page up", "page down"};
        // Position in the list decides the code, so entries must not be reordered: "up" is 271 + 2
        // = 273.
        for (int32_t i = 0; i < 11; ++i)
            set(271 + i, navigation[i]);
        // Counting from 1 puts "f1" at 282, right after "page down" at 281.
        for (int32_t i = 1; i <= 15; ++i)
            set(281 + i, formatted("f%d", i));
        const char* const modifiers[] = {"numlock",    "caps lock",    "scroll lock", "right shift", "left shift",
                                         "right ctrl", "left ctrl",    "right alt",   "left alt",    "right cmd",
                                         "left cmd",   "left super",   "right super", "alt gr",      "compose",
                                         "help",       "print screen", "sys req",     "break",       "menu",
                                         "power",      "euro",         "undo"};
        // "left ctrl" is at index 6 and so gets code 306. The bound must match the length of the
        // list.
        for (int32_t i = 0; i < 23; ++i)
            set(300 + i, modifiers[i]);
        for (int32_t button = 0; button < kMouseButtonCount; ++button)
            set(kMouseButton0 + button, formatted("mouse %d", button));
        for (int32_t button = 0; button < kJoystickButtonsPerJoystick; ++button)
            set(kJoystickButton0 + button, formatted("joystick button %d", button));
        // Starts at 1 because block 0 holds the names without a joystick number, set just above.
        for (int32_t joystick = 1; joystick <= kJoystickCount; ++joystick)
        {
            for (int32_t button = 0; button < kJoystickButtonsPerJoystick; ++button)
                set(kJoystickButton0 + kJoystickButtonsPerJoystick * joystick + button,
                    formatted("joystick %d button %d", joystick, button));
        }

        // Built last, from the finished names, so the two directions agree. Unnamed codes are
        // skipped, which keeps the empty string out of the map. If two codes shared a name, the
        // higher one would win.
        for (int32_t code = 0; code < kKeyCount; ++code)
        {
            if (!names[static_cast<size_t>(code)].empty())
                codes[names[static_cast<size_t>(code)]] = code;
        }
    }
};

const KeyNameTables& GetKeyNameTables()
{
    // Constructed on the first call; later calls return the same object, so references into it
    // stay valid.
    static const KeyNameTables tables;
    return tables;
}
} // namespace

int32_t StringToKeyCode(const std::string& name)
{
    const KeyNameTables& tables = GetKeyNameTables();
    // The match is exact and case-sensitive: "space" is found, "Space" is not.
    const auto it = tables.codes.find(name);
    return it == tables.codes.end() ? kKeyNone : it->second;
}

const std::string& KeyCodeToString(int32_t keyCode)
{
    // Static because the function returns a reference, which has to outlive the call.
    static const std::string kNoName;
    // Code 0 passes this check and returns its own entry, which is empty.
    if (keyCode < 0 || keyCode >= kKeyCount)
        return kNoName;
    return GetKeyNameTables().names[static_cast<size_t>(keyCode)];
}
