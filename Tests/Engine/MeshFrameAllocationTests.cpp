// Frames of 500 mesh renderers through the engine's own seams: the pending
// pass, the cameras' cull, the forward loop, the batch renderer and the mesh
// renderer's multi-draw (static, dynamic and one-by-one runs, a pre-scaled
// copy) allocate nothing once the first frames have grown every array.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Filters/RendererTestSupport.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// A static buffer that keeps its vertices (static runs map them, dynamic
// runs copy them) and records nothing.
class QuietVBO final : public VBO
{
public:
    // Packs the separate channel arrays into one interleaved block. The first loop gives each
    // present channel its offset and adds up the stride, the second copies vertex by vertex. Two
    // channels of 12 bytes each would get offsets 0 and 12 and a stride of 24. An absent channel
    // gets offset -1, which the mapping below turns into a null pointer.
    void UpdateVertexData(const VertexBufferData& data) override
    {
        m_Stride = 0;
        for (int c = 0; c < kVertexChannelCount; ++c)
        {
            m_Offsets[c] = data.channels[c] ? m_Stride : -1;
            if (data.channels[c])
                m_Stride += GetVertexChannelSize(c);
        }
        m_Count = data.vertexCount;
        // Sized only after the first loop, because the stride is not final before it ends.
        m_Data.assign(size_t(m_Stride) * size_t(m_Count), 0);
        for (int c = 0; c < kVertexChannelCount; ++c)
        {
            if (m_Offsets[c] < 0)
                continue;
            const size_t size = size_t(GetVertexChannelSize(c));
            const auto* source = static_cast<const uint8_t*>(data.channels[c]);
            // The source is read as tightly packed, so vertex v starts at v * size there but at v
            // * stride + offset in the block.
            for (int v = 0; v < m_Count; ++v)
                std::memcpy(m_Data.data() + size_t(v) * size_t(m_Stride) + size_t(m_Offsets[c]),
                            source + size_t(v) * size, size);
        }
    }
    // Indices are not kept, since the draws below count triangles without reading them.
    void UpdateIndexData(const VertexBufferData&) override {}
    void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, bool, uint32_t triangles, uint32_t, uint32_t vertices,
                 uint32_t) override
    {
        // Counted in the current device's frame stats, which is where the tests read how many
        // draws were made.
        GetGfxDevice().GetFrameStats().AddDrawCall(triangles, vertices, 0);
    }
    void DrawCustomIndexed(const ChannelAssigns&, const void*, uint32_t, bool, uint32_t triangles, uint32_t, uint32_t,
                           uint32_t vertices, uint32_t) override
    {
        GetGfxDevice().GetFrameStats().AddDrawCall(triangles, vertices, 0);
    }
    bool MapVertexStream(VertexBufferData& streams) override { return MapVertexStreamNoUpload(streams) != 0; }
    void UnmapVertexStream() override {}
    // Hands out pointers into the buffer's own memory, one to the first vertex of each channel, to
    // be stepped by the returned stride. They hold until the next UpdateVertexData, which may move
    // the block. An empty buffer returns 0, which the two bool methods pass on as failure.
    int MapVertexStreamNoUpload(VertexBufferData& streams) override
    {
        for (int c = 0; c < kVertexChannelCount; ++c)
            streams.channels[c] = m_Offsets[c] >= 0 ? m_Data.data() + m_Offsets[c] : nullptr;
        streams.vertexCount = m_Count;
        return m_Data.empty() ? 0 : m_Stride;
    }
    bool GetVertexStreams(VertexBufferData& streams) override { return MapVertexStreamNoUpload(streams) != 0; }
    bool IsVertexBufferLost() const override { return false; }
    size_t GetVertexDataSize() const override { return m_Data.size(); }

private:
    std::vector<uint8_t> m_Data;
    int m_Offsets[kVertexChannelCount] = {};
    int m_Stride = 0;
    int m_Count = 0;
};

// The dynamic buffer: chunks in memory set aside once.
class QuietDynamicVBO final : public DynamicVBO
{
public:
    // Sized once here, so that GetChunk has nothing to allocate in a measured frame: 1048576 bytes
    // of vertices and 65536 indices.
    QuietDynamicVBO() : m_Vertices(1 << 20), m_Indices(1 << 16) {}
    bool GetChunk(uint32_t, uint32_t maxVertices, uint32_t maxIndices, RenderMode, void** vertices,
                  void** indices) override
    {
        // Reckons 64 bytes for a vertex whatever its channels are, so 16384 vertices still fit and
        // 16385 are refused.
        if (size_t(maxVertices) * 64 > m_Vertices.size() || maxIndices > m_Indices.size())
            return false;
        *vertices = m_Vertices.data();
        *indices = m_Indices.data();
        // Each chunk starts at the same address, so its contents last only until the next one is
        // filled.
        return true;
    }
    // Keeps the vertex count for DrawChunk, which is given only the primitive count and so has to
    // come after this call.
    void ReleaseChunk(uint32_t vertices, uint32_t) override { m_LastChunkVertices = vertices; }
    void DrawChunk(const ChannelAssigns&, uint32_t primitives) override
    {
        ++chunks;
        GetGfxDevice().GetFrameStats().AddDrawCall(primitives, m_LastChunkVertices, 0);
    }
    int chunks = 0;

private:
    std::vector<uint8_t> m_Vertices;
    std::vector<uint16_t> m_Indices;
};

// Builds a scene on the quiet buffers above and measures whole frames. A test fills the scene
// through NewObject and NewBox, runs Frame twice to let the arrays grow, clears the counters and
// then counts allocations over two more frames. Everything created is noted in m_Objects or
// m_Managers, from which TearDown destroys it.
class MeshFrameAllocationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Device.device.makeVBO = [] { return new QuietVBO(); };
        m_Device.device.dynamicVBO = &m_Dynamic;
        // Recording pass calls would grow the device's own lists and show up as allocations in the
        // measured frames.
        m_Device.device.recordPassCalls = false;
        StartObjectModelForTests(&RegisterEngineModules);
        // What the OpenGL ES 2.0 device reports: the forward path.
        ResetGraphicsCaps();
        // Set after the reset, which would overwrite them. The vertex-lit test changes both again
        // before it parses its shader.
        GetGraphicsCaps().hasShaderPrograms = true;
        GetGraphicsCaps().shaderLevel = 30;
        NewManager(CLASS_TimeManager, kTimeManager);
        auto* renderManager = static_cast<RenderManager*>(NewManager(CLASS_RenderManager, kRenderManager));
        renderManager->SetWindowRect(Rectf(0.0f, 0.0f, 320.0f, 480.0f), nullptr);
        NewManager(CLASS_Scene, kScene);
        // Dynamic batching on, as a new build has it.
        NewManager(CLASS_BuildSettings, kBuildSettings);
    }

    void TearDown() override
    {
        // Works from IDs, so an object that is already gone is looked up as null and skipped. A
        // game object takes its whole hierarchy with it; meshes, shaders and materials are
        // destroyed singly.
        for (int32_t id : m_Objects)
        {
            Object* object = Object::LookupInstanceID(id);
            if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
                DestroyGameObjectHierarchy(*gameObject);
            else if (object)
                Object::Destroy(object);
        }
        // The managers outlive the objects that may use them and go in reverse order of creation.
        // Each slot is emptied before its manager is destroyed.
        for (auto it = m_Managers.rbegin(); it != m_Managers.rend(); ++it)
        {
            ManagerTable::Set(it->first, nullptr);
            Object::Destroy(it->second);
        }
        Shader::CleanupDefaultShader();
    }

    // Publishes the manager in its slot at once, so objects created afterwards can find it, and
    // notes it for TearDown.
    GameManager* NewManager(int32_t classID, int32_t slot)
    {
        auto* manager = static_cast<GameManager*>(Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(slot, manager);
        m_Managers.emplace_back(slot, manager);
        return manager;
    }

    // The component list ends with a null pointer. The order matters to a caller that fetches
    // components by index.
    Velto::GameObject& NewObject(const char* name, const char* const* components)
    {
        Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, components);
        m_Objects.push_back(gameObject->GetInstanceID());
        return *gameObject;
    }

    Mesh* NewBox(float size)
    {
        Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
        m_Objects.push_back(mesh->GetInstanceID());
        std::vector<Vector3f> corners;
        std::vector<Vector3f> normals;
        for (int i = 0; i < 8; ++i)
        {
            // The bits of i choose the signs of x, y and z: corner 5, binary 101, is (size, -size,
            // size).
            corners.push_back(Vector3f(i & 1 ? size : -size, i & 2 ? size : -size, i & 4 ? size : -size));
            normals.push_back(Vector3f(0, 0, 1));
        }
        // Twelve triangles, two for each face. The first six indices use corners 0 to 3, which
        // share z = -size.
        const uint32_t indices[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                    2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
        // compile in a function that returns a pointer.
        EXPECT_TRUE(mesh->SetVertices(corners.data(), 8));
        EXPECT_TRUE(mesh->SetNormals(normals.data(), 8));
        EXPECT_TRUE(mesh->SetTriangles(indices, 36, 0, false));
        mesh->RecalculateBounds();
        return mesh;
    }

    // The pending pass and the cameras, as the player loop runs them.
    static void Frame()
    {
        // Comes first, so that the cameras cull and draw with this frame's renderer data and not
        // with what was left from before.
        GetFrameHooks<MeshFrameHooks>().ProcessPendingRendererUpdates();
        GetFrameHooks<RenderFrameHooks>().RenderCameras();
    }

    ScopedTestGfxDevice m_Device;
    QuietDynamicVBO m_Dynamic;
    std::vector<int32_t> m_Objects;
    std::vector<std::pair<int32_t, GameManager*>> m_Managers;
};
} // namespace

TEST_F(MeshFrameAllocationTest, FramesOf500MeshRenderersAllocateNothingAfterTheSecond)
{
    static const char* const kCamera[] = {"Transform", "Camera", nullptr};
    NewObject("camera", kCamera);
    Shader* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
    m_Objects.push_back(shader->GetInstanceID());
    shader->SetScriptText(R"(Shader "Unlit" { SubShader { Pass { } } })");
    // The text is parsed and post-processed before the material is created from the shader.
    shader->ParseShader(shader->GetScript());
    shader->PostParse();
    Velto::Material* material = Velto::Material::CreateMaterial(*shader, 0);
    m_Objects.push_back(material->GetInstanceID());

    // One mesh and one material serve all 500 boxes, which lets neighbouring draws join into runs.
    Mesh* small = NewBox(0.2f);
    // Statically batched renderers are placed by their batch root.
    static const char* const kRoot[] = {"Transform", nullptr};
    Velto::GameObject& root = NewObject("batch root", kRoot);
    // The statically batched boxes follow this root and not their own grid position, so the root
    // itself has to stand in the camera's view.
    renderer_tests::SetLocalPosition(root, Vector3f(0, 0, 20));
    static const char* const kMeshObject[] = {"Transform", "MeshFilter", "MeshRenderer", nullptr};
    // The grid has 20 columns from x = -10 to 9 and 25 rows from y = -6 to 6, all at z = 20.
    for (int i = 0; i < 500; ++i)
    {
        Velto::GameObject& object = NewObject("box", kMeshObject);
        object.QueryComponent<MeshFilter>()->SetSharedMesh(small);
        MeshRenderer& renderer = *object.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(0, material);
        // A grid in front of the camera (which looks down +z); every 25th
        // renderer non-uniformly scaled, every 7th statically batched.
        renderer_tests::SetLocalPosition(object, Vector3f(float(i % 20) - 10.0f, float(i / 20) * 0.5f - 6.0f, 20.0f));
        // Picks 20 boxes. Three of them, 0, 175 and 350, are also multiples of 7 and so are
        // statically batched as well.
        if (i % 25 == 0)
            renderer_tests::SetLocalScale(object, Vector3f(2, 1, 1));
        // Picks 72 of the 500 boxes, 0 to 497.
        if (i % 7 == 0)
        {
            renderer.SetSubsetIndices({0});
            PPtr<Transform> rootTransform;
            // Index 0 is the Transform, the only component in kRoot.
            rootTransform.SetInstanceID(root.GetComponentAtIndex(0)->GetInstanceID());
            renderer.SetStaticBatchRoot(rootTransform);
        }
    }

    Frame();
    Frame();
    GfxDeviceStats& stats = m_Device.device.GetFrameStats();
    // From here the stats cover the two measured frames alone.
    stats.ResetFrameStats();
    m_Dynamic.chunks = 0;
    // A cleared vector keeps its capacity, so the measured frames can fill these again without
    // allocating.
    m_Device.device.calls.clear();
    m_Device.device.clears.clear();
    m_Device.device.viewports.clear();
    // Declared outside the block, so that the checks, which may allocate themselves, run after
    // counting has ended.
    size_t allocations = 0;
    {
        allocation_counter::Scope counting;
        Frame();
        Frame();
        allocations = counting.Count();
    }
    EXPECT_EQ(allocations, 0u);
    // The frames drew every renderer, in batches.
    EXPECT_GT(stats.GetDrawStats().calls, 0);
    // Summed over two frames, so this asks for more than 100 batched objects a frame on average.
    EXPECT_GT(stats.GetDrawStats().batchedObjects, 2 * 100);
    // The count was zeroed after the warm-up, so these chunks come from the measured frames and
    // show that dynamic batching took part.
    EXPECT_GT(m_Dynamic.chunks, 0);
}

// ---- The vertex-lit loop
// The same frames on a device without programmable shaders (the vertex-lit
// path), lit per vertex by two directional lights, a seventh of the boxes
// lightmapped.
TEST_F(MeshFrameAllocationTest, VertexLitFramesOf500MeshRenderersAllocateNothingAfterTheSecond)
{
    // Changed before the shader is parsed and the first frame is drawn, so both see a device
    // without shader programs.
    GetGraphicsCaps().hasShaderPrograms = false;
    GetGraphicsCaps().shaderLevel = 6;
    auto* settings = static_cast<RenderSettings*>(NewManager(CLASS_RenderSettings, kRenderSettings));
    settings->ResetToDefaults();
    auto* lightmaps = static_cast<LightmapSettings*>(NewManager(CLASS_LightmapSettings, kLightmapSettings));
    // One entry makes index 0, which some boxes get below, a valid lightmap index.
    lightmaps->SetLightmaps(std::vector<LightmapData>(1));
    static const char* const kLight[] = {"Transform", "Light", nullptr};
    for (float intensity : {1.0f, 0.5f})
    {
        Light& light = *NewObject("light", kLight).QueryComponent<Light>();
        light.SetType(kLightDirectional);
        light.SetIntensity(intensity);
    }
    static const char* const kCamera[] = {"Transform", "Camera", nullptr};
    NewObject("camera", kCamera);
    Shader* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
    m_Objects.push_back(shader->GetInstanceID());
    // The two passes serve the two kinds of box: those without a lightmap and those with one.
    shader->SetScriptText(R"(Shader "VLit" { SubShader {
        Pass { Tags { "LightMode" = "Vertex" } }
        Pass { Tags { "LightMode" = "VertexLM" } } } })");
    shader->ParseShader(shader->GetScript());
    shader->PostParse();
    Velto::Material* material = Velto::Material::CreateMaterial(*shader, 0);
    m_Objects.push_back(material->GetInstanceID());

    Mesh* small = NewBox(0.2f);
    static const char* const kMeshObject[] = {"Transform", "MeshFilter", "MeshRenderer", nullptr};
    for (int i = 0; i < 500; ++i)
    {
        Velto::GameObject& object = NewObject("box", kMeshObject);
        object.QueryComponent<MeshFilter>()->SetSharedMesh(small);
        MeshRenderer& renderer = *object.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(0, material);
        renderer_tests::SetLocalPosition(object, Vector3f(float(i % 20) - 10.0f, float(i / 20) * 0.5f - 6.0f, 20.0f));
        if (i % 25 == 0)
            renderer_tests::SetLocalScale(object, Vector3f(2, 1, 1));
        // Gives 72 boxes lightmap 0 and leaves the other 428 without one, so the frames hold both
        // kinds.
        if (i % 7 == 0)
            renderer.SetLightmapIndex(0);
    }

    // The warm-up again: growth in these two frames is allowed and not counted.
    Frame();
    Frame();
    GfxDeviceStats& stats = m_Device.device.GetFrameStats();
    stats.ResetFrameStats();
    m_Device.device.calls.clear();
    m_Device.device.clears.clear();
    m_Device.device.viewports.clear();
    size_t allocations = 0;
    {
        allocation_counter::Scope counting;
        Frame();
        Frame();
        // Read while the scope is still open, since the counter ends with the block.
        allocations = counting.Count();
    }
    EXPECT_EQ(allocations, 0u);
    // The frames drew every renderer, in batches, with the vertex lights set.
    EXPECT_GT(stats.GetDrawStats().batchedObjects, 2 * 100);
    // This counter is not cleared after the warm-up, so it covers all four frames.
    EXPECT_GT(m_Device.device.setLightCalls, 0);
}
// ----
