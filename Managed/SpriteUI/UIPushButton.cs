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
        return (UIPushButton)Place(name, position, Quaternion.identity, typeof(UIPushButton));
    }

    public static UIPushButton Create(string name, Vector3 position, Quaternion rotation)
    {
        return (UIPushButton)Place(name, position, rotation, typeof(UIPushButton));
    }

    // A new object of that name at the place, carrying a new button of `kind`.
    protected static Component Place(string name, Vector3 position, Quaternion rotation, System.Type kind)
    {
        var owner = new GameObject(name);
        owner.transform.position = position;
        owner.transform.rotation = rotation;
        return owner.AddComponent(kind);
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

    public override KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        if (stateTransitions == null || stateIndex < 0 || stateIndex >= stateTransitions.Length)
            return null;
        return stateTransitions[stateIndex];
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
        if (stateFrames != null && stateFrames.Length > 0 && stateFrames[0] != null &&
            stateFrames[0].frameInfos != null && stateFrames[0].frameInfos.Length > 0)
            frameInfo = stateFrames[0].frameInfos[0].ToFrame();
        shownUVRect = frameInfo.uvRect;
    }

    // ---- Life cycle

    // A managed sprite starts inside its own wake, before the base builds
    // its clips; the button's start shows a state, so the clips come first.
    public override void Awake()
    {
        if (managed && stateFrames != null)
        {
            clips = new SpriteAnimClip[stateFrames.Length];
            for (int i = 0; i < clips.Length; ++i)
            {
                clips[i] = new SpriteAnimClip();
                clips[i].BuildFrom(stateFrames[i], i);
                clips[i].listIndex = i;
            }
        }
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
            foreach (KitTransitionGroup group in stateTransitions)
            {
                foreach (KitTransition t in group.memberTransitions)
                {
                    t.primarySubject = gameObject;
                    if (textObject != null)
                        t.AddSubject(textObject.gameObject);
                }
            }
            ReadLayerStates();
            if (collider == null)
                CreateCollider();
            SetState(currentState);
        }
        // The batcher keeps a hidden managed quad shown until told again.
        if (managed && hidden)
            SetHidden(true);
    }

    private void ReadLayerStates()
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

    private bool Blocked
    {
        get { return !acceptsInput || hidden; }
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        if (Blocked)
        {
            base.HandlePointer(ref pointer);
            return;
        }
        if (pointerListenerList != null)
        {
            pointerListenerList(ref pointer);
            if (Blocked)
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

        if (clips != null && state >= 0 && state < clips.Length && clips[state] != null &&
            clips[state].FrameCount > 0)
            SetState(state);
        ApplyStateCaption(state);
        acceptsInput = state != (int)BUTTON_STATE.LOCKED;
        FitCollider();

        for (int i = 0; i < layerSprites.Length && i < layerStateIndex.GetLength(0); ++i)
        {
            if (layerSprites[i] == null)
                continue;
            int index = LayerState(i, state);
            if (index != -1)
            {
                layerSprites[i].SetHidden(hidden);
                layerSprites[i].SetState(index);
            }
            else
            {
                layerSprites[i].SetHidden(true);
            }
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

    public override string Caption
    {
        get { return base.Caption; }
        set
        {
            bool had = textObject != null;
            base.Caption = value;
            if (had || textObject == null || !Application.isPlaying)
                return;
            ControlTransitions.AddSubjectToAll(stateTransitions, textObject.gameObject);
        }
    }

    // ---- Copy

    public override void CopyFrom(SpriteRoot s)
    {
        CopyControl(s, ControlCopyMask.Everything);
    }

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
