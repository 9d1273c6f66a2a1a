#pragma once
// Scripts in built data: script assets (which class a script names) and
// script components on game objects, made as engine objects for a writer.
// Neither needs the managed runtime: the builder writes the script reference
// and the name, not the script's own fields.

#include <cstdint>
#include <string>

class MonoBehaviour;
class MonoScript;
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
