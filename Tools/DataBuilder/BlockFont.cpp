/*
 * Draws the block font's page and fills in a baked font from one small glyph table. Pixel
 * rectangles counted from the page's top are turned into atlas rows and texture coordinates
 * counted from the bottom.
 */
#include "Tools/DataBuilder/BlockFont.h"

const BlockFontGlyph kBlockFontGlyphs[6] = {
    {' ', 0, 0, 0, 0, 5},    {'#', 42, 0, 8, 16, 10}, {'A', 0, 0, 8, 16, 10},
    {'B', 10, 0, 8, 16, 10}, {'C', 20, 0, 8, 16, 10}, {'V', 30, 0, 10, 16, 11},
};

BakedFont MakeBlockFont()
{
    BakedFont font;
    font.pixelSize = kBlockFontPixelSize;
    font.atlasWidth = kBlockFontPageWidth;
    font.atlasHeight = kBlockFontPageHeight;
    font.lineHeight = float(kBlockFontLineHeight);
    font.ascent = float(kBlockFontPixelSize);
    // The page starts without coverage; the glyph loop fills in the solid blocks.
    font.alpha.assign(size_t(kBlockFontPageWidth) * kBlockFontPageHeight, 0);
    const float width = float(kBlockFontPageWidth), height = float(kBlockFontPageHeight);
    for (const BlockFontGlyph& block : kBlockFontGlyphs)
    {
        BakedGlyph glyph;
        glyph.code = uint32_t(static_cast<unsigned char>(block.code));
        glyph.advance = float(block.advance);
        if (block.width > 0 && block.height > 0)
        {
            // Rows from the top in the block's numbers, from the bottom in the atlas.
            for (int row = block.y; row < block.y + block.height; ++row)
                for (int column = block.x; column < block.x + block.width; ++column)
                    font.alpha[size_t(kBlockFontPageHeight - 1 - row) * kBlockFontPageWidth + size_t(column)] = 255;
            // For 'B' (x 10, y 0, 8 x 16 on the 64 x 32 page) this gives x 10/64 = 0.15625, y (32
            // - 0 - 16)/32 = 0.5, width 0.125 and height 0.5.
            glyph.uv = Rectf(float(block.x) / width, float(kBlockFontPageHeight - block.y - block.height) / height,
                             float(block.width) / width, float(block.height) / height);
            // The block hangs from the line's top.
            glyph.vert = Rectf(0.0f, 0.0f, float(block.width), -float(block.height));
        }
        // The space is added as well, with just its code and advance set.
        font.glyphs.push_back(glyph);
    }
    font.kerning.push_back({uint16_t('A'), uint16_t('V'), float(kBlockFontKerningAV)});
    return font;
}
