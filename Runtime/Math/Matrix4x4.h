#pragma once
// 4x4 float matrix, column-major: element (row r, column c) at index 4c + r,
// translation in elements 12, 13, 14. Matrices act on column vectors; A*B
// applies B first. Products go through the vector kernels (SimdKernels.h).

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"

#include <cstddef>

class Matrix4x4f
{
public:
    float m_Data[16];

    Matrix4x4f() = default;
    constexpr Matrix4x4f(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                         float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m_Data{m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33}
    {
    }
    explicit Matrix4x4f(const float* data);
    explicit Matrix4x4f(const Matrix3x3f& m) { FromMatrix3x3(m); }

    float& Get(int row, int column) { return m_Data[row + column * 4]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 4]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetAxisX() const { return Vector3f(m_Data[0], m_Data[1], m_Data[2]); }
    Vector3f GetAxisY() const { return Vector3f(m_Data[4], m_Data[5], m_Data[6]); }
    Vector3f GetAxisZ() const { return Vector3f(m_Data[8], m_Data[9], m_Data[10]); }
    Vector3f GetPosition() const { return Vector3f(m_Data[12], m_Data[13], m_Data[14]); }
    Vector4f GetRow(int row) const { return Vector4f(m_Data[row], m_Data[row + 4], m_Data[row + 8], m_Data[row + 12]); }
    Vector4f GetColumn(int c) const { return Vector4f(m_Data + c * 4); }

    // The 3x3 block, zero translation, bottom row (0, 0, 0, 1).
    Matrix4x4f& FromMatrix3x3(const Matrix3x3f& m);
    Matrix4x4f& SetIdentity();
    Matrix4x4f& SetZero();
    Matrix4x4f& SetScale(const Vector3f& v);
    Matrix4x4f& SetTranslate(const Vector3f& v);
    // Writes the translation column only.
    Matrix4x4f& SetPosition(const Vector3f& v);
    // this = this * translation(v).
    Matrix4x4f& Translate(const Vector3f& v);
    // this = this * scale(v).
    Matrix4x4f& Scale(const Vector3f& v);
    Matrix4x4f& SetTR(const Vector3f& pos, const Quaternionf& q);
    Matrix4x4f& SetTRS(const Vector3f& pos, const Quaternionf& q, const Vector3f& s);
    // The inverse of SetTR(pos, q).
    Matrix4x4f& SetTRInverse(const Vector3f& pos, const Quaternionf& q);
    Matrix4x4f& SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar);
    // fovy in degrees.
    Matrix4x4f& SetPerspective(float fovy, float aspect, float zNear, float zFar);
    Matrix4x4f& SetPerspectiveCotan(float cotangent, float zNear, float zFar);
    // this = this * other.
    Matrix4x4f& MultiplyInPlace(const Matrix4x4f& other);
    Matrix4x4f& operator*=(const Matrix4x4f& other) { return MultiplyInPlace(other); }
    Matrix4x4f& Transpose();

    // All 16 elements differ by strictly less than the tolerance.
    bool NearlyEqual(const Matrix4x4f& other, float tolerance) const;

    // Inverse of an affine matrix (bottom row ignored); on a vanishing
    // determinant writes the zero matrix and returns false. out may be this.
    bool InvertAffine(Matrix4x4f& out) const;
    // General inverse by elimination with partial pivoting; on a zero pivot
    // writes the zero matrix and returns false. out may be this.
    bool InvertFull(Matrix4x4f& out) const;

    Vector3f MultiplyPoint3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z + m_Data[12],
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z + m_Data[13],
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z + m_Data[14]);
    }
    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[4] * v.y + m_Data[8] * v.z,
                        m_Data[1] * v.x + m_Data[5] * v.y + m_Data[9] * v.z,
                        m_Data[2] * v.x + m_Data[6] * v.y + m_Data[10] * v.z);
    }
    Vector4f MultiplyVector4(const Vector4f& v) const;
    // (x, y, z, w) = M * (point, 1); false with (0, 0, 0) when |w| <= 1e-7, else (x, y, z) / w.
    bool TransformPointProjective(const Vector3f& point, Vector3f& out) const;

    // out[i] = upper 3x4 block applied to (in[i], 1).
    void TransformPoints(const Vector3f* in, Vector3f* out, size_t count) const;
    // out[i] = 3x3 block applied to in[i].
    void TransformDirections(const Vector3f* in, Vector3f* out, size_t count) const;

    static const Matrix4x4f identity;
    static const Matrix4x4f zero;
};

inline constexpr Matrix4x4f Matrix4x4f::identity = Matrix4x4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
inline constexpr Matrix4x4f Matrix4x4f::zero = Matrix4x4f(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

// a * b through MultiplyMatrices4x4_NEON.
Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b);
