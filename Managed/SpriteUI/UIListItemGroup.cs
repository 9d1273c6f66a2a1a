using System.Collections.Generic;
using VeltoEngine;

// A list item made of whatever lies below it: plain sprites, sprite controls
// and free texts. It measures itself from its children's corners, passes
// clipping, hiding and the camera on to them, lets drags on it scroll its
// list, reports a tap on a child control to the list, and is the container
// of the controls below it. It has no states and no transitions.
public class UIListItemGroup : ControlBase, IUIListObject, IUIObjectGroup
{
    public List<SpriteRoot> childSprites = new List<SpriteRoot>();
    public List<SpriteText> childTexts = new List<SpriteText>();
    public Camera renderCamera;
    internal UIScrollingList ownerList;
    internal bool started;
    internal Vector2 upperLeftExtent;
    internal Vector2 lowerRightExtent;
    internal Rect3D clippingRect;
    internal bool clipped;
    internal int listIndex;
    internal bool chosen;

    public override void Start()
    {
        if (started)
            return;
        started = true;
        FindChildren();
    }

    // ---- Finding the children

    public void FindChildren()
    {
        int uiLayer = UIManager.HasInstance ? UIManager.Instance.gameObject.layer : -1;
        bool moveLayers = gameObject.layer == uiLayer;
        childSprites.Clear();
        foreach (Component c in GetComponentsInChildren(typeof(SpriteRoot), true))
        {
            var sprite = (SpriteRoot)c;
            if (moveLayers)
                UIPanelNavigator.ApplyLayerToTree(sprite.gameObject, gameObject.layer);
            var control = sprite as SpriteControlBase;
            // A control below a nearer container stays with it.
            if (control == null || control.AskToJoinGroup(this))
                childSprites.Add(sprite);
            if (container != null)
                container.AddAnimated(sprite.gameObject);
            if (renderCamera != null)
                sprite.renderCamera = renderCamera;
        }
        foreach (Component c in GetComponentsInChildren(typeof(ControlBase), true))
        {
            var control = (ControlBase)c;
            if (moveLayers)
                UIPanelNavigator.ApplyLayerToTree(control.gameObject, gameObject.layer);
            control.AskToJoinGroup(this);
            if (container != null)
                container.AddAnimated(control.gameObject);
        }
        childTexts.Clear();
        foreach (Component c in GetComponentsInChildren(typeof(SpriteText), true))
        {
            var label = (SpriteText)c;
            // Labels belong to their controls.
            if (label.ownerControl != null)
                continue;
            if (moveLayers)
                UIPanelNavigator.ApplyLayerToTree(label.gameObject, gameObject.layer);
            childTexts.Add(label);
            if (container != null)
                container.AddAnimated(label.gameObject);
            if (renderCamera != null)
                label.renderCamera = renderCamera;
        }
    }

    // Children destroyed without leaving the item are dropped.
    private void DropDestroyedChildren()
    {
        for (int i = childSprites.Count - 1; i >= 0; --i)
        {
            if (childSprites[i] == null)
                childSprites.RemoveAt(i);
        }
        for (int i = childTexts.Count - 1; i >= 0; --i)
        {
            if (childTexts[i] == null)
                childTexts.RemoveAt(i);
        }
    }

    // ---- Extents: always containing the item's origin

    public void ComputeOuterBounds()
    {
        if (!started)
            Start();
        DropDestroyedChildren();
        upperLeftExtent = Vector2.zero;
        lowerRightExtent = Vector2.zero;
        Matrix4x4 toItem = transform.worldToLocalMatrix;
        if (textObject != null)
            WidenByText(textObject, toItem);
        for (int i = 0; i < childTexts.Count; ++i)
            WidenByText(childTexts[i], toItem);
        for (int i = 0; i < childSprites.Count; ++i)
        {
            SpriteRoot sprite = childSprites[i];
            var control = sprite as SpriteControlBase;
            if (control != null)
            {
                control.ComputeOuterBounds();
                Vector2 ul = control.UpperLeftBound, lr = control.LowerRightBound;
                Widen(sprite.transform, new Vector3(ul.x, ul.y, 0f), new Vector3(lr.x, lr.y, 0f), toItem);
            }
            else
            {
                Widen(sprite.transform, sprite.UpperLeftCorner, sprite.LowerRightCorner, toItem);
            }
        }
    }

    private void WidenByText(SpriteText label, Matrix4x4 toItem)
    {
        label.Start();
        Widen(label.transform, label.UpperLeftCorner, label.LowerRightCorner, toItem);
    }

    private void Widen(Transform from, Vector3 upperLeft, Vector3 lowerRight, Matrix4x4 toItem)
    {
        Matrix4x4 toWorld = from.localToWorldMatrix;
        Vector3 ul = toItem.MultiplyPoint3x4(toWorld.MultiplyPoint3x4(upperLeft));
        Vector3 lr = toItem.MultiplyPoint3x4(toWorld.MultiplyPoint3x4(lowerRight));
        upperLeftExtent.x = Mathf.Min(upperLeftExtent.x, ul.x);
        upperLeftExtent.y = Mathf.Max(upperLeftExtent.y, ul.y);
        lowerRightExtent.x = Mathf.Max(lowerRightExtent.x, lr.x);
        lowerRightExtent.y = Mathf.Min(lowerRightExtent.y, lr.y);
    }

    public Vector2 UpperLeftBound
    {
        get { return upperLeftExtent; }
    }

    public Vector2 LowerRightBound
    {
        get { return lowerRightExtent; }
    }

    // ---- What the list asks of an item

    public bool IsComposite
    {
        get { return true; }
    }

    public bool IsBatched
    {
        get { return false; }
    }

    public void SetHidden(bool hide)
    {
        DropDestroyedChildren();
        foreach (SpriteRoot sprite in childSprites)
            sprite.SetHidden(hide);
        foreach (SpriteText label in childTexts)
            label.SetHidden(hide);
        if (textObject != null)
            textObject.SetHidden(hide);
    }

    public Rect3D ClippingRect
    {
        get { return clippingRect; }
        set
        {
            DropDestroyedChildren();
            clipped = true;
            clippingRect = value;
            foreach (SpriteRoot sprite in childSprites)
                sprite.ClippingRect = value;
            foreach (SpriteText label in childTexts)
                label.ClippingRect = value;
            if (textObject != null)
                textObject.ClippingRect = value;
        }
    }

    // As a sprite's own: clipping an item that is clipped changes nothing.
    public bool Clipped
    {
        get { return clipped; }
        set
        {
            if (value == clipped)
                return;
            if (value)
                ClippingRect = clippingRect;
            else
                Unclip();
        }
    }

    public void Unclip()
    {
        DropDestroyedChildren();
        clipped = false;
        foreach (SpriteRoot sprite in childSprites)
            sprite.Unclip();
        foreach (SpriteText label in childTexts)
            label.Unclip();
        if (textObject != null)
            textObject.Unclip();
    }

    // Only the sprite controls have colliders.
    public override void FitCollider()
    {
        DropDestroyedChildren();
        foreach (SpriteRoot sprite in childSprites)
        {
            var control = sprite as SpriteControlBase;
            if (control != null)
                control.FitCollider();
        }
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
        set { chosen = value; }
    }

    // The label is left alone.
    public void DeleteParts()
    {
        DropDestroyedChildren();
        foreach (SpriteRoot sprite in childSprites)
            sprite.MarkDestroyed();
        foreach (SpriteText label in childTexts)
            label.DestroyMesh();
    }

    public Camera RenderCamera
    {
        get { return renderCamera; }
        set
        {
            DropDestroyedChildren();
            renderCamera = value;
            foreach (SpriteRoot sprite in childSprites)
                sprite.RenderCamera = value;
            foreach (SpriteText label in childTexts)
                label.RenderCamera = value;
            if (textObject != null)
                textObject.RenderCamera = value;
        }
    }

    // A wrapping label may have changed its height: the list lays out again.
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

    // ---- As the container of the controls below it

    public void AddMember(GameObject g)
    {
        var sprite = g.GetComponent(typeof(SpriteRoot)) as SpriteRoot;
        if (sprite != null)
        {
            var control = sprite as SpriteControlBase;
            if (control != null)
            {
                if (!ReferenceEquals(control.Group, this))
                    control.Group = this;
                if (container != null)
                    container.AddAnimated(g);
            }
            childSprites.Add(sprite);
            return;
        }
        var label = g.GetComponent(typeof(SpriteText)) as SpriteText;
        if (label == null)
            return;
        childTexts.Add(label);
        if (container != null)
            container.AddAnimated(g);
    }

    public void RemoveMember(GameObject g)
    {
        var sprite = g.GetComponent(typeof(SpriteRoot)) as SpriteRoot;
        if (sprite != null)
        {
            childSprites.Remove(sprite);
            var control = sprite as SpriteControlBase;
            if (control != null && ReferenceEquals(control.Group, this))
                control.Group = null;
            if (container != null)
                container.RemoveAnimated(g);
            return;
        }
        var label = g.GetComponent(typeof(SpriteText)) as SpriteText;
        if (label == null)
            return;
        childTexts.Remove(label);
        if (container != null)
            container.RemoveAnimated(g);
    }

    // The item has no transitions of its own.
    public void AddAnimated(GameObject g)
    {
    }

    public void RemoveAnimated(GameObject g)
    {
    }

    public void MakeChild(GameObject g)
    {
        g.transform.parent = transform;
        AddMember(g);
    }

    public SpriteRoot GetChildSprite(string childName)
    {
        if (!started)
            Start();
        foreach (SpriteRoot sprite in childSprites)
        {
            if (sprite != null && sprite.name == childName)
                return sprite;
        }
        return null;
    }

    public SpriteText GetChildText(string childName)
    {
        if (!started)
            Start();
        foreach (SpriteText label in childTexts)
        {
            if (label != null && label.name == childName)
                return label;
        }
        return null;
    }

    // The children's objects move with the item to its new container.
    public override IUIObjectGroup Group
    {
        get { return container; }
        set
        {
            DropDestroyedChildren();
            if (container != null)
            {
                foreach (SpriteRoot sprite in childSprites)
                    container.RemoveAnimated(sprite.gameObject);
                foreach (SpriteText label in childTexts)
                    container.RemoveAnimated(label.gameObject);
            }
            if (value != null)
            {
                foreach (SpriteRoot sprite in childSprites)
                    value.AddAnimated(sprite.gameObject);
                foreach (SpriteText label in childTexts)
                    value.AddAnimated(label.gameObject);
            }
            base.Group = value;
        }
    }

    // ---- Input

    // Drags on the item scroll its list, a tap on a child control is
    // reported to the list; a disabled item still scrolls its list and
    // passes the event on to its container.
    public override void HandlePointer(POINTER_INFO pointer)
    {
        if (destroyed)
            return;
        bool enabled = acceptsInput;
        if (enabled)
        {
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
                pointerListenerList(ref pointer);
        }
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
            case POINTER_INFO.EVENT.Tap:
                if (enabled && pointer.fromControl)
                    ownerList.ReportItemChosen(pointer.target);
                ownerList.OnPointerLifted();
                break;
            case POINTER_INFO.EVENT.Release:
            case POINTER_INFO.EVENT.ReleaseOutside:
                ownerList.OnPointerLifted();
                break;
            default:
                break;
            }
            if (pointer.delta.z != 0f && pointer.pointerKind != POINTER_INFO.DEVICE.RAY)
                ownerList.ApplyWheel(pointer.delta.z);
        }
        if (enabled)
        {
            HandlePointer(ref pointer);
            return;
        }
        IUIObject group = container as IUIObject;
        if (group != null)
        {
            pointer.fromControl = true;
            group.HandlePointer(pointer);
        }
    }

    // ---- No states, no transitions

    public override string[] StateNames
    {
        get { return null; }
    }

    public override KitTransitionGroup[] StateTransitions
    {
        get { return null; }
        set { }
    }

    public static UIListItemGroup Create(string name, Vector3 position)
    {
        return Create(name, position, Quaternion.identity);
    }

    public static UIListItemGroup Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIListItemGroup>(name, position, rotation);
    }
}
