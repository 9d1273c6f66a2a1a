/*
 * Checks a mesh from the outside: each test edits one through its setters, then looks at the
 * getters, the serialized snapshot, the captured log, the uploads the device recorded or the
 * messages its users received. The fixture supplies a device and destroys the meshes afterwards.
 * Several tests are tables of cases run through one loop, and in some of them the cases share a
 * mesh, so a case starts from what the one before it left. Expected byte offsets follow from the
 * index width, two bytes per index on a mesh made by NewMesh.
 */
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Shaders/ChannelAssigns.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Filters/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
using MeshTests = MeshFixture;

// The buffer is raw bytes, so the indices are copied out instead of read through a cast pointer.
// This suits 16-bit meshes only: 12 bytes give 6 indices.
std::vector<uint16_t> Indices16(const Mesh& mesh)
{
    const std::vector<uint8_t>& bytes = mesh.GetIndexBuffer();
    std::vector<uint16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Each case makes one refused call on a fresh quad. The call has to return false, log exactly one
// error with the given text, and leave the serialized mesh byte for byte as it was.
TEST_F(MeshTests, WrongInputLogsItsMessageAndLeavesTheMeshUnchanged)
{
    struct Case
    {
        const char* message;
        std::function<bool(Mesh&)> edit;
    };
    // The quad has four vertices, so arrays of three and five are wrong on either side. Three
    // vertices are also too few for SetVertices here, because the quad's triangles use index 3.
    const std::vector<Vector3f> three(3, Vector3f(0, 0, 0));
    const std::vector<Vector4f> five(5, Vector4f(0, 0, 0, 1));
    const std::vector<Vector2f> uv3(3, Vector2f(0, 0));
    const std::vector<ColorRGBAf> colors3(3, ColorRGBAf(1, 0, 0, 1));
    const std::vector<BoneInfluence> skin3(3);
    // One more than the 65000 vertices a mesh may have.
    const std::vector<Vector3f> tooMany(65001, Vector3f(0, 0, 0));
    const uint32_t list[] = {0, 1, 2, 2, 1, 3};
    // Vertices 0 to 3 exist, so 4 is the first index out of range.
    const uint32_t outside[] = {0, 1, 4};
    const Case cases[] = {
        {"Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
         [&](Mesh& m) { return m.SetNormals(three.data(), 3); }},
        {"Mesh.tangents is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
         [&](Mesh& m) { return m.SetTangents(five.data(), 5); }},
        {"Mesh.uv is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
         [&](Mesh& m) { return m.SetUV(uv3.data(), 3); }},
        {"Mesh.uv1 is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
         [&](Mesh& m) { return m.SetUV1(uv3.data(), 3); }},
        {"Mesh.colors is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
         [&](Mesh& m) { return m.SetColors(colors3.data(), 3); }},
        {"Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the Mesh.vertices "
         "array.",
         [&](Mesh& m) { return m.SetBoneWeights(skin3.data(), 3); }},
        {"Mesh.vertices is too large. A mesh may not have more than 65000 vertices.",
         [&](Mesh& m) { return m.SetVertices(tooMany.data(), 65001); }},
        {"Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the "
         "triangles array.",
         [&](Mesh& m) { return m.SetVertices(three.data(), 3); }},
        {"failed setting triangles. triangles is NULL", [&](Mesh& m) { return m.SetTriangles(nullptr, 3, 0, false); }},
        {"Failed setting triangles. Submesh index is out of bounds.",
         [&](Mesh& m) { return m.SetTriangles(list, 3, 1, false); }},
        {"Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.",
         [&](Mesh& m) { return m.SetTriangles(list, 4, 0, false); }},
        {"Failed setting triangles. Some indices are referencing out of bounds vertices.",
         [&](Mesh& m) { return m.SetTriangles(outside, 3, 0, false); }},
        {"Failed getting triangles. Submesh index is out of bounds.",
         [&](Mesh& m) {
             // The list starts with two stray values to show that a failed read empties it and
             // does not leave old contents behind.
             std::vector<uint32_t> out(2, 7);
             const bool ok = m.GetTriangles(out, 1);
             EXPECT_TRUE(out.empty());
             return ok;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        Mesh* mesh = NewQuad();
        // Filled tangents and UVs put more channels into the snapshot, so a refused edit that
        // touched them would show up.
        const Vector4f tangents[4] = {};
        const Vector2f uv[4] = {};
        mesh->SetTangents(tangents, 4);
        mesh->SetUV(uv, 4);
        const std::vector<uint8_t> before = Snapshot(*mesh);
        // Capturing starts after the setup calls, so only the edit under test can add entries.
        LogCapture log;
        EXPECT_FALSE(c.edit(*mesh));
        const std::vector<LogCapture::Entry> entries = log.Entries();
        // This is an assertion and not an expectation because the next checks read entry 0.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.message);
        EXPECT_EQ(entries[0].type, kLogTypeError);
        EXPECT_EQ(Snapshot(*mesh), before);
    }
}

// Takes the largest allowed vertex count, then shows that later assignments change the vertices
// but not the bounds.
TEST_F(MeshTests, VertexLimitAndBoundsOnFirstAssignmentOnly)
{
    Mesh* mesh = NewMesh();
    std::vector<Vector3f> points(65000, Vector3f(1, 2, 3));
    // This one vertex sets the minimum in x and y and the maximum in z; the other points set the
    // rest. The box is therefore (-1, 0, 3) to (1, 2, 5).
    points[7] = Vector3f(-1, 0, 5);
    LogCapture log;
    ASSERT_TRUE(mesh->SetVertices(points.data(), 65000));
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(mesh->GetBounds().GetMin(), Vector3f(-1, 0, 3));
    EXPECT_EQ(mesh->GetBounds().GetMax(), Vector3f(1, 2, 5));
    // The same count keeps the bounds.
    points[7] = Vector3f(100, 100, 100);
    ASSERT_TRUE(mesh->SetVertices(points.data(), 65000));
    EXPECT_EQ(mesh->GetBounds().GetMax(), Vector3f(1, 2, 5));
    EXPECT_EQ(mesh->GetVertices()[7], Vector3f(100, 100, 100));
    // Another count keeps them too: only the first assignment computes them.
    ASSERT_TRUE(mesh->SetVertices(points.data(), 10));
    EXPECT_EQ(mesh->GetBounds().GetMax(), Vector3f(1, 2, 5));
}

// A change of vertex count has to keep every per-vertex channel at the same length as the
// vertices. The test grows a mesh from two to four vertices, cuts it to one, then empties channels
// directly.
TEST_F(MeshTests, GrowingPadsChannelsAndShrinkingCuts)
{
    Mesh* mesh = NewMesh();
    const Vector3f points[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0)};
    ASSERT_TRUE(mesh->SetVertices(points, 2));
    const Vector3f normals[] = {Vector3f(1, 0, 0), Vector3f(0, 0, 1)};
    const Vector4f tangents[] = {Vector4f(1, 0, 0, 1), Vector4f(0, 1, 0, -1)};
    const Vector2f uv[] = {Vector2f(0.5f, 0.5f), Vector2f(1, 1)};
    const ColorRGBAf colors[] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 0, 1, 0.5f)};
    BoneInfluence skin[2];
    // Only the last influence gets a bone index, so the padded entries can be told from copies of
    // the first.
    skin[1].weight[0] = 1.0f;
    skin[1].boneIndex[0] = 3;
    ASSERT_TRUE(mesh->SetNormals(normals, 2));
    ASSERT_TRUE(mesh->SetTangents(tangents, 2));
    ASSERT_TRUE(mesh->SetUV(uv, 2));
    ASSERT_TRUE(mesh->SetUV1(uv, 2));
    ASSERT_TRUE(mesh->SetColors(colors, 2));
    ASSERT_TRUE(mesh->SetBoneWeights(skin, 2));
    // Colours are stored as bytes and rounded: an alpha of 0.5 is 127.5 out of 255 and becomes
    // 128.
    EXPECT_EQ(mesh->GetColors()[1], ColorRGBA32(0, 0, 255, 128));

    const Vector3f more[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(3, 0, 0)};
    ASSERT_TRUE(mesh->SetVertices(more, 4));
    for (int v = 2; v < 4; ++v)
    {
        // The padding depends on the channel. New colours are white and new UVs zero, while
        // normals, the tangent's w and the bone index repeat the last vertex: (0, 0, 1), -1 and 3.
        EXPECT_EQ(mesh->GetColors()[size_t(v)], ColorRGBA32(255, 255, 255, 255));
        EXPECT_EQ(mesh->GetUV()[size_t(v)], Vector2f(0, 0));
        EXPECT_EQ(mesh->GetUV1()[size_t(v)], Vector2f(0, 0));
        EXPECT_EQ(mesh->GetNormals()[size_t(v)], Vector3f(0, 0, 1));
        EXPECT_EQ(mesh->GetTangents()[size_t(v)].w, -1.0f);
        EXPECT_EQ(mesh->GetSkin()[size_t(v)].boneIndex[0], 3);
    }
    ASSERT_TRUE(mesh->SetVertices(more, 1));
    EXPECT_EQ(mesh->GetNormals().size(), 1u);
    EXPECT_EQ(mesh->GetSkin().size(), 1u);
    // A count of 0 empties a channel; so does a null array of normals, UVs
    // or colours, while null tangents or weights are refused.
    ASSERT_TRUE(mesh->SetNormals(nullptr, 0));
    EXPECT_TRUE(mesh->GetNormals().empty());
    ASSERT_TRUE(mesh->SetColors(nullptr, 1));
    EXPECT_TRUE(mesh->GetColors().empty());
    LogCapture log;
    EXPECT_FALSE(mesh->SetTangents(nullptr, 1));
    EXPECT_FALSE(mesh->SetBoneWeights(nullptr, 1));
    // One entry for each refused call; the tangents still hold the single element left by the cut.
    EXPECT_EQ(log.Size(), 2u);
    EXPECT_EQ(mesh->GetTangents().size(), 1u);
}

// The index data of all submeshes lies in one buffer, one region after another. Resizing a region
// has to move the later ones and update their firstByte, and the test follows these offsets
// through growing, emptying and removing.
TEST_F(MeshTests, SubMeshRegionsGrowAtTheirEndAndShrinkAtTheirStart)
{
    Mesh* mesh = NewMesh();
    std::vector<Vector3f> points;
    // Placing vertex i at (i, i * i, 0) makes every box show which vertices it was built from.
    for (int i = 0; i < 8; ++i)
        points.push_back(Vector3f(float(i), float(i * i), 0));
    ASSERT_TRUE(mesh->SetVertices(points.data(), 8));
    mesh->SetSubMeshCount(3);
    const uint32_t a[] = {0, 1, 2};
    const uint32_t b[] = {3, 4, 5};
    const uint32_t c[] = {6, 7, 5};
    ASSERT_TRUE(mesh->SetTriangles(a, 3, 0, false));
    ASSERT_TRUE(mesh->SetTriangles(b, 3, 1, false));
    ASSERT_TRUE(mesh->SetTriangles(c, 3, 2, false));
    // Two regions of three 16-bit indices lie before it: 2 * 3 * 2 = 12 bytes.
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, 12u);

    // Submesh 1 grows to two triangles: submesh 2 moves back.
    const uint32_t bigger[] = {3, 4, 5, 7, 6, 1};
    ASSERT_TRUE(mesh->SetTriangles(bigger, 6, 1, false));
    // Submesh 1 stays at byte 6 and now takes 12 bytes, so submesh 2 starts at 18.
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 6u);
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, 18u);
    EXPECT_EQ(Indices16(*mesh), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 7, 6, 1, 6, 7, 5}));
    const SubMesh& sub = mesh->GetSubMeshFull(1);
    // The range runs from the lowest to the highest index used, 1 to 7, so its count is 7 although
    // vertex 2 is not referenced.
    EXPECT_EQ(sub.firstVertex, 1u);
    EXPECT_EQ(sub.vertexCount, 7u);
    EXPECT_EQ(sub.triangleCount, 2u);
    EXPECT_EQ(sub.localAABB.GetMin(), Vector3f(1, 1, 0));
    EXPECT_EQ(sub.localAABB.GetMax(), Vector3f(7, 49, 0));

    // Shrinking to nothing: an empty range and a zero box.
    ASSERT_TRUE(mesh->SetTriangles(nullptr, 0, 1, false));
    // With submesh 1 empty, submesh 2 starts right after the 6 bytes of submesh 0.
    EXPECT_EQ(mesh->GetSubMesh(2).firstByte, 6u);
    EXPECT_EQ(Indices16(*mesh), (std::vector<uint16_t>{0, 1, 2, 6, 7, 5}));
    EXPECT_EQ(mesh->GetSubMesh(1).vertexCount, 0u);
    EXPECT_EQ(mesh->GetSubMeshFull(1).localAABB, AABB::zero);

    // The flags argument of 0 marks the source as 32-bit; the indices are still stored as 16-bit.
    // This gives submesh 1 contents again before the cut.
    const uint32_t wide[] = {2, 1, 0};
    ASSERT_TRUE(mesh->SetSubMeshIndices(wide, 3, 1, 0));

    // Fewer submeshes cut the buffer at the first removed one.
    mesh->SetSubMeshCount(2);
    EXPECT_EQ(Indices16(*mesh), (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
    mesh->SetSubMeshCount(4);
    // Added submeshes are empty and start at the end of the buffer, here after 6 indices or 12
    // bytes.
    EXPECT_EQ(mesh->GetSubMesh(3).firstByte, 12u);
    mesh->SetSubMeshCount(1);
    EXPECT_EQ(mesh->GetIndexBuffer().size(), 6u);
}

// Index lists set at the mesh's own width are copied whole and scanned in
// lanes; at the other width they are converted and the stored indices are
// scanned again. Both must give what one index at a time gives: the range,
// the box of exactly the vertices referenced, and the same refusal.
TEST_F(MeshTests, SubMeshRangeBoundsAndRefusalAtBothIndexWidths)
{
    // More vertices than a signed 16-bit index reaches, and an unreferenced
    // far vertex that must stay out of every box.
    constexpr uint32_t kVertices = 40000;
    std::vector<Vector3f> points(kVertices);
    // Small repeating values spread over all three axes, with both signs, so a mistake in any axis
    // or sign changes the box.
    for (uint32_t i = 0; i < kVertices; ++i)
        points[i] = Vector3f(float(int(i % 7) - 3), float(i % 11) * 0.5f - 2.0f, -float(i % 5) + float(i) * 1e-3f);
    points[20000] = Vector3f(1e6f, -1e6f, 1e6f);

    // Builds evenly spaced indices: counting(100, 24, 3) gives 100, 103 and so on up to 169.
    auto counting = [](uint32_t first, uint32_t count, uint32_t step) {
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < count; ++k)
            out.push_back(first + k * step);
        return out;
    };
    // The list is 10 to 33 with its first entry raised to 39999 and its second to last lowered to
    // 3. A scan that drops the leftover indices after the full lanes would miss the 3. The
    // expected range starts at 3 and spans 39997 vertices.
    std::vector<uint32_t> lowInTail = counting(10, 24, 1);
    lowInTail[0] = 39999;
    lowInTail[22] = 3;
    std::vector<uint32_t> badInLanes = counting(100, 24, 3);
    // 40000 is the first index past the vertices, placed well before the end so that the check
    // inside the lanes has to catch it.
    badInLanes[9] = kVertices;
    struct Case
    {
        const char* name;
        std::vector<uint32_t> indices;
        bool refused;
    };
    // The cases around 32768 catch a signed comparison: read as signed 16-bit, 32768 is -32768 and
    // would sort below 5, while the right range is 5 to 32768. In the same way 65535 would read as
    // -1 and slip under the vertex count, so it has to be refused.
    const Case cases[] = {
        {"empty", {}, false},
        {"one triangle", {1, 2, 3}, false},
        {"largest first, smallest in the tail", lowInTail, false},
        {"across the 16-bit sign", {32768, 32767, 5}, false},
        {"all above the 16-bit sign", counting(33000, 27, 97), false},
        {"one past the vertices at the end", {0, 1, kVertices}, true},
        {"one past the vertices inside the lanes", badInLanes, true},
        {"the largest 16-bit index", {65535, 0, 1, 2, 3, 4, 5, 6, 7}, true},
    };

    // The 32-bit mesh is read from a stream, where the width is an open field. It has one default
    // submesh and no indices yet.
    Mesh* wide = [&] {
        MeshImage image;
        image.use16BitIndices = 0;
        image.vertices = points;
        return ReadMesh(image.Write());
    }();
    Mesh* narrow = NewMesh();
    ASSERT_TRUE(narrow->SetVertices(points.data(), int(kVertices)));

    for (const Case& c : cases)
    {
        // Nothing is lost in this narrowing, since even the refused values 40000 and 65535 fit in
        // 16 bits. Both sources therefore describe the same list.
        const std::vector<uint16_t> source16(c.indices.begin(), c.indices.end());
        const int count = int(c.indices.size());
        // One index at a time.
        uint32_t lowest = c.indices.empty() ? 0 : c.indices[0];
        uint32_t highest = lowest;
        MinMaxBox box;
        for (const uint32_t index : c.indices)
        {
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
            // A refused list holds an index past the end of points, so its box is not computed.
            if (!c.refused)
                box.EncapsulatePoint(points[index]);
        }
        AABB expectedBox = AABB::zero;
        if (!c.indices.empty())
            expectedBox.FromMinMax(box.m_Min, box.m_Max);

        // The two meshes live through all cases, so every accepted list replaces the one before
        // it. For a refused list, the snapshot holds what the last accepted one left.
        for (Mesh* mesh : {narrow, wide})
        {
            for (const bool from16 : {true, false})
            {
                SCOPED_TRACE(std::string(c.name) + (mesh == narrow ? ", 16-bit mesh" : ", 32-bit mesh") +
                             (from16 ? ", 16-bit source" : ", 32-bit source"));
                const std::vector<uint8_t> before = Snapshot(*mesh);
                LogCapture log;
                // The flag passed below has to agree with the element type of this pointer,
                // because the void pointer itself carries no width.
                const void* source = from16 ? static_cast<const void*>(source16.data()) : c.indices.data();
                const bool set = mesh->SetSubMeshIndices(source, count, 0, from16 ? Mesh::kIndices16Bit : 0);
                if (c.refused)
                {
                    EXPECT_FALSE(set);
                    ASSERT_EQ(log.Size(), 1u);
                    EXPECT_EQ(log.Entries()[0].message,
                              "Failed setting triangles. Some indices are referencing out of bounds vertices.");
                    EXPECT_EQ(Snapshot(*mesh), before);
                    continue;
                }
                ASSERT_TRUE(set);
                EXPECT_EQ(log.Size(), 0u);
                const SubMesh& sub = mesh->GetSubMeshFull(0);
                EXPECT_EQ(sub.indexCount, uint32_t(count));
                EXPECT_EQ(sub.firstVertex, c.indices.empty() ? 0u : lowest);
                // Counts the whole span and not the distinct indices: {32768, 32767, 5} gives
                // 32768 - 5 + 1 = 32764.
                EXPECT_EQ(sub.vertexCount, c.indices.empty() ? 0u : highest - lowest + 1);
                EXPECT_EQ(sub.localAABB, expectedBox);
                // Recomputing from the stored indices agrees.
                mesh->RecalculateBounds();
                EXPECT_EQ(mesh->GetSubMeshFull(0).localAABB, expectedBox);
            }
        }
    }
}

// Strips go in beside a list submesh and have to come out as separate triangles with consistent
// winding and without the degenerate ones.
TEST_F(MeshTests, StripsAreStoredAsTwoAndReadBackAsLists)
{
    Mesh* mesh = NewMesh();
    const Vector3f points[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0),
                               Vector3f(1, 1, 0), Vector3f(2, 0, 0), Vector3f(2, 1, 0)};
    ASSERT_TRUE(mesh->SetVertices(points, 6));
    mesh->SetSubMeshCount(2);
    // Eight strip indices give six candidate triangles. Candidates 1 to 4 repeat an index, as (1,
    // 2, 2) does, and are dropped; (0, 1, 2) and (3, 4, 5) remain, hence the triangle count of 2.
    const uint16_t strip[] = {0, 1, 2, 2, 3, 3, 4, 5};
    const uint16_t list[] = {0, 1, 2};
    // The list is set first, so storing the strip in submesh 0 has to push it back by 8 * 2 = 16
    // bytes.
    ASSERT_TRUE(mesh->SetTriangles16(list, 3, 1, false));
    ASSERT_TRUE(mesh->SetTriangles16(strip, 8, 0, true));
    EXPECT_EQ(mesh->GetSubMesh(0).topology, 2);
    EXPECT_EQ(mesh->GetSubMesh(0).triangleCount, 2u);
    EXPECT_EQ(mesh->GetSubMesh(1).firstByte, 16u);

    std::vector<uint32_t> out;
    ASSERT_TRUE(mesh->GetTriangles(out, 0));
    // Candidate 5 (3, 4, 5) is odd: its first two swap.
    EXPECT_EQ(out, (std::vector<uint32_t>{0, 1, 2, 4, 3, 5}));
    ASSERT_TRUE(mesh->GetTriangleStrip(out, 0));
    EXPECT_EQ(out.size(), 8u);
    // Asking a list submesh for its strip succeeds but gives an empty result, which also clears
    // what the previous call left in out.
    ASSERT_TRUE(mesh->GetTriangleStrip(out, 1));
    EXPECT_TRUE(out.empty());
    // The collision list follows, strips as lists.
    EXPECT_EQ(mesh->GetCollisionTriangles(), (std::vector<uint32_t>{0, 1, 2, 4, 3, 5, 0, 1, 2}));
    EXPECT_EQ(mesh->GetCollisionVertexCount(), 6);

    uint32_t triangle[3] = {9, 9, 9};
    // Triangles are numbered across submeshes: 0 and 1 come from the strip, so 2 is the list's (0,
    // 1, 2). With three triangles in all, 3 is refused.
    EXPECT_TRUE(mesh->GetTriangleIndices(2, triangle));
    EXPECT_EQ(triangle[2], 2u);
    EXPECT_FALSE(mesh->GetTriangleIndices(3, triangle));
    EXPECT_EQ(triangle[0], 0u);
}

// A face's cross product is twice its area long, so summing the products before normalising gives
// larger faces more weight.
TEST_F(MeshTests, RecalculateNormalsWeighsByAreaAndLeavesUnusedVerticesZero)
{
    Mesh* mesh = NewMesh();
    const Vector3f points[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(5, 5, 5),
                               Vector3f(0, 0, -2)};
    ASSERT_TRUE(mesh->SetVertices(points, 5));
    // Vertex 3 is in no triangle and keeps a zero normal. Vertices 2 and 4 belong to one face each
    // and take its direction.
    const uint32_t indices[] = {0, 1, 2, 0, 4, 1};
    ASSERT_TRUE(mesh->SetTriangles(indices, 6, 0, false));
    mesh->RecalculateNormals();
    const std::vector<Vector3f>& n = mesh->GetNormals();
    EXPECT_EQ(n[2], Vector3f(0, 0, 1));
    EXPECT_EQ(n[3], Vector3f(0, 0, 0));
    EXPECT_EQ(n[4], Vector3f(0, -1, 0));
    // Vertex 0: (0, 0, 1) from the unit face, (0, -2, 0) from the larger one.
    EXPECT_NEAR(n[0].y, -2.0f / std::sqrt(5.0f), 1e-6f);
    // The sum at vertex 0 is (0, -2, 1) with length sqrt(5). Equal weights would have made y and z
    // the same size.
    EXPECT_NEAR(n[0].z, 1.0f / std::sqrt(5.0f), 1e-6f);
}

// Topology 0 is a plain list. The quad's two triangles share an edge and can become a strip, which
// still has to read back as six list indices.
TEST_F(MeshTests, OptimizeMakesOneStripOrKeepsTheList)
{
    Mesh* mesh = NewQuad();
    mesh->Optimize();
    EXPECT_NE(mesh->GetSubMesh(0).topology, 0);
    std::vector<uint32_t> triangles;
    mesh->GetTriangles(triangles, 0);
    EXPECT_EQ(triangles.size(), 6u);

    // Three faces share the edge (0, 1): no single strip.
    Mesh* fan = NewMesh();
    const Vector3f points[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, -1, 0),
                               Vector3f(0, 0, 1)};
    ASSERT_TRUE(fan->SetVertices(points, 5));
    const uint32_t indices[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    ASSERT_TRUE(fan->SetTriangles(indices, 9, 0, false));
    // The index bytes are kept to show that a mesh that cannot be made into one strip is left as
    // it was, not reordered.
    const std::vector<uint8_t> before = fan->GetIndexBuffer();
    fan->Optimize();
    EXPECT_EQ(fan->GetSubMesh(0).topology, 0);
    EXPECT_EQ(fan->GetIndexBuffer(), before);
}

// Follows one VBO through a series of requests. The recorded uploads add up over the whole test,
// so each expected count includes the earlier steps.
TEST_F(MeshTests, PrepareVBOUploadsOnlyWhatChangedAndFillsWhatIsAsked)
{
    Mesh* mesh = NewQuad();
    const Vector2f uv[] = {Vector2f(0.25f, 0.75f), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1)};
    ASSERT_TRUE(mesh->SetUV(uv, 4));
    TestDeviceVBO* vbo = VBOOf(*mesh);
    ASSERT_NE(vbo, nullptr);

    // A request is a mask with one bit for each vertex channel.
    constexpr uint32_t kPosition = 1u << kVertexChannelVertex;
    constexpr uint32_t kNormal = 1u << kVertexChannelNormal;
    constexpr uint32_t kColor = 1u << kVertexChannelColor;
    constexpr uint32_t kUV0 = 1u << kVertexChannelTexCoord0;
    constexpr uint32_t kUV1 = 1u << kVertexChannelTexCoord1;
    // Starts at a value no request here produces, so the check shows that the call wrote the mask.
    uint32_t missing = 99;
    // The quad has UVs but no second set and no normals. The second set is served from the first,
    // and only the normals are reported missing.
    ASSERT_EQ(mesh->PrepareVBO(kPosition | kUV1 | kNormal, missing), vbo);
    EXPECT_EQ(missing, kNormal);
    ASSERT_EQ(vbo->vertexUploads.size(), 1u);
    ASSERT_EQ(vbo->indexUploads.size(), 1u);
    EXPECT_EQ(vbo->vertexUploads[0].channelMask, kPosition | kUV1);
    // uv1 is bound to the first set.
    EXPECT_EQ(vbo->vertexUploads[0].channels[kVertexChannelTexCoord1], mesh->GetUV().data());
    EXPECT_EQ(vbo->indexUploads[0].count, 6);
    EXPECT_EQ(vbo->indexUploads[0].bytesPerIndex, 2);

    // Clean and nothing new asked: no upload, the stored missing mask.
    missing = 0;
    ASSERT_EQ(mesh->PrepareVBO(kNormal, missing), vbo);
    EXPECT_EQ(missing, kNormal);
    EXPECT_EQ(vbo->vertexUploads.size(), 1u);

    // Colours asked of a mesh without them come white; the held set grows.
    ASSERT_EQ(mesh->PrepareVBO(kColor, missing), vbo);
    // The mask is worked out anew for this request. Normals were missing before but are not asked
    // for now, so it becomes 0.
    EXPECT_EQ(missing, 0u);
    ASSERT_EQ(vbo->vertexUploads.size(), 2u);
    // The new upload carries the channels the buffer already held as well as the colours, so
    // earlier requests stay served.
    EXPECT_EQ(vbo->vertexUploads[1].channelMask, kPosition | kUV1 | kColor);
    EXPECT_EQ(vbo->vertexUploads[1].firstVertex[kVertexChannelColor], (std::vector<uint8_t>{255, 255, 255, 255}));
    // The white colours are stored in the mesh itself, one for each vertex, and not just in the
    // buffer.
    EXPECT_EQ(mesh->GetColors().size(), 4u);
    EXPECT_EQ(vbo->indexUploads.size(), 1u);

    // An edit of a channel uploads the vertices again, not the indices.
    ASSERT_TRUE(mesh->SetUV(uv, 4));
    mesh->PrepareVBO(kUV0, missing);
    EXPECT_EQ(vbo->vertexUploads.size(), 3u);
    EXPECT_EQ(vbo->indexUploads.size(), 1u);
    // New indices upload the indices only.
    const uint32_t indices[] = {3, 1, 2};
    ASSERT_TRUE(mesh->SetTriangles(indices, 3, 0, false));
    mesh->PrepareVBO(kUV0, missing);
    EXPECT_EQ(vbo->vertexUploads.size(), 3u);
    ASSERT_EQ(vbo->indexUploads.size(), 2u);
    EXPECT_EQ(vbo->indexUploads[1].count, 3);
    // A lost buffer is refilled.
    vbo->lost = true;
    mesh->PrepareVBO(kUV0, missing);
    EXPECT_EQ(vbo->vertexUploads.size(), 4u);

    // No indices, no buffer.
    Mesh* empty = NewMesh();
    const Vector3f point(0, 0, 0);
    ASSERT_TRUE(empty->SetVertices(&point, 1));
    missing = 77;
    // The call returns before it touches the mask, so 77 stays, and the mesh's VBO exists but
    // receives nothing.
    EXPECT_EQ(empty->PrepareVBO(kPosition, missing), nullptr);
    EXPECT_EQ(missing, 77u);
    EXPECT_TRUE(VBOOf(*empty)->vertexUploads.empty());
}

// A mesh has to work without graphics: it can be filled, asked for a buffer and destroyed while no
// device is current.
TEST_F(MeshTests, WithoutADeviceThereIsNoBuffer)
{
    SetGfxDevice(nullptr);
    Mesh* mesh = NewQuad();
    uint32_t missing = 0;
    EXPECT_EQ(mesh->GetVBO(), nullptr);
    EXPECT_EQ(mesh->PrepareVBO(1, missing), nullptr);
    // The mesh is destroyed before the device returns, so destruction without a VBO is covered as
    // well.
    DestroyMesh(mesh);
    SetGfxDevice(&device);
}

// Two kinds of user listen to one mesh, an object that gets messages and an intermediate renderer
// that gets virtual calls. The table gives the exact log expected of each.
TEST_F(MeshTests, UsersHearChangesBoundsAndDeletion)
{
    Mesh* mesh = NewQuad();
    MeshUser* user = NewUser(*mesh);
    RecordingIntermediateRenderer intermediate(mesh);
    mesh->GetIntermediateUsers().PushBack(intermediate.GetMeshNode());

    struct Case
    {
        const char* what;
        std::function<void(Mesh&)> edit;
        std::vector<std::string> messages;
        std::vector<std::string> intermediateCalls;
    };
    const Vector2f uv[4] = {};
    const BoneInfluence skin[4] = {};
    const Matrix4x4f pose = Matrix4x4f::identity;
    const uint32_t indices[] = {0, 1, 2};
    const std::vector<std::string> none;
    // The cases run in order on the same mesh, and "fewer submeshes" needs the three that the case
    // before it made. Setting indices also changes the bounds, so the object hears of the bounds
    // first and of the mesh second, while the renderer is called once.
    const Case cases[] = {
        {"channel", [&](Mesh& m) { m.SetUV(uv, 4); }, {"OnDidModifyMesh"}, none},
        {"bone weights", [&](Mesh& m) { m.SetBoneWeights(skin, 4); }, {"OnDidModifyMesh"}, none},
        {"bounds", [&](Mesh& m) { m.SetBounds(AABB::zero); }, {"OnDidModifyMeshBounds"}, {"OnMeshChanged"}},
        {"recalculated bounds", [&](Mesh& m) { m.RecalculateBounds(); }, {"OnDidModifyMeshBounds"}, {"OnMeshChanged"}},
        {"indices",
         [&](Mesh& m) { m.SetTriangles(indices, 3, 0, false); },
         {"OnDidModifyMeshBounds", "OnDidModifyMesh"},
         {"OnMeshChanged"}},
        {"more submeshes", [&](Mesh& m) { m.SetSubMeshCount(3); }, none, none},
        {"fewer submeshes", [&](Mesh& m) { m.SetSubMeshCount(1); }, none, none},
        {"bind poses", [&](Mesh& m) { m.SetBindPoses(&pose, 1); }, none, none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both logs are emptied before the edit, so each case sees only its own notifications.
        user->messages.clear();
        intermediate.calls.clear();
        c.edit(*mesh);
        EXPECT_EQ(user->messages, c.messages);
        EXPECT_EQ(intermediate.calls, c.intermediateCalls);
    }

    user->messages.clear();
    intermediate.calls.clear();
    // Taken just before the deletion, so the check at the end counts this mesh's VBO alone.
    const int deleted = device.vbosDeleted;
    DestroyMesh(mesh);
    EXPECT_EQ(user->messages, (std::vector<std::string>{"OnDidModifyMeshDelete"}));
    EXPECT_EQ(intermediate.calls, (std::vector<std::string>{"OnMeshDeleted"}));
    EXPECT_EQ(intermediate.mesh, nullptr);
    // The dying mesh unlinks its users from both lists. Without that, the renderer on the stack
    // and the user destroyed in TearDown would keep links into a mesh that is gone.
    EXPECT_FALSE(intermediate.GetMeshNode().IsInList());
    EXPECT_FALSE(user->node.IsInList());
    EXPECT_EQ(device.vbosDeleted, deleted + 1);
}

// Under uneven scaling, directions carried by the plain matrix would no longer be perpendicular to
// their surface. The test copies a quad through such a matrix and also checks which data is
// transformed, copied as it is or left out.
TEST_F(MeshTests, CopyTransformedUsesTheInverseTransposeForDirections)
{
    Mesh* source = NewQuad();
    const Vector3f normals[] = {Vector3f(1, 1, 0), Vector3f(1, 1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
    const Vector4f tangents[] = {Vector4f(1, 1, 0, -1), Vector4f(1, 0, 0, 1), Vector4f(1, 0, 0, 1),
                                 Vector4f(1, 0, 0, 1)};
    ASSERT_TRUE(source->SetNormals(normals, 4));
    ASSERT_TRUE(source->SetTangents(tangents, 4));
    const Matrix4x4f pose = Matrix4x4f::identity;
    source->SetBindPoses(&pose, 1);
    BoneInfluence skin[4];
    skin[0].boneIndex[0] = 2;
    ASSERT_TRUE(source->SetBoneWeights(skin, 4));

    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.Get(0, 0) = 2.0f; // x scaled by 2
    matrix.Get(1, 3) = 5.0f; // y moved by 5
    Mesh* copy = NewMesh();
    // A table built before the copy must not survive it.
    ASSERT_TRUE(copy->SetVertices(normals, 4));
    ASSERT_TRUE(copy->SetBoneWeights(skin, 4));
    ASSERT_NE(copy->GetBoneInfluences(Mesh::kOneBone), nullptr);
    copy->CopyTransformed(*source, matrix);

    // The quad's last vertex (1, 1, 0) becomes (2 * 1, 1 + 5, 0).
    EXPECT_EQ(copy->GetVertices()[3], Vector3f(2, 6, 0));
    // (1, 1, 0) by diag(1/2, 1, 1) normalised.
    EXPECT_NEAR(copy->GetNormals()[0].x, 0.5f / std::sqrt(1.25f), 1e-6f);
    // The scaled direction (0.5, 1, 0) has length sqrt(1.25). The move by 5 has no effect on
    // directions.
    EXPECT_NEAR(copy->GetNormals()[0].y, 1.0f / std::sqrt(1.25f), 1e-6f);
    EXPECT_NEAR(copy->GetTangents()[0].x, 0.5f / std::sqrt(1.25f), 1e-6f);
    // The tangent's w is carried over unchanged; only x, y and z are transformed.
    EXPECT_EQ(copy->GetTangents()[0].w, -1.0f);
    // The bounds are copied without the matrix, so they still end at (1, 1, 0) although the
    // vertices now reach (2, 6, 0).
    EXPECT_EQ(copy->GetBounds(), source->GetBounds());
    // The source has one bind pose, and the copy is expected to have none.
    EXPECT_TRUE(copy->GetBindPoses().empty());
    EXPECT_EQ(copy->GetIndexBuffer(), source->GetIndexBuffer());
    EXPECT_EQ(static_cast<const int32_t*>(copy->GetBoneInfluences(Mesh::kOneBone))[0], 2);
}

// One mesh serves tables for one, two or four bones per vertex, built from the same four-slot
// influences and kept until the weights are set again.
TEST_F(MeshTests, BoneInfluenceTablesByKindAndTheirCache)
{
    Mesh* mesh = NewQuad();
    // Without bone weights there is nothing to build a table from, and the result is null.
    EXPECT_EQ(mesh->GetBoneInfluences(Mesh::kOneBone), nullptr);
    BoneInfluence skin[4];
    // The largest weight is put in slot 2 on purpose, to show that the smaller tables go by slot
    // order and not by weight.
    skin[1].weight[0] = 0.3f;
    skin[1].weight[1] = 0.1f;
    skin[1].weight[2] = 0.6f;
    skin[1].boneIndex[0] = 4;
    skin[1].boneIndex[1] = 9;
    skin[1].boneIndex[3] = 11;
    ASSERT_TRUE(mesh->SetBoneWeights(skin, 4));

    const auto* one = static_cast<const int32_t*>(mesh->GetBoneInfluences(Mesh::kOneBone));
    ASSERT_NE(one, nullptr);
    // The one-bone table takes slot 0, bone 4, although slot 2 weighs more.
    EXPECT_EQ(one[1], 4);
    const auto* two = static_cast<const BoneInfluence2*>(mesh->GetBoneInfluences(Mesh::kTwoBones));
    ASSERT_NE(two, nullptr);
    // The first two weights are scaled to add up to 1 again: 0.3 / 0.4 = 0.75 and 0.1 / 0.4 =
    // 0.25.
    EXPECT_FLOAT_EQ(two[1].weight[0], 0.75f);
    EXPECT_FLOAT_EQ(two[1].weight[1], 0.25f);
    EXPECT_EQ(two[1].boneIndex[1], 9);
    // Four bones are the stored form, so the skin array itself is returned and no table is built.
    EXPECT_EQ(mesh->GetBoneInfluences(Mesh::kFourBones), mesh->GetSkin().data());
    // There is no table for three bones, so this kind gives null.
    EXPECT_EQ(mesh->GetBoneInfluences(3), nullptr);
    // Bone 11 sits in slot 3, whose weight was not set here: the maximum looks at the indices and
    // not at the weights.
    EXPECT_EQ(mesh->GetMaxBoneIndex(), 11);
    // Kept until the skin changes.
    EXPECT_EQ(mesh->GetBoneInfluences(Mesh::kOneBone), one);
    skin[1].boneIndex[0] = 20;
    ASSERT_TRUE(mesh->SetBoneWeights(skin, 4));
    // Both cached results have to follow the new skin: the table now gives 20, and the maximum
    // rises from 11 to 20.
    EXPECT_EQ(static_cast<const int32_t*>(mesh->GetBoneInfluences(Mesh::kOneBone))[1], 20);
    EXPECT_EQ(mesh->GetMaxBoneIndex(), 20);
}
} // namespace
