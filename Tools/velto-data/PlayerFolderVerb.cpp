// velto-data player-folder DIR [--wrong-class SLOT CLASS | --script CLASS
// ASSEMBLY | --filter-script CLASS ASSEMBLY | --scene NAME [--script
// CLASS[,CLASS...] ASSEMBLY] | --sound FILE STREAM | --sound-source FILE X]: a
// minimal player data folder (DIR/Data) with one empty scene and the built-in
// resources file (holding what has a content provider). --wrong-class puts a
// default object of CLASS where the global manager of SLOT belongs, to check
// how the player refuses a damaged settings file; --script gives the scene one
// game object with a script component, written with its fields;
// --filter-script puts the script, as an image filter, on a camera at depth 0
// clearing to blue over one at depth -1 clearing to red; --scene fills the
// scene with one of the named test scenes (--scene list prints their names);
// --scene and --script together put the scripted game object beside the
// scene's objects, or hand a scene whose objects carry scripts (script-mesh)
// the classes it places; --sound puts an audio clip made from a sound file
// into the scene (STREAM 0 decoded, 1 compressed, 2 in the streaming side file
// of "mainData"); --sound-source puts an audio listener at the origin and, at
// (X, 0, 0), an audio source looping a clip made from the sound file (decoded
// when loaded), playing on awake with logarithmic rolloff from 1.
// The named scenes are built in the files TestScenes.h lists; this file
// reads the arguments and writes the folder.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Tools/DataBuilder/AudioData.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/GameSkinContent.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/velto-data/TestScenes.h"
#include "Tools/velto-data/Verbs.h"
#ifdef VELTO_DATA_WITH_SCRIPTING
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRegistration.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/MonoManagerData.h"
#include "Tools/DataBuilder/ScriptData.h"

#include <mono/metadata/blob.h>
#include <mono/metadata/image.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/row-indexes.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef VELTO_DATA_WITH_SCRIPTING
namespace
{
// Script components of the classes CLASSES (comma-separated) from the game
// assembly ASSEMBLY or the library assemblies it references that lie beside
// it (the sprite toolkit): without a scene, one game object with a transform
// and a script component of the one class in the first scene; with a scene,
// where the scene places them. Those assemblies and the engine assembly
// beside them are copied to Data/Managed and listed engine first, then the
// libraries, then ASSEMBLY.
struct ScriptedScene
{
    std::vector<MonoScript*> scripts;
    ~ScriptedScene()
    {
        for (MonoScript* script : scripts)
            Object::Destroy(script);
    }
};

const char* const kEngineAssembly = "VeltoEngine.dll";

std::vector<std::string> SplitClassNames(const std::string& classes)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= classes.size())
    {
        const size_t comma = std::min(classes.find(',', start), classes.size());
        names.push_back(classes.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

// --filter-script: a camera at depth -1 clearing the screen to red, and one
// at depth 0 clearing to blue with the script (an image filter) beside it.
bool AddFilteredCameras(SerializedFileWriter& level, MonoScript& script, BuiltObjects& made)
{
    const bool red = AddCameraObject(level, made, "Red", [](CameraSettings& settings) {
        ClearTo(Opaque(1.0f, 0.0f, 0.0f))(settings);
        settings.depth = -1.0f;
    });
    const bool blue = AddCameraObject(level, made, "Filtered", [](CameraSettings& settings) {
        ClearTo(Opaque(0.0f, 0.0f, 1.0f))(settings);
        settings.depth = 0.0f;
    });
    Velto::GameObject* filtered = LastGameObject(made);
    if (!red || !blue || !filtered)
        return false;
    MonoBehaviour* behaviour = AddScriptComponent(*filtered, script);
    if (!behaviour)
        return false;
    made.push_back(behaviour);
    return level.AddObject(*behaviour) != 0;
}

// The names of the assemblies the image references, in its reference order.
std::vector<std::string> ReferencedAssemblyNames(MonoImage* image)
{
    std::vector<std::string> names;
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_ASSEMBLYREF);
    const int rows = table ? mono_table_info_get_rows(table) : 0;
    for (int row = 0; row < rows; ++row)
    {
        uint32_t columns[MONO_ASSEMBLYREF_SIZE];
        mono_metadata_decode_row(table, row, columns, MONO_ASSEMBLYREF_SIZE);
        names.emplace_back(mono_metadata_string_heap(image, columns[MONO_ASSEMBLYREF_NAME]));
    }
    return names;
}

// The library assemblies the game assembly references that lie beside it
// (file names), read from its metadata with the runtime started on the data
// folder's Managed; the engine assembly is not one of them.
bool LibraryAssembliesBeside(const std::filesystem::path& gameAssembly, const std::string& dataFolder,
                             std::vector<std::string>& libraries, std::string* error)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    const std::string managed = (std::filesystem::absolute(dataFolder) / "Managed").string();
    if (!IsMonoRuntimeRunning() && !InitializeMonoRuntime({managed}, managed))
    {
        *error = "The managed runtime does not start";
        return false;
    }
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image = mono_image_open(gameAssembly.c_str(), &status);
    if (!image)
    {
        *error = "cannot read the assembly " + gameAssembly.string();
        return false;
    }
    for (const std::string& name : ReferencedAssemblyNames(image))
    {
        const std::string file = name + ".dll";
        std::error_code missing;
        if (file != kEngineAssembly && std::filesystem::is_regular_file(gameAssembly.parent_path() / file, missing))
            libraries.push_back(file);
    }
    mono_image_close(image);
    return true;
}

int AddScriptedObject(const std::string& classes, const std::string& assemblyPath, const std::string& dataFolder,
                      PlayerDataDescription& description, ScriptedScene& scripted, bool onFilteredCamera = false)
{
    const std::vector<std::string> classNames = SplitClassNames(classes);
    for (const std::string& className : classNames)
    {
        if (className.empty())
        {
            std::fprintf(stderr, "velto-data: --script wants class names separated by single commas\n");
            return 2;
        }
    }
    const std::filesystem::path gameAssembly(assemblyPath);
    const std::filesystem::path managed = std::filesystem::path(dataFolder) / "Managed";
    std::error_code error;
    std::filesystem::create_directories(managed, error);
    std::string reason;
    std::vector<std::string> libraries;
    // The runtime's lines while it starts would only crowd a build's output.
    SetConsoleOpen(false);
    const bool read = !error && LibraryAssembliesBeside(gameAssembly, dataFolder, libraries, &reason);
    SetConsoleOpen(true);
    if (!error && !read)
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    std::vector<std::filesystem::path> sources = {gameAssembly, gameAssembly.parent_path() / kEngineAssembly};
    for (const std::string& library : libraries)
        sources.push_back(gameAssembly.parent_path() / library);
    for (const std::filesystem::path& source : sources)
    {
        if (!error)
            std::filesystem::copy_file(source, managed / source.filename(),
                                       std::filesystem::copy_options::overwrite_existing, error);
    }
    if (error)
    {
        std::fprintf(stderr, "velto-data: cannot copy the assemblies: %s\n", error.message().c_str());
        return 1;
    }
    // Entry 1 is never loaded by the player; the libraries come before the
    // game assembly that builds on them.
    std::vector<std::string> assemblyNames = {kEngineAssembly, ""};
    assemblyNames.insert(assemblyNames.end(), libraries.begin(), libraries.end());
    assemblyNames.push_back(gameAssembly.filename().string());
    // The component is written with its script fields, which takes the
    // runtime and a script manager holding the assemblies.
    SetConsoleOpen(false);
    const bool started = StartBuilderScripting(dataFolder, assemblyNames, &reason);
    SetConsoleOpen(true);
    if (!started)
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    std::vector<int32_t> scriptIDs;
    for (const std::string& className : classNames)
    {
        // The script asset names the assembly holding the class: the game
        // assembly first, then the libraries in reference order.
        ScriptAssetDescription asset;
        asset.name = className;
        asset.className = className;
        asset.assemblyName = assemblyNames.back();
        std::vector<std::string> searched = {assemblyNames.back()};
        searched.insert(searched.end(), libraries.begin(), libraries.end());
        for (const std::string& assembly : searched)
        {
            if (GetMonoManager().FindClassInAssembly(assembly, "", className.c_str()))
            {
                asset.assemblyName = assembly;
                break;
            }
        }
        MonoScript* script = CreateScriptAsset(asset);
        if (!script)
            return 1;
        scripted.scripts.push_back(script);
        scriptIDs.push_back(script->GetInstanceID());
    }
    description.addScriptManager = [scriptIDs, assemblyNames](SerializedFileWriter& mainData) -> Object* {
        return AddMonoManagerToMainData(mainData, scriptIDs, assemblyNames);
    };
    MonoScript* script = scripted.scripts.front();
    if (onFilteredCamera)
    {
        description.scenes[0].build = [script](SerializedFileWriter& level, SerializedFileWriter& sharedAssets,
                                               BuiltObjects& made) {
            if (AddFilteredCameras(level, *script, made))
                sharedAssets.AddObject(*script);
        };
        return 0;
    }
    description.scenes[0].build = [script](SerializedFileWriter& level, SerializedFileWriter& sharedAssets,
                                           BuiltObjects& made) {
        if (AddScriptedGameObject(level, "Scripted", *script, made))
            sharedAssets.AddObject(*script);
    };
    return 0;
}
} // namespace
#endif

int RunPlayerFolderVerb(int argc, char** argv)
{
    const bool wrongClass = argc == 4 && std::strcmp(argv[1], "--wrong-class") == 0;
    const bool withFilterScript = argc == 4 && std::strcmp(argv[1], "--filter-script") == 0;
    // --scene and --script together (in either order): the scene places the
    // script classes, or (a scene without scripts of its own) gets the one
    // scripted game object beside its objects.
    const bool sceneThenScript =
        argc == 6 && std::strcmp(argv[1], "--scene") == 0 && std::strcmp(argv[3], "--script") == 0;
    const bool scriptThenScene =
        argc == 6 && std::strcmp(argv[1], "--script") == 0 && std::strcmp(argv[4], "--scene") == 0;
    const bool withScript =
        withFilterScript || (argc == 4 && std::strcmp(argv[1], "--script") == 0) || sceneThenScript || scriptThenScene;
    const bool withScene = (argc == 3 && std::strcmp(argv[1], "--scene") == 0) || sceneThenScript || scriptThenScene;
    const char* sceneName = scriptThenScene ? argv[5] : argv[2];
    [[maybe_unused]] const char* scriptClasses = sceneThenScript ? argv[4] : argv[2];
    [[maybe_unused]] const std::string scriptAssembly =
        withScript ? PathFromStartFolder(sceneThenScript ? argv[5] : argv[3]) : std::string();
    const bool withSound = argc == 4 && std::strcmp(argv[1], "--sound") == 0;
    const bool withSoundSource = argc == 4 && std::strcmp(argv[1], "--sound-source") == 0;
    if (argc != 1 && !wrongClass && !withScript && !withScene && !withSound && !withSoundSource)
    {
        std::fprintf(stderr, "usage: velto-data player-folder DIR [--wrong-class SLOT CLASS | --script CLASS ASSEMBLY "
                             "| --filter-script CLASS ASSEMBLY | --scene NAME [--script CLASS[,CLASS...] ASSEMBLY] | "
                             "--sound FILE STREAM | "
                             "--sound-source FILE X]\n");
        return 2;
    }
    const TestScene* scene = nullptr;
#ifdef VELTO_DATA_WITH_SCRIPTING
    const ScriptedTestScene* scriptedScene = nullptr;
#endif
    if (withScene)
    {
        if (std::strcmp(sceneName, "list") == 0)
        {
            PrintSceneNames(stdout);
            return 0;
        }
        scene = FindTestScene(sceneName);
        bool found = scene != nullptr;
#ifdef VELTO_DATA_WITH_SCRIPTING
        scriptedScene = FindScriptedTestScene(sceneName);
        if (scriptedScene && !withScript)
        {
            std::fprintf(stderr, "velto-data: the scene '%s' wants --script %s ASSEMBLY\n", sceneName,
                         scriptedScene->scriptClasses);
            return 2;
        }
        found = found || scriptedScene != nullptr;
#endif
        if (!found)
        {
            std::fprintf(stderr, "velto-data: unknown scene '%s'; the scenes are:\n", sceneName);
            PrintSceneNames(stderr);
            return 2;
        }
    }
    const std::string folder = PathFromStartFolder(argv[0]);
    const std::string dataFolder = folder + "/Data";
    PlayerDataDescription description = MinimalPlayerData();
#ifdef VELTO_DATA_WITH_SCRIPTING
    ScriptedScene scripted;
    if (withScript)
    {
        const int status =
            AddScriptedObject(scriptClasses, scriptAssembly, dataFolder, description, scripted, withFilterScript);
        if (status != 0)
            return status;
        if (scripted.scripts.size() > 1 && !scriptedScene)
        {
            std::fprintf(stderr, "velto-data: several script classes want a scene that places them\n");
            return 2;
        }
        // A scene missing one of its scripts would be written without that object's script.
        for (const std::string& wanted : SplitClassNames(scriptedScene ? scriptedScene->scriptClasses : ""))
        {
            const bool given = std::any_of(scripted.scripts.begin(), scripted.scripts.end(),
                                           [&wanted](MonoScript* script) { return script->GetClassName() == wanted; });
            if (!wanted.empty() && !given)
            {
                std::fprintf(stderr, "velto-data: the scene '%s' wants --script %s ASSEMBLY\n", sceneName,
                             scriptedScene->scriptClasses);
                return 2;
            }
        }
    }
    else
    {
        // The player's script manager reads its own fields: write a real one, without scripts.
        description.addScriptManager = [](SerializedFileWriter& mainData) -> Object* {
            return AddMonoManagerToMainData(mainData, {}, {});
        };
    }
#else
    if (withScript)
    {
        std::fprintf(stderr, "velto-data: this build has no scripting\n");
        return 2;
    }
#endif
    if (wrongClass)
    {
        char* end = nullptr;
        const long slot = std::strtol(argv[2], &end, 10);
        if (*end != '\0' || slot < 0 || slot > 16)
        {
            std::fprintf(stderr, "velto-data: the slot must be 0 to 16\n");
            return 2;
        }
        const int32_t classID = Object::ClassIDForName(argv[3]);
        if (classID == CLASS_Undefined)
        {
            std::fprintf(stderr, "velto-data: unknown class '%s'\n", argv[3]);
            return 2;
        }
        const int32_t wrongSlot = static_cast<int32_t>(slot);
        description.omittedSlots.push_back(wrongSlot);
        // The scene's own objects follow the managers, so the slot's path identifier is still free.
        description.scenes[0].build = [wrongSlot, classID](SerializedFileWriter& level, SerializedFileWriter&,
                                                           BuiltObjects& made) {
            Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
            if (!object)
                return;
            object->ResetToDefaults();
            made.push_back(object);
            level.AddObject(*object, wrongSlot + 1);
        };
    }
    if (scene)
    {
        description.scenes[0].build = scene->build;
        if (scene->configureLevelManager)
            description.scenes[0].configureLevelManager = scene->configureLevelManager;
    }
#ifdef VELTO_DATA_WITH_SCRIPTING
    if (scene && withScript)
    {
        // The scene's objects, then the scripted game object.
        MonoScript* script = scripted.scripts.front();
        description.scenes[0].build = [build = scene->build, script](SerializedFileWriter& level,
                                                                     SerializedFileWriter& sharedAssets,
                                                                     BuiltObjects& made) {
            build(level, sharedAssets, made);
            if (AddScriptedGameObject(level, "Scripted", *script, made))
                sharedAssets.AddObject(*script);
        };
    }
    if (scriptedScene)
    {
        const SceneScripts& scripts = scripted.scripts;
        description.scenes[0].build = [build = scriptedScene->build,
                                       &scripts](SerializedFileWriter& level, SerializedFileWriter& sharedAssets,
                                                 BuiltObjects& made) { build(level, sharedAssets, made, scripts); };
    }
#endif
    if (withSound)
    {
        AudioClipDescription sound;
        sound.name = "sound";
        sound.soundFile = PathFromStartFolder(argv[2]);
        sound.stream = std::atoi(argv[3]);
        if (sound.stream < 0 || sound.stream > 2)
        {
            std::fprintf(stderr, "velto-data: the stream mode must be 0, 1 or 2\n");
            return 2;
        }
        if (!CheckSoundFile(sound))
            return 1;
        description.levelsWithStreamingResourceImage = {0};
        description.scenes[0].build = SoundClipScene(sound);
    }
    if (withSoundSource)
    {
        AudioClipDescription sound;
        sound.name = "sound";
        sound.soundFile = PathFromStartFolder(argv[2]);
        char* end = nullptr;
        const float x = std::strtof(argv[3], &end);
        if (*end != '\0' || !(x >= -10000.0f && x <= 10000.0f))
        {
            std::fprintf(stderr, "velto-data: the source's x must be a number from -10000 to 10000\n");
            return 2;
        }
        if (!CheckSoundFile(sound))
            return 1;
        description.scenes[0].build = SoundSourceScene(sound, x);
    }
    std::error_code error;
    // The assembly folder exists even without game assemblies: the runtime is told to search it.
    std::filesystem::create_directories(dataFolder + "/Managed", error);
    if (error)
    {
        std::fprintf(stderr, "velto-data: cannot make %s: %s\n", dataFolder.c_str(), error.message().c_str());
        return 1;
    }
    // Every shader the folder's files hold is named in mainData's shader map.
    ListShadersInScriptMapper(description);
    ListBuiltinShadersInPlayerData(description);
    std::string reason;
    if (!WritePlayerData(dataFolder, description, &reason) || !(reason = SceneFailure()).empty())
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    // The player reads it at this path below the folder it is started on (DIR).
    if (!RegisterBuiltinResourceContent(&reason) ||
        // The game skin's images, and the skin itself when the managed runtime writes its fields.
        !RegisterGameSkinContent(&reason) ||
        !WriteBuiltinResourcesFile(folder + "/" + BuiltinResourceManager::kBuiltinResourceDataPath, &reason))
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
