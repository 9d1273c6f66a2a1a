using System;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Toolbars and selection grids, in passes the test runs itself over the
// in-game windows' list; what they draw is read back from the window.
public class ButtonGridTests
{
    private const int kMouseDown = 0;
    private const int kMouseUp = 1;
    private const int kMouseDrag = 3;
    private const int kRepaint = 7;
    private const int kUsed = 12;
    private const BindingFlags kStatic = BindingFlags.NonPublic | BindingFlags.Static;
    private const string kOutsideText = "GUI functions can only be called from inside OnGUI";

    // One colour per drawn state of the test style, so a pixel tells the state.
    private static readonly Color32 kNormal = new Color32(200, 0, 0, 255);
    private static readonly Color32 kHover = new Color32(0, 200, 0, 255);
    private static readonly Color32 kActive = new Color32(0, 0, 200, 255);
    private static readonly Color32 kOnNormal = new Color32(200, 200, 0, 255);
    private static readonly Color32 kOnHover = new Color32(0, 200, 200, 255);
    private static readonly Color32 kOnActive = new Color32(200, 0, 200, 255);
    private static readonly Color32 kBlack = new Color32(0, 0, 0, 255);

    private static IDList List
    {
        get { return (IDList)typeof(GUIUtility).GetMethod("GetInGameWindowsIDList", kStatic).Invoke(null, null); }
    }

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

    private static object CallGUI(string name, params object[] arguments)
    {
        try
        {
            return typeof(GUI).GetMethod(name, kStatic).Invoke(null, arguments);
        }
        catch (TargetInvocationException e)
        {
            throw e.InnerException;
        }
    }

    private static GUIContent[] Cells(int count)
    {
        GUIContent[] contents = new GUIContent[count];
        for (int i = 0; i < count; i++)
            contents[i] = new GUIContent("");
        return contents;
    }

    private static GUIStyle Margins(int left, int right, int top, int bottom)
    {
        GUIStyle style = new GUIStyle();
        style.margin.left = left;
        style.margin.right = right;
        style.margin.top = top;
        style.margin.bottom = bottom;
        return style;
    }

    private static Texture2D Solid(Color32 colour)
    {
        Color32[] pixels = new Color32[16];
        for (int i = 0; i < pixels.Length; i++)
            pixels[i] = colour;
        return RenderingTestCalls.NewTexture2D(4, 4, pixels);
    }

    // A state's background reaches the native style with the next copy.
    private static GUIStyle Applied(GUIStyle style)
    {
        typeof(GUIStyle).GetMethod("ApplyToCache", BindingFlags.NonPublic | BindingFlags.Instance).Invoke(style, null);
        return style;
    }

    // Every state its own colour; the on states too.
    private static GUIStyle StateColouredStyle(string name)
    {
        GUIStyle style = new GUIStyle();
        style.name = name;
        style.normal.background = Solid(kNormal);
        style.hover.background = Solid(kHover);
        style.active.background = Solid(kActive);
        style.onNormal.background = Solid(kOnNormal);
        style.onHover.background = Solid(kOnHover);
        style.onActive.background = Solid(kOnActive);
        return Applied(style);
    }

    private static GUIStyle SolidStyle(string name, Color32 colour)
    {
        GUIStyle style = new GUIStyle();
        style.name = name;
        style.normal.background = Solid(colour);
        return Applied(style);
    }

    // A GUI point's colour in the window (whose rows count from the bottom).
    private static void CheckPixel(Color32 expected, float guiX, float guiY, string what)
    {
        Color32 read;
        RenderingTestCalls.ReadWindowPixel((int)guiX, Screen.height - 1 - (int)guiY, out read);
        string text = what + ": expected " + expected.r + " " + expected.g + " " + expected.b + " but read " + read.r +
                      " " + read.g + " " + read.b;
        Check.True(Math.Abs(read.r - expected.r) < 24 && Math.Abs(read.g - expected.g) < 24 &&
                       Math.Abs(read.b - expected.b) < 24,
                   text);
    }

    private static Rect[] CellRects(Rect rect, int count, int xCount, float width, float height, GUIStyle style)
    {
        return (Rect[])CallGUI("ButtonGridCellRects", rect, count, xCount, width, height, style, style, style, style);
    }

    [Test]
    public void CellsRoundTheirXAndWidthTiesToEvenButNotTheirY()
    {
        GUIStyle zero = new GUIStyle();
        Rect[] row = CellRects(new Rect(0f, 0f, 100f, 20f), 3, 3, 100f / 3f, 20f, zero);
        Check.Equal(new Rect(0f, 0f, 33f, 20f), row[0], "first");
        Check.Equal(new Rect(33f, 0f, 34f, 20f), row[1], "middle");
        Check.Equal(new Rect(67f, 0f, 33f, 20f), row[2], "last");

        // x 2.5 rounds to 2 (ties to even) and the width keeps 10; y and
        // height keep their fractions; the second row starts back at x.
        GUIStyle spaced = Margins(0, 0, 3, 1);
        Rect[] grid = CellRects(new Rect(2.5f, 0.25f, 20f, 30f), 3, 2, 10f, 10.5f, spaced);
        Check.Equal(new Rect(2f, 0.25f, 10f, 10.5f), grid[0], "tie to even");
        Check.Equal(new Rect(12f, 0.25f, 10f, 10.5f), grid[1], "12.5 to 12");
        Check.Equal(new Rect(2f, 13.75f, 10f, 10.5f), grid[2], "next row below the larger vertical margin");
    }

    [Test]
    public void SegmentMarginsSpaceTheCells()
    {
        GUIStyle first = Margins(0, 3, 0, 0), middle = Margins(5, 2, 0, 0), last = Margins(7, 0, 0, 0);
        int[,] cases = { { 1, 0 }, { 2, 7 }, { 5, 5 + 7 + 5 * 2 } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            int spacing = (int)CallGUI("ButtonGridHorizontalSpacing", cases[i, 0], new GUIStyle(), first, middle, last);
            Check.Equal(cases[i, 1], spacing, "columns " + cases[i, 0]);
        }
        // Each gap takes the larger of its facing margins.
        Rect[] cells = (Rect[])CallGUI("ButtonGridCellRects", new Rect(0f, 0f, 200f, 10f), 3, 3, 10f, 10f,
                                       new GUIStyle(), first, middle, last);
        Check.Equal(15f, cells[1].x, "after the first: max(3, 5)");
        Check.Equal(32f, cells[2].x, "before the last: max(2, 7)");
    }

    [Test]
    public void TheHitCellIsTheLowestContainingElseTheNearest()
    {
        Rect[] cells = { new Rect(0f, 0f, 20f, 20f), new Rect(10f, 0f, 20f, 20f), new Rect(50f, 0f, 10f, 20f) };
        // (x, y, nearest allowed, expected)
        object[,] cases = { { 15f, 5f, false, 0 },  { 25f, 5f, false, 1 }, { 40f, 5f, false, -1 },
                            { 45f, 30f, true, 2 },  { 35f, 5f, true, 1 },  { 40f, 5f, true, 1 },
                            { -5f, -5f, true, 0 } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            Vector2 point = new Vector2((float)cases[i, 0], (float)cases[i, 1]);
            Check.Equal((int)cases[i, 3], (int)CallGUI("ButtonGridHitCell", cells, point, (bool)cases[i, 2]),
                        "case " + i);
        }
        Check.Equal(-1, (int)CallGUI("ButtonGridHitCell", new Rect[0], Vector2.zero, true), "no cells");
    }

    // One pass of a selection grid of three cells 40 wide at (20, 20); its result and the event's type after it.
    private static int GridPass(int type, float x, float y, int selected, out int typeAfter, GUIStyle style = null)
    {
        Event evt = Begin(type, x, y);
        try
        {
            int result = GUI.SelectionGrid(new Rect(20f, 20f, 120f, 30f), selected, Cells(3), 3,
                                           style ?? new GUIStyle());
            typeAfter = evt.type;
            return result;
        }
        finally
        {
            End();
        }
    }

    [Test]
    public void APressedGridChoosesTheCellNearestTheReleaseWhereverItIs()
    {
        try
        {
            int after;
            // (press x, release x, release y, selected, expected)
            float[,] cases = { { 30f, 120f, 25f, 0f, 2f }, { 30f, 500f, 400f, 0f, 2f }, { 70f, 10f, -30f, 0f, 0f },
                               { 30f, 30f, 25f, 0f, 0f } };
            for (int i = 0; i < cases.GetLength(0); i++)
            {
                int selected = (int)cases[i, 3];
                Check.Equal(selected, GridPass(kMouseDown, cases[i, 0], 25f, selected, out after), "press " + i);
                Check.Equal(kUsed, after, "press " + i + " used");
                Check.Equal(selected, GridPass(kMouseDrag, 900f, 900f, selected, out after), "drag " + i);
                Check.Equal(kUsed, after, "drag " + i + " used while hot");
                Event evt = Begin(kMouseUp, cases[i, 1], cases[i, 2]);
                try
                {
                    int chosen = GUI.SelectionGrid(new Rect(20f, 20f, 120f, 30f), selected, Cells(3), 3,
                                                   new GUIStyle());
                    Check.Equal((int)cases[i, 4], chosen, "release " + i);
                    Check.True(GUI.changed, "release " + i + " sets changed, also for the selected cell");
                    Check.Equal(kUsed, evt.type, "release " + i + " used");
                }
                finally
                {
                    End();
                }
                Check.Equal(0, GUIUtility.hotControl, "released " + i);
            }
            // Not pressed: a release leaves the selection and the event alone.
            Check.Equal(1, GridPass(kMouseUp, 30f, 25f, 1, out after), "release without a press");
            Check.Equal(kMouseUp, after, "not used");
        }
        finally
        {
            GUIUtility.hotControl = 0;
        }
    }

    [Test]
    public void ASelectionOutsideTheCellsComesBackFromEveryEventButARelease()
    {
        try
        {
            int after;
            foreach (int selected in new int[] { -1, 3 })
            {
                Check.Equal(selected, GridPass(kMouseDown, 500f, 25f, selected, out after), "press outside");
                Check.Equal(kMouseDown, after, "a press outside is not taken");
                Check.Equal(selected, GridPass(kMouseDown, 70f, 25f, selected, out after), "press inside");
                Check.Equal(selected, GridPass(kRepaint, 70f, 25f, selected, out after), "repaint");
                Check.Equal(1, GridPass(kMouseUp, 70f, 25f, selected, out after), "the release chooses");
            }
        }
        finally
        {
            GUIUtility.hotControl = 0;
        }
    }

    [Test]
    public void AFixedWidthSizesEveryCell()
    {
        GUIStyle fixedWidth = new GUIStyle();
        fixedWidth.fixedWidth = 50f;
        Rect wide = new Rect(20f, 20f, 300f, 30f);
        try
        {
            // Cells at 20, 70 and 120 where an even split would put them at
            // 20, 120 and 220: x 125 is in the last.
            Begin(kMouseDown, 25f, 25f);
            GUI.SelectionGrid(wide, 0, Cells(3), 3, fixedWidth);
            End();
            Begin(kMouseUp, 125f, 25f);
            try
            {
                Check.Equal(2, GUI.SelectionGrid(wide, 0, Cells(3), 3, fixedWidth), "50 wide cells");
            }
            finally
            {
                End();
            }
        }
        finally
        {
            GUIUtility.hotControl = 0;
        }
    }

    // The id a grid below a toolbar of these contents takes when pressed.
    private static int IDOfAGridBelow(GUIContent[] toolbarContents)
    {
        Begin(kMouseDown, 30f, 75f);
        try
        {
            GUI.Toolbar(new Rect(20f, 20f, 120f, 30f), 4, toolbarContents);
            GUI.SelectionGrid(new Rect(20f, 60f, 120f, 30f), 0, Cells(3), 3, new GUIStyle());
            return GUIUtility.hotControl;
        }
        finally
        {
            End();
            GUIUtility.hotControl = 0;
        }
    }

    [Test]
    public void EmptyContentsTakeNoControlID()
    {
        foreach (int type in new int[] { kMouseDown, kMouseUp, kRepaint })
        {
            Event evt = Begin(type, 30f, 25f);
            try
            {
                Check.Equal(4, GUI.Toolbar(new Rect(20f, 20f, 120f, 30f), 4, new GUIContent[0]), "toolbar " + type);
                Check.Equal(4, GUI.SelectionGrid(new Rect(20f, 20f, 120f, 30f), 4, new string[0], 0),
                            "grid " + type);
                Check.Equal(type, evt.type, "event " + type + " not used");
            }
            finally
            {
                End();
            }
        }
        Check.Equal(0, GUIUtility.hotControl, "nothing hot");
        Check.NotEqual(IDOfAGridBelow(Cells(2)), IDOfAGridBelow(new GUIContent[0]),
                       "the next control's id shifts");
    }

    [Test]
    public void GridsCheckTheirArguments()
    {
        Begin(kRepaint, 0f, 0f);
        try
        {
            Check.Throws<DivideByZeroException>("Attempted to divide by zero.",
                                                () => GUI.SelectionGrid(new Rect(0f, 0f, 10f, 10f), 0,
                                                                        new string[] { "a" }, 0));
        }
        finally
        {
            End();
        }
        Check.Throws<ArgumentException>(kOutsideText, () => GUI.Toolbar(new Rect(0f, 0f, 10f, 10f), 0,
                                                                        new string[] { "a" }));
        Check.Throws<ArgumentException>(kOutsideText, () => GUI.SelectionGrid(new Rect(0f, 0f, 10f, 10f), 0,
                                                                              new string[] { "a" }, 1));
    }

    // A repaint of the three-cell grid at (20, 20, 120, 30) on a black window.
    private static void RepaintGrid(float x, float y, int selected, GUIStyle style)
    {
        RenderingTestCalls.LoadWindowPixelMatrix();
        Begin(kRepaint, x, y);
        try
        {
            GUI.SelectionGrid(new Rect(20f, 20f, 120f, 30f), selected, Cells(3), 3, style);
        }
        finally
        {
            End();
        }
    }

    [Test]
    public void CellsShowTheirStateAndThePressedGridFollowsTheMouse()
    {
        GUIStyle style = StateColouredStyle("cells");
        try
        {
            // Not pressed: the cell under the mouse hovers, the selected one is on.
            RepaintGrid(70f, 25f, 0, style);
            CheckPixel(kOnNormal, 24f, 24f, "selected cell");
            CheckPixel(kHover, 64f, 24f, "cell under the mouse");
            CheckPixel(kNormal, 104f, 24f, "other cell");
            CheckPixel(kBlack, 144f, 24f, "outside the grid");

            RepaintGrid(70f, 25f, -1, style);
            CheckPixel(kNormal, 24f, 24f, "no selection: off");
            RepaintGrid(300f, 300f, 3, style);
            CheckPixel(kNormal, 104f, 24f, "selection past the cells: off");

            // Pressed, with the mouse off the grid: the nearest cell is hovered
            // and active, the selected one stays on and the third is plain.
            int after;
            GridPass(kMouseDown, 30f, 25f, 0, out after, style);
            RepaintGrid(130f, 200f, 0, style);
            CheckPixel(kOnNormal, 24f, 24f, "selected cell while pressed");
            CheckPixel(kNormal, 64f, 24f, "middle cell while pressed");
            CheckPixel(kActive, 104f, 24f, "nearest cell while pressed");
            RepaintGrid(30f, 25f, 0, style);
            CheckPixel(kOnActive, 24f, 24f, "the pressed selected cell");
        }
        finally
        {
            GUIUtility.hotControl = 0;
        }
    }

    [Test]
    public void TheSelectedCellIsDrawnLast()
    {
        // Margins of -10 make neighbours overlap by 10 units: cells 55 wide
        // at 0 and 45 in a grid 100 wide.
        GUIStyle style = StateColouredStyle("overlap");
        style.margin.left = -10;
        style.margin.right = -10;
        RenderingTestCalls.LoadWindowPixelMatrix();
        Begin(kRepaint, 300f, 300f);
        try
        {
            GUI.SelectionGrid(new Rect(20f, 20f, 100f, 30f), 0, Cells(2), 2, style);
        }
        finally
        {
            End();
        }
        CheckPixel(kOnNormal, 70f, 30f, "the overlap shows the selected first cell");
        CheckPixel(kNormal, 80f, 30f, "the second cell past the overlap");
    }

    [Test]
    public void ToolbarsDrawTheirSegmentStylesWhenTheSkinHasThem()
    {
        Color32 left = new Color32(0, 0, 200, 255), middle = new Color32(0, 200, 0, 255),
                right = new Color32(200, 200, 0, 255), plainColour = new Color32(200, 0, 0, 255);
        GUIBindingTestCalls.EnsureScriptFor(typeof(GUISkin));
        GUISkin skin = new GUISkin();
        GUIStyle segmented = SolidStyle("seg", plainColour);
        GUIStyle plain = SolidStyle("plain", plainColour);
        skin.customStyles = new GUIStyle[] { segmented, plain, SolidStyle("segleft", left),
                                             SolidStyle("segmid", middle), SolidStyle("segright", right) };
        RenderingTestCalls.LoadWindowPixelMatrix();
        Begin(kRepaint, 300f, 300f);
        try
        {
            GUI.skin = skin;
            GUI.Toolbar(new Rect(0f, 20f, 160f, 20f), -1, Cells(4), segmented);
            GUI.Toolbar(new Rect(0f, 60f, 40f, 20f), -1, Cells(1), segmented);
            GUI.Toolbar(new Rect(0f, 100f, 80f, 20f), -1, Cells(2), plain);
        }
        finally
        {
            End();
            Object.DestroyImmediate(skin);
        }
        CheckPixel(left, 5f, 25f, "first segment");
        CheckPixel(middle, 45f, 25f, "second segment");
        CheckPixel(middle, 85f, 25f, "third segment");
        CheckPixel(right, 125f, 25f, "last segment");
        CheckPixel(plainColour, 5f, 65f, "a single segment keeps the base style");
        CheckPixel(plainColour, 5f, 105f, "no segment styles: the base style, first");
        CheckPixel(plainColour, 45f, 105f, "no segment styles: the base style, last");
    }

    [Test]
    public void AToolbarWithoutAStyleUsesTheSkinButton()
    {
        Begin(kRepaint, 0f, 0f);
        try
        {
            GUIStyle style = null, first, middle, last;
            object[] arguments = { style, "left", "mid", "right", null, null, null };
            CallGUI("SegmentStyles", arguments);
            GUIStyle button = GUI.skin.button;
            Check.True(ReferenceEquals(button, arguments[0]), "the caller's style becomes the button");
            first = (GUIStyle)arguments[4];
            middle = (GUIStyle)arguments[5];
            last = (GUIStyle)arguments[6];
            // The game skin has no segment styles.
            Check.True(ReferenceEquals(button, first) && ReferenceEquals(button, middle) &&
                           ReferenceEquals(button, last),
                       "every segment draws with the button");
        }
        finally
        {
            End();
        }
    }
}
