#pragma once
// Rotation quaternion (x, y, z vector part, w scalar part) and the rotation
// conversions: Euler angles (R = Ry*Rx*Rz), matrices, from-to and look rotations.

#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
class Matrix4x4f;

// The one-line members below read as a table; the formatter would spread each
// over several lines.
// clang-format off
class Quaternionf
{
public:
    float x, y, z, w;

    Quaternionf() = default;
    constexpr Quaternionf(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    explicit Quaternionf(const float* p) : x(p[0]), y(p[1]), z(p[2]), w(p[3]) {}

    void Set(float inX, float inY, float inZ, float inW) { x = inX; y = inY; z = inZ; w = inW; }

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    // Hamilton product; this = this * q applies q first.
    Quaternionf& operator*=(const Quaternionf& q);
    Quaternionf& operator+=(const Quaternionf& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
    Quaternionf& operator-=(const Quaternionf& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
    Quaternionf& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Quaternionf& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    Quaternionf operator-() const { return Quaternionf(-x, -y, -z, -w); }

    bool operator==(const Quaternionf& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternionf& q) const { return !(*this == q); }

    static constexpr Quaternionf identity() { return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f); }
};

inline Quaternionf operator*(const Quaternionf& a, const Quaternionf& b)
{
    return Quaternionf(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                       a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                       a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quaternionf& Quaternionf::operator*=(const Quaternionf& q)
{
    *this = *this * q;
    return *this;
}
inline Quaternionf operator+(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline Quaternionf operator-(const Quaternionf& a, const Quaternionf& b) { return Quaternionf(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline Quaternionf operator*(const Quaternionf& q, float s) { return Quaternionf(q.x * s, q.y * s, q.z * s, q.w * s); }
inline Quaternionf operator*(float s, const Quaternionf& q) { return q * s; }
inline Quaternionf operator/(const Quaternionf& q, float s) { return Quaternionf(q.x / s, q.y / s, q.z / s, q.w / s); }

inline float Dot(const Quaternionf& a, const Quaternionf& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float SqrMagnitude(const Quaternionf& q) { return Dot(q, q); }
inline float Magnitude(const Quaternionf& q) { return std::sqrt(SqrMagnitude(q)); }
inline Quaternionf Conjugate(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, q.w); }
// The inverse of a unit quaternion is its conjugate.
inline Quaternionf Inverse(const Quaternionf& q) { return Conjugate(q); }

// No zero check: a zero quaternion yields non-finite components.
inline Quaternionf NormalizeQuaternion(const Quaternionf& q) { return q / Magnitude(q); }
inline Quaternionf NormalizeSafeQuaternion(const Quaternionf& q)
{
    float mag = Magnitude(q);
    return mag < Vector3f::epsilon ? Quaternionf::identity() : q / mag;
}

// Rotates v by the unit quaternion q (q * (v, 0) * conjugate(q), expanded).
Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v);

// Normalised linear interpolation along the shorter arc.
Quaternionf Lerp(const Quaternionf& q1, const Quaternionf& q2, float t);
inline Quaternionf LerpQuaternion(const Quaternionf& q1, const Quaternionf& q2, float t) { return Lerp(q1, q2, t); }
// Spherical interpolation along the shorter arc; from a cosine of 0.95 up it takes Lerp.
Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2, float t);

// Axis assumed unit.
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle);

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& out);
void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& out);
void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& out);

Quaternionf EulerToQuaternion(const Vector3f& euler);
Vector3f QuaternionToEuler(const Quaternionf& q);
// False near the poles (|m12| >= 0.999), where the roll is set to 0.
bool MatrixToEuler(const Matrix3x3f& m, Vector3f& euler);
// Brings each angle below -1e-4 or above 2*pi - 1e-4 back by one turn.
void MakeEulerPositive(Vector3f& euler);

// False (output untouched) when view is zero, up is parallel to view, or the basis is not orthonormal.
bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f* m);
bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf* q);

// Rotation taking unit vector a onto unit vector b.
Quaternionf FromToQuaternionUnit(const Vector3f& a, const Vector3f& b);
// The identity when either vector is shorter than Vector3f::epsilon.
Quaternionf FromToQuaternion(const Vector3f& a, const Vector3f& b);
// clang-format on
