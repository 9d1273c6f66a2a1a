using VeltoEngine;

// One pointer (the mouse, a finger or a ray given by a transform) as the UI
// manager routes it. A value record: every receiver works on its own copy,
// and the field order is the one every implementer's table counts on.
public struct POINTER_INFO
{
    // Flag values; the manager stores exactly one of them.
    public enum DEVICE
    {
        MOUSE = 1,
        TOUCH = 2,
        RAY = 4,
    }

    public enum EVENT
    {
        None = 0,
        Press = 1,
        Release = 2,
        Tap = 3,
        Move = 4,
        // Only the manager's dispatch makes the next two.
        MoveOutside = 5,
        ReleaseOutside = 6,
        Drag = 7,
    }

    public DEVICE pointerKind;
    public Camera camera;
    // Slot in its camera row of the manager's table; -1 for the ray pointer.
    public int id;
    public int pressSerial;
    public EVENT eventKind;
    // All zero after a cast that hit nothing.
    public RaycastHit hit;
    public bool isDown;
    // Screen pixels (z 0); the ray pointer's world point at its ray length.
    public Vector3 screenPos;
    public Vector3 pressPos;
    public Vector3 delta;
    public bool stillTap;
    public Ray ray;
    public Ray lastRay;
    public float rayLength;
    public IUIObject target;
    public int layerMask;
    // Set by a control that passes the record on to its container.
    public bool fromControl;
    public float pressTime;

    // Every field but `fromControl`, which says how this copy travelled.
    public void Copy(POINTER_INFO src)
    {
        bool keptFromControl = fromControl;
        this = src;
        fromControl = keptFromControl;
    }

    // Another camera's row takes the press state of `src` but keeps its own
    // camera, slot, rays and cast settings; its hit is stale and cleared.
    public void MirrorFrom(POINTER_INFO src)
    {
        pressSerial = src.pressSerial;
        eventKind = src.eventKind;
        isDown = src.isDown;
        screenPos = src.screenPos;
        pressPos = src.pressPos;
        delta = src.delta;
        stillTap = src.stillTap;
        pressTime = src.pressTime;
        hit = default(RaycastHit);
    }

    // A new press (or a fresh slot) with this serial; the slot's identity,
    // cast settings, holder and `fromControl` stay.
    public void Reset(int serial)
    {
        pressSerial = serial;
        eventKind = EVENT.None;
        isDown = false;
        screenPos = Vector3.zero;
        pressPos = Vector3.zero;
        delta = Vector3.zero;
        ray = default(Ray);
        lastRay = default(Ray);
        stillTap = true;
        hit = default(RaycastHit);
        pressTime = 0f;
    }
}

// The on-screen keyboard's settings as a focused text object gives them.
public struct KEYBOARD_INFO
{
    // Numbered as OnScreenKeyboardType.
    public int keyboardType;
    public bool autocorrection;
    public bool multiline;
    public bool maskInput;
    public bool alertStyle;
    public bool hideInput;
    // Caret index in the text.
    public int insertAt;
}

public enum KitDragDropEvent
{
    Begin = 0,
    Update = 1,
    TargetEntered = 2,
    TargetLeft = 3,
    ReturnStarted = 4,
    ReturnFinished = 5,
    Released = 6,
}

public struct KitDragDropParams
{
    public KitDragDropEvent eventKind;
    public IUIObject draggedObject;
    public POINTER_INFO pointer;

    public KitDragDropParams(KitDragDropEvent eventKind, IUIObject draggedObject, POINTER_INFO pointer)
    {
        this.eventKind = eventKind;
        this.draggedObject = draggedObject;
        this.pointer = pointer;
    }
}

// A UI object's input listeners: they may change the record.
public delegate void UIInputDelegate(ref POINTER_INFO pointer);
// The manager's listeners for raw pointers and for pointers that missed the UI.
public delegate void UIPointerListener(POINTER_INFO pointer);
public delegate void UIValueChangedDelegate(IUIObject obj);
public delegate void UIDragDropDelegate(KitDragDropParams parms);
// Called when a text object's editing finishes.
public delegate void UIFinishDelegate(IKeyFocusable obj);
