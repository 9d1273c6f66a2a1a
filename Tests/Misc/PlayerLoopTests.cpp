// The player loop: one frame's order against recording stand-ins, the fixed
// steps, a stopped time scale, a lost device, re-entry, the text-field input
// reset, empty manager slots, pause and quit, and the frame-rate limit.
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/TempBlockList.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Misc/PlayerLoopFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace player_loop_tests;

namespace
{
// The using directive also brings in a Strings from player_loop_tests. The name is not ambiguous
// as long as both typedefs mean the same type, so they have to change together.
typedef std::vector<std::string> Strings;

// Compares whole entries, so "script Update" does not count "script LateUpdate".
int CountOf(const Strings& log, const std::string& entry)
{
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

bool Contains(const Strings& log, const std::string& entry)
{
    return CountOf(log, entry) > 0;
}

// The body of one fixed step with every stand-in present.
Strings FixedStep(bool first)
{
    Strings step;
    // Only the first fixed step of a frame is preceded by this reset.
    if (first)
        step.push_back("physics ResetInterpolatedTransforms");
    Strings rest = {"audio FixedUpdate", "script FixedUpdate", "animation Update", "physics FixedUpdate", "delayed 1"};
    step.insert(step.end(), rest.begin(), rest.end());
    return step;
}
} // namespace

// Two frames get past the time reset, then a single frame of 0.06 seconds is compared entry by
// entry.
TEST_F(PlayerLoopFixture, OneFrameRunsEveryStepInOrderWithThreeFixedStepsForSixtyMilliseconds)
{
    // One call per mask is enough, since each queues itself again. The dynamic mask shows twice in
    // a frame, once after the scripts' Update and once after LateUpdate.
    LogDelayedCallPasses({DelayedCallManager::kRunStartupFrame, DelayedCallManager::kRunFixedFrameRate,
                          DelayedCallManager::kRunDynamicFrameRate, DelayedCallManager::kEndOfFrame});
    // After a time reset the first frame leaves time at 0 and the second takes
    // the first-frame step; from then on the clock counts.
    Frame();
    Frame();
    TakeLog();

    // Both counts are read before the frame: the visibility line carries the value from before the
    // increment, and the checks at the end expect each to have grown by one.
    const int32_t cullingFrame = m_Time->GetCullingFrameCount();
    const int32_t frameCount = GetGlobalFrameCount();
    // Asks for more than a default block holds, so that the frame has extra scratch memory to give
    // back.
    m_Script->onUpdate = [] { GetFrameTempBlockList().Allocate(3 * TempBlockList::kDefaultBlockSize, 16); };
    Frame(0.06);

    Strings expected = {
        "scripting ReleaseFinalizedRecords",
        "screen SetCursorInsideWindow true",
        "device PresentFrame",
        "device BeginFrame",
        "scene ExpireVisibility " + std::to_string(cullingFrame),
        "render buffers GarbageCollect",
        "text meshes GarbageCollect",
        "delayed 4",
    };
    // 0.06 seconds hold three steps of 0.02. With the reset in the first step only, this adds 6 +
    // 5 + 5 = 16 entries.
    for (int step = 0; step < 3; ++step)
    {
        const Strings body = FixedStep(step == 0);
        expected.insert(expected.end(), body.begin(), body.end());
    }
    const Strings rest = {
        "physics Interpolate",
        "gui ProcessInputEvents",
        "script Update",
        "delayed 2",
        "animation Update",
        "physics SyncCharacterControllers",
        "network NetworkUpdate",
        "master server NetworkUpdate",
        "script LateUpdate",
        "delayed 2",
        "audio Update",
        "particles UpdateAllEmitters",
        "physics UpdateSmoothedDeltaTime",
        "renderers ProcessPendingUpdates",
        "skinned meshes UpdateAll",
        "native messages Deliver",
        "script Update", // the UpdateManager pass
        "render RenderOffscreenCameras",
        "render RenderCameras",
        "gui Repaint",
        "delayed 32",
        "scene ClearIntermediateRenderers",
        "device EndFrame",
        "screen Update",
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    // Comparing the full list catches an added, missing or moved call alike.
    EXPECT_EQ(TakeLog(), expected);

    EXPECT_EQ(m_Time->GetCullingFrameCount(), cullingFrame + 1);
    EXPECT_EQ(GetGlobalFrameCount(), frameCount + 1);
    // The frame's scratch memory went back, all but the first block, rewound.
    const auto& blocks = GetFrameTempBlockList().GetBlocks();
    // Stops here on a wrong count, so that blocks[0] below is not read from an empty list.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].current, blocks[0].begin);
}

TEST_F(PlayerLoopFixture, InputIsReadyBeforeScriptsAndItsFrameTransitionsEndWithTheFrame)
{
    Frame();
    Frame();
    // Input is set between frames, so the next frame has to process it before the scripts run.
    m_Input->SetKeyState(StringToKeyCode("right"), true);
    m_Input->SetMouseDelta(Vector3f(10.0f, 0.0f, 0.0f));
    float horizontalInUpdate = 0.0f;
    bool downInUpdate = false;
    // Holds references to locals of this test, so no frame may run once the body has returned.
    m_Script->onUpdate = [&] {
        horizontalInUpdate = m_Input->GetAxis("Horizontal");
        downInUpdate = m_Input->GetKeyDown(StringToKeyCode("right"));
    };
    Frame(0.1);

    // The axis starts at rest and moves by 3 per second while the key is held: a delta of 0.1
    // gives 0.3. The delta is read from the time manager, so the check holds whatever value the
    // frame used.
    EXPECT_FLOAT_EQ(horizontalInUpdate, 3.0f * m_Time->GetDeltaTime());
    EXPECT_TRUE(downInUpdate);
    // The press lasts for one frame, while the key itself stays held. The mouse movement of 10 is
    // likewise back to 0.
    EXPECT_FALSE(m_Input->GetKeyDown(StringToKeyCode("right")));
    EXPECT_TRUE(m_Input->GetKey(StringToKeyCode("right")));
    EXPECT_EQ(m_Input->GetMouseDelta().x, 0.0f);
}

TEST_F(PlayerLoopFixture, StoppedTimeRunsTheImmediatePhysicsPassEveryFrameAndNoFixedSteps)
{
    m_Time->SetTimeScale(0.0f);
    // Makes the next frame the first after a reset, the one case where a fixed step runs with time
    // stopped.
    m_Time->ResetTime();
    Frame();
    Strings log = TakeLog();
    // Right after a reset one fixed step runs whatever the time scale.
    EXPECT_EQ(CountOf(log, "physics SimulateImmediate"), 1);
    EXPECT_EQ(CountOf(log, "script FixedUpdate"), 1);
    const auto immediate = std::find(log.begin(), log.end(), "physics SimulateImmediate");
    const auto reset = std::find(log.begin(), log.end(), "physics ResetInterpolatedTransforms");
    // Both iterators point into the same log, so the smaller one is the earlier call: the
    // immediate pass comes before the fixed step.
    EXPECT_LT(immediate, reset);

    for (int frame = 0; frame < 3; ++frame)
    {
        // At normal speed half a second would be worth 25 steps of 0.02; with time stopped there
        // must be none, though interpolation still runs once.
        Frame(0.5);
        log = TakeLog();
        EXPECT_EQ(CountOf(log, "physics SimulateImmediate"), 1);
        EXPECT_EQ(CountOf(log, "script FixedUpdate"), 0);
        EXPECT_EQ(CountOf(log, "physics ResetInterpolatedTransforms"), 0);
        EXPECT_EQ(CountOf(log, "physics Interpolate"), 1);
    }

    // Once time runs again, the immediate pass has to stop.
    m_Time->SetTimeScale(1.0f);
    Frame(0.04);
    EXPECT_EQ(CountOf(TakeLog(), "physics SimulateImmediate"), 0);
}

TEST_F(PlayerLoopFixture, ALostDeviceSkipsRenderingButTheFrameGoesOn)
{
    Frame();
    Frame();
    TakeLog();
    m_Device.valid = false;
    const double before = m_Time->GetCurTime();
    // Starts after the two warm-up frames, so only messages from the lost frame are counted.
    LogCapture capture;
    Frame(0.04);
    const Strings log = TakeLog();

    EXPECT_EQ(capture.Count("Skipped rendering frame because GfxDevice is in invalid state (device lost)"), 1);
    // The skip is reported once, as a plain log message and not as an error, and nothing else is
    // logged.
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries()[0].type, kLogTypeLog);
    // Besides the camera, GUI and scene calls, the smoothed delta time and the skinned meshes are
    // left out too.
    for (const char* skipped :
         {"physics UpdateSmoothedDeltaTime", "skinned meshes UpdateAll", "render RenderOffscreenCameras",
          "render RenderCameras", "gui Repaint", "scene ClearIntermediateRenderers"})
        EXPECT_FALSE(Contains(log, skipped)) << skipped;
    for (const char* kept :
         {"device PresentFrame", "device BeginFrame", "script FixedUpdate", "script Update", "script LateUpdate",
          "renderers ProcessPendingUpdates", "native messages Deliver", "device EndFrame", "screen Update"})
        EXPECT_TRUE(Contains(log, kept)) << kept;
    // Game time moves on although nothing was drawn.
    EXPECT_GT(m_Time->GetCurTime(), before);
}

TEST_F(PlayerLoopFixture, ANestedFrameIsRefusedAndTheOuterFrameCarriesOn)
{
    Frame();
    TakeLog();
    LogCapture capture;
    // Calls the loop from inside a running frame, at a point where scripts are being updated.
    m_Script->onLateUpdate = [] { PlayerLoop(); };
    Frame();
    // Cleared so that the last frame of this test does not nest again and log a second error.
    m_Script->onLateUpdate = nullptr;
    const Strings log = TakeLog();

    EXPECT_EQ(capture.Count("PlayerLoop called recursively!"), 1);
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_EQ(capture.Entries()[0].type, kLogTypeError);
    // One begin and one end mean that the inner call did no frame work and the outer frame still
    // finished.
    EXPECT_EQ(CountOf(log, "device BeginFrame"), 1);
    EXPECT_EQ(CountOf(log, "device EndFrame"), 1);
    // Nor does the refused frame release finalized records under the running scripts.
    EXPECT_EQ(CountOf(log, "scripting ReleaseFinalizedRecords"), 1);

    // The guard is down again after the frame.
    Frame();
    EXPECT_EQ(CountOf(TakeLog(), "device EndFrame"), 1);
    EXPECT_EQ(capture.Count("PlayerLoop called recursively!"), 1);
}

TEST_F(PlayerLoopFixture, TextFieldInputStartingResetsAllInputOnce)
{
    Frame();
    Frame();
    const int32_t right = StringToKeyCode("right");
    m_Input->SetKeyState(right, true);
    // Sets the flag again in each frame, but only the change from off to on may reset the input.
    m_Script->onUpdate = [&] { m_Input->SetTextFieldInput(true); };
    Frame();
    // The key was pressed before the frame, so finding it released afterwards shows the reset.
    EXPECT_FALSE(m_Input->GetKey(right));
    EXPECT_EQ(m_Input->GetAxis("Horizontal"), 0.0f);

    // Still active: nothing more is reset.
    m_Input->SetKeyState(right, true);
    Frame();
    EXPECT_TRUE(m_Input->GetKey(right));
    // The axis was at 0 after the reset and grows again now that the key is held.
    EXPECT_GT(m_Input->GetAxis("Horizontal"), 0.0f);
}

TEST_F(PlayerLoopFixture, EmptyManagerSlotsSkipTheirHooks)
{
    // Only the slots are emptied; the hooks stay installed. Their silence therefore shows that the
    // loop checks the slot before it calls the hook.
    for (int32_t slot : {kAudioManager, kAnimationManager, kRenderManager, kScene, kPhysicsManager, kNetworkManager,
                         kMasterServerInterface})
        EmptySlot(slot);
    Frame();
    Frame();
    Frame(0.06);
    const Strings log = TakeLog();
    for (const Strings::value_type& entry : log)
    {
        // "render Render" matches the two camera calls but not "render buffers GarbageCollect",
        // which does not depend on the render manager slot. rfind with position 0 returns 0 only
        // if the entry starts with the prefix.
        for (const char* prefix :
             {"audio ", "animation ", "render Render", "scene ", "physics ", "network ", "master server "})
            EXPECT_NE(entry.rfind(prefix, 0), 0u) << entry;
    }
    // One fixed step in each of the first two frames after the reset, then three.
    EXPECT_EQ(CountOf(log, "script FixedUpdate"), 5);
    // The log was not taken between the frames, so it holds one repaint for each of the three.
    EXPECT_EQ(CountOf(log, "gui Repaint"), 3);
}

TEST_F(PlayerLoopFixture, PauseChangesSendOneMessageEachAndNeedTheBuildSettings)
{
    SetPlayerPause(kPlayerPaused);
    // Repeating the current state must add nothing, so the log below holds one set of entries.
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerState(), kPlayerPaused);
    EXPECT_EQ(TakeLog(), (Strings{"audio SetPause true", "screen SetCursorInsideWindow false",
                                  "screen SetAllowCursorLock false", "OnApplicationPause true"}));

    // No frame while paused.
    EngineFrame();
    EXPECT_TRUE(TakeLog().empty());

    SetPlayerPause(kPlayerRunning);
    // Resuming sends only the audio call and the message; the two cursor calls belong to pausing.
    EXPECT_EQ(TakeLog(), (Strings{"audio SetPause false", "OnApplicationPause false"}));
    // The paused interval is not game time.
    Frame();
    Frame();
    const double before = m_Time->GetCurTime();
    SetPlayerPause(kPlayerPaused);
    // The 100 seconds pass while paused, so the next frame may add only its own 0.02.
    m_Clock.Advance(100.0);
    SetPlayerPause(kPlayerRunning);
    Frame();
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
    EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), before + 0.02);

    // Without build settings the state does not change.
    EmptySlot(kBuildSettings);
    TakeLog();
    SetPlayerPause(kPlayerPaused);
    EXPECT_EQ(GetPlayerState(), kPlayerRunning);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(PlayerLoopFixture, RunInBackgroundResumesAPausedPlayer)
{
    // With no player settings in the slot, the answer is false.
    EXPECT_FALSE(GetRunInBackground());
    PlayerSettings* settings = NewManager<PlayerSettings>(CLASS_PlayerSettings, kPlayerSettings);
    SetPlayerPause(kPlayerPaused);
    // Turning the setting on resumes a paused player at once.
    SetRunInBackground(true);
    EXPECT_TRUE(settings->runInBackground);
    EXPECT_TRUE(GetRunInBackground());
    EXPECT_EQ(GetPlayerState(), kPlayerRunning);

    // Unchanged value: nothing happens.
    SetPlayerPause(kPlayerPaused);
    SetRunInBackground(true);
    EXPECT_EQ(GetPlayerState(), kPlayerPaused);
    // Turning it off leaves the player state alone.
    SetRunInBackground(false);
    EXPECT_FALSE(GetRunInBackground());
    EXPECT_EQ(GetPlayerState(), kPlayerPaused);
}

TEST_F(PlayerLoopFixture, AQuitWaitsWhilePausedAndEndsTheProcessAfterTheNextFrame)
{
    // Prints to stderr because the quitting frame runs in the child process of EXPECT_EXIT, whose
    // log the parent cannot read.
    struct PrintingShutdown final : PlayerShutdownHooks
    {
        void PlayerCleanup(bool cleanupEverything, bool forceQuit) override
        {
            std::fprintf(stderr, "cleanup %d %d after %zu frame steps\n", cleanupEverything, forceQuit,
                         static_cast<size_t>(CountOf(Log(), "device EndFrame")));
        }
    } shutdown;
    SetFrameHooks<PlayerShutdownHooks>(&shutdown);

    m_Input->SetShouldQuit(true);
    SetPlayerPause(kPlayerPaused);
    TakeLog();
    // The quit is already requested, but a paused player runs no frame, so the process must still
    // be alive here.
    EngineFrame();
    EXPECT_TRUE(TakeLog().empty());
    SetPlayerPause(kPlayerRunning);
    // Drops the lines from resuming, so the shutdown hook counts the frame ends of the last frame
    // only.
    TakeLog();

    m_Clock.Advance(0.02);
    // The pattern shows that cleanup came after the frame's end: one "device EndFrame" was already
    // in the log. The parent does not run the frame itself.
    EXPECT_EXIT(EngineFrame(), testing::ExitedWithCode(0), "cleanup 1 1 after 1 frame steps");
    // The hook object is a local of this test, so its pointer must be gone before the body
    // returns.
    SetFrameHooks<PlayerShutdownHooks>(nullptr);
}

TEST_F(PlayerLoopFixture, TargetFrameRateLimit)
{
    EXPECT_EQ(GetTargetFrameRate(), -1);
    EXPECT_EQ(GetTargetFrameRateLimit(), 1000);
    SetTargetFrameRate(30);
    EXPECT_EQ(GetTargetFrameRateLimit(), 30);
    SetTargetFrameRate(2000);
    // The target is stored as given; only the limit is held at 1000.
    EXPECT_EQ(GetTargetFrameRate(), 2000);
    EXPECT_EQ(GetTargetFrameRateLimit(), 1000);

    // Created only now, so the checks above run without quality settings.
    QualitySettings* quality = NewManager<QualitySettings>(CLASS_QualitySettings, kQualitySettings);
    QualitySetting& level = quality->GetLevel(quality->GetCurrentIndex());
    struct Case
    {
        int32_t target, vSyncCount, refreshRate, expected;
    };
    // With a vSyncCount above 0 the refresh rate is divided by it and the target is ignored: 120 /
    // 3 = 40 although the target is 5. A rate of 0 or less counts as 60, so -3 with a count of 1
    // gives 60. Without vertical sync, -1 means 1000 and a target of 0 stays 0.
    const Case cases[] = {
        {30, 0, 60, 30}, {-1, 0, 60, 1000}, {2000, 2, 60, 30}, {-1, 2, 60, 30},
        {5, 2, 0, 30},   {5, 1, -3, 60},    {5, 3, 120, 40},   {0, 0, 60, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.vSyncCount << " " << c.refreshRate);
        SetTargetFrameRate(c.target);
        level.vSyncCount = c.vSyncCount;
        m_Hooks.refreshRate = c.refreshRate;
        EXPECT_EQ(GetTargetFrameRateLimit(), c.expected);
    }
}

TEST_F(PlayerLoopFixture, CursorInsideWindowIncludesTheEdges)
{
    struct Case
    {
        float x, y;
        bool inside;
    };
    // The size is 320 by 480 and both borders count as inside. The halves catch a position cut to
    // whole numbers: -0.5 and 480.5 would turn into 0 and 480 and pass.
    const Case cases[] = {{0, 0, true}, {320, 480, true}, {-0.5f, 10, false}, {10, 480.5f, false}, {321, 0, false}};
    for (const Case& c : cases)
    {
        m_Input->SetMousePosition(Vector2f(c.x, c.y));
        Frame();
        const Strings log = TakeLog();
        // After the release of finalized records, the frame's first step.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[1], std::string("screen SetCursorInsideWindow ") + (c.inside ? "true" : "false"))
            << c.x << "," << c.y;
    }
}
