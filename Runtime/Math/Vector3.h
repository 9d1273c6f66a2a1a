#pragma once
// Three-component float vector: positions, directions, Euler angles, scales.

#include "Runtime/Math/FloatConversion.h"

#include <limits>

// The one-line members below read as a table; the formatter would spread each
// over several lines.
// clang-format off
class Vector3f
{
public:
    float x, y, z;

    Vector3f() = default;
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    explicit Vector3f(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}

    void Set(float inX, float inY, float inZ) { x = inX; y = inY; z = inZ; }
    void Set(const float* p) { x = p[0]; y = p[1]; z = p[2]; }

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector3f& operator+=(const Vector3f& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vector3f& operator-=(const Vector3f& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vector3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3f& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    Vector3f operator-() const { return Vector3f(-x, -y, -z); }

    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }

    // The length below which a vector counts as zero, here and in many callers.
    static const float epsilon;
    static const float infinity;
    static const Vector3f infinityVec;
    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
};

inline constexpr float Vector3f::epsilon = 0.00001f;
inline constexpr float Vector3f::infinity = std::numeric_limits<float>::infinity();
inline constexpr Vector3f Vector3f::infinityVec = Vector3f(std::numeric_limits<float>::infinity(),
                                                           std::numeric_limits<float>::infinity(),
                                                           std::numeric_limits<float>::infinity());
inline constexpr Vector3f Vector3f::zero = Vector3f(0.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::one = Vector3f(1.0f, 1.0f, 1.0f);
inline constexpr Vector3f Vector3f::xAxis = Vector3f(1.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::yAxis = Vector3f(0.0f, 1.0f, 0.0f);
inline constexpr Vector3f Vector3f::zAxis = Vector3f(0.0f, 0.0f, 1.0f);

inline Vector3f operator+(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vector3f operator-(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vector3f operator*(const Vector3f& v, float s) { return Vector3f(v.x * s, v.y * s, v.z * s); }
inline Vector3f operator*(float s, const Vector3f& v) { return Vector3f(v.x * s, v.y * s, v.z * s); }
inline Vector3f operator/(const Vector3f& v, float s) { return Vector3f(v.x / s, v.y / s, v.z / s); }

inline Vector3f Scale(const Vector3f& a, const Vector3f& b) { return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z); }
inline float Dot(const Vector3f& a, const Vector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float SqrMagnitude(const Vector3f& v) { return Dot(v, v); }
inline float Magnitude(const Vector3f& v) { return std::sqrt(SqrMagnitude(v)); }
inline Vector3f Abs(const Vector3f& v) { return Vector3f(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }
inline Vector3f min(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline Vector3f max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}

// No zero check: a zero vector yields non-finite components.
inline Vector3f NormalizeVector3(const Vector3f& v) { return v / Magnitude(v); }
inline Vector3f NormalizeSafeVector3(const Vector3f& v)
{
    float mag = Magnitude(v);
    return mag > Vector3f::epsilon ? v / mag : Vector3f::zero;
}
// Multiplies by 1/|v|; a zero vector stays zero.
inline Vector3f NormalizeFast(const Vector3f& v) { return v * InvSqrtOrZero(SqrMagnitude(v)); }

inline Vector3f Lerp(const Vector3f& a, const Vector3f& b, float t) { return b * t + a * (1.0f - t); }

// Per component 1/x, or 0 where |x| is not above the epsilon (a collapsed axis stays collapsed).
inline Vector3f InverseScale(const Vector3f& s)
{
    return Vector3f(std::fabs(s.x) > Vector3f::epsilon ? 1.0f / s.x : 0.0f,
                    std::fabs(s.y) > Vector3f::epsilon ? 1.0f / s.y : 0.0f,
                    std::fabs(s.z) > Vector3f::epsilon ? 1.0f / s.z : 0.0f);
}

inline bool CompareApproximately(const Vector3f& a, const Vector3f& b, float maxDist = 1e-5f)
{
    return SqrMagnitude(a - b) <= maxDist * maxDist;
}

inline bool IsFinite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Interpolates direction and length separately; see Vector3.cpp.
Vector3f Slerp(const Vector3f& a, const Vector3f& b, float t);
inline Vector3f SlerpVector3(const Vector3f& a, const Vector3f& b, float t) { return Slerp(a, b, t); }

// A unit vector perpendicular to n (n need not be unit).
Vector3f OrthoNormalVectorFast(const Vector3f& n);
// Makes a unit, then b unit and perpendicular to a.
void OrthoNormalize(Vector3f* a, Vector3f* b);
// clang-format on
