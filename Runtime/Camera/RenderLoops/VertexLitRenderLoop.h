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

#include "Runtime/Camera/RenderLoops/PassRenderLoop.h"

struct VertexLitEntryData : RenderLoopEntryData
{
    // Of the entry's VertexLightsBlock in the light-list buffer.
    int32_t lightListOffset;
};

class VertexLitRenderLoop : public PassRenderLoop<VertexLitEntryData>
{
public:
    // Pass word bits above the pass index (the light mode is not kept).
    enum : uint32_t
    {
        kFirstPassBit = 1u << 16,
        kSeveralPassesBit = 1u << 17,
    };

    using EntryData = VertexLitEntryData;

    // What decides whether a record may reuse the pass set-up before it.
    struct DrawState : RenderLoopDrawState
    {
        // -1: no light list.
        int32_t lightListOffset = -1;
    };

    VertexLitRenderLoop() = default;

    void Render(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque);

    // Light lists compare by count and lights (the two offsets may differ),
    // inverse scales within 1e-6, tiling and offset exactly.
    static bool SameDrawState(const DrawState& a, const DrawState& b, const GrowableByteBuffer& lightLists);

    // For tests: the light lists the last call prepared.
    const GrowableByteBuffer& GetLightLists() const { return m_LightData; }

private:
    void Prepare(RenderQueueEntries& entries);
    void Draw(const RenderLoopContext& context, RenderQueueEntries& entries);
};

// True while the vertex-lit loop draws objects (false around its renderable
// calls and outside the loop). The rendering library's registration installs
// it as the OpenGL ES 1.1 device's query.
bool IsVertexLitLoopDrawing();
