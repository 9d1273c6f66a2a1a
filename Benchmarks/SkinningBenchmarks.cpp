// CPU skinning of 100,000 vertices (4 bones per vertex, normals and tangents,
// 30 bones) against a bare loop that applies one 3x4 matrix to the position,
// normal and tangent of the same buffer. The ratio of the two is the figure.

#include "Runtime/Filters/Deformation/SkinMesh.h"
#include "Runtime/Math/SimdKernels.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int kVertices = 100000;
constexpr int kBones = 30;
// position, normal, uv0 (2 words), tangent
constexpr int kStride = 12 + 12 + 8 + 16;

// Both benchmarks read the same source and write the same destination, so they differ in the
// arithmetic and not in the memory they touch.
struct Fixture
{
    std::vector<uint8_t> source, destination;
    std::vector<BoneInfluence> influences;
    std::vector<Matrix4x4f> bones, binds;

    // The destination takes its size from source, which works because source is declared first and
    // so is constructed first.
    Fixture() : source(size_t(kVertices) * kStride), destination(source.size()), influences(kVertices)
    {
        for (int v = 0; v < kVertices; ++v)
        {
            // Twelve floats fill the 48 bytes of kStride exactly: position 0 to 2, normal 3 to 5,
            // uv0 6 and 7, tangent 8 to 11.
            float vertex[12] = {float(v % 101), float(v % 37), 1.0f, 0.0f, 1.0f, 0.0f,
                                0.5f,           0.5f,          1.0f, 0.0f, 0.0f, 1.0f};
            std::memcpy(source.data() + size_t(v) * kStride, vertex, sizeof(vertex));
            influences[size_t(v)] = {{0.4f, 0.3f, 0.2f, 0.1f},
                                     {v % kBones, (v + 7) % kBones, (v + 13) % kBones, (v + 21) % kBones}};
        }
        for (int b = 0; b < kBones; ++b)
        {
            Matrix4x4f m;
            // With identity bind poses, blending shifts a vertex by the weighted mean of its
            // bones' translations: vertex 0 uses bones 0, 7, 13 and 21 and moves by (6.8, 3.4, 0).
            m.SetTranslate(Vector3f(float(b), 0.5f * float(b), 0));
            bones.push_back(m);
            binds.push_back(Matrix4x4f::identity);
        }
    }
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_SkinMesh4BonesNormalsTangents(benchmark::State& state)
{
    Fixture& f = Shared();
    SkinMeshInfo info;
    info.boneMatrices = f.bones.data();
    info.bindPoses = f.binds.data();
    info.boneCount = kBones;
    info.bonesPerVertex = 4;
    info.influences = f.influences.data();
    info.source = f.source.data();
    info.destination = f.destination.data();
    info.sourceStride = info.destinationStride = kStride;
    // Byte offsets into the fixture's vertex: normal at 12, uv0 copied as the 8 bytes from 24,
    // tangent from 32 to the end at 48. They must change together with kStride.
    info.normalOffset = 12;
    info.copyOffset = 24;
    info.copySize = 8;
    info.tangentOffset = 32;
    info.hasNormals = info.hasTangents = true;
    info.vertexCount = kVertices;
    for (auto _ : state)
    {
        SkinMesh(info);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

// The baseline: one 3x4 matrix over position, normal and tangent.
void BM_BareMatrixLoop(benchmark::State& state)
{
    Fixture& f = Shared();
    Matrix4x4f m;
    m.SetTranslate(Vector3f(1, 2, 3));
    // Read by columns: c[12] to c[14] hold the translation.
    const float* c = m.m_Data;
    for (auto _ : state)
    {
        const uint8_t* src = f.source.data();
        uint8_t* dst = f.destination.data();
        for (int v = 0; v < kVertices; ++v, src += kStride, dst += kStride)
        {
            float in[12], out[12];
            std::memcpy(in, src, sizeof(in));
            for (int r = 0; r < 3; ++r)
            {
                // Only the position adds the translation: vertex 0 goes from (0, 0, 1) to (1, 2,
                // 4), while its normal and tangent keep their values.
                out[r] = c[r] * in[0] + c[4 + r] * in[1] + c[8 + r] * in[2] + c[12 + r];
                out[3 + r] = c[r] * in[3] + c[4 + r] * in[4] + c[8 + r] * in[5];
                out[8 + r] = c[r] * in[8] + c[4 + r] * in[9] + c[8 + r] * in[10];
            }
            // uv0 and the tangent's w pass through untransformed, but must be set because all
            // twelve floats are written back.
            out[6] = in[6];
            out[7] = in[7];
            out[11] = in[11];
            std::memcpy(dst, out, sizeof(out));
        }
        // Makes the compiler treat the written vertices as observed, so the loop is not optimised
        // away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
} // namespace

BENCHMARK(BM_BareMatrixLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinMesh4BonesNormalsTangents)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
