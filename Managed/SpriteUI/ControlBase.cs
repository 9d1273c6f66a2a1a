using VeltoEngine;

// The base of the controls drawn by the sprites and texts they are made of,
// not by a sprite of their own. It gives them the sprite controls' contract:
// a label made on demand, a container, listener lists, the drag-and-drop
// settings and state, a fitted collider and the copy of another control.
// Having no sprite, it has no layers, clipping or camera, and its states are
// only names.
public abstract class ControlBase : MonoBehaviour, IUIObject, IDragAndDrop, IAppDataHolder, IControlSetup
{
    public string text;
    public SpriteText textObject;
    internal object userObject;
    internal IUIObjectGroup container;
    internal UIInputDelegate pointerListenerList;
    internal UIValueChangedDelegate changeListenerList;
    internal KitDragDropState dragDropState = new KitDragDropState();
    public float textOffsetZ = -0.1f;
    // The collider also encloses the label.
    public bool includeCaptionInCollider;
    public int textAnchor = (int)SpriteText.AnchorPoint.Center;
    public int textAlignment = (int)SpriteText.LineAlignment.AlignCenter;
    internal bool destroyed;
    public bool releasePointersWhenOff;
    // The object had a collider before the control woke: it is never fitted.
    internal bool keepOwnCollider;
    public bool acceptsInput = true;
    public bool canDrag;
    public int dropLayers = -1;
    // The UI manager's defaults are taken at "Start" while these hold the
    // sentinels.
    public float liftDistance = float.NaN;
    public int returnEasing = -1;
    public float returnDuration = -1f;

    // ---- Edit time

    // What editing tools call by name on a scene being edited.
    public virtual void CheckInspectorChanges()
    {
        RefreshInEditor();
    }

    // Brings the label up to date with settings changed in an editor; the
    // running game never edits them.
    public virtual void RefreshInEditor()
    {
    }

    // ---- What each concrete control supplies

    public virtual ControlStateInfo GetStateInfo(int stateIndex)
    {
        var info = new ControlStateInfo();
        info.transitions = GetStateTransitions(stateIndex);
        info.label = GetStateCaption(stateIndex);
        return info;
    }

    public virtual void SetStateCaption(int stateIndex, string label)
    {
    }

    public virtual string GetStateCaption(int stateIndex)
    {
        return null;
    }

    public abstract KitTransitionGroup[] StateTransitions { get; set; }

    // The group of StateTransitions at that index, none outside it: what
    // every control with per-state groups answers.
    public virtual KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        return ControlTransitions.At(StateTransitions, stateIndex);
    }

    public virtual string[] EnumStateNames()
    {
        return StateNames;
    }

    public virtual void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor)
    {
    }

    public virtual object EditHookState(int stateIndex)
    {
        return null;
    }

    public virtual bool EditHookStates(int stateIndex, bool flag)
    {
        return false;
    }

    public abstract string[] StateNames { get; }

    // Whether a copy from this control replaces the copier's transition
    // groups with new ones rather than copying settings group by group.
    protected internal virtual bool CopiesTransitionsWhole
    {
        get { return false; }
    }

    // ---- Copy

    public virtual void CopyControl(IControlSetup s, ControlCopyMask mask)
    {
        ControlBase source = s as ControlBase;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.StateTransitions) != 0)
            CopyTransitions(source);
        if ((mask & ControlCopyMask.Caption) != 0)
        {
            if (textObject == null && source.textObject != null)
                textObject = SpriteControlBase.CopyLabelObject(source.textObject, this, transform);
            Caption = source.Caption;
        }
        if ((mask & ControlCopyMask.Looks) != 0)
        {
            Collider theirs = source.collider;
            Collider mine = collider;
            if (theirs != null && mine != null && theirs.GetType() == mine.GetType())
                SpriteControlBase.CopyColliderShape(theirs, mine, gameObject);
        }
        if ((mask & ControlCopyMask.Callback) != 0)
        {
            changeListenerList = source.changeListenerList;
            pointerListenerList = source.pointerListenerList;
        }
        if ((mask & ControlCopyMask.Condition) != 0)
        {
            Group = source.container;
            if (Application.isPlaying)
                InputEnabled = source.InputEnabled;
        }
    }

    private void CopyTransitions(ControlBase source)
    {
        KitTransitionGroup[] theirs = source.StateTransitions;
        KitTransitionGroup[] mine = StateTransitions;
        if (source.CopiesTransitionsWhole && theirs != null)
            StateTransitions = ControlTransitions.CloneAll(theirs);
        else if (theirs != null && mine != null)
            ControlTransitions.CopyEach(theirs, mine);
    }

    public virtual void Copy(IControlSetup source)
    {
        CopyControl(source, ControlCopyMask.Everything);
    }

    // ---- Life cycle

    public virtual void OnDestroy()
    {
        destroyed = true;
    }

    public virtual void OnDisable()
    {
        ControlRules.StopWhenOff(this, releasePointersWhenOff);
    }

    // The concrete controls show again a state changed while inactive.
    public virtual void OnEnable()
    {
    }

    public virtual void Awake()
    {
        if (collider != null)
            keepOwnCollider = true;
        if (dragDropState != null)
            dragDropState.host = this;
        else
            dragDropState = new KitDragDropState(this);
    }

    public virtual void Start()
    {
        if (textObject != null)
            textObject.ownerControl = this;
        if (UIManager.HasInstance && Application.isPlaying)
            ControlRules.TakeDragDefaults(UIManager.Instance, ref returnEasing, ref returnDuration, ref liftDistance);
    }

    // ---- Input

    // The base hands the pointer on to the container, marked as passed on.
    public virtual void HandlePointer(ref POINTER_INFO pointer)
    {
        ControlRules.PassToGroup(container, ref pointer);
    }

    // Whether the concrete control's own handling takes the pointer: not
    // once destroyed, and only while it takes input, before and after its
    // pointer listeners heard it. A refused pointer goes on to the
    // container alone. The sprite controls' rule, without the hidden flag.
    protected bool TakesPointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return false;
        if (acceptsInput && pointerListenerList != null)
            pointerListenerList(ref pointer);
        if (acceptsInput)
            return true;
        ControlRules.PassToGroup(container, ref pointer);
        return false;
    }

    public virtual void HandlePointer(POINTER_INFO pointer)
    {
        HandlePointer(ref pointer);
    }

    public virtual void RemoveChangeListener(UIValueChangedDelegate listener)
    {
        changeListenerList -= listener;
    }

    public virtual void AddChangeListener(UIValueChangedDelegate listener)
    {
        changeListenerList += listener;
    }

    public virtual void SetChangeListener(UIValueChangedDelegate listener)
    {
        changeListenerList = listener;
    }

    public virtual void RemovePointerListener(UIInputDelegate listener)
    {
        pointerListenerList -= listener;
    }

    public virtual void AddPointerListener(UIInputDelegate listener)
    {
        pointerListenerList += listener;
    }

    public virtual void SetPointerListener(UIInputDelegate listener)
    {
        pointerListenerList = listener;
    }

    public virtual bool TakeKeyFocus()
    {
        return false;
    }

    // Only the label moves between containers.
    public virtual IUIObjectGroup Group
    {
        get { return container; }
        set
        {
            if (container != null && textObject != null)
                container.RemoveMember(textObject.gameObject);
            if (value != null && textObject != null)
                value.AddMember(textObject.gameObject);
            container = value;
        }
    }

    public bool AskToJoinGroup(IUIObjectGroup cont)
    {
        if (!ControlRules.IsNearestGroup(transform, cont))
            return false;
        Group = cont;
        return true;
    }

    public IUIObject ResolveReceiver(ref POINTER_INFO pointer)
    {
        return this;
    }

    public virtual bool ReleasePointersWhenOff
    {
        get { return releasePointersWhenOff; }
        set { releasePointersWhenOff = value; }
    }

    public virtual bool InputEnabled
    {
        get { return acceptsInput; }
        set { acceptsInput = value; }
    }

    // ---- Collider

    public virtual void FitCollider()
    {
        if (keepOwnCollider)
            return;
        BoxCollider box = collider as BoxCollider;
        if (box == null)
            return;
        if (includeCaptionInCollider && textObject != null)
        {
            var bounds = new Bounds(box.center, box.size);
            Transform from = textObject.transform;
            Matrix4x4 toWorld = from.localToWorldMatrix;
            Matrix4x4 toLocal = transform.worldToLocalMatrix;
            Vector3 tl = toLocal.MultiplyPoint3x4(toWorld.MultiplyPoint3x4(textObject.cornerTL));
            Vector3 br = toLocal.MultiplyPoint3x4(toWorld.MultiplyPoint3x4(textObject.cornerBR));
            // Doubled: a box that encloses only the label ends exactly around
            // it in x and y once halved below.
            bounds.Encapsulate(tl * 2f);
            bounds.Encapsulate(br * 2f);
            box.size = bounds.extents;
            box.center = bounds.center * 0.5f;
        }
        box.isTrigger = true;
    }

    public virtual void CreateCollider()
    {
        if (keepOwnCollider)
            return;
        gameObject.AddComponent(typeof(BoxCollider));
        FitCollider();
    }

    // ---- Label

    public virtual bool IncludeCaptionInCollider
    {
        get { return includeCaptionInCollider; }
        set
        {
            includeCaptionInCollider = value;
            FitCollider();
        }
    }

    public virtual string Caption
    {
        get { return text; }
        set
        {
            text = value;
            bool had = textObject != null;
            if (!had)
            {
                // An empty text needs no label (a null one goes on).
                if (value == string.Empty)
                    return;
                if (!MakeLabel())
                    return;
            }
            textObject.Text = value;
            text = textObject.Text;
            if (includeCaptionInCollider)
                FitCollider();
            if (!had && Application.isPlaying)
                OnLabelMade(textObject.gameObject);
        }
    }

    // A label made while playing, after its first text: the controls whose
    // transitions move their label add it here. Nothing by default.
    protected virtual void OnLabelMade(GameObject label)
    {
    }

    // No camera and no persistence to hand on: the label starts as made.
    private bool MakeLabel()
    {
        textObject = ControlRules.MakeLabel(this, textOffsetZ, textAnchor, textAlignment);
        if (textObject == null)
            return false;
        textObject.Start();
        return true;
    }

    // The state's label, unless it says to keep the current one.
    public void ApplyStateCaption(int stateIndex)
    {
        ControlRules.ApplyStateCaption(this, textObject, stateIndex);
    }

    // Stores a state's label and shows it when that state is the current one.
    protected void StoreStateCaption(string[] labels, int stateIndex, string label, int currentState)
    {
        labels[stateIndex] = label;
        if (stateIndex == currentState)
            ApplyStateCaption(stateIndex);
    }

    // ---- Drag and drop

    public object AppData
    {
        get { return userObject; }
        set { userObject = value; }
    }

    public bool CanDrag
    {
        get { return canDrag; }
        set { canDrag = value; }
    }

    public int DropLayers
    {
        get { return dropLayers; }
        set { dropLayers = value; }
    }

    public bool DragActive
    {
        get { return dragDropState.DragActive; }
        set { dragDropState.DragActive = value; }
    }

    public GameObject TargetUnder
    {
        get { return dragDropState.TargetUnder; }
        set { dragDropState.TargetUnder = value; }
    }

    public bool DropAccepted
    {
        get { return dragDropState.DropAccepted; }
        set { dragDropState.DropAccepted = value; }
    }

    // A drag in progress jumps to the new lift at once.
    public float LiftDistance
    {
        get { return liftDistance; }
        set
        {
            liftDistance = value;
            POINTER_INFO holder;
            if (dragDropState.DragActive && UIManager.HasInstance && UIManager.Instance.FindPointerOf(this, out holder))
                dragDropState.FollowPointer(holder);
        }
    }

    public int ReturnEasing
    {
        get { return returnEasing; }
        set { returnEasing = value; }
    }

    public float ReturnDuration
    {
        get { return returnDuration; }
        set { returnDuration = value; }
    }

    public void FollowPointer(POINTER_INFO pointer)
    {
        dragDropState.FollowPointer(pointer);
    }

    public void AbortDrag()
    {
        dragDropState.AbortDrag();
    }

    public void HandleDragEvent(KitDragDropParams parms)
    {
        dragDropState.HandleDragEvent(parms);
    }

    public void AddDragListener(UIDragDropDelegate listener)
    {
        dragDropState.AddDragListener(listener);
    }

    public void RemoveDragListener(UIDragDropDelegate listener)
    {
        dragDropState.RemoveDragListener(listener);
    }

    public void SetDragListener(UIDragDropDelegate listener)
    {
        dragDropState.SetDragListener(listener);
    }

    public void DefaultPositionUpdater(POINTER_INFO pointer)
    {
        dragDropState.DefaultPositionUpdater(pointer);
    }

    public void SetPositionUpdater(KitDragDropState.PositionUpdater updater)
    {
        dragDropState.SetPositionUpdater(updater);
    }

    public bool AnimateCancel
    {
        get { return dragDropState.AnimateReturn; }
        set { dragDropState.AnimateReturn = value; }
    }

    public void ClearCancelling()
    {
        dragDropState.ResetReturn();
    }

    public void StartCancelTween()
    {
        dragDropState.StartReturnTween();
    }
}
