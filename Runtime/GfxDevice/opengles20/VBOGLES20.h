#pragma once
// Vertex buffers of the OpenGL ES 2.0 device. A GLES2VBO keeps a mesh's
// interleaved vertices in an API buffer (three that rotate when the data
// changes every frame) and its indices in another; the device's one
// DynamicGLES2VBO hands out chunks of client memory for geometry made each
// frame. Both feed the fixed attribute locations of the GLSL programs from
// one interleaved layout as the pass's channel binding asks, remember whole
// attribute set-ups in vertex array objects where the API has them, and feed
// positions or normals as texture coordinates for coordinate generation.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VBO.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ChannelAssigns;
class GfxDeviceGLES20;

// Vertex array objects by the used-channel mask of the binding they were set
// up for.
typedef std::map<uint32_t, GLuint> VertexArrayMapGLES20;

// Feeds the bound inputs (1, 2, 3 and 5..12 to attribute locations 0, 1, 2
// and 3..10) from the channels the binding assigns, at `stride`, from
// channelPointers (pointers, or offsets into the bound buffer). Inputs fed
// from a missing channel stay off. Arrays are enabled and disabled only where
// the device's attribute mask says they change.
void SetupVertexAttribs(GfxDeviceGLES20& device, const ChannelAssigns& channels, void* const* channelPointers,
                        int stride, uint32_t missingChannels);

// One indexed draw from a vertex buffer (with an index buffer, or caller
// indices when it is 0). With a map, the attribute set-up is kept in a vertex
// array object per used-channel mask, where the capability exists and the
// binding is directly wired without coordinate generation. Indices are 16 or
// (bytesPerIndex 4) 32 bits wide.
void DrawIndexedGLES2(GfxDeviceGLES20& device, GLuint vertexBuffer, GLuint indexBuffer,
                      const VertexBufferData& channelRecord, int stride, const ChannelAssigns& channels,
                      const void* indices, uint32_t indexCount, bool isStrip, uint32_t primitiveCount,
                      uint32_t vertexCount, uint32_t missingChannels, VertexArrayMapGLES20* arrays,
                      int bytesPerIndex = 2);

// Deletes the map's vertex array objects (each emptied of its buffers first).
void DeleteVertexArrays(GfxDeviceGLES20& device, VertexArrayMapGLES20& arrays);

class GLES2VBO final : public VBO
{
public:
    explicit GLES2VBO(GfxDeviceGLES20& device);
    ~GLES2VBO() override;

    void UpdateVertexData(const VertexBufferData& data) override;
    void UpdateIndexData(const VertexBufferData& data) override;
    void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool isStrip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels) override;
    void DrawCustomIndexed(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool isStrip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex, uint32_t vertexCount,
                           uint32_t missingChannels) override;
    void ReleaseBuffers() override;
    // Makes the API buffers again and fills them from the kept copies: a
    // dynamic buffer whose copy a map freed gets storage without contents.
    void RecreateBuffers() override;

    // A static buffer hands out its kept copy (unmapping uploads it); a
    // dynamic one rotates to its next API buffer and maps it, through the API
    // where it can. False when there is nothing to write into.
    bool MapVertexStream(VertexBufferData& streams) override;
    void UnmapVertexStream() override;
    // The interleaved stride with pointers into the kept copy; 0 with the
    // mesh's own channel record when a map freed the copy.
    int MapVertexStreamNoUpload(VertexBufferData& streams) override;
    bool GetVertexStreams(VertexBufferData& streams) override;
    bool IsVertexBufferLost() const override;
    size_t GetVertexDataSize() const override { return m_VertexDataSize + m_IndexDataSize; }

    GLuint GetCurrentVertexBuffer() const { return m_VertexBuffers[m_CurrentBuffer]; }
    GLuint GetIndexBuffer() const { return m_IndexBuffer; }
    bool IsCachingVertexArrays() const { return m_CacheVertexArrays; }

    // Interleaved data starts this far into the API buffer; the bytes before
    // it are never fed to an attribute.
    static constexpr size_t kLeadingBytes = 32;

private:
    int GetBufferCount() const { return m_Mode == kVBODynamic ? 3 : 1; }
    void PointIntoCopy(uint8_t* base, VertexBufferData& streams) const;
    void DeleteAllVertexArrays();

    GfxDeviceGLES20& m_Device;
    int m_Stride = 0;
    // The layout with channel offsets into the API buffer in place of pointers.
    VertexBufferData m_ChannelRecord;
    GLuint m_VertexBuffers[3] = {0, 0, 0};
    int m_CurrentBuffer = 0;
    GLuint m_IndexBuffer = 0;
    GLenum m_Usage = GL_STATIC_DRAW;
    std::unique_ptr<uint8_t[]> m_Copy;
    size_t m_VertexDataSize = 0;
    size_t m_IndexDataSize = 0;
    VertexArrayMapGLES20 m_IndexedArrays;
    VertexArrayMapGLES20 m_CustomIndexedArrays;
    bool m_CacheVertexArrays = true;
    bool m_NoUpload = false;
    bool m_MappedThroughAPI = false;
    // The indices last uploaded, pointing into m_IndexCopy: the owner may
    // move or free its own before the next refresh, and a reload refills
    // from here.
    IndexBufferData m_Indices;
    std::unique_ptr<uint8_t[]> m_IndexCopy;
    VertexBufferData m_LastData;
};

class DynamicGLES2VBO final : public DynamicVBO
{
public:
    explicit DynamicGLES2VBO(GfxDeviceGLES20& device);
    ~DynamicGLES2VBO() override;

    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                  void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const ChannelAssigns& channels, uint32_t primitiveCount) override;

    // The shared quad list covers this many vertices (16380 quads).
    static constexpr uint32_t kMaxQuadVertices = 65520;

private:
    GfxDeviceGLES20& m_Device;
    RenderMode m_RenderMode = kDrawIndexedTriangles;
    uint32_t m_ReservedVertices = 0;
    uint32_t m_ReservedIndices = 0;
    void* m_ChannelPointers[kVertexChannelCount] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    uint8_t* m_Vertices = nullptr;
    size_t m_VertexCapacity = 0;
    uint8_t* m_Indices = nullptr;
    size_t m_IndexCapacity = 0;
    std::vector<uint16_t> m_QuadIndices;
};
