// The seams the engine's registration installs, reached the way the player
// layer reaches them.
#include "Runtime/Engine/EngineModules.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Misc/Player.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class EngineSeamsTest : public ::testing::Test
{
protected:
    void SetUp() override { StartObjectModelForTests(&RegisterEngineModules); }
};
} // namespace

TEST_F(EngineSeamsTest, LevelLoadCleanupMakesTheDeviceSetItsStatesAgain)
{
    ScopedTestGfxDevice current;
    TestGfxDevice& device = current.device;
    const DeviceStencilState* stencil = device.CreateStencilState(GfxStencilState());
    device.SetStencilState(stencil, 3);
    // Set again, the cached state makes it a no-op.
    device.TakeCalls();
    device.SetStencilState(stencil, 3);
    ASSERT_TRUE(device.TakeCalls().empty());

    const int resetsBefore = device.resetCount;
    CleanupAfterLevelLoad();
    EXPECT_EQ(resetsBefore + 1, device.resetCount);
    device.TakeCalls();
    device.SetStencilState(stencil, 3);
    EXPECT_EQ(std::vector<std::string>{"stencil(3)"}, device.TakeCalls());

    // The reset goes to the current device only; without one the clean-up
    // has nothing to invalidate.
    SetGfxDevice(nullptr);
    CleanupAfterLevelLoad();
    EXPECT_EQ(resetsBefore + 1, device.resetCount);
}
