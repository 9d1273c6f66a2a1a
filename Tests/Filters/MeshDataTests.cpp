// Meshes the data builder writes, read back by the engine from a serialized
// file: a plain one byte for byte, a compressed one quantised.
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Filters/MeshTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/MeshData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Takes meshes through a real file on disk: WriteFile stores them and Load reads them back through
// a persistent manager. Built and loaded meshes are tracked in separate lists.
class MeshDataTest : public MeshFixture
{
protected:
    // Loaded meshes are destroyed first, while the manager that loaded them still exists, and the
    // base fixture is torn down last. The lookup skips meshes that are already gone.
    void TearDown() override
    {
        for (int32_t instanceID : m_Loaded)
            if (Object* object = Object::LookupInstanceID(instanceID))
                Object::Destroy(object);
        m_Manager.reset();
        MeshFixture::TearDown();
    }

    // Writes the meshes at path identifiers 1, 2, ...
    std::string WriteFile(const std::vector<Mesh*>& meshes)
    {
        const std::string path = m_Folder / "sharedassets0.assets";
        SerializedFileWriter writer(path);
        for (size_t i = 0; i < meshes.size(); ++i)
            EXPECT_TRUE(writer.AddObject(*meshes[i], int32_t(i + 1)));
        EXPECT_TRUE(writer.WriteToFile(path));
        return path;
    }

    // The manager is made on the first load and shared by later ones. The result is null when
    // nothing was loaded or the object is not a mesh, and only a real mesh is recorded for
    // TearDown.
    Mesh* Load(const std::string& path, int32_t pathID)
    {
        if (!m_Manager)
            m_Manager = std::make_unique<PathNamePersistentManager>();
        const int32_t instanceID = m_Manager->GetInstanceIDForFileObject(path, pathID);
        Mesh* mesh = dynamic_cast<Mesh*>(m_Manager->LoadObjectNow(instanceID));
        if (mesh)
            m_Loaded.push_back(instanceID);
        return mesh;
    }

    // Records a built mesh in the fixture's object list. Null passes through, so the caller can
    // assert on the result and print the builder's error.
    Mesh* Keep(Mesh* mesh)
    {
        if (mesh)
            m_Objects.push_back(mesh->GetInstanceID());
        return mesh;
    }

    // Declared before the manager, so it is destroyed after it and the files outlast their reader.
    TempFolder m_Folder;
    std::unique_ptr<PathNamePersistentManager> m_Manager;
    std::vector<int32_t> m_Loaded;
};

TEST_F(MeshDataTest, PlainMeshesReadBackByteForByteAndCompressedOnesQuantised)
{
    std::string error;
    Mesh* plain = Keep(BuildMesh(MakeCubeMeshDescription("cube", 2.0f), &error));
    ASSERT_NE(plain, nullptr) << error;
    MeshDescription packed = MakeCubeMeshDescription("packed cube", 3.0f);
    // A value inside the cube's x range, so the range stays as it was, but one that does not fall
    // on a grid step.
    packed.vertices[5].x = 1.2345f;
    packed.compression = 2;
    Mesh* compressed = Keep(BuildMesh(packed, &error));
    ASSERT_NE(compressed, nullptr) << error;
    const std::vector<uint8_t> plainBytes = WriteObject(*plain);
    const std::string path = WriteFile({plain, compressed});

    Mesh* plainRead = Load(path, 1);
    ASSERT_NE(plainRead, nullptr);
    EXPECT_STREQ(plainRead->GetName(), "cube");
    EXPECT_EQ(WriteObject(*plainRead), plainBytes);
    EXPECT_EQ(plainRead->GetVertexCount(), 24);
    // Loading put it on the device.
    ASSERT_NE(VBOOf(*plainRead), nullptr);
    EXPECT_EQ(VBOOf(*plainRead)->vertexUploads.size(), 1u);

    Mesh* packedRead = Load(path, 2);
    ASSERT_NE(packedRead, nullptr);
    ASSERT_EQ(packedRead->GetVertexCount(), 24);
    // Compression may move positions but must give back the indices exactly.
    EXPECT_EQ(packedRead->GetIndexBuffer(), compressed->GetIndexBuffer());
    // One step of the 20-bit grid over the x range (-1.5 .. 1.5).
    const float step = 3.0f / float((1 << 20) - 1);
    for (size_t v = 0; v < 24; ++v)
    {
        EXPECT_NEAR(packedRead->GetVertices()[v].x, packed.vertices[v].x, step);
        EXPECT_NEAR(packedRead->GetVertices()[v].z, packed.vertices[v].z, step);
    }
    // Shows that the position really went through the grid; had it been stored as a plain float,
    // the tolerance checks above would pass as well.
    EXPECT_NE(packedRead->GetVertices()[5].x, 1.2345f);
    EXPECT_EQ(packedRead->GetMeshCompression(), 2);
}

// The builder returns null and names the mesh and the part at fault. One normal is missing in the
// first case; in the second, a triangle uses index 7, beyond the quad's vertices.
TEST_F(MeshDataTest, DescriptionsThatDoNotFitAreRefused)
{
    MeshDescription quad = MakeQuadMeshDescription("quad", 1.0f);
    quad.normals.pop_back();
    std::string error;
    LogCapture log;
    EXPECT_EQ(BuildMesh(quad, &error), nullptr);
    EXPECT_EQ(error, "mesh 'quad': the normals do not fit");
    EXPECT_EQ(log.Count("Mesh.normals is out of bounds."), 1);

    // Starts again from a whole quad, since the one above still lacks a normal and would be
    // refused for that first.
    quad = MakeQuadMeshDescription("quad", 1.0f);
    quad.submeshes.push_back({0, 1, 7});
    EXPECT_EQ(BuildMesh(quad, &error), nullptr);
    EXPECT_EQ(error, "mesh 'quad': the triangles do not fit");
}
} // namespace
