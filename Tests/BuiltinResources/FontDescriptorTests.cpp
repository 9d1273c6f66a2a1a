// The text form of the font descriptor written from a baked font, and the
// block font of the sprite toolkit's tests: its descriptor and its page.
#include "Tools/DataBuilder/BlockFont.h"
#include "Tools/DataBuilder/FontDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// The line of the descriptor that begins with the prefix, or "".
std::string DescriptorLine(const std::string& text, const std::string& prefix)
{
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "";
}
} // namespace

TEST(FontDescriptor, WritesPixelRectanglesFromTheTopAndWholePixels)
{
    BakedFont font;
    font.pixelSize = 24;
    font.atlasWidth = 256;
    font.atlasHeight = 128;
    font.lineHeight = 28.4f;
    font.ascent = 22.0f;
    // Pixels (3, 5) to (10, 14) from the top-left: rows 114 to 122 from the bottom.
    BakedGlyph glyph;
    glyph.code = 'g';
    glyph.uv = Rectf(3.0f / 256.0f, 114.0f / 128.0f, 7.0f / 256.0f, 9.0f / 128.0f);
    glyph.vert = Rectf(1.0f, -4.0f, 7.0f, -9.0f);
    glyph.advance = 9.6f;
    font.glyphs.push_back(glyph);
    BakedGlyph space;
    space.code = ' ';
    space.advance = 6.0f;
    font.glyphs.push_back(space);
    font.kerning.push_back({uint16_t('g'), uint16_t('g'), -1.2f});
    font.kerning.push_back({uint16_t(' '), uint16_t('g'), 0.3f});

    const std::string text = WriteFontDescriptor(font, "Face", "face.png");
    EXPECT_EQ("info face=\"Face\" size=24", DescriptorLine(text, "info").substr(0, 24));
    EXPECT_EQ("common lineHeight=28 base=22 scaleW=256 scaleH=128 pages=1 packed=0", DescriptorLine(text, "common"));
    EXPECT_EQ("chars count=2", DescriptorLine(text, "chars"));
    EXPECT_EQ("char id=103 x=3 y=5 width=7 height=9 xoffset=1 yoffset=4 xadvance=10 page=0 chnl=15",
              DescriptorLine(text, "char id=103"));
    EXPECT_EQ("char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=6 page=0 chnl=15",
              DescriptorLine(text, "char id=32"));
    // A pair that rounds to nothing is left out, and the count says so.
    EXPECT_EQ("kernings count=1", DescriptorLine(text, "kernings"));
    EXPECT_EQ("kerning first=103 second=103 amount=-1", DescriptorLine(text, "kerning first"));
}

TEST(BlockFont, DescriptorGivesItsWholePixelNumbers)
{
    const std::string text = WriteFontDescriptor(MakeBlockFont(), "Block", "Block Page");
    EXPECT_EQ("common lineHeight=20 base=16 scaleW=64 scaleH=32 pages=1 packed=0", DescriptorLine(text, "common"));
    EXPECT_EQ("chars count=6", DescriptorLine(text, "chars"));
    EXPECT_EQ("char id=65 x=0 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=10 page=0 chnl=15",
              DescriptorLine(text, "char id=65 "));
    EXPECT_EQ("char id=86 x=30 y=0 width=10 height=16 xoffset=0 yoffset=0 xadvance=11 page=0 chnl=15",
              DescriptorLine(text, "char id=86 "));
    EXPECT_EQ("char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15",
              DescriptorLine(text, "char id=32 "));
    EXPECT_EQ("kernings count=1", DescriptorLine(text, "kernings"));
    EXPECT_EQ("kerning first=65 second=86 amount=-2", DescriptorLine(text, "kerning first"));
}

TEST(BlockFont, PageIsCoveredExactlyUnderEachGlyphsRectangle)
{
    const BakedFont font = MakeBlockFont();
    ASSERT_EQ(size_t(kBlockFontPageWidth) * kBlockFontPageHeight, font.alpha.size());
    // Every pixel, through the glyphs' UV rectangles (rows from the bottom):
    // covered inside one, clear everywhere else.
    int covered = 0;
    for (int row = 0; row < kBlockFontPageHeight; ++row)
        for (int column = 0; column < kBlockFontPageWidth; ++column)
        {
            const float u = (float(column) + 0.5f) / kBlockFontPageWidth,
                        v = (float(row) + 0.5f) / kBlockFontPageHeight;
            bool inside = false;
            for (const BakedGlyph& glyph : font.glyphs)
                inside = inside || (u > glyph.uv.x && u < glyph.uv.x + glyph.uv.width && v > glyph.uv.y &&
                                    v < glyph.uv.y + glyph.uv.height);
            const uint8_t alpha = font.alpha[size_t(row) * kBlockFontPageWidth + size_t(column)];
            EXPECT_EQ(inside ? 255 : 0, alpha) << "pixel " << column << ", row " << row << " from the bottom";
            covered += alpha == 255;
        }
    int area = 0;
    for (const BlockFontGlyph& block : kBlockFontGlyphs)
        area += block.width * block.height;
    EXPECT_EQ(area, covered);
    // The blocks sit at the page's top: the top row is covered under 'A'.
    EXPECT_EQ(255, font.alpha[size_t(kBlockFontPageHeight - 1) * kBlockFontPageWidth]);
}
