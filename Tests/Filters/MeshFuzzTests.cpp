// Reading damaged meshes: seeded mutations of builder-written meshes, plain
// and compressed (counts and words planted with values at and beyond their
// limits, bytes flipped, streams cut short), are read into fresh meshes,
// which then run their after-load and are prepared for drawing with every
// channel. Nothing may read or write outside its buffers (the sanitizer tree
// checks): a mesh the reader keeps must hold together.
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Filters/MeshTestSupport.h"
#include "Tools/DataBuilder/MeshData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

class MeshFuzzTest : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        m_WasOpen = IsConsoleOpen();
        // Thousands of refusals go by.
        SetConsoleOpen(false);
    }
    void TearDown() override
    {
        SetConsoleOpen(m_WasOpen);
        MeshFixture::TearDown();
    }

private:
    bool m_WasOpen = false;
};

Bytes Mutate(Bytes bytes, std::mt19937& random)
{
    const int32_t interesting[] = {-1, 0,  1,  2,  3,   4,   5,     6,     7,          8,         16,
                                   24, 31, 32, 33, 255, 256, 65535, 65536, 0x10000000, INT32_MAX, INT32_MIN};
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && bytes.size() >= 4; ++e)
    {
        switch (random() % 4)
        {
        case 0:
        case 1:
        {
            // Words hold counts, sizes, bit sizes and indices.
            const size_t word = 4 * (random() % (bytes.size() / 4));
            const int32_t value = interesting[random() % std::size(interesting)];
            std::memcpy(bytes.data() + word, &value, 4);
            break;
        }
        case 2: bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8)); break;
        default: bytes.resize(random() % bytes.size()); break;
        }
    }
    return bytes;
}

TEST_F(MeshFuzzTest, MutatedMeshesReadLoadAndPrepareSafely)
{
    std::vector<Bytes> streams;
    for (int compression = 0; compression <= 1; ++compression)
    {
        for (int shape = 0; shape < 2; ++shape)
        {
            MeshDescription description =
                shape == 0 ? MakeQuadMeshDescription("quad", 1.0f) : MakeCubeMeshDescription("cube", 2.0f);
            const size_t n = description.vertices.size();
            description.compression = compression;
            description.tangents.assign(n, Vector4f(1, 0, 0, -1));
            description.uv1 = description.uv;
            description.colors.assign(n, ColorRGBAf(0.5f, 0.25f, 1, 1));
            description.skin.resize(n);
            for (size_t v = 0; v < n; ++v)
            {
                description.skin[v].weight[0] = 0.75f;
                description.skin[v].weight[1] = 0.25f;
                description.skin[v].boneIndex[0] = int32_t(v % 3);
                description.skin[v].boneIndex[1] = 1;
            }
            description.bindPoses.assign(3, Matrix4x4f::identity);
            std::string error;
            Mesh* mesh = BuildMesh(description, &error);
            ASSERT_NE(mesh, nullptr) << error;
            streams.push_back(WriteObject(*mesh));
            Object::Destroy(mesh);
        }
    }

    std::mt19937 random(20261214);
    int kept = 0;
    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        const Bytes bytes = Mutate(streams[size_t(iteration) % streams.size()], random);
        Mesh* mesh = NewMesh();
        ASSERT_LE(ReadObject(*mesh, bytes), bytes.size()) << "iteration " << iteration;
        mesh->AfterLoad(kAfterLoadFromFile);
        uint32_t missing = 0;
        mesh->PrepareVBO(0x3F, missing);
        // Whatever was kept holds together.
        ASSERT_EQ(mesh->CheckLoadedData(), "") << "iteration " << iteration;
        std::vector<uint32_t> triangles;
        mesh->GetAllTriangles(triangles);
        for (const uint32_t index : triangles)
            ASSERT_LT(index, uint32_t(mesh->GetVertexCount())) << "iteration " << iteration;
        mesh->GetMaxBoneIndex();
        mesh->GetBoneInfluences(Mesh::kTwoBones);
        kept += mesh->GetVertexCount() > 0;
        DestroyMesh(mesh);
    }
    // The mutations leave many meshes whole: the loop reached past the checks.
    EXPECT_GT(kept, 300);
}
} // namespace
