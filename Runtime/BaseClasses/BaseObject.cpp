/*
 * Keeps two process-wide registries for objects: classes by identifier and name, with a bit matrix
 * for inheritance tests, and live objects by instance identifier. The main thread changes the live
 * table under the lock and may read it without. Other threads leave their changes in pending
 * tables, which the main thread merges in. Class callbacks are declared first and then run in
 * three passes: initialize, post-initialize and cleanup. Objects come from their class's factory
 * and take themselves out of the table in their destructor. Loading and the managed twin are
 * passed on to installed interfaces.
 */
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/BaseClasses/ScriptingObjectLink.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ObjectPoolAllocator.h"
#include "Runtime/Utilities/Validation.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>

namespace
{
// Class identifiers below this are found by index, the others through the ordered map.
constexpr int32_t kIndexedClassIDs = 4096;
// One bit for each pair of derived and base class, packed into 32-bit words.
constexpr size_t kDerivedFromMatrixWords =
    size_t(Object::kDerivedFromMatrixCapacity) * Object::kDerivedFromMatrixCapacity / 32;
// What the class test reads before the matrix is built.
const uint32_t kEmptyDerivedFromMatrix[kDerivedFromMatrixWords] = {};
} // namespace

int32_t Object::ms_MaxClassID = 0;
// Starts at the all-zero matrix, so a test made before RunClassInitializers finds a clear bit
// instead of following null.
const uint32_t* Object::ms_DerivedFromBits = kEmptyDerivedFromMatrix;
const live_object_detail::InstanceIDMap* live_object_detail::gMainTable = nullptr;
// Lets a reader learn without the lock that the main table may be out of date. It can stay true
// after the last pending insert is withdrawn, which costs no more than an empty merge.
std::atomic<bool> live_object_detail::gHasPendingChanges{false};
// Counts each run of the Object destructor, also for objects that were never registered.
std::atomic<uint64_t> live_object_detail::gDestroyedObjects{0};

namespace
{
// ---- Class registry state. Built once on the main thread, never torn down.

struct ClassRegistry
{
    // The order is relied on: the last key is the highest identifier. Node addresses stay fixed as
    // the map grows, so base pointers and byClassID can point into it.
    std::map<int32_t, ClassRecord> rtti;
    // The records of identifiers 0 .. kIndexedClassIDs - 1 by identifier, so the
    // lookup made for every object created is one index (map nodes never move).
    std::vector<const ClassRecord*> byClassID;
    // When two classes share a name, the first one registered keeps it.
    std::map<std::string, int32_t> nameToClassID;
    std::vector<uint32_t> derivedFromBits;
    // Created by the first AddClassCallbacks, released by RunClassCleanups.
    std::vector<ClassCallbacks>* callbacks = nullptr;
};

// Built on first use, so registrations made during static initialization work in whatever order
// they run. It is not destroyed at exit, so late callers still find it.
ClassRegistry& GetClassRegistry()
{
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

// Functions that return a reference to a name need a string that outlives the call when there is
// no record.
const std::string& EmptyClassName()
{
    static const std::string* empty = new std::string;
    return *empty;
}

// Sets the bit of every registered class below the highest class identifier
// and each of its registered bases (itself included).
void BuildDerivedFromMatrix()
{
    ClassRegistry& registry = GetClassRegistry();
    // The maximum is exclusive. A negative one becomes 0, which leaves the matrix empty.
    const uint32_t maxClassID = static_cast<uint32_t>(std::max(Object::GetMaxClassID(), 0));
    registry.derivedFromBits.assign(kDerivedFromMatrixWords, 0u);
    for (const auto& [classID, record] : registry.rtti)
    {
        if (classID < 0 || static_cast<uint32_t>(classID) >= maxClassID)
            continue;
        // Base records are registered by construction.
        for (const ClassRecord* base = &record; base; base = base->base)
        {
            if (base->classID < 0 || static_cast<uint32_t>(base->classID) >= maxClassID)
                continue;
            // The row is the derived class and the column the base. With a shift of 10, for
            // example, class 5 with base 2 is bit 5 * 1024 + 2 = 5122, which is bit 2 of word 160.
            const size_t bit = (static_cast<size_t>(classID) << Object::kDerivedFromMatrixShift) |
                               static_cast<uint32_t>(base->classID);
            registry.derivedFromBits[bit >> 5] |= 1u << (bit & 31);
        }
    }
}

// ---- Live-object map (see BaseObject.h for the threading scheme).

using live_object_detail::InstanceIDMap;

// The hash table uses these two keys to mark its empty and deleted slots, so no object may be
// registered under them.
constexpr int32_t kEmptyInstanceIDKey = -1;
constexpr int32_t kDeletedInstanceIDKey = -2;
constexpr size_t kExpectedLiveObjects = 0x20000;
// The counter drops by 2 before each use, so the first identifiers are -12, -14 and so on. They
// are negative and even, and start below the two reserved keys.
constexpr int32_t kFirstRunTimeInstanceIDCounter = -10;
constexpr int32_t kRunTimeInstanceIDCounterAfterManagers = -10000;

struct LiveObjectState
{
    LiveObjectState() : mainTable(kExpectedLiveObjects)
    {
        // The table needs its empty key before the first insert and its deleted key before the
        // first erase.
        mainTable.set_empty_key(kEmptyInstanceIDKey);
        mainTable.set_deleted_key(kDeletedInstanceIDKey);
        // Never shrink: the table is sized once and stays that size.
        mainTable.min_load_factor(0.0f);
    }

    // The same thread takes this lock twice when DeleteLocked or Unload destroys an object,
    // because ~Object locks it again. It therefore has to be re-entrant.
    Mutex lock{LockRank::kObjectRegistry};
    // Written only by the main thread holding the lock; the main thread reads it without.
    InstanceIDMap mainTable;
    // Under the lock: registered by other threads, not yet in the main table.
    std::unordered_map<int32_t, Object*> pendingInserts;
    // Under the lock: destroyed by other threads while still in the main table.
    std::unordered_map<int32_t, Object*> pendingRemovals;
    // Set under the lock when either pending table is not empty.
    std::atomic<bool>& hasPending = live_object_detail::gHasPendingChanges;
    // Under the lock.
    int32_t runTimeCounter = kFirstRunTimeInstanceIDCounter;
    std::atomic<bool> immediateDestroyForbidden{false};
};

LiveObjectState& LiveObjects()
{
    // The table's address is published inside the initializer, which runs once, so it is set by
    // the time a caller gets the state.
    static LiveObjectState* state = [] {
        LiveObjectState* created = new LiveObjectState;
        live_object_detail::gMainTable = &created->mainTable;
        return created;
    }();
    return *state;
}

// The map and its lock exist from program start.
[[maybe_unused]] const bool gLiveObjectsCreated = (LiveObjects(), true);

InstalledInterface<PersistentObjectProvider> gPersistentObjectProvider;
InstalledInterface<ScriptingObjectLink> gScriptingObjectLink;

#if defined(VELTO_VALIDATE)
constexpr const char* kUniqueLiveIDInvariant = "live-object tables hold an identifier once";
#endif

bool IsReservedInstanceID(int32_t instanceID)
{
    // Zero means that an object has no identifier. The other two would corrupt the hash table's
    // own bookkeeping.
    return instanceID == 0 || instanceID == kEmptyInstanceIDKey || instanceID == kDeletedInstanceIDKey;
}
} // namespace

// Helpers that need Object's private fields; all run with the lock held.
struct LiveObjectAccess
{
    // Pending inserts are searched first because they are newer. If A with identifier 7 is pending
    // removal and B has since registered as 7, the main table still holds A but the answer must be
    // B.
    static Object* FindLocked(LiveObjectState& state, int32_t instanceID)
    {
        if (!state.pendingInserts.empty())
        {
            auto pending = state.pendingInserts.find(instanceID);
            if (pending != state.pendingInserts.end())
                return pending->second;
        }
        InstanceIDMap::const_iterator found = state.mainTable.find(instanceID);
        if (found == state.mainTable.end())
            return nullptr;
        if (!state.pendingRemovals.empty())
        {
            auto removed = state.pendingRemovals.find(instanceID);
            // The pointer is compared as well, so a removal hides just the object it was recorded
            // for.
            if (removed != state.pendingRemovals.end() && removed->second == found->second)
                return nullptr;
        }
        return found->second;
    }

    // Main thread, lock held.
    static void MergeLocked(LiveObjectState& state)
    {
        // A relaxed read is enough, since the flag is raised under the same lock that is held
        // here.
        if (!state.hasPending.load(std::memory_order_relaxed))
            return;
        // Removals go first. If B replaced A under identifier 7, inserting first would fail on A's
        // entry, and erasing A afterwards would leave 7 with no object at all.
        for (const auto& [instanceID, object] : state.pendingRemovals)
        {
            InstanceIDMap::iterator found = state.mainTable.find(instanceID);
            if (found != state.mainTable.end() && found->second == object)
                state.mainTable.erase(found);
        }
        for (const auto& [instanceID, object] : state.pendingInserts)
        {
            [[maybe_unused]] const bool inserted =
                state.mainTable.insert(InstanceIDMap::value_type(instanceID, object)).second;
#if defined(VELTO_VALIDATE)
            // A pending registration was made only where the identifier was
            // free or its main entry was pending removal (erased above).
            if (!inserted)
                FailValidation(
                    kUniqueLiveIDInvariant,
                    FormatString("identifier %d is pending registration and live in the main table", instanceID));
#endif
        }
        state.pendingRemovals.clear();
        state.pendingInserts.clear();
        state.hasPending.store(false, std::memory_order_release);
    }

    static void InsertLocked(LiveObjectState& state, Object* object)
    {
        ErrorReturnIf(IsReservedInstanceID(object->m_InstanceID),
                      FormatString("Instance ID %d cannot be registered", object->m_InstanceID));
        // The class identifier is cached before the object can be found, so whoever finds it can
        // rely on the cached value.
        object->CacheClassID();
        InsertKnownLocked(state, object->m_InstanceID, object);
    }

    // The object's identifier is instanceID (not reserved) and its class
    // identifier is cached; the object itself is not read.
    static void InsertKnownLocked(LiveObjectState& state, int32_t instanceID, Object* object)
    {
        if (CurrentThreadIsMainThread())
        {
            // With nothing pending the main table alone says what is live, and
            // inserting keeps an entry already there (the first object keeps
            // the identifier): one probe.
            MergeLocked(state);
            state.mainTable.insert(InstanceIDMap::value_type(instanceID, object));
            return;
        }
        // Another thread may read the main table here, because the main thread changes it only
        // while holding this lock.
        if (FindLocked(state, instanceID))
            return; // the first object keeps the identifier
        state.pendingInserts.emplace(instanceID, object);
        state.hasPending.store(true, std::memory_order_release);
    }

    // Only the object's own entry goes: a second object that never got the
    // identifier must not take the first one's entry with it.
    static void EraseLocked(LiveObjectState& state, Object* object)
    {
        const int32_t instanceID = object->m_InstanceID;
        if (IsReservedInstanceID(instanceID))
            return;
        if (CurrentThreadIsMainThread())
        {
            // After the merge the object's entry can be in the main table only, even if another
            // thread registered it, so one lookup is enough.
            MergeLocked(state);
            InstanceIDMap::iterator found = state.mainTable.find(instanceID);
            if (found != state.mainTable.end() && found->second == object)
                state.mainTable.erase(found);
            return;
        }
        auto pending = state.pendingInserts.find(instanceID);
        // An object that was registered and destroyed between two merges never reaches the main
        // table.
        if (pending != state.pendingInserts.end() && pending->second == object)
        {
            state.pendingInserts.erase(pending);
            return;
        }
        InstanceIDMap::const_iterator found = state.mainTable.find(instanceID);
        if (found != state.mainTable.end() && found->second == object)
        {
            // The entry stays in the main table because the main thread may be reading it without
            // the lock. FindLocked hides it until the next merge erases it.
            state.pendingRemovals[instanceID] = object;
            state.hasPending.store(true, std::memory_order_release);
        }
    }

    // Visits each live object once, taking the main table without its pending removals and then
    // the pending inserts. The visitor must not register or destroy objects, since that would
    // change the tables during the walk.
    template <class Visit>
    static void ForEachLocked(LiveObjectState& state, Visit&& visit)
    {
        if (CurrentThreadIsMainThread())
            MergeLocked(state);
        for (const auto& [instanceID, object] : state.mainTable)
        {
            // The main thread has just emptied this table, so the lookup matters on other threads.
            auto removed = state.pendingRemovals.find(instanceID);
            if (removed == state.pendingRemovals.end() || removed->second != object)
                visit(object);
        }
        for (const auto& [instanceID, object] : state.pendingInserts)
            visit(object);
    }

    static void AssignNewLocked(LiveObjectState& state, Object* object)
    {
        // From the starting value of -10 the first object gets -12. The counter must not go back
        // up, or identifiers would be handed out twice.
        state.runTimeCounter -= 2;
        object->m_InstanceID = state.runTimeCounter;
        InsertLocked(state, object);
    }

    static void SetInstanceID(Object* object, int32_t instanceID)
    {
        object->m_InstanceID = instanceID;
    }
    static void CacheClassID(Object* object)
    {
        object->CacheClassID();
    }
};

// ---- Object

Object::Object(BaseAllocator* allocator, int32_t /*mode*/) : m_Allocator(allocator)
{
}

Object::~Object()
{
    live_object_detail::gDestroyedObjects.fetch_add(1, std::memory_order_release);
    // An object without an identifier was never in the table, so it skips the lock. One that has
    // an identifier but no entry of its own is ignored by EraseLocked.
    if (m_InstanceID != 0)
    {
        LiveObjectState& state = LiveObjects();
        MutexLocker locker(state.lock);
        LiveObjectAccess::EraseLocked(state, this);
    }
    // The managed twin is detached while the identifier is still set. It is cleared last.
    if (m_ScriptingHandle != 0)
        SetScriptingObject(this, nullptr);
    m_InstanceID = 0;
}

// This and the empty functions below are the defaults for classes that need no such step.
void Object::AfterLoad(int32_t /*mode*/)
{
}
void Object::AfterLoadThreaded()
{
}
void Object::RepairAfterLoad()
{
}
void Object::ResetToDefaults()
{
}
void Object::ResetFromContext()
{
}
const char* Object::GetName() const
{
    // An unnamed object gives an empty string, so callers need no null check.
    return "";
}
void Object::SetName(const char* /*name*/)
{
}
bool Object::SkipInReferenceMarking() const
{
    return false;
}
int32_t Object::GetClassID() const
{
    return CLASS_Object;
}
void Object::SetObjectFlags(int32_t flags)
{
    // Keeps the low four bits of the argument and leaves the rest of the word alone: 0x13 is
    // stored as 3.
    m_Flags = (m_Flags & ~kObjectFlagsMask) | ((static_cast<uint32_t>(flags) & 0xFu) << kObjectFlagsShift);
}
void Object::VirtualBuildTypeTree(TypeTreeBuilder& /*transfer*/)
{
}
void Object::VirtualWriteFields(BinaryWriter& /*transfer*/)
{
}
void Object::VirtualReadFieldsSwapped(SwappedBinaryReader& /*transfer*/)
{
}
void Object::VirtualReadFields(BinaryReader& /*transfer*/)
{
}
void Object::VirtualRemapReferences(ReferenceRemapper& /*transfer*/)
{
}

// Sets or clears the bit and tells no one. Destroy reads it to decide whether the provider must
// forget the object.
void Object::SetPersistent(bool persistent)
{
    m_Flags = persistent ? (m_Flags | kPersistentBit) : (m_Flags & ~kPersistentBit);
}

void Object::SetTemporaryMark(uint32_t mark)
{
    // Keeps the low eight bits, so a mark of 0x101 is stored as 1.
    m_Flags = (m_Flags & ~kTemporaryMarkMask) | ((mark & 0xFFu) << kTemporaryMarkShift);
}

// ---- Class registry

void Object::AddClassCallbacks(int32_t classID, ClassCallback registerClass, ClassCallback postInitialize,
                               ClassCallback cleanup)
{
    // A negative identifier would turn into a huge index below.
    ErrorReturnIf(classID < 0, FormatString("ClassID: %d is not a valid class identifier", classID));
    ClassRegistry& registry = GetClassRegistry();
    if (!registry.callbacks)
        registry.callbacks = new std::vector<ClassCallbacks>;
    std::vector<ClassCallbacks>& callbacks = *registry.callbacks;
    // The list grows up to the new identifier and the gaps hold empty entries. Growth can move the
    // list, so no reference into it may be kept across a callback.
    if (static_cast<size_t>(classID) >= callbacks.size())
        callbacks.resize(static_cast<size_t>(classID) + 1);
    if (!callbacks[classID].IsEmpty())
        FatalErrorString(FormatString("ClassID: %d is already registered. ClassID's have to be unique", classID));
    callbacks[classID] = ClassCallbacks{registerClass, postInitialize, cleanup};
}

// Returns a copy. An unknown class gives an empty set, and so does every class once
// RunClassCleanups has freed the list.
ClassCallbacks Object::GetClassCallbacks(int32_t classID)
{
    const std::vector<ClassCallbacks>* callbacks = GetClassRegistry().callbacks;
    if (!callbacks || classID < 0 || static_cast<size_t>(classID) >= callbacks->size())
        return {};
    return (*callbacks)[classID];
}

// Takes effect if set before RunClassInitializers, which works the maximum out by itself when it
// finds 0.
void Object::SetMaxClassID(int32_t maxClassID)
{
    ms_MaxClassID = maxClassID;
}

// The base must be registered before its derived classes. If it is not, the record keeps a null
// base for good and the class is missing from its ancestors' bits in the matrix.
void Object::AddClassToRegistry(int32_t classID, int32_t baseClassID, const char* className, int32_t instanceSize,
                                ObjectFactory factory, bool isAbstract)
{
    ClassRegistry& registry = GetClassRegistry();
    // Repeated registration changes nothing, so register callbacks may register their bases
    // without checking first.
    if (registry.rtti.count(classID))
        return;
    // Looked up before this class enters, so a class can never be its own base.
    const ClassRecord* base = FindClassRecord(baseClassID);
    ClassRecord& record = registry.rtti[classID];
    record.base = base;
    record.factory = factory;
    record.classID = classID;
    record.className = className ? className : "";
    record.instanceSize = instanceSize;
    record.isAbstract = isAbstract;
    // emplace does not overwrite, so an earlier class with the same name stays the one that is
    // found.
    registry.nameToClassID.emplace(record.className, classID);
    if (classID >= 0 && classID < kIndexedClassIDs)
    {
        if (registry.byClassID.size() <= static_cast<size_t>(classID))
            registry.byClassID.resize(static_cast<size_t>(classID) + 1, nullptr);
        registry.byClassID[static_cast<size_t>(classID)] = &record;
    }
}

void Object::RegisterObjectClass()
{
    AddClassToRegistry(CLASS_Object, CLASS_Undefined, "Object", static_cast<int32_t>(sizeof(Object)), nullptr, true);
}

// Runs the register callbacks, settles the highest class identifier, then builds the inheritance
// matrix. The matrix comes last because it needs the full set of records.
void Object::RunClassInitializers()
{
    ClassRegistry& registry = GetClassRegistry();
    if (!registry.callbacks)
        return;
    // Indexed, not iterated: a register callback may declare further classes.
    for (size_t classID = 0; classID < registry.callbacks->size(); ++classID)
    {
        if (ClassCallback registerClass = (*registry.callbacks)[classID].registerClass)
            registerClass();
    }

    // The map is ordered, so its last key is the highest. With no classes this gives -1 and the
    // maximum becomes 0.
    const int32_t highest = registry.rtti.empty() ? -1 : registry.rtti.rbegin()->first;
    // The maximum is one past the highest identifier: 1023 gives 1024. A maximum set too low is
    // logged but kept, and classes at or above it are left out of the matrix.
    if (ms_MaxClassID == 0)
        ms_MaxClassID = highest + 1;
    else if (highest + 1 > ms_MaxClassID)
        LogMessage("ms_MaxClassID < (--gRTTI.end ())->first + 1", 0, __FILE__, __LINE__, kLogEngineError, 0, 0);

    if (ms_MaxClassID > static_cast<int32_t>(kDerivedFromMatrixCapacity))
    {
        ErrorString(FormatString("ms_MaxClassID %d exceeds the derived-from matrix capacity %u", ms_MaxClassID,
                                 kDerivedFromMatrixCapacity));
        // Keeps the rows and columns inside the fixed-size matrix. Classes beyond it stay
        // registered but have no bits.
        ms_MaxClassID = static_cast<int32_t>(kDerivedFromMatrixCapacity);
    }

    BuildDerivedFromMatrix();
    // Readers move from the zero matrix to the real one only after it is complete.
    ms_DerivedFromBits = registry.derivedFromBits.data();
}

// A separate pass, so that each class is registered and inheritance tests work when these
// callbacks run.
void Object::RunClassPostInitializers()
{
    ClassRegistry& registry = GetClassRegistry();
    if (!registry.callbacks)
        return;
    for (size_t classID = 0; classID < registry.callbacks->size(); ++classID)
    {
        if (ClassCallback postInitialize = (*registry.callbacks)[classID].postInitialize)
            postInitialize();
    }
}

// Frees the callback list, so a second call returns at once. The class records stay, and names and
// bases can still be looked up.
void Object::RunClassCleanups()
{
    ClassRegistry& registry = GetClassRegistry();
    if (!registry.callbacks)
        return;
    for (size_t classID = 0; classID < registry.callbacks->size(); ++classID)
    {
        if (ClassCallback cleanup = (*registry.callbacks)[classID].cleanup)
            cleanup();
    }
    delete registry.callbacks;
    registry.callbacks = nullptr;
}

const ClassRecord* Object::FindClassRecord(int32_t classID)
{
    const ClassRegistry& registry = GetClassRegistry();
    // Small identifiers are settled by the index alone. A gap in it is null, which means not
    // registered.
    if (classID >= 0 && classID < kIndexedClassIDs)
        return static_cast<size_t>(classID) < registry.byClassID.size() ? registry.byClassID[classID] : nullptr;
    auto found = registry.rtti.find(classID);
    return found == registry.rtti.end() ? nullptr : &found->second;
}

int32_t Object::ClassIDForName(const char* name)
{
    // Building a std::string from a null pointer is undefined, so null is answered here.
    if (!name)
        return CLASS_Undefined;
    return ClassIDForNameString(name);
}

int32_t Object::ClassIDForNameString(const std::string& name)
{
    const ClassRegistry& registry = GetClassRegistry();
    auto found = registry.nameToClassID.find(name);
    return found == registry.nameToClassID.end() ? CLASS_Undefined : found->second;
}

const std::string& Object::ClassNameForID(int32_t classID)
{
    const ClassRecord* record = FindClassRecord(classID);
    return record ? record->className : EmptyClassName();
}

const std::string& Object::ClassNameOf(const Object* object)
{
    return object ? ClassNameForID(object->GetClassID()) : EmptyClassName();
}

int32_t Object::BaseClassIDOf(int32_t classID)
{
    const ClassRecord* record = FindClassRecord(classID);
    // A class that is unknown or has no base yields CLASS_Object, and so does CLASS_Object itself.
    // A loop that climbs with this function has to stop there.
    return record && record->base ? record->base->classID : CLASS_Object;
}

int32_t Object::GetRegisteredClassCount()
{
    return static_cast<int32_t>(GetClassRegistry().rtti.size());
}

// Appends to the list without clearing it, in ascending order of identifier.
void Object::CollectDerivedClassIDs(int32_t baseClassID, std::vector<int32_t>& out, bool onlyConcrete)
{
    for (const auto& [classID, record] : GetClassRegistry().rtti)
    {
        if (IsDerivedFromClassID(classID, baseClassID) && !(onlyConcrete && record.isAbstract))
            out.push_back(classID);
    }
}

// Makes the object with its class's factory, then gives it the requested identifier or, for 0, a
// new one. An unknown class, or one without a factory such as an abstract base, gives null.
Object* Object::CreateByClassID(int32_t classID, int32_t instanceID, BaseAllocator* allocator, int32_t mode)
{
    const ClassRecord* record = FindClassRecord(classID);
    if (!record || !record->factory)
        return nullptr;
    if (!allocator)
        allocator = &GetObjectAllocator();
    Object* object = record->factory(allocator, mode);
    if (!object)
        return nullptr;
    // Done here because objects made on a loading thread are registered later through
    // RegisterCreatedInstanceID, which does not read the object.
    LiveObjectAccess::CacheClassID(object);

    if (instanceID != 0)
    {
        LiveObjectAccess::SetInstanceID(object, instanceID);
        // The mode says who holds the lock. RegisterInstanceID expects the caller to hold it, and
        // RegisterInstanceIDLocked takes it itself. An object from a loading thread is left
        // unregistered, to be registered afterwards by its creator.
        if (mode == kCreateObjectRegistryLocked)
            RegisterInstanceID(object);
        else if (mode != kCreateObjectFromLoadingThread)
            RegisterInstanceIDLocked(object);
    }
    else if (mode == kCreateObjectRegistryLocked)
        AssignNewInstanceIDUnlocked(object);
    else
        AssignNewInstanceID(object);
    return object;
}

void Object::DeleteViaAllocator(Object* object)
{
    if (!object)
        return;
    // Read before the destructor runs, since the object's fields are gone afterwards.
    BaseAllocator* allocator = object->m_Allocator;
    if (!allocator)
    {
        // Not made by a factory: the deleting destructor frees it.
        delete object;
        return;
    }
    // Finds the start of the whole allocation, which may differ from the Object part under
    // multiple inheritance. It must come before the destructor, while the real type is still
    // known.
    void* memory = dynamic_cast<void*>(object);
    object->~Object();
    allocator->Deallocate(memory);
}

// ---- Instance identifiers

Object* Object::AssignNewInstanceID(Object* object)
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    LiveObjectAccess::AssignNewLocked(state, object);
    return object;
}

Object* Object::AssignNewInstanceIDUnlocked(Object* object)
{
    // The caller must already hold the registry lock, for instance through LockRegistry.
    LiveObjectAccess::AssignNewLocked(LiveObjects(), object);
    return object;
}

void Object::RegisterInstanceID(Object* object)
{
    LiveObjectAccess::InsertLocked(LiveObjects(), object);
}

void Object::RegisterCreatedInstanceID(int32_t instanceID, Object* object)
{
    ErrorReturnIf(IsReservedInstanceID(instanceID), FormatString("Instance ID %d cannot be registered", instanceID));
    LiveObjectAccess::InsertKnownLocked(LiveObjects(), instanceID, object);
}

void Object::RegisterCreatedInstanceIDs(const CreatedObject* objects, size_t count)
{
    LiveObjectState& state = LiveObjects();
    // The main thread merges once and then inserts directly, which saves a merge check for each
    // object. Both branches rely on the caller holding the lock.
    if (CurrentThreadIsMainThread())
    {
        LiveObjectAccess::MergeLocked(state);
        // Grown once here rather than step by step during the first large load.
        state.mainTable.resize(state.mainTable.size() + count);
        for (size_t i = 0; i < count; ++i)
        {
            if (IsReservedInstanceID(objects[i].instanceID))
            {
                // A reserved identifier is reported and skipped, and the rest of the batch is
                // still registered.
                ErrorString(FormatString("Instance ID %d cannot be registered", objects[i].instanceID));
                continue;
            }
            // insert keeps an existing entry, so the first object with an identifier stays
            // registered here too.
            state.mainTable.insert(InstanceIDMap::value_type(objects[i].instanceID, objects[i].object));
        }
        return;
    }
    for (size_t i = 0; i < count; ++i)
        RegisterCreatedInstanceID(objects[i].instanceID, objects[i].object);
}

void Object::RegisterInstanceIDLocked(Object* object)
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    LiveObjectAccess::InsertLocked(state, object);
}

void Object::ResetInstanceIDCounter()
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    // Moves the counter down only: -500 becomes -10000, so the next object gets -10002, while
    // -12000 stays. Moving it up would repeat identifiers already given out.
    if (state.runTimeCounter > kRunTimeInstanceIDCounterAfterManagers)
        state.runTimeCounter = kRunTimeInstanceIDCounterAfterManagers;
}

// For callers that do several steps with the functions expecting the lock to be held. Each call
// needs a matching UnlockRegistry.
void Object::LockRegistry()
{
    LiveObjects().lock.Lock();
}

void Object::UnlockRegistry()
{
    LiveObjects().lock.Unlock();
}

Object* live_object_detail::LookupInstanceIDSlow(int32_t instanceID)
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    // Merging here clears the pending flag, so later lookups on the main thread can trust the main
    // table again.
    if (CurrentThreadIsMainThread())
        LiveObjectAccess::MergeLocked(state);
    return LiveObjectAccess::FindLocked(state, instanceID);
}

Object* Object::FindByInstanceID(int32_t instanceID)
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    return LiveObjectAccess::FindLocked(state, instanceID);
}

Object* Object::FindByInstanceIDUnlocked(int32_t instanceID)
{
    return LiveObjectAccess::FindLocked(LiveObjects(), instanceID);
}

// Returns a live object or has the provider load it. The main thread uses LoadObjectNow and other
// threads LoadObject. The lookup releases the lock before loading starts, so a load does not block
// the registry.
Object* Object::FindOrLoadByInstanceID(int32_t instanceID)
{
    if (CurrentThreadIsMainThread())
    {
        if (instanceID == 0)
            return nullptr;
        if (Object* object = LookupInstanceID(instanceID))
            return object;
        return LoadObjectByInstanceID(instanceID);
    }
    if (Object* object = FindByInstanceID(instanceID))
        return object;
    // Run-time objects have negative identifiers and nothing stored to load, so they are found
    // live or not at all.
    if (instanceID <= 0)
        return nullptr;
    return GetPersistentObjectProvider().LoadObject(instanceID);
}

// True for a live object, and also for one the provider reports as available. Nothing is loaded.
bool Object::IsAvailable(int32_t instanceID)
{
    if (FindByInstanceID(instanceID))
        return true;
    return GetPersistentObjectProvider().IsObjectAvailable(instanceID);
}

// Zeroes the entries that are already live and keeps the positions: with 9 live, {5, 9, 0} becomes
// {5, 0, 0}. One lock covers the whole list, so the answers belong to the same moment.
void Object::ClearAlreadyLoadedIDs(int32_t* instanceIDs, int32_t count)
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    for (int32_t i = 0; i < count; ++i)
    {
        if (instanceIDs[i] != 0 && LiveObjectAccess::FindLocked(state, instanceIDs[i]))
            instanceIDs[i] = 0;
    }
}

int32_t Object::FindAllDerivedObjects(int32_t classID, std::vector<int32_t>* out, bool sort)
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    int32_t count = 0;
    LiveObjectAccess::ForEachLocked(state, [&](Object* object) {
        // Every object derives from CLASS_Object, so the test is skipped for it. This also counts
        // objects whose class has no bits in the matrix.
        if (classID == CLASS_Object || IsDerivedFrom(object, classID))
        {
            ++count;
            if (out)
                out->push_back(object->GetInstanceID());
        }
    });
    // Sorts the whole list, including entries the caller had in it before.
    if (out && sort)
        std::sort(out->begin(), out->end());
    return count;
}

// The lock is released on return, so the pointers hold only as long as nobody destroys the
// objects. The caller has to make sure of that.
int32_t Object::FindAllDerivedObjectPointers(int32_t classID, std::vector<Object*>* out, bool sort)
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    int32_t count = 0;
    LiveObjectAccess::ForEachLocked(state, [&](Object* object) {
        if (classID == CLASS_Object || IsDerivedFrom(object, classID))
        {
            ++count;
            if (out)
                out->push_back(object);
        }
    });
    if (out && sort)
    {
        std::sort(out->begin(), out->end(),
                  [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    }
    return count;
}

int32_t Object::GetLiveObjectCount()
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    int32_t count = 0;
    // Counts through the walk because the size of the main table alone would miss pending inserts
    // and include pending removals.
    LiveObjectAccess::ForEachLocked(state, [&](Object*) { ++count; });
    return count;
}

#if defined(VELTO_VALIDATE)
// Adds the entry without the check for a live duplicate that InsertKnownLocked makes, so a test
// can reach the validation in MergeLocked.
void live_object_detail::AddPendingRegistrationForTesting(int32_t instanceID, Object* object)
{
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    state.pendingInserts[instanceID] = object;
    state.hasPending.store(true, std::memory_order_release);
}
#endif

void Object::MergePendingInstanceIDs()
{
    // Only the main thread may change the main table, so other threads return without doing
    // anything.
    if (!CurrentThreadIsMainThread())
        return;
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    LiveObjectAccess::MergeLocked(state);
}

// ---- Destruction

void Object::Destroy(Object* object)
{
    if (!object)
        return;
    // The provider is told while the object still exists, because its identifier is needed for the
    // call.
    if (object->IsPersistent())
        GetPersistentObjectProvider().ForgetObject(object->GetInstanceID(), kForgetObjectDestroyed);
    DeleteLocked(object);
}

// The provider is told that the object can be loaded again, then the live copy is deleted. An
// identifier with no live object is fine, since DeleteViaAllocator ignores null.
void Object::Unload(int32_t instanceID)
{
    GetPersistentObjectProvider().ForgetObject(instanceID, kForgetObjectReloadable);
    LiveObjectState& state = LiveObjects();
    MutexLocker locker(state.lock);
    DeleteViaAllocator(LiveObjectAccess::FindLocked(state, instanceID));
}

void Object::DeleteLocked(Object* object)
{
    if (!object)
        return;
    // Held through the whole destruction, so another thread that looks up the identifier under the
    // lock cannot get a half-destroyed object. ~Object takes the lock again inside.
    MutexLocker locker(LiveObjects().lock);
    DeleteViaAllocator(object);
}

void Object::SetImmediateDestroyForbidden(bool forbidden)
{
    // Relaxed order is enough for a plain flag that publishes no other data.
    LiveObjects().immediateDestroyForbidden.store(forbidden, std::memory_order_relaxed);
}

bool Object::IsImmediateDestroyForbidden()
{
    return LiveObjects().immediateDestroyForbidden.load(std::memory_order_relaxed);
}

// ---- Managed twin

void Object::SetScriptingObject(Object* object, ScriptingObjectPtr managed)
{
    if (object)
        GetScriptingObjectLink().SetScriptingObject(*object, managed);
}

void Object::WeakenScriptingHandle(Object* object)
{
    if (object)
        GetScriptingObjectLink().WeakenScriptingHandle(*object);
}

bool Object::StrengthenScriptingHandle(Object* object)
{
    // A null object gives false, the same answer as a handle that could not be strengthened.
    return object && GetScriptingObjectLink().StrengthenScriptingHandle(*object);
}

void SetScriptingObjectLink(ScriptingObjectLink* link)
{
    gScriptingObjectLink.Install(link);
}

ScriptingObjectLink& GetScriptingObjectLink()
{
    return gScriptingObjectLink.Get();
}

// ---- Persistent manager

void SetPersistentObjectProvider(PersistentObjectProvider* provider)
{
    gPersistentObjectProvider.Install(provider);
}

PersistentObjectProvider& GetPersistentObjectProvider()
{
    return gPersistentObjectProvider.Get();
}

Object* LoadObjectByInstanceID(int32_t instanceID)
{
    // Zero and the negative run-time identifiers do not name stored objects, so the provider is
    // not asked.
    if (instanceID <= 0)
        return nullptr;
    return GetPersistentObjectProvider().LoadObjectNow(instanceID);
}

int32_t FileReferenceToInstanceID(int32_t fileID, int32_t pathID)
{
    return GetPersistentObjectProvider().FileReferenceToInstanceID(fileID, pathID);
}

FileReference InstanceIDToFileReference(int32_t instanceID)
{
    return GetPersistentObjectProvider().InstanceIDToFileReference(instanceID);
}
