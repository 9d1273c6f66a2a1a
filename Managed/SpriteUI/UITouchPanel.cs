using VeltoEngine;

// A panel that shows and hides itself in answer to pointer input: on taps
// or presses on itself or its child controls and, while shown, on presses
// elsewhere that it hears about through the UI manager's raw pointer lists.
public class UITouchPanel : UIPanelBase
{
    public enum STATE
    {
        Shown = 0,
        Hidden = 1,
    }

    public KitTransitionGroup transitions = new KitTransitionGroup(SpriteUIConstants.StandardPanelTransitions());
    public STATE state = STATE.Shown;
    public bool actOnTap = true;
    public bool showOnInput = true;
    public bool hideOnEmptyPress = true;
    public bool hideOnOutsidePress;
    public bool hideOnChildInput;
    public bool hideOnPointerExit;
    public bool showOnChildInput = true;
    public STATE initialState = STATE.Hidden;
    public int lastPressSerial = -1;
    public int lastDevice = 3;
    public int listenerDevice = 3;
    // Where the listener went, so that it leaves from there whatever the
    // flags say by then, and at the latest when the panel goes away.
    private bool listenerRegistered;
    private UIPointerListener listener;

    private const int PointerDevices = (int)POINTER_INFO.DEVICE.MOUSE | (int)POINTER_INFO.DEVICE.TOUCH;

    public override KitTransitionGroup TransitionSet
    {
        get { return transitions; }
    }

    public virtual void Awake()
    {
        state = initialState;
    }

    public int State
    {
        get { return (int)state; }
        set { SetState(value); }
    }

    public bool IsShown
    {
        get { return state == STATE.Shown; }
    }

    public bool ListenerRegistered
    {
        get { return listenerRegistered; }
    }

    public void SetState(int s)
    {
        if (s == (int)state)
            return;
        state = (STATE)s;
        if (s == 0)
        {
            if (hideOnOutsidePress || hideOnEmptyPress)
                RegisterListener();
        }
        else
        {
            UnregisterListener();
        }
        base.StartTransition(state == STATE.Shown ? 0 : 2);
    }

    public void Toggle()
    {
        SetState(state == STATE.Hidden ? 0 : 1);
    }

    // Every show or hide goes through the state.
    public override void StartTransition(int mode)
    {
        SetState(mode == 0 || mode == 1 ? 0 : 1);
    }

    public void Conceal()
    {
        StartTransition(2);
    }

    public void Reveal()
    {
        StartTransition(0);
    }

    private void RegisterListener()
    {
        if (listenerRegistered || !UIManager.HasInstance)
            return;
        if (listener == null)
            listener = OnRawPointer;
        listenerDevice = lastDevice;
        if ((listenerDevice & ~PointerDevices) == 0)
            UIManager.Instance.AddRawPointerListener(listener);
        else
            UIManager.Instance.AddRawRayListener(listener);
        listenerRegistered = true;
    }

    private void UnregisterListener()
    {
        if (!listenerRegistered)
            return;
        listenerRegistered = false;
        if (!UIManager.HasInstance)
            return;
        if ((listenerDevice & ~PointerDevices) == 0)
            UIManager.Instance.RemoveRawPointerListener(listener);
        else
            UIManager.Instance.RemoveRawRayListener(listener);
    }

    // Every pointer the manager dispatched while the panel is shown.
    private void OnRawPointer(POINTER_INFO pointer)
    {
        if (pointer.eventKind != POINTER_INFO.EVENT.Press)
            return;
        if (pointer.target == null && hideOnEmptyPress)
            SetState(1);
        else if (hideOnOutsidePress && !IsPartOfPanel(pointer.target))
            SetState(1);
    }

    private bool IsPartOfPanel(IUIObject target)
    {
        Component c = target as Component;
        if (c == null)
            return false;
        for (Transform t = c.transform; t != null; t = t.parent)
            if (t == transform)
                return true;
        return false;
    }

    public override void HandlePointer(POINTER_INFO pointer)
    {
        if (!InputEnabled)
            return;
        if (inputListeners != null)
            inputListeners(ref pointer);
        lastDevice = (int)pointer.pointerKind;
        switch (pointer.eventKind)
        {
            case POINTER_INFO.EVENT.Press:
                if (!actOnTap)
                    ActOn(pointer);
                break;
            case POINTER_INFO.EVENT.Tap:
                ActOn(pointer);
                break;
            case POINTER_INFO.EVENT.MoveOutside:
            case POINTER_INFO.EVENT.ReleaseOutside:
                if (StillOver(this, pointer))
                    pointer.eventKind = pointer.eventKind == POINTER_INFO.EVENT.MoveOutside
                        ? POINTER_INFO.EVENT.Move : POINTER_INFO.EVENT.Release;
                else if (hideOnPointerExit && state == STATE.Shown)
                    SetState(1);
                break;
        }
        base.HandlePointer(pointer);
    }

    // Each press acts at most once: its press and its tap share a serial.
    private void ActOn(POINTER_INFO pointer)
    {
        if (pointer.pressSerial == lastPressSerial)
            return;
        lastPressSerial = pointer.pressSerial;
        if (pointer.fromControl)
        {
            if (state == STATE.Hidden && showOnChildInput)
                SetState(0);
            else if (state == STATE.Shown && hideOnChildInput)
                SetState(1);
        }
        else if (showOnInput)
            SetState(0);
        else
            Toggle();
    }

    // Whether the pointer's ray, as long as its cast, still hits the panel's own collider.
    internal static bool StillOver(Component panel, POINTER_INFO pointer)
    {
        Collider own = panel.collider;
        if (own == null)
            return false;
        RaycastHit hit;
        return own.Raycast(pointer.ray, out hit, pointer.rayLength);
    }

    public override void OnDestroy()
    {
        UnregisterListener();
        base.OnDestroy();
    }

    public static UITouchPanel Create(string objectName, Vector3 position)
    {
        return Create(objectName, position, Quaternion.identity);
    }

    public static UITouchPanel Create(string objectName, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UITouchPanel>(objectName, position, rotation);
    }
}
