// Drawing sub-meshes and draw batching without GL: the sub-mesh clamp, the
// queue's flush rules, the staging index list and its strip joins, and the
// copy of mesh instances into a dynamic-buffer chunk.
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/DrawUtil.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/GfxDevice/BatchingTestDoubles.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
Matrix4x4f Translation(float x, float y = 0.0f, float z = 0.0f)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// Binds each channel to its own shader input. The table is indexed by channel number, so its order
// has to match the kVertexChannel constants.
ChannelAssigns Binding(std::initializer_list<int> channels)
{
    ChannelAssigns assigns;
    const int inputs[kVertexChannelCount] = {kShaderInputVertex,        kShaderInputNormal,
                                             kShaderInputColor,         kShaderInputTexCoord0,
                                             kShaderInputTexCoord0 + 1, kShaderInputTexCoord0 + 2};
    for (int channel : channels)
        assigns.Bind(channel, inputs[channel]);
    return assigns;
}

// Gives each test its own recording device and list of draws. The device pointer, the multi-draw
// function and the staging list outlive a test, so TearDown resets them; the test that expects no
// staging list at its start depends on this.
class BatchingTest : public testing::Test
{
protected:
    void SetUp() override { SetGfxDevice(&device); }
    void TearDown() override
    {
        SetRenderMultipleFunction(nullptr);
        SetGfxDevice(nullptr);
        BatchRenderer::FreeIndexBuffer();
    }

    // Notes each multi-draw as a list of entries such as "0@1": sub-mesh index, then the x
    // translation cut to an integer. It is installed as a plain function pointer, so it is static
    // and writes to the static list below.
    static void RecordMultiple(const BatchInstance* instances, size_t count, const ChannelAssigns&)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i)
            names.push_back(std::to_string(instances[i].subMeshIndex) + "@" +
                            std::to_string(int(instances[i].matrix[12])));
        MultipleCalls().push_back(names);
    }
    // The list keeps its contents from one test to the next, so a test that reads it clears it
    // first.
    static std::vector<std::vector<std::string>>& MultipleCalls()
    {
        static std::vector<std::vector<std::string>> calls;
        return calls;
    }

    TestGfxDevice device;
    std::vector<RendererDraw> draws;
};
} // namespace

TEST_F(BatchingTest, DrawVBOSubMeshClampsTheIndexAndDrawsNothingWithoutSubMeshes)
{
    RecordingVBO vbo;
    TestMesh mesh;
    // Fields in order: first index byte, index count, strip flag, triangle count, first vertex,
    // vertex count. The second range starts at byte 12, after six 2-byte indices.
    mesh.subMeshes = {{0, 6, 0, 2, 0, 4}, {12, 4, 1, 2, 4, 4}};
    const ChannelAssigns channels = Binding({kVertexChannelVertex});
    DrawVBOSubMesh(vbo, mesh, channels, 5, 8);
    ASSERT_EQ(vbo.draws.size(), 1u);
    const RecordingVBO::DrawCall& draw = vbo.draws[0];
    EXPECT_EQ(draw.firstIndexByte, 12u);
    EXPECT_EQ(draw.indexCount, 4u);
    EXPECT_TRUE(draw.isStrip);
    EXPECT_EQ(draw.firstVertex, 4u);
    EXPECT_EQ(draw.missingChannels, 8u);

    TestMesh empty;
    DrawVBOSubMesh(vbo, empty, channels, 0, 0);
    EXPECT_EQ(vbo.draws.size(), 1u);

    // DrawMesh asks for the binding's channels and hands on what is missing.
    mesh.vbo = &vbo;
    mesh.channels = 1u << kVertexChannelVertex;
    DrawMesh(Binding({kVertexChannelVertex, kVertexChannelNormal}), mesh, 0);
    ASSERT_EQ(vbo.draws.size(), 2u);
    // Vertex is bit 0 and normal bit 1, so the request is 1 + 2 = 3; the mesh has only bit 0,
    // which leaves 2 missing.
    EXPECT_EQ(mesh.requestedMasks.back(), 3u);
    EXPECT_EQ(vbo.draws[1].missingChannels, 2u);
    mesh.vbo = nullptr;
    DrawMesh(channels, mesh, 0);
    EXPECT_EQ(vbo.draws.size(), 2u);
}

TEST_F(BatchingTest, OneQueuedEntryDrawsAsAnUnbatchedDrawAndSeveralMakeOneMultiDraw)
{
    SetRenderMultipleFunction(&RecordMultiple);
    MultipleCalls().clear();
    RecordingRenderer a("a", draws), b("b", draws), c("c", draws);
    const ChannelAssigns first = Binding({kVertexChannelVertex});
    const ChannelAssigns second = Binding({kVertexChannelVertex, kVertexChannelNormal});

    BatchRenderer batch;
    batch.Add(&a, 1, &first, Translation(7), 8);
    EXPECT_TRUE(draws.empty());
    const bool clockwise = device.IsFrontFaceClockwise();
    batch.Flush();
    // Drawn by its renderer after its matrix and mirroring were applied.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].name, "a");
    EXPECT_EQ(draws[0].subMeshIndex, 1);
    EXPECT_EQ(draws[0].worldX, 7.0f);
    EXPECT_NE(device.IsFrontFaceClockwise(), clockwise);
    EXPECT_TRUE(MultipleCalls().empty());
    EXPECT_EQ(batch.GetQueuedCount(), 0u);

    // A new binding flushes the queue first.
    batch.Add(&a, 0, &first, Translation(1), 1);
    batch.Add(&b, 0, &first, Translation(2), 1);
    EXPECT_TRUE(MultipleCalls().empty());
    // The binding differs from the queued one, so a and b go out as one call first and c is left
    // alone in the queue.
    batch.Add(&c, 3, &second, Translation(3), 1);
    ASSERT_EQ(MultipleCalls().size(), 1u);
    EXPECT_EQ(MultipleCalls()[0], (std::vector<std::string>{"0@1", "0@2"}));
    EXPECT_EQ(batch.GetQueuedCount(), 1u);
    batch.Flush();
    EXPECT_EQ(draws.back().name, "c");
    EXPECT_EQ(draws.back().worldX, 3.0f);
    // Flushing an empty queue draws nothing. The two draws are a from the first Flush and c; the
    // multi-draw bypassed the renderers.
    batch.Flush();
    EXPECT_EQ(draws.size(), 2u);
}

TEST_F(BatchingTest, RenderersThatAreNotMeshRenderersDrawAtOnceAndTheQueueDoubles)
{
    RecordingRenderer mesh("mesh", draws), other("other", draws, 2);
    const ChannelAssigns channels = Binding({kVertexChannelVertex});
    BatchRenderer batch;
    batch.Add(&other, 0, &channels, Translation(4), 1);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].worldX, 4.0f);

    // Capacity after each Add: it doubles only when the queue is full, so the third entry raises
    // it from 2 to 4 and the fifth from 4 to 8.
    const size_t expectedCapacity[] = {1, 2, 4, 4, 8};
    for (size_t i = 0; i < 5; ++i)
    {
        batch.Add(&mesh, int(i), &channels, Translation(float(i)), 1);
        EXPECT_EQ(batch.GetCapacity(), expectedCapacity[i]) << i;
    }
    EXPECT_EQ(batch.GetQueuedCount(), 5u);
    // Without a multi-draw installed, the entries are drawn one by one.
    batch.Flush();
    ASSERT_EQ(draws.size(), 6u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(draws[size_t(i) + 1].subMeshIndex, i);
        EXPECT_EQ(draws[size_t(i) + 1].worldX, float(i));
    }
}

TEST_F(BatchingTest, StripsAreJoinedAndPaddedInTheStagingList)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> first;
        bool firstStrip;
        std::vector<uint16_t> second;
        bool secondStrip;
        std::vector<uint16_t> expected;
    };
    // A strip is joined by repeating the last index in the list and the first index of the new
    // strip. After an odd number of indices the last one is repeated once more, so the new strip
    // starts at an even position and keeps its winding: 3 + 1 + 2 = 6 in the second case.
    const Case cases[] = {
        {"two even strips", {0, 1, 2, 3}, true, {4, 5, 6, 7}, true, {0, 1, 2, 3, 3, 4, 4, 5, 6, 7}},
        {"odd first strip", {0, 1, 2}, true, {4, 5, 6, 7}, true, {0, 1, 2, 2, 2, 4, 4, 5, 6, 7}},
        {"triangle lists", {0, 1, 2}, false, {3, 4, 5}, false, {0, 1, 2, 3, 4, 5}},
    };
    // The same from a mesh with 32-bit indices (the list stays 16-bit).
    for (const int indexSize : {2, 4})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", " << indexSize << "-byte indices");
            std::vector<uint16_t> indices = c.first;
            indices.insert(indices.end(), c.second.begin(), c.second.end());
            const std::vector<uint32_t> indices32(indices.begin(), indices.end());
            const void* data = indexSize == 4 ? static_cast<const void*>(indices32.data()) : indices.data();
            const SubMeshRange a{0, uint32_t(c.first.size()), c.firstStrip ? 1 : 0, 1, 0, 9};
            // The start is a byte offset, so it grows with the index size: after four indices it
            // is 8 for 16-bit data and 16 for 32-bit data.
            const SubMeshRange b{uint32_t(c.first.size()) * uint32_t(indexSize),
                                 uint32_t(c.second.size()),
                                 c.secondStrip ? 1 : 0,
                                 1,
                                 0,
                                 5};
            StagingIndexList& staging = BatchRenderer::GetIndexBuffer();
            // The same staging list serves all the cases, so it has to be rewound before each one.
            staging.writePosition = 0;
            // The return value is the vertex count of the range, not the number of indices
            // written.
            EXPECT_EQ(BatchRenderer::AppendStripIndices(staging, a, data, indexSize), 9u);
            EXPECT_EQ(BatchRenderer::AppendStripIndices(staging, b, data, indexSize), 5u);
            EXPECT_EQ(std::vector<uint16_t>(staging.indices, staging.indices + staging.writePosition), c.expected);
        }
    }
}

TEST_F(BatchingTest, A32BitIndexPast16BitsIsNotAppendedToTheStagingList)
{
    StagingIndexList& staging = BatchRenderer::GetIndexBuffer();
    // Acts as if three indices were already there, ending in 9, to see that a refused strip leaves
    // the write position as it was.
    staging.writePosition = 3;
    staging.indices[2] = 9;
    const std::vector<uint32_t> indices = {4, 5, 65536, 6};
    // The strip covers 65533 vertices from vertex 4, so its last one is 4 + 65532 = 65536, which a
    // 16-bit index would turn into 0.
    const SubMeshRange strip{0, 4, 1, 2, 4, 65533};
    EXPECT_EQ(BatchRenderer::AppendStripIndices(staging, strip, indices.data(), 4), 0u);
    EXPECT_EQ(staging.writePosition, 3u);
    // The same data, but this range ends before the large index, so it is accepted. As a triangle
    // list it gets no joining indices.
    const SubMeshRange below{0, 2, 0, 0, 4, 2};
    EXPECT_EQ(BatchRenderer::AppendStripIndices(staging, below, indices.data(), 4), 2u);
    EXPECT_EQ(std::vector<uint16_t>(staging.indices + 2, staging.indices + staging.writePosition),
              (std::vector<uint16_t>{9, 4, 5}));
}

TEST_F(BatchingTest, ASubMeshThatWouldPassTheEndOfTheStagingListIsNotAppended)
{
    StagingIndexList& staging = BatchRenderer::GetIndexBuffer();
    ASSERT_EQ(StagingIndexList::kCapacity, 49152u);
    std::vector<uint16_t> indices(StagingIndexList::kCapacity, 7);
    // Fits exactly with its two joining indices.
    staging.writePosition = StagingIndexList::kCapacity - 12;
    // The join repeats the entry before the write position, so that has to hold a value. The
    // position is even and needs no pad, so 10 indices and 2 joins fill the last 12 slots.
    staging.indices[staging.writePosition - 1] = 1;
    const SubMeshRange fits{0, 10, 1, 8, 0, 3};
    EXPECT_EQ(BatchRenderer::AppendStripIndices(staging, fits, indices.data()), 3u);
    EXPECT_EQ(staging.writePosition, StagingIndexList::kCapacity);

    // One index over with the joins (or the odd-length pad): nothing written.
    for (const SubMeshRange& over : {SubMeshRange{0, 11, 1, 9, 0, 3}, SubMeshRange{0, 12, 1, 10, 0, 3}})
    {
        // The position is odd here, so a strip also needs a pad: 11 + 2 + 1 = 14 for 13 free
        // slots. The strip of 12 is already too long with its two joins.
        staging.writePosition = StagingIndexList::kCapacity - 13;
        staging.indices[staging.writePosition] = 0xBEEF;
        EXPECT_EQ(BatchRenderer::AppendStripIndices(staging, over, indices.data()), 0u);
        EXPECT_EQ(staging.writePosition, StagingIndexList::kCapacity - 13);
        EXPECT_EQ(staging.indices[staging.writePosition], 0xBEEF);
    }
    const SubMeshRange whole{0, StagingIndexList::kCapacity + 1, 0, 1, 0, 3};
    staging.writePosition = 0;
    EXPECT_EQ(BatchRenderer::AppendStripIndices(staging, whole, indices.data()), 0u);
}

TEST_F(BatchingTest, FreeIndexBufferLeavesNothingAllocated)
{
    EXPECT_FALSE(BatchRenderer::HasIndexBuffer());
    StagingIndexList& staging = BatchRenderer::GetIndexBuffer();
    EXPECT_NE(staging.indices, nullptr);
    EXPECT_EQ(&BatchRenderer::GetIndexBuffer(), &staging);
    staging.writePosition = 5;
    BatchRenderer::FreeIndexBuffer();
    EXPECT_FALSE(BatchRenderer::HasIndexBuffer());
    // Asking for the list again creates a new one that starts at 0, hence the second free below.
    EXPECT_EQ(BatchRenderer::GetIndexBuffer().writePosition, 0u);
    BatchRenderer::FreeIndexBuffer();
}

namespace
{
// Positions and normals interleaved with a uv: 32 bytes a vertex.
struct SourceVertex
{
    float position[3];
    float normal[3];
    float uv[2];
};

// A row of six vertices with two sub-meshes, the second a strip. The VBO points into the vertices
// and the mesh points at the VBO, so use the object in place: a copy's pointers would still lead
// to the original.
struct AppendFixture
{
    std::vector<SourceVertex> vertices;
    RecordingVBO vbo;
    TestMesh mesh;

    AppendFixture()
    {
        for (int i = 0; i < 6; ++i)
            vertices.push_back({{float(i), 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {float(i) * 0.5f, 1.0f}});
        vbo.stride = sizeof(SourceVertex);
        vbo.streams.vertexCount = 6;
        // The addresses are taken after the loop, because push_back can move the vertices to new
        // memory.
        vbo.streams.channels[kVertexChannelVertex] = &vertices[0].position;
        vbo.streams.channels[kVertexChannelNormal] = &vertices[0].normal;
        vbo.streams.channels[kVertexChannelTexCoord0] = &vertices[0].uv;
        mesh.vbo = &vbo;
        mesh.channels = 1 | 2 | 8;
        // Sub-mesh 1: a strip of vertices 2..5.
        mesh.indices = {0, 1, 2, 2, 3, 4, 5};
        // The strip starts at byte 6, after three 2-byte indices, and uses four vertices from
        // vertex 2.
        mesh.subMeshes = {{0, 3, 0, 1, 0, 2}, {6, 4, 1, 2, 2, 4}};
    }
};
} // namespace

TEST_F(BatchingTest, AppendMeshMovesVerticesRebasesIndicesAndAdvancesThePositions)
{
    struct Case
    {
        const char* name;
        bool separate;
        int indexSize;
    };
    for (const Case& c : {Case{"interleaved", false, 2}, Case{"separate channels (stride 0)", true, 2},
                          Case{"32-bit indices", false, 4}})
    {
        SCOPED_TRACE(c.name);
        const bool separate = c.separate;
        AppendFixture f;
        if (c.indexSize == 4)
        {
            f.mesh.indexSize = 4;
            f.mesh.indices32.assign(f.mesh.indices.begin(), f.mesh.indices.end());
            f.mesh.indices.clear();
            f.mesh.subMeshes[1].firstByte = 12;
        }
        std::vector<float> positions, normals, uvs;
        if (separate)
        {
            for (const SourceVertex& v : f.vertices)
            {
                positions.insert(positions.end(), v.position, v.position + 3);
                normals.insert(normals.end(), v.normal, v.normal + 3);
                uvs.insert(uvs.end(), v.uv, v.uv + 2);
            }
            // With a stride of 0 each channel has its own tightly packed array; the arrays live
            // until the end of the case, past both appends.
            f.vbo.stride = 0;
            f.vbo.streams.channels[kVertexChannelVertex] = positions.data();
            f.vbo.streams.channels[kVertexChannelNormal] = normals.data();
            f.vbo.streams.channels[kVertexChannelTexCoord0] = uvs.data();
        }
        const ChannelAssigns channels = Binding({kVertexChannelVertex, kVertexChannelNormal, kVertexChannelTexCoord0});
        const uint32_t destStride = 32;
        std::vector<float> chunk(64, -1.0f);
        std::vector<uint16_t> chunkIndices(32, 0xFFFF);
        uint8_t* vertexWrite = reinterpret_cast<uint8_t*>(chunk.data());
        uint16_t* indexWrite = chunkIndices.data();
        // AppendMesh moves both pointers and both counts on, so the second call continues where
        // the first stopped.
        uint32_t vertexBase = 0, indexCount = 0;

        // Two instances of the strip, the second moved further along x.
        Matrix4x4f matrix = Translation(10.0f, 0.0f, 0.0f);
        BatchRenderer::AppendMesh(vertexWrite, indexWrite, vertexBase, indexCount, matrix, f.mesh, 1, channels,
                                  destStride);
        EXPECT_EQ(vertexBase, 4u);
        EXPECT_EQ(indexCount, 4u);
        matrix = Translation(100.0f, 0.0f, 0.0f);
        // Indices are rebased by taking off the first vertex and adding the vertex base, so 2
        // becomes 2 - 2 + 4 = 4 here. The two joins count as indices but not as vertices, which
        // gives 4 + 2 + 4 = 10 indices for 8 vertices.
        BatchRenderer::AppendMesh(vertexWrite, indexWrite, vertexBase, indexCount, matrix, f.mesh, 1, channels,
                                  destStride);
        EXPECT_EQ(vertexBase, 8u);
        EXPECT_EQ(indexCount, 10u);
        EXPECT_EQ(vertexWrite, reinterpret_cast<uint8_t*>(chunk.data()) + 8 * destStride);
        EXPECT_EQ(indexWrite, chunkIndices.data() + 10);
        EXPECT_EQ(f.vbo.unmaps, 2);

        // Strip 2 3 4 5 rebased to 0 1 2 3, then joined to 4 5 6 7.
        EXPECT_EQ(std::vector<uint16_t>(chunkIndices.begin(), chunkIndices.begin() + 11),
                  (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 0xFFFF}));
        // Vertices 2..5 moved by each instance's matrix, normals and uvs copied.
        for (int v = 0; v < 8; ++v)
        {
            const float* out = &chunk[size_t(v) * 8];
            // Output vertex v comes from source vertex 2 + v % 4, whose x equals its number: v = 5
            // is vertex 3, moved by 100 to 103.
            const float source = float(2 + v % 4);
            EXPECT_EQ(out[0], source + (v < 4 ? 10.0f : 100.0f)) << v;
            EXPECT_EQ(out[1], 0.0f) << v;
            EXPECT_EQ(out[4], 1.0f) << v;
            EXPECT_EQ(out[6], source * 0.5f) << v;
        }
    }
}

TEST_F(BatchingTest, AMeshWithoutTheNormalsThePassNeedsIsLoggedPerInstanceAndLeavesThemUnwritten)
{
    AppendFixture f;
    f.vbo.streams.channels[kVertexChannelNormal] = nullptr;
    // There is no normal bit, so of the requested 1 + 2 + 8 = 11 the mesh lacks 2, which is what
    // the log prints.
    f.mesh.channels = 1 | 8;
    const ChannelAssigns channels = Binding({kVertexChannelVertex, kVertexChannelNormal, kVertexChannelTexCoord0});
    std::vector<float> chunk(64, -1.0f);
    std::vector<uint16_t> chunkIndices(32, 0);
    uint8_t* vertexWrite = reinterpret_cast<uint8_t*>(chunk.data());
    uint16_t* indexWrite = chunkIndices.data();
    uint32_t vertexBase = 0, indexCount = 0;

    const bool wasOpen = IsConsoleOpen();
    SetConsoleOpen(true);
    testing::internal::CaptureStdout();
    for (int instance = 0; instance < 2; ++instance)
        BatchRenderer::AppendMesh(vertexWrite, indexWrite, vertexBase, indexCount, Translation(10.0f), f.mesh, 1,
                                  channels, 32);
    const std::string printed = testing::internal::GetCapturedStdout();
    SetConsoleOpen(wasOpen);
    EXPECT_EQ(printed, "chns: 2 req: 11\nchns: 2 req: 11\n");
    for (int v = 0; v < 8; ++v)
    {
        const float* out = &chunk[size_t(v) * 8];
        EXPECT_EQ(out[0], float(2 + v % 4) + 10.0f) << v;
        // Floats 3 to 5 keep the -1 fill: the place for the normal is still reserved, so the uv
        // stays at float 6 and does not move up.
        for (int n = 3; n < 6; ++n)
            EXPECT_EQ(out[n], -1.0f) << v;
        EXPECT_EQ(out[6], float(2 + v % 4) * 0.5f) << v;
    }
}
