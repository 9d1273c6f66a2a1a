/*
 * Formats a baked font as descriptor text: info, common and page lines, one line per glyph, then
 * the kerning pairs. Texture coordinates are scaled back to pixels by the atlas size, and rows are
 * turned from bottom-up to top-down.
 */
#include "Tools/DataBuilder/FontDescriptor.h"

#include <cmath>
#include <sstream>

namespace
{
// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int WholePixels(float value)
{
    return static_cast<int>(std::lround(value));
}
} // namespace

std::string WriteFontDescriptor(const BakedFont& font, const std::string& faceName, const std::string& pageFile)
{
    const float width = static_cast<float>(font.atlasWidth), height = static_cast<float>(font.atlasHeight);
    std::ostringstream out;
    out << "info face=\"" << faceName << "\" size=" << font.pixelSize
        << " bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 padding=0,0,0,0 spacing=1,1\n";
    out << "common lineHeight=" << WholePixels(font.lineHeight) << " base=" << WholePixels(font.ascent)
        << " scaleW=" << font.atlasWidth << " scaleH=" << font.atlasHeight << " pages=1 packed=0\n";
    out << "page id=0 file=\"" << pageFile << "\"\n";
    out << "chars count=" << font.glyphs.size() << "\n";
    for (const BakedGlyph& glyph : font.glyphs)
    {
        // The atlas counts rows from the bottom, the descriptor from the top.
        const int x = WholePixels(glyph.uv.x * width);
        const int w = WholePixels(glyph.uv.width * width);
        const int h = WholePixels(glyph.uv.height * height);
        // In a 32-row atlas a glyph in rows 14 to 25 has its top edge at 26, so y is 32 - 26 = 6.
        // Without the test a glyph with no pixels would get 32, past the last row.
        const int y =
            glyph.uv.height > 0.0f ? font.atlasHeight - WholePixels((glyph.uv.y + glyph.uv.height) * height) : 0;
        // The quad's top above the line's top is the offset downwards, negated.
        out << "char id=" << glyph.code << " x=" << x << " y=" << y << " width=" << w << " height=" << h
            << " xoffset=" << WholePixels(glyph.vert.x) << " yoffset=" << WholePixels(-glyph.vert.y)
            << " xadvance=" << WholePixels(glyph.advance) << " page=0 chnl=15\n";
    }
    // The count is printed before the lines, so it must use the same test as the loop below: an
    // amount of 0.4 rounds to 0 and is left out of both.
    int pairs = 0;
    for (const BakedKerningPair& pair : font.kerning)
        pairs += WholePixels(pair.amount) != 0;
    out << "kernings count=" << pairs << "\n";
    for (const BakedKerningPair& pair : font.kerning)
    {
        if (WholePixels(pair.amount) == 0)
            continue;
        out << "kerning first=" << pair.left << " second=" << pair.right << " amount=" << WholePixels(pair.amount)
            << "\n";
    }
    return out.str();
}
