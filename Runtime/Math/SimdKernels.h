#pragma once
// Bulk matrix and vertex kernels: 4x4 products and copies, CPU skinning of
// vertex streams by 1, 2 or 4 bones, and strided vertex transforms. The names
// keep the vector-unit suffix that callers know them by; on this machine they
// are SSE2 code with the same contracts.
//
// The kernels trust their inputs: bone indices must lie within the bone
// matrix array, destinations must not overlap sources, counts are at least 1.
// They do not allocate, validate or log, and keep no state.
//
// Alignment the callers guarantee (and the kernels assume nothing beyond it):
// bone matrix arrays and the 4-bone influence array are 16-byte aligned;
// vertex streams and single matrices carry only float alignment.

#include "Runtime/Math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>

// ---- Matrix kernels (16 floats, column-major) ----

void CopyMatrix_NEON(const float* src, float* dst);
void TransposeMatrix4x4_NEON(const float* src, float* dst);
// out = a * b (b applied first); out must not alias a or b.
void MultiplyMatrices4x4_NEON(const float* a, const float* b, float* out);
// out[i] = a[i] * b[i] for i < count (count >= 1).
void MultiplyMatrixArray4x4_NEON(const float* a, const float* b, float* out, size_t count);
// out[i] = base * (a[i] * b[i]) for i < count (count >= 1): skin matrices from
// world-to-root, bone local-to-world and bind poses.
void MultiplyMatrixArrayWithBase4x4_NEON(const float* base, const float* a, const float* b, float* out, size_t count);

// ---- Skinning kernels ----
//
// Arguments: bone matrices (16-byte aligned, 64 bytes apart), source first
// vertex, source end (first + count * stride), one influence record per
// vertex, destination (same layout). Layouts, K = 2 copied words (K = 4 with
// _Copy4Ints):
//   plain:      position, normal, K words            32 / 40 bytes
//   _NoNormals: position, K words                    20 / 28 bytes
//   _Tangents:  position, normal, K words, tangent   48 / 56 bytes
// M = sum of weight * bone[index] (weights used as stored); position' =
// M * (p, 1); normal' and tangent.xyz' = 3x3 block of M times them, not
// renormalised; the K words and tangent w are copied bit for bit.

// The one definition of both influence records: meshes store and serialize
// the four-bone one (LodMesh.h gives its transfer), the kernels read both.
// The two-bone table holds the first two weights divided by their sum.
struct BoneInfluence2
{
    float weight[2] = {0.0f, 0.0f};
    int32_t boneIndex[2] = {0, 0};
};

struct BoneInfluence
{
    float weight[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t boneIndex[4] = {0, 0, 0, 0};
};

#define VELTO_DECLARE_SKIN_KERNEL(name, InfluenceType)                                                                 \
    void name(const Matrix4x4f* bones, const void* srcVertices, const void* srcVerticesEnd,                            \
              const InfluenceType* influences, void* dstVertices)

VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices_NEON, int32_t);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices_Copy4Ints_NEON, int32_t);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices_NoNormals_NEON, int32_t);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices_NoNormals_Copy4Ints_NEON, int32_t);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices_Tangents_NEON, int32_t);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices_Tangents_Copy4Ints_NEON, int32_t);

VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices2Bones_NEON, BoneInfluence2);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices2Bones_Copy4Ints_NEON, BoneInfluence2);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices2Bones_NoNormals_NEON, BoneInfluence2);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices2Bones_NoNormals_Copy4Ints_NEON, BoneInfluence2);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices2Bones_Tangents_NEON, BoneInfluence2);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices2Bones_Tangents_Copy4Ints_NEON, BoneInfluence2);

VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices4Bones_NEON, BoneInfluence);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices4Bones_Copy4Ints_NEON, BoneInfluence);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices4Bones_NoNormals_NEON, BoneInfluence);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices4Bones_NoNormals_Copy4Ints_NEON, BoneInfluence);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices4Bones_Tangents_NEON, BoneInfluence);
VELTO_DECLARE_SKIN_KERNEL(s_SkinVertices4Bones_Tangents_Copy4Ints_NEON, BoneInfluence);

#undef VELTO_DECLARE_SKIN_KERNEL

// ---- Strided transform kernels ----
//
// Per vertex of an interleaved source (all pointers advance by srcStride):
// position at srcPositions (the XYZN and XYZNT forms read the normal right
// after it), k four-byte words at srcExtra, and for XYZNT a tangent (4 floats)
// at srcTangents. The destination is packed: position, normal, the k words,
// tangent. position' = M * (p, 1); normal' and tangent.xyz' = 3x3 block times
// them (not renormalised); the words and tangent w are copied bit for bit.
// srcEnd = srcPositions + count * srcStride. The XYZ and XYZN forms ignore
// srcTangents, so that all 18 share one pointer type.

typedef void (*TransformVerticesStridedFunc)(const void* srcPositions, const void* srcEnd, const void* srcExtra,
                                             const Matrix4x4f& matrix, void* dst, size_t srcStride,
                                             const void* srcTangents);

#define VELTO_DECLARE_STRIDED_KERNEL(name)                                                                             \
    void name(const void* srcPositions, const void* srcEnd, const void* srcExtra, const Matrix4x4f& matrix, void* dst, \
              size_t srcStride, const void* srcTangents = nullptr)

VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_0_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_1_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_2_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_3_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_4_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZ_5_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_0_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_1_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_2_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_3_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_4_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZN_5_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_0_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_1_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_2_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_3_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_4_NEON);
VELTO_DECLARE_STRIDED_KERNEL(s_TransformVertices_Strided_XYZNT_5_NEON);

#undef VELTO_DECLARE_STRIDED_KERNEL

// Rows of the kernel table, picked by the channels present.
enum TransformVerticesStridedRow
{
    kTransformStridedXYZ = 0, // positions only
    kTransformStridedXYZN = 1, // positions and normals
    kTransformStridedXYZNT = 2, // positions, normals and tangents
    kTransformStridedRowCount = 3
};
constexpr int kTransformStridedMaxExtraWords = 5;

// [row][k]: k = extra words (1 for a colour, plus 2 per texture-coordinate set).
extern const TransformVerticesStridedFunc s_TransformVertices_Strided_NEON[kTransformStridedRowCount]
                                                                          [kTransformStridedMaxExtraWords + 1];
