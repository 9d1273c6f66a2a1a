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
};

// How wide the text is set in the baked font, in the control's units: the
// font's whole-pixel advances and kerning amounts (as its descriptor stores
// them), the first character's kerning not counted.
float CaptionWidth(const BakedFont& font, const std::string& text, float pointsPerPixel);

// One line per caption whose text, in any of the translations, is wider than
// its room minus the margins at both ends.
std::vector<std::string> CaptionsThatDoNotFit(const BakedFont& font, const std::vector<GameCaption>& captions,
                                              const std::vector<GameTranslation>& translations);

// The distinct code points of UTF-8 text, ascending; false at a byte sequence
// that is not UTF-8.
bool CodePointsOf(const std::string& text, std::vector<uint32_t>& codes);

// One line per caption that a translation has no line for (it would show its
// key, the English text).
std::vector<std::string> CaptionsWithoutTranslation(const std::vector<GameCaption>& captions,
                                                    const std::vector<GameTranslation>& translations);
