#pragma once
// The devices' vertex buffers. A VBO is a static (or per-frame changing)
// vertex and index buffer owned by a mesh; every live one is in one
// process-wide list, so a device reset can re-create them all. A DynamicVBO
// is a device's one buffer for geometry made each frame, handed out in
// chunks. Each device derives its own from these.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/LinkedList.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <cstdint>

class ChannelAssigns;

enum VBOMode : int32_t
{
    kVBOStatic = 0,
    // The vertex data changes every frame.
    kVBODynamic = 1
};

class VBO : private NonCopyable
{
public:
    // Joins the vertex-buffer list at its end.
    VBO();
    // Leaves the list.
    virtual ~VBO();

    // Interleaves the channels into the buffer's own copy, in channel order,
    // and uploads it.
    virtual void UpdateVertexData(const VertexBufferData& data) = 0;
    // Takes the index part of the record; draws read the indices as 16 bits.
    virtual void UpdateIndexData(const VertexBufferData& data) = 0;
    // Draws a sub-range of the indices as triangles or one strip.
    // missingChannels: a mask of channels the pass needs but the buffer lacks.
    virtual void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool isStrip,
                         uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                         uint32_t missingChannels) = 0;
    // The same with the caller's indices (firstVertex and endVertex bound the
    // vertices they use).
    virtual void DrawCustomIndexed(const ChannelAssigns& channels, const void* indices, uint32_t indexCount,
                                   bool isStrip, uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                                   uint32_t vertexCount, uint32_t missingChannels) = 0;

    // Drop the API buffers / make them again from the kept copy (after a
    // device reset). A buffer without API objects has nothing to do.
    virtual void ReleaseBuffers() {}
    virtual void RecreateBuffers() {}

    // Write access to the interleaved copy: the record's channel pointers
    // point into it. Unmapping uploads it.
    virtual bool MapVertexStream(VertexBufferData& streams) = 0;
    virtual void UnmapVertexStream() = 0;
    // Maps for reading only (no upload on unmap); the stride, 0 when no data
    // is available.
    virtual int MapVertexStreamNoUpload(VertexBufferData& streams) = 0;
    virtual bool GetVertexStreams(VertexBufferData& streams) = 0;
    // The API buffer is gone: the data must be supplied again.
    virtual bool IsVertexBufferLost() const = 0;
    virtual size_t GetVertexDataSize() const = 0;

    bool IsMapped() const { return m_IsStreamMapped; }
    VBOMode GetMode() const { return m_Mode; }
    void SetMode(VBOMode mode) { m_Mode = mode; }

protected:
    bool m_IsStreamMapped = false;
    VBOMode m_Mode = kVBOStatic;

private:
    friend void ResetAllVBOs();
    ListNode<VBO> m_ListNode;
};

// Whether the device draws indices `bytesPerIndex` wide: 32-bit ones need
// the element-index extension. The devices' buffers draw nothing from index
// data they cannot read; ReportIndexWidth logs why, once per upload of such
// data, and returns the same answer.
bool CanDrawIndexWidth(int bytesPerIndex);
bool ReportIndexWidth(const IndexBufferData& indices);

// RecreateBuffers of every vertex buffer in the list, in list order. The
// device library's registration installs it as the vertex-buffer reload
// hook, which a device's ReloadResources runs first.
void ResetAllVBOs();

class DynamicVBO : private NonCopyable
{
public:
    enum RenderMode : int32_t
    {
        kDrawIndexedTriangles = 0,
        kDrawTriangleStrip = 1, // no indices
        kDrawQuads = 2, // four vertices each, no indices
        kDrawIndexedTriangleStrip = 3
    };

    DynamicVBO() = default;
    virtual ~DynamicVBO() = default;

    // Locks a chunk for at most maxVertices vertices (8 when 0) with the
    // channels of channelMask interleaved in channel order, and for maxIndices
    // 16-bit indices unless the mode needs none. False when no memory can be
    // had.
    virtual bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                          void** outVertices, void** outIndices) = 0;
    // Finishes the chunk; one without vertices, or without indices in an
    // indexed mode, is dropped.
    virtual void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) = 0;
    // Draws the released chunk; primitiveCount only feeds the statistics.
    virtual void DrawChunk(const ChannelAssigns& channels, uint32_t primitiveCount) = 0;

protected:
    uint32_t m_LastChunkChannelMask = 0;
    uint32_t m_LastChunkStride = 0;
    uint32_t m_LastChunkVertices = 0;
    uint32_t m_LastChunkIndices = 0;
    bool m_ChunkLocked = false;
};
