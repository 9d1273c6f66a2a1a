using VeltoEngine;

// A button whose look is whatever child objects it carries: it changes only
// through its transitions and its per-state label texts. States, transition
// choice, pointer handling, the call by name and the waiting state change
// are the push button's.
public class UIComposedButton : ControlBase
{
    public enum BUTTON_STATE
    {
        IDLE = 0,
        HOVER = 1,
        PRESSED = 2,
        LOCKED = 3,
    }

    public string[] stateNames = (string[])SpriteUIConstants.ButtonStateNames.Clone();
    public KitTransitionGroup[] stateTransitions = UIPushButton.NewTransitionLayout();
    public KitTransition lastTransition;
    public string[] labelPerState = {
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel,
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel
    };
    public MonoBehaviour invokeTarget;
    public string invokeMethodName = string.Empty;
    public AudioSource hoverSound;
    public AudioSource clickSound;
    public int currentState;
    public POINTER_INFO.EVENT invokeOnEvent = POINTER_INFO.EVENT.Tap;
    public float invokeDelay;
    public bool repeatWhilePressed;
    public bool awaitPressTransition;
    public bool stateChangeQueued;
    public int queuedState;
    public bool started;

    public static UIComposedButton Create(string name, Vector3 position)
    {
        return Create(name, position, Quaternion.identity);
    }

    public static UIComposedButton Create(string name, Vector3 position, Quaternion rotation)
    {
        var owner = new GameObject(name);
        owner.transform.position = position;
        owner.transform.rotation = rotation;
        return (UIComposedButton)owner.AddComponent(typeof(UIComposedButton));
    }

    // ---- Settings as the base reaches them

    public override KitTransitionGroup[] StateTransitions
    {
        get { return stateTransitions; }
        set { stateTransitions = value; }
    }

    public override KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        if (stateTransitions == null || stateIndex < 0 || stateIndex >= stateTransitions.Length)
            return null;
        return stateTransitions[stateIndex];
    }

    public override string[] StateNames
    {
        get { return stateNames; }
    }

    public override string GetStateCaption(int stateIndex)
    {
        return labelPerState[stateIndex];
    }

    public override void SetStateCaption(int stateIndex, string label)
    {
        labelPerState[stateIndex] = label;
        if (stateIndex == currentState)
            ApplyStateCaption(stateIndex);
    }

    public override void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor)
    {
        if (editor != null)
            invokeTarget = editor.RemapTarget(invokeTarget, ref invokeMethodName);
    }

    public int CurrentState
    {
        get { return currentState; }
    }

    // Unlike the push button, enabling always goes to idle.
    public override bool InputEnabled
    {
        get { return acceptsInput; }
        set
        {
            acceptsInput = value;
            EnterState(value ? (int)BUTTON_STATE.IDLE : (int)BUTTON_STATE.LOCKED);
        }
    }

    // ---- Life cycle

    // Nothing of the state is shown here: the look is the designer's until
    // the first change.
    public override void Start()
    {
        if (started)
            return;
        started = true;
        base.Start();
        if (!Application.isPlaying)
            return;
        foreach (KitTransitionGroup group in stateTransitions)
        {
            foreach (KitTransition t in group.memberTransitions)
            {
                t.primarySubject = gameObject;
                if (textObject != null)
                    t.AddSubject(textObject.gameObject);
            }
        }
        if (collider == null)
            CreateCollider();
    }

    public override void OnEnable()
    {
        if (!Application.isPlaying || !started)
            return;
        currentState = -1;
        EnterState(InputEnabled ? (int)BUTTON_STATE.IDLE : (int)BUTTON_STATE.LOCKED, true);
    }

    public override void OnDisable()
    {
        base.OnDisable();
        if (stateChangeQueued)
        {
            if (lastTransition != null)
                lastTransition.RemoveEndDelegate(OnQueuedTransitionEnd);
            stateChangeQueued = false;
        }
        if (KitAnimationPump.HasInstance && !destroyed)
        {
            bool wait = awaitPressTransition;
            awaitPressTransition = false;
            if (lastTransition != null && lastTransition.IsRunning)
                lastTransition.Complete();
            awaitPressTransition = wait;
        }
        lastTransition = null;
    }

    // ---- Input

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        if (!acceptsInput)
        {
            base.HandlePointer(ref pointer);
            return;
        }
        if (pointerListenerList != null)
        {
            pointerListenerList(ref pointer);
            if (!acceptsInput)
            {
                base.HandlePointer(ref pointer);
                return;
            }
        }

        switch (pointer.eventKind)
        {
            case POINTER_INFO.EVENT.Press:
            case POINTER_INFO.EVENT.Drag:
                EnterState((int)BUTTON_STATE.PRESSED);
                break;
            case POINTER_INFO.EVENT.Release:
            case POINTER_INFO.EVENT.Tap:
                if (pointer.pointerKind != POINTER_INFO.DEVICE.TOUCH && collider != null &&
                    pointer.hit.collider == collider)
                    EnterState((int)BUTTON_STATE.HOVER);
                else
                    EnterState((int)BUTTON_STATE.IDLE);
                break;
            case POINTER_INFO.EVENT.Move:
                if (currentState != (int)BUTTON_STATE.HOVER)
                {
                    EnterState((int)BUTTON_STATE.HOVER);
                    if (hoverSound != null)
                        hoverSound.PlayOneShot(hoverSound.clip);
                }
                break;
            case POINTER_INFO.EVENT.MoveOutside:
            case POINTER_INFO.EVENT.ReleaseOutside:
                EnterState((int)BUTTON_STATE.IDLE);
                break;
        }

        base.HandlePointer(ref pointer);

        if (repeatWhilePressed)
        {
            if (currentState != (int)BUTTON_STATE.PRESSED)
                return;
        }
        else if (pointer.eventKind != invokeOnEvent)
        {
            return;
        }
        if (pointer.eventKind == invokeOnEvent && clickSound != null)
            clickSound.PlayOneShot(clickSound.clip);
        if (invokeTarget != null)
            invokeTarget.Invoke(invokeMethodName, invokeDelay);
        if (changeListenerList != null)
            changeListenerList(this);
    }

    // ---- States

    public virtual void EnterState(int state)
    {
        EnterState(state, false);
    }

    public virtual void EnterState(int state, bool suppressTransition)
    {
        if (state == currentState)
            return;
        if (WaitsForPressTransition())
        {
            if (!suppressTransition)
                QueueStateChange(state);
            return;
        }
        int old = currentState;
        currentState = state;
        ApplyStateCaption(state);
        acceptsInput = state != (int)BUTTON_STATE.LOCKED;
        if (!suppressTransition)
        {
            if (lastTransition != null)
                lastTransition.Halt();
            PlayStateTransition(state, old);
        }
    }

    // Either press transition holds a change while it runs; one that has
    // ended would never release it.
    private bool WaitsForPressTransition()
    {
        if (!awaitPressTransition || lastTransition == null)
            return false;
        KitTransition[] press = stateTransitions[(int)BUTTON_STATE.PRESSED].memberTransitions;
        for (int i = 0; i < press.Length && i < 2; ++i)
        {
            if (press[i] == lastTransition)
                return lastTransition.IsRunning;
        }
        return false;
    }

    public int SelectTransitionIndex(int newState, int oldState)
    {
        return UIPushButton.TransitionIndexFor(newState, oldState);
    }

    // Started even without elements: the chosen entry is always the last.
    public void PlayStateTransition(int newState, int oldState)
    {
        lastTransition = stateTransitions[newState].memberTransitions[SelectTransitionIndex(newState, oldState)];
        lastTransition.Start();
    }

    public void QueueStateChange(int state)
    {
        if (destroyed)
            return;
        queuedState = state;
        if (!stateChangeQueued)
            lastTransition.AddEndDelegate(OnQueuedTransitionEnd);
        stateChangeQueued = true;
    }

    public void OnQueuedTransitionEnd(KitTransition ended)
    {
        if (destroyed)
        {
            ended.RemoveEndDelegate(OnQueuedTransitionEnd);
            return;
        }
        lastTransition = null;
        ended.RemoveEndDelegate(OnQueuedTransitionEnd);
        stateChangeQueued = false;
        EnterState(queuedState);
    }

    // ---- Label

    // A label made later joins the ten transitions of the layout.
    public override string Caption
    {
        get { return base.Caption; }
        set
        {
            bool had = textObject != null;
            base.Caption = value;
            if (had || textObject == null || !Application.isPlaying)
                return;
            foreach (KitTransitionGroup group in stateTransitions)
            {
                for (int i = 0; i < group.memberTransitions.Length && i < 3; ++i)
                    group.memberTransitions[i].AddSubject(textObject.gameObject);
            }
        }
    }

    // ---- Copy

    public override void CopyControl(IControlSetup s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UIComposedButton;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.Condition) != 0)
        {
            lastTransition = source.lastTransition;
            if (Application.isPlaying)
                EnterState(source.currentState);
        }
        if ((mask & ControlCopyMask.Callback) != 0)
        {
            invokeTarget = source.invokeTarget;
            invokeMethodName = source.invokeMethodName;
            invokeOnEvent = source.invokeOnEvent;
            invokeDelay = source.invokeDelay;
        }
        if ((mask & ControlCopyMask.Audio) != 0)
        {
            hoverSound = source.hoverSound;
            clickSound = source.clickSound;
        }
        if ((mask & ControlCopyMask.Options) != 0)
            repeatWhilePressed = source.repeatWhilePressed;
    }
}
