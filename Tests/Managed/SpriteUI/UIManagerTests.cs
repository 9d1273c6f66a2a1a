using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;

using EVENT = POINTER_INFO.EVENT;
using Object = VeltoEngine.Object;

// The pointer record's three operations.
public class PointerRecords
{
    private static POINTER_INFO Filled(IUIObject target)
    {
        var p = new POINTER_INFO();
        p.pointerKind = POINTER_INFO.DEVICE.RAY;
        p.id = 3;
        p.pressSerial = 17;
        p.eventKind = EVENT.Drag;
        p.isDown = true;
        p.screenPos = new Vector3(1, 2, 0);
        p.pressPos = new Vector3(3, 4, 0);
        p.delta = new Vector3(5, 6, 7);
        p.stillTap = false;
        p.ray = new Ray(new Vector3(1, 1, 1), Vector3.forward);
        p.lastRay = new Ray(new Vector3(2, 2, 2), Vector3.up);
        p.rayLength = 50f;
        p.target = target;
        p.layerMask = 0x100;
        p.fromControl = true;
        p.pressTime = 9f;
        return p;
    }

    [Test]
    public void CopyMirrorAndResetKeepWhatTheyShould()
    {
        UIRecorder a = UIScene.Recorder("record a", 0, 0);
        UIRecorder b = UIScene.Recorder("record b", 0, 0);
        POINTER_INFO source = Filled(a);
        RaycastHit hit;
        Check.True(Physics.Raycast(new Vector3(0, 0, -5), Vector3.forward, out hit, 10f, -1), "a hit to carry");
        source.hit = hit;

        // Copy: everything but the destination's fromControl.
        var copy = new POINTER_INFO();
        copy.Copy(source);
        Check.False(copy.fromControl, "fromControl kept");
        Check.Equal(17, copy.pressSerial, "serial");
        Check.True(object.ReferenceEquals(a, copy.target), "target");
        Check.True(copy.hit.collider != null, "hit");
        Check.Equal(new Vector3(1, 1, 1), copy.ray.origin, "ray");

        // MirrorFrom: the press state; own identity, rays and settings; no hit.
        POINTER_INFO mirror = Filled(b);
        mirror.pointerKind = POINTER_INFO.DEVICE.TOUCH;
        mirror.id = 1;
        mirror.eventKind = EVENT.None;
        mirror.pressSerial = 2;
        mirror.isDown = false;
        mirror.ray = new Ray(new Vector3(8, 8, 8), Vector3.right);
        mirror.hit = hit;
        mirror.MirrorFrom(source);
        Check.Equal(17, mirror.pressSerial, "mirrored serial");
        Check.Equal(EVENT.Drag, mirror.eventKind, "mirrored event");
        Check.True(mirror.isDown, "mirrored down");
        Check.Equal(new Vector3(3, 4, 0), mirror.pressPos, "mirrored press position");
        Check.Equal(new Vector3(5, 6, 7), mirror.delta, "mirrored delta");
        Check.Equal(9f, mirror.pressTime, "mirrored press time");
        Check.True(mirror.hit.collider == null, "hit cleared");
        Check.Equal(POINTER_INFO.DEVICE.TOUCH, mirror.pointerKind, "own kind");
        Check.Equal(1, mirror.id, "own id");
        Check.Equal(new Vector3(8, 8, 8), mirror.ray.origin, "own ray");
        Check.True(object.ReferenceEquals(b, mirror.target), "own target");

        // Reset: a fresh press; identity, settings, holder and fromControl stay.
        POINTER_INFO reset = source;
        reset.Reset(40);
        Check.Equal(40, reset.pressSerial, "new serial");
        Check.Equal(EVENT.None, reset.eventKind, "no event");
        Check.False(reset.isDown, "up");
        Check.True(reset.stillTap, "may tap");
        Check.Equal(0f, reset.pressTime, "no press time");
        Check.Equal(Vector3.zero, reset.screenPos, "position");
        Check.Equal(Vector3.zero, reset.ray.origin, "ray");
        Check.True(reset.hit.collider == null, "hit cleared");
        Check.Equal(POINTER_INFO.DEVICE.RAY, reset.pointerKind, "kind kept");
        Check.Equal(3, reset.id, "id kept");
        Check.Equal(50f, reset.rayLength, "ray length kept");
        Check.Equal(0x100, reset.layerMask, "mask kept");
        Check.True(reset.fromControl, "fromControl kept");
        Check.True(object.ReferenceEquals(a, reset.target), "target kept");
    }
}

// Runs before the UI manager (made earlier) in the frame and asks it.
public class EarlyPointerProbe : MonoBehaviour
{
    public UIManager manager;
    public bool asked;
    public bool updatedBefore;
    public bool onUI;

    void Update()
    {
        if (manager == null || asked)
            return;
        asked = true;
        updatedBefore = manager.LastUpdateFrame == Time.frameCount;
        onUI = manager.PointerOnUI(0);
    }
}

// Runs a disabled manager's Update and counts the managed bytes it allocates.
public class ManagerFrameDriver : MonoBehaviour
{
    // The runtime's count of bytes this thread allocated; reached by
    // reflection, as the class library's reference profile lacks it.
    private static readonly Func<long> allocatedBytes = (Func<long>)Delegate.CreateDelegate(
        typeof(Func<long>), typeof(GC).GetMethod("GetAllocatedBytesForCurrentThread"));

    public UIManager manager;
    public long allocated;
    public int frames;

    void Update()
    {
        if (manager == null)
            return;
        long before = allocatedBytes();
        manager.Update();
        allocated += allocatedBytes() - before;
        ++frames;
    }
}

// The manager's set-up and frame loop.
public class UIManagerSetUp
{
    [Test]
    public IEnumerator UpdateWorksOncePerFrameWhileTheRealDeltaFollowsEveryCall()
    {
        Camera camera = UIScene.PixelCamera("loop camera");
        UIRecorder a = UIScene.Recorder("loop a", 100, 200);
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        int dispatched = 0;
        manager.AddRawPointerListener(p => ++dispatched);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Began, 100, 200);
        yield return 1;
        Check.Equal(1, dispatched, "one record dispatched");
        Check.Equal("Press", a.EventText, "the press");
        Check.Near(0.02, manager.RealDelta, 1e-5, "a frame's real time");
        manager.Update();
        Check.Equal(1, dispatched, "no second dispatch in the frame");
        Check.Equal(1, a.pointers.Count, "no second delivery");
        Check.Equal(0f, manager.RealDelta, "the second call's real delta");
        yield return 1;
        Check.Equal(2, dispatched, "the held finger next frame");
        Check.Near(0.02, manager.RealDelta, 1e-5, "real time again");
        UIScene.Touch(0, TouchPhase.Ended, 100, 200);
        yield return 1;
    }

    [Test]
    public IEnumerator PointerOnUIBringsTheFrameUpToDateFirst()
    {
        Camera camera = UIScene.PixelCamera("early camera");
        UIScene.Recorder("early a", 100, 200);
        var probe = (EarlyPointerProbe)new GameObject("early probe").AddComponent(typeof(EarlyPointerProbe));
        yield return 1;
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Began, 100, 200);
        probe.manager = manager;
        yield return 1;
        Check.True(probe.asked, "the probe asked");
        Check.False(probe.updatedBefore, "the probe ran before the manager");
        Check.True(probe.onUI, "the finger's press already on the UI");
        UIScene.Touch(0, TouchPhase.Ended, 100, 200);
        yield return 1;
    }

    [Test]
    public IEnumerator TouchSlotsFollowTheDeviceModel()
    {
        Camera camera = UIScene.PixelCamera("slots camera");
        UIManager phone = UIScene.Manager(UIManager.InputMode.Touch, camera);
        yield return 1;
        Check.Equal(5, phone.PointerCount, "a phone's pointers");
        Check.Equal(5, phone.TouchSlotCount, "a phone's touch slots");
        Object.DestroyImmediate(phone.gameObject);

        UIInputTestCalls.SetDeviceModel(SpriteUIConstants.TabletDeviceModel);
        Check.Equal(SpriteUIConstants.TabletDeviceModel, SystemInfo.deviceModel, "the model set");
        UIManager tablet = UIScene.Manager(UIManager.InputMode.Touch, camera);
        yield return 1;
        Check.Equal(11, tablet.PointerCount, "a tablet's pointers");
        Object.DestroyImmediate(tablet.gameObject);

        // The editor's mode runs as plain touches in the player; the mouse
        // mode keeps one slot.
        UIManager editorMode = UIScene.Manager(UIManager.InputMode.TouchWithMouse, camera);
        Check.Equal(UIManager.InputMode.Touch, editorMode.inputMode, "mode 2 becomes 1");
        Object.DestroyImmediate(editorMode.gameObject);
        UIManager mouse = UIScene.Manager(UIManager.InputMode.Mouse, camera);
        yield return 1;
        Check.Equal(1, mouse.PointerCount, "the mouse's pointer");
        Check.Equal(1, mouse.activePointerCount, "always active");
    }

    private static UIManager StaticInstance()
    {
        FieldInfo field = typeof(UIManager).GetField("instance", BindingFlags.NonPublic | BindingFlags.Static);
        return (UIManager)field.GetValue(null);
    }

    [Test]
    public IEnumerator ASecondManagerLeavesTheFirstInUseEvenWhenDestroyed()
    {
        Camera camera = UIScene.PixelCamera("second camera");
        UIManager first = UIScene.Manager(UIManager.InputMode.Touch, camera);
        first.name = "first manager";
        ExpectLog.Entry(LogSeverity.Error,
                        string.Format(SpriteUIConstants.SecondUIManagerError, "second manager", "first manager"));
        var secondObject = new GameObject("second manager");
        secondObject.AddComponent(typeof(UIManager));
        Check.True(object.ReferenceEquals(first, UIManager.Instance), "the first is the instance");
        Object.DestroyImmediate(secondObject);
        Check.True(object.ReferenceEquals(first, StaticInstance()), "still the first after the second went");
        Object.DestroyImmediate(first.gameObject);
        Check.True(object.ReferenceEquals(null, StaticInstance()), "the instance's own end clears it");
        yield return 1;
    }

    [Test]
    public IEnumerator AnUnknownInputModeInstallsNoPoller()
    {
        Camera camera = UIScene.PixelCamera("mode camera");
        UIRecorder a = UIScene.Recorder("mode a", 100, 200);
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.UnknownInputModeError, 7));
        UIScene.Manager((UIManager.InputMode)7, camera);
        UIScene.Touch(0, TouchPhase.Began, 100, 200);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, 100, 200);
        yield return 1;
        Check.Equal(0, a.pointers.Count, "nothing polled");
    }

    [Test]
    public IEnumerator TheLockCountsAndTheCameraListClamps()
    {
        Camera first = UIScene.PixelCamera("list first");
        Camera second = UIScene.PixelCamera("list second");
        Camera third = UIScene.PixelCamera("list third");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, first, second);
        yield return 1;

        manager.PopInputLock();
        Check.Equal(0, manager.LockCount, "an extra pop stops at 0");
        Check.False(manager.inputLocked, "unlocked");
        manager.PushInputLock();
        manager.PushInputLock();
        manager.PopInputLock();
        Check.True(manager.inputLocked, "one lock left");
        manager.PopInputLock();
        Check.False(manager.inputLocked, "all popped");

        manager.RemoveCamera(99);
        Check.Equal(1, manager.uiCameraList.Length, "one camera left");
        Check.True(manager.uiCameraList[0].camera == first, "the last one removed");
        manager.AddCamera(third, 0x100, 25f, 99);
        Check.Equal(2, manager.uiCameraList.Length, "appended");
        Check.True(manager.uiCameraList[1].camera == third, "at the end");
        Check.Equal(0x100, manager.uiCameraList[1].mask, "its mask");
        Check.Equal(25f, manager.uiCameraList[1].rayLength, "its depth as ray length");
        POINTER_INFO row = manager.GetPointer(1, 4);
        Check.True(row.camera == third, "the table rebuilt with its row");
        Check.Equal(0x100, row.layerMask, "the row's mask");
        Check.Equal(4, row.id, "the slot");
        manager.AddCamera(second, -1, 10f, -5);
        Check.True(manager.uiCameraList[0].camera == second, "a negative index inserts first");
    }
}

// The manager's frames make no garbage: its tables are built once and the
// records it hands out are values.
public class UIManagerGarbage
{
    private const float AX = 100, BX = 200, Y = 200;

    // Ten frames: hovering over A, B and empty space, then a press on A
    // dragged over B and beyond, and the release.
    private static IEnumerable Round()
    {
        UIInputTestCalls.MoveMouse(AX, Y);
        yield return null;
        UIInputTestCalls.MoveMouse(BX, Y);
        yield return null;
        UIInputTestCalls.MoveMouse(280, 400);
        yield return null;
        UIScene.Touch(0, TouchPhase.Began, AX, Y);
        yield return null;
        yield return null;
        UIScene.Touch(0, TouchPhase.Moved, BX, Y);
        yield return null;
        UIScene.Touch(0, TouchPhase.Moved, 280, Y);
        yield return null;
        yield return null;
        UIScene.Touch(0, TouchPhase.Ended, 280, Y);
        yield return null;
        yield return null;
    }

    [Test]
    public IEnumerator HoveringPressingAndDraggingAllocateNothing()
    {
        Camera first = UIScene.PixelCamera("garbage first");
        Camera second = UIScene.PixelCamera("garbage second");
        second.transform.position += new Vector3(1000, 0, 0);
        var a = (UICounter)UIScene.Box("garbage A", AX, Y, 40).AddComponent(typeof(UICounter));
        UIScene.Box("garbage B", BX, Y, 40).AddComponent(typeof(UICounter));
        UIScene.Box("garbage plain", 280, Y, 40);
        UIManager manager = UIScene.Manager(UIManager.InputMode.Mouse, first, second);
        manager.enabled = false;
        manager.AddRawPointerListener(p => {});
        manager.SetMissListener(p => {});
        var driver = (ManagerFrameDriver)new GameObject("garbage driver").AddComponent(typeof(ManagerFrameDriver));
        driver.manager = manager;
        foreach (object frame in Round())
            yield return frame;

        driver.allocated = 0;
        driver.frames = 0;
        int handled = a.handled;
        long heap = GC.GetTotalMemory(false);
        int collections = GC.CollectionCount(0);
        for (int round = 0; round < 10; ++round)
            foreach (object frame in Round())
                yield return frame;
        Check.Equal(100, driver.frames, "frames measured");
        Check.True(a.handled > handled + 20, "the frames did their work");
        Check.Equal(0L, driver.allocated, "bytes allocated by the manager's frames");
        Check.Equal(heap, GC.GetTotalMemory(false), "managed heap bytes");
        Check.Equal(collections, GC.CollectionCount(0), "no collection");
    }
}

// The pollers: one table of touch sequences, then fingers sharing a slot,
// the mouse through the touch emulation, and the ray pointer.
public class UIManagerPolling
{
    private struct TapCase
    {
        public float dx, dy;
        public string events;

        public TapCase(float dx, float dy, string events)
        {
            this.dx = dx;
            this.dy = dy;
            this.events = events;
        }
    }

    [Test]
    public IEnumerator TouchesBecomeEventsByThePhaseAndTheTapLimit()
    {
        Camera camera = UIScene.PixelCamera("poll camera");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        var seen = new List<POINTER_INFO>();
        manager.AddRawPointerListener(p => seen.Add(p));
        TapCase[] cases = {
            new TapCase(8, 0, "Press Drag None Tap"),
            new TapCase(0, -8, "Press Drag None Tap"),
            new TapCase(-8, 8, "Press Drag None Tap"),
            new TapCase(9, 0, "Press Drag None Release"),
            new TapCase(0, -9, "Press Drag None Release"),
        };
        foreach (TapCase c in cases)
        {
            string what = "move (" + c.dx + ", " + c.dy + ")";
            seen.Clear();
            UIScene.Touch(0, TouchPhase.Began, 100, 200);
            yield return 1;
            UIScene.Touch(0, TouchPhase.Moved, 100 + c.dx, 200 + c.dy);
            yield return 1;
            // Nothing fed: the finger rests.
            yield return 1;
            UIScene.Touch(0, TouchPhase.Ended, 100 + c.dx, 200 + c.dy);
            yield return 1;
            yield return 1;
            Check.Equal(c.events, string.Join(" ", seen.ConvertAll(p => p.eventKind.ToString()).ToArray()), what);
            Check.Equal(new Vector3(100, 200, 0), seen[0].pressPos, what + ": press position");
            Check.Equal(new Vector3(c.dx, c.dy, 0), seen[1].delta, what + ": moved delta");
            Check.Equal(Vector3.zero, seen[2].delta, what + ": resting delta");
            Check.True(seen[2].isDown && !seen[3].isDown, what + ": down, then up");
            Check.Equal(seen[0].pressSerial, seen[3].pressSerial, what + ": one press");
            Check.Equal(0f, seen[3].pressTime, what + ": press time gone");
        }
        Check.Equal(cases.Length - 1, seen[0].pressSerial, "a serial per press");
    }

    [Test]
    public IEnumerator FingersAtOrAboveTheSlotCountShareTheLastSlot()
    {
        Camera camera = UIScene.PixelCamera("share camera");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
        for (int finger = 0; finger < 6; ++finger)
            UIScene.Touch(finger, TouchPhase.Began, 20 + 40 * finger, 100);
        yield return 1;
        for (int finger = 0; finger < 4; ++finger)
            UIScene.Touch(finger, TouchPhase.Ended, 20 + 40 * finger, 100);
        yield return 1;
        yield return 1;
        UIScene.Touch(4, TouchPhase.Moved, 50, 300);
        UIScene.Touch(5, TouchPhase.Moved, 250, 300);
        yield return 1;
        Check.Equal(2, Input.touchCount, "two fingers left");
        Check.Equal(4, Input.GetTouch(0).fingerId, "finger 4");
        Check.Equal(5, Input.GetTouch(1).fingerId, "finger 5");
        Check.Equal(2, manager.activePointerCount, "two pointers polled");
        Check.Equal(4, manager.GetActivePointer(0), "finger 4's slot");
        Check.Equal(4, manager.GetActivePointer(1), "finger 5's slot");
        Check.Equal(new Vector3(250, 300, 0), manager.GetPointer(0, 4).screenPos, "the later finger wins");
        UIScene.Touch(4, TouchPhase.Ended, 50, 300);
        UIScene.Touch(5, TouchPhase.Ended, 250, 300);
        yield return 1;
    }

    [Test]
    public IEnumerator TheMouseTapsInPlaceAndItsWheelScalesWithRealTime()
    {
        Camera camera = UIScene.PixelCamera("mouse camera");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Mouse, camera);
        var seen = new List<POINTER_INFO>();
        manager.AddRawPointerListener(p => seen.Add(p));
        UIInputTestCalls.MoveMouse(100, 200);
        yield return 1;
        seen.Clear();
        UIScene.Touch(0, TouchPhase.Began, 100, 200);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, 100, 200);
        yield return 1;
        yield return 1;
        Check.Equal(EVENT.Press, seen[0].eventKind, "press");
        Check.Equal(EVENT.Tap, seen[1].eventKind, "tap in place");
        Check.Equal(POINTER_INFO.DEVICE.MOUSE, seen[0].pointerKind, "the mouse");

        UIInputTestCalls.TurnMouseWheel(3f);
        seen.Clear();
        yield return 1;
        // "Mouse ScrollWheel" reads a tenth of the wheel; the frame took 0.02 s.
        Check.Near(0.3 * 0.02, seen[0].delta.z, 1e-6, "wheel x real delta");
        Check.Equal(EVENT.None, seen[0].eventKind, "no move");
    }

    [Test]
    public IEnumerator AClickOfTheRayStateLastsOnePoll()
    {
        Camera camera = UIScene.PixelCamera("ray camera");
        UIManager manager = UIScene.Manager(UIManager.InputMode.Ray, camera);
        manager.rayButton = "";
        var seen = new List<POINTER_INFO>();
        manager.AddRawRayListener(p => seen.Add(p));
        yield return 1;
        seen.Clear();
        manager.RayState = 1;
        yield return 1;
        yield return 1;
        yield return 1;
        Check.Equal(EVENT.Press, seen[0].eventKind, "the click's press");
        Check.Equal(-1, seen[0].id, "the ray pointer");
        Check.Equal(POINTER_INFO.DEVICE.RAY, seen[0].pointerKind, "its kind");
        Check.Equal(0, manager.RayState, "the state back to up");
        Check.Equal(EVENT.Tap, seen[1].eventKind, "released at the next poll");
        Check.Equal(EVENT.None, seen[2].eventKind, "then nothing");
        Check.True(camera.transform.position == seen[0].ray.origin, "its ray from the ray camera");
    }

    [Test]
    public IEnumerator OtherCameraRowsMirrorRowZeroWithTheirOwnRays()
    {
        Camera first = UIScene.PixelCamera("mirror first");
        Camera second = UIScene.PixelCamera("mirror second");
        second.transform.position += new Vector3(1000, 0, 0);
        foreach (UIManager.InputMode mode in new[] { UIManager.InputMode.Touch, UIManager.InputMode.Mouse })
        {
            UIManager manager = UIScene.Manager(mode, first, second);
            UIScene.Touch(0, TouchPhase.Began, 100, 200);
            yield return 1;
            UIScene.Touch(0, TouchPhase.Moved, 130, 200);
            yield return 1;
            POINTER_INFO row0 = manager.GetPointer(0, 0);
            POINTER_INFO row1 = manager.GetPointer(1, 0);
            string what = mode.ToString();
            Check.Equal(EVENT.Drag, row1.eventKind, what + ": event");
            Check.Equal(row0.pressSerial, row1.pressSerial, what + ": serial");
            Check.Equal(row0.screenPos, row1.screenPos, what + ": position");
            Check.Equal(row0.pressPos, row1.pressPos, what + ": press position");
            Check.False(row1.stillTap, what + ": no tap any more");
            Check.True(row1.camera == second, what + ": own camera");
            Check.Near(130, row0.ray.origin.x, 1e-3, what + ": row 0's ray");
            Check.Near(1130, row1.ray.origin.x, 1e-3, what + ": own ray");
            Check.Near(1100, row1.lastRay.origin.x, 1e-3, what + ": own last ray");
            UIScene.Touch(0, TouchPhase.Ended, 130, 200);
            yield return 1;
            Object.DestroyImmediate(manager.gameObject);
        }
    }
}
