using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Passes of one event that the tests run themselves, on the in-game windows' id list.
public static class ScrollPass
{
    public static IDList List
    {
        get { return (IDList)GUIReach.CallStatic(typeof(GUIUtility), "GetInGameWindowsIDList"); }
    }

    public static Event Begin(int type, float x, float y)
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, 0, 0, x, y);
        GUIUtility.BeginGUI(evt, 0, 1, false, List);
        return evt;
    }

    public static void End()
    {
        // A view a failed test left open would leak into the next test.
        Stack views = (Stack)GUIReach.GetStatic(typeof(GUI), "s_ScrollViewStates");
        int open = views.Count;
        views.Clear();
        GUIUtility.EndGUI(false, false, List);
        Check.Equal(0, open, "scroll views left open");
    }

    public static object TopView()
    {
        return GUIReach.CallStatic(typeof(GUI), "TopScrollView");
    }
}

// Scroll views: the bar decisions, the ids, the wheel, scrolling to a
// rectangle and the failures.
public class GUIScrollViewTests
{
    private const int kMouseDown = 0;
    private const int kMouseUp = 1;
    private const int kKeyDown = 4;
    private const int kScrollWheel = 6;
    private const int kRepaint = 7;
    private const int kLayout = 8;
    private const int kIgnore = 11;
    private const int kUsed = 12;
    private static readonly Rect kPosition = new Rect(10f, 20f, 200f, 200f);

    // The room each bar takes from the clip area (the game skin's).
    private static float HorizontalRoom()
    {
        GUIStyle hs = GUI.skin.horizontalScrollbar;
        return hs.fixedHeight + hs.margin.top;
    }

    private static float VerticalRoom()
    {
        GUIStyle vs = GUI.skin.verticalScrollbar;
        return vs.fixedWidth + vs.margin.left;
    }

    // One pass of one event over a scroll view in kPosition; what the begin returned.
    private static Vector2 BeginEnd(int type, Vector2 scroll, Rect view)
    {
        ScrollPass.Begin(type, 0f, 0f);
        try
        {
            Vector2 result = GUI.BeginScrollView(kPosition, scroll, view);
            GUI.EndScrollView();
            return result;
        }
        finally
        {
            ScrollPass.End();
        }
    }

    // A bar the view does not get forces its axis to 0; one it gets keeps
    // the passed position (well inside the range here).
    [Test]
    public void TheBarsComeWhenTheViewDoesNotFit()
    {
        ScrollPass.Begin(kRepaint, 0f, 0f);
        float h = HorizontalRoom(), v = VerticalRoom();
        ScrollPass.End();
        Check.True(h > 0f && v > 0f, "the skin's bars take room");
        Vector2 passed = new Vector2(5f, 6f);
        // (view width, view height, x kept, y kept)
        object[,] cases = {
            { 100f, 100f, false, false },
            // Only wider: the horizontal bar; its room still leaves the height.
            { 300f, 100f, true, false },
            // Wider, and the horizontal bar's room makes it too low.
            { 300f, 200f - h + 10f, true, true },
            // Only higher, but the vertical bar's room makes it too wide (the second look).
            { 200f - v + 10f, 300f, true, true },
            { 200f - v + 10f, 200f, false, false },
            { 100f, 300f, false, true },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            Rect view = new Rect(0f, 0f, (float)cases[i, 0], (float)cases[i, 1]);
            Vector2 expected = new Vector2((bool)cases[i, 2] ? 5f : 0f, (bool)cases[i, 3] ? 6f : 0f);
            foreach (int type in new int[] { kRepaint, kMouseDown, kIgnore })
                Check.Equal(expected, BeginEnd(type, passed, view), "case " + i + " in event " + type);
            // Layout and used events neither measure nor clamp.
            foreach (int type in new int[] { kLayout, kUsed })
                Check.Equal(passed, BeginEnd(type, passed, view), "case " + i + " in event " + type);
        }
    }

    [Test]
    public void WithoutAHorizontalStyleAWideViewStaysAtTheLeft()
    {
        ScrollPass.Begin(kRepaint, 0f, 0f);
        try
        {
            Vector2 result = GUI.BeginScrollView(kPosition, new Vector2(30f, 40f), new Rect(0f, 0f, 400f, 400f),
                                                 GUIStyle.none, GUI.skin.verticalScrollbar);
            GUI.EndScrollView();
            Check.Equal(new Vector2(0f, 40f), result, "x forced to 0, y scrolls");
        }
        finally
        {
            ScrollPass.End();
        }
    }

    // The ids controls after the view get in each event; a bar shown in
    // some events only must not shift them. Those after it ask with the
    // hints the bars take, which would find a bar's entry otherwise.
    [Test]
    public void IdsAfterAScrollViewAgreeAcrossEvents()
    {
        int sliderHint = (int)GUIReach.GetStatic(typeof(GUI), "s_SliderHash");
        int repeatHint = (int)GUIReach.GetStatic(typeof(GUI), "s_RepeatButtonHash");
        Rect[] views = { new Rect(0f, 0f, 100f, 100f), new Rect(0f, 0f, 300f, 100f), new Rect(0f, 0f, 300f, 300f) };
        foreach (Rect view in views)
        {
            List<string> seen = new List<string>();
            foreach (int type in new int[] { kLayout, kRepaint, kMouseDown, kLayout })
            {
                ScrollPass.Begin(type, 0f, 0f);
                try
                {
                    GUI.BeginScrollView(kPosition, Vector2.zero, view);
                    int inside = GUIUtility.GetControlID(repeatHint, FocusType.Passive);
                    GUI.EndScrollView();
                    int slider = GUIUtility.GetControlID(sliderHint, FocusType.Passive);
                    int repeat = GUIUtility.GetControlID(repeatHint, FocusType.Passive);
                    seen.Add(inside + "," + slider + "," + repeat);
                }
                finally
                {
                    ScrollPass.End();
                }
            }
            for (int i = 1; i < seen.Count; i++)
                Check.Equal(seen[0], seen[i], "view " + view.width + "x" + view.height + ", pass " + i);
        }
    }

    // Runs one wheel event at the mouse position over a tall view; whether
    // it was used, and what the next begin returns.
    private static Vector2 Wheel(float mouseX, float mouseY, out bool used)
    {
        Rect view = new Rect(0f, 0f, 100f, 1000f);
        Vector2 start = new Vector2(0f, 100f);
        Event evt = ScrollPass.Begin(kScrollWheel, mouseX, mouseY);
        try
        {
            GUIReach.SetField(evt, "m_Delta", new Vector2(0f, 3f));
            Check.Equal(start, GUI.BeginScrollView(kPosition, start, view), "the wheel's own pass");
            GUI.EndScrollView();
            used = evt.type == kUsed;
        }
        finally
        {
            ScrollPass.End();
        }
        ScrollPass.Begin(kRepaint, 0f, 0f);
        try
        {
            Vector2 next = GUI.BeginScrollView(kPosition, start, view);
            GUI.EndScrollView();
            return next;
        }
        finally
        {
            ScrollPass.End();
        }
    }

    [Test]
    public void TheWheelOverTheViewScrollsItAtTheNextBegin()
    {
        bool used;
        Check.Equal(new Vector2(0f, 160f), Wheel(50f, 50f, out used), "over the view: 3 x 20 more");
        Check.True(used, "the wheel event is used");
        Check.Equal(new Vector2(0f, 100f), Wheel(250f, 50f, out used), "beside the view: unchanged");
        Check.False(used, "the wheel event is left");
    }

    // (visible rectangle, scroll position, target; scroll position after)
    [Test]
    public void ScrollingToARectangleMovesJustEnoughOnEachAxis()
    {
        Rect visible = new Rect(0f, 0f, 100f, 50f);
        object[,] cases = {
            { new Vector2(0f, 0f), new Rect(10f, 10f, 20f, 20f), new Vector2(0f, 0f) },
            { new Vector2(0f, 0f), new Rect(150f, 10f, 20f, 20f), new Vector2(70f, 0f) },
            { new Vector2(0f, 0f), new Rect(10f, 200f, 20f, 30f), new Vector2(0f, 180f) },
            { new Vector2(80f, 90f), new Rect(30f, 40f, 20f, 20f), new Vector2(30f, 40f) },
            { new Vector2(80f, 90f), new Rect(150f, 140f, 20f, 20f), new Vector2(80f, 110f) },
            // Larger than the visible part: the far edge, then the near one wins.
            { new Vector2(0f, 0f), new Rect(-10f, 0f, 200f, 10f), new Vector2(80f, 0f) },
        };
        Type stateType = GUIReach.EngineType("GUIScrollViewState");
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            object state = Activator.CreateInstance(stateType, true);
            GUIReach.SetField(state, "visibleRect", visible);
            GUIReach.SetField(state, "scrollPosition", cases[i, 0]);
            GUIReach.CallInstance(state, "ScrollTo", cases[i, 1]);
            Check.Equal((Vector2)cases[i, 2], (Vector2)GUIReach.GetField(state, "scrollPosition"), "case " + i);
            Check.True((bool)GUIReach.GetField(state, "apply"), "case " + i + " applies at the next begin");
            Check.False((bool)GUIReach.GetField(state, "hasScrollTo"), "case " + i + " scroll-to over");
            Check.Equal((Rect)cases[i, 1], (Rect)GUIReach.GetField(state, "scrollToRect"), "case " + i + " target");
        }
    }

    // An inner view inside an outer one, a group inside the inner view; the
    // inner one takes the scroll, in its own view coordinates.
    [Test]
    public void ScrollToFromANestedViewScrollsTheInnermost()
    {
        Rect outerView = new Rect(0f, 0f, 150f, 600f);
        Rect innerPosition = new Rect(20f, 300f, 120f, 100f);
        Rect innerView = new Rect(0f, 0f, 80f, 500f);
        Vector2 outerScroll = new Vector2(0f, 250f);
        Vector2 inner = Vector2.zero, outer = Vector2.zero;
        float visibleHeight = 0f;
        for (int pass = 0; pass < 2; pass++)
        {
            ScrollPass.Begin(kRepaint, 0f, 0f);
            try
            {
                outer = GUI.BeginScrollView(kPosition, outerScroll, outerView);
                inner = GUI.BeginScrollView(innerPosition, Vector2.zero, innerView);
                visibleHeight = innerPosition.height - GUI.skin.horizontalScrollbar.fixedHeight +
                                GUI.skin.horizontalScrollbar.margin.top;
                GUI.BeginGroup(new Rect(5f, 7f, 70f, 490f));
                if (pass == 0)
                    GUI.ScrollTo(new Rect(0f, 300f, 20f, 40f));
                GUI.EndGroup();
                GUI.EndScrollView();
                GUI.EndScrollView();
            }
            finally
            {
                ScrollPass.End();
            }
        }
        Check.Equal(outerScroll, outer, "the outer view stays");
        Check.Equal(new Vector2(0f, 347f - visibleHeight), inner, "the inner view shows the rectangle's bottom");
    }

    // Two keyboard-focusable controls in a view, the second far below its
    // visible part; moving the focus onto it scrolls the view, also when the
    // controls sit in a group inside the view (their rectangles in the
    // group's coordinates).
    [Test]
    public void MovingKeyboardFocusBelowTheVisiblePartScrollsTheView()
    {
        Rect view = new Rect(0f, 0f, 100f, 600f);
        Rect near = new Rect(0f, 10f, 80f, 20f);
        Rect far = new Rect(0f, 400f, 80f, 20f);
        foreach (float groupY in new float[] { 0f, 50f })
        {
            int[] ids = new int[2];
            Vector2 scroll = Vector2.zero;
            float visibleHeight = 0f;
            GUIUtility.Internal_SetKeyboardControl(0);
            for (int pass = 0; pass < 3; pass++)
            {
                ScrollPass.Begin(pass == 1 ? kKeyDown : kRepaint, 0f, 0f);
                try
                {
                    scroll = GUI.BeginScrollView(kPosition, scroll, view);
                    GUIStyle hs = GUI.skin.horizontalScrollbar;
                    visibleHeight = kPosition.height - hs.fixedHeight + hs.margin.top;
                    if (groupY != 0f)
                        GUI.BeginGroup(new Rect(0f, groupY, view.width, view.height - groupY));
                    ids[0] = GUIUtility.GetControlID(FocusType.Keyboard, near);
                    ids[1] = GUIUtility.GetControlID(FocusType.Keyboard, far);
                    if (groupY != 0f)
                        GUI.EndGroup();
                    if (pass == 0)
                        GUIUtility.Internal_SetKeyboardControl(ids[0]);
                    if (pass == 1)
                        GUIReach.CallStatic(typeof(GUIUtility), "MoveKeyboardFocus", true);
                    GUI.EndScrollView();
                }
                finally
                {
                    ScrollPass.End();
                }
            }
            GUIUtility.Internal_SetKeyboardControl(0);
            Check.Equal(new Vector2(0f, groupY + far.y + far.height - visibleHeight), scroll,
                        "scrolled to the focused control, group at " + groupY);
        }
    }

    [Test]
    public void ScrollToWithNoViewOpenRaises()
    {
        ScrollPass.Begin(kRepaint, 0f, 0f);
        try
        {
            Check.Throws<NullReferenceException>("ScrollTo was called with no scroll view open",
                                                 () => GUI.ScrollTo(new Rect(0f, 0f, 10f, 10f)));
            Check.True(ScrollPass.TopView() == null, "no view");
        }
        finally
        {
            ScrollPass.End();
        }
    }

    // A view that an exit left open is not the next pass's top view.
    [Test]
    public void APassStartsWithNoViewOpen()
    {
        ScrollPass.Begin(kRepaint, 0f, 0f);
        Vector2 scroll = Vector2.zero;
        try
        {
            GUI.BeginScrollView(kPosition, scroll, new Rect(0f, 0f, 400f, 400f));
            GUIUtility.ExitGUI();
        }
        catch (Exception exception)
        {
            Check.True(GUIUtility.EndGUIFromException(exception), "the exit ends the pass");
        }
        ScrollPass.Begin(kRepaint, 0f, 0f);
        try
        {
            Check.True(ScrollPass.TopView() == null, "no view in the new pass");
        }
        finally
        {
            ScrollPass.End();
        }
    }

    // A stray end is logged with the behaviour as context and leaves the
    // clip stack of the pass alone.
    [Test]
    public IEnumerator EndWithoutABeginRaisesAndPopsNothing()
    {
        const string kLogged = "InvalidOperationException: EndScrollView was called without a matching BeginScrollView";
        int before = -2, after = -2;
        GUIProbe probe = new GameObject("stray end").AddComponent<GUIProbe>();
        probe.useGUILayout = false;
        probe.onGUI = () => {
            if (Event.current.type != kRepaint)
                return;
            GUI.BeginGroup(new Rect(0f, 0f, 50f, 50f));
            before = GUIPassTestCalls.GetGUIClipDepth();
            try
            {
                GUI.EndScrollView();
            }
            finally
            {
                after = GUIPassTestCalls.GetGUIClipDepth();
            }
        };
        ExpectLog.Entry(LogSeverity.Exception, kLogged);
        yield return 1;
        int id = probe.GetInstanceID();
        Object.DestroyImmediate(probe.gameObject);
        Check.True(before > 0, "the pass ran");
        Check.Equal(before, after, "nothing popped");
        int line, mode, context;
        Check.True(ApplicationTestCalls.GetLoggedEntry(kLogged, out line, out mode, out context), "logged");
        Check.Equal(id, context, "the behaviour is the context");
    }

    // The form with both flags and both bar styles draws the skin's
    // background; the full form with the none style draws nothing. Drawing
    // counts in the frame's repaint.
    [Test]
    public IEnumerator TheFormWithoutABackgroundDrawsTheSkinsScrollView()
    {
        Color32[] pixels = new Color32[16];
        for (int i = 0; i < pixels.Length; i++)
            pixels[i] = new Color32(255, 0, 0, 255);
        GUIStyle background = new GUIStyle();
        background.normal.background = RenderingTestCalls.NewTexture2D(4, 4, pixels);
        // The text colour's setter copies the state to the native style.
        background.normal.textColor = new Color(1f, 1f, 1f, 1f);
        Rect view = new Rect(0f, 0f, 50f, 50f);
        int withNone = -1, withSkin = -1;
        GUIProbe probe = new GameObject("background").AddComponent<GUIProbe>();
        probe.useGUILayout = false;
        probe.onGUI = () => {
            if (Event.current.type != kRepaint)
                return;
            GUISkin skin = GUI.skin;
            GUIStyle kept = skin.scrollView;
            skin.scrollView = background;
            try
            {
                int before = RenderingTestCalls.DrawCallCount();
                GUI.BeginScrollView(kPosition, Vector2.zero, view, false, false, GUIStyle.none, GUIStyle.none,
                                    GUIStyle.none);
                GUI.EndScrollView();
                withNone = RenderingTestCalls.DrawCallCount() - before;
                before = RenderingTestCalls.DrawCallCount();
                GUI.BeginScrollView(kPosition, Vector2.zero, view, false, false, GUIStyle.none, GUIStyle.none);
                GUI.EndScrollView();
                withSkin = RenderingTestCalls.DrawCallCount() - before;
            }
            finally
            {
                skin.scrollView = kept;
            }
        };
        yield return 1;
        Object.DestroyImmediate(probe.gameObject);
        Check.Equal(0, withNone, "the none style draws nothing");
        Check.True(withSkin > 0, "the skin's scroll view is drawn");
    }

    // The result stays in [first, second - size], or [second, first - size]
    // for a reversed bar. (value, first, second; result)
    [Test]
    public void AScrollbarClampsItsValue()
    {
        float[,] cases = { { 200f, 0f, 100f, 90f }, { -5f, 0f, 100f, 0f }, { 40f, 0f, 100f, 40f },
                           { 95f, 100f, 0f, 90f }, { -3f, 100f, 0f, 0f } };
        ScrollPass.Begin(kRepaint, 0f, 0f);
        try
        {
            for (int i = 0; i < cases.GetLength(0); i++)
            {
                Rect bar = new Rect(0f, 0f, 200f, 15f);
                float one = GUI.HorizontalScrollbar(bar, cases[i, 0], 10f, cases[i, 1], cases[i, 2]);
                float two = GUI.VerticalScrollbar(bar, cases[i, 0], 10f, cases[i, 1], cases[i, 2],
                                                  GUI.skin.verticalScrollbar);
                Check.Equal(cases[i, 3], one, "horizontal, case " + i);
                Check.Equal(cases[i, 3], two, "vertical with a style, case " + i);
            }
        }
        finally
        {
            ScrollPass.End();
        }
    }

    // A vertical bar's down arrow held for half a second on the stepped
    // clock: every repaint while held steps by 10 exactly when a step is
    // due (the first at once, the next 250 ms later, then every 30 ms).
    [Test]
    public IEnumerator HoldingAnArrowStepsAtOnceThenAfterTheDelayThenRepeatedly()
    {
        Rect bar = new Rect(100f, 100f, 15f, 200f);
        float value = 0f;
        bool held = false;
        List<DateTime> repaints = new List<DateTime>();
        List<DateTime> steps = new List<DateTime>();
        List<float> amounts = new List<float>();
        GUIProbe probe = new GameObject("arrow").AddComponent<GUIProbe>();
        probe.useGUILayout = false;
        probe.onGUI = () => {
            float before = value;
            value = GUI.VerticalScrollbar(bar, value, 10f, 0f, 1000f);
            if (Event.current.type != kRepaint || !held)
                return;
            repaints.Add(LocalClock.now);
            if (value != before)
            {
                steps.Add(LocalClock.now);
                amounts.Add(value - before);
            }
        };
        float buttonHeight = 0f;
        probe.onGUI += () => { buttonHeight = GUI.skin.verticalScrollbarDownButton.fixedHeight; };
        yield return 1;
        Check.True(buttonHeight > 0f, "the down arrow has a height");
        Vector2 arrow = new Vector2(bar.x + 5f, bar.y + bar.height - buttonHeight * 0.5f);
        TestCalls.QueueGUIEvent(kMouseDown, arrow.x, arrow.y, 0f, 0f, 0, 0, 1, '\0', 0);
        held = true;
        for (int frame = 0; frame < 25; frame++)
            yield return 1;
        held = false;
        TestCalls.QueueGUIEvent(kMouseUp, arrow.x, arrow.y, 0f, 0f, 0, 0, 1, '\0', 0);
        yield return 1;
        int owner = (int)GUIReach.GetStatic(typeof(GUI), "s_ScrollControlID");
        Object.DestroyImmediate(probe.gameObject);

        Check.Equal(0, owner, "the release gives up the step owner");
        Check.True(repaints.Count >= 20, "repaints while held");
        Check.True(steps.Count >= 4, "steps after the delay");
        Check.Equal(repaints[0], steps[0], "the first repaint steps");
        // Which repaints step follows from the times alone.
        List<DateTime> expected = new List<DateTime>();
        DateTime due = repaints[0];
        foreach (DateTime now in repaints)
        {
            if (now < due)
                continue;
            expected.Add(now);
            due = now.AddMilliseconds(expected.Count == 1 ? 250.0 : 30.0);
        }
        Check.Equal(expected.Count, steps.Count, "steps");
        for (int i = 0; i < steps.Count; i++)
        {
            Check.Equal(expected[i], steps[i], "step " + i);
            Check.Equal(10f, amounts[i], "step " + i + " amount");
        }
        Check.True((steps[1] - steps[0]).TotalMilliseconds >= 250.0, "the delay");
    }
}
