#pragma once
// The main of a benchmark that runs on the engine started as velto-player
// starts it: headless, OpenGL ES 2.0, a stepped clock, on a folder the data
// builder wrote at build time, with a player home of its own that is removed
// afterwards.

#include "Benchmarks/MedianOf.h"
#include "Classes/ShellServices.h"
#include "PlatformDependent/Linux/PlayerHome.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The shell of the engine the benchmarks run on; null outside
// RunBenchmarksOnEngine.
inline ShellServices*& BenchmarkShell()
{
    static ShellServices* shell = nullptr;
    return shell;
}

// Runs `count` whole engine frames as the display link does (the player
// loop, the shell's steps after it), on the stepped clock.
inline void RunEngineFrames(int count)
{
    for (int i = 0; i < count; ++i)
        BenchmarkShell()->GetController().RepaintDisplayLink();
}

// Starts the engine on `dataFolder`, runs `setup` (false: prints
// `setupFailure` and ends with status 1), then the benchmarks; shuts the
// engine down either way. Benchmarks and `setup` may run frames
// (RunEngineFrames).
template <class Setup>
int RunBenchmarksOnEngine(int argc, char** argv, const char* dataFolder, Setup setup, const char* setupFailure)
{
    SetMainThreadID();
    const std::string data = std::filesystem::absolute(dataFolder).lexically_normal().string();
    std::string home = (std::filesystem::temp_directory_path() / "velto-bench-home-XXXXXX").string();
    if (!mkdtemp(home.data()))
    {
        std::fprintf(stderr, "cannot make a player home\n");
        return 1;
    }
    SetPlayerHomeFolder(home);
    SetApplicationBundlePath(data);
    InstallPlayerHome();
    ShellServicesOptions options;
    options.data = data;
    options.gles = 2;
    options.clockStep = 0.02;
    ShellServices shell(options);
    shell.Install();
    BenchmarkShell() = &shell;
    // Exits with status 1 when the engine does not start.
    shell.GetController().StartVelto();
    int status = 0;
    if (!setup())
    {
        std::fprintf(stderr, "%s\n", setupFailure);
        status = 1;
    }
    else
    {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    shell.GetController().ApplicationWillTerminate();
    BenchmarkShell() = nullptr;
    shell.Uninstall();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
