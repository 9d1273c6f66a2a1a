// Ellipsoid emitters on game objects, run frame by frame through the emitters'
// own frame call on a stepped clock.
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Filters/ParticleTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

namespace particle_tests
{
namespace
{
// Runs ellipsoid emitters on a clock that advances by kFrame and checks how many particles exist
// after each frame, where they are born, how fast they move and how they age. A test makes an
// emitter, edits its settings in place, then either steps frames or emits directly through
// EmitFromScript. Emitters with an animator lose their particles over time, while those without
// one keep them, which lets a test count births alone. The remaining tests pin the order of random
// draws, the order of the emitter list and the absence of allocations in a steady state.
typedef std::function<void(ParticleEmitterSettings&)> Configure;

// Dividing each coordinate by its radius maps the ellipsoid onto the unit sphere, so a result of 1
// means on the surface. With radii (2, 1, 3) the point (2, 0, 0) gives 1. No radius may be zero.
float LengthOnEllipsoid(const Vector3f& p, const Vector3f& radii)
{
    return Magnitude(Vector3f(p.x / radii.x, p.y / radii.y, p.z / radii.z));
}

// Turns +x into +y, so a world vector (1, 0, 0) becomes (0, -1, 0) in the space of an emitter
// rotated this way.
Quaternionf QuarterTurnAboutZ()
{
    return AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), kPI * 0.5f);
}

TEST_F(ParticleTest, TheFrameClockIsOneStepAFrame)
{
    StepFrame();
    EXPECT_EQ(kFrame, m_Time->GetDeltaTime());
}

// The array's size after each frame.
TEST_F(ParticleTest, EmissionPerFrameFollowsTheRateTheClockAndTheOneShotRule)
{
    const struct Case
    {
        const char* name;
        bool animator;
        Configure configure;
        // The length of this list is also the number of frames the case runs. At 25 a second each
        // frame adds half a particle, and the fraction carries over: 0.5 gives 0, 1.0 gives 1, 1.5
        // still gives 1.
        std::vector<size_t> sizes;
    } cases[] = {
        {"50 a second", true, [](ParticleEmitterSettings&) {}, {1, 2, 3, 4, 5, 6}},
        {"25 a second",
         true,
         [](ParticleEmitterSettings& s) { s.minEmission = s.maxEmission = 25.0f; },
         {0, 1, 1, 2, 2, 3}},
        // Ten at once, again only once all ten died (0.1 s + 0.001 of life).
        {"one shot",
         true,
         [](ParticleEmitterSettings& s) {
             // A one-shot rate is a count, and 9.6 rounds up to 10. Each particle starts with 0.02
             // + 0.1 + 0.001 = 0.121 of energy and loses 0.02 a frame, its birth frame included,
             // so 0.001 is left after frame 6. Frame 7 removes all ten and frame 8 emits again.
             s.oneShot = true;
             s.minEmission = s.maxEmission = 9.6f;
             s.minEnergy = s.maxEnergy = 0.1f;
         },
         {10, 10, 10, 10, 10, 10, 0, 10}},
        {"rate 0", true, [](ParticleEmitterSettings& s) { s.minEmission = s.maxEmission = 0.0f; }, {0, 0, 0}},
        // Values read from a file that cannot be counts emit nothing.
        {"NaN emission",
         true,
         [](ParticleEmitterSettings& s) { s.minEmission = s.maxEmission = std::numeric_limits<float>::quiet_NaN(); },
         {0, 0, 0}},
        {"negative emission",
         true,
         [](ParticleEmitterSettings& s) { s.minEmission = s.maxEmission = -50.0f; },
         {0, 0, 0}},
        {"negative one shot",
         true,
         [](ParticleEmitterSettings& s) {
             s.oneShot = true;
             s.minEmission = s.maxEmission = -50.0f;
         },
         {0, 0}},
    };
    for (const Case& c : cases)
    {
        EllipsoidParticleEmitter& emitter = MakeEmitter(c.name, c.animator);
        // The settings are changed before the first step, so frame 1 already runs under them.
        c.configure(emitter.GetSettingsInternal());
        std::vector<size_t> sizes;
        for (size_t frame = 0; frame < c.sizes.size(); ++frame)
        {
            StepFrame();
            sizes.push_back(emitter.GetParticles().size());
        }
        EXPECT_EQ(c.sizes, sizes) << c.name;
        // Only this case's emitter runs in the next one.
        emitter.GetGameObject()->Deactivate(Velto::kNormalDeactivate);
    }
}

TEST_F(ParticleTest, WithoutAnAnimatorTheArrayFillsToItsReservedPopulationAndStops)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("e", false);
    StepFrame();
    // Reserved for the whole population at once: 50 a second for 3 s, rounded
    // up in float arithmetic (150 + 0.99999994 is 151).
    EXPECT_EQ(151u, emitter.GetParticles().capacity());
    // Starts at 1 because one frame has already run. At one particle a frame 200 frames would give
    // 200, so stopping at 151 shows that the reserved population is the limit.
    for (int frame = 1; frame < 200; ++frame)
        StepFrame();
    EXPECT_EQ(151u, emitter.GetParticles().size());
    // Nothing ages without an animator.
    EXPECT_FLOAT_EQ(emitter.GetParticles()[0].energy, emitter.GetParticles()[0].startEnergy + kFrame + 0.001f);
    EXPECT_EQ(151u, emitter.GetParticles().capacity());
}

TEST_F(ParticleTest, ScriptEmissionIgnoresTheRateButNeverPassesTheLimit)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("e", false);
    // No frame has run here: EmitFromScript adds its particles at once, whatever the emission
    // rate.
    emitter.EmitFromScript(100);
    EXPECT_EQ(100u, emitter.GetParticles().size());
    // The request is cut to the room that is left, not refused as a whole; a further request on a
    // full array adds nothing.
    emitter.EmitFromScript(20000);
    EXPECT_EQ(kMaxParticleCount, emitter.GetParticles().size());
    emitter.EmitFromScript(5);
    EXPECT_EQ(kMaxParticleCount, emitter.GetParticles().size());

    // A rate far above the limit reserves no more than the limit.
    EllipsoidParticleEmitter& flood = MakeEmitter("flood", false);
    // At this rate a single frame asks for 1e9 × 0.02 = 20 million particles, so both the
    // reservation and the births have to be capped.
    flood.GetSettingsInternal().minEmission = flood.GetSettingsInternal().maxEmission = 1e9f;
    for (int frame = 0; frame < 60; ++frame)
        StepFrame();
    EXPECT_EQ(kMaxParticleCount, flood.GetParticles().size());
    EXPECT_EQ(kMaxParticleCount, flood.GetParticles().capacity());
}

TEST_F(ParticleTest, StartEnergiesAreClampedToZeroAndOneE20)
{
    const struct
    {
        float energy;
        float start;
    } cases[] = {{-4.0f, 0.0f}, {1e30f, 1e20f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {2.0f, 2.0f}};
    for (const auto& c : cases)
    {
        EllipsoidParticleEmitter& emitter = MakeEmitter("e", false);
        emitter.GetSettingsInternal().minEnergy = emitter.GetSettingsInternal().maxEnergy = c.energy;
        emitter.EmitFromScript(3);
        for (const Particle& p : emitter.GetParticles())
        {
            // NaN has to come out as 0 just as a negative energy does.
            EXPECT_EQ(c.start, p.startEnergy) << c.energy;
            // Emitted outside a frame: dt is the frame's.
            EXPECT_EQ(kFrame + c.start + 0.001f, p.energy) << c.energy;
        }
    }
}

TEST_F(ParticleTest, ALocalSpaceEmitterKeepsItsParticlesLocalAndItsMotionOutOfThem)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("local", true);
    emitter.GetSettingsInternal().worldSpace = false;
    emitter.GetSettingsInternal().emitterVelocityScale = 1.0f;
    Transform& transform = TransformOf(emitter);
    for (int frame = 0; frame < 20; ++frame)
    {
        // The emitter jumps 5 units a frame, which is a speed of 250. With a velocity scale of 1
        // any leak of that motion into the particles would be plain to see.
        transform.SetPosition(Vector3f(5.0f * float(frame), 0.0f, 0.0f));
        StepFrame();
    }
    ASSERT_EQ(20u, emitter.GetParticles().size());
    for (const Particle& p : emitter.GetParticles())
    {
        // The particles stay within the unit ellipsoid around the local origin although the
        // emitter itself ends at x = 95.
        EXPECT_LE(Magnitude(p.position), 1.0f + 1e-5f);
        EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), p.velocity);
    }

    // Its base velocity: the local one plus the world one turned into its space.
    transform.SetRotation(QuarterTurnAboutZ());
    emitter.GetSettingsInternal().localVelocity = Vector3f(0.0f, 0.0f, 2.0f);
    emitter.GetSettingsInternal().worldVelocity = Vector3f(1.0f, 0.0f, 0.0f);
    Vector3f velocity;
    Matrix3x3f rotation;
    // The first argument is the inverse of the frame time. The world velocity (1, 0, 0) turns into
    // (0, -1, 0) in the emitter's space and adds to the local (0, 0, 2), giving (0, -1, 2).
    emitter.CalculateEmitterFrame(1.0f / kFrame, velocity, rotation);
    EXPECT_TRUE(CompareApproximately(Vector3f(0.0f, -1.0f, 2.0f), velocity)) << velocity.x << " " << velocity.y;
    EXPECT_EQ(Matrix3x3f::identity.MultiplyVector3(Vector3f(1.0f, 2.0f, 3.0f)),
              rotation.MultiplyVector3(Vector3f(1.0f, 2.0f, 3.0f)));
}

TEST_F(ParticleTest, AMovingWorldSpaceEmitterSpreadsItsParticlesAlongItsPathAndLendsThemItsVelocity)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("world", false);
    ParticleEmitterSettings& s = emitter.GetSettingsInternal();
    // 50 particles a frame, born at the centre.
    s.minEmission = s.maxEmission = 2500.0f;
    // Without an ellipsoid offset a particle's position depends on the emitter's path and velocity
    // alone.
    emitter.SetEllipsoid(Vector3f(0.0f, 0.0f, 0.0f));
    Transform& transform = TransformOf(emitter);
    StepFrame();
    const size_t first = emitter.GetParticles().size();
    transform.SetPosition(Vector3f(10.0f, 0.0f, 0.0f));
    StepFrame();
    const ParticleArray& particles = emitter.GetParticles();
    ASSERT_EQ(2 * first, particles.size());
    float lowest = 100.0f;
    float highest = -100.0f;
    // (10 - 0) / 0.02 * 0.05
    const float lent = 25.0f;
    // New particles are appended, so those born during the move start at index first.
    for (size_t i = first; i < particles.size(); ++i)
    {
        lowest = std::min(lowest, particles[i].position.x);
        highest = std::max(highest, particles[i].position.x);
        EXPECT_NEAR(lent, particles[i].velocity.x, 1e-3f);
        // The farthest birth point is the emitter's new position plus one frame of travel at the
        // lent velocity: 10 + 25 × 0.02 = 10.5.
        EXPECT_LE(particles[i].position.x, 10.0f + lent * kFrame + 1e-4f);
    }
    // The births are spread at random over the 10 units travelled, so the bounds leave wide
    // margins at both ends.
    EXPECT_LT(lowest, 2.0f);
    EXPECT_GT(highest, 8.0f);
}

TEST_F(ParticleTest, AFullMinimumRangeSpawnsOnTheEllipsoidsSurface)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("shell", false);
    const Vector3f radii(2.0f, 1.0f, 3.0f);
    emitter.SetEllipsoid(radii);
    emitter.SetMinEmitterRange(1.0f);
    // The transform moves without a frame being run, and the script emission must still use the
    // new position.
    TransformOf(emitter).SetPosition(Vector3f(4.0f, 5.0f, 6.0f));
    emitter.EmitFromScript(200);
    for (const Particle& p : emitter.GetParticles())
        EXPECT_NEAR(1.0f, LengthOnEllipsoid(p.position - Vector3f(4.0f, 5.0f, 6.0f), radii), 1e-5f);
}

TEST_F(ParticleTest, AnEmitterSwitchedOffKeepsAgeingItsParticles)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("e", true);
    for (int frame = 0; frame < 5; ++frame)
        StepFrame();
    emitter.SetEmit(false);
    // Leaving the list would stop the frame call and freeze the existing particles, so switching
    // emission off must not remove the emitter.
    EXPECT_TRUE(emitter.IsInEmitterList());
    const float before = emitter.GetParticles()[0].energy;
    StepFrame();
    EXPECT_EQ(5u, emitter.GetParticles().size());
    EXPECT_FLOAT_EQ(before - kFrame, emitter.GetParticles()[0].energy);
}

// One particle built by hand from a generator of the same seed, drawing in
// the emitter's order.
TEST_F(ParticleTest, AParticleDrawsItsRandomNumbersInAFixedOrder)
{
    // Without random rotation that draw is skipped, which shifts the later draws of angular
    // velocity and size. Both sequences are therefore checked.
    for (bool rndRotation : {true, false})
    {
        EllipsoidParticleEmitter& emitter = MakeEmitter("e", false);
        ParticleEmitterSettings& s = emitter.GetSettingsInternal();
        s.minEnergy = 1.0f;
        s.maxEnergy = 2.0f;
        s.minSize = 0.1f;
        s.maxSize = 0.5f;
        s.rndVelocity = Vector3f(1.0f, 2.0f, 3.0f);
        s.rndRotation = rndRotation;
        s.angularVelocity = 10.0f;
        s.rndAngularVelocity = 30.0f;
        s.tangentVelocity = Vector3f(1.0f, 1.0f, 1.0f);
        const Vector3f radii(1.0f, 2.0f, 3.0f);
        emitter.SetEllipsoid(radii);
        emitter.SetMinEmitterRange(0.2f);
        Transform& transform = TransformOf(emitter);
        transform.SetRotation(QuarterTurnAboutZ());
        // Fixes the previous position at the origin before the move, so the path from (0, 0, 0) to
        // (1, 0, 0) has a length and its random fraction affects the result.
        emitter.ResetEmitterPosition();
        transform.SetPosition(Vector3f(1.0f, 0.0f, 0.0f));
        Vector3f v;
        Matrix3x3f r;
        emitter.CalculateEmitterFrame(1.0f / kFrame, v, r);
        const Vector3f previous = emitter.GetPreviousEmitterPosition();
        const Vector3f current = emitter.GetEmitterPosition();
        ASSERT_EQ(Vector3f(1.0f, 0.0f, 0.0f), current);

        // The seed is set right before the particle is made, so no earlier draw can shift the
        // sequence compared with rand(3) below.
        SetEngineRandomSeed(kParticleEmitterRandom, 3);
        Particle got;
        emitter.InitParticle(got, v, r, kFrame);

        Rand rand(3);
        Particle want;
        want.startEnergy = rand.GetFloatRange(1.0f, 2.0f);
        want.energy = kFrame + want.startEnergy + 0.001f;
        // The statements from here on must keep their order, as each draw advances the generator:
        // time offset, path fraction, shell offset, random velocity, optional rotation, angular
        // velocity and finally size.
        want.position = previous + v * rand.GetFloatRange(0.0f, kFrame);
        want.position += (current - previous) * rand.GetFloat();
        const Vector3f o = rand.InsideEllipsoidShell(radii, 0.2f);
        want.position += r.MultiplyVector3(o);
        want.velocity = v + r.MultiplyVector3(rand.InsideUnitSphereScaled(s.rndVelocity));
        want.rotation = rndRotation ? rand.GetFloatRange(0.0f, 6.2831855f) : 0.0f;
        // The settings are in degrees and the particle stores radians: 10 plus or minus 30 gives
        // -20 to 40 degrees, converted by pi / 180.
        want.angularVelocity = (10.0f + rand.GetFloatRange(-30.0f, 30.0f)) * (kPI / 180.0f);
        const Vector3f a = NormalizeSafeVector3(Vector3f(o.z, 0.0f, -o.x));
        const Vector3f b = NormalizeSafeVector3(Vector3f(o.x, 0.0f, -o.y));
        const Vector3f c = NormalizeSafeVector3(o);
        // With a tangent velocity of (1, 1, 1) the three directions have weight 1 and are simply
        // added. They reuse the shell offset and draw no numbers.
        want.velocity += r.MultiplyVector3(a) + r.MultiplyVector3(b) + r.MultiplyVector3(c);
        want.size = rand.GetFloatRange(0.1f, 0.5f);

        const char* which = rndRotation ? "random rotation" : "no rotation";
        EXPECT_EQ(want.startEnergy, got.startEnergy) << which;
        EXPECT_EQ(want.energy, got.energy) << which;
        EXPECT_EQ(want.position, got.position) << which;
        EXPECT_EQ(want.velocity, got.velocity) << which;
        EXPECT_EQ(want.rotation, got.rotation) << which;
        EXPECT_EQ(want.angularVelocity, got.angularVelocity) << which;
        EXPECT_EQ(want.size, got.size) << which;
        EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), got.color) << which;
        // One more number from each generator agrees only if both have advanced equally far, which
        // catches an extra draw whose value went unused.
        EXPECT_EQ(rand.Get(), GetEngineRandom(kParticleEmitterRandom).Get()) << which << ": as many draws";
    }
}

TEST_F(ParticleTest, EmittersRunInJoiningOrderWhileTheirGameObjectIsActive)
{
    // Walks the global emitter list from its head and returns the names of the game objects, so
    // the result shows the order in which the emitters run.
    auto names = [] {
        std::vector<std::string> found;
        ParticleEmitter::EmitterList& list = ParticleEmitter::GetEmitterList();
        for (ParticleEmitter::EmitterList::Node* n = list.begin(); n != list.end(); n = n->GetNext())
            found.push_back(n->GetData()->GetGameObject()->GetName());
        return found;
    };
    EllipsoidParticleEmitter& a = MakeEmitter("a", true);
    EllipsoidParticleEmitter& b = MakeEmitter("b", true);
    MakeEmitter("c", true);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), names());
    b.GetGameObject()->Deactivate(Velto::kNormalDeactivate);
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), names());
    // Reactivation joins the list at the end and does not restore the old place, hence a, c, b.
    b.GetGameObject()->Activate();
    EXPECT_EQ((std::vector<std::string>{"a", "c", "b"}), names());
    // Every listed emitter runs once a frame.
    StepFrame();
    EXPECT_EQ(1u, b.GetParticles().size());

    // A one-shot emitter starts over empty when loaded.
    a.GetSettingsInternal().oneShot = true;
    a.EmitFromScript(4);
    // By now the emitter holds particles from both the frame and the script call; loading has to
    // drop them all yet keep the emitter listed.
    a.AfterLoad(kAfterLoadFromFile);
    EXPECT_TRUE(a.GetParticles().empty());
    EXPECT_TRUE(a.IsInEmitterList());
}

TEST_F(ParticleTest, ASteadyPopulationAllocatesNothingPerFrame)
{
    EllipsoidParticleEmitter& emitter = MakeEmitter("steady", true);
    emitter.GetSettingsInternal().minEnergy = emitter.GetSettingsInternal().maxEnergy = 1.0f;
    StepFrame();
    // The reserved population is 50 a second for 1 second, rounded up in the same way as above,
    // which gives 51.
    EXPECT_EQ(51u, emitter.GetParticles().capacity());
    // Births replace deaths from here on.
    for (int frame = 0; frame < 60; ++frame)
        StepFrame();
    ASSERT_GE(emitter.GetParticles().size(), 50u);
    // Opened after 61 frames, or 1.22 seconds, which is longer than a life of about 1.02 seconds.
    // The counted 100 frames thus contain both births and deaths.
    allocation_counter::Scope scope;
    for (int frame = 0; frame < 100; ++frame)
        StepFrame();
    EXPECT_EQ(0u, scope.Count());
}
} // namespace
} // namespace particle_tests
