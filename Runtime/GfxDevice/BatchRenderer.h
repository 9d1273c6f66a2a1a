#pragma once
// Draw batching. The render loops hand every renderer and sub-mesh they draw
// with one pass to a BatchRenderer, which queues consecutive draws sharing
// the pass's channel binding and flushes them together through the mesh
// renderer's multi-draw. That multi-draw gathers static batches' indices into
// the one staging index list (AppendStripIndices) or copies small meshes,
// moved into world space, into a dynamic-buffer chunk (AppendMesh).
// Main thread only.

#include "Runtime/GfxDevice/MeshDrawing.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ChannelAssigns;

// The process-wide staging index list of static batches.
struct StagingIndexList
{
    // 0x18000 bytes.
    static constexpr uint32_t kCapacity = 0x18000 / sizeof(uint16_t);
    uint16_t* indices = nullptr;
    // In indices.
    uint32_t writePosition = 0;
};

class BatchRenderer
{
public:
    BatchRenderer() = default;
    BatchRenderer(const BatchRenderer&) = delete;
    BatchRenderer& operator=(const BatchRenderer&) = delete;

    // A new binding flushes what is queued first. The draw is queued only
    // for mesh renderers while no texture unit generates coordinates from
    // positions or normals (batched vertices are in world space already);
    // otherwise it is drawn at once.
    void Add(BatchableRenderer* renderer, int subMeshIndex, const ChannelAssigns* channels, const Matrix4x4f& matrix,
             int transformType);
    // One entry is drawn as an unbatched draw would be; several go to the
    // multi-draw in one call. The queue is then empty, its binding null.
    void Flush();

    size_t GetQueuedCount() const { return m_Count; }
    size_t GetCapacity() const { return m_Capacity; }

    // Allocated on first use.
    static StagingIndexList& GetIndexBuffer();
    // At shutdown.
    static void FreeIndexBuffer();
    static bool HasIndexBuffer();

    // Appends the sub-mesh's indices (`indices`: the mesh's index data,
    // `indexSize` bytes each) to the 16-bit staging list, a strip joined to
    // what is there by two repeated indices and padded to even length. A
    // sub-mesh that would not fit, or with an index past 16 bits, is not
    // appended and 0 returned; else its vertex count.
    static uint32_t AppendStripIndices(StagingIndexList& staging, const SubMeshRange& subMesh, const void* indices,
                                       int indexSize = 2);
    // Appends one mesh instance to a locked dynamic-buffer chunk: its
    // vertices moved by `matrix` with the binding's channels, destStride
    // bytes apart, and its indices rebased by vertexBase - first vertex,
    // strips joined. Advances the write positions, the index count and
    // vertexBase. A mesh without a buffer for the channels appends nothing.
    static void AppendMesh(uint8_t*& vertexWrite, uint16_t*& indexWrite, uint32_t& vertexBase, uint32_t& indexCount,
                           const Matrix4x4f& matrix, DrawableMesh& mesh, int subMeshIndex,
                           const ChannelAssigns& channels, uint32_t destStride);

private:
    // A new record at the end of the queue.
    BatchInstance& Push();

    std::unique_ptr<BatchInstance[]> m_Entries;
    size_t m_Count = 0;
    size_t m_Capacity = 0;
    const ChannelAssigns* m_Channels = nullptr;
};
