/*
 * Collects mesh draws that share one channel binding and issues them together, and merges strips
 * or whole meshes into common buffers for such a batch. Add either queues a record or draws it
 * straight away; Flush draws the queue and clears it, so the last draws of a pass appear only once
 * someone calls Flush. The installed multi-draw function and the staging index list are file-level
 * state shared by all BatchRenderer objects and used without locks. AppendStripIndices and
 * AppendMesh keep no state of their own: they continue from the write positions the caller passes
 * in and advance them.
 */
#include "Runtime/GfxDevice/BatchRenderer.h"

#include "Runtime/Camera/ApplyObjectMatrix.h"
#include "Runtime/Filters/Mesh/TransformVertices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
// Null until SetRenderMultipleFunction is called; Flush then falls back to drawing entry by entry.
RenderMultipleFunction gRenderMultiple = nullptr;
StagingIndexList gStaging;

// The matrix has to be applied first, because the sub-mesh is drawn with whatever object transform
// the device holds at that moment.
void DrawAtOnce(const BatchInstance& instance, const ChannelAssigns& channels)
{
    ApplyObjectMatrix(instance.matrix.GetPtr(), instance.transformType);
    instance.renderer->DrawSubMesh(instance.subMeshIndex, channels);
}

void TransformPoint(const Matrix4x4f& m, const float* in, float* out)
{
    const float x = in[0], y = in[1], z = in[2];
    for (int row = 0; row < 3; ++row)
        out[row] = m.Get(row, 0) * x + m.Get(row, 1) * y + m.Get(row, 2) * z + m.Get(row, 3);
}

// Leaves out the matrix's fourth column, so a translation moves positions but not normals or
// tangents.
void TransformDirection(const Matrix4x4f& m, const float* in, float* out)
{
    const float x = in[0], y = in[1], z = in[2];
    for (int row = 0; row < 3; ++row)
        out[row] = m.Get(row, 0) * x + m.Get(row, 1) * y + m.Get(row, 2) * z;
}

// One vertex into the chunk: every channel of `needed` has its place in
// channel order; a channel without a source keeps whatever the chunk holds.
void WriteVertex(uint8_t* dst, const uint8_t* const sources[kVertexChannelCount], uint32_t needed,
                 const Matrix4x4f& matrix, bool swapColor)
{
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (!(needed & (1u << channel)))
            continue;
        const uint8_t* src = sources[channel];
        const int size = GetVertexChannelSize(channel);
        // A missing source skips only the copy. The advance by size below still happens, so the
        // later channels keep their offsets.
        if (src)
        {
            switch (channel)
            {
            case kVertexChannelVertex:
            case kVertexChannelNormal:
            case kVertexChannelTangent:
            {
                float in[4];
                float out[4];
                std::memcpy(in, src, size_t(size));
                if (channel == kVertexChannelVertex)
                    TransformPoint(matrix, in, out);
                else
                    TransformDirection(matrix, in, out);
                // A fourth float, where the channel has one, passes through untransformed; for a
                // three-float channel the copy of size bytes leaves it out.
                out[3] = in[3];
                std::memcpy(dst, out, size_t(size));
                break;
            }
            case kVertexChannelColor:
                std::memcpy(dst, src, 4);
                // Exchanges the first and third colour bytes, so bytes 1 2 3 4 are stored as 3 2 1
                // 4.
                if (swapColor)
                    std::swap(dst[0], dst[2]);
                break;
            default: std::memcpy(dst, src, size_t(size)); break;
            }
        }
        dst += size;
    }
}
} // namespace

void SetRenderMultipleFunction(RenderMultipleFunction function)
{
    gRenderMultiple = function;
}

RenderMultipleFunction GetRenderMultipleFunction()
{
    return gRenderMultiple;
}

BatchInstance& BatchRenderer::Push()
{
    // The array doubles when full: 1, 2, 4, 8 and so on. Growing moves the records, so a reference
    // returned earlier is invalid after the next Push. Flush keeps the array, which means a
    // returned slot can still hold an old draw and must be filled in by the caller.
    if (m_Count == m_Capacity)
    {
        const size_t capacity = m_Capacity == 0 ? 1 : m_Capacity * 2;
        std::unique_ptr<BatchInstance[]> entries(new BatchInstance[capacity]);
        std::copy(m_Entries.get(), m_Entries.get() + m_Count, entries.get());
        m_Entries = std::move(entries);
        m_Capacity = capacity;
    }
    return m_Entries[m_Count++];
}

void BatchRenderer::Add(BatchableRenderer* renderer, int subMeshIndex, const ChannelAssigns* channels,
                        const Matrix4x4f& matrix, int transformType)
{
    // The binding is compared by address, not by content. Flush draws the queue with m_Channels,
    // so it has to run before the pointer is replaced, and the ChannelAssigns object must stay
    // alive until its draws are flushed.
    if (channels != m_Channels)
    {
        Flush();
        m_Channels = channels;
    }
    GfxDevice& device = GetGfxDevice();
    const bool queue = !device.AnyUnitUsesPositionTexGen() && !device.AnyUnitUsesNormalTexGen() &&
                       renderer->GetRendererType() == kRendererTypeMesh;
    // Queued in place; a draw made at once goes through a local record.
    BatchInstance local;
    BatchInstance& instance = queue ? Push() : local;
    instance.matrix = matrix;
    instance.renderer = renderer;
    instance.subMeshIndex = subMeshIndex;
    instance.transformType = transformType;
    if (!queue)
        DrawAtOnce(instance, *channels);
}

void BatchRenderer::Flush()
{
    if (m_Count == 1)
        DrawAtOnce(m_Entries[0], *m_Channels);
    else if (m_Count > 1)
    {
        if (gRenderMultiple)
            gRenderMultiple(m_Entries.get(), m_Count, *m_Channels);
        else
            // No multi-draw installed: the entries are still drawn, one by one.
            for (size_t i = 0; i < m_Count; ++i)
                DrawAtOnce(m_Entries[i], *m_Channels);
    }
    // Only the count is reset, so the array is reused by the next batch. The null binding makes
    // the next Add with a real binding take the change branch again, where flushing the empty
    // queue draws nothing.
    m_Count = 0;
    m_Channels = nullptr;
}

StagingIndexList& BatchRenderer::GetIndexBuffer()
{
    // Later calls return the list with writePosition as it was left; only a fresh allocation
    // starts it at zero here.
    if (!gStaging.indices)
    {
        gStaging.indices = new uint16_t[StagingIndexList::kCapacity];
        gStaging.writePosition = 0;
    }
    return gStaging;
}

void BatchRenderer::FreeIndexBuffer()
{
    delete[] gStaging.indices;
    // Resetting the whole record clears the pointer and the position, so HasIndexBuffer answers
    // false and a later GetIndexBuffer allocates again.
    gStaging = StagingIndexList();
}

bool BatchRenderer::HasIndexBuffer()
{
    return gStaging.indices != nullptr;
}

uint32_t BatchRenderer::AppendStripIndices(StagingIndexList& staging, const SubMeshRange& subMesh, const void* indices,
                                           int indexSize)
{
    const uint32_t n = subMesh.indexCount;
    const bool strip = subMesh.IsStrip();
    // The first strip in the list has no predecessor to bridge from, and an empty one has no first
    // index to bridge to.
    const bool join = strip && staging.writePosition != 0 && n != 0;
    // Keeping each strip at even length makes the next one start at an even position after its two
    // joining indices, which preserves its triangle winding.
    const bool pad = strip && (n & 1) != 0;
    // Only the caller's grouping bounds a batch: a sub-mesh that would run
    // past the list is left out whole.
    const uint64_t needed = uint64_t(n) + (join ? 2 : 0) + (pad ? 1 : 0);
    // The sum is made in 64 bits so that a huge index count cannot wrap. The capacity is 49152
    // indices: at position 49150 a strip of 3 needs 3 + 2 + 1 = 6 and is refused.
    if (uint64_t(staging.writePosition) + needed > StagingIndexList::kCapacity)
        return 0;

    const void* source = static_cast<const uint8_t*>(indices) + subMesh.firstByte;
    // Nothing counts as written before the position moves at the end.
    uint16_t* out = staging.indices + staging.writePosition;
    if (join)
    {
        // Repeats the last staged index and leaves the second joining slot open until the new
        // strip's first index has been read.
        out[0] = out[-1];
        out += 2;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t index = ReadMeshIndex(source, indexSize, i);
        // Indices already copied by this call stay behind writePosition's end, where the next
        // append overwrites them.
        if (index > 0xFFFFu)
            return 0;
        out[i] = uint16_t(index);
    }
    // Fills the open slot. With 4 5 6 7 staged, appending 10 11 12 gives 4 5 6 7 7 10 10 11 12 12;
    // the triangles across the seam repeat an index and so cover no area.
    if (join)
        out[-1] = out[0];
    out += n;
    if (pad)
    {
        *out = out[-1];
        ++out;
    }
    staging.writePosition = uint32_t(out - staging.indices);
    return subMesh.vertexCount;
}

void BatchRenderer::AppendMesh(uint8_t*& vertexWrite, uint16_t*& indexWrite, uint32_t& vertexBase, uint32_t& indexCount,
                               const Matrix4x4f& matrix, DrawableMesh& mesh, int subMeshIndex,
                               const ChannelAssigns& channels, uint32_t destStride)
{
    const int subMeshCount = mesh.GetSubMeshCount();
    // Also guarantees a valid range for the clamp below, which turns an out-of-range sub-mesh
    // index into the nearest one: 5 of 3 sub-meshes becomes 2.
    if (subMeshCount <= 0)
        return;
    const uint32_t needed = channels.GetSourceMap();
    uint32_t missing = 0;
    VBO* vbo = mesh.PrepareVBO(needed, missing);
    if (!vbo)
        return;
    const SubMeshRange& subMesh = mesh.GetSubMesh(std::clamp(subMeshIndex, 0, subMeshCount - 1));
    VertexBufferData streams;
    const int stride = vbo->MapVertexStreamNoUpload(streams);

    // Indices, rebased onto where this instance's vertices go.
    const int indexSize = mesh.GetIndexSize();
    const void* source = static_cast<const uint8_t*>(mesh.GetIndexData()) + subMesh.firstByte;
    // Signed, since the sub-mesh may start further into its mesh than the chunk is filled. With
    // vertexBase 100 and firstVertex 40 the delta is 60, and mesh index 45 becomes 105. The result
    // is cut to 16 bits without a check, so the caller must keep the chunk's vertices within that
    // range.
    const int delta = int(vertexBase) - int(subMesh.firstVertex);
    const uint32_t n = subMesh.indexCount;
    uint16_t* out = indexWrite;
    // The join reads the index just before indexWrite, so a non-zero indexCount must mean that
    // this chunk's earlier indices lie directly in front of it.
    if (subMesh.IsStrip() && indexCount != 0 && n != 0)
    {
        out[0] = out[-1];
        out[1] = uint16_t(int64_t(ReadMeshIndex(source, indexSize, 0)) + delta);
        out += 2;
    }
    for (uint32_t i = 0; i < n; ++i)
        *out++ = uint16_t(int64_t(ReadMeshIndex(source, indexSize, i)) + delta);
    if (subMesh.IsStrip() && (n & 1) != 0)
    {
        *out = out[-1];
        ++out;
    }

    // Vertices: each needed channel's source, at the sub-mesh's first vertex.
    const uint8_t* sources[kVertexChannelCount] = {};
    bool anyMissing = false;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (!(needed & (1u << channel)))
            continue;
        const uint8_t* base = static_cast<const uint8_t*>(streams.channels[channel]);
        if (!base)
        {
            PrintConsole("chns: %d req: %d\n", int(1u << channel), int(needed));
            anyMissing = true;
            continue;
        }
        // A stride of zero means each channel is its own tightly packed array, so the step is the
        // channel's element size; otherwise the channels are interleaved and share one stride.
        const size_t step = stride != 0 ? size_t(stride) : size_t(GetVertexChannelSize(channel));
        sources[channel] = base + size_t(subMesh.firstVertex) * step;
    }
    const bool swapColor = GetGraphicsCaps().swapVertexColorRB;
    // The packed transform fits the chunk only when every needed channel is
    // there and colours need no swap; otherwise vertex by vertex, leaving the
    // places of missing channels unwritten.
    if (stride != 0 && !anyMissing && !swapColor && sources[kVertexChannelVertex])
    {
        TransformVertices(sources[kVertexChannelVertex], sources[kVertexChannelNormal], sources[kVertexChannelColor],
                          sources[kVertexChannelTexCoord0], sources[kVertexChannelTexCoord1],
                          sources[kVertexChannelTangent], vertexWrite, matrix, subMesh.vertexCount, size_t(stride));
    }
    else
    {
        for (uint32_t v = 0; v < subMesh.vertexCount; ++v)
        {
            const uint8_t* vertexSources[kVertexChannelCount];
            for (int channel = 0; channel < kVertexChannelCount; ++channel)
            {
                const size_t step = stride != 0 ? size_t(stride) : size_t(GetVertexChannelSize(channel));
                vertexSources[channel] = sources[channel] ? sources[channel] + size_t(v) * step : nullptr;
            }
            WriteVertex(vertexWrite + size_t(v) * destStride, vertexSources, needed, matrix, swapColor);
        }
    }

    // Includes the joining and padding indices: a strip of 5 added to a non-empty chunk counts 2 +
    // 5 + 1 = 8.
    const uint32_t written = uint32_t(out - indexWrite);
    indexWrite = out;
    indexCount += written;
    vertexWrite += size_t(subMesh.vertexCount) * destStride;
    vertexBase += subMesh.vertexCount;
    // The source pointers refer to the mapped stream, so unmapping waits until the vertices are
    // copied. The early returns above come before the mapping and need no unmap.
    vbo->UnmapVertexStream();
}
