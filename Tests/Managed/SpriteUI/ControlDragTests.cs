using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Dragging a sprite control with a finger through the UI manager: the
// start, following the finger lifted towards the camera, drop targets
// entered and left, a drop accepted, a cancel sliding back, and the cases
// that change nothing.
public class ControlDragTests
{
    private const float Y = 200, StartX = 100;
    private const float Lift = 2;

    private class Scene
    {
        public Camera camera;
        public UIManager manager;
        public TestSpriteControl control;
        public DragMessageLog near, far;

        public void Destroy()
        {
            ControlFixtures.Destroy(control, near, far, manager, camera);
        }
    }

    private static DragMessageLog Target(string name, float x)
    {
        GameObject box = UIScene.Box(name, x, Y, 40);
        return (DragMessageLog)box.AddComponent(typeof(DragMessageLog));
    }

    // A draggable 40 x 40 control at (100, 200) on the UI layer, two drop
    // targets at x 200 and 260, one frame run.
    private static Scene Build()
    {
        var s = new Scene();
        s.camera = UIScene.PixelCamera("drag control camera");
        s.manager = ControlFixtures.Manager(s.camera);
        s.control = ControlFixtures.SpriteWithOwnBox("dragged", 40, 40, StartX, Y);
        s.control.gameObject.layer = UIScene.UILayer;
        s.control.gameObject.AddComponent(typeof(DragMessageLog));
        s.control.canDrag = true;
        s.control.liftDistance = Lift;
        s.control.returnEasing = 0;
        s.control.returnDuration = 0.5f;
        s.near = Target("near", 200);
        s.far = Target("far", 260);
        DragMessageLog.entries.Clear();
        return s;
    }

    private static void At(float x, float z, Component c, string what)
    {
        SpriteFixtures.Near(new Vector3(x, Y, z), c.transform.position, what);
    }

    // Press at the start, then moves to each x, a frame each.
    private static IEnumerator Drag(params float[] xs)
    {
        UIScene.Touch(0, TouchPhase.Began, StartX, Y);
        yield return 1;
        foreach (float x in xs)
        {
            UIScene.Touch(0, TouchPhase.Moved, x, Y);
            yield return 1;
        }
    }

    [Test]
    public IEnumerator ADragFollowsTheFingerAndTellsTheTargets()
    {
        Scene s = Build();
        yield return 1;
        IEnumerator run = Drag(110);
        while (run.MoveNext())
            yield return run.Current;
        Check.True(s.control.DragActive, "a move beyond 8 pixels starts the drag");
        Check.Equal("dragged:Begin", DragMessageLog.Text, "Begin to the control");
        SpriteFixtures.Near(new Vector3(StartX, Y, 0), s.control.dragDropState.startLocalPosition, "start position");
        SpriteFixtures.Near(new Vector3(0, 0, -1), s.control.dragDropState.MovePlane.normal, "plane faces the camera");
        At(StartX, 0, s.control, "the starting step moves nothing");

        UIScene.Touch(0, TouchPhase.Moved, 160, Y);
        yield return 1;
        At(150, -Lift, s.control, "50 right, lifted towards the camera");

        s.control.LiftDistance = 5;
        At(150, -5, s.control, "a new lift at once");
        s.control.LiftDistance = Lift;

        DragMessageLog.entries.Clear();
        UIScene.Touch(0, TouchPhase.Moved, 210, Y);
        yield return 1;
        Check.True(s.control.TargetUnder == s.near.gameObject, "over the near target");
        Check.Equal("near:TargetEntered dragged:TargetEntered near:Update dragged:Update", DragMessageLog.Text,
                    "entered, then the update");
        DragMessageLog.entries.Clear();
        UIScene.Touch(0, TouchPhase.Moved, 270, Y);
        yield return 1;
        Check.Equal("near:TargetLeft dragged:TargetLeft far:TargetEntered dragged:TargetEntered far:Update " +
                    "dragged:Update", DragMessageLog.Text, "left before the new one is entered");
        DragMessageLog.entries.Clear();
        s.control.TargetUnder = s.far.gameObject;
        s.control.TargetUnder = s.control.gameObject;
        Check.Equal("", DragMessageLog.Text, "the same target or the control itself: nothing");
        UIRecorder other = UIScene.Recorder("other dragged", 600, 600);
        s.control.HandleDragEvent(new KitDragDropParams(KitDragDropEvent.Released, other, new POINTER_INFO()));
        Check.True(s.control.DragActive, "another object's release ends nothing");
        Check.True(s.control.TargetUnder == s.far.gameObject, "and keeps the target");
        ControlFixtures.Destroy(other);
        DragMessageLog.entries.Clear();
        UIScene.Touch(0, TouchPhase.Moved, 300, Y);
        yield return 1;
        Check.Equal("far:TargetLeft dragged:TargetLeft dragged:Update", DragMessageLog.Text, "cleared: left only");

        // Released over the accepting far target: the drop stays.
        UIScene.Touch(0, TouchPhase.Moved, 270, Y);
        yield return 1;
        s.far.acceptDrop = true;
        DragMessageLog.entries.Clear();
        UIScene.Touch(0, TouchPhase.Ended, 270, Y);
        yield return 1;
        Check.Equal("far:Released dragged:Released", DragMessageLog.Text, "a quiet end");
        Check.False(s.control.DragActive, "no longer dragged");
        Check.True(s.control.TargetUnder == null, "no target");
        At(260, -Lift, s.control, "where it was dropped");
        yield return 1;
        At(260, -Lift, s.control, "and stays");
        s.Destroy();
    }

    [Test]
    public IEnumerator AReleaseElsewhereSlidesBackToTheStart()
    {
        Scene s = Build();
        yield return 1;
        IEnumerator run = Drag(110, 120, 130);
        while (run.MoveNext())
            yield return run.Current;
        s.control.pointers.Clear();
        DragMessageLog.entries.Clear();
        UIScene.Touch(0, TouchPhase.Ended, 130, Y);
        yield return 1;
        Check.Equal("dragged:Released dragged:ReturnStarted", DragMessageLog.Text, "the cancel starts");
        Check.True(s.control.pointers.Exists(p => p.eventKind == POINTER_INFO.EVENT.ReleaseOutside),
                   "the control let go of its pressed look");
        Check.True(s.control.dragDropState.ReturnRunning, "returning");

        // A new drag is ignored while the cancel runs.
        var begin = new POINTER_INFO();
        begin.camera = s.camera;
        s.control.HandleDragEvent(new KitDragDropParams(KitDragDropEvent.Begin, s.control, begin));
        Check.False(s.control.DragActive, "Begin ignored");
        yield return 1;
        float x = s.control.transform.position.x;
        Check.True(x > StartX && x < 120, "sliding back");
        Check.Near(-Lift, s.control.transform.position.z, 1e-4, "to the lifted start");
        for (int frames = 0; frames < 100 && s.control.dragDropState.ReturnRunning; ++frames)
            yield return 1;
        Check.False(s.control.dragDropState.ReturnRunning, "the return ends");
        At(StartX, 0, s.control, "put down at the start");
        Check.Equal("dragged:Released dragged:ReturnStarted dragged:ReturnFinished", DragMessageLog.Text,
                    "then ReturnFinished");
        s.Destroy();
    }

    [Test]
    public IEnumerator CancelsAndAbortsWithoutADrag()
    {
        Scene s = Build();
        yield return 1;
        s.control.AbortDrag();
        Check.Equal("", DragMessageLog.Text, "no drag: AbortDrag sends nothing");
        At(StartX, 0, s.control, "and leaves the object");

        IEnumerator run = Drag(110, 150);
        while (run.MoveNext())
            yield return run.Current;
        DragMessageLog.entries.Clear();
        s.control.DragActive = false;
        Check.Equal("dragged:ReturnStarted", DragMessageLog.Text, "DragActive false cancels");
        Check.True(s.control.dragDropState.ReturnRunning, "a return runs");
        for (int frames = 0; frames < 100 && s.control.dragDropState.ReturnRunning; ++frames)
            yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, 150, Y);
        yield return 1;

        // Without the animation the cancel ends at once.
        s.control.AnimateCancel = false;
        run = Drag(110, 150);
        while (run.MoveNext())
            yield return run.Current;
        At(140, -Lift, s.control, "dragged again");
        DragMessageLog.entries.Clear();
        UIScene.Touch(0, TouchPhase.Ended, 150, Y);
        yield return 1;
        Check.Equal("dragged:Released dragged:ReturnStarted dragged:ReturnFinished", DragMessageLog.Text,
                    "started and finished");
        At(StartX, 0, s.control, "back at once");
        Check.False(s.control.dragDropState.ReturnRunning, "no return running");
        s.Destroy();
    }
}
