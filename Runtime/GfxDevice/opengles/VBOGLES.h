#pragma once
// Vertex buffers of the OpenGL ES 1.1 device. A GLESVBO keeps a mesh's
// interleaved vertices (always a copy, so the API buffer can be made again
// after a context loss) in an API buffer in static mode or in client memory
// in dynamic mode; indices stay in the mesh's memory. The device's one
// DynamicGLESVBO hands out chunks of client memory for geometry made each
// frame. Both feed the fixed-function client arrays from the interleaved
// layout as the pass's channel binding asks, and feed positions or normals as
// texture coordinates to units that generate coordinates from them.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GlesApi.h"
#include "Runtime/GfxDevice/VBO.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ChannelAssigns;
class GfxDeviceGLES;

// Enables, points and disables the client arrays for one draw. channelPointers
// are pointers, or offsets into the bound buffer, of the channels in
// bufferChannels (bit per vertex channel); missingChannels are the channels the
// binding wants and the buffer lacks.
void SetupClientArraysGLES(GfxDeviceGLES& device, const ChannelAssigns& channels, void* const* channelPointers,
                           uint32_t bufferChannels, int stride, uint32_t missingChannels);

class GLESVBO final : public VBO
{
public:
    explicit GLESVBO(GfxDeviceGLES& device);
    ~GLESVBO() override;

    void UpdateVertexData(const VertexBufferData& data) override;
    void UpdateIndexData(const VertexBufferData& data) override;
    void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, bool isStrip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels) override;
    void DrawCustomIndexed(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool isStrip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex, uint32_t vertexCount,
                           uint32_t missingChannels) override;
    void ReleaseBuffers() override;
    // Static mode: a new API buffer from the kept copy. Both modes drop the
    // vertex array objects (they belonged to the lost context).
    void RecreateBuffers() override;
    bool MapVertexStream(VertexBufferData& streams) override;
    void UnmapVertexStream() override;
    int MapVertexStreamNoUpload(VertexBufferData& streams) override;
    bool GetVertexStreams(VertexBufferData& streams) override;
    bool IsVertexBufferLost() const override { return m_Buffer == 0 && m_Mode != kVBODynamic; }
    size_t GetVertexDataSize() const override { return m_Size; }

    GLuint GetBuffer() const { return m_Buffer; }
    size_t GetVertexArrayCount() const { return m_VertexArrays.size(); }

private:
    void Draw(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool isStrip,
              uint32_t triangleCount, uint32_t vertexCount, uint32_t missingChannels, GLenum indexType);
    void DeleteVertexArrays();
    void PointIntoCopy(uint8_t* base, VertexBufferData& out) const;

    GfxDeviceGLES& m_Device;
    int m_Stride = 0;
    // Channel pointers at offsets within a vertex: from the copy in dynamic
    // mode, from 0 (into the API buffer) in static mode.
    VertexBufferData m_ChannelRecord;
    uint32_t m_ChannelMask = 0;
    GLuint m_Buffer = 0;
    size_t m_Size = 0;
    std::unique_ptr<uint8_t[]> m_Copy;
    std::map<uint32_t, GLuint> m_VertexArrays;
    bool m_NoUpload = false;
    IndexBufferData m_Indices;
};

class DynamicGLESVBO final : public DynamicVBO
{
public:
    explicit DynamicGLESVBO(GfxDeviceGLES& device);
    ~DynamicGLESVBO() override = default;

    // False, with nothing handed out, when the buffers cannot grow or a quad
    // chunk asks for more vertices than the shared quad list covers.
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                  void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const ChannelAssigns& channels, uint32_t primitiveCount) override;

    static constexpr size_t kInitialVertexBytes = 32768;
    static constexpr size_t kInitialIndexBytes = 8096;
    static constexpr uint32_t kMaxQuadVertices = 65520;

    size_t GetVertexCapacity() const { return m_Vertices.size(); }
    size_t GetIndexCapacity() const { return m_Indices.size(); }

private:
    GfxDeviceGLES& m_Device;
    RenderMode m_RenderMode = kDrawIndexedTriangles;
    void* m_ChannelPointers[kVertexChannelCount] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    std::vector<uint8_t> m_Vertices;
    std::vector<uint8_t> m_Indices;
    std::vector<uint16_t> m_QuadIndices;
};
