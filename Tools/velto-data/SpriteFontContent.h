#pragma once
// The sprite toolkit's test fonts, each a descriptor text asset (the text
// form of the BMFont format), its page (RGBA32, white, coverage in alpha)
// and a material of the plain sprite shader showing the page:
// - DejaVu Sans baked at 32 pixels, codes 32 to 126, with the face's kerning;
// - the block font: 'A', 'B', 'C', 'V' and '#' solid rectangles of whole
//   pixels on a 64 x 32 page, a space with an advance and no pixels, and the
//   kerning pair (A, V), for exact widths and exact pixels.
#include "Tools/DataBuilder/FontBake.h"

#include <string>
#include <utility>
#include <vector>

class Object;
class Shader;

// Resources paths: the descriptor at the path, the page and the material at
// the path with kSpriteFontPageSuffix and kSpriteFontMaterialSuffix.
extern const char kSpriteDejaVuFontResource[];
extern const char kSpriteBlockFontResource[];
extern const char kSpriteFontPageSuffix[];
extern const char kSpriteFontMaterialSuffix[];

// The block font's numbers, in pixels.
struct SpriteBlockGlyph
{
    char code;
    int x, y, width, height, advance;
};
extern const SpriteBlockGlyph kSpriteBlockGlyphs[6];
constexpr int kSpriteBlockPageWidth = 64;
constexpr int kSpriteBlockPageHeight = 32;
constexpr int kSpriteBlockPixelSize = 16;
constexpr int kSpriteBlockLineHeight = 20;
constexpr int kSpriteBlockKerningAV = -2;

BakedFont MakeSpriteBlockFont();

// Makes both fonts with `shader` for their materials: every object made is
// appended to `objects` (in the order to write them) and each resource to
// `resources`; false with the reason when a part cannot be made.
bool MakeSpriteFonts(Shader& shader, std::vector<Object*>& objects,
                     std::vector<std::pair<std::string, Object*>>& resources, std::string* error);
