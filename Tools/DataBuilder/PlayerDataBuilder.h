#pragma once
// A player's data folder made by the data builder: "mainData" holding the
// global managers (the manager of slot s at path identifier s + 1, slots 0 to
// 16), then the first scene; "level%d" for every later scene; and each
// scene's "sharedassets%d.assets" with its preload list at path identifier 1.
// Every scene file starts with its level managers (Scene, RenderSettings,
// HaloManager, LightmapSettings). Managers of subsystems not built yet are
// written as their classes stand (without fields).
//
// `velto-data player-folder` (which `./velto play` runs) calls it for a
// minimal data folder; tests call it with scenes of their own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Object;
class SerializedFileWriter;
class BuildObjectTable;

// What a scene's callback made and the builder destroys once the files are written.
typedef std::vector<Object*> BuiltObjects;

struct PlayerDataScene
{
    // The scene's path name in the build settings ("Assets/Title.scene").
    std::string path;
    // Adds the scene's objects to its level file (after the level managers)
    // and shared assets to the shared-assets file. May be empty.
    std::function<void(SerializedFileWriter& level, SerializedFileWriter& sharedAssets, BuiltObjects& made)> build;
    // Called for each of the scene's level managers (Scene, RenderSettings,
    // HaloManager, LightmapSettings) before it is written, to change its
    // settings (the render settings' fog and ambient, for one). May be empty.
    std::function<void(Object& manager)> configureLevelManager = nullptr;
};

struct PlayerDataDescription
{
    // Scene 0 goes into "mainData", scene n >= 1 into "level<n-1>". At least one.
    std::vector<PlayerDataScene> scenes;
    // Called for each global manager the builder made (slot, manager) before
    // it is written, to change its settings.
    std::function<void(int32_t slot, Object& manager)> configureManager;
    // Writes the script manager (slot 5, path identifier 6) in place of a
    // default one: the scripting data builder's AddMonoManagerToMainData. The
    // object it returns is destroyed after writing; null when refused.
    std::function<Object*(SerializedFileWriter& mainData)> addScriptManager;
    // Slots left out of "mainData" (the player makes default managers for them).
    std::vector<int32_t> omittedSlots;
    // The final step before the files are written: names every shader the
    // build's files hold (class 48, in file then path identifier order) in
    // "mainData"'s shader name map (slot 4), so none is listed twice or left
    // out. The shaders data builder's ListShadersInScriptMapper sets it.
    std::function<void(Object& scriptMapper, const std::vector<Object*>& shaders)> listShaders;
    // Shaders that live in another file (the built-in resources): returns
    // stand-ins placed in `table` at their file and path identifier, which
    // listShaders then names after the build's own shaders, so the map
    // references them there. The stand-ins are destroyed after writing.
    std::function<std::vector<Object*>(BuildObjectTable& table)> externalShaders;
    // Level files (by level index) whose marked arrays go into a resource image
    // beside the file (SerializedFileWriter::UseResourceImage).
    std::vector<int32_t> levelsWithResourceImage;
    // Level files (by level index) with a streaming side file, which streamed
    // audio clips' data goes into.
    std::vector<int32_t> levelsWithStreamingResourceImage;
};

// Writes the files into dataFolder (which must exist). False with the reason
// in `error` when a file cannot be made.
[[nodiscard]] bool WritePlayerData(const std::string& dataFolder, const PlayerDataDescription& description,
                                   std::string* error);

// One empty scene named "Assets/Main.scene".
PlayerDataDescription MinimalPlayerData();
