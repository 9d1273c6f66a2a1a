/*
 * Multiplies, copies and transposes 4x4 float matrices, and runs vertex streams through matrices
 * on the CPU. Two templates do the vertex work: one blends a matrix for each vertex from its bone
 * influences, the other applies a single matrix to an interleaved source and packs the result.
 * Layout choices are template arguments, so the packed offsets are compile-time constants and the
 * loops carry no layout branches; macros then stamp out one named function per combination. Fields
 * of a vertex are written in ascending order, because a 16-byte store of a triple spills into the
 * next field and the following write must repair it.
 */
#include "Runtime/Math/SimdKernels.h"
#include "Runtime/Math/SimdInline.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// SSE2 versions of the vector-unit kernels, on the blocks of SimdInline.h:
// results equal a plain float loop bit for bit. Vertex data is accessed
// unaligned, and never outside the vertex being processed, so nothing is
// touched outside [source, end) and the destination range.

namespace
{
using simd::Columns;
using simd::LoadColumns;
using simd::Splat;
using simd::TransformDirection;
using simd::TransformPoint;

inline __m128 Load4(const float* p)
{
    return _mm_loadu_ps(p);
}

inline void Store4(float* p, __m128 v)
{
    _mm_storeu_ps(p, v);
}

// A hint only: prefetching never faults, even past the end of a stream.
inline void PrefetchAhead(const void* p)
{
    // The address is computed as an integer because pointer arithmetic past the end of the buffer
    // would be undefined even without a read. With 32-byte vertices, 256 bytes is eight vertices
    // ahead.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + 256), _MM_HINT_T0);
}

// Reads a float triple into lanes 0-2. kWide reads 16 bytes, for triples
// that are followed by at least one more word of the same vertex.
template <bool kWide>
inline __m128 LoadTriple(const unsigned char* p)
{
    // Lane 3 differs between the two forms: the wide one leaves the following word of the vertex
    // there, the narrow one leaves 0. Code that uses the result must not depend on that lane.
    if constexpr (kWide)
    {
        return _mm_loadu_ps(reinterpret_cast<const float*>(p));
    }
    else
    {
        // Copying exactly 12 bytes keeps the read inside the triple, which matters when it is the
        // last field before the end of the buffer.
        float v[3];
        std::memcpy(v, p, sizeof(v));
        return _mm_setr_ps(v[0], v[1], v[2], 0.0f);
    }
}

// Writes lanes 0-2. kWide writes 16 bytes, for triples followed by a field of
// the same vertex that is written afterwards; otherwise nothing past the triple.
template <bool kWide>
inline void StoreTriple(unsigned char* p, __m128 v)
{
    if constexpr (kWide)
    {
        _mm_storeu_ps(reinterpret_cast<float*>(p), v);
    }
    else
    {
        // All four lanes go to a local first, so that only 12 bytes reach the destination. A
        // direct 16-byte store would overwrite the start of the next vertex, or run past the
        // buffer after the last one.
        float tmp[4];
        _mm_storeu_ps(tmp, v);
        std::memcpy(p, tmp, 3 * sizeof(float));
    }
}

// out column j = a.col0*b(0,j) + a.col1*b(1,j) + a.col2*b(2,j) + a.col3*b(3,j).
inline void Multiply(const Columns& a, const float* b, float* out)
{
    // Column j of the result needs only column j of b, so each pass reads b[4j..4j+3] and writes
    // out[4j..4j+3]; j = 1 covers floats 4 to 7. The sums run strictly left to right, and
    // regrouping them or fusing multiply and add could change the rounding and break the
    // bit-for-bit match with the plain loop.
    for (int j = 0; j < 4; ++j)
    {
        const float* bj = b + 4 * j;
        __m128 r = _mm_mul_ps(a.c0, Splat(bj[0]));
        r = _mm_add_ps(r, _mm_mul_ps(a.c1, Splat(bj[1])));
        r = _mm_add_ps(r, _mm_mul_ps(a.c2, Splat(bj[2])));
        r = _mm_add_ps(r, _mm_mul_ps(a.c3, Splat(bj[3])));
        Store4(out + 4 * j, r);
    }
}
} // namespace

// ---- Matrix kernels ----

void CopyMatrix_NEON(const float* src, float* dst)
{
    Columns m = LoadColumns(src);
    Store4(dst, m.c0);
    Store4(dst + 4, m.c1);
    Store4(dst + 8, m.c2);
    Store4(dst + 12, m.c3);
}

void TransposeMatrix4x4_NEON(const float* src, float* dst)
{
    Columns m = LoadColumns(src);
    // The macro rewrites the four registers in place, turning columns into rows. In column-major
    // terms src[4c + r] lands in dst[4r + c]: src[12], the x translation, ends up in dst[3].
    _MM_TRANSPOSE4_PS(m.c0, m.c1, m.c2, m.c3);
    Store4(dst, m.c0);
    Store4(dst + 4, m.c1);
    Store4(dst + 8, m.c2);
    Store4(dst + 12, m.c3);
}

void MultiplyMatrices4x4_NEON(const float* a, const float* b, float* out)
{
    Multiply(LoadColumns(a), b, out);
}

void MultiplyMatrixArray4x4_NEON(const float* a, const float* b, float* out, size_t count)
{
    // Matrices are packed 16 floats apart in all three arrays. A count of 0 would simply write
    // nothing.
    for (size_t i = 0; i < count; ++i)
        Multiply(LoadColumns(a + 16 * i), b + 16 * i, out + 16 * i);
}

void MultiplyMatrixArrayWithBase4x4_NEON(const float* base, const float* a, const float* b, float* out, size_t count)
{
    // The base is the same for the whole array, so its columns are loaded once outside the loop.
    Columns baseColumns = LoadColumns(base);
    for (size_t i = 0; i < count; ++i)
    {
        // a * b is formed first and then multiplied by the base from the left. Folding base * a
        // first would be equal on paper but round differently, so the grouping is part of the
        // result.
        float temp[16];
        Multiply(LoadColumns(a + 16 * i), b + 16 * i, temp);
        Multiply(baseColumns, temp, out + 16 * i);
    }
}

// ---- Skinning ----

namespace
{
using simd::BlendBones;

// Deforms a tangent's xyz by the 3x3 block and copies its w bit for bit.
inline void TransformTangent(const Columns& m, const unsigned char* src, unsigned char* dst)
{
    // The load and the store both span the tangent's full 16 bytes, so neither leaves the field.
    // The store also overwrites w with lane 3 of the transformed vector, which is why the original
    // w has to be copied after it, not before.
    __m128 t = _mm_loadu_ps(reinterpret_cast<const float*>(src));
    _mm_storeu_ps(reinterpret_cast<float*>(dst), TransformDirection(m, t));
    std::memcpy(dst + 12, src + 12, 4);
}

// Shared body of the skinning kernels. Source and destination have the same layout, so one stride
// and one set of offsets serve both. With normals, tangents and two words the stride is 12 + 12 +
// 8 + 16 = 48, the words start at 24 and the tangent at 32. The Influence type settles how many
// bones are blended; for int32_t the record is just one bone index.
template <class Influence, bool kNormals, bool kTangents, int kWords>
void SkinVertices(const Matrix4x4f* bones, const void* srcBegin, const void* srcEnd, const Influence* influences,
                  void* dstBegin)
{
    constexpr size_t kStride = 12 + (kNormals ? 12 : 0) + 4 * kWords + (kTangents ? 16 : 0);
    constexpr size_t kWordsOffset = 12 + (kNormals ? 12 : 0);
    constexpr size_t kTangentOffset = kWordsOffset + 4 * kWords;

    const unsigned char* src = static_cast<const unsigned char*>(srcBegin);
    const unsigned char* end = static_cast<const unsigned char*>(srcEnd);
    unsigned char* dst = static_cast<unsigned char*>(dstBegin);

    // The range must be a whole number of strides, since the test looks only at where a vertex
    // starts: 40 bytes at a stride of 32 would process two full vertices. An empty range does
    // nothing. Influences advance one record per vertex, in step with the stream.
    for (; src < end; src += kStride, dst += kStride, ++influences)
    {
        PrefetchAhead(src);

        Columns m = BlendBones(bones, influences);

        // In these layouts the position and the normal are always followed by
        // at least two more words of the same vertex, so they move four lanes
        // wide; the lane past each triple is written again with its real value.
        StoreTriple<true>(dst, TransformPoint(m, LoadTriple<true>(src)));
        // This must follow the position store, whose fourth lane has just landed on the
        // destination normal's x. Source and destination therefore cannot be the same buffer: that
        // store would destroy the normal before it is read here.
        if constexpr (kNormals)
            StoreTriple<true>(dst + 12, TransformDirection(m, LoadTriple<true>(src + 12)));
        // Besides carrying the words over, this repairs the first of them, which the preceding
        // wide store has overwritten. Moving it before that store would corrupt the word.
        std::memcpy(dst + kWordsOffset, src + kWordsOffset, 4 * kWords);
        if constexpr (kTangents)
            TransformTangent(m, src + kTangentOffset, dst + kTangentOffset);
    }
}
} // namespace

// The parameter list must stay identical to the declaring macro in the header; a different one
// would define a separate overload and leave the declared function without a body.
#define VELTO_DEFINE_SKIN_KERNEL(name, Influence, normals, tangents, words)                                            \
    void name(const Matrix4x4f* bones, const void* srcVertices, const void* srcVerticesEnd,                            \
              const Influence* influences, void* dstVertices)                                                          \
    {                                                                                                                  \
        SkinVertices<Influence, normals, tangents, words>(bones, srcVertices, srcVerticesEnd, influences,              \
                                                          dstVertices);                                                \
    }

// The flags are normals, tangents and copied words, and they must agree with the layout promised
// by the name. A wrong flag still compiles but shifts the offsets and the stride.
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices_NEON, int32_t, true, false, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices_Copy4Ints_NEON, int32_t, true, false, 4)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices_NoNormals_NEON, int32_t, false, false, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices_NoNormals_Copy4Ints_NEON, int32_t, false, false, 4)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices_Tangents_NEON, int32_t, true, true, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices_Tangents_Copy4Ints_NEON, int32_t, true, true, 4)

VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices2Bones_NEON, BoneInfluence2, true, false, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices2Bones_Copy4Ints_NEON, BoneInfluence2, true, false, 4)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices2Bones_NoNormals_NEON, BoneInfluence2, false, false, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices2Bones_NoNormals_Copy4Ints_NEON, BoneInfluence2, false, false, 4)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices2Bones_Tangents_NEON, BoneInfluence2, true, true, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices2Bones_Tangents_Copy4Ints_NEON, BoneInfluence2, true, true, 4)

VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices4Bones_NEON, BoneInfluence, true, false, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices4Bones_Copy4Ints_NEON, BoneInfluence, true, false, 4)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices4Bones_NoNormals_NEON, BoneInfluence, false, false, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices4Bones_NoNormals_Copy4Ints_NEON, BoneInfluence, false, false, 4)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices4Bones_Tangents_NEON, BoneInfluence, true, true, 2)
VELTO_DEFINE_SKIN_KERNEL(s_SkinVertices4Bones_Tangents_Copy4Ints_NEON, BoneInfluence, true, true, 4)

#undef VELTO_DEFINE_SKIN_KERNEL

// ---- Strided transforms ----

namespace
{
// Shared body of the strided kernels. The source stride is a runtime value, while the destination
// is packed from the template arguments: XYZN with three words gives 12 + 12 + 12 = 36 bytes per
// vertex. The vertex count is the byte range divided by srcStride, so the stride must not be zero;
// 96 bytes at a stride of 32 gives three vertices.
template <bool kNormals, bool kTangents, int kWords>
void TransformVerticesStrided(const void* srcPositions, const void* srcEnd, const void* srcExtra,
                              const Matrix4x4f& matrix, void* dstBegin, size_t srcStride, const void* srcTangents)
{
    constexpr size_t kWordsOffset = 12 + (kNormals ? 12 : 0);
    constexpr size_t kTangentOffset = kWordsOffset + 4 * kWords;
    constexpr size_t kDstStride = kTangentOffset + (kTangents ? 16 : 0);
    // A wide store is allowed only if a later field of the same vertex covers the spilled word.
    // Positions alone, or a normal with nothing after it, end the packed vertex and take the
    // 12-byte store.
    constexpr bool kDstPositionWide = kNormals || kWords > 0 || kTangents;
    constexpr bool kDstNormalWide = kWords > 0 || kTangents;

    const Columns m = LoadColumns(matrix.m_Data);
    const unsigned char* pos = static_cast<const unsigned char*>(srcPositions);
    const unsigned char* extra = static_cast<const unsigned char*>(srcExtra);
    const unsigned char* tangent = static_cast<const unsigned char*>(srcTangents);
    unsigned char* dst = static_cast<unsigned char*>(dstBegin);
    // The extra and tangent pointers sit inside the vertex, so advance by index
    // rather than walking them past the end of the buffer.
    const size_t count = static_cast<size_t>(static_cast<const unsigned char*>(srcEnd) - pos) / srcStride;

    for (size_t i = 0; i < count; ++i, dst += kDstStride)
    {
        const size_t offset = i * srcStride;
        PrefetchAhead(pos + offset);

        // Wide where another field of the same vertex follows: the source
        // normal follows the position; the destination packs words or a
        // tangent after the normal.
        StoreTriple<kDstPositionWide>(dst, TransformPoint(m, LoadTriple<kNormals>(pos + offset)));
        // The normal is read narrow because it may be the last field of the source vertex; the
        // extra words are reached through their own pointer and need not follow it.
        if constexpr (kNormals)
            StoreTriple<kDstNormalWide>(dst + 12, TransformDirection(m, LoadTriple<false>(pos + offset + 12)));
        // With no extra words this is compiled out and srcExtra is never read. Otherwise srcExtra
        // points at the first vertex's words and moves by the same stride as the position.
        if constexpr (kWords > 0)
            std::memcpy(dst + kWordsOffset, extra + offset, 4 * kWords);
        if constexpr (kTangents)
            TransformTangent(m, tangent + offset, dst + kTangentOffset);
    }
}
} // namespace

#define VELTO_DEFINE_STRIDED_KERNEL(name, normals, tangents, words)                                                    \
    void name(const void* srcPositions, const void* srcEnd, const void* srcExtra, const Matrix4x4f& matrix, void* dst, \
              size_t srcStride, const void* srcTangents)                                                               \
    {                                                                                                                  \
        TransformVerticesStrided<normals, tangents, words>(srcPositions, srcEnd, srcExtra, matrix, dst, srcStride,     \
                                                           srcTangents);                                               \
    }

// The numeric suffix equals the last argument, and the table below relies on it: row 1, column 3
// must be the XYZN form with three words.
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_0_NEON, false, false, 0)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_1_NEON, false, false, 1)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_2_NEON, false, false, 2)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_3_NEON, false, false, 3)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_4_NEON, false, false, 4)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_5_NEON, false, false, 5)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_0_NEON, true, false, 0)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_1_NEON, true, false, 1)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_2_NEON, true, false, 2)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_3_NEON, true, false, 3)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_4_NEON, true, false, 4)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_5_NEON, true, false, 5)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_0_NEON, true, true, 0)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_1_NEON, true, true, 1)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_2_NEON, true, true, 2)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_3_NEON, true, true, 3)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_4_NEON, true, true, 4)
VELTO_DEFINE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_5_NEON, true, true, 5)

#undef VELTO_DEFINE_STRIDED_KERNEL

const TransformVerticesStridedFunc
    s_TransformVertices_Strided_NEON[kTransformStridedRowCount][kTransformStridedMaxExtraWords + 1] = {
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
