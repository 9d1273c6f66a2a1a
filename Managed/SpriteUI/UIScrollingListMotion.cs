using VeltoEngine;

// The list's motion: the pointer entry, dragging with resistance beyond the
// ends, coasting with friction and the rebound into range, glides to an
// item, settling on the nearest one, the wheel, the scroll bar and the
// per-frame update. Motion runs by real time, not by the scaled game time.
public partial class UIScrollingList
{
    // Coasting ends below this step, and the rebound snaps a remainder below
    // it to 0.
    private const float StopDelta = 0.0001f;
    // The rebound closes the share frame seconds / this of the overshoot.
    private const float ReboundSeconds = 0.166f;
    // From above, coasting may come to rest up to this fraction.
    private const float RestAboveEnd = 1.001f;

    // ---- The pointer entry

    // The list works on its own copy: what its listeners change in it is
    // what the list then acts on, and what its container gets.
    public void HandlePointer(POINTER_INFO pointer)
    {
        if (!controlEnabled)
        {
            RelayToContainer(pointer);
            return;
        }
        // On every event: a pointer that strayed and came back may tap again.
        // A NaN slop (before "Start") makes every release a possible tap.
        Vector3 moved = pointer.screenPos - pointer.pressPos;
        if (moved.sqrMagnitude > tapSlop * tapSlop)
        {
            pointer.stillTap = false;
            if (pointer.eventKind == POINTER_INFO.EVENT.Tap)
                pointer.eventKind = POINTER_INFO.EVENT.Release;
        }
        else
        {
            pointer.stillTap = true;
        }
        if (pointerHook != null)
            pointerHook(ref pointer);
        switch (pointer.eventKind)
        {
        case POINTER_INFO.EVENT.None:
            if (pointer.isDown)
                DragBy(pointer);
            break;
        case POINTER_INFO.EVENT.Release:
        case POINTER_INFO.EVENT.Tap:
        case POINTER_INFO.EVENT.ReleaseOutside:
            OnPointerLifted();
            break;
        case POINTER_INFO.EVENT.Drag:
            if (!pointer.stillTap)
                DragBy(pointer);
            break;
        default:
            break;
        }
        if (pointer.delta.z != 0f && pointer.pointerKind != POINTER_INFO.DEVICE.RAY)
            ApplyWheel(pointer.delta.z);
        RelayToContainer(pointer);
    }

    private void RelayToContainer(POINTER_INFO pointer)
    {
        IUIObject group = ownerContainer as IUIObject;
        if (group == null)
            return;
        pointer.fromControl = true;
        group.HandlePointer(pointer);
    }

    // ---- Dragging

    // One step from the pointer's previous ray to its current one, measured
    // on the list's plane in its local units, so the content follows the
    // pointer one to one whatever the camera.
    public void DragBy(POINTER_INFO pointer)
    {
        if (!dragScrolling || !controlEnabled)
            return;
        // Content that fits its viewport stays still.
        if (scrollableLength <= 0f || contentRoot == null)
            return;
        gliding = false;
        draggedSincePress = true;
        // A held-still pointer: a lift after the pause does not fling.
        if (Mathf.Approximately(pointer.delta.sqrMagnitude, 0f))
        {
            stepDelta = 0f;
            return;
        }
        Transform root = contentRoot.transform;
        var plane = new Plane(-root.forward, root.position);
        Vector3 now = PointOnPlane(plane, pointer.ray);
        Vector3 before = PointOnPlane(plane, pointer.lastRay);
        Vector3 d = transform.InverseTransformPoint(now) - transform.InverseTransformPoint(before);
        float length = scrollableLength;
        stepDelta = layoutAxis == LIST_AXIS.ALONG_Y ? d.y / length : -d.x / length;
        if (flow == FLOW.BACKWARD)
            stepDelta = -stepDelta;
        // Beyond an end the pull meets resistance that grows linearly and
        // stops the content `overscrollRoom` past it.
        float n = scrollFraction + stepDelta;
        if (n > 1f)
            stepDelta *= Mathf.Clamp01(1f - (n - 1f) / overscrollRoom);
        else if (n < 0f)
            stepDelta *= Mathf.Clamp01(1f + n / overscrollRoom);
        ApplyScrollFraction(scrollFraction + stepDelta);
        released = false;
        coasting = true;
    }

    // Where the ray meets the plane, taken at the distance the cast gives
    // even when that lies behind the ray's origin.
    private static Vector3 PointOnPlane(Plane plane, Ray ray)
    {
        float distance;
        plane.Raycast(ray, out distance);
        return ray.origin + ray.direction * distance;
    }

    // The pointer let go of the list or of one of its items: coasting goes on
    // from the last sampled step, or from the last drag step when no sample
    // was taken.
    public void OnPointerLifted()
    {
        released = true;
        if (smoothedDelta != 0f)
            stepDelta = smoothedDelta;
        smoothedDelta = 0f;
        if (settleOnItems && draggedSincePress)
            SettleOnNearestItem();
        draggedSincePress = false;
    }

    // ---- The wheel: a jump within 0..1 that stops every motion

    public void ApplyWheel(float amount)
    {
        if (scrollableLength <= 0f)
            return;
        if (flow == FLOW.BACKWARD)
            amount = -amount;
        ScrollToFraction(Mathf.Clamp01(scrollFraction - amount * wheelSpeed / scrollableLength));
    }

    // ---- Glides

    public IUIListObject GlideTargetItem
    {
        get { return glideTargetItem; }
    }

    public void GlideToItem(int index, float duration)
    {
        GlideToItem(index, duration, settleEase);
    }

    public void GlideToItem(int index, float duration, KitAnimation.EASE_CURVE curve)
    {
        if (index < 0 || index >= items.Count)
            return;
        GlideToItem(items[index], duration, curve);
    }

    public void GlideToItem(IUIListObject item, float duration)
    {
        GlideToItem(item, duration, settleEase);
    }

    // Aims at the fraction that puts the item's origin on the viewport's
    // centre line, kept within 0..1; `Update` runs the glide.
    public void GlideToItem(IUIListObject item, float duration, KitAnimation.EASE_CURVE curve)
    {
        if (scrollableLength <= 0f)
            return;
        glideTargetItem = item;
        // The item's place must be current.
        PlacePendingItems();
        glideTarget = Mathf.Clamp01(ItemFraction(item));
        glideEase = KitAnimation.GetEasingFunction(curve);
        glideStart = scrollFraction;
        glideChange = glideTarget - scrollFraction;
        glideDuration = duration;
        glideElapsed = 0f;
        gliding = true;
        stepDelta = 0f;
        coasting = false;
        if (glideHook != null)
            glideHook(glideTargetItem);
    }

    // The fraction at which the item's origin lies on the viewport's centre
    // line.
    private float ItemFraction(IUIListObject item)
    {
        Vector3 at = ((Component)item).transform.localPosition;
        bool forward = flow == FLOW.FORWARD;
        if (layoutAxis == LIST_AXIS.ALONG_X)
            return (forward ? at.x : -at.x) / scrollableLength;
        return (forward ? -at.y : at.y) / scrollableLength;
    }

    // Glides to the item nearest to where coasting would bring the list to
    // rest.
    public void SettleOnNearestItem()
    {
        int count = items.Count;
        if (count == 0 || scrollableLength <= 0f)
            return;
        float t, duration;
        if (Mathf.Approximately(stepDelta, 0f))
        {
            t = scrollFraction;
            duration = minSettleTime;
        }
        else
        {
            // The sum of the step's geometric decay, and the frames it takes
            // to fall to the stop step, as fixed time steps.
            t = scrollFraction + stepDelta / friction;
            float v = Mathf.Abs(stepDelta);
            float estimate = Time.fixedDeltaTime * (logStopDelta - Mathf.Log(v)) / Mathf.Log((v - v * friction) / v);
            // A friction of 0 or of 1 and above gives no such number.
            if (float.IsNaN(estimate) || float.IsInfinity(estimate) || estimate <= 0f)
                duration = minSettleTime;
            else
                duration = Mathf.Max(estimate, minSettleTime);
        }
        if (t >= 1f)
        {
            GlideToItem(count - 1, duration, settleEase);
            return;
        }
        if (t <= 0f)
        {
            GlideToItem(0, duration, settleEase);
            return;
        }
        int i = (int)Mathf.Clamp((count - 1) * t, 0f, count - 1);
        int best = i;
        float bestDistance = Mathf.Abs(t - ItemFraction(items[i]));
        int step = -1;
        int next = i - 1;
        if (i + 1 < count && Mathf.Abs(t - ItemFraction(items[i + 1])) < bestDistance)
        {
            best = i + 1;
            bestDistance = Mathf.Abs(t - ItemFraction(items[i + 1]));
            step = 1;
            next = i + 2;
        }
        for (; next >= 0 && next < count; next += step)
        {
            float distance = Mathf.Abs(t - ItemFraction(items[next]));
            if (!(distance < bestDistance))
                break;
            best = next;
            bestDistance = distance;
        }
        GlideToItem(items[best], duration, settleEase);
    }

    // ---- The scroll bar

    // The bar dragged moves the list; coasting and glides go on.
    public void OnScrollBarMoved(IUIObject bar)
    {
        if (writingScrollBar || scrollableLength <= 0f)
            return;
        var slider = bar as UIValueSlider;
        if (slider != null)
            ApplyScrollFraction(slider.SliderValue);
    }

    public void OnScrollBarPointer(ref POINTER_INFO pointer)
    {
        if (!settleOnItems)
            return;
        POINTER_INFO.EVENT kind = pointer.eventKind;
        if (kind == POINTER_INFO.EVENT.Release || kind == POINTER_INFO.EVENT.Tap ||
            kind == POINTER_INFO.EVENT.ReleaseOutside)
            SettleOnNearestItem();
    }

    // ---- Once a frame

    private void PlacePendingItems()
    {
        if (pendingItems.Count == 0)
            return;
        if (insertedMidList || shiftFollowing)
            MeasureAndLayOut();
        else
            PlaceNewItems();
        insertedMidList = false;
        pendingItems.Clear();
    }

    public void Update()
    {
        PlacePendingItems();

        float now = Time.realtimeSinceStartup;
        frameSeconds = now - lastFrameTime;
        lastFrameTime = now;
        smoothingClock += frameSeconds;

        // Moved, turned or scaled: a new viewport rectangle.
        Transform t = transform;
        Vector3 position = t.position, scale = t.lossyScale;
        Quaternion rotation = t.rotation;
        if (position != lastPosition || rotation != lastRotation || scale != lastScale)
        {
            lastPosition = position;
            lastRotation = rotation;
            lastScale = scale;
            ComputeViewportRect();
            if (reclipOnMove)
                UpdateItemVisibility();
        }

        // Items shifting or the end easing: what is in view changes.
        if (shiftAnims.Count > 0)
            UpdateItemVisibility();

        // The drag step sampled at a steady rate; the clock keeps its
        // remainder, so the rate does not drift with the frame rate.
        if (!released && smoothingClock >= smoothingInterval)
        {
            smoothedDelta = Mathf.Lerp(smoothedDelta, stepDelta, smoothingFactor);
            stepDelta = 0f;
            smoothingClock = smoothingClock % smoothingInterval;
        }

        if (coasting && released && !gliding)
            Coast();
        else if (gliding)
            Glide();
    }

    private void Coast()
    {
        // Content that fits its viewport stays still.
        if (scrollableLength <= 0f)
        {
            stepDelta = 0f;
            coasting = false;
            return;
        }
        stepDelta -= stepDelta * friction;
        // The rebound closes a share of the overshoot by real time; after a
        // long frame the share stops at 1, the end itself.
        float share = Mathf.Clamp01(frameSeconds / ReboundSeconds);
        if (scrollFraction < 0f)
        {
            scrollFraction -= scrollFraction * share;
            stepDelta *= Mathf.Clamp01(1f + scrollFraction / overscrollRoom);
        }
        else if (scrollFraction > 1f)
        {
            scrollFraction -= (scrollFraction - 1f) * share;
            stepDelta *= Mathf.Clamp01(1f - (scrollFraction - 1f) / overscrollRoom);
        }
        if (Mathf.Abs(stepDelta) < StopDelta)
        {
            stepDelta = 0f;
            if (scrollFraction > -StopDelta && scrollFraction < StopDelta)
                scrollFraction = Mathf.Clamp01(scrollFraction);
        }
        ApplyScrollFraction(scrollFraction + stepDelta);
        if (scrollFraction >= 0f && scrollFraction <= RestAboveEnd && stepDelta == 0f)
            coasting = false;
    }

    private void Glide()
    {
        if (scrollableLength <= 0f)
        {
            gliding = false;
            return;
        }
        glideElapsed += frameSeconds;
        float f;
        if (glideElapsed < glideDuration)
        {
            f = glideEase(glideElapsed, glideStart, glideChange, glideDuration);
        }
        else
        {
            gliding = false;
            f = glideTarget;
        }
        ApplyScrollFraction(f);
    }
}
