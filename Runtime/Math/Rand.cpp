/*
 * Seeds the generator and shapes its raw draws into ranged integers, directions and points in
 * balls or ellipsoids. Draws advance the shared state, so the order and number of calls decide
 * later results.
 */
#include "Runtime/Math/Rand.h"

#include <cmath>

namespace
{
constexpr uint32_t kSeedMultiplier = 1812433253u;
// The float nearest 1/3.
constexpr float kOneThird = 0.33333334f;
} // namespace

void Rand::SetSeed(uint32_t seed)
{
    // The + 1 keeps the state from being all zero, where xorshift would stay stuck: seed 0 gives
    // m_Y = 1.
    m_X = seed;
    m_Y = m_X * kSeedMultiplier + 1;
    m_Z = m_Y * kSeedMultiplier + 1;
    m_W = m_Z * kSeedMultiplier + 1;
}

int32_t Rand::RandomRangeInt(int32_t min, int32_t max)
{
    // Unsigned arithmetic: the span of two far-apart bounds does not fit an int32.
    const uint32_t low = static_cast<uint32_t>(min);
    const uint32_t high = static_cast<uint32_t>(max);
    if (min < max)
        return static_cast<int32_t>(low + Get() % (high - low));
    if (min > max)
        return static_cast<int32_t>(low - Get() % (low - high));
    // Equal bounds consume no draw, and would otherwise mean a modulo by zero.
    return min;
}

Vector3f Rand::RandomUnitVector()
{
    // A uniform z spreads directions evenly over the sphere's area.
    const float z = GetFloatRange(-1.0f, 1.0f);
    const float angle = GetFloatRange(0.0f, kTwoPI);
    const float r = std::sqrt(1.0f - z * z);
    return Vector3f(r * std::cos(angle), r * std::sin(angle), z);
}

Vector3f Rand::InsideUnitSphere()
{
    const Vector3f direction = RandomUnitVector();
    // Volume grows with the cube of the radius, so a draw of 0.125 gives length 0.5.
    const float length = std::pow(GetFloat(), kOneThird);
    return Vector3f(direction.x * length, direction.y * length, direction.z * length);
}

Vector3f Rand::InsideUnitSphereScaled(const Vector3f& scale)
{
    const Vector3f point = InsideUnitSphere();
    return Vector3f(point.x * scale.x, point.y * scale.y, point.z * scale.z);
}

Vector3f Rand::InsideEllipsoidShell(const Vector3f& radii, float minRange)
{
    const Vector3f direction = RandomUnitVector();
    // minRange must not be negative; 0.5 gives lengths from about 0.794 to 1.
    const float length = std::pow(GetFloatRange(minRange, 1.0f), kOneThird);
    return Vector3f(radii.x * direction.x * length, radii.y * direction.y * length, radii.z * direction.z * length);
}
