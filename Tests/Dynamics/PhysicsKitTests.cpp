// The physics kit on its own: simulation behaviour the physics components rely on.
#include "Runtime/Dynamics/PhysicsKit.h"

#include "Runtime/Dynamics/MemoryStream.h"
#include "Tests/Dynamics/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// The step in seconds shared by the tests: 50 steps make one second. The expected values worked
// out by hand use it too, so changing it also changes step counts and tolerances that were chosen
// for it.
constexpr float kStep = 0.02f;

// The axis must have unit length, otherwise the result is not a unit quaternion. A quarter turn
// about y gives (0, 0.707, 0, 0.707), which takes x to -z.
Quaternionf AxisAngle(const Vector3f& axis, float radians)
{
    const float s = std::sin(radians * 0.5f);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f));
}

// Gives each test a fresh SDK and one scene with ordinary gravity. Tests that need exact
// velocities switch gravity off themselves.
class Kit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SDK = CreatePhysicsKit();
        ASSERT_NE(m_SDK, nullptr);
        KitSceneDesc desc;
        desc.gravity = Vector3f(0, -9.81f, 0);
        m_Scene = m_SDK->createScene(desc);
        ASSERT_NE(m_Scene, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, so the SDK may be null here.
        // Releasing the SDK is the whole clean-up, which is why tests may leave actors, materials
        // and meshes behind.
        if (m_SDK)
            m_SDK->release();
    }

    // The descriptor has no body, and that is what makes the actor static.
    KitActor* StaticBox(const Vector3f& position, const Vector3f& halfExtents,
                        const Quaternionf& rotation = Quaternionf(0, 0, 0, 1), uint16_t material = 0)
    {
        KitActorDesc desc;
        desc.position = position;
        desc.rotation = rotation;
        desc.shapes.push_back(KitShapeDesc::Box(halfExtents));
        desc.shapes.back().materialIndex = material;
        return m_Scene->createActor(desc);
    }
    KitActor* Body(const KitShapeDesc& shape, const Vector3f& position, float mass = 1,
                   const Quaternionf& rotation = Quaternionf(0, 0, 0, 1), KitScene* scene = nullptr)
    {
        KitActorDesc desc;
        desc.position = position;
        desc.rotation = rotation;
        desc.shapes.push_back(shape);
        KitBodyDesc body;
        body.mass = mass;
        // The descriptor points at a local, so the actor has to be created before this function
        // returns, as it is in the next statement.
        desc.body = &body;
        return (scene ? scene : m_Scene)->createActor(desc);
    }
    // Rounds to the nearest step count instead of truncating, since a quotient such as 0.3 / 0.02
    // can come out just below 15 in floating point and would lose a step.
    void Run(float seconds)
    {
        const int steps = static_cast<int>(std::lround(seconds / kStep));
        for (int i = 0; i < steps; ++i)
            m_Scene->simulate(kStep);
    }

    KitSDK* m_SDK = nullptr;
    KitScene* m_Scene = nullptr;
};

float Distance(const Vector3f& a, const Vector3f& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The order of the shapes within a reported pair is not relied on, so both orders are compared.
bool Touching(const KitScene& scene, const KitShape* a, const KitShape* b)
{
    for (const auto& [first, second] : scene.getTouchingShapePairs())
        if ((first == a && second == b) || (first == b && second == a))
            return true;
    return false;
}
} // namespace

TEST_F(Kit, UnitBoxComesToRestOnAStaticBoxWhereTheirSizesPutIt)
{
    // The top of the ground is at -1 + 1 = 0, so a box with half extents of 0.5 should rest with
    // its centre at 0.5.
    StaticBox(Vector3f(0, -1, 0), Vector3f(5, 1, 5));
    KitActor* box = Body(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0, 2, 0));
    Run(3);
    EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.02f);
    EXPECT_NEAR(box->getGlobalPosition().x, 0, 0.02f);
}

TEST_F(Kit, DragScalesVelocityByOneMinusDragTimesStepAndStopsAtZero)
{
    m_Scene->setGravity(Vector3f(0, 0, 0));
    struct Case
    {
        float drag;
        float remaining;
    };
    // The expected factor is 1 - drag * step, never below zero: 15 leaves 1 - 0.3 = 0.7, 10000
    // would give -199 and is cut off at 0, and 0 leaves the speed unchanged.
    for (const Case& c : {Case{15, 0.7f}, Case{10000, 0}, Case{0, 1}})
    {
        KitActor* body = Body(KitShapeDesc::Sphere(0.5f), Vector3f(0, 0, 0));
        body->setLinearDamping(c.drag);
        body->setAngularDamping(c.drag);
        body->setLinearVelocity(Vector3f(10, 0, 0));
        body->setAngularVelocity(Vector3f(0, 0, 2));
        m_Scene->simulate(kStep);
        EXPECT_NEAR(body->getLinearVelocity().x, 10 * c.remaining, 1e-4f) << "drag " << c.drag;
        EXPECT_NEAR(body->getAngularVelocity().z, 2 * c.remaining, 1e-4f) << "drag " << c.drag;
        // The next case puts its sphere at the same spot, so this one has to go first or the two
        // would collide.
        m_Scene->releaseActor(*body);
    }
}

TEST_F(Kit, TorqueCannotCarryAngularVelocityPastTheBodysMaximum)
{
    m_Scene->setGravity(Vector3f(0, 0, 0));
    KitActor* wheel = Body(KitShapeDesc::Sphere(0.5f), Vector3f(0, 0, 0));
    wheel->setAngularDamping(0);
    EXPECT_FLOAT_EQ(wheel->getMaxAngularVelocity(), 7);
    for (int i = 0; i < 50; ++i)
    {
        wheel->addTorque(Vector3f(0, 0, 200));
        m_Scene->simulate(kStep);
        // Checked after each step and not just at the end, so a velocity that overshoots for one
        // step and is pulled back in the next still fails.
        ASSERT_LE(std::fabs(wheel->getAngularVelocity().z), 7.0f + 1e-4f) << "step " << i;
    }
    EXPECT_NEAR(wheel->getAngularVelocity().z, 7, 1e-4f);
    // The limit can be raised on a live body, and the same torque then carries the spin on to the
    // new maximum.
    wheel->setMaxAngularVelocity(100);
    for (int i = 0; i < 200; ++i)
    {
        wheel->addTorque(Vector3f(0, 0, 200));
        m_Scene->simulate(kStep);
        ASSERT_LE(std::fabs(wheel->getAngularVelocity().z), 100.0f + 1e-3f) << "step " << i;
    }
    EXPECT_NEAR(wheel->getAngularVelocity().z, 100, 1e-3f);
}

TEST_F(Kit, ForceModesChangeVelocityAsTheirKindSays)
{
    m_Scene->setGravity(Vector3f(0, 0, 0));
    const float m = 2;
    const float f = 4;
    struct Case
    {
        KitForceMode mode;
        float deltaV;
    };
    // With a mass of 2 and a value of 4, a force adds 4 / 2 * 0.02 = 0.04, an impulse 2, a
    // velocity change 4 and an acceleration 4 * 0.02 = 0.08. The mass counts for forces and
    // impulses alone, the step for forces and accelerations alone. The smooth modes expect the
    // same result as their plain counterparts.
    const Case cases[] = {
        {kKitForce, f / m * kStep}, {kKitImpulse, f / m},          {kKitVelocityChange, f},
        {kKitSmoothImpulse, f / m}, {kKitSmoothVelocityChange, f}, {kKitAcceleration, f * kStep},
    };
    for (const Case& c : cases)
    {
        KitActor* body = Body(KitShapeDesc::Sphere(0.5f), Vector3f(0, 0, 0), m);
        ASSERT_FLOAT_EQ(body->getMass(), m);
        // Without damping, the velocity after one step is exactly what the push added.
        body->setLinearDamping(0);
        body->addForce(Vector3f(f, 0, 0), c.mode);
        // The local form in a turned actor: the actor's x is the world's -z.
        KitActor* turned =
            Body(KitShapeDesc::Sphere(0.5f), Vector3f(5, 0, 0), m, AxisAngle(Vector3f(0, 1, 0), 1.5707964f));
        turned->setLinearDamping(0);
        turned->addLocalForce(Vector3f(f, 0, 0), c.mode);
        m_Scene->simulate(kStep);
        EXPECT_NEAR(body->getLinearVelocity().x, c.deltaV, 1e-4f) << "mode " << c.mode;
        EXPECT_NEAR(turned->getLinearVelocity().z, -c.deltaV, 1e-4f) << "local mode " << c.mode;
        m_Scene->releaseActor(*body);
        m_Scene->releaseActor(*turned);
    }
}

TEST_F(Kit, BodyFlagsFreezeAxesSwitchGravityAndMakeKinematicBodiesPush)
{
    // The three spheres stand 10 metres apart so that they cannot affect each other.
    KitActor* frozen = Body(KitShapeDesc::Sphere(0.5f), Vector3f(0, 10, 0));
    frozen->raiseBodyFlag(kKitBodyFrozenPosY);
    frozen->setLinearVelocity(Vector3f(1, 0, 0));
    frozen->setLinearDamping(0);
    KitActor* floating = Body(KitShapeDesc::Sphere(0.5f), Vector3f(10, 10, 0));
    floating->raiseBodyFlag(kKitBodyDisableGravity);
    KitActor* falling = Body(KitShapeDesc::Sphere(0.5f), Vector3f(20, 10, 0));
    Run(1);
    EXPECT_FLOAT_EQ(frozen->getGlobalPosition().y, 10);
    // The frozen axis is y alone: at 1 m/s along x the body still covers 1 metre in the second.
    EXPECT_NEAR(frozen->getGlobalPosition().x, 1, 1e-3f);
    EXPECT_FLOAT_EQ(floating->getGlobalPosition().y, 10);
    // A free fall of one second covers about 5 metres, so the sphere should be near y = 5.
    EXPECT_LT(falling->getGlobalPosition().y, 6);
    floating->clearBodyFlag(kKitBodyDisableGravity);
    // After a second without moving, the body may well be asleep, and a sleeping body would not
    // start to fall just because the flag is gone.
    floating->wakeUp();
    Run(0.2f);
    EXPECT_LT(floating->getGlobalPosition().y, 10);

    // A kinematic body moved into a resting box pushes it along.
    StaticBox(Vector3f(0, -1, 30), Vector3f(10, 1, 10));
    KitActor* resting = Body(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0, 0.5f, 30));
    KitActor* pusher = Body(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(-2, 0.5f, 30));
    pusher->raiseBodyFlag(kKitBodyKinematic);
    Run(0.5f);
    const float before = resting->getGlobalPosition().x;
    // Moves the pusher from -2 to 1 in 100 steps of 0.03, which is 1.5 m/s. The steps are small so
    // that the boxes meet at the surface and the pusher does not jump into the other box.
    for (int i = 1; i <= 100; ++i)
    {
        pusher->moveGlobalPosition(Vector3f(-2 + 0.03f * static_cast<float>(i), 0.5f, 30));
        m_Scene->simulate(kStep);
    }
    EXPECT_NEAR(pusher->getGlobalPosition().x, 1, 1e-4f);
    EXPECT_GT(resting->getGlobalPosition().x, before + 0.5f);
    // Two half extents of 0.5 put the centres 1 metre apart when the boxes touch; 0.1 of that is
    // allowed for penetration.
    EXPECT_GE(resting->getGlobalPosition().x, pusher->getGlobalPosition().x + 0.9f);
}

TEST_F(Kit, ABodyBelowBothThresholdsSleepsAfterTheWakeCounter)
{
    m_Scene->setGravity(Vector3f(0, 0, 0));
    KitActor* body = Body(KitShapeDesc::Sphere(0.5f), Vector3f(0, 0, 0));
    // Slow enough to count as resting, although the body is still moving; there is no spin, so
    // both speeds are below their thresholds.
    body->setLinearVelocity(Vector3f(0.05f, 0, 0));
    body->setLinearDamping(0);
    // Still awake after 15 steps and asleep after 25, so the wake counter runs out somewhere
    // between 0.3 and 0.5 seconds.
    Run(0.3f);
    EXPECT_FALSE(body->isSleeping());
    Run(0.2f);
    EXPECT_TRUE(body->isSleeping());

    KitActor* moving = Body(KitShapeDesc::Sphere(0.5f), Vector3f(5, 0, 0));
    // Ten times faster and still without spin: being above the linear threshold alone keeps a body
    // awake.
    moving->setLinearVelocity(Vector3f(0.5f, 0, 0));
    moving->setLinearDamping(0);
    Run(1);
    EXPECT_FALSE(moving->isSleeping());
}

TEST_F(Kit, ABodyThatStopsBeingKinematicWakesAndMaySleepAgain)
{
    StaticBox(Vector3f(0, -1, 0), Vector3f(5, 1, 5));
    KitActor* box = Body(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0, 0.5f, 0));
    Run(2);
    ASSERT_TRUE(box->isSleeping());
    // While it is kinematic the box does not count as asleep, even after a second in which nothing
    // moves it.
    box->raiseBodyFlag(kKitBodyKinematic);
    Run(1);
    EXPECT_FALSE(box->isSleeping());
    // The box must be awake at once, before a step has run, and then be able to settle into sleep
    // like an ordinary body.
    box->clearBodyFlag(kKitBodyKinematic);
    EXPECT_FALSE(box->isSleeping());
    Run(2);
    EXPECT_TRUE(box->isSleeping());
}

TEST_F(Kit, SavedBodyMovesToTheHoldingSceneWhole)
{
    KitSceneDesc holdingDesc;
    // A holding scene keeps actors without moving them; the end of this test depends on that.
    holdingDesc.holding = true;
    KitScene* holding = m_SDK->createScene(holdingDesc);
    KitActorDesc desc;
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.25f, 1)));
    desc.shapes.push_back(KitShapeDesc::Sphere(0.3f));
    desc.shapes.back().localPosition = Vector3f(0, 1, 0);
    KitBodyDesc bodyDesc;
    desc.body = &bodyDesc;
    desc.density = 2;
    KitActor* body = m_Scene->createActor(desc);
    body->setLinearVelocity(Vector3f(1, 2, 3));
    body->setAngularVelocity(Vector3f(0.5f, 0, -0.5f));
    body->setLinearDamping(0.3f);
    body->setAngularDamping(0.7f);
    body->raiseBodyFlag(kKitBodyDisableGravity | kKitBodyFrozenRotX);
    // Replaces the mass that came from the density, so that the copy can show which of the two it
    // took.
    body->setMass(5);
    body->setMaxAngularVelocity(30);

    KitBodyDesc saved;
    ASSERT_TRUE(body->saveBodyToDesc(saved));
    // The same shapes and density as before, but with the body replaced by the saved state and the
    // position read from the live actor.
    KitActorDesc moved = desc;
    moved.body = &saved;
    moved.position = body->getGlobalPosition();
    KitActor* copy = holding->createActor(moved);
    ASSERT_NE(copy, nullptr);
    KitBodyDesc again;
    ASSERT_TRUE(copy->saveBodyToDesc(again));
    // Compared bit for bit, because a value worked out again from the shapes could differ in its
    // last digits and still pass a comparison with a tolerance.
    EXPECT_EQ(std::memcmp(&saved.massLocalPosition, &again.massLocalPosition, sizeof(Vector3f)), 0);
    EXPECT_EQ(std::memcmp(&saved.massSpaceInertia, &again.massSpaceInertia, sizeof(Vector3f)), 0);
    EXPECT_EQ(saved.mass, again.mass);
    // The descriptor still has a density of 2, and the shapes' volume of 1 + 0.113 would give a
    // mass of about 2.23. Getting 5 shows that the saved mass won.
    EXPECT_FLOAT_EQ(again.mass, 5);
    EXPECT_EQ(std::memcmp(&saved.linearVelocity, &again.linearVelocity, sizeof(Vector3f)), 0);
    EXPECT_EQ(std::memcmp(&saved.angularVelocity, &again.angularVelocity, sizeof(Vector3f)), 0);
    EXPECT_EQ(again.linearDamping, 0.3f);
    EXPECT_EQ(again.angularDamping, 0.7f);
    EXPECT_EQ(again.flags, saved.flags);
    EXPECT_EQ(again.maxAngularVelocity, 30);
    // The sphere has a volume of 0.113 and sits 1 metre up, next to a box of volume 1, so the
    // centre lies near 0.113 / 1.113 = 0.10.
    EXPECT_GT(saved.massLocalPosition.y, 0.01f); // the sphere above pulls the centre of mass up

    // The holding scene never simulates.
    const Vector3f position = copy->getGlobalPosition();
    // The copy has a velocity of (1, 2, 3), so a step that did integrate it would move it visibly.
    holding->simulate(kStep);
    const Vector3f after = copy->getGlobalPosition();
    EXPECT_EQ(std::memcmp(&position, &after, sizeof(Vector3f)), 0);
}

TEST_F(Kit, GroupFlagsAndIgnoredPairsDecideWhichShapesTouch)
{
    m_Scene->setGravity(Vector3f(0, 0, 0));
    // Boxes 1 metre wide and 0.8 apart: a overlaps b on one side and c on the other by 0.2, while
    // b and c are 1.6 apart and never meet.
    KitActor* a = Body(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0, 0, 0));
    KitActor* b = Body(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(0.8f, 0, 0));
    KitActor* c = Body(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)), Vector3f(-0.8f, 0, 0));
    for (KitActor* actor : {a, b, c})
    {
        // Kinematic bodies are not pushed apart by their overlap, so the three stay where they are
        // for the whole test.
        actor->raiseBodyFlag(kKitBodyKinematic);
        actor->getShapes()[0]->setGroup(4);
    }
    // A step of zero length finds the contacts again without moving anything.
    m_Scene->simulate(0);
    EXPECT_TRUE(Touching(*m_Scene, a->getShapes()[0], b->getShapes()[0]));
    EXPECT_TRUE(Touching(*m_Scene, a->getShapes()[0], c->getShapes()[0]));

    // Kinematic against kinematic pairs; a changed pair drops its cached contact.
    m_Scene->setShapePairFlags(*a->getShapes()[0], *b->getShapes()[0], kKitIgnorePair);
    m_Scene->simulate(0);
    EXPECT_FALSE(Touching(*m_Scene, a->getShapes()[0], b->getShapes()[0]));
    EXPECT_TRUE(Touching(*m_Scene, a->getShapes()[0], c->getShapes()[0]));

    // The pair flag is cleared in the same go as the group is switched off, so the result below
    // can come from the group flag alone.
    m_Scene->setShapePairFlags(*a->getShapes()[0], *b->getShapes()[0], 0);
    m_Scene->setGroupCollisionFlag(4, 4, false);
    m_Scene->simulate(0);
    EXPECT_FALSE(Touching(*m_Scene, a->getShapes()[0], b->getShapes()[0]));
    EXPECT_FALSE(Touching(*m_Scene, a->getShapes()[0], c->getShapes()[0]));
    // Only the combination of group 4 with itself is off. Group 5 against 4 is still on, so a and
    // c touch again.
    c->getShapes()[0]->setGroup(5);
    m_Scene->simulate(0);
    EXPECT_TRUE(Touching(*m_Scene, a->getShapes()[0], c->getShapes()[0]));
}

// Many pairs at once: each starts touching once, stays known from step to
// step, and ends once when its box leaves.
TEST_F(Kit, ManyRestingPairsStartOnceAndEndOnlyWhenTheyPart)
{
    // Counts, for each box, how often it started and stopped touching the ground. The ground may
    // be either actor of a reported pair, so the other one is taken as the box. The events are a
    // bit mask, and the two tests are independent so that one report may carry both.
    struct Counter final : KitContactReport
    {
        KitActor* ground = nullptr;
        std::map<const KitActor*, std::pair<int, int>> startsAndEnds;
        void onContactNotify(const KitContactPair& pair, uint32_t events) override
        {
            const KitActor* box = pair.actors[0] == ground ? pair.actors[1] : pair.actors[0];
            if (events & kKitNotifyOnStartTouch)
                ++startsAndEnds[box].first;
            if (events & kKitNotifyOnEndTouch)
                ++startsAndEnds[box].second;
        }
    } counter;
    m_Scene->setUserContactReport(&counter);
    // Contact reports have to be asked for per pair of actor groups; the ground and the boxes are
    // left in group 0.
    m_Scene->setActorGroupPairFlags(0, 0, kKitNotifyOnStartTouch | kKitNotifyOnEndTouch);
    counter.ground = StaticBox(Vector3f(0, -1, 0), Vector3f(50, 1, 50));
    // More resting pairs than the scene's contact pools hold (256), so some
    // pairs live in memory the pools spill into.
    std::vector<KitActor*> boxes;
    // Lays the boxes out 20 to a row and 2 metres apart. They are 0.8 wide, so they touch the
    // ground and never each other, and their height of 0.4 sets them down exactly on it.
    for (int i = 0; i < 300; ++i)
        boxes.push_back(Body(KitShapeDesc::Box(Vector3f(0.4f, 0.4f, 0.4f)),
                             Vector3f(static_cast<float>(i % 20) * 2 - 20, 0.4f, static_cast<float>(i / 20) * 2 - 20)));
    Run(0.5f);
    // Lifts the even boxes far off the ground, each to its own height: neighbours in the list end
    // up 6 metres apart, so they form no new pairs with each other.
    for (size_t i = 0; i < boxes.size(); i += 2)
        boxes[i]->setGlobalPosition(Vector3f(0, 500 + static_cast<float>(i) * 3, 0));
    Run(0.1f);
    // Checked before the loop, because looking up an absent box in the map would quietly add it
    // with counts of zero.
    ASSERT_EQ(counter.startsAndEnds.size(), boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
        EXPECT_EQ(counter.startsAndEnds[boxes[i]], std::make_pair(1, i % 2 == 0 ? 1 : 0)) << "box " << i;
    // The counter is a local, so the scene must let go of it before the test returns; the fixture
    // releases the scene only afterwards.
    m_Scene->setUserContactReport(nullptr);
}

TEST_F(Kit, CompoundChildrenAreFilteredOneByOne)
{
    m_Scene->setGravity(Vector3f(0, 0, 0));
    // Two children of one body, one over each of two static boxes.
    StaticBox(Vector3f(-1, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    StaticBox(Vector3f(1, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    KitActorDesc desc;
    // Child 0 keeps the default group. Its lower face is at 0.9 - 0.5 = 0.4 and the static box's
    // top is at 0.5, so the two overlap by 0.1. Child 1 overlaps its box in the same way, but is
    // in group 2.
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)));
    desc.shapes.back().localPosition = Vector3f(-1, 0.9f, 0);
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)));
    desc.shapes.back().localPosition = Vector3f(1, 0.9f, 0);
    desc.shapes.back().group = 2;
    KitBodyDesc body;
    desc.body = &body;
    desc.density = 1;
    KitActor* actor = m_Scene->createActor(desc);
    actor->raiseBodyFlag(kKitBodyDisableGravity);
    m_Scene->setGroupCollisionFlag(0, 2, false);
    m_Scene->simulate(0);
    size_t touching = 0;
    for (const auto& [first, second] : m_Scene->getTouchingShapePairs())
    {
        // The compound may be either side of the pair, so its own shape is picked out by its
        // actor.
        const KitShape* mine = &first->getActor() == actor ? first : second;
        // Child 1 is filtered out through its group while its sibling on the same body still
        // touches.
        EXPECT_EQ(mine, actor->getShapes()[0]);
        ++touching;
    }
    EXPECT_EQ(touching, 1u);
}

TEST(KitCombine, TheLargerModeWinsAndUnknownModesAverage)
{
    struct Case
    {
        int32_t modeA;
        int32_t modeB;
        float expected;
    };
    // For 0.2 and 0.8 the average is 0.5, the minimum 0.2, the product 0.16 and the maximum 0.8.
    // Mode 7 counts as 0 before the modes are compared, so 7 with 1 gives the minimum, 0.2, and
    // does not win by being the larger number.
    for (const Case& c : {Case{0, 0, 0.5f}, Case{1, 1, 0.2f}, Case{2, 2, 0.16f}, Case{3, 3, 0.8f}, Case{0, 3, 0.8f},
                          Case{1, 2, 0.16f}, Case{7, 0, 0.5f}, Case{7, 1, 0.2f}, Case{-1, -1, 0.5f}})
        EXPECT_FLOAT_EQ(KitCombine(0.2f, 0.8f, c.modeA, c.modeB), c.expected) << c.modeA << " " << c.modeB;
}

TEST_F(Kit, ContactPointsCombineTheTwoMaterialsByTheLargerMode)
{
    // Friction 0.2 and 0.8, restitution 0.1 and 0.6, each combined by its
    // own pair of modes (0 average, 1 min, 2 multiply, 3 max; others count as 0).
    struct Case
    {
        int32_t frictionA, frictionB;
        int32_t restitutionA, restitutionB;
        float friction;
        float restitution;
    };
    // For restitutions 0.1 and 0.6 the average is 0.35, the minimum 0.1, the product 0.06 and the
    // maximum 0.6. The fifth row mixes modes: friction 0 with 3 takes the maximum, 0.8, and
    // restitution 2 with 1 takes the product, 0.06.
    const Case cases[] = {{0, 0, 3, 3, 0.5f, 0.6f},  {1, 1, 2, 2, 0.2f, 0.06f}, {2, 2, 1, 1, 0.16f, 0.1f},
                          {3, 3, 0, 0, 0.8f, 0.35f}, {0, 3, 2, 1, 0.8f, 0.06f}, {7, 0, 0, 7, 0.5f, 0.35f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "friction modes " << c.frictionA << " " << c.frictionB
                                        << ", restitution modes " << c.restitutionA << " " << c.restitutionB);
        KitMaterialDesc a;
        a.staticFriction = a.dynamicFriction = 0.2f;
        a.restitution = 0.1f;
        a.frictionCombineMode = c.frictionA;
        a.restitutionCombineMode = c.restitutionA;
        KitMaterialDesc b;
        b.staticFriction = b.dynamicFriction = 0.8f;
        b.restitution = 0.6f;
        b.frictionCombineMode = c.frictionB;
        b.restitutionCombineMode = c.restitutionB;
        KitMaterial* groundMaterial = m_Scene->createMaterial(a);
        KitMaterial* boxMaterial = m_Scene->createMaterial(b);
        KitActor* ground = StaticBox(Vector3f(0, -1, 0), Vector3f(5, 1, 5), Quaternionf(0, 0, 0, 1),
                                     groundMaterial->getMaterialIndex());
        KitShapeDesc shape = KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f));
        shape.materialIndex = boxMaterial->getMaterialIndex();
        KitActor* box = Body(shape, Vector3f(0, 0.5f, 0));
        // One step is needed to create the contact from which the combined values are read.
        m_Scene->simulate(kStep);
        // Starts at a value that no combination can produce, so a result that was never written
        // shows up in the comparisons.
        float friction = -1;
        float restitution = -1;
        ASSERT_TRUE(m_Scene->getContactMaterial(*ground->getShapes()[0], *box->getShapes()[0], friction, restitution));
        EXPECT_FLOAT_EQ(friction, c.friction);
        EXPECT_FLOAT_EQ(restitution, c.restitution);
        m_Scene->releaseActor(*box);
        m_Scene->releaseActor(*ground);
        // The materials go after the actors whose shapes refer to them by index.
        m_Scene->releaseMaterial(*groundMaterial);
        m_Scene->releaseMaterial(*boxMaterial);
    }
}

namespace
{
// Where a box set down on a slope of the given angle has got to after 2 s.
float SlideAlongSlope(KitScene& scene, float degrees, uint16_t slopeMaterial, uint16_t boxMaterial)
{
    const float angle = degrees * 3.14159265f / 180.0f;
    const Quaternionf tilt = AxisAngle(Vector3f(0, 0, 1), angle);
    KitActorDesc slope;
    slope.rotation = tilt;
    slope.shapes.push_back(KitShapeDesc::Box(Vector3f(20, 0.5f, 5)));
    slope.shapes.back().materialIndex = slopeMaterial;
    KitActor* ground = scene.createActor(slope);
    // On the surface: 0.5 + 0.5 along the slope's normal.
    const Vector3f normal(-std::sin(angle), std::cos(angle), 0);
    KitActorDesc boxDesc;
    boxDesc.position = Vector3f(normal.x * 1.0f, normal.y * 1.0f, 0);
    boxDesc.rotation = tilt;
    boxDesc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)));
    boxDesc.shapes.back().materialIndex = boxMaterial;
    KitBodyDesc body;
    body.mass = 1;
    boxDesc.body = &body;
    KitActor* box = scene.createActor(boxDesc);
    const Vector3f start = box->getGlobalPosition();
    for (int i = 0; i < 100; ++i)
        scene.simulate(kStep);
    const float moved = Distance(start, box->getGlobalPosition());
    scene.releaseActor(*box);
    scene.releaseActor(*ground);
    return moved;
}
} // namespace

TEST_F(Kit, FrictionHoldsOrLetsBoxesSlideOnSlopes)
{
    KitMaterialDesc defaults;
    defaults.staticFriction = defaults.dynamicFriction = 0.6f;
    // Material 0 is the one shapes use unless told otherwise, and it is changed in place here.
    m_Scene->getMaterialFromIndex(0)->loadFromDesc(defaults);
    // A box holds while the friction is at least the tangent of the angle. At 30 degrees that is
    // 0.577, below 0.6; at 35 degrees it is 0.700, so the box accelerates at about 0.8 m/s² and
    // covers some 1.6 metres in 2 seconds.
    EXPECT_LT(SlideAlongSlope(*m_Scene, 30, 0, 0), 0.05f);
    EXPECT_GT(SlideAlongSlope(*m_Scene, 35, 0, 0), 0.5f);

    // Combined at the contact: 0.2 with 0.8 holds on 30 degrees only when the maximum wins.
    KitMaterialDesc slippery;
    slippery.staticFriction = slippery.dynamicFriction = 0.2f;
    slippery.frictionCombineMode = kKitCombineMin;
    KitMaterialDesc grippy;
    grippy.staticFriction = grippy.dynamicFriction = 0.8f;
    KitMaterial* a = m_Scene->createMaterial(slippery);
    KitMaterial* b = m_Scene->createMaterial(grippy);
    // The minimum, 0.2, is far below the 0.577 needed at 30 degrees.
    EXPECT_GT(SlideAlongSlope(*m_Scene, 30, b->getMaterialIndex(), a->getMaterialIndex()), 0.5f);
    slippery.frictionCombineMode = kKitCombineMax;
    // Changes the existing material, so its index stays valid and the next box gets the new mode.
    // The combined friction is now 0.8, enough to hold.
    a->loadFromDesc(slippery);
    EXPECT_LT(SlideAlongSlope(*m_Scene, 30, b->getMaterialIndex(), a->getMaterialIndex()), 0.05f);
}

namespace
{
// How far a block on a slope of the given angle has moved downhill after
// `steps`, set down at rest or pushed downhill at `pushSpeed`.
float DownhillAfter(KitScene& scene, float degrees, uint16_t material, float pushSpeed, int steps)
{
    const float angle = degrees * 3.14159265f / 180.0f;
    const Quaternionf tilt = AxisAngle(Vector3f(0, 0, 1), angle);
    KitActorDesc slope;
    slope.rotation = tilt;
    slope.shapes.push_back(KitShapeDesc::Box(Vector3f(20, 0.5f, 5)));
    slope.shapes.back().materialIndex = material;
    KitActor* ground = scene.createActor(slope);
    const Vector3f normal(-std::sin(angle), std::cos(angle), 0);
    // The tilt about z raises the +x end, so downhill is towards -x. The vector has unit length,
    // which lets it serve both for the push and for the projection at the end.
    const Vector3f downhill(-std::cos(angle), -std::sin(angle), 0);
    // A flat block: friction at its base hardly tips it forward.
    KitActorDesc boxDesc;
    // Half the slab's thickness plus half the block's, 0.5 + 0.1, puts the block exactly on the
    // surface.
    boxDesc.position = Vector3f(normal.x * 0.6f, normal.y * 0.6f, 0);
    boxDesc.rotation = tilt;
    boxDesc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.1f, 0.5f)));
    boxDesc.shapes.back().materialIndex = material;
    KitBodyDesc body;
    body.mass = 1;
    body.angularDamping = 0;
    body.linearVelocity = Vector3f(downhill.x * pushSpeed, downhill.y * pushSpeed, 0);
    boxDesc.body = &body;
    KitActor* box = scene.createActor(boxDesc);
    const Vector3f start = box->getGlobalPosition();
    for (int i = 0; i < steps; ++i)
        scene.simulate(kStep);
    const Vector3f moved = box->getGlobalPosition() - start;
    scene.releaseActor(*box);
    scene.releaseActor(*ground);
    // The projection onto the downhill direction leaves out movement away from the surface, such
    // as a slight sinking in.
    return moved.x * downhill.x + moved.y * downhill.y;
}

// The same worked out step by step for a block sliding under gravity g on a
// slope: the velocity grows by g (sin - mu cos) dt and then moves the block
// (velocity first, as the simulation integrates). mu is the static value
// while the block is at rest at the start of a step, the dynamic one after;
// a block that would turn back uphill stops and is held by static friction.
float DownhillWorkedOut(float degrees, float staticFriction, float dynamicFriction, float pushSpeed, int steps)
{
    const double angle = degrees * 3.14159265358979 / 180.0;
    const double g = 9.81;
    double v = pushSpeed;
    double x = 0;
    for (int i = 0; i < steps; ++i)
    {
        // Chosen from the speed before the step, so a block that starts from rest has static
        // friction acting for its whole first step.
        const double mu = v > 0 ? dynamicFriction : staticFriction;
        const double pull = g * std::sin(angle);
        const double friction = mu * g * std::cos(angle);
        // At 30 degrees the pull is 9.81 * 0.5 = 4.9. A static value of 0.8 can resist 6.8, so the
        // block stays; 0.5 can resist only 4.2, so it starts to slide.
        if (v == 0 && friction >= pull)
            continue;
        // The clamp stops a slowing block at exactly zero, which is what lets the test for v == 0
        // hold it in the following steps.
        v = std::max(0.0, v + (pull - friction) * kStep);
        x += v * kStep;
    }
    return static_cast<float>(x);
}
} // namespace

TEST_F(Kit, StaticFrictionHoldsAtRestAndDynamicFrictionActsWhileSliding)
{
    // A 30 degree slope: tan 30 = 0.577.
    struct Case
    {
        const char* name;
        float staticFriction;
        float dynamicFriction;
        float pushSpeed;
        int steps;
    };
    // The fourth case needs more steps: dynamic friction of 0.7 slows the block by about 1.04
    // m/s², so from 2 m/s it takes some 1.9 seconds to stop, and 125 steps are 2.5 seconds. The
    // second and third cases have the same material and differ in the push alone.
    const Case cases[] = {
        {"both above: stays", 0.8f, 0.8f, 0, 50},
        {"static above, dynamic below: stays at rest", 0.8f, 0.2f, 0, 50},
        {"static above, dynamic below: pushed, keeps sliding", 0.8f, 0.2f, 2, 50},
        {"both above: pushed, slows down and stops", 0.8f, 0.7f, 2, 125},
        {"both below: slides from rest", 0.5f, 0.2f, 0, 50},
    };
    for (const Case& c : cases)
    {
        KitMaterialDesc desc;
        desc.staticFriction = c.staticFriction;
        desc.dynamicFriction = c.dynamicFriction;
        // The slope and the block both use material 0, and averaging two equal values, or taking
        // the smaller or larger, gives the value set here.
        m_Scene->getMaterialFromIndex(0)->loadFromDesc(desc);
        const float moved = DownhillAfter(*m_Scene, 30, 0, c.pushSpeed, c.steps);
        const float expected = DownhillWorkedOut(30, c.staticFriction, c.dynamicFriction, c.pushSpeed, c.steps);
        EXPECT_NEAR(moved, expected, 0.01f) << c.name;
    }
}

TEST_F(Kit, ContactsOnAMeshInsideACompoundTakeThatMeshsMaterial)
{
    // An icy slope (triangle 0, under the box, and a small triangle far off)
    // on a kinematic body whose first child is a gluey box, far off too: a
    // contact on triangle 0 names child 0 when read by the triangle's index.
    const Vector3f points[] = {Vector3f(-10, 0, -10), Vector3f(-10, 0, 10), Vector3f(10, 0, 0),
                               Vector3f(50, 0, 50),   Vector3f(50, 0, 51),  Vector3f(51, 0, 50)};
    const uint32_t triangles[] = {0, 1, 2, 3, 4, 5};
    KitCookDesc cook;
    cook.points = points;
    cook.numVertices = 6;
    cook.triangles = triangles;
    cook.numTriangles = 2;
    MemoryStream stream;
    // Cooking writes the mesh into the stream, and the SDK then builds the kit mesh by reading the
    // same stream.
    ASSERT_TRUE(KitCookTriangleMesh(cook, stream));
    KitTriangleMesh* mesh = m_SDK->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    KitMaterialDesc ice;
    ice.staticFriction = ice.dynamicFriction = 0;
    // The minimum mode is larger than the average mode, so ice against glue comes out as 0.
    ice.frictionCombineMode = kKitCombineMin;
    KitMaterialDesc glue;
    glue.staticFriction = glue.dynamicFriction = 1;
    const uint16_t iceIndex = m_Scene->createMaterial(ice)->getMaterialIndex();
    const uint16_t glueIndex = m_Scene->createMaterial(glue)->getMaterialIndex();

    const float angle = 20 * 3.14159265f / 180.0f;
    const Quaternionf tilt = AxisAngle(Vector3f(0, 0, 1), angle);
    KitActorDesc slope;
    slope.rotation = tilt;
    slope.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f)));
    // Keeps the gluey box well away from the contact: it is there to take up child index 0, so
    // that a triangle index mistaken for a child index would pick its material.
    slope.shapes.back().localPosition = Vector3f(0, -50, 0);
    slope.shapes.back().materialIndex = glueIndex;
    slope.shapes.push_back(KitShapeDesc::TriangleMesh(mesh));
    slope.shapes.back().materialIndex = iceIndex;
    KitBodyDesc kinematic;
    kinematic.mass = 1;
    // The inertia is given outright, so it does not have to be worked out from shapes that include
    // a triangle mesh.
    kinematic.massSpaceInertia = Vector3f(1, 1, 1);
    kinematic.flags = kKitBodyKinematic;
    slope.body = &kinematic;
    KitActor* ground = m_Scene->createActor(slope);
    ASSERT_NE(ground, nullptr);
    // Shapes keep the order of the descriptor, so the mesh is the second child.
    KitShape* meshShape = ground->getShapes()[1];

    KitShapeDesc boxShape = KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f));
    boxShape.materialIndex = glueIndex;
    const Vector3f normal(-std::sin(angle), std::cos(angle), 0);
    // The mesh passes through the actor's origin and has no thickness, so the box's own half
    // extent of 0.5 along the normal is the whole offset.
    KitActor* box = Body(boxShape, Vector3f(normal.x * 0.5f, normal.y * 0.5f, 0), 1, tilt);
    const Vector3f start = box->getGlobalPosition();
    // 25 steps at 9.81 * sin 20 = 3.36 m/s² come to about 0.44 metres. With the glue's friction of
    // 1 the box would not move at all, since 20 degrees need just 0.36 to hold.
    for (int i = 0; i < 25; ++i)
        m_Scene->simulate(kStep);

    // Frictionless: g sin 20 for half a second, worked out step by step.
    EXPECT_NEAR(Distance(start, box->getGlobalPosition()), DownhillWorkedOut(20, 0, 0, 0, 25), 0.02f);
    // The reports name the mesh too.
    EXPECT_TRUE(Touching(*m_Scene, meshShape, box->getShapes()[0]));
    float friction = -1;
    float restitution = -1;
    ASSERT_TRUE(m_Scene->getContactMaterial(*meshShape, *box->getShapes()[0], friction, restitution));
    EXPECT_FLOAT_EQ(friction, 0);
}

TEST_F(Kit, RestitutionBouncesOnlyContactsFasterThanTheThreshold)
{
    KitMaterialDesc bouncy;
    bouncy.restitution = 1;
    const uint16_t material = m_Scene->createMaterial(bouncy)->getMaterialIndex();
    StaticBox(Vector3f(0, -1, 0), Vector3f(10, 1, 10), Quaternionf(0, 0, 0, 1), material);
    struct Case
    {
        float dropHeight; // of the sphere's lowest point
        float minRise;
        float maxRise;
    };
    // A drop of 1 metre lands at about 4.4 m/s and should bounce back to nearly the same height. A
    // drop of 0.1 metres lands at about 1.4 m/s, below the threshold, and should stay down; its
    // lower bound of -1 asks for nothing.
    for (const Case& c : {Case{1, 0.9f, 1.1f}, Case{0.1f, -1, 0.02f}})
    {
        KitShapeDesc sphere = KitShapeDesc::Sphere(0.25f);
        sphere.materialIndex = material;
        KitActor* ball = Body(sphere, Vector3f(0, 0.25f + c.dropHeight, 0));
        ball->setAngularDamping(0);
        float highest = -1;
        bool landed = false;
        for (int i = 0; i < 150; ++i)
        {
            m_Scene->simulate(kStep);
            const float bottom = ball->getGlobalPosition().y - 0.25f;
            // Once set, this stays set: the ball starts at its highest point, so heights count
            // only after the first landing.
            landed = landed || bottom < 0.01f;
            if (landed)
                highest = std::max(highest, bottom);
        }
        EXPECT_TRUE(landed);
        EXPECT_GT(highest, c.minRise) << "drop " << c.dropHeight;
        EXPECT_LT(highest, c.maxRise) << "drop " << c.dropHeight;
        m_Scene->releaseActor(*ball);
    }
}

TEST_F(Kit, DescriptorsWithNonFiniteOrNegativeDimensionsAreRefused)
{
    const float nan = std::nanf("");
    KitShapeDesc good = KitShapeDesc::Box(Vector3f(1, 1, 1));
    EXPECT_TRUE(good.isValid());
    // Five copies of a valid box. The first three each have one value spoilt, and the last two are
    // replaced by a capsule with a negative height and a sphere whose radius is not a number.
    std::vector<KitShapeDesc> bad(5, good);
    bad[0].dimensions.y = -1;
    bad[1].dimensions.x = nan;
    bad[2].localPosition.z = INFINITY;
    bad[3] = KitShapeDesc::Capsule(0.5f, -0.1f);
    bad[4] = KitShapeDesc::Sphere(nan);
    for (const KitShapeDesc& shape : bad)
    {
        EXPECT_FALSE(shape.isValid());
        KitActorDesc desc;
        desc.shapes.push_back(shape);
        // An invalid shape makes the whole actor fail, and the count after the loop shows that the
        // failed attempts left nothing in the scene.
        EXPECT_EQ(m_Scene->createActor(desc), nullptr);
    }
    EXPECT_EQ(m_Scene->getNbActors(), 0u);
}

namespace
{
// Drops a leaning pile of six alternating capsules and boxes onto a static ground, runs it for 6
// seconds and returns 7 floats per body, position and then orientation. The pile gives many
// contacts that depend on each other, so a small difference in the order of the work would show in
// the poses.
std::vector<float> SimulateStack(KitScene& scene)
{
    KitActorDesc ground;
    ground.shapes.push_back(KitShapeDesc::Box(Vector3f(10, 1, 10)));
    ground.position = Vector3f(0, -1, 0);
    scene.createActor(ground);
    std::vector<KitActor*> bodies;
    for (int i = 0; i < 6; ++i)
    {
        KitActorDesc desc;
        // Each body is shifted sideways and turned a little more than the one below, so the
        // contacts are not symmetric. The first capsule is 1.1 tall in total and centred at 0.6,
        // which leaves a gap of 0.05 to the ground.
        desc.position =
            Vector3f(0.1f * static_cast<float>(i), 0.6f + 1.05f * static_cast<float>(i), 0.05f * static_cast<float>(i));
        desc.rotation = AxisAngle(Vector3f(0, 1, 0), 0.3f * static_cast<float>(i));
        desc.shapes.push_back(i % 2 ? KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f))
                                    : KitShapeDesc::Capsule(0.3f, 0.5f));
        KitBodyDesc body;
        desc.body = &body;
        desc.density = 1;
        bodies.push_back(scene.createActor(desc));
    }
    for (int i = 0; i < 300; ++i)
        scene.simulate(kStep);
    std::vector<float> poses;
    for (KitActor* body : bodies)
    {
        const Vector3f p = body->getGlobalPosition();
        const Quaternionf q = body->getGlobalOrientation();
        poses.insert(poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    return poses;
}
} // namespace

TEST_F(Kit, TheSameCallsGiveBitIdenticalPosesAlsoInARecreatedScene)
{
    const std::vector<float> first = SimulateStack(*m_Scene);
    m_SDK->releaseScene(*m_Scene);
    KitSceneDesc desc;
    desc.gravity = Vector3f(0, -9.81f, 0);
    // The fixture's pointer is replaced along with the scene, since the old one is dangling after
    // the release. The descriptor repeats the gravity from SetUp; a different value would make the
    // two runs incomparable.
    m_Scene = m_SDK->createScene(desc);
    const std::vector<float> second = SimulateStack(*m_Scene);
    ASSERT_EQ(first.size(), second.size());
    // Compares the bytes, which is stricter than comparing the floats: even 0 and -0 would count
    // as different.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

// A ray along a mesh's outer edges lies on a face of the mesh's box, which
// the scene's walk of its shapes once threw out until the scene first
// stepped or the actor moved. From its making on, the mesh is hit there.
TEST_F(Kit, AStaticMeshIsHitAlongItsOuterEdgesBeforeTheSceneSteps)
{
    constexpr int kRows = 41;
    std::vector<Vector3f> points;
    std::vector<uint32_t> indices;
    // Produces 41 rows of 3 points, 0.5 metres apart, from z = 0 to z = 20.
    dynamics_tests::MakeHillStrip(kRows, 0, points, indices);
    KitCookDesc cook;
    cook.points = points.data();
    cook.numVertices = uint32_t(points.size());
    cook.triangles = indices.data();
    cook.numTriangles = uint32_t(indices.size() / 3);
    MemoryStream stream;
    ASSERT_TRUE(KitCookTriangleMesh(cook, stream));
    KitTriangleMesh* mesh = m_SDK->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    KitActorDesc strip;
    strip.shapes.push_back(KitShapeDesc::TriangleMesh(mesh));
    // The test never steps the scene or moves the actor, because the rays have to find the mesh
    // from its creation alone.
    KitActor* actor = m_Scene->createActor(strip);
    ASSERT_NE(actor, nullptr);

    const Vector3f down(0, -1, 0);
    // Casts a ray straight down from y = 10 over a length of 20, so it passes right through the
    // strip, whose heights stay within 0.5 of zero. The closest-hit and the any-hit query must
    // agree on whether there is a hit; the height is compared only if there is one.
    const auto hits = [&](const Vector3f& at, float height) {
        const Vector3f origin(at.x, 10, at.z);
        KitRaycastHit hit;
        const bool closest = m_Scene->raycastClosestShape(origin, down, 20, ~0u, hit);
        EXPECT_EQ(m_Scene->raycastAnyShape(origin, down, 20, ~0u), closest);
        if (closest)
        {
            EXPECT_NEAR(hit.worldImpact.y, height, 1e-5f);
        }
        return closest;
    };
    // Down both sides, and across the far end (the box's high faces).
    const float end = 0.5f * float(kRows - 1);
    for (int row = 0; row < kRows; ++row)
        for (float x : {-2.0f, 2.0f})
            EXPECT_TRUE(hits(Vector3f(x, 0, 0.5f * float(row)), dynamics_tests::StripHeight(row))) << x << " " << row;
    for (float x : {-2.0f, 0.0f, 2.0f})
        EXPECT_TRUE(hits(Vector3f(x, 0, end), dynamics_tests::StripHeight(kRows - 1))) << x;
    // A millimetre off them.
    EXPECT_FALSE(hits(Vector3f(2.001f, 0, 10), 0));
    EXPECT_FALSE(hits(Vector3f(0, 0, end + 0.001f), 0));
}

TEST_F(Kit, MassIsSharedByVolumeAndTriggersStayOutOfItAndFollowTheirBody)
{
    KitActorDesc desc;
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(0.5f, 0.5f, 0.5f))); // volume 1
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(1, 1, 1))); // volume 8
    desc.shapes.back().localPosition = Vector3f(3, 0, 0);
    // A thickness of zero is accepted, unlike a negative one, and adds no weight, so the box's
    // place at x = -9 must not shift the centre of mass.
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(0, 1, 1))); // no volume: weighs nothing
    desc.shapes.back().localPosition = Vector3f(-9, 0, 0);
    desc.shapes.push_back(KitShapeDesc::Sphere(5)); // a trigger: out of the mass
    // The offset would pull the centre of mass towards -z if the trigger were counted, and the
    // check on z below would notice.
    desc.shapes.back().localPosition = Vector3f(0, 0, -9);
    desc.shapes.back().flags = kKitTriggerOnEnter;
    desc.position = Vector3f(0, 10, 0);
    KitBodyDesc body;
    desc.body = &body;
    desc.density = 1;
    KitActor* actor = m_Scene->createActor(desc);
    ASSERT_NE(actor, nullptr);
    // With a density of 1 the masses are 1 and 8. The heavier box sits at x = 3, so the centre of
    // mass is at 3 * 8 / 9 = 2.67.
    EXPECT_FLOAT_EQ(actor->getMass(), 9);
    EXPECT_NEAR(actor->getCMassLocalPosition().x, 3.0f * 8 / 9, 1e-5f);
    EXPECT_NEAR(actor->getCMassLocalPosition().z, 0, 1e-5f);
    // A density of 0 with a total mass of 18 spreads that total by volume, 2 and 16, so the centre
    // of mass stays where it was.
    ASSERT_TRUE(actor->updateMassFromShapes(0, 18));
    EXPECT_FLOAT_EQ(actor->getMass(), 18);
    EXPECT_NEAR(actor->getCMassLocalPosition().x, 3.0f * 8 / 9, 1e-5f);

    // The trigger touches a static box it overlaps without stopping the body,
    // and its bounds follow the body between steps.
    KitActor* ground = StaticBox(Vector3f(0, 0, -9), Vector3f(1, 1, 1));
    KitShape* trigger = actor->getShapes()[3];
    ASSERT_TRUE(trigger->isTrigger());
    // In one second the body falls about 5 metres, from 10 to about 5, and the trigger's lowest
    // point comes down to about y = 0, inside the static box.
    for (int i = 0; i < 50; ++i)
        m_Scene->simulate(kStep);
    Vector3f min;
    Vector3f max;
    trigger->getWorldBounds(min, max);
    const float y = actor->getGlobalPosition().y;
    // Falling freely: the trigger's overlap did not hold the body up.
    EXPECT_NEAR(actor->getLinearVelocity().y, -9.81f, 0.05f);
    EXPECT_LT(y, 5.2f);
    // The trigger has no vertical offset from the body, so its bounds must be centred on the
    // body's current height, with the sphere's diameter of 10 as their size.
    EXPECT_NEAR((min.y + max.y) * 0.5f, y, 1e-4f);
    EXPECT_NEAR(max.y - min.y, 10, 1e-4f);
    EXPECT_TRUE(Touching(*m_Scene, trigger, ground->getShapes()[0]));
}

TEST_F(Kit, CapsulesStandAlongTheirOwnYAndBoxesKeepTheirOuterSize)
{
    // The second value is the length of the straight part: 1 plus two caps of radius 0.5 makes a
    // total height of 2 along y and a width of 1.
    KitShapeDesc capsule = KitShapeDesc::Capsule(0.5f, 1);
    KitActorDesc desc;
    desc.shapes.push_back(capsule);
    // A very thin box, whose thickness of 0.02 would show up any margin added around the shape.
    desc.shapes.push_back(KitShapeDesc::Box(Vector3f(2, 0.01f, 3)));
    desc.shapes.back().localPosition = Vector3f(10, 0, 0);
    KitActor* actor = m_Scene->createActor(desc);
    Vector3f min;
    Vector3f max;
    // The bounds are read without a step having run, so they must be right as soon as the actor is
    // created.
    actor->getShapes()[0]->getWorldBounds(min, max);
    EXPECT_NEAR(max.y - min.y, 2, 1e-4f);
    EXPECT_NEAR(max.x - min.x, 1, 1e-4f);
    actor->getShapes()[1]->getWorldBounds(min, max);
    EXPECT_NEAR(max.x - min.x, 4, 1e-4f);
    EXPECT_NEAR(max.y - min.y, 0.02f, 1e-4f);
    EXPECT_NEAR(max.z - min.z, 6, 1e-4f);
}
