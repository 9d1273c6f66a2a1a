using VeltoEngine;

// The sprites scene's script: at "Start" it clips one sprite from its middle
// rightwards and keeps the left quarter of another.
public class SpritesSceneScript : MonoBehaviour
{
    public StaticSprite clipped;
    public StaticSprite trimmed;

    void Start()
    {
        // The clipped sprite stands at x = 80, the middle of its quad.
        clipped.ClippingRect = new Rect3D(new Rect(80f, 0f, 240f, 480f));
        trimmed.TrimRight(0.25f);
    }
}

// The sprite-batcher scene's script: at its second Update it moves "Mover"
// and marks the last vertex of the batcher's mesh (a free slot's, collapsed,
// so the mark draws nothing); at its third it prints whether the mark is still
// there, that is whether the frame between uploaded no vertices.
public class BatcherSceneScript : MonoBehaviour
{
    public SpriteBatcher batcher;
    public StaticSprite mover;
    private int updates;
    private static readonly Vector3 kMark = new Vector3(1f, 2f, 3f);

    void Update()
    {
        ++updates;
        var renderer = (SkinnedMeshRenderer)batcher.GetComponent(typeof(SkinnedMeshRenderer));
        Mesh mesh = renderer.sharedMesh;
        if (updates == 2)
        {
            mover.transform.position = new Vector3(240f, 100f, 0f);
            Vector3[] marked = mesh.vertices;
            marked[marked.Length - 1] = kMark;
            mesh.vertices = marked;
        }
        else if (updates == 3)
        {
            Vector3[] now = mesh.vertices;
            bool kept = now[now.Length - 1] == kMark;
            System.Console.Write("BatcherSceneScript: Mover moved " +
                                 (kept ? "without a vertex upload" : "and the vertices were uploaded") + "\n");
        }
    }
}

// The sprite-anim scene's script: at "Start" it plays both animated sprites,
// each a quarter of a frame ahead, so that no frame falls due exactly on a
// step of the clock (both are multiples of 0.05 s) and rounding cannot decide
// which frame is shown.
public class AnimSceneScript : MonoBehaviour
{
    public AtlasSprite plain;
    public AtlasSprite blended;

    void Start()
    {
        foreach (AtlasSprite sprite in new[] { plain, blended })
        {
            sprite.PlayAnimationByIndex(0);
            sprite.StepAnimation(0.025f);
        }
    }
}

// The sprite-text scene's script: at "Start" it clips its text to the part
// right of x = clipLeft (world), through the middle of a glyph.
public class TextSceneScript : MonoBehaviour
{
    public SpriteText clipped;
    public float clipLeft;

    void Start()
    {
        clipped.ClippingRect = new Rect3D(new Rect(clipLeft, 0f, 320f - clipLeft, 480f));
    }
}

// The sprite-tweens scene's script: at "Start" it stops game time; at its
// second Update, the scene having been drawn once at rest, it moves its
// sprite across the screen in 1 s while tinting it from red to blue. The
// tweens run on real time.
public class TweenSceneScript : MonoBehaviour
{
    public StaticSprite sprite;
    private int updates;

    void Start()
    {
        Time.timeScale = 0f;
    }

    void Update()
    {
        if (++updates != 2)
            return;
        KitAnimation.EasingFunction linear = KitAnimation.GetEasingFunction(KitAnimation.EASE_CURVE.Linear);
        TweenPosition.Do(sprite.gameObject, KitAnimation.VALUE_MODE.Absolute, new Vector3(260f, 240f, 0f), linear,
                         1f, 0f, null, null);
        TweenSpriteColor.Do(sprite, KitAnimation.VALUE_MODE.StartToEnd, new Color(1f, 0f, 0f, 1f),
                            new Color(0f, 0f, 1f, 1f), linear, 1f, 0f, null, null);
    }
}

// The ui-router scene's UI object: it tints the sprite on its object by the
// pointer events the UI manager hands it (on the yellow cell: a press
// orange, a drag olive, a tap green, a release blue-black, a release
// outside red).
public class UIRouterTint : MonoBehaviour, IUIObject
{
    private void Tint(Color color)
    {
        ((StaticSprite)GetComponent(typeof(StaticSprite))).SetColor(color);
    }

    public void HandlePointer(POINTER_INFO pointer)
    {
        switch (pointer.eventKind)
        {
        case POINTER_INFO.EVENT.Press:
            Tint(new Color(1f, 0.5f, 0f, 1f));
            break;
        case POINTER_INFO.EVENT.Drag:
            Tint(new Color(0.5f, 0.5f, 0f, 1f));
            break;
        case POINTER_INFO.EVENT.Tap:
            Tint(new Color(0f, 1f, 0f, 1f));
            break;
        case POINTER_INFO.EVENT.Release:
            Tint(new Color(0f, 0f, 1f, 1f));
            break;
        case POINTER_INFO.EVENT.ReleaseOutside:
            Tint(new Color(1f, 0f, 0f, 1f));
            break;
        }
    }

    public bool InputEnabled
    {
        get { return true; }
        set {}
    }

    public bool ReleasePointersWhenOff
    {
        get { return false; }
        set {}
    }

    public IUIObject ResolveReceiver(ref POINTER_INFO pointer)
    {
        return this;
    }

    public IUIObjectGroup Group
    {
        get { return null; }
        set {}
    }

    public bool AskToJoinGroup(IUIObjectGroup cont)
    {
        return false;
    }

    public bool TakeKeyFocus()
    {
        return false;
    }

    public void SetPointerListener(UIInputDelegate listener) {}
    public void AddPointerListener(UIInputDelegate listener) {}
    public void RemovePointerListener(UIInputDelegate listener) {}
    public void SetChangeListener(UIValueChangedDelegate listener) {}
    public void AddChangeListener(UIValueChangedDelegate listener) {}
    public void RemoveChangeListener(UIValueChangedDelegate listener) {}
}

// The ui-controls scene's control: a sprite control whose states are set
// with the scene; at "Start" it shows its first state and its label.
public class DraggableTestControl : SpriteControlBase
{
    public SpriteStateDef[] stateFrames;
    public string labelText;
    public float labelGlyphHeight = 32f;
    private KitTransitionGroup[] transitions = new KitTransitionGroup[0];

    public override SpriteStateDef[] StateDefs
    {
        get { return stateFrames; }
        set { stateFrames = value; }
    }

    public override KitTransitionGroup[] StateTransitions
    {
        get { return transitions; }
        set { transitions = value; }
    }

    public override void Awake()
    {
        if (stateFrames == null)
            stateFrames = new SpriteStateDef[0];
        base.Awake();
    }

    public override void Start()
    {
        base.Start();
        SetState(0);
        Caption = labelText;
        if (textObject != null)
            textObject.SetGlyphHeight(labelGlyphHeight);
    }
}

// The ui-panels scene's script. While it wakes it makes a navigator holding
// "Panel A" (start panel, around "Sprite A" at the centre) and "Panel B"
// (around "Sprite B", off screen to the right), whose transitions slide each
// panel to the centre to show it and off to the left (forward) or right
// (back) to hide it; and a hidden touch panel around "Corner Sprite", whose
// 240 x 80 box covers the lower-left corner (x -160 to 80) while it waits off
// screen, and whose show slides the sprite into that corner. At its tenth
// Update it shows panel B. Every slide takes half a second.
public class PanelsSceneScript : MonoBehaviour
{
    public StaticSprite spriteA;
    public StaticSprite spriteB;
    public StaticSprite cornerSprite;
    private UIPanelNavigator navigator;
    private UIBasicPanel panelB;
    private int updates;

    private static readonly Vector3 Centre = new Vector3(160f, 240f, 0f);
    private static readonly Vector3 OffLeft = new Vector3(-160f, 240f, 0f);
    private static readonly Vector3 OffRight = new Vector3(480f, 240f, 0f);
    private static readonly Vector3 InCorner = new Vector3(40f, 40f, 0f);
    private static readonly Vector3 OutOfCorner = new Vector3(-40f, 40f, 0f);
    private const float SlideSeconds = 0.5f;

    void Awake()
    {
        navigator = UIPanelNavigator.Create("Navigator", Vector3.zero);
        UIBasicPanel panelA = UIBasicPanel.Create("Panel A", Centre);
        panelB = UIBasicPanel.Create("Panel B", OffRight);
        Around(panelA, spriteA);
        Around(panelB, spriteB);
        panelA.transform.parent = navigator.transform;
        panelB.transform.parent = navigator.transform;
        Slides(panelA.transitions, Centre, OffLeft, OffRight);
        Slides(panelB.transitions, Centre, OffLeft, OffRight);
        navigator.startPanel = panelA;

        UITouchPanel corner = UITouchPanel.Create("Corner Panel", OutOfCorner);
        var box = (BoxCollider)corner.gameObject.AddComponent(typeof(BoxCollider));
        box.size = new Vector3(240f, 80f, 1f);
        Around(corner, cornerSprite);
        Slides(corner.transitions, InCorner, OutOfCorner, OutOfCorner);
    }

    void Update()
    {
        if (++updates == 10)
            navigator.ShowPanel(panelB);
    }

    private static void Around(UIPanelBase panel, StaticSprite sprite)
    {
        sprite.transform.parent = panel.transform;
        sprite.transform.localPosition = Vector3.zero;
    }

    // Shows move to `shown`; the forward hide to `hiddenForward`, the back one to `hiddenBack`.
    private static void Slides(KitTransitionGroup group, Vector3 shown, Vector3 hiddenForward, Vector3 hiddenBack)
    {
        Vector3[] targets = { shown, shown, hiddenForward, hiddenBack };
        for (int mode = 0; mode < 4; ++mode)
        {
            TweenParameters slide = group.memberTransitions[mode].AddElement(KitAnimation.ANIM_TYPE.TweenPosition);
            slide.mode = KitAnimation.VALUE_MODE.Absolute;
            slide.vec = targets[mode];
            slide.duration = SlideSeconds;
        }
    }
}

// The ui-meter scene's script: at "Start" it sets both meters to a quarter.
public class MeterSceneScript : MonoBehaviour
{
    public UIProgressMeter own;
    public UIProgressMeter batched;

    void Start()
    {
        own.Value = 0.25f;
        batched.Value = 0.25f;
    }
}

// The ui-button scene's script: the push button's call shows "C".
public class ButtonSceneScript : MonoBehaviour
{
    public SpriteText shown;

    public void ShowC()
    {
        shown.Text = "C";
    }
}

// The ui-list scene's item: a static sprite that is its own list item; its
// extents are its quad's (anchored at its centre).
public class ListSceneItem : StaticSprite, IUIListObject
{
    private UIScrollingList owner;
    private int index;
    private string caption;
    private bool chosen;

    public bool IsComposite
    {
        get { return false; }
    }

    public void ComputeOuterBounds()
    {
    }

    public Vector2 UpperLeftBound
    {
        get { return new Vector2(-width / 2f, height / 2f); }
    }

    public Vector2 LowerRightBound
    {
        get { return new Vector2(width / 2f, -height / 2f); }
    }

    public bool IsBatched
    {
        get { return managed; }
    }

    public void FitCollider()
    {
    }

    public UIScrollingList OwnerList
    {
        set { owner = value; }
        get { return owner; }
    }

    public int ListIndex
    {
        get { return index; }
        set { index = value; }
    }

    public string Caption
    {
        get { return caption; }
        set { caption = value; }
    }

    public SpriteText TextComponent
    {
        get { return null; }
    }

    public bool Chosen
    {
        get { return chosen; }
        set { chosen = value; }
    }

    public void DeleteParts()
    {
    }
}
