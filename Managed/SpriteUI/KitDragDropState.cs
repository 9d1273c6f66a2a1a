using VeltoEngine;

// Moves a control while it is dragged, tracks the object under it, tells
// listeners and the objects involved about every drag-and-drop event, and
// slides a cancelled drag back to where it was lifted. Each control owns one.
public class KitDragDropState
{
    public delegate void PositionUpdater(POINTER_INFO pointer);

    internal IUIObject host;
    internal PositionUpdater positionUpdater;
    internal GameObject targetUnder;
    internal UIDragDropDelegate dragDropListeners;
    internal Vector3 grabOffset;
    internal Vector3 startLocalPosition;
    internal Vector3 returnPoint;
    internal Plane movePlane;
    internal bool dragActive;
    internal bool returnRunning;
    internal bool animateReturn = true;
    internal bool dropAccepted;

    public KitDragDropState()
    {
        positionUpdater = DefaultPositionUpdater;
    }

    public KitDragDropState(IUIObject host) : this()
    {
        this.host = host;
    }

    // The control that owns the state; it answers IDragAndDrop too.
    public IUIObject Host
    {
        get { return host; }
        set { host = value; }
    }

    public Plane MovePlane
    {
        get { return movePlane; }
    }

    public bool AnimateReturn
    {
        get { return animateReturn; }
        set { animateReturn = value; }
    }

    public bool DragActive
    {
        get { return dragActive; }
        set
        {
            if (dragActive && !value)
                AbortDrag();
            dragActive = value;
        }
    }

    public bool ReturnRunning
    {
        get { return returnRunning; }
    }

    public void ResetReturn()
    {
        returnRunning = false;
    }

    public GameObject TargetUnder
    {
        get { return targetUnder; }
        set
        {
            if (host != null && value == host.gameObject)
                return;
            if (value == targetUnder)
                return;
            if (targetUnder != null)
                HandleDragEvent(OwnEvent(KitDragDropEvent.TargetLeft));
            targetUnder = value;
            if (value != null)
                HandleDragEvent(OwnEvent(KitDragDropEvent.TargetEntered));
        }
    }

    public bool DropAccepted
    {
        get { return dropAccepted; }
        set { dropAccepted = value; }
    }

    // None leaves the object where it is while it is dragged.
    public void SetPositionUpdater(PositionUpdater updater)
    {
        positionUpdater = updater;
    }

    public void FollowPointer(POINTER_INFO pointer)
    {
        if (positionUpdater != null)
            positionUpdater(pointer);
    }

    public void AddDragListener(UIDragDropDelegate listener)
    {
        dragDropListeners += listener;
    }

    public void RemoveDragListener(UIDragDropDelegate listener)
    {
        dragDropListeners -= listener;
    }

    public void SetDragListener(UIDragDropDelegate listener)
    {
        dragDropListeners = listener;
    }

    private IDragAndDrop HostDrag
    {
        get { return host as IDragAndDrop; }
    }

    // The events made here carry an empty pointer record.
    private KitDragDropParams OwnEvent(KitDragDropEvent kind)
    {
        return new KitDragDropParams(kind, host, new POINTER_INFO());
    }

    // The plane cast's distance counts whether or not it reports a hit.
    private static float CastOn(Plane plane, Ray ray)
    {
        float distance;
        plane.Raycast(ray, out distance);
        return distance;
    }

    public void HandleDragEvent(KitDragDropParams parms)
    {
        if (parms.eventKind == KitDragDropEvent.Begin)
        {
            if (returnRunning)
                return;
            BeginDrag(parms);
        }
        if (dragDropListeners != null)
            dragDropListeners(parms);
        object boxed = parms;
        if (targetUnder != null)
            targetUnder.SendMessage(SpriteUIConstants.DragDropMessage, boxed, SendMessageOptions.DontRequireReceiver);
        if (host != null && UIObjects.Exists(host))
            host.gameObject.SendMessage(SpriteUIConstants.DragDropMessage, boxed,
                                        SendMessageOptions.DontRequireReceiver);
        if (parms.eventKind == KitDragDropEvent.Released && object.ReferenceEquals(parms.draggedObject, host))
        {
            if (dropAccepted)
            {
                dragActive = false;
                targetUnder = null;
            }
            else
            {
                AbortDrag();
            }
        }
    }

    private void BeginDrag(KitDragDropParams parms)
    {
        dragActive = true;
        dropAccepted = false;
        Transform t = host.transform;
        startLocalPosition = t.localPosition;
        movePlane.SetNormalAndPosition(t.TransformDirection(-t.forward), t.position);
        Camera camera = parms.pointer.camera;
        if (camera != null)
        {
            Ray lift = camera.ScreenPointToRay(camera.WorldToScreenPoint(t.position));
            float d0 = CastOn(movePlane, lift);
            returnPoint = lift.origin + lift.direction * (d0 - HostLiftDistance);
            if (t.parent != null)
                returnPoint = t.parent.InverseTransformPoint(returnPoint);
        }
        Ray ray = parms.pointer.ray;
        float d1 = CastOn(movePlane, ray);
        grabOffset = t.position - (ray.origin + ray.direction * d1);
    }

    private float HostLiftDistance
    {
        get
        {
            IDragAndDrop drag = HostDrag;
            return drag == null ? 0f : drag.LiftDistance;
        }
    }

    // Keeps the grabbed point under the pointer, lifted towards the camera.
    public void DefaultPositionUpdater(POINTER_INFO pointer)
    {
        if (host == null)
            return;
        Ray ray = pointer.ray;
        float d = CastOn(movePlane, ray);
        host.transform.position = grabOffset + ray.origin + ray.direction * (d - HostLiftDistance);
    }

    public void AbortDrag()
    {
        if (!dragActive)
            return;
        HandleDragEvent(OwnEvent(KitDragDropEvent.ReturnStarted));
        targetUnder = null;
        dropAccepted = false;
        dragActive = false;
        returnRunning = true;
        if (animateReturn)
            StartReturnTween();
        else
            // Nothing else would ever end the cancel: finish it at once.
            FinishReturn(null);
        if (host == null)
            return;
        var released = new POINTER_INFO();
        released.eventKind = POINTER_INFO.EVENT.ReleaseOutside;
        host.HandlePointer(released);
        if (UIManager.HasInstance)
            UIManager.Instance.ForgetObject(host);
    }

    public void StartReturnTween()
    {
        if (host == null)
            return;
        IDragAndDrop drag = HostDrag;
        int easing = drag == null ? 0 : drag.ReturnEasing;
        float duration = drag == null ? 0f : drag.ReturnDuration;
        TweenPosition.Do(host.gameObject, KitAnimation.VALUE_MODE.Absolute, returnPoint,
                         KitAnimation.GetEasingFunction((KitAnimation.EASE_CURVE)easing), duration, 0f, null,
                         FinishReturn);
    }

    // The end of the cancel: the object is put down where the drag started.
    public void FinishReturn(KitAnimation anim)
    {
        if (host == null)
            return;
        host.transform.localPosition = startLocalPosition;
        returnRunning = false;
        HandleDragEvent(OwnEvent(KitDragDropEvent.ReturnFinished));
    }
}
