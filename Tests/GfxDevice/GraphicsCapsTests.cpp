/*
 * Checks the record of graphics capabilities: its defaults, the extension string lookup behind it,
 * the override hook and the fill that turns driver answers into limits and flags. The fill tests
 * need no GL context: they build a GraphicsCapsProbeInput by hand, pass it through
 * FillGraphicsCaps and read the result. Everything works on one global record, so tests reset it
 * and drop the hooks they installed. Most fill tests are tables of cases run for OpenGL ES 1.1 and
 * 2.0, because the same extension can mean different things on each.
 */
#include "Runtime/Shaders/GraphicsCaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(GraphicsCapsTest, StartsWithConservativeDefaults)
{
    // An earlier test may have filled the shared record, so the defaults can be read only after a
    // reset.
    ResetGraphicsCaps();
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_TRUE(caps.rendererName.empty());
    EXPECT_EQ(caps.shaderLevel, 5);
    EXPECT_EQ(caps.graphicsMemoryMB, 16.0f);
    EXPECT_EQ(caps.maxVertexLights, 8);
    EXPECT_EQ(caps.maxAnisotropy, 1);
    EXPECT_EQ(caps.maxTextureImageUnits, 1);
    EXPECT_EQ(caps.maxTexCoords, 1);
    EXPECT_EQ(caps.maxTextureUnits, 1);
    EXPECT_EQ(caps.maxTextureSize, 256);
    EXPECT_EQ(caps.maxCubeMapSize, 64);
    EXPECT_EQ(caps.maxRenderTextureSize, 128);
    EXPECT_TRUE(caps.hasFixedFunction);
    EXPECT_FALSE(caps.hasShaderPrograms);
    EXPECT_TRUE(caps.renderLoopOptionFlag);
    EXPECT_EQ(caps.npotSupport, kNPOTNone);
    EXPECT_FALSE(caps.gles20.hasGLSLPrograms);
    EXPECT_EQ(caps.gles20.maxVertexAttributes, 0);
    // Formats 0 to 12 start as supported and those from 13 up do not. The fill later narrows this,
    // for example by turning off 5, 8 and 9.
    for (int format = 0; format < kTextureFormatCount; ++format)
        EXPECT_EQ(caps.supportsTextureFormat[format], format <= 12) << format;
    for (int format = 0; format < kRTFormatCount; ++format)
        EXPECT_EQ(caps.supportsRenderTextureFormat[format], format == kRTFormatDefault) << format;
}

TEST(GraphicsCapsTest, ExtensionsMatchOnlyWholeWords)
{
    const char* list = "GL_OES_depth24 GL_OES_depth_texture";
    EXPECT_TRUE(IsExtensionInString(list, "GL_OES_depth24"));
    EXPECT_TRUE(IsExtensionInString(list, "GL_OES_depth_texture"));
    // "GL_OES_depth" begins both names in the list, so a plain substring search would wrongly find
    // it.
    EXPECT_FALSE(IsExtensionInString(list, "GL_OES_depth"));
    EXPECT_FALSE(IsExtensionInString(list, "OES_depth24"));
    // A name containing a space is refused even where the list holds those exact characters, as in
    // "GL_A GL_B " searched for "GL_B ".
    EXPECT_FALSE(IsExtensionInString(list, "GL_OES_depth24 "));
    EXPECT_FALSE(IsExtensionInString("GL_A GL_B ", "GL_B "));
    EXPECT_FALSE(IsExtensionInString(list, ""));
    EXPECT_FALSE(IsExtensionInString(list, nullptr));
    EXPECT_FALSE(IsExtensionInString(nullptr, "GL_OES_depth24"));
    // A non-matching occurrence does not end the search.
    EXPECT_TRUE(IsExtensionInString("GL_X_depth24x GL_X_depth24", "GL_X_depth24"));
    // The first hit sits inside "XGL_X", where the character before it is not a space. The search
    // must go on to the second word.
    EXPECT_TRUE(IsExtensionInString("XGL_X GL_X", "GL_X"));
}

TEST(GraphicsCapsTest, TheExtensionStringIsReadOnceItExists)
{
    // Static, so the lambda below can use both without capturing anything. They outlive the test
    // and are therefore set again at its start.
    static int queries;
    static const char* answer;
    queries = 0;
    answer = nullptr;
    SetGLExtensionsQuery([] {
        ++queries;
        return answer;
    });
    ResetGLExtensionsString();

    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_mapbuffer"));
    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_mapbuffer"));
    EXPECT_EQ(queries, 2); // a null string is asked for again

    answer = "GL_OES_mapbuffer GL_OES_rgb8_rgba8";
    EXPECT_TRUE(IsGLExtensionSupported("GL_OES_mapbuffer"));
    // The driver's answer changes but the lookups must not notice: the string read by the third
    // query stays in use, so the old name is still found and the new one is not.
    answer = "GL_OES_texture_npot";
    EXPECT_TRUE(IsGLExtensionSupported("GL_OES_rgb8_rgba8"));
    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_texture_npot"));
    EXPECT_EQ(queries, 3);

    // A new context: the string is read again.
    ResetGLExtensionsString();
    EXPECT_TRUE(IsGLExtensionSupported("GL_OES_texture_npot"));
    EXPECT_EQ(queries, 4);

    // Removes the lambda so that later tests do not query it. The reset is needed too, or the
    // remembered string would still answer.
    SetGLExtensionsQuery(nullptr);
    ResetGLExtensionsString();
    EXPECT_FALSE(IsGLExtensionSupported("GL_OES_texture_npot"));
}

TEST(GraphicsCapsTest, TheProbeOverrideRewritesTheRecord)
{
    ResetGraphicsCaps();
    // With no override installed, applying it must leave the record as it was, here with the
    // default texture size of 256.
    ApplyGraphicsCapsProbeOverride();
    EXPECT_EQ(GetGraphicsCaps().maxTextureSize, 256);

    SetGraphicsCapsProbeOverride([](GraphicsCaps& caps) {
        caps.rendererName = "PowerVR SGX 535";
        caps.maxTextureSize = 64;
    });
    ApplyGraphicsCapsProbeOverride();
    EXPECT_EQ(GetGraphicsCaps().rendererName, "PowerVR SGX 535");
    EXPECT_EQ(GetGraphicsCaps().maxTextureSize, 64);
    // Both steps are needed: dropping the override does not undo what it already wrote into the
    // record.
    SetGraphicsCapsProbeOverride(nullptr);
    ResetGraphicsCaps();
}

// The probe's fill, fed answers by hand: the rules of both API columns
// without a context.
namespace
{
// Feeds hand-made driver answers to the fill and resets the global record afterwards, so its
// values do not reach the next test.
class CapsFillTest : public testing::Test
{
protected:
    ~CapsFillTest() override { ResetGraphicsCaps(); }

    // Sets the four strings and leaves the other fields at their defaults. Without a queryLimit
    // function the fill falls back on its preset limits.
    static GraphicsCapsProbeInput Input(GraphicsCapsAPI api, const char* extensions)
    {
        GraphicsCapsProbeInput input;
        input.api = api;
        input.renderer = "Renderer";
        input.vendor = "Vendor";
        input.version = "Version";
        input.extensions = extensions;
        return input;
    }

    // Fills the global record; the console lines land in printed.
    const GraphicsCaps& Fill(const GraphicsCapsProbeInput& input)
    {
        // The result is a reference to the one global record, so a later Fill changes what an
        // earlier reference shows. Check one result before asking for the next. The capture must
        // also end before another starts, as Google Test allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        FillGraphicsCaps(GetGraphicsCaps(), input);
        printed = testing::internal::GetCapturedStdout();
        return GetGraphicsCaps();
    }

    std::string printed;
};

const char* ApiName(GraphicsCapsAPI api)
{
    return api == kGraphicsCapsGLES11 ? "ES 1.1" : "ES 2.0";
}
} // namespace

TEST_F(CapsFillTest, StringsFallBackWhereTheDriverAnswersNullAndArePrinted)
{
    struct Case
    {
        GraphicsCapsAPI api;
        const char* renderer;
        const char* version;
    };
    const Case cases[] = {{kGraphicsCapsGLES11, "OpenGLES", "MBXlite"},
                          {kGraphicsCapsGLES20, "OpenGLES2.0", "OpenGL ES 2.0"}};
    for (const Case& c : cases)
    {
        // Just the API is set, so the name strings and the extensions keep their null defaults and
        // the fill has to supply its own names.
        GraphicsCapsProbeInput input;
        input.api = c.api;
        const GraphicsCaps& caps = Fill(input);
        EXPECT_EQ(caps.rendererName, c.renderer) << ApiName(c.api);
        EXPECT_EQ(caps.vendorName, "POWERVR") << ApiName(c.api);
        EXPECT_EQ(caps.versionText, c.version) << ApiName(c.api);
        EXPECT_EQ(caps.driverVersionText, c.version) << ApiName(c.api);
        EXPECT_EQ(printed, std::string("Renderer: ") + c.renderer + "\nVendor:   POWERVR\nVersion:  " + c.version +
                               "\nglGetString(GL_EXTENSIONS) - failure\n")
            << ApiName(c.api);
        // No extension string: no extension is supported.
        EXPECT_FALSE(caps.hasMipMaxLevel) << ApiName(c.api);
    }

    const GraphicsCaps& caps = Fill(Input(kGraphicsCapsGLES11, "GL_A GL_B"));
    EXPECT_EQ(caps.rendererName, "Renderer");
    EXPECT_EQ(caps.driverVersionText, "Version");
    EXPECT_EQ(printed, "Renderer: Renderer\nVendor:   Vendor\nVersion:  Version\nGL_A GL_B\n");
}

TEST_F(CapsFillTest, LimitsComeFromTheAPIsQueriesOrTheirPresets)
{
    // A reported unit count is clamped to 1..8: 16 gives 8 and 0 gives 1. With no answer the
    // preset stands, 2 on ES 1.1 and 8 on ES 2.0. On ES 2.0 the image units and texture
    // coordinates follow that number; on ES 1.1 they stay at 0 and 2 whatever is reported.
    struct Case
    {
        GraphicsCapsAPI api;
        int reportedUnits; // -1: the driver writes nothing
        int textureUnits, textureImageUnits, texCoords;
    };
    const Case cases[] = {
        {kGraphicsCapsGLES11, 16, 8, 0, 2}, {kGraphicsCapsGLES11, 0, 1, 0, 2}, {kGraphicsCapsGLES11, -1, 2, 0, 2},
        {kGraphicsCapsGLES20, 16, 8, 8, 8}, {kGraphicsCapsGLES20, 0, 1, 1, 1}, {kGraphicsCapsGLES20, -1, 8, 8, 8},
    };
    for (const Case& c : cases)
    {
        std::vector<GraphicsCapsLimit> asked;
        GraphicsCapsProbeInput input = Input(c.api, "GL_OES_depth24");
        // Notes each limit asked for, then answers the texture units from the case and hands back
        // the preset for the rest, as a driver that writes nothing would.
        input.queryLimit = [&](GraphicsCapsLimit limit, int preset) {
            asked.push_back(limit);
            return limit == kCapsLimitTextureUnits && c.reportedUnits >= 0 ? c.reportedUnits : preset;
        };
        const GraphicsCaps& caps = Fill(input);
        const std::string name = std::string(ApiName(c.api)) + " reporting " + std::to_string(c.reportedUnits);
        EXPECT_EQ(caps.maxTextureUnits, c.textureUnits) << name;
        EXPECT_EQ(caps.maxTextureImageUnits, c.textureImageUnits) << name;
        EXPECT_EQ(caps.maxTexCoords, c.texCoords) << name;
        // The anisotropy is asked only with its extension; OpenGL ES 1.1 has
        // no cube maps and no vertex attributes to ask about.
        const std::vector<GraphicsCapsLimit> expectedAsked =
            c.api == kGraphicsCapsGLES11
                ? std::vector<GraphicsCapsLimit>{kCapsLimitTextureUnits, kCapsLimitTextureSize,
                                                 kCapsLimitRenderbufferSize}
                : std::vector<GraphicsCapsLimit>{kCapsLimitTextureUnits, kCapsLimitTextureSize, kCapsLimitCubeMapSize,
                                                 kCapsLimitRenderbufferSize, kCapsLimitVertexAttributes};
        // Compares order and count as well, so asking a limit twice or in another sequence fails
        // here.
        EXPECT_EQ(asked, expectedAsked) << name;
    }

    // The other presets, with no answer at all.
    const GraphicsCaps& es11 = Fill(Input(kGraphicsCapsGLES11, ""));
    EXPECT_EQ(es11.maxTextureSize, 1024);
    EXPECT_EQ(es11.maxRenderTextureSize, 1024);
    // The fill has to write this zero itself, because the record's default cube map size is 64.
    EXPECT_EQ(es11.maxCubeMapSize, 0);
    EXPECT_EQ(es11.maxAnisotropy, 1);
    // es20 and es11 refer to the same record, so the ES 1.1 checks have to come before this call.
    const GraphicsCaps& es20 = Fill(Input(kGraphicsCapsGLES20, ""));
    EXPECT_EQ(es20.gles20.maxVertexAttributes, 16);

    GraphicsCapsProbeInput aniso = Input(kGraphicsCapsGLES20, "GL_EXT_texture_filter_anisotropic");
    // Answers 16 for the anisotropy alone. It is reached because the extension is in the string;
    // without it the maximum stays at 1.
    aniso.queryLimit = [](GraphicsCapsLimit limit, int preset) { return limit == kCapsLimitAnisotropy ? 16 : preset; };
    EXPECT_EQ(Fill(aniso).maxAnisotropy, 16);
}

TEST_F(CapsFillTest, CompressedFormatsFollowTheirExtensionsOnBothAPIs)
{
    struct Case
    {
        const char* extensions;
        std::vector<int> supported; // of 10..12 and 30..36
    };
    const Case cases[] = {
        {"", {}},
        {"GL_EXT_texture_compression_dxt1", {10}},
        {"GL_EXT_texture_compression_s3tc", {10, 11, 12}},
        {"GL_IMG_texture_compression_pvrtc", {30, 31, 32, 33}},
        {"GL_OES_compressed_ETC1_RGB8_texture", {34}},
        {"GL_AMD_compressed_ATC_texture", {35, 36}},
        {"GL_ATI_texture_compression_atitc", {35, 36}},
    };
    for (GraphicsCapsAPI api : {kGraphicsCapsGLES11, kGraphicsCapsGLES20})
    {
        for (const Case& c : cases)
        {
            const GraphicsCaps& caps = Fill(Input(api, c.extensions));
            for (int format = 0; format < kTextureFormatCount; ++format)
            {
                // Formats 0 to 12 except 5, 8 and 9 are the base set, but from 10 up the extension
                // list decides alone. The record is not reset between cases, so the fill must also
                // clear flags: after the s3tc case sets 10, 11 and 12, the pvrtc case expects them
                // to be false again.
                bool expected = format <= 12 && format != 5 && format != 8 && format != 9;
                if (format >= 10)
                    expected = std::find(c.supported.begin(), c.supported.end(), format) != c.supported.end();
                EXPECT_EQ(caps.supportsTextureFormat[format], expected)
                    << ApiName(api) << " with \"" << c.extensions << "\": format " << format;
            }
        }
    }
}

TEST_F(CapsFillTest, NonPowerOfTwoSupportPerAPI)
{
    // ES 2.0 has restricted support without any extension, while ES 1.1 starts at none. The
    // limited extensions raise ES 1.1 to restricted and add nothing on ES 2.0. A full extension
    // wins on both, even when a limited one is listed beside it.
    struct Case
    {
        GraphicsCapsAPI api;
        const char* extensions;
        NPOTSupport expected;
    };
    const Case cases[] = {
        {kGraphicsCapsGLES11, "", kNPOTNone},
        {kGraphicsCapsGLES11, "GL_APPLE_texture_2D_limited_npot", kNPOTRestricted},
        {kGraphicsCapsGLES11, "GL_IMG_texture_npot", kNPOTRestricted},
        {kGraphicsCapsGLES11, "GL_OES_texture_npot", kNPOTFull},
        {kGraphicsCapsGLES11, "GL_ARB_texture_non_power_of_two GL_IMG_texture_npot", kNPOTFull},
        {kGraphicsCapsGLES20, "", kNPOTRestricted},
        {kGraphicsCapsGLES20, "GL_APPLE_texture_2D_limited_npot GL_IMG_texture_npot", kNPOTRestricted},
        {kGraphicsCapsGLES20, "GL_OES_texture_npot", kNPOTFull},
        {kGraphicsCapsGLES20, "GL_ARB_texture_non_power_of_two", kNPOTFull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fill(Input(c.api, c.extensions)).npotSupport, c.expected)
            << ApiName(c.api) << " with \"" << c.extensions << "\"";
}

TEST_F(CapsFillTest, DepthStencilAndRenderTextureFormats)
{
    // A combined depth-stencil texture needs both extensions at once. The last case lists both on
    // ES 1.1 and still expects nothing, so these names count on ES 2.0 alone.
    struct Case
    {
        GraphicsCapsAPI api;
        const char* extensions;
        bool depthTexture, packedDepthStencil, depthStencilTexture;
    };
    const Case cases[] = {
        {kGraphicsCapsGLES20, "GL_OES_depth_texture", true, false, false},
        {kGraphicsCapsGLES20, "GL_GOOGLE_depth_texture", true, false, false},
        {kGraphicsCapsGLES20, "GL_OES_packed_depth_stencil", false, true, false},
        {kGraphicsCapsGLES20, "GL_OES_packed_depth_stencil GL_OES_depth_texture", true, true, true},
        {kGraphicsCapsGLES11, "GL_OES_packed_depth_stencil GL_OES_depth_texture", false, false, false},
    };
    for (const Case& c : cases)
    {
        GraphicsCapsProbeInput input = Input(c.api, c.extensions);
        // The framebuffer test's answers reach formats 4, 5 and 6 as given.
        input.renderTextureRGB565 = true;
        // False between two true answers, so a mix-up of format 5 with either neighbour would
        // show.
        input.renderTextureARGB4444 = false;
        input.renderTextureARGB1555 = true;
        const GraphicsCaps& caps = Fill(input);
        const std::string name = std::string(ApiName(c.api)) + " with \"" + c.extensions + "\"";
        EXPECT_EQ(caps.hasDepthTexture, c.depthTexture) << name;
        EXPECT_EQ(caps.hasPackedDepthStencil, c.packedDepthStencil) << name;
        EXPECT_EQ(caps.hasStencil, c.packedDepthStencil) << name;
        EXPECT_EQ(caps.hasDepthStencilTexture, c.depthStencilTexture) << name;
        // Entry 1 follows the depth texture flag and entries 4 to 6 repeat the three answers set
        // above. The others are the same in all cases.
        const bool expectedRT[kRTFormatCount] = {true, c.depthTexture, false, false, true, false, true, true};
        for (int format = 0; format < kRTFormatCount; ++format)
            EXPECT_EQ(caps.supportsRenderTextureFormat[format], expectedRT[format]) << name << ": format " << format;
    }
}

TEST_F(CapsFillTest, VendorQuirksLandInTheirAPIsSection)
{
    // The first two cases differ just in the version range, so the range alone switches the
    // workaround. The last meets the same conditions on ES 1.1, where the workaround must stay
    // off.
    struct Case
    {
        GraphicsCapsAPI api;
        const char* renderer;
        int generation;
        bool inVersionRange;
        bool powerVR, colorMaskWorkaround;
    };
    const Case cases[] = {
        {kGraphicsCapsGLES20, "PowerVR SGX 543", 10, true, true, true},
        {kGraphicsCapsGLES20, "PowerVR SGX 543", 10, false, true, false},
        {kGraphicsCapsGLES20, "Apple A5", 9, true, false, false},
        {kGraphicsCapsGLES11, "PowerVR MBX", 10, true, true, false},
    };
    for (const Case& c : cases)
    {
        GraphicsCapsProbeInput input = Input(c.api, "");
        input.renderer = c.renderer;
        input.deviceGeneration = c.generation;
        input.osVersionInColorMaskRange = c.inVersionRange;
        const GraphicsCaps& caps = Fill(input);
        const bool es20 = c.api == kGraphicsCapsGLES20;
        const std::string name = std::string(ApiName(c.api)) + " " + c.renderer;
        // Each API has its own section in the record. A PowerVR renderer must be flagged in the
        // section of the API in use and stay unflagged in the other.
        EXPECT_EQ(caps.gles20.isPowerVR, es20 && c.powerVR) << name;
        EXPECT_EQ(caps.gles.isPowerVR, !es20 && c.powerVR) << name;
        EXPECT_EQ(caps.gles20.needsColorMaskWorkaround, c.colorMaskWorkaround) << name;
    }
}
