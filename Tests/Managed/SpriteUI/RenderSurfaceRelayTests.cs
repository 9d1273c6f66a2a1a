using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;

using EVENT = POINTER_INFO.EVENT;
using Object = VeltoEngine.Object;

// Counts its object's switches on and off: a camera woken and put back to
// sleep within one call shows one of each.
public class ActivationCounter : MonoBehaviour
{
    public int enables;
    public int disables;

    public void OnEnable()
    {
        ++enables;
    }

    public void OnDisable()
    {
        ++disables;
    }
}

// Notes, at every LateUpdate, the frame and whether the watched object is active.
public class ActiveFlagLog : MonoBehaviour
{
    public GameObject watched;
    public readonly List<int> frames = new List<int>();
    public readonly List<bool> active = new List<bool>();

    public void LateUpdate()
    {
        frames.Add(Time.frameCount);
        active.Add(watched.active);
    }

    // Whether the object was active in the LateUpdate of that frame.
    public bool ActiveIn(int frame)
    {
        int i = frames.IndexOf(frame);
        if (i < 0)
            Check.Fail("no LateUpdate in frame " + frame);
        return active[i];
    }
}

// Hands one record to a UI object in its next LateUpdate: inside a frame,
// after the "Start" of objects made before it.
public class LatePointerSender : MonoBehaviour
{
    public IUIObject receiver;
    public POINTER_INFO record;
    public bool armed;

    public void LateUpdate()
    {
        if (!armed)
            return;
        armed = false;
        receiver.HandlePointer(record);
    }
}

// A quad on the UI layer seen by a pixel camera (one world unit per screen
// pixel, 320 x 480), showing a surface camera's 480 x 320 view. The quad
// covers screen x 40 to 280 and y 160 to 320, so screen (x, y) is texture
// coordinate ((x - 40) / 240, (y - 160) / 160); the surface camera's pixel
// (px, py) is world (1000 + px, py). Buttons "A" at surface pixel (240, 80)
// and "B" at (120, 240) under `root`, 60 pixels square, on a layer of their own.
internal class SurfaceRig
{
    public const int SurfaceLayer = 9;
    public static readonly Vector2 OnA = new Vector2(160, 200);
    public static readonly Vector2 OnB = new Vector2(100, 280);
    // The quad where the surface camera shows nothing.
    public static readonly Vector2 OnNothing = new Vector2(240, 280);

    public Camera uiCamera;
    public Camera surfaceCamera;
    public GameObject quad;
    public GameObject root;
    public UIPushButton a, b;
    public RenderSurfaceInputRelay relay;

    public static Mesh QuadMesh()
    {
        var mesh = new Mesh();
        mesh.vertices = new[] { new Vector3(-120, -80, 0), new Vector3(120, -80, 0), new Vector3(-120, 80, 0),
                                new Vector3(120, 80, 0) };
        mesh.uv = new[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(0, 1), new Vector2(1, 1) };
        // Facing the camera at -z.
        mesh.triangles = new[] { 0, 2, 1, 2, 3, 1 };
        return mesh;
    }

    public static Camera SurfaceCamera(string name)
    {
        var camera = (Camera)new GameObject(name).AddComponent(typeof(Camera));
        camera.transform.position = new Vector3(1240, 160, -10);
        CameraTestCalls.SetNewTargetTexture(camera, 480, 320);
        CameraTestCalls.SetOrthographic(camera, true, 160);
        return camera;
    }

    public static UIPushButton Button(string name, GameObject parent, float px, float py)
    {
        return ButtonFixtures.Button(name, b => {
            b.gameObject.layer = SurfaceLayer;
            b.transform.parent = parent.transform;
            b.transform.position = new Vector3(1000 + px, py, 0);
            ((BoxCollider)b.GetComponent(typeof(BoxCollider))).size = new Vector3(60, 60, 1);
        });
    }

    // `setup` sees the relay before it wakes; `meshCollider` false leaves
    // the quad without one.
    public static SurfaceRig Make(System.Action<RenderSurfaceInputRelay> setup = null, bool meshCollider = true,
                                  bool withCamera = true)
    {
        var rig = new SurfaceRig();
        rig.uiCamera = UIScene.PixelCamera("ui camera");
        rig.root = new GameObject("surface ui");
        rig.a = Button("A", rig.root, 240, 80);
        rig.b = Button("B", rig.root, 120, 240);
        if (withCamera)
            rig.surfaceCamera = SurfaceCamera("surface camera");
        rig.quad = new GameObject("surface");
        rig.quad.active = false;
        rig.quad.layer = UIScene.UILayer;
        rig.quad.transform.position = new Vector3(160, 240, 0);
        if (meshCollider)
            ((MeshCollider)rig.quad.AddComponent(typeof(MeshCollider))).sharedMesh = QuadMesh();
        rig.relay = (RenderSurfaceInputRelay)rig.quad.AddComponent(typeof(RenderSurfaceInputRelay));
        rig.relay.surfaceCamera = rig.surfaceCamera;
        rig.relay.uiRoot = rig.root;
        rig.relay.castLayers = 1 << SurfaceLayer;
        rig.relay.castLength = 50f;
        if (setup != null)
            setup(rig.relay);
        rig.quad.active = true;
        return rig;
    }

    // The UI camera's hit on the quad at that screen pixel.
    public RaycastHit HitAt(Vector2 screen)
    {
        RaycastHit hit;
        Ray ray = uiCamera.ScreenPointToRay(new Vector3(screen.x, screen.y, 0));
        Check.True(Physics.Raycast(ray, out hit, 100f, 1 << UIScene.UILayer), "the quad is hit at " + screen);
        return hit;
    }

    // A record of the UI camera's kind with its hit on the quad there.
    public POINTER_INFO Record(EVENT kind, Vector2 screen)
    {
        var p = new POINTER_INFO();
        p.eventKind = kind;
        p.pointerKind = POINTER_INFO.DEVICE.TOUCH;
        p.camera = uiCamera;
        p.rayLength = 100f;
        p.layerMask = -1;
        p.ray = uiCamera.ScreenPointToRay(new Vector3(screen.x, screen.y, 0));
        p.hit = HitAt(screen);
        return p;
    }

    public UIManager Manager(UIManager.InputMode mode)
    {
        UIManager manager = UIScene.Manager(mode, uiCamera);
        // The UI camera never sees the surface's own UI.
        manager.uiCameraList[0].mask = ~(1 << SurfaceLayer);
        return manager;
    }

    public static int RelayListeners(UIPushButton button)
    {
        int count = 0;
        if (button.pointerListenerList != null)
            foreach (System.Delegate d in button.pointerListenerList.GetInvocationList())
                if (d.Method.Name == "RelayPointer")
                    ++count;
        return count;
    }
}

public class RenderSurfaceRelayTests
{
    // The runner's scene may have main cameras of its own: off for a test
    // that needs none or its own; the caller switches them on again.
    private static List<GameObject> MainCamerasOff()
    {
        var mains = new List<GameObject>();
        for (Camera main = Camera.main; main != null && main.gameObject.active; main = Camera.main)
        {
            mains.Add(main.gameObject);
            main.gameObject.active = false;
        }
        return mains;
    }

    private static void Near(Vector3 expected, Vector3 actual, string what)
    {
        Check.True((expected - actual).magnitude < 1e-3f, what + ": expected " + expected + " but was " + actual);
    }

    [Test]
    public void AwakeTakesTheColliderAndTheCameraAndHooksTheRoot()
    {
        SurfaceRig rig = SurfaceRig.Make();
        Check.True(rig.quad.collider.isTrigger, "the mesh collider made a trigger");
        Check.Equal(1, SurfaceRig.RelayListeners(rig.a), "A hooked");
        Check.Equal(1, SurfaceRig.RelayListeners(rig.b), "B hooked");
        Check.Equal(2, rig.relay.hookedObjects.Count, "two hooked");

        // The texture point: u and v times the surface camera's pixels.
        RaycastHit hit = rig.HitAt(SurfaceRig.OnA);
        Check.Near(0.5, hit.textureCoord.x, 1e-4, "u");
        Check.Near(0.25, hit.textureCoord.y, 1e-4, "v");
        Near(new Vector3(240, 80, 0), rig.relay.SurfacePoint(hit), "the surface point");

        // Without a MeshCollider: the error names the object, and the relay goes on.
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.RelayWithoutMeshColliderError, "surface"));
        SurfaceRig bare = SurfaceRig.Make(meshCollider: false);
        Check.Equal(1, SurfaceRig.RelayListeners(bare.a), "hooked all the same");

        // Without a surface camera the main camera is taken.
        List<GameObject> mains = MainCamerasOff();
        Camera main = SurfaceRig.SurfaceCamera("main");
        main.gameObject.tag = "MainCamera";
        SurfaceRig taken = SurfaceRig.Make(withCamera: false);
        Check.True(taken.relay.surfaceCamera == Camera.main, "the main camera taken");
        Check.True(taken.relay.surfaceCamera == main, "which is ours");
        foreach (GameObject other in mains)
            other.active = true;

        // Hooking at Awake is a setting.
        SurfaceRig unhooked = SurfaceRig.Make(r => r.hookOnAwake = false);
        Check.Equal(0, SurfaceRig.RelayListeners(unhooked.a), "not hooked");
    }

    [Test]
    public void HookingTwiceLeavesOneListenerAndTakesBackTheOldOnes()
    {
        SurfaceRig rig = SurfaceRig.Make();
        var inactive = SurfaceRig.Button("inactive", rig.root, 400, 300);
        inactive.gameObject.active = false;
        UIPushButton outside = SurfaceRig.Button("outside", new GameObject("elsewhere"), 400, 40);
        rig.relay.HookObject(outside);
        Check.Equal(1, SurfaceRig.RelayListeners(outside), "hooked by hand");

        rig.relay.HookUIObjects();
        rig.relay.HookUIObjects();
        Check.Equal(1, SurfaceRig.RelayListeners(rig.a), "A once");
        Check.Equal(1, SurfaceRig.RelayListeners(inactive), "the inactive one too");
        Check.Equal(0, SurfaceRig.RelayListeners(outside), "the one outside the root taken back");
        Check.Equal(3, rig.relay.hookedObjects.Count, "three hooked");

        // One delivered record is rewritten once: a second rewrite would
        // read the button's own hit, which has no texture coordinate.
        var seen = new List<POINTER_INFO>();
        rig.a.AddPointerListener((ref POINTER_INFO p) => seen.Add(p));
        rig.a.HandlePointer(rig.Record(EVENT.Move, SurfaceRig.OnA));
        Check.Equal(1, seen.Count, "one record");
        Near(new Vector3(240, 80, 0), seen[0].screenPos, "rewritten once");

        // None is ignored; unhooking takes one object out.
        rig.relay.HookObject(null);
        rig.relay.UnhookObject(null);
        Check.Equal(3, rig.relay.hookedObjects.Count, "none changes nothing");
        rig.relay.UnhookObject(rig.a);
        Check.Equal(0, SurfaceRig.RelayListeners(rig.a), "A unhooked");
        Check.False(rig.relay.hookedObjects.Contains(rig.a), "and off the list");

        // A new root is hooked in place of the old one while hooking is on.
        var other = new GameObject("other ui");
        UIPushButton c = SurfaceRig.Button("C", other, 400, 40);
        rig.relay.SetUIRoot(other);
        Check.Equal(1, SurfaceRig.RelayListeners(c), "the new root hooked");
        Check.Equal(0, SurfaceRig.RelayListeners(rig.b), "the old root taken back");
        rig.relay.hookOnAwake = false;
        rig.relay.SetUIRoot(rig.root);
        Check.Equal(0, SurfaceRig.RelayListeners(rig.b), "with hooking off, only stored");
        Check.True(rig.relay.uiRoot == rig.root, "stored");
    }

    [Test]
    public IEnumerator TouchesOnTheQuadOperateTheButtonsItShows()
    {
        SurfaceRig rig = SurfaceRig.Make();
        UIManager manager = rig.Manager(UIManager.InputMode.Touch);
        var missed = new List<POINTER_INFO>();
        manager.SetMissListener(p => missed.Add(p));
        var seen = new List<POINTER_INFO>();
        rig.a.AddPointerListener((ref POINTER_INFO p) => seen.Add(p));
        yield return 1;

        UIScene.Touch(0, TouchPhase.Began, SurfaceRig.OnA.x, SurfaceRig.OnA.y);
        yield return 1;
        Check.Equal((int)UIPushButton.BUTTON_STATE.PRESSED, rig.a.CurrentState, "A pressed");
        Check.Equal((int)UIPushButton.BUTTON_STATE.IDLE, rig.b.CurrentState, "B untouched");
        UIScene.Touch(0, TouchPhase.Ended, SurfaceRig.OnA.x, SurfaceRig.OnA.y);
        yield return 1;
        Check.Equal((int)UIPushButton.BUTTON_STATE.IDLE, rig.a.CurrentState, "A back to idle");
        Check.Equal("Press Tap", string.Join(" ", seen.ConvertAll(p => p.eventKind.ToString()).ToArray()), "A's events");
        foreach (POINTER_INFO p in seen)
        {
            string what = p.eventKind.ToString();
            Near(new Vector3(240, 80, 0), p.screenPos, what + ": the texture point");
            Check.True(p.camera == rig.surfaceCamera, what + ": the surface camera");
            Check.Equal(50f, p.rayLength, what + ": the cast length");
            Check.Equal(1 << SurfaceRig.SurfaceLayer, p.layerMask, what + ": the cast layers");
            Check.True(p.hit.collider == rig.a.collider, what + ": a hit on A");
            Near(rig.surfaceCamera.ScreenPointToRay(new Vector3(240, 80, 0)).origin, p.ray.origin,
                 what + ": the surface camera's ray");
        }
        Check.Equal(0, missed.Count, "on the UI");

        // A drag: the movement is the difference of the two texture points
        // (a screen pixel on the quad is two of the surface camera).
        seen.Clear();
        UIScene.Touch(0, TouchPhase.Began, SurfaceRig.OnA.x, SurfaceRig.OnA.y);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Moved, SurfaceRig.OnA.x + 10, SurfaceRig.OnA.y + 5);
        yield return 1;
        UIScene.Touch(0, TouchPhase.Ended, SurfaceRig.OnA.x + 10, SurfaceRig.OnA.y + 5);
        yield return 1;
        POINTER_INFO drag = seen.Find(p => p.eventKind == EVENT.Drag);
        Check.Equal(EVENT.Drag, drag.eventKind, "a drag came");
        Near(new Vector3(20, 10, 0), drag.delta, "the drag's movement");
        Near(new Vector3(260, 90, 0), drag.screenPos, "the drag's point");

        // Where the surface camera shows nothing the touch hit outside the UI.
        UIScene.Touch(0, TouchPhase.Began, SurfaceRig.OnNothing.x, SurfaceRig.OnNothing.y);
        yield return 1;
        Check.Equal(1, missed.Count, "a hit outside the UI");
        Check.False(manager.PointerOnUI(0), "not on the UI");
        UIScene.Touch(0, TouchPhase.Ended, SurfaceRig.OnNothing.x, SurfaceRig.OnNothing.y);
        yield return 1;
    }

    [Test]
    public void TheRelayedMovementComesFromTheLastRayOnTheSurface()
    {
        SurfaceRig rig = SurfaceRig.Make();
        Ray onSurface = rig.uiCamera.ScreenPointToRay(new Vector3(150, 190, 0));
        Ray beside = rig.uiCamera.ScreenPointToRay(new Vector3(20, 190, 0));
        // last ray, expected delta (wheel z 3 kept), the last ray's surface point.
        var cases = new object[][] {
            new object[] { "on the surface", onSurface, new Vector3(20, 20, 3), new Vector3(220, 60, 0) },
            new object[] { "beside the surface", beside, new Vector3(0, 0, 3), new Vector3(240, 80, 0) },
            new object[] { "no direction", default(Ray), new Vector3(0, 0, 3), new Vector3(240, 80, 0) },
        };
        foreach (object[] c in cases)
        {
            string what = (string)c[0];
            POINTER_INFO p = rig.Record(EVENT.Drag, SurfaceRig.OnA);
            p.lastRay = (Ray)c[1];
            p.delta = new Vector3(7, 7, 3);
            rig.relay.RelayPointer(ref p);
            Near((Vector3)c[2], p.delta, what + ": delta");
            Ray expectedLast = rig.surfaceCamera.ScreenPointToRay((Vector3)c[3]);
            Near(expectedLast.origin, p.lastRay.origin, what + ": the last ray through the last point");
            Near(rig.surfaceCamera.ScreenPointToRay(new Vector3(240, 80, 0)).origin, p.ray.origin, what + ": the ray");
        }
        // Re-cast past every button: the hit is cleared.
        POINTER_INFO off = rig.Record(EVENT.Move, SurfaceRig.OnNothing);
        rig.relay.RelayPointer(ref off);
        Check.True(off.hit.collider == null, "no hit where nothing is shown");
    }

    [Test]
    public IEnumerator EventsThatLeaveTheUIScheduleASleep()
    {
        SurfaceRig rig = SurfaceRig.Make(r => r.sleepWhenLeft = true);
        yield return 1;
        rig.surfaceCamera.gameObject.active = true;
        // event, where the record's ray ends, sleep asked for.
        var cases = new object[][] {
            new object[] { EVENT.MoveOutside, SurfaceRig.OnA, true },
            new object[] { EVENT.ReleaseOutside, SurfaceRig.OnA, true },
            new object[] { EVENT.Tap, SurfaceRig.OnB, true },
            new object[] { EVENT.Tap, SurfaceRig.OnA, false },
            new object[] { EVENT.Press, SurfaceRig.OnNothing, false },
            new object[] { EVENT.Release, SurfaceRig.OnNothing, false },
            new object[] { EVENT.Drag, SurfaceRig.OnNothing, false },
            new object[] { EVENT.Move, SurfaceRig.OnNothing, false },
        };
        foreach (bool sleepWhenLeft in new[] { true, false })
        {
            rig.relay.sleepWhenLeft = sleepWhenLeft;
            foreach (object[] c in cases)
            {
                var kind = (EVENT)c[0];
                string what = kind + " at " + c[1] + (sleepWhenLeft ? "" : ", not sleeping when left");
                POINTER_INFO p = rig.Record(kind, (Vector2)c[1]);
                p.target = rig.a;
                rig.relay.RelayPointer(ref p);
                Check.Equal(sleepWhenLeft && (bool)c[2], rig.relay.sleepPending, what);
                rig.relay.StopAllCoroutines();
                rig.relay.sleepPending = false;
            }
        }
        // A tap without a target schedules nothing; one whose target has no
        // collider cannot hit it.
        rig.relay.sleepWhenLeft = true;
        POINTER_INFO untargeted = rig.Record(EVENT.Tap, SurfaceRig.OnNothing);
        rig.relay.RelayPointer(ref untargeted);
        Check.False(rig.relay.sleepPending, "a tap without a target");
        POINTER_INFO shapeless = rig.Record(EVENT.Tap, SurfaceRig.OnA);
        shapeless.target = (UICounter)new GameObject("no collider").AddComponent(typeof(UICounter));
        rig.relay.RelayPointer(ref shapeless);
        Check.True(rig.relay.sleepPending, "a tap at a target without a collider");
    }

    [Test]
    public void ALookupWakesASleepingCameraForItselfOnly()
    {
        SurfaceRig rig = SurfaceRig.Make();
        // A collider the surface camera sees that holds no UI object.
        var plain = new GameObject("plain");
        plain.layer = SurfaceRig.SurfaceLayer;
        plain.transform.position = new Vector3(1400, 80, 0);
        ((BoxCollider)plain.AddComponent(typeof(BoxCollider))).size = new Vector3(60, 60, 1);
        var onPlain = new Vector2(240, 200);
        var counter = (ActivationCounter)rig.surfaceCamera.gameObject.AddComponent(typeof(ActivationCounter));
        // asleep before, sleepWhenLeft, where, A's input on, found, switches on, switches off, awake after.
        var cases = new object[][] {
            new object[] { true, false, SurfaceRig.OnA, true, "A", 1, 1, false },
            new object[] { true, true, SurfaceRig.OnA, true, "A", 1, 0, true },
            new object[] { true, true, SurfaceRig.OnA, false, "A", 1, 1, false },
            new object[] { true, true, SurfaceRig.OnNothing, true, "", 1, 1, false },
            new object[] { false, false, SurfaceRig.OnB, true, "B", 0, 0, true },
            new object[] { false, true, SurfaceRig.OnNothing, true, "", 0, 0, true },
            new object[] { true, true, onPlain, true, "", 1, 1, false },
        };
        foreach (object[] c in cases)
        {
            bool asleep = (bool)c[0];
            string what = (asleep ? "asleep" : "awake") + ((bool)c[1] ? ", sleeping when left" : "") + ", at " +
                          c[2] + ((bool)c[3] ? "" : ", A's input off");
            rig.surfaceCamera.gameObject.active = !asleep;
            rig.relay.sleepWhenLeft = (bool)c[1];
            rig.a.InputEnabled = (bool)c[3];
            rig.relay.sleepPending = true;
            counter.enables = counter.disables = 0;
            POINTER_INFO p = rig.Record(EVENT.Press, (Vector2)c[2]);
            IUIObject found = rig.relay.ResolveReceiver(ref p);
            Check.Equal((string)c[4], found == null ? "" : found.name, what + ": found");
            Check.Equal((int)c[5], counter.enables, what + ": switched on");
            Check.Equal((int)c[6], counter.disables, what + ": switched off");
            Check.Equal((bool)c[7], rig.surfaceCamera.gameObject.active, what + ": awake after");
            bool kept = (bool)c[1] && found != null && (bool)c[3];
            Check.Equal(!kept, rig.relay.sleepPending, what + ": a pending sleep cancelled");
            Check.True(p.hit.collider == rig.quad.collider, what + ": the record only read");
        }
        rig.relay.sleepPending = false;
    }

    [Test]
    public IEnumerator LeavingTheUISleepsTheCameraAtTheEndOfTheNextFrame()
    {
        SurfaceRig rig = SurfaceRig.Make(r => r.sleepWhenLeft = true);
        GameObject child = new GameObject("camera child");
        child.transform.parent = rig.surfaceCamera.transform;
        UIManager manager = rig.Manager(UIManager.InputMode.Mouse);
        var log = (ActiveFlagLog)new GameObject("log").AddComponent(typeof(ActiveFlagLog));
        log.watched = rig.surfaceCamera.gameObject;
        int leftIn = -1;
        rig.a.AddPointerListener((ref POINTER_INFO p) => {
            if (p.eventKind == EVENT.MoveOutside)
                leftIn = Time.frameCount;
        });
        UIInputTestCalls.MoveMouse(SurfaceRig.OnA.x, SurfaceRig.OnA.y);
        yield return 2;
        Check.True(rig.surfaceCamera.gameObject.active, "hovering A keeps the camera awake past the first frame");
        Check.Equal((int)UIPushButton.BUTTON_STATE.HOVER, rig.a.CurrentState, "A hovered");

        UIInputTestCalls.MoveMouse(SurfaceRig.OnNothing.x, SurfaceRig.OnNothing.y);
        yield return 3;
        Check.True(leftIn > 0, "A was left");
        Check.True(log.ActiveIn(leftIn), "on for the rest of that frame");
        Check.True(log.ActiveIn(leftIn + 1), "on through the next frame");
        Check.False(log.ActiveIn(leftIn + 2), "asleep after the next frame's end");
        Check.True(child.active, "the camera's child keeps its flag");
        Check.True(rig.quad.active, "the surface stays");
        Object.DestroyImmediate(manager.gameObject);
    }

    [Test]
    public IEnumerator AnEventDuringTheWaitCancelsTheSleepOrStartsItAgain()
    {
        SurfaceRig rig = SurfaceRig.Make(r => {
            r.sleepWhenLeft = true;
            r.sleepDelay = 0.1f;
        });
        yield return 1;
        rig.surfaceCamera.gameObject.active = true;
        GameObject cameraObject = rig.surfaceCamera.gameObject;

        // A press during the wait cancels it.
        rig.a.HandlePointer(rig.Record(EVENT.MoveOutside, SurfaceRig.OnNothing));
        yield return 2;
        rig.a.HandlePointer(rig.Record(EVENT.Press, SurfaceRig.OnA));
        Check.False(rig.relay.sleepPending, "cancelled");
        yield return 12;
        Check.True(cameraObject.active, "never slept");

        // Leaving again during the wait starts the whole wait again: the
        // first would have ended after about 6 frames of 0.02 s.
        rig.a.HandlePointer(rig.Record(EVENT.MoveOutside, SurfaceRig.OnNothing));
        yield return 3;
        rig.a.HandlePointer(rig.Record(EVENT.ReleaseOutside, SurfaceRig.OnNothing));
        yield return 4;
        Check.True(cameraObject.active, "past the first wait, on");
        Check.True(rig.relay.sleepPending, "the second one pending");
        yield return 6;
        Check.False(cameraObject.active, "asleep after the second");
    }

    [Test]
    public IEnumerator StartSleepsTheCameraAfterTheFirstFrameUnlessAnEventCameFirst()
    {
        // sleepWhenLeft, an event in the first frame, awake after it.
        var cases = new object[][] {
            new object[] { true, false, false },
            new object[] { true, true, true },
            new object[] { false, false, true },
        };
        foreach (object[] c in cases)
        {
            string what = ((bool)c[0] ? "sleeping when left" : "staying on") + ((bool)c[1] ? ", an event" : "");
            SurfaceRig rig = SurfaceRig.Make(r => r.sleepWhenLeft = (bool)c[0]);
            var sender = (LatePointerSender)new GameObject("sender").AddComponent(typeof(LatePointerSender));
            sender.receiver = rig.a;
            sender.record = rig.Record(EVENT.Press, SurfaceRig.OnA);
            sender.armed = (bool)c[1];
            yield return 1;
            Check.False(sender.armed, what + ": sent in the first frame");
            yield return 2;
            Check.Equal((bool)c[2], rig.surfaceCamera.gameObject.active, what);
            Object.DestroyImmediate(rig.quad);
            Object.DestroyImmediate(rig.surfaceCamera.gameObject);
        }
    }

    [Test]
    public IEnumerator WithoutSleepingWhenLeftOnlyWakingSchedulesASleep()
    {
        SurfaceRig rig = SurfaceRig.Make();
        GameObject cameraObject = rig.surfaceCamera.gameObject;
        yield return 1;
        rig.a.HandlePointer(rig.Record(EVENT.MoveOutside, SurfaceRig.OnNothing));
        rig.a.HandlePointer(rig.Record(EVENT.Tap, SurfaceRig.OnNothing));
        POINTER_INFO p = rig.Record(EVENT.Press, SurfaceRig.OnNothing);
        rig.relay.ResolveReceiver(ref p);
        yield return 3;
        Check.True(cameraObject.active, "no event and no lookup puts it to sleep");

        rig.relay.WakeSurface();
        Check.True(cameraObject.active, "waking an awake camera does nothing");
        Check.False(rig.relay.sleepPending, "and schedules nothing");
        cameraObject.active = false;
        rig.relay.WakeSurface();
        Check.True(cameraObject.active, "woken");
        Check.True(rig.relay.sleepPending, "a sleep scheduled");
        yield return 2;
        Check.False(cameraObject.active, "asleep again after the delay");

        // Staying awake: the relay's object and the camera on, the sleep gone for good.
        rig.relay.sleepWhenLeft = true;
        rig.relay.WakeSurface();
        rig.quad.active = false;
        rig.relay.StayAwake();
        Check.True(rig.quad.active, "the relay's own object on");
        Check.True(cameraObject.active, "the camera on");
        Check.False(rig.relay.sleepPending, "the pending sleep stopped");
        Check.False(rig.relay.sleepWhenLeft, "no more sleeping when left");
        rig.a.HandlePointer(rig.Record(EVENT.MoveOutside, SurfaceRig.OnNothing));
        yield return 3;
        Check.True(cameraObject.active, "on for good");
    }

    [Test]
    public void TheSleepRoutineWaitsTheDelayThenTheEndOfAFrame()
    {
        SurfaceRig rig = SurfaceRig.Make();
        FieldInfo seconds = typeof(WaitForSeconds).GetField("m_Seconds", BindingFlags.NonPublic | BindingFlags.Instance);
        // delay, pending at the end, awake after.
        var cases = new object[][] {
            new object[] { 0f, true, false }, new object[] { -0.5f, true, false }, new object[] { 0.3f, true, false },
            new object[] { 0f, false, true },
        };
        foreach (object[] c in cases)
        {
            float delay = (float)c[0];
            string what = "delay " + delay + ((bool)c[1] ? "" : ", cancelled");
            rig.surfaceCamera.gameObject.active = true;
            rig.relay.sleepDelay = delay;
            IEnumerator routine = rig.relay.SleepRoutine();
            Check.True(routine.MoveNext(), what + ": a first wait");
            Check.True(rig.relay.sleepPending, what + ": pending");
            if (delay == 0f)
                Check.True(routine.Current == null, what + ": one frame");
            else
                Check.Equal(delay, (float)seconds.GetValue((WaitForSeconds)routine.Current), what + ": the delay");
            Check.True(routine.MoveNext(), what + ": a second wait");
            Check.True(routine.Current is WaitForEndOfFrame, what + ": the end of a frame");
            rig.relay.sleepPending = (bool)c[1];
            Check.False(routine.MoveNext(), what + ": done");
            Check.Equal((bool)c[2], rig.surfaceCamera.gameObject.active, what + ": awake after");
        }
    }

    [Test]
    public void WithoutAnyCameraTheRelayAnswersNoneAndChangesNothing()
    {
        List<GameObject> mains = MainCamerasOff();
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.RelayWithoutCameraError, "surface"));
        SurfaceRig rig = SurfaceRig.Make(r => r.sleepWhenLeft = true, withCamera: false);
        POINTER_INFO p = rig.Record(EVENT.MoveOutside, SurfaceRig.OnA);
        p.screenPos = new Vector3(1, 2, 0);
        POINTER_INFO before = p;
        Check.True(rig.relay.ResolveReceiver(ref p) == null, "no receiver");
        rig.relay.RelayPointer(ref p);
        Check.Equal(before.screenPos, p.screenPos, "the record unchanged");
        Check.True(p.camera == rig.uiCamera, "its camera kept");
        Check.True(p.hit.collider == rig.quad.collider, "its hit kept");
        rig.relay.WakeSurface();
        rig.relay.StayAwake();
        foreach (GameObject main in mains)
            main.active = true;
    }

    [Test]
    public void TheRelayJoinsOnlyItsNearestContainerAndIsNoDragTarget()
    {
        SurfaceRig rig = SurfaceRig.Make();
        var outer = (TestGroup)new GameObject("outer").AddComponent(typeof(TestGroup));
        var inner = (TestGroup)new GameObject("inner").AddComponent(typeof(TestGroup));
        var stranger = (TestGroup)new GameObject("stranger").AddComponent(typeof(TestGroup));
        inner.transform.parent = outer.transform;
        rig.quad.transform.parent = inner.transform;
        Check.False(rig.relay.AskToJoinGroup(stranger), "not an ancestor");
        Check.False(rig.relay.AskToJoinGroup(outer), "a nearer container between");
        Check.True(rig.relay.Group == null, "none joined");
        Check.True(rig.relay.AskToJoinGroup(inner), "its parent");
        Check.True(object.ReferenceEquals(inner, rig.relay.Group), "joined");

        IDragAndDrop dnd = rig.relay;
        dnd.CanDrag = true;
        dnd.DragActive = true;
        dnd.DropLayers = 5;
        Check.False(dnd.CanDrag || dnd.DragActive || dnd.DropAccepted, "never dragged");
        Check.Equal(-1, dnd.DropLayers, "every layer");
        Check.False(rig.relay.InputEnabled, "takes no input itself");
        Check.False(rig.relay.TakeKeyFocus(), "nor focus");
    }
}
