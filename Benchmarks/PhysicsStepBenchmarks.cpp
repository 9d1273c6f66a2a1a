// The fixed step with 1000 boxes against a bare Bullet world, built in the
// same run: a 10 x 10 x 10 grid of unit boxes (Rigidbody + BoxCollider game
// objects, drag 0, angular drag 0, the default material, a tenth with
// collision receivers) falling onto a static ground box, stepped by
// PhysicsManager::FixedUpdate at 0.02 s (so write-back, reports and delivery
// count), and the same boxes as plain btRigidBody/btBoxShape objects (same
// masses, margins, gravity, friction, restitution, solver iterations, sleep
// thresholds, no damping) stepped with stepSimulation(0.02, 0). Each
// iteration runs 200 steps from the start; building the worlds is not timed.
// After the runs the program prints the ratio of the medians of the runs'
// thread processor times (engine / Bullet; the aim is 1.2 or less) and both worlds' contact-point
// counts at the end of a run, which should agree.
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr int kGrid = 10;
// 200 steps of 0.02 s simulate 4 s of falling and settling in each iteration.
constexpr int kSteps = 200;
constexpr float kStep = 0.02f;
// Unit boxes at this spacing start 0.1 apart, so no two touch at the first step.
constexpr float kSpacing = 1.1f;
constexpr int32_t kReceiverClassID = 7;
// The kit's skin width as the physics manager sets it, and its defaults.
constexpr float kMargin = 0.01f;
// Only the bare Bullet world reads the margin, friction and sleep values. The engine world runs on
// its own defaults, so a change to those must be repeated here or the two worlds stop being
// comparable.
constexpr float kFriction = 0.6f;
constexpr float kSleepLinear = 0.15f;
constexpr float kSleepAngular = 0.14f;
// Full side lengths; Bullet's box shape takes half of each.
const Vector3f kGroundSize(40.0f, 1.0f, 40.0f);

// The index runs along x first, then z, then up in layers of 100. Index 234 gives x = 4, z = 3, y
// = 2, so the position is (-0.55, 3.2, -1.65). The lowest layer is centred at y = 1, which leaves
// its boxes half a unit above the ground.
Vector3f GridPosition(int i)
{
    const int x = i % kGrid;
    const int y = i / (kGrid * kGrid);
    const int z = (i / kGrid) % kGrid;
    return Vector3f((static_cast<float>(x) - 4.5f) * kSpacing, 1.0f + static_cast<float>(y) * kSpacing,
                    (static_cast<float>(z) - 4.5f) * kSpacing);
}

// A script-like receiver of the collision messages.
class CollisionReceiver : public Velto::Component
{
    VELTO_DECLARE_CLASS_WITH_ID(CollisionReceiver, Velto::Component, kReceiverClassID, false)
public:
    CollisionReceiver(BaseAllocator* allocator, int32_t mode) : Velto::Component(allocator, mode) {}
    int32_t GetMessageMask() override { return 3; }
    // Hooks the same counter to all three collision messages. It is handed to the class macro as
    // the post-initialise callback, so the class has to be declared before StartEngine runs the
    // post-initialisers.
    static void PostInitialize()
    {
        for (const MessageIdentifier* message : {&kOnCollisionEnter, &kOnCollisionExit, &kOnCollisionStay})
            GetMessageHandler().AddClassCallback(kClassID, *message, &Receive, kMessageParameterCollision);
    }
    // Runs on across all iterations and is not reset between them.
    static long messages;

private:
    // Does nothing but count, so the row measures the delivery and hardly any receiver work.
    static void Receive(Object*, int32_t, MessageData&) { ++messages; }
};
long CollisionReceiver::messages = 0;
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(CollisionReceiver, nullptr, &CollisionReceiver::PostInitialize, nullptr)

PhysicsManager* StartEngine()
{
    // Both engine rows share this one manager, created on first use and kept for the life of the
    // process.
    static PhysicsManager* manager = [] {
        SetMainThreadID();
        RegisterPhysicsClasses();
        RegisterAllEngineClasses();
        // The receiver must be declared before the class initialisers run, or it would miss them
        // and could not be created by its ID later.
        CollisionReceiver::DeclareClass();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        auto* time =
            static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        // FixedUpdate takes no step length, so the time manager is installed and given kStep
        // before any stepping.
        ManagerTable::Set(kTimeManager, time);
        time->SetFixedDeltaTime(kStep);
        auto* physics = static_cast<PhysicsManager*>(
            Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kPhysicsManager, physics);
        return physics;
    }();
    return manager;
}

// The thread's processor time: the machine is shared, and other work's
// time slices must not count against either world.
double ThreadSeconds()
{
    // Only differences between two readings are meaningful, and they cover just the calling
    // thread. A reading of 1 s and 500,000,000 ns becomes 1.5.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One sample per iteration is appended to the times, while the contact count is overwritten and so
// ends up as that of the last iteration.
struct Figures
{
    std::vector<double> seconds;
    uint32_t contactPoints = 0;
    // Sorts the samples in place and takes the one at half the count: of seven, index 3, the
    // fourth smallest. An even count gives the upper of the two middle samples. No samples give 0,
    // which main takes as a row that did not run.
    double Median()
    {
        std::sort(seconds.begin(), seconds.end());
        return seconds.empty() ? 0 : seconds[seconds.size() / 2];
    }
};
// Kept at file scope because main prints them after the benchmark functions have returned.
Figures gEngine;
Figures gKit;
Figures gBullet;

// Returns instance IDs rather than pointers, the ground's first and then the 1000 boxes', so that
// cleanup can look each object up and skip one that no longer exists.
std::vector<int32_t> BuildEngineWorld()
{
    std::vector<int32_t> made;
    const char* const groundComponents[] = {"Transform", "BoxCollider", nullptr};
    Velto::GameObject* ground = CreateGameObjectWithComponents("Ground", groundComponents);
    ground->QueryComponent<BoxCollider>()->SetSize(kGroundSize);
    // Half the ground's height of 1 below zero, which puts its top face at y = 0.
    ground->QueryComponent<Transform>()->SetPosition(Vector3f(0, -0.5f, 0));
    made.push_back(ground->GetInstanceID());
    const char* const boxComponents[] = {"Transform", "Rigidbody", "BoxCollider", nullptr};
    for (int i = 0; i < kGrid * kGrid * kGrid; ++i)
    {
        Velto::GameObject* box = CreateGameObjectWithComponents("Box", boxComponents);
        box->QueryComponent<Transform>()->SetPosition(GridPosition(i));
        Rigidbody* body = box->QueryComponent<Rigidbody>();
        // Both drags are zeroed to match the Bullet bodies, which are built without damping.
        body->SetDrag(0);
        body->SetAngularDrag(0);
        // Every tenth index has x = 0, so the 100 receivers form one whole side face of the grid
        // rather than being scattered through it.
        if (i % 10 == 0)
            box->AddComponentInternal(
                static_cast<Velto::Component*>(Object::CreateByClassID(kReceiverClassID, 0, nullptr, 0)));
        made.push_back(box->GetInstanceID());
    }
    return made;
}

void BM_EngineFixedStep1000Boxes(benchmark::State& state)
{
    PhysicsManager* manager = StartEngine();
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<int32_t> made = BuildEngineWorld();
        state.ResumeTiming();
        const double start = ThreadSeconds();
        for (int step = 0; step < kSteps; ++step)
            manager->FixedUpdate();
        gEngine.seconds.push_back(ThreadSeconds() - start);
        state.PauseTiming();
        // Has to be read before the loop below destroys the boxes and their contacts.
        gEngine.contactPoints = GetPhysicsScene()->getNbContactPoints();
        for (const int32_t id : made)
            if (Object* object = Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<Velto::GameObject*>(object));
        state.ResumeTiming();
    }
    // The total over all iterations, not the count for one.
    state.counters["collision_messages"] = static_cast<double>(CollisionReceiver::messages);
}
// A fixed count gives seven samples per run, an odd number, so the median is a true middle value.
BENCHMARK(BM_EngineFixedStep1000Boxes)->Unit(benchmark::kMillisecond)->Iterations(7);

// The same engine world stepped through the kit alone (reports made and
// queued, no write-back, no delivery): splits the kit's share from the manager's.
void BM_KitStep1000Boxes(benchmark::State& state)
{
    PhysicsManager* manager = StartEngine();
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<int32_t> made = BuildEngineWorld();
        state.ResumeTiming();
        const double start = ThreadSeconds();
        // Steps the scene directly and so bypasses the manager's part of FixedUpdate.
        for (int step = 0; step < kSteps; ++step)
            GetPhysicsScene()->simulate(kStep);
        gKit.seconds.push_back(ThreadSeconds() - start);
        state.PauseTiming();
        // Nothing delivers the reports in this row, so they pile up over the 200 steps. Emptying
        // the queues here keeps them from carrying over into a later iteration.
        manager->GetContactQueue().clear();
        manager->GetTriggerQueue().clear();
        for (const int32_t id : made)
            if (Object* object = Object::LookupInstanceID(id))
                DestroyGameObjectHierarchy(*static_cast<Velto::GameObject*>(object));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KitStep1000Boxes)->Unit(benchmark::kMillisecond)->Iterations(7);

// Member order matters: the world is built from the four objects declared above it and is
// destroyed before them. The bodies are declared last, so they are freed first, while the world
// still exists.
struct BulletWorld
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    // Half extents, so 20 x 0.5 x 20 for the ground.
    btBoxShape groundShape{btVector3(kGroundSize.x * 0.5f, kGroundSize.y * 0.5f, kGroundSize.z * 0.5f)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    BulletWorld()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.getSolverInfo().m_numIterations = 6;
        // For a Bullet box the margin lies inside the shape, so changing it leaves the outer size
        // alone.
        groundShape.setMargin(kMargin);
        boxShape.setMargin(kMargin);
        // Mass 0 makes the body static. With no motion state, the body starts from the transform
        // set in the construction info.
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0, nullptr, &groundShape);
        groundInfo.m_startWorldTransform.setOrigin(btVector3(0, -0.5f, 0));
        groundInfo.m_friction = kFriction;
        bodies.push_back(std::make_unique<btRigidBody>(groundInfo));
        world.addRigidBody(bodies.back().get());
        btVector3 inertia(0, 0, 0);
        // Mass 1 and unit sides give 1/12 * (1 + 1), about 0.167 about each axis. The boxes are
        // identical, so one shape and one inertia serve them all.
        boxShape.calculateLocalInertia(1, inertia);
        for (int i = 0; i < kGrid * kGrid * kGrid; ++i)
        {
            btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &boxShape, inertia);
            const Vector3f p = GridPosition(i);
            info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
            info.m_friction = kFriction;
            info.m_linearSleepingThreshold = kSleepLinear;
            info.m_angularSleepingThreshold = kSleepAngular;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
        }
    }
    // The world holds plain pointers to the bodies, so they must be taken out before the vector
    // frees them; the world's own destructor would otherwise touch freed bodies.
    ~BulletWorld()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    // Adds up the points of each touching or nearly touching pair. A manifold can be empty, so
    // pairs with 4, 4 and 0 points give 8.
    uint32_t ContactPoints()
    {
        uint32_t count = 0;
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
            count += static_cast<uint32_t>(dispatcher.getManifoldByIndexInternal(m)->getNumContacts());
        return count;
    }
};

void BM_BareBulletStep1000Boxes(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto world = std::make_unique<BulletWorld>();
        state.ResumeTiming();
        const double start = ThreadSeconds();
        // With a maximum of 0 substeps, Bullet advances once by exactly the time given, without
        // splitting it or carrying a remainder over.
        for (int step = 0; step < kSteps; ++step)
            world->world.stepSimulation(kStep, 0);
        gBullet.seconds.push_back(ThreadSeconds() - start);
        state.PauseTiming();
        gBullet.contactPoints = world->ContactPoints();
        // Tears the world down while timing is paused, after the contact count has been taken from
        // it.
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareBulletStep1000Boxes)->Unit(benchmark::kMillisecond)->Iterations(7);
} // namespace

// Written out instead of using the library's main macro because the ratios need the samples of
// several rows, which are complete only once all the benchmarks have run.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double engine = gEngine.Median();
    const double bullet = gBullet.Median();
    const double kit = gKit.Median();
    // A filter on the command line can leave a row out, and its median is then 0. The test skips
    // the line instead of dividing by zero. Medians of 0.60 and 0.50 s would print 1.200.
    if (engine > 0 && bullet > 0)
        std::printf("engine / bare Bullet, median of 200 steps: %.3f (aim <= 1.2)\n", engine / bullet);
    if (kit > 0 && bullet > 0)
        std::printf("kit step alone / bare Bullet: %.3f\n", kit / bullet);
    // Printed in any case; a row that did not run shows 0.
    std::printf("contact points at the end: engine %u, bare Bullet %u\n", gEngine.contactPoints, gBullet.contactPoints);
    return 0;
}
