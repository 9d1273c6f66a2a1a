#pragma once
// The link between engine objects and their managed twins, and the resolution
// of managed references back to engine objects.
//
// A managed engine object (VeltoEngine.Object and everything derived from it)
// holds, after the runtime's header, the instance identifier and the cached
// native pointer. The native object holds its twin through a pinned strong
// handle, so the twin neither dies nor moves while the native object lives.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoIncludes.h"

#include <cstdint>
#include <vector>

struct ManagedEngineObject
{
    MonoObject header;
    int32_t instanceID;
    Object* cachedNativeObject;
};

inline ManagedEngineObject* AsManagedEngineObject(MonoObject* object)
{
    return reinterpret_cast<ManagedEngineObject*>(object);
}

// The twin, made on demand (never for script components, class 114); null for
// null and for classes without a managed class.
MonoObject* ObjectToScriptingObject(Object* object);
// The same; the expected class is documentation only.
MonoObject* ObjectToScriptingObjectChecked(Object* object, int32_t expectedClassID);
// A new unlinked object of the managed class for the identifier, or null. No constructor runs.
MonoObject* InstantiateScriptingWrapperForClassID(int32_t classID);
// Links the wrapper unless the object got a twin meanwhile; returns the twin.
MonoObject* ConnectScriptingWrapper(MonoObject* wrapper, Object* object);
// 0 gives null; otherwise the object, loaded when needed, and its twin.
MonoObject* InstanceIDToScriptingObject(int32_t instanceID);
// With offMainThread: only the object lock and the loading thread's load.
MonoObject* InstanceIDToScriptingObjectThreaded(int32_t instanceID, bool offMainThread);

// The object when its class is T's or derives from it; else (and for null) null.
template <class T>
T* DynamicCastTo(Object* object)
{
    if constexpr (T::kClassID == CLASS_Object)
        return object;
    else
        return object && Object::IsDerivedFrom(object, T::kClassID) ? static_cast<T*>(object) : nullptr;
}

// Null for null; the cached pointer when set; else the object of the
// identifier (possibly loaded now), of any class.
Object* ManagedObjectToNative(MonoObject* managed);
// The same, but only an object of the class or a derived one when the pointer is not cached.
Object* ManagedObjectToNative(MonoObject* managed, int32_t classID);
// The object of the identifier of an unlinked reference (possibly loaded now), or null.
Object* UnlinkedManagedObjectToNative(MonoObject* managed);

// The typed resolver every binding uses: a linked reference costs one field
// read and trusts its pointer (only the engine links, and only to an object of
// the managed class's native class); an unlinked one resolves its identifier
// and must name an object of T's class or a derived one, so a live object of
// an unrelated class gives null.
template <class T>
T* ManagedObjectToNative(MonoObject* managed)
{
    if (!managed)
        return nullptr;
    if (Object* cached = AsManagedEngineObject(managed)->cachedNativeObject)
        return static_cast<T*>(cached);
    return DynamicCastTo<T>(UnlinkedManagedObjectToNative(managed));
}

// A new managed array of the element class holding the twins in order. Each
// element is stored through the collector's write barrier: the array may be
// old (a large one is allocated in the old generation) while the twins are
// new. Only twins (pinned by their native objects) may wait in a native list.
MonoArray* CreateScriptingArrayOfTwins(MonoClass* elementClass, const std::vector<MonoObject*>& twins);

// Dead and null references are equal; live ones when their identifiers are.
bool CompareBaseObjects(MonoObject* lhs, MonoObject* rhs);

// Native records that are not engine objects but reach scripts as reference
// objects keep a pinned handle to their wrapper in handleSlot; the wrapper's
// first field holds the record's address.
MonoObject* TrackedReferenceToScriptingObject(void* record, uint32_t& handleSlot, MonoClass* klass);
// When the record goes: clears the wrapper's record address and frees the handle.
void ReleaseTrackedReference(uint32_t& handleSlot);

// Installs the twin link and the loading-thread and collection hooks (start-up).
void InstallScriptingObjectLink();
