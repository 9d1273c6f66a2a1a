/*
 * Records what the renderers draw, so that tests can check batches without a graphics API. The
 * fixture installs a device whose static buffers append each draw to one shared log, while the
 * dynamic buffer keeps its draws in its own chunks. Both take the world matrix from the device at
 * the moment of the draw and add to the same frame statistics. SetUp has to install the device and
 * register the classes before anything is created, and TearDown takes things down in the opposite
 * order, checking that no renderer is left behind.
 */
#include "Tests/Filters/RendererTestSupport.h"

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/MeshRegistration.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include <algorithm>
#include <cstring>

namespace renderer_tests
{
bool StreamVBO::s_Mappable = true;

namespace
{
// Copies the 16 floats, since the device's matrix may change before the test looks at the draw.
Matrix4x4f CurrentWorld()
{
    Matrix4x4f m;
    std::memcpy(m.GetPtr(), GetGfxDevice().GetWorldMatrix(), sizeof(float) * 16);
    return m;
}

void CountDraw(int64_t primitives, int64_t vertices)
{
    GetGfxDevice().GetFrameStats().AddDrawCall(primitives, vertices, 0);
}
} // namespace

// Works in two passes over the channels: the first finds the mask and the stride, the second
// interleaves. The sources are read as tightly packed arrays. With positions and one more 12-byte
// channel the stride is 24, and vertex 2 has its second channel at 2 x 24 + 12 = byte 60.
void StreamVBO::UpdateVertexData(const VertexBufferData& data)
{
    m_Mask = 0;
    m_Stride = 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
        if (data.channels[c])
        {
            m_Mask |= 1u << c;
            m_Stride += uint32_t(GetVertexChannelSize(c));
        }
    m_VertexCount = data.vertexCount;
    // A negative count is treated as zero; cast straight to size_t it would ask for an enormous
    // block.
    m_Data.assign(size_t(m_Stride) * size_t(std::max(data.vertexCount, 0)), 0);
    uint32_t offset = 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        if (!data.channels[c])
            continue;
        const size_t size = size_t(GetVertexChannelSize(c));
        const auto* source = static_cast<const uint8_t*>(data.channels[c]);
        for (int32_t v = 0; v < data.vertexCount; ++v)
            std::memcpy(m_Data.data() + size_t(v) * m_Stride + offset, source + size_t(v) * size, size);
        offset += uint32_t(size);
    }
}

// Points each present channel at its first vertex inside the interleaved copy and sets the others
// to null. Offsets add up in channel order exactly as in UpdateVertexData, so the two loops must
// change together. The pointers are writable and hold only until the next UpdateVertexData.
void StreamVBO::Fill(VertexBufferData& streams) const
{
    uint32_t offset = 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
    {
        streams.channels[c] = nullptr;
        if (!(m_Mask & (1u << c)))
            continue;
        streams.channels[c] = const_cast<uint8_t*>(m_Data.data()) + offset;
        offset += uint32_t(GetVertexChannelSize(c));
    }
    streams.vertexCount = m_VertexCount;
}

// Fails when mapping is switched off or no vertices are stored, and then leaves the streams
// untouched. After a success the buffer counts as mapped until UnmapVertexStream.
bool StreamVBO::MapVertexStream(VertexBufferData& streams)
{
    if (!s_Mappable || m_Data.empty())
        return false;
    Fill(streams);
    m_IsStreamMapped = true;
    return true;
}

// Returns the distance in bytes between vertices, which the caller needs to step through the
// interleaved data. Stored data implies a stride above zero, so 0 can only mean failure.
int StreamVBO::MapVertexStreamNoUpload(VertexBufferData& streams)
{
    if (!s_Mappable || m_Data.empty())
        return 0;
    Fill(streams);
    m_IsStreamMapped = true;
    return int(m_Stride);
}

// Ignores the mapping switch and does not mark the buffer as mapped, so vertices can be read even
// while mapping is made to fail.
bool StreamVBO::GetVertexStreams(VertexBufferData& streams)
{
    Fill(streams);
    return !m_Data.empty();
}

void StreamVBO::DrawVBO(const ChannelAssigns&, uint32_t firstIndexByte, uint32_t indexCount, bool isStrip,
                        uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t missingChannels)
{
    RecordedDraw draw;
    draw.firstIndexByte = firstIndexByte;
    draw.indexCount = indexCount;
    draw.strip = isStrip;
    draw.triangles = triangleCount;
    draw.firstVertex = firstVertex;
    // The end is exclusive: first vertex 4 with 4 vertices gives 8.
    draw.endVertex = firstVertex + vertexCount;
    draw.vertexCount = vertexCount;
    draw.missing = missingChannels;
    draw.world = CurrentWorld();
    m_Log.push_back(draw);
    CountDraw(triangleCount, vertexCount);
}

void StreamVBO::DrawCustomIndexed(const ChannelAssigns&, const void* indices, uint32_t indexCount, bool isStrip,
                                  uint32_t triangleCount, uint32_t firstVertex, uint32_t endVertex,
                                  uint32_t vertexCount, uint32_t missingChannels)
{
    RecordedDraw draw;
    draw.custom = true;
    const auto* list = static_cast<const uint16_t*>(indices);
    // Copied, because the list belongs to the caller and may be refilled for the next batch. It is
    // read as 16-bit indices whatever the mesh itself stores.
    draw.indices.assign(list, list + indexCount);
    draw.indexCount = indexCount;
    draw.strip = isStrip;
    draw.triangles = triangleCount;
    draw.firstVertex = firstVertex;
    draw.endVertex = endVertex;
    draw.vertexCount = vertexCount;
    draw.missing = missingChannels;
    draw.world = CurrentWorld();
    m_Log.push_back(draw);
    CountDraw(triangleCount, vertexCount);
}

bool RecordingDynamicVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices,
                                   RenderMode renderMode, void** outVertices, void** outIndices)
{
    // Refuses before anything is recorded or written to the out pointers, so a failed request
    // leaves no chunk behind.
    if (fail)
        return false;
    Chunk chunk;
    chunk.channelMask = channelMask;
    chunk.maxVertices = maxVertices;
    chunk.maxIndices = maxIndices;
    chunk.mode = renderMode;
    uint32_t stride = 0;
    for (int c = 0; c < kVertexChannelCount; ++c)
        if (channelMask & (1u << c))
            stride += uint32_t(GetVertexChannelSize(c));
    m_LastChunkStride = stride;
    chunk.vertexData.assign(size_t(stride) * maxVertices, 0);
    chunk.indexData.assign(maxIndices, 0);
    // Stored first, and the out pointers are then taken from the stored chunk, so the caller
    // writes straight into the memory that the test inspects.
    chunks.push_back(std::move(chunk));
    *outVertices = chunks.back().vertexData.data();
    *outIndices = chunks.back().indexData.data();
    m_ChunkLocked = true;
    return true;
}

// Closes the newest chunk, so a successful GetChunk must come before it. The storage keeps its
// requested size; only the counts say how much was used.
void RecordingDynamicVBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
    Chunk& chunk = chunks.back();
    chunk.vertices = actualVertices;
    chunk.indices = actualIndices;
    m_LastChunkVertices = actualVertices;
    m_LastChunkIndices = actualIndices;
    m_ChunkLocked = false;
}

// Must follow ReleaseChunk, which sets the vertex count that goes into the statistics here; before
// that it is still 0.
void RecordingDynamicVBO::DrawChunk(const ChannelAssigns&, uint32_t primitiveCount)
{
    Chunk& chunk = chunks.back();
    chunk.primitives = primitiveCount;
    chunk.world = CurrentWorld();
    chunk.drawn = true;
    CountDraw(primitiveCount, chunk.vertices);
}

void RendererFixture::SetUp()
{
    StreamVBO::s_Mappable = true;
    // Every buffer the device makes logs to the fixture's one list, so draws of different meshes
    // stay in order.
    device.makeVBO = [this]() -> VBO* { return new StreamVBO(draws); };
    device.dynamicVBO = &dynamic;
    SetGfxDevice(&device);
    // Registers the mesh classes; the scene below is created by class ID and depends on it.
    StartObjectModelForTests(&RegisterMeshClasses);
    scene = static_cast<Velto::Scene*>(Object::CreateByClassID(CLASS_Scene, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kScene, scene);
}

void RendererFixture::TearDown()
{
    for (int32_t id : objects)
    {
        // Looks objects up by ID because a test, or the destruction of a parent's hierarchy, may
        // already have removed them; a kept pointer would dangle.
        Object* object = Object::LookupInstanceID(id);
        if (!object)
            continue;
        if (auto* gameObject = dynamic_cast<Velto::GameObject*>(object))
            DestroyGameObjectHierarchy(*gameObject);
        else
            Object::Destroy(object);
    }
    objects.clear();
    // Present only if the test called SetDynamicBatching. The slot is cleared before the object
    // goes, so it never points at a destroyed one.
    if (Object* settings = ManagerTable::Get(kBuildSettings))
    {
        ManagerTable::Set(kBuildSettings, nullptr);
        Object::Destroy(settings);
    }
    ManagerTable::Set(kScene, nullptr);
    Object::Destroy(scene);
    // With all objects gone, a count above zero means that a renderer failed to leave the pending
    // list or the scene.
    EXPECT_EQ(GetPendingRendererCount(), 0);
    EXPECT_EQ(GetLiveVisibleNodeCount(), 0u);
    SetGfxDevice(nullptr);
}

Velto::GameObject& RendererFixture::NewObject(const char* name, const std::vector<const char*>& components)
{
    std::vector<const char*> names{"Transform"};
    names.insert(names.end(), components.begin(), components.end());
    // The creation call gets no length, so the null marks the end of the names.
    names.push_back(nullptr);
    Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, names.data());
    objects.push_back(gameObject->GetInstanceID());
    return *gameObject;
}

Velto::GameObject& RendererFixture::NewMeshObject(const char* name, Mesh* mesh)
{
    Velto::GameObject& gameObject = NewObject(name, {"MeshFilter", "MeshRenderer"});
    FilterOf(gameObject).SetSharedMesh(mesh);
    RendererOf(gameObject).SetMaterialCount(1);
    return gameObject;
}

MeshRenderer& RendererFixture::RendererOf(Velto::GameObject& gameObject)
{
    MeshRenderer* renderer = gameObject.QueryComponent<MeshRenderer>();
    EXPECT_NE(renderer, nullptr);
    return *renderer;
}

MeshFilter& RendererFixture::FilterOf(Velto::GameObject& gameObject)
{
    MeshFilter* filter = gameObject.QueryComponent<MeshFilter>();
    EXPECT_NE(filter, nullptr);
    return *filter;
}

Mesh* RendererFixture::NewMesh()
{
    Mesh* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    objects.push_back(mesh->GetInstanceID());
    return mesh;
}

Mesh* RendererFixture::NewBox(const Vector3f& center, const Vector3f& extent)
{
    Mesh* mesh = NewMesh();
    std::vector<Vector3f> corners;
    // The bits of i pick the sides: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is thus +x,
    // -y, +z. Each group of six indices below is one face; the first uses corners 0 to 3, the -z
    // side.
    for (int i = 0; i < 8; ++i)
        corners.push_back(center + Vector3f(i & 1 ? extent.x : -extent.x, i & 2 ? extent.y : -extent.y,
                                            i & 4 ? extent.z : -extent.z));
    const uint32_t indices[] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    EXPECT_TRUE(mesh->SetVertices(corners.data(), 8));
    EXPECT_TRUE(mesh->SetTriangles(indices, 36, 0, false));
    mesh->RecalculateBounds();
    return mesh;
}

void RendererFixture::SetDynamicBatching(bool on)
{
    BuildSettings* settings = static_cast<BuildSettings*>(ManagerTable::Get(kBuildSettings));
    if (!settings)
    {
        // Made on the first call and reused afterwards, so a test can switch batching off and on
        // again.
        settings =
            static_cast<BuildSettings*>(Object::CreateByClassID(CLASS_BuildSettings, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kBuildSettings, settings);
    }
    // Levels (none), then the four flag bytes: batching is the third.
    settings->SetLevels({});
    std::vector<uint8_t> bytes = WriteObject(*settings);
    // An empty level list is written as a 4-byte count, so the flags start at byte 4 and the third
    // one is byte 6. The two checks below catch a changed layout: the whole buffer must be
    // consumed, and the getter must return the value just set.
    bytes[4 + 2] = on ? 1 : 0;
    ASSERT_EQ(ReadObject(*settings, bytes), bytes.size());
    ASSERT_EQ(settings->GetEnableDynamicBatching(), on);
}
} // namespace renderer_tests
