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

#include "Runtime/Camera/RenderLoops/PassRenderLoop.h"

struct ForwardEntryData : RenderLoopEntryData
{
    // Of the entry's ForwardLightsBlock in the light-block buffer.
    int32_t lightBlockOffset;
};

class ForwardShaderRenderLoop : public PassRenderLoop<ForwardEntryData>
{
public:
    // Pass word bits above the pass index.
    enum : uint32_t
    {
        kLightModeShift = 8,
        kFirstPassBit = 1u << 24,
        kSeveralPassesBit = 1u << 25,
    };

    using EntryData = ForwardEntryData;

    // What decides whether a draw may join the batch before it.
    struct DrawState : RenderLoopDrawState
    {
        int32_t lightMode = 10;
        // -1: no light block.
        int32_t lightBlockOffset = -1;
    };

    ForwardShaderRenderLoop() = default;

    void Render(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque);

    // Equal draw states batch; light blocks compare by content (the two
    // offsets may differ), blends and inverse scales within 1e-6.
    static bool SameDrawState(const DrawState& a, const DrawState& b, const GrowableByteBuffer& lightBlocks);

    // For tests: the light blocks the last call prepared.
    const GrowableByteBuffer& GetLightBlocks() const { return m_LightData; }

private:
    void Prepare(RenderQueueEntries& entries);
    void Draw(const RenderLoopContext& context, RenderQueueEntries& entries);
};
