#pragma once
// The host's screen manager, input start-up and graphics device when there is
// no window: the screen is the headless OpenGL ES context's framebuffer, the
// orientation is only recorded, and the device is the OpenGL ES 2.0 device on
// that context (OpenGL ES 1.1 when only that context can be made). A windowed
// shell later replaces these behind the same names. Main thread only.

#include "Runtime/Misc/PlayerLoopHooks.h"

#include <cstdint>

class GfxDevice;
class HeadlessGlesContext;

enum ScreenOrientation : int32_t
{
    kOrientationUnknown = 0,
    kPortrait = 1,
    kPortraitUpsideDown = 2,
    kLandscapeLeft = 3,
    kLandscapeRight = 4,
    kAutoRotation = 5,
};

// Bits of the allowed-orientation mask.
enum : int32_t
{
    kAllowPortrait = 1,
    kAllowPortraitUpsideDown = 2,
    kAllowLandscapeLeft = 4,
    kAllowLandscapeRight = 8,
};

class ScreenManager : public ScreenFrameHooks
{
public:
    int32_t GetWidth() override { return m_Width; }
    int32_t GetHeight() override { return m_Height; }
    void SetCursorInsideWindow(bool inside) override { m_CursorInsideWindow = inside; }
    void SetAllowCursorLock(bool allow) override { m_AllowCursorLock = allow; }

    void SetSurfaceSize(int32_t width, int32_t height);
    void SetAllowedOrientation(int32_t mask) { m_AllowedOrientation = mask; }
    int32_t GetAllowedOrientation() const { return m_AllowedOrientation; }
    void SetRequestedOrientation(int32_t orientation) { m_RequestedOrientation = orientation; }
    int32_t GetRequestedOrientation() const { return m_RequestedOrientation; }
    void SetShowCursor(bool show) { m_ShowCursor = show; }
    void SetLockCursor(bool lock) { m_LockCursor = lock; }
    bool GetCursorInsideWindow() const { return m_CursorInsideWindow; }
    bool GetAllowCursorLock() const { return m_AllowCursorLock; }
    bool GetShowCursor() const { return m_ShowCursor; }
    bool GetLockCursor() const { return m_LockCursor; }

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_AllowedOrientation = 0;
    int32_t m_RequestedOrientation = kOrientationUnknown;
    bool m_CursorInsideWindow = false;
    bool m_AllowCursorLock = true;
    bool m_ShowCursor = true;
    bool m_LockCursor = false;
};

// Makes the screen manager and installs it as the player loop's screen hooks.
void CreateScreenManager();
// Uninstalls and deletes it.
void ReleaseScreenManager();
// Null before CreateScreenManager and after ReleaseScreenManager.
ScreenManager* GetScreenManagerPtr();
ScreenManager& GetScreenManager();

// The headless surface: portrait size in pixels and the API tried first.
struct HeadlessSurfaceSettings
{
    int width = 320;
    int height = 480;
};
void SetHeadlessSurfaceSettings(const HeadlessSurfaceSettings& settings);

// The platform's device maker (installed with SetPlatformGfxDeviceFactory):
// the context (API 2 first, then 1), the screen and render sizes, the device.
// Null, with the reason logged, when no context or device can be made.
GfxDevice* CreatePlatformGfxDevice();
// The context the device draws into (null before one was made).
HeadlessGlesContext* GetHeadlessContext();
// Destroys the device and then its context.
void DestroyPlatformGfxDevice();

// Input start-up and shutdown of the host: the input manager's state starts
// (and ends) empty. Touches and motion come with the windowed shell.
void InitializeInput();
void CleanupInput();
