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
        var owner = new GameObject(name);
        owner.transform.position = position;
        owner.transform.rotation = rotation;
        return (UIMultiStateButton)owner.AddComponent(typeof(UIMultiStateButton));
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
        PlayOwnState(currentState);
        ApplyStateCaption(currentState);
        FitCollider();
        SetLayerColumn(currentState);
        // The layer's look for the state, under the button's hidden flag.
        for (int i = 0; i < LayerRows; ++i)
        {
            SpriteRoot layer = followLayers[i];
            if (layer == null)
                continue;
            int index2 = layerStateIndex[i, currentState];
            if (index2 == -1)
            {
                layer.SetHidden(true);
            }
            else
            {
                layer.SetHidden(hidden);
                layer.SetState(index2);
            }
        }
        if (lastTransition != null)
            lastTransition.Halt();
        if (!suppressTransition)
            StartFirstTransition(currentState);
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
        PlayOwnState(d);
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
        StartFirstTransition(d);
    }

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

    // A state without frames has nothing to show.
    private void PlayOwnState(int state)
    {
        if (clips != null && state >= 0 && state < clips.Length && clips[state] != null &&
            clips[state].FrameCount > 0)
            SetState(state);
    }

    private void StartFirstTransition(int state)
    {
        KitTransitionGroup group = GetStateTransitions(state);
        if (group == null || group.memberTransitions == null || group.memberTransitions.Length == 0)
        {
            lastTransition = null;
            return;
        }
        lastTransition = group.memberTransitions[0];
        lastTransition.Start();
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

    public override KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        if (stateTransitions == null || stateIndex < 0 || stateIndex >= stateTransitions.Length)
            return null;
        return stateTransitions[stateIndex];
    }

    public override string GetStateCaption(int stateIndex)
    {
        return stateCaptions[stateIndex];
    }

    public override void SetStateCaption(int stateIndex, string label)
    {
        stateCaptions[stateIndex] = label;
        if (stateIndex == currentState)
            ApplyStateCaption(stateIndex);
    }

    public override void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor)
    {
        if (editor != null)
            invokeTarget = editor.RemapTarget(invokeTarget, ref invokeMethodName);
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
        get
        {
            SpriteStateDef state = stateDefs[startState];
            if (state == null || state.frameInfos == null || state.frameInfos.Length == 0)
                return null;
            return state.frameInfos[0];
        }
    }

    // The start state's first frame is the static frame.
    public override void ResetUVRectFromFrame()
    {
        if (stateDefs != null && startState >= 0 && startState <= stateDefs.Length - 1 &&
            stateDefs[startState] != null && stateDefs[startState].frameInfos != null &&
            stateDefs[startState].frameInfos.Length > 0)
            frameInfo = stateDefs[startState].frameInfos[0].ToFrame();
        shownUVRect = frameInfo.uvRect;
    }

    // ---- Life cycle

    // A managed sprite starts inside its own wake, before the base builds
    // its clips; the start shows a state, so the clips come first.
    public override void Awake()
    {
        if (managed && stateDefs != null)
        {
            clips = new SpriteAnimClip[stateDefs.Length];
            for (int i = 0; i < clips.Length; ++i)
            {
                clips[i] = new SpriteAnimClip();
                clips[i].BuildFrom(stateDefs[i], i);
                clips[i].listIndex = i;
            }
        }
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
                PlayOwnState(0);
            }
            else
            {
                SelectState(currentState, true);
            }
        }
        // The batcher keeps a hidden managed quad shown until told again.
        if (managed && hidden)
            SetHidden(true);
    }

    private void ReadLayerStates()
    {
        int n = stateDefs.Length;
        layerStateIndex = new int[followLayers.Length, n + 3];
        overColumn = n + 1;
        pressedColumn = n + 2;
        for (int i = 0; i < n; ++i)
        {
            KitTransitionGroup group = GetStateTransitions(i);
            KitTransition first = group != null && group.memberTransitions != null && group.memberTransitions.Length > 0
                                      ? group.memberTransitions[0]
                                      : null;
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

        if (pointer.eventKind == invokeOnEvent)
        {
            AdvanceState();
            if (clickSound != null)
                clickSound.PlayOneShot(clickSound.clip);
            if (invokeTarget != null)
                invokeTarget.Invoke(invokeMethodName, invokeDelay);
        }

        switch (pointer.eventKind)
        {
            case POINTER_INFO.EVENT.Press:
            case POINTER_INFO.EVENT.Drag:
                if (!layersIgnorePointer)
                    SetLayerColumn(pressedColumn);
                break;
            case POINTER_INFO.EVENT.Move:
                if (!layersIgnorePointer)
                    SetLayerColumn(overColumn);
                break;
            case POINTER_INFO.EVENT.Release:
            case POINTER_INFO.EVENT.Tap:
                if (pointer.pointerKind != POINTER_INFO.DEVICE.TOUCH && collider != null &&
                    pointer.hit.collider == collider && !layersIgnorePointer)
                    SetLayerColumn(overColumn);
                else
                    SetLayerColumn(currentState);
                break;
            case POINTER_INFO.EVENT.MoveOutside:
            case POINTER_INFO.EVENT.ReleaseOutside:
                SetLayerColumn(currentState);
                break;
        }

        base.HandlePointer(ref pointer);
    }

    // ---- Label

    // A label made now joins every transition of every state.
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
        {
            invokeTarget = source.invokeTarget;
            invokeMethodName = source.invokeMethodName;
            invokeOnEvent = source.invokeOnEvent;
            invokeDelay = source.invokeDelay;
        }
        if ((mask & ControlCopyMask.Audio) != 0)
            clickSound = source.clickSound;
    }
}
