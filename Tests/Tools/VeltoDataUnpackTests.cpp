// `velto-data unpack` run as a user runs it: the listing, the written files and
// the exit status for a good container and a file that is not one.
#include "Runtime/Utilities/File.h"
#include "Tests/Tools/VeltoDataProgram.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/ContainerPacker.h"

#include <gtest/gtest.h>

TEST(VeltoDataUnpack, ListsAndWritesTheContainersFiles)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    std::vector<ContainerFile> files = {
        {"CAB-level", std::vector<uint8_t>(5000, 7)},
        {"CAB-shared", {1, 2, 3}},
    };
    std::string error;
    ASSERT_TRUE(PackContainerToFile(files, {}, ContainerOptions(), folder / "bundle.velto3d", &error)) << error;
    ASSERT_TRUE(CreateDirectory(folder / "out"));

    ProgramRun run = RunVeltoData("unpack '" + (folder / "bundle.velto3d") + "' '" + (folder / "out") + "'", true);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "file CAB-level size 5000\nfile CAB-shared size 3\n");
    std::string written;
    ASSERT_TRUE(ReadTextFile(written, folder / "out/CAB-shared"));
    EXPECT_EQ(written, std::string("\x01\x02\x03", 3));

    WriteRawFile(folder / "plain.txt", std::string("hello, not a container"));
    run = RunVeltoData("unpack '" + (folder / "plain.txt") + "'", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("The velto3d file is not a valid asset bundle."), std::string::npos) << run.output;
}
