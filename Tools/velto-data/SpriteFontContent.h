#pragma once
// The sprite toolkit's test fonts, each a descriptor text asset (the text
// form of the BMFont format), its page (RGBA32, white, coverage in alpha)
// and a material of the plain sprite shader showing the page:
// - DejaVu Sans baked at 32 pixels, codes 32 to 126, with the face's kerning;
// - the block font (Tools/DataBuilder/BlockFont.h), for exact widths and
//   exact pixels.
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

// Makes both fonts with `shader` for their materials: every object made is
// appended to `objects` (in the order to write them) and each resource to
// `resources`; false with the reason when a part cannot be made.
bool MakeSpriteFonts(Shader& shader, std::vector<Object*>& objects,
                     std::vector<std::pair<std::string, Object*>>& resources, std::string* error);
