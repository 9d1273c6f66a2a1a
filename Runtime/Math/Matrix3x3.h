#pragma once
// 3x3 float matrix, column-major: element (row r, column c) at index 3c + r.
// Matrices act on column vectors; A*B applies B first.

#include "Runtime/Math/Vector3.h"

class Matrix4x4f;

class Matrix3x3f
{
public:
    float m_Data[9];

    Matrix3x3f() = default;
    constexpr Matrix3x3f(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                         float m22)
        : m_Data{m00, m10, m20, m01, m11, m21, m02, m12, m22}
    {
    }
    explicit Matrix3x3f(const Matrix4x4f& m) { FromMatrix4x4(m); }

    float& Get(int row, int column) { return m_Data[row + column * 3]; }
    const float& Get(int row, int column) const { return m_Data[row + column * 3]; }
    float& operator[](int i) { return m_Data[i]; }
    const float& operator[](int i) const { return m_Data[i]; }
    float* GetPtr() { return m_Data; }
    const float* GetPtr() const { return m_Data; }

    Vector3f GetColumn(int c) const { return Vector3f(m_Data[c * 3], m_Data[c * 3 + 1], m_Data[c * 3 + 2]); }

    // The upper-left 3x3 block.
    Matrix3x3f& FromMatrix4x4(const Matrix4x4f& m);
    Matrix3x3f& SetIdentity();
    Matrix3x3f& SetZero();
    Matrix3x3f& SetScale(const Vector3f& v);
    Matrix3x3f& SetAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z);
    Matrix3x3f& SetRows(const Vector3f& a, const Vector3f& b, const Vector3f& c);
    Matrix3x3f& Transpose();
    Matrix3x3f& Multiply(const Matrix3x3f& other);
    Matrix3x3f& operator*=(const Matrix3x3f& other) { return Multiply(other); }
    Matrix3x3f& SetAxisAngle(const Vector3f& axis, float angle);
    Matrix3x3f& SetFromToRotation(const Vector3f& from, const Vector3f& to);

    // The upper-left 3x3 block of m as a new matrix (as uploaded for normal matrices).
    static Matrix3x3f Construct(const Matrix4x4f& m) { return Matrix3x3f(m); }
    static Matrix3x3f CreateAxisAngle(const Vector3f& axis, float angle);
    static Matrix3x3f CreateFromToRotation(const Vector3f& from, const Vector3f& to);

    // On failure the matrix becomes all zeros and the result is false.
    bool Invert();
    // Inverse then transpose (the normal matrix); the inversion result is not reported.
    void InvertTranspose();

    Vector3f MultiplyVector3(const Vector3f& v) const
    {
        return Vector3f(m_Data[0] * v.x + m_Data[3] * v.y + m_Data[6] * v.z,
                        m_Data[1] * v.x + m_Data[4] * v.y + m_Data[7] * v.z,
                        m_Data[2] * v.x + m_Data[5] * v.y + m_Data[8] * v.z);
    }
    Vector3f MultiplyPoint3(const Vector3f& v) const { return MultiplyVector3(v); }

    static const Matrix3x3f identity;
    static const Matrix3x3f zero;
};

inline constexpr Matrix3x3f Matrix3x3f::identity = Matrix3x3f(1, 0, 0, 0, 1, 0, 0, 0, 1);
inline constexpr Matrix3x3f Matrix3x3f::zero = Matrix3x3f(0, 0, 0, 0, 0, 0, 0, 0, 0);

inline Matrix3x3f operator*(const Matrix3x3f& a, const Matrix3x3f& b)
{
    Matrix3x3f r = a;
    return r.Multiply(b);
}
