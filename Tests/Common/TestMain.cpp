#include "Runtime/Utilities/LogAssert.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Programs whose cases need a process of their own (counters, registries and
// per-process library state) run that way under the sanitizers, where a
// process start costs more than most cases: with VELTO_FORK_EACH_CASE=1 the
// program starts once and runs every case in a child forked before any case
// ran, which is the state a fresh process starts a case in. A case the child
// fails, or a child that dies (a sanitizer report aborts it), fails the run.
// --gtest_filter picks the cases as it does for a whole run.
bool ForkEachCaseAsked()
{
    const char* value = std::getenv("VELTO_FORK_EACH_CASE");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool GlobMatches(const char* pattern, const char* patternEnd, const char* name)
{
    if (pattern == patternEnd)
        return *name == '\0';
    if (*pattern == '*')
        return GlobMatches(pattern + 1, patternEnd, name) ||
               (*name != '\0' && GlobMatches(pattern, patternEnd, name + 1));
    if (*name == '\0' || (*pattern != '?' && *pattern != *name))
        return false;
    return GlobMatches(pattern + 1, patternEnd, name + 1);
}

// gtest's filter form: positive patterns, then '-' and negative ones, each list ':'-separated.
bool AnyPatternMatches(const std::string& patterns, const std::string& name)
{
    size_t start = 0;
    while (start <= patterns.size())
    {
        size_t end = patterns.find(':', start);
        if (end == std::string::npos)
            end = patterns.size();
        if (GlobMatches(patterns.data() + start, patterns.data() + end, name.c_str()))
            return true;
        start = end + 1;
    }
    return false;
}

bool FilterMatches(const std::string& filter, const std::string& name)
{
    const size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    if (!AnyPatternMatches(positive.empty() ? "*" : positive, name))
        return false;
    return dash == std::string::npos || !AnyPatternMatches(filter.substr(dash + 1), name);
}

std::vector<std::string> CaseNames(const std::string& filter)
{
    std::vector<std::string> names;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s)
    {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
        {
            std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(t)->name();
            if (name.find("DISABLED_") == std::string::npos && FilterMatches(filter, name))
                names.push_back(std::move(name));
        }
    }
    return names;
}

int RunEachCaseInAChild()
{
    std::vector<std::string> failed;
    const std::vector<std::string> names = CaseNames(GTEST_FLAG_GET(filter));
    if (names.empty())
    {
        std::printf("no case matches the filter '%s'\n", GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    for (const std::string& name : names)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        // A child's output is shown only when it fails: a passing case says nothing.
        int output[2];
        if (pipe(output) != 0)
        {
            std::perror("pipe");
            return 1;
        }
        const pid_t child = fork();
        if (child < 0)
        {
            std::perror("fork");
            return 1;
        }
        if (child == 0)
        {
            close(output[0]);
            dup2(output[1], STDOUT_FILENO);
            dup2(output[1], STDERR_FILENO);
            close(output[1]);
            // A death test's style re-runs the program for its statement: that run is an ordinary one.
            unsetenv("VELTO_FORK_EACH_CASE");
            GTEST_FLAG_SET(filter, name);
            // exit, not _exit: static destructors and the leak check run as at a process's end.
            std::exit(RUN_ALL_TESTS());
        }
        close(output[1]);
        std::string text;
        char chunk[4096];
        for (;;)
        {
            const ssize_t got = read(output[0], chunk, sizeof chunk);
            if (got > 0)
                text.append(chunk, static_cast<size_t>(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        close(output[0]);
        int status = 0;
        pid_t waited = 0;
        do
            waited = waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            std::fwrite(text.data(), 1, text.size(), stdout);
            if (waited >= 0 && WIFSIGNALED(status))
                std::printf("[  CHILD   ] %s died of signal %d\n", name.c_str(), WTERMSIG(status));
            failed.push_back(name);
        }
    }
    std::printf("%zu cases, each in a process of its own: %zu failed\n", names.size(), failed.size());
    for (const std::string& name : failed)
        std::printf("[  FAILED  ] %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}
} // namespace

// Tests run on the thread that records itself as the engine's main thread, with
// the console open (tests open it themselves; the player opens it when the
// player settings exist).
int main(int argc, char** argv)
{
    SetMainThreadID();
    SetConsoleOpen(true);
    testing::InitGoogleTest(&argc, argv);
    if (ForkEachCaseAsked() && !GTEST_FLAG_GET(list_tests) && GTEST_FLAG_GET(internal_run_death_test).empty())
        return RunEachCaseInAChild();
    return RUN_ALL_TESTS();
}
