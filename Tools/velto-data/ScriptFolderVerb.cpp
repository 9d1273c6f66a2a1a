// velto-data script-folder DIR [--scene-script CLASS] [--skip-attribute NAMESPACE.NAME]
//   [--level NAME CLASS | --scene-level NAME]... [--text-resource PATH FILE | --object-resource PATH | --audio-clip-resource PATH FILE]...
//   [--audio-listener] [--animated-object NAME CLIPS]... [--sprite-content] ASSEMBLY...:
// a player data folder (DIR/Data) for script assemblies. The assemblies (with
// their debug symbols) and VeltoEngine.dll from the first one's folder are
// copied to Data/Managed; the script manager lists VeltoEngine.dll, the entry
// the player never loads, then the assemblies in the order given; there is a
// script asset for every MonoBehaviour and ScriptableObject class of the
// assemblies (FindScriptClasses: the managed runtime loads them), except those
// carrying the attribute given; and the first scene holds one game object
// with a script component of CLASS ("Namespace.Name" or "Name"), when given,
// written with its script fields as its constructor sets them. Each --level
// adds a scene "Assets/NAME.scene" to the build, in the order given after the
// first, holding one game object NAME with a script component of CLASS
// written with its constructor's values; each --scene-level adds the named
// runner scene (RunnerScenes.h) as "Assets/NAME.scene" in the same order, and
// a runner scene that cannot be written as described fails the verb.
//
// The resource options add entries of the Resources folders, in the order
// given (so two options naming one path make two entries under it, in that
// order), with their objects in the first scene's shared assets: a text asset
// holding FILE's bytes unchanged, an inactive game object with a Transform,
// or an audio clip made from the sound file FILE (decoded when loaded). Each
// object is named after the last part of its path. --audio-listener puts a
// game object "Listener" with an audio listener at the origin of the first
// scene. --animated-object puts a game object with an Animation and its
// clips in the first scene (ScriptFolderVerbAnimation.h). --sprite-content
// adds the sprite toolkit's atlas, shaders, materials and test fonts (SpriteContent.h) as
// Resources entries under their paths, after the other entries.
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/DataBuilder/AudioData.h"
#include "Tools/DataBuilder/BuiltinResourceContent.h"
#include "Tools/DataBuilder/BuiltinResourcesBuilder.h"
#include "Tools/DataBuilder/GameSkinContent.h"
#include "Tools/DataBuilder/MonoManagerData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/PrefabData.h"
#include "Tools/DataBuilder/ScriptData.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"
#include "Tools/DataBuilder/ShaderData.h"
#include "Tools/DataBuilder/TextAssetData.h"
#include "Tools/velto-data/RunnerScenes.h"
#include "Tools/velto-data/ScriptFolderVerbAnimation.h"
#include "Tools/velto-data/SpriteContent.h"
#include "Tools/velto-data/Verbs.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace
{
const char* const kScriptFolderEngineAssembly = "VeltoEngine.dll";

int Usage()
{
    std::fprintf(stderr, "usage: velto-data script-folder DIR [--scene-script CLASS] [--skip-attribute "
                         "NAMESPACE.NAME] [--level NAME CLASS | --scene-level NAME]... [--text-resource PATH FILE | "
                         "--object-resource PATH | "
                         "--audio-clip-resource PATH FILE]... [--audio-listener] [--animated-object NAME CLIPS]... "
                         "[--sprite-content] ASSEMBLY...\n");
    return 2;
}

// The assembly and its debug symbols (when built with them), which give
// script exceptions their file and line.
bool CopyAssembly(const std::filesystem::path& source, const std::filesystem::path& folder, std::error_code& error)
{
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(source, folder / source.filename(), overwrite, error);
    std::filesystem::path symbols = source;
    symbols += ".mdb";
    if (!error && std::filesystem::exists(symbols))
        std::filesystem::copy_file(symbols, folder / symbols.filename(), overwrite, error);
    return !error;
}

// A further scene of the build: one game object with one script.
struct ExtraLevel
{
    std::string name;
    std::string scriptClass;
    MonoScript* script = nullptr;
    // A named runner scene (--scene-level) in place of the one scripted object.
    RunnerSceneBuilder* scene = nullptr;
};

// Destroys the script assets once the files are written.
struct ScriptAssets
{
    std::vector<MonoScript*> scripts;
    ~ScriptAssets()
    {
        for (MonoScript* script : scripts)
            Object::Destroy(script);
    }
};

// A Resources entry to write: the text file's bytes, a clip of the sound
// file, or (without a file) a game object.
struct ResourceOption
{
    std::string path;
    std::string textFile;
    std::string soundFile;
};

std::string LastPathPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The objects of the Resources entries, destroyed once the files are written.
struct ResourceObjects
{
    // Registered in the Resources container, in option order.
    std::vector<std::pair<std::string, Object*>> entries;
    // Everything to write into the shared assets.
    std::vector<Object*> objects;
    ~ResourceObjects()
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            Object::Destroy(*it);
    }
};

Object* MakeTextResource(const ResourceOption& option, ResourceObjects& made)
{
    std::ifstream file(option.textFile, std::ios::binary);
    if (!file)
        return nullptr;
    // Unchanged, bytes that are not UTF-8 included: the text is what the file holds.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    TextAsset* asset = MakeTextAsset(LastPathPart(option.path), bytes);
    if (asset)
        made.objects.push_back(asset);
    return asset;
}

// A one-object prefab: stored game objects are inactive.
Object* MakeGameObjectResource(const ResourceOption& option, ResourceObjects& made)
{
    BuiltObjects prefab;
    Transform* transform = MakePrefabGameObject(prefab, LastPathPart(option.path), GameObjectPlacement());
    made.objects.insert(made.objects.end(), prefab.begin(), prefab.end());
    return transform ? transform->GetGameObject() : nullptr;
}

Object* MakeAudioClipResource(const ResourceOption& option, ResourceObjects& made)
{
    AudioClipDescription description;
    description.name = LastPathPart(option.path);
    description.soundFile = option.soundFile;
    std::string reason;
    AudioClip* clip = MakeAudioClip(description, &reason);
    if (!clip)
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return nullptr;
    }
    made.objects.push_back(clip);
    return clip;
}

bool MakeResources(const std::vector<ResourceOption>& options, ResourceObjects& made)
{
    for (const ResourceOption& option : options)
    {
        Object* object = nullptr;
        if (!option.soundFile.empty())
            object = MakeAudioClipResource(option, made);
        else if (!option.textFile.empty())
            object = MakeTextResource(option, made);
        else
            object = MakeGameObjectResource(option, made);
        if (!object)
        {
            const std::string& file = option.soundFile.empty() ? option.textFile : option.soundFile;
            std::fprintf(stderr, "velto-data: cannot make the resource %s%s%s\n", option.path.c_str(),
                         file.empty() ? "" : " from ", file.c_str());
            return false;
        }
        made.entries.emplace_back(option.path, object);
    }
    return true;
}
} // namespace

int RunScriptFolderVerb(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::filesystem::path folder = PathFromStartFolder(argv[0]);
    std::string sceneScript;
    std::string skipAttribute;
    std::vector<ResourceOption> resources;
    std::vector<std::filesystem::path> sources;
    std::vector<ExtraLevel> extraLevels;
    bool withListener = false;
    bool withSpriteContent = false;
    std::vector<AnimatedObjectOption> animatedObjects;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--scene-script") == 0 && i + 1 < argc)
            sceneScript = argv[++i];
        else if (std::strcmp(argv[i], "--level") == 0 && i + 2 < argc)
        {
            extraLevels.push_back({argv[i + 1], argv[i + 2]});
            i += 2;
        }
        else if (std::strcmp(argv[i], "--scene-level") == 0 && i + 1 < argc)
        {
            ExtraLevel& extra = extraLevels.emplace_back();
            extra.name = argv[++i];
            if (!(extra.scene = FindRunnerScene(extra.name)))
            {
                std::fprintf(stderr, "velto-data: no runner scene %s; the runner scenes are:\n", extra.name.c_str());
                PrintRunnerSceneNames(stderr);
                return 1;
            }
        }
        else if (std::strcmp(argv[i], "--skip-attribute") == 0 && i + 1 < argc)
            skipAttribute = argv[++i];
        else if (std::strcmp(argv[i], "--text-resource") == 0 && i + 2 < argc)
        {
            resources.push_back(ResourceOption{argv[i + 1], PathFromStartFolder(argv[i + 2]), ""});
            i += 2;
        }
        else if (std::strcmp(argv[i], "--object-resource") == 0 && i + 1 < argc)
            resources.push_back(ResourceOption{argv[++i], "", ""});
        else if (std::strcmp(argv[i], "--audio-clip-resource") == 0 && i + 2 < argc)
        {
            resources.push_back(ResourceOption{argv[i + 1], "", PathFromStartFolder(argv[i + 2])});
            i += 2;
        }
        else if (std::strcmp(argv[i], "--audio-listener") == 0)
            withListener = true;
        else if (std::strcmp(argv[i], "--sprite-content") == 0)
            withSpriteContent = true;
        else if (std::strcmp(argv[i], "--animated-object") == 0 && i + 2 < argc)
        {
            AnimatedObjectOption& animated = animatedObjects.emplace_back();
            animated.name = argv[i + 1];
            std::string reason;
            if (!ParseAnimatedClips(argv[i + 2], animated, &reason))
            {
                std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
                return Usage();
            }
            i += 2;
        }
        else if (argv[i][0] == '-')
            return Usage();
        else
            sources.emplace_back(PathFromStartFolder(argv[i]));
    }
    if (sources.empty())
        return Usage();

    const std::filesystem::path dataFolder = folder / "Data";
    const std::filesystem::path managed = dataFolder / "Managed";
    std::error_code error;
    std::filesystem::create_directories(managed, error);
    std::vector<std::string> copies;
    std::vector<std::string> assemblyNames = {kScriptFolderEngineAssembly, ""};
    if (!error)
        CopyAssembly(sources[0].parent_path() / kScriptFolderEngineAssembly, managed, error);
    for (const std::filesystem::path& source : sources)
    {
        if (error || !CopyAssembly(source, managed, error))
            break;
        copies.push_back((managed / source.filename()).string());
        assemblyNames.push_back(source.filename().string());
    }
    if (error)
    {
        std::fprintf(stderr, "velto-data: cannot copy the assemblies to %s: %s\n", managed.c_str(),
                     error.message().c_str());
        return 1;
    }

    std::vector<ScriptAssetDescription> found;
    std::string reason;
    // The runtime's lines while it starts and loads (its search path, each
    // platform assembly) would only crowd a build's output; failures come back
    // as the reason.
    SetConsoleOpen(false);
    // The script manager binds the scene's script components, so their
    // fields are written as the player reads them.
    const bool foundClasses = FindScriptClasses(copies, skipAttribute, found, &reason) &&
                              StartBuilderScripting(dataFolder.string(), assemblyNames, &reason);
    SetConsoleOpen(true);
    if (!foundClasses)
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    ScriptAssets assets;
    std::vector<int32_t> scriptIDs;
    MonoScript* sceneScriptAsset = nullptr;
    for (const ScriptAssetDescription& description : found)
    {
        MonoScript* script = CreateScriptAsset(description);
        if (!script)
            return 1;
        assets.scripts.push_back(script);
        scriptIDs.push_back(script->GetInstanceID());
        const std::string fullName =
            description.nameSpace.empty() ? description.className : description.nameSpace + "." + description.className;
        if (!sceneScript.empty() && fullName == sceneScript)
            sceneScriptAsset = script;
        for (ExtraLevel& extra : extraLevels)
        {
            if (fullName == extra.scriptClass)
                extra.script = script;
        }
    }
    for (const ExtraLevel& extra : extraLevels)
    {
        if (!extra.script && !extra.scene)
        {
            std::fprintf(stderr, "velto-data: no script class %s in the assemblies\n", extra.scriptClass.c_str());
            return 1;
        }
    }
    if (!sceneScript.empty() && !sceneScriptAsset)
    {
        std::fprintf(stderr, "velto-data: no script class %s in the assemblies\n", sceneScript.c_str());
        return 1;
    }

    ResourceObjects resourceObjects;
    if (!MakeResources(resources, resourceObjects))
        return 1;
    AnimatedObjectClips animatedClips;
    if (!MakeAnimatedObjectClips(animatedObjects, animatedClips))
    {
        std::fprintf(stderr, "velto-data: cannot make the animation clips\n");
        return 1;
    }
    SpriteContent spriteContent;
    if (withSpriteContent)
    {
        if (!MakeSpriteContent(spriteContent, &reason))
        {
            std::fprintf(stderr, "velto-data: the sprite content: %s\n", reason.c_str());
            return 1;
        }
        resourceObjects.entries.emplace_back(std::string(kSpriteAtlasResource), spriteContent.atlas);
        resourceObjects.entries.emplace_back(std::string(kSpriteMaterialResource), spriteContent.material);
        resourceObjects.entries.emplace_back(std::string(kSpriteBlendMaterialResource), spriteContent.blendMaterial);
        for (const auto& [path, object] : spriteContent.fontResources)
            resourceObjects.entries.emplace_back(path, object);
    }

    PlayerDataDescription description = MinimalPlayerData();
    description.addScriptManager = [&scriptIDs, &assemblyNames](SerializedFileWriter& mainData) -> Object* {
        return AddMonoManagerToMainData(mainData, scriptIDs, assemblyNames);
    };
    description.configureManager = [&resourceObjects, &animatedClips](int32_t slot, Object& manager) {
        if (slot != kResourceManager)
            return;
        for (const auto& [path, object] : resourceObjects.entries)
            static_cast<ResourceManager&>(manager).AddResource(path, object);
        for (const auto& [path, clip] : animatedClips.entries)
            static_cast<ResourceManager&>(manager).AddResource(path, clip);
    };
    const std::vector<MonoScript*>& scripts = assets.scripts;
    description.scenes[0].build =
        [&scripts, sceneScriptAsset, &resourceObjects, &spriteContent, withListener, &animatedObjects,
         &animatedClips](SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made) {
            for (MonoScript* script : scripts)
                sharedAssets.AddObject(*script);
            for (Object* object : resourceObjects.objects)
                sharedAssets.AddObject(*object);
            for (Object* object : spriteContent.objects)
                sharedAssets.AddObject(*object);
            if (sceneScriptAsset)
                AddScriptedGameObject(level, sceneScriptAsset->GetClassName(), *sceneScriptAsset, made);
            if (withListener)
                AddAudioListenerObject(level, made, "Listener", Vector3f(0.0f, 0.0f, 0.0f));
            for (size_t i = 0; i < animatedObjects.size(); ++i)
            {
                for (AnimationClip* clip : animatedClips.perObject[i])
                    sharedAssets.AddObject(*clip);
                AddAnimatedObject(level, animatedObjects[i].name, animatedClips.perObject[i], made);
            }
        };
    // A runner scene that cannot be written as described fails the verb.
    std::string sceneFailure;
    for (const ExtraLevel& extra : extraLevels)
    {
        PlayerDataScene scene;
        scene.path = "Assets/" + extra.name + ".scene";
        if (extra.scene)
            scene.build = [&extra, &scripts, &sceneFailure](SerializedFileWriter& level,
                                                            SerializedFileWriter& sharedAssets, BuiltObjects& made) {
                std::string why;
                if (sceneFailure.empty() && !extra.scene(level, sharedAssets, made, scripts, &why))
                    sceneFailure = "the scene " + extra.name + ": " + why;
            };
        else
            scene.build = [&extra](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
                AddScriptedGameObject(level, extra.name, *extra.script, made);
            };
        description.scenes.push_back(std::move(scene));
    }
    // Every shader the folder's files hold, and the built-in ones, named in
    // mainData's shader map, so lookups by name and fallbacks find them.
    ListShadersInScriptMapper(description);
    ListBuiltinShadersInPlayerData(description);
    if (!WritePlayerData(dataFolder.string(), description, &reason) || !RegisterBuiltinResourceContent(&reason) ||
        !RegisterGameSkinContent(&reason) ||
        !WriteBuiltinResourcesFile((folder / BuiltinResourceManager::kBuiltinResourceDataPath).string(), &reason))
    {
        std::fprintf(stderr, "velto-data: %s\n", reason.c_str());
        return 1;
    }
    if (!sceneFailure.empty())
    {
        std::fprintf(stderr, "velto-data: %s\n", sceneFailure.c_str());
        return 1;
    }
    return 0;
}
