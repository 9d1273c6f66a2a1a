/*
 * Keeps the installed level-load completion and the texture uploader for their callers; while no
 * uploader is set, or after null is set, UploadPendingTextures does nothing.
 */
#include "Runtime/Misc/LevelLoadCompletion.h"
#include "Runtime/Utilities/InstalledInterface.h"

namespace
{
InstalledInterface<LevelLoadCompletion> gCompletion;
PendingTextureUploader gTextureUploader = nullptr;
} // namespace

void SetLevelLoadCompletion(LevelLoadCompletion* completion)
{
    gCompletion.Install(completion);
}

LevelLoadCompletion& GetLevelLoadCompletion()
{
    return gCompletion.Get();
}

void SetPendingTextureUploader(PendingTextureUploader uploader)
{
    gTextureUploader = uploader;
}

void UploadPendingTextures()
{
    if (gTextureUploader)
        gTextureUploader();
}
