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
        var owner = new GameObject(name);
        owner.transform.position = position;
        return (UIProgressMeter)owner.AddComponent(typeof(UIProgressMeter));
    }

    public static UIProgressMeter Create(string name, Vector3 position, Quaternion rotation)
    {
        var owner = new GameObject(name);
        owner.transform.position = position;
        owner.transform.rotation = rotation;
        return (UIProgressMeter)owner.AddComponent(typeof(UIProgressMeter));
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

    // The meter has no states to move between and so no transitions.
    public override KitTransitionGroup[] StateTransitions
    {
        get { return null; }
        set { }
    }

    public override KitTransitionGroup GetStateTransitions(int stateIndex)
    {
        return null;
    }

    // The meter takes no input and passes none on.
    public override void HandlePointer(ref POINTER_INFO pointer)
    {
    }

    // Its static frame is the first of the filled look.
    public override void ResetUVRectFromFrame()
    {
        if (stateFrames != null && stateFrames.Length > 0 && HasFrames(stateFrames[0]))
            frameInfo = stateFrames[0].frameInfos[0].ToFrame();
        shownUVRect = frameInfo.uvRect;
    }

    // A managed sprite starts inside its own wake, when its batcher sets up
    // its slot, and the base builds the clips only after that: the meter's
    // start plays state 0, so its clips are there first.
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
        layers = new SpriteRoot[][] { filledLayers, remainderLayers };
        if (Application.isPlaying)
        {
            filledLayerStates = LayerStates(filledLayers, 0, SpriteUIConstants.MeterFilledLayerState);
            remainderLayerStates = LayerStates(remainderLayers, 1, SpriteUIConstants.MeterRemainderLayerState);
            MakeRemainder();
            Value = value;
            if (container != null)
                container.AddMember(remainderSprite.gameObject);
            SetState(0);
        }
        // The batcher keeps its own copy of a hidden managed quad shown until
        // it is told again.
        if (managed && hidden)
            SetHidden(true);
    }

    // Each layer set to its state of that name, when it has one.
    private int[] LayerStates(SpriteRoot[] set, int group, string stateName)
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

    // The remainder sits exactly on the meter and draws the way it does.
    private void MakeRemainder()
    {
        var owner = new GameObject(name + SpriteUIConstants.MeterRemainderSuffix);
        Transform t = owner.transform;
        t.parent = transform;
        t.localPosition = Vector3.zero;
        t.localScale = Vector3.one;
        t.localRotation = Quaternion.identity;
        owner.layer = gameObject.layer;
        AtlasSprite rest = (AtlasSprite)owner.AddComponent(typeof(AtlasSprite));
        remainderSprite = rest;

        MatchPartSprite(rest, stateFrames, SpriteUIConstants.MeterWithoutBatcherError);
    }

    // ---- What reaches the remainder as well

    public override void SetSize(float w, float h)
    {
        base.SetSize(w, h);
        if (remainderSprite != null)
            remainderSprite.SetSize(w, h);
    }

    public override void SetColor(Color c)
    {
        base.SetColor(c);
        if (remainderSprite != null)
            remainderSprite.SetColor(c);
    }

    public override void SetHidden(bool hide)
    {
        base.SetHidden(hide);
        if (remainderSprite != null)
            remainderSprite.SetHidden(hide);
    }

    public override void Unclip()
    {
        if (clipExempt)
            return;
        base.Unclip();
        if (remainderSprite != null)
            remainderSprite.Unclip();
    }

    public override bool Clipped
    {
        get { return base.Clipped; }
        set
        {
            if (clipExempt)
                return;
            base.Clipped = value;
            if (remainderSprite != null)
                remainderSprite.Clipped = value;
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
            if (remainderSprite != null)
                remainderSprite.ClippingRect = value;
        }
    }

    // The remainder's object is a member of the meter's container too.
    public override IUIObjectGroup Group
    {
        get { return base.Group; }
        set
        {
            if (value != container && remainderSprite != null)
            {
                if (container != null)
                    container.RemoveMember(remainderSprite.gameObject);
                if (value != null)
                    value.AddMember(remainderSprite.gameObject);
            }
            base.Group = value;
        }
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
