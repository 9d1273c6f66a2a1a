using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A behaviour with automatic layout whose OnGUI runs what the test hands it.
public class LayoutProbe : MonoBehaviour
{
    public Action<LayoutProbe> onGUI;

    void OnGUI()
    {
        if (onGUI != null)
            onGUI(this);
    }
}

// Passes with automatic layout that the test runs itself, one event each,
// and the layout groups they leave behind, reached by reflection.
public static class LayoutPass
{
    public const int kLayout = 8;
    public const int kMouseDown = 0;
    public const int kMouseUp = 1;
    public const int kRepaint = 7;
    public const int kUsed = 12;
    public const string kOutsideText = "GUI functions can only be called from inside OnGUI";
    // The script instance whose layout cache these passes use.
    private const int kScriptID = 51515;

    private static IDList List
    {
        get { return (IDList)GUIReach.CallStatic(typeof(GUIUtility), "GetInGameWindowsIDList"); }
    }

    // One pass of an event of that type with the mouse at (x, y).
    public static Event Run(int type, float x, float y, Action body)
    {
        Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, 0, 0, x, y);
        GUIUtility.BeginGUI(evt, 0, kScriptID, true, List);
        try
        {
            body();
        }
        finally
        {
            GUIUtility.EndGUI(true, false, List);
        }
        return evt;
    }

    // The layout event, then an event of that type, as the GUI manager runs them.
    public static void Frame(int type, float x, float y, Action body)
    {
        Run(kLayout, x, y, body);
        Run(type, x, y, body);
    }

    public static object Current
    {
        get { return GUIReach.GetStatic(typeof(GUILayoutUtility), "current"); }
    }

    // The script's top group, or the holder of its areas.
    public static object TopGroup
    {
        get { return GUIReach.GetField(Current, "currentGroup"); }
    }

    public static object Areas
    {
        get { return GUIReach.GetField(Current, "freeGroups"); }
    }

    public static int StackDepth
    {
        get { return ((ICollection)GUIReach.GetField(Current, "groupStack")).Count; }
    }

    // The entry at that path of child indices below the group.
    public static object Entry(object group, params int[] path)
    {
        object entry = group;
        foreach (int index in path)
            entry = ((IList)GUIReach.GetField(entry, "entries"))[index];
        return entry;
    }

    public static int Count(object group)
    {
        return ((IList)GUIReach.GetField(group, "entries")).Count;
    }

    public static Rect RectOf(object entry)
    {
        return (Rect)GUIReach.GetField(entry, "rect");
    }

    public static GUIStyle StyleOf(object entry)
    {
        return (GUIStyle)entry.GetType().GetProperty("style").GetValue(entry, null);
    }

    public static float Float(object entry, string field)
    {
        return (float)GUIReach.GetField(entry, field);
    }
}

// The layout controls: what each registers in the layout event, the rectangle
// it takes in the next one, spaces, horizontal groups, areas and options.
public class GUILayoutControlTests
{
    private const int kLayout = LayoutPass.kLayout;
    private const int kMouseDown = LayoutPass.kMouseDown;
    private const int kMouseUp = LayoutPass.kMouseUp;
    private const int kMouseMove = 2;
    private const int kRepaint = LayoutPass.kRepaint;
    private const int kUsed = LayoutPass.kUsed;
    private static readonly Rect kDummy = new Rect(0f, 0f, 1f, 1f);

    private static Rect Unclip(Vector2 point)
    {
        Vector2 p = (Vector2)GUIReach.CallStatic(GUIReach.EngineType("GUIClip"), "Unclip", point);
        return new Rect(p.x, p.y, 0f, 0f);
    }

    [Test]
    public void EachControlRegistersItsContentsSizeAndKeepsItsIdInTheLayoutEvent()
    {
        GUIContent press = new GUIContent("Press");
        GUIContent tick = new GUIContent("Tick");
        GUISkin skin = null;
        Dictionary<int, int> idAfter = new Dictionary<int, int>();
        Action body = () => {
            skin = GUI.skin;
            GUILayout.Label("Hello layout");
            GUILayout.Button(press);
            GUILayout.Button("Styled", skin.box);
            GUILayout.Toggle(false, tick);
            GUILayout.CheckBox(true, tick);
            // A styled group draws its background as a box, which takes an id.
            GUILayout.BeginHorizontal(skin.box);
            GUILayout.EndHorizontal();
            idAfter[Event.current.type] = GUIUtility.GetControlID(FocusType.Passive);
        };
        LayoutPass.Frame(kRepaint, 500f, 500f, body);
        Check.Equal(idAfter[kLayout], idAfter[kRepaint], "the id after the controls in both events");

        object top = LayoutPass.TopGroup;
        Check.Equal(6, LayoutPass.Count(top), "one entry per control and the group");
        // The label wraps in the game skin, so its height follows the width it was given.
        object label = LayoutPass.Entry(top, 0);
        Check.True(ReferenceEquals(skin.label, LayoutPass.StyleOf(label)), "label style");
        Rect labelRect = LayoutPass.RectOf(label);
        Check.Near(skin.label.CalcHeight(new GUIContent("Hello layout"), labelRect.width), labelRect.height, 0.5,
                   "label height at its width");
        // (entry, style, content): fixed at the size the style gives the content.
        object[,] sized = { { 1, skin.button, press }, { 2, skin.box, new GUIContent("Styled") },
                            { 3, skin.toggle, tick }, { 4, skin.toggle, tick } };
        for (int i = 0; i < sized.GetLength(0); i++)
        {
            object entry = LayoutPass.Entry(top, (int)sized[i, 0]);
            GUIStyle style = (GUIStyle)sized[i, 1];
            Vector2 size = style.CalcSize((GUIContent)sized[i, 2]);
            string what = "entry " + sized[i, 0];
            Check.True(ReferenceEquals(style, LayoutPass.StyleOf(entry)), what + " style");
            Check.Equal(size.x, LayoutPass.Float(entry, "minWidth"), what + " min width");
            Check.Equal(size.y, LayoutPass.Float(entry, "maxHeight"), what + " height");
            Check.Near(size.y, LayoutPass.RectOf(entry).height, 0.5, what + " laid-out height");
        }
    }

    [Test]
    public void ButtonsAndTogglesReactInTheRectanglesTheLayoutGaveThem()
    {
        // (control, index of its entry): each answers a press and release in its own rectangle.
        GUIContent content = new GUIContent("Control");
        bool value = false;
        bool result = false;
        Func<bool>[] controls = { () => GUILayout.Button(content), () => GUILayout.Button("Control", GUI.skin.button),
                                  () => GUILayout.Toggle(value, content), () => GUILayout.CheckBox(value, content) };
        for (int c = 0; c < controls.Length; c++)
        {
            int index = c;
            Action body = () => {
                GUILayout.Space(60f);
                // The control uses the release, so its type is read first.
                bool release = Event.current.type == kMouseUp;
                bool r = controls[index]();
                if (release)
                    result = r;
            };
            LayoutPass.Run(kLayout, 0f, 0f, body);
            Rect rect = LayoutPass.RectOf(LayoutPass.Entry(LayoutPass.TopGroup, 1));
            // The first control after a space keeps no margin from the group's edge.
            Check.Equal(60f, rect.y, "control " + c + " right below the space");
            float x = rect.x + 2f, y = rect.y + 2f;
            value = false;
            result = false;
            LayoutPass.Frame(kMouseDown, x, y, body);
            LayoutPass.Frame(kMouseUp, x, y, body);
            Check.True(result, "control " + c + " clicked or flipped in its rectangle");
            // In the space above it the same clicks miss it.
            LayoutPass.Frame(kMouseDown, x, 20f, body);
            LayoutPass.Frame(kMouseUp, x, 20f, body);
            Check.False(result, "control " + c + " not hit above its rectangle");
        }
        Check.Equal(0, GUIUtility.hotControl, "released");
    }

    [Test]
    public void ASpaceReservesExactlyItsSizeAlongItsGroup()
    {
        Action body = () => {
            GUILayout.BeginArea(new Rect(0f, 0f, 300f, 200f));
            GUILayout.BeginHorizontal();
            GUILayout.Button(new GUIContent("A"));
            GUILayout.Space(10f);
            GUILayout.Button(new GUIContent("B"));
            GUILayout.EndHorizontal();
            GUILayout.Space(10f);
            GUILayout.Button(new GUIContent("C"));
            GUILayout.EndArea();
        };
        LayoutPass.Frame(kRepaint, 0f, 0f, body);
        object area = LayoutPass.Entry(LayoutPass.Areas, 0);
        object row = LayoutPass.Entry(area, 0);
        // The buttons stretch across the area; the space between them does not.
        Rect a = LayoutPass.RectOf(LayoutPass.Entry(row, 0));
        Rect across = LayoutPass.RectOf(LayoutPass.Entry(row, 1));
        Rect b = LayoutPass.RectOf(LayoutPass.Entry(row, 2));
        Check.Equal(10f, across.width, "horizontal space width");
        Check.Equal(a.xMax, across.x, "the space right after A");
        Check.Equal(across.xMax + 4f, b.x, "B after the space and its own margin");
        Check.Near(300.0, b.xMax, 0.5, "the buttons took the rest of the width");
        Rect down = LayoutPass.RectOf(LayoutPass.Entry(area, 1));
        Rect c = LayoutPass.RectOf(LayoutPass.Entry(area, 2));
        Check.Equal(10f, down.height, "vertical space height");
        Check.Equal(LayoutPass.RectOf(row).yMax, down.y, "the space right below the row");
        Check.Equal(down.yMax + 4f, c.y, "C below the space and its own margin");
    }

    [Test]
    public void AFlexibleSpacePushesTheNextControlToTheFarEdge()
    {
        // (flexible space between, the buttons' ExpandWidth, B ends at the
        // far edge, A keeps its measured width) in an area 300 wide.
        bool[,] cases = { { true, false, true, true },
                          { false, false, false, true },
                          { false, true, true, false },
                          { true, true, true, true } };
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            bool flexible = cases[i, 0];
            GUILayoutOption expand = GUILayout.ExpandWidth(cases[i, 1]);
            Action body = () => {
                GUILayout.BeginArea(new Rect(10f, 10f, 300f, 100f));
                GUILayout.BeginHorizontal();
                GUILayout.Button(new GUIContent("A"), expand);
                if (flexible)
                    GUILayout.FlexibleSpace();
                GUILayout.Button(new GUIContent("B"), expand);
                GUILayout.EndHorizontal();
                GUILayout.EndArea();
            };
            LayoutPass.Frame(kRepaint, 0f, 0f, body);
            object row = LayoutPass.Entry(LayoutPass.Areas, 0, 0);
            int count = LayoutPass.Count(row);
            Rect a = LayoutPass.RectOf(LayoutPass.Entry(row, 0));
            Rect b = LayoutPass.RectOf(LayoutPass.Entry(row, count - 1));
            float measured = LayoutPass.Float(LayoutPass.Entry(row, 0), "minWidth");
            string what = "case " + i;
            Check.Equal(0f, a.x, what + ": A at the area's left edge");
            if (cases[i, 2])
                Check.Near(300.0, b.xMax, 0.5, what + ": B at the far edge");
            else
                Check.Equal(a.xMax + 4f, b.x, what + ": B right after A");
            // A flexible space beside a stretching button leaves it a few hundredths.
            if (cases[i, 3])
                Check.Near(measured, a.width, 0.5, what + ": A at its measured width");
            else
                Check.True(a.width > measured + 100f, what + ": A stretched");
        }
    }

    [Test]
    public IEnumerator AHorizontalGroupDrawsItsStyleInItsRectangleOnlyWhenItHasOne()
    {
        // mouseUsed is set on repaint by a style drawn under the mouse, so it
        // tells whether a group drew its background there.
        GUIStyle groupStyle = null;
        bool styled = false;
        List<string> seen = new List<string>();
        LayoutProbe probe = new GameObject("group").AddComponent<LayoutProbe>();
        probe.onGUI = p => {
            if (groupStyle == null)
                groupStyle = GUI.skin.box;
            if (styled)
                GUILayout.BeginHorizontal(groupStyle, GUILayout.Height(50f));
            else
                GUILayout.BeginHorizontal(GUILayout.Height(50f));
            GUILayout.Label("row");
            GUILayout.EndHorizontal();
            if (Event.current.type == kRepaint)
                seen.Add(styled + " " + GUIUtility.mouseUsed);
        };
        // (styled, mouse y): under the group's 50-high rectangle, or below it.
        object[,] cases = { { true, 25f, "True True" }, { false, 25f, "False False" }, { true, 80f, "True False" } };
        // x 10 lies inside the row, which is as wide as its label.
        for (int i = 0; i < cases.GetLength(0); i++)
        {
            styled = (bool)cases[i, 0];
            TestCalls.QueueGUIEvent(kMouseMove, 10f, (float)cases[i, 1], 0f, 0f, 0, 0, 0, '\0', 0);
            seen.Clear();
            yield return 1;
            Check.True(seen.Count > 0, "case " + i + " repainted");
            Check.Equal((string)cases[i, 2], seen[seen.Count - 1], "case " + i);
        }
        Object.DestroyImmediate(probe.gameObject);
    }

    // (open, close) pairs: the layout area under both its names.
    private static readonly Action<Rect>[] kOpen = { r => GUILayout.BeginArea(r), r => GUILayout.OpenArea(r) };
    private static readonly Action[] kClose = { () => GUILayout.EndArea(), () => GUILayout.CloseArea() };

    [Test]
    public void AnAreaPlacesItsChildrenFromItsCornerAndClipsThem()
    {
        Rect area = new Rect(30f, 40f, 200f, 100f);
        for (int form = 0; form < kOpen.Length; form++)
        {
            string what = "form " + form;
            int baseDepth = -1;
            Rect corner = new Rect();
            bool[] clipEnabled = new bool[2];
            int pass = 0;
            Action body = () => {
                baseDepth = GUIPassTestCalls.GetGUIClipDepth();
                GUILayout.Label("before");
                kOpen[form](area);
                GUILayout.Button(new GUIContent("inside"));
                if (Event.current.type == kRepaint)
                {
                    corner = Unclip(Vector2.zero);
                    Check.Equal(baseDepth + 1, GUIPassTestCalls.GetGUIClipDepth(), what + ": the area clips");
                    clipEnabled[pass++] = GUIReach.ClipEnabled;
                }
                kClose[form]();
                Check.Equal(baseDepth, GUIPassTestCalls.GetGUIClipDepth(), what + ": the clip closed");
                Check.Equal(1, LayoutPass.StackDepth, what + ": the layout group closed");
            };
            LayoutPass.Frame(kRepaint, 35f, 45f, body);
            LayoutPass.Frame(kRepaint, 35f, 145f, body);
            Check.Equal(area, LayoutPass.RectOf(LayoutPass.Entry(LayoutPass.Areas, 0)), what + ": the area's rectangle");
            Rect button = LayoutPass.RectOf(LayoutPass.Entry(LayoutPass.Areas, 0, 0));
            Check.Equal(0f, button.x, what + ": the child from the area's left edge");
            Check.Equal(0f, button.y, what + ": the child from the area's top edge");
            Check.Equal(area.width, button.width, what + ": the child as wide as the area");
            Check.Equal(new Rect(30f, 40f, 0f, 0f), corner, what + ": the area's corner on the screen");
            Check.True(clipEnabled[0], what + ": the mouse inside the area");
            Check.False(clipEnabled[1], what + ": the mouse below the area is clipped away");
            // The label before the area stays in the script's own group.
            Check.Equal(1, LayoutPass.Count(LayoutPass.TopGroup), what + ": the top group holds the label only");
        }
    }

    [Test]
    public void EndAreaOnAUsedEventLeavesBothGroupsOpen()
    {
        for (int form = 0; form < kOpen.Length; form++)
        {
            string what = "form " + form;
            int baseDepth = -1;
            int[] after = new int[2];
            Action body = () => {
                baseDepth = GUIPassTestCalls.GetGUIClipDepth();
                kOpen[form](new Rect(0f, 0f, 200f, 100f));
                GUILayout.Button(new GUIContent("press"));
                kClose[form]();
                after[0] = GUIPassTestCalls.GetGUIClipDepth() - baseDepth;
                after[1] = LayoutPass.StackDepth;
            };
            // The button uses the press and the release, so the area's end sees a used event.
            LayoutPass.Run(kLayout, 5f, 5f, body);
            Event evt = LayoutPass.Run(kMouseDown, 5f, 5f, body);
            Check.Equal(kUsed, evt.type, what + ": the button used the press");
            Check.Equal(1, after[0], what + ": the clip group stays open");
            Check.Equal(2, after[1], what + ": the layout group stays open");
            // Each pass ended without a clip-stack error (the runner fails on
            // an undeclared one); a repaint closes both.
            LayoutPass.Frame(kRepaint, 5f, 5f, body);
            Check.Equal(0, after[0], what + ": the clip group closed on a repaint");
            Check.Equal(1, after[1], what + ": the layout group closed on a repaint");
            LayoutPass.Frame(kMouseUp, 5f, 5f, body);
            Check.Equal(1, after[0], what + ": the release used too");
            Check.Equal(0, GUIUtility.hotControl, what + ": released");
        }
    }

    [Test]
    public void InAUsedEventGetRectHandsOutTheDummyAndConsumesNothing()
    {
        GUIStyle style = new GUIStyle();
        Rect[] rects = new Rect[3];
        LayoutPass.Run(kLayout, 0f, 0f, () => {
            GUILayoutUtility.GetRect(new GUIContent("first"), style);
            GUILayoutUtility.GetRect(new GUIContent("second"), style);
        });
        Rect first = LayoutPass.RectOf(LayoutPass.Entry(LayoutPass.TopGroup, 0));
        LayoutPass.Run(kUsed, 0f, 0f, () => {
            rects[0] = GUILayoutUtility.GetRect(new GUIContent("first"), style);
            rects[1] = GUILayoutUtility.GetRect(10f, 10f, style);
            // The same pass as a repaint from here on: the cursor has not moved.
            Event.current.storedType = kRepaint;
            rects[2] = GUILayoutUtility.GetRect(new GUIContent("first"), style);
        });
        Check.Equal(kDummy, rects[0], "content form");
        Check.Equal(kDummy, rects[1], "size form");
        Check.Equal(first, rects[2], "the first entry is still next");
        Check.True(first != kDummy, "the first entry was laid out");
    }

    [Test]
    public IEnumerator AControlShownOnlyAfterAClickFailsThatEventAndTheNextFrameLaysOutCleanly()
    {
        bool shown = false;
        int repaintsWithBoth = 0;
        LayoutProbe probe = new GameObject("late").AddComponent<LayoutProbe>();
        probe.onGUI = p => {
            // The click is seen before any control could use it.
            if (Event.current.type == kMouseDown)
                shown = true;
            GUILayout.Button(new GUIContent("first"));
            if (shown)
                GUILayout.Button(new GUIContent("late"));
            if (Event.current.type == kRepaint && shown)
                repaintsWithBoth++;
        };
        // The layout event before the press registered one button; the press
        // asks for a second rectangle.
        string message = "ArgumentException: " + GetNextMessage(1, 1, kMouseDown);
        ExpectLog.Entry(LogSeverity.Exception, message);
        TestCalls.QueueGUIEvent(kMouseDown, 300f, 400f, 0f, 0f, 0, 0, 1, '\0', 0);
        yield return 1;
        Check.True(shown, "the press showed the second button");
        int line, mode, context;
        Check.True(ApplicationTestCalls.GetLoggedEntry(message, out line, out mode, out context), "logged");
        Check.Equal(probe.GetInstanceID(), context, "the behaviour is the context");
        Check.True(repaintsWithBoth >= 1, "the same frame's repaint laid out both buttons");
        yield return 1;
        Check.True(repaintsWithBoth >= 2, "so did the next frame's");
        Object.DestroyImmediate(probe.gameObject);
    }

    // The text GetNext raises with for that cursor, count and event type.
    private static string GetNextMessage(int cursor, int count, int type)
    {
        Type groupType = GUIReach.EngineType("GUILayoutGroup");
        object group = Activator.CreateInstance(groupType, true);
        for (int i = 0; i < count; i++)
            GUIReach.CallInstance(group, "Add", Activator.CreateInstance(groupType, true));
        GUIReach.SetField(group, "cursor", cursor);
        string message = null;
        LayoutPass.Run(type, 0f, 0f, () => {
            try
            {
                GUIReach.CallInstance(group, "GetNext");
            }
            catch (ArgumentException e)
            {
                message = e.Message;
            }
        });
        Check.True(message != null, "GetNext past its entries raised");
        return message;
    }

    [Test]
    public void CreateGroupRefusesAClassThatIsNoGroup()
    {
        Type utility = typeof(GUILayoutUtility);
        ArgumentException e = null;
        try
        {
            GUIReach.CallStatic(utility, "CreateGroup", GUIReach.EngineType("GUILayoutEntry"));
        }
        catch (ArgumentException thrown)
        {
            e = thrown;
        }
        Check.True(e != null, "an entry class raises ArgumentException");
        object group = GUIReach.CallStatic(utility, "CreateGroup", GUIReach.EngineType("GUILayoutGroup"));
        Check.Equal(GUIReach.EngineType("GUILayoutGroup"), group.GetType(), "a group class makes its group");
    }

    [Test]
    public void TheOptionFactoriesMakeTheirKindsWithTheirValueTypes()
    {
        // (option, kind, value)
        object[,] options = { { GUILayout.Width(12.5f), 0, 12.5f },    { GUILayout.Height(7f), 1, 7f },
                              { GUILayout.MaxWidth(30f), 3, 30f },     { GUILayout.ExpandWidth(true), 6, 1 },
                              { GUILayout.ExpandWidth(false), 6, 0 }, { GUILayout.ExpandHeight(true), 7, 1 },
                              { GUILayout.ExpandHeight(false), 7, 0 } };
        for (int i = 0; i < options.GetLength(0); i++)
        {
            object option = options[i, 0];
            Check.Equal((int)options[i, 1], Convert.ToInt32(GUIReach.GetField(option, "kind")), "kind of " + i);
            Check.Equal(options[i, 2], GUIReach.GetField(option, "value"), "value of " + i);
        }
    }

    [Test]
    public void AFlexibleSpaceWeighsTenThousandAlongItsGroup()
    {
        LayoutPass.Run(kLayout, 0f, 0f, () => {
            GUILayout.FlexibleSpace();
            GUILayout.BeginHorizontal();
            GUILayout.FlexibleSpace();
            GUILayout.EndHorizontal();
        });
        object down = LayoutPass.Entry(LayoutPass.TopGroup, 0);
        object across = LayoutPass.Entry(LayoutPass.TopGroup, 1, 0);
        Check.Equal(10000, (int)GUIReach.GetField(down, "verticalStretch"), "vertical group");
        Check.Equal(0, (int)GUIReach.GetField(down, "horizontalStretch"), "not across a vertical group");
        Check.Equal(10000, (int)GUIReach.GetField(across, "horizontalStretch"), "horizontal group");
        Check.Equal(0, (int)GUIReach.GetField(across, "verticalStretch"), "not down a horizontal group");
        object spaceStyle = GUIReach.GetStatic(typeof(GUILayoutUtility), "spaceStyle");
        Check.True(ReferenceEquals(spaceStyle, LayoutPass.StyleOf(down)), "a space entry");
    }

    [Test]
    public void OutsideAPassTheControlsRaise()
    {
        Action[] calls = { () => GUILayout.Label("x"), () => GUILayout.Button(new GUIContent("x")),
                           () => GUILayout.CheckBox(false, new GUIContent("x")), () => GUILayout.Space(4f),
                           () => GUILayout.FlexibleSpace(), () => GUILayout.OpenArea(new Rect(0f, 0f, 9f, 9f)),
                           () => GUILayout.CloseArea() };
        for (int i = 0; i < calls.Length; i++)
        {
            try
            {
                calls[i]();
                Check.Fail("call " + i + " raised nothing");
            }
            catch (ArgumentException e)
            {
                Check.Equal(LayoutPass.kOutsideText, e.Message, "call " + i);
            }
        }
    }
}
