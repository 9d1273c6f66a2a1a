#pragma once
// Bakes a font file into a bitmap font with FreeType, offline: the glyphs of
// the asked character codes at one pixel size, anti-aliased into one Alpha8
// atlas, with a record per glyph and the face's kerning pairs. Everything is
// in pixels. The engine never rasterises: it draws from what this bakes.

#include "Runtime/Math/Rect.h"

#include <cstdint>
#include <string>
#include <vector>

struct BakedGlyph
{
    uint32_t code = 0;
    // The glyph's pixels in the atlas, in texture coordinates with v upward
    // (atlas row 0 at the bottom); empty for a glyph with no pixels (space).
    Rectf uv;
    // The quad relative to the pen at the line's top, y upward: the glyph
    // hangs below, so its height is negative.
    Rectf vert;
    float advance = 0.0f;
};

struct BakedKerningPair
{
    uint16_t left = 0;
    uint16_t right = 0;
    float amount = 0.0f;
};

struct BakedFont
{
    int pixelSize = 0;
    // Powers of two.
    int atlasWidth = 0;
    int atlasHeight = 0;
    // One alpha byte a pixel, rows bottom first; 0 wherever no glyph is.
    std::vector<uint8_t> alpha;
    // In the order of the codes asked; a code the face has no glyph for is left out.
    std::vector<BakedGlyph> glyphs;
    // Pairs among the baked codes with a non-zero amount, in kerning key order.
    std::vector<BakedKerningPair> kerning;
    // The face's distance from one baseline to the next, and from the line's
    // top to the baseline.
    float lineHeight = 0.0f;
    float ascent = 0.0f;
};

// False with the reason in `error` when the file cannot be read as a face,
// the size is outside 1..256, or the glyphs do not fit a 4096-pixel atlas.
[[nodiscard]] bool BakeFont(const std::string& fontFile, int pixelSize, const std::vector<uint32_t>& codes,
                            BakedFont* font, std::string* error);

// The font's kerning key order: by left character, then right character,
// each taken as its low 8 bits read as a signed byte.
bool KerningKeyLess(uint16_t leftA, uint16_t rightA, uint16_t leftB, uint16_t rightB);
