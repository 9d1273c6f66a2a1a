/*
 * Runs the NEON matrix, skinning and strided vertex kernels next to plain scalar loops and
 * compares the output bytes. For the vertex kernels, a small layout struct gives the strides and
 * offsets, a seeded generator fills the source, the Reference functions build the expected bytes,
 * and then the kernel writes into a TestBuffer whose tail is checked for overruns. Because the
 * comparison is of bits, the order of additions in the reference loops is part of what is tested.
 * Hand-worked cases with small numbers sit beside the random ones and pin down product order,
 * weight handling and packing.
 */
#include "Runtime/Math/SimdKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr unsigned char kSentinel = 0xCD;

// A byte buffer whose data starts `misalign` bytes past a 16-byte boundary,
// followed by sentinel bytes that no kernel may touch.
class TestBuffer
{
public:
    // The 80 spare bytes pay for the alignment step and leave a tail. A base 8 bytes past a
    // boundary with misalign 4 gives offset 8 + 4 = 12 and a tail of 68 bytes. The largest offset
    // used here is 15 + 8 = 23, which still leaves 57.
    TestBuffer(size_t bytes, size_t misalign) : m_Bytes(bytes), m_Storage(bytes + 64 + 16, kSentinel)
    {
        uintptr_t base = reinterpret_cast<uintptr_t>(m_Storage.data());
        m_Offset = ((16 - base % 16) % 16) + misalign;
    }
    unsigned char* data() { return m_Storage.data() + m_Offset; }
    size_t size() const { return m_Bytes; }
    // Looks only behind the data, from the first byte after m_Bytes to the end of the storage. A
    // write in front of data() is not noticed, nor is one that happens to store the sentinel
    // value.
    bool TailIntact() const
    {
        for (size_t i = m_Offset + m_Bytes; i < m_Storage.size(); ++i)
        {
            if (m_Storage[i] != kSentinel)
                return false;
        }
        return true;
    }

private:
    size_t m_Bytes;
    std::vector<unsigned char> m_Storage;
    // Computed from the address of this object's own storage, so it does not carry over to a copy,
    // whose vector may start at a different distance from a 16-byte boundary.
    size_t m_Offset;
};

// Stays finite and small, so products and sums of these values cannot produce NaN or infinity. The
// distribution is built anew on each call, which leaves the generator as the only state that
// decides the sequence.
float RandomFloat(std::mt19937& rng)
{
    return std::uniform_real_distribution<float>(-10.0f, 10.0f)(rng);
}

void FillFloats(float* p, size_t count, std::mt19937& rng)
{
    for (size_t i = 0; i < count; ++i)
        p[i] = RandomFloat(rng);
}

// Random bit patterns, including NaNs with payloads, that must be copied as they are.
uint32_t RandomWord(std::mt19937& rng)
{
    // Patterns that a float-typed copy could alter: the first is a signalling NaN, which
    // arithmetic would turn quiet, and the last is a denormal, which flush-to-zero would turn into
    // 0.
    static const uint32_t kSpecial[] = {0x7FA00001u, 0xFFC12345u, 0x80000000u, 0x7F800000u, 0x00000001u};
    uint32_t r = rng();
    // About one draw in five becomes a special pattern. The index comes from the higher bits
    // because r % 5 is already known to be 0 here: r = 1280 passes the test, 1280 >> 8 is 5, and 5
    // % 5 picks entry 0.
    return (r % 5 == 0) ? kSpecial[(r >> 8) % 5] : r;
}

void PutWord(unsigned char* p, uint32_t w)
{
    // Goes through memcpy because the test buffers are bytes with deliberately weak alignment; a
    // cast to uint32_t* would break the aliasing rules.
    std::memcpy(p, &w, 4);
}

void PutFloat(unsigned char* p, float f)
{
    std::memcpy(p, &f, 4);
}

float GetFloat(const unsigned char* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// ---- Plain references, in the documented operation order ----

void ReferenceMultiply(const float* a, const float* b, float* out)
{
    // Matrices are column-major: row r, column c lives at c * 4 + r. For r = 1, c = 2 this gives
    // out[9] = a[1]*b[8] + a[5]*b[9] + a[9]*b[10] + a[13]*b[11], added left to right. Since out is
    // written while a and b are still being read, it must not overlap either of them.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] =
                a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3];
}

// Adds the translation from m[12] to m[14] last and ignores the bottom row, so there is no divide
// by w. Moving the translation to the front of the sum could change the last bit and fail the
// comparison.
void ReferencePoint(const float* m, const unsigned char* src, unsigned char* dst)
{
    float x = GetFloat(src), y = GetFloat(src + 4), z = GetFloat(src + 8);
    for (int r = 0; r < 3; ++r)
        PutFloat(dst + 4 * r, m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]);
}

// Same as ReferencePoint without the translation. It uses the matrix as it stands, with no inverse
// transpose and no normalisation, so a scaled bone scales the normal as well.
void ReferenceDirection(const float* m, const unsigned char* src, unsigned char* dst)
{
    float x = GetFloat(src), y = GetFloat(src + 4), z = GetFloat(src + 8);
    for (int r = 0; r < 3; ++r)
        PutFloat(dst + 4 * r, m[r] * x + m[4 + r] * y + m[8 + r] * z);
}

// The three overloads turn one influence into one matrix, and CheckSkinKernel picks between them
// by influence type. With a single bone there is no weight, so the matrix is copied untouched.
void ReferenceBlend(const Matrix4x4f* bones, const int32_t& index, float* m)
{
    std::memcpy(m, bones[index].m_Data, 64);
}

void ReferenceBlend(const Matrix4x4f* bones, const BoneInfluence2& inf, float* m)
{
    for (int e = 0; e < 16; ++e)
        m[e] = inf.weight[0] * bones[inf.boneIndex[0]].m_Data[e] + inf.weight[1] * bones[inf.boneIndex[1]].m_Data[e];
}

void ReferenceBlend(const Matrix4x4f* bones, const BoneInfluence& inf, float* m)
{
    for (int e = 0; e < 16; ++e)
    {
        float sum = inf.weight[0] * bones[inf.boneIndex[0]].m_Data[e];
        // Adds the bones strictly in order, ((w0 + w1) + w2) + w3. Float addition is not
        // associative, so pairing the terms as (w0 + w1) + (w2 + w3) would be a different
        // reference.
        for (int n = 1; n < 4; ++n)
            sum = sum + inf.weight[n] * bones[inf.boneIndex[n]].m_Data[e];
        m[e] = sum;
    }
}

// boneCount must be above zero; the remainder then keeps the index between 0 and boneCount - 1.
void RandomInfluence(std::mt19937& rng, int boneCount, int32_t& index)
{
    index = int32_t(rng() % boneCount);
}

// The weights are drawn independently and are not made to sum to 1, so a kernel that normalised
// them would not match the reference. Both slots may name the same bone.
void RandomInfluence(std::mt19937& rng, int boneCount, BoneInfluence2& inf)
{
    for (int n = 0; n < 2; ++n)
    {
        inf.weight[n] = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
        inf.boneIndex[n] = int32_t(rng() % boneCount);
    }
}

void RandomInfluence(std::mt19937& rng, int boneCount, BoneInfluence& inf)
{
    for (int n = 0; n < 4; ++n)
    {
        inf.weight[n] = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
        inf.boneIndex[n] = int32_t(rng() % boneCount);
    }
}

// Arguments are bones, source start, source end, influences and destination. No vertex count is
// passed; it follows from the distance between the two source pointers.
template <class Influence>
using SkinKernel = void (*)(const Matrix4x4f*, const void*, const void*, const Influence*, void*);

// One interleaved vertex: position, optional normal, plain words, then an optional tangent of four
// floats. Source and destination share this layout, so a single stride serves both.
struct SkinLayout
{
    bool normals;
    bool tangents;
    int words;

    // With normals, tangents and two words the sum is 12 + 12 + 8 + 16 = 48 bytes; without normals
    // and tangents it is 12 + 8 = 20.
    size_t Stride() const { return 12 + (normals ? 12 : 0) + 4 * words + (tangents ? 16 : 0); }
};

// The source alignment callers promise: 16 bytes for the 1- and 2-bone
// kernels with normals and two words, 8 with four words, otherwise only 4.
template <class Influence>
size_t SourceMisalignment(const SkinLayout& layout)
{
    if (std::is_same_v<Influence, BoneInfluence> || !layout.normals)
        return 4;
    // With normals and two words the stride is 32 or 48, so each vertex keeps the 16-byte
    // alignment of the first. Four words make it 40 or 56, which holds only 8.
    return layout.words == 4 ? 8 : 0;
}

// Builds random bones, influences and vertices, skins them with the reference functions, then runs
// the kernel on the same input and compares the bytes. The seed fixes all the random data, so a
// failure repeats.
template <class Influence>
void CheckSkinKernel(SkinKernel<Influence> kernel, SkinLayout layout, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int boneCount = 9;
    const size_t stride = layout.Stride();

    TestBuffer boneBuffer(boneCount * 64, 0);
    Matrix4x4f* bones = reinterpret_cast<Matrix4x4f*>(boneBuffer.data());
    for (int b = 0; b < boneCount; ++b)
        FillFloats(bones[b].m_Data, 16, rng);

    // A single vertex is both first and last. 37 is 9 * 4 + 1, so a loop working in groups of two
    // or four is left with a remainder.
    for (size_t vertexCount : {size_t(1), size_t(37)})
    {
        TestBuffer influenceBuffer(vertexCount * sizeof(Influence), 0);
        Influence* influences = reinterpret_cast<Influence*>(influenceBuffer.data());
        for (size_t v = 0; v < vertexCount; ++v)
            RandomInfluence(rng, boneCount, influences[v]);

        TestBuffer src(vertexCount * stride, SourceMisalignment<Influence>(layout));
        // Floats go in everywhere first and the raw words are put over them afterwards. That order
        // keeps the NaN patterns in the copied fields and out of the positions, normals and
        // tangent directions that are multiplied.
        for (size_t i = 0; i < vertexCount * stride; i += 4)
            PutFloat(src.data() + i, RandomFloat(rng));
        const size_t wordsOffset = 12 + (layout.normals ? 12 : 0);
        const size_t tangentOffset = wordsOffset + 4 * layout.words;
        for (size_t v = 0; v < vertexCount; ++v)
        {
            for (int w = 0; w < layout.words; ++w)
                PutWord(src.data() + v * stride + wordsOffset + 4 * w, RandomWord(rng));
            // The fourth tangent component is passed through rather than transformed, so it gets
            // arbitrary bits like the other copied words.
            if (layout.tangents)
                PutWord(src.data() + v * stride + tangentOffset + 12, RandomWord(rng));
        }

        std::vector<unsigned char> expected(vertexCount * stride);
        for (size_t v = 0; v < vertexCount; ++v)
        {
            const unsigned char* s = src.data() + v * stride;
            unsigned char* d = expected.data() + v * stride;
            float m[16];
            ReferenceBlend(bones, influences[v], m);
            ReferencePoint(m, s, d);
            if (layout.normals)
                ReferenceDirection(m, s + 12, d + 12);
            std::memcpy(d + wordsOffset, s + wordsOffset, 4 * layout.words);
            if (layout.tangents)
            {
                ReferenceDirection(m, s + tangentOffset, d + tangentOffset);
                std::memcpy(d + tangentOffset + 12, s + tangentOffset + 12, 4);
            }
        }

        // The destination starts 4 bytes past a 16-byte boundary, so a kernel that used 16-byte
        // aligned stores on it could fault.
        TestBuffer dst(vertexCount * stride, 4);
        kernel(bones, src.data(), src.data() + vertexCount * stride, influences, dst.data());
        // Compares bytes because a float comparison would reject a correctly copied NaN and would
        // accept -0 in place of 0.
        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), expected.size()), 0) << vertexCount << " vertices";
        EXPECT_TRUE(dst.TailIntact()) << "wrote past the last vertex";
    }
}

// Hides the influence type behind a std::function, which lets kernels with three different
// signatures share one table. Everything is captured by value, so the check can outlive this call.
template <class Influence>
std::function<void(uint32_t)> Skin(SkinKernel<Influence> kernel, bool normals, bool tangents, int words)
{
    return [=](uint32_t seed) { CheckSkinKernel<Influence>(kernel, SkinLayout{normals, tangents, words}, seed); };
}

struct NamedCheck
{
    const char* name;
    std::function<void(uint32_t)> run;
};
} // namespace

TEST(MatrixKernels, MatchPlainLoopsBitForBit)
{
    std::mt19937 rng(1);
    for (int i = 0; i < 500; ++i)
    {
        float a[16], b[16], expected[16], out[16];
        FillFloats(a, 16, rng);
        FillFloats(b, 16, rng);

        ReferenceMultiply(a, b, expected);
        MultiplyMatrices4x4_NEON(a, b, out);
        ASSERT_EQ(std::memcmp(out, expected, sizeof(out)), 0);

        TransposeMatrix4x4_NEON(a, out);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(out[c * 4 + r], a[r * 4 + c]);

        CopyMatrix_NEON(b, out);
        ASSERT_EQ(std::memcmp(out, b, sizeof(out)), 0);
    }
}

TEST(MatrixKernels, ArrayProducts)
{
    std::mt19937 rng(2);
    for (size_t count : {size_t(1), size_t(13)})
    {
        std::vector<float> base(16), a(16 * count), b(16 * count);
        FillFloats(base.data(), 16, rng);
        FillFloats(a.data(), a.size(), rng);
        FillFloats(b.data(), b.size(), rng);

        // Sized at exactly 64 bytes per matrix, so a write beyond the last product lands in the
        // sentinel bytes.
        TestBuffer out(count * 64, 0), outWithBase(count * 64, 0);
        MultiplyMatrixArray4x4_NEON(a.data(), b.data(), reinterpret_cast<float*>(out.data()), count);
        MultiplyMatrixArrayWithBase4x4_NEON(base.data(), a.data(), b.data(),
                                            reinterpret_cast<float*>(outWithBase.data()), count);
        for (size_t i = 0; i < count; ++i)
        {
            float ab[16], expected[16];
            ReferenceMultiply(&a[16 * i], &b[16 * i], ab);
            EXPECT_EQ(std::memcmp(out.data() + 64 * i, ab, 64), 0);
            // The grouping matters: (base * a) * b is equal in exact arithmetic but rounds
            // differently, and the byte comparison would fail.
            ReferenceMultiply(base.data(), ab, expected); // base * (a * b)
            EXPECT_EQ(std::memcmp(outWithBase.data() + 64 * i, expected, 64), 0);
        }
        EXPECT_TRUE(out.TailIntact());
        EXPECT_TRUE(outWithBase.TailIntact());
    }
}

TEST(MatrixKernels, ProductOrder)
{
    Matrix4x4f b;
    b.SetTRS(Vector3f(4, 5, 6), AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.7f), Vector3f(1, 2, 3));
    Matrix4x4f out;
    MultiplyMatrices4x4_NEON(Matrix4x4f::identity.m_Data, b.m_Data, out.m_Data);
    EXPECT_EQ(std::memcmp(out.m_Data, b.m_Data, 64), 0);

    // Translation * rotation: the rotation is applied first, so the translation stays.
    Matrix4x4f t, r;
    t.SetTranslate(Vector3f(1, 2, 3));
    QuaternionToMatrix4x4(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.0f), r);
    MultiplyMatrices4x4_NEON(t.m_Data, r.m_Data, out.m_Data);
    // In the opposite order the translation would be rotated about the y axis, changing its x and
    // z while y stayed 2.
    EXPECT_EQ(out.GetPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(out.GetAxisX(), r.GetAxisX());
}

TEST(SkinningKernels, AllEighteenMatchThePlainLoop)
{
    // Three influence types, three attribute sets (position, with normal, with normal and tangent)
    // and two word counts make 3 * 3 * 2 = 18 entries. The flags after each kernel are normals,
    // tangents and words, and must describe the vertex that kernel really reads.
    const NamedCheck kernels[] = {
        {"s_SkinVertices_NEON", Skin<int32_t>(s_SkinVertices_NEON, true, false, 2)},
        {"s_SkinVertices_Copy4Ints_NEON", Skin<int32_t>(s_SkinVertices_Copy4Ints_NEON, true, false, 4)},
        {"s_SkinVertices_NoNormals_NEON", Skin<int32_t>(s_SkinVertices_NoNormals_NEON, false, false, 2)},
        {"s_SkinVertices_NoNormals_Copy4Ints_NEON",
         Skin<int32_t>(s_SkinVertices_NoNormals_Copy4Ints_NEON, false, false, 4)},
        {"s_SkinVertices_Tangents_NEON", Skin<int32_t>(s_SkinVertices_Tangents_NEON, true, true, 2)},
        {"s_SkinVertices_Tangents_Copy4Ints_NEON",
         Skin<int32_t>(s_SkinVertices_Tangents_Copy4Ints_NEON, true, true, 4)},
        {"s_SkinVertices2Bones_NEON", Skin<BoneInfluence2>(s_SkinVertices2Bones_NEON, true, false, 2)},
        {"s_SkinVertices2Bones_Copy4Ints_NEON",
         Skin<BoneInfluence2>(s_SkinVertices2Bones_Copy4Ints_NEON, true, false, 4)},
        {"s_SkinVertices2Bones_NoNormals_NEON",
         Skin<BoneInfluence2>(s_SkinVertices2Bones_NoNormals_NEON, false, false, 2)},
        {"s_SkinVertices2Bones_NoNormals_Copy4Ints_NEON",
         Skin<BoneInfluence2>(s_SkinVertices2Bones_NoNormals_Copy4Ints_NEON, false, false, 4)},
        {"s_SkinVertices2Bones_Tangents_NEON", Skin<BoneInfluence2>(s_SkinVertices2Bones_Tangents_NEON, true, true, 2)},
        {"s_SkinVertices2Bones_Tangents_Copy4Ints_NEON",
         Skin<BoneInfluence2>(s_SkinVertices2Bones_Tangents_Copy4Ints_NEON, true, true, 4)},
        {"s_SkinVertices4Bones_NEON", Skin<BoneInfluence>(s_SkinVertices4Bones_NEON, true, false, 2)},
        {"s_SkinVertices4Bones_Copy4Ints_NEON",
         Skin<BoneInfluence>(s_SkinVertices4Bones_Copy4Ints_NEON, true, false, 4)},
        {"s_SkinVertices4Bones_NoNormals_NEON",
         Skin<BoneInfluence>(s_SkinVertices4Bones_NoNormals_NEON, false, false, 2)},
        {"s_SkinVertices4Bones_NoNormals_Copy4Ints_NEON",
         Skin<BoneInfluence>(s_SkinVertices4Bones_NoNormals_Copy4Ints_NEON, false, false, 4)},
        {"s_SkinVertices4Bones_Tangents_NEON", Skin<BoneInfluence>(s_SkinVertices4Bones_Tangents_NEON, true, true, 2)},
        {"s_SkinVertices4Bones_Tangents_Copy4Ints_NEON",
         Skin<BoneInfluence>(s_SkinVertices4Bones_Tangents_Copy4Ints_NEON, true, true, 4)},
    };
    // Seeds follow table position, 100 to 117, so inserting an entry changes the random data of
    // those after it.
    uint32_t seed = 100;
    for (const NamedCheck& k : kernels)
    {
        SCOPED_TRACE(k.name);
        k.run(seed++);
    }
}

TEST(SkinningKernels, TwoBoneBlendOfTranslations)
{
    alignas(16) Matrix4x4f bones[2];
    bones[0].SetTranslate(Vector3f(4, 0, 0));
    bones[1].SetTranslate(Vector3f(0, 8, 0));

    // position, normal, two words
    alignas(16) float src[8] = {1, 2, 3, 0, 0, 1, 0, 0};
    alignas(16) float dst[8] = {};
    BoneInfluence2 influence = {{0.25f, 0.75f}, {0, 1}};
    s_SkinVertices2Bones_NEON(bones, src, src + 8, &influence, dst);
    EXPECT_EQ(Vector3f(dst), Vector3f(2, 8, 3)); // p + 0.25 * (4, 0, 0) + 0.75 * (0, 8, 0)
    EXPECT_EQ(Vector3f(dst + 3), Vector3f(0, 0, 1)); // translation leaves the normal alone

    // Weights summing to 0.5 halve the position and the normal: no renormalisation.
    influence = {{0.25f, 0.25f}, {0, 1}};
    s_SkinVertices2Bones_NEON(bones, src, src + 8, &influence, dst);
    // The blend is 0.5 on the diagonal with translation 0.25 * (4, 0, 0) + 0.25 * (0, 8, 0) = (1,
    // 2, 0), so x is 0.5 * 1 + 1 and y is 0.5 * 2 + 2.
    EXPECT_EQ(Vector3f(dst), Vector3f(0.5f + 1.0f, 1.0f + 2.0f, 1.5f));
    EXPECT_EQ(Vector3f(dst + 3), Vector3f(0, 0, 0.5f));
}

namespace
{
// Source vertex: position, [normal], 4 bytes of padding, k words, tangent, 4 bytes of padding.
struct StridedLayout
{
    bool normals;
    bool tangents;
    int words;

    // The padding puts the words at 28 with a normal and at 16 without, so a kernel has to use the
    // word pointer it is given instead of assuming they follow the last attribute.
    size_t WordsOffset() const { return (normals ? 24 : 12) + 4; }
    size_t TangentOffset() const { return WordsOffset() + 4 * words; }
    // Room for the tangent is kept even when the layout has none. The smallest stride is 16 + 0 +
    // 16 + 4 = 36 bytes; a normal and five words make it 28 + 20 + 20 = 68.
    size_t SrcStride() const { return TangentOffset() + 16 + 4; }
    // The output has no padding: normal, tangent and five words pack into 24 + 20 + 16 = 60 bytes,
    // against 68 in the source.
    size_t DstStride() const { return (normals ? 24 : 12) + 4 * words + (tangents ? 16 : 0); }
};

void CheckStridedKernel(TransformVerticesStridedFunc kernel, StridedLayout layout, uint32_t seed)
{
    std::mt19937 rng(seed);
    Matrix4x4f m;
    FillFloats(m.m_Data, 16, rng);

    for (size_t vertexCount : {size_t(1), size_t(29)})
    {
        const size_t srcStride = layout.SrcStride();
        TestBuffer src(vertexCount * srcStride, 4);
        // Raw words cover the whole source first, padding included, and finite floats then replace
        // the fields that get multiplied. Padding that leaked into the output would show up as a
        // byte difference.
        for (size_t i = 0; i < vertexCount * srcStride; i += 4)
            PutWord(src.data() + i, RandomWord(rng));
        for (size_t v = 0; v < vertexCount; ++v)
        {
            unsigned char* s = src.data() + v * srcStride;
            for (int i = 0; i < 6; ++i)
                PutFloat(s + 4 * i, RandomFloat(rng));
            for (int i = 0; i < 3; ++i)
                PutFloat(s + layout.TangentOffset() + 4 * i, RandomFloat(rng));
        }

        const size_t dstStride = layout.DstStride();
        std::vector<unsigned char> expected(vertexCount * dstStride);
        for (size_t v = 0; v < vertexCount; ++v)
        {
            const unsigned char* s = src.data() + v * srcStride;
            unsigned char* d = expected.data() + v * dstStride;
            ReferencePoint(m.m_Data, s, d);
            // d moves on only past fields that were written, because the output is packed, while
            // the source is always addressed through the layout's offsets.
            d += 12;
            if (layout.normals)
            {
                ReferenceDirection(m.m_Data, s + 12, d);
                d += 12;
            }
            std::memcpy(d, s + layout.WordsOffset(), 4 * layout.words);
            d += 4 * layout.words;
            if (layout.tangents)
            {
                ReferenceDirection(m.m_Data, s + layout.TangentOffset(), d);
                std::memcpy(d + 12, s + layout.TangentOffset() + 12, 4);
            }
        }

        TestBuffer dst(vertexCount * dstStride, 4);
        // Words and tangent have their own start pointers, both advanced by the source stride. The
        // tangent pointer is null for layouts without one.
        kernel(src.data(), src.data() + vertexCount * srcStride, src.data() + layout.WordsOffset(), m, dst.data(),
               srcStride, layout.tangents ? src.data() + layout.TangentOffset() : nullptr);
        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), expected.size()), 0) << vertexCount << " vertices";
        EXPECT_TRUE(dst.TailIntact()) << "wrote past the last vertex";
    }
}
} // namespace

TEST(StridedTransformKernels, TableMatchesThePlainLoop)
{
    // Rows and columns are indexed below up to kTransformStridedRowCount and
    // kTransformStridedMaxExtraWords, so these dimensions must grow along with those constants.
    const TransformVerticesStridedFunc named[3][6] = {
        {s_TransformVertices_Strided_XYZ_0_NEON, s_TransformVertices_Strided_XYZ_1_NEON,
         s_TransformVertices_Strided_XYZ_2_NEON, s_TransformVertices_Strided_XYZ_3_NEON,
         s_TransformVertices_Strided_XYZ_4_NEON, s_TransformVertices_Strided_XYZ_5_NEON},
        {s_TransformVertices_Strided_XYZN_0_NEON, s_TransformVertices_Strided_XYZN_1_NEON,
         s_TransformVertices_Strided_XYZN_2_NEON, s_TransformVertices_Strided_XYZN_3_NEON,
         s_TransformVertices_Strided_XYZN_4_NEON, s_TransformVertices_Strided_XYZN_5_NEON},
        {s_TransformVertices_Strided_XYZNT_0_NEON, s_TransformVertices_Strided_XYZNT_1_NEON,
         s_TransformVertices_Strided_XYZNT_2_NEON, s_TransformVertices_Strided_XYZNT_3_NEON,
         s_TransformVertices_Strided_XYZNT_4_NEON, s_TransformVertices_Strided_XYZNT_5_NEON},
    };
    uint32_t seed = 200;
    for (int row = 0; row < kTransformStridedRowCount; ++row)
    {
        for (int k = 0; k <= kTransformStridedMaxExtraWords; ++k)
        {
            SCOPED_TRACE(testing::Message() << "row " << row << " k " << k);
            // Tells a misplaced table entry apart from a faulty kernel: this compares the function
            // pointer, the check below compares its output.
            EXPECT_EQ(s_TransformVertices_Strided_NEON[row][k], named[row][k]);
            // The >= gives normals to the XYZNT row too, and so relies on that row coming after
            // XYZN.
            StridedLayout layout{row >= kTransformStridedXYZN, row == kTransformStridedXYZNT, k};
            CheckStridedKernel(s_TransformVertices_Strided_NEON[row][k], layout, seed++);
        }
    }
}

TEST(StridedTransformKernels, PositionAndThreeWordsPackInto24Bytes)
{
    // 36-byte source: position, a colour and one uv set, then 12 bytes the kernel must skip.
    float src[2][9];
    uint32_t words[3] = {0xFF00FF00u, 0x3F800000u, 0x7FA00001u};
    for (int v = 0; v < 2; ++v)
    {
        src[v][0] = float(v + 1);
        src[v][1] = 2.0f;
        src[v][2] = 3.0f;
        std::memcpy(&src[v][3], words, sizeof(words));
        for (int i = 6; i < 9; ++i)
            src[v][i] = -1.0f;
    }
    Matrix4x4f m;
    m.SetTranslate(Vector3f(10, 20, 30));
    unsigned char dst[2 * 24 + 4];
    std::memset(dst, kSentinel, sizeof(dst));
    // The end pointer is 2 * 9 floats, or 72 bytes, past the start, which is two strides of 36.
    s_TransformVertices_Strided_XYZ_3_NEON(src[0], src[0] + 2 * 9, &src[0][3], m, dst, 36);

    float p[3];
    // Reads the second vertex, found at byte 24 only if the kernel packed its output. Its source
    // position (2, 2, 3) plus (10, 20, 30) gives (12, 22, 33).
    std::memcpy(p, dst + 24, sizeof(p));
    EXPECT_EQ(Vector3f(p), Vector3f(12, 22, 33));
    EXPECT_EQ(std::memcmp(dst + 24 + 12, words, sizeof(words)), 0);
    EXPECT_EQ(dst[48], kSentinel);
}
