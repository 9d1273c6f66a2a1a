using VeltoEngine;

// A button whose look is whatever child objects it carries: it changes only
// through its transitions and its per-state label texts. States, transition
// choice, pointer handling, the call by name and the waiting state change
// are the push button's.
public class UIComposedButton : ControlBase, IFourStateButton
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
        return ControlRules.Place<UIComposedButton>(name, position, rotation);
    }

    // ---- Settings as the base reaches them

    public override KitTransitionGroup[] StateTransitions
    {
        get { return stateTransitions; }
        set { stateTransitions = value; }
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
        StoreStateCaption(labelPerState, stateIndex, label, currentState);
    }

    public override void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor)
    {
        ControlRules.RemapTarget(editor, ref invokeTarget, ref invokeMethodName);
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
        ControlTransitions.SetSubjects(stateTransitions, gameObject, textObject);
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
            UIPushButton.DropQueuedChange(ref stateChangeQueued, lastTransition, OnQueuedTransitionEnd);
        if (KitAnimationPump.HasInstance && !destroyed)
            UIPushButton.CompleteWithoutWaiting(lastTransition, ref awaitPressTransition);
        lastTransition = null;
    }

    // ---- Input

    // The push button's moves between states and its call, as the push
    // button has them; only a hidden composed button is not refused.
    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (!TakesPointer(ref pointer))
            return;
        UIPushButton.MoveForPointer(this, ref pointer, currentState, collider, hoverSound);
        base.HandlePointer(ref pointer);
        if (UIPushButton.CallForPointer(ref pointer, repeatWhilePressed, currentState, invokeOnEvent, clickSound,
                                        invokeTarget, invokeMethodName, invokeDelay) && changeListenerList != null)
            changeListenerList(this);
    }

    // ---- States

    public virtual void EnterState(int state)
    {
        EnterState(state, false);
    }

    public virtual void EnterState(int state, bool suppressTransition)
    {
        if (UIPushButton.Holds(this, state, suppressTransition, currentState, awaitPressTransition, lastTransition,
                               stateTransitions))
            return;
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
        if (!destroyed)
            UIPushButton.Queue(state, lastTransition, OnQueuedTransitionEnd, ref queuedState, ref stateChangeQueued);
    }

    public void OnQueuedTransitionEnd(KitTransition ended)
    {
        if (UIPushButton.Release(ended, OnQueuedTransitionEnd, destroyed, ref lastTransition, ref stateChangeQueued))
            EnterState(queuedState);
    }

    // ---- Label

    // A label made later joins the ten transitions of the layout.
    protected override void OnLabelMade(GameObject label)
    {
        foreach (KitTransitionGroup group in stateTransitions)
        {
            for (int i = 0; i < group.memberTransitions.Length && i < 3; ++i)
                group.memberTransitions[i].AddSubject(label);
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
            ControlRules.CopyCall(source.invokeTarget, source.invokeMethodName, source.invokeOnEvent, source.invokeDelay,
                                  out invokeTarget, out invokeMethodName, out invokeOnEvent, out invokeDelay);
        if ((mask & ControlCopyMask.Audio) != 0)
        {
            hoverSound = source.hoverSound;
            clickSound = source.clickSound;
        }
        if ((mask & ControlCopyMask.Options) != 0)
            repeatWhilePressed = source.repeatWhilePressed;
    }
}
