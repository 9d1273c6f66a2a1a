// Joint components: the descriptors they hand the kit, the common frame and
// body part, and the lifecycle of their kit joints.

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Dynamics/JointTestSupport.h"

#include <limits>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// The largest finite float, which stands in the kit's descriptors where a limit is infinite.
constexpr float kLargest = 3.4028235e38f;
} // namespace

// ---- Descriptor conversions

TEST_F(JointTest, HingeFieldsReachTheRevoluteDescriptorInRadians)
{
    GameObject& object = Body("hinge", Vector3f(0, 0, 0), 1, "HingeJoint");
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
    // Given the wrong way round on purpose: low must become -30 degrees, -0.5235988 radians, and
    // take the bounce 0.75 that came with it as max.
    hinge.SetLimits(JointLimits{.min = 30, .minBounce = 0.25f, .max = -30, .maxBounce = 0.75f});
    hinge.SetMotor(JointMotor{.targetVelocity = 360, .force = 7, .freeSpin = 1});
    hinge.SetUseLimits(true);
    hinge.SetUseMotor(true);

    KitRevoluteJointDesc desc;
    hinge.FillDescriptor(desc);
    // The bounds exchanged with their bounces; the hardness is always 0.
    EXPECT_FLOAT_EQ(desc.limit.low.value, -0.5235988f);
    EXPECT_EQ(desc.limit.low.restitution, 0.75f);
    EXPECT_FLOAT_EQ(desc.limit.high.value, 0.5235988f);
    EXPECT_EQ(desc.limit.high.restitution, 0.25f);
    EXPECT_EQ(desc.limit.low.hardness, 0);
    EXPECT_EQ(desc.limit.high.hardness, 0);
    // 360 degrees per second is one full turn, 2 pi radians per second. The force is passed on
    // without conversion.
    EXPECT_EQ(desc.motor.velTarget, 6.2831855f);
    EXPECT_EQ(desc.motor.maxForce, 7);
    EXPECT_TRUE(desc.motor.freeSpin);
    // The limit and motor bits together; the spring's bit is not among them.
    EXPECT_EQ(desc.flags, 3u);

    // A spring set while the spring is off reaches the live kit joint; its flag stays off.
    hinge.Create();
    hinge.SetSpring(JointSpring{.spring = 12, .damper = 3, .targetPosition = 90});
    // Read back from the kit joint, so this covers what the setter did after Create and not only
    // what FillDescriptor would write.
    const KitRevoluteJointDesc live = Saved<KitRevoluteJointDesc>(hinge);
    EXPECT_EQ(live.spring.spring, 12);
    EXPECT_EQ(live.spring.damper, 3);
    EXPECT_FLOAT_EQ(live.spring.targetValue, 1.5707964f);
    EXPECT_EQ(live.flags & kKitRevoluteSpringEnabled, 0u);
    EXPECT_EQ(live.flags, 3u);
}

TEST_F(JointTest, CharacterLimitsReachTheD6DescriptorClampedOnlyWhenLoaded)
{
    GameObject& object = Body("limb", Vector3f(0, 0, 0), 1, "CharacterJoint");
    Velto::CharacterJoint& joint = Get<Velto::CharacterJoint>(object);
    KitD6JointDesc desc;
    joint.FillDescriptor(desc);
    // The defaults in radians: twist from -20 to 70 degrees, swing 1 at 40, swing 2 at 0. A swing
    // limit of 0 still counts as limited, not locked.
    EXPECT_FLOAT_EQ(desc.twistLimit.low.value, -0.3490659f);
    EXPECT_FLOAT_EQ(desc.twistLimit.high.value, 1.2217306f);
    EXPECT_FLOAT_EQ(desc.swing1Limit.value, 0.6981317f);
    EXPECT_EQ(desc.swing2Limit.value, 0);
    EXPECT_EQ(desc.xMotion, kKitD6MotionLocked);
    EXPECT_EQ(desc.zMotion, kKitD6MotionLocked);
    EXPECT_EQ(desc.twistMotion, kKitD6MotionLimited);
    EXPECT_EQ(desc.swing2Motion, kKitD6MotionLimited);
    EXPECT_EQ(desc.flags, static_cast<uint32_t>(kKitD6SlerpDrive));
    EXPECT_EQ(desc.slerpDrive.driveType, 0u) << "the rotation drive stays off";
    EXPECT_EQ(desc.slerpDrive.spring, 50);
    EXPECT_EQ(desc.slerpDrive.forceLimit, 20);

    // An exchanged twist pair travels whole.
    joint.SetLowTwistLimit(SoftJointLimit{50, 0.1f, 0.2f, 0.3f});
    // Up to here the low limit of 50 was still under the default high of 70. Setting -10 turns the
    // pair round, so the descriptor's low end takes -10 with 0.4, 0.5 and 0.6, and its high end
    // takes 50 with 0.1, 0.2 and 0.3.
    joint.SetHighTwistLimit(SoftJointLimit{-10, 0.4f, 0.5f, 0.6f});
    joint.FillDescriptor(desc);
    EXPECT_FLOAT_EQ(desc.twistLimit.low.value, JointDegreesToRadians(-10));
    EXPECT_EQ(desc.twistLimit.low.restitution, 0.4f);
    EXPECT_EQ(desc.twistLimit.low.spring, 0.5f);
    EXPECT_EQ(desc.twistLimit.low.damping, 0.6f);
    EXPECT_FLOAT_EQ(desc.twistLimit.high.value, JointDegreesToRadians(50));
    EXPECT_EQ(desc.twistLimit.high.damping, 0.3f);
    const KitD6JointDesc live = Saved<KitD6JointDesc>(joint);
    EXPECT_EQ(live.twistLimit.low.restitution, 0.4f) << "the setters rewrite the live pair the same way";

    // A swing of 200 from a script reaches the kit as it is; Bullet holds it at 89 degrees with one warning.
    LogCapture log;
    joint.SetSwing1Limit(SoftJointLimit{200, 0, 0, 0});
    // A second value over 89 shows that the warning is not repeated for each call.
    joint.SetSwing1Limit(SoftJointLimit{201, 0, 0, 0});
    EXPECT_EQ(log.Count("A joint's swing 1 limit above 89 degrees is held at 89 degrees"), 1);
    // The kit joint's descriptor keeps the full 201 degrees; the hold at 89 does not write back
    // into it.
    EXPECT_FLOAT_EQ(Saved<KitD6JointDesc>(joint).swing1Limit.value, JointDegreesToRadians(201));
    joint.FillDescriptor(desc);
    joint.SetSwing1Limit(SoftJointLimit{200, 0, 0, 0});
    joint.FillDescriptor(desc);
    EXPECT_FLOAT_EQ(desc.swing1Limit.value, 3.4906588f);

    // Loaded values are clamped.
    joint.SetLowTwistLimit(SoftJointLimit{-270, 0, 0, 0});
    joint.SetSwing2Limit(SoftJointLimit{-5, 0, 0, 0});
    // The setters store values outside the range as given, and this call brings them in: swing 1
    // from 200 to 180, low twist from -270 to -180, swing 2 from -5 to 0. The high twist of -10 is
    // already in range and stays.
    joint.RepairAfterLoad();
    EXPECT_EQ(joint.GetSwing1Limit().limit, 180);
    EXPECT_EQ(joint.GetLowTwistLimit().limit, -180);
    EXPECT_EQ(joint.GetHighTwistLimit().limit, -10);
    EXPECT_EQ(joint.GetSwing2Limit().limit, 0);
}

TEST_F(JointTest, ConfigurableFieldsMapOneToOne)
{
    GameObject& object = Body("rig", Vector3f(0, 0, 0), 1, "ConfigurableJoint");
    Velto::ConfigurableJoint& joint = Get<Velto::ConfigurableJoint>(object);
    // Reversed like the hinge's limits, so the pair must change places together with its
    // restitution, spring and damping.
    joint.m_LowAngularXLimit = SoftJointLimit{60, 0.1f, 0.2f, 0.3f};
    joint.m_HighAngularXLimit = SoftJointLimit{-60, 0.4f, 0.5f, 0.6f};
    joint.m_ProjectionAngle = 5;
    joint.m_ProjectionDistance = 0.25f;
    joint.m_ProjectionMode = 2;
    // Neither 0 nor 1, to show that a value outside these two still selects the slerp drive. Mode
    // 0, tried further down, clears the flag.
    joint.m_RotationDriveMode = 7;
    // The four numbers are the mode, spring, damper and largest force; mode 3 arrives as drive
    // type 3 and the 40 as the force limit.
    joint.m_XDrive = JointDrive{3, 10, 2, 40};
    joint.m_AngularYZDrive = JointDrive{1, 4, 5, 6};
    // Its length is the square root of 30, not 1, so any normalising on the way to the kit would
    // show.
    joint.m_TargetRotation = Quaternionf(1, 2, 3, 4);
    joint.m_TargetPosition = Vector3f(1, 2, 3);
    // Motion 0 arrives as locked and 1 as limited; the x motion is left alone and shows the
    // default, free. Angular z feeds the descriptor's second swing.
    joint.m_YMotion = 0;
    joint.m_AngularZMotion = 1;
    joint.m_LinearLimit = SoftJointLimit{2, 0.5f, 0, 0};

    KitD6JointDesc desc;
    joint.FillDescriptor(desc);
    EXPECT_FLOAT_EQ(desc.twistLimit.low.value, -1.0471976f);
    EXPECT_EQ(desc.twistLimit.low.restitution, 0.4f);
    EXPECT_EQ(desc.twistLimit.low.damping, 0.6f);
    EXPECT_FLOAT_EQ(desc.twistLimit.high.value, 1.0471976f);
    EXPECT_EQ(desc.twistLimit.high.spring, 0.2f);
    EXPECT_FLOAT_EQ(desc.projectionAngle, 0.0872665f);
    EXPECT_EQ(desc.projectionDistance, 0.25f);
    EXPECT_EQ(desc.projectionMode, 2);
    EXPECT_EQ(desc.flags, static_cast<uint32_t>(kKitD6SlerpDrive));
    EXPECT_EQ(desc.xDrive.driveType, 3u);
    EXPECT_EQ(desc.xDrive.forceLimit, 40);
    EXPECT_EQ(desc.swingDrive.spring, 4);
    // This drive was not set, so it shows the default force limit.
    EXPECT_EQ(desc.twistDrive.forceLimit, kLargest);
    EXPECT_EQ(desc.driveOrientation, Quaternionf(1, 2, 3, 4)) << "not normalised";
    EXPECT_TRUE(Near(desc.drivePosition, Vector3f(1, 2, 3)));
    EXPECT_EQ(desc.yMotion, kKitD6MotionLocked);
    EXPECT_EQ(desc.xMotion, kKitD6MotionFree);
    EXPECT_EQ(desc.swing2Motion, kKitD6MotionLimited);
    EXPECT_EQ(desc.linearLimit.value, 2) << "linear limits are lengths";
    joint.m_RotationDriveMode = 0;
    joint.FillDescriptor(desc);
    EXPECT_EQ(desc.flags, 0u);

    // The target rotation reaches the live kit joint exactly as stored.
    joint.Create();
    // Create has to pass the quaternion on unchanged too, since only the descriptor was checked so
    // far.
    EXPECT_EQ(Saved<KitD6JointDesc>(joint).driveOrientation, Quaternionf(1, 2, 3, 4));
}

TEST_F(JointTest, WorldSpaceAxesDoNotTurnWithTheGameObject)
{
    for (const bool worldSpace : {false, true})
    {
        GameObject& object = Body("rig", Vector3f(0, 0, 0), 1, "ConfigurableJoint");
        Velto::ConfigurableJoint& joint = Get<Velto::ConfigurableJoint>(object);
        joint.m_ConfiguredInWorldSpace = worldSpace;
        joint.SetAnchor(Vector3f(1, 0, 0));
        // A quarter turn about y takes local x to -z and leaves y as it is.
        TransformOf(object).SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f / 2));
        TransformOf(object).SetPosition(Vector3f(0, 5, 0));
        Vector3f anchor;
        Vector3f axis;
        Vector3f normal;
        joint.CalculateGlobalFrame(anchor, axis, normal);
        // The anchor turns with the object in both cases: (1, 0, 0) becomes (0, 0, -1), and the
        // position adds 5 in y. The flag affects the axes only.
        EXPECT_TRUE(Near(anchor, Vector3f(0, 5, -1))) << worldSpace;
        EXPECT_TRUE(Near(axis, worldSpace ? Vector3f(1, 0, 0) : Vector3f(0, 0, -1))) << worldSpace;
        // Equal in both cases because the turn is about y, so the axis check above is the one that
        // tells the two apart.
        EXPECT_TRUE(Near(normal, Vector3f(0, 1, 0))) << worldSpace;
    }
}

// ---- The common part

TEST_F(JointTest, FramesWithoutConnectedBodyAreInWorldSpace)
{
    GameObject& object = Body("hinge", Vector3f(1, 2, 3), 1, "HingeJoint");
    TransformOf(object).SetLocalScale(Vector3f(2, 2, 2));
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
    hinge.SetAnchor(Vector3f(0, 1, 0));
    hinge.SetAxis(Vector3f(0, 0, 1));

    KitRevoluteJointDesc desc;
    // Index 0 is the joint's own body and index 1 the connected one. With no connected body the
    // second actor is null and the second frame is given in world coordinates.
    hinge.SetupJointDesc(desc);
    EXPECT_EQ(desc.actor[0], Get<Rigidbody>(object).GetActor());
    EXPECT_EQ(desc.actor[1], nullptr);
    // Compared as an Object pointer, the type under which the component has to be stored.
    EXPECT_EQ(desc.userData, static_cast<Object*>(&hinge));
    // The anchor follows the scale; the body-space anchor carries none.
    EXPECT_TRUE(Near(desc.localAnchor[1], Vector3f(1, 4, 3)));
    // The anchor of 1 is doubled by the scale, here and in the world value, where 2 + 2 gives y =
    // 4.
    EXPECT_TRUE(Near(desc.localAnchor[0], Vector3f(0, 2, 0)));
    EXPECT_TRUE(Near(desc.localAxis[1], Vector3f(0, 0, 1)));
    // normal = -anchor x axis, made perpendicular.
    EXPECT_TRUE(Near(desc.localNormal[0], Vector3f(-1, 0, 0)));
    EXPECT_TRUE(Near(desc.localNormal[1], Vector3f(-1, 0, 0)));

    // A very short axis acts as x; an anchor at the origin takes OrthoNormalize's fallback normal.
    KitRevoluteJointDesc shortAxis;
    hinge.SetAnchor(Vector3f(0, 0, 0));
    hinge.SetAxis(Vector3f(0, 0.002f, 0));
    hinge.CalculateLocalFrames(shortAxis, Velto::Joint::kFrameBoth);
    Vector3f x(1, 0, 0);
    Vector3f fallback(0, 0, 0);
    // Asks the library for its answer to a zero normal instead of writing a vector here. An anchor
    // at the origin makes the cross product zero, so the joint passes in the same input.
    OrthoNormalize(&x, &fallback);
    EXPECT_TRUE(Near(shortAxis.localAxis[0], Vector3f(1, 0, 0)));
    EXPECT_TRUE(Near(shortAxis.localNormal[0], fallback));
    EXPECT_TRUE(Near(shortAxis.localAnchor[1], Vector3f(1, 2, 3)));
}

TEST_F(JointTest, BreakLimitsReachTheKitAsFiniteFloats)
{
    const struct
    {
        float force;
        float torque;
        float kitForce;
        // The rows cover both limits infinite, one of them, and none; a finite force must arrive
        // unchanged next to an infinite torque.
        float kitTorque;
    } cases[] = {{kInfinity, kInfinity, kLargest, kLargest}, {12, kInfinity, 12, kLargest}, {0.5f, 7, 0.5f, 7}};
    GameObject& object = Body("hinge", Vector3f(0, 0, 0), 1, "HingeJoint");
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
    EXPECT_EQ(hinge.GetBreakForce(), kInfinity);
    for (const auto& c : cases)
    {
        hinge.SetBreakForce(c.force);
        hinge.SetBreakTorque(c.torque);
        // Each pass updates the kit joint that is already there, so a finite limit also has to
        // replace the largest float written by the pass before.
        hinge.Create();
        const KitRevoluteJointDesc desc = Saved<KitRevoluteJointDesc>(hinge);
        EXPECT_EQ(desc.maxForce, c.kitForce);
        EXPECT_EQ(desc.maxTorque, c.kitTorque);
    }
}

TEST_F(JointTest, NonFiniteFieldsAreRefusedByTheKit)
{
    GameObject& object = Body("hinge", Vector3f(0, 0, 0), 1, "HingeJoint");
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
    hinge.SetUseSpring(true);
    // A known good value, so that a refused update can be told from one that was partly taken.
    hinge.SetSpring(JointSpring{.spring = 5});
    hinge.Create();
    ASSERT_NE(hinge.GetKitJoint(), nullptr);
    // Loaded into the existing kit joint, a NaN changes nothing.
    LogCapture log;
    hinge.SetSpring(JointSpring{.spring = std::nanf("")});
    hinge.SetLimits(JointLimits{.min = std::nanf("")});
    hinge.Create();
    // The spring is still 5, so the refused descriptor left the kit joint as it was.
    EXPECT_EQ(Saved<KitRevoluteJointDesc>(hinge).spring.spring, 5);
    EXPECT_TRUE(std::isfinite(Saved<KitRevoluteJointDesc>(hinge).limit.low.value));
    // A new kit joint is refused: none, nothing logged.
    hinge.ReleaseKitJoint();
    hinge.Create();
    EXPECT_EQ(hinge.GetKitJoint(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    EXPECT_EQ(log.Count(""), 0);
}

// ---- Lifecycle

TEST_F(JointTest, ConnectedBodiesJoinTheKitJoint)
{
    GameObject& object = Body("hinge", Vector3f(0, 0, 0), 1, "HingeJoint");
    GameObject& other = Body("other", Vector3f(0, 3, 0));
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
    // Setting a connected body rebinds the joint at once, so no Create is needed before the actors
    // are read.
    hinge.SetConnectedBody(&Get<Rigidbody>(other));
    KitJoint* kitJoint = hinge.GetKitJoint();
    ASSERT_NE(kitJoint, nullptr);
    KitActor* actors[2];
    kitJoint->getActors(&actors[0], &actors[1]);
    EXPECT_EQ(actors[1], Get<Rigidbody>(other).GetActor());

    // The same body again updates the kit joint in place.
    hinge.SetBreakForce(99);
    hinge.SetConnectedBody(&Get<Rigidbody>(other));
    // The same pointer shows an update in place; the break force of 99 read below shows that the
    // update also carried the other fields.
    EXPECT_EQ(hinge.GetKitJoint(), kitJoint);
    EXPECT_EQ(kitJoint->getState(), kKitJointSimulating);
    EXPECT_EQ(Saved<KitRevoluteJointDesc>(hinge).maxForce, 99);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);

    // A connected body on an inactive game object: the world, with the second
    // frame still taken against the connected Transform.
    other.Deactivate(Velto::kNormalDeactivate);
    // Dropping the kit joint first makes the next call build a new one, which has to cope with a
    // connected body that is not active.
    hinge.ReleaseKitJoint();
    hinge.SetConnectedBody(&Get<Rigidbody>(other));
    const KitRevoluteJointDesc desc = Saved<KitRevoluteJointDesc>(hinge);
    EXPECT_EQ(desc.actor[1], nullptr);
    // The hinge's anchor is at the world origin and the other Transform at y = 3, so relative to
    // it the anchor is at -3. In world space it would have been 0.
    EXPECT_TRUE(Near(desc.localAnchor[1], Vector3f(0, -3, 0)))
        << desc.localAnchor[1].x << " " << desc.localAnchor[1].y << " " << desc.localAnchor[1].z;

    // The own body as connected body is refused by the kit, and a load clears it.
    hinge.SetConnectedBody(&Get<Rigidbody>(object));
    // The refusal leaves no kit joint at all, although one existed before the call.
    EXPECT_EQ(hinge.GetKitJoint(), nullptr);
    hinge.RepairAfterLoad();
    // The setter accepts the own body and keeps the reference; only the repair after loading sets
    // it to null.
    EXPECT_TRUE(hinge.GetConnectedBodyReference().IsNull());
}

TEST_F(JointTest, AJointAddedAtRunTimeKeepsItsFirstAnchorUntilAFrameSetterRuns)
{
    // Centre y = 1 and extent 2 put the top of the box at y = 3, the anchor expected below.
    const PPtr<Mesh> mesh(MakeMeshWithBounds(AABB(Vector3f(0, 1, 0), Vector3f(0.5f, 2, 0.5f)))->GetInstanceID());
    GameObject& object = Make("hinge", {"MeshFilter", "Rigidbody"});
    // The mesh has to be there before the joint is added, because the joint's reset takes its
    // anchor from these bounds.
    Get<MeshFilter>(object).SetSharedMesh(mesh);
    AddComponentByName(object, "HingeJoint", nullptr);
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
    EXPECT_TRUE(Near(hinge.GetAnchor(), Vector3f(0, 3, 0))) << "the top of the fit box";
    // Created when attached, before the reset moved the anchor.
    EXPECT_TRUE(Near(Saved<KitRevoluteJointDesc>(hinge).localAnchor[0], Vector3f(0, 0, 0)));
    // Updates the kit joint but not its frames, so component and kit still disagree about the
    // anchor: 3 against 0.
    hinge.SetConnectedBody(PPtr<Rigidbody>());
    EXPECT_TRUE(Near(Saved<KitRevoluteJointDesc>(hinge).localAnchor[0], Vector3f(0, 0, 0)));
    // Setting the value it already has must still rewrite the frames; a shortcut for equal values
    // would leave the old anchor in the kit.
    hinge.SetAnchor(hinge.GetAnchor());
    EXPECT_TRUE(Near(Saved<KitRevoluteJointDesc>(hinge).localAnchor[0], Vector3f(0, 3, 0)));
}

TEST_F(JointTest, SetAxisOnAnInactiveObjectIsUsedAtTheNextActivation)
{
    GameObject& object = Body("hinge", Vector3f(0, 0, 0), 1, "HingeJoint");
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
    object.Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(hinge.GetKitJoint(), nullptr);
    // Only stores the axis. Making a kit joint here would bind one to an inactive object.
    hinge.SetAxis(Vector3f(0, 0, 1));
    EXPECT_EQ(hinge.GetKitJoint(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    object.Activate();
    EXPECT_TRUE(Near(Saved<KitRevoluteJointDesc>(hinge).localAxis[0], Vector3f(0, 0, 1)));
}

TEST_F(JointTest, CharacterJointDriveOrientationFollowsTheReferenceRotation)
{
    GameObject& object = Body("limb", Vector3f(0, 0, 0), 1, "CharacterJoint");
    const Quaternionf turned = AxisAngleToQuaternion(NormalizeVector3(Vector3f(1, 2, 3)), 0.7f);
    TransformOf(object).SetRotation(turned);
    Velto::CharacterJoint& joint = Get<Velto::CharacterJoint>(object);
    // Moves the joint frame off identity. With an identity frame the expected value would shrink
    // to the inverse reference alone, and a frame left out of the product would go unnoticed.
    joint.SetSwingAxis(Vector3f(0, 0, 1));
    // The first kit joint dates from before the turn; releasing it makes Create build a new one
    // with the object in its turned pose.
    joint.ReleaseKitJoint();
    joint.Create();
    const Quaternionf reference = joint.GetReferenceRotation();
    // A dot product of 1 means the same rotation with the same sign; the negated quaternion would
    // give -1.
    EXPECT_NEAR(Dot(reference, turned), 1.0f, 1e-5f);
    const Quaternionf frame = joint.GetFrameRotation();
    EXPECT_NE(frame, Quaternionf(0, 0, 0, 1));
    // The inverse of the reference rotation, carried into the joint's frame. The order of the
    // factors matters, and the result is compared exactly.
    const Quaternionf expected = frame * Inverse(reference) * Inverse(frame);
    EXPECT_EQ(Saved<KitD6JointDesc>(joint).driveOrientation, expected);
}

TEST_F(JointTest, ResetConfigurableJointConstrainsNothing)
{
    // The control: a body without a joint, given the same velocities as the joined one. They start
    // 4 units apart, so they do not collide.
    GameObject& free = Body("free", Vector3f(0, 5, 0));
    GameObject& joined = Body("joined", Vector3f(0, 5, 4), 1, "ConfigurableJoint");
    GameObject& partner = Body("partner", Vector3f(0, 5, 8));
    Get<Velto::ConfigurableJoint>(joined).SetConnectedBody(&Get<Rigidbody>(partner));
    ASSERT_NE(Get<Velto::ConfigurableJoint>(joined).GetKitJoint(), nullptr);
    for (GameObject* object : {&free, &joined, &partner})
    {
        Get<Rigidbody>(*object).SetVelocity(Vector3f(1, 2, 0));
        Get<Rigidbody>(*object).SetAngularVelocity(Vector3f(0, 3, 1));
    }
    // The partner is sent the other way along x, so any pull through the joint would take the
    // joined body off the free body's path.
    Get<Rigidbody>(partner).SetVelocity(Vector3f(-1, 0, 0));
    Step(25);
    const Vector3f freeMove = Get<Rigidbody>(free).GetPosition() - Vector3f(0, 5, 0);
    // Compares the distances moved, since the two bodies start at different places. Gravity acts
    // on both alike and drops out.
    EXPECT_TRUE(Near(Get<Rigidbody>(joined).GetPosition() - Vector3f(0, 5, 4), freeMove, 1e-4f));
    EXPECT_TRUE(Near(Get<Rigidbody>(joined).GetAngularVelocity(), Get<Rigidbody>(free).GetAngularVelocity(), 1e-4f));
}
