using System;
using System.Collections;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The GUI state and the simple controls, in passes the test runs itself.
public class GUIControlTests
{
    private const int kMouseDown = 0;
    private const int kMouseUp = 1;
    private const int kMouseMove = 2;
    private const int kRepaint = 7;
    private const int kIgnore = 11;
    private const int kUsed = 12;
    private static readonly Color kWhite = new Color(1f, 1f, 1f, 1f);
    private static readonly Rect kButton = new Rect(10f, 10f, 100f, 40f);

    [Test]
    public void TheStateStartsFromItsDefaults()
    {
        Check.Equal("", GUI.tooltip, "tooltip");
        Check.True(GUI.enabled, "enabled");
        Check.Equal(kWhite, GUI.color, "color");
        Check.Equal(kWhite, GUI.backgroundColor, "background");
        Check.Equal(kWhite, GUI.contentColor, "content");
        Check.False(GUI.changed, "changed");
        Check.Equal(-1, (int)GUIDirect.Static(typeof(GUI), "s_FocusedWindow"), "focused window");
    }

    [Test]
    public void TheScriptTooltipSurvivesTheResetAndAHoveredLabelWins()
    {
        GUIDirect.Begin(kRepaint, 20f, 20f);
        try
        {
            GUI.tooltip = "x";
            GUIDirect.Call(typeof(GUI), "ResetSettings");
            Check.Equal("x", GUI.tooltip, "after the reset");
            GUI.tooltip = "script";
            GUI.Label(new Rect(10f, 10f, 50f, 50f), new GUIContent("label", "t"));
            Check.Equal("t", GUI.tooltip, "hovered label");
            GUI.tooltip = "";
            GUI.Label(new Rect(100f, 100f, 50f, 50f), new GUIContent("far", "u"));
            Check.Equal("", GUI.tooltip, "a label not hovered");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    [Test]
    public void ADestroyedSkinMakesTheDefaultCurrent()
    {
        GUIBindingTestCalls.EnsureScriptFor(typeof(GUISkin));
        GUISkin doomed = new GUISkin();
        Object.DestroyImmediate(doomed);
        GUIDirect.Begin(kRepaint, 0f, 0f);
        try
        {
            GUISkin defaultSkin = (GUISkin)GUIDirect.Call(typeof(GUIUtility), "GetDefaultSkin");
            Check.True(defaultSkin != null, "a default skin");
            GUI.skin = doomed;
            Check.True(ReferenceEquals(defaultSkin, GUI.skin), "the default skin is current");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    [Test]
    public void EachColourSetterPushesAllThree()
    {
        Color red = new Color(1f, 0f, 0f, 1f);
        Color green = new Color(0f, 1f, 0f, 1f);
        Color blue = new Color(0f, 0f, 1f, 1f);
        GUIDirect.Begin(kRepaint, 0f, 0f);
        try
        {
            Color c, b, t;
            GUI.color = red;
            GUIPassTestCalls.GetNativeGUIColors(out c, out b, out t);
            Check.Equal(red, c, "color");
            Check.Equal(kWhite, b, "background untouched");
            GUI.backgroundColor = green;
            GUI.contentColor = blue;
            GUIPassTestCalls.GetNativeGUIColors(out c, out b, out t);
            Check.Equal(red, c, "color kept");
            Check.Equal(green, b, "background");
            Check.Equal(blue, t, "content");
            GUI.enabled = false;
            Check.False(GUIPassTestCalls.GetNativeGUIEnabled(), "enabled pushed");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    [Test]
    public void ContentChangedAndChangedAreOneFlag()
    {
        GUI.contentChanged = true;
        Check.True(GUI.changed, "set through contentChanged");
        GUI.changed = false;
        Check.False(GUI.contentChanged, "cleared through changed");
    }

    [Test]
    public void AMatrixThatCannotBeInvertedIsNotKept()
    {
        GUIDirect.Begin(kRepaint, 0f, 0f);
        try
        {
            ExpectLog.Entry(LogSeverity.Error, "Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to " +
                                                   "be invertible. Did you scale by 0 on Z-axis?");
            GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(1f, 1f, 0f));
            Check.Equal(Matrix4x4.identity, GUI.matrix, "previous matrix kept");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    // One pass of a single event over a button; its result and the event's type after it.
    private static bool ButtonPass(int type, float x, float y, out int typeAfter)
    {
        Event evt = GUIDirect.Begin(type, x, y);
        try
        {
            bool result = GUI.Button(kButton, "b");
            typeAfter = evt.type;
            return result;
        }
        finally
        {
            GUIDirect.End();
        }
    }

    [Test]
    public void AButtonReleasedOutsideIsNotClicked()
    {
        int after;
        Check.False(ButtonPass(kMouseDown, 20f, 20f, out after), "press");
        Check.Equal(kUsed, after, "press used");
        Check.True(GUIUtility.hotControl != 0, "hot while pressed");
        Check.False(ButtonPass(kMouseUp, 300f, 300f, out after), "release outside");
        Check.Equal(kUsed, after, "release used");
        Check.Equal(0, GUIUtility.hotControl, "released");

        ButtonPass(kMouseDown, 20f, 20f, out after);
        Check.True(ButtonPass(kMouseUp, 20f, 20f, out after), "release inside clicks");
        Check.False(GUI.changed, "a button never sets changed");
    }

    [Test]
    public void WithAnotherControlHotAButtonInAVisibleClipStillTakesAPress()
    {
        GUIUtility.hotControl = 99999;
        Event evt = GUIDirect.Begin(kMouseDown, 20f, 20f);
        try
        {
            GUI.Button(kButton, "b");
            Check.Equal(kUsed, evt.type, "used");
            Check.True(GUIUtility.hotControl != 99999, "took the hot control");
        }
        finally
        {
            GUIDirect.End();
        }

        GUIUtility.hotControl = 99999;
        evt = GUIDirect.Begin(kMouseDown, 20f, 20f);
        try
        {
            // A group far off the screen: its clip rectangle shows nothing.
            GUI.BeginGroup(new Rect(5000f, 5000f, 10f, 10f));
            int id = GUIUtility.GetControlID(FocusType.Native);
            Check.Equal(kIgnore, evt.GetTypeForControl(id + 1), "ignore in an invisible clip");
            GUI.Button(kButton, "b");
            Check.Equal(99999, GUIUtility.hotControl, "kept by the other control");
            GUI.EndGroup();
        }
        finally
        {
            GUIDirect.End();
        }
        GUIUtility.hotControl = 0;
    }

    [Test]
    public void ARepeatButtonIsTrueOnEachRepaintWhileHeld()
    {
        // (event type, x, expected result)
        float inside = 20f, outside = 300f;
        object[,] steps = { { kMouseDown, inside, false }, { kRepaint, inside, true }, { kRepaint, inside, true },
                            { kRepaint, outside, false }, { kMouseUp, inside, true }, { kRepaint, inside, false } };
        for (int i = 0; i < steps.GetLength(0); i++)
        {
            GUIDirect.Begin((int)steps[i, 0], (float)steps[i, 1], 20f);
            try
            {
                Check.Equal((bool)steps[i, 2], GUI.RepeatButton(kButton, "r"), "step " + i);
            }
            finally
            {
                GUIDirect.End();
            }
        }
    }

    private static bool TogglePass(int type, float x, bool value)
    {
        GUIDirect.Begin(type, x, 20f);
        try
        {
            return GUI.Toggle(kButton, value, "t");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    [Test]
    public void AToggleFlipsOnlyWhenReleasedInside()
    {
        Check.False(TogglePass(kMouseDown, 20f, false), "press keeps the value");
        GUI.changed = false;
        Check.True(TogglePass(kMouseUp, 20f, false), "release inside flips");
        // BeginGUI clears changed: read it through the toggle's own pass.
        GUIDirect.Begin(kMouseDown, 20f, 20f);
        GUI.Toggle(kButton, true, "t");
        GUIDirect.End();
        GUIDirect.Begin(kMouseUp, 20f, 20f);
        try
        {
            Check.False(GUI.Toggle(kButton, true, "t"), "flipped");
            Check.True(GUI.changed, "changed set");
        }
        finally
        {
            GUIDirect.End();
        }

        TogglePass(kMouseDown, 20f, true);
        GUIDirect.Begin(kMouseUp, 300f, 20f);
        try
        {
            Check.True(GUI.Toggle(kButton, true, "t"), "released outside keeps the value");
            Check.False(GUI.changed, "no change");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    // The mouse-used flag is kept only in the frame's repaint pass, so the
    // group runs there, under the last mouse position.
    [Test]
    public IEnumerator AGroupWithoutContentOrStyleClipsButClaimsNoMouse()
    {
        Vector2 inside = Vector2.zero, after = Vector2.zero;
        bool used = true, ran = false;
        // Layout behaviours run in the repaint walk, where the flag is kept.
        GUIPassProbe probe = new GameObject("group").AddComponent<GUIPassProbe>();
        probe.useGUILayout = true;
        probe.onGUI = p => {
            Event evt = Event.current;
            if (evt.type != kRepaint)
                return;
            GUIUtility.mouseUsed = false;
            GUI.BeginGroup(new Rect(10f, 10f, 100f, 100f));
            inside = evt.mousePosition;
            GUI.EndGroup();
            used = GUIUtility.mouseUsed;
            after = evt.mousePosition;
            ran = true;
        };
        TestCalls.QueueGUIEvent(kMouseMove, 30f, 40f, 0f, 0f, 0, 0, 0, '\0', 0);
        yield return 1;
        Object.DestroyImmediate(probe.gameObject);
        Check.True(ran, "a repaint ran");
        Check.Equal(new Vector2(20f, 30f), inside, "contents use the group's coordinates");
        Check.False(used, "no mouse claimed");
        Check.Equal(new Vector2(30f, 40f), after, "back after the group");
    }

    [Test]
    public void DrawTextureWithoutAnImage()
    {
        GUIDirect.Begin(kRepaint, 0f, 0f);
        try
        {
            Rect r = new Rect(0f, 0f, 10f, 10f);
            Check.Throws<NullReferenceException>("Object reference not set to an instance of an object",
                                                 () => GUI.DrawTexture(r, null, 0, true, 0f));
            ExpectLog.Entry(LogSeverity.Error, "DrawGUITexture: texture is null");
            GUI.DrawTexture(r, null, 0, true, 1f);
        }
        finally
        {
            GUIDirect.End();
        }
    }

    [Test]
    public void TheScaleModesPlaceTheImage()
    {
        // (mode, image aspect, rectangle; screen rectangle, source rectangle), or no drawing at all.
        object[,] cases = {
            { 1, 2f, new Rect(0f, 0f, 100f, 100f), new Rect(0f, 0f, 100f, 100f), new Rect(0.25f, 0f, 0.5f, 1f) },
            { 1, 0.5f, new Rect(0f, 0f, 100f, 100f), new Rect(0f, 0f, 100f, 100f), new Rect(0f, 0.25f, 1f, 0.5f) },
            { 2, 0.5f, new Rect(0f, 0f, 100f, 100f), new Rect(25f, 0f, 50f, 100f), new Rect(0f, 0f, 1f, 1f) },
            { 2, 2f, new Rect(0f, 0f, 100f, 100f), new Rect(0f, 25f, 100f, 50f), new Rect(0f, 0f, 1f, 1f) },
            { 0, 2f, new Rect(5f, 5f, 10f, 20f), new Rect(5f, 5f, 10f, 20f), new Rect(0f, 0f, 1f, 1f) },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            object[] args = { cases[i, 2], cases[i, 0], cases[i, 1], new Rect(), new Rect() };
            Check.True((bool)typeof(GUI).GetMethod("CalculateScaledTextureRects",
                                                   System.Reflection.BindingFlags.NonPublic |
                                                       System.Reflection.BindingFlags.Static)
                           .Invoke(null, args),
                       "case " + i + " draws");
            Check.Equal((Rect)cases[i, 3], (Rect)args[3], "case " + i + " screen");
            Check.Equal((Rect)cases[i, 4], (Rect)args[4], "case " + i + " source");
        }
        object[] unknown = { new Rect(0f, 0f, 1f, 1f), 3, 1f, new Rect(), new Rect() };
        Check.False((bool)typeof(GUI).GetMethod("CalculateScaledTextureRects",
                                                System.Reflection.BindingFlags.NonPublic |
                                                    System.Reflection.BindingFlags.Static)
                        .Invoke(null, unknown),
                    "mode 3 draws nothing");
    }
    // Within what the blend's rounding leaves.
    private static void CheckColour(Color32 expected, Color32 read, string what)
    {
        Check.True(Math.Abs(read.r - expected.r) < 24 && Math.Abs(read.g - expected.g) < 24 &&
                       Math.Abs(read.b - expected.b) < 24,
                   what + ": expected " + expected.r + " " + expected.g + " " + expected.b + " but read " + read.r +
                       " " + read.g + " " + read.b);
    }

    private static Texture2D Sized(int width, int height, Color32 colour)
    {
        Color32[] pixels = new Color32[width * height];
        for (int i = 0; i < pixels.Length; i++)
            pixels[i] = colour;
        return RenderingTestCalls.NewTexture2D(width, height, pixels);
    }

    [Test]
    public void TheScaleModesReachTheTextureDrawing()
    {
        Texture2D wide = Sized(32, 16, new Color32(255, 0, 0, 255));
        Texture2D tall = Sized(16, 32, new Color32(0, 255, 0, 255));
        Rect square = new Rect(0f, 0f, 100f, 100f);
        Rect screen, source;
        GUIDirect.Begin(kRepaint, 0f, 0f);
        try
        {
            GUIPassTestCalls.TakeDrawTextureRequests(out screen, out source);
            GUI.DrawTexture(square, wide, 1);
            Check.Equal(1, GUIPassTestCalls.TakeDrawTextureRequests(out screen, out source), "mode 1 draws once");
            Check.Equal(square, screen, "mode 1 fills the rectangle");
            Check.Equal(new Rect(0.25f, 0f, 0.5f, 1f), source, "mode 1 crops the wide image's sides");
            GUI.DrawTexture(square, tall, 2);
            Check.Equal(1, GUIPassTestCalls.TakeDrawTextureRequests(out screen, out source), "mode 2 draws once");
            Check.Equal(new Rect(25f, 0f, 50f, 100f), screen, "mode 2 fits the tall image");
            Check.Equal(new Rect(0f, 0f, 1f, 1f), source, "mode 2 shows all of it");
            GUI.DrawTexture(square, tall, 3);
            Check.Equal(0, GUIPassTestCalls.TakeDrawTextureRequests(out screen, out source), "mode 3 draws nothing");
        }
        finally
        {
            GUIDirect.End();
        }
    }

    // The mouse-used flag is kept only in the frame's repaint, so the style
    // draws there, and the pixel under the mouse tells the state it drew.
    [Test]
    public IEnumerator AStyleDrawnWhileAnotherControlIsHotIsPlainButClaimsTheMouse()
    {
        Color32 normal = new Color32(200, 0, 0, 255), hover = new Color32(0, 200, 0, 255),
                active = new Color32(0, 0, 200, 255);
        GUIStyle style = new GUIStyle();
        style.normal.background = Sized(4, 4, normal);
        style.hover.background = Sized(4, 4, hover);
        style.active.background = Sized(4, 4, active);
        // The backgrounds reach the native style with its next copy.
        typeof(GUIStyle).GetMethod("ApplyToCache", BindingFlags.NonPublic | BindingFlags.Instance).Invoke(style, null);
        Rect rect = new Rect(20f, 20f, 60f, 40f);
        Color32 whileOtherHot = new Color32(), whileItsOwnHot = new Color32();
        bool used = false, ran = false;
        GUIPassProbe probe = new GameObject("style").AddComponent<GUIPassProbe>();
        probe.useGUILayout = true;
        probe.onGUI = p => {
            if (Event.current.type != kRepaint)
                return;
            int id = GUIUtility.GetControlID(FocusType.Native);
            int row = Screen.height - 1 - 40;
            GUIUtility.mouseUsed = false;
            GUIUtility.hotControl = id + 1000;
            style.Draw(rect, GUIContent.none, id);
            used = GUIUtility.mouseUsed;
            RenderingTestCalls.ReadWindowPixel(30, row, out whileOtherHot);
            GUIUtility.hotControl = id;
            style.Draw(rect, GUIContent.none, id);
            RenderingTestCalls.ReadWindowPixel(30, row, out whileItsOwnHot);
            GUIUtility.hotControl = 0;
            ran = true;
        };
        TestCalls.QueueGUIEvent(kMouseMove, 30f, 40f, 0f, 0f, 0, 0, 0, '\0', 0);
        yield return 1;
        Object.DestroyImmediate(probe.gameObject);
        Check.True(ran, "a repaint ran");
        Check.True(used, "the mouse counts as used over the style");
        CheckColour(normal, whileOtherHot, "neither hover nor active");
        CheckColour(active, whileItsOwnHot, "its own press shows");
    }
}
