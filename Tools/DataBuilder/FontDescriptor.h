#pragma once
// The text form of the BMFont descriptor, written from a baked font: the
// description sprite text reads its glyph table from. The font's page is
// written separately (as a texture of the atlas); the descriptor names one
// page.

#include "Tools/DataBuilder/FontBake.h"

#include <string>

// Pixel rectangles are counted from the page's top-left; offsets and
// advances are whole pixels, rounded from the baked ones.
std::string WriteFontDescriptor(const BakedFont& font, const std::string& faceName, const std::string& pageFile);
