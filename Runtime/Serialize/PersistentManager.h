#pragma once
// The one owner of the serialized asset files the engine has open and of the
// link between objects in memory and objects in files: file numbering and
// opening, the Remapper, reference conversion while objects are read or
// written, on-demand loading, and the two-phase threaded load (the loading
// thread reads and queues objects; the main thread integrates them).
//
// Every object read from a file has RepairAfterLoad run once, on the main
// thread, just before its AfterLoad: where it is read on the main thread
// (LoadObjectNow, ReloadObject) or where it is integrated. Never on the
// loading thread, and never for clones or objects made at run time.
//
// Locks, always taken in this order when nested (the ranks of LockOrder.h,
// checked with the validation switch): the main lock (every file and Remapper
// operation, each loading operation for its whole duration), the integration
// lock (the integration queue, the set of identifiers being loaded, the
// integration-allowed flag), then the object lock of the live-object map.
// Budgeted integration never takes the main lock and only try-locks the
// integration lock, so a frame never waits for the loading thread.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Serialize/AfterLoadQueue.h"
#include "Runtime/Serialize/IntegrationQueue.h"
#include "Runtime/Serialize/ReferenceRemapper.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <sparsehash/dense_hash_map>

class Object;

// The name under which the built-in resources file is known; files with this
// name (in any letter case) are opened without the version gate.
extern const char* const kBuiltinResourcesPath;

class PersistentManager : public PersistentObjectProvider, private NonCopyable
{
public:
    // Mode 2 of ForgetObject, beside ForgetObjectMode's 0 and 1: destroyed in the file too.
    static constexpr int32_t kForgetObjectDestroyedInFile = 2;

    PersistentManager(int32_t unused, int32_t cacheBlockCount);
    ~PersistentManager() override;

    static PersistentManager* Get();

    void Lock() { m_Mutex.Lock(); }
    void Unlock() { m_Mutex.Unlock(); }

    // The first file object gets 10002; the run-time counter moves to -10000.
    void EnsureMinimumFileInstanceID();

    // ---- Paths and files

    // Written at start-up, before the loading thread runs.
    void SetPathRemap(const std::string& path, const std::string& replacement);
    std::string RemapPath(const std::string& path) const;
    SerializedFile* OpenFile(const std::string& path);
    [[nodiscard]] bool OpenFileFromPath(const std::string& pathName, const std::string& realPath);
    [[nodiscard]] bool OpenFileFromMemory(const std::string& pathName, uint8_t** blocks, size_t baseOffset,
                                          size_t size);
    bool HasOpenStream(const std::string& path);
    bool IsFileLoaded(const std::string& path);
    // The first file that the file at PATH refers to and that cannot be
    // opened (each is opened when needed), or empty when there is none or
    // PATH itself does not open: references into such a file read as null.
    // The built-in resources are left out: start-up names those.
    std::string FindUnopenableReferencedFile(const std::string& path);
    void UnloadFile(const std::string& path);
    void UnloadUnusedFiles();

    // ---- Identifiers and objects

    int32_t GetInstanceIDForFileObject(const std::string& path, int32_t pathID);
    std::string InstanceIDToPath(int32_t instanceID);
    int32_t GetClassIDOfFileObject(const std::string& path, int32_t pathID);
    bool IsObjectAvailable(int32_t instanceID) override;
    void ForgetObject(int32_t instanceID, int32_t mode) override;
    [[nodiscard]] bool ReloadObject(Object& object);
    void CollectLoadedInstanceIDs(const std::string& path, std::set<int32_t>& out);
    bool ForgetFileInstanceIDs(const std::string& path);

    // Relative to the active file; called while reading or writing under the main lock.
    int32_t FileReferenceToInstanceID(int32_t fileID, int32_t pathID) override;
    FileReference InstanceIDToFileReference(int32_t instanceID) override;

    // ---- Loading thread

    // count -1: every object of the file (instanceIDs may then be null).
    void LoadObjectsThreaded(const std::string& path, const int32_t* pathIDs, int32_t* instanceIDs, int32_t count,
                             bool preallocate);
    void LoadObjectsByID(const int32_t* instanceIDs, int32_t count);
    Object* LoadObject(int32_t instanceID) override;
    // Allows integration and returns once the main thread integrated everything queued.
    void WaitForIntegrationQueueEmpty();

    // ---- Main thread

    void IntegrateWithinTime(float budgetSeconds);
    // Every queued object now, woken by class group then identifier. Meant for
    // the moment the loading thread is parked in the hand-over (it ignores the
    // threaded-awake flags): an entry the loading thread has not finished yet
    // is dropped with an error and its object is never registered.
    void IntegrateAllLoadedObjects();
    // Deletes every queued object unseen (never registered, repaired or
    // woken): what was read of files found damaged. Their identifiers keep
    // naming their file objects, so a later load reads them again. Meant for
    // the hand-over, as IntegrateAllLoadedObjects.
    void DiscardLoadedObjects();
    bool HasObjectsToIntegrate();
    Object* LoadObjectNow(int32_t instanceID) override;
    Object* TakeFromLoadingQueue(int32_t instanceID);
    Object* FindInLoadingQueue(int32_t instanceID);
    bool IsBeingLoaded(int32_t instanceID);

    // The file whose references are converted; for callers writing or reading
    // objects of a file themselves, under the main lock.
    void PushActiveFile(int32_t fileIndex) { m_ActiveFiles.push_back(fileIndex); }
    void PopActiveFile() { m_ActiveFiles.pop_back(); }

    Remapper& GetRemapper() { return *m_Remapper; }
    // The file index of a path (created when asked), or -1.
    int32_t GetFileIndex(const std::string& path, bool create) { return PathToFileIndex(path, create); }
    bool IsIntegrationAllowed() const { return m_IntegrationAllowed.load(std::memory_order_acquire); }

protected:
    virtual int32_t FileIdentifierToFileIndex(const FileIdentifier& record, bool create) = 0;
    virtual int32_t PathToFileIndex(const std::string& path, bool create) = 0;
    virtual std::string FileIndexToPath(int32_t fileIndex) = 0;
    virtual FileIdentifier FileIndexToFileIdentifier(int32_t fileIndex) = 0;

    // Called by the derived class when a file index is made.
    void AddFileEntry();

private:
#if defined(VELTO_VALIDATE)
    // Test-only: defined by the validation tests to break the queue's index on purpose.
    friend struct PersistentManagerTestAccess;
#endif

    typedef IntegrationQueue::Entry IntegrationEntry;

    struct CaseInsensitiveLess
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    SerializedFile* GetOrOpenFile(int32_t fileIndex);
    void BuildReferenceTables(int32_t fileIndex, bool untrustedNames);
    void ClearReferenceTables(int32_t fileIndex);
    void ReplaceFile(int32_t fileIndex, std::unique_ptr<SerializedFile> file);
    // One object read on the loading thread: its queue entry and what was read.
    struct QueuedRead
    {
        // Null until appended.
        IntegrationEntry* entry = nullptr;
        // m_QueueDrains when the entry was appended.
        uint64_t drains = 0;
        int32_t instanceID = 0;
        Object* object = nullptr;
    };
    // Integration lock held: appends the entry (identifier, no object, not done).
    void AppendEntryLocked(int32_t instanceID, QueuedRead& read);
    // No integration lock: reads the object and runs its threaded wake, the
    // read listed as under way meanwhile.
    // tableHint: where its table entry is expected (SerializedFile::FindObject).
    void ReadQueued(SerializedFile& file, int32_t pathID, bool persistent, size_t* tableHint, QueuedRead& read);
    // Main lock held: the object of a read under way on this thread (made,
    // not yet published in its entry), or null.
    Object* FindReadUnderWay(int32_t instanceID) const;
    // Integration lock held: fills in the entry and marks it done; the object,
    // or null (the object deleted) when a drain took the entry meanwhile.
    Object* PublishLocked(QueuedRead& read);
    // Queues, reads and wakes one object on the loading thread; the object or null.
    Object* LoadAndQueue(SerializedFile& file, int32_t pathID, int32_t instanceID, bool persistent);
    // Called with the integration lock held once; releases it.
    void IntegrateEntry(IntegrationEntry& entry);
    // Takes the integration lock without waiting, and only while integration is allowed.
    bool TryLockIntegrationIfAllowed();
    typedef google::dense_hash_map<int32_t, IntegrationEntry*> QueueIndex;
    // The entries of one batch read with preallocated identifiers, by
    // (identifier - first) / 2: a level's objects are found by arithmetic,
    // not hashed. Made only where the path identifiers are dense enough for
    // the slots not to outweigh the entries.
    struct RangeIndex
    {
        int32_t first = 0;
        int32_t last = 0;
        // Slots holding an entry; the index goes when its last entry does.
        size_t indexed = 0;
        // Null where nothing is queued.
        std::vector<IntegrationEntry*> slots;
    };
    // Integration lock held. The entry, or null.
    IntegrationEntry* FindQueuedLocked(int32_t instanceID);
    bool IsQueuedLocked(int32_t instanceID)
    {
        return FindQueuedLocked(instanceID) != nullptr;
    }
    // The slot of an identifier inside a range index, or null.
    IntegrationEntry** FindRangeSlotLocked(int32_t instanceID, RangeIndex** range);
    // Takes the entry out of whichever index holds it.
    void UnindexLocked(IntegrationEntry& entry);
    size_t IndexedCountLocked() const;
    // Removes a range index, keeping its slots for the next one.
    void DropRangeIndexLocked(size_t index);
    // Zeroes identifiers already queued or live.
    void ClearQueuedAndLiveIDs(int32_t* instanceIDs, int32_t count);

    std::vector<std::unique_ptr<SerializedFile>> m_Files;
    std::vector<std::map<int32_t, int32_t>> m_GlobalToLocal;
    std::vector<std::map<int32_t, int32_t>> m_LocalToGlobal;
    std::unique_ptr<Remapper> m_Remapper;
    std::map<std::string, std::string, CaseInsensitiveLess> m_PathRemap;
    int32_t m_CacheBlockCount;
    std::deque<int32_t> m_ActiveFiles;
    std::set<std::string> m_LoadedFiles;

    Mutex m_Mutex{LockRank::kPersistentManagerMain};
    Mutex m_IntegrationMutex{LockRank::kPersistentManagerIntegration};
    Mutex m_LoadedFileMutex;

    std::unique_ptr<MemoryPool> m_QueuePool;
    // Read by the main thread every frame while the loading thread takes the
    // integration lock for every object it reads: on a line of its own, so
    // the frames do not pull the lock's line away from the loading thread.
    alignas(64) std::atomic<bool> m_IntegrationAllowed{false};
    char m_IntegrationAllowedPadding[63] = {};
    IntegrationQueue m_IntegrationQueue;
    // Identifier -> its queue entry. Open addressing, so queuing allocates no node.
    QueueIndex m_QueueIndex;
    std::vector<RangeIndex> m_RangeIndices;
    // Counts IntegrateAllLoadedObjects drains (integration lock): an entry the
    // loading thread appended is still in the queue while this is unchanged,
    // as nothing else removes an entry whose threaded wake is not done.
    uint64_t m_QueueDrains = 0;
    std::set<int32_t> m_BeingLoaded;
    // Main lock: the reads under way on the thread holding it, innermost
    // last. A read that resolves a reference to an object whose own read it
    // is nested in (two script components holding each other, or one holding
    // itself) gets that object, as the main thread's on-demand read finds it
    // registered: it exists, with its script instance, though its entry is
    // filled in only once its read and threaded wake are done.
    std::vector<const QueuedRead*> m_ReadsUnderWay;

    // Main thread: what IntegrateAllLoadedObjects fills and drops again on
    // every load, kept from one load to the next, so a large level does not
    // fault in fresh pages for them each time. A drain inside a wake takes
    // its own.
    struct DrainScratch
    {
        std::vector<Object::CreatedObject> drained;
        AfterLoadQueue awake;
        bool inUse = false;
    };
    DrainScratch m_DrainScratch;
    // Integration lock: the slots of the last range index that went, for the next batch.
    std::vector<IntegrationEntry*> m_SpareRangeSlots;
};

// Identifies files by path name.
class PathNamePersistentManager final : public PersistentManager
{
public:
    PathNamePersistentManager(int32_t unused = 0, int32_t cacheBlockCount = 2);
    ~PathNamePersistentManager() override;

protected:
    int32_t FileIdentifierToFileIndex(const FileIdentifier& record, bool create) override;
    int32_t PathToFileIndex(const std::string& path, bool create) override;
    std::string FileIndexToPath(int32_t fileIndex) override;
    FileIdentifier FileIndexToFileIdentifier(int32_t fileIndex) override;

private:
    std::map<std::string, int32_t> m_PathToIndex;
    std::vector<std::string> m_Paths;
};

inline PersistentManager& GetPersistentManager()
{
    return *PersistentManager::Get();
}

// Everything the object references through 0x40 references, recursively,
// the object itself included.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    explicit IDCollectorFunctor(std::set<int32_t>& ids) : m_IDs(ids) {}
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags) override;

private:
    std::set<int32_t>& m_IDs;
};

// Rewires references through a sorted (old, new) table (cloning). Any
// contiguous table serves, so cloning can keep its table in frame memory.
class RemapFunctorVectorMap : public GenerateIDFunctor
{
public:
    typedef std::vector<std::pair<int32_t, int32_t>> Map;
    typedef std::span<const std::pair<int32_t, int32_t>> Table;
    enum
    {
        kClearNonFileReferencesNotInMap = 1 << 0,
        kClearReferencesWithFlag4 = 1 << 2
    };
    RemapFunctorVectorMap(Table map, int32_t flags) : m_Map(map), m_Flags(flags) {}
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags) override;

private:
    Table m_Map;
    int32_t m_Flags;
};

void CollectReferencedObjects(Object& object, std::set<int32_t>& ids);
void RemapReferencesWithMap(Object& object, RemapFunctorVectorMap::Table map, int32_t flags);
