// Player preferences over the host layer's preference file: values and types
// surviving a restart, keys of any bytes, damaged files, and saves that fail.
#include "PlatformDependent/Linux/PlayerHome.h"
#include "PlatformDependent/Linux/PreferencesStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/FileTestHooks.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Utilities/FileModesBind.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    EXPECT_TRUE(ReadTextFile(text, path)) << path;
    return text;
}

// Every name in the folder, the temporary files the listing helpers skip included.
std::vector<std::string> RawListing(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CountingWriter : public PreferencesFileWriter
{
public:
    bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string& reason) override
    {
        ++calls;
        return PreferencesFileWriter::WriteFileAtomically(path, contents, reason);
    }
    int calls = 0;
};

class PlayerPrefsTest : public testing::Test
{
protected:
    std::string PrefsPath() const { return m_Folder / "Preferences/playerprefs.txt"; }

    TempFolder m_Folder;
};

// Keys a script may use: separators, line breaks, escapes' own characters,
// NUL, bytes that are not UTF-8, and text that is.
const std::vector<std::string> kAwkwardKeys = {
    "",
    "plain",
    "with\ttab",
    "two\nlines",
    "carriage\rreturn",
    "back\\slash",
    "looks\\tescaped",
    "\\x41",
    std::string("nul\0inside", 10),
    "\xff\xfe not utf-8",
    "\xc0\xaf overlong",
    "\xed\xa0\x80 surrogate",
    "cut \xe2\x82",
    // Split so that the hex escape ends before the "e".
    "Gr\xc3\xbc\xc3\x9f" // NOLINT(bugprone-suspicious-missing-comma)
    "e \xf0\x9f\x8f\x8d",
    "# not a comment",
    "int\tx\t1",
    "del\x7f",
};
} // namespace

TEST_F(PlayerPrefsTest, ValuesAndTheirTypesSurviveARestart)
{
    const std::vector<float> floats = {2.5f,
                                       0.1f,
                                       -0.0f,
                                       FLT_MIN,
                                       FLT_TRUE_MIN,
                                       FLT_MAX,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       FromBits(0x7FC01234u), // a NaN with a payload
                                       FromBits(0xFFA00001u)};
    {
        PreferencesStore first(PrefsPath());
        for (size_t i = 0; i < floats.size(); ++i)
            first.SetFloat("float" + std::to_string(i), floats[i]);
        first.SetInt("min", INT32_MIN);
        first.SetInt("max", INT32_MAX);
        first.SetInt("zero", 0);
        first.SetFloat("retyped", 1.0f);
        first.SetInt("retyped", 42);
        ASSERT_TRUE(first.Save());
    }

    PreferencesStore second(PrefsPath());
    for (size_t i = 0; i < floats.size(); ++i)
    {
        float value = 0.0f;
        ASSERT_TRUE(second.GetFloat("float" + std::to_string(i), value)) << i;
        EXPECT_EQ(Bits(value), Bits(floats[i])) << i;
    }
    int32_t value = 0;
    EXPECT_TRUE(second.GetInt("min", value));
    EXPECT_EQ(value, INT32_MIN);
    EXPECT_TRUE(second.GetInt("max", value));
    EXPECT_EQ(value, INT32_MAX);
    EXPECT_TRUE(second.GetInt("zero", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(second.GetInt("retyped", value));
    EXPECT_EQ(value, 42);
    float unused = 0.0f;
    EXPECT_FALSE(second.GetFloat("retyped", unused));
}

TEST_F(PlayerPrefsTest, KeysOfAnyBytesSurviveARestartOneLineEach)
{
    {
        PreferencesStore first(PrefsPath());
        for (size_t i = 0; i < kAwkwardKeys.size(); ++i)
            first.SetInt(kAwkwardKeys[i], static_cast<int32_t>(i) * 10 + 1);
        ASSERT_TRUE(first.Save());
    }
    const std::string text = ReadWholeFile(PrefsPath());
    size_t records = 0;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
        ++records;
    // One comment line, then one line per key.
    EXPECT_EQ(records, kAwkwardKeys.size() + 1) << text;

    LogCapture log;
    PreferencesStore second(PrefsPath());
    for (size_t i = 0; i < kAwkwardKeys.size(); ++i)
    {
        int32_t value = -1;
        EXPECT_TRUE(second.GetInt(kAwkwardKeys[i], value)) << i;
        EXPECT_EQ(value, static_cast<int32_t>(i) * 10 + 1) << i;
    }
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(PlayerPrefsTest, EscapedKeysAreValidUtf8WithoutSeparators)
{
    for (const std::string& key : kAwkwardKeys)
    {
        const std::string escaped = PreferencesStore::EscapeKey(key);
        EXPECT_EQ(escaped.find_first_of(std::string("\t\n\r\0\x7f", 5)), std::string::npos) << escaped;
        std::string back;
        ASSERT_TRUE(PreferencesStore::UnescapeKey(escaped, back)) << escaped;
        EXPECT_EQ(back, key);
    }
    EXPECT_EQ(PreferencesStore::EscapeKey("\xff"), "\\xFF");
    // Valid UTF-8 stays readable.
    EXPECT_EQ(PreferencesStore::EscapeKey("Gr\xc3\xbc\xc3\x9f"
                                          "e"),
              "Gr\xc3\xbc\xc3\x9f"
              "e");

    std::string key = "untouched";
    for (const char* bad : {"trailing\\", "\\q", "\\x4", "\\xZZ", "raw\ttab"})
    {
        EXPECT_FALSE(PreferencesStore::UnescapeKey(bad, key)) << bad;
        EXPECT_EQ(key, "untouched");
    }
}

TEST_F(PlayerPrefsTest, AFloatReadAsAnIntGivesTheDefaultAndAnIntReadAsAFloatToo)
{
    PreferencesStore store(PrefsPath());
    SetPreferencesStore(&store);

    EXPECT_EQ(PlayerPrefs::GetInt("never written"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("never written", -5), -5);
    EXPECT_EQ(PlayerPrefs::GetFloat("never written", 0.25f), 0.25f);

    EXPECT_TRUE(PlayerPrefs::SetFloat("speed", 2.5f));
    EXPECT_EQ(PlayerPrefs::GetInt("speed", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetFloat("speed", 0.0f), 2.5f);

    EXPECT_TRUE(PlayerPrefs::SetInt("lives", 3));
    EXPECT_EQ(PlayerPrefs::GetFloat("lives", 1.5f), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetInt("lives", 0), 3);

    // The types hold after a restart too.
    PlayerPrefs::Save();
    PreferencesStore restarted(PrefsPath());
    SetPreferencesStore(&restarted);
    EXPECT_EQ(PlayerPrefs::GetInt("speed", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetFloat("lives", 1.5f), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetFloat("speed", 0.0f), 2.5f);
    SetPreferencesStore(nullptr);
}

TEST_F(PlayerPrefsTest, ReadOnFirstUseAndWrittenOnlyWhenChanged)
{
    CountingWriter writer;
    PreferencesStore store(PrefsPath(), &writer);
    ASSERT_TRUE(CreateDirectoryRecursive(m_Folder / "Preferences"));
    // Made after the store: the store has not looked yet.
    WriteRawFile(PrefsPath(), "int\tscore\t12\n");

    EXPECT_TRUE(store.Save());
    EXPECT_EQ(writer.calls, 0);
    int32_t score = 0;
    EXPECT_TRUE(store.GetInt("score", score));
    EXPECT_EQ(score, 12);

    store.SetInt("score", 13);
    EXPECT_TRUE(store.Save());
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(writer.calls, 1);
}

TEST_F(PlayerPrefsTest, ADamagedFileLoadsWhatParsesWithOneWarning)
{
    ASSERT_TRUE(CreateDirectoryRecursive(m_Folder / "Preferences"));
    WriteRawFile(PrefsPath(), "# comment\n"
                              "int\tgood int\t-17\n"
                              "\n"
                              "bool\tunknown type\t1\n"
                              "int\tout of range\t2147483648\n"
                              "int\tnot a number\t12abc\n"
                              "int\tplus sign\t+3\n"
                              "int\tno value\n"
                              "float\tdecimal float\t2.5\n"
                              "float\tshort bits\t0x3FC0000\n"
                              "float\tgood float\t0x40200000\n"
                              "int\tbad \\q escape\t1\n"
                              "int\tgood \\x41 escape\t5\n"
                              "garbage without tabs\n"
                              "\xff\xfe\x01\n"
                              "int\tduplicate\t1\n"
                              "int\tduplicate\t2\n"
                              "int\tcut short\t12");

    LogCapture log;
    PreferencesStore store(PrefsPath());
    int32_t value = 0;
    EXPECT_TRUE(store.GetInt("good int", value));
    EXPECT_EQ(value, -17);
    float number = 0.0f;
    EXPECT_TRUE(store.GetFloat("good float", number));
    EXPECT_EQ(number, 2.5f);
    EXPECT_TRUE(store.GetInt("good A escape", value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(store.GetInt("duplicate", value));
    EXPECT_EQ(value, 2);
    for (const char* key : {"unknown type", "out of range", "not a number", "plus sign", "no value", "decimal float",
                            "short bits", "cut short"})
        EXPECT_FALSE(store.HasKey(key)) << key;

    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].type, kLogTypeWarning);
    EXPECT_EQ(log.Count("Skipped 11 unreadable lines in the player preferences file"), 1);
    // Reading again does not warn again.
    EXPECT_FALSE(store.HasKey("unknown type"));
    EXPECT_EQ(log.Size(), 1u);
}

// A file an editor saved with CR LF line ends reads whole: the same
// records, no warning, nothing kept; the next save writes LF alone.
TEST_F(PlayerPrefsTest, LinesEndingInCrLfReadAsTheSameLines)
{
    ASSERT_TRUE(CreateDirectoryRecursive(m_Folder / "Preferences"));
    WriteRawFile(PrefsPath(), "# Velto player preferences\r\n"
                              "int\tHighestDone\t7\r\n"
                              "\r\n"
                              "float\tvolume\t0x3E800000\r\n"
                              "int\tline\\r\\nkey\t-3\r\n");
    LogCapture log;
    PreferencesStore store(PrefsPath());
    int32_t highest = 0, escaped = 0;
    float volume = 0.0f;
    EXPECT_TRUE(store.GetInt("HighestDone", highest));
    EXPECT_EQ(highest, 7);
    EXPECT_TRUE(store.GetFloat("volume", volume));
    EXPECT_EQ(volume, 0.25f);
    EXPECT_TRUE(store.GetInt("line\r\nkey", escaped));
    EXPECT_EQ(escaped, -3);
    store.SetInt("HighestDone", 8);
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(log.Size(), 0u);
    EXPECT_FALSE(IsFileCreated(PrefsPath() + ".unreadable"));
    EXPECT_EQ(ReadWholeFile(PrefsPath()).find('\r'), std::string::npos);
}

TEST_F(PlayerPrefsTest, AFileCutAtAnyByteLoadsOnlyWholeRecords)
{
    {
        PreferencesStore first(PrefsPath());
        first.SetInt("a", 1);
        first.SetFloat("b\nb", 0.5f);
        first.SetInt("\xff", -300);
        ASSERT_TRUE(first.Save());
    }
    const std::string whole = ReadWholeFile(PrefsPath());
    LogCapture log;
    for (size_t length = 0; length <= whole.size(); ++length)
    {
        WriteRawFile(PrefsPath(), whole.substr(0, length));
        PreferencesStore cut(PrefsPath());
        int32_t a = 0, c = 0;
        float b = 0.0f;
        const size_t complete =
            static_cast<size_t>(cut.GetInt("a", a)) + cut.GetFloat("b\nb", b) + cut.GetInt("\xff", c);
        // Records are whole lines, so a record is present exactly when its line feed made it.
        size_t lineFeeds = 0;
        for (size_t i = 0; i < length; ++i)
            lineFeeds += whole[i] == '\n';
        EXPECT_EQ(complete, lineFeeds > 0 ? lineFeeds - 1 : 0) << length;
        if (complete >= 1)
        {
            EXPECT_EQ(a, 1);
        }
        if (complete >= 2)
        {
            EXPECT_EQ(b, 0.5f);
        }
        if (complete >= 3)
        {
            EXPECT_EQ(c, -300);
        }
    }
}

TEST_F(PlayerPrefsTest, AFailedSaveLeavesThePreviousFileAndKeepsTheValues)
{
    // The disk fails inside the engine's own atomic write (temporary file,
    // fsync, rename): once at each of its last two steps, and at its first,
    // in a folder that takes no new file. Each failure is one line, with its
    // reason.
    enum Failure
    {
        kSyncFails,
        kRenameFails,
        kNoNewFile,
    };
    const struct
    {
        const char* name;
        Failure failure;
        int error;
    } rows[] = {
        {"fsync fails", kSyncFails, EIO},
        {"rename fails", kRenameFails, EIO},
        {"the folder takes no new file", kNoNewFile, EACCES},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        const AtomicWriteStep failingStep = r.failure == kSyncFails ? kAtomicWriteSync : kAtomicWriteRename;
        TempFolder folder;
        const std::string path = folder / "Preferences/playerprefs.txt";
        {
            PreferencesStore first(path);
            first.SetInt("level", 4);
            first.SetFloat("volume", 0.25f);
            ASSERT_TRUE(first.Save());
        }
        const std::string before = ReadWholeFile(path);
        const std::vector<std::string> listingBefore = RawListing(folder / "Preferences");

        PreferencesStore store(path);
        store.SetInt("level", 5);
        store.SetFloat("volume", 0.75f);
        store.SetInt("new", 1);
        int failures = 0;
        if (r.failure == kNoNewFile)
        {
            ASSERT_EQ(chmod((folder / "Preferences").c_str(), 0500), 0);
        }
        else
        {
            SetAtomicWriteFaultForTesting([&](AtomicWriteStep step) {
                if (step != failingStep)
                    return 0;
                ++failures;
                return r.error;
            });
        }
        {
            LogCapture log;
            FileModesBind modes;
            if (r.failure == kNoNewFile && FileModesBind::TakesNewFiles(folder / "Preferences"))
            {
                GTEST_SKIP() << "a folder of mode 0500 takes new files here";
            }
            EXPECT_FALSE(store.Save());
            EXPECT_EQ(log.Count("Could not save the player preferences to " + path + ": " + std::strerror(r.error)), 1);
            EXPECT_EQ(log.Size(), 1u) << "one line: " << (log.Size() > 0 ? log.Entries()[0].message : "");
        }
        SetAtomicWriteFaultForTesting(nullptr);
        ASSERT_EQ(chmod((folder / "Preferences").c_str(), 0700), 0);
        EXPECT_EQ(failures, r.failure == kNoNewFile ? 0 : 1);

        // Byte for byte the old file, and no temporary file left beside it.
        EXPECT_EQ(ReadWholeFile(path), before);
        EXPECT_EQ(RawListing(folder / "Preferences"), listingBefore);
        {
            PreferencesStore restarted(path);
            int32_t level = 0;
            EXPECT_TRUE(restarted.GetInt("level", level));
            EXPECT_EQ(level, 4);
            EXPECT_FALSE(restarted.HasKey("new"));
        }

        // The values stay in memory, and the next save writes them.
        ASSERT_TRUE(store.Save());
        PreferencesStore restarted(path);
        int32_t level = 0, added = 0;
        float volume = 0.0f;
        EXPECT_TRUE(restarted.GetInt("level", level));
        EXPECT_EQ(level, 5);
        EXPECT_TRUE(restarted.GetFloat("volume", volume));
        EXPECT_EQ(volume, 0.75f);
        EXPECT_TRUE(restarted.GetInt("new", added));
        EXPECT_EQ(added, 1);
    }
}

// A file this run could not read whole may hold all the player's progress in
// a form it does not know (another encoding, say), or one it may not read
// now: the first save keeps it beside, under a name that says so, before
// replacing it; a later one never replaces what was kept. The rows run in
// turn in one folder, so each keeps under the next free name.
TEST_F(PlayerPrefsTest, AFileNotReadWholeIsKeptBesideBeforeTheFirstSaveReplacesIt)
{
    ASSERT_TRUE(CreateDirectoryRecursive(m_Folder / "Preferences"));
    const std::string kept = PrefsPath() + ".unreadable";
    const std::string elsewhere = m_Folder / "elsewhere.txt";
    // The player's progress in UTF-16: not one line reads.
    static const char kUtf16[] = "i\0n\0t\0\t\0l\0e\0v\0e\0l\0\t\0"
                                 "4\0\n\0";
    const std::string skipped = "int\tlevel\t4\nint\tscore\tmany\n";
    enum Place
    {
        kAFile,
        // The preferences' place a link to a file elsewhere: what is kept is
        // that file's text, not another link to it, which the save replaces.
        kALinkToAFile,
        // The same link with a target relative to the link's own folder.
        kARelativeLinkToAFile,
        // A file of mode 0: it cannot be read at all.
        kModeZero,
    };
    const struct
    {
        const char* name;
        std::string text;
        Place place;
        bool levelRead;
    } rows[] = {
        {"UTF-16", std::string(kUtf16, sizeof(kUtf16) - 1), kAFile, false},
        {"lines skipped", skipped, kAFile, true},
        {"lines skipped through a link", skipped, kALinkToAFile, true},
        {"lines skipped through a relative link", skipped, kARelativeLinkToAFile, true},
        {"mode 0", "int\tlevel\t4\n", kModeZero, false},
    };
    for (size_t row = 0; row < std::size(rows); ++row)
    {
        const auto& r = rows[row];
        SCOPED_TRACE(r.name);
        const std::string keptHere = row == 0 ? kept : kept + "-" + std::to_string(row + 1);
        const std::string keptNext = kept + "-" + std::to_string(row + 2);
        unlink(PrefsPath().c_str()); // the row before left its file
        const bool throughALink = r.place == kALinkToAFile || r.place == kARelativeLinkToAFile;
        if (throughALink)
        {
            WriteRawFile(elsewhere, r.text);
            const std::string target = r.place == kALinkToAFile ? elsewhere : "../elsewhere.txt";
            ASSERT_EQ(symlink(target.c_str(), PrefsPath().c_str()), 0);
        }
        else
        {
            WriteRawFile(PrefsPath(), r.text);
        }
        if (r.place == kModeZero)
        {
            ASSERT_EQ(chmod(PrefsPath().c_str(), 0), 0);
        }

        LogCapture log;
        PreferencesStore store(PrefsPath());
        {
            // The first use reads the file.
            FileModesBind modes;
            if (r.place == kModeZero && !FileModesBind::RefusesModeZero(PrefsPath()))
            {
                GTEST_SKIP() << "a file of mode 0 can be read here";
            }
            EXPECT_FALSE(store.HasKey("score"));
        }
        EXPECT_EQ(log.Count("Could not read the player preferences file " + PrefsPath()), r.place == kModeZero);
        EXPECT_TRUE(store.Save()) << "nothing changed: nothing written, nothing kept";
        EXPECT_FALSE(IsFileCreated(keptHere));

        store.SetInt("new", 1);
        EXPECT_TRUE(store.Save());
        ASSERT_TRUE(IsFileCreated(keptHere));
        EXPECT_FALSE(std::filesystem::is_symlink(keptHere)) << "a link to what the save replaced keeps nothing";
        ASSERT_EQ(chmod(keptHere.c_str(), 0600), 0);
        EXPECT_EQ(ReadWholeFile(keptHere), r.text);
        EXPECT_EQ(ReadWholeFile(kept), rows[0].text) << "what was kept first stays";
        EXPECT_EQ(log.Count("The player preferences file " + PrefsPath() + " was not read whole: it is kept as " +
                            keptHere + " before this save replaces it"),
                  1);
        PreferencesStore restarted(PrefsPath());
        int32_t value = 0;
        EXPECT_TRUE(restarted.GetInt("new", value));
        EXPECT_EQ(restarted.HasKey("level"), r.levelRead);
        if (throughALink)
        {
            EXPECT_TRUE(std::filesystem::is_symlink(PrefsPath())) << "the link stays";
            EXPECT_NE(ReadWholeFile(elsewhere).find("int\tnew\t1\n"), std::string::npos);
        }

        // Read whole now: the next save keeps nothing more.
        store.SetInt("new", 2);
        EXPECT_TRUE(store.Save());
        EXPECT_EQ(log.Count("is kept as"), 1);
        EXPECT_FALSE(IsFileCreated(keptNext));
    }
}

// A save that the disk refuses says why, and keeps the values for the next
// one. The file a link at the preferences' place names is written through
// the link: here /dev/full, which answers every write with "no space left".
TEST_F(PlayerPrefsTest, AFailedWriteThroughALinkIsNamedWithItsReasonAndTheLinkStays)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(CreateDirectoryRecursive(m_Folder / "Preferences"));
    ASSERT_EQ(symlink("/dev/full", PrefsPath().c_str()), 0);
    PreferencesStore store(PrefsPath());
    store.SetInt("level", 7);
    {
        LogCapture log;
        EXPECT_FALSE(store.Save());
        EXPECT_EQ(log.Count("Could not save the player preferences to " + PrefsPath() + ": " + std::strerror(ENOSPC)),
                  1);
    }
    char target[64] = {};
    EXPECT_EQ(readlink(PrefsPath().c_str(), target, sizeof(target) - 1), 9) << "the link is as it was";
    EXPECT_STREQ(target, "/dev/full");

    // A link to a regular file: that file is replaced, the link stays.
    ASSERT_TRUE(DeleteFileOrDirectory(PrefsPath()));
    WriteRawFile(m_Folder / "elsewhere.txt", "int\tlevel\t3\n");
    ASSERT_EQ(symlink((m_Folder / "elsewhere.txt").c_str(), PrefsPath().c_str()), 0);
    EXPECT_TRUE(store.Save());
    EXPECT_EQ(readlink(PrefsPath().c_str(), target, sizeof(target) - 1) > 0, true);
    PreferencesStore restarted(m_Folder / "elsewhere.txt");
    int32_t level = 0;
    EXPECT_TRUE(restarted.GetInt("level", level));
    EXPECT_EQ(level, 7);
}

// What is not a regular file is written into, never blocking: a FIFO at the
// preferences' place that nobody reads refuses the save at once, and stays.
// The save runs in a child, whose alarm ends it should the save block (the
// test would hang otherwise); a save that refuses is done long before.
TEST_F(PlayerPrefsTest, AFifoNobodyReadsRefusesTheSaveAtOnce)
{
    ASSERT_TRUE(CreateDirectoryRecursive(m_Folder / "Preferences"));
    ASSERT_EQ(mkfifo(PrefsPath().c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        alarm(30);
        LogCapture log;
        PreferencesStore store(PrefsPath());
        store.SetInt("level", 7);
        const bool saved = store.Save();
        const int named =
            log.Count("Could not save the player preferences to " + PrefsPath() + ": " + std::strerror(ENXIO));
        _exit(saved ? 1 : named == 1 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the save blocked until signal " << WTERMSIG(status) << " ended it";
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 1 ? "the save did not refuse"
                                                                   : "the refusal did not name the FIFO's reason");
    struct stat place = {};
    ASSERT_EQ(lstat(PrefsPath().c_str(), &place), 0);
    EXPECT_TRUE(S_ISFIFO(place.st_mode)) << "the FIFO stays";
}

TEST_F(PlayerPrefsTest, TheDefaultFileLiesUnderThePlayerHome)
{
    SetPlayerHomeFolder(m_Folder.Path());
    InstallPlayerHome();
    EXPECT_EQ(GetDefaultPreferencesPath(), PrefsPath());
    // The folder is made by the first save.
    PreferencesStore store(GetDefaultPreferencesPath());
    store.SetInt("x", 1);
    EXPECT_TRUE(store.Save());
    EXPECT_TRUE(IsFileCreated(PrefsPath()));
    SetApplicationFolders(nullptr);
    SetPlayerHomeFolder("");

    // Without a host there is no home, so no file; saving says why.
    EXPECT_EQ(GetDefaultPreferencesPath(), "");
    PreferencesStore nowhere(GetDefaultPreferencesPath());
    nowhere.SetInt("x", 1);
    LogCapture log;
    EXPECT_FALSE(nowhere.Save());
    EXPECT_EQ(log.Count("there is no player home folder"), 1);
}
