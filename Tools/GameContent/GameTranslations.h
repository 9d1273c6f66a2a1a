#pragma once
// The game's translation tables: "key=value" lines, the keys the English
// texts themselves, so a language without a table still reads well.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class GameLiteralTable;
struct BakedFont;

struct GameTranslation
{
    // The system language's enumeration name ("English", "German").
    std::string language;
    // UTF-8, one "key=value" line per text, each ended by a line feed.
    std::string text;
};

std::vector<GameTranslation> GameTranslations(const GameLiteralTable& literals);

// The text a translation shows for a key: its value, or the key itself when
// it has none (what the game's lookup does). `translation` as
// GameTranslations makes it.
std::string TranslatedText(const GameTranslation& translation, const std::string& key);

// The room a caption leaves at either end of its control, in points.
constexpr float kGameCaptionMargin = 4.0f;

// A text the generator puts on the screen within a given width: a control's
// caption, or a line with the room it has. Its size is the font's: a font
// pixel is `pointsPerPixel` of the control's units.
struct GameCaption
{
    std::string place;
    // The translation key, which is the English text.
    std::string key;
    float width = 0.0f;
    float pointsPerPixel = 1.0f;
    // The room left free at either end.
    float margin = kGameCaptionMargin;
    // A caption on a push button's cells (their prefix, "button-" or
    // "button-small-"; empty for text on no button), drawn `width` wide and
    // `height` high: its ink must stay inside the cell's fill, clear of the
    // rims at the ends and above and below.
    std::string cell{};
    float height = 0.0f;
    // From the control's centre up to the top of the text's line, where the
    // glyphs hang from, in the control's units.
    float lineTop = 0.0f;
    // A screen pixel in the control's units: the least the ink keeps free of
    // the fill's edge above and below.
    float screenPixel = 1.0f;
};

// How wide the text is set in the baked font, in the control's units: the
// font's whole-pixel advances and kerning amounts (as its descriptor stores
// them), the first character's kerning not counted.
float CaptionWidth(const BakedFont& font, const std::string& text, float pointsPerPixel);

// How far down from the top of its line the text inks, in font pixels: from
// the first to past the last glyph row whose coverage is not zero, each
// widened by the half texel a filtered sample reaches beyond it (within the
// glyph's quad). A font without coverage counts each glyph's quad whole.
// `any` is false for text with no ink (empty, spaces, unknown glyphs).
struct CaptionInk
{
    bool any = false;
    float top = 0.0f;
    float bottom = 0.0f;
};
CaptionInk CaptionInkRows(const BakedFont& font, const std::string& text);

// How much of a button caption's fill the text leaves free above its ink and
// below it, in screen pixels (negative where the ink crosses the fill's edge
// onto the rim); false for a caption on no button cell or text with no ink.
bool CaptionFillKept(const BakedFont& font, const GameCaption& caption, const std::string& text, float& above,
                     float& below);

// One line per caption whose text, in any of the translations, is wider than
// its room minus the margins at both ends, or on a button comes within a
// screen pixel of its fill's edge above or below; and one per button caption
// whose margins reach into the cell's rims.
std::vector<std::string> CaptionsThatDoNotFit(const BakedFont& font, const std::vector<GameCaption>& captions,
                                              const std::vector<GameTranslation>& translations);

// The distinct code points of UTF-8 text, ascending; false at a byte sequence
// that is not UTF-8.
bool CodePointsOf(const std::string& text, std::vector<uint32_t>& codes);

// One line per caption that a translation has no line for (it would show its
// key, the English text).
std::vector<std::string> CaptionsWithoutTranslation(const std::vector<GameCaption>& captions,
                                                    const std::vector<GameTranslation>& translations);
