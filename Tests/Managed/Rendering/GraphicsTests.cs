using System;
using System.Collections;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Draws a texture with Graphics.DrawTexture after its camera rendered, and
// counts the device's draws around it.
public class PostRenderDrawer : MonoBehaviour
{
    public Texture texture;
    public int drawsAdded = -1;

    void OnPostRender()
    {
        int before = RenderingTestCalls.DrawCallCount();
        GraphicsTests.Draw(new Rect(0f, 0f, 16f, 16f), texture, new Rect(0f, 0f, 1f, 1f), 0, 0, 0, 0,
                           GraphicsTests.kNeutral, null);
        drawsAdded = RenderingTestCalls.DrawCallCount() - before;
    }
}

// Graphics.DrawTexture, the global shader level of detail and the camera's
// managed members.
public class GraphicsTests
{
    // The GUI texture material doubles the vertex colour: half grey leaves
    // the texture as it is.
    public static readonly Color32 kNeutral = new Color32(128, 128, 128, 128);

    private static readonly Color32 kRed = new Color32(255, 0, 0, 255);
    private static readonly Color32 kGreen = new Color32(0, 255, 0, 255);
    private static readonly Color32 kBlue = new Color32(0, 0, 255, 255);
    private static readonly Color32 kYellow = new Color32(255, 255, 0, 255);

    // The request type and the call are the GUI's, internal to the engine module.
    private static readonly Type kRequest = typeof(Graphics).Assembly.GetType("VeltoEngine.DrawTextureRequest");
    private static readonly MethodInfo kDrawTexture =
        typeof(Graphics).GetMethod("DrawTexture", BindingFlags.NonPublic | BindingFlags.Static);

    public static void Draw(Rect screen, Texture texture, Rect source, int left, int right, int top, int bottom,
                            Color32 color, Material material)
    {
        object request = Activator.CreateInstance(kRequest);
        Set(request, "screenRect", screen);
        Set(request, "texture", texture);
        Set(request, "sourceRect", source);
        Set(request, "leftBorder", left);
        Set(request, "rightBorder", right);
        Set(request, "topBorder", top);
        Set(request, "bottomBorder", bottom);
        Set(request, "color", color);
        Set(request, "material", material);
        kDrawTexture.Invoke(null, new object[] { request });
    }

    private static void Set(object request, string field, object value)
    {
        kRequest.GetField(field, BindingFlags.Public | BindingFlags.Instance).SetValue(request, value);
    }

    // Pixels of a width x height texture, rows from the bottom.
    private static Texture2D MakeTexture(int width, int height, Func<int, int, Color32> pixel)
    {
        Color32[] pixels = new Color32[width * height];
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                pixels[y * width + x] = pixel(x, y);
        return RenderingTestCalls.NewTexture2D(width, height, pixels);
    }

    private static void CheckPixel(Color32 expected, int x, int y, string what)
    {
        Color32 read;
        RenderingTestCalls.ReadWindowPixel(x, y, out read);
        string text = what + " at (" + x + ", " + y + "): " + read.r + " " + read.g + " " + read.b;
        Check.True(Math.Abs(read.r - expected.r) < 24 && Math.Abs(read.g - expected.g) < 24 &&
                   Math.Abs(read.b - expected.b) < 24, text);
    }

    [Test]
    public void ANullTextureIsLoggedAndDrawsNothing()
    {
        ExpectLog.Entry(LogSeverity.Error, "DrawGUITexture: texture is null");
        int before = RenderingTestCalls.DrawCallCount();
        Draw(new Rect(0f, 0f, 10f, 10f), null, new Rect(0f, 0f, 1f, 1f), 0, 0, 0, 0, kNeutral, null);
        Check.Equal(before, RenderingTestCalls.DrawCallCount(), "draws");
    }

    [Test]
    public IEnumerator OnPostRenderDrawsOnceWithTheGUITextureMaterial()
    {
        Camera camera = (Camera)new GameObject("post render").AddComponent(typeof(Camera));
        PostRenderDrawer drawer = camera.gameObject.AddComponent<PostRenderDrawer>();
        drawer.texture = MakeTexture(4, 4, (x, y) => kRed);
        yield return 1;
        Check.Equal(1, drawer.drawsAdded, "draws added by one DrawTexture");
        Object.DestroyImmediate(camera.gameObject);
    }

    [Test]
    public void TheSourceRectPicksThePartOfTheTexture()
    {
        Texture2D halves = MakeTexture(16, 16, (x, y) => x < 8 ? kBlue : kYellow);
        RenderingTestCalls.LoadWindowPixelMatrix();
        Draw(new Rect(10f, 10f, 40f, 20f), halves, new Rect(0.5f, 0f, 0.5f, 1f), 0, 0, 0, 0, kNeutral, null);
        CheckPixel(kYellow, 13, 20, "left end");
        CheckPixel(kYellow, 30, 20, "middle");
        CheckPixel(kYellow, 46, 20, "right end");
        CheckPixel(new Color32(0, 0, 0, 255), 5, 20, "outside");
    }

    [Test]
    public void BordersKeepTheirPixelWidth()
    {
        // A red frame 8 pixels wide round a green middle.
        Texture2D framed = MakeTexture(32, 32, (x, y) => x < 8 || x >= 24 || y < 8 || y >= 24 ? kRed : kGreen);
        RenderingTestCalls.LoadWindowPixelMatrix();
        Draw(new Rect(10f, 50f, 100f, 40f), framed, new Rect(0f, 0f, 1f, 1f), 8, 8, 8, 8, kNeutral, null);
        CheckPixel(kRed, 13, 70, "left border");
        CheckPixel(kGreen, 22, 70, "just inside the left border");
        CheckPixel(kGreen, 98, 70, "just inside the right border");
        CheckPixel(kRed, 106, 70, "right border");
        CheckPixel(kRed, 60, 53, "top border");
        CheckPixel(kGreen, 60, 70, "middle");
        CheckPixel(kRed, 60, 86, "bottom border");
    }

    [Test]
    public void TheGlobalMaximumLODPicksDiffusesSubshader()
    {
        Shader.globalMaximumLOD = 100;
        Check.Equal(100, RenderingTestCalls.ActiveSubShaderLOD("Diffuse"), "the fallback's subshader");
        Shader.globalMaximumLOD = 300;
        Check.Equal(200, RenderingTestCalls.ActiveSubShaderLOD("Diffuse"), "its own subshader");
        Shader.globalMaximumLOD = 100;
    }

    [Test]
    public void MainCameraAliasIsMain()
    {
        Camera camera = (Camera)new GameObject("aliased").AddComponent(typeof(Camera));
        camera.gameObject.tag = "MainCamera";
        Check.True(Camera.main == camera, "main");
        Check.True(Camera.mainCameraAlias == camera, "alias");
        Object.DestroyImmediate(camera.gameObject);
        Check.True(Camera.mainCameraAlias == Camera.main, "alias without that camera");
    }

    [Test]
    public void ScreenAndWorldPointsAreInverseAndTheCentreRayLooksForward()
    {
        Camera camera = (Camera)new GameObject("turned").AddComponent(typeof(Camera));
        camera.transform.position = new Vector3(2f, -1f, 3f);
        camera.transform.rotation = Quaternion.Euler(10f, 30f, 5f);
        Vector3 p = camera.transform.position + camera.transform.forward * 7f + new Vector3(0.5f, -0.25f, 0f);
        Vector3 back = camera.ScreenToWorldPoint(camera.WorldToScreenPoint(p));
        Check.Near(p.x, back.x, 1e-4, "x");
        Check.Near(p.y, back.y, 1e-4, "y");
        Check.Near(p.z, back.z, 1e-4, "z");
        Ray centre = camera.ViewportPointToRay(new Vector3(0.5f, 0.5f, 0f));
        Vector3 forward = camera.transform.forward;
        Check.Near(forward.x, centre.direction.x, 1e-5, "direction x");
        Check.Near(forward.y, centre.direction.y, 1e-5, "direction y");
        Check.Near(forward.z, centre.direction.z, 1e-5, "direction z");
        Object.DestroyImmediate(camera.gameObject);
    }
}
