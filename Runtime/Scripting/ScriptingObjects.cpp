/*
 * Pairs native objects with their managed twins and resolves references in both directions.
 * Connecting a wrapper writes the identifier and native pointer into it and stores its handle on
 * the native object; dropping the link clears the native pointer but leaves the identifier. A
 * lookup towards managed code reuses the cached twin or builds a wrapper, while the way back tries
 * the cached pointer before the identifier. The collection hooks depend on their order: weaken the
 * handles, collect, then strengthen what survived. Tracked references give records that are not
 * engine objects a similar pairing through a handle slot.
 */
#include "Runtime/Scripting/ScriptingObjects.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/ScriptingObjectLink.h"
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"

#include <mono/metadata/environment.h>

#include <vector>

namespace
{
// The twin of a weakened object is not pinned and may move, so while the
// handle is weak the object keeps no pointer to it: a non-zero handle with a
// null twin pointer is the weak state.
MonoObject* CurrentTwin(const Object& object)
{
    if (MonoObject* twin = object.GetCachedScriptingObject())
        return twin;
    const uint32_t handle = object.GetScriptingHandle();
    return handle != 0 ? mono_gchandle_get_target(handle) : nullptr;
}

class MonoScriptingObjectLink final : public ScriptingObjectLink
{
public:
    void SetScriptingObject(Object& object, ScriptingObjectPtr managed) override
    {
        if (managed)
        {
            // A handle already held is freed before its slot is overwritten; otherwise the old
            // target would stay pinned with nothing left to release it.
            if (object.GetScriptingHandle() != 0)
                mono_gchandle_free(object.GetScriptingHandle());
            object.SetScriptingFields(mono_gchandle_new(managed, true), managed);
            return;
        }
        const uint32_t handle = object.GetScriptingHandle();
        if (handle == 0)
            return;
        // The twin must be found before the handle is freed, because in the weak state the handle
        // is the only way to it. Clearing its native pointer sends later lookups through the
        // identifier instead of to an object that may be gone.
        if (MonoObject* twin = CurrentTwin(object))
            AsManagedEngineObject(twin)->cachedNativeObject = nullptr;
        mono_gchandle_free(handle);
        object.SetScriptingFields(0, nullptr);
    }

    void WeakenScriptingHandle(Object& object) override
    {
        MonoObject* twin = object.GetCachedScriptingObject();
        if (!twin)
            return;
        // The weak handle is made while the pinned one still holds the twin, so there is no moment
        // without a handle. Passing true makes it track resurrection: it still yields the twin
        // after finalization has begun.
        const uint32_t weak = mono_gchandle_new_weakref(twin, true);
        mono_gchandle_free(object.GetScriptingHandle());
        object.SetScriptingFields(weak, nullptr);
    }

    bool StrengthenScriptingHandle(Object& object) override
    {
        // Only the weak state goes on from here: no handle means no twin, and a cached pointer
        // means the handle is already strong. The result is true only when a twin was pinned
        // again.
        const uint32_t handle = object.GetScriptingHandle();
        if (handle == 0 || object.GetCachedScriptingObject())
            return false;
        MonoObject* twin = mono_gchandle_get_target(handle);
        mono_gchandle_free(handle);
        // The collector took the twin, so the object returns to having none, and a later lookup
        // can build a new wrapper.
        if (!twin)
        {
            object.SetScriptingFields(0, nullptr);
            return false;
        }
        object.SetScriptingFields(mono_gchandle_new(twin, true), twin);
        return true;
    }
};

class MonoManagedRuntimeHooks final : public ManagedRuntimeHooks
{
public:
    // The runtime keeps the current domain per thread, so this has to be read on a thread that is
    // already attached; the value is then what AttachCurrentThread takes on another thread.
    void* GetCurrentDomain() override { return mono_domain_get(); }
    void* AttachCurrentThread(void* domain) override
    {
        return domain ? mono_thread_attach(static_cast<MonoDomain*>(domain)) : nullptr;
    }
    void DetachCurrentThread(void* attachment) override
    {
        if (attachment)
            mono_thread_detach(static_cast<MonoThread*>(attachment));
    }

    // Lets the collection reclaim twins that are held only by their native objects. Until
    // StrengthenTwinHandles has run, the weakened objects show no cached twin.
    void WeakenTwinHandles() override
    {
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(CLASS_Object, &objects, false);
        for (Object* object : objects)
            Object::WeakenScriptingHandle(object);
    }
    void CollectAllGenerations() override { mono_gc_collect(mono_gc_max_generation()); }
    void StrengthenTwinHandles() override
    {
        // The objects are listed afresh, so no pointer is carried over from the weakening pass
        // across the collection.
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(CLASS_Object, &objects, false);
        for (Object* object : objects)
            Object::StrengthenScriptingHandle(object);
    }
    std::vector<std::string> FindMissingScriptAssemblies() override
    {
        MonoManager* manager = GetMonoManagerPtr();
        return manager ? manager->FindMissingScriptAssemblies() : std::vector<std::string>();
    }
    int GetExitCode() override { return IsMonoRuntimeRunning() ? mono_environment_exitcode_get() : 0; }
};

MonoScriptingObjectLink gLink;
MonoManagedRuntimeHooks gHooks;
} // namespace

void InstallScriptingObjectLink()
{
    SetScriptingObjectLink(&gLink);
    SetManagedRuntimeHooks(&gHooks);
}

MonoObject* InstantiateScriptingWrapperForClassID(int32_t classID)
{
    size_t size = 0;
    // The table is indexed by class ID. With a size of 200, ID 199 is the last one looked up, and
    // an empty entry means the class has no managed counterpart.
    MonoVTable* const* vtables = GetPublishedClassIDToVTable(&size);
    if (!vtables || classID < 0 || static_cast<size_t>(classID) >= size || !vtables[classID])
        return nullptr;
    return mono_object_new_specific(vtables[classID]);
}

MonoObject* ConnectScriptingWrapper(MonoObject* wrapper, Object* object)
{
    // The check for an existing twin and the linking happen under one lock. If two threads each
    // built a wrapper for the same object, the second gets the first one's wrapper back and its
    // own stays unlinked for the collector. Callers must therefore use the returned object, not
    // the one they passed in.
    ObjectRegistryLocker locker;
    if (MonoObject* existing = object->GetCachedScriptingObject())
        return existing;
    ManagedEngineObject* managed = AsManagedEngineObject(wrapper);
    managed->instanceID = object->GetInstanceID();
    managed->cachedNativeObject = object;
    Object::SetScriptingObject(object, wrapper);
    return wrapper;
}

MonoObject* ObjectToScriptingObject(Object* object)
{
    if (!object)
        return nullptr;
    // A weakened object has no cached twin and would get a second wrapper here, so this must not
    // be called between the weakening and strengthening passes.
    if (MonoObject* twin = object->GetCachedScriptingObject())
        return twin;
    const int32_t classID = object->GetClassID();
    // The class ID does not tell which script class the instance needs, so a script without a twin
    // gives null instead of a wrapper of the wrong class.
    if (classID == CLASS_MonoBehaviour)
        return nullptr;
    if (MonoObject* wrapper = InstantiateScriptingWrapperForClassID(classID))
        return ConnectScriptingWrapper(wrapper, object);
    return nullptr;
}

MonoObject* ObjectToScriptingObjectChecked(Object* object, int32_t /*expectedClassID*/)
{
    return ObjectToScriptingObject(object);
}

MonoObject* InstanceIDToScriptingObject(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    return ObjectToScriptingObject(PPtr<Object>(instanceID).Get());
}

MonoObject* InstanceIDToScriptingObjectThreaded(int32_t instanceID, bool offMainThread)
{
    if (!offMainThread)
        return InstanceIDToScriptingObject(instanceID);
    if (instanceID == 0)
        return nullptr;
    return ObjectToScriptingObject(Object::FindOrLoadByInstanceID(instanceID));
}

Object* ManagedObjectToNative(MonoObject* managed)
{
    if (!managed)
        return nullptr;
    // May load the object when the pointer is not cached, so a call can cost far more than a field
    // read.
    const ManagedEngineObject* object = AsManagedEngineObject(managed);
    if (object->cachedNativeObject)
        return object->cachedNativeObject;
    return PPtr<Object>(object->instanceID).Get();
}

Object* ManagedObjectToNative(MonoObject* managed, int32_t classID)
{
    if (!managed)
        return nullptr;
    const ManagedEngineObject* object = AsManagedEngineObject(managed);
    // The cached pointer is returned without a look at classID; only an object found through the
    // identifier is checked against it.
    if (object->cachedNativeObject)
        return object->cachedNativeObject;
    Object* resolved = PPtr<Object>(object->instanceID).Get();
    return resolved && Object::IsDerivedFrom(resolved, classID) ? resolved : nullptr;
}

Object* UnlinkedManagedObjectToNative(MonoObject* managed)
{
    return managed ? PPtr<Object>(AsManagedEngineObject(managed)->instanceID).Get() : nullptr;
}

MonoArray* CreateScriptingArrayOfTwins(MonoClass* elementClass, const std::vector<MonoObject*>& twins)
{
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, twins.size());
    if (!array)
        return nullptr;
    // An empty list gives an array of length 0, and a null twin stays a null element at its index,
    // so positions match the list.
    for (size_t i = 0; i < twins.size(); ++i)
        mono_array_setref(array, i, twins[i]);
    return array;
}

bool CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    // A reference whose identifier no longer resolves counts as null: comparing null with the twin
    // of a destroyed object gives true, and comparing it with a live one gives false. Live
    // references compare by identifier, so a linked and an unlinked reference that both hold 42
    // are equal.
    const bool lhsNull = ManagedObjectToNative(lhs) == nullptr;
    const bool rhsNull = ManagedObjectToNative(rhs) == nullptr;
    if (lhsNull || rhsNull)
        return lhsNull && rhsNull;
    return AsManagedEngineObject(lhs)->instanceID == AsManagedEngineObject(rhs)->instanceID;
}

namespace
{
// Overlays the start of the managed wrapper, so a class passed as klass must have a pointer-sized
// first field there; otherwise writing the record would overwrite other data.
struct TrackedWrapper
{
    MonoObject header;
    void* record;
};
} // namespace

MonoObject* TrackedReferenceToScriptingObject(void* record, uint32_t& handleSlot, MonoClass* klass)
{
    if (!record)
        return nullptr;
    if (handleSlot != 0)
    {
        // While the handle has a target, the same wrapper is returned for the record, which keeps
        // reference equality working in scripts. A handle without a target is freed first, so that
        // the slot can take a new one.
        if (MonoObject* target = mono_gchandle_get_target(handleSlot))
            return target;
        mono_gchandle_free(handleSlot);
        handleSlot = 0;
    }
    MonoObject* wrapper = mono_object_new(mono_domain_get(), klass);
    if (!wrapper)
        return nullptr;
    handleSlot = mono_gchandle_new(wrapper, true);
    reinterpret_cast<TrackedWrapper*>(wrapper)->record = record;
    return wrapper;
}

void ReleaseTrackedReference(uint32_t& handleSlot)
{
    if (handleSlot == 0)
        return;
    // Scripts may hold the wrapper longer than the record lives, so its address is cleared before
    // the handle that leads to the wrapper is given up. The slot ends at 0, and a second call does
    // nothing.
    if (MonoObject* target = mono_gchandle_get_target(handleSlot))
        reinterpret_cast<TrackedWrapper*>(target)->record = nullptr;
    mono_gchandle_free(handleSlot);
    handleSlot = 0;
}
