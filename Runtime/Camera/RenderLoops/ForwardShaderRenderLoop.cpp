#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/Camera/ApplyObjectMatrix.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kForwardStateEpsilon = 1e-6f;

bool SameLightBlock(const ForwardLightsBlock& a, const ForwardLightsBlock& b)
{
    if (a.mainLight != b.mainLight || a.addLightCount != b.addLightCount || a.vertexLightCount != b.vertexLightCount)
        return false;
    const int32_t count = a.addLightCount + a.vertexLightCount;
    Light* const* lightsA = a.GetLights();
    Light* const* lightsB = b.GetLights();
    for (int32_t i = 0; i < count; ++i)
        if (lightsA[i] != lightsB[i])
            return false;
    if (std::memcmp(a.sh, b.sh, sizeof(a.sh)) != 0)
        return false;
    return std::fabs(a.lastAddLightBlend - b.lastAddLightBlend) <= kForwardStateEpsilon &&
           std::fabs(a.lastVertexLightBlend - b.lastVertexLightBlend) <= kForwardStateEpsilon;
}

void SetupLightmapsIfAny(int32_t lightmapIndex, const Vector4f& tilingOffset, bool setMatrix)
{
    if (const LightmapSettings* settings = GetLightmapSettings())
        SetupLightmaps(*settings, lightmapIndex, tilingOffset, setMatrix);
}
} // namespace

bool ForwardShaderRenderLoop::SameDrawState(const DrawState& a, const DrawState& b,
                                            const GrowableByteBuffer& lightBlocks)
{
    if (&a == &b)
        return true;
    if (!a.SameAs(b) || a.lightMode != b.lightMode)
        return false;
    // Without a light block a draw joins nothing.
    if (a.lightBlockOffset < 0 || b.lightBlockOffset < 0)
        return false;
    return a.lightBlockOffset == b.lightBlockOffset ||
           SameLightBlock(*lightBlocks.At<ForwardLightsBlock>(size_t(a.lightBlockOffset)),
                          *lightBlocks.At<ForwardLightsBlock>(size_t(b.lightBlockOffset)));
}

void ForwardShaderRenderLoop::Render(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque)
{
    if (!BeginRender())
        return;
    Prepare(entries);
    SortPasses(entries, opaque, kFirstPassBit);
    Draw(context, entries);
}

void ForwardShaderRenderLoop::Prepare(RenderQueueEntries& entries)
{
    const RenderPassFilter filter;
    const QualitySettings* quality = GetQualitySettingsIfLoaded();
    const int32_t pixelLightLimit = quality ? quality->GetCurrent().pixelLightCount : 0;
    // With no render settings the objects still get a block (ambient black,
    // no lights), so that every drawn entry has one.
    const LightManager& lights = GetLightManagerOrNone();
    BatchableRendererCast toBatchable;
    const RenderSettings* settings = GetRenderSettingsPtr();
    const ColorRGBAf ambient = settings ? settings->GetAmbientLight() : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);

    for (uint32_t n = 0; n < entries.Size(); ++n)
    {
        const RenderQueueEntry& entry = entries[n];
        EntryData& data = m_EntryData.Append();
        data.inverseScale = entry.node->inverseScale;
        data.lightBlockOffset = -1;
        data.subShaderIndex = -1;
        BaseRenderer& renderer = *entry.node->node->renderer;
        const bool lightmapped = renderer.IsLightmapped();

        const Prismal::IntShader* parsed = entry.shader ? entry.shader->GetParsedShader() : nullptr;
        if (!parsed)
            continue;
        int32_t subShaderIndex = parsed->GetActiveSubShaderIndex(Prismal::kPathForward);
        bool vertexLit = false;
        bool noAdditive = false;
        if (subShaderIndex >= 0)
            noAdditive = !parsed->GetSubShader(subShaderIndex).HasForwardAddPass();
        else
        {
            subShaderIndex = parsed->GetActiveSubShaderIndex(lightmapped ? Prismal::kPathVertexLitLightmaps
                                                                         : Prismal::kPathVertexLit);
            if (subShaderIndex < 0)
                continue;
            vertexLit = true;
        }
        data.subShaderIndex = subShaderIndex;
        data.lightBlockOffset = int32_t(lights.FindForwardLights(*entry.node, lightmapped, vertexLit, pixelLightLimit,
                                                                 noAdditive, ambient, m_LightData, m_Scratch));
        const bool hasAdditive = m_LightData.At<ForwardLightsBlock>(size_t(data.lightBlockOffset))->addLightCount != 0;
        TakeRendererFields(data, renderer, toBatchable);

        const Prismal::SubShader& subShader = parsed->GetSubShader(subShaderIndex);
        const int passCount = subShader.GetValidPassCount();
        auto chosen = [&](int p, int& mode) {
            const uint32_t flags = subShader.GetPass(p)->GetFlags();
            mode = RenderPassFilter::LightMode(flags);
            if (!filter.OptionsMet(flags))
                return false;
            if (vertexLit)
                return filter.VertexLitModeChosen(mode, lightmapped);
            return mode == Prismal::kLightModeAlways || mode == Prismal::kLightModeForwardBase ||
                   (mode == Prismal::kLightModeForwardAdd && hasAdditive);
        };
        int chosenCount = 0;
        for (int p = 0; p < passCount && chosenCount < 2; ++p)
        {
            int mode = 0;
            if (chosen(p, mode))
                ++chosenCount;
        }
        bool first = true;
        for (int p = 0; p < passCount && p <= int(kPassIndexMask); ++p)
        {
            int mode = 0;
            if (!chosen(p, mode))
                continue;
            RenderPassRecord& record = m_Passes.Append();
            record.entryIndex = int32_t(n);
            record.passWord = uint32_t(p) | (uint32_t(mode) << kLightModeShift) | (first ? kFirstPassBit : 0u) |
                              (chosenCount >= 2 ? kSeveralPassesBit : 0u);
            first = false;
        }
    }
}

void ForwardShaderRenderLoop::Draw(const RenderLoopContext& context, RenderQueueEntries& entries)
{
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    const RenderSettings* settings = GetRenderSettingsPtr();
    SetNoShadowKeywords();
    device.SetViewMatrix(context.worldToCamera.GetPtr());
    RenderableWalk walk;
    walk.Start();
    // One below the range start, so that renderables at the start queue are
    // drawn before the entries of that queue, as at every other queue.
    int32_t lastQueue = context.rangeStart - 1;
    DrawState state;

    for (uint32_t i = 0; i < m_Passes.Size(); ++i)
    {
        const RenderPassRecord& record = m_Passes[i];
        const RenderQueueEntry& entry = entries[uint32_t(record.entryIndex)];
        const EntryData& data = m_EntryData[uint32_t(record.entryIndex)];
        VisibleNode& node = *entry.node;

        if (entry.queue > lastQueue)
        {
            m_Batch.Flush();
            lastQueue = entry.queue;
            walk.RunUpTo(entry.queue, context);
        }
        // A renderable may have taken a renderer out of the scene meanwhile.
        if (node.IsRemoved())
            continue;
        BaseRenderer& renderer = *data.renderer;
        const bool staticBatched = data.staticBatched;
        const int32_t lightMode = int32_t((record.passWord >> kLightModeShift) & 0xFFu);
        const int32_t passIndex = int32_t(record.passWord & kPassIndexMask);

        DrawState candidate;
        candidate.Take(entry, data, passIndex);
        candidate.lightMode = lightMode;
        candidate.lightBlockOffset = data.lightBlockOffset;

        if ((!staticBatched && (record.passWord & kSeveralPassesBit)) || lightMode == Prismal::kLightModeForwardAdd ||
            !SameDrawState(candidate, state, m_LightData))
        {
            m_Batch.Flush();
            state = candidate;
        }

        if (settings)
            settings->SetupAmbient();
        params.SetVectorParam(kShaderVecVeltoScale, Vector4f(0.0f, 0.0f, 0.0f, data.inverseScale));

        if (renderer.ApplyCustomProperties(entry.materialIndex))
        {
            m_Batch.Flush();
            state.material = nullptr;
        }

        const ForwardLightsBlock& block = *m_LightData.At<ForwardLightsBlock>(size_t(data.lightBlockOffset));
        ImmediateRendererDraw immediate(renderer);
        auto queueDraw = [&](const ChannelAssigns* channels) {
            if (channels)
                m_Batch.Add(data.batchable ? data.batchable : &immediate, entry.subsetIndex, channels, node.worldMatrix,
                            node.transformType);
        };
        auto setPass = [&]() {
            return entry.material->SetPassWithShader(passIndex, entry.shader, data.subShaderIndex);
        };

        switch (lightMode)
        {
        case Prismal::kLightModeAlways:
            device.DisableLights(0);
            SetupLightmapsIfAny(data.lightmapIndex, candidate.lightmapTilingOffset, false);
            queueDraw(setPass());
            break;
        case Prismal::kLightModeVertex:
        case Prismal::kLightModeVertexLM:
        case Prismal::kLightModeVertexLMRGBM:
            device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
            SetupLightmapsIfAny(data.lightmapIndex, candidate.lightmapTilingOffset, true);
            SetupVertexLights(block.vertexLightCount, block.GetLights());
            queueDraw(setPass());
            break;
        case Prismal::kLightModeForwardBase:
            device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
            SetForwardBaseLightConstants(block);
            SetupLightmapsIfAny(data.lightmapIndex, candidate.lightmapTilingOffset, false);
            queueDraw(setPass());
            SetNoShadowKeywords();
            break;
        case Prismal::kLightModeForwardAdd:
        {
            // One draw per additive light, outside the batch; the last one
            // fades by the blend it shares with the first vertex light.
            const int32_t count = block.addLightCount;
            for (int32_t j = 0; j < count; ++j)
            {
                const float fade = j == count - 1 ? block.lastAddLightBlend : 1.0f;
                SetForwardAddLightConstants(*block.GetLights()[j], fade);
                if (const ChannelAssigns* channels = setPass())
                {
                    ApplyObjectMatrix(node.worldMatrix.GetPtr(), node.transformType);
                    renderer.Render(entry.subsetIndex, *channels);
                }
            }
            break;
        }
        default: break;
        }
    }

    m_Batch.Flush();
    SetNoShadowKeywords();
    walk.RunToRangeEnd(context);
    device.SetViewMatrix(context.worldToCamera.GetPtr());
}
