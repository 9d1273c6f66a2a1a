using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A finger on a list as the UI manager would hand it over: screen pixels,
// rays from the camera through its previous and current positions.
internal class ListFinger
{
    private readonly Camera camera;
    private readonly UIScrollingList list;
    // Another receiver (an item) and how the record reaches it.
    public IUIObject receiver;
    public bool fromControl;
    public IUIObject target;
    private Vector3 press;
    private Vector3 at;
    public POINTER_INFO.DEVICE kind = POINTER_INFO.DEVICE.TOUCH;

    public ListFinger(Camera camera, UIScrollingList list)
    {
        this.camera = camera;
        this.list = list;
    }

    // The screen point of a point in the list's local space.
    public Vector3 ScreenOf(Vector3 local)
    {
        Vector3 s = camera.WorldToScreenPoint(list.transform.TransformPoint(local));
        return new Vector3(s.x, s.y, 0);
    }

    public void Press(Vector3 screen)
    {
        press = at = screen;
        Send(POINTER_INFO.EVENT.Press, screen, true);
    }

    public void MoveTo(Vector3 screen)
    {
        Send(POINTER_INFO.EVENT.Drag, screen, true);
    }

    public void MoveBy(float x, float y)
    {
        MoveTo(at + new Vector3(x, y, 0));
    }

    public void Hold()
    {
        Send(POINTER_INFO.EVENT.None, at, true);
    }

    public void Lift(POINTER_INFO.EVENT kind = POINTER_INFO.EVENT.Release)
    {
        Send(kind, at, false);
    }

    public void Wheel(float amount)
    {
        POINTER_INFO p = Record(POINTER_INFO.EVENT.Move, at, false);
        p.delta.z = amount;
        Deliver(p);
    }

    public POINTER_INFO Record(POINTER_INFO.EVENT eventKind, Vector3 to, bool down)
    {
        var p = new POINTER_INFO();
        p.pointerKind = kind;
        p.camera = camera;
        p.eventKind = eventKind;
        p.isDown = down;
        p.pressPos = press;
        p.screenPos = to;
        p.delta = to - at;
        p.ray = camera.ScreenPointToRay(to);
        p.lastRay = camera.ScreenPointToRay(at);
        p.fromControl = fromControl;
        p.target = target;
        return p;
    }

    private void Send(POINTER_INFO.EVENT eventKind, Vector3 to, bool down)
    {
        POINTER_INFO p = Record(eventKind, to, down);
        at = to;
        Deliver(p);
    }

    private void Deliver(POINTER_INFO p)
    {
        if (receiver != null)
            receiver.HandlePointer(p);
        else
            list.HandlePointer(p);
    }
}

internal static class MotionFixtures
{
    // A column of ten items of 20 on a viewport of 100 at the pixel camera's
    // centre: 100 units to scroll, half a viewport (0.5) of room beyond the
    // ends. Item k's fraction is 0.2 k - 0.4.
    public static UIScrollingList Column(string name, Action<UIScrollingList> setup = null)
    {
        UIScrollingList list = ListFixtures.List(name, l => {
            l.transform.position = new Vector3(160, 240, 0);
            l.tapSlop = 8;
            if (setup != null)
                setup(l);
        });
        ListFixtures.Fill(list, 10);
        return list;
    }

    // Coasting from the step, as after a lift.
    public static void Coast(UIScrollingList list, float step)
    {
        list.stepDelta = step;
        list.coasting = true;
        list.released = true;
    }
}

// The list's motion: the tap test, dragging, coasting and the rebound,
// glides and settling, the wheel, the scroll bar and the frame update.
public class ScrollingListMotionTests
{
    [Test]
    public void TapsAgainstDrags()
    {
        Camera camera = UIScene.PixelCamera("tap camera");
        UIScrollingList list = MotionFixtures.Column("tapped");
        var seen = new List<string>();
        list.AddPointerListener((ref POINTER_INFO p) => seen.Add(p.eventKind + (p.stillTap ? "" : "!")));
        var finger = new ListFinger(camera, list);

        // A lift more than the slop (8) from the press is a release; exactly
        // at the slop it may still be a tap. A finger that strayed and came
        // back may tap again.
        var table = new[] {
            new object[] { new Vector3(0, 10, 0), "Tap", "Release!" },
            new object[] { new Vector3(0, 8, 0), "Tap", "Tap" },
            new object[] { new Vector3(6, 6, 0), "Tap", "Release!" },
            new object[] { new Vector3(0, 8, 0), "ReleaseOutside", "ReleaseOutside" },
        };
        foreach (object[] row in table)
        {
            seen.Clear();
            finger.Press(new Vector3(160, 240, 0));
            finger.MoveTo(new Vector3(160, 240, 0) + (Vector3)row[0]);
            seen.Clear();
            finger.Lift((POINTER_INFO.EVENT)Enum.Parse(typeof(POINTER_INFO.EVENT), (string)row[1]));
            Check.Equal((string)row[2], seen[0], "a lift " + row[0] + " from the press");
        }
        seen.Clear();
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.MoveBy(0, -17);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.Equal("Press Drag! Drag Tap", string.Join(" ", seen.ToArray()), "strayed and came back");

        // Drags within the slop do not move the list.
        list.ScrollToFraction(0.5f);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 5);
        finger.MoveBy(0, 2);
        SpriteFixtures.Near(new Vector3(0, 50, 0), ListFixtures.Root(list), "not moved within the slop");
        finger.MoveBy(0, 3);
        SpriteFixtures.Near(new Vector3(0, 53, 0), ListFixtures.Root(list), "beyond it the step moves it");
        finger.Lift();

        // Before "Start" the slop is NaN: every lift may be a tap.
        UIScrollingList early = UIScrollingList.Create("not started", new Vector3(160, 240, 0));
        var early_seen = new List<string>();
        early.AddPointerListener((ref POINTER_INFO p) => early_seen.Add(p.eventKind + (p.stillTap ? "" : "!")));
        var far = new ListFinger(camera, early);
        far.Press(new Vector3(10, 10, 0));
        far.MoveTo(new Vector3(300, 400, 0));
        far.Lift(POINTER_INFO.EVENT.Tap);
        Check.Equal("Press Drag Tap", string.Join(" ", early_seen.ToArray()), "no slop yet");
        ListFixtures.Destroy(early);
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public void ListenersChangeWhatTheListDoesAndTheContainerHearsEverything()
    {
        Camera camera = UIScene.PixelCamera("relay camera");
        var group = (TestGroup)new GameObject("relay group").AddComponent(typeof(TestGroup));
        UIScrollingList list = MotionFixtures.Column("relayed");
        list.Group = group;
        int heard = 0;
        bool swallowDrags = false;
        list.AddPointerListener((ref POINTER_INFO p) => {
            ++heard;
            if (swallowDrags && p.eventKind == POINTER_INFO.EVENT.Drag)
                p.eventKind = POINTER_INFO.EVENT.Move;
        });
        var finger = new ListFinger(camera, list);
        list.ScrollToFraction(0.5f);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        SpriteFixtures.Near(new Vector3(0, 70, 0), ListFixtures.Root(list), "dragged");
        Check.Equal("Press Drag Release", group.EventText, "the container gets the list's copy");
        Check.True(group.pointers.TrueForAll(p => p.fromControl), "marked as coming from a control");
        Check.Equal(3, heard, "the listener heard each");

        // What the listener changes is what the list acts on.
        swallowDrags = true;
        list.ScrollToFraction(0.5f);
        group.Clear();
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.Lift();
        SpriteFixtures.Near(new Vector3(0, 50, 0), ListFixtures.Root(list), "a drag turned into a move moves nothing");
        Check.Equal("Press Move Release", group.EventText, "and the container hears the change");

        // A disabled list only passes events on, untouched.
        swallowDrags = false;
        list.InputEnabled = false;
        group.Clear();
        heard = 0;
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 20);
        finger.Lift(POINTER_INFO.EVENT.Tap);
        SpriteFixtures.Near(new Vector3(0, 50, 0), ListFixtures.Root(list), "a disabled list does not move");
        Check.Equal(0, heard, "nor calls its listeners");
        Check.Equal("Press Drag Tap", group.EventText, "its container gets the events as they came");
        Check.True(group.pointers.TrueForAll(p => p.fromControl), "marked as coming from a control");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(group, camera);
    }

    [Test]
    public IEnumerator AHeldStillPointerDoesNotFlingButCountsAsADrag()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("held camera");
        UIScrollingList list = MotionFixtures.Column("held", l => l.smoothingInterval = 100);
        var finger = new ListFinger(camera, list);
        list.ScrollToFraction(0.5f);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 10);
        finger.MoveBy(0, 10);
        Check.Near(0.1, list.stepDelta, 1e-6, "a step");
        finger.Hold();
        Check.Equal(0f, list.stepDelta, "held still: no step");
        finger.Lift();
        float at = list.ScrollFraction;
        yield return 3;
        Check.Equal(at, list.ScrollFraction, "no fling after the pause");
        Check.False(list.coasting, "at rest");

        // A press, a pause and a lift: a drag for settling.
        list.settleOnItems = true;
        list.ScrollToFraction(0.45f);
        finger.Press(new Vector3(160, 240, 0));
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.False(list.gliding, "a tap does not settle");
        finger.Press(new Vector3(160, 240, 0));
        finger.Hold();
        finger.Lift(POINTER_INFO.EVENT.Tap);
        Check.True(list.gliding, "a press held still settles");
        Check.True(ReferenceEquals(list.ItemAt(4), list.GlideTargetItem), "on the nearest item");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public void DraggingFollowsThePointerOneToOneWhateverTheCamera()
    {
        // A perspective camera looking at a list that is turned, tilted and
        // scaled: the content follows the pointer's path across the list's
        // plane in the list's local units, for either axis and flow.
        var camera = (Camera)new GameObject("perspective camera").AddComponent(typeof(Camera));
        camera.transform.position = new Vector3(150, 230, -400);
        // axis, flow, the pointer's local move, the content root's move
        var table = new[] {
            new object[] { UIScrollingList.LIST_AXIS.ALONG_Y, UIScrollingList.FLOW.FORWARD, new Vector3(3, 15, 0), new Vector3(0, 15, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_Y, UIScrollingList.FLOW.BACKWARD, new Vector3(3, -12, 0), new Vector3(0, -12, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_X, UIScrollingList.FLOW.FORWARD, new Vector3(-15, 4, 0), new Vector3(-15, 0, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_X, UIScrollingList.FLOW.BACKWARD, new Vector3(11, 0, 0), new Vector3(11, 0, 0) },
        };
        foreach (object[] row in table)
        {
            string what = row[0] + " " + row[1];
            UIScrollingList list = ListFixtures.List("dragged", l => {
                l.layoutAxis = (UIScrollingList.LIST_AXIS)row[0];
                l.flow = (UIScrollingList.FLOW)row[1];
                l.tapSlop = 0;
                l.transform.position = new Vector3(160, 240, 0);
                l.transform.rotation = Quaternion.Euler(20, 30, 25);
                l.transform.localScale = new Vector3(2, 2, 2);
            });
            ListFixtures.Fill(list, 10, 20, 20);
            list.ScrollToFraction(0.5f);
            Vector3 root = ListFixtures.Root(list);
            var finger = new ListFinger(camera, list);
            finger.Press(finger.ScreenOf(new Vector3(5, 5, 0)));
            finger.MoveTo(finger.ScreenOf(new Vector3(5, 5, 0) + (Vector3)row[2]));
            Vector3 moved = ListFixtures.Root(list) - root;
            Check.Near(((Vector3)row[3]).x, moved.x, 1e-2, what + ": x");
            Check.Near(((Vector3)row[3]).y, moved.y, 1e-2, what + ": y");
            Check.True(list.coasting && !list.released, what + ": dragged");
            ListFixtures.Destroy(list);
        }
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public void APullBeyondAnEndMeetsLinearResistance()
    {
        Camera camera = UIScene.PixelCamera("pull camera");
        foreach (bool atStart in new[] { true, false })
        {
            string what = atStart ? "at the start" : "at the end";
            UIScrollingList list = MotionFixtures.Column("pulled");
            var finger = new ListFinger(camera, list);
            list.ScrollToFraction(atStart ? 0 : 1);
            float sign = atStart ? -1 : 1;
            finger.Press(new Vector3(160, 240, 0));
            // 10 beyond the end with 0.5 of room: the step keeps 1 - 0.1 / 0.5.
            finger.MoveBy(0, 10 * sign);
            Check.Near((atStart ? 0 : 1) + sign * 0.08, list.ScrollFraction, 1e-5, what + ": the first step resisted");
            // Small steps creep up to the limit; a big one cannot pass it.
            for (int i = 0; i < 200; ++i)
                finger.MoveBy(0, 2 * sign);
            finger.MoveBy(0, 500 * sign);
            float beyond = atStart ? -list.ScrollFraction : list.ScrollFraction - 1;
            Check.True(beyond > 0.45f && beyond <= 0.5f, what + ": close to half a viewport and not past it: " + beyond);
            Check.True(Math.Abs(ListFixtures.Root(list).y - (atStart ? 0 : 100)) <= 50.0001f, what + ": the content");
            finger.Lift();
            ListFixtures.Destroy(list);
        }
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public IEnumerator APressAloneStopsNeitherAGlideNorCoasting()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("press camera");
        UIScrollingList list = MotionFixtures.Column("pressed");
        var finger = new ListFinger(camera, list);
        list.GlideToItem(5, 1f);
        finger.Press(new Vector3(160, 240, 0));
        yield return 2;
        Check.True(list.gliding && list.ScrollFraction > 0, "the glide goes on under a press");
        finger.MoveBy(0, 10);
        Check.False(list.gliding, "the first drag step stops it");
        finger.Lift();

        list.ScrollToFraction(0.2f);
        MotionFixtures.Coast(list, 0.01f);
        finger.Press(new Vector3(160, 240, 0));
        yield return 2;
        Check.True(list.coasting && list.ScrollFraction > 0.21f, "coasting goes on under a press");
        finger.MoveBy(0, 10);
        float at = list.ScrollFraction;
        yield return 2;
        Check.Equal(at, list.ScrollFraction, "a drag step holds the list");
        finger.Lift();
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public IEnumerator ReleaseSpeedAndFriction()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("speed camera");
        UIScrollingList list = MotionFixtures.Column("flung", l => l.tapSlop = 0);
        var finger = new ListFinger(camera, list);
        Check.Near(1.3333, list.smoothingFactor, 1e-3, "the blend factor");
        list.ScrollToFraction(0.1f);

        // Sampled every 0.06 s: the sample is the newest step outright.
        finger.Press(new Vector3(160, 240, 0));
        list.smoothingClock = 0;
        finger.MoveBy(0, 2);
        yield return 4;
        Check.Near(0.02, list.smoothedDelta, 1e-6, "the first step sampled");
        Check.Equal(0f, list.stepDelta, "and the step spent");
        finger.MoveBy(0, 5);
        yield return 4;
        Check.Near(0.05, list.smoothedDelta, 1e-6, "the newest step, not a blend");
        finger.MoveBy(0, 1);
        finger.Lift();
        Check.Near(0.05, list.stepDelta, 1e-6, "coasting starts from the sample");
        Check.Equal(0f, list.smoothedDelta, "the sample spent");

        // Coasting loses 4 % a frame whatever the frame time.
        var at = new List<float>();
        for (int i = 0; i < 3; ++i)
        {
            at.Add(list.ScrollFraction);
            yield return 1;
        }
        TestCalls.SetClockStep(0.05);
        for (int i = 0; i < 3; ++i)
        {
            at.Add(list.ScrollFraction);
            yield return 1;
        }
        for (int i = 2; i < at.Count; ++i)
            Check.Near(0.96, (at[i] - at[i - 1]) / (at[i - 1] - at[i - 2]), 1e-3, "frame " + i + ": the step's share kept");
        TestCalls.SetClockStep(0.02);

        // Without a sample, coasting starts from the last drag step.
        finger.Press(new Vector3(160, 240, 0));
        list.smoothingInterval = 100;
        list.smoothedDelta = 0;
        finger.MoveBy(0, -3);
        finger.Lift();
        Check.Near(-0.03, list.stepDelta, 1e-6, "the last drag step");

        // It stops once the step falls below 0.0001.
        list.ScrollToFraction(0.5f);
        MotionFixtures.Coast(list, 0.000105f);
        yield return 1;
        Check.Near(0.5 + 0.000105 * 0.96, list.ScrollFraction, 2e-7, "one more step of 0.0001008");
        Check.True(list.coasting, "still coasting");
        yield return 1;
        float rest = list.ScrollFraction;
        Check.False(list.coasting, "then at rest");
        yield return 1;
        Check.Equal(rest, list.ScrollFraction, "and still");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public IEnumerator TheReboundBringsTheContentBack()
    {
        TestCalls.SetClockStep(0.02);
        UIScrollingList list = MotionFixtures.Column("rebound");
        list.ApplyScrollFraction(-0.2f);
        MotionFixtures.Coast(list, 0);
        yield return 1;
        Check.Near(-0.2 * (1 - 0.02 / 0.166), list.ScrollFraction, 1e-4, "the share of a frame closed");
        Check.True(list.coasting, "on its way");
        yield return 120;
        Check.Equal(0f, list.ScrollFraction, "exactly at 0 from below");
        Check.False(list.coasting, "at rest");
        SpriteFixtures.Near(Vector3.zero, ListFixtures.Root(list), "the content at its start");

        list.ApplyScrollFraction(1.2f);
        MotionFixtures.Coast(list, 0);
        yield return 120;
        Check.True(list.ScrollFraction > 1f && list.ScrollFraction <= 1.001f,
                   "at rest a little above 1: " + list.ScrollFraction);
        Check.False(list.coasting, "at rest from above");

        // After a hitch the rebound stops at the end, not beyond it.
        foreach (float from in new[] { -0.3f, 1.3f })
        {
            list.ApplyScrollFraction(from);
            MotionFixtures.Coast(list, 0);
            TestCalls.SetClockStep(0.5);
            yield return 1;
            TestCalls.SetClockStep(0.02);
            Check.Equal(from < 0 ? 0f : 1f, list.ScrollFraction, "a long frame from " + from);
        }
        ListFixtures.Destroy(list);
    }

    [Test]
    public void TheWheelJumpsWithinRange()
    {
        Camera camera = UIScene.PixelCamera("wheel camera");
        // axis, flow, the content root's move for a wheel step of +1
        var table = new[] {
            new object[] { UIScrollingList.LIST_AXIS.ALONG_Y, UIScrollingList.FLOW.FORWARD, new Vector3(0, -10, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_Y, UIScrollingList.FLOW.BACKWARD, new Vector3(0, -10, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_X, UIScrollingList.FLOW.FORWARD, new Vector3(10, 0, 0) },
            new object[] { UIScrollingList.LIST_AXIS.ALONG_X, UIScrollingList.FLOW.BACKWARD, new Vector3(10, 0, 0) },
        };
        foreach (object[] row in table)
        {
            string what = row[0] + " " + row[1];
            UIScrollingList list = MotionFixtures.Column("wheeled", l => {
                l.layoutAxis = (UIScrollingList.LIST_AXIS)row[0];
                l.flow = (UIScrollingList.FLOW)row[1];
                l.wheelSpeed = 10;
            });
            list.ScrollToFraction(0.5f);
            Vector3 before = ListFixtures.Root(list);
            var finger = new ListFinger(camera, list);
            finger.Wheel(1);
            SpriteFixtures.Near((Vector3)row[2], ListFixtures.Root(list) - before, what + ": down or right by 10");
            finger.kind = POINTER_INFO.DEVICE.RAY;
            finger.Wheel(1);
            SpriteFixtures.Near((Vector3)row[2], ListFixtures.Root(list) - before, what + ": a ray pointer never scrolls by wheel");
            ListFixtures.Destroy(list);
        }

        UIScrollingList stopped = MotionFixtures.Column("wheel stops");
        var mouse = new ListFinger(camera, stopped);
        mouse.kind = POINTER_INFO.DEVICE.MOUSE;
        stopped.ScrollToFraction(0.5f);
        MotionFixtures.Coast(stopped, 0.01f);
        mouse.Wheel(100);
        Check.Equal(0f, stopped.ScrollFraction, "kept at 0");
        Check.False(stopped.coasting, "coasting stopped");
        stopped.GlideToItem(5, 1f);
        mouse.Wheel(-100);
        Check.Equal(1f, stopped.ScrollFraction, "kept at 1");
        Check.False(stopped.gliding, "the glide stopped");
        ListFixtures.Destroy(stopped);
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public IEnumerator GlidesAimAtTheItemsOriginOnTheCentreLine()
    {
        TestCalls.SetClockStep(0.03);
        var hooked = new List<IUIListObject>();
        UIScrollingList list = MotionFixtures.Column("glider");
        list.AddGlideHook(item => hooked.Add(item));
        // index, the glide's end
        var table = new[] { new object[] { 5, 0.6f }, new object[] { 0, 0f }, new object[] { 9, 1f } };
        foreach (object[] row in table)
        {
            int index = (int)row[0];
            list.ScrollToFraction(0.3f);
            list.GlideToItem(index, 0.1f);
            Check.True(ReferenceEquals(list.ItemAt(index), hooked[hooked.Count - 1]), index + ": the hook told");
            Check.True(ReferenceEquals(list.ItemAt(index), list.GlideTargetItem), index + ": the target");
            yield return 3;
            Check.True(list.gliding && list.ScrollFraction != (float)row[1], index + ": on its way at 0.09 s");
            yield return 1;
            Check.Equal((float)row[1], list.ScrollFraction, index + ": exactly at its end");
            Check.False(list.gliding, index + ": over");
        }
        int heard = hooked.Count;
        list.GlideToItem(-1, 1f);
        list.GlideToItem(10, 1f, KitAnimation.EASE_CURVE.Linear);
        Check.False(list.gliding, "no glide outside the list");
        Check.Equal(heard, hooked.Count, "and no hook");
        Check.True(ReferenceEquals(list.ItemAt(9), list.GlideTargetItem), "the target kept");

        // A glide to an item not placed yet places it first.
        UIScrollingList later = MotionFixtures.Column("later glider", l => l.layOutOnAdd = false);
        yield return 1;
        TestListItem fresh = ListFixtures.Item("later glider item 10");
        later.AttachItem(fresh);
        later.GlideToItem(fresh, 0.1f, KitAnimation.EASE_CURVE.Linear);
        Check.Near(1, later.glideTarget, 1e-6, "the new last item's end");
        Check.Near(-160, ListFixtures.At(fresh).y, 1e-4, "placed");
        ListFixtures.Destroy(later);
        ListFixtures.Destroy(list);
    }

    [Test]
    public void SettlingPicksTheItemNearestToTheRestingPlace()
    {
        UIScrollingList list = MotionFixtures.Column("settler");
        float fixedStep = Time.fixedDeltaTime;
        // fraction, step, friction, the item, the duration (0: minSettleTime)
        var table = new[] {
            // a fast flick rests at 0.3 + 0.004 / 0.04 = 0.4, item 4, after 90.37 fixed steps
            new object[] { 0.3f, 0.004f, 0.04f, 4, 90.365 * fixedStep },
            new object[] { 0.53f, 0f, 0.04f, 5, 0.0 },
            new object[] { 0.05f, 0f, 0.04f, 2, 0.0 },
            new object[] { 0.95f, 0f, 0.04f, 7, 0.0 },
            new object[] { 0.9f, 0.01f, 0.04f, 9, 112.81 * fixedStep },
            new object[] { 1f, 0f, 0.04f, 9, 0.0 },
            new object[] { 0.1f, -0.01f, 0.04f, 0, 112.81 * fixedStep },
            // a short estimate: at least minSettleTime
            new object[] { 0.5f, 0.0002f, 0.04f, 5, 0.0 },
            // frictions with no finite estimate
            new object[] { 0.5f, 0.00005f, 0f, 9, 0.0 },
            new object[] { 0.5f, 0.002f, 1f, 5, 0.0 },
            new object[] { 0.5f, 0.002f, 2f, 5, 0.0 },
        };
        foreach (object[] row in table)
        {
            string what = "from " + row[0] + " with " + row[1] + ", friction " + row[2];
            list.ScrollToFraction((float)row[0]);
            list.stepDelta = (float)row[1];
            list.friction = (float)row[2];
            list.SettleOnNearestItem();
            Check.True(list.gliding, what + ": a glide");
            Check.True(ReferenceEquals(list.ItemAt((int)row[3]), list.GlideTargetItem),
                       what + ": to item " + row[3] + ", not " + ((Component)list.GlideTargetItem).name);
            double duration = (double)row[4] == 0 ? list.minSettleTime : (double)row[4];
            Check.Near(duration, list.glideDuration, 1e-3, what + ": its duration");
        }
        list.ScrollToFraction(0.5f);
        list.DetachAllItems(true);
        list.SettleOnNearestItem();
        Check.False(list.gliding, "an empty list does nothing");
        ListFixtures.Destroy(list);
    }

    [Test]
    public IEnumerator ASettleAfterAFlickGlidesForAtLeastMinSettleTime()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("flick camera");
        UIScrollingList list = MotionFixtures.Column("flicked", l => {
            l.settleOnItems = true;
            l.minSettleTime = 0.5f;
        });
        var finger = new ListFinger(camera, list);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 10);
        finger.MoveBy(0, 10);
        finger.Lift();
        // From 0.2 with a step of 0.1, the rest would be 2.7: the last item.
        Check.True(list.gliding && !list.coasting, "settling instead of coasting");
        Check.True(ReferenceEquals(list.ItemAt(9), list.GlideTargetItem), "on the last item");
        Check.True(list.glideDuration >= 0.5f, "for at least minSettleTime");
        yield return 180;
        Check.Equal(1f, list.ScrollFraction, "at the end");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public IEnumerator TheFrameUpdateWatchesTheListAndSamplesAtASteadyRate()
    {
        TestCalls.SetClockStep(0.02);
        // Moved, turned or scaled: item texts get the new viewport at the
        // next update, and the items are clipped again only with reclipOnMove.
        foreach (bool reclip in new[] { false, true })
        {
            UIScrollingList list = MotionFixtures.Column("watched", l => l.reclipOnMove = reclip);
            TestListItem item = (TestListItem)list.ItemAt(0);
            item.label = TextFixtures.Bare("watched label");
            yield return 1;
            var changes = new Action[] {
                () => list.transform.position = new Vector3(200, 240, 0),
                () => list.transform.rotation = Quaternion.Euler(0, 0, 90),
                () => list.transform.localScale = new Vector3(2, 2, 2),
            };
            var corners = new[] { new Vector3(150, 290, 0), new Vector3(150, 190, 0), new Vector3(100, 140, 0) };
            for (int i = 0; i < changes.Length; ++i)
            {
                changes[i]();
                item.calls.Clear();
                yield return 1;
                SpriteFixtures.Near(corners[i], item.label.ClippingRect.topLeft, reclip + " change " + i + ": the text's viewport");
                Check.Equal(reclip ? "show clip" : "", item.CallText, reclip + " change " + i + ": clipped again");
            }
            item.calls.Clear();
            yield return 1;
            Check.Equal("", item.CallText, reclip + ": nothing more while the list stays");
            ControlFixtures.Destroy(item.label);
            ListFixtures.Destroy(list);
        }

        // While items shift, every update refreshes the visibility.
        Camera camera = UIScene.PixelCamera("shifting camera");
        UIManager manager = ControlFixtures.Manager(camera);
        UIScrollingList shifting = MotionFixtures.Column("shifting", l => l.shiftDuration = 0.1f);
        var first = (TestListItem)shifting.ItemAt(0);
        shifting.AttachItemAt(ListFixtures.Item("shifting item new"), 0, true);
        first.calls.Clear();
        yield return 3;
        Check.Equal("show unclip show unclip show unclip", first.CallText, "shown again at every update");
        yield return 5;
        first.calls.Clear();
        yield return 2;
        Check.Equal("", first.CallText, "not once the shift is over");
        ListFixtures.Destroy(shifting);
        ControlFixtures.Destroy(manager, camera);

        // The sampling clock keeps its remainder: at 0.05 s a frame, four
        // samples of 0.06 s in five frames.
        UIScrollingList sampled = MotionFixtures.Column("sampled");
        TestCalls.SetClockStep(0.05);
        yield return 1;
        sampled.smoothingClock = 0;
        sampled.released = false;
        int samples = 0;
        for (int i = 0; i < 5; ++i)
        {
            sampled.stepDelta = 1;
            yield return 1;
            if (sampled.stepDelta == 0)
                ++samples;
        }
        Check.Equal(4, samples, "samples");
        TestCalls.SetClockStep(0.02);
        ListFixtures.Destroy(sampled);
    }

    [Test]
    public IEnumerator TheScrollBarMovesTheListAndFollowsIt()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("bar camera");
        UIValueSlider bar = SliderFixtures.Slider("bar", null, true, 160, 100);
        UIScrollingList list = MotionFixtures.Column("barred", l => {
            l.scrollBar = bar;
            l.tapSlop = 0;
        });
        var finger = new ListFinger(camera, list);

        // Every new fraction reaches the bar, also beyond an end.
        list.ScrollFraction = 0.3f;
        Check.Near(0.3, bar.SliderValue, 1e-6, "the fraction on the bar");
        list.ScrollToFraction(0.02f);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, -5);
        Check.Near(0.02 - 0.05 * (1 - 0.03 / 0.5), list.ScrollFraction, 1e-5, "pulled beyond the start");
        Check.Equal(0f, bar.SliderValue, "the bar at its start");
        finger.Lift();
        list.ScrollToFraction(0.99f);
        finger.Press(new Vector3(160, 240, 0));
        finger.MoveBy(0, 5);
        Check.True(list.ScrollFraction > 1f, "pulled beyond the end: " + list.ScrollFraction);
        Check.Equal(1f, bar.SliderValue, "the bar at its end");
        finger.Lift();

        // Dragging the knob moves the list; coasting goes on.
        list.ScrollToFraction(0.5f);
        MotionFixtures.Coast(list, 0.001f);
        UIValueSliderKnob knob = bar.DragKnob;
        POINTER_INFO press = SliderFixtures.Pointer(POINTER_INFO.EVENT.Press, SliderFixtures.KnobX(bar), bar.transform);
        knob.HandlePointer(ref press);
        POINTER_INFO drag = SliderFixtures.Pointer(POINTER_INFO.EVENT.Drag, SliderFixtures.KnobX(bar) - 20, bar.transform);
        drag.lastRay = press.ray;
        knob.HandlePointer(ref drag);
        Check.Near(0.3, bar.SliderValue, 1e-4, "the knob moved by a fifth");
        Check.Equal(bar.SliderValue, list.ScrollFraction, "the list with it");
        Check.True(list.coasting, "still coasting");
        yield return 1;
        Check.True(list.ScrollFraction > 0.3f, "coasting on from there");

        // Releasing the bar settles with settleOnItems.
        list.ScrollToFraction(0.41f);
        POINTER_INFO release = SliderFixtures.Pointer(POINTER_INFO.EVENT.Release, 0, bar.transform);
        knob.HandlePointer(ref release);
        Check.False(list.gliding, "no settling without settleOnItems");
        list.settleOnItems = true;
        knob.HandlePointer(ref release);
        Check.True(list.gliding && ReferenceEquals(list.ItemAt(4), list.GlideTargetItem), "settling on the nearest");
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(bar, camera);
    }

    [Test]
    public IEnumerator ContentThatFitsItsViewportStaysStill()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("still camera");
        UIValueSlider bar = SliderFixtures.Slider("still bar", null, true, 160, 100);
        UIScrollingList list = ListFixtures.List("still", l => {
            l.transform.position = new Vector3(160, 240, 0);
            l.tapSlop = 0;
            l.scrollBar = bar;
        });
        ListFixtures.Fill(list, 3);
        Check.True(list.ScrollableLength < 0, "nothing to scroll");
        var finger = new ListFinger(camera, list);
        var motions = new Dictionary<string, Action> {
            { "drag", () => { finger.Press(new Vector3(160, 240, 0)); finger.MoveBy(0, 10); finger.Lift(); } },
            { "wheel", () => finger.Wheel(1) },
            { "glide", () => list.GlideToItem(2, 0.1f) },
            { "settle", () => { list.stepDelta = 0.01f; list.SettleOnNearestItem(); } },
            { "bar", () => bar.SliderValue = 0.7f },
        };
        foreach (KeyValuePair<string, Action> motion in motions)
        {
            motion.Value();
            yield return 5;
            Check.Equal(0f, list.ScrollFraction, motion.Key + ": the fraction");
            SpriteFixtures.Near(Vector3.zero, ListFixtures.Root(list), motion.Key + ": the content");
            Check.False(list.coasting || list.gliding, motion.Key + ": at rest");
        }
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(bar, camera);
    }

    // A list set up as the player's ui-list scene, dragged by a finger
    // through the UI manager.
    [Test]
    public IEnumerator AFingerDragsTheListThroughTheManager()
    {
        TestCalls.SetClockStep(0.02);
        Camera camera = UIScene.PixelCamera("finger camera");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        manager.tapMoveLimit = 8;
        UIScrollingList list = ListFixtures.List("fingered", l => {
            l.transform.position = new Vector3(160, 240, 0);
            l.viewportSize = new Vector2(200, 240);
        });
        ListFixtures.Fill(list, 20, 180, 50);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Began, 160, 240);
        yield return 1;
        for (int y = 250; y <= 300; y += 10)
        {
            UIScene.Touch(0, TouchPhase.Moved, 160, y);
            yield return 1;
        }
        SpriteFixtures.Near(new Vector3(0, 60, 0), ListFixtures.Root(list), "moved with the finger");
        yield return 2;
        SpriteFixtures.Near(new Vector3(0, 60, 0), ListFixtures.Root(list), "held");
        UIScene.Touch(0, TouchPhase.Moved, 160, 310);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, 160, 310);
        yield return 1;
        float lifted = ListFixtures.Root(list).y;
        yield return 5;
        Check.True(ListFixtures.Root(list).y > lifted + 10, "coasting on after the lift: " + ListFixtures.Root(list).y);
        ListFixtures.Destroy(list);
        ControlFixtures.Destroy(manager, camera);
    }
}
