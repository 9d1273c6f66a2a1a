/*
 * Tests three text-related utilities: ASCII string helpers, the text form and creation of GUIDs,
 * and FastPropertyName, which turns names into integer indexes. The name registry and the built-in
 * tables are shared by the whole process, so the property tests compare run-time indexes with one
 * another instead of expecting fixed numbers. A test that installs built-in tables has to remove
 * them again, and Cleanup invalidates run-time indexes handed out earlier.
 */
#include "Runtime/Utilities/FastPropertyName.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/Word.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

TEST(Strings, CaseConversionIsAsciiOnly)
{
    // '@', '[', '`' and '{' are the direct neighbours of the letter ranges and catch an off-by-one
    // bound. 0xC4 and 0xE4 are a case pair in Latin-1, so a locale-aware conversion would change
    // them.
    EXPECT_EQ(ToLower(std::string("AbZ@[`az{\xC4\xE4")), "abz@[`az{\xC4\xE4");
    EXPECT_EQ(ToUpper(std::string("AbZ@[`az{\xC4\xE4")), "ABZ@[`AZ{\xC4\xE4");
    for (int c = 128; c < 256; ++c)
    {
        EXPECT_EQ(ToLower(static_cast<char>(c)), static_cast<char>(c));
        EXPECT_EQ(ToUpper(static_cast<char>(c)), static_cast<char>(c));
    }
    std::string text = "mixed Case 1";
    ToUpperInPlace(text);
    EXPECT_EQ(text, "MIXED CASE 1");
}

TEST(Strings, StrICmp)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"cvs", "CVS", 0}, {"", "", 0},      {"abc", "abd", -1}, {"abd", "ABC", 1},
        {"ab", "abc", -1}, {"abc", "AB", 1}, {"[", "a", -1},     {"_", "A", -1}, // '_' (95) < 'a' (97)
    };
    for (const Case& c : cases)
    {
        // Reduced to -1, 0 or 1, because the table fixes the order and not the size of the result.
        // The "[" row shows that letters are folded to lower case: '[' (91) sorts before 'a' (97)
        // but would sort after 'A' (65).
        int r = StrICmp(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(StrICmp("abd", "ABC"), 1);
}

TEST(Strings, BeginsWithConcatAndNumbers)
{
    EXPECT_TRUE(BeginsWith("library/velto", "library/"));
    EXPECT_TRUE(BeginsWith("abc", ""));
    EXPECT_FALSE(BeginsWith("ab", "abc"));
    EXPECT_TRUE(BeginsWith(std::string("abc"), std::string("ab")));
    EXPECT_FALSE(BeginsWith(std::string("Abc"), std::string("ab")));
    EXPECT_EQ(ConcatCStrings("sharedassets", "0.assets"), "sharedassets0.assets");
    EXPECT_EQ(StringToInt("  42abc"), 42);
    EXPECT_EQ(CStringToInt("-17"), -17);
    EXPECT_EQ(CStringToInt("x"), 0);
    EXPECT_TRUE(EmptyString().empty());
}

TEST(Strings, ReplaceAll)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* replacement;
        // Offset at which the search begins: with 2, the first "xx" of "xx-xx" is left alone and
        // the result is "xx-y".
        size_t start;
        const char* expected;
    } cases[] = {
        {"a.b.c", ".", "/", 0, "a/b/c"}, {"aaa", "a", "aa", 0, "aaaaaa"}, // the replacement is not searched again
        {"xx-xx", "xx", "y", 2, "xx-y"}, {"abc", "", "z", 0, "abc"},
        {"abab", "ab", "", 0, ""},       {"abc", "abcd", "z", 0, "abc"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        ReplaceAll(text, c.pattern, c.replacement, c.start);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.pattern;
    }
}

TEST(Strings, FormatIntKeepsAtMost254Characters)
{
    EXPECT_EQ(FormatInt(42, "level%d"), "level42");
    EXPECT_EQ(FormatInt(-7, "%05d"), "-0007");
    // Padding to 300 columns gives 299 spaces and then the 5. The cut at 254 drops the digit, so
    // nothing but spaces is left.
    std::string formatted = FormatInt(5, "%300d");
    EXPECT_EQ(formatted.size(), 254u);
    EXPECT_EQ(formatted, std::string(254, ' '));
}

TEST(Strings, SplitStringLeavesOutEmptyParts)
{
    struct Case
    {
        const char* text;
        char separator;
        std::vector<std::string> parts;
    } cases[] = {
        {"//a//b/", '/', {"a", "b"}},     {"", '/', {}}, {"///", '/', {}}, {"abc", '/', {"abc"}},
        {"x,y,,z", ',', {"x", "y", "z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitString(c.text, std::strlen(c.text), c.separator), c.parts) << c.text;
    // The length bounds the text, not its terminator.
    EXPECT_EQ(SplitString("a/b/c", 3, '/'), (std::vector<std::string>{"a", "b"}));
}

TEST(GUID, TextFormIsEachWordLeastSignificantNibbleFirst)
{
    // The 1 is the lowest nibble of the first word and so comes first; the F is the highest nibble
    // of the last word and so comes last, with 30 zeros between them.
    GUID guid(1, 0, 0, 0xF0000000u);
    EXPECT_EQ(GUIDToString(guid), "1" + std::string(30, '0') + "f");
    EXPECT_EQ(GUIDToString(GUID(0x12345678u, 0, 0, 0)).substr(0, 8), "87654321");
    EXPECT_EQ(GUIDToString(GUID(0xDEADBEEFu, 0x0123ABCDu, 0, 0xFFFFFFFFu)), "feebdaed"
                                                                            "dcba3210"
                                                                            "00000000"
                                                                            "ffffffff");

    // One byte more than the 32 digits, filled with '#', so that a write past the digits would
    // show.
    char digits[33];
    std::memset(digits, '#', sizeof(digits));
    GUIDToHexDigits(guid, digits);
    EXPECT_EQ(std::string(digits, 32), GUIDToString(guid));
    EXPECT_EQ(digits[32], '#'); // no terminator written
}

TEST(GUID, NewGUIDsAreRandomVersion4UUIDs)
{
    std::set<GUID> seen;
    for (int i = 0; i < 64; ++i)
    {
        GUID guid;
        CreateGUID(guid);
        EXPECT_TRUE(guid.IsValid());
        EXPECT_TRUE(seen.insert(guid).second);
        // Bytes 6 and 8 of the UUID: the version nibble and the variant bits.
        EXPECT_EQ((guid.data[1] >> 20) & 0xF, 4u);
        EXPECT_EQ((guid.data[2] >> 6) & 0x3, 2u);
    }
    EXPECT_FALSE(GUID().IsValid());
}

namespace
{
// Stands in for the graphics device's built-in name tables.
class TestBuiltinTables : public BuiltinPropertyNameTables
{
public:
    // The position found becomes the low part of a built-in index, so the order of the names in
    // the arrays below matters to the tests; -1 means the name is not built in.
    static int32_t Find(const char* const* table, int count, const char* name)
    {
        for (int i = 0; i < count; ++i)
            if (std::strcmp(table[i], name) == 0)
                return i;
        return -1;
    }
    int32_t FindVectorParam(const char* name) const override { return Find(kVectors, 2, name); }
    int32_t FindMatrixParam(const char* name) const override { return Find(kMatrices, 3, name); }
    int32_t FindTextureProperty(const char* name) const override { return Find(kTextures, 1, name); }
    const char* GetVectorParamName(int32_t i) const override { return i >= 0 && i < 2 ? kVectors[i] : nullptr; }
    const char* GetMatrixParamName(int32_t i) const override { return i >= 0 && i < 3 ? kMatrices[i] : nullptr; }
    const char* GetTexturePropertyName(int32_t i) const override { return i >= 0 && i < 1 ? kTextures[i] : nullptr; }

    static constexpr const char* kVectors[2] = {"_Time", "_WorldSpaceCameraPos"};
    static constexpr const char* kMatrices[3] = {"glstate_matrix_mvp", "glstate_matrix_modelview0", "_Object2World"};
    static constexpr const char* kTextures[1] = {"_LightTexture0"};
};

// Resets to no tables rather than to the previous ones. Declare it after the tables object, so
// that it is destroyed first and the registry is not left pointing at a dead object.
struct ScopedBuiltinTables
{
    explicit ScopedBuiltinTables(const BuiltinPropertyNameTables* t) { SetBuiltinPropertyNameTables(t); }
    ~ScopedBuiltinTables() { SetBuiltinPropertyNameTables(nullptr); }
};
} // namespace

TEST(FastPropertyName, RunTimeNamesAreNumberedInOrderOfFirstUse)
{
    FastPropertyName first("_RunTimeA");
    FastPropertyName second("_RunTimeB");
    FastPropertyName again("_RunTimeA");
    EXPECT_EQ(again.index, first.index);
    // Holds because no other new name is interned between the two; asking for "_RunTimeA" again
    // uses up no number.
    EXPECT_EQ(second.index, first.index + 1);
    EXPECT_FALSE(first.IsBuiltin());
    EXPECT_STREQ(first.GetName(), "_RunTimeA");
    EXPECT_STREQ(FastPropertyName::GetName(second.index), "_RunTimeB");

    EXPECT_STREQ(FastPropertyName().GetName(), "<noninit>");
    EXPECT_STREQ(FastPropertyName::GetName(-1), "<noninit>");
    EXPECT_STREQ(FastPropertyName::GetName(second.index + 1000), "<noninit>");
}

TEST(FastPropertyName, BuiltinNamesCarryTheirKindTag)
{
    TestBuiltinTables tables;
    ScopedBuiltinTables scoped(&tables);

    FastPropertyName matrix("glstate_matrix_modelview0");
    // The top two bits give the kind and the rest the table position: 0x80000000 for a matrix plus
    // position 1 here, 0x40000000 for a vector, 0xC0000000 for a texture. The cast is needed
    // because index is signed and the matrix and texture tags set its sign bit.
    EXPECT_EQ(static_cast<uint32_t>(matrix.index), 0x80000001u);
    EXPECT_STREQ(matrix.GetName(), "glstate_matrix_modelview0");
    FastPropertyName vector("_WorldSpaceCameraPos");
    EXPECT_EQ(static_cast<uint32_t>(vector.index), 0x40000001u);
    FastPropertyName texture("_LightTexture0");
    EXPECT_EQ(static_cast<uint32_t>(texture.index), 0xC0000000u);
    EXPECT_STREQ(texture.GetName(), "_LightTexture0");
    EXPECT_TRUE(texture.IsBuiltin());

    // A tagged index outside its table has no name.
    EXPECT_STREQ(FastPropertyName::GetName(static_cast<int32_t>(0x80000000u | 7)), "<noninit>");
    // Without tables, nothing is built in.
    SetBuiltinPropertyNameTables(nullptr);
    // The index itself has not changed; its name is looked up in the tables at the time of the
    // call, and they are gone.
    EXPECT_STREQ(matrix.GetName(), "<noninit>");
    FastPropertyName plain("_Object2World");
    EXPECT_FALSE(plain.IsBuiltin());
}

TEST(FastPropertyName, EveryThreadSeesTheSameIndex)
{
    FastPropertyName here("_SharedAcrossThreads");
    int32_t there = -1;
    int32_t firstThere = -1;
    // Joining before the checks makes the worker's writes to both variables visible here.
    std::thread([&] {
        there = FastPropertyName("_SharedAcrossThreads").index;
        firstThere = FastPropertyName("_FirstSeenOnAnotherThread").index;
    }).join();
    EXPECT_EQ(there, here.index);
    EXPECT_EQ(FastPropertyName("_FirstSeenOnAnotherThread").index, firstThere);
}

TEST(FastPropertyName, CleanupNeverLetsAnIndexBeReused)
{
    FastPropertyName before("_BeforeCleanup");
    FastPropertyName::Cleanup();
    FastPropertyName::Cleanup(); // nothing to free the second time
    EXPECT_STREQ(before.GetName(), "<noninit>");

    FastPropertyName after("_AfterCleanup");
    FastPropertyName sameNameAgain("_BeforeCleanup");
    // Numbering goes on after a clean-up instead of restarting, so a stale index cannot name a
    // different string. Even the same text gets a new, higher number.
    EXPECT_GT(after.index, before.index);
    EXPECT_GT(sameNameAgain.index, after.index);
    EXPECT_STREQ(sameNameAgain.GetName(), "_BeforeCleanup");
}

// A name kept in a static answers the index the registry holds now, also
// after a clean-up gave the same text a new one.
TEST(FastPropertyName, APersistentNameIsInternedAgainAfterCleanup)
{
    static const PersistentPropertyName kept("_KeptAcrossCleanups");
    const FastPropertyName first = kept.Get();
    EXPECT_EQ(first, FastPropertyName("_KeptAcrossCleanups"));
    EXPECT_EQ(kept.Get(), first);

    FastPropertyName::Cleanup();
    // Get has to notice the clean-up itself, as the object is static and is not built again.
    const FastPropertyName second = kept.Get();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, FastPropertyName("_KeptAcrossCleanups"));
    EXPECT_STREQ(second.GetName(), "_KeptAcrossCleanups");
}
