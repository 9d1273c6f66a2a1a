/*
 * Turns queue entries into sorted pass records and draws them, in three steps that must run in
 * order. Prepare fills one EntryData per entry, finds or reuses a light block in m_LightData and
 * appends a record for each chosen pass. SortPasses reorders the records alone, which keep
 * pointing at their entries by index. Draw walks the records and leaves out the light, lightmap
 * and pass set-up for a record that continues a run. Blocks are named by byte offset, because the
 * buffer may grow while they are added.
 */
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

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kForwardStateEpsilon = 1e-6f;

// Compares by content, so that blocks computed separately for objects under the same lights can
// still batch. Lights are compared by pointer and position: the same two lights in another order
// make the blocks differ.
bool SameLightBlock(const ForwardLightsBlock& a, const ForwardLightsBlock& b)
{
    if (a.mainLight != b.mainLight || a.addLightCount != b.addLightCount || a.vertexLightCount != b.vertexLightCount)
        return false;
    // Additive and vertex lights lie in one array, so 2 additive and 3 vertex lights give 5
    // pointers to compare.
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

// Without lightmap settings nothing is set here. Only the vertex-lit modes pass setMatrix as true.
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
    // Entries that share a block have equal offsets and skip the content comparison.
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
    // With directional lights only, an object's block depends on its layer
    // and on how it is lit, not on where it is: a run of entries alike in
    // those shares one block.
    const bool blocksShared = lights.HasOnlyDirectionalLights();
    // Remembers the latest block only. Entries on layers 0, 0, 8, 0 that are otherwise alike get
    // three blocks: the second reuses the first's, while the fourth no longer finds it. An offset
    // of -1 means that no block has been made yet.
    struct SharedBlock
    {
        int32_t layer = -1;
        bool lightmapped = false;
        bool vertexLit = false;
        bool noAdditive = false;
        int32_t offset = -1;
    } shared;
    BatchableRendererCast toBatchable;
    const RenderSettings* settings = GetRenderSettingsPtr();
    const ColorRGBAf ambient = settings ? settings->GetAmbientLight() : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);

    const uint32_t entryCount = entries.Size();
    // The slots start with no defined content, so the -1 values written near the top of the loop
    // must come before any continue: they mark an entry that is not drawn.
    m_EntryData.ResizeUninitialized(entryCount);
    m_Passes.Reserve(entryCount);
    for (uint32_t n = 0; n < entryCount; ++n)
    {
        const RenderQueueEntry& entry = entries[n];
        EntryData& data = m_EntryData[n];
        data.inverseScale = entry.node->inverseScale;
        data.lightBlockOffset = -1;
        data.subShaderIndex = -1;
        BaseRenderer& renderer = *entry.node->node->renderer;
        const bool lightmapped = renderer.IsLightmapped();

        // The lambda runs only when this shader and lightmap state are not in the cache. Its early
        // returns leave the subshader index at the -1 that Get filled in, so a shader that cannot
        // be drawn is remembered as such too.
        const RenderPassChoice& choice =
            m_Choices.Get(entry.shader, lightmapped, [&](RenderPassChoice& made, RenderPassChoices& words) {
                const Prismal::IntShader* parsed = entry.shader ? entry.shader->GetParsedShader() : nullptr;
                if (!parsed)
                    return;
                int32_t subShaderIndex = parsed->GetActiveSubShaderIndex(Prismal::kPathForward);
                bool vertexLit = false;
                bool noAdditive = false;
                // A forward subshader without an additive pass cannot draw extra per-pixel lights,
                // which FindForwardLights learns through noAdditive.
                if (subShaderIndex >= 0)
                    noAdditive = !parsed->GetSubShader(subShaderIndex).HasForwardAddPass();
                else
                {
                    subShaderIndex = parsed->GetActiveSubShaderIndex(lightmapped ? Prismal::kPathVertexLitLightmaps
                                                                                 : Prismal::kPathVertexLit);
                    if (subShaderIndex < 0)
                        return;
                    vertexLit = true;
                }
                made.subShaderIndex = subShaderIndex;
                made.vertexLit = vertexLit;
                made.noAdditive = noAdditive;
                // Variant 1 is for objects with additive lights.
                const Prismal::SubShader& subShader = parsed->GetSubShader(subShaderIndex);
                const int passCount = subShader.GetValidPassCount();
                // Both variants are built at once, since objects with and without additive lights
                // share the cached choice. With a ForwardBase pass 0 and a ForwardAdd pass 1,
                // variant 0 gets one word, while variant 1 gets two and is marked as several.
                for (int variant = 0; variant < 2; ++variant)
                {
                    words.BeginVariant(made, variant);
                    int chosenCount = 0;
                    for (int p = 0; p < passCount; ++p)
                    {
                        const uint32_t flags = subShader.GetPass(p)->GetFlags();
                        const int mode = RenderPassFilter::LightMode(flags);
                        if (!filter.OptionsMet(flags))
                            continue;
                        const bool chosen = vertexLit ? filter.VertexLitModeChosen(mode, lightmapped)
                                                      : mode == Prismal::kLightModeAlways ||
                                                            mode == Prismal::kLightModeForwardBase ||
                                                            (mode == Prismal::kLightModeForwardAdd && variant == 1);
                        if (!chosen)
                            continue;
                        ++chosenCount;
                        // The pass index has the low eight bits, so a pass above 255 gets no word.
                        // Pass 2 with light mode 5 packs to 2 | (5 << 8) = 0x502.
                        if (p <= int(kPassIndexMask))
                            words.AddWord(uint32_t(p) | (uint32_t(mode) << kLightModeShift));
                    }
                    words.EndVariant(made, variant, chosenCount);
                }
            });
        // No records are appended, so Draw never reaches this entry, whose renderer fields stay
        // unset.
        if (choice.subShaderIndex < 0)
            continue;
        data.subShaderIndex = choice.subShaderIndex;
        const int32_t layer = renderer.GetLayer();
        if (blocksShared && shared.offset >= 0 && shared.layer == layer && shared.lightmapped == lightmapped &&
            shared.vertexLit == choice.vertexLit && shared.noAdditive == choice.noAdditive)
            data.lightBlockOffset = shared.offset;
        else
        {
            data.lightBlockOffset =
                int32_t(lights.FindForwardLights(*entry.node, lightmapped, choice.vertexLit, pixelLightLimit,
                                                 choice.noAdditive, ambient, m_LightData, m_Scratch));
            if (blocksShared)
                shared = SharedBlock{layer, lightmapped, choice.vertexLit, choice.noAdditive, data.lightBlockOffset};
        }
        // The variant depends on the lights found, so the block has to exist before the records
        // are appended. An object without additive lights gets no ForwardAdd record.
        const bool hasAdditive = m_LightData.At<ForwardLightsBlock>(size_t(data.lightBlockOffset))->addLightCount != 0;
        TakeRendererFields(data, renderer, toBatchable);
        AppendPassRecords(int32_t(n), choice, hasAdditive ? 1 : 0, kFirstPassBit, kSeveralPassesBit);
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
    // Starts with a light block offset of -1, which SameDrawState never matches, so the first
    // record drawn begins a run.
    DrawState state;
    // Records drawn since the last pass set-up, and what it returned: a run
    // of equal draw states sets its lights, lightmaps and pass up once, since
    // each later record of the run would set the same values again.
    int32_t run = 0;
    const ChannelAssigns* channels = nullptr;

    for (uint32_t i = 0; i < m_Passes.Size(); ++i)
    {
        const RenderPassRecord& record = m_Passes[i];
        const RenderQueueEntry& entry = entries[uint32_t(record.entryIndex)];
        const EntryData& data = m_EntryData[uint32_t(record.entryIndex)];
        VisibleNode& node = *entry.node;

        // With a range start of 2000 lastQueue begins at 1999, so the first entry of queue 2000
        // triggers the renderables up to 2000. The batch is flushed first so that the draws
        // already queued reach the device before them.
        if (entry.queue > lastQueue)
        {
            m_Batch.Flush();
            lastQueue = entry.queue;
            walk.RunUpTo(entry.queue, context);
            // The renderables set passes of their own.
            run = 0;
        }
        // A renderable may have taken a renderer out of the scene meanwhile.
        if (node.IsRemoved())
            continue;
        BaseRenderer& renderer = *data.renderer;
        const bool staticBatched = data.staticBatched;
        // Undoes the packing of Prepare: 0x502 gives mode 5 and pass 2, and the masks drop the
        // first-pass and several-passes bits.
        const int32_t lightMode = int32_t((record.passWord >> kLightModeShift) & 0xFFu);
        const int32_t passIndex = int32_t(record.passWord & kPassIndexMask);

        DrawState candidate;
        candidate.Take(entry, data, passIndex);
        candidate.lightMode = lightMode;
        candidate.lightBlockOffset = data.lightBlockOffset;

        // Three things break a run: an entry with several passes that is not static batched, an
        // additive pass, and a draw state that differs. Pending draws are flushed before the new
        // pass is set, since they rely on the one set for them.
        if ((!staticBatched && (record.passWord & kSeveralPassesBit)) || lightMode == Prismal::kLightModeForwardAdd ||
            !SameDrawState(candidate, state, m_LightData))
        {
            m_Batch.Flush();
            state = candidate;
            run = 0;
        }
        else
            ++run;

        if (settings)
            settings->SetupAmbient();
        params.SetVectorParam(kShaderVecVeltoScale, Vector4f(0.0f, 0.0f, 0.0f, data.inverseScale));

        if (renderer.ApplyCustomProperties(entry.materialIndex))
        {
            m_Batch.Flush();
            // With a null material the kept state matches no later record, so the next object
            // cannot join a draw that has custom properties. The zero run makes this record set
            // its own pass up.
            state.material = nullptr;
            run = 0;
        }

        const ForwardLightsBlock& block = *m_LightData.At<ForwardLightsBlock>(size_t(data.lightBlockOffset));
        // Uses the channels from the run's set-up, so a pass that returned none skips every record
        // of the run. The immediate wrapper lives on the stack, so the batch must not keep its
        // address after Add returns.
        auto queueDraw = [&]() {
            if (!channels)
                return;
            ImmediateRendererDraw immediate(renderer);
            m_Batch.Add(data.batchable ? data.batchable : &immediate, entry.subsetIndex, channels, node.worldMatrix,
                        node.transformType);
        };
        auto setPass = [&]() {
            return entry.material->SetPassWithShader(passIndex, entry.shader, data.subShaderIndex);
        };

        switch (lightMode)
        {
        case Prismal::kLightModeAlways:
            if (run == 0)
            {
                device.DisableLights(0);
                SetupLightmapsIfAny(data.lightmapIndex, candidate.lightmapTilingOffset, false);
                channels = setPass();
            }
            queueDraw();
            break;
        case Prismal::kLightModeVertex:
        case Prismal::kLightModeVertexLM:
        case Prismal::kLightModeVertexLMRGBM:
            if (run == 0)
            {
                // The identity replaces a world matrix left by an earlier draw, such as the
                // ApplyObjectMatrix call of an additive pass, before lights and lightmaps are set.
                device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
                SetupLightmapsIfAny(data.lightmapIndex, candidate.lightmapTilingOffset, true);
                SetupVertexLights(block.vertexLightCount, block.GetLights());
                channels = setPass();
            }
            queueDraw();
            break;
        case Prismal::kLightModeForwardBase:
            if (run == 0)
            {
                device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
                SetForwardBaseLightConstants(block);
                SetupLightmapsIfAny(data.lightmapIndex, candidate.lightmapTilingOffset, false);
                channels = setPass();
            }
            queueDraw();
            if (run == 0)
                SetNoShadowKeywords();
            break;
        case Prismal::kLightModeForwardAdd:
        {
            // One draw per additive light, outside the batch; the last one
            // fades by the blend it shares with the first vertex light.
            const int32_t count = block.addLightCount;
            for (int32_t j = 0; j < count; ++j)
            {
                // With three additive lights, the first two draw with a fade of 1.0 and the third
                // with lastAddLightBlend.
                const float fade = j == count - 1 ? block.lastAddLightBlend : 1.0f;
                SetForwardAddLightConstants(*block.GetLights()[j], fade);
                // The pass is set again for each light, after its constants; without channels that
                // light's draw is left out.
                if (const ChannelAssigns* added = setPass())
                {
                    ApplyObjectMatrix(node.worldMatrix.GetPtr(), node.transformType);
                    renderer.Render(entry.subsetIndex, *added);
                }
            }
            // Another record must set its own pass up.
            channels = nullptr;
            break;
        }
        default: break;
        }
    }

    // Queued draws go out before the remaining renderables, which run even when no record was
    // drawn.
    m_Batch.Flush();
    SetNoShadowKeywords();
    walk.RunToRangeEnd(context);
    device.SetViewMatrix(context.worldToCamera.GetPtr());
}
