using System.Diagnostics;
using VeltoEngine;

// The UI manager's benchmark (Benchmarks/SpriteUIBenchmarks.cpp): a 25 x 20
// grid of UI objects seen by the second of two UI cameras (the first looks
// at empty space, so every pointer is cast through both), five fingers the
// native side drags over it, and in every frame one manager frame against a
// bare loop making the same casts and handing each hit one pointer record.
public static class UIManagerBenchmark
{
    private static UIManager manager;
    private static Camera[] cameras;
    private static readonly Stopwatch managerWatch = new Stopwatch();
    private static readonly Stopwatch bareWatch = new Stopwatch();
    public static int managerHits;
    public static int bareHits;

    public static bool Setup()
    {
        for (int i = 0; i < 500; ++i)
        {
            var cell = new GameObject("ui cell " + i);
            cell.transform.position = new Vector3(-6f + 0.5f * (i % 25), -5f + 0.5f * (i / 25), 0f);
            var box = (BoxCollider)cell.AddComponent(typeof(BoxCollider));
            box.size = new Vector3(0.45f, 0.45f, 0.2f);
            cell.AddComponent(typeof(BenchUIObject));
        }
        cameras = new Camera[2];
        cameras[0] = (Camera)new GameObject("ui camera away").AddComponent(typeof(Camera));
        cameras[0].transform.position = new Vector3(1000f, 0f, -20f);
        cameras[1] = (Camera)new GameObject("ui camera on the grid").AddComponent(typeof(Camera));
        cameras[1].transform.position = new Vector3(0f, 0f, -20f);
        foreach (Camera camera in cameras)
            camera.enabled = false;

        var managerObject = new GameObject("ui manager");
        managerObject.active = false;
        manager = (UIManager)managerObject.AddComponent(typeof(UIManager));
        manager.inputMode = UIManager.InputMode.Touch;
        manager.reportNonUIHits = false;
        manager.uiCameraList = new UICameraInfo[2];
        for (int c = 0; c < 2; ++c)
        {
            manager.uiCameraList[c] = new UICameraInfo();
            manager.uiCameraList[c].camera = cameras[c];
        }
        managerObject.active = true;
        // Driven by the benchmark's own behaviour, which times it.
        manager.enabled = false;
        new GameObject("ui benchmark driver").AddComponent(typeof(BenchFrameDriver));
        return true;
    }

    public static void ResetTimes()
    {
        managerWatch.Reset();
        bareWatch.Reset();
        managerHits = 0;
        bareHits = 0;
    }

    public static double ManagerSeconds()
    {
        return managerWatch.Elapsed.TotalSeconds;
    }

    public static double BareSeconds()
    {
        return bareWatch.Elapsed.TotalSeconds;
    }

    public static int ManagerHits()
    {
        return managerHits;
    }

    public static int BareHits()
    {
        return bareHits;
    }

    public static void Frame()
    {
        if (manager == null)
            return;
        managerWatch.Start();
        manager.Update();
        managerWatch.Stop();

        bareWatch.Start();
        RaycastHit hit;
        POINTER_INFO record = new POINTER_INFO();
        int touches = Input.touchCount;
        for (int k = 0; k < touches; ++k)
        {
            Vector2 position = Input.GetTouch(k).position;
            Vector3 at = new Vector3(position.x, position.y, 0f);
            for (int c = 0; c < cameras.Length; ++c)
            {
                Ray ray = cameras[c].ScreenPointToRay(at);
                if (!Physics.Raycast(ray, out hit, float.PositiveInfinity, -1))
                    continue;
                var receiver = hit.collider.gameObject.GetComponent(typeof(IUIObject)) as IUIObject;
                if (receiver == null)
                    continue;
                record.ray = ray;
                record.hit = hit;
                record.screenPos = at;
                record.eventKind = POINTER_INFO.EVENT.Drag;
                receiver.HandlePointer(record);
                break;
            }
        }
        bareWatch.Stop();
    }
}

// Runs the benchmark's frame each engine frame.
public class BenchFrameDriver : MonoBehaviour
{
    void Update()
    {
        UIManagerBenchmark.Frame();
    }
}

// A UI object that only counts what it is handed, by side.
public class BenchUIObject : MonoBehaviour, IUIObject
{
    public bool InputEnabled
    {
        get { return true; }
        set {}
    }

    public bool ReleasePointersWhenOff
    {
        get { return false; }
        set {}
    }

    public IUIObject ResolveReceiver(ref POINTER_INFO pointer)
    {
        return this;
    }

    public IUIObjectGroup Group
    {
        get { return null; }
        set {}
    }

    public bool AskToJoinGroup(IUIObjectGroup cont)
    {
        return false;
    }

    public bool TakeKeyFocus()
    {
        return false;
    }

    // The manager's records carry the holder; the bare loop's carry none.
    public void HandlePointer(POINTER_INFO pointer)
    {
        if (pointer.target != null)
            ++UIManagerBenchmark.managerHits;
        else
            ++UIManagerBenchmark.bareHits;
    }

    public void SetPointerListener(UIInputDelegate listener) {}
    public void AddPointerListener(UIInputDelegate listener) {}
    public void RemovePointerListener(UIInputDelegate listener) {}
    public void SetChangeListener(UIValueChangedDelegate listener) {}
    public void AddChangeListener(UIValueChangedDelegate listener) {}
    public void RemoveChangeListener(UIValueChangedDelegate listener) {}
}
