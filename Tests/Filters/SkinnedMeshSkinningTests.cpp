/*
 * Checks SkinMesh on small interleaved vertex buffers against a slow double-precision blend, and
 * its code paths against one another byte for byte. A Layout fixes where each attribute sits, a
 * Rig supplies matrices and influences, MakeSource fills the input, and MakeInfo ties them to a
 * destination through raw pointers, so rig and buffers must outlive the SkinMesh call. Setting
 * boundsOut on the info selects the path that also reports bounds. Further tests cover vertices
 * that share influences, the bone count at which the heap is first used, and weights that do not
 * sum to one.
 */
#include "Runtime/Filters/Deformation/SkinMesh.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SimdKernels.h"
#include "Tests/Common/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Fills destinations before skinning, so bytes that SkinMesh must leave alone can be checked for
// this value, and two runs still compare equal where neither writes.
constexpr uint8_t kSentinel = 0xAB;

// Byte offsets within one vertex, packed without padding: position, optional normal, copied words,
// optional tangent. With normals, tangents and 2 words the copied block starts at 24, the tangent
// at 32, and the stride is 48.
struct Layout
{
    bool normals = false, tangents = false;
    int copyWords = 0;
    int normalOffset = 0, copyOffset = 0, tangentOffset = 0, stride = 0;

    Layout(bool n, bool t, int words) : normals(n), tangents(t), copyWords(words)
    {
        normalOffset = 12;
        copyOffset = normals ? 24 : 12;
        tangentOffset = copyOffset + 4 * copyWords;
        stride = tangentOffset + (tangents ? 16 : 0);
    }
};

// The same seed gives the same matrix. The axis has a fixed y of 0.5 before normalising, so its
// length is never zero, and the larger y scale makes the transform non-uniform.
Matrix4x4f MakeMatrix(int seed, float scale)
{
    const float a = 0.3f + 0.7f * float(seed);
    const float s = std::sin(a * 0.5f), c = std::cos(a * 0.5f);
    const Vector3f axis = NormalizeVector3(Vector3f(1.0f + float(seed % 3), 0.5f, -1.0f + float(seed % 2)));
    Matrix4x4f m;
    m.SetTRS(Vector3f(float(seed) * 0.25f, 1.0f - float(seed) * 0.5f, 2.0f),
             Quaternionf(axis.x * s, axis.y * s, axis.z * s, c), Vector3f(scale, scale * 1.25f, scale));
    return m;
}

// The expected vertex, in double precision: sum of weight * (root * bone * bind).
struct Reference
{
    double m[16];
};

// Matrices are column-major: row r of column c is at c * 4 + r, so 12 to 14 hold the translation.
// The product order takes a vertex through bind, then bone, then root. Both arrays start at zero
// because the loops accumulate into them.
Reference SkinMatrix(const Matrix4x4f& root, const Matrix4x4f& bone, const Matrix4x4f& bind)
{
    double rb[16] = {}, out[16] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                rb[c * 4 + r] += double(root.m_Data[k * 4 + r]) * double(bone.m_Data[c * 4 + k]);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                out[c * 4 + r] += rb[k * 4 + r] * double(bind.m_Data[c * 4 + k]);
    Reference ref;
    std::memcpy(ref.m, out, sizeof(out));
    return ref;
}

struct Rig
{
    Matrix4x4f root;
    std::vector<Matrix4x4f> bones, binds;
    std::vector<int32_t> one;
    std::vector<BoneInfluence2> two;
    std::vector<BoneInfluence> four;

    // usedBones is the modulus for every influence index, so it must lie between 1 and boneCount;
    // a smaller value leaves the last bones unreferenced.
    Rig(int boneCount, int vertexCount, int usedBones)
    {
        root = MakeMatrix(11, 1.0f);
        for (int b = 0; b < boneCount; ++b)
        {
            bones.push_back(MakeMatrix(b, 1.0f + 0.1f * float(b % 4)));
            binds.push_back(MakeMatrix(b + 5, 1.0f));
        }
        for (int v = 0; v < vertexCount; ++v)
        {
            one.push_back((v * 7) % usedBones);
            // With 5 used bones the second index is always 1, so vertex 2 names bone 1 twice and
            // covers a repeated bone within one record.
            two.push_back({{0.75f, 0.25f}, {(v * 3) % usedBones, (v * 5 + 1) % usedBones}});
            four.push_back({{0.4f, 0.3f, 0.2f, 0.1f},
                            {v % usedBones, (v + 2) % usedBones, (v * 3 + 1) % usedBones, (v + 4) % usedBones}});
        }
    }
    // Any count other than 1 or 2 selects the four-bone array. The pointer leads into the Rig's
    // own vector, so it is valid only while the Rig lives and that vector does not reallocate.
    const void* Influences(int bonesPerVertex) const
    {
        return bonesPerVertex == 1   ? static_cast<const void*>(one.data())
               : bonesPerVertex == 2 ? static_cast<const void*>(two.data())
                                     : four.data();
    }
    // Sums whole skin matrices in double, using the weights as stored without renormalising them.
    // One-bone records carry no weight and count as 1.0.
    Reference Blend(int bonesPerVertex, int v) const
    {
        Reference out{};
        const auto add = [&](int bone, double w) {
            const Reference s = SkinMatrix(root, bones[size_t(bone)], binds[size_t(bone)]);
            for (int i = 0; i < 16; ++i)
                out.m[i] += w * s.m[i];
        };
        if (bonesPerVertex == 1)
            add(one[size_t(v)], 1.0);
        else if (bonesPerVertex == 2)
            for (int k = 0; k < 2; ++k)
                add(two[size_t(v)].boneIndex[k], two[size_t(v)].weight[k]);
        else
            for (int k = 0; k < 4; ++k)
                add(four[size_t(v)].boneIndex[k], four[size_t(v)].weight[k]);
        return out;
    }
};

std::vector<uint8_t> MakeSource(const Layout& layout, int vertexCount)
{
    std::vector<uint8_t> bytes(size_t(layout.stride * vertexCount));
    for (int v = 0; v < vertexCount; ++v)
    {
        uint8_t* p = bytes.data() + v * layout.stride;
        const float pos[3] = {float(v) - 2.5f, 0.5f * float(v % 3), 1.0f - 0.25f * float(v)};
        std::memcpy(p, pos, 12);
        if (layout.normals)
        {
            const float n[3] = {0.0f, 0.6f, 0.8f};
            std::memcpy(p + 12, n, 12);
        }
        for (int w = 0; w < layout.copyWords; ++w)
        {
            // The factor 16 leaves room for 16 words per vertex, so no two copied words in a
            // buffer are equal: vertex 2, word 3 gives 0x7FC00024.
            const uint32_t word = 0x7FC00001u + uint32_t(v * 16 + w); // NaN patterns must survive as bits
            std::memcpy(p + layout.copyOffset + 4 * w, &word, 4);
        }
        if (layout.tangents)
        {
            const float t[4] = {1.0f, 0.0f, 0.0f, v % 2 ? -1.0f : 1.0f};
            std::memcpy(p + layout.tangentOffset, t, 16);
        }
    }
    return bytes;
}

// The destination must already hold vertexCount * stride bytes, since only its address is taken.
// boundsOut keeps its default here; a caller that wants bounds sets it on the result.
SkinMeshInfo MakeInfo(const Rig& rig, const Layout& layout, int bonesPerVertex, const std::vector<uint8_t>& source,
                      std::vector<uint8_t>& destination, int vertexCount)
{
    SkinMeshInfo info;
    info.rootMatrix = rig.root;
    info.boneMatrices = rig.bones.data();
    info.bindPoses = rig.binds.data();
    info.boneCount = int32_t(rig.bones.size());
    info.bonesPerVertex = bonesPerVertex;
    info.influences = rig.Influences(bonesPerVertex);
    info.source = source.data();
    info.destination = destination.data();
    info.sourceStride = info.destinationStride = layout.stride;
    info.copyOffset = layout.copyOffset;
    info.copySize = 4 * layout.copyWords;
    info.normalOffset = layout.normalOffset;
    info.tangentOffset = layout.tangentOffset;
    info.hasNormals = layout.normals;
    info.hasTangents = layout.tangents;
    info.vertexCount = vertexCount;
    return info;
}

// The tolerance is absolute up to magnitude 1 and relative above it: an expected 0.01 allows 1e-5,
// an expected 20 allows 2e-4.
void ExpectNear(const float* actual, const double* expected, int n)
{
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(double(actual[i]), expected[i], 1e-5 * std::max(1.0, std::fabs(expected[i]))) << "component " << i;
}

// Runs 72 combinations (3 influence counts, 4 attribute sets, 6 copied sizes), skinning the same
// source twice in each and checking the first result against Blend.
TEST(SkinnedMeshSkinning, EveryRoutineMatchesTheReferenceAndEachOther)
{
    constexpr int kVertices = 9;
    const Rig rig(5, kVertices, 5);
    const int wordSets[] = {0, 1, 2, 3, 4, 5}; // colour 1, uv0 2, uv1 2 in any combination
    struct Normals
    {
        const char* name;
        bool normals, tangents;
    };
    const Normals normalCases[] = {
        {"positions only", false, false},
        {"tangents without normals", false, true},
        {"normals", true, false},
        {"normals and tangents", true, true},
    };
    for (int bonesPerVertex : {1, 2, 4})
        for (const Normals& nc : normalCases)
            for (int words : wordSets)
            {
                SCOPED_TRACE(std::to_string(bonesPerVertex) + " bones, " + nc.name + ", " + std::to_string(words) +
                             " words");
                const Layout layout(nc.normals, nc.tangents, words);
                const std::vector<uint8_t> source = MakeSource(layout, kVertices);
                std::vector<uint8_t> plain(source.size(), kSentinel), withBounds(source.size(), kSentinel);
                SkinMeshInfo info = MakeInfo(rig, layout, bonesPerVertex, source, plain, kVertices);
                SkinMesh(info);
                AABB bounds;
                SkinMeshInfo boundsInfo = MakeInfo(rig, layout, bonesPerVertex, source, withBounds, kVertices);
                boundsInfo.boundsOut = &bounds;
                SkinMesh(boundsInfo);
                // The bounds routine (always a plain loop) and the bounds-free
                // one (a kernel where the layout fits) agree to the bit.
                EXPECT_EQ(plain, withBounds);

                MinMaxBox box;
                for (int v = 0; v < kVertices; ++v)
                {
                    SCOPED_TRACE(v);
                    const uint8_t* src = source.data() + v * layout.stride;
                    const uint8_t* dst = plain.data() + v * layout.stride;
                    const Reference m = rig.Blend(bonesPerVertex, v);
                    float in[3], out[3];
                    std::memcpy(in, src, 12);
                    std::memcpy(out, dst, 12);
                    double expected[3];
                    for (int r = 0; r < 3; ++r)
                        expected[r] = m.m[r] * in[0] + m.m[4 + r] * in[1] + m.m[8 + r] * in[2] + m.m[12 + r];
                    ExpectNear(out, expected, 3);
                    // Grown from the skinned floats, not the double reference, so that the
                    // reported bounds can be compared exactly after the loop.
                    box.EncapsulatePoint(Vector3f(out[0], out[1], out[2]));
                    // Directions use only the upper 3x3, so translation has no effect. The
                    // expected value is not rescaled to unit length and uses no inverse transpose,
                    // so SkinMesh must do neither.
                    const auto direction = [&](int offset) {
                        float d[3], o[3];
                        std::memcpy(d, src + offset, 12);
                        std::memcpy(o, dst + offset, 12);
                        double e[3];
                        for (int r = 0; r < 3; ++r)
                            e[r] = m.m[r] * d[0] + m.m[4 + r] * d[1] + m.m[8 + r] * d[2];
                        ExpectNear(o, e, 3);
                    };
                    if (layout.normals)
                        direction(layout.normalOffset);
                    // Compared as bytes, because NaN words would never compare equal as floats.
                    // With 0 words the size is 0 and the check passes.
                    EXPECT_EQ(0, std::memcmp(dst + layout.copyOffset, src + layout.copyOffset, size_t(4 * words)));
                    // Tangents are skinned only together with normals, and their fourth component
                    // is copied unchanged. Without normals their 16 bytes still count in the
                    // stride but stay unwritten.
                    if (layout.tangents && layout.normals)
                    {
                        direction(layout.tangentOffset);
                        EXPECT_EQ(0, std::memcmp(dst + layout.tangentOffset + 12, src + layout.tangentOffset + 12, 4));
                    }
                    else if (layout.tangents)
                    {
                        const std::vector<uint8_t> untouched(16, kSentinel);
                        EXPECT_EQ(0, std::memcmp(dst + layout.tangentOffset, untouched.data(), 16));
                    }
                }
                EXPECT_EQ(bounds.GetCenter(), (box.m_Min + box.m_Max) * 0.5f);
                EXPECT_EQ(bounds.GetExtent(), (box.m_Max - box.m_Min) * 0.5f);
            }
}

// Runs of vertices with one record (a batched sprite's four corners), then
// another: the plain loop (taken with bounds) blends once per run and still
// matches the kernel, which blends every vertex, to the bit.
TEST(SkinnedMeshSkinning, VerticesSharingARecordSkinAsIfEachWereBlendedAlone)
{
    constexpr int kVertices = 12;
    Rig rig(5, kVertices, 5);
    for (int v = 0; v < kVertices; ++v)
    {
        // Integer division rounds down to the start of a run of four: vertex 6 gives 4. Only
        // influences are shared; positions still differ within a run.
        const size_t first = size_t(v / 4 * 4);
        // The runs start at vertices 0, 4 and 8, whose single bones are 0, 3 and 1, so a blend
        // kept past the end of its run would show.
        rig.one[size_t(v)] = rig.one[first];
        rig.two[size_t(v)] = rig.two[first];
        rig.four[size_t(v)] = rig.four[first];
    }
    const Layout layout(true, false, 2);
    const std::vector<uint8_t> source = MakeSource(layout, kVertices);
    for (int bonesPerVertex : {1, 2, 4})
    {
        SCOPED_TRACE(bonesPerVertex);
        std::vector<uint8_t> kernel(source.size(), kSentinel), plain(source.size(), kSentinel);
        SkinMeshInfo info = MakeInfo(rig, layout, bonesPerVertex, source, kernel, kVertices);
        SkinMesh(info);
        AABB bounds;
        SkinMeshInfo boundsInfo = MakeInfo(rig, layout, bonesPerVertex, source, plain, kVertices);
        boundsInfo.boundsOut = &bounds;
        SkinMesh(boundsInfo);
        EXPECT_EQ(kernel, plain);
    }
}

// Pins the largest bone count that needs no allocation: 30 bones must allocate nothing, 31 exactly
// once. If that limit moves, the bone counts here must move with it.
TEST(SkinnedMeshSkinning, ThirtyBonesOnTheStackThirtyOneOnTheHeapSameResult)
{
    constexpr int kVertices = 6;
    const Layout layout(true, true, 2);
    // Influences use only bones 0 to 29, so bone 30 affects no vertex and both runs must give the
    // same bytes.
    const Rig rig(31, kVertices, 30);
    const std::vector<uint8_t> source = MakeSource(layout, kVertices);
    std::vector<uint8_t> thirty(source.size()), thirtyOne(source.size());
    SkinMeshInfo info = MakeInfo(rig, layout, 4, source, thirty, kVertices);
    info.boneCount = 30;
    {
        // The scope encloses only the SkinMesh call and the check, so the buffers allocated
        // earlier are not counted.
        allocation_counter::Scope scope;
        SkinMesh(info);
        EXPECT_EQ(scope.Count(), 0u);
    }
    SkinMeshInfo heap = MakeInfo(rig, layout, 4, source, thirtyOne, kVertices);
    {
        allocation_counter::Scope scope;
        SkinMesh(heap);
        EXPECT_EQ(scope.Count(), 1u);
    }
    EXPECT_EQ(thirty, thirtyOne);
}

TEST(SkinnedMeshSkinning, WeightsAreUsedAsStored)
{
    // Identity skin matrices: 4-bone weights summing to 0.5 take the vertex
    // halfway to the root-space origin.
    const Layout layout(false, false, 0);
    std::vector<uint8_t> source(12), destination(12);
    const float p[3] = {4.0f, -2.0f, 6.0f};
    std::memcpy(source.data(), p, 12);
    const Matrix4x4f identities[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    const BoneInfluence influence = {{0.125f, 0.125f, 0.125f, 0.125f}, {0, 1, 0, 1}};
    // The root matrix is left at its default; the halved values expected below hold only if that
    // is identity.
    SkinMeshInfo info;
    info.boneMatrices = identities;
    info.bindPoses = identities;
    info.boneCount = 2;
    info.bonesPerVertex = 4;
    info.influences = &influence;
    info.source = source.data();
    info.destination = destination.data();
    info.sourceStride = info.destinationStride = layout.stride;
    info.copyOffset = layout.copyOffset;
    info.vertexCount = 1;
    SkinMesh(info);
    float out[3];
    std::memcpy(out, destination.data(), 12);
    // These values and weights are exact in binary, so plain equality works. Renormalised weights
    // would give back the input (4, -2, 6) instead.
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 3.0f);
}
} // namespace
