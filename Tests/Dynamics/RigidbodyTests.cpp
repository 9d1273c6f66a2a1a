// Rigidbody over the kit: where colliders' shapes live as bodies come, go and
// move between scenes, the mass distribution, the body's settings, poses from
// the Transform, loading, hierarchy ordering, and refusal of bad input.
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Log counts match on part of a line, so this text is found whatever the log puts around it.
const char* const kInvalid = "Invalid parameter because it was infinity or nan.";

// Adds nothing to the base fixture; the type gives these tests a suite name of their own.
class RigidbodyTest : public DynamicsTest
{
};
} // namespace

// Follows one box through a chain of two bodies. Its owner is checked from both sides: the body
// the collider reports and the kit actor that holds its shape.
TEST_F(RigidbodyTest, ColliderShapesFollowTheNearestActiveBodyUpTheHierarchy)
{
    GameObject& outer = Make("outer", {"Rigidbody"});
    GameObject& inner = Make("inner", {"Rigidbody"}, &outer);
    GameObject& child = Make("child", {"BoxCollider"}, &inner);
    BoxCollider& box = Get<BoxCollider>(child);
    ASSERT_NE(box.GetShape(), nullptr);
    EXPECT_EQ(box.GetRigidbody(), &Get<Rigidbody>(inner));
    EXPECT_EQ(&box.GetShape()->getActor(), Get<Rigidbody>(inner).GetActor());

    // The inner body's game object goes inactive: the next active body up takes the shape.
    inner.Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(box.GetRigidbody(), &Get<Rigidbody>(outer));
    EXPECT_FALSE(Get<Rigidbody>(inner).IsInMainScene());
    // Deactivating a body does not release its actor. It waits in the secondary scene, out of the
    // simulation of the main one, until the body is activated again.
    ASSERT_NE(Get<Rigidbody>(inner).GetActor(), nullptr);
    EXPECT_EQ(&Get<Rigidbody>(inner).GetActor()->getScene(), GetSecondaryPhysicsScene());
    // No active body at all: a static actor of its own.
    outer.Deactivate(Velto::kNormalDeactivate);
    // The collider itself is still active, so it must keep a shape even with no body to carry it.
    ASSERT_NE(box.GetShape(), nullptr);
    EXPECT_EQ(box.GetRigidbody(), nullptr);
    EXPECT_FALSE(box.GetShape()->getActor().isDynamic());
    // Re-activation brings the shape back to the inner body.
    outer.Activate();
    // With both bodies active again the nearer one wins, although the outer one was activated
    // first.
    inner.Activate();
    EXPECT_EQ(box.GetRigidbody(), &Get<Rigidbody>(inner));
    EXPECT_TRUE(Get<Rigidbody>(inner).IsInMainScene());
}

// Compares a move that leaves the nearest body the same with one that changes it; only the second
// may touch the shape's owner.
TEST_F(RigidbodyTest, ReparentingMovesTheShapeOnlyWhenTheBodyChanges)
{
    GameObject& first = Make("first", {"Rigidbody"});
    GameObject& second = Make("second", {"Rigidbody"});
    // The holder has no body, so a collider below it still belongs to the first body.
    GameObject& holder = Make("holder", {}, &first);
    GameObject& child = Make("child", {"SphereCollider"}, &first);
    SphereCollider& sphere = Get<SphereCollider>(child);
    // The mark sits on the kit shape, so a shape that was rebuilt in between would come back
    // without it.
    MarkShape(sphere.GetShape());
    ASSERT_EQ(sphere.GetRigidbody(), &Get<Rigidbody>(first));

    // Under the same body: the same kit shape.
    TransformOf(child).SetParent(&TransformOf(holder), kWorldPositionStays);
    EXPECT_TRUE(IsMarked(sphere.GetShape()));
    // Under another body: the shape moves there.
    TransformOf(child).SetParent(&TransformOf(second), kWorldPositionStays);
    EXPECT_EQ(sphere.GetRigidbody(), &Get<Rigidbody>(second));
    // The counts show that the shape left the first actor and was not merely duplicated on the
    // second.
    EXPECT_EQ(Get<Rigidbody>(first).GetActor()->getNbShapes(), 0u);
    EXPECT_EQ(Get<Rigidbody>(second).GetActor()->getNbShapes(), 1u);
}

// Inserts a body between a root body and two colliders, removes it again, then destroys the whole
// tree. Actor counts in both scenes catch an actor that is leaked or released twice.
TEST_F(RigidbodyTest, AddingAndDestroyingABodyMovesTheShapesOfItsColliders)
{
    KitScene& scene = *GetPhysicsScene();
    KitScene& holding = *GetSecondaryPhysicsScene();
    GameObject& root = Make("root", {"Rigidbody"});
    GameObject& object = Make("object", {"BoxCollider"}, &root);
    GameObject& child = Make("child", {"CapsuleCollider"}, &object);
    ASSERT_EQ(Get<BoxCollider>(object).GetRigidbody(), &Get<Rigidbody>(root));

    // A body added at run time takes the shapes below it ("ForceRecreateCollider").
    Rigidbody* body = static_cast<Rigidbody*>(CreateAndAddComponent(object, CLASS_Rigidbody, nullptr, nullptr));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(Get<BoxCollider>(object).GetRigidbody(), body);
    EXPECT_EQ(Get<CapsuleCollider>(child).GetRigidbody(), body);
    // Both the box on the same object and the capsule one level below move over, which leaves the
    // root's actor empty.
    EXPECT_EQ(body->GetActor()->getNbShapes(), 2u);
    EXPECT_EQ(Get<Rigidbody>(root).GetActor()->getNbShapes(), 0u);

    // Destroying the body alone (code 2) hands the shapes to the body above,
    // and its destructor releases the actor it moved to the holding scene.
    const uint32_t holdingActors = holding.getNbActors();
    ASSERT_TRUE(DestroyObjectChecked(body));
    EXPECT_EQ(Get<BoxCollider>(object).GetRigidbody(), &Get<Rigidbody>(root));
    EXPECT_EQ(Get<CapsuleCollider>(child).GetRigidbody(), &Get<Rigidbody>(root));
    EXPECT_EQ(holding.getNbActors(), holdingActors);

    // Destroying the whole game object (code 3) releases the actor with its shapes.
    const uint32_t actors = scene.getNbActors();
    DestroyGameObjectHierarchy(root);
    // One actor less, not three: the two colliders were shapes of the root's actor and had none of
    // their own.
    EXPECT_EQ(scene.getNbActors(), actors - 1);
    EXPECT_EQ(holding.getNbActors(), holdingActors);
}

// Covers where mass, centre and inertia come from: defaults when there are only triggers, values
// set by hand, and values computed from the solid shapes.
TEST_F(RigidbodyTest, MassDistributionFollowsTheSolidShapes)
{
    GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
    Rigidbody& body = Get<Rigidbody>(object);
    BoxCollider& box = Get<BoxCollider>(object);
    body.SetMass(3);
    // As a trigger the box adds nothing to the mass distribution, which leaves the body without a
    // solid shape.
    box.SetIsTrigger(true);
    // Triggers only: the stored mass, centre 0, inertia 1.
    EXPECT_FLOAT_EQ(body.GetMass(), 3);
    EXPECT_TRUE(Near(body.GetCenterOfMass(), Vector3f(0, 0, 0)));
    EXPECT_TRUE(Near(body.GetInertiaTensor(), Vector3f(1, 1, 1)));

    // A hand-set centre of mass; then a solid collider still recomputes from the shapes.
    body.SetCenterOfMass(Vector3f(0, 5, 0));
    // Setting the centre by hand turns the automatic distribution off. That is what the next steps
    // depend on.
    EXPECT_FALSE(body.GetAutoMassDistribution());
    GameObject& child = Make("child", {"BoxCollider"});
    // The child is placed and sized while it has no parent, so it reaches the body in one step
    // with its final pose and size.
    TransformOf(child).SetPosition(Vector3f(2, 0, 0));
    Get<BoxCollider>(child).SetSize(Vector3f(3, 3, 3));
    TransformOf(child).SetParent(&TransformOf(object), kWorldPositionStays);
    ASSERT_EQ(Get<BoxCollider>(child).GetRigidbody(), &body);
    // Size 3 at x = 2 and the size-1 trigger at 0: only the solid box counts.
    EXPECT_TRUE(Near(body.GetCenterOfMass(), Vector3f(2, 0, 0))) << body.GetCenterOfMass().x;
    // SetMass now only sets the mass.
    body.SetMass(7);
    EXPECT_FLOAT_EQ(body.GetMass(), 7);
    EXPECT_TRUE(Near(body.GetCenterOfMass(), Vector3f(2, 0, 0)));
}

// Checks that the centre is weighted by volume and not by the number of shapes, for which it would
// lie at x = 14.
TEST_F(RigidbodyTest, BoxesOfSizeOneAndThreePutTheCentreOfMassAtTheVolumeWeightedPoint)
{
    GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
    GameObject& child = Make("child", {"BoxCollider"}, &object);
    // 28 is the sum of the volumes 1 and 27, which makes the result a whole number: (1 * 0 + 27 *
    // 28) / 28 = 27.
    TransformOf(child).SetLocalPosition(Vector3f(28, 0, 0));
    Get<BoxCollider>(child).SetSize(Vector3f(3, 3, 3));
    Rigidbody& body = Get<Rigidbody>(object);
    // Volumes 1 and 27: the centre lies 27/28 of the way to the big box.
    EXPECT_TRUE(Near(body.GetCenterOfMass(), Vector3f(27, 0, 0), 1e-3f)) << body.GetCenterOfMass().x;
    // The shapes decide how the mass is spread, not how much there is: a volume of 28 still gives
    // a mass of 1.
    EXPECT_FLOAT_EQ(body.GetMass(), 1);
}

// The axis bits are bits 1 to 6, together 0x7e. Anything else in the given value is dropped before
// it is stored or reaches the actor.
TEST_F(RigidbodyTest, ConstraintsAndFreezeRotationKeepOnlyTheAxisBits)
{
    Rigidbody& body = Get<Rigidbody>(Make("object", {"Rigidbody"}));
    body.SetConstraints(0xFF);
    // 0xFF loses bit 0 and bit 7. The stored field and the live value are both checked, as they
    // could differ.
    EXPECT_EQ(body.GetStoredConstraints(), 0x7e);
    EXPECT_EQ(body.GetConstraints(), 0x7e);
    body.SetFreezeRotation(false);
    // Releasing the rotation clears its three bits only; the frozen position axes stay as they
    // were.
    EXPECT_EQ(body.GetConstraints(), kKitBodyFrozenPosX | kKitBodyFrozenPosY | kKitBodyFrozenPosZ);
    body.SetFreezeRotation(true);
    EXPECT_EQ(body.GetConstraints(), 0x7e);
}

// Marked shapes tell a rebuild from a no-op, and the kit's count of skeletons shows whether the
// rebuilt shapes clean up after themselves.
TEST_F(RigidbodyTest, CollisionDetectionModeRebuildsShapesOnlyOnAChange)
{
    GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
    GameObject& child = Make("child", {"SphereCollider"}, &object);
    Rigidbody& body = Get<Rigidbody>(object);
    MarkShape(Get<BoxCollider>(object).GetShape());
    MarkShape(Get<SphereCollider>(child).GetShape());
    // 0 is already the mode of a new body, so this call must leave both shapes alone.
    body.SetCollisionDetectionMode(0);
    EXPECT_TRUE(IsMarked(Get<BoxCollider>(object).GetShape()));
    EXPECT_TRUE(IsMarked(Get<SphereCollider>(child).GetShape()));

    body.SetCollisionDetectionMode(2);
    EXPECT_EQ(body.GetCollisionDetectionMode(), 2);
    // The rebuilt shapes replace the old ones; a count of 4 would mean that the old ones stayed
    // behind.
    EXPECT_EQ(body.GetActor()->getNbShapes(), 2u);
    for (KitShape* shape : {Get<BoxCollider>(object).GetShape(), Get<SphereCollider>(child).GetShape()})
    {
        ASSERT_NE(shape, nullptr);
        // A missing mark proves that this is a new kit shape. Skeleton and flag are what the new
        // mode adds to it.
        EXPECT_FALSE(IsMarked(shape));
        EXPECT_NE(shape->getCCDSkeleton(), nullptr);
        EXPECT_TRUE(shape->getFlag(kKitShapeContinuous));
    }
    EXPECT_EQ(GetPhysicsSDK()->getNbCCDSkeletons(), 2u);
    body.SetCollisionDetectionMode(0);
    // Going back to mode 0 must release both skeletons. The count covers the whole kit, so a
    // skeleton left by another object would show here too.
    EXPECT_EQ(GetPhysicsSDK()->getNbCCDSkeletons(), 0u);
}

// The swept radius depends on two switches, the body's mode and a parameter of the kit, and is 0
// unless both are on.
TEST_F(RigidbodyTest, ContinuousCollisionSweepsTheSmallestSkeletonWhileTheKitHasItOn)
{
    GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
    GameObject& child = Make("child", {"SphereCollider"}, &object);
    // At this radius the sphere is smaller than the box, so it is the one that decides the swept
    // radius.
    Get<SphereCollider>(child).SetRadius(0.2f);
    Rigidbody& body = Get<Rigidbody>(object);
    body.SetCollisionDetectionMode(1);
    EXPECT_FLOAT_EQ(body.GetActor()->getCCDSweptSphereRadius(), 0);
    // The body is not touched here: a change of the kit parameter has to reach bodies that already
    // exist.
    GetPhysicsSDK()->setParameter(kKitContinuousCollision, 1);
    // The sphere's skeleton spans 2 x 0.2 x 0.5: half of it.
    EXPECT_FLOAT_EQ(body.GetActor()->getCCDSweptSphereRadius(), 0.1f);
    EXPECT_FLOAT_EQ(body.GetActor()->getCCDMotionThreshold(), 0.1f);
    GetPhysicsSDK()->setParameter(kKitContinuousCollision, 0);
    EXPECT_FLOAT_EQ(body.GetActor()->getCCDMotionThreshold(), 0);
}

// A body that is switched off and on again keeps its motion and settings, but its position comes
// from wherever the Transform went in the meantime.
TEST_F(RigidbodyTest, ReactivationKeepsVelocityAndTakesThePoseFromTheTransform)
{
    GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
    Rigidbody& body = Get<Rigidbody>(object);
    // Without gravity, drag is the only thing that changes the velocity, so the value expected
    // below can be computed exactly.
    body.SetUseGravity(false);
    body.SetVelocity(Vector3f(3, 0, 0));
    body.SetDrag(0.5f);
    Step(5);
    object.Deactivate(Velto::kNormalDeactivate);
    // Moved while the body is inactive, so the new position can only be picked up on activation.
    TransformOf(object).SetPosition(Vector3f(10, 20, 30));
    object.Activate();
    EXPECT_TRUE(body.IsInMainScene());
    EXPECT_TRUE(Near(body.GetPosition(), Vector3f(10, 20, 30)));
    // Each step of 0.02 s scales the speed by 1 - 0.5 * 0.02 = 0.99. Five steps take 3 to about
    // 2.853, and the time spent inactive takes nothing more.
    EXPECT_NEAR(body.GetVelocity().x, 3 * std::pow(1 - 0.5f * 0.02f, 5), 1e-4f);
    EXPECT_FLOAT_EQ(body.GetActor()->getLinearDamping(), 0.5f);
    EXPECT_EQ(Get<BoxCollider>(object).GetRigidbody(), &body);
}

// Goes through the ways a kinematic body can be moved: by its Transform, by SetPosition, by a
// teleport and by an animation. They differ in whether the body has a velocity afterwards.
TEST_F(RigidbodyTest, KinematicBodiesFollowTheirTransformThroughTargets)
{
    GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
    Rigidbody& body = Get<Rigidbody>(object);
    body.SetIsKinematic(true);
    // The return value says whether the Transform holds a pose the body has not taken yet. Nothing
    // has moved so far.
    EXPECT_FALSE(body.GetPoseFromTransform());
    for (int frame = 1; frame <= 3; ++frame)
    {
        TransformOf(object).SetPosition(Vector3f(static_cast<float>(frame), 0, 0));
        EXPECT_TRUE(body.GetPoseFromTransform());
        // The new pose is a target, and it is the step that brings the body there.
        Step();
        EXPECT_TRUE(Near(body.GetPosition(), Vector3f(static_cast<float>(frame), 0, 0)));
    }
    body.SetPosition(Vector3f(0, 4, 0));
    // No Transform change is pending after a direct move, so the old Transform pose cannot
    // overwrite it.
    EXPECT_FALSE(body.GetPoseFromTransform());
    EXPECT_TRUE(Near(body.GetPosition(), Vector3f(0, 4, 0)));

    // Forces on a kinematic body do nothing.
    body.AddForce(Vector3f(0, 1000, 0), kKitImpulse);
    body.AddTorque(Vector3f(0, 1000, 0), kKitImpulse);
    Step();
    EXPECT_TRUE(Near(body.GetPosition(), Vector3f(0, 4, 0)));
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0, 0, 0)));
    EXPECT_TRUE(Near(body.GetAngularVelocity(), Vector3f(0, 0, 0)));

    // A teleport leaves the body at rest; a physics-driven animation (flag 16)
    // only sets the target, which the step reaches by moving (and pushing).
    TransformOf(object).SetPositionAndRotationSilently(Vector3f(0, 5, 0), Quaternionf(0, 0, 0, 1));
    // The Transform was moved silently, so the test sends the change itself and can choose its
    // flags.
    body.TransformChanged(kPositionChanged);
    Step();
    // Treated as a move, the jump from y = 4 to y = 5 would have shown a velocity of 50.
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0, 0, 0)));
    TransformOf(object).SetPositionAndRotationSilently(Vector3f(0, 6, 0), Quaternionf(0, 0, 0, 1));
    body.TransformChanged(kPositionChanged | 16);
    Step();
    EXPECT_TRUE(Near(body.GetPosition(), Vector3f(0, 6, 0)));
    // Moving from y = 5 to y = 6 within one step of 0.02 s is a speed of 1 / 0.02 = 50.
    EXPECT_NEAR(body.GetVelocity().y, 1 / 0.02f, 0.5f);
}

// Makes actor and fields disagree on purpose, then shows which of the two wins for each load mode.
TEST_F(RigidbodyTest, AfterLoadFromAFileKeepsTheActorWhileOtherModesReapplyTheFields)
{
    Rigidbody& body = Get<Rigidbody>(Make("object", {"Rigidbody"}));
    body.SetDrag(0.25f);
    body.SetConstraints(kKitBodyFrozenPosY);
    KitActor& actor = *body.GetActor();
    // The actor drifts from the fields (as networking or the kit might leave it).
    actor.setLinearDamping(4);
    actor.clearBodyFlag(kKitBodyFrozenMask);
    actor.raiseBodyFlag(kKitBodyKinematic);
    body.AfterLoad(kAfterLoadFromFile);
    EXPECT_FLOAT_EQ(actor.getLinearDamping(), 4);
    // The field was never set to kinematic, so this answer comes from the actor.
    EXPECT_TRUE(body.IsKinematic());
    body.AfterLoad(kAfterLoadAttachedInactive);
    // The actor is fetched again and not taken from the reference above, so the check holds
    // whether or not this mode replaced it.
    EXPECT_FLOAT_EQ(body.GetActor()->getLinearDamping(), 0.25f);
    EXPECT_FALSE(body.IsKinematic());
    EXPECT_EQ(body.GetConstraints(), kKitBodyFrozenPosY);
}

// Bodies are kept in lists by their depth in the hierarchy. Depths past the last list, 63, share
// that one and give a warning.
TEST_F(RigidbodyTest, BodiesJoinTheBucketOfTheirDepthAndVeryDeepOnesTheLast)
{
    GameObject* parent = &Make("level0", {"Rigidbody"});
    EXPECT_EQ(m_Manager->GetBodiesAtDepth(0).Size(), 1);
    for (int depth = 1; depth <= 70; ++depth)
        parent = &Make("level", {}, parent);
    // Added while inactive, then woken once, as a loaded body is.
    GameObject& deep = *parent;
    // On an inactive object the new component is not woken yet, so the capture that starts below
    // sees the one waking.
    deep.Deactivate(Velto::kNormalDeactivate);
    ASSERT_NE(CreateAndAddComponent(deep, CLASS_Rigidbody, nullptr, nullptr), nullptr);
    EXPECT_EQ(TransformOf(deep).GetDepth(), 70);
    LogCapture log;
    deep.Activate();
    EXPECT_EQ(log.Count("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange"), 1);
    // Depth 70 lands in list 63. The size of 1 shows that the body was entered once.
    EXPECT_EQ(m_Manager->GetBodiesAtDepth(63).Size(), 1);
    EXPECT_EQ(m_Manager->GetBodiesAtDepth(63).first()->GetData(), &Get<Rigidbody>(deep));
    deep.Deactivate(Velto::kNormalDeactivate);
    // An inactive body must leave its list, or the list would go on pointing at a body that is no
    // longer in play.
    EXPECT_TRUE(m_Manager->GetBodiesAtDepth(63).empty());
}

// The counterpart to the case above: here the body is woken twice while it is being added, and the
// warning must still come only once.
TEST_F(RigidbodyTest, ABodyAddedDeepAtRunTimeSaysOnceThatItIsTooDeep)
{
    GameObject* parent = &Make("level0", {});
    for (int depth = 1; depth <= 70; ++depth)
        parent = &Make("level", {}, parent);
    GameObject& deep = *parent;
    LogCapture log;
    // Added to an active object: the component is woken twice.
    Rigidbody* body = static_cast<Rigidbody*>(CreateAndAddComponent(deep, CLASS_Rigidbody, nullptr, nullptr));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(log.Count("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange"), 1);
    // Besides the warning nothing at all may be logged.
    EXPECT_EQ(log.Size(), 1u);
    ASSERT_EQ(m_Manager->GetBodiesAtDepth(63).Size(), 1);
    EXPECT_EQ(m_Manager->GetBodiesAtDepth(63).first()->GetData(), body);
    // Once per body: waking it again orders it again without a second line.
    deep.Deactivate(Velto::kNormalDeactivate);
    deep.Activate();
    EXPECT_EQ(log.Size(), 1u);
    // Ordering again must replace the body's old entry. A size of 2 would mean that it was entered
    // beside the old one.
    EXPECT_EQ(m_Manager->GetBodiesAtDepth(63).Size(), 1);
}

// Checks position and rotation separately, each on a new body, as either setter could forget to
// wake it.
TEST_F(RigidbodyTest, SettingThePoseWakesASleepingBody)
{
    for (const bool rotate : {false, true})
    {
        GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
        Rigidbody& body = Get<Rigidbody>(object);
        body.Sleep();
        ASSERT_TRUE(body.IsSleeping());
        if (rotate)
            body.SetRotation(Quaternionf(0, 0.7071068f, 0, 0.7071068f));
        else
            body.SetPosition(Vector3f(0, 3, 0));
        EXPECT_FALSE(body.IsSleeping()) << (rotate ? "rotation" : "position");
        // Awake, it falls from where it was put.
        Step();
        // A body that was still asleep would keep a velocity of 0; a negative one shows that
        // gravity acts on it again.
        EXPECT_LT(body.GetVelocity().y, 0) << (rotate ? "rotation" : "position");
    }
}

// Follows the interpolation entry from its creation, through a direct move, to its removal with
// the body.
TEST_F(RigidbodyTest, InterpolatedBodiesGetAnEntryThatSkipsUntilTheNextStep)
{
    GameObject& object = Make("object", {"Rigidbody"});
    Rigidbody& body = Get<Rigidbody>(object);
    body.SetInterpolation(1);
    ASSERT_NE(body.GetInterpolationInfo(), nullptr);
    // A new entry has no step behind it to interpolate from, so it starts out skipped.
    EXPECT_TRUE(body.GetInterpolationInfo()->skip);
    EXPECT_EQ(m_Manager->GetInterpolatedBodies().Size(), 1);
    // Cleared by hand, as if a step had passed, so that the check below can only succeed if
    // SetPosition sets it again.
    body.GetInterpolationInfo()->skip = false;
    body.SetPosition(Vector3f(1, 0, 0));
    EXPECT_TRUE(body.GetInterpolationInfo()->skip);
    object.Deactivate(Velto::kNormalDeactivate);
    // Deactivation drops the entry and takes it off the manager's list; one left there would
    // outlive the body's use of it.
    EXPECT_EQ(body.GetInterpolationInfo(), nullptr);
    EXPECT_TRUE(m_Manager->GetInterpolatedBodies().empty());
}

// Sets values that differ from the defaults and resets them. Gravity and damping are read from the
// actor, because resetting the fields alone would leave it with the old values.
TEST_F(RigidbodyTest, ResetToDefaultsGoesThroughTheSetters)
{
    Rigidbody& body = Get<Rigidbody>(Make("object", {"Rigidbody"}));
    body.SetIsKinematic(true);
    body.SetUseGravity(false);
    body.SetConstraints(0x7e);
    body.SetAngularDrag(3);
    body.ResetToDefaults();
    EXPECT_FALSE(body.IsKinematic());
    // The kit flag has the opposite sense of the setting: gravity on means that the flag is clear.
    EXPECT_FALSE(body.GetActor()->readBodyFlag(kKitBodyDisableGravity));
    EXPECT_EQ(body.GetConstraints(), 0);
    EXPECT_FLOAT_EQ(body.GetActor()->getAngularDamping(), 0.05f);
}

// Runs a table of bad calls against a single body and compares its whole state after each one, so
// a case that changes anything also shows up in the cases after it.
TEST_F(RigidbodyTest, BadValuesAreRefusedWithAnErrorAndChangeNothing)
{
    GameObject& object = Make("object", {"Rigidbody", "BoxCollider"});
    Rigidbody& body = Get<Rigidbody>(object);
    // A velocity other than 0 lets the test tell an untouched body from one that was reset. No
    // step runs here, so the value stays exact.
    body.SetVelocity(Vector3f(1, 2, 3));
    const Vector3f position = body.GetPosition();
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    const Vector3f nan(kNaN, 0, 0);
    const Vector3f inf(0, kInf, 0);
    // The lambdas capture by reference, which is fine as body, nan and inf outlive the loop. Modes
    // 6 and -1 lie just outside the valid range of 0 to 5.
    const Case cases[] = {
        {"velocity", [&] { body.SetVelocity(nan); }, kInvalid},
        {"angular velocity", [&] { body.SetAngularVelocity(inf); }, kInvalid},
        {"position", [&] { body.SetPosition(inf); }, kInvalid},
        {"rotation nan", [&] { body.SetRotation(Quaternionf(kNaN, 0, 0, 1)); }, kInvalid},
        {"rotation zero", [&] { body.SetRotation(Quaternionf(0, 0, 0, 0)); }, kInvalid},
        {"centre of mass", [&] { body.SetCenterOfMass(nan); }, kInvalid},
        {"inertia", [&] { body.SetInertiaTensor(inf); }, kInvalid},
        {"inertia negative", [&] { body.SetInertiaTensor(Vector3f(1, -1, 1)); }, "must not be negative"},
        {"mass nan", [&] { body.SetMass(kNaN); }, kInvalid},
        {"mass zero", [&] { body.SetMass(0); }, "must be greater than 0"},
        {"mass negative", [&] { body.SetMass(-1); }, "must be greater than 0"},
        {"max angular velocity", [&] { body.SetMaxAngularVelocity(kInf); }, kInvalid},
        {"force", [&] { body.AddForce(nan, 0); }, kInvalid},
        {"relative force", [&] { body.AddRelativeForce(inf, 1); }, kInvalid},
        {"torque", [&] { body.AddTorque(nan, 2); }, kInvalid},
        {"relative torque", [&] { body.AddRelativeTorque(inf, 5); }, kInvalid},
        {"force mode", [&] { body.AddForce(Vector3f(1, 0, 0), 6); }, "Unknown force mode 6"},
        {"force mode negative", [&] { body.AddTorque(Vector3f(1, 0, 0), -1); }, "Unknown force mode -1"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        c.call();
        // The expected message must appear once, and the size check after it rules out any other
        // line.
        EXPECT_EQ(log.Count(c.message), 1) << c.name;
        EXPECT_EQ(log.Size(), 1u) << c.name;
        EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(1, 2, 3))) << c.name;
        EXPECT_TRUE(Near(body.GetAngularVelocity(), Vector3f(0, 0, 0))) << c.name;
        EXPECT_TRUE(Near(body.GetPosition(), position)) << c.name;
        EXPECT_FLOAT_EQ(body.GetMass(), 1) << c.name;
        EXPECT_FLOAT_EQ(body.GetStoredMass(), 1) << c.name;
        // A successful SetCenterOfMass turns this off, so the check shows that a refused one stops
        // before it does.
        EXPECT_TRUE(body.GetAutoMassDistribution()) << c.name;
    }
    // Drag below 0 or not finite reaches the kit as 0; the field keeps the value.
    body.SetDrag(-2);
    EXPECT_FLOAT_EQ(body.GetDrag(), -2);
    EXPECT_FLOAT_EQ(body.GetActor()->getLinearDamping(), 0);
    body.SetAngularDrag(kNaN);
    // NaN must not pass a check for negative values: it has to reach the kit as 0 like any other
    // bad drag.
    EXPECT_FLOAT_EQ(body.GetActor()->getAngularDamping(), 0);
}

// These values are finite, so a NaN and infinity check alone lets them through, yet arithmetic on
// them leaves the float range. The square of 1e30 overflows, and so does the inverse of 1e-40.
TEST_F(RigidbodyTest, HugeVelocitiesAndMassesAreRefusedNamingTheBodyAndNoPoseBecomesNonFinite)
{
    GameObject& ground = Make("ground", {"BoxCollider"});
    Get<BoxCollider>(ground).SetSize(Vector3f(20, 1, 20));
    // Half a unit down puts the top of the slab at y = 0, so crates of size 1 at y = 0.5 and 1.5
    // rest on it and on each other.
    TransformOf(ground).SetPosition(Vector3f(0, -0.5f, 0));
    struct Case
    {
        const char* name;
        std::function<void(Rigidbody&)> call;
    };
    const Case cases[] = {
        {"velocity", [](Rigidbody& b) { b.SetVelocity(Vector3f(1e30f, 0, 0)); }},
        {"velocity into the stack", [](Rigidbody& b) { b.SetVelocity(Vector3f(0, -1e30f, 0)); }},
        {"angular velocity", [](Rigidbody& b) { b.SetAngularVelocity(Vector3f(0, 0, 1e30f)); }},
        {"mass", [](Rigidbody& b) { b.SetMass(1e30f); }},
        {"tiny mass", [](Rigidbody& b) { b.SetMass(1e-40f); }},
    };
    for (const Case& c : cases)
    {
        // A crate on a crate: what the upper one takes reaches the lower one through their contact.
        GameObject& lower = Make("lower crate", {"Rigidbody", "BoxCollider"});
        GameObject& upper = Make("upper crate", {"Rigidbody", "BoxCollider"});
        TransformOf(lower).SetPosition(Vector3f(0, 0.5f, 0));
        TransformOf(upper).SetPosition(Vector3f(0, 1.5f, 0));
        Rigidbody& body = Get<Rigidbody>(upper);
        // Mass and velocities differ from their defaults, so a refusal that reset them would be
        // noticed.
        body.SetMass(2);
        body.SetVelocity(Vector3f(0, -1, 0));
        body.SetAngularVelocity(Vector3f(0, 0.5f, 0));
        {
            // The inner block ends the capture before the steps below, so that only the call
            // itself is judged.
            LogCapture log;
            c.call(body);
            // The message has to name the object, quotes included, so that the user can find it in
            // the scene.
            EXPECT_EQ(log.Count("'upper crate'"), 1) << c.name;
            EXPECT_EQ(log.Size(), 1u) << c.name;
        }
        EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0, -1, 0))) << c.name;
        EXPECT_TRUE(Near(body.GetAngularVelocity(), Vector3f(0, 0.5f, 0))) << c.name;
        EXPECT_FLOAT_EQ(body.GetMass(), 2) << c.name;
        EXPECT_FLOAT_EQ(body.GetStoredMass(), 2) << c.name;
        Step(10);
        // The lower crate is checked as well: a bad value in the upper one would reach it through
        // the contact.
        for (GameObject* object : {&lower, &upper})
        {
            Rigidbody& stacked = Get<Rigidbody>(*object);
            EXPECT_TRUE(IsFinite(stacked.GetPosition())) << c.name;
            EXPECT_TRUE(IsFinite(stacked.GetVelocity())) << c.name;
            EXPECT_TRUE(IsFinite(stacked.GetAngularVelocity())) << c.name;
            const Quaternionf q = stacked.GetRotation();
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << c.name;
        }
        // Both crates go before the next case, which puts new ones in the same places.
        DestroyGameObjectHierarchy(lower);
        DestroyGameObjectHierarchy(upper);
    }
}

// Writes a body and reads it back into a bare one, then changes the mass in the same bytes to test
// a stored value that the setter would refuse.
TEST_F(RigidbodyTest, FieldsRoundTripAndAStoredMassOfZeroMakesAnActorOfMassOne)
{
    GameObject& object = Make("object", {});
    Rigidbody& written = *static_cast<Rigidbody*>(CreateAndAddComponent(object, CLASS_Rigidbody, nullptr, nullptr));
    // Values away from the defaults, so a field that is skipped on reading cannot match by luck.
    written.SetMass(2.5f);
    written.SetDrag(0.75f);
    written.SetUseGravity(false);
    written.SetInterpolation(2);
    written.SetConstraints(kKitBodyFrozenRotY);
    written.SetCollisionDetectionMode(1);
    std::vector<uint8_t> bytes = WriteObject(written);

    Rigidbody& read = *static_cast<Rigidbody*>(Object::CreateByClassID(CLASS_Rigidbody, 0, nullptr, 0));
    // Reading must use up the stream exactly. A size that differs would mean that writer and
    // reader disagree about the layout.
    ASSERT_EQ(ReadObject(read, bytes), bytes.size());
    EXPECT_FLOAT_EQ(read.GetStoredMass(), 2.5f);
    EXPECT_FLOAT_EQ(read.GetDrag(), 0.75f);
    EXPECT_FALSE(read.GetUseGravity());
    EXPECT_EQ(read.GetInterpolation(), 2);
    EXPECT_EQ(read.GetStoredConstraints(), kKitBodyFrozenRotY);
    EXPECT_EQ(read.GetCollisionDetectionMode(), 1);

    // The mass follows the game object link (two SInt32) in the stream.
    const float zero = 0;
    // Two 4-byte integers come first, so the mass starts at offset 8. Moving a field in front of
    // it would make this overwrite something else.
    std::memcpy(bytes.data() + 8, &zero, sizeof zero);
    Rigidbody& massless = *static_cast<Rigidbody*>(Object::CreateByClassID(CLASS_Rigidbody, 0, nullptr, 0));
    ASSERT_EQ(ReadObject(massless, bytes), bytes.size());
    // Reading does not correct the value: the field keeps 0, and the replacement happens only when
    // the actor is made.
    EXPECT_FLOAT_EQ(massless.GetStoredMass(), 0);
    LogCapture log;
    // The body belongs to no game object, so nothing activates it and the actor has to be asked
    // for directly.
    massless.CreateActor(true);
    ASSERT_NE(massless.GetActor(), nullptr);
    EXPECT_FLOAT_EQ(massless.GetMass(), 1);
    EXPECT_EQ(log.Count("Rigidbody mass must be greater than 0"), 1);
    // Neither of these two is attached to a game object, so each is destroyed by hand.
    Object::Destroy(&read);
    Object::Destroy(&massless);
}

// With no manager in its slot, creating, resizing and toggling a collider must work on the fields
// alone, without a shape and without an error.
TEST_F(RigidbodyTest, WithoutAPhysicsManagerCollidersMakeNoShapeAndSayNothing)
{
    // Cleared before the object is made, so its colliders find no manager from the start.
    ManagerTable::Set(kPhysicsManager, nullptr);
    LogCapture log;
    GameObject& object = Make("object", {"BoxCollider", "CapsuleCollider"});
    BoxCollider& box = Get<BoxCollider>(object);
    EXPECT_EQ(box.GetShape(), nullptr);
    EXPECT_EQ(Get<CapsuleCollider>(object).GetShape(), nullptr);
    box.SetSize(Vector3f(2, 2, 2));
    // Enabling is a moment when a shape would normally be made, so the collider is taken through
    // it once.
    box.SetEnabled(false);
    box.SetEnabled(true);
    EXPECT_EQ(box.GetShape(), nullptr);
    EXPECT_TRUE(Near(box.GetSize(), Vector3f(2, 2, 2)));
    EXPECT_EQ(log.Size(), 0u);
    // The slot is filled again for the rest of the fixture. The checks above are all EXPECT, which
    // does not return early, so a failed one cannot skip this line.
    ManagerTable::Set(kPhysicsManager, m_Manager);
}

// Start-up without a kit (runs alone in its process, as ctest runs every case).
TEST(RigidbodyWithoutKit, BodiesKeepTheirFieldsAndCollidersSayEachTimeThatNoActorCouldBeMade)
{
    // The classes start once in a process. If that has already happened, a failing kit can no
    // longer be brought about, so the case is skipped.
    if (Object::FindClassRecord(CLASS_PhysicsManager))
        GTEST_SKIP() << "classes already started in this process; run this case on its own";
    // The failure is switched on for the start-up only and off again right after it.
    SetPhysicsKitFailureForTests(true, false);
    StartObjectModelForTests(&RegisterPhysicsClasses, &DeclareTestClasses);
    SetPhysicsKitFailureForTests(false, false);
    ASSERT_EQ(GetPhysicsSDK(), nullptr);
    auto* manager =
        static_cast<PhysicsManager*>(Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kPhysicsManager, manager);

    // The list of names ends with a null pointer.
    const char* const components[] = {"Transform", "Rigidbody", nullptr};
    GameObject* object = CreateGameObjectWithComponents("object", components);
    Rigidbody& body = *object->QueryComponent<Rigidbody>();
    EXPECT_EQ(body.GetActor(), nullptr);
    body.SetMass(4);
    body.SetDrag(0.5f);
    body.SetIsKinematic(true);
    body.SetConstraints(0xFF);
    // Velocity, force and pose have no field to go to without an actor, so these calls must simply
    // do nothing. The getters below then give 0.
    body.SetVelocity(Vector3f(1, 2, 3));
    body.AddForce(Vector3f(1, 0, 0), 0);
    body.SetPosition(Vector3f(1, 0, 0));
    body.SetRotation(Quaternionf(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(body.GetMass(), 4);
    EXPECT_FLOAT_EQ(body.GetDrag(), 0.5f);
    EXPECT_TRUE(body.IsKinematic());
    EXPECT_EQ(body.GetConstraints(), 0x7e);
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0, 0, 0)));
    EXPECT_TRUE(Near(body.GetPosition(), Vector3f(0, 0, 0)));
    EXPECT_FALSE(body.IsSleeping());

    // Started after the calls on the body, so only what the collider says is counted.
    LogCapture log;
    BoxCollider* box = static_cast<BoxCollider*>(AddComponentByName(*object, "BoxCollider", nullptr));
    ASSERT_NE(box, nullptr);
    const int afterAdding =
        log.Count("Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?");
    // Adding may try more than once, so the exact number is left open. The next check makes sure
    // that every line is this same message.
    EXPECT_GE(afterAdding, 1);
    EXPECT_EQ(static_cast<int>(log.Size()), afterAdding);
    box->SetEnabled(false);
    box->SetEnabled(true);
    // Disabling adds no line and enabling adds one, so the failure is reported again and not just
    // the first time.
    EXPECT_EQ(log.Count("Could not create actor"), afterAdding + 1);
    EXPECT_EQ(box->GetShape(), nullptr);
    // The objects go first, while the manager is still in its slot, and the manager itself goes
    // last.
    DestroyGameObjectHierarchy(*object);
    ManagerTable::Slots().fill(nullptr);
    Object::Destroy(manager);
}

// During the write-back the poses come from the bodies, so an awake body must not take its own
// pose back from the Transform. Kinematic and sleeping ones still follow a Transform that is moved
// in that time.
TEST_F(RigidbodyTest, DuringTheWriteBackOnlyKinematicAndSleepingBodiesTakeTheirTransform)
{
    GameObject& awake = Make("awake", {"Rigidbody"});
    GameObject& kinematic = Make("kinematic", {"Rigidbody"});
    GameObject& sleeping = Make("sleeping", {"Rigidbody"});
    Get<Rigidbody>(kinematic).SetIsKinematic(true);
    Get<Rigidbody>(sleeping).Sleep();
    // A body that had fallen asleep would follow its Transform and make the comparison below
    // meaningless.
    ASSERT_FALSE(Get<Rigidbody>(awake).IsSleeping());
    m_Manager->m_TransformMessageEnabled = false;
    for (GameObject* object : {&awake, &kinematic, &sleeping})
        TransformOf(*object).SetPosition(Vector3f(5, 0, 0));
    m_Manager->m_TransformMessageEnabled = true;
    // The awake body stays at the origin although its Transform is now at x = 5.
    EXPECT_TRUE(Near(Get<Rigidbody>(awake).GetPosition(), Vector3f(0, 0, 0)));
    EXPECT_TRUE(Near(Get<Rigidbody>(kinematic).GetPosition(), Vector3f(5, 0, 0)));
    EXPECT_TRUE(Near(Get<Rigidbody>(sleeping).GetPosition(), Vector3f(5, 0, 0)));
    // Outside the write-back every body follows.
    TransformOf(awake).SetPosition(Vector3f(0, 7, 0));
    // The same body follows once the flag is on again, so it was the flag that held it back
    // before.
    EXPECT_TRUE(Near(Get<Rigidbody>(awake).GetPosition(), Vector3f(0, 7, 0)));
}
