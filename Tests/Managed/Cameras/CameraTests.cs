using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Counts the render manager's "OnRenderObject" calls: one after each camera's
// render.
public class RenderObjectCounter : MonoBehaviour
{
    public int calls;

    void OnRenderObject()
    {
        calls++;
    }
}

// The camera calls of scripts: finding cameras, their pixel size and the
// conversions between screen, viewport and world space.
public class CameraTests
{
    private static Camera MakeCamera(string name)
    {
        GameObject gameObject = new GameObject(name);
        return (Camera)gameObject.AddComponent(typeof(Camera));
    }

    private static void DestroyAll(params Camera[] cameras)
    {
        foreach (Camera camera in cameras)
            Object.DestroyImmediate(camera.gameObject);
    }

    [Test]
    public void MainSkipsADisabledCameraForTheNextTaggedOne()
    {
        Camera first = MakeCamera("first main");
        Camera second = MakeCamera("second main");
        first.gameObject.tag = "MainCamera";
        second.gameObject.tag = "MainCamera";
        Check.True(Camera.main == first, "the first tagged camera");
        first.enabled = false;
        Check.True(Camera.main == second, "the next tagged camera");
        second.enabled = false;
        Check.True(Camera.main == null, "no enabled main camera");
        DestroyAll(first, second);
    }

    [Test]
    public void AllCamerasListsATextureCameraAfterEveryOnscreenOne()
    {
        int before = Camera.allCameras.Length;
        Camera textured = MakeCamera("textured");
        CameraTestCalls.SetDepth(textured, -10f);
        CameraTestCalls.SetNewTargetTexture(textured, 32, 32);
        Camera high = MakeCamera("high");
        CameraTestCalls.SetDepth(high, 10f);
        Camera low = MakeCamera("low");
        CameraTestCalls.SetDepth(low, -5f);

        Camera[] all = Camera.allCameras;
        Check.Equal(before + 3, all.Length, "listed cameras");
        Check.True(all[all.Length - 1] == textured, "the texture camera last");
        Check.True(Array.IndexOf(all, low) < Array.IndexOf(all, high), "on-screen cameras by depth");
        DestroyAll(textured, high, low);
    }

    [Test]
    public void ScreenPointToRayIgnoresZ()
    {
        Camera camera = MakeCamera("rays");
        camera.transform.position = new Vector3(1f, 2f, 3f);
        Ray near = camera.ScreenPointToRay(new Vector3(100f, 200f, 0f));
        Ray far = camera.ScreenPointToRay(new Vector3(100f, 200f, 55f));
        Check.Equal(near.origin, far.origin, "origin");
        Check.Equal(near.direction, far.direction, "direction");
        Check.Near(1.0, near.direction.magnitude, 1e-5, "a unit direction");
        // Through the middle of the screen the ray runs along the view axis.
        Ray centre = camera.ViewportPointToRay(new Vector3(0.5f, 0.5f, 9f));
        Check.Near(0.0, centre.direction.x, 1e-5, "x");
        Check.Near(0.0, centre.direction.y, 1e-5, "y");
        Check.Near(1.0, centre.direction.z, 1e-5, "z");
        DestroyAll(camera);
    }

    [Test]
    public void ScreenAndWorldPointsConvertBothWays()
    {
        Camera camera = MakeCamera("points");
        float width = CameraTestCalls.GetWindowWidth();
        float height = CameraTestCalls.GetWindowHeight();
        Vector3 world = camera.ScreenToWorldPoint(new Vector3(width / 2f, height / 2f, 10f));
        Check.Near(10.0, world.z, 1e-4, "10 in front");
        Vector3 screen = camera.WorldToScreenPoint(new Vector3(0f, 0f, 10f));
        Check.Near(width / 2f, screen.x, 1e-3, "x");
        Check.Near(height / 2f, screen.y, 1e-3, "y");
        Check.Near(10.0, screen.z, 1e-4, "z");
        DestroyAll(camera);
    }

    [Test]
    public void APixelSizeComesFromTheViewportAndIsZeroOffTheScreen()
    {
        Camera camera = MakeCamera("pixels");
        CameraTestCalls.SetViewport(camera, 0f, 0f, 0.5f, 0.25f);
        Check.Equal(CameraTestCalls.GetWindowWidth() * 0.5f, camera.pixelWidth, "half the width");
        Check.Equal(CameraTestCalls.GetWindowHeight() * 0.25f, camera.pixelHeight, "a quarter of the height");
        CameraTestCalls.SetViewport(camera, 1.5f, 0f, 0.5f, 1f);
        Check.Equal(0f, camera.pixelWidth, "off the screen");
        DestroyAll(camera);
    }

    [Test]
    public void ADestroyedCameraRaisesNullReference()
    {
        Camera camera = MakeCamera("doomed");
        Object.DestroyImmediate(camera.gameObject);
        Check.Throws<NullReferenceException>("", () => { float w = camera.pixelWidth; });
        Check.Throws<NullReferenceException>("", () => camera.ScreenPointToRay(Vector3.zero));
        Check.Throws<NullReferenceException>("", () => camera.WorldToScreenPoint(Vector3.zero));
    }

    [Test]
    public IEnumerator OnRenderObjectRunsAfterEachCameraWhileEnabled()
    {
        Camera first = MakeCamera("render first");
        Camera second = MakeCamera("render second");
        RenderObjectCounter counter = new GameObject("counter").AddComponent<RenderObjectCounter>();
        int cameras = Camera.allCameras.Length;
        yield return 1;
        Check.Equal(cameras, counter.calls, "one call per camera rendered");
        counter.enabled = false;
        yield return 1;
        Check.Equal(cameras, counter.calls, "none while disabled");
        Object.DestroyImmediate(counter.gameObject);
        DestroyAll(first, second);
    }
}
