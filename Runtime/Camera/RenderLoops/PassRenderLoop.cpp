/*
 * Decides from the soft vegetation setting and the device's caps which passes a render loop may
 * draw, and gives the loops an empty light manager when there is none.
 */
#include "Runtime/Camera/RenderLoops/PassRenderLoop.h"

#include "External/prismal/Library/pass.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <cmath>

RenderPassFilter::RenderPassFilter()
{
    m_Options = IsSoftVegetationEnabled() ? 1u : 0u;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // With two texture units or fewer the device's option flag is ignored, so lightmapped objects
    // take the VertexLM pass instead of the RGBM one.
    m_RGBM = caps.maxTextureUnits <= 2 ? false : caps.renderLoopOptionFlag;
}

bool RenderPassFilter::VertexLitModeChosen(int lightMode, bool lightmapped) const
{
    return lightMode == Prismal::kLightModeAlways || (lightMode == Prismal::kLightModeVertex && !lightmapped) ||
           (lightMode == Prismal::kLightModeVertexLM && lightmapped && !m_RGBM) ||
           (lightMode == Prismal::kLightModeVertexLMRGBM && lightmapped && m_RGBM);
}

const LightManager& GetLightManagerOrNone()
{
    if (LightManager* lights = GetLightManagerPtr())
        return *lights;
    static const LightManager kNone;
    return kNone;
}
