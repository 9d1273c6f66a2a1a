/*
 * Turns serialized files into live objects and translates between instance identifiers and pairs
 * of file index and path identifier. A load finds or opens its file under m_Mutex, appends an
 * entry to the integration queue, reads the object with the integration lock released, and
 * publishes it into that entry. The main thread later takes entries out, registers the objects,
 * repairs them and wakes them. m_Mutex covers files, tables and the remapper; m_IntegrationMutex
 * covers the queue and its indices and is taken inside m_Mutex, not the other way round. The
 * visitors at the end collect or replace references between objects.
 */
#include "Runtime/Serialize/PersistentManager.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/AfterLoadQueue.h"
#include "Runtime/Serialize/ReferenceRemapper.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Validation.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <limits>
#include <thread>

const char* const kBuiltinResourcesPath = "library/velto default resources";

namespace
{
PersistentManager* gPersistentManager = nullptr;

// One bubble of the pool holds sixteen queue chunks.
constexpr uint32_t kQueuePoolBubbleSize = 16 * IntegrationQueue::ChunkSize();
// Keys the queue index reserves; instance identifiers of queued objects are positive.
constexpr int32_t kQueueIndexEmptyKey = std::numeric_limits<int32_t>::min();
constexpr int32_t kQueueIndexDeletedKey = std::numeric_limits<int32_t>::min() + 1;
// Floor for the highest identifier handed to files. With the counter at 10000, the next
// preallocated batch starts at 10002.
constexpr int32_t kMinimumFileInstanceID = 10000;

// The hash index cannot hold its two reserved keys, so lookups, inserts and erases test this
// first. An entry with such an identifier is still queued, just not findable through the hash.
bool IsIndexedID(int32_t instanceID)
{
    return instanceID != kQueueIndexEmptyKey && instanceID != kQueueIndexDeletedKey;
}

#if defined(VELTO_VALIDATE)
// Exists in validating builds, where a mismatch between queue and index stops at the place it is
// noticed instead of surfacing later as a stale entry pointer.
[[noreturn]] void FailQueueIndex(const std::string& detail)
{
    FailValidation("loading queue and its index agree", detail);
}
#endif

// Holds the main lock and keeps a file active for the references read or written meanwhile.
class ActiveFileScope
{
public:
    // A stack rather than a single value, because reading one object may load another from a
    // different file. When the inner scope ends, the outer file is on top again and its remaining
    // references resolve against the right tables. The scope itself only pushes and pops; the
    // callers here take m_Mutex beforehand.
    ActiveFileScope(std::deque<int32_t>& stack, int32_t fileIndex) : m_Stack(stack) { m_Stack.push_back(fileIndex); }
    ~ActiveFileScope() { m_Stack.pop_back(); }
    ActiveFileScope(const ActiveFileScope&) = delete;
    ActiveFileScope& operator=(const ActiveFileScope&) = delete;

private:
    std::deque<int32_t>& m_Stack;
};

// External references of downloaded files (memory) and of files opened from
// the download cache come from outside: they may only name files beside them
// (no folders, no parent references) or the built-in resources.
bool IsAcceptableExternalName(const std::string& name)
{
    // Tested first because the built-in path contains a slash and would fail the checks below.
    if (StrICmp(name, kBuiltinResourcesPath) == 0)
        return true;
    // Any ".." is refused, even inside a longer name: "a..b" fails just as "../a" does. An empty
    // name fails too.
    return !name.empty() && name.find("..") == std::string::npos && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}
} // namespace

// Names that differ only in case compare as equal, so an ordered container using this keeps one
// entry for them.
bool PersistentManager::CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    return StrICmp(a, b) < 0;
}

// The queue is constructed from *m_QueuePool, so the pool has to be declared before the queue in
// the class. The instance constructed last becomes the one Get() returns.
PersistentManager::PersistentManager(int32_t /*unused*/, int32_t cacheBlockCount)
    : m_Remapper(new Remapper()), m_CacheBlockCount(cacheBlockCount),
      m_QueuePool(new MemoryPool(true, "Remapper pool", IntegrationQueue::ChunkSize(), kQueuePoolBubbleSize)),
      m_IntegrationQueue(*m_QueuePool)
{
    // Both reserved keys are set before the first insert or erase, which the hash map requires.
    m_QueueIndex.set_empty_key(kQueueIndexEmptyKey);
    m_QueueIndex.set_deleted_key(kQueueIndexDeletedKey);
    gPersistentManager = this;
    SetPersistentObjectProvider(this);
}

PersistentManager::~PersistentManager()
{
    {
        // Files and remapper go under the main lock. The global pointer is cleared only if it
        // still names this instance, so destroying an older manager leaves a newer one in place.
        MutexLocker locker(m_Mutex);
        m_Files.clear();
        m_Remapper.reset();
        if (gPersistentManager == this)
        {
            gPersistentManager = nullptr;
            SetPersistentObjectProvider(nullptr);
        }
    }
    // Objects still queued were never registered; nothing else can reach them.
    m_IntegrationQueue.ForEach([](IntegrationEntry& entry) { Object::DeleteLocked(entry.object.load()); });
    // The indices hold raw pointers to queue entries, so they are emptied before the queue frees
    // those entries.
    m_QueueIndex.clear();
    m_RangeIndices.clear();
    m_IntegrationQueue.clear();
}

PersistentManager* PersistentManager::Get()
{
    return gPersistentManager;
}

// Raises the counter and never lowers it, so calling this after files have received identifiers
// above the floor leaves those numbers alone.
void PersistentManager::EnsureMinimumFileInstanceID()
{
    MutexLocker locker(m_Mutex);
    if (m_Remapper->GetHighestInstanceID() < kMinimumFileInstanceID)
        m_Remapper->SetHighestInstanceID(kMinimumFileInstanceID);
    Object::ResetInstanceIDCounter();
}

// The file table and the two reference tables are parallel arrays over the file index. They grow
// together here, and PathToFileIndex calls this right after adding a path, so an index it returns
// is valid in all of them.
void PersistentManager::AddFileEntry()
{
    m_Files.emplace_back();
    m_GlobalToLocal.emplace_back();
    m_LocalToGlobal.emplace_back();
}

// ---- Paths and files

void PersistentManager::SetPathRemap(const std::string& path, const std::string& replacement)
{
    MutexLocker locker(m_Mutex);
    if (replacement.empty())
        m_PathRemap.erase(path);
    else
        m_PathRemap.emplace(path, replacement);
}

// Takes no lock; the caller holds m_Mutex. A path without a replacement is returned as it is.
std::string PersistentManager::RemapPath(const std::string& path) const
{
    const auto found = m_PathRemap.find(path);
    return found == m_PathRemap.end() ? path : found->second;
}

// Returns the open file or opens it on demand; the caller holds m_Mutex. Null means a bad index,
// an empty path, a file that is not on disk or one that failed to open. A failure is not
// remembered, so the next call tries again.
SerializedFile* PersistentManager::GetOrOpenFile(int32_t fileIndex)
{
    if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= m_Files.size())
        return nullptr;
    if (m_Files[fileIndex])
        return m_Files[fileIndex].get();

    const std::string path = FileIndexToPath(fileIndex);
    if (path.empty())
        return nullptr;
    const std::string remapped = RemapPath(path);
    if (!IsFileCreated(remapped))
        return nullptr;
    // Compared with the original path and not the remapped one, so redirecting the built-in
    // resources to another location keeps their option.
    const uint32_t options = StrICmp(path, kBuiltinResourcesPath) == 0 ? uint32_t(kSerializedFileBuiltinResources) : 0u;

    // Loaded once per side file and kept for the run (see LoadResourceImages).
    const ResourceImageGroup images = LoadResourceImages(remapped);
    std::unique_ptr<SerializedFile> file(new SerializedFile());
    if (!file->OpenFromFile(remapped, images, SerializedFile::kCacheBlockSize, static_cast<size_t>(m_CacheBlockCount),
                            options))
        return nullptr;
    // Stored before the tables are built, because BuildReferenceTables reads the external list
    // through m_Files. That call may add file entries, but the returned pointer addresses the
    // SerializedFile itself and does not move with the table.
    m_Files[fileIndex] = std::move(file);
    BuildReferenceTables(fileIndex, false);
    return m_Files[fileIndex].get();
}

void PersistentManager::ClearReferenceTables(int32_t fileIndex)
{
    m_GlobalToLocal[fileIndex].clear();
    m_LocalToGlobal[fileIndex].clear();
}

// Maps the file's own numbering of references to global file indices and back. Local 0 is the file
// itself and external n has local n + 1: with externals A and B, A is 1 and B is 2. If A is
// refused, B stays 2, since the numbers stored in the file's data count refused entries as well.
void PersistentManager::BuildReferenceTables(int32_t fileIndex, bool untrustedNames)
{
    ClearReferenceTables(fileIndex);
    const std::vector<FileIdentifier>& externals = m_Files[fileIndex]->GetExternalRefs();
    for (size_t n = 0; n < externals.size(); ++n)
    {
        if (untrustedNames && !IsAcceptableExternalName(externals[n].pathName))
        {
            // Its references read as null; the path is never opened.
            ErrorString(FormatString("Refusing external file reference '%s' of '%s'", externals[n].pathName.c_str(),
                                     FileIndexToPath(fileIndex).c_str()));
            continue;
        }
        // May create an entry for a file not seen before, which grows the tables. The tables are
        // therefore indexed afresh below instead of through a reference taken earlier. The file is
        // not opened here, only given an index.
        const int32_t global = FileIdentifierToFileIndex(externals[n], true);
        const int32_t local = static_cast<int32_t>(n + 1);
        m_GlobalToLocal[fileIndex][global] = local;
        m_LocalToGlobal[fileIndex][local] = global;
    }
    // Written after the loop so that a file listing itself among its externals still writes its
    // own references with local 0, while the listed number keeps reading back as this file.
    m_GlobalToLocal[fileIndex][fileIndex] = 0;
    m_LocalToGlobal[fileIndex][0] = fileIndex;
}

void PersistentManager::ReplaceFile(int32_t fileIndex, std::unique_ptr<SerializedFile> file)
{
    // The old file goes; its resource images stay loaded for the run, as
    // arrays read from them borrow their bytes.
    m_Files[fileIndex] = std::move(file);
}

// The file is known by pathName while its bytes come from realPath. A file already open under that
// name is reported and then replaced. If realPath is missing or cannot be opened, the earlier file
// and its tables stay as they were, since nothing is swapped before the open has succeeded.
bool PersistentManager::OpenFileFromPath(const std::string& pathName, const std::string& realPath)
{
    MutexLocker locker(m_Mutex);
    const int32_t fileIndex = PathToFileIndex(pathName, true);
    if (m_Files[fileIndex])
        ErrorString("Tryng to load a stream which is already loaded.");
    if (!IsFileCreated(realPath))
        return false;
    std::unique_ptr<SerializedFile> file(new SerializedFile());
    if (!file->OpenFromFile(realPath, ResourceImageGroup(), SerializedFile::kCacheBlockSize,
                            static_cast<size_t>(m_CacheBlockCount), 0))
        return false;
    // Keeps UnloadUnusedFiles from closing it: realPath is not recorded, so GetOrOpenFile could
    // not open the same file again from pathName.
    file->SetOpenedByPath(true);
    ReplaceFile(fileIndex, std::move(file));
    BuildReferenceTables(fileIndex, true);
    // Taken inside the main lock. IsFileLoaded takes this lock alone, so it does not wait for a
    // long load that holds the main one.
    MutexLocker loadedLocker(m_LoadedFileMutex);
    m_LoadedFiles.insert(pathName);
    return true;
}

// Opened from the caller's blocks under a path that need not exist on disk. The path receives a
// file index even if opening fails, but the previous file is replaced only on success.
bool PersistentManager::OpenFileFromMemory(const std::string& pathName, uint8_t** blocks, size_t baseOffset,
                                           size_t size)
{
    MutexLocker locker(m_Mutex);
    const int32_t fileIndex = PathToFileIndex(pathName, true);
    std::unique_ptr<SerializedFile> file(new SerializedFile());
    if (!file->OpenFromMemory(blocks, size, baseOffset, 0))
        return false;
    ReplaceFile(fileIndex, std::move(file));
    BuildReferenceTables(fileIndex, true);
    MutexLocker loadedLocker(m_LoadedFileMutex);
    m_LoadedFiles.insert(pathName);
    return true;
}

SerializedFile* PersistentManager::OpenFile(const std::string& path)
{
    MutexLocker locker(m_Mutex);
    return GetOrOpenFile(PathToFileIndex(path, true));
}

bool PersistentManager::HasOpenStream(const std::string& path)
{
    // The file table is written by the loading thread too, so this reads it under the lock.
    MutexLocker locker(m_Mutex);
    const int32_t fileIndex = PathToFileIndex(path, false);
    return fileIndex != -1 && m_Files[fileIndex] != nullptr;
}

// Returns the first referenced path, in order of local number, that cannot be opened. An empty
// result means that none was found, or that the file itself could not be opened. Files that do
// open stay open afterwards, and missing built-in resources are not reported.
std::string PersistentManager::FindUnopenableReferencedFile(const std::string& path)
{
    MutexLocker locker(m_Mutex);
    const int32_t fileIndex = PathToFileIndex(path, true);
    if (!GetOrOpenFile(fileIndex))
        return std::string();
    // A copy: opening a file makes table entries, which may move the tables.
    const std::map<int32_t, int32_t> referenced = m_LocalToGlobal[fileIndex];
    for (const auto& entry : referenced)
    {
        const int32_t global = entry.second;
        // The table includes the file itself under local 0, and it is already open.
        if (global == fileIndex)
            continue;
        std::string referencedPath = FileIndexToPath(global);
        if (StrICmp(referencedPath, kBuiltinResourcesPath) != 0 && !GetOrOpenFile(global))
            return referencedPath;
    }
    return std::string();
}

// True for files opened explicitly by path or from memory. A file that GetOrOpenFile opened on
// demand is not in this set, though HasOpenStream reports it.
bool PersistentManager::IsFileLoaded(const std::string& path)
{
    MutexLocker locker(m_LoadedFileMutex);
    return m_LoadedFiles.count(path) != 0;
}

// Closes the file and drops its reference tables. The path keeps its index and the remapper keeps
// its identifiers, so instance identifiers given out earlier still lead to the same path.
void PersistentManager::UnloadFile(const std::string& path)
{
    MutexLocker locker(m_Mutex);
    const int32_t fileIndex = PathToFileIndex(path, false);
    if (fileIndex == -1 || !m_Files[fileIndex])
        return;
    m_Files[fileIndex].reset();
    ClearReferenceTables(fileIndex);
    MutexLocker loadedLocker(m_LoadedFileMutex);
    m_LoadedFiles.erase(path);
}

void PersistentManager::UnloadUnusedFiles()
{
    MutexLocker locker(m_Mutex);
    int closed = 0;
    int kept = 0;
    for (size_t i = 0; i < m_Files.size(); ++i)
    {
        SerializedFile* file = m_Files[i].get();
        if (!file)
            continue;
        // These cannot be reopened on demand from their path alone, so they stay until UnloadFile.
        // The others can, because GetOrOpenFile opens them again at the next request and rebuilds
        // their tables.
        if (file->IsOpenedFromMemory() || file->IsOpenedByPath())
        {
            ++kept;
            continue;
        }
        m_Files[i].reset();
        ClearReferenceTables(static_cast<int32_t>(i));
        ++closed;
    }
    PrintConsole(
        "Unloading %d Unused Serialized files (Serialized files now loaded: %d / Dirty serialized files: %d)\n", closed,
        kept, 0);
}

// ---- Identifiers and objects

int32_t PersistentManager::GetInstanceIDForFileObject(const std::string& path, int32_t pathID)
{
    MutexLocker locker(m_Mutex);
    // Works without opening the file: both the file index and the instance identifier are created
    // if they do not exist yet.
    return m_Remapper->GetOrCreateInstanceID(PathToFileIndex(path, true), pathID);
}

std::string PersistentManager::InstanceIDToPath(int32_t instanceID)
{
    MutexLocker locker(m_Mutex);
    int32_t fileIndex = -1;
    int32_t pathID = 0;
    // An unknown identifier gives an empty string. RemapFunctorVectorMap relies on this to tell
    // objects that come from files from those that do not.
    if (!m_Remapper->InstanceIDToFileObject(instanceID, fileIndex, pathID))
        return std::string();
    return FileIndexToPath(fileIndex);
}

// Opens the file if needed. Returns -1 if it cannot be opened or has no object under that path
// identifier.
int32_t PersistentManager::GetClassIDOfFileObject(const std::string& path, int32_t pathID)
{
    MutexLocker locker(m_Mutex);
    SerializedFile* file = GetOrOpenFile(PathToFileIndex(path, true));
    if (!file || !file->FindObject(pathID))
        return -1;
    return file->GetClassIDOfObject(pathID);
}

// Answers whether a load could produce the object, without reading it. Queued objects count at
// once; otherwise the file must open, contain the object, and name a class that is known, not
// abstract and has a factory. The call may therefore open a file.
bool PersistentManager::IsObjectAvailable(int32_t instanceID)
{
    if (IsBeingLoaded(instanceID))
        return true;
    MutexLocker locker(m_Mutex);
    int32_t fileIndex = -1;
    int32_t pathID = 0;
    if (!m_Remapper->InstanceIDToFileObject(instanceID, fileIndex, pathID))
        return false;
    SerializedFile* file = GetOrOpenFile(fileIndex);
    if (!file || !file->HasObject(pathID))
        return false;
    const ClassRecord* record = Object::FindClassRecord(file->GetClassIDOfObject(pathID));
    return record && !record->isAbstract && record->factory;
}

// Cuts the tie between an instance identifier and its file object. A live object that is not
// persistent has no such tie and is left alone. The object itself is not deleted.
void PersistentManager::ForgetObject(int32_t instanceID, int32_t mode)
{
    Object* live = Object::FindByInstanceID(instanceID);
    if (live && !live->IsPersistent())
        return;
    MutexLocker locker(m_Mutex);
    int32_t fileIndex = -1;
    int32_t pathID = 0;
    const bool mapped = m_Remapper->InstanceIDToFileObject(instanceID, fileIndex, pathID);
    // In the two destroyed modes the file is also told, which may open it again if it was closed.
    // This comes before RemoveInstanceID, although the file index and path identifier were already
    // fetched above.
    if (mapped && (mode == kForgetObjectDestroyed || mode == kForgetObjectDestroyedInFile))
    {
        if (SerializedFile* file = GetOrOpenFile(fileIndex))
            file->MarkObjectDestroyed(pathID);
    }
    m_Remapper->RemoveInstanceID(instanceID);
    if (live)
        live->SetPersistent(false);
}

bool PersistentManager::ReloadObject(Object& object)
{
    MutexLocker locker(m_Mutex);
    int32_t fileIndex = -1;
    int32_t pathID = 0;
    ErrorReturnIf(!m_Remapper->InstanceIDToFileObject(object.GetInstanceID(), fileIndex, pathID),
                  "Trying to reload asset from disk that is not stored on disk", false);
    SerializedFile* file = GetOrOpenFile(fileIndex);
    ErrorReturnIf(!file, "Trying to reload asset but can't find object on disk", false);
    // A non-null target makes the read fill the existing object, so its address and identifier
    // stay the same.
    Object* target = &object;
    {
        // Active only while the data is read. Repair and wake run after the scope has ended, so
        // loads they trigger set up their own active file.
        ActiveFileScope active(m_ActiveFiles, fileIndex);
        file->ReadObject(pathID, object.GetInstanceID(), kCreateObjectDefault, true, target);
    }
    object.RepairAfterLoad();
    object.AfterLoad(kAfterLoadFromFile);
    return true;
}

void PersistentManager::CollectLoadedInstanceIDs(const std::string& path, std::set<int32_t>& out)
{
    MutexLocker locker(m_Mutex);
    const int32_t fileIndex = PathToFileIndex(path, false);
    if (fileIndex != -1)
        m_Remapper->GetLoadedInstanceIDsOfFile(fileIndex, out);
}

// Returns false if the path was never given an index. The file stays open; only its identifier
// mappings are removed.
bool PersistentManager::ForgetFileInstanceIDs(const std::string& path)
{
    MutexLocker locker(m_Mutex);
    const int32_t fileIndex = PathToFileIndex(path, false);
    if (fileIndex == -1)
        return false;
    std::vector<int32_t> removed;
    m_Remapper->RemoveFile(fileIndex, removed);
    return true;
}

// Translates a reference found in the data of the file being read. The number is relative to the
// innermost active file: 0 means that file, 2 its second external. Null results from path
// identifier 0, from no active file, and from a number without a table entry, as for a refused
// external. Takes no lock, since active files exist only while a caller holds m_Mutex.
int32_t PersistentManager::FileReferenceToInstanceID(int32_t fileID, int32_t pathID)
{
    if (pathID == 0 || m_ActiveFiles.empty())
        return 0;
    const int32_t active = m_ActiveFiles.back();
    int32_t global = active;
    if (fileID != 0)
    {
        const auto found = m_LocalToGlobal[active].find(fileID);
        if (found == m_LocalToGlobal[active].end())
            return 0;
        global = found->second;
    }
    return m_Remapper->GetOrCreateInstanceID(global, pathID);
}

// The reverse of FileReferenceToInstanceID, used when references are written. A default reference
// comes back for identifier 0, for an unmapped object and when no file is active.
FileReference PersistentManager::InstanceIDToFileReference(int32_t instanceID)
{
    FileReference reference;
    int32_t global = -1;
    int32_t pathID = 0;
    if (instanceID == 0 || m_ActiveFiles.empty() || !m_Remapper->InstanceIDToFileObject(instanceID, global, pathID))
        return reference;
    const int32_t active = m_ActiveFiles.back();
    const auto found = m_GlobalToLocal[active].find(global);
    int32_t local = 0;
    if (found != m_GlobalToLocal[active].end())
    {
        local = found->second;
    }
    else if (SerializedFile* file = m_Files[active].get())
    {
        // The target file is not referenced yet, so it is appended to the externals. The new size
        // is its local number, in keeping with n + 1 in BuildReferenceTables: a third external
        // gets 3. Both tables are updated so that the next reference to that file finds it.
        file->GetExternalRefs().push_back(FileIndexToFileIdentifier(global));
        local = static_cast<int32_t>(file->GetExternalRefs().size());
        m_GlobalToLocal[active][global] = local;
        m_LocalToGlobal[active][local] = global;
    }
    else
    {
        return reference;
    }
    reference.fileID = local;
    reference.pathID = pathID;
    return reference;
}

// ---- Loading thread

PersistentManager::IntegrationEntry** PersistentManager::FindRangeSlotLocked(int32_t instanceID, RangeIndex** range)
{
    // A range covers every second identifier from first to last, so the slot is half the offset.
    // With first 10002, identifier 10006 has slot 2, while 10003 has an odd offset and does not
    // belong. Returns the slot's address even if the slot is empty, which is how AppendEntryLocked
    // fills it.
    for (RangeIndex& candidate : m_RangeIndices)
    {
        if (instanceID < candidate.first || instanceID > candidate.last || (instanceID - candidate.first) % 2 != 0)
            continue;
        if (range)
            *range = &candidate;
        return &candidate.slots[static_cast<size_t>((instanceID - candidate.first) / 2)];
    }
    return nullptr;
}

// An identifier covered by a range is looked up there alone: an empty slot means not queued, and
// the hash is not consulted. AppendEntryLocked chooses the index by the same test, which keeps the
// two in agreement.
PersistentManager::IntegrationEntry* PersistentManager::FindQueuedLocked(int32_t instanceID)
{
    IntegrationEntry* found = nullptr;
    if (IntegrationEntry** slot = FindRangeSlotLocked(instanceID, nullptr))
        found = *slot;
    else if (IsIndexedID(instanceID))
    {
        const QueueIndex::iterator indexed = m_QueueIndex.find(instanceID);
        if (indexed != m_QueueIndex.end())
            found = indexed->second;
    }
#if defined(VELTO_VALIDATE)
    if (found && found->instanceID != instanceID)
        FailQueueIndex(FormatString("identifier %d is indexed to the entry of %d", instanceID, found->instanceID));
#endif
    return found;
}

// Must run while the entry still exists, since it reads its identifier and compares its address.
// The index is cleared only if it points to this very entry.
void PersistentManager::UnindexLocked(IntegrationEntry& entry)
{
    const int32_t instanceID = entry.instanceID;
    RangeIndex* range = nullptr;
    if (IntegrationEntry** slot = FindRangeSlotLocked(instanceID, &range))
    {
#if defined(VELTO_VALIDATE)
        if (*slot != &entry)
            FailQueueIndex(FormatString("identifier %d is queued without being indexed", instanceID));
#endif
        if (*slot == &entry)
        {
            *slot = nullptr;
            // The last entry to leave takes its range with it. The range pointer must not be used
            // after this, as erasing shifts the ranges behind it.
            if (--range->indexed == 0)
                DropRangeIndexLocked(static_cast<size_t>(range - m_RangeIndices.data()));
        }
        return;
    }
    if (!IsIndexedID(instanceID))
        return;
    const QueueIndex::iterator indexed = m_QueueIndex.find(instanceID);
#if defined(VELTO_VALIDATE)
    if (indexed == m_QueueIndex.end() || indexed->second != &entry)
        FailQueueIndex(FormatString("identifier %d is queued without being indexed", instanceID));
#endif
    if (indexed != m_QueueIndex.end() && indexed->second == &entry)
        m_QueueIndex.erase(indexed);
}

void PersistentManager::DropRangeIndexLocked(size_t index)
{
    // The slot array is kept for the next batch, which can then reuse its memory.
    m_SpareRangeSlots.swap(m_RangeIndices[index].slots);
    m_RangeIndices.erase(m_RangeIndices.begin() + static_cast<ptrdiff_t>(index));
}

size_t PersistentManager::IndexedCountLocked() const
{
    size_t count = m_QueueIndex.size();
    for (const RangeIndex& range : m_RangeIndices)
        count += range.indexed;
    return count;
}

// The queue entry is created before the object is read, and the read remembers its address. That
// address is valid only until the queue is drained, so the drain count is stored beside it for
// PublishLocked to compare.
void PersistentManager::AppendEntryLocked(int32_t instanceID, QueuedRead& read)
{
    read.entry = &m_IntegrationQueue.push_back(instanceID);
    read.drains = m_QueueDrains;
    read.instanceID = instanceID;
    read.object = nullptr;
    RangeIndex* range = nullptr;
    if (IntegrationEntry** slot = FindRangeSlotLocked(instanceID, &range))
    {
#if defined(VELTO_VALIDATE)
        // Each identifier is read once: callers skip those already queued.
        if (*slot)
            FailQueueIndex(FormatString("identifier %d is queued twice", instanceID));
#endif
        *slot = read.entry;
        ++range->indexed;
        return;
    }
    // Reached when no range covers the identifier. This includes a batch whose range was dropped
    // early because every entry queued so far had been taken out.
    if (IsIndexedID(instanceID))
    {
#if defined(VELTO_VALIDATE)
        if (!m_QueueIndex.insert(QueueIndex::value_type(instanceID, read.entry)).second)
            FailQueueIndex(FormatString("identifier %d is queued twice", instanceID));
#else
        m_QueueIndex[instanceID] = read.entry;
#endif
    }
}

void PersistentManager::ReadQueued(SerializedFile& file, int32_t pathID, bool persistent, size_t* tableHint,
                                   QueuedRead& read)
{
    // ReadObject fills read.object in as soon as it has made the object, so a
    // nested read can reach it from here.
    m_ReadsUnderWay.push_back(&read);
    if (tableHint)
        file.ReadObject(pathID, read.instanceID, kCreateObjectFromLoadingThread, persistent, read.object, *tableHint);
    else
        file.ReadObject(pathID, read.instanceID, kCreateObjectFromLoadingThread, persistent, read.object);
    // Null if the object could not be made. The entry is published all the same.
    if (read.object)
        read.object->AfterLoadThreaded();
    m_ReadsUnderWay.pop_back();
}

// Searches from the innermost read outwards. The result may be an object whose data is only partly
// read, or null if it has not been made yet, so a caller may keep the pointer but not rely on its
// contents.
Object* PersistentManager::FindReadUnderWay(int32_t instanceID) const
{
    for (auto read = m_ReadsUnderWay.rbegin(); read != m_ReadsUnderWay.rend(); ++read)
        if ((*read)->instanceID == instanceID)
            return (*read)->object;
    return nullptr;
}

Object* PersistentManager::PublishLocked(QueuedRead& read)
{
    // The main thread may have taken the entry out meanwhile only through
    // IntegrateAllLoadedObjects, which must not run while this thread reads.
    if (read.drains != m_QueueDrains)
    {
        ErrorString(FormatString("Object %d was integrated before it was read", read.instanceID));
        Object::DeleteLocked(read.object);
        return nullptr;
    }
    // The object is stored before the flag, each with release order, so a thread that sees the
    // flag with acquire also sees the pointer. A failed read publishes null and still sets the
    // flag; otherwise IntegrateWithinTime would stall at this entry for good.
    read.entry->object.store(read.object, std::memory_order_release);
    read.entry->threadedAwakeDone.store(true, std::memory_order_release);
    return read.object;
}

// Queueing before reading is what ends reference cycles. If A refers to B and B back to A, the
// nested load of A finds its entry and returns the object under construction instead of reading it
// again. The integration lock is released during the read because nested loads take it.
Object* PersistentManager::LoadAndQueue(SerializedFile& file, int32_t pathID, int32_t instanceID, bool persistent)
{
    QueuedRead read;
    {
        MutexLocker locker(m_IntegrationMutex);
        AppendEntryLocked(instanceID, read);
    }
    ReadQueued(file, pathID, persistent, nullptr, read);
    MutexLocker locker(m_IntegrationMutex);
    return PublishLocked(read);
}

void PersistentManager::ClearQueuedAndLiveIDs(int32_t* instanceIDs, int32_t count)
{
    {
        // The queue is checked before the live objects. An object moves from the queue to the
        // registry, so one that leaves the queue between the two checks is caught by the second.
        // In the opposite order it could slip past both. Identifier 0 marks a position to skip.
        MutexLocker locker(m_IntegrationMutex);
        for (int32_t i = 0; i < count; ++i)
            if (instanceIDs[i] != 0 && IsQueuedLocked(instanceIDs[i]))
                instanceIDs[i] = 0;
    }
    Object::ClearAlreadyLoadedIDs(instanceIDs, count);
}

// Reads a batch from one file into the queue and writes the identifiers used into instanceIDs.
// Count -1 means every object of the file; the lists are then local and the caller's pointers are
// not touched. If the file cannot be opened, instanceIDs is left unchanged.
void PersistentManager::LoadObjectsThreaded(const std::string& path, const int32_t* pathIDs, int32_t* instanceIDs,
                                            int32_t count, bool preallocate)
{
    MutexLocker locker(m_Mutex);
    const int32_t fileIndex = PathToFileIndex(path, true);
    SerializedFile* file = GetOrOpenFile(fileIndex);
    if (!file)
        return;

    std::vector<int32_t> allPathIDs;
    std::vector<int32_t> allInstanceIDs;
    if (count == -1)
    {
        file->GetAllPathIDs(allPathIDs);
        allInstanceIDs.assign(allPathIDs.size(), 0);
        pathIDs = allPathIDs.data();
        instanceIDs = allInstanceIDs.data();
        count = static_cast<int32_t>(allPathIDs.size());
    }
    if (count <= 0)
        return;

    if (preallocate)
    {
        // Gives the batch a fresh block of identifiers computed from path identifiers. With the
        // highest at 10000 and a largest path identifier of 3, first is 10002 and last 10008, and
        // path identifier 2 becomes 10006.
        int32_t largest = 0;
        for (int32_t i = 0; i < count; ++i)
            largest = std::max(largest, pathIDs[i]);
        // Computed in 64 bits, since twice a large path identifier can exceed 32 bits before the
        // limit is tested.
        const int64_t first = int64_t(m_Remapper->GetHighestInstanceID()) + 2;
        const int64_t last = first + 2 * int64_t(largest);
        if (last > std::numeric_limits<int32_t>::max())
        {
            ErrorString(FormatString("Cannot load '%s': its objects would need instance identifiers beyond %d",
                                     path.c_str(), std::numeric_limits<int32_t>::max()));
            for (int32_t i = 0; i < count; ++i)
                instanceIDs[i] = 0;
            return;
        }
        m_Remapper->SetPreallocatedRange(static_cast<int32_t>(first), static_cast<int32_t>(last), fileIndex);
        // Raised before any object is read, so identifiers created during the batch start beyond
        // the block.
        m_Remapper->SetHighestInstanceID(static_cast<int32_t>(last));
        file->SetPreallocatedReferences(static_cast<int32_t>(first), static_cast<int32_t>(last));
        // A negative path identifier has no place in the block and is skipped through identifier
        // 0.
        for (int32_t i = 0; i < count; ++i)
            instanceIDs[i] = pathIDs[i] < 0 ? 0 : static_cast<int32_t>(first + 2 * int64_t(pathIDs[i]));
    }
    else
    {
        for (int32_t i = 0; i < count; ++i)
            instanceIDs[i] = m_Remapper->GetOrCreateInstanceID(fileIndex, pathIDs[i]);
        // Needed only on this branch: preallocated identifiers lie above every earlier one, so
        // none can be queued or live already.
        ClearQueuedAndLiveIDs(instanceIDs, count);
    }

    bool rangeIndexed = false;
    {
        MutexLocker integrationLocker(m_IntegrationMutex);
        const int32_t slots =
            preallocate ? (m_Remapper->GetPreallocatedLast() - m_Remapper->GetPreallocatedFirst()) / 2 + 1 : 0;
        // Direct slots are used only if the block is reasonably full. Three objects in 4 slots
        // qualify, as 4 <= 70; a single object with path identifier 1000 needs 1001 slots against
        // a limit of 66 and goes to the hash index.
        rangeIndexed = preallocate && slots <= 2 * count + 64;
        if (rangeIndexed)
        {
            RangeIndex range;
            range.first = m_Remapper->GetPreallocatedFirst();
            range.last = m_Remapper->GetPreallocatedLast();
            range.slots.swap(m_SpareRangeSlots);
            // Resets every slot to null, reusing the memory of the spare array where it is large
            // enough.
            range.slots.assign(static_cast<size_t>(slots), nullptr);
            m_RangeIndices.push_back(std::move(range));
        }
        else
        {
            // Makes room for the whole batch at once, so the hash table need not grow repeatedly
            // while entries are appended.
            m_QueueIndex.resize(m_QueueIndex.size() + static_cast<size_t>(count));
        }
    }
    {
        ActiveFileScope active(m_ActiveFiles, fileIndex);
        // Path identifiers usually come in table order, so each entry is
        // looked for right after the previous one before a bisection.
        size_t tableHint = 0;
        // One hold of the integration lock per object: it publishes the
        // previous object, tests the being-loaded set and appends the entry.
        QueuedRead previous;
        bool hasPrevious = false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (instanceIDs[i] == 0)
                continue;
            QueuedRead read;
            {
                MutexLocker integrationLocker(m_IntegrationMutex);
                if (hasPrevious)
                {
                    // Has to happen before the next read starts. A nested load of the previous
                    // object would otherwise find an entry without an object and no read under
                    // way, and would return null.
                    PublishLocked(previous);
                    hasPrevious = false;
                }
                // The object was already read because an earlier one in this batch referred to it.
                // Its identifier stays in instanceIDs, so the caller still learns it.
                if (!m_BeingLoaded.empty() && m_BeingLoaded.count(instanceIDs[i]))
                    continue;
                AppendEntryLocked(instanceIDs[i], read);
            }
            // Preallocated objects are read as not persistent; LoadObject applies the same rule to
            // those reached through references.
            ReadQueued(*file, pathIDs[i], !preallocate, &tableHint, read);
            previous = read;
            hasPrevious = true;
        }
        MutexLocker integrationLocker(m_IntegrationMutex);
        if (hasPrevious)
            PublishLocked(previous);
        // The set covers one batch. From here on, the queue and the registry say what has been
        // loaded.
        m_BeingLoaded.clear();
        // A batch that queued nothing leaves no index behind.
        if (rangeIndexed && !m_RangeIndices.empty() && m_RangeIndices.back().indexed == 0)
            DropRangeIndexLocked(m_RangeIndices.size() - 1);
    }
    if (preallocate)
    {
        // Ends the block for both remapper and file, so later references are no longer numbered
        // from it.
        m_Remapper->ClearPreallocatedRange();
        file->SetPreallocatedReferences(0, 0);
    }
}

// Loads objects that may lie in different files. It works on a copy, so the caller's list is not
// altered. Identifiers that have no file, or whose file cannot be opened, are passed over without
// an error.
void PersistentManager::LoadObjectsByID(const int32_t* instanceIDs, int32_t count)
{
    if (count <= 0)
        return;
    MutexLocker locker(m_Mutex);
    std::vector<int32_t> ids(instanceIDs, instanceIDs + count);
    ClearQueuedAndLiveIDs(ids.data(), count);
    // A list may name an object more than once; it is read once.
    std::set<int32_t> listed;
    for (int32_t& id : ids)
        if (id != 0 && !listed.insert(id).second)
            id = 0;
    for (int32_t id : ids)
    {
        if (id == 0)
            continue;
        {
            // Asked again for each identifier, since an earlier read in this loop may have loaded
            // it as a reference. The set still names it even if the main thread has since taken
            // its entry out of the queue.
            MutexLocker integrationLocker(m_IntegrationMutex);
            if (m_BeingLoaded.count(id))
                continue;
        }
        int32_t fileIndex = -1;
        int32_t pathID = 0;
        if (!m_Remapper->InstanceIDToFileObject(id, fileIndex, pathID))
            continue;
        SerializedFile* file = GetOrOpenFile(fileIndex);
        if (!file)
            continue;
        ActiveFileScope active(m_ActiveFiles, fileIndex);
        LoadAndQueue(*file, pathID, id, true);
    }
    MutexLocker integrationLocker(m_IntegrationMutex);
    m_BeingLoaded.clear();
}

// Loads an object on the loading thread, typically because one being read refers to it. The result
// is queued but not yet registered, repaired or woken; that follows when the main thread
// integrates it.
Object* PersistentManager::LoadObject(int32_t instanceID)
{
    MutexLocker locker(m_Mutex);
    {
        MutexLocker integrationLocker(m_IntegrationMutex);
        if (IntegrationEntry* found = FindQueuedLocked(instanceID))
        {
            if (Object* object = found->object.load(std::memory_order_acquire))
                return object;
            // Queued but not published: its read is under way further out on
            // this thread, or it could not be made.
            return FindReadUnderWay(instanceID);
        }
    }
    int32_t fileIndex = -1;
    int32_t pathID = 0;
    if (!m_Remapper->InstanceIDToFileObject(instanceID, fileIndex, pathID))
        return nullptr;
    SerializedFile* file = GetOrOpenFile(fileIndex);
    if (!file)
        return nullptr;
    ActiveFileScope active(m_ActiveFiles, fileIndex);
    {
        MutexLocker integrationLocker(m_IntegrationMutex);
        // Tells the enclosing batch to skip this object when it reaches it in its own list.
        // Without this the object would be read and queued twice.
        m_BeingLoaded.insert(instanceID);
    }
    return LoadAndQueue(*file, pathID, instanceID, !m_Remapper->IsInPreallocatedRange(instanceID));
}

// Lets the main thread integrate and polls until the queue is empty. No integration lock is held
// between polls. It must not run on the thread that integrates, which would then wait for itself.
void PersistentManager::WaitForIntegrationQueueEmpty()
{
    {
        MutexLocker locker(m_IntegrationMutex);
        m_IntegrationAllowed.store(true, std::memory_order_release);
    }
    for (;;)
    {
        {
            MutexLocker locker(m_IntegrationMutex);
            if (m_IntegrationQueue.empty())
                break;
        }
        WaitForSeconds(0.1);
        // A test clock does not sleep; let the main thread at the lock.
        std::this_thread::yield();
    }
    MutexLocker locker(m_IntegrationMutex);
    // Cleared under the lock, so a main thread that rechecks the flag in
    // TryLockIntegrationIfAllowed cannot go on into the next batch.
    m_IntegrationAllowed.store(false, std::memory_order_release);
}

// ---- Main thread

void PersistentManager::IntegrateEntry(IntegrationEntry& entry)
{
    // Called with the integration lock held and returns with it released. The object pointer and
    // the index come first, because erase ends the entry's life. Registration happens before the
    // unlock, so another thread finds the object either in the queue or in the registry, with no
    // gap between.
    Object* object = entry.object.load(std::memory_order_acquire);
    UnindexLocked(entry);
    m_IntegrationQueue.erase(entry);
    if (object)
        Object::RegisterInstanceIDLocked(object);
    m_IntegrationMutex.Unlock();
    if (object)
    {
        // Repaired here, on the main thread, and not where it was read: a
        // repair resolves references and may load other objects.
        object->RepairAfterLoad();
        object->AfterLoad(kAfterLoadFromLoadingThread);
    }
}

// Returns true with the integration lock held, which the caller must release. It does not wait for
// the lock: if the loading thread has it, the main thread simply tries again at its next call.
bool PersistentManager::TryLockIntegrationIfAllowed()
{
    if (!m_IntegrationAllowed.load(std::memory_order_acquire) || !m_IntegrationMutex.TryLock())
        return false;
    // Read again under the lock: the loading thread clears the flag under it
    // and may then queue its next batch, whose objects must wait for the
    // flag; the first read only spares the lock on the frames it is clear.
    if (m_IntegrationAllowed.load(std::memory_order_acquire))
        return true;
    m_IntegrationMutex.Unlock();
    return false;
}

// Integrates entries in queue order until the budget is spent. Time is checked after each entry,
// so one slow object can overrun it: with a budget of 5 ms and entries of 3 ms, the second ends at
// 6 ms and is the last.
void PersistentManager::IntegrateWithinTime(float budgetSeconds)
{
    if (!TryLockIntegrationIfAllowed())
        return;
    const double start = GetTimeSinceStartup();
    bool locked = true;
    while (!m_IntegrationQueue.empty())
    {
        IntegrationEntry& front = m_IntegrationQueue.front();
        // The front entry is still being read. Later entries are not taken ahead of it, so loading
        // order is kept.
        if (!front.threadedAwakeDone.load(std::memory_order_acquire))
        {
            ErrorString("Stalling Integration because ThreadAwake for object is not completed");
            break;
        }
        IntegrateEntry(front);
        // IntegrateEntry released the lock. The flag records whether it was regained, so the exit
        // below unlocks only what is held.
        locked = false;
        if (!TryLockIntegrationIfAllowed())
            break;
        locked = true;
        // At least one entry per call; a budget of 0 means exactly one.
        if (budgetSeconds <= 0.0f || GetTimeSinceStartup() - start > budgetSeconds)
            break;
    }
    if (locked)
        m_IntegrationMutex.Unlock();
}

// Empties the whole queue in one go, regardless of the time budget and of m_IntegrationAllowed.
// The loading thread must not be reading meanwhile, since PublishLocked discards an object whose
// queue was drained.
void PersistentManager::IntegrateAllLoadedObjects()
{
    std::unique_ptr<DrainScratch> own;
    DrainScratch* scratch = &m_DrainScratch;
    // A wake can call this method again while the shared scratch is still being walked. The inner
    // call then works on buffers of its own.
    if (scratch->inUse)
    {
        own.reset(new DrainScratch());
        scratch = own.get();
    }
    scratch->inUse = true;
    // Resets the scratch on every way out, so the next call finds it empty and free. Declared
    // after own, it is destroyed first, while a scratch owned by this call still exists.
    struct Release
    {
        DrainScratch& scratch;
        ~Release()
        {
            scratch.drained.clear();
            scratch.awake.Clear();
            scratch.inUse = false;
        }
    } release{*scratch};
    AfterLoadQueue& awake = scratch->awake;
    // In loading order.
    std::vector<Object::CreatedObject>& drained = scratch->drained;
    {
        // Drained as one step under both locks, then woken with neither held:
        // a wake that loads another object takes the main lock, which must
        // never be taken inside the integration lock.
        MutexLocker integrationLocker(m_IntegrationMutex);
        ObjectRegistryLocker registryLocker;
        drained.reserve(m_IntegrationQueue.size());
#if defined(VELTO_VALIDATE)
        // The drain touches the whole queue, so the whole index is checked.
        size_t indexedEntries = 0;
#endif
        m_IntegrationQueue.ForEach([&](IntegrationEntry& entry) {
#if defined(VELTO_VALIDATE)
            if (IsIndexedID(entry.instanceID) || FindRangeSlotLocked(entry.instanceID, nullptr))
            {
                if (FindQueuedLocked(entry.instanceID) != &entry)
                    FailQueueIndex(FormatString("identifier %d is queued without being indexed", entry.instanceID));
                ++indexedEntries;
            }
#endif
            if (!entry.threadedAwakeDone.load(std::memory_order_acquire))
                ErrorString(
                    FormatString("Integrating object %d that has not been fully thread loaded", entry.instanceID));
            // Made by ReadObject with the entry's identifier.
            if (Object* object = entry.object.load(std::memory_order_acquire))
                drained.push_back(Object::CreatedObject{entry.instanceID, object});
        });
#if defined(VELTO_VALIDATE)
        if (indexedEntries != IndexedCountLocked())
            FailQueueIndex(FormatString("%zu identifiers indexed, %zu queued", IndexedCountLocked(), indexedEntries));
#endif
        // Registers the batch before the queue is emptied and within the same hold of the locks,
        // so no other thread can find these objects in neither place. Entries without an object
        // are simply dropped.
        Object::RegisterCreatedInstanceIDs(drained.data(), drained.size());
        m_QueueIndex.clear();
        while (!m_RangeIndices.empty())
            DropRangeIndexLocked(m_RangeIndices.size() - 1);
        m_IntegrationQueue.clear();
        // Marks entry addresses taken before this point as invalid.
        ++m_QueueDrains;
    }
    // Every drained object is repaired before the first wakes, so a wake
    // sees the whole batch consistent. All are registered by now: a repair
    // that follows a reference within the batch finds the object live and
    // loads nothing; one that leaves the batch loads on demand (and that
    // object is repaired there). A repair may destroy another drained
    // object: from then on the rest are looked up by identifier, and the
    // wake skips what is gone.
    awake.Reserve(drained.size());
    // While the count is unchanged, the drained pointers can be used directly and no lookup by
    // identifier is needed.
    const uint64_t destroyed = Object::GetDestroyedObjectCount();
    for (const Object::CreatedObject& entry : drained)
    {
        Object* object =
            Object::GetDestroyedObjectCount() == destroyed ? entry.object : Object::LookupInstanceID(entry.instanceID);
        if (!object)
            continue;
        object->RepairAfterLoad();
        // The repair may have destroyed the object itself.
        if (Object::GetDestroyedObjectCount() != destroyed && !(object = Object::LookupInstanceID(entry.instanceID)))
            continue;
        awake.AddObject(*object);
    }
    // Wakes the collected objects in the order AfterLoadQueue sorts them into, which need not be
    // the loading order of the repairs above.
    awake.AwakeAllSorted(kAfterLoadFromLoadingThread);
}

void PersistentManager::DiscardLoadedObjects()
{
    // Deletes queued objects that were never handed over. The pointers are collected under the
    // lock and deleted after it is released, so destructors do not run inside the integration
    // lock.
    std::vector<Object*> discarded;
    {
        MutexLocker integrationLocker(m_IntegrationMutex);
        discarded.reserve(m_IntegrationQueue.size());
        m_IntegrationQueue.ForEach([&](IntegrationEntry& entry) {
            if (Object* object = entry.object.load(std::memory_order_acquire))
                discarded.push_back(object);
        });
        m_QueueIndex.clear();
        while (!m_RangeIndices.empty())
            DropRangeIndexLocked(m_RangeIndices.size() - 1);
        m_IntegrationQueue.clear();
        // A read still under way publishes into a drained queue and is dropped there.
        ++m_QueueDrains;
    }
    // None is registered, so none can be found while they go; later ones first.
    for (auto object = discarded.rbegin(); object != discarded.rend(); ++object)
        Object::DeleteLocked(*object);
}

bool PersistentManager::HasObjectsToIntegrate()
{
    MutexLocker locker(m_IntegrationMutex);
    return !m_IntegrationQueue.empty();
}

// Integrates a single object ahead of its turn, without asking m_IntegrationAllowed. Null means
// that it is not queued, not completely read, or could not be made.
Object* PersistentManager::TakeFromLoadingQueue(int32_t instanceID)
{
    // Locked by hand because IntegrateEntry releases the lock itself; the two early exits have to
    // do so explicitly.
    m_IntegrationMutex.Lock();
    IntegrationEntry* found = FindQueuedLocked(instanceID);
    if (!found)
    {
        m_IntegrationMutex.Unlock();
        return nullptr;
    }
    if (!found->threadedAwakeDone.load(std::memory_order_acquire))
    {
        ErrorString("Internal thread activation error. Activating object that has not been fully thread loaded.");
        m_IntegrationMutex.Unlock();
        return nullptr;
    }
    // Read before IntegrateEntry, which erases the entry.
    Object* object = found->object.load(std::memory_order_acquire);
    IntegrateEntry(*found);
    return object;
}

// Looks without taking the object out, so the result is neither registered nor woken. Null covers
// both an identifier that is not queued and one whose read has not been published.
Object* PersistentManager::FindInLoadingQueue(int32_t instanceID)
{
    MutexLocker locker(m_IntegrationMutex);
    IntegrationEntry* found = FindQueuedLocked(instanceID);
    return found ? found->object.load(std::memory_order_acquire) : nullptr;
}

// Both places are checked under one hold of the lock, so the answer describes a single moment.
bool PersistentManager::IsBeingLoaded(int32_t instanceID)
{
    MutexLocker locker(m_IntegrationMutex);
    return IsQueuedLocked(instanceID) || m_BeingLoaded.count(instanceID) != 0;
}

// Loads at once on the calling thread. It tries the queue first, then the live objects, then the
// file. Because it takes the main lock, it waits for a batch in progress to end. An object read
// here bypasses the queue and is repaired and woken before it is returned.
Object* PersistentManager::LoadObjectNow(int32_t instanceID)
{
    MutexLocker locker(m_Mutex);
    if (Object* object = TakeFromLoadingQueue(instanceID))
        return object;
    // Already in memory (loaded with an object that references it): reading it
    // again would make a second object under the same identifier and lose the first.
    if (Object* object = Object::LookupInstanceID(instanceID))
        return object;
    int32_t fileIndex = -1;
    int32_t pathID = 0;
    if (!m_Remapper->InstanceIDToFileObject(instanceID, fileIndex, pathID))
        return nullptr;
    SerializedFile* file = GetOrOpenFile(fileIndex);
    if (!file)
        return nullptr;
    Object* object = nullptr;
    {
        ActiveFileScope active(m_ActiveFiles, fileIndex);
        file->ReadObject(pathID, instanceID, kCreateObjectDefault, true, object);
    }
    if (object)
    {
        object->RepairAfterLoad();
        object->AfterLoad(kAfterLoadFromFile);
    }
    return object;
}

// ---- PathNamePersistentManager

PathNamePersistentManager::PathNamePersistentManager(int32_t unused, int32_t cacheBlockCount)
    : PersistentManager(unused, cacheBlockCount)
{
}

PathNamePersistentManager::~PathNamePersistentManager() = default;

// Files are identified by path name alone.
int32_t PathNamePersistentManager::FileIdentifierToFileIndex(const FileIdentifier& record, bool create)
{
    return PathToFileIndex(record.pathName, create);
}

// Paths that differ only in case share an index, while the spelling seen first is kept: after
// "Level1", asking for "level1" gives the same index, and FileIndexToPath returns "Level1".
// Without create, an unknown path gives -1.
int32_t PathNamePersistentManager::PathToFileIndex(const std::string& path, bool create)
{
    const std::string lower = ToLower(path);
    const auto found = m_PathToIndex.find(lower);
    if (found != m_PathToIndex.end())
        return found->second;
    if (!create)
        return -1;
    // Taken before the path is appended, so it is the position the new path will have.
    // AddFileEntry extends the other tables to match.
    const int32_t index = static_cast<int32_t>(m_Paths.size());
    m_PathToIndex.emplace(lower, index);
    m_Paths.push_back(path);
    AddFileEntry();
    return index;
}

// An index out of range gives an empty string, which GetOrOpenFile treats as no file.
std::string PathNamePersistentManager::FileIndexToPath(int32_t fileIndex)
{
    if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= m_Paths.size())
        return std::string();
    return m_Paths[fileIndex];
}

FileIdentifier PathNamePersistentManager::FileIndexToFileIdentifier(int32_t fileIndex)
{
    FileIdentifier record;
    record.pathName = FileIndexToPath(fileIndex);
    return record;
}

// ---- Reference visitors

int32_t IDCollectorFunctor::GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags)
{
    // Only references carrying this flag are followed. The identifier is returned unchanged in
    // every case, so the walk alters nothing through this functor.
    if ((metaFlags & 0x40) == 0)
        return instanceID;
    Object* object = PPtr<Object>(instanceID).Get();
    // The insert decides whether to descend: an identifier already in the set is not visited
    // again, which ends cycles. Identifiers without an object are not collected.
    if (object && m_IDs.insert(instanceID).second)
    {
        ReferenceRemapper remapper(0, false);
        // The remapper calls this same functor for the object's references, so the walk recurses
        // through everything reachable by flagged references.
        remapper.SetGenerateIDFunctor(this);
        object->VirtualRemapReferences(remapper);
    }
    return instanceID;
}

int32_t RemapFunctorVectorMap::GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags)
{
    // The order of these tests sets their precedence: clearing by flag 0x4 wins over keeping by
    // 0x2, and both come before the map.
    if ((metaFlags & 0x4) && (m_Flags & kClearReferencesWithFlag4))
        return 0;
    if (metaFlags & 0x2)
        return instanceID;
    // A binary search, so the map must be sorted by its first member. With the pairs (10, 20) and
    // (30, 40), identifier 30 gives 40; identifier 15 also lands on the second pair, fails the
    // equality test and counts as not in the map.
    const auto found = std::lower_bound(m_Map.begin(), m_Map.end(), instanceID,
                                        [](const std::pair<int32_t, int32_t>& a, int32_t id) { return a.first < id; });
    if (found != m_Map.end() && found->first == instanceID)
        return found->second;
    // A reference with this flag becomes null if the map lacks it, whatever m_Flags says.
    if (metaFlags & 0x80)
        return 0;
    if ((m_Flags & kClearNonFileReferencesNotInMap) == 0)
        return instanceID;
    PersistentManager* manager = PersistentManager::Get();
    // Keeps references to objects that come from a file and clears the rest. Without a manager
    // nothing can be traced to a file, so the result is 0.
    return manager && !manager->InstanceIDToPath(instanceID).empty() ? instanceID : 0;
}

// Passes the root with flag 0x40 as if it were a followed reference, so the object's own
// identifier is collected too. Identifiers already in the set are taken as visited, and what they
// refer to is not explored.
void CollectReferencedObjects(Object& object, std::set<int32_t>& ids)
{
    IDCollectorFunctor functor(ids);
    functor.GenerateInstanceID(object.GetInstanceID(), 0x40);
}

// Rewrites the object's references in place by the map, which must be sorted by old identifier.
// Only this object is changed; the objects it refers to are not visited.
void RemapReferencesWithMap(Object& object, RemapFunctorVectorMap::Table map, int32_t flags)
{
    RemapFunctorVectorMap functor(map, flags);
    ReferenceRemapper remapper(0, true);
    remapper.SetGenerateIDFunctor(&functor);
    object.VirtualRemapReferences(remapper);
}
