/*
 * Converts rotations between quaternions, matrices and Euler angles in radians, and builds them
 * from an axis and angle, a look direction or a pair of vectors. Look rotations, from-to rotations
 * and the Euler read-out go through a local 3x3 matrix. No state is shared, and expanding a
 * quaternion into matrix terms expects unit length.
 */
#include "Runtime/Math/Quaternion.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

// Multiplies v by the matrix terms that QuaternionToRotationBlock would write, without storing a
// matrix. A q that is not of unit length distorts v as well as turning it.
Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return Vector3f((1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
                    (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
                    (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z);
}

Quaternionf Lerp(const Quaternionf& q1, const Quaternionf& q2, float t)
{
    Quaternionf r;
    // q and -q are the same rotation, so a negative dot flips q2. For unit inputs and t in [0, 1]
    // the blend then stays at least about 0.707 long, so normalising cannot divide by zero.
    if (Dot(q1, q2) < 0.0f)
        r = q1 + t * (-q2 - q1);
    else
        r = q1 + t * (q2 - q1);
    return NormalizeQuaternion(r);
}

Quaternionf Slerp(const Quaternionf& q1, const Quaternionf& q2, float t)
{
    float d = Dot(q1, q2);
    Quaternionf target = q2;
    // Take the shorter arc.
    if (d < 0.0f)
    {
        d = -d;
        target = -q2;
    }
    // Close together: sin(theta) is too small to divide by.
    if (d >= 0.95f)
        return Lerp(q1, target, t);

    // d is below 0.95 here, so sinTheta is above about 0.31. The early return also keeps a d
    // rounded above 1 away from acos.
    float theta = std::acos(d);
    float sinTheta = std::sin(theta);
    return (q1 * std::sin((1.0f - t) * theta) + target * std::sin(t * theta)) / sinTheta;
}

// The angle is in radians; pi around z gives (0, 0, 1, 0).
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle)
{
    float half = angle * 0.5f;
    float s = std::sin(half);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
}

namespace
{
// Writes the rotation block of a unit quaternion into a column-major matrix with the given column stride.
void QuaternionToRotationBlock(const Quaternionf& q, float* m, int stride)
{
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;

    // A quarter turn about z has z = w = 0.7071, so zz and wz are 1 and column 0 becomes (0, 1,
    // 0).
    m[0] = 1.0f - (yy + zz);
    m[1] = xy + wz;
    m[2] = xz - wy;

    m[stride + 0] = xy - wz;
    m[stride + 1] = 1.0f - (xx + zz);
    m[stride + 2] = yz + wx;

    m[2 * stride + 0] = xz + wy;
    m[2 * stride + 1] = yz - wx;
    m[2 * stride + 2] = 1.0f - (xx + yy);
}
} // namespace

void QuaternionToMatrix3x3(const Quaternionf& q, Matrix3x3f& out)
{
    QuaternionToRotationBlock(q, out.m_Data, 3);
}

void QuaternionToMatrix4x4(const Quaternionf& q, Matrix4x4f& out)
{
    QuaternionToRotationBlock(q, out.m_Data, 4);
    // Stride 4 skips the fourth element of each column, so the bottom row and the translation must
    // be filled here.
    out.m_Data[3] = 0.0f;
    out.m_Data[7] = 0.0f;
    out.m_Data[11] = 0.0f;
    out.m_Data[12] = 0.0f;
    out.m_Data[13] = 0.0f;
    out.m_Data[14] = 0.0f;
    out.m_Data[15] = 1.0f;
}

void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& out)
{
    Quaternionf q;
    float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        // For a rotation the trace is 4w^2 - 1, so this root is 2w, and 0.5 / s below is 1 / (4w).
        // Identity: trace 3, s = 2, w = 1.
        float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        s = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        // Work from the largest diagonal element to keep the square root well conditioned.
        static const int kNext[3] = {1, 2, 0};
        int i = m.Get(1, 1) > m.Get(0, 0) ? 1 : 0;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        int j = kNext[i];
        int k = kNext[j];

        // The root is now 2 * |q[i]|. A half turn about x has diagonal (1, -1, -1), giving i = 0,
        // s = 2, q.x = 1 and w = 0.
        float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        q[i] = s * 0.5f;
        s = 0.5f / s;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        q[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        q[k] = (m.Get(k, i) + m.Get(i, k)) * s;
    }
    out = NormalizeQuaternion(q);
}

Quaternionf EulerToQuaternion(const Vector3f& euler)
{
    float hx = euler.x * 0.5f, hy = euler.y * 0.5f, hz = euler.z * 0.5f;
    Quaternionf qx(std::sin(hx), 0.0f, 0.0f, std::cos(hx));
    Quaternionf qy(0.0f, std::sin(hy), 0.0f, std::cos(hy));
    Quaternionf qz(0.0f, 0.0f, std::sin(hz), std::cos(hz));
    // z turns first, then x, then y.
    return (qy * qx) * qz;
}

Vector3f QuaternionToEuler(const Quaternionf& q)
{
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    Vector3f euler;
    MatrixToEuler(m, euler);
    return euler;
}

bool MatrixToEuler(const Matrix3x3f& m, Vector3f& v)
{
    float m12 = m.Get(1, 2);
    if (m12 < 0.999f)
    {
        if (m12 > -0.999f)
        {
            // For R = Ry*Rx*Rz, m12 is -sin(x). The elements passed to atan2 share the positive
            // factor cos(x), which cancels.
            v.x = std::asin(-m12);
            v.y = std::atan2(m.Get(0, 2), m.Get(2, 2));
            v.z = std::atan2(m.Get(1, 0), m.Get(1, 1));
            MakeEulerPositive(v);
            return true;
        }
        // Looking straight down the pole: yaw and roll are one degree of freedom, roll is dropped.
        v.x = kPI * 0.5f;
        // At this pole the first row depends only on y - z, so yaw takes the whole difference; at
        // the opposite pole it takes y + z.
        v.y = std::atan2(m.Get(0, 1), m.Get(0, 0));
        v.z = 0.0f;
        MakeEulerPositive(v);
        return false;
    }
    v.x = -kPI * 0.5f;
    v.y = std::atan2(-m.Get(0, 1), m.Get(0, 0));
    v.z = 0.0f;
    MakeEulerPositive(v);
    return false;
}

void MakeEulerPositive(Vector3f& v)
{
    // The slack keeps an angle that rounding left just below zero from jumping to almost a full
    // turn: -0.00005 stays, while -pi/2 becomes 3*pi/2.
    const float negativeFlip = -0.0001f;
    const float positiveFlip = kTwoPI - 0.0001f;
    for (int i = 0; i < 3; ++i)
    {
        if (v[i] < negativeFlip)
            v[i] += kTwoPI;
        else if (v[i] > positiveFlip)
            v[i] -= kTwoPI;
    }
}

bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f* m)
{
    Vector3f z = view;
    float mag = Magnitude(z);
    if (mag < Vector3f::epsilon)
        return false;
    z /= mag;

    Vector3f x = Cross(up, z);
    mag = Magnitude(x);
    // up parallel to view, or up zero.
    if (mag < Vector3f::epsilon)
        return false;
    x /= mag;

    Vector3f y = Cross(z, x);
    // The negated comparison also rejects NaN, which passes the magnitude tests above.
    if (!(std::fabs(SqrMagnitude(y) - 1.0f) < 1e-6f))
        return false;

    m->SetAxes(x, y, z);
    return true;
}

bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf* q)
{
    Matrix3x3f m;
    if (!LookRotationToMatrix(view, up, &m))
        return false;
    MatrixToQuaternion(m, *q);
    return true;
}

Quaternionf FromToQuaternionUnit(const Vector3f& a, const Vector3f& b)
{
    Matrix3x3f m;
    m.SetFromToRotation(a, b);
    Quaternionf q;
    MatrixToQuaternion(m, q);
    return q;
}

Quaternionf FromToQuaternion(const Vector3f& a, const Vector3f& b)
{
    float la = Magnitude(a);
    float lb = Magnitude(b);
    // Tested before the divisions below, as a zero vector has no direction.
    if (la < Vector3f::epsilon || lb < Vector3f::epsilon)
        return Quaternionf::identity();
    return FromToQuaternionUnit(a / la, b / lb);
}
