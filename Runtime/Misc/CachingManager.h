#pragma once
// The asset-bundle disk cache. Downloaded bundles are kept under the player's
// Caches folder so that a later request for the same bundle file name and
// version loads from disk:
//
//   <Caches>/VeltoCache/Shared          the cache, with its "__info" file
//   <Caches>/VeltoCache/Shared/<key>    one entry: the container's files and "__info"
//   <Caches>/VeltoCache/Temp/<guid>     a download being written, with "__lock"
//
// A worker thread indexes the entries when the cache starts (and deletes
// those not used for the expiration delay); least recently used entries are
// evicted when space runs short. An entry is in use while any file below it
// is locked: a writer holds an exclusive lock on its "__lock" for its whole
// life, and every file this process has opened from an entry holds a shared
// lock until it is closed (AcquireCachedFileLock). Entries in use are never
// evicted, and a Temp folder whose "__lock" is held is never cleaned.
//
// Threads: the index (entries and bytes used) is shared by the worker, the
// loading thread, the web streams' decompression threads and the main thread
// under the cache's mutex. The worker flag is atomic and read without it.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern const char* const kCacheRootFolderName; // "VeltoCache"
extern const char* const kSharedCacheName; // "Shared"
extern const char* const kCacheTempFolderName; // "Temp"
extern const char* const kCacheInfoFileName; // "__info"
extern const char* const kCacheLockFileName; // "__lock"

// 150 days.
constexpr int64_t kDefaultCacheExpirationDelay = 12960000;
// The space limit: no limit in practice.
constexpr uint64_t kDefaultCacheMaximumBytes = 0x7fffffffffffffffull;

// Seconds since 1970.
int64_t GetCacheTimeNow();

// The cache root (<Caches>/VeltoCache) joined with `relative` (the root itself
// for an empty one). With create, the folder and its parents are made. Empty
// when there is no Caches folder or a folder cannot be made.
std::string GetCachePath(const std::string& relative, bool create);

// ---- "__info" files

// An entry's "__info": "-1", the last-used time, the number of files, then one
// name per line. Files are written to a temporary name and renamed.
std::string FormatEntryInfo(int64_t lastUsed, const std::vector<std::string>& files);
// Parses an entry's "__info" text. `lastUsed` gets the time line whenever the
// first number is negative and the line exists (0 otherwise). Answers whether
// the text is valid: first number negative, a time and a count line, and, when
// `files` is asked for, at least that many names, each of them a plain file
// name (not empty, no '/', no "..").
[[nodiscard]] bool ParseEntryInfo(const std::string& text, int64_t& lastUsed, std::vector<std::string>* files);
// Reads <folder>/__info; false when it is missing or not valid.
[[nodiscard]] bool ReadEntryInfo(const std::string& folder, int64_t& lastUsed, std::vector<std::string>* files);
// Writes <folder>/__info with the time (now when not given); the number of
// bytes written, 0 on failure.
size_t WriteEntryInfo(const std::string& folder, const std::vector<std::string>& files);
size_t WriteEntryInfo(const std::string& folder, const std::vector<std::string>& files, int64_t lastUsed);

// The cache's "__info": expiration time, 1, the oldest entry's last-used time.
std::string FormatCacheInfo(int64_t expirationTime, int64_t oldestLastUsed);
// `expirationTime` gets the first line whenever there is one. Valid with one
// line, or with three or more whose second number is at least 1.
[[nodiscard]] bool ParseCacheInfo(const std::string& text, int64_t& expirationTime);

// ---- The cache

struct BundleCacheEntry
{
    std::string folder;
    uint64_t size = 0;
    // The number after a last '@' in the folder name, 0 without one.
    int32_t version = 0;
    int64_t lastUsed = 0;
};

class BundleCache : private NonCopyable
{
public:
    BundleCache();
    // Stops and joins the worker.
    ~BundleCache();

    // Names the cache, reads its expiration time, empties the index and
    // starts the worker that indexes the cache folder.
    void Setup(const std::string& name);
    const std::string& GetName() const { return m_Name; }

    // GetCachePath of the cache's name joined with `relative`.
    std::string GetFolderPath(const std::string& relative, bool create) const;
    // The URL's file name (after its last '/', cut at the first '?'), with
    // "@<version>" for a version other than 0, as the SHA-1 digest of its
    // bytes in 40 lower-case hexadecimal digits.
    static std::string GetEntryKey(const std::string& url, int32_t version);

    // Evicts entries, least recently used first, until `bytes` fit below the
    // limit. Entries in use are skipped; entries whose folder is gone are
    // dropped. Whether the space is now free.
    bool ReserveSpace(uint64_t bytes);
    // Indexes a folder with its size; a folder not used for the expiration
    // delay is deleted instead (unless it is in use). A folder indexed before
    // is replaced.
    void AddEntry(const std::string& folder, uint64_t size);
    // Makes the entry the most recently used, with the time.
    void TouchEntry(const std::string& folder, int64_t time);

    uint64_t GetBytesUsed() const;
    uint64_t GetMaximumBytes() const { return m_MaximumBytes.load(std::memory_order_acquire); }
    // The limit minus the bytes used (0 when above).
    uint64_t GetFreeBytes() const;
    int64_t GetExpirationTime() const { return m_ExpirationTime.load(std::memory_order_acquire); }
    int64_t GetExpirationDelay() const { return m_ExpirationDelay; }
    // The index, least recently used first.
    std::vector<BundleCacheEntry> GetEntries() const;

    // The worker has indexed every entry (or was asked to stop).
    bool IsWorkerFinished() const { return m_WorkerFlag.load(std::memory_order_acquire); }
    // Waits for the worker to finish indexing.
    void WaitForWorker();
    // Asks the worker to stop early and joins it.
    void StopWorker();

    // Tests only: the limit is otherwise fixed, so eviction needs a smaller one.
    void SetMaximumBytesForTesting(uint64_t bytes) { m_MaximumBytes.store(bytes, std::memory_order_release); }
    // Tests only: while held, workers wait before indexing (a stop still ends
    // them), so the index can be seen incomplete.
    static void HoldIndexingForTesting(bool hold);

private:
    static void* WorkerEntry(void* userData);
    void ScanEntries();
    // Under the mutex.
    void WriteCacheInfoLocked();
    std::multimap<int64_t, BundleCacheEntry>::iterator FindEntryLocked(const std::string& folder);

    std::string m_Name;
    std::atomic<int64_t> m_ExpirationTime{0x7fffffff};
    uint64_t m_BytesUsed = 0;
    std::atomic<uint64_t> m_MaximumBytes{kDefaultCacheMaximumBytes};
    int64_t m_ExpirationDelay = kDefaultCacheExpirationDelay;
    Thread m_Worker;
    mutable Mutex m_Mutex;
    std::atomic<bool> m_WorkerFlag{false};
    // By last-used time; an entry inserted with the time of others goes after them.
    std::multimap<int64_t, BundleCacheEntry> m_Entries;
};

// A new folder named by a new GUID in <root>/Temp, created; empty on failure.
std::string CreateTempCacheFolder();
// Deletes every folder in <root>/Temp whose "__lock" is not held.
void CleanTempFolder();

// ---- Locks on files opened from entries

// Opens the file and holds a shared lock on it under `pathName` (the name the
// persistent manager knows it by) until ReleaseCachedFileLock. False when the
// file cannot be opened or locked.
bool AcquireCachedFileLock(const std::string& pathName, const std::string& realPath);
void ReleaseCachedFileLock(const std::string& pathName);
bool HasCachedFileLock(const std::string& pathName);

// ---- The caching manager

class CachingManager : private NonCopyable
{
public:
    CachingManager() = default;
    ~CachingManager();

    // Releases a previous cache (stopping its worker), creates "Shared",
    // cleans the Temp folder and enables caching. Installs the disk-cache
    // variant of the web streams.
    void Init();
    // Holders keep the cache alive: a stream writing into it or a load
    // reading from it outlives a later Init.
    std::shared_ptr<BundleCache> GetCurrentCache() const;
    bool GetEnabled() const { return m_Enabled.load(std::memory_order_acquire); }
    void SetEnabled(bool enabled) { m_Enabled.store(enabled, std::memory_order_release); }

private:
    void CreateCache(const std::string& name);

    mutable std::mutex m_CacheMutex;
    std::shared_ptr<BundleCache> m_Cache;
    std::atomic<bool> m_Enabled{false};
};

// Created (and initialised) on first use.
CachingManager& GetCachingManager();
// Stops the worker and deletes the manager; the next GetCachingManager makes a
// new one (a new player home in tests, shutdown).
void DestroyCachingManager();
