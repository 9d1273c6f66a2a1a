// Joints in Bullet on 0.02 s steps: limits, springs, motors, the character
// joint's limits changed at run time, breaking, and kit joints whose bodies
// go away (also run under AddressSanitizer).

#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Dynamics/JointTestSupport.h"

#include <algorithm>
#include <limits>

using namespace dynamics_tests;
using Velto::GameObject;

namespace
{
// Twice atan2(v·axis, w) gives the twist, so a turn of 30 degrees about the axis (sin 15, cos 15)
// comes back as 30. The result is not wrapped: the negated quaternion, which is the same rotation,
// would read -330, so the comparisons below count on w not being negative.
float AngleAbout(const Vector3f& axis, const Quaternionf& rotation)
{
    // The signed rotation angle about the given unit axis (twist part).
    const Vector3f v(rotation.x, rotation.y, rotation.z);
    const float along = Dot(v, axis);
    return Degrees(2.0f * std::atan2(along, rotation.w));
}
} // namespace

// A bob of 1 kg at (1, 0, 0) hinged to the world at the origin about `axis`.
Velto::HingeJoint& Bob(GameObject& object, const Vector3f& axis)
{
    // Needs an object that already has a HingeJoint, because the query result is dereferenced at
    // once. The anchor is in the body's own space: -1 from a body at x = 1 puts the pivot on the
    // world origin.
    Velto::HingeJoint& hinge = *object.QueryComponent<Velto::HingeJoint>();
    hinge.SetAnchor(Vector3f(-1, 0, 0));
    hinge.SetAxis(axis);
    return hinge;
}

// The axis is z, so gravity swings the bob in the xy plane from angle 0 towards negative angles.
// Its position alone then gives both the angle, atan2(y, x), and the arm length.
TEST_F(JointTest, PendulumStaysWithinItsHingeLimits)
{
    GameObject& object = Body("bob", Vector3f(1, 0, 0), 1, "HingeJoint");
    Velto::HingeJoint& hinge = Bob(object, Vector3f(0, 0, 1));
    hinge.SetLimits(JointLimits{.min = -30, .max = 30});
    hinge.SetUseLimits(true);
    // Carries the limits and their flag into the kit joint that has existed since the component
    // was added.
    hinge.Create();
    float lowest = 0;
    for (int i = 0; i < 100; ++i)
    {
        Step();
        const Vector3f p = Get<Rigidbody>(object).GetPosition();
        const float angle = Degrees(std::atan2(p.y, p.x));
        lowest = std::min(lowest, angle);
        // Asserted at each of the 100 steps, since a bob that shot through the limit and came back
        // would pass a check of the final pose. Two degrees are allowed for overshoot.
        ASSERT_LE(std::fabs(angle), 32.0f) << "step " << i << " joint " << Degrees(hinge.GetKitJoint()->getAngles().x);
        // The distance from the origin stays 1 while the anchor holds; drift here would mean that
        // the pivot gives way, not the limit.
        ASSERT_NEAR(Magnitude(p), 1.0f, 0.02f) << "step " << i;
    }
    // Without this a bob that never moved would pass, as angle 0 lies inside the limits.
    EXPECT_LT(lowest, -25.0f) << "it swung down to the limit";
}

// The axis is vertical, so gravity has no turning effect about the hinge and the spring alone
// decides where the bob rests.
TEST_F(JointTest, HingeSpringSettlesOnItsTargetAndFollowsANewOne)
{
    GameObject& object = Body("bob", Vector3f(1, 0, 0), 1, "HingeJoint");
    Velto::HingeJoint& hinge = Bob(object, Vector3f(0, 1, 0));
    hinge.SetUseSpring(true);
    hinge.SetSpring(JointSpring{.spring = 50, .damper = 5, .targetPosition = 25});
    hinge.Create();
    // The first pass sets the same target of 25 again. The second moves it to -25 with no Create
    // in between, so the setter itself has to reach the live kit joint.
    for (const float target : {25.0f, -25.0f})
    {
        hinge.SetSpring(JointSpring{.spring = 50, .damper = 5, .targetPosition = target});
        Step(150);
        // The joint's own angle and the body's rotation are checked apart: a sign error in the
        // angle the kit reports would show in only one of them.
        EXPECT_NEAR(Degrees(hinge.GetKitJoint()->getAngles().x), target, 2.0f);
        // A positive angle turns the body right-handed about the axis.
        EXPECT_NEAR(AngleAbout(Vector3f(0, 1, 0), Get<Rigidbody>(object).GetRotation()), target, 2.0f);
    }
}

TEST_F(JointTest, HingeMotorReachesItsTargetVelocity)
{
    GameObject& object = Body("bob", Vector3f(1, 0, 0), 1, "HingeJoint");
    Velto::HingeJoint& hinge = Bob(object, Vector3f(0, 1, 0));
    hinge.SetMotor(JointMotor{.targetVelocity = 90, .force = 10});
    hinge.SetUseMotor(true);
    hinge.Create();
    // 50 steps are one second, in which 90 degrees per second turns the hinge by less than about
    // 90 degrees. The angle is therefore still far from wrapping and its sign can be tested below.
    Step(50);
    const float velocity = Get<Rigidbody>(object).GetAngularVelocity().y;
    // The component takes degrees per second and the body reports radians: 90 degrees per second
    // is 1.5707964, with 5 percent allowed.
    EXPECT_NEAR(velocity, 1.5707964f, 0.05f * 1.5707964f);
    EXPECT_GT(Degrees(hinge.GetKitJoint()->getAngles().x), 0.0f);
}

TEST_F(JointTest, CharacterTwistLimitChangedAtRunTimeHolds)
{
    GameObject& object = Body("limb", Vector3f(0, 0, 0), 1, "CharacterJoint");
    // With gravity off, the torque applied below is the only load on the limb.
    Get<Rigidbody>(object).SetUseGravity(false);
    Velto::CharacterJoint& joint = Get<Velto::CharacterJoint>(object);
    // The limit is changed on the live joint each time. At 20 it lies above the pose left by the
    // first pass, so the joint must drive the limb back up some 40 degrees against the torque; at
    // -90 it must let go and allow 110 degrees more. All three stay below the default high limit
    // of 70.
    for (const float low : {-20.0f, 20.0f, -90.0f})
    {
        joint.SetLowTwistLimit(SoftJointLimit{low, 0, 0, 0});
        for (int i = 0; i < 100; ++i)
        {
            // Applied again before each step, so the limb keeps leaning on the low limit and the
            // angle read afterwards is the limit's.
            Get<Rigidbody>(object).AddTorque(Vector3f(-0.5f, 0, 0), 0);
            Step();
        }
        EXPECT_NEAR(Degrees(joint.GetKitJoint()->getAngles().x), low, 3.0f);
        EXPECT_NEAR(AngleAbout(Vector3f(1, 0, 0), Get<Rigidbody>(object).GetRotation()), low, 3.0f);
    }
}

TEST_F(JointTest, CharacterSwingLimitsHold)
{
    // A swing 1 limit past 89 degrees is held at 89 (the middle Euler axis cannot pass 90).
    const struct
    {
        Vector3f torque;
        float swing1;
        // Torque about y works against swing 1 and torque about z against swing 2. The last row
        // pushes harder, so that the limb gets as far as 89 degrees.
        float expected;
    } cases[] = {{Vector3f(0, 0.5f, 0), 45, 45}, {Vector3f(0, 0, -0.5f), 45, 45}, {Vector3f(0, 2, 0), 120, 89}};
    for (const auto& c : cases)
    {
        const Vector3f torque = c.torque;
        GameObject& object = Body("limb", Vector3f(0, 0, 0), 1, "CharacterJoint");
        Get<Rigidbody>(object).SetUseGravity(false);
        Velto::CharacterJoint& joint = Get<Velto::CharacterJoint>(object);
        joint.SetSwing1Limit(SoftJointLimit{c.swing1, 0, 0, 0});
        // Swing 2 is 0 by default, which would leave the limb in the second row no room to reach
        // 45.
        joint.SetSwing2Limit(SoftJointLimit{45, 0, 0, 0});
        float widest = 0;
        for (int i = 0; i < 100; ++i)
        {
            Get<Rigidbody>(object).AddTorque(torque, 0);
            Step();
            // Measured on the body: Euler angles cannot show a swing past 90 degrees.
            const Quaternionf rotation = Get<Rigidbody>(object).GetRotation();
            // Keeps the widest swing of the whole run and drops the sign, so one check serves
            // torques in either direction and an overshoot counts even if the limb comes back.
            widest = std::max(widest, std::max(std::fabs(AngleAbout(Vector3f(0, 1, 0), rotation)),
                                               std::fabs(AngleAbout(Vector3f(0, 0, 1), rotation))));
        }
        EXPECT_LE(widest, c.expected + 3) << c.swing1;
        // The lower bound shows that the limb really reached the limit: a limit of 45 must give
        // between 40 and 48.
        EXPECT_GE(widest, c.expected - 5) << c.swing1 << " pushed against the limit";
    }
}

TEST_F(JointTest, AJointHoldingTooMuchBreaksOnceAndGoes)
{
    // The two bodies differ in their break force only: strong keeps the infinite default, and
    // carries the same load.
    GameObject& weak = Body("weak", Vector3f(0, 0, 0), 2, "HingeJoint");
    GameObject& strong = Body("strong", Vector3f(5, 0, 0), 2, "HingeJoint");
    TimeManager& time =
        *static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kTimeManager, &time);
    // Pins the step length, so the 50 updates below cover one second.
    ASSERT_EQ(time.GetFixedDeltaTime(), 0.02f);
    AddComponentByName(weak, "JointBreakProbe", nullptr);
    // Both probes write to one shared list, so the single entry expected below also proves that
    // strong reported nothing.
    AddComponentByName(strong, "JointBreakProbe", nullptr);
    Get<Velto::HingeJoint>(weak).SetBreakForce(10);
    Get<Velto::HingeJoint>(weak).SetAnchor(Vector3f(0, 1, 0));
    Get<Velto::HingeJoint>(strong).SetAnchor(Vector3f(0, 1, 0));
    // Writes the break force into the kit joint. The weight of 2 kg, nearly 20 N under normal
    // gravity, then exceeds the limit of 10.
    Get<Velto::HingeJoint>(weak).Create();
    ASSERT_EQ(GetPhysicsScene()->getNbJoints(), 2u);
    for (int i = 0; i < 50; ++i)
        m_Manager->FixedUpdate();
    ASSERT_EQ(JointBreakProbe::received.size(), 1u);
    EXPECT_GE(JointBreakProbe::received[0], 10.0f);
    // The whole component goes with the break, not just its kit joint.
    EXPECT_EQ(weak.QueryComponent<Velto::HingeJoint>(), nullptr);
    Velto::HingeJoint* kept = strong.QueryComponent<Velto::HingeJoint>();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(kept->GetKitJoint(), nullptr);
    EXPECT_EQ(kept->GetKitJoint()->getState(), kKitJointSimulating);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);
}

// ---- Bodies going away

TEST_F(JointTest, ConnectedBodyGoingAwayLeavesTheKitJointUnbound)
{
    for (const bool destroy : {false, true})
    {
        GameObject& object = Body("hinge", Vector3f(0, 0, 0), 1, "HingeJoint");
        GameObject& other = Body("other", Vector3f(0, 2, 0));
        Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
        hinge.SetConnectedBody(&Get<Rigidbody>(other));
        // Kept to compare with later. Losing a body unbinds the kit joint but does not release it,
        // so the pointer can still be read after the other body has gone.
        KitJoint* kitJoint = hinge.GetKitJoint();
        ASSERT_NE(kitJoint, nullptr);
        if (destroy)
            DestroyGameObjectHierarchy(other);
        else
            other.Deactivate(Velto::kNormalDeactivate);
        EXPECT_EQ(hinge.GetKitJoint(), kitJoint);
        EXPECT_EQ(kitJoint->getState(), kKitJointUnbound) << destroy;
        KitActor* actors[2];
        kitJoint->getActors(&actors[0], &actors[1]);
        EXPECT_EQ(actors[1], nullptr);
        // Stepping with an unbound joint in the scene must not reach for the actor that was
        // removed.
        Step(5);
        // The next Create joins the own body to the world.
        hinge.SetConnectedBody(hinge.GetConnectedBodyReference());
        ASSERT_NE(hinge.GetKitJoint(), nullptr);
        EXPECT_EQ(hinge.GetKitJoint()->getState(), kKitJointSimulating);
        hinge.GetKitJoint()->getActors(&actors[0], &actors[1]);
        EXPECT_EQ(actors[0], Get<Rigidbody>(object).GetActor());
        EXPECT_EQ(actors[1], nullptr);
        Step(5);
        EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);
        // Clears the scene for the second pass, which again expects exactly one joint.
        DestroyGameObjectHierarchy(object);
        EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    }
}

TEST_F(JointTest, OwnBodyMovingToTheSecondSceneAndBack)
{
    GameObject& object = Body("hinge", Vector3f(0, 0, 0), 1, "HingeJoint");
    Velto::HingeJoint& hinge = Get<Velto::HingeJoint>(object);
    KitJoint* kitJoint = hinge.GetKitJoint();
    ASSERT_NE(kitJoint, nullptr);
    Rigidbody& body = Get<Rigidbody>(object);
    // Passing false takes the actor out of the main scene. The joint stays allocated but unbound,
    // unlike at a deactivation, which releases it.
    body.CreateActor(false);
    EXPECT_EQ(kitJoint->getState(), kKitJointUnbound);
    Step(3);
    body.CreateActor(true);
    hinge.Create();
    ASSERT_NE(hinge.GetKitJoint(), nullptr);
    EXPECT_EQ(hinge.GetKitJoint()->getState(), kKitJointSimulating);
    Step(3);
    // Still one joint: Create must not leave the unbound one behind beside its replacement.
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);

    // The whole game object deactivated and woken again.
    object.Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 0u);
    Step(3);
    // Activation alone has to bring the kit joint back; no Create is called here.
    object.Activate();
    ASSERT_NE(hinge.GetKitJoint(), nullptr);
    EXPECT_EQ(hinge.GetKitJoint()->getState(), kKitJointSimulating);
    Step(3);
}

TEST_F(JointTest, DestroyingAJointComponentReleasesItsKitJoint)
{
    GameObject& object = Body("hinge", Vector3f(0, 0, 0), 1, "HingeJoint");
    AddComponentByName(object, "CharacterJoint", nullptr);
    Step(3);
    // Two joint components on one body hold a kit joint each, so destroying the hinge has to leave
    // the character joint's alone.
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 2u);
    DestroyObjectChecked(&Get<Velto::HingeJoint>(object));
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);
    Step(3);
}

TEST_F(JointTest, AConfigurableJointLeftBrokenIsReplacedAtTheNextCreate)
{
    GameObject& object = Body("rig", Vector3f(0, 0, 0), 2, "ConfigurableJoint");
    Velto::ConfigurableJoint& joint = Get<Velto::ConfigurableJoint>(object);
    // Motion 0 is locked. With the free default the joint would carry no load and could not break.
    joint.m_XMotion = joint.m_YMotion = joint.m_ZMotion = 0;
    joint.SetBreakForce(1);
    joint.Create();
    // Without a report object nobody lets the kit release the broken joint.
    KitUserNotify* notify = GetPhysicsScene()->getUserNotify();
    GetPhysicsScene()->setUserNotify(nullptr);
    Step();
    GetPhysicsScene()->setUserNotify(notify);
    KitJoint* broken = joint.GetKitJoint();
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->getState(), kKitJointBroken);
    // Lifted before the Create, or the replacement would break again under the same weight.
    joint.SetBreakForce(std::numeric_limits<float>::infinity());
    joint.Create();
    ASSERT_NE(joint.GetKitJoint(), nullptr);
    EXPECT_EQ(joint.GetKitJoint()->getState(), kKitJointSimulating);
    EXPECT_EQ(GetPhysicsScene()->getNbJoints(), 1u);
    const Vector3f before = Get<Rigidbody>(object).GetPosition();
    Step(10);
    // In 10 steps, 0.2 s, a free body would fall about 0.2 m, so a tolerance of 0.01 tells held
    // from falling.
    EXPECT_TRUE(Near(Get<Rigidbody>(object).GetPosition(), before, 0.01f)) << "held again";
}

TEST_F(JointTest, ConfigurableDrivesTurnTheBody)
{
    const struct
    {
        int32_t rotationDriveMode;
        int32_t mode;
    } cases[] = {{0, 1}, {0, 2}, {1, 1}, {1, 2}}; // the twist drive, then the slerp drive in its place
    float x = 0;
    for (const auto& c : cases)
    {
        // Rigs from earlier passes stay in the scene; 2 units apart, their spheres of radius 0.25
        // cannot touch.
        x += 2;
        GameObject& object = Body("rig", Vector3f(x, 0, 0), 1, "ConfigurableJoint");
        Get<Rigidbody>(object).SetUseGravity(false);
        Velto::ConfigurableJoint& joint = Get<Velto::ConfigurableJoint>(object);
        joint.m_XMotion = joint.m_YMotion = joint.m_ZMotion = 0;
        const JointDrive drive{c.mode, 5, 1, 100};
        (c.rotationDriveMode ? joint.m_SlerpDrive : joint.m_AngularXDrive) = drive;
        joint.m_RotationDriveMode = c.rotationDriveMode;
        // Both targets are set in every case, and the drive's mode picks the one that counts: 1
        // turns to the rotation, 2 keeps the angular velocity.
        joint.m_TargetRotation = AxisAngleToQuaternion(Vector3f(1, 0, 0), JointDegreesToRadians(30));
        joint.m_TargetAngularVelocity = Vector3f(2, 0, 0);
        joint.Create();
        Step(150);
        const Rigidbody& body = Get<Rigidbody>(object);
        // Both targets turn the body the same way as the hinge's spring and motor.
        if (c.mode == 1)
            EXPECT_NEAR(AngleAbout(Vector3f(1, 0, 0), body.GetRotation()), 30.0f, 2.0f) << c.rotationDriveMode;
        else
            EXPECT_NEAR(body.GetAngularVelocity().x, 2.0f, 0.1f) << c.rotationDriveMode;
        EXPECT_TRUE(Near(body.GetPosition(), Vector3f(x, 0, 0), 0.01f));
    }
}
