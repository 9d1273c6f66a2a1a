#include "Runtime/Filters/Deformation/SkinMesh.h"

#include "Runtime/Math/SimdKernels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The blended matrix, summed in the kernels' order so that the plain loops
// and the kernels give bit-equal results.
struct Blended
{
    float c[16];
};

inline void Blend(const Matrix4x4f* skin, const int32_t* influence, Blended& out)
{
    std::memcpy(out.c, skin[*influence].m_Data, sizeof(out.c));
}

inline void Blend(const Matrix4x4f* skin, const BoneInfluence2* influence, Blended& out)
{
    const float* m0 = skin[influence->boneIndex[0]].m_Data;
    const float* m1 = skin[influence->boneIndex[1]].m_Data;
    for (int i = 0; i < 16; ++i)
        out.c[i] = m0[i] * influence->weight[0] + m1[i] * influence->weight[1];
}

inline void Blend(const Matrix4x4f* skin, const BoneInfluence* influence, Blended& out)
{
    const float* m0 = skin[influence->boneIndex[0]].m_Data;
    for (int i = 0; i < 16; ++i)
        out.c[i] = m0[i] * influence->weight[0];
    for (int n = 1; n < 4; ++n)
    {
        const float* m = skin[influence->boneIndex[n]].m_Data;
        for (int i = 0; i < 16; ++i)
            out.c[i] = out.c[i] + m[i] * influence->weight[n];
    }
}

// (c0 * x + c1 * y) + c2 * z, plus c3 for a point.
inline void TransformDirection(const Blended& m, const float* in, float* out)
{
    float v[3];
    std::memcpy(v, in, sizeof(v));
    for (int r = 0; r < 3; ++r)
        out[r] = (m.c[r] * v[0] + m.c[4 + r] * v[1]) + m.c[8 + r] * v[2];
}

inline void TransformPoint(const Blended& m, const float* in, float* out)
{
    TransformDirection(m, in, out);
    for (int r = 0; r < 3; ++r)
        out[r] = out[r] + m.c[12 + r];
}

// Every layout: position, then the normal, the copied block and the tangent
// where present; the box grows by each position when wanted.
template <class Influence, bool kBounds>
void SkinPlain(const SkinMeshInfo& info, MinMaxBox& box)
{
    const auto* src = static_cast<const unsigned char*>(info.source);
    auto* dst = static_cast<unsigned char*>(info.destination);
    const auto* influences = static_cast<const Influence*>(info.influences);
    // Without normals the tangent is neither deformed nor copied.
    const bool tangents = info.hasNormals && info.hasTangents;
    for (int32_t v = 0; v < info.vertexCount; ++v, src += info.sourceStride, dst += info.destinationStride)
    {
        __builtin_prefetch(src + 256);
        Blended m;
        Blend(info.skinMatrices, influences + v, m);
        float position[3];
        TransformPoint(m, reinterpret_cast<const float*>(src), position);
        std::memcpy(dst, position, sizeof(position));
        if (info.hasNormals)
        {
            float normal[3];
            TransformDirection(m, reinterpret_cast<const float*>(src + info.normalOffset), normal);
            std::memcpy(dst + info.normalOffset, normal, sizeof(normal));
        }
        if (info.copySize > 0)
            std::memcpy(dst + info.copyOffset, src + info.copyOffset, size_t(info.copySize));
        if (tangents)
        {
            float tangent[3];
            TransformDirection(m, reinterpret_cast<const float*>(src + info.tangentOffset), tangent);
            std::memcpy(dst + info.tangentOffset, tangent, sizeof(tangent));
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
