#pragma once
// The game's data folder: the global managers with the game's settings, the
// script assemblies (VeltoEngine.dll, SpriteUI.dll, Game.dll, then any test
// assemblies) with their script assets, the generated content (UI atlas and
// its cell table, the game's bitmap font, the synthesised sounds, the
// translations) as Resources entries, and the scenes. Beside DIR, in
// DIR-content, the content bundle the loading screen downloads, under the
// file name it asks for, ready for any static server.
#include <string>
#include <vector>

struct GameFolderOptions
{
    // The folder to write; DIR/Data receives the player's files.
    std::string folder;
    // The folder holding VeltoEngine.dll, SpriteUI.dll and Game.dll.
    std::string managedFolder;
    // The face the game's font is baked from.
    std::string fontFile;
    // A scene to put first in the build list (empty: the build's order).
    std::string start;
    // Where the content bundle is fetched from; empty for the table's default.
    std::string bundleBase;
    // The generator's test scenes, after the game's.
    bool testScenes = false;
    // Test assemblies listed after Game.dll, with their script assets; with
    // them the runner's first scene (one object with a script of
    // runnerSceneScript) comes before the game's scenes.
    std::vector<std::string> testAssemblies;
    std::string runnerSceneScript;
    // Script classes carrying this attribute get no script asset.
    std::string skipAttribute;
};

// A content bundle base: an http or https URL without control characters or blanks.
bool IsGameBundleBase(const std::string& url);

// The names of the scenes the build would hold, in order.
std::vector<std::string> GameSceneNames(const GameFolderOptions& options);

// Writes the folder. 0 done; 2 options refused (a bad bundle base, an
// unknown start scene, a folder that is a file), 1 a failure, with the
// reason in `error` either way.
int WriteGameFolder(const GameFolderOptions& options, std::string* error);
