// Bodies of the internal calls of Matrix4x4, Quaternion and Vector3: the
// engine's own matrix and rotation routines, so that scripts and native code
// rotate alike. Value arguments arrive as pointers to the managed values'
// fields; value results are returned by value, which the C convention hands
// back in registers up to 16 bytes and through the caller's hidden result
// pointer beyond (the matrix). The managed layouts are the native classes'.

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <type_traits>

namespace
{
// The managed Vector3, Quaternion and Matrix4x4 are these blocks of floats;
// a class that is not trivially copyable would be returned in memory instead
// of registers and no longer match what the runtime expects.
static_assert(sizeof(Vector3f) == 12 && std::is_trivially_copyable_v<Vector3f>);
static_assert(sizeof(Quaternionf) == 16 && std::is_trivially_copyable_v<Quaternionf>);
static_assert(sizeof(Matrix4x4f) == 64 && std::is_trivially_copyable_v<Matrix4x4f>);

// Below 0 is 0, above 1 is 1; anything else (NaN included) passes unchanged.
float ClampInterpolation(float t)
{
    if (t < 0.0f)
        return 0.0f;
    if (t > 1.0f)
        return 1.0f;
    return t;
}

// (degrees / 360) x 2 x pi, one single-precision step at a time.
float DegreesToRadians(float degrees)
{
    constexpr float kScriptPI = 3.1415927f;
    float radians = degrees / 360.0f;
    radians = radians * 2.0f;
    return radians * kScriptPI;
}

// Where the fallback's message is reported from.
constexpr const char kMathBindingsFile[] = "Runtime/ExportGenerated/iPhonePlayer-armv7/Math";
constexpr int32_t kLookRotationZeroLine = 38;
} // namespace

extern "C" Matrix4x4f Matrix4x4_CUSTOM_INTERNAL_CALL_TRS(const Vector3f* pos, const Quaternionf* q, const Vector3f* s)
{
    Matrix4x4f result;
    result.SetTRS(*pos, *q, *s);
    return result;
}

// A singular matrix comes back unchanged. The inversion writes the zero matrix
// when it fails, so it goes to a temporary that is kept only on success.
extern "C" Matrix4x4f Matrix4x4_CUSTOM_INTERNAL_CALL_Inverse(const Matrix4x4f* m)
{
    Matrix4x4f result = *m;
    Matrix4x4f inverse;
    if (m->InvertFull(inverse))
        result = inverse;
    return result;
}

extern "C" Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_Internal_FromEulerRad(const Vector3f* euler)
{
    return EulerToQuaternion(*euler);
}

// Radians, each wrapped into about [0, 2 pi). A rotation of any length gives
// the angles of its unit form; one shorter than 1e-5 those of the identity.
extern "C" Vector3f Quaternion_CUSTOM_INTERNAL_CALL_Internal_ToEulerRad(const Quaternionf* rotation)
{
    return QuaternionToEuler(NormalizeSafeQuaternion(*rotation));
}

// The conjugate, not normalised.
extern "C" Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_Inverse(const Quaternionf* rotation)
{
    return Quaternionf(-rotation->x, -rotation->y, -rotation->z, rotation->w);
}

extern "C" Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_Lerp(const Quaternionf* a, const Quaternionf* b, float t)
{
    return LerpQuaternion(*a, *b, ClampInterpolation(t));
}

extern "C" Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_Slerp(const Quaternionf* a, const Quaternionf* b, float t)
{
    return Slerp(*a, *b, ClampInterpolation(t));
}

// The rotation turning z to forward with y as close to upwards as it can be.
// With upwards unusable (parallel to forward, or zero) upwards is ignored and
// z turns to forward the shortest way; a zero forward gives the identity.
extern "C" Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_LookRotation(const Vector3f* forward, const Vector3f* upwards)
{
    Quaternionf result = Quaternionf::identity();
    if (LookRotationToQuaternion(*forward, *upwards, &result))
        return result;

    const float length = Magnitude(*forward);
    if (length > Vector3f::epsilon)
    {
        const Vector3f direction(forward->x / length, forward->y / length, forward->z / length);
        const Matrix3x3f m = Matrix3x3f::CreateFromToRotation(Vector3f::zAxis, direction);
        MatrixToQuaternion(m, result);
        return result;
    }
    LogMessage("Look rotation viewing vector is zero", 0, kMathBindingsFile, kLookRotationZeroLine, kLogEngineInfo, 0,
               0);
    return Quaternionf::identity();
}

extern "C" Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_FromToRotation(const Vector3f* fromDirection,
                                                                      const Vector3f* toDirection)
{
    return FromToQuaternion(*fromDirection, *toDirection);
}

// The angle in degrees. The axis is divided by its length inside the sine
// term, so it need not be normalised; one of length 1e-6 or less gives the identity.
extern "C" Quaternionf Quaternion_CUSTOM_INTERNAL_CALL_AngleAxis(float angle, const Vector3f* axis)
{
    const float radians = DegreesToRadians(angle);
    const float length = Magnitude(*axis);
    if (!(length > 1e-6f))
        return Quaternionf::identity();
    const float half = radians * 0.5f;
    const float s = std::sin(half) / length;
    return Quaternionf(axis->x * s, axis->y * s, axis->z * s, std::cos(half));
}

extern "C" Vector3f Vector3_CUSTOM_INTERNAL_CALL_Slerp(const Vector3f* a, const Vector3f* b, float t)
{
    return SlerpVector3(*a, *b, ClampInterpolation(t));
}
