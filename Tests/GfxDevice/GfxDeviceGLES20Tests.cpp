// The OpenGL ES 2.0 device and its GLSL programs on a real headless context
// (Mesa): the capability probe (then an OpenGL ES 1.1 context's), user programs drawing into the framebuffer,
// attribute and uniform binding, fog variants, the fixed-function program
// caches and the built-in matrix uploads.
#include "PlatformDependent/Linux/GlesContext.h"
#include "Runtime/GfxDevice/GlesCapsProbe.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/Gles20TestSupport.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
// Each test starts from a new context, a recording wrapper around its API, a platform stub and a
// device built on both, and creating the device runs the capability probe. GLSL texts become
// programs, one reusable sub-program hands them to the device, and shared uniform values and
// textures come from a library bridge by name. Results are judged by pixels read back, counts of
// recorded calls and captured uniform values, while the tests' own queries use the raw context API
// to stay out of the recording. Bridge, shader generator, probe override and current device are
// global, so set-up and tear-down must install and remove them in order.
class TestPlatform final : public GlesDevicePlatform
{
public:
    // Handed out afresh at each GetSystemFramebuffer call, so a test can change the name while the
    // device lives and see whether the device asks again.
    GLuint framebuffer = 0;
    int generation = 0;
    bool inVersionRange = false;
    int presents = 0;

    GLuint GetSystemFramebuffer() const override { return framebuffer; }
    void PresentFrame() override { ++presents; }
    int GetDeviceGeneration() const override { return generation; }
    // Says yes only to the exact pair 4.3 and 5.0. With inVersionRange set, a probe that asks
    // about another range still gets false, so the workaround check covers the bounds as well as
    // the flag.
    bool IsOSVersionInRange(const char* minVersion, const char* maxVersion) const override
    {
        return inVersionRange && std::string(minVersion) == "4.3" && std::string(maxVersion) == "5.0";
    }
};

class ErrorList final : public GpuProgramErrorSink
{
public:
    // Keeps the message text and drops the other two arguments, so a test can ask what was
    // reported, or that nothing was.
    void AddError(const std::string& message, int, bool) override { errors.push_back(message); }
    std::vector<std::string> errors;
};

class Gles20DeviceTest : public Gles20FramebufferTest
{
protected:
    // The context comes first because the wrapper takes its API and the platform its framebuffer
    // name. Both have to be ready before MakeDevice passes them to the new device.
    void SetUp() override
    {
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        gl = std::make_unique<UniformCapturingGlesApi>(context->GetApi());
        platform.framebuffer = context->GetFramebuffer();
        SetShaderLibraryBridge(&library);
        MakeDevice();
    }

    void TearDown() override
    {
        // Programs were built with a reference to the device, so they are destroyed while it still
        // exists. The globals are cleared next, then device, wrapper and context go in that order,
        // each before the thing it uses.
        programs.clear();
        SetFixedFunctionShaderGeneratorGLES20(nullptr);
        SetShaderLibraryBridge(nullptr);
        SetGfxDevice(nullptr);
        // Tear-down also runs when set-up stopped early, and without a device there may be no
        // context to ask for its error state.
        if (device)
        {
            // A GL error left behind by a test body fails the test here, so a test that expects an
            // error has to read it before it ends.
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        device.reset();
        gl.reset();
        context.reset();
        // Override and capabilities outlive the fixture. Left in place, a lowered limit from one
        // test would reach the next test's probe.
        SetGraphicsCapsProbeOverride(nullptr);
        ResetGraphicsCaps();
    }

    // A new device on the same context (after changing the probe override).
    void MakeDevice()
    {
        // The old programs refer to the old device and must go before it. Pointers a test got from
        // MakeProgram earlier are dangling after this call.
        programs.clear();
        SetGfxDevice(nullptr);
        device.reset();
        // The probe prints the renderer and the whole extension list.
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES20::Create(*gl, &platform));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(device.get());
        device->SetViewport(0, 0, kSize, kSize);
        // Creation makes many calls of its own. Dropping them here lets a test count from zero
        // with the device already set up.
        gl->calls.clear();
    }

    // Builds the program directly, with no error sink, and keeps ownership. The returned pointer
    // is good until the next MakeDevice or the end of the test.
    GlslGpuProgramGLES20* MakeProgram(const std::string& text)
    {
        programs.emplace_back(new GlslGpuProgramGLES20(text, *device));
        return programs.back().get();
    }

    // One sub-program object serves all calls, so a second Use swaps the program inside the object
    // the device already points at and then selects it again. Null takes the program off.
    void Use(GpuProgram* program)
    {
        subProgram.program = program;
        device->SetPrograms(program ? AsSubProgram(subProgram) : nullptr, nullptr, nullptr);
    }

    // The device points at these: TearDown lets the device go first.
    std::unique_ptr<UniformCapturingGlesApi> gl;
    TestPlatform platform;
    std::vector<std::unique_ptr<GlslGpuProgramGLES20>> programs;
    TestSubProgram subProgram;
};

// A wrong size ends this helper at once, before the loop could read past the shorter array; the
// calling test goes on. Both sides are compared in storage order, 16 floats for a mat4 and 9 for a
// mat3.
void ExpectMatrixNear(const std::vector<float>& actual, const float* expected, size_t count)
{
    ASSERT_EQ(actual.size(), count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
}

// Compressed formats follow their extensions; the rest keep their defaults
// but for ARGB32 (5) and formats 8 and 9.
void ExpectTextureFormatsFollow(const GraphicsCaps& caps, const std::function<bool(const char*)>& has)
{
    const bool s3tc = has("GL_EXT_texture_compression_s3tc");
    for (int format = 0; format < kTextureFormatCount; ++format)
    {
        // Formats 0 to 12 start as supported and higher ones as not, then the chain below
        // overrides single entries. Format 7 stays true and format 20 stays false. Format 10
        // accepts either of two extensions while 11 and 12 need the full S3TC one, so a context
        // with DXT1 alone gives true, false, false.
        bool expected = format <= 12;
        if (format == 5 || format == 8 || format == 9)
            expected = false;
        else if (format == 10)
            expected = s3tc || has("GL_EXT_texture_compression_dxt1");
        else if (format == 11 || format == 12)
            expected = s3tc;
        else if (format >= 30 && format <= 33)
            expected = has("GL_IMG_texture_compression_pvrtc");
        else if (format == 34)
            expected = has("GL_OES_compressed_ETC1_RGB8_texture");
        else if (format == 35 || format == 36)
            expected = has("GL_AMD_compressed_ATC_texture") || has("GL_ATI_texture_compression_atitc");
        EXPECT_EQ(caps.supportsTextureFormat[format], expected) << "texture format " << format;
    }
}

// The list is matched by position. Entries left off the end of the braces would silently become
// false, so a caller should write out all of them.
void ExpectRenderTextureFormats(const GraphicsCaps& caps, const std::array<bool, kRTFormatCount>& expected)
{
    for (int format = 0; format < kRTFormatCount; ++format)
        EXPECT_EQ(caps.supportsRenderTextureFormat[format], expected[format]) << "render texture format " << format;
}

// What Mesa's contexts answer, per API, as the record holds it.
struct MesaColumn
{
    int shaderLevel;
    bool dxt1, dxt3, dxt5, etc1;
    bool mipLevelBias;
    bool mapBuffer;
};
// Fixed answers, unlike the checks that follow whatever extensions the context lists, so a change
// in Mesa's own answers shows up here. Values are matched to the fields by position: for OpenGL ES
// 1.1 that reads level 6, DXT1 yes, DXT3 and DXT5 no, ETC1 yes, mip bias yes, map buffer no.
const MesaColumn kMesaES20 = {30, true, true, true, true, false, true};
const MesaColumn kMesaES11 = {6, true, false, false, true, true, false};

void ExpectMesaColumn(const GraphicsCaps& caps, const MesaColumn& mesa)
{
    EXPECT_EQ(caps.shaderLevel, mesa.shaderLevel);
    EXPECT_EQ(caps.supportsTextureFormat[10], mesa.dxt1);
    EXPECT_EQ(caps.supportsTextureFormat[11], mesa.dxt3);
    EXPECT_EQ(caps.supportsTextureFormat[12], mesa.dxt5);
    EXPECT_EQ(caps.supportsTextureFormat[34], mesa.etc1);
    for (int format : {30, 31, 32, 33, 35, 36})
        EXPECT_FALSE(caps.supportsTextureFormat[format]) << "PVRTC and ATC: texture format " << format;
    EXPECT_EQ(caps.hasMipLevelBias, mesa.mipLevelBias);
    EXPECT_EQ(caps.gles20.hasMapBuffer, mesa.mapBuffer);
    // From here on both contexts are expected to give the same answers, which is why these have no
    // field in the column.
    EXPECT_TRUE(caps.hasMipMaxLevel);
    EXPECT_EQ(caps.npotSupport, kNPOTFull);
    EXPECT_EQ(caps.maxTextureUnits, 8);
    EXPECT_FALSE(caps.renderLoopOptionFlag);
}

// _Tint stands outside both #ifdef blocks, so it is declared in both stages though only the
// fragment stage reads it. The vertex stage writes gl_Position, which the fog variants depend on.
const char kTintProgram[] = "uniform lowp vec4 _Tint;\n"
                            "#ifdef VERTEX\n"
                            "attribute highp vec4 _glesVertex;\n"
                            "uniform highp mat4 glstate_matrix_mvp;\n"
                            "void main()\n{\n  gl_Position = glstate_matrix_mvp * _glesVertex;\n}\n"
                            "#endif\n"
                            "#ifdef FRAGMENT\n"
                            "void main()\n{\n  gl_FragColor = _Tint;\n}\n"
                            "#endif\n";
} // namespace

// Limits and extension flags are compared with what the context itself answers, while the fixed
// Mesa answers are checked separately. The probe runs three times in all, twice on this context
// and once on an OpenG ES 1.1 one.
TEST_F(Gles20DeviceTest, TheProbeFillsTheCapabilitiesFromTheContext)
{
    GlesApi& raw = context->GetApi();
    const std::string extensions = context->GetString(GL_EXTENSIONS);
    auto has = [&](const char* name) { return IsExtensionInString(extensions.c_str(), name); };
    auto query = [&](GLenum name) {
        GLint value = 0;
        raw.glGetIntegerv(name, &value);
        return int(value);
    };

    testing::internal::CaptureStdout();
    ProbeGLES20Caps(*gl, platform);
    const std::string printed = testing::internal::GetCapturedStdout();
    // This refers to the one global record, so it shows the results of whichever probe ran last.
    // The OpenGL ES 1.1 checks further down read their new values through the same reference.
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The whole output is compared, three header lines and then the raw extension string, so one
    // extra printed line would fail the test.
    EXPECT_EQ(printed, "Renderer: " + context->GetString(GL_RENDERER) + "\nVendor:   " + context->GetString(GL_VENDOR) +
                           "\nVersion:  " + context->GetString(GL_VERSION) + "\n" + extensions + "\n");
    EXPECT_EQ(caps.rendererName, context->GetString(GL_RENDERER));
    EXPECT_EQ(caps.driverVersionText, context->GetString(GL_VERSION));

    EXPECT_EQ(caps.shaderLevel, 30);
    EXPECT_EQ(caps.maxVertexLights, 4);
    EXPECT_EQ(caps.graphicsMemoryMB, 24.0f);
    EXPECT_EQ(caps.hasAnisoFilter, has("GL_EXT_texture_filter_anisotropic"));
    // The limit is queried only when the extension is there. Without it the enum is unknown to GL,
    // and the query would leave an error that tear-down reports.
    EXPECT_EQ(caps.maxAnisotropy, caps.hasAnisoFilter ? query(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1);
    // Clamped to the range 1 to 8: a context with 96 units gives 8, and one that answers 0 gives
    // 1. All three unit counts below take this same number.
    const int units = std::min(std::max(query(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 1), 8);
    EXPECT_EQ(caps.maxTextureImageUnits, units);
    EXPECT_EQ(caps.maxTexCoords, units);
    EXPECT_EQ(caps.maxTextureUnits, units);
    EXPECT_EQ(caps.maxTextureSize, query(GL_MAX_TEXTURE_SIZE));
    EXPECT_EQ(caps.maxCubeMapSize, query(GL_MAX_CUBE_MAP_TEXTURE_SIZE));
    EXPECT_EQ(caps.maxRenderTextureSize, query(GL_MAX_RENDERBUFFER_SIZE));
    EXPECT_EQ(caps.hasMipLevelBias, has("GL_EXT_texture_lod_bias"));
    EXPECT_EQ(caps.hasMipMaxLevel, has("GL_APPLE_texture_max_level"));
    EXPECT_EQ(caps.hasMultisample, has("GL_APPLE_framebuffer_multisample"));
    EXPECT_TRUE(caps.hasPixelLitPaths && caps.hasShaderPrograms && caps.hasExtraBlendFactors &&
                caps.hasSeparateAlphaBlend && caps.hasCubemaps && caps.hasRenderToTexture && caps.hasFixedFunction);
    EXPECT_FALSE(caps.has3DTextures || caps.hasRenderTextureMipMaps || caps.renderLoopOptionFlag ||
                 caps.swapVertexColorRB || caps.hasShadowMapTexture);
    EXPECT_EQ(caps.npotSupport,
              has("GL_OES_texture_npot") || has("GL_ARB_texture_non_power_of_two") ? kNPOTFull : kNPOTRestricted);
    const bool packed = has("GL_OES_packed_depth_stencil");
    const bool depthTexture = has("GL_OES_depth_texture") || has("GL_GOOGLE_depth_texture");
    EXPECT_EQ(caps.hasPackedDepthStencil, packed);
    // Stencil is reported only together with the packed depth-stencil format, so both flags follow
    // the same extension.
    EXPECT_EQ(caps.hasStencil, packed);
    EXPECT_EQ(caps.hasDepthTexture, depthTexture);
    EXPECT_EQ(caps.hasDepthStencilTexture, depthTexture && packed);
    ExpectTextureFormatsFollow(caps, has);
    // Mesa renders into all three 16-bit formats.
    ExpectRenderTextureFormats(caps, {true, depthTexture, false, false, true, true, true, true});

    EXPECT_TRUE(caps.gles20.hasGLSLPrograms);
    EXPECT_EQ(caps.gles20.maxVertexAttributes, query(GL_MAX_VERTEX_ATTRIBS));
    EXPECT_EQ(caps.gles20.hasDepth24, has("GL_OES_depth24"));
    EXPECT_EQ(caps.gles20.hasVertexArrayObject, has("GL_OES_vertex_array_object"));
    EXPECT_EQ(caps.gles20.hasMapBuffer, has("GL_OES_mapbuffer"));
    EXPECT_FALSE(caps.gles20.needsColorMaskWorkaround);
    EXPECT_FALSE(caps.gles20.isPowerVR);

    // What Mesa's OpenGL ES 2.0 context makes of it.
    ExpectMesaColumn(caps, kMesaES20);
    EXPECT_FALSE(caps.hasMultisample);
    EXPECT_TRUE(caps.hasDepthTexture && caps.hasDepthStencilTexture);

    // The format test left the shell's framebuffer bound.
    EXPECT_EQ(GLuint(query(GL_FRAMEBUFFER_BINDING)), context->GetFramebuffer());

    // The colour-mask workaround belongs to one tablet generation and system range.
    platform.generation = 10;
    // Generation and version range are switched on together. The first probe ran with generation 0
    // and no range match, and expected the workaround to be off.
    platform.inVersionRange = true;
    testing::internal::CaptureStdout();
    ProbeGLES20Caps(*gl, platform);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(GetGraphicsCaps().gles20.needsColorMaskWorkaround);

    // Then an OpenGL ES 1.1 context in the same process: the probe reads the
    // new context's extension string, not the kept one of the first. The
    // framebuffer test results are the ES 1.1 device's to give; these stand in.
    {
        GlesContextSettings settings;
        settings.apiVersion = 1;
        settings.width = settings.height = 8;
        std::string error;
        // The second context lives in this inner scope, so it is destroyed before the first one is
        // made current again below.
        std::unique_ptr<HeadlessGlesContext> es1 = HeadlessGlesContext::Create(settings, &error);
        ASSERT_TRUE(es1) << error;
        GlesApi& es1Api = es1->GetApi();
        const std::string es1Extensions = es1->GetString(GL_EXTENSIONS);
        auto es1Has = [&](const char* name) { return IsExtensionInString(es1Extensions.c_str(), name); };
        auto es1Query = [&](GLenum name) {
            GLint value = 0;
            es1Api.glGetIntegerv(name, &value);
            return int(value);
        };
        // If both contexts listed the same extensions, a probe that reused the first string could
        // not be told from one that read the new one.
        ASSERT_NE(es1Extensions, extensions);

        GraphicsCapsProbeInput input;
        input.api = kGraphicsCapsGLES11;
        input.renderTextureRGB565 = true;
        input.renderTextureARGB1555 = true;
        testing::internal::CaptureStdout();
        ProbeGraphicsCapsFromContext(es1Api, input);
        const std::string es1Printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(es1Printed, "Renderer: " + es1->GetString(GL_RENDERER) + "\nVendor:   " + es1->GetString(GL_VENDOR) +
                                  "\nVersion:  " + es1->GetString(GL_VERSION) + "\n" + es1Extensions + "\n");
        EXPECT_EQ(es1Api.glGetError(), GLenum(GL_NO_ERROR)); // no query of the other API

        EXPECT_EQ(caps.shaderLevel, 6);
        EXPECT_EQ(caps.maxVertexLights, 8);
        EXPECT_EQ(caps.maxTextureUnits, std::min(std::max(es1Query(GL_MAX_TEXTURE_UNITS), 1), 8));
        // The ES 2.0 probe left values above zero here and in the cube map size, so the zeros also
        // show that the record does not keep results of the earlier probe.
        EXPECT_EQ(caps.maxTextureImageUnits, 0);
        EXPECT_EQ(caps.maxTexCoords, 2);
        EXPECT_EQ(caps.maxTextureSize, es1Query(GL_MAX_TEXTURE_SIZE));
        EXPECT_EQ(caps.maxCubeMapSize, 0);
        EXPECT_EQ(caps.maxRenderTextureSize, es1Query(GL_MAX_RENDERBUFFER_SIZE_OES));
        EXPECT_EQ(caps.hasMipLevelBias, es1Has("GL_EXT_texture_lod_bias"));
        EXPECT_EQ(caps.hasMipMaxLevel, es1Has("GL_APPLE_texture_max_level"));
        EXPECT_FALSE(caps.hasShaderPrograms || caps.hasPixelLitPaths || caps.hasSeparateAlphaBlend ||
                     caps.hasCubemaps || caps.hasMultisample || caps.renderLoopOptionFlag);
        EXPECT_TRUE(caps.hasExtraBlendFactors && caps.hasRenderToTexture);
        EXPECT_FALSE(caps.hasPackedDepthStencil || caps.hasDepthTexture || caps.hasDepthStencilTexture ||
                     caps.hasStencil);
        EXPECT_EQ(caps.gles.hasVertexArrayObject, es1Has("GL_OES_vertex_array_object"));
        EXPECT_EQ(caps.gles.hasDepth24, es1Has("GL_OES_depth24"));
        // The other API's section stays at its defaults.
        EXPECT_FALSE(caps.gles20.hasGLSLPrograms || caps.gles20.hasMapBuffer || caps.gles20.hasDepth24);
        // The first probe stored this context's attribute limit, so 0 means the section was put
        // back to its defaults and not merely skipped.
        EXPECT_EQ(caps.gles20.maxVertexAttributes, 0);
        ExpectTextureFormatsFollow(caps, es1Has);
        // Entries 1 and 5 are the ones that differ from the first context: no depth texture is
        // reported here, and the input switched on only two of the three 16-bit formats.
        ExpectRenderTextureFormats(caps, {true, false, false, false, true, false, true, true});

        // Mesa lists DXT3 and DXT5 on OpenGL ES 1.1 only under other names.
        ExpectMesaColumn(caps, kMesaES11);
    }
    // Tear-down reads the error state and frees GL objects of the first context, so that context
    // has to be current again by then.
    ASSERT_TRUE(context->MakeCurrent());
}

TEST_F(Gles20DeviceTest, AUserProgramWithASharedUniformDrawsATriangle)
{
    // The program finds this value by uniform name when it is applied, so it has to be in the
    // library before the draw.
    library.vectors["_Tint"] = Vector4f(0, 1, 0, 1);
    ErrorList errors;
    // This test goes through the factory, with the !!GLES marker in front of the text and an error
    // sink. The other tests construct their programs directly from unmarked text.
    GpuProgram* program = CreateGpuProgram(std::string("!!GLES") + kTintProgram, errors);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_TRUE(errors.errors.empty());
    GlslGpuProgramGLES20* glsl = dynamic_cast<GlslGpuProgramGLES20*>(program);
    ASSERT_NE(glsl, nullptr);
    EXPECT_EQ(glsl->GetChannels()->GetChannel(kShaderInputVertex), kVertexChannelVertex);
    // GL gives a location of 0 or more to a uniform that survived linking and -1 to one it does
    // not know.
    EXPECT_GE(glsl->GetVariantParams(0).GetBuiltinParams().params[kGLESMatrixMVP].location, 0);
    // _Tint is declared in both stages but is one uniform of the linked program, so it is listed
    // once. The matrix is not in this list, as it is kept with the built-in parameters.
    ASSERT_EQ(glsl->GetVariantParams(0).GetVectorParams().size(), 1u);
    EXPECT_STREQ(glsl->GetVariantParams(0).GetVectorParams()[0].name.GetName(), "_Tint");
    // The shared declaration went into both shaders.
    EXPECT_NE(glsl->GetVertexText().find("uniform lowp vec4 _Tint;"), std::string::npos);
    EXPECT_NE(glsl->GetFragmentText().find("uniform lowp vec4 _Tint;"), std::string::npos);

    // A projection in pixels and a world shift: the triangle covers the
    // lower-left half of the framebuffer once both are applied.
    Matrix4x4f projection, world;
    projection.SetOrtho(0, kSize, 0, kSize, -1, 1);
    world.SetTranslate(Vector3f(2, 0, 0));
    device->SetProjectionMatrix(projection.GetPtr());
    device->SetWorldMatrix(world.GetPtr());
    ClearTo(0, 0, 1);
    Use(program);
    EXPECT_TRUE(device->HasActiveProgram());
    // The x values lie 2 to the left of their targets. The world shift of 2 puts the corners at
    // (0, 0), (kSize, 0) and (0, kSize), and the projection maps those pixel positions to clip
    // space.
    device->ImmediateBegin(kPrimitiveTriangles);
    device->ImmediateVertex(-2, 0, 0);
    device->ImmediateVertex(kSize - 2, 0, 0);
    device->ImmediateVertex(-2, kSize, 0);
    device->ImmediateEnd();
    EXPECT_EQ(ReadPixel(2, 2), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(12, 16), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(29, 29), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(31, 0), (Pixel{0, 0, 255, 255})); // left of the shifted edge's end
    // Everything between Begin and End is one draw, whatever the number of vertices.
    EXPECT_EQ(device->GetFrameStats().GetDrawStats().calls, 1);

    // Drawing again with the same program and blend issues neither again.
    const DeviceBlendState* blend = device->CreateBlendState(GfxBlendState());
    device->SetBlendState(blend, 0.0f);
    // This draw puts the blend state and program in place, so the repeat after the recording is
    // cleared has nothing left to change.
    DrawFullScreen();
    gl->calls.clear();
    const int redundantBefore = device->GetFrameStats().GetRedundantStateChanges().programs;
    device->SetBlendState(blend, 0.0f);
    DrawFullScreen();
    EXPECT_EQ(gl->Count("glUseProgram"), 0);
    EXPECT_EQ(gl->Count("glBlendFuncSeparate") + gl->Count("glEnable") + gl->Count("glDisable"), 0);
    // A program change that was skipped is still counted, one for the single repeated draw.
    EXPECT_EQ(device->GetFrameStats().GetRedundantStateChanges().programs, redundantBefore + 1);

    // Released while active: the device falls back to fixed function.
    SetGfxDevice(device.get());
    EXPECT_GE(device->GetBuiltinMatrixParamBindings().params[kGLESMatrixMVP].location, 0);
    // The factory's program is not in the fixture's list, so the test gives it up by hand and must
    // not touch the pointer afterwards.
    program->Release();
    EXPECT_FALSE(device->HasActiveProgram());
    // A location is meaningful only for the program it came from. Keeping the released program's
    // location would send the next matrix upload to the wrong uniform.
    EXPECT_EQ(device->GetBuiltinMatrixParamBindings().params[kGLESMatrixMVP].location, -1);
}

TEST_F(Gles20DeviceTest, AttributesBeyondTheCapabilityMakeTheProgramUnsupported)
{
    // The override acts when a device is created, so MakeDevice has to follow for the limit of 8
    // to count.
    SetGraphicsCapsProbeOverride([](GraphicsCaps& caps) { caps.gles20.maxVertexAttributes = 8; });
    MakeDevice();
    ASSERT_EQ(GetGraphicsCaps().gles20.maxVertexAttributes, 8);
    // The named attribute is added into gl_Position because GLSL linkers drop attributes that do
    // not affect the output, and a dropped one would not count against the limit.
    auto text = [](const char* attribute) {
        return std::string("#ifdef VERTEX\nattribute highp vec4 _glesVertex;\nattribute highp vec4 ") + attribute +
               ";\nvoid main() { gl_Position = _glesVertex + " + attribute +
               "; }\n#endif\n#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";
    };
    LogCapture log;
    // With a limit of 8 the usable locations are 0 to 7. Coordinate set 4 sits at location 7, the
    // last that fits, so by the same step of three set 7 would need location 10.
    GlslGpuProgramGLES20* seven = MakeProgram(text("_glesMultiTexCoord7"));
    EXPECT_FALSE(seven->IsSupported());
    EXPECT_EQ(log.Count("Shader uses too many vertex attributes for this platform"), 1);
    GlslGpuProgramGLES20* four = MakeProgram(text("_glesMultiTexCoord4")); // location 7
    EXPECT_TRUE(four->IsSupported());
    // The count runs from the start of the capture, so staying at 1 means the second program added
    // no warning.
    EXPECT_EQ(log.Count("Shader uses too many vertex attributes for this platform"), 1);
}

// GL lists an array as one active uniform, while parameters are found by plain name. The program
// therefore registers foo[1] as foo1, with a location of its own.
TEST_F(Gles20DeviceTest, UniformArraysRegisterEveryElement)
{
    LogCapture log;
    // big is indexed by a value known only at run time, so the compiler cannot trim it, and foo
    // and mats are read up to their last element for the same reason.
    GlslGpuProgramGLES20* program =
        MakeProgram("#ifdef VERTEX\n"
                    "attribute highp vec4 _glesVertex;\n"
                    "uniform highp vec4 foo[3];\n"
                    "uniform highp vec4 big[120];\n"
                    "uniform highp mat4 mats[2];\n"
                    "void main() {\n"
                    "  gl_Position = _glesVertex + foo[0] + foo[1] + foo[2] + mats[1] * mats[0] * _glesVertex\n"
                    "              + big[int(_glesVertex.x)];\n"
                    "}\n#endif\n"
                    "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    ASSERT_TRUE(program->IsSupported());
    const GLuint name = program->GetProgram(0);
    GlesApi& raw = context->GetApi();

    std::map<std::string, int> vectors;
    for (const auto& param : program->GetVariantParams(0).GetVectorParams())
        vectors[param.name.GetName()] = param.index;
    for (int k = 0; k < 3; ++k)
    {
        const std::string element = "foo" + std::to_string(k);
        ASSERT_EQ(vectors.count(element), 1u) << element;
        // Each element is compared with the location GL gives for it. OpenGL ES 2.0 does not
        // promise that elements follow each other, so the first location plus k would not be a
        // valid expectation.
        EXPECT_EQ(vectors[element], raw.glGetUniformLocation(name, ("foo[" + std::to_string(k) + "]").c_str()));
    }
    EXPECT_EQ(vectors.count("foo"), 0u);
    EXPECT_EQ(vectors.count("big98"), 1u);
    EXPECT_EQ(vectors.count("big99"), 0u);
    // Three elements of foo and big0 to big98 make 3 + 99 = 102. Elements from 99 up are left out
    // with one warning for the whole array, and the program stays supported.
    EXPECT_EQ(vectors.size(), 3u + 99u);
    EXPECT_EQ(log.Count("GLSL: array sizes larger than 99 not supported"), 1);

    const auto& matrices = program->GetVariantParams(0).GetMatrixParams();
    // Matrices have a list of their own, and their elements follow the same naming: mats[1]
    // becomes mats1.
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_STREQ(matrices[1].name.GetName(), "mats1");
    EXPECT_EQ(matrices[1].index, raw.glGetUniformLocation(name, "mats[1]"));
}

TEST_F(Gles20DeviceTest, SamplersTakeUnitsInTheOrderTheApiListsThem)
{
    GlslGpuProgramGLES20* program =
        MakeProgram("uniform sampler2D _A;\nuniform sampler2D _B;\n"
                    "varying highp vec2 uv;\n"
                    "#ifdef VERTEX\n"
                    "attribute highp vec4 _glesVertex;\nattribute highp vec4 _glesMultiTexCoord0;\n"
                    "void main() { gl_Position = _glesVertex; uv = _glesMultiTexCoord0.xy; }\n"
                    "#endif\n#ifdef FRAGMENT\n"
                    "void main() { gl_FragColor = vec4(texture2D(_A, uv).r, texture2D(_B, uv).g, 0.0, 1.0); }\n"
                    "#endif\n");
    ASSERT_TRUE(program->IsSupported());
    // GL may list the samplers in an order other than that of the source, so the expected order is
    // taken from this list and not from _A before _B.
    const auto& textures = program->GetVariantParams(0).GetTextureParams();
    ASSERT_EQ(textures.size(), 2u);
    // Each sampler was set to its position in the list.
    int samplerCalls = 0;
    // The recording still holds the calls made while the program was built, since it was last
    // cleared when the device was created.
    for (const RecordingGlesApi::Call& call : gl->calls)
    {
        if (call.name != "glUniform1i")
            continue;
        // The list has two entries, so a third sampler call must stop the test before the index
        // below runs past its end.
        ASSERT_LT(samplerCalls, 2);
        EXPECT_EQ(call.args[0].i, textures[samplerCalls].index);
        EXPECT_EQ(call.args[1].i, samplerCalls);
        ++samplerCalls;
    }
    EXPECT_EQ(samplerCalls, 2);

    library.textures["_A"] = MakeTexture(255, 0, 0);
    library.textures["_B"] = MakeTexture(0, 255, 0);
    ClearTo(0, 0, 1);
    Use(program);
    DrawFullScreen();
    // Red is read from _A and green from _B. With the units swapped both reads would give 0, and
    // the pixel would be black instead of yellow.
    EXPECT_EQ(ReadPixel(16, 16), (Pixel{255, 255, 0, 255}));
    ASSERT_EQ(library.appliedTextures.size(), 2u);
    // The library notes each applied texture as unit, colon, name, so this checks both the unit
    // and the order.
    EXPECT_EQ(library.appliedTextures[0], std::string("0:") + textures[0].name.GetName());
    EXPECT_EQ(library.appliedTextures[1], std::string("1:") + textures[1].name.GetName());

    // The next draw finds both textures bound: no bind, and the active unit
    // changes only where the unit does.
    gl->calls.clear();
    DrawFullScreen();
    EXPECT_EQ(gl->Count("glBindTexture"), 0);
    EXPECT_EQ(gl->Count("glActiveTexture"), 2); // unit 1 was active: to 0, then 1
    for (const auto& entry : library.textures)
        context->GetApi().glDeleteTextures(1, &entry.second);
}

TEST_F(Gles20DeviceTest, TangentsTakeTheFirstFreeTextureCoordinateSet)
{
    const std::string twice = "#ifdef VERTEX\n"
                              "attribute highp vec4 _glesVertex;\n"
                              "attribute highp vec4 _glesMultiTexCoord0;\nattribute highp vec4 _glesMultiTexCoord1;\n"
                              "attribute highp vec4 _glesTANGENT;\n"
                              "void main() { gl_Position = _glesVertex + _glesMultiTexCoord0 + _glesMultiTexCoord1"
                              " + _glesTANGENT; }\n"
                              "#endif\n#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";
    GlslGpuProgramGLES20* program = MakeProgram(twice);
    ASSERT_TRUE(program->IsSupported());
    EXPECT_EQ(program->GetChannels()->GetChannel(kShaderInputTexCoord0), kVertexChannelTexCoord0);
    EXPECT_EQ(program->GetChannels()->GetChannel(kShaderInputTexCoord0 + 1), kVertexChannelTexCoord1);
    // Sets 0 and 1 are taken by the shader's own coordinates, so the tangent gets set 2. Its
    // attribute location follows from the set: 3 + 2 = 5.
    EXPECT_EQ(program->GetChannels()->GetChannel(kShaderInputTexCoord0 + 2), kVertexChannelTangent);
    EXPECT_EQ(context->GetApi().glGetAttribLocation(program->GetProgram(0), "_glesTANGENT"), 5);

    // Here the word TANGENT stands only in a comment and no attribute reads it. Set 2 must stay
    // without a source, which reads as -1.
    GlslGpuProgramGLES20* once = MakeProgram("#ifdef VERTEX\nattribute highp vec4 _glesVertex;\n// TANGENT\n"
                                             "void main() { gl_Position = _glesVertex; }\n#endif\n"
                                             "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    ASSERT_TRUE(once->IsSupported());
    EXPECT_EQ(once->GetChannels()->GetChannel(kShaderInputTexCoord0 + 2), -1);
}

TEST_F(Gles20DeviceTest, ProgramsThatDoNotBuildAreUnsupported)
{
    testing::internal::CaptureStdout();
    GlslGpuProgramGLES20* broken = MakeProgram("#ifdef VERTEX\nvoid main() { gl_Position = nonsense; }\n#endif\n"
                                               "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(broken->IsSupported());
    // The printed source begins with a line that is not in the test's text, so the log shows what
    // the compiler was actually given, prefix included.
    EXPECT_NE(printed.find("GLES20: failed to compile vertex shader:\n#define IN_HIGHP highp\n"), std::string::npos);
    EXPECT_NE(printed.find("-------- GLSL info log: "), std::string::npos);

    // More samplers than units.
    SetGraphicsCapsProbeOverride([](GraphicsCaps& caps) { caps.maxTextureImageUnits = 1; });
    // Making the new device destroys the programs made so far, so broken must not be used from
    // here on.
    MakeDevice();
    // Both samplers are really read, so both stay active after linking. The context itself has
    // units for two, and the refusal comes from the lowered limit in the capabilities.
    GlslGpuProgramGLES20* twoSamplers = MakeProgram(
        "uniform sampler2D _A;\nuniform sampler2D _B;\n"
        "#ifdef VERTEX\nattribute highp vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n#endif\n"
        "#ifdef FRAGMENT\nvoid main() { gl_FragColor = texture2D(_A, vec2(0.0)) + texture2D(_B, vec2(0.0)); }\n"
        "#endif\n");
    EXPECT_FALSE(twoSamplers->IsSupported());

    // An empty text makes an empty program that is still usable.
    GlslGpuProgramGLES20* empty = MakeProgram("");
    EXPECT_TRUE(empty->IsSupported());
    // Name 0 is GL's way of saying no program, so nothing was created for the empty text even
    // though it counts as supported.
    EXPECT_EQ(empty->GetProgram(0), 0u);
}

// Variants are numbered by fog: 0 is without fog, 1 linear and 2 exponential. A variant is built
// by the first draw that needs it, not when fog is switched on, so the recording is cleared
// between the two.
TEST_F(Gles20DeviceTest, FogVariantsAreMadeOncePerModeAndFailuresAreRemembered)
{
    library.vectors["_Tint"] = Vector4f(0, 1, 0, 1);
    GlslGpuProgramGLES20* program = MakeProgram(kTintProgram);
    ASSERT_TRUE(program->IsSupported());
    Use(program);

    // Linear fog from 0 to 2 over clip-space depth: at z = 0.5 the factor is
    // 1 - 0.5 / 2 = 0.75, so green mixes with a quarter of the red fog.
    GfxFogParams fog;
    fog.mode = kFogLinear;
    fog.color[0] = 1;
    fog.color[3] = 1;
    fog.start = 0;
    fog.end = 2;
    device->EnableFog(fog);
    ClearTo(0, 0, 0);
    gl->calls.clear();
    DrawFullScreen(0.5f);
    EXPECT_EQ(gl->Count("glCreateProgram"), 1);
    EXPECT_EQ(gl->Count("glLinkProgram"), 1);
    // Three quarters of green is 0.75 * 255 = 191, and one quarter of red is 64. The helper allows
    // for rounding in the shader.
    ExpectPixelNear(ReadPixel(16, 16), Pixel{64, 191, 0, 255});
    ASSERT_NE(program->GetProgram(1), 0u);
    // The variant reads its attributes where variant 0 does.
    EXPECT_EQ(context->GetApi().glGetAttribLocation(program->GetProgram(1), "_glesVertex"), 0);

    gl->calls.clear();
    DrawFullScreen(0.5f);
    EXPECT_EQ(gl->Count("glCreateProgram") + gl->Count("glCreateShader") + gl->Count("glLinkProgram"), 0);

    device->DisableFog();
    DrawFullScreen(0.5f);
    // Without fog the draw goes back to variant 0, and the pixel is the exact tint again.
    EXPECT_EQ(ReadPixel(16, 16), (Pixel{0, 255, 0, 255}));

    // A vertex text that never writes gl_Position cannot be patched: the
    // exponential variant fails once and is not tried again.
    GlslGpuProgramGLES20* noPosition = MakeProgram(
        "#ifdef VERTEX\nattribute highp vec4 _glesVertex;\nvarying highp vec4 v;\nvoid main() { v = _glesVertex; }\n"
        "#endif\n#ifdef FRAGMENT\nvarying highp vec4 v;\nvoid main() { gl_FragColor = v; }\n#endif\n");
    // Leaving gl_Position unwritten is legal in OpenGL ES 2.0 and only makes the position
    // undefined, so the plain variant builds. For the same reason the draws below check no pixels.
    ASSERT_TRUE(noPosition->IsSupported());
    Use(noPosition);
    fog.mode = kFogExp;
    fog.density = 1;
    device->EnableFog(fog);
    DrawFullScreen();
    EXPECT_TRUE(noPosition->IsFogVariantFailed(2));
    // Failure is kept for each variant on its own: the linear one was not asked for, so it is not
    // marked.
    EXPECT_FALSE(noPosition->IsFogVariantFailed(1));
    EXPECT_EQ(noPosition->GetProgram(2), 0u);
    gl->calls.clear();
    DrawFullScreen();
    EXPECT_EQ(gl->Count("glCreateProgram") + gl->Count("glCreateShader"), 0);
    GLint current = 0;
    context->GetApi().glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // When the fog variant cannot be made, the draw uses the plain program instead of none at all.
    EXPECT_EQ(GLuint(current), noPosition->GetProgram(0));
}

TEST_F(Gles20DeviceTest, FixedFunctionDrawsShareGeneratedProgramsAndHalves)
{
    TestShaderGenerator generator;
    // Creating the device installs the real generator, so the test's own has to be set after the
    // fixture has made the device.
    SetFixedFunctionShaderGeneratorGLES20(&generator);

    ClearTo(0, 0, 0);
    device->ImmediateColor(1, 0, 0, 1);
    DrawFullScreen();
    EXPECT_EQ(ReadPixel(16, 16), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(device->GetFixedFunctionProgramCount(), 1u);
    // The generator notes a key for each half it is asked to write, so the sizes of these lists
    // tell how often anything was generated.
    ASSERT_EQ(generator.vertexKeys.size(), 1u);
    ASSERT_EQ(generator.fragmentKeys.size(), 1u);

    // The same state again: nothing is generated, compiled or linked.
    gl->calls.clear();
    DrawFullScreen();
    EXPECT_EQ(gl->Count("glCreateShader") + gl->Count("glLinkProgram") + gl->Count("glUseProgram"), 0);
    EXPECT_EQ(generator.vertexKeys.size(), 1u);

    // Immediate vertices bring their colour even after a draw without colours.
    device->SetVertexColorsPresent(false);
    device->ImmediateColor(0, 1, 0, 1);
    DrawFullScreen();
    EXPECT_EQ(ReadPixel(16, 16), (Pixel{0, 255, 0, 255}));
    // The last key still says that colour comes from the vertices. Had the earlier false been
    // kept, the key would differ and a second program would appear in the count below.
    EXPECT_EQ(generator.vertexKeys.back().useUniformInsteadOfVertexColor, 0);
    EXPECT_EQ(device->GetFixedFunctionProgramCount(), 1u);

    // Lighting changes only the vertex half.
    device->SetFixedFunctionLighting(true, false, kColorMatDisabled);
    DrawFullScreen();
    // Lighting is switched off again so that the combiner draws below differ from the first draw
    // by their texture stage alone.
    device->SetFixedFunctionLighting(false, false, kColorMatDisabled);
    // The lit draw pairs a new vertex half with the fragment half already there, so two programs
    // share one fragment shader.
    EXPECT_EQ(device->GetFixedFunctionProgramCount(), 2u);
    EXPECT_EQ(device->GetFixedFunctionVertexShaderCount(), 2u);
    EXPECT_EQ(device->GetFixedFunctionFragmentShaderCount(), 1u);

    // Combiner words change only the fragment half.
    const GLuint white = MakeTexture(255, 255, 255);
    TestTextureStage first[1], second[1];
    first[0].texture = second[0].texture = white;
    // The two stages use the same texture and differ only in their combiner words, so any new
    // shader on the second pass comes from those words.
    first[0].colorCombiner = first[0].alphaCombiner = 0x100;
    second[0].colorCombiner = second[0].alphaCombiner = 0x200;
    for (TestTextureStage* stages : {first, second})
    {
        TextureCombiners* combiners = device->CreateTextureCombiners(1, AsTextureStages(stages), nullptr, false, false);
        ASSERT_NE(combiners, nullptr);
        device->SetTextureCombiners(combiners, nullptr);
        device->ImmediateColor(0, 0, 1, 1);
        DrawFullScreen();
        // White times the blue vertex colour is blue for both combiners. The pixel shows that each
        // program works, and the counts after the loop show how many were made.
        EXPECT_EQ(ReadPixel(16, 16), (Pixel{0, 0, 255, 255}));
        device->DeleteTextureCombiners(combiners);
    }
    // Plain, lit and two textured draws make four programs. The textured draws share one new
    // vertex half, giving 3, and each needs its own fragment half, giving 1 + 2 = 3.
    EXPECT_EQ(device->GetFixedFunctionProgramCount(), 4u);
    EXPECT_EQ(device->GetFixedFunctionVertexShaderCount(), 3u);
    EXPECT_EQ(device->GetFixedFunctionFragmentShaderCount(), 3u);
    EXPECT_EQ(generator.fragmentKeys.back().texUnitColorCombiner[0], 0x200u);

    // After a context reset everything is generated anew.
    EXPECT_GE(device->GetBuiltinMatrixParamBindings().params[kGLESMatrixMVP].location, 0);
    device->ReloadResources();
    EXPECT_EQ(device->GetFixedFunctionProgramCount(), 0u);
    // The uniform locations belonged to a program that is gone, so the device must forget them
    // along with its caches.
    EXPECT_EQ(device->GetBuiltinMatrixParamBindings().params[kGLESMatrixMVP].location, -1);
    device->SetViewport(0, 0, kSize, kSize);
    gl->calls.clear();
    DrawFullScreen();
    // One vertex and one fragment shader for one program: only what this draw needs is rebuilt,
    // not the whole earlier cache.
    EXPECT_EQ(gl->Count("glCreateShader"), 2);
    EXPECT_EQ(gl->Count("glLinkProgram"), 1);
    context->GetApi().glDeleteTextures(1, &white);
}

TEST_F(Gles20DeviceTest, WithoutAGeneratorFixedFunctionDrawsNothing)
{
    // Creating the device installed the real generator; put the empty one back.
    SetFixedFunctionShaderGeneratorGLES20(nullptr);
    ClearTo(0, 0, 1);
    device->ImmediateColor(1, 0, 0, 1);
    testing::internal::CaptureStdout();
    DrawFullScreen();
    testing::internal::GetCapturedStdout();
    // The state still gets its entry in the cache although there is no source to build from, and
    // the clear colour below shows that the draw left no mark.
    EXPECT_EQ(device->GetFixedFunctionProgramCount(), 1u);
    EXPECT_EQ(ReadPixel(16, 16), (Pixel{0, 0, 255, 255}));
    // Drawing without a program may be refused by the API; that is all.
    context->GetApi().glGetError();
}

TEST_F(Gles20DeviceTest, BuiltinMatricesFollowTransformsTexGenAndNormalization)
{
    std::string text = "#ifdef VERTEX\n"
                       "attribute highp vec4 _glesVertex;\n"
                       "uniform highp mat4 glstate_matrix_mvp;\n"
                       "uniform highp mat4 glstate_matrix_invtrans_modelview0;\n"
                       "uniform highp mat4 glstate_matrix_transpose_modelview0;\n"
                       "uniform highp mat4 _Object2World;\nuniform highp mat4 _World2Object;\n"
                       "uniform highp mat3 _glesNormalMatrix;\n";
    // All the matrices are added into a varying that the fragment stage writes out. A uniform that
    // did not affect the output could be dropped by the linker, and there would be no upload to
    // look at.
    std::string sum = "  highp vec4 t = glstate_matrix_invtrans_modelview0 * _glesVertex"
                      " + glstate_matrix_transpose_modelview0 * _glesVertex + _Object2World * _glesVertex"
                      " + _World2Object * _glesVertex + vec4(_glesNormalMatrix * _glesVertex.xyz, 0.0)";
    for (int unit = 0; unit < 5; ++unit)
    {
        text += "uniform highp mat4 glstate_matrix_texture" + std::to_string(unit) + ";\n";
        sum += " + glstate_matrix_texture" + std::to_string(unit) + " * _glesVertex";
    }
    text += "varying highp vec4 v;\nvoid main() {\n" + sum +
            ";\n  v = t;\n"
            "  gl_Position = glstate_matrix_mvp * _glesVertex;\n}\n#endif\n"
            "#ifdef FRAGMENT\nvarying highp vec4 v;\nvoid main() { gl_FragColor = v; }\n#endif\n";
    GlslGpuProgramGLES20* program = MakeProgram(text);
    ASSERT_TRUE(program->IsSupported());
    GlesApi& raw = context->GetApi();
    // Finds the captured values by the location GL gives for the name in variant 0, the program
    // used by this draw without fog.
    auto uniform = [&](const char* name) -> const std::vector<float>& {
        return gl->uniforms[raw.glGetUniformLocation(program->GetProgram(0), name)];
    };

    // View: a quarter turn about z. World: uniform scale 2, moved by (1, 2, 3).
    const Matrix4x4f view(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    Matrix4x4f world;
    world.SetScale(Vector3f(2, 2, 2));
    world.SetPosition(Vector3f(1, 2, 3));
    Matrix4x4f projection;
    projection.SetOrtho(-10, 10, -10, 10, -10, 10);
    device->SetViewMatrix(view.GetPtr());
    device->SetWorldMatrix(world.GetPtr());
    device->SetProjectionMatrix(projection.GetPtr());
    // The 3x3 part is twice the rotation, and the position (1, 2, 3) turns into (-2, 1, 3).
    const Matrix4x4f modelView = view * world;

    // Units 0..3 in use (none, sphere map, eye linear, cube reflection);
    // unit 4 is beyond them and gets identity whatever it holds.
    const Matrix4x4f textureMatrix(1, 0, 0, 0.25f, 0, 1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1);
    const TexGenMode modes[4] = {kTexGenNone, kTexGenSphereMap, kTexGenEyeLinear, kTexGenCubeReflect};
    for (int unit = 0; unit < 4; ++unit)
    {
        device->SetTexture(unit, 0, kTexDim2D);
        device->SetTextureTransform(unit, kTexDim2D, modes[unit], unit == 1, textureMatrix.GetPtr());
    }
    // The matrix put in is not the identity, so passing on the held value would fail the last
    // check of this test.
    device->SetTextureTransform(4, kTexDim2D, kTexGenNone, false, textureMatrix.GetPtr());

    // Rescaled normals: velto_Scale.w scales the world's 3x3 first.
    device->GetBuiltinParamValues().SetVectorParam(kShaderVecVeltoScale, Vector4f(0, 0, 0, 0.5f));
    device->SetNormalizationAndWinding(kNormalizationScale, false);

    Use(program);
    DrawFullScreen();

    const Matrix4x4f mvp = projection * modelView;
    ExpectMatrixNear(uniform("glstate_matrix_mvp"), mvp.GetPtr(), 16);
    Matrix4x4f transposed = modelView;
    transposed.Transpose();
    ExpectMatrixNear(uniform("glstate_matrix_transpose_modelview0"), transposed.GetPtr(), 16);
    Matrix4x4f invTrans;
    // This inverse is taken from the model-view as it stands, scale 2 included. The normal
    // rescaling does not enter here, unlike in _World2Object and the normal matrix.
    ASSERT_TRUE(modelView.InvertAffine(invTrans));
    invTrans.Transpose();
    ExpectMatrixNear(uniform("glstate_matrix_invtrans_modelview0"), invTrans.GetPtr(), 16);
    ExpectMatrixNear(uniform("_Object2World"), world.GetPtr(), 16);
    // The world with its 3x3 halved is a pure move by (1, 2, 3).
    const Matrix4x4f worldToObject(1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1);
    // The 3x3 part becomes 2 * 0.5 = 1 while the position is left alone, so the inverse moves by
    // (-1, -2, -3). Without the rescaling it would hold 0.5 on the diagonal and move by (-0.5, -1,
    // -1.5).
    ExpectMatrixNear(uniform("_World2Object"), worldToObject.GetPtr(), 16);
    // The model-view's 3x3 (twice the rotation) halved: the rotation.
    const float normalMatrix[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    ExpectMatrixNear(uniform("_glesNormalMatrix"), normalMatrix, 9);

    ExpectMatrixNear(uniform("glstate_matrix_texture0"), textureMatrix.GetPtr(), 16);
    // Sphere map: s = 0.5 / 2; the rotation scaled by s in x and y, z
    // dropped, then moved to the texture's centre.
    const Matrix4x4f sphere(0, -0.5f, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 1);
    ExpectMatrixNear(uniform("glstate_matrix_texture1"), sphere.GetPtr(), 16);
    // The texture matrix is applied after the model-view, so the position (-2, 1, 3) becomes
    // (-1.75, 1.5, 3).
    const Matrix4x4f eyeLinear = textureMatrix * modelView;
    ExpectMatrixNear(uniform("glstate_matrix_texture2"), eyeLinear.GetPtr(), 16);
    // Cube reflection: the model-view divided by the world's scale, no move.
    const Matrix4x4f cube(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    ExpectMatrixNear(uniform("glstate_matrix_texture3"), cube.GetPtr(), 16);
    ExpectMatrixNear(uniform("glstate_matrix_texture4"), Matrix4x4f::identity.GetPtr(), 16);
}

TEST_F(Gles20DeviceTest, TheScreenIsAskedForEachTimeAndGivesTheDefaultFormat)
{
    GlesApi& raw = context->GetApi();
    GLuint other = 0;
    // This reserves a name; the framebuffer object comes into being when it is first bound. It
    // needs no attachments, as nothing is drawn into it.
    raw.glGenFramebuffers(1, &other);

    // The shell rebuilt its framebuffer under a new name: the device follows.
    GLint bound = 0;
    device->BindSystemFramebuffer();
    raw.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), context->GetFramebuffer());
    // Only the platform's answer changes, with no word to the device, so a device that kept the
    // first name would bind the old framebuffer.
    platform.framebuffer = other;
    device->BindSystemFramebuffer();
    raw.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), other);

    device->PresentFrame();
    EXPECT_EQ(platform.presents, 1);

    // The screen's format is the bound colour render buffer's.
    EXPECT_EQ(device->GetDefaultRenderTextureFormat(), kRTFormatARGB32);
    GLuint rgb565 = 0;
    raw.glGenRenderbuffers(1, &rgb565);
    raw.glBindRenderbuffer(GL_RENDERBUFFER, rgb565);
    // Being bound is enough: the buffer is not attached to any framebuffer, and the size of 4 by 4
    // has no bearing on the format.
    raw.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB565, 4, 4);
    EXPECT_EQ(device->GetDefaultRenderTextureFormat(), kRTFormatRGB565);
    // The context's own buffer is bound again before the delete, because deleting a bound render
    // buffer resets the binding to 0.
    raw.glBindRenderbuffer(GL_RENDERBUFFER, context->GetColorRenderbuffer());
    raw.glDeleteRenderbuffers(1, &rgb565);

    // The other framebuffer is still bound, and deleting it then would leave name 0 bound instead
    // of the context's own framebuffer.
    context->BindFramebuffer();
    raw.glDeleteFramebuffers(1, &other);
}
