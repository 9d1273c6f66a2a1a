// Mesh cooking into the kit's stored format and kit meshes made back from
// it: the mesh's collision arrays as the cook sees them, the format as
// stored, and streams the kit must refuse.
#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/Dynamics/MeshTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace dynamics_tests;

namespace
{
// Follows a mesh from its vertex and index arrays into the bytes of a MemoryStream, and from those
// bytes back into kit meshes. Some tests decode the stream by hand with ReadHeader and then
// ReadIndices, an order that matters because each read moves the stream's position. Others pass
// the stream to the kit's create and adopt calls and compare the result with the source arrays.
// The kit's mesh counts show that refused and released meshes leave nothing behind.
class MeshCookingTest : public DynamicsTest
{
};

// The fields stand in stored order, six 32-bit words making 24 bytes: tag at 0, version at 4, kind
// at 8, flip at 12, vertexCount at 16 and triangleCount at 20. The test of refused streams patches
// words at these offsets.
struct StoredHeader
{
    uint32_t tag, version, kind, flip, vertexCount, triangleCount;
};

// Needs a stream that has not been read yet and leaves its position at 24, where the points begin.
// Reads past the capacity give 0 and do not fail, so a caller has to check the values it gets.
StoredHeader ReadHeader(MemoryStream& stream)
{
    StoredHeader header{};
    header.tag = stream.readDword();
    header.version = stream.readDword();
    header.kind = stream.readDword();
    header.flip = stream.readDword();
    header.vertexCount = stream.readDword();
    header.triangleCount = stream.readDword();
    return header;
}

// Must follow ReadHeader on the same stream. The points are read only to move past them: three
// points of 12 bytes take the position from 24 to 60, where the indices begin. The header's counts
// size both arrays, so it suits only streams the cook has just made.
std::vector<uint32_t> ReadIndices(MemoryStream& stream, const StoredHeader& header)
{
    std::vector<Vector3f> points(header.vertexCount);
    stream.readBuffer(points.data(), uint32_t(points.size() * sizeof(Vector3f)));
    std::vector<uint32_t> indices(size_t(header.triangleCount) * 3);
    stream.readBuffer(indices.data(), uint32_t(indices.size() * sizeof(uint32_t)));
    return indices;
}

constexpr uint32_t kTriangleKind = 1;
constexpr uint32_t kConvexKind = 2;
} // namespace

TEST_F(MeshCookingTest, OneTriangleCooksAsTwoCopies)
{
    Mesh& mesh = MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)}, {0, 2, 1});
    MemoryStream stream;
    ASSERT_TRUE(mesh.CookPhysicsMesh(false, Matrix4x4f::identity, 1, stream));
    const StoredHeader header = ReadHeader(stream);
    EXPECT_EQ(header.kind, kTriangleKind);
    EXPECT_EQ(header.flip, 0u);
    EXPECT_EQ(header.vertexCount, 3u);
    ASSERT_EQ(header.triangleCount, 2u);
    // The lone triangle is stored twice with the same winding, over the same three vertices, so
    // the stored triangle count is 2 while the mesh has 1.
    EXPECT_EQ(ReadIndices(stream, header), (std::vector<uint32_t>{0, 2, 1, 0, 2, 1}));
}

TEST_F(MeshCookingTest, ScaleKindsTransformAndMirror)
{
    Mesh& mesh =
        MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, 1, 0)}, {0, 1, 2, 0, 2, 3});
    Matrix4x4f scale = Matrix4x4f::identity;
    // Entries 0 and 5 scale x and y, and entry 12 is the x translation. With one negative factor
    // the matrix mirrors, which is why the winding matters in the cases below.
    scale.m_Data[0] = -2;
    scale.m_Data[5] = 3;
    scale.m_Data[12] = 100; // translation never reaches the points
    struct Case
    {
        bool convex;
        // As the cases show, 1 leaves the points alone, 2 and 4 apply the matrix, and 8 asks for
        // the flip. The flip follows that bit and not the matrix: flags 2 mirror the points and
        // still store a flip of 0.
        int flags;
        uint32_t storedFlip;
        float expectedX; // of point 1
    };
    const Case cases[] = {
        {false, 1, 0, 1},      {false, 2, 0, -2},
        {false, 4 | 8, 1, -2}, {false, 8, 1, 1}, // mirrored without a scale bit: flipped, points as they are
        {true, 4 | 8, 1, -2},  {true, 2, 0, -2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "convex " << c.convex << " flags " << c.flags);
        MemoryStream stream;
        ASSERT_TRUE(mesh.CookPhysicsMesh(c.convex, scale, c.flags, stream));
        const StoredHeader header = ReadHeader(stream);
        EXPECT_EQ(header.kind, c.convex ? kConvexKind : kTriangleKind);
        EXPECT_EQ(header.flip, c.storedFlip);
        std::vector<Vector3f> points(header.vertexCount);
        stream.readBuffer(points.data(), uint32_t(points.size() * sizeof(Vector3f)));
        // Point 0 is at the origin, so 0 is a fair start for both. Scaled x runs from -2 to 0 and
        // is checked by its minimum, unscaled x from 0 to 1 by its maximum. Extremes are used
        // because a hull need not keep the order of the points.
        float minX = 0;
        float maxX = 0;
        for (const Vector3f& p : points)
        {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
        }
        EXPECT_EQ(c.expectedX < 0 ? minX : maxX, c.expectedX);
        // Only triangle streams are compared by index. The indices follow the points directly, so
        // this read relies on the points having been read above. A flip swaps the last two of each
        // triangle: 0, 1, 2 becomes 0, 2, 1.
        if (!c.convex)
        {
            std::vector<uint32_t> indices(size_t(header.triangleCount) * 3);
            stream.readBuffer(indices.data(), uint32_t(indices.size() * sizeof(uint32_t)));
            EXPECT_EQ(indices, c.storedFlip ? (std::vector<uint32_t>{0, 2, 1, 0, 3, 2})
                                            : (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
        }
    }
}

TEST_F(MeshCookingTest, TooLittleCollisionDataCooksNothingAndSaysNothing)
{
    // Captures from before the meshes are made, so a message from building them would count as
    // well as one from cooking.
    LogCapture log;
    Mesh& empty = MakeMesh({}, {});
    Mesh& noTriangles = MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, {});
    for (Mesh* mesh : {&empty, &noTriangles})
        for (bool convex : {false, true})
        {
            MemoryStream stream;
            EXPECT_FALSE(mesh->CookPhysicsMesh(convex, Matrix4x4f::identity, 1, stream));
            EXPECT_EQ(mesh->CreatePhysicsMesh(convex, Matrix4x4f::identity, 1), nullptr);
        }
    // The cached getters must give null for such meshes too, and the counts below show that no
    // empty kit mesh was made on the way.
    EXPECT_EQ(empty.GetTrianglePhysicsMesh(), nullptr);
    EXPECT_EQ(noTriangles.GetConvexPhysicsMesh(), nullptr);
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 0u);
    EXPECT_EQ(GetPhysicsSDK()->getNbConvexMeshes(), 0u);
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(MeshCookingTest, CollisionArraysTheCookMustNotTrust)
{
    // Collision indices past the positions: the collision list keeps index 3
    // while the drawn triangles and the positions shrink to three vertices.
    Mesh& shrunk =
        MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)}, {0, 1, 2, 0, 2, 3});
    const uint32_t kept[] = {0, 1, 2};
    // The drawn triangle that uses vertex 3 goes first, so that no drawn index lies past the three
    // positions set next.
    ASSERT_TRUE(shrunk.SetSubMeshIndices(kept, 3, 0, 0));
    const Vector3f three[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    ASSERT_TRUE(shrunk.SetVertices(three, 3));
    // Proves the mismatch is in place, 4 collision vertices against 3 positions. Without it the
    // refusals below might have another cause.
    ASSERT_EQ(shrunk.GetCollisionVertexCount(), 4);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A single NaN coordinate in a used vertex must stop the whole cook, for both kinds.
    Mesh& notFinite = MakeMesh({Vector3f(0, 0, 0), Vector3f(nan, 0, 0), Vector3f(0, 1, 0)}, {0, 1, 2});
    for (Mesh* mesh : {&shrunk, &notFinite})
        for (bool convex : {false, true})
        {
            MemoryStream stream;
            EXPECT_FALSE(mesh->CookPhysicsMesh(convex, Matrix4x4f::identity, 1, stream));
        }
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 0u);
}

TEST_F(MeshCookingTest, TwentyTrianglesRoundTripThroughTheStream)
{
    std::vector<Vector3f> points;
    std::vector<uint32_t> indices;
    MakeGrid(5, 2, 1.0f, points, indices); // 5 x 2 cells, 20 triangles
    ASSERT_EQ(indices.size(), 60u);
    Mesh& mesh = MakeMesh(points, indices);
    MemoryStream stream;
    ASSERT_TRUE(mesh.CookPhysicsMesh(false, Matrix4x4f::identity, 1, stream));
    KitTriangleMesh* kitMesh = GetPhysicsSDK()->createTriangleMesh(stream);
    ASSERT_NE(kitMesh, nullptr);
    EXPECT_EQ(kitMesh->getTriangles(), indices);
    // The sizes are asserted first because the loop indexes both arrays. The tolerance is 0, since
    // unscaled points must come back exactly as they were.
    ASSERT_EQ(kitMesh->getPoints().size(), points.size());
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_TRUE(Near(kitMesh->getPoints()[i], points[i], 0));
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 1u);
    // This mesh was made directly through the SDK and is not cached by the Mesh, so the test has
    // to release it itself.
    GetPhysicsSDK()->releaseTriangleMesh(*kitMesh);
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 0u);
}

TEST_F(MeshCookingTest, HullsKeepTheirCornersAndAtMost256)
{
    std::vector<Vector3f> cubePoints;
    std::vector<uint32_t> cubeIndices;
    MakeCube(cubePoints, cubeIndices);
    // Each face has four vertices of its own, 6 x 4 = 24, so every corner occurs three times. The
    // hull has to merge them to reach 8 points.
    ASSERT_EQ(cubePoints.size(), 24u);
    Mesh& cube = MakeMesh(cubePoints, cubeIndices);
    KitConvexMesh* hull = cube.GetConvexPhysicsMesh();
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->getPoints().size(), 8u);
    EXPECT_EQ(hull->getTriangles().size(), 36u); // six faces of two triangles
    EXPECT_NEAR(hull->getVolume(), 1.0f, 1e-5f);
    // Every face winds outward: its normal points away from the centre.
    for (size_t i = 0; i < hull->getTriangles().size(); i += 3)
    {
        const Vector3f& a = hull->getPoints()[hull->getTriangles()[i]];
        const Vector3f& b = hull->getPoints()[hull->getTriangles()[i + 1]];
        const Vector3f& c = hull->getPoints()[hull->getTriangles()[i + 2]];
        // The sum of the corners is three times the face's centre. The cube is centred on the
        // origin, so that vector points outward, and a positive product means the normal does too.
        EXPECT_GT(Dot(Cross(b - a, c - a), a + b + c), 0);
    }

    std::vector<Vector3f> spherePoints;
    std::vector<uint32_t> sphereIndices;
    MakeSphere(40, 50, spherePoints, sphereIndices);
    ASSERT_EQ(spherePoints.size(), 2000u);
    Mesh& sphere = MakeMesh(spherePoints, sphereIndices);
    KitConvexMesh* round = sphere.GetConvexPhysicsMesh();
    ASSERT_NE(round, nullptr);
    // The 2000 points must be cut to the limit of 256. The lower bound of 128 catches a reduction
    // that throws away far more than it needs to.
    EXPECT_LE(round->getPoints().size(), 256u);
    EXPECT_GT(round->getPoints().size(), 128u);
    // Still the sphere: its reduced hull holds most of the unit ball.
    EXPECT_GT(round->getVolume(), 0.9f * 4.0f / 3.0f * 3.14159265f);
}

TEST_F(MeshCookingTest, KitRefusesStreamsThatDoNotHoldAValidMesh)
{
    std::vector<Vector3f> points;
    std::vector<uint32_t> indices;
    MakeGrid(3, 3, 1.0f, points, indices);
    Mesh& mesh = MakeMesh(points, indices);
    MemoryStream good;
    ASSERT_TRUE(mesh.CookPhysicsMesh(false, Matrix4x4f::identity, 1, good));
    // Only the written bytes are copied and not the whole capacity, so dropping the last one below
    // removes a real byte of the mesh.
    const std::vector<uint8_t> bytes(good.getBuffer(), good.getBuffer() + good.getWritePosition());
    const size_t pointsAt = 24;
    const size_t indicesAt = pointsAt + points.size() * sizeof(Vector3f);
    // After the header, points and indices comes a 32-bit word with the size of the tree, followed
    // by the tree itself.
    const size_t treeSizeAt = indicesAt + indices.size() * sizeof(uint32_t);

    struct Case
    {
        const char* name;
        size_t offset;
        uint32_t value;
        size_t keep; // bytes of the good stream kept (all when 0)
    };
    const float inf = std::numeric_limits<float>::infinity();
    uint32_t infBits = 0;
    // Each case overwrites one 32-bit word, so infinity is needed as its bit pattern.
    std::memcpy(&infBits, &inf, 4);
    // The counts are chosen to strain the size checks: 0x40000000 triangles of 12 bytes come to
    // exactly three times 2^32, which 32-bit arithmetic would wrap to 0 and take as fitting. The
    // bad index equals the vertex count, the first value out of range.
    const Case cases[] = {
        {"wrong tag", 0, 0x12345678u, 0},
        {"wrong kind", 8, 2, 0},
        {"vertex count past the bytes", 16, 0x10000000u, 0},
        {"triangle count past the bytes", 20, 0x40000000u, 0},
        {"index past the vertices", indicesAt + 4, uint32_t(points.size()), 0},
        {"point not finite", pointsAt, infBits, 0},
        {"tree size not the bytes left", treeSizeAt, 8, 0},
        {"cut short", 0, 0, bytes.size() - 1},
        {"header only", 0, 0, 24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> changed(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.keep ? c.keep : bytes.size()));
        // A case either cuts the stream or patches one word. When keep is set, offset and value
        // are unused.
        if (!c.keep)
            std::memcpy(changed.data() + c.offset, &c.value, 4);
        MemoryStream stream;
        // Storing 24 bytes still gives a capacity of 4096 with zeros behind them, so reads beyond
        // a cut do not fail by themselves. The kit has to go by the written length to notice that
        // bytes are lacking.
        stream.storeBuffer(changed.data(), uint32_t(changed.size()));
        EXPECT_EQ(GetPhysicsSDK()->createTriangleMesh(stream), nullptr);
        EXPECT_EQ(GetPhysicsSDK()->createConvexMesh(stream), nullptr);
    }
    // The good stream still makes a mesh; a triangle stream is no convex mesh.
    EXPECT_NE(GetPhysicsSDK()->createTriangleMesh(good), nullptr);
    EXPECT_EQ(GetPhysicsSDK()->createConvexMesh(good), nullptr);
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 1u);
    EXPECT_EQ(GetPhysicsSDK()->getNbConvexMeshes(), 0u);
}

// A stream about to go gives its buffer to the mesh's tree; one over a
// borrowed buffer keeps its bytes and the mesh takes a copy.
TEST_F(MeshCookingTest, AMeshTakesAnOwnedStreamsBufferAndCopiesFromABorrowedOne)
{
    std::vector<Vector3f> points;
    std::vector<uint32_t> indices;
    MakeGrid(4, 3, 1.0f, points, indices);
    Mesh& mesh = MakeMesh(points, indices);
    MemoryStream owned;
    ASSERT_TRUE(mesh.CookPhysicsMesh(false, Matrix4x4f::identity, 1, owned));
    // Copied out before any adoption, because adopting empties the stream; the borrowed stream and
    // the damaged one are both made from this copy.
    const std::vector<uint8_t> bytes(owned.getBuffer(), owned.getBuffer() + owned.getWritePosition());

    // One byte to spare, so the store stays in the borrowed buffer.
    std::vector<uint8_t> borrowedBytes(bytes.size() + 1);
    MemoryStream borrowed(borrowedBytes.data(), uint32_t(borrowedBytes.size()));
    borrowed.storeBuffer(bytes.data(), uint32_t(bytes.size()));
    ASSERT_FALSE(borrowed.ownsBuffer());
    KitTriangleMesh* copied = GetPhysicsSDK()->adoptTriangleMesh(borrowed);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(borrowed.getWritePosition(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), borrowedBytes.begin())) << "the tree was rebuilt in place";

    KitTriangleMesh* adopted = GetPhysicsSDK()->adoptTriangleMesh(owned);
    ASSERT_NE(adopted, nullptr);
    // The stream is left with no buffer, capacity or position, so it has nothing to free when it
    // goes and the mesh is the sole owner.
    EXPECT_EQ(owned.getBuffer(), nullptr);
    EXPECT_EQ(owned.getCapacity(), 0u);
    EXPECT_EQ(owned.getWritePosition(), 0u);
    for (const KitTriangleMesh* made : {copied, adopted})
    {
        EXPECT_EQ(made->getTriangles(), indices);
        EXPECT_EQ(made->getPoints().size(), points.size());
    }
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 2u);

    // A tree refused after the buffer was taken: no mesh, and the buffer goes with it.
    const size_t treeAt =
        (24 + points.size() * sizeof(Vector3f) + indices.size() * sizeof(uint32_t) + 4 + 15) / 16 * 16;
    // The tree starts at the next multiple of 16 after its size word, so a word ending at 100
    // would put it at 112. That start has to lie inside the stream, or the fill below would blank
    // nothing.
    ASSERT_LT(treeAt, bytes.size());
    std::vector<uint8_t> blank(bytes);
    // Only the tree is blanked. The header, points, indices and tree size stay valid, so the
    // refusal comes late, from the tree itself.
    std::fill(blank.begin() + std::ptrdiff_t(treeAt), blank.end(), uint8_t(0));
    MemoryStream refused;
    // Storing in place into an empty stream gives it a buffer of its own of exactly this length,
    // which the kit can then take over.
    refused.storeInPlace(uint32_t(blank.size()), [&](uint8_t* out) {
        std::memcpy(out, blank.data(), blank.size());
        return true;
    });
    EXPECT_EQ(GetPhysicsSDK()->adoptTriangleMesh(refused), nullptr);
    EXPECT_EQ(refused.getCapacity(), 0u) << "refused only after the buffer was taken";
    // Still the copied and the adopted mesh from above; the refused one must not be counted.
    EXPECT_EQ(GetPhysicsSDK()->getNbTriangleMeshes(), 2u);
}
