using VeltoEngine;

// A horizontal slider holding a value between 0 and 1. The control's own
// sprite is the bar; at "Start" it makes two parts on child objects: an
// empty bar of the same rectangle and a knob the pointer drags along the
// bar. The bar keeps the part left of the knob's centre and the empty bar
// the part right of it, so the pair reads as a filled gauge. Every change of
// the value calls a method by name on a target and tells the change
// listeners.
public class UIValueSlider : SpriteControlBase
{
    public MonoBehaviour invokeTarget;
    public string invokeMethodName = string.Empty;
    public AtlasSprite emptyBar;
    public UIValueSliderKnob dragKnob;
    // 0 the bar, 1 the empty bar, 2 to 4 the knob at rest, under the pointer
    // and pressed.
    public SpriteStateDef[] stateDefs = NewStateDefs();
    // The bar and the empty bar have no transitions; 2 to 4 are the knob's.
    public KitTransitionGroup[] stateTransitions = NewTransitions();
    public SpriteRoot[] fillLayers = new SpriteRoot[0];
    public SpriteRoot[] emptyBarLayers = new SpriteRoot[0];
    public SpriteRoot[] dragKnobLayers = new SpriteRoot[0];
    // Each layer's index of its layer state, or -1; made at "Start".
    public int[] fillLayerState;
    public int[] emptyBarLayerState;
    public float sliderValue;
    public float startValue;
    // From each end of the bar to the knob's centre at 0 and at 1, in the
    // bar's local units.
    public float dragKnobInset;
    public Vector3 dragKnobOffset = new Vector3(0f, 0f, -0.1f);
    public Vector2 dragKnobSize = Vector2.zero;
    public Vector2 dragKnobColliderScale = new Vector2(1f, 1f);
    // The inset and the knob's travel as fractions of the bar's width.
    public float insetFraction;
    public float travelFraction;
    // Cutting the fill resizes the bar, which would cut the fill again.
    private bool cuttingFill;

    private static SpriteStateDef[] NewStateDefs()
    {
        var defs = new SpriteStateDef[5];
        for (int i = 0; i < defs.Length; ++i)
            defs[i] = new SpriteStateDef(SpriteUIConstants.SliderStateNames[i]);
        return defs;
    }

    // A push button's first three groups (normal, over, pressed).
    private static KitTransitionGroup[] NewTransitions()
    {
        KitTransitionGroup[] button = UIPushButton.NewTransitionLayout();
        return new KitTransitionGroup[] { null, null, button[0], button[1], button[2] };
    }

    public static UIValueSlider CreateControl(string name, Vector3 position)
    {
        return CreateControl(name, position, Quaternion.identity);
    }

    public static UIValueSlider CreateControl(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIValueSlider>(name, position, rotation);
    }

    // ---- The value

    public float SliderValue
    {
        get { return sliderValue; }
        set
        {
            float was = sliderValue;
            sliderValue = Mathf.Clamp01(value);
            if (sliderValue != was)
                ApplySliderValue();
        }
    }

    public UIValueSliderKnob DragKnob
    {
        get { return dragKnob; }
    }

    // Before "Start" the value is only stored.
    public void ApplySliderValue()
    {
        if (dragKnob == null)
            return;
        UpdateFill(insetFraction + sliderValue * travelFraction);
        dragKnob.PlaceAtFraction(sliderValue);
        Report();
    }

    // The knob has moved itself; the value it reports is taken as it is.
    public void OnDragKnobMoved(UIValueSliderKnob knob, float newValue)
    {
        sliderValue = newValue;
        UpdateFill(insetFraction + newValue * travelFraction);
        Report();
    }

    private void Report()
    {
        ControlRules.Click(null, invokeTarget, invokeMethodName, 0f);
        if (changeListenerList != null)
            changeListenerList(this);
    }

    // The bar and its layers keep the left `fraction` of the width, the
    // empty bar and its layers the rest on the right. The bar's own cut
    // reaches every layer, so the empty-bar layers are cut last.
    public void UpdateFill(float fraction)
    {
        bool was = cuttingFill;
        cuttingFill = true;
        TrimRight(fraction);
        for (int i = 0; i < fillLayers.Length; ++i)
        {
            if (fillLayers[i] != null)
                fillLayers[i].TrimRight(fraction);
        }
        float rest = 1f - fraction;
        if (emptyBar != null)
            emptyBar.TrimLeft(rest);
        for (int i = 0; i < emptyBarLayers.Length; ++i)
        {
            if (emptyBarLayers[i] != null)
                emptyBarLayers[i].TrimLeft(rest);
        }
        cuttingFill = was;
    }

    // The knob's local position at value 0: the bar's left end moved right by
    // the inset, at the bar's vertical middle.
    public Vector3 DragKnobStartPosition()
    {
        Vector3 at = Vector3.zero;
        float w = width, h = height, m = dragKnobInset;
        switch (anchorMode)
        {
        case AnchorMode.TopLeft:
            at.x = m;
            at.y = -h / 2f;
            break;
        case AnchorMode.TopCenter:
            at.x = -w / 2f + m;
            at.y = -h / 2f;
            break;
        case AnchorMode.TopRight:
            at.x = -w + m;
            at.y = -h / 2f;
            break;
        case AnchorMode.CenterLeft:
            at.x = m;
            break;
        case AnchorMode.Center:
            at.x = -w / 2f + m;
            break;
        case AnchorMode.CenterRight:
            at.x = -w + m;
            break;
        case AnchorMode.BottomLeft:
            at.x = m;
            at.y = h / 2f;
            break;
        case AnchorMode.BottomCenter:
            at.x = -w / 2f + m;
            at.y = h / 2f;
            break;
        case AnchorMode.BottomRight:
            at.x = -w + m;
            at.y = h / 2f;
            break;
        case AnchorMode.FrameOffsets:
            at.x = -w / 2f + m;
            break;
        }
        return at;
    }

    // A bar of no width has no inset to speak of; an inset of half the width
    // or more leaves the knob no travel, and the fill point stays with it.
    private void ComputeFractions()
    {
        insetFraction = width == 0f ? 0f : dragKnobInset / width;
        travelFraction = TravelLength > 0f ? 1f - insetFraction * 2f : (width == 0f ? 1f : 0f);
    }

    private float TravelLength
    {
        get { return Mathf.Max(0f, width - 2f * dragKnobInset); }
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

    public override void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor)
    {
        ControlRules.RemapTarget(editor, ref invokeTarget, ref invokeMethodName);
    }

    // ---- Life cycle

    // "Start" shows state 0, so a managed slider's clips come first.
    public override void Awake()
    {
        BuildManagedStateClips();
        base.Awake();
        sliderValue = startValue;
    }

    public override void Start()
    {
        if (started)
            return;
        base.Start();
        layers = new SpriteRoot[][] { fillLayers, emptyBarLayers };
        if (Application.isPlaying)
        {
            ComputeFractions();
            fillLayerState = ReadLayerStates(fillLayers, 0, SpriteUIConstants.SliderFillLayerState);
            emptyBarLayerState = ReadLayerStates(emptyBarLayers, 1, SpriteUIConstants.SliderEmptyLayerState);
            MakeKnob();
            // The empty bar lies exactly on the bar and draws the way it does.
            emptyBar = MakeMatchingPart(SpriteUIConstants.SliderEmptyBarSuffix, stateDefs,
                                        SpriteUIConstants.SliderPartWithoutBatcherError);
            if (container != null)
            {
                container.AddMember(dragKnob.gameObject);
                container.AddMember(emptyBar.gameObject);
            }
            SetState(0);
            // -1 is never a stored value: the start value is always applied,
            // so the target and the listeners hear of it once.
            sliderValue = -1f;
            SliderValue = startValue;
        }
        ReHideManaged();
    }

    private void MakeKnob()
    {
        // The knob takes its travel start from where it wakes.
        GameObject owner = MakePartObject(SpriteUIConstants.SliderKnobSuffix, DragKnobStartPosition());
        UIValueSliderKnob knob = (UIValueSliderKnob)owner.AddComponent(typeof(UIValueSliderKnob));
        dragKnob = knob;

        knob.facePlane = facePlane;
        knob.SetLocalOffset(dragKnobOffset);
        knob.keepAcrossLevels = keepAcrossLevels;
        knob.uvInsetPixels = uvInsetPixels;

        // A batcher starts the sprites it takes in, so a batched knob joins
        // it only once it is set up (below).
        bool batchKnob = false;
        if (!managed)
        {
            Renderer mine = renderer;
            Renderer theirs = knob.renderer;
            if (knob.geometry is SpriteOwnMesh && mine != null && theirs != null)
                theirs.sharedMaterial = mine.sharedMaterial;
        }
        else if (batcher != null)
        {
            knob.Managed = true;
            batchKnob = true;
        }
        else
        {
            Debug.LogError(string.Format(SpriteUIConstants.SliderPartWithoutBatcherError, name));
        }

        knob.resizeWithFrame = resizeWithFrame;
        if (matchScreenPixels)
        {
            knob.matchScreenPixels = true;
        }
        else
        {
            // A knob waiting for its slot has no quad to size yet.
            knob.width = dragKnobSize.x;
            knob.height = dragKnobSize.y;
            knob.SetSize(dragKnobSize.x, dragKnobSize.y);
        }

        knob.clipExempt = clipExempt;
        knob.SetColor(tintColor);
        knob.SetColliderScale(dragKnobColliderScale);
        knob.OwnerSlider = this;
        knob.TravelLength = TravelLength;
        knob.SetPointerListener(pointerListenerList);

        for (int i = 0; i < 3; ++i)
            knob.stateTransitions[i] = stateTransitions[i + 2];
        knob.layerSprites = dragKnobLayers;
        foreach (SpriteRoot layer in dragKnobLayers)
        {
            if (layer != null)
                layer.transform.parent = owner.transform;
        }
        if (knob.clips == null || knob.clips.Length < 3)
            knob.clips = new SpriteAnimClip[3];
        for (int i = 0; i < 3; ++i)
        {
            var clip = new SpriteAnimClip();
            clip.BuildFrom(stateDefs[i + 2], i);
            clip.listIndex = i;
            knob.clips[i] = clip;
        }

        if (batchKnob)
        {
            knob.batchLayer = batchLayer + 1;
            batcher.AddSprite(knob);
            knob.SetDrawLayer(batchLayer + 1);
        }
        knob.FinishSetup();
        knob.SetCamera(renderCamera);
        knob.SetHidden(hidden);
    }

    // ---- Size

    // The knob's travel follows the new width and the fill is cut again at
    // its centre. Cutting the fill re-applies the bar's size, which changes
    // nothing of this (and the knob is where a drag left it).
    public override void SetSize(float w, float h)
    {
        base.SetSize(w, h);
        if (cuttingFill)
            return;
        ComputeFractions();
        if (dragKnob == null)
            return;
        dragKnob.SetTravelStart(DragKnobStartPosition());
        dragKnob.TravelLength = TravelLength;
        dragKnob.PlaceAtFraction(sliderValue);
        if (emptyBar != null)
            emptyBar.SetSize(w, h);
        UpdateFill(insetFraction + sliderValue * travelFraction);
    }

    // ---- What reaches the parts as well

    // The empty bar, then the knob, are hidden, tinted, clipped and grouped
    // with the slider.
    protected override int PartCount
    {
        get { return 2; }
    }

    protected override SpriteRoot PartAt(int index)
    {
        return index == 0 ? (SpriteRoot)emptyBar : dragKnob;
    }

    // ---- Input, passed on to the knob

    public override bool InputEnabled
    {
        get { return acceptsInput; }
        set
        {
            acceptsInput = value;
            if (dragKnob != null)
                dragKnob.InputEnabled = value;
        }
    }

    public override void SetPointerListener(UIInputDelegate listener)
    {
        if (dragKnob != null)
            dragKnob.SetPointerListener(listener);
        base.SetPointerListener(listener);
    }

    public override void AddPointerListener(UIInputDelegate listener)
    {
        if (dragKnob != null)
            dragKnob.AddPointerListener(listener);
        base.AddPointerListener(listener);
    }

    public override void RemovePointerListener(UIInputDelegate listener)
    {
        if (dragKnob != null)
            dragKnob.RemovePointerListener(listener);
        base.RemovePointerListener(listener);
    }

    // ---- Copy

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UIValueSlider;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.Callback) != 0)
        {
            invokeTarget = source.invokeTarget;
            invokeMethodName = source.invokeMethodName;
        }
        if ((mask & ControlCopyMask.Options) != 0)
        {
            startValue = source.startValue;
            dragKnobInset = source.dragKnobInset;
            dragKnobOffset = source.dragKnobOffset;
            dragKnobSize = source.dragKnobSize;
            dragKnobColliderScale = source.dragKnobColliderScale;
        }
        if ((mask & ControlCopyMask.Looks) != 0 && Application.isPlaying)
        {
            if (emptyBar != null && source.emptyBar != null)
                emptyBar.CopyFrom(source.emptyBar);
            if (dragKnob != null && source.dragKnob != null)
            {
                dragKnob.CopyControl(source.dragKnob, ControlCopyMask.Everything);
                // The copied knob would report its drags to the source.
                dragKnob.OwnerSlider = this;
            }
            insetFraction = source.insetFraction;
            travelFraction = source.travelFraction;
        }
        if ((mask & ControlCopyMask.Condition) != 0)
            SliderValue = source.sliderValue;
    }
}
