#include "PlatformDependent/Linux/HeadlessScreen.h"

#include "PlatformDependent/Linux/GlesContext.h"
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/GlesDevicePlatform.h"
#include "Runtime/Utilities/LogAssert.h"

#include <memory>
#include <string>

namespace
{
HeadlessSurfaceSettings gSurfaceSettings;
std::unique_ptr<HeadlessGlesContext> gContext;

// Presenting a headless frame is a finish: the frame is complete in the
// framebuffer object for whoever reads it back.
class HeadlessDevicePlatform final : public GlesDevicePlatform
{
public:
    GLuint GetSystemFramebuffer() const override { return gContext ? gContext->GetFramebuffer() : 0; }
    void PresentFrame() override
    {
        if (gContext)
            gContext->GetApi().glFinish();
    }
};
HeadlessDevicePlatform gDevicePlatform;
} // namespace

void SetHeadlessSurfaceSettings(const HeadlessSurfaceSettings& settings)
{
    gSurfaceSettings = settings;
}

GfxDevice* CreatePlatformGfxDevice()
{
    std::string error;
    for (int api : {2, 1})
    {
        GlesContextSettings settings;
        settings.apiVersion = api;
        settings.width = gSurfaceSettings.width;
        settings.height = gSurfaceSettings.height;
        gContext = HeadlessGlesContext::Create(settings, &error);
        if (gContext)
            break;
    }
    if (!gContext)
    {
        PrintStartupFailure("No OpenGL ES context: %s\n", error.c_str());
        return nullptr;
    }
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetScreenSize(gContext->GetWidth(), gContext->GetHeight());
    if (gContext->GetApiVersion() == 2)
        return GfxDeviceGLES20::Create(gContext->GetApi(), &gDevicePlatform);
    // The OpenGL ES 1.1 device is not part of this build yet.
    PrintStartupFailure("No device for OpenGL ES %d\n", gContext->GetApiVersion());
    gContext.reset();
    return nullptr;
}

HeadlessGlesContext* GetHeadlessContext()
{
    return gContext.get();
}

void DestroyPlatformGfxDevice()
{
    DestroyGfxDevice();
    gContext.reset();
}
