// Render textures on the OpenGL ES 2.0 device of a headless context: the
// fields their after-load step fixes, creation with its refusals and size
// reduction, which textures the surfaces render into, switching targets and
// the viewport, grabbing the framebuffer, releasing (one, all, on a device
// resync, on destruction), the setters' refusals and the settings.
#include "External/prismal/Library/texenv.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Graphics/RenderTextureTestSupport.h"

namespace
{
// Messages matches this against the whole file field of a log line, so it must equal the name
// under which render textures log; if the two differ, the tests that expect an exact list of
// messages see an empty one.
const char kSource[] = "Runtime/Graphics/RenderTexture";

// The messages render textures logged (the device adds its own when a bound
// surface goes).
std::vector<std::string> Messages(LogLines& log)
{
    // Take hands over the captured lines and leaves the log empty, so each call returns what was
    // logged since the call before. The ES 1.1 test at the end relies on this: it reads one
    // refusal, then expects nothing more from the same log.
    std::vector<std::string> messages;
    for (const LogLines::Line& line : log.Take())
    {
        if (line.file != kSource)
            continue;
        // Render texture messages are expected to carry no context object. A mismatch fails the
        // test but the message is still collected, so the caller's comparison runs as well.
        EXPECT_EQ(line.context, 0) << line.message;
        messages.push_back(line.message);
    }
    return messages;
}

using Strings = std::vector<std::string>;
} // namespace

// Each case runs the after-load step twice: once inside Make, and again after the mip map flag and
// the wrap mode have been set to values the step may have to correct.
TEST_F(RenderTextureTest, AfterLoadFixesSizeWrapAndMipMapsAndListsTheTexture)
{
    struct Case
    {
        const char* name;
        int width, height;
        RenderTextureFormat format;
        bool cube;
        int wrapBefore;
        int expectedWidth, expectedHeight, expectedWrap;
        bool expectedMipMap;
    };
    // For the cube map the height follows the width, 256 x 128 becoming 256 x 256. Sides are
    // raised to 1 one by one, so 0 and -5 both end as 1.
    const Case cases[] = {
        {"not a power of two, repeat", 300, 200, kRTFormatARGB32, false, kTexWrapRepeat, 300, 200, kTexWrapClamp, true},
        {"power of two keeps repeat", 256, 128, kTexWrapRepeat == 0 ? kRTFormatARGB32 : kRTFormatARGB32, false,
         kTexWrapRepeat, 256, 128, kTexWrapRepeat, true},
        {"a cube map is square", 256, 128, kRTFormatARGB32, true, kTexWrapRepeat, 256, 256, kTexWrapRepeat, true},
        {"depth: clamp and no mip maps", 256, 256, kRTFormatDepth, false, kTexWrapRepeat, 256, 256, kTexWrapClamp,
         false},
        {"sides of 1 or less become 1", 0, -5, kRTFormatARGB32, false, kTexWrapClamp, 1, 1, kTexWrapClamp, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* texture = Make(c.width, c.height, c.format, kDepthFormat24, c.cube);
        // Switched on for every case, so the false expected of the depth format can only come from
        // the step clearing it.
        texture->SetMipMap(true);
        texture->GetSettings().m_WrapMode = c.wrapBefore;
        texture->AfterLoad(kAfterLoadFromFile);
        EXPECT_EQ(texture->GetWidth(), c.expectedWidth);
        EXPECT_EQ(texture->GetHeight(), c.expectedHeight);
        EXPECT_EQ(texture->GetSettings().m_WrapMode, c.expectedWrap);
        EXPECT_EQ(texture->HasMipMap(), c.expectedMipMap);
        // The texel size must follow the corrected sides, not the ones passed in: 1/300 and 1/200
        // for the first case, and 1/256 on both axes for the cube map that was given a height of
        // 128.
        EXPECT_FLOAT_EQ(texture->GetTexelSize().x, 1.0f / float(c.expectedWidth));
        EXPECT_FLOAT_EQ(texture->GetTexelSize().y, 1.0f / float(c.expectedHeight));
        // The step moved it to the end of the list.
        EXPECT_EQ(RenderTexture::GetRenderTextures().last()->GetData(), texture);
    }
}

// Covers both answers to an unsuitable size: a refusal with one message, and a reduction that
// succeeds silently. Each part makes its own device because the size limit is read from the
// capabilities the device was created with.
TEST_F(RenderTextureTest, CreateRefusesWhatTheDeviceCannotMakeWithItsMessage)
{
    // The device takes any side up to the maximum, so 1000 is refused only
    // below it.
    MakeDevice([](GraphicsCaps& caps) { caps.maxRenderTextureSize = 512; });
    struct Case
    {
        const char* name;
        // Runs after Make, and so after the after-load step. That step would turn a width of 0
        // into 1 and make a 256 x 128 cube map square, and the bad value would not reach Create.
        std::function<void(RenderTexture&)> configure;
        const char* message;
    };
    // The texture starts as a valid 256 x 256 one, so what each case sets is the sole cause of its
    // refusal. A side of 1000 is over the limit of 512 and not a power of two, which is why it is
    // refused and not halved like the 2048 texture further down.
    const Case cases[] = {
        {"zero width", [](RenderTexture& t) { t.SetWidth(0); },
         "RenderTexture.Create failed: width & height must be larger than 0"},
        {"cube of 256 x 128",
         [](RenderTexture& t) {
             t.SetCubemap(true);
             t.SetHeight(128);
         },
         "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
        {"cube of 96 x 96",
         [](RenderTexture& t) {
             t.SetCubemap(true);
             t.SetWidth(96);
             t.SetHeight(96);
         },
         "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
        {"1000 x 1000 above the maximum",
         [](RenderTexture& t) {
             t.SetWidth(1000);
             t.SetHeight(1000);
         },
         "RenderTexture.Create failed: requested size is too large."},
        {"1000 x 2000 partly above the maximum",
         [](RenderTexture& t) {
             t.SetWidth(1000);
             t.SetHeight(2000);
         },
         "RenderTexture.Create failed: requested size is too large."},
        {"format 200 from a script", [](RenderTexture& t) { t.SetColorFormat(RenderTextureFormat(200)); },
         "RenderTexture.Create failed: format unsupported."},
        {"format 8", [](RenderTexture& t) { t.SetColorFormat(RenderTextureFormat(8)); },
         "RenderTexture.Create failed: format unsupported."},
        {"format -1", [](RenderTexture& t) { t.SetColorFormat(RenderTextureFormat(-1)); },
         "RenderTexture.Create failed: format unsupported."},
        {"the unused format 2", [](RenderTexture& t) { t.SetColorFormat(kRTFormatUnused2); },
         "RenderTexture.Create failed: format unsupported."},
        {"depth format 3", [](RenderTexture& t) { t.SetDepthFormat(3); },
         "RenderTexture.Create failed: format unsupported."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* texture = Make(256, 256);
        c.configure(*texture);
        LogLines log;
        // Drops the calls recorded while the texture was being set up, so the checks for storage
        // below see those of Create alone.
        gl->calls.clear();
        EXPECT_FALSE(texture->Create());
        EXPECT_EQ(Messages(log), Strings{c.message});
        EXPECT_FALSE(texture->IsCreated());
        // Refused before the device made anything.
        EXPECT_TRUE(CallsTo("glRenderbufferStorage").empty());
        // Surfaces may be backed by renderbuffers or by textures, so both ways of allocating
        // storage are checked.
        EXPECT_TRUE(CallsTo("glTexImage2D").empty());
    }

    // An oversized power-of-two texture is halved until the device takes it
    // and keeps the size it got.
    MakeDevice([](GraphicsCaps& caps) { caps.maxRenderTextureSize = 1024; });
    // One halving is enough here: 2048 becomes 1024, which equals the limit and is accepted.
    RenderTexture* large = Make(2048, 2048);
    LogLines log;
    ASSERT_TRUE(large->Create());
    EXPECT_TRUE(Messages(log).empty());
    EXPECT_EQ(large->GetWidth(), 1024);
    EXPECT_EQ(large->GetHeight(), 1024);
    // The surface and the texture must agree on the reduced size, since the viewport and the texel
    // size are derived from the texture's own width and height.
    EXPECT_EQ(large->GetColorSurfaceHandle()->width, 1024);
    EXPECT_FLOAT_EQ(large->GetTexelSize().x, 1.0f / 1024.0f);

    // Halving 64 gives 32, 16, 8 and 4, and goes no lower. As 4 is still above a limit of 3,
    // creation fails with a message of its own instead of the one for a size that is too large.
    MakeDevice([](GraphicsCaps& caps) { caps.maxRenderTextureSize = 3; });
    RenderTexture* tiny = Make(64, 64);
    EXPECT_FALSE(tiny->Create());
    EXPECT_EQ(Messages(log), Strings{"RenderTexture.Create failed: maxRenderTextureSize is too small"});

    // The halving stops at 4.
    MakeDevice([](GraphicsCaps& caps) { caps.maxRenderTextureSize = 4; });
    // The sides reach the floor at different times: 1024 needs eight halvings to get to 4, while 8
    // needs one and must then stay at 4 instead of shrinking on with the width.
    RenderTexture* wide = Make(1024, 8);
    ASSERT_TRUE(wide->Create());
    EXPECT_EQ(wide->GetWidth(), 4);
    EXPECT_EQ(wide->GetHeight(), 4);
}

TEST_F(RenderTextureTest, ADepthTextureRendersDepthIntoItsMainTextureBesideAnRGBA4ColorBuffer)
{
    MakeDevice([](GraphicsCaps& caps) {
        caps.hasDepthTexture = true;
        caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    });
    // The format is the depth format itself, so the sampled texture holds depth and the colour
    // surface exists merely to go with it.
    RenderTexture* texture = Make(64, 64, kRTFormatDepth, kDepthFormat24);
    ASSERT_TRUE(texture->Create());
    RenderSurfaceHandle color = texture->GetColorSurfaceHandle();
    ASSERT_NE(color, nullptr);
    // A colour surface with a renderbuffer and texture 0 cannot be sampled; the main texture ID is
    // left for the depth surface.
    EXPECT_EQ(color->textureID, 0u);
    EXPECT_NE(color->renderBuffer, 0u);
    bool rgba4 = false;
    // The arguments are target, internal format, width and height, so args[1] is the format. One
    // RGBA4 allocation is enough, and storage of other formats is ignored.
    for (const std::vector<GlesCallArg>& args : CallsTo("glRenderbufferStorage"))
        rgba4 = rgba4 || args[1].i == GL_RGBA4;
    EXPECT_TRUE(rgba4);
    ASSERT_NE(texture->GetDepthSurfaceHandle(), nullptr);
    // Depth is in a texture here, yet DepthHasOwnTexture is false: that call reports a second
    // texture beside the main one, not whether depth can be sampled.
    EXPECT_EQ(texture->GetDepthSurfaceHandle()->textureID, texture->GetTextureID());
    EXPECT_FALSE(texture->DepthHasOwnTexture());
    // Depth textures sample without anisotropy.
    EXPECT_EQ(texture->GetSettings().m_Aniso, 0);
}

TEST_F(RenderTextureTest, OnlyAFlatColorTextureWithDepthGetsADepthTextureOfItsOwn)
{
    // The capabilities are forced on so that the outcome depends on the texture's shape and depth
    // format and not on what the driver under the test offers.
    MakeDevice([](GraphicsCaps& caps) {
        caps.hasDepthTexture = true;
        caps.hasPackedDepthStencil = true;
        caps.hasDepthStencilTexture = true;
        caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    });
    struct Case
    {
        const char* name;
        int depthFormat;
        bool cube;
        bool ownTexture;
    };
    const Case cases[] = {
        {"24-bit depth", kDepthFormat24, false, true},
        {"a cube map", kDepthFormat24, true, false},
        {"no depth", kDepthFormatNone, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderTexture* texture = Make(256, 256, kRTFormatARGB32, c.depthFormat, c.cube);
        // A value other than 0, so that the reset that comes with a depth texture of its own can
        // be told from a setting left alone, as the other two cases expect.
        texture->GetSettings().m_Aniso = 4;
        ASSERT_TRUE(texture->Create());
        EXPECT_EQ(texture->DepthHasOwnTexture(), c.ownTexture);
        EXPECT_EQ(texture->GetColorSurfaceHandle()->textureID, texture->GetTextureID());
        RenderSurfaceHandle depth = texture->GetDepthSurfaceHandle();
        // A depth surface handle is expected even with kDepthFormatNone. Code that wants to know
        // whether there is a depth texture must look at textureID, which is 0 then, and not at the
        // handle.
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->textureID, c.ownTexture ? texture->GetSecondaryTextureID() : 0u);
        EXPECT_EQ(texture->GetSettings().m_Aniso, c.ownTexture ? 0 : 4);
    }

    // The flag that vetoes a depth texture of its own wins.
    MakeDevice([](GraphicsCaps& caps) {
        caps.hasDepthStencilTexture = true;
        caps.noRenderTextureDepthTexture = true;
    });
    // Make's defaults give a flat ARGB32 texture with 24-bit depth, the same shape that received
    // its own depth texture in the first case above.
    RenderTexture* vetoed = Make(256, 256);
    ASSERT_TRUE(vetoed->Create());
    EXPECT_FALSE(vetoed->DepthHasOwnTexture());
}

TEST_F(RenderTextureTest, ApplySettingsReachesTheDepthSurfacesOwnTextureToo)
{
    MakeDevice([](GraphicsCaps& caps) {
        caps.hasDepthTexture = true;
        caps.hasPackedDepthStencil = true;
        caps.hasDepthStencilTexture = true;
    });
    // The two textures differ in their depth format: the first ends up with two GL textures, the
    // second with one, and the settings have to reach each of them.
    RenderTexture* own = Make(64, 64);
    RenderTexture* plain = Make(64, 64, kRTFormatARGB32, kDepthFormatNone);
    ASSERT_TRUE(own->Create());
    ASSERT_TRUE(plain->Create());
    ASSERT_TRUE(own->DepthHasOwnTexture());
    for (RenderTexture* texture : {own, plain})
    {
        texture->GetSettings().m_FilterMode = kTexFilterNearest;
        // Creating a texture may set its parameters as well, so the record is emptied to count
        // what ApplySettings itself sends.
        gl->calls.clear();
        texture->ApplySettings();
        int nearest = 0;
        // The arguments are target, parameter name and value. Each match adds 1, so the sum is the
        // number of textures that were given the nearest magnification filter.
        for (const std::vector<GlesCallArg>& args : CallsTo("glTexParameteri"))
            nearest += args[1].i == GL_TEXTURE_MAG_FILTER && args[2].i == GL_NEAREST;
        // Two for the texture with separate depth, one for colour and one for depth, and one for
        // the texture without.
        EXPECT_EQ(nearest, texture == own ? 2 : 1);
    }
}

// The return value tells whether the target changed, not whether the requested texture is usable.
// The steps build on each other: each one starts from the target and the viewport the previous one
// left.
TEST_F(RenderTextureTest, SetActiveSwitchesOnlyOnChangeAndSetsTheViewportUnlessAskedToKeepIt)
{
    RenderTexture* texture = Make(64, 32);
    // An odd rectangle that matches neither the texture nor the screen, so a viewport that was not
    // updated would show.
    device->SetViewport(1, 2, 3, 4);
    // The texture was not created beforehand; activating it makes its surfaces on demand.
    EXPECT_TRUE(RenderTexture::SetActive(texture));
    EXPECT_TRUE(texture->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), texture);
    EXPECT_EQ(Viewport(), (std::array<int, 4>{0, 0, 64, 32}));
    EXPECT_EQ(device->GetActiveColorSurface(), texture->GetColorSurfaceHandle());

    // Again: the same surfaces, no change, the viewport left alone.
    device->SetViewport(5, 6, 7, 8);
    EXPECT_FALSE(RenderTexture::SetActive(texture));
    EXPECT_EQ(RenderTexture::GetActive(), texture);
    EXPECT_EQ(Viewport(), (std::array<int, 4>{5, 6, 7, 8}));

    // To the screen: without a current camera the viewport stays, with one it
    // becomes the render manager's window rectangle.
    EXPECT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(device->GetActiveColorSurface(), nullptr);
    EXPECT_EQ(Viewport(), (std::array<int, 4>{5, 6, 7, 8}));
    camera.current = true;
    camera.screenViewport[0] = 2;
    camera.screenViewport[1] = 3;
    camera.screenViewport[2] = 20;
    camera.screenViewport[3] = 10;
    // The screen is already the target at this point, and going to it again would be no change and
    // would leave the viewport alone. Switching to the texture first makes the next call a real
    // switch that asks the camera for its rectangle.
    EXPECT_TRUE(RenderTexture::SetActive(texture));
    EXPECT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ(Viewport(), (std::array<int, 4>{2, 3, 20, 10}));

    // Flags bit 0 keeps the viewport.
    device->SetViewport(9, 9, 9, 9);
    // The texture's own 64 x 32 rectangle would be set here without the flag. The target still
    // changes, so the call returns true.
    EXPECT_TRUE(RenderTexture::SetActive(texture, -1, RenderTexture::kKeepViewport));
    EXPECT_EQ(Viewport(), (std::array<int, 4>{9, 9, 9, 9}));
    EXPECT_EQ(RenderTexture::GetActive(), texture);
}

TEST_F(RenderTextureTest, GrabPixelsClipsToTheTextureAndCopiesTheFramebuffer)
{
    // Fills the screen's framebuffer with green, the content the grab is expected to pick up.
    ClearTo(0.0f, 1.0f, 0.0f);
    RenderTexture* texture = Make(64, 64);
    // Sets the counters to zero so that the single render target switch expected below belongs to
    // the grab.
    device->GetFrameStats().ResetFrameStats();
    gl->calls.clear();
    // The rectangle spans -10 to 90 on both axes. Clipped to the 64 x 64 texture it becomes 0 to
    // 64, so one copy from 0, 0 with a size of 64 x 64 is expected. The texture has no surfaces
    // yet, and the grab has to create them.
    texture->GrabPixels(-10, -10, 100, 100);
    ASSERT_TRUE(texture->IsCreated());
    const std::vector<std::vector<GlesCallArg>> copies = CallsTo("glCopyTexSubImage2D");
    ASSERT_EQ(copies.size(), 1u);
    // target, level, xoffset, yoffset, x, y, width, height
    EXPECT_EQ(copies[0][4].i, 0);
    EXPECT_EQ(copies[0][5].i, 0);
    EXPECT_EQ(copies[0][6].i, 64);
    EXPECT_EQ(copies[0][7].i, 64);
    EXPECT_EQ(device->GetFrameStats().GetStateChanges().renderTargetSwitches, 1);
    // The framebuffer is kSize square: what it holds is in the texture.
    ExpectPixelNear(ReadTexturePixel(context->GetApi(), texture->GetTextureID(), 0, 0), {0, 255, 0, 255});
    // The last pixel that is surely inside the framebuffer. GL leaves what is copied from outside
    // it undefined, so no sample may lie beyond kSize - 1. Reading through the context's own table
    // keeps these calls out of the recording.
    ExpectPixelNear(ReadTexturePixel(context->GetApi(), texture->GetTextureID(), kSize - 1, kSize - 1),
                    {0, 255, 0, 255});
}

TEST_F(RenderTextureTest, ReleasingTheActiveTextureLogsAndForgetsIt)
{
    RenderTexture* texture = Make(16, 16);
    // Both creates the texture and makes it the target, which is the state Release has to undo.
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    LogLines log;
    texture->Release();
    EXPECT_EQ(Messages(log), Strings{"Releasing render texture that is set to be RenderTexture.active!"});
    // The active texture must be forgotten along with its surfaces, or later calls would go on
    // treating a released texture as the target.
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_FALSE(texture->IsCreated());
    EXPECT_EQ(texture->GetColorSurfaceBytes(), 0);
    // This is the device's total over all surfaces, so it reaches 0 when both the colour and the
    // depth surface have been given back.
    EXPECT_EQ(device->GetFrameStats().GetRenderSurfaceBytes(), 0);
}

TEST_F(RenderTextureTest, SettersRefuseOnceASurfaceExists)
{
    RenderTexture* texture = Make(32, 32);
    // The surfaces are what locks the setters: the same calls are accepted on a texture that was
    // made but not created, as the refusal cases of Create show.
    ASSERT_TRUE(texture->Create());
    LogLines log;
    texture->SetWidth(64);
    texture->SetHeight(64);
    texture->SetColorFormat(kRTFormatRGB565);
    texture->SetDepthFormat(kDepthFormatNone);
    texture->SetCubemap(true);
    // One message per refused call, in call order. Width and height share a text, which is why the
    // first one is listed twice.
    EXPECT_EQ(Messages(log), (Strings{"Resizing of render texture that is loaded not supported!",
                                      "Resizing of render texture that is loaded not supported!",
                                      "Changing format of render texture that is loaded not supported!",
                                      "Setting depth of render texture that is loaded not supported!",
                                      "Setting cubemap mode of render texture that is loaded not supported!"}));
    // A refusal has to leave the old value in place; otherwise the fields would no longer describe
    // the surfaces that exist.
    EXPECT_EQ(texture->GetWidth(), 32);
    EXPECT_EQ(texture->GetHeight(), 32);
    EXPECT_EQ(texture->GetColorFormat(), kRTFormatARGB32);
    EXPECT_EQ(texture->GetDepthFormat(), kDepthFormat24);
    EXPECT_FALSE(texture->IsCubemap());
}

TEST_F(RenderTextureTest, TheDefaultFormatIsTheActiveTargetsAndADepthFormatDropsAnisotropy)
{
    RenderTexture* target = Make(16, 16, kRTFormatRGB565);
    // The default format is taken from the active target, so the RGB565 texture has to be active
    // before the setter runs.
    ASSERT_TRUE(RenderTexture::SetActive(target));
    RenderTexture* texture = Make(16, 16);
    texture->GetSettings().m_Aniso = 3;
    texture->SetColorFormat(kRTFormatDefault);
    // With a device present the setter resolves the placeholder at once and stores RGB565, not
    // kRTFormatDefault.
    EXPECT_EQ(texture->GetColorFormat(), kRTFormatRGB565);
    // A change between colour formats keeps the anisotropy of 3; the step to the depth format
    // below is what drops it to 0.
    EXPECT_EQ(texture->GetSettings().m_Aniso, 3);
    texture->SetColorFormat(kRTFormatDepth);
    EXPECT_EQ(texture->GetSettings().m_Aniso, 0);
}

// Format 7 stands for the device's default; a stream may hold it as it is (it
// was written where no device resolved it). Read back, the texture takes the
// default of the device it meets, and gets a colour surface of that format.
TEST_F(RenderTextureTest, TheDefaultColorFormatReadFromAStreamBecomesTheDevicesDefault)
{
    RenderTexture* written = Make(16, 16);
    // Without a device the setter has nothing to resolve the default against, so the placeholder
    // stays in the field and can be written to the stream.
    SetGfxDevice(nullptr);
    written->SetColorFormat(kRTFormatDefault);
    SetGfxDevice(device.get());
    ASSERT_EQ(written->GetColorFormat(), kRTFormatDefault);
    const std::vector<uint8_t> bytes = WriteObject(*written);

    struct Case
    {
        const char* name;
        bool deviceWhileReading;
    };
    for (const Case& c : {Case{"read with the device", true}, Case{"read before the device", false}})
    {
        SCOPED_TRACE(c.name);
        // Active in both cases, so the device's default is RGB565. That differs from the ARGB32
        // that Make gives the reading texture, so the result can be traced to the stream.
        RenderTexture* target = Make(16, 16, kRTFormatRGB565);
        ASSERT_TRUE(RenderTexture::SetActive(target));
        RenderTexture* read = Make(32, 32);
        // The device is taken away for the read and the after-load step alone. It has to be back
        // before Create, which needs it to make surfaces.
        if (!c.deviceWhileReading)
            SetGfxDevice(nullptr);
        ReadObject(*read, bytes);
        read->AfterLoad(kAfterLoadFromFile);
        SetGfxDevice(device.get());
        // With a device the placeholder is gone by the end of the after-load step. Without one it
        // has to survive, leaving the resolution to Create.
        if (c.deviceWhileReading)
            EXPECT_EQ(read->GetColorFormat(), kRTFormatRGB565);
        else
            EXPECT_EQ(read->GetColorFormat(), kRTFormatDefault);

        LogLines log;
        // The last chance to resolve the format. In the second case the field still holds the
        // placeholder here, and creation must neither refuse nor log it.
        EXPECT_TRUE(read->Create());
        EXPECT_TRUE(Messages(log).empty());
        ASSERT_NE(read->GetColorSurfaceHandle(), nullptr);
        EXPECT_EQ(read->GetColorFormat(), kRTFormatRGB565);
        EXPECT_EQ(read->GetColorSurfaceHandle()->format, kRTFormatRGB565);
        ASSERT_TRUE(RenderTexture::SetActive(nullptr));
    }
}

TEST_F(RenderTextureTest, ReleasingAnotherTextureLeavesTheActiveOneBoundAndDrawnInto)
{
    RenderTexture* active = Make(kSize, kSize);
    RenderTexture* other = Make(kSize, kSize);
    // Activating one texture after the other gives both surfaces and leaves the first created but
    // no longer bound, which is the kind Release is tried on.
    ASSERT_TRUE(RenderTexture::SetActive(other));
    ASSERT_TRUE(RenderTexture::SetActive(active));
    LogLines log;
    other->Release();
    EXPECT_TRUE(Messages(log).empty());
    EXPECT_EQ(RenderTexture::GetActive(), active);
    EXPECT_EQ(device->GetActiveColorSurface(), active->GetColorSurfaceHandle());
    // Clears whatever is bound at this moment. If releasing the other texture had disturbed the
    // binding, the red would land elsewhere and the pixel read below would not be red.
    ClearTo(1.0f, 0.0f, 0.0f);
    RenderTexture::SetActive(nullptr);
    ExpectPixelNear(ReadTexturePixel(context->GetApi(), active->GetTextureID(), 5, 5), {255, 0, 0, 255});
}

TEST_F(RenderTextureTest, ReleaseAllGoesToTheScreenAndReleasesEveryListedTextureWhichComesBackOnUse)
{
    RenderTexture* first = Make(16, 16);
    RenderTexture* second = Make(32, 32);
    // A buffer taken from the pool is a render texture like the others and is expected in the same
    // list, so it has to be released with them.
    RenderTexture* pooled = GetRenderBufferManager().GetTempBuffer(8, 8, kDepthFormat16, kRTFormatARGB32, false, false);
    ASSERT_NE(pooled, nullptr);
    for (const bool throughReload : {false, true})
    {
        SCOPED_TRACE(throughReload ? "a device resync" : "after a level load");
        // Done again in each pass, because the pass before released every surface. The second
        // texture gets its surfaces from the activation two lines down.
        ASSERT_TRUE(first->Create());
        ASSERT_TRUE(pooled->Create());
        ASSERT_TRUE(RenderTexture::SetActive(second));
        LogLines log;
        // The two routes must have the same effect: a reload with this flag is checked by the same
        // expectations as the direct call.
        if (throughReload)
            ReloadGfxResources(kGfxReloadReleaseRenderTextures);
        else
            RenderTexture::ReleaseAll();
        // Switched away first, so releasing the active one says nothing.
        EXPECT_TRUE(Messages(log).empty());
        EXPECT_EQ(RenderTexture::GetActive(), nullptr);
        EXPECT_EQ(device->GetActiveColorSurface(), nullptr);
        for (RenderTexture* texture : {first, second, pooled})
            EXPECT_FALSE(texture->IsCreated());
        EXPECT_EQ(device->GetFrameStats().GetRenderSurfaceBytes(), 0);
        // Losing its surfaces does not give a buffer back to the pool: it still counts as taken,
        // and its holder may go on using it.
        EXPECT_EQ(GetRenderBufferManager().GetTakenSet().count(pooled->GetInstanceID()), 1u);
        // Usable again: the next activation makes the surfaces.
        EXPECT_TRUE(RenderTexture::SetActive(pooled));
        EXPECT_TRUE(pooled->IsCreated());
        RenderTexture::SetActive(nullptr);
    }

    // A destroyed texture leaves the list: a later ReleaseAll does not touch it.
    ASSERT_TRUE(RenderTexture::SetActive(first));
    LogLines log;
    // Destroying the active texture releases it on the way, hence the same message as an explicit
    // Release. The fixture finds its textures by instance ID in TearDown, so one destroyed here is
    // skipped there.
    Object::Destroy(first);
    EXPECT_EQ(Messages(log), Strings{"Releasing render texture that is set to be RenderTexture.active!"});
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // Walks the list from begin to end, where end is not an element. The destroyed texture's
    // pointer is merely compared and not followed.
    for (RenderTexture::RenderTextureList::Node* node = RenderTexture::GetRenderTextures().begin();
         node != RenderTexture::GetRenderTextures().end(); node = node->GetNext())
        EXPECT_NE(node->GetData(), first);
    RenderTexture::ReleaseAll();
}

TEST_F(RenderTextureTest, ATextureThatFailedToCreateRendersToTheScreenAndTriesAgain)
{
    RenderTexture* texture = Make(16, 16);
    // Set after the after-load step, so that the unsupported format reaches Create.
    texture->SetColorFormat(RenderTextureFormat(8));
    LogLines log;
    // False because the screen was the target before and still is: the failed creation falls back
    // to it, and nothing changed.
    EXPECT_FALSE(RenderTexture::SetActive(texture));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(device->GetActiveColorSurface(), nullptr);
    EXPECT_FALSE(RenderTexture::SetActive(texture));
    // Two messages for two activations: a failure is not remembered, so a texture whose settings
    // are corrected later can still be created.
    EXPECT_EQ(Messages(log), (Strings{"RenderTexture.Create failed: format unsupported.",
                                      "RenderTexture.Create failed: format unsupported."}));
}

TEST_F(RenderTextureTest, SetGlobalTextureBindsTheGlobalPropertyWithAFreshTextureMatrix)
{
    RenderTexture* texture = Make(16, 16);
    Prismal::PropertySheet& sheet = *Prismal::GetGlobalPropertySheet();
    const FastPropertyName name("_GrabTexture");
    sheet.SetTexture(name, texture);
    // A rotation of 90 degrees gives the property a matrix that is not the identity, so the reset
    // expected further down has something to undo.
    sheet.SetTextureRotation(name, 90.0f);
    Prismal::TexEnv* env = sheet.FindTexEnv(name);
    ASSERT_NE(env, nullptr);
    ASSERT_FALSE(env->IsIdentityMatrix());

    RenderTexture* grabbed = Make(32, 32);
    Shader::SetGlobalTexture(name, grabbed);
    // Looked up afresh, since the earlier pointer would not show whether the entry had been
    // replaced.
    env = sheet.FindTexEnv(name);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->GetTextureID(), grabbed->GetTextureID());
    EXPECT_TRUE(env->IsIdentityMatrix());
}

namespace
{
// The OpenGL ES 1.1 device on a headless context of its own.
class RenderTextureGLES11Test : public testing::Test
{
protected:
    static constexpr int kSize = 16;

    // Sets up the context, the shader library bridge and the device, in that order. The buffer
    // pool, the global properties and the current camera are not set up here, so a test that needs
    // them has to do so itself.
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterShaderClasses);
        SetConsoleOpen(true);
        GlesContextSettings settings;
        settings.apiVersion = 1;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        platform.framebuffer = context->GetFramebuffer();
        SetShaderLibraryBridge(&library);
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        device.reset(GfxDeviceGLES::Create(context->GetApi(), &platform));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(device.get());
    }
    // The order matters: textures go while their device is still installed, since destroying them
    // releases surfaces. The global device pointer is cleared before the device is deleted, and
    // the context outlives the device.
    void TearDown() override
    {
        for (int32_t instanceID : m_Made)
            if (Object* texture = Object::LookupInstanceID(instanceID))
                Object::Destroy(texture);
        SetGfxDevice(nullptr);
        device.reset();
        SetShaderLibraryBridge(nullptr);
        context.reset();
        // The capabilities are global and were filled by the ES 1.1 probe, so they are reset to
        // keep them out of later tests.
        ResetGraphicsCaps();
    }

    RenderTexture* Make(int size, RenderTextureFormat format)
    {
        auto* texture =
            static_cast<RenderTexture*>(Object::CreateByClassID(CLASS_RenderTexture, 0, nullptr, kCreateObjectDefault));
        texture->SetWidth(size);
        texture->SetHeight(size);
        texture->SetColorFormat(format);
        // Comes after the setters, because this step corrects the fields they have filled in.
        texture->AfterLoad(kAfterLoadCreatedAtRuntime);
        // Keeps the ID and not the pointer, so TearDown can tell whether the object still exists.
        m_Made.push_back(texture->GetInstanceID());
        return texture;
    }

    class Platform final : public GlesDevicePlatform
    {
    public:
        GLuint framebuffer = 0;
        GLuint GetSystemFramebuffer() const override { return framebuffer; }
    };

    // Declared ahead of the device: members are destroyed in reverse order, so the context is
    // still there when the device goes, even if TearDown did not reset them.
    std::unique_ptr<HeadlessGlesContext> context;
    Platform platform;
    TestShaderLibrary library;
    std::unique_ptr<GfxDeviceGLES> device;
    std::vector<int32_t> m_Made;
};
} // namespace

TEST_F(RenderTextureGLES11Test, ADepthTextureIsAnUnsupportedFormatWhileAColorTextureIsMade)
{
    // Both halves of the test assume that this device can render into textures at all; without
    // that, the refusal below would prove nothing about the depth format.
    ASSERT_TRUE(RenderTexture::IsEnabled());
    RenderTexture* depth = Make(16, kRTFormatDepth);
    LogLines log;
    EXPECT_FALSE(depth->Create());
    EXPECT_EQ(Messages(log), Strings{"RenderTexture.Create failed: format unsupported."});
    EXPECT_FALSE(depth->IsCreated());

    // The same size with a colour format, so the format alone accounts for the different outcome.
    RenderTexture* color = Make(16, kRTFormatARGB32);
    EXPECT_TRUE(color->Create());
    EXPECT_TRUE(Messages(log).empty());
    EXPECT_NE(color->GetColorSurfaceHandle(), nullptr);
    EXPECT_FALSE(color->DepthHasOwnTexture());
}
