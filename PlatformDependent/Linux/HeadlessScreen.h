#pragma once
// The host's graphics device when there is no window: the screen is the
// headless OpenGL ES context's framebuffer and the device is the OpenGL ES 2.0
// device on that context (OpenGL ES 1.1 when only that context can be made).
// A windowed shell later replaces these behind the same names. Main thread only.

class GfxDevice;
class HeadlessGlesContext;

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
