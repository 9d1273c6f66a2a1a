#pragma once
// Renderers on game objects over the recording device: a culling scene in its
// slot, vertex buffers that keep their vertices (so static batches can map
// them) and count their draws in the device's statistics as the OpenGL ES
// devices do, a dynamic buffer that keeps what a batch wrote, and a stand-in
// culling animation.
//
// The transform's and the mesh's headers cannot share a unit, so this header
// includes neither: transform edits go through the helpers below.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class Mesh;
class MeshRenderer;
class MeshFilter;

namespace renderer_tests
{
// ---- Transform edits (RendererTestTransforms.cpp)
void SetLocalScale(Velto::GameObject& gameObject, const Vector3f& scale);
void SetLocalPosition(Velto::GameObject& gameObject, const Vector3f& position);
void SetParent(Velto::GameObject& child, Velto::GameObject& parent);
Matrix4x4f LocalToWorld(Velto::GameObject& gameObject);

// One draw as the buffer saw it, with the device's world matrix then.
struct RecordedDraw
{
    bool custom = false;
    std::vector<uint16_t> indices; // custom draws only
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    bool strip = false;
    uint32_t triangles = 0;
    uint32_t firstVertex = 0;
    uint32_t endVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t missing = 0;
    Matrix4x4f world;
};

// A static buffer keeping an interleaved copy of what it was given.
class StreamVBO final : public VBO
{
public:
    explicit StreamVBO(std::vector<RecordedDraw>& log) : m_Log(log) {}
    void UpdateVertexData(const VertexBufferData& data) override;
    void UpdateIndexData(const VertexBufferData&) override {}
    void DrawVBO(const ChannelAssigns&, uint32_t firstIndexByte, uint32_t indexCount, bool isStrip,
                 uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels) override;
    void DrawCustomIndexed(const ChannelAssigns&, const void* indices, uint32_t indexCount, bool isStrip,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex, uint32_t vertexCount,
                           uint32_t missingChannels) override;
    bool MapVertexStream(VertexBufferData& streams) override;
    void UnmapVertexStream() override { m_IsStreamMapped = false; }
    int MapVertexStreamNoUpload(VertexBufferData& streams) override;
    bool GetVertexStreams(VertexBufferData& streams) override;
    bool IsVertexBufferLost() const override { return false; }
    size_t GetVertexDataSize() const override { return m_Data.size(); }

    // Off: the stream cannot be mapped (a failed map).
    static bool s_Mappable;

private:
    void Fill(VertexBufferData& streams) const;

    std::vector<RecordedDraw>& m_Log;
    std::vector<uint8_t> m_Data;
    uint32_t m_Stride = 0;
    uint32_t m_Mask = 0;
    int32_t m_VertexCount = 0;
};

// The device's dynamic buffer: chunks in memory, what the last chunk held kept.
class RecordingDynamicVBO final : public DynamicVBO
{
public:
    struct Chunk
    {
        uint32_t channelMask = 0;
        uint32_t maxVertices = 0;
        uint32_t maxIndices = 0;
        RenderMode mode = kDrawIndexedTriangles;
        uint32_t vertices = 0;
        uint32_t indices = 0;
        uint32_t primitives = 0;
        std::vector<uint8_t> vertexData;
        std::vector<uint16_t> indexData;
        Matrix4x4f world;
        bool drawn = false;
    };
    bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, RenderMode renderMode,
                  void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
    void DrawChunk(const ChannelAssigns& channels, uint32_t primitiveCount) override;

    bool fail = false;
    std::vector<Chunk> chunks;
};

class RecordingCullingAnimation final : public RendererCullingAnimation
{
public:
    void SetVisibleBool(bool visible) override { calls.push_back(visible ? "visible" : "invisible"); }
    void SetVisibleFromRenderers() override { calls.push_back("from renderers"); }
    void RemoveContainedRenderer(Renderer&) override { calls.push_back("removed"); }
    std::vector<std::string> calls;
};

class RendererFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An active game object with a transform, a mesh filter holding `mesh`
    // (may be null) and a mesh renderer with one empty material slot.
    Velto::GameObject& NewMeshObject(const char* name, Mesh* mesh);
    // An active game object with a transform and the named components.
    Velto::GameObject& NewObject(const char* name, const std::vector<const char*>& components);
    static MeshRenderer& RendererOf(Velto::GameObject& gameObject);
    static MeshFilter& FilterOf(Velto::GameObject& gameObject);
    // A live mesh destroyed in TearDown unless the test destroyed it.
    Mesh* NewMesh();
    // A box mesh: 8 corners of [center - extent, center + extent], one
    // triangle list of 12 triangles.
    Mesh* NewBox(const Vector3f& center, const Vector3f& extent);
    // Turns the build setting on or off (as read from a file).
    void SetDynamicBatching(bool on);

    TestGfxDevice device;
    RecordingDynamicVBO dynamic;
    std::vector<RecordedDraw> draws;
    Velto::Scene* scene = nullptr;
    std::vector<int32_t> objects;
};
} // namespace renderer_tests
