using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Sliders, the thumb-and-trough logic scrollbars share, and the local clock
// their paging reads.
public class SliderTests
{
    private const int kMouseDown = 0;
    private const int kMouseUp = 1;
    private const int kMouseDrag = 3;
    private const int kRepaint = 7;
    private const int kUsed = 12;
    private static readonly Rect kTrough = new Rect(0f, 0f, 110f, 20f);

    private static GUIStyle Style(float fixedWidth, float fixedHeight, int left, int right, int top, int bottom)
    {
        GUIStyle style = new GUIStyle();
        style.fixedWidth = fixedWidth;
        style.fixedHeight = fixedHeight;
        style.padding.left = left;
        style.padding.right = right;
        style.padding.top = top;
        style.padding.bottom = bottom;
        return style;
    }

    private static GUIStyle Plain()
    {
        return new GUIStyle();
    }

    // A thumb 10 wide (and 10 high for vertical sliders), unpadded.
    private static GUIStyle Thumb10()
    {
        return Style(10f, 10f, 0, 0, 0, 0);
    }

    // The engine's handler for one call.
    private static SliderHandler Handler(Rect p, float value, float size, float start, float end, GUIStyle slider,
                                         GUIStyle thumb, bool horiz)
    {
        return new SliderHandler(p, value, size, start, end, slider, thumb, horiz, 1);
    }

    private static IDList List
    {
        get { return GUIUtility.GetInGameWindowsIDList(); }
    }

    // One pass of a single event, run by the test.
    private static Event Begin(int type, float x, float y)
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, 0, 0, x, y);
        GUIUtility.BeginGUI(evt, 0, 1, false, List);
        return evt;
    }

    private static void End()
    {
        GUIUtility.EndGUI(false, false, List);
    }

    private static GUIProbe MakeProbe(Action onGUI)
    {
        GUIProbe probe = new GameObject("slider").AddComponent<GUIProbe>();
        probe.useGUILayout = false;
        probe.onGUI = onGUI;
        return probe;
    }

    private static void QueueMouse(int type, float x, float y)
    {
        TestCalls.QueueGUIEvent(type, x, y, 0f, 0f, 0, 0, 1, '\0', 0);
    }

    private static int troughSide
    {
        get { return GUI.scrollTroughSide; }
        set { GUI.scrollTroughSide = value; }
    }

    [Test]
    public void TheThumbRectangleOfEachAxisAndDirection()
    {
        GUIStyle padded = Style(0f, 0f, 1, 2, 3, 4);
        GUIStyle plain = Plain();
        Rect wide = new Rect(10f, 20f, 113f, 27f), tall = new Rect(10f, 20f, 27f, 117f);
        // (position, slider style, value, size, start, end, horizontal; thumb rectangle). Every
        // case has 10 pixels per value.
        object[,] cases = {
            { wide, padded, 5f, 0f, 0f, 10f, true, new Rect(61f, 23f, 10f, 20f) },
            // Reversed horizontal: the full height, no vertical padding.
            { wide, padded, 2f, 0f, 10f, 0f, true, new Rect(91f, 20f, 10f, 27f) },
            { tall, padded, 5f, 0f, 0f, 10f, false, new Rect(11f, 73f, 24f, 10f) },
            // Reversed vertical: the horizontal padding stays.
            { tall, padded, 2f, 0f, 10f, 0f, false, new Rect(11f, 103f, 24f, 10f) },
            // From 10 to 0, value 0 sits at the right end.
            { kTrough, plain, 0f, 0f, 10f, 0f, true, new Rect(100f, 0f, 10f, 20f) },
            // A scrollbar's thumb covers its size.
            { kTrough, plain, 0f, 3f, 0f, 10f, true, new Rect(0f, 0f, 40f, 20f) },
            { kTrough, plain, 0f, 3f, 10f, 0f, true, new Rect(70f, 0f, 40f, 20f) },
            // Drawn where the clamped value is.
            { kTrough, plain, 15f, 0f, 0f, 10f, true, new Rect(100f, 0f, 10f, 20f) },
        };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            SliderHandler handler = Handler((Rect)cases[i, 0], (float)cases[i, 2], (float)cases[i, 3],
                                            (float)cases[i, 4], (float)cases[i, 5], (GUIStyle)cases[i, 1], Thumb10(),
                                            (bool)cases[i, 6]);
            Check.Equal((Rect)cases[i, 7], handler.ThumbRect(), "case " + i);
        }

        // A thumb 4 wide (from its padding) on a slider 8 high is hit in 12 x 12 around it.
        SliderHandler thin =
            Handler(new Rect(0f, 0f, 104f, 8f), 5f, 0f, 0f, 10f, plain, Style(0f, 0f, 2, 2, 0, 0), true);
        Check.Equal(new Rect(50f, 0f, 4f, 8f), thin.ThumbRect(), "thin thumb");
        Check.Equal(new Rect(46f, -2f, 12f, 12f), thin.ThumbHitRect(), "hit rect");
    }

    [Test]
    public void ClampingWithEitherDirectionAndAThumbLargerThanTheRange()
    {
        // (start, end, size, value, clamped)
        float[,] cases = { { 0f, 10f, 0f, -1f, 0f },   { 0f, 10f, 0f, 11f, 10f },   { 10f, 0f, 0f, 15f, 10f },
                           { 10f, 0f, 0f, -5f, 0f },   { 0f, 10f, 3f, 9f, 7f },     { 0f, 10f, 20f, -1f, 0f },
                           { 0f, 10f, 20f, 5f, -10f }, { 0f, 10f, 20f, -20f, 0f } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            SliderHandler handler =
                Handler(kTrough, cases[i, 3], cases[i, 2], cases[i, 0], cases[i, 1], Plain(), Thumb10(), true);
            Check.Equal(cases[i, 4], handler.ClampedValue(), "case " + i);
        }
    }

    // Through the GUI manager: queued presses and drags, and the frames' repaints.
    [Test]
    public IEnumerator ATroughPressJumpsAndAThumbPressDrags()
    {
        GUIStyle slider = Plain(), thumb = Thumb10();
        float value = 0f;
        List<string> seen = new List<string>();
        GUIProbe probe = MakeProbe(() => {
            Event evt = Event.current;
            int type = evt.type;
            value = GUI.HorizontalSlider(kTrough, value, 0f, 10f, slider, thumb);
            seen.Add(type + ":" + value + (evt.type == kUsed ? " used" : "") +
                     (GUIUtility.hotControl != 0 ? " hot" : ""));
        });
        QueueMouse(kMouseDown, 55f, 10f);
        yield return 1;
        QueueMouse(kMouseDrag, 75f, 10f);
        yield return 1;
        QueueMouse(kMouseUp, 75f, 10f);
        yield return 1;
        // As an earlier trough paging would leave it: a thumb press must reset it.
        troughSide = 1;
        QueueMouse(kMouseDown, 73f, 10f);
        yield return 1;
        QueueMouse(kMouseDrag, 93f, 10f);
        yield return 1;
        QueueMouse(kMouseUp, 93f, 10f);
        yield return 1;
        Object.DestroyImmediate(probe.gameObject);

        string[] expected = {
            // (55 - 5) / 10: the jump centres the thumb on the press, and a drag begins.
            "0:5 used hot", "7:5 hot", "3:7 used hot", "7:7 hot", "1:7 used", "7:7",
            // On the thumb: unchanged, then +20 pixels is +2; resting on the thumb keeps it hot.
            "0:7 used hot", "7:7 hot", "3:9 used hot", "7:9 hot", "1:9 used", "7:9"
        };
        Check.Equal(string.Join(" | ", expected), string.Join(" | ", seen.ToArray()), "passes");
        Check.Equal(0, troughSide, "the thumb press reset the trough side");
    }

    [Test]
    public void AVerticalSliderWorksAlongY()
    {
        Rect trough = new Rect(0f, 0f, 20f, 110f);
        Begin(kMouseDown, 10f, 55f);
        try
        {
            Check.Equal(5f, GUI.VerticalSlider(trough, 0f, 0f, 10f, Plain(), Thumb10()), "jump");
        }
        finally
        {
            End();
        }
        Begin(kMouseDrag, 10f, 85f);
        try
        {
            Check.Equal(8f, GUI.VerticalSlider(trough, 5f, 0f, 10f, Plain(), Thumb10()), "drag");
        }
        finally
        {
            End();
            GUIUtility.hotControl = 0;
        }
    }

    // A page-scrolling handler (thumb size 3 in 0..10, 10 pixels per value)
    // held in the trough at x, paging on the frames' repaints; the probe
    // records the milliseconds since the press, the value and whether it is
    // still hot, at each repaint.
    private class Pager
    {
        public float value;
        public DateTime pressed;
        public List<string> repaints = new List<string>();
        public GUIProbe probe;

        public Pager()
        {
            GUIStyle slider = Plain(), thumb = Thumb10();
            probe = MakeProbe(() => {
                Event evt = Event.current;
                int type = evt.type;
                int id = GUIUtility.GetControlID(FocusType.Passive, kTrough);
                if (type == kMouseDown)
                    pressed = LocalClock.now;
                value = GUI.Slider(kTrough, value, 3f, 0f, 10f, slider, thumb, true, id);
                if (type == kRepaint)
                    repaints.Add((int)Math.Round((LocalClock.now - pressed).TotalMilliseconds) + ":" + Exact(value) +
                                 (GUIUtility.hotControl == id ? " hot" : ""));
            });
        }
    }

    // Every digit: a page of 3 x 0.9 must be told from one of 2.7.
    private static string Exact(float value)
    {
        return value.ToString("R", System.Globalization.CultureInfo.InvariantCulture);
    }

    // A page is 0.9 of the thumb in single precision.
    private static string Page(int count)
    {
        float page = 3f * 0.9f, value = 0f;
        Check.NotEqual(2.7f, page, "a single-precision page");
        for (int i = 0; i < count; i++)
            value += page;
        return Exact(value);
    }

    [Test]
    public IEnumerator AHeldTroughPressPagesUntilTheThumbReachesTheFinger()
    {
        Pager pager = new Pager();
        QueueMouse(kMouseDown, 95f, 10f);
        yield return 1;
        // Frame steps in milliseconds after the press frame.
        int[] steps = { 100, 100, 40, 10, 20, 10, 20 };
        foreach (int ms in steps)
        {
            TestCalls.SetClockStep(ms / 1000.0);
            yield return 1;
        }
        Object.DestroyImmediate(pager.probe.gameObject);

        string page = Page(1), twice = Page(2);
        string[] expected = {
            // The press itself pages once; the next page no sooner than 250 ms later.
            "0:" + page + " hot", "100:" + page + " hot", "200:" + page + " hot", "240:" + page + " hot",
            "250:" + twice + " hot",
            // Then no more often than every 30 ms, clamped to 10 - 3.
            "270:" + twice + " hot", "280:7 hot",
            // The thumb (70..110) now covers the finger: the hot control is let go.
            "300:7"
        };
        Check.Equal(string.Join(" | ", expected), string.Join(" | ", pager.repaints.ToArray()), "repaints");
    }

    [Test]
    public IEnumerator PagingStopsWhileTheFingerIsOnTheThumbsOtherSide()
    {
        Pager pager = new Pager();
        QueueMouse(kMouseDown, 95f, 10f);
        yield return 1;
        // The thumb is at 27..67 now; the finger moves to its left.
        QueueMouse(kMouseDrag, 10f, 10f);
        TestCalls.SetClockStep(0.3);
        yield return 1;
        TestCalls.SetClockStep(0.05);
        yield return 1;
        // Back on the right side, where paging resumes.
        QueueMouse(kMouseDrag, 95f, 10f);
        yield return 1;
        Object.DestroyImmediate(pager.probe.gameObject);

        string page = Page(1);
        string[] expected = { "0:" + page + " hot", "300:" + page + " hot", "350:" + page + " hot",
                              "400:" + Page(2) + " hot" };
        Check.Equal(string.Join(" | ", expected), string.Join(" | ", pager.repaints.ToArray()), "repaints");
    }

    [Test]
    public void AMissingStyleOrAnEmptyRangeLeavesTheValueAlone()
    {
        // (slider style, thumb style, start, end)
        object[,] cases = { { Plain(), null, 0f, 10f }, { null, Thumb10(), 0f, 10f }, { Plain(), Thumb10(), 5f, 5f } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            foreach (int type in new int[] { kMouseDown, kRepaint })
            {
                Event evt = Begin(type, 55f, 10f);
                try
                {
                    float result = GUI.HorizontalSlider(kTrough, 42f, (float)cases[i, 2], (float)cases[i, 3],
                                                        (GUIStyle)cases[i, 0], (GUIStyle)cases[i, 1]);
                    Check.Equal(42f, result, "case " + i + " event " + type);
                    Check.Equal(type, evt.type, "case " + i + " event " + type + " not used");
                    Check.Equal(0, GUIUtility.hotControl, "case " + i + " event " + type + " not hot");
                }
                finally
                {
                    End();
                }
            }
        }
    }

    // ---- The layout slider

    private const int kLayout = 8;
    private const int kLayoutScriptID = 535353;

    // A layout event, then a press at (x, y) in the event after it, each a
    // pass with automatic layout and the slider alone in a vertical group 200
    // wide; the slider's rectangle, the id that took the hot control and the
    // value the press gave.
    private static void LayoutPress(Func<float> slider, float x, float y, out Rect rect, out int hot, out float value)
    {
        GUILayoutOption[] width = { GUILayout.Width(200f) };
        GUILayoutGroup group = null;
        value = float.NaN;
        foreach (int type in new int[] { kLayout, kMouseDown })
        {
            Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, 0, 0, x, y);
            GUIUtility.BeginGUI(evt, 0, kLayoutScriptID, true, List);
            try
            {
                group = GUILayoutUtility.OpenGroup(GUIStyle.none, width, typeof(GUILayoutGroup));
                value = slider();
                GUILayoutUtility.CloseGroup("column");
            }
            finally
            {
                GUIUtility.EndGUI(true, false, List);
            }
        }
        Check.True(group.isVertical, "a vertical group");
        rect = group.entries[0].rect;
        hot = GUIUtility.hotControl;
        GUIUtility.hotControl = 0;
    }

    [Test]
    public void ALayoutSliderTakesItsStylesTextHeightAndTheGroupsWidth()
    {
        GUIStyle slider = Style(0f, 0f, 0, 0, 3, 5), thumb = Style(10f, 0f, 0, 0, 20, 20);
        Rect rect;
        int hot;
        float value;
        LayoutPress(() => GUILayout.DoHorizontalSlider(0f, 0f, 10f, slider, thumb, null), 55f, 2f, out rect, out hot,
                    out value);
        float height = slider.CalcSize(new GUIContent("mmmm")).y;
        Check.True(height > 8f, "a text line and the padding");
        Check.Equal(new Rect(0f, 0f, 200f, height), rect, "the group's width, one line high");
        Check.True(hot != 0, "the press reached the slider");
        Check.Equal((55f - 5f) / 19f, value, "the press's value in that rectangle");
    }

    [Test]
    public void SliderBarIsTheLayoutHorizontalSlider()
    {
        Rect slid, barred;
        int slidHot, barredHot;
        float slidValue, barredValue;
        LayoutPress(() => GUILayout.HorizontalSlider(2f, 0f, 10f), 100f, 8f, out slid, out slidHot, out slidValue);
        LayoutPress(() => GUILayout.SliderBar(2f, 0f, 10f), 100f, 8f, out barred, out barredHot, out barredValue);
        Check.True(slidHot != 0 && slidValue != 2f, "the press moved the slider");
        Check.Equal(slid, barred, "rectangle");
        Check.Equal(slidHot, barredHot, "id");
        Check.Equal(slidValue, barredValue, "value");
    }

    [Test]
    public IEnumerator TheLocalClockMovesWithTheEngineClockOnly()
    {
        DateTime before = LocalClock.now;
        Check.True(Math.Abs((before - DateTime.Now).TotalHours) < 1.0, "the local date and time");
        // Within a frame the stepped clock stands still, whatever the wall clock does.
        System.Threading.Thread.Sleep(30);
        Check.Equal(before, LocalClock.now, "unchanged within the frame");
        TestCalls.SetClockStep(0.123);
        yield return 1;
        Check.Equal(123.0, (LocalClock.now - before).TotalMilliseconds, "one step later");
    }
}
