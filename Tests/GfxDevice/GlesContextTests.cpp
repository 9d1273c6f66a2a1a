/*
 * Creates real headless contexts and checks what they promise: the requested version and colour
 * format, a bound framebuffer object, pixels that read back as cleared, and refusal of bad
 * settings. The parameterised fixture builds a fresh 64 by 32 context for each API and format
 * pair, and its tests work through that context's own GL table. The coexistence test holds two
 * contexts at once and must switch the current one before it goes back to the first.
 */
#include "PlatformDependent/Linux/GlesContext.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct ContextCase
{
    int apiVersion;
    GlesColorFormat colorFormat;
};

// Builds the suffix of the test name, for example "ES11_RGB565" for {1, kGlesColorRGB565}.
// GoogleTest needs these to be unique and free of punctuation other than the underscore.
std::string CaseName(const testing::TestParamInfo<ContextCase>& info)
{
    return std::string(info.param.apiVersion == 1 ? "ES11" : "ES20") +
           (info.param.colorFormat == kGlesColorRGB565 ? "_RGB565" : "_RGBA8");
}

class HeadlessGlesContextTest : public testing::TestWithParam<ContextCase>
{
protected:
    void SetUp() override
    {
        GlesContextSettings settings;
        settings.apiVersion = GetParam().apiVersion;
        settings.colorFormat = GetParam().colorFormat;
        settings.width = 64;
        settings.height = 32;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
    }

    std::unique_ptr<HeadlessGlesContext> context;
};

std::vector<uint8_t> ReadPixel(HeadlessGlesContext& context, int x, int y)
{
    // Filled with 0x55 first, so that a read which writes nothing shows up as 85s and cannot pass
    // for black or for any colour compared here.
    std::vector<uint8_t> rgba(4, 0x55);
    EXPECT_TRUE(context.ReadPixels(x, y, 1, 1, rgba.data()));
    return rgba;
}
} // namespace

TEST_P(HeadlessGlesContextTest, ClearsTheFramebufferObjectAndReadsItBack)
{
    HeadlessGlesContext& ctx = *context;
    const bool es1 = GetParam().apiVersion == 1;
    const std::string renderer = ctx.GetString(GL_RENDERER);
    const std::string version = ctx.GetString(GL_VERSION);
    std::printf("OpenGL ES %s context: GL_RENDERER \"%s\", GL_VENDOR \"%s\", GL_VERSION \"%s\"\n", es1 ? "1.1" : "2.0",
                renderer.c_str(), ctx.GetString(GL_VENDOR).c_str(), version.c_str());
    EXPECT_FALSE(renderer.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(version.rfind(es1 ? "OpenGL ES-CM 1.1" : "OpenGL ES ", 0), 0u) << version;

    // The framebuffer object is the bound framebuffer, with 16-bit depth.
    GlesApi& gl = ctx.GetApi();
    // Starts at -1 so that a query that writes nothing cannot match a real framebuffer name.
    GLint bound = -1;
    // The OES name of the binding query has the same value in both versions.
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), ctx.GetFramebuffer());
    EXPECT_NE(ctx.GetFramebuffer(), 0u);
    GLint depthBits = 0, redBits = 0;
    gl.glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    gl.glGetIntegerv(GL_RED_BITS, &redBits);
    EXPECT_EQ(depthBits, 16);
    EXPECT_EQ(redBits, GetParam().colorFormat == kGlesColorRGB565 ? 5 : 8);

    // Clear everything red, then a scissored block at (3, 5) green, all
    // through a recording decorator of the context's table.
    RecordingGlesApi recording(gl);
    GlesApi& traced = recording;
    traced.glClearColor(1, 0, 0, 1);
    traced.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    traced.glEnable(GL_SCISSOR_TEST);
    // The block covers x 3 to 4 and y 5 to 6. Below, (3, 5) and (4, 6) are its corners, while (5,
    // 5) is the first pixel to its right and stays red.
    traced.glScissor(3, 5, 2, 2);
    traced.glClearColor(0, 1, 0, 1);
    traced.glClear(GL_COLOR_BUFFER_BIT);
    traced.glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(recording.Names(), (std::vector<std::string>{"glClearColor", "glClear", "glEnable", "glScissor",
                                                           "glClearColor", "glClear", "glDisable"}));
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));

    EXPECT_EQ(ReadPixel(ctx, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(ctx, 63, 31), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(ctx, 3, 5), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(ctx, 4, 6), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(ctx, 5, 5), (std::vector<uint8_t>{255, 0, 0, 255}));

    // A whole-row read comes back bottom row first.
    std::vector<uint8_t> rows(64 * 2 * 4);
    ASSERT_TRUE(ctx.ReadPixels(0, 5, 64, 2, rows.data()));
    // The index is (row * 64 + x) * 4 + 1 for the green byte. Row 0 is y 5, so this is pixel (3,
    // 5); the next line is (4, 6) in row 1, and the last one is (2, 5), just left of the block.
    EXPECT_EQ(rows[3 * 4 + 1], 255);
    EXPECT_EQ(rows[(64 + 4) * 4 + 1], 255);
    EXPECT_EQ(rows[2 * 4 + 1], 0);

    uint8_t unused[4];
    // Columns 63 and 64 are asked for, but 63 is the last one. A rectangle that leaves the
    // framebuffer is refused as a whole, not clipped.
    EXPECT_FALSE(ctx.ReadPixels(63, 0, 2, 1, unused));
    EXPECT_FALSE(ctx.ReadPixels(-1, 0, 1, 1, unused));
}

TEST_P(HeadlessGlesContextTest, CapabilityCodeReadsTheCurrentContextsExtensions)
{
    const bool es1 = GetParam().apiVersion == 1;
    // Framebuffer objects are an extension in ES 1.1 but part of the core in ES 2.0, so the name
    // is expected in one of them only.
    EXPECT_EQ(IsGLExtensionSupported("GL_OES_framebuffer_object"), es1);
    EXPECT_TRUE(IsGLExtensionSupported("GL_OES_rgb8_rgba8"));
    // This name is a prefix of the extension found above, so the check holds only if whole names
    // are compared and not substrings.
    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_rgb8"));
}

INSTANTIATE_TEST_SUITE_P(Formats, HeadlessGlesContextTest,
                         testing::Values(ContextCase{2, kGlesColorRGBA8}, ContextCase{2, kGlesColorRGB565},
                                         ContextCase{1, kGlesColorRGBA8}, ContextCase{1, kGlesColorRGB565}),
                         CaseName);

// Two contexts of both APIs live side by side; each reads its own framebuffer.
TEST(HeadlessGlesContexts, BothApisCoexistInOneProcess)
{
    GlesContextSettings es2Settings;
    es2Settings.width = es2Settings.height = 8;
    std::unique_ptr<HeadlessGlesContext> es2;
    VELTO_CREATE_TEST_CONTEXT(es2, es2Settings);
    es2->GetApi().glClearColor(0, 0, 1, 1);
    es2->GetApi().glClear(GL_COLOR_BUFFER_BIT);

    GlesContextSettings es1Settings = es2Settings;
    es1Settings.apiVersion = 1;
    std::string error;
    std::unique_ptr<HeadlessGlesContext> es1 = HeadlessGlesContext::Create(es1Settings, &error);
    ASSERT_TRUE(es1) << error;
    // No MakeCurrent comes first: the test relies on Create leaving the new context current.
    es1->GetApi().glClearColor(1, 1, 1, 1);
    es1->GetApi().glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadPixel(*es1, 1, 1), (std::vector<uint8_t>{255, 255, 255, 255}));

    ASSERT_TRUE(es2->MakeCurrent());
    EXPECT_EQ(ReadPixel(*es2, 1, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
    es1.reset();
    // Made current again because destroying the other context may have left none current. The blue
    // from before must still be there.
    ASSERT_TRUE(es2->MakeCurrent());
    EXPECT_EQ(ReadPixel(*es2, 7, 7), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(HeadlessGlesContexts, RefusesBadSettings)
{
    GlesContextSettings settings;
    settings.apiVersion = 3;
    std::string error;
    EXPECT_EQ(HeadlessGlesContext::Create(settings, &error), nullptr);
    EXPECT_EQ(error, "unsupported OpenGL ES version 3");
    settings.apiVersion = 2;
    settings.width = 0;
    EXPECT_EQ(HeadlessGlesContext::Create(settings, &error), nullptr);
    // Reads as width 0 by height 480, the default height, and not as a hexadecimal number. The
    // version is put back to 2 above so that the size check is reached.
    EXPECT_EQ(error, "invalid framebuffer size 0x480");
}
