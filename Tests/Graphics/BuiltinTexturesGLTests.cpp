// The built-in textures on the OpenGL ES 2.0 device of a headless context:
// each is drawn on its own quad, probe pixels show what the device holds, and
// the frame is written as a PNG for a person to look at.
#include "External/prismal/Library/properties.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/DefaultTextures.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/GfxDevice/Gles20FramebufferTest.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"
#include "Tests/Graphics/TextureTestSupport.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
// uv runs 0..1 across the viewport; `swizzle` picks what is shown.
std::string SampleProgram(const char* swizzle)
{
    // One source serves both stages, chosen by the VERTEX and FRAGMENT defines. The swizzle is
    // pasted in front of the constant 1.0, so it must supply exactly three components, such as
    // "t.rgb" or "t.aaa". Alpha is thus 1 whatever the texture holds, and uv comes from the
    // position: -1 maps to 0 and 1 maps to 1.
    return std::string("uniform sampler2D _MainTex;\n"
                       "varying highp vec2 uv;\n"
                       "#ifdef VERTEX\n"
                       "attribute highp vec4 _glesVertex;\n"
                       "void main() { gl_Position = _glesVertex; uv = _glesVertex.xy * 0.5 + 0.5; }\n"
                       "#endif\n#ifdef FRAGMENT\n"
                       "void main() { lowp vec4 t = texture2D(_MainTex, uv); gl_FragColor = vec4(") +
           swizzle + ", 1.0); }\n#endif\n";
}

// Tells the device which framebuffer counts as the system one. The device is given a pointer to
// this object, so the fixture keeps it as a member for as long as the device is in use.
class BuiltinTexturesGLFramebufferPlatform final : public GlesDevicePlatform
{
public:
    // Stays 0 until a context exists; it has to be filled in again whenever the context is
    // replaced.
    GLuint framebuffer = 0;
    GLuint GetSystemFramebuffer() const override { return framebuffer; }
};

// Holds a headless context, a device on it and two programs that show either the colour or the
// alpha of a texture. The tests bind a texture through the library bridge, draw it, and read
// pixels back.
class BuiltinTexturesGLTest : public Gles20FramebufferTest
{
protected:
    // The order matters: the context supplies the framebuffer and the API, the device is created
    // from those, and the programs are built on the device.
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterShaderClasses, &DeclareTextureTestClasses);
        GlesContextSettings settings;
        settings.width = settings.height = kSize;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        platform.framebuffer = context->GetFramebuffer();
        SetShaderLibraryBridge(&library);
        testing::internal::CaptureStdout(); // the probe prints the renderer and extensions
        device.reset(GfxDeviceGLES20::Create(context->GetApi(), &platform));
        testing::internal::GetCapturedStdout();
        SetGfxDevice(device.get());
        colourProgram = std::make_unique<GlslGpuProgramGLES20>(SampleProgram("t.rgb").c_str(), *device);
        alphaProgram = std::make_unique<GlslGpuProgramGLES20>(SampleProgram("t.aaa").c_str(), *device);
    }

    // Undoes SetUp in reverse: textures and programs go while the device and context they belong
    // to still exist. It also runs when SetUp ended early, which is why the device is tested
    // before use.
    void TearDown() override
    {
        CleanupBuiltinTextures();
        colourProgram.reset();
        alphaProgram.reset();
        SetShaderLibraryBridge(nullptr);
        SetGfxDevice(nullptr);
        if (device)
        {
            // Asked after the textures and programs are released, so errors raised by their
            // clean-up count too, and before the context goes away.
            EXPECT_EQ(context->GetApi().glGetError(), GLenum(GL_NO_ERROR));
        }
        device.reset();
        context.reset();
        ResetGraphicsCaps();
    }

    // The texture on the quadrant (qx, qy) of the framebuffer, 16 x 16 pixels.
    void DrawQuadrant(const Texture2D& texture, GlslGpuProgramGLES20& program, int qx, int qy)
    {
        // The viewport squeezes the full-screen quad into one quadrant, so uv still runs over the
        // whole texture. The shared sub-program is pointed at the chosen program just before it is
        // set.
        const int half = kSize / 2;
        device->SetViewport(qx * half, qy * half, half, half);
        library.textures["_MainTex"] = texture.GetTextureID();
        subProgram.program = &program;
        device->SetPrograms(AsSubProgram(subProgram), nullptr, nullptr);
        DrawFullScreen();
    }

    BuiltinTexturesGLFramebufferPlatform platform;
    std::unique_ptr<GlslGpuProgramGLES20> colourProgram;
    std::unique_ptr<GlslGpuProgramGLES20> alphaProgram;
    TestSubProgram subProgram;
    TempFolder folder;
};
} // namespace

TEST_F(BuiltinTexturesGLTest, TheTexturesDrawOnQuadsAndTheDefaultCubeExists)
{
    ASSERT_TRUE(colourProgram->IsSupported());
    // The default cube checked at the end is made only where cube maps are supported.
    ASSERT_TRUE(GetGraphicsCaps().hasCubemaps);
    InitializeBuiltinTextures();
    ASSERT_NE(GetBuiltinRedTexture(), nullptr);

    device->SetViewport(0, 0, kSize, kSize);
    // Blue matches none of the probed colours, so a quadrant that was not drawn fails its probe.
    ClearTo(0, 0, 1);
    DrawQuadrant(*GetBuiltinWhiteTexture(), *colourProgram, 0, 0);
    DrawQuadrant(*GetBuiltinRedTexture(), *colourProgram, 1, 0);
    DrawQuadrant(*GetBuiltinGrayscaleRampTexture(), *colourProgram, 0, 1);
    // The halo is an alpha-only texture, whose colour samples as black in OpenGL ES; the alpha
    // program shows its values as grey.
    DrawQuadrant(*GetBuiltinHaloTexture(), *alphaProgram, 1, 1);

    ExpectPixelNear(ReadPixel(3, 5), {255, 255, 255, 255});
    ExpectPixelNear(ReadPixel(20, 10), {255, 0, 0, 255});
    // The ramp filtered over 16 columns: (column + 0.5) x 16 - 0.5.
    ExpectPixelNear(ReadPixel(0, 20), {7, 7, 7, 255}, 2);
    // Texel x of the 256-wide ramp holds the value x, so column 8 samples at 8.5 x 16 - 0.5 =
    // 135.5. The tolerance of 2 absorbs filtering and rounding.
    ExpectPixelNear(ReadPixel(8, 20), {135, 135, 135, 255}, 2);
    ExpectPixelNear(ReadPixel(15, 20), {247, 247, 247, 255}, 2);
    // The halo: full in the middle, nothing in the corners.
    ExpectPixelNear(ReadPixel(24, 24), {254, 254, 254, 255}, 2);
    // The first pixel of the upper right quadrant: black rather than the blue of the clear, so the
    // quad did cover it with alpha 0.
    ExpectPixelNear(ReadPixel(16, 16), {0, 0, 0, 255});

    // The cube is not drawn; the test asks only that its identifier is set and that the device
    // knows it as a cube.
    const TextureID cube = GetDefaultTextureForDimension(kTexDimCUBE);
    EXPECT_NE(cube, 0u);
    EXPECT_TRUE(device->IsTexture(cube, kTexDimCUBE));
    EXPECT_TRUE(device->IsTexture(GetDefaultTextureForDimension(kTexDim2D), kTexDim2D));

    Image frame(kSize, kSize, kTexFormatRGBA32);
    ASSERT_TRUE(context->ReadPixels(0, 0, kSize, kSize, frame.GetImageData()));
    const std::string path = folder / "builtin-textures.png";
    ASSERT_TRUE(frame.WritePNGFile(path));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    // With the variable set, the frame is also copied to that folder, which must already exist.
    // Overwriting is asked for because copy_file otherwise fails when an earlier run left a file
    // there.
    if (const char* keep = std::getenv("VELTO_KEEP_TEST_FRAMES"))
        std::filesystem::copy_file(path, std::string(keep) + "/builtin-textures.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

// A device made after the global properties and the built-in textures (a
// second engine start in one process) gets the built-in environments and
// textures of its own: an environment falling back to "white" draws white.
TEST_F(BuiltinTexturesGLTest, ADeviceMadeLaterGetsTheBuiltinEnvironmentsAndTextures)
{
    // Brings up the properties and textures on the fixture's first device, so that the second
    // device below starts with both already in place.
    Prismal::InitializeGlobalProperties();
    SetShaderLibraryBridge(&library);
    InitializeBuiltinTextures();
    ASSERT_NE(GetBuiltinWhiteTexture(), nullptr);

    // Programs go before the device and the device before its context, as in TearDown.
    // CleanupBuiltinTextures is deliberately absent, since the later device has to cope with
    // textures that were already made.
    colourProgram.reset();
    alphaProgram.reset();
    SetGfxDevice(nullptr);
    device.reset();
    context.reset();
    GlesContextSettings settings;
    settings.width = settings.height = kSize;
    VELTO_CREATE_TEST_CONTEXT(context, settings);
    platform.framebuffer = context->GetFramebuffer();
    testing::internal::CaptureStdout();
    device.reset(GfxDeviceGLES20::Create(context->GetApi(), &platform));
    testing::internal::GetCapturedStdout();
    // No second InitializeBuiltinTextures call follows, so what the new device holds must come
    // from creating it or making it current.
    SetGfxDevice(device.get());
    colourProgram = std::make_unique<GlslGpuProgramGLES20>(SampleProgram("t.rgb").c_str(), *device);

    // With no texture assigned, the effective identifier can come only from the default named
    // "white".
    Prismal::TexEnv fallback("white", nullptr, kTexDim2D, 0);
    fallback.AssignTexture(nullptr);
    const TextureID white = fallback.GetEffectiveTextureID();
    ASSERT_NE(white, 0u);
    // A non-zero identifier could be a leftover from the first device; this asks the new one
    // whether it really has the texture.
    EXPECT_TRUE(device->IsTexture(white, kTexDim2D));
    device->SetViewport(0, 0, kSize, kSize);
    ClearTo(0, 0, 1);
    library.textures["_MainTex"] = white;
    subProgram.program = colourProgram.get();
    device->SetPrograms(AsSubProgram(subProgram), nullptr, nullptr);
    DrawFullScreen();
    // Two probes far apart on a full-size quad; the blue clear would read 0, 0, 255.
    ExpectPixelNear(ReadPixel(3, 5), {255, 255, 255, 255});
    ExpectPixelNear(ReadPixel(20, 20), {255, 255, 255, 255});

    // TearDown cleans up the textures once more but does not touch the global properties, so the
    // test has to release those itself.
    CleanupBuiltinTextures();
    Prismal::CleanupGlobalProperties();
}
