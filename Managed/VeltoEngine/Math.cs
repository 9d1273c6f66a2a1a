using System;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

// The math value types have the field order and widths of the engine's native
// vector, quaternion, matrix and rectangle records: native code reads and
// writes them in place. The few operations that need the engine's own math
// are internal calls, which take their value arguments by reference and
// write their value results through an out parameter.
//
// Float arithmetic here keeps intermediate results in double precision and
// rounds them when a value is stored (a local, a field, an argument or a
// result), so formulas are written term by term in the order they must be
// evaluated, and results stated in that model hold bit for bit.
namespace VeltoEngine
{
    // A float's hash is its bit pattern: the class library's float hash may
    // fold -0 into 0 (and, in some versions, one NaN into another).
    internal static class FloatBits
    {
        internal static unsafe int Of(float value)
        {
            return *(int*)&value;
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector2
    {
        public float x;
        public float y;

        // The squared distance below which two vectors count as equal.
        private const float kEqualSqrDistance = 9.9999994e-11f;

        public Vector2(float x, float y)
        {
            this.x = x;
            this.y = y;
        }

        public static Vector2 zero
        {
            get { return new Vector2(0f, 0f); }
        }

        public float sqrMagnitude
        {
            get { return x * x + y * y; }
        }

        public static float SqrMagnitude(Vector2 a)
        {
            return a.x * a.x + a.y * a.y;
        }

        public static Vector2 operator +(Vector2 a, Vector2 b)
        {
            return new Vector2(a.x + b.x, a.y + b.y);
        }

        public static Vector2 operator -(Vector2 a, Vector2 b)
        {
            return new Vector2(a.x - b.x, a.y - b.y);
        }

        public static Vector2 operator -(Vector2 a)
        {
            return new Vector2(-a.x, -a.y);
        }

        public static Vector2 operator *(Vector2 a, float d)
        {
            return new Vector2(a.x * d, a.y * d);
        }

        // A NaN component makes both operators false.
        public static bool operator ==(Vector2 lhs, Vector2 rhs)
        {
            return SqrMagnitude(lhs - rhs) < kEqualSqrDistance;
        }

        public static bool operator !=(Vector2 lhs, Vector2 rhs)
        {
            return SqrMagnitude(lhs - rhs) >= kEqualSqrDistance;
        }

        public static implicit operator Vector2(Vector3 v)
        {
            return new Vector2(v.x, v.y);
        }

        public static implicit operator Vector3(Vector2 v)
        {
            return new Vector3(v.x, v.y, 0f);
        }

        public override int GetHashCode()
        {
            return FloatBits.Of(x) ^ (FloatBits.Of(y) << 2);
        }

        public override bool Equals(object other)
        {
            if (!(other is Vector2))
                return false;
            Vector2 v = (Vector2)other;
            return x.Equals(v.x) && y.Equals(v.y);
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "({0:F2}, {1:F2})", x, y);
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector3
    {
        public float x;
        public float y;
        public float z;

        private const float kEqualSqrDistance = 9.9999994e-11f;
        // Shorter vectors normalise to zero.
        private const float kNormalizeEpsilon = 1e-05f;
        private const float kRad2Deg = 57.29578f;

        public Vector3(float x, float y, float z)
        {
            this.x = x;
            this.y = y;
            this.z = z;
        }

        public Vector3(float x, float y)
        {
            this.x = x;
            this.y = y;
            z = 0f;
        }

        public static Vector3 zero
        {
            get { return new Vector3(0f, 0f, 0f); }
        }

        public static Vector3 one
        {
            get { return new Vector3(1f, 1f, 1f); }
        }

        public static Vector3 forward
        {
            get { return new Vector3(0f, 0f, 1f); }
        }

        public static Vector3 up
        {
            get { return new Vector3(0f, 1f, 0f); }
        }

        public static Vector3 down
        {
            get { return new Vector3(0f, -1f, 0f); }
        }

        public static Vector3 left
        {
            get { return new Vector3(-1f, 0f, 0f); }
        }

        public static Vector3 right
        {
            get { return new Vector3(1f, 0f, 0f); }
        }

        public static float Dot(Vector3 lhs, Vector3 rhs)
        {
            return lhs.x * rhs.x + lhs.y * rhs.y + lhs.z * rhs.z;
        }

        public static Vector3 Scale(Vector3 a, Vector3 b)
        {
            return new Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
        }

        public static Vector3 Min(Vector3 lhs, Vector3 rhs)
        {
            return new Vector3(Mathf.Min(lhs.x, rhs.x), Mathf.Min(lhs.y, rhs.y), Mathf.Min(lhs.z, rhs.z));
        }

        public static Vector3 Max(Vector3 lhs, Vector3 rhs)
        {
            return new Vector3(Mathf.Max(lhs.x, rhs.x), Mathf.Max(lhs.y, rhs.y), Mathf.Max(lhs.z, rhs.z));
        }

        public static float Magnitude(Vector3 a)
        {
            return Mathf.Sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        }

        public float magnitude
        {
            get { return Mathf.Sqrt(x * x + y * y + z * z); }
        }

        public static float SqrMagnitude(Vector3 a)
        {
            return a.x * a.x + a.y * a.y + a.z * a.z;
        }

        public float sqrMagnitude
        {
            get { return x * x + y * y + z * z; }
        }

        public static float Distance(Vector3 a, Vector3 b)
        {
            Vector3 d = new Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
            return Mathf.Sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        }

        // Zero for vectors shorter than 1e-5, and when the length is NaN.
        public static Vector3 Normalize(Vector3 value)
        {
            float length = Magnitude(value);
            if (length > kNormalizeEpsilon)
                return value / length;
            return zero;
        }

        public Vector3 normalized
        {
            get { return Normalize(this); }
        }

        // t is clamped to 0..1; from + (to - from) * t keeps from exact at t 0.
        public static Vector3 Lerp(Vector3 from, Vector3 to, float t)
        {
            t = Mathf.Clamp01(t);
            return new Vector3(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                               from.z + (to.z - from.z) * t);
        }

        // Degrees. A zero vector normalises to zero, so its angle to any vector is 90.
        public static float Angle(Vector3 from, Vector3 to)
        {
            return Mathf.Acos(Mathf.Clamp(Dot(from.normalized, to.normalized), -1f, 1f)) * kRad2Deg;
        }

        // The engine's spherical interpolation of directions and lengths; t is clamped to 0..1.
        public static Vector3 Slerp(Vector3 from, Vector3 to, float t)
        {
            Vector3 value;
            INTERNAL_CALL_Slerp(ref from, ref to, t, out value);
            return value;
        }

        public static Vector3 operator +(Vector3 a, Vector3 b)
        {
            return new Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
        }

        public static Vector3 operator -(Vector3 a, Vector3 b)
        {
            return new Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
        }

        public static Vector3 operator -(Vector3 a)
        {
            return new Vector3(-a.x, -a.y, -a.z);
        }

        public static Vector3 operator *(Vector3 a, float d)
        {
            return new Vector3(a.x * d, a.y * d, a.z * d);
        }

        public static Vector3 operator /(Vector3 a, float d)
        {
            return new Vector3(a.x / d, a.y / d, a.z / d);
        }

        public static bool operator !=(Vector3 lhs, Vector3 rhs)
        {
            return SqrMagnitude(lhs - rhs) >= kEqualSqrDistance;
        }

        // The compiler wants == beside !=: exactly its negation, so a NaN
        // component makes vectors ==.
        public static bool operator ==(Vector3 lhs, Vector3 rhs)
        {
            return !(lhs != rhs);
        }

        public override int GetHashCode()
        {
            return FloatBits.Of(x) ^ (FloatBits.Of(y) << 2) ^ (FloatBits.Of(z) >> 2);
        }

        public override bool Equals(object other)
        {
            if (!(other is Vector3))
                return false;
            Vector3 v = (Vector3)other;
            return x.Equals(v.x) && y.Equals(v.y) && z.Equals(v.z);
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "({0:F2}, {1:F2}, {2:F2})", x, y, z);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Slerp(ref Vector3 a, ref Vector3 b, float t, out Vector3 value);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Vector4
    {
        public float x;
        public float y;
        public float z;
        public float w;

        // Shared with Quaternion.
        internal const string kFormat = "({0:F2}, {1:F2}, {2:F2}, {3:F2})";

        public Vector4(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }

        public Vector4(float x, float y)
        {
            this.x = x;
            this.y = y;
            z = 0f;
            w = 0f;
        }

        public static implicit operator Vector3(Vector4 v)
        {
            return new Vector3(v.x, v.y, v.z);
        }

        public override int GetHashCode()
        {
            return FloatBits.Of(x) ^ (FloatBits.Of(y) << 2) ^ (FloatBits.Of(z) >> 2) ^ (FloatBits.Of(w) >> 1);
        }

        public override bool Equals(object other)
        {
            if (!(other is Vector4))
                return false;
            Vector4 v = (Vector4)other;
            return x.Equals(v.x) && y.Equals(v.y) && z.Equals(v.z) && w.Equals(v.w);
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, kFormat, x, y, z, w);
        }
    }

    // w is the scalar part.
    [StructLayout(LayoutKind.Sequential)]
    public struct Quaternion
    {
        public float x;
        public float y;
        public float z;
        public float w;

        // At or below it two rotations count as different (0.999999 in single precision).
        private const float kSameRotationDot = 0.999999f;
        private const float kDeg2Rad = 0.017453292f;
        private const float kRad2Deg = 57.29578f;

        public Quaternion(float x, float y, float z, float w)
        {
            this.x = x;
            this.y = y;
            this.z = z;
            this.w = w;
        }

        public static Quaternion identity
        {
            get { return new Quaternion(0f, 0f, 0f, 1f); }
        }

        public static float Dot(Quaternion a, Quaternion b)
        {
            return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        }

        // Degrees. q and -q are the same rotation; a dot rounding above 1 gives 0.
        public static float Angle(Quaternion a, Quaternion b)
        {
            float dot = Dot(a, b);
            return Mathf.Acos(Mathf.Min(Mathf.Abs(dot), 1f)) * 2f * kRad2Deg;
        }

        // The angle in degrees; the axis need not be normalised.
        public static Quaternion AngleAxis(float angle, Vector3 axis)
        {
            Quaternion value;
            INTERNAL_CALL_AngleAxis(angle, ref axis, out value);
            return value;
        }

        public static Quaternion FromToRotation(Vector3 fromDirection, Vector3 toDirection)
        {
            Quaternion value;
            INTERNAL_CALL_FromToRotation(ref fromDirection, ref toDirection, out value);
            return value;
        }

        public static Quaternion LookRotation(Vector3 forward, Vector3 upwards)
        {
            Quaternion value;
            INTERNAL_CALL_LookRotation(ref forward, ref upwards, out value);
            return value;
        }

        public static Quaternion LookRotation(Vector3 forward)
        {
            Vector3 upwards = Vector3.up;
            Quaternion value;
            INTERNAL_CALL_LookRotation(ref forward, ref upwards, out value);
            return value;
        }

        public static Quaternion Slerp(Quaternion from, Quaternion to, float t)
        {
            Quaternion value;
            INTERNAL_CALL_Slerp(ref from, ref to, t, out value);
            return value;
        }

        public static Quaternion Lerp(Quaternion from, Quaternion to, float t)
        {
            Quaternion value;
            INTERNAL_CALL_Lerp(ref from, ref to, t, out value);
            return value;
        }

        // The conjugate: a rotation scaled by s stays scaled by s.
        public static Quaternion Inverse(Quaternion rotation)
        {
            Quaternion value;
            INTERNAL_CALL_Inverse(ref rotation, out value);
            return value;
        }

        // Degrees, each in about [0, 360).
        public Vector3 eulerAngles
        {
            get
            {
                Vector3 radians;
                INTERNAL_CALL_Internal_ToEulerRad(ref this, out radians);
                return radians * kRad2Deg;
            }
        }

        // Degrees; z turns first, then x, then y.
        public static Quaternion Euler(float x, float y, float z)
        {
            Vector3 radians = new Vector3(x, y, z) * kDeg2Rad;
            Quaternion value;
            INTERNAL_CALL_Internal_FromEulerRad(ref radians, out value);
            return value;
        }

        public static Quaternion Euler(Vector3 euler)
        {
            Vector3 radians = euler * kDeg2Rad;
            Quaternion value;
            INTERNAL_CALL_Internal_FromEulerRad(ref radians, out value);
            return value;
        }

        // The Hamilton product: rotates by rhs first, then by lhs.
        public static Quaternion operator *(Quaternion lhs, Quaternion rhs)
        {
            return new Quaternion(lhs.w * rhs.x + lhs.x * rhs.w + lhs.y * rhs.z - lhs.z * rhs.y,
                                  lhs.w * rhs.y + lhs.y * rhs.w + lhs.z * rhs.x - lhs.x * rhs.z,
                                  lhs.w * rhs.z + lhs.z * rhs.w + lhs.x * rhs.y - lhs.y * rhs.x,
                                  lhs.w * rhs.w - lhs.x * rhs.x - lhs.y * rhs.y - lhs.z * rhs.z);
        }

        // The rotation matrix of the quaternion as it is (not normalised)
        // applied to the point; each product is rounded as it is stored.
        public static Vector3 operator *(Quaternion rotation, Vector3 point)
        {
            float x2 = rotation.x * 2f;
            float y2 = rotation.y * 2f;
            float z2 = rotation.z * 2f;
            float xx = rotation.x * x2;
            float yy = rotation.y * y2;
            float zz = rotation.z * z2;
            float xy = rotation.x * y2;
            float xz = rotation.x * z2;
            float yz = rotation.y * z2;
            float wx = rotation.w * x2;
            float wy = rotation.w * y2;
            float wz = rotation.w * z2;
            Vector3 result;
            result.x = (1f - (yy + zz)) * point.x + (xy - wz) * point.y + (xz + wy) * point.z;
            result.y = (xy + wz) * point.x + (1f - (xx + zz)) * point.y + (yz - wx) * point.z;
            result.z = (xz - wy) * point.x + (yz + wx) * point.y + (1f - (xx + yy)) * point.z;
            return result;
        }

        // q and -q are different here (their dot is about -1).
        public static bool operator !=(Quaternion lhs, Quaternion rhs)
        {
            return Dot(lhs, rhs) <= kSameRotationDot;
        }

        // The compiler wants == beside !=: exactly its negation.
        public static bool operator ==(Quaternion lhs, Quaternion rhs)
        {
            return !(lhs != rhs);
        }

        public override int GetHashCode()
        {
            return FloatBits.Of(x) ^ (FloatBits.Of(y) << 2) ^ (FloatBits.Of(z) >> 2) ^ (FloatBits.Of(w) >> 1);
        }

        public override bool Equals(object other)
        {
            if (!(other is Quaternion))
                return false;
            Quaternion q = (Quaternion)other;
            return x.Equals(q.x) && y.Equals(q.y) && z.Equals(q.z) && w.Equals(q.w);
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, Vector4.kFormat, x, y, z, w);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Internal_FromEulerRad(ref Vector3 euler, out Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Internal_ToEulerRad(ref Quaternion rotation, out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Inverse(ref Quaternion rotation, out Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Lerp(ref Quaternion a, ref Quaternion b, float t,
                                                      out Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Slerp(ref Quaternion a, ref Quaternion b, float t,
                                                       out Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_LookRotation(ref Vector3 forward, ref Vector3 upwards,
                                                              out Quaternion value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_FromToRotation(ref Vector3 fromDirection, ref Vector3 toDirection,
                                                                out Quaternion value);

        // The angle is in degrees; the axis need not be normalised.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_AngleAxis(float angle, ref Vector3 axis, out Quaternion value);
    }

    // Column-major: the element of row r and column c is field r + 4c.
    [StructLayout(LayoutKind.Sequential)]
    public struct Matrix4x4
    {
        public float m00;
        public float m10;
        public float m20;
        public float m30;
        public float m01;
        public float m11;
        public float m21;
        public float m31;
        public float m02;
        public float m12;
        public float m22;
        public float m32;
        public float m03;
        public float m13;
        public float m23;
        public float m33;

        private const string kBadIndex = "Matrix4x4 index must be between 0 and 15";

        // The storage index, 0 to 15.
        public float this[int index]
        {
            get
            {
                switch (index)
                {
                    case 0: return m00;
                    case 1: return m10;
                    case 2: return m20;
                    case 3: return m30;
                    case 4: return m01;
                    case 5: return m11;
                    case 6: return m21;
                    case 7: return m31;
                    case 8: return m02;
                    case 9: return m12;
                    case 10: return m22;
                    case 11: return m32;
                    case 12: return m03;
                    case 13: return m13;
                    case 14: return m23;
                    case 15: return m33;
                    default: throw new IndexOutOfRangeException(kBadIndex);
                }
            }
            set
            {
                switch (index)
                {
                    case 0: m00 = value; break;
                    case 1: m10 = value; break;
                    case 2: m20 = value; break;
                    case 3: m30 = value; break;
                    case 4: m01 = value; break;
                    case 5: m11 = value; break;
                    case 6: m21 = value; break;
                    case 7: m31 = value; break;
                    case 8: m02 = value; break;
                    case 9: m12 = value; break;
                    case 10: m22 = value; break;
                    case 11: m32 = value; break;
                    case 12: m03 = value; break;
                    case 13: m13 = value; break;
                    case 14: m23 = value; break;
                    case 15: m33 = value; break;
                    default: throw new IndexOutOfRangeException(kBadIndex);
                }
            }
        }

        // No check of its own: row 4 of column 0 is index 4, the element (0, 1).
        public float this[int row, int column]
        {
            get { return this[row + column * 4]; }
            set { this[row + column * 4] = value; }
        }

        public Vector4 GetColumn(int i)
        {
            return new Vector4(this[0, i], this[1, i], this[2, i], this[3, i]);
        }

        // A singular matrix comes back unchanged.
        public static Matrix4x4 Inverse(Matrix4x4 m)
        {
            Matrix4x4 value;
            INTERNAL_CALL_Inverse(ref m, out value);
            return value;
        }

        public Matrix4x4 inverse
        {
            get { return Inverse(this); }
        }

        // Divides by the w the bottom row gives.
        public Vector3 MultiplyPoint(Vector3 v)
        {
            Vector3 result;
            result.x = m00 * v.x + m01 * v.y + m02 * v.z + m03;
            result.y = m10 * v.x + m11 * v.y + m12 * v.z + m13;
            result.z = m20 * v.x + m21 * v.y + m22 * v.z + m23;
            float w = m30 * v.x + m31 * v.y + m32 * v.z + m33;
            w = 1f / w;
            result.x *= w;
            result.y *= w;
            result.z *= w;
            return result;
        }

        // Rows 0 to 2 only: an affine transform, no division.
        public Vector3 MultiplyPoint3x4(Vector3 v)
        {
            Vector3 result;
            result.x = m00 * v.x + m01 * v.y + m02 * v.z + m03;
            result.y = m10 * v.x + m11 * v.y + m12 * v.z + m13;
            result.z = m20 * v.x + m21 * v.y + m22 * v.z + m23;
            return result;
        }

        public static Matrix4x4 identity
        {
            get
            {
                Matrix4x4 m = new Matrix4x4();
                m.m00 = 1f;
                m.m11 = 1f;
                m.m22 = 1f;
                m.m33 = 1f;
                return m;
            }
        }

        // Translation x rotation x scale.
        public static Matrix4x4 TRS(Vector3 pos, Quaternion q, Vector3 s)
        {
            Matrix4x4 value;
            INTERNAL_CALL_TRS(ref pos, ref q, ref s, out value);
            return value;
        }

        public static Matrix4x4 operator *(Matrix4x4 lhs, Matrix4x4 rhs)
        {
            Matrix4x4 r;
            r.m00 = lhs.m00 * rhs.m00 + lhs.m01 * rhs.m10 + lhs.m02 * rhs.m20 + lhs.m03 * rhs.m30;
            r.m01 = lhs.m00 * rhs.m01 + lhs.m01 * rhs.m11 + lhs.m02 * rhs.m21 + lhs.m03 * rhs.m31;
            r.m02 = lhs.m00 * rhs.m02 + lhs.m01 * rhs.m12 + lhs.m02 * rhs.m22 + lhs.m03 * rhs.m32;
            r.m03 = lhs.m00 * rhs.m03 + lhs.m01 * rhs.m13 + lhs.m02 * rhs.m23 + lhs.m03 * rhs.m33;

            r.m10 = lhs.m10 * rhs.m00 + lhs.m11 * rhs.m10 + lhs.m12 * rhs.m20 + lhs.m13 * rhs.m30;
            r.m11 = lhs.m10 * rhs.m01 + lhs.m11 * rhs.m11 + lhs.m12 * rhs.m21 + lhs.m13 * rhs.m31;
            r.m12 = lhs.m10 * rhs.m02 + lhs.m11 * rhs.m12 + lhs.m12 * rhs.m22 + lhs.m13 * rhs.m32;
            r.m13 = lhs.m10 * rhs.m03 + lhs.m11 * rhs.m13 + lhs.m12 * rhs.m23 + lhs.m13 * rhs.m33;

            r.m20 = lhs.m20 * rhs.m00 + lhs.m21 * rhs.m10 + lhs.m22 * rhs.m20 + lhs.m23 * rhs.m30;
            r.m21 = lhs.m20 * rhs.m01 + lhs.m21 * rhs.m11 + lhs.m22 * rhs.m21 + lhs.m23 * rhs.m31;
            r.m22 = lhs.m20 * rhs.m02 + lhs.m21 * rhs.m12 + lhs.m22 * rhs.m22 + lhs.m23 * rhs.m32;
            r.m23 = lhs.m20 * rhs.m03 + lhs.m21 * rhs.m13 + lhs.m22 * rhs.m23 + lhs.m23 * rhs.m33;

            r.m30 = lhs.m30 * rhs.m00 + lhs.m31 * rhs.m10 + lhs.m32 * rhs.m20 + lhs.m33 * rhs.m30;
            r.m31 = lhs.m30 * rhs.m01 + lhs.m31 * rhs.m11 + lhs.m32 * rhs.m21 + lhs.m33 * rhs.m31;
            r.m32 = lhs.m30 * rhs.m02 + lhs.m31 * rhs.m12 + lhs.m32 * rhs.m22 + lhs.m33 * rhs.m32;
            r.m33 = lhs.m30 * rhs.m03 + lhs.m31 * rhs.m13 + lhs.m32 * rhs.m23 + lhs.m33 * rhs.m33;
            return r;
        }

        public override int GetHashCode()
        {
            return GetColumn(0).GetHashCode() ^ (GetColumn(1).GetHashCode() << 2) ^ (GetColumn(2).GetHashCode() >> 2) ^
                   (GetColumn(3).GetHashCode() >> 1);
        }

        // Column by column, each compared as a boxed Vector4.
        public override bool Equals(object other)
        {
            if (!(other is Matrix4x4))
                return false;
            Matrix4x4 m = (Matrix4x4)other;
            return GetColumn(0).Equals(m.GetColumn(0)) && GetColumn(1).Equals(m.GetColumn(1)) &&
                   GetColumn(2).Equals(m.GetColumn(2)) && GetColumn(3).Equals(m.GetColumn(3));
        }

        // Row by row, one line per row.
        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture,
                                 "{0:F5}\t{1:F5}\t{2:F5}\t{3:F5}\n{4:F5}\t{5:F5}\t{6:F5}\t{7:F5}\n" +
                                     "{8:F5}\t{9:F5}\t{10:F5}\t{11:F5}\n{12:F5}\t{13:F5}\t{14:F5}\t{15:F5}\n",
                                 m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_TRS(ref Vector3 pos, ref Quaternion q, ref Vector3 s,
                                                     out Matrix4x4 value);

        // A singular matrix comes back unchanged.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Inverse(ref Matrix4x4 m, out Matrix4x4 value);
    }

    // Points p with Dot(normal, p) + distance = 0.
    [StructLayout(LayoutKind.Sequential)]
    public struct Plane
    {
        private Vector3 m_Normal;
        private float m_Distance;

        public Plane(Vector3 inNormal, Vector3 inPoint)
        {
            m_Normal = Vector3.Normalize(inNormal);
            // With the normal as given, not the normalised one.
            m_Distance = -Vector3.Dot(inNormal, inPoint);
        }

        public void SetNormalAndPosition(Vector3 inNormal, Vector3 inPoint)
        {
            m_Normal = Vector3.Normalize(inNormal);
            m_Distance = -Vector3.Dot(inNormal, inPoint);
        }

        public Vector3 normal
        {
            get { return m_Normal; }
            set { m_Normal = value; }
        }

        public float distance
        {
            get { return m_Distance; }
            set { m_Distance = value; }
        }

        public float GetDistanceToPoint(Vector3 inPt)
        {
            return Vector3.Dot(m_Normal, inPt) + m_Distance;
        }

        // Parallel: false with enter 0. Behind the ray: false, with the
        // negative distance still stored.
        public bool Raycast(Ray ray, out float enter)
        {
            float vdot = Vector3.Dot(ray.direction, m_Normal);
            float ndot = -Vector3.Dot(ray.origin, m_Normal) - m_Distance;
            if (Mathf.Approximately(vdot, 0f))
            {
                enter = 0f;
                return false;
            }
            enter = ndot / vdot;
            return enter > 0f;
        }
    }

    // x and y are the left and top edges.
    [StructLayout(LayoutKind.Sequential)]
    public struct Rect
    {
        private float m_X;
        private float m_Y;
        private float m_Width;
        private float m_Height;

        public Rect(float left, float top, float width, float height)
        {
            m_X = left;
            m_Y = top;
            m_Width = width;
            m_Height = height;
        }

        public Rect(Rect source)
        {
            m_X = source.m_X;
            m_Y = source.m_Y;
            m_Width = source.m_Width;
            m_Height = source.m_Height;
        }

        public static Rect MinMaxRect(float left, float top, float right, float bottom)
        {
            return new Rect(left, top, right - left, bottom - top);
        }

        public float x
        {
            get { return m_X; }
            set { m_X = value; }
        }

        public float y
        {
            get { return m_Y; }
            set { m_Y = value; }
        }

        public float width
        {
            get { return m_Width; }
            set { m_Width = value; }
        }

        public float height
        {
            get { return m_Height; }
            set { m_Height = value; }
        }

        // Moving the left edge keeps the right edge where it is, even past it
        // (the width turns negative).
        public float xMin
        {
            get { return m_X; }
            set
            {
                m_Width = m_Width + m_X - value;
                m_X = value;
            }
        }

        public float yMin
        {
            get { return m_Y; }
            set
            {
                m_Height = m_Height + m_Y - value;
                m_Y = value;
            }
        }

        public float xMax
        {
            get { return m_Width + m_X; }
            set { m_Width = value - m_X; }
        }

        public float yMax
        {
            get { return m_Height + m_Y; }
            set { m_Height = value - m_Y; }
        }

        // Half-open: the right and bottom edges are outside.
        public bool Contains(Vector2 point)
        {
            return point.x >= m_X && point.x < m_Width + m_X && point.y >= m_Y && point.y < m_Height + m_Y;
        }

        // A NaN field makes rectangles unequal.
        public static bool operator !=(Rect lhs, Rect rhs)
        {
            return lhs.m_X != rhs.m_X || lhs.m_Y != rhs.m_Y || lhs.m_Width != rhs.m_Width ||
                   lhs.m_Height != rhs.m_Height;
        }

        // The compiler wants == beside !=: exactly its negation.
        public static bool operator ==(Rect lhs, Rect rhs)
        {
            return !(lhs != rhs);
        }

        // x, width, y, height: not the field order.
        public override int GetHashCode()
        {
            return FloatBits.Of(m_X) ^ (FloatBits.Of(m_Width) << 2) ^ (FloatBits.Of(m_Y) >> 2) ^
                   (FloatBits.Of(m_Height) >> 1);
        }

        public override bool Equals(object other)
        {
            if (!(other is Rect))
                return false;
            Rect r = (Rect)other;
            return m_X.Equals(r.m_X) && m_Y.Equals(r.m_Y) && m_Width.Equals(r.m_Width) && m_Height.Equals(r.m_Height);
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "(x {0:F2}, y {1:F2}, width {2:F2}, height {3:F2})", m_X,
                                 m_Y, m_Width, m_Height);
        }
    }

    // The default hash and equality of value types.
    [StructLayout(LayoutKind.Sequential)]
    public struct Ray
    {
        private Vector3 m_Origin;
        private Vector3 m_Direction;

        // The direction is stored normalised; a zero one stays zero.
        public Ray(Vector3 origin, Vector3 direction)
        {
            m_Origin = origin;
            m_Direction = direction.normalized;
        }

        public Vector3 origin
        {
            get { return m_Origin; }
            set { m_Origin = value; }
        }

        public Vector3 direction
        {
            get { return m_Direction; }
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "(origin {0}, direction {1})", m_Origin, m_Direction);
        }
    }

    // Edge offsets that grow and shrink rectangles. A style owning one (its
    // margins, borders, ...) is told of every change, so its native copy is
    // current before its next use.
    [StructLayout(LayoutKind.Sequential)]
    [Serializable]
    public sealed class RectOffset
    {
        [SerializeField]
        private int m_Left;
        [SerializeField]
        private int m_Right;
        [SerializeField]
        private int m_Top;
        [SerializeField]
        private int m_Bottom;
#pragma warning disable 649
        // Null for a free-standing offset; the style sets it for the offsets it
        // owns. Not stored: script data would lead from it back to the style.
        [NonSerialized]
        internal GUIStyle m_SourceStyle;
#pragma warning restore 649

        public int left
        {
            get { return m_Left; }
            set
            {
                m_Left = value;
                Changed();
            }
        }

        public int right
        {
            get { return m_Right; }
            set
            {
                m_Right = value;
                Changed();
            }
        }

        public int top
        {
            get { return m_Top; }
            set
            {
                m_Top = value;
                Changed();
            }
        }

        public int bottom
        {
            get { return m_Bottom; }
            set
            {
                m_Bottom = value;
                Changed();
            }
        }

        public int horizontal
        {
            get { return m_Left + m_Right; }
        }

        public int vertical
        {
            get { return m_Top + m_Bottom; }
        }

        public Rect Add(Rect rect)
        {
            return new Rect(rect.x - m_Left, rect.y - m_Top, rect.width + m_Left + m_Right,
                            rect.height + m_Top + m_Bottom);
        }

        public Rect Remove(Rect rect)
        {
            return new Rect(rect.x + m_Left, rect.y + m_Top, rect.width - m_Left - m_Right,
                            rect.height - m_Top - m_Bottom);
        }

        public override string ToString()
        {
            return String.Format(CultureInfo.InvariantCulture, "(left {0}, right {1}, top {2}, bottom {3})", m_Left,
                                 m_Right, m_Top, m_Bottom);
        }

        private void Changed()
        {
            if (m_SourceStyle != null)
                m_SourceStyle.ApplyToCache();
        }
    }

    // Single-precision wrappers of the class library's math, clamping and
    // interpolation, a tolerance comparison and a critically damped step. An
    // ordered comparison with NaN is false, so Min and Max return their second
    // argument when either is NaN.
    public struct Mathf
    {
        public static float Sin(float f)
        {
            return (float)Math.Sin(f);
        }

        public static float Cos(float f)
        {
            return (float)Math.Cos(f);
        }

        public static float Asin(float f)
        {
            return (float)Math.Asin(f);
        }

        public static float Acos(float f)
        {
            return (float)Math.Acos(f);
        }

        public static float Sqrt(float f)
        {
            return (float)Math.Sqrt(f);
        }

        // -f below 0, else f: -0 stays -0 and NaN stays as it is.
        public static float Abs(float f)
        {
            return f < 0f ? -f : f;
        }

        // Throws OverflowException for int.MinValue.
        public static int Abs(int value)
        {
            return Math.Abs(value);
        }

        public static float Pow(float f, float p)
        {
            return (float)Math.Pow(f, p);
        }

        public static float Log(float f)
        {
            return (float)Math.Log(f);
        }

        // Halves go to the even neighbour.
        public static float Round(float f)
        {
            return (float)Math.Round(f);
        }

        public static int CeilToInt(float f)
        {
            return (int)Math.Ceiling(f);
        }

        public static int FloorToInt(float f)
        {
            return (int)Math.Floor(f);
        }

        public static float Min(float a, float b)
        {
            return a < b ? a : b;
        }

        public static int Min(int a, int b)
        {
            return a < b ? a : b;
        }

        public static float Max(float a, float b)
        {
            return a > b ? a : b;
        }

        public static int Max(int a, int b)
        {
            return a > b ? a : b;
        }

        public static float Clamp(float value, float min, float max)
        {
            if (value < min)
                return min;
            if (value > max)
                return max;
            return value;
        }

        public static int Clamp(int value, int min, int max)
        {
            if (value < min)
                return min;
            if (value > max)
                return max;
            return value;
        }

        public static float Clamp01(float value)
        {
            if (value < 0f)
                return 0f;
            if (value > 1f)
                return 1f;
            return value;
        }

        // Only t is clamped; a and b may come in either order.
        public static float Lerp(float from, float to, float t)
        {
            return from + (to - from) * Clamp01(t);
        }

        // Equal within a millionth of the larger magnitude, or within eight
        // times the smallest denormal near zero. NaN is never approximately anything.
        public static bool Approximately(float a, float b)
        {
            return Abs(b - a) < Max(1e-06f * Max(Abs(a), Abs(b)), 1.121039e-44f);
        }

        public static float SmoothDamp(float current, float target, ref float currentVelocity, float smoothTime)
        {
            return SmoothDamp(current, target, ref currentVelocity, smoothTime, Single.PositiveInfinity,
                              Time.deltaTime);
        }

        // One step of a critically damped spring towards target, moving at
        // most maxSpeed; never overshoots the target.
        public static float SmoothDamp(float current, float target, ref float currentVelocity, float smoothTime,
                                       float maxSpeed, float deltaTime)
        {
            smoothTime = Max(0.0001f, smoothTime);
            float omega = 2f / smoothTime;
            float x = omega * deltaTime;
            float decay = 1f / (1f + x + 0.48f * x * x + 0.235f * x * x * x);
            float change = current - target;
            float targetBefore = target;

            float maxChange = maxSpeed * smoothTime;
            change = Clamp(change, -maxChange, maxChange);
            target = current - change;

            float temp = (currentVelocity + omega * change) * deltaTime;
            currentVelocity = (currentVelocity - omega * temp) * decay;
            float output = target + (change + temp) * decay;

            if (targetBefore - current > 0f == output > targetBefore)
            {
                output = targetBefore;
                // A frame of no time (a time scale of 0) at the target would
                // divide 0 by 0, and the not-a-number would stay in the
                // caller's velocity.
                currentVelocity = deltaTime != 0f ? (output - targetBefore) / deltaTime : 0f;
            }
            return output;
        }
    }
}
