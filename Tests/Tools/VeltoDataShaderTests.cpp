// `velto-data shader`: the program run on shader texts as a user would, with
// its output and exit status.
#include "Tests/Tools/VeltoDataProgram.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Writes a shader text to a file, runs the program's shader verb on it and compares output and
// status. Status 0 means the shader was read, even with warnings, 1 an error in the text or an
// unreadable file, and 2 wrong arguments. Standard error is collected too, so the expected texts
// hold the messages. Each call overwrites the same file.
ProgramRun RunOn(const TempFolder& folder, const std::string& text, const std::string& kind = "")
{
    const std::string path = folder / "shader.txt";
    WriteRawFile(path, text);
    // The kind is passed unquoted, so "8 9" reaches the program as two arguments.
    return RunVeltoData("shader '" + path + "'" + (kind.empty() ? "" : " " + kind), true);
}

TEST(VeltoDataShader, PrintsTheListThenTheShader)
{
    TempFolder folder;
    const ProgramRun good =
        RunOn(folder, "Shader \"Default\" {\tSubShader { Tags { \"ForceSupported\" = \"True\" } Pass{ Cull Off "
                      "SetTexture[_Dummy] { constantColor (1,0,1,1) combine constant }}}\t \n}");
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.output, "shader Default\nsubshaders 1\n");

    // A warning alone does not fail; an error in a tree does, the tree still shown.
    const ProgramRun warned = RunOn(folder, "Shader \"W\" {\n#warning look here\nSubShader { Pass { } } SubShader { "
                                            "Pass { BindChannels { Bind \"vertex\", normal } } } }");
    EXPECT_EQ(warned.status, 1);
    EXPECT_EQ(warned.output, "0: Invalid channel binding (0 to 3)\n2: warning: look here\nshader W\nsubshaders 2\n");
    const ProgramRun onlyWarned = RunOn(folder, "Shader \"W\" {\n#warning look here\n}");
    EXPECT_EQ(onlyWarned.status, 0);
    EXPECT_EQ(onlyWarned.output, "2: warning: look here\nshader W\nsubshaders 0\n");

    const ProgramRun broken = RunOn(folder, "Shader \"B\" {\nSubShader { Pass { } ZWrite Off }\n}");
    EXPECT_EQ(broken.status, 1);
    // A text that does not parse leaves no tree, so no shader line follows the message.
    EXPECT_EQ(broken.output, "2: Parse error: syntax error\n");
}

TEST(VeltoDataShader, TheKindIsOneNumber)
{
    TempFolder folder;
    const std::string text = "Shader \"K\" { SubShader { Pass { } } }";
    EXPECT_EQ(RunOn(folder, text, "7").status, 0);
    EXPECT_EQ(RunOn(folder, text, "-1").status, 0);
    EXPECT_EQ(RunOn(folder, text, "x").status, 2);
    EXPECT_EQ(RunOn(folder, text, "7x").status, 2);
    // This number does not fit in 32 bits and is refused, just like text that is no number.
    EXPECT_EQ(RunOn(folder, text, "99999999999").status, 2);
    EXPECT_EQ(RunOn(folder, text, "8 9").status, 2);
    EXPECT_EQ(RunVeltoData("shader").status, 2);
}

TEST(VeltoDataShader, BadInputGetsAClearLineAndStatusOne)
{
    TempFolder folder;
    const ProgramRun empty = RunOn(folder, "");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.output, "1: Parse error: syntax error\n");

    // The explicit length keeps the four bytes from the embedded zero onwards: 12 before it and 4
    // more make 16. Without it the string would end at the zero.
    const ProgramRun bytes = RunOn(folder, std::string("Shader \"\xff\" {\0\x01\x80}", 16));
    EXPECT_EQ(bytes.status, 1);
    EXPECT_EQ(bytes.output, "1: Parse error: syntax error\n");

    const ProgramRun missing = RunVeltoData("shader '" + (folder / "missing.shader") + "'", true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "velto-data: " + (folder / "missing.shader") + " could not be read\n");
    // A directory exists but cannot be read as a text, and gets the same message as a missing
    // file.
    const ProgramRun directory = RunVeltoData("shader '" + folder.Path() + "'", true);
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.output, "velto-data: " + folder.Path() + " could not be read\n");
}
} // namespace
