using VeltoEngine;

// The radio option of a control made of the sprites and texts placed below
// it: it has the option's groups, states, labels, click sound and call by
// name, but no look of its own; its transitions are all it shows, and every
// refresh plays one, also the one at "Start".
public class UIComposedRadioOption : ControlBase, IUIRadioOption
{
    public enum OPTION_STATE
    {
        ON = 0,
        OFF = 1,
        DISABLED = 2,
    }

    [System.NonSerialized]
    public UIRadioGroup currentGroup;
    public string[] stateNames = (string[])SpriteUIConstants.RadioStateNames.Clone();
    public KitTransitionGroup[] stateTransitions = UIRadioOption.NewTransitionLayout();
    public KitTransition lastTransition;
    public string[] labelPerState = {
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel
    };
    public MonoBehaviour invokeTarget;
    public string invokeMethodName = string.Empty;
    public AudioSource clickSound;
    public OPTION_STATE currentState;
    public bool isOn;
    public bool groupByParent = true;
    public int groupId;
    public bool startIsOn;
    public bool pendingStateUpdate;
    public POINTER_INFO.EVENT invokeOnEvent = POINTER_INFO.EVENT.Tap;
    public float invokeDelay;
    private bool started;

    public static UIComposedRadioOption Create(string name, Vector3 position)
    {
        return Create(name, position, Quaternion.identity);
    }

    public static UIComposedRadioOption Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIComposedRadioOption>(name, position, rotation);
    }

    // ---- The value

    public virtual bool IsOn
    {
        get { return isOn; }
        set
        {
            bool old = isOn;
            isOn = value;
            if (value)
                TurnOffOthersInGroup();
            RefreshState();
            if (old != isOn && changeListenerList != null)
                changeListenerList(this);
        }
    }

    // Through each member's own setter, whatever its family.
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

    // ---- States

    public int CurrentState
    {
        get { return (int)currentState; }
    }

    private int StateOfValue
    {
        get { return UIRadioOption.StateOf(acceptsInput, isOn); }
    }

    public virtual void RefreshState()
    {
        int old = (int)currentState;
        currentState = (OPTION_STATE)StateOfValue;
        int s = (int)currentState;
        if (!gameObject.active)
        {
            pendingStateUpdate = true;
            return;
        }
        ApplyStateCaption(s);
        if (lastTransition != null)
            lastTransition.Halt();
        PlayStateTransition(s, old);
    }

    public void PlayStateTransition(int newState, int oldState)
    {
        lastTransition = stateTransitions[newState].memberTransitions[UIRadioOption.TransitionIndexFor(newState, oldState)];
        lastTransition.Start();
    }

    public void EnterDisabledState()
    {
        ApplyStateCaption(stateNames.Length - 1);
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
        StoreStateCaption(labelPerState, stateIndex, label, (int)currentState);
    }

    public override void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor)
    {
        ControlRules.RemapTarget(editor, ref invokeTarget, ref invokeMethodName);
    }

    // ---- Life cycle

    public override void Awake()
    {
        base.Awake();
        isOn = startIsOn;
    }

    // Unlike the sprite option the value is applied with its transition, and
    // also outside play.
    public override void Start()
    {
        if (started)
            return;
        started = true;
        base.Start();
        currentState = (OPTION_STATE)StateOfValue;
        if (Application.isPlaying)
        {
            ControlTransitions.SetSubjects(stateTransitions, gameObject, textObject);
            if (collider == null)
                CreateCollider();
        }
        IsOn = isOn;
        JoinGroup(UIRadioGroup.StartGroupId(transform, groupByParent, groupId));
    }

    public override void OnEnable()
    {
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

    // As the sprite option, without layers to show the pointer.
    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (!TakesPointer(ref pointer))
            return;
        if (pointer.eventKind == invokeOnEvent)
        {
            IsOn = true;
            ControlRules.Click(clickSound, invokeTarget, invokeMethodName, invokeDelay);
        }
        base.HandlePointer(ref pointer);
    }

    // ---- Label

    // A label made now joins every transition of every state.
    protected override void OnLabelMade(GameObject label)
    {
        ControlTransitions.AddSubjectToAll(stateTransitions, label);
    }

    // ---- Copy

    // Another class gives nothing, not even the base's settings.
    public override void CopyControl(IControlSetup s, ControlCopyMask mask)
    {
        var source = s as UIComposedRadioOption;
        if (source == null)
            return;
        base.CopyControl(s, mask);
        if ((mask & ControlCopyMask.Options) != 0)
        {
            currentGroup = source.currentGroup;
            startIsOn = source.startIsOn;
        }
        if ((mask & ControlCopyMask.Condition) != 0)
        {
            lastTransition = source.lastTransition;
            if (Application.isPlaying)
                IsOn = source.isOn;
        }
        if ((mask & ControlCopyMask.Callback) != 0)
            ControlRules.CopyCall(source.invokeTarget, source.invokeMethodName, source.invokeOnEvent, source.invokeDelay,
                                  out invokeTarget, out invokeMethodName, out invokeOnEvent, out invokeDelay);
        if ((mask & ControlCopyMask.Audio) != 0)
            clickSound = source.clickSound;
    }
}
