#pragma once
// The render loop entry: after a camera has culled and cleared, its visible
// renderers become render queue entries (one per renderer and material),
// split at queue 2500 into an opaque and a transparent list, and each list is
// drawn by the loop of the camera's rendering path with the skybox between
// them. A camera owns one RenderLoop and reuses it frame after frame, so the
// lists and the loops' arrays keep their memory once they have grown.
// Main thread only.

#include "Runtime/Camera/CameraRenderSeams.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/GrowableArray.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

class BaseRenderer;
class Camera;
class ForwardShaderRenderLoop;
class VertexLitRenderLoop;
class Shader;
struct VisibleNode;
namespace Velto
{
class Material;
}

// The queue that still belongs to the opaque list.
constexpr int32_t kLastOpaqueQueue = 2500;
// The end of the transparent list's part of the queue axis.
constexpr int32_t kRenderQueueRangeEnd = 5000;

struct RenderQueueEntry
{
    Velto::Material* material;
    // The material's queue, clamped into the field once, so the split, the
    // sort and the renderable walk all see the same value.
    int16_t queue;
    int16_t subsetIndex;
    int32_t materialIndex;
    // 0 when the renderer is not statically batched.
    int32_t staticBatchIndex;
    // Larger is nearer.
    float sortDistance;
    VisibleNode* node;
    Shader* shader;
    // The material's instance identifier, the sort's material key.
    int32_t materialID;
};

typedef GrowableArray<RenderQueueEntry> RenderQueueEntries;

// One chosen pass of an entry. Bits 0..7 of the word are the pass index;
// each loop adds its own first-pass and several-passes bits.
struct RenderPassRecord
{
    int32_t entryIndex;
    uint32_t passWord;
};

typedef GrowableArray<RenderPassRecord> RenderPassRecords;

// A record's place in a list's order, its keys packed most significant first
// with the record's index last, so that the sort compares three words where
// it would read two entries per comparison.
struct RenderPassSortKey
{
    uint64_t words[3];
};

// A record's place packed into one word, for lists whose keys, each taken
// relative to its smallest value in the list, fit 64 bits together.
struct RenderPassRadixKey
{
    uint64_t key;
    uint32_t record;
};

// An entry's keys as unsigned fields in ascending order.
struct RenderPassEntryKeys
{
    uint32_t queue;
    uint32_t staticBatch;
    uint32_t materialSlot;
    uint32_t material;
    // Farther first.
    uint32_t distance;
};

// What the sorts reuse from call to call.
struct RenderPassSortScratch
{
    GrowableArray<RenderPassSortKey> keys;
    GrowableArray<RenderPassRadixKey> radixKeys[2];
    GrowableArray<uint32_t> histograms;
    GrowableArray<RenderPassEntryKeys> entryFields;
    RenderPassRecords records;
};

// The draw orders of the two lists; `firstPassBit` is the loop's bit marking
// the first pass of an entry. Both are total (the entry index decides last).
// The records must be in entry order, as the loops append them.
void SortOpaquePassRecords(RenderPassRecords& records, const RenderQueueEntries& entries, uint32_t firstPassBit,
                           RenderPassSortScratch& scratch);
void SortTransparentPassRecords(RenderPassRecords& records, const RenderQueueEntries& entries, uint32_t firstPassBit,
                                RenderPassSortScratch& scratch);

struct RenderLoopContext
{
    Camera* camera = nullptr;
    Matrix4x4f worldToCamera;
    Vector3f cameraPosition;
    bool orthographic = false;
    // Both loops skip the renderables (projectors, halos).
    bool noRenderables = false;
    // The part of the queue axis the current list covers: [start, end).
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
};

// The render manager's renderables, walked once per list in queue order.
class RenderableWalk
{
public:
    // At the lowest queue (nothing to walk without a render manager).
    void Start();
    // Calls the renderables from the walk position whose queue is at most
    // `queue`, passing over those below the range start.
    void RunUpTo(int32_t queue, const RenderLoopContext& context);
    // Calls the rest whose queue lies in [range start, range end).
    void RunToRangeEnd(const RenderLoopContext& context);

private:
    // Kept valid by the manager while renderables remove entries mid-walk.
    RenderManager::RenderableCursor m_Cursor;
    RenderManager::Renderables::const_iterator m_End;
    bool m_Active = false;
};

// Lets the batch renderer take a renderer it cannot queue (anything but a
// batchable mesh renderer): it draws it at once, through the renderer.
class ImmediateRendererDraw final : public BatchableRenderer
{
public:
    explicit ImmediateRendererDraw(BaseRenderer& renderer) : m_Renderer(renderer) {}
    int GetRendererType() const override { return -1; }
    void DrawSubMesh(int subMeshIndex, const ChannelAssigns& channels) override;

private:
    BaseRenderer& m_Renderer;
};

// dynamic_cast from a renderer across to its batchable side, for one list:
// the cast walks the type's inheritance graph every time, but for one
// dynamic type (a renderer holds one BaseRenderer) its outcome is always the
// same adjustment, so the last type's outcome is reused.
class BatchableRendererCast
{
public:
    BatchableRenderer* operator()(BaseRenderer& renderer);

private:
    const std::type_info* m_Type = nullptr;
    std::ptrdiff_t m_Offset = 0;
    bool m_Batchable = false;
};

// What both loops' entry records take from the renderer once while
// preparing, so the sorted draw does not go back to it.
template <class EntryData, class Renderer>
void TakeRendererFields(EntryData& data, Renderer& renderer, BatchableRendererCast& toBatchable)
{
    data.staticBatched = renderer.GetStaticBatchIndex() != 0;
    data.lightmapIndex = renderer.GetLightmapIndex();
    // A static batch's combined mesh carries its lightmap UVs already placed.
    data.lightmapTilingOffset =
        data.staticBatched ? Vector4f(1.0f, 1.0f, 0.0f, 0.0f) : renderer.GetLightmapTilingOffset();
    data.renderer = &renderer;
    data.batchable = toBatchable(renderer);
}

// What the entry calls for the vertex-lit list and the skybox. The defaults
// are the real draws (both live in this library: the camera's vertex-lit
// loop and DrawSkybox with the camera's skybox material); tests replace them
// to watch the entry.
class RenderLoopSeams
{
public:
    virtual ~RenderLoopSeams() = default;
    // The camera's clear flags are 1 and a skybox material exists.
    virtual void DrawSkybox(Camera& camera);
    virtual void RenderVertexLitLoop(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque);
};

// Null restores the defaults. The caller keeps ownership.
void SetRenderLoopSeams(RenderLoopSeams* seams);
RenderLoopSeams& GetRenderLoopSeams();

class RenderLoop
{
public:
    // Camera rendering paths.
    enum : int32_t
    {
        kPathVertexLit = 0,
        kPathForward = 1,
        kPathDeferred = 2,
    };

    RenderLoop();
    ~RenderLoop();
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    // Entries from `nodes`, then the opaque list, the skybox and the
    // transparent list through the path's loop.
    void Render(Camera& camera, int32_t renderingPath, const VisibleNodeList& nodes, bool noRenderables);

    const RenderLoopContext& GetContext() const { return m_Context; }
    RenderQueueEntries& GetOpaqueEntries() { return m_Opaque; }
    RenderQueueEntries& GetTransparentEntries() { return m_Transparent; }
    ForwardShaderRenderLoop& GetForwardLoop() { return *m_Forward; }
    VertexLitRenderLoop& GetVertexLitLoop() { return *m_VertexLit; }

private:
    // A material slot's reference as BuildEntries resolved it.
    struct ResolvedMaterial
    {
        // 0: the slot is free.
        int32_t instanceID;
        int32_t materialID;
        Velto::Material* material;
        Shader* shader;
        int16_t queue;
    };
    static constexpr uint32_t kResolvedMaterialSlots = 16;

    void BuildEntries(const VisibleNodeList& nodes);
    void RenderList(bool forward, RenderQueueEntries& entries, bool opaque);

    RenderLoopContext m_Context;
    // Renderers share few materials, and each resolution of a reference is a
    // table lookup under a lock: what one BuildEntries call resolved, by
    // instance identifier (slot: its low bits).
    ResolvedMaterial m_Resolved[kResolvedMaterialSlots] = {};
    RenderQueueEntries m_Opaque;
    RenderQueueEntries m_Transparent;
    std::unique_ptr<ForwardShaderRenderLoop> m_Forward;
    std::unique_ptr<VertexLitRenderLoop> m_VertexLit;
};
