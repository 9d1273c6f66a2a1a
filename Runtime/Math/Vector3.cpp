/*
 * Interpolates between vectors by rotation and builds perpendicular unit vectors. Slerp and
 * OrthoNormalize both fall back on OrthoNormalVectorFast when their inputs are too nearly
 * collinear to define a perpendicular.
 */
#include "Runtime/Math/Vector3.h"

#include "Runtime/Math/Matrix3x3.h"

Vector3f Slerp(const Vector3f& a, const Vector3f& b, float t)
{
    float la = Magnitude(a);
    float lb = Magnitude(b);
    if (la < 0.00001f || lb < 0.00001f)
        return Lerp(a, b, t);

    float cosom = Dot(a, b) / (la * lb);
    // Nearly parallel vectors have a cross product close to zero, which cannot be normalised into
    // a usable axis.
    if (cosom > 0.99999f)
        return Lerp(a, b, t);

    Vector3f aUnit = a / la;
    Vector3f axis;
    float angle;
    if (cosom < -0.99999f)
    {
        // Opposite directions: any perpendicular axis turns a onto b.
        axis = OrthoNormalVectorFast(aUnit);
        angle = t * kPI;
    }
    else
    {
        axis = NormalizeVector3(Cross(a, b));
        angle = t * std::acos(cosom);
    }

    Matrix3x3f m;
    m.SetAxisAngle(axis, angle);
    Vector3f slerped = m.MultiplyVector3(aUnit);
    // Length is blended linearly: lengths 1 and 3 at t = 0.5 give 2.
    return slerped * (t * lb + (1.0f - t) * la);
}

Vector3f OrthoNormalVectorFast(const Vector3f& n)
{
    const float kOneOverSqrt2 = 0.70710677f;
    // For a unit n this choice keeps the sum under the root at about one half or more.
    if (std::fabs(n.z) > kOneOverSqrt2)
    {
        // Pick a vector in the y-z plane.
        float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return Vector3f(0.0f, -n.z * k, n.y * k);
    }
    // Pick a vector in the x-y plane.
    float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return Vector3f(-n.y * k, n.x * k, 0.0f);
}

void OrthoNormalize(Vector3f* a, Vector3f* b)
{
    float magA = Magnitude(*a);
    if (magA > 0.00001f)
        *a /= magA;
    else
        *a = Vector3f(1.0f, 0.0f, 0.0f);

    float dotAB = Dot(*a, *b);
    *b -= *a * dotAB;

    float magB = Magnitude(*b);
    if (magB < 0.00001f)
        *b = OrthoNormalVectorFast(*a);
    else
        *b /= magB;
}
