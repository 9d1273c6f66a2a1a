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

    // The steps every device takes alike. A new press at `at`, `delta` from
    // the last reading.
    private void Press(ref POINTER_INFO p, Vector3 at, Vector3 delta)
    {
        NewPress(ref p);
        p.eventKind = POINTER_INFO.EVENT.Press;
        p.isDown = true;
        p.delta = delta;
        p.pressPos = at;
        p.stillTap = true;
        p.pressTime = Time.time;
    }

    // The pointer lifted: a tap while the press still counts as one.
    private static void Lift(ref POINTER_INFO p, Vector3 delta)
    {
        p.eventKind = p.stillTap ? POINTER_INFO.EVENT.Tap : POINTER_INFO.EVENT.Release;
        p.delta = delta;
        p.isDown = false;
        p.pressTime = 0f;
    }

    // Dragged or moved over to `at`.
    private static void MoveTo(ref POINTER_INFO p, POINTER_INFO.EVENT kind, Vector3 at)
    {
        p.eventKind = kind;
        p.delta = at - p.screenPos;
        p.screenPos = at;
    }

    // Where it was, still down or still up.
    private static void Rest(ref POINTER_INFO p)
    {
        p.eventKind = POINTER_INFO.EVENT.None;
        p.delta = Vector3.zero;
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
                    MoveTo(ref p, POINTER_INFO.EVENT.Drag, mouse);
                    TapTest(ref p);
                }
                else
                {
                    Rest(ref p);
                }
            }
            else
            {
                Press(ref p, mouse, mouse - p.screenPos);
            }
        }
        else if (p.isDown)
        {
            Vector3 moved = mouse - p.screenPos;
            p.screenPos = mouse;
            TapTest(ref p);
            Lift(ref p, moved);
        }
        else if (mouse != p.screenPos)
        {
            MoveTo(ref p, POINTER_INFO.EVENT.Move, mouse);
        }
        else
        {
            Rest(ref p);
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
            Press(ref p, at, Vector3.zero);
            break;
        case TouchPhase.Moved:
            p.eventKind = POINTER_INFO.EVENT.Drag;
            p.delta = change;
            p.screenPos = at;
            TapTest(ref p);
            break;
        case TouchPhase.Stationary:
            Rest(ref p);
            break;
        default:
            // Ended or cancelled.
            Lift(ref p, change);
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
                    MoveTo(ref r, POINTER_INFO.EVENT.Drag, point);
                    if (r.stillTap)
                    {
                        dragVector = r.pressPos - r.screenPos;
                        if (dragVector.sqrMagnitude > rayTapMoveLimit * rayTapMoveLimit)
                            r.stillTap = false;
                    }
                }
                else
                {
                    Rest(ref r);
                }
            }
            else
            {
                Press(ref r, point, point - r.screenPos);
                r.screenPos = point;
            }
        }
        else if (r.isDown)
        {
            Lift(ref r, point - r.screenPos);
            r.screenPos = point;
        }
        else if (moved)
        {
            MoveTo(ref r, POINTER_INFO.EVENT.Move, point);
        }
        else
        {
            Rest(ref r);
        }
        r.lastRay = r.ray;
        r.ray = new Ray(origin, forward);
    }
}
