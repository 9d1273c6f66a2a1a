/*
 * Holds the layout as typed records and, alongside them, as finished text lines. Each Add method
 * appends to both, so Text() only joins the stored lines and the accessors read the records.
 * Parse() clears the object, then feeds every accepted line through the same Add methods, so a
 * parsed layout can be queried and written again like a generated one.
 */
#include "Tools/GameContent/GameLayout.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
// Nine significant digits read back into the same float.
std::string ExactLayoutFloat(float value)
{
    // The longest results, such as -1.17549435e-38, take 15 characters, so 32 leave room.
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

// A name must survive being split at blanks and cut at '#' when the text is read back. Bytes above
// 0x7F pass, thanks to the unsigned comparison.
bool IsLayoutName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '#' || c == 0x7F)
            return false;
    return true;
}
} // namespace

// The scene name goes into the line unchecked here; it has to satisfy IsLayoutName or Parse()
// refuses the line.
void GameLayoutFile::AddCourse(int index, const std::string& scene, float length)
{
    m_Courses.push_back({index, scene, length});
    m_Lines.push_back("course " + std::to_string(index) + " " + scene + " " + ExactLayoutFloat(length));
}

void GameLayoutFile::AddRect(const std::string& name, float x, float y, float width, float height)
{
    m_Rects.push_back({name, x, y, width, height});
    m_Lines.push_back("rect " + name + " " + ExactLayoutFloat(x) + " " + ExactLayoutFloat(y) + " " +
                      ExactLayoutFloat(width) + " " + ExactLayoutFloat(height));
}

// One index may be added several times, once per run. A run without points would give a line
// Parse() refuses.
void GameLayoutFile::AddProfileRun(int index, const std::vector<std::pair<float, float>>& points)
{
    m_ProfileRuns.push_back({index, points});
    std::string line = "profile " + std::to_string(index);
    for (const auto& [z, y] : points)
        line += " " + ExactLayoutFloat(z) + ":" + ExactLayoutFloat(y);
    m_Lines.push_back(line);
}

void GameLayoutFile::AddObstacle(int index, float zMin, float zMax)
{
    m_Obstacles.push_back({index, zMin, zMax});
    m_Lines.push_back("obstacle " + std::to_string(index) + " " + ExactLayoutFloat(zMin) + " " +
                      ExactLayoutFloat(zMax));
}

void GameLayoutFile::AddCheckpoint(int index, float z, float y)
{
    m_Checkpoints.push_back({index, z, y});
    m_Lines.push_back("checkpoint " + std::to_string(index) + " " + ExactLayoutFloat(z) + " " + ExactLayoutFloat(y));
}

std::string GameLayoutFile::Text() const
{
    // The header begins with '#', so Parse() skips it.
    std::string text = "# Written by velto-data game-folder; points of the landscape 480 x 320 view.\n";
    for (const std::string& line : m_Lines)
        text += line + "\n";
    return text;
}

// With duplicate names the first one added wins. The pointer goes into m_Rects, so a later
// AddRect() or Parse() can leave it dangling.
const GameLayoutFile::Rect* GameLayoutFile::FindRect(const std::string& name) const
{
    for (const Rect& rect : m_Rects)
        if (rect.name == name)
            return &rect;
    return nullptr;
}

// On failure the entries of the lines before the bad one stay in the object, and `error` must not
// be null.
bool GameLayoutFile::Parse(const std::string& text, std::string* error)
{
    *this = GameLayoutFile();
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines count too, so the number in the message is the line's place in the
    // text.
    for (int number = 1; std::getline(lines, line); ++number)
    {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind))
            continue;
        std::string name, rest;
        bool good = false;
        if (kind == "course")
        {
            int index = 0;
            float length = 0.0f;
            // Reading one more word must fail: "course 0 A 120 5" is refused for its trailing 5.
            good = (words >> index >> name >> length) && !(words >> rest) && IsLayoutName(name);
            if (good)
                AddCourse(index, name, length);
        }
        else if (kind == "rect")
        {
            float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
            good = (words >> name >> x >> y >> width >> height) && !(words >> rest) && IsLayoutName(name) &&
                   width >= 0.0f && height >= 0.0f;
            if (good)
                AddRect(name, x, y, width, height);
        }
        else if (kind == "profile")
        {
            int index = 0;
            std::vector<std::pair<float, float>> points;
            good = static_cast<bool>(words >> index);
            std::string pair;
            // Ends at the end of the line or at the first bad pair.
            while (good && words >> pair)
            {
                // Z:Y, both numbers whole.
                const size_t colon = pair.find(':');
                char* end = nullptr;
                const std::string zText = colon == std::string::npos ? "" : pair.substr(0, colon);
                const std::string yText = colon == std::string::npos ? "" : pair.substr(colon + 1);
                const float z = std::strtof(zText.c_str(), &end);
                // strtof stops at the first character it cannot use, so "12x:3" is refused at the
                // 'x' and "1:2:3" at the second colon. The empty check is needed because an empty
                // string also leaves *end at 0.
                good = !zText.empty() && *end == 0;
                const float y = good ? std::strtof(yText.c_str(), &end) : 0.0f;
                good = good && !yText.empty() && *end == 0;
                if (good)
                    points.emplace_back(z, y);
            }
            good = good && !points.empty();
            if (good)
                AddProfileRun(index, points);
        }
        else if (kind == "obstacle")
        {
            int index = 0;
            float zMin = 0.0f, zMax = 0.0f;
            good = (words >> index >> zMin >> zMax) && !(words >> rest) && zMin <= zMax;
            if (good)
                AddObstacle(index, zMin, zMax);
        }
        else if (kind == "checkpoint")
        {
            int index = 0;
            float z = 0.0f, y = 0.0f;
            good = (words >> index >> z >> y) && !(words >> rest);
            if (good)
                AddCheckpoint(index, z, y);
        }
        // An unknown kind arrives here too, as no branch set `good`.
        if (!good)
        {
            *error = "layout line " + std::to_string(number) + " is not a course or rect entry";
            return false;
        }
    }
    return true;
}
