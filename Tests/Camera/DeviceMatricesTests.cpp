/*
 * Checks that the device's matrices survive a save, a change and a restore, and that the pixel and
 * unit loaders set the expected projection. Each test has its own TestGfxDevice and compares with
 * a small tolerance.
 */
#include "Runtime/Camera/CameraUtil.h"
#include "Tests/GfxDevice/TestGfxDevice.h"

#include <gtest/gtest.h>

namespace
{

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

TEST(DeviceMatrices, RestoreBringsBackWhatSaveRead)
{
    TestGfxDevice device;
    // Two different translations, so that a mix-up of view and world would show.
    const Matrix4x4f view = Translation(1, 2, 3), world = Translation(4, 5, 6);
    Matrix4x4f projection;
    projection.SetPerspective(60, 1.5f, 0.3f, 100);
    device.SetViewMatrix(view.GetPtr());
    device.SetWorldMatrix(world.GetPtr());
    device.SetProjectionMatrix(projection.GetPtr());

    SavedDeviceMatrices saved;
    SaveDeviceMatrices(device, saved);
    LoadPixelMatrix(Rectf(0, 0, 320, 480), device, true, false);
    // Proves that the view really changed; otherwise the restore checks would pass without a
    // restore.
    ASSERT_FALSE(Matrix4x4f(device.GetViewMatrix()).NearlyEqual(view, 1e-6f));

    RestoreDeviceMatrices(device, saved);
    // Setting the view resets the world: restoring in the other order loses it.
    EXPECT_TRUE(Matrix4x4f(device.GetWorldMatrix()).NearlyEqual(world, 1e-6f));
    EXPECT_TRUE(Matrix4x4f(device.GetViewMatrix()).NearlyEqual(view, 1e-6f));
    EXPECT_TRUE(Matrix4x4f(device.GetProjectionMatrix()).NearlyEqual(projection, 1e-6f));
}

TEST(DeviceMatrices, PixelAndUnitMatricesOnADeviceWithoutHalfTexelOffsets)
{
    TestGfxDevice device;
    const Matrix4x4f view = Translation(7, 8, 9);
    device.SetViewMatrix(view.GetPtr());

    // Without setView the view stays.
    LoadPixelMatrix(Rectf(10, 20, 100, 50), device, false, true);
    EXPECT_TRUE(
        Matrix4x4f(device.GetProjectionMatrix()).NearlyEqual(MakePixelOrthoMatrix(Rectf(10, 20, 100, 50)), 1e-6f));
    EXPECT_TRUE(Matrix4x4f(device.GetViewMatrix()).NearlyEqual(view, 1e-6f));

    // Takes no flag for the view: it replaces the view with identity, so the (7, 8, 9) translation
    // kept above is gone afterwards.
    LoadUnitOrthoMatrix(device, -1.0f, 1.0f, false);
    Matrix4x4f unit;
    unit.SetOrtho(0, 1, 0, 1, -1, 1);
    EXPECT_TRUE(Matrix4x4f(device.GetProjectionMatrix()).NearlyEqual(unit, 1e-6f));
    EXPECT_TRUE(Matrix4x4f(device.GetViewMatrix()).NearlyEqual(Matrix4x4f::identity, 1e-6f));
}

} // namespace
