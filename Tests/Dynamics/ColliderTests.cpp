// The collider base and the box, sphere and capsule colliders: shape life
// through enabling, contact groups, layers, triggers, materials, bounds, the
// scale rules, the continuous-collision skeletons, poses and their refusal,
// and ignoring pairs.
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
// Exercises box, sphere and capsule colliders end to end: each test builds game objects through
// the shared fixture, changes collider or transform fields, and reads the result back from the kit
// shape, the kit actor, the body or a log entry. Much of it turns on which setters update the live
// shape and which changes replace it, so a shape pointer is fetched again after such a change.
// Expected numbers are worked out by hand from size, scale and centre. Tests that check a log
// entry's origin install an observer which fills one shared list, so they clear that list first
// and remove the observer before asserting.
constexpr float kColliderNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kColliderInf = std::numeric_limits<float>::infinity();

// Every entry with where it was logged from.
struct LoggedAt
{
    // Message and file are held as strings of their own, so an entry can be checked after the
    // logging call has returned.
    std::string message;
    std::string file;
    int32_t line;
    int32_t context;
};
// The list is a function-local static and outlives a single test. A test that counts entries has
// to clear it first, or it also counts those left by an earlier one.
std::vector<LoggedAt>& Logged()
{
    static std::vector<LoggedAt> entries;
    return entries;
}
// A plain function has no fixture to write to, which is why the entries go through Logged().
void Observe(const LogEntryView& entry)
{
    Logged().push_back({entry.message, entry.file, entry.line, entry.contextInstanceID});
}

class ColliderTest : public DynamicsTest
{
};
} // namespace

// The mark tells a kept shape from a new one. Comparing addresses would not do, since a new shape
// may be allocated where the released one was.
TEST_F(ColliderTest, EnablingReleasesAndRecreatesTheShapeOnlyOnAChange)
{
    GameObject& object = Make("object", {"BoxCollider"});
    BoxCollider& box = Get<BoxCollider>(object);
    MarkShape(box.GetShape());
    box.SetEnabled(true);
    EXPECT_TRUE(IsMarked(box.GetShape()));
    // Taken while the collider is enabled, so disabling must show one static shape fewer and
    // enabling must bring back exactly this number.
    const uint32_t statics = GetPhysicsScene()->getNbStaticShapes();
    box.SetEnabled(false);
    EXPECT_EQ(box.GetShape(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbStaticShapes(), statics - 1);
    // Disabling twice must be harmless: there is no shape left to release the second time.
    box.SetEnabled(false);
    EXPECT_EQ(box.GetShape(), nullptr);
    box.SetEnabled(true);
    EXPECT_NE(box.GetShape(), nullptr);
    EXPECT_FALSE(IsMarked(box.GetShape()));
    EXPECT_EQ(GetPhysicsScene()->getNbStaticShapes(), statics);
}

// The group comes from the listener's mask: 0 gives group 0, bit 2 alone gives 1, and bit 1 gives
// 2 whether or not bit 2 is set, as mask 3 shows.
TEST_F(ColliderTest, StaticContactGroupFollowsTheReceiversOnTheGameObject)
{
    struct Case
    {
        int32_t mask;
        uint16_t group;
    };
    const Case cases[] = {{0, 0}, {2, 1}, {1, 2}, {3, 2}};
    for (const Case& c : cases)
    {
        GameObject& object = Make("object", {"SphereCollider"});
        ContactListener* listener =
            static_cast<ContactListener*>(Object::CreateByClassID(kContactListenerClassID, 0, nullptr, 0));
        // The mask is set before the listener is added, so the group worked out for the already
        // living shape sees its final value.
        listener->mask = c.mask;
        object.AddComponentInternal(listener);
        SphereCollider& sphere = Get<SphereCollider>(object);
        ASSERT_NE(sphere.GetShape(), nullptr);
        EXPECT_EQ(sphere.GetShape()->getActor().getGroup(), c.group) << c.mask;
        // A shape created later asks the game object too.
        sphere.SetEnabled(false);
        sphere.SetEnabled(true);
        EXPECT_EQ(sphere.GetShape()->getActor().getGroup(), c.group) << c.mask;
    }
    // On a body the body decides.
    GameObject& moving = Make("moving", {"Rigidbody", "BoxCollider"});
    ContactListener* listener =
        static_cast<ContactListener*>(Object::CreateByClassID(kContactListenerClassID, 0, nullptr, 0));
    listener->mask = 1;
    moving.AddComponentInternal(listener);
    // Here the group is read from the body's own actor. Mask 1 gives 2, the same result as for a
    // static collider.
    EXPECT_EQ(Get<Rigidbody>(moving).GetActor()->getGroup(), 2);
}

TEST_F(ColliderTest, LayersTriggersAndMaterialsReachTheLiveShape)
{
    GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
    BoxCollider& box = Get<BoxCollider>(object);
    object.SetLayer(9);
    EXPECT_EQ(box.GetShape()->getGroup(), 9);

    // With this setting off, a trigger must carry the raycast-disabling flag besides the trigger
    // bits. It is set before the collider becomes a trigger, so the flags are built from it.
    m_Manager->SetRaycastsHitTriggers(false);
    box.SetIsTrigger(true);
    EXPECT_TRUE(box.GetIsTrigger());
    // Masking and then comparing with the whole mask requires all of these bits to be set; a test
    // for non-zero would pass with just one of them.
    EXPECT_EQ(box.GetShape()->getFlags() & (kKitTriggerMask | kKitShapeDisableRaycasting),
              static_cast<uint32_t>(kKitTriggerMask | kKitShapeDisableRaycasting));
    box.SetIsTrigger(false);
    EXPECT_EQ(box.GetShape()->getFlags() & (kKitTriggerMask | kKitShapeDisableRaycasting), 0u);

    PhysicMaterial* material =
        static_cast<PhysicMaterial*>(Object::CreateByClassID(CLASS_PhysicMaterial, 0, nullptr, 0));
    // The material is made by hand, so defaults and the after-load step are run explicitly before
    // its index is read.
    material->ResetToDefaults();
    material->AfterLoad(kAfterLoadAttachedInactive);
    // Index 0 is what a collider without a material reports, as the end of this test shows. A
    // material that also had 0 would make the next comparison prove nothing.
    ASSERT_GT(material->GetMaterialIndex(), 0);
    box.SetMaterial(PPtr<PhysicMaterial>(material));
    EXPECT_EQ(box.GetShape()->getMaterial(), material->GetMaterialIndex());
    box.SetMaterial(PPtr<PhysicMaterial>());
    EXPECT_EQ(box.GetShape()->getMaterial(), 0);
}

// The only shape on the body is a child box 2 units up. As a trigger it adds no mass, so the
// centre of mass stays at the origin; as a solid it pulls the centre to (0, 2, 0) without any
// explicit call to recompute.
TEST_F(ColliderTest, TurningATriggerIntoASolidRecomputesTheBodyMass)
{
    GameObject& object = Make("object", {"Rigidbody"});
    GameObject& child = Make("child", {"BoxCollider"}, &object);
    TransformOf(child).SetLocalPosition(Vector3f(0, 2, 0));
    BoxCollider& box = Get<BoxCollider>(child);
    Rigidbody& body = Get<Rigidbody>(object);
    box.SetIsTrigger(true);
    EXPECT_TRUE(Near(body.GetCenterOfMass(), Vector3f(0, 0, 0)));
    box.SetIsTrigger(false);
    EXPECT_TRUE(Near(body.GetCenterOfMass(), Vector3f(0, 2, 0)));
}

TEST_F(ColliderTest, BoundsWithoutAShapeAreThePositionAndWithOneTheKitsBox)
{
    GameObject& object = Make("object", {"BoxCollider"});
    TransformOf(object).SetPosition(Vector3f(1, 2, 3));
    BoxCollider& box = Get<BoxCollider>(object);
    // Extents are half sizes, so (2, 4, 6) gives (1, 2, 3), which happens to equal the position.
    box.SetSize(Vector3f(2, 4, 6));
    Vector3f center;
    Vector3f extent;
    box.GetBounds(center, extent);
    EXPECT_TRUE(Near(center, Vector3f(1, 2, 3)));
    EXPECT_TRUE(Near(extent, Vector3f(1, 2, 3), 1e-3f));
    // Without a shape the centre falls back to the transform's position and the extent must be
    // exactly zero, hence the tolerance of 0.
    box.SetEnabled(false);
    box.GetBounds(center, extent);
    EXPECT_TRUE(Near(center, Vector3f(1, 2, 3)));
    EXPECT_TRUE(Near(extent, Vector3f(0, 0, 0), 0));

    GameObject& capsuleObject = Make("capsule", {"CapsuleCollider"});
    CapsuleCollider& capsule = Get<CapsuleCollider>(capsuleObject);
    capsule.SetHeight(4);
    // Direction 0 lays the capsule along X. The extent there is half the height, 4 / 2 = 2, and
    // the default radius 0.5 on the other two axes.
    capsule.SetDirection(0);
    capsule.GetBounds(center, extent);
    EXPECT_TRUE(Near(extent, Vector3f(2, 0.5f, 0.5f)));
    GameObject& sphereObject = Make("sphere", {"SphereCollider"});
    // The centre is scaled per axis, so y 1 becomes 4, while the radius takes the largest axis:
    // 0.5 * 4 = 2 in all three directions.
    TransformOf(sphereObject).SetLocalScale(Vector3f(1, 4, 1));
    Get<SphereCollider>(sphereObject).SetCenter(Vector3f(0, 1, 0));
    Get<SphereCollider>(sphereObject).GetBounds(center, extent);
    EXPECT_TRUE(Near(center, Vector3f(0, 4, 0)));
    EXPECT_TRUE(Near(extent, Vector3f(2, 2, 2)));
}

// Signs of the scale are dropped and kit dimensions are half extents for boxes. A capsule's radius
// scales by the larger of X and Z and its height by Y, whatever its direction; the kit height is
// then that height less two radii. For "capsule along x" this gives radius 0.5 * 2 = 1 and height
// 3 * 1 - 2 = 1; for "capsule mirrored", 2 * 4 - 1 = 7. A result of zero is raised to 1e-5, as
// with the unit capsule, where 1 - 2 * 0.5 leaves nothing.
TEST_F(ColliderTest, ScaleTurnsFieldsIntoKitDimensions)
{
    struct Case
    {
        const char* name;
        const char* kind;
        Vector3f scale;
        float radius; // sphere and capsule
        float height; // capsule
        int32_t direction; // capsule
        Vector3f size; // box
        Vector3f expected; // box half extents, or (radius, height, 0)
    };
    const Case cases[] = {
        {"box mirrored", "BoxCollider", Vector3f(-2, 1, 1), 0, 0, 1, Vector3f(1, 1, 1), Vector3f(1, 0.5f, 0.5f)},
        {"box all mirrored", "BoxCollider", Vector3f(-1, -2, -3), 0, 0, 1, Vector3f(2, 2, 2), Vector3f(1, 2, 3)},
        {"sphere tall", "SphereCollider", Vector3f(1, 3, 1), 0.5f, 0, 1, Vector3f(), Vector3f(1.5f, 0, 0)},
        {"sphere zero", "SphereCollider", Vector3f(1, 1, 1), 0, 0, 1, Vector3f(), Vector3f(1e-5f, 0, 0)},
        {"sphere mirrored", "SphereCollider", Vector3f(-2, 1, 1), 0.5f, 0, 1, Vector3f(), Vector3f(1, 0, 0)},
        {"capsule unit", "CapsuleCollider", Vector3f(1, 1, 1), 0.5f, 1, 1, Vector3f(), Vector3f(0.5f, 1e-5f, 0)},
        {"capsule along x", "CapsuleCollider", Vector3f(2, 1, 1), 0.5f, 3, 0, Vector3f(), Vector3f(1, 1, 0)},
        {"capsule mirrored", "CapsuleCollider", Vector3f(-1, -4, 1), 0.5f, 2, 1, Vector3f(), Vector3f(0.5f, 7, 0)},
    };
    for (const Case& c : cases)
    {
        GameObject& object = Make(c.name, {});
        // Scaling comes before the collider is added, so even its first shape is made under the
        // scale being tested.
        TransformOf(object).SetLocalScale(c.scale);
        Collider* collider = static_cast<Collider*>(AddComponentByName(object, c.kind, nullptr));
        ASSERT_NE(collider, nullptr) << c.name;
        if (collider->GetClassID() == CLASS_BoxCollider)
            static_cast<BoxCollider*>(collider)->SetSize(c.size);
        if (collider->GetClassID() == CLASS_SphereCollider)
            static_cast<SphereCollider*>(collider)->SetRadius(c.radius);
        if (collider->GetClassID() == CLASS_CapsuleCollider)
        {
            CapsuleCollider* capsule = static_cast<CapsuleCollider*>(collider);
            capsule->SetRadius(c.radius);
            capsule->SetDirection(c.direction);
            capsule->SetHeight(c.height);
        }
        // Built afresh from the fields.
        collider->Recreate();
        const KitShape* shape = collider->GetShape();
        ASSERT_NE(shape, nullptr) << c.name;
        const KitShapeDesc& desc = shape->desc();
        // Spheres and capsules are packed into the same vector form as the table, with 0 for a
        // sphere's height. The tolerance of 1e-6 is finer than the 1e-5 minimum, so a dimension of
        // plain zero would fail.
        if (desc.type == kKitBoxShape)
            EXPECT_TRUE(Near(desc.dimensions, c.expected)) << c.name;
        else
            EXPECT_TRUE(
                Near(Vector3f(desc.radius, desc.type == kKitCapsuleShape ? desc.height : 0, 0), c.expected, 1e-6f))
                << c.name << " " << desc.radius << " " << desc.height;
    }
}

// Each kind has a fixed small mesh: 8 points and 12 triangles for the box, 6 and 8 for the sphere,
// 10 and 16 for the capsule. The argument 0.5 shrinks the box's half extents from (1, 2, 3) to
// (0.5, 1, 1.5) and the sphere's radius from 2 to 1. In the capsule only the radius shrinks: the
// kit height 8 - 4 = 4 keeps its rings at y 2 and -2, and the reduced radius 1 puts the poles at 3
// and -3.
TEST_F(ColliderTest, SkeletonsAreTheReducedMeshesOfEachKind)
{
    GameObject& object = Make("object", {"BoxCollider", "SphereCollider", "CapsuleCollider"});
    Get<BoxCollider>(object).SetSize(Vector3f(2, 4, 6));
    Get<SphereCollider>(object).SetRadius(2);
    Get<CapsuleCollider>(object).SetRadius(2);
    // Height is set after radius, because changing the radius alone leaves the kit height as it
    // was.
    Get<CapsuleCollider>(object).SetHeight(8);
    struct Case
    {
        Collider* collider;
        std::vector<Vector3f> points;
        std::vector<uint32_t> triangles;
    };
    const Case cases[] = {
        {&Get<BoxCollider>(object),
         {Vector3f(0.5f, -1, -1.5f), Vector3f(0.5f, -1, 1.5f), Vector3f(0.5f, 1, -1.5f), Vector3f(0.5f, 1, 1.5f),
          Vector3f(-0.5f, -1, -1.5f), Vector3f(-0.5f, -1, 1.5f), Vector3f(-0.5f, 1, -1.5f), Vector3f(-0.5f, 1, 1.5f)},
         {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3, 4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4, 2, 6}},
        {&Get<SphereCollider>(object),
         {Vector3f(0, -1, 0), Vector3f(-1, 0, 0), Vector3f(0, 0, -1), Vector3f(1, 0, 0), Vector3f(0, 0, 1),
          Vector3f(0, 1, 0)},
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4}},
        // Direction 1 turns by 180 degrees about X: y and z change sign.
        {&Get<CapsuleCollider>(object),
         {Vector3f(0, 3, 0), Vector3f(-1, 2, 0), Vector3f(0, 2, 1), Vector3f(1, 2, 0), Vector3f(0, 2, -1),
          Vector3f(-1, -2, 0), Vector3f(0, -2, 1), Vector3f(1, -2, 0), Vector3f(0, -2, -1), Vector3f(0, -3, 0)},
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3,
          3, 7, 8, 3, 8, 4, 4, 8, 5, 4, 5, 1, 9, 6, 5, 9, 7, 6, 9, 8, 7, 9, 5, 8}},
    };
    for (const Case& c : cases)
    {
        KitCCDSkeleton* skeleton = c.collider->CreateCCDSkeleton(0.5f);
        ASSERT_NE(skeleton, nullptr);
        ASSERT_EQ(skeleton->getPoints().size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_TRUE(Near(skeleton->getPoints()[i], c.points[i], 1e-5f)) << c.collider->GetClassID() << " " << i;
        // Indices are compared exactly, so the order of the triangles and their winding are part
        // of the contract.
        EXPECT_EQ(skeleton->getTriangles(), c.triangles) << c.collider->GetClassID();
        // The caller owns the skeleton and hands it back to the SDK after use.
        GetPhysicsSDK()->releaseCCDSkeleton(*skeleton);
    }
    // The capsule along X, moved by its centre.
    CapsuleCollider& capsule = Get<CapsuleCollider>(object);
    capsule.SetDirection(0);
    capsule.SetCenter(Vector3f(10, 0, 0));
    KitCCDSkeleton* turned = capsule.CreateCCDSkeleton(0.5f);
    // Points 0 and 9 are the two poles. They lie 3 from the centre, now along X, so a centre at x
    // 10 puts them at 13 and 7.
    EXPECT_TRUE(Near(turned->getPoints()[0], Vector3f(13, 0, 0), 1e-5f));
    EXPECT_TRUE(Near(turned->getPoints()[9], Vector3f(7, 0, 0), 1e-5f));
    GetPhysicsSDK()->releaseCCDSkeleton(*turned);
}

// A setter that returned early on an unchanged value would miss a transform that moved silently,
// and both the shape and the body's mass would stay at the old place.
TEST_F(ColliderTest, CentreSettersRefreshTheLivePoseEvenWithTheSameValue)
{
    GameObject& object = Make("object", {"Rigidbody"});
    GameObject& child = Make("child", {"SphereCollider"}, &object);
    SphereCollider& sphere = Get<SphereCollider>(child);
    sphere.SetCenter(Vector3f(0, 1, 0));
    EXPECT_TRUE(Near(sphere.GetShape()->getLocalPosition(), Vector3f(0, 1, 0)));
    // Moved without a message (as the write-back does), then the same centre again.
    TransformOf(child).SetPositionAndRotationSilently(Vector3f(3, 0, 0), Quaternionf(0, 0, 0, 1));
    sphere.SetCenter(Vector3f(0, 1, 0));
    // The child's new x of 3 plus the centre's y of 1.
    EXPECT_TRUE(Near(sphere.GetShape()->getLocalPosition(), Vector3f(3, 1, 0)));
    // The body's mass follows the moved shape.
    EXPECT_TRUE(Near(Get<Rigidbody>(object).GetCenterOfMass(), Vector3f(3, 1, 0)));
}

TEST_F(ColliderTest, CapsuleRadiusAloneLeavesTheKitHeightUntilHeightOrScaleChange)
{
    GameObject& object = Make("object", {"CapsuleCollider"});
    CapsuleCollider& capsule = Get<CapsuleCollider>(object);
    capsule.SetHeight(4);
    // Kit height is the full height less both caps: 4 - 2 * 0.5 = 3.
    EXPECT_FLOAT_EQ(capsule.GetShape()->desc().height, 3);
    capsule.SetRadius(1);
    EXPECT_FLOAT_EQ(capsule.GetShape()->desc().radius, 1);
    // With radius 1 the formula would give 2, but the radius setter does not touch the height, so
    // it stays at 3.
    EXPECT_FLOAT_EQ(capsule.GetShape()->desc().height, 3);
    // Setting the same height again is enough to bring in the new radius: 4 - 2 * 1 = 2.
    capsule.SetHeight(4);
    EXPECT_FLOAT_EQ(capsule.GetShape()->desc().height, 2);
    capsule.SetRadius(0.5f);
    TransformOf(object).SetLocalScale(Vector3f(1, 2, 1));
    // A scale change works out both dimensions again: 4 * 2 - 2 * 0.5 = 7.
    EXPECT_FLOAT_EQ(capsule.GetShape()->desc().height, 7);
}

TEST_F(ColliderTest, ANonFiniteCapsulePoseIsRefusedFromItsSourceLineAndKeepsThePose)
{
    GameObject& object = Make("object", {"Rigidbody"});
    GameObject& child = Make("child", {"CapsuleCollider"}, &object);
    CapsuleCollider& capsule = Get<CapsuleCollider>(child);
    capsule.SetCenter(Vector3f(0, 1, 0));
    // Copied by value before the bad centre is set, to compare against afterwards.
    const Vector3f before = capsule.GetShape()->getLocalPosition();
    Logged().clear();
    SetLogObserver(&Observe);
    capsule.SetCenter(Vector3f(kColliderNaN, 0, 0));
    // Removed before the assertions, since a fatal one leaves the test at once and would leave the
    // observer installed.
    SetLogObserver(nullptr);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].message, "Invalid parameter because it was infinity or nan.");
    // File and line are part of the expected entry, along with the capsule as its context, so the
    // refusal must be reported with exactly these values.
    EXPECT_EQ(Logged()[0].file, "Runtime/Dynamics/CapsuleCollider");
    EXPECT_EQ(Logged()[0].line, 242);
    EXPECT_EQ(Logged()[0].context, capsule.GetInstanceID());
    // Only the pose is refused: the shape still exists and sits where it was.
    EXPECT_TRUE(Near(capsule.GetShape()->getLocalPosition(), before));
}

TEST_F(ColliderTest, IllegalSizesMakeNoShapeAndSayWhy)
{
    GameObject& object = Make("object", {"BoxCollider"});
    BoxCollider& box = Get<BoxCollider>(object);
    // The bad size is set before the observer goes in, so anything the setter logs is not counted.
    // The single entry expected below comes from Recreate.
    box.SetSize(Vector3f(kColliderNaN, 1, 1));
    Logged().clear();
    SetLogObserver(&Observe);
    box.Recreate();
    SetLogObserver(nullptr);
    EXPECT_EQ(box.GetShape(), nullptr);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].message,
              "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.");
    EXPECT_EQ(Logged()[0].context, box.GetInstanceID());
}

TEST_F(ColliderTest, ScalingALiveColliderResizesItsShapeAndTheBodyMass)
{
    GameObject& object = Make("object", {"Rigidbody"});
    GameObject& left = Make("left", {"BoxCollider"}, &object);
    GameObject& right = Make("right", {"BoxCollider"}, &object);
    TransformOf(left).SetLocalPosition(Vector3f(-1, 0, 0));
    TransformOf(right).SetLocalPosition(Vector3f(1, 0, 0));
    Rigidbody& body = Get<Rigidbody>(object);
    EXPECT_TRUE(Near(body.GetCenterOfMass(), Vector3f(0, 0, 0)));
    TransformOf(right).SetLocalScale(Vector3f(3, 3, 3));
    EXPECT_TRUE(Near(Get<BoxCollider>(right).GetShape()->desc().dimensions, Vector3f(1.5f, 1.5f, 1.5f)));
    // Volumes 1 and 27.
    EXPECT_TRUE(Near(body.GetCenterOfMass(), Vector3f(26.0f / 28.0f, 0, 0), 1e-3f)) << body.GetCenterOfMass().x;
}

// The ground's top is at y 0.5 and b, kinematic so that it cannot be pushed, fills 0.5 to 1.5. A
// unit box therefore comes to rest with its centre at 2 on b, or at 1 on the ground.
TEST_F(ColliderTest, IgnoredPairsPassThroughUntilEitherShapeIsRecreated)
{
    GameObject& ground = Make("ground", {"BoxCollider"});
    Get<BoxCollider>(ground).SetSize(Vector3f(20, 1, 20));
    GameObject& b = Make("b", {"Rigidbody", "BoxCollider"});
    TransformOf(b).SetPosition(Vector3f(0, 1, 0));
    Get<Rigidbody>(b).SetIsKinematic(true);
    GameObject& a = Make("a", {"Rigidbody", "BoxCollider"});
    TransformOf(a).SetPosition(Vector3f(0, 3, 0));
    BoxCollider& boxA = Get<BoxCollider>(a);
    BoxCollider& boxB = Get<BoxCollider>(b);

    // Falling for 1.5 s: a rests on b (y 2) or, ignoring it, on the ground (y 1).
    const auto dropA = [&] {
        Get<Rigidbody>(a).SetPosition(Vector3f(0, 3, 0));
        Get<Rigidbody>(a).SetVelocity(Vector3f(0, 0, 0));
        // A body at rest sleeps through a teleport.
        Get<Rigidbody>(a).GetActor()->wakeUp();
        Step(75);
        return Get<Rigidbody>(a).GetPosition().y;
    };
    EXPECT_NEAR(dropA(), 2, 0.05f);
    m_Manager->IgnoreCollision(boxA, boxB, true);
    EXPECT_NEAR(dropA(), 1, 0.05f);
    m_Manager->IgnoreCollision(boxA, boxB, false);
    EXPECT_NEAR(dropA(), 2, 0.05f);
    m_Manager->IgnoreCollision(boxA, boxB, true);
    // Ignoring belongs to the pair of shapes, not to the colliders. A new shape for b starts
    // without it, and a lands on b again.
    boxB.Recreate();
    EXPECT_NEAR(dropA(), 2, 0.05f);

    LogCapture log;
    boxB.SetEnabled(false);
    // With b disabled there is no second shape to pair, so the call must log once and do nothing.
    // Nothing is remembered for later either: after enabling, a still rests on b.
    m_Manager->IgnoreCollision(boxA, boxB, true);
    EXPECT_EQ(log.Count("Ignore collision failed. Both colliders need to be activated when calling this "
                        "IgnoreCollision"),
              1);
    boxB.SetEnabled(true);
    EXPECT_NEAR(dropA(), 2, 0.05f);
}

// The mesh bounds have half extents (0.5, 2, 1.5). A box takes twice that, (1, 4, 3); a sphere the
// largest, 2; a capsule the larger of X and Z as radius, 1.5, and twice Y as height, 4. Each takes
// the bounds' centre. A mesh filter without a mesh leaves the defaults.
TEST_F(ColliderTest, NewCollidersFitTheMeshOrTakeTheirDefaults)
{
    const PPtr<Mesh> mesh(MakeMeshWithBounds(AABB(Vector3f(1, 2, 3), Vector3f(0.5f, 2, 1.5f)))->GetInstanceID());
    struct Case
    {
        const char* kind;
        bool withMesh;
        Vector3f size; // box: size; sphere: (radius, 0, 0); capsule: (radius, height, direction)
        Vector3f center;
    };
    const Case cases[] = {
        {"BoxCollider", true, Vector3f(1, 4, 3), Vector3f(1, 2, 3)},
        {"SphereCollider", true, Vector3f(2, 0, 0), Vector3f(1, 2, 3)},
        {"CapsuleCollider", true, Vector3f(1.5f, 4, 1), Vector3f(1, 2, 3)},
        {"BoxCollider", false, Vector3f(1, 1, 1), Vector3f(0, 0, 0)},
        {"SphereCollider", false, Vector3f(0.5f, 0, 0), Vector3f(0, 0, 0)},
        {"CapsuleCollider", false, Vector3f(0.5f, 1, 1), Vector3f(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        GameObject& object = Make(c.kind, {"MeshFilter"});
        // The mesh has to be in place before the collider is added, because the fit happens during
        // the add.
        if (c.withMesh)
            Get<MeshFilter>(object).SetSharedMesh(mesh);
        Collider* collider = static_cast<Collider*>(AddComponentByName(object, c.kind, nullptr));
        ASSERT_NE(collider, nullptr);
        Vector3f size;
        Vector3f center;
        if (collider->GetClassID() == CLASS_BoxCollider)
        {
            size = static_cast<BoxCollider*>(collider)->GetSize();
            center = static_cast<BoxCollider*>(collider)->GetCenter();
        }
        else if (collider->GetClassID() == CLASS_SphereCollider)
        {
            size = Vector3f(static_cast<SphereCollider*>(collider)->GetRadius(), 0, 0);
            center = static_cast<SphereCollider*>(collider)->GetCenter();
        }
        else
        {
            CapsuleCollider* capsule = static_cast<CapsuleCollider*>(collider);
            size = Vector3f(capsule->GetRadius(), capsule->GetHeight(), static_cast<float>(capsule->GetDirection()));
            center = capsule->GetCenter();
        }
        EXPECT_TRUE(Near(size, c.size)) << c.kind << " " << c.withMesh;
        EXPECT_TRUE(Near(center, c.center)) << c.kind << " " << c.withMesh;
        // The live shape follows the fitted fields.
        ASSERT_NE(collider->GetShape(), nullptr);
        Vector3f worldCenter;
        Vector3f extent;
        // Comparing the world centre with the local one works because these objects stand unscaled
        // at the origin.
        collider->GetBounds(worldCenter, extent);
        EXPECT_TRUE(Near(worldCenter, c.center, 1e-3f)) << c.kind << " " << c.withMesh;
    }
    // The fit leaves a capsule's direction alone.
    GameObject& turned = Make("turned", {"MeshFilter"});
    Get<MeshFilter>(turned).SetSharedMesh(mesh);
    CapsuleCollider& capsule = *static_cast<CapsuleCollider*>(AddComponentByName(turned, "CapsuleCollider", nullptr));
    capsule.SetDirection(2);
    capsule.ResetFromContext();
    EXPECT_EQ(capsule.GetDirection(), 2);
    // Height still comes from Y, 2 * 2 = 4, although the capsule now points along Z, where the
    // mesh is only 3 long.
    EXPECT_FLOAT_EQ(capsule.GetHeight(), 4);
}

TEST_F(ColliderTest, PrimitivesGetLiveColliders)
{
    LogCapture log;
    // Both arrays are read by the same index, so their order must match. A cylinder gets a capsule
    // collider.
    const int32_t types[] = {kPrimitiveSphere, kPrimitiveCapsule, kPrimitiveCylinder, kPrimitiveCube};
    const int32_t kinds[] = {CLASS_SphereCollider, CLASS_CapsuleCollider, CLASS_CapsuleCollider, CLASS_BoxCollider};
    for (size_t i = 0; i < std::size(types); ++i)
    {
        GameObject* primitive = CreatePrimitive(types[i]);
        ASSERT_NE(primitive, nullptr);
        const Collider* collider = primitive->QueryComponent<Collider>();
        ASSERT_NE(collider, nullptr);
        EXPECT_EQ(collider->GetClassID(), kinds[i]);
        EXPECT_NE(collider->GetShape(), nullptr);
    }
    // The capture covers all four creations, so a single entry from any of them fails the test.
    EXPECT_EQ(log.Size(), 0u);
}
