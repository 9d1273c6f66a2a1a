using VeltoEngine;

public delegate void TextFieldHandler(UITextField field);
// Returns the text to keep; never null.
public delegate string TextFilter(UITextField field, string text);

// An editable text box: the control's own quad is the box, its label shows
// the text and a caret sprite of its own marks the insertion point. It takes
// keyboard focus when pressed and decides what of the keyboard's text it
// keeps (line breaks, a character limit, filters).
public class UITextField : SpriteControlBase, IKeyFocusable
{
    // 0: the box; 1: the caret's frames.
    public SpriteStateDef[] stateDefs = new[] {
        new SpriteStateDef(SpriteUIConstants.TextFieldBoxState), new SpriteStateDef(SpriteUIConstants.TextFieldCaretState)
    };
    public KitTransitionGroup[] stateTransitions = new[] {
        new KitTransitionGroup(new KitTransition[0]),
        new KitTransitionGroup(new[] { new KitTransition(SpriteUIConstants.TextFieldCaretTransition) })
    };
    public string maskGlyph = SpriteUIConstants.DefaultMaskGlyph;
    public MonoBehaviour invokeTarget;
    public string invokeMethodName = "";
    public UIFinishDelegate finishListeners;
    public TextFilter textFilter;
    public AudioSource keySound;
    public AudioSource limitSound;
    public AtlasSprite caretSprite;
    public TextFieldHandler activationListeners;
    public Vector2 contentInset;
    public Rect3D clipArea;
    public Vector2 contentTopLeft;
    public Vector2 contentBottomRight;
    public int characterLimit;
    public bool allowLineBreaks;
    public bool maskInput;
    public Vector2 caretExtent;
    public int caretAlignment = (int)SpriteRoot.AnchorMode.BottomLeft;
    public Vector3 caretShift = new Vector3(0f, 0f, -0.1f);
    public bool caretOnHandheld;
    public bool limitExceeded;
    public int keyboardLayout;
    public bool keyboardAutoCorrect;
    public bool keyboardAlert;
    public bool keyboardHideInput;
    public bool refuseKeyFocus;
    public bool finishWhenFocusLost;
    public POINTER_INFO.EVENT activationEvent = POINTER_INFO.EVENT.Press;
    public int insertIndex;
    public Vector3 lastWorldPosition;
    public Quaternion lastWorldRotation = new Quaternion(0f, 0f, 0f, 0f);
    public Vector3 lastWorldScale;
    public bool hasKeyFocus;
    public Vector3 textRestPosition;

    // Set once an entry has been finished; taking focus starts a new entry.
    // The manager's done step, a line break and losing focus can each reach
    // the finish, and the game's finish method must run once per entry.
    private bool entryFinished;

    public static UITextField CreateControl(string name, Vector3 position)
    {
        return ControlRules.Place<UITextField>(name, position, Quaternion.identity);
    }

    public static UITextField CreateControl(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UITextField>(name, position, rotation);
    }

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
        invokeTarget = editor.RemapTarget(invokeTarget, ref invokeMethodName);
    }

    private KitTransition CaretTransition
    {
        get
        {
            if (stateTransitions == null || stateTransitions.Length < 2 || stateTransitions[1] == null)
                return null;
            KitTransition[] members = stateTransitions[1].memberTransitions;
            return members != null && members.Length > 0 ? members[0] : null;
        }
    }

    // ---- Listeners

    public void AddFinishListener(UIFinishDelegate h) { finishListeners += h; }
    public void RemoveFinishListener(UIFinishDelegate h) { finishListeners -= h; }
    public void SetFinishListener(UIFinishDelegate listener) { finishListeners = listener; }
    public void SetActivationListener(TextFieldHandler h) { activationListeners = h; }
    public void AddActivationListener(TextFieldHandler h) { activationListeners += h; }
    public void RemoveActivationListener(TextFieldHandler h) { activationListeners -= h; }
    public void SetTextFilter(TextFilter f) { textFilter = f; }
    public void AddTextFilter(TextFilter f) { textFilter += f; }
    public void RemoveTextFilter(TextFilter f) { textFilter -= f; }

    public bool LimitExceeded
    {
        get { return limitExceeded; }
    }

    public string CurrentText
    {
        get { return Caption; }
    }

    // ---- Life cycle

    public override void Awake()
    {
        base.Awake();
        textAnchor = (int)SpriteText.AnchorPoint.TopLeft;
        textAlignment = (int)SpriteText.LineAlignment.AlignLeft;
    }

    public override void Start()
    {
        if (started)
            return;
        base.Start();
        if (textObject == null)
        {
            // The placeholder is placed like any caption: inside an area of
            // nothing a multi-line label would scroll down from the top
            // edge it was just put on.
            ComputeTextArea();
            Caption = SpriteUIConstants.TextFieldLabelPlaceholder;
            Caption = "";
        }
        if (textObject != null)
        {
            textObject.maskInput = maskInput;
            textObject.maskGlyph = maskGlyph;
            textObject.allowLineBreaks = allowLineBreaks;
            textRestPosition = textObject.transform.localPosition;
            SetContentInset(contentInset);
        }
        insertIndex = Caption == null ? 0 : Caption.Length;
        if (Application.isPlaying)
        {
            if (collider == null)
                CreateCollider();
            int platform = (int)Application.platform;
            bool handheld = platform == 8 || platform == 11;
            if (!handheld || caretOnHandheld)
                BuildCaret();
        }
        StoreWorldTransform();
        RecomputeClip();
        if (managed && hidden)
            SetHidden(true);
    }

    private void StoreWorldTransform()
    {
        Transform t = transform;
        lastWorldPosition = t.position;
        lastWorldRotation = t.rotation;
        lastWorldScale = t.lossyScale;
    }

    public override string Caption
    {
        get { return text; }
        set
        {
            bool hadLabel = textObject != null;
            if (Application.isPlaying && !started)
                Start();
            bool caretAtEnd = insertIndex == (text == null ? 0 : text.Length);
            base.Caption = value;
            if (characterLimit > 0)
                limitExceeded = value != null && value.Length > characterLimit;
            if (!hadLabel && textObject != null)
            {
                // The label's first place is the text area's top left corner.
                Vector3 centre = GetQuadCenter();
                textObject.transform.localPosition =
                    new Vector3(-width * 0.5f + contentInset.x, centre.y + height * 0.5f - contentInset.y, 0f);
                // Its rest until "Start" stores it: the placement that follows
                // must not scroll it right of where it was just put.
                textRestPosition = textObject.transform.localPosition;
                textObject.dropUnknownGlyphs = true;
                textObject.colorTagsEnabled = false;
                textObject.allowLineBreaks = allowLineBreaks;
            }
            Transform t = transform;
            if (t.position != lastWorldPosition || t.rotation != lastWorldRotation || t.lossyScale != lastWorldScale)
            {
                StoreWorldTransform();
                RecomputeClip();
            }
            if (caretAtEnd)
                insertIndex = text == null ? 0 : text.Length;
            PlaceCaret();
            if (changeListenerList != null)
                changeListenerList(this);
        }
    }

    // The caption set without telling the change listener.
    private void SetCaptionQuietly(string value)
    {
        UIValueChangedDelegate listener = changeListenerList;
        changeListenerList = null;
        try
        {
            Caption = value;
        }
        finally
        {
            changeListenerList = listener;
        }
    }

    // ---- Keyboard focus

    public override bool TakeKeyFocus()
    {
        if (refuseKeyFocus)
            return false;
        hasKeyFocus = InputEnabled;
        if (hasKeyFocus)
            entryFinished = false;
        return hasKeyFocus;
    }

    public void DropKeyFocus()
    {
        if (finishWhenFocusLost)
            FinishEntry();
        hasKeyFocus = false;
        ConcealCaret();
    }

    public string GetTextForKeyboard(ref KEYBOARD_INFO info)
    {
        info.keyboardType = keyboardLayout;
        info.autocorrection = keyboardAutoCorrect;
        info.multiline = allowLineBreaks;
        info.maskInput = maskInput;
        info.alertStyle = keyboardAlert;
        info.hideInput = keyboardHideInput;
        info.insertAt = insertIndex;
        RevealCaret();
        return text;
    }

    public void FinishEntry()
    {
        if (entryFinished)
            return;
        entryFinished = true;
        if (invokeTarget != null && !string.IsNullOrEmpty(invokeMethodName))
            invokeTarget.Invoke(invokeMethodName, 0f);
        if (finishListeners != null)
            finishListeners(this);
    }

    public string AcceptTypedText(string newText, ref int insertAt)
    {
        string entered = newText ?? "";
        bool editingEnds = false;
        if (!allowLineBreaks)
        {
            // The first line feed and the first carriage return end the
            // editing; the focus is dropped once the text is stored, so the
            // finish sees the entered text.
            int at = entered.IndexOf('\n');
            if (at >= 0)
            {
                entered = entered.Remove(at, 1);
                editingEnds = true;
            }
            at = entered.IndexOf('\r');
            if (at >= 0)
            {
                entered = entered.Remove(at, 1);
                editingEnds = true;
            }
        }
        if (textFilter != null)
            entered = textFilter(this, entered) ?? "";

        int caret = insertAt;
        if (characterLimit > 0 && entered.Length > characterLimit)
        {
            SetCaptionQuietly(entered.Substring(0, characterLimit));
            insertIndex = Mathf.Clamp(caret, 0, characterLimit);
            limitExceeded = true;
            if (changeListenerList != null)
                changeListenerList(this);
            if (limitSound != null)
                limitSound.PlayOneShot(limitSound.clip);
        }
        else
        {
            SetCaptionQuietly(entered);
            insertIndex = caret;
            if (keySound != null)
                keySound.PlayOneShot(keySound.clip);
            if (changeListenerList != null)
                changeListenerList(this);
        }

        // The text is stored: now a line break may end the editing.
        if (editingEnds && UIManager.HasInstance && UIManager.Instance.KeyFocusObject == (IUIObject)this)
            UIManager.Instance.KeyFocusObject = null;
        if (caretSprite != null && caretSprite.hidden && hasKeyFocus)
            caretSprite.SetHidden(false);
        PlaceCaret();
        bool focusGone = UIManager.HasInstance && UIManager.Instance.KeyFocusObject == null;
        if (editingEnds || (focusGone && !finishWhenFocusLost))
            FinishEntry();
        return text;
    }

    // ---- Input

    // Refused through the input switch a field may answer on its own.
    protected override bool RefusesPointer
    {
        get { return !InputEnabled || hidden; }
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (!TakesPointer(ref pointer))
            return;
        if (pointer.eventKind == activationEvent && activationListeners != null)
            activationListeners(this);
        base.HandlePointer(ref pointer);
    }

    // ---- Copy

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        UITextField source = s as UITextField;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.Options) != 0)
        {
            characterLimit = source.characterLimit;
            allowLineBreaks = source.allowLineBreaks;
            maskInput = source.maskInput;
            maskGlyph = source.maskGlyph;
            refuseKeyFocus = source.refuseKeyFocus;
            activationEvent = source.activationEvent;
            contentInset = source.contentInset;
            keyboardLayout = source.keyboardLayout;
            keyboardAutoCorrect = source.keyboardAutoCorrect;
            keyboardAlert = source.keyboardAlert;
            keyboardHideInput = source.keyboardHideInput;
            keySound = source.keySound;
            limitSound = source.limitSound;
        }
        if ((mask & ControlCopyMask.Callback) != 0)
        {
            invokeTarget = source.invokeTarget;
            invokeMethodName = source.invokeMethodName;
        }
        if ((mask & ControlCopyMask.Looks) != 0)
        {
            if (caretSprite != null && source.caretSprite != null)
                caretSprite.CopyFrom(source.caretSprite);
            caretExtent = source.caretExtent;
            caretShift = source.caretShift;
            caretAlignment = source.caretAlignment;
            caretOnHandheld = source.caretOnHandheld;
        }
        if ((mask & ControlCopyMask.Condition) != 0)
        {
            insertIndex = source.insertIndex;
            Caption = source.Caption;
        }
        SetContentInset(contentInset);
    }

    // ---- Text area, clipping and caret

    public void SetContentInset(Vector2 inset)
    {
        contentInset = inset;
        ComputeTextArea();
        if (textObject == null)
            return;
        if (!allowLineBreaks)
        {
            textObject.wrapWidth = 0f;
            return;
        }
        float w;
        int anchor = (int)textObject.anchorPoint;
        if (anchor >= 9)
            w = 0f;
        else if (anchor % 3 == 0)
            w = contentBottomRight.x - textRestPosition.x;
        else if (anchor % 3 == 2)
            w = textRestPosition.x - contentTopLeft.x;
        else
            // A centred text grows both ways: twice the room to the nearer
            // edge keeps it inside the box.
            w = 2f * Mathf.Min(contentBottomRight.x - textRestPosition.x, textRestPosition.x - contentTopLeft.x);
        textObject.wrapWidth = (1f / textObject.transform.localScale.x) * w;
    }

    private void ComputeTextArea()
    {
        Vector3 c = GetQuadCenter();
        contentTopLeft = new Vector2(c.x + contentInset.x - width * 0.5f, c.y - contentInset.y + height * 0.5f);
        contentBottomRight = new Vector2(c.x - contentInset.x + width * 0.5f, c.y + contentInset.y - height * 0.5f);
    }

    // The text area, cut by the field's own clipping, in world space.
    public void RecomputeClip()
    {
        if (textObject == null)
            return;
        float left = contentTopLeft.x, top = contentTopLeft.y;
        float right = contentBottomRight.x, bottom = contentBottomRight.y;
        if (clipped)
        {
            Rect r = localClipRect;
            float l = Mathf.Clamp(r.x, left, right);
            float rt = Mathf.Clamp(r.x + r.width, left, right);
            float t = Mathf.Clamp(r.y + r.height, bottom, top);
            float b = Mathf.Clamp(r.y, bottom, top);
            left = l;
            right = rt;
            top = t;
            bottom = b;
        }
        clipArea = new Rect3D(Rect.MinMaxRect(left, bottom, right, top));
        clipArea.Transform(transform.localToWorldMatrix);
        textObject.ClippingRect = clipArea;
        if (caretSprite != null)
            caretSprite.ClippingRect = clipArea;
    }

    public void BuildCaret()
    {
        var owner = new GameObject(name + SpriteUIConstants.TextFieldCaretSuffix);
        Transform t = owner.transform;
        t.parent = transform;
        t.localPosition = Vector3.zero;
        t.localRotation = Quaternion.identity;
        t.localScale = Vector3.one;
        owner.layer = gameObject.layer;
        AtlasSprite caret = (AtlasSprite)owner.AddComponent(typeof(AtlasSprite));
        caretSprite = caret;

        caret.facePlane = facePlane;
        caret.localOffset = caretShift;
        caret.SetAnchor(caretAlignment);
        caret.keepAcrossLevels = keepAcrossLevels;
        if (managed)
        {
            if (batcher != null)
            {
                caret.Managed = true;
                batcher.AddSprite(caret);
                caret.SetDrawLayer(batchLayer + 1);
            }
            else
            {
                Debug.LogError(string.Format(SpriteUIConstants.TextFieldWithoutBatcherError, name));
            }
        }
        else if (caret.geometry is SpriteOwnMesh)
        {
            Renderer mine = renderer;
            Renderer theirs = caret.renderer;
            if (mine != null && theirs != null)
                theirs.sharedMaterial = mine.sharedMaterial;
        }
        caret.resizeWithFrame = resizeWithFrame;
        if (matchScreenPixels)
            caret.matchScreenPixels = true;
        else
            caret.SetSize(caretExtent.x, caretExtent.y);
        if (stateDefs != null && stateDefs.Length > 1 && HasFrames(stateDefs[1]))
        {
            var clip = new SpriteAnimClip();
            clip.BuildFrom(stateDefs[1], 0);
            caret.clips = new[] { clip };
            caret.PlayAnimationByIndex(0, 0);
        }
        caret.renderCamera = renderCamera;
        caret.SetCamera(renderCamera);
        caret.SetHidden(true);
        KitTransition flash = CaretTransition;
        if (flash != null)
            flash.primarySubject = owner;
        PlaceCaret();
        if (container != null)
            container.AddAnimated(owner);
        if (resizeWithFrame)
        {
            caret.Start();
            caret.SetSize(caretExtent.x, caretExtent.y);
        }
    }

    public void PlaceCaret()
    {
        PlaceCaret(true);
    }

    public void PlaceCaret(bool scroll)
    {
        if (textObject == null)
            return;
        Transform label = textObject.transform;
        Vector3 foot = CaretFoot();
        Vector3 top = foot + Vector3.up * textObject.LineHeight * label.localScale.y;
        if (scroll && ScrollOnce(foot, top))
        {
            if (caretSprite != null)
                PlaceCaret(false);
            textObject.ClippingRect = clipArea;
            return;
        }
        if (caretSprite == null)
            return;
        KitTransition flash = CaretTransition;
        if (flash != null)
            flash.Halt();
        caretSprite.transform.localPosition = foot;
        if (flash != null)
            flash.Start();
        if (caretSprite.clips != null && caretSprite.clips.Length > 0)
            caretSprite.PlayAnimationUnlessPlaying(0);
        caretSprite.ClippingRect = clipArea;
    }

    // The caret's foot point in the field's space; an index past the end
    // is the end.
    private Vector3 CaretFoot()
    {
        int length = text == null ? 0 : text.Length;
        int index = Mathf.Clamp(insertIndex, 0, length);
        Vector3 world = textObject.GetCaretPosition(textObject.TextIndexToWrappedIndex(index));
        return transform.InverseTransformPoint(world);
    }

    // One scroll step when the caret left the text area; false when the
    // text stays. NaN compares false everywhere, so it scrolls nothing.
    private bool ScrollOnce(Vector3 foot, Vector3 top)
    {
        Transform label = textObject.transform;
        if (allowLineBreaks)
        {
            float step = textObject.LineStep;
            if (top.y > contentTopLeft.y)
                label.localPosition = label.localPosition - Vector3.up * step;
            else if (foot.y < contentBottomRight.y)
                label.localPosition = label.localPosition + Vector3.up * step;
            else
                return false;
            return true;
        }
        float c = GetQuadCenter().x;
        if (foot.x < contentTopLeft.x)
        {
            Vector3 p = label.localPosition + Vector3.right * Mathf.Abs(c - foot.x);
            p.x = Mathf.Min(p.x, textRestPosition.x);
            label.localPosition = p;
            return true;
        }
        if (foot.x > contentBottomRight.x)
        {
            label.localPosition = label.localPosition - Vector3.right * Mathf.Abs(c - foot.x);
            return true;
        }
        return false;
    }

    public void RevealCaret()
    {
        if (caretSprite == null)
            return;
        RecomputeClip();
        caretSprite.SetHidden(false);
        PlaceCaret();
        KitTransition flash = CaretTransition;
        if (flash != null)
            flash.Start();
        if (caretSprite.clips != null && caretSprite.clips.Length > 0)
            caretSprite.PlayAnimationUnlessPlaying(0);
    }

    public void ConcealCaret()
    {
        if (caretSprite == null)
            return;
        KitTransition flash = CaretTransition;
        if (flash != null)
            flash.Halt();
        caretSprite.SetHidden(true);
    }

    public void CaretToPoint(Vector3 worldPoint)
    {
        if (caretSprite == null || textObject == null)
            return;
        MoveCaretTo(worldPoint);
    }

    public virtual void CaretUpOneLine()
    {
        MoveCaretByLine(1f);
    }

    public virtual void CaretDownOneLine()
    {
        MoveCaretByLine(-1f);
    }

    private void MoveCaretByLine(float direction)
    {
        if (textObject == null)
            return;
        Transform label = textObject.transform;
        int length = text == null ? 0 : text.Length;
        Vector3 p = textObject.GetCaretPosition(textObject.TextIndexToWrappedIndex(Mathf.Clamp(insertIndex, 0, length)));
        p += label.up * textObject.LineStep * label.lossyScale.y * direction;
        MoveCaretTo(p);
    }

    private void MoveCaretTo(Vector3 worldPoint)
    {
        insertIndex = textObject.WrappedIndexToTextIndex(textObject.GetCharIndexAtPoint(worldPoint));
        if (UIManager.HasInstance)
            UIManager.Instance.KeyboardCaretIndex = insertIndex;
        PlaceCaret();
    }

    // ---- What reaches the caret as well

    public override void SetHidden(bool hide)
    {
        base.SetHidden(hide);
        if (caretSprite != null)
            caretSprite.SetHidden(hide || !hasKeyFocus);
        if (!hide)
            RecomputeClip();
    }

    // Text and caret stay clipped to the text area whatever the field's own
    // clipping does.
    public override void Unclip()
    {
        if (clipExempt)
            return;
        base.Unclip();
        RecomputeClip();
    }

    public override bool Clipped
    {
        get { return clipped; }
        set
        {
            if (clipExempt)
                return;
            base.Clipped = value;
            RecomputeClip();
        }
    }

    public override Rect3D ClippingRect
    {
        get { return clippingRect; }
        set
        {
            if (clipExempt)
                return;
            base.ClippingRect = value;
            RecomputeClip();
        }
    }

    // The caret's object is a member of the field's container too.
    public override IUIObjectGroup Group
    {
        get { return container; }
        set
        {
            if (value != container && caretSprite != null)
            {
                if (container != null)
                    container.RemoveMember(caretSprite.gameObject);
                if (value != null)
                    value.AddMember(caretSprite.gameObject);
            }
            base.Group = value;
        }
    }
}
