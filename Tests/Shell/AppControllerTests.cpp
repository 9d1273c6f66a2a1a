// The app controller against a recording host: start-up order, the frame
// driver's order, engine-driven rotation, the life-cycle rules, the
// accelerometer watchdog and the pacing arithmetic.
#include "Classes/AppController.h"
#include "PlatformDependent/Linux/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Runs AppController against a fake host that writes each action into a list of strings, so a test
// can compare the whole order of calls at once. The fake's plain fields answer the controller's
// questions, and tests change them between steps to set up a situation; those queries leave no
// entry. Most tests quiet the accelerometer watchdog first, clear the list, drive one step and
// compare. The last two tests check free functions for frame pacing and orientation mapping
// without a controller.
class RecordingServices final : public AppShellServices
{
public:
    // Tests clear this between steps, so that a comparison covers one step only.
    std::vector<std::string> calls;
    // 0 is running and 2 is paused, matching what PausePlayer stores below.
    int32_t playerState = 0;
    int32_t requestedOrientation = 0;
    int32_t allowedOrientation = 0;
    bool useOSAutorotation = false;
    bool surfaceCreated = true;
    // Set by a test and cleared by the controller through SetRelayoutRequested, which is not
    // logged.
    bool relayoutRequested = false;

    void StartEngine() override { calls.push_back("StartEngine"); }
    void EngineFrame() override { calls.push_back("EngineFrame"); }
    int32_t GetPlayerState() override { return playerState; }
    // Besides logging, this changes the state, so a later GetPlayerState sees the effect of the
    // controller's own call.
    void PausePlayer(bool pause) override
    {
        calls.push_back(pause ? "Pause" : "Resume");
        playerState = pause ? 2 : 0;
    }
    void PlayerCleanup() override { calls.push_back("PlayerCleanup"); }
    void SampleMotion() override { calls.push_back("SampleMotion"); }
    void AdvanceInputFrame() override { calls.push_back("AdvanceInputFrame"); }
    // The timestamp is dropped and the axes are cut to whole numbers, so (0, 0, -1) is logged as
    // "Accel 0 0 -1".
    void AddAccelerationSample(float x, float y, float z, double) override
    {
        calls.push_back("Accel " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " +
                        std::to_string(int(z)));
    }
    int32_t GetRequestedOrientation() override { return requestedOrientation; }
    int32_t GetAllowedOrientation() override { return allowedOrientation; }
    void SetScreenOrientation(int32_t orientation) override
    {
        calls.push_back("SetScreenOrientation " + std::to_string(orientation));
    }
    bool GetUseOSAutorotation() override { return useOSAutorotation; }
    void FinishRendering() override { calls.push_back("FinishRendering"); }
    void ProbeExtensions() override { calls.push_back("ProbeExtensions"); }
    bool IsSurfaceCreated() override { return surfaceCreated; }
    void RecreateSurface(int width, int height) override
    {
        calls.push_back("RecreateSurface " + std::to_string(width) + "x" + std::to_string(height));
    }
    void SetInRelayout(bool inRelayout) override { calls.push_back(inRelayout ? "InRelayout" : "RelayoutDone"); }
    void Present() override { calls.push_back("Present"); }
    bool IsRelayoutRequested() override { return relayoutRequested; }
    void SetRelayoutRequested(bool requested) override { relayoutRequested = requested; }
    void InitKeyboard() override { calls.push_back("InitKeyboard"); }
    void HideKeyboardViewsForRotation() override { calls.push_back("HideKeyboard"); }
    void RestoreKeyboardViewsAfterRotation() override { calls.push_back("RestoreKeyboard"); }
    void PrintLine(const char* line) override { calls.push_back(std::string("print ") + line); }
};

using Calls = std::vector<std::string>;

class AppControllerTest : public ::testing::Test
{
protected:
    // The portrait size is the base for the later surface sizes: 320x480 becomes 480x320 in
    // landscape.
    AppControllerTest() : controller(services) { controller.SetPortraitViewSize(320, 480); }
    // Registered and receiving samples: the watchdog stays quiet.
    void FeedAccelerometer()
    {
        controller.RegisterAccelerometer();
        controller.DidAccelerate(0, 0, -1, 0.0);
        // Drops whatever the two calls above logged, so expected lists start with the test's own
        // step.
        services.calls.clear();
    }
    // Must be declared before the controller: members are built in this order and destroyed in
    // reverse, so the controller's host outlives it.
    RecordingServices services;
    AppController controller;
};

// A run-loop source that notes when it ran among the host's calls.
class NotingSource final : public RunLoopSource
{
public:
    // The count is how many times RunPending reports work before it reports being idle.
    NotingSource(RecordingServices& services, AppController& controller, int pending)
        : m_Services(services), m_Controller(controller), m_Pending(pending)
    {
    }
    bool RunPending() override
    {
        // Logged before the count is checked, so the final idle call appears too: a count of 2
        // gives three entries.
        m_Services.calls.push_back(m_Controller.IsDisplayLinkPaused() ? "source (link paused)" : "source");
        if (m_Pending == 0)
            return false;
        --m_Pending;
        return true;
    }

private:
    RecordingServices& m_Services;
    AppController& m_Controller;
    int m_Pending;
};
} // namespace

TEST_F(AppControllerTest, StartupStartsTheEngineProbesRegistersAndRendersTwoFrames)
{
    controller.ApplicationDidFinishLaunching();
    // The list holds two frames, each made of motion sampling, input advance and engine frame. The
    // watchdog's line closes the first frame; the second adds none because the countdown has been
    // started again.
    const Calls expected = {"print -> applicationDidFinishLaunching()", "StartEngine", "ProbeExtensions",
                            "InitKeyboard", "SampleMotion", "AdvanceInputFrame", "EngineFrame",
                            // No sample has arrived yet: the watchdog registers again once.
                            "print -> force accelerometer registration", "SampleMotion", "AdvanceInputFrame",
                            "EngineFrame"};
    EXPECT_EQ(expected, services.calls);
    EXPECT_EQ(2, controller.GetRepaintCount());
    // Registration makes the controller itself the delegate.
    EXPECT_EQ(&controller, controller.GetAccelerometer().delegate);
    EXPECT_DOUBLE_EQ(1.0 / 60.0, controller.GetAccelerometer().updateInterval);
}

TEST_F(AppControllerTest, DisplayTickServesTheRunLoopUntilIdleWithTheLinkPausedThenRepaints)
{
    // Two rounds of work plus the idle answer produce the three source lines expected below.
    NotingSource source(services, controller, 2);
    AddRunLoopSource(&source);
    FeedAccelerometer();
    controller.RepaintDisplayLink();
    // The run loop was given the address of a local variable, so it has to be removed before the
    // test returns.
    RemoveRunLoopSource(&source);
    const Calls expected = {"source (link paused)", "source (link paused)", "source (link paused)",
                            "SampleMotion",         "AdvanceInputFrame",    "EngineFrame"};
    // All source entries come before the frame's calls: the loop is drained first and the repaint
    // follows.
    EXPECT_EQ(expected, services.calls);
    // The pause lasts only while the run loop is served; left on, it would hold back later ticks.
    EXPECT_FALSE(controller.IsDisplayLinkPaused());
}

TEST_F(AppControllerTest, InputIsNotSampledWhilePaused)
{
    FeedAccelerometer();
    services.playerState = 2;
    controller.Repaint();
    // The engine still gets its frame while paused; only the two input steps are skipped.
    EXPECT_EQ(Calls{"EngineFrame"}, services.calls);
}

TEST_F(AppControllerTest, LandscapeRequestSwapsTheSurfaceAndRendersTwoFramesBeforePresenting)
{
    FeedAccelerometer();
    services.requestedOrientation = 3;
    controller.Repaint();
    // The turn happens after the normal engine frame. Rendering is finished before the surface is
    // replaced, and the keyboard is hidden and restored around the whole change. The two extra
    // engine frames draw at the new size inside the relayout, and presenting waits until the
    // relayout is over.
    const Calls expected = {"SampleMotion",
                            "AdvanceInputFrame",
                            "EngineFrame",
                            "FinishRendering",
                            "HideKeyboard",
                            "SetScreenOrientation 3",
                            "RecreateSurface 480x320",
                            "InRelayout",
                            "EngineFrame",
                            "EngineFrame",
                            "FinishRendering",
                            "RelayoutDone",
                            "Present",
                            "RestoreKeyboard"};
    EXPECT_EQ(expected, services.calls);
    EXPECT_EQ(3, controller.GetCurrentOrientation());
    // The view size has to follow the surface, with width and height exchanged.
    int width = 0, height = 0;
    controller.GetViewSize(width, height);
    EXPECT_EQ(480, width);
    EXPECT_EQ(320, height);

    // Done: the next frame does not turn again.
    services.calls.clear();
    controller.Repaint();
    EXPECT_EQ((Calls{"SampleMotion", "AdvanceInputFrame", "EngineFrame"}), services.calls);

    // Landscape to the other landscape turns without a rebuild.
    services.calls.clear();
    // Going from 3 to 4 keeps the view at 480x320, so the calls for recreating the surface,
    // relayout and presenting are all absent.
    services.requestedOrientation = 4;
    controller.Repaint();
    EXPECT_EQ((Calls{"SampleMotion", "AdvanceInputFrame", "EngineFrame", "FinishRendering", "HideKeyboard",
                     "SetScreenOrientation 4", "RestoreKeyboard"}),
              services.calls);
    EXPECT_EQ(4, controller.GetCurrentOrientation());
}

TEST_F(AppControllerTest, RequestedOrientationsTheViewCannotTakeAreIgnored)
{
    FeedAccelerometer();
    // 0 is "none"; 6 and -1 come from scripts, which store any number; 5
    // without an automatic-rotation target has nowhere to go.
    for (int32_t requested : {0, 1, 6, -1, 100, 5})
    {
        services.calls.clear();
        services.requestedOrientation = requested;
        controller.Repaint();
        EXPECT_EQ((Calls{"SampleMotion", "AdvanceInputFrame", "EngineFrame"}), services.calls)
            << "requested " << requested;
        EXPECT_EQ(1, controller.GetCurrentOrientation());
    }
}

TEST_F(AppControllerTest, AutomaticRotationTurnsToTheOrientationTheSystemOffered)
{
    services.requestedOrientation = 5;
    // The mask uses the bits from MapInterfaceOrientation: system value 3 has bit 4 and system
    // value 1 has bit 1, together 5.
    services.allowedOrientation = 4 | 1; // landscape left and portrait
    controller.SetEngineRotatesItself(true);
    // Not allowed: no target, no.
    EXPECT_FALSE(controller.ShouldAutorotateToInterfaceOrientation(4));
    // Allowed, and the engine turns the view itself: no, but it is the target.
    EXPECT_FALSE(controller.ShouldAutorotateToInterfaceOrientation(3));
    FeedAccelerometer();
    // The request is still 5; the frame resolves it to the remembered target 3.
    controller.Repaint();
    EXPECT_EQ(3, controller.GetCurrentOrientation());
    // Looks for this one entry because the full order of a turn is covered by the landscape test.
    EXPECT_NE(std::find(services.calls.begin(), services.calls.end(), "RecreateSurface 480x320"), services.calls.end());

    // With the system rotating: yes.
    services.useOSAutorotation = true;
    EXPECT_TRUE(controller.ShouldAutorotateToInterfaceOrientation(1));
    // A fixed request answers whether the offer is it.
    services.requestedOrientation = 1;
    EXPECT_TRUE(controller.ShouldAutorotateToInterfaceOrientation(1));
    EXPECT_FALSE(controller.ShouldAutorotateToInterfaceOrientation(2));
}

TEST_F(AppControllerTest, SystemRotationRebuildsTheSurfaceWhenTheShapeChangesOrRelayoutWasRequested)
{
    services.requestedOrientation = 5;
    // 15 is 1 + 2 + 4 + 8, so all four orientations are allowed.
    services.allowedOrientation = 15;
    services.useOSAutorotation = true;
    // From portrait to landscape the shape changes, so the surface is rebuilt. Unlike an
    // engine-driven turn, no keyboard calls, extra frames or presenting are logged.
    controller.DeviceOrientationChanged(4);
    EXPECT_EQ((Calls{"SetScreenOrientation 4", "RecreateSurface 480x320"}), services.calls);
    EXPECT_EQ(4, controller.GetCurrentOrientation());

    services.calls.clear();
    // Landscape to landscape keeps the shape, so only the orientation is passed on.
    controller.DeviceOrientationChanged(3);
    EXPECT_EQ(Calls{"SetScreenOrientation 3"}, services.calls);

    services.calls.clear();
    // The shape stays the same in this turn as well, so the request alone causes the rebuild.
    services.relayoutRequested = true;
    controller.DeviceOrientationChanged(4);
    EXPECT_EQ((Calls{"SetScreenOrientation 4", "RecreateSurface 480x320"}), services.calls);
    // The request is used up by the rebuild; if it stayed set, the next turn would rebuild again.
    EXPECT_FALSE(services.relayoutRequested);
}

TEST_F(AppControllerTest, BecomeActiveResumesOnlyWhatResignPaused)
{
    controller.ApplicationWillResignActive();
    EXPECT_EQ((Calls{"print -> applicationDidResignActive()", "Pause"}), services.calls);
    // This mark is what later allows become-active to resume the player.
    EXPECT_TRUE(controller.IsPausedByResign());
    services.calls.clear();
    controller.ApplicationDidBecomeActive();
    EXPECT_EQ((Calls{"print -> applicationDidBecomeActive()", "Resume"}), services.calls);
    EXPECT_FALSE(controller.IsPausedByResign());
    EXPECT_EQ(0, services.playerState);

    // Paused by a movie: become-active alone does not resume it ...
    services.playerState = 2;
    services.calls.clear();
    controller.ApplicationDidBecomeActive();
    EXPECT_EQ(Calls{"print -> applicationDidBecomeActive()"}, services.calls);
    EXPECT_EQ(2, services.playerState);
    // ... nor does a resign and become-active around it.
    controller.ApplicationWillResignActive();
    controller.ApplicationDidBecomeActive();
    EXPECT_EQ(2, services.playerState);
}

TEST_F(AppControllerTest, LifeCycleLines)
{
    controller.ApplicationWillEnterForeground();
    controller.ApplicationDidEnterBackground();
    controller.ApplicationDidReceiveMemoryWarning();
    controller.ApplicationWillTerminate();
    // The first three events only print their line; termination also cleans up the player, after
    // its line.
    const Calls expected = {"print -> applicationWillEnterForeground()", "print -> applicationDidEnterBackground()",
                            "print WARNING -> applicationDidReceiveMemoryWarning()",
                            "print -> applicationWillTerminate()", "PlayerCleanup"};
    EXPECT_EQ(expected, services.calls);
}

TEST_F(AppControllerTest, SilentAccelerometerIsRegisteredAgainEvery90Frames)
{
    // Registered, but without a sample, which is the state the watchdog reacts to.
    controller.RegisterAccelerometer();
    std::vector<int> forcedAt;
    // 181 frames are just enough to see three registrations: 1, 1 + 90 and 1 + 180.
    for (int frame = 1; frame <= 181; ++frame)
    {
        services.calls.clear();
        controller.Repaint();
        for (const std::string& call : services.calls)
            if (call == "print -> force accelerometer registration")
                forcedAt.push_back(frame);
    }
    EXPECT_EQ((std::vector<int>{1, 91, 181}), forcedAt);

    // Once data flows and the delegate is in place: nothing more.
    controller.DidAccelerate(0, 0, -1, 0.0);
    EXPECT_TRUE(controller.HasSeenAccelerometerData());
    // 200 frames span more than two periods of 90, so a registration that still repeated would
    // show up.
    for (int frame = 0; frame < 200; ++frame)
    {
        services.calls.clear();
        controller.Repaint();
        // The three calls are motion sampling, input advance and the engine frame; a fourth would
        // be the watchdog's line.
        EXPECT_EQ(3u, services.calls.size());
    }
    // A lost delegate is found by the countdown, data or not.
    controller.GetAccelerometer().delegate = nullptr;
    // Read from the controller because the frames above leave the countdown somewhere in the
    // middle of a period.
    const int countdown = controller.GetAccelerometerCountdown();
    for (int frame = 0; frame < countdown; ++frame)
        controller.Repaint();
    // Using up the countdown is not enough; the registration comes with the frame after it.
    EXPECT_EQ(nullptr, controller.GetAccelerometer().delegate);
    services.calls.clear();
    controller.Repaint();
    // The last entry is checked because the watchdog runs after the engine frame.
    EXPECT_EQ("print -> force accelerometer registration", services.calls.back());
    EXPECT_EQ(&controller, controller.GetAccelerometer().delegate);
}

TEST(FramePacing, SleepsTheRestOfTheFrameOrOneMillisecondWhenLate)
{
    const double interval = 1.0 / 30.0;
    // 40 ms against about 33.3 ms is late by nearly 7 ms, which gives the one-millisecond sleep.
    EXPECT_DOUBLE_EQ(0.001, FrameSleepSeconds(0.040, interval));
    // Only about 0.17 ms over the interval: such a small overrun gives no sleep instead of the
    // full millisecond.
    EXPECT_DOUBLE_EQ(0.0, FrameSleepSeconds(0.0335, interval));
    EXPECT_DOUBLE_EQ(0.0, FrameSleepSeconds(interval, interval));
    // After 10 ms of work about 23.3 ms of the frame remain.
    EXPECT_DOUBLE_EQ(interval - 0.010, FrameSleepSeconds(0.010, interval));
    EXPECT_DOUBLE_EQ(interval, FrameSleepSeconds(0.0, interval));
}

TEST(InterfaceOrientation, MapsToEngineOrientationAndAllowedBit)
{
    const struct
    {
        // The bit is 1 shifted left by orientation - 1, so 3 gives 4 and 4 gives 8. System values
        // outside 1 to 4, here 0, 5 and -3, fall back to orientation 1 with bit 1.
        int32_t system, orientation, bit;
    } cases[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 4}, {4, 4, 8}, {0, 1, 1}, {5, 1, 1}, {-3, 1, 1}};
    for (const auto& c : cases)
    {
        // Zero is not an expected result in any case, so an output left unwritten would be
        // noticed.
        int32_t orientation = 0, bit = 0;
        MapInterfaceOrientation(c.system, orientation, bit);
        EXPECT_EQ(c.orientation, orientation) << c.system;
        EXPECT_EQ(c.bit, bit) << c.system;
    }
}
