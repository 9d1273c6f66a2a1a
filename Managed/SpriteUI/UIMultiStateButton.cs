using System;
using VeltoEngine;

// A sprite button that steps through named states on a chosen pointer
// event, wrapping round. The last state is the disabled look, shown while
// input is off and never reached by stepping. Each state has its frames, a
// label text and a transition; layer sprites show their own state of the
// same name, and their pointer-over and pressed looks as feedback.
public class UIMultiStateButton : SpriteControlBase
{
    public SpriteStateDef[] stateDefs = {
        new SpriteStateDef(SpriteUIConstants.MultiStateFirstState),
        new SpriteStateDef(SpriteUIConstants.MultiStateDisabledState)
    };
    public string[] stateCaptions = {
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel,
        SpriteUIConstants.NoStateLabel, SpriteUIConstants.NoStateLabel
    };
    public KitTransitionGroup[] stateTransitions = NewTransitionLayout();
    public KitTransition lastTransition;
    public SpriteRoot[] followLayers = new SpriteRoot[0];
    public MonoBehaviour invokeTarget;
    public string invokeMethodName = string.Empty;
    public AudioSource clickSound;
    // Per layer: its state index for each button state (columns 0 to n-1),
    // then its over and pressed looks (n+1, n+2); -1 for none.
    public int[,] layerStateIndex = new int[0, 0];
    public int currentState;
    public bool changedWhileInactive;
    public int startState;
    public POINTER_INFO.EVENT invokeOnEvent = POINTER_INFO.EVENT.Tap;
    public float invokeDelay;
    public bool layersIgnorePointer;
    public int overColumn;
    public int pressedColumn;
    public int lastLayerColumn;

    internal static KitTransitionGroup[] NewTransitionLayout()
    {
        return new[] {
            new KitTransitionGroup(new[] { new KitTransition(SpriteUIConstants.MultiStateFirstTransition) }),
            new KitTransitionGroup(new[] { new KitTransition(SpriteUIConstants.MultiStateDisabledTransition) })
        };
    }

    // The index as a selectable state: stepping past the last selectable
    // state wraps to the first, and a negative index counts back from the
    // disabled state. -1 when there is no selectable state to count in.
    internal static int Wrap(int index, int stateCount)
    {
        int selectable = stateCount - 1;
        if (selectable <= 0)
            return -1;
        int r = index % selectable;
        return r < 0 ? r + selectable : r;
    }

    public static UIMultiStateButton CreateControl(string name, Vector3 position)
    {
        return CreateControl(name, position, Quaternion.identity);
    }

    public static UIMultiStateButton CreateControl(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIMultiStateButton>(name, position, rotation);
    }

    // ---- States

    public int CurrentState
    {
        get { return currentState; }
    }

    public string CurrentStateName
    {
        get { return stateDefs[currentState].name; }
    }

    public virtual void SelectState(string stateName)
    {
        SelectState(stateName, false);
    }

    public virtual void SelectState(string stateName, bool suppressTransition)
    {
        for (int i = 0; i < stateDefs.Length; ++i)
        {
            if (stateDefs[i] != null && string.Equals(stateDefs[i].name, stateName, StringComparison.Ordinal))
            {
                SelectState(i, suppressTransition);
                return;
            }
        }
    }

    public virtual void SelectState(int index)
    {
        SelectState(index, false);
    }

    public virtual void SelectState(int index, bool suppressTransition)
    {
        int state = Wrap(index, stateDefs.Length);
        if (state < 0)
            return;
        currentState = state;
        if (!gameObject.active)
        {
            changedWhileInactive = true;
            if (changeListenerList != null)
                changeListenerList(this);
            return;
        }
        ShowStateFrames(currentState);
        ApplyStateCaption(currentState);
        FitCollider();
        SetLayerColumn(currentState);
        // The layer's look for the state, under the button's hidden flag.
        for (int i = 0; i < LayerRows; ++i)
        {
            SpriteRoot layer = followLayers[i];
            if (layer == null)
                continue;
            ShowLayerLook(layer, layerStateIndex[i, currentState]);
        }
        if (lastTransition != null)
            lastTransition.Halt();
        if (!suppressTransition)
            StartFirstTransition(ref lastTransition, GetStateTransitions(currentState));
        if (changeListenerList != null && !changedWhileInactive)
            changeListenerList(this);
    }

    public int AdvanceState()
    {
        SelectState(currentState + 1);
        return currentState;
    }

    // The disabled look without making it current.
    public void ShowDisabledState()
    {
        int d = stateDefs.Length - 1;
        if (d < 0)
            return;
        ShowStateFrames(d);
        ApplyStateCaption(d);
        for (int i = 0; i < LayerRows; ++i)
        {
            if (followLayers[i] == null || d >= layerStateIndex.GetLength(1))
                continue;
            int index = layerStateIndex[i, d];
            if (index != -1)
                followLayers[i].SetState(index);
        }
        if (lastTransition != null)
            lastTransition.Halt();
        StartFirstTransition(ref lastTransition, GetStateTransitions(d));
    }

    // A column (a state's, or the pointer over or pressed) shows its layers
    // outright, not under the button's hidden flag as a state change does
    // through ShowLayerLook.
    public void SetLayerColumn(int column)
    {
        if (column == lastLayerColumn)
            return;
        lastLayerColumn = column;
        for (int i = 0; i < LayerRows; ++i)
        {
            SpriteRoot layer = followLayers[i];
            if (layer == null || column < 0 || column >= layerStateIndex.GetLength(1))
                continue;
            int index = layerStateIndex[i, column];
            if (index == -1)
            {
                layer.SetHidden(true);
            }
            else
            {
                layer.SetHidden(false);
                layer.SetState(index);
            }
        }
    }

    // Rows of the layer table that have a layer; none before "Start".
    private int LayerRows
    {
        get { return Math.Min(followLayers.Length, layerStateIndex.GetLength(0)); }
    }

    // The state's one transition started as the last; both button families
    // start it so, after halting the one before (whose end may change the
    // state: the group is looked up after the halt).
    internal static void StartFirstTransition(ref KitTransition last, KitTransitionGroup state)
    {
        last = FirstTransitionOf(state);
        if (last != null)
            last.Start();
    }

    // A state's one transition (the first of its group); none for a state
    // without.
    internal static KitTransition FirstTransitionOf(KitTransitionGroup group)
    {
        if (group == null || group.memberTransitions == null || group.memberTransitions.Length == 0)
            return null;
        return group.memberTransitions[0];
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

    public override SpriteStateDef[] StateDefs
    {
        get { return stateDefs; }
        set { stateDefs = value; }
    }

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

    public override SpriteStateDef DefaultState
    {
        get { return stateDefs[startState]; }
    }

    public override SpriteFrameInfo DefaultFrame
    {
        get { return FirstFrameOf(DefaultState); }
    }

    // The start state's first frame is the static frame.
    protected override int StaticFrameState
    {
        get { return startState; }
    }

    // ---- Life cycle

    // The start shows a state, so a managed button's clips come first.
    public override void Awake()
    {
        BuildManagedStateClips();
        base.Awake();
        currentState = startState;
    }

    public override void Start()
    {
        if (started)
            return;
        base.Start();
        layers = new SpriteRoot[][] { followLayers };
        if (Application.isPlaying)
        {
            ReadLayerStates();
            if (collider == null)
                CreateCollider();
            if (stateDefs.Length < 2)
            {
                // Nothing to step through: the first state only.
                Debug.LogError(string.Format(SpriteUIConstants.MultiStateTooFewStatesError, name));
                ShowStateFrames(0);
            }
            else
            {
                SelectState(currentState, true);
            }
        }
        ReHideManaged();
    }

    private void ReadLayerStates()
    {
        int n = stateDefs.Length;
        layerStateIndex = new int[followLayers.Length, n + 3];
        overColumn = n + 1;
        pressedColumn = n + 2;
        for (int i = 0; i < n; ++i)
        {
            KitTransition first = FirstTransitionOf(GetStateTransitions(i));
            if (first != null)
                first.primarySubject = gameObject;
            for (int j = 0; j < followLayers.Length; ++j)
            {
                SpriteRoot layer = followLayers[j];
                if (layer == null)
                {
                    Debug.LogError(string.Format(SpriteUIConstants.MissingLayerError, name, 0, j));
                    continue;
                }
                int index = stateDefs[i] == null ? -1 : layer.GetStateIndex(stateDefs[i].name);
                layerStateIndex[j, i] = index;
                if (index == -1)
                {
                    layer.SetHidden(true);
                }
                else
                {
                    layer.SetState(index);
                    if (first != null)
                        first.AddSubject(layer.gameObject);
                }
            }
            if (textObject != null && first != null)
                first.AddSubject(textObject.gameObject);
        }
        for (int j = 0; j < followLayers.Length; ++j)
        {
            SpriteRoot layer = followLayers[j];
            if (layer == null)
                continue;
            layerStateIndex[j, overColumn] = layer.GetStateIndex(SpriteUIConstants.ButtonStateNames[1]);
            layerStateIndex[j, pressedColumn] = layer.GetStateIndex(SpriteUIConstants.ButtonStateNames[2]);
        }
    }

    public override void OnEnable()
    {
        base.OnEnable();
        if (changedWhileInactive)
        {
            SelectState(currentState);
            changedWhileInactive = false;
        }
    }

    // ---- Input

    // The chosen event steps the state on; the layers show the pointer over
    // and pressed unless told not to.
    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (!TakesPointer(ref pointer))
            return;
        if (pointer.eventKind == invokeOnEvent)
        {
            AdvanceState();
            ControlRules.Click(clickSound, invokeTarget, invokeMethodName, invokeDelay);
        }
        int look = ControlRules.LayerLookFor(ref pointer, collider, layersIgnorePointer, overColumn, pressedColumn,
                                             currentState);
        if (look != -1)
            SetLayerColumn(look);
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
        var source = s as UIMultiStateButton;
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
