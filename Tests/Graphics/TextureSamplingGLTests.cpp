// Texture environments on a headless OpenGL ES 2.0 context: a GLSL program's
// sampler finds its texture through the property sheets and the device's
// built-in environments, as the installed bridge resolves and applies them.
// Texture upload is not built yet: the test fills each texture's GL name
// through the GL table itself.
#include "External/prismal/Library/devicebridge.h"
#include "External/prismal/Library/properties.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/Graphics/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Prismal::PropertySheet;
using Prismal::TexEnv;

namespace
{
// The property-sheet bridge with the one answer the passes will give: the
// program of a sub-program record.
class ProgramRecordBridge final : public ShaderLibraryBridge
{
public:
    GpuProgram* GetGpuProgram(const Prismal::SubProgram* record) const override
    {
        return reinterpret_cast<const TestSubProgram*>(record)->program;
    }
    float GetFloat(const Prismal::PropertySheet* sheet, FastPropertyName name) const override
    {
        return Sheets().GetFloat(sheet, name);
    }
    Vector4f GetVector(const Prismal::PropertySheet* sheet, FastPropertyName name) const override
    {
        return Sheets().GetVector(sheet, name);
    }
    Matrix4x4f GetMatrix(const Prismal::PropertySheet* sheet, FastPropertyName name) const override
    {
        return Sheets().GetMatrix(sheet, name);
    }
    const Prismal::PropertySheet* GetGlobalPropertySheet() const override { return Sheets().GetGlobalPropertySheet(); }
    void ApplyTextureProperty(GfxDevice& device, int unit, const Prismal::PropertySheet* sheet, FastPropertyName name,
                              TextureDimension dim) const override
    {
        Sheets().ApplyTextureProperty(device, unit, sheet, name, dim);
    }
    bool ApplyTextureStage(GfxDevice& device, const Prismal::TextureStage* stages, int index,
                           const Prismal::PropertySheet* sheet, TextureStageSetup& out) const override
    {
        return Sheets().ApplyTextureStage(device, stages, index, sheet, out);
    }

private:
    static const ShaderLibraryBridge& Sheets() { return Prismal::GetPropertySheetBridge(); }
};

class TestPlatformForSampling final : public GlesDevicePlatform
{
};

const char kSampleMainTex[] = "uniform sampler2D _MainTex;\n"
                              "varying highp vec2 uv;\n"
                              "#ifdef VERTEX\n"
                              "attribute highp vec4 _glesVertex;\nattribute highp vec4 _glesMultiTexCoord0;\n"
                              "void main() { gl_Position = _glesVertex; uv = _glesMultiTexCoord0.xy; }\n"
                              "#endif\n#ifdef FRAGMENT\n"
                              "void main() { gl_FragColor = texture2D(_MainTex, uv); }\n"
                              "#endif\n";

class TextureSamplingTest : public Gles20FramebufferTest
{
protected:
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterShaderClasses, &DeclareTextureTestClasses);
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        device.reset(GfxDeviceGLES20::Create(context->GetApi(), &platform));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(device.get());
        device->SetViewport(0, 0, kSize, kSize);
        // After the device, so its built-in slots get their environments.
        Prismal::InitializeGlobalProperties();
        // Sub-program lookup comes with the passes; until then the test answers it.
        SetShaderLibraryBridge(&bridge);
    }

    void TearDown() override
    {
        for (int32_t instanceID : textures)
            if (Object* texture = Object::LookupInstanceID(instanceID))
                Object::Destroy(texture);
        program.reset();
        Prismal::CleanupGlobalProperties();
        SetGfxDevice(nullptr);
        if (device)
        {
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        device.reset();
        context.reset();
        ResetGraphicsCaps();
    }

    // A 1x1 texture object whose GL texture is its own identifier.
    TestTexture* MakeColoredTexture(uint8_t r, uint8_t g, uint8_t b)
    {
        TestTexture* texture =
            static_cast<TestTexture*>(Object::CreateByClassID(kTestTextureClassID, 0, nullptr, kCreateObjectDefault));
        textures.push_back(texture->GetInstanceID());
        GlesApi& raw = context->GetApi();
        const uint8_t texel[4] = {r, g, b, 255};
        raw.glActiveTexture(GL_TEXTURE0);
        raw.glBindTexture(GL_TEXTURE_2D, texture->GetTextureID());
        raw.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        raw.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        raw.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        raw.glBindTexture(GL_TEXTURE_2D, 0);
        device->ResetCachedState();
        device->SetViewport(0, 0, kSize, kSize);
        return texture;
    }

    // The colour a full-screen draw with the sampling program and the sheet leaves.
    Pixel DrawWith(const PropertySheet* sheet)
    {
        subProgram.program = program.get();
        device->SetPrograms(AsSubProgram(subProgram), nullptr, sheet);
        ClearTo(0, 0, 0);
        DrawFullScreen();
        return ReadPixel(kSize / 2, kSize / 2);
    }

    ProgramRecordBridge bridge;
    TestPlatformForSampling platform;
    std::unique_ptr<GlslGpuProgramGLES20> program;
    TestSubProgram subProgram;
    std::vector<int32_t> textures;
};
} // namespace

TEST_F(TextureSamplingTest, ADrawSamplesTheSheetThenTheGlobalSheetThenABuiltinSlot)
{
    program = std::make_unique<GlslGpuProgramGLES20>(kSampleMainTex, *device);
    ASSERT_TRUE(program->IsSupported());
    TestTexture* red = MakeColoredTexture(255, 0, 0);
    TestTexture* green = MakeColoredTexture(0, 255, 0);
    TestTexture* blue = MakeColoredTexture(0, 0, 255);

    // The material's own texture.
    PropertySheet material;
    material.SetTexture(FastPropertyName("_MainTex"), red);
    EXPECT_EQ(DrawWith(&material), (Pixel{255, 0, 0, 255}));

    // Unbound there, the global sheet's.
    material.SetTexture(FastPropertyName("_MainTex"), nullptr);
    Prismal::GetGlobalPropertySheet()->SetTexture(FastPropertyName("_MainTex"), green);
    EXPECT_EQ(DrawWith(&material), (Pixel{0, 255, 0, 255}));

    // A property declared with the default "white" takes the device's
    // built-in environment first.
    PropertySheet declared;
    declared.GetOrCreateTexEnv(FastPropertyName("_MainTex")).texEnv =
        std::make_unique<TexEnv>("white", "", kTexDim2D, 0);
    TexEnv* white = device->GetBuiltinParamValues().GetTexEnvParam(kShaderTexWhite);
    ASSERT_NE(white, nullptr);
    white->AssignTexture(blue);
    EXPECT_EQ(DrawWith(&declared), (Pixel{0, 0, 255, 255}));
    // A draw without a sheet reads the global one.
    EXPECT_EQ(DrawWith(nullptr), (Pixel{0, 255, 0, 255}));
}
