#include "Runtime/Filters/Deformation/SkinMesh.h"

#include "Runtime/Math/SimdInline.h"
#include "Runtime/Math/SimdKernels.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace
{
inline __m128 LoadTriple(const unsigned char* p)
{
    float v[3];
    std::memcpy(v, p, sizeof(v));
    return _mm_setr_ps(v[0], v[1], v[2], 0.0f);
}

inline void StoreTriple(unsigned char* p, __m128 v, float* out)
{
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    std::memcpy(p, lanes, 3 * sizeof(float));
    if (out)
        std::memcpy(out, lanes, 3 * sizeof(float));
}

// The copied block (colour and texture coordinates, 4 to 20 bytes): two
// fixed-size copies that meet or overlap in the middle cover any length from
// one to two times their size, within the block, without a loop.
inline void CopyBlock(unsigned char* dst, const unsigned char* src, size_t size)
{
    if (size >= 16 && size <= 32)
    {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + size - 16, src + size - 16, 16);
    }
    else if (size >= 8 && size < 16)
    {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + size - 8, src + size - 8, 8);
    }
    else if (size >= 4 && size < 8)
    {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + size - 4, src + size - 4, 4);
    }
    else
    {
        // Longer than two halves reach, or shorter than 4 (0 copies nothing).
        std::memcpy(dst, src, size);
    }
}

// Every layout: position, then the normal, the copied block and the tangent
// where present; the box grows by each position when wanted. The arithmetic
// is the kernels' (SimdInline.h), so both give bit-equal results; nothing is
// read or written outside the vertex's own bytes.
template <class Influence, bool kBounds>
void SkinPlain(const SkinMeshInfo& info, MinMaxBox& box)
{
    const auto* src = static_cast<const unsigned char*>(info.source);
    auto* dst = static_cast<unsigned char*>(info.destination);
    const auto* influences = static_cast<const Influence*>(info.influences);
    // Without normals the tangent is neither deformed nor copied.
    const bool tangents = info.hasNormals && info.hasTangents;
    const size_t copySize = info.copySize > 0 ? size_t(info.copySize) : 0;
    simd::Columns m{};
    const Influence* blended = nullptr;
    for (int32_t v = 0; v < info.vertexCount; ++v, src += info.sourceStride, dst += info.destinationStride)
    {
        __builtin_prefetch(src + 256);
        // Neighbouring vertices often carry the same record (the four corners
        // of a batched sprite's quad): the blend is then the same one again.
        const Influence* influence = influences + v;
        if (!blended || std::memcmp(blended, influence, sizeof(Influence)) != 0)
        {
            m = simd::BlendBones(info.skinMatrices, influence);
            blended = influence;
        }
        float position[3];
        StoreTriple(dst, simd::TransformPoint(m, LoadTriple(src)), kBounds ? position : nullptr);
        if (info.hasNormals)
            StoreTriple(dst + info.normalOffset, simd::TransformDirection(m, LoadTriple(src + info.normalOffset)),
                        nullptr);
        CopyBlock(dst + info.copyOffset, src + info.copyOffset, copySize);
        if (tangents)
        {
            StoreTriple(dst + info.tangentOffset, simd::TransformDirection(m, LoadTriple(src + info.tangentOffset)),
                        nullptr);
            std::memcpy(dst + info.tangentOffset + 12, src + info.tangentOffset + 12, 4);
        }
        if constexpr (kBounds)
        {
            Vector3f p;
            std::memcpy(&p, position, sizeof(position));
            box.EncapsulatePoint(p);
        }
    }
}

using Int32Kernel = void (*)(const Matrix4x4f*, const void*, const void*, const int32_t*, void*);
using Bones2Kernel = void (*)(const Matrix4x4f*, const void*, const void*, const BoneInfluence2*, void*);
using Bones4Kernel = void (*)(const Matrix4x4f*, const void*, const void*, const BoneInfluence*, void*);

// [positions only, normals, normals and tangents][two words, four words]
constexpr Int32Kernel kKernels1[3][2] = {
    {s_SkinVertices_NoNormals_NEON, s_SkinVertices_NoNormals_Copy4Ints_NEON},
    {s_SkinVertices_NEON, s_SkinVertices_Copy4Ints_NEON},
    {s_SkinVertices_Tangents_NEON, s_SkinVertices_Tangents_Copy4Ints_NEON},
};
constexpr Bones2Kernel kKernels2[3][2] = {
    {s_SkinVertices2Bones_NoNormals_NEON, s_SkinVertices2Bones_NoNormals_Copy4Ints_NEON},
    {s_SkinVertices2Bones_NEON, s_SkinVertices2Bones_Copy4Ints_NEON},
    {s_SkinVertices2Bones_Tangents_NEON, s_SkinVertices2Bones_Tangents_Copy4Ints_NEON},
};
constexpr Bones4Kernel kKernels4[3][2] = {
    {s_SkinVertices4Bones_NoNormals_NEON, s_SkinVertices4Bones_NoNormals_Copy4Ints_NEON},
    {s_SkinVertices4Bones_NEON, s_SkinVertices4Bones_Copy4Ints_NEON},
    {s_SkinVertices4Bones_Tangents_NEON, s_SkinVertices4Bones_Tangents_Copy4Ints_NEON},
};

// The kernels derive offsets and stride from their layout; a record they
// would walk differently (a tangent left in a stream without normals, a
// copied block that is not 2 or 4 words) takes the plain loop.
bool KernelFits(const SkinMeshInfo& info, int& row, int& words)
{
    if (info.vertexCount < 1 || (info.copySize != 8 && info.copySize != 16))
        return false;
    row = !info.hasNormals ? 0 : (info.hasTangents ? 2 : 1);
    words = info.copySize == 8 ? 0 : 1;
    const int32_t copyOffset = info.hasNormals ? 24 : 12;
    const int32_t stride = copyOffset + info.copySize + (row == 2 ? 16 : 0);
    const bool offsetsFit = info.copyOffset == copyOffset && (!info.hasNormals || info.normalOffset == 12) &&
                            (row != 2 || info.tangentOffset == copyOffset + info.copySize);
    return offsetsFit && info.sourceStride == stride && info.destinationStride == stride;
}

void Prefetch(const SkinMeshInfo& info)
{
    const auto* matrices = reinterpret_cast<const unsigned char*>(info.skinMatrices);
    const size_t matrixBytes = std::min<size_t>(size_t(info.boneCount) * 64, 4096);
    for (size_t b = 0; b < matrixBytes; b += 32)
        __builtin_prefetch(matrices + b);
    const auto* src = static_cast<const unsigned char*>(info.source);
    const size_t sourceBytes = std::min<size_t>(size_t(info.sourceStride) * size_t(info.vertexCount - 1), 512);
    for (size_t b = 0; b < sourceBytes; b += 32)
        __builtin_prefetch(src + info.sourceStride + b);
}

template <class Influence, class Kernel>
void Run(const SkinMeshInfo& info, const Kernel (&kernels)[3][2])
{
    MinMaxBox box;
    if (info.boundsOut)
    {
        SkinPlain<Influence, true>(info, box);
        info.boundsOut->SetCenterAndExtent((box.m_Min + box.m_Max) * 0.5f, (box.m_Max - box.m_Min) * 0.5f);
        return;
    }
    int row = 0, words = 0;
    if (KernelFits(info, row, words))
    {
        Prefetch(info);
        const auto* src = static_cast<const unsigned char*>(info.source);
        kernels[row][words](info.skinMatrices, src, src + size_t(info.sourceStride) * size_t(info.vertexCount),
                            static_cast<const Influence*>(info.influences), info.destination);
        return;
    }
    SkinPlain<Influence, false>(info, box);
}
} // namespace

void DispatchSkinVariant(SkinMeshInfo& info)
{
    switch (info.bonesPerVertex)
    {
    case 1: Run<int32_t>(info, kKernels1); break;
    case 2: Run<BoneInfluence2>(info, kKernels2); break;
    case 4: Run<BoneInfluence>(info, kKernels4); break;
    default:
        // No routine: the destination is not written. The caller decides
        // bones per vertex, so this is a caller's fault, not data.
        break;
    }
}

void SkinMesh(SkinMeshInfo& info)
{
    // Up to 30 bones the matrices live on the stack: no allocation per job.
    constexpr size_t kStackBytes = 2000;
    alignas(32) unsigned char stackBlock[kStackBytes];
    const size_t size = size_t(info.boneCount) * 64 + 31;
    unsigned char* heapBlock = nullptr;
    unsigned char* block = stackBlock;
    if (size >= kStackBytes && info.boneCount != 0)
    {
        heapBlock = new (std::nothrow) unsigned char[size];
        if (!heapBlock)
            return;
        block = heapBlock;
    }
    auto* skin = reinterpret_cast<Matrix4x4f*>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t(31));
    if (info.boneCount > 0 && info.bindPoses)
        MultiplyMatrixArrayWithBase4x4_NEON(info.rootMatrix.m_Data, info.boneMatrices[0].m_Data,
                                            info.bindPoses[0].m_Data, skin[0].m_Data, size_t(info.boneCount));
    else
        for (int32_t b = 0; b < info.boneCount; ++b)
            MultiplyMatrices4x4_NEON(info.rootMatrix.m_Data, info.boneMatrices[b].m_Data, skin[b].m_Data);
    info.skinMatrices = skin;
    DispatchSkinVariant(info);
    info.skinMatrices = nullptr;
    delete[] heapBlock;
}
