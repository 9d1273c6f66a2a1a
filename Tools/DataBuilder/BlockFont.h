#pragma once
// A bitmap font of our own for exact numbers and exact pixels: 'A', 'B', 'C',
// 'V' and '#' are solid rectangles of whole pixels on a 64 x 32 page (full
// coverage inside, none outside), a space advances without pixels, and 'A'
// before 'V' kerns. Made in code, in the form the font baker gives.

#include "Tools/DataBuilder/FontBake.h"

// One glyph in pixels, its rectangle counted from the page's top-left.
struct BlockFontGlyph
{
    char code;
    int x, y, width, height, advance;
};
extern const BlockFontGlyph kBlockFontGlyphs[6];
constexpr int kBlockFontPageWidth = 64;
constexpr int kBlockFontPageHeight = 32;
constexpr int kBlockFontPixelSize = 16;
constexpr int kBlockFontLineHeight = 20;
constexpr int kBlockFontKerningAV = -2;

BakedFont MakeBlockFont();
