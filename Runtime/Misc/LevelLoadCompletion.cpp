#include "Runtime/Misc/LevelLoadCompletion.h"

namespace
{
LevelLoadCompletion gDefaultCompletion;
LevelLoadCompletion* gCompletion = &gDefaultCompletion;
PendingTextureUploader gTextureUploader = nullptr;
} // namespace

void SetLevelLoadCompletion(LevelLoadCompletion* completion)
{
    gCompletion = completion != nullptr ? completion : &gDefaultCompletion;
}

LevelLoadCompletion& GetLevelLoadCompletion()
{
    return *gCompletion;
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
