/*
 * Carries out the main-thread side of level changes: it resolves a level to its files, clears the
 * old scene, integrates what was loaded, tells game objects the outcome and destroys everything at
 * shutdown. An installed completion object forwards its calls to the free functions here. A
 * replacing load runs DestroySceneObjects, then IntegrateLoadedLevel, which runs the asset
 * collection and CleanupAfterLevelLoad. The shared state is the loaded level index and the set of
 * identifiers to keep. Work lists hold instance identifiers that are looked up again before use,
 * because destroying one object can remove others.
 */
#include "Runtime/Misc/Player.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoadCompletion.h"
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/SharedAssetCollection.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The delayed calls that wait for a level to be loaded.
constexpr int32_t kLevelLoadedDelayedCallMask = 16;
// What a replacing load seeds the four engine random generators with.
constexpr uint32_t kRandomSeeds[4] = {2, 3, 4, 5};
// At 0.02 seconds a pause, a waiting loop turns at most about 50 times a second.
constexpr double kSleepWhileLoadingSeconds = 0.02;
const char* const kMainDataPath = "mainData";

struct LevelState
{
    // Stays -1 until a level is set; a level found through an open BuildPlayer stream also
    // resolves to -1.
    int32_t loadedLevelIndex = -1;
    // Holds identifiers and not pointers, so an entry may outlive its object: it then looks up as
    // null and is passed over.
    std::set<int32_t> keepSet;
};

LevelState& State()
{
    static LevelState state;
    return state;
}

bool HasKeepFlag(const Object& object)
{
    return (object.GetObjectFlags() & kKeepObjectFlag) != 0;
}

// Live game objects that belong to the scene: not from a file and not kept.
std::vector<int32_t> CollectSceneGameObjects(bool includeKept)
{
    std::vector<Object*> gameObjects;
    Object::FindAllDerivedObjectPointers(CLASS_GameObject, &gameObjects, true);
    std::vector<int32_t> ids;
    for (Object* object : gameObjects)
    {
        if (!object->IsPersistent() && (includeKept || !HasKeepFlag(*object)))
            ids.push_back(object->GetInstanceID());
    }
    return ids;
}

// The list may name a parent and its child alike: if the child went with the parent, its
// identifier looks up as null and is skipped.
void DestroyObjectsByID(const std::vector<int32_t>& ids, bool onlyGameObjects)
{
    for (int32_t instanceID : ids)
    {
        Object* object = Object::LookupInstanceID(instanceID);
        if (object && (!onlyGameObjects || Object::IsDerivedFrom(object, CLASS_GameObject)))
            DestroyObjectChecked(object);
    }
}

void DestroyLevelManagers()
{
    for (int32_t slot = 0; slot < kManagerCount; ++slot)
    {
        GameManager* manager = ManagerTable::Get(slot);
        // Global managers share the table but are not of this class, so they live on from level to
        // level.
        if (manager && Object::IsDerivedFrom(manager, CLASS_LevelGameManager))
            DestroyObjectChecked(manager);
    }
}

void CloseUnlessLoadedFromStream(const std::string& path)
{
    PersistentManager& persistentManager = GetPersistentManager();
    if (!persistentManager.IsFileLoaded(path))
        persistentManager.UnloadFile(path);
}

void PhysicsAfterLoad()
{
    if (GameManager* physics = ManagerTable::Get(kPhysicsManager))
        physics->AfterLoad(kAfterLoadAttachedInactive);
}

void RunLevelLoadedDelayedCalls()
{
    if (DelayedCallManager* delayedCalls = GetDelayedCallManager())
        delayedCalls->Update(kLevelLoadedDelayedCallMask);
}

void ApplyCurrentQualityLevel()
{
    if (QualitySettings* quality = GetManagerOfClassOrNull<QualitySettings>(kQualitySettings))
        quality->ApplyCurrentLevel();
}

// Deletes, under the object lock the caller holds, every live object the
// filter accepts. Identifiers first: a destructor may take other objects along.
template <class Filter>
void DeleteLiveObjects(Filter filter)
{
    std::vector<int32_t> ids;
    Object::FindAllDerivedObjects(CLASS_Object, &ids, true);
    for (int32_t instanceID : ids)
    {
        // The unlocked lookup fits here because the caller already holds the object lock.
        Object* object = Object::FindByInstanceIDUnlocked(instanceID);
        if (object && filter(*object))
            Object::DeleteViaAllocator(object);
    }
}

// The methods share their names with the free functions they forward to, so each call needs the
// leading :: to avoid calling itself.
class PlayerLevelLoadCompletion final : public LevelLoadCompletion
{
public:
    void PlayerLoadLevelFromThread(int32_t levelIndex, const std::string& levelPath,
                                   const std::vector<int32_t>& managers) override
    {
        ::PlayerLoadLevelFromThread(levelIndex, levelPath, managers);
    }
    void IntegrateAdditiveLevel(const std::string& levelPath, const std::vector<int32_t>& levelObjects) override
    {
        ::IntegrateAdditiveLevel(levelPath, levelObjects);
    }
    void IntegrateFirstScene(const std::vector<int32_t>& managers) override { ::IntegrateFirstScene(managers); }
    void LevelLoadFailed(int32_t levelIndex, int32_t mode, const std::string& reason) override
    {
        ::LevelLoadFailed(levelIndex, mode, reason);
    }
};
} // namespace

// ---- Level state

int32_t GetLoadedLevelIndex()
{
    return State().loadedLevelIndex;
}

void SetLoadedLevelIndex(int32_t index)
{
    State().loadedLevelIndex = index;
}

void MarkDontDestroyOnLoad(Object& object)
{
    // Only the identifier is recorded. The keep flag is not set here; PlayerLoadLevelFromThread
    // lends it to the survivors while the old scene is destroyed. Marking an object twice changes
    // nothing.
    State().keepSet.insert(object.GetInstanceID());
}

const std::set<int32_t>& GetDontDestroyOnLoadSet()
{
    return State().keepSet;
}

void ClearDontDestroyOnLoad()
{
    State().keepSet.clear();
}

std::string GetLoadedLevelName()
{
    BuildSettings* buildSettings = GetBuildSettingsOrNull();
    return buildSettings ? buildSettings->GetLevelName(GetLoadedLevelIndex()) : std::string();
}

int32_t GetLevelCount()
{
    BuildSettings* buildSettings = GetBuildSettingsOrNull();
    return buildSettings ? buildSettings->GetLevelCount() : 0;
}

bool IsLoadingLevel()
{
    return GetPreloadManager().IsLoadingOrQueued();
}

// ---- Level files

bool IsBuildPlayerStreamLoaded(const std::string& sceneName)
{
    // Scene "Arena" is looked up as the stream "BuildPlayer-Arena".
    return GetPersistentManager().HasOpenStream("BuildPlayer-" + sceneName);
}

bool GetLevelPathAndAssetPath(const std::string& levelName, int32_t index, std::string& levelPath,
                              std::string& sharedAssetsPath, int32_t& resolvedIndex)
{
    // The outputs are reset first, so a failed call leaves empty paths and an index of -1.
    levelPath.clear();
    sharedAssetsPath.clear();
    resolvedIndex = -1;

    BuildSettings* buildSettings = GetBuildSettingsOrNull();
    // An index of -1 asks for a search by name, and an open stream wins over the build's scene
    // list: "Arena" then gives "BuildPlayer-Arena" and "BuildPlayer-Arena.sharedAssets", with
    // resolvedIndex left at -1. With any other index the name serves only the error text.
    if (index == -1)
    {
        if (IsBuildPlayerStreamLoaded(levelName))
        {
            levelPath = "BuildPlayer-" + levelName;
            sharedAssetsPath = "BuildPlayer-" + levelName + ".sharedAssets";
            return true;
        }
        // Without build settings the index stays -1 and the file name below is empty, so the call
        // ends in the error.
        index = buildSettings ? buildSettings->GetLevelIndexByName(levelName) : -1;
    }

    // Only a level of the build names a file: the index is checked against the
    // scene list before it makes a path. A file that is missing or damaged is
    // found by the load, which reports it by name (LevelLoadFailed).
    const std::string file = buildSettings ? buildSettings->GetLevelFileName(index) : std::string();
    if (!file.empty())
    {
        levelPath = file;
        sharedAssetsPath = GetSharedAssetsPathForIndex(index);
        resolvedIndex = index;
        return true;
    }

    ErrorString(FormatString("Level '%s' (%d) couldn't be loaded because it has not been added to the build "
                             "settings.\nTo add a level to the build settings use the menu File->Build Settings...",
                             levelName.c_str(), index));
    return false;
}

// ---- Replacing load

void PlayerLoadLevelFromThread(int32_t levelIndex, const std::string& levelPath,
                               const std::vector<int32_t>& loadedManagers)
{
    LevelSwitchingServices& services = GetLevelSwitchingServices();
    services.HideKeyboardIfOpen();

    std::set<int32_t> survivors;
    // The kept set alone is not enough: what its objects refer to must outlive the old scene too.
    // The result is a set, so an object reached from two kept ones is handled once.
    for (int32_t keptID : State().keepSet)
    {
        if (Object* kept = Object::LookupInstanceID(keptID))
            CollectReferencedObjects(*kept, survivors);
    }

    // Which survivors carried the flag before, noted before any is marked:
    // marking a game object marks its components too.
    std::vector<int32_t> alreadyKept;
    std::vector<int32_t> liveSurvivors;
    for (int32_t instanceID : survivors)
    {
        if (Object* object = Object::LookupInstanceID(instanceID))
        {
            liveSurvivors.push_back(instanceID);
            // Say game object G has no flag but its component C does. Marking G marks C as well,
            // and clearing G later clears C, so C's own flag has to be noted now to be put back.
            if (HasKeepFlag(*object))
                alreadyKept.push_back(instanceID);
        }
    }
    std::vector<int32_t> marked;
    std::vector<int32_t> deactivated;
    for (int32_t instanceID : liveSurvivors)
    {
        Object* object = Object::LookupInstanceID(instanceID);
        if (!object)
            continue;
        // A component already marked through its game object fails this test and is not listed;
        // clearing the game object's flag later clears it as well.
        if (!HasKeepFlag(*object))
        {
            object->SetObjectFlags(object->GetObjectFlags() | kKeepObjectFlag);
            marked.push_back(instanceID);
        }
        if (Object::IsDerivedFrom(object, CLASS_GameObject))
        {
            Velto::GameObject* gameObject = static_cast<Velto::GameObject*>(object);
            // Only objects active at this point are listed, so one that was inactive before the
            // load is not switched on after it.
            if (gameObject->IsActive())
            {
                deactivated.push_back(instanceID);
                gameObject->Deactivate(Velto::kDeactivateForLevelLoad);
            }
        }
    }

    // Relies on the flags set above: game objects that carry the keep flag are left out of the
    // list to destroy.
    DestroySceneObjects();

    for (int32_t instanceID : marked)
    {
        // The flag was only lent for the destruction. Left on, it would make each survivor a root
        // of every later asset collection and spare it in later level loads, even after
        // ClearDontDestroyOnLoad.
        if (Object* object = Object::LookupInstanceID(instanceID))
            object->SetObjectFlags(object->GetObjectFlags() & ~kKeepObjectFlag);
    }
    // Clearing a game object's flag clears its components' too; those that
    // carried it on their own keep it.
    for (int32_t instanceID : alreadyKept)
    {
        Object* object = Object::LookupInstanceID(instanceID);
        // The qualified call goes straight to the base class and past any override, so the flag
        // returns to this object alone and does not spread from a game object to its components.
        if (object && !HasKeepFlag(*object))
            object->Object::SetObjectFlags(object->GetObjectFlags() | kKeepObjectFlag);
    }

    // Set before integration, so code that asks for the loaded level during it already gets the
    // new index.
    SetLoadedLevelIndex(levelIndex);
    IntegrateLoadedLevel(levelPath, loadedManagers);

    for (int32_t instanceID : deactivated)
    {
        // A survivor can be destroyed or activated by code that runs during integration, so both
        // its existence and its state are checked again.
        Object* object = Object::LookupInstanceID(instanceID);
        if (!object || !Object::IsDerivedFrom(object, CLASS_GameObject))
            continue;
        Velto::GameObject* gameObject = static_cast<Velto::GameObject*>(object);
        if (!gameObject->IsActive())
            gameObject->Activate();
    }

    // Sent only when the new level is integrated and the survivors are active again; the data
    // carries the level index.
    MessageData data = MessageData::FromInt(levelIndex);
    SendMessageToAllGameObjects(kOnLevelWasLoaded, data);

    // Generator 0 gets seed 2 and generator 3 gets seed 5. The seeds are fixed, so the generators
    // start from the same point after each replacing load.
    for (int32_t generator = 0; generator < 4; ++generator)
        services.SetRandomSeed(generator, kRandomSeeds[generator]);
}

void LevelLoadFailed(int32_t levelIndex, int32_t mode, const std::string& reason)
{
    BuildSettings* buildSettings = GetBuildSettingsOrNull();
    const std::string name = buildSettings ? buildSettings->GetLevelName(levelIndex) : std::string();
    ErrorString(FormatString("Level '%s' (%d) couldn't be loaded: %s.", name.c_str(), levelIndex, reason.c_str()));
    // The first scene has nobody to hear it: start-up ends instead.
    if (mode == PreloadLevelOperation::kLoadFirstScene)
        return;
    MessageData data = MessageData::FromInt(levelIndex);
    SendMessageToAllGameObjects(kOnLevelLoadFailed, data);
}

void DestroySceneObjects()
{
    // Culling is flushed while the scene's objects still exist.
    GetLevelSwitchingServices().FlushAllCulling();
    const std::vector<int32_t> sceneObjects = CollectSceneGameObjects(false);
    // The first pass takes whole hierarchies; the second whatever they left.
    DestroyObjectsByID(sceneObjects, true);
    DestroyObjectsByID(sceneObjects, false);
    // The old level's managers must be gone before IntegrateLoadedLevel fills the slots with the
    // new ones.
    DestroyLevelManagers();
    if (GameManager* physics = ManagerTable::Get(kPhysicsManager))
        physics->RecreateSceneIfEmpty();
}

void IntegrateLoadedLevel(const std::string& levelPath, const std::vector<int32_t>& loadedManagers)
{
    // The slots are filled before the objects are integrated, so an object that asks for a manager
    // during integration finds the new level's.
    FillManagerSlots(loadedManagers);
    GetPersistentManager().IntegrateAllLoadedObjects();
    CloseUnlessLoadedFromStream(levelPath);
    ValidateManagerSlots();
    // Has to follow integration: the new scene's game objects are roots of the collection, and
    // assets shared by both levels stay loaded through them. Run earlier, it could free an asset
    // that the new level needs. The argument true also spares objects whose managed twins scripts
    // still hold.
    GetSharedAssetCollection().GarbageCollectSharedAssets(true);
    CleanupAfterLevelLoad();
    // Applied last, when the new level's managers and objects are in place.
    ApplyCurrentQualityLevel();
}

void CleanupAfterLevelLoad()
{
    LevelSwitchingServices& services = GetLevelSwitchingServices();
    services.FlushTextMeshGenerator();
    services.ReleaseAllRenderTextures();
    services.InvalidateGraphicsState();
    // This is a managed collection of its own; the one inside the asset collection runs only if
    // there was a handle to weaken.
    GetManagedRuntimeHooks().CollectAllGenerations();
    services.UpdateAllParticleEmitters();
    services.ProcessPendingRendererUpdates();
    PhysicsAfterLoad();
    RunLevelLoadedDelayedCalls();
}

// ---- First scene and additive load

void IntegrateFirstScene(const std::vector<int32_t>& loadedManagers)
{
    // Unlike a replacing load, this destroys no game objects, runs no asset collection, sends no
    // level message and leaves the loaded level index alone. Only level managers are replaced.
    DestroyLevelManagers();
    FillManagerSlots(loadedManagers);
    GetPersistentManager().IntegrateAllLoadedObjects();
    CloseUnlessLoadedFromStream(kMainDataPath);
    PhysicsAfterLoad();
    RunLevelLoadedDelayedCalls();
    ApplyCurrentQualityLevel();
}

void IntegrateAdditiveLevel(const std::string& levelPath, const std::vector<int32_t>& loadedObjects)
{
    LevelSwitchingServices& services = GetLevelSwitchingServices();
    // The search stops at the first LightmapSettings in the list. It is merged into the current
    // settings and then destroyed, and is not put in the manager table here.
    Object* loadedLightmaps = nullptr;
    for (int32_t instanceID : loadedObjects)
    {
        Object* object = Object::LookupInstanceID(instanceID);
        if (object && Object::IsDerivedFrom(object, CLASS_LightmapSettings))
        {
            loadedLightmaps = object;
            break;
        }
    }

    if (loadedLightmaps)
    {
        if (services.GetLightmapCount(*loadedLightmaps) > 0)
        {
            GameManager* current = ManagerTable::Get(kLightmapSettings);
            // The loaded level counts its lightmaps from 0, but they are appended behind the
            // current ones. With 3 current lightmaps the offset is 3, and a renderer that used
            // loaded lightmap 1 needs index 4. The count must be read before AppendLightmaps
            // raises it.
            const int32_t offset = current ? services.GetLightmapCount(*current) : 0;
            for (int32_t instanceID : loadedObjects)
            {
                Object* object = Object::LookupInstanceID(instanceID);
                if (!object)
                    continue;
                if (Object::IsDerivedFrom(object, CLASS_Renderer))
                {
                    if (services.IsLightmapped(*object))
                        services.ShiftLightmapIndex(*object, offset);
                }
                else if (Object::IsDerivedFrom(object, CLASS_MonoBehaviour) &&
                         services.IsTerrainScriptComponent(*object))
                {
                    // The terrain script gets the offset as a message, sent to this one component
                    // and not to its whole game object.
                    MessageData data = MessageData::FromInt(offset);
                    Velto::GameObject::DispatchMessageToObject(object, kShiftLightmapIndex, data);
                }
            }
            if (current)
                services.AppendLightmaps(*current, *loadedLightmaps);
        }
        // Destroyed even when it held no lightmaps, so the settings in the manager table stay the
        // ones in use.
        DestroyObjectChecked(loadedLightmaps);
    }

    CloseUnlessLoadedFromStream(levelPath);
}

// ---- Shutdown

void DestroyAllObjects()
{
    // Scene objects without the keep flag go first. The second call collects again, now with kept
    // ones included, because the first may have taken some of them along.
    DestroyObjectsByID(CollectSceneGameObjects(false), false);
    DestroyObjectsByID(CollectSceneGameObjects(true), false);

    LevelSwitchingServices& services = GetLevelSwitchingServices();
    services.DestroyHiddenRendererTransform();

    // Forgetting the managers below takes the persistent manager's main lock,
    // which comes before the object lock: take it first.
    PersistentManager* persistentManager = PersistentManager::Get();
    if (persistentManager)
        persistentManager->Lock();
    {
        // The inner scope frees the object lock before the persistent manager's lock, the reverse
        // of the order in which they were taken.
        ObjectRegistryLocker lock;
        services.FlushTextMeshGenerator();
        services.ReleaseAllRenderBuffers();
        services.ResetGrabTexture();

        // Both filters spare managers, so these still exist while the destructors of all other
        // objects run; the kept objects go in the second pass.
        DeleteLiveObjects(
            [](Object& object) { return !Object::IsDerivedFrom(&object, CLASS_GameManager) && !HasKeepFlag(object); });
        DeleteLiveObjects([](Object& object) { return !Object::IsDerivedFrom(&object, CLASS_GameManager); });

        // Runs from the highest slot down to 1. Slot 0 holds the player settings, which are left
        // for the last pass.
        for (int32_t slot = kManagerCount - 1; slot >= 1; --slot)
        {
            GameManager* manager = ManagerTable::Get(slot);
            if (!manager)
                continue;
            // Must come before the deletion, since the identifier is read from the manager itself.
            if (persistentManager)
                persistentManager->ForgetObject(manager->GetInstanceID(), kForgetObjectReloadable);
            Object::DeleteViaAllocator(manager);
            // Emptied at once, so destructors that run later find null here and not a deleted
            // manager.
            ManagerTable::Set(slot, nullptr);
        }

        // The player settings go with the rest; nothing may read slot 0 afterwards.
        DeleteLiveObjects([](Object&) { return true; });
        // The pass that accepts every object has deleted the player settings too, so the slot must
        // not keep their pointer.
        ManagerTable::Set(kPlayerSettings, nullptr);
    }
    if (persistentManager)
        persistentManager->Unlock();

    // Console text follows the player settings, which are gone.
    SetConsoleOpen(false);
}

void SleepWhileLoading()
{
    WaitForSeconds(kSleepWhileLoadingSeconds);
}

void InstallLevelLoadCompletion()
{
    static PlayerLevelLoadCompletion completion;
    // The installed pointer is used long after this call, which is why the object is static.
    // Calling the function again installs the same object.
    SetLevelLoadCompletion(&completion);
}
