#pragma once
// Level switching: which file holds a level, the main-thread half of loading
// one (the loading thread has read its files; see PreloadManager.h), what a
// level change keeps and destroys, and destroying everything at shutdown.
//
// A replacing load keeps every object reachable from the keep-set
// (MarkDontDestroyOnLoad): while the old scene is destroyed those objects
// carry object flag 4 and their game objects are inactive; once the new scene
// is awake they are active again and, with the rest, hear "OnLevelWasLoaded".
// An additive load only adds: the table's managers stay. Main thread only.

#include "Runtime/BaseClasses/BaseObject.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class Object;

// kKeepObjectFlag (Runtime/BaseClasses/BaseObject.h) marks the objects that
// outlive a level change.

// ---- Level state

// -1 before the first level; the index of the last replacing load after it
// (-1 for a bundle scene loaded by name).
int32_t GetLoadedLevelIndex();
void SetLoadedLevelIndex(int32_t index);
// The object (and everything it references) survives replacing loads.
void MarkDontDestroyOnLoad(Object& object);
const std::set<int32_t>& GetDontDestroyOnLoadSet();
// Empties the keep-set (the first level at start-up).
void ClearDontDestroyOnLoad();

// ---- Level queries
std::string GetLoadedLevelName();
int32_t GetLevelCount();
bool IsLoadingLevel();

// ---- Level files

// A scene of that name came with a loaded asset bundle (stream "BuildPlayer-<name>").
bool IsBuildPlayerStreamLoaded(const std::string& sceneName);
// Index -1 looks the level up by name (a bundle scene first, then the build
// settings). False, with the build-settings message logged, when the level is
// not in the build; a level of the build gives its files even when they are
// missing (the load finds and reports that).
bool GetLevelPathAndAssetPath(const std::string& levelName, int32_t index, std::string& levelPath,
                              std::string& sharedAssetsPath, int32_t& resolvedIndex);

// ---- The main-thread half of a level load

// Replacing load: keeps the survivors, destroys the old scene, integrates the
// new one, reactivates the survivors, sends "OnLevelWasLoaded" and re-seeds
// the random generators.
void PlayerLoadLevelFromThread(int32_t levelIndex, const std::string& levelPath,
                               const std::vector<int32_t>& loadedManagers);
// Additive load (its objects already integrated): lightmaps join the current
// ones, the loaded LightmapSettings goes, the level file is closed.
void IntegrateAdditiveLevel(const std::string& levelPath, const std::vector<int32_t>& loadedObjects);
// The first scene at start-up: the default level managers give way to the
// loaded ones.
void IntegrateFirstScene(const std::vector<int32_t>& loadedManagers);

// A load whose files could not be read whole: logs which level and why (the
// reason names the file) and, unless it was the first scene, sends
// "OnLevelLoadFailed" with the level index to every game object. The scene
// stays as it was.
void LevelLoadFailed(int32_t levelIndex, int32_t mode, const std::string& reason);

// Destroys every game object that is neither from a file nor kept, then the
// level managers in the table.
void DestroySceneObjects();
void IntegrateLoadedLevel(const std::string& levelPath, const std::vector<int32_t>& loadedManagers);
void CleanupAfterLevelLoad();

// Shutdown: destroys and deletes every object, the managers last (slots 20
// down to 1, then the player settings with the rest). Afterwards slot 0 is
// empty and the console is closed: later shutdown lines must go through
// PrintStartupFailure.
void DestroyAllObjects();

// The preload manager's wait between steps.
void SleepWhileLoading();

// Installs level switching as the preload manager's level-load completion.
void InstallLevelLoadCompletion();
