// The asset-bundle disk cache on its own: entry keys, the "__info" formats,
// indexing on the worker, cleaning Temp, eviction with entries in use (held
// by another process or by this one), and the web stream's disk-cache writer.
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/CompressedFileStream.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Tests/Cache/CacheTestSupport.h"
#include "Tools/DataBuilder/ContainerPacker.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
std::string Sha1(const std::string& text)
{
    return ComputeSHA1Hash(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string ReadText(const std::string& path)
{
    std::string text;
    EXPECT_TRUE(ReadTextFile(text, path)) << path;
    return text;
}

std::vector<std::string> Listing(const std::string& folder)
{
    std::set<std::string> entries;
    (void)ListDirectory(folder, entries); // a folder that is gone lists as empty
    std::vector<std::string> names;
    for (const std::string& entry : entries)
        names.push_back(GetPathFileName(entry));
    return names;
}

std::vector<uint8_t> Container(const std::vector<ContainerFile>& files)
{
    std::vector<uint8_t> container;
    std::string error;
    EXPECT_TRUE(PackContainer(files, {}, ContainerOptions(), container, &error)) << error;
    return container;
}

// Feeds the whole container to a stream that stores into the cache and waits
// for it; answers the stream's error (null on success).
std::string StoreThroughStream(const std::string& url, int32_t version, const std::vector<uint8_t>& container)
{
    VeltoWebStream* stream = new VeltoWebStream(url.c_str(), version);
    stream->Retain();
    stream->FeedDownloadData(container.data(), container.size(), true);
    stream->WaitForDecompressionAndUpdate();
    const char* error = stream->GetError();
    std::string result = error ? error : "";
    if (result.empty())
    {
        EXPECT_TRUE(stream->IsReady());
    }
    stream->Release();
    return result;
}

const std::vector<ContainerFile>& TwoFiles()
{
    // The first spans several decoder output chunks.
    static const std::vector<ContainerFile> files = {{"CustomAssetBundle-big", PatternBytes(600000, 3)},
                                                     {"small.resource", PatternBytes(1000, 9)}};
    return files;
}
} // namespace

TEST(BundleCacheKeys, FileNameCutAtTheQueryWithTheVersionAfterAnAt)
{
    struct Case
    {
        const char* url;
        int32_t version;
        const char* keyText;
    } cases[] = {
        {"http://host/bundles/level.velto3d", 0, "level.velto3d"},
        {"http://host/bundles/level.velto3d?session=4", 0, "level.velto3d"},
        {"http://other/x/level.velto3d", 3, "level.velto3d@3"},
        {"http://host/bundles/level.velto3d?v=1", -2, "level.velto3d@-2"},
        {"plain", 0, "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BundleCache::GetEntryKey(c.url, c.version), Sha1(c.keyText)) << c.url;
    EXPECT_NE(BundleCache::GetEntryKey("http://h/a.velto3d", 0), BundleCache::GetEntryKey("http://h/a.velto3d", 3));
    EXPECT_EQ(BundleCache::GetEntryKey("http://h/a.velto3d", 0).size(), 40u);
}

TEST(BundleCacheInfo, EntryInfoValidityTimeAndNames)
{
    struct Case
    {
        const char* text;
        bool validWithoutNames;
        bool validWithNames;
        int64_t time;
        size_t names;
    } cases[] = {
        {"-1\n1700000000\n2\nCAB-a\nCAB-b\n", true, true, 1700000000, 2},
        {"-1\n\n1700000000\n\n1\nCAB-a\nextra\n", true, true, 1700000000, 1}, // empty lines skipped
        {"-1\n5000000000\n0\n", true, true, 5000000000, 0}, // beyond 32 bits
        {"-1\n12\n3\nCAB-a\n", true, false, 12, 0}, // too few names
        {"-1\n12\n", false, false, 12, 0}, // no count line
        {"-1\n", false, false, 0, 0},
        {"1\n12\n1\nCAB-a\n", false, false, 0, 0}, // first number not negative
        {"", false, false, 0, 0},
        {"-1\n12\n-1\n", true, false, 12, 0}, // negative count
        {"-1\n12\n1\n../escape\n", true, false, 12, 0}, // names become paths
        {"-1\n12\n1\nsub/file\n", true, false, 12, 0},
        {"-1\n12\n2\nCAB-a\n..\n", true, false, 12, 0},
        {"-1\n12\n1\n__lock\n", true, false, 12, 0},
    };
    for (const Case& c : cases)
    {
        int64_t time = -5;
        EXPECT_EQ(ParseEntryInfo(c.text, time, nullptr), c.validWithoutNames) << c.text;
        EXPECT_EQ(time, c.time) << c.text;
        std::vector<std::string> names{"stale"};
        EXPECT_EQ(ParseEntryInfo(c.text, time, &names), c.validWithNames) << c.text;
        EXPECT_EQ(names.size(), c.names) << c.text;
    }

    EXPECT_EQ(FormatEntryInfo(1700000000, {"CAB-a", "CAB-b"}), "-1\n1700000000\n2\nCAB-a\nCAB-b\n");
    EXPECT_EQ(FormatEntryInfo(5000000000, {}), "-1\n5000000000\n0\n");
}

TEST(BundleCacheInfo, CacheInfoValidityAndExpiration)
{
    struct Case
    {
        const char* text;
        bool valid;
        int64_t expiration;
    } cases[] = {
        {"1800000000\n", true, 1800000000},
        {"1800000000\n1\n", false, 1800000000},
        {"1800000000\n1\n0\n", true, 1800000000},
        {"1800000000\n0\n0\n", false, 1800000000},
        {"6000000000\n2\n5\nmore\n", true, 6000000000},
        {"", false, -7},
    };
    for (const Case& c : cases)
    {
        int64_t expiration = -7;
        EXPECT_EQ(ParseCacheInfo(c.text, expiration), c.valid) << c.text;
        EXPECT_EQ(expiration, c.expiration) << c.text;
    }
    EXPECT_EQ(FormatCacheInfo(1800000000, 0), "1800000000\n1\n0\n");
    EXPECT_EQ(FormatCacheInfo(6000000000, 12), "6000000000\n1\n12\n");
}

TEST(BundleCacheIndexing, EntriesByLastUseExpiredOnesDeletedAndTheCacheInfoWritten)
{
    CacheHome home;
    const int64_t now = GetCacheTimeNow();
    const int64_t day = 86400;
    const std::string recent = MakeCacheEntry(home, "recent", now - day, {{"a", 100}, {"b", 20}});
    const std::string older = MakeCacheEntry(home, "older@7", now - 10 * day, {{"a", 300}});
    const std::string expired = MakeCacheEntry(home, "expired", now - 151 * day, {{"a", 50}});
    const std::string noInfo = MakeCacheEntry(home, "noinfo", -1, {{"a", 40}});
    WriteRawFile(JoinPath(home.Shared(), "__info"), "1900000000\n");

    BundleCache& cache = *GetCachingManager().GetCurrentCache();
    EXPECT_EQ(cache.GetExpirationTime(), 1900000000);
    cache.WaitForWorker();
    EXPECT_TRUE(cache.IsWorkerFinished());

    EXPECT_FALSE(IsDirectoryCreated(expired));
    std::vector<BundleCacheEntry> entries = cache.GetEntries();
    ASSERT_EQ(entries.size(), 3u);
    // No readable "__info": last-used time 0, the first to go.
    EXPECT_EQ(entries[0].folder, noInfo);
    EXPECT_EQ(entries[0].lastUsed, 0);
    EXPECT_EQ(entries[1].folder, older);
    EXPECT_EQ(entries[1].version, 7);
    EXPECT_EQ(entries[2].folder, recent);
    EXPECT_EQ(entries[2].lastUsed, now - day);
    const uint64_t recentSize = 120 + GetFileLength(JoinPath(recent, "__info"));
    EXPECT_EQ(entries[2].size, recentSize);
    EXPECT_EQ(cache.GetBytesUsed(), entries[0].size + entries[1].size + entries[2].size);
    EXPECT_EQ(entries[0].size, 40u);

    EXPECT_EQ(ReadText(JoinPath(home.Shared(), "__info")), "1900000000\n1\n0\n");

    // Touching makes an entry the most recent.
    cache.TouchEntry(noInfo, now);
    entries = cache.GetEntries();
    EXPECT_EQ(entries.back().folder, noInfo);
    EXPECT_EQ(entries.back().lastUsed, now);
}

TEST(BundleCacheTemp, StartDeletesTempFoldersWhoseLockIsNotHeld)
{
    CacheHome home;
    const std::string stale = home.Temp() + "/stale";
    const std::string noLock = home.Temp() + "/nolock";
    const std::string otherProcess = home.Temp() + "/writing-elsewhere";
    const std::string thisProcess = home.Temp() + "/writing-here";
    for (const std::string& folder : {stale, noLock, otherProcess, thisProcess})
    {
        ASSERT_TRUE(CreateDirectoryRecursive(folder));
        WriteRawFile(folder + "/CAB-part", "bytes");
    }
    for (const std::string& folder : {stale, otherProcess, thisProcess})
        WriteRawFile(folder + "/__lock", "");

    ChildProcessLock child(otherProcess + "/__lock");
    ASSERT_TRUE(child.IsLocked());
    File held;
    ASSERT_TRUE(held.Open(thisProcess + "/__lock", kWritePermission));
    ASSERT_TRUE(held.Lock(kFileLockExclusive, false));

    GetCachingManager().GetCurrentCache()->WaitForWorker();
    EXPECT_FALSE(IsDirectoryCreated(stale));
    EXPECT_FALSE(IsDirectoryCreated(noLock));
    EXPECT_TRUE(IsFileCreated(otherProcess + "/CAB-part"));
    EXPECT_TRUE(IsFileCreated(thisProcess + "/CAB-part"));

    // Once the writers let go, the next start cleans them up.
    child.Release();
    held.Close();
    CleanTempFolder();
    EXPECT_EQ(Listing(home.Temp()), std::vector<std::string>());
}

TEST(BundleCacheEviction, LeastRecentlyUsedFirstSkippingEntriesInUse)
{
    CacheHome home;
    // Used over the last days, a first; times of one length, so the entries are of one size.
    const int64_t start = GetCacheTimeNow() - 5 * 86400;
    const std::string a = MakeCacheEntry(home, "a", start + 100, {{"CAB-a", 1000}});
    const std::string b = MakeCacheEntry(home, "b", start + 200, {{"CAB-b", 1000}});
    const std::string c = MakeCacheEntry(home, "c", start + 300, {{"CAB-c", 1000}});
    const std::string d = MakeCacheEntry(home, "d", start + 400, {{"CAB-d", 1000}});
    const std::string e = MakeCacheEntry(home, "e", start + 500, {{"CAB-e", 1000}});
    // b: a bundle another player has open; d: one this process has open.
    ChildProcessLock otherPlayer(b + "/CAB-b");
    ASSERT_TRUE(otherPlayer.IsLocked());
    ASSERT_TRUE(AcquireCachedFileLock("CAB-d", d + "/CAB-d"));

    BundleCache& cache = *GetCachingManager().GetCurrentCache();
    cache.WaitForWorker();
    ASSERT_EQ(cache.GetEntries().size(), 5u);
    const uint64_t entrySize = cache.GetEntries()[0].size;
    // Room for the five entries and nothing more.
    cache.SetMaximumBytesForTesting(5 * entrySize);
    EXPECT_EQ(cache.GetFreeBytes(), 0u);

    // Two entries' worth: a goes, b is skipped, c goes.
    EXPECT_TRUE(cache.ReserveSpace(2 * entrySize));
    EXPECT_FALSE(IsDirectoryCreated(a));
    EXPECT_TRUE(IsDirectoryCreated(b));
    EXPECT_FALSE(IsDirectoryCreated(c));
    EXPECT_TRUE(IsDirectoryCreated(d));
    EXPECT_TRUE(IsDirectoryCreated(e));
    EXPECT_EQ(cache.GetBytesUsed(), 3 * entrySize);

    // More than can be freed: e goes, the two in use stay, and it fails.
    EXPECT_FALSE(cache.ReserveSpace(4 * entrySize));
    EXPECT_TRUE(IsDirectoryCreated(b));
    EXPECT_TRUE(IsDirectoryCreated(d));
    EXPECT_FALSE(IsDirectoryCreated(e));
    EXPECT_EQ(cache.GetBytesUsed(), 2 * entrySize);

    // Entries whose folder vanished are dropped; released ones can go.
    otherPlayer.Release();
    ReleaseCachedFileLock("CAB-d");
    DeleteFileOrDirectory(d);
    EXPECT_TRUE(cache.ReserveSpace(5 * entrySize));
    EXPECT_FALSE(IsDirectoryCreated(b));
    EXPECT_EQ(cache.GetBytesUsed(), 0u);
    EXPECT_TRUE(cache.GetEntries().empty());
}

// Without the host's folders there is no cache: a download meant for it is
// refused with the cache's message, and nothing is written in place of the
// Caches folder (under the base folder).
TEST(BundleCacheWriter, WithoutPlayerFoldersNothingIsCached)
{
    TempFolder base;
    const std::string previousBase = GetBaseFolder();
    SetBaseFolder(base.Path());
    DestroyCachingManager();
    SetApplicationFolders(nullptr);

    BundleCache& cache = *GetCachingManager().GetCurrentCache();
    cache.WaitForWorker();
    EXPECT_EQ(cache.GetFolderPath(std::string(), true), "");
    EXPECT_EQ(CreateTempCacheFolder(), "");
    EXPECT_EQ(StoreThroughStream("http://host/b/level.velto3d", 0, Container(TwoFiles())),
              "The asset bundle disk cache is not available.");
    EXPECT_TRUE(cache.GetEntries().empty());
    EXPECT_EQ(Listing(base.Path()), std::vector<std::string>());

    DestroyCachingManager();
    SetBaseFolder(previousBase);
}

TEST(BundleCacheWriter, AStoredDownloadBecomesAnEntryPerVersion)
{
    CacheHome home;
    BundleCache& cache = *GetCachingManager().GetCurrentCache();
    cache.WaitForWorker();
    const std::vector<uint8_t> container = Container(TwoFiles());

    testing::internal::CaptureStdout();
    EXPECT_EQ(StoreThroughStream("http://host/b/level.velto3d?x=1", 0, container), "");
    EXPECT_EQ(StoreThroughStream("http://host/b/level.velto3d", 3, container), "");
    const std::string console = testing::internal::GetCapturedStdout();

    const std::string entry0 = JoinPath(home.Shared(), Sha1("level.velto3d"));
    const std::string entry3 = JoinPath(home.Shared(), Sha1("level.velto3d@3"));
    EXPECT_NE(console.find("http://host/b/level.velto3d?x=1 cached to " + entry0 + "\n"), std::string::npos) << console;
    EXPECT_NE(console.find("http://host/b/level.velto3d cached to " + entry3 + "\n"), std::string::npos);

    for (const std::string& entry : {entry0, entry3})
    {
        EXPECT_EQ(Listing(entry), (std::vector<std::string>{"CustomAssetBundle-big", "__info", "small.resource"}));
        std::vector<uint8_t> big(600000);
        EXPECT_TRUE(ReadFileBytes(JoinPath(entry, "CustomAssetBundle-big"), big.data(), big.size()));
        EXPECT_EQ(big, TwoFiles()[0].bytes);
        EXPECT_EQ(GetFileLength(JoinPath(entry, "small.resource")), 1000);
        int64_t time = 0;
        std::vector<std::string> names;
        EXPECT_TRUE(ReadEntryInfo(entry, time, &names));
        EXPECT_EQ(names, (std::vector<std::string>{"CustomAssetBundle-big", "small.resource"}));
        EXPECT_GT(time, 0);
    }
    EXPECT_EQ(Listing(home.Temp()), std::vector<std::string>());

    const uint64_t entrySize = 601000 + GetFileLength(JoinPath(entry0, "__info"));
    EXPECT_EQ(cache.GetBytesUsed(), 2 * entrySize);
    // Storing the same bundle again replaces the entry; it is counted once.
    EXPECT_EQ(StoreThroughStream("http://elsewhere/level.velto3d", 0, container), "");
    EXPECT_EQ(cache.GetEntries().size(), 2u);
    EXPECT_EQ(cache.GetBytesUsed(), 2 * entrySize);
    EXPECT_EQ(cache.GetEntries().back().folder, entry0);
}

TEST(BundleCacheWriter, NoSpaceOrAnEntryInUseFailsTheStreamAndLeavesNoTempFolder)
{
    CacheHome home;
    const std::string key = BundleCache::GetEntryKey("http://host/level.velto3d", 0);
    const std::string existing = MakeCacheEntry(home, key, GetCacheTimeNow(), {{"CustomAssetBundle-big", 10}});
    BundleCache& cache = *GetCachingManager().GetCurrentCache();
    cache.WaitForWorker();
    const std::vector<uint8_t> container = Container(TwoFiles());

    // The one entry is open in this process, so nothing can be evicted.
    ASSERT_TRUE(AcquireCachedFileLock("CustomAssetBundle-big", existing + "/CustomAssetBundle-big"));
    cache.SetMaximumBytesForTesting(cache.GetBytesUsed() + 1000);
    EXPECT_EQ(StoreThroughStream("http://host/other.velto3d", 0, container),
              "Not enough space in cache to write file.");
    EXPECT_EQ(Listing(home.Temp()), std::vector<std::string>());
    EXPECT_TRUE(IsDirectoryCreated(existing));

    // With room, the stream still may not replace the entry in use.
    cache.SetMaximumBytesForTesting(kDefaultCacheMaximumBytes);
    EXPECT_EQ(StoreThroughStream("http://host/level.velto3d", 0, container), "Couldn't remove existing cached file.");
    EXPECT_EQ(Listing(home.Temp()), std::vector<std::string>());
    EXPECT_EQ(GetFileLength(existing + "/CustomAssetBundle-big"), 10);

    // Released, it is replaced.
    ReleaseCachedFileLock("CustomAssetBundle-big");
    EXPECT_EQ(StoreThroughStream("http://host/level.velto3d", 0, container), "");
    EXPECT_EQ(GetFileLength(existing + "/CustomAssetBundle-big"), 600000);
}

TEST(BundleCacheWriter, AWritersFolderSurvivesCleaningUntilTheWriterGoes)
{
    CacheHome home;
    std::shared_ptr<BundleCache> cache = GetCachingManager().GetCurrentCache();
    cache->WaitForWorker();
    std::unique_ptr<CompressedFileStreamDiskCache> writer(
        new CompressedFileStreamDiskCache("http://host/level.velto3d", 0, cache));
    ASSERT_TRUE(writer->IsReadyToWrite());
    const std::string folder = writer->GetTempFolder();
    EXPECT_EQ(GetPathDirectory(folder), home.Temp());
    EXPECT_EQ(GetPathFileName(folder).size(), 32u);
    EXPECT_TRUE(IsFileOrDirectoryInUse(JoinPath(folder, "__lock")));

    // Another player starting now leaves it alone.
    CleanTempFolder();
    EXPECT_TRUE(IsDirectoryCreated(folder));
    // Never committed: the writer takes its folder with it.
    writer.reset();
    EXPECT_FALSE(IsDirectoryCreated(folder));
}
