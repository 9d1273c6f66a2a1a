#pragma once
// TextMeshBuilder: lays a string out with a Font into textured quads, one per
// UTF-16 unit, with lines broken at newlines, tab stops, per-line alignment
// within the block, an anchor for the block and kerning pairs. Text meshes
// and screen text share it. A builder is a short-lived value: fill it, ask
// for the bounds or generate, drop it. Layout units: x right, y up, the first
// line's top at the block origin. Main thread only.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

class Font;

// One vertex of the output: position then texture coordinate, 20 bytes.
struct TextMeshVertex
{
    Vector3f position;
    Vector2f uv;
};
static_assert(sizeof(TextMeshVertex) == 20, "text vertices are packed position and uv");

class TextMeshBuilder
{
public:
    // Room the caller provides per UTF-16 unit of the text.
    static constexpr int kVerticesPerUnit = 4;
    static constexpr int kIndicesPerUnit = 6;

    // Alignment values.
    static constexpr int16_t kAlignLeft = 0;
    static constexpr int16_t kAlignCenter = 1;
    static constexpr int16_t kAlignRight = 2;

    float m_ZOffset = 0.0f;
    int16_t m_Alignment = kAlignLeft;
    // 0 upper left ... 8 lower right, row by row.
    int16_t m_Anchor = 0;
    // Font units to layout units.
    float m_CharacterSize = 1.0f;
    // Multiplies the font's line spacing.
    float m_LineSpacing = 0.0f;
    // Distance between tab stops, in layout units.
    float m_TabWidth = 0.0f;
    // Snap vertices and glyph advances to whole units (non-grid fonts only).
    bool m_PixelCorrect = false;
    int m_FontSize = 0;
    int m_FontStyle = 0;

    // Null means the shared default font.
    void SetFont(Font* font) { m_Font = font; }
    // The given font, else the shared default font; null when neither exists.
    Font* GetFont() const;

    // An ill-formed text lays out empty.
    void SetText(const std::string& utf8);
    void SetText(std::vector<uint16_t> units) { m_Text = std::move(units); }
    const std::vector<uint16_t>& GetText() const { return m_Text; }

    // The laid-out block; zero without any font.
    AABB GetTextBounds() const;

    // Writes at most kVerticesPerUnit vertices and kIndicesPerUnit indices per
    // UTF-16 unit into the caller's buffers and allocates nothing. Without any
    // font it writes nothing and the box is zero.
    void Generate(TextMeshVertex* vertices, uint16_t* indices, int& vertexCount, int& indexCount, AABB& bounds) const;

    // "Arial.ttf" from the built-in resources, remembered once found; a failed
    // fetch is tried again on the next call.
    static Font* GetSharedDefaultFont();

    // The next tab stop after x for tab width t. A tab width that is not
    // positive and finite has no stops: the answer is x itself.
    static float NextTabStop(float x, float tabWidth);

private:
    struct Block
    {
        float width = 0.0f;
        float height = 0.0f;
        float lineHeight = 0.0f;
        float xOffset = 0.0f;
        float yOffset = 0.0f;
        int lines = 0;
    };

    // The width of the line starting at `start` (trailing spaces and tabs do
    // not count) and the index after the newline that ends it.
    float LineWidth(const Font& font, size_t start, size_t& next) const;
    Block ComputeBlock(Font& font) const;
    AABB BlockBounds(const Block& block) const;

    Font* m_Font = nullptr;
    std::vector<uint16_t> m_Text;
};
