/*
 * Measures the text first and places its quads second. GetTextBounds and Generate both pick the
 * font, have it cache the text, and let ComputeBlock walk the lines through LineWidth to get the
 * block's size and anchor offset. Generate then walks the units again with a pen that starts at
 * the block's upper left corner, and measures each line once more to align it. Text and layout
 * fields must be set before either call. Only the default font is shared between builders.
 */
#include "Runtime/Filters/Misc/TextMeshBuilder.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Utilities/UTF8.h"

#include <cmath>

namespace
{
constexpr uint16_t kTab = 9;
constexpr uint16_t kNewline = 10;
constexpr uint16_t kSpace = 32;

// An instance identifier rather than a pointer: a font unloaded later is
// fetched again instead of being used after it is gone.
PPtr<Font>& SharedDefaultFont()
{
    static PPtr<Font> font;
    return font;
}

inline float Snap(float v)
{
    return std::floor(v + 0.5f);
}
} // namespace

Font* TextMeshBuilder::GetSharedDefaultFont()
{
    PPtr<Font>& shared = SharedDefaultFont();
    if (Font* font = shared.Get())
        return font;
    Font* font = GetBuiltinResourceManager().GetResource<Font>("Arial.ttf");
    shared = font;
    return font;
}

Font* TextMeshBuilder::GetFont() const
{
    return m_Font ? m_Font : GetSharedDefaultFont();
}

void TextMeshBuilder::SetText(const std::string& utf8)
{
    ConvertUTF8ToUTF16(utf8, m_Text);
}

float TextMeshBuilder::NextTabStop(float x, float tabWidth)
{
    // A font without a space record or a tab size of 0 would divide by zero.
    if (!(tabWidth > 0.0f) || !std::isfinite(tabWidth))
        return x;
    float q = x / tabWidth;
    // Truncation alone would round a negative q toward zero; taking off almost 1 first makes it
    // act like floor. With x = -1 and a width of 4, q goes from -0.25 to about -1.25, k is -1 and
    // the stop is 0.
    if (q < 0.0f)
        q = q - 0.99999994f;
    // Truncated in floating point: a huge q would overflow an int.
    const float k = std::trunc(q);
    // A position already on a stop moves on to the next one: with a width of 4, x = 5 gives 8 and
    // x = 8 gives 12.
    return tabWidth * (k + 1.0f);
}

float TextMeshBuilder::LineWidth(const Font& font, size_t start, size_t& next) const
{
    const size_t length = m_Text.size();
    if (start >= length || m_Text[start] == kNewline)
    {
        next = start + 1;
        return 0.0f;
    }
    // Blank space waits here until a visible glyph follows, and is dropped if the line ends first:
    // a glyph of 10 and then a space of 4 measure 10 at a character size of 1.
    float pending = 0.0f;
    float total = 0.0f;
    size_t i = start;
    for (; i < length && m_Text[i] != kNewline; ++i)
    {
        const uint16_t c = m_Text[i];
        if (c == kTab)
            pending += NextTabStop(total + pending, m_TabWidth);
        else if (c == kSpace)
            pending += font.GetCharacterWidth(kSpace, m_FontSize, m_FontStyle);
        else
        {
            total = total + (pending + font.GetCharacterWidth(c, m_FontSize, m_FontStyle)) * m_CharacterSize;
            pending = 0.0f;
        }
    }
    // i stands on the newline or at the end of the text, so next can be length + 1; a caller's
    // loop must test it with < and not with !=.
    next = i + 1;
    return total;
}

TextMeshBuilder::Block TextMeshBuilder::ComputeBlock(Font& font) const
{
    Block block;
    block.lineHeight = font.GetLineSpacing(m_FontSize) * m_LineSpacing * m_CharacterSize;
    // A newline ends a line but does not open one: a single letter and a newline count as 1 line.
    // Empty text leaves lines, width and height at 0.
    for (size_t s = 0; s < m_Text.size();)
    {
        size_t next = 0;
        const float width = LineWidth(font, s, next);
        if (width > block.width)
            block.width = width;
        ++block.lines;
        s = next;
    }
    block.height = block.lineHeight * float(block.lines);

    // Anchors outside 0 to 8 place the block as 0 (upper left) does.
    const int anchor = (m_Anchor >= 0 && m_Anchor <= 8) ? m_Anchor : 0;
    // Anchor 5 gives column 2 and row 1, so a block 40 wide and 20 high starts at x = -40, y = 10,
    // which puts the origin in the middle of its right edge.
    const int column = anchor % 3;
    const int row = anchor / 3;
    block.xOffset = column == 0 ? 0.0f : (column == 1 ? -block.width * 0.5f : -block.width);
    block.yOffset = row == 0 ? 0.0f : (row == 1 ? block.height * 0.5f : block.height);
    return block;
}

AABB TextMeshBuilder::BlockBounds(const Block& block) const
{
    AABB box;
    box.FromMinMax(Vector3f(block.xOffset, block.yOffset - block.height, m_ZOffset),
                   Vector3f(block.xOffset + block.width, block.yOffset, m_ZOffset));
    return box;
}

AABB TextMeshBuilder::GetTextBounds() const
{
    Font* font = GetFont();
    if (!font)
        return AABB::zero;
    font->CacheFontForText(m_Text.data(), int(m_Text.size()), m_FontSize, m_FontStyle);
    return BlockBounds(ComputeBlock(*font));
}

void TextMeshBuilder::Generate(TextMeshVertex* vertices, uint16_t* indices, int& vertexCount, int& indexCount,
                               AABB& bounds) const
{
    vertexCount = 0;
    indexCount = 0;
    Font* font = GetFont();
    if (!font)
    {
        bounds = AABB::zero;
        return;
    }
    font->CacheFontForText(m_Text.data(), int(m_Text.size()), m_FontSize, m_FontStyle);
    const Block block = ComputeBlock(*font);
    bounds = BlockBounds(block);

    const bool snap = m_PixelCorrect && !font->m_GridFont;
    const bool kerns = !font->m_KerningValues.empty();
    Vector3f pen(block.xOffset, block.yOffset, m_ZOffset);
    bool lineStart = true;

    // Spaces, tabs and newlines keep their place in the vertex stream (four
    // vertices at the pen) without indices, so vertex n always belongs to
    // unit n / 4.
    auto writeEmpty = [&](TextMeshVertex* out) {
        // Only a copy is rounded; the pen keeps its fraction, so a snapped blank does not shift
        // what follows.
        Vector3f at = pen;
        if (snap)
        {
            at.x = Snap(at.x);
            at.y = Snap(at.y);
        }
        for (int k = 0; k < 4; ++k)
        {
            out[k].position = at;
            out[k].uv = Vector2f(0.0f, 0.0f);
        }
    };

    const size_t length = m_Text.size();
    for (size_t i = 0; i < length; ++i)
    {
        const uint16_t c = m_Text[i];
        if (lineStart)
        {
            size_t next = 0;
            // Alignment needs the whole line's width before its first unit is placed. In a block
            // 100 wide, a line of 60 moves right by 20 when centred and by 40 when right-aligned.
            const float width = LineWidth(*font, i, next);
            if (m_Alignment == kAlignCenter)
                pen.x += (block.width - width) * 0.5f;
            else if (m_Alignment == kAlignRight)
                pen.x += block.width - width;
            lineStart = false;
        }
        TextMeshVertex* out = vertices + vertexCount;
        if (c == kSpace)
        {
            writeEmpty(out);
            vertexCount += 4;
            pen.x += font->GetCharacterWidth(kSpace, m_FontSize, m_FontStyle) * m_CharacterSize;
            continue;
        }
        if (c == kTab)
        {
            // Stops are counted from the block's left edge, not from the line's aligned start. The
            // blank quad is written after the move, so it sits at the stop.
            pen.x = block.xOffset + NextTabStop(pen.x - block.xOffset, m_TabWidth);
            writeEmpty(out);
            vertexCount += 4;
            continue;
        }
        if (c == kNewline)
        {
            // Going back to the block's edge also drops the alignment shift of the line that
            // ended; lineStart makes the next unit add its own.
            pen.x = block.xOffset;
            pen.y -= block.lineHeight;
            writeEmpty(out);
            vertexCount += 4;
            lineStart = true;
            continue;
        }

        Rectf vert;
        Rectf uv;
        float advance = 0.0f;
        font->GetCharacterRenderInfoAndWidth(c, m_FontSize, m_FontStyle, vert, uv, advance);
        vert.x *= m_CharacterSize;
        vert.y *= m_CharacterSize;
        vert.width *= m_CharacterSize;
        vert.height *= m_CharacterSize;
        // The pair's shift has to reach the pen before the corners are worked out; i > 0 keeps the
        // look-back inside the text.
        if (kerns && i > 0)
        {
            float amount = 0.0f;
            if (font->FindKerning(m_Text[i - 1], c, amount))
                pen.x += amount * m_CharacterSize;
        }
        const float x0 = pen.x + vert.x;
        const float x1 = pen.x + (vert.x + vert.width);
        const float y0 = pen.y + vert.y;
        const float y1 = pen.y + (vert.y + vert.height);
        const Vector3f corners[4] = {Vector3f(x0, y0, m_ZOffset), Vector3f(x1, y0, m_ZOffset),
                                     Vector3f(x1, y1, m_ZOffset), Vector3f(x0, y1, m_ZOffset)};
        // Texture v runs against y: the corners at y0 take uv.y + uv.height, those at y1 take
        // uv.y.
        const Vector2f uvs[4] = {Vector2f(uv.x, uv.y + uv.height), Vector2f(uv.x + uv.width, uv.y + uv.height),
                                 Vector2f(uv.x + uv.width, uv.y), Vector2f(uv.x, uv.y)};
        for (int k = 0; k < 4; ++k)
        {
            out[k].position = corners[k];
            if (snap)
            {
                out[k].position.x = Snap(corners[k].x);
                out[k].position.y = Snap(corners[k].y);
            }
            out[k].uv = uvs[k];
        }
        // 16-bit indices: a caller with more than 16,384 units sees them
        // wrap, which is why text meshes cut their text below that.
        const uint16_t n = uint16_t(vertexCount);
        uint16_t* tri = indices + indexCount;
        // Two triangles of the same winding share the diagonal from corner 0 to corner 2: n = 12
        // gives 13, 14, 12 and 14, 15, 12.
        tri[0] = uint16_t(n + 1);
        tri[1] = uint16_t(n + 2);
        tri[2] = n;
        tri[3] = uint16_t(n + 2);
        tri[4] = uint16_t(n + 3);
        tri[5] = n;
        vertexCount += 4;
        indexCount += 6;
        pen.x += advance * m_CharacterSize;
        if (snap)
            pen.x = Snap(pen.x);
    }
}
