/*
 * Tests UTF-8 to UTF-16 conversion of whole strings and of pointer ranges, and a validator that
 * also counts UTF-16 units. The two sides differ on purpose for text that ends inside a sequence:
 * the whole-string converter accepts it and leaves the partial sequence out, while the validator
 * refuses it. Both refuse overlong forms, encoded surrogates and values above U+10FFFF.
 */
#include "Runtime/Utilities/UTF8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(UTF8, ConvertsWellFormedTextAndRefusesIllFormedText)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool ok;
        std::vector<uint16_t> units;
    };
    // U+10000 is the first value that needs a pair: less 0x10000 it is 0, giving 0xD800 and
    // 0xDC00. 0xFF counts as the lead of a sequence longer than the text that is left, so at the
    // end it is dropped as cut off; with five bytes after it, it is refused.
    const Case cases[] = {
        {"ascii", "AB\n", true, {'A', 'B', '\n'}},
        {"two bytes", "\xC3\xA9", true, {0xE9}},
        {"euro sign", "x\xE2\x82\xAC", true, {'x', 0x20AC}},
        {"surrogate pair", "\xF0\x90\x80\x80", true, {0xD800, 0xDC00}},
        {"highest scalar", "\xF4\x8F\xBF\xBF", true, {0xDBFF, 0xDFFF}},
        {"overlong zero", "a\xC0\x80", false, {}},
        {"overlong three bytes", "\xE0\x80\xAF", false, {}},
        {"encoded surrogate",
         "a\xED\xA0\x80"
         "b",
         false,
         {}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, {}},
        {"lone trailing byte",
         "a\x80"
         "b",
         false,
         {}},
        {"bad trailing byte", "\xE2\x28\xAC", false, {}},
        {"cut-off last sequence", "ab\xE2\x82", true, {'a', 'b'}},
        {"lone 0xFF at the end", "ab\xFF", true, {'a', 'b'}},
        {"0xFF with five bytes after it", "\xFF\x80\x80\x80\x80\x80", false, {}},
        {"empty", "", true, {}},
    };
    for (const Case& c : cases)
    {
        // Stale contents on purpose: they must be replaced on success and cleared on refusal, even
        // when valid text such as the 'a' before an overlong zero came first.
        std::vector<uint16_t> out = {1, 2, 3};
        EXPECT_EQ(ConvertUTF8ToUTF16(c.bytes, out), c.ok) << c.name;
        EXPECT_EQ(out, c.units) << c.name;
    }
}

TEST(UTF8, SequenceConverterReportsWhereItStopped)
{
    // 'a' takes one unit and the four-byte sequence needs two. With room for one unit, the
    // converter must stop between them and not write half a pair, so that a caller can go on from
    // source with a new buffer.
    const uint8_t text[] = {'a', 0xF0, 0x90, 0x80, 0x80};
    const uint8_t* source = text;
    uint16_t buffer[1] = {0};
    uint16_t* target = buffer;
    // Room for 'a' but not for the pair after it.
    EXPECT_EQ(ConvertUTF8SequenceToUTF16(&source, text + sizeof(text), &target, buffer + 1), kUTF8TargetExhausted);
    EXPECT_EQ(source, text + 1) << "back at the lead byte";
    EXPECT_EQ(target, buffer + 1);
    EXPECT_EQ(buffer[0], 'a');

    const uint8_t cut[] = {'a', 0xE2, 0x82};
    source = cut;
    uint16_t wide[3];
    target = wide;
    EXPECT_EQ(ConvertUTF8SequenceToUTF16(&source, cut + sizeof(cut), &target, wide + 3), kUTF8SourceExhausted);
    EXPECT_EQ(source, cut + 1);
    EXPECT_EQ(target, wide + 1);

    const uint8_t bad[] = {'a', 'b', 0xC0, 0x80};
    source = bad;
    target = wide;
    EXPECT_EQ(ConvertUTF8SequenceToUTF16(&source, bad + sizeof(bad), &target, wide + 3), kUTF8SourceIllegal);
    EXPECT_EQ(source, bad + 2);
    EXPECT_EQ(target, wide + 2);

    // Starts at a value that cannot be right, to show that a refusal sets the count to 0 although
    // "ab" was convertible.
    size_t count = 99;
    EXPECT_FALSE(ConvertUTF8ToUTF16Buffer(reinterpret_cast<const char*>(bad), sizeof(bad), wide, count));
    EXPECT_EQ(count, 0u);
}

TEST(UTF8, ValidatorAcceptsWellFormedTextOnlyAndCountsItsUnits)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // UTF-16 units; -1: ill-formed.
        ptrdiff_t units;
    };
    // A sequence of up to three bytes counts as one unit and a four-byte one as two: the "four
    // bytes" row is 2 + 1 for the space + 2 = 5. The ill-formed rows sit just past the limits of
    // the accepted ones, such as E0 9F BF against E0 A0 80.
    const Case cases[] = {
        {"empty", "", 0},
        {"ascii", "plain text, long enough for whole words", 39},
        {"embedded zero", std::string("a\0b", 3), 3},
        {"two bytes", "\xC2\x80 \xDF\xBF", 3},
        {"three bytes", "\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80", 7},
        {"U+FFFF", "\xEF\xBF\xBF", 1},
        {"four bytes", "\xF0\x90\x80\x80 \xF3\xBF\xBF\xBF", 5},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 2},
        {"overlong two bytes", "\xC0\xAF", -1},
        {"overlong two bytes, C1", "\xC1\xBF", -1},
        {"overlong three bytes", "\xE0\x9F\xBF", -1},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", -1},
        {"first surrogate", "\xED\xA0\x80", -1},
        {"last surrogate", "\xED\xBF\xBF", -1},
        {"U+110000", "\xF4\x90\x80\x80", -1},
        {"lead F5", "\xF5\x80\x80\x80", -1},
        {"lead FF", "\xFF", -1},
        {"cut-off two bytes", "ab\xC3", -1},
        {"cut-off three bytes", "ab\xE2\x82", -1},
        {"cut-off four bytes", "ab\xF0\x9F\x98", -1},
        {"cut short by ascii", "\xE2\x82z", -1},
        {"stray trailing byte", "a\x80", -1},
        {"trailing byte after a whole sequence", "\xC3\xA9\xA9", -1},
        {"bad third byte", "\xE2\x82\x41", -1},
        {"bad fourth byte", "\xF0\x9F\x98\xC0", -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(UTF16LengthOfUTF8(c.bytes.data(), c.bytes.size()), c.units) << c.name;
        EXPECT_EQ(IsValidUTF8(c.bytes), c.units >= 0) << c.name;
    }
    // The length bounds the check: what follows is not read.
    EXPECT_TRUE(IsValidUTF8("ab\xFF", 2));
    // Four bytes take in "ab" and two of the three bytes of the euro sign, so the sequence counts
    // as cut off.
    EXPECT_FALSE(IsValidUTF8("ab\xE2\x82\xAC", 4));
}

TEST(UTF8, ValidatorFindsAFaultAtAnyPlaceInALongAsciiRun)
{
    // The ASCII run is checked a word at a time: a bad byte or a sequence cut
    // off at each offset must still be seen, and a good one accepted.
    for (size_t at = 0; at <= 20; ++at)
    {
        std::string text(20, 'x');
        EXPECT_FALSE(IsValidUTF8(std::string(text).insert(at, "\x80"))) << at;
        EXPECT_FALSE(IsValidUTF8(std::string(text).insert(at, "\xE2\x82"))) << at;
        EXPECT_FALSE(IsValidUTF8(std::string(text).insert(at, "\xED\xA0\x80"))) << at;
        EXPECT_TRUE(IsValidUTF8(std::string(text).insert(at, "\xE2\x82\xAC"))) << at;
        EXPECT_TRUE(IsValidUTF8(std::string(text).insert(at, "\xF0\x9F\x98\x80"))) << at;
    }
}
