// The very first frame of the process has no previous frame: it presents
// nothing and leaves the device's statistics alone. ctest runs each case in a
// process of its own, so the case sees the process's first frame.
#include "Tests/Misc/PlayerLoopFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace player_loop_tests;

TEST_F(PlayerLoopFixture, TheFirstFramePresentsNothingAndTheSecondPresentsTheFirst)
{
    m_Device.GetFrameStats().AddDrawCall(2, 6, 2, 0);
    Frame();
    Strings log = TakeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "device PresentFrame"), 0);
    EXPECT_EQ(log.at(2), "device BeginFrame");
    EXPECT_EQ(m_Device.GetFrameStats().GetDrawStats().calls, 1);

    Frame();
    log = TakeLog();
    EXPECT_EQ(log.at(2), "device PresentFrame");
    EXPECT_EQ(log.at(3), "device BeginFrame");
    EXPECT_EQ(m_Device.GetFrameStats().GetDrawStats().calls, 0);
}
