/*
 * Turns a light's state into records in the halo and flare managers. An update pushes the light's
 * current colour, size and place into its record, taking a handle the first time, and gives the
 * record up once the light no longer qualifies. The handles live on the light, so the one shared
 * object here carries no state. Halo handles use 0 for none because they start at 1, while flare
 * handles are indices from 0 and use -1.
 */
#include "Runtime/Camera/HaloFlareLights.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Graphics/Transform.h"

namespace
{
// Flares of lights never test against layers 1 and 2.
constexpr int32_t kLightFlareIgnoreMask = 6;

bool IsEnabledAndActive(const Light& light)
{
    return light.GetEnabled() && light.IsActive();
}

Vector3f WorldPositionOf(const Light& light)
{
    Velto::GameObject* gameObject = light.GetGameObject();
    const Transform* transform = gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
    return transform ? transform->GetPosition() : light.GetWorldPosition();
}

LightHaloAndFlare gLightHaloAndFlare;
} // namespace

void LightHaloAndFlare::UpdateHalo(Light& light)
{
    HaloManager* manager = GetHaloManagerPtr();
    if (light.GetDrawHalo() && IsEnabledAndActive(light))
    {
        // A level without a halo manager has no halos.
        if (!manager)
            return;
        const RenderSettings* settings = GetRenderSettingsPtr();
        const float strength = settings ? settings->GetHaloStrength() : 0.5f;
        if (light.GetHaloHandle() == 0)
            light.SetHaloHandle(manager->AddHalo());
        const ColorRGBAf& color = light.GetColor();
        // The light's alpha counts twice in the stored alpha: with strength 0.5, intensity 1 and
        // alpha 0.5 the factor is 0.25, so a red of 1 becomes 0.25 and the alpha 0.125.
        const ColorRGBA32 haloColor(color * (strength * light.GetIntensity() * color.a));
        manager->UpdateHalo(light.GetHaloHandle(), WorldPositionOf(light), haloColor, strength * light.GetRange(),
                            int32_t(light.GetGameObjectLayerMask()));
        return;
    }
    if (light.GetHaloHandle() != 0)
    {
        // RemoveHalo finds the record by the handle still on the light, so the handle is cleared
        // only afterwards.
        RemoveHalo(light);
        light.SetHaloHandle(0);
    }
}

void LightHaloAndFlare::UpdateFlare(Light& light)
{
    const Flare* flare = PPtr<Flare>(light.GetFlare().GetInstanceID()).Get();
    if (flare && IsEnabledAndActive(light))
    {
        const bool infinite = light.GetType() == kLightDirectional;
        const Vector3f position = infinite ? light.GetForwardDirection() : WorldPositionOf(light);
        FlareManager& manager = GetFlareManager();
        if (light.GetFlareHandle() == -1)
            light.SetFlareHandle(manager.AddFlare());
        const RenderSettings* settings = GetRenderSettingsPtr();
        const float brightness = settings ? settings->GetFlareStrength() : 1.0f;
        manager.UpdateFlare(light.GetFlareHandle(), flare, position, infinite, brightness,
                            light.GetColor() * light.GetIntensity(), int32_t(light.GetGameObjectLayerMask()),
                            kLightFlareIgnoreMask);
        return;
    }
    if (light.GetFlareHandle() != -1)
    {
        RemoveFlare(light);
        light.SetFlareHandle(-1);
    }
}

void LightHaloAndFlare::RemoveHalo(Light& light)
{
    if (HaloManager* manager = GetHaloManagerPtr())
        manager->DeleteHalo(light.GetHaloHandle());
}

void LightHaloAndFlare::RemoveFlare(Light& light)
{
    // This getter does not create the manager, so removing a flare after the clean-up cannot bring
    // it back.
    if (FlareManager* manager = GetFlareManagerPtr())
        manager->DeleteFlare(light.GetFlareHandle());
}

void InstallLightHaloAndFlare()
{
    SetLightEffects(&gLightHaloAndFlare);
}
