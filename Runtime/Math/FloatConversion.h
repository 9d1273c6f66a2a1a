#pragma once
// Scalar helpers shared by the math records: constants, comparisons and the
// integer log used by texture code.

#include <cmath>
#include <cstdint>

constexpr float kPI = 3.14159265358979323846f;
constexpr float kTwoPI = 2.0f * kPI;
constexpr float kDeg2Rad = kPI / 180.0f;
constexpr float kRad2Deg = 180.0f / kPI;

inline float Deg2Rad(float deg)
{
    return deg * kDeg2Rad;
}
inline float Rad2Deg(float rad)
{
    return rad * kRad2Deg;
}

inline float Abs(float v)
{
    return std::fabs(v);
}
inline float Sqr(float v)
{
    return v * v;
}

template <class T>
inline T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
inline float clamp01(float v)
{
    return clamp(v, 0.0f, 1.0f);
}

inline bool CompareApproximately(float a, float b, float epsilon = 1e-6f)
{
    return std::fabs(a - b) <= epsilon;
}

// 1/sqrt(x), or 0 for x == 0 so that a zero vector stays zero when normalised.
inline float InvSqrtOrZero(float x)
{
    return x != 0.0f ? 1.0f / std::sqrt(x) : 0.0f;
}

// Index of the highest set bit: 0 for 1, 31 for 2^31 and above, -1 for 0.
int32_t FloorLog2(uint32_t x);
