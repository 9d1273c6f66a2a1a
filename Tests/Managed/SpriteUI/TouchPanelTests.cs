using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

using Object = VeltoEngine.Object;

// Touch and drag panels fed through the UI manager's dispatch: showing on a
// tap, hiding on presses elsewhere, releases outside that are still over the
// panel, the listener's registration, dragging in the panel's plane and the
// drag states' transitions.
public class TouchPanelTests
{
    private const float X = 100, Y = 200;

    private static UITouchPanel TouchPanel(string name, Transform parent = null)
    {
        GameObject go = UIScene.Box(name, X, Y, 40);
        if (parent != null)
            go.transform.parent = parent;
        return (UITouchPanel)go.AddComponent(typeof(UITouchPanel));
    }

    private static IEnumerator Tap(float x, float y)
    {
        UIScene.Touch(0, TouchPhase.Began, x, y);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, x, y);
        yield return 1;
        yield return 1;
    }

    [Test]
    public IEnumerator TapsShowAndPressesElsewhereHide()
    {
        PanelFixtures.Reset();
        Camera camera = UIScene.PixelCamera("touch camera");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        // acts on the tap, shows on input (else toggles)
        bool[][] table = { new[] { true, true }, new[] { false, false } };
        foreach (bool[] row in table)
        {
            string what = row[0] ? "tap, default: " : "press, toggling: ";
            UITouchPanel panel = TouchPanel("touch");
            panel.actOnTap = row[0];
            panel.showOnInput = row[1];
            yield return 1;
            Check.False(panel.IsShown, what + "hidden at first");
            Check.False(panel.ListenerRegistered, what + "nothing registered");

            UIScene.Touch(0, TouchPhase.Began, X, Y);
            yield return 1;
            Check.Equal(!row[0], panel.IsShown, what + "after the press");
            UIScene.Touch(0, TouchPhase.Ended, X, Y);
            yield return 1;
            yield return 1;
            Check.True(panel.IsShown, what + "shown once the press and its tap acted once");
            Check.True(panel.ListenerRegistered, what + "listening");

            UIScene.Touch(0, TouchPhase.Began, 280, 400);
            yield return 1;
            Check.False(panel.IsShown, what + "a press on empty space hid it");
            Check.False(panel.ListenerRegistered, what + "no longer listening");
            UIScene.Touch(0, TouchPhase.Ended, 280, 400);
            yield return 1;
            PanelFixtures.Destroy(panel);
        }
        PanelFixtures.Destroy(manager, camera);
    }

    [Test]
    public IEnumerator OutsidePressesReleasesStillOverAndTheListenersLife()
    {
        PanelFixtures.Reset();
        Camera camera = UIScene.PixelCamera("touch camera");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        var group = (TestGroup)new GameObject("group").AddComponent(typeof(TestGroup));
        UITouchPanel panel = TouchPanel("touch", group.transform);
        panel.Group = group;
        // Over part of the panel, nearer the camera.
        UIRecorder inFront = UIScene.Recorder("in front", X + 12, Y, 10);
        inFront.transform.position = new Vector3(X + 12, Y, -1);
        UIRecorder elsewhere = UIScene.Recorder("elsewhere", 250, Y);
        yield return 1;

        UIScene.Touch(0, TouchPhase.Began, X - 5, Y);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Moved, X + 12, Y);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, X + 12, Y);
        yield return 1;
        yield return 1;
        List<POINTER_INFO.EVENT> events = group.Events;
        Check.Equal(POINTER_INFO.EVENT.Release, events[events.Count - 1],
                    "a release outside still over the panel reached the container as a release: " + group.EventText);

        panel.hideOnEmptyPress = false;
        panel.hideOnOutsidePress = true;
        panel.StartTransition(1);
        Check.True(panel.IsShown && panel.ListenerRegistered, "shown by mode 1, listening");
        UIScene.Touch(0, TouchPhase.Began, X, Y);
        yield return 1;
        Check.True(panel.IsShown, "a press on the panel keeps it");
        UIScene.Touch(0, TouchPhase.Ended, X, Y);
        yield return 1;
        yield return 1;
        for (IEnumerator tap = Tap(250, Y); tap.MoveNext();)
            yield return tap.Current;
        Check.False(panel.IsShown, "a press on a control outside hid it");

        // A flag cleared while shown, and a panel destroyed while shown.
        panel.Reveal();
        Check.True(panel.ListenerRegistered, "listening again");
        panel.hideOnOutsidePress = false;
        panel.Conceal();
        Check.False(panel.ListenerRegistered, "hiding unregisters whatever the flags say");
        panel.hideOnEmptyPress = true;
        panel.Reveal();
        panel.dropPointersOnDestroy = true;
        UIScene.Touch(0, TouchPhase.Began, X, Y);
        yield return 1;
        POINTER_INFO held;
        Check.True(manager.FindPointerOf(panel, out held), "the finger holds the panel");
        Object.DestroyImmediate(panel.gameObject);
        Check.False(panel.ListenerRegistered, "going away unregisters");
        Check.False(manager.FindPointerOf(panel, out held), "and no pointer holds it any more");
        UIScene.Touch(0, TouchPhase.Ended, X, Y);
        yield return 1;
        for (IEnumerator tap = Tap(280, 400); tap.MoveNext();)
            yield return tap.Current;
        PanelFixtures.Destroy(inFront, elsewhere, group, manager, camera);
    }

    private struct RuleCase
    {
        public string name;
        public bool shown, fromControl, showOnChild, hideOnChild, showOnInput, exitHides;
        public POINTER_INFO.EVENT kind;
        public bool shownAfter;
    }

    private static RuleCase Rule(string name, bool shown, POINTER_INFO.EVENT kind, bool fromControl, bool showOnChild,
                                 bool hideOnChild, bool showOnInput, bool exitHides, bool shownAfter)
    {
        var c = new RuleCase();
        c.name = name;
        c.shown = shown;
        c.kind = kind;
        c.fromControl = fromControl;
        c.showOnChild = showOnChild;
        c.hideOnChild = hideOnChild;
        c.showOnInput = showOnInput;
        c.exitHides = exitHides;
        c.shownAfter = shownAfter;
        return c;
    }

    [Test]
    public void InputRulesOfATouchPanel()
    {
        PanelFixtures.Reset();
        const POINTER_INFO.EVENT Tap = POINTER_INFO.EVENT.Tap, Out = POINTER_INFO.EVENT.MoveOutside;
        RuleCase[] table = {
            Rule("a child shows", false, Tap, true, true, false, true, false, true),
            Rule("a child may not show", false, Tap, true, false, false, true, false, false),
            Rule("a child hides", true, Tap, true, true, true, true, false, false),
            Rule("a child keeps it by default", true, Tap, true, true, false, true, false, true),
            Rule("a direct tap shows a shown one still", true, Tap, false, true, false, true, false, true),
            Rule("a direct tap toggles", true, Tap, false, true, false, false, false, false),
            Rule("a pointer leaving hides", true, Out, false, true, false, true, true, false),
            Rule("a pointer leaving is ignored", true, Out, false, true, false, true, false, true),
        };
        Camera camera = UIScene.PixelCamera("rules camera");
        int serial = 0;
        foreach (RuleCase c in table)
        {
            UITouchPanel panel = TouchPanel("rules");
            panel.hideOnEmptyPress = false;
            panel.showOnChildInput = c.showOnChild;
            panel.hideOnChildInput = c.hideOnChild;
            panel.showOnInput = c.showOnInput;
            panel.hideOnPointerExit = c.exitHides;
            panel.State = c.shown ? 0 : 1;
            var p = new POINTER_INFO();
            p.eventKind = c.kind;
            p.pressSerial = ++serial;
            p.fromControl = c.fromControl;
            p.pointerKind = POINTER_INFO.DEVICE.TOUCH;
            // Far from the panel, for the leaving pointer.
            p.ray = camera.ScreenPointToRay(new Vector3(300, 40, 0));
            p.rayLength = 100;
            panel.HandlePointer(p);
            Check.Equal(c.shownAfter, panel.IsShown, c.name);
            panel.InputEnabled = false;
            p.pressSerial = ++serial;
            panel.HandlePointer(p);
            Check.Equal(c.shownAfter, panel.IsShown, c.name + ": input off, nothing happens");
            PanelFixtures.Destroy(panel);
        }
        PanelFixtures.Destroy(camera);
    }

    [Test]
    public IEnumerator ADragPanelFollowsTheDragInItsPlane()
    {
        PanelFixtures.Reset();
        Camera camera = UIScene.PixelCamera("drag camera");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        foreach (bool boxed in new[] { false, true })
        {
            GameObject go = UIScene.Box("drag", X, Y, 40);
            var panel = (UIDragPanel)go.AddComponent(typeof(UIDragPanel));
            panel.draggable = true;
            panel.constrainToBox = boxed;
            panel.minPosition = panel.maxPosition = new Vector3(X, Y, 0);
            yield return 1;
            // Pressed off its centre: it moves by the finger's travel, not to the finger.
            UIScene.Touch(0, TouchPhase.Began, X - 10, Y);
            yield return 1;
            UIScene.Touch(0, TouchPhase.Moved, X + 20, Y);
            yield return 1;
            UIScene.Touch(0, TouchPhase.Moved, X + 20, Y + 20);
            yield return 1;
            Check.Equal(2, panel.State, "being dragged");
            SpriteFixtures.Near(boxed ? new Vector3(X, Y, 0) : new Vector3(X + 30, Y + 20, 0), go.transform.position,
                                boxed ? "held in a box of no size" : "moved by the hit difference");
            UIScene.Touch(0, TouchPhase.Ended, X + 20, Y + 20);
            yield return 1;
            PanelFixtures.Destroy(panel);
        }
        PanelFixtures.Destroy(manager, camera);
    }

    [Test]
    public void DragStatesPlayTheirTransitions()
    {
        PanelFixtures.Reset();
        UIDragPanel panel = UIDragPanel.Create("states", Vector3.zero);
        foreach (KitTransition t in panel.transitions.memberTransitions)
            PanelFixtures.AddTimedElement(t);
        // from, to, the transition that plays
        int[][] table = {
            new[] { 0, 1, 6 }, new[] { 2, 1, 7 }, new[] { 1, 0, 4 }, new[] { 2, 0, 5 },
            new[] { 0, 2, 8 }, new[] { 1, 2, 8 }, new[] { 0, 3, 4 },
        };
        foreach (int[] row in table)
        {
            string what = row[0] + " to " + row[1] + ": ";
            panel.State = row[0];
            panel.State = row[1];
            Check.Equal(row[1], panel.State, what + "the state");
            for (int i = 0; i < panel.transitions.memberTransitions.Length; ++i)
                Check.Equal(i == row[2], panel.TransitionAt(i).IsRunning, what + "transition " + i);
            Check.True(panel.TransitionRunning, what + "current");
        }
        Check.Equal(SpriteUIConstants.DragPanelDragging, panel.TransitionAt(8).name, "the last one's name");
        PanelFixtures.Destroy(panel);
    }
}
