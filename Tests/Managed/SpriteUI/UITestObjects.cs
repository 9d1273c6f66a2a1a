using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// A UI object that records what the UI manager hands it: pointer events,
// drag events and the focus and text calls. Draggable and focusable on
// request; `resolveToNone` makes it answer no receiver.
public class UIRecorder : MonoBehaviour, IUIObject, IDragAndDrop, IKeyFocusable
{
    public readonly List<POINTER_INFO> pointers = new List<POINTER_INFO>();
    public readonly List<KitDragDropParams> drags = new List<KitDragDropParams>();
    // Focus and text calls in order: "take", "drop", "accept TEXT CARET", "finish".
    public readonly List<string> calls = new List<string>();
    public readonly List<GameObject> targetsUnder = new List<GameObject>();
    public bool inputEnabled = true;
    public bool resolveToNone;
    public bool takesFocus;
    public KEYBOARD_INFO keyboardSettings;
    public string text = "";
    // What AcceptTypedText keeps of a typed text (null keeps it whole).
    public string acceptAs;
    public bool canDrag;
    public int dropLayers = -1;
    public bool dragActive;
    public int follows;

    public List<POINTER_INFO.EVENT> Events
    {
        get
        {
            var kinds = new List<POINTER_INFO.EVENT>();
            foreach (POINTER_INFO pointer in pointers)
                kinds.Add(pointer.eventKind);
            return kinds;
        }
    }

    public string EventText
    {
        get { return string.Join(" ", Events.ConvertAll(e => e.ToString()).ToArray()); }
    }

    public string DragText
    {
        get { return string.Join(" ", drags.ConvertAll(d => d.eventKind.ToString()).ToArray()); }
    }

    public void Clear()
    {
        pointers.Clear();
        drags.Clear();
        calls.Clear();
        targetsUnder.Clear();
    }

    // ---- IUIObject
    public bool InputEnabled
    {
        get { return inputEnabled; }
        set { inputEnabled = value; }
    }

    public bool ReleasePointersWhenOff { get; set; }

    public IUIObject ResolveReceiver(ref POINTER_INFO pointer)
    {
        return resolveToNone ? null : this;
    }

    public IUIObjectGroup Group { get; set; }

    public bool AskToJoinGroup(IUIObjectGroup cont)
    {
        Group = cont;
        return true;
    }

    public bool TakeKeyFocus()
    {
        calls.Add("take");
        return takesFocus;
    }

    public void HandlePointer(POINTER_INFO pointer)
    {
        pointers.Add(pointer);
    }

    public void SetPointerListener(UIInputDelegate listener) {}
    public void AddPointerListener(UIInputDelegate listener) {}
    public void RemovePointerListener(UIInputDelegate listener) {}
    public void SetChangeListener(UIValueChangedDelegate listener) {}
    public void AddChangeListener(UIValueChangedDelegate listener) {}
    public void RemoveChangeListener(UIValueChangedDelegate listener) {}

    // ---- IDragAndDrop
    public object AppData { get; set; }

    public bool CanDrag
    {
        get { return canDrag; }
        set { canDrag = value; }
    }

    public int DropLayers
    {
        get { return dropLayers; }
        set { dropLayers = value; }
    }

    public bool DragActive
    {
        get { return dragActive; }
        set { dragActive = value; }
    }

    public GameObject TargetUnder { get; set; }
    public bool DropAccepted { get; set; }
    public float LiftDistance { get; set; }
    public int ReturnEasing { get; set; }
    public float ReturnDuration { get; set; }

    public void FollowPointer(POINTER_INFO pointer)
    {
        ++follows;
    }

    public void AbortDrag()
    {
        dragActive = false;
    }

    // The drag's state as the control's own drag state would keep it.
    public void HandleDragEvent(KitDragDropParams parms)
    {
        drags.Add(parms);
        targetsUnder.Add(TargetUnder);
        if (parms.eventKind == KitDragDropEvent.Begin)
            dragActive = true;
        else if (parms.eventKind == KitDragDropEvent.Released)
            dragActive = false;
    }

    public void AddDragListener(UIDragDropDelegate listener) {}
    public void RemoveDragListener(UIDragDropDelegate listener) {}
    public void SetDragListener(UIDragDropDelegate listener) {}

    // ---- IKeyFocusable
    public void DropKeyFocus()
    {
        calls.Add("drop");
    }

    public string AcceptTypedText(string typed, ref int insert)
    {
        calls.Add("accept " + typed + " " + insert);
        text = acceptAs ?? typed;
        return text;
    }

    public string GetTextForKeyboard(ref KEYBOARD_INFO info)
    {
        info = keyboardSettings;
        return text;
    }

    public void FinishEntry()
    {
        calls.Add("finish");
    }

    public void SetFinishListener(UIFinishDelegate listener) {}

    public string CurrentText
    {
        get { return text; }
    }
}

// Scenes built in code for the UI manager's tests: an orthographic camera
// with one world unit per pixel (world x, y = screen pixels), boxes on the
// UI layer, and touches given in screen pixels from the bottom left.
public static class UIScene
{
    public const int UILayer = 8;
    private const float ScreenWidth = 320f;
    private const float ScreenHeight = 480f;

    public static Camera PixelCamera(string name)
    {
        var camera = (Camera)new GameObject(name).AddComponent(typeof(Camera));
        camera.transform.position = new Vector3(ScreenWidth / 2, ScreenHeight / 2, -10f);
        CameraTestCalls.SetOrthographic(camera, true, ScreenHeight / 2);
        return camera;
    }

    // A box of that size centred at the screen pixel.
    public static GameObject Box(string name, float x, float y, float size)
    {
        var gameObject = new GameObject(name);
        gameObject.layer = UILayer;
        gameObject.transform.position = new Vector3(x, y, 0f);
        var box = (BoxCollider)gameObject.AddComponent(typeof(BoxCollider));
        box.size = new Vector3(size, size, 1f);
        return gameObject;
    }

    public static UIRecorder Recorder(string name, float x, float y, float size = 40f)
    {
        return (UIRecorder)Box(name, x, y, size).AddComponent(typeof(UIRecorder));
    }

    // A manager set up before it wakes: its object stays inactive until the
    // mode and cameras are in.
    public static UIManager Manager(UIManager.InputMode mode, params Camera[] cameras)
    {
        var gameObject = new GameObject("ui manager");
        gameObject.active = false;
        var manager = (UIManager)gameObject.AddComponent(typeof(UIManager));
        manager.inputMode = mode;
        manager.reportNonUIHits = false;
        if (cameras.Length > 0)
        {
            manager.uiCameraList = new UICameraInfo[cameras.Length];
            for (int c = 0; c < cameras.Length; ++c)
            {
                manager.uiCameraList[c] = new UICameraInfo();
                manager.uiCameraList[c].camera = cameras[c];
            }
        }
        gameObject.active = true;
        return manager;
    }

    // A touch of finger `finger` at the screen pixel, seen in the next frame.
    public static void Touch(int finger, TouchPhase phase, float x, float y)
    {
        TestCalls.FeedTouch(finger, (int)phase, x, ScreenHeight - y, 1);
    }
}

// A UI object that only counts: it makes no garbage of its own.
public class UICounter : MonoBehaviour, IUIObject
{
    public int handled;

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

    public void HandlePointer(POINTER_INFO pointer)
    {
        ++handled;
    }

    public void SetPointerListener(UIInputDelegate listener) {}
    public void AddPointerListener(UIInputDelegate listener) {}
    public void RemovePointerListener(UIInputDelegate listener) {}
    public void SetChangeListener(UIValueChangedDelegate listener) {}
    public void AddChangeListener(UIValueChangedDelegate listener) {}
    public void RemoveChangeListener(UIValueChangedDelegate listener) {}
}
