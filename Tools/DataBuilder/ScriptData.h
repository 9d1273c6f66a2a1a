#pragma once
// Scripts in built data: script assets (which class a script names) and
// script components on game objects, made as engine objects for a writer.
// Neither needs the managed runtime: the builder writes the script reference
// and the name, not the script's own fields. Finding the script classes of
// assemblies does: it loads them into the runtime.

#include <cstdint>
#include <string>
#include <vector>

class MonoBehaviour;
class MonoScript;
class Object;
class SerializedFileWriter;
namespace Velto
{
class GameObject;
}

struct ScriptAssetDescription
{
    // The asset's name (the script file's name, as scripts see it).
    std::string name;
    std::string className;
    std::string nameSpace;
    // The assembly's file name, as in the script manager's assembly list.
    std::string assemblyName;
    int32_t executionOrder = 0;
    uint32_t propertiesHash = 0;
};

// A new script asset, unbound (its class is found when the player loads it).
// The caller adds it to a writer, lists it in the script manager, and destroys it after writing.
MonoScript* CreateScriptAsset(const ScriptAssetDescription& description);

// A new script component for the script, appended to the game object's
// component list (not woken, not bound). The caller adds it to a writer and
// destroys it after writing.
MonoBehaviour* AddScriptComponent(Velto::GameObject& gameObject, const MonoScript& script, bool enabled = true);

// A new active game object of that name with a Transform and a script
// component of the script, added to the level writer (the script is not).
// The three objects are appended to `made`, for the caller to destroy after
// writing. False when one cannot be made.
bool AddScriptedGameObject(SerializedFileWriter& level, const std::string& name, const MonoScript& script,
                           std::vector<Object*>& made);

// The script classes of the assemblies (paths; their references, VeltoEngine.dll
// among them, in the folder of the first): every class deriving from
// VeltoEngine.MonoBehaviour or VeltoEngine.ScriptableObject, abstract ones
// included, in each assembly's declaration order. Left out: nested and generic
// classes (no script asset can name them) and classes carrying the attribute
// `skipAttribute` ("Namespace.Name" of a class in one of the assemblies; empty
// for none). A class's ancestry runs across assemblies, so this starts the
// managed runtime on that folder (once per process) and loads the assemblies.
// False with the reason.
[[nodiscard]] bool FindScriptClasses(const std::vector<std::string>& assemblyPaths, const std::string& skipAttribute,
                                     std::vector<ScriptAssetDescription>& scripts, std::string* error);
