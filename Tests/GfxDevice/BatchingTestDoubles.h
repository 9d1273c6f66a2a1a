#pragma once
// Doubles of the mesh and renderer interfaces for the drawing and batching
// tests: a mesh over any vertex buffer, a vertex buffer that records its
// draws and serves a stream from the test's memory, and a renderer that
// records what it drew and with which world matrix.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/ChannelAssigns.h"

#include <string>
#include <vector>

class TestMesh final : public DrawableMesh
{
public:
    VBO* PrepareVBO(uint32_t channelMask, uint32_t& missingChannels) override
    {
        requestedMasks.push_back(channelMask);
        missingChannels = channelMask & ~channels;
        return vbo;
    }
    int GetSubMeshCount() const override { return int(subMeshes.size()); }
    const SubMeshRange& GetSubMesh(int index) const override { return subMeshes.at(size_t(index)); }
    const void* GetIndexData() const override
    {
        return indexSize == 4 ? static_cast<const void*>(indices32.data()) : indices.data();
    }
    int GetIndexSize() const override { return indexSize; }

    VBO* vbo = nullptr;
    // The channels the mesh has.
    uint32_t channels = 0;
    std::vector<SubMeshRange> subMeshes;
    std::vector<uint16_t> indices;
    // With indexSize 4 the indices are these.
    int indexSize = 2;
    std::vector<uint32_t> indices32;
    std::vector<uint32_t> requestedMasks;
};

class RecordingVBO final : public VBO
{
public:
    struct DrawCall
    {
        uint32_t firstIndexByte, indexCount;
        bool isStrip;
        uint32_t triangleCount, firstVertex, vertexCount, missingChannels;
    };
    void UpdateVertexData(const VertexBufferData&) override {}
    void UpdateIndexData(const VertexBufferData&) override {}
    void DrawVBO(const ChannelAssigns&, uint32_t firstIndexByte, uint32_t indexCount, bool isStrip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels) override
    {
        draws.push_back(
            {firstIndexByte, indexCount, isStrip, triangleCount, firstVertex, vertexCount, missingChannels});
    }
    void DrawCustomIndexed(const ChannelAssigns&, const void*, uint32_t, bool, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t) override
    {
    }
    bool MapVertexStream(VertexBufferData&) override { return false; }
    void UnmapVertexStream() override
    {
        ++unmaps;
        m_IsStreamMapped = false;
    }
    int MapVertexStreamNoUpload(VertexBufferData& out) override
    {
        m_IsStreamMapped = true;
        out = streams;
        return stride;
    }
    bool GetVertexStreams(VertexBufferData& out) override
    {
        out = streams;
        return true;
    }
    bool IsVertexBufferLost() const override { return false; }
    size_t GetVertexDataSize() const override { return 0; }

    VertexBufferData streams;
    int stride = 0;
    int unmaps = 0;
    std::vector<DrawCall> draws;
};

// Every draw of every recording renderer, in order: "name:subMesh" and the
// device's world matrix translation x at the time.
struct RendererDraw
{
    std::string name;
    int subMeshIndex;
    float worldX;
};

class RecordingRenderer final : public BatchableRenderer
{
public:
    RecordingRenderer(std::string name, std::vector<RendererDraw>& log, int type = kRendererTypeMesh)
        : m_Name(std::move(name)), m_Log(log), m_Type(type)
    {
    }
    int GetRendererType() const override { return m_Type; }
    void DrawSubMesh(int subMeshIndex, const ChannelAssigns&) override
    {
        m_Log.push_back({m_Name, subMeshIndex, GetGfxDevice().GetWorldMatrix()[12]});
    }

private:
    std::string m_Name;
    std::vector<RendererDraw>& m_Log;
    int m_Type;
};
