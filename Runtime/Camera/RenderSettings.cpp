/*
 * Holds a level's fog, ambient, halo, flare and spot cookie settings and pushes them to where
 * drawing reads them: global shader properties, the device's built-in parameters and the fixed
 * ambient colour. Changing a field alone does not reach those places; ApplyFog, ApplyHaloTexture
 * and SetupAmbient copy the current values there, and AfterLoad calls the first two. The free
 * functions at the end set the lightmap and shadow keywords, which are global state that stays as
 * set until the next switch.
 */
#include "Runtime/Camera/RenderSettings.h"

#include "External/prismal/Library/shaderstate.h"
#include "External/prismal/Library/texenv.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/DefaultTextures.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/FastPropertyName.h"

#include <algorithm>
#include <cmath>
#include <vector>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(RenderSettings, nullptr, &RenderSettings::PostInitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(RenderSettings)

template <class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the order in which the fields are transferred, with an alignment
    // step after the flag. Moving a line would make data stored in the old order load into the
    // wrong fields.
    TRANSFER(m_Fog);
    transfer.Align();
    TRANSFER(m_FogColor);
    TRANSFER(m_FogMode);
    TRANSFER(m_FogDensity);
    TRANSFER(m_LinearFogStart);
    TRANSFER(m_LinearFogEnd);
    TRANSFER(m_AmbientLight);
    TRANSFER(m_SkyboxMaterial);
    TRANSFER(m_HaloStrength);
    TRANSFER(m_FlareStrength);
    TRANSFER(m_HaloTexture);
    TRANSFER(m_SpotCookie);
}

namespace
{
// The built-in default spot cookie, looked up once (kept by identifier, so a
// destroyed resource resolves to none instead of dangling).
bool gSpotCookieLookedUp = false;
// Stays 0 when the resource is not found. The separate flag above records that the search took
// place, so a miss is not searched for again.
int32_t gDefaultSpotCookieID = 0;

struct ShadowKeywords
{
    ShaderKeyword off = GetShaderKeywordIndex("SHADOWS_OFF");
    ShaderKeyword others[6] = {
        GetShaderKeywordIndex("SHADOWS_DEPTH"),         GetShaderKeywordIndex("SHADOWS_SCREEN"),
        GetShaderKeywordIndex("SHADOWS_CUBE"),          GetShaderKeywordIndex("SHADOWS_SOFT"),
        GetShaderKeywordIndex("SHADOWS_SPLIT_SPHERES"), GetShaderKeywordIndex("SHADOWS_NATIVE"),
    };
};

// The names are looked up on the first call, not during program start-up, and the indices are kept
// from then on.
const ShadowKeywords& GetShadowKeywords()
{
    static const ShadowKeywords keywords;
    return keywords;
}

ShaderKeyword LightmapOnKeyword()
{
    static const ShaderKeyword keyword = GetShaderKeywordIndex("LIGHTMAP_ON");
    return keyword;
}

ShaderKeyword LightmapOffKeyword()
{
    static const ShaderKeyword keyword = GetShaderKeywordIndex("LIGHTMAP_OFF");
    return keyword;
}
} // namespace

void RenderSettings::PostInitializeClass()
{
    // Test fixtures run the post-initialisers without a device.
    if (IsGfxDevice())
        InitializeBuiltinTextures();
}

RenderSettings::RenderSettings(BaseAllocator* allocator, int32_t mode) : LevelGameManager(allocator, mode)
{
}

RenderSettings::~RenderSettings() = default;

void RenderSettings::ResetToDefaults()
{
    LevelGameManager::ResetToDefaults();
    m_AmbientLight = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_Fog = false;
    // Has no effect while m_Fog is false, because ApplyFog then sends mode 0.
    m_FogMode = 3;
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_FogDensity = 0.01f;
}

void RenderSettings::RepairAfterLoad()
{
    LevelGameManager::RepairAfterLoad();
    CheckConsistency();
}

// A density of 1.5 becomes 1 and one of -0.2 becomes 0. Flare strength and the linear fog
// distances are left as loaded.
void RenderSettings::CheckConsistency()
{
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
}

void RenderSettings::AfterLoad(int32_t mode)
{
    LevelGameManager::AfterLoad(mode);
    if (Texture2D* attenuation = GetBuiltinAttenuationTexture())
        Shader::SetGlobalTexture(FastPropertyName("_LightTextureB0"), attenuation);
    ApplyFog();
    ApplyHaloTexture();
    if (IsGfxDevice())
        GetGfxDevice().DisableLights(0);
    // A plain load from a file leaves the lights to their own after-load.
    if (!(mode & 1))
        RefreshLightEffects();
}

void RenderSettings::ApplyFog() const
{
    // This is shader library state and needs no device, so it is set ahead of the device test.
    // Switched-off fog is sent as mode 0 while m_FogMode keeps its value for when fog returns.
    Prismal::SetGlobalFogMode(m_Fog ? m_FogMode : 0);
    if (!IsGfxDevice())
        return;
    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    // Each single number fills all four components, so a shader reads the same value from
    // whichever one it uses.
    params.SetVectorParam(kShaderVecFogStart,
                          Vector4f(m_LinearFogStart, m_LinearFogStart, m_LinearFogStart, m_LinearFogStart));
    params.SetVectorParam(kShaderVecFogEnd, Vector4f(m_LinearFogEnd, m_LinearFogEnd, m_LinearFogEnd, m_LinearFogEnd));
    params.SetVectorParam(kShaderVecFogDensity, Vector4f(m_FogDensity, m_FogDensity, m_FogDensity, m_FogDensity));
    params.SetVectorParam(kShaderVecFogColor, Vector4f(m_FogColor.r, m_FogColor.g, m_FogColor.b, m_FogColor.a));
}

// The level's own texture wins over the built-in one. With neither, the global property keeps what
// it had.
void RenderSettings::ApplyHaloTexture() const
{
    Texture2D* texture = m_HaloTexture.Get();
    if (!texture)
        texture = GetBuiltinHaloTexture();
    if (texture)
        Shader::SetGlobalTexture(FastPropertyName("_HaloFalloff"), texture);
}

void RenderSettings::RefreshLightEffects()
{
    std::vector<Object*> lights;
    Object::FindAllDerivedObjectPointers(CLASS_Light, &lights, false);
    for (Object* object : lights)
    {
        // The static cast relies on the search above, which asked for lights and classes derived
        // from them.
        Light& light = *static_cast<Light*>(object);
        light.UpdateHalo();
        light.UpdateFlare();
    }
}

// Makes the next GetSpotCookie that needs the default search for the resource again.
void RenderSettings::ForgetDefaultSpotCookieForTests()
{
    gSpotCookieLookedUp = false;
    gDefaultSpotCookieID = 0;
}

// The level's own cookie comes first, then the shared default. The result can be null, so callers
// must test it.
Texture2D* RenderSettings::GetSpotCookie() const
{
    if (Texture2D* cookie = m_SpotCookie.Get())
        return cookie;
    if (!gSpotCookieLookedUp)
    {
        // Raised before the search, so that a failed one counts as done too.
        gSpotCookieLookedUp = true;
        if (Texture2D* soft = GetBuiltinResourceManager().GetResource<Texture2D>("Soft.psd"))
            gDefaultSpotCookieID = soft->GetInstanceID();
    }
    return PPtr<Texture2D>(gDefaultSpotCookieID).Get();
}

float RenderSettings::GetFogAmount(float distance) const
{
    if (!m_Fog)
        return 0.0f;
    // The amount follows 1 - exp(-(density * distance)^2), from 0 for no fog towards 1. At density
    // 0.01, a distance of 50 gives x = 0.5 and about 0.22, and a distance of 100 gives x = 1 and
    // about 0.63. The fog mode and the linear distances play no part.
    const float x = m_FogDensity * distance;
    return 1.0f - std::exp(-(x * x));
}

void RenderSettings::SetupAmbient() const
{
    // The device gets half of each component, alpha included: the default ambient of 0.2, 0.2,
    // 0.2, 1 is sent as 0.1, 0.1, 0.1, 0.5.
    const float ambient[4] = {m_AmbientLight.r * 0.5f, m_AmbientLight.g * 0.5f, m_AmbientLight.b * 0.5f,
                              m_AmbientLight.a * 0.5f};
    GetGfxDevice().SetAmbient(ambient);
}

RenderSettings* GetRenderSettingsPtr()
{
    return GetManagerOfClassOrNull<RenderSettings>(kRenderSettings);
}

RenderSettings& GetRenderSettings()
{
    return *GetRenderSettingsPtr();
}

// Returns whether a lightmap was set up. A negative index and a lightmap without a first texture
// take the same way out: the keywords switch to off, and the textures, vector and matrix keep
// their earlier values.
bool SetupLightmaps(const LightmapSettings& settings, int32_t lightmapIndex, const Vector4f& tilingOffset,
                    bool setMatrix)
{
    LightmapSettings::TextureIDPair pair(0, 0);
    if (lightmapIndex >= 0)
        pair = settings.GetLightmapTextureIDs(lightmapIndex);
    if (pair.first == 0)
    {
        SwitchShaderKeywordPair(LightmapOffKeyword(), LightmapOnKeyword(), true);
        return false;
    }
    SwitchShaderKeywordPair(LightmapOnKeyword(), LightmapOffKeyword(), true);
    // Black stands in for a missing second texture, so the slot does not go on holding the one of
    // a lightmap set up before.
    const TextureID indirect = pair.second != 0 ? pair.second : GetBuiltinBlackTextureID();

    BuiltinShaderParams& params = GetGfxDevice().GetBuiltinParamValues();
    if (Prismal::TexEnv* env = params.GetTexEnvParam(kShaderTexVeltoLightmap))
        env->SetTexture(pair.first, kTexDim2D, nullptr, nullptr);
    if (Prismal::TexEnv* env = params.GetTexEnvParam(kShaderTexVeltoLightmapInd))
        env->SetTexture(indirect, kTexDim2D, nullptr, nullptr);
    params.SetVectorParam(kShaderVecLightmapST, tilingOffset);
    if (setMatrix)
    {
        // The matrix form of the vector above: x and y scale, z and w shift. With (0.5, 0.5, 0.25,
        // 0) the coordinate (1, 1) becomes (0.75, 0.5).
        Matrix4x4f matrix;
        matrix.SetIdentity();
        matrix.Get(0, 0) = tilingOffset.x;
        matrix.Get(1, 1) = tilingOffset.y;
        matrix.Get(0, 3) = tilingOffset.z;
        matrix.Get(1, 3) = tilingOffset.w;
        params.SetMatrixParam(kShaderMatLightmapMatrix, matrix);
    }
    return true;
}

void SetNoShadowKeywords()
{
    const ShadowKeywords& keywords = GetShadowKeywords();
    // Starts from the enabled set and writes it back once, so keywords other than the shadow ones
    // listed here keep their state.
    uint32_t mask = GetEnabledShaderKeywords();
    mask |= GetShaderKeywordBit(keywords.off);
    for (ShaderKeyword keyword : keywords.others)
        mask &= ~GetShaderKeywordBit(keyword);
    SetEnabledShaderKeywords(mask);
}

bool IsSoftVegetationEnabled()
{
    // Without loaded quality settings the answer is false.
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    return quality && quality->GetCurrent().softVegetation;
}
