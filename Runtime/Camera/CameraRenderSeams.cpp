#include "Runtime/Camera/CameraRenderSeams.h"

namespace
{
CameraRenderSeams gDefaultSeams;
CameraRenderSeams* gSeams = &gDefaultSeams;
int32_t gActiveRenderCount = 0;
} // namespace

void SetCameraRenderSeams(CameraRenderSeams* seams)
{
    gSeams = seams ? seams : &gDefaultSeams;
}

CameraRenderSeams& GetCameraRenderSeams()
{
    return *gSeams;
}

int32_t GetActiveRenderCount()
{
    return gActiveRenderCount;
}

void RaiseActiveRenderCount()
{
    ++gActiveRenderCount;
}

void LowerActiveRenderCount()
{
    --gActiveRenderCount;
}
