#pragma once
// RenderSettings: the level manager (slot 18) with the scene-wide rendering
// parameters: fog, ambient light, the skybox material, halo and flare
// strengths, the halo falloff texture and the default spot cookie. It owns
// the level's LightManager. Loading it pushes fog, the halo texture and the
// light falloff texture to the device and the global property sheet. Beside
// it live the small per-object services the render loops call around each
// draw: ambient, lightmap keywords and textures, the shadow keywords and the
// soft-vegetation query. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"

#include <cstdint>

class LightmapSettings;
class Texture2D;
namespace Velto
{
class Material;
}

class RenderSettings : public LevelGameManager
{
    VELTO_DECLARE_CLASS(RenderSettings, LevelGameManager)
    VELTO_DECLARE_TRANSFER(RenderSettings)
public:
    RenderSettings(BaseAllocator* allocator, int32_t mode);
    ~RenderSettings() override;

    // Creates the built-in textures once a device exists (engine graphics
    // start-up); nothing without a device.
    static void PostInitializeClass();

    void ResetToDefaults() override;
    // CheckConsistency.
    void RepairAfterLoad() override;
    // _LightTextureB0, fog, the halo texture, every device light disabled;
    // the lights' halos and flares refreshed unless the mode has bit 0.
    void AfterLoad(int32_t mode) override;

    // Fog density and halo strength clamped to [0, 1].
    void CheckConsistency();
    void ApplyFog() const;
    void ApplyHaloTexture() const;
    // UpdateHalo and UpdateFlare on every live light.
    static void RefreshLightEffects();

    // The stored spot cookie, else the built-in "Soft.psd" (looked up once).
    Texture2D* GetSpotCookie() const;
    // Test programs register a different "Soft.psd" per case: the next
    // GetSpotCookie looks it up again.
    static void ForgetDefaultSpotCookieForTests();
    // 0 with fog off; else 1 - exp(-(density x distance)^2).
    float GetFogAmount(float distance) const;
    // The fixed-function ambient colour = half the ambient light.
    void SetupAmbient() const;

    LightManager& GetLightManager() { return m_LightManager; }
    const LightManager& GetLightManager() const { return m_LightManager; }

    // ---- Stored fields (loaders, tools and tests; AfterLoad applies them).
    const ColorRGBAf& GetAmbientLight() const { return m_AmbientLight; }
    void SetAmbientLight(const ColorRGBAf& color) { m_AmbientLight = color; }
    float GetHaloStrength() const { return m_HaloStrength; }
    void SetHaloStrength(float value) { m_HaloStrength = value; }
    float GetFlareStrength() const { return m_FlareStrength; }
    void SetFlareStrength(float value) { m_FlareStrength = value; }
    bool GetFog() const { return m_Fog; }
    void SetFog(bool fog) { m_Fog = fog; }
    int32_t GetFogMode() const { return m_FogMode; }
    void SetFogMode(int32_t mode) { m_FogMode = mode; }
    const ColorRGBAf& GetFogColor() const { return m_FogColor; }
    void SetFogColor(const ColorRGBAf& color) { m_FogColor = color; }
    float GetLinearFogStart() const { return m_LinearFogStart; }
    void SetLinearFogStart(float value) { m_LinearFogStart = value; }
    float GetLinearFogEnd() const { return m_LinearFogEnd; }
    void SetLinearFogEnd(float value) { m_LinearFogEnd = value; }
    float GetFogDensity() const { return m_FogDensity; }
    void SetFogDensity(float value) { m_FogDensity = value; }
    PPtr<Texture2D> GetSpotCookieReference() const { return m_SpotCookie; }
    void SetSpotCookie(PPtr<Texture2D> cookie) { m_SpotCookie = cookie; }
    PPtr<Texture2D> GetHaloTexture() const { return m_HaloTexture; }
    void SetHaloTexture(PPtr<Texture2D> texture) { m_HaloTexture = texture; }
    PPtr<Velto::Material> GetSkyboxMaterial() const { return m_SkyboxMaterial; }
    void SetSkyboxMaterial(PPtr<Velto::Material> material) { m_SkyboxMaterial = material; }

private:
    LightManager m_LightManager;
    ColorRGBAf m_AmbientLight{0.2f, 0.2f, 0.2f, 1.0f};
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    bool m_Fog = false;
    int32_t m_FogMode = 3;
    ColorRGBAf m_FogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    float m_FogDensity = 0.01f;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Velto::Material> m_SkyboxMaterial;
};

// The render settings of the current level (slot 18); null without one.
RenderSettings* GetRenderSettingsPtr();
// Requires one.
RenderSettings& GetRenderSettings();

// LIGHTMAP_ON with the lightmap pair of `index` bound to velto_Lightmap and
// velto_LightmapInd (the black texture for a missing indirect map) and
// velto_LightmapST = tilingOffset, and with setMatrix velto_LightmapMatrix;
// LIGHTMAP_OFF and false for no lightmap at that index.
bool SetupLightmaps(const LightmapSettings& settings, int32_t lightmapIndex, const Vector4f& tilingOffset,
                    bool setMatrix);
// SHADOWS_OFF on, the other six shadow keywords off.
void SetNoShadowKeywords();
// The current quality level's softVegetation.
bool IsSoftVegetationEnabled();
