// A mesh's stored form: the field order, plain and compressed round trips,
// and the checks a read mesh passes before it is used.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Filters/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using MeshSerializationTests = MeshFixture;

// The expected bytes come from a MeshImage filled in by hand and not from the mesh, so a change of
// field order or width shows even if reading and writing change together.
TEST_F(MeshSerializationTests, APlainMeshWritesItsFieldsInOrderAndReadsBackByteForByte)
{
    Mesh* quad = NewQuad();
    const Vector3f normals[4] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
    ASSERT_TRUE(quad->SetNormals(normals, 4));
    MeshImage image = MeshImage::Quad();
    image.normals.assign(normals, normals + 4);
    // The collision data was never set on the quad directly; the written mesh is expected to carry
    // its own triangles and vertex count here.
    image.collisionTriangles = {0, 1, 2, 2, 1, 3};
    image.collisionVertexCount = 4;
    const std::vector<uint8_t> bytes = WriteObject(*quad);
    EXPECT_EQ(bytes, image.Write());

    Mesh* copy = ReadMesh(bytes);
    EXPECT_EQ(WriteObject(*copy), bytes);
    // A loaded mesh is on the device at once, with what it has.
    copy->AfterLoad(kAfterLoadFromFile);
    ASSERT_EQ(VBOOf(*copy)->vertexUploads.size(), 1u);
    // Mask 3 has two bits set, for the positions and the normals, the two channels this mesh has.
    EXPECT_EQ(VBOOf(*copy)->vertexUploads[0].channelMask, 3u);
}

TEST_F(MeshSerializationTests, TheTypeTreeNamesVersionFiveAndItsFields)
{
    // The registry makes the real class, not the table's placeholder.
    const ClassRecord* record = Object::FindClassRecord(CLASS_Mesh);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->className, "Mesh");
    EXPECT_EQ(Object::BaseClassIDOf(CLASS_Mesh), 130);
    Mesh* mesh = NewMesh();
    // Going through an Object pointer makes the cast a check at run time; a cast from Mesh* to
    // Mesh* would succeed without looking at the object.
    ASSERT_NE(dynamic_cast<Mesh*>(static_cast<Object*>(mesh)), nullptr);
    EXPECT_TRUE(mesh->SkipInReferenceMarking());
    TypeTree tree;
    GenerateTypeTreeForObject(*mesh, &tree);
    EXPECT_EQ(tree.m_Version, 5);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    // The order counts as much as the names, because the fields are stored one after another in
    // this order.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Use16BitIndices", "m_SubMeshes", "m_MeshCompression",
                                               "m_IndexBuffer", "m_Vertices", "m_Skin", "m_BindPose", "m_UV", "m_UV1",
                                               "m_Tangents", "m_Normals", "m_CompressedMesh", "m_LocalAABB", "m_Colors",
                                               "m_CollisionTriangles", "m_CollisionVertexCount", "m_MeshUsageFlags"}));
}

// One fault at a time is put into an otherwise whole quad of 4 vertices and 6 two-byte indices. A
// refused mesh stays usable as an object but is emptied, so nothing later can follow a bad index
// or offset.
TEST_F(MeshSerializationTests, AReadMeshThatDoesNotHoldTogetherIsLoggedAndEmptied)
{
    struct Case
    {
        const char* check;
        std::function<void(MeshImage&)> damage;
    };
    const Case cases[] = {
        {"m_Normals holds 3 entries for 4 vertices", [](MeshImage& m) { m.normals.resize(3); }},
        {"m_Colors holds 5 entries for 4 vertices", [](MeshImage& m) { m.colors.resize(5); }},
        {"m_Skin holds 1 entries", [](MeshImage& m) { m.skin.resize(1); }},
        {"not whole 2-byte indices", [](MeshImage& m) { m.indexBuffer.push_back(0); }},
        {"not whole 4-byte indices",
         [](MeshImage& m) {
             m.use16BitIndices = 0;
             // The quad's 12 bytes would divide evenly into three 4-byte indices, so the size is
             // changed to 14 to leave a remainder.
             m.indexBuffer.resize(14);
         }},
        {"submesh 0 (bytes 0, 7 indices) lies outside", [](MeshImage& m) { m.subMeshes[0].indexCount = 7; }},
        {"submesh 1 (bytes 4294967294, 2 indices)",
         [](MeshImage& m) {
             m.subMeshes.push_back(SubMesh());
             // The range needs 4 bytes from 0xFFFFFFFE. Added in 32 bits the end wraps round to 2
             // and seems to lie inside the 12-byte buffer, so the check must hold without that
             // overflow.
             m.subMeshes[1].firstByte = 0xFFFFFFFEu;
             m.subMeshes[1].indexCount = 2;
         }},
        {"submesh 0 (bytes 1, 2 indices)",
         [](MeshImage& m) {
             // Bytes 1 to 4 lie inside the buffer, so the size alone is fine; the start is refused
             // because it falls in the middle of an index.
             m.subMeshes[0].firstByte = 1;
             m.subMeshes[0].indexCount = 2;
         }},
        {"index 5 references vertex 4 of 4", [](MeshImage& m) { m.indexBuffer[10] = 4; }},
        {"collision index 1 references vertex 9",
         [](MeshImage& m) {
             m.collisionTriangles = {0, 9, 1};
         }},
        {"m_CollisionVertexCount 5 is outside", [](MeshImage& m) { m.collisionVertexCount = 5; }},
        {"m_CollisionVertexCount -1 is outside", [](MeshImage& m) { m.collisionVertexCount = -1; }},
        {"vertex 2 has the negative bone index -3",
         [](MeshImage& m) {
             m.skin.resize(4);
             m.skin[2].boneIndex[3] = -3; // weight 0: still read by the 4-bone kernels
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.check);
        MeshImage image = MeshImage::Quad();
        image.name = "broken";
        c.damage(image);
        LogCapture log;
        Mesh* mesh = ReadMesh(image.Write());
        // One message for one damaged mesh. Asserted, because the next line reads the first entry.
        ASSERT_EQ(log.Size(), 1u);
        const std::string message = log.Entries()[0].message;
        EXPECT_NE(message.find("Mesh 'broken' is refused: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.check), std::string::npos) << message;
        EXPECT_EQ(mesh->GetVertexCount(), 0);
        EXPECT_TRUE(mesh->GetIndexBuffer().empty());
        // Emptying leaves one submesh and not zero, so submesh 0 can still be asked for.
        EXPECT_EQ(mesh->GetSubMeshCount(), 1);
        EXPECT_TRUE(mesh->GetCollisionTriangles().empty());
        EXPECT_TRUE(mesh->GetSkin().empty());
        uint32_t missing = 0;
        EXPECT_EQ(mesh->PrepareVBO(1, missing), nullptr);
    }
    // The undamaged quad passes, and so do large bone indices (the skinned
    // renderer refuses those itself).
    MeshImage image = MeshImage::Quad();
    image.skin.resize(4);
    image.skin[1].boneIndex[0] = 1000;
    LogCapture log;
    Mesh* mesh = ReadMesh(image.Write());
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetMaxBoneIndex(), 1000);
}
TEST_F(MeshSerializationTests, ThirtyTwoBitIndicesAreReadAndWrittenAtTheirWidth)
{
    MeshImage image = MeshImage::Quad();
    image.use16BitIndices = 0;
    const uint32_t indices[] = {0, 1, 2, 3, 1, 2};
    image.indexBuffer.resize(sizeof(indices));
    std::memcpy(image.indexBuffer.data(), indices, sizeof(indices));
    // Topology 1 makes the quad's submesh a strip, so the six indices give four triangles and not
    // two.
    image.subMeshes[0].topology = 1;
    Mesh* mesh = ReadMesh(image.Write());
    ASSERT_EQ(mesh->GetVertexCount(), 4);
    std::vector<uint32_t> triangles;
    ASSERT_TRUE(mesh->GetTriangles(triangles, 0));
    // A strip of six 32-bit indices: odd candidates flipped.
    EXPECT_EQ(triangles, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 1, 1, 3, 2}));

    const uint32_t list[] = {3, 2, 1};
    // The new list takes the place of the strip but keeps the mesh's 4-byte width: 3 indices make
    // 12 bytes. As a list it reads back as 3, 2, 1, with nothing flipped.
    ASSERT_TRUE(mesh->SetTriangles(list, 3, 0, false));
    EXPECT_EQ(mesh->GetIndexBuffer().size(), 12u);
    ASSERT_TRUE(mesh->GetTriangles(triangles, 0));
    EXPECT_EQ(triangles, (std::vector<uint32_t>{3, 2, 1}));
    uint32_t missing = 0;
    mesh->PrepareVBO(1, missing);
    ASSERT_EQ(VBOOf(*mesh)->indexUploads.size(), 1u);
    // The upload must carry the width along with the count; read as 2-byte indices, the same
    // buffer would give wrong vertices.
    EXPECT_EQ(VBOOf(*mesh)->indexUploads[0].bytesPerIndex, 4);
    EXPECT_EQ(VBOOf(*mesh)->indexUploads[0].count, 3);
}
} // namespace
