/*
 * Keeps downloaded bundles on disk and tracks them in an in-memory index that is rebuilt at each
 * start. Setup clears the index and starts a worker that measures each entry folder and passes it
 * to AddEntry, which either indexes the folder or deletes it as expired. ReserveSpace then evicts
 * from the old end of that time-ordered index. The index and its byte total change together under
 * the cache's mutex, while the atomic worker flag carries both the stop request and the end of
 * indexing. CachingManager publishes a cache after its Setup and hands it out as a shared pointer,
 * so streams can outlive a replacement. File locks, held in a separate process-wide table, mark
 * entries as in use.
 */
#include "Runtime/Misc/CachingManager.h"

#include "Runtime/Misc/CompressedFileStream.h"
#include "Runtime/Misc/VeltoWebStream.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cinttypes>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

// These names are part of the layout on disk: after a change, folders and info files written under
// the old names are no longer found.
const char* const kCacheRootFolderName = "VeltoCache";
const char* const kSharedCacheName = "Shared";
const char* const kCacheTempFolderName = "Temp";
const char* const kCacheInfoFileName = "__info";
const char* const kCacheLockFileName = "__lock";

namespace
{
// Numbers in "__info" files: decimal, as many digits as there are; an
// unreadable line reads as 0, as atoi would.
int64_t ParseNumber(const std::string& line)
{
    return std::strtoll(line.c_str(), nullptr, 10);
}

// Everything below the path, whatever the listing would skip, links not followed.
uint64_t TotalFileSize(const std::string& path)
{
    // lstat describes a link itself, so a link is neither a regular file nor a directory here and
    // counts 0. This also keeps a link to a parent folder from causing endless recursion.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return static_cast<uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode))
        return 0;
    uint64_t total = 0;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return 0;
    while (dirent* entry = readdir(dir))
    {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        total += TotalFileSize(JoinPath(path, entry->d_name));
    }
    closedir(dir);
    return total;
}

int32_t VersionOfFolder(const std::string& folder)
{
    const std::string name = GetPathFileName(folder);
    // The last '@' counts: "a@b@12" gives 12. A name made by GetEntryKey has only hexadecimal
    // digits, so it gives 0; its version went into the hash.
    const size_t at = name.rfind('@');
    if (at == std::string::npos)
        return 0;
    return static_cast<int32_t>(std::atoi(name.c_str() + at + 1));
}

bool ReadWholeFile(const std::string& path, std::string& text)
{
    if (!IsFileCreated(path))
        return false;
    return ReadTextFile(text, path);
}
} // namespace

int64_t GetCacheTimeNow()
{
    return static_cast<int64_t>(std::time(nullptr));
}

std::string GetCachePath(const std::string& relative, bool create)
{
    const std::string caches = GetCachesPath();
    // Without a Caches folder a relative path would land in the data folder.
    if (caches.empty())
        return std::string();
    std::string path = JoinPath(JoinPath(caches, kCacheRootFolderName), relative);
    if (create && !CreateDirectoryRecursive(path))
        return std::string();
    return path;
}

// ---- "__info" files

std::string FormatEntryInfo(int64_t lastUsed, const std::vector<std::string>& files)
{
    // For time 1000 and the files "a" and "b" the lines are -1, 1000, 2, a, b. ParseEntryInfo
    // rejects a text whose first number is not negative.
    std::string text = FormatString("-1\n%" PRId64 "\n%d\n", lastUsed, static_cast<int>(files.size()));
    for (const std::string& name : files)
    {
        text += name;
        text += '\n';
    }
    return text;
}

bool ParseEntryInfo(const std::string& text, int64_t& lastUsed, std::vector<std::string>* files)
{
    lastUsed = 0;
    if (files)
        files->clear();
    const std::vector<std::string> lines = SplitString(text, '\n');
    if (lines.empty() || ParseNumber(lines[0]) >= 0)
        return false;
    // The time is taken before the remaining checks, so a text cut off after its second line still
    // yields it although the result is false.
    if (lines.size() >= 2)
        lastUsed = ParseNumber(lines[1]);
    if (lines.size() < 3)
        return false;
    // Without a list to fill, neither the count nor the names are checked, so true says less here
    // than with a list.
    if (!files)
        return true;
    const int64_t count = ParseNumber(lines[2]);
    // At least three lines exist here, so the subtraction cannot wrap. With five lines there is
    // room for two names, and a count of 3 is refused before any name is read.
    if (count < 0 || static_cast<uint64_t>(count) > lines.size() - 3)
        return false;
    for (int64_t i = 0; i < count; ++i)
    {
        const std::string& name = lines[static_cast<size_t>(3 + i)];
        // The names become paths inside the entry folder.
        if (!IsValidWebStreamFileName(name) || !IsSafeFileName(name))
        {
            // One bad name empties the list, so a caller never gets part of it; lastUsed keeps the
            // time already read.
            files->clear();
            return false;
        }
        files->push_back(name);
    }
    return true;
}

bool ReadEntryInfo(const std::string& folder, int64_t& lastUsed, std::vector<std::string>* files)
{
    lastUsed = 0;
    std::string text;
    // When the file cannot be read, lastUsed is 0 but `files` is left as it was; a text that fails
    // to parse leaves it empty.
    if (!ReadWholeFile(JoinPath(folder, kCacheInfoFileName), text))
        return false;
    return ParseEntryInfo(text, lastUsed, files);
}

size_t WriteEntryInfo(const std::string& folder, const std::vector<std::string>& files)
{
    return WriteEntryInfo(folder, files, GetCacheTimeNow());
}

size_t WriteEntryInfo(const std::string& folder, const std::vector<std::string>& files, int64_t lastUsed)
{
    const std::string text = FormatEntryInfo(lastUsed, files);
    if (!WriteBytesToFile(text.data(), text.size(), JoinPath(folder, kCacheInfoFileName)))
        return 0;
    // The text starts with "-1" and so is never empty, which leaves 0 free to mean failure.
    return text.size();
}

std::string FormatCacheInfo(int64_t expirationTime, int64_t oldestLastUsed)
{
    return FormatString("%" PRIu64 "\n%d\n%" PRIu64 "\n", static_cast<uint64_t>(expirationTime), 1,
                        static_cast<uint64_t>(oldestLastUsed));
}

bool ParseCacheInfo(const std::string& text, int64_t& expirationTime)
{
    const std::vector<std::string> lines = SplitString(text, '\n');
    if (!lines.empty())
        expirationTime = ParseNumber(lines[0]);
    // One line is enough, but exactly two lines are not valid, although expirationTime has been
    // set by then.
    if (lines.size() == 1)
        return true;
    return lines.size() >= 3 && ParseNumber(lines[1]) >= 1;
}

// ---- BundleCache

BundleCache::BundleCache() = default;

BundleCache::~BundleCache()
{
    // The worker must be joined before the members go: the index and its mutex are declared after
    // the thread and would be destroyed before it.
    StopWorker();
}

void BundleCache::Setup(const std::string& name)
{
    // The old worker reads m_Name without a lock, so it has to end before the name changes.
    StopWorker();
    m_Name = name;
    // The default is now plus the delay: at 1700000000 it is 1712960000. It stays when there is no
    // info file to read.
    m_ExpirationTime.store(GetCacheTimeNow() + m_ExpirationDelay, std::memory_order_release);
    std::string text;
    const std::string folder = GetFolderPath(std::string(), false);
    if (!folder.empty() && ReadWholeFile(JoinPath(folder, kCacheInfoFileName), text))
    {
        int64_t expiration = GetExpirationTime();
        // The first line is taken even from a text that is not valid otherwise.
        (void)ParseCacheInfo(text, expiration);
        m_ExpirationTime.store(expiration, std::memory_order_release);
    }
    // StopWorker left the flag true. It must be cleared before the new worker starts, or the scan
    // would stop at the first folder and IsWorkerFinished would answer true at once.
    m_WorkerFlag.store(false, std::memory_order_release);
    {
        MutexLocker lock(m_Mutex);
        m_BytesUsed = 0;
        m_Entries.clear();
    }
    m_Worker.Run(&BundleCache::WorkerEntry, this);
}

std::string BundleCache::GetFolderPath(const std::string& relative, bool create) const
{
    return GetCachePath(JoinPath(m_Name, relative), create);
}

// The version is part of the hashed text, so each version gets a folder of its own:
// "b/level.bundle?x=1" with version 3 hashes "level.bundle@3", and with version 0 just
// "level.bundle".
std::string BundleCache::GetEntryKey(const std::string& url, int32_t version)
{
    std::string name = GetPathFileName(url);
    const size_t query = name.find('?');
    if (query != std::string::npos)
        name.resize(query);
    if (version != 0)
        name += FormatString("@%d", version);
    return ComputeSHA1Hash(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

namespace
{
// Shared by all caches in the process, so a hold also stops workers that are started later.
std::mutex gIndexingHoldMutex;
std::condition_variable gIndexingHoldChanged;
bool gIndexingHeld = false;
} // namespace

void BundleCache::HoldIndexingForTesting(bool hold)
{
    {
        std::lock_guard<std::mutex> lock(gIndexingHoldMutex);
        gIndexingHeld = hold;
    }
    gIndexingHoldChanged.notify_all();
}

void* BundleCache::WorkerEntry(void* userData)
{
    static_cast<BundleCache*>(userData)->ScanEntries();
    return nullptr;
}

void BundleCache::ScanEntries()
{
    {
        std::unique_lock<std::mutex> lock(gIndexingHoldMutex);
        // The predicate tests the stop flag too; otherwise StopWorker would wait forever for a
        // held worker.
        gIndexingHoldChanged.wait(lock,
                                  [this] { return !gIndexingHeld || m_WorkerFlag.load(std::memory_order_acquire); });
    }
    std::set<std::string> listing;
    const std::string folder = GetFolderPath(std::string(), false);
    if (!folder.empty())
        (void)ListDirectory(folder, listing); // a folder that cannot be read lists nothing to index
    // The folders are walked without the mutex, which AddEntry takes for one entry at a time, so
    // other threads can use the index during a long scan.
    for (const std::string& path : listing)
    {
        if (m_WorkerFlag.load(std::memory_order_acquire))
            break;
        if (IsDirectoryCreated(path))
            AddEntry(path, TotalFileSize(path));
    }
    // Reached after an early stop as well; the oldest time written then covers just the entries
    // indexed so far.
    MutexLocker lock(m_Mutex);
    WriteCacheInfoLocked();
    m_WorkerFlag.store(true, std::memory_order_release);
}

void BundleCache::WriteCacheInfoLocked()
{
    const std::string folder = GetFolderPath(std::string(), true);
    if (folder.empty())
        return;
    // The map is ordered by last-used time, so its first key is the oldest; an empty index writes
    // 0.
    const int64_t oldest = m_Entries.empty() ? 0 : m_Entries.begin()->first;
    const std::string text = FormatCacheInfo(GetExpirationTime(), oldest);
    // Best effort: the write is atomic, so a failure leaves the previous file (or none) for the next start.
    (void)WriteBytesToFile(text.data(), text.size(), JoinPath(folder, kCacheInfoFileName));
}

void BundleCache::WaitForWorker()
{
    m_Worker.WaitForExit(false);
}

void BundleCache::StopWorker()
{
    // The flag is set first, then the mutex is taken and released. A worker that saw the old flag
    // holds that mutex until it sleeps, so the notification after the block cannot fall between
    // its test and its wait.
    m_WorkerFlag.store(true, std::memory_order_release);
    {
        // Wakes a worker held before indexing.
        std::lock_guard<std::mutex> lock(gIndexingHoldMutex);
    }
    gIndexingHoldChanged.notify_all();
    m_Worker.WaitForExit(true);
}

// The map is keyed by time, not folder, so this is a linear search. The caller holds the mutex and
// must keep it while using the iterator.
std::multimap<int64_t, BundleCacheEntry>::iterator BundleCache::FindEntryLocked(const std::string& folder)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->second.folder == folder)
            return it;
    }
    return m_Entries.end();
}

void BundleCache::AddEntry(const std::string& folder, uint64_t size)
{
    int64_t lastUsed = 0;
    (void)ReadEntryInfo(folder, lastUsed, nullptr); // an entry without readable info keeps lastUsed 0: not expired
    // At time 20000000 with the default delay the limit is 7040000: an entry last used at 7000000
    // is deleted, one used at exactly 7040000 stays. The disk work here is done before the mutex
    // is taken.
    if (lastUsed > 0 && lastUsed < GetCacheTimeNow() - m_ExpirationDelay && !IsFileOrDirectoryInUse(folder))
    {
        DeleteFileOrDirectory(folder);
        MutexLocker lock(m_Mutex);
        auto existing = FindEntryLocked(folder);
        if (existing != m_Entries.end())
        {
            m_BytesUsed -= existing->second.size;
            m_Entries.erase(existing);
        }
        return;
    }

    BundleCacheEntry entry;
    entry.folder = folder;
    entry.size = size;
    entry.version = VersionOfFolder(folder);
    entry.lastUsed = lastUsed;
    MutexLocker lock(m_Mutex);
    // A replaced entry, or one the worker finds after its writer added it,
    // must not count twice.
    auto existing = FindEntryLocked(folder);
    if (existing != m_Entries.end())
    {
        m_BytesUsed -= existing->second.size;
        m_Entries.erase(existing);
    }
    m_BytesUsed += size;
    m_Entries.insert(std::make_pair(lastUsed, std::move(entry)));
}

void BundleCache::TouchEntry(const std::string& folder, int64_t time)
{
    MutexLocker lock(m_Mutex);
    auto it = FindEntryLocked(folder);
    if (it == m_Entries.end())
        return;
    // A map key cannot be changed in place, so the entry is moved out, erased and inserted again
    // under the new time. Only the index changes; the entry's info file is not written here.
    BundleCacheEntry entry = std::move(it->second);
    m_Entries.erase(it);
    entry.lastUsed = time;
    m_Entries.insert(std::make_pair(time, std::move(entry)));
}

bool BundleCache::ReserveSpace(uint64_t bytes)
{
    MutexLocker lock(m_Mutex);
    const uint64_t maximum = GetMaximumBytes();
    // The first test keeps the unsigned subtraction from wrapping when the use is above the limit.
    // With a limit of 100, 70 used and 40 wanted, only 30 are free; evicting an entry of 20 leaves
    // 50 free, which fits.
    auto fits = [&] { return m_BytesUsed <= maximum && maximum - m_BytesUsed >= bytes; };
    for (auto it = m_Entries.begin(); !fits() && it != m_Entries.end();)
    {
        const std::string& folder = it->second.folder;
        const bool gone = !IsDirectoryCreated(folder);
        // An entry leaves the index only when its folder is gone or was deleted. If the deletion
        // fails, its bytes stay counted and the loop goes on to the next older-to-newer entry.
        if (gone || (!IsFileOrDirectoryInUse(folder) && DeleteFileOrDirectory(folder)))
        {
            m_BytesUsed -= it->second.size;
            it = m_Entries.erase(it);
        }
        else
        {
            ++it;
        }
    }
    return fits();
}

uint64_t BundleCache::GetBytesUsed() const
{
    MutexLocker lock(m_Mutex);
    return m_BytesUsed;
}

uint64_t BundleCache::GetFreeBytes() const
{
    // The limit and the use are read one after the other, so the result is only a snapshot;
    // ReserveSpace does its check and eviction under one lock.
    const uint64_t maximum = GetMaximumBytes();
    const uint64_t used = GetBytesUsed();
    return used >= maximum ? 0 : maximum - used;
}

// Returns copies, so the caller can go through them without the mutex while the index changes.
std::vector<BundleCacheEntry> BundleCache::GetEntries() const
{
    MutexLocker lock(m_Mutex);
    std::vector<BundleCacheEntry> entries;
    for (const auto& item : m_Entries)
        entries.push_back(item.second);
    return entries;
}

// ---- Temp folder

std::string CreateTempCacheFolder()
{
    GUID guid;
    CreateGUID(guid);
    return GetCachePath(JoinPath(kCacheTempFolderName, GUIDToString(guid)), true);
}

void CleanTempFolder()
{
    const std::string temp = GetCachePath(kCacheTempFolderName, false);
    if (temp.empty())
        return;
    std::set<std::string> listing;
    (void)ListDirectory(temp, listing); // a folder that cannot be read has nothing to clean
    for (const std::string& path : listing)
    {
        if (!IsDirectoryCreated(path))
            continue;
        const std::string lock = JoinPath(path, kCacheLockFileName);
        // A folder without a lock file counts as abandoned and is deleted.
        if (IsFileCreated(lock) && IsFileOrDirectoryInUse(lock))
            continue;
        DeleteFileOrDirectory(path);
    }
}

// ---- Locks on files opened from entries

namespace
{
struct CachedFileLocks
{
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<File>> files;
};

CachedFileLocks& GetCachedFileLocks()
{
    // Lives to the end of the process: bundles may be unloaded by static destructors.
    static CachedFileLocks* locks = new CachedFileLocks();
    return *locks;
}
} // namespace

bool AcquireCachedFileLock(const std::string& pathName, const std::string& realPath)
{
    // The file is opened and locked before the table's mutex is taken, so a wait for the file lock
    // does not hold up other users of the table.
    std::unique_ptr<File> file(new File());
    if (!file->Open(realPath, kReadPermission, kSilentReturnOnOpenFail))
        return false;
    // Waits: another player's in-use probe holds its exclusive lock only for a moment.
    if (!file->Lock(kFileLockShared, true))
        return false;
    CachedFileLocks& locks = GetCachedFileLocks();
    std::lock_guard<std::mutex> lock(locks.mutex);
    // Locks are not counted: a second acquire under the same name replaces the file held, and a
    // single release removes it.
    locks.files[pathName] = std::move(file);
    return true;
}

void ReleaseCachedFileLock(const std::string& pathName)
{
    // Declared outside the block so that the file is closed after the table's mutex is released.
    std::unique_ptr<File> file;
    {
        CachedFileLocks& locks = GetCachedFileLocks();
        std::lock_guard<std::mutex> lock(locks.mutex);
        auto it = locks.files.find(pathName);
        if (it == locks.files.end())
            return;
        file = std::move(it->second);
        locks.files.erase(it);
    }
    // Closing the stream drops the lock.
    file->Close();
}

bool HasCachedFileLock(const std::string& pathName)
{
    CachedFileLocks& locks = GetCachedFileLocks();
    std::lock_guard<std::mutex> lock(locks.mutex);
    return locks.files.count(pathName) != 0;
}

// ---- CachingManager

namespace
{
CompressedFileStream* CreateDiskCacheFileStream(const char* url, int32_t version)
{
    std::shared_ptr<BundleCache> cache = GetCachingManager().GetCurrentCache();
    // There is no current cache for a moment while Init replaces it; no stream is made then.
    if (!cache)
        return nullptr;
    std::unique_ptr<CompressedFileStreamDiskCache> stream(
        new CompressedFileStreamDiskCache(url ? url : "", version, std::move(cache)));
    if (!stream->IsReadyToWrite())
        return nullptr;
    // Ownership passes to the caller; on the earlier returns the stream is deleted here.
    return stream.release();
}

std::mutex gCachingManagerMutex;
CachingManager* gCachingManager = nullptr;
} // namespace

CachingManager::~CachingManager()
{
    std::shared_ptr<BundleCache> cache;
    {
        std::lock_guard<std::mutex> lock(m_CacheMutex);
        cache.swap(m_Cache);
    }
    // Stopped explicitly because a stream may still hold the cache, in which case dropping this
    // pointer would not run its destructor.
    if (cache)
        cache->StopWorker();
}

void CachingManager::Init()
{
    std::shared_ptr<BundleCache> previous;
    {
        std::lock_guard<std::mutex> lock(m_CacheMutex);
        previous.swap(m_Cache);
    }
    // The old worker is joined before the new cache starts its own, since both index the same
    // shared folder. This happens outside m_CacheMutex, so GetCurrentCache is not blocked
    // meanwhile.
    if (previous)
        previous->StopWorker();
    previous.reset();
    CreateCache(kSharedCacheName);
    CleanTempFolder();
    SetDiskCacheFileStreamFactory(&CreateDiskCacheFileStream);
    SetEnabled(true);
}

void CachingManager::CreateCache(const std::string& name)
{
    std::shared_ptr<BundleCache> cache(new BundleCache());
    // Setup comes before the cache is published, so other threads never get one without its name.
    // Its worker may still be indexing at that point.
    cache->Setup(name);
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    m_Cache = std::move(cache);
}

std::shared_ptr<BundleCache> CachingManager::GetCurrentCache() const
{
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    return m_Cache;
}

CachingManager& GetCachingManager()
{
    // Init runs while this non-recursive mutex is held, so nothing it calls on this thread may
    // call GetCachingManager. Installing the stream factory is fine because that only stores the
    // function.
    std::lock_guard<std::mutex> lock(gCachingManagerMutex);
    if (!gCachingManager)
    {
        gCachingManager = new CachingManager();
        gCachingManager->Init();
    }
    return *gCachingManager;
}

void DestroyCachingManager()
{
    CachingManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(gCachingManagerMutex);
        manager = gCachingManager;
        gCachingManager = nullptr;
    }
    // The factory goes first: it calls GetCachingManager, which would create a new manager for a
    // stream requested after this one is gone.
    if (manager)
        SetDiskCacheFileStreamFactory(nullptr);
    // Done outside the mutex because the destructor waits for the worker. References obtained
    // earlier from GetCachingManager are invalid afterwards.
    delete manager;
}
