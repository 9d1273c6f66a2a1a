#pragma once
// Object, the root of every engine object, and the two process-wide tables it
// fronts: the class registry (class identifier -> name, base, factory, and the
// derived-from bit matrix behind every class test) and the live-object map
// (instance identifier -> object) with its one recursive lock.
//
// Threads and the live-object map. The main thread looks identifiers up
// without locking, so the map it reads (the main table) is written only by the
// main thread, and only while it holds the object lock. Any other thread
// (the loading thread) holds the lock for everything it does with identifiers:
// what it registers goes into a small pending table, and objects it destroys
// that are still in the main table are noted as pending removals. The main
// thread folds both into the main table (MergePendingInstanceIDs) the next time
// it looks something up, registers or destroys an object, or integrates loaded
// objects. Threads other than the main thread resolve identifiers only through
// FindByInstanceID / FindOrLoadByInstanceID; LookupInstanceID, PPtr and
// CachedPPtr resolution are for the main thread.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Utilities/LargeTableAllocator.h"

#include <sparsehash/dense_hash_map>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class BaseAllocator;
class Object;

// The four serialization passes and the byte-swapping reader; each class's
// transfer functions run through them.
class TypeTreeBuilder;
class BinaryWriter;
class BinaryReader;
class SwappedBinaryReader;
class ReferenceRemapper;

// The managed runtime's object type; the engine only stores pointers to it.
struct _MonoObject;
typedef struct _MonoObject MonoObject;
typedef MonoObject* ScriptingObjectPtr;

// A factory allocates one instance through the allocator and constructs it;
// the factory of an abstract class returns null.
typedef Object* (*ObjectFactory)(BaseAllocator* allocator, int32_t mode);
typedef void (*ClassCallback)();

struct ClassRecord
{
    const ClassRecord* base = nullptr; // null for Object and for a class whose base was not registered
    ObjectFactory factory = nullptr;
    int32_t classID = CLASS_Undefined;
    std::string className;
    int32_t instanceSize = 0;
    bool isAbstract = false;
};

// Start-up and shutdown callbacks of one class, stored by DeclareClass.
struct ClassCallbacks
{
    ClassCallback registerClass = nullptr;
    ClassCallback postInitialize = nullptr;
    ClassCallback cleanup = nullptr;

    bool IsEmpty() const { return !registerClass && !postInitialize && !cleanup; }
};

// How an object is being created (passed to factories and CreateByClassID).
enum ObjectCreationMode : int32_t
{
    // Identifier assignment and registration take the object lock.
    kCreateObjectDefault = 0,
    // On the loading thread: a given identifier is stored but not registered
    // (the persistent manager registers it at integration).
    kCreateObjectFromLoadingThread = 1,
    // The caller already holds the object lock.
    kCreateObjectRegistryLocked = 2,
};

// Bits passed to AfterLoad.
enum AfterLoadMode : int32_t
{
    kAfterLoadAttachedInactive = 0,
    kAfterLoadFromFile = 1,
    kAfterLoadFromLoadingThread = 3,
    kAfterLoadCreatedAtRuntime = 4,
    kAfterLoadActivated = 8,
};

// Modes of the persistent manager's ForgetObject.
enum ForgetObjectMode : int32_t
{
    kForgetObjectReloadable = 0, // the object can be read from its file again later
    kForgetObjectDestroyed = 1, // the object is gone for good
};

// The object flag of objects that outlive a level change (and the first pass
// of shutdown); the unused-asset collection keeps them too. Objects the
// engine makes for its own lifetime carry it.
constexpr int32_t kKeepObjectFlag = 4;

class Object
{
public:
    static constexpr int32_t kClassID = CLASS_Object;
    static constexpr bool kIsAbstract = true;
    static const char* GetClassStringStatic() { return "Object"; }

    // Flag word layout.
    static constexpr uint32_t kPersistentBit = 1u << 0;
    static constexpr uint32_t kObjectFlagsShift = 1;
    static constexpr uint32_t kObjectFlagsMask = 0xFu << kObjectFlagsShift;
    static constexpr uint32_t kTemporaryMarkShift = 5;
    static constexpr uint32_t kTemporaryMarkMask = 0xFFu << kTemporaryMarkShift;

    // The creation mode is accepted for the derived classes; Object ignores it.
    Object(BaseAllocator* allocator, int32_t mode);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Takes the identifier out of the live-object map and lets go of the
    // managed twin. Runs under the object lock (Destroy, DeleteLocked, or a
    // caller holding LockRegistry).
    virtual ~Object();

    virtual void AfterLoad(int32_t mode);
    // Runs on the loading thread right after the object was read.
    virtual void AfterLoadThreaded();
    // Repairs inconsistent loaded data.
    virtual void RepairAfterLoad();
    // Sets every serialized field to its default.
    virtual void ResetToDefaults();
    // A second reset that may read the owning game object.
    virtual void ResetFromContext();
    virtual const char* GetName() const;
    virtual void SetName(const char* name);
    // True: reference marking marks the object done without following its references.
    virtual bool SkipInReferenceMarking() const;
    virtual int32_t GetClassID() const;
    // Stores the low 4 bits of flags as the object flags.
    virtual void SetObjectFlags(int32_t flags);
    virtual void VirtualBuildTypeTree(TypeTreeBuilder& transfer);
    virtual void VirtualWriteFields(BinaryWriter& transfer);
    virtual void VirtualReadFieldsSwapped(SwappedBinaryReader& transfer);
    virtual void VirtualReadFields(BinaryReader& transfer);
    virtual void VirtualRemapReferences(ReferenceRemapper& transfer);

    // Object's part of every class's transfer: no fields. Each class's
    // per-pass functions run their base class's first (Runtime/Serialize/TransferFunctions.h).
    void BuildTypeTree(TypeTreeBuilder& /*transfer*/) {}
    void WriteFields(BinaryWriter& /*transfer*/) {}
    void ReadFields(BinaryReader& /*transfer*/) {}
    void RemapReferences(ReferenceRemapper& /*transfer*/) {}

    int32_t GetInstanceID() const { return m_InstanceID; }
    BaseAllocator* GetAllocator() const { return m_Allocator; }

    bool IsPersistent() const { return (m_Flags & kPersistentBit) != 0; }
    void SetPersistent(bool persistent);
    int32_t GetObjectFlags() const { return static_cast<int32_t>((m_Flags & kObjectFlagsMask) >> kObjectFlagsShift); }
    // The 8-bit mark owned by whichever algorithm is running.
    uint32_t GetTemporaryMark() const { return (m_Flags & kTemporaryMarkMask) >> kTemporaryMarkShift; }
    void SetTemporaryMark(uint32_t mark);

    // The managed twin: a handle of the managed collector and the object itself.
    // Written by the scripting bridge (SetScriptingObject and the handle operations).
    uint32_t GetScriptingHandle() const { return m_ScriptingHandle; }
    ScriptingObjectPtr GetCachedScriptingObject() const { return m_ScriptingObject; }
    void SetScriptingFields(uint32_t handle, ScriptingObjectPtr object)
    {
        m_ScriptingHandle = handle;
        m_ScriptingObject = object;
    }

    // ---- Class registry. Written on the main thread at start-up, read-only after.

    // Stores a class's callbacks; a second call for one identifier logs and
    // replaces the first triple.
    static void AddClassCallbacks(int32_t classID, ClassCallback registerClass, ClassCallback postInitialize,
                                  ClassCallback cleanup);
    // The stored triple (empty when none).
    static ClassCallbacks GetClassCallbacks(int32_t classID);
    static void SetMaxClassID(int32_t maxClassID);
    static int32_t GetMaxClassID() { return ms_MaxClassID; }
    // No effect when the identifier is already registered.
    static void AddClassToRegistry(int32_t classID, int32_t baseClassID, const char* className, int32_t instanceSize,
                                   ObjectFactory factory, bool isAbstract);
    static void RegisterObjectClass();
    static void RunClassInitializers();
    static void RunClassPostInitializers();
    static void RunClassCleanups();

    static const ClassRecord* FindClassRecord(int32_t classID);
    static int32_t ClassIDForName(const char* name);
    static int32_t ClassIDForNameString(const std::string& name);
    // The registered name, or a shared empty string.
    static const std::string& ClassNameForID(int32_t classID);
    static const std::string& ClassNameOf(const Object* object);
    // 0 when the class has no base (or is not registered).
    static int32_t BaseClassIDOf(int32_t classID);
    // The number of registered classes.
    static int32_t GetRegisteredClassCount();

    // Rows of the derived-from matrix are this many bits wide, so the class
    // test needs one shift and one bit test, and one compare checks both
    // identifiers (negative ones included). Bits of identifiers at or above
    // GetMaxClassID() stay clear.
    static constexpr uint32_t kDerivedFromMatrixShift = 8;
    static constexpr uint32_t kDerivedFromMatrixCapacity = 1u << kDerivedFromMatrixShift;

    // A class derives from itself; identifiers outside [0, GetMaxClassID())
    // and unregistered ones derive from nothing.
    static bool IsDerivedFromClassID(int32_t derivedClassID, int32_t baseClassID)
    {
        const uint32_t derived = static_cast<uint32_t>(derivedClassID);
        const uint32_t base = static_cast<uint32_t>(baseClassID);
        if ((derived | base) >= kDerivedFromMatrixCapacity)
            return false;
        // Bit (derived << shift) | base: a row is a whole number of words.
        const uint32_t word = (derived << (kDerivedFromMatrixShift - 5)) + (base >> 5);
        return ((ms_DerivedFromBits[word] >> (base & 31u)) & 1u) != 0;
    }
    static bool IsDerivedFrom(const Object* object, int32_t baseClassID)
    {
        const int32_t classID =
            object->m_CachedClassID != CLASS_Object ? object->m_CachedClassID : object->GetClassID();
        return IsDerivedFromClassID(classID, baseClassID);
    }
    // Every registered identifier derived from base, ascending.
    static void CollectDerivedClassIDs(int32_t baseClassID, std::vector<int32_t>& out, bool onlyConcrete);

    // Creates an object through its class's factory and gives it an identifier:
    // the given one (registered as the creation mode says) or a new run-time one.
    // Null for unregistered and abstract classes. The caller resets or reads it.
    static Object* CreateByClassID(int32_t classID, int32_t instanceID, BaseAllocator* allocator, int32_t mode);
    // Destructor, then the object's own allocator frees it.
    static void DeleteViaAllocator(Object* object);

    // ---- Instance identifiers and the live-object map.

    // Next run-time identifier, stored in the object and registered; under the lock.
    static Object* AssignNewInstanceID(Object* object);
    static Object* AssignNewInstanceIDUnlocked(Object* object);
    // Registers the object's current identifier; an identifier already present keeps its first object.
    static void RegisterInstanceID(Object* object);
    static void RegisterInstanceIDLocked(Object* object);
    // RegisterInstanceID for an object CreateByClassID made with instanceID,
    // without reading the object: integrating a loaded batch then touches each
    // object's memory once (when it wakes), not twice. The caller holds the lock.
    static void RegisterCreatedInstanceID(int32_t instanceID, Object* object);
    // The same for a batch, with the map grown once for all of it. The
    // caller holds the lock.
    struct CreatedObject
    {
        int32_t instanceID;
        Object* object;
    };
    static void RegisterCreatedInstanceIDs(const CreatedObject* objects, size_t count);
    // Counts every object destroyed so far. While it stays the same, a pointer
    // taken from the live-object map still names that live object, so a
    // batch can keep its pointers instead of looking each identifier up again.
    static inline uint64_t GetDestroyedObjectCount();
    // Moves the run-time counter to -10000 unless it is already below.
    static void ResetInstanceIDCounter();
    static void LockRegistry();
    static void UnlockRegistry();

    // Main thread only: the live object, without locking and without loading.
    static inline Object* LookupInstanceID(int32_t instanceID);
    // Any thread: the live object, under the lock.
    static Object* FindByInstanceID(int32_t instanceID);
    // Any thread holding the lock.
    static Object* FindByInstanceIDUnlocked(int32_t instanceID);
    // Any thread: on the main thread as PPtr<Object>::Get; elsewhere the live
    // object, else the persistent manager's loading-thread load.
    static Object* FindOrLoadByInstanceID(int32_t instanceID);
    // Live, or available from a file.
    static bool IsAvailable(int32_t instanceID);
    // Sets every identifier of the array that is live to 0.
    static void ClearAlreadyLoadedIDs(int32_t* instanceIDs, int32_t count);
    // Counts live objects derived from the class (0: all), appending their
    // identifiers / pointers when asked, optionally in ascending identifier order.
    static int32_t FindAllDerivedObjects(int32_t classID, std::vector<int32_t>* out, bool sort);
    static int32_t FindAllDerivedObjectPointers(int32_t classID, std::vector<Object*>* out, bool sort);
    static int32_t GetLiveObjectCount();
    // Main thread: folds what other threads registered or destroyed into the main table.
    static void MergePendingInstanceIDs();

    // ---- Destruction.

    // A persistent object is first forgotten by the persistent manager for good.
    static void Destroy(Object* object);
    // Forgets the object (it can be read again) and deletes the live one.
    static void Unload(int32_t instanceID);
    static void DeleteLocked(Object* object);
    static void SetImmediateDestroyForbidden(bool forbidden);
    static bool IsImmediateDestroyForbidden();

    // ---- The managed twin, through the scripting bridge (ScriptingObjectLink.h).

    static void SetScriptingObject(Object* object, ScriptingObjectPtr managed);
    static void WeakenScriptingHandle(Object* object);
    static bool StrengthenScriptingHandle(Object* object);

private:
    friend struct LiveObjectAccess;

    void CacheClassID()
    {
        if (m_CachedClassID == CLASS_Object)
            m_CachedClassID = GetClassID();
    }

    BaseAllocator* m_Allocator;
    int32_t m_InstanceID = 0;
    uint32_t m_Flags = 0;
    uint32_t m_ScriptingHandle = 0;
    // GetClassID, kept once known so class tests skip the virtual call; 0 (Object, which
    // is abstract) means not known yet.
    int32_t m_CachedClassID = CLASS_Object;
    ScriptingObjectPtr m_ScriptingObject = nullptr;

    static int32_t ms_MaxClassID;
    // The derived-from matrix: bit (derived << kDerivedFromMatrixShift) | base;
    // all clear until the class initialisers build it.
    static const uint32_t* ms_DerivedFromBits;
};

// Holds the object lock for a scope.
class ObjectRegistryLocker
{
public:
    ObjectRegistryLocker() { Object::LockRegistry(); }
    ~ObjectRegistryLocker() { Object::UnlockRegistry(); }
    ObjectRegistryLocker(const ObjectRegistryLocker&) = delete;
    ObjectRegistryLocker& operator=(const ObjectRegistryLocker&) = delete;
};

// The object of a file identifier, loaded now through the persistent manager;
// null for identifiers up to 0.
Object* LoadObjectByInstanceID(int32_t instanceID);

// A file's (m_FileID, m_PathID) pair and the instance identifier it names,
// converted by the persistent manager relative to the file being read or written.
struct FileReference
{
    int32_t fileID = 0;
    int32_t pathID = 0;
};
int32_t FileReferenceToInstanceID(int32_t fileID, int32_t pathID);
FileReference InstanceIDToFileReference(int32_t instanceID);

namespace live_object_detail
{
// Sized once for many objects and filled at start-up in every process: its
// buckets come from huge pages where the system has them.
typedef google::dense_hash_map<int32_t, Object*, std::hash<int32_t>, std::equal_to<int32_t>,
                               LargeTableAllocator<std::pair<const int32_t, Object*>>>
    InstanceIDMap;

// The main thread's table of live objects, made before main runs and never
// freed, and whether other threads left changes to fold into it.
extern const InstanceIDMap* gMainTable;
extern std::atomic<bool> gHasPendingChanges;
// Objects destroyed so far (Object::GetDestroyedObjectCount).
extern std::atomic<uint64_t> gDestroyedObjects;

Object* LookupInstanceIDSlow(int32_t instanceID);

#if defined(VELTO_VALIDATE)
// Test-only: enters a registration in the pending table as the loading
// thread would, without its check that the identifier is free, so tests can
// see the validation catch an identifier held by both tables.
void AddPendingRegistrationForTesting(int32_t instanceID, Object* object);
#endif
} // namespace live_object_detail

inline Object* Object::LookupInstanceID(int32_t instanceID)
{
    const live_object_detail::InstanceIDMap* table = live_object_detail::gMainTable;
    if (!table || live_object_detail::gHasPendingChanges.load(std::memory_order_acquire)) [[unlikely]]
        return live_object_detail::LookupInstanceIDSlow(instanceID);
    const auto found = table->find(instanceID);
    return found == table->end() ? nullptr : found->second;
}

inline uint64_t Object::GetDestroyedObjectCount()
{
    return live_object_detail::gDestroyedObjects.load(std::memory_order_acquire);
}
