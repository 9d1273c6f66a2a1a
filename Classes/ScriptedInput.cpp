/*
 * Turns the text of an input script into a list of events sorted by frame and hands them out as
 * their frames come due. LoadScriptedInput opens the file and gives the stream to
 * ParseScriptedInput, which splits lines into words, checks the frame number and lets ParseEvent
 * fill in the event. A non-empty reason marks a bad line; parsing stops there and the caller's
 * list stays as it was. ScriptedInputQueue then walks the sorted list with one index that moves
 * forward only, so it depends on that order.
 */
#include "Classes/ScriptedInput.h"

#include "Runtime/Input/KeyCodes.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
constexpr int32_t kMaxFinger = 1000;
constexpr int64_t kMaxFrame = int64_t(1) << 40;

// Accepts the text only if the whole of it is a number within low and high, both included; out is
// untouched on failure. Empty text is refused first because strtoll would read it as 0 with
// nothing left over.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The check on the end pointer refuses trailing characters such as the x in "12x".
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool ParseFloat(const std::string& text, float& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    // strtof also reads "inf" and "nan"; isfinite keeps them out of positions and accelerations. A
    // number too large for a float, such as 1e50, fails through errno.
    if (errno != 0 || *end != '\0' || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// The index is the value stored in ScriptedEvent::phase, so the order is fixed: "ended" must stay
// at 3.
const char* const kPhaseNames[] = {"began", "moved", "stationary", "ended", "canceled"};

// One line's words after the frame; the reason in `error` when it is not an event.
bool ParseEvent(const std::vector<std::string>& words, const std::string& restAfterKey, ScriptedEvent& event,
                std::string& error)
{
    const std::string& what = words[1];
    // words[0] is the frame and words[1] the event name. The caller makes sure both are there;
    // with fewer this unsigned subtraction would wrap. "5 touch 0 began 10 20" has six words, so
    // args is 4.
    const size_t args = words.size() - 2;
    auto want = [&](size_t count) {
        if (args == count)
            return true;
        error = "'" + what + "' takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s");
        return false;
    };
    int64_t number = 0;
    if (what == "touch")
    {
        // After this check words[2] to words[5] exist, and words[6] too when args is 5.
        if (args != 4 && args != 5)
        {
            error = "'touch' takes FINGER PHASE X Y [TAPS]";
            return false;
        }
        event.kind = ScriptedEvent::kTouch;
        if (!ParseInteger(words[2], 0, kMaxFinger, number))
        {
            error = "bad finger '" + words[2] + "'";
            return false;
        }
        event.finger = int32_t(number);
        const auto phase = std::find(std::begin(kPhaseNames), std::end(kPhaseNames), words[3]);
        if (phase == std::end(kPhaseNames))
        {
            error = "bad phase '" + words[3] + "' (began, moved, stationary, ended or canceled)";
            return false;
        }
        event.phase = int32_t(phase - std::begin(kPhaseNames));
        if (!ParseFloat(words[4], event.x) || !ParseFloat(words[5], event.y))
        {
            error = "bad position '" + words[4] + " " + words[5] + "'";
            return false;
        }
        // Without TAPS the event keeps its default of 1.
        if (args == 5)
        {
            if (!ParseInteger(words[6], 0, 1000, number))
            {
                error = "bad tap count '" + words[6] + "'";
                return false;
            }
            event.tapCount = int32_t(number);
        }
        return true;
    }
    if (what == "accel")
    {
        // Tested before the count of three, which would otherwise reject the single word "off".
        if (args == 1 && words[2] == "off")
        {
            event.kind = ScriptedEvent::kAccelOff;
            return true;
        }
        if (!want(3))
            return false;
        event.kind = ScriptedEvent::kAccel;
        if (!ParseFloat(words[2], event.x) || !ParseFloat(words[3], event.y) || !ParseFloat(words[4], event.z))
        {
            error = "bad acceleration";
            return false;
        }
        return true;
    }
    if (what == "key")
    {
        // More than two arguments are allowed, since a key name may be several words.
        if (args < 2 || (words[2] != "down" && words[2] != "up"))
        {
            error = "'key' takes down|up NAME";
            return false;
        }
        event.kind = ScriptedEvent::kKey;
        event.keyDown = words[2] == "down";
        // Names are tried before numbers, so a digit that is itself a key's name means that key
        // and not the code with that number.
        int32_t code = StringToKeyCode(restAfterKey);
        if (code == 0 && ParseInteger(restAfterKey, 1, kKeyCount - 1, number))
            code = int32_t(number);
        if (code <= 0)
        {
            error = "unknown key '" + restAfterKey + "'";
            return false;
        }
        event.keyCode = code;
        return true;
    }
    if (what == "resign" || what == "active")
    {
        if (!want(0))
            return false;
        event.kind = what == "resign" ? ScriptedEvent::kResign : ScriptedEvent::kBecomeActive;
        return true;
    }
    if (what == "orientation" || what == "device")
    {
        if (!want(1))
            return false;
        // A script may store any number as the requested orientation.
        const bool device = what == "device";
        // The device takes just 1 to 4, while a requested orientation may be any int32.
        if (!ParseInteger(words[2], device ? 1 : INT32_MIN, device ? 4 : INT32_MAX, number))
        {
            error = "bad orientation '" + words[2] + "'";
            return false;
        }
        event.kind = device ? ScriptedEvent::kDeviceOrientation : ScriptedEvent::kRequestOrientation;
        event.orientation = int32_t(number);
        return true;
    }
    if (what == "keyboard")
    {
        if (args >= 2 && words[2] == "text")
        {
            event.kind = ScriptedEvent::kKeyboardText;
            // Words are joined with one space whatever the spacing in the file. Since '#' cuts the
            // line before it is split, typed text cannot contain that character.
            for (size_t i = 3; i < words.size(); ++i)
                event.text += (i > 3 ? " " : "") + words[i];
            return true;
        }
        const struct
        {
            const char* name;
            ScriptedEvent::Kind kind;
        } keys[] = {{"backspace", ScriptedEvent::kKeyboardBackspace},
                    {"return", ScriptedEvent::kKeyboardReturn},
                    {"done", ScriptedEvent::kKeyboardDone}};
        // The count is part of the match, so "keyboard return now" is an error and not a return.
        for (const auto& key : keys)
            if (args == 1 && words[2] == key.name)
            {
                event.kind = key.kind;
                return true;
            }
        error = "'keyboard' takes text WORDS..., backspace, return or done";
        return false;
    }
    error = "unknown event '" + what + "'";
    return false;
}
} // namespace

// Events are gathered in a local list and moved out at the end, so a bad line anywhere leaves the
// caller's events unchanged.
bool ParseScriptedInput(std::istream& in, std::vector<ScriptedEvent>& events, std::string* error)
{
    std::string line;
    int lineNumber = 0;
    std::vector<ScriptedEvent> parsed;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string word; words >> word;)
            parts.push_back(word);
        if (parts.empty())
            continue;
        std::string reason;
        // A fresh event for each line, so fields the line does not name keep their defaults.
        ScriptedEvent event;
        int64_t frame = 0;
        if (parts.size() < 2)
            reason = "expected FRAME EVENT ...";
        else if (!ParseInteger(parts[0], 1, kMaxFrame, frame))
            reason = "bad frame number '" + parts[0] + "'";
        else
        {
            event.frame = frame;
            // A key name may hold spaces ("left ctrl"): everything after down/up.
            std::string keyName;
            for (size_t i = 3; i < parts.size(); ++i)
                keyName += (i > 3 ? " " : "") + parts[i];
            // The result is not looked at: each false return in ParseEvent sets reason, and reason
            // decides below. A new failure path has to set it too, or the bad line would be taken
            // as an event.
            ParseEvent(parts, keyName, event, reason);
        }
        if (!reason.empty())
        {
            // Gives "7: bad finger 'x'"; LoadScriptedInput puts the path and a colon in front.
            if (error)
                *error = std::to_string(lineNumber) + ": " + reason;
            return false;
        }
        parsed.push_back(event);
    }
    // Stable, so a finger that begins and ends in the same frame keeps that order. The file itself
    // need not be sorted.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
    events = std::move(parsed);
    return true;
}

bool LoadScriptedInput(const std::string& path, std::vector<ScriptedEvent>& events, std::string* error)
{
    std::ifstream in(path);
    if (!in)
    {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::string reason;
    if (!ParseScriptedInput(in, events, &reason))
    {
        if (error)
            *error = path + ":" + reason;
        return false;
    }
    return true;
}

// Takes everything up to and including the frame, so events for frames that were not asked for are
// late rather than lost. With events at 1, 2, 3 and 7, TakeDue(3) returns three, a second
// TakeDue(3) returns none, and the one at 7 keeps IsEmpty false.
std::vector<ScriptedEvent> ScriptedInputQueue::TakeDue(int64_t frame)
{
    std::vector<ScriptedEvent> due;
    while (m_Next < m_Events.size() && m_Events[m_Next].frame <= frame)
        due.push_back(m_Events[m_Next++]);
    return due;
}
