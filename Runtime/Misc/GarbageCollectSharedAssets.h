#pragma once
// The unused-asset collection: a mark-and-sweep over the live objects. The
// roots are the scene's game objects (not persistent), objects carrying the
// keep flag (object flag 4), every asset bundle and the managers of the
// manager table; the edges are each class's reference pass, and, when asked,
// the managed objects scripts still hold. Whatever is not reached is deleted,
// then the serialized files that serve nothing are closed.
//
// Its one caller is the replacing level switch, from the main-thread half of
// a level load while the loading thread waits. Main thread only.

#include "Runtime/Serialize/ReferenceRemapper.h"

#include <cstdint>
#include <vector>

class Object;

// Marks kept in each object's temporary mark bits during one collection.
enum GarbageCollectorMark : uint32_t
{
    kGCReached = 1u << 0, // flag-field bit 0x20
    kGCProcessed = 1u << 1, // flag-field bit 0x40
    kGCScriptInstanceLost = 1u << 2, // flag-field bit 0x80
};

// Runs one collection; prints "\nUnloading %d unused Assets to reduce memory
// usage. Loaded Objects now: %d.\n" and then the persistent manager's line
// about closed files. With followManagedReferences, objects whose managed
// twin scripts still reach survive.
void GarbageCollectSharedAssets(bool followManagedReferences);

// The reference visitor of the mark phase.
class GarbageCollector : public GenerateIDFunctor
{
public:
    // Reaches the live object of the identifier (never loads it).
    int32_t GenerateInstanceID(int32_t instanceID, TransferMetaFlags metaFlags) override;

    // Marks the object reached; an object that skips reference marking is
    // also marked processed, any other waits on the work stack.
    void Reach(Object& object);
    // With roots in root mode: a scene game object is processed at once and
    // its components reached (its Transform marked processed without being
    // followed). Then follows the references of everything on the stack.
    void Mark(const std::vector<Object*>& roots, bool rootMode);

private:
    std::vector<Object*> m_Stack;
};

// Deletes each identifier's live object that is neither processed nor kept.
void DeleteUnreachedObjects(const std::vector<int32_t>& instanceIDs);

// What the collection needs of script components (MonoBehaviour), installed by
// the scripting layer. The defaults fit a behaviour without a script.
class ScriptBehaviourCollectionHooks
{
public:
    virtual ~ScriptBehaviourCollectionHooks() = default;
    // A script behaviour without a game object that nothing reaches: run its
    // OnDisable; true when it is to be deleted (it has no script or no
    // managed instance, or its instance still refers to it afterwards).
    virtual bool CallOnDisable(Object& /*behaviour*/) { return true; }
    // A behaviour whose managed instance the managed collector freed: drop its
    // script class before it is read again from its file.
    virtual void ClearScriptClass(Object& /*behaviour*/) {}
};

// Null restores the defaults. Main thread.
void SetScriptBehaviourCollectionHooks(ScriptBehaviourCollectionHooks* hooks);
ScriptBehaviourCollectionHooks& GetScriptBehaviourCollectionHooks();
