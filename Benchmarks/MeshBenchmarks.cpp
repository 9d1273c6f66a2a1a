// Decompressing a 20,000-vertex mesh with normals and one UV set (positions
// in 20 bits, normals in 8 bits plus a sign, UVs in 16 bits, 16-bit indices)
// against a memcpy of the arrays it produces, measured in the same run.
// Compare the rows of one run: their ratio is the cost of decompression over
// reading the plain arrays.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassTable.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/MeshRegistration.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int kGrid = 200; // kGrid x kGrid / 2 = 20,000 vertices
constexpr int kRows = 100;
constexpr int kVertices = kGrid * kRows;

Mesh* MakeGridMesh()
{
    static const bool registered = [] {
        RegisterMeshClasses();
        RegisterAllEngineClasses();
        Object::RunClassInitializers();
        return true;
    }();
    (void)registered;
    std::vector<Vector3f> points, normals;
    std::vector<Vector2f> uv;
    std::vector<uint32_t> indices;
    for (int r = 0; r < kRows; ++r)
    {
        for (int c = 0; c < kGrid; ++c)
        {
            const float x = float(c) * 0.1f;
            const float z = float(r) * 0.1f;
            points.push_back(Vector3f(x, std::sin(x) * std::cos(z), z));
            normals.push_back(NormalizeSafeVector3(Vector3f(-std::cos(x) * std::cos(z), 1.0f, std::sin(x))));
            uv.push_back(Vector2f(float(c) / float(kGrid - 1), float(r) / float(kRows - 1)));
            if (r > 0 && c > 0)
            {
                const uint32_t i = uint32_t(r * kGrid + c);
                indices.insert(indices.end(), {i - kGrid - 1, i - 1, i - kGrid, i - kGrid, i - 1, i});
            }
        }
    }
    auto* mesh = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    mesh->SetVertices(points.data(), kVertices);
    mesh->SetNormals(normals.data(), kVertices);
    mesh->SetUV(uv.data(), kVertices);
    mesh->SetTriangles(indices.data(), int(indices.size()), 0, false);
    return mesh;
}

// The arrays decompression fills, copied as they are.
void BM_MemcpyMeshArrays20000(benchmark::State& state)
{
    Mesh* mesh = MakeGridMesh();
    std::vector<Vector3f> vertices(kVertices), normals(kVertices);
    std::vector<Vector2f> uv(kVertices);
    std::vector<uint8_t> indices(mesh->GetIndexBuffer().size());
    for (auto _ : state)
    {
        std::memcpy(vertices.data(), mesh->GetVertices().data(), vertices.size() * sizeof(Vector3f));
        std::memcpy(normals.data(), mesh->GetNormals().data(), normals.size() * sizeof(Vector3f));
        std::memcpy(uv.data(), mesh->GetUV().data(), uv.size() * sizeof(Vector2f));
        std::memcpy(indices.data(), mesh->GetIndexBuffer().data(), indices.size());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(normals.data());
        benchmark::DoNotOptimize(uv.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    Object::Destroy(mesh);
}

void BM_DecompressMesh20000(benchmark::State& state)
{
    Mesh* mesh = MakeGridMesh();
    CompressedMesh compressed;
    compressed.Compress(*mesh, 1);
    Mesh* target = static_cast<Mesh*>(Object::CreateByClassID(CLASS_Mesh, 0, nullptr, kCreateObjectDefault));
    for (auto _ : state)
    {
        compressed.Decompress(*target);
        benchmark::DoNotOptimize(target->GetVertices().data());
        benchmark::ClobberMemory();
    }
    if (target->GetVertexCount() != kVertices)
        state.SkipWithError("the mesh did not come back");
    Object::Destroy(target);
    Object::Destroy(mesh);
}
} // namespace

BENCHMARK(BM_MemcpyMeshArrays20000);
BENCHMARK(BM_DecompressMesh20000);

BENCHMARK_MAIN();
