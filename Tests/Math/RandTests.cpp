#include "Runtime/Math/Rand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace
{
// Seeds whose first draw has the low 23 bits all set, and all clear.
constexpr uint32_t kSeedOfLargestDraw = 7597963;
constexpr uint32_t kSeedOfSmallestDraw = 3351175;

float Length(const Vector3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace

// Known answers, worked out apart from this code: the seed's three derived
// words and the xorshift step both show in the first draws.
TEST(Rand, DrawsTheKnownSequenceOfASeed)
{
    const struct
    {
        uint32_t seed;
        uint32_t draws[3];
    } cases[] = {
        {0, {0x714ac516, 0x714ac336, 0x215638c0}},
        {4, {0x1c1f1a14, 0x5d6ca68f, 0x78dbff28}},
        // The animators' generator: its words are (2, 3624866507, 1989020952, 1186267769).
        {2, {1186273981u, 3867984362u, 3765237486u}},
        {0xFFFFFFFF, {0x0695a888, 0x56897250, 0x1235af23}},
    };
    for (const auto& c : cases)
    {
        Rand rand(c.seed);
        for (uint32_t expected : c.draws)
            EXPECT_EQ(expected, rand.Get()) << "seed " << c.seed;
        // Seeding again starts the sequence over.
        rand.SetSeed(c.seed);
        EXPECT_EQ(c.draws[0], rand.Get()) << "seed " << c.seed << " again";
    }
}

// The largest draw reaches exactly 1, so a range returns its first bound;
// the smallest gives 0 and the second bound.
TEST(Rand, FloatDrawsIncludeBothEnds)
{
    Rand largest(kSeedOfLargestDraw);
    EXPECT_EQ(1.0f, largest.GetFloat());
    largest.SetSeed(kSeedOfLargestDraw);
    EXPECT_EQ(-3.5f, largest.GetFloatRange(-3.5f, 7.25f));

    Rand smallest(kSeedOfSmallestDraw);
    EXPECT_EQ(0.0f, smallest.GetFloat());
    smallest.SetSeed(kSeedOfSmallestDraw);
    EXPECT_EQ(7.25f, smallest.GetFloatRange(-3.5f, 7.25f));

    // Only the low 23 bits count: 0x714ac516 & 0x7FFFFF is 0x4ac516.
    Rand zero(0);
    EXPECT_EQ(static_cast<float>(0x4ac516) * 1.1920930376163597e-07f, zero.GetFloat());
}

TEST(Rand, IntegerRangesFollowTheOrderOfTheirBounds)
{
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    const struct
    {
        int32_t min, max;
        // The closed range every draw must fall in.
        int32_t low, high;
    } cases[] = {
        {5, 5, 5, 5},
        {0, 1, 0, 0},
        {3, 0, 1, 3},
        {-4, 4, -4, 3},
        {kMin, kMax, kMin, kMax - 1},
        {kMax, kMin, kMin + 1, kMax},
    };
    Rand rand(4);
    for (const auto& c : cases)
    {
        std::set<int32_t> seen;
        for (int i = 0; i < 300; ++i)
        {
            const int32_t n = rand.RandomRangeInt(c.min, c.max);
            ASSERT_GE(n, c.low) << c.min << ", " << c.max;
            ASSERT_LE(n, c.high) << c.min << ", " << c.max;
            seen.insert(n);
        }
        // Small ranges are covered end to end.
        if (static_cast<int64_t>(c.high) - c.low < 10)
        {
            EXPECT_EQ(static_cast<size_t>(c.high - c.low + 1), seen.size()) << c.min << ", " << c.max;
        }
    }
    // Equal bounds take no draw.
    Rand a(9);
    Rand b(9);
    a.RandomRangeInt(7, 7);
    EXPECT_EQ(b.Get(), a.Get());
}

TEST(Rand, PointsLieOnAndInsideTheirShapes)
{
    Rand rand(4);
    const Vector3f radii(2.0f, 0.5f, 3.0f);
    for (int i = 0; i < 200; ++i)
    {
        EXPECT_NEAR(1.0f, Length(rand.RandomUnitVector()), 1e-5f);
        EXPECT_LE(Length(rand.InsideUnitSphere()), 1.0f + 1e-6f);
        // A shell with no inside left is the surface itself.
        const Vector3f p = rand.InsideEllipsoidShell(radii, 1.0f);
        EXPECT_NEAR(1.0f, Length(Vector3f(p.x / radii.x, p.y / radii.y, p.z / radii.z)), 1e-5f);
        // An inner fraction of 1/8 keeps points at least half-way out.
        const Vector3f q = rand.InsideEllipsoidShell(radii, 0.125f);
        EXPECT_GE(Length(Vector3f(q.x / radii.x, q.y / radii.y, q.z / radii.z)), 0.5f - 1e-6f);
    }

    // A point of the ball is a direction (two draws) scaled by the cube root
    // of the third draw, and the scaled form multiplies it out.
    Rand a(11);
    Rand b(11);
    Rand c(11);
    const Vector3f point = a.InsideUnitSphere();
    const Vector3f direction = b.RandomUnitVector();
    const float length = std::pow(b.GetFloat(), 0.33333334f);
    EXPECT_FLOAT_EQ(direction.x * length, point.x);
    EXPECT_FLOAT_EQ(direction.y * length, point.y);
    EXPECT_FLOAT_EQ(direction.z * length, point.z);
    EXPECT_EQ(b.Get(), a.Get()) << "three draws each";
    const Vector3f scaled = c.InsideUnitSphereScaled(Vector3f(2.0f, -1.0f, 0.0f));
    EXPECT_FLOAT_EQ(point.x * 2.0f, scaled.x);
    EXPECT_FLOAT_EQ(-point.y, scaled.y);
    EXPECT_EQ(0.0f, scaled.z);
}
