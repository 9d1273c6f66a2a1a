using VeltoEngine;

// A push button that is a list item: its selection in the list shows as
// PRESSED; drags on it scroll the list, the wheel scrolls it, and a tap
// selects it through the list. The list cuts its items at its edges by
// trimming them, so a designer's box is cut with the sprite.
public class UIListChoiceButton : UIPushButton, IUIListObject
{
    internal UIScrollingList ownerList;
    // Pressing shows nothing until the list has made the item its choice.
    public bool suppressPressedLook = true;
    internal int listIndex;
    internal bool chosen;
    // The untrimmed box: the upper left has the larger y.
    internal Vector2 fullColliderUpperLeft;
    internal Vector2 fullColliderLowerRight;
    internal Vector3 designerColliderCenter;

    public static new UIListChoiceButton Create(string name, Vector3 position)
    {
        return ControlRules.Place<UIListChoiceButton>(name, position, Quaternion.identity);
    }

    public static new UIListChoiceButton Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIListChoiceButton>(name, position, rotation);
    }

    public override void Awake()
    {
        base.Awake();
        BoxCollider box = collider as BoxCollider;
        if (!keepOwnCollider || box == null)
            return;
        Vector3 c = box.center, s = box.size;
        fullColliderUpperLeft = new Vector2(c.x - s.x / 2f, c.y + s.y / 2f);
        fullColliderLowerRight = new Vector2(c.x + s.x / 2f, c.y - s.y / 2f);
        designerColliderCenter = c;
    }

    // The state the item had survives a disable, even a change that was
    // waiting and took effect meanwhile.
    public override void OnDisable()
    {
        int kept = currentState;
        base.OnDisable();
        EnterState(kept);
    }

    public override void OnEnable()
    {
        base.OnEnable();
        if (!Application.isPlaying || !started)
            return;
        currentState = -1;
        if (!InputEnabled)
            EnterState((int)BUTTON_STATE.LOCKED, true);
        else if (chosen)
            EnterState((int)BUTTON_STATE.PRESSED);
        else
            EnterState((int)BUTTON_STATE.IDLE, true);
    }

    // ---- As a list item

    public bool IsComposite
    {
        get { return false; }
    }

    public override void ComputeOuterBounds()
    {
        base.ComputeOuterBounds();
        if (keepOwnCollider)
            return;
        fullColliderUpperLeft = upperLeftBound;
        fullColliderLowerRight = lowerRightBound;
    }

    public bool IsBatched
    {
        get { return managed; }
    }

    public UIScrollingList OwnerList
    {
        set { ownerList = value; }
        get { return ownerList; }
    }

    public int ListIndex
    {
        get { return listIndex; }
        set { listIndex = value; }
    }

    public SpriteText TextComponent
    {
        get { return textObject; }
    }

    public bool Chosen
    {
        get { return chosen; }
        set
        {
            chosen = value;
            EnterState(value ? (int)BUTTON_STATE.PRESSED : (int)BUTTON_STATE.IDLE);
        }
    }

    public void DeleteParts()
    {
        MarkDestroyed();
    }

    public override void SetHidden(bool hide)
    {
        base.SetHidden(hide);
        foreach (SpriteRoot layer in layerSprites)
        {
            if (layer != null)
                layer.SetHidden(hide);
        }
        if (textObject != null)
            textObject.gameObject.active = !hide;
    }

    // A wrapping label may have changed the item's height.
    public override string Caption
    {
        get { return base.Caption; }
        set
        {
            base.Caption = value;
            ComputeOuterBounds();
            if (textObject != null && textObject.wrapWidth > 0f && ownerList != null)
                ownerList.LayOut();
        }
    }

    // The first text below the item becomes its label when it has none.
    public void FindTextObject()
    {
        if (textObject != null)
            return;
        Component[] texts = GetComponentsInChildren(typeof(SpriteText), true);
        if (texts.Length == 0)
            return;
        textObject = (SpriteText)texts[0];
        textObject.gameObject.layer = gameObject.layer;
        textObject.ownerControl = this;
    }

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UIListChoiceButton;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.Options) != 0)
            ownerList = source.ownerList;
        if ((mask & ControlCopyMask.Looks) != 0)
        {
            upperLeftBound = source.upperLeftBound;
            lowerRightBound = source.lowerRightBound;
            fullColliderUpperLeft = source.fullColliderUpperLeft;
            fullColliderLowerRight = source.fullColliderLowerRight;
            designerColliderCenter = source.designerColliderCenter;
            keepOwnCollider = source.keepOwnCollider;
        }
    }

    // ---- The box under trimming

    private float FullWidth
    {
        get { return fullColliderLowerRight.x - fullColliderUpperLeft.x; }
    }

    private float FullHeight
    {
        get { return fullColliderUpperLeft.y - fullColliderLowerRight.y; }
    }

    // A designer's box keeps only the visible part along the trimmed axis;
    // an automatic one follows the trimmed sprite.
    private void CutBox(bool alongX, float kept, float offset)
    {
        BoxCollider box = DesignerBox();
        if (box == null)
            return;
        Vector3 size = box.size, center = box.center;
        if (alongX)
        {
            size.x = kept * FullWidth;
            center.x = designerColliderCenter.x + offset;
        }
        else
        {
            size.y = kept * FullHeight;
            center.y = designerColliderCenter.y + offset;
        }
        box.size = size;
        box.center = center;
    }

    // The designer's box collider a trim cuts, when the item keeps it; an
    // automatic collider is fitted to the trimmed sprite instead (none).
    private BoxCollider DesignerBox()
    {
        BoxCollider box = collider as BoxCollider;
        if (box == null)
            return null;
        if (keepOwnCollider)
            return box;
        FitCollider();
        return null;
    }

    public override void TrimLeft(float kept)
    {
        base.TrimLeft(kept);
        CutBox(true, kept, (1f - kept) * FullWidth / 2f);
    }

    public override void TrimRight(float kept)
    {
        base.TrimRight(kept);
        CutBox(true, kept, -(1f - kept) * FullWidth / 2f);
    }

    public override void TrimTop(float kept)
    {
        base.TrimTop(kept);
        CutBox(false, kept, -(1f - kept) * FullHeight / 2f);
    }

    public override void TrimBottom(float kept)
    {
        base.TrimBottom(kept);
        CutBox(false, kept, (1f - kept) * FullHeight / 2f);
    }

    public override void ClearTrim()
    {
        base.ClearTrim();
        BoxCollider box = DesignerBox();
        if (box == null)
            return;
        box.center = designerColliderCenter;
        box.size = new Vector3(FullWidth, FullHeight, 0.001f);
    }

    // ---- Input, shared with the list

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        if (!acceptsInput)
        {
            PassPointerToList(ref pointer);
            return;
        }
        pointer.stillTap = true;
        if (ownerList != null)
        {
            Vector3 moved = pointer.screenPos - pointer.pressPos;
            float slop = ownerList.tapSlop;
            if (moved.sqrMagnitude > slop * slop)
            {
                pointer.stillTap = false;
                if (pointer.eventKind == POINTER_INFO.EVENT.Tap)
                    pointer.eventKind = POINTER_INFO.EVENT.Release;
            }
        }
        if (pointerListenerList != null)
        {
            pointerListenerList(ref pointer);
            if (!acceptsInput)
            {
                PassPointerToList(ref pointer);
                return;
            }
        }
        React(ref pointer);
        WheelAndContainer(ref pointer);
        if (CallForPointer(ref pointer, repeatWhilePressed, currentState, invokeOnEvent, clickSound, invokeTarget,
                           invokeMethodName, invokeDelay) && changeListenerList != null)
            changeListenerList(this);
    }

    // What the event does to the item and its list.
    protected virtual void React(ref POINTER_INFO pointer)
    {
        switch (pointer.eventKind)
        {
        case POINTER_INFO.EVENT.None:
            if (pointer.isDown && ownerList != null)
                ownerList.DragBy(pointer);
            break;
        case POINTER_INFO.EVENT.Press:
            if (!suppressPressedLook)
                EnterState((int)BUTTON_STATE.PRESSED);
            break;
        case POINTER_INFO.EVENT.Release:
        case POINTER_INFO.EVENT.ReleaseOutside:
            if (!chosen)
                EnterState((int)BUTTON_STATE.IDLE);
            if (ownerList != null)
                ownerList.OnPointerLifted();
            break;
        case POINTER_INFO.EVENT.Tap:
            if (ownerList != null)
            {
                ownerList.SelectAndReport(this);
                ownerList.OnPointerLifted();
            }
            break;
        case POINTER_INFO.EVENT.Move:
            if (!chosen)
                Hover();
            break;
        case POINTER_INFO.EVENT.MoveOutside:
            if (!chosen)
                EnterState((int)BUTTON_STATE.IDLE);
            break;
        case POINTER_INFO.EVENT.Drag:
            if (pointer.stillTap)
            {
                if (!suppressPressedLook)
                    EnterState((int)BUTTON_STATE.PRESSED);
            }
            else
            {
                if (!chosen)
                    EnterState((int)BUTTON_STATE.IDLE);
                if (ownerList != null)
                    ownerList.DragBy(pointer);
            }
            break;
        default:
            break;
        }
    }

    protected void Hover()
    {
        if (currentState == (int)BUTTON_STATE.HOVER)
            return;
        if (hoverSound != null)
            hoverSound.PlayOneShot(hoverSound.clip);
        EnterState((int)BUTTON_STATE.HOVER);
    }

    // A disabled item changes no state but still lets the list scroll.
    public void PassPointerToList(ref POINTER_INFO pointer)
    {
        if (ownerList != null)
        {
            switch (pointer.eventKind)
            {
            case POINTER_INFO.EVENT.None:
                if (pointer.isDown)
                    ownerList.DragBy(pointer);
                break;
            case POINTER_INFO.EVENT.Drag:
                if (!pointer.stillTap)
                    ownerList.DragBy(pointer);
                break;
            case POINTER_INFO.EVENT.Release:
            case POINTER_INFO.EVENT.Tap:
            case POINTER_INFO.EVENT.ReleaseOutside:
                ownerList.OnPointerLifted();
                break;
            default:
                break;
            }
        }
        WheelAndContainer(ref pointer);
    }

    // The wheel (never from the ray pointer), then the container.
    private void WheelAndContainer(ref POINTER_INFO pointer)
    {
        if (ownerList != null && pointer.delta.z != 0f && pointer.pointerKind != POINTER_INFO.DEVICE.RAY)
            ownerList.ApplyWheel(pointer.delta.z);
        ControlRules.PassToGroup(container, ref pointer);
    }
}

// A list item that keeps no selection: a tap reports it chosen to the list
// and it goes back to HOVER or IDLE like a plain button.
public class UIListActionButton : UIListChoiceButton
{
    public static new UIListActionButton Create(string name, Vector3 position)
    {
        return ControlRules.Place<UIListActionButton>(name, position, Quaternion.identity);
    }

    public static new UIListActionButton Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIListActionButton>(name, position, rotation);
    }

    protected override void React(ref POINTER_INFO pointer)
    {
        switch (pointer.eventKind)
        {
        case POINTER_INFO.EVENT.None:
            if (pointer.isDown && ownerList != null)
                ownerList.DragBy(pointer);
            break;
        case POINTER_INFO.EVENT.Press:
            EnterState((int)BUTTON_STATE.PRESSED);
            break;
        case POINTER_INFO.EVENT.Release:
        case POINTER_INFO.EVENT.Tap:
        case POINTER_INFO.EVENT.ReleaseOutside:
            if (ownerList != null)
            {
                if (pointer.eventKind == POINTER_INFO.EVENT.Tap)
                    ownerList.ReportItemChosen(this);
                ownerList.OnPointerLifted();
            }
            if (ControlRules.StillOver(ref pointer, collider))
                EnterState((int)BUTTON_STATE.HOVER);
            else
                EnterState((int)BUTTON_STATE.IDLE);
            break;
        case POINTER_INFO.EVENT.Move:
            Hover();
            break;
        case POINTER_INFO.EVENT.MoveOutside:
            EnterState((int)BUTTON_STATE.IDLE);
            break;
        case POINTER_INFO.EVENT.Drag:
            if (pointer.stillTap)
            {
                EnterState((int)BUTTON_STATE.PRESSED);
            }
            else
            {
                EnterState((int)BUTTON_STATE.IDLE);
                if (ownerList != null)
                    ownerList.DragBy(pointer);
            }
            break;
        default:
            break;
        }
    }
}
