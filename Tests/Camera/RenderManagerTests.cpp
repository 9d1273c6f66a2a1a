/*
 * Checks the render manager against small scenes of probe cameras, whose steps land in one shared
 * log as a camera name followed by a step name. A test builds cameras, runs an on-screen or
 * off-screen pass and then compares filtered log entries or the manager's camera lists. Callbacks
 * hung on a probe change the scene in the middle of a pass, which is where the listing rules
 * matter. The log keeps growing across passes, so a test that looks at a later pass clears it
 * first. The remaining tests cover window and display rectangles, the installed interfaces, queued
 * renderables and pixel-exact 2D projection.
 */
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/Camera/Renderable.h"
#include "Runtime/Graphics/CurrentCamera.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Camera/CameraTestSupport.h"

namespace camera_tests
{
VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(CameraProbe, nullptr, &CameraProbe::PostInitializeClass, nullptr)

void CameraProbe::PostInitializeClass()
{
    // The messages reach the probe's member functions through these registrations, so a callback
    // such as onPreRender depends on them.
    RegisterMessageHandler<CameraProbe, &CameraProbe::PreCull>(kOnPreCull);
    RegisterMessageHandler<CameraProbe, &CameraProbe::PreRender>(kOnPreRender);
    RegisterMessageHandler<CameraProbe, &CameraProbe::PostRender>(kOnPostRender);
}

namespace
{
typedef CameraTest RenderManagerTest;
typedef std::vector<std::string> Strings;

TEST_F(RenderManagerTest, RendersByDepthAndEqualDepthsInTheOrderEnabled)
{
    MakeCamera("one", 1.0f);
    MakeCamera("minus", -1.0f);
    MakeCamera("zeroA", 0.0f);
    Camera& zeroB = MakeCamera("zeroB", 0.0f, false);
    MakeCamera("zeroC", 0.0f);
    // Created before zeroC but enabled after it, so zeroB must render last of the three at depth
    // 0. Sorting ties by creation order would put it second and fail here.
    zeroB.SetEnabled(true);

    manager->RenderCameras();

    EXPECT_EQ(Entries("OnPreRender"), (Strings{"minus OnPreRender", "zeroA OnPreRender", "zeroC OnPreRender",
                                               "zeroB OnPreRender", "one OnPreRender"}));
    // Each camera culls right before it renders.
    EXPECT_EQ(Strings(Log().begin(), Log().begin() + 5), (Strings{"minus OnPreCull", "minus Cull", "minus OnPreRender",
                                                                  "minus RenderLoop 0", "minus OnPostRender"}));
}

TEST_F(RenderManagerTest, ACameraSwitchedOffDuringThePassIsNotRenderedAndLeavesAfterIt)
{
    Camera& first = MakeCamera("first", 0.0f);
    Camera& second = MakeCamera("second", 1.0f);
    size_t listedMeanwhile = 0;
    ProbeOf(first).onPreRender = [&] {
        // Switching off mid-pass must not shrink the list the pass is walking. The count taken
        // right after it is therefore still 2, and the camera drops out once RenderCameras
        // returns.
        second.SetEnabled(false);
        listedMeanwhile = manager->GetOnscreenCameras().size();
    };

    manager->RenderCameras();

    EXPECT_EQ(listedMeanwhile, 2u);
    // The single entry left for the second camera is the culler flush; a cull or render step would
    // add more.
    EXPECT_TRUE(Entries("second").size() == 1 && Entries("second")[0] == "second FlushCuller") << Log().size();
    EXPECT_EQ(OnscreenNames(), (Strings{"first"}));
}

TEST_F(RenderManagerTest, ACameraSwitchedOffInItsOwnCullIsNotRendered)
{
    Camera& camera = MakeCamera("self");
    // The camera is still enabled when its turn starts and goes off inside its own pre-cull
    // message, so the pass has to look again between culling and rendering.
    ProbeOf(camera).onPreCull = [&] { camera.SetEnabled(false); };

    manager->RenderCameras();

    EXPECT_TRUE(Entries("OnPreRender").empty());
    EXPECT_TRUE(manager->GetOnscreenCameras().empty());
}

TEST_F(RenderManagerTest, ACameraEnabledDuringThePassRendersFromTheNextFrame)
{
    Camera& first = MakeCamera("first", 0.0f);
    // Behind the enabling camera: listed at once, the pass would reach it.
    Camera& late = MakeCamera("late", 5.0f, false);
    ProbeOf(first).onPreRender = [&] { late.SetEnabled(true); };

    manager->RenderCameras();
    EXPECT_TRUE(Entries("late").empty());
    EXPECT_EQ(OnscreenNames(), (Strings{"first", "late"}));

    Log().clear();
    // Without this reset the second pass would call the enabling callback again; the log is
    // cleared so that only the second frame is compared.
    ProbeOf(first).onPreRender = nullptr;
    manager->RenderCameras();
    EXPECT_EQ(Entries("OnPreRender"), (Strings{"first OnPreRender", "late OnPreRender"}));
}

TEST_F(RenderManagerTest, ANewTargetTextureMovesTheCameraOnlyWhenListedAgain)
{
    Camera& camera = MakeCamera("cam");
    // Setting the texture alone leaves the camera in the on-screen list; the move happens when it
    // is added anew.
    camera.SetTargetTexture(&MakeRenderTexture(64, 32));
    EXPECT_EQ(OnscreenNames(), (Strings{"cam"}));
    EXPECT_TRUE(OffscreenNames().empty());

    // A load in a mode without bit 0 lists it again.
    camera.AfterLoad(kAfterLoadAttachedInactive);
    EXPECT_TRUE(OnscreenNames().empty());
    EXPECT_EQ(OffscreenNames(), (Strings{"cam"}));
}

TEST_F(RenderManagerTest, TheOffscreenPassRestoresTheCurrentViewport)
{
    Camera& textured = MakeCamera("textured");
    textured.SetTargetTexture(&MakeRenderTexture(64, 32));
    // Lists the camera again, now that it has a texture, so that the off-screen pass finds it.
    textured.AfterLoad(kAfterLoadAttachedInactive);
    const RectInt before{1, 2, 3, 4};
    manager->SetCurrentViewport(before);
    RectInt during;
    // The viewport has to be sampled inside the render loop, because the pass puts the old one
    // back before it returns. All four numbers of the old rectangle differ from the target's 0, 0,
    // 64, 32, so a partial restore would show.
    seams.onRenderLoop = [&](Camera&) { during = manager->GetCurrentViewport(); };

    manager->RenderOffscreenCameras();

    EXPECT_EQ(during, (RectInt{0, 0, 64, 32}));
    EXPECT_EQ(manager->GetCurrentViewport(), before);
    // The on-screen pass does not render it.
    Log().clear();
    manager->RenderCameras();
    EXPECT_TRUE(Log().empty());
}

TEST_F(RenderManagerTest, RemovingTheCurrentCameraHandsOverToTheFirstOnscreenCamera)
{
    Camera& low = MakeCamera("low", -1.0f);
    Camera& high = MakeCamera("high", 1.0f);
    manager->SetCurrentCamera(&high);

    // The current camera leaves while another is still listed, so that one takes over; when the
    // last one leaves, the current camera becomes null.
    high.SetEnabled(false);
    EXPECT_EQ(manager->GetCurrentCamera(), &low);
    low.SetEnabled(false);
    EXPECT_EQ(manager->GetCurrentCamera(), nullptr);
}

TEST_F(RenderManagerTest, ACameraDestroyedWhileListedIsSkippedAndItsEntryCleared)
{
    Camera& first = MakeCamera("first", 0.0f);
    Camera& doomed = MakeCamera("doomed", 1.0f);
    // The object dies while the pass still has its entry ahead, so the pass must cope with an
    // entry whose camera is gone.
    ProbeOf(first).onPreRender = [&] { DestroyGameObjectHierarchy(*doomed.GetGameObject()); };

    manager->RenderCameras();

    // The filter matches the doomed camera's On... messages and lets other entries, such as a
    // culler flush, through.
    EXPECT_TRUE(Entries("doomed O").empty());
    EXPECT_EQ(OnscreenNames(), (Strings{"first"}));
}

TEST_F(RenderManagerTest, TheWindowRectangleSetsTheDisplayAndImplicitAspects)
{
    Camera& implicit = MakeCamera("implicit");
    Camera& fixed = MakeCamera("fixed");
    fixed.SetAspect(2.0f);
    EXPECT_FLOAT_EQ(implicit.GetAspect(), 320.0f / 480.0f);

    // With no display rectangle given, the display takes the window's. The implicit aspect follows
    // it from 320/480 to 480/320 = 1.5, while an aspect set explicitly stays at 2.
    manager->SetWindowRect(Rectf(0.0f, 0.0f, 480.0f, 320.0f), nullptr);
    EXPECT_EQ(manager->GetDisplayRect(), Rectf(0.0f, 0.0f, 480.0f, 320.0f));
    EXPECT_FLOAT_EQ(implicit.GetAspect(), 1.5f);
    EXPECT_FLOAT_EQ(fixed.GetAspect(), 2.0f);

    const Rectf display(10.0f, 20.0f, 100.0f, 50.0f);
    manager->SetWindowRect(Rectf(0.0f, 0.0f, 200.0f, 100.0f), &display);
    EXPECT_EQ(manager->GetWindowRect(), Rectf(0.0f, 0.0f, 200.0f, 100.0f));
    EXPECT_EQ(manager->GetDisplayRect(), display);
}

// The screen manager and render textures reach the manager through the
// interfaces the rendering registration installs.
TEST_F(RenderManagerTest, TheInstalledInterfacesAnswerFromTheManager)
{
    GetRenderWindowHooks().SetWindowRect(Rectf(0.0f, 0.0f, 480.0f, 320.0f), nullptr);
    Rectf display;
    ASSERT_TRUE(GetRenderWindowHooks().GetDisplayRect(display));
    EXPECT_EQ(display, Rectf(0.0f, 0.0f, 480.0f, 320.0f));

    Rectf pixels;
    // With no current camera the query reports failure instead of a rectangle.
    EXPECT_FALSE(GetCurrentCameraSource().GetCurrentCameraPixelRect(pixels));
    Camera& camera = MakeCamera("cam");
    camera.SetNormalizedViewportRect(Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    manager->SetCurrentCamera(&camera);
    ASSERT_TRUE(GetCurrentCameraSource().GetCurrentCameraPixelRect(pixels));
    // The right half of a 480 by 320 window: x is 0.5 * 480 = 240 and the width is 240 as well.
    // The screen viewport below still spans the full 480 by 320.
    EXPECT_EQ(pixels, Rectf(240.0f, 0.0f, 240.0f, 320.0f));
    int viewport[4];
    ASSERT_TRUE(GetCurrentCameraSource().GetScreenViewport(viewport));
    EXPECT_EQ(viewport[2], 480);
    EXPECT_EQ(viewport[3], 320);
}

// Stands in for queued work and is never drawn. The name pointer is not owned, so it must outlive
// the object; string literals do.
struct NamedRenderable final : Renderable
{
    explicit NamedRenderable(const char* n) : name(n) {}
    void RenderRenderable() override {}
    const char* name;
};

TEST_F(RenderManagerTest, RenderablesByQueueInTheOrderAdded)
{
    NamedRenderable a("a"), b("b"), c("c");
    manager->AddRenderable(3000, &a);
    manager->AddRenderable(2501, &b);
    manager->AddRenderable(3000, &c);
    // The same renderable now sits in two queues, 3000 and 2000. Removing it later must clear both
    // entries, which leaves b and c.
    manager->AddRenderable(2000, &a);
    std::vector<std::string> order;
    // The cast holds because every renderable added here is a NamedRenderable.
    for (const auto& entry : manager->GetRenderables())
        order.push_back(std::to_string(entry.first) + static_cast<NamedRenderable*>(entry.second)->name);
    EXPECT_EQ(order, (Strings{"2000a", "2501b", "3000a", "3000c"}));

    manager->RemoveRenderable(&a);
    EXPECT_EQ(manager->GetRenderables().size(), 2u);
}
} // namespace
} // namespace camera_tests

namespace camera_tests
{
namespace
{
// 2D drawing in window pixels: the viewport is the window rectangle rounded
// to pixels and the projection maps its pixels one to one.
TEST_F(CameraTest, WindowPixelCoordinatesFollowTheWindowRectangle)
{
    // Width and height are rounded by themselves: 480.4 gives 480 and 319.6 gives 320. Rounding
    // the right edge, 0.4 + 480.4 = 480.8, would give 481, and truncating the height would give
    // 319.
    manager->SetWindowRect(Rectf(0.4f, 0.0f, 480.4f, 319.6f), nullptr);
    SetupWindowPixelCoordinates(device);
    ASSERT_FALSE(device.viewports.empty());
    EXPECT_EQ(device.viewports.back(), (TestGfxDevice::IntRect{0, 0, 480, 320}));
    // The projection is built from the unrounded window rectangle, unlike the viewport.
    const Matrix4x4f expected = MakePixelOrthoMatrix(manager->GetWindowRect());
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(device.GetProjectionMatrix()[i], expected.GetPtr()[i]) << i;
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(device.GetViewMatrix()[i], Matrix4x4f::identity.GetPtr()[i]) << i;
}
} // namespace
} // namespace camera_tests
