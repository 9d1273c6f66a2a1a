/*
 * Holds four consecutive floats and the free functions that add, subtract, scale and dot them
 * component by component.
 */
#pragma once
// Four-component float vector.

#include "Runtime/Math/Vector3.h"

class Vector4f
{
public:
    float x, y, z, w;

    // A plain local declaration leaves the four floats indeterminate; empty braces zero them.
    Vector4f() = default;
    constexpr Vector4f(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    constexpr Vector4f(const Vector3f& v, float inW) : x(v.x), y(v.y), z(v.z), w(inW) {}
    // Reads four consecutive floats, so p must point to at least that many.
    explicit Vector4f(const float* p) : x(p[0]), y(p[1]), z(p[2]), w(p[3]) {}

    void Set(float inX, float inY, float inZ, float inW)
    {
        x = inX;
        y = inY;
        z = inZ;
        w = inW;
    }

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    // The index is not checked and must be 0 (x) to 3 (w).
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    // Exact comparison without tolerance: a NaN component makes a vector unequal even to itself.
    bool operator==(const Vector4f& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vector4f& v) const { return !(*this == v); }
};

inline Vector4f operator+(const Vector4f& a, const Vector4f& b)
{
    return Vector4f(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}
inline Vector4f operator-(const Vector4f& a, const Vector4f& b)
{
    return Vector4f(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
}
inline Vector4f operator*(const Vector4f& v, float s)
{
    return Vector4f(v.x * s, v.y * s, v.z * s, v.w * s);
}
inline float Dot(const Vector4f& a, const Vector4f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
