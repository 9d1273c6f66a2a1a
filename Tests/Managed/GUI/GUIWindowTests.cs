using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A control's own state object, of a kind the window system does not know.
public class FieldState
{
}

// The window records and the window state of the GUI, reached by reflection.
public static class WindowReach
{
    public static readonly Type kWindow = GUIReach.EngineType("GUIWindow");
    public static readonly Type kList = GUIReach.EngineType("GUIWindowList");

    // No windows, no focus, no pending renumbering, no control holding the mouse.
    public static void Reset()
    {
        GUIReach.SetStatic(typeof(GUI), "s_InGameWindowList", null);
        GUIReach.SetStatic(typeof(GUI), "s_FocusedWindow", -1);
        GUIReach.SetStatic(typeof(GUI), "s_LayersChanged", false);
        GUIReach.SetStatic(kList, "s_CurrentList", Activator.CreateInstance(kList));
        GUIUtility.hotControl = 0;
    }

    public static object CurrentList
    {
        get { return GUIReach.GetStatic(kList, "s_CurrentList"); }
    }

    public static object Record(int id)
    {
        return ((Hashtable)GUIReach.GetField(CurrentList, "m_Windows"))[id];
    }

    public static int Depth(int id)
    {
        return (int)GUIReach.GetField(Record(id), "m_Depth");
    }

    public static void SetDepth(int id, int depth)
    {
        GUIReach.SetField(Record(id), "m_Depth", depth);
    }

    public static Rect RectOf(int id)
    {
        return (Rect)GUIReach.GetField(Record(id), "m_Rect");
    }

    public static int Focused
    {
        get { return (int)GUIReach.GetStatic(typeof(GUI), "s_FocusedWindow"); }
    }

    public static bool LayersChanged
    {
        get { return (bool)GUIReach.GetStatic(typeof(GUI), "s_LayersChanged"); }
        set { GUIReach.SetStatic(typeof(GUI), "s_LayersChanged", value); }
    }

    // Window ids of the current list, front first.
    public static string SortedIDs()
    {
        List<string> ids = new List<string>();
        foreach (object window in (ArrayList)GUIReach.CallStatic(typeof(GUI), "SortedWindowList"))
            ids.Add(GUIReach.GetField(window, "m_ID").ToString());
        return string.Join(",", ids.ToArray());
    }

    public static object CurrentWindow
    {
        get { return GUIReach.GetStatic(kWindow, "current"); }
    }

    public static bool ShowKeyboardFocus
    {
        get { return (bool)GUIReach.GetStatic(typeof(GUIStyle), "showKeyboardFocus"); }
    }
}

// In-game windows: declared by behaviours, given input before every OnGUI
// by the GUI manager, laid out and drawn after them.
public class GUIWindowTests
{
    private const int kMouseDown = 0;
    private const int kMouseUp = 1;
    private const int kMouseDrag = 3;
    private const int kKeyUp = 5;
    private const int kRepaint = 7;
    private const string kOutsideText = "GUI functions can only be called from inside OnGUI";

    private static GUIProbe MakeProbe(string name, Action onGUI)
    {
        GUIProbe probe = new GameObject(name).AddComponent<GUIProbe>();
        probe.onGUI = onGUI;
        return probe;
    }

    private static void QueueMouse(int type, float x, float y)
    {
        TestCalls.QueueGUIEvent(type, x, y, 0f, 0f, 0, 0, 1, '\0', 0);
    }

    private static void Nothing(int id)
    {
    }

    // A pass the test runs itself, over the in-game windows' id list.
    private static IDList BeginPass(int type)
    {
        IDList list = (IDList)GUIReach.CallStatic(typeof(GUIUtility), "GetInGameWindowsIDList");
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, 0, 0, 0f, 0f);
        GUIUtility.BeginGUI(evt, 0, 1, false, list);
        return list;
    }

    private static void EndPass(IDList list)
    {
        GUIUtility.EndGUI(false, false, list);
    }

    // The current layout cache's three groups.
    private static object[] LayoutGroups()
    {
        object current = GUIReach.GetStatic(typeof(GUILayoutUtility), "current");
        return new object[] { GUIReach.GetField(current, "currentGroup"), GUIReach.GetField(current, "groupStack"),
                              GUIReach.GetField(current, "freeGroups") };
    }

    private static void CheckSameGroups(object[] before, string when)
    {
        object[] after = LayoutGroups();
        for (int i = 0; i < before.Length; i++)
            Check.True(before[i] == after[i], when + ": group " + i + " restored");
    }

    [Test]
    public IEnumerator WindowsStackInDeclarationOrderAndAMouseDownDecidesFocus()
    {
        WindowReach.Reset();
        List<int> repaintOrder = new List<int>();
        GUIWindowFunction record = id => {
            if (Event.current.type == kRepaint)
                repaintOrder.Add(id);
        };
        Action once = null;
        GUIProbe probe = MakeProbe("stack", () => {
            GUI.Window(1, new Rect(10f, 10f, 100f, 100f), record, "first");
            GUI.Window(2, new Rect(60f, 60f, 100f, 100f), record, "second");
            if (once != null)
                once();
            once = null;
        });
        yield return 1;
        Check.Equal(0, WindowReach.Depth(1), "the first declared");
        Check.Equal(1, WindowReach.Depth(2), "the second declared");
        Check.True(repaintOrder.Count >= 2, "both drawn");
        Check.Equal("2,1", repaintOrder[0] + "," + repaintOrder[1], "the back one first");

        // Where only the second lies: it comes to the front and takes focus.
        QueueMouse(kMouseDown, 150f, 150f);
        yield return 1;
        Check.Equal(2, WindowReach.Focused, "focused");
        Check.Equal(0, WindowReach.Depth(2), "renumbered from the front");
        Check.Equal(1, WindowReach.Depth(1), "behind it");
        Check.False(WindowReach.LayersChanged, "renumbering clears the flag");

        // Outside every window with no layer change: focus goes, depths stay.
        WindowReach.SetDepth(1, 5);
        WindowReach.SetDepth(2, 7);
        QueueMouse(kMouseDown, 300f, 300f);
        yield return 1;
        Check.Equal(-1, WindowReach.Focused, "no window under the press");
        Check.Equal(5, WindowReach.Depth(1), "kept");
        Check.Equal(7, WindowReach.Depth(2), "kept");

        // To the front from all-positive depths is -1; the next press renumbers.
        once = () => GUI.BringWindowToFront(2);
        yield return 1;
        Check.Equal(-1, WindowReach.Depth(2), "in front of depth 0");
        Check.True(WindowReach.LayersChanged, "layers changed");
        QueueMouse(kMouseDown, 300f, 300f);
        yield return 1;
        Check.Equal(0, WindowReach.Depth(2), "renumbered");
        Check.Equal(1, WindowReach.Depth(1), "renumbered");
        Check.False(WindowReach.LayersChanged, "cleared");
        Object.DestroyImmediate(probe.gameObject);
    }

    [Test]
    public void BringingToFrontOrBackCountsFromZeroAndAnUnknownIdChangesNothing()
    {
        // depth of window 1, depth of window 2, to the front?, the window moved, its new depth
        int[,] cases = { { 3, 5, 1, 2, -1 }, { -4, -2, 0, 1, 1 }, { -4, 2, 1, 2, -5 }, { -4, 2, 0, 1, 3 } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            WindowReach.Reset();
            IDList list = BeginPass(kKeyUp);
            try
            {
                GUI.Window(1, new Rect(0f, 0f, 10f, 10f), Nothing, "a");
                GUI.Window(2, new Rect(0f, 0f, 10f, 10f), Nothing, "b");
                WindowReach.SetDepth(1, cases[i, 0]);
                WindowReach.SetDepth(2, cases[i, 1]);
                WindowReach.LayersChanged = false;
                if (cases[i, 2] == 1)
                    GUI.BringWindowToFront(cases[i, 3]);
                else
                    GUI.BringWindowToBack(cases[i, 3]);
                Check.Equal(cases[i, 4], WindowReach.Depth(cases[i, 3]), "case " + i);
                Check.True(WindowReach.LayersChanged, "case " + i + " changed the layers");

                WindowReach.LayersChanged = false;
                ExpectLog.Entry(LogSeverity.Error, "There is no GUI window with id 42");
                GUI.BringWindowToFront(42);
                ExpectLog.Entry(LogSeverity.Error, "There is no GUI window with id 42");
                GUI.BringWindowToBack(42);
                Check.Equal(cases[i, 4], WindowReach.Depth(cases[i, 3]), "case " + i + " unknown id");
                Check.False(WindowReach.LayersChanged, "case " + i + " unknown id");
            }
            finally
            {
                EndPass(list);
            }
        }
    }

    [Test]
    public void DragWindowOutsideAWindowLogsAndOtherHostsKeepTheirOwnLists()
    {
        WindowReach.Reset();
        IDList list = BeginPass(kMouseDown);
        try
        {
            ExpectLog.Entry(LogSeverity.Error, "GUI.DragWindow can only be called from inside a window function");
            GUI.DragWindow();
            Check.Equal(0, GUIUtility.hotControl, "no drag began");

            Event evt = Event.current;
            GUIReach.CallStatic(typeof(GUI), "BeginWindows", evt, 0, list, 7);
            object host7 = WindowReach.CurrentList;
            GUIReach.CallStatic(typeof(GUI), "BeginWindows", evt, 0, list, 0);
            object inGame = WindowReach.CurrentList;
            GUIReach.CallStatic(typeof(GUI), "BeginWindows", evt, 0, list, 7);
            Check.True(host7 != inGame, "a host's list is not the game's");
            Check.True(host7 == WindowReach.CurrentList, "the host's list is kept");
            Check.True(inGame == GUIReach.GetStatic(typeof(GUI), "s_InGameWindowList"), "the game's list");
        }
        finally
        {
            EndPass(list);
        }
    }

    [Test]
    public IEnumerator AWindowLeftOutOfAPassIsDroppedAndComesBackAtTheBack()
    {
        WindowReach.Reset();
        // The dropped window has the higher id: coming back at the depth the
        // other already has, it still sorts behind it.
        bool declareFirst = true;
        GUIProbe probe = MakeProbe("drop", () => {
            if (declareFirst)
                GUI.Window(2, new Rect(0f, 0f, 50f, 50f), Nothing, "a");
            GUI.Window(1, new Rect(100f, 0f, 50f, 50f), Nothing, "b");
        });
        yield return 1;
        object before = WindowReach.Record(2);
        Check.True(before != null, "declared");
        Check.Equal("2,1", WindowReach.SortedIDs(), "in front while declared first");

        declareFirst = false;
        yield return 1;
        Check.True(WindowReach.Record(2) == null, "gone after the layout");
        Check.True(WindowReach.Record(1) != null, "the declared one stays");

        declareFirst = true;
        yield return 1;
        Check.True(WindowReach.Record(2) != null && WindowReach.Record(2) != before, "a new record");
        Check.Equal(WindowReach.Depth(1), WindowReach.Depth(2), "the depth the other has");
        Check.Equal("1,2", WindowReach.SortedIDs(), "at the back");
        Object.DestroyImmediate(probe.gameObject);
    }

    // A window that drags from anywhere, declared every pass with the same
    // rectangle; what the first declaration after a drag returned.
    private sealed class DraggedWindow
    {
        public Rect? firstAfterDrag;
        public bool dragged;
        public readonly List<object> fieldStates = new List<object>();

        public void Function(int id)
        {
            if (Event.current.type == kMouseDrag)
                dragged = true;
            GUI.DragWindow();
            // A control whose id follows the drag's by 100, keeping a state
            // object of its own kind in the controls' shared table.
            if (GUIUtility.hotControl != 0)
                fieldStates.Add(GUIUtility.GetStateObject(typeof(FieldState), GUIUtility.hotControl + 100));
        }

        public void Declare(Rect rect)
        {
            Rect r = GUI.Window(1, rect, Function, "drag me");
            if (dragged && firstAfterDrag == null)
                firstAfterDrag = r;
        }
    }

    [Test]
    public IEnumerator AfterADragTheNextDeclarationReturnsTheDraggedRectangle()
    {
        WindowReach.Reset();
        DraggedWindow window = new DraggedWindow();
        GUIProbe probe = MakeProbe("drag", () => window.Declare(new Rect(20f, 20f, 160f, 120f)));
        yield return 1;
        // Pressed 40 right of and 10 below the corner; that offset stays under the mouse.
        QueueMouse(kMouseDown, 60f, 30f);
        QueueMouse(kMouseDrag, 120f, 90f);
        QueueMouse(kMouseUp, 120f, 90f);
        yield return 1;
        Check.True(window.firstAfterDrag != null, "declared after the drag");
        Check.Equal(new Rect(80f, 80f, 160f, 120f), window.firstAfterDrag.Value, "the dragged rectangle");
        Check.Equal(0, GUIUtility.hotControl, "released");
        // The other control's state was not taken by the drag either.
        Check.True(window.fieldStates.Count >= 3, "the control ran through the drag");
        foreach (object state in window.fieldStates)
            Check.True(state == window.fieldStates[0], "one state object throughout");
        Object.DestroyImmediate(probe.gameObject);
    }

    [Test]
    public IEnumerator AWindowUnderAScaledMatrixIsHitAndDraggedInItsOwnCoordinates()
    {
        WindowReach.Reset();
        DraggedWindow window = new DraggedWindow();
        GUIProbe probe = MakeProbe("scaled", () => {
            GUI.matrix = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(2f, 2f, 1f));
            window.Declare(new Rect(10f, 10f, 100f, 50f));
        });
        yield return 1;
        // (15, 15) is (7.5, 7.5) for the window: outside it.
        QueueMouse(kMouseDown, 15f, 15f);
        yield return 1;
        Check.Equal(-1, WindowReach.Focused, "missed");
        // (100, 40) is (50, 20): inside; moved by (40, 40) on screen, (20, 20) for the window.
        QueueMouse(kMouseDown, 100f, 40f);
        QueueMouse(kMouseDrag, 140f, 80f);
        QueueMouse(kMouseUp, 140f, 80f);
        yield return 1;
        Check.True(window.firstAfterDrag != null, "declared after the drag");
        Check.Equal(new Rect(30f, 30f, 100f, 50f), window.firstAfterDrag.Value, "dragged in window coordinates");
        Object.DestroyImmediate(probe.gameObject);
    }

    [Test]
    public IEnumerator AButtonInAWindowTakesThePressBeforeAnyOnGUI()
    {
        WindowReach.Reset();
        int windowClicks = 0, ownClicks = 0;
        List<int> ownTypes = new List<int>();
        GUIProbe probe = MakeProbe("press", () => {
            GUI.Window(1, new Rect(20f, 20f, 200f, 100f), id => {
                if (GUI.Button(new Rect(10f, 30f, 100f, 40f), "in"))
                    windowClicks++;
            }, "w");
            ownTypes.Add(Event.current.storedType);
            if (GUI.Button(new Rect(0f, 0f, 300f, 300f), "under"))
                ownClicks++;
        });
        bool armed = false, ate = false, noCurrentEvent = false;
        string fromUpdate = null;
        probe.onUpdate = () => {
            if (!armed)
                return;
            armed = false;
            ate = GUIWindowTestCalls.GetDidGUIWindowsEatLastEvent();
            noCurrentEvent = Event.current == null;
            try
            {
                GUI.Button(new Rect(0f, 0f, 10f, 10f), "late");
                fromUpdate = "no exception";
            }
            catch (ArgumentException e)
            {
                fromUpdate = e.Message;
            }
        };
        yield return 1;
        ownTypes.Clear();
        armed = true;
        QueueMouse(kMouseDown, 60f, 70f);
        yield return 1;
        Check.True(ate, "the manager heard the windows took it");
        Check.True(noCurrentEvent, "no current event after the input pass");
        Check.Equal(kOutsideText, fromUpdate, "GUI calls from Update raise");
        Check.False(ownTypes.Contains(kMouseDown), "the behaviour never saw the press unused");
        Check.NotEqual(0, GUIUtility.hotControl, "the window's button holds the mouse");

        QueueMouse(kMouseUp, 60f, 70f);
        yield return 1;
        Check.Equal(1, windowClicks, "the window's button clicked");
        Check.Equal(0, ownClicks, "the behaviour's button did not");
        Object.DestroyImmediate(probe.gameObject);
    }

    [Test]
    public IEnumerator AThrowingWindowFunctionRestoresFocusDrawingClipAndCurrentWindow()
    {
        WindowReach.Reset();
        List<bool> focusShownInside = new List<bool>();
        GUIProbe probe = MakeProbe("throw", () => {
            GUI.Window(1, new Rect(20f, 20f, 100f, 100f), id => {
                if (Event.current.type != kMouseUp)
                    return;
                focusShownInside.Add(WindowReach.ShowKeyboardFocus);
                throw new InvalidOperationException("from a window");
            }, "w");
        });
        yield return 1;
        // A press beside it leaves no window focused; the release over it runs it.
        QueueMouse(kMouseDown, 300f, 300f);
        QueueMouse(kMouseUp, 50f, 50f);
        ExpectLog.Entry(LogSeverity.Exception, "InvalidOperationException: from a window");
        yield return 1;
        Check.Equal(1, focusShownInside.Count, "ran once for the release");
        Check.False(focusShownInside[0], "an unfocused window shows no keyboard focus");
        Check.True(WindowReach.ShowKeyboardFocus, "switch restored");
        Check.True(WindowReach.CurrentWindow == null, "no current window");
        Check.Equal(0, GUIPassTestCalls.GetGUIClipDepth(), "the clip stack closed");
        Object.DestroyImmediate(probe.gameObject);
    }

    [Test]
    public void AWindowsLayoutFillsItsRectangleAndLeavesTheScriptsGroups()
    {
        WindowReach.Reset();
        GUIStyle entryStyle = new GUIStyle();
        Rect laidOut = new Rect(-1f, -1f, -1f, -1f);
        GUIWindowFunction function = id => {
            Rect r = GUILayoutUtility.GetRect(10f, 30f, entryStyle);
            if (Event.current.type == kRepaint)
                laidOut = r;
        };
        RectOffset padding = null;
        // The key release goes to the focused window: its function runs in the first chance.
        GUIReach.SetStatic(typeof(GUI), "s_FocusedWindow", 1);
        // A layout event before each other, as the GUI manager runs them.
        int[] types = { 8, kKeyUp, 8, kRepaint };
        foreach (int type in types)
        {
            IDList list = (IDList)GUIReach.CallStatic(typeof(GUIUtility), "GetInGameWindowsIDList");
            Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, 0, 0, 300f, 300f);
            GUIUtility.BeginGUI(evt, 0, 1, true, list);
            try
            {
                padding = GUI.skin.window.padding;
                object[] before = LayoutGroups();
                GUIReach.CallStatic(typeof(GUI), "BeginWindows", evt, 0, list, 0);
                CheckSameGroups(before, "first chance of event " + type);
                GUI.Window(1, new Rect(20f, 20f, 160f, 120f), function, "laid out");
                GUIReach.CallStatic(typeof(GUI), "EndWindows", list);
                CheckSameGroups(before, "windows' turn of event " + type);
            }
            finally
            {
                GUIUtility.EndGUI(true, false, list);
            }
        }
        // Inside the window's padding, as wide as the window's fixed width allows.
        Check.Equal(new Rect(padding.left, padding.top, 160f - padding.left - padding.right, 30f), laidOut,
                    "the stretching entry");
    }
}
