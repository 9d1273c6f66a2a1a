/*
 * Frees loaded objects that nothing needs any more, by mark and sweep over the temporary mark
 * bits. GarbageCollector pops objects from a work stack and hands itself to each one's reference
 * pass; the references come back through GenerateInstanceID, which pushes live objects not reached
 * before. A managed collection then shows which twins scripts still hold, and a second marking run
 * can follow those objects. The sweep starts only after both runs, under the persistent manager's
 * lock and then the object lock, and handles game objects first, script behaviours next and plain
 * assets last.
 */
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Utilities/InstalledInterface.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Options of the reference pass the collector runs.
constexpr int32_t kMarkingTransferFlags = 0x2002000;

InstalledInterface<ScriptBehaviourCollectionHooks> gScriptHooks;

bool HasMark(const Object& object, uint32_t mark)
{
    return (object.GetTemporaryMark() & mark) != 0;
}

void AddMark(Object& object, uint32_t mark)
{
    object.SetTemporaryMark(object.GetTemporaryMark() | mark);
}

bool IsKept(const Object& object)
{
    return (object.GetObjectFlags() & kKeepObjectFlag) != 0;
}

// Holds the persistent manager's main lock, when there is a manager, for a scope.
class PersistentManagerLock
{
public:
    explicit PersistentManagerLock(PersistentManager* manager) : m_Manager(manager)
    {
        if (m_Manager)
            m_Manager->Lock();
    }
    ~PersistentManagerLock()
    {
        if (m_Manager)
            m_Manager->Unlock();
    }
    // A copy would call Unlock a second time for a single Lock.
    PersistentManagerLock(const PersistentManagerLock&) = delete;
    PersistentManagerLock& operator=(const PersistentManagerLock&) = delete;

private:
    PersistentManager* m_Manager;
};

bool IsScriptBehaviour(const Object& object)
{
    return Object::IsDerivedFrom(&object, CLASS_MonoBehaviour);
}

// The live game object of a script behaviour (a component), without loading.
Object* LiveGameObjectOf(Object& behaviour)
{
    // The cast relies on the caller having checked the class. An identifier of 0 and one whose
    // object is not loaded both give null.
    const int32_t gameObjectID = static_cast<Velto::Component&>(behaviour).GetGameObjectInstanceID();
    return gameObjectID != 0 ? Object::LookupInstanceID(gameObjectID) : nullptr;
}
} // namespace

void SetScriptBehaviourCollectionHooks(ScriptBehaviourCollectionHooks* hooks)
{
    gScriptHooks.Install(hooks);
}

ScriptBehaviourCollectionHooks& GetScriptBehaviourCollectionHooks()
{
    return gScriptHooks.Get();
}

// ---- Marking

int32_t GarbageCollector::GenerateInstanceID(int32_t instanceID, TransferMetaFlags /*metaFlags*/)
{
    if (instanceID == 0)
        return instanceID;
    // Only what is loaded can be unloaded: references are never loaded here.
    Object* object = Object::LookupInstanceID(instanceID);
    // The test ends cycles: if A refers to B and B back to A, A already carries the mark when B is
    // followed and is not pushed again.
    if (object && !HasMark(*object, kGCReached))
        Reach(*object);
    return instanceID;
}

void GarbageCollector::Reach(Object& object)
{
    if (object.SkipInReferenceMarking())
    {
        // Both bits are set at once (1 | 2 = 3) because the object never enters the stack, where
        // Mark would set the processed bit. Without that bit the sweep would take it for unneeded.
        AddMark(object, kGCReached | kGCProcessed);
        return;
    }
    // Marked before it is followed, so a second reference found while it waits on the stack does
    // not push it again.
    AddMark(object, kGCReached);
    m_Stack.push_back(&object);
}

void GarbageCollector::Mark(const std::vector<Object*>& roots, bool rootMode)
{
    // With rootMode false the roots are not read: the call only drains what Reach has already
    // pushed, which is how the managed pass uses it.
    if (rootMode)
    {
        for (Object* root : roots)
        {
            if (Object::IsDerivedFrom(root, CLASS_GameObject) && !root->IsPersistent())
            {
                // The game object itself is not pushed, so its own reference pass does not run;
                // its components are walked directly instead.
                AddMark(*root, kGCReached | kGCProcessed);
                Velto::GameObject& gameObject = static_cast<Velto::GameObject&>(*root);
                for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
                {
                    Object* component = gameObject.GetComponentAtIndex(i);
                    if (!component || HasMark(*component, kGCReached))
                        continue;
                    // The hierarchy is reached through each scene game object
                    // being a root; following parents and children from here
                    // would only repeat that.
                    if (Object::IsDerivedFrom(component, CLASS_Transform))
                        AddMark(*component, kGCReached | kGCProcessed);
                    else
                        Reach(*component);
                }
            }
            else if (!HasMark(*root, kGCReached))
            {
                // A root can be listed twice, such as a manager that also carries the keep flag;
                // the mark test lets it onto the stack once.
                Reach(*root);
            }
        }
    }

    ReferenceRemapper remapper(kMarkingTransferFlags, false);
    remapper.SetGenerateIDFunctor(this);
    while (!m_Stack.empty())
    {
        // GenerateInstanceID only pushes and never follows, so a long chain of references grows
        // this stack and not the call stack.
        Object* object = m_Stack.back();
        m_Stack.pop_back();
        object->VirtualRemapReferences(remapper);
        AddMark(*object, kGCReached | kGCProcessed);
    }
}

// ---- Sweeping

void DeleteUnreachedObjects(const std::vector<int32_t>& instanceIDs)
{
    // Deleting one object may take others along, so the list holds identifiers; one whose object
    // is already gone looks up as null and is skipped.
    for (int32_t instanceID : instanceIDs)
    {
        Object* object = Object::LookupInstanceID(instanceID);
        if (object && !HasMark(*object, kGCProcessed) && !IsKept(*object))
            Object::DeleteViaAllocator(object);
    }
}

void GarbageCollectSharedAssets(bool followManagedReferences)
{
    // The printed figure is a net one: 5000 objects before and 4200 after print 800, and anything
    // loaded while scripts are reloaded lowers it.
    const int32_t liveBefore = Object::GetLiveObjectCount();

    std::vector<Object*> all;
    Object::FindAllDerivedObjectPointers(CLASS_Object, &all, false);
    std::vector<Object*> scripted;
    std::vector<Object*> gameObjects;
    std::vector<Object*> roots;
    for (Object* object : all)
    {
        // Marks left by an earlier collection would make unneeded objects look reached.
        object->SetTemporaryMark(0);
        if (object->GetCachedScriptingObject())
            scripted.push_back(object);
        if (Object::IsDerivedFrom(object, CLASS_GameObject))
        {
            gameObjects.push_back(object);
            // A game object from a file is no root by itself: unless kept, it survives only if
            // something reaches it.
            if (!object->IsPersistent() || IsKept(*object))
                roots.push_back(object);
        }
        else if (Object::IsDerivedFrom(object, CLASS_AssetBundle) || IsKept(*object))
        {
            roots.push_back(object);
        }
    }
    for (int32_t slot = 0; slot < kManagerCount; ++slot)
    {
        if (GameManager* manager = ManagerTable::GetOrNull(slot))
            roots.push_back(manager);
    }

    GarbageCollector collector;
    collector.Mark(roots, true);

    // Managed pass: one full managed collection with the twins of everything
    // not already known to be needed held weakly; a twin that survives is
    // still referenced from managed code.
    std::vector<Object*> weakened;
    for (Object* object : scripted)
    {
        // A processed script behaviour keeps its strong handle, so its managed instance cannot be
        // lost here. Processed objects of other classes are weakened too; their marks keep the
        // native side alive even if the twin is freed.
        if (IsScriptBehaviour(*object) && HasMark(*object, kGCProcessed))
            continue;
        Object::WeakenScriptingHandle(object);
        weakened.push_back(object);
    }
    if (!weakened.empty())
    {
        GetManagedRuntimeHooks().CollectAllGenerations();
        for (Object* object : weakened)
        {
            // Survivors get their strong handle back whatever followManagedReferences says; the
            // flag only decides whether surviving also counts as a reference.
            if (Object::StrengthenScriptingHandle(object))
            {
                if (followManagedReferences && !HasMark(*object, kGCReached))
                    collector.Reach(*object);
            }
            else if (IsScriptBehaviour(*object))
            {
                // Only script behaviours get this mark, since the sweep reads it for them alone.
                AddMark(*object, kGCScriptInstanceLost);
            }
        }
        // Follows what the objects just reached refer to: a material held only by a script also
        // keeps its texture.
        collector.Mark(std::vector<Object*>(), false);
    }

    // Reloading lost script instances, loading what a reference names and
    // closing unused files below take the persistent manager's main lock,
    // which comes before the object lock: a loading thread holding it while
    // it waits for the object lock would otherwise deadlock with this one.
    PersistentManagerLock persistentLock(PersistentManager::Get());
    // Declared after the persistent lock, so it is released first when the function ends.
    ObjectRegistryLocker registryLock;

    for (Object* gameObject : gameObjects)
    {
        if (!HasMark(*gameObject, kGCProcessed))
            DeleteGameObjectAndComponents(static_cast<Velto::GameObject*>(gameObject));
    }

    std::vector<int32_t> unload;
    std::vector<int32_t> scriptObjects;
    std::vector<int32_t> reload;
    // Deleting game objects took their components along, so pointers gathered earlier may dangle
    // and the list is built anew.
    all.clear();
    Object::FindAllDerivedObjectPointers(CLASS_Object, &all, false);
    for (Object* object : all)
    {
        const bool processed = HasMark(*object, kGCProcessed);
        if (!IsScriptBehaviour(*object))
        {
            if (processed)
                continue;
            // The loop above should have left no unprocessed game object; one found here is logged
            // and not deleted.
            if (Object::IsDerivedFrom(object, CLASS_GameObject))
                LogMessageString("Marking game object for unloading BUG", 0, "Runtime/Misc/GarbageCollectSharedAssets",
                                 __LINE__, 0x1, object->GetInstanceID(), 0);
            else
                unload.push_back(object->GetInstanceID());
        }
        else if (!processed && !LiveGameObjectOf(*object))
        {
            scriptObjects.push_back(object->GetInstanceID());
        }
        else if (HasMark(*object, kGCScriptInstanceLost))
        {
            // Without a live game object the behaviour is deleted in the reload loop and not read
            // again, so its script class need not be dropped.
            if (LiveGameObjectOf(*object))
                GetScriptBehaviourCollectionHooks().ClearScriptClass(*object);
            reload.push_back(object->GetInstanceID());
        }
    }

    for (int32_t instanceID : scriptObjects)
    {
        Object* behaviour = Object::LookupInstanceID(instanceID);
        // OnDisable can run script code that destroys other behaviours in the list, hence the
        // fresh lookup for each. A false answer leaves the behaviour alive.
        if (behaviour && GetScriptBehaviourCollectionHooks().CallOnDisable(*behaviour))
            Object::DeleteViaAllocator(behaviour);
    }

    for (int32_t instanceID : reload)
    {
        Object* behaviour = PPtr<Object>(instanceID).Get();
        if (!behaviour)
            continue;
        if (!LiveGameObjectOf(*behaviour))
            Object::DeleteViaAllocator(behaviour);
        else if (PersistentManager* persistent = PersistentManager::Get())
            (void)persistent->ReloadObject(*behaviour); // a failed reload is logged and leaves the object as it is
    }

    // Plain assets go after the behaviours, so they are still loaded while OnDisable runs.
    DeleteUnreachedObjects(unload);

    const int32_t liveNow = Object::GetLiveObjectCount();
    PrintConsole("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d.\n", liveBefore - liveNow,
                 liveNow);
    // Runs after the deletions, because a file can fall out of use only when its objects are gone.
    if (PersistentManager* persistent = PersistentManager::Get())
        persistent->UnloadUnusedFiles();
}
