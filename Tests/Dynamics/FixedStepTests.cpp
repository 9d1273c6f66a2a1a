// The fixed step as the player loop drives it: pose write-back, the muted
// collider messages, interpolation and extrapolation between steps, the
// zero-length step of a paused game, and ConstantForce.

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"

#include <cmath>
#include <vector>

namespace dynamics_tests
{
namespace
{
// In seconds. Tests pass multiples of it to Frame, so 2.5 stands for two whole steps and half a
// step left over.
constexpr float kFixedStep = 0.02f;

// For unit quaternions the dot product is the cosine of half the angle between them, so the
// default tolerance of 1e-4 accepts a difference of about 1.6 degrees.
bool NearRotation(const Quaternionf& a, const Quaternionf& b, float tolerance = 1e-4f)
{
    // q and -q are the same rotation.
    return std::fabs(std::fabs(Dot(a, b)) - 1.0f) <= tolerance;
}

// Adds a time manager and a clock moved by hand to the physics fixture, so the number of fixed
// steps in a frame follows from the seconds given to Frame and not from how fast the test runs.
class FixedStepTest : public DynamicsTest
{
protected:
    void SetUp() override
    {
        DynamicsTest::SetUp();
        // The clock is swapped before the time manager is created and reset, so that its times
        // start from m_Clock and not from the real clock.
        SetClockSource(&m_Clock);
        m_Time =
            static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kTimeManager, m_Time);
        m_Time->SetFixedDeltaTime(kFixedStep);
        m_Time->ResetTime();
        // The first update after a reset stands still and the second takes a
        // default step: from here on game time follows the clock.
        Frame(0);
        Frame(0);
    }
    void TearDown() override
    {
        // The base TearDown has to come last: it destroys each live object except m_Manager, so if
        // it ran first, m_Time would already be gone when it is destroyed here.
        ManagerTable::Set(kTimeManager, nullptr);
        Object::Destroy(m_Time);
        SetClockSource(nullptr);
        DynamicsTest::TearDown();
    }

    // One frame the way the player loop runs it, after the clock moved by
    // `seconds`; `afterStep` sees each fixed step's end.
    template <class AfterStep>
    int Frame(double seconds, AfterStep afterStep)
    {
        m_Clock.Advance(seconds);
        m_Time->Update();
        int steps = 0;
        // The loop runs once for each fixed step that is due, which may be several times or not at
        // all. The count is returned so a test can assert it.
        while (m_Time->StepFixedTime())
        {
            // Only the first step of a frame needs this. The transforms may still show the blended
            // pose of the previous frame, and no interpolation runs between the steps of one
            // frame.
            if (steps == 0)
                m_Manager->ResetInterpolatedTransforms();
            // Fixed behaviours run before the simulation, so a force they add already counts in
            // this step. The ConstantForce tests rely on this when they expect a velocity after a
            // single frame.
            FixedBehaviourManager::Get().RunCalls();
            m_Manager->FixedUpdate();
            afterStep(steps);
            ++steps;
        }
        // Runs once per frame after the steps, even if there were none, which is how a pose can
        // change between two steps.
        m_Manager->Interpolate();
        return steps;
    }
    int Frame(double seconds)
    {
        return Frame(seconds, [](int) {});
    }

    SteppedClockSource m_Clock{0.0};
    TimeManager* m_Time = nullptr;
};

TEST_F(FixedStepTest, WriteBackPutsEveryAwakeBodyAtItsActorParentsFirst)
{
    // The child is made first, so only its depth bucket can put it after its parent.
    Velto::GameObject& child = Make("child", {"Rigidbody", "SphereCollider"});
    Velto::GameObject& parent = Make("parent", {"Rigidbody", "BoxCollider"});
    TransformOf(child).SetParent(&TransformOf(parent), kLocalValuesStay);
    TransformOf(child).SetPosition(Vector3f(2, 0, 0));
    // Registers the body again after the parenting, so that it is filed under its new depth. The
    // assertion on the next line confirms that depth 1 holds exactly this one body.
    Get<Rigidbody>(child).RegisterInHierarchyOrder();
    ASSERT_EQ(m_Manager->GetBodiesAtDepth(1).Size(), 1);
    Rigidbody& parentBody = Get<Rigidbody>(parent);
    Rigidbody& childBody = Get<Rigidbody>(child);
    // The child spins and drifts on its own, so a parent written after it would carry it off.
    childBody.SetVelocity(Vector3f(3, 0, 1));
    parentBody.SetAngularVelocity(Vector3f(0, 2, 0));

    // Half a step is left over, yet the transforms must match the actors, because neither body
    // asks for interpolation.
    ASSERT_EQ(Frame(2.5 * kFixedStep), 2);
    EXPECT_TRUE(Near(TransformOf(parent).GetPosition(), parentBody.GetActor()->getGlobalPosition()));
    EXPECT_TRUE(NearRotation(TransformOf(parent).GetRotation(), parentBody.GetActor()->getGlobalOrientation()));
    EXPECT_TRUE(Near(TransformOf(child).GetPosition(), childBody.GetActor()->getGlobalPosition()));
    EXPECT_LT(TransformOf(child).GetPosition().y, -0.001f) << "gravity moved the child";
}

TEST_F(FixedStepTest, SleepingBodyIsNeitherWrittenBackNorInterpolated)
{
    // Modes 1 and 2 are the ones the later tests use for interpolation and extrapolation. Mode 0
    // is run as well, so that the write-back is tested without either.
    for (const uint8_t mode : {uint8_t(0), uint8_t(1), uint8_t(2)})
    {
        SCOPED_TRACE(static_cast<int>(mode));
        Velto::GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
        Rigidbody& body = Get<Rigidbody>(box);
        body.SetInterpolation(mode);
        Frame(kFixedStep);
        body.Sleep();
        // Moved silently, so the actor does not follow: only a write-back could undo it.
        TransformOf(box).SetPositionAndRotationSilently(Vector3f(5, 5, 5), Quaternionf(0, 0, 0, 1));
        // One and a half steps cover at least one fixed step, so both the write-back and the
        // interpolation after it get the chance to move the sleeping box.
        Frame(1.5 * kFixedStep);
        EXPECT_TRUE(body.IsSleeping());
        EXPECT_TRUE(Near(TransformOf(box).GetPosition(), Vector3f(5, 5, 5)));
    }
}

TEST_F(FixedStepTest, ABodyTheStepMakesNonFiniteSleepsAtItsLastFinitePoseWithOneError)
{
    Velto::GameObject& box = Make("runaway", {"Rigidbody", "BoxCollider"});
    Velto::GameObject& other = Make("bystander", {"Rigidbody", "BoxCollider"});
    // Five units keep the two boxes from touching, so the runaway body cannot affect the bystander
    // through a contact.
    TransformOf(other).SetPosition(Vector3f(5, 0, 0));
    Rigidbody& body = Get<Rigidbody>(box);
    body.SetVelocity(Vector3f(1, 0, 0));
    Frame(kFixedStep);
    // Taken after one ordinary step, this is the last finite pose, to which the body must return.
    const Vector3f position = body.GetPosition();
    const Quaternionf rotation = body.GetRotation();
    ASSERT_TRUE(Near(TransformOf(box).GetPosition(), position));
    // A mass no setter takes (its inverse is infinite), put on the actor
    // directly: the next step's velocity is not a number.
    body.GetActor()->setMass(1e-40f);
    {
        // The capture covers only the failing frame. The two counts together mean that one message
        // was logged in all and that it names the body.
        LogCapture log;
        Frame(kFixedStep);
        EXPECT_EQ(log.Count("'runaway'"), 1);
        EXPECT_EQ(log.Size(), 1u);
    }
    EXPECT_TRUE(body.IsSleeping());
    // With a tolerance of 0 the pose has to be the saved one exactly. A NaN would fail too,
    // because no comparison with NaN is true.
    EXPECT_TRUE(Near(body.GetPosition(), position, 0));
    EXPECT_TRUE(NearRotation(body.GetRotation(), rotation, 1e-6f));
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0, 0, 0), 0));
    EXPECT_TRUE(Near(body.GetAngularVelocity(), Vector3f(0, 0, 0), 0));
    EXPECT_TRUE(Near(TransformOf(box).GetPosition(), position, 0));
    // Asleep it stays put, and the other body goes on as before.
    LogCapture later;
    Frame(3 * kFixedStep);
    EXPECT_EQ(later.Size(), 0u);
    EXPECT_TRUE(Near(body.GetPosition(), position, 0));
    // Checks that one bad body does not stop the step for the rest: the bystander must have fallen
    // on.
    EXPECT_LT(Get<Rigidbody>(other).GetPosition().y, -0.01f);
}

TEST_F(FixedStepTest, CollidersIgnoreTheManagersOwnWrites)
{
    MessageHandler& handler = GetMessageHandler();
    const int32_t message = kOnTransformChanged.messageID;
    // With an empty list the loops below would pass without checking a single class.
    ASSERT_FALSE(m_Manager->GetColliderClassIDs().empty());
    std::vector<bool> bitsDuringStep;
    // The switch works by class and not by object: it takes the transform message away from every
    // class in the manager's collider list.
    m_Manager->SetTransformMessageEnabled(false);
    for (const int32_t classID : m_Manager->GetColliderClassIDs())
        EXPECT_FALSE(handler.HasClassSupport(classID, message)) << classID;
    EXPECT_FALSE(m_Manager->m_TransformMessageEnabled);
    // Bodies keep theirs: they read the manager's flag themselves.
    EXPECT_TRUE(handler.HasClassSupport(CLASS_Rigidbody, message));
    m_Manager->SetTransformMessageEnabled(true);
    for (const int32_t classID : m_Manager->GetColliderClassIDs())
    {
        EXPECT_TRUE(handler.HasClassSupport(classID, message)) << classID;
        EXPECT_NE(handler.GetMessageRow(message).SupportedCallback(classID), nullptr) << classID;
    }
    EXPECT_TRUE(m_Manager->m_TransformMessageEnabled);

    // A step leaves them on, and the box collider's shape stays where its body put it.
    Velto::GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
    Frame(kFixedStep);
    EXPECT_TRUE(handler.HasClassSupport(CLASS_BoxCollider, message));
    EXPECT_TRUE(Near(TransformOf(box).GetPosition(), Get<Rigidbody>(box).GetActor()->getGlobalPosition()));
}

TEST_F(FixedStepTest, SwitchingABitOnRestoresOnlyWhatTheClassHad)
{
    MessageHandler& handler = GetMessageHandler();
    const int32_t message = kOnTransformChanged.messageID;
    // Kept so that the test can tell whether switching the message back on restores this same
    // callback and not just some callback.
    const MessageCallback own = handler.GetMessageRow(message).SupportedCallback(CLASS_BoxCollider);
    ASSERT_NE(own, nullptr);
    handler.SetSupportsMessage(CLASS_BoxCollider, message, false);
    EXPECT_EQ(handler.GetMessageRow(message).SupportedCallback(CLASS_BoxCollider), nullptr);
    handler.SetSupportsMessage(CLASS_BoxCollider, message, true);
    EXPECT_EQ(handler.GetMessageRow(message).SupportedCallback(CLASS_BoxCollider), own);
    // A class without a handler stays without one.
    ASSERT_FALSE(handler.HasClassSupport(CLASS_PhysicMaterial, message));
    handler.SetSupportsMessage(CLASS_PhysicMaterial, message, true);
    EXPECT_FALSE(handler.HasClassSupport(CLASS_PhysicMaterial, message));
    EXPECT_EQ(handler.GetMessageRow(message).SupportedCallback(CLASS_PhysicMaterial), nullptr);
    // Identifiers outside the table change nothing.
    handler.SetSupportsMessage(-1, message, true);
    // The message count is one past the last valid identifier, so this tests the upper edge of the
    // table, as the -1 above tests a class identifier below it.
    handler.SetSupportsMessage(CLASS_BoxCollider, handler.GetMessageCount(), false);
    EXPECT_TRUE(handler.HasClassSupport(CLASS_BoxCollider, message));
}

TEST_F(FixedStepTest, InterpolationRunsFromThePoseBeforeTheLastStepToTheOneAfter)
{
    Velto::GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
    Rigidbody& body = Get<Rigidbody>(box);
    body.SetInterpolation(1);
    body.SetVelocity(Vector3f(1, 0, 0));
    body.SetAngularVelocity(Vector3f(0, 0, 3));
    std::vector<Vector3f> positions;
    std::vector<Quaternionf> rotations;
    // The pose before any step goes in at index 0, so index n holds the pose after step n. With
    // three steps, indices 2 and 3 are the two ends of the interpolation.
    positions.push_back(body.GetActor()->getGlobalPosition());
    rotations.push_back(body.GetActor()->getGlobalOrientation());
    const int steps = Frame(3.25 * kFixedStep, [&](int) {
        positions.push_back(body.GetActor()->getGlobalPosition());
        rotations.push_back(body.GetActor()->getGlobalOrientation());
    });
    ASSERT_EQ(steps, 3);
    // The part of a step by which game time has passed the last fixed step. It is read from the
    // time manager, so the expected pose does not depend on the remainder being exactly 0.25.
    const float t = static_cast<float>(m_Time->GetCurTime() - m_Time->GetFixedTime()) / kFixedStep;
    // Near 0 or 1 the blended pose would coincide with one of its ends, and the test could not
    // tell interpolation from a plain write-back.
    ASSERT_GT(t, 0.1f);
    ASSERT_LT(t, 0.9f);
    // The shown pose runs behind the simulation: at t = 0.25 it is three quarters of the pose
    // after step 2 and one quarter of the pose after step 3.
    const Vector3f expected = positions[2] * (1 - t) + positions[3] * t;
    EXPECT_TRUE(Near(TransformOf(box).GetPosition(), expected)) << "t " << t;
    EXPECT_TRUE(NearRotation(TransformOf(box).GetRotation(), Slerp(rotations[2], rotations[3], t)));
    // At speed 1 a step covers 0.02 along x, so at t = 0.25 the box is still about 0.015 short of
    // its actor, far more than the 1e-3 allowed here.
    EXPECT_FALSE(Near(TransformOf(box).GetPosition(), positions[3], 1e-3f));
}

TEST_F(FixedStepTest, ResetInterpolatedTransformsPutsTheSimulatedPoseBack)
{
    Velto::GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
    Rigidbody& body = Get<Rigidbody>(box);
    body.SetInterpolation(1);
    body.SetVelocity(Vector3f(0, 4, 0));
    Frame(2.5 * kFixedStep);
    const Vector3f actor = body.GetActor()->getGlobalPosition();
    // The reset needs a gap to close. At speed 4 a step covers about 0.08, so halfway between two
    // steps the box trails its actor by roughly 0.04.
    ASSERT_FALSE(Near(TransformOf(box).GetPosition(), actor, 1e-3f));
    m_Manager->ResetInterpolatedTransforms();
    EXPECT_TRUE(Near(TransformOf(box).GetPosition(), actor));
    // Silent: the actor was not pushed anywhere by the write.
    EXPECT_TRUE(Near(body.GetActor()->getGlobalPosition(), actor));
}

TEST_F(FixedStepTest, SetPositionBetweenStepsSkipsThatBodysInterpolation)
{
    Velto::GameObject& moved = Make("moved", {"Rigidbody", "BoxCollider"});
    Velto::GameObject& other = Make("other", {"Rigidbody", "BoxCollider"});
    // Kept ten units away so that the two boxes do not collide while both take part in the same
    // frames.
    TransformOf(other).SetPosition(Vector3f(10, 0, 0));
    for (Velto::GameObject* gameObject : {&moved, &other})
        Get<Rigidbody>(*gameObject).SetInterpolation(1);
    Frame(2 * kFixedStep);
    // The transform has to stay here through the next frame. A blend for this body would run
    // between poses it held before SetPosition.
    const Vector3f before = TransformOf(moved).GetPosition();
    Get<Rigidbody>(moved).SetPosition(Vector3f(0, 50, 0));
    const Vector3f otherBefore = TransformOf(other).GetPosition();
    // A frame with no fixed step: only interpolation runs.
    ASSERT_EQ(Frame(0.5 * kFixedStep), 0);
    EXPECT_TRUE(Near(TransformOf(moved).GetPosition(), before));
    EXPECT_FALSE(Near(TransformOf(other).GetPosition(), otherBefore, 1e-5f)) << "the other body is interpolated";
}

TEST_F(FixedStepTest, ExtrapolationMovesByVelocityAndTurnsByAngularVelocity)
{
    // Without gravity the velocity given to each body is still its velocity after the step, so the
    // extrapolated path is a straight line.
    m_Manager->SetGravity(Vector3f(0, 0, 0));
    struct Case
    {
        Vector3f velocity;
        Vector3f angular;
    };
    // The second case has no spin at all. A zero vector has no direction to take a rotation axis
    // from, so the turn must come out as zero and not as an invalid rotation.
    for (const Case& c : {Case{Vector3f(2, 0, -1), Vector3f(0, 0, 4)}, Case{Vector3f(0, 3, 0), Vector3f(0, 0, 0)}})
    {
        Velto::GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
        Rigidbody& body = Get<Rigidbody>(box);
        body.SetAngularDrag(0);
        body.SetInterpolation(2);
        body.SetVelocity(c.velocity);
        body.SetAngularVelocity(c.angular);
        Frame(1.3 * kFixedStep);
        // The remainder carries over between the cases: if the first leaves 0.3 of a step, the
        // second leaves 0.6. That is why it is measured in each round.
        const float elapsed = static_cast<float>(m_Time->GetCurTime() - m_Time->GetFixedTime());
        ASSERT_GT(elapsed, 0.001f);
        KitActor& actor = *body.GetActor();
        EXPECT_TRUE(
            Near(TransformOf(box).GetPosition(), actor.getGlobalPosition() + actor.getLinearVelocity() * elapsed));
        const float angle = Magnitude(actor.getAngularVelocity()) * elapsed;
        // The dot product gives the cosine of half the angle, hence the factor 2. Rounding can
        // lift it slightly above 1, where acos returns NaN, so it is capped first. A spin of 4
        // rad/s over 0.006 s should give 0.024 rad.
        const float turned =
            2 * std::acos(std::min(1.0f, std::fabs(Dot(TransformOf(box).GetRotation(), actor.getGlobalOrientation()))));
        EXPECT_NEAR(turned, angle, 1e-3f);
        // Both cases build their box at the same place, so this one has to go before the next is
        // made or the two would collide.
        Object::Destroy(&box);
    }
}

TEST_F(FixedStepTest, ZeroLengthStepWritesNoPose)
{
    Velto::GameObject& box = Make("box", {"Rigidbody", "BoxCollider"});
    Rigidbody& body = Get<Rigidbody>(box);
    body.SetVelocity(Vector3f(0, 5, 0));
    TransformOf(box).SetPosition(Vector3f(1, 2, 3));
    // The body has an upward speed of 5, so if any time passed in this call, y would leave 2 on
    // both the actor and the transform.
    m_Manager->SimulateImmediate();
    EXPECT_TRUE(Near(TransformOf(box).GetPosition(), Vector3f(1, 2, 3)));
    EXPECT_TRUE(Near(body.GetActor()->getGlobalPosition(), Vector3f(1, 2, 3)));
}

TEST_F(FixedStepTest, ConstantForcePushesItsBodyEachFixedStepWhileEnabled)
{
    m_Manager->SetGravity(Vector3f(0, 0, 0));
    Velto::GameObject& box = Make("box", {"Rigidbody", "BoxCollider", "ConstantForce"});
    Rigidbody& body = Get<Rigidbody>(box);
    body.SetAngularDrag(0);
    body.SetMass(2);
    // A quarter turn about z: the body's x axis points along world y.
    const float half = std::sqrt(0.5f);
    body.SetRotation(Quaternionf(0, 0, half, half));
    ConstantForce& force = Get<ConstantForce>(box);
    force.SetForce(Vector3f(4, 0, 0));
    force.SetRelativeForce(Vector3f(2, 0, 0));
    // With both torques at zero the body keeps its quarter turn, so the relative force goes on
    // pointing along world y in every step.
    force.SetTorque(Vector3f(0, 0, 0));
    force.SetRelativeTorque(Vector3f(0, 0, 0));

    // With mass 2, one step of 0.02 s adds 4 / 2 * 0.02 = 0.04 along x and 2 / 2 * 0.02 = 0.02
    // along y.
    Frame(kFixedStep);
    // dv = F / m * dt per step: world (4, 0, 0) and the body's (2, 0, 0) seen as world (0, 2, 0).
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0.04f, 0.02f, 0), 1e-5f)) << body.GetVelocity().x;

    force.SetEnabled(false);
    Frame(kFixedStep);
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0.04f, 0.02f, 0), 1e-5f)) << "disabled: nothing";
    force.SetEnabled(true);
    Frame(kFixedStep);
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0.08f, 0.04f, 0), 1e-5f)) << "re-enabled: the next step";

    // The velocity reads zero after the kinematic frame, not the 0.08 gained before, so the first
    // dynamic step afterwards must again end at 0.04 and 0.02.
    body.SetIsKinematic(true);
    Frame(kFixedStep);
    body.SetIsKinematic(false);
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0, 0, 0), 1e-5f)) << "kinematic: nothing";
    Frame(kFixedStep);
    EXPECT_TRUE(Near(body.GetVelocity(), Vector3f(0.04f, 0.02f, 0), 1e-5f)) << "dynamic again: the next step";
}

TEST_F(FixedStepTest, ConstantForceTurnsWithWorldAndRelativeTorque)
{
    m_Manager->SetGravity(Vector3f(0, 0, 0));
    Velto::GameObject& box = Make("box", {"Rigidbody", "SphereCollider", "ConstantForce"});
    Rigidbody& body = Get<Rigidbody>(box);
    body.SetAngularDrag(0);
    // With a unit inertia tensor the angular velocity gained is just torque times time: 5 * 0.02 =
    // 0.1 about z and 1 * 0.02 = 0.02 about y.
    body.SetInertiaTensor(Vector3f(1, 1, 1));
    const float half = std::sqrt(0.5f);
    body.SetRotation(Quaternionf(0, 0, half, half));
    ConstantForce& force = Get<ConstantForce>(box);
    force.SetTorque(Vector3f(0, 0, 5));
    force.SetRelativeTorque(Vector3f(1, 0, 0));
    Frame(kFixedStep);
    // dω = τ / I * dt: world z 5 and the body's x axis (world y) 1.
    EXPECT_TRUE(Near(body.GetAngularVelocity(), Vector3f(0, 0.02f, 0.1f), 1e-4f));
}
} // namespace
} // namespace dynamics_tests
