// `velto-data unpack`: a container read back through the engine's own stream.
#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/ContainerUnpack.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <unistd.h>

namespace
{
// Reads a whole file for comparison. The buffer is sized from the file length before the read.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(GetFileLength(path)));
    if (!bytes.empty())
    {
        // EXPECT and not ASSERT, because gtest's fatal checks cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(ReadFileBytes(path, bytes.data(), bytes.size())) << path;
    }
    return bytes;
}

// What one run of the command left behind. The tests expect status 0 for success, 1 for a
// container or file that failed, and 2 for wrong arguments.
struct UnpackRun
{
    int status;
    std::string out;
    std::string err;
};

// Runs the command inside the test process with string streams in place of the console, so the two
// outputs can be checked separately.
UnpackRun Unpack(const std::vector<std::string>& args)
{
    std::ostringstream out;
    std::ostringstream err;
    int status = RunUnpackCommand(args, out, err);
    return {status, out.str(), err.str()};
}

// Container body with one directory entry of a free choice of name, so that a test can use a name
// leading out of the target folder.
std::vector<uint8_t> DirectoryWithName(const std::string& name)
{
    std::vector<uint8_t> body;
    PutBigEndian(body, 1);
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    PutBigEndian(body, 24);
    PutBigEndian(body, 8);
    // Fixes the body at 32 bytes; a name too long for that would have its entry cut off.
    body.resize(32, 'x');
    return body;
}
} // namespace

TEST(ContainerUnpack, ListsTheDirectoryAndWritesTheFiles)
{
    TempFolder folder;
    std::vector<ContainerFile> files = ThreeFiles();
    // A file without bytes still needs its line in the listing and has to appear on disk.
    files.push_back({"empty", {}});
    std::string error;
    ASSERT_TRUE(PackContainerToFile(files, {1, 4}, ContainerOptions(), folder / "bundle.velto3d", &error)) << error;

    const std::string listing = "file BuildPlayer-Level size 150001\n"
                                "file sharedassets0.assets size 7\n"
                                "file level0.resS size 230000\n"
                                "file empty size 0\n";
    // Without a target folder the command lists and writes nothing.
    UnpackRun listOnly = Unpack({folder / "bundle.velto3d"});
    EXPECT_EQ(listOnly.status, 0) << listOnly.err;
    EXPECT_EQ(listOnly.out, listing);
    EXPECT_EQ(listOnly.err, "");

    // Neither "out" nor "sub" exists yet, so the command has to make both.
    UnpackRun unpacked = Unpack({folder / "bundle.velto3d", folder / "out/sub"});
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(unpacked.out, listing);
    for (const ContainerFile& file : files)
        EXPECT_EQ(ReadAll(folder / ("out/sub/" + file.name)), file.bytes) << file.name;
}

TEST(ContainerUnpack, BadContainersPrintTheEngineErrorAndExitWithOne)
{
    TempFolder folder;
    std::vector<uint8_t> good = Pack(ThreeFiles());
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Each case pairs a damaged input with the exact text expected on the error stream.
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 10), "Bad file length.\n"},
        {"not a container", std::vector<uint8_t>{'P', 'K', 3, 4}, "The velto3d file is not a valid asset bundle.\n"},
        {"empty file", {}, "The velto3d file is not a valid asset bundle.\n"},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 15),
         "The velto3d file is not a valid asset bundle.\n"},
        {"directory name leaving the folder", ContainerWithBody(DirectoryWithName("../../escaped")),
         "Invalid Velto Web File (Can't read Directory).\n"},
    };
    for (const Case& c : cases)
    {
        // The same input name serves each case, which keeps the final check of the folder down to
        // one entry.
        WriteRawFile(folder / "in", c.bytes);
        UnpackRun run = Unpack({folder / "in", folder / "out"});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, c.message) << c.what;
        // The listing stays empty too: a container is refused before its first file is named.
        EXPECT_EQ(run.out, "") << c.what;
    }
    // "out" is missing after five failed runs, so a refused container does not even create its
    // target folder.
    std::set<std::string> listing;
    ASSERT_TRUE(ListDirectory(folder.Path(), listing));
    EXPECT_EQ(listing, (std::set<std::string>{folder / "in"}));
}

TEST(ContainerUnpack, NeverWritesThroughALinkInTheFolder)
{
    TempFolder folder;
    ASSERT_TRUE(CreateDirectory(folder / "out"));
    WriteRawFile(folder / "outside", std::string("keep me"));
    // The link carries the name of the second file in the container, so unpacking meets it partway
    // through.
    ASSERT_EQ(symlink((folder / "outside").c_str(), (folder / "out/sharedassets0.assets").c_str()), 0);
    std::string error;
    ASSERT_TRUE(PackContainerToFile(ThreeFiles(), {}, ContainerOptions(), folder / "in", &error)) << error;

    UnpackRun run = Unpack({folder / "in", folder / "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Couldn't write " + (folder / "out/sharedassets0.assets")), std::string::npos) << run.err;
    // The link's target has to keep its old text; the run fails at the link and does not follow
    // it.
    std::vector<uint8_t> outside = ReadAll(folder / "outside");
    EXPECT_EQ(std::string(outside.begin(), outside.end()), "keep me");
}

TEST(ContainerUnpack, WrongArgumentsPrintTheUsage)
{
    // The container is required and the folder optional, so no argument and three arguments are
    // the nearest wrong counts.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}})
    {
        UnpackRun run = Unpack(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "usage: velto-data unpack CONTAINER [DIR]\n");
    }
    // The count is right but the file does not exist, which gives status 1 and not the usage text.
    UnpackRun missing = Unpack({"/nonexistent/velto/container"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Couldn't open /nonexistent/velto/container"), std::string::npos);
}
