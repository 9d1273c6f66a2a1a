// The world collision step against a wall double in the physics slot (the
// plane x = 1 facing -x), called as the emitter would call it.
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Tests/Filters/ParticleTestSupport.h"

namespace particle_tests
{
namespace
{
// Fills the physics slot for each test and supplies two GameObjects that log collision messages:
// the owner of the particles and the wall's collider.
class ParticleCollisionTest : public ParticleTest
{
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        // The cast relies on `kWallPhysicsClassID` creating a `WallPhysics`.
        m_Wall =
            static_cast<WallPhysics*>(Object::CreateByClassID(kWallPhysicsClassID, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kPhysicsManager, m_Wall);
        static const char* const kComponents[] = {"Transform", "CollisionReceiver", nullptr};
        m_Owner = &MakeGameObject("emitter", kComponents);
        m_Wall->collider = MakeGameObject("wall", kComponents).QueryComponent<CollisionReceiver>();
    }
    void TearDown() override
    {
        // The slot is emptied before the wall is destroyed, so the table does not keep a dangling
        // pointer while the base class tears down.
        ManagerTable::Set(kPhysicsManager, nullptr);
        Object::Destroy(m_Wall);
        ParticleTest::TearDown();
    }

    // `position` is where the particle stands after this frame's move. The collision step looks
    // back along velocity * dt to find where it came from. A size of 0.2 means a reach of 0.1.
    static Particle Moving(const Vector3f& position, const Vector3f& velocity, float energy = 1.0f)
    {
        Particle p{};
        p.position = position;
        p.velocity = velocity;
        p.size = 0.2f;
        p.energy = energy;
        p.startEnergy = 1.0f;
        return p;
    }
    void Collide(ParticleArray& particles)
    {
        WorldParticleCollider::UpdateParticleCollisions(m_Settings, *m_Owner, particles, m_Info, kFrame);
    }

    WallPhysics* m_Wall = nullptr;
    Velto::GameObject* m_Owner = nullptr;
    WorldParticleColliderSettings m_Settings;
    ParticleSystemInfo m_Info;
};

TEST_F(ParticleCollisionTest, AParticleBouncesOffTheWallMirroredDampedAndInFrontOfIt)
{
    m_Settings.bounceFactor = 0.5f;
    m_Settings.collisionEnergyLoss = 0.25f;
    m_Settings.collidesWith = 0x5u;
    // It moved (0.04, 0.02, 0) this frame and crossed the wall.
    ParticleArray particles{Moving(Vector3f(1.01f, 0.0f, 0.0f), Vector3f(2.0f, 1.0f, 0.0f))};
    // The particle came from (0.97, -0.02) and met x = 1 after 0.03 of its 0.04 in x, three
    // quarters of the way, so y there is -0.02 + 0.015 = -0.005. The velocity mirrors to (-2, 1)
    // and halves to (-1, 0.5).
    Collide(particles);
    ASSERT_EQ(1u, particles.size());
    EXPECT_TRUE(CompareApproximately(Vector3f(-1.0f, 0.5f, 0.0f), particles[0].velocity, 1e-6f));
    const Vector3f onWall(1.0f, -0.005f, 0.0f);
    // It is set back by 0.51 of its size, 0.102, a little more than its half size, so that it
    // stands clear of the wall.
    EXPECT_TRUE(CompareApproximately(onWall + Vector3f(-0.2f * 0.51f, 0.0f, 0.0f), particles[0].position, 1e-6f));
    EXPECT_FLOAT_EQ(0.75f, particles[0].energy);
    // With one particle the box is just its corrected position, so the bounds are taken after the
    // bounce and not before it.
    EXPECT_EQ(particles[0].position, m_Info.bounds.m_Max);
    EXPECT_EQ(1, m_Wall->rays);
    EXPECT_EQ(5, m_Wall->lastMask);

    // A ray reaches half the size beyond the particle; no hit, no change.
    particles = {Moving(Vector3f(0.85f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f))};
    Collide(particles);
    EXPECT_EQ(Vector3f(2.0f, 0.0f, 0.0f), particles[0].velocity);
    particles = {Moving(Vector3f(0.95f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f))};
    Collide(particles);
    EXPECT_EQ(Vector3f(-1.0f, 0.0f, 0.0f), particles[0].velocity);
}

TEST_F(ParticleCollisionTest, SpentOrSlowParticlesDieAndTheOneMovedIntoTheirSlotIsTestedToo)
{
    m_Settings.bounceFactor = 0.5f;
    m_Settings.collisionEnergyLoss = 1.0f;
    m_Settings.minKillVelocity = 0.8f;
    ParticleArray particles{
        // Loses more energy than it has.
        Moving(Vector3f(1.01f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f), 0.5f),
        // At rest: never tested.
        Moving(Vector3f(5.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)),
        // Too slow after the bounce: 0.5 against 0.8.
        Moving(Vector3f(1.01f, 1.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), 5.0f),
        // Moves into slot 0 and bounces.
        Moving(Vector3f(1.01f, 2.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f), 5.0f),
    };
    // The first particle ends at 0.5 - 1 energy and dies, and the last one takes slot 0, where it
    // is tested in turn. It leaves at speed 1, above 0.8, with 5 - 1 = 4 energy. The third one
    // dies as the last in the array, so nothing has to move.
    Collide(particles);
    ASSERT_EQ(2u, particles.size());
    EXPECT_EQ(2.0f, particles[0].position.y);
    EXPECT_EQ(Vector3f(-1.0f, 0.0f, 0.0f), particles[0].velocity);
    EXPECT_FLOAT_EQ(4.0f, particles[0].energy);
    EXPECT_EQ(Vector3f(5.0f, 0.0f, 0.0f), particles[1].position);
    // One ray each for the two that die and the one that bounces. The particle at rest costs none.
    EXPECT_EQ(3, m_Wall->rays);

    // Without a physics manager nothing is hit.
    ManagerTable::Set(kPhysicsManager, nullptr);
    // This particle would lose all its energy in a hit, so its unchanged velocity shows that the
    // step did nothing.
    particles = {Moving(Vector3f(1.01f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f), 0.5f)};
    Collide(particles);
    EXPECT_EQ(Vector3f(2.0f, 0.0f, 0.0f), particles[0].velocity);
}

TEST_F(ParticleCollisionTest, LocalSpaceParticlesAreTestedInTheWorldAndBroughtBack)
{
    Transform& transform = *m_Owner->QueryComponent<Transform>();
    transform.SetPosition(Vector3f(0.5f, 0.0f, 0.0f));
    // After the quarter turn about z, world x is local -y. Without the conversion to world space
    // the ray would run parallel to the wall and miss it.
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), kPI * 0.5f));
    m_Info.worldSpace = false;
    m_Settings.bounceFactor = 0.5f;
    const Vector3f worldPosition(1.01f, 0.0f, 0.0f);
    ParticleArray particles{Moving(transform.InverseTransformPoint(worldPosition),
                                   transform.InverseTransformDirection(Vector3f(2.0f, 0.0f, 0.0f)))};
    Collide(particles);
    ASSERT_EQ(1u, particles.size());
    // The results are turned back into the world to compare them with the plain case: x is 1 -
    // 0.102. The tolerance is wider because the values pass through the transform both ways.
    EXPECT_TRUE(
        CompareApproximately(Vector3f(-1.0f, 0.0f, 0.0f), transform.TransformDirection(particles[0].velocity), 1e-5f));
    EXPECT_TRUE(CompareApproximately(Vector3f(1.0f - 0.102f, 0.0f, 0.0f),
                                     transform.TransformPoint(particles[0].position), 1e-5f));
}

TEST_F(ParticleCollisionTest, BothGameObjectsHearOfTheHitWithTheOtherAsArgument)
{
    ParticleArray particles{Moving(Vector3f(1.01f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f))};
    Collide(particles);
    // The bounce happens, but messages are off unless the settings ask for them.
    EXPECT_TRUE(CollisionReceiver::Log().empty());
    m_Settings.sendCollisionMessage = true;
    particles = {Moving(Vector3f(1.01f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f))};
    Collide(particles);
    // The order counts as well: the emitter's object is told first, then the wall's.
    EXPECT_EQ((std::vector<std::string>{"emitter hit by wall", "wall hit by emitter"}), CollisionReceiver::Log());
}
} // namespace
} // namespace particle_tests
