/*
 * Creates script assets and the components that use them, starts the managed runtime for the
 * builder, and searches assemblies for script classes. FindScriptClasses yields descriptions that
 * CreateScriptAsset turns into MonoScript objects, which AddScriptComponent then attaches to game
 * objects. StartBuilderScripting should come before components are added if their managed fields
 * are to be written, because a script's class can be resolved only with the runtime and the script
 * manager in place.
 */
#include "Tools/DataBuilder/ScriptData.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRegistration.h"
#include "Runtime/Utilities/BaseAllocator.h"
#include "Runtime/Utilities/ErrorText.h"
#include "Runtime/Utilities/File.h"
#include "Tools/DataBuilder/DataBuilderEngine.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <mono/metadata/blob.h>
#include <mono/metadata/tokentype.h>

#include <filesystem>

// The asset is filled from the description alone, so no assembly has to be loaded. The caller owns
// the result and adds it to a writer; null means the object could not be created.
MonoScript* CreateScriptAsset(const ScriptAssetDescription& description)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    auto* script = static_cast<MonoScript*>(
        Object::CreateByClassID(CLASS_MonoScript, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (!script)
        return nullptr;
    script->SetName(description.name.c_str());
    script->InitFromClass(description.className, description.nameSpace, description.assemblyName,
                          description.propertiesHash, false);
    script->SetExecutionOrder(description.executionOrder);
    return script;
}

bool StartBuilderScripting(const std::string& dataFolder, const std::vector<std::string>& assemblyNames,
                           std::string* error)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    // Made absolute so that the paths handed to the runtime and SetBaseFolder do not depend on a
    // later change of working directory.
    const std::filesystem::path folder = std::filesystem::absolute(dataFolder);
    const std::string managed = (folder / "Managed").string();
    // Mono cannot be started a second time in one process, so a runtime that is already running is
    // reused, with the folders it was started with.
    if (!IsMonoRuntimeRunning() && !InitializeMonoRuntime({managed}, managed))
        return FailWithError(error, "The managed runtime does not start");
    MonoManager* existing = GetMonoManagerPtr();
    // A manager that already has the engine image is kept as it is. A second call therefore
    // succeeds without loading its own assemblyNames or changing the base folder.
    if (existing && existing->GetEngineImage())
        return true;
    SetBaseFolder(folder.string());
    auto* manager = static_cast<MonoManager*>(
        Object::CreateByClassID(CLASS_MonoManager, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (!manager)
        return FailWithError(error, "No script manager can be made");
    // The names have to be in place before the next line, which asks the manager which of its
    // assemblies are available and loads those.
    manager->GetAssemblyNames() = assemblyNames;
    const MonoManager::AssemblyLoadResult loaded = manager->ReloadAssemblies(manager->GetAvailableAssemblyMask());
    if (loaded != MonoManager::kEverythingLoaded)
        return FailWithError(error, "The script manager cannot load the assemblies of " + managed);
    return true;
}

// Attaches the component but neither writes it nor records it for destruction: the caller does
// both, as AddScriptedGameObject shows. On null the game object is unchanged.
MonoBehaviour* AddScriptComponent(Velto::GameObject& gameObject, MonoScript& script, bool enabled)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::CreateByClassID(CLASS_MonoBehaviour, 0, &GetDefaultAllocator(), kCreateObjectDefault));
    if (!behaviour)
        return nullptr;
    behaviour->SetEnabledInternal(enabled);
    behaviour->GetGameObjectReference() = &gameObject;
    gameObject.GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(CLASS_MonoBehaviour, CachedPPtr<Velto::Component>(behaviour)));
    // Bound as the player binds it, so its fields are written; a script whose
    // class is unknown or unusable keeps the reference alone.
    if (!script.GetClass() && IsMonoRuntimeRunning() && GetMonoManagerPtr())
        script.Rebuild();
    const int32_t kind = script.GetScriptKind();
    // Both conditions matter: a script may resolve to a class that is of neither kind, and then
    // just the reference is stored, as for a class that was not found.
    if (script.GetClass() && (kind == MonoScript::kBehaviourScript || kind == MonoScript::kScriptableObjectScript))
        behaviour->SetScript(PPtr<MonoScript>(&script));
    else
        behaviour->SetScriptReferenceInternal(PPtr<MonoScript>(&script));
    return behaviour;
}

// Each object goes into `made` as soon as it exists, so a false result leaves nothing for this
// method to clean up. The script itself is not added to the level; the caller writes it.
bool AddScriptedGameObject(SerializedFileWriter& level, const std::string& name, MonoScript& script,
                           std::vector<Object*>& made)
{
    InitializeDataBuilderEngine(&RegisterScriptingClasses);
    auto* gameObject = static_cast<Velto::GameObject*>(Object::CreateByClassID(CLASS_GameObject, 0, nullptr, 0));
    if (!gameObject)
        return false;
    gameObject->ResetToDefaults();
    gameObject->GetNameString() = name;
    gameObject->SetIsActiveInternal(true);
    made.push_back(gameObject);
    auto* transform = static_cast<Transform*>(Object::CreateByClassID(CLASS_Transform, 0, nullptr, 0));
    if (!transform)
        return false;
    transform->ResetToDefaults();
    transform->GetGameObjectReference() = gameObject;
    made.push_back(transform);
    gameObject->GetComponentContainerInternal().push_back(
        Velto::GameObject::ComponentPair(CLASS_Transform, CachedPPtr<Velto::Component>(transform)));
    MonoBehaviour* behaviour = AddScriptComponent(*gameObject, script);
    if (!behaviour)
        return false;
    made.push_back(behaviour);
    // The && chain adds the game object, then the transform, then the behaviour, and stops at the
    // first one refused.
    return level.AddObject(*gameObject) != 0 && level.AddObject(*transform) != 0 && level.AddObject(*behaviour) != 0;
}

namespace
{
// A null attribute means that no filter was asked for, so no class counts as marked. The attribute
// info belongs to the caller and is freed before returning.
bool HasAttribute(MonoClass* klass, MonoClass* attribute)
{
    if (!attribute)
        return false;
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_class(klass);
    if (!attributes)
        return false;
    const bool has = mono_custom_attrs_has_attr(attributes, attribute);
    mono_custom_attrs_free(attributes);
    return has;
}

MonoClass* FindClassByFullName(const std::vector<MonoImage*>& images, const std::string& fullName)
{
    // Splits at the last dot: "Game.Tools.Hidden" gives the namespace "Game.Tools" and the name
    // "Hidden". A name without a dot is looked up in the global namespace. The first image that
    // holds the class wins.
    const size_t dot = fullName.rfind('.');
    const std::string nameSpace = dot == std::string::npos ? std::string() : fullName.substr(0, dot);
    const std::string name = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
    for (MonoImage* image : images)
    {
        if (MonoClass* klass = mono_class_from_name(image, nameSpace.c_str(), name.c_str()))
            return klass;
    }
    return nullptr;
}
} // namespace

// Appends to `scripts` without clearing it, so results of several calls can be gathered. Every
// failure returns before the search loop starts, which leaves the list untouched in that case.
bool FindScriptClasses(const std::vector<std::string>& assemblyPaths, const std::string& skipAttribute,
                       std::vector<ScriptAssetDescription>& scripts, std::string* error)
{
    if (assemblyPaths.empty())
        return FailWithError(error, "No assemblies to look for script classes in");
    // The folder of the first assembly stands for all of them: the runtime searches there, and
    // VeltoEngine.dll must lie there too.
    const std::filesystem::path folder = std::filesystem::absolute(assemblyPaths[0]).parent_path();
    if (!IsMonoRuntimeRunning() && !InitializeMonoRuntime({folder.string()}, folder.string()))
        return FailWithError(error, "The managed runtime does not start");

    MonoAssembly* engine = mono_domain_assembly_open(GetMonoRootDomain(), (folder / "VeltoEngine.dll").c_str());
    if (!engine)
        return FailWithError(error, "Cannot load " + (folder / "VeltoEngine.dll").string());
    MonoImage* engineImage = mono_assembly_get_image(engine);
    MonoClass* bases[] = {mono_class_from_name(engineImage, "VeltoEngine", "MonoBehaviour"),
                          mono_class_from_name(engineImage, "VeltoEngine", "ScriptableObject")};
    if (!bases[0] || !bases[1])
        return FailWithError(error, "VeltoEngine.dll lacks MonoBehaviour or ScriptableObject");

    // Filled in the order of assemblyPaths, so images[i] belongs to assemblyPaths[i]; the search
    // loop relies on this to name each script's assembly.
    std::vector<MonoImage*> images;
    for (const std::string& path : assemblyPaths)
    {
        MonoAssembly* assembly = mono_domain_assembly_open(GetMonoRootDomain(), path.c_str());
        if (!assembly)
            return FailWithError(error, "Cannot load the assembly " + path);
        images.push_back(mono_assembly_get_image(assembly));
    }
    MonoClass* skip = nullptr;
    // An attribute that cannot be found is an error, because carrying on without it would list the
    // classes it was meant to keep out.
    if (!skipAttribute.empty() && !(skip = FindClassByFullName(images, skipAttribute)))
        return FailWithError(error, "No assembly holds the attribute " + skipAttribute);

    for (size_t i = 0; i < images.size(); ++i)
    {
        MonoImage* image = images[i];
        // Keeps the extension: "Managed/Game.dll" gives "Game.dll".
        const std::string assemblyName = std::filesystem::path(assemblyPaths[i]).filename().string();
        // Row 1 of the type table is the module's own pseudo-class.
        const int rows = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
        // Metadata rows count from 1, so the last row is included: a table of 3 rows visits 2 and
        // 3. The row number is combined with the table's token prefix to name the type.
        for (int row = 2; row <= rows; ++row)
        {
            MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row));
            // Nested types have rows of their own in this table, so they must be skipped
            // explicitly; so are rows whose class does not load.
            if (!klass || mono_class_get_nesting_type(klass))
                continue;
            const std::string name = mono_class_get_name(klass);
            // Generic definitions carry their arity after a backtick.
            if (name.find('`') != std::string::npos)
                continue;
            // Indirect descendants count as well, so a script deriving from another script is
            // found. The false argument leaves interfaces out of the test.
            const bool derives =
                mono_class_is_subclass_of(klass, bases[0], false) || mono_class_is_subclass_of(klass, bases[1], false);
            if (!derives || HasAttribute(klass, skip))
                continue;
            // The hash and the execution order keep the description's defaults; a caller that
            // needs others sets them before creating the asset.
            ScriptAssetDescription script;
            script.name = name;
            script.className = name;
            script.nameSpace = mono_class_get_namespace(klass);
            script.assemblyName = assemblyName;
            scripts.push_back(script);
        }
    }
    return true;
}
