// Compressed meshes: what each channel costs, what comes back, the one
// message, and the records a read refuses before decompressing.
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Filters/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using CompressedMeshTests = MeshFixture;

// Gives a strip of 38 triangles, or 114 indices. The vertex, normal and sign bits also come to
// whole bytes at this count: 40 x 60 bits is exactly 300 bytes.
constexpr int kVertices = 40;

// kVertices vertices on a wavy strip with every channel.
Mesh* FillMesh(Mesh& mesh)
{
    // The channels are built as plain arrays and then set one by one, positions first. The values
    // vary in sign and size so that lost sign bits or swapped components show up in the
    // comparisons.
    std::vector<Vector3f> points, normals;
    std::vector<Vector4f> tangents;
    std::vector<Vector2f> uv, uv1;
    std::vector<uint32_t> indices;
    for (int i = 0; i < kVertices; ++i)
    {
        // Dividing by kVertices - 1 makes t reach exactly 1 at the last vertex. x thus spans -3 to
        // 7, the range of 10 that the quantisation step in the clone test is worked out from.
        const float t = float(i) / float(kVertices - 1);
        points.push_back(Vector3f(t * 10.0f - 3.0f, std::sin(t * 6.0f), float(i % 2)));
        // Every third normal points to negative z, so both values of the stored sign occur.
        normals.push_back(NormalizeSafeVector3(Vector3f(std::cos(t * 5.0f), 0.3f, i % 3 == 0 ? -0.5f : 0.5f)));
        // The z sign alternates, while w is -1 on every fourth vertex. The two signs follow
        // different patterns, so mixing them up would be noticed.
        tangents.push_back(Vector4f(NormalizeSafeVector3(Vector3f(0.2f, std::sin(t), i % 2 ? 0.7f : -0.7f)),
                                    i % 4 == 0 ? -1.0f : 1.0f));
        uv.push_back(Vector2f(t, 1.0f - t));
        uv1.push_back(Vector2f(t * 0.5f, 0.25f));
        // From the third vertex on, each vertex closes a triangle with the two before it: 40 - 2 =
        // 38 triangles. The winding isn't alternated, which doesn't matter for these tests.
        if (i >= 2)
            indices.insert(indices.end(), {uint32_t(i - 2), uint32_t(i - 1), uint32_t(i)});
    }
    EXPECT_TRUE(mesh.SetVertices(points.data(), kVertices));
    EXPECT_TRUE(mesh.SetNormals(normals.data(), kVertices));
    EXPECT_TRUE(mesh.SetTangents(tangents.data(), kVertices));
    EXPECT_TRUE(mesh.SetUV(uv.data(), kVertices));
    EXPECT_TRUE(mesh.SetUV1(uv1.data(), kVertices));
    EXPECT_TRUE(mesh.SetTriangles(indices.data(), int(indices.size()), 0, false));
    return &mesh;
}

TEST_F(CompressedMeshTests, EachChannelCostsItsBitsPerVertex)
{
    Mesh* mesh = FillMesh(*NewMesh());
    CompressedMesh compressed;
    compressed.Compress(*mesh, 1);
    // Counts the bytes actually stored, padding included, instead of items times bit size.
    auto bitsPerVertex = [](const PackedBitVector& v) { return double(v.GetData().size() * 8) / double(kVertices); };
    // Whole bytes round each vector up by less than 8 bits.
    EXPECT_NEAR(bitsPerVertex(compressed.m_Vertices), 60.0, 8.0 / kVertices);
    // Two components of 8 bits and one bit for the sign of z make 17. The tolerance is 16 bits
    // over the mesh because two separate vectors may each be padded to a whole byte.
    EXPECT_NEAR(bitsPerVertex(compressed.m_Normals) + bitsPerVertex(compressed.m_NormalSigns), 17.0, 16.0 / kVertices);
    // A tangent costs one bit more than a normal, 2 x 8 + 2 = 18, since the sign of w is stored
    // beside the sign of z.
    EXPECT_NEAR(bitsPerVertex(compressed.m_Tangents) + bitsPerVertex(compressed.m_TangentSigns), 18.0,
                16.0 / kVertices);
    EXPECT_EQ(compressed.m_Vertices.GetBitSize(), 20);
    // Both UV sets share one vector: two sets of two floats make 4 items per vertex, 160 here.
    EXPECT_EQ(compressed.m_UV.GetNumItems(), 4u * kVertices);
    EXPECT_EQ(compressed.m_Triangles.GetNumItems(), 3u * (kVertices - 2));
    EXPECT_TRUE(compressed.m_BindPoses.GetData().empty());
    EXPECT_EQ(compressed.CheckConsistency(), "");
}

TEST_F(CompressedMeshTests, ACompressedMeshClonesQuantised)
{
    Mesh* mesh = FillMesh(*NewMesh());
    const Matrix4x4f pose = Matrix4x4f::identity;
    mesh->SetBindPoses(&pose, 1);
    // Compression is only a setting on the mesh at this point; the packing and unpacking happen in
    // the write and read below.
    mesh->SetMeshCompression(2);
    Mesh* copy = ReadMesh(WriteObject(*mesh));
    ASSERT_EQ(copy->GetVertexCount(), kVertices);
    // Indices are packed as integers, so they must come back exactly, unlike the float channels.
    EXPECT_EQ(copy->GetIndexBuffer(), mesh->GetIndexBuffer());
    EXPECT_EQ(copy->GetBindPoses().size(), 1u);
    // 20 bits divide the x range of 10 into 1048575 steps of about 0.0000095. The check allows one
    // whole step plus 1% for float rounding.
    const float xStep = 10.0f / float((1 << 20) - 1);
    for (int i = 0; i < kVertices; ++i)
    {
        const size_t v = size_t(i);
        EXPECT_NEAR(copy->GetVertices()[v].x, mesh->GetVertices()[v].x, xStep * 1.01f);
        // UVs take 16 bits each, so a step over a range of 1 is 1/65535; two steps are allowed.
        EXPECT_NEAR(copy->GetUV()[v].x, mesh->GetUV()[v].x, 2.0f / 65535.0f);
        EXPECT_NEAR(copy->GetUV1()[v].y, mesh->GetUV1()[v].y, 2.0f / 65535.0f);
        EXPECT_NEAR(copy->GetNormals()[v].x, mesh->GetNormals()[v].x, 2.0f / 255.0f);
        EXPECT_EQ(copy->GetNormals()[v].z > 0, mesh->GetNormals()[v].z > 0);
        // z isn't stored but rebuilt from x, y and the sign of a unit vector, which magnifies
        // their errors. With x at 0.86 and z at 0.43, an error in x doubles in z, hence the looser
        // limit.
        EXPECT_NEAR(copy->GetNormals()[v].z, mesh->GetNormals()[v].z, 0.05f);
        // w is only ever 1 or -1 here and travels as a sign bit, so it is compared exactly.
        EXPECT_EQ(copy->GetTangents()[v].w, mesh->GetTangents()[v].w);
        EXPECT_EQ(copy->GetTangents()[v].z > 0, mesh->GetTangents()[v].z > 0);
    }
    // Not byte for byte: the values were quantised.
    EXPECT_NE(copy->GetVertices()[1].x, mesh->GetVertices()[1].x);
}

TEST_F(CompressedMeshTests, SkinWeightsTravelInThirtyFirsts)
{
    Mesh* mesh = NewQuad();
    BoneInfluence skin[4];
    // Half of 31 is 15.5, which no integer can hold. The pair has to be stored as 15 and 16 so
    // that the sum is still 31.
    skin[0].weight[0] = skin[0].weight[1] = 0.5f;
    skin[0].boneIndex[0] = 2;
    skin[0].boneIndex[1] = 5;
    skin[1].weight[0] = 1.0f;
    skin[1].boneIndex[0] = 7;
    // Four weights: the fourth is what is left.
    skin[2].weight[0] = 0.4f;
    skin[2].weight[1] = 0.3f;
    skin[2].weight[2] = 0.2f;
    skin[2].weight[3] = 0.1f;
    skin[2].boneIndex[3] = 9;
    // A vertex with no weight at all still needs an entry, or the reader would lose its place in
    // the stream. It is stored as a full 31 on its first bone.
    skin[3].weight[0] = 0.0f;
    skin[3].boneIndex[0] = 1;
    ASSERT_TRUE(mesh->SetBoneWeights(skin, 4));
    CompressedMesh compressed;
    compressed.Compress(*mesh, 3);
    // UnpackInts writes into the caller's buffer, so the vector is sized from GetNumItems first.
    std::vector<uint32_t> weights(compressed.m_Weights.GetNumItems());
    compressed.m_Weights.UnpackInts(weights.data());
    // By vertex: 15 and 16; 31; 12, 9 and 6; 31. A vertex ends when its weights reach 31 or after
    // three of them. The third vertex stops at 27, so its fourth weight is implied as 31 - 27 = 4.
    EXPECT_EQ(weights, (std::vector<uint32_t>{15, 16, 31, 12, 9, 6, 31}));
    std::vector<uint32_t> bones(compressed.m_BoneIndices.GetNumItems());
    compressed.m_BoneIndices.UnpackInts(bones.data());
    // The implied fourth weight still has its bone stored, so there are 8 bones for 7 weights: 2
    // and 5; 7; 0, 0, 0 and 9; 1.
    EXPECT_EQ(bones, (std::vector<uint32_t>{2, 5, 7, 0, 0, 0, 9, 1}));

    mesh->SetMeshCompression(3);
    Mesh* copy = ReadMesh(WriteObject(*mesh));
    ASSERT_EQ(copy->GetSkin().size(), 4u);
    EXPECT_NEAR(copy->GetSkin()[0].weight[0], 15.0f / 31.0f, 1e-6f);
    EXPECT_NEAR(copy->GetSkin()[0].weight[1], 16.0f / 31.0f, 1e-6f);
    EXPECT_EQ(copy->GetSkin()[0].boneIndex[1], 5);
    EXPECT_EQ(copy->GetSkin()[1].weight[0], 1.0f);
    // The implied weight comes back as 4/31, about 0.129 for the original 0.1: it absorbs what the
    // other three lost by rounding down.
    EXPECT_NEAR(copy->GetSkin()[2].weight[3], 4.0f / 31.0f, 1e-6f);
    EXPECT_EQ(copy->GetSkin()[2].boneIndex[3], 9);
    EXPECT_EQ(copy->GetSkin()[3].boneIndex[0], 1);
}

TEST_F(CompressedMeshTests, UV1WithoutUV0IsDroppedWithItsMessage)
{
    Mesh* mesh = NewQuad();
    const Vector2f uv[4] = {Vector2f(0.5f, 0.5f)};
    ASSERT_TRUE(mesh->SetUV1(uv, 4));
    // Capturing starts after the mesh is set up, so the single entry can only come from Compress.
    LogCapture log;
    CompressedMesh compressed;
    compressed.Compress(*mesh, 1);
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "Mesh compression doesn't work on Meshes wich only have a UV1 channel but no "
                                        "UV0 channel. UVs will be dropped.");
    // The second set is dropped altogether and isn't moved into the place of the first.
    EXPECT_EQ(compressed.m_UV.GetNumItems(), 0u);

    // One set: 2n items, and the copy has no second set.
    ASSERT_TRUE(mesh->SetUV1(nullptr, 0));
    ASSERT_TRUE(mesh->SetUV(uv, 4));
    mesh->SetMeshCompression(1);
    Mesh* copy = ReadMesh(WriteObject(*mesh));
    EXPECT_EQ(copy->GetUV().size(), 4u);
    EXPECT_TRUE(copy->GetUV1().empty());
}

TEST_F(CompressedMeshTests, RecordsThatDoNotMatchTheirVerticesAreRefused)
{
    // `damage` spoils one part of a sound record, and `check` is the text the refusal must
    // contain, so each case has to fail for its own reason.
    struct Case
    {
        const char* check;
        std::function<void(CompressedMesh&)> damage;
    };
    const float two[] = {0.0f, 1.0f};
    const uint32_t ones[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const Case cases[] = {
        {"m_Vertices holds 13 floats",
         [&](CompressedMesh& c) {
             // Four vertices need 12 floats, so 13 is one too many. The first value differs from
             // the rest so that the packed range isn't zero.
             std::vector<float> floats(13, 1.0f);
             floats[0] = 0.0f;
             c.m_Vertices.PackFloats(floats.data(), floats.size(), 20, false);
         }},
        {"m_UV holds 2 items", [&](CompressedMesh& c) { c.m_UV.PackFloats(two, 2, 16, true); }},
        {"m_Normals holds 8 items and 3 signs", [&](CompressedMesh& c) { c.m_NormalSigns.PackInts(ones, 3); }},
        {"m_Tangents holds 2 items", [&](CompressedMesh& c) { c.m_Tangents.PackFloats(two, 2, 8, false); }},
        {"m_UV has 8 items of 0 bits",
         [&](CompressedMesh& c) {
             // Eight items is the right count for one UV set on four vertices, so only the width
             // of 0 bits can be at fault.
             const float same[8] = {};
             c.m_UV.PackFloats(same, 8, 0, false);
         }},
        {"m_Triangles holds 13 zero-bit items",
         [&](CompressedMesh& c) {
             // PackInts is given no width; with nothing but zeros the items take 0 bits. Such a
             // count has no data behind it to bound it.
             const uint32_t zeros[13] = {};
             c.m_Triangles.PackInts(zeros, 13);
         }},
        // Weights of 1 never pass 30: each vertex takes three and an implied
        // fourth, so 9 weights need 12 bone indices.
        {"m_Weights' walk",
         [&](CompressedMesh& c) {
             c.m_Weights.PackInts(ones, 9);
             c.m_BoneIndices.PackInts(ones, 9);
         }},
        // A full weight per vertex: the fifth needs a fifth vertex.
        {"m_Weights' walk",
         [&](CompressedMesh& c) {
             const uint32_t full[5] = {31, 31, 31, 31, 31};
             c.m_Weights.PackInts(full, 5);
             c.m_BoneIndices.PackInts(ones, 5);
         }},
        {"m_Weights holds 17 weights",
         [&](CompressedMesh& c) {
             // Four vertices with four weights each make 16, so 17 can't fit whatever the values
             // are.
             const uint32_t many[17] = {};
             c.m_Weights.PackInts(many, 17);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.check);
        // The image is built afresh for each case, so damage from one can't hide in the next.
        MeshImage image = MeshImage::Quad();
        // The quad gets one normal per vertex, so the record holds 8 normal items and 4 signs for
        // the sign case to contradict.
        image.normals.assign(4, Vector3f(0, 0, 1));
        Mesh* source = ReadMesh(image.Write());
        image.compression = 1;
        image.compressed.Compress(*source, 1);
        // The record must pass before it is damaged; otherwise a refusal would prove nothing about
        // the case.
        ASSERT_EQ(image.compressed.CheckConsistency(), "");
        c.damage(image.compressed);
        const std::string refusal = image.compressed.CheckConsistency();
        EXPECT_NE(refusal.find(c.check), std::string::npos) << refusal;

        image.name = "packed";
        LogCapture log;
        // The same record now goes through a real read. It must log one message that names the
        // mesh and leave it with no vertices, not partly filled.
        Mesh* mesh = ReadMesh(image.Write());
        ASSERT_EQ(log.Size(), 1u);
        EXPECT_NE(log.Entries()[0].message.find("Mesh 'packed' is refused: its compressed data"), std::string::npos)
            << log.Entries()[0].message;
        EXPECT_EQ(mesh->GetVertexCount(), 0);
    }
}
} // namespace
