using System;
using VeltoEngine;

// The multi-state button of a control made of the sprites and texts below
// it: its states are only names, shown through their label texts and
// transitions. A tap always steps it on and tells the change listener;
// the chosen pointer event only calls the method by name. Selecting a
// state in code always plays its transition and tells no listener.
public class UIComposedMultiStateButton : ControlBase
{
    public string[] stateNames = { SpriteUIConstants.MultiStateFirstState, SpriteUIConstants.MultiStateDisabledState };
    public KitTransitionGroup[] stateTransitions = UIMultiStateButton.NewTransitionLayout();
    public KitTransition lastTransition;
    public string[] stateCaptions = {
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel,
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel
    };
    public MonoBehaviour invokeTarget;
    public string invokeMethodName = string.Empty;
    public AudioSource clickSound;
    public int currentState;
    public int startState;
    public POINTER_INFO.EVENT invokeOnEvent = POINTER_INFO.EVENT.Tap;
    public float invokeDelay;
    private bool started;

    public static UIComposedMultiStateButton CreateControl(string name, Vector3 position)
    {
        return CreateControl(name, position, Quaternion.identity);
    }

    public static UIComposedMultiStateButton CreateControl(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIComposedMultiStateButton>(name, position, rotation);
    }

    // ---- States

    public int CurrentState
    {
        get { return currentState; }
    }

    public string CurrentStateName
    {
        get { return stateNames[currentState]; }
    }

    public virtual void SelectState(string stateName)
    {
        for (int i = 0; i < stateNames.Length; ++i)
        {
            if (string.Equals(stateNames[i], stateName, StringComparison.Ordinal))
            {
                SelectState(i);
                return;
            }
        }
    }

    public virtual void SelectState(int index)
    {
        int state = UIMultiStateButton.Wrap(index, stateNames.Length);
        if (state < 0)
            return;
        currentState = state;
        ApplyStateCaption(currentState);
        if (lastTransition != null)
            lastTransition.Halt();
        UIMultiStateButton.StartFirstTransition(ref lastTransition, GetStateTransitions(currentState));
    }

    public int AdvanceState()
    {
        SelectState(currentState + 1);
        if (changeListenerList != null)
            changeListenerList(this);
        return currentState;
    }

    public void ShowDisabledState()
    {
        int d = stateNames.Length - 1;
        if (d < 0)
            return;
        ApplyStateCaption(d);
        if (lastTransition != null)
            lastTransition.Halt();
        UIMultiStateButton.StartFirstTransition(ref lastTransition, GetStateTransitions(d));
    }

    public override bool InputEnabled
    {
        get { return acceptsInput; }
        set
        {
            acceptsInput = value;
            if (value)
                SelectState(currentState);
            else
                ShowDisabledState();
        }
    }

    // ---- Settings as the base reaches them

    public override KitTransitionGroup[] StateTransitions
    {
        get { return stateTransitions; }
        set { stateTransitions = value; }
    }

    // Its groups differ in count and shape from button to button, so a copy
    // takes them whole instead of settings group by group.
    protected internal override bool CopiesTransitionsWhole
    {
        get { return true; }
    }

    public override string[] StateNames
    {
        get { return stateNames; }
    }

    public override string GetStateCaption(int stateIndex)
    {
        return stateCaptions[stateIndex];
    }

    public override void SetStateCaption(int stateIndex, string label)
    {
        StoreStateCaption(stateCaptions, stateIndex, label, currentState);
    }

    public override void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor)
    {
        ControlRules.RemapTarget(editor, ref invokeTarget, ref invokeMethodName);
    }

    // Adding, removing and renaming states is the inspector's GUI, which
    // this runtime has not: the hooks change nothing.
    public override bool EditHookStates(int stateIndex, bool flag)
    {
        return false;
    }

    public override object EditHookState(int stateIndex)
    {
        return null;
    }

    // ---- Life cycle

    public override void Awake()
    {
        base.Awake();
        currentState = startState;
    }

    // Nothing of the start state is shown: captions and transitions come
    // with the first selection.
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
            KitTransition first = UIMultiStateButton.FirstTransitionOf(group);
            if (first == null)
                continue;
            first.primarySubject = gameObject;
            if (textObject != null)
                first.AddSubject(textObject.gameObject);
        }
        if (collider == null)
            CreateCollider();
    }

    // ---- Input

    // Unlike the sprite button, a tap steps on whatever event calls the
    // method, and the chosen event only calls it.
    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (!TakesPointer(ref pointer))
            return;
        if (pointer.eventKind == POINTER_INFO.EVENT.Tap)
        {
            AdvanceState();
            ControlRules.Click(clickSound, null, null, 0f);
        }
        if (pointer.eventKind == invokeOnEvent)
            ControlRules.Click(null, invokeTarget, invokeMethodName, invokeDelay);
        base.HandlePointer(ref pointer);
    }

    // ---- Label

    // A label made now joins every transition of every state.
    protected override void OnLabelMade(GameObject label)
    {
        ControlTransitions.AddSubjectToAll(stateTransitions, label);
    }

    // ---- Copy

    public override void CopyControl(IControlSetup s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UIComposedMultiStateButton;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.Options) != 0)
            startState = source.startState;
        if ((mask & ControlCopyMask.Condition) != 0)
        {
            lastTransition = source.lastTransition;
            if (Application.isPlaying)
                SelectState(source.currentState);
        }
        if ((mask & ControlCopyMask.Callback) != 0)
            ControlRules.CopyCall(source.invokeTarget, source.invokeMethodName, source.invokeOnEvent, source.invokeDelay,
                                  out invokeTarget, out invokeMethodName, out invokeOnEvent, out invokeDelay);
        if ((mask & ControlCopyMask.Audio) != 0)
            clickSound = source.clickSound;
    }
}
