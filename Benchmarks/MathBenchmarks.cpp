// The vector kernels against the plain code they replace, measured in the same
// run: 4x4 products through MultiplyMatrices4x4_NEON versus a naive triple
// loop, and the skinning and strided-transform kernels versus straightforward
// per-vertex loops over the same data. Compare the rows of one run.
#include "Runtime/Math/SimdKernels.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// 256 matrices of 16 floats make 16 KiB for each of the two inputs and the output.
constexpr int kMatrixPairs = 256;
constexpr int kBoneCount = 32;
// At 48 bytes a vertex, a skinning stream is 192 KiB; at 36 bytes, a strided one is 144 KiB.
constexpr size_t kVertexCount = 4096;

// The seed fixes the sequence, so a plain row and its kernel row that pass the same seeds work on
// identical data.
std::vector<float> RandomFloats(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& f : v)
        f = dist(rng);
    return v;
}

// 16-byte aligned float storage (bone matrices and influences need it).
struct AlignedFloats : private NonCopyable
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is rounded
    // up to 16: 5 floats are 20 bytes and become 32. The memory is not initialised.
    explicit AlignedFloats(size_t count)
        : data(static_cast<float*>(std::aligned_alloc(16, (count * sizeof(float) + 15) / 16 * 16)))
    {
    }
    // Memory from aligned_alloc is released with free. The struct is non-copyable because a copy
    // would free the same block twice.
    ~AlignedFloats() { std::free(data); }
    float* data;
};

// Computes a * b with column-major storage, element (r, c) at index c * 4 + r. For r = 0, c = 1 it
// sums a[0]*b[4] + a[4]*b[5] + a[8]*b[6] + a[12]*b[7] into out[4]. The output must not overlap an
// input, because elements are written while later ones still read a and b.
void NaiveMultiply(const float* a, const float* b, float* out)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    }
}

void BM_Multiply4x4_NaiveTripleLoop(benchmark::State& state)
{
    // The kernel row uses the same seeds, 1 and 2, so both multiply the same pairs.
    std::vector<float> a = RandomFloats(16 * kMatrixPairs, 1), b = RandomFloats(16 * kMatrixPairs, 2);
    std::vector<float> out(16 * kMatrixPairs);
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixPairs; ++i)
            NaiveMultiply(&a[16 * i], &b[16 * i], &out[16 * i]);
        // Exposing the pointer and then clobbering memory makes the compiler treat the results as
        // read, so the stores cannot be removed.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // An item is one matrix product, which makes the items per second of the two rows directly
    // comparable.
    state.SetItemsProcessed(state.iterations() * kMatrixPairs);
}
BENCHMARK(BM_Multiply4x4_NaiveTripleLoop);

void BM_Multiply4x4_Kernel(benchmark::State& state)
{
    std::vector<float> a = RandomFloats(16 * kMatrixPairs, 1), b = RandomFloats(16 * kMatrixPairs, 2);
    std::vector<float> out(16 * kMatrixPairs);
    for (auto _ : state)
    {
        for (int i = 0; i < kMatrixPairs; ++i)
            MultiplyMatrices4x4_NEON(&a[16 * i], &b[16 * i], &out[16 * i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMatrixPairs);
}
BENCHMARK(BM_Multiply4x4_Kernel);

// ---- Skinning: position, normal, two copied words, tangent (48 bytes) ----

constexpr size_t kSkinStride = 48;

// Input for the skinning rows. Every seed is fixed, so each benchmark that builds its own copy
// gets the same bones, vertices and influences.
struct SkinData
{
    SkinData()
        : bones(16 * kBoneCount), src(kVertexCount * kSkinStride / 4), dst(kVertexCount * kSkinStride / 4),
          influences4(kVertexCount * 8)
    {
        std::vector<float> b = RandomFloats(16 * kBoneCount, 3);
        std::memcpy(bones.data, b.data(), b.size() * sizeof(float));
        std::vector<float> s = RandomFloats(kVertexCount * kSkinStride / 4, 4);
        std::memcpy(src.data, s.data(), s.size() * sizeof(float));
        std::mt19937 rng(5);
        // Eight 4-byte words were reserved per vertex: four weights and four bone indices.
        BoneInfluence* inf = reinterpret_cast<BoneInfluence*>(influences4.data);
        for (size_t v = 0; v < kVertexCount; ++v)
        {
            for (int n = 0; n < 4; ++n)
            {
                // Four weights of 0.25 add up to 1, so the blend is a plain average of the bones.
                inf[v].weight[n] = 0.25f;
                // The remainder keeps the index within 0 to 31, inside the bone array; a vertex
                // may draw the same bone twice.
                inf[v].boneIndex[n] = int32_t(rng() % kBoneCount);
            }
            // The one- and two-bone lists reuse the first indices of the four-bone draw, so the
            // variants differ in bone count and weights, not in a separate random set.
            influences1.push_back(inf[v].boneIndex[0]);
            influences2.push_back(BoneInfluence2{{0.5f, 0.5f}, {inf[v].boneIndex[0], inf[v].boneIndex[1]}});
        }
    }
    const Matrix4x4f* Bones() const { return reinterpret_cast<const Matrix4x4f*>(bones.data); }
    const BoneInfluence* Influences4() const { return reinterpret_cast<const BoneInfluence*>(influences4.data); }

    // dst is left unfilled: the skinning code only writes to it.
    AlignedFloats bones, src, dst, influences4;
    std::vector<int32_t> influences1;
    std::vector<BoneInfluence2> influences2;
};

// The plain loop a portable engine would run for the same layout.
template <int kBones, class Influence>
void PlainSkinLoop(const Matrix4x4f* bones, const float* src, const Influence* influences, float* dst, size_t count)
{
    // Both pointers advance 12 floats, one 48-byte vertex.
    for (size_t v = 0; v < count; ++v, src += kSkinStride / 4, dst += kSkinStride / 4)
    {
        float m[16];
        if constexpr (kBones == 1)
        {
            // With one bone the influence is a bare index without a weight, so the matrix is taken
            // as it is.
            std::memcpy(m, bones[influences[v]].m_Data, sizeof(m));
        }
        else
        {
            // The matrices are blended first and the vertex is transformed once by the result.
            // With two weights of 0.5, m[e] is half of each bone's element e.
            for (int e = 0; e < 16; ++e)
            {
                float sum = 0.0f;
                for (int n = 0; n < kBones; ++n)
                    sum += influences[v].weight[n] * bones[influences[v].boneIndex[n]].m_Data[e];
                m[e] = sum;
            }
        }
        // Only the position adds the translation in m[12] to m[14]; the normal at float 3 and the
        // tangent at float 8 are directions and use the 3x3 part alone. Neither is renormalised.
        for (int r = 0; r < 3; ++r)
        {
            dst[r] = m[r] * src[0] + m[4 + r] * src[1] + m[8 + r] * src[2] + m[12 + r];
            dst[3 + r] = m[r] * src[3] + m[4 + r] * src[4] + m[8 + r] * src[5];
            dst[8 + r] = m[r] * src[8] + m[4 + r] * src[9] + m[8 + r] * src[10];
        }
        // Floats 6 and 7 pass through, and so does float 11, the tangent's fourth component. With
        // the nine transformed values, all 12 floats of the output vertex are written.
        std::memcpy(dst + 6, src + 6, 8);
        std::memcpy(dst + 11, src + 11, 4);
    }
}

template <int kBones>
void BM_SkinTangents_PlainLoop(benchmark::State& state)
{
    SkinData d;
    for (auto _ : state)
    {
        // The branch is chosen at compile time, since each bone count has its own influence type;
        // any count other than 1 or 2 takes the four-bone path.
        if constexpr (kBones == 1)
            PlainSkinLoop<1>(d.Bones(), d.src.data, d.influences1.data(), d.dst.data, kVertexCount);
        else if constexpr (kBones == 2)
            PlainSkinLoop<2>(d.Bones(), d.src.data, d.influences2.data(), d.dst.data, kVertexCount);
        else
            PlainSkinLoop<4>(d.Bones(), d.src.data, d.Influences4(), d.dst.data, kVertexCount);
        benchmark::DoNotOptimize(d.dst.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}

template <int kBones>
void BM_SkinTangents_Kernel(benchmark::State& state)
{
    SkinData d;
    // The kernels take an end pointer where the plain loop takes a count; it lies 4096 * 12 =
    // 49152 floats past the start.
    const float* end = d.src.data + kVertexCount * kSkinStride / 4;
    for (auto _ : state)
    {
        if constexpr (kBones == 1)
            s_SkinVertices_Tangents_NEON(d.Bones(), d.src.data, end, d.influences1.data(), d.dst.data);
        else if constexpr (kBones == 2)
            s_SkinVertices2Bones_Tangents_NEON(d.Bones(), d.src.data, end, d.influences2.data(), d.dst.data);
        else
            s_SkinVertices4Bones_Tangents_NEON(d.Bones(), d.src.data, end, d.Influences4(), d.dst.data);
        benchmark::DoNotOptimize(d.dst.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}

// Plain loop and kernel are registered in pairs, so the two rows to compare for a bone count print
// next to each other.
BENCHMARK(BM_SkinTangents_PlainLoop<1>);
BENCHMARK(BM_SkinTangents_Kernel<1>);
BENCHMARK(BM_SkinTangents_PlainLoop<2>);
BENCHMARK(BM_SkinTangents_Kernel<2>);
BENCHMARK(BM_SkinTangents_PlainLoop<4>);
BENCHMARK(BM_SkinTangents_Kernel<4>);

// ---- Strided transform: position, normal, colour and one uv set (36-byte source) ----

constexpr size_t kStridedSrcFloats = 9;
// The output keeps the source layout: three position floats, three normal floats and three words
// copied unchanged.
constexpr size_t kStridedDstFloats = 9;

void BM_TransformStridedXYZN3_PlainLoop(benchmark::State& state)
{
    std::vector<float> src = RandomFloats(kVertexCount * kStridedSrcFloats, 6);
    std::vector<float> dst(kVertexCount * kStridedDstFloats);
    std::vector<float> mv = RandomFloats(16, 7);
    const float* m = mv.data();
    for (auto _ : state)
    {
        const float* s = src.data();
        float* o = dst.data();
        for (size_t v = 0; v < kVertexCount; ++v, s += kStridedSrcFloats, o += kStridedDstFloats)
        {
            for (int r = 0; r < 3; ++r)
            {
                // The same split as in skinning: the translation goes into the position but not
                // into the normal.
                o[r] = m[r] * s[0] + m[4 + r] * s[1] + m[8 + r] * s[2] + m[12 + r];
                o[3 + r] = m[r] * s[3] + m[4 + r] * s[4] + m[8 + r] * s[5];
            }
            // These 12 bytes are the colour word and the two uv floats.
            std::memcpy(o + 6, s + 6, 12);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_TransformStridedXYZN3_PlainLoop);

void BM_TransformStridedXYZN3_Kernel(benchmark::State& state)
{
    std::vector<float> src = RandomFloats(kVertexCount * kStridedSrcFloats, 6);
    std::vector<float> dst(kVertexCount * kStridedDstFloats);
    // Seeds 6 and 7 again, so the kernel gets the vertices and matrix of the plain loop.
    Matrix4x4f m(RandomFloats(16, 7).data());
    TransformVerticesStridedFunc kernel = s_TransformVertices_Strided_NEON[kTransformStridedXYZN][3];
    for (auto _ : state)
    {
        // The third argument points at the first copied word, float 6 of the first vertex. The
        // stride is given in bytes, 9 * 4 = 36, whereas the plain loop steps in floats.
        kernel(src.data(), src.data() + src.size(), src.data() + 6, m, dst.data(), kStridedSrcFloats * 4, nullptr);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertexCount);
}
BENCHMARK(BM_TransformStridedXYZN3_Kernel);
} // namespace

BENCHMARK_MAIN();
