/*
 * Checks that several source meshes are joined correctly into one output mesh. The tests build
 * small sources, some as triangle strips and some as lists, pass them with a submesh number and a
 * matrix to MeshCombiner::CombineMeshes, and compare the output's indices, submesh records, vertex
 * channels, skin, bounds and messages with values worked out by hand. Vertices are laid end to end
 * in entry order, so a source's indices are expected to be shifted by the number of vertices
 * before it. Refused input must log one error and leave the output unchanged.
 */
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/TriStripper.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Filters/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Sources get their position along x from NewMesh, so a vertex in the output can be traced back to
// its source. Indices turns the output's raw index bytes into numbers that can be compared.
class MeshCombinerTests : public MeshFixture
{
protected:
    // `count` vertices along x starting at `x0`, one submesh of `indices`.
    Mesh* NewMesh(int count, const std::vector<uint32_t>& indices, bool strip, float x0 = 0)
    {
        // The qualified name is needed: the NewMesh declared in this class hides the fixture's
        // version, which takes no arguments and makes an empty mesh.
        Mesh* mesh = MeshFixture::NewMesh();
        std::vector<Vector3f> points;
        // y alternates between 0 and 1, so neighbouring triangles have an area. With count 4 and
        // x0 10 the points are (10,0), (11,1), (12,0) and (13,1).
        for (int i = 0; i < count; ++i)
            points.emplace_back(x0 + float(i), float(i % 2), 0);
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns a pointer. A failure here marks the test failed but the mesh is
        // still returned.
        EXPECT_TRUE(mesh->SetVertices(points.data(), count));
        EXPECT_TRUE(mesh->SetTriangles(indices.data(), int(indices.size()), 0, strip));
        return mesh;
    }
    // Assumes two bytes per index. A mesh with 32-bit indices would come out as twice as many
    // halves, so this suits only outputs that stay at 16 bits.
    static std::vector<uint16_t> Indices(const Mesh& mesh)
    {
        std::vector<uint16_t> out(mesh.GetIndexBuffer().size() / 2);
        std::memcpy(out.data(), mesh.GetIndexBuffer().data(), out.size() * 2);
        return out;
    }
};

// Takes the translation from the fourth column, which lets bind poses made with SetTranslate be
// told apart by one vector.
Vector3f Translation(const Matrix4x4f& m)
{
    return Vector3f(m.GetColumn(3).x, m.GetColumn(3).y, m.GetColumn(3).z);
}

// One expected submesh record, filled by position in the case tables, so the order of the fields
// matters. firstByte counts bytes and not indices: index 8 of a 16-bit buffer is byte 16. In
// topology 0 is a list and 1 a strip.
struct ExpectedSubMesh
{
    uint32_t firstByte, indexCount;
    int32_t topology;
    uint32_t triangleCount, firstVertex, vertexCount;
};

void ExpectSubMeshes(const Mesh& mesh, const std::vector<ExpectedSubMesh>& expected)
{
    // A wrong count leaves this helper before the loop can ask for a submesh that does not exist.
    // It does not end the calling test, which goes on with its next check.
    ASSERT_EQ(mesh.GetSubMeshCount(), int(expected.size()));
    for (size_t s = 0; s < expected.size(); ++s)
    {
        SCOPED_TRACE(s);
        const SubMesh& sub = mesh.GetSubMeshFull(int(s));
        EXPECT_EQ(sub.firstByte, expected[s].firstByte);
        EXPECT_EQ(sub.indexCount, expected[s].indexCount);
        EXPECT_EQ(sub.topology, expected[s].topology);
        EXPECT_EQ(sub.triangleCount, expected[s].triangleCount);
        EXPECT_EQ(sub.firstVertex, expected[s].firstVertex);
        EXPECT_EQ(sub.vertexCount, expected[s].vertexCount);
    }
}

// Two strips stay a strip, while a strip beside a list is turned into a list. The merge flag
// changes only the submesh records: both strip cases expect the same index buffer, and so do both
// mixed cases.
TEST_F(MeshCombinerTests, IndicesAndSubMeshesForStripsAndLists)
{
    const std::vector<uint32_t> strip5 = {0, 1, 2, 3, 4};
    const std::vector<uint32_t> strip4 = {0, 1, 2, 3};
    const std::vector<uint32_t> list = {0, 1, 2, 2, 1, 3};
    // Strip of 5 then 4: the odd count adds a third joining index.
    const std::vector<uint16_t> joined = {0, 1, 2, 3, 4, 4, 5, 5, 5, 6, 7, 8};
    // Counted from the expected indices, because the joining indices repeat vertices and form
    // triangles without area; the test leaves it to CountStripTriangles16 how those are counted.
    const uint32_t joinedTriangles = uint32_t(CountStripTriangles16(joined.data(), joined.size()));
    // Strip 0..4 as triangles (odd ones swapped), then the list at offset 5.
    const std::vector<uint16_t> listed = {0, 1, 2, 2, 1, 3, 2, 3, 4, 5, 6, 7, 7, 6, 8};
    struct Case
    {
        const char* name;
        bool secondIsStrip, merge;
        std::vector<uint16_t> indices;
        std::vector<ExpectedSubMesh> subMeshes;
    };
    // In "strips apart" the second submesh starts at byte 16, which is 8 indices of 2 bytes: five
    // of the first strip and three joining ones that belong to neither submesh. In "strip and list
    // apart" it starts at byte 18, after the strip's three triangles written as 9 indices.
    const Case cases[] = {
        {"strips merged", true, true, joined, {{0, 12, 1, joinedTriangles, 0, 9}}},
        {"strips apart", true, false, joined, {{0, 5, 1, 3, 0, 5}, {16, 4, 1, 2, 5, 4}}},
        {"strip and list merged", false, true, listed, {{0, 15, 0, 5, 0, 9}}},
        {"strip and list apart", false, false, listed, {{0, 9, 0, 3, 0, 5}, {18, 6, 0, 2, 5, 4}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* a = NewMesh(5, strip5, true);
        // Both forms of the second source have 4 vertices starting at x = 10, so the vertex checks
        // after the combine hold for the four cases alike.
        Mesh* b = c.secondIsStrip ? NewMesh(4, strip4, true, 10) : NewMesh(4, list, false, 10);
        Mesh* out = MeshFixture::NewMesh();
        // An entry without a mesh is skipped: it gets no submesh and no offset.
        MeshCombiner::CombineMeshes(
            {{a, 0, Matrix4x4f::identity}, {nullptr, 3, Matrix4x4f::identity}, {b, 0, Matrix4x4f::identity}}, *out,
            c.merge, false);
        EXPECT_EQ(Indices(*out), c.indices);
        ExpectSubMeshes(*out, c.subMeshes);
        ASSERT_EQ(out->GetVertexCount(), 9);
        // Vertex 5 is the first one of the second source, directly after the five of the first.
        // This would fail if the entry without a mesh had added vertices.
        EXPECT_EQ(out->GetVertices()[5], Vector3f(10, 0, 0));
        EXPECT_TRUE(out->Uses16BitIndices());
    }
}

// A channel that at least one source has must cover the whole output, or its entries would no
// longer line up with the vertices. Vertices 0 to 2 come from the bare source and get defaults; 3
// to 5 come from the full one and keep their values.
TEST_F(MeshCombinerTests, MissingChannelsAreFilledBesideSourcesThatHaveThem)
{
    const std::vector<uint32_t> tri = {0, 1, 2};
    Mesh* bare = NewMesh(3, tri, false);
    Mesh* full = NewMesh(3, tri, false);
    const Vector3f normals[3] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(1, 0, 0)};
    const Vector4f tangents[3] = {Vector4f(0, 1, 0, -1), Vector4f(0, 1, 0, -1), Vector4f(0, 0, 1, 1)};
    const ColorRGBAf colors[3] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 1), ColorRGBAf(0, 0, 1, 0)};
    const Vector2f uv[3] = {Vector2f(0.5f, 1), Vector2f(1, 0), Vector2f(0.25f, 0)};
    full->SetNormals(normals, 3);
    full->SetTangents(tangents, 3);
    full->SetColors(colors, 3);
    full->SetUV1(uv, 3);
    Mesh* out = MeshFixture::NewMesh();
    MeshCombiner::CombineMeshes({{bare, 0, Matrix4x4f::identity}, {full, 0, Matrix4x4f::identity}}, *out, true, false);
    // The sizes are asserted because the loop below indexes these arrays up to entry 5.
    ASSERT_EQ(out->GetNormals().size(), 6u);
    ASSERT_EQ(out->GetTangents().size(), 6u);
    ASSERT_EQ(out->GetColors().size(), 6u);
    ASSERT_EQ(out->GetUV1().size(), 6u);
    // Neither source has the first UV set or a skin, so these channels stay empty and are not
    // filled with defaults.
    EXPECT_TRUE(out->GetUV().empty());
    EXPECT_TRUE(out->GetSkin().empty());
    for (int v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        // The defaults are an up normal, a tangent along x with w = 1, opaque white and a zero UV.
        EXPECT_EQ(out->GetNormals()[size_t(v)], Vector3f(0, 1, 0));
        EXPECT_EQ(out->GetTangents()[size_t(v)], Vector4f(1, 0, 0, 1));
        EXPECT_EQ(out->GetColors()[size_t(v)].GetUInt32(), 0xFFFFFFFFu);
        EXPECT_EQ(out->GetUV1()[size_t(v)], Vector2f(0, 0));
        EXPECT_EQ(out->GetNormals()[size_t(v) + 3], normals[v]);
        EXPECT_EQ(out->GetTangents()[size_t(v) + 3], tangents[v]);
        // The output holds packed colours, so the float source colour goes through the same
        // ColorRGBA32 conversion before the comparison.
        EXPECT_EQ(out->GetColors()[size_t(v) + 3].GetUInt32(), ColorRGBA32(colors[v]).GetUInt32());
        EXPECT_EQ(out->GetUV1()[size_t(v) + 3], uv[v]);
    }
}

// Positions take the whole matrix, but normals and tangents only its rotation and must keep length
// 1 in spite of the scale of 3. Point (1,1,0) is scaled to (3,3,0), turned to (-3,3,0) and moved
// to (2,3,0).
TEST_F(MeshCombinerTests, TransformsPlacePointsAndTurnDirectionsWithoutScaling)
{
    const std::vector<uint32_t> tri = {0, 1, 2};
    Mesh* a = NewMesh(3, tri, false);
    const Vector3f normals[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    const Vector4f tangents[3] = {Vector4f(1, 0, 0, -1), Vector4f(0, 1, 0, 1), Vector4f(0, 0, 1, 1)};
    a->SetNormals(normals, 3);
    a->SetTangents(tangents, 3);
    // 90 degrees about z, scaled by 3, moved by (5, 0, 0).
    const float h = std::sqrt(0.5f);
    Matrix4x4f m;
    m.SetTRS(Vector3f(5, 0, 0), Quaternionf(0, 0, h, h), Vector3f(3, 3, 3));
    Mesh* out = MeshFixture::NewMesh();
    MeshCombiner::CombineMeshes({{a, 0, m}}, *out, true, true);
    // A quarter turn about z takes x to y and y to -x and leaves z alone. The same three
    // directions serve for normals and tangents.
    const Vector3f turned[3] = {Vector3f(0, 1, 0), Vector3f(-1, 0, 0), Vector3f(0, 0, 1)};
    for (size_t v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        const Vector3f expectedPoint = m.MultiplyPoint3(a->GetVertices()[v]);
        EXPECT_NEAR(Magnitude(out->GetVertices()[v] - expectedPoint), 0.0f, 1e-5f);
        EXPECT_NEAR(Magnitude(out->GetNormals()[v]), 1.0f, 1e-6f);
        EXPECT_NEAR(Magnitude(out->GetNormals()[v] - turned[v]), 0.0f, 1e-6f);
        const Vector4f& t = out->GetTangents()[v];
        EXPECT_NEAR(Magnitude(Vector3f(t.x, t.y, t.z) - turned[v]), 0.0f, 1e-6f);
        // w is the handedness of the tangent frame and not part of the direction, so a rotation
        // must leave it exactly as it was.
        EXPECT_EQ(t.w, tangents[v].w);
    }
    // Without transforms everything is copied as it is.
    MeshCombiner::CombineMeshes({{a, 0, m}}, *out, true, false);
    // The same output is used again with the same matrix. Whole arrays are compared, so this also
    // shows that the second call replaced the earlier three vertices and did not append to them.
    EXPECT_EQ(out->GetVertices(), a->GetVertices());
    EXPECT_EQ(out->GetNormals(), a->GetNormals());
}

// The unskinned source stands between the two skinned ones, so the bone shift must follow the bind
// poses seen so far, and not the entry number or the vertex count.
TEST_F(MeshCombinerTests, SkinBindPosesCollisionBoundsAndUsers)
{
    const std::vector<uint32_t> tri = {0, 1, 2};
    Mesh* a = NewMesh(3, tri, false);
    Mesh* b = NewMesh(3, tri, false, 10);
    Mesh* plain = NewMesh(3, tri, false, -4);
    std::vector<BoneInfluence> skinA(3), skinB(3);
    for (size_t v = 0; v < 3; ++v)
    {
        skinA[v].weight[0] = 1;
        skinA[v].boneIndex[0] = int32_t(v % 2);
        skinB[v].weight[0] = 0.5f;
        skinB[v].weight[1] = 0.5f;
        skinB[v].boneIndex[0] = 2;
        skinB[v].boneIndex[1] = int32_t(v);
    }
    Matrix4x4f posesA[2], posesB[3];
    for (int i = 0; i < 2; ++i)
        posesA[i].SetTranslate(Vector3f(float(i), 0, 0));
    for (int i = 0; i < 3; ++i)
        posesB[i].SetTranslate(Vector3f(0, float(i), 0));
    a->SetBoneWeights(skinA.data(), 3);
    a->SetBindPoses(posesA, 2);
    b->SetBoneWeights(skinB.data(), 3);
    b->SetBindPoses(posesB, 3);
    Mesh* out = MeshFixture::NewMesh();
    // The user is attached before the combine so that it can receive the message the combine
    // sends.
    MeshUser* user = NewUser(*out);
    MeshCombiner::CombineMeshes(
        {{a, 0, Matrix4x4f::identity}, {plain, 0, Matrix4x4f::identity}, {b, 0, Matrix4x4f::identity}}, *out, false,
        false);

    ASSERT_EQ(out->GetSkin().size(), 9u);
    for (size_t v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        EXPECT_EQ(out->GetSkin()[v].boneIndex[0], skinA[v].boneIndex[0]);
        // The plain source has no skin: all zero.
        EXPECT_EQ(out->GetSkin()[3 + v].weight[0], 0.0f);
        EXPECT_EQ(out->GetSkin()[3 + v].boneIndex[0], 0);
        // The second skinned source is shifted by the first's two bind poses.
        const BoneInfluence& shifted = out->GetSkin()[6 + v];
        EXPECT_EQ(shifted.boneIndex[0], 4);
        EXPECT_EQ(shifted.boneIndex[1], int32_t(v) + 2);
        // The unused influence slots are shifted too: index 0 with weight 0 becomes 2.
        EXPECT_EQ(shifted.boneIndex[2], 2);
        EXPECT_EQ(shifted.weight[1], 0.5f);
    }
    // Two poses from the first source and three from the last; the plain one adds none. Pose 1 is
    // the end of the first set, 2 the start of the second and 4 its end.
    ASSERT_EQ(out->GetBindPoses().size(), 5u);
    EXPECT_EQ(Translation(out->GetBindPoses()[1]), Vector3f(1, 0, 0));
    EXPECT_EQ(Translation(out->GetBindPoses()[2]), Vector3f(0, 0, 0));
    EXPECT_EQ(Translation(out->GetBindPoses()[4]), Vector3f(0, 2, 0));
    EXPECT_EQ(out->GetMaxBoneIndex(), 4);

    const std::vector<uint32_t> collision = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(out->GetCollisionTriangles(), collision);
    EXPECT_EQ(out->GetCollisionVertexCount(), 9);

    // x runs from -4, where the plain source starts, to 12, the last vertex of the source starting
    // at 10. Submesh 1 is the plain source and has a box of its own.
    EXPECT_EQ(out->GetBounds().GetMin(), Vector3f(-4, 0, 0));
    EXPECT_EQ(out->GetBounds().GetMax(), Vector3f(12, 1, 0));
    EXPECT_EQ(out->GetSubMeshFull(1).localAABB.GetMin(), Vector3f(-4, 0, 0));
    EXPECT_NE(std::find(user->messages.begin(), user->messages.end(), "OnDidModifyMesh"), user->messages.end());
}

// The failures are found at different points of the combine, yet none may have changed the output
// by then. The output starts as a filled quad, so partial writes or clearing would show in the
// snapshot.
TEST_F(MeshCombinerTests, InvalidEntriesLogAndLeaveTheOutputAsItWas)
{
    const std::vector<uint32_t> strip = {0, 1, 2, 3};
    const std::vector<uint32_t> list = {0, 1, 2};
    struct Case
    {
        const char* message;
        bool firstIsList;
        bool outputAsSource;
        // Submesh number asked of the second entry; 0 is valid, so the cases with 0 fail for
        // another reason. The vertex count below applies to both sources, which is how 40000 gives
        // 80000.
        int badSubMesh;
        int vertexCount;
    };
    const Case cases[] = {
        {"Output mesh can't be the same as one of the input meshes!", false, true, 0, 4},
        // While every chosen submesh so far is a strip, the index is checked
        // in the first pass with the index in the message.
        {"Submesh index out of range: 7!", false, false, 7, 4},
        {"Submesh index out of range: -1!", false, false, -1, 4},
        // After a list, only the second pass sees it.
        {"Submesh index out of range!", true, false, 7, 4},
        {"Combined mesh would have 80000 vertices; 16-bit indices address at most 65536.", false, false, 0, 40000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        Mesh* first = c.firstIsList ? NewMesh(c.vertexCount, list, false) : NewMesh(c.vertexCount, strip, true);
        Mesh* second = NewMesh(c.vertexCount, strip, true);
        Mesh* out = NewQuad();
        const Vector3f normals[4] = {};
        out->SetNormals(normals, 4);
        const std::vector<uint8_t> before = Snapshot(*out);
        LogCapture log;
        MeshCombiner::CombineMeshes(
            {{first, 0, Matrix4x4f::identity}, {c.outputAsSource ? out : second, c.badSubMesh, Matrix4x4f::identity}},
            *out, true, false);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        // Exactly one message: the combine stops at the first problem and does not report it again
        // in a later pass.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.message);
        EXPECT_EQ(entries[0].type, kLogTypeError);
        EXPECT_EQ(Snapshot(*out), before);
    }
}

TEST_F(MeshCombinerTests, AddressableLimitAndEmptyStrips)
{
    // 65536 vertices still fit 16-bit indices: the last one is 65535.
    Mesh* big = NewMesh(40000, {0, 1, 2, 3}, true);
    // Index 25534 is the last vertex of this source. It is shifted by 40000 + 1, because the empty
    // strip still brings one vertex, and so lands on 65535.
    Mesh* rest = NewMesh(25535, {0, 1, 2, 25534}, true);
    // An empty strip takes no joining indices.
    Mesh* empty = MeshFixture::NewMesh();
    const Vector3f point(0, 0, 0);
    ASSERT_TRUE(empty->SetVertices(&point, 1));
    const uint32_t none = 0;
    ASSERT_TRUE(empty->SetTriangles(&none, 0, 0, true));
    // The source must really count as a strip. A list among the entries would make the output a
    // list, and no joining indices would be tested.
    ASSERT_TRUE(empty->GetSubMeshFull(0).IsStrip());
    Mesh* out = MeshFixture::NewMesh();
    LogCapture log;
    MeshCombiner::CombineMeshes(
        {{big, 0, Matrix4x4f::identity}, {empty, 0, Matrix4x4f::identity}, {rest, 0, Matrix4x4f::identity}}, *out, true,
        false);
    EXPECT_EQ(log.Size(), 0u);
    ASSERT_EQ(out->GetVertexCount(), 65536);
    // The first strip has an even count of 4, so two joining indices are enough: its last index 3
    // and the next strip's first, 40001. The empty strip between them leaves no trace but the
    // vertex offset.
    const std::vector<uint16_t> expected = {0, 1, 2, 3, 3, 40001, 40001, 40002, 40003, 65535};
    EXPECT_EQ(Indices(*out), expected);
}
} // namespace
