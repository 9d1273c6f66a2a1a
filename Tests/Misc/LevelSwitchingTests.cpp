// Global managers read from a builder-made data folder, and level switching
// end to end: levels queued on the preload manager, read on its loading
// thread and completed by the real level-load completion on the main thread.
// The neighbours level switching calls (unused-asset collection, random
// generators, lightmaps ...) are doubles that record the calls. Waits go
// through a test clock that never sleeps.
#include "PlatformDependent/Linux/PreferencesStore.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoadCompletion.h"
#include "Runtime/Misc/LevelSwitchingServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Misc/SharedAssetCollection.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/LevelSwitchingTestSupport.h"
#include "Tests/Serialize/SerializedFileTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace level_tests;

namespace
{
// Test time that moves on by 0.0001 seconds whenever it is read, whatever the real time is: 10000
// readings make one second. Waiting costs nothing.
class NonSleepingClock final : public ClockSource
{
public:
    double Now() override
    {
        // The loading thread and the main thread may both ask for the time, so reading and
        // advancing are one locked step.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Time += 0.0001;
        return m_Time;
    }
    // Gives the other thread a chance to run but does not advance the time; only Now does that.
    void Wait(double) override { std::this_thread::yield(); }

private:
    std::mutex m_Mutex;
    double m_Time = 0.0;
};

// Records what level switching asks of its neighbours and answers from tables the test fills in
// beforehand. One test derives from it to change two of the answers.
class ServicesDouble : public LevelSwitchingServices
{
public:
    void SetRandomSeed(int32_t generator, uint32_t seed) override { seeds.emplace_back(generator, seed); }
    int32_t GetLightmapCount(Object& settings) override
    {
        // Looks up without inserting, so settings the test has not named count 0 lightmaps and do
        // not become known just by being asked about.
        const auto found = lightmapCounts.find(settings.GetInstanceID());
        return found == lightmapCounts.end() ? 0 : found->second;
    }
    bool IsLightmapped(Object& renderer) override { return lightmapped.count(renderer.GetInstanceID()) != 0; }
    void ShiftLightmapIndex(Object& renderer, int32_t offset) override
    {
        shifted.emplace_back(renderer.GetInstanceID(), offset);
    }
    bool IsTerrainScriptComponent(Object&) override { return false; }
    void AppendLightmaps(Object& current, Object& loaded) override
    {
        appended.emplace_back(current.GetInstanceID(), loaded.GetInstanceID());
        // Imitates the merge by adding the counts, so 2 current and 3 loaded lightmaps leave 5.
        // The loaded count goes through the virtual function, so a derived double's answer is
        // used.
        lightmapCounts[current.GetInstanceID()] += GetLightmapCount(loaded);
    }

    // Generator and seed, in the order of the calls.
    std::vector<std::pair<int32_t, uint32_t>> seeds;
    // Lightmap counts by the instance identifier of the settings object.
    std::map<int32_t, int32_t> lightmapCounts;
    std::set<int32_t> lightmapped;
    // Renderer identifier and the offset added to its lightmap index.
    std::vector<std::pair<int32_t, int32_t>> shifted;
    // Identifiers of the current settings and of the loaded ones, in that order.
    std::vector<std::pair<int32_t, int32_t>> appended;
};

// Logs when the collection is asked for and in which mode, but destroys nothing. Objects that
// vanish in these tests were therefore removed by the level switch itself.
class CollectionDouble final : public SharedAssetCollection
{
public:
    void GarbageCollectSharedAssets(bool followManagedReferences) override
    {
        Events().push_back(std::string("collect ") + (followManagedReferences ? "managed" : "native"));
    }
};

// Callback for scheduled calls. It ignores its arguments and adds a fixed line, so its place in
// the log shows when the delayed call ran.
void NoteLevelLoadedCall(Object*, void*)
{
    Events().push_back("delayed 16");
}

// Returns every match and not just the first, so a test can tell a scene that is missing, present
// once, or loaded twice.
std::vector<Velto::GameObject*> LiveGameObjectsNamed(const std::string& name)
{
    std::vector<Object*> all;
    Object::FindAllDerivedObjectPointers(CLASS_GameObject, &all, true);
    std::vector<Velto::GameObject*> found;
    for (Object* object : all)
    {
        if (name == object->GetName())
            found.push_back(static_cast<Velto::GameObject*>(object));
    }
    return found;
}

// A scene callback adding one active game object with a probe, and (with
// assetValue) an asset in the shared assets that the probe references.
PlayerDataScene ProbeScene(const char* path, const char* objectName, int32_t value, int32_t assetValue = 0,
                           bool withLightmapsAndRenderer = false)
{
    PlayerDataScene scene;
    scene.path = path;
    // Captures by copy, because the builder calls this after ProbeScene has returned. The name is
    // copied as a pointer, so its text has to live until then; the callers pass literals.
    scene.build = [=](SerializedFileWriter& level, SerializedFileWriter& shared, BuiltObjects& made) {
        LevelAsset* asset = nullptr;
        // 0 means no asset, and the probe's reference then stays null.
        if (assetValue != 0)
        {
            asset = static_cast<LevelAsset*>(
                Object::CreateByClassID(LevelAsset::kClassID, 0, nullptr, kCreateObjectDefault));
            asset->m_Value = assetValue;
            made.push_back(asset);
            // The asset goes to the shared assets and the probe to the level, so the probe's
            // reference crosses from one file to the other. AddObject gives 0 when it fails.
            EXPECT_NE(shared.AddObject(*asset), 0);
        }
        LevelProbe* probe = MakeProbeObject(objectName, value, asset);
        made.push_back(probe->GetGameObject());
        made.push_back(probe);
        EXPECT_NE(level.AddObject(*probe->GetGameObject()), 0);
        EXPECT_NE(level.AddObject(*probe), 0);
        if (withLightmapsAndRenderer)
        {
            // A renderer without a game object is enough here, as the additive test merely looks
            // for one to shift.
            Object* renderer = Object::CreateByClassID(CLASS_MeshRenderer, 0, nullptr, kCreateObjectDefault);
            made.push_back(renderer);
            EXPECT_NE(level.AddObject(*renderer), 0);
        }
    };
    return scene;
}

// A scene with data no editor would write. "holder" (with a Transform) lists
// its probe (value 40) and a decoy (41) that belongs to it but is listed
// under the probe's class. The Transform of "child" names the one of
// "father" as its father, which does not list it.
PlayerDataScene DamagedScene(const char* path)
{
    PlayerDataScene scene;
    scene.path = path;
    // Links are made after the objects were added to the file; the test that loads this scene
    // expects them to be stored all the same.
    scene.build = [](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
        const char* const transformOnly[] = {"Transform", nullptr};
        auto add = [&](Object* object) {
            made.push_back(object);
            EXPECT_NE(level.AddObject(*object), 0);
        };
        // Adds the game object and its Transform as two objects, since each is stored on its own.
        auto gameObjectWithTransform = [&](const char* name) {
            Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, transformOnly);
            add(gameObject);
            add(gameObject->QueryComponent<Transform>());
            return gameObject;
        };

        Velto::GameObject* holder = gameObjectWithTransform("holder");
        LevelProbe* probe =
            static_cast<LevelProbe*>(Object::CreateByClassID(LevelProbe::kClassID, 0, nullptr, kCreateObjectDefault));
        probe->m_Value = 40;
        // The probe is attached in the regular way and has to survive the repair, in contrast to
        // the decoy below.
        holder->AddComponentInternal(probe);
        add(probe);
        LevelDecoy* decoy =
            static_cast<LevelDecoy*>(Object::CreateByClassID(LevelDecoy::kClassID, 0, nullptr, kCreateObjectDefault));
        decoy->m_Value = 41;
        // The decoy names the holder as its game object, so the wrong class in the list is the one
        // thing that does not fit.
        decoy->GetGameObjectReference() = holder;
        // Written straight into the component list so that the listed class, 190, can differ from
        // the object's own class, 192.
        holder->GetComponentContainerInternal().push_back(
            Velto::GameObject::ComponentPair(LevelProbe::kClassID, CachedPPtr<Velto::Component>(decoy)));
        add(decoy);

        Transform* father = gameObjectWithTransform("father")->QueryComponent<Transform>();
        // Sets one direction of the link: the child knows its father, while the father's list of
        // children stays empty. The load has to add the missing entry.
        gameObjectWithTransform("child")->QueryComponent<Transform>()->GetParentReference() = father;
    };
    return scene;
}

// A scene a damaged file might hold, which no repair can mend: "thief" lists
// the transform of "owner" among its components (or, with `twoParents`, the
// transforms of "left" and "right" both hold the one of "child").
PlayerDataScene TangledScene(const char* path, bool twoParents)
{
    PlayerDataScene scene;
    scene.path = path;
    // One callback builds either kind of damage, chosen by the captured flag.
    scene.build = [twoParents](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
        const char* const transformOnly[] = {"Transform", nullptr};
        auto add = [&](Object* object) {
            made.push_back(object);
            EXPECT_NE(level.AddObject(*object), 0);
        };
        // Makes a named game object with a Transform, adds both to the level and returns the
        // Transform, which is what the links below are made of.
        auto transformOf = [&](const char* name) {
            Velto::GameObject* gameObject = CreateGameObjectWithComponents(name, transformOnly);
            add(gameObject);
            Transform* transform = gameObject->QueryComponent<Transform>();
            add(transform);
            return transform;
        };
        if (twoParents)
        {
            // Two lists hold the same child while the child itself names a third parent, so its
            // own reference does not settle which list is right.
            Transform* child = transformOf("child");
            transformOf("left")->GetChildrenInternal().push_back(child);
            transformOf("right")->GetChildrenInternal().push_back(child);
            child->GetParentReference() = transformOf("elsewhere");
            return;
        }
        // The owner's Transform ends up in two component lists, its own game object's and the
        // thief's, while it belongs to the owner.
        Transform* owned = transformOf("owner");
        Velto::GameObject* thief = transformOf("thief")->GetGameObject();
        thief->GetComponentContainerInternal().push_back(
            Velto::GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(owned)));
    };
    return scene;
}

// Sets up an engine with a data folder of its own, the doubles and a real preload manager. A test
// usually calls WriteData, then StartPlayer, then LoadLevel; StartPlayer reads the files that
// WriteData left in the folder.
class LevelSwitchingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, as the classes have to be known before anything can make or read an object.
        StartEngineForLevelTests();
        SetClockSource(&m_Clock);
        SetPreferencesStore(&m_Preferences);
        // The base folder is shared by the whole program, so the old one is kept and put back in
        // TearDown.
        m_PreviousBaseFolder = GetBaseFolder();
        SetBaseFolder(m_Folder.Path());
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        SetLevelSwitchingServices(&m_Services);
        SetSharedAssetCollection(&m_Collection);
        // The completion is the real one. Only the services it calls and the collection are
        // doubles.
        InstallLevelLoadCompletion();
    }

    void TearDown() override
    {
        // Stopped before anything else, so the loading thread no longer reads while objects,
        // doubles and the persistent manager are taken away.
        m_Manager.Stop();
        SetLevelLoadCompletion(nullptr);
        SetLevelSwitchingServices(nullptr);
        SetSharedAssetCollection(nullptr);
        // The live objects are listed first and destroyed afterwards, so the search is over before
        // the set it goes through changes.
        std::vector<Object*> live;
        Object::FindAllDerivedObjectPointers(0, &live, false);
        for (Object* object : live)
            Object::Destroy(object);
        // Slots hold plain pointers to managers that are gone by now; the next test has to find
        // them empty.
        ManagerTable::Slots().fill(nullptr);
        ClearDontDestroyOnLoad();
        // -1 stands for no level loaded.
        SetLoadedLevelIndex(-1);
        // Goes after the objects, some of which were read through it.
        m_Persistent.reset();
        SetBaseFolder(m_PreviousBaseFolder);
        SetPreferencesStore(nullptr);
        SetClockSource(nullptr);
        // The shutdown test closes the console, and later tests expect it open.
        SetConsoleOpen(true);
        // The log outlives the fixture, so it is emptied here for the next test.
        Events().clear();
    }

    // Title (mainData), Track (level0, referencing an asset of its shared
    // assets) and Extra (level1, with a renderer).
    PlayerDataDescription ThreeScenes()
    {
        PlayerDataDescription description;
        description.scenes.push_back(ProbeScene("Assets/Title.scene", "title", 10));
        description.scenes.push_back(ProbeScene("Assets/Track.scene", "track", 20, 21));
        description.scenes.push_back(ProbeScene("Assets/Extra.scene", "extra", 30, 0, true));
        return description;
    }

    // Builds the data folder from the description. A failure here ends this helper alone and the
    // test continues, because gtest's ASSERT just returns from the current function.
    void WriteData(const PlayerDataDescription& description)
    {
        std::string error;
        ASSERT_TRUE(WritePlayerData(m_Folder.Path(), description, &error)) << error;
        // Building makes real probes, whose wakes could already be in the log; the test should see
        // what loading causes.
        Events().clear();
    }

    // Global managers, default level managers, then the first scene the way
    // start-up loads it.
    void StartPlayer()
    {
        // The build settings come with the global managers, so they have to be there before a
        // level is looked up by index.
        ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
        // Gives the level manager slots defaults, which the first scene then replaces with its
        // own.
        FillManagerSlots({});
        Run(m_Manager.LoadLevel("mainData", "sharedassets0.assets", 0, PreloadLevelOperation::kLoadFirstScene, true));
        // Set by hand here: tests that switch levels later compare against a current level of 0.
        SetLoadedLevelIndex(0);
        ClearDontDestroyOnLoad();
    }

    // Queues nothing itself: steps frames until the operation is complete, then releases it.
    void Run(PreloadLevelOperation* operation)
    {
        ASSERT_NE(operation, nullptr);
        // Done alone is not enough. The manager may still have work queued or hold its own
        // reference, so the loop runs until the queue is empty and one reference, the caller's, is
        // left.
        while (!operation->IsDone() || m_Manager.IsLoadingOrQueued() || operation->GetRefCount() > 1)
        {
            // Completion happens in this call on the main thread, while the loading thread does
            // the reading.
            m_Manager.UpdatePreloading();
            std::this_thread::yield();
        }
        // Gives up the last reference, so the operation must not be used after Run.
        operation->Release();
    }

    // Loads by build index in the given mode, replacing or additive. Index 1 gives "level0" with
    // "sharedassets1.assets".
    void LoadLevel(int32_t index, int32_t mode)
    {
        std::string levelPath;
        std::string sharedAssetsPath;
        int32_t resolved = -2;
        ASSERT_TRUE(GetLevelPathAndAssetPath("", index, levelPath, sharedAssetsPath, resolved));
        Run(m_Manager.LoadLevel(levelPath, sharedAssetsPath, resolved, mode, false));
    }

    // The level managers in slot order, with null for an empty slot, so a position means the same
    // slot in any two lists. Position 0 is the scene and position 3 the lightmap settings.
    std::vector<GameManager*> LevelManagers()
    {
        std::vector<GameManager*> managers;
        for (int32_t slot = kFirstLevelManager; slot < kManagerCount; ++slot)
            managers.push_back(ManagerTable::Get(slot));
        return managers;
    }

    NonSleepingClock m_Clock;
    PreferencesStore m_Preferences{""};
    TempFolder m_Folder;
    std::string m_PreviousBaseFolder;
    std::unique_ptr<PersistentManager> m_Persistent;
    ServicesDouble m_Services;
    CollectionDouble m_Collection;
    // Declared last and therefore destroyed first, before the persistent manager, the doubles and
    // the clock above it.
    PreloadManager m_Manager;
};

// ---- Global managers

TEST_F(LevelSwitchingTest, GlobalManagersFillTheirSlotsFromMainData)
{
    WriteData(MinimalPlayerData());
    LogCapture log;
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");

    // Slot n is stored under file identifier n + 1, so the first manager has identifier 1; 0 is
    // what AddObject returns for a failure.
    for (int32_t slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        GameManager* manager = ManagerTable::Get(slot);
        ASSERT_NE(manager, nullptr) << slot;
        EXPECT_EQ(manager->GetClassID(), ManagerTable::ClassIDOfSlot(slot));
        EXPECT_EQ(manager->GetInstanceID(), m_Persistent->GetInstanceIDForFileObject("mainData", slot + 1)) << slot;
        // Persistent tells a manager read from the file from a default made at run time.
        EXPECT_TRUE(manager->IsPersistent());
    }
    // Level managers come with the scene.
    for (GameManager* manager : LevelManagers())
        EXPECT_EQ(manager, nullptr);
    // Checked on its own, because the next line uses the pointer.
    ASSERT_NE(GetBuildSettingsOrNull(), nullptr);
    EXPECT_EQ(GetBuildSettingsOrNull()->GetLevels(), std::vector<std::string>{"Assets/Main.scene"});
    EXPECT_TRUE(IsConsoleOpen());
    // Run-time objects made from now on count down from -10000.
    Object* later = Object::CreateByClassID(LevelAsset::kClassID, 0, nullptr, kCreateObjectDefault);
    // File objects have positive identifiers and run-time objects negative ones, so the two kinds
    // cannot meet.
    EXPECT_LE(later->GetInstanceID(), -10000);
    // A complete data folder loads without a single message.
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(LevelSwitchingTest, AStoredFixedTimestepOfZeroIsClampedBeforeTheTimeManagerWakes)
{
    PlayerDataDescription description = MinimalPlayerData();
    // Runs while the data is being built, so the zero ends up in the stored manager and is met
    // again on loading.
    description.configureManager = [](int32_t slot, Object& manager) {
        if (slot == kTimeManager)
            static_cast<TimeManager&>(manager).SetFixedDeltaTime(0.0f);
    };
    WriteData(description);
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");

    TimeManager* time = static_cast<TimeManager*>(ManagerTable::Get(kTimeManager));
    ASSERT_NE(time, nullptr);
    EXPECT_TRUE(time->IsPersistent());
    // The stored 0 has been raised to 0.0001 seconds.
    EXPECT_FLOAT_EQ(time->GetFixedDeltaTime(), 0.0001f);
    // The longest step may not be shorter than the fixed one, or no fixed step would fit into it.
    EXPECT_GE(time->GetMaximumTimestep(), 0.0001f);
    // Its wake derived the fixed rate from the clamped timestep, not from 0.
    ASSERT_TRUE(time->StepFixedTime());
    // 1 / 0.0001 = 10000. Had the wake come before the clamp, the rate would have been derived
    // from 0.
    EXPECT_FLOAT_EQ(time->GetFrameRate(), 10000.0f);
}

TEST_F(LevelSwitchingTest, AManagerMissingFromMainDataGetsADefaultWithoutAMessage)
{
    PlayerDataDescription description = MinimalPlayerData();
    // Leaves two managers out of the file while their slots still expect one.
    description.omittedSlots = {kAudioManager, kMasterServerInterface};
    WriteData(description);
    LogCapture log;
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");

    for (int32_t slot : {kAudioManager, kMasterServerInterface})
    {
        GameManager* manager = ManagerTable::Get(slot);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetClassID(), ManagerTable::ClassIDOfSlot(slot));
        EXPECT_FALSE(manager->IsPersistent());
        // A default carries the name of its class.
        EXPECT_STREQ(manager->GetName(), ManagerTable::ClassNameOfSlot(slot));
    }
    // A missing manager is filled in silently; unlike a duplicate, it is not an error.
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(LevelSwitchingTest, TheScriptManagerHookWritesSlotFiveInPlaceOfTheDefault)
{
    PlayerDataDescription description = MinimalPlayerData();
    int32_t written = 0;
    // The reference to the local is fine here, as the hook runs inside WriteData below.
    description.addScriptManager = [&written](SerializedFileWriter& mainData) -> Object* {
        GameManager* manager = CreateDefaultManager(CLASS_MonoManager);
        written = manager->GetInstanceID();
        // The hook has to use the identifier of its slot plus one, because that is where loading
        // looks for the manager.
        EXPECT_TRUE(mainData.AddObject(*manager, kMonoManager + 1));
        return manager;
    };
    // Not called for the slot the hook has filled; the other managers still pass through here and
    // can be changed.
    description.configureManager = [](int32_t slot, Object& manager) {
        EXPECT_NE(slot, kMonoManager);
        if (slot == kPlayerSettings)
            static_cast<PlayerSettings&>(manager).companyName = "Hook Test";
    };
    WriteData(description);
    // Shows that the hook ran at all; otherwise the lookup below would prove nothing.
    ASSERT_NE(written, 0);
    // What the hook made was destroyed after writing.
    EXPECT_EQ(Object::LookupInstanceID(written), nullptr);

    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    EXPECT_EQ(ManagerTable::Get(kMonoManager)->GetClassID(), CLASS_MonoManager);
    EXPECT_TRUE(ManagerTable::Get(kMonoManager)->IsPersistent());
    EXPECT_EQ(GetPlayerSettingsIfLoaded()->companyName, "Hook Test");

    // Without a scene there is nothing to write.
    std::string error;
    // A description without scenes is refused with a text and not written as an empty build.
    EXPECT_FALSE(WritePlayerData(m_Folder.Path(), PlayerDataDescription(), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(LevelSwitchingTest, ADuplicateLiveManagerMakesTheLoadFail)
{
    WriteData(MinimalPlayerData());
    // With this one alive, the manager read from the file becomes the second of its class.
    GameManager* extra = CreateDefaultManager(CLASS_TimeManager);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(PlayerLoadGlobalManagers("mainData"), "PlayerLoadGlobalManagers:  Too many instances of TimeManager\n");
    // Neither of the two is chosen: the slot stays empty.
    EXPECT_EQ(ManagerTable::Get(kTimeManager), nullptr);
    // The others are in place.
    EXPECT_NE(ManagerTable::Get(kQualitySettings), nullptr);
}

TEST_F(LevelSwitchingTest, AManagerOfTheWrongClassCannotBeLoaded)
{
    // Slot 0's object is a global manager, but not player settings.
    SerializedFileWriter writer("mainData");
    // Stored under identifier 1, where the load expects the player settings of slot 0.
    Object* wrong = Object::CreateByClassID(CLASS_QualitySettings, 0, nullptr, kCreateObjectDefault);
    wrong->ResetToDefaults();
    ASSERT_TRUE(writer.AddObject(*wrong, 1));
    ASSERT_TRUE(writer.WriteToFile(m_Folder / "mainData"));
    // Destroyed before loading, so the one quality settings object the load can meet is the one in
    // the file.
    Object::Destroy(wrong);

    // The class is checked against the slot, and the message names the slot number, here 0.
    EXPECT_EQ(PlayerLoadGlobalManagers("mainData"), "Could not load global game manager #0\n");
}

TEST_F(LevelSwitchingTest, ValidateManagerSlotsNamesMissingAndDuplicateGlobalManagersOnly)
{
    // Nothing live: every global manager is missing; level managers are not reported.
    std::string error = ValidateManagerSlots();
    // A result of 0 means the text begins with these names, so the report follows the order of the
    // slots.
    EXPECT_EQ(error.find(" Missing PlayerSettings Missing InputManager"), 0u) << error;
    EXPECT_EQ(error.find("Scene"), std::string::npos) << error;
    EXPECT_EQ(error.find("LightmapSettings"), std::string::npos) << error;

    GameManager* first = CreateDefaultManager(CLASS_RenderSettings);
    GameManager* second = CreateDefaultManager(CLASS_RenderSettings);
    GameManager* halo = CreateDefaultManager(CLASS_HaloManager);
    error = ValidateManagerSlots();
    // Two render settings are alive, but they are level managers and the report does not name
    // them.
    EXPECT_EQ(error.find("RenderSettings"), std::string::npos);
    // With two candidates the slot stays empty, while the single halo manager below gets its slot.
    EXPECT_EQ(ManagerTable::Get(kRenderSettings), nullptr);
    EXPECT_EQ(ManagerTable::Get(kHaloManager), halo);
    (void)first;
    (void)second;
}

TEST_F(LevelSwitchingTest, FillManagerSlotsMakesDefaultsAndReportsSeveralOfOneClass)
{
    WriteData(MinimalPlayerData());
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    // Two render settings compete for one slot; the list handed over below decides between them.
    GameManager* first = CreateDefaultManager(CLASS_RenderSettings);
    GameManager* second = CreateDefaultManager(CLASS_RenderSettings);
    LevelAsset* notAManager =
        static_cast<LevelAsset*>(Object::CreateByClassID(LevelAsset::kClassID, 0, nullptr, kCreateObjectDefault));

    LogCapture log;
    // The list holds the identifiers of what a load brought in. An entry that is not a manager
    // gives one message and is passed over.
    FillManagerSlots({second->GetInstanceID(), notAManager->GetInstanceID()});
    EXPECT_EQ(log.Count("manager == NULL"), 1);
    EXPECT_EQ(log.Count("Multiple managers are loaded of type: RenderSettings"), 1);
    // The one that came with the load is taken.
    EXPECT_EQ(ManagerTable::Get(kRenderSettings), second);
    EXPECT_NE(ManagerTable::Get(kRenderSettings), first);
    // Slots without a candidate get a default of the right class.
    for (int32_t slot : {kScene, kHaloManager, kLightmapSettings})
    {
        ASSERT_NE(ManagerTable::Get(slot), nullptr);
        EXPECT_EQ(ManagerTable::Get(slot)->GetClassID(), ManagerTable::ClassIDOfSlot(slot));
    }
}

// ---- Level files

TEST_F(LevelSwitchingTest, LevelPathsComeFromTheBuildSettingsOrALoadedBundleScene)
{
    WriteData(ThreeScenes());
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");

    struct Case
    {
        const char* name;
        int32_t index;
        const char* level;
        const char* shared;
        int32_t resolved;
    };
    // An index is used when the name is empty, otherwise the name is searched without regard to
    // case. Both ways give the index that was found.
    const Case found[] = {
        {"", 0, "mainData", "sharedassets0.assets", 0},
        {"", 2, "level1", "sharedassets2.assets", 2},
        {"track", -1, "level0", "sharedassets1.assets", 1},
        {"EXTRA", -1, "level1", "sharedassets2.assets", 2},
    };
    for (const Case& c : found)
    {
        // The outputs start with wrong values, so a call that leaves one untouched is noticed.
        std::string level = "stale";
        std::string shared = "stale";
        int32_t resolved = -2;
        EXPECT_TRUE(GetLevelPathAndAssetPath(c.name, c.index, level, shared, resolved)) << c.name << c.index;
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(shared, c.shared);
        EXPECT_EQ(resolved, c.resolved);
    }

    // One past the last of three levels, a negative index, and a name the build settings do not
    // know.
    const std::pair<const char*, int32_t> missing[] = {{"", 3}, {"", -5}, {"Nowhere", -1}};
    for (const auto& [name, index] : missing)
    {
        LogCapture log;
        std::string level = "stale";
        std::string shared = "stale";
        int32_t resolved = -2;
        EXPECT_FALSE(GetLevelPathAndAssetPath(name, index, level, shared, resolved));
        // A failure clears the paths, so a caller cannot go on with those of an earlier call.
        EXPECT_TRUE(level.empty());
        EXPECT_TRUE(shared.empty());
        EXPECT_EQ(resolved, -1);
        // The message shows the index that was asked for, here 3 or -5; when a name was given it
        // shows -1.
        const int32_t reported = std::string(name).empty() ? index : -1;
        ASSERT_EQ(log.Size(), 1u);
        EXPECT_EQ(log.Entries()[0].message,
                  FormatString("Level '%s' (%d) couldn't be loaded because it has not been added to the build "
                               "settings.\nTo add a level to the build settings use the menu File->Build "
                               "Settings...",
                               name, reported));
        EXPECT_EQ(log.Entries()[0].type, kLogTypeError);
    }

    // A level of the build settings whose file is missing still names it:
    // the load finds the file missing and says so by name.
    ASSERT_TRUE(DeleteFileOrDirectory(m_Folder / "level1"));
    LogCapture log;
    std::string level;
    std::string shared;
    int32_t resolved = 0;
    // The lookup goes by the list in the build settings and does not ask whether the file exists.
    EXPECT_TRUE(GetLevelPathAndAssetPath("", 2, level, shared, resolved));
    EXPECT_EQ(level, "level1");
    EXPECT_EQ(resolved, 2);
    EXPECT_EQ(log.Size(), 0u);

    // A scene that a loaded bundle provides is found by name alone, before
    // the build settings (which have a "Track" too).
    EXPECT_FALSE(IsBuildPlayerStreamLoaded("Track"));
    // A bundle's scene is found by its file name, "BuildPlayer-" followed by the scene's name.
    SerializedFileWriter writer("BuildPlayer-Track");
    LevelAsset* asset =
        static_cast<LevelAsset*>(Object::CreateByClassID(LevelAsset::kClassID, 0, nullptr, kCreateObjectDefault));
    ASSERT_TRUE(writer.AddObject(*asset, 1));
    const std::vector<uint8_t> bytes = writer.WriteToMemory();
    Object::Destroy(asset);
    // Holds the memory the opened file is given, and stays in scope until the file is unloaded at
    // the end of the test.
    MemoryBlocks blocks(bytes);
    ASSERT_TRUE(m_Persistent->OpenFileFromMemory("BuildPlayer-Track", blocks.Blocks(), 0, bytes.size()));
    EXPECT_TRUE(IsBuildPlayerStreamLoaded("Track"));
    level.clear();
    EXPECT_TRUE(GetLevelPathAndAssetPath("Track", -1, level, shared, resolved));
    // The shared assets take the level's name with ".sharedAssets" added, and the index is -1
    // because the scene has no place in the build settings.
    EXPECT_EQ(level, "BuildPlayer-Track");
    EXPECT_EQ(shared, "BuildPlayer-Track.sharedAssets");
    EXPECT_EQ(resolved, -1);
    // By index the build settings still answer.
    EXPECT_TRUE(GetLevelPathAndAssetPath("Track", 1, level, shared, resolved));
    // The name is still "Track", yet index 1 leads to the build's file: a valid index wins over a
    // bundle's scene.
    EXPECT_EQ(level, "level0");
    m_Persistent->UnloadFile("BuildPlayer-Track");
}

// ---- Loading levels

TEST_F(LevelSwitchingTest, TheFirstSceneReplacesTheDefaultLevelManagersQuietly)
{
    WriteData(ThreeScenes());
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    // Puts defaults into the level slots, which this load has to replace.
    FillManagerSlots({});
    const std::vector<GameManager*> defaults = LevelManagers();
    // Kept as an identifier, since the object itself is expected to be gone after the load.
    const int32_t defaultSceneID = defaults[0]->GetInstanceID();
    DelayedCallManager* delayed = GetDelayedCallManager();
    ASSERT_NE(delayed, nullptr);
    LevelAsset* target =
        static_cast<LevelAsset*>(Object::CreateByClassID(LevelAsset::kClassID, 0, nullptr, kCreateObjectDefault));
    // Tied to the target's identifier and marked to run once loading has completed, so its line
    // shows when that moment came.
    delayed->ScheduleCall(&NoteLevelLoadedCall, target->GetInstanceID(), 0.0f, nullptr, 0.0f, nullptr,
                          DelayedCallManager::kAfterLoadingCompleted);

    Run(m_Manager.LoadLevel("mainData", "sharedassets0.assets", 0, PreloadLevelOperation::kLoadFirstScene, true));

    // The default made before the load is destroyed, not just taken out of its slot.
    EXPECT_EQ(Object::LookupInstanceID(defaultSceneID), nullptr);
    for (GameManager* manager : LevelManagers())
    {
        ASSERT_NE(manager, nullptr);
        EXPECT_GT(manager->GetInstanceID(), 0); // read from mainData
    }
    EXPECT_EQ(LiveGameObjectsNamed("title").size(), 1u);
    // The scene wakes before the delayed call. There is no "collect" and no "loaded" line, unlike
    // in a replacing load.
    EXPECT_EQ(Events(), (std::vector<std::string>{"awake 10 3", "delayed 16"}));
    // The first scene leaves the random generators alone; a replacing load seeds them.
    EXPECT_TRUE(m_Services.seeds.empty());
    // The level file is closed again once its objects have been read.
    EXPECT_FALSE(m_Persistent->HasOpenStream("mainData"));
}

TEST_F(LevelSwitchingTest, AReplacingLoadKeepsMarkedObjectsAndDestroysTheScene)
{
    WriteData(ThreeScenes());
    StartPlayer();
    Events().clear();
    const std::vector<GameManager*> titleManagers = LevelManagers();

    // A kept object referencing an asset; an asset that was kept on its own
    // already; a plain scene object.
    LevelAsset* material =
        static_cast<LevelAsset*>(Object::CreateByClassID(LevelAsset::kClassID, 0, nullptr, kCreateObjectDefault));
    // Has the keep flag before the load, so the switch must not remove it along with the flags of
    // the other survivors.
    LevelAsset* flagged =
        static_cast<LevelAsset*>(Object::CreateByClassID(LevelAsset::kClassID, 0, nullptr, kCreateObjectDefault));
    flagged->SetObjectFlags(kKeepObjectFlag);
    // One kept through its game object, one through a component alone.
    LevelProbe* kept = MakeProbeObject("kept", 1, material);
    LevelProbe* keptComponentOnly = MakeProbeObject("kept too", 2, flagged);
    MarkDontDestroyOnLoad(*kept->GetGameObject());
    // Marking a component keeps its game object too, as the checks below show.
    MarkDontDestroyOnLoad(*keptComponentOnly);
    LevelProbe* scene = MakeProbeObject("scene", 3);
    // Identifiers are taken now, because the objects are destroyed by the load and their pointers
    // may not be used after it.
    const int32_t sceneID = scene->GetInstanceID();
    const int32_t sceneObjectID = scene->GetGameObject()->GetInstanceID();
    const int32_t titleID = LiveGameObjectsNamed("title")[0]->GetInstanceID();
    Velto::GameObject* keptObject = kept->GetGameObject();
    Events().clear();

    DelayedCallManager* delayed = GetDelayedCallManager();
    // The call hangs on the material, so it can also show that its target outlived the switch.
    delayed->ScheduleCall(&NoteLevelLoadedCall, material->GetInstanceID(), 0.0f, nullptr, 0.0f, nullptr,
                          DelayedCallManager::kAfterLoadingCompleted);

    LoadLevel(1, PreloadLevelOperation::kLoadLevel);

    // The scene is gone, with the level managers of the title.
    EXPECT_EQ(Object::LookupInstanceID(sceneID), nullptr);
    EXPECT_EQ(Object::LookupInstanceID(sceneObjectID), nullptr);
    EXPECT_EQ(Object::LookupInstanceID(titleID), nullptr);
    for (size_t n = 0; n < titleManagers.size(); ++n)
        EXPECT_NE(LevelManagers()[n], titleManagers[n]);

    // The survivors are alive, active, and carry the flag only where they did before.
    ASSERT_EQ(Object::LookupInstanceID(keptObject->GetInstanceID()), keptObject);
    EXPECT_EQ(Object::LookupInstanceID(kept->GetInstanceID()), kept);
    EXPECT_EQ(Object::LookupInstanceID(material->GetInstanceID()), material);
    EXPECT_EQ(Object::LookupInstanceID(flagged->GetInstanceID()), flagged);
    EXPECT_TRUE(keptObject->IsActive());
    EXPECT_TRUE(keptComponentOnly->GetGameObject()->IsActive());
    // The keep flag must not stay on the survivors, or the material would be kept for good once
    // nothing refers to it.
    EXPECT_EQ(keptObject->GetObjectFlags() & kKeepObjectFlag, 0);
    EXPECT_EQ(kept->GetObjectFlags() & kKeepObjectFlag, 0);
    EXPECT_EQ(material->GetObjectFlags() & kKeepObjectFlag, 0);
    EXPECT_EQ(flagged->GetObjectFlags() & kKeepObjectFlag, kKeepObjectFlag);

    // The new scene with its shared asset.
    const std::vector<Velto::GameObject*> track = LiveGameObjectsNamed("track");
    ASSERT_EQ(track.size(), 1u);
    LevelProbe* trackProbe = static_cast<LevelProbe*>(track[0]->FindComponentOfClass(LevelProbe::kClassID));
    ASSERT_NE(trackProbe, nullptr);
    // The reference leads from the level file into the shared assets, so finding 21 shows that
    // both files were read and joined.
    LevelAsset* trackAsset = dynamic_cast<LevelAsset*>(trackProbe->m_Strong.Get());
    ASSERT_NE(trackAsset, nullptr);
    EXPECT_EQ(trackAsset->m_Value, 21);
    EXPECT_EQ(GetLoadedLevelIndex(), 1);
    EXPECT_EQ(GetLoadedLevelName(), "Track");

    // New scene awake, then collection and delayed calls, then the kept
    // objects wake again, then everyone hears the level index. Within the
    // last two steps the order follows identifiers: compare those as sets.
    const std::vector<std::string> events = Events();
    // One wake in the new scene, one collection, one delayed call, two wakes of kept probes and
    // three level messages: 1 + 1 + 1 + 2 + 3 = 8.
    ASSERT_EQ(events.size(), 8u) << testing::PrintToString(events);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
              (std::vector<std::string>{"awake 20 3", "collect managed", "delayed 16"}));
    std::vector<std::string> woken(events.begin() + 3, events.begin() + 5);
    std::sort(woken.begin(), woken.end());
    // The last number is the wake mode: objects read from the file wake with 3, survivors with 8.
    EXPECT_EQ(woken, (std::vector<std::string>{"awake 1 8", "awake 2 8"}));
    std::vector<std::string> loaded(events.begin() + 5, events.end());
    std::sort(loaded.begin(), loaded.end());
    // Two survivors and the new probe hear index 1. The unmarked scene probe, value 3, is missing
    // because it was destroyed.
    EXPECT_EQ(loaded, (std::vector<std::string>{"loaded 1 1", "loaded 2 1", "loaded 20 1"}));

    // Four generators are seeded, each with a seed of its own.
    EXPECT_EQ(m_Services.seeds, (std::vector<std::pair<int32_t, uint32_t>>{{0, 2}, {1, 3}, {2, 4}, {3, 5}}));
    EXPECT_FALSE(m_Persistent->HasOpenStream("level0"));

    // A second replacing load: the kept object survives again, the track goes.
    Events().clear();
    // Nothing is marked again here: the first marking holds for later switches as well.
    LoadLevel(2, PreloadLevelOperation::kLoadLevel);
    EXPECT_TRUE(LiveGameObjectsNamed("track").empty());
    EXPECT_EQ(LiveGameObjectsNamed("extra").size(), 1u);
    EXPECT_TRUE(keptObject->IsActive());
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "loaded 1 2"), 1);
    // Four more seeds on top of the first four.
    EXPECT_EQ(m_Services.seeds.size(), 8u);
}

TEST_F(LevelSwitchingTest, AnAdditiveLoadKeepsTheSceneAndItsManagersAndShiftsLightmaps)
{
    WriteData(ThreeScenes());
    StartPlayer();
    // Kept to show that the very same manager objects are in their slots afterwards.
    const std::vector<GameManager*> managers = LevelManagers();
    ASSERT_NE(managers[3], nullptr);
    // Position 3 holds the lightmap settings. The scene starts with 2 lightmaps.
    m_Services.lightmapCounts[managers[3]->GetInstanceID()] = 2;
    const int32_t titleID = LiveGameObjectsNamed("title")[0]->GetInstanceID();

    // The loaded lightmap settings and renderer get their identifiers on the
    // loading thread; the double learns them when asked.
    struct LearningServices : ServicesDouble
    {
        int32_t GetLightmapCount(Object& settings) override
        {
            // Settings without an entry are taken to be the loaded ones, because the current ones
            // are entered before the load starts. They get 3 lightmaps.
            if (!lightmapCounts.count(settings.GetInstanceID()))
            {
                loadedSettings = settings.GetInstanceID();
                lightmapCounts[loadedSettings] = 3;
            }
            return ServicesDouble::GetLightmapCount(settings);
        }
        // Counts any renderer as lightmapped, since the identifier of the loaded one is not known
        // in advance.
        bool IsLightmapped(Object&) override { return true; }
        int32_t loadedSettings = 0;
    } services;
    // Copied before the double is installed; without the entry the current settings would be
    // mistaken for the loaded ones.
    services.lightmapCounts = m_Services.lightmapCounts;
    SetLevelSwitchingServices(&services);
    Events().clear();

    LoadLevel(2, PreloadLevelOperation::kLoadAdditiveLevel);

    EXPECT_EQ(LevelManagers(), managers);
    EXPECT_NE(Object::LookupInstanceID(titleID), nullptr);
    EXPECT_EQ(LiveGameObjectsNamed("extra").size(), 1u);
    // The index still names the level that was loaded as the scene, not the one added to it.
    EXPECT_EQ(GetLoadedLevelIndex(), 0);
    ASSERT_NE(services.loadedSettings, 0);
    // The settings that came with the level are destroyed after their lightmaps were taken over.
    EXPECT_EQ(Object::LookupInstanceID(services.loadedSettings), nullptr);
    ASSERT_EQ(services.shifted.size(), 1u);
    // The offset is the number of lightmaps already there: index 0 of the loaded level becomes 2,
    // behind the current indices 0 and 1.
    EXPECT_EQ(services.shifted[0].second, 2);
    EXPECT_EQ(Object::ClassNameOf(Object::LookupInstanceID(services.shifted[0].first)), "MeshRenderer");
    EXPECT_EQ(services.appended,
              (std::vector<std::pair<int32_t, int32_t>>{{managers[3]->GetInstanceID(), services.loadedSettings}}));
    // 2 + 3 lightmaps, all in the settings that stay.
    EXPECT_EQ(services.lightmapCounts[managers[3]->GetInstanceID()], 5);
    // No scene change: no message, no collection, no re-seed.
    EXPECT_EQ(Events(), std::vector<std::string>{"awake 30 3"});
    EXPECT_TRUE(services.seeds.empty());
    EXPECT_FALSE(m_Persistent->HasOpenStream("level1"));
}

TEST_F(LevelSwitchingTest, ALoadedLevelIsRepairedBeforeItHearsAnything)
{
    PlayerDataDescription description;
    description.scenes.push_back(ProbeScene("Assets/Title.scene", "title", 10));
    description.scenes.push_back(DamagedScene("Assets/Damaged.scene"));
    WriteData(description);
    StartPlayer();
    Events().clear();

    LogCapture log;
    LoadLevel(1, PreloadLevelOperation::kLoadLevel);

    // The entry listing the decoy as a probe is dropped with a message; the
    // decoy wakes, but never hears the probe's messages. Nothing else
    // needed repair.
    EXPECT_EQ(log.Count("Failed to load component (LevelDecoy)! Removing it!"), 1);
    // One message in all, so the missing entry in the father's list of children is added silently.
    EXPECT_EQ(log.Size(), 1u);
    // Sorted, because the order of the two wakes is not what is tested here.
    std::vector<std::string> events = Events();
    std::sort(events.begin(), events.end());
    // There is a wake with 41 but no "loaded 41": the entry was dropped before messages went out,
    // though the decoy itself lives on.
    EXPECT_EQ(events, (std::vector<std::string>{"awake 40 3", "awake 41 3", "collect managed", "loaded 40 1"}));
    const std::vector<Velto::GameObject*> holder = LiveGameObjectsNamed("holder");
    ASSERT_EQ(holder.size(), 1u);
    // Three entries were stored, the Transform, the probe and the decoy; the decoy's is gone and
    // the order of the others is unchanged.
    ASSERT_EQ(holder[0]->GetComponentCount(), 2);
    EXPECT_EQ(holder[0]->GetComponentClassIDAtIndex(0), CLASS_Transform);
    EXPECT_EQ(holder[0]->GetComponentClassIDAtIndex(1), LevelProbe::kClassID);
    EXPECT_EQ(static_cast<LevelProbe*>(holder[0]->GetComponentAtIndex(1))->m_Value, 40);

    // The child is among its father's children.
    const std::vector<Velto::GameObject*> father = LiveGameObjectsNamed("father");
    const std::vector<Velto::GameObject*> child = LiveGameObjectsNamed("child");
    ASSERT_EQ(father.size(), 1u);
    ASSERT_EQ(child.size(), 1u);
    Transform* fatherTransform = father[0]->QueryComponent<Transform>();
    Transform* childTransform = child[0]->QueryComponent<Transform>();
    ASSERT_NE(fatherTransform, nullptr);
    ASSERT_NE(childTransform, nullptr);
    // The child's own reference was right and is kept; the repair goes from it to the father's
    // list.
    EXPECT_EQ(childTransform->GetParent(), fatherTransform);
    ASSERT_EQ(fatherTransform->GetChildrenCount(), 1);
    EXPECT_EQ(fatherTransform->GetChild(0), childTransform);
}

// A level that cannot be read whole leaves the scene as it was: its error
// names the level and the file, and every game object hears of it.
TEST_F(LevelSwitchingTest, ALevelThatCannotBeLoadedLeavesTheSceneAndSaysWhy)
{
    struct Case
    {
        const char* what;
        PlayerDataScene second;
        bool removeFile;
        const char* message;
    };
    // One missing file and two kinds of links that contradict each other. The message says
    // "missing" or "damaged" accordingly.
    const Case cases[] = {
        {"its file missing", ProbeScene("Assets/Track.scene", "track", 20), true,
         "Level 'Track' (1) couldn't be loaded: its file 'level0' is missing."},
        {"a component of another game object", TangledScene("Assets/Track.scene", false), false,
         "Level 'Track' (1) couldn't be loaded: its file 'level0' is damaged."},
        {"a transform held by two parents", TangledScene("Assets/Track.scene", true), false,
         "Level 'Track' (1) couldn't be loaded: its file 'level0' is damaged."},
    };
    for (const Case& failing : cases)
    {
        SCOPED_TRACE(failing.what);
        PlayerDataDescription description;
        description.scenes.push_back(ProbeScene("Assets/Title.scene", "title", 10));
        description.scenes.push_back(failing.second);
        WriteData(description);
        // Deleted after writing, so the build settings still list the level and the lookup
        // succeeds; the load itself has to notice.
        if (failing.removeFile)
        {
            ASSERT_TRUE(DeleteFileOrDirectory(m_Folder / "level0"));
        }
        StartPlayer();
        Events().clear();
        // at() throws when the title was not loaded, which fails the test without reading past an
        // empty list.
        const int32_t titleID = LiveGameObjectsNamed("title").at(0)->GetInstanceID();

        LogCapture log;
        LoadLevel(1, PreloadLevelOperation::kLoadLevel);

        EXPECT_EQ(log.Count(failing.message), 1);
        // The level's message comes last, after whatever was logged about the details of the
        // damage.
        EXPECT_EQ(log.Entries().back().message, failing.message);
        EXPECT_EQ(log.Entries().back().type, kLogTypeError);
        // The title's probe hears of the failure with the index that was asked for, 1. No wake and
        // no collection took place.
        EXPECT_EQ(Events(), std::vector<std::string>{"failed 10 1"});
        EXPECT_NE(Object::FindByInstanceID(titleID), nullptr);
        EXPECT_EQ(GetLoadedLevelIndex(), 0);
        // Of the level nothing is live (its shared assets may stay, as after any load).
        EXPECT_EQ(Object::FindAllDerivedObjects(CLASS_GameObject, nullptr, false), 1);
        // The one probe left is the title's, so no part of the damaged level stays alive.
        EXPECT_EQ(Object::FindAllDerivedObjects(LevelProbe::kClassID, nullptr, false), 1);
        // No half-finished objects may wait here, or a later load would bring them into its scene.
        EXPECT_FALSE(m_Persistent->HasObjectsToIntegrate());
        EXPECT_TRUE(m_Services.seeds.empty());
        // The next case starts from nothing again.
        std::vector<Object*> live;
        Object::FindAllDerivedObjectPointers(0, &live, false);
        for (Object* object : live)
            Object::Destroy(object);
        // The slots would otherwise point to the managers destroyed just above.
        ManagerTable::Slots().fill(nullptr);
        // A new persistent manager forgets the files and identifiers of this case, whose names are
        // used again by the next one.
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
    }
}

// A resource image too short for an object of the level costs that object
// its data, with one error naming the image and the object; the level file
// itself reads whole, so the level is entered.
TEST_F(LevelSwitchingTest, ALevelWhoseResourceImageIsCutIsEnteredWithoutThatData)
{
    PlayerDataScene track;
    track.path = "Assets/Track.scene";
    track.build = [](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
        auto* asset =
            static_cast<LevelAsset*>(Object::CreateByClassID(LevelAsset::kClassID, 0, nullptr, kCreateObjectDefault));
        asset->m_Value = 21;
        // 64 bytes with rising values, which the description below sends to the level's resource
        // image.
        for (uint8_t i = 0; i < 64; ++i)
            asset->m_Bytes.Append(i);
        made.push_back(asset);
        // Stored in the level file and not in the shared assets, because it is the level that gets
        // the image.
        EXPECT_NE(level.AddObject(*asset), 0);
        LevelProbe* probe = MakeProbeObject("track", 20, asset);
        made.push_back(probe->GetGameObject());
        made.push_back(probe);
        EXPECT_NE(level.AddObject(*probe->GetGameObject()), 0);
        EXPECT_NE(level.AddObject(*probe), 0);
    };
    PlayerDataDescription description;
    description.scenes.push_back(ProbeScene("Assets/Title.scene", "title", 10));
    description.scenes.push_back(track);
    description.levelsWithResourceImage = {1};
    WriteData(description);
    // The image holds the array's 64 bytes and nothing else.
    ASSERT_EQ(GetFileLength(m_Folder / "level0.resourceImage"), 64);
    // Leaves 16 bytes, so a request for 64 bytes from position 0 no longer fits.
    ASSERT_EQ(truncate((m_Folder / "level0.resourceImage").c_str(), 16), 0);
    StartPlayer();
    Events().clear();

    LogCapture log;
    LoadLevel(1, PreloadLevelOperation::kLoadLevel);

    EXPECT_EQ(log.Count("Resource image 'level0.resourceImage' is damaged: LevelAsset asks for 64 bytes at 0, but the "
                        "image holds 16 bytes; it gets no data from it."),
              1);
    // The damage is reported for the image and not for the level, so the switch goes through and
    // the index becomes 1.
    EXPECT_EQ(log.Count("couldn't be loaded"), 0);
    EXPECT_EQ(GetLoadedLevelIndex(), 1);
    std::vector<std::string> events = Events();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"awake 20 3", "collect managed", "loaded 20 1"}));
    const std::vector<Velto::GameObject*> probe = LiveGameObjectsNamed("track");
    ASSERT_EQ(probe.size(), 1u);
    auto* asset = dynamic_cast<LevelAsset*>(probe[0]->QueryComponent<LevelProbe>()->m_Strong.Get());
    ASSERT_NE(asset, nullptr);
    // The value lies in the level file and is read as usual.
    EXPECT_EQ(asset->m_Value, 21);
    // Empty, not the 16 bytes that are still there: the object gets its data whole or not at all.
    EXPECT_EQ(asset->m_Bytes.Size(), 0u);
}

// ---- Shutdown

TEST_F(LevelSwitchingTest, DestroyAllObjectsLeavesNothingAndClosesTheConsoleWithSlotZero)
{
    WriteData(ThreeScenes());
    StartPlayer();
    LevelProbe* kept = MakeProbeObject("kept", 1);
    // The flag protects from a level switch, but it must not protect from shutdown.
    kept->GetGameObject()->SetObjectFlags(kKeepObjectFlag);
    ASSERT_NE(GetPlayerSettingsIfLoaded(), nullptr);
    // Checked before, so the closed console further down is known to come from the shutdown.
    ASSERT_TRUE(IsConsoleOpen());

    DestroyAllObjects();

    EXPECT_EQ(Object::GetLiveObjectCount(), 0);
    // Both global and level slots have to be empty, as each manager leaves its slot when it is
    // destroyed.
    for (int32_t slot = 0; slot < kManagerCount; ++slot)
        EXPECT_EQ(ManagerTable::Get(slot), nullptr) << slot;
    EXPECT_EQ(GetPlayerSettingsIfLoaded(), nullptr);
    EXPECT_FALSE(IsConsoleOpen());

    // Ordinary console text is dropped now; shutdown lines use the channel that always prints.
    testing::internal::CaptureStdout();
    // The console is closed by now, so this text must not appear in the captured output.
    PrintConsole("dropped\n");
    PrintStartupFailure("shutdown line\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shutdown line\n");
}
} // namespace
