/*
 * Converts between triangle strips and triangle lists and checks the results: strips are counted
 * and expanded, and a list is turned into a strip and back.
 */
#include "Runtime/Filters/Mesh/TriStripper.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(TriStripper, CountsAndDestripifiesSkippingDegenerateCandidates)
{
    struct Case
    {
        std::vector<uint16_t> strip;
        size_t triangles;
        std::vector<uint32_t> list;
    };
    // Every second candidate has its first two corners swapped to keep the winding: 1, 2, 3
    // becomes 2, 1, 3. Skipped candidates still count for this, so 3, 4, 5, the sixth in the
    // second strip, comes out as 4, 3, 5.
    const Case cases[] = {
        {{0, 1, 2, 3}, 2, {0, 1, 2, 2, 1, 3}},
        {{0, 1, 2, 2, 3, 3, 4, 5}, 2, {0, 1, 2, 4, 3, 5}},
        {{}, 0, {}},
        {{4}, 0, {}},
        {{4, 5}, 0, {}},
        {{7, 7, 7}, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.strip));
        EXPECT_EQ(CountStripTriangles16(c.strip.data(), c.strip.size()), c.triangles);
        const std::vector<uint32_t> wide(c.strip.begin(), c.strip.end());
        EXPECT_EQ(CountStripTriangles32(wide.data(), wide.size()), c.triangles);
        // Appends after what is there.
        std::vector<uint32_t> out = {99};
        Destripify16(c.strip.data(), c.strip.size(), out);
        std::vector<uint32_t> expected = {99};
        expected.insert(expected.end(), c.list.begin(), c.list.end());
        EXPECT_EQ(out, expected);
    }
}

TEST(TriStripper, StripifyGivesOneStripOrLeavesTheOutputAlone)
{
    const uint32_t quad[] = {0, 1, 2, 2, 1, 3};
    // Success replaces the old content: a 42 left in front would add a third triangle.
    std::vector<uint32_t> strip = {42};
    ASSERT_TRUE(StripifyTriangles(quad, 6, strip));
    EXPECT_EQ(CountStripTriangles32(strip.data(), strip.size()), 2u);
    std::vector<uint32_t> back;
    Destripify32(strip.data(), strip.size(), back);
    // Just the size is compared, as the strip may begin at another corner.
    EXPECT_EQ(back.size(), 6u);

    // An edge shared by three faces cannot be linked.
    const uint32_t fan[] = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    std::vector<uint32_t> untouched = {5, 6};
    EXPECT_FALSE(StripifyTriangles(fan, 9, untouched));
    EXPECT_EQ(untouched, (std::vector<uint32_t>{5, 6}));
}
} // namespace
