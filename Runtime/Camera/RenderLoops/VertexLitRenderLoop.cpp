#include "Runtime/Camera/RenderLoops/VertexLitRenderLoop.h"

#include "External/prismal/Library/intshader.h"
#include "External/prismal/Library/pass.h"
#include "External/prismal/Library/subshader.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>

namespace
{
bool gDrawingObjects = false;

// Raised while the loop draws objects, lowered around the renderables (they
// set passes of their own) and whenever the loop is left, also early.
class DrawingObjectsScope
{
public:
    DrawingObjectsScope() { gDrawingObjects = true; }
    ~DrawingObjectsScope() { gDrawingObjects = false; }
    DrawingObjectsScope(const DrawingObjectsScope&) = delete;
    DrawingObjectsScope& operator=(const DrawingObjectsScope&) = delete;
};

// Only an index that names one of the level's lightmaps counts (255, read
// as -1, never does): an index past the list would bind no lightmap and
// draw the object black.
bool NamesALightmap(const BaseRenderer& renderer, size_t lightmapCount)
{
    const int32_t index = renderer.GetLightmapIndex();
    return index >= 0 && size_t(index) < lightmapCount;
}

bool SameLightList(const VertexLightsBlock& a, const VertexLightsBlock& b)
{
    if (a.lightCount != b.lightCount)
        return false;
    Light* const* lightsA = a.GetLights();
    Light* const* lightsB = b.GetLights();
    for (int32_t i = 0; i < a.lightCount; ++i)
        if (lightsA[i] != lightsB[i])
            return false;
    return true;
}

void ForgetCombiners()
{
    GetGfxDevice().ForgetAppliedCombiners();
}
} // namespace

bool IsVertexLitLoopDrawing()
{
    return gDrawingObjects;
}

bool VertexLitRenderLoop::SameDrawState(const DrawState& a, const DrawState& b, const GrowableByteBuffer& lightLists)
{
    if (&a == &b)
        return true;
    if (!a.SameAs(b))
        return false;
    // Without a light list a record reuses nothing.
    if (a.lightListOffset < 0 || b.lightListOffset < 0)
        return false;
    return a.lightListOffset == b.lightListOffset ||
           SameLightList(*lightLists.At<VertexLightsBlock>(size_t(a.lightListOffset)),
                         *lightLists.At<VertexLightsBlock>(size_t(b.lightListOffset)));
}

void VertexLitRenderLoop::Render(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque)
{
    if (!BeginRender())
        return;
    Prepare(entries);
    SortPasses(entries, opaque, kFirstPassBit);
    Draw(context, entries);
}

void VertexLitRenderLoop::Prepare(RenderQueueEntries& entries)
{
    // What another drawer applied since the last frame is not what the
    // device remembers.
    ForgetCombiners();
    const RenderPassFilter filter;
    // Without render settings there are no lights: every drawn entry still
    // gets an (empty) list.
    const LightManager& lights = GetLightManagerOrNone();
    // With directional lights only, an object's list depends on its layer
    // and lightmapping, not on where it is: a run of entries alike in those
    // shares one list.
    const bool listsShared = lights.HasOnlyDirectionalLights();
    int32_t sharedLayer = -1;
    bool sharedLightmapped = false;
    int32_t sharedOffset = -1;
    BatchableRendererCast toBatchable;
    const LightmapSettings* lightmaps = GetLightmapSettings();
    const size_t lightmapCount = lightmaps ? lightmaps->GetLightmaps().size() : 0;

    const uint32_t entryCount = entries.Size();
    m_EntryData.ResizeUninitialized(entryCount);
    m_Passes.Reserve(entryCount);
    for (uint32_t n = 0; n < entryCount; ++n)
    {
        const RenderQueueEntry& entry = entries[n];
        EntryData& data = m_EntryData[n];
        data.inverseScale = entry.node->inverseScale;
        data.lightListOffset = -1;
        data.subShaderIndex = -1;
        // The entry list holds no released node, but a renderable of an
        // earlier list may have released one since.
        if (entry.node->IsRemoved())
            continue;
        BaseRenderer& renderer = *entry.node->node->renderer;
        const bool lightmapped = NamesALightmap(renderer, lightmapCount);

        const RenderPassChoice& choice =
            m_Choices.Get(entry.shader, lightmapped, [&](RenderPassChoice& made, RenderPassChoices& words) {
                const Prismal::IntShader* parsed = entry.shader ? entry.shader->GetParsedShader() : nullptr;
                if (!parsed)
                    return;
                const int32_t subShaderIndex = parsed->GetActiveSubShaderIndex(
                    lightmapped ? Prismal::kPathVertexLitLightmaps : Prismal::kPathVertexLit);
                if (subShaderIndex < 0)
                    return;
                made.subShaderIndex = subShaderIndex;
                const Prismal::SubShader& subShader = parsed->GetSubShader(subShaderIndex);
                const int passCount = std::min(subShader.GetValidPassCount(), int(kPassIndexMask) + 1);
                words.BeginVariant(made, 0);
                int chosenCount = 0;
                for (int p = 0; p < passCount; ++p)
                {
                    const uint32_t flags = subShader.GetPass(p)->GetFlags();
                    if (filter.OptionsMet(flags) &&
                        filter.VertexLitModeChosen(RenderPassFilter::LightMode(flags), lightmapped))
                    {
                        ++chosenCount;
                        words.AddWord(uint32_t(p));
                    }
                }
                words.EndVariant(made, 0, chosenCount);
            });
        if (choice.subShaderIndex < 0)
            continue;
        data.subShaderIndex = choice.subShaderIndex;
        const int32_t layer = renderer.GetLayer();
        if (listsShared && sharedOffset >= 0 && sharedLayer == layer && sharedLightmapped == lightmapped)
            data.lightListOffset = sharedOffset;
        else
        {
            data.lightListOffset = int32_t(lights.FindVertexLights(*entry.node, lightmapped, m_LightData, m_Scratch));
            sharedLayer = layer;
            sharedLightmapped = lightmapped;
            sharedOffset = data.lightListOffset;
        }
        TakeRendererFields(data, renderer, toBatchable);
        AppendPassRecords(int32_t(n), choice, 0, kFirstPassBit, kSeveralPassesBit);
    }
}

void VertexLitRenderLoop::Draw(const RenderLoopContext& context, RenderQueueEntries& entries)
{
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    const RenderSettings* settings = GetRenderSettingsPtr();
    const LightmapSettings* lightmaps = GetLightmapSettings();
    device.SetViewMatrix(context.worldToCamera.GetPtr());
    RenderableWalk walk;
    walk.Start();
    // One below the range start, so that renderables at the start queue are
    // drawn before the entries of that queue, as at every other queue.
    int32_t lastQueue = context.rangeStart - 1;
    DrawState state;
    // Records drawn since the last pass set-up, and what it returned.
    int32_t run = 0;
    const ChannelAssigns* channels = nullptr;

    {
        DrawingObjectsScope drawing;
        for (uint32_t i = 0; i < m_Passes.Size(); ++i)
        {
            const RenderPassRecord& record = m_Passes[i];
            const RenderQueueEntry& entry = entries[uint32_t(record.entryIndex)];
            const EntryData& data = m_EntryData[uint32_t(record.entryIndex)];
            VisibleNode& node = *entry.node;

            if (entry.queue > lastQueue)
            {
                m_Batch.Flush();
                gDrawingObjects = false;
                walk.RunUpTo(entry.queue, context);
                gDrawingObjects = true;
                run = 0;
                lastQueue = entry.queue;
            }
            // A renderable may have taken a renderer out of the scene meanwhile.
            if (node.IsRemoved())
                continue;
            BaseRenderer& renderer = *data.renderer;
            const bool staticBatched = data.staticBatched;

            DrawState candidate;
            candidate.Take(entry, data, int32_t(record.passWord & kPassIndexMask));
            candidate.lightListOffset = data.lightListOffset;
            // Another lightmap is another texture in the same combiner set.
            if (candidate.lightmapIndex != state.lightmapIndex)
                ForgetCombiners();

            if ((!staticBatched && (record.passWord & kSeveralPassesBit)) ||
                !SameDrawState(candidate, state, m_LightData))
            {
                m_Batch.Flush();
                state = candidate;
                run = 0;
            }
            else
                ++run;

            device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
            if (settings)
                settings->SetupAmbient();
            params.SetVectorParam(kShaderVecVeltoScale, Vector4f(0.0f, 0.0f, 0.0f, data.inverseScale));

            if (renderer.ApplyCustomProperties(entry.materialIndex))
            {
                m_Batch.Flush();
                state.material = nullptr;
                run = 0;
            }
            if (run == 0)
            {
                if (lightmaps)
                    SetupLightmaps(*lightmaps, candidate.lightmapIndex, candidate.lightmapTilingOffset, true);
                const VertexLightsBlock& list = *m_LightData.At<VertexLightsBlock>(size_t(data.lightListOffset));
                SetupVertexLights(list.lightCount, list.GetLights());
                channels = entry.material->SetPassWithShader(candidate.passIndex, entry.shader, data.subShaderIndex);
            }
            if (channels)
            {
                ImmediateRendererDraw immediate(renderer);
                m_Batch.Add(data.batchable ? data.batchable : &immediate, entry.subsetIndex, channels, node.worldMatrix,
                            node.transformType);
            }
        }
        m_Batch.Flush();
    }
    device.SetViewMatrix(context.worldToCamera.GetPtr());
    walk.RunToRangeEnd(context);
}
