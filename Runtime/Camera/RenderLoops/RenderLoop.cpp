#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/VertexLitRenderLoop.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
const char kSourceFile[] = "Runtime/Camera/RenderLoops/RenderLoop";

RenderLoopSeams gDefaultLoopSeams;
RenderLoopSeams* gLoopSeams = &gDefaultLoopSeams;

constexpr uint32_t kPassIndexMask = 0xFFu;

// Queue words come from files and shader text: anything the entry's field
// cannot hold is pinned to its ends rather than wrapped.
int16_t ClampQueue(int32_t queue)
{
    return int16_t(
        std::clamp<int32_t>(queue, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// Signed fields become unsigned ones of the same order.
uint64_t OrderedQueue(int16_t queue)
{
    return uint16_t(queue) ^ 0x8000u;
}

uint64_t OrderedInt(int32_t value)
{
    return uint32_t(value) ^ 0x80000000u;
}

// Ascending float order as unsigned order; -0 and +0 compare equal, as they
// do as floats.
uint64_t OrderedFloat(float value)
{
    value += 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// A sort distance that is not finite (a NaN of either sign, an infinity of
// either sign) is the farthest, so such objects land at one end in a fixed
// order instead of wherever their sign bit puts them.
uint64_t OrderedDistance(float sortDistance)
{
    return OrderedFloat(std::isfinite(sortDistance) ? sortDistance : -std::numeric_limits<float>::infinity());
}

// Keys 2 to 6 of the opaque order, each as an unsigned field: first passes
// first, the static batch, the material slot (unbatched only: every batched
// record has the slot of index 0, which keeps the spread of the field small
// in lists that mix both), the material and the pass. One material has one identifier, so the identifier alone
// orders as the pointer test followed by the identifiers did.
struct CommonKeys
{
    uint64_t notFirst;
    uint64_t staticBatch;
    uint64_t materialSlot;
    uint64_t material;
    uint64_t pass;
};

CommonKeys GetCommonKeys(const RenderPassRecord& record, const RenderQueueEntry& entry, uint32_t firstPassBit)
{
    return CommonKeys{(record.passWord & firstPassBit) != 0 ? 0u : 1u, OrderedInt(entry.staticBatchIndex),
                      OrderedInt(entry.staticBatchIndex == 0 ? entry.materialIndex : 0), OrderedInt(entry.materialID),
                      record.passWord & kPassIndexMask};
}

// Both keys hold 153 bits of fields (16 + 32 + 1 + 32 + 32 + 32 + 8), most
// significant first, and the record index in the last word's low 32 bits.
// Records of one entry differ in their pass, so the record index (entry
// order) stands in for the entry index as the last key.
constexpr uint64_t kLow17 = (1ull << 17) - 1;
constexpr uint64_t kLow25 = (1ull << 25) - 1;

// Queue, common keys, nearer first.
RenderPassSortKey OpaqueKey(const RenderQueueEntry& entry, const RenderPassRecord& record, uint32_t firstPassBit,
                            uint32_t recordIndex)
{
    const CommonKeys c = GetCommonKeys(record, entry, firstPassBit);
    const uint64_t distance = ~OrderedDistance(entry.sortDistance) & 0xFFFFFFFFu;
    return RenderPassSortKey{
        {OrderedQueue(entry.queue) << 48 | c.notFirst << 47 | c.staticBatch << 15 | c.materialSlot >> 17,
         (c.materialSlot & kLow17) << 47 | c.material << 15 | c.pass << 7 | distance >> 25,
         (distance & kLow25) << 39 | recordIndex}};
}

// Queue, farther first, common keys.
RenderPassSortKey TransparentKey(const RenderQueueEntry& entry, const RenderPassRecord& record, uint32_t firstPassBit,
                                 uint32_t recordIndex)
{
    const CommonKeys c = GetCommonKeys(record, entry, firstPassBit);
    return RenderPassSortKey{{OrderedQueue(entry.queue) << 48 | OrderedDistance(entry.sortDistance) << 16 |
                                  c.notFirst << 15 | c.staticBatch >> 17,
                              (c.staticBatch & kLow17) << 47 | c.materialSlot << 15 | c.material >> 17,
                              (c.material & kLow17) << 47 | c.pass << 39 | recordIndex}};
}

template <class MakeKey>
void SortByKeys(RenderPassRecords& records, const RenderQueueEntries& entries, uint32_t firstPassBit,
                RenderPassSortScratch& scratch, MakeKey makeKey)
{
    const uint32_t count = records.Size();
    scratch.keys.ResizeUninitialized(count);
    scratch.records.ResizeUninitialized(count);
    RenderPassSortKey* keys = scratch.keys.Data();
    RenderPassRecord* original = scratch.records.Data();
    if (count)
        std::memcpy(original, records.Data(), size_t(count) * sizeof(RenderPassRecord));
    const RenderQueueEntry* e = entries.Data();
    for (uint32_t i = 0; i < count; ++i)
        keys[i] = makeKey(e[original[i].entryIndex], original[i], firstPassBit, i);
    std::sort(keys, keys + count, [](const RenderPassSortKey& a, const RenderPassSortKey& b) {
        if (a.words[0] != b.words[0])
            return a.words[0] < b.words[0];
        if (a.words[1] != b.words[1])
            return a.words[1] < b.words[1];
        return a.words[2] < b.words[2];
    });
    RenderPassRecord* sorted = records.Data();
    for (uint32_t i = 0; i < count; ++i)
        sorted[i] = original[uint32_t(keys[i].words[2] & 0xFFFFFFFFu)];
}

typedef RenderPassEntryKeys EntryFields;

inline EntryFields GetEntryFields(const RenderQueueEntry& entry)
{
    return EntryFields{uint32_t(OrderedQueue(entry.queue)), uint32_t(OrderedInt(entry.staticBatchIndex)),
                       uint32_t(OrderedInt(entry.staticBatchIndex == 0 ? entry.materialIndex : 0)),
                       uint32_t(OrderedInt(entry.materialID)), uint32_t(OrderedDistance(entry.sortDistance))};
}

int BitWidth(uint32_t value)
{
    return value == 0 ? 0 : 32 - __builtin_clz(value);
}

// The list's order as a stable radix sort of one 64-bit word per record:
// each key relative to its smallest value in the list, in as few bits as its
// spread needs. The records are in entry order, and records of one entry
// differ in their pass, so a stable sort orders equal keys by entry as the
// last key does. False (nothing done) when the keys need more than 64 bits.
bool RadixSort(RenderPassRecords& records, const RenderQueueEntries& entries, uint32_t firstPassBit, bool opaque,
               RenderPassSortScratch& scratch)
{
    const uint32_t count = records.Size();
    const uint32_t entryCount = entries.Size();
    const RenderQueueEntry* e = entries.Data();
    RenderPassRecord* r = records.Data();

    scratch.entryFields.ResizeUninitialized(entryCount);
    EntryFields* fields = scratch.entryFields.Data();
    EntryFields low = GetEntryFields(e[0]);
    EntryFields high = low;
    for (uint32_t n = 0; n < entryCount; ++n)
    {
        const EntryFields f = GetEntryFields(e[n]);
        fields[n] = f;
        low.queue = std::min(low.queue, f.queue);
        high.queue = std::max(high.queue, f.queue);
        low.staticBatch = std::min(low.staticBatch, f.staticBatch);
        high.staticBatch = std::max(high.staticBatch, f.staticBatch);
        low.materialSlot = std::min(low.materialSlot, f.materialSlot);
        high.materialSlot = std::max(high.materialSlot, f.materialSlot);
        low.material = std::min(low.material, f.material);
        high.material = std::max(high.material, f.material);
        low.distance = std::min(low.distance, f.distance);
        high.distance = std::max(high.distance, f.distance);
    }
    uint32_t passes = 0;
    for (uint32_t i = 0; i < count; ++i)
        passes |= r[i].passWord & kPassIndexMask;

    // Least significant first; the opaque order draws nearer first, so its
    // distance is flipped (within the spread) and comes last.
    const int queueBits = BitWidth(high.queue - low.queue);
    const int batchBits = BitWidth(high.staticBatch - low.staticBatch);
    const int slotBits = BitWidth(high.materialSlot - low.materialSlot);
    const int materialBits = BitWidth(high.material - low.material);
    const int passBits = BitWidth(passes);
    const int distanceBits = BitWidth(high.distance - low.distance);
    const int total = queueBits + 1 + batchBits + slotBits + materialBits + passBits + distanceBits;
    if (total > 64)
        return false;
    int at = 0;
    auto place = [&at](int bits) {
        const int shift = at;
        at += bits;
        return shift;
    };
    int distanceShift = 0;
    if (opaque)
        distanceShift = place(distanceBits);
    const int passShift = place(passBits);
    const int materialShift = place(materialBits);
    const int slotShift = place(slotBits);
    const int batchShift = place(batchBits);
    const int notFirstShift = place(1);
    if (!opaque)
        distanceShift = place(distanceBits);
    const int queueShift = place(queueBits);

    scratch.radixKeys[0].ResizeUninitialized(count);
    scratch.radixKeys[1].ResizeUninitialized(count);
    RenderPassRadixKey* from = scratch.radixKeys[0].Data();
    RenderPassRadixKey* to = scratch.radixKeys[1].Data();
    constexpr int kDigitBits = 11;
    constexpr uint32_t kDigitMask = (1u << kDigitBits) - 1;
    const int digits = (total + kDigitBits - 1) / kDigitBits;
    scratch.histograms.ResizeUninitialized(uint32_t(digits) << kDigitBits);
    std::memset(scratch.histograms.Data(), 0, sizeof(uint32_t) * scratch.histograms.Size());
    auto histogram = [&scratch](int digit) { return scratch.histograms.Data() + (uint32_t(digit) << kDigitBits); };
    const uint32_t flip = high.distance - low.distance;
    for (uint32_t i = 0; i < count; ++i)
    {
        const EntryFields& f = fields[r[i].entryIndex];
        const uint32_t distance = f.distance - low.distance;
        const uint64_t key = uint64_t(f.queue - low.queue) << queueShift |
                             uint64_t((r[i].passWord & firstPassBit) == 0 ? 1u : 0u) << notFirstShift |
                             uint64_t(f.staticBatch - low.staticBatch) << batchShift |
                             uint64_t(f.materialSlot - low.materialSlot) << slotShift |
                             uint64_t(f.material - low.material) << materialShift |
                             uint64_t(r[i].passWord & kPassIndexMask) << passShift |
                             uint64_t(opaque ? flip - distance : distance) << distanceShift;
        from[i] = RenderPassRadixKey{key, i};
        for (int d = 0; d < digits; ++d)
            ++histogram(d)[uint32_t(key >> (kDigitBits * d)) & kDigitMask];
    }
    for (int d = 0; d < digits; ++d)
    {
        uint32_t* counts = histogram(d);
        // A digit every key shares moves nothing.
        if (counts[uint32_t(from[0].key >> (kDigitBits * d)) & kDigitMask] == count)
            continue;
        uint32_t sum = 0;
        for (uint32_t b = 0; b <= kDigitMask; ++b)
        {
            const uint32_t n = counts[b];
            counts[b] = sum;
            sum += n;
        }
        for (uint32_t i = 0; i < count; ++i)
            to[counts[uint32_t(from[i].key >> (kDigitBits * d)) & kDigitMask]++] = from[i];
        std::swap(from, to);
    }
    scratch.records.ResizeUninitialized(count);
    RenderPassRecord* original = scratch.records.Data();
    std::memcpy(original, r, size_t(count) * sizeof(RenderPassRecord));
    for (uint32_t i = 0; i < count; ++i)
        r[i] = original[from[i].record];
    return true;
}
} // namespace

void SortOpaquePassRecords(RenderPassRecords& records, const RenderQueueEntries& entries, uint32_t firstPassBit,
                           RenderPassSortScratch& scratch)
{
    if (records.Size() < 2 || RadixSort(records, entries, firstPassBit, true, scratch))
        return;
    SortByKeys(records, entries, firstPassBit, scratch,
               [](const RenderQueueEntry& entry, const RenderPassRecord& record, uint32_t firstPass, uint32_t index) {
                   return OpaqueKey(entry, record, firstPass, index);
               });
}

void SortTransparentPassRecords(RenderPassRecords& records, const RenderQueueEntries& entries, uint32_t firstPassBit,
                                RenderPassSortScratch& scratch)
{
    if (records.Size() < 2 || RadixSort(records, entries, firstPassBit, false, scratch))
        return;
    SortByKeys(records, entries, firstPassBit, scratch,
               [](const RenderQueueEntry& entry, const RenderPassRecord& record, uint32_t firstPass, uint32_t index) {
                   return TransparentKey(entry, record, firstPass, index);
               });
}

void RenderableWalk::Start()
{
    RenderManager* manager = GetRenderManagerPtr();
    m_Active = manager != nullptr;
    if (m_Active)
    {
        manager->StartRenderableWalk(m_Cursor);
        m_End = manager->GetRenderables().end();
    }
}

void RenderableWalk::RunUpTo(int32_t queue, const RenderLoopContext& context)
{
    if (!m_Active || context.noRenderables)
        return;
    auto& at = m_Cursor.position;
    while (at != m_End && at->first <= queue)
    {
        // Stepped before the call: the renderable may remove its own entry.
        const auto current = at++;
        if (current->first >= context.rangeStart)
            current->second->RenderRenderable();
    }
}

void RenderableWalk::RunToRangeEnd(const RenderLoopContext& context)
{
    if (!m_Active || context.noRenderables)
        return;
    auto& at = m_Cursor.position;
    while (at != m_End && at->first < context.rangeEnd)
    {
        // Stepped before the call: the renderable may remove its own entry.
        const auto current = at++;
        if (current->first >= context.rangeStart)
            current->second->RenderRenderable();
    }
}

void ImmediateRendererDraw::DrawSubMesh(int subMeshIndex, const ChannelAssigns& channels)
{
    m_Renderer.Render(subMeshIndex, channels);
}

BatchableRenderer* BatchableRendererCast::operator()(BaseRenderer& renderer)
{
    const std::type_info& type = typeid(renderer);
    // One type may have several type_info objects (one per shared object):
    // then the cast just runs again.
    if (&type != m_Type)
    {
        BatchableRenderer* batchable = dynamic_cast<BatchableRenderer*>(&renderer);
        m_Type = &type;
        m_Batchable = batchable != nullptr;
        m_Offset = m_Batchable ? reinterpret_cast<char*>(batchable) - reinterpret_cast<char*>(&renderer) : 0;
        return batchable;
    }
    return m_Batchable ? reinterpret_cast<BatchableRenderer*>(reinterpret_cast<char*>(&renderer) + m_Offset) : nullptr;
}

void RenderLoopSeams::DrawSkybox(Camera& camera)
{
    ::DrawSkybox(GetCameraSkyboxMaterial(camera), camera);
}

void RenderLoopSeams::RenderVertexLitLoop(const RenderLoopContext& context, RenderQueueEntries& entries, bool opaque)
{
    if (context.camera)
        context.camera->GetRenderLoop().GetVertexLitLoop().Render(context, entries, opaque);
}

void SetRenderLoopSeams(RenderLoopSeams* seams)
{
    gLoopSeams = seams ? seams : &gDefaultLoopSeams;
}

RenderLoopSeams& GetRenderLoopSeams()
{
    return *gLoopSeams;
}

RenderLoop::RenderLoop()
    : m_Forward(std::make_unique<ForwardShaderRenderLoop>()), m_VertexLit(std::make_unique<VertexLitRenderLoop>())
{
}

RenderLoop::~RenderLoop() = default;

void RenderLoop::BuildEntries(const VisibleNodeList& nodes)
{
    m_Opaque.Clear();
    m_Transparent.Clear();
    for (ResolvedMaterial& resolved : m_Resolved)
        resolved.instanceID = 0;
    auto append = [this](const ResolvedMaterial& resolved, VisibleNode* node, int32_t materialIndex,
                         int32_t subsetIndex, int32_t staticBatchIndex, float sortDistance) {
        RenderQueueEntries& list = resolved.queue > kLastOpaqueQueue ? m_Transparent : m_Opaque;
        RenderQueueEntry& entry = list.Append();
        entry.material = resolved.material;
        entry.queue = resolved.queue;
        entry.subsetIndex = int16_t(subsetIndex);
        entry.materialIndex = materialIndex;
        entry.staticBatchIndex = staticBatchIndex;
        entry.sortDistance = sortDistance;
        entry.node = node;
        entry.shader = resolved.shader;
        entry.materialID = resolved.materialID;
    };
    const Matrix4x4f& worldToCamera = m_Context.worldToCamera;
    const Vector3f& cameraPosition = m_Context.cameraPosition;
    for (VisibleNode* node : nodes)
    {
        // A renderer that left the scene this frame keeps its record until
        // the frame ends; its scene node is not to be read any more.
        if (node->IsRemoved())
            continue;
        BaseRenderer* renderer = node->node->renderer;
        const Vector3f center = node->node->worldAABB.GetCenter();
        float sortDistance;
        if (m_Context.orthographic)
            sortDistance = worldToCamera.Get(2, 0) * center.x + worldToCamera.Get(2, 1) * center.y +
                           worldToCamera.Get(2, 2) * center.z + worldToCamera.Get(2, 3);
        else
        {
            const Vector3f d = center - cameraPosition;
            sortDistance = -(d.x * d.x + d.y * d.y + d.z * d.z);
        }
        const int32_t staticBatchIndex = renderer->GetStaticBatchIndex();
        const int32_t count = renderer->GetMaterialCount();
        for (int32_t i = 0; i < count; ++i)
        {
            const PPtr<Velto::Material> reference = renderer->GetMaterial(i);
            const int32_t instanceID = reference.GetInstanceID();
            ResolvedMaterial& resolved = m_Resolved[uint32_t(instanceID) % kResolvedMaterialSlots];
            if (instanceID == 0 || resolved.instanceID != instanceID)
            {
                Velto::Material* material = reference.Get();
                const bool found = material != nullptr;
                if (!found)
                    material = Velto::Material::GetDefault();
                const int16_t queue = ClampQueue(material->GetRenderQueue());
                Shader* shader = material->GetShaderOrDefault();
                // Kept only when both references led to live objects, so a
                // later slot repeats no load that failed: a missing shader
                // gives the default one, whose parsed shader is the error
                // shader.
                const Prismal::IntShader* parsed = shader->GetParsedShader();
                const bool keep = found && parsed && parsed != Shader::GetErrorShader();
                const ResolvedMaterial now{keep ? instanceID : 0, material->GetInstanceID(), material, shader, queue};
                if (keep)
                    resolved = now;
                append(now, node, i, renderer->GetSubsetIndex(i), staticBatchIndex, sortDistance);
            }
            else
                append(resolved, node, i, renderer->GetSubsetIndex(i), staticBatchIndex, sortDistance);
        }
    }
}

void RenderLoop::RenderList(bool forward, RenderQueueEntries& entries, bool opaque)
{
    if (forward)
        m_Forward->Render(m_Context, entries, opaque);
    else
        GetRenderLoopSeams().RenderVertexLitLoop(m_Context, entries, opaque);
}

void RenderLoop::Render(Camera& camera, int32_t renderingPath, const VisibleNodeList& nodes, bool noRenderables)
{
    m_Context.camera = &camera;
    m_Context.worldToCamera = camera.GetWorldToCameraMatrix();
    m_Context.cameraPosition = camera.GetWorldPosition();
    m_Context.orthographic = camera.GetSettings().orthographic;
    m_Context.noRenderables = noRenderables;
    BuildEntries(nodes);

    m_Context.rangeStart = 0;
    m_Context.rangeEnd = kLastOpaqueQueue + 1;
    if (renderingPath == kPathDeferred)
        LogMessage("Pre-pass rendering loop should never happen on this platform!", 0, kSourceFile, __LINE__,
                   kLogEngineError, 0, 0);
    else
        RenderList(renderingPath == kPathForward, m_Opaque, true);

    if (camera.GetSettings().clearFlags == 1 && GetCameraRenderSeams().HasSkyboxMaterial(camera))
        GetRenderLoopSeams().DrawSkybox(camera);

    m_Context.rangeStart = kLastOpaqueQueue + 1;
    m_Context.rangeEnd = kRenderQueueRangeEnd;
    // The transparent list is drawn for every path; deferred falls back to
    // the forward loop.
    RenderList(renderingPath != kPathVertexLit, m_Transparent, false);
}
