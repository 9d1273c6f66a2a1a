// The shell's render surface on a headless context with the real OpenGL ES
// 2.0 device drawing into it: the surface record, the framebuffer the device
// returns to, present with its capture point, multisampling, screenshots (and
// a request held through a pause) and the surface's failure lines.
#include "Classes/AppController.h"
#include "Classes/iPhone_GlesSupport.h"
#include "PlatformDependent/Linux/HeadlessLayer.h"
#include "PlatformDependent/Linux/PlayerHome.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/TestGfxDevice.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Width and height differ so that swapped sides show up in the size checks, above all after a
// rotation.
constexpr int kWidth = 32;
constexpr int kHeight = 48;

struct PngImage
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels; // rows top-down
    // Rows are packed without padding: in a 32 pixel wide image with 3 channels, pixel (5, 7)
    // starts at byte (7 * 32 + 5) * 3 = 687. Neither coordinate is checked against the size.
    const uint8_t* At(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * channels; }
};

// Reads through libpng's simplified interface and keeps the format the file has, so `channels`
// tells what the capture wrote: 3 without alpha, 4 with it. False means that the header or the
// pixels could not be read.
bool ReadPng(const std::string& path, PngImage& image)
{
    png_image reader = {};
    // libpng refuses the structure unless its version is set before the first call.
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str()))
        return false;
    image.width = int(reader.width);
    image.height = int(reader.height);
    image.channels = PNG_IMAGE_SAMPLE_CHANNELS(reader.format);
    // The size comes from the header just read: 32 * 48 * 3 = 4608 bytes for a full capture
    // without alpha.
    image.pixels.resize(PNG_IMAGE_SIZE(reader));
    // A row stride of 0 asks for packed rows, top row first, which is what At() counts on.
    const bool ok = png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr) != 0;
    png_image_free(&reader);
    return ok;
}

// Connects the device to the shell through the global surface, so the device needs no reference to
// it.
class ShellDevicePlatformForTests final : public GlesDevicePlatform
{
public:
    // Asked anew on each call, because the answer changes while the device lives: it is the
    // multisample framebuffer or the default one, whichever the surface draws into at the moment.
    GLuint GetSystemFramebuffer() const override { return GetShellCurrentFramebuffer(); }
    void PresentFrame() override
    {
        if (ShellSurface* surface = GetShellSurface())
            surface->PresentFrame();
    }
};

class FixedScreen final : public ScreenFrameHooks
{
public:
    int32_t GetWidth() override { return kWidth; }
    int32_t GetHeight() override { return kHeight; }
};

// A layer that refuses colour storage, as a context without a drawable does.
class RefusingLayer final : public GlesLayer
{
public:
    // The inner layer is borrowed and must outlive this one. Everything but storage and present
    // goes through to it, so the GL context is the real one.
    explicit RefusingLayer(GlesLayer& inner) : m_Inner(inner) {}
    GlesApi& GetApi() override { return m_Inner.GetApi(); }
    Proc GetProcAddress(const char* name) override { return m_Inner.GetProcAddress(name); }
    int GetApiVersion() const override { return m_Inner.GetApiVersion(); }
    void* GetCurrentContext() override { return m_Inner.GetCurrentContext(); }
    void* GetContext() override { return m_Inner.GetContext(); }
    bool MakeCurrent() override { return m_Inner.MakeCurrent(); }
    void RestoreContext(void* previous) override { m_Inner.RestoreContext(previous); }
    void GetSize(int& width, int& height) override { m_Inner.GetSize(width, height); }
    // Refusing without a GL call leaves no GL error behind; the surface learns of it from the
    // result alone.
    bool AllocateColorStorage(GLenum, int, int) override { return false; }
    bool PresentRenderbuffer(GLuint, GLuint, int, int) override { return true; }

private:
    GlesLayer& m_Inner;
};

// The screen rectangle the capture reads: the surface's, so it turns with the view.
class SurfaceScreen final : public ScreenFrameHooks
{
public:
    // The record is read on each call and not copied, so a surface rebuilt with its sides swapped
    // is seen at once.
    explicit SurfaceScreen(ShellSurface& surface) : m_Surface(surface) {}
    int32_t GetWidth() override { return m_Surface.GetRecord().width; }
    int32_t GetHeight() override { return m_Surface.GetRecord().height; }

private:
    ShellSurface& m_Surface;
};

// The app controller's host on the headless surface: an engine frame, while
// the player runs, clears the screen to `frameColor` and presents through the
// device as the player loop does; a paused player runs no frame. The pause is
// the player state alone (the player's own pause does nothing without build
// settings).
class SurfaceHost final : public AppShellServices
{
public:
    SurfaceHost(HeadlessLayer& layer, ShellSurface& surface, GfxDevice& device)
        : m_Layer(layer), m_Surface(surface), m_Device(device)
    {
    }
    float frameColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t requestedOrientation = 1;

    void StartEngine() override {}
    void EngineFrame() override
    {
        // This is what makes a rotation during a pause show a surface nobody has drawn: the
        // controller can still present, but no clear comes before it.
        if (::GetPlayerState() != kPlayerRunning)
            return;
        // Null targets send the device back to the shell's framebuffer, which may be a new one
        // since the last frame if the surface was rebuilt.
        m_Device.SetRenderTargets(nullptr, nullptr, 0);
        m_Device.Clear(kGfxClearAll, frameColor, 1.0f, 0);
        m_Device.PresentFrame();
    }
    int32_t GetPlayerState() override { return ::GetPlayerState(); }
    void PausePlayer(bool pause) override { SetPlayerState(pause ? kPlayerPaused : kPlayerRunning); }
    void PlayerCleanup() override {}
    void SampleMotion() override {}
    void AdvanceInputFrame() override {}
    void AddAccelerationSample(float, float, float, double) override {}
    int32_t GetRequestedOrientation() override { return requestedOrientation; }
    int32_t GetAllowedOrientation() override { return 0; }
    void SetScreenOrientation(int32_t) override {}
    bool GetUseOSAutorotation() override { return false; }
    void FinishRendering() override {}
    void ProbeExtensions() override {}
    bool IsSurfaceCreated() override { return m_Surface.IsCreated(); }
    void RecreateSurface(int width, int height) override
    {
        // The order matters: the surface takes the layer's size when it is created, so the new
        // size has to be set before Create. A failed assert here returns from this method only;
        // the test's body goes on.
        m_Surface.Destroy();
        m_Layer.SetSize(width, height);
        ASSERT_TRUE(m_Surface.Create());
    }
    void SetInRelayout(bool inRelayout) override { m_Surface.SetInRelayout(inRelayout); }
    void Present() override { m_Surface.PresentFrame(); }
    bool IsRelayoutRequested() override { return false; }
    void SetRelayoutRequested(bool) override {}
    void InitKeyboard() override {}
    void HideKeyboardViewsForRotation() override {}
    void RestoreKeyboardViewsAfterRotation() override {}
    void PrintLine(const char*) override {}

private:
    HeadlessLayer& m_Layer;
    ShellSurface& m_Surface;
    GfxDevice& m_Device;
};

// Keeps the global pointers in step with the objects they point to: SetUp registers the surface
// and the screen, MakeDevice the device, and TearDown clears each of them before its object goes.
// Creating the surface is left to the test, since Configure has to come first.
class ShellSurfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallPlayerHome();
        std::string error;
        layer = HeadlessLayer::Create(2, kWidth, kHeight, &error);
        if (!layer)
        {
            std::string reason;
            // A machine without headless OpenGL ES skips the test; where it is available, a layer
            // that cannot be created is a failure.
            if (!IsHeadlessGlesAvailable(&reason))
                GTEST_SKIP() << "no headless OpenGL ES here: " << reason;
            FAIL() << error;
        }
        // The entry points come from the layer and are loaded before the surface that is built on
        // them.
        procs.Load(*layer);
        surface = std::make_unique<ShellSurface>(*layer, procs);
        SetShellSurface(surface.get());
        SetFrameHooks<ScreenFrameHooks>(&screen);
        SetConsoleOpen(true);
    }
    // Runs after a skipped or failed SetUp too, so the surface may be null here, or never created.
    // Device and surface go before the layer, whose context their GL objects belong to.
    void TearDown() override
    {
        SetFrameHooks<ScreenFrameHooks>(nullptr);
        SetGfxDevice(nullptr);
        device.reset();
        if (surface && surface->IsCreated())
            surface->Destroy();
        SetShellSurface(nullptr);
        surface.reset();
        layer.reset();
        SetPlayerHomeFolder("");
        SetApplicationFolders(nullptr);
    }

    // Puts a new device in the place of an earlier one. The assert leaves only this method, so a
    // test goes on after a failure here.
    void MakeDevice()
    {
        device.reset(GfxDeviceGLES20::Create(layer->GetApi(), &platform));
        ASSERT_TRUE(device);
        SetGfxDevice(device.get());
    }
    void ClearTo(float r, float g, float b)
    {
        const float color[4] = {r, g, b, 1.0f};
        device->SetRenderTargets(nullptr, nullptr, 0);
        device->Clear(kGfxClearAll, color, 1.0f, 0);
    }
    // Reads from the surface's default framebuffer, whatever is bound, and binds the old one
    // again, so it can be used in the middle of a present. The y coordinate is GL's, counted from
    // the bottom.
    std::vector<uint8_t> ReadDefaultPixel(int x, int y)
    {
        GlesApi& gl = layer->GetApi();
        // Filled with a value that no test expects, so a read that writes nothing is not taken for
        // black.
        std::vector<uint8_t> rgba(4, 0x55);
        GLint bound = 0;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, surface->GetRecord().framebuffer);
        gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(bound));
        return rgba;
    }

    std::unique_ptr<HeadlessLayer> layer;
    GlesSurfaceProcs procs;
    std::unique_ptr<ShellSurface> surface;
    ShellDevicePlatformForTests platform;
    FixedScreen screen;
    // Declared after the layer and the platform it uses, so it would also be destroyed before
    // them.
    std::unique_ptr<GfxDevice> device;
};
} // namespace

TEST_F(ShellSurfaceTest, BuildsTheRecordClearedToOpaqueBlackAndBindsIt)
{
    // Both colour depths run on the same surface, so the second round also shows that a destroyed
    // surface can be configured and created again.
    for (bool use32Bit : {false, true})
    {
        surface->Configure(use32Bit, 0);
        ASSERT_TRUE(surface->Create());
        const GlesSurface& record = surface->GetRecord();
        EXPECT_EQ(use32Bit ? GLenum(GL_RGBA8_OES) : GLenum(GL_RGB565), record.colorFormat);
        EXPECT_EQ(GLenum(GL_DEPTH_COMPONENT16), record.depthFormat);
        EXPECT_EQ(kWidth, record.width);
        EXPECT_EQ(kHeight, record.height);
        EXPECT_NE(0u, record.framebuffer);
        EXPECT_NE(0u, record.colorRenderbuffer);
        EXPECT_NE(0u, record.depthRenderbuffer);
        // With 0 samples there is no second framebuffer; the device draws straight into the one
        // that is shown.
        EXPECT_EQ(0u, record.msaaFramebuffer);
        // The devices return to the surface's framebuffer, never to 0.
        EXPECT_EQ(record.framebuffer, GetShellCurrentFramebuffer());
        EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), layer->GetApi().glCheckFramebufferStatus(GL_FRAMEBUFFER));
        // The corner farthest from the origin, so a clear that covers less than the full size
        // would miss it.
        EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), ReadDefaultPixel(kWidth - 1, kHeight - 1));
        surface->Destroy();
        EXPECT_FALSE(surface->IsCreated());
        EXPECT_EQ(0u, surface->GetRecord().depthRenderbuffer);
    }
}

TEST_F(ShellSurfaceTest, RebuildTakesTheLayersNewSize)
{
    surface->Configure(false, 0);
    ASSERT_TRUE(surface->Create());
    surface->Destroy();
    // The layer turns from 32 x 48 to 48 x 32 between Destroy and Create, the only point at which
    // the surface takes up a size.
    layer->SetSize(kHeight, kWidth);
    ASSERT_TRUE(surface->Create());
    EXPECT_EQ(kHeight, surface->GetRecord().width);
    EXPECT_EQ(kWidth, surface->GetRecord().height);
    EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), layer->GetApi().glCheckFramebufferStatus(GL_FRAMEBUFFER));
}

TEST_F(ShellSurfaceTest, PresentCapturesTheFinishedFrameFromTheDefaultFramebuffer)
{
    surface->Configure(false, 0);
    ASSERT_TRUE(surface->Create());
    surface->ProbeExtensions();
    MakeDevice();
    ClearTo(1.0f, 0.0f, 0.0f);

    TempFolder folder;
    // No framebuffer is expected to have this number, so the comparison below can hold only if the
    // hook has run and stored the real binding.
    GLuint boundAtCapture = 12345;
    int captures = 0;
    bool want = true;
    // The first function is asked whether a capture is wanted, the second makes it. Both refer to
    // locals of this test, so no present may follow once the body has ended.
    surface->SetCaptureHook([&] { return want; },
                            [&] {
                                ++captures;
                                GLint bound = 0;
                                layer->GetApi().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
                                boundAtCapture = GLuint(bound);
                                EXPECT_TRUE(CaptureScreenToPNG(folder / "frame.png", 0, 0, kWidth, kHeight));
                            });
    // Nothing is shown while the view is being rebuilt.
    surface->SetInRelayout(true);
    // The whole present is dropped, not put off: neither the count nor the capture moves, and the
    // next present brings the count to 1, not 2.
    device->PresentFrame();
    EXPECT_EQ(0, surface->GetPresentCount());
    EXPECT_EQ(0, captures);
    surface->SetInRelayout(false);

    device->PresentFrame();
    EXPECT_EQ(1, surface->GetPresentCount());
    EXPECT_EQ(1, captures);
    EXPECT_EQ(surface->GetRecord().framebuffer, boundAtCapture);
    PngImage image;
    ASSERT_TRUE(ReadPng(folder / "frame.png", image));
    EXPECT_EQ(kWidth, image.width);
    EXPECT_EQ(kHeight, image.height);
    EXPECT_EQ(3, image.channels);
    // Full red survives the 16-bit format exactly: the highest 5-bit value, 31, reads back as 255.
    // A shade in between might come back rounded.
    EXPECT_EQ((std::vector<uint8_t>{255, 0, 0}), std::vector<uint8_t>(image.At(5, 7), image.At(5, 7) + 3));
    // No temporary file stays behind next to the finished one.
    EXPECT_FALSE(IsFileCreated(folder / "frame.png.tmp"));

    want = false;
    device->PresentFrame();
    // The present still counts when no capture is wanted; only the second function is left out.
    EXPECT_EQ(2, surface->GetPresentCount());
    EXPECT_EQ(1, captures);
}

TEST_F(ShellSurfaceTest, CapturedRowsRunTopDown)
{
    surface->Configure(true, 0);
    ASSERT_TRUE(surface->Create());
    MakeDevice();
    ClearTo(0.0f, 0.0f, 1.0f);
    // The bottom row green: GL's row 0.
    GlesApi& gl = layer->GetApi();
    gl.glEnable(GL_SCISSOR_TEST);
    // The scissor limits the clear to one row, y = 0, and leaves the blue above it. It is switched
    // off again because the state would outlast this step and cut later clears.
    gl.glScissor(0, 0, kWidth, 1);
    gl.glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glDisable(GL_SCISSOR_TEST);
    TempFolder folder;
    ASSERT_TRUE(CaptureScreenToPNG(folder / "rows.png", 0, 0, kWidth, kHeight));
    PngImage image;
    ASSERT_TRUE(ReadPng(folder / "rows.png", image));
    // GL's row 0 has to be the last row of the image, y = 47, so the capture must turn the rows
    // over. An image left as GL delivers it would have green at the top.
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0}),
              std::vector<uint8_t>(image.At(0, kHeight - 1), image.At(0, kHeight - 1) + 3));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255}), std::vector<uint8_t>(image.At(0, 0), image.At(0, 0) + 3));
}

TEST_F(ShellSurfaceTest, MultisampledFramesAreResolvedBeforeTheCapture)
{
    surface->Configure(false, 0);
    ASSERT_TRUE(surface->Create());
    // Whether multisampling works is known only after a probe, which is made here with a plain
    // surface in place. That surface is then destroyed and built again with 4 samples.
    surface->ProbeExtensions();
    if (!surface->IsMultisampleSupported())
        GTEST_SKIP() << "this context cannot multisample";
    surface->Destroy();
    surface->Configure(false, 4);
    ASSERT_TRUE(surface->Create());
    // A reference, not a copy: the checks after the present see what the present has changed in
    // it.
    const GlesSurface& record = surface->GetRecord();
    ASSERT_NE(0u, record.msaaFramebuffer);
    // The depth buffer belongs to the framebuffer that is drawn into, so it is on the multisample
    // side and the default one has none.
    EXPECT_EQ(0u, record.depthRenderbuffer);
    EXPECT_NE(0u, record.msaaDepthRenderbuffer);
    // The devices draw into the multisample framebuffer.
    EXPECT_EQ(record.msaaFramebuffer, GetShellCurrentFramebuffer());
    // 777 stands for a framebuffer that is neither of the surface's own. Leaving for such a target
    // needs the samples resolved first; moving between the surface's own two does not.
    EXPECT_TRUE(surface->NeedsMSAAResolveForTarget(777));
    EXPECT_FALSE(surface->NeedsMSAAResolveForTarget(record.framebuffer));
    EXPECT_FALSE(surface->NeedsMSAAResolveForTarget(record.msaaFramebuffer));

    MakeDevice();
    ClearTo(0.0f, 1.0f, 0.0f);
    std::vector<uint8_t> atCapture;
    // The hook reads the default framebuffer, while the device has drawn only into the multisample
    // one. Green can be there at this point only if the resolve came before the capture.
    surface->SetCaptureHook([] { return true; }, [&] { atCapture = ReadDefaultPixel(3, 3); });
    device->PresentFrame();
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), atCapture);
    // The engine does not run here, so the desired count is the default, 0:
    // the multisample buffers go and the devices draw into the default framebuffer.
    EXPECT_EQ(0, record.samples);
    EXPECT_EQ(0u, record.msaaFramebuffer);
    EXPECT_NE(0u, record.depthRenderbuffer);
    EXPECT_EQ(record.framebuffer, GetShellCurrentFramebuffer());
}

TEST_F(ShellSurfaceTest, RefusedColorStorageIsReported)
{
    RefusingLayer refusing(*layer);
    // A second surface that is not made the shell's; the fixture's own is never created in this
    // test.
    ShellSurface refused(refusing, procs);
    refused.Configure(false, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(refused.Create());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("FAILED allocating render buffer storage from gles context\n")) << out;
    // A failed Create leaves no names behind in the record, so it looks as if nothing had been
    // built.
    EXPECT_EQ(0u, refused.GetRecord().colorRenderbuffer);
    EXPECT_EQ(0u, refused.GetRecord().framebuffer);
}

TEST_F(ShellSurfaceTest, GlErrorsArePrintedWithTheSourceLine)
{
    surface->Configure(false, 0);
    // Changed after Configure, right before Create, so that this value is the one handed to GL. GL
    // answers an unknown format with 0x0500, its invalid enum error.
    surface->GetRecord().depthFormat = 0x1234; // not a depth format
    testing::internal::CaptureStdout();
    (void)surface->Create(); // only the printed GL error matters here
    const std::string out = testing::internal::GetCapturedStdout();
    // The pattern ends at the colon, so the number after it may change with the source.
    EXPECT_NE(std::string::npos, out.find("OpenGLES error 0x0500 in Classes/iPhone_GlesSupport.cpp:")) << out;
}

TEST_F(ShellSurfaceTest, ScreenshotRequestsGoUnderDocumentsAndTheLastOneWins)
{
    surface->Configure(false, 0);
    ASSERT_TRUE(surface->Create());
    MakeDevice();
    ClearTo(0.0f, 0.0f, 1.0f);
    TempFolder home;
    SetPlayerHomeFolder(home.Path());
    // The player's own pair of functions, so a request goes through the present just as in a real
    // frame.
    surface->SetCaptureHook(&IsScreenshotRequested, &CaptureScreenshot);

    EXPECT_FALSE(IsScreenshotRequested());
    SetScreenshotPath("first.png");
    // There is one place for a request, not a queue: the second path replaces the first, and one
    // present serves it.
    SetScreenshotPath("shots/second.png");
    EXPECT_TRUE(IsScreenshotRequested());
    device->PresentFrame();
    EXPECT_FALSE(IsScreenshotRequested());
    EXPECT_FALSE(IsFileCreated(home / "Documents/first.png"));
    PngImage image;
    // Nothing in this test makes the "shots" folder, so the capture has to create it on the way.
    ASSERT_TRUE(ReadPng(home / "Documents/shots/second.png", image));
    EXPECT_EQ(kWidth, image.width);
    EXPECT_EQ(kHeight, image.height);
    EXPECT_EQ(3, image.channels);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255}), std::vector<uint8_t>(image.At(0, 0), image.At(0, 0) + 3));
}

TEST_F(ShellSurfaceTest, ScreenshotNamesLeavingDocumentsAreRefused)
{
    surface->Configure(false, 0);
    ASSERT_TRUE(surface->Create());
    MakeDevice();
    TempFolder home;
    // The home lies one folder down inside the temporary one, so a name that climbed out of
    // Documents would still land where the checks below can find it and where it is cleaned up.
    SetPlayerHomeFolder(home / "home");
    // The length is given because the text would otherwise end at its zero byte and become the
    // plain name "a".
    const std::vector<std::string> names = {"../escape.png", "shots/../../escape.png", "..", "",
                                            "shots/",        std::string("a\0b", 3)};
    for (const std::string& name : names)
    {
        // A new capture for each name, so the count starts at 0 and each refusal must log exactly
        // once.
        LogCapture log;
        SetScreenshotPath(name);
        CaptureScreenshot();
        EXPECT_EQ(1, log.Count("Failed to store screen shot")) << name;
        // A refused name is dropped, not kept: otherwise every later present would try it and log
        // again.
        EXPECT_FALSE(IsScreenshotRequested());
    }
    EXPECT_FALSE(IsFileCreated(home / "escape.png"));
    EXPECT_FALSE(IsFileCreated(home / "home/escape.png"));

    // Without the host's folders there is no Documents folder for any name.
    SetApplicationFolders(nullptr);
    LogCapture log;
    SetScreenshotPath("shot.png");
    CaptureScreenshot();
    EXPECT_EQ(1, log.Count("Failed to store screen shot"));
    EXPECT_FALSE(IsFileCreated(home / "home/Documents/shot.png"));
}

TEST_F(ShellSurfaceTest, UnreadableFramebufferIsReportedAndTheRequestDropped)
{
    // A device from which the screen cannot be read, so the capture fails before there is anything
    // to store. The log line differs from the one for a file that cannot be written.
    TestGfxDevice refusing;
    SetGfxDevice(&refusing);
    TempFolder home;
    SetPlayerHomeFolder(home.Path());
    LogCapture log;
    SetScreenshotPath("shot.png");
    CaptureScreenshot();
    EXPECT_EQ(1, log.Count("Failed to capture screen shot"));
    EXPECT_FALSE(IsScreenshotRequested());
    EXPECT_FALSE(IsFileCreated(home / "Documents/shot.png"));
    // The global must let go of this local device before it is destroyed at the end of the test.
    SetGfxDevice(nullptr);

    // And a folder that cannot be written.
    MakeDevice();
    surface->Configure(false, 0);
    ASSERT_TRUE(surface->Create());
    LogCapture storeLog;
    // Unlike a request under Documents, a direct capture does not make the folders on its path: it
    // returns false and logs the failure to store.
    EXPECT_FALSE(CaptureScreenToPNG(home / "missing/folder/x.png", 0, 0, kWidth, kHeight));
    EXPECT_EQ(1, storeLog.Count("Failed to store screen shot"));
}

TEST_F(ShellSurfaceTest, ScreenshotRequestedAroundAPauseIsTheFirstFrameAfterResume)
{
    // A rotation while paused presents a rebuilt surface the game has not
    // drawn; the shot must wait for the resumed player's frame.
    struct Order
    {
        const char* name;
        bool requestBeforePause;
    };
    const Order orders[] = {{"request, pause, rotate, resume", true}, {"pause, request, rotate, resume", false}};
    SurfaceScreen surfaceScreen(*surface);
    // The fixture's fixed 32 x 48 screen would be wrong after the rotation. This one is a local as
    // well, and TearDown clears the hook after the body has ended.
    SetFrameHooks<ScreenFrameHooks>(&surfaceScreen);
    for (const Order& order : orders)
    {
        SCOPED_TRACE(order.name);
        // The round before left the layer turned to 48 x 32, so each round sets the upright size
        // again.
        layer->SetSize(kWidth, kHeight);
        surface->Configure(false, 0);
        ASSERT_TRUE(surface->Create());
        MakeDevice();
        TempFolder home;
        SetPlayerHomeFolder(home.Path());
        surface->SetCaptureHook(&IsScreenshotRequested, &CaptureScreenshot);
        SurfaceHost host(*layer, *surface, *device);
        AppController controller(host);
        controller.SetPortraitViewSize(kWidth, kHeight);
        const std::string shot = home / "Documents/shot.png";

        host.frameColor[0] = 1.0f; // red before the pause
        // A red frame without a request: if the shot were taken from old contents later on, it
        // would show red and not green.
        controller.Repaint();
        if (order.requestBeforePause)
            SetScreenshotPath("shot.png");
        controller.ApplicationWillResignActive();
        // The rest depends on the pause: a running player would draw during the rotation and could
        // be captured there.
        ASSERT_EQ(kPlayerPaused, GetPlayerState());
        if (!order.requestBeforePause)
            SetScreenshotPath("shot.png");

        const int presentsBeforeRotation = surface->GetPresentCount();
        host.requestedOrientation = 3;
        // The requested orientation has changed, so this call rebuilds the surface. The host's
        // EngineFrame draws and presents nothing while paused, which means the single present
        // counted below comes from the rotation.
        controller.Repaint();
        ASSERT_EQ(3, controller.GetCurrentOrientation());
        EXPECT_EQ(presentsBeforeRotation + 1, surface->GetPresentCount()) << "the rotation presents while paused";
        // The present went by without serving the request: it still stands and no file exists, in
        // either order of request and pause.
        EXPECT_TRUE(IsScreenshotRequested());
        EXPECT_FALSE(IsFileCreated(shot));

        host.frameColor[0] = 0.0f;
        host.frameColor[1] = 1.0f; // green after it
        controller.ApplicationDidBecomeActive();
        ASSERT_EQ(kPlayerRunning, GetPlayerState());
        // The first frame of the resumed player: cleared to green, then presented, and only this
        // present takes the shot.
        controller.Repaint();
        EXPECT_FALSE(IsScreenshotRequested());
        PngImage image;
        ASSERT_TRUE(ReadPng(shot, image));
        // The sides are swapped, 48 wide and 32 high: the shot has the size of the rebuilt
        // surface, not of the one in place when it was requested.
        EXPECT_EQ(kHeight, image.width);
        EXPECT_EQ(kWidth, image.height);
        // x = 47 exists only in the turned image, so a capture that kept to the old width of 32
        // would have no green here.
        const uint8_t* corner = image.At(kHeight - 1, 0);
        EXPECT_EQ((std::vector<uint8_t>{0, 255, 0}), std::vector<uint8_t>(corner, corner + 3));

        // The same order as in TearDown: the global pointer first, then the device, then the
        // surface it drew into. The next round builds all of them anew.
        SetGfxDevice(nullptr);
        device.reset();
        surface->Destroy();
    }
}
