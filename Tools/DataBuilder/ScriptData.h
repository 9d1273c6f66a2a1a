#pragma once
// Scripts in built data: script assets (which class a script names) and
// script components on game objects, made as engine objects for a writer.
//
// The player reads a script component's fields positionally after its native
// part, so the builder writes every component with its script fields: with
// the managed runtime running and a script manager holding the assemblies
// (StartBuilderScripting, or the one a test program made), a component is
// bound to its script class as the player binds it, and its instance, with
// the values its constructor gave it, is written by the engine's own field
// walk. Without them a component is written with its native part only, which
// a player reads correctly only for scripts without serialized fields.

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

// A new script asset (its class is found when a component is bound to it,
// and again when the player loads it). The caller adds it to a writer, lists
// it in the script manager, and destroys it after writing.
MonoScript* CreateScriptAsset(const ScriptAssetDescription& description);

// For the data folder DIR (holding Managed/ with the assemblies): starts the
// managed runtime on DIR/Managed when it is not running yet, and, unless a
// script manager with its engine assembly loaded exists, makes the builder's
// own script manager (kept for the rest of the process) loading the
// assemblies as the player's will: assemblyNames is the list the player's
// manager gets (engine assembly first). DIR becomes the base folder. Call it
// before any script asset or component exists. False with the reason.
[[nodiscard]] bool StartBuilderScripting(const std::string& dataFolder, const std::vector<std::string>& assemblyNames,
                                         std::string* error);

// A new script component for the script, appended to the game object's
// component list, and bound to the script's class when the script manager
// knows it (not woken: no Awake, no OnEnable; the constructor has run). The
// caller adds it to a writer and destroys it after writing; its script
// fields, as the instance holds them then, are written with it.
MonoBehaviour* AddScriptComponent(Velto::GameObject& gameObject, MonoScript& script, bool enabled = true);

// A new active game object of that name with a Transform and a script
// component of the script, added to the level writer (the script is not).
// The three objects are appended to `made`, for the caller to destroy after
// writing. False when one cannot be made.
bool AddScriptedGameObject(SerializedFileWriter& level, const std::string& name, MonoScript& script,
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
