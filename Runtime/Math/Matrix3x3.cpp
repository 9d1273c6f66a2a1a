/*
 * Builds, combines and inverts 3x3 matrices in place, mostly for rotations and scales. The setters
 * replace the whole matrix and return it, so calls can be chained; the Create functions run the
 * same setters on a fresh matrix. Inversion has no 3x3 code of its own: it widens to a 4x4 matrix,
 * inverts that and copies the upper-left block back.
 */
#include "Runtime/Math/Matrix3x3.h"

#include "Runtime/Math/Matrix4x4.h"

#include <utility>

Matrix3x3f& Matrix3x3f::FromMatrix4x4(const Matrix4x4f& m)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
    return *this;
}

Matrix3x3f& Matrix3x3f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetZero()
{
    *this = zero;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& v)
{
    *this = zero;
    Get(0, 0) = v.x;
    Get(1, 1) = v.y;
    Get(2, 2) = v.z;
    return *this;
}

// The vectors become columns, so the matrix takes (1, 0, 0) to x, (0, 1, 0) to y and (0, 0, 1) to
// z.
Matrix3x3f& Matrix3x3f::SetAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z)
{
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) = x[r];
        Get(r, 1) = y[r];
        Get(r, 2) = z[r];
    }
    return *this;
}

// For orthonormal vectors this is the inverse of SetAxes with the same arguments.
Matrix3x3f& Matrix3x3f::SetRows(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    for (int col = 0; col < 3; ++col)
    {
        Get(0, col) = a[col];
        Get(1, col) = b[col];
        Get(2, col) = c[col];
    }
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose()
{
    std::swap(Get(0, 1), Get(1, 0));
    std::swap(Get(0, 2), Get(2, 0));
    std::swap(Get(1, 2), Get(2, 1));
    return *this;
}

Matrix3x3f& Matrix3x3f::Multiply(const Matrix3x3f& other)
{
    // A separate result is needed because each row is read again for the next column, and other
    // may be this matrix.
    Matrix3x3f result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result.Get(r, c) = Get(r, 0) * other.Get(0, c) + Get(r, 1) * other.Get(1, c) + Get(r, 2) * other.Get(2, c);
    *this = result;
    return *this;
}

// The axis must have unit length and the angle is in radians. A quarter turn about (0, 0, 1) has s
// = 1 and c = 0, so column 0 becomes (0, 1, 0): x turns to y.
Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle)
{
    // Rodrigues: c*I + (1 - c)*axis*axis^T + s*[axis]x.
    float s = std::sin(angle);
    float c = std::cos(angle);
    float t = 1.0f - c;
    float x = axis.x, y = axis.y, z = axis.z;

    Get(0, 0) = t * x * x + c;
    Get(1, 0) = t * x * y + s * z;
    Get(2, 0) = t * x * z - s * y;

    Get(0, 1) = t * x * y - s * z;
    Get(1, 1) = t * y * y + c;
    Get(2, 1) = t * y * z + s * x;

    Get(0, 2) = t * x * z + s * y;
    Get(1, 2) = t * y * z - s * x;
    Get(2, 2) = t * z * z + c;
    return *this;
}

// Both vectors must have unit length, since their dot product is used as the cosine of the angle
// between them.
Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to)
{
    // Moeller and Hughes, "Efficiently building a matrix to rotate one vector to another".
    // The thresholds are compared in double precision.
    float e = Dot(from, to);
    // Nearly parallel vectors (within about 0.08 degrees) would make the divisor Dot(v, v) below
    // vanish.
    if (e > 0.999999)
        return SetIdentity();

    if (e < -0.999999)
    {
        // Opposite vectors: half a turn about any axis perpendicular to from. M = (from, up, left)
        // and N = (-from, up, -left) are orthonormal bases; the result is N * M^T.
        Vector3f left(0.0f, from.z, -from.y);
        // The first candidate shrinks to nothing when from lies along x; the second then has
        // length close to 1. For from = (1, 0, 0), left is (0, 0, 1) and the result is diag(-1, 1,
        // -1).
        if (Dot(left, left) < 1e-6)
            left = Vector3f(-from.z, 0.0f, from.x);
        left = NormalizeVector3(left);
        Vector3f up = Cross(left, from);

        float fxx = -from.x * from.x, fyy = -from.y * from.y, fzz = -from.z * from.z;
        float fxy = -from.x * from.y, fxz = -from.x * from.z, fyz = -from.y * from.z;
        float uxx = up.x * up.x, uyy = up.y * up.y, uzz = up.z * up.z;
        float uxy = up.x * up.y, uxz = up.x * up.z, uyz = up.y * up.z;
        float lxx = -left.x * left.x, lyy = -left.y * left.y, lzz = -left.z * left.z;
        float lxy = -left.x * left.y, lxz = -left.x * left.z, lyz = -left.y * left.z;

        Get(0, 0) = fxx + uxx + lxx;
        Get(0, 1) = fxy + uxy + lxy;
        Get(0, 2) = fxz + uxz + lxz;
        // The result is a sum of symmetric products, so the lower triangle copies the upper one.
        Get(1, 0) = Get(0, 1);
        Get(1, 1) = fyy + uyy + lyy;
        Get(1, 2) = fyz + uyz + lyz;
        Get(2, 0) = Get(0, 2);
        Get(2, 1) = Get(1, 2);
        Get(2, 2) = fzz + uzz + lzz;
        return *this;
    }

    // e*I + h*v*v^T + [v]x with v = from x to and h = (1 - e) / (v . v).
    Vector3f v = Cross(from, to);
    // From (1, 0, 0) to (0, 1, 0): e = 0, v = (0, 0, 1) and h = 1, which gives a quarter turn
    // about z.
    float h = (1.0f - e) / Dot(v, v);
    float hvx = h * v.x;
    float hvz = h * v.z;
    float hvxy = hvx * v.y;
    float hvxz = hvx * v.z;
    float hvyz = hvz * v.y;

    Get(0, 0) = e + hvx * v.x;
    Get(0, 1) = hvxy - v.z;
    Get(0, 2) = hvxz + v.y;

    Get(1, 0) = hvxy + v.z;
    Get(1, 1) = e + h * v.y * v.y;
    Get(1, 2) = hvyz - v.x;

    Get(2, 0) = hvxz - v.y;
    Get(2, 1) = hvyz + v.x;
    Get(2, 2) = e + hvz * v.z;
    return *this;
}

Matrix3x3f Matrix3x3f::CreateAxisAngle(const Vector3f& axis, float angle)
{
    Matrix3x3f m;
    m.SetAxisAngle(axis, angle);
    return m;
}

Matrix3x3f Matrix3x3f::CreateFromToRotation(const Vector3f& from, const Vector3f& to)
{
    Matrix3x3f m;
    m.SetFromToRotation(from, to);
    return m;
}

bool Matrix3x3f::Invert()
{
    Matrix4x4f m(*this);
    // Source and output may be the same matrix because InvertFull copies its input first. On
    // failure it writes zeros, which the next line carries back here.
    bool success = m.InvertFull(m);
    FromMatrix4x4(m);
    return success;
}

// Keeps normals perpendicular under uneven scale: diag(2, 1, 1) becomes diag(0.5, 1, 1), while a
// pure rotation stays as it is.
void Matrix3x3f::InvertTranspose()
{
    Invert();
    Transpose();
}
