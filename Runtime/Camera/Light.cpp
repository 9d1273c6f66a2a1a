/*
 * Keeps a light's derived data in step with its stored fields and its transform, and hands that
 * data to the device and the shaders. Loading, joining the manager and moving refresh the matrix,
 * position, light texture and keyword, or mark the device record stale. At draw time
 * SetupVertexLight serves fixed-function lighting, while ComputeLightMatrix, SetLightKeyword and
 * SetLightColorAndCookie serve shaders from the values cached earlier. Halo and flare work goes
 * through one replaceable LightEffects object shared by the lights.
 */
#include "Runtime/Camera/Light.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(Light, nullptr, &Light::InitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(Light)

// ---- Halos and flares

void LightEffects::UpdateHalo(Light&)
{
}

void LightEffects::UpdateFlare(Light&)
{
}

void LightEffects::RemoveHalo(Light&)
{
}

void LightEffects::RemoveFlare(Light&)
{
}

namespace
{
LightEffects gDefaultLightEffects;
LightEffects* gLightEffects = &gDefaultLightEffects;

// The light-type keywords are the first five of the keyword table.
constexpr uint32_t kLightKeywordMask = 0x1F;
} // namespace

LightEffects& GetLightEffects()
{
    return *gLightEffects;
}

// The object is stored by pointer and not owned: the caller keeps it alive until another one, or
// null, is installed.
void SetLightEffects(LightEffects* effects)
{
    gLightEffects = effects ? effects : &gDefaultLightEffects;
}

// ---- Stored form

template <class TransferFunction>
void ShadowSettings::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Type);
    TRANSFER(m_Resolution);
    TRANSFER(m_Strength);
    TRANSFER(m_Bias);
    TRANSFER(m_Softness);
    TRANSFER(m_SoftnessFade);
}

template <class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    // The fields are visited in this fixed order, so a format that stores them by position depends
    // on it. Align follows the two bools, whose single bytes would otherwise leave the next field
    // off its boundary.
    transfer.SetVersion(3);
    TRANSFER(m_Type);
    TRANSFER(m_Color);
    TRANSFER(m_Intensity);
    TRANSFER(m_Range);
    TRANSFER(m_SpotAngle);
    TRANSFER(m_CookieSize);
    TRANSFER(m_Shadows);
    TRANSFER(m_Cookie);
    TRANSFER(m_DrawHalo);
    TRANSFER(m_ActuallyLightmapped);
    transfer.Align();
    TRANSFER(m_Flare);
    TRANSFER(m_RenderMode);
    transfer.TransferWithTypeName(m_CullingMask, "m_CullingMask", "BitField");
    TRANSFER(m_Lightmapping);
}

void Light::InitializeClass()
{
    RegisterMessageHandler<Light, &Light::TransformChanged>(kOnTransformChanged);
}

Light::Light(BaseAllocator* allocator, int32_t mode) : Behaviour(allocator, mode)
{
    m_WorldToLightMatrix.SetIdentity();
    // The cotangent is derived from m_SpotAngle, so it is computed here for the default angle and
    // again wherever the angle may have changed.
    UpdateSpotCotangent();
}

Light::~Light()
{
    // A light destroyed while listed must not stay in the list.
    if (m_LightListIndex != -1)
        if (LightManager* manager = GetLightManagerPtr())
            manager->RemoveLight(*this, m_LightListIndex);
}

// ---- Component hooks

void Light::ResetToDefaults()
{
    Behaviour::ResetToDefaults();
    m_Shadows = ShadowSettings();
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_CookieSize = 10.0f;
    m_SpotAngle = 30.0f;
    m_Lightmapping = 1;
    m_RenderMode = kLightRenderModeAuto;
    m_DrawHalo = false;
    m_Type = kLightPoint;
    m_CullingMask = 0xFFFFFFFFu;
    UpdateSpotCotangent();
}

void Light::RepairAfterLoad()
{
    Behaviour::RepairAfterLoad();
    CheckConsistency();
}

void Light::CheckConsistency()
{
    // A point light projects a cube; spot and directional lights a 2D image.
    if (Texture* cookie = m_Cookie.Get())
    {
        const bool isCube = cookie->GetClassID() == CLASS_Cubemap;
        if ((m_Type == kLightPoint && !isCube) || ((m_Type == kLightSpot || m_Type == kLightDirectional) && isCube))
            m_Cookie = PPtr<Texture>();
    }
    // The cookie is fetched again because the check above may just have cleared it.
    if (m_Type == kLightSpot)
    {
        Texture* cookie = m_Cookie.Get();
        if (cookie && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            ErrorStringObject("Spotlight cookies must be square (width and height must be equal)", GetInstanceID());
            m_Cookie = PPtr<Texture>();
        }
    }

    m_Range = std::max(m_Range, 0.0f);
    // An angle between 1 and 179 keeps the half angle between 0.5 and 89.5 degrees, where the sine
    // that UpdateSpotCotangent divides by is not zero. A stored 200 becomes 179, and -5 becomes 1.
    m_SpotAngle = std::min(m_SpotAngle, 179.0f);
    m_SpotAngle = std::max(m_SpotAngle, 1.0f);
    m_CookieSize = std::max(m_CookieSize, 0.0f);
    m_Shadows.m_Bias = std::clamp(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_Softness = std::clamp(m_Shadows.m_Softness, 1.0f, 8.0f);
    m_Shadows.m_SoftnessFade = std::clamp(m_Shadows.m_SoftnessFade, 0.1f, 5.0f);
    // The render mode comes from files and picks the importance bonus: a
    // value outside the three modes would fall between them.
    m_RenderMode = std::clamp(m_RenderMode, int32_t(kLightRenderModeAuto), int32_t(kLightRenderModeNotImportant));
}

void Light::AfterLoad(int32_t mode)
{
    Behaviour::AfterLoad(mode);
    // A light that is disabled or inactive has no place in the manager to refresh; AddToManager
    // brings its transform cache up to date when it joins.
    if (!(mode & 1) && GetEnabled() && IsActive())
    {
        UpdateTransformCache();
        if (LightManager* manager = GetLightManagerPtr(); manager && m_LightListIndex != -1)
        {
            manager->UpdateLight(*this, m_LightListIndex);
            manager->UpdateMainLight(*this);
        }
        UpdateHalo();
        UpdateFlare();
    }
    // Done for every load, listed or not: the stored fields may have changed, so the device record
    // is rebuilt on the next SetupVertexLight, and texture, kind and keyword are chosen again.
    m_DeviceLightValid = false;
    UpdateLightTexture();
}

void Light::AddToManager()
{
    // The cache is refreshed before AddLight so that a position or matrix read from this light
    // while it is being listed is current.
    UpdateTransformCache();
    if (LightManager* manager = GetLightManagerPtr())
        m_LightListIndex = manager->AddLight(*this);
    UpdateHalo();
    UpdateFlare();
}

void Light::RemoveFromManager()
{
    if (m_LightListIndex != -1)
    {
        if (LightManager* manager = GetLightManagerPtr())
            manager->RemoveLight(*this, m_LightListIndex);
        // -1 means not listed, which also keeps the destructor from removing the light a second
        // time.
        m_LightListIndex = -1;
    }
    // A halo handle of 0 and a flare handle of -1 mean there is nothing to remove. Each handle is
    // reset after its Remove call, so the implementation can still read it during the call.
    if (m_HaloHandle != 0)
        GetLightEffects().RemoveHalo(*this);
    m_HaloHandle = 0;
    if (m_FlareHandle != -1)
        GetLightEffects().RemoveFlare(*this);
    m_FlareHandle = -1;
}

void Light::TransformChanged(int32_t)
{
    if (IsAddedToManager())
    {
        UpdateTransformCache();
        if (LightManager* manager = GetLightManagerPtr(); manager && m_LightListIndex != -1)
            manager->UpdateLight(*this, m_LightListIndex);
        UpdateLightTexture();
    }
    // The device record holds the position or forward direction, so a move makes it stale even
    // while the light is not listed.
    m_DeviceLightValid = false;
}

// ---- Derived data

Transform* Light::GetTransformPtr() const
{
    Velto::GameObject* gameObject = GetGameObject();
    return gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
}

uint32_t Light::GetGameObjectLayerMask() const
{
    Velto::GameObject* gameObject = GetGameObject();
    // Without a game object the mask is 1, the bit of layer 0.
    return gameObject ? gameObject->GetLayerMask() : 1u;
}

Vector3f Light::GetForwardDirection() const
{
    const Transform* transform = GetTransformPtr();
    return transform ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : Vector3f(0.0f, 0.0f, 1.0f);
}

void Light::UpdateTransformCache()
{
    if (const Transform* transform = GetTransformPtr())
    {
        // Leaving out the scale keeps light-space distances in world units, which
        // ComputeLightMatrix relies on when it divides by the range. Without a transform the
        // previous values stay.
        transform->GetWorldToLocalMatrixNoScale(m_WorldToLightMatrix);
        m_WorldPosition = transform->GetPosition();
    }
}

Texture* Light::GetLightTexture() const
{
    // Only the identifier is kept and it is resolved on each call, so callers must be ready for
    // null.
    return PPtr<Texture>(m_LightTextureID).Get();
}

// Chooses texture, matrix kind and keyword together, since the draw-time methods assume they
// match. The keyword is a bit position within kLightKeywordMask: 0 spot, 1 directional, 2
// directional with cookie, 3 point, 4 point with cookie.
void Light::UpdateLightTexture()
{
    Texture* cookie = m_Cookie.Get();
    switch (m_Type)
    {
    case kLightDirectional:
        m_LightTextureID = cookie ? cookie->GetInstanceID() : 0;
        m_LightTextureKind = cookie ? kLightTextureDirectionalCookie : kLightTextureDirectional;
        m_LightKeyword = cookie ? 2 : 1;
        break;
    case kLightPoint:
    {
        // With or without a cookie a point light uses the same matrix kind; only the texture and
        // the keyword differ.
        Texture* texture = cookie ? cookie : GetBuiltinAttenuationTexture();
        m_LightTextureID = texture ? texture->GetInstanceID() : 0;
        m_LightTextureKind = kLightTexturePoint;
        m_LightKeyword = cookie ? 4 : 3;
        break;
    }
    case kLightSpot:
    {
        Texture* texture = cookie;
        // A spot light without its own cookie borrows the one from the render settings, which is
        // why it needs just one keyword.
        if (!texture)
            if (RenderSettings* settings = GetRenderSettingsPtr())
                texture = settings->GetSpotCookie();
        m_LightTextureID = texture ? texture->GetInstanceID() : 0;
        m_LightTextureKind = kLightTextureSpot;
        m_LightKeyword = 0;
        break;
    }
    default:
        // Unsupported: reported when a device light is built.
        break;
    }
    UpdateSpotCotangent();
    UpdateHalo();
    UpdateFlare();
}

void Light::UpdateSpotCotangent()
{
    // Half the full cone angle, turned from degrees into radians: 30 degrees gives 15 degrees,
    // about 0.262 radians, and a cotangent of about 3.73.
    const float angle = m_SpotAngle * 0.5f / 360.0f * 2.0f * float(M_PI);
    m_CotanHalfSpotAngle = std::cos(angle) / std::sin(angle);
}

void Light::UpdateHalo()
{
    GetLightEffects().UpdateHalo(*this);
}

void Light::UpdateFlare()
{
    GetLightEffects().UpdateFlare(*this);
}

void Light::FillDeviceLight(VertexLightData& out) const
{
    out.type = m_Type;
    const ColorRGBAf color(m_Color.r * m_Intensity, m_Color.g * m_Intensity, m_Color.b * m_Intensity,
                           m_Color.a * m_Intensity);
    out.color = Vector4f(color.r, color.g, color.b, color.a);
    out.range = m_Range;
    switch (m_Type)
    {
    case kLightDirectional:
    {
        const Vector3f forward = GetForwardDirection();
        // w = 0 marks a direction rather than a point; point and spot lights below use w = 1. A
        // spotAngle of -1 likewise marks a light that has no cone.
        out.position = Vector4f(forward.x, forward.y, forward.z, 0.0f);
        out.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
        out.quadAtten = 0.0f;
        out.spotAngle = -1.0f;
        break;
    }
    case kLightPoint:
    case kLightSpot:
    {
        out.position = Vector4f(m_WorldPosition.x, m_WorldPosition.y, m_WorldPosition.z, 1.0f);
        if (m_Type == kLightSpot)
        {
            const Vector3f forward = GetForwardDirection();
            out.spotDirection = Vector4f(forward.x, forward.y, forward.z, 0.0f);
            out.spotAngle = m_SpotAngle;
        }
        else
        {
            out.spotDirection = Vector4f(1.0f, 0.0f, 0.0f, 0.0f);
            out.spotAngle = -1.0f;
        }
        // The same falloff as AttenuationAt: range 10 gives 0.25, so at distance 10 the light is
        // down to 1 / (1 + 0.25 x 100), about 0.04.
        out.quadAtten = 25.0f / (m_Range * m_Range);
        break;
    }
    default: ErrorStringObject("Unsupported light type", GetInstanceID()); break;
    }
}

void Light::SetupVertexLight(int index)
{
    // Rebuilt only after a load or a move has cleared the flag, so a field changed through a
    // setter does not show up here until then.
    if (!m_DeviceLightValid)
    {
        FillDeviceLight(m_CachedDeviceLight);
        m_DeviceLightValid = true;
    }
    GfxLight light;
    const VertexLightData& data = m_CachedDeviceLight;
    std::copy_n(data.position.GetPtr(), 4, light.position);
    std::copy_n(data.spotDirection.GetPtr(), 4, light.spotDirection);
    std::copy_n(data.color.GetPtr(), 4, light.color);
    light.unused = data.range;
    light.quadAtten = data.quadAtten;
    light.spotAngle = data.spotAngle;
    light.type = data.type;
    GetGfxDevice().SetLight(index, light);
}

void Light::ComputeLightMatrix(const Matrix4x4f& worldToLight, Matrix4x4f& out) const
{
    const float invRange = 1.0f / m_Range;
    switch (m_LightTextureKind)
    {
    case kLightTextureSpot:
    {
        // Points on the cone's edge land at +-0.5 after the divide by w.
        Matrix4x4f projection;
        projection.SetIdentity();
        // This puts 2 z tan(half angle) into w. For a 90 degree cone the cotangent is 1 and w =
        // 2z; a point on the edge has x = z, so x / w = 0.5. The range scale cancels in that
        // ratio.
        projection.Get(3, 2) = 2.0f / m_CotanHalfSpotAngle;
        projection.Get(3, 3) = 0.0f;
        Matrix4x4f scale;
        scale.SetScale(Vector3f(invRange, invRange, invRange));
        out = projection * scale * worldToLight;
        break;
    }
    case kLightTexturePoint:
    {
        Matrix4x4f scale;
        // Distances become fractions of the range: with range 10, a point 5 units away ends up at
        // length 0.5, and the limit of the range at length 1.
        scale.SetScale(Vector3f(invRange, invRange, invRange));
        out = scale * worldToLight;
        break;
    }
    case kLightTextureDirectionalCookie:
    {
        const float invSize = 1.0f / m_CookieSize;
        Matrix4x4f scale;
        // The cookie covers a square of m_CookieSize centred on the light's axis. With size 10, x
        // from -5 to 5 scales to -0.5 to 0.5 and the translation moves it to 0 to 1. The zero z
        // scale drops depth, so the image is the same at any distance.
        scale.SetScale(Vector3f(invSize, invSize, 0.0f));
        Matrix4x4f translate;
        translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
        out = translate * scale * worldToLight;
        break;
    }
    default: break;
    }
}

void Light::SetLightKeyword() const
{
    const uint32_t keywords = GetEnabledShaderKeywords();
    // Clearing the whole group first keeps the previous light's keyword from staying on beside
    // this one; keywords above the group are untouched. With keyword 3, a mask of 0xE1 becomes
    // 0xE8.
    SetEnabledShaderKeywords((keywords & ~kLightKeywordMask) | (1u << m_LightKeyword));
}

void Light::SetLightColorAndCookie(float scale) const
{
    const float factor = m_Intensity * scale;
    GetGfxDevice().GetBuiltinParamValues().SetVectorParam(
        kShaderVecLightColor0Forward,
        Vector4f(m_Color.r * factor, m_Color.g * factor, m_Color.b * factor, m_Color.a * factor));
    if (Texture* texture = GetLightTexture())
        Shader::SetGlobalTexture(FastPropertyName("_LightTexture0"), texture);
}

// CheckConsistency lets a range of 0 through, and ComputeLightMatrix and the attenuation divide by
// the range, so callers ask here first. A directional light does not depend on range or angle and
// passes.
bool Light::IsValidToRender() const
{
    switch (m_Type)
    {
    case kLightSpot: return !(m_Range < 0.001f || m_SpotAngle < 0.001f);
    case kLightPoint: return !(m_Range < 1e-8f);
    default: return true;
    }
}

float Light::AttenuationAt(float squaredDistance) const
{
    // Takes the squared distance, which saves a square root. With range 10, a distance of 5
    // (squared 25) gives 1 / 7.25, about 0.14. The curve does not reach zero at the range: it is
    // still 1/26 there.
    return 1.0f / (1.0f + squaredDistance * 25.0f / (m_Range * m_Range));
}
