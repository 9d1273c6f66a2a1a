// The animator on particles set up by hand (called as the emitter calls it)
// and behind an emitter on the stepped clock.
#include "Tests/Common/ObjectStream.h"
#include "Tests/Filters/ParticleTestSupport.h"

#include <cmath>
#include <limits>

namespace particle_tests
{
namespace
{
// All fields not set here are zero, so a particle starts at rest at the origin unless the test
// gives it a velocity.
Particle MakeParticle(float energy, float startEnergy)
{
    Particle p{};
    p.energy = energy;
    p.startEnergy = startEnergy;
    p.size = 1.0f;
    p.color = ColorRGBA32(255, 255, 255, 255);
    return p;
}

// Puts an animator on a GameObject that has no emitter. The tests pass their own particle array
// and `m_Info` to `Update`, which keeps ageing, forces and bounds apart from emission.
class ParticleAnimatorTest : public ParticleTest
{
protected:
    ParticleAnimator& MakeAnimator(const char* name = "animated")
    {
        // The list of component names ends with nullptr.
        static const char* const kComponents[] = {"Transform", "ParticleAnimator", nullptr};
        return *MakeGameObject(name, kComponents).QueryComponent<ParticleAnimator>();
    }
    // What the emitter hands over for a world-space system.
    ParticleSystemInfo m_Info;
};

// The colour position is t = 4 * energy / startEnergy, with k its whole part and f its fraction in
// 256ths. The table is read backwards: c[k] is `colorAnimation[4 - k]`, so entry 0 is the birth
// colour and entry 4 the last one. At energy 0.625, t is 2.5, and alpha is 255 + ((180 - 255) *
// 128) / 256 = 218.
TEST_F(ParticleAnimatorTest, TheDefaultColoursRiseFromAlphaTenAndFallBackOverALife)
{
    ParticleAnimator& animator = MakeAnimator();
    const struct
    {
        float energy;
        float startEnergy;
        uint8_t alpha;
    } cases[] = {
        // Just born: t just under 4, k 3, f 255: 180 + ((10 - 180) * 255) / 256 toward zero.
        {1.001f, 1.0f, 11},
        {0.5f, 1.0f, 255},
        {0.00001f, 1.0f, 10},
        {0.625f, 1.0f, 218},
        // A start energy of 0: t is clamped below 4 (almost the birth colour).
        {0.001f, 0.0f, 11},
        // A NaN start energy (from outside) reads the first entry, not past the table.
        {0.5f, std::numeric_limits<float>::quiet_NaN(), 10},
    };
    for (const auto& c : cases)
    {
        ParticleArray particles{MakeParticle(c.energy, c.startEnergy)};
        // A step of 0 leaves the energy alone, so the colour is taken at exactly the energy of the
        // case.
        animator.Update(particles, m_Info, 0.0f);
        ASSERT_EQ(1u, particles.size());
        EXPECT_EQ(c.alpha, particles[0].color.a) << c.energy << " of " << c.startEnergy;
        EXPECT_EQ(255, particles[0].color.r);
    }
    // Each channel on its own, with signed differences.
    ParticleAnimatorSettings& s = animator.GetSettingsInternal();
    // Entries 3 and 4 cover the last quarter of a life, where the particle below sits. Red falls
    // and green rises between them, so one of the two differences is negative whichever way it is
    // taken.
    s.colorAnimation[3] = ColorRGBA32(0, 200, 100, 0);
    s.colorAnimation[4] = ColorRGBA32(200, 0, 100, 255);
    ParticleArray particles{MakeParticle(0.125f, 1.0f)};
    animator.Update(particles, m_Info, 0.0f);
    // t 0.5 between c[0] (entry 4) and c[1] (entry 3): f 128.
    EXPECT_EQ(ColorRGBA32(100, 100, 100, 128), particles[0].color);
}

TEST_F(ParticleAnimatorTest, DampingAndGrowthArePerSecondWhateverTheFrameRate)
{
    ParticleAnimator& animator = MakeAnimator();
    animator.GetSettingsInternal().damping = 0.5f;
    animator.GetSettingsInternal().sizeGrow = 1.0f;
    // The same second is run as 50 steps and as 25, and both must end alike. Damping 0.5 halves
    // the speed once per second, from 4 to 2, not once per frame.
    for (float dt : {0.02f, 0.04f})
    {
        ParticleArray particles{MakeParticle(100.0f, 100.0f)};
        particles[0].velocity = Vector3f(4.0f, 0.0f, 0.0f);
        particles[0].angularVelocity = 2.0f;
        // Rounded, since a plain cast would lose a frame if the quotient came out just under a
        // whole number.
        const int frames = int(std::lround(1.0f / dt));
        for (int i = 0; i < frames; ++i)
            animator.Update(particles, m_Info, dt);
        EXPECT_NEAR(2.0f, Magnitude(particles[0].velocity), 1e-4f) << dt;
        EXPECT_NEAR(2.0f, particles[0].size, 1e-4f) << dt;
        // A full 2 after one second: damping acts on the velocity and leaves the angular velocity
        // alone, otherwise the angle would be smaller.
        EXPECT_NEAR(2.0f, particles[0].rotation, 1e-4f) << dt;
        EXPECT_NEAR(99.0f, particles[0].energy, 1e-3f) << dt;
    }
}

TEST_F(ParticleAnimatorTest, ForcesAndTheRotationAxisActInTheSystemsSpace)
{
    ParticleAnimator& animator = MakeAnimator();
    Transform& transform = TransformOf(animator);
    // A quarter turn about y takes local z to world x.
    transform.SetRotation(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), kPI * 0.5f));
    ParticleAnimatorSettings& s = animator.GetSettingsInternal();
    const float dt = 0.02f;

    // World space: the local axis turned into the world.
    s.localRotationAxis = Vector3f(0.0f, 0.0f, 1.0f);
    ParticleArray particles{MakeParticle(10.0f, 10.0f)};
    particles[0].velocity = Vector3f(0.0f, 1.0f, 0.0f);
    animator.Update(particles, m_Info, dt);
    // The axis is now world x, and x cross y is z, so one step adds 0.02 along z. The y part stays
    // at 1 because the cross product is added to the velocity; a true rotation would shorten it to
    // about 0.9998, outside the tolerance.
    EXPECT_TRUE(CompareApproximately(Vector3f(0.0f, 1.0f, 0.02f), particles[0].velocity, 1e-6f));

    // Local space: the world axis turned into the system's space.
    s.localRotationAxis = Vector3f(0.0f, 0.0f, 0.0f);
    s.worldRotationAxis = Vector3f(1.0f, 0.0f, 0.0f);
    m_Info.worldSpace = false;
    particles[0].velocity = Vector3f(0.0f, 1.0f, 0.0f);
    animator.Update(particles, m_Info, dt);
    // World x is the system's local z, and z cross y is -x.
    EXPECT_TRUE(CompareApproximately(Vector3f(-0.02f, 1.0f, 0.0f), particles[0].velocity, 1e-6f));

    // A constant force, and a random one drawn x, y, z from the animators' generator.
    s.worldRotationAxis = Vector3f(0.0f, 0.0f, 0.0f);
    s.force = Vector3f(0.0f, -10.0f, 0.0f);
    s.rndForce = Vector3f(1.0f, 2.0f, 3.0f);
    // Seeds the animators' generator so that the `Rand` below, given the same seed, repeats its
    // draws.
    SetEngineRandomSeed(kParticleAnimatorRandom, 2);
    particles[0].velocity = Vector3f(0.0f, 0.0f, 0.0f);
    // `m_Info` still describes a local-space system turned by a quarter. The draws are expected
    // unturned in x and z, so the random force is applied directly in the system's own space. The
    // constant force lies along y, which this turn does not change.
    animator.Update(particles, m_Info, dt);
    Rand rand(2);
    // Each limit is the random force times dt, for example 1 * 0.02. The draws are separate
    // statements because C++ does not fix the order in which constructor arguments are evaluated.
    const float x = rand.GetFloatRange(-0.02f, 0.02f);
    const float y = rand.GetFloatRange(-0.04f, 0.04f);
    const float z = rand.GetFloatRange(-0.06f, 0.06f);
    EXPECT_EQ(Vector3f(x, -10.0f * dt + y, z), particles[0].velocity);
}

TEST_F(ParticleAnimatorTest, DeadParticlesAreReplacedByTheLastOneWhichIsAnimatedOnce)
{
    ParticleAnimator& animator = MakeAnimator();
    animator.GetSettingsInternal().rndForce = Vector3f(1.0f, 2.0f, 3.0f);
    SetEngineRandomSeed(kParticleAnimatorRandom, 2);
    // Call them A to E. A dies and E, the last, takes slot 0. B and C live on. D dies and is
    // itself the last by then, so it is just dropped, leaving E, B, C.
    ParticleArray particles{MakeParticle(0.01f, 1.0f), MakeParticle(1.0f, 1.0f), MakeParticle(2.0f, 2.0f),
                            MakeParticle(0.01f, 1.0f), MakeParticle(3.0f, 3.0f)};
    animator.Update(particles, m_Info, 0.02f);
    ASSERT_EQ(3u, particles.size());
    // 3 - 0.02: E was aged once, although it moved from the end into a slot already being handled.
    EXPECT_FLOAT_EQ(2.98f, particles[0].energy);
    EXPECT_FLOAT_EQ(0.98f, particles[1].energy);
    EXPECT_FLOAT_EQ(1.98f, particles[2].energy);
    // The random force is drawn for the survivors in the order of the slots they end in.
    Rand rand(2);
    // Slots 0 to 2 match consecutive draws, so dead particles use up none. A draw spent on a dead
    // one would shift all the later values.
    for (const Particle& p : particles)
    {
        const float x = rand.GetFloatRange(-0.02f, 0.02f);
        const float y = rand.GetFloatRange(-0.04f, 0.04f);
        const float z = rand.GetFloatRange(-0.06f, 0.06f);
        EXPECT_EQ(Vector3f(x, y, z), p.velocity) << p.startEnergy;
    }
}

TEST_F(ParticleAnimatorTest, StopSimulationFreezesParticlesAndBounds)
{
    ParticleAnimator& animator = MakeAnimator();
    animator.GetSettingsInternal().stopSimulation = true;
    ParticleArray particles{MakeParticle(1.0f, 1.0f)};
    particles[0].velocity = Vector3f(1.0f, 0.0f, 0.0f);
    // The box holds a point far from the particle at the origin, so a rebuild from the particles
    // would show at once.
    m_Info.bounds.EncapsulatePoint(Vector3f(5.0f, 5.0f, 5.0f));
    animator.Update(particles, m_Info, 0.02f);
    EXPECT_EQ(1.0f, particles[0].energy);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), particles[0].position);
    EXPECT_EQ(Vector3f(5.0f, 5.0f, 5.0f), m_Info.bounds.m_Min);
}

// The expected value is the larger of maxSize + g and maxSize * g, where g is (1 + sizeGrow) to
// the power of the longest life.
TEST_F(ParticleAnimatorTest, TheLargestParticleSizeCoversGrowthOverALife)
{
    const struct
    {
        float maxSize, sizeGrow, maxEnergy, expected;
    } cases[] = {
        // 0.1 + 1^3: the sum is the larger.
        {0.1f, 0.0f, 3.0f, 1.1f},
        // 4 * 2^3 = 32 outgrows 4 + 8.
        {4.0f, 1.0f, 3.0f, 32.0f},
    };
    for (const auto& c : cases)
    {
        EllipsoidParticleEmitter& emitter = MakeEmitter("sized", true);
        // Minimum and maximum are set equal here and for the energy, so the random spread plays no
        // part in the result.
        emitter.GetSettingsInternal().minSize = emitter.GetSettingsInternal().maxSize = c.maxSize;
        emitter.GetSettingsInternal().minEnergy = emitter.GetSettingsInternal().maxEnergy = c.maxEnergy;
        AnimatorOf(emitter)->GetSettingsInternal().sizeGrow = c.sizeGrow;
        StepFrame();
        EXPECT_FLOAT_EQ(c.expected, emitter.GetInfo().maxParticleSize) << c.maxSize;
        // Keeps this case's emitter out of the frames stepped for the next one.
        emitter.GetGameObject()->Deactivate(Velto::kNormalDeactivate);
    }
}

// With an animator the box is made anew from the living particles each frame. Without one it can
// only be extended, so it still includes the origin long after the emitter has left.
TEST_F(ParticleAnimatorTest, BoundsAreRebuiltWithAnAnimatorAndOnlyGrowWithoutOne)
{
    for (bool withAnimator : {true, false})
    {
        EllipsoidParticleEmitter& emitter = MakeEmitter("bounded", withAnimator);
        // An ellipsoid of zero size puts births exactly on the emitter's path, which allows the
        // exact comparisons below.
        emitter.SetEllipsoid(Vector3f(0.0f, 0.0f, 0.0f));
        emitter.GetSettingsInternal().minEnergy = emitter.GetSettingsInternal().maxEnergy = 1.0f;
        StepFrame();
        TransformOf(emitter).SetPosition(Vector3f(10.0f, 0.0f, 0.0f));
        // The jump to x = 10 would otherwise look like a huge emitter velocity, and particles
        // inheriting it would fly past 10.
        emitter.GetSettingsInternal().emitterVelocityScale = 0.0f;
        // At 0.02 seconds a frame this is 1.2 seconds, longer than the life of 1, so particles
        // from before the move are gone.
        for (int frame = 0; frame < 60; ++frame)
            StepFrame();
        const MinMaxBox& bounds = emitter.GetInfo().bounds;
        // The particles born at the origin or on the way died.
        if (withAnimator)
            EXPECT_EQ(10.0f, bounds.m_Min.x);
        else
            EXPECT_EQ(0.0f, bounds.m_Min.x);
        EXPECT_EQ(10.0f, bounds.m_Max.x) << withAnimator;
        emitter.GetGameObject()->Deactivate(Velto::kNormalDeactivate);
    }
}

TEST_F(ParticleAnimatorTest, AZeroLifeParticleShowsTheBirthColourForItsOneFrame)
{
    // One shot: a continuous emitter reserves no room for particles without a life.
    EllipsoidParticleEmitter& emitter = MakeEmitter("flash", true);
    emitter.GetSettingsInternal().oneShot = true;
    emitter.GetSettingsInternal().minEnergy = emitter.GetSettingsInternal().maxEnergy = 0.0f;
    StepFrame();
    ASSERT_EQ(50u, emitter.GetParticles().size());
    // Alpha 11 is the near-birth colour that a start energy of 0 gives, because t is held just
    // below 4.
    for (const Particle& p : emitter.GetParticles())
        EXPECT_EQ(11, p.color.a);
    // Emission is switched off so that the next step removes the old particles without adding new
    // ones.
    emitter.SetEmit(false);
    StepFrame();
    EXPECT_TRUE(emitter.GetParticles().empty());
}

// Notes which objects are to be destroyed, then passes them to the default destroyer so that they
// really go and the instance lookup can be checked.
class RecordingDestroyer final : public DelayedObjectDestroyer
{
public:
    void DestroyObjectChecked(Object* object) override
    {
        // The ID is read first, as the object may not be touched after the call that destroys it.
        destroyed.push_back(object->GetInstanceID());
        GetDefaultDelayedObjectDestroyer().DestroyObjectChecked(object);
    }
    std::vector<int32_t> destroyed;
};

TEST_F(ParticleAnimatorTest, AFinishedOneShotSystemDestroysItsGameObjectThroughTheDelayedCalls)
{
    // The manager is made by hand and its `Update` is called only below, so the queued call can be
    // seen before it runs.
    auto* calls = static_cast<DelayedCallManager*>(
        Object::CreateByClassID(CLASS_DelayedCallManager, 0, nullptr, kCreateObjectDefault));
    ManagerTable::Set(kDelayedCallManager, calls);
    RecordingDestroyer destroyer;
    SetDelayedObjectDestroyer(&destroyer);

    EllipsoidParticleEmitter& once = MakeEmitter("once", true);
    once.GetSettingsInternal().oneShot = true;
    once.GetSettingsInternal().minEnergy = once.GetSettingsInternal().maxEnergy = 0.05f;
    AnimatorOf(once)->SetAutodestruct(true);
    // Only the ID is kept for later checks: `once` is a dangling reference after the destruction.
    const int32_t onceID = once.GetGameObject()->GetInstanceID();
    // Armed but never switched on and never holding a particle: stays.
    EllipsoidParticleEmitter& idle = MakeEmitter("idle", true);
    idle.GetSettingsInternal().emit = false;
    AnimatorOf(idle)->SetAutodestruct(true);
    const int32_t idleID = idle.GetGameObject()->GetInstanceID();

    StepFrame();
    // One frame with particles moves an armed animator to the next state. The idle one has seen
    // none and stays armed, so an empty system is not destroyed before it has begun.
    EXPECT_EQ(ParticleAnimator::kAutodestructHadParticles, AnimatorOf(once)->GetAutodestructState());
    EXPECT_EQ(ParticleAnimator::kAutodestructArmed, AnimatorOf(idle)->GetAutodestructState());
    int frames = 1;
    // The limit of 20 frames ends the loop if the call is never queued.
    while (calls->GetQueuedCallCount() == 0 && frames < 20)
    {
        StepFrame();
        ++frames;
    }
    // Exactly one call is queued, for `once`. With a life of 0.05 and frames of 0.02, its
    // particles have 0.03 left at the second frame, 0.01 at the third and are removed at the
    // fourth.
    ASSERT_EQ(1, calls->GetQueuedCallCount());
    // The particles died at the fourth frame; the next one asks for the end.
    EXPECT_EQ(5, frames);
    // The destruction happens here, outside the animator's own update, which only queues it.
    calls->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(std::vector<int32_t>{onceID}, destroyer.destroyed);
    EXPECT_EQ(nullptr, Object::LookupInstanceID(onceID));
    EXPECT_NE(nullptr, Object::LookupInstanceID(idleID));

    // The destroyer lives on this stack frame, so it is unhooked before the test returns. The
    // manager likewise leaves its slot before it is destroyed.
    SetDelayedObjectDestroyer(nullptr);
    ManagerTable::Set(kDelayedCallManager, nullptr);
    Object::Destroy(calls);
}

TEST_F(ParticleAnimatorTest, TheAutodestructFieldKeepsAnArmedStateThroughAReload)
{
    ParticleAnimator& animator = MakeAnimator();
    animator.SetAutodestruct(true);
    ParticleArray particles{MakeParticle(1.0f, 1.0f)};
    // One live particle is enough to take the armed animator to the state that has seen particles.
    animator.Update(particles, m_Info, 0.0f);
    ASSERT_EQ(ParticleAnimator::kAutodestructHadParticles, animator.GetAutodestructState());

    const std::vector<uint8_t> armed = WriteObject(animator);
    // Reading "on" into an animator that is already past armed keeps its state. Falling back to
    // armed would make it forget that it has held particles.
    ReadObject(animator, armed);
    EXPECT_EQ(ParticleAnimator::kAutodestructHadParticles, animator.GetAutodestructState());
    ParticleAnimator& fresh = MakeAnimator("fresh");
    ReadObject(fresh, armed);
    // The same bytes only arm an animator that was off: having held particles is not restored from
    // the data.
    EXPECT_EQ(ParticleAnimator::kAutodestructArmed, fresh.GetAutodestructState());

    animator.SetAutodestruct(false);
    const std::vector<uint8_t> off = WriteObject(animator);
    // Reading "off" does override, and disarms the animator.
    ReadObject(fresh, off);
    EXPECT_EQ(ParticleAnimator::kAutodestructOff, fresh.GetAutodestructState());
}
} // namespace
} // namespace particle_tests
