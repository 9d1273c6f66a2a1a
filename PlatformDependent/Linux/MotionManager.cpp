#include "PlatformDependent/Linux/MotionManager.h"

namespace
{
bool gMotionManagerTried = false;
// No motion manager can exist on this host, so there is no device-motion data.
constexpr bool kHasMotionManager = false;
float gGravity[3] = {0.0f, 0.0f, 0.0f};
} // namespace

void StartMotionManager()
{
    gMotionManagerTried = true;
}

bool WasMotionManagerTried()
{
    return gMotionManagerTried;
}

void SampleMotion()
{
    gGravity[0] = gGravity[1] = gGravity[2] = 0.0f;
}

bool IsGyroAvailable()
{
    return kHasMotionManager;
}

void GetGyroGravity(float& x, float& y, float& z)
{
    x = gGravity[0];
    y = gGravity[1];
    z = gGravity[2];
}

int GetMainGyroIndex()
{
    return 0;
}
