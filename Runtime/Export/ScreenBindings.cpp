// Bodies of VeltoEngine.Screen over the screen manager: its size, the
// orientation scripts ask for and the autorotation permissions, and the sleep
// timeout. The shell acts on the orientation request; nothing here checks it.

#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/Export/BindingConventions.h"

namespace
{
void SetAllowed(int32_t bit, ScriptingBool allow)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetAllowedOrientation(bit, IsTrue(allow));
}
} // namespace

extern "C" int32_t Screen_CUSTOM_get_width()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetWidth() : 0;
}

extern "C" int32_t Screen_CUSTOM_get_height()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen ? screen->GetHeight() : 0;
}

extern "C" void Screen_CUSTOM_set_orientation(int32_t value)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetRequestedOrientation(value);
}

extern "C" void Screen_CUSTOM_set_autorotateToPortrait(ScriptingBool value)
{
    SetAllowed(kAllowPortrait, value);
}

extern "C" void Screen_CUSTOM_set_autorotateToPortraitUpsideDown(ScriptingBool value)
{
    SetAllowed(kAllowPortraitUpsideDown, value);
}

extern "C" void Screen_CUSTOM_set_autorotateToLandscapeLeft(ScriptingBool value)
{
    SetAllowed(kAllowLandscapeLeft, value);
}

extern "C" void Screen_CUSTOM_set_autorotateToLandscapeRight(ScriptingBool value)
{
    SetAllowed(kAllowLandscapeRight, value);
}

// 0 keeps the device awake; any other value gives the idle timer back.
extern "C" void Screen_CUSTOM_set_sleepTimeout(float value)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetSleepTimeout(value);
}
