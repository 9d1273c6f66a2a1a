#pragma once
// Fonts made in memory for the font, layout and text mesh tests, on the
// renderer fixture (its device takes the texture uploads; its object list
// destroys what the helpers make).

#include "Runtime/Filters/Misc/Font.h"
#include "Tests/Filters/RendererTestSupport.h"

#include <initializer_list>
#include <utility>

class Texture2D;

namespace renderer_tests
{
class FontFixture : public RendererFixture
{
protected:
    // Defaults (16 x 16 cells, advance 1, line spacing 0.1), then `edit`, then
    // woken as if read from a file.
    template <class Edit>
    Font& NewFont(bool grid, Edit edit)
    {
        Font& font = NewUnwokenFont();
        font.m_GridFont = grid;
        edit(font);
        font.AfterLoad(kAfterLoadFromFile);
        return font;
    }
    Font& NewUnwokenFont();
    // A non-grid font whose characters are (code, advance) with a quad of
    // (0, 0, advance, -1) and uv (code / 256, 0, 1 / 256, 1).
    Font& NewPixelFont(std::initializer_list<std::pair<uint32_t, float>> characters);
    Texture2D& NewTexture(int width, int height);
};
} // namespace renderer_tests
