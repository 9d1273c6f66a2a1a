/*
 * Holds a pass's render state and sends it to the device. The state objects and variant sets are
 * put in place while the pass is built; applying then evaluates each operand against the given
 * sheet, picks the current program variants and issues the device calls. The block holds one
 * reference on each variant set in its slots, returned on destruction. The global fog mode is
 * shared by blocks that do not choose their own.
 */
#include "External/prismal/Library/shaderstate.h"

#include "External/prismal/Library/programvariants.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace Prismal
{
namespace
{
int gGlobalFogMode = 0;

bool NeedsExtraBlendFactors(const GfxBlendState& blend)
{
    return blend.srcBlend == kBlendSrcColor || blend.srcBlend == kBlendOneMinusSrcColor ||
           blend.dstBlend == kBlendDstColor || blend.dstBlend == kBlendOneMinusDstColor;
}
} // namespace

void SetGlobalFogMode(int mode)
{
    gGlobalFogMode = mode;
}

int GetGlobalFogMode()
{
    return gGlobalFogMode;
}

ShaderState::~ShaderState()
{
    for (ProgramVariants* set : programs)
        if (set)
            set->Release();
}

void ShaderState::CreateStates(const GfxBlendState& blend, const GfxDepthState& depth, const GfxRasterState& raster)
{
    GfxDevice& device = GetGfxDevice();
    blendState = device.CreateBlendState(blend);
    depthState = device.CreateDepthState(depth);
    rasterState = device.CreateRasterState(raster);
}

void ShaderState::SetProgram(int slot, ProgramVariants* variants, ChannelAssigns& channels)
{
    if (!variants || slot < 0 || slot >= kProgramSlotCount)
        return;
    if (!variants->IsSupported())
    {
        // The flag is never cleared here, so one refused set makes the block unsupported even if a
        // later one is accepted.
        programFailed = true;
        return;
    }
    // Retaining before releasing matters when the same set is put in its slot again: the other
    // order could drop its last reference and leave a dead pointer.
    variants->Retain();
    if (programs[slot])
        programs[slot]->Release();
    programs[slot] = variants;
    variants->ComputeChannels(channels);
}

bool ShaderState::UsesShadowKeywords() const
{
    for (const ProgramVariants* variants : programs)
        if (variants && variants->UsesShadowKeywords())
            return true;
    return false;
}

bool ShaderState::IsSupported() const
{
    if (programFailed)
        return false;
    // Without a blend state there are no factors to check.
    if (!blendState)
        return true;
    const GfxBlendState& blend = blendState->sourceState;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (NeedsExtraBlendFactors(blend) && !caps.hasExtraBlendFactors)
        return false;
    if (caps.hasSeparateAlphaBlend)
        return true;
    // A device without separate alpha blending can still run the block when the alpha factors
    // equal the colour factors, since one pair then serves both.
    return blend.srcBlendAlpha == blend.srcBlend && blend.dstBlendAlpha == blend.dstBlend;
}

void ShaderState::Apply(const PropertySheet* sheet)
{
    GfxDevice& device = GetGfxDevice();

    // Mode -1 is replaced by the global mode first, so a global 0 turns fog off just as a block's
    // own 0 does.
    const int mode = fogMode == -1 ? gGlobalFogMode : fogMode;
    if (mode != 0)
    {
        GfxFogParams fog;
        fog.mode = FogMode(mode);
        const Vector4f fogColorValue = fogColor.Evaluate(sheet);
        for (int i = 0; i < 4; ++i)
            fog.color[i] = fogColorValue[i];
        fog.start = fogStart.Evaluate(sheet);
        fog.end = fogEnd.Evaluate(sheet);
        fog.density = fogDensity.Evaluate(sheet);
        device.EnableFog(fog);
    }
    else
        device.DisableFog();

    ProgramVariants* vertex = programs[kProgramSlotVertex];
    ProgramVariants* fragment = programs[kProgramSlotFragment];
    device.SetPrograms(vertex ? vertex->Select() : nullptr, fragment ? fragment->Select() : nullptr, sheet);

    device.SetFixedFunctionLighting(lighting, separateSpecular, ColorMaterialMode(colorMaterial));
    // Material colours are sent for a vertex program even with lighting off; with neither, their
    // evaluation is skipped.
    if (lighting || vertex)
    {
        const Vector4f a = ambient.Evaluate(sheet), d = diffuse.Evaluate(sheet), s = specular.Evaluate(sheet),
                       e = emission.Evaluate(sheet);
        device.SetMaterial(a.GetPtr(), d.GetPtr(), s.GetPtr(), e.GetPtr(), shininess.Evaluate(sheet));
    }
    const Vector4f constant = color.Evaluate(sheet);
    device.SetColor(constant.GetPtr());

    // The alpha reference travels beside the state object because it may be bound to a property,
    // while the comparison itself is baked in.
    device.SetBlendState(blendState, alphaRef.Evaluate(sheet));
    device.SetDepthState(depthState);
    device.SetRasterState(rasterState);
}
} // namespace Prismal
