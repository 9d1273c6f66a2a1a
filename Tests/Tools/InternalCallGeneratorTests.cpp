// The internal-call generator: the order it registers calls in, the table
// faults it stops the build on, and the program's refusal to write anything
// for a faulty table.

#include "Tools/InternalCallGenerator/InternalCallTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs both passes over the text and gathers their complaints in one list. The check runs even
// when reading has already reported something, so a test need not know which pass finds a given
// fault.
InternalCallTable Read(const std::string& text, std::vector<std::string>& errors)
{
    std::istringstream in(text);
    InternalCallTable table = ReadInternalCallTable(in, errors);
    CheckInternalCallTable(table, errors);
    return table;
}

// Puts a newline after each entry, so a message searched for in the result has to lie within a
// single error line. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The registration calls of the generated aggregate, in order.
std::vector<std::string> RegistrationCalls(const std::string& source)
{
    std::vector<std::string> calls;
    std::istringstream in(source);
    std::string line;
    while (std::getline(in, line))
    {
        // A line counts only if it holds both the prefix and "();", and the name is what lies
        // between the start of the prefix and those brackets: "RegisterInternalCall_Alpha_a1();"
        // yields "RegisterInternalCall_Alpha_a1". The "();" therefore has to come after the prefix
        // on its line.
        const size_t at = line.find("RegisterInternalCall_");
        if (at != std::string::npos && line.find("();") != std::string::npos)
            calls.push_back(line.substr(at, line.find("();") - at));
    }
    return calls;
}
} // namespace

// Classes in case-insensitive alphabetical order (an uppercase class does not
// jump ahead of lowercase ones), a class's rows in reverse table order even
// when other classes' rows stand between them.
TEST(InternalCallGenerator, RegistersClassesAlphabeticallyIgnoringCaseAndEachClassInReverse)
{
    // Alpha's rows come as a1, .ctor, a3 with other classes between them, so they must come out as
    // a3, .ctor, a1. A plain byte comparison would sort Alpha, Gamma, beta, delta; ignoring case
    // moves Gamma to the end.
    const std::string text = "calls beta 2\n"
                             "calls Alpha 3\n"
                             "calls Gamma 1\n"
                             "calls delta 1\n"
                             "VeltoEngine.beta::b1 (none) VeltoEngineBeta\n"
                             "VeltoEngine.Alpha::a1 (none) VeltoEngineAlpha\n"
                             "VeltoEngine.Gamma::g1 (none) VeltoEngineGamma\n"
                             "VeltoEngine.Alpha::.ctor Alpha_Ctor VeltoEngineAlpha\n"
                             "VeltoEngine.beta::b2 (nothing) VeltoEngineBeta\n"
                             "VeltoEngine.delta::d1 (none) Math\n"
                             "VeltoEngine.Alpha::a3 (none) VeltoEngineAlpha\n";
    std::vector<std::string> errors;
    const InternalCallTable table = Read(text, errors);
    ASSERT_TRUE(errors.empty()) << Joined(errors);

    const auto sources = GenerateInternalCallSources(table, "RegisterAll", false);
    // An ASSERT, because at() below would throw on a missing key instead of reporting a plain
    // failure.
    ASSERT_TRUE(sources.count("RegisterAll.cpp"));
    // The dot of .ctor turns into an underscore, which after the separator gives the double
    // underscore in Alpha__ctor. Comparing whole vectors also catches a call that is missing,
    // repeated or extra.
    EXPECT_EQ(RegistrationCalls(sources.at("RegisterAll.cpp")),
              (std::vector<std::string>{"RegisterInternalCall_Alpha_a3", "RegisterInternalCall_Alpha__ctor",
                                        "RegisterInternalCall_Alpha_a1", "RegisterInternalCall_beta_b2",
                                        "RegisterInternalCall_beta_b1", "RegisterInternalCall_delta_d1",
                                        "RegisterInternalCall_Gamma_g1"}));
    // One source per file the table names, beside the header and the aggregate.
    for (const char* file : {"VeltoEngineAlpha.cpp", "VeltoEngineBeta.cpp", "VeltoEngineGamma.cpp", "Math.cpp",
                             "InternalCallRegistrations.h"})
        EXPECT_TRUE(sources.count(file)) << file;
    // Four table files, the header and the aggregate make six, so an unexpected extra file fails
    // here. The row for delta names Math, which shows that the file comes from the table's last
    // column and not from the class.
    EXPECT_EQ(sources.size(), 6u);
}

// Each fault stops generation with a line that names what is wrong.
TEST(InternalCallGenerator, RefusesFaultyTablesNamingTheFault)
{
    const std::string ok = "VeltoEngine.A::m (none) VeltoEngineA\n";
    const struct
    {
        const char* fault;
        std::string text;
        // Only a part of the expected error line, so the generator may put more text around it.
        const char* message;
    } cases[] = {
        {"one row too many", "calls A 1\n" + ok + "VeltoEngine.A::n (none) VeltoEngineA\n",
         "class A has 2 calls in the table, 1 expected"},
        {"a class without its rows", "calls A 1\ncalls B 2\n" + ok, "class B has 0 calls in the table, 2 expected"},
        {"a class without a count", "calls A 1\n" + ok + "VeltoEngine.B::m (none) VeltoEngineB\n",
         "class B has 1 calls but no \"calls\" line"},
        {"a count given twice", "calls A 1\ncalls A 1\n" + ok, "calls A is given twice"},
        {"a name given twice", "calls A 2\n" + ok + "VeltoEngine.A::m Body VeltoEngineA\n",
         "line 3: VeltoEngine.A::m is already registered on line 2"},
        {"names that would share a function",
         "calls A 2\nVeltoEngine.A::.ctor (none) F\nVeltoEngine.A::_ctor (none) F\n",
         "would share the function RegisterInternalCall_A__ctor"},
        {"a class split over two files", "calls A 2\n" + ok + "VeltoEngine.A::n (none) Other\n",
         "VeltoEngine.A::n is in Other while the other calls of A are in VeltoEngineA"},
        {"another namespace", "calls A 1\nSystem.A::m (none) F\n", "is not a name of the form"},
        {"no method", "calls A 1\nVeltoEngine.A (none) F\n", "is not a name of the form"},
        {"a body that is no symbol", "calls A 1\nVeltoEngine.A::m Do-It F\n", "body \"Do-It\" is neither"},
        {"a file name that leaves the folder", "calls A 1\nVeltoEngine.A::m (none) ../A\n",
         "file \"../A\" is not a plain file name"},
        {"a missing column", "calls A 1\nVeltoEngine.A::m (none)\n", "has 2"},
        {"a count that is no number", "calls A one\n" + ok, "expected \"calls <Class> <number of rows>\""},
    };
    for (const auto& c : cases)
    {
        // A fresh list for each case, so that a message left by an earlier table cannot satisfy a
        // later one.
        std::vector<std::string> errors;
        Read(c.text, errors);
        ASSERT_FALSE(errors.empty()) << c.fault;
        // The table may cause further errors too; the expected one only has to be among them. As
        // an EXPECT it lets the remaining cases run after a mismatch.
        EXPECT_NE(Joined(errors).find(c.message), std::string::npos) << c.fault << ":\n" << Joined(errors);
    }
}

// The build's step: a faulty table exits non-zero with the table's name and
// the fault, and writes nothing the build could compile.
TEST(InternalCallGenerator, TheProgramFailsTheBuildStepAndWritesNothingForAFaultyTable)
{
    // The process id keeps test processes running at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velto-icall-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left; an old "out" folder would
    // make the check that nothing was written fail.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path table = folder / "table.txt";
    const std::filesystem::path output = folder / "out";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the generator reads it.
    std::ofstream(table) << "calls A 2\nVeltoEngine.A::m (none) VeltoEngineA\n";

    const std::string command = std::string(VELTO_INTERNAL_CALL_GENERATOR) + " " + table.string() + " " +
                                output.string() + " RegisterAll 2>" + (folder / "stderr").string();
    // Returns only once the command has ended, so the redirected error file is complete when it is
    // read. The result is a wait status and not the exit code, hence the macros below.
    const int status = std::system(command.c_str());
    std::ifstream errorText(folder / "stderr");
    const std::string error((std::istreambuf_iterator<char>(errorText)), std::istreambuf_iterator<char>());

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // Compares the whole output, so the fault must be the only thing printed, on one line that
    // starts with the table's path.
    EXPECT_EQ(error, table.string() + ": class A has 1 calls in the table, 2 expected\n");
    // Even the output folder must not exist, not merely be empty.
    EXPECT_FALSE(std::filesystem::exists(output));

    // The same table made right generates.
    std::ofstream(table) << "calls A 1\nVeltoEngine.A::m (none) VeltoEngineA\n";
    // Reuses the same command, now that the rewritten table declares the one row it has. A status
    // of 0 means a normal exit with code 0, so no macros are needed.
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(output / "VeltoEngineA.cpp"));
    EXPECT_TRUE(std::filesystem::exists(output / "RegisterAll.cpp"));
    // The checks above are all EXPECTs, so a failed one still lets the test get here and remove
    // its folder.
    std::filesystem::remove_all(folder);
}
