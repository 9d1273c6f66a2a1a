/*
 * Builds the UI atlas in memory from a list of cell drawings, each a name, a size and a closure
 * that paints it. The sizes are packed first, then a cleared pixel buffer is allocated, and only
 * then does each closure run on a canvas clipped to its own rectangle. Shapes are signed-distance
 * functions and paints are functions of position, so a single fill routine serves every shape and
 * gives each the same soft edge. One table of button sizes and rims feeds both the drawing and the
 * measuring functions at the end, which keeps caption layout in step with the pixels.
 */
#include "Tools/GameContent/GameAtlas.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

// The index is the button state everywhere here: it also picks the row of kButtonFills, so both
// tables must keep the same order. The words end up in cell names, such as "button-normal".
const char* const kAtlasButtonStates[4] = {"normal", "over", "active", "disabled"};

namespace
{
// Only the width is fixed; the height follows from the packing. With a gutter on both sides, a
// cell can be at most 508 wide.
constexpr int32_t kAtlasWidth = 512;
// These pixels stay fully transparent, so sampling slightly past a cell's edge does not pick up
// its neighbour's colour.
constexpr int32_t kAtlasGutter = 2;

// Channels run from 0 to 1, and colour is not premultiplied by alpha.
struct Rgba
{
    float r, g, b, a;
};

Rgba FromBytes(int r, int g, int b, int a = 255)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// Adds the same amount to each colour channel and leaves alpha alone. Channels that reach 0 or 1
// stop there, so a strong shift on a bright colour also changes its hue.
Rgba Shade(const Rgba& colour, float amount)
{
    const auto channel = [amount](float v) { return std::clamp(v + amount, 0.0f, 1.0f); };
    return {channel(colour.r), channel(colour.g), channel(colour.b), colour.a};
}

// A cell's canvas: coverage-blended drawing in cell coordinates.
class CellCanvas
{
public:
    // The atlas must already have its pixel buffer at full size, since drawing writes straight
    // into it.
    CellCanvas(GameAtlas& atlas, const AtlasRect& rect) : m_Atlas(atlas), m_Rect(rect) {}

    int32_t Width() const { return m_Rect.width; }
    int32_t Height() const { return m_Rect.height; }

    // Over-blends `colour` at the pixel with extra coverage `coverage`.
    void Blend(int32_t x, int32_t y, const Rgba& colour, float coverage)
    {
        // Clipping to the cell lets a shape run past its edge without painting the gutter or a
        // neighbour.
        if (x < 0 || y < 0 || x >= m_Rect.width || y >= m_Rect.height || coverage <= 0.0f)
            return;
        // x and y are relative to the cell, so the rectangle's origin is added here; four bytes
        // make one pixel.
        uint8_t* pixel = &m_Atlas.pixels[(size_t(m_Rect.y + y) * size_t(m_Atlas.width) + size_t(m_Rect.x + x)) * 4];
        const float alpha = std::clamp(colour.a * coverage, 0.0f, 1.0f);
        const float under = pixel[3] / 255.0f;
        // What was already there shows through the part the new colour leaves open. Alpha 200 over
        // alpha 200 gives 0.784 + 0.784 * 0.216, about 0.953, which is stored as 243.
        const float out = alpha + under * (1.0f - alpha);
        const float source[3] = {colour.r, colour.g, colour.b};
        for (int c = 0; c < 3; ++c)
        {
            // Each colour is weighted by its share of the result and divided by the total alpha,
            // because the stored colour is not premultiplied. On an empty pixel this returns the
            // source colour unchanged, so a soft edge fades in alpha without darkening. The test
            // avoids dividing by zero.
            const float value =
                out > 0.0f ? (source[c] * alpha + pixel[c] / 255.0f * under * (1.0f - alpha)) / out : 0.0f;
            pixel[c] = uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
        }
        pixel[3] = uint8_t(std::lround(out * 255.0f));
    }

    // Every pixel whose centre's signed distance `distance` (negative inside)
    // is below 0.5, coloured by `paint` at that pixel.
    void Fill(const std::function<float(float, float)>& distance, const std::function<Rgba(float, float)>& paint)
    {
        for (int32_t y = 0; y < m_Rect.height; ++y)
            for (int32_t x = 0; x < m_Rect.width; ++x)
            {
                // Distances are taken at the pixel's centre, so a shape whose straight edges lie
                // on whole coordinates gets crisp sides.
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                // Turns distance into a ramp one pixel wide: -0.5 or less is full coverage, 0 is
                // half, and 0.5 or more is none.
                const float coverage = std::clamp(0.5f - distance(px, py), 0.0f, 1.0f);
                if (coverage > 0.0f)
                    Blend(x, y, paint(px, py), coverage);
            }
    }

private:
    GameAtlas& m_Atlas;
    AtlasRect m_Rect;
};

// Signed distance to a rounded rectangle inset by `inset` from the cell's edges.
std::function<float(float, float)> RoundedBox(const CellCanvas& canvas, float inset, float radius)
{
    // The returned function copies these numbers and not the canvas, so it does not depend on the
    // canvas staying alive.
    const float halfWidth = canvas.Width() * 0.5f - inset, halfHeight = canvas.Height() * 0.5f - inset;
    const float cx = canvas.Width() * 0.5f, cy = canvas.Height() * 0.5f;
    // A radius larger than the box allows is cut to half its shorter side, which turns the ends
    // into half circles.
    const float r = std::min(radius, std::min(halfWidth, halfHeight));
    return [=](float x, float y) {
        // Offsets from the inner box that remains once the corner radius is taken off; both are
        // negative inside it.
        const float qx = std::fabs(x - cx) - (halfWidth - r), qy = std::fabs(y - cy) - (halfHeight - r);
        const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        // The first term rounds the corners, the second gives depth inside. At the centre of a 160
        // by 48 box with radius 12, qx is -68 and qy is -12, so the result is -12 - 12 = -24, the
        // distance to the top edge.
        return outside + std::min(std::max(qx, qy), 0.0f) - r;
    };
}

std::function<float(float, float)> Circle(float cx, float cy, float radius)
{
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

// A convex polygon's signed distance (its points counter-clockwise on screen
// or clockwise: either way, the largest edge distance).
std::function<float(float, float)> Polygon(std::vector<std::pair<float, float>> points)
{
    // Sums to twice the signed area, of which only the sign is used. The accelerate triangle gives
    // 1008, while the leaderboard's first bar, wound the other way, gives -320; the sign flips the
    // normals so that outside is positive for both.
    float area = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        area += a.first * b.second - b.first * a.second;
    }
    const float side = area > 0.0f ? 1.0f : -1.0f;
    return [points, side](float x, float y) {
        // Starts far below any real distance, so the first edge replaces it. Past a corner the
        // largest edge distance is smaller than the true one, which keeps corners pointed and not
        // rounded.
        float worst = -1e9f;
        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto& a = points[i];
            const auto& b = points[(i + 1) % points.size()];
            const float ex = b.first - a.first, ey = b.second - a.second;
            const float length = std::hypot(ex, ey);
            // Outward normal for the winding.
            const float d = side * ((x - a.first) * ey - (y - a.second) * ex) / length;
            worst = std::max(worst, d);
        }
        return worst;
    };
}

std::function<Rgba(float, float)> Solid(const Rgba& colour)
{
    return [colour](float, float) { return colour; };
}

// Top lighter, bottom darker, the middle row exactly `colour`.
std::function<Rgba(float, float)> Gradient(const Rgba& colour, float height, float amount)
{
    // The shift runs from half of `amount` at the top to minus half at the bottom, so 0.12 means
    // about 0.06 either way. `height` is the whole cell's, even when the filled shape is inset.
    return [=](float, float y) { return Shade(colour, amount * (0.5f - y / height)); };
}

// A rounded panel with a gradient fill and an outline.
void Panel(CellCanvas& canvas, const Rgba& fill, const Rgba& outline, float radius, float amount = 0.12f)
{
    // The outline is painted as a full shape and the fill laid over it, leaving a ring 2 pixels
    // wide. The inner radius shrinks by the same 2 pixels so the corners stay concentric.
    canvas.Fill(RoundedBox(canvas, 0.0f, radius), Solid(outline));
    canvas.Fill(RoundedBox(canvas, 2.0f, radius - 2.0f), Gradient(fill, float(canvas.Height()), amount));
}

// The two push button cells: size, corner radius and rim width in pixels,
// inside an outline of kButtonOutlineWidth.
struct ButtonCellKind
{
    const char* prefix;
    int32_t width, height;
    float radius, rimWidth;
};
constexpr float kButtonOutlineWidth = 2.0f;
// Outline and rim together must stay below the radius for the fill to keep rounded corners: 12 - 2
// - 5 leaves 5, and 8 - 2 - 3 leaves 3.
constexpr ButtonCellKind kButtonCellKinds[2] = {{"button-", 160, 48, 12.0f, 5.0f},
                                                {"button-small-", 104, 32, 8.0f, 3.0f}};

// A push button: the dark outline, a light near-neutral rim and the state's
// fill inside. The rim is what a tint shows best: the menus' key focus and
// the pause menu tint whole buttons (red, orange), and on the rim either
// reads as itself, while the darker fill keeps the tinted caption legible.
void ButtonPanel(CellCanvas& canvas, const Rgba& fill, const Rgba& outline, const Rgba& rim, float radius,
                 float rimWidth)
{
    // Three nested shapes are painted from the outside in, each covering the middle of the one
    // before, so their order matters.
    const float outlineWidth = kButtonOutlineWidth;
    canvas.Fill(RoundedBox(canvas, 0.0f, radius), Solid(outline));
    canvas.Fill(RoundedBox(canvas, outlineWidth, radius - outlineWidth), Gradient(rim, float(canvas.Height()), 0.08f));
    canvas.Fill(RoundedBox(canvas, outlineWidth + rimWidth, radius - outlineWidth - rimWidth),
                Gradient(fill, float(canvas.Height()), 0.12f));
}

const Rgba kWhite = FromBytes(255, 255, 255);
const Rgba kOutline = FromBytes(20, 24, 40);
const Rgba kButtonRim = FromBytes(228, 230, 236);
// Large button fills by state; far apart so each state reads at its centre.
const uint8_t kButtonFills[4][3] = {{64, 80, 112}, {230, 170, 30}, {200, 50, 40}, {120, 120, 120}};

// Does no range check; `state` must be 0 to 3.
Rgba ButtonFill(int state)
{
    return FromBytes(kButtonFills[state][0], kButtonFills[state][1], kButtonFills[state][2]);
}

// The closure runs only after packing, when the cell's rectangle is known, so it must capture what
// it needs by value.
struct CellDrawing
{
    std::string name;
    int32_t width;
    int32_t height;
    std::function<void(CellCanvas&)> draw;
};

// A HUD control: a translucent disc with a white pictogram.
CellDrawing Hud(const std::string& name, std::function<void(CellCanvas&)> pictogram)
{
    // The pictogram is drawn last, on top of both discs, and uses fixed coordinates in a 64 by 64
    // cell whose centre is (32, 32).
    return {name, 64, 64, [pictogram](CellCanvas& canvas) {
                canvas.Fill(Circle(32.0f, 32.0f, 30.0f), Solid(FromBytes(255, 255, 255, 200)));
                canvas.Fill(Circle(32.0f, 32.0f, 27.0f), Gradient(FromBytes(30, 40, 70, 200), 64.0f, 0.2f));
                pictogram(canvas);
            }};
}

std::vector<CellDrawing> CellDrawings()
{
    std::vector<CellDrawing> cells;
    // The order of these additions is the order of the cell table, and it also settles ties
    // between equal sizes in the packer.
    for (int state = 0; state < 4; ++state)
        for (const ButtonCellKind& kind : kButtonCellKinds)
            cells.push_back({std::string(kind.prefix) + kAtlasButtonStates[state], kind.width, kind.height,
                             [state, kind](CellCanvas& canvas) {
                                 ButtonPanel(canvas, ButtonFill(state), kOutline, kButtonRim, kind.radius,
                                             kind.rimWidth);
                             }});
    cells.push_back(
        {"level-button", 64, 64, [](CellCanvas& canvas) { Panel(canvas, FromBytes(60, 150, 90), kOutline, 10.0f); }});
    const Rgba toggleFills[3] = {FromBytes(60, 180, 80), FromBytes(170, 60, 60), FromBytes(110, 110, 110)};
    const char* const toggleStates[3] = {"on", "off", "disabled"};
    for (int state = 0; state < 3; ++state)
    {
        const Rgba fill = toggleFills[state];
        const bool on = state == 0;
        cells.push_back({std::string("toggle-") + toggleStates[state], 96, 48, [fill, on](CellCanvas& canvas) {
                             Panel(canvas, fill, kOutline, 24.0f);
                             // The knob sits 24 pixels from one end, at the centre of the rounded
                             // cap: right for on, left for off and disabled.
                             canvas.Fill(Circle(on ? 72.0f : 24.0f, 24.0f, 17.0f), Solid(kWhite));
                         }});
    }
    cells.push_back({"panel", 128, 128, [](CellCanvas& canvas) {
                         Panel(canvas, FromBytes(30, 40, 70, 230), FromBytes(200, 210, 230), 16.0f, 0.08f);
                     }});
    // A start-of-level hint's strip: dark and see-through, a light rim, for light text.
    cells.push_back({"hint", 192, 24, [](CellCanvas& canvas) {
                         Panel(canvas, FromBytes(20, 28, 50, 215), FromBytes(200, 210, 230), 10.0f, 0.08f);
                     }});
    cells.push_back({"dialog", 192, 128,
                     [](CellCanvas& canvas) { Panel(canvas, FromBytes(240, 236, 220), kOutline, 18.0f, 0.06f); }});
    cells.push_back({"progress-full", 128, 16,
                     [](CellCanvas& canvas) { Panel(canvas, FromBytes(70, 200, 90), kOutline, 8.0f, 0.3f); }});
    cells.push_back({"progress-empty", 128, 16,
                     [](CellCanvas& canvas) { Panel(canvas, FromBytes(50, 55, 65), kOutline, 8.0f, 0.1f); }});
    cells.push_back({"slider-bar", 128, 12,
                     [](CellCanvas& canvas) { Panel(canvas, FromBytes(230, 170, 30), kOutline, 6.0f, 0.3f); }});
    cells.push_back({"slider-empty-bar", 128, 12,
                     [](CellCanvas& canvas) { Panel(canvas, FromBytes(60, 60, 70), kOutline, 6.0f, 0.1f); }});
    cells.push_back({"slider-knob", 32, 32, [](CellCanvas& canvas) {
                         canvas.Fill(Circle(16.0f, 16.0f, 15.0f), Solid(kOutline));
                         canvas.Fill(Circle(16.0f, 16.0f, 13.0f), Gradient(FromBytes(235, 235, 240), 32.0f, 0.2f));
                     }});
    cells.push_back({"textfield", 192, 40, [](CellCanvas& canvas) {
                         Panel(canvas, FromBytes(250, 250, 250), FromBytes(90, 100, 120), 4.0f, 0.04f);
                     }});
    cells.push_back({"caret", 4, 32, [](CellCanvas& canvas) {
                         // A constant distance of -1 gives every pixel full coverage, so the caret
                         // fills its narrow cell with no soft edge.
                         canvas.Fill([](float, float) { return -1.0f; }, Solid(FromBytes(20, 20, 20)));
                     }});
    // The six HUD controls and the leaderboard button: pictograms on discs.
    cells.push_back(Hud("hud-accelerate", [](CellCanvas& canvas) {
        canvas.Fill(Polygon({{32, 14}, {50, 42}, {14, 42}}), Solid(FromBytes(120, 230, 120)));
    }));
    cells.push_back(Hud("hud-brake", [](CellCanvas& canvas) {
        canvas.Fill(Polygon({{14, 22}, {50, 22}, {32, 50}}), Solid(FromBytes(240, 90, 80)));
    }));
    cells.push_back(Hud("hud-action", [](CellCanvas& canvas) {
        canvas.Fill(Circle(32.0f, 32.0f, 13.0f), Solid(FromBytes(250, 210, 60)));
    }));
    cells.push_back(Hud("hud-lean-left", [](CellCanvas& canvas) {
        canvas.Fill(Polygon({{14, 32}, {42, 14}, {42, 50}}), Solid(kWhite));
    }));
    cells.push_back(Hud("hud-lean-right", [](CellCanvas& canvas) {
        canvas.Fill(Polygon({{50, 32}, {22, 50}, {22, 14}}), Solid(kWhite));
    }));
    cells.push_back(Hud("hud-pause", [](CellCanvas& canvas) {
        canvas.Fill(Polygon({{20, 18}, {28, 18}, {28, 46}, {20, 46}}), Solid(kWhite));
        canvas.Fill(Polygon({{36, 18}, {44, 18}, {44, 46}, {36, 46}}), Solid(kWhite));
    }));
    cells.push_back(Hud("leaderboard-button", [](CellCanvas& canvas) {
        const Rgba gold = FromBytes(250, 200, 60);
        // The bars share a base at y 46 and stand one pixel apart; their tops at 30, 18 and 36
        // make them 16, 28 and 10 high.
        canvas.Fill(Polygon({{16, 46}, {26, 46}, {26, 30}, {16, 30}}), Solid(gold));
        canvas.Fill(Polygon({{27, 46}, {37, 46}, {37, 18}, {27, 18}}), Solid(gold));
        canvas.Fill(Polygon({{38, 46}, {48, 46}, {48, 36}, {38, 36}}), Solid(gold));
    }));
    return cells;
}

// Doubles from 1 until the value is reached: 300 gives 512, 256 stays 256, and anything of 1 or
// less gives 1.
int32_t NextPowerOfTwo(int32_t value)
{
    int32_t power = 1;
    while (power < value)
        power *= 2;
    return power;
}
} // namespace

int32_t ShelfPack(std::vector<AtlasRect>& rects, int32_t width, int32_t gutter)
{
    // Indices are sorted instead of the rectangles, so each result stays at its caller's position
    // and can be matched to its drawing by index.
    std::vector<size_t> order(rects.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Tallest first, then widest, then in the given order: the same packing every time.
    std::stable_sort(order.begin(), order.end(), [&rects](size_t a, size_t b) {
        if (rects[a].height != rects[b].height)
            return rects[a].height > rects[b].height;
        return rects[a].width > rects[b].width;
    });
    int32_t x = gutter, y = gutter, shelfHeight = 0;
    for (const size_t index : order)
    {
        AtlasRect& rect = rects[index];
        // Also refuses empty sizes. Rectangles placed before the refused one keep their new
        // positions, so after -1 the contents are only partly filled in.
        if (rect.width + 2 * gutter > width || rect.width <= 0 || rect.height <= 0)
            return -1;
        // Starts a new shelf when the right gutter would not fit. After the 192 and 128 wide cells
        // of height 128, x is 326; two 64 wide cells bring it to 458, and a third would need 524
        // of 512, so it opens the shelf at y = 2 + 128 + 2 = 132.
        if (x + rect.width + gutter > width)
        {
            y += shelfHeight + gutter;
            x = gutter;
            shelfHeight = 0;
        }
        rect.x = x;
        rect.y = y;
        x += rect.width + gutter;
        shelfHeight = std::max(shelfHeight, rect.height);
    }
    // An empty list still answers two gutters.
    return y + shelfHeight + gutter;
}

GameAtlas DrawGameAtlas()
{
    const std::vector<CellDrawing> drawings = CellDrawings();
    std::vector<AtlasRect> rects;
    for (const CellDrawing& drawing : drawings)
        rects.push_back({0, 0, drawing.width, drawing.height});
    GameAtlas atlas;
    atlas.width = kAtlasWidth;
    // ShelfPack must run before the cells are recorded, since it fills in their positions. Any
    // cell added must fit the width, because its -1 is not told apart here.
    atlas.height = NextPowerOfTwo(ShelfPack(rects, kAtlasWidth, kAtlasGutter));
    // Zero bytes make every pixel transparent, which the blending relies on as its starting point.
    atlas.pixels.assign(size_t(atlas.width) * size_t(atlas.height) * 4, 0);
    for (size_t i = 0; i < drawings.size(); ++i)
    {
        atlas.cells.push_back({drawings[i].name, rects[i]});
        CellCanvas canvas(atlas, rects[i]);
        drawings[i].draw(canvas);
    }
    return atlas;
}

// Fields are split by single spaces, so a cell name must not contain one.
std::string AtlasCellTable(const GameAtlas& atlas)
{
    std::string table;
    for (const AtlasCell& cell : atlas.cells)
        table += cell.name + " " + std::to_string(cell.rect.x) + " " + std::to_string(cell.rect.y) + " " +
                 std::to_string(cell.rect.width) + " " + std::to_string(cell.rect.height) + "\n";
    return table;
}

// Scales outline plus rim by the drawn width: a "button-" cell drawn 320 wide gives (2 + 5) * 320
// / 160 = 14. The prefix must match exactly, including its final dash.
float AtlasButtonFillInset(const std::string& cellPrefix, float drawnWidth)
{
    for (const ButtonCellKind& kind : kButtonCellKinds)
        if (cellPrefix == kind.prefix)
            return (kButtonOutlineWidth + kind.rimWidth) * drawnWidth / float(kind.width);
    return -1.0f;
}

float AtlasButtonHeight(const std::string& cellPrefix, float drawnWidth)
{
    for (const ButtonCellKind& kind : kButtonCellKinds)
        if (cellPrefix == kind.prefix)
            return float(kind.height) * drawnWidth / float(kind.width);
    return -1.0f;
}

// Scales by height separately from width, so it also holds for a button stretched out of
// proportion. At 96 high, a "button-" cell gives 7 * 96 / 48 = 14.
float AtlasButtonFillInsetHeight(const std::string& cellPrefix, float drawnHeight)
{
    for (const ButtonCellKind& kind : kButtonCellKinds)
        if (cellPrefix == kind.prefix)
            return (kButtonOutlineWidth + kind.rimWidth) * drawnHeight / float(kind.height);
    return -1.0f;
}

// A state outside 0 to 3 is clamped to the nearest one. The table colour matches the drawn centre,
// because the gradient's shift on the two middle rows is about a third of a byte step and rounds
// away.
void AtlasButtonFill(int32_t state, uint8_t rgb[3])
{
    for (int c = 0; c < 3; ++c)
        rgb[c] = kButtonFills[std::clamp(state, 0, 3)][c];
}
