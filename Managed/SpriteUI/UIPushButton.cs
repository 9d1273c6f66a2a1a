using VeltoEngine;

// The four-state buttons (the sprite push button and the composed button)
// share their state machine: what the shared steps call back on the button.
internal interface IFourStateButton
{
    void EnterState(int state);
    void QueueStateChange(int state);
}

// The sprite button of the menus. Four looks (idle, hover, pressed, locked)
// each with frames, a label text and a group of transitions chosen by the
// state being left; pointer events move it between them, and one chosen
// event kind plays the click sound, calls a method by name after a delay and
// tells the change listeners.
public class UIPushButton : SpriteControlBase, IFourStateButton
{
    public enum BUTTON_STATE
    {
        IDLE = 0,
        HOVER = 1,
        PRESSED = 2,
        LOCKED = 3,
    }

    public SpriteStateDef[] stateFrames = NewStateFrames();
    public KitTransitionGroup[] stateTransitions = NewTransitionLayout();
    public KitTransition lastTransition;
    public string[] labelPerState = {
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel,
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel
    };
    public SpriteRoot[] layerSprites = new SpriteRoot[0];
    public MonoBehaviour invokeTarget;
    public string invokeMethodName = string.Empty;
    public AudioSource hoverSound;
    public AudioSource clickSound;
    // Per layer and state the layer's own animation index, -1 for none;
    // looked up once at "Start".
    public int[,] layerStateIndex = new int[0, 4];
    public int currentState;
    public POINTER_INFO.EVENT invokeOnEvent = POINTER_INFO.EVENT.Tap;
    public float invokeDelay;
    public bool repeatWhilePressed;
    public bool awaitPressTransition;
    public bool stateChangeQueued;
    public int queuedState;

    private static SpriteStateDef[] NewStateFrames()
    {
        var defs = new SpriteStateDef[4];
        for (int i = 0; i < 4; ++i)
            defs[i] = new SpriteStateDef(SpriteUIConstants.ButtonStateNames[i]);
        return defs;
    }

    // Group per state entered: 3, 2, 2 and 3 transitions, named after the
    // state they come from.
    internal static KitTransitionGroup[] NewTransitionLayout()
    {
        var groups = new KitTransitionGroup[4];
        for (int g = 0; g < 4; ++g)
        {
            string[] names = SpriteUIConstants.ButtonTransitionNames[g];
            var members = new KitTransition[names.Length];
            for (int i = 0; i < members.Length; ++i)
                members[i] = new KitTransition(names[i]);
            groups[g] = new KitTransitionGroup(members);
        }
        return groups;
    }

    public static UIPushButton Create(string name, Vector3 position)
    {
        return ControlRules.Place<UIPushButton>(name, position, Quaternion.identity);
    }

    public static UIPushButton Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIPushButton>(name, position, rotation);
    }

    // ---- Settings as the base reaches them

    public override SpriteStateDef[] StateDefs
    {
        get { return stateFrames; }
        set { stateFrames = value; }
    }

    public override KitTransitionGroup[] StateTransitions
    {
        get { return stateTransitions; }
        set { stateTransitions = value; }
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

    // Enabling leaves an enabled button as it is; disabling always locks.
    public override bool InputEnabled
    {
        get { return acceptsInput; }
        set
        {
            bool was = acceptsInput;
            acceptsInput = value;
            if (value)
            {
                if (!was)
                    EnterState((int)BUTTON_STATE.IDLE);
            }
            else
            {
                EnterState((int)BUTTON_STATE.LOCKED);
            }
        }
    }

    // ---- Life cycle

    // The button's start shows a state, so a managed button's clips come first.
    public override void Awake()
    {
        BuildManagedStateClips();
        base.Awake();
    }

    public override void Start()
    {
        if (started)
            return;
        base.Start();
        if (Application.isPlaying)
        {
            layers = new SpriteRoot[][] { layerSprites };
            ControlTransitions.SetSubjects(stateTransitions, gameObject, textObject);
            ReadButtonLayerStates();
            if (collider == null)
                CreateCollider();
            SetState(currentState);
        }
        ReHideManaged();
    }

    private void ReadButtonLayerStates()
    {
        layerStateIndex = new int[layerSprites.Length, 4];
        for (int i = 0; i < layerSprites.Length; ++i)
        {
            SpriteRoot layer = layerSprites[i];
            if (layer == null)
            {
                Debug.LogError(string.Format(SpriteUIConstants.ButtonMissingLayerError, name, i));
                continue;
            }
            for (int s = 0; s < 4; ++s)
            {
                layerStateIndex[i, s] = layer.GetStateIndex(SpriteUIConstants.ButtonLayerStateNames[s]);
                if (layerStateIndex[i, s] == -1)
                    continue;
                // Only the transitions into a state the layer has move it.
                foreach (KitTransition t in stateTransitions[s].memberTransitions)
                    t.AddSubject(layer.gameObject);
            }
            ShowLayerState(i, currentState);
        }
    }

    private int LayerState(int layer, int state)
    {
        if (state < 0 || state > 3)
            return -1;
        return layerStateIndex[layer, state];
    }

    private void ShowLayerState(int layer, int state)
    {
        int index = LayerState(layer, state);
        if (index != -1)
            layerSprites[layer].SetState(index);
        else
            layerSprites[layer].SetHidden(true);
    }

    public override void OnEnable()
    {
        base.OnEnable();
        if (!Application.isPlaying || !started)
            return;
        // No state first, so that even the same state is shown again.
        currentState = -1;
        EnterState(InputEnabled ? (int)BUTTON_STATE.IDLE : (int)BUTTON_STATE.LOCKED, true);
    }

    public override void OnDisable()
    {
        // Stopping the tweens may end the transition a change waits on, and
        // then the change takes effect here.
        base.OnDisable();
        if (stateChangeQueued)
            DropQueuedChange(ref stateChangeQueued, lastTransition, OnQueuedTransitionEnd);
        if (KitAnimationPump.HasInstance && !destroyed)
            CompleteWithoutWaiting(lastTransition, ref awaitPressTransition);
        lastTransition = null;
    }

    // A waiting change is dropped with its hold on the transition it waits on.
    internal static void DropQueuedChange(ref bool stateChangeQueued, KitTransition waitedOn,
                                          KitTransition.EndedDelegate handler)
    {
        if (waitedOn != null)
            waitedOn.RemoveEndDelegate(handler);
        stateChangeQueued = false;
    }

    // The last transition is completed while nothing waits on it, so that
    // its end changes no state of its own.
    internal static void CompleteWithoutWaiting(KitTransition last, ref bool awaitPressTransition)
    {
        bool wait = awaitPressTransition;
        awaitPressTransition = false;
        if (last != null && last.IsRunning)
            last.Complete();
        awaitPressTransition = wait;
    }

    // ---- Input

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (!TakesPointer(ref pointer))
            return;
        MoveForPointer(this, ref pointer, currentState, collider, hoverSound);
        base.HandlePointer(ref pointer);
        if (CallForPointer(ref pointer, repeatWhilePressed, currentState, invokeOnEvent, clickSound, invokeTarget,
                           invokeMethodName, invokeDelay) && changeListenerList != null)
            changeListenerList(this);
    }

    // The state a pointer event moves the button to, and the hover sound
    // when a pointer comes over it.
    internal static void MoveForPointer(IFourStateButton button, ref POINTER_INFO pointer, int currentState,
                                        Collider collider, AudioSource hoverSound)
    {
        int next = StateForPointer(ref pointer, currentState, collider);
        if (next != -1)
            button.EnterState(next);
        if (next == (int)BUTTON_STATE.HOVER && pointer.eventKind == POINTER_INFO.EVENT.Move && hoverSound != null)
            hoverSound.PlayOneShot(hoverSound.clip);
    }

    // The call by name an event makes, with the click sound on the chosen
    // event only (a repeating button also calls while pressed); whether it
    // called.
    internal static bool CallForPointer(ref POINTER_INFO pointer, bool repeatWhilePressed, int currentState,
                                        POINTER_INFO.EVENT invokeOnEvent, AudioSource clickSound,
                                        MonoBehaviour invokeTarget, string invokeMethodName, float invokeDelay)
    {
        if (!CallsOn(ref pointer, repeatWhilePressed, currentState, invokeOnEvent))
            return false;
        ControlRules.Click(pointer.eventKind == invokeOnEvent ? clickSound : null, invokeTarget, invokeMethodName,
                           invokeDelay);
        return true;
    }

    // The state a pointer event moves a four-state button to, -1 for none:
    // pressed while pressed or dragged; on release hover for a mouse still
    // over it, else idle; hover when a pointer moves over it (not again while
    // in hover); idle when it leaves.
    internal static int StateForPointer(ref POINTER_INFO pointer, int currentState, Collider collider)
    {
        switch (pointer.eventKind)
        {
            case POINTER_INFO.EVENT.Press:
            case POINTER_INFO.EVENT.Drag:
                return (int)BUTTON_STATE.PRESSED;
            case POINTER_INFO.EVENT.Release:
            case POINTER_INFO.EVENT.Tap:
                return ControlRules.StillOver(ref pointer, collider) ? (int)BUTTON_STATE.HOVER : (int)BUTTON_STATE.IDLE;
            case POINTER_INFO.EVENT.Move:
                return currentState != (int)BUTTON_STATE.HOVER ? (int)BUTTON_STATE.HOVER : -1;
            case POINTER_INFO.EVENT.MoveOutside:
            case POINTER_INFO.EVENT.ReleaseOutside:
                return (int)BUTTON_STATE.IDLE;
        }
        return -1;
    }

    // Whether the event calls the method by name: a repeating button calls
    // on every event while pressed, any other on its chosen event only.
    internal static bool CallsOn(ref POINTER_INFO pointer, bool repeatWhilePressed, int currentState,
                                 POINTER_INFO.EVENT invokeOnEvent)
    {
        if (repeatWhilePressed)
            return currentState == (int)BUTTON_STATE.PRESSED;
        return pointer.eventKind == invokeOnEvent;
    }

    // ---- States

    public virtual void EnterState(int state)
    {
        EnterState(state, false);
    }

    public virtual void EnterState(int state, bool suppressTransition)
    {
        if (Holds(this, state, suppressTransition, currentState, awaitPressTransition, lastTransition, stateTransitions))
            return;
        int old = currentState;
        currentState = state;

        ShowStateFrames(state);
        ApplyStateCaption(state);
        acceptsInput = state != (int)BUTTON_STATE.LOCKED;
        FitCollider();

        for (int i = 0; i < layerSprites.Length && i < layerStateIndex.GetLength(0); ++i)
        {
            if (layerSprites[i] == null)
                continue;
            ShowLayerLook(layerSprites[i], LayerState(i, state));
        }

        if (!suppressTransition)
        {
            if (lastTransition != null)
                lastTransition.Halt();
            PlayStateTransition(state, old);
        }
    }

    // Whether a change to `state` does not happen now: it is the state
    // already, or a press transition that still runs holds it (queued, unless
    // it comes without transition). Only a running press transition holds a
    // change: its end releases it, and one that already ended would never
    // end again.
    internal static bool Holds(IFourStateButton button, int state, bool suppressTransition, int currentState,
                               bool awaitPressTransition, KitTransition last, KitTransitionGroup[] groups)
    {
        if (state == currentState)
            return true;
        if (!awaitPressTransition || !WaitsOn(last, groups))
            return false;
        if (!suppressTransition)
            button.QueueStateChange(state);
        return true;
    }

    // Whether `last` is one of the two press transitions and still runs.
    internal static bool WaitsOn(KitTransition last, KitTransitionGroup[] groups)
    {
        if (last == null)
            return false;
        KitTransition[] press = groups[(int)BUTTON_STATE.PRESSED].memberTransitions;
        for (int i = 0; i < press.Length && i < 2; ++i)
        {
            if (press[i] == last)
                return last.IsRunning;
        }
        return false;
    }

    // The entry of the entered state's group chosen by the state left.
    public int SelectTransitionIndex(int newState, int oldState)
    {
        return TransitionIndexFor(newState, oldState);
    }

    internal static int TransitionIndexFor(int newState, int oldState)
    {
        switch (newState)
        {
            case (int)BUTTON_STATE.IDLE:
                if (oldState == (int)BUTTON_STATE.PRESSED)
                    return 1;
                if (oldState == (int)BUTTON_STATE.LOCKED)
                    return 2;
                return 0;
            case (int)BUTTON_STATE.HOVER:
                return oldState == (int)BUTTON_STATE.PRESSED ? 1 : 0;
            case (int)BUTTON_STATE.PRESSED:
                return oldState == (int)BUTTON_STATE.HOVER ? 1 : 0;
            case (int)BUTTON_STATE.LOCKED:
                if (oldState == (int)BUTTON_STATE.HOVER)
                    return 1;
                if (oldState == (int)BUTTON_STATE.PRESSED)
                    return 2;
                return 0;
        }
        return 0;
    }

    public void PlayStateTransition(int newState, int oldState)
    {
        lastTransition = stateTransitions[newState].memberTransitions[SelectTransitionIndex(newState, oldState)];
        if (lastTransition.elements == null || lastTransition.elements.Length == 0)
        {
            lastTransition = null;
            return;
        }
        lastTransition.Start();
    }

    public void QueueStateChange(int state)
    {
        if (!destroyed)
            Queue(state, lastTransition, OnQueuedTransitionEnd, ref queuedState, ref stateChangeQueued);
    }

    // The waited-on transition ended: the change it held takes effect.
    public void OnQueuedTransitionEnd(KitTransition ended)
    {
        if (Release(ended, OnQueuedTransitionEnd, destroyed, ref lastTransition, ref stateChangeQueued))
            EnterState(queuedState);
    }

    // The latest change waits for `waitedOn` to end; the first one queued
    // hooks its end.
    internal static void Queue(int state, KitTransition waitedOn, KitTransition.EndedDelegate handler,
                               ref int queuedState, ref bool stateChangeQueued)
    {
        queuedState = state;
        if (!stateChangeQueued)
            waitedOn.AddEndDelegate(handler);
        stateChangeQueued = true;
    }

    // The waited-on transition ended: unhooked, and unless the button is
    // gone, nothing is waited on any more; whether the queued change goes on.
    internal static bool Release(KitTransition ended, KitTransition.EndedDelegate handler, bool destroyed,
                                 ref KitTransition last, ref bool stateChangeQueued)
    {
        ended.RemoveEndDelegate(handler);
        if (destroyed)
            return false;
        last = null;
        stateChangeQueued = false;
        return true;
    }

    // ---- Label

    // A label made now joins every transition of every state.
    protected override void OnLabelMade(GameObject label)
    {
        ControlTransitions.AddSubjectToAll(stateTransitions, label);
    }

    // ---- Copy

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UIPushButton;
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
