#pragma once
// The main-thread completions of a level load, which belong to level
// switching (the global managers and the scene change). The preload manager
// calls them through this interface once the loading thread has read a
// level's files; level switching installs the real implementation at
// start-up. Until then the default does nothing: the level's objects stay
// queued for integration and no scene change happens.

#include <cstdint>
#include <string>
#include <vector>

class LevelLoadCompletion
{
public:
    virtual ~LevelLoadCompletion() = default;

    // A replacing load (mode 0): switch to the level whose level game managers
    // are the given instance identifiers.
    virtual void PlayerLoadLevelFromThread(int32_t /*levelIndex*/, const std::string& /*levelPath*/,
                                           const std::vector<int32_t>& /*managers*/)
    {
    }
    // An additive load (mode 1), after every loaded object was integrated.
    virtual void IntegrateAdditiveLevel(const std::string& /*levelPath*/, const std::vector<int32_t>& /*levelObjects*/)
    {
    }
    // The first scene at start-up (mode 2).
    virtual void IntegrateFirstScene(const std::vector<int32_t>& /*managers*/) {}
    // A load of any mode whose files could not be read whole: nothing of the
    // level was integrated and the scene is as it was. `reason` names the file
    // ("its file 'level4' cannot be read").
    virtual void LevelLoadFailed(int32_t /*levelIndex*/, int32_t /*mode*/, const std::string& /*reason*/) {}
};

// Null restores the default. Main thread.
void SetLevelLoadCompletion(LevelLoadCompletion* completion);
LevelLoadCompletion& GetLevelLoadCompletion();

// What the loading thread's level reads leave for the graphics side: textures
// whose pixel data is ready are uploaded on the main thread before
// integration. Installed by the texture classes; by default nothing is pending.
typedef void (*PendingTextureUploader)();
void SetPendingTextureUploader(PendingTextureUploader uploader);
void UploadPendingTextures();
