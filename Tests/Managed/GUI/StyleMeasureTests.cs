using System;
using System.Collections;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Styles measured and drawn through the native style operations, with the
// default font of the built-in resources.
public class StyleMeasureTests
{
    private static void SetPaddingPastTheSetters(GUIStyle style, int left, int right, int top, int bottom)
    {
        string[] fields = { "m_Left", "m_Right", "m_Top", "m_Bottom" };
        int[] values = { left, right, top, bottom };
        for (int i = 0; i < 4; i++)
            typeof(RectOffset).GetField(fields[i], BindingFlags.NonPublic | BindingFlags.Instance)
                .SetValue(style.padding, values[i]);
    }

    [Test]
    public void PaddingCopiedToTheRecordGrowsTheMeasuredSize()
    {
        GUIStyle plain = new GUIStyle();
        GUIStyle padded = new GUIStyle();
        SetPaddingPastTheSetters(padded, 4, 4, 2, 2);
        GUIReach.CallInstance(padded, "ApplyToCache");
        GUIContent content = new GUIContent("Hello");
        Vector2 size = plain.CalcSize(content);
        Check.True(size.x > 0f && size.y > 0f, "the text has a size");
        Check.Equal(size + new Vector2(8f, 4f), padded.CalcSize(content), "padded");
    }

    [Test]
    public void MeasuringUsesTheRecordAsItStandsAndCursorQueriesRefreshIt()
    {
        GUIStyle style = new GUIStyle();
        GUIContent content = new GUIContent("Hello");
        Vector2 before = style.CalcSize(content);
        SetPaddingPastTheSetters(style, 10, 0, 0, 0);
        Check.Equal(before, style.CalcSize(content), "no refresh before CalcSize");
        Check.Equal(0f, style.GetCursorPixelPosition(new Rect(0f, 0f, 200f, 40f), content, 0).x - 10f, "cursor at the padding");
        Check.Equal(before + new Vector2(10f, 0f), style.CalcSize(content), "refreshed by the cursor query");
    }

    [Test]
    public void TheLineHeightRoundsTiesToEven()
    {
        GUIStyle style = new GUIStyle();
        style.font = GUIBindingTestCalls.MakeFontWithLineSpacing(12.5f);
        GUIReach.CallInstance(style, "ApplyToCache");
        Check.Equal(12f, style.lineHeight, "12.5");
        style.font = GUIBindingTestCalls.MakeFontWithLineSpacing(13.5f);
        GUIReach.CallInstance(style, "ApplyToCache");
        Check.Equal(14f, style.lineHeight, "13.5");
    }

    private const int kHover = 1, kActive = 2, kFocus = 8;

    // Flags of a control with id 3 at (0, 0, 100, 10), wider than the clip
    // rectangle at (100, 100, 50, 50), for a current mouse-down event at the
    // point (in the clip rectangle's coordinates).
    private static int Flags(string which, float x, float y, bool guiEnabled, int hot, int keyboard)
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(0, 0, 0, x + 100f, y + 100f);
        GUIReach.BeginClip(evt, new Rect(100f, 100f, 50f, 50f));
        Event.current = evt;
        GUI.enabled = guiEnabled;
        GUIUtility.hotControl = hot;
        GUIUtility.keyboardControl = keyboard;
        try
        {
            return (int)GUIReach.CallStatic(typeof(GUIStyle), which, new Rect(0f, 0f, 100f, 10f), 3);
        }
        finally
        {
            Event.current = null;
            GUI.enabled = true;
            GUIUtility.hotControl = 0;
            GUIUtility.keyboardControl = 0;
            GUIReach.EndClip(evt);
        }
    }

    [Test]
    public void DrawAndTextSelectionTakeTheirFlagsDifferently()
    {
        // flags, mouse x and y (in the clip rectangle), GUI enabled, hot, keyboard: draw, selection
        object[][] cases = {
            new object[] { 5f, 5f, true, 0, 0, kHover, kHover },
            new object[] { 5f, 5f, true, 3, 3, kHover | kActive | kFocus, kHover | kActive | kFocus },
            new object[] { 5f, 5f, true, 9, 0, 0, kHover },
            new object[] { 5f, 20f, true, 3, 0, 0, kActive },
            new object[] { 5f, 5f, false, 3, 3, kHover, kHover | kActive | kFocus },
            // The mouse outside the clip rectangle but inside the control's.
            new object[] { 60f, 5f, true, 3, 0, kActive, kHover | kActive },
            new object[] { 60f, 5f, true, 0, 0, 0, kHover },
        };
        foreach (object[] c in cases)
        {
            string what = "mouse " + c[0] + "," + c[1] + " enabled " + c[2] + " hot " + c[3] + " keyboard " + c[4];
            Check.Equal((int)c[5], Flags("InteractionFlags", (float)c[0], (float)c[1], (bool)c[2], (int)c[3], (int)c[4]),
                        "draw: " + what);
            Check.Equal((int)c[6], Flags("SelectionFlags", (float)c[0], (float)c[1], (bool)c[2], (int)c[3], (int)c[4]),
                        "selection: " + what);
        }
    }

    private static Color CursorColor(GUISettings settings)
    {
        return (Color)GUIReach.CallStatic(typeof(GUIStyle), "CursorColorNow", settings);
    }

    // Frames until the time since the last press lies in [from, to).
    private static IEnumerator WaitSincePress(float from, float to)
    {
        for (int frame = 0; frame < 10000; ++frame)
        {
            float since = Time.realtimeSinceStartup - (float)GUIReach.CallStatic(typeof(GUIStyle), "Internal_GetCursorFlashOffset");
            if (since >= from && since < to)
                yield break;
            if (since >= to)
                Check.Fail("the clock stepped past [" + from + ", " + to + ")");
            yield return null;
        }
        Check.Fail("the clock never reached " + from);
    }

    [Test]
    public IEnumerator TheCursorFlashesFromTheLastPressOnTheSteppedClock()
    {
        TestCalls.QueueGUIEvent(0, 5f, 5f, 0f, 0f, 0, 0, 1, '\0', 0);
        yield return 1;
        GUISettings flashing = new GUISettings();
        flashing.cursorColor = new Color(0.25f, 0.5f, 0.75f, 1f);
        GUISettings steady = new GUISettings();
        steady.cursorColor = flashing.cursorColor;
        steady.cursorFlashSpeed = 0f;
        Color transparent = new Color(0f, 0f, 0f, 0f);

        IEnumerator wait = WaitSincePress(0.4f, 0.6f);
        while (wait.MoveNext())
            yield return wait.Current;
        Check.Equal(flashing.cursorColor, CursorColor(flashing), "0.5 s after the press");
        Check.Equal(steady.cursorColor, CursorColor(steady), "speed 0 at 0.5 s");

        wait = WaitSincePress(1.4f, 1.6f);
        while (wait.MoveNext())
            yield return wait.Current;
        Check.Equal(transparent, CursorColor(flashing), "1.5 s after the press");
        Check.Equal(steady.cursorColor, CursorColor(steady), "speed 0 at 1.5 s");
    }
}
