/*
 * Holds the game's English and German texts and checks that captions drawn with a baked font suit
 * their places. A translation is one string of "key=value" lines, which the lookup scans from the
 * top. For measuring, text is decoded from UTF-8 to code points, whose glyphs give the width and
 * the rows that carry ink. The two caption checks try every caption against every translation and
 * return one readable line for each problem, so an empty list means that none was found.
 */
#include "Tools/GameContent/GameTranslations.h"

#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/FontBake.h"
#include "Tools/GameContent/GameAtlas.h"
#include "Tools/GameContent/GameLiterals.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

std::vector<GameTranslation> GameTranslations(const GameLiteralTable& literals)
{
    // English key, German text. The keys the scripts look up by literal come
    // from the literals table.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {literals.Text("LevelWordKey"), "Level"},
        {literals.Text("QuitQuestionKey"), "Spiel beenden?"},
        {literals.Text("ResetQuestionKey"), "Allen Fortschritt löschen?"},
        {"Play", "Spielen"},
        {"Levels", "Strecken"},
        {"Settings", "Optionen"},
        {"Back", "Zurück"},
        {"Yes", "Ja"},
        {"No", "Nein"},
        {"Sound", "Geräusche"},
        {"Music", "Musik"},
        {"Button steering", "Tastensteuerung"},
        {"Best time", "Bestzeit"},
        {"Score", "Punkte"},
        {"Next level", "Nächste"},
        {"Replay", "Nochmal"},
        {"Menu", "Menü"},
        {"Paused", "Pause"},
        {"Resume", "Weiter"},
        {"Restart", "Neustart"},
        {"Crashed!", "Gestürzt!"},
        {"Finished!", "Geschafft!"},
        {"Downloading", "Lädt herunter"},
        {"Loading", "Lädt"},
        {"Leaderboard", "Bestenliste"},
        {"Size", "Größe"},
        {literals.Text("SceneLoadingTextKey"), "Menü wird geöffnet"},
        {"Quit", "Beenden"},
        {"Credits", "Mitwirkende"},
        {"Reset", "Löschen"},
        {"Web page", "Webseite"},
        {"<", "<"},
        {">", ">"},
        {"Velto Motorbike", "Velto Motorrad"},
        {"Made with the Velto engine", "Gemacht mit der Velto-Engine"},
        {"Hold the green arrow", "Grünen Pfeil halten"},
        {"Tilt to lean", "Neigen zum Lehnen"},
    };
    GameTranslation english{"English", ""}, german{"German", ""};
    for (const auto& [key, value] : texts)
    {
        // The key is itself the English text. Neither keys nor values may hold a newline, since
        // the lookup ends a value there.
        english.text += key + "=" + key + "\n";
        german.text += key + "=" + value + "\n";
    }
    return {english, german};
}

namespace
{
// The code points of UTF-8 text in order, appended to `codes`; false at a
// byte sequence that is not UTF-8 (what comes before it stays appended).
// Only the shortest form of a code point up to U+10FFFF, surrogates left out,
// is UTF-8: the lead byte fixes the range its first continuation byte may
// take, so that no character hides behind a second spelling (C0 AF is not
// '/') and none beyond the last plane is made.
bool DecodeUTF8(const std::string& text, std::vector<uint32_t>& codes)
{
    // For example, "ö" is C3 B6: the lead leaves 3, and (3 << 6) | 0x36 makes F6.
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        uint32_t code = lead;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 would lead only overlong forms of ASCII; F5 and above a
        // code point beyond U+10FFFF or nothing.
        if (lead >= 0xF5)
            return false;
        if (lead >= 0xF0)
        {
            extra = 3, code = lead & 0x07u;
            // After F0 a byte below 90 would spell a code point under U+10000, which has a shorter
            // form; after F4 one above 8F would pass U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        else if (lead >= 0xE0)
        {
            extra = 2, code = lead & 0x0Fu;
            // After E0 a byte below A0 would be an overlong form of something under U+0800; after
            // ED one above 9F would make a surrogate.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        }
        else if (lead >= 0xC2)
            extra = 1, code = lead & 0x1Fu;
        else if (lead >= 0x80)
            return false;
        // A sequence cut off by the text's end fails here, before the loop below could read past
        // it.
        if (i + size_t(extra) >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        codes.push_back(code);
        i += size_t(extra) + 1;
    }
    return true;
}

// The translation's line for the key ("key=value"): its value, or nothing.
std::optional<std::string> FindTranslatedText(const GameTranslation& translation, const std::string& key)
{
    // With the "=" included, the key "Level" does not match the line "Levels=Strecken".
    const std::string prefix = key + "=";
    for (size_t start = 0; start < translation.text.size();)
    {
        const size_t end = translation.text.find('\n', start);
        const size_t stop = end == std::string::npos ? translation.text.size() : end;
        // The match must begin a line and end within it, so a key holding a newline finds nothing.
        // The first matching line wins, and "key=" with nothing after it counts as found, with an
        // empty value.
        if (translation.text.compare(start, prefix.size(), prefix) == 0 && start + prefix.size() <= stop)
            return translation.text.substr(start + prefix.size(), stop - start - prefix.size());
        start = stop + 1;
    }
    return std::nullopt;
}
} // namespace

bool CodePointsOf(const std::string& text, std::vector<uint32_t>& codes)
{
    if (!DecodeUTF8(text, codes))
        return false;
    // The whole vector is sorted and stripped of duplicates, including what the caller had in it,
    // so one vector can gather the characters of many texts. On failure it is left unsorted, with
    // the part decoded so far appended.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return true;
}

std::string TranslatedText(const GameTranslation& translation, const std::string& key)
{
    // A missing key comes back as its own text, so this function cannot tell a gap from a
    // translation; CaptionsWithoutTranslation uses FindTranslatedText for that.
    return FindTranslatedText(translation, key).value_or(key);
}

float CaptionWidth(const BakedFont& font, const std::string& text, float pointsPerPixel)
{
    std::map<uint32_t, long> advances;
    // Each advance is rounded before summing, which can differ from rounding the total: two
    // advances of 7.6 give 16 pixels, not 15.
    for (const BakedGlyph& glyph : font.glyphs)
        advances[glyph.code] = std::lround(glyph.advance);
    std::map<std::pair<uint32_t, uint32_t>, long> kerning;
    for (const BakedKerningPair& pair : font.kerning)
        kerning[{pair.left, pair.right}] = std::lround(pair.amount);
    // The build measures translations, which it refuses unless they decode;
    // of other text, what comes before a byte that does not.
    std::vector<uint32_t> codes;
    (void)DecodeUTF8(text, codes);
    long pixels = 0;
    uint32_t previous = 0;
    // Zero is a possible code point, so a flag, not the value of `previous`, tells that there is
    // no left neighbour yet.
    bool first = true;
    for (const uint32_t code : codes)
    {
        const auto advance = advances.find(code);
        if (advance != advances.end())
        {
            pixels += advance->second;
            const auto kern = kerning.find({previous, code});
            if (!first && kern != kerning.end())
                pixels += kern->second;
        }
        // A character without a glyph adds no width but still becomes the left neighbour, so the
        // characters on either side of it are not kerned together.
        previous = code;
        first = false;
    }
    return float(pixels) * pointsPerPixel;
}

CaptionInk CaptionInkRows(const BakedFont& font, const std::string& text)
{
    std::map<uint32_t, const BakedGlyph*> glyphs;
    for (const BakedGlyph& glyph : font.glyphs)
        glyphs.emplace(glyph.code, &glyph);
    // The bitmap is consulted only when its size matches the atlas's dimensions; otherwise a
    // glyph's whole quad counts as ink.
    const bool coverage = font.atlasWidth > 0 && font.atlasHeight > 0 &&
                          font.alpha.size() == size_t(font.atlasWidth) * size_t(font.atlasHeight);
    std::vector<uint32_t> codes;
    (void)DecodeUTF8(text, codes);
    CaptionInk ink;
    for (const uint32_t code : codes)
    {
        const auto found = glyphs.find(code);
        if (found == glyphs.end())
            continue;
        const BakedGlyph& glyph = *found->second;
        // The quad as the descriptor places it: whole pixels below the line's top.
        const long hang = std::lround(-glyph.vert.y);
        // The quad's height is negative, running down from its top, so the sign is turned to get a
        // count of rows.
        const long rows = std::lround(-glyph.vert.height);
        const long columns = std::lround(glyph.vert.width);
        if (rows <= 0 || columns <= 0)
            continue;
        // These stand for the full quad and remain so when the coverage cannot be read or the
        // glyph's rectangle leaves the atlas.
        long first = 0, last = rows - 1;
        const long left = std::lround(glyph.uv.x * float(font.atlasWidth));
        const long bottom = std::lround(glyph.uv.y * float(font.atlasHeight));
        if (coverage && left >= 0 && bottom >= 0 && left + columns <= font.atlasWidth &&
            bottom + rows <= font.atlasHeight)
        {
            // Atlas rows count from the bottom: the glyph's top row is its highest.
            const auto inked = [&](long row) {
                // With bottom 20 and 10 rows, the glyph's row 0 is atlas row 29 and its row 9 is
                // atlas row 20.
                const size_t at = size_t(bottom + rows - 1 - row) * size_t(font.atlasWidth) + size_t(left);
                return std::any_of(font.alpha.begin() + ptrdiff_t(at), font.alpha.begin() + ptrdiff_t(at + columns),
                                   [](uint8_t alpha) { return alpha != 0; });
            };
            while (first < rows && !inked(first))
                ++first;
            // A glyph with no ink at all is skipped. Past this point some row is inked, which is
            // what stops the upward search below.
            if (first == rows)
                continue;
            while (!inked(last))
                --last;
        }
        // The ink is widened by half a pixel at each end but kept within the quad. With a hang of
        // 3, 10 rows and ink in rows 2 to 8, it runs from 4.5 to 12.5.
        const float top = float(hang) + std::max(0.0f, float(first) - 0.5f);
        const float end = float(hang) + std::min(float(rows), float(last) + 1.5f);
        // The first inked glyph sets both bounds outright, so the initial values of `ink` never
        // enter the comparison.
        ink.top = ink.any ? std::min(ink.top, top) : top;
        ink.bottom = ink.any ? std::max(ink.bottom, end) : end;
        ink.any = true;
    }
    return ink;
}

bool CaptionFillKept(const BakedFont& font, const GameCaption& caption, const std::string& text, float& above,
                     float& below)
{
    const float inset = AtlasButtonFillInsetHeight(caption.cell, caption.height);
    const CaptionInk ink = CaptionInkRows(font, text);
    // Nothing can be measured in these cases, and `above` and `below` keep the caller's values.
    if (inset < 0.0f || !ink.any || caption.screenPixel <= 0.0f)
        return false;
    // The fill's inner edges and the ink, up from the control's centre.
    const float fillTop = 0.5f * caption.height - inset;
    const float inkTop = caption.lineTop - ink.top * caption.pointsPerPixel;
    const float inkBottom = caption.lineTop - ink.bottom * caption.pointsPerPixel;
    above = (fillTop - inkTop) / caption.screenPixel;
    // The fill is symmetric about the centre, so its lower edge is -fillTop. With height 40, inset
    // 4, lineTop 10, ink from 2 to 14 and both scales 1, fillTop is 16 and the ink spans 8 to -4,
    // which leaves 8 above and 12 below. A negative result means the ink reaches past the fill.
    below = (inkBottom + fillTop) / caption.screenPixel;
    return true;
}

std::vector<std::string> CaptionsThatDoNotFit(const BakedFont& font, const std::vector<GameCaption>& captions,
                                              const std::vector<GameTranslation>& translations)
{
    std::vector<std::string> lines;
    for (const GameCaption& caption : captions)
    {
        // The cell and margin do not depend on the language, so they are checked once per caption,
        // outside the translations' loop.
        if (!caption.cell.empty())
        {
            // The room at the ends is the writer's to give, but never less
            // than the rims take.
            const float inset = AtlasButtonFillInset(caption.cell, caption.width);
            if (inset < 0.0f || AtlasButtonFillInsetHeight(caption.cell, caption.height) < 0.0f)
                lines.push_back(caption.place + ": \"" + caption.cell + "\" is no push button's cell");
            else if (caption.margin < inset)
                lines.push_back(caption.place + ": " +
                                FormatString("its margin %g reaches into the rims of %s (its fill begins %g in)",
                                             double(caption.margin), caption.cell.c_str(), double(inset)));
        }
        for (const GameTranslation& translation : translations)
        {
            // A key without a translation is measured as the key itself, the text TranslatedText
            // falls back to.
            const std::string text = TranslatedText(translation, caption.key);
            const float width = CaptionWidth(font, text, caption.pointsPerPixel);
            // The margin counts at both ends: a width of 200 with margins of 12 leaves 176, and a
            // text of exactly 176 still fits.
            if (width > caption.width - 2.0f * caption.margin)
                lines.push_back(caption.place + ": \"" + text + "\" (" + translation.language + ") is " +
                                FormatString("%g wide, its room %g less %g at each end", double(width),
                                             double(caption.width), double(caption.margin)));
            float above = 0.0f, below = 0.0f;
            // When the fill cannot be measured the call returns false and no line is added; the
            // zeros set above are then not read.
            if (CaptionFillKept(font, caption, text, above, below) && (above < 1.0f || below < 1.0f))
                lines.push_back(caption.place + ": \"" + text + "\" (" + translation.language + ") keeps " +
                                FormatString("%g px of the fill above its ink and %g below, less than 1", double(above),
                                             double(below)));
        }
    }
    return lines;
}

std::vector<std::string> CaptionsWithoutTranslation(const std::vector<GameCaption>& captions,
                                                    const std::vector<GameTranslation>& translations)
{
    // A key missing from several languages gives a line for each, and a caption whose key repeats
    // another's is reported again under its own place.
    std::vector<std::string> lines;
    for (const GameCaption& caption : captions)
        for (const GameTranslation& translation : translations)
            if (!FindTranslatedText(translation, caption.key))
                lines.push_back(caption.place + ": \"" + caption.key + "\" has no " + translation.language + " text");
    return lines;
}
