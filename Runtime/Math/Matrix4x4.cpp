/*
 * Builds, combines, inverts and applies 4x4 transforms for column vectors, with translation in
 * column 3. Most setters replace the matrix, while SetPosition changes only the translation, and
 * Translate and Scale multiply on the right, so they act before the transform already stored.
 * There are two inversions: the affine one ignores the bottom row, the full one also handles
 * projections. Both read their whole input before writing, so the output may be the source, and
 * both write zeros when they fail.
 */
#include "Runtime/Math/Matrix4x4.h"

#include "Runtime/Math/SimdKernels.h"

#include <cstring>
#include <utility>

// data must hold 16 floats in the order of m_Data; nothing is transposed.
Matrix4x4f::Matrix4x4f(const float* data)
{
    std::memcpy(m_Data, data, sizeof(m_Data));
}

Matrix4x4f& Matrix4x4f::FromMatrix3x3(const Matrix3x3f& m)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
        Get(3, c) = 0.0f;
        Get(c, 3) = 0.0f;
    }
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetIdentity()
{
    *this = identity;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetZero()
{
    *this = zero;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetScale(const Vector3f& v)
{
    *this = identity;
    Get(0, 0) = v.x;
    Get(1, 1) = v.y;
    Get(2, 2) = v.z;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTranslate(const Vector3f& v)
{
    *this = identity;
    return SetPosition(v);
}

Matrix4x4f& Matrix4x4f::SetPosition(const Vector3f& v)
{
    Get(0, 3) = v.x;
    Get(1, 3) = v.y;
    Get(2, 3) = v.z;
    return *this;
}

// The offset passes through the existing transform: after a scale of 2, translating by (1, 0, 0)
// moves the origin by 2. Row 3 is updated too, which keeps the product right for projections.
Matrix4x4f& Matrix4x4f::Translate(const Vector3f& v)
{
    for (int r = 0; r < 4; ++r)
        Get(r, 3) = Get(r, 0) * v.x + Get(r, 1) * v.y + Get(r, 2) * v.z + Get(r, 3);
    return *this;
}

// Scales the first three columns and leaves the translation alone, so points are scaled before the
// rest of the transform applies.
Matrix4x4f& Matrix4x4f::Scale(const Vector3f& v)
{
    for (int r = 0; r < 4; ++r)
    {
        Get(r, 0) *= v.x;
        Get(r, 1) *= v.y;
        Get(r, 2) *= v.z;
    }
    return *this;
}

Matrix4x4f& Matrix4x4f::SetTR(const Vector3f& pos, const Quaternionf& q)
{
    QuaternionToMatrix4x4(q, *this);
    return SetPosition(pos);
}

Matrix4x4f& Matrix4x4f::SetTRS(const Vector3f& pos, const Quaternionf& q, const Vector3f& s)
{
    QuaternionToMatrix4x4(q, *this);
    // Scaling columns rather than rows puts the scale before the rotation: the result is T * R *
    // S.
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) *= s.x;
        Get(r, 1) *= s.y;
        Get(r, 2) *= s.z;
    }
    return SetPosition(pos);
}

// The inverse of T * R is the inverse rotation times the opposite translation. The conjugate is
// the inverse rotation only for a unit quaternion.
Matrix4x4f& Matrix4x4f::SetTRInverse(const Vector3f& pos, const Quaternionf& q)
{
    QuaternionToMatrix4x4(Conjugate(q), *this);
    Translate(-pos);
    return *this;
}

// Maps the box to -1..1 on each axis, looking down negative z. With zNear 1 and zFar 3, row 2 is
// -z - 2, so z = -1 gives -1 and z = -3 gives 1. Opposite bounds must differ, as their distances
// are divisors.
Matrix4x4f& Matrix4x4f::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    *this = zero;
    float deltaX = right - left;
    float deltaY = top - bottom;
    float deltaZ = zFar - zNear;

    Get(0, 0) = 2.0f / deltaX;
    Get(0, 3) = -(right + left) / deltaX;
    Get(1, 1) = 2.0f / deltaY;
    Get(1, 3) = -(top + bottom) / deltaY;
    Get(2, 2) = -2.0f / deltaZ;
    Get(2, 3) = -(zFar + zNear) / deltaZ;
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspective(float fovy, float aspect, float zNear, float zFar)
{
    // fovy is the full vertical angle in degrees; this is half of it in radians. 90 degrees gives
    // a cotangent of 1.
    float halfAngle = fovy * 0.5f / 360.0f * 2.0f * kPI;
    float cotangent = std::cos(halfAngle) / std::sin(halfAngle);
    SetPerspectiveCotan(cotangent, zNear, zFar);
    // Must follow SetPerspectiveCotan, which clears the matrix and stores the plain cotangent
    // here.
    Get(0, 0) = cotangent / aspect;
    return *this;
}

Matrix4x4f& Matrix4x4f::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    *this = zero;
    float deltaZ = zNear - zFar;
    Get(0, 0) = cotangent;
    Get(1, 1) = cotangent;
    Get(2, 2) = (zNear + zFar) / deltaZ;
    Get(2, 3) = 2.0f * zNear * zFar / deltaZ;
    // Makes w equal to -z, so the later divide shrinks distant points. With zNear 1 and zFar 3, z
    // = -3 gives 3 / 3 = 1 and z = -1 gives -1 / 1 = -1.
    Get(3, 2) = -1.0f;
    return *this;
}

Matrix4x4f& Matrix4x4f::MultiplyInPlace(const Matrix4x4f& other)
{
    // The kernel's output must not alias its inputs.
    Matrix4x4f temp;
    MultiplyMatrices4x4_NEON(m_Data, other.m_Data, temp.m_Data);
    CopyMatrix_NEON(temp.m_Data, m_Data);
    return *this;
}

Matrix4x4f& Matrix4x4f::Transpose()
{
    // Starting at r + 1 swaps each pair once; a full loop would swap everything back.
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(Get(r, c), Get(c, r));
    return *this;
}

bool Matrix4x4f::NearlyEqual(const Matrix4x4f& other, float tolerance) const
{
    for (int i = 0; i < 16; ++i)
    {
        // The negated test makes a NaN difference count as unequal. The comparison is strict, so a
        // tolerance of 0 rejects even identical matrices.
        if (!(std::fabs(m_Data[i] - other.m_Data[i]) < tolerance))
            return false;
    }
    return true;
}

// The bottom row is taken to be 0, 0, 0, 1 without being read; use InvertFull for projections.
bool Matrix4x4f::InvertAffine(Matrix4x4f& out) const
{
    float m00 = Get(0, 0), m01 = Get(0, 1), m02 = Get(0, 2);
    float m10 = Get(1, 0), m11 = Get(1, 1), m12 = Get(1, 2);
    float m20 = Get(2, 0), m21 = Get(2, 1), m22 = Get(2, 2);
    float t0 = Get(0, 3), t1 = Get(1, 3), t2 = Get(2, 3);

    // Summing the positive and negative triple products apart keeps the
    // cancellation to one final addition.
    float pos = 0.0f, neg = 0.0f;
    auto accumulate = [&pos, &neg](float v) {
        if (v >= 0.0f)
            pos += v;
        else
            neg += v;
    };
    accumulate(m00 * m11 * m22);
    accumulate(m01 * m12 * m20);
    accumulate(m02 * m10 * m21);
    accumulate(-m02 * m11 * m20);
    accumulate(-m01 * m10 * m22);
    accumulate(-m00 * m12 * m21);
    float det = pos + neg;

    // Squaring drops the sign, so the limit is |det| of about 3.2e-13. A uniform scale of 0.0001
    // has determinant 1e-12 and still inverts.
    if (static_cast<double>(det * det) < 1e-25)
    {
        out = zero;
        return false;
    }

    // Cofactors in transposed positions, divided by the determinant.
    float i00 = (m11 * m22 - m12 * m21) / det;
    float i01 = -(m01 * m22 - m02 * m21) / det;
    float i02 = (m01 * m12 - m02 * m11) / det;
    float i10 = -(m10 * m22 - m12 * m20) / det;
    float i11 = (m00 * m22 - m02 * m20) / det;
    float i12 = -(m00 * m12 - m02 * m10) / det;
    float i20 = (m10 * m21 - m11 * m20) / det;
    float i21 = -(m00 * m21 - m01 * m20) / det;
    float i22 = (m00 * m11 - m01 * m10) / det;

    out.Get(0, 0) = i00;
    out.Get(0, 1) = i01;
    out.Get(0, 2) = i02;
    out.Get(1, 0) = i10;
    out.Get(1, 1) = i11;
    out.Get(1, 2) = i12;
    out.Get(2, 0) = i20;
    out.Get(2, 1) = i21;
    out.Get(2, 2) = i22;

    // The inverse translation is the old one negated and taken through the inverted 3x3 block.
    out.Get(0, 3) = -(i00 * t0 + i01 * t1 + i02 * t2);
    out.Get(1, 3) = -(i10 * t0 + i11 * t1 + i12 * t2);
    out.Get(2, 3) = -(i20 * t0 + i21 * t1 + i22 * t2);

    out.Get(3, 0) = 0.0f;
    out.Get(3, 1) = 0.0f;
    out.Get(3, 2) = 0.0f;
    out.Get(3, 3) = 1.0f;
    return true;
}

bool Matrix4x4f::InvertFull(Matrix4x4f& out) const
{
    // Gauss-Jordan elimination with partial pivoting on the rows of [M | I].
    float wtmp[4][8];
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            wtmp[r][c] = Get(r, c);
            wtmp[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    }
    // Pivoting swaps these pointers, not the stored rows, so each row's right half moves along
    // with it.
    float* r0 = wtmp[0];
    float* r1 = wtmp[1];
    float* r2 = wtmp[2];
    float* r3 = wtmp[3];

    auto fail = [&out]() {
        out = zero;
        return false;
    };
    // Subtracts m times row `pivot` from row `row`, over the columns from `first` on.
    auto eliminate = [](float* row, const float* pivot, float m, int first) {
        // Columns before first are skipped because eliminated entries are never read again.
        for (int c = first; c < 8; ++c)
            row[c] -= m * pivot[c];
    };

    // Column 0: the row with the largest entry wins, compared bottom-up in pairs.
    if (std::fabs(r3[0]) > std::fabs(r2[0]))
        std::swap(r3, r2);
    if (std::fabs(r2[0]) > std::fabs(r1[0]))
        std::swap(r2, r1);
    if (std::fabs(r1[0]) > std::fabs(r0[0]))
        std::swap(r1, r0);
    // The pivot is the largest entry in the column, so zero means the whole column is zero and the
    // matrix singular. The test is exact: a nearly singular matrix still goes through.
    if (r0[0] == 0.0f)
        return fail();
    {
        float m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
        eliminate(r1, r0, m1, 1);
        eliminate(r2, r0, m2, 1);
        eliminate(r3, r0, m3, 1);
    }

    // Column 1.
    if (std::fabs(r3[1]) > std::fabs(r2[1]))
        std::swap(r3, r2);
    if (std::fabs(r2[1]) > std::fabs(r1[1]))
        std::swap(r2, r1);
    if (r1[1] == 0.0f)
        return fail();
    {
        float m2 = r2[1] / r1[1], m3 = r3[1] / r1[1];
        eliminate(r2, r1, m2, 2);
        eliminate(r3, r1, m3, 2);
    }

    // Column 2.
    if (std::fabs(r3[2]) > std::fabs(r2[2]))
        std::swap(r3, r2);
    if (r2[2] == 0.0f)
        return fail();
    {
        float m3 = r3[2] / r2[2];
        eliminate(r3, r2, m3, 3);
    }

    if (r3[3] == 0.0f)
        return fail();

    // Back substitution, row 3 up to row 0.
    float s = 1.0f / r3[3];
    for (int c = 4; c < 8; ++c)
        r3[c] *= s;

    // From here only the right half is updated. The left half still holds the upper triangle,
    // which supplies the multipliers.
    float m2 = r2[3];
    s = 1.0f / r2[2];
    for (int c = 4; c < 8; ++c)
        r2[c] = s * (r2[c] - r3[c] * m2);
    float m1 = r1[3];
    for (int c = 4; c < 8; ++c)
        r1[c] -= r3[c] * m1;
    float m0 = r0[3];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r3[c] * m0;

    m1 = r1[2];
    s = 1.0f / r1[1];
    for (int c = 4; c < 8; ++c)
        r1[c] = s * (r1[c] - r2[c] * m1);
    m0 = r0[2];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r2[c] * m0;

    m0 = r0[1];
    s = 1.0f / r0[0];
    for (int c = 4; c < 8; ++c)
        r0[c] = s * (r0[c] - r1[c] * m0);

    // After pivoting, row r of the inverse is in the r-th pointer, not necessarily in wtmp[r].
    const float* rows[4] = {r0, r1, r2, r3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.Get(r, c) = rows[r][c + 4];
    return true;
}

Vector4f Matrix4x4f::MultiplyVector4(const Vector4f& v) const
{
    Vector4f res;
    for (int r = 0; r < 4; ++r)
        res[r] = Get(r, 0) * v.x + Get(r, 1) * v.y + Get(r, 2) * v.z + Get(r, 3) * v.w;
    return res;
}

// Fails with a zero point when w is too small to divide by, as for a point at z = 0 under
// SetPerspective. Only the size of w is tested, so points with negative w are divided too and
// return true.
bool Matrix4x4f::TransformPointProjective(const Vector3f& p, Vector3f& out) const
{
    Vector4f clip = MultiplyVector4(Vector4f(p, 1.0f));
    if (std::fabs(clip.w) <= 1.0e-7f)
    {
        out = Vector3f::zero;
        return false;
    }
    out = Vector3f(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
    return true;
}

// Each output depends only on the input at its own index, so in and out may be the same array.
void Matrix4x4f::TransformPoints(const Vector3f* in, Vector3f* out, size_t count) const
{
    for (size_t i = 0; i < count; ++i)
        out[i] = MultiplyPoint3(in[i]);
}

void Matrix4x4f::TransformDirections(const Vector3f* in, Vector3f* out, size_t count) const
{
    for (size_t i = 0; i < count; ++i)
        out[i] = MultiplyVector3(in[i]);
}

Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f result;
    MultiplyMatrices4x4_NEON(a.m_Data, b.m_Data, result.m_Data);
    return result;
}
