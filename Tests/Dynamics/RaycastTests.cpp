// Ray queries against the main scene and against one collider: distance
// and layer filtering, triggers, the manager's all-hits list, hits on mesh
// colliders (face index, point, normal, texture coordinate), bodies with
// several child colliders, refused rays, and the hooks for code below physics.
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Geometry/Ray.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/Dynamics/MeshTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
constexpr float kRayInfinity = std::numeric_limits<float>::infinity();
constexpr int32_t kAllLayers = -1;

Mesh& TwoQuadMesh(bool withUV, bool withUV1);

class RaycastTest : public DynamicsTest
{
protected:
    // A box of the size given at the position (local to the parent when
    // there is one), on the layer.
    static BoxCollider& Box(const Vector3f& position, int32_t layer = 0, float size = 1, GameObject* parent = nullptr)
    {
        GameObject& gameObject = Make("box", {"BoxCollider"}, parent);
        gameObject.SetLayer(layer);
        TransformOf(gameObject).SetLocalPosition(position);
        BoxCollider& box = Get<BoxCollider>(gameObject);
        box.SetSize(Vector3f(size, size, size));
        return box;
    }

    static MeshCollider& MeshColliderWith(Mesh& mesh)
    {
        MeshCollider& collider = Get<MeshCollider>(Make("mesh", {"MeshCollider"}));
        collider.SetSharedMesh(PPtr<Mesh>(&mesh));
        return collider;
    }

    // How many of the three scene queries hit along the ray.
    int QueriesHitting(const Ray& ray, float distance, int32_t mask)
    {
        RaycastHit hit;
        return int(m_Manager->Raycast(ray, distance, hit, mask)) +
               int(!m_Manager->RaycastAll(ray, distance, mask).empty()) +
               int(m_Manager->RaycastAnyShape(ray, distance, mask));
    }
};

const Ray kAlongZ(Vector3f(0, 0, -5), Vector3f(0, 0, 1));

TEST_F(RaycastTest, DistanceAndLayerMaskSelectWhatTheThreeQueriesHit)
{
    Box(Vector3f(0, 0, 1e6f), 3);
    struct Case
    {
        const char* what;
        float distance;
        int32_t mask;
        int hits; // of the three queries
    };
    const Case cases[] = {
        {"unbounded ray, all layers", kRayInfinity, kAllLayers, 3},
        {"largest finite distance", std::numeric_limits<float>::max(), kAllLayers, 3},
        {"distance short of the box", 1e5f, kAllLayers, 0},
        {"mask 0", kRayInfinity, 0, 0},
        {"only the box's layer", kRayInfinity, 1 << 3, 3},
        {"every layer but the box's", kRayInfinity, ~(1 << 3), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueriesHitting(kAlongZ, c.distance, c.mask), c.hits) << c.what;

    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(kAlongZ, kRayInfinity, hit, kAllLayers));
    // Single precision at a million metres: within a sixteenth.
    EXPECT_NEAR(hit.point.z, 1e6f - 0.5f, 0.0625f);
    EXPECT_NEAR(hit.distance, 1e6f + 5 - 0.5f, 0.0625f);
    EXPECT_TRUE(Near(hit.normal, Vector3f(0, 0, -1)));
}

TEST_F(RaycastTest, ClosestHitIsTheNearestAndRaycastAllReplacesItsList)
{
    BoxCollider& near = Box(Vector3f(0, 0, 1));
    BoxCollider& far = Box(Vector3f(0, 0, 4));
    Box(Vector3f(5, 0, 4));
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(kAlongZ, kRayInfinity, hit, kAllLayers));
    EXPECT_EQ(hit.collider, &near);
    EXPECT_NEAR(hit.distance, 5.5f, 1e-4f);
    EXPECT_TRUE(Near(hit.point, Vector3f(0, 0, 0.5f)));

    const std::vector<RaycastHit>& first = m_Manager->RaycastAll(kAlongZ, kRayInfinity, kAllLayers);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE((first[0].collider == &near && first[1].collider == &far) ||
                (first[0].collider == &far && first[1].collider == &near));
    for (const RaycastHit& h : first)
        EXPECT_NEAR(h.distance, h.collider == &near ? 5.5f : 8.5f, 1e-4f);

    const std::vector<RaycastHit>& second =
        m_Manager->RaycastAll(Ray(Vector3f(5, 0, -5), Vector3f(0, 0, 1)), kRayInfinity, kAllLayers);
    EXPECT_EQ(&first, &second);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(Near(second[0].point, Vector3f(5, 0, 3.5f)));
    EXPECT_TRUE(m_Manager->RaycastAll(Ray(Vector3f(9, 0, -5), Vector3f(0, 0, 1)), kRayInfinity, kAllLayers).empty());
}

// A box of no depth (a flat control's box) is a rectangle rays hit from
// either side and at a slant, turned with its object; beside it, or along its
// plane, they miss.
TEST_F(RaycastTest, ABoxOfNoDepthIsHitAsARectangle)
{
    BoxCollider& flat = Box(Vector3f(0, 0, 2));
    flat.SetSize(Vector3f(4, 2, 0));
    const struct
    {
        Ray ray;
        bool hits;
        Vector3f point;
        Vector3f normal;
    } cases[] = {
        {kAlongZ, true, Vector3f(0, 0, 2), Vector3f(0, 0, -1)},
        {Ray(Vector3f(1.5f, 0.5f, 9), Vector3f(0, 0, -1)), true, Vector3f(1.5f, 0.5f, 2), Vector3f(0, 0, 1)},
        {Ray(Vector3f(-3, 0, 0), Vector3f(0.6f, 0, 0.8f)), true, Vector3f(-1.5f, 0, 2), Vector3f(0, 0, -1)},
        {Ray(Vector3f(2.5f, 0, -5), Vector3f(0, 0, 1)), false, Vector3f(), Vector3f()},
        {Ray(Vector3f(-5, 0, 2.5f), Vector3f(1, 0, 0)), false, Vector3f(), Vector3f()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from " << c.ray.origin.x << "," << c.ray.origin.y << "," << c.ray.origin.z);
        RaycastHit hit;
        ASSERT_EQ(m_Manager->Raycast(c.ray, kRayInfinity, hit, kAllLayers), c.hits);
        EXPECT_EQ(QueriesHitting(c.ray, kRayInfinity, kAllLayers), c.hits ? 3 : 0);
        if (!c.hits)
            continue;
        EXPECT_EQ(hit.collider, &flat);
        EXPECT_TRUE(Near(hit.point, c.point));
        EXPECT_TRUE(Near(hit.normal, c.normal));
        EXPECT_NEAR(hit.distance, Magnitude(c.point - c.ray.origin), 1e-4f);
    }
    RaycastHit hit;
    EXPECT_FALSE(m_Manager->Raycast(kAlongZ, 6.9f, hit, kAllLayers));

    // Turned a quarter about y, its plane is x = 0: a ray along x meets it.
    TransformOf(*flat.GetGameObject()).SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), kPI / 2));
    const Ray alongX(Vector3f(-5, 0.5f, 2.5f), Vector3f(1, 0, 0));
    ASSERT_TRUE(m_Manager->Raycast(alongX, kRayInfinity, hit, kAllLayers));
    EXPECT_TRUE(Near(hit.point, Vector3f(0, 0.5f, 2.5f)));
    EXPECT_TRUE(Near(hit.normal, Vector3f(-1, 0, 0)));
    EXPECT_FALSE(m_Manager->Raycast(Ray(Vector3f(0.5f, 0, -5), Vector3f(0, 0, 1)), kRayInfinity, hit, kAllLayers));
}

// A long thin box (a ground strip) is hit all along its top face; Bullet's
// convex cast missed it at some points. A ray from inside the box sees none of
// its faces; one from its face hits it at once.
TEST_F(RaycastTest, ALongThinBoxIsHitAllAlongItsFace)
{
    BoxCollider& ground = Box(Vector3f(0, -0.5f, 30));
    ground.SetSize(Vector3f(4, 1, 120));
    const Vector3f down(0, -1, 0);
    for (float z : {-29.0f, 0.0f, 2.0f, 3.0f, 10.0f, 89.0f})
    {
        SCOPED_TRACE(testing::Message() << "z " << z);
        const Ray ray(Vector3f(0, 33.5f, z), down);
        RaycastHit hit;
        ASSERT_TRUE(m_Manager->Raycast(ray, kRayInfinity, hit, kAllLayers));
        EXPECT_EQ(hit.collider, &ground);
        EXPECT_TRUE(Near(hit.point, Vector3f(0, 0, z)));
        EXPECT_TRUE(Near(hit.normal, Vector3f(0, 1, 0)));
        EXPECT_NEAR(hit.distance, 33.5f, 1e-4f);
        EXPECT_EQ(m_Manager->RaycastAll(ray, kRayInfinity, kAllLayers).size(), 1u);
        EXPECT_TRUE(ground.Raycast(ray, kRayInfinity, hit));
    }
    RaycastHit hit;
    const Ray fromInside(Vector3f(0, -0.5f, 3), down);
    EXPECT_EQ(QueriesHitting(fromInside, kRayInfinity, kAllLayers), 0);
    EXPECT_FALSE(ground.Raycast(fromInside, kRayInfinity, hit));
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(0, 0, 3), down), kRayInfinity, hit, kAllLayers));
    EXPECT_EQ(hit.distance, 0);
    EXPECT_TRUE(Near(hit.normal, Vector3f(0, 1, 0)));
}

TEST_F(RaycastTest, RaysThatAreNotFiniteOrGoBackwardsHitNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        Ray ray;
        float distance;
    };
    const Case cases[] = {
        {"NaN origin", Ray(Vector3f(nan, 0, -5), Vector3f(0, 0, 1)), 100},
        {"infinite origin", Ray(Vector3f(0, 0, -kRayInfinity), Vector3f(0, 0, 1)), 100},
        {"NaN direction", Ray(Vector3f(0, 0, -5), Vector3f(0, nan, 1)), 100},
        {"NaN distance", kAlongZ, nan},
        // Cast backwards, this one would reach the box behind the origin.
        {"negative distance", Ray(Vector3f(0, 0, 5), Vector3f(0, 0, 1)), -100},
    };
    Collider& box = *Box(Vector3f(0, 0, 0), 0, 4).GetGameObject()->QueryComponent<BoxCollider>();
    for (const Case& c : cases)
    {
        EXPECT_EQ(QueriesHitting(c.ray, c.distance, kAllLayers), 0) << c.what;
        RaycastHit hit;
        EXPECT_FALSE(box.Raycast(c.ray, c.distance, hit)) << c.what;
    }
    EXPECT_EQ(QueriesHitting(kAlongZ, 100, kAllLayers), 3);
}

TEST_F(RaycastTest, TriggersAreHitOnlyWhenTheSettingWasOnAtTheirCreation)
{
    for (bool hitTriggers : {false, true})
    {
        m_Manager->SetRaycastsHitTriggers(hitTriggers);
        BoxCollider& trigger = Box(Vector3f(0, 0, 0));
        trigger.SetIsTrigger(true);
        EXPECT_EQ(QueriesHitting(kAlongZ, kRayInfinity, kAllLayers), hitTriggers ? 3 : 0) << hitTriggers;
        ASSERT_TRUE(DestroyObjectChecked(trigger.GetGameObject()));
    }
}

TEST_F(RaycastTest, ColliderRaycastSeesItsOwnShapeOnly)
{
    Box(Vector3f(0, 0, 0));
    BoxCollider& behind = Box(Vector3f(0, 0, 3));
    RaycastHit hit;
    ASSERT_TRUE(behind.Raycast(kAlongZ, kRayInfinity, hit));
    EXPECT_EQ(hit.collider, &behind);
    EXPECT_TRUE(Near(hit.point, Vector3f(0, 0, 2.5f)));
    EXPECT_FALSE(behind.Raycast(kAlongZ, 7, hit));
    EXPECT_FALSE(behind.Raycast(Ray(Vector3f(3, 0, -5), Vector3f(0, 0, 1)), kRayInfinity, hit));

    // Without a shape (its game object inactive) there is nothing to hit.
    behind.GetGameObject()->Deactivate(Velto::kNormalDeactivate);
    ASSERT_EQ(behind.GetShape(), nullptr);
    EXPECT_FALSE(behind.Raycast(kAlongZ, kRayInfinity, hit));
}

// Two quads in the plane z = 0, one per submesh, with two UV sets that are
// linear in the position, so the coordinate at any point is known.
Vector2f UV0At(const Vector3f& p)
{
    return Vector2f(0.1f * p.x + 0.05f, 0.3f * p.y);
}
Vector2f UV1At(const Vector3f& p)
{
    return Vector2f(0.5f * p.y + 0.2f, 0.25f * p.x);
}

Mesh& TwoQuadMesh(bool withUV, bool withUV1)
{
    const std::vector<Vector3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                          {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}};
    Mesh& mesh = MakeMesh(points, {});
    mesh.SetSubMeshCount(2);
    const uint32_t first[] = {0, 1, 2, 0, 2, 3};
    const uint32_t second[] = {4, 5, 6, 4, 6, 7};
    mesh.SetSubMeshIndices(first, 6, 0, 0);
    mesh.SetSubMeshIndices(second, 6, 1, Mesh::kRebuildCollisionTriangles);
    std::vector<Vector2f> uv0, uv1;
    for (const Vector3f& p : points)
    {
        uv0.push_back(UV0At(p));
        uv1.push_back(UV1At(p));
    }
    if (withUV)
        mesh.SetUV(uv0.data(), int(uv0.size()));
    if (withUV1)
        mesh.SetUV1(uv1.data(), int(uv1.size()));
    return mesh;
}

TEST_F(RaycastTest, MeshHitsNameTheTriangleAcrossSubmeshesAndGiveItsTextureCoordinate)
{
    MeshCollider& collider = MeshColliderWith(TwoQuadMesh(true, true));
    const Vector3f target(2.7f, 0.2f, 0);
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(2.7f, 0.2f, 5), Vector3f(0, 0, -1)), kRayInfinity, hit, kAllLayers));
    EXPECT_EQ(hit.collider, &collider);
    EXPECT_EQ(hit.faceID, 2); // the second submesh's first triangle
    EXPECT_TRUE(Near(hit.point, target, 1e-5f));
    EXPECT_TRUE(Near(hit.normal, Vector3f(0, 0, 1), 1e-5f));
    EXPECT_NEAR(hit.distance, 5, 1e-5f);
    // (4, 5, 6): 0.5 of the second corner, 0.2 of the third.
    EXPECT_NEAR(hit.barycentricCoordinate.x, 0.5f, 1e-5f);
    EXPECT_NEAR(hit.barycentricCoordinate.y, 0.2f, 1e-5f);
    for (int32_t set : {0, 1})
    {
        const Vector2f expected = set == 0 ? UV0At(target) : UV1At(target);
        const Vector2f uv =
            RaycastHit::CalculateTextureCoord(hit.collider, hit.barycentricCoordinate, hit.point, hit.faceID, set);
        EXPECT_NEAR(uv.x, expected.x, 1e-5f) << set;
        EXPECT_NEAR(uv.y, expected.y, 1e-5f) << set;
    }

    // The other triangle of that quad, and the first submesh.
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(2.2f, 0.7f, 5), Vector3f(0, 0, -1)), kRayInfinity, hit, kAllLayers));
    EXPECT_EQ(hit.faceID, 3);
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(0.7f, 0.2f, 5), Vector3f(0, 0, -1)), kRayInfinity, hit, kAllLayers));
    EXPECT_EQ(hit.faceID, 0);
}

TEST_F(RaycastTest, EitherCookedCopyOfAOneTriangleMeshIsItsTriangleZero)
{
    // The cooking doubles a one-triangle list; which copy Bullet reports is
    // its own affair, so both kit faces are converted.
    MeshCollider& single = MeshColliderWith(MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}));
    ASSERT_EQ(static_cast<const KitTriangleMesh*>(single.GetKitMesh())->getNbTriangles(), 2u);
    MeshCollider& quads = MeshColliderWith(TwoQuadMesh(true, true));
    TransformOf(*quads.GetGameObject()).SetPosition(Vector3f(0, 10, 0));
    struct Case
    {
        MeshCollider* collider;
        uint32_t kitFace;
        int32_t face;
    };
    for (const Case& c : {Case{&single, 0, 0}, Case{&single, 1, 0}, Case{&quads, 1, 1}, Case{&quads, 3, 3}})
    {
        KitRaycastHit kitHit;
        kitHit.shape = c.collider->GetShape();
        kitHit.faceID = c.kitFace;
        RaycastHit hit;
        ConvertRaycastHit(kitHit, hit);
        EXPECT_EQ(hit.collider, c.collider);
        EXPECT_EQ(hit.faceID, c.face) << c.kitFace;
    }
    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(Ray(Vector3f(0.2f, 0.2f, 5), Vector3f(0, 0, -1)), kRayInfinity, hit, kAllLayers));
    EXPECT_EQ(hit.collider, &single);
    EXPECT_EQ(hit.faceID, 0);
}

// A course's ground far from the origin: a strip 4 m wide and 600 m long of
// half-metre quads, two across, over low hills. Rays exactly along the edges
// two triangles share and through the vertices hit it at every point of its
// grid, the strip lying flat or standing on end; just off it they miss.
// Bullet's own test missed both triangles of some seams here: its walk of the
// mesh's tree threw out a box whose face the ray lay on, and its point in
// single precision fell outside the triangle on the other side.
TEST_F(RaycastTest, RaysAlongSharedEdgesAndThroughVerticesHitAMeshStrip)
{
    constexpr int kRows = 1201;
    constexpr float kStart = 1400;
    std::vector<Vector3f> points;
    std::vector<uint32_t> indices;
    MakeHillStrip(kRows, kStart, points, indices);
    Mesh& strip = MakeMesh(points, indices);
    MeshCollider& flat = MeshColliderWith(strip);
    // Turned a quarter about z: a wall whose local x runs along world y and
    // whose hills stand out towards -x from x = 10.
    MeshCollider& wall = MeshColliderWith(strip);
    TransformOf(*wall.GetGameObject()).SetPosition(Vector3f(10, 20, 0));
    TransformOf(*wall.GetGameObject()).SetRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), kPI / 2));

    const auto check = [&](MeshCollider& collider, const Ray& ray, const Vector3f& point) {
        SCOPED_TRACE(testing::Message() << "from " << ray.origin.x << "," << ray.origin.y << "," << ray.origin.z
                                        << " along " << ray.direction.x << "," << ray.direction.y << ","
                                        << ray.direction.z);
        RaycastHit hit;
        ASSERT_TRUE(m_Manager->Raycast(ray, kRayInfinity, hit, kAllLayers));
        EXPECT_EQ(hit.collider, &collider);
        EXPECT_TRUE(Near(hit.point, point, 2e-4f));
        EXPECT_NEAR(hit.distance, Magnitude(point - ray.origin), 2e-4f);
        // The triangle named holds the point, and the normal is its own,
        // facing the ray's origin.
        ASSERT_GE(hit.faceID, 0);
        ASSERT_LT(size_t(hit.faceID) * 3, indices.size());
        const Vector2f weights = hit.barycentricCoordinate;
        EXPECT_GE(weights.x, -1e-4f);
        EXPECT_GE(weights.y, -1e-4f);
        EXPECT_LE(weights.x + weights.y, 1 + 1e-4f);
        const Transform& transform = TransformOf(*collider.GetGameObject());
        Vector3f corner[3];
        for (int k = 0; k < 3; ++k)
            corner[k] = transform.TransformPoint(points[indices[size_t(hit.faceID) * 3 + k]]);
        EXPECT_TRUE(Near(hit.point,
                         corner[0] + weights.x * (corner[1] - corner[0]) + weights.y * (corner[2] - corner[0]), 5e-4f));
        Vector3f normal = NormalizeVector3(Cross(corner[1] - corner[0], corner[2] - corner[0]));
        if (Dot(normal, ray.direction) > 0)
            normal = normal * -1.0f;
        EXPECT_TRUE(Near(hit.normal, normal, 1e-4f));
        RaycastHit own;
        ASSERT_TRUE(collider.Raycast(ray, kRayInfinity, own));
        EXPECT_TRUE(Near(own.point, hit.point));
    };
    // Every grid point across the strip (its sides, the edge down its
    // middle), and half-way between them the middle edge and the quads'
    // diagonals.
    int rays = 0;
    for (int row = 0; row < kRows; ++row)
        for (int half = 0; half < (row + 1 < kRows ? 2 : 1); ++half)
        {
            const float z = kStart + 0.5f * float(row) + 0.25f * float(half);
            const float y = half ? 0.5f * (StripHeight(row) + StripHeight(row + 1)) : StripHeight(row);
            for (float x : {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f})
            {
                if (half == 0 && std::fabs(x) == 1.0f)
                    continue; // inside a triangle
                check(flat, Ray(Vector3f(x, 30, z), Vector3f(0, -1, 0)), Vector3f(x, y, z));
                check(wall, Ray(Vector3f(30, 20 + x, z), Vector3f(-1, 0, 0)), Vector3f(10 - y, 20 + x, z));
                ++rays;
            }
        }
    EXPECT_EQ(rays, kRows * 3 + (kRows - 1) * 5);
    // Slanting onto a seam, and onto the far corner from below.
    const float slant = std::sqrt(0.5f);
    const float seam = kStart + 0.5f * 1100, seamY = StripHeight(1100);
    check(flat, Ray(Vector3f(0, seamY + 10, seam - 10), Vector3f(0, -slant, slant)), Vector3f(0, seamY, seam));
    const float end = kStart + 600, endY = StripHeight(kRows - 1);
    check(flat, Ray(Vector3f(2, endY - 3, end - 3), Vector3f(0, slant, slant)), Vector3f(2, endY, end));

    // A millimetre off its sides and ends, both ways.
    for (const Vector3f& at : {Vector3f(2.001f, 0, kStart + 300), Vector3f(-2.001f, 0, kStart + 0.5f),
                               Vector3f(0, 0, kStart - 0.001f), Vector3f(1, 0, end + 0.001f)})
    {
        SCOPED_TRACE(testing::Message() << "off at " << at.x << "," << at.z);
        const Ray down(Vector3f(at.x, 30, at.z), Vector3f(0, -1, 0));
        EXPECT_EQ(QueriesHitting(down, kRayInfinity, kAllLayers), 0);
        RaycastHit hit;
        EXPECT_FALSE(flat.Raycast(down, kRayInfinity, hit));
        EXPECT_EQ(QueriesHitting(Ray(Vector3f(30, 20 + at.x, at.z), Vector3f(-1, 0, 0)), kRayInfinity, kAllLayers), 0);
    }
    // Stopping short of it, and away from it.
    const Ray down(Vector3f(0, 30, seam), Vector3f(0, -1, 0));
    RaycastHit hit;
    EXPECT_FALSE(flat.Raycast(down, 29.99f - seamY, hit));
    EXPECT_TRUE(flat.Raycast(down, 30.01f - seamY, hit));
    EXPECT_FALSE(flat.Raycast(Ray(Vector3f(0, 30, seam), Vector3f(0, 1, 0)), kRayInfinity, hit));
}

// A bumpy grid turned off the axes: a ray aimed at any corner or edge
// midpoint of any triangle (the grid's rim, its shared edges and vertices)
// arrives within rounding of it, on either side of the edge, and must hit.
// Five millimetres out past the rim it misses.
TEST_F(RaycastTest, RaysAtTheEdgesAndCornersOfATurnedMeshHitIt)
{
    std::vector<Vector3f> points;
    std::vector<uint32_t> indices;
    MakeGrid(3, 2, 0.8f, points, indices);
    for (size_t k = 0; k < points.size(); ++k)
        points[k].y = 0.1f * float((k * 7) % 5) - 0.2f;
    MeshCollider& collider = MeshColliderWith(MakeMesh(points, indices));
    Transform& transform = TransformOf(*collider.GetGameObject());
    transform.SetPosition(Vector3f(37.3f, -12.9f, 61.7f));
    transform.SetRotation(AxisAngleToQuaternion(NormalizeVector3(Vector3f(1, 2, 3)), 0.9f));
    const Vector3f up = transform.TransformDirection(Vector3f(0, 1, 0));
    const Vector3f across = transform.TransformDirection(Vector3f(0.6f, 0, 0.8f));

    int rays = 0;
    for (size_t t = 0; t < indices.size(); t += 3)
        for (int k = 0; k < 3; ++k)
        {
            const Vector3f a = points[indices[t + size_t(k)]];
            const Vector3f b = points[indices[t + size_t((k + 1) % 3)]];
            for (const Vector3f& local : {a, 0.5f * (a + b)})
            {
                const Vector3f target = transform.TransformPoint(local);
                for (const Vector3f& offset : {4.0f * up + 1.5f * across, -3.0f * up - 2.0f * across})
                {
                    const Ray ray(target + offset, NormalizeVector3(-1.0f * offset));
                    SCOPED_TRACE(testing::Message()
                                 << "triangle " << t / 3 << " at " << local.x << "," << local.y << "," << local.z
                                 << (offset.y > 0 ? " from above" : " from below"));
                    RaycastHit hit;
                    ASSERT_TRUE(m_Manager->Raycast(ray, kRayInfinity, hit, kAllLayers));
                    EXPECT_EQ(hit.collider, &collider);
                    EXPECT_TRUE(Near(hit.point, target, 1e-4f));
                    // The triangle named holds the point.
                    ASSERT_GE(hit.faceID, 0);
                    ASSERT_LT(size_t(hit.faceID) * 3, indices.size());
                    const Vector2f weights = hit.barycentricCoordinate;
                    EXPECT_GE(weights.x, -1e-3f);
                    EXPECT_GE(weights.y, -1e-3f);
                    EXPECT_LE(weights.x + weights.y, 1 + 1e-3f);
                    Vector3f corner[3];
                    for (int c = 0; c < 3; ++c)
                        corner[c] = transform.TransformPoint(points[indices[size_t(hit.faceID) * 3 + size_t(c)]]);
                    EXPECT_TRUE(Near(
                        target, corner[0] + weights.x * (corner[1] - corner[0]) + weights.y * (corner[2] - corner[0]),
                        1e-4f));
                    RaycastHit own;
                    EXPECT_TRUE(collider.Raycast(ray, kRayInfinity, own));
                    ++rays;
                }
            }
        }
    EXPECT_EQ(rays, 12 * 3 * 2 * 2);

    // Past the rim's middles and corners, in the grid's plane.
    for (const Vector3f& local : {Vector3f(1.205f, 0, 0), Vector3f(-1.205f, 0, 0), Vector3f(0, 0, 0.805f),
                                  Vector3f(0, 0, -0.805f), Vector3f(1.204f, 0, 0.804f)})
    {
        const Vector3f target = transform.TransformPoint(local);
        SCOPED_TRACE(testing::Message() << "off at " << local.x << "," << local.z);
        EXPECT_EQ(QueriesHitting(Ray(target + 4.0f * up, -1.0f * up), kRayInfinity, kAllLayers), 0);
    }
}

TEST_F(RaycastTest, TextureCoordinateFallsBackToTheFirstChannelOrZero)
{
    const Vector2f middle(0.5f, 0.2f);
    const Vector3f target(2.7f, 0.2f, 0);
    const auto coord = [&](const Collider* collider, int32_t face, int32_t set) {
        return RaycastHit::CalculateTextureCoord(collider, middle, target, face, set);
    };
    const auto isZero = [](const Vector2f& uv) { return uv.x == 0 && uv.y == 0; };

    // Set 1 without a second channel reads the first.
    MeshCollider& firstOnly = MeshColliderWith(TwoQuadMesh(true, false));
    const Vector2f uv = coord(&firstOnly, 2, 1);
    EXPECT_NEAR(uv.x, UV0At(target).x, 1e-5f);
    EXPECT_NEAR(uv.y, UV0At(target).y, 1e-5f);

    // No UVs, a box, no collider, faces the mesh does not have.
    MeshCollider& noUV = MeshColliderWith(TwoQuadMesh(false, false));
    EXPECT_TRUE(isZero(coord(&noUV, 2, 0)));
    EXPECT_TRUE(isZero(coord(&noUV, 2, 1)));
    EXPECT_TRUE(isZero(coord(&Box(Vector3f(9, 9, 9)), 0, 0)));
    EXPECT_TRUE(isZero(coord(nullptr, 0, 0)));
    EXPECT_TRUE(isZero(coord(&firstOnly, 4, 0)));
    EXPECT_TRUE(isZero(coord(&firstOnly, -1, 0)));
}

TEST_F(RaycastTest, BodyChildrenAreTestedOneByOneWithTheirOwnLayers)
{
    GameObject& body = Make("body", {"Rigidbody"});
    Get<Rigidbody>(body).SetUseGravity(false);
    BoxCollider& nearChild = Box(Vector3f(0, 0, 1), 2, 1, &body);
    BoxCollider& farChild = Box(Vector3f(0, 0, 4), 0, 1, &body);
    ASSERT_EQ(nearChild.GetRigidbody(), &Get<Rigidbody>(body));
    ASSERT_EQ(&nearChild.GetShape()->getActor(), &farChild.GetShape()->getActor());

    RaycastHit hit;
    ASSERT_TRUE(m_Manager->Raycast(kAlongZ, kRayInfinity, hit, -5));
    EXPECT_EQ(hit.collider, &farChild);
    EXPECT_EQ(hit.collider->GetRigidbody(), &Get<Rigidbody>(body));
    EXPECT_TRUE(Near(hit.point, Vector3f(0, 0, 3.5f)));
    ASSERT_TRUE(m_Manager->Raycast(kAlongZ, kRayInfinity, hit, kAllLayers));
    EXPECT_EQ(hit.collider, &nearChild);
    ASSERT_EQ(m_Manager->RaycastAll(kAlongZ, kRayInfinity, -5).size(), 1u);
    EXPECT_EQ(m_Manager->RaycastAll(kAlongZ, kRayInfinity, kAllLayers).size(), 2u);

    // The hooks for code below physics answer as the manager does.
    GameManager& hooks = *m_Manager;
    for (int32_t mask : {-5, kAllLayers, 1 << 2, 1 << 5, 0})
    {
        RaycastHit full;
        const bool hits = m_Manager->Raycast(kAlongZ, kRayInfinity, full, mask);
        EXPECT_EQ(m_Manager->RaycastAnyShape(kAlongZ, kRayInfinity, mask), hits) << mask;
        EXPECT_EQ(hooks.RaycastAny(kAlongZ, kRayInfinity, mask), hits) << mask;
        WorldRaycastHit world;
        EXPECT_EQ(hooks.Raycast(kAlongZ, kRayInfinity, world, mask), hits) << mask;
        if (hits)
        {
            EXPECT_EQ(world.collider, full.collider) << mask;
            EXPECT_TRUE(Near(world.point, full.point)) << mask;
            EXPECT_TRUE(Near(world.normal, full.normal)) << mask;
        }
    }
}
} // namespace
