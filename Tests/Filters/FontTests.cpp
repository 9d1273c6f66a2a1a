// Font lookups: grid cells, character records, size overrides, advances,
// line spacing, the grid cell scale, kerning pairs and dynamic fonts.
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Filters/FontTestSupport.h"

#include <gtest/gtest.h>

namespace renderer_tests
{
namespace
{
// `what` is printed on failure, since the reported line is in this helper and wouldn't tell which
// rectangle was wrong.
void ExpectRect(const Rectf& r, float x, float y, float w, float h, const char* what)
{
    EXPECT_FLOAT_EQ(r.x, x) << what;
    EXPECT_FLOAT_EQ(r.y, y) << what;
    EXPECT_FLOAT_EQ(r.width, w) << what;
    EXPECT_FLOAT_EQ(r.height, h) << what;
}

// Counts the flushes a font asks for. It has to be installed before the font wakes and removed
// before it goes out of scope.
struct CountingFlush : LevelSwitchingServices
{
    int flushes = 0;
    void FlushTextMeshGenerator() override { ++flushes; }
};
} // namespace

TEST_F(FontFixture, GridFontsCutTheTextureIntoCellsInCharacterOrder)
{
    Font& font = NewFont(true, [](Font& f) { f.m_AsciiStartOffset = 32; });
    // 'A' is 65, less the start offset of 32.
    EXPECT_EQ(font.GetCharacterIndex('A'), 33);
    Rectf vert;
    Rectf uv;
    font.GetCharacterRenderInfo('A', 0, 0, vert, uv);
    // 33 is 2 x 16 + 1 in a 16-column grid, so u is 1/16. Rows count down from the top while v
    // runs upwards, so v is 1 - 3/16 = 0.8125.
    ExpectRect(uv, 0.0625f, 0.8125f, 0.0625f, 0.0625f, "'A' is column 1, row 2");
    ExpectRect(vert, 0.0f, 0.0f, 1.0f, -1.0f, "every grid quad");

    Font& upper = NewFont(true, [](Font& f) {
        f.m_AsciiStartOffset = 32;
        f.m_ConvertCase = 1;
    });
    Rectf lowerUV;
    upper.GetCharacterRenderInfo('a', 0, 0, vert, lowerUV);
    upper.GetCharacterRenderInfo('A', 0, 0, vert, uv);
    // 'a' is raised to 'A' before the cell is looked up, so both get the same rectangle.
    EXPECT_EQ(lowerUV, uv);
    // The low byte as a signed byte: 0xE9 is -23, minus the offset.
    EXPECT_EQ(upper.GetCharacterIndex(0xE9), -23 - 32);
    // 0x141 keeps only 0x41, which is 'A', and gives 33.
    EXPECT_EQ(upper.GetCharacterIndex(0x141), 'A' - 32) << "only the low byte counts under case conversion";

    // Counts below 1 from a file count as 1 (no division by zero, no flipped cells).
    Font& broken = NewFont(true, [](Font& f) {
        f.m_FontCountX = 0;
        f.m_FontCountY = -4;
    });
    broken.GetCharacterRenderInfo(2, 0, 0, vert, uv);
    // With one column and one row, character 2 lands in column 0 of row 2, and v is 1 - 3 = -2.
    // The index isn't clamped to the grid.
    ExpectRect(uv, 0.0f, -2.0f, 1.0f, 1.0f, "one column, one row: character 2 is row 2");
}

TEST_F(FontFixture, CharacterRecordsAreFoundByIndexAndMissingOnesAreEmpty)
{
    // The same `info` is pushed again and again, so fields not set anew, such as `vert`, carry
    // over to the later records. Duplicates resolve differently by index: for 65 the last record
    // wins, for 300 the first.
    Font& font = NewFont(false, [](Font& f) {
        f.m_FontSize = 12;
        f.m_Kerning = 2.0f;
        CharacterInfo info;
        info.index = 65;
        info.width = 3.0f;
        info.vert = Rectf(0, 1, 3, -4);
        f.m_CharacterRects.push_back(info);
        info.width = 5.0f; // a later 65 replaces the first
        f.m_CharacterRects.push_back(info);
        info.index = 300;
        info.width = 7.0f;
        f.m_CharacterRects.push_back(info);
        info.width = 9.0f; // a later 300 is ignored
        f.m_CharacterRects.push_back(info);
        // Four records come before this one, so its array position is 4.
        info.index = CharacterInfo::kUseArrayPosition; // index 4
        info.width = 11.0f;
        f.m_CharacterRects.push_back(info);
    });
    // The second 65 has width 5, and 5 x 2 = 10. The others follow suit: 7 x 2 = 14 and 11 x 2 =
    // 22.
    EXPECT_FLOAT_EQ(font.GetCharacterWidth(65), 10.0f) << "the later record times m_Kerning";
    EXPECT_FLOAT_EQ(font.GetCharacterWidth(300), 14.0f) << "the earlier record";
    EXPECT_FLOAT_EQ(font.GetCharacterWidth(4), 22.0f) << "the array position";

    // Filled with 9s to prove that a missing character overwrites both rectangles with empty ones
    // and doesn't leave the caller's old values.
    Rectf vert(9, 9, 9, 9);
    Rectf uv(9, 9, 9, 9);
    font.GetCharacterRenderInfo('B', 0, 0, vert, uv);
    EXPECT_EQ(vert, Rectf());
    EXPECT_EQ(uv, Rectf());
    EXPECT_FLOAT_EQ(font.GetCharacterWidth('B'), 0.0f);
    EXPECT_FLOAT_EQ(font.GetCharacterWidth(301), 0.0f);

    LogCapture log;
    font.GetCharacterRenderInfo('A', 12, 0, vert, uv);
    ExpectRect(vert, 0, 1, 3, -4, "the font's own size counts as no override");
    EXPECT_EQ(log.Size(), 0u);
    // A foreign size or style only logs a message; the lookup still answers from the one set of
    // records. Each such call logs again, which is why the count reaches 2.
    EXPECT_FLOAT_EQ(font.GetCharacterWidth('A', 14, 0), 10.0f) << "answered as for size 0";
    EXPECT_EQ(log.Count("Font size and style overrides are only supported for dynamic fonts."), 1);
    EXPECT_FLOAT_EQ(font.GetCharacterWidth('A', 0, 1), 10.0f);
    EXPECT_EQ(log.Count("Font size and style overrides are only supported for dynamic fonts."), 2);

    // The record for 0xE9 exists but can't be reached: under case conversion the byte reads as
    // -23, and no record matches that.
    Font& upper = NewFont(false, [](Font& f) {
        f.m_ConvertCase = 1;
        CharacterInfo info;
        info.index = 0xE9;
        info.width = 1.0f;
        f.m_CharacterRects.push_back(info);
    });
    EXPECT_FLOAT_EQ(upper.GetCharacterWidth(0xE9), 0.0f) << "a negative index misses";
}

TEST_F(FontFixture, AdvancesLineSpacingAndTabWidths)
{
    Font& grid = NewFont(true, [](Font& f) {
        f.m_AsciiStartOffset = 32;
        f.m_Kerning = 2.0f;
        // 'i' is listed twice and the first factor counts: 0.5 x 2 = 1. 'm' has no entry and gets
        // 1 x 2 = 2, and character 9 gets 4 x 2 = 8.
        f.m_PerCharacterKerning = {{'i', 0.5f}, {'i', 3.0f}, {9, 4.0f}};
    });
    EXPECT_FLOAT_EQ(grid.GetCharacterWidth('i'), 1.0f) << "the first factor times m_Kerning";
    EXPECT_FLOAT_EQ(grid.GetCharacterWidth('m'), 2.0f);
    EXPECT_FLOAT_EQ(grid.GetTabWidth(), 8.0f) << "a grid font's tab is character 9";

    // Character 9 has an advance of its own, 100, so a tab width of 5 shows that it was passed
    // over for the space.
    Font& pixels = NewPixelFont({{' ', 5.0f}, {9, 100.0f}});
    EXPECT_FLOAT_EQ(pixels.GetTabWidth(), 5.0f) << "a pixel font's tab is its space";

    // Spacing scales by the requested size over the font's own: 16 x 20 / 10 = 32. If either size
    // is 0 it stays at 16, which also avoids dividing by zero.
    const struct
    {
        int fontSize;
        int size;
        float spacing;
    } cases[] = {{10, 20, 32.0f}, {0, 20, 16.0f}, {10, 0, 16.0f}};
    for (const auto& c : cases)
    {
        // The fields are changed on a font that is already awake, so GetLineSpacing has to read
        // them at each call and not from values kept since waking.
        pixels.m_LineSpacing = 16.0f;
        pixels.m_FontSize = c.fontSize;
        EXPECT_FLOAT_EQ(pixels.GetLineSpacing(c.size), c.spacing) << c.fontSize << " " << c.size;
    }
}

TEST_F(FontFixture, GridCellScaleIsOneOverTheCellWidthInPixels)
{
    Texture2D& wide = NewTexture(256, 4);
    Texture2D& narrow = NewTexture(8, 4);
    // 256 pixels in 16 columns make cells 16 wide, so the scale is 1/16. No columns count as one,
    // giving 1/256. Eight pixels in 16 columns would be half a pixel per cell, but the scale stays
    // at 1 and doesn't rise to 2.
    const struct
    {
        Texture2D* texture;
        int columns;
        float scale;
    } cases[] = {{&wide, 16, 1.0f / 16.0f}, {&wide, 0, 1.0f / 256.0f}, {&narrow, 16, 1.0f}};
    LogCapture log;
    for (const auto& c : cases)
    {
        Font& font = NewFont(true, [&](Font& f) {
            f.m_Texture = c.texture;
            f.m_FontCountX = c.columns;
        });
        EXPECT_FLOAT_EQ(font.GetGridCellScale(), c.scale) << c.columns;
    }
    EXPECT_EQ(log.Size(), 0u);

    // A grid font without a texture logs a message and falls back to 1. The pixel font below gets
    // 1 without needing a texture, so the log stays at one entry.
    Font& bare = NewFont(true, [](Font&) {});
    EXPECT_FLOAT_EQ(bare.GetGridCellScale(), 1.0f);
    EXPECT_EQ(log.Count("Unable to find texture for font"), 1);
    EXPECT_FLOAT_EQ(NewPixelFont({}).GetGridCellScale(), 1.0f);
    EXPECT_EQ(log.Size(), 1u);
}

TEST_F(FontFixture, KerningPairsAreFoundInSignedByteOrder)
{
    // As signed bytes the left characters are -23, 65 and 86, in rising order. A lookup comparing
    // them unsigned would expect 0xE9, or 233, after 'V'.
    Font& font = NewFont(false, [](Font& f) {
        // Stored order: 0xE9 reads as a negative byte, so it sorts first.
        f.m_KerningValues = {{{0xE9, 'A'}, -0.5f}, {{'A', 'V'}, -0.25f}, {{'V', 'A'}, 0.75f}};
    });
    const struct
    {
        uint16_t left;
        uint16_t right;
        bool found;
        float amount;
    } cases[] = {{0xE9, 'A', true, -0.5f},
                 {'A', 'V', true, -0.25f},
                 {'V', 'A', true, 0.75f},
                 {'A', 'A', false, 0.0f},
                 {0x1E9, 'A', true, -0.5f}}; // only the low byte counts
    for (const auto& c : cases)
    {
        // The amount is compared only for pairs that are found, so the test doesn't fix what a
        // miss leaves in it.
        float amount = 99.0f;
        EXPECT_EQ(font.FindKerning(c.left, c.right, amount), c.found) << c.left << "," << c.right;
        if (c.found)
        {
            EXPECT_FLOAT_EQ(amount, c.amount);
        }
    }
}

TEST_F(FontFixture, DynamicFontsAreRefusedAndKeepAnEmptyTexture)
{
    CountingFlush flush;
    // Installed before the font is made, because waking the font is what triggers the flush
    // counted below.
    SetLevelSwitchingServices(&flush);
    Texture2D& texture = NewTexture(8, 8);
    LogCapture log;
    // The font names are left empty on purpose, so waking has to log that and put in "Arial". The
    // 'A' record is there to show that waking a dynamic font discards its records.
    Font& font = NewFont(false, [&](Font& f) {
        f.m_ConvertCase = Font::kDynamicFont;
        f.m_Texture = &texture;
        CharacterInfo info;
        info.index = 'A';
        info.width = 1.0f;
        f.m_CharacterRects.push_back(info);
    });
    EXPECT_EQ(log.Count("Font does not contain font names!"), 1);
    ASSERT_EQ(font.m_FontNames.size(), 1u);
    EXPECT_EQ(font.m_FontNames[0], "Arial");
    EXPECT_EQ(log.Count("Dynamic Font Rendering is not supported on this platform!"), 1);
    EXPECT_TRUE(font.m_CharacterRects.empty());
    EXPECT_FLOAT_EQ(font.GetCharacterWidth('A'), 0.0f);
    // The 8 x 8 texture has been resized to the font's cache size.
    EXPECT_EQ(texture.GetDataWidth(), 256);
    EXPECT_EQ(texture.GetDataHeight(), 256);
    EXPECT_EQ(texture.GetTextureFormat(), kTexFormatAlpha8);
    ASSERT_NE(texture.GetImageData(), nullptr);
    int nonZero = 0;
    // Alpha8 takes one byte per pixel, so 256 x 256 bytes cover the whole image.
    for (int i = 0; i < 256 * 256; ++i)
        nonZero += texture.GetImageData()[i] != 0;
    EXPECT_EQ(nonZero, 0);
    EXPECT_EQ(flush.flushes, 1) << "the GUI's cached text meshes go";

    // Every wake-up says so again; names are not added twice.
    font.AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(log.Count("Dynamic Font Rendering is not supported on this platform!"), 2);
    EXPECT_EQ(log.Count("Font does not contain font names!"), 1);
    // Caching reports success even though nothing can be rendered; it needs the texture, as the
    // last check shows.
    EXPECT_TRUE(font.CacheFontForText(nullptr, 0, 0, 0));

    // 4097 is one above the limit of 4096. The reset fails, and both sides end at 4096, including
    // the height that was asked for as 256.
    font.SetDynamicTextureSize(4097, 256);
    EXPECT_FALSE(font.ResetCachedTexture());
    EXPECT_EQ(log.Count("Failed to generate dynamic font texture, because all the needed characters do not fit onto "
                        "a single texture. Try using less text or a smaller font size."),
              1);
    EXPECT_EQ(font.GetDynamicTextureWidth(), 4096);
    EXPECT_EQ(font.GetDynamicTextureHeight(), 4096);

    // Without its texture the cache cannot be made.
    font.m_Texture = PPtr<Texture>();
    EXPECT_FALSE(font.CacheFontForText(nullptr, 0, 0, 0));
    // `flush` is a local, so the services pointer must be cleared before it goes out of scope, or
    // later tests would call into a dead object.
    SetLevelSwitchingServices(nullptr);
}
} // namespace renderer_tests
