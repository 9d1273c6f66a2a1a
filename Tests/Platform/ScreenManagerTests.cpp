// The phone's screen manager: the size each orientation stores, what is
// ignored, the preferences a size change writes, requests applied at the end
// of the frame, and the fixed answers (60 Hz, no mode list, sleep timeout).
#include "PlatformDependent/Linux/PreferencesStore.h"
#include "PlatformDependent/iPhonePlayer/DeviceServices.h"
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Tests/Utilities/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Keeps each window rectangle in order, so a test can check both the size and how often the window
// was told.
class RecordingRenderWindow : public RenderWindowHooks
{
public:
    void SetWindowRect(const Rectf& windowRect, const Rectf* displayRect) override
    {
        rects.push_back(windowRect);
        // Once set it stays set, so a single check after all the cases covers every call.
        sawDisplayRect |= displayRect != nullptr;
    }
    std::vector<Rectf> rects;
    bool sawDisplayRect = false;
};

class ScreenManagerTest : public testing::Test
{
protected:
    // The store and the window hooks are in place before the manager is created, and TearDown
    // releases the manager before it removes them. The idle timer is switched back on there
    // because the sleep timeout test changes that shared state.
    void SetUp() override
    {
        SetPreferencesStore(&m_Preferences);
        SetRenderWindowHooks(&m_RenderWindow);
        CreateScreenManager();
    }
    void TearDown() override
    {
        ReleaseScreenManager();
        SetRenderWindowHooks(nullptr);
        SetPreferencesStore(nullptr);
        SetIdleTimerEnabled(true);
    }

    // The folder comes first because the store's path is built from it; the store is then also
    // destroyed before the folder.
    TempFolder m_Folder;
    PreferencesStore m_Preferences{m_Folder / "prefs.txt"};
    RecordingRenderWindow m_RenderWindow;
};
} // namespace

TEST_F(ScreenManagerTest, SizeAndPreferencesForEachChange)
{
    // Each row gives the starting orientation, the change, the size and orientation expected
    // afterwards, and whether the change writes preferences. Every row starts from 320 by 480, so
    // an ignored change must leave exactly that.
    const struct
    {
        const char* what;
        int32_t orientation;
        std::function<void(ScreenManager&)> change;
        int32_t width, height, newOrientation;
        bool written;
    } cases[] = {
        {"portrait takes the smaller side as width", kPortrait,
         [](ScreenManager& s) { s.SetResolution(1024, 768, false, 0); }, 768, 1024, kPortrait, true},
        {"landscape takes the larger side as width", kLandscapeLeft,
         [](ScreenManager& s) { s.SetResolution(768, 1024, false, 0); }, 1024, 768, kLandscapeLeft, true},
        {"automatic rotation keeps the size", kAutoRotation,
         [](ScreenManager& s) { s.SetResolution(1024, 768, false, 0); }, 320, 480, kAutoRotation, true},
        {"turning to landscape swaps the sides", kPortrait,
         [](ScreenManager& s) { s.SetScreenOrientation(kLandscapeRight); }, 480, 320, kLandscapeRight, true},
        {"turning to automatic keeps the size", kPortrait,
         [](ScreenManager& s) { s.SetScreenOrientation(kAutoRotation); }, 320, 480, kAutoRotation, true},
        {"an orientation above 5 is ignored", kPortrait, [](ScreenManager& s) { s.SetScreenOrientation(6); }, 320, 480,
         kPortrait, false},
        {"the current orientation is ignored", kLandscapeLeft,
         [](ScreenManager& s) { s.SetScreenOrientation(kLandscapeLeft); }, 320, 480, kLandscapeLeft, false},
        {"a request waits for Update", kLandscapeLeft,
         [](ScreenManager& s) { s.RequestResolution(200, 100, false, 60); }, 320, 480, kLandscapeLeft, false},
        {"Update applies a request", kLandscapeLeft,
         [](ScreenManager& s) {
             // The request asks for 100 by 200, but the screen is in landscape, so Update makes
             // the larger side the width: 200 by 100.
             s.RequestResolution(100, 200, false, 60);
             s.Update();
         },
         200, 100, kLandscapeLeft, true},
        {"full screen on re-applies the size", kPortrait, [](ScreenManager& s) { s.SetIsFullScreen(true); }, 320, 480,
         kPortrait, true},
        {"full screen off changes nothing", kPortrait, [](ScreenManager& s) { s.SetIsFullScreen(false); }, 320, 480,
         kPortrait, false},
    };
    for (const auto& c : cases)
    {
        // A new manager for each row, so no orientation or waiting request is left over from the
        // row before.
        ReleaseScreenManager();
        CreateScreenManager();
        PreferencesStore preferences(m_Folder / "case.txt");
        SetPreferencesStore(&preferences);
        m_RenderWindow.rects.clear();
        ScreenManager& screen = GetScreenManager();
        // Sets the size without writing preferences or telling the window; otherwise the rows that
        // expect nothing written would fail.
        screen.SetScreenSize(320, 480);
        // Orientation 1 is the initial one and needs no turn.
        if (c.orientation != kPortrait)
            screen.ScreenManager::SetScreenOrientation(c.orientation);

        // The qualified call above runs ScreenManager's own version without virtual dispatch. It
        // turns the screen but keeps 320 by 480, whereas the virtual call in the table's turning
        // row swaps the sides.
        c.change(screen);
        EXPECT_EQ(c.width, screen.GetWidth()) << c.what;
        EXPECT_EQ(c.height, screen.GetHeight()) << c.what;
        EXPECT_EQ(c.newOrientation, screen.GetScreenOrientation()) << c.what;
        // The presence of the width key shows whether the change wrote anything.
        EXPECT_EQ(c.written, preferences.HasKey("Screenmanager Resolution Width")) << c.what;
        if (c.written)
        {
            // Starts at a value no row expects, so a read that stored nothing would show up in the
            // comparison below.
            int32_t value = -1;
            EXPECT_TRUE(preferences.GetInt("Screenmanager Resolution Width", value));
            EXPECT_EQ(c.width, value) << c.what;
            EXPECT_TRUE(preferences.GetInt("Screenmanager Resolution Height", value));
            EXPECT_EQ(c.height, value) << c.what;
            EXPECT_TRUE(preferences.GetInt("Screenmanager Is Fullscreen mode", value));
            EXPECT_EQ(0, value) << c.what << ": never full screen here";
            // One change tells the window once. The assertion also guards the access to the first
            // rectangle.
            ASSERT_EQ(1u, m_RenderWindow.rects.size()) << c.what;
            EXPECT_EQ(Rectf(0.0f, 0.0f, static_cast<float>(c.width), static_cast<float>(c.height)),
                      m_RenderWindow.rects[0])
                << c.what;
        }
        else
        {
            // A change that is ignored or still waiting must not reach the window either.
            EXPECT_TRUE(m_RenderWindow.rects.empty()) << c.what;
        }
        // The row's store is about to go out of scope, so the fixture's store is put back first.
        SetPreferencesStore(&m_Preferences);
    }
    EXPECT_FALSE(m_RenderWindow.sawDisplayRect);
}

TEST_F(ScreenManagerTest, FixedAnswersSleepTimeoutAndPermissions)
{
    ScreenManager& screen = GetScreenManager();
    screen.SetScreenSize(320, 480);
    EXPECT_TRUE(screen.GetResolutions().empty());
    // The current resolution follows the size set above; the refresh rate is always 60.
    const Resolution current = screen.GetCurrentResolution();
    EXPECT_EQ(320, current.width);
    EXPECT_EQ(480, current.height);
    EXPECT_EQ(60, current.refreshRate);
    EXPECT_EQ(60, GetFrameHooks<ScreenFrameHooks>().GetRefreshRate()) << "installed as the screen hooks";
    EXPECT_FALSE(screen.IsFullscreen());

    // Zero switches the idle timer off and reads back as 0. The other values, 30 and even -1,
    // switch it on and read back as 15. The second zero row switches the timer off again, so the
    // -1 row proves that it is turned back on.
    const struct
    {
        float set;
        bool idleTimer;
        float readBack;
    } timeouts[] = {{0.0f, false, 0.0f}, {30.0f, true, 15.0f}, {0.0f, false, 0.0f}, {-1.0f, true, 15.0f}};
    for (const auto& t : timeouts)
    {
        screen.SetSleepTimeout(t.set);
        EXPECT_EQ(t.idleTimer, IsIdleTimerEnabled()) << t.set;
        EXPECT_EQ(t.readBack, screen.GetSleepTimeout()) << t.set;
    }

    // Each call sets or clears just the bits it is given: portrait and landscape left, plus
    // landscape right, minus portrait, leaves the two landscape bits.
    screen.SetAllowedOrientation(kAllowPortrait | kAllowLandscapeLeft, true);
    screen.SetAllowedOrientation(kAllowLandscapeRight, true);
    screen.SetAllowedOrientation(kAllowPortrait, false);
    EXPECT_EQ(kAllowLandscapeLeft | kAllowLandscapeRight, screen.GetAllowedOrientation());
    // Stored as scripts give it; the shell decides what it can turn to.
    screen.SetRequestedOrientation(9);
    // 9 is kept as given, although SetScreenOrientation ignores values above 5.
    EXPECT_EQ(9, screen.GetRequestedOrientation());

    screen.SetAllowCursorLock(false);
    EXPECT_FALSE(screen.GetAllowCursorLock());
    screen.SetCursorInsideWindow(true);
    EXPECT_TRUE(screen.GetCursorInsideWindow());

    // The screen reference must not be used after this. TearDown releases once more, so a release
    // with no manager left has to be harmless.
    ReleaseScreenManager();
    EXPECT_EQ(nullptr, GetScreenManagerPtr());
    EXPECT_EQ(0, GetFrameHooks<ScreenFrameHooks>().GetRefreshRate()) << "the default hooks again";
}
