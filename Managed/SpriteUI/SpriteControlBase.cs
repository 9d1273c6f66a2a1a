using System;
using VeltoEngine;
using Object = VeltoEngine.Object;

// The base of every control that is itself a sprite: its state frames are
// the animated sprite's clips. It adds an optional label made on demand,
// extra layer sprites drawn with it, a box collider fitted to sprite and
// label for the UI manager's casts, clipping and trimming handed on to label
// and layers, a container, listener lists, the drag-and-drop settings with
// the state that does the dragging, and the flag-driven copy of a control.
public abstract class SpriteControlBase : AnimatedSprite, IUIObject, IDragAndDrop, IAppDataHolder, IControlSetup
{
    // The label text as the label last accepted it.
    public string text;
    public SpriteText textObject;
    internal object userObject;
    // Groups of extra sprites drawn with the control, given by the concrete
    // control; any group or entry may be missing.
    protected internal SpriteRoot[][] layers;
    internal IUIObjectGroup container;
    internal UIInputDelegate pointerListenerList;
    internal UIValueChangedDelegate changeListenerList;
    internal KitDragDropState dragDropState = new KitDragDropState();
    // No render camera was assigned: the UI manager's first camera is taken.
    internal bool useManagerCamera;
    public float textOffsetZ = -0.1f;
    // The collider also encloses the label.
    public bool includeCaptionInCollider = true;
    public int textAnchor = (int)SpriteText.AnchorPoint.Center;
    public int textAlignment = (int)SpriteText.LineAlignment.AlignCenter;
    public bool releasePointersWhenOff;
    // The object had a collider before the control woke: it is never fitted.
    internal bool keepOwnCollider;
    // The box's size while the control is hidden.
    internal Vector3 savedColliderSize;
    internal Vector2 upperLeftBound;
    internal Vector2 lowerRightBound;
    public bool acceptsInput = true;
    public bool canDrag;
    public int dropLayers = -1;
    // The three drag settings below take the UI manager's defaults at
    // "Start" while they hold these sentinels.
    public float liftDistance = float.NaN;
    public int returnEasing = -1;
    public float returnDuration = -1f;

    // ---- What each concrete control supplies

    public abstract KitTransitionGroup[] StateTransitions { get; set; }

    public virtual ControlStateInfo GetStateInfo(int stateIndex)
    {
        var info = new ControlStateInfo();
        info.stateDef = StateDefs[stateIndex];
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

    // The group of StateTransitions at that index, none outside it: what
    // every control with per-state groups answers.
    public virtual KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        return ControlTransitions.At(StateTransitions, stateIndex);
    }

    public virtual string[] EnumStateNames()
    {
        SpriteStateDef[] defs = StateDefs ?? new SpriteStateDef[0];
        var names = new string[defs.Length];
        for (int i = 0; i < names.Length; ++i)
            names[i] = defs[i] == null ? null : defs[i].name;
        return names;
    }

    // Editing tools' hooks; the controls that call a method by name re-point
    // their target through the editor.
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

    // Whether a copy from this control replaces the copier's transition
    // groups with new ones rather than copying settings group by group.
    protected internal virtual bool CopiesTransitionsWhole
    {
        get { return false; }
    }

    // ---- Input

    // The base hands the pointer on to the container, marked as passed on.
    public virtual void HandlePointer(ref POINTER_INFO pointer)
    {
        ControlRules.PassToGroup(container, ref pointer);
    }

    // Whether a control that takes no pointer now refuses it: by default
    // while input is off or the control is hidden.
    protected virtual bool RefusesPointer
    {
        get { return !acceptsInput || hidden; }
    }

    // Whether the concrete control's own handling takes the pointer: not
    // once destroyed, and only while it does not refuse it, before and
    // after its pointer listeners heard it. A refused pointer goes on to
    // the container alone.
    protected bool TakesPointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return false;
        if (!RefusesPointer && pointerListenerList != null)
            pointerListenerList(ref pointer);
        if (!RefusesPointer)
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

    public virtual IUIObjectGroup Group
    {
        get { return container; }
        set
        {
            if (value != container)
            {
                if (container != null)
                    MoveParts(container, false);
                if (value != null)
                    MoveParts(value, true);
            }
            if (container != null)
                MoveOwnedObjects(container, false);
            if (value != null)
                MoveOwnedObjects(value, true);
            container = value;
        }
    }

    private void MoveParts(IUIObjectGroup group, bool add)
    {
        for (int i = 0; i < PartCount; ++i)
        {
            SpriteRoot part = PartAt(i);
            if (part == null)
                continue;
            if (add)
                group.AddMember(part.gameObject);
            else
                group.RemoveMember(part.gameObject);
        }
    }

    // The layer sprites, then the label; never the control's own object.
    private void MoveOwnedObjects(IUIObjectGroup group, bool add)
    {
        if (layers != null)
        {
            foreach (SpriteRoot[] set in layers)
            {
                if (set == null)
                    continue;
                foreach (SpriteRoot layer in set)
                {
                    if (layer == null)
                        continue;
                    if (add)
                        group.AddMember(layer.gameObject);
                    else
                        group.RemoveMember(layer.gameObject);
                }
            }
        }
        if (textObject != null)
        {
            if (add)
                group.AddMember(textObject.gameObject);
            else
                group.RemoveMember(textObject.gameObject);
        }
    }

    // Joins `cont` only when it is an ancestor with no other container
    // between.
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

    // The label of a sprite control also keeps across levels as the control
    // does and draws through the control's camera.
    private bool MakeLabel()
    {
        textObject = ControlRules.MakeLabel(this, textOffsetZ, textAnchor, textAlignment);
        if (textObject == null)
            return false;
        textObject.SetPersistent(keepAcrossLevels);
        textObject.SetCamera(renderCamera);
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

    // ---- Life cycle

    public override void InitGeometry()
    {
        useManagerCamera = renderCamera == null;
        base.InitGeometry();
    }

    public override void Awake()
    {
        base.Awake();
        if (dragDropState != null)
            dragDropState.host = this;
        else
            dragDropState = new KitDragDropState(this);
        if (collider != null)
            keepOwnCollider = true;
        InitGeometry();
        AddSizeChangedCallback(SizeChanged);
    }

    public override void Start()
    {
        base.Start();
        if (UIManager.HasInstance)
        {
            UIManager manager = UIManager.Instance;
            if (useManagerCamera && manager.uiCameraList != null && manager.uiCameraList.Length > 0 &&
                manager.uiCameraList[0] != null)
                SetCamera(manager.uiCameraList[0].camera);
            if (Application.isPlaying)
                ControlRules.TakeDragDefaults(manager, ref returnEasing, ref returnDuration, ref liftDistance);
        }
        if (textObject != null)
        {
            textObject.SetPersistent(keepAcrossLevels);
            textObject.ownerControl = this;
        }
    }

    public override void OnEnable()
    {
        base.OnEnable();
        // A slot filled again while disabled shows until told otherwise.
        SpriteBatchSlot slot = geometry as SpriteBatchSlot;
        if (managed && slot != null && hidden)
            slot.SetHidden(true);
    }

    public override void OnDisable()
    {
        base.OnDisable();
        ControlRules.StopWhenOff(this, releasePointersWhenOff);
    }

    // Settings are checked only by editing tools, which this runtime has
    // not; while playing there is nothing to check.
    public override void CheckInspectorChanges()
    {
    }

    // ---- Camera, clipping and trimming

    public override void SetCamera(Camera c)
    {
        base.SetCamera(c);
        if (textObject != null)
            textObject.SetCamera(c);
        if (matchScreenPixels)
            FitCollider();
    }

    public override Camera RenderCamera
    {
        get { return base.RenderCamera; }
        set
        {
            base.RenderCamera = value;
            if (textObject != null)
                textObject.RenderCamera = value;
        }
    }

    public override bool Clipped
    {
        get { return base.Clipped; }
        set
        {
            if (clipExempt)
                return;
            base.Clipped = value;
            if (textObject != null)
                textObject.Clipped = value;
            ForEachLayer(s => s.Clipped = value);
            FitCollider();
            for (int i = 0; i < PartCount; ++i)
                if (PartAt(i) != null)
                    PartAt(i).Clipped = value;
        }
    }

    public override Rect3D ClippingRect
    {
        get { return base.ClippingRect; }
        set
        {
            if (clipExempt)
                return;
            base.ClippingRect = value;
            if (textObject != null)
                textObject.ClippingRect = value;
            ForEachLayer(s => s.ClippingRect = value);
            FitCollider();
            for (int i = 0; i < PartCount; ++i)
                if (PartAt(i) != null)
                    PartAt(i).ClippingRect = value;
        }
    }

    public override void Unclip()
    {
        if (clipExempt)
            return;
        base.Unclip();
        if (textObject != null)
            textObject.Unclip();
        ForEachLayer(s => s.Unclip());
        FitCollider();
        for (int i = 0; i < PartCount; ++i)
            if (PartAt(i) != null)
                PartAt(i).Unclip();
    }

    // Trims reach the layers, not the label. They run every frame while a
    // progress bar moves, so they walk the layers without a closure.
    private enum TrimSide
    {
        Right,
        Left,
        Top,
        Bottom,
    }

    public override void TrimRight(float kept)
    {
        base.TrimRight(kept);
        TrimLayers(TrimSide.Right, kept);
    }

    public override void TrimLeft(float kept)
    {
        base.TrimLeft(kept);
        TrimLayers(TrimSide.Left, kept);
    }

    public override void TrimTop(float kept)
    {
        base.TrimTop(kept);
        TrimLayers(TrimSide.Top, kept);
    }

    public override void TrimBottom(float kept)
    {
        base.TrimBottom(kept);
        TrimLayers(TrimSide.Bottom, kept);
    }

    public override void ClearTrim()
    {
        base.ClearTrim();
        ForEachLayer(s => s.ClearTrim());
    }

    private void TrimLayers(TrimSide side, float kept)
    {
        if (layers == null)
            return;
        foreach (SpriteRoot[] set in layers)
        {
            if (set == null)
                continue;
            foreach (SpriteRoot layer in set)
            {
                if (layer == null)
                    continue;
                switch (side)
                {
                case TrimSide.Right:
                    layer.TrimRight(kept);
                    break;
                case TrimSide.Left:
                    layer.TrimLeft(kept);
                    break;
                case TrimSide.Top:
                    layer.TrimTop(kept);
                    break;
                case TrimSide.Bottom:
                    layer.TrimBottom(kept);
                    break;
                }
            }
        }
    }

    // Every existing sprite of every existing group, in order.
    private void ForEachLayer(Action<SpriteRoot> apply)
    {
        if (layers == null)
            return;
        foreach (SpriteRoot[] set in layers)
        {
            if (set == null)
                continue;
            foreach (SpriteRoot layer in set)
            {
                if (layer != null)
                    apply(layer);
            }
        }
    }

    // ---- State frames

    // A managed sprite starts inside its own wake, before the base builds
    // its clips; a control whose start shows a state builds them from its
    // state definitions first.
    protected void BuildStateClips(SpriteStateDef[] defs)
    {
        clips = new SpriteAnimClip[defs.Length];
        for (int i = 0; i < clips.Length; ++i)
        {
            clips[i] = new SpriteAnimClip();
            clips[i].BuildFrom(defs[i], i);
            clips[i].listIndex = i;
        }
    }

    // The first frame of `state`; none for a state without frames.
    protected static SpriteFrameInfo FirstFrameOf(SpriteStateDef state)
    {
        return HasFrames(state) ? state.frameInfos[0] : null;
    }

    // A managed control whose start shows a state builds its clips before
    // it wakes: it starts inside its own wake.
    protected void BuildManagedStateClips()
    {
        SpriteStateDef[] defs = StateDefs;
        if (managed && defs != null)
            BuildStateClips(defs);
    }

    // The first frame of `state` (when it has one) as the static frame.
    protected void TakeStaticFrame(SpriteStateDef state)
    {
        if (HasFrames(state))
            frameInfo = state.frameInfos[0].ToFrame();
        shownUVRect = frameInfo.uvRect;
    }

    // The first frame of the state at that index as the static frame; an
    // index without a state keeps the frame as it is.
    protected void TakeStaticFrame(int stateIndex)
    {
        SpriteStateDef[] defs = StateDefs;
        TakeStaticFrame(defs != null && stateIndex >= 0 && stateIndex < defs.Length ? defs[stateIndex] : null);
    }

    // The state whose first frame is the control's static frame.
    protected virtual int StaticFrameState
    {
        get { return 0; }
    }

    public override void ResetUVRectFromFrame()
    {
        TakeStaticFrame(StaticFrameState);
    }

    // Shows the state's frames; a state without frames has nothing to show.
    protected void ShowStateFrames(int state)
    {
        if (clips != null && state >= 0 && state < clips.Length && clips[state] != null &&
            clips[state].FrameCount > 0)
            SetState(state);
    }

    // A layer sprite showing its state `index` under the control's hidden
    // flag; a layer without that state (-1) is hidden.
    protected void ShowLayerLook(SpriteRoot layer, int index)
    {
        if (index == -1)
        {
            layer.SetHidden(true);
            return;
        }
        layer.SetHidden(hidden);
        layer.SetState(index);
    }

    // The batcher keeps a hidden managed quad shown until told again.
    protected void ReHideManaged()
    {
        if (managed && hidden)
            SetHidden(true);
    }

    // Each layer of `set` set to its state of that name, when it has one;
    // a hole is reported once (naming the group and the place) and passed
    // over from then on. The index of each layer's state, -1 for none.
    protected int[] ReadLayerStates(SpriteRoot[] set, int group, string stateName)
    {
        var indexes = new int[set.Length];
        for (int i = 0; i < set.Length; ++i)
        {
            if (set[i] == null)
            {
                Debug.LogError(string.Format(SpriteUIConstants.MissingLayerError, name, group, i));
                indexes[i] = -1;
                continue;
            }
            indexes[i] = set[i].GetStateIndex(stateName);
            if (indexes[i] != -1)
                set[i].SetState(indexes[i]);
        }
        return indexes;
    }

    // ---- Part sprites

    // The sprites the control made of itself at "Start" (a meter's
    // remainder, a slider's empty bar and knob), in order: they are hidden,
    // tinted and clipped with the control, after its label and layers, and
    // are members of its container too. None by default.
    protected virtual int PartCount
    {
        get { return 0; }
    }

    protected virtual SpriteRoot PartAt(int index)
    {
        return null;
    }

    // The object of a part sprite: named after the control with `suffix`,
    // a child at `localPosition`, unturned and unscaled, on its layer.
    protected GameObject MakePartObject(string suffix, Vector3 localPosition)
    {
        var owner = new GameObject(name + suffix);
        Transform t = owner.transform;
        t.parent = transform;
        t.localPosition = localPosition;
        t.localRotation = Quaternion.identity;
        t.localScale = Vector3.one;
        owner.layer = gameObject.layer;
        return owner;
    }

    // A state definition with at least one frame.
    protected static bool HasFrames(SpriteStateDef state)
    {
        return state != null && state.frameInfos != null && state.frameInfos.Length > 0;
    }

    // A second sprite drawn as this control draws and lying exactly on it
    // (the meter's remainder, the slider's empty bar), on a part object named
    // with `suffix`: its plane, sizing, persistence, clipping, inset, tint,
    // anchor and size, the same material or a slot of the same batcher on the
    // same layer (a managed control without one logs `withoutBatcherError`
    // with its name), and the frames of `states[1]`.
    protected AtlasSprite MakeMatchingPart(string suffix, SpriteStateDef[] states, string withoutBatcherError)
    {
        GameObject owner = MakePartObject(suffix, Vector3.zero);
        var part = (AtlasSprite)owner.AddComponent(typeof(AtlasSprite));
        part.facePlane = facePlane;
        part.resizeWithFrame = resizeWithFrame;
        part.matchScreenPixels = matchScreenPixels;
        part.keepAcrossLevels = keepAcrossLevels;
        part.clipExempt = clipExempt;
        part.uvInsetPixels = uvInsetPixels;

        if (!managed)
        {
            Renderer mine = renderer;
            Renderer theirs = part.renderer;
            if (mine != null && theirs != null)
                theirs.sharedMaterial = mine.sharedMaterial;
        }
        else if (batcher != null)
        {
            part.Managed = true;
            batcher.AddSprite(part);
            part.SetDrawLayer(batchLayer);
        }
        else
        {
            Debug.LogError(string.Format(withoutBatcherError, name));
        }

        part.tintColor = tintColor;
        part.SetAnchor((int)anchorMode);
        part.InitSize(width, height, geometry == null ? null : geometry.Material);

        if (states != null && states.Length > 1 && HasFrames(states[1]))
        {
            var clip = new SpriteAnimClip();
            clip.BuildFrom(states[1], 0);
            part.clips = new[] { clip };
            part.PlayAnimationByIndex(0, 0);
        }

        part.renderCamera = renderCamera;
        part.SetHidden(hidden);
        return part;
    }

    // ---- Hiding

    public override void SetHidden(bool hide)
    {
        if (!started)
            Start();
        BoxCollider box = collider as BoxCollider;
        if (!hidden && hide)
        {
            if (box != null && Application.isPlaying)
            {
                savedColliderSize = box.size;
                box.size = Vector3.zero;
            }
        }
        else if (hidden && !hide)
        {
            if (box != null)
                box.size = savedColliderSize;
        }
        base.SetHidden(hide);
        ForEachLayer(s => s.SetHidden(hide));
        if (textObject != null)
            textObject.SetHidden(hide);
        if (!hide)
            FitCollider();
        for (int i = 0; i < PartCount; ++i)
            if (PartAt(i) != null)
                PartAt(i).SetHidden(hide);
    }

    public override void SetColor(Color c)
    {
        base.SetColor(c);
        for (int i = 0; i < PartCount; ++i)
            if (PartAt(i) != null)
                PartAt(i).SetColor(c);
    }

    // ---- Collider and extents

    public virtual void CreateCollider()
    {
        if (keepOwnCollider || !Application.isPlaying || !started)
            return;
        var box = (BoxCollider)gameObject.AddComponent(typeof(BoxCollider));
        box.isTrigger = true;
        if (hidden)
            box.size = Vector3.zero;
        else
            FitCollider();
    }

    // The quad, widened by the label when it is to be included.
    public virtual void FitCollider()
    {
        if (destroyed || geometry == null || keepOwnCollider || hidden)
            return;
        BoxCollider box = collider as BoxCollider;
        if (box == null)
            return;
        Vector3[] quad = geometry.Vertices;
        Vector3 lo = quad[1];
        Vector3 hi = quad[3];
        if (includeCaptionInCollider && textObject != null)
        {
            Vector3 tl = ToLocal(textObject.transform, textObject.cornerTL);
            Vector3 br = ToLocal(textObject.transform, textObject.cornerBR);
            // A label without extent leaves the box as it is.
            if (br.x - tl.x > 0f && tl.y - br.y > 0f)
            {
                lo.x = Mathf.Min(lo.x, tl.x);
                lo.y = Mathf.Min(lo.y, br.y);
                hi.x = Mathf.Max(hi.x, br.x);
                hi.y = Mathf.Max(hi.y, tl.y);
            }
        }
        Vector3 size = hi - lo;
        box.size = size;
        box.center = lo + size * 0.5f;
        box.isTrigger = true;
    }

    private void SizeChanged(float w, float h, SpriteRoot sprite)
    {
        FitCollider();
    }

    // A point of another object's local space in the control's.
    private Vector3 ToLocal(Transform from, Vector3 point)
    {
        Vector3 world = from.localToWorldMatrix.MultiplyPoint3x4(point);
        return transform.worldToLocalMatrix.MultiplyPoint3x4(world);
    }

    public Vector2 UpperLeftBound
    {
        get { return upperLeftBound; }
    }

    public Vector2 LowerRightBound
    {
        get { return lowerRightBound; }
    }

    // The sprite's unclipped corners, widened by the label and by the layers
    // that are shown on active objects.
    public virtual void ComputeOuterBounds()
    {
        if (destroyed)
            return;
        if (!started)
            Start();
        upperLeftBound = new Vector2(unclippedTL.x, unclippedTL.y);
        lowerRightBound = new Vector2(unclippedBR.x, unclippedBR.y);
        if (textObject != null)
            Widen(textObject.transform, textObject.UpperLeftCorner, textObject.LowerRightCorner);
        ForEachLayer(s => {
            if (!s.Hidden && s.gameObject.active)
                Widen(s.transform, s.UpperLeftCorner, s.LowerRightCorner);
        });
    }

    private void Widen(Transform from, Vector3 upperLeft, Vector3 lowerRight)
    {
        Vector3 tl = ToLocal(from, upperLeft);
        Vector3 br = ToLocal(from, lowerRight);
        upperLeftBound.x = Mathf.Min(upperLeftBound.x, tl.x);
        upperLeftBound.y = Mathf.Max(upperLeftBound.y, tl.y);
        lowerRightBound.x = Mathf.Max(lowerRightBound.x, br.x);
        lowerRightBound.y = Mathf.Min(lowerRightBound.y, br.y);
    }

    // ---- Copy

    public override void CopyFrom(SpriteRoot s)
    {
        CopyControl(s, ControlCopyMask.Everything);
    }

    void IControlSetup.Copy(IControlSetup source)
    {
        SpriteControlBase control = source as SpriteControlBase;
        if (control != null)
            CopyFrom(control);
    }

    void IControlSetup.CopyControl(IControlSetup source, ControlCopyMask mask)
    {
        SpriteControlBase control = source as SpriteControlBase;
        if (control != null)
            CopyControl(control, mask);
    }

    private static bool Has(ControlCopyMask mask, ControlCopyMask bit)
    {
        return (mask & bit) != 0;
    }

    // Concrete controls run this first, then copy their own fields under
    // the same bits.
    public virtual void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        bool playing = Application.isPlaying;
        if (Has(mask, ControlCopyMask.Looks))
        {
            if (playing && s.Started)
                base.CopyFrom(s);
            else
                CopyAll(s);
            if (!(s is SpriteControlBase))
            {
                if (matchScreenPixels || resizeWithFrame)
                    FitSizeToFrame();
                else
                    SetSize(s.width, s.height);
                RefreshUVInset();
                return;
            }
        }
        // Only a control's settings go further; anything else is a misuse.
        var source = (SpriteControlBase)s;

        if (Has(mask, ControlCopyMask.StateTransitions))
            CopyTransitions(source, source.CopiesTransitionsWhole || !playing);

        if (Has(mask, ControlCopyMask.Caption))
        {
            if (textObject == null && source.textObject != null)
                textObject = CopyLabelObject(source.textObject, this, transform);
            if (textObject != null && source.textObject != null)
                textObject.CopyFrom(source.textObject);
            text = source.text;
            textOffsetZ = source.textOffsetZ;
            includeCaptionInCollider = source.includeCaptionInCollider;
        }

        if (Has(mask, ControlCopyMask.AppData))
            userObject = source.userObject;

        if (Has(mask, ControlCopyMask.Looks))
            CopyColliderLooks(source, playing);

        if (Has(mask, ControlCopyMask.DragAndDrop))
        {
            canDrag = source.canDrag;
            liftDistance = source.liftDistance;
            returnEasing = source.returnEasing;
            returnDuration = source.returnDuration;
        }

        if (Has(mask, ControlCopyMask.Options))
            releasePointersWhenOff = source.releasePointersWhenOff;

        if (Has(mask, ControlCopyMask.Callback))
        {
            changeListenerList = source.changeListenerList;
            pointerListenerList = source.pointerListenerList;
        }

        if (Has(mask, ControlCopyMask.Condition) || Has(mask, ControlCopyMask.Looks))
        {
            Group = source.container;
            if (playing)
            {
                InputEnabled = source.InputEnabled;
                SetHidden(source.hidden);
            }
            RestoreShownState(source);
        }
    }

    private void CopyTransitions(SpriteControlBase source, bool whole)
    {
        KitTransitionGroup[] theirs = source.StateTransitions;
        KitTransitionGroup[] mine = StateTransitions;
        if (whole)
        {
            if (theirs != null)
                StateTransitions = ControlTransitions.CloneAll(theirs);
        }
        else if (theirs != null && mine != null)
        {
            ControlTransitions.CopyEach(theirs, mine);
        }
    }

    // A copy of another control's label object under `parent`, placed as the
    // source sits under its own control. It becomes the copier's label: left
    // unrecorded, the next caption would build a second label over it.
    internal static SpriteText CopyLabelObject(SpriteText sourceLabel, object owner, Transform parent)
    {
        Transform from = sourceLabel.transform;
        var copy = (GameObject)Object.Instantiate(sourceLabel.gameObject);
        Transform t = copy.transform;
        t.parent = parent;
        t.localPosition = from.localPosition;
        t.localScale = from.localScale;
        t.localRotation = from.localRotation;
        var label = (SpriteText)copy.GetComponent(typeof(SpriteText));
        if (label != null)
            label.ownerControl = owner;
        return label;
    }

    private void CopyColliderLooks(SpriteControlBase source, bool playing)
    {
        Collider theirs = source.collider;
        Collider mine = collider;
        if (theirs != null)
        {
            if (mine != null && mine.GetType() != theirs.GetType())
                return;
            CopyColliderShape(theirs, mine, gameObject);
            return;
        }
        if (!playing)
            return;
        Vector3 size = new Vector3(source.width, source.height, 0.001f);
        Vector3 centre = source.GetQuadCenter();
        if (mine == null)
        {
            if (width == 0f || height == 0f || float.IsNaN(width) || float.IsNaN(height))
                return;
            var box = (BoxCollider)gameObject.AddComponent(typeof(BoxCollider));
            box.size = size;
            box.center = centre;
            box.isTrigger = true;
            return;
        }
        BoxCollider ownBox = mine as BoxCollider;
        if (ownBox != null)
        {
            ownBox.size = size;
            ownBox.center = centre;
            return;
        }
        SphereCollider sphere = mine as SphereCollider;
        if (sphere != null)
        {
            sphere.radius = Mathf.Max(source.width, source.height);
            sphere.center = centre;
        }
    }

    // The source collider's shape and trigger flag onto `mine`, which is of
    // the same class; a collider of that class is added to `owner` when
    // `mine` is none.
    internal static void CopyColliderShape(Collider theirs, Collider mine, GameObject owner)
    {
        if (theirs is BoxCollider)
        {
            var from = (BoxCollider)theirs;
            var to = (BoxCollider)(mine ?? owner.AddComponent(typeof(BoxCollider)));
            to.center = from.center;
            to.size = from.size;
            mine = to;
        }
        else if (theirs is SphereCollider)
        {
            var from = (SphereCollider)theirs;
            var to = (SphereCollider)(mine ?? owner.AddComponent(typeof(SphereCollider)));
            to.center = from.center;
            to.radius = from.radius;
            mine = to;
        }
        else if (theirs is CapsuleCollider)
        {
            var from = (CapsuleCollider)theirs;
            var to = (CapsuleCollider)(mine ?? owner.AddComponent(typeof(CapsuleCollider)));
            to.center = from.center;
            to.radius = from.radius;
            to.height = from.height;
            to.direction = from.direction;
            mine = to;
        }
        else if (theirs is MeshCollider)
        {
            var from = (MeshCollider)theirs;
            var to = (MeshCollider)(mine ?? owner.AddComponent(typeof(MeshCollider)));
            to.smoothSphereCollisions = from.smoothSphereCollisions;
            to.convex = from.convex;
            to.sharedMesh = from.sharedMesh;
            mine = to;
        }
        else
        {
            return;
        }
        mine.isTrigger = theirs.isTrigger;
    }

    // Shows the state again after a copy: a copy of the source's clip when
    // the control's own is none of its list, else its state, else state 0.
    private void RestoreShownState(SpriteControlBase source)
    {
        if (currentClip == null)
        {
            SetState(0);
            return;
        }
        if (currentClip.listIndex == -1)
        {
            if (source.currentClip != null)
                currentClip = source.currentClip.Duplicate();
            PlayAnimationFromStart(currentClip);
            return;
        }
        SetState(currentClip.listIndex);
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
