/*
 * Tests how a camera culls, renders, loads and measures its rectangles, judged by what a run
 * leaves behind. A test sets up a camera, changes its settings, the clock, the graphics caps or
 * the seams, and in most cases runs it through CullAndRender(). The results are then read from
 * Log(), from the clears, viewports and shader parameters the test device records, and from values
 * the seams keep. These records add up from one render to the next, so the tests that render in a
 * loop empty what they count before each pass. Caps, shader keywords and the clock source live
 * outside the camera and must be set before the render they are to affect.
 */
#include "External/prismal/Library/pass.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Camera/CameraTestSupport.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Common/ObjectStream.h"

#include <cmath>

namespace camera_tests
{
namespace
{
// Each use inside EXPECT_EQ is wrapped in parentheses, because the preprocessor would otherwise
// split the macro's arguments at the commas of the brace list.
typedef std::vector<std::string> Strings;

// Renders the camera as the on-screen pass does.
void CullAndRender(Camera& camera)
{
    // The null shader means no replacement, so the ordinary loop runs and logs a "RenderLoop"
    // entry. The explicit render test further down passes a shader and calls Render() without
    // Cull().
    camera.Cull();
    camera.Render(Camera::kRenderFlagSetViewport, nullptr, std::string());
}

TEST_F(CameraTest, AnInvalidCameraNeitherCullsNorRendersNorSendsMessages)
{
    struct Case
    {
        const char* name;
        std::function<void(CameraSettings&)> change;
    };
    // The first two leave no part of the screen to draw on: no width, or a left edge at 1.5 where
    // the screen ends at 1. The last two break the projection: its depth terms divide by far -
    // near, and with near at 0 every point in front gets the same depth.
    const Case cases[] = {
        {"viewport of width 0", [](CameraSettings& s) { s.normalizedViewportRect.width = 0.0f; }},
        {"viewport beyond x = 1", [](CameraSettings& s) { s.normalizedViewportRect.x = 1.5f; }},
        {"near = far", [](CameraSettings& s) { s.farClip = s.nearClip; }},
        {"perspective near 0", [](CameraSettings& s) { s.nearClip = 0.0f; }},
    };
    for (const Case& c : cases)
    {
        Camera& camera = MakeCamera(c.name);
        // Written straight into the settings, so no setter stands between the bad value and the
        // render.
        c.change(camera.GetSettingsInternal());
        Log().clear();
        device.clears.clear();
        CullAndRender(camera);
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty log.
        EXPECT_TRUE(Log().empty()) << c.name << ": " << Log().front();
        EXPECT_TRUE(device.clears.empty()) << c.name;
        EXPECT_EQ(GetActiveRenderCount(), 0) << c.name;
    }
}

// Stored through the camera's own transfer, then repaired and woken as the
// loader does.
TEST_F(CameraTest, LoadingRepairsThePlanesAndPathAndConvertsOldClearFlags)
{
    struct Case
    {
        uint32_t stored;
        uint32_t loaded;
    };
    // 16640 is 16384 + 256. With 16384 set the result is 2 whether or not 256 is there, 256 alone
    // gives 3, and 0 gives 4. A stored 3 is already a current value and stays, while 77 fits none
    // of these and becomes 1.
    const Case cases[] = {{16640, 2}, {16384, 2}, {256, 3}, {0, 4}, {3, 3}, {77, 1}};
    for (const Case& c : cases)
    {
        Camera& written = MakeCamera("written");
        written.GetSettingsInternal().clearFlags = c.stored;
        // A near plane of 0 and a path of 5 are the bad values to store; after loading they must
        // read 0.01 and 2.
        written.GetSettingsInternal().nearClip = 0.0f;
        written.GetSettingsInternal().renderingPath = 5;
        const std::vector<uint8_t> bytes = WriteObject(written);

        auto* read = static_cast<Camera*>(Object::CreateByClassID(CLASS_Camera, 0, nullptr, kCreateObjectDefault));
        objects.push_back(read);
        ReadObject(*read, bytes);
        read->RepairAfterLoad();
        read->AfterLoad(kAfterLoadFromFile);
        EXPECT_EQ(read->GetSettings().clearFlags, c.loaded) << c.stored;
        EXPECT_FLOAT_EQ(read->GetSettings().nearClip, 0.01f);
        EXPECT_EQ(read->GetSettings().renderingPath, 2);
    }
}

TEST_F(CameraTest, PathTwoRendersForwardWithProgramsAndVertexLitWithout)
{
    Camera& camera = MakeCamera("cam");
    // Path 2 is a request that is settled at each render against the caps of that moment. The same
    // camera logs 1 (forward) at shader level 30 with programs and 0 (vertex lit) at level 6
    // without, though its setting is not touched in between.
    camera.GetSettingsInternal().renderingPath = 2;
    GetGraphicsCaps().shaderLevel = 30;
    GetGraphicsCaps().hasShaderPrograms = true;
    CullAndRender(camera);
    GetGraphicsCaps().shaderLevel = 6;
    GetGraphicsCaps().hasShaderPrograms = false;
    CullAndRender(camera);
    EXPECT_EQ(Entries("RenderLoop"), (Strings{"cam RenderLoop 1", "cam RenderLoop 0"}));
}

TEST_F(CameraTest, AfterLoadReSortsAChangedDepthUnlessTheModeHasBitZero)
{
    MakeCamera("a", 0.0f);
    Camera& b = MakeCamera("b", 1.0f);
    // SetDepth() alone leaves the on-screen order as it was. The list runs by rising depth, so b
    // at -1 belongs before a at 0, but the from-file mode, which has bit 0 set, does not move it.
    // The attached-inactive mode does.
    b.SetDepth(-1.0f);
    b.AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(OnscreenNames(), (Strings{"a", "b"}));
    b.AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_EQ(OnscreenNames(), (Strings{"b", "a"}));
}

TEST_F(CameraTest, ClearFlagsGiveTheDeviceClearsWithinThePixelRect)
{
    Camera& camera = MakeCamera("cam");
    // On the 320 x 480 screen this is x = 0.25 * 320 = 80, y = 0.5 * 480 = 240, width 160 and
    // height 120, the rectangle expected of both scissor and viewport.
    camera.SetNormalizedViewportRect(Rectf(0.25f, 0.5f, 0.5f, 0.25f));
    struct Case
    {
        uint32_t flags;
        bool skybox;
        int bits; // -1: no clear
    };
    // Flags 1 depend on the skybox: 7 without one, but 6 with one, so bit 0 is left out of the
    // clear. Flags 2 keep all three bits even when there is a skybox.
    const Case cases[] = {{3, false, 6}, {4, false, -1}, {1, true, 6}, {1, false, 7}, {2, true, 7}};
    for (const Case& c : cases)
    {
        camera.GetSettingsInternal().clearFlags = c.flags;
        seams.skybox = c.skybox;
        device.clears.clear();
        CullAndRender(camera);
        if (c.bits < 0)
        {
            EXPECT_TRUE(device.clears.empty()) << c.flags;
            continue;
        }
        // ASSERT stops the test here, because the next lines index the first clear and would read
        // past the end of an empty vector.
        ASSERT_EQ(device.clears.size(), 1u) << c.flags;
        EXPECT_EQ(device.clears[0].flags, uint32_t(c.bits)) << c.flags << " skybox " << c.skybox;
        EXPECT_TRUE(device.clears[0].scissored);
        EXPECT_EQ(device.clears[0].scissor, (TestGfxDevice::IntRect{80, 240, 160, 120}));
        // The scissor serves the clear alone; left on, it would cut later drawing to this
        // rectangle.
        EXPECT_FALSE(device.IsScissorEnabled());
    }
    EXPECT_EQ(device.viewports.back(), (TestGfxDevice::IntRect{80, 240, 160, 120}));
}

TEST_F(CameraTest, ShaderGlobalsFollowTheClockAndTheCamera)
{
    SteppedClockSource clock(0.25);
    SetClockSource(&clock);
    time->ResetTime();
    for (int i = 0; i < 4; ++i)
    {
        clock.Step();
        time->Update();
    }
    const float t = static_cast<float>(time->GetCurTime());
    // At t = 0 all the time and sine values would be zero, and the checks on them would prove
    // nothing.
    ASSERT_GT(t, 0.2f);
    Camera& camera = MakeCamera("cam");
    camera.SetNear(0.5f);
    camera.SetFar(200.0f);
    TransformOf(camera).SetPosition(Vector3f(1.0f, 2.0f, 3.0f));
    CullAndRender(camera);
    SetClockSource(nullptr);

    const BuiltinShaderParams& params = device.GetBuiltinParamValues();
    auto expect = [&](int slot, float x, float y, float z, float w) {
        const Vector4f& v = params.GetVectorParam(slot);
        EXPECT_FLOAT_EQ(v.x, x) << slot;
        EXPECT_FLOAT_EQ(v.y, y) << slot;
        EXPECT_FLOAT_EQ(v.z, z) << slot;
        EXPECT_FLOAT_EQ(v.w, w) << slot;
    };
    expect(kShaderVecTime, t / 20.0f, t, 2.0f * t, 3.0f * t);
    expect(kShaderVecSinTime, std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    expect(kShaderVecProjectionParams, 1.0f, 0.5f, 200.0f, 1.0f / 200.0f);
    expect(kShaderVecScreenParams, 320.0f, 480.0f, 1.0f + 1.0f / 320.0f, 1.0f + 1.0f / 480.0f);
    // With r = 400 the vector is (-399, 400, -1.995, 2). For a depth d in 0..1, 1 / (x * d + y)
    // gives 1/400 = near / far at d = 0 and 1 at d = 1.
    const float r = 200.0f / 0.5f;
    expect(kShaderVecZBufferParams, 1.0f - r, r, (1.0f - r) / 200.0f, r / 200.0f);
    expect(kShaderVecWorldSpaceCameraPos, 1.0f, 2.0f, 3.0f, 0.0f);
}

TEST_F(CameraTest, TheCullerGetsTheCullingFrameCounterAlsoAfterATimeReset)
{
    Camera& camera = MakeCamera("cam");
    for (int i = 0; i < 3; ++i)
        time->IncreaseCullingFrameCount();
    camera.Cull();
    time->ResetTime();
    time->IncreaseCullingFrameCount();
    camera.Cull();
    // Three increments give 3, and the one after ResetTime() gives 4 rather than 1: the culling
    // counter runs on through a reset, apart from the frame count, which is back at 0.
    EXPECT_EQ(seams.cullFrames, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(time->GetFrameCount(), 0);
}

TEST_F(CameraTest, MovingTheCameraChangesItsWorldToClipMatrix)
{
    Camera& camera = MakeCamera("cam");
    // Held by value, so the move cannot change it. No render lies between the two reads, so the
    // matrix must follow the transform by itself.
    const Matrix4x4f before = camera.GetWorldToClipMatrix();
    TransformOf(camera).SetPosition(Vector3f(0.0f, 0.0f, 5.0f));
    const Matrix4x4f after = camera.GetWorldToClipMatrix();
    EXPECT_NE(before.Get(2, 3), after.Get(2, 3));
    // A point 10 in front of the moved camera (it looks down +z) is 10 deep.
    Vector3f screen;
    ASSERT_TRUE(camera.WorldToScreenPoint(Vector3f(0.0f, 0.0f, 15.0f), screen));
    EXPECT_FLOAT_EQ(screen.z, 10.0f);
    EXPECT_FLOAT_EQ(screen.x, 160.0f);
}

TEST(CameraVelocity, TheMovedDistanceOverTheDeltaWhichCountsAsOneWhenTiny)
{
    const Vector3f moved(2.0f, -1.0f, 0.5f);
    EXPECT_EQ(CameraVelocity(moved, 0.5f), moved * 2.0f);
    EXPECT_EQ(CameraVelocity(moved, 1e-5f), moved);
    EXPECT_EQ(CameraVelocity(moved, 0.0f), moved);
}

TEST_F(CameraTest, RenderingMeasuresTheVelocitySinceTheLastRender)
{
    Camera& camera = MakeCamera("cam");
    SteppedClockSource clock(0.25);
    SetClockSource(&clock);
    time->ResetTime();
    for (int i = 0; i < 4; ++i)
    {
        clock.Step();
        time->Update();
    }
    // The clock lives on this stack frame, so the source is put back before the frame can end. The
    // delta time already measured stays in place for the render.
    SetClockSource(nullptr);
    const float delta = time->GetDeltaTime();
    // At 1e-5 or less the delta would count as one, and the velocity would be the bare distance
    // instead of 2 / delta.
    ASSERT_GT(delta, 1e-5f);
    TransformOf(camera).SetPosition(Vector3f(2.0f, 3.0f, 0.0f));
    CullAndRender(camera);
    EXPECT_FLOAT_EQ(camera.GetVelocity().x, 2.0f / delta);
    EXPECT_FLOAT_EQ(camera.GetVelocity().y, 3.0f / delta);
    // Not moved since.
    CullAndRender(camera);
    EXPECT_FLOAT_EQ(camera.GetVelocity().x, 0.0f);
}

TEST_F(CameraTest, RectanglesOfATargetTextureAndOfTheFilterBuffer)
{
    Camera& camera = MakeCamera("cam");
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 0.5f));
    RenderTexture& target = MakeRenderTexture(64, 32);
    camera.SetTargetTexture(&target);
    // Half of the 64 x 32 texture: x = 0.5 * 64 = 32, width 32, height 0.5 * 32 = 16. The screen
    // size no longer matters once a target is set.
    EXPECT_EQ(camera.GetPixelRect(), Rectf(32.0f, 0.0f, 32.0f, 16.0f));

    RenderTexture& filter = MakeRenderTexture(100, 50);
    seams.filterBuffer = &filter;
    Rectf whileRendering;
    // The rectangle has to be caught inside the loop, since the filter buffer is the target only
    // while the camera draws. It is then the whole 100 x 50 buffer, without the normalized
    // viewport applied.
    seams.onRenderLoop = [&](Camera& c) { whileRendering = c.GetTargetRect(); };
    CullAndRender(camera);
    EXPECT_EQ(whileRendering, Rectf(0.0f, 0.0f, 100.0f, 50.0f));
    // Back on the target texture after the filters.
    EXPECT_EQ(camera.GetTargetRect(), camera.GetPixelRect());
}

TEST_F(CameraTest, TheStepsAfterDrawingRunInOrder)
{
    Camera& camera = MakeCamera("cam");
    camera.SetTargetTexture(&MakeRenderTexture(64, 32));
    seams.filterBuffer = &MakeRenderTexture(64, 32);
    CullAndRender(camera);
    const auto from = std::find(Log().begin(), Log().end(), "cam OnPostRender");
    // Must stop on a miss, because from + 1 below would step past the end of the log.
    ASSERT_NE(from, Log().end());
    // Flares come before the filters, which carry the filter buffer into the target. The GUI
    // follows with the target current, so it is not filtered.
    EXPECT_EQ(Strings(from + 1, Log().end()),
              (Strings{"cam FlareLayer", "cam ImageFilters current filter into target", "cam GUILayer current target",
                       "cam ClearIntermediateRenderers count 0"}));
    EXPECT_EQ(GetActiveRenderCount(), 0);
}

TEST_F(CameraTest, AnExplicitRenderSendsNoMessagesAndSkipsTheFiltersAndFlares)
{
    Camera& camera = MakeCamera("cam");
    auto* shader = static_cast<Shader*>(Object::CreateByClassID(CLASS_Shader, 0, nullptr, kCreateObjectDefault));
    objects.push_back(shader);
    seams.replacementLoop = true;
    camera.Render(Camera::kRenderFlagSetViewport, shader, "RenderType");
    // The whole log is compared, so this also shows that the ordinary "RenderLoop" did not run.
    // The intermediate renderers are cleared even on this path.
    EXPECT_EQ(Log(), (Strings{"cam ClearIntermediateRenderers count 0"}));
}

TEST_F(CameraTest, EveryRenderClearsSoftParticlesAndADepthPassWithoutItsShaderIsSkipped)
{
    const ShaderKeyword soft = GetShaderKeywordIndex("SOFTPARTICLES_ON");
    Camera& camera = MakeCamera("cam");
    EnableShaderKeyword(soft);
    CullAndRender(camera);
    EXPECT_EQ(GetEnabledShaderKeywords() & GetShaderKeywordBit(soft), 0u);

    // Depth textures asked for where they could be made, but no shader
    // "Hidden/Camera-DepthTexture" (no shader map) and no replacement loop.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.shaderLevel = 30;
    caps.hasRenderToTexture = true;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = true;
    camera.SetDepthTextureMode(Camera::kDepthTexture | Camera::kDepthNormalsTexture);
    // Starts just before the render, so the empty check below means that the missing depth shader
    // is passed over without a message.
    LogCapture logs;
    CullAndRender(camera);
    EXPECT_EQ(camera.GetDepthTexture(), nullptr);
    EXPECT_EQ(camera.GetDepthNormalsTexture(), nullptr);
    EXPECT_TRUE(logs.Entries().empty());
    // One entry for each CullAndRender(): skipping the depth pass does not stop the main drawing.
    EXPECT_EQ(Entries("RenderLoop").size(), 2u);
}
} // namespace
} // namespace camera_tests
