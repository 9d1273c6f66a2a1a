// managed_tests --data DIR [--home DIR] [gtest options]: runs the C# tests of
// the script assemblies in DIR/Data (a folder `velto-data script-folder`
// wrote) inside the engine, one gtest case each. Without --home the player
// home is a new empty folder, removed at the end. After gtest's report it
// prints "N passed, N failed"; the exit status is 0 only when nothing failed
// and at least one test ran.
#include "Classes/ShellServices.h"
#include "PlatformDependent/Linux/PlayerHome.h"
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"
#include "PlatformDependent/iPhonePlayer/iPhoneVideo.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWebView.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
struct RunnerOptions
{
    std::string data;
    std::string home;
};

bool ParseOptions(int argc, char** argv, RunnerOptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc)
            options.data = argv[++i];
        else if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc)
            options.home = argv[++i];
        else
            return false;
    }
    return !options.data.empty();
}

// A player home of this run alone, so preferences start empty.
std::string MakeTemporaryHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-managed-tests-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string gTemporaryHome;

void RemoveTemporaryHome()
{
    std::error_code ignored;
    if (!gTemporaryHome.empty())
        std::filesystem::remove_all(gTemporaryHome, ignored);
}

// A script that asks to quit in the middle of a frame ends the process in
// that frame's shutdown hooks. The run must not end with status 0 then.
class QuitDuringAFrame final : public PlayerShutdownHooks
{
public:
    void PlayerCleanup(bool, bool) override
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::printf("[  FAILED  ] %s.%s: a script asked the player to quit during a frame; the run stops here\n",
                    test ? test->test_suite_name() : "(no test)", test ? test->name() : "");
        std::fflush(stdout);
        RemoveTemporaryHome();
        std::_Exit(1);
    }
};
QuitDuringAFrame gQuitDuringAFrame;
} // namespace

int main(int argc, char** argv)
{
    SetMainThreadID();
    testing::InitGoogleTest(&argc, argv);
    RunnerOptions options;
    if (!ParseOptions(argc, argv, options))
    {
        std::fprintf(stderr, "usage: managed_tests --data DIR [--home DIR] [gtest options]\n");
        return 2;
    }
    if (options.home.empty())
    {
        options.home = gTemporaryHome = MakeTemporaryHome();
        if (options.home.empty())
        {
            std::fprintf(stderr, "managed_tests: cannot make a player home\n");
            return 1;
        }
    }
    SetPlayerHomeFolder(options.home);
    SetApplicationBundlePath(options.data);
    InstallPlayerHome();

    ShellServicesOptions shellOptions;
    shellOptions.data = std::filesystem::absolute(options.data).lexically_normal().string();
    shellOptions.gles = 2;
    shellOptions.clockStep = kDefaultClockStep;
    ShellServices shell(shellOptions);
    ManagedTestRunner runner(shell);
    shell.Install();
    SetMonoRuntimeStartHook(&RegisterTestInternalCalls);

    // Exits with status 1 when the engine does not start.
    shell.GetController().StartVelto();
    SetFrameHooks<PlayerShutdownHooks>(&gQuitDuringAFrame);
    RegisterManagedTests(runner, runner.FindTests());

    const int gtestStatus = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    int status = gtestStatus;
    if (!GTEST_FLAG_GET(list_tests))
    {
        std::printf("%d passed, %d failed\n", unit.successful_test_count(), unit.failed_test_count());
        status = unit.failed_test_count() == 0 && unit.successful_test_count() > 0 && gtestStatus == 0 ? 0 : 1;
    }
    std::fflush(stdout);

    // The player's terminate path.
    InstallPlayerShutdownHooks();
    ReleaseWebView();
    ReleaseFullScreenMovie();
    ShutdownKeyboard();
    shell.GetController().ApplicationWillTerminate();
    shell.Uninstall();
    RemoveTemporaryHome();
    return status;
}
