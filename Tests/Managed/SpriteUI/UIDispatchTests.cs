using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

using EVENT = POINTER_INFO.EVENT;
using Object = VeltoEngine.Object;

// Who receives which event: press, drag, release and tap sequences over two
// objects, hovering, the input lock, hits outside the UI, destroyed holders
// and the drag of a draggable object.
public class UIDispatch
{
    private const float AX = 100, BX = 200, Y = 200;

    private delegate IEnumerator Steps();

    // A finger (or the emulated mouse) through a list of (phase, x) steps at
    // height Y, one frame each, and a frame for the lift.
    private static IEnumerator Finger(params object[] steps)
    {
        for (int s = 0; s < steps.Length; s += 2)
        {
            UIScene.Touch(0, (TouchPhase)steps[s], (float)steps[s + 1], Y);
            yield return 1;
        }
        yield return 1;
    }

    private struct SequenceCase
    {
        public string name;
        public UIManager.InputMode mode;
        public object[] steps;
        public string a, b;
        // Which object the mouse's record holds afterwards ("A", "B" or "").
        public string holder;
    }

    private static SequenceCase Case(string name, UIManager.InputMode mode, string a, string b, string holder,
                                     params object[] steps)
    {
        var c = new SequenceCase();
        c.name = name;
        c.mode = mode;
        c.a = a;
        c.b = b;
        c.holder = holder;
        c.steps = steps;
        return c;
    }

    [Test]
    public IEnumerator PressDragReleaseAndTapSequences()
    {
        Camera camera = UIScene.PixelCamera("sequence camera");
        SequenceCase[] cases = {
            Case("drag A onto B, touch", UIManager.InputMode.Touch, "Press Drag Drag ReleaseOutside", "Release", "",
                 TouchPhase.Began, AX, TouchPhase.Moved, 150f, TouchPhase.Moved, BX, TouchPhase.Ended, BX),
            Case("drag A onto B, mouse", UIManager.InputMode.Mouse, "Press Drag Drag ReleaseOutside", "Release", "B",
                 TouchPhase.Began, AX, TouchPhase.Moved, 150f, TouchPhase.Moved, BX, TouchPhase.Ended, BX),
            Case("tap A", UIManager.InputMode.Touch, "Press Tap", "", "",
                 TouchPhase.Began, AX, TouchPhase.Ended, AX + 8),
            Case("beyond and back", UIManager.InputMode.Touch, "Press Drag Drag Release", "", "",
                 TouchPhase.Began, AX, TouchPhase.Moved, AX + 9, TouchPhase.Moved, AX, TouchPhase.Ended, AX),
            // A tap counts for the pressed object wherever it ends; B gets nothing.
            Case("tap ending on B", UIManager.InputMode.Touch, "Press Tap", "", "",
                 TouchPhase.Began, AX, TouchPhase.Ended, BX),
        };
        foreach (SequenceCase c in cases)
        {
            UIRecorder a = UIScene.Recorder("A", AX, Y);
            UIRecorder b = UIScene.Recorder("B", BX, Y);
            UIManager manager = UIScene.Manager(c.mode, camera);
            UIInputTestCalls.MoveMouse(280, 400);
            yield return 1;
            IEnumerator run = Finger(c.steps);
            while (run.MoveNext())
                yield return run.Current;
            // Resting frames deliver None to a held mouse target: leave them out.
            a.pointers.RemoveAll(p => p.eventKind == EVENT.None || p.eventKind == EVENT.Move);
            b.pointers.RemoveAll(p => p.eventKind == EVENT.None || p.eventKind == EVENT.Move);
            Check.Equal(c.a, a.EventText, c.name + ": A");
            Check.Equal(c.b, b.EventText, c.name + ": B");
            IUIObject held = manager.GetPointer(0, 0).target;
            string holder = held == null ? "" : held.name;
            Check.Equal(c.holder, holder, c.name + ": the record's holder");
            Object.DestroyImmediate(a.gameObject);
            Object.DestroyImmediate(b.gameObject);
            Object.DestroyImmediate(manager.gameObject);
        }
    }

    [Test]
    public IEnumerator HoveringHandsTheMouseOnAndOffTheObjects()
    {
        Camera camera = UIScene.PixelCamera("hover camera");
        UIRecorder a = UIScene.Recorder("hover A", AX, Y);
        UIRecorder b = UIScene.Recorder("hover B", BX, Y);
        UIManager manager = UIScene.Manager(UIManager.InputMode.Mouse, camera);
        UIInputTestCalls.MoveMouse(AX, Y);
        yield return 1;
        Check.Equal(EVENT.Move, a.pointers[0].eventKind, "hovering A");
        a.Clear();
        UIInputTestCalls.MoveMouse(BX, Y);
        yield return 1;
        Check.Equal("MoveOutside", a.EventText, "A left");
        Check.Equal("Move", b.EventText, "B entered");
        Check.True(object.ReferenceEquals(b, b.pointers[0].target), "B holds the mouse");
        a.Clear();
        b.Clear();
        UIInputTestCalls.MoveMouse(280, 400);
        yield return 1;
        Check.Equal("MoveOutside", b.EventText, "B left for empty space");
        Check.True(manager.GetPointer(0, 0).target == null, "the holder cleared");
        Check.Equal(EVENT.MoveOutside, manager.GetPointer(0, 0).eventKind, "the record's own event changed");
        Check.Equal("", a.EventText, "A hears nothing more");
    }

    [Test]
    public IEnumerator TheInputLockStopsNewHoldersButNotReleases()
    {
        Camera camera = UIScene.PixelCamera("lock camera");
        UIRecorder a = UIScene.Recorder("lock A", AX, Y);
        UIManager manager = UIScene.Manager(UIManager.InputMode.Mouse, camera);
        UIInputTestCalls.MoveMouse(AX, Y);
        yield return 1;
        a.Clear();

        // The hovering mouse holds A: a locked press frees it.
        manager.PushInputLock();
        UIScene.Touch(0, TouchPhase.Began, AX, Y);
        yield return 1;
        Check.Equal("ReleaseOutside", a.EventText, "the holder let go");
        Check.True(manager.GetPointer(0, 0).target == null, "no holder");
        UIScene.Touch(0, TouchPhase.Ended, AX, Y);
        yield return 1;
        Check.Equal("ReleaseOutside", a.EventText, "the locked press and tap deliver nothing");

        // Pressed before the lock: the tap still reaches the holder.
        manager.PopInputLock();
        UIScene.Touch(0, TouchPhase.Began, AX, Y);
        yield return 1;
        manager.PushInputLock();
        UIScene.Touch(0, TouchPhase.Moved, AX + 3, Y);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, AX + 3, Y);
        yield return 1;
        a.pointers.RemoveAll(p => p.eventKind == EVENT.None);
        Check.Equal("ReleaseOutside Press Tap", a.EventText, "the drag held back, the tap delivered");
        manager.PopInputLock();
    }

    [Test]
    public IEnumerator HitsOutsideTheUIReachTheMissListenersOncePerFrame()
    {
        Camera first = UIScene.PixelCamera("miss first");
        Camera second = UIScene.PixelCamera("miss second");
        second.transform.position += new Vector3(1000, 0, 0);
        UIScene.Box("plain", AX, Y, 40);
        // Both cameras see a plain box under the finger at AX.
        UIScene.Box("plain beyond", AX + 1000, Y, 40);
        UIRecorder none = UIScene.Recorder("no receiver", BX, Y);
        none.resolveToNone = true;
        UIManager manager = UIScene.Manager(UIManager.InputMode.TouchAndRay, first, second);
        var missed = new List<POINTER_INFO>();
        manager.SetMissListener(p => missed.Add(p));
        // The ray pointer looks at the plain box too.
        var rayCamera = (Camera)new GameObject("miss ray camera").AddComponent(typeof(Camera));
        rayCamera.transform.position = new Vector3(AX, Y, -10);
        manager.rayPointerCamera = rayCamera;
        manager.BuildPointerTable();
        yield return 1;
        missed.Clear();

        // The warning names the object hit.
        manager.reportNonUIHits = true;
        ExpectLog.Entry(LogSeverity.Warning, string.Format(SpriteUIConstants.NonUIHitWarning, "plain"));
        foreach (float x in new[] { AX, BX })
        {
            string what = x == AX ? "no UI object" : "no receiver";
            UIScene.Touch(0, TouchPhase.Began, x, Y);
            yield return 1;
            yield return 1;
            missed.RemoveAll(p => p.id == -1);
            Check.Equal(2, missed.Count, what + ": once in each frame");
            Check.Equal(0, missed[0].id, what + ": the finger's slot");
            Check.True(missed[0].camera == first, what + ": the first camera's record");
            Check.Equal(0, none.pointers.Count, what + ": nothing delivered");
            UIScene.Touch(0, TouchPhase.Ended, x, Y);
            yield return 1;
            missed.Clear();
            manager.reportNonUIHits = false;
        }
        manager.AddMissListener(p => missed.Add(p));
        yield return 1;
        Check.Equal(2, missed.Count, "the ray pointer reported to both listeners");
        Check.Equal(-1, missed[0].id, "as the ray pointer");

        // A UI object in the second camera's view takes the finger: no report.
        Object.DestroyImmediate(GameObject.Find("plain beyond"));
        UIRecorder beyond = UIScene.Recorder("beyond", AX + 1000, Y);
        manager.rayPointerCamera = first;
        manager.BuildPointerTable();
        yield return 1;
        missed.Clear();
        UIScene.Touch(0, TouchPhase.Began, AX, Y);
        yield return 1;
        Check.Equal(0, missed.Count, "the second camera put it on the UI");
        Check.Equal("Press", beyond.EventText, "through the second camera");
        Check.True(manager.PointerOnUI(0), "on the UI");
        UIScene.Touch(0, TouchPhase.Ended, AX, Y);
        yield return 1;
    }

    [Test]
    public IEnumerator ADestroyedHolderGetsNothingMore()
    {
        Camera camera = UIScene.PixelCamera("gone camera");
        UIRecorder a = UIScene.Recorder("gone A", AX, Y);
        UIScene.Manager(UIManager.InputMode.Touch, camera);
        UIScene.Touch(0, TouchPhase.Began, AX, Y);
        yield return 1;
        Object.DestroyImmediate(a);
        UIScene.Touch(0, TouchPhase.Moved, AX + 20, Y);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, AX + 20, Y);
        yield return 1;
        Check.Equal("Press", a.EventText, "only the press before it went");
    }

    [Test]
    public IEnumerator ADraggedObjectGetsDragEventsAndTheNearestOtherObjectUnder()
    {
        Camera camera = UIScene.PixelCamera("drag camera");
        UIRecorder a = UIScene.Recorder("dragged", AX, Y);
        a.canDrag = true;
        a.dropLayers = 1 << UIScene.UILayer;
        GameObject near = UIScene.Box("near", BX, Y, 40);
        GameObject far = UIScene.Box("far", BX, Y, 40);
        far.transform.position += new Vector3(0, 0, 50);
        GameObject otherLayer = UIScene.Box("other layer", BX, Y, 40);
        otherLayer.transform.position += new Vector3(0, 0, -5);
        otherLayer.layer = 0;
        UIScene.Manager(UIManager.InputMode.Touch, camera);
        yield return 1;

        UIScene.Touch(0, TouchPhase.Began, AX, Y);
        yield return 1;
        Check.Equal("", a.DragText, "a press is no drag");
        UIScene.Touch(0, TouchPhase.Moved, AX + 20, Y);
        yield return 1;
        Check.Equal("Begin", a.DragText, "beyond the threshold");
        Check.True(a.dragActive, "dragging");
        UIScene.Touch(0, TouchPhase.Moved, BX, Y);
        yield return 1;
        yield return 1;
        UIScene.Touch(0, TouchPhase.Moved, 280, 400);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, 280, 400);
        yield return 1;
        Check.Equal("Begin Update Update Update Released", a.DragText, "moving or resting, then the release");
        Check.True(a.targetsUnder[1] == near, "the nearest other object in the drop layers");
        Check.True(a.targetsUnder[2] == near, "still, at rest");
        Check.True(a.targetsUnder[3] == null, "none over empty space");
        Check.Equal(4, a.follows, "the object followed each step");
        a.pointers.RemoveAll(p => p.eventKind == EVENT.None);
        Check.Equal("Press Drag", a.EventText, "pointer events stop while it is dragged");
    }
}
