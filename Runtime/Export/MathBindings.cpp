// Bodies of the internal calls of Matrix4x4, Quaternion and Vector3: the
// engine's own matrix and rotation routines, so that scripts and native code
// rotate alike. Value arguments arrive as pointers to the managed values'
// fields, and value results leave through the pointer of the call's last
// (out) parameter. The managed layouts are the native classes'.

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <type_traits>

namespace
{
// The managed Vector3, Quaternion and Matrix4x4 are these blocks of floats,
// read and written in place.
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

extern "C" void Matrix4x4_CUSTOM_INTERNAL_CALL_TRS(const Vector3f* pos, const Quaternionf* q, const Vector3f* s,
                                                   Matrix4x4f* result)
{
    Matrix4x4f trs;
    trs.SetTRS(*pos, *q, *s);
    *result = trs;
}

// A singular matrix comes back unchanged. The inversion writes the zero matrix
// when it fails, so it goes to a temporary that is kept only on success.
extern "C" void Matrix4x4_CUSTOM_INTERNAL_CALL_Inverse(const Matrix4x4f* m, Matrix4x4f* result)
{
    Matrix4x4f inverse;
    *result = m->InvertFull(inverse) ? inverse : *m;
}

extern "C" void Quaternion_CUSTOM_INTERNAL_CALL_Internal_FromEulerRad(const Vector3f* euler, Quaternionf* result)
{
    *result = EulerToQuaternion(*euler);
}

// Radians, each wrapped into about [0, 2 pi). A rotation of any length gives
// the angles of its unit form; one shorter than 1e-5 those of the identity.
extern "C" void Quaternion_CUSTOM_INTERNAL_CALL_Internal_ToEulerRad(const Quaternionf* rotation, Vector3f* result)
{
    *result = QuaternionToEuler(NormalizeSafeQuaternion(*rotation));
}

// The conjugate, not normalised.
extern "C" void Quaternion_CUSTOM_INTERNAL_CALL_Inverse(const Quaternionf* rotation, Quaternionf* result)
{
    *result = Quaternionf(-rotation->x, -rotation->y, -rotation->z, rotation->w);
}

extern "C" void Quaternion_CUSTOM_INTERNAL_CALL_Lerp(const Quaternionf* a, const Quaternionf* b, float t,
                                                     Quaternionf* result)
{
    *result = LerpQuaternion(*a, *b, ClampInterpolation(t));
}

extern "C" void Quaternion_CUSTOM_INTERNAL_CALL_Slerp(const Quaternionf* a, const Quaternionf* b, float t,
                                                      Quaternionf* result)
{
    *result = Slerp(*a, *b, ClampInterpolation(t));
}

// The rotation turning z to forward with y as close to upwards as it can be.
// With upwards unusable (parallel to forward, or zero) upwards is ignored and
// z turns to forward the shortest way; a zero forward gives the identity.
namespace
{
Quaternionf LookRotation(const Vector3f* forward, const Vector3f* upwards)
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
} // namespace

extern "C" void Quaternion_CUSTOM_INTERNAL_CALL_LookRotation(const Vector3f* forward, const Vector3f* upwards,
                                                             Quaternionf* result)
{
    *result = LookRotation(forward, upwards);
}

extern "C" void Quaternion_CUSTOM_INTERNAL_CALL_FromToRotation(const Vector3f* fromDirection,
                                                               const Vector3f* toDirection, Quaternionf* result)
{
    *result = FromToQuaternion(*fromDirection, *toDirection);
}

// The angle in degrees. The axis is divided by its length inside the sine
// term, so it need not be normalised; one of length 1e-6 or less gives the identity.
extern "C" void Quaternion_CUSTOM_INTERNAL_CALL_AngleAxis(float angle, const Vector3f* axis, Quaternionf* result)
{
    const float radians = DegreesToRadians(angle);
    const float length = Magnitude(*axis);
    if (!(length > 1e-6f))
    {
        *result = Quaternionf::identity();
        return;
    }
    const float half = radians * 0.5f;
    const float s = std::sin(half) / length;
    *result = Quaternionf(axis->x * s, axis->y * s, axis->z * s, std::cos(half));
}

extern "C" void Vector3_CUSTOM_INTERNAL_CALL_Slerp(const Vector3f* a, const Vector3f* b, float t, Vector3f* result)
{
    *result = SlerpVector3(*a, *b, ClampInterpolation(t));
}
