// Ray queries against a bare Bullet world built in the same run: 500 static
// boxes and 100 bodies (every other one with a second box on a child game
// object), as game objects in the physics manager's scene and as plain
// Bullet objects (compound shapes where a body has two boxes). A batch of
// 10,000 rays (fixed seed, origins and directions spread over the scene, 200
// metres long) goes through PhysicsManager::Raycast against rayTest with
// ClosestRayResultCallback, and through PhysicsManager::RaycastAll against
// rayTest with AllHitsRayResultCallback. After the runs the program prints
// the ratios of the medians of the runs' thread processor times (engine /
// Bullet; the aim is 1.5 or less each) and the hit counts of both worlds.
// Mesh rays the same way, through the physics kit's scene against rayTest:
// 5,000 rays straight down onto the grid points of a strip of ground (600 m
// of half-metre quads, two across, over low hills, 1.4 km out), and 5,000
// long shallow rays across a flat grid of 320,000 triangles (200 m square)
// that meet it near its far side. The program prints both ratios and the
// time of a ray.
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/MemoryStream.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace
{
// The engine scene and the Bullet scene are both built from these constants, so a change here
// reaches both sides alike. The text that main prints names 10,000 rays in words and has to be
// changed along with kRays.
constexpr int kStaticBoxes = 500;
constexpr int kBodies = 100;
constexpr int kRays = 10000;
constexpr float kRayLength = 200;
constexpr float kHalfScene = 50;

struct BoxSpec
{
    Vector3f position;
    Vector3f size;
};
// childOffset is relative to the body's centre. The child fields are filled for every body, but
// they are used only where twoShapes is set.
struct BodySpec
{
    Vector3f position;
    Vector3f size;
    bool twoShapes;
    Vector3f childOffset;
    Vector3f childSize;
};
struct Scene
{
    std::vector<BoxSpec> boxes;
    std::vector<BodySpec> bodies;
    std::vector<Ray> rays;
};

// Built once, on the first call, and then shared as const, so both worlds and all ray batches see
// the same boxes and rays. StartEngine and BareWorld both call it while setting up, before their
// first timed batch.
const Scene& GetScene()
{
    static const Scene scene = [] {
        Scene s;
        // The seed fixes the generator's sequence, but the distributions and the order in which
        // constructor arguments are evaluated are left to the toolchain. Hit counts can therefore
        // be compared within a run or between runs of one build, not across compilers.
        std::mt19937 random(20261214);
        std::uniform_real_distribution<float> place(-kHalfScene, kHalfScene);
        std::uniform_real_distribution<float> size(0.5f, 4.0f);
        std::uniform_real_distribution<float> unit(-1, 1);
        for (int i = 0; i < kStaticBoxes; ++i)
            s.boxes.push_back({Vector3f(place(random), place(random), place(random)),
                               Vector3f(size(random), size(random), size(random))});
        // Even indices get the second box, so 50 of the 100 bodies have two. The child size is
        // drawn for odd ones as well, which keeps the random sequence, and so the rays after it,
        // independent of that choice.
        for (int i = 0; i < kBodies; ++i)
            s.bodies.push_back({Vector3f(place(random), place(random), place(random)),
                                Vector3f(size(random), size(random), size(random)), i % 2 == 0, Vector3f(0, 3, 0),
                                Vector3f(size(random), size(random), size(random))});
        for (int i = 0; i < kRays; ++i)
        {
            Vector3f direction(unit(random), unit(random), unit(random));
            const float length =
                std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
            // A vector shorter than 0.001 has no dependable direction and could divide by zero, so
            // it is replaced by the z axis. Everything else is scaled to unit length, which makes
            // kRayLength a distance in metres.
            direction = length > 1e-3f ? direction * (1 / length) : Vector3f(0, 0, 1);
            // Origins reach 1.2 * 50 = 60 on each axis while box centres stop at 50, so some rays
            // start outside the crowd and others within it, possibly inside a box.
            s.rays.emplace_back(Vector3f(place(random) * 1.2f, place(random) * 1.2f, place(random) * 1.2f), direction);
        }
        return s;
    }();
    return scene;
}

// The initialiser of the static runs the start-up once, however many benchmarks ask for the
// manager. Classes are registered and initialised before managers are created by class ID, and
// both managers are in the table before the first game object is made.
PhysicsManager* StartEngine()
{
    static PhysicsManager* manager = [] {
        SetMainThreadID();
        RegisterPhysicsClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        auto* time =
            static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kTimeManager, time);
        auto* physics = static_cast<PhysicsManager*>(
            Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kPhysicsManager, physics);
        // The scene, as the engine world is built once for every run.
        const Scene& scene = GetScene();
        const char* const boxComponents[] = {"Transform", "BoxCollider", nullptr};
        const char* const bodyComponents[] = {"Transform", "Rigidbody", "BoxCollider", nullptr};
        for (const BoxSpec& box : scene.boxes)
        {
            Velto::GameObject* object = CreateGameObjectWithComponents("Box", boxComponents);
            object->QueryComponent<BoxCollider>()->SetSize(box.size);
            object->QueryComponent<Transform>()->SetPosition(box.position);
        }
        for (const BodySpec& body : scene.bodies)
        {
            Velto::GameObject* object = CreateGameObjectWithComponents("Body", bodyComponents);
            // The Bullet bodies are never stepped, and nothing here steps the engine either. Both
            // scenes are meant to be queried as they were placed.
            object->QueryComponent<Rigidbody>()->SetUseGravity(false);
            object->QueryComponent<BoxCollider>()->SetSize(body.size);
            object->QueryComponent<Transform>()->SetPosition(body.position);
            if (body.twoShapes)
            {
                Velto::GameObject* child = CreateGameObjectWithComponents("Child", boxComponents);
                child->QueryComponent<BoxCollider>()->SetSize(body.childSize);
                // The parent is set first, so that the local position that follows is measured
                // from the body. A body at (10, 0, 0) has its child box at (10, 3, 0), the same
                // place as the second child of the compound shape in BareWorld. The child has no
                // Rigidbody of its own.
                child->QueryComponent<Transform>()->SetParent(object->QueryComponent<Transform>(), kLocalValuesStay);
                child->QueryComponent<Transform>()->SetLocalPosition(body.childOffset);
            }
        }
        return physics;
    }();
    return manager;
}

// The same scene as plain Bullet objects.
struct BareWorld
{
    // Members are constructed in the order of declaration, and the world is given the addresses of
    // the four before it, so they have to stay above it.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    // Bullet keeps plain pointers to shapes and objects and does not take ownership of them, so
    // these lists own them. Each is a separate heap allocation, so growing a vector does not move
    // what Bullet points to.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    BareWorld()
    {
        const Scene& scene = GetScene();
        // btBoxShape takes half extents where BoxCollider takes the full size: an edge of 4
        // becomes 2 here.
        const auto half = [](const Vector3f& size) { return btVector3(size.x / 2, size.y / 2, size.z / 2); };
        const auto at = [](const Vector3f& p) {
            return btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z));
        };
        for (const BoxSpec& box : scene.boxes)
        {
            shapes.push_back(std::make_unique<btBoxShape>(half(box.size)));
            auto object = std::make_unique<btCollisionObject>();
            // Shape and transform are set before the object is added, because adding it computes
            // its bounding box in the broadphase from both.
            object->setCollisionShape(shapes.back().get());
            object->setWorldTransform(at(box.position));
            world.addCollisionObject(object.get());
            objects.push_back(std::move(object));
        }
        for (const BodySpec& body : scene.bodies)
        {
            shapes.push_back(std::make_unique<btBoxShape>(half(body.size)));
            btCollisionShape* shape = shapes.back().get();
            if (body.twoShapes)
            {
                btCollisionShape* first = shape;
                shapes.push_back(std::make_unique<btBoxShape>(half(body.childSize)));
                btCollisionShape* second = shapes.back().get();
                // The compound refers to its child boxes without owning them, so all three shapes
                // go into the list. The arguments ask for a bounding box tree over the children
                // and room for two of them. From here on, shape names the compound instead of the
                // first box.
                auto compound = std::make_unique<btCompoundShape>(true, 2);
                compound->addChildShape(btTransform::getIdentity(), first);
                compound->addChildShape(at(body.childOffset), second);
                shape = compound.get();
                shapes.push_back(std::move(compound));
            }
            btVector3 inertia(0, 0, 0);
            shape->calculateLocalInertia(1, inertia);
            // A mass other than zero makes the body dynamic, like the engine's Rigidbody. Without
            // a motion state it starts at the identity transform, so its place has to be set by
            // hand before it is added.
            auto rigid = std::make_unique<btRigidBody>(1, nullptr, shape, inertia);
            rigid->setWorldTransform(at(body.position));
            world.addRigidBody(rigid.get());
            objects.push_back(std::move(rigid));
        }
        world.updateAabbs();
    }
};

BareWorld& GetBareWorld()
{
    static BareWorld bare;
    return bare;
}

// Counts only the processor time of the calling thread, so time spent waiting or preempted is left
// out, and so is work done on other threads. Only the difference between two calls has a meaning.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One entry in seconds per timed batch, while hits keeps the last batch's count, since every batch
// repeats the same rays. Nothing clears the list, so repetitions of a benchmark add to the same
// sample.
struct Figures
{
    std::vector<double> seconds;
    long hits = 0;
    // Sorts the list in place, which is why callers need a Figures that is not const. Nine samples
    // give index 4, the true middle; an even number gives the upper of the two middle ones. An
    // empty list gives 0, which main takes as a benchmark that did not run.
    double Median()
    {
        std::sort(seconds.begin(), seconds.end());
        return seconds.empty() ? 0 : seconds[seconds.size() / 2];
    }
};
Figures gEngineClosest;
Figures gBulletClosest;
Figures gEngineAll;
Figures gBulletAll;

// Takes its own time around each batch, besides the library's measurement, so that main can form
// ratios from thread time. The hit count is handed to DoNotOptimize so that the compiler cannot
// drop the queries as unused.
template <typename Batch>
void Run(benchmark::State& state, Figures& figures, const Batch& batch)
{
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        const long hits = batch();
        figures.seconds.push_back(ThreadSeconds() - start);
        figures.hits = hits;
        benchmark::DoNotOptimize(hits);
    }
}

void BM_EngineRaycastClosest(benchmark::State& state)
{
    // Fetched before Run, so that building the engine and its scene stays outside the timed
    // batches.
    PhysicsManager& manager = *StartEngine();
    Run(state, gEngineClosest, [&manager] {
        long hits = 0;
        RaycastHit hit;
        for (const Ray& ray : GetScene().rays)
            hits += manager.Raycast(ray, kRayLength, hit, -1) ? 1 : 0;
        return hits;
    });
}
// A fixed count makes the library call the function once instead of trying growing iteration
// counts, whose batches would also end up in the figures. An odd number gives the median a single
// middle value.
BENCHMARK(BM_EngineRaycastClosest)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_BareBulletRayTestClosest(benchmark::State& state)
{
    btDiscreteDynamicsWorld& world = GetBareWorld().world;
    Run(state, gBulletClosest, [&world] {
        long hits = 0;
        for (const Ray& ray : GetScene().rays)
        {
            const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
            // rayTest wants two end points instead of a direction and a length, so the conversion
            // is part of Bullet's measured time.
            const Vector3f end = ray.GetPoint(kRayLength);
            const btVector3 to(end.x, end.y, end.z);
            // The callback holds the nearest hit so far and uses it to cut the search short, so
            // each ray needs a new one. A reused one would carry over the limit and the hit of the
            // ray before.
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            world.rayTest(from, to, callback);
            hits += callback.hasHit() ? 1 : 0;
        }
        return hits;
    });
}
BENCHMARK(BM_BareBulletRayTestClosest)->Unit(benchmark::kMillisecond)->Iterations(9);

// The result list made for each ray is part of the measured cost, as the callback's arrays are on
// the Bullet side.
void BM_EngineRaycastAll(benchmark::State& state)
{
    PhysicsManager& manager = *StartEngine();
    Run(state, gEngineAll, [&manager] {
        long hits = 0;
        for (const Ray& ray : GetScene().rays)
            hits += static_cast<long>(manager.RaycastAll(ray, kRayLength, -1).size());
        return hits;
    });
}
BENCHMARK(BM_EngineRaycastAll)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_BareBulletRayTestAll(benchmark::State& state)
{
    btDiscreteDynamicsWorld& world = GetBareWorld().world;
    Run(state, gBulletAll, [&world] {
        long hits = 0;
        for (const Ray& ray : GetScene().rays)
        {
            const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
            const Vector3f end = ray.GetPoint(kRayLength);
            const btVector3 to(end.x, end.y, end.z);
            btCollisionWorld::AllHitsRayResultCallback callback(from, to);
            world.rayTest(from, to, callback);
            // One entry per reported hit, not per object: a ray through both boxes of a compound
            // adds two.
            hits += callback.m_collisionObjects.size();
        }
        return hits;
    });
}
BENCHMARK(BM_BareBulletRayTestAll)->Unit(benchmark::kMillisecond)->Iterations(9);

// ---------------------------------------------------------------------------
// Mesh rays

constexpr int kMeshRays = 5000;
// 1201 rows of points enclose 1200 quads of half a metre, which is 600 m from z = 1400 to z =
// 2000. With two quads across, that makes 4,800 triangles.
constexpr int kStripRows = 1201;
constexpr float kStripStart = 1400;
// 400 cells of 0.5 m make a side of 200 m, and 400 * 400 * 2 gives 320,000 triangles.
constexpr int kGridCells = 400;
constexpr float kGridCell = 0.5f;

struct MeshArrays
{
    std::vector<Vector3f> points;
    std::vector<uint32_t> triangles;
};

// Hills of half a metre either way, repeating about every 21 rows (2 pi / 0.3), or some 10.5 m.
float StripHeight(int row)
{
    return 0.5f * std::sin(0.3f * float(row));
}

MeshArrays StripArrays()
{
    MeshArrays mesh;
    for (int row = 0; row < kStripRows; ++row)
        for (float x : {-2.0f, 0.0f, 2.0f})
            mesh.points.emplace_back(x, StripHeight(row), kStripStart + 0.5f * float(row));
    for (uint32_t row = 0; row + 1 < kStripRows; ++row)
        for (uint32_t i = 0; i < 2; ++i)
        {
            // Three points per row, so the point behind another has an index 3 higher. The first
            // quad gives (0, 3, 1) and (1, 3, 4); both wind so that their normals point up,
            // towards the rays.
            const uint32_t at = row * 3 + i;
            mesh.triangles.insert(mesh.triangles.end(), {at, at + 3, at + 1, at + 1, at + 3, at + 4});
        }
    return mesh;
}

// Centred on the origin at y = 0, the strip beside it.
MeshArrays GridArrays()
{
    MeshArrays mesh;
    const float half = 0.5f * kGridCells * kGridCell;
    for (int j = 0; j <= kGridCells; ++j)
        for (int i = 0; i <= kGridCells; ++i)
            mesh.points.emplace_back(float(i) * kGridCell - half, 0.0f, float(j) * kGridCell - half);
    // Each row has 401 points, one more than it has cells. The point (0, 1) has index 401, and the
    // first quad gives (0, 401, 1) and (1, 401, 402), wound upwards as in the strip.
    const auto at = [](int i, int j) { return uint32_t(j * (kGridCells + 1) + i); };
    for (int j = 0; j < kGridCells; ++j)
        for (int i = 0; i < kGridCells; ++i)
            mesh.triangles.insert(mesh.triangles.end(),
                                  {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
    return mesh;
}

// The Bullet mesh world keeps pointers into these arrays, so they must not be changed or resized
// once it is built.
struct MeshScene
{
    MeshArrays strip = StripArrays();
    MeshArrays grid = GridArrays();
    std::vector<Ray> down; // onto the strip's grid points
    std::vector<Ray> shallow; // across the grid

    MeshScene()
    {
        std::mt19937 random(20270101);
        std::uniform_int_distribution<int> row(0, kStripRows - 1);
        std::uniform_int_distribution<int> across(0, 2);
        // The positions use the same expressions as StripArrays, so each ray meets a vertex
        // exactly: row 100 lies at z = 1450. A vertex inside the middle column is shared by six
        // triangles and the outer columns lie on the mesh's border, so these rays test how each
        // side treats edges.
        for (int i = 0; i < kMeshRays; ++i)
            down.emplace_back(
                Vector3f(-2.0f + 2.0f * float(across(random)), 30, kStripStart + 0.5f * float(row(random))),
                Vector3f(0, -1, 0));
        // From above one side of the grid, 2 to 4 m up, dropping to y = 0
        // after 180 to 190 m over it.
        const float half = 0.5f * kGridCells * kGridCell;
        std::uniform_real_distribution<float> start(-half, half);
        std::uniform_real_distribution<float> height(2, 4);
        std::uniform_real_distribution<float> reach(180, 190);
        std::uniform_real_distribution<float> sideways(-0.3f, 0.3f);
        for (int i = 0; i < kMeshRays; ++i)
        {
            const Vector3f origin(start(random), height(random), -half);
            const float run = reach(random);
            const float turn = sideways(random);
            // Over a horizontal distance of run the ray falls by exactly its starting height, so
            // it comes down at y = 0 there. With turn 0.3 and run 180 that is z = -100 + 172 = 72,
            // still on the grid. Sideways it may leave: from x = 80 with run 190 it would land
            // near x = 136, past the edge at 100, and miss.
            Vector3f direction(std::sin(turn) * run, -origin.y, std::cos(turn) * run);
            direction = direction * (1 / std::sqrt(Dot(direction, direction)));
            shallow.emplace_back(origin, direction);
        }
    }
};

const MeshScene& GetMeshScene()
{
    static const MeshScene scene;
    return scene;
}

// The meshes as static kit actors in a kit scene of their own.
KitScene* StartMeshKitScene()
{
    static KitScene* scene = [] {
        // The physics SDK is fetched after the engine has been started, so this also works when a
        // filter leaves out the box benchmarks.
        StartEngine();
        KitSDK& sdk = *GetPhysicsSDK();
        KitScene* kitScene = sdk.createScene(KitSceneDesc());
        for (const MeshArrays* arrays : {&GetMeshScene().strip, &GetMeshScene().grid})
        {
            KitCookDesc cook;
            cook.points = arrays->points.data();
            cook.numVertices = uint32_t(arrays->points.size());
            cook.triangles = arrays->triangles.data();
            // Three indices make a triangle, so the count is a third of the list's length. The
            // description only points at the arrays.
            cook.numTriangles = uint32_t(arrays->triangles.size() / 3);
            MemoryStream stream;
            // The cast gives both return statements the type KitScene*, which the lambda needs to
            // deduce its return type.
            if (!KitCookTriangleMesh(cook, stream))
                return static_cast<KitScene*>(nullptr);
            KitActorDesc actor;
            actor.shapes.push_back(KitShapeDesc::TriangleMesh(sdk.createTriangleMesh(stream)));
            kitScene->createActor(actor);
        }
        return kitScene;
    }();
    return scene;
}

// The same meshes as plain Bullet objects.
struct BareMeshWorld
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    // A plain collision world is enough for ray tests, so there is no solver here.
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> arrays;
    std::vector<std::unique_ptr<btBvhTriangleMeshShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    BareMeshWorld()
    {
        for (const MeshArrays* mesh : {&GetMeshScene().strip, &GetMeshScene().grid})
        {
            // Bullet reads the vertices and indices in place through the given strides, and its
            // interface asks for pointers that are not const. The largest index, 401 * 401 - 1 =
            // 160,800, fits an int, so reading the unsigned indices as int changes nothing.
            arrays.push_back(std::make_unique<btTriangleIndexVertexArray>(
                int(mesh->triangles.size() / 3), reinterpret_cast<int*>(const_cast<uint32_t*>(mesh->triangles.data())),
                int(3 * sizeof(uint32_t)), int(mesh->points.size()), const_cast<float*>(&mesh->points[0].x),
                int(sizeof(Vector3f))));
            // The two flags ask for a bounding volume tree with quantised boxes and for building
            // it now rather than later.
            shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(arrays.back().get(), true, true));
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shapes.back().get());
            world.addCollisionObject(object.get());
            objects.push_back(std::move(object));
        }
        world.updateAabbs();
    }
};

BareMeshWorld& GetBareMeshWorld()
{
    static BareMeshWorld bare;
    return bare;
}

Figures gEngineMeshDown;
Figures gBulletMeshDown;
Figures gEngineMeshShallow;
Figures gBulletMeshShallow;

long KitClosestHits(const std::vector<Ray>& rays)
{
    const KitScene& scene = *StartMeshKitScene();
    long hits = 0;
    KitRaycastHit hit;
    for (const Ray& ray : rays)
        hits += scene.raycastClosestShape(ray.origin, ray.direction, 400, ~0u, hit) ? 1 : 0;
    return hits;
}

long BulletClosestHits(const std::vector<Ray>& rays)
{
    btCollisionWorld& world = GetBareMeshWorld().world;
    long hits = 0;
    for (const Ray& ray : rays)
    {
        const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
        const Vector3f end = ray.GetPoint(400);
        const btVector3 to(end.x, end.y, end.z);
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        world.rayTest(from, to, callback);
        hits += callback.hasHit() ? 1 : 0;
    }
    return hits;
}

void BM_KitMeshRaysDown(benchmark::State& state)
{
    // The meshes and the kit scene are made on first use, inside the first batch of whichever mesh
    // benchmark runs first. That one sample is longer, which the median of nine largely ignores.
    Run(state, gEngineMeshDown, [] { return KitClosestHits(GetMeshScene().down); });
}
BENCHMARK(BM_KitMeshRaysDown)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_BareBulletMeshRaysDown(benchmark::State& state)
{
    Run(state, gBulletMeshDown, [] { return BulletClosestHits(GetMeshScene().down); });
}
BENCHMARK(BM_BareBulletMeshRaysDown)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_KitMeshRaysShallow(benchmark::State& state)
{
    Run(state, gEngineMeshShallow, [] { return KitClosestHits(GetMeshScene().shallow); });
}
BENCHMARK(BM_KitMeshRaysShallow)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_BareBulletMeshRaysShallow(benchmark::State& state)
{
    Run(state, gBulletMeshShallow, [] { return BulletClosestHits(GetMeshScene().shallow); });
}
BENCHMARK(BM_BareBulletMeshRaysShallow)->Unit(benchmark::kMillisecond)->Iterations(9);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double engineClosest = gEngineClosest.Median();
    const double bulletClosest = gBulletClosest.Median();
    const double engineAll = gEngineAll.Median();
    const double bulletAll = gBulletAll.Median();
    // A benchmark left out by a filter has a median of 0, so the test skips its ratio and avoids a
    // division by zero. The line with the hit counts is printed regardless and shows 0 for it.
    if (engineClosest > 0 && bulletClosest > 0)
        std::printf("Raycast / rayTest closest, median of 10,000 rays: %.3f (aim <= 1.5)\n",
                    engineClosest / bulletClosest);
    if (engineAll > 0 && bulletAll > 0)
        std::printf("RaycastAll / rayTest all hits: %.3f (aim <= 1.5)\n", engineAll / bulletAll);
    std::printf("rays hitting: engine %ld, bare Bullet %ld; all hits: engine %ld, bare Bullet %ld\n",
                gEngineClosest.hits, gBulletClosest.hits, gEngineAll.hits, gBulletAll.hits);
    // Turns a batch's seconds into microseconds per ray: 0.01 s over 5,000 rays is 2.00. The hit
    // counts are printed beside the ratio because times compare fairly only when both sides find
    // about the same.
    const auto mesh = [](const char* what, Figures& kit, Figures& bullet) {
        const double kitSeconds = kit.Median();
        const double bulletSeconds = bullet.Median();
        if (kitSeconds > 0 && bulletSeconds > 0)
            std::printf("%s: %.2f us a ray against %.2f, ratio %.3f; hitting %ld against %ld\n", what,
                        kitSeconds / kMeshRays * 1e6, bulletSeconds / kMeshRays * 1e6, kitSeconds / bulletSeconds,
                        kit.hits, bullet.hits);
    };
    mesh("Mesh rays straight down onto a strip's grid points, kit / rayTest", gEngineMeshDown, gBulletMeshDown);
    mesh("Long shallow mesh rays across a 320,000-triangle grid, kit / rayTest", gEngineMeshShallow,
         gBulletMeshShallow);
    // The ratios are only reported: one above the aim does not change the exit code.
    return 0;
}
