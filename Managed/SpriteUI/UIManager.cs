using System;
using System.Text;
using VeltoEngine;

// Whether a UI object is still there: not null and, for an engine object,
// not destroyed. A plain `!= null` on an interface compares references and
// would let destroyed controls keep receiving events.
public static class UIObjects
{
    public static bool Exists(object obj)
    {
        if (obj == null)
            return false;
        VeltoEngine.Object engineObject = obj as VeltoEngine.Object;
        return object.ReferenceEquals(engineObject, null) || engineObject != null;
    }
}

// The toolkit's one input router: once a frame it polls the devices of its
// input mode into pointer records, casts each pointer's ray from every UI
// camera into the UI layers and hands the events to the UI object under or
// holding the pointer; it also keeps the keyboard focus.
public partial class UIManager : MonoBehaviour
{
    public enum InputMode
    {
        Mouse = 0,
        Touch = 1,
        // Touches with a mouse slot after them: the editor's mode; the
        // player runs it as Touch.
        TouchWithMouse = 2,
        Ray = 3,
        MouseAndRay = 4,
        TouchAndRay = 5,
    }

    // A pointer whose ray hit a collider without a UI object this frame.
    public struct NonUIHitInfo
    {
        public int pointerIndex;
        public int cameraIndex;

        public NonUIHitInfo(int pointerIndex, int cameraIndex)
        {
            this.pointerIndex = pointerIndex;
            this.cameraIndex = cameraIndex;
        }
    }

    private delegate void PollStep();

    // ---- Settings (stored with the scene), then run-time state

    // An empty name leaves the ray pointer's press to RayState.
    public string rayButton = SpriteUIConstants.DefaultRayButton;
    public Transform rayTransform;
    // Tried in this order; entries without a camera get the main camera.
    public UICameraInfo[] uiCameraList = { new UICameraInfo() };
    public Camera rayPointerCamera;
    public TextAsset fallbackFont;
    public Material fallbackFontMaterial;
    // [camera row, pointer slot]
    private POINTER_INFO[,] pointers;
    private NonUIHitInfo[] nonUIHits;
    private bool[] pointerOnUI;
    private bool[] nonUIHitRecorded;
    private int[] activePointers;
    private POINTER_INFO rayPointer;
    private PollStep pollPointersStep;
    private UIPointerListener nonUIHitListeners;
    private UIPointerListener rawPointerListeners;
    private UIPointerListener rawRayListeners;
    private IUIObject focusHolder;
    private string editedText;
    // The dispatcher's scratch hit and record.
    private RaycastHit scratchHit;
    private POINTER_INFO scratchPointer;
    private readonly StringBuilder textBuffer = new StringBuilder();
    private iPhoneKeyboard keyboard;
    public InputMode inputMode = InputMode.TouchWithMouse;
    // Pixels a mouse or touch pointer may move on x or on y and still tap.
    public float tapMoveLimit = 8f;
    // World distance the ray pointer's point may move and still tap.
    public float rayTapMoveLimit = 2f;
    public float rayPointerLength = float.PositiveInfinity;
    public int rayPointerLayers = -1;
    // True: only the ray pointer moves the focus; false: only mouse and touches.
    public bool rayPointerTakesFocus;
    public bool reportNonUIHits = true;
    // Pointers keep or drop their holders but take no new ones.
    public bool inputLocked;
    public float defaultLiftDistance = 1f;
    public int defaultReturnEasing = 22;
    public float defaultReturnDuration = 1f;
    public bool autoRotatePortrait = true;
    public bool autoRotatePortraitUpsideDown = true;
    public bool autoRotateLandscapeLeft = true;
    public bool autoRotateLandscapeRight = true;
    private bool rayDown;
    // With an empty rayButton: 0 up, 1 one click (down for one poll), else held.
    public int rayState;
    private bool rayHitNonUI;
    private int pointerCount;
    // Touch slots; finger ids at or above it share the last one.
    private int touchCount;
    public int activePointerCount;
    private int nonUIHitCount;
    public int keyboardCaretIndex;
    private KEYBOARD_INFO keyboardInfo;
    private int lockCount;
    private bool started;
    private bool awoken;
    private float realTime;
    private float lastRealTime;
    private float realDelta;
    private int lastUpdateFrame = -1;
    private int pressCounter;
    private int numPointers;
    private Vector3 dragVector;
    private bool mouseDown;

    private static UIManager instance;

    // ---- The one manager

    // Found in the scene on first use (and again once it was destroyed).
    public static UIManager Instance
    {
        get
        {
            if (instance == null)
            {
                UIManager found = (UIManager)FindObjectOfType(typeof(UIManager));
                if (found == null)
                {
                    if (Application.isEditor)
                        Debug.LogError(SpriteUIConstants.NoUIManagerError);
                    return null;
                }
                found.Awake();
                if (instance == null)
                    instance = found;
            }
            return instance;
        }
    }

    public static bool HasInstance
    {
        get { return Instance != null; }
    }

    protected virtual void Awake()
    {
        if (awoken)
            return;
        awoken = true;
        if (instance != null && !object.ReferenceEquals(instance, this))
            Debug.LogError(string.Format(SpriteUIConstants.SecondUIManagerError, name, instance.name));
        else
            instance = this;

        if (inputMode == InputMode.TouchWithMouse && !Application.isEditor)
            inputMode = InputMode.Touch;
        switch (inputMode)
        {
        case InputMode.Touch:
        case InputMode.TouchAndRay:
            iPhoneKeyboard.autorotateToPortrait = autoRotatePortrait;
            iPhoneKeyboard.autorotateToPortraitUpsideDown = autoRotatePortraitUpsideDown;
            iPhoneKeyboard.autorotateToLandscapeLeft = autoRotateLandscapeLeft;
            iPhoneKeyboard.autorotateToLandscapeRight = autoRotateLandscapeRight;
            numPointers = SystemInfo.deviceModel == SpriteUIConstants.TabletDeviceModel ? 11 : 5;
            break;
        case InputMode.TouchWithMouse:
            numPointers = 12;
            break;
        default:
            // Modes 0, 3 and 4; an unknown mode is refused when the table is built.
            numPointers = 1;
            break;
        }
        bool mouseSlot = inputMode == InputMode.Mouse || inputMode == InputMode.TouchWithMouse ||
                         inputMode == InputMode.MouseAndRay;
        touchCount = mouseSlot ? numPointers - 1 : numPointers;

        Camera main = Camera.main;
        if (uiCameraList == null || uiCameraList.Length == 0)
        {
            uiCameraList = new UICameraInfo[] { new UICameraInfo() };
            uiCameraList[0].camera = main;
        }
        else
        {
            for (int c = 0; c < uiCameraList.Length; ++c)
            {
                if (uiCameraList[c] == null)
                    uiCameraList[c] = new UICameraInfo();
                if (uiCameraList[c].camera == null)
                    uiCameraList[c].camera = main;
            }
        }
        if (rayPointerCamera == null)
            rayPointerCamera = uiCameraList[0].camera;
    }

    protected virtual void Start()
    {
        if (started)
            return;
        Awake();
        started = true;
        pointerCount = numPointers;
        activePointers = new int[numPointers];
        pointerOnUI = new bool[numPointers];
        nonUIHits = new NonUIHitInfo[numPointers];
        nonUIHitRecorded = new bool[numPointers];
        nonUIHitCount = 0;
        BuildPointerTable();
    }

    // Sets the pointer table up for the camera list and input mode; run
    // again after every change of the camera list.
    public void BuildPointerTable()
    {
        if (!started)
        {
            Start();
            return;
        }
        pointers = new POINTER_INFO[uiCameraList.Length, pointerCount];

        if (rayTransform == null)
        {
            Camera main = Camera.main;
            if (main != null)
                rayTransform = main.transform;
        }
        if (rayPointerCamera != null)
            rayTransform = rayPointerCamera.transform;
        else
            Debug.LogError(SpriteUIConstants.NoRayCameraError);

        POINTER_INFO.DEVICE lastKind = POINTER_INFO.DEVICE.TOUCH;
        int slots = pointerCount;
        bool withRay = false;
        switch (inputMode)
        {
        case InputMode.Mouse:
            pollPointersStep = PollMouseMode;
            slots = 1;
            lastKind = POINTER_INFO.DEVICE.MOUSE;
            break;
        case InputMode.Touch:
            pollPointersStep = PollTouchMode;
            break;
        case InputMode.TouchWithMouse:
            pollPointersStep = PollTouchMode;
            lastKind = POINTER_INFO.DEVICE.MOUSE;
            break;
        case InputMode.Ray:
            pollPointersStep = PollRayPointers;
            slots = 0;
            withRay = true;
            break;
        case InputMode.MouseAndRay:
            pollPointersStep = PollMouseAndRay;
            slots = 1;
            lastKind = POINTER_INFO.DEVICE.MOUSE;
            withRay = true;
            break;
        case InputMode.TouchAndRay:
            pollPointersStep = PollTouchesAndRay;
            withRay = true;
            break;
        default:
            Debug.LogError(string.Format(SpriteUIConstants.UnknownInputModeError, (int)inputMode));
            return;
        }

        for (int c = 0; c < uiCameraList.Length; ++c)
        {
            UICameraInfo info = uiCameraList[c];
            for (int i = 0; i < slots; ++i)
            {
                pointers[c, i].id = i;
                pointers[c, i].pointerKind = i == slots - 1 ? lastKind : POINTER_INFO.DEVICE.TOUCH;
                if (info != null)
                {
                    pointers[c, i].rayLength = info.rayLength;
                    pointers[c, i].layerMask = info.mask;
                    pointers[c, i].camera = info.camera;
                }
            }
        }
        if (inputMode == InputMode.Mouse || inputMode == InputMode.MouseAndRay)
        {
            activePointerCount = 1;
            activePointers[0] = 0;
        }
        else if (inputMode == InputMode.Ray)
            activePointerCount = 0;
        if (withRay)
        {
            rayPointer.pointerKind = POINTER_INFO.DEVICE.RAY;
            rayPointer.id = -1;
            rayPointer.rayLength = rayPointerLength;
            rayPointer.layerMask = rayPointerLayers;
            rayPointer.camera = rayPointerCamera;
        }
    }

    protected virtual void OnLevelWasLoaded(int level)
    {
        Camera main = Camera.main;
        for (int c = 0; c < uiCameraList.Length; ++c)
        {
            if (uiCameraList[c] != null && uiCameraList[c].camera == null)
            {
                uiCameraList[c].camera = main;
                if (pointers != null && c < pointers.GetLength(0))
                    for (int i = 0; i < pointers.GetLength(1); ++i)
                        pointers[c, i].camera = main;
            }
        }
        if (rayPointerCamera == null)
        {
            rayPointerCamera = main;
            rayPointer.camera = main;
        }
        // A focus object the load took away leaves no keyboard behind.
        if (!UIObjects.Exists(focusHolder))
            KeyFocusObject = null;
        inputLocked = false;
        lockCount = 0;
    }

    protected virtual void OnDestroy()
    {
        // A duplicate going away leaves the manager in use alone.
        if (object.ReferenceEquals(instance, this))
            instance = null;
    }

    // ---- The frame

    // Safe to call more than once a frame: the real-time step follows every
    // call, the work runs once per frame.
    public virtual void Update()
    {
        realTime = Time.realtimeSinceStartup;
        realDelta = realTime - lastRealTime;
        lastRealTime = realTime;
        int frame = Time.frameCount;
        if (lastUpdateFrame == frame)
            return;
        lastUpdateFrame = frame;
        if (!started)
            Start();
        if (pollPointersStep != null)
            pollPointersStep();
        if (focusHolder != null)
            PollKeyboard();
        ProcessPointers();
    }

    private bool CameraUsable(int c)
    {
        UICameraInfo info = uiCameraList[c];
        return info != null && info.camera != null && info.camera.gameObject.active;
    }

    private int CameraRows
    {
        get { return pointers == null ? 0 : Math.Min(pointers.GetLength(0), uiCameraList.Length); }
    }

    private bool RayModeOn
    {
        get
        {
            return inputMode == InputMode.Ray || inputMode == InputMode.MouseAndRay ||
                   inputMode == InputMode.TouchAndRay;
        }
    }

    // Each active pointer through the cameras in order, the first camera that
    // puts it on a UI object ending its turn; then the ray pointer.
    public void ProcessPointers()
    {
        if (pointers == null)
            return;
        nonUIHitCount = 0;
        rayHitNonUI = false;
        for (int i = 0; i < pointerOnUI.Length; ++i)
            pointerOnUI[i] = false;
        int rows = CameraRows;
        for (int k = 0; k < activePointerCount; ++k)
        {
            int i = activePointers[k];
            for (int c = 0; c < rows; ++c)
            {
                if (!CameraUsable(c))
                    continue;
                DispatchPointer(ref pointers[c, i], c);
                if (rawPointerListeners != null)
                    rawPointerListeners(pointers[c, i]);
                if (pointerOnUI[i])
                    break;
            }
        }
        if (RayModeOn)
        {
            DispatchPointer(ref rayPointer, -1);
            if (rawRayListeners != null)
                rawRayListeners(rayPointer);
        }
        NotifyMissListeners();
    }

    // ---- Pointers that missed the UI

    public void AddNonUIHit(int pointerIndex, int cameraIndex)
    {
        if (nonUIHitListeners == null)
            return;
        if (cameraIndex < 0 || pointerIndex < 0)
        {
            rayHitNonUI = true;
            return;
        }
        if (pointerIndex >= pointerCount || pointerOnUI[pointerIndex] || nonUIHitRecorded[pointerIndex])
            return;
        nonUIHitRecorded[pointerIndex] = true;
        nonUIHits[nonUIHitCount++] = new NonUIHitInfo(pointerIndex, cameraIndex);
    }

    // Each pointer at most once a frame, with the record of the first camera
    // that hit a non-UI collider, unless a later camera put it on the UI.
    public void NotifyMissListeners()
    {
        for (int j = 0; j < nonUIHitCount; ++j)
        {
            NonUIHitInfo entry = nonUIHits[j];
            nonUIHitRecorded[entry.pointerIndex] = false;
            if (!pointerOnUI[entry.pointerIndex] && nonUIHitListeners != null)
                nonUIHitListeners(pointers[entry.cameraIndex, entry.pointerIndex]);
        }
        nonUIHitCount = 0;
        if (rayHitNonUI && nonUIHitListeners != null)
            nonUIHitListeners(rayPointer);
    }

    public void ReportNonUIHit(GameObject obj)
    {
        if (reportNonUIHits)
            Debug.LogWarning(string.Format(SpriteUIConstants.NonUIHitWarning, obj != null ? obj.name : ""));
    }

    public void SetMissListener(UIPointerListener listener)
    {
        nonUIHitListeners = listener;
    }

    public void AddMissListener(UIPointerListener listener)
    {
        nonUIHitListeners = (UIPointerListener)Delegate.Combine(nonUIHitListeners, listener);
    }

    public void RemoveMissListener(UIPointerListener listener)
    {
        nonUIHitListeners = (UIPointerListener)Delegate.Remove(nonUIHitListeners, listener);
    }

    public void AddRawPointerListener(UIPointerListener listener)
    {
        rawPointerListeners = (UIPointerListener)Delegate.Combine(rawPointerListeners, listener);
    }

    public void RemoveRawPointerListener(UIPointerListener listener)
    {
        rawPointerListeners = (UIPointerListener)Delegate.Remove(rawPointerListeners, listener);
    }

    public void AddRawRayListener(UIPointerListener listener)
    {
        rawRayListeners = (UIPointerListener)Delegate.Combine(rawRayListeners, listener);
    }

    public void RemoveRawRayListener(UIPointerListener listener)
    {
        rawRayListeners = (UIPointerListener)Delegate.Remove(rawRayListeners, listener);
    }

    // ---- The camera list

    public void AddCamera(Camera cam, int mask, float depth, int index)
    {
        int count = uiCameraList.Length;
        index = Mathf.Clamp(index, 0, count);
        UICameraInfo[] list = new UICameraInfo[count + 1];
        Array.Copy(uiCameraList, 0, list, 0, index);
        Array.Copy(uiCameraList, index, list, index + 1, count - index);
        list[index] = new UICameraInfo();
        list[index].camera = cam;
        list[index].mask = mask;
        list[index].rayLength = depth;
        uiCameraList = list;
        BuildPointerTable();
    }

    public void RemoveCamera(int index)
    {
        int count = uiCameraList.Length;
        if (count == 0)
            return;
        index = Mathf.Clamp(index, 0, count - 1);
        UICameraInfo[] list = new UICameraInfo[count - 1];
        Array.Copy(uiCameraList, 0, list, 0, index);
        Array.Copy(uiCameraList, index + 1, list, index, count - 1 - index);
        uiCameraList = list;
        BuildPointerTable();
    }

    public void ReplaceCamera(int index, Camera cam)
    {
        int count = uiCameraList.Length;
        if (count == 0)
            return;
        index = Mathf.Clamp(index, 0, count - 1);
        if (uiCameraList[index] == null)
            uiCameraList[index] = new UICameraInfo();
        uiCameraList[index].camera = cam;
        if (pointers != null && index < pointers.GetLength(0))
            for (int i = 0; i < pointers.GetLength(1); ++i)
                pointers[index, i].camera = cam;
    }

    // ---- Queries and pointer control

    private void BringUpToDate()
    {
        if (lastUpdateFrame != Time.frameCount)
            Update();
    }

    // -1 asks for the ray pointer; other ids are clamped to the table.
    public bool PointerOnUI(int id)
    {
        BringUpToDate();
        if (id == -1)
            return UIObjects.Exists(rayPointer.target);
        if (pointerOnUI == null || pointerOnUI.Length == 0)
            return false;
        return pointerOnUI[Mathf.Clamp(id, 0, pointerOnUI.Length - 1)];
    }

    public bool AnyPointerOnUI()
    {
        BringUpToDate();
        if (UIObjects.Exists(rayPointer.target))
            return true;
        if (pointerOnUI != null)
            for (int i = 0; i < pointerOnUI.Length; ++i)
                if (pointerOnUI[i])
                    return true;
        return false;
    }

    public void PushInputLock()
    {
        inputLocked = true;
        ++lockCount;
    }

    // Extra unlocks stop at zero.
    public void PopInputLock()
    {
        --lockCount;
        if (lockCount < 1)
        {
            lockCount = 0;
            inputLocked = false;
        }
    }

    // Records without a holder never match.
    public void Retarget(IUIObject oldObject, IUIObject newObject)
    {
        if (oldObject == null)
            return;
        int rows = CameraRows;
        for (int k = 0; k < activePointerCount; ++k)
        {
            int i = activePointers[k];
            for (int c = 0; c < rows; ++c)
                if (CameraUsable(c) && object.ReferenceEquals(pointers[c, i].target, oldObject))
                    pointers[c, i].target = newObject;
        }
        if (object.ReferenceEquals(rayPointer.target, oldObject))
            rayPointer.target = newObject;
    }

    // No pointer holds the object any more, and it loses the keyboard if it
    // had it: a disabled or destroyed text object takes no more keys.
    public void ForgetObject(IUIObject obj)
    {
        Retarget(obj, null);
        if (obj != null && object.ReferenceEquals(focusHolder, obj))
            KeyFocusObject = null;
    }

    // The holder of pointer `id` in every camera row gets a release outside
    // and lets go. An id outside the table (the ray pointer's -1) does nothing.
    public void ReleasePointer(int id)
    {
        if (pointers == null || id < 0 || id >= pointers.GetLength(1))
            return;
        int rows = CameraRows;
        for (int c = 0; c < rows; ++c)
        {
            if (!CameraUsable(c) || pointers[c, id].target == null)
                continue;
            IUIObject held = pointers[c, id].target;
            pointers[c, id].target = null;
            if (!UIObjects.Exists(held))
                continue;
            scratchPointer.Copy(pointers[c, id]);
            scratchPointer.target = held;
            scratchPointer.isDown = false;
            scratchPointer.eventKind = POINTER_INFO.EVENT.ReleaseOutside;
            held.HandlePointer(scratchPointer);
        }
    }

    // Every slot of the table but `id`; -1 (the ray pointer's) spares none.
    public void ReleaseOtherPointers(int id)
    {
        if (pointers == null)
            return;
        for (int i = 0; i < pointers.GetLength(1); ++i)
            if (i != id)
                ReleasePointer(i);
    }

    // The first record held by `obj`: active pointers in poll order, each
    // through the cameras in order, then the ray pointer.
    public bool FindPointerOf(IUIObject obj, out POINTER_INFO record)
    {
        if (obj != null && pointers != null)
        {
            int rows = CameraRows;
            for (int k = 0; k < activePointerCount; ++k)
            {
                int i = activePointers[k];
                for (int c = 0; c < rows; ++c)
                {
                    if (CameraUsable(c) && object.ReferenceEquals(pointers[c, i].target, obj))
                    {
                        record = pointers[c, i];
                        return true;
                    }
                }
            }
            if (object.ReferenceEquals(rayPointer.target, obj))
            {
                record = rayPointer;
                return true;
            }
        }
        record = new POINTER_INFO();
        return false;
    }

    public int RayState
    {
        get { return rayState; }
        set { rayState = value; }
    }

    public int PointerCount
    {
        get { return pointerCount; }
    }

    // Touch slots (finger ids at or above it share the last one).
    public int TouchSlotCount
    {
        get { return touchCount; }
    }

    public int LockCount
    {
        get { return lockCount; }
    }

    // Real seconds between the last two calls of Update.
    public float RealDelta
    {
        get { return realDelta; }
    }

    // The frame whose work Update did last.
    public int LastUpdateFrame
    {
        get { return lastUpdateFrame; }
    }

    // A copy of record (camera row, slot).
    public POINTER_INFO GetPointer(int cameraIndex, int slot)
    {
        return pointers[cameraIndex, slot];
    }

    public POINTER_INFO RayPointer
    {
        get { return rayPointer; }
    }

    // Slot of the k-th pointer polled this frame.
    public int GetActivePointer(int k)
    {
        return activePointers[k];
    }
}
