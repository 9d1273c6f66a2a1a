#include "Runtime/Camera/RenderLoops/PassRenderLoop.h"

#include "External/prismal/Library/pass.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"

#include <cmath>

namespace
{
constexpr float kStateEpsilon = 1e-6f;
} // namespace

void RenderLoopDrawState::Take(const RenderQueueEntry& entry, const RenderLoopEntryData& data, int32_t pass)
{
    transformType = entry.node->transformType;
    inverseScale = data.inverseScale;
    material = entry.material;
    shader = entry.shader;
    subShaderIndex = data.subShaderIndex;
    passIndex = pass;
    lightmapIndex = data.lightmapIndex;
    lightmapTilingOffset = data.lightmapTilingOffset;
}

bool RenderLoopDrawState::SameAs(const RenderLoopDrawState& other) const
{
    if (transformType != other.transformType || material != other.material || shader != other.shader)
        return false;
    if (subShaderIndex != other.subShaderIndex || passIndex != other.passIndex)
        return false;
    if (std::fabs(inverseScale - other.inverseScale) > kStateEpsilon)
        return false;
    if (lightmapIndex != other.lightmapIndex)
        return false;
    return lightmapTilingOffset.x == other.lightmapTilingOffset.x &&
           lightmapTilingOffset.y == other.lightmapTilingOffset.y &&
           lightmapTilingOffset.z == other.lightmapTilingOffset.z &&
           lightmapTilingOffset.w == other.lightmapTilingOffset.w;
}

RenderPassFilter::RenderPassFilter()
{
    m_Options = IsSoftVegetationEnabled() ? 1u : 0u;
    const GraphicsCaps& caps = GetGraphicsCaps();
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
