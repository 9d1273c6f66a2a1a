#pragma once
// Runs the built velto-data program (VELTO_DATA_PROGRAM, set by CMake) as a
// user would and collects its exit status and output.
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ProgramRun
{
    int status = -1;
    std::string output;
};

// `arguments` is appended to the command line as given (quote paths). With
// withErrors the program's standard error is collected too.
inline ProgramRun RunVeltoData(const std::string& arguments, bool withErrors = false)
{
    ProgramRun run;
    const std::string command =
        std::string("'") + VELTO_DATA_PROGRAM + "' " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
