// Mesh colliders: shared and private kit meshes, their release, the
// reactions to scale, parent, mesh and field changes, and collisions with
// triangle and convex mesh shapes.
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/Dynamics/MeshTestSupport.h"

#include <atomic>
#include <cmath>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
// Counts the cooks reported to CountCook, which the fixture installs as the kit's cook observer.
// This lets a test tell a shape that was merely rebuilt, where the count stands still, from a mesh
// that was cooked again. Being atomic, it would also take counts from another thread without a
// race.
std::atomic<int> gCooks{0};
void CountCook(bool /*convex*/)
{
    ++gCooks;
}

class MeshColliderTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        // The counter is cleared after the base set-up and before the observer goes in, so each
        // test starts from 0 and may compare against absolute numbers.
        DynamicsTest::SetUp();
        gCooks = 0;
        SetKitCookObserverForTests(&CountCook);
    }
    void TearDown() override
    {
        // The observer comes out before the base tear-down, so nothing released or rebuilt there
        // is counted and it does not stay installed after the test.
        SetKitCookObserverForTests(nullptr);
        DynamicsTest::TearDown();
    }

    // A one-cell grid gives two triangles lying flat at y 0 around the origin. Size 2 puts the
    // corners at plus and minus 1 in x and z, so a collider scaled by 2 must show a maximum of (2,
    // 0, 2).
    static Mesh& Quad(float size)
    {
        std::vector<Vector3f> points;
        std::vector<uint32_t> indices;
        MakeGrid(1, 1, size, points, indices);
        return MakeMesh(points, indices);
    }
    static Mesh& Cube()
    {
        std::vector<Vector3f> points;
        std::vector<uint32_t> indices;
        MakeCube(points, indices);
        return MakeMesh(points, indices);
    }
    // The object must already have a MeshCollider. On an active object SetSharedMesh builds the
    // shape at once, so a scale or flag meant for the first cook has to be set before this call.
    static MeshCollider& WithMesh(GameObject& gameObject, Mesh& mesh)
    {
        MeshCollider& collider = Get<MeshCollider>(gameObject);
        collider.SetSharedMesh(PPtr<Mesh>(&mesh));
        return collider;
    }
    // Counts every triangle mesh the kit holds, so the ones cached by a Mesh and the ones private
    // to a collider add up in this number.
    static uint32_t TriangleMeshes() { return GetPhysicsSDK()->getNbTriangleMeshes(); }
    static uint32_t ConvexMeshes() { return GetPhysicsSDK()->getNbConvexMeshes(); }
    static Vector3f PointsBoxMax(const MeshCollider& collider)
    {
        // Starts far below any coordinate used here, so the first point replaces it. GetKitMesh is
        // untyped and the cast below assumes a triangle mesh, so this helper must not be called
        // for a convex collider.
        Vector3f max(-1e30f, -1e30f, -1e30f);
        for (const Vector3f& p : static_cast<const KitTriangleMesh*>(collider.GetKitMesh())->getPoints())
            max = Vector3f(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
        return max;
    }
};
} // namespace

TEST_F(MeshColliderTest, UnscaledCollidersShareOneKitMeshAndReleasingOneReleasesNone)
{
    Mesh& mesh = Quad(2);
    MeshCollider& a = WithMesh(Make("a", {"MeshCollider"}), mesh);
    MeshCollider& b = WithMesh(Make("b", {"MeshCollider"}), mesh);
    ASSERT_NE(a.GetShape(), nullptr);
    ASSERT_NE(b.GetShape(), nullptr);
    EXPECT_TRUE(a.UsesSharedKitMesh());
    EXPECT_EQ(a.GetKitMesh(), b.GetKitMesh());
    EXPECT_EQ(a.GetKitMesh(), mesh.GetTrianglePhysicsMesh());
    EXPECT_EQ(a.GetMeshInUse(), mesh.GetInstanceID());
    EXPECT_EQ(TriangleMeshes(), 1u);
    // One cook serves both colliders: the kit mesh made for the first is cached by the Mesh, and
    // the second picks it up from there.
    EXPECT_EQ(gCooks, 1);
    // Each shape is its own and names its own collider.
    EXPECT_NE(a.GetShape(), b.GetShape());
    EXPECT_EQ(a.GetShape()->userData, &a);

    // Neither the Cleanup nor the destroyed collider lowers the count, because the shared kit mesh
    // belongs to the Mesh, which outlives both.
    a.Cleanup();
    EXPECT_EQ(a.GetShape(), nullptr);
    EXPECT_EQ(TriangleMeshes(), 1u);
    ASSERT_TRUE(DestroyObjectChecked(&b));
    EXPECT_EQ(TriangleMeshes(), 1u);
}

TEST_F(MeshColliderTest, ScaledCollidersCookPrivateMeshesAndRecookOnAScaleChange)
{
    Mesh& mesh = Quad(2);
    WithMesh(Make("unscaled", {"MeshCollider"}), mesh);
    GameObject& scaled = Make("scaled", {"MeshCollider"});
    // The scale is set before the mesh is assigned, so the first shape is already built from a
    // private mesh.
    TransformOf(scaled).SetLocalScale(Vector3f(2, 2, 2));
    MeshCollider& collider = WithMesh(scaled, mesh);
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_FALSE(collider.UsesSharedKitMesh());
    EXPECT_EQ(TriangleMeshes(), 2u);
    EXPECT_TRUE(Near(PointsBoxMax(collider), Vector3f(2, 0, 2)));

    // The set-up has cooked already, so only the difference across the scale change counts.
    const int cooks = gCooks;
    // The change reaches the collider within this call: the new mesh is cooked and the old one
    // released without a simulation step in between.
    TransformOf(scaled).SetLocalScale(Vector3f(3, 3, 3));
    EXPECT_EQ(gCooks, cooks + 1);
    EXPECT_EQ(TriangleMeshes(), 2u); // the old private mesh went
    EXPECT_TRUE(Near(PointsBoxMax(collider), Vector3f(3, 0, 3)));

    // Back to unit scale: the shared mesh again, and no private one left.
    TransformOf(scaled).SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_TRUE(collider.UsesSharedKitMesh());
    EXPECT_EQ(TriangleMeshes(), 1u);

    // A second round of scaling shows that Cleanup releases the private mesh only: the count goes
    // from 2 to 1, and the one left is the shared mesh.
    TransformOf(scaled).SetLocalScale(Vector3f(2, 2, 2));
    EXPECT_EQ(TriangleMeshes(), 2u);
    collider.Cleanup();
    EXPECT_EQ(TriangleMeshes(), 1u);
}

TEST_F(MeshColliderTest, SetSharedMeshWithTheMeshInUseOrNoneEverBuiltDoesNothing)
{
    Mesh& mesh = Quad(2);
    MeshCollider& collider = WithMesh(Make("a", {"MeshCollider"}), mesh);
    // The mark is lost if the shape is rebuilt. Comparing pointers would prove less, since a new
    // shape could be given the address of the one just freed.
    MarkShape(collider.GetShape());
    collider.SetSharedMesh(PPtr<Mesh>(&mesh));
    EXPECT_TRUE(IsMarked(collider.GetShape()));

    // Inactive: the reference is stored, no shape is built, the mesh in use stays 0.
    GameObject& idle = Make("idle", {"MeshCollider"});
    idle.Deactivate(0);
    MeshCollider& stored = WithMesh(idle, mesh);
    EXPECT_EQ(stored.GetShape(), nullptr);
    EXPECT_EQ(stored.GetMeshInUse(), 0);
    // The mesh in use is still 0, so an empty reference counts as no change and the reference
    // stored before stays. Code that wants to clear the mesh of an idle collider can't rely on
    // this setter.
    stored.SetSharedMesh(PPtr<Mesh>());
    EXPECT_EQ(stored.GetSharedMesh(), PPtr<Mesh>(&mesh));
}

TEST_F(MeshColliderTest, DeletingTheMeshReleasesTheShapesAndTheKitMeshes)
{
    Mesh& mesh = Quad(2);
    MeshCollider& shared = WithMesh(Make("shared", {"MeshCollider"}), mesh);
    GameObject& scaled = Make("scaled", {"MeshCollider"});
    TransformOf(scaled).SetLocalScale(Vector3f(2, 2, 2));
    MeshCollider& priv = WithMesh(scaled, mesh);
    // Going convex adds the Mesh's cached hull but keeps its cached triangle mesh. With the
    // private mesh that leaves three kit meshes for the deletion to release.
    shared.SetConvex(true);
    ASSERT_NE(shared.GetShape(), nullptr);
    EXPECT_EQ(ConvexMeshes(), 1u);
    EXPECT_EQ(TriangleMeshes(), 2u); // the mesh's own, and the private one

    // Both colliders have to let go of their shapes here, and the private mesh must go too,
    // although it is held by its collider and not by the Mesh.
    Object::Destroy(&mesh);
    EXPECT_EQ(shared.GetShape(), nullptr);
    EXPECT_EQ(priv.GetShape(), nullptr);
    EXPECT_EQ(ConvexMeshes(), 0u);
    EXPECT_EQ(TriangleMeshes(), 0u);
}

TEST_F(MeshColliderTest, FlagsReachTheShapeDescriptorOfEitherKind)
{
    Mesh& mesh = Cube();
    MeshCollider& collider = WithMesh(Make("a", {"MeshCollider"}), mesh);
    EXPECT_EQ(collider.GetShape()->getType(), kKitTriangleMeshShape);
    EXPECT_EQ(collider.GetShape()->desc().meshFlags, 0u);
    // The setter takes effect on the live shape at once. GetShape is asked again after each
    // change, because a rebuild makes a pointer taken earlier stale.
    collider.SetSmoothSphereCollisions(true);
    EXPECT_EQ(collider.GetShape()->desc().meshFlags, 1u);
    // A change of kind needs a new shape, and the smooth flag set before must carry over into its
    // descriptor.
    collider.SetConvex(true);
    ASSERT_NE(collider.GetShape(), nullptr);
    EXPECT_EQ(collider.GetShape()->getType(), kKitConvexMeshShape);
    EXPECT_EQ(collider.GetShape()->desc().meshFlags, 1u);
    EXPECT_EQ(collider.GetShape()->desc().meshPagingMode, 0u);
}

TEST_F(MeshColliderTest, AChangedMeshMakesNewCollidersCookPrivateMeshes)
{
    Mesh& mesh = Quad(2);
    MeshCollider& first = WithMesh(Make("first", {"MeshCollider"}), mesh);
    // Kept so that the checks after the vertex change can show that the cache was neither replaced
    // nor cooked again.
    KitTriangleMesh* cached = mesh.GetTrianglePhysicsMesh();
    ASSERT_NE(cached, nullptr);
    EXPECT_FALSE(mesh.IsPhysicsDataStale());

    std::vector<Vector3f> points = mesh.GetVertices();
    for (Vector3f& p : points)
        p.y = 1;
    // New vertices mark the physics data stale but leave the cached kit mesh alone, since the
    // first collider's shape still stands on it. A stale cache is not shared with new colliders,
    // so the second cooks its own from the moved points: y is 1 there and still 0 in the cache.
    ASSERT_TRUE(mesh.SetVertices(points.data(), int(points.size())));
    EXPECT_TRUE(mesh.IsPhysicsDataStale());

    MeshCollider& second = WithMesh(Make("second", {"MeshCollider"}), mesh);
    EXPECT_FALSE(second.UsesSharedKitMesh());
    EXPECT_EQ(PointsBoxMax(second).y, 1);
    EXPECT_EQ(mesh.GetTrianglePhysicsMesh(), cached);
    EXPECT_EQ(cached->getPoints()[0].y, 0);
    EXPECT_EQ(first.GetKitMesh(), cached);
    EXPECT_EQ(TriangleMeshes(), 2u);
}

TEST_F(MeshColliderTest, AChangeOfBodyRebuildsTheShapeOverTheSameKitMesh)
{
    Mesh& mesh = Cube();
    GameObject& body = Make("body", {"Rigidbody"});
    GameObject& child = Make("child", {"MeshCollider"});
    MeshCollider& collider = WithMesh(child, mesh);
    collider.SetConvex(true);
    ASSERT_EQ(collider.GetRigidbody(), nullptr);
    // At unit scale this is the hull cached by the Mesh. The new parent is unscaled too, so the
    // move must end on the same pointer.
    void* kitMesh = collider.GetKitMesh();

    // A parent change onto a body: the shape moves onto the body's actor.
    TransformOf(child).SetParent(&TransformOf(body), kWorldPositionStays);
    EXPECT_EQ(collider.GetRigidbody(), &Get<Rigidbody>(body));
    EXPECT_EQ(collider.GetKitMesh(), kitMesh);

    // A private mesh is rebuilt on again without cooking when the body
    // re-creates its shapes.
    TransformOf(child).SetLocalScale(Vector3f(0.5f, 0.5f, 0.5f));
    ASSERT_FALSE(collider.UsesSharedKitMesh());
    void* privateMesh = collider.GetKitMesh();
    MarkShape(collider.GetShape());
    const int cooks = gCooks;
    Get<Rigidbody>(body).SetCollisionDetectionMode(1);
    ASSERT_NE(collider.GetShape(), nullptr);
    // The lost mark shows that the shape really is a new one. Without this check, the equal mesh
    // pointer and cook count below would also hold if nothing had been rebuilt.
    EXPECT_FALSE(IsMarked(collider.GetShape()));
    EXPECT_EQ(collider.GetKitMesh(), privateMesh);
    EXPECT_EQ(gCooks, cooks);
    // The Mesh's cached hull and the half-size private one. A third would mean that the rebuild
    // had cooked again without releasing the old mesh.
    EXPECT_EQ(ConvexMeshes(), 2u);
}

TEST_F(MeshColliderTest, AddedAtRunTimeItTakesTheMeshFiltersMesh)
{
    Mesh& mesh = Quad(2);
    GameObject& object = Make("object", {"MeshFilter"});
    // The filter needs its mesh before the collider is added, because the collider takes it over
    // while being added.
    Get<MeshFilter>(object).SetSharedMesh(PPtr<Mesh>(&mesh));
    std::string error;
    auto* collider = static_cast<MeshCollider*>(AddComponentByName(object, "MeshCollider", &error));
    ASSERT_NE(collider, nullptr) << error;
    EXPECT_EQ(collider->GetSharedMesh(), PPtr<Mesh>(&mesh));
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_FALSE(collider->GetConvex());
    EXPECT_FALSE(collider->GetSmoothSphereCollisions());
}

TEST_F(MeshColliderTest, AfterLoadRebuildsAShapeThatDiffersFromTheLoadedFlags)
{
    Mesh& mesh = Cube();
    MeshCollider& live = WithMesh(Make("live", {"MeshCollider"}), mesh);
    ASSERT_EQ(live.GetShape()->getType(), kKitTriangleMeshShape);

    // Fields as a file would bring them: convex and smooth over the same mesh.
    auto* stored = static_cast<MeshCollider*>(Object::CreateByClassID(CLASS_MeshCollider, 0, nullptr, 0));
    stored->ResetToDefaults();
    stored->SetConvex(true);
    stored->SetSmoothSphereCollisions(true);
    // This collider has no GameObject yet, so the mesh is only recorded and no shape is built. It
    // serves purely as a source of field values.
    stored->SetSharedMesh(PPtr<Mesh>(&mesh));
    ASSERT_EQ(stored->GetShape(), nullptr);
    // The owner is among the fields written, so it is pointed at the live collider's object;
    // otherwise reading the bytes back would detach that collider. It is cleared after the write,
    // so that the stored collider does not go on claiming the object.
    stored->GetGameObjectReference() = live.GetGameObject();
    BlockMemoryCacher cache;
    BinaryWriter writer(0, 0);
    writer.GetCacheWriter().Init(cache);
    stored->VirtualWriteFields(writer);
    // The writer has to finish before the reader asks for the cache's size, so that all the
    // written bytes are counted.
    writer.GetCacheWriter().Finish();
    stored->GetGameObjectReference() = nullptr;
    BinaryReader reader(0);
    reader.GetCacheReader().Init(cache, 0, cache.GetSize());
    // Reading changes the fields but not the shape. The collider is now convex by its flag and
    // still a triangle mesh by its shape, which is the mismatch AfterLoad must notice.
    live.VirtualReadFields(reader);
    ASSERT_TRUE(live.GetConvex());
    ASSERT_EQ(live.GetShape()->getType(), kKitTriangleMeshShape);

    live.AfterLoad(0);
    ASSERT_NE(live.GetShape(), nullptr);
    EXPECT_EQ(live.GetShape()->getType(), kKitConvexMeshShape);
    EXPECT_EQ(live.GetShape()->desc().meshFlags, 1u);
}

// ---- Collisions

TEST_F(MeshColliderTest, ABoxDroppedOnAMeshQuadRestsOnIt)
{
    Mesh& mesh = Quad(10);
    WithMesh(Make("ground", {"MeshCollider"}), mesh);
    GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
    TransformOf(box).SetPosition(Vector3f(0.3f, 2, -0.2f));
    Get<Rigidbody>(box).SetVelocity(Vector3f(0, 0, 0));
    KitActor* actor = Get<Rigidbody>(box).GetActor();
    ASSERT_NE(actor, nullptr);
    Step(150);
    // The box is 1 m high, so its centre comes to rest 0.5 above the quad at y 0.
    EXPECT_NEAR(actor->getGlobalPosition().y, 0.5f, 0.05f);
    // It landed across the quad's inner edge, whose contacts tip it a little.
    EXPECT_NEAR(actor->getGlobalPosition().x, 0.3f, 0.15f);
    EXPECT_LT(Magnitude(actor->getLinearVelocity()), 0.05f);
}

TEST_F(MeshColliderTest, ASphereRollsAcrossTheInnerEdgeOfASmoothMeshWithoutBumps)
{
    // Two triangles of a 10 m quad meeting along the diagonal x + z = 0.
    Mesh& mesh = Quad(10);
    MeshCollider& ground = WithMesh(Make("ground", {"MeshCollider"}), mesh);
    ground.SetSmoothSphereCollisions(true);
    GameObject& ball = Make("ball", {"Rigidbody", "SphereCollider"});
    // The ball starts touching the ground on one side of the diagonal, with x + z at -2.7. Rolling
    // along x at z 0.3, it meets the edge at x -0.3.
    TransformOf(ball).SetPosition(Vector3f(-3, 0.5f, 0.3f));
    KitActor* actor = Get<Rigidbody>(ball).GetActor();
    ASSERT_NE(actor, nullptr);
    actor->setLinearVelocity(Vector3f(2, 0, 0));
    // Rolling without slip at 2 m/s on a radius of 0.5 takes 2 / 0.5 = 4 rad/s, negative about z
    // for motion towards positive x. Friction then has no slip to correct.
    actor->setAngularVelocity(Vector3f(0, 0, -4));
    Step(20); // the first touch settles
    float worst = 0;
    for (int i = 0; i < 80; ++i)
    {
        Step();
        // A bump lasts only a moment, so the largest vertical speed of any step is kept, up or
        // down; the final velocity alone could miss it.
        worst = std::max(worst, std::fabs(actor->getLinearVelocity().y));
    }
    EXPECT_GT(actor->getGlobalPosition().x, 0.5f); // it crossed the edge
    EXPECT_LT(worst, 0.01f);
}

TEST_F(MeshColliderTest, ABodyWithAConvexMeshColliderRestsOnItsHull)
{
    Mesh& ground = Quad(10);
    WithMesh(Make("ground", {"MeshCollider"}), ground);
    Mesh& cube = Cube();
    GameObject& body = Make("body", {"Rigidbody", "MeshCollider"});
    TransformOf(body).SetPosition(Vector3f(0, 3, 0));
    MeshCollider& hull = Get<MeshCollider>(body);
    // Convex is set before the mesh, so the first shape built for this moving body is already the
    // hull.
    hull.SetConvex(true);
    hull.SetSharedMesh(PPtr<Mesh>(&cube));
    ASSERT_NE(hull.GetShape(), nullptr);
    KitActor* actor = Get<Rigidbody>(body).GetActor();
    Step(150);
    // The hull's half height, give or take the kit's margin.
    EXPECT_NEAR(actor->getGlobalPosition().y, 0.5f, 0.05f);
    // The hull's volume at density 1, and about a unit cube's inertia (1/6,
    // the kit's margin added), not the unit inertia of a body without solid shapes.
    EXPECT_NEAR(actor->getMass(), 1.0f, 1e-4f);
    // A unit cube of mass 1 has an inertia of about 0.167, inside the accepted 0.15 to 0.25, while
    // a unit inertia of 1 would fall far outside.
    EXPECT_NEAR(actor->getMassSpaceInertiaTensor().x, 0.2f, 0.05f);
}

// The kit and its scenes go at shutdown after every object, but the kit takes
// them in either order: whatever it releases first, no component is left
// holding what went with it.
TEST_F(MeshColliderTest, TheKitReleasedBeforeMeshesAndJointsLeavesThemNothingFreed)
{
    Mesh& mesh = Quad(4);
    GameObject& ground = Make("ground", {"MeshCollider"});
    MeshCollider& collider = WithMesh(ground, mesh);
    // The cache must be filled before the kit goes, or there would be no old pointer for the Mesh
    // to be left holding.
    ASSERT_NE(mesh.GetTrianglePhysicsMesh(), nullptr);
    GameObject& door = Make("door", {"Rigidbody", "BoxCollider", "HingeJoint"});
    TransformOf(door).SetPosition(Vector3f(0, 2, 0));
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(door);
    hinge.Create();
    ASSERT_NE(hinge.GetKitJoint(), nullptr);

    // The components live on while their actors, shapes and joint go with the kit. Each must have
    // its pointer cleared here, since later calls such as Deactivate would otherwise work on freed
    // memory.
    PhysicsManager::CleanupPhysics();
    EXPECT_EQ(hinge.GetKitJoint(), nullptr);
    EXPECT_EQ(Get<Rigidbody>(door).GetActor(), nullptr);
    EXPECT_EQ(Get<BoxCollider>(door).GetShape(), nullptr);
    EXPECT_EQ(collider.GetShape(), nullptr);

    // A new kit: the mesh cooks a kit mesh of its own again, and the
    // components come back on it.
    PhysicsManager::InitializePhysics();
    ASSERT_NE(GetPhysicsSDK(), nullptr);
    // Going inactive and active again makes the collider build its shape on the new kit. It also
    // runs Deactivate on a component whose shape is already gone.
    ground.Deactivate(Velto::kNormalDeactivate);
    ground.Activate();
    ASSERT_NE(collider.GetShape(), nullptr);
    // The Mesh must not hand out the pointer it cached from the old kit. The count of 1 shows that
    // the mesh in use was made in the new one.
    EXPECT_EQ(collider.GetKitMesh(), mesh.GetTrianglePhysicsMesh());
    EXPECT_EQ(TriangleMeshes(), 1u);
    door.Deactivate(Velto::kNormalDeactivate);
    door.Activate();
    EXPECT_NE(hinge.GetKitJoint(), nullptr);
    EXPECT_NE(Get<BoxCollider>(door).GetShape(), nullptr);
    Step(5);

    // The other order: the components and the mesh first, then the kit.
    DestroyGameObjectHierarchy(door);
    // The mesh goes while the ground's collider still uses it, so the count reaches 0 only if that
    // collider lets go as well.
    ASSERT_TRUE(DestroyObjectChecked(&mesh));
    EXPECT_EQ(TriangleMeshes(), 0u);
    DestroyGameObjectHierarchy(ground);
    PhysicsManager::CleanupPhysics();
    // Leaves a kit running, so the fixture's tear-down finds the same state as after any other
    // test.
    PhysicsManager::InitializePhysics();
}
