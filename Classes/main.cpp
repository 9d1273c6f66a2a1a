// velto-player: the host shell. Starts the engine on DIR/Data, drives frames
// and ends through the terminate path.
#include "Classes/RegisterMonoModules.h"
#include "PlatformDependent/Linux/HeadlessScreen.h"
#include "PlatformDependent/Linux/PlayerHome.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Utilities/Clock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
void PrintUsage()
{
    std::fprintf(stderr,
                 "usage: velto-player --data DIR [--headless] [--frames N] [--clock step:SECONDS] [--home DIR]\n");
}

struct Options
{
    std::string data;
    long frames = -1; // run until the process is ended
    double clockStep = 0.0;
    std::string home;
};

bool ParseLong(const char* text, long& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && out >= 0;
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(option, "--headless") == 0)
            continue; // there is no windowed shell yet: always headless
        if (std::strcmp(option, "--data") == 0 && hasValue)
            options.data = argv[++i];
        else if (std::strcmp(option, "--home") == 0 && hasValue)
            options.home = argv[++i];
        else if (std::strcmp(option, "--frames") == 0 && hasValue)
        {
            if (!ParseLong(argv[++i], options.frames))
                return false;
        }
        else if (std::strcmp(option, "--clock") == 0 && hasValue)
        {
            const char* value = argv[++i];
            if (std::strncmp(value, "step:", 5) != 0)
                return false;
            char* end = nullptr;
            options.clockStep = std::strtod(value + 5, &end);
            if (end == value + 5 || *end != '\0' || !(options.clockStep > 0.0) || options.clockStep > 3600.0)
                return false;
        }
        else
            return false;
    }
    if (options.data.empty())
        return false;
    // Files are found relative to the data folder: make it independent of the working directory.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(options.data, error);
    if (!error)
        options.data = absolute.lexically_normal().string();
    while (options.data.size() > 1 && options.data.back() == '/')
        options.data.pop_back();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
    {
        PrintUsage();
        return 2;
    }
    RegisterManagedModules();

    if (!options.home.empty())
        SetPlayerHomeFolder(options.home);
    SetApplicationBundlePath(options.data);

    std::unique_ptr<SteppedClockSource> clock;
    if (options.clockStep > 0.0)
    {
        clock = std::make_unique<SteppedClockSource>(options.clockStep);
        SetClockSource(clock.get());
    }

    SetPlatformGfxDeviceFactory(&CreatePlatformGfxDevice);
    StartEngine(options.data);

    for (long frame = 0; options.frames < 0 || frame < options.frames; ++frame)
    {
        if (clock)
            clock->Step();
        EngineFrame();
    }
    // The terminate path: a quit cannot be cancelled here.
    PlayerCleanup(true, true);
    SetClockSource(nullptr);
    return 0;
}
