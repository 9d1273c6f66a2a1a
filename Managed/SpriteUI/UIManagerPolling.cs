using VeltoEngine;

// The device pollers: row 0 of the pointer table from the devices, the
// other camera rows as mirrors with their own camera rays, and the ray
// pointer from its transform.
public partial class UIManager
{
    // While the record may still tap, a move beyond the limit on x or on y
    // ends that for the rest of the press.
    private void TapTest(ref POINTER_INFO p)
    {
        if (!p.stillTap)
            return;
        dragVector = p.pressPos - p.screenPos;
        if (Mathf.Abs(dragVector.x) > tapMoveLimit || Mathf.Abs(dragVector.y) > tapMoveLimit)
            p.stillTap = false;
    }

    private void UpdateRay(ref POINTER_INFO p, int cameraIndex)
    {
        p.lastRay = p.ray;
        UICameraInfo info = uiCameraList[cameraIndex];
        if (info != null && info.camera != null)
            p.ray = info.camera.ScreenPointToRay(p.screenPos);
    }

    private void NewPress(ref POINTER_INFO p)
    {
        p.Reset(pressCounter);
        ++pressCounter;
    }

    private void PollMouse(ref POINTER_INFO p)
    {
        mouseDown = Input.GetMouseButton(0);
        float wheel = Input.GetAxis(SpriteUIConstants.MouseWheelAxis) * realDelta;
        Vector3 mouse = Input.mousePosition;
        if (mouseDown)
        {
            if (p.isDown)
            {
                if (mouse != p.screenPos)
                {
                    p.eventKind = POINTER_INFO.EVENT.Drag;
                    p.delta = mouse - p.screenPos;
                    p.screenPos = mouse;
                    TapTest(ref p);
                }
                else
                {
                    p.eventKind = POINTER_INFO.EVENT.None;
                    p.delta = Vector3.zero;
                }
            }
            else
            {
                Vector3 before = p.screenPos;
                NewPress(ref p);
                p.eventKind = POINTER_INFO.EVENT.Press;
                p.isDown = true;
                p.delta = mouse - before;
                p.pressPos = mouse;
                p.stillTap = true;
                p.pressTime = Time.time;
            }
        }
        else if (p.isDown)
        {
            p.delta = mouse - p.screenPos;
            p.screenPos = mouse;
            TapTest(ref p);
            p.eventKind = p.stillTap ? POINTER_INFO.EVENT.Tap : POINTER_INFO.EVENT.Release;
            p.isDown = false;
            p.pressTime = 0f;
        }
        else if (mouse != p.screenPos)
        {
            p.eventKind = POINTER_INFO.EVENT.Move;
            p.delta = mouse - p.screenPos;
            p.screenPos = mouse;
        }
        else
        {
            p.eventKind = POINTER_INFO.EVENT.None;
            p.delta = Vector3.zero;
        }
        if (wheel != 0f)
            p.delta.z = wheel;
        p.screenPos = mouse;
        UpdateRay(ref p, 0);
    }

    // The press state of row 0's slot onto every other usable camera row.
    private void MirrorRows(int slot)
    {
        int rows = CameraRows;
        for (int c = 1; c < rows; ++c)
        {
            if (!CameraUsable(c))
                continue;
            pointers[c, slot].MirrorFrom(pointers[0, slot]);
            UpdateRay(ref pointers[c, slot], c);
        }
    }

    private void PollMouseMode()
    {
        if (CameraRows == 0)
            return;
        PollMouse(ref pointers[0, 0]);
        MirrorRows(0);
    }

    private void PollTouchMode()
    {
        PollTouches();
    }

    private void PollTouches()
    {
        if (CameraRows == 0)
        {
            activePointerCount = 0;
            return;
        }
        activePointerCount = Mathf.Min(numPointers, Input.touchCount);
        for (int k = 0; k < activePointerCount; ++k)
        {
            Touch touch = Input.GetTouch(k);
            int slot = touch.fingerId;
            if (slot >= touchCount)
                slot = touchCount - 1;
            if (slot < 0)
                slot = 0;
            activePointers[k] = slot;
            Vector2 position = touch.position;
            Vector3 at = new Vector3(position.x, position.y, 0f);
            Vector2 change = touch.deltaPosition;
            PollTouch(ref pointers[0, slot], touch.phase, at, new Vector3(change.x, change.y, 0f));
        }
        for (int k = 0; k < activePointerCount; ++k)
            MirrorRows(activePointers[k]);
    }

    private void PollTouch(ref POINTER_INFO p, TouchPhase phase, Vector3 at, Vector3 change)
    {
        switch (phase)
        {
        case TouchPhase.Began:
            NewPress(ref p);
            p.eventKind = POINTER_INFO.EVENT.Press;
            p.isDown = true;
            p.delta = Vector3.zero;
            p.pressPos = at;
            p.stillTap = true;
            p.pressTime = Time.time;
            break;
        case TouchPhase.Moved:
            p.eventKind = POINTER_INFO.EVENT.Drag;
            p.delta = change;
            p.screenPos = at;
            TapTest(ref p);
            break;
        case TouchPhase.Stationary:
            p.eventKind = POINTER_INFO.EVENT.None;
            p.delta = Vector3.zero;
            break;
        default:
            // Ended or cancelled.
            p.eventKind = p.stillTap ? POINTER_INFO.EVENT.Tap : POINTER_INFO.EVENT.Release;
            p.delta = change;
            p.isDown = false;
            p.pressTime = 0f;
            break;
        }
        p.screenPos = at;
        UpdateRay(ref p, 0);
    }

    private void PollRayPointers()
    {
        PollRay(ref rayPointer);
    }

    private void PollMouseAndRay()
    {
        PollMouseMode();
        PollRayPointers();
    }

    private void PollTouchesAndRay()
    {
        PollTouches();
        PollRayPointers();
    }

    // The ray pointer's point lies rayPointerLength along its transform's
    // forward axis.
    private void PollRay(ref POINTER_INFO r)
    {
        if (string.IsNullOrEmpty(rayButton))
        {
            rayDown = rayState != 0;
            if (rayState == 1)
                rayState = 0;
        }
        else
            rayDown = Input.GetButton(rayButton);
        if (rayTransform == null)
            return;
        Vector3 origin = rayTransform.position;
        Vector3 forward = rayTransform.forward;
        Vector3 point = origin + forward * rayPointerLength;
        bool moved = forward != r.ray.direction || origin != r.ray.origin;
        if (rayDown)
        {
            if (r.isDown)
            {
                if (moved)
                {
                    r.eventKind = POINTER_INFO.EVENT.Drag;
                    r.delta = point - r.screenPos;
                    r.screenPos = point;
                    if (r.stillTap)
                    {
                        dragVector = r.pressPos - r.screenPos;
                        if (dragVector.sqrMagnitude > rayTapMoveLimit * rayTapMoveLimit)
                            r.stillTap = false;
                    }
                }
                else
                {
                    r.eventKind = POINTER_INFO.EVENT.None;
                    r.delta = Vector3.zero;
                }
            }
            else
            {
                Vector3 before = r.screenPos;
                NewPress(ref r);
                r.eventKind = POINTER_INFO.EVENT.Press;
                r.isDown = true;
                r.pressPos = point;
                r.delta = point - before;
                r.screenPos = point;
                r.stillTap = true;
                r.pressTime = Time.time;
            }
        }
        else if (r.isDown)
        {
            r.eventKind = r.stillTap ? POINTER_INFO.EVENT.Tap : POINTER_INFO.EVENT.Release;
            r.delta = point - r.screenPos;
            r.screenPos = point;
            r.isDown = false;
            r.pressTime = 0f;
        }
        else if (moved)
        {
            r.eventKind = POINTER_INFO.EVENT.Move;
            r.delta = point - r.screenPos;
            r.screenPos = point;
        }
        else
        {
            r.eventKind = POINTER_INFO.EVENT.None;
            r.delta = Vector3.zero;
        }
        r.lastRay = r.ray;
        r.ray = new Ray(origin, forward);
    }
}
