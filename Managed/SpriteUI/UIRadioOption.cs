using VeltoEngine;

// A sprite option that is on or off, of which at most one per group is on:
// turning one on turns the others off. Options below one parent form a group
// by themselves; an option may name a group by number instead. It shows
// three looks (on, off, disabled), with extra layer sprites that also show
// the pointer over and pressed, a label text and two transitions per look,
// and on the chosen pointer event plays a click sound and calls a method by
// name after a delay.
public class UIRadioOption : SpriteControlBase, IUIRadioOption
{
    public enum OPTION_STATE
    {
        ON = 0,
        OFF = 1,
        DISABLED = 2,
    }

    // The layer columns past the three states.
    private const int OverColumn = 3, DownColumn = 4;

    [System.NonSerialized]
    public UIRadioGroup currentGroup;
    public SpriteStateDef[] stateFrames = NewStateFrames();
    public string[] labelPerState = {
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel
    };
    public KitTransitionGroup[] stateTransitions = NewTransitionLayout();
    public KitTransition lastTransition;
    public SpriteRoot[] layerSprites = new SpriteRoot[0];
    public MonoBehaviour invokeTarget;
    public string invokeMethodName = string.Empty;
    public AudioSource clickSound;
    // Per layer and column the layer's own state index, -1 for none; built
    // at "Start".
    public int[,] layerStateIndex = new int[0, 5];
    public OPTION_STATE currentState;
    public int shownLayerState;
    public bool isOn;
    public bool groupByParent = true;
    public int groupId;
    public bool startIsOn;
    public bool pendingStateUpdate;
    public POINTER_INFO.EVENT invokeOnEvent = POINTER_INFO.EVENT.Tap;
    public float invokeDelay;
    public bool noPointerFeedback;

    private static SpriteStateDef[] NewStateFrames()
    {
        var defs = new SpriteStateDef[3];
        for (int i = 0; i < 3; ++i)
            defs[i] = new SpriteStateDef(SpriteUIConstants.RadioStateNames[i]);
        return defs;
    }

    // Two transitions per state entered, named after the state left; both
    // radio option classes share the layout.
    internal static KitTransitionGroup[] NewTransitionLayout()
    {
        var groups = new KitTransitionGroup[3];
        for (int g = 0; g < 3; ++g)
        {
            string[] names = SpriteUIConstants.RadioTransitionNames[g];
            groups[g] = new KitTransitionGroup(new[] { new KitTransition(names[0]), new KitTransition(names[1]) });
        }
        return groups;
    }

    // Entering `newState` from `oldState`: the second transition of the group
    // for leaving the disabled state (into on or off) or the off state (into
    // disabled), else the first, also when the state stays.
    internal static int TransitionIndexFor(int newState, int oldState)
    {
        if (newState == (int)OPTION_STATE.DISABLED)
            return oldState == (int)OPTION_STATE.OFF ? 1 : 0;
        return oldState == (int)OPTION_STATE.DISABLED ? 1 : 0;
    }

    public static UIRadioOption Create(string name, Vector3 position)
    {
        return ControlRules.Place<UIRadioOption>(name, position, Quaternion.identity);
    }

    public static UIRadioOption Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIRadioOption>(name, position, rotation);
    }

    // ---- The value

    public virtual bool IsOn
    {
        get { return isOn; }
        set { ApplyIsOn(value); }
    }

    public virtual void ApplyIsOn(bool value)
    {
        ApplyIsOn(value, false);
    }

    public virtual void ApplyIsOn(bool value, bool skipTransition)
    {
        bool old = isOn;
        isOn = value;
        if (value)
            TurnOffOthersInGroup();
        RefreshState(skipTransition);
        if (old != isOn && changeListenerList != null)
            changeListenerList(this);
    }

    // Every other member goes off through its own setter, so a tab also
    // hides its panel and a member of the other family is turned off too.
    public void TurnOffOthersInGroup()
    {
        if (currentGroup != null)
            currentGroup.TurnOffAllBut(this);
    }

    // ---- Groups

    public void JoinGroup(int id)
    {
        currentGroup = UIRadioGroup.Move(this, currentGroup, id);
        groupId = id;
        if (isOn)
            TurnOffOthersInGroup();
    }

    public void JoinGroup(GameObject g)
    {
        JoinGroup(g.transform.GetHashCode());
    }

    public void JoinGroup(Object o)
    {
        JoinGroup(o.GetHashCode());
    }

    // ---- States

    public int CurrentState
    {
        get { return (int)currentState; }
    }

    private int StateOfValue
    {
        get { return StateOf(acceptsInput, isOn); }
    }

    // The state a value shows: on or off while input is on, else disabled;
    // both option families number their states alike.
    internal static int StateOf(bool acceptsInput, bool isOn)
    {
        return acceptsInput ? (isOn ? (int)OPTION_STATE.ON : (int)OPTION_STATE.OFF) : (int)OPTION_STATE.DISABLED;
    }

    public virtual void RefreshState()
    {
        RefreshState(false);
    }

    public virtual void RefreshState(bool skipTransition)
    {
        if (geometry == null || !started)
            return;
        int old = (int)currentState;
        currentState = (OPTION_STATE)StateOfValue;
        int s = Mathf.Clamp((int)currentState, 0, 2);
        if (!gameObject.active)
        {
            pendingStateUpdate = true;
            return;
        }
        ShowStateFrames(s);
        ApplyStateCaption(s);
        FitCollider();
        ShowLayerState((int)currentState);
        if (!skipTransition)
        {
            if (lastTransition != null)
                lastTransition.Halt();
            PlayStateTransition(s, old);
        }
    }

    public void PlayStateTransition(int newState, int oldState)
    {
        lastTransition = stateTransitions[newState].memberTransitions[TransitionIndexFor(newState, oldState)];
        lastTransition.Start();
    }

    // Layers without the column's state are hidden; the others take the
    // option's hidden flag. A hole reported at "Start" is skipped.
    public void ShowLayerState(int column)
    {
        if (column == shownLayerState)
            return;
        shownLayerState = column;
        int rows = Mathf.Min(layerSprites.Length, layerStateIndex.GetLength(0));
        for (int i = 0; i < rows; ++i)
        {
            SpriteRoot layer = layerSprites[i];
            if (layer == null)
                continue;
            ShowLayerLook(layer, layerStateIndex[i, column]);
        }
    }

    // Runs whether or not the option is active or started. Before "Start"
    // there is no layer table, and the own state is left to "Start", which
    // shows the disabled state itself (playing it here would start the
    // sprite, and so the option, from inside this call).
    public void EnterDisabledState()
    {
        int last = stateFrames.Length - 1;
        if (started)
            ShowStateFrames(last);
        ApplyStateCaption(last);
        int rows = Mathf.Min(layerSprites.Length, layerStateIndex.GetLength(0));
        for (int i = 0; i < rows; ++i)
        {
            if (layerSprites[i] == null || last < 0 || last > 4)
                continue;
            int index = layerStateIndex[i, last];
            if (index != -1)
                layerSprites[i].SetState(index);
        }
        if (lastTransition != null)
            lastTransition.Halt();
        PlayStateTransition((int)OPTION_STATE.DISABLED, (int)currentState);
        currentState = OPTION_STATE.DISABLED;
    }

    public override bool InputEnabled
    {
        get { return acceptsInput; }
        set
        {
            acceptsInput = value;
            if (value)
                RefreshState();
            else
                EnterDisabledState();
        }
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
        StoreStateCaption(labelPerState, stateIndex, label, (int)currentState);
    }

    public override void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor)
    {
        ControlRules.RemapTarget(editor, ref invokeTarget, ref invokeMethodName);
    }

    public override SpriteStateDef DefaultState
    {
        get { return stateFrames[isOn ? 0 : 1]; }
    }

    public override SpriteFrameInfo DefaultFrame
    {
        get { return FirstFrameOf(DefaultState); }
    }

    // The static frame: the start value's state, or the last state while
    // the control is disabled.
    protected override int StaticFrameState
    {
        get { return acceptsInput ? (startIsOn ? 0 : 1) : stateFrames.Length - 1; }
    }

    // ---- Life cycle

    // The start shows a state, so a managed option's clips come first.
    public override void Awake()
    {
        BuildManagedStateClips();
        base.Awake();
        isOn = startIsOn;
    }

    public override void Start()
    {
        if (started)
            return;
        base.Start();
        layers = new SpriteRoot[][] { layerSprites };
        currentState = (OPTION_STATE)StateOfValue;
        if (Application.isPlaying)
        {
            ControlTransitions.SetSubjects(stateTransitions, gameObject, textObject);
            ReadOptionLayerStates((int)currentState);
            if (collider == null)
                CreateCollider();
            ApplyIsOn(isOn, true);
            JoinGroup(UIRadioGroup.StartGroupId(transform, groupByParent, groupId));
        }
        ReHideManaged();
    }

    private void ReadOptionLayerStates(int initial)
    {
        layerStateIndex = new int[layerSprites.Length, 5];
        for (int i = 0; i < layerSprites.Length; ++i)
        {
            SpriteRoot layer = layerSprites[i];
            if (layer == null)
            {
                Debug.LogError(string.Format(SpriteUIConstants.ButtonMissingLayerError, name, i));
                continue;
            }
            for (int c = 0; c < 5; ++c)
                layerStateIndex[i, c] = layer.GetStateIndex(SpriteUIConstants.RadioLayerStateNames[c]);
            // Only the transitions into a state the layer has move it.
            for (int s = 0; s < 3; ++s)
            {
                if (layerStateIndex[i, s] == -1)
                    continue;
                foreach (KitTransition t in stateTransitions[s].memberTransitions)
                    t.AddSubject(layer.gameObject);
            }
            int index = layerStateIndex[i, initial];
            if (index != -1)
                layer.SetState(index);
            else
                layer.SetHidden(true);
        }
    }

    public override void OnEnable()
    {
        base.OnEnable();
        if (pendingStateUpdate)
        {
            RefreshState();
            pendingStateUpdate = false;
        }
    }

    public override void OnDestroy()
    {
        base.OnDestroy();
        UIRadioGroup.Leave(this, ref currentGroup);
    }

    // ---- Input

    // The chosen event turns the option on; the layers show the pointer over
    // and pressed unless told not to.
    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (!TakesPointer(ref pointer))
            return;
        if (pointer.eventKind == invokeOnEvent)
        {
            IsOn = true;
            ControlRules.Click(clickSound, invokeTarget, invokeMethodName, invokeDelay);
        }
        int look = ControlRules.LayerLookFor(ref pointer, collider, noPointerFeedback, OverColumn, DownColumn,
                                             (int)currentState);
        if (look != -1)
            ShowLayerState(look);
        base.HandlePointer(ref pointer);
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
        var source = s as UIRadioOption;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.Condition) != 0)
        {
            currentState = source.currentState;
            lastTransition = source.lastTransition;
            if (Application.isPlaying)
                IsOn = source.IsOn;
        }
        if ((mask & ControlCopyMask.Options) != 0)
        {
            currentGroup = source.currentGroup;
            startIsOn = source.startIsOn;
        }
        if ((mask & ControlCopyMask.Callback) != 0)
            ControlRules.CopyCall(source.invokeTarget, source.invokeMethodName, source.invokeOnEvent, source.invokeDelay,
                                  out invokeTarget, out invokeMethodName, out invokeOnEvent, out invokeDelay);
        if ((mask & ControlCopyMask.Audio) != 0)
            clickSound = source.clickSound;
    }
}
