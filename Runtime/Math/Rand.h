#pragma once
// The engine's small random generator: xorshift over four 32-bit words. Each
// user owns its own generator (scripts one, each particle stage one), so
// draws of one never disturb another's sequence. Not thread-safe.

#include "Runtime/Math/Vector3.h"

#include <bit>
#include <cstdint>

class Rand
{
public:
    explicit Rand(uint32_t seed = 0) { SetSeed(seed); }

    // The four words from the seed by the multiplier 1812433253, each from the one before.
    void SetSeed(uint32_t seed);

    // The next 32 bits. The draws are inline: particle loops take several per
    // particle.
    uint32_t Get()
    {
        const uint32_t t = m_X ^ (m_X << 11);
        m_X = m_Y;
        m_Y = m_Z;
        m_Z = m_W;
        m_W = m_W ^ (m_W >> 19) ^ t ^ (t >> 8);
        return m_W;
    }
    // The low 23 bits of a draw scaled into [0, 1], both ends included: the
    // scale (2^-23 * (1 + 2^-23)) is a hair above 2^-23, so the largest draw
    // rounds to exactly 1.
    float GetFloat() { return static_cast<float>(Get() & 0x7FFFFFu) * std::bit_cast<float>(0x34000001u); }
    // a * t + b * (1 - t) for t = GetFloat(): t = 1 gives a, t = 0 gives b.
    float GetFloatRange(float a, float b)
    {
        const float t = GetFloat();
        return a * t + b * (1.0f - t);
    }
    // min <= n < max for min < max; min when equal; max < n <= min for min > max.
    int32_t RandomRangeInt(int32_t min, int32_t max);

    // A direction of length 1 (two draws: its z, then its angle around z).
    Vector3f RandomUnitVector();
    // A point in the unit ball: a direction scaled by the cube root of a draw (three draws).
    Vector3f InsideUnitSphere();
    // InsideUnitSphere scaled component-wise.
    Vector3f InsideUnitSphereScaled(const Vector3f& scale);
    // A point of the ellipsoid with these radii, outside the inner fraction
    // minRange of its volume (minRange 1: on its surface).
    Vector3f InsideEllipsoidShell(const Vector3f& radii, float minRange);

private:
    uint32_t m_X = 0;
    uint32_t m_Y = 0;
    uint32_t m_Z = 0;
    uint32_t m_W = 0;
};
