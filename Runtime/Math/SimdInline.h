#pragma once
// The SSE2 building blocks the skinning kernels and the plain skinning loops
// share: a matrix held as four column registers, the bone blends and the
// point and direction transforms. Every lane computes exactly the scalar sum
// in the documented order (x*c0 + y*c1 + z*c2 + c3, weights summed bone by
// bone, no fused operations), so results equal a plain float loop bit for bit.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/SimdKernels.h"

#include <cstdint>
#include <emmintrin.h>

namespace simd
{
inline __m128 Splat(float v)
{
    return _mm_set1_ps(v);
}

struct Columns
{
    __m128 c0, c1, c2, c3;
};

inline Columns LoadColumns(const float* m)
{
    return Columns{_mm_loadu_ps(m), _mm_loadu_ps(m + 4), _mm_loadu_ps(m + 8), _mm_loadu_ps(m + 12)};
}

// 3x3 block * v: (c0*x + c1*y) + c2*z.
inline __m128 TransformDirection(const Columns& m, __m128 v)
{
    __m128 r = _mm_mul_ps(m.c0, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)));
    r = _mm_add_ps(r, _mm_mul_ps(m.c1, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))));
    return _mm_add_ps(r, _mm_mul_ps(m.c2, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))));
}

// m * (v, 1): ((c0*x + c1*y) + c2*z) + c3.
inline __m128 TransformPoint(const Columns& m, __m128 v)
{
    return _mm_add_ps(TransformDirection(m, v), m.c3);
}

// M = sum of weight * bone[index], bone by bone in record order.
inline Columns BlendBones(const Matrix4x4f* bones, const int32_t* influence)
{
    return LoadColumns(bones[*influence].m_Data);
}

inline Columns BlendBones(const Matrix4x4f* bones, const BoneInfluence2* influence)
{
    Columns m0 = LoadColumns(bones[influence->boneIndex[0]].m_Data);
    Columns m1 = LoadColumns(bones[influence->boneIndex[1]].m_Data);
    __m128 w0 = Splat(influence->weight[0]);
    __m128 w1 = Splat(influence->weight[1]);
    return Columns{_mm_add_ps(_mm_mul_ps(m0.c0, w0), _mm_mul_ps(m1.c0, w1)),
                   _mm_add_ps(_mm_mul_ps(m0.c1, w0), _mm_mul_ps(m1.c1, w1)),
                   _mm_add_ps(_mm_mul_ps(m0.c2, w0), _mm_mul_ps(m1.c2, w1)),
                   _mm_add_ps(_mm_mul_ps(m0.c3, w0), _mm_mul_ps(m1.c3, w1))};
}

inline Columns BlendBones(const Matrix4x4f* bones, const BoneInfluence* influence)
{
    Columns r = LoadColumns(bones[influence->boneIndex[0]].m_Data);
    __m128 w = Splat(influence->weight[0]);
    r.c0 = _mm_mul_ps(r.c0, w);
    r.c1 = _mm_mul_ps(r.c1, w);
    r.c2 = _mm_mul_ps(r.c2, w);
    r.c3 = _mm_mul_ps(r.c3, w);
    for (int n = 1; n < 4; ++n)
    {
        Columns m = LoadColumns(bones[influence->boneIndex[n]].m_Data);
        w = Splat(influence->weight[n]);
        r.c0 = _mm_add_ps(r.c0, _mm_mul_ps(m.c0, w));
        r.c1 = _mm_add_ps(r.c1, _mm_mul_ps(m.c1, w));
        r.c2 = _mm_add_ps(r.c2, _mm_mul_ps(m.c2, w));
        r.c3 = _mm_add_ps(r.c3, _mm_mul_ps(m.c3, w));
    }
    return r;
}
} // namespace simd
