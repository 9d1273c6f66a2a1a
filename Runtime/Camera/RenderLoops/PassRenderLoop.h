#pragma once
// What the forward and the vertex-lit loops share. Both prepare one record
// per entry and one record per chosen pass, sort the passes into the list's
// order and draw them through the batch renderer, letting a draw join the
// run before it while the draw state stays equal; they differ in the light
// data each entry gets (forward light blocks, vertex light lists) and in
// which passes they choose. Main thread only.

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Vector4.h"

#include <cmath>

// What a loop's draw reads per entry, taken from the renderer once while
// preparing, so the sorted walk does not go back to each renderer for it.
// Each loop adds the offset of the entry's light data. The fields after
// subShaderIndex are set only for drawn entries.
struct RenderLoopEntryData
{
    float inverseScale;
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

// What both loops compare before a draw may join the run before it; each
// loop adds the offset of the draw's light data (compared by content).
struct RenderLoopDrawState
{
    int32_t transformType = -1;
    float inverseScale = 0.0f;
    Velto::Material* material = nullptr;
    Shader* shader = nullptr;
    int32_t subShaderIndex = -1;
    int32_t passIndex = -1;
    int32_t lightmapIndex = -1;
    Vector4f lightmapTilingOffset{0.0f, 0.0f, 0.0f, 0.0f};

    // The state of drawing `passIndex` of `entry`. A static batch's own
    // tiling (the identity in `data`) must not split the run.
    void Take(const RenderQueueEntry& entry, const RenderLoopEntryData& data, int32_t pass)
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
    // Equal fields, inverse scales within 1e-6, tiling and offset exactly.
    bool SameAs(const RenderLoopDrawState& other) const
    {
        constexpr float kStateEpsilon = 1e-6f;
        return transformType == other.transformType && material == other.material && shader == other.shader &&
               subShaderIndex == other.subShaderIndex && passIndex == other.passIndex &&
               !(std::fabs(inverseScale - other.inverseScale) > kStateEpsilon) &&
               lightmapIndex == other.lightmapIndex && lightmapTilingOffset.x == other.lightmapTilingOffset.x &&
               lightmapTilingOffset.y == other.lightmapTilingOffset.y &&
               lightmapTilingOffset.z == other.lightmapTilingOffset.z &&
               lightmapTilingOffset.w == other.lightmapTilingOffset.w;
    }
};

// Which passes of an entry a list may draw, the same for every entry: a pass
// whose flags require an option that is not set (bit 0: soft vegetation) is
// never drawn, and lightmapped objects take the RGBM lightmap pass where the
// device has more than two texture units and asks for it.
class RenderPassFilter
{
public:
    RenderPassFilter();
    // The light mode in a pass's flags.
    static int LightMode(uint32_t passFlags) { return int(passFlags >> 16); }
    // Every option the pass requires is set.
    bool OptionsMet(uint32_t passFlags) const { return ((passFlags & 0xFFFFu) & ~m_Options) == 0; }
    // The vertex-lit light modes: unlit passes, and the lit or lightmap pass
    // that fits the object.
    bool VertexLitModeChosen(int lightMode, bool lightmapped) const;

private:
    uint32_t m_Options;
    bool m_RGBM;
};

// The passes a list draws for the entries of one shader that are alike in
// being lightmapped: the subshader, and the pass words (pass index and, for
// the forward loop, light mode) of the chosen passes in pass order, once for
// objects without additive lights and once for objects with them.
struct RenderPassChoice
{
    const Shader* shader;
    bool lightmapped;
    // -1: the entry is not drawn.
    int32_t subShaderIndex;
    bool vertexLit;
    bool noAdditive;
    uint32_t wordStart[2];
    uint32_t wordCount[2];
    // Two or more passes were chosen.
    bool several[2];
};

// What one Prepare call chose per shader, so that entries sharing a shader
// do not walk its passes again. Its memory is kept from call to call.
class RenderPassChoices
{
public:
    void Clear()
    {
        m_Count = 0;
        m_Last = 0;
        m_Words.Clear();
    }

    // The choice for (shader, lightmapped); `make` (choice, this) fills a new
    // one, through BeginVariant/AddWord/EndVariant.
    template <class Make>
    const RenderPassChoice& Get(const Shader* shader, bool lightmapped, Make make)
    {
        if (m_Count != 0 && m_Slots[m_Last].shader == shader && m_Slots[m_Last].lightmapped == lightmapped)
            return m_Slots[m_Last];
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Slots[i].shader == shader && m_Slots[i].lightmapped == lightmapped)
            {
                m_Last = i;
                return m_Slots[i];
            }
        }
        // Past the slots, the oldest is made again when asked for.
        const uint32_t slot = m_Count < kSlots ? m_Count++ : (m_Last + 1) % kSlots;
        RenderPassChoice& choice = m_Slots[slot];
        choice = RenderPassChoice{shader, lightmapped, -1, false, false, {0, 0}, {0, 0}, {false, false}};
        make(choice, *this);
        m_Last = slot;
        return choice;
    }

    void BeginVariant(RenderPassChoice& choice, int variant) { choice.wordStart[variant] = m_Words.Size(); }
    void AddWord(uint32_t word) { m_Words.Append(word); }
    void EndVariant(RenderPassChoice& choice, int variant, int chosenCount)
    {
        choice.wordCount[variant] = m_Words.Size() - choice.wordStart[variant];
        choice.several[variant] = chosenCount >= 2;
    }
    const uint32_t* Words(const RenderPassChoice& choice, int variant) const
    {
        return m_Words.Data() + choice.wordStart[variant];
    }

private:
    static constexpr uint32_t kSlots = 8;
    RenderPassChoice m_Slots[kSlots];
    uint32_t m_Count = 0;
    uint32_t m_Last = 0;
    GrowableArray<uint32_t> m_Words;
};

// The scene's lights; with no render settings there are none, and every drawn
// entry still gets (empty) light data.
const LightManager& GetLightManagerOrNone();

// A loop's per-entry records and buffers; they keep their memory from call
// to call.
template <class EntryData>
class PassRenderLoop
{
public:
    PassRenderLoop(const PassRenderLoop&) = delete;
    PassRenderLoop& operator=(const PassRenderLoop&) = delete;

    // For tests: what the last call prepared.
    const RenderPassRecords& GetPassRecords() const { return m_Passes; }
    const GrowableArray<EntryData>& GetEntryData() const { return m_EntryData; }

protected:
    static constexpr size_t kInitialBufferBytes = 8192;
    static constexpr uint32_t kPassIndexMask = 0xFFu;

    PassRenderLoop()
    {
        m_LightData.Append(kInitialBufferBytes);
        m_LightData.Rewind(0);
        m_Scratch.Append(kInitialBufferBytes);
        m_Scratch.Rewind(0);
    }
    ~PassRenderLoop() = default;

    // Forgets the last call's records; false when there is no device to draw
    // on.
    bool BeginRender()
    {
        m_EntryData.Clear();
        m_Passes.Clear();
        m_LightData.Rewind(0);
        m_Scratch.Rewind(0);
        m_Choices.Clear();
        return IsGfxDevice();
    }

    // One record per word of the choice's variant, the first one marked.
    void AppendPassRecords(int32_t entryIndex, const RenderPassChoice& choice, int variant, uint32_t firstPassBit,
                           uint32_t severalPassesBit)
    {
        const uint32_t count = choice.wordCount[variant];
        const uint32_t* words = m_Choices.Words(choice, variant);
        const uint32_t several = choice.several[variant] ? severalPassesBit : 0u;
        for (uint32_t i = 0; i < count; ++i)
        {
            RenderPassRecord& record = m_Passes.Append();
            record.entryIndex = entryIndex;
            record.passWord = words[i] | (i == 0 ? firstPassBit : 0u) | several;
        }
    }

    // Into the list's order; `firstPassBit` is the loop's first-pass bit.
    void SortPasses(const RenderQueueEntries& entries, bool opaque, uint32_t firstPassBit)
    {
        if (opaque)
            SortOpaquePassRecords(m_Passes, entries, firstPassBit, m_SortScratch);
        else
            SortTransparentPassRecords(m_Passes, entries, firstPassBit, m_SortScratch);
    }

    GrowableArray<EntryData> m_EntryData;
    // The entries' light data, each at its entry record's offset.
    GrowableByteBuffer m_LightData;
    // The light manager's working space.
    GrowableByteBuffer m_Scratch;
    RenderPassRecords m_Passes;
    RenderPassSortScratch m_SortScratch;
    RenderPassChoices m_Choices;
    BatchRenderer m_Batch;
};
