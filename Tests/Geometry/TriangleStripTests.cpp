/*
 * Checks an index sort that keeps its order between calls, a growing integer buffer, and a
 * stripifier that turns a triangle list into one strip. The examples pin exact strips, while the
 * random grids compare only the triangles drawn, since many strips can draw the same mesh. A
 * stripifier needs a successful Init before Compute gives a result.
 */
#include "Runtime/Geometry/ChunkedIntBuffer.h"
#include "Runtime/Geometry/RadixSorter.h"
#include "Runtime/Geometry/TriangleStripifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace
{
std::vector<uint32_t> Ranks(const RadixSorter& sorter, size_t count)
{
    return std::vector<uint32_t>(sorter.GetRanks(), sorter.GetRanks() + count);
}

std::vector<uint32_t> Stripify(const std::vector<uint32_t>& indices)
{
    TriangleStripifier stripifier;
    EXPECT_TRUE(stripifier.Init(uint32_t(indices.size() / 3), indices.data()));
    TriangleStripifierResult result;
    EXPECT_TRUE(stripifier.Compute(result));
    EXPECT_EQ(result.stripCount, 1u);
    return std::vector<uint32_t>(result.stripIndices, result.stripIndices + result.stripLengths[0]);
}

// A triangle with the smallest vertex first, its winding kept.
std::array<uint32_t, 3> Canonical(uint32_t a, uint32_t b, uint32_t c)
{
    // Only rotates the corners, which keeps the winding: (5, 3, 4) becomes (3, 4, 5), while the
    // reversed (5, 4, 3) becomes (3, 5, 4) and so stays different.
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// The triangles a strip draws (every other one flipped), degenerate ones dropped.
std::multiset<std::array<uint32_t, 3>> StripTriangles(const std::vector<uint32_t>& strip)
{
    std::multiset<std::array<uint32_t, 3>> result;
    for (size_t i = 0; i + 2 < strip.size(); ++i)
    {
        uint32_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (a == b || b == c || a == c)
            continue;
        // Parity comes from the position in the strip, so skipped degenerate triangles still
        // count. In the strip 13 12 11 10 the second triangle is swapped to (11, 12, 10), which is
        // (10, 11, 12).
        result.insert((i & 1) ? Canonical(b, a, c) : Canonical(a, b, c));
    }
    return result;
}

std::multiset<std::array<uint32_t, 3>> ListTriangles(const std::vector<uint32_t>& indices)
{
    std::multiset<std::array<uint32_t, 3>> result;
    for (size_t i = 0; i < indices.size(); i += 3)
        result.insert(Canonical(indices[i], indices[i + 1], indices[i + 2]));
    return result;
}
} // namespace

TEST(RadixSorter, SignedUnsignedAndPersistentRanks)
{
    RadixSorter sorter;
    const uint32_t signedKeys[] = {uint32_t(-1), 2, 0};
    EXPECT_EQ(Ranks(sorter.Sort(signedKeys, 3, true), 3), (std::vector<uint32_t>{0, 2, 1}));

    // Keys already ordered in the current rank order leave the ranks as they are.
    const uint32_t ordered[] = {5, 9, 7}; // 5, 7, 9 in the order 0, 2, 1
    EXPECT_EQ(Ranks(sorter.Sort(ordered, 3, false), 3), (std::vector<uint32_t>{0, 2, 1}));

    RadixSorter unsignedSorter;
    EXPECT_EQ(Ranks(unsignedSorter.Sort(signedKeys, 3, false), 3), (std::vector<uint32_t>{2, 1, 0}));

    // A shorter sort after a longer one starts afresh instead of reusing ranks
    // that point past its keys.
    const uint32_t longer[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    sorter.Sort(longer, 10, false);
    const uint32_t shorter[] = {3, 1, 2};
    EXPECT_EQ(Ranks(sorter.Sort(shorter, 3, false), 3), (std::vector<uint32_t>{1, 2, 0}));
}

TEST(RadixSorter, MatchesStableSortAndRefines)
{
    std::mt19937 rng(3);
    for (bool isSigned : {false, true})
    {
        // A range of 16 gives many equal keys and so tests stability, 70000 goes past 16 bits, and
        // 0 stands for the full 32-bit range. Half the range is subtracted to get negative keys as
        // well.
        for (uint32_t range : {16u, 70000u, 0u})
        {
            std::vector<uint32_t> keys(3000);
            for (uint32_t& k : keys)
                k = range ? uint32_t(int32_t(rng() % range) - int32_t(range / 2)) : uint32_t(rng());
            std::vector<uint32_t> expected(keys.size());
            std::iota(expected.begin(), expected.end(), 0u);
            std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
                return isSigned ? int32_t(keys[a]) < int32_t(keys[b]) : keys[a] < keys[b];
            });
            // A new sorter for each key set, since leftover ranks would decide the order of equal
            // keys.
            RadixSorter sorter;
            EXPECT_EQ(Ranks(sorter.Sort(keys.data(), uint32_t(keys.size()), isSigned), keys.size()), expected)
                << "signed " << isSigned << " range " << range;
        }
    }

    // Edges sorted by face, then smaller vertex, then larger vertex: identical
    // edges end up next to each other with their faces ascending.
    struct Edge
    {
        uint32_t smaller, larger, face;
    };
    const Edge edges[] = {{1, 2, 3}, {0, 1, 2}, {1, 2, 0}, {0, 2, 1}, {0, 1, 0}, {1, 2, 1}};
    const size_t n = std::size(edges);
    std::vector<uint32_t> keys(n);
    RadixSorter sorter;
    for (size_t i = 0; i < n; ++i)
        keys[i] = edges[i].face;
    // The least significant key comes first, as each pass keeps the earlier order among equal
    // keys. The ranks go 2 4 3 5 1 0 by face, 4 3 1 2 5 0 by smaller and 4 1 3 2 5 0 by larger,
    // which ends up as the leading key.
    sorter.Sort(keys.data(), uint32_t(n), true);
    for (size_t i = 0; i < n; ++i)
        keys[i] = edges[i].smaller;
    sorter.Sort(keys.data(), uint32_t(n), true);
    for (size_t i = 0; i < n; ++i)
        keys[i] = edges[i].larger;
    sorter.Sort(keys.data(), uint32_t(n), true);
    EXPECT_EQ(Ranks(sorter, n), (std::vector<uint32_t>{4, 1, 3, 2, 5, 0}));
}

TEST(ChunkedIntBuffer, GrowsByDoublingAndFlattensInOrder)
{
    ChunkedIntBuffer buffer(16);
    for (uint32_t i = 0; i < 1000; ++i)
        buffer.Add(i * 7);
    // The size is in bytes: 1000 values of 4 bytes.
    EXPECT_EQ(buffer.GetSize(), 4000u);
    const uint32_t* flat = buffer.Flatten();
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(flat[i], i * 7);
    buffer.Add(5);
    EXPECT_EQ(buffer.Flatten()[1000], 5u);
}

TEST(TriangleStripifier, Examples)
{
    const uint32_t a = 10, b = 11, c = 12, d = 13, e = 14, f = 15;
    struct Case
    {
        const char* name;
        std::vector<uint32_t> triangles;
        std::vector<uint32_t> strip;
    };
    // In the last case b and f are repeated to join the strips with degenerate triangles, and the
    // third f moves the triangle f d e from position 5 to 6, an even place, so that it is not
    // flipped.
    const Case cases[] = {
        {"single triangle keeps its winding", {a, b, c}, {c, a, b}},
        {"two triangles sharing an edge", {a, b, c, c, b, d}, {d, c, b, a}},
        {"separate triangles joined with a parity copy", {a, b, c, d, e, f}, {c, a, b, b, f, f, f, d, e}},
    };
    for (const Case& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(Stripify(tc.triangles), tc.strip);
    }

    // 16-bit indices take the same path.
    const uint16_t shortIndices[] = {10, 11, 12, 12, 11, 13};
    TriangleStripifier stripifier;
    ASSERT_TRUE(stripifier.Init(2, nullptr, shortIndices));
    TriangleStripifierResult result;
    ASSERT_TRUE(stripifier.Compute(result));
    EXPECT_EQ(std::vector<uint32_t>(result.stripIndices, result.stripIndices + result.stripLengths[0]),
              (std::vector<uint32_t>{d, c, b, a}));
}

TEST(TriangleStripifier, Failures)
{
    // Three triangles on the edge (0, 1).
    const uint32_t fan[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    TriangleStripifier stripifier;
    // An edge can be shared by two triangles at most, so the third one makes Init fail, and
    // Compute then fails as well.
    EXPECT_FALSE(stripifier.Init(3, fan));
    TriangleStripifierResult result;
    EXPECT_FALSE(stripifier.Compute(result));

    TriangleStripifier fresh;
    EXPECT_FALSE(fresh.Compute(result));
    // Takes just the first two triangles, which use the edge in opposite directions. The failed
    // Compute before does not stop a later Init.
    ASSERT_TRUE(fresh.Init(2, fan));
    EXPECT_TRUE(fresh.Compute(result));
}

TEST(TriangleStripifier, StripDrawsTheInputTrianglesWithTheirWinding)
{
    // Grids of quads split into two triangles each, some triangles dropped to
    // break the strips up, plus a few separate triangles.
    std::mt19937 rng(9);
    for (int trial = 0; trial < 20; ++trial)
    {
        const uint32_t w = 2 + rng() % 9, h = 2 + rng() % 9;
        std::vector<uint32_t> indices;
        for (uint32_t y = 0; y < h; ++y)
        {
            for (uint32_t x = 0; x < w; ++x)
            {
                // A row has w + 1 vertices; with w = 2, the quad at x = 0, y = 1 has 3, 4, 6 and
                // 7. Both triangles use the edge v1 v2 in opposite directions, so their windings
                // agree.
                uint32_t v0 = y * (w + 1) + x, v1 = v0 + 1, v2 = v0 + w + 1, v3 = v2 + 1;
                if (rng() % 5 != 0)
                    indices.insert(indices.end(), {v0, v1, v2});
                if (rng() % 5 != 0)
                    indices.insert(indices.end(), {v2, v1, v3});
            }
        }
        // Grid vertices go up to 120 at most (11 * 11 - 1), so these triangles share no edge with
        // the grid or each other and must be joined by degenerate ones.
        for (uint32_t i = 0; i < 3; ++i)
            indices.insert(indices.end(), {1000 + 3 * i, 1001 + 3 * i, 1002 + 3 * i});

        SCOPED_TRACE(testing::Message() << "grid " << w << "x" << h << ", " << indices.size() / 3 << " triangles");
        std::vector<uint32_t> strip = Stripify(indices);
        EXPECT_EQ(StripTriangles(strip), ListTriangles(indices));
    }
}
