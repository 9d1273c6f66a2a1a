// The OpenGL ES 1.1 device on a real headless ES-CM 1.1 context (Mesa): the
// probe with its framebuffer test, the cached state and what the API holds
// after each operation, lights, fog, texture matrices, immediate mode and the
// texture combiners, down to the pixels they draw.
#include "PlatformDependent/Linux/GlesContext.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

namespace
{
using Pixel = std::array<int, 4>;

class TestPlatform final : public GlesDevicePlatform
{
public:
    GLuint framebuffer = 0;
    GLuint GetSystemFramebuffer() const override { return framebuffer; }
};

// A stand-in for the shader library's stage record.
struct TestStage
{
    TextureID texture = 0;
    TextureDimension dimension = kTexDim2D;
    uint32_t colorCombiner = 0x01010000u; // replace by the texture
    uint32_t alphaCombiner = 0x01010000u;
    bool hasConstantColor = false;
    Vector4f constantColor = Vector4f(0, 0, 0, 0);
    // A matrix the stage's texture is placed by (identity when not set).
    bool hasMatrix = false;
    Matrix4x4f matrix;
};

class TestStageLibrary final : public ShaderLibraryBridge
{
public:
    bool ApplyTextureStage(GfxDevice& device, const Prismal::TextureStage* stages, int index,
                           const Prismal::PropertySheet*, TextureStageSetup& out) const override
    {
        const TestStage& stage = reinterpret_cast<const TestStage*>(stages)[index];
        device.SetTexture(index, stage.texture, stage.dimension);
        device.SetTextureTransform(index, stage.dimension, kTexGenNone, !stage.hasMatrix, stage.matrix.GetPtr());
        out.colorCombiner = stage.colorCombiner;
        out.alphaCombiner = stage.alphaCombiner;
        out.hasConstantColor = stage.hasConstantColor;
        out.constantColor = stage.constantColor;
        return true;
    }
    bool DescribeTextureStage(const Prismal::TextureStage* stages, int index, const Prismal::PropertySheet*,
                              TextureStageInfo& out) const override
    {
        const TestStage& stage = reinterpret_cast<const TestStage*>(stages)[index];
        out.colorCombiner = stage.colorCombiner;
        out.alphaCombiner = stage.alphaCombiner;
        out.dimension = stage.dimension;
        return true;
    }
};

const Prismal::TextureStage* AsStages(const TestStage* stages)
{
    return reinterpret_cast<const Prismal::TextureStage*>(stages);
}

class GlesDeviceTest : public testing::Test
{
protected:
    static constexpr int kSize = 16;

    void SetUp() override
    {
        GlesContextSettings settings;
        settings.apiVersion = 1;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        gl = std::make_unique<RecordingGlesApi>(context->GetApi());
        platform.framebuffer = context->GetFramebuffer();
        SetShaderLibraryBridge(&library);
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES::Create(*gl, &platform));
        printed = testing::internal::GetCapturedStdout();
        device->SetViewport(0, 0, kSize, kSize);
        gl->calls.clear();
    }

    void TearDown() override
    {
        SetShaderLibraryBridge(nullptr);
        if (device)
        {
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        device.reset();
        gl.reset();
        context.reset();
        SetGraphicsCapsProbeOverride(nullptr);
        ResetGraphicsCaps();
    }

    std::vector<std::string> Take()
    {
        std::vector<std::string> names = gl->Names();
        gl->calls.clear();
        return names;
    }
    int Count(const std::string& name) const
    {
        const std::vector<std::string> names = gl->Names();
        return int(std::count(names.begin(), names.end(), name));
    }
    // The integer arguments of every call to `name` whose first argument
    // is `first` (any when -1).
    std::vector<std::vector<int64_t>> Args(const std::string& name, int64_t second = -1) const
    {
        std::vector<std::vector<int64_t>> found;
        for (const RecordingGlesApi::Call& call : gl->calls)
        {
            if (call.name != name || (second != -1 && (call.args.size() < 2 || call.args[1].i != second)))
                continue;
            std::vector<int64_t> values;
            for (const GlesCallArg& arg : call.args)
                values.push_back(arg.kind == GlesCallArg::kFloat ? int64_t(arg.f * 1000) : arg.i);
            found.push_back(values);
        }
        return found;
    }
    bool IsEnabled(GLenum cap) { return context->GetApi().glIsEnabled(cap) != GL_FALSE; }

    void ClearTo(float r, float g, float b)
    {
        const float color[4] = {r, g, b, 1};
        device->Clear(kGfxClearAll, color, 1.0f, 0);
    }
    void DrawFullScreen()
    {
        device->ImmediateBegin(kPrimitiveQuads);
        device->ImmediateTexCoordAll(0.5f, 0.5f);
        device->ImmediateVertex(-1, -1, 0);
        device->ImmediateVertex(1, -1, 0);
        device->ImmediateVertex(1, 1, 0);
        device->ImmediateVertex(-1, 1, 0);
        device->ImmediateEnd();
    }
    Pixel ReadPixel(int x, int y)
    {
        uint8_t rgba[4] = {0, 0, 0, 0};
        EXPECT_TRUE(context->ReadPixels(x, y, 1, 1, rgba));
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
    // A 1x1 RGBA texture uploaded through the device, nearest filtering.
    TextureID MakeTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        const uint8_t texel[4] = {r, g, b, a};
        const TextureID texture = device->CreateTextureID();
        device->UploadTexture2D(texture, kTexDim2D, texel, 1, 1, kTexFormatRGBA32, 1, 0, 0);
        device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false);
        return texture;
    }
    const DeviceBlendState* Blend(BlendMode src, BlendMode dst, CompareFunction alphaTest = kFuncDisabled)
    {
        GfxBlendState state;
        state.srcBlend = state.srcBlendAlpha = src;
        state.dstBlend = state.dstBlendAlpha = dst;
        state.alphaTest = alphaTest;
        return device->CreateBlendState(state);
    }

    std::unique_ptr<HeadlessGlesContext> context;
    std::unique_ptr<RecordingGlesApi> gl;
    TestPlatform platform;
    TestStageLibrary library;
    std::unique_ptr<GfxDeviceGLES> device;
    std::string printed;
};

// Answers every framebuffer completeness check but one as the context does.
class RefusingFramebufferApi final : public GlesApiForwarder
{
public:
    RefusingFramebufferApi(GlesApi& inner, int refuse) : GlesApiForwarder(inner), m_Refuse(refuse) {}
    GLenum glCheckFramebufferStatusOES(GLenum target) override
    {
        const GLenum status = GlesApiForwarder::glCheckFramebufferStatusOES(target);
        return m_Checks++ == m_Refuse ? GLenum(GL_FRAMEBUFFER_UNSUPPORTED_OES) : status;
    }

protected:
    void OnCall(const char*, const std::vector<GlesCallArg>&) override {}

private:
    int m_Refuse;
    int m_Checks = 0;
};
} // namespace

TEST_F(GlesDeviceTest, CreationProbesTheContextAndTestsRenderTextureFormats)
{
    EXPECT_NE(printed.find("Renderer: " + context->GetString(GL_RENDERER) + "\n"), std::string::npos);
    EXPECT_NE(printed.find("Creating OpenGLES1.x graphics device\n"), std::string::npos);
    EXPECT_EQ(device->GetRenderer(), kGfxRendererOpenGLES11);
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(caps.maxTextureUnits, 8);
    EXPECT_EQ(caps.maxTextureImageUnits, 0);
    // Mesa renders into all three 16-bit formats through the OES entry points.
    for (int format : {kRTFormatARGB32, kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555})
        EXPECT_TRUE(caps.supportsRenderTextureFormat[format]) << "render texture format " << format;
    for (int format : {kRTFormatDepth, kRTFormatUnused2, kRTFormatShadowMap})
        EXPECT_FALSE(caps.supportsRenderTextureFormat[format]) << "render texture format " << format;
    // Mesa lists vertex array objects on OpenGL ES 1.1 but refuses their entry
    // points there: the probe does not believe the listing.
    EXPECT_FALSE(caps.gles.hasVertexArrayObject);
    // The test put the bindings back.
    GLint bound = -1;
    context->GetApi().glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    EXPECT_EQ(GLuint(bound), context->GetFramebuffer());

    // A format whose framebuffer is not complete is not offered: each check
    // refused in turn takes away its own format.
    const RenderTextureFormat order[] = {kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555};
    for (int refused = 0; refused < 3; ++refused)
    {
        RefusingFramebufferApi refusing(context->GetApi(), refused);
        testing::internal::CaptureStdout();
        ProbeGLESCaps(refusing, platform);
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(GetGraphicsCaps().supportsRenderTextureFormat[order[i]], i != refused)
                << "check " << refused << " refused, format " << order[i];
    }
}

TEST_F(GlesDeviceTest, BlendFactorsTheAPILacksDrawUnblended)
{
    LogCapture log;
    device->SetBlendState(Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha), 0.0f);
    EXPECT_TRUE(IsEnabled(GL_BLEND));

    // Source colour as a source factor: logged, blending off.
    device->SetBlendState(Blend(kBlendSrcColor, kBlendOne), 0.0f);
    EXPECT_EQ(log.Count("Blend mode not supported by OpenGLES! Check source factor"), 1);
    EXPECT_FALSE(IsEnabled(GL_BLEND));

    // Both unsupported: the destination is the one reported.
    device->SetBlendState(Blend(kBlendSrcColor, kBlendDstColor), 0.0f);
    EXPECT_EQ(log.Count("Check destination factor"), 1);
    EXPECT_EQ(log.Count("Check source factor"), 1);

    // One/zero switches blending off even after a blending state.
    device->SetBlendState(Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha), 0.0f);
    EXPECT_TRUE(IsEnabled(GL_BLEND));
    device->SetBlendState(Blend(kBlendOne, kBlendZero), 0.0f);
    EXPECT_FALSE(IsEnabled(GL_BLEND));
    gl->calls.clear();
    // The same state and reference again: nothing at all.
    device->SetBlendState(Blend(kBlendOne, kBlendZero), 0.0f);
    EXPECT_TRUE(Take().empty());
}

TEST_F(GlesDeviceTest, PowerVRDropsAGreaterAlphaTestAgainstAlmostNothing)
{
    device->SetBlendState(Blend(kBlendOne, kBlendZero, kFuncGreater), 0.005f);
    EXPECT_TRUE(IsEnabled(GL_ALPHA_TEST)) << "other renderers keep the test";

    SetGraphicsCapsProbeOverride([](GraphicsCaps& caps) { caps.gles.isPowerVR = true; });
    testing::internal::CaptureStdout();
    device.reset(GfxDeviceGLES::Create(*gl, &platform));
    testing::internal::GetCapturedStdout();
    struct Case
    {
        float reference;
        bool enabled;
    };
    for (const Case& c : {Case{0.005f, false}, Case{0.02f, true}, Case{0.01f, false}})
    {
        device->SetBlendState(Blend(kBlendOne, kBlendZero, kFuncGreater), c.reference);
        EXPECT_EQ(IsEnabled(GL_ALPHA_TEST), c.enabled) << "reference " << c.reference;
    }
    GLfloat reference = 0;
    device->SetBlendState(Blend(kBlendOne, kBlendZero, kFuncGreater), 0.25f);
    context->GetApi().glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    EXPECT_FLOAT_EQ(reference, 0.25f);
}

TEST_F(GlesDeviceTest, LightingColourMaterialAndLights)
{
    LogCapture log;
    device->SetFixedFunctionLighting(true, false, kColorMatEmission);
    EXPECT_EQ(log.Count("Unsupported color material mode (only AmbientAndDiffuse is supported by OpenGLES)!"), 1);
    EXPECT_TRUE(IsEnabled(GL_COLOR_MATERIAL));
    EXPECT_TRUE(IsEnabled(GL_LIGHTING));
    device->SetFixedFunctionLighting(true, false, kColorMatDisabled);
    EXPECT_FALSE(IsEnabled(GL_COLOR_MATERIAL));

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->SetViewMatrix(identity);
    GlesApi& raw = context->GetApi();
    auto light = [&](int index, GLenum name) {
        std::array<float, 4> value = {-9, -9, -9, -9};
        raw.glGetLightfv(GL_LIGHT0 + GLenum(index), name, value.data());
        return value;
    };

    GfxLight spot;
    spot.spotAngle = 60.0f;
    spot.color[0] = 1;
    device->SetLight(0, spot);
    EXPECT_FLOAT_EQ(light(0, GL_SPOT_CUTOFF)[0], 30.0f);
    EXPECT_FLOAT_EQ(light(0, GL_SPOT_EXPONENT)[0], 12.0f);
    GfxLight point;
    device->SetLight(0, point);
    EXPECT_FLOAT_EQ(light(0, GL_SPOT_CUTOFF)[0], 180.0f);

    GfxLight directional;
    directional.type = 1;
    directional.position[0] = 0;
    directional.position[1] = -1;
    directional.position[2] = 0;
    directional.position[3] = 0;
    device->SetLight(1, directional);
    EXPECT_EQ(light(1, GL_POSITION), (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_TRUE(IsEnabled(GL_LIGHT1));

    device->DisableLights(1);
    EXPECT_FALSE(IsEnabled(GL_LIGHT1));
    EXPECT_TRUE(IsEnabled(GL_LIGHT0));
    EXPECT_EQ(light(1, GL_DIFFUSE), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(GlesDeviceTest, DeletingABoundTextureForgetsItOnItsUnit)
{
    const TextureID texture = MakeTexture(255, 0, 0);
    device->SetTexture(1, texture, kTexDim2D);
    gl->calls.clear();
    device->SetTexture(1, texture, kTexDim2D);
    EXPECT_EQ(Count("glBindTexture"), 0) << "already bound";
    device->DeleteTexture(texture);
    gl->calls.clear();
    device->SetTexture(1, texture, kTexDim2D);
    EXPECT_EQ(Count("glBindTexture"), 1);
}

TEST_F(GlesDeviceTest, RasterAndDepthStatesSkipWhatIsApplied)
{
    GfxRasterState cullFront;
    cullFront.cullMode = kCullFront;
    const DeviceRasterState* raster = device->CreateRasterState(cullFront);
    device->SetRasterState(raster);
    EXPECT_TRUE(IsEnabled(GL_CULL_FACE));
    gl->calls.clear();
    device->SetRasterState(raster);
    EXPECT_TRUE(Take().empty());

    // The winding flips the front face and applies the culling again.
    device->SetProjectionFlipsWinding(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"glFrontFace", "glCullFace", "glEnable"}));
    GLint front = 0;
    context->GetApi().glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CCW);

    GfxDepthState off;
    off.depthFunc = kFuncDisabled;
    device->SetDepthState(device->CreateDepthState(off));
    EXPECT_FALSE(IsEnabled(GL_DEPTH_TEST));
    device->SetDepthState(device->CreateDepthState(GfxDepthState()));
    EXPECT_TRUE(IsEnabled(GL_DEPTH_TEST));
}

TEST_F(GlesDeviceTest, FogIsLinearForModesZeroAndOneAndSendsOnlyChanges)
{
    GfxFogParams fog;
    fog.start = 1;
    fog.end = 10;
    fog.density = 0.5f;
    for (FogMode mode : {kFogDisabled, kFogLinear})
    {
        fog.mode = kFogExp2;
        device->EnableFog(fog);
        EXPECT_EQ(Args("glFogx").back(), (std::vector<int64_t>{GL_FOG_MODE, GL_EXP2}));
        gl->calls.clear();
        fog.mode = mode;
        device->EnableFog(fog);
        EXPECT_EQ(Args("glFogx"), (std::vector<std::vector<int64_t>>{{GL_FOG_MODE, GL_LINEAR}})) << "mode " << mode;
        EXPECT_EQ(Take(), (std::vector<std::string>{"glFogx", "glEnable"})) << "nothing else changed";
        EXPECT_TRUE(IsEnabled(GL_FOG));
    }
    fog.end = 20;
    device->EnableFog(fog);
    EXPECT_EQ(Args("glFogf"), (std::vector<std::vector<int64_t>>{{GL_FOG_END, 20000}}));
    gl->calls.clear();
    const float blue[4] = {0, 0, 1, 1};
    std::copy(blue, blue + 4, fog.color);
    fog.density = 0.25f;
    device->EnableFog(fog);
    EXPECT_EQ(Take(), (std::vector<std::string>{"glFogf", "glFogfv"})) << "density and colour";
    device->EnableFog(fog);
    EXPECT_TRUE(Take().empty());

    device->DisableFog();
    EXPECT_EQ(Args("glFogf"), (std::vector<std::vector<int64_t>>{{GL_FOG_DENSITY, 0}}));
    EXPECT_FALSE(IsEnabled(GL_FOG));
    gl->calls.clear();
    device->DisableFog();
    EXPECT_TRUE(Take().empty());
}

TEST_F(GlesDeviceTest, TextureBiasAndMatricesBySourceOfCoordinates)
{
    ASSERT_TRUE(GetGraphicsCaps().hasMipLevelBias) << "Mesa's ES 1.1 has the LOD-bias extension";
    const TextureID texture = MakeTexture(255, 255, 255);
    device->SetTexture(0, texture, kTexDim2D);
    gl->calls.clear();
    device->SetTextureBias(0, -0.5f);
    device->SetTextureBias(0, -0.5f);
    EXPECT_EQ(Args("glTexEnvf"),
              (std::vector<std::vector<int64_t>>{{GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, -500}}));

    // Mode 0: identity loaded once, then left alone while it holds.
    device->SetTextureTransform(0, kTexDim2D, kTexGenNone, true, nullptr);
    gl->calls.clear();
    device->PrepareForDraw(false);
    EXPECT_EQ(Count("glLoadIdentity"), 1);
    gl->calls.clear();
    device->PrepareForDraw(false);
    EXPECT_TRUE(Take().empty());

    // Modes 1 and 3 load theirs on every draw and clear the flag.
    for (TexGenMode mode : {kTexGenSphereMap, kTexGenEyeLinear})
    {
        device->SetTextureTransform(0, kTexDim2D, mode, true, nullptr);
        gl->calls.clear();
        device->PrepareForDraw(false);
        device->PrepareForDraw(false);
        EXPECT_EQ(Count("glLoadMatrixf"), 2) << "mode " << mode;
        EXPECT_FALSE(device->GetTextureUnitState(0).identityLoaded);
    }
    EXPECT_TRUE(device->UnitUsesPositionTexGen(0));
    device->SetTextureTransform(0, kTexDim2D, kTexGenNone, true, nullptr);
    gl->calls.clear();
    device->PrepareForDraw(false);
    EXPECT_EQ(Count("glLoadIdentity"), 1) << "identity again after a generating mode";

    // Cube modes: identity and the message on every draw.
    LogCapture log;
    device->SetTextureTransform(0, kTexDim2D, kTexGenCubeReflect, true, nullptr);
    gl->calls.clear();
    device->PrepareForDraw(false);
    device->PrepareForDraw(false);
    EXPECT_EQ(log.Count("TexGen cube modes are not supported by OpenGLES!"), 2);
    EXPECT_EQ(Count("glLoadIdentity"), 2);
}

TEST_F(GlesDeviceTest, ImmediateModeFeedsEveryUnitAndDraws)
{
    LogCapture log;
    device->ImmediateTexCoord(8, 0, 0);
    EXPECT_EQ(log.Count("Invalid unit for texcoord"), 1);

    ClearTo(0, 0, 1);
    const float red[4] = {1, 0, 0, 1};
    device->SetColor(red);
    gl->calls.clear();
    DrawFullScreen();
    EXPECT_EQ(Count("glTexCoordPointer"), 8);
    EXPECT_EQ(Count("glDrawElements"), 1);
    EXPECT_EQ(device->GetClientArrayMask(), 0u) << "arrays off after the draw";
    EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), (Pixel{255, 0, 0, 255}));
}

// --- Texture combiners ---

namespace
{
// scale << 24 | argument 0 << 16 | operation << 8 | argument 1 (source in
// bits 0-1, operand in bits 2-7).
constexpr uint32_t kModulateTextureByPrimaryTimes2 = 0x02010103u;
constexpr uint32_t kReplaceByTexture = 0x01010000u;
// Lerp of texture and previous by primary alpha: bit 15, argument C primary (3)
// with operand 1.
constexpr uint32_t kLerpByPrimary = 0x01018700u | (1u << 10);
constexpr uint32_t kMultiplyAddFunction = kLerpByPrimary | (1u << 13);
constexpr uint32_t kDot3RGBAOfTexture = 0x01010700u;
constexpr uint32_t kDot3Alpha = 0x01010600u;
} // namespace

TEST_F(GlesDeviceTest, ModulateTimesTwoReachesTheAPIAndThePixels)
{
    const TextureID texture = MakeTexture(128, 64, 32);
    TestStage stage;
    stage.texture = texture;
    stage.colorCombiner = kModulateTextureByPrimaryTimes2;
    TextureCombiners* combiners = device->CreateTextureCombiners(1, AsStages(&stage), nullptr, false, false);
    ASSERT_NE(combiners, nullptr);
    ClearTo(0, 0, 0);
    gl->calls.clear();
    device->SetTextureCombiners(combiners, nullptr);
    auto env = [&](GLenum name) { return Args("glTexEnvi", name); };
    EXPECT_EQ(env(GL_TEXTURE_ENV_MODE),
              (std::vector<std::vector<int64_t>>{{GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE}}));
    EXPECT_EQ(env(GL_COMBINE_RGB)[0][2], GL_MODULATE);
    EXPECT_EQ(env(GL_SRC0_RGB)[0][2], GL_TEXTURE);
    EXPECT_EQ(env(GL_SRC1_RGB)[0][2], GL_PRIMARY_COLOR);
    EXPECT_EQ(env(GL_OPERAND0_RGB)[0][2], GL_SRC_COLOR);
    EXPECT_EQ(env(GL_OPERAND1_RGB)[0][2], GL_SRC_COLOR);
    EXPECT_EQ(Args("glTexEnvf", GL_RGB_SCALE),
              (std::vector<std::vector<int64_t>>{{GL_TEXTURE_ENV, GL_RGB_SCALE, 2000}}));

    const float white[4] = {1, 1, 1, 1};
    device->SetColor(white);
    DrawFullScreen();
    const Pixel pixel = ReadPixel(kSize / 2, kSize / 2);
    EXPECT_NEAR(pixel[0], 255, 1);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 64, 1);

    // The same set again sends nothing; after a reset it all goes again.
    gl->calls.clear();
    device->SetTextureCombiners(combiners, nullptr);
    EXPECT_EQ(Count("glTexEnvi"), 0);
    device->ResetCachedState();
    gl->calls.clear();
    device->SetTextureCombiners(combiners, nullptr);
    EXPECT_GT(Count("glTexEnvi"), 0);
    device->DeleteTextureCombiners(combiners);
    EXPECT_EQ(combiners, nullptr);
}

TEST_F(GlesDeviceTest, CombinerSetsTheDeviceCannotApplyAreRefused)
{
    TestStage stages[3];
    // A lerp sets GL_INTERPOLATE with argument 2 in its alpha form.
    stages[0].colorCombiner = kLerpByPrimary;
    TextureCombiners* lerp = device->CreateTextureCombiners(1, AsStages(stages), nullptr, false, false);
    ASSERT_NE(lerp, nullptr);
    gl->calls.clear();
    device->SetTextureCombiners(lerp, nullptr);
    EXPECT_EQ(Args("glTexEnvi", GL_COMBINE_RGB)[0][2], GL_INTERPOLATE);
    EXPECT_EQ(Args("glTexEnvi", GL_SRC2_RGB)[0][2], GL_PRIMARY_COLOR);
    EXPECT_EQ(Args("glTexEnvi", GL_OPERAND2_RGB)[0][2], GL_SRC_ALPHA);
    device->DeleteTextureCombiners(lerp);

    stages[0].colorCombiner = kMultiplyAddFunction;
    EXPECT_EQ(device->CreateTextureCombiners(1, AsStages(stages), nullptr, false, false), nullptr) << "function 1";
    stages[0].colorCombiner = kReplaceByTexture;
    stages[0].dimension = kTexDimCUBE;
    EXPECT_EQ(device->CreateTextureCombiners(1, AsStages(stages), nullptr, false, false), nullptr) << "cube stage";
    stages[0].dimension = kTexDim2D;
    GetGraphicsCaps().maxTextureUnits = 2;
    EXPECT_EQ(device->CreateTextureCombiners(3, AsStages(stages), nullptr, false, false), nullptr) << "3 of 2 units";
    TextureCombiners* two = device->CreateTextureCombiners(2, AsStages(stages), nullptr, false, false);
    EXPECT_NE(two, nullptr);
    device->DeleteTextureCombiners(two);
}

TEST_F(GlesDeviceTest, Dot3WordsAndTheAlphaCombiner)
{
    TestStage stage;
    stage.texture = MakeTexture(255, 255, 255);
    stage.colorCombiner = kDot3RGBAOfTexture;
    stage.alphaCombiner = kReplaceByTexture;
    TextureCombiners* dot3 = device->CreateTextureCombiners(1, AsStages(&stage), nullptr, false, false);
    gl->calls.clear();
    device->SetTextureCombiners(dot3, nullptr);
    EXPECT_EQ(Args("glTexEnvi", GL_COMBINE_RGB)[0][2], GL_DOT3_RGBA);
    EXPECT_TRUE(Args("glTexEnvi", GL_COMBINE_ALPHA).empty()) << "a dot3 RGBA word makes the alpha";
    EXPECT_EQ(device->GetTextureUnitState(0).alphaCombiner, kReplaceByTexture) << "still cached";
    device->DeleteTextureCombiners(dot3);

    // An alpha word whose operation is dot3: the API has none for alpha, so
    // the alpha passes through and the API reports nothing.
    stage.colorCombiner = kReplaceByTexture;
    stage.alphaCombiner = kDot3Alpha;
    TextureCombiners* dot3Alpha = device->CreateTextureCombiners(1, AsStages(&stage), nullptr, false, false);
    device->SetTextureCombiners(dot3Alpha, nullptr);
    EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
    GLint alphaCombine = 0;
    context->GetApi().glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, &alphaCombine);
    EXPECT_EQ(alphaCombine, GL_REPLACE);
    device->DeleteTextureCombiners(dot3Alpha);
}

TEST_F(GlesDeviceTest, FewerStagesDisableTheUnitsBeyondAndTheStageMatrixIsUsed)
{
    TestStage stages[3];
    for (TestStage& stage : stages)
        stage.texture = MakeTexture(255, 255, 255);
    TextureCombiners* three = device->CreateTextureCombiners(3, AsStages(stages), nullptr, false, false);
    TextureCombiners* one = device->CreateTextureCombiners(1, AsStages(stages), nullptr, false, false);
    device->SetTextureCombiners(three, nullptr);
    for (int unit = 0; unit < 3; ++unit)
        EXPECT_TRUE(device->GetTextureUnitState(unit).enabled) << unit;
    device->SetTextureCombiners(one, nullptr);
    EXPECT_TRUE(device->GetTextureUnitState(0).enabled);
    for (int unit = 1; unit < 3; ++unit)
        EXPECT_FALSE(device->GetTextureUnitState(unit).enabled) << unit;
    device->DeleteTextureCombiners(three);
    device->DeleteTextureCombiners(one);

    // A stage placed by a matrix samples where the matrix puts it: a 2x1
    // texture, left red and right green, shifted by half a texture.
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, kTexDim2D, texels, 2, 1, kTexFormatRGBA32, 1, 0, 0);
    device->SetTextureParams(texture, kTexDim2D, kTexFilterNearest, kTexWrapClamp, 1, false);
    TestStage placed;
    placed.texture = texture;
    placed.hasMatrix = true;
    placed.matrix = Matrix4x4f::identity;
    placed.matrix.SetPosition(Vector3f(0.5f, 0, 0));
    TextureCombiners* combiners = device->CreateTextureCombiners(1, AsStages(&placed), nullptr, false, false);
    device->SetTextureCombiners(combiners, nullptr);
    ClearTo(0, 0, 0);
    device->ImmediateBegin(kPrimitiveQuads);
    device->ImmediateTexCoordAll(0.25f, 0.5f); // the red half, unless moved
    device->ImmediateVertex(-1, -1, 0);
    device->ImmediateVertex(1, -1, 0);
    device->ImmediateVertex(1, 1, 0);
    device->ImmediateVertex(-1, 1, 0);
    device->ImmediateEnd();
    EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), (Pixel{0, 255, 0, 255}));
    device->DeleteTextureCombiners(combiners);
}
