// Built-in resources over a builder-made resources file, and the Resources
// folders' manager read back from a builder-made file.
#include "Runtime/BaseClasses/GameObjectUtility.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Utilities/TempFolder.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Drives two lookups end to end: built-in resources found by name and class, and the
// path-to-object entries of a ResourceManager restored from disk. Each test writes its own files
// into a temporary folder and then remaps a fixed file name to them, so the objects it checks come
// from serialized data and not from the ones it built. Resource providers, the manager table and
// live objects are global state, so the fixture clears them after each test.
class ResourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializePersistentManagerTestClasses(&RegisterPlayerClasses);
        m_Persistent.reset(new PathNamePersistentManager(0, 2));
        m_Persistent->EnsureMinimumFileInstanceID();
    }
    // The table slot is emptied before the objects are destroyed, so it never points at a dead
    // ResourceManager. The persistent manager goes last, after the objects loaded through it.
    void TearDown() override
    {
        ClearBuiltinResourceProviders();
        ManagerTable::Set(kResourceManager, nullptr);
        DestroyAllLiveObjects();
        m_Persistent.reset();
    }

    // Swaps the file behind the built-in resources name in mid-test. The unload comes first so
    // that later lookups read the new file and not the one already open under that name.
    void PointBuiltinResourcesAt(const std::string& path)
    {
        m_Persistent->UnloadFile(BuiltinResourceManager::kResourceFileName);
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, "");
        m_Persistent->SetPathRemap(BuiltinResourceManager::kResourceFileName, path);
    }

    // Declared before m_Persistent and therefore destroyed after it, so the folder outlives the
    // manager that reads files in it.
    TempFolder m_Folder;
    std::unique_ptr<PersistentManager> m_Persistent;
};
} // namespace

// The table is filled once per process, so one test walks it through.
TEST_F(ResourcesTest, BuiltinResourcesAreFoundByNameAndClass)
{
    std::string error;
    const std::string empty = m_Folder.Path() + "/empty resources";
    const std::string full = m_Folder.Path() + "/full resources";
    // Written before any provider is registered, so the file lacks the objects listed below. The
    // same call after the loop produces the full one.
    ASSERT_TRUE(WriteBuiltinResourcesFile(empty, &error)) << error;
    // Default objects stand in for the content; only these entries are written.
    const std::pair<const char*, const char*> provided[] = {
        {"Arial.ttf", "Font"},
        {"Arial.ttf", "Material"},
        {"Arial.ttf", "Texture2D"},
        {"Soft.psd", "Texture2D"},
        {"GameSkin/GameSkin.guiskin", "MonoBehaviour"},
        {"GUISkin", "MonoScript"},
        {"Internal-GUITexture.shader", "Shader"},
    };
    for (const auto& [name, className] : provided)
    {
        const int32_t classID = Object::ClassIDForName(className);
        // The lambda copies classID because it is run later, by the second
        // WriteBuiltinResourcesFile call, when this iteration's variable is gone.
        ASSERT_TRUE(RegisterBuiltinResourceProvider(
            name, className,
            [classID] {
                Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
                object->ResetToDefaults();
                return object;
            },
            &error))
            << error;
    }
    ASSERT_TRUE(WriteBuiltinResourcesFile(full, &error)) << error;

    BuiltinResourceManager& builtins = GetBuiltinResourceManager();
    // Has to stay ahead of InitializeResources: the same lookup succeeds later in the test.
    EXPECT_EQ(builtins.GetResource(CLASS_Font, "Arial.ttf"), nullptr) << "nothing before start-up";
    builtins.InitializeResources();
    EXPECT_EQ(builtins.GetResourceFile(), "Library/velto default resources");

    // 110 entries, ordered by bytes of the name (upper case before lower), then class.
    const std::vector<BuiltinResourceManager::Resource>& table = builtins.GetResources();
    ASSERT_EQ(table.size(), 110u);
    // Strict order between neighbours also rules out duplicates: entries sharing a name, as for
    // Arial.ttf, pass only if their class IDs increase.
    for (size_t i = 1; i < table.size(); ++i)
    {
        const int order = std::strcmp(table[i - 1].name, table[i].name);
        EXPECT_TRUE(order < 0 || (order == 0 && table[i - 1].classID < table[i].classID)) << table[i].name;
    }
    // Less than 1 accepts zero too: the last name may be skybox.shader itself, but no name may
    // sort after it.
    EXPECT_LT(std::strcmp(table.back().name, "skybox.shader"), 1);

    // An entry the file lacks is an error, once per request.
    PointBuiltinResourcesAt(empty);
    {
        // Soft.psd is in the table but not in this file, which is the case that gets reported. A
        // miss in the table itself stays silent, as the end of the test shows.
        LogCapture log;
        EXPECT_EQ(builtins.GetResource(CLASS_Texture2D, "Soft.psd"), nullptr);
        EXPECT_EQ(log.Count("The resource Soft.psd could not be loaded from the resource file!"), 1);
    }

    // The earlier failure is not remembered: Soft.psd, null against the empty file, is found below
    // once the full one is in place.
    PointBuiltinResourcesAt(full);
    LogCapture log;
    Object* font = builtins.GetResource(CLASS_Font, "Arial.ttf");
    Object* material = builtins.GetResource(CLASS_Material, "Arial.ttf");
    Object* texture = builtins.GetResource(CLASS_Texture2D, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(texture, nullptr);
    // A set drops duplicates, so a size of 3 means three distinct objects behind one name.
    EXPECT_EQ(std::set<Object*>({font, material, texture}).size(), 3u);
    EXPECT_EQ(font->GetClassID(), CLASS_Font);
    EXPECT_EQ(material->GetClassID(), CLASS_Material);
    EXPECT_EQ(texture->GetClassID(), CLASS_Texture2D);
    EXPECT_EQ(builtins.GetResource(CLASS_Font, "Arial.ttf"), font) << "the same object every time";
    // A base class finds the entry's object only through its own class key.
    EXPECT_NE(builtins.GetResource(CLASS_Texture2D, "Soft.psd"), nullptr);
    EXPECT_EQ(builtins.GetResource(CLASS_Texture, "Soft.psd"), nullptr);
    EXPECT_NE(builtins.GetResource(CLASS_MonoBehaviour, "GameSkin/GameSkin.guiskin"), nullptr);
    EXPECT_NE(builtins.GetResource(CLASS_MonoScript, "GUISkin"), nullptr);
    EXPECT_NE(builtins.GetResource(CLASS_Shader, "Internal-GUITexture.shader"), nullptr);
    // Wrong class and unknown names: null, silently.
    EXPECT_EQ(builtins.GetResource(CLASS_Mesh, "Arial.ttf"), nullptr);
    EXPECT_EQ(builtins.GetResource(CLASS_Shader, "Soft.psd"), nullptr);
    // Case matters in these names, unlike in the paths of the ResourceManager test below.
    EXPECT_EQ(builtins.GetResource(CLASS_Font, "arial.ttf"), nullptr);
    EXPECT_EQ(builtins.GetResource(CLASS_Font, "Zzz"), nullptr);
    EXPECT_EQ(log.Size(), 0u);
}

TEST_F(ResourcesTest, ResourcesPathsAreReadBackAndTheFirstMatchingEntryWins)
{
    const std::string path = m_Folder.Path() + "/mainData";
    {
        // The 7 comes back as m_Value after loading, which identifies the asset by its content.
        RecordingAsset* asset = CreateRuntime<RecordingAsset>(7);
        const char* const components[] = {"Transform", nullptr};
        Velto::GameObject* prefab = CreateGameObjectWithComponents("Prefab", components);
        Object* component = CreateAndAddComponent(*prefab, RecordingComponent::kClassID, nullptr, nullptr);
        ResourceManager* manager =
            static_cast<ResourceManager*>(Object::CreateByClassID(CLASS_ResourceManager, 0, nullptr, 0));
        // The first two paths differ only in case and fall under one key, asset ahead of prefab.
        // The range checks below depend on that order.
        manager->AddResource("Prefabs/Bike", asset);
        manager->AddResource("prefabs/bike", prefab);
        manager->AddResource("Other", asset);
        SerializedFileWriter writer("mainData");
        // The file IDs are picked here and used again below: 1 fetches the manager and 2
        // recognises the asset. The prefab's components are objects of their own, so they are
        // added separately.
        writer.AddObject(*manager, 1);
        writer.AddObject(*asset, 2);
        writer.AddObject(*prefab, 3);
        writer.AddObject(*prefab->QueryComponent<Velto::Component>(), 4);
        writer.AddObject(*component, 5);
        ASSERT_TRUE(writer.WriteToFile(path));
        // Removes the originals, so that what is found below was read from the file. The list
        // collects all three IDs before the first object is destroyed.
        for (int32_t id : {manager->GetInstanceID(), prefab->GetInstanceID(), asset->GetInstanceID()})
            Object::Destroy(Object::LookupInstanceID(id));
    }
    m_Persistent->SetPathRemap("mainData", path);
    ResourceManager* manager = PPtr<ResourceManager>(m_Persistent->GetInstanceIDForFileObject("mainData", 1)).Get();
    ASSERT_NE(manager, nullptr);
    // LoadResourceOfClass takes no manager argument, so the loaded one has to be in its slot
    // before the calls below.
    ManagerTable::Set(kResourceManager, manager);
    ASSERT_EQ(GetResourceManager(), manager);
    EXPECT_TRUE(manager->SkipInReferenceMarking());

    // Spelled unlike either stored path, yet both entries come back.
    ResourceManager::Range range = manager->GetResources("PREFABS/Bike");
    ASSERT_EQ(std::distance(range.first, range.second), 2);
    // Entries of one key keep the order they were stored in.
    EXPECT_EQ(range.first->second.GetInstanceID(), m_Persistent->GetInstanceIDForFileObject("mainData", 2));

    Object* asset = LoadResourceOfClass("Prefabs/Bike", RecordingAsset::kClassID);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(static_cast<RecordingAsset*>(asset)->m_Value, 7);
    // No entry under this path is a RecordingComponent itself; the match is the component on the
    // prefab.
    Object* component = LoadResourceOfClass("prefabs/BIKE", RecordingComponent::kClassID);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->GetClassID(), RecordingComponent::kClassID);
    // The asset is the first entry but has the wrong class, so the search goes on to the prefab.
    EXPECT_EQ(LoadResourceOfClass("Prefabs/Bike", CLASS_GameObject)->GetClassID(), CLASS_GameObject);
    EXPECT_EQ(LoadResourceOfClass("Prefabs/Bike", CLASS_Mesh), nullptr);
    EXPECT_EQ(LoadResourceOfClass("Prefabs/Car", RecordingAsset::kClassID), nullptr);
}
