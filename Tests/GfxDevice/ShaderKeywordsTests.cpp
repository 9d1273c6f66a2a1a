// The keyword table (built-ins first, a limit of 31 stored names) and the
// process-wide set of enabled keywords.
#include "Runtime/Shaders/ShaderKeywords.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Cleans up on both sides of each test because the keyword table and the enabled set outlive the
// fixture object. A name left behind by one test would take index 16 and shift the numbers the
// next test expects.
class ShaderKeywordsTest : public testing::Test
{
protected:
    ShaderKeywordsTest() { Clean(); }
    ~ShaderKeywordsTest() override { Clean(); }
    static void Clean()
    {
        CleanupShaderKeywords();
        SetEnabledShaderKeywords(0);
    }
};
} // namespace

TEST_F(ShaderKeywordsTest, TheFirstLookupStoresTheBuiltinsInOrder)
{
    const char* const builtins[] = {
        "SPOT",         "DIRECTIONAL",  "DIRECTIONAL_COOKIE",    "POINT",
        "POINT_COOKIE", "SHADOWS_OFF",  "SHADOWS_DEPTH",         "SHADOWS_SCREEN",
        "SHADOWS_CUBE", "SHADOWS_SOFT", "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE",
        "LIGHTMAP_OFF", "LIGHTMAP_ON",  "VERTEXLIGHT_ON",        "SOFTPARTICLES_ON",
    };
    // A name of the shader's own, looked up before any built-in.
    EXPECT_EQ(GetShaderKeywordIndex("MY_KEYWORD"), 16);
    // None of these lookups adds a name, because the lookup of MY_KEYWORD had already put the
    // sixteen built-ins at 0 to 15.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GetShaderKeywordIndex(builtins[i]), i) << builtins[i];
    // Case-sensitive: the lower-case spelling is a keyword of its own.
    EXPECT_EQ(GetShaderKeywordIndex("spot"), 17);
    EXPECT_EQ(GetShaderKeywordIndex("MY_KEYWORD"), 16);
    // 16 built-ins plus MY_KEYWORD and "spot" make 18; looking MY_KEYWORD up again added nothing.
    EXPECT_EQ(GetShaderKeywordCount(), 18);

    // The clean-up forgets the shader's names; the next lookup starts over.
    CleanupShaderKeywords();
    // Asking for the count does not bring the built-ins back; only a lookup does.
    EXPECT_EQ(GetShaderKeywordCount(), 0);
    EXPECT_EQ(GetShaderKeywordIndex("OTHER"), 16);
    EXPECT_EQ(GetShaderKeywordIndex("SOFTPARTICLES_ON"), 15);
}

TEST_F(ShaderKeywordsTest, AFullTableGivesEveryNewName31WithoutStoringIt)
{
    // The 16 built-ins and these 15 names fill indexes 0 to 30, which is the limit of 31.
    for (int i = 16; i <= 30; ++i)
        EXPECT_EQ(GetShaderKeywordIndex("KEYWORD_" + std::to_string(i)), i);
    EXPECT_EQ(GetShaderKeywordCount(), 31);

    // 31 is an index shared by all names that did not fit, so two such names cannot be told apart
    // by it.
    EXPECT_EQ(GetShaderKeywordIndex("FIRST_EXTRA"), 31);
    EXPECT_EQ(GetShaderKeywordIndex("SECOND_EXTRA"), 31);
    EXPECT_EQ(GetShaderKeywordCount(), 31);
    EXPECT_EQ(GetShaderKeywordIndex("FIRST_EXTRA"), 31);
    // Stored names keep their indexes.
    EXPECT_EQ(GetShaderKeywordIndex("KEYWORD_30"), 30);
    EXPECT_EQ(GetShaderKeywordIndex("SPOT"), 0);
}

TEST_F(ShaderKeywordsTest, KeywordSetsAreMasksOfTheirBits)
{
    const uint32_t set =
        GetShaderKeywordBit(GetShaderKeywordIndex("SPOT")) | GetShaderKeywordBit(GetShaderKeywordIndex("LIGHTMAP_ON"));
    EXPECT_EQ(set, (1u << 0) | (1u << 13));
    EXPECT_EQ(GetShaderKeywordBit(kOverflowShaderKeyword), 0x80000000u);
    // Indexes outside 0 to 31 must give an empty mask, since shifting a 32-bit value by 32 or by a
    // negative amount is undefined in C++.
    EXPECT_EQ(GetShaderKeywordBit(32), 0u);
    EXPECT_EQ(GetShaderKeywordBit(-1), 0u);
}

TEST_F(ShaderKeywordsTest, AnOnOffPairSwitchesBothBitsAndLeavesTheRest)
{
    const ShaderKeyword on = GetShaderKeywordIndex("LIGHTMAP_ON");
    const ShaderKeyword off = GetShaderKeywordIndex("LIGHTMAP_OFF");
    EXPECT_EQ(GetEnabledShaderKeywords(), 0u);
    EnableShaderKeyword(GetShaderKeywordIndex("SPOT"));
    EnableShaderKeyword(off);

    // Bits 0 and 12 are set here (0x1001). Switching on clears bit 12 and sets bit 13 (0x2001),
    // and bit 0 for SPOT stays.
    SwitchShaderKeywordPair(on, off, true);
    EXPECT_EQ(GetEnabledShaderKeywords(), (1u << 0) | (1u << 13));
    SwitchShaderKeywordPair(on, off, false);
    EXPECT_EQ(GetEnabledShaderKeywords(), (1u << 0) | (1u << 12));

    DisableShaderKeyword(GetShaderKeywordIndex("SPOT"));
    EXPECT_EQ(GetEnabledShaderKeywords(), 1u << 12);
}
