#pragma once
// The game's UI atlas, drawn in code: one RGBA32 texture whose cells
// (buttons in their states, toggles, panels, meters, slider parts, the text
// field, the HUD controls) are packed by a shelf packer with gutters between
// them, and the table naming each cell's pixel rectangle.
#include <cstdint>
#include <string>
#include <vector>

// A rectangle in pixels, x to the right and y down from the top-left.
struct AtlasRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct AtlasCell
{
    std::string name;
    AtlasRect rect;
};

// Places rectangles of the given sizes (width and height in `rects`) left to
// right on shelves, tallest first, `gutter` pixels apart and from the edges,
// within `width`; fills their x and y and answers the height used (the
// packing's bottom edge plus a gutter), or -1 when one is wider than fits.
int32_t ShelfPack(std::vector<AtlasRect>& rects, int32_t width, int32_t gutter);

struct GameAtlas
{
    int32_t width = 0;
    int32_t height = 0;
    // RGBA, rows from the top.
    std::vector<uint8_t> pixels;
    std::vector<AtlasCell> cells;
};

// The four states of a push button, in the order the toolkit's buttons keep
// them: normal, over, active, disabled.
extern const char* const kAtlasButtonStates[4];

// Draws the atlas; the same bytes every time.
GameAtlas DrawGameAtlas();

// The cell table as text: a line "name x y width height" per cell.
std::string AtlasCellTable(const GameAtlas& atlas);

// Pixels from either end of a push button's cell (`cellPrefix` "button-" or
// "button-small-") to where its fill begins inside the outline and the rim,
// at the cell's middle row; drawn `drawnWidth` wide, in the drawing's units.
// A caption has only the room between, or it runs into the rims. -1 for
// another prefix.
float AtlasButtonFillInset(const std::string& cellPrefix, float drawnWidth);

// How high a push button's cell is drawn at `drawnWidth` in its own
// proportions; -1 for another prefix.
float AtlasButtonHeight(const std::string& cellPrefix, float drawnWidth);

// The fill inset from the top and the bottom of the cell, at its middle column,
// drawn `drawnHeight` high: a caption's ink, descenders and all, has only
// the rows between. -1 for another prefix.
float AtlasButtonFillInsetHeight(const std::string& cellPrefix, float drawnHeight);

// The fill at the centre of a large button in the state (0..3).
void AtlasButtonFill(int32_t state, uint8_t rgb[3]);
