#include "Tools/GameContent/GameTranslations.h"

#include "Tools/GameContent/GameLiterals.h"

#include <algorithm>

std::vector<GameTranslation> GameTranslations(const GameLiteralTable& literals)
{
    // English key, German text. The keys the scripts look up by literal come
    // from the literals table.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {literals.Text("LevelWordKey"), "Level"},
        {literals.Text("QuitQuestionKey"), "Spiel beenden?"},
        {literals.Text("ResetQuestionKey"), "Gesamten Fortschritt löschen?"},
        {"Play", "Spielen"},
        {"Levels", "Strecken"},
        {"Settings", "Einstellungen"},
        {"Back", "Zurück"},
        {"Yes", "Ja"},
        {"No", "Nein"},
        {"Sound", "Geräusche"},
        {"Music", "Musik"},
        {"Button steering", "Tastensteuerung"},
        {"Best time", "Bestzeit"},
        {"Score", "Punkte"},
        {"Next level", "Nächste Strecke"},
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
    };
    GameTranslation english{"English", ""}, german{"German", ""};
    for (const auto& [key, value] : texts)
    {
        english.text += key + "=" + key + "\n";
        german.text += key + "=" + value + "\n";
    }
    return {english, german};
}

bool CodePointsOf(const std::string& text, std::vector<uint32_t>& codes)
{
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        uint32_t code = lead;
        if (lead >= 0xF0 && lead < 0xF5)
            extra = 3, code = lead & 0x07u;
        else if (lead >= 0xE0)
            extra = 2, code = lead & 0x0Fu;
        else if (lead >= 0xC2 && lead < 0xE0)
            extra = 1, code = lead & 0x1Fu;
        else if (lead >= 0x80)
            return false;
        if (i + size_t(extra) >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        codes.push_back(code);
        i += size_t(extra) + 1;
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return true;
}
