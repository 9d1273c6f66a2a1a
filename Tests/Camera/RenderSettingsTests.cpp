// Render settings: fog, ambient, the lightmap and shadow keywords, the soft
// vegetation query, the repairs and the built-in textures of the class's
// post-initialiser.

#include "External/prismal/Library/shaderstate.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/DefaultTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Camera/LightTestSupport.h"

#include <cmath>
#include <string>

namespace light_tests
{
namespace
{
// Looks the device up on each call, so it follows whichever device is set at that moment. The
// reference is writable, and tests also use it to plant starting values.
BuiltinShaderParams& RenderSettingsParams()
{
    return GetGfxDevice().GetBuiltinParamValues();
}

// Enabled keywords are bits of one mask; the name is turned into an index and the index into its
// bit.
bool KeywordOn(const char* name)
{
    return (GetEnabledShaderKeywords() & GetShaderKeywordBit(GetShaderKeywordIndex(name))) != 0;
}

using RenderSettingsTest = LightTest;

TEST_F(RenderSettingsTest, FogModeFollowsTheFogSwitchAndTheValuesAreWritten)
{
    for (int mode = 1; mode <= 3; ++mode)
    {
        SCOPED_TRACE(mode);
        // The mode is set once per round. Switching fog off must apply 0 without losing the stored
        // mode, since switching it on again has to bring that mode back.
        settings->SetFogMode(mode);
        settings->SetFog(false);
        settings->ApplyFog();
        EXPECT_EQ(Prismal::GetGlobalFogMode(), 0);
        settings->SetFog(true);
        settings->ApplyFog();
        EXPECT_EQ(Prismal::GetGlobalFogMode(), mode);
    }
    settings->SetLinearFogStart(2.0f);
    settings->SetLinearFogEnd(50.0f);
    settings->SetFogDensity(0.3f);
    settings->SetFogColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    settings->ApplyFog();
    // Scalar fog values are written to all four components of their vector.
    EXPECT_EQ(RenderSettingsParams().GetVectorParam(kShaderVecFogStart), Vector4f(2.0f, 2.0f, 2.0f, 2.0f));
    EXPECT_EQ(RenderSettingsParams().GetVectorParam(kShaderVecFogEnd), Vector4f(50.0f, 50.0f, 50.0f, 50.0f));
    EXPECT_EQ(RenderSettingsParams().GetVectorParam(kShaderVecFogDensity), Vector4f(0.3f, 0.3f, 0.3f, 0.3f));
    EXPECT_EQ(RenderSettingsParams().GetVectorParam(kShaderVecFogColor), Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
}

TEST_F(RenderSettingsTest, FogAmount)
{
    settings->SetFogDensity(0.5f);
    settings->SetFogMode(1);
    settings->SetFog(true);
    EXPECT_EQ(settings->GetFogAmount(0.0f), 0.0f);
    // Density times distance is 0.5 * 2 = 1, so the expected amount is 1 - exp(-1), about 0.632.
    // At distance 20 the product is 10 and the fog is almost full. With fog off the amount is 0
    // whatever the density.
    EXPECT_FLOAT_EQ(settings->GetFogAmount(2.0f), 1.0f - std::exp(-1.0f));
    EXPECT_GT(settings->GetFogAmount(20.0f), 0.999f);
    settings->SetFog(false);
    EXPECT_EQ(settings->GetFogAmount(2.0f), 0.0f);
}

TEST_F(RenderSettingsTest, CheckConsistencyClampsDensityAndHaloStrength)
{
    struct Case
    {
        float density, halo, flare;
        float expectedDensity, expectedHalo;
    };
    // Density and halo strength are held to the range 0 to 1, with a case below, above and inside
    // it. Flare strength passes through unchanged, even at 7 and -3.
    const Case cases[] = {
        {2.0f, -1.0f, 7.0f, 1.0f, 0.0f},
        {-0.5f, 1.5f, -3.0f, 0.0f, 1.0f},
        {0.25f, 0.75f, 1.0f, 0.25f, 0.75f},
    };
    for (const Case& c : cases)
    {
        settings->SetFogDensity(c.density);
        settings->SetHaloStrength(c.halo);
        settings->SetFlareStrength(c.flare);
        settings->CheckConsistency();
        EXPECT_EQ(settings->GetFogDensity(), c.expectedDensity);
        EXPECT_EQ(settings->GetHaloStrength(), c.expectedHalo);
        EXPECT_EQ(settings->GetFlareStrength(), c.flare);
    }
}

TEST_F(RenderSettingsTest, SetupAmbientSetsHalfTheAmbient)
{
    settings->SetAmbientLight(ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f));
    settings->SetupAmbient();
    // Alpha is halved along with the colour, 1 to 0.5. Exact comparison works because halving a
    // float only changes its exponent, so half of 0.2f is precisely 0.1f.
    EXPECT_EQ(device.ambient, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.5f}));
}

// Supplies a list of two lightmaps that share a main texture: entry 0 also has an indirect one,
// entry 1 has none. Tests pick the entry by index to reach either the full binding or the
// fallback.
class LightmapTest : public RenderSettingsTest
{
protected:
    void SetUp() override
    {
        RenderSettingsTest::SetUp();
        // Must come before the tests run, since a missing indirect map is expected to bind the
        // built-in black texture. TearDown undoes the steps in reverse and leaves the base fixture
        // for last.
        InitializeBuiltinTextures();
        lightmaps = static_cast<LightmapSettings*>(
            Object::CreateByClassID(CLASS_LightmapSettings, 0, nullptr, kCreateObjectDefault));
        main = MakeTexture();
        indirect = MakeTexture();
        lightmaps->SetLightmaps({LightmapData{main, indirect}, LightmapData{main, PPtr<Texture2D>()}});
    }
    void TearDown() override
    {
        Object::Destroy(lightmaps);
        CleanupBuiltinTextures();
        RenderSettingsTest::TearDown();
    }
    Texture2D* MakeTexture()
    {
        auto* texture =
            static_cast<Texture2D*>(Object::CreateByClassID(CLASS_Texture2D, 0, nullptr, kCreateObjectDefault));
        texture->ResetToDefaults();
        // A non-fatal check, because the fatal GoogleTest assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
        // Handed to the fixture's list; TearDown here destroys the lightmap settings but not the
        // textures.
        objects.push_back(texture);
        return texture;
    }
    // Reads the texture currently bound to a built-in slot. The slot must already have an entry,
    // as the result is dereferenced directly.
    static TextureID Bound(int slot) { return RenderSettingsParams().GetTexEnvParam(slot)->GetTextureID(); }

    LightmapSettings* lightmaps = nullptr;
    Texture2D* main = nullptr;
    Texture2D* indirect = nullptr;
};

TEST_F(LightmapTest, NoLightmapSelectsLightmapOffAndBindsNothing)
{
    // The list holds two entries, so 255 and 2 lie past its end and -1 before its start; all three
    // count as no lightmap.
    for (int index : {255, 2, -1})
    {
        SCOPED_TRACE(index);
        // Starts from the opposite keyword, so the test sees a real switch to LIGHTMAP_OFF and not
        // a leftover state.
        SetEnabledShaderKeywords(GetShaderKeywordBit(GetShaderKeywordIndex("LIGHTMAP_ON")));
        const TextureID before = Bound(kShaderTexVeltoLightmap);
        EXPECT_FALSE(SetupLightmaps(*lightmaps, index, Vector4f(2, 2, 0, 0), true));
        EXPECT_TRUE(KeywordOn("LIGHTMAP_OFF"));
        EXPECT_FALSE(KeywordOn("LIGHTMAP_ON"));
        EXPECT_EQ(Bound(kShaderTexVeltoLightmap), before);
    }
}

TEST_F(LightmapTest, LightmapBindsBothMapsTheScaleOffsetAndTheMatrixOnRequest)
{
    const Vector4f st(0.5f, 0.25f, 0.125f, 0.75f);
    // Zeroed so that a write would be noticed: with the last argument false, element (0, 0) must
    // still be 0 after the call.
    RenderSettingsParams().SetMatrixParam(kShaderMatLightmapMatrix, Matrix4x4f().SetZero());
    // Entry 1 has no indirect texture, hence the black one expected in that slot.
    EXPECT_TRUE(SetupLightmaps(*lightmaps, 1, st, false));
    EXPECT_TRUE(KeywordOn("LIGHTMAP_ON"));
    EXPECT_FALSE(KeywordOn("LIGHTMAP_OFF"));
    EXPECT_EQ(Bound(kShaderTexVeltoLightmap), main->GetTextureID());
    EXPECT_EQ(Bound(kShaderTexVeltoLightmapInd), GetBuiltinBlackTextureID());
    EXPECT_EQ(RenderSettingsParams().GetVectorParam(kShaderVecLightmapST), st);
    EXPECT_EQ(RenderSettingsParams().GetMatrixParam(kShaderMatLightmapMatrix).Get(0, 0), 0.0f);

    EXPECT_TRUE(SetupLightmaps(*lightmaps, 0, st, true));
    EXPECT_EQ(Bound(kShaderTexVeltoLightmapInd), indirect->GetTextureID());
    const Matrix4x4f& m = RenderSettingsParams().GetMatrixParam(kShaderMatLightmapMatrix);
    // Scale is in x and y of the vector and offset in z and w. The point (1, 1) maps to 1 * 0.5 +
    // 0.125 = 0.625 and 1 * 0.25 + 0.75 = 1, while the z scale stays 1.
    const Vector3f uv = m.MultiplyPoint3(Vector3f(1.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(uv.x, 0.5f + 0.125f);
    EXPECT_FLOAT_EQ(uv.y, 0.25f + 0.75f);
    EXPECT_EQ(m.Get(2, 2), 1.0f);
}

TEST_F(RenderSettingsTest, NoShadowKeywordsLeaveOnlyShadowsOff)
{
    const char* const others[] = {"SHADOWS_DEPTH", "SHADOWS_SCREEN",        "SHADOWS_CUBE",
                                  "SHADOWS_SOFT",  "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE"};
    // LIGHTMAP_ON goes into the mask as an unrelated keyword that must survive, which proves that
    // the call clears the shadow bits alone.
    uint32_t all = GetShaderKeywordBit(GetShaderKeywordIndex("LIGHTMAP_ON"));
    for (const char* name : others)
        all |= GetShaderKeywordBit(GetShaderKeywordIndex(name));
    SetEnabledShaderKeywords(all);
    SetNoShadowKeywords();
    EXPECT_TRUE(KeywordOn("SHADOWS_OFF"));
    EXPECT_TRUE(KeywordOn("LIGHTMAP_ON"));
    for (const char* name : others)
        EXPECT_FALSE(KeywordOn(name)) << name;
}

TEST_F(RenderSettingsTest, SoftVegetationFollowsTheQualityLevel)
{
    EXPECT_FALSE(IsSoftVegetationEnabled());
    auto* quality =
        static_cast<QualitySettings*>(Object::CreateByClassID(CLASS_QualitySettings, 0, nullptr, kCreateObjectDefault));
    quality->ResetToDefaults();
    ManagerTable::Set(kQualitySettings, quality);
    // Level 4 alone has the flag, so the answer shows which level the query reads: true with
    // quality 4, false with quality 2.
    for (int level = 0; level < QualitySettings::kLevelCount; ++level)
        quality->GetLevel(level).softVegetation = level == 4;
    quality->m_EditorQuality = 4;
    EXPECT_TRUE(IsSoftVegetationEnabled());
    quality->m_EditorQuality = 2;
    EXPECT_FALSE(IsSoftVegetationEnabled());
    // Taken out of the table before it is destroyed, so that the table does not keep a pointer to
    // a dead object.
    ManagerTable::Set(kQualitySettings, nullptr);
    Object::Destroy(quality);
}

TEST_F(RenderSettingsTest, AfterLoadBindsTexturesAndDisablesTheDeviceLights)
{
    // The textures must exist before AfterLoad, which is expected to bind them in the global
    // property sheet by name.
    InitializeBuiltinTextures();
    settings->SetFog(true);
    settings->SetFogMode(2);
    settings->AfterLoad(1);
    // Fog was set but not applied by hand, so mode 2 here shows that AfterLoad applies it.
    EXPECT_EQ(Prismal::GetGlobalFogMode(), 2);
    EXPECT_EQ(device.lastDisabledLight, 0);
    Prismal::PropertySheet& global = *Prismal::GetGlobalPropertySheet();
    EXPECT_EQ(global.FindTexEnv(FastPropertyName("_LightTextureB0"))->GetTextureID(),
              GetBuiltinAttenuationTexture()->GetTextureID());
    EXPECT_EQ(global.FindTexEnv(FastPropertyName("_HaloFalloff"))->GetTextureID(),
              GetBuiltinHaloTexture()->GetTextureID());
    CleanupBuiltinTextures();
}

TEST_F(RenderSettingsTest, PostInitializerMakesTheBuiltinTexturesOnceAndNoneWithoutADevice)
{
    // The first call runs with no device and must create nothing. The fixture's device is put back
    // before the second call, which does create the textures.
    SetGfxDevice(nullptr);
    RenderSettings::PostInitializeClass();
    EXPECT_EQ(GetBuiltinWhiteTexture(), nullptr);

    SetGfxDevice(&device);
    RenderSettings::PostInitializeClass();
    Texture2D* white = GetBuiltinWhiteTexture();
    // Fatal on purpose: with a null pointer the last comparison could pass as null against null
    // and prove nothing about the textures being reused.
    ASSERT_NE(white, nullptr);
    RenderSettings::PostInitializeClass();
    EXPECT_EQ(GetBuiltinWhiteTexture(), white);
    CleanupBuiltinTextures();
}
} // namespace
} // namespace light_tests
