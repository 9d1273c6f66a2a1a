#pragma once
// The game's translation tables: "key=value" lines, the keys the English
// texts themselves, so a language without a table still reads well.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class GameLiteralTable;

struct GameTranslation
{
    // The system language's enumeration name ("English", "German").
    std::string language;
    // UTF-8, one "key=value" line per text, each ended by a line feed.
    std::string text;
};

std::vector<GameTranslation> GameTranslations(const GameLiteralTable& literals);

// The distinct code points of UTF-8 text, ascending; false at a byte sequence
// that is not UTF-8.
bool CodePointsOf(const std::string& text, std::vector<uint32_t>& codes);
