/*
 * Turns the player's command line into a PlayerShellOptions or one error message.
 * ParsePlayerOptions walks the arguments once, passing numbers and sizes to strict helpers, and
 * makes the paths absolute only after the walk has succeeded. Values are stored as they are met,
 * so after a false return the options may be partly filled. When an option is repeated the last
 * value wins, except that each --dump-frame adds an entry.
 */
#include "Classes/PlayerOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
// Accepts a decimal number only if it fills the whole text: "12a" stops at the a and is refused,
// as is empty text. On failure out keeps its value.
bool ParseLong(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an older error
    // would otherwise refuse a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// "WxH" in points, each side 1..8192.
bool ParseScreen(const std::string& text, int& width, int& height)
{
    // "960x640" splits into "960" and "640"; in "960x640x2" the second part is "640x2", which
    // ParseLong refuses. Both sides must pass before either output is written.
    const size_t x = text.find('x');
    long w = 0, h = 0;
    if (x == std::string::npos || !ParseLong(text.substr(0, x).c_str(), 1, 8192, w) ||
        !ParseLong(text.substr(x + 1).c_str(), 1, 8192, h))
        return false;
    width = int(w);
    height = int(h);
    return true;
}

std::string FromStartFolder(const std::string& path)
{
    // Empty means the option was not given, and must not turn into the start folder.
    if (path.empty())
        return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // The path is normalized as text, so the file need not exist: "a/../b" started in /run becomes
    // "/run/b".
    return error ? path : absolute.lexically_normal().string();
}
} // namespace

// A new option belongs here, in the chain of ParsePlayerOptions and, if it takes a value, in
// kTakesAValue.
const char* PlayerUsageText()
{
    return "usage: velto-player --data DIR [--headless] [--gles 1|2] [--frames N] [--clock step:SECONDS]\n"
           "                    [--input FILE] [--dump-frame K:FILE.png]... [--home DIR] [--screen WxH]\n"
           "                    [--device-model NAME] [--allow-open-url] [--trace-touches] [--audio-out FILE.wav]\n"
           "  --device-model NAME: the model SystemInfo.deviceModel reports (default: the host machine)\n"
           "  --audio-out FILE.wav: no sound device; the mix is written to FILE as 16-bit stereo WAV\n"
           "                        (by the engine clock), complete once the player ends\n";
}

bool ParsePlayerOptions(int argc, const char* const* argv, PlayerShellOptions& options, std::string& error)
{
    error.clear();
    // What a bad value is refused with: the option and the form it takes.
    const auto badValue = [&error](const char* option, const char* form, const char* value) {
        error = std::string("velto-player: ") + option + " takes " + form + ", not '" + value + "'";
        return false;
    };
    for (int i = 1; i < argc; ++i)
    {
        const char* option = argv[i];
        // An option that needs a value but stands last matches no branch below and reaches the
        // final else, which reports the missing value.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(option, "--headless") == 0)
            options.headless = true;
        else if (std::strcmp(option, "--allow-open-url") == 0)
            options.allowOpenURL = true;
        else if (std::strcmp(option, "--trace-touches") == 0)
            options.traceTouches = true;
        else if (std::strcmp(option, "--data") == 0 && hasValue)
            options.data = argv[++i];
        else if (std::strcmp(option, "--home") == 0 && hasValue)
            options.home = argv[++i];
        else if (std::strcmp(option, "--input") == 0 && hasValue)
            options.input = argv[++i];
        else if (std::strcmp(option, "--audio-out") == 0 && hasValue)
            options.audioOut = argv[++i];
        else if (std::strcmp(option, "--device-model") == 0 && hasValue)
            options.deviceModel = argv[++i];
        else if (std::strcmp(option, "--frames") == 0 && hasValue)
        {
            // The index moves on to the value here, so argv[i] in the refusal is the value, while
            // option still names the option. The limit 1L << 40 needs a 64-bit long.
            if (!ParseLong(argv[++i], 0, 1L << 40, options.frames))
                return badValue(option, "a count of frames", argv[i]);
        }
        else if (std::strcmp(option, "--gles") == 0 && hasValue)
        {
            long api = 0;
            if (!ParseLong(argv[++i], 1, 2, api))
                return badValue(option, "1 or 2", argv[i]);
            options.gles = int(api);
        }
        else if (std::strcmp(option, "--screen") == 0 && hasValue)
        {
            if (!ParseScreen(argv[++i], options.screenWidth, options.screenHeight))
                return badValue(option, "WxH, each side 1 to 8192", argv[i]);
        }
        else if (std::strcmp(option, "--dump-frame") == 0 && hasValue)
        {
            const std::string value = argv[++i];
            // The first colon splits, so the path may hold more of them: "12:a:b.png" is frame 12
            // and path "a:b.png". An empty path is refused.
            const size_t colon = value.find(':');
            FrameDump dump;
            if (colon == std::string::npos || colon + 1 == value.size() ||
                !ParseLong(value.substr(0, colon).c_str(), 1, 1L << 40, dump.frame))
                return badValue(option, "K:FILE.png with a frame K from 1", argv[i]);
            dump.path = value.substr(colon + 1);
            options.dumps.push_back(dump);
        }
        else if (std::strcmp(option, "--clock") == 0 && hasValue)
        {
            const char* value = argv[++i];
            const char* form = "step:SECONDS, above 0 and at most 3600";
            if (std::strncmp(value, "step:", 5) != 0)
                return badValue(option, form, value);
            char* end = nullptr;
            options.clockStep = std::strtod(value + 5, &end);
            // Written as !(x > 0.0) so that NaN, for which comparisons are false, is refused too;
            // infinity fails the upper limit.
            if (end == value + 5 || *end != '\0' || !(options.clockStep > 0.0) || options.clockStep > 3600.0)
                return badValue(option, form, value);
        }
        else
        {
            static const char* const kTakesAValue[] = {"--data",         "--home",   "--input", "--audio-out",
                                                       "--device-model", "--frames", "--gles",  "--screen",
                                                       "--dump-frame",   "--clock"};
            bool known = false;
            for (const char* name : kTakesAValue)
                known = known || std::strcmp(option, name) == 0;
            error = known ? std::string("velto-player: ") + option + " needs a value"
                          : std::string("velto-player: unknown option '") + option + "'";
            return false;
        }
    }
    if (options.data.empty())
    {
        error = "velto-player: no --data DIR given";
        return false;
    }
    // Every path is taken from the folder the player was started in: the
    // engine resolves relative paths against the data folder once it runs.
    options.data = FromStartFolder(options.data);
    // Normalizing keeps a trailing slash, so "/games/data/" is cut to "/games/data"; the size
    // check leaves the root "/" whole.
    while (options.data.size() > 1 && options.data.back() == '/')
        options.data.pop_back();
    options.home = FromStartFolder(options.home);
    options.input = FromStartFolder(options.input);
    options.audioOut = FromStartFolder(options.audioOut);
    for (FrameDump& dump : options.dumps)
        dump.path = FromStartFolder(dump.path);
    return true;
}
