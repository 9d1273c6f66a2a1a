using VeltoEngine;

// Delivery of one pointer record: its ray cast, the UI object under it, who
// receives which event, the record's holder, and the drag of a held object.
public partial class UIManager
{
    // The nearest hit along the record's ray, or a cleared hit.
    private bool CastPointer(ref POINTER_INFO r)
    {
        if (Physics.Raycast(r.ray, out scratchHit, r.rayLength, r.layerMask))
        {
            r.hit = scratchHit;
            return true;
        }
        r.hit = default(RaycastHit);
        return false;
    }

    // The UI object that receives a hit record, or none, which counts as a
    // hit outside the UI.
    private IUIObject FindUIObject(ref POINTER_INFO r, int cameraIndex, bool warn)
    {
        Collider collider = r.hit.collider;
        GameObject hitObject = collider != null ? collider.gameObject : null;
        IUIObject found = hitObject != null ? hitObject.GetComponent(typeof(IUIObject)) as IUIObject : null;
        if (UIObjects.Exists(found))
            found = found.ResolveReceiver(ref r);
        if (UIObjects.Exists(found))
            return found;
        AddNonUIHit(r.id, cameraIndex);
        if (warn)
            ReportNonUIHit(hitObject);
        return null;
    }

    // A scratch copy of the record with another event, to the record's holder.
    private void SendCopy(ref POINTER_INFO r, POINTER_INFO.EVENT eventKind)
    {
        scratchPointer.Copy(r);
        scratchPointer.eventKind = eventKind;
        r.target.HandlePointer(scratchPointer);
    }

    private bool FocusFollows(ref POINTER_INFO r)
    {
        return (r.pointerKind == POINTER_INFO.DEVICE.RAY) == rayPointerTakesFocus;
    }

    private void MarkOnUI(int id)
    {
        if (id >= 0 && pointerOnUI != null && id < pointerOnUI.Length)
            pointerOnUI[id] = true;
    }

    public void DispatchPointer(ref POINTER_INFO r, int cameraIndex)
    {
        // A holder destroyed meanwhile holds nothing and gets nothing more.
        if (r.target != null && !UIObjects.Exists(r.target))
            r.target = null;
        IDragAndDrop dragged = r.target as IDragAndDrop;
        if (dragged != null && dragged.DragActive)
        {
            ProcessDrag(r);
        }
        else
        {
            bool locked = inputLocked;
            switch (r.eventKind)
            {
            case POINTER_INFO.EVENT.None:
            case POINTER_INFO.EVENT.Move:
            {
                if (CastPointer(ref r))
                {
                    IUIObject under = FindUIObject(ref r, cameraIndex, true);
                    if (!r.isDown)
                    {
                        if (r.target != null && !object.ReferenceEquals(r.target, under) && !locked)
                            SendCopy(ref r, POINTER_INFO.EVENT.MoveOutside);
                        if (!locked)
                        {
                            r.target = under;
                            if (under != null)
                                under.HandlePointer(r);
                        }
                    }
                    else if (r.target != null && !locked)
                        r.target.HandlePointer(r);
                }
                else
                {
                    if (r.target != null && !r.isDown)
                    {
                        r.eventKind = POINTER_INFO.EVENT.MoveOutside;
                        r.target.HandlePointer(r);
                    }
                    if (!r.isDown)
                        r.target = null;
                }
                break;
            }
            case POINTER_INFO.EVENT.Press:
            {
                if (CastPointer(ref r))
                {
                    IUIObject under = FindUIObject(ref r, cameraIndex, true);
                    if (r.target != null && !object.ReferenceEquals(r.target, under) && !locked)
                        SendCopy(ref r, POINTER_INFO.EVENT.MoveOutside);
                    if (!locked)
                        r.target = under;
                    else if (r.target != null)
                    {
                        SendCopy(ref r, POINTER_INFO.EVENT.ReleaseOutside);
                        r.target = null;
                    }
                }
                else
                {
                    if (locked && r.target != null)
                        SendCopy(ref r, POINTER_INFO.EVENT.ReleaseOutside);
                    r.target = null;
                }
                if (UIObjects.Exists(r.target))
                {
                    if (!locked)
                        r.target.HandlePointer(r);
                    if (UIObjects.Exists(r.target) && !object.ReferenceEquals(r.target, focusHolder) &&
                        FocusFollows(ref r))
                        KeyFocusObject = r.target;
                }
                else if (FocusFollows(ref r))
                    KeyFocusObject = null;
                break;
            }
            case POINTER_INFO.EVENT.Release:
            case POINTER_INFO.EVENT.Tap:
            {
                IUIObject under = CastPointer(ref r) ? FindUIObject(ref r, cameraIndex, false) : null;
                if (object.ReferenceEquals(under, r.target))
                {
                    if (r.target != null)
                        r.target.HandlePointer(r);
                }
                else
                {
                    // A tap counts for the pressed object wherever the ray ends.
                    if (r.target != null)
                        SendCopy(ref r, r.eventKind == POINTER_INFO.EVENT.Release
                                            ? POINTER_INFO.EVENT.ReleaseOutside
                                            : POINTER_INFO.EVENT.Tap);
                    MarkOnUI(r.id);
                    if (!locked)
                        r.target = under;
                    if (under != null && r.eventKind != POINTER_INFO.EVENT.Tap && !locked)
                        under.HandlePointer(r);
                }
                // A lifted finger holds nothing; the mouse keeps its target for hovering.
                if (r.pointerKind == POINTER_INFO.DEVICE.TOUCH)
                    r.target = null;
                break;
            }
            case POINTER_INFO.EVENT.Drag:
            {
                if (CastPointer(ref r) && r.target == null)
                    AddNonUIHit(r.id, cameraIndex);
                if (r.target != null && !locked)
                {
                    r.target.HandlePointer(r);
                    IDragAndDrop draggable = r.target as IDragAndDrop;
                    if (draggable != null && UIObjects.Exists(r.target) && draggable.CanDrag && !r.stillTap &&
                        r.target.InputEnabled)
                        BeginDrag(ref r);
                }
                break;
            }
            default:
                break;
            }
        }
        if (UIObjects.Exists(r.target))
            MarkOnUI(r.id);
    }

    public void BeginDrag(ref POINTER_INFO r)
    {
        IDragAndDrop draggable = r.target as IDragAndDrop;
        if (draggable != null)
            draggable.HandleDragEvent(new KitDragDropParams(KitDragDropEvent.Begin, r.target, r));
    }

    // No hits, or only the dragged object's own.
    private static bool NothingButSelf(RaycastHit[] hits, Transform own)
    {
        return hits == null || hits.Length == 0 || (hits.Length == 1 && hits[0].transform == own);
    }

    public void ProcessDrag(POINTER_INFO r)
    {
        IUIObject dragged = r.target;
        IDragAndDrop draggable = dragged as IDragAndDrop;
        if (draggable == null)
            return;
        draggable.FollowPointer(r);
        int dropLayers = draggable.DropLayers;
        Transform own = dragged.transform;
        RaycastHit[] hits = Physics.RaycastAll(r.ray, r.rayLength, dropLayers);
        if (NothingButSelf(hits, own) && r.id >= 0 && pointers != null && r.id < pointers.GetLength(1))
        {
            int rows = CameraRows;
            for (int c = 0; c < rows; ++c)
            {
                if (!CameraUsable(c))
                    continue;
                RaycastHit[] rowHits = Physics.RaycastAll(pointers[c, r.id].ray, pointers[c, r.id].rayLength, dropLayers);
                if (!NothingButSelf(rowHits, own))
                {
                    hits = rowHits;
                    break;
                }
            }
        }
        // The hits come unsorted: the nearest one that is not the object.
        int nearest = -1;
        if (hits != null)
            for (int h = 0; h < hits.Length; ++h)
                if (hits[h].transform != own && (nearest < 0 || hits[h].distance < hits[nearest].distance))
                    nearest = h;
        draggable.TargetUnder = nearest >= 0 ? hits[nearest].collider.gameObject : null;

        switch (r.eventKind)
        {
        case POINTER_INFO.EVENT.None:
        case POINTER_INFO.EVENT.Drag:
            draggable.HandleDragEvent(new KitDragDropParams(KitDragDropEvent.Update, dragged, r));
            break;
        case POINTER_INFO.EVENT.Release:
            draggable.HandleDragEvent(new KitDragDropParams(KitDragDropEvent.Released, dragged, r));
            break;
        default:
            break;
        }
    }
}
