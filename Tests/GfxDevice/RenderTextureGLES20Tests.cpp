// Render surfaces of the OpenGL ES 2.0 device on a headless context: making
// and refusing them, binding them and returning to the screen, destroying
// them, reading the framebuffer back into images and screenshots, and (on the
// shell's surface) the screen rebuilt by a rotation and the multisampled
// screen copied into a render texture.
#include "Classes/iPhone_GlesSupport.h"
#include "PlatformDependent/Linux/HeadlessLayer.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/RenderTextureGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
GLint Bound(GlesApi& gl, GLenum binding)
{
    // Stays 0 if the query writes nothing, so a failed query does not return an uninitialised
    // value.
    GLint value = 0;
    gl.glGetIntegerv(binding, &value);
    return value;
}

// A pixel of whatever framebuffer is bound.
Pixel ReadBound(GlesApi& gl, int x, int y)
{
    // Zeroed first, so a read that GL refuses comes back as transparent black and fails the
    // comparison instead of returning leftover bytes.
    uint8_t rgba[4] = {0, 0, 0, 0};
    gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// A pixel of a 2D texture, read through a framebuffer of its own.
Pixel ReadTexture(GlesApi& gl, GLuint texture, int x, int y)
{
    // The caller's framebuffer is remembered and bound again at the end, because the device is not
    // told about this detour. Callers pass the raw API, which also keeps these calls out of the
    // recording.
    const GLint previous = Bound(gl, GL_FRAMEBUFFER_BINDING);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const Pixel pixel = ReadBound(gl, x, y);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    gl.glDeleteFramebuffers(1, &framebuffer);
    return pixel;
}

// The arguments of every recorded call of that name.
std::vector<std::vector<GlesCallArg>> CallsTo(const RecordingGlesApi& gl, const std::string& name)
{
    // Keeps the order of the calls. The arguments are copied, so the result stays valid after the
    // recording is cleared.
    std::vector<std::vector<GlesCallArg>> found;
    for (const RecordingGlesApi::Call& call : gl.calls)
        if (call.name == name)
            found.push_back(call.args);
    return found;
}

// Tells the device which framebuffer is the screen. The field must be set before the device is
// made, since 0 is not necessarily the context's own framebuffer.
class RenderTextureGLES20TestPlatform final : public GlesDevicePlatform
{
public:
    GLuint framebuffer = 0;
    GLuint GetSystemFramebuffer() const override { return framebuffer; }
};

// A render target: a colour and a depth surface and the bytes each took.
struct Target
{
    RenderSurfaceHandle color = nullptr;
    RenderSurfaceHandle depth = nullptr;
    // Written by the create call and handed back to DestroySurface, so that the device's count of
    // render surface bytes returns to zero.
    int64_t colorBytes = 0;
    int64_t depthBytes = 0;
};

// Runs a real ES 2.0 device on a headless context with a recorder between them. Tests look at
// results through the context's raw API and count the device's own calls through gl.
class Gles20SurfaceTest : public Gles20FramebufferTest
{
protected:
    void SetUp() override
    {
        SetConsoleOpen(true);
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        // On a skip or failure this returns from SetUp before a device exists. Google Test still
        // runs TearDown then, which is why that checks device before using the context.
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        gl = std::make_unique<RecordingGlesApi>(context->GetApi());
        platform.framebuffer = context->GetFramebuffer();
        SetShaderLibraryBridge(&library);
        MakeDevice();
    }
    void TearDown() override
    {
        // The global pointer is cleared before the device is deleted, so nothing can reach a dead
        // device through it.
        SetGfxDevice(nullptr);
        if (device)
        {
            // Any GL error left behind by the test body fails it here, while the context still
            // exists.
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        // The device calls through gl, and gl forwards to the context's API, so they have to go in
        // this order.
        device.reset();
        SetFixedFunctionShaderGeneratorGLES20(nullptr);
        SetShaderLibraryBridge(nullptr);
        gl.reset();
        context.reset();
        SetGraphicsCapsProbeOverride(nullptr);
        ResetGraphicsCaps();
    }

    // Replaces the device by one whose probed capabilities pass through adjust. Capabilities are
    // changed this way because the probe runs while the device is created. Without an argument the
    // previous override is removed, so one case's restrictions do not carry over to the next.
    void MakeDevice(std::function<void(GraphicsCaps&)> adjust = nullptr)
    {
        SetGfxDevice(nullptr);
        device.reset();
        SetGraphicsCapsProbeOverride(adjust);
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES20::Create(*gl, &platform));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(device.get());
        device->SetViewport(0, 0, kSize, kSize);
        // Forgets the calls of creation and set-up, so that counts start with what the test does.
        gl->calls.clear();
    }

    // Makes a square colour and depth pair marked as power of two. A texture ID of 0 asks for the
    // depth as a render buffer, any other for a depth texture. Refused surfaces come back as null,
    // so tests check the handles where that matters.
    Target MakeTarget(RenderTextureFormat format, DepthBufferFormat depthFormat, bool depthTexture = false,
                      int size = 8)
    {
        Target target;
        target.color = device->CreateColorSurface(device->CreateTextureID(), size, size, format, true, false, false,
                                                  target.colorBytes);
        target.depth = device->CreateDepthSurface(depthTexture ? device->CreateTextureID() : 0, size, size, depthFormat,
                                                  true, false, target.depthBytes);
        return target;
    }
    void Destroy(Target& target)
    {
        // Unbind the target first: destroying a surface that is still active logs a warning and
        // switches to the screen.
        device->DestroySurface(target.color, target.colorBytes);
        device->DestroySurface(target.depth, target.depthBytes);
    }
    void Bind(const Target& target, int size = 8)
    {
        device->SetRenderTargets(target.color, target.depth, 0);
        // Binding does not replace this step: the viewport left from the screen would not fit the
        // smaller surface.
        device->SetViewport(0, 0, size, size);
    }
    int CountCalls(const std::string& name) const { return int(CallsTo(*gl, name).size()); }

    std::unique_ptr<RecordingGlesApi> gl;
    RenderTextureGLES20TestPlatform platform;
};
} // namespace

TEST_F(Gles20SurfaceTest, ColorFormatsWithEachDepthBindCompleteFramebuffersAndCountTheirBytes)
{
    GlesApi& raw = context->GetApi();
    struct Format
    {
        RenderTextureFormat format;
        int bytesPerPixel;
    };
    const Format formats[] = {
        {kRTFormatARGB32, 4}, {kRTFormatRGB565, 2}, {kRTFormatARGB4444, 2}, {kRTFormatARGB1555, 2}};
    struct Depth
    {
        DepthBufferFormat format;
        bool texture;
        int bytesPerPixel;
    };
    const Depth depths[] = {
        {kDepthFormat16, false, 2}, {kDepthFormat24, false, 4}, {kDepthFormat16, true, 2}, {kDepthFormat24, true, 4}};
    // 24 bits packed with stencil, then alone.
    for (bool packed : {true, false})
    {
        // Changing the flag needs a new device, so all pairs of formats run once per device. Both
        // kinds of 24-bit depth are expected to take 4 bytes per pixel.
        MakeDevice([packed](GraphicsCaps& caps) { caps.hasPackedDepthStencil = packed; });
        for (const Format& f : formats)
            for (const Depth& d : depths)
            {
                SCOPED_TRACE(testing::Message()
                             << "colour " << f.format << ", depth " << d.format
                             << (d.texture ? " texture" : " render buffer") << (packed ? ", packed" : ""));
                Target target = MakeTarget(f.format, d.format, d.texture);
                ASSERT_NE(target.color, nullptr);
                ASSERT_NE(target.depth, nullptr);
                // For 8 x 8 pixels, ARGB32 takes 256 bytes and the 16-bit formats 128. With a
                // 24-bit depth surface of 256 bytes, an ARGB32 target adds up to 512 in the frame
                // statistics.
                EXPECT_EQ(target.colorBytes, 8 * 8 * f.bytesPerPixel);
                EXPECT_EQ(target.depthBytes, 8 * 8 * d.bytesPerPixel);
                EXPECT_EQ(device->GetFrameStats().GetRenderSurfaceBytes(), target.colorBytes + target.depthBytes);

                Bind(target);
                EXPECT_EQ(raw.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
                EXPECT_EQ(device->GetDefaultRenderTextureFormat(), f.format);
                // Magenta has just empty and full channels, which read back the same from 4, 5 or
                // 8 bits per channel, so one expected value serves all the formats.
                ClearTo(1.0f, 0.0f, 1.0f);
                ExpectPixelNear(ReadBound(raw, 7, 7), {255, 0, 255, 255});

                device->SetRenderTargets(nullptr, nullptr, 0);
                EXPECT_EQ(GLuint(Bound(raw, GL_FRAMEBUFFER_BINDING)), context->GetFramebuffer());
                // The texture holds what was drawn after the framebuffer let it go.
                ExpectPixelNear(ReadTexture(raw, target.color->textureID, 0, 0), {255, 0, 255, 255});
                Destroy(target);
                // Zero after each pair shows that both surfaces gave back exactly the bytes they
                // had added.
                EXPECT_EQ(device->GetFrameStats().GetRenderSurfaceBytes(), 0);
            }
    }
}

TEST_F(Gles20SurfaceTest, SurfacesTheCapabilitiesCannotGiveAreRefused)
{
    // depthRefused separates two kinds of refusal: a bad colour format leaves a depth surface
    // possible, while lacking render textures or NPOT support rules out both.
    struct Case
    {
        const char* name;
        std::function<void(GraphicsCaps&)> adjust;
        RenderTextureFormat format;
        bool isPowerOfTwo;
        bool depthRefused;
    };
    const Case cases[] = {
        {"RGB565 failed its framebuffer test", [](GraphicsCaps& caps) { caps.supportsRenderTextureFormat[4] = false; },
         kRTFormatRGB565, true, false},
        {"a format past the table", nullptr, RenderTextureFormat(9), true, false},
        {"a negative format", nullptr, RenderTextureFormat(-1), true, false},
        {"the unresolved device default", nullptr, kRTFormatDefault, true, false},
        {"no render textures", [](GraphicsCaps& caps) { caps.hasRenderToTexture = false; }, kRTFormatARGB32, true,
         true},
        {"NPOT without support", [](GraphicsCaps& caps) { caps.npotSupport = kNPOTNone; }, kRTFormatARGB32, false,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeDevice(c.adjust);
        // A value no call would produce, so the zero expected below must have been written by the
        // refused creation.
        int64_t bytes = 99;
        // The size is 6 x 6 in all cases, so the power-of-two flag passed in decides, not the size
        // itself. That is why just the last case meets the NPOT rule.
        EXPECT_EQ(
            device->CreateColorSurface(device->CreateTextureID(), 6, 6, c.format, c.isPowerOfTwo, false, false, bytes),
            nullptr);
        EXPECT_EQ(bytes, 0);
        RenderSurfaceHandle depth = device->CreateDepthSurface(0, 6, 6, kDepthFormat16, c.isPowerOfTwo, false, bytes);
        EXPECT_EQ(depth == nullptr, c.depthRefused);
        // In the refused cases depth is null, so this also runs DestroySurface on a null handle.
        // The byte count must stay at zero there too.
        device->DestroySurface(depth, bytes);
        EXPECT_EQ(device->GetFrameStats().GetRenderSurfaceBytes(), 0);
    }
}

TEST_F(Gles20SurfaceTest, TheSameTargetsTwiceAreOneSwitchAndAChangeForgetsTheBlendState)
{
    Target target = MakeTarget(kRTFormatARGB32, kDepthFormat16);
    // Creating the surfaces may have touched the statistics, so counting starts here and the two
    // calls below must add up to one switch.
    device->GetFrameStats().ResetFrameStats();
    EXPECT_TRUE(SetRenderTargetsGLES20(*device, target.color, target.depth, 0));
    EXPECT_FALSE(SetRenderTargetsGLES20(*device, target.color, target.depth, 0));
    EXPECT_EQ(device->GetFrameStats().GetStateChanges().renderTargetSwitches, 1);
    device->SetRenderTargets(nullptr, nullptr, 0);

    // On a depth-only target every colour write is masked; back on the
    // screen the same blend state must apply its own mask again.
    Target depthOnly = MakeTarget(kRTFormatDepth, kDepthFormat16, true);
    // A depth-only target still gets a colour handle; its format is what makes it depth-only.
    ASSERT_NE(depthOnly.color, nullptr);
    const DeviceBlendState* blend = device->CreateBlendState(GfxBlendState());
    Bind(depthOnly);
    device->SetBlendState(blend, 0.0f);
    device->SetRenderTargets(nullptr, nullptr, 0);
    gl->calls.clear();
    // The same state object is set a second time. If the device still held it as current it would
    // send nothing, and the screen would keep the mask of the depth-only target.
    device->SetBlendState(blend, 0.0f);
    const std::vector<std::vector<GlesCallArg>> masks = CallsTo(*gl, "glColorMask");
    ASSERT_EQ(masks.size(), 1u);
    // A default blend state writes all four channels, so each argument of the one glColorMask call
    // must be true.
    for (const GlesCallArg& arg : masks[0])
        EXPECT_EQ(arg.i, GL_TRUE);
    Destroy(target);
    Destroy(depthOnly);
}

TEST_F(Gles20SurfaceTest, DestroyingTheActiveSurfaceWarnsAndLeavesTheScreenBound)
{
    GlesApi& raw = context->GetApi();
    Target target = MakeTarget(kRTFormatARGB32, kDepthFormat16);
    Bind(target);
    LogCapture log;
    device->DestroySurface(target.color, target.colorBytes);
    EXPECT_EQ(log.Count("RenderTexture warning: Destroying active render texture. Switching to main context."), 1);
    // DestroySurface clears the caller's handle as well, so it cannot be used again by mistake.
    EXPECT_EQ(target.color, nullptr);
    EXPECT_EQ(device->GetActiveColorSurface(), nullptr);
    EXPECT_EQ(device->GetActiveDepthSurface(), nullptr);
    EXPECT_EQ(GLuint(Bound(raw, GL_FRAMEBUFFER_BINDING)), context->GetFramebuffer());
    device->DestroySurface(target.depth, target.depthBytes);
    // Still one warning: the first destruction already made the screen active, so the depth
    // surface was no longer in use when it went.
    EXPECT_EQ(log.Count("RenderTexture warning"), 1);
}

TEST_F(Gles20SurfaceTest, DestroyingAnotherSurfaceLeavesTheActiveTextureBoundForTheDrawsThatFollow)
{
    GlesApi& raw = context->GetApi();
    // The screen gets its own colour first, so a draw that lands there by mistake is visible at
    // the end.
    ClearTo(0.0f, 0.0f, 1.0f);
    Target drawn = MakeTarget(kRTFormatARGB32, kDepthFormat16);
    Target other = MakeTarget(kRTFormatARGB32, kDepthFormat16);
    Bind(other); // so it has a framebuffer of its own to lose
    Bind(drawn);
    // Black first, so green can come only from the draw below and not from an earlier clear.
    ClearTo(0.0f, 0.0f, 0.0f);
    Destroy(other); // resets the device's cached state too

    // Nothing binds the drawn target again after Destroy(other). If the destruction had lost the
    // binding, the green would go elsewhere.
    device->SetViewport(0, 0, 8, 8);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->SetColor(green);
    DrawFullScreen();
    ExpectPixelNear(ReadBound(raw, 4, 4), {0, 255, 0, 255});
    device->SetRenderTargets(nullptr, nullptr, 0);
    ExpectPixelNear(ReadTexture(raw, drawn.color->textureID, 4, 4), {0, 255, 0, 255});
    ExpectPixelNear(ReadPixel(4, 4), {0, 0, 255, 255}); // the screen was not drawn on
    Destroy(drawn);
}

TEST_F(Gles20SurfaceTest, FramebufferReadsConvertIntoTheImageAtItsOffset)
{
    GlesApi& raw = context->GetApi();
    ClearTo(1.0f, 1.0f, 1.0f);
    GLint readFormat = 0, readType = 0;
    // Asks the driver which format and type it can read directly. The expectations on glReadPixels
    // below hold for RGBA bytes, so the test stops here if the answer differs.
    raw.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
    raw.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
    ASSERT_EQ(readFormat, GL_RGBA) << "Mesa reads an RGBA8 framebuffer as RGBA";
    ASSERT_EQ(readType, GL_UNSIGNED_BYTE);

    // White as intensity: 254. Mesa refuses a GL_ALPHA read, so the
    // conversion goes through an RGBA temporary.
    Image alpha(4, 4, kTexFormatAlpha8);
    gl->calls.clear();
    ASSERT_TRUE(device->ReadFramebufferIntoImage(alpha, 0, 0, 4, 4, 0, 0));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(alpha.GetImageData()[i], 254) << i;
    const std::vector<std::vector<GlesCallArg>> reads = CallsTo(*gl, "glReadPixels");
    ASSERT_EQ(reads.size(), 1u);
    // Argument 4 of glReadPixels is the format. It shows that the pixels were read as RGBA even
    // though the image is Alpha8.
    EXPECT_EQ(reads[0][4].i, GL_RGBA);

    // A 2 x 2 read into the middle of a wider RGB24 image keeps the image's
    // rows; the pixels around stay as they were.
    Image rgb(5, 4, kTexFormatRGB24);
    // Filled with 7, a value that white pixels cannot give, so each byte the read should leave
    // alone can be recognised.
    std::fill_n(rgb.GetImageData(), 5 * 4 * 3, uint8_t(7));
    ASSERT_TRUE(device->ReadFramebufferIntoImage(rgb, 0, 0, 2, 2, 1, 1));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
        {
            // A 2 x 2 read placed at (1, 1) covers columns 1 and 2 of rows 1 and 2. Rows packed to
            // the width of the read instead of the image's would put the second row in the wrong
            // place.
            const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(rgb.GetRowPtr(y)[x * 3], inside ? 255 : 7) << x << "," << y;
        }

    // RGBA32 as the API reads it, into rows wider than the read as well.
    Image rgba(2, 2, kTexFormatRGBA32);
    ASSERT_TRUE(device->ReadFramebufferIntoImage(rgba, 3, 3, 2, 2, 0, 0));
    // Byte 15 is the alpha of the last of the four pixels, 3 * 4 + 3, so the read got to the end
    // of the image.
    EXPECT_EQ(rgba.GetImageData()[15], 255);
    Image wide(4, 3, kTexFormatRGBA32);
    std::fill_n(wide.GetImageData(), 4 * 3 * 4, uint8_t(7));
    ASSERT_TRUE(device->ReadFramebufferIntoImage(wide, 0, 0, 2, 2, 1, 1));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // The image has three rows, so y >= 1 already means rows 1 and 2, and no upper bound
            // is needed.
            const bool inside = x >= 1 && x <= 2 && y >= 1;
            EXPECT_EQ(wide.GetRowPtr(y)[x * 4 + 1], inside ? 255 : 7) << x << "," << y;
        }

    // Outside the image, or another format: nothing is read.
    gl->calls.clear();
    // Two columns starting at x = 1 would end at 3 in an image 2 wide. The read must be refused
    // before it writes past the row.
    EXPECT_FALSE(device->ReadFramebufferIntoImage(rgba, 0, 0, 2, 2, 1, 0));
    Image packed(2, 2, kTexFormatRGB565);
    EXPECT_FALSE(device->ReadFramebufferIntoImage(packed, 0, 0, 2, 2, 0, 0));
    EXPECT_EQ(CountCalls("glReadPixels"), 0);
}

TEST_F(Gles20SurfaceTest, AFramebufferTheApiCannotReadGivesNoScreenshot)
{
    GlesApi& raw = context->GetApi();
    TempFolder folder;
    ClearTo(1.0f, 0.0f, 0.0f);
    // The ordinary case comes first, so the failure below can be put down to the framebuffer and
    // not to the folder or the PNG writer.
    EXPECT_TRUE(CaptureScreenToPNG(folder / "screen.png", 0, 0, 4, 4));
    EXPECT_TRUE(IsFileCreated(folder / "screen.png"));

    GLuint empty = 0;
    raw.glGenFramebuffers(1, &empty);
    // A framebuffer without attachments is incomplete, so GL refuses to read from it. It is bound
    // through the raw API, without the device knowing.
    raw.glBindFramebuffer(GL_FRAMEBUFFER, empty);
    LogCapture log;
    EXPECT_FALSE(CaptureScreenToPNG(folder / "empty.png", 0, 0, 4, 4));
    EXPECT_EQ(log.Count("Failed to capture screen shot"), 1);
    // A failed capture must not leave an empty or partial file behind.
    EXPECT_FALSE(IsFileCreated(folder / "empty.png"));
    // The context's framebuffer is bound again before the empty one is deleted, because deleting a
    // bound framebuffer would make GL fall back to name 0.
    context->BindFramebuffer();
    raw.glDeleteFramebuffers(1, &empty);
}

// ---------------------------------------------------------------------------
// On the shell's surface

namespace
{
// The shell's device glue, as the player has it.
class ShellPlatform final : public GlesDevicePlatform
{
public:
    // Asks the shell on each call instead of keeping the name. The surface can be rebuilt under
    // another name while the device lives on.
    GLuint GetSystemFramebuffer() const override { return GetShellCurrentFramebuffer(); }
    bool NeedsMSAAResolveForTarget(GLuint framebuffer) const override
    {
        return GetShellSurface()->NeedsMSAAResolveForTarget(framebuffer);
    }
    bool ResolveMSAAToTarget(GLuint framebuffer, GLuint colorTexture, GLuint colorRenderbuffer, GLuint depthTexture,
                             GLuint depthRenderbuffer) override
    {
        return GetShellSurface()->ResolveMSAAToTarget(framebuffer, colorTexture, colorRenderbuffer, depthTexture,
                                                      depthRenderbuffer);
    }
    void GetScreenSize(int& width, int& height) const override
    {
        // Read from the surface's current record, so the size follows a rotation.
        width = GetShellSurface()->GetRecord().width;
        height = GetShellSurface()->GetRecord().height;
    }
};

// Puts the device on a ShellSurface over a headless layer. SetUp stops before the surface is
// created, because each test chooses its own multisampling: configure and create the surface
// first, then call MakeDevice.
class Gles20ShellSurfaceTest : public testing::Test
{
protected:
    // Width and height differ, so a mix-up of the two shows up after a rotation.
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 24;

    void SetUp() override
    {
        SetConsoleOpen(true);
        std::string error;
        layer = HeadlessLayer::Create(2, kWidth, kHeight, &error);
        if (!layer)
        {
            std::string reason;
            if (!IsHeadlessGlesAvailable(&reason))
                GTEST_SKIP() << "no headless OpenGL ES here: " << reason;
            FAIL() << error;
        }
        // The procs are loaded from the layer before the surface is built, since the surface takes
        // both.
        procs.Load(*layer);
        surface = std::make_unique<ShellSurface>(*layer, procs);
        SetShellSurface(surface.get());
        SetShaderLibraryBridge(&library);
    }
    void TearDown() override
    {
        // The device goes first, while the surface and the layer it draws through still exist. The
        // surface is then destroyed before the layer it was created on.
        device.reset();
        SetFixedFunctionShaderGeneratorGLES20(nullptr);
        SetShaderLibraryBridge(nullptr);
        // surface is null when SetUp skipped or failed before making it, and a test may end with
        // it not created.
        if (surface && surface->IsCreated())
            surface->Destroy();
        SetShellSurface(nullptr);
        surface.reset();
        gl.reset();
        layer.reset();
        ResetGraphicsCaps();
    }
    // Unlike the other fixture's version this neither sets a viewport nor clears the recording, so
    // a test has to do both before it relies on them.
    void MakeDevice()
    {
        gl = std::make_unique<RecordingGlesApi>(layer->GetApi());
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES20::Create(*gl, &platform));
        testing::internal::GetCapturedStdout();
    }
    void ClearTo(float r, float g, float b)
    {
        const float color[4] = {r, g, b, 1.0f};
        device->Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
    }
    Pixel ReadScreen(int x, int y)
    {
        GlesApi& raw = layer->GetApi();
        const GLint bound = Bound(raw, GL_FRAMEBUFFER_BINDING);
        // Reads the surface's plain framebuffer, not the multisampled one, and binds the previous
        // one again so the device's idea of the binding stays true.
        raw.glBindFramebuffer(GL_FRAMEBUFFER, surface->GetRecord().framebuffer);
        const Pixel pixel = ReadBound(raw, x, y);
        raw.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
        return pixel;
    }
    int CountCalls(const std::string& name) const { return int(CallsTo(*gl, name).size()); }

    std::unique_ptr<HeadlessLayer> layer;
    GlesSurfaceProcs procs;
    std::unique_ptr<ShellSurface> surface;
    TestShaderLibrary library;
    ShellPlatform platform;
    std::unique_ptr<RecordingGlesApi> gl;
    std::unique_ptr<GfxDeviceGLES20> device;
};
} // namespace

TEST_F(Gles20ShellSurfaceTest, AfterARotationTheScreenShowsWhatIsDrawnOnIt)
{
    surface->Configure(false, 0);
    ASSERT_TRUE(surface->Create());
    MakeDevice();
    // A frame on the screen, then one into a render texture.
    device->SetRenderTargets(nullptr, nullptr, 0);
    device->SetViewport(0, 0, kWidth, kHeight);
    ClearTo(0.0f, 1.0f, 0.0f);
    int64_t colorBytes = 0, depthBytes = 0;
    RenderSurfaceHandle color =
        device->CreateColorSurface(device->CreateTextureID(), 8, 8, kRTFormatARGB32, true, false, false, colorBytes);
    RenderSurfaceHandle depth = device->CreateDepthSurface(0, 8, 8, kDepthFormat16, true, false, depthBytes);
    // The device is left on a render texture on purpose. It has drawn on the old screen but is not
    // using it while the shell replaces it.
    device->SetRenderTargets(color, depth, 0);
    device->SetViewport(0, 0, 8, 8);
    ClearTo(0.0f, 0.0f, 1.0f);

    // The shell rebuilds its framebuffer at the turned size, under a new name.
    const GLuint before = surface->GetRecord().framebuffer;
    surface->Destroy();
    layer->SetSize(kHeight, kWidth);
    ASSERT_TRUE(surface->Create());
    // If GL handed out the old name again, a device that remembered it would pass by luck, so the
    // test requires a new one.
    ASSERT_NE(surface->GetRecord().framebuffer, before);

    device->SetRenderTargets(nullptr, nullptr, 0);
    device->SetViewport(0, 0, kHeight, kWidth);
    ClearTo(1.0f, 0.0f, 0.0f);
    // The pixel is (23, 15). Column 23 lies outside the old screen, which was 16 wide, so it can
    // be red only if the rebuilt surface was drawn on at its turned size.
    ExpectPixelNear(ReadScreen(kHeight - 1, kWidth - 1), {255, 0, 0, 255});
    device->DestroySurface(color, colorBytes);
    device->DestroySurface(depth, depthBytes);
}

TEST_F(Gles20ShellSurfaceTest, MultisampledScreenCopiesResolveIntoTheSurface)
{
    // Zero samples at first: the surface has to exist before its extensions can be probed. It is
    // then destroyed and made again with 4 samples if they are supported.
    surface->Configure(true, 0);
    ASSERT_TRUE(surface->Create());
    surface->ProbeExtensions();
    if (!surface->IsMultisampleSupported())
        GTEST_SKIP() << "this context cannot multisample";
    surface->Destroy();
    surface->Configure(true, 4);
    ASSERT_TRUE(surface->Create());
    const GLuint screen = surface->GetRecord().msaaFramebuffer;
    ASSERT_NE(screen, 0u);
    MakeDevice();
    GlesApi& raw = layer->GetApi();

    int64_t colorBytes = 0, depthBytes = 0;
    // Made at the screen's size so that a full copy can resolve into it. The power-of-two flag is
    // false because the height is 24.
    RenderSurfaceHandle color = device->CreateColorSurface(device->CreateTextureID(), kWidth, kHeight, kRTFormatARGB32,
                                                           false, false, false, colorBytes);
    RenderSurfaceHandle depth = device->CreateDepthSurface(device->CreateTextureID(), kWidth, kHeight, kDepthFormat16,
                                                           false, false, depthBytes);
    ASSERT_NE(color, nullptr);
    device->SetRenderTargets(nullptr, nullptr, 0);
    // For a multisampled surface the screen the device draws on is the multisampled framebuffer,
    // not the plain one.
    ASSERT_EQ(GLuint(Bound(raw, GL_FRAMEBUFFER_BINDING)), screen);
    device->SetViewport(0, 0, kWidth, kHeight);

    // The whole screen resolves straight into the surface: nothing is copied.
    ClearTo(0.0f, 0.0f, 1.0f);
    gl->calls.clear();
    device->CopyFramebufferToSurface(color, depth, 0, 0, kWidth, kHeight);
    EXPECT_EQ(CountCalls("glCopyTexSubImage2D"), 0);
    ExpectPixelNear(ReadTexture(raw, color->textureID, kWidth - 1, kHeight - 1), {0, 0, 255, 255});

    // A part goes through two temporary surfaces of the screen's size, which
    // are gone afterwards; the targets and the screen's binding come back.
    ClearTo(1.0f, 0.0f, 0.0f);
    // The scissor limits the second clear to pixels 4 to 7 in both directions. The screen is then
    // red with a green square, exactly the part that is copied next.
    device->SetScissorRect(4, 4, 4, 4);
    ClearTo(0.0f, 1.0f, 0.0f);
    device->DisableScissor();
    gl->calls.clear();
    LogCapture log;
    device->CopyFramebufferToSurface(color, depth, 4, 4, 4, 4);
    // An empty log shows that the temporary surfaces were not destroyed while still active, which
    // would have logged a warning.
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(CountCalls("glCopyTexSubImage2D"), 1);
    EXPECT_EQ(CountCalls("glDeleteTextures"), 2);
    // Equal counts show that each framebuffer generated during the copy was deleted again.
    EXPECT_EQ(CountCalls("glDeleteFramebuffers"), CountCalls("glGenFramebuffers"));
    EXPECT_EQ(device->GetActiveColorSurface(), nullptr);
    EXPECT_EQ(GLuint(Bound(raw, GL_FRAMEBUFFER_BINDING)), screen);
    // The part starting at (4, 4) lands at the surface's origin, so green fills (0, 0) to (3, 3).
    // Red here would mean that the wrong part of the screen was copied.
    ExpectPixelNear(ReadTexture(raw, color->textureID, 0, 0), {0, 255, 0, 255});
    ExpectPixelNear(ReadTexture(raw, color->textureID, 3, 3), {0, 255, 0, 255});
    ExpectPixelNear(ReadTexture(raw, color->textureID, 4, 4), {0, 0, 255, 255}); // the earlier copy
    EXPECT_EQ(raw.glGetError(), GLenum(GL_NO_ERROR));

    device->DestroySurface(color, colorBytes);
    device->DestroySurface(depth, depthBytes);
}
