#include "PlatformDependent/Linux/PlayerHome.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/FileTestHooks.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Restores the base folder a test changed.
struct ScopedBaseFolder
{
    explicit ScopedBaseFolder(const std::string& folder) : m_Previous(GetBaseFolder()) { SetBaseFolder(folder); }
    ~ScopedBaseFolder() { SetBaseFolder(m_Previous); }
    std::string m_Previous;
};
} // namespace

TEST(File, RetryingOpenWaitsOnTheEngineClock)
{
    TempFolder folder;
    const std::string missing = folder / "missing";
    struct Case
    {
        int flags;
        size_t waits;
        int messages;
    } cases[] = {
        {kRetryOpen, 4, 1},
        {kRetryOpen | kSilentReturnOnOpenFail, 4, 0},
        {kNormalBehavior, 0, 1},
        {kSilentReturnOnOpenFail, 0, 0},
    };
    for (const Case& c : cases)
    {
        AutoAdvancingClockSource clock(0.0);
        ScopedClockSource scoped(clock);
        LogCapture log;
        File file;
        EXPECT_FALSE(file.Open(missing, kReadPermission, c.flags));
        EXPECT_FALSE(file.IsOpen());
        // Five attempts in all: four waits of 0.2 s between them.
        EXPECT_EQ(clock.GetWaits(), std::vector<double>(c.waits, 0.2)) << "flags " << c.flags;
        EXPECT_EQ(log.Count("Failed to open file at path: " + missing), c.messages) << "flags " << c.flags;
        EXPECT_EQ(log.Size(), static_cast<size_t>(c.messages));
    }
}

TEST(File, RetryingOpenStopsWaitingOnceTheFileAppears)
{
    TempFolder folder;
    const std::string path = folder / "late";
    // The clock's wait is where another process would create the file.
    class CreatingClock : public ClockSource
    {
    public:
        explicit CreatingClock(std::string path) : m_Path(std::move(path)) {}
        double Now() override { return 0.0; }
        void Wait(double) override
        {
            if (++m_Waits == 2)
                WriteRawFile(m_Path, "now here");
        }
        std::string m_Path;
        int m_Waits = 0;
    } clock(path);
    ScopedClockSource scoped(clock);
    File file;
    EXPECT_TRUE(file.Open(path, kReadPermission, kRetryOpen));
    EXPECT_EQ(clock.m_Waits, 2);
    file.Close();
}

TEST(File, PositionIsTrackedSoSequentialReadsNeedNoSeek)
{
    // A pipe cannot seek: sequential reads work, a read elsewhere fails.
    TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> bytes = PatternBytes(300);
    std::thread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), 300);
        ::close(fd);
    });
    File file;
    ASSERT_TRUE(file.Open(fifo, kReadPermission));
    EXPECT_EQ(file.GetPosition(), 0);
    uint8_t buffer[100];
    EXPECT_EQ(file.Read(0, buffer, 100), 100u);
    EXPECT_EQ(file.GetPosition(), 100);
    EXPECT_EQ(file.Read(100, buffer, 100), 100u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 100),
              std::vector<uint8_t>(bytes.begin() + 100, bytes.begin() + 200));
    EXPECT_EQ(file.GetPosition(), 200);
    // Offset 50 differs from the position: the seek fails on a pipe.
    EXPECT_EQ(file.Read(50, buffer, 100), 0u);
    EXPECT_EQ(file.GetPosition(), -1);
    file.Close();
    writer.join();
}

TEST(File, ReadsWritesAndFailures)
{
    TempFolder folder;
    const std::string path = folder / "data.bin";
    std::vector<uint8_t> bytes = PatternBytes(100);
    WriteRawFile(path, bytes);

    File file;
    ASSERT_TRUE(file.Open(path, kReadWritePermission));
    EXPECT_EQ(file.GetPath(), path);
    uint8_t buffer[64];
    // A short count at the end of the file is no error.
    EXPECT_EQ(file.Read(90, buffer, 50), 10u);
    EXPECT_EQ(file.GetPosition(), 100);
    EXPECT_EQ(buffer[0], bytes[90]);
    // Reading again at the end gives nothing, without an error.
    EXPECT_EQ(file.Read(100, buffer, 10), 0u);
    EXPECT_EQ(file.GetPosition(), 100);
    // A failed seek leaves position -1; the next explicit offset seeks again.
    EXPECT_EQ(file.Read(-5, buffer, 10), 0u);
    EXPECT_EQ(file.GetPosition(), -1);
    EXPECT_EQ(file.Read(0, buffer, 4), 4u);
    EXPECT_EQ(buffer[3], bytes[3]);

    // Writing right after reading, at the position reached, then reading back.
    const uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
    EXPECT_TRUE(file.Write(4, patch, 3));
    EXPECT_EQ(file.GetPosition(), 7);
    EXPECT_EQ(file.Read(7, buffer, 1), 1u);
    EXPECT_EQ(buffer[0], bytes[7]);
    EXPECT_EQ(file.Read(3, buffer, 5), 5u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{bytes[3], 0xAA, 0xBB, 0xCC, bytes[7]}));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetPath(), "");

    // Append mode starts at the end of the file.
    ASSERT_TRUE(file.Open(path, kAppendPermission));
    EXPECT_EQ(file.GetPosition(), 100);
    EXPECT_TRUE(file.Append(patch, 3));
    EXPECT_EQ(file.GetPosition(), 103);
    file.Close();
    EXPECT_EQ(GetFileLength(path), 103);

    // Mode 2 needs an existing file; mode 1 truncates; unknown modes open nothing.
    LogCapture log;
    EXPECT_FALSE(file.Open(folder / "absent", kReadWritePermission, kSilentReturnOnOpenFail));
    EXPECT_FALSE(file.Open(path, 7, kSilentReturnOnOpenFail));
    ASSERT_TRUE(file.Open(path, kWritePermission));
    file.Close();
    EXPECT_EQ(GetFileLength(path), 0);
    // A folder is not a file.
    EXPECT_FALSE(file.Open(folder.Path(), kReadPermission, kSilentReturnOnOpenFail));
    EXPECT_EQ(log.Size(), 0u);
}

TEST(File, UsingAClosedFileIsLogged)
{
    LogCapture log;
    File file;
    uint8_t buffer[4] = {};
    EXPECT_EQ(file.Read(0, buffer, 4), 0u);
    EXPECT_FALSE(file.Write(0, buffer, 4));
    EXPECT_FALSE(file.Append(buffer, 4));
    EXPECT_FALSE(file.Lock(kFileLockExclusive, false));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(log.Count("Reading failed because the file was not opened"), 1);
    EXPECT_EQ(log.Count("Writing failed because the file was not opened"), 2);
    EXPECT_EQ(log.Size(), 3u);
}

TEST(File, LockExcludesOtherHolders)
{
    TempFolder folder;
    const std::string path = folder / "__lock";
    WriteRawFile(path, "");
    File a;
    File b;
    ASSERT_TRUE(a.Open(path, kReadPermission));
    ASSERT_TRUE(b.Open(path, kReadPermission));
    EXPECT_TRUE(a.Lock(kFileLockExclusive, false));
    EXPECT_FALSE(b.Lock(kFileLockExclusive, false));
    EXPECT_FALSE(b.Lock(kFileLockShared, false));
    EXPECT_TRUE(a.Lock(kFileLockUnlock, false));
    EXPECT_TRUE(b.Lock(kFileLockShared, true));
    EXPECT_TRUE(a.Lock(kFileLockShared, false));
    EXPECT_FALSE(a.Lock(kFileLockExclusive, false));
    a.Close();
    b.Close();
}

TEST(File, WholeFileOperations)
{
    TempFolder folder;
    LogCapture log;
    const std::string path = folder / "text.txt";
    EXPECT_EQ(GetFileLength(path), 0);
    std::string text = "untouched";
    EXPECT_FALSE(ReadTextFile(text, path));
    EXPECT_EQ(text, "untouched");

    EXPECT_TRUE(WriteBytesToFile("hello world", 11, path));
    EXPECT_EQ(GetFileLength(path), 11);
    EXPECT_TRUE(ReadTextFile(text, path));
    EXPECT_EQ(text, "hello world");
    // Overwriting replaces the whole file and leaves no temporary file behind.
    EXPECT_TRUE(WriteBytesToFile("bye", 3, path));
    EXPECT_TRUE(ReadTextFile(text, path));
    EXPECT_EQ(text, "bye");
    std::set<std::string> listing;
    DIR* dir = opendir(folder.Path().c_str());
    while (dirent* e = readdir(dir))
        listing.insert(e->d_name);
    closedir(dir);
    EXPECT_EQ(listing, (std::set<std::string>{".", "..", "text.txt"}));

    char bytes[8] = {};
    EXPECT_TRUE(ReadFileBytes(path, bytes, 3));
    EXPECT_EQ(std::string(bytes, 3), "bye");
    EXPECT_TRUE(ReadFileBytes(path, bytes, 0));
    EXPECT_FALSE(ReadFileBytes(path, bytes, 4)); // the file is shorter
    EXPECT_FALSE(ReadFileBytes(folder / "absent", bytes, 1));
    EXPECT_EQ(log.Size(), 0u);

    // A write that cannot open its file is logged with the path asked for,
    // unless asked to be silent: errno then says why.
    const std::string unwritable = folder / "no/such/folder/file";
    EXPECT_FALSE(WriteBytesToFile("x", 1, unwritable));
    EXPECT_EQ(log.Count("Failed to open file at path: " + unwritable), 1);
    errno = 0;
    EXPECT_FALSE(WriteBytesToFile("x", 1, unwritable, kSilentReturnOnOpenFail));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(log.Size(), 1u);
}

TEST(File, RelativePathsResolveAgainstTheBaseFolder)
{
    TempFolder folder;
    ScopedBaseFolder base(folder.Path());
    EXPECT_EQ(MakeAbsolutePath("mainData"), folder / "mainData");
    EXPECT_EQ(MakeAbsolutePath("/etc/x"), "/etc/x");
    EXPECT_FALSE(IsFileCreated("mainData"));
    EXPECT_TRUE(WriteBytesToFile("data", 4, "mainData"));
    EXPECT_TRUE(IsFileCreated("mainData"));
    EXPECT_TRUE(IsFileCreated(folder / "mainData"));
    EXPECT_EQ(GetFileLength("mainData"), 4);
    File file;
    EXPECT_TRUE(file.Open("mainData", kReadPermission));
    EXPECT_EQ(file.GetPath(), "mainData");
    file.Close();

    EXPECT_TRUE(CreateDirectory("Managed"));
    EXPECT_TRUE(IsDirectoryCreated("Managed"));
    EXPECT_FALSE(IsFileCreated("Managed"));
    EXPECT_FALSE(IsDirectoryCreated("mainData"));
    EXPECT_TRUE(DeleteFileOrDirectory("Managed"));
    EXPECT_FALSE(IsDirectoryCreated("Managed"));
}

TEST(Directories, CreateDirectory)
{
    TempFolder folder;
    const std::string file = folder / "file";
    WriteRawFile(file, "keep");
    EXPECT_FALSE(CreateDirectory(file));
    EXPECT_TRUE(IsFileCreated(file));
    EXPECT_EQ(GetFileLength(file), 4);

    EXPECT_TRUE(CreateDirectory(folder / "d"));
    EXPECT_TRUE(CreateDirectory(folder / "d")); // already there
    EXPECT_FALSE(CreateDirectory(folder / "missing/d"));

    EXPECT_TRUE(CreateDirectoryRecursive(folder / "a/b//c/"));
    EXPECT_TRUE(IsDirectoryCreated(folder / "a/b/c"));
    EXPECT_TRUE(CreateDirectoryRecursive(folder / "a/b/c"));
    EXPECT_FALSE(CreateDirectoryRecursive(folder / "file/sub"));
    EXPECT_FALSE(IsDirectoryCreated(folder / "file/sub"));
}

TEST(Directories, ListDirectorySkipsIgnoredNamesInByteOrder)
{
    TempFolder folder;
    for (const char* name : {"b", "B", "a.txt", "CVS", ".hidden", "backup~", "x.TMP", "tmp", "Z"})
        WriteRawFile(folder / name, "");
    ASSERT_TRUE(CreateDirectory(folder / "sub"));

    std::set<std::string> entries;
    EXPECT_TRUE(ListDirectory(folder.Path() + "/", entries));
    std::vector<std::string> listed(entries.begin(), entries.end());
    const std::string p = folder.Path() + "/";
    EXPECT_EQ(listed, (std::vector<std::string>{p + "B", p + "Z", p + "a.txt", p + "b", p + "sub", p + "tmp"}));

    std::set<std::string> none;
    EXPECT_FALSE(ListDirectory(folder / "absent", none));
    EXPECT_TRUE(none.empty());
}

TEST(Directories, DeleteRecursiveNeverFollowsLinks)
{
    TempFolder folder;
    const std::string outside = folder / "outside";
    ASSERT_TRUE(CreateDirectoryRecursive(outside + "/deep"));
    WriteRawFile(outside + "/deep/precious", "keep");

    const std::string tree = folder / "tree";
    ASSERT_TRUE(CreateDirectoryRecursive(tree + "/x/y"));
    WriteRawFile(tree + "/x/y/file", "1");
    WriteRawFile(tree + "/.hidden", "ignored names go too");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/x/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/deep/precious").c_str(), (tree + "/filelink").c_str()), 0);

    EXPECT_EQ(DeleteRecursive(tree), 0);
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(outside + "/deep/precious"));

    // A link given as the path itself (even with a trailing '/') is removed, not entered.
    ASSERT_EQ(symlink(outside.c_str(), (folder / "dirlink").c_str()), 0);
    EXPECT_EQ(DeleteRecursive(folder / "dirlink/"), 0);
    EXPECT_FALSE(Exists(folder / "dirlink"));
    EXPECT_TRUE(Exists(outside + "/deep/precious"));

    EXPECT_EQ(DeleteRecursive(folder / "absent"), ENOENT);
    EXPECT_FALSE(DeleteFileOrDirectory(folder / "absent"));
    EXPECT_TRUE(DeleteFileOrDirectory(outside));
    EXPECT_FALSE(Exists(outside));
}

TEST(Directories, DeleteRecursiveNeverFollowsALinkSwappedInMidWalk)
{
    // The hook runs once an entry's type was read, before it is removed or
    // opened. At that moment a folder of the tree is moved aside and a link to
    // a folder outside, holding the same names, takes its place. Deleting by
    // path (or opening the entry without refusing a link) would then empty the
    // outside folder.
    struct Case
    {
        const char* swapAt; // below the tree
        const char* swapped;
    };
    const Case cases[] = {
        {"b", "b"}, // the folder itself, found a folder, not yet opened
        {"b/deep", "b"}, // the folder being walked, between its entries
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.swapAt);
        TempFolder folder;
        const std::string outside = folder / "outside";
        ASSERT_TRUE(CreateDirectoryRecursive(outside + "/deep"));
        WriteRawFile(outside + "/f", "outside f");
        WriteRawFile(outside + "/deep/f", "outside deep f");

        const std::string tree = folder / "tree";
        ASSERT_TRUE(CreateDirectoryRecursive(tree + "/a"));
        ASSERT_TRUE(CreateDirectoryRecursive(tree + "/b/deep"));
        WriteRawFile(tree + "/a/f", "");
        WriteRawFile(tree + "/b/f", "");
        WriteRawFile(tree + "/b/deep/f", "");
        WriteRawFile(tree + "/c", "");

        const std::string moved = folder / "moved";
        int swaps = 0;
        SetDeleteEntryHookForTesting([&](const std::string& path) {
            if (path != tree + "/" + c.swapAt || swaps++ != 0)
                return;
            const std::string swapped = tree + "/" + c.swapped;
            EXPECT_EQ(std::rename(swapped.c_str(), moved.c_str()), 0);
            EXPECT_EQ(symlink(outside.c_str(), swapped.c_str()), 0);
        });
        const int result = DeleteRecursive(tree);
        SetDeleteEntryHookForTesting(nullptr);

        EXPECT_EQ(swaps, 1);
        // Stopped at the link: it is no folder to open or remove.
        EXPECT_EQ(result, ENOTDIR);
        std::string text;
        EXPECT_TRUE(ReadTextFile(text, outside + "/f"));
        EXPECT_EQ(text, "outside f");
        EXPECT_TRUE(ReadTextFile(text, outside + "/deep/f"));
        EXPECT_EQ(text, "outside deep f");
        EXPECT_FALSE(Exists(tree + "/a"));
    }
}

TEST(Directories, DeleteRecursiveStopsAtTheFirstError)
{
    // Entries go in byte order: "a" fails (its nested folder needs one more
    // descriptor than allowed), so "b" is never touched.
    TempFolder folder;
    const std::string top = folder / "top";
    ASSERT_TRUE(CreateDirectoryRecursive(top + "/a/nested"));
    ASSERT_TRUE(CreateDirectory(top + "/b"));
    WriteRawFile(top + "/b/file", "");

    int probe = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(probe) + 2; // "top" and "a" open, "nested" does not
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int result = DeleteRecursive(top);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(result, EMFILE);
    EXPECT_TRUE(Exists(top + "/a/nested"));
    EXPECT_TRUE(Exists(top + "/b/file"));
}

TEST(Directories, FileOrDirectoryInUse)
{
    TempFolder folder;
    const std::string tree = folder / "tree";
    ASSERT_TRUE(CreateDirectoryRecursive(tree + "/sub"));
    const std::string file = tree + "/sub/data";
    WriteRawFile(file, "x");
    ASSERT_EQ(symlink(file.c_str(), (folder / "link").c_str()), 0);

    EXPECT_FALSE(IsFileOrDirectoryInUse(folder / "absent"));
    EXPECT_FALSE(IsFileOrDirectoryInUse(file));
    EXPECT_FALSE(IsFileOrDirectoryInUse(tree));

    File holder;
    ASSERT_TRUE(holder.Open(file, kReadPermission));
    ASSERT_TRUE(holder.Lock(kFileLockShared, false));
    EXPECT_TRUE(IsFileOrDirectoryInUse(file));
    EXPECT_TRUE(IsFileOrDirectoryInUse(tree));
    EXPECT_FALSE(IsFileOrDirectoryInUse(folder / "link")); // links count as neither
    holder.Close();
    EXPECT_FALSE(IsFileOrDirectoryInUse(tree));

    // Locks inside ignored names are not looked at.
    WriteRawFile(tree + "/sub/.locked", "");
    File hidden;
    ASSERT_TRUE(hidden.Open(tree + "/sub/.locked", kReadPermission));
    ASSERT_TRUE(hidden.Lock(kFileLockExclusive, false));
    EXPECT_FALSE(IsFileOrDirectoryInUse(tree));
    hidden.Close();
}

// The host's folders installed for the test; afterwards none again.
class HostFolders : public testing::Test
{
protected:
    void SetUp() override { InstallPlayerHome(); }
    void TearDown() override
    {
        SetPlayerHomeFolder("");
        SetApplicationBundlePath("");
        SetApplicationFolders(nullptr);
    }
};

TEST_F(HostFolders, DocumentsAndCachesComeFromThePlayerHome)
{
    TempFolder folder;
    const std::string home = folder / "home";
    SetPlayerHomeFolder(home);
    EXPECT_EQ(GetDocumentsPath(), home + "/Documents");
    EXPECT_EQ(GetCachesPath(), home + "/Caches");
    EXPECT_FALSE(IsDirectoryCreated(home + "/Documents"));
    EXPECT_EQ(GetPersistentDataPath(), home + "/Documents");
    EXPECT_TRUE(IsDirectoryCreated(home + "/Documents"));
    EXPECT_EQ(GetTemporaryCachePath(), home + "/Caches");
    EXPECT_TRUE(IsDirectoryCreated(home + "/Caches"));

    // A file where the home should be: the folders cannot be made.
    WriteRawFile(folder / "blocked", "");
    SetPlayerHomeFolder(folder / "blocked");
    EXPECT_EQ(GetPersistentDataPath(), "");
    EXPECT_EQ(GetTemporaryCachePath(), "");

    SetApplicationBundlePath("/games/bike");
    EXPECT_EQ(GetApplicationBundlePath(), "/games/bike");
    EXPECT_EQ(GetDataFolderPath(), "/games/bike/Data");
}

TEST_F(HostFolders, PlayerHomeDefaults)
{
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    std::string xdg = savedXdg ? savedXdg : "";
    std::string homeVar = savedHome ? savedHome : "";

    SetPlayerHomeFolder("");
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    setenv("HOME", "/home/rider", 1);
    EXPECT_EQ(GetPlayerHomeFolder(), "/xdg/data/velto");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(GetPlayerHomeFolder(), "/home/rider/.local/share/velto");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(GetPlayerHomeFolder(), "/home/rider/.local/share/velto");
    EXPECT_EQ(GetCachesPath(), "/home/rider/.local/share/velto/Caches");

    // --home wins; a relative one is taken from the working directory.
    SetPlayerHomeFolder("/given/home");
    EXPECT_EQ(GetPlayerHomeFolder(), "/given/home");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    SetPlayerHomeFolder("rel/home");
    EXPECT_EQ(GetPlayerHomeFolder(), std::string(cwd) + "/rel/home");

    if (savedXdg)
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    if (savedHome)
        setenv("HOME", homeVar.c_str(), 1);
    else
        unsetenv("HOME");
}

// Without a host there are no folders, whatever the host would answer; nothing
// is made relative to the working or base folder in their place.
TEST(ApplicationFolders, WithoutAHostThereAreNone)
{
    TempFolder folder;
    ScopedBaseFolder base(folder.Path());
    SetPlayerHomeFolder(folder / "home");
    SetApplicationBundlePath(folder / "bundle");
    SetApplicationFolders(nullptr);

    EXPECT_EQ(GetPlayerHomeFolder(), "");
    EXPECT_EQ(GetDocumentsPath(), "");
    EXPECT_EQ(GetCachesPath(), "");
    EXPECT_EQ(GetApplicationBundlePath(), "");
    EXPECT_EQ(GetDataFolderPath(), "");
    EXPECT_EQ(GetPersistentDataPath(), "");
    EXPECT_EQ(GetTemporaryCachePath(), "");
    EXPECT_FALSE(Exists(folder / "home"));
    EXPECT_FALSE(Exists(folder / "Documents"));
    EXPECT_FALSE(Exists(folder / "Caches"));

    SetPlayerHomeFolder("");
    SetApplicationBundlePath("");
}
