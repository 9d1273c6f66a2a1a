using VeltoEngine;

// The knob of a value slider: a push button the slider makes and sets up at
// its "Start". A drag slides it along its parent's x axis between its travel
// start and the travel's far end, and each step tells the slider the
// fraction of the travel reached.
public class UIValueSliderKnob : UIPushButton
{
    public UIValueSlider ownerSlider;
    public Vector3 travelStart;
    public float travelLength;
    public Plane dragPlane;
    public Vector2 colliderScale;
    public float colliderHalfWidth;
    public float rayDistance;
    public Vector3 dragPoint;
    public Vector3 movePosition;
    public Vector3 lastDragPoint;

    public static UIValueSliderKnob CreateControl(string name, Vector3 position)
    {
        return ControlRules.Place<UIValueSliderKnob>(name, position, Quaternion.identity);
    }

    public static UIValueSliderKnob CreateControl(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIValueSliderKnob>(name, position, rotation);
    }

    public UIValueSlider OwnerSlider
    {
        get { return ownerSlider; }
        set { ownerSlider = value; }
    }

    public void SetTravelStart(Vector3 position)
    {
        travelStart = position;
    }

    public float TravelLength
    {
        set { travelLength = value; }
    }

    public void SetColliderScale(Vector2 scale)
    {
        colliderScale = scale;
    }

    // A travel of no length has no fraction to give: it answers 0.
    public float GetTravelFraction()
    {
        if (travelLength == 0f)
            return 0f;
        return (transform.localPosition.x - travelStart.x) / travelLength;
    }

    public void PlaceAtFraction(float v)
    {
        transform.localPosition = travelStart + Vector3.right * travelLength * v;
    }

    // The slider's last call: the knob shows its first frame at once.
    public void FinishSetup()
    {
        Start();
        ResetUVRectFromFrame();
        ApplyUVs();
    }

    public Vector3 GetDragPoint(Ray ray)
    {
        Vector3 point;
        TryGetDragPoint(ray, out point);
        return point;
    }

    // Where the ray meets the plane through the knob facing back along its
    // forward axis, in the parent's space; false when it does not meet it.
    private bool TryGetDragPoint(Ray ray, out Vector3 point)
    {
        Transform t = transform;
        dragPlane.SetNormalAndPosition(-t.forward, t.position);
        bool met = dragPlane.Raycast(ray, out rayDistance);
        Vector3 world = ray.origin + ray.direction * rayDistance;
        Transform parent = t.parent;
        point = parent != null ? parent.InverseTransformPoint(world) : world;
        return met;
    }

    public override void Awake()
    {
        base.Awake();
        travelStart = transform.localPosition;
    }

    public override void HandlePointer(ref POINTER_INFO pointer)
    {
        base.HandlePointer(ref pointer);
        if (!InputEnabled)
            return;
        Vector3 point;
        switch (pointer.eventKind)
        {
        case POINTER_INFO.EVENT.Press:
            if (TryGetDragPoint(pointer.ray, out point))
                lastDragPoint = point;
            break;
        case POINTER_INFO.EVENT.Drag:
            if (!TryGetDragPoint(pointer.ray, out point))
                break;
            dragPoint = point;
            rayDistance = dragPoint.x - lastDragPoint.x;
            lastDragPoint = dragPoint;
            movePosition = transform.localPosition;
            movePosition.x = Mathf.Clamp(movePosition.x + rayDistance, travelStart.x, travelStart.x + travelLength);
            transform.localPosition = movePosition;
            // After an overshoot the knob comes back as soon as the pointer is
            // within half its box of the end, not once it has retraced it all.
            lastDragPoint.x = Mathf.Clamp(lastDragPoint.x, travelStart.x - colliderHalfWidth,
                                          travelStart.x + colliderHalfWidth + travelLength);
            if (ownerSlider != null)
                ownerSlider.OnDragKnobMoved(this, GetTravelFraction());
            break;
        }
    }

    // The fitted box scaled, and thin.
    public override void FitCollider()
    {
        base.FitCollider();
        BoxCollider box = collider as BoxCollider;
        if (box == null || hidden)
            return;
        Vector3 size = box.size;
        box.size = new Vector3(size.x * colliderScale.x, size.y * colliderScale.y, 0.001f);
        colliderHalfWidth = box.size.x * 0.5f;
    }

    public override void CopyControl(SpriteRoot s, ControlCopyMask mask)
    {
        base.CopyControl(s, mask);
        var source = s as UIValueSliderKnob;
        if (source == null)
            return;
        if ((mask & ControlCopyMask.Condition) != 0)
        {
            travelStart = source.travelStart;
            dragPlane = source.dragPlane;
            ownerSlider = source.ownerSlider;
        }
        if ((mask & ControlCopyMask.Options) != 0)
        {
            travelLength = source.travelLength;
            colliderScale = source.colliderScale;
        }
    }
}
