using VeltoEngine;

// A horizontal bar that shows a value between 0 and 1: the meter's own quad
// keeps the filled part on the left, a second sprite made at "Start" on a
// child object keeps the unfilled part on the right of the same rectangle.
// Both are cut at the same point, so together they always cover the bar.
// Extra layer sprites are cut like the part they belong to. Loading screens
// set the value every frame, so setting it allocates nothing.
public class UIProgressMeter : SpriteControlBase
{
    // Made at "Start"; shows the unfilled part.
    public AtlasSprite remainderSprite;
    // 0: the filled look, on the meter itself; 1: the remainder's look.
    public SpriteStateDef[] stateFrames = new[] {
        new SpriteStateDef(SpriteUIConstants.MeterFilledState), new SpriteStateDef(SpriteUIConstants.MeterRemainderState)
    };
    public SpriteRoot[] filledLayers = new SpriteRoot[0];
    public SpriteRoot[] remainderLayers = new SpriteRoot[0];
    // Each layer's index of its layer state, or -1; made at "Start".
    public int[] filledLayerStates = new int[0];
    public int[] remainderLayerStates = new int[0];
    // Always within 0..1.
    public float value;

    public static UIProgressMeter Create(string name, Vector3 position)
    {
        return ControlRules.Place<UIProgressMeter>(name, position, Quaternion.identity);
    }

    public static UIProgressMeter Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIProgressMeter>(name, position, rotation);
    }

    public float Value
    {
        get { return value; }
        set
        {
            // A progress of unknown extent (NaN) would make the quads' corners
            // and UVs NaN; it shows as nothing done yet.
            this.value = float.IsNaN(value) ? 0f : Mathf.Clamp01(value);
            ApplyProgress();
        }
    }

    // The meter and its filled layers keep the left `value`, the remainder
    // and its layers the right rest. The control's own trim reaches every
    // layer, so the remainder layers are cut last to end with their own side.
    private void ApplyProgress()
    {
        TrimRight(value);
        float rest = 1f - value;
        if (remainderSprite != null)
            remainderSprite.TrimLeft(rest);
        // Holes were reported at "Start" and are passed over from then on.
        for (int i = 0; i < filledLayers.Length; ++i)
        {
            if (filledLayers[i] != null)
                filledLayers[i].TrimRight(value);
        }
        for (int i = 0; i < remainderLayers.Length; ++i)
        {
            if (remainderLayers[i] != null)
                remainderLayers[i].TrimLeft(rest);
        }
    }

    public override SpriteStateDef[] StateDefs
    {
        get { return stateFrames; }
        set { stateFrames = value; }
    }

    // The meter has no states to move between and so no transitions (and
    // no group for any state).
    public override KitTransitionGroup[] StateTransitions
    {
        get { return null; }
        set { }
    }

    // The meter takes no input and passes none on.
    public override void HandlePointer(ref POINTER_INFO pointer)
    {
    }

    // The meter's start plays state 0, so a managed meter's clips come first.
    public override void Awake()
    {
        BuildManagedStateClips();
        base.Awake();
    }

    public override void Start()
    {
        if (started)
            return;
        base.Start();
        layers = new SpriteRoot[][] { filledLayers, remainderLayers };
        if (Application.isPlaying)
        {
            filledLayerStates = ReadLayerStates(filledLayers, 0, SpriteUIConstants.MeterFilledLayerState);
            remainderLayerStates = ReadLayerStates(remainderLayers, 1, SpriteUIConstants.MeterRemainderLayerState);
            // The remainder sits exactly on the meter and draws the way it does.
            remainderSprite = MakeMatchingPart(SpriteUIConstants.MeterRemainderSuffix, stateFrames,
                                               SpriteUIConstants.MeterWithoutBatcherError);
            Value = value;
            if (container != null)
                container.AddMember(remainderSprite.gameObject);
            SetState(0);
        }
        ReHideManaged();
    }

    // ---- What reaches the remainder as well

    public override void SetSize(float w, float h)
    {
        base.SetSize(w, h);
        if (remainderSprite != null)
            remainderSprite.SetSize(w, h);
    }

    // The remainder is hidden, tinted, clipped and grouped with the meter.
    protected override int PartCount
    {
        get { return 1; }
    }

    protected override SpriteRoot PartAt(int index)
    {
        return remainderSprite;
    }

    // The value is the copier's own.
    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        UIProgressMeter source = s as UIProgressMeter;
        if (source == null || !Application.isPlaying || (mask & ControlCopyMask.Looks) == 0)
            return;
        if (remainderSprite != null && source.remainderSprite != null)
            remainderSprite.CopyFrom(source.remainderSprite);
    }
}
