// The GUI text layout cache on a small pixel font made here: advances a 5,
// b 6, space 3, line spacing 10 and the kerning pair (a, b) of -2. Covers the
// layout rules (lines, wrapping, tabs, kerning, alignment), the cache keys,
// collection by frame counter and the string index search.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIRegistration.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Common/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
const char kOverrideWarning[] = "Font size and style overrides are only supported for dynamic fonts.";

std::vector<uint16_t> Units(const std::string& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

class TextMeshGeneratorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterGUIClasses);
        time = static_cast<TimeManager*>(Object::CreateByClassID(CLASS_TimeManager, 0, nullptr, kCreateObjectDefault));
        ManagerTable::Set(kTimeManager, time);
        font = static_cast<Font*>(Object::CreateByClassID(CLASS_Font, 0, nullptr, kCreateObjectDefault));
        font->ResetToDefaults();
        font->m_GridFont = false;
        font->m_LineSpacing = 10.0f;
        for (auto [code, advance] : {std::pair<uint32_t, float>{'a', 5.0f}, {'b', 6.0f}, {' ', 3.0f}})
        {
            CharacterInfo info;
            info.index = code;
            info.vert = Rectf(0.0f, 0.0f, advance, -8.0f);
            info.uv = Rectf(float(code) / 256.0f, 0.0f, 1.0f / 256.0f, 1.0f);
            info.width = advance;
            font->m_CharacterRects.push_back(info);
        }
        font->m_KerningValues.push_back(KerningValue(KerningCharacters('a', 'b'), -2.0f));
        font->AfterLoad(kAfterLoadFromFile);
    }
    void TearDown() override
    {
        TextMeshGenerator2::Flush();
        Object::Destroy(font);
        ManagerTable::Set(kTimeManager, nullptr);
        Object::Destroy(time);
    }

    TextMeshGenerator2& Layout(const std::string& text, int alignment = 0, float wrap = 0.0f)
    {
        texts.push_back(Units(text));
        const std::vector<uint16_t>& units = texts.back();
        TextMeshGenerator2* entry = TextMeshGenerator2::Get(UTF16String(units.data(), int32_t(units.size())), font,
                                                            alignment, wrap, 16.0f, 0, 0);
        EXPECT_NE(nullptr, entry);
        return *entry;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            time->Update();
    }

    TimeManager* time = nullptr;
    Font* font = nullptr;
    std::vector<std::vector<uint16_t>> texts;
};
} // namespace

TEST_F(TextMeshGeneratorTest, LaysOutLinesWrapsTabsAndKerningAsTheRulesSay)
{
    struct Case
    {
        const char* name;
        std::string text;
        int alignment;
        float wrap;
        std::vector<Vector2f> positions;
        Rectf rect;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0, 0.0f, {{0, 0}}, Rectf(0, 0, 0, 10)},
        // Kerning moves the pen but does not count in the line width.
        {"new line", "ab\n", 0, 0.0f, {{0, 0}, {5, 0}, {9, 0}, {0, 10}}, Rectf(0, 0, 11, 20)},
        // The glyph at x 10 would end at 15 > 12: the word breaks before it.
        {"long word", "aaaa", 0, 12.0f, {{0, 0}, {5, 0}, {0, 10}, {5, 10}, {10, 10}}, Rectf(0, 0, 10, 20)},
        // The first line is right-aligned by its word's width 10, not 13, and
        // the second by its own 12: the space stays behind.
        {"two words",
         "aa bb",
         2,
         15.0f,
         {{-10, 0}, {-5, 0}, {0, 0}, {-12, 10}, {-6, 10}, {0, 10}},
         Rectf(-12, 0, 12, 20)},
        // Odd widths: lines move by floor(-w / 2 + 0.5), the rect by -floor(w / 2 + 0.5).
        {"centred", "ba\na", 1, 0.0f, {{-5, 0}, {1, 0}, {6, 0}, {-2, 10}, {3, 10}}, Rectf(-6, 0, 11, 20)},
        // The tab at x 20 would reach 32 > 24: the next line starts at 16.
        {"tab wraps",
         "aaaa\ta",
         0,
         24.0f,
         {{0, 0}, {5, 0}, {10, 0}, {15, 0}, {20, 0}, {16, 10}, {21, 10}},
         Rectf(0, 0, 21, 20)},
        {"tab stop", "a\ta", 0, 0.0f, {{0, 0}, {5, 0}, {16, 0}, {21, 0}}, Rectf(0, 0, 21, 10)},
        // Kerning moves b by -2 after a.
        {"kerning", "ab", 0, 0.0f, {{0, 0}, {5, 0}, {9, 0}}, Rectf(0, 0, 11, 10)},
        {"trailing spaces", "a  ", 0, 0.0f, {{0, 0}, {5, 0}, {8, 0}, {11, 0}}, Rectf(0, 0, 5, 10)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextMeshGenerator2& entry = Layout(c.text, c.alignment, c.wrap);
        ASSERT_EQ(c.positions.size(), entry.GetCursorPositions().size());
        for (size_t i = 0; i < c.positions.size(); ++i)
            EXPECT_EQ(c.positions[i], entry.GetCursorPositions()[i]) << "position " << i;
        EXPECT_EQ(c.rect, entry.GetRect());
        ASSERT_NE(nullptr, entry.GetMesh());
        EXPECT_EQ(int(4 * c.positions.size()), entry.GetMesh()->GetVertexCount());
        EXPECT_EQ(13, entry.GetMesh()->GetObjectFlags());
    }
}

TEST_F(TextMeshGeneratorTest, GlyphQuadsCarryTheKerningAndOnlyGlyphsGetIndices)
{
    TextMeshGenerator2& entry = Layout("ab \n");
    const Mesh& mesh = *entry.GetMesh();
    ASSERT_TRUE(mesh.Uses16BitIndices());
    ASSERT_EQ(12u, mesh.GetTotalIndexCount());
    const auto* indices = static_cast<const uint16_t*>(mesh.GetIndexData());
    const uint16_t expected[12] = {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expected[i], indices[i]);
    // b's quad starts at 5 - 2 and spans its 6 units; its top edge is y - vr.y.
    EXPECT_EQ(Vector3f(3, 0, 0), mesh.GetVertices()[4]);
    EXPECT_EQ(Vector3f(9, 8, 0), mesh.GetVertices()[6]);
    EXPECT_EQ(Vector2f(98.0f / 256.0f, 1.0f), mesh.GetUV()[4]);
    // The space and the new line draw nothing: degenerate quads at the pen.
    for (int v = 8; v < 12; ++v)
        EXPECT_EQ(Vector3f(9, 0, 0), mesh.GetVertices()[size_t(v)]);
    EXPECT_EQ(Vector3f(12, 0, 0), mesh.GetVertices()[12]);
}

TEST_F(TextMeshGeneratorTest, EachPairGetsItsOwnKerningWhenPairsRepeat)
{
    // Kerning is looked up once per pair in a generation: only (a, b) moves
    // its second glyph, however often it and the other pairs come back.
    const Mesh& mesh = *Layout("abbaab ab").GetMesh();
    const float glyphX[] = {0, 3, 9, 15, 20, 23};
    for (size_t i = 0; i < std::size(glyphX); ++i)
        EXPECT_EQ(glyphX[i], mesh.GetVertices()[i * 4].x) << "glyph " << i;
    // After the space (3): a at 32, then b kerned to 35.
    EXPECT_EQ(32.0f, mesh.GetVertices()[7 * 4].x);
    EXPECT_EQ(35.0f, mesh.GetVertices()[8 * 4].x);
}

TEST_F(TextMeshGeneratorTest, AnEntryMadeAfterALongerOneKeepsNothingOfIt)
{
    // Layout buffers are reused between generations: quads that draw nothing
    // must still get zero UVs, not the glyph UVs an earlier text left there.
    Layout("abababab");
    const Mesh& mesh = *Layout("a \nb").GetMesh();
    ASSERT_EQ(20u, mesh.GetUV().size());
    ASSERT_EQ(20u, mesh.GetVertices().size());
    for (const int quad : {1, 2, 4})
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(Vector2f(0.0f, 0.0f), mesh.GetUV()[size_t(quad * 4 + v)]) << "quad " << quad;
    EXPECT_EQ(Vector2f(98.0f / 256.0f, 1.0f), mesh.GetUV()[12]);
}

TEST_F(TextMeshGeneratorTest, TextsAroundTheInlineLengthMatchOnlyThemselves)
{
    // Short texts are kept inside the entry, longer ones apart: texts that
    // share a prefix across that length or differ only in their last unit
    // stay distinct, and each is found again.
    const std::string base(23, 'a');
    const std::vector<std::string> names = {base,        base + "a",   base + "b",   base + "aa",
                                            base + "ab", base + "aab", base + "aaa", base + "aa" + base};
    std::vector<TextMeshGenerator2*> entries;
    for (const std::string& name : names)
        entries.push_back(&Layout(name));
    ASSERT_EQ(names.size(), TextMeshGenerator2::GetCache().size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(entries[i], &Layout(names[i])) << names[i].size() << " units";
        EXPECT_EQ(int32_t(names[i].size()), entries[i]->GetText().GetLength());
    }
    EXPECT_EQ(names.size(), TextMeshGenerator2::GetCache().size());
}

TEST_F(TextMeshGeneratorTest, LabelTextsDifferingInAnyOneUnitStayDistinct)
{
    // Texts of 9 to 16 units are compared as four overlapping words: a
    // change in any one unit, for lengths that overlap those words by
    // different amounts, must split entries, and each is found again.
    for (const size_t length : {8u, 9u, 12u, 15u, 16u, 17u})
    {
        SCOPED_TRACE(length);
        TextMeshGenerator2::Flush();
        const std::string base(length, 'a');
        std::vector<std::string> names = {base};
        for (size_t k = 0; k < length; ++k)
        {
            std::string changed = base;
            changed[k] = 'b';
            names.push_back(changed);
        }
        std::vector<TextMeshGenerator2*> entries;
        for (const std::string& name : names)
            entries.push_back(&Layout(name));
        ASSERT_EQ(names.size(), TextMeshGenerator2::GetCache().size());
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(entries[i], &Layout(names[i], 9)) << names[i];
        EXPECT_EQ(names.size(), TextMeshGenerator2::GetCache().size());
    }
}

TEST_F(TextMeshGeneratorTest, FloatKeysMatchAsFloatsCompare)
{
    // Wrap width and tab size are compared as floats: +0 finds an entry made
    // with -0 (and the entry keeps the -0 it was given), while a NaN matches
    // nothing, not even an entry made with the same NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::string& text : {std::string("ab"), std::string("ab ab ab ab")})
    {
        SCOPED_TRACE(text);
        TextMeshGenerator2::Flush();
        const std::vector<uint16_t> units = Units(text);
        const UTF16String s(units.data(), int32_t(units.size()));
        TextMeshGenerator2* negativeZero = TextMeshGenerator2::Get(s, font, 0, -0.0f, -0.0f, 0, 0);
        ASSERT_NE(nullptr, negativeZero);
        EXPECT_TRUE(std::signbit(negativeZero->GetWrapWidth()));
        EXPECT_EQ(negativeZero, TextMeshGenerator2::Get(s, font, 0, 0.0f, 0.0f, 0, 0));
        EXPECT_EQ(negativeZero, TextMeshGenerator2::Get(s, font, 0, -0.0f, 0.0f, 0, 0));

        TextMeshGenerator2* nanWrap = TextMeshGenerator2::Get(s, font, 0, nan, 16.0f, 0, 0);
        TextMeshGenerator2* nanTab = TextMeshGenerator2::Get(s, font, 0, 0.0f, nan, 0, 0);
        EXPECT_NE(nanWrap, TextMeshGenerator2::Get(s, font, 0, nan, 16.0f, 0, 0));
        EXPECT_NE(nanTab, TextMeshGenerator2::Get(s, font, 0, 0.0f, nan, 0, 0));
        EXPECT_NE(negativeZero, nanWrap);
        EXPECT_EQ(5u, TextMeshGenerator2::GetCache().size());
    }
}

TEST_F(TextMeshGeneratorTest, AlignmentNineMatchesAnyAndIsStoredAsZero)
{
    TextMeshGenerator2& right = Layout("ab", 2);
    EXPECT_EQ(&right, &Layout("ab", 9));
    EXPECT_EQ(&right, &Layout("ab", 2));
    EXPECT_EQ(1u, TextMeshGenerator2::GetCache().size());

    TextMeshGenerator2& any = Layout("ba", 9);
    EXPECT_EQ(0, any.GetAlignment());
    EXPECT_EQ(&any, &Layout("ba", 0));
    TextMeshGenerator2& other = Layout("ba", 1);
    EXPECT_NE(&any, &other);
    // The first in creation order answers a request with 9.
    EXPECT_EQ(&any, &Layout("ba", 9));

    // Every other key splits entries.
    EXPECT_NE(&right, &Layout("ab", 2, 100.0f));
    EXPECT_NE(&right, &Layout("abb", 2));
    EXPECT_EQ(5u, TextMeshGenerator2::GetCache().size());
}

TEST_F(TextMeshGeneratorTest, TheIndexKeepsEveryEntryAndTheCreationOrderThroughCollections)
{
    // 300 texts in up to three alignments each; collections free a seeded
    // choice of them between rounds, so the index grows, loses entries from
    // the middle of its probe runs and takes new ones.
    std::mt19937 random(11);
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i)
        names.push_back("label " + std::to_string(i));
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        for (const std::string& name : names)
            for (int alignment : {2, 0, 7})
                if (random() % 3 != 0)
                    Layout(name, alignment);
        // Keep a seeded half alive, let the rest age out.
        std::vector<TextMeshGenerator2*> cache = TextMeshGenerator2::GetCache();
        Frames(6);
        for (TextMeshGenerator2* entry : cache)
            if (random() % 2 == 0)
                TextMeshGenerator2::Get(entry->GetText(), font, entry->GetAlignment(), 0.0f, 16.0f, 0, 0);
        TextMeshGenerator2::GarbageCollect();

        // Every survivor is found again (no new entry), and a request for any
        // alignment gets the oldest survivor of its text.
        const std::vector<TextMeshGenerator2*> survivors = TextMeshGenerator2::GetCache();
        for (TextMeshGenerator2* entry : survivors)
        {
            EXPECT_EQ(entry, TextMeshGenerator2::Get(entry->GetText(), font, entry->GetAlignment(), 0.0f, 16.0f, 0, 0));
            TextMeshGenerator2* oldest = nullptr;
            for (TextMeshGenerator2* other : survivors)
                if (UTF16String::Equals(other->GetText(), entry->GetText()))
                {
                    oldest = other;
                    break;
                }
            EXPECT_EQ(oldest, TextMeshGenerator2::Get(entry->GetText(), font, 9, 0.0f, 16.0f, 0, 0));
        }
        EXPECT_EQ(survivors.size(), TextMeshGenerator2::GetCache().size());
    }
}

TEST_F(TextMeshGeneratorTest, OverridesOnABitmapFontWarnOnceAndAreDropped)
{
    LogCapture log;
    const std::vector<uint16_t> units = Units("ab");
    const UTF16String text(units.data(), 2);
    TextMeshGenerator2* sized = TextMeshGenerator2::Get(text, font, 0, 0.0f, 16.0f, 12, 0);
    ASSERT_NE(nullptr, sized);
    EXPECT_EQ(0, sized->GetFontSize());
    EXPECT_EQ(1, log.Count(kOverrideWarning));
    EXPECT_EQ(sized, TextMeshGenerator2::Get(text, font, 0, 0.0f, 16.0f, 12, 0));
    EXPECT_EQ(sized, TextMeshGenerator2::Get(text, font, 0, 0.0f, 16.0f, 0, 2));
    EXPECT_EQ(sized, TextMeshGenerator2::Get(text, font, 0, 0.0f, 16.0f, 0, 0));
    EXPECT_EQ(1, log.Count(kOverrideWarning));
}

TEST_F(TextMeshGeneratorTest, EntriesUnusedForSixFramesAreFreedWithTheirMesh)
{
    Frames(3);
    TextMeshGenerator2& entry = Layout("ab");
    const int32_t meshID = entry.GetMesh()->GetInstanceID();
    Frames(5);
    TextMeshGenerator2::GarbageCollect();
    ASSERT_EQ(1u, TextMeshGenerator2::GetCache().size());
    Frames(1);
    TextMeshGenerator2::GarbageCollect();
    EXPECT_TRUE(TextMeshGenerator2::GetCache().empty());
    EXPECT_EQ(nullptr, Object::LookupInstanceID(meshID));
}

TEST_F(TextMeshGeneratorTest, ALookupOrADrawKeepsAnEntryAndATimeResetDelaysItsCollection)
{
    Frames(10);
    Layout("ab");
    TextMeshGenerator2& kept = Layout("ba");
    Frames(4);
    Layout("ab"); // a lookup stamps the entry
    Frames(2);
    TextMeshGenerator2::GarbageCollect();
    ASSERT_EQ(1u, TextMeshGenerator2::GetCache().size());
    EXPECT_NE(&kept, TextMeshGenerator2::GetCache()[0]);

    // Last used at 14; after a reset the counter starts again from 0.
    time->ResetTime();
    Frames(19);
    TextMeshGenerator2::GarbageCollect();
    EXPECT_EQ(1u, TextMeshGenerator2::GetCache().size());
    Frames(1);
    TextMeshGenerator2::GarbageCollect();
    EXPECT_TRUE(TextMeshGenerator2::GetCache().empty());
}

TEST_F(TextMeshGeneratorTest, LongTextsAreCutAtTheSixteenBitLimit)
{
    TextMeshGenerator2& entry = Layout(std::string(20000, 'a'));
    ASSERT_EQ(16383u, entry.GetCursorPositions().size());
    EXPECT_EQ(Vector2f(5.0f * 16382.0f, 0.0f), entry.GetCursorPositions().back());
    EXPECT_EQ(5.0f * 16382.0f, entry.GetRect().width);
    // The key keeps the whole text.
    EXPECT_EQ(20000, entry.GetText().GetLength());
    // Just under the mesh's own vertex cap everything is drawn.
    TextMeshGenerator2& drawn = Layout(std::string(16000, 'a'));
    EXPECT_EQ(4 * 16001, drawn.GetMesh()->GetVertexCount());
    EXPECT_EQ(size_t(16000 * 6), drawn.GetMesh()->GetTotalIndexCount());
}

TEST_F(TextMeshGeneratorTest, CursorIndexSearchesTheBandsOfEachPosition)
{
    // Positions: (0,0) (6,0) (11,0) / (0,10) (5,10) (9,10) on "ba\nab" (b kerned after a).
    TextMeshGenerator2& entry = Layout("ba\nab");
    const Rectf r(100.0f, 50.0f, 300.0f, 300.0f);
    struct Case
    {
        Vector2f local;
        int index;
    };
    for (const Case& c : {Case{{2, 5}, 0}, Case{{3.5f, 5}, 1}, Case{{8, 5}, 1}, Case{{9, 5}, 2}, Case{{50, 5}, 2},
                          Case{{1, 15}, 3}, Case{{3, 15}, 4}, Case{{7.5f, 15}, 5}, Case{{50, 19.5f}, 5},
                          Case{{-5, -5}, 0}, Case{{50, 50}, 5}, Case{{-50, 10}, 3}})
    {
        const Vector2f point(c.local.x + 100.0f, c.local.y + 50.0f);
        EXPECT_EQ(c.index, entry.GetCursorIndex(r, point)) << c.local.x << ", " << c.local.y;
    }
    EXPECT_EQ(Vector2f(109, 60), entry.GetCursorPosition(r, 99));
    EXPECT_EQ(Vector2f(100, 50), entry.GetCursorPosition(r, -3));
}

TEST_F(TextMeshGeneratorTest, TextOffsetPlacesTheAnchorByColumnAndRow)
{
    const Rectf r(10.2f, 20.0f, 101.0f, 50.0f);
    const struct
    {
        int alignment;
        Vector2f offset;
    } cases[] = {{0, {10, 20}}, {4, {61, 40}}, {8, {111, 60}}};
    for (const auto& c : cases)
        EXPECT_EQ(c.offset, Layout("ab", c.alignment).GetTextOffset(r)) << c.alignment;
}

TEST_F(TextMeshGeneratorTest, ACachedLookupAllocatesNothing)
{
    for (int i = 0; i < 50; ++i)
        Layout("text " + std::to_string(i), i % 9);
    const std::vector<uint16_t> units = Units("text 17");
    const UTF16String text(units.data(), int32_t(units.size()));
    TextMeshGenerator2* found = nullptr;
    size_t allocations = 0;
    {
        allocation_counter::Scope scope;
        found = TextMeshGenerator2::Get(text, font, 9, 0.0f, 16.0f, 0, 0);
        allocations = scope.Count();
    }
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(TextMeshGenerator2::GetCache()[17], found);
    EXPECT_EQ(0u, allocations);
}

TEST_F(TextMeshGeneratorTest, RandomTextsLayOutCleanlyAndEveryDistinctPositionMapsBack)
{
    std::mt19937 random(20261214u);
    const uint16_t alphabet[] = {'a', 'b', ' ', '\t', '\n', 0xD83D, 0xDE00, 'a', 'b', 'a'};
    const float wraps[] = {0.0f, 0.5f, 7.0f, 200.0f};
    int checked = 0;
    for (int iteration = 0; iteration < 400; ++iteration)
    {
        std::vector<uint16_t> units(random() % 40);
        for (uint16_t& u : units)
            u = alphabet[random() % std::size(alphabet)];
        const float wrap = wraps[iteration % 4];
        const int alignment = int(random() % 9);
        TextMeshGenerator2* entry = TextMeshGenerator2::Get(UTF16String(units.data(), int32_t(units.size())), font,
                                                            alignment, wrap, 16.0f, 0, 0);
        ASSERT_NE(nullptr, entry);
        const std::vector<Vector2f>& p = entry->GetCursorPositions();
        ASSERT_EQ(units.size() + 1, p.size());
        // The search needs positions in reading order; a tab that breaks the
        // line keeps its own position on the line it left.
        bool ordered = true;
        for (size_t i = 1; i < p.size(); ++i)
            ordered &= p[i - 1].y < p[i].y || (p[i - 1].y == p[i].y && p[i - 1].x <= p[i].x);
        if (!ordered)
            continue;
        const Rectf r(3.0f, 4.0f, 150.0f, 90.0f);
        for (size_t i = 0; i < p.size(); ++i)
        {
            const bool leftDistinct = i == 0 || p[i - 1].y != p[i].y || p[i - 1].x < p[i].x;
            const bool rightDistinct = i + 1 == p.size() || p[i + 1].y != p[i].y || p[i + 1].x > p[i].x;
            if (!leftDistinct || !rightDistinct)
                continue;
            const Vector2f at = entry->GetCursorPosition(r, int(i)) + Vector2f(0.0f, 5.0f);
            EXPECT_EQ(int(i), entry->GetCursorIndex(r, at)) << "iteration " << iteration;
            ++checked;
        }
        if (iteration % 50 == 49)
            TextMeshGenerator2::Flush();
    }
    EXPECT_GT(checked, 1000);
}
