using VeltoEngine;

// The sprite button of the menus. Four looks (idle, hover, pressed, locked)
// each with frames, a label text and a group of transitions chosen by the
// state being left; pointer events move it between them, and one chosen
// event kind plays the click sound, calls a method by name after a delay and
// tells the change listeners.
public class UIPushButton : SpriteControlBase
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

    // The first state's first frame is the static frame.
    public override void ResetUVRectFromFrame()
    {
        TakeStaticFrame(stateFrames != null && stateFrames.Length > 0 ? stateFrames[0] : null);
    }

    // ---- Life cycle

    // The button's start shows a state, so a managed button's clips come first.
    public override void Awake()
    {
        if (managed && stateFrames != null)
            BuildStateClips(stateFrames);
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
        int next = StateForPointer(ref pointer, currentState, collider);
        if (next != -1)
            EnterState(next);
        if (next == (int)BUTTON_STATE.HOVER && pointer.eventKind == POINTER_INFO.EVENT.Move && hoverSound != null)
            hoverSound.PlayOneShot(hoverSound.clip);
        base.HandlePointer(ref pointer);
        if (!CallsOn(ref pointer, repeatWhilePressed, currentState, invokeOnEvent))
            return;
        ControlRules.Click(pointer.eventKind == invokeOnEvent ? clickSound : null, invokeTarget, invokeMethodName,
                           invokeDelay);
        if (changeListenerList != null)
            changeListenerList(this);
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

    // A change away from the press waits only on a press transition that
    // still runs: its end releases the change, and one that already ended
    // would never end again.
    private bool WaitsForPressTransition()
    {
        return awaitPressTransition && WaitsOn(lastTransition, stateTransitions);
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
        if (destroyed)
            return;
        queuedState = state;
        if (!stateChangeQueued)
            lastTransition.AddEndDelegate(OnQueuedTransitionEnd);
        stateChangeQueued = true;
    }

    // The waited-on transition ended: the change it held takes effect.
    public void OnQueuedTransitionEnd(KitTransition ended)
    {
        ended.RemoveEndDelegate(OnQueuedTransitionEnd);
        if (destroyed)
            return;
        lastTransition = null;
        stateChangeQueued = false;
        EnterState(queuedState);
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
