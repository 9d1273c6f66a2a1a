/*
 * Draws meshes one at a time through Render or as queued runs through RenderMultiple. Both get
 * their mesh from GetMeshForRendering, which chooses between the shared mesh and a pre-scaled
 * copy; messages from the transform and the mesh only set the flags that this choice reads later.
 * RenderMultiple resolves a leader, extends a run behind it by the static or the dynamic rules,
 * and tries to draw that run in one call. When that is not possible, the same instances are drawn
 * one by one.
 */
#include "Runtime/Filters/Mesh/MeshRenderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/ApplyObjectMatrix.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ChannelAssigns.h"

#include <algorithm>
#include <limits>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(MeshRenderer, nullptr, &MeshRenderer::InitializeClass, &MeshRenderer::CleanupClass)
VELTO_IMPLEMENT_TRANSFER(MeshRenderer)

namespace
{
// The copy is kept while every element of the scale matrix stays this close.
constexpr float kScaleMatrixTolerance = 1e-5f;
// Dynamic batching: channel-units (channels x vertices) of one mesh, and
// indices of a whole run.
constexpr uint32_t kMaxDynamicChannelUnits = 900;
constexpr uint32_t kMaxDynamicIndices = 32000;
// The transform's scale kinds and its "scale changed" bit (the transform's
// header cannot join the mesh's in one unit).
constexpr int32_t kUniformScale = 2;
constexpr int32_t kNonUniformScale = 4;
constexpr int32_t kScaleChangedBit = 8;

// The mesh must have at least one submesh, since clamp needs an upper bound no lower than 0;
// Resolve checks this first. With three submeshes, index 7 reads submesh 2 and index -1 reads
// submesh 0.
const SubMeshRange& ClampedSubMesh(const Mesh& mesh, int index)
{
    return mesh.GetSubMesh(std::clamp(index, 0, mesh.GetSubMeshCount() - 1));
}

int CountChannels(uint32_t mask)
{
    int n = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        n += (mask >> channel) & 1;
    return n;
}

// Bytes of one vertex holding just the channels in the mask, tightly packed. DrawDynamicRun passes
// it to AppendMesh as the output stride.
uint32_t ChannelStride(uint32_t mask)
{
    uint32_t stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (mask & (1u << channel))
            stride += uint32_t(GetVertexChannelSize(channel));
    return stride;
}

bool DynamicBatchingEnabled()
{
    // Missing build settings count as batching switched off.
    const BuildSettings* settings = GetBuildSettingsOrNull();
    return settings && settings->GetEnableDynamicBatching();
}

// What one queued instance draws, resolved once per step.
struct InstanceDraw
{
    Mesh* mesh = nullptr;
    const SubMeshRange* subMesh = nullptr;
    // Can be null while mesh is set; such an instance is not drawn and ends a run that reaches it.
    VBO* vbo = nullptr;
    uint32_t missing = 0;
};

// Three outcomes: no mesh or no submeshes gives an all-null result, a mesh without a usable buffer
// gives a null vbo, and otherwise everything is set. The subMesh pointer refers into the mesh
// itself, so it must not outlive a change to the mesh's submeshes. A repeated call within a step
// is cheap on the scaling side, because the first one clears the dirty flag.
InstanceDraw Resolve(const BatchInstance& instance, uint32_t channels)
{
    InstanceDraw draw;
    MeshRenderer& renderer = *static_cast<MeshRenderer*>(instance.renderer);
    draw.mesh = renderer.GetMeshForRendering();
    if (!draw.mesh || draw.mesh->GetSubMeshCount() == 0)
    {
        draw.mesh = nullptr;
        return draw;
    }
    draw.subMesh = &ClampedSubMesh(*draw.mesh, instance.subMeshIndex);
    draw.vbo = draw.mesh->PrepareVBO(channels, draw.missing);
    return draw;
}

void DrawOneByOne(const BatchInstance* instances, size_t count, const ChannelAssigns& channels)
{
    const uint32_t mask = channels.GetSourceMap();
    for (size_t i = 0; i < count; ++i)
    {
        const InstanceDraw draw = Resolve(instances[i], mask);
        if (!draw.vbo)
            continue;
        ApplyObjectMatrix(instances[i].matrix.GetPtr(), instances[i].transformType);
        DrawVBOSubMesh(*draw.vbo, *draw.mesh, channels, instances[i].subMeshIndex, draw.missing);
    }
}

// A strip of 10 indices makes 8 triangles and a list of 10 makes 3; a strip shorter than two
// indices gives 0 rather than a negative count.
int64_t PrimitiveCount(uint32_t indexCount, bool strip)
{
    if (strip)
        return indexCount >= 2 ? int64_t(indexCount) - 2 : 0;
    return int64_t(indexCount) / 3;
}

// The run of a statically batched leader: instances sharing its combined
// mesh's buffer, strip flag, transform type and missing channels, while the
// indices fit the staging list. Returns the run's end.
size_t ExtendStaticRun(const BatchInstance* instances, size_t leader, size_t count, int32_t key,
                       const InstanceDraw& first, uint32_t mask)
{
    // An upper estimate with slack for joining submeshes: one extra index for the leader and three
    // for each follower. Submeshes of 300 and 600 indices count as 301 + 603 = 904. The estimate
    // must stay strictly below the list's capacity.
    uint32_t indices = first.subMesh->indexCount + 1;
    size_t end = leader + 1;
    for (; end < count; ++end)
    {
        const BatchInstance& next = instances[end];
        const InstanceDraw draw = Resolve(next, mask);
        if (!draw.vbo)
            break;
        indices += draw.subMesh->indexCount + 3;
        if (2u * uint64_t(indices) >= uint64_t(StagingIndexList::kCapacity) * sizeof(uint16_t))
            break;
        const MeshRenderer& renderer = *static_cast<const MeshRenderer*>(next.renderer);
        if (renderer.GetStaticBatchIndex() != key || draw.vbo != first.vbo ||
            draw.subMesh->IsStrip() != first.subMesh->IsStrip() ||
            next.transformType != instances[leader].transformType || draw.missing != first.missing)
            break;
    }
    return end;
}

// One draw of a static run from the staging list; false when the buffer's
// vertex stream cannot be had or a 32-bit mesh's indices do not fit the
// 16-bit list (the run is then drawn one by one).
bool DrawStaticRun(const BatchInstance* instances, size_t count, const InstanceDraw& first,
                   const ChannelAssigns& channels)
{
    const int64_t start = GfxDeviceStats::GetTicks();
    StagingIndexList& staging = BatchRenderer::GetIndexBuffer();
    // The staging list is shared by all static runs, so each run starts it again from the
    // beginning.
    staging.writePosition = 0;
    VertexBufferData streams;
    if (first.vbo->MapVertexStreamNoUpload(streams) == 0)
    {
        first.vbo->UnmapVertexStream();
        return false;
    }
    const uint32_t mask = channels.GetSourceMap();
    uint32_t firstVertex = std::numeric_limits<uint32_t>::max();
    uint32_t endVertex = 0;
    uint32_t vertexSum = 0;
    uint32_t triangleSum = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const InstanceDraw draw = Resolve(instances[i], mask);
        const SubMeshRange& sub = *draw.subMesh;
        const uint32_t before = staging.writePosition;
        BatchRenderer::AppendStripIndices(staging, sub, draw.mesh->GetIndexData(), draw.mesh->GetIndexSize());
        // A submesh that has indices but added none was refused by the list. Nothing has been
        // drawn yet, so returning false lets RenderMultiple draw the whole run singly without
        // drawing anything twice.
        if (sub.indexCount != 0 && staging.writePosition == before)
        {
            first.vbo->UnmapVertexStream();
            return false;
        }
        // The range spans all submeshes, gaps included, while vertexSum counts only the vertices
        // used. Submeshes at 100 with 50 vertices and at 400 with 20 give the range 100 to 420 and
        // a sum of 70.
        firstVertex = std::min(firstVertex, sub.firstVertex);
        endVertex = std::max(endVertex, sub.firstVertex + sub.vertexCount);
        vertexSum += sub.vertexCount;
        triangleSum += sub.triangleCount;
    }
    first.vbo->UnmapVertexStream();
    const BatchInstance& last = instances[count - 1];
    // One draw takes one matrix, so the last instance's serves the whole run; ExtendStaticRun has
    // already made the transform types equal.
    ApplyObjectMatrix(last.matrix.GetPtr(), last.transformType);
    first.vbo->DrawCustomIndexed(channels, staging.indices, staging.writePosition, first.subMesh->IsStrip(),
                                 triangleSum, firstVertex, endVertex, vertexSum, first.missing);
    GetGfxDevice().GetFrameStats().AddBatch(int(count), GfxDeviceStats::GetTicks() - start);
    return true;
}

// The run of a dynamically batched leader: small meshes with the same strip
// flag, transform type and missing channels while the run's indices fit.
size_t ExtendDynamicRun(const BatchInstance* instances, size_t leader, size_t count, const InstanceDraw& first,
                        uint32_t mask, int channelCount, uint32_t& vertices, uint32_t& indices)
{
    size_t end = leader + 1;
    for (; end < count; ++end)
    {
        const BatchInstance& next = instances[end];
        const InstanceDraw draw = Resolve(next, mask);
        if (!draw.vbo)
            break;
        const uint32_t nextVertices = vertices + draw.subMesh->vertexCount;
        const uint32_t nextIndices = indices + draw.subMesh->indexCount + 3;
        const MeshRenderer& renderer = *static_cast<const MeshRenderer*>(next.renderer);
        // The channel limit applies to each mesh alone, the index limit to the whole run. With
        // three channels a mesh of 300 vertices reaches exactly 900 units and still joins, while
        // 301 vertices make 903 and end the run. A statically batched renderer ends it too, to
        // lead a run of its own.
        if (renderer.GetStaticBatchIndex() != 0 ||
            uint64_t(channelCount) * draw.subMesh->vertexCount > kMaxDynamicChannelUnits ||
            nextIndices > kMaxDynamicIndices || draw.subMesh->IsStrip() != first.subMesh->IsStrip() ||
            next.transformType != instances[leader].transformType || draw.missing != first.missing)
            break;
        // The totals grow only once an instance is accepted, because the caller uses them as the
        // chunk size for exactly this run.
        vertices = nextVertices;
        indices = nextIndices;
    }
    return end;
}

// One draw of a dynamic run through the device's dynamic buffer; false when
// no chunk can be had.
bool DrawDynamicRun(const BatchInstance* instances, size_t count, const InstanceDraw& first,
                    const ChannelAssigns& channels, uint32_t vertices, uint32_t indices)
{
    const int64_t start = GfxDeviceStats::GetTicks();
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& dynamic = device.GetDynamicVBO();
    const uint32_t mask = channels.GetSourceMap();
    const bool strip = first.subMesh->IsStrip();
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    // The totals reserve room including the joining slack; ReleaseChunk later reports what was
    // really written. A refusal leaves before any state is set or drawn, so the caller can still
    // draw the run one by one.
    if (!dynamic.GetChunk(mask, vertices, indices,
                          strip ? DynamicVBO::kDrawIndexedTriangleStrip : DynamicVBO::kDrawIndexedTriangles,
                          &vertexMemory, &indexMemory))
        return false;
    const uint32_t stride = ChannelStride(mask);
    auto* vertexWrite = static_cast<uint8_t*>(vertexMemory);
    auto* indexWrite = static_cast<uint16_t*>(indexMemory);
    uint32_t vertexBase = 0;
    uint32_t indexCount = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const InstanceDraw draw = Resolve(instances[i], mask);
        if (!draw.mesh)
            continue;
        BatchRenderer::AppendMesh(vertexWrite, indexWrite, vertexBase, indexCount, instances[i].matrix, *draw.mesh,
                                  instances[i].subMeshIndex, channels, stride);
    }
    dynamic.ReleaseChunk(vertexBase, indexCount);
    // The vertices are in world space; normals may carry the instances'
    // uniform scales, so they are renormalised as under non-uniform scale.
    int transformType = instances[0].transformType;
    // Swaps one scale bit for the other and keeps the remaining bits: type 2 becomes 4, type 3
    // becomes 5, and type 0 stays 0.
    if (transformType & kUniformScale)
        transformType = (transformType & ~kUniformScale) | kNonUniformScale;
    ApplyObjectMatrix(Matrix4x4f::identity.GetPtr(), transformType);
    dynamic.DrawChunk(channels, uint32_t(PrimitiveCount(indexCount, strip)));
    device.GetFrameStats().AddBatch(int(count), GfxDeviceStats::GetTicks() - start);
    return true;
}
} // namespace

// Adds no fields of its own: the mesh reference is not stored with the renderer but arrives
// through SetSharedMesh.
template <class TransferFunction>
void MeshRenderer::Transfer(TransferFunction& /*transfer*/)
{
}

void MeshRenderer::InitializeClass()
{
    RegisterMessageHandler<MeshRenderer, &MeshRenderer::TransformChangedWithScale>(kOnTransformChanged);
    RegisterMessageHandler<MeshRenderer, &MeshRenderer::DidModifyMeshBounds>(kOnDidModifyMeshBounds);
    RegisterMessageHandler<MeshRenderer, &MeshRenderer::DidDeleteMesh>(kOnDidModifyMeshDelete);
    RegisterMessageHandler<MeshRenderer, &MeshRenderer::DidModifyMesh>(kOnDidModifyMesh);
    SetRenderMultipleFunction(&MeshRenderer::RenderMultiple);
}

void MeshRenderer::CleanupClass()
{
    // Undoes InitializeClass's registration, so the batch renderer no longer points at
    // RenderMultiple when the index buffer it fills is freed.
    SetRenderMultipleFunction(nullptr);
    BatchRenderer::FreeIndexBuffer();
}

MeshRenderer::MeshRenderer(BaseAllocator* allocator, int32_t mode)
    : Renderer(kRendererTypeMesh, allocator, mode), m_MeshNode(this)
{
}

MeshRenderer::~MeshRenderer()
{
    DestroyScaledMesh();
    m_MeshNode.RemoveFromList();
}

void MeshRenderer::AfterLoad(int32_t mode)
{
    Renderer::AfterLoad(mode);
    UpdateCachedMesh();
}

// ---- Mesh

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_MeshReference = mesh;
    UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = m_MeshReference.Get();
    // Setting the same mesh again keeps the list node and any scaled copy as they are.
    if (mesh == m_CachedMesh)
        return;
    m_CachedMesh = mesh;
    // Both flags are needed: the first makes GetMeshForRendering look at the scale again, the
    // second makes it refill the copy even if the scale is unchanged.
    m_ScaleDirty = true;
    m_MeshChanged = true;
    m_MeshNode.RemoveFromList();
    if (mesh)
        mesh->GetObjectUsers().PushBack(m_MeshNode);
}

Mesh* MeshRenderer::GetScaledMesh() const
{
    if (!m_ScaledMesh)
        return nullptr;
    // The record keeps an instance ID instead of a pointer, so a copy that was destroyed elsewhere
    // is looked up as null and can be made anew.
    return static_cast<Mesh*>(Object::LookupInstanceID(m_ScaledMesh->meshID));
}

void MeshRenderer::DestroyScaledMesh()
{
    if (!m_ScaledMesh)
        return;
    if (Mesh* copy = GetScaledMesh())
        Object::Destroy(copy);
    delete m_ScaledMesh;
    m_ScaledMesh = nullptr;
}

// Does the scaling work lazily, at most once per change, when the mesh is first asked for. Moving
// or rotating alone does not set the dirty flag, so the previous choice is returned. A statically
// batched renderer never builds a copy here.
Mesh* MeshRenderer::GetMeshForRendering()
{
    if (!m_CachedMesh)
        return nullptr;
    if (!m_ScaleDirty || IsStaticBatched())
    {
        Mesh* copy = GetScaledMesh();
        return copy ? copy : m_CachedMesh;
    }
    m_ScaleDirty = false;
    Matrix4x4f scale = Matrix4x4f::identity;
    const int32_t kind = GetNonUniformScaleMatrix(scale);
    // Without non-uniform scale the world matrix is enough, so a copy left from an earlier scale
    // is released and the shared mesh is drawn.
    if (!(kind & kNonUniformScale))
    {
        DestroyScaledMesh();
        m_MeshChanged = false;
        return m_CachedMesh;
    }
    Mesh* copy = GetScaledMesh();
    // The dirty flag says only that something may have changed. A scale that went away and came
    // back between two draws matches the stored matrix, and the copy is reused without
    // transforming its vertices again.
    if (copy && !m_MeshChanged && m_ScaledMesh->scale.NearlyEqual(scale, kScaleMatrixTolerance))
        return copy;
    if (!copy)
    {
        copy = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
        if (!copy)
            return m_CachedMesh;
        copy->ResetToDefaults();
        copy->AfterLoad(kAfterLoadCreatedAtRuntime);
        copy->SetObjectFlags(13);
        // The record may have outlived its mesh; then only the ID is replaced.
        if (!m_ScaledMesh)
            m_ScaledMesh = new ScaledMesh();
        m_ScaledMesh->meshID = copy->GetInstanceID();
    }
    m_MeshChanged = false;
    m_ScaledMesh->scale = scale;
    copy->CopyTransformed(*m_CachedMesh, scale);
    return copy;
}

// ---- Messages

void MeshRenderer::TransformChangedWithScale(int32_t mask)
{
    TransformChanged(mask);
    // The base class handles every transform change; only a change of scale can make the copy
    // stale.
    if (mask & kScaleChangedBit)
        m_ScaleDirty = true;
}

void MeshRenderer::DidModifyMeshBounds()
{
    BoundsChanged();
}

void MeshRenderer::DidDeleteMesh()
{
    // Drops the raw pointer while the mesh goes away; from then on GetMeshForRendering returns
    // null and nothing is drawn until another mesh is set.
    m_CachedMesh = nullptr;
    m_MeshNode.RemoveFromList();
}

void MeshRenderer::DidModifyMesh()
{
    // With only the dirty flag, an equal scale would let the old copy be reused; with only this
    // flag, GetMeshForRendering would return early and never see it.
    m_MeshChanged = true;
    m_ScaleDirty = true;
}

// ---- Drawing

void MeshRenderer::Render(int32_t subsetIndex, const ChannelAssigns& channels)
{
    if (Mesh* mesh = GetMeshForRendering())
        DrawMesh(channels, *mesh, subsetIndex);
}

void MeshRenderer::GetLocalAABB(AABB& box) const
{
    const Mesh* mesh = m_CachedMesh;
    if (!mesh)
    {
        box = AABB::zero;
        return;
    }
    // A static batch shares one combined mesh, so the whole mesh's box would be too large; below,
    // only the submeshes this renderer's materials use are enclosed.
    if (!IsStaticBatched())
    {
        box = mesh->GetBounds();
        return;
    }
    const int subMeshCount = mesh->GetSubMeshCount();
    if (subMeshCount == 0)
    {
        box = AABB::zero;
        return;
    }
    // Subset indices come from files: one past the submeshes reads the last
    // submesh, as drawing does.
    auto subMeshBox = [&](int material) -> const AABB& {
        const int index = std::clamp(GetSubsetIndex(material), 0, subMeshCount - 1);
        return mesh->GetSubMeshFull(index).localAABB;
    };
    const int materials = GetMaterialCount();
    if (materials == 1)
    {
        box = subMeshBox(0);
        return;
    }
    MinMaxBox bounds;
    for (int i = 0; i < materials; ++i)
    {
        const AABB& part = subMeshBox(i);
        bounds.EncapsulatePoint(part.GetMin());
        bounds.EncapsulatePoint(part.GetMax());
    }
    // No materials: nothing to bound.
    box = bounds.IsValid() ? bounds.ToAABB() : AABB::zero;
}

// Renderers of the same combined mesh get the same key and can share a run; 0 means not statically
// batched and sends the leader down the dynamic path.
int32_t MeshRenderer::GetStaticBatchIndex() const
{
    if (!IsStaticBatched() || !m_CachedMesh)
        return 0;
    return m_CachedMesh->GetInstanceID();
}

void MeshRenderer::RenderMultiple(const BatchInstance* instances, size_t count, const ChannelAssigns& channels)
{
    const uint32_t mask = channels.GetSourceMap();
    const int channelCount = CountChannels(mask);
    size_t cursor = 0;
    // Each step consumes at least its leader, so the loop ends even when nothing can be drawn.
    while (cursor < count)
    {
        const BatchInstance& leader = instances[cursor];
        size_t end = cursor + 1;
        bool drawn = false;
        const InstanceDraw first = Resolve(leader, mask);
        if (first.mesh)
        {
            const int32_t key = static_cast<const MeshRenderer*>(leader.renderer)->GetStaticBatchIndex();
            if (key != 0)
            {
                if (first.vbo)
                {
                    end = ExtendStaticRun(instances, cursor, count, key, first, mask);
                    drawn = end - cursor >= 2 && DrawStaticRun(instances + cursor, end - cursor, first, channels);
                }
            }
            else
            {
                uint32_t vertices = first.subMesh->vertexCount;
                uint32_t indices = first.subMesh->indexCount + 1;
                // A dynamic leader must have all requested channels; followers then need the same,
                // as ExtendDynamicRun compares their missing mask with the leader's.
                if (first.vbo && first.missing == 0 && DynamicBatchingEnabled() &&
                    uint64_t(channelCount) * vertices <= kMaxDynamicChannelUnits && indices <= kMaxDynamicIndices)
                {
                    end = ExtendDynamicRun(instances, cursor, count, first, mask, channelCount, vertices, indices);
                    drawn = end - cursor >= 2 &&
                            DrawDynamicRun(instances + cursor, end - cursor, first, channels, vertices, indices);
                }
            }
        }
        // Covers single instances and failed runs alike. If a run of three starting at 0 cannot be
        // drawn in one call, instances 0 to 2 are drawn here and the next leader is 3.
        if (!drawn)
            DrawOneByOne(instances + cursor, end - cursor, channels);
        cursor = end;
    }
}
