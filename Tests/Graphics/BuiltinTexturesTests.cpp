// The generated built-in textures: their pixels, the slots and default
// textures they fill, and that they are made once. On the recording device;
// the drawing of them on the OpenGL ES 2.0 device is in the GL tests.
#include "Runtime/Graphics/BuiltinTextures.h"

#include "External/prismal/Library/texenv.h"
#include "Runtime/Graphics/DefaultTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Graphics/TextureTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Generates the built-in textures on a recording device and checks pixels, shader slots and
// default textures without drawing. Each test picks its capabilities first and then calls
// InitializeBuiltinTextures, because the capabilities decide which default textures are made. The
// textures and capabilities are shared by the whole process, so TearDown drops the textures and
// restores the saved capabilities; otherwise the next test would find the work already done.
class BuiltinTexturesTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        m_SavedCaps = GetGraphicsCaps();
    }
    // The textures are dropped before the base fixture is torn down, while its device is still in
    // place.
    void TearDown() override
    {
        CleanupBuiltinTextures();
        GetGraphicsCaps() = m_SavedCaps;
        TextureFixture::TearDown();
    }
    // The OpenGL ES 2.0 answers: cube maps, no volumes.
    static void UseES20Caps()
    {
        GetGraphicsCaps().hasCubemaps = true;
        GetGraphicsCaps().has3DTextures = false;
    }
    static void UseES11Caps()
    {
        GetGraphicsCaps().hasCubemaps = false;
        GetGraphicsCaps().has3DTextures = false;
    }
    // Reads the slot from the device's own parameter values and dereferences it unchecked, so the
    // slot must already have an environment.
    Prismal::TexEnv& Slot(int slot) { return *device.GetBuiltinParamValues().GetTexEnvParam(slot); }

    GraphicsCaps m_SavedCaps;
};

// One byte per texel, rows one after another: in the 64-wide halo, (48, 32) is byte 32 x 64 + 48 =
// 2096.
uint8_t Alpha8At(Texture2D& texture, int x, int y)
{
    return texture.GetImageData()[y * texture.GetDataWidth() + x];
}
} // namespace

TEST_F(BuiltinTexturesTest, HaloAndAttenuationFollowTheirCurves)
{
    UseES20Caps();
    InitializeBuiltinTextures();
    // The probes fit 1 - d², with d the distance from (32, 32) divided by 32. At (48, 32) d is
    // 0.5, so 0.75 x 255 = 191.25 is stored as 191; at the corner d² is 2 and the result is held
    // at 0.
    Texture2D* halo = GetBuiltinHaloTexture();
    ASSERT_NE(halo, nullptr);
    EXPECT_EQ(halo->GetDataWidth(), 64);
    EXPECT_EQ(halo->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(halo->GetSettings().m_WrapMode, kTexWrapClamp);
    struct Probe
    {
        int x, y, value;
    };
    // The centre, the rim on the x axis, halfway out (1 - 0.25 of 255).
    for (const Probe& p : {Probe{32, 32, 255}, Probe{0, 32, 0}, Probe{48, 32, 191}, Probe{32, 48, 191}, Probe{0, 0, 0}})
        EXPECT_EQ(Alpha8At(*halo, p.x, p.y), p.value) << p.x << "," << p.y;

    Texture2D* attenuation = GetBuiltinAttenuationTexture();
    ASSERT_NE(attenuation, nullptr);
    EXPECT_EQ(attenuation->GetDataWidth(), 1024);
    EXPECT_EQ(attenuation->GetDataHeight(), 1);
    EXPECT_EQ(attenuation->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(attenuation->GetSettings().m_WrapMode, kTexWrapClamp);
    // The first four values fit 255 / (1 + 25x / 1024), rounded: x = 100 gives 255 / 3.44 = 74.
    // The last texel is 0 where that curve would still give about 10, so with clamping, lookups
    // beyond the end stay dark.
    for (const Probe& p : {Probe{0, 0, 255}, Probe{1, 0, 249}, Probe{10, 0, 205}, Probe{100, 0, 74}, Probe{1023, 0, 0}})
        EXPECT_EQ(Alpha8At(*attenuation, p.x, 0), p.value) << p.x;
}

TEST_F(BuiltinTexturesTest, PlainTexturesHoldTheirColoursAndTheRedOneItsMipLevels)
{
    UseES20Caps();
    InitializeBuiltinTextures();
    Texture2D* red = GetBuiltinRedTexture();
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(red->HasMipMap());
    // 4x4, 2x2 and 1x1, all red with alpha 0.
    for (int level = 0; level < 3; ++level)
    {
        const uint8_t* pixel = red->GetImageLevelData(0, level);
        ASSERT_NE(pixel, nullptr) << level;
        EXPECT_EQ(pixel[0], 255) << level;
        // Or-ing the bytes gives 0 only if green, blue and alpha are each 0.
        EXPECT_EQ(pixel[1] | pixel[2] | pixel[3], 0) << level;
    }
    // Level 2 is already 1x1, so the chain ends there and a further level yields null.
    EXPECT_EQ(red->GetImageLevelData(0, 3), nullptr);

    Texture2D* ramp = GetBuiltinGrayscaleRampTexture();
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->GetSettings().m_WrapMode, kTexWrapClamp);
    // The ramp is 256 x 2 with four bytes per texel, and each byte of a texel equals its column:
    // (128, 1) starts at byte (256 + 128) x 4 = 1536 and holds 128 four times.
    for (int y : {0, 1})
        for (int x : {0, 1, 128, 255})
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(ramp->GetImageData()[(y * 256 + x) * 4 + c], x) << x << "," << y;

    const uint8_t* white = GetBuiltinWhiteTexture()->GetImageData();
    for (int i = 0; i < 4 * 4 * 4; ++i)
        EXPECT_EQ(white[i], 255) << i;
}

TEST_F(BuiltinTexturesTest, SlotsTexelSizesAndDefaultTexturesAreFilled)
{
    UseES20Caps();
    // Read before the call, so the identifiers found later are known to come from it.
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDim2D), 0u);
    LogCapture log;
    InitializeBuiltinTextures();
    EXPECT_EQ(log.Size(), 0u);
    const TextureID white = GetBuiltinWhiteTexture()->GetTextureID();
    EXPECT_EQ(Slot(kShaderTexWhite).GetTextureID(), white);
    // Black fills the lightmap slots and the black identifier.
    const TextureID black = Slot(kShaderTexBlack).GetTextureID();
    EXPECT_NE(black, 0u);
    EXPECT_NE(black, white);
    EXPECT_EQ(GetBuiltinBlackTextureID(), black);
    for (int slot : {kShaderTexLightmap, kShaderTexVeltoLightmap, kShaderTexVeltoLightmapInd})
        EXPECT_EQ(Slot(slot).GetTextureID(), black) << slot;
    EXPECT_EQ(Slot(kShaderTexRed).GetTextureID(), GetBuiltinRedTexture()->GetTextureID());
    // Both spellings of a slot name must lead to the same texture, here and for the ramp below.
    EXPECT_EQ(Slot(kShaderTexGray).GetTextureID(), Slot(kShaderTexGrey).GetTextureID());
    EXPECT_NE(Slot(kShaderTexGray).GetTextureID(), 0u);
    EXPECT_EQ(Slot(kShaderTexGrayscaleRamp).GetTextureID(), GetBuiltinGrayscaleRampTexture()->GetTextureID());
    EXPECT_EQ(Slot(kShaderTexGreyscaleRamp).GetTextureID(), GetBuiltinGrayscaleRampTexture()->GetTextureID());
    EXPECT_NE(Slot(kShaderTexBump).GetTextureID(), 0u);

    // Each slot's "_TexelSize": texel width and height, device width and height.
    const BuiltinShaderParams& params = device.GetBuiltinParamValues();
    // The texel-size vectors run parallel to the texture slots, so a slot number is added to the
    // first vector's index. White is 4x4: 1 / 4 = 0.25 in x and 4 in w.
    const Vector4f& whiteTexel = params.GetVectorParam(int(kShaderVecWhiteTexelSize) + int(kShaderTexWhite));
    EXPECT_EQ(whiteTexel.x, 0.25f);
    EXPECT_EQ(whiteTexel.w, 4.0f);
    const Vector4f& rampTexel = params.GetVectorParam(int(kShaderVecWhiteTexelSize) + int(kShaderTexGreyscaleRamp));
    EXPECT_EQ(rampTexel.x, 1.0f / 256.0f);
    // The ramp has two rows, hence 1 / 2.
    EXPECT_EQ(rampTexel.y, 0.5f);
    EXPECT_EQ(rampTexel.z, 256.0f);

    const TextureID default2D = GetDefaultTextureForDimension(kTexDim2D);
    EXPECT_NE(default2D, 0u);
    // The 2D default is a texture of its own, not the white one reused.
    EXPECT_NE(default2D, white);
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDimAny), default2D);
    EXPECT_NE(GetDefaultTextureForDimension(kTexDimCUBE), 0u);
    // Volumes are switched off in these capabilities, so that default stays 0.
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDim3D), 0u);
}

// The cube default exists in the previous test, where cube maps are on; here turning them off must
// leave it at 0 without affecting the 2D one.
TEST_F(BuiltinTexturesTest, WithoutCubeMapsOnlyTwoDimensionalDefaultsAreMade)
{
    UseES11Caps();
    InitializeBuiltinTextures();
    EXPECT_NE(GetDefaultTextureForDimension(kTexDim2D), 0u);
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDim3D), 0u);
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDimCUBE), 0u);
}

TEST_F(BuiltinTexturesTest, ASecondCallMakesNothingNew)
{
    UseES20Caps();
    // Without a device nothing is made, and the first call with one still makes them.
    SetGfxDevice(nullptr);
    InitializeBuiltinTextures();
    EXPECT_EQ(GetBuiltinWhiteTexture(), nullptr);
    SetGfxDevice(&device);
    InitializeBuiltinTextures();
    Texture2D* white = GetBuiltinWhiteTexture();
    // Taken after the first call that had a device; an unchanged count later proves that the
    // repeat uploaded nothing.
    const size_t uploads = device.uploads.size();
    const TextureID default2D = GetDefaultTextureForDimension(kTexDim2D);
    EXPECT_GT(uploads, 0u);
    InitializeBuiltinTextures();
    EXPECT_EQ(GetBuiltinWhiteTexture(), white);
    EXPECT_EQ(device.uploads.size(), uploads);
    EXPECT_EQ(GetDefaultTextureForDimension(kTexDim2D), default2D);
}
