// The window's keys without a window: SDL key codes to engine key codes, and
// where key and text events go with and without the on-screen keyboard.
#include "PlatformDependent/Linux/SdlWindow.h"
#include "Runtime/Input/KeyCodes.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Every call as one line, in order.
class RecordingSink final : public SdlEventSink
{
public:
    void FocusLost() override { calls.push_back("focus lost"); }
    void FocusGained() override { calls.push_back("focus gained"); }
    void CloseRequested() override { calls.push_back("close"); }
    void Finger(uint64_t, int32_t, float, float) override { calls.push_back("finger"); }
    void Tilt(float x, float y) override { calls.push_back("tilt " + Number(x) + " " + Number(y)); }
    int32_t ScreenOrientation() override { return orientation; }
    bool WantsTextInput() override { return keyboardTakesInput; }
    void TextTyped(const char* utf8) override { calls.push_back(std::string("keyboard text ") + utf8); }
    void TextKeyPressed(TextKey key) override { calls.push_back("keyboard key " + std::to_string(key)); }
    void BackPressed() override { calls.push_back("back"); }
    void KeyChanged(int32_t keyCode, bool down) override
    {
        calls.push_back("key " + KeyCodeToString(keyCode) + (down ? " down" : " up"));
    }
    void InputTextTyped(const char* utf8) override { calls.push_back(std::string("input text ") + utf8); }

    static std::string Number(float value) { return std::to_string(static_cast<int>(value)); }

    bool keyboardTakesInput = false;
    int32_t orientation = 1;
    std::vector<std::string> calls;
};

std::vector<std::string> SdlKeyCalls(std::initializer_list<std::string> lines)
{
    return std::vector<std::string>(lines.begin(), lines.end());
}
} // namespace

// Each SDL key against the engine key of that name ("" for none).
TEST(SdlKeys, MapToTheEngineKeyOfTheSameName)
{
    struct Case
    {
        SDL_Keycode sdl;
        const char* engineName;
    };
    const Case cases[] = {
        {SDLK_a, "a"},
        {SDLK_z, "z"},
        {SDLK_0, "0"},
        {SDLK_7, "7"},
        {SDLK_SPACE, "space"},
        {SDLK_RETURN, "return"},
        {SDLK_ESCAPE, "escape"},
        {SDLK_LEFTBRACKET, "["},
        {SDLK_LEFT, "left"},
        {SDLK_RIGHT, "right"},
        {SDLK_UP, "up"},
        {SDLK_DOWN, "down"},
        {SDLK_PAUSE, "pause"},
        {SDLK_KP_7, "[7]"},
        {SDLK_KP_ENTER, "enter"},
        {SDLK_F1, "f1"},
        {SDLK_F15, "f15"},
        {SDLK_LSHIFT, "left shift"},
        {SDLK_RCTRL, "right ctrl"},
        {SDLK_DELETE, "delete"},
        // No engine key: '%' has none, nor F16 or the volume keys.
        {SDLK_PERCENT, ""},
        {SDLK_F16, ""},
        {SDLK_VOLUMEUP, ""},
        {SDLK_UNKNOWN, ""},
    };
    for (const Case& c : cases)
    {
        const int32_t code = SdlKeyToKeyCode(c.sdl);
        EXPECT_EQ(std::string(c.engineName), KeyCodeToString(code)) << "SDL key " << c.sdl;
        EXPECT_EQ(*c.engineName ? StringToKeyCode(c.engineName) : 0, code) << "SDL key " << c.sdl;
    }
}

TEST(SdlKeys, PressesAndReleasesReachTheInputWithTheArrowsStillTilting)
{
    RecordingSink sink;
    SdlKeyRouter router(sink);
    router.Key(SDLK_a, true);
    router.Key(SDLK_LEFT, true);
    router.Key(SDLK_UP, true);
    router.Key(SDLK_LEFT, false);
    router.Key(SDLK_a, false);
    router.Key(SDLK_VOLUMEUP, true);
    router.Key(SDLK_ESCAPE, true);
    router.Text("hi");
    EXPECT_EQ(SdlKeyCalls({"key a down", "key left down", "tilt -1 0", "key up down", "tilt -1 1", "key left up",
                           "tilt 0 1", "key a up", "back", "key escape down", "input text hi"}),
              sink.calls);
}

// An arrow tilts the device towards the screen edge it points at: in the
// game's landscape (left) Left raises the acceleration's y, which the game
// reads as a lean to the left; the keys still reach the input each time.
TEST(SdlKeys, TheArrowsTiltAlongTheScreensOrientation)
{
    struct Case
    {
        int32_t orientation;
        const char* left;
        const char* right;
        const char* up;
        const char* down;
    };
    const Case cases[] = {
        {1, "tilt -1 0", "tilt 1 0", "tilt 0 1", "tilt 0 -1"},
        {2, "tilt 1 0", "tilt -1 0", "tilt 0 -1", "tilt 0 1"},
        {3, "tilt 0 1", "tilt 0 -1", "tilt 1 0", "tilt -1 0"},
        {4, "tilt 0 -1", "tilt 0 1", "tilt -1 0", "tilt 1 0"},
        // Not an orientation the screen takes: as portrait.
        {0, "tilt -1 0", "tilt 1 0", "tilt 0 1", "tilt 0 -1"},
    };
    for (const Case& c : cases)
    {
        RecordingSink sink;
        sink.orientation = c.orientation;
        SdlKeyRouter router(sink);
        const std::pair<int32_t, const char*> presses[] = {
            {SDLK_LEFT, c.left}, {SDLK_RIGHT, c.right}, {SDLK_UP, c.up}, {SDLK_DOWN, c.down}};
        for (const auto& press : presses)
        {
            sink.calls.clear();
            router.Key(press.first, true);
            router.Key(press.first, false);
            EXPECT_EQ(SdlKeyCalls({"key " + KeyCodeToString(SdlKeyToKeyCode(press.first)) + " down", press.second,
                                   "key " + KeyCodeToString(SdlKeyToKeyCode(press.first)) + " up", "tilt 0 0"}),
                      sink.calls)
                << "orientation " << c.orientation << ", SDL key " << press.first;
        }
    }
}

// Two arrows held in landscape: a lean and a push towards the top at once;
// the screen turning under a held arrow moves it to the new axis at the
// next key.
TEST(SdlKeys, HeldArrowsFollowTheScreen)
{
    RecordingSink sink;
    sink.orientation = 3;
    SdlKeyRouter router(sink);
    router.Key(SDLK_LEFT, true);
    router.Key(SDLK_UP, true);
    sink.orientation = 1;
    router.Key(SDLK_UP, false);
    EXPECT_EQ(SdlKeyCalls({"key left down", "tilt 0 1", "key up down", "tilt 1 1", "key up up", "tilt -1 0"}),
              sink.calls);
}

// The keyboard takes the text and its own keys; other presses are held back,
// and a key released meanwhile is still released.
TEST(SdlKeys, TheOnScreenKeyboardTakesTextAndItsKeys)
{
    RecordingSink sink;
    SdlKeyRouter router(sink);
    router.Key(SDLK_b, true);
    sink.keyboardTakesInput = true;
    router.Key(SDLK_a, true);
    router.Text("a");
    router.Key(SDLK_RETURN, true);
    router.Key(SDLK_BACKSPACE, true);
    router.Key(SDLK_ESCAPE, true);
    router.Key(SDLK_RIGHT, true);
    router.Key(SDLK_a, false);
    router.Key(SDLK_b, false);
    EXPECT_EQ(SdlKeyCalls({"key b down", "keyboard text a", "keyboard key 0", "keyboard key 1", "keyboard key 2",
                           "tilt 1 0", "key a up", "key b up"}),
              sink.calls);
}
