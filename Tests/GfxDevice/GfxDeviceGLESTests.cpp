// The OpenGL ES 1.1 device on a real headless ES-CM 1.1 context (Mesa): the
// probe with its framebuffer test, the cached state and what the API holds
// after each operation, lights, fog, texture matrices, immediate mode and the
// texture combiners, down to the pixels they draw.
#include "PlatformDependent/Linux/GlesContext.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ShaderLibraryBridge.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureDecompression.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/CombinerWords.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/GfxDevice/RecordingGlesApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace
{
using Pixel = std::array<int, 4>;

// The device holds a pointer to this object, and the field stays writable, so a test can change
// the answer while the device is alive. SwitchingTargetsAndBackToTheScreen does that to make the
// screen's framebuffer come back under another name.
class GlesTestPlatform final : public GlesDevicePlatform
{
public:
    // SetUp fills this from the context before the device is created, because creation already
    // binds and restores framebuffers. A test that changes it has to put the context's name back
    // before its own framebuffer is deleted.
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
    // ApplyTextureStage copies the flag and the colour out together. With the flag false the
    // colour is still handed over, so the flag is what says whether it counts.
    bool hasConstantColor = false;
    Vector4f constantColor = Vector4f(0, 0, 0, 0);
    // A matrix the stage's texture is placed by (identity when not set).
    bool hasMatrix = false;
    // ApplyTextureStage passes the address of this matrix even when hasMatrix is false, but with
    // the identity flag set. The contents therefore matter only when a test sets hasMatrix and
    // fills the matrix itself.
    Matrix4x4f matrix;
};

// Plays the shader library's part for the device: the device hands back the opaque stage pointer
// it was given and an index, and this class turns them into textures and combiner words. Both
// methods cast the pointer to TestStage before indexing, since the element size of the array is
// known only here. An array that did not come from AsStages would be misread.
class TestStageLibrary final : public ShaderLibraryBridge
{
public:
    // Counts the stages applied, so a test can tell whether the device went through a set again or
    // skipped it. It is mutable because the bridge's methods are const.
    mutable int appliedStages = 0;

    // Runs while the device applies a combiner set. It calls back into the device to bind the
    // texture and set the matrix on the unit whose number equals the stage index, and leaves the
    // combiner words and the constant colour in `out` for the device to send. The property sheet
    // is ignored, which is why the tests can pass null for it.
    bool ApplyTextureStage(GfxDevice& device, const Prismal::TextureStage* stages, int index,
                           const Prismal::PropertySheet*, TextureStageSetup& out) const override
    {
        ++appliedStages;
        const TestStage& stage = reinterpret_cast<const TestStage*>(stages)[index];
        device.SetTexture(index, stage.texture, stage.dimension);
        // The fourth argument tells the device that the matrix is the identity, hence the
        // negation: a stage without a matrix passes true and keeps plain texture coordinates.
        device.SetTextureTransform(index, stage.dimension, kTexGenNone, !stage.hasMatrix, stage.matrix.GetPtr());
        out.colorCombiner = stage.colorCombiner;
        out.alphaCombiner = stage.alphaCombiner;
        out.hasConstantColor = stage.hasConstantColor;
        out.constantColor = stage.constantColor;
        return true;
    }
    // Answers what a stage looks like without touching the device or appliedStages, so describing
    // a stage never disturbs the counts a test compares. The dimension reported here is what lets
    // a cube stage be turned down when a set is created.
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

// Only the pointer type changes, nothing is copied, so the TestStage array must stay alive while a
// combiner set made from it is in use. The tests delete each set before its array goes out of
// scope, and change a stage only after the set using it is gone.
const Prismal::TextureStage* AsStages(const TestStage* stages)
{
    return reinterpret_cast<const Prismal::TextureStage*>(stages);
}

// Records every call like RecordingGlesApi, keeps the bytes of texture
// uploads, and can answer the implementation's read format and type.
class CapturingGlesApi final : public GlesApiForwarder
{
public:
    explicit CapturingGlesApi(GlesApi& inner) : GlesApiForwarder(inner) {}

    struct Upload
    {
        // Holds which of the two upload calls this was. The loops over both kinds print it, so a
        // failure says whether the whole upload or the partial one went wrong.
        std::string name;
        GLint level;
        GLsizei width, height;
        GLenum format, type;
        // Stays empty when the upload passed no pixels, which is how GL is asked for storage
        // without contents. The size of this vector therefore also tells whether data came along.
        std::vector<uint8_t> bytes;
    };
    // Filled by OnCall in the order the calls were made. Tests clear it just before the step they
    // measure, so what is left belongs to that step alone.
    std::vector<RecordingGlesApi::Call> calls;
    std::vector<Upload> uploads;
    // 0: the context's own answers.
    GLint readFormat = 0, readType = 0;

    // Copies the names out, so the result stays valid after `calls` is cleared. Take relies on
    // that.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const RecordingGlesApi::Call& call : calls)
            names.push_back(call.name);
        return names;
    }

    void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                      GLenum format, GLenum type, const void* pixels) override
    {
        // The pixels are copied before the call is forwarded, so an upload is recorded with the
        // arguments the device chose, whatever the context then answers. The same holds for the
        // partial upload below.
        Keep("glTexImage2D", level, width, height, format, type, pixels);
        GlesApiForwarder::glTexImage2D(target, level, internalformat, width, height, border, format, type, pixels);
    }
    void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, const void* pixels) override
    {
        Keep("glTexSubImage2D", level, width, height, format, type, pixels);
        GlesApiForwarder::glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
    }
    void glGetIntegerv(GLenum name, GLint* data) override
    {
        // The context is asked first and its answer is replaced afterwards, and only for the two
        // read-back queries with a nonzero value set. All other queries, such as the framebuffer
        // binding, keep the context's own result.
        GlesApiForwarder::glGetIntegerv(name, data);
        if (name == GL_IMPLEMENTATION_COLOR_READ_FORMAT_OES && readFormat)
            *data = readFormat;
        if (name == GL_IMPLEMENTATION_COLOR_READ_TYPE_OES && readType)
            *data = readType;
    }

protected:
    void OnCall(const char* name, const std::vector<GlesCallArg>& args) override { calls.push_back({name, args}); }

private:
    // Copies the pixels because the caller's pointer is good only for the length of the GL call,
    // while the tests look at the bytes later.
    void Keep(const char* name, GLint level, GLsizei width, GLsizei height, GLenum format, GLenum type,
              const void* pixels)
    {
        // Byte types take 4 bytes a pixel for RGBA and 3 for RGB; the packed 16-bit types take 2
        // whatever the format. A 2x1 upload of 4444 pixels thus keeps 2 x 1 x 2 = 4 bytes, and a
        // 6x6 RGBA one 144. Rows are counted without padding between them.
        size_t bytesPerPixel = type == GL_UNSIGNED_BYTE ? (format == GL_RGBA ? 4 : format == GL_RGB ? 3 : 1) : 2;
        Upload upload{name, level, width, height, format, type, {}};
        if (pixels)
        {
            const uint8_t* p = static_cast<const uint8_t*>(pixels);
            upload.bytes.assign(p, p + size_t(width) * size_t(height) * bytesPerPixel);
        }
        uploads.push_back(upload);
    }
};

class GlesDeviceTest : public testing::Test
{
protected:
    // The screen is 16x16, so kSize / 2 is pixel 8, and the halves that several tests draw meet
    // there. Those tests read a few pixels away from the seam.
    static constexpr int kSize = 16;

    // The order matters: the context must exist before its API can be wrapped, and the framebuffer
    // name and the shader library must be in place before the device is created. Clearing the
    // records at the end means each test begins with none of the calls made by creation or by the
    // viewport.
    void SetUp() override
    {
        GlesContextSettings settings;
        settings.apiVersion = 1;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        gl = std::make_unique<CapturingGlesApi>(context->GetApi());
        platform.framebuffer = context->GetFramebuffer();
        SetShaderLibraryBridge(&library);
        // Creation prints what the probe finds. The text is kept in `printed` for the creation
        // test and stays out of the test output.
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES::Create(*gl, &platform));
        printed = testing::internal::GetCapturedStdout();
        device->SetViewport(0, 0, kSize, kSize);
        gl->calls.clear();
        gl->uploads.clear();
    }

    void TearDown() override
    {
        SetShaderLibraryBridge(nullptr);
        // gtest runs TearDown even when SetUp stopped early, and then there may be no context to
        // ask. With a device present, this check makes a test fail for a GL error that it left
        // pending, even if all its own expectations held.
        if (device)
        {
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        // The device calls through `gl`, which forwards to the context's API, so they are released
        // in that order. The other way round, the device's destructor could call into objects that
        // are already gone.
        device.reset();
        gl.reset();
        context.reset();
        // The capabilities and the probe override are global. Several tests write into the
        // capabilities or install an override, and without this the next test would inherit, for
        // example, a limit of 2 texture units.
        SetGraphicsCapsProbeOverride(nullptr);
        ResetGraphicsCaps();
    }

    // Empties the record of calls, so Args and Count find nothing after it. A test that wants both
    // the arguments and the names asks for the arguments first. The uploads are left as they are.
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
            // The filter compares args[1], the second argument, which is the parameter name for
            // glTexEnvi and the attachment for glFramebufferRenderbufferOES. With -1 every call of
            // that name is taken; otherwise calls with fewer than two arguments are passed over.
            if (call.name != name || (second != -1 && (call.args.size() < 2 || call.args[1].i != second)))
                continue;
            std::vector<int64_t> values;
            // Floats are turned into thousandths so that all arguments fit one integer vector: a
            // scale of 2.0 reads as 2000 and a bias of -0.5 as -500. The cast drops anything finer
            // than a thousandth.
            for (const GlesCallArg& arg : call.args)
                values.push_back(arg.kind == GlesCallArg::kFloat ? int64_t(arg.f * 1000) : arg.i);
            found.push_back(values);
        }
        return found;
    }
    // Asks the context directly and not through `gl`, so a check on the GL state adds nothing to
    // the recorded calls that a later Take or Count looks at.
    bool IsEnabled(GLenum cap) { return context->GetApi().glIsEnabled(cap) != GL_FALSE; }

    // Clears colour, depth and stencil together through the device, so the call is recorded and
    // obeys the scissor. The copy test uses the latter to paint half the screen.
    void ClearTo(float r, float g, float b)
    {
        const float color[4] = {r, g, b, 1};
        device->Clear(kGfxClearAll, color, 1.0f, 0);
    }
    // The corners at -1 and 1 fill the viewport while no matrix moves them. All four vertices
    // share the texture coordinate (0.5, 0.5), so a 1x1 texture is sampled at its centre and the
    // whole quad has one colour.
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
    // Reads through the context and not the device, so nothing is recorded. The zeros it starts
    // from mean that a failed read gives a defined pixel along with the failed expectation.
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
    // Uses the same factors for colour and alpha. Each call describes the state anew and asks the
    // device for it, so two calls with the same arguments also show how the device treats equal
    // descriptions.
    const DeviceBlendState* Blend(BlendMode src, BlendMode dst, CompareFunction alphaTest = kFuncDisabled)
    {
        GfxBlendState state;
        state.srcBlend = state.srcBlendAlpha = src;
        state.dstBlend = state.dstBlendAlpha = dst;
        state.alphaTest = alphaTest;
        return device->CreateBlendState(state);
    }

    std::unique_ptr<HeadlessGlesContext> context;
    std::unique_ptr<CapturingGlesApi> gl;
    GlesTestPlatform platform;
    TestStageLibrary library;
    std::unique_ptr<GfxDeviceGLES> device;
    std::string printed;
};

// Answers every framebuffer completeness check but one as the context does.
class RefusingFramebufferApi final : public GlesApiForwarder
{
public:
    // `refuse` is the zero-based number of the check to fail. A number that is never reached
    // leaves every answer as the context gave it.
    RefusingFramebufferApi(GlesApi& inner, int refuse) : GlesApiForwarder(inner), m_Refuse(refuse) {}
    GLenum glCheckFramebufferStatusOES(GLenum target) override
    {
        const GLenum status = GlesApiForwarder::glCheckFramebufferStatusOES(target);
        // The counter goes up on every check, refused or not. With m_Refuse at 1, check 0 gets the
        // real status, check 1 gets unsupported and check 2 the real status again. The real check
        // has been made by then, so the context sees the same calls in all cases.
        return m_Checks++ == m_Refuse ? GLenum(GL_FRAMEBUFFER_UNSUPPORTED_OES) : status;
    }

protected:
    // The forwarder reports each call here. This wrapper is wanted for its answers alone, so it
    // keeps no record.
    void OnCall(const char*, const std::vector<GlesCallArg>&) override {}

private:
    int m_Refuse;
    int m_Checks = 0;
};
} // namespace

TEST_F(GlesDeviceTest, CreationProbesTheContextAndTestsRenderTextureFormats)
{
    // The probe's text is compared with the renderer string asked from the context itself, so the
    // test does not depend on which driver version is running.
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
    // The query goes straight to the context, since the point is what GL holds after creation and
    // not what the device believes. Starting from -1 makes an unanswered query fail.
    context->GetApi().glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    EXPECT_EQ(GLuint(bound), context->GetFramebuffer());

    // A format whose framebuffer is not complete is not offered: each check
    // refused in turn takes away its own format.
    const RenderTextureFormat order[] = {kRTFormatRGB565, kRTFormatARGB4444, kRTFormatARGB1555};
    // This relies on `order` matching the sequence in which the probe checks its formats. With
    // `refused` at 1, RGB565 passes, ARGB4444 is lost and ARGB1555 still passes, so one failure
    // must not end the probing or spill over to a neighbour.
    for (int refused = 0; refused < 3; ++refused)
    {
        RefusingFramebufferApi refusing(context->GetApi(), refused);
        testing::internal::CaptureStdout();
        // Probing again rewrites the global capabilities, so each round starts from a fresh answer
        // and the loss of one format does not carry into the next round.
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
    // A supported pair comes first, so blending is really on. Otherwise the later check that an
    // unsupported factor switches it off would hold without the device doing anything.
    device->SetBlendState(Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha), 0.0f);
    EXPECT_TRUE(IsEnabled(GL_BLEND));

    // Source colour as a source factor: logged, blending off.
    device->SetBlendState(Blend(kBlendSrcColor, kBlendOne), 0.0f);
    EXPECT_EQ(log.Count("Blend mode not supported by OpenGLES! Check source factor"), 1);
    EXPECT_FALSE(IsEnabled(GL_BLEND));

    // Both unsupported: the destination is the one reported.
    device->SetBlendState(Blend(kBlendSrcColor, kBlendDstColor), 0.0f);
    // The log gathers messages over the whole test. The source count staying at 1 therefore shows
    // that this second failure reported the destination and not the source as well.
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
    // The Blend call builds its description again, so an empty record means that an equal state
    // with an equal reference ends in no GL call.
    EXPECT_TRUE(Take().empty());
}

TEST_F(GlesDeviceTest, PowerVRDropsAGreaterAlphaTestAgainstAlmostNothing)
{
    device->SetBlendState(Blend(kBlendOne, kBlendZero, kFuncGreater), 0.005f);
    EXPECT_TRUE(IsEnabled(GL_ALPHA_TEST)) << "other renderers keep the test";

    // The override alters the capabilities during the probe, so it has to be installed before the
    // device is created again. TearDown takes it away.
    SetGraphicsCapsProbeOverride([](GraphicsCaps& caps) { caps.gles.isPowerVR = true; });
    testing::internal::CaptureStdout();
    // The new device is built before reset destroys the old one, so for a moment both exist on the
    // same context.
    device.reset(GfxDeviceGLES::Create(*gl, &platform));
    testing::internal::GetCapturedStdout();
    struct Case
    {
        float reference;
        bool enabled;
    };
    // The order of the cases matters. The 0.02 in the middle switches the test back on, so the
    // last case has something to switch off. It also places the limit: 0.01 itself is still
    // dropped, while 0.02 is kept.
    for (const Case& c : {Case{0.005f, false}, Case{0.02f, true}, Case{0.01f, false}})
    {
        device->SetBlendState(Blend(kBlendOne, kBlendZero, kFuncGreater), c.reference);
        EXPECT_EQ(IsEnabled(GL_ALPHA_TEST), c.enabled) << "reference " << c.reference;
    }
    GLfloat reference = 0;
    device->SetBlendState(Blend(kBlendOne, kBlendZero, kFuncGreater), 0.25f);
    // The alpha test being enabled says nothing about its value, so the reference is read back
    // from GL for a case where the test is kept.
    context->GetApi().glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    EXPECT_FLOAT_EQ(reference, 0.25f);
}

TEST_F(GlesDeviceTest, LightingColourMaterialAndLights)
{
    LogCapture log;
    // The mode that GL ES lacks is reported, but colour material still ends up enabled. The next
    // two checks hold the device to that.
    device->SetFixedFunctionLighting(true, false, kColorMatEmission);
    EXPECT_EQ(log.Count("Unsupported color material mode (only AmbientAndDiffuse is supported by OpenGLES)!"), 1);
    EXPECT_TRUE(IsEnabled(GL_COLOR_MATERIAL));
    EXPECT_TRUE(IsEnabled(GL_LIGHTING));
    device->SetFixedFunctionLighting(true, false, kColorMatDisabled);
    EXPECT_FALSE(IsEnabled(GL_COLOR_MATERIAL));

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // GL transforms a light's position by the current modelview matrix when it is set. With the
    // identity in place, the position read back below can be compared with the one that was given.
    device->SetViewMatrix(identity);
    GlesApi& raw = context->GetApi();
    auto light = [&](int index, GLenum name) {
        // Starts from a value no light parameter here takes, so a query GL does not answer shows
        // up as -9 and not as a plausible zero.
        std::array<float, 4> value = {-9, -9, -9, -9};
        raw.glGetLightfv(GL_LIGHT0 + GLenum(index), name, value.data());
        return value;
    };

    GfxLight spot;
    spot.spotAngle = 60.0f;
    spot.color[0] = 1;
    device->SetLight(0, spot);
    // The angle in GfxLight spans the whole cone, while GL's cutoff is measured from the axis, so
    // 60 degrees become 30.
    EXPECT_FLOAT_EQ(light(0, GL_SPOT_CUTOFF)[0], 30.0f);
    EXPECT_FLOAT_EQ(light(0, GL_SPOT_EXPONENT)[0], 12.0f);
    GfxLight point;
    device->SetLight(0, point);
    // 180 is GL's value for a light without a cone. Light 0 was a spot just before, so this also
    // shows that the old cutoff does not stay behind when the light changes kind.
    EXPECT_FLOAT_EQ(light(0, GL_SPOT_CUTOFF)[0], 180.0f);

    GfxLight directional;
    directional.type = 1;
    directional.position[0] = 0;
    directional.position[1] = -1;
    directional.position[2] = 0;
    directional.position[3] = 0;
    device->SetLight(1, directional);
    // The light shines along (0, -1, 0), and GL wants the direction towards the light, so the
    // vector is negated to (0, 1, 0). The w of 0 is what makes it directional for GL.
    EXPECT_EQ(light(1, GL_POSITION), (std::array<float, 4>{0, 1, 0, 0}));
    EXPECT_TRUE(IsEnabled(GL_LIGHT1));

    // The argument is the first light to switch off: light 1 goes dark and light 0 below it stays
    // on. The diffuse colour is zeroed as well, so the light's old colour does not linger in GL.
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
    // GL drops a deleted texture from its units and may hand the same name out again. If the
    // device still took the name for bound, the next SetTexture would be skipped and the unit
    // would sample nothing, or an older texture.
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
    // Compares the complete list of calls, so a state that is already applied may not cause even a
    // harmless repeat.
    EXPECT_TRUE(Take().empty());

    // The winding flips the front face and applies the culling again.
    device->SetProjectionFlipsWinding(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"glFrontFace", "glCullFace", "glEnable"}));
    GLint front = 0;
    context->GetApi().glGetIntegerv(GL_FRONT_FACE, &front);
    // The name read back is the one in force after the flip. Culling is sent again with it because
    // which faces are removed depends on both settings.
    EXPECT_EQ(front, GL_CCW);

    GfxDepthState off;
    off.depthFunc = kFuncDisabled;
    device->SetDepthState(device->CreateDepthState(off));
    EXPECT_FALSE(IsEnabled(GL_DEPTH_TEST));
    // A default GfxDepthState has the depth test on, so going from the disabled state to it must
    // enable the test again.
    device->SetDepthState(device->CreateDepthState(GfxDepthState()));
    EXPECT_TRUE(IsEnabled(GL_DEPTH_TEST));
}

TEST_F(GlesDeviceTest, FogIsLinearForModesZeroAndOneAndSendsOnlyChanges)
{
    GfxFogParams fog;
    fog.start = 1;
    fog.end = 10;
    fog.density = 0.5f;
    // Each round goes through Exp2 first, so the change to the mode under test is a real one. Even
    // kFogDisabled ends as enabled linear fog when it comes in through EnableFog; switching fog
    // off is DisableFog's work.
    for (FogMode mode : {kFogDisabled, kFogLinear})
    {
        fog.mode = kFogExp2;
        device->EnableFog(fog);
        // In the first round other fog values may be sent along with the mode, so only the last
        // glFogx is compared here.
        EXPECT_EQ(Args("glFogx").back(), (std::vector<int64_t>{GL_FOG_MODE, GL_EXP2}));
        gl->calls.clear();
        fog.mode = mode;
        device->EnableFog(fog);
        // Read before Take, which empties the record that Args searches.
        EXPECT_EQ(Args("glFogx"), (std::vector<std::vector<int64_t>>{{GL_FOG_MODE, GL_LINEAR}})) << "mode " << mode;
        EXPECT_EQ(Take(), (std::vector<std::string>{"glFogx", "glEnable"})) << "nothing else changed";
        EXPECT_TRUE(IsEnabled(GL_FOG));
    }
    fog.end = 20;
    device->EnableFog(fog);
    // The end distance 20 appears as 20000 because Args gives floats in thousandths. The start,
    // density, colour and mode are unchanged and must not be sent.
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
    // Switching off also sets GL's density to 0. The second DisableFog below must then find
    // nothing left to do.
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
    // Two equal calls leave one entry, so the bias is cached per unit. The value -0.5 reads as
    // -500 in thousandths.
    EXPECT_EQ(Args("glTexEnvf"),
              (std::vector<std::vector<int64_t>>{{GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, -500}}));

    // Mode 0: identity loaded once, then left alone while it holds.
    device->SetTextureTransform(0, kTexDim2D, kTexGenNone, true, nullptr);
    gl->calls.clear();
    // The matrix is loaded when a draw is prepared and not when the transform is set, which is why
    // the counts are taken around PrepareForDraw.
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
        // If the flag stayed set, the draw after switching back to plain coordinates would skip
        // its glLoadIdentity and go on with the matrix of the generating mode.
        EXPECT_FALSE(device->GetTextureUnitState(0).identityLoaded);
    }
    // The loop ended on the eye-linear mode, which makes its coordinates from positions, and the
    // unit still has that mode here.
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
    // The context has 8 units, numbered 0 to 7, so 8 is the first number out of range. It is
    // logged and the test goes on drawing, so a wrong unit must not upset immediate mode.
    device->ImmediateTexCoord(8, 0, 0);
    EXPECT_EQ(log.Count("Invalid unit for texcoord"), 1);

    ClearTo(0, 0, 1);
    const float red[4] = {1, 0, 0, 1};
    device->SetColor(red);
    gl->calls.clear();
    DrawFullScreen();
    // ImmediateTexCoordAll sets the coordinate for all units, and the draw points each of the 8
    // units at its own coordinates. GL ES has no quad primitive, so the four vertices go out as
    // indexed triangles in a single call.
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
// Read by the layout above: scale 1, argument 0 from source 1 (the texture), operation 0
// (replace). Argument 1 is zero because replace takes a single argument.
constexpr uint32_t kReplaceByTexture = 0x01010000u;
// Lerp of texture and previous by primary alpha: bit 15, argument C primary (3)
// with operand 1.
constexpr uint32_t kLerpByPrimary = 0x01018700u | (1u << 10);
// The lerp word with bit 13 added. That bit asks for a function the device has no GL equivalent
// for, so creating a set with this word gives null.
constexpr uint32_t kMultiplyAddFunction = kLerpByPrimary | (1u << 13);
// This word and the next differ in the operation byte, 7 against 6. As a colour word, 7 becomes
// GL_DOT3_RGBA, which writes alpha too; the next one is used as an alpha word, where GL ES has no
// dot3 operation.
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
    // The second argument of glTexEnvi is the parameter name, which is what Args filters by. In
    // the rows it returns, index 2 is then the value that was set.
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
    // White vertices leave the texture colour unchanged and the scale doubles it: 128 becomes 256
    // and is clamped to 255, 64 becomes 128 and 32 becomes 64. The scale is applied before the
    // clamp, so red comes out full and does not wrap round.
    EXPECT_NEAR(pixel[0], 255, 1);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 64, 1);

    // The same set again sends nothing; after a reset it all goes again.
    gl->calls.clear();
    device->SetTextureCombiners(combiners, nullptr);
    EXPECT_EQ(Count("glTexEnvi"), 0);
    // After this the device no longer knows what GL holds, so it has to send the combiner state in
    // full, even though GL in fact still has it.
    device->ResetCachedState();
    gl->calls.clear();
    device->SetTextureCombiners(combiners, nullptr);
    EXPECT_GT(Count("glTexEnvi"), 0);
    device->DeleteTextureCombiners(combiners);
    // The pointer is taken by reference and cleared by the deletion, so a deleted set cannot be
    // used again through this variable.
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
    // GL_INTERPOLATE gives argument 0 x argument 2 + argument 1 x (1 - argument 2). The alpha
    // operand on argument 2 makes the primary colour's alpha the weight for all three channels.
    EXPECT_EQ(Args("glTexEnvi", GL_COMBINE_RGB)[0][2], GL_INTERPOLATE);
    EXPECT_EQ(Args("glTexEnvi", GL_SRC2_RGB)[0][2], GL_PRIMARY_COLOR);
    EXPECT_EQ(Args("glTexEnvi", GL_OPERAND2_RGB)[0][2], GL_SRC_ALPHA);
    device->DeleteTextureCombiners(lerp);

    stages[0].colorCombiner = kMultiplyAddFunction;
    EXPECT_EQ(device->CreateTextureCombiners(1, AsStages(stages), nullptr, false, false), nullptr) << "function 1";
    // The word is put back to a plain replace, so the cube dimension is the one reason left for
    // the next refusal. The dimension is restored afterwards for the same purpose.
    stages[0].colorCombiner = kReplaceByTexture;
    stages[0].dimension = kTexDimCUBE;
    EXPECT_EQ(device->CreateTextureCombiners(1, AsStages(stages), nullptr, false, false), nullptr) << "cube stage";
    stages[0].dimension = kTexDim2D;
    // Writes into the global capabilities, which the device consults when a set is created. Three
    // stages are then too many while two, exactly the limit, are accepted.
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
    // GL_DOT3_RGBA puts the dot product into all four channels, so GL ignores the alpha combiner
    // while it is on. That is why sending one would be a wasted call.
    EXPECT_EQ(Args("glTexEnvi", GL_COMBINE_RGB)[0][2], GL_DOT3_RGBA);
    EXPECT_TRUE(Args("glTexEnvi", GL_COMBINE_ALPHA).empty()) << "a dot3 RGBA word makes the alpha";
    // The cache keeps the alpha word of the set even though GL never got it. The cached word
    // therefore describes what was asked for, not what the unit's alpha combiner holds.
    EXPECT_EQ(device->GetTextureUnitState(0).alphaCombiner, kReplaceByTexture) << "still cached";
    device->DeleteTextureCombiners(dot3);

    // An alpha word whose operation is dot3: the API has none for alpha, so
    // the alpha passes through and the API reports nothing.
    stage.colorCombiner = kReplaceByTexture;
    stage.alphaCombiner = kDot3Alpha;
    TextureCombiners* dot3Alpha = device->CreateTextureCombiners(1, AsStages(&stage), nullptr, false, false);
    device->SetTextureCombiners(dot3Alpha, nullptr);
    // The error is checked here and not left to TearDown, so that a refused enum is traced to this
    // set. GL's own value is then read back to show that alpha falls back to replace.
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
    // The longer set goes first, so units 1 and 2 are enabled and the shorter one has something to
    // switch off. A unit left on would go on blending its texture into every later draw.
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
    // The matrix adds 0.5 to the first coordinate, so 0.25, the centre of the red texel, becomes
    // 0.75, the centre of the green one. With nearest filtering the whole quad is then plain
    // green.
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

// The particle shaders' pass (tint times vertex colour, then texture times
// that, doubled in colour and alpha) drawn over a background: blended by its
// alpha, then added (the additive variant), then blended again, as the
// transparent queue alternates them. The expected pixels follow from the
// combiner and blend equations.
TEST_F(GlesDeviceTest, ParticleStagesBlendByAlphaAndAddOverTheBackground)
{
    // The first stage gives tint x vertex colour and the second gives texture x that result x 2.
    // The factor of two offsets the tint of 0.5, so a neutral tint leaves the vertex colour as it
    // was.
    const uint32_t tintTimesPrimary = MakeCombinerWord(CombinerArgument(kCombinerSourceConstant), kCombinerModulate,
                                                       CombinerArgument(kCombinerSourcePrimary));
    const uint32_t textureTimesPreviousDouble = MakeCombinerWord(
        CombinerArgument(kCombinerSourceTexture), kCombinerModulate, CombinerArgument(kCombinerSourcePrevious), 2);
    TestStage stages[2];
    // The first stage's words read no texture, but GL ES runs a unit's combiner only while
    // texturing is enabled on that unit. The first stage therefore gets a texture as well.
    stages[0].texture = stages[1].texture = MakeTexture(255, 255, 255, 128); // the soft dot's middle
    stages[0].colorCombiner = stages[0].alphaCombiner = tintTimesPrimary;
    stages[0].hasConstantColor = true;
    stages[0].constantColor = Vector4f(0.5f, 0.5f, 0.5f, 0.5f);
    stages[1].colorCombiner = stages[1].alphaCombiner = textureTimesPreviousDouble;
    TextureCombiners* particles = device->CreateTextureCombiners(2, AsStages(stages), nullptr, false, false);
    ASSERT_NE(particles, nullptr);

    const float background[3] = {99.0f / 255.0f, 142.0f / 255.0f, 123.0f / 255.0f};
    ClearTo(background[0], background[1], background[2]);
    const float smoke[4] = {150.0f / 255.0f, 150.0f / 255.0f, 150.0f / 255.0f, 200.0f / 255.0f};
    device->SetColor(smoke);
    device->SetTextureCombiners(particles, nullptr);
    // Source colour: 150 (0.5 x 2); source alpha: 128/255 x 200/255 (0.5 x 2).
    const float alpha = (128.0f / 255.0f) * smoke[3];
    // The source colour already multiplied by its alpha, as both blend modes use it. Alpha is
    // 0.502 x 0.784 = 0.394, so this is 150 x 0.394, about 59.
    const float source = 150.0f * alpha;
    auto expectPixel = [&](const float(&wanted)[3], const char* what) {
        const Pixel pixel = ReadPixel(kSize / 2, kSize / 2);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(pixel[channel], wanted[channel], 2.0f) << what << ", channel " << channel;
    };
    float blended[3], added[3];
    for (int channel = 0; channel < 3; ++channel)
        blended[channel] = source + background[channel] * 255.0f * (1.0f - alpha);

    // For red, the background of 99 gives 59 + 99 x 0.606, about 119.
    device->SetBlendState(Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha), 0.0f);
    DrawFullScreen();
    expectPixel(blended, "blended by alpha over the background");

    for (int channel = 0; channel < 3; ++channel)
        added[channel] = std::min(255.0f, source + blended[channel]);
    // The destination factor of one keeps what is there, so red goes from about 119 to 178. No
    // channel reaches the cap of 255 with these colours, so the sum itself is tested and not the
    // clamp.
    device->SetBlendState(Blend(kBlendSrcAlpha, kBlendOne), 0.0f);
    DrawFullScreen();
    expectPixel(added, "added");

    for (int channel = 0; channel < 3; ++channel)
        blended[channel] = source + added[channel] * (1.0f - alpha);
    // Blends over the result of the addition: red becomes 59 + 178 x 0.606, about 167. Going back
    // to the first state after another one shows that the switch reaches GL both ways.
    device->SetBlendState(Blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha), 0.0f);
    DrawFullScreen();
    expectPixel(blended, "blended by alpha again");
    device->DeleteTextureCombiners(particles);
}

// --- Textures ---

TEST_F(GlesDeviceTest, UploadFormatsAndTheirConversions)
{
    // ARGB32 goes up as RGBA32, its bytes reordered.
    const uint8_t argb[4] = {255, 10, 20, 30};
    const TextureID texture = device->CreateTextureID();
    device->UploadTexture2D(texture, kTexDim2D, argb, 1, 1, kTexFormatARGB32, 1, 0, 0);
    ASSERT_EQ(gl->uploads.size(), 1u);
    EXPECT_EQ(gl->uploads[0].format, GLenum(GL_RGBA));
    EXPECT_EQ(gl->uploads[0].type, GLenum(GL_UNSIGNED_BYTE));
    // The source bytes are in the order A, R, G, B, so the 255 in front moves to the end while 10,
    // 20 and 30 keep their order.
    EXPECT_EQ(gl->uploads[0].bytes, (std::vector<uint8_t>{10, 20, 30, 255}));

    // ARGB4444: every 16-bit pixel rotated by a nibble, whole and in part.
    const uint16_t argb4444[2] = {0xF800, 0x1234};
    gl->uploads.clear();
    device->UploadTexture2D(texture, kTexDim2D, reinterpret_cast<const uint8_t*>(argb4444), 2, 1, kTexFormatARGB4444, 1,
                            0, 0);
    // The partial upload has to convert like the whole one, or a region updated later would show
    // its channels shifted against the rest of the texture.
    device->UploadTextureSubData2D(texture, reinterpret_cast<const uint8_t*>(argb4444), 0, 0, 0, 2, 1,
                                   kTexFormatARGB4444);
    ASSERT_EQ(gl->uploads.size(), 2u);
    for (const CapturingGlesApi::Upload& upload : gl->uploads)
    {
        EXPECT_EQ(upload.type, GLenum(GL_UNSIGNED_SHORT_4_4_4_4)) << upload.name;
        ASSERT_EQ(upload.bytes.size(), 4u);
        uint16_t pixels[2];
        // The bytes are copied into 16-bit values, which avoids reading a byte buffer through a
        // pointer of another type.
        std::memcpy(pixels, upload.bytes.data(), 4);
        // GL's 4444 type has red in the top nibble and alpha in the lowest. The source has alpha
        // on top, so each value turns left by four bits: 0xF800 becomes 0x800F and 0x1234 becomes
        // 0x2341.
        EXPECT_EQ(pixels[0], 0x800F) << upload.name;
        EXPECT_EQ(pixels[1], 0x2341) << upload.name;
    }

    LogCapture log;
    device->UploadTexture2D(texture, kTexDimCUBE, argb, 1, 1, kTexFormatRGBA32, 1, 0, 0);
    EXPECT_EQ(log.Count("Incorrect texture dimension! (dimension = 4)"), 1);
    // A number outside the formats the device knows must end in a message with that number, and
    // the GL error check in TearDown still has to pass afterwards.
    device->UploadTexture2D(texture, kTexDim2D, argb, 1, 1, TextureFormat(37), 1, 0, 0);
    EXPECT_EQ(log.Count("Format not supported: 37!"), 1);
    device->UploadTextureCube(texture, argb, 4, 1, kTexFormatRGBA32, 1, 0);
    EXPECT_EQ(log.Count("Cube textures are not supported by OpenGLES!"), 1);
}

TEST_F(GlesDeviceTest, MipLevelsSkippedAndTooLarge)
{
    std::vector<uint8_t> chain((256 * 256 + 128 * 128 + 64 * 64) * 4, 7);
    const TextureID texture = device->CreateTextureID();
    // The last argument skips one level of a chain of three. The 256 level is stepped over, the
    // 128 level becomes GL's level 0 and the 64 level becomes level 1. The data pointer still
    // starts at the 256 level, so the skip has to move past its bytes.
    device->UploadTexture2D(texture, kTexDim2D, chain.data(), 256, 256, kTexFormatRGBA32, 3, 0, 1);
    ASSERT_EQ(gl->uploads.size(), 2u);
    EXPECT_EQ((std::array<int, 3>{gl->uploads[0].level, gl->uploads[0].width, gl->uploads[1].level}),
              (std::array<int, 3>{0, 128, 1}));
    EXPECT_EQ(gl->uploads[1].width, 64);
    // The explicit maximum level is the whole chain's, skip or not.
    EXPECT_EQ(Args("glTexParameteri", GL_TEXTURE_MAX_LEVEL_APPLE)[0][2], 2);

    // Too large for the API: the first level that fits becomes level 0.
    GetGraphicsCaps().maxTextureSize = 1024;
    // Room for a level of 2048x1 and one of 1024x1, four bytes a pixel. With the limit lowered to
    // 1024, the first is dropped and the second goes up as level 0.
    std::vector<uint8_t> wide((2048 + 1024) * 4, 9);
    gl->uploads.clear();
    device->UploadTexture2D(texture, kTexDim2D, wide.data(), 2048, 1, kTexFormatRGBA32, 2, 0, 0);
    ASSERT_EQ(gl->uploads.size(), 1u);
    EXPECT_EQ(gl->uploads[0].level, 0);
    EXPECT_EQ(gl->uploads[0].width, 1024);
    EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlesDeviceTest, CompressedFormatsTheContextLacksAreDecodedWithTheirWarnings)
{
    const TextureID texture = device->CreateTextureID();
    struct Case
    {
        TextureFormat format;
        int width, mipCount;
        const char* warning;
        bool swaps;
    };
    const Case cases[] = {
        {kTexFormatPVRTC_RGB4, 8, 3, "WARNING: PVRTC texture format is not supported, decompressing texture\n", false},
        {kTexFormatDXT3, 8, 1, "WARNING: DXT texture format is not supported, decompressing texture\n", true},
    };
    for (const Case& c : cases)
    {
        // The contents do not matter, since only the formats, the messages and the number of
        // uploads are compared. The buffer is far larger than an 8x8 chain needs.
        std::vector<uint8_t> data(4096, 0x5A);
        gl->uploads.clear();
        testing::internal::CaptureStdout();
        device->UploadTexture2D(texture, kTexDim2D, data.data(), c.width, c.width, c.format, c.mipCount, 0, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        size_t warnings = 0;
        // Counts the occurrences and does not stop at the first. The PVRTC case has three levels,
        // so a warning printed for each level would give 3 and fail.
        for (size_t at = out.find(c.warning); at != std::string::npos; at = out.find(c.warning, at + 1))
            ++warnings;
        EXPECT_EQ(warnings, 1u) << "once per upload, format " << c.format;
        EXPECT_EQ(out.find("swapping DXT channels\n") != std::string::npos, c.swaps) << c.format;
        ASSERT_EQ(gl->uploads.size(), size_t(c.mipCount)) << c.format;
        for (const CapturingGlesApi::Upload& upload : gl->uploads)
        {
            EXPECT_EQ(upload.format, GLenum(GL_RGBA)) << c.format;
            EXPECT_EQ(upload.type, GLenum(GL_UNSIGNED_BYTE)) << c.format;
        }
    }

    // ETC1 switched off: a 6x6 level decodes as whole blocks (8x8) and its
    // top-left 6x6 goes up, rows packed.
    GetGraphicsCaps().supportsTextureFormat[kTexFormatETC1_RGB] = false;
    // A 6x6 image covers 2x2 blocks of 4x4 pixels, and an ETC1 block takes 8 bytes, hence 4 x 8.
    std::vector<uint8_t> etc(4 * 8);
    // Gives the blocks different contents, so a row or a block taken from the wrong place changes
    // the pixels compared below.
    for (size_t i = 0; i < etc.size(); ++i)
        etc[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> decoded(8 * 8 * 4);
    // Decodes the same data directly to get the pixels to expect. The output is sized for whole
    // blocks, 8x8, since the decoder writes those and not just the 6x6 that are visible.
    ASSERT_TRUE(DecompressPVRTCAndETC1(kTexFormatETC1_RGB, 6, 6, etc.data(), etc.size(), 8, 8, decoded.data()));
    gl->uploads.clear();
    testing::internal::CaptureStdout();
    device->UploadTexture2D(texture, kTexDim2D, etc.data(), 6, 6, kTexFormatETC1_RGB, 1, 0, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: ETC texture format is not supported"),
              std::string::npos);
    ASSERT_EQ(gl->uploads.size(), 1u);
    ASSERT_EQ(gl->uploads[0].bytes.size(), 6u * 6u * 4u);
    // Rows start 8 x 4 = 32 bytes apart in the decoded blocks and 6 x 4 = 24 apart in the upload.
    // Row 1, for example, compares bytes from 32 on with bytes from 24 on. Copying the first 144
    // bytes in one go would slant the picture.
    for (int y = 0; y < 6; ++y)
        EXPECT_TRUE(std::equal(decoded.begin() + y * 8 * 4, decoded.begin() + y * 8 * 4 + 6 * 4,
                               gl->uploads[0].bytes.begin() + y * 6 * 4))
            << "row " << y;
}

TEST_F(GlesDeviceTest, FramebufferReadBackIntoImages)
{
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    device->Clear(kGfxClearColor, color, 1.0f, 0);
    Image reference(4, 4, kTexFormatRGBA32);
    ASSERT_TRUE(device->ReadFramebufferIntoImage(reference, 0, 0, 4, 4, 0, 0));
    // The other formats are compared with this RGBA read-back and not with the cleared colour, so
    // the rounding of 0.2, 0.4 and 0.6 to 8 bits does not enter into it.
    const uint8_t* r = reference.GetImageData();
    // Alpha8 takes the imaging kit's intensity of the colour (Mesa refuses a
    // GL_ALPHA read, so there is no straight path for it here).
    Image intensity(1, 1, kTexFormatAlpha8);
    intensity.BlitImage(reference.ClipImage(0, 0, 1, 1), kImageBlitConvert);

    struct Case
    {
        TextureFormat format;
        GLint readFormat, readType; // answered by the table; 0: the context's
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {kTexFormatAlpha8, 0, 0, {intensity.GetImageData()[0]}},
        {kTexFormatRGB24, 0, 0, {r[0], r[1], r[2]}},
        {kTexFormatRGB24, GL_RGB, GL_UNSIGNED_BYTE, {r[0], r[1], r[2]}},
        {kTexFormatARGB32, 0, 0, {r[3], r[0], r[1], r[2]}},
    };
    for (const Case& c : cases)
    {
        // The answers are changed in the wrapper, so the same context is made to look as if it
        // offered GL_RGB for reading or not. That runs both paths for RGB24, and the pixels must
        // agree.
        gl->readFormat = c.readFormat;
        gl->readType = c.readType;
        Image image(4, 4, c.format);
        gl->calls.clear();
        ASSERT_TRUE(device->ReadFramebufferIntoImage(image, 0, 0, 4, 4, 0, 0)) << c.format << " " << c.readFormat;
        const auto reads = Args("glReadPixels");
        ASSERT_EQ(reads.size(), 1u);
        // Straight when the table says so, else RGBA through the scratch image.
        EXPECT_EQ(reads[0][4], c.readFormat ? c.readFormat : GL_RGBA) << c.format;
        const size_t bpp = c.expected.size();
        // The clear gave all 16 pixels the same colour, so each one is compared with the one
        // expected value. The size of that value is also the number of bytes per pixel.
        for (int pixel = 0; pixel < 16; ++pixel)
            EXPECT_EQ(
                std::vector<uint8_t>(image.GetImageData() + pixel * bpp, image.GetImageData() + pixel * bpp + bpp),
                c.expected)
                << "format " << c.format << " read " << c.readFormat << " pixel " << pixel;
    }
    // The context's own answers have to be back before the reads that follow, or they would run
    // with the last case's table.
    gl->readFormat = gl->readType = 0;

    Image argb4444(4, 4, kTexFormatARGB4444);
    EXPECT_FALSE(device->ReadFramebufferIntoImage(argb4444, 0, 0, 4, 4, 0, 0));

    // A framebuffer object with nothing attached cannot be read.
    GlesApi& raw = context->GetApi();
    GLuint empty = 0;
    raw.glGenFramebuffersOES(1, &empty);
    raw.glBindFramebufferOES(GL_FRAMEBUFFER_OES, empty);
    uint8_t rgba[4];
    // Reading from an incomplete framebuffer is a GL error. The device has to return false, and
    // TearDown finds a pending error if one is left behind.
    EXPECT_FALSE(device->ReadPixels(0, 0, 1, 1, rgba));
    // The binding was changed behind the device's back, so it is put back by hand before the
    // framebuffer is deleted and before the device reads again.
    raw.glBindFramebufferOES(GL_FRAMEBUFFER_OES, context->GetFramebuffer());
    raw.glDeleteFramebuffersOES(1, &empty);
    EXPECT_TRUE(device->ReadPixels(0, 0, 1, 1, rgba));
}

// --- Render surfaces ---

namespace
{
// The byte counts are filled in when the surfaces are created and handed back when they are
// destroyed, so they must stay with the handles they were made for.
struct SurfacePair
{
    RenderSurfaceHandle color = nullptr;
    RenderSurfaceHandle depth = nullptr;
    int64_t colorBytes = 0, depthBytes = 0;
};
} // namespace

TEST_F(GlesDeviceTest, RenderTexturesOfEachFormatTakeAClear)
{
    GlesApi& raw = context->GetApi();
    const std::pair<RenderTextureFormat, GLenum> formats[] = {{kRTFormatARGB32, GL_UNSIGNED_BYTE},
                                                              {kRTFormatRGB565, GL_UNSIGNED_SHORT_5_6_5},
                                                              {kRTFormatARGB4444, GL_UNSIGNED_SHORT_4_4_4_4},
                                                              {kRTFormatARGB1555, GL_UNSIGNED_SHORT_5_5_5_1}};
    for (const auto& [format, type] : formats)
    {
        SurfacePair s;
        gl->uploads.clear();
        s.color = device->CreateColorSurface(device->CreateTextureID(), 8, 8, format, true, false, false, s.colorBytes);
        ASSERT_EQ(gl->uploads.size(), 1u);
        EXPECT_EQ(gl->uploads[0].type, type) << format;
        EXPECT_EQ(gl->uploads[0].format, GLenum(format == kRTFormatRGB565 ? GL_RGB : GL_RGBA)) << format;
        s.depth = device->CreateDepthSurface(0, 8, 8, kDepthFormat24, true, false, s.depthBytes);
        ASSERT_NE(s.color, nullptr) << format;
        // 8 x 8 pixels take 256 bytes at 4 bytes each and 128 at 2. The depth surface follows the
        // same sum: 24-bit depth counts 4 bytes a pixel, and without that extension the 16-bit
        // fallback counts 2.
        EXPECT_EQ(s.colorBytes, format == kRTFormatARGB32 ? 256 : 128) << format;
        EXPECT_EQ(s.depthBytes, GetGraphicsCaps().gles.hasDepth24 ? 256 : 128);
        device->SetRenderTargets(s.color, s.depth, 0);
        EXPECT_EQ(raw.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES), GLenum(GL_FRAMEBUFFER_COMPLETE_OES)) << format;
        EXPECT_EQ(device->GetDefaultRenderTextureFormat(), format);
        // White with full alpha is exact in all four formats, down to the single alpha bit of
        // 1555. It therefore reads back as 255 throughout, with no rounding to allow for.
        const float white[4] = {1, 1, 1, 1};
        device->Clear(kGfxClearAll, white, 1.0f, 0);
        uint8_t rgba[4] = {0, 0, 0, 0};
        ASSERT_TRUE(device->ReadPixels(4, 4, 1, 1, rgba));
        EXPECT_EQ((Pixel{rgba[0], rgba[1], rgba[2], rgba[3]}), (Pixel{255, 255, 255, 255})) << format;
        // The screen is bound before the surfaces go, because destroying an active one logs a
        // warning and switches the target itself.
        device->SetRenderTargets(nullptr, nullptr, -1);
        device->DestroySurface(s.color, s.colorBytes);
        device->DestroySurface(s.depth, s.depthBytes);
    }
    int64_t bytes = 0;
    EXPECT_EQ(device->CreateColorSurface(1, 8, 8, kRTFormatARGB32, true, true, false, bytes), nullptr) << "cube";
    EXPECT_EQ(device->CreateColorSurface(1, 8, 8, kRTFormatDepth, true, false, false, bytes), nullptr);
    EXPECT_EQ(device->CreateColorSurface(1, 8, 8, RenderTextureFormat(9), true, false, false, bytes), nullptr);
    // One count is passed to all three refused calls, so its staying 0 shows that none of them
    // reported memory for a surface that was not made.
    EXPECT_EQ(bytes, 0);
}

TEST_F(GlesDeviceTest, SwitchingTargetsAndBackToTheScreen)
{
    GlesApi& raw = context->GetApi();
    SurfacePair s;
    const TextureID texture = device->CreateTextureID();
    s.color = device->CreateColorSurface(texture, 8, 8, kRTFormatARGB32, true, false, false, s.colorBytes);
    s.depth = device->CreateDepthSurface(0, 8, 8, kDepthFormat16, true, false, s.depthBytes);
    device->SetRenderTargets(s.color, s.depth, 0);
    gl->calls.clear();
    // Colour, depth and the third argument are the same as before, so the device has to recognise
    // the whole triple.
    device->SetRenderTargets(s.color, s.depth, 0);
    EXPECT_TRUE(Take().empty()) << "the same triple again";

    // Draw green into the texture.
    ClearTo(0, 1, 0);
    // Back to the screen: the bound framebuffer is read (errors cleared
    // first) and its colour texture detached as a texture.
    device->SetRenderTargets(nullptr, nullptr, -1);
    const std::vector<std::string> names = gl->Names();
    // Finds the first query of the return, which asks GL what is bound. An error pending from
    // earlier would be mistaken for a failure of that query, hence the glGetError that must come
    // right before it.
    const auto read = std::find(names.begin(), names.end(), "glGetIntegerv");
    ASSERT_NE(read, names.end());
    EXPECT_EQ(*(read - 1), "glGetError");
    // The single call is the detaching, since the records were cleared after the texture had been
    // attached. Leaving the texture attached would keep it tied to the framebuffer while it is
    // sampled on the screen.
    EXPECT_EQ(Args("glFramebufferTexture2DOES").size(), 1u);
    EXPECT_TRUE(Args("glFramebufferRenderbufferOES", GL_COLOR_ATTACHMENT0_OES).empty());
    GLint bound = 0;
    raw.glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    EXPECT_EQ(GLuint(bound), context->GetFramebuffer());

    // The shell's framebuffer rebuilt under a new name (a rotation): the
    // return asks for it again.
    GLuint rotated = 0, colorBuffer = 0;
    // The second framebuffer is made with raw calls, out of the device's sight, just as a platform
    // shell would do it. The old binding is put back afterwards so that the device's idea of what
    // is bound still holds.
    raw.glGenFramebuffersOES(1, &rotated);
    raw.glGenRenderbuffersOES(1, &colorBuffer);
    raw.glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorBuffer);
    raw.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, kSize, kSize);
    raw.glBindFramebufferOES(GL_FRAMEBUFFER_OES, rotated);
    raw.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, colorBuffer);
    raw.glBindFramebufferOES(GL_FRAMEBUFFER_OES, context->GetFramebuffer());
    platform.framebuffer = rotated;
    // The new name is asked for on the way back to the screen, so the device has to leave the
    // screen first. A second request for the screen would not do.
    device->SetRenderTargets(s.color, s.depth, 0);
    device->SetRenderTargets(nullptr, nullptr, -1);
    raw.glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    EXPECT_EQ(GLuint(bound), rotated);
    // The texture drawn into shows on the new screen.
    ClearTo(0, 0, 0);
    TestStage stage;
    // The name given to CreateColorSurface is an ordinary texture that a stage can sample, so the
    // green drawn earlier has to appear on a screen just cleared to black.
    stage.texture = texture;
    TextureCombiners* combiners = device->CreateTextureCombiners(1, AsStages(&stage), nullptr, false, false);
    device->SetTextureCombiners(combiners, nullptr);
    DrawFullScreen();
    uint8_t rgba[4] = {0, 0, 0, 0};
    ASSERT_TRUE(device->ReadPixels(kSize / 2, kSize / 2, 1, 1, rgba));
    EXPECT_EQ((Pixel{rgba[0], rgba[1], rgba[2], rgba[3]}), (Pixel{0, 255, 0, 255}));
    device->DeleteTextureCombiners(combiners);

    // Destroying the active surface: the warning, and the screen bound again.
    LogCapture log;
    device->SetRenderTargets(s.color, s.depth, 0);
    device->DestroySurface(s.color, s.colorBytes);
    EXPECT_EQ(log.Count("RenderTexture warning: Destroying active render texture. Switching to main context."), 1);
    EXPECT_EQ(device->GetActiveColorSurface(), nullptr);
    raw.glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &bound);
    // The switch forced by the destruction must ask the platform as well, and so arrive at the
    // rebuilt framebuffer and not at the first one.
    EXPECT_EQ(GLuint(bound), rotated);
    device->DestroySurface(s.depth, s.depthBytes);
    platform.framebuffer = context->GetFramebuffer();
    // The context's framebuffer is bound before the other one is deleted. These raw calls leave
    // the device's cached state out of date, which is why it is reset at the end.
    raw.glBindFramebufferOES(GL_FRAMEBUFFER_OES, context->GetFramebuffer());
    raw.glDeleteFramebuffersOES(1, &rotated);
    raw.glDeleteRenderbuffersOES(1, &colorBuffer);
    device->ResetCachedState();
}

TEST_F(GlesDeviceTest, CopyingTheFramebufferIntoASurface)
{
    // The screen: left half red, right half blue.
    ClearTo(0, 0, 1);
    // The clear obeys the scissor, so the second ClearTo paints columns 0 to 7 red and leaves 8 to
    // 15 blue.
    device->SetScissorRect(0, 0, kSize / 2, kSize);
    ClearTo(1, 0, 0);
    device->DisableScissor();

    SurfacePair s;
    const TextureID texture = device->CreateTextureID();
    s.color = device->CreateColorSurface(texture, 8, 8, kRTFormatARGB32, true, false, false, s.colorBytes);
    s.depth = device->CreateDepthSurface(0, 8, 8, kDepthFormat16, true, false, s.depthBytes);
    // The 8x8 rectangle from the right half.
    device->CopyFramebufferToSurface(s.color, s.depth, kSize / 2, 0, 8, 8);
    // Target and level come first, then the place in the texture (0, 0), then the source corner
    // (8, 0) and the size 8x8.
    EXPECT_EQ(Args("glCopyTexSubImage2D"),
              (std::vector<std::vector<int64_t>>{{GL_TEXTURE_2D, 0, 0, 0, kSize / 2, 0, 8, 8}}));
    ClearTo(0, 0, 0);
    TestStage stage;
    stage.texture = texture;
    TextureCombiners* combiners = device->CreateTextureCombiners(1, AsStages(&stage), nullptr, false, false);
    device->SetTextureCombiners(combiners, nullptr);
    DrawFullScreen();
    // This pixel lies in what was the red half before the screen was cleared. Blue here means that
    // the copied rectangle came from the right half and now fills the screen.
    EXPECT_EQ(ReadPixel(1, 1), (Pixel{0, 0, 255, 255}));
    device->DeleteTextureCombiners(combiners);
    device->DestroySurface(s.color, s.colorBytes);
    device->DestroySurface(s.depth, s.depthBytes);
}

// --- Vertex buffers ---

namespace
{
// A quad covering the viewport, with positions, normals (pointing along +z)
// and colours as the test asks.
struct QuadMesh
{
    float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    uint8_t colors[16];
    // Two triangles that share the diagonal from vertex 0 to vertex 2. The first covers the lower
    // right half and the second the upper left, which the 32-bit index test uses to see which one
    // was drawn.
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};

    explicit QuadMesh(uint8_t r = 255, uint8_t g = 0, uint8_t b = 0)
    {
        for (int v = 0; v < 4; ++v)
        {
            colors[v * 4] = r;
            colors[v * 4 + 1] = g;
            colors[v * 4 + 2] = b;
            colors[v * 4 + 3] = 255;
        }
    }
    // The returned data points into this mesh and owns nothing, so the mesh must outlive it. A
    // null channel means that the mesh does not have it, and the channels present decide the
    // vertex size: 12 bytes of position, 12 of normal and 4 of colour.
    VertexBufferData Data(bool withNormals, bool withColors)
    {
        VertexBufferData data;
        data.vertexCount = 4;
        data.channels[kVertexChannelVertex] = positions;
        data.channels[kVertexChannelNormal] = withNormals ? normals : nullptr;
        data.channels[kVertexChannelColor] = withColors ? colors : nullptr;
        data.indices.indices = indices;
        data.indices.count = 6;
        return data;
    }
};

// Each pair names a mesh channel and the shader input it feeds. A channel that is not listed stays
// unbound, so a draw with this binding does not set it up even if the mesh has it.
ChannelAssigns Binding(std::initializer_list<std::pair<int, int>> channelToInput)
{
    ChannelAssigns channels;
    for (const auto& [channel, input] : channelToInput)
        channels.Bind(channel, input);
    return channels;
}
} // namespace

TEST_F(GlesDeviceTest, StaticBuffersFeedTheClientArraysTheBindingWants)
{
    QuadMesh mesh;
    VBO* vbo = device->CreateVBO();
    vbo->UpdateVertexData(mesh.Data(false, true));
    vbo->UpdateIndexData(mesh.Data(false, true));
    // Position and colour are interleaved as 12 + 4 = 16 bytes a vertex, for four vertices.
    EXPECT_EQ(vbo->GetVertexDataSize(), 4u * 16u);
    EXPECT_FALSE(vbo->IsVertexBufferLost());

    // The pass binds normals the mesh lacks: no normal array for this draw.
    const ChannelAssigns withNormals = Binding({{kVertexChannelVertex, kShaderInputVertex},
                                                {kVertexChannelNormal, kShaderInputNormal},
                                                {kVertexChannelColor, kShaderInputColor}});
    ClearTo(0, 0, 0);
    gl->calls.clear();
    vbo->DrawVBO(withNormals, 0, 6, false, 2, 0, 4, 1u << kVertexChannelNormal);
    EXPECT_EQ(Args("glEnableClientState").size(), 2u) << "vertex and colour";
    for (const auto& call : Args("glEnableClientState"))
        EXPECT_NE(call[0], GL_NORMAL_ARRAY);
    // Leaving the normal array enabled would make GL read normals from wherever the array last
    // pointed, so the state is checked in GL as well as in the calls.
    EXPECT_FALSE(IsEnabled(GL_NORMAL_ARRAY));
    EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(device->GetFrameStats().GetDrawStats().calls, 1);
    device->DeleteVBO(vbo);
}

// A mesh read from a file may have 32-bit indices: drawn as such where the
// context has them (Mesa does), refused with one error and not drawn where
// it does not.
TEST_F(GlesDeviceTest, ThirtyTwoBitIndicesDrawWithTheExtensionAndNothingWithoutIt)
{
    QuadMesh mesh;
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    VertexBufferData data = mesh.Data(false, true);
    data.indices.indices = indices;
    // Sets the width for the index data as a whole. Byte offsets into it count in fours, so byte
    // 12 is index 3, the start of the second triangle.
    data.indices.bytesPerIndex = 4;
    const ChannelAssigns channels =
        Binding({{kVertexChannelVertex, kShaderInputVertex}, {kVertexChannelColor, kShaderInputColor}});
    ASSERT_TRUE(GetGraphicsCaps().has32BitIndices);
    for (const bool supported : {true, false})
    {
        SCOPED_TRACE(supported ? "with the extension" : "without it");
        // The capability is switched in the global table and the buffer is made afterwards, so
        // each round sees one setting from upload to draw. TearDown restores the table.
        GetGraphicsCaps().has32BitIndices = supported;
        LogCapture log;
        VBO* vbo = device->CreateVBO();
        vbo->UpdateVertexData(data);
        vbo->UpdateIndexData(data);
        EXPECT_EQ(log.Count("32-bit indices"), supported ? 0 : 1);
        ClearTo(0, 0, 0);
        gl->calls.clear();
        // The second triangle alone (from byte 12): the upper-left half.
        vbo->DrawVBO(channels, 12, 3, false, 1, 0, 4, 0);
        // Pixel (4, 12) lies in the second triangle and (12, 4) in the first, with y counted from
        // the bottom. The first must stay black in both rounds, as its indices come before the
        // offset.
        EXPECT_EQ(ReadPixel(4, kSize - 4), supported ? (Pixel{255, 0, 0, 255}) : (Pixel{0, 0, 0, 255}));
        EXPECT_EQ(ReadPixel(kSize - 4, 4), (Pixel{0, 0, 0, 255}));
        EXPECT_EQ(Args("glDrawElements").size(), supported ? 1u : 0u);
        // Counts all messages and not just the expected one, so the draw that is dropped must not
        // log a second time.
        EXPECT_EQ(log.Size(), supported ? 0u : 1u);
        device->DeleteVBO(vbo);
    }
}

TEST_F(GlesDeviceTest, GeneratingUnitsTakePositionsOrNormalsAsCoordinates)
{
    QuadMesh mesh;
    VBO* vbo = device->CreateVBO();
    vbo->UpdateVertexData(mesh.Data(true, true));
    vbo->UpdateIndexData(mesh.Data(true, true));
    // The pass asks for positions alone, so a texture coordinate array can come only from the
    // unit's generating mode and not from the binding.
    const ChannelAssigns positionsOnly = Binding({{kVertexChannelVertex, kShaderInputVertex}});
    const TextureID texture = MakeTexture(255, 255, 255);
    device->SetTexture(1, texture, kTexDim2D);
    struct Case
    {
        TexGenMode mode;
        int64_t offset; // of the channel fed, within the interleaved vertex
    };
    // A vertex is 12 bytes of position, 12 of normal and 4 of colour, 28 in all. Sphere mapping
    // needs the normals, at byte 12, and object mode the positions, at byte 0.
    for (const Case& c : {Case{kTexGenSphereMap, 12}, Case{kTexGenObject, 0}})
    {
        device->SetTextureTransform(1, kTexDim2D, c.mode, true, nullptr);
        gl->calls.clear();
        vbo->DrawVBO(positionsOnly, 0, 6, false, 2, 0, 4, 0);
        const auto pointers = Args("glTexCoordPointer");
        ASSERT_EQ(pointers.size(), 1u) << "mode " << c.mode;
        EXPECT_EQ(pointers[0][0], 3) << "three components";
        EXPECT_EQ(pointers[0][2], 28) << "the interleaved stride";
        ASSERT_EQ(gl->calls.back().name, "glDrawElements");
        for (const RecordingGlesApi::Call& call : gl->calls)
        {
            if (call.name == "glTexCoordPointer")
            {
                // With a buffer bound, GL takes the pointer argument as a byte offset into it. It
                // is therefore read from the call's pointer field and compared as a number.
                EXPECT_EQ(reinterpret_cast<intptr_t>(call.args[3].p), c.offset) << "mode " << c.mode;
            }
        }
        // The mask has one bit per coordinate array starting at unit 0, so shifting by one gives
        // the bit of unit 1, the unit set up here.
        EXPECT_NE(device->GetClientArrayMask() & (GfxDeviceGLES::kClientArrayTexCoord0 << 1), 0u);
        // The array is really on, also for the second draw, which finds it
        // left on by the first: a unit reading the current coordinate instead
        // of the positions samples one texel for the whole draw.
        gl->glClientActiveTexture(GL_TEXTURE1);
        EXPECT_TRUE(gl->glIsEnabled(GL_TEXTURE_COORD_ARRAY)) << "mode " << c.mode;
    }
    device->DeleteVBO(vbo);
}

TEST_F(GlesDeviceTest, DynamicChunksByRenderMode)
{
    DynamicVBO& dynamic = device->GetDynamicVBO();
    const uint32_t mask = (1u << kVertexChannelVertex) | (1u << kVertexChannelColor);
    const ChannelAssigns binding =
        Binding({{kVertexChannelVertex, kShaderInputVertex}, {kVertexChannelColor, kShaderInputColor}});
    void* vertices = nullptr;
    void* indices = nullptr;
    // The mask says which channels a vertex carries, and the two numbers are how many vertices and
    // indices are wanted. Zero indices leave the index pointer null, even in the indexed mode.
    ASSERT_TRUE(dynamic.GetChunk(mask, 0, 0, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    EXPECT_NE(vertices, nullptr);
    EXPECT_EQ(indices, nullptr) << "no indices asked for";
    // Vertices but no indices in mode 0: dropped, nothing drawn.
    dynamic.ReleaseChunk(4, 0);
    gl->calls.clear();
    dynamic.DrawChunk(binding, 2);
    EXPECT_TRUE(Take().empty());

    // Two quads: 12 indices of the shared quad list, which also draw.
    ClearTo(0, 0, 0);
    ASSERT_TRUE(dynamic.GetChunk(mask, 8, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    // Has to match the interleaving that the mask asks for, position then colour, 16 bytes without
    // padding. Other channels in the mask would shift everything written through this struct.
    struct Vertex
    {
        float x, y, z;
        uint8_t rgba[4];
    };
    Vertex* out = static_cast<Vertex*>(vertices);
    // The corners of a quad covering the left half, x from -1 to 0. Adding the quad's number moves
    // the second one to 0 to 1, so the two fill the screen together.
    const float corners[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    for (int quad = 0; quad < 2; ++quad)
        for (int v = 0; v < 4; ++v)
            out[quad * 4 + v] = {corners[v][0] + quad, corners[v][1], 0, {0, 255, 0, 255}};
    dynamic.ReleaseChunk(8, 0);
    gl->calls.clear();
    dynamic.DrawChunk(binding, 4);
    ASSERT_EQ(Args("glDrawElements").size(), 1u);
    // Two quads make four triangles of three indices each. The caller supplied none, so the count
    // comes from the number of vertices released: 8 / 4 x 6 = 12.
    EXPECT_EQ(Args("glDrawElements")[0][1], 12);
    EXPECT_EQ(ReadPixel(2, kSize / 2), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(kSize - 2, kSize / 2), (Pixel{0, 255, 0, 255}));

    // More quads than the shared list covers are refused.
    EXPECT_FALSE(dynamic.GetChunk(mask, 65524, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    // 65520 vertices are 16380 quads and still fit, while the 65524 above are one quad more. The
    // accepted chunk is released with nothing in it, so no chunk stays open when the device goes
    // away.
    EXPECT_TRUE(dynamic.GetChunk(mask, 65520, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
    dynamic.ReleaseChunk(0, 0);
}

TEST_F(GlesDeviceTest, AContextLossRebuildsBuffersAndTheSameDrawGivesTheSamePixels)
{
    // This hook is how ReloadResources gets to the vertex buffers. Without it the static buffer
    // would not be made again from its copy.
    SetGfxResourceReloadHook(kGfxResourceVertexBuffers, &ResetAllVBOs);
    QuadMesh mesh(0, 0, 255);
    VBO* vbo = device->CreateVBO();
    vbo->UpdateVertexData(mesh.Data(false, true));
    vbo->UpdateIndexData(mesh.Data(false, true));
    const ChannelAssigns binding =
        Binding({{kVertexChannelVertex, kShaderInputVertex}, {kVertexChannelColor, kShaderInputColor}});
    ClearTo(0, 0, 0);
    vbo->DrawVBO(binding, 0, 6, false, 2, 0, 4, 0);
    const Pixel before = ReadPixel(kSize / 2, kSize / 2);
    EXPECT_EQ(before, (Pixel{0, 0, 255, 255}));
    GfxLight light;
    // Light 2 is switched on so that the reload has a light to switch off. The draw before it
    // plays the same part for the vertex and colour arrays.
    device->SetLight(2, light);
    // The dynamic buffer grown past its first size.
    void* vertices = nullptr;
    void* indices = nullptr;
    DynamicVBO& grown = device->GetDynamicVBO();
    ASSERT_TRUE(
        grown.GetChunk(1u << kVertexChannelVertex, 4000, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    grown.ReleaseChunk(0, 0);
    EXPECT_GT(static_cast<DynamicGLESVBO&>(grown).GetVertexCapacity(), DynamicGLESVBO::kInitialVertexBytes);

    gl->calls.clear();
    device->ReloadResources();
    // The buffer was made again from its copy.
    EXPECT_EQ(Count("glGenBuffers"), 1);
    ASSERT_EQ(Args("glBufferData").size(), 1u);
    // Four vertices of 16 bytes. The size is that of the first upload, although the test never
    // passes the mesh again.
    EXPECT_EQ(Args("glBufferData")[0][1], 64);
    EXPECT_FALSE(IsEnabled(GL_LIGHT2));
    // The context was not really lost, so GL still has whatever was switched on before. These
    // checks show that the reload brings GL to the same state as the device's cleared record, and
    // does not just forget.
    EXPECT_FALSE(IsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(IsEnabled(GL_COLOR_ARRAY));
    EXPECT_EQ(device->GetClientArrayMask(), 0u);
    // The dynamic buffer was deleted: the next one starts at its first size.
    EXPECT_EQ(static_cast<DynamicGLESVBO&>(device->GetDynamicVBO()).GetVertexCapacity(),
              DynamicGLESVBO::kInitialVertexBytes);

    device->SetViewport(0, 0, kSize, kSize);
    ClearTo(0, 0, 0);
    // Draws without another UpdateVertexData, so the pixels can come only from the data the buffer
    // kept for itself.
    vbo->DrawVBO(binding, 0, 6, false, 2, 0, 4, 0);
    EXPECT_EQ(ReadPixel(kSize / 2, kSize / 2), before);
    device->DeleteVBO(vbo);
}

namespace
{
// Names for buffers and vertex array objects from a GL table with nothing
// behind it.
class NamingGlesApi final : public GlesApiForwarder
{
public:
    explicit NamingGlesApi(GlesApi& inner) : GlesApiForwarder(inner) {}
    std::vector<std::string> names;
    void glGenBuffers(GLsizei n, GLuint* out) override
    {
        // The names are made here and the call is not forwarded, so it has to be recorded by hand.
        // Both kinds of object draw from one counter that starts at 1, so no name is 0, which GL
        // uses for no object, and none is given twice.
        OnCall("glGenBuffers", {});
        for (GLsizei i = 0; i < n; ++i)
            out[i] = ++m_Next;
    }
    void glGenVertexArraysOES(GLsizei n, GLuint* out) override
    {
        OnCall("glGenVertexArraysOES", {});
        for (GLsizei i = 0; i < n; ++i)
            out[i] = ++m_Next;
    }

protected:
    void OnCall(const char* name, const std::vector<GlesCallArg>&) override { names.push_back(name); }

private:
    GLuint m_Next = 0;
};
} // namespace

TEST(GlesVertexArrayTest, AStaticBufferKeepsOneVertexArrayObjectPerBindingUntilItsDataChanges)
{
    ResetGraphicsCaps();
    GraphicsCaps& caps = GetGraphicsCaps();
    // There is no context to probe, so the capabilities are written by hand, and the device is
    // constructed directly and not through Create, which would probe. The table is global and
    // there is no fixture here, so the test resets it both before and after.
    caps.maxTextureUnits = 2;
    caps.gles.hasVertexArrayObject = true;
    GlesApiDirect nothing;
    NamingGlesApi gl(nothing);
    {
        testing::internal::CaptureStdout();
        // The inner block ends the device's life before the capabilities are reset and before the
        // API wrapper it calls goes away.
        GfxDeviceGLES device(gl);
        testing::internal::GetCapturedStdout();
        QuadMesh mesh;
        GLESVBO& vbo = *static_cast<GLESVBO*>(device.CreateVBO());
        vbo.UpdateVertexData(mesh.Data(true, true));
        vbo.UpdateIndexData(mesh.Data(true, true));
        const ChannelAssigns binding = Binding({{kVertexChannelVertex, kShaderInputVertex},
                                                {kVertexChannelNormal, kShaderInputNormal},
                                                {kVertexChannelColor, kShaderInputColor}});
        // Counts over the whole test, since the names are never cleared. Each expectation below is
        // therefore a running total: 1 after two equal draws, 2 after new data, and still 2 after
        // the crossed binding.
        auto generated = [&] { return std::count(gl.names.begin(), gl.names.end(), "glGenVertexArraysOES"); };
        vbo.DrawVBO(binding, 0, 6, false, 2, 0, 4, 0);
        vbo.DrawVBO(binding, 0, 6, false, 2, 0, 4, 0);
        EXPECT_EQ(generated(), 1);
        EXPECT_EQ(vbo.GetVertexArrayCount(), 1u);
        // The second draw bound the object and set up no array.
        const auto lastSetup = std::find(gl.names.rbegin(), gl.names.rend(), "glVertexPointer");
        const auto lastDraw = std::find(gl.names.rbegin(), gl.names.rend(), "glDrawElements");
        EXPECT_GT(lastSetup - gl.names.rbegin(), lastDraw - gl.names.rbegin()) << "no set-up before the last draw";

        // A vertex array object remembers the array pointers as they were set up. After an update
        // those may no longer describe the buffer, so keeping the object would risk drawing from
        // the old layout, even for equal data as here.
        vbo.UpdateVertexData(mesh.Data(true, true));
        vbo.DrawVBO(binding, 0, 6, false, 2, 0, 4, 0);
        EXPECT_EQ(generated(), 2) << "new data, new object";
        // A binding that reorders channels never uses one.
        const ChannelAssigns crossed =
            Binding({{kVertexChannelVertex, kShaderInputVertex}, {kVertexChannelNormal, kShaderInputTexCoord0}});
        vbo.DrawVBO(crossed, 0, 6, false, 2, 0, 4, 0);
        EXPECT_EQ(generated(), 2);

        // After a context loss the buffer is made again and the objects are
        // forgotten.
        vbo.RecreateBuffers();
        EXPECT_EQ(vbo.GetVertexArrayCount(), 0u);
        EXPECT_NE(vbo.GetBuffer(), 0u);
        device.DeleteVBO(&vbo);
    }
    ResetGraphicsCaps();
}

namespace
{
// The query is installed as a plain function, which can carry no state of its own, so its answer
// lives in a global that the test flips.
bool gInsideVertexLitLoop = false;
bool InsideVertexLitLoopForTests()
{
    return gInsideVertexLitLoop;
}
} // namespace

TEST_F(GlesDeviceTest, TheVertexLitLoopSkipsASetAndSheetAppliedLast)
{
    EXPECT_FALSE(IsInsideVertexLitLoop()) << "nothing installed: never inside";
    TestStage stage;
    stage.texture = MakeTexture(255, 255, 255);
    TextureCombiners* combiners = device->CreateTextureCombiners(1, AsStages(&stage), nullptr, false, false);
    device->SetTextureCombiners(combiners, nullptr);
    device->SetTextureCombiners(combiners, nullptr);
    EXPECT_EQ(library.appliedStages, 2) << "outside the loop every set applies its stages";

    SetInsideVertexLitLoopQuery(&InsideVertexLitLoopForTests);
    gInsideVertexLitLoop = true;
    // The set and the null property sheet are the same as in the last call, so inside the loop the
    // stages are not applied again and the count stays at 2.
    device->SetTextureCombiners(combiners, nullptr);
    EXPECT_EQ(library.appliedStages, 2);
    // Needed when something else may have changed the textures or stages since the set was
    // applied, because inside the loop the device compares just the set and the sheet.
    device->ForgetAppliedCombiners();
    device->SetTextureCombiners(combiners, nullptr);
    EXPECT_EQ(library.appliedStages, 3) << "forgotten: applied again";
    gInsideVertexLitLoop = false;
    // The fixture's TearDown does not cover the query, so the test removes it itself. Later tests
    // would otherwise run with the function still installed.
    SetInsideVertexLitLoopQuery(nullptr);
    device->DeleteTextureCombiners(combiners);
}

TEST_F(GlesDeviceTest, ReturningToTheScreenDetachesARenderBufferAsARenderBuffer)
{
    GlesApi& raw = context->GetApi();
    SurfacePair s;
    s.color =
        device->CreateColorSurface(device->CreateTextureID(), 8, 8, kRTFormatARGB32, true, false, false, s.colorBytes);
    s.depth = device->CreateDepthSurface(0, 8, 8, kDepthFormat16, true, false, s.depthBytes);
    // The device has to be away from the screen in its own record, or the return below would count
    // as the same target again and do nothing.
    device->SetRenderTargets(s.color, s.depth, 0);
    // Someone bound a framebuffer with a colour render buffer behind the
    // device's back.
    GLuint framebuffer = 0, colorBuffer = 0;
    raw.glGenFramebuffersOES(1, &framebuffer);
    raw.glGenRenderbuffersOES(1, &colorBuffer);
    raw.glBindRenderbufferOES(GL_RENDERBUFFER_OES, colorBuffer);
    raw.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, GL_RGBA8_OES, 8, 8);
    raw.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    raw.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES, colorBuffer);
    gl->calls.clear();
    device->SetRenderTargets(nullptr, nullptr, -1);
    // The device knows its surface as a texture, yet GL now has a render buffer attached. The
    // matching call shows that the kind of attachment is read from GL and not taken from the
    // surface.
    EXPECT_EQ(Args("glFramebufferRenderbufferOES", GL_COLOR_ATTACHMENT0_OES).size(), 1u);
    EXPECT_TRUE(Args("glFramebufferTexture2DOES").empty());
    GLint type = -1;
    // The device is back on the screen by now, so the other framebuffer is bound once more to look
    // at its attachment. The screen is bound again before the objects are deleted, which keeps GL
    // in step with what the device believes.
    raw.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer);
    raw.glGetFramebufferAttachmentParameterivOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES,
                                                 GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_OES, &type);
    EXPECT_EQ(type, GL_NONE) << "detached";
    raw.glBindFramebufferOES(GL_FRAMEBUFFER_OES, context->GetFramebuffer());
    raw.glDeleteFramebuffersOES(1, &framebuffer);
    raw.glDeleteRenderbuffersOES(1, &colorBuffer);
    device->DestroySurface(s.color, s.colorBytes);
    device->DestroySurface(s.depth, s.depthBytes);
}
