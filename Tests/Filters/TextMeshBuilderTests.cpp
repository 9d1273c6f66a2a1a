// The text layout: block size and anchors, per-line alignment, tab stops,
// kerning partners, missing glyphs, snapping, and the caller's buffers.
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Tests/Common/AllocationCounter.h"
#include "Tests/Filters/FontTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace renderer_tests
{
namespace
{
// The result of one Generate call, trimmed to the counts it reported. A unit of text owns four
// vertices in text order even when it draws nothing, as newlines and spaces do, so At can turn a
// position in the text straight into a vertex index. At checks no range, so it must not be asked
// about a unit beyond the text.
struct Layout
{
    std::vector<TextMeshVertex> vertices;
    std::vector<uint16_t> indices;
    AABB bounds;
    Vector3f Min() const { return bounds.GetMin(); }
    Vector3f Max() const { return bounds.GetMax(); }
    // Corner k of the quad of unit `unit`.
    const Vector3f& At(size_t unit, size_t k) const { return vertices[unit * 4 + k].position; }
};

// Buffers sized exactly as the layout's contract allows, so the address
// sanitizer sees any write past them.
Layout Generate(const TextMeshBuilder& builder)
{
    // A unit needs at most one quad, which is four vertices and six indices. Units that draw
    // nothing leave the tail of the index buffer unused.
    const size_t units = builder.GetText().size();
    std::vector<TextMeshVertex> vertices(units * 4);
    std::vector<uint16_t> indices(units * 6);
    // Starting at -1 exposes a Generate that leaves a count unset: the resize below would then get
    // a huge size and throw, instead of passing for an empty layout.
    int vertexCount = -1;
    int indexCount = -1;
    Layout out;
    builder.Generate(vertices.data(), indices.data(), vertexCount, indexCount, out.bounds);
    vertices.resize(size_t(vertexCount));
    indices.resize(size_t(indexCount));
    out.vertices = vertices;
    out.indices = indices;
    return out;
}

class LayoutFixture : public FontFixture
{
protected:
    // A grid font of advance 1 and line spacing 1: every glyph a 1 x 1 quad.
    Font& Grid()
    {
        return NewFont(true, [](Font& f) {
            f.m_LineSpacing = 1.0f;
            f.m_Kerning = 1.0f;
        });
    }
    // The anchor and alignment are only narrowed to int16_t, not checked, so a test can pass
    // values such as 9 or -3 to see how the layout treats them.
    static TextMeshBuilder Builder(Font& font, const std::string& text, int anchor = 0, int alignment = 0)
    {
        TextMeshBuilder builder;
        builder.SetFont(&font);
        builder.SetText(text);
        builder.m_LineSpacing = 1.0f;
        builder.m_Anchor = int16_t(anchor);
        builder.m_Alignment = int16_t(alignment);
        return builder;
    }
};
} // namespace

TEST_F(LayoutFixture, BlockAnchorAndLines)
{
    Font& grid = Grid();
    // Glyphs are 1 x 1 and y grows upwards. "AB\nC" makes a block 2 wide and 2 high, so anchor 4
    // centres it from -1 to 1. Its four units give 16 vertices, but the newline gets no indices,
    // which leaves 3 x 6 = 18. Anchor 0 puts the block's upper left corner at the origin, anchor 8
    // its lower right one.
    const struct
    {
        const char* name;
        const char* text;
        int anchor;
        Vector3f min;
        Vector3f max;
        int vertices;
        int indices;
    } cases[] = {
        {"empty", "", 4, {0, 0, 0}, {0, 0, 0}, 0, 0},
        {"two lines, centred", "AB\nC", 4, {-1, -1, 0}, {1, 1, 0}, 16, 18},
        {"a final newline adds no line", "AB\n", 0, {0, -1, 0}, {2, 0, 0}, 12, 12},
        {"an empty line counts", "AB\n\n", 0, {0, -2, 0}, {2, 0, 0}, 16, 12},
        {"lower right", "AB", 8, {-2, 0, 0}, {0, 1, 0}, 8, 12},
        {"an anchor out of range places as upper left", "AB", 9, {0, -1, 0}, {2, 0, 0}, 8, 12},
        {"a negative anchor too", "AB", -3, {0, -1, 0}, {2, 0, 0}, 8, 12},
    };
    for (const auto& c : cases)
    {
        const TextMeshBuilder builder = Builder(grid, c.text, c.anchor);
        const Layout layout = Generate(builder);
        EXPECT_EQ(layout.Min(), c.min) << c.name;
        EXPECT_EQ(layout.Max(), c.max) << c.name;
        EXPECT_EQ(int(layout.vertices.size()), c.vertices) << c.name;
        EXPECT_EQ(int(layout.indices.size()), c.indices) << c.name;
        // The bounds asked for on their own must agree with those Generate hands out along with
        // the vertices.
        EXPECT_EQ(builder.GetTextBounds(), layout.bounds) << c.name;
    }

    const Layout layout = Generate(Builder(grid, "AB\nC", 4));
    EXPECT_EQ(layout.At(0, 0), Vector3f(-1, 1, 0)) << "'A' from x -1, y 1";
    EXPECT_EQ(layout.At(0, 2), Vector3f(0, 0, 0)) << "to x 0, y 0";
    EXPECT_EQ(layout.At(3, 0), Vector3f(-1, 0, 0)) << "'C' on the line below";
    EXPECT_EQ(layout.At(3, 2), Vector3f(0, -1, 0));
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(layout.At(2, k), Vector3f(-1, 0, 0)) << "the newline's vertices sit at the new pen";
    // Corners run from the upper left (0) to the lower right (2) and on to the lower left (3), so
    // the two triangles share the diagonal from 0 to 2.
    const std::vector<uint16_t> firstQuad(layout.indices.begin(), layout.indices.begin() + 6);
    EXPECT_EQ(firstQuad, (std::vector<uint16_t>{1, 2, 0, 2, 3, 0}));
    // Indices are packed while vertices are not: the newline is skipped here, so the third block
    // of six, from 12 on, belongs to 'C'. Its first index is 3 x 4 + 1 = 13.
    EXPECT_EQ(layout.indices[12], 13) << "'C' is unit 3: vertices 12 to 15";
    // 'A' is index 65: column 1, row 4 of 16 x 16. The quad's top edge (at
    // the pen) shows the cell's top edge.
    EXPECT_FLOAT_EQ(layout.vertices[0].uv.x, 0.0625f);
    // The v coordinate counts from the bottom of the texture, so the top of row 4 lies at 0.75 and
    // its bottom at 0.6875.
    EXPECT_FLOAT_EQ(layout.vertices[0].uv.y, 1.0f - 4.0f / 16.0f);
    EXPECT_FLOAT_EQ(layout.vertices[2].uv.x, 0.125f);
    EXPECT_FLOAT_EQ(layout.vertices[3].uv.y, 1.0f - 5.0f / 16.0f);
}

TEST_F(LayoutFixture, AlignmentIgnoresTrailingSpacesAndTabsCountFromTheBlockEdge)
{
    Font& grid = Grid();
    // Centred under a wider line: trailing spaces do not move "AB".
    const Layout plain = Generate(Builder(grid, "ABCD\nAB", 0, TextMeshBuilder::kAlignCenter));
    // The second line begins at unit 5. Its visible width is 2 under a line of 4, so centring
    // moves it by (4 - 2) / 2 = 1 and aligning right by 2. Counting the two spaces would give a
    // width of 4 and no shift at all.
    const Layout spaced = Generate(Builder(grid, "ABCD\nAB  ", 0, TextMeshBuilder::kAlignCenter));
    EXPECT_EQ(plain.At(5, 0), Vector3f(1, -1, 0));
    EXPECT_EQ(spaced.At(5, 0), plain.At(5, 0));
    EXPECT_EQ(spaced.vertices.size(), 9u * 4u) << "the spaces still emit vertices";
    EXPECT_EQ(spaced.At(7, 0), Vector3f(3, -1, 0)) << "the first space sits after \"AB\"";
    const Layout right = Generate(Builder(grid, "ABCD\nAB", 0, TextMeshBuilder::kAlignRight));
    EXPECT_EQ(right.At(5, 0), Vector3f(2, -1, 0));

    // A, tab, B centred: the line is 1 + 4 + 1 wide (a tab adds the stop
    // position itself), the stop is measured from the block's left edge.
    TextMeshBuilder tabbed = Builder(grid, "A\tB", 4, TextMeshBuilder::kAlignCenter);
    tabbed.m_TabWidth = 4.0f;
    // The measured width of 6 puts the block's left edge at -3. After 'A' the pen is 1 from that
    // edge, and the next stop at 4 lies at x = 1. The bounds follow the measured width, not the
    // quads: 'B' ends at x 2, yet the maximum is 3.
    const Layout tab = Generate(tabbed);
    EXPECT_EQ(tab.Min().x, -3.0f);
    EXPECT_EQ(tab.Max().x, 3.0f);
    EXPECT_EQ(tab.At(1, 0).x, 1.0f) << "the stop at 4 from x -3";
    EXPECT_EQ(tab.At(2, 0).x, 1.0f) << "'B' starts at the stop";
}

// From zero upwards a pen already on a stop moves on to the next, so 2 becomes 4. Below zero the
// position is rounded towards zero and a stop keeps the pen: -1 gives 0, and -2 stays -2.
TEST_F(LayoutFixture, TabStops)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float x;
        float width;
        float stop;
    } cases[] = {
        {0, 2, 2},
        {1, 2, 2},
        {2, 2, 4},
        {-1, 2, 0},
        {-2, 2, -2},
        // No stops without a positive, finite width: the pen stays.
        {3, 0, 3},
        {3, -2, 3},
        {3, inf, 3},
        {3, std::nanf(""), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextMeshBuilder::NextTabStop(c.x, c.width), c.stop) << c.x << " " << c.width;
    // A quotient beyond the int range is truncated without overflow.
    EXPECT_EQ(TextMeshBuilder::NextTabStop(1e30f, 1.0f), 1e30f);
}

TEST_F(LayoutFixture, KerningMissingGlyphsAndSnapping)
{
    Font& pixels = NewPixelFont({{'A', 1.25f}, {'V', 1.5f}, {' ', 1.0f}});
    // A key holds the previous character and then the current one; 10 is the newline's code.
    pixels.m_KerningValues = {{{10, 'A'}, 0.5f}, {{' ', 'A'}, 0.25f}, {{'A', 'V'}, -0.5f}};
    pixels.m_LineSpacing = 1.0f;
    pixels.AfterLoad(kAfterLoadFromFile);

    // The pen starts at 0, 'V' lands at 1.25 - 0.5 = 0.75, the space at 2.25 and the second 'A' at
    // 3.25 + 0.25 = 3.5. The newline pair shifts the 'A' of the next line to 0.5, while the very
    // first 'A' has no previous character to pair with.
    const Layout kerned = Generate(Builder(pixels, "AV A\nA"));
    EXPECT_FLOAT_EQ(kerned.At(0, 0).x, 0.0f) << "the first character never kerns";
    EXPECT_FLOAT_EQ(kerned.At(1, 0).x, 1.25f - 0.5f);
    EXPECT_FLOAT_EQ(kerned.At(3, 0).x, 0.75f + 1.5f + 1.0f + 0.25f) << "a space is a kerning partner";
    EXPECT_FLOAT_EQ(kerned.At(5, 0).x, 0.5f) << "so is a newline";

    // The font has no 'x'. Its quad shrinks to a point at the pen but keeps its vertices and six
    // indices, hence 18 indices for three units.
    const Layout missing = Generate(Builder(pixels, "AxA"));
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(missing.At(1, k), Vector3f(1.25f, 0, 0)) << "a degenerate quad";
    EXPECT_FLOAT_EQ(missing.At(2, 0).x, 1.25f) << "and no advance";
    EXPECT_EQ(missing.indices.size(), 18u);

    TextMeshBuilder snapped = Builder(pixels, "AV A\nA", 4);
    snapped.m_PixelCorrect = true;
    // Size 1.3 and the centred anchor would give fractional positions, so whole numbers below can
    // only come from snapping.
    snapped.m_CharacterSize = 1.3f;
    for (const TextMeshVertex& v : Generate(snapped).vertices)
    {
        EXPECT_EQ(v.position.x, std::floor(v.position.x));
        EXPECT_EQ(v.position.y, std::floor(v.position.y));
    }

    Font& grid = Grid();
    TextMeshBuilder gridSnap = Builder(grid, "AB", 4);
    gridSnap.m_PixelCorrect = true;
    gridSnap.m_CharacterSize = 1.3f;
    // Two cells of 1.3 are 2.6 wide, so centring starts them at -1.3, and half the height puts the
    // top at 0.65.
    const Layout unsnapped = Generate(gridSnap);
    EXPECT_FLOAT_EQ(unsnapped.At(0, 0).x, -1.3f) << "grid fonts are never snapped";
    EXPECT_FLOAT_EQ(unsnapped.At(1, 0).x, 0.0f);
    EXPECT_FLOAT_EQ(unsnapped.At(0, 0).y, 0.65f);
}

TEST_F(LayoutFixture, WritesOnlyIntoTheCallersBuffersWithoutAllocating)
{
    Font& grid = Grid();
    TextMeshBuilder builder = Builder(grid, "Tab\tand spaces\nand lines\n\n", 4, TextMeshBuilder::kAlignRight);
    builder.m_TabWidth = 3.0f;
    const size_t units = builder.GetText().size();
    std::vector<TextMeshVertex> vertices(units * 4);
    std::vector<uint16_t> indices(units * 6);
    int vertexCount = 0;
    int indexCount = 0;
    AABB bounds;
    // The count is taken inside the scope and checked after it, so what the test macros allocate
    // is not included.
    size_t allocations = 0;
    {
        allocation_counter::Scope scope;
        builder.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);
        allocations = scope.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(size_t(vertexCount), units * 4);
    // The text has 26 units. The tab, the two spaces and the three newlines get vertices but no
    // indices, which leaves 20 letters.
    EXPECT_EQ(indexCount, 6 * 20) << "20 glyphs";
}

TEST_F(LayoutFixture, WithoutAnyFontNothingIsLaidOut)
{
    // No font given and no built-in resources in this program.
    TextMeshBuilder builder;
    builder.SetText("AB");
    EXPECT_EQ(builder.GetFont(), nullptr);
    TextMeshVertex vertices[8];
    uint16_t indices[12];
    int vertexCount = -1;
    int indexCount = -1;
    // The bounds and both counts start with values other than the expected ones, so Generate must
    // write them even when it has no font to lay out with.
    AABB bounds(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    builder.Generate(vertices, indices, vertexCount, indexCount, bounds);
    EXPECT_EQ(vertexCount, 0);
    EXPECT_EQ(indexCount, 0);
    EXPECT_EQ(bounds, AABB::zero);
    EXPECT_EQ(builder.GetTextBounds(), AABB::zero);

    // An ill-formed text lays out empty.
    builder.SetFont(&Grid());
    // C0 80 is an overlong encoding, which UTF-8 forbids. The whole text is dropped, the valid 'A'
    // before it included.
    builder.SetText("A\xC0\x80");
    EXPECT_TRUE(builder.GetText().empty());
}
} // namespace renderer_tests
