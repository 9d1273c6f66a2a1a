// The unused-asset collection over run-time objects and objects read from a
// builder-made file: roots, what they keep through references, the keep flag,
// bundles and managers that keep themselves but not their contents, the
// managed pass through doubles of the scripting link and the managed runtime,
// and the console lines.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ScriptingObjectLink.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/ManagedRuntimeHooks.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Velto::GameObject;

namespace
{
constexpr int32_t kKeepFlag = 4;

// Twins are fake pointers; weakening drops the pointer, strengthening brings
// it back for the objects the "managed heap" still holds.
class FakeScriptingLink final : public ScriptingObjectLink
{
public:
    void SetScriptingObject(Object& object, ScriptingObjectPtr managed) override
    {
        object.SetScriptingFields(managed ? 1u : 0u, managed);
    }
    void WeakenScriptingHandle(Object& object) override
    {
        weakened.insert(object.GetInstanceID());
        twins[object.GetInstanceID()] = object.GetCachedScriptingObject();
        object.SetScriptingFields(object.GetScriptingHandle(), nullptr);
    }
    bool StrengthenScriptingHandle(Object& object) override
    {
        const bool alive = held.count(object.GetInstanceID()) != 0;
        object.SetScriptingFields(alive ? 1u : 0u, alive ? twins[object.GetInstanceID()] : nullptr);
        return alive;
    }
    static void GiveTwin(Object& object)
    {
        Object::SetScriptingObject(&object, reinterpret_cast<MonoObject*>(&object));
    }

    std::set<int32_t> held;
    std::set<int32_t> weakened;
    std::map<int32_t, ScriptingObjectPtr> twins;
};

class CountingRuntime final : public ManagedRuntimeHooks
{
public:
    void CollectAllGenerations() override { ++collections; }
    int collections = 0;
};

class RecordingScriptHooks final : public ScriptBehaviourCollectionHooks
{
public:
    bool CallOnDisable(Object& behaviour) override
    {
        disabled.push_back(behaviour.GetInstanceID());
        return deleteOnDisable;
    }
    void ClearScriptClass(Object& behaviour) override { cleared.push_back(behaviour.GetInstanceID()); }
    bool deleteOnDisable = true;
    std::vector<int32_t> disabled;
    std::vector<int32_t> cleared;
};

class UnusedAssetCollection : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterPlayerClasses);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
        SetScriptingObjectLink(&m_Link);
        SetManagedRuntimeHooks(&m_Runtime);
        SetScriptBehaviourCollectionHooks(&m_ScriptHooks);
    }

    void TearDown() override
    {
        ManagerTable::Set(kResourceManager, nullptr);
        DestroyAllLiveObjects();
        SetScriptBehaviourCollectionHooks(nullptr);
        SetManagedRuntimeHooks(nullptr);
        SetScriptingObjectLink(nullptr);
        m_Persistent.reset();
    }

    static GameObject* SceneObject(const char* name)
    {
        const char* const components[] = {"Transform", nullptr};
        return CreateGameObjectWithComponents(name, components);
    }
    static RecordingComponent* AddRecordingComponent(GameObject& gameObject)
    {
        return static_cast<RecordingComponent*>(
            CreateAndAddComponent(gameObject, RecordingComponent::kClassID, nullptr, nullptr));
    }
    static RecordingAsset* Asset(Object* strong = nullptr, Object* weak = nullptr)
    {
        RecordingAsset* asset = CreateRuntime<RecordingAsset>();
        asset->m_Strong = strong;
        asset->m_Weak = weak;
        return asset;
    }
    static bool Alive(int32_t instanceID) { return Object::LookupInstanceID(instanceID) != nullptr; }

    // Runs the collection and returns what it printed.
    static std::string Collect(bool followManaged)
    {
        testing::internal::CaptureStdout();
        GarbageCollectSharedAssets(followManaged);
        return testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<PersistentManager> m_Persistent;
    FakeScriptingLink m_Link;
    CountingRuntime m_Runtime;
    RecordingScriptHooks m_ScriptHooks;
};
} // namespace

TEST_F(UnusedAssetCollection, UnreferencedAssetsGoWithWhatOnlyTheyReferenceRootsKeepTheirs)
{
    // Scene: a game object whose component references a chain of two assets.
    RecordingAsset* sceneLeaf = Asset();
    RecordingAsset* sceneAsset = Asset(nullptr, sceneLeaf);
    GameObject* scene = SceneObject("Scene");
    AddRecordingComponent(*scene)->m_Strong = sceneAsset;
    // Unreferenced: a material-like asset and the texture only it uses.
    RecordingAsset* orphanLeaf = Asset();
    RecordingAsset* orphan = Asset(orphanLeaf);
    // Kept by the flag, with what it references.
    RecordingAsset* keptLeaf = Asset();
    RecordingAsset* kept = Asset(keptLeaf);
    kept->SetObjectFlags(kKeepFlag);
    // A bundle and the Resources manager keep themselves, not their contents.
    RecordingAsset* bundleContent = Asset();
    AssetBundle* bundle = static_cast<AssetBundle*>(Object::CreateByClassID(CLASS_AssetBundle, 0, nullptr, 0));
    bundle->m_PreloadTable.emplace_back(bundleContent);
    RecordingAsset* resource = Asset();
    ResourceManager* resources =
        static_cast<ResourceManager*>(Object::CreateByClassID(CLASS_ResourceManager, 0, nullptr, 0));
    resources->AddResource("Textures/Unused", resource);
    ManagerTable::Set(kResourceManager, resources);

    const std::vector<int32_t> kept_ = {
        scene->GetInstanceID(),    sceneAsset->GetInstanceID(), sceneLeaf->GetInstanceID(), kept->GetInstanceID(),
        keptLeaf->GetInstanceID(), bundle->GetInstanceID(),     resources->GetInstanceID()};
    const std::vector<int32_t> gone = {orphan->GetInstanceID(), orphanLeaf->GetInstanceID(),
                                       bundleContent->GetInstanceID(), resource->GetInstanceID()};
    const int32_t before = Object::GetLiveObjectCount();

    const std::string printed = Collect(true);

    for (int32_t id : kept_)
        EXPECT_TRUE(Alive(id)) << id;
    for (int32_t id : gone)
        EXPECT_FALSE(Alive(id)) << id;
    EXPECT_EQ(Object::GetLiveObjectCount(), before - 4);
    const std::string line =
        FormatString("\nUnloading 4 unused Assets to reduce memory usage. Loaded Objects now: %d.\n", before - 4);
    const size_t at = printed.find(line);
    ASSERT_NE(at, std::string::npos) << printed;
    // The persistent manager's line about files comes after it.
    EXPECT_NE(printed.find("Unloading 0 Unused Serialized files", at + line.size()), std::string::npos) << printed;
    // Nothing had a twin: no managed collection.
    EXPECT_EQ(m_Runtime.collections, 0);
}

TEST_F(UnusedAssetCollection, ManagedReferencesKeepAssetsWhenFollowedAndLostScriptInstancesAreNoted)
{
    RecordingAsset* heldLeaf = Asset();
    RecordingAsset* held = Asset(heldLeaf);
    RecordingAsset* dropped = Asset();
    FakeScriptingLink::GiveTwin(*held);
    FakeScriptingLink::GiveTwin(*dropped);
    m_Link.held.insert(held->GetInstanceID());

    // A script behaviour on a scene object keeps its strong handle.
    GameObject* scene = SceneObject("Scene");
    Object* behaviour = CreateAndAddComponent(*scene, CLASS_MonoBehaviour, nullptr, nullptr);
    ASSERT_NE(behaviour, nullptr);
    FakeScriptingLink::GiveTwin(*behaviour);
    // A script behaviour without a game object whose instance is gone.
    Object* loose = Object::CreateByClassID(CLASS_MonoBehaviour, 0, nullptr, 0);
    FakeScriptingLink::GiveTwin(*loose);
    m_ScriptHooks.deleteOnDisable = false;
    const int32_t heldID = held->GetInstanceID();
    const int32_t heldLeafID = heldLeaf->GetInstanceID();
    const int32_t droppedID = dropped->GetInstanceID();
    const int32_t looseID = loose->GetInstanceID();

    Collect(true);

    EXPECT_EQ(m_Runtime.collections, 1);
    EXPECT_EQ(m_Link.weakened.count(behaviour->GetInstanceID()), 0u);
    EXPECT_EQ(m_Link.weakened.count(held->GetInstanceID()), 1u);
    EXPECT_TRUE(Alive(held->GetInstanceID()));
    EXPECT_TRUE(Alive(heldLeaf->GetInstanceID()));
    EXPECT_NE(held->GetCachedScriptingObject(), nullptr);
    EXPECT_FALSE(Alive(droppedID));
    EXPECT_EQ(m_ScriptHooks.disabled, std::vector<int32_t>{looseID});
    EXPECT_TRUE(Alive(looseID)) << "OnDisable asked to keep it";

    // Not following managed references: the twin survives, the asset does not.
    m_ScriptHooks.deleteOnDisable = true;
    Collect(false);
    EXPECT_FALSE(Alive(heldID));
    EXPECT_FALSE(Alive(heldLeafID));
    EXPECT_FALSE(Alive(looseID));
    EXPECT_TRUE(Alive(behaviour->GetInstanceID()));
}

TEST_F(UnusedAssetCollection, FileObjectsNothingUsesAreUnloadedAndTheirFileClosed)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/sharedassets1.assets";
    {
        RecordingAsset* leaf = CreateRuntime<RecordingAsset>(2);
        RecordingAsset* root = CreateRuntime<RecordingAsset>(1);
        root->m_Strong = leaf;
        SerializedFileWriter writer("sharedassets1.assets");
        writer.AddObject(*root, 1);
        writer.AddObject(*leaf, 2);
        ASSERT_TRUE(writer.WriteToFile(path));
        Object::Destroy(root);
        Object::Destroy(leaf);
    }
    m_Persistent->SetPathRemap("sharedassets1.assets", path);
    const int32_t rootID = m_Persistent->GetInstanceIDForFileObject("sharedassets1.assets", 1);
    const int32_t leafID = m_Persistent->GetInstanceIDForFileObject("sharedassets1.assets", 2);
    RecordingAsset* root = PPtr<RecordingAsset>(rootID).Get();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(PPtr<RecordingAsset>(leafID).Get(), nullptr);
    ASSERT_TRUE(m_Persistent->HasOpenStream("sharedassets1.assets"));

    // Kept while a scene object uses the root.
    GameObject* scene = SceneObject("Scene");
    RecordingComponent* user = AddRecordingComponent(*scene);
    user->m_Strong = root;
    // Files opened on demand are closed even while their objects live; they
    // open again when something more is read from them.
    std::string printed = Collect(true);
    EXPECT_TRUE(Alive(rootID));
    EXPECT_TRUE(Alive(leafID));
    EXPECT_NE(printed.find("Unloading 0 unused Assets"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Unloading 1 Unused Serialized files"), std::string::npos) << printed;

    user->m_Strong = PPtr<Object>();
    printed = Collect(true);
    EXPECT_FALSE(Alive(rootID));
    EXPECT_FALSE(Alive(leafID));
    EXPECT_NE(printed.find("Unloading 2 unused Assets"), std::string::npos) << printed;
    EXPECT_FALSE(m_Persistent->HasOpenStream("sharedassets1.assets"));
    // Unloaded, not destroyed: it can be read again.
    EXPECT_NE(PPtr<RecordingAsset>(rootID).Get(), nullptr);
}
