/*
 * Assembles a player's data in memory and writes the files in one last pass. Each scene gets a
 * level writer and a shared-assets writer, all sharing one object table, and the first level
 * writer doubles as mainData. The global managers are placed first, then each scene's level
 * managers, its preload list and whatever its callback adds; after that the shaders found in the
 * writers are listed in the script mapper. The writers hold pointers to the objects, so an object
 * may still be changed after it was added, and it must stay alive until the files are written.
 */
#include "Tools/DataBuilder/PlayerDataBuilder.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerRegistration.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Utilities/ErrorText.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr int32_t kGlobalManagerSlots = 17;
constexpr int32_t kScriptMapperSlot = 4;
constexpr int32_t kScriptManagerSlot = 5;
constexpr int32_t kPreloadDataPathID = 1;
constexpr int32_t kLevelManagerClasses[] = {CLASS_Scene, CLASS_RenderSettings, CLASS_HaloManager,
                                            CLASS_LightmapSettings};
// Indexed by slot, so the order fixes each manager's path identifier: TimeManager at index 7 lands
// at 8. Moving an entry moves that manager in mainData, and kScriptMapperSlot and
// kScriptManagerSlot must keep matching their names here.
const char* const kSlotClassNames[kGlobalManagerSlots] = {
    "PlayerSettings", "InputManager",          "TagManager",          "AudioManager",     "ScriptMapper",
    "MonoManager",    "RenderManager",         "TimeManager",         "AnimationManager", "DelayedCallManager",
    "PhysicsManager", "BuildSettings",         "NotificationManager", "QualitySettings",  "ResourceManager",
    "NetworkManager", "MasterServerInterface",
};

// Null when the class cannot be created, which the callers turn into an error. The caller owns the
// result.
Object* MakeDefault(int32_t classID)
{
    Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    if (object)
        object->ResetToDefaults();
    return object;
}

// Destroys what the build made, whatever happens.
struct MadeObjects
{
    BuiltObjects objects;
    ~MadeObjects()
    {
        for (Object* object : objects)
            Object::Destroy(object);
    }
};
} // namespace

bool WritePlayerData(const std::string& dataFolder, const PlayerDataDescription& description, std::string* error)
{
    InitializeDataBuilderEngine(&RegisterPlayerClasses);
    if (description.scenes.empty())
        return FailWithError(error, "A player's data needs at least one scene");

    // Declared before the table and the writers, so it is destroyed after them: the objects
    // outlive the writers that point to them on every return path.
    MadeObjects made;
    BuildObjectTable table;
    std::vector<std::unique_ptr<SerializedFileWriter>> levels;
    std::vector<std::unique_ptr<SerializedFileWriter>> sharedAssets;
    for (size_t index = 0; index < description.scenes.size(); ++index)
    {
        levels.push_back(
            std::make_unique<SerializedFileWriter>(GetLevelPathForIndex(static_cast<int32_t>(index)), &table));
        sharedAssets.push_back(
            std::make_unique<SerializedFileWriter>(GetSharedAssetsPathForIndex(static_cast<int32_t>(index)), &table));
    }
    // Indices outside the scene list are skipped without an error. With two scenes, 0 and 1 take
    // effect while -1 and 2 do nothing.
    for (int32_t index : description.levelsWithResourceImage)
        if (index >= 0 && static_cast<size_t>(index) < levels.size())
            levels[static_cast<size_t>(index)]->UseResourceImage(ResourceImage::kResourceImage);
    for (int32_t index : description.levelsWithStreamingResourceImage)
        if (index >= 0 && static_cast<size_t>(index) < levels.size())
            levels[static_cast<size_t>(index)]->UseResourceImage(ResourceImage::kStreamingResourceImage);
    SerializedFileWriter& mainData = *levels[0];
    Object* scriptMapper = nullptr;

    for (int32_t slot = 0; slot < kGlobalManagerSlots; ++slot)
    {
        // An omitted slot does not shift the ones after it: without slot 9, slot 10 still goes to
        // path identifier 11.
        if (std::find(description.omittedSlots.begin(), description.omittedSlots.end(), slot) !=
            description.omittedSlots.end())
            continue;
        if (slot == kScriptManagerSlot && description.addScriptManager)
        {
            // The callback places this manager in mainData itself, so configureManager is not
            // called for it and what remains here is to keep it for destruction.
            Object* scriptManager = description.addScriptManager(mainData);
            if (!scriptManager)
                return FailWithError(error, "The script manager could not be added to mainData");
            made.objects.push_back(scriptManager);
            continue;
        }
        const int32_t classID = Object::ClassIDForName(kSlotClassNames[slot]);
        Object* manager = MakeDefault(classID);
        if (!manager)
            return FailWithError(error, std::string("Cannot make the manager ") + kSlotClassNames[slot]);
        // Handed over before the steps below can fail, so an early return still destroys it.
        made.objects.push_back(manager);
        if (slot == kScriptMapperSlot)
            scriptMapper = manager;
        if (classID == CLASS_BuildSettings)
        {
            // The scene paths are set before configureManager runs, so that callback finds the
            // list filled in and has the last word on it.
            std::vector<std::string> scenePaths;
            for (const PlayerDataScene& scene : description.scenes)
                scenePaths.push_back(scene.path);
            static_cast<BuildSettings*>(manager)->SetLevels(scenePaths);
        }
        if (description.configureManager)
            description.configureManager(slot, *manager);
        if (!mainData.AddObject(*manager, slot + 1))
            return FailWithError(error, std::string("Cannot place the manager ") + kSlotClassNames[slot]);
    }

    for (size_t index = 0; index < description.scenes.size(); ++index)
    {
        SerializedFileWriter& level = *levels[index];
        // Scene files start with their level managers (after the global ones in mainData).
        for (int32_t classID : kLevelManagerClasses)
        {
            Object* manager = MakeDefault(classID);
            if (!manager)
                return FailWithError(error, "Cannot make the level manager " + Object::ClassNameForID(classID));
            made.objects.push_back(manager);
            if (description.scenes[index].configureLevelManager)
                description.scenes[index].configureLevelManager(*manager);
            if (level.AddObject(*manager) == 0)
                return FailWithError(error, "Cannot place the level manager " + Object::ClassNameForID(classID));
        }

        PreloadData* preload = static_cast<PreloadData*>(MakeDefault(CLASS_PreloadData));
        if (!preload)
            return FailWithError(error, "Cannot make the preload list");
        made.objects.push_back(preload);
        // Takes the fixed identifier before the scene's callback adds assets to the same file.
        if (!sharedAssets[index]->AddObject(*preload, kPreloadDataPathID))
            return FailWithError(error, "Cannot place the preload list");

        if (description.scenes[index].build)
            description.scenes[index].build(level, *sharedAssets[index], made.objects);
    }

    // Runs after every scene is built, since a shader may sit in any of their files. With slot 4
    // omitted, scriptMapper is still null and the whole step is skipped, external shaders
    // included.
    if (description.listShaders && scriptMapper)
    {
        std::vector<Object*> shaders;
        for (size_t index = 0; index < description.scenes.size(); ++index)
            for (SerializedFileWriter* writer : {levels[index].get(), sharedAssets[index].get()})
                for (const auto& entry : writer->GetObjects())
                    if (Object::IsDerivedFrom(entry.second, CLASS_Shader))
                        shaders.push_back(entry.second);
        if (description.externalShaders)
            for (Object* shader : description.externalShaders(table))
            {
                made.objects.push_back(shader);
                shaders.push_back(shader);
            }
        description.listShaders(*scriptMapper, shaders);
    }

    for (size_t index = 0; index < description.scenes.size(); ++index)
    {
        for (SerializedFileWriter* writer : {levels[index].get(), sharedAssets[index].get()})
        {
            // The first file that cannot be written ends the build; the ones written before it
            // stay in the folder.
            const std::string path = dataFolder + "/" + writer->GetPathName();
            if (!writer->WriteToFile(path))
                return FailWithError(error, "Cannot write " + path);
        }
    }
    return true;
}

PlayerDataDescription MinimalPlayerData()
{
    // With no build callback, the scene holds just its level managers and an otherwise default
    // preload list.
    PlayerDataDescription description;
    description.scenes.push_back(PlayerDataScene{"Assets/Main.scene", nullptr});
    return description;
}
