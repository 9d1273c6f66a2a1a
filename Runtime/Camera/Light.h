#pragma once
// Light: a spot, directional or point light. While enabled on an active game
// object it is listed in the level's LightManager, which the forward and
// vertex-lit render loops ask per object. The light keeps what drawing needs
// ready: its world-to-light matrix and world position, the texture bound as
// _LightTexture0 with the light-type keyword, and a cached record in the form
// the device takes for fixed-function lights (rebuilt lazily after a load or
// a move). Halos and flares are reached through LightEffects, which the
// rendering library's registration fills in. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>

class Light;
class Texture;
class Transform;

// Names the flare asset class for stored references; the flare subsystem
// resolves them.
struct LightFlareReference
{
    static const char* GetClassStringStatic() { return "Flare"; }
};

enum LightType : int32_t
{
    kLightSpot = 0,
    kLightDirectional = 1,
    kLightPoint = 2,
};

enum LightRenderMode : int32_t
{
    kLightRenderModeAuto = 0,
    kLightRenderModeImportant = 1,
    kLightRenderModeNotImportant = 2,
};

// How the light matrix is built for the light texture.
enum LightTextureKind : int32_t
{
    kLightTextureSpot = 0,
    kLightTexturePoint = 1,
    kLightTextureDirectionalCookie = 2,
    kLightTextureDirectional = 3,
};

struct ShadowSettings
{
    int32_t m_Type = 0;
    int32_t m_Resolution = -1;
    float m_Strength = 1.0f;
    float m_Bias = 0.05f;
    float m_Softness = 4.0f;
    float m_SoftnessFade = 1.0f;
    VELTO_DECLARE_SERIALIZE(ShadowSettings)
};

// The record handed to the device's fixed-function SetLight.
struct VertexLightData
{
    Vector4f position{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4f spotDirection{1.0f, 0.0f, 0.0f, 0.0f};
    Vector4f color{0.0f, 0.0f, 0.0f, 0.0f};
    float range = 0.0f;
    float quadAtten = 0.0f;
    float spotAngle = -1.0f;
    int32_t type = 0;
};

// Halos and flares of lights. The default does nothing; the rendering
// library's registration installs the real one (HaloFlareLights). Update is called whenever the light's
// effects may have changed (the light decides nothing itself: the
// implementation checks m_DrawHalo, the flare and whether the light is
// enabled on an active game object); Remove when the light leaves.
class LightEffects
{
public:
    virtual ~LightEffects() = default;
    virtual void UpdateHalo(Light& light);
    virtual void UpdateFlare(Light& light);
    virtual void RemoveHalo(Light& light);
    virtual void RemoveFlare(Light& light);
};
// Never null; null installs the default.
LightEffects& GetLightEffects();
void SetLightEffects(LightEffects* effects);

class Light : public Behaviour
{
    VELTO_DECLARE_CLASS(Light, Behaviour)
    VELTO_DECLARE_TRANSFER(Light)
public:
    Light(BaseAllocator* allocator, int32_t mode);
    ~Light() override;

    static void InitializeClass();

    // ---- Component hooks
    void ResetToDefaults() override;
    // CheckConsistency.
    void RepairAfterLoad() override;
    void AfterLoad(int32_t mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // Cookie kinds and sizes, then the clamps of the numeric fields.
    void CheckConsistency();
    // Message handler of "OnTransformChanged".
    void TransformChanged(int32_t mask);

    // ---- Derived data
    void UpdateTransformCache();
    void UpdateLightTexture();
    void UpdateSpotCotangent();
    void UpdateHalo();
    void UpdateFlare();

    void FillDeviceLight(VertexLightData& out) const;
    // Device light `index` from the cached record (rebuilt when invalid).
    void SetupVertexLight(int index);
    // Not written for a directional light without cookie.
    void ComputeLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& out) const;
    // The low five keyword bits become exactly this light's keyword.
    void SetLightKeyword() const;
    // _LightColor0 = colour x intensity x scale; _LightTexture0 = the light
    // texture when it resolves (else left as it was).
    void SetLightColorAndCookie(float scale) const;
    bool IsValidToRender() const;
    int32_t GetEffectiveLightmapping() const { return m_ActuallyLightmapped ? m_Lightmapping : 0; }
    // 1 / (1 + squaredDistance x 25 / range^2).
    float AttenuationAt(float squaredDistance) const;

    // ---- Cached data
    const Matrix4x4f& GetWorldToLightMatrix() const { return m_WorldToLightMatrix; }
    const Vector3f& GetWorldPosition() const { return m_WorldPosition; }
    // The transform's direction of (0, 0, 1).
    Vector3f GetForwardDirection() const;
    float GetSpotCotangent() const { return m_CotanHalfSpotAngle; }
    int32_t GetLightTextureInstanceID() const { return m_LightTextureID; }
    Texture* GetLightTexture() const;
    int32_t GetLightTextureKind() const { return m_LightTextureKind; }
    int32_t GetLightKeyword() const { return m_LightKeyword; }
    int32_t GetLightListIndex() const { return m_LightListIndex; }
    bool IsDeviceLightValid() const { return m_DeviceLightValid; }
    const VertexLightData& GetCachedDeviceLight() const { return m_CachedDeviceLight; }
    int32_t GetHaloHandle() const { return m_HaloHandle; }
    void SetHaloHandle(int32_t handle) { m_HaloHandle = handle; }
    int32_t GetFlareHandle() const { return m_FlareHandle; }
    void SetFlareHandle(int32_t handle) { m_FlareHandle = handle; }
    // The layer mask of the game object (1 << layer), 1 without one.
    uint32_t GetGameObjectLayerMask() const;

    // ---- Stored fields. Changes take effect on the next AfterLoad; these
    // are for loaders, tools and tests.
    int32_t GetType() const { return m_Type; }
    void SetType(int32_t type) { m_Type = type; }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& color) { m_Color = color; }
    float GetIntensity() const { return m_Intensity; }
    void SetIntensity(float intensity) { m_Intensity = intensity; }
    float GetRange() const { return m_Range; }
    void SetRange(float range) { m_Range = range; }
    float GetSpotAngle() const { return m_SpotAngle; }
    void SetSpotAngle(float angle) { m_SpotAngle = angle; }
    float GetCookieSize() const { return m_CookieSize; }
    void SetCookieSize(float size) { m_CookieSize = size; }
    const ShadowSettings& GetShadows() const { return m_Shadows; }
    ShadowSettings& GetShadowsInternal() { return m_Shadows; }
    PPtr<Texture> GetCookie() const { return m_Cookie; }
    void SetCookie(PPtr<Texture> cookie) { m_Cookie = cookie; }
    PPtr<LightFlareReference> GetFlare() const { return m_Flare; }
    void SetFlare(PPtr<LightFlareReference> flare) { m_Flare = flare; }
    uint32_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(uint32_t mask) { m_CullingMask = mask; }
    int32_t GetRenderMode() const { return m_RenderMode; }
    void SetRenderMode(int32_t mode) { m_RenderMode = mode; }
    int32_t GetLightmapping() const { return m_Lightmapping; }
    void SetLightmapping(int32_t mode) { m_Lightmapping = mode; }
    bool GetDrawHalo() const { return m_DrawHalo; }
    void SetDrawHalo(bool draw) { m_DrawHalo = draw; }
    bool GetActuallyLightmapped() const { return m_ActuallyLightmapped; }
    void SetActuallyLightmapped(bool baked) { m_ActuallyLightmapped = baked; }

private:
    Transform* GetTransformPtr() const;

    Matrix4x4f m_WorldToLightMatrix;
    Vector3f m_WorldPosition{0.0f, 0.0f, 0.0f};
    ShadowSettings m_Shadows;
    ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    PPtr<LightFlareReference> m_Flare;
    PPtr<Texture> m_Cookie;
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    float m_Intensity = 1.0f;
    float m_Range = 10.0f;
    float m_SpotAngle = 30.0f;
    float m_CookieSize = 10.0f;
    float m_CotanHalfSpotAngle = 0.0f;
    int32_t m_RenderMode = 0;
    int32_t m_Lightmapping = 1;
    int32_t m_Type = kLightPoint;
    bool m_DrawHalo = false;
    bool m_ActuallyLightmapped = false;
    int32_t m_LightTextureID = 0;
    int32_t m_LightTextureKind = kLightTexturePoint;
    int32_t m_LightKeyword = 1;
    int32_t m_LightListIndex = -1;
    int32_t m_HaloHandle = 0;
    int32_t m_FlareHandle = -1;
    VertexLightData m_CachedDeviceLight;
    bool m_DeviceLightValid = false;
};
