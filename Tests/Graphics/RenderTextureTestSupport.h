#pragma once
// What the render-texture and temporary-buffer tests share: the OpenGL ES 2.0
// device on a headless context behind a recording GL table (capabilities
// adjustable per test), the shaders library's classes, the global property
// sheet, the buffer pool, a current-camera double, and render textures the
// fixture destroys afterwards.

#include "External/prismal/Library/properties.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Graphics/CurrentCamera.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderRegistration.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"
#include "Tests/Graphics/Texture2DTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The render manager as far as render textures ask it.
class TestCamera final : public CurrentCameraSource
{
public:
    bool GetCurrentCameraPixelRect(Rectf& rect) override
    {
        if (!current)
            return false;
        rect = pixelRect;
        return true;
    }
    bool GetScreenViewport(int outRect[4]) override
    {
        if (!current)
            return false;
        for (int i = 0; i < 4; ++i)
            outRect[i] = screenViewport[i];
        return true;
    }

    bool current = false;
    Rectf pixelRect;
    int screenViewport[4] = {0, 0, 0, 0};
};

class RenderTextureTest : public Gles20FramebufferTest
{
protected:
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterShaderClasses);
        SetConsoleOpen(true);
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        gl = std::make_unique<RecordingGlesApi>(context->GetApi());
        platform.framebuffer = context->GetFramebuffer();
        SetShaderLibraryBridge(&library);
        MakeDevice();
        Prismal::InitializeGlobalProperties();
        RenderBufferManager::Initialize();
        SetCurrentCameraSource(&camera);
    }

    void TearDown() override
    {
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
            pool->ReleaseAll();
        RenderBufferManager::Cleanup();
        for (int32_t instanceID : m_Made)
            if (Object* texture = Object::LookupInstanceID(instanceID))
                Object::Destroy(texture);
        m_Made.clear();
        if (device)
            RenderTexture::SetActive(nullptr);
        SetCurrentCameraSource(nullptr);
        Prismal::CleanupGlobalProperties();
        SetGfxDevice(nullptr);
        if (device)
        {
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        device.reset();
        SetShaderLibraryBridge(nullptr);
        gl.reset();
        context.reset();
        SetGraphicsCapsProbeOverride(nullptr);
        ResetGraphicsCaps();
    }

    // A fresh device whose probe results `adjust` changes.
    void MakeDevice(std::function<void(GraphicsCaps&)> adjust = nullptr)
    {
        SetGfxDevice(nullptr);
        device.reset();
        SetGraphicsCapsProbeOverride(adjust);
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        device.reset(GfxDeviceGLES20::Create(*gl, &platform));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(device.get());
        device->SetViewport(0, 0, kSize, kSize);
        gl->calls.clear();
    }

    // A render texture as a file or a script would leave it, through its
    // after-load step; destroyed in TearDown unless the test destroyed it.
    RenderTexture* Make(int width, int height, RenderTextureFormat colorFormat = kRTFormatARGB32,
                        int depthFormat = kDepthFormat24, bool cube = false)
    {
        RenderTexture* texture =
            static_cast<RenderTexture*>(Object::CreateByClassID(CLASS_RenderTexture, 0, nullptr, kCreateObjectDefault));
        texture->ResetToDefaults();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->SetColorFormat(colorFormat);
        texture->SetDepthFormat(depthFormat);
        texture->SetCubemap(cube);
        texture->AfterLoad(kAfterLoadCreatedAtRuntime);
        m_Made.push_back(texture->GetInstanceID());
        return texture;
    }

    std::array<int, 4> Viewport() const
    {
        std::array<int, 4> rect{};
        device->GetViewport(rect.data());
        return rect;
    }

    // The arguments of every recorded call of that name.
    std::vector<std::vector<GlesCallArg>> CallsTo(const std::string& name) const
    {
        std::vector<std::vector<GlesCallArg>> found;
        for (const RecordingGlesApi::Call& call : gl->calls)
            if (call.name == name)
                found.push_back(call.args);
        return found;
    }

    class Platform final : public GlesDevicePlatform
    {
    public:
        GLuint framebuffer = 0;
        GLuint GetSystemFramebuffer() const override { return framebuffer; }
    };

    std::unique_ptr<RecordingGlesApi> gl;
    Platform platform;
    TestCamera camera;
    std::vector<int32_t> m_Made;
};

// A pixel of a 2D texture, read through a framebuffer of its own.
inline Pixel ReadTexturePixel(GlesApi& gl, GLuint texture, int x, int y)
{
    GLint previous = 0;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    uint8_t rgba[4] = {0, 0, 0, 0};
    gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    gl.glDeleteFramebuffers(1, &framebuffer);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}
