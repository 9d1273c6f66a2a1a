// Start-up pieces that need no data folder: the orientation the player
// settings ask for, shutdown before anything was loaded, and the graphics
// half of the engine initialising once.
#include "PlatformDependent/Linux/HeadlessScreen.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

TEST(PlayerStartup, DefaultScreenOrientationMapsToTheRequestedOrientation)
{
    const struct
    {
        int setting;
        int orientation;
    } cases[] = {{0, kPortrait},     {1, kPortraitUpsideDown}, {2, kLandscapeRight}, {3, kLandscapeLeft},
                 {4, kAutoRotation}, {5, kOrientationUnknown}, {7, kOrientationUnknown}, {-1, kOrientationUnknown}};
    for (const auto& c : cases)
        EXPECT_EQ(c.orientation, ScreenOrientationForPlayerSetting(c.setting)) << "setting " << c.setting;
}

class PlayerOrientationSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineClassesForTests();
        ManagerTable::InitClassIDs();
        m_Settings = static_cast<PlayerSettings*>(
            Object::CreateByClassID(PlayerSettings::kClassID, 0, nullptr, kCreateObjectDefault));
        m_Settings->ResetToDefaults();
        ManagerTable::Set(kPlayerSettings, m_Settings);
        CreateScreenManager();
    }
    void TearDown() override
    {
        ReleaseScreenManager();
        ManagerTable::Set(kPlayerSettings, nullptr);
        Object::Destroy(m_Settings);
    }
    PlayerSettings* m_Settings = nullptr;
};

TEST_F(PlayerOrientationSettings, EachAllowedSettingGivesExactlyItsBit)
{
    const struct
    {
        bool PlayerSettings::*field;
        int bit;
    } cases[] = {{&PlayerSettings::allowedAutorotateToPortrait, kAllowPortrait},
                 {&PlayerSettings::allowedAutorotateToPortraitUpsideDown, kAllowPortraitUpsideDown},
                 {&PlayerSettings::allowedAutorotateToLandscapeRight, kAllowLandscapeRight},
                 {&PlayerSettings::allowedAutorotateToLandscapeLeft, kAllowLandscapeLeft}};
    for (const auto& c : cases)
    {
        m_Settings->allowedAutorotateToPortrait = false;
        m_Settings->allowedAutorotateToPortraitUpsideDown = false;
        m_Settings->allowedAutorotateToLandscapeRight = false;
        m_Settings->allowedAutorotateToLandscapeLeft = false;
        m_Settings->*c.field = true;
        GetScreenManager().SetAllowedOrientation(0xF);
        ApplyOrientationSettings();
        EXPECT_EQ(c.bit, GetScreenManager().GetAllowedOrientation());
    }
    m_Settings->defaultScreenOrientation = 7;
    ApplyOrientationSettings();
    EXPECT_EQ(kOrientationUnknown, GetScreenManager().GetRequestedOrientation());
    m_Settings->defaultScreenOrientation = 2;
    ApplyOrientationSettings();
    EXPECT_EQ(kLandscapeRight, GetScreenManager().GetRequestedOrientation());
}

TEST(PlayerStartup, CleanupBeforeTheManagersWereLoadedSkipsTheQuitMessage)
{
    ASSERT_EQ(nullptr, ManagerTable::GetOrNull(kPlayerSettings));
    EXPECT_TRUE(NotifyPlayerQuit(false));
    EXPECT_TRUE(PlayerCleanup(false, false));
    EXPECT_EQ(kPlayerPaused, GetPlayerState());
    SetPlayerState(kPlayerRunning);
}
