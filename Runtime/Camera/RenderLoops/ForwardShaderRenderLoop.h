#pragma once
// The forward loop: draws one list of render queue entries for a camera whose
// rendering path is forward. Per entry it picks the subshader (the forward
// one, else the vertex-lit one as a fallback) and the passes, and computes the
// object's lights once; it then sorts every chosen pass of the list into the
// list's order and draws them: unlit, vertex-lit and forward-base passes
// through the batch renderer, which merges consecutive draws of equal draw
// state, and each additional per-pixel light as one extra additive draw
// outside the batch. The render manager's renderables are called at their
// queue between the entries. Its arrays and buffers keep their memory from
// call to call. Main thread only.

#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/Math/Vector4.h"

class ForwardShaderRenderLoop
{
public:
    // Pass word bits above the pass index.
    enum : uint32_t
    {
        kLightModeShift = 8,
        kFirstPassBit = 1u << 24,
        kSeveralPassesBit = 1u << 25,
    };

    // What the draw reads per entry, taken from the renderer once while
    // preparing, so the sorted walk does not go back to each renderer for it.
    // The fields after subShaderIndex are set only for drawn entries.
    struct EntryData
    {
        float inverseScale;
        // Of the entry's ForwardLightsBlock in the light-block buffer.
        int32_t lightBlockOffset;
        // -1: the entry is not drawn.
        int32_t subShaderIndex;
        int32_t lightmapIndex;
        // (1, 1, 0, 0) for a static batch, whose combined mesh carries its
        // lightmap UVs already placed.
        Vector4f lightmapTilingOffset;
        BaseRenderer* renderer;
        // Null: the batch renderer draws it through ImmediateRendererDraw.
        BatchableRenderer* batchable;
        bool staticBatched;
    };

    // What decides whether a draw may join the batch before it.
    struct DrawState
    {
        int32_t transformType = -1;
        float inverseScale = 0.0f;
        Velto::Material* material = nullptr;
        Shader* shader = nullptr;
        int32_t subShaderIndex = -1;
        int32_t lightMode = 10;
        int32_t passIndex = -1;
        // -1: no light block.
        int32_t lightBlockOffset = -1;
        int32_t lightmapIndex = -1;
        Vector4f lightmapTilingOffset{0.0f, 0.0f, 0.0f, 0.0f};
    };

    ForwardShaderRenderLoop();
    ForwardShaderRenderLoop(const ForwardShaderRenderLoop&) = delete;
    ForwardShaderRenderLoop& operator=(const ForwardShaderRenderLoop&) = delete;

    void Render(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque);

    // Equal draw states batch; light blocks compare by content (the two
    // offsets may differ), blends and inverse scales within 1e-6.
    static bool SameDrawState(const DrawState& a, const DrawState& b, const GrowableByteBuffer& lightBlocks);

    // For tests: what the last call prepared.
    const RenderPassRecords& GetPassRecords() const { return m_Passes; }
    const GrowableArray<EntryData>& GetEntryData() const { return m_EntryData; }
    const GrowableByteBuffer& GetLightBlocks() const { return m_LightBlocks; }

private:
    void Prepare(RenderQueueEntries& entries);
    void Draw(const RenderLoopContext& context, RenderQueueEntries& entries);

    GrowableArray<EntryData> m_EntryData;
    GrowableByteBuffer m_LightBlocks;
    GrowableByteBuffer m_Scratch;
    RenderPassRecords m_Passes;
    RenderPassSortScratch m_SortScratch;
    BatchRenderer m_Batch;
};
