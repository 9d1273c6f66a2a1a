#pragma once
// The vertex-lit loop: draws one list of render queue entries for a camera
// whose rendering path is vertex-lit (every camera on a device without
// programmable shaders). Only vertex-lit subshaders are drawn: fixed-function
// lights evaluated per vertex, lightmaps and unlit passes. Per entry it picks
// the subshader for lightmapped or unlightmapped objects and computes the
// object's vertex light list once; it then sorts every chosen pass into the
// list's order and draws them through the batch renderer. A run of equal draw
// states sets its pass up once and reuses the channel binding, and while the
// loop draws objects the device keeps a combiner set it applied last
// (IsInsideVertexLitLoop). The render manager's renderables are called at
// their queue between the entries. Its arrays and buffers keep their memory
// from call to call. Main thread only.

#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/Math/Vector4.h"

class VertexLitRenderLoop
{
public:
    // Pass word bits above the pass index (the light mode is not kept).
    enum : uint32_t
    {
        kFirstPassBit = 1u << 16,
        kSeveralPassesBit = 1u << 17,
    };

    // What the draw reads per entry, taken from the renderer once while
    // preparing, so the sorted walk does not go back to each renderer for it.
    // The fields after subShaderIndex are set only for drawn entries.
    struct EntryData
    {
        float inverseScale;
        // Of the entry's VertexLightsBlock in the light-list buffer.
        int32_t lightListOffset;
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

    // What decides whether a record may reuse the pass set-up before it.
    struct DrawState
    {
        int32_t transformType = -1;
        float inverseScale = 0.0f;
        Velto::Material* material = nullptr;
        Shader* shader = nullptr;
        int32_t subShaderIndex = -1;
        int32_t passIndex = -1;
        // -1: no light list.
        int32_t lightListOffset = -1;
        int32_t lightmapIndex = -1;
        Vector4f lightmapTilingOffset{0.0f, 0.0f, 0.0f, 0.0f};
    };

    VertexLitRenderLoop();
    VertexLitRenderLoop(const VertexLitRenderLoop&) = delete;
    VertexLitRenderLoop& operator=(const VertexLitRenderLoop&) = delete;

    void Render(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque);

    // Light lists compare by count and lights (the two offsets may differ),
    // inverse scales within 1e-6, tiling and offset exactly.
    static bool SameDrawState(const DrawState& a, const DrawState& b, const GrowableByteBuffer& lightLists);

    // For tests: what the last call prepared.
    const RenderPassRecords& GetPassRecords() const { return m_Passes; }
    const GrowableArray<EntryData>& GetEntryData() const { return m_EntryData; }
    const GrowableByteBuffer& GetLightLists() const { return m_LightLists; }

private:
    void Prepare(RenderQueueEntries& entries);
    void Draw(const RenderLoopContext& context, RenderQueueEntries& entries);

    GrowableArray<EntryData> m_EntryData;
    GrowableByteBuffer m_LightLists;
    GrowableByteBuffer m_Scratch;
    RenderPassRecords m_Passes;
    RenderPassSortScratch m_SortScratch;
    BatchRenderer m_Batch;
};

// True while the vertex-lit loop draws objects (false around its renderable
// calls and outside the loop). The rendering library's registration installs
// it as the OpenGL ES 1.1 device's query.
bool IsVertexLitLoopDrawing();
