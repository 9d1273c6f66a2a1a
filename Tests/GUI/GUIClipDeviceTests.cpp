// The clip stack's repaint set-up on the OpenGL ES 2.0 device: the viewport
// covers the screen, and a point of the innermost rectangle taken through the
// projection and view read back from the device lands on the screen pixel the
// GUI coordinates name (origin top left), under a GUI matrix too and with the
// render offset reset; the clip texture matrix reaches the device.
#include "PlatformDependent/iPhonePlayer/ScreenManager.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Tests/GfxDevice/HeadlessContextForTests.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 480;

class GUIClipOnDevice : public testing::Test
{
protected:
    void SetUp() override
    {
        GlesContextSettings settings;
        settings.width = kScreenWidth;
        settings.height = kScreenHeight;
        VELTO_CREATE_TEST_CONTEXT(context, settings);
        // The capability probe prints the renderer and its extensions.
        testing::internal::CaptureStdout();
        device.reset(GfxDeviceGLES20::Create(context->GetApi()));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(nullptr, device);
        SetGfxDevice(device.get());
        device->SetViewport(1, 2, 3, 4);
        CreateScreenManager();
        GetScreenManager().SetScreenSize(kScreenWidth, kScreenHeight);
        GUIClip::CreateGlobalState();
    }
    void TearDown() override
    {
        GUIClip::DestroyGlobalState();
        ReleaseScreenManager();
        SetGfxDevice(nullptr);
        device.reset();
        context.reset();
    }

    void BeginRepaint()
    {
        event.type = InputEvent::kRepaint;
        GUIClip::Begin(&event, InputEvent::kRepaint);
    }
    void Push(bool resetOffset)
    {
        GUIClip::Push(&event, InputEvent::kRepaint, Rectf(10.0f, 20.0f, 100.0f, 50.0f), Vector2f(0.0f, 0.0f),
                      Vector2f(0.0f, 0.0f), resetOffset);
    }

    // The screen pixel, counted from the top left, that a point of the
    // innermost coordinates lands on.
    Vector2f PixelOf(const Vector2f& point)
    {
        const Matrix4x4f projection(device->GetProjectionMatrix());
        const Matrix4x4f view(device->GetViewMatrix());
        Vector3f ndc;
        EXPECT_TRUE((projection * view).TransformPointProjective(Vector3f(point.x, point.y, 0.0f), ndc));
        int viewport[4];
        device->GetViewport(viewport);
        const float x = viewport[0] + (ndc.x + 1.0f) * 0.5f * viewport[2];
        const float yFromBottom = viewport[1] + (ndc.y + 1.0f) * 0.5f * viewport[3];
        return Vector2f(x, kScreenHeight - yFromBottom);
    }

    std::unique_ptr<HeadlessGlesContext> context;
    std::unique_ptr<GfxDevice> device;
    InputEvent event;
};

void ExpectNear(const Vector2f& expected, const Vector2f& actual)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-3f);
    EXPECT_NEAR(expected.y, actual.y, 1e-3f);
}
} // namespace

TEST_F(GUIClipOnDevice, APointOfThePushedRectangleLandsOnItsScreenPixel)
{
    BeginRepaint();
    Push(false);
    int viewport[4];
    device->GetViewport(viewport);
    EXPECT_EQ(0, viewport[0]);
    EXPECT_EQ(0, viewport[1]);
    EXPECT_EQ(kScreenWidth, viewport[2]);
    EXPECT_EQ(kScreenHeight, viewport[3]);
    ExpectNear(Vector2f(15.0f, 25.0f), PixelOf(Vector2f(5.0f, 5.0f)));
    ExpectNear(Vector2f(110.0f, 70.0f), PixelOf(Vector2f(100.0f, 50.0f)));
    EXPECT_TRUE(Matrix4x4f(device->GetViewMatrix()).NearlyEqual(Matrix4x4f::identity, 1e-6f));
}

TEST_F(GUIClipOnDevice, TheGUIMatrixAppliesAfterTheOffsets)
{
    BeginRepaint();
    Matrix4x4f scale;
    scale.SetScale(Vector3f(2.0f, 2.0f, 1.0f));
    GUIClip::SetMatrix(&event, InputEvent::kRepaint, scale);
    Push(false);
    ExpectNear(Vector2f(30.0f, 50.0f), PixelOf(Vector2f(5.0f, 5.0f)));
}

TEST_F(GUIClipOnDevice, AResetRenderOffsetDrawsFromTheScreenOrigin)
{
    BeginRepaint();
    Push(true);
    ExpectNear(Vector2f(5.0f, 5.0f), PixelOf(Vector2f(5.0f, 5.0f)));
}

TEST_F(GUIClipOnDevice, TheVisibleAreaBecomesTheDevicesClipTextureMatrix)
{
    BeginRepaint();
    GUIClip::Push(&event, InputEvent::kRepaint, Rectf(10.0f, 20.0f, 100.0f, 50.0f), Vector2f(-8.0f, -4.0f),
                  Vector2f(0.0f, 0.0f), false);
    // The visible area is (8, 4, 100, 50) in the entry's own coordinates.
    const Matrix4x4f& m = device->GetBuiltinParamValues().GetMatrixParam(kShaderMatGUIClip);
    EXPECT_FLOAT_EQ(0.00875f, m.Get(0, 0));
    EXPECT_FLOAT_EQ(0.0175f, m.Get(1, 1));
    EXPECT_NEAR(-0.0075f, m.Get(0, 3), 1e-7f);
    EXPECT_NEAR(-0.0075f, m.Get(1, 3), 1e-7f);
    EXPECT_EQ(1.0f, m.Get(2, 3));
    EXPECT_EQ(0.0f, m.Get(2, 2));
    EXPECT_EQ(1.0f, m.Get(3, 3));
}

TEST_F(GUIClipOnDevice, OnlyARepaintTouchesTheDevice)
{
    event.type = InputEvent::kMouseDown;
    GUIClip::Begin(&event, InputEvent::kMouseDown);
    GUIClip::Push(&event, InputEvent::kMouseDown, Rectf(10.0f, 20.0f, 100.0f, 50.0f), Vector2f(0.0f, 0.0f),
                  Vector2f(0.0f, 0.0f), false);
    int viewport[4];
    device->GetViewport(viewport);
    EXPECT_EQ(1, viewport[0]);
    EXPECT_EQ(4, viewport[3]);
}
