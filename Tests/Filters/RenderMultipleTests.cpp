// The mesh renderer's multi-draw: static batches as one draw from the staging
// index list, small meshes merged into one dynamic-buffer draw, everything
// else one by one, and the frame statistics of each batch.
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Filters/MeshTestSupport.h"
#include "Tests/Filters/RendererTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace renderer_tests
{
namespace
{
// Gives each listed vertex channel one shader input. Position, normal and color have fixed
// partners. Every other channel, tangents included, falls through to the texture coordinate
// inputs, counted from channel 3: channel 3 binds to kShaderInputTexCoord0 and channel 4 to the
// input after it.
ChannelAssigns Bind(const std::vector<int>& vertexChannels)
{
    ChannelAssigns channels;
    for (int channel : vertexChannels)
    {
        const int input = channel == kVertexChannelVertex   ? kShaderInputVertex
                          : channel == kVertexChannelNormal ? kShaderInputNormal
                          : channel == kVertexChannelColor  ? kShaderInputColor
                                                            : kShaderInputTexCoord0 + (channel - 3);
        channels.Bind(channel, input);
    }
    return channels;
}

class RenderMultipleTest : public RendererFixture
{
protected:
    // Reads the object's world matrix at the time of the call, so a test must move the object
    // before it builds the instance. Instances that should share a batch need equal transform
    // types; the default of 1 gives them that.
    BatchInstance Instance(Velto::GameObject& object, int subset = 0, int transformType = 1)
    {
        BatchInstance instance;
        instance.matrix = LocalToWorld(object);
        instance.renderer = &RendererOf(object);
        instance.subMeshIndex = subset;
        instance.transformType = transformType;
        return instance;
    }

    // Three quads in one combined mesh, one submesh each, 4 vertices apiece.
    Mesh* CombinedQuads()
    {
        Mesh* mesh = NewMesh();
        std::vector<Vector3f> points;
        // Quad q is one unit square starting at x = 2q: bit 0 of v picks the x side and bit 1 the
        // y side. Quad 1 therefore holds (2,0), (3,0), (2,1) and (3,1) as vertices 4 to 7.
        for (int q = 0; q < 3; ++q)
            for (int v = 0; v < 4; ++v)
                points.push_back(Vector3f(float(q * 2 + (v & 1)), float(v >> 1), 0.0f));
        EXPECT_TRUE(mesh->SetVertices(points.data(), int(points.size())));
        mesh->SetSubMeshCount(3);
        for (uint32_t q = 0; q < 3; ++q)
        {
            // Indices count from the start of the whole mesh, not of the submesh, so quad 1 stores
            // 4, 5, 6, 6, 5, 7. The expected lists in the tests depend on this.
            const uint32_t base = q * 4;
            const uint32_t indices[] = {base, base + 1, base + 2, base + 2, base + 1, base + 3};
            EXPECT_TRUE(mesh->SetTriangles(indices, 6, int(q), false));
        }
        return mesh;
    }

    // `count` vertices with normals and a UV set, one triangle over the
    // first two and the last (so the submesh spans all of them).
    Mesh* Fan(int count)
    {
        Mesh* mesh = NewMesh();
        std::vector<Vector3f> points(size_t(count), Vector3f(0, 0, 0));
        for (int i = 0; i < count; ++i)
            points[size_t(i)] = Vector3f(float(i), 1.0f, 0.0f);
        std::vector<Vector3f> normals(size_t(count), Vector3f(0, 0, 1));
        std::vector<Vector2f> uv(size_t(count), Vector2f(0, 0));
        EXPECT_TRUE(mesh->SetVertices(points.data(), count));
        EXPECT_TRUE(mesh->SetNormals(normals.data(), count));
        EXPECT_TRUE(mesh->SetUV(uv.data(), count));
        // Only three vertices are drawn, but their index range covers the whole mesh: a count of
        // 300 gives 0, 1, 299. This lets a test set a submesh's vertex span with a single
        // triangle. The count must be at least 3 for the corners to differ.
        const uint32_t triangle[] = {0, 1, uint32_t(count - 1)};
        EXPECT_TRUE(mesh->SetTriangles(triangle, 3, 0, false));
        return mesh;
    }

    // CombinedQuads as a file may hold it: with 32-bit indices.
    Mesh* CombinedQuads32()
    {
        MeshImage image;
        image.use16BitIndices = 0;
        image.subMeshes.resize(3);
        std::vector<uint32_t> indices;
        for (uint32_t q = 0; q < 3; ++q)
        {
            for (int v = 0; v < 4; ++v)
                image.vertices.push_back(Vector3f(float(q * 2 + (v & 1)), float(v >> 1), 0.0f));
            const uint32_t base = q * 4;
            indices.insert(indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
            SubMesh& sub = image.subMeshes[q];
            // The offset is in bytes: six 4-byte indices make 24 bytes a quad, so the third quad
            // starts at byte 48.
            sub.firstByte = q * 6 * sizeof(uint32_t);
            sub.indexCount = 6;
            sub.triangleCount = 2;
            sub.firstVertex = base;
            sub.vertexCount = 4;
            // The first and last vertex of a quad are its lowest and highest corners, so these two
            // alone give the bounds. The same holds for the whole mesh below, from (0,0,0) to
            // (5,1,0).
            sub.localAABB.FromMinMax(image.vertices[base], image.vertices[base + 3]);
        }
        image.indexBuffer.resize(indices.size() * sizeof(uint32_t));
        std::memcpy(image.indexBuffer.data(), indices.data(), image.indexBuffer.size());
        image.localAABB.FromMinMax(image.vertices.front(), image.vertices.back());
        Mesh* mesh = NewMesh();
        ReadObject(*mesh, image.Write());
        mesh->AfterLoad(kAfterLoadFromFile);
        // Guards the tests that use this mesh: had loading narrowed the indices to 16 bits, they
        // would pass without reading a 32-bit list.
        EXPECT_FALSE(mesh->Uses16BitIndices());
        return mesh;
    }

    // Totals since the last ResetFrameStats, fed by the recording buffers on each draw.
    const GfxDeviceStats::DrawStats& Stats() { return device.GetFrameStats().GetDrawStats(); }
};
} // namespace

TEST_F(RenderMultipleTest, AStaticRunDrawsOnceFromTheStagingListPlacedByTheLastInstance)
{
    Mesh* combined = CombinedQuads();
    std::vector<Velto::GameObject*> parts;
    for (uint32_t q = 0; q < 3; ++q)
    {
        Velto::GameObject& object = NewMeshObject("part", combined);
        // The subset list marks the renderer as part of a static batch. Each part shows one
        // submesh of the shared mesh, and its own z position (0, 1, 2) tells later whose matrix
        // placed the draw.
        RendererOf(object).SetSubsetIndices({q});
        SetLocalPosition(object, Vector3f(0, 0, float(q)));
        parts.push_back(&object);
    }
    // Through the batch renderer: the multi-draw is the mesh renderer's.
    const ChannelAssigns channels = Bind({kVertexChannelVertex});
    BatchRenderer batch;
    for (uint32_t q = 0; q < 3; ++q)
    {
        const BatchInstance instance = Instance(*parts[q], int(q));
        batch.Add(instance.renderer, int(q), &channels, instance.matrix, instance.transformType);
    }
    batch.Flush();

    ASSERT_EQ(draws.size(), 1u);
    const RecordedDraw& draw = draws[0];
    EXPECT_TRUE(draw.custom);
    // All 18 indices arrive in one list, in the order the parts were added, and still refer to the
    // combined mesh's 12 vertices. Nothing is rebased, because the vertices stay in the static
    // buffer.
    EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11}));
    EXPECT_EQ(draw.triangles, 6u);
    EXPECT_EQ(draw.firstVertex, 0u);
    EXPECT_EQ(draw.endVertex, 12u);
    EXPECT_EQ(draw.vertexCount, 12u);
    // Row 2, column 3 is the z translation, and 2 is the position of the third part.
    EXPECT_FLOAT_EQ(draw.world.Get(2, 3), 2.0f);
    EXPECT_EQ(Stats().calls, 1);
    EXPECT_EQ(Stats().primitives, 6);
    EXPECT_EQ(Stats().vertices, 12);
    EXPECT_EQ(Stats().batchedCalls, 1);
    EXPECT_EQ(Stats().batchedObjects, 3);
}

TEST_F(RenderMultipleTest, StaticRunsBreakOnTransformTypeAndFallBackWhenTheStreamCannotBeMapped)
{
    Mesh* combined = CombinedQuads();
    std::vector<BatchInstance> instances;
    for (uint32_t q = 0; q < 2; ++q)
    {
        Velto::GameObject& object = NewMeshObject("part", combined);
        RendererOf(object).SetSubsetIndices({q});
        instances.push_back(Instance(object, int(q)));
    }
    const ChannelAssigns channels = Bind({kVertexChannelVertex});
    struct Case
    {
        const char* name;
        int secondType;
        bool mappable;
        size_t customDraws, plainDraws;
    };
    // Both parts are fit for one batch in the first row. Each later row spoils a single condition,
    // the matching type or the mapping, and expects two ordinary draws in its place.
    const Case cases[] = {
        {"batched", 1, true, 1, 0},
        {"different transform types", 4, true, 0, 2},
        {"stream not mappable", 1, false, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        draws.clear();
        // The switch is static and so outlives this test; SetUp turns it back on for the next one.
        StreamVBO::s_Mappable = c.mappable;
        instances[1].transformType = c.secondType;
        MeshRenderer::RenderMultiple(instances.data(), instances.size(), channels);
        size_t custom = 0;
        for (const RecordedDraw& draw : draws)
            custom += draw.custom;
        // DrawVBO leaves the custom flag false, so what remains after the custom draws are taken
        // away is the number of ordinary ones.
        EXPECT_EQ(custom, c.customDraws);
        EXPECT_EQ(draws.size() - custom, c.plainDraws);
    }
}

TEST_F(RenderMultipleTest, SmallMeshesMergeIntoOneDynamicDrawInWorldSpaceWhenTheBuildAllowsIt)
{
    Velto::GameObject& a = NewMeshObject("a", Fan(3));
    Velto::GameObject& b = NewMeshObject("b", Fan(3));
    SetLocalPosition(b, Vector3f(0, 0, 5));
    // Built after b was moved, because the matrix is read here. Neither renderer has a subset
    // list, so the static path does not apply and only dynamic batching can merge them.
    const BatchInstance instances[] = {Instance(a, 0, 2), Instance(b, 0, 2)};
    const ChannelAssigns channels = Bind({kVertexChannelVertex});

    SetDynamicBatching(false);
    MeshRenderer::RenderMultiple(instances, 2, channels);
    EXPECT_TRUE(dynamic.chunks.empty());
    EXPECT_EQ(draws.size(), 2u);

    draws.clear();
    // The first pass has already counted two draws; without the reset the call count below would
    // be 3 instead of 1.
    device.GetFrameStats().ResetFrameStats();
    SetDynamicBatching(true);
    MeshRenderer::RenderMultiple(instances, 2, channels);
    // A merged draw is recorded in its chunk and not in this log, so an empty log means that
    // nothing was drawn singly.
    EXPECT_TRUE(draws.empty());
    ASSERT_EQ(dynamic.chunks.size(), 1u);
    const RecordingDynamicVBO::Chunk& chunk = dynamic.chunks[0];
    EXPECT_TRUE(chunk.drawn);
    EXPECT_EQ(chunk.mode, DynamicVBO::kDrawIndexedTriangles);
    EXPECT_EQ(chunk.vertices, 6u);
    EXPECT_EQ(chunk.indices, 6u);
    EXPECT_EQ(chunk.primitives, 2u);
    // The second instance's vertices were moved into world space; the draw
    // itself is placed by the identity.
    float z = 0.0f;
    // With only positions bound, a vertex takes 12 bytes. Skipping the three vertices of a and
    // then x and y of the next one gives byte 44, the z of b's first vertex.
    std::memcpy(&z, chunk.vertexData.data() + 3 * 12 + 8, sizeof(float));
    EXPECT_FLOAT_EQ(z, 5.0f);
    // The first index of b was 0 in its own mesh and is shifted by the three vertices of a ahead
    // of it.
    EXPECT_EQ(chunk.indexData[3], 3u);
    EXPECT_TRUE(chunk.world.NearlyEqual(Matrix4x4f::identity, 1e-6f));
    EXPECT_EQ(Stats().calls, 1);
    EXPECT_EQ(Stats().primitives, 2);
    EXPECT_EQ(Stats().vertices, 6);
    EXPECT_EQ(Stats().batchedObjects, 2);

    // No chunk to be had: one by one.
    dynamic.chunks.clear();
    // GetChunk now refuses every request, and the same two instances must still reach the screen
    // as separate draws.
    dynamic.fail = true;
    MeshRenderer::RenderMultiple(instances, 2, channels);
    EXPECT_EQ(draws.size(), 2u);
}

TEST_F(RenderMultipleTest, DynamicBatchingKeepsTo900ChannelUnitsPerMeshAndNeverMissesAChannel)
{
    SetDynamicBatching(true);
    struct Case
    {
        const char* name;
        int middleVertices;
        std::vector<int> channels;
        size_t chunks, plainDraws;
    };
    // The limit is vertices times channels: 300 x 3 = 900 still merges, while 301 x 3 = 903 does
    // not. The large mesh stands in the middle, so it leaves a single small mesh on either side
    // with no neighbour to merge with, which makes three plain draws. The last row is small enough
    // but asks for a channel that Fan never sets.
    const Case cases[] = {
        {"300 vertices x 3 channels", 300, {kVertexChannelVertex, kVertexChannelNormal, kVertexChannelTexCoord0}, 1, 0},
        {"301 vertices x 3 channels", 301, {kVertexChannelVertex, kVertexChannelNormal, kVertexChannelTexCoord0}, 0, 3},
        {"tangents the meshes lack", 3, {kVertexChannelVertex, kVertexChannelTangent}, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        draws.clear();
        dynamic.chunks.clear();
        Velto::GameObject& first = NewMeshObject("first", Fan(3));
        Velto::GameObject& middle = NewMeshObject("middle", Fan(c.middleVertices));
        Velto::GameObject& last = NewMeshObject("last", Fan(3));
        const BatchInstance instances[] = {Instance(first), Instance(middle), Instance(last)};
        MeshRenderer::RenderMultiple(instances, 3, Bind(c.channels));
        EXPECT_EQ(dynamic.chunks.size(), c.chunks);
        EXPECT_EQ(draws.size(), c.plainDraws);
        // Only the tangent row has both no chunk and a three-vertex middle mesh, so only there
        // must each draw report the tangent bit as missing. In the 301-vertex row Fan supplies all
        // three channels, and the mask stays 0.
        for (const RecordedDraw& draw : draws)
            EXPECT_EQ(draw.missing, c.chunks == 0 && c.middleVertices == 3 ? 1u << kVertexChannelTangent : 0u);
    }
}

// The batches read a 32-bit mesh's indices as 32-bit ones and hand on the
// same 16-bit lists as for a 16-bit mesh.
TEST_F(RenderMultipleTest, MeshesWith32BitIndicesBatchLikeThe16BitOnes)
{
    Mesh* combined = CombinedQuads32();
    const ChannelAssigns channels = Bind({kVertexChannelVertex});
    std::vector<BatchInstance> parts;
    for (uint32_t q = 0; q < 3; ++q)
    {
        // The same setup as the static run over the 16-bit mesh, so the expected list can be
        // compared index for index.
        Velto::GameObject& object = NewMeshObject("part", combined);
        RendererOf(object).SetSubsetIndices({q});
        parts.push_back(Instance(object, int(q)));
    }
    MeshRenderer::RenderMultiple(parts.data(), parts.size(), channels);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].custom);
    EXPECT_EQ(draws[0].indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11}));

    // Not statically batched, the third quad then the first: rebased into
    // one dynamic chunk.
    draws.clear();
    SetDynamicBatching(true);
    Velto::GameObject& a = NewMeshObject("a", combined);
    Velto::GameObject& b = NewMeshObject("b", combined);
    // No subset lists here, so these go to the dynamic path. The order is reversed on purpose:
    // submesh 2 uses vertices 8 to 11, which makes a missing rebase show up in the result.
    const BatchInstance small[] = {Instance(a, 2), Instance(b, 0)};
    MeshRenderer::RenderMultiple(small, 2, channels);
    EXPECT_TRUE(draws.empty());
    ASSERT_EQ(dynamic.chunks.size(), 1u);
    const RecordingDynamicVBO::Chunk& chunk = dynamic.chunks[0];
    ASSERT_EQ(chunk.indices, 12u);
    // The index storage has the size that was requested, so only the 12 indices reported as used
    // are compared. The third quad's 8 to 11 become 0 to 3, and the first quad's 0 to 3 become 4
    // to 7 behind it.
    EXPECT_EQ(std::vector<uint16_t>(chunk.indexData.begin(), chunk.indexData.begin() + 12),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
}
} // namespace renderer_tests
