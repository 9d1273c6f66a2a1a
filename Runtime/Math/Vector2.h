/*
 * Defines a pair of floats with component-wise arithmetic and the usual free functions on it, such
 * as dot product, length and interpolation.
 */
#pragma once
// Two-component float vector.

#include "Runtime/Math/FloatConversion.h"

#include <limits>

// The one-line members below read as a table; the formatter would spread each
// over several lines.
// clang-format off
class Vector2f
{
public:
    // GetPtr and operator[] reach y by stepping from the address of x, so the two members must
    // stay adjacent and in this order.
    float x, y;

    // Leaves x and y uninitialised in a plain local declaration; use zero or the two-argument form
    // when a value is needed.
    Vector2f() = default;
    constexpr Vector2f(float inX, float inY) : x(inX), y(inY) {}
    explicit Vector2f(const float* p) : x(p[0]), y(p[1]) {}

    void Set(float inX, float inY) { x = inX; y = inY; }

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    // The index is not checked and must be 0 or 1.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    Vector2f& operator+=(const Vector2f& v) { x += v.x; y += v.y; return *this; }
    Vector2f& operator-=(const Vector2f& v) { x -= v.x; y -= v.y; return *this; }
    Vector2f& operator*=(float s) { x *= s; y *= s; return *this; }
    // There is no zero check: dividing by 0 yields infinities or NaN.
    Vector2f& operator/=(float s) { x /= s; y /= s; return *this; }
    Vector2f operator-() const { return Vector2f(-x, -y); }

    // Exact comparison: 0 equals -0, and a vector holding a NaN differs even from itself.
    // CompareApproximately allows for rounding.
    bool operator==(const Vector2f& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vector2f& v) const { return !(*this == v); }

    static const float infinity;
    static const Vector2f infinityVec;
    static const Vector2f zero;
    static const Vector2f xAxis;
    static const Vector2f yAxis;
};

// Defined outside the class because a constexpr Vector2f needs the complete type.
inline constexpr float Vector2f::infinity = std::numeric_limits<float>::infinity();
inline constexpr Vector2f Vector2f::infinityVec = Vector2f(std::numeric_limits<float>::infinity(),
                                                           std::numeric_limits<float>::infinity());
inline constexpr Vector2f Vector2f::zero = Vector2f(0.0f, 0.0f);
inline constexpr Vector2f Vector2f::xAxis = Vector2f(1.0f, 0.0f);
inline constexpr Vector2f Vector2f::yAxis = Vector2f(0.0f, 1.0f);

inline Vector2f operator+(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x + b.x, a.y + b.y); }
inline Vector2f operator-(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x - b.x, a.y - b.y); }
inline Vector2f operator*(const Vector2f& v, float s) { return Vector2f(v.x * s, v.y * s); }
inline Vector2f operator*(float s, const Vector2f& v) { return Vector2f(v.x * s, v.y * s); }
inline Vector2f operator/(const Vector2f& v, float s) { return Vector2f(v.x / s, v.y / s); }

inline Vector2f Scale(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }
inline float Dot(const Vector2f& a, const Vector2f& b) { return a.x * b.x + a.y * b.y; }
inline float SqrMagnitude(const Vector2f& v) { return Dot(v, v); }
inline float Magnitude(const Vector2f& v) { return std::sqrt(SqrMagnitude(v)); }
// t is not clamped, so values outside 0 to 1 extrapolate. From (0, 0) to (4, 8), t = 0.25 gives
// (1, 2).
inline Vector2f Lerp(const Vector2f& a, const Vector2f& b, float t) { return b * t + a * (1.0f - t); }
inline Vector2f Abs(const Vector2f& v) { return Vector2f(std::fabs(v.x), std::fabs(v.y)); }
inline Vector2f min(const Vector2f& a, const Vector2f& b)
{
    // A comparison with NaN is false, so b's component is taken then.
    return Vector2f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y);
}
inline Vector2f max(const Vector2f& a, const Vector2f& b)
{
    return Vector2f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y);
}
inline bool CompareApproximately(const Vector2f& a, const Vector2f& b, float maxDist = 1e-5f)
{
    // Comparing squares avoids the square root.
    return SqrMagnitude(a - b) <= maxDist * maxDist;
}
// clang-format on
