#pragma once
// The halos and flares of lights: what the light's LightEffects seam runs
// once the rendering library's registration installs it. A light enabled on
// an active game object holds a halo handle while m_DrawHalo is set and the
// level has a HaloManager, and a flare handle while its m_Flare names a
// Flare; it gives them back as soon as that stops being so.

#include "Runtime/Camera/Light.h"

class LightHaloAndFlare final : public LightEffects
{
public:
    // Colour m_Color x (halo strength x intensity x alpha) in all four
    // channels, size halo strength x range, 1 << layer, world position.
    void UpdateHalo(Light& light) override;
    // Brightness the flare strength, colour m_Color x intensity, ignore mask
    // 6; directional lights pass their forward direction as infinite.
    void UpdateFlare(Light& light) override;
    void RemoveHalo(Light& light) override;
    void RemoveFlare(Light& light) override;
};

// Installs the one LightHaloAndFlare as the lights' effects.
void InstallLightHaloAndFlare();
