// Cooking a 20,000-triangle mesh and making its kit triangle mesh
// (Mesh::CreatePhysicsMesh, then the release), against building the same
// btBvhTriangleMeshShape straight from the mesh's own position and collision
// arrays in the same run. The mesh is a 100 x 100 grid of gently waved
// cells. After the runs the program prints the ratio of the medians of the
// runs' thread processor times (cooked / direct; the aim is 1.3 or less).
//
// The cooked path holds a megabyte-sized stream next to the tree it
// serializes; with glibc's default settings the heap top that this needs
// beyond the direct path's is trimmed and faulted in again on each run, and
// first touches of fresh pages are slow on some machines (each run reports
// its page faults). "--warm-heap" raises glibc's mapping and trimming
// thresholds so both paths reuse heap memory, which shows the work itself.
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicsKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsRegistration.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Utilities/LogAssert.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
constexpr int kCells = 100; // per side: 2 x 100 x 100 triangles

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Page faults taken by this thread so far: each first touch of a freshly
// mapped page is one, so the count shows the heap's cost without the noise
// of a loaded machine's timings.
long ThreadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct Figures
{
    std::vector<double> seconds;
    double Median()
    {
        std::sort(seconds.begin(), seconds.end());
        return seconds.empty() ? 0 : seconds[seconds.size() / 2];
    }
};
Figures gCooked;
Figures gDirect;

Mesh& GridMesh()
{
    static Mesh* mesh = [] {
        SetMainThreadID();
        RegisterPhysicsClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        InitializeEngineMessages();
        ManagerTable::InitClassIDs();
        Object::RunClassPostInitializers();
        BuildEngineMessageTables();
        ManagerTable::Set(kPhysicsManager, static_cast<PhysicsManager*>(Object::CreateByClassID(
                                               CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault)));
        std::vector<Vector3f> points;
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i)
                points.emplace_back(float(i), 0.3f * std::sin(0.2f * float(i)) * std::cos(0.3f * float(j)), float(j));
        std::vector<uint32_t> indices;
        const auto at = [](int i, int j) { return uint32_t(j * (kCells + 1) + i); };
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i)
                indices.insert(indices.end(),
                               {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        auto* made = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, 0));
        made->ResetToDefaults();
        made->SetVertices(points.data(), int(points.size()));
        made->SetSubMeshIndices(indices.data(), int(indices.size()), 0, Mesh::kRebuildCollisionTriangles);
        return made;
    }();
    return *mesh;
}

void BM_CookAndCreateKitMesh(benchmark::State& state)
{
    const Mesh& mesh = GridMesh();
    KitSDK* sdk = GetPhysicsSDK();
    const long faults = ThreadPageFaults();
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        auto* kitMesh = static_cast<KitTriangleMesh*>(mesh.CreatePhysicsMesh(false, Matrix4x4f::identity, 1));
        benchmark::DoNotOptimize(kitMesh);
        if (kitMesh)
            sdk->releaseTriangleMesh(*kitMesh);
        gCooked.seconds.push_back(ThreadSeconds() - start);
        if (!kitMesh)
            state.SkipWithError("cooking failed");
    }
    state.counters["faults"] =
        benchmark::Counter(double(ThreadPageFaults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CookAndCreateKitMesh)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_DirectBvhTriangleMeshShape(benchmark::State& state)
{
    const Mesh& mesh = GridMesh();
    const std::vector<Vector3f>& points = mesh.GetVertices();
    const std::vector<uint32_t>& triangles = mesh.GetCollisionTriangles();
    const long faults = ThreadPageFaults();
    for (auto _ : state)
    {
        const double start = ThreadSeconds();
        btIndexedMesh part;
        part.m_numTriangles = int(triangles.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(triangles.data());
        part.m_triangleIndexStride = 3 * sizeof(uint32_t);
        part.m_numVertices = mesh.GetCollisionVertexCount();
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(points.data());
        part.m_vertexStride = sizeof(Vector3f);
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        {
            btTriangleIndexVertexArray arrays;
            arrays.addIndexedMesh(part, PHY_INTEGER);
            btBvhTriangleMeshShape shape(&arrays, true, true);
            benchmark::DoNotOptimize(shape.getOptimizedBvh());
        }
        gDirect.seconds.push_back(ThreadSeconds() - start);
    }
    state.counters["faults"] =
        benchmark::Counter(double(ThreadPageFaults() - faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DirectBvhTriangleMeshShape)->Unit(benchmark::kMillisecond)->Iterations(15);
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--warm-heap") == 0)
        {
            mallopt(M_MMAP_THRESHOLD, 64 << 20);
            mallopt(M_TRIM_THRESHOLD, 256 << 20);
            std::printf("warm heap: blocks below 64 MiB come from the heap and stay there\n");
            argv[i] = argv[--argc];
            break;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double cooked = gCooked.Median();
    const double direct = gDirect.Median();
    if (cooked > 0 && direct > 0)
        std::printf("cook + kit mesh / direct btBvhTriangleMeshShape, 20000 triangles: %.3f (aim <= 1.3)\n",
                    cooked / direct);
    return 0;
}
