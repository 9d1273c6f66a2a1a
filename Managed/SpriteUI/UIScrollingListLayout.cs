using System.Collections.Generic;
using VeltoEngine;

// The list's layout, the items' visibility, the scroll position, selection,
// its container and what it answers as a UI object.
public partial class UIScrollingList
{
    // ---- Full layout

    public void LayOut()
    {
        LayOut(false);
    }

    public void MeasureAndLayOut()
    {
        LayOut(true);
    }

    private void LayOut(bool measure)
    {
        if (shiftAnims.Count > 0)
        {
            foreach (KitAnimation anim in shiftAnims)
            {
                anim.FinishedCallback = null;
                anim.Complete();
                if (anim == endEaseAnim)
                    EndTheEndEase();
            }
            shiftAnims.Clear();
            if (lockInputWhileShifting)
                UnlockInput();
        }
        if (layoutAxis == LIST_AXIS.ALONG_Y)
            StackVertically(measure);
        else
            StackHorizontally(measure);
        AdjustContentLength(0f);
        UpdateItemVisibility();
        if (shiftAnims.Count > 0 && lockInputWhileShifting)
            LockInput();
        shiftFollowing = false;
        // Every item has its place now; left pending, the next "Update"
        // would lay the list out again and cut the shifts short.
        pendingItems.Clear();
        insertedMidList = false;
    }

    private static void LockInput()
    {
        if (UIManager.HasInstance)
            UIManager.Instance.PushInputLock();
    }

    private static void UnlockInput()
    {
        if (UIManager.HasInstance)
            UIManager.Instance.PopInputLock();
    }

    // The coordinate across the axis that puts the item where `crossAlign`
    // wants it.
    private float CrossOffset(IUIListObject item)
    {
        float w = viewportSizeWorld.x, h = viewportSizeWorld.y;
        bool row = layoutAxis == LIST_AXIS.ALONG_X;
        switch (crossAlign)
        {
        case CROSS_ALIGN.NEAR:
            return row ? h / 2f - item.UpperLeftBound.y : -w / 2f - item.UpperLeftBound.x;
        case CROSS_ALIGN.FAR:
            return row ? -h / 2f - item.LowerRightBound.y : w / 2f - item.LowerRightBound.x;
        default:
            return 0f;
        }
    }

    private float EndGap
    {
        get { return gapAtEnds ? gapWorld : 0f; }
    }

    public void StackVertically(bool measure)
    {
        float h = viewportSizeWorld.y, g = gapWorld, e = EndGap, p = endMarginWorld;
        contentLength = 0f;
        bool forward = flow == FLOW.FORWARD;
        float y = forward ? h / 2f - e - p : -h / 2f + e + p;
        for (int i = 0; i < items.Count; ++i)
        {
            IUIListObject item = items[i];
            if (measure)
            {
                item.ComputeOuterBounds();
                item.FitCollider();
            }
            Vector2 ul = item.UpperLeftBound, lr = item.LowerRightBound;
            float along = forward ? y - ul.y : y - lr.y;
            Place(item, new Vector3(CrossOffset(item), along, 0f));
            float extent = ul.y - lr.y + g;
            contentLength += extent;
            y += forward ? -extent : extent;
            item.ListIndex = i;
        }
        if (!gapAtEnds)
            contentLength -= g;
    }

    public void StackHorizontally(bool measure)
    {
        float w = viewportSizeWorld.x, g = gapWorld, e = EndGap, p = endMarginWorld;
        contentLength = 0f;
        bool forward = flow == FLOW.FORWARD;
        float x = forward ? -w / 2f + e + p : w / 2f - e - p;
        for (int i = 0; i < items.Count; ++i)
        {
            IUIListObject item = items[i];
            if (measure)
            {
                item.ComputeOuterBounds();
                item.FitCollider();
            }
            Vector2 ul = item.UpperLeftBound, lr = item.LowerRightBound;
            float along = forward ? x - ul.x : x - lr.x;
            Place(item, new Vector3(along, CrossOffset(item), 0f));
            float extent = lr.x - ul.x + g;
            contentLength += extent;
            x += forward ? extent : -extent;
            item.ListIndex = i;
        }
        if (!gapAtEnds)
            contentLength -= g;
    }

    // At once, or gliding there when the layout shifts the items that follow
    // an insert or a removal (the new items themselves jump).
    private void Place(IUIListObject item, Vector3 target)
    {
        Transform t = ((Component)item).transform;
        if (!shiftFollowing || pendingItems.Contains(item))
        {
            t.localPosition = target;
            return;
        }
        KitAnimation shift = TweenPosition.Do(t.gameObject, KitAnimation.VALUE_MODE.Absolute, target,
                                              KitAnimation.GetEasingFunction(shiftEase), shiftDuration, shiftDelay,
                                              null, OnShiftFinished);
        shiftAnims.Add(shift);
    }

    // ---- Placing new items next to their predecessors

    public void PlaceNewItems()
    {
        float w = viewportSizeWorld.x, h = viewportSizeWorld.y, g = gapWorld, e = EndGap, p = endMarginWorld;
        bool forward = flow == FLOW.FORWARD, row = layoutAxis == LIST_AXIS.ALONG_X;
        float change = 0f;
        IUIListObject prev = null;
        for (int k = 0; k < pendingItems.Count; ++k)
        {
            IUIListObject pending = pendingItems[k];
            if (pending == null)
                continue;
            int i = pending.ListIndex;
            IUIListObject t = items[i];
            t.ComputeOuterBounds();
            t.FitCollider();
            bool withGap;
            Vector2 ul = t.UpperLeftBound, lr = t.LowerRightBound;
            float along;
            if (i > 0)
            {
                withGap = true;
                prev = items[i - 1];
                Vector3 at = ((Component)prev).transform.localPosition;
                Vector2 pul = prev.UpperLeftBound, plr = prev.LowerRightBound;
                if (row)
                    along = forward ? at.x + plr.x + g - ul.x : at.x + pul.x - g - lr.x;
                else
                    along = forward ? at.y + plr.y - g - ul.y : at.y + pul.y + g - lr.y;
            }
            else
            {
                withGap = gapAtEnds;
                if (row)
                    along = forward ? -w / 2f - ul.x + e + p : w / 2f - lr.x - e - p;
                else
                    along = forward ? h / 2f - ul.y - e - p : -h / 2f - lr.y + e + p;
            }
            float across = CrossOffset(t);
            float extent = row ? lr.x - ul.x : ul.y - lr.y;
            change += extent + (withGap && prev != null ? g : 0f);
            ((Component)t).transform.localPosition = row ? new Vector3(along, across, 0f) : new Vector3(across, along, 0f);
        }
        AdjustContentLength(change);
        UpdateItemVisibility();
        pendingItems.Clear();
    }

    // ---- Culling and clipping

    // Shows the items in the viewport, clips the first and the one on the
    // far edge, and hides those that left it. It starts from the item the
    // scroll fraction points at and walks only over the items in view.
    public void UpdateItemVisibility()
    {
        if (contentRoot == null || items.Count == 0 || !cullAndClip || !gameObject.active)
            return;
        Vector3 m = contentRoot.transform.localPosition;
        float w = viewportSizeWorld.x, h = viewportSizeWorld.y;
        int count = items.Count;
        int guess = (int)((count - 1) * Mathf.Clamp01(scrollFraction));
        int first;
        if (!Leads(items[guess], m, w, h))
        {
            first = -1;
            for (int i = guess + 1; i < count; ++i)
            {
                if (Leads(items[i], m, w, h))
                {
                    first = i;
                    break;
                }
            }
            if (first == -1)
                return;
        }
        else
        {
            first = guess;
            while (first > 0 && Leads(items[first - 1], m, w, h))
                --first;
        }

        IUIListObject f = items[first];
        shownScratch.Add(f);
        ShowItem(f);
        f.ClippingRect = viewportRect;
        if (TrailsInside(f, m, w, h))
        {
            for (int i = f.ListIndex + 1; i < count; ++i)
            {
                IUIListObject item = items[i];
                ShowItem(item);
                shownScratch.Add(item);
                if (TrailsInside(item, m, w, h))
                {
                    item.Clipped = false;
                    continue;
                }
                item.ClippingRect = viewportRect;
                break;
            }
        }

        IUIListObject last = shownScratch[shownScratch.Count - 1];
        if (shownItems.Count > 0)
        {
            int low = f.ListIndex, high = last.ListIndex;
            if (shownItems[0].ListIndex > high || shownItems[shownItems.Count - 1].ListIndex < low)
            {
                foreach (IUIListObject gone in shownItems)
                    HideItem(gone);
            }
            else
            {
                for (int i = 0; i < shownItems.Count && shownItems[i].ListIndex < low; ++i)
                    HideItem(shownItems[i]);
                for (int i = shownItems.Count - 1; i >= 0 && shownItems[i].ListIndex > high; --i)
                    HideItem(shownItems[i]);
            }
        }
        List<IUIListObject> swap = shownItems;
        shownItems = shownScratch;
        shownScratch = swap;
        shownScratch.Clear();
    }

    // The item does not lie wholly before the viewport: its trailing side is
    // not short of the near boundary.
    private bool Leads(IUIListObject item, Vector3 m, float w, float h)
    {
        Vector3 at = ((Component)item).transform.localPosition;
        bool forward = flow == FLOW.FORWARD;
        if (layoutAxis == LIST_AXIS.ALONG_X)
            return forward ? at.x + item.LowerRightBound.x >= -w / 2f - m.x
                           : at.x + item.UpperLeftBound.x <= w / 2f - m.x;
        return forward ? at.y + item.LowerRightBound.y <= h / 2f - m.y
                       : at.y + item.UpperLeftBound.y >= -h / 2f - m.y;
    }

    // The item's trailing side lies strictly before the far boundary.
    private bool TrailsInside(IUIListObject item, Vector3 m, float w, float h)
    {
        Vector3 at = ((Component)item).transform.localPosition;
        bool forward = flow == FLOW.FORWARD;
        if (layoutAxis == LIST_AXIS.ALONG_X)
            return forward ? at.x + item.LowerRightBound.x < w / 2f - m.x
                           : at.x + item.UpperLeftBound.x > -w / 2f - m.x;
        return forward ? at.y + item.LowerRightBound.y > -h / 2f - m.y
                       : at.y + item.UpperLeftBound.y < h / 2f - m.y;
    }

    // ---- Scroll position

    public float ScrollFraction
    {
        get { return scrollFraction; }
        set { ScrollToFraction(value); }
    }

    public void ScrollToFraction(float f)
    {
        smoothedDelta = 0f;
        stepDelta = 0f;
        coasting = false;
        gliding = false;
        ApplyScrollFraction(f);
    }

    // Moves the content to the fraction; the motion's state stays as it is.
    public void ApplyScrollFraction(float f)
    {
        if (float.IsNaN(f) || contentRoot == null)
            return;
        float s = scrollableLength > 0f ? scrollableLength : 0f;
        bool forward = flow == FLOW.FORWARD;
        if (layoutAxis == LIST_AXIS.ALONG_Y)
            contentRoot.transform.localPosition = Vector3.up * (forward ? 1f : -1f) * s * f;
        else
            contentRoot.transform.localPosition = Vector3.right * (forward ? -1f : 1f) * s * f;
        scrollFraction = f;
        UpdateItemVisibility();
        // The bar gets every fraction, also one beyond an end.
        if (scrollBar != null)
        {
            writingScrollBar = true;
            try
            {
                scrollBar.SliderValue = scrollFraction;
            }
            finally
            {
                writingScrollBar = false;
            }
        }
    }

    // The content keeps its offset in local units when it grows or shrinks;
    // content that shrank past its end may ease back to it.
    public void AdjustContentLength(float change)
    {
        float oldLength = scrollableLength;
        float ends = EndsLength, view = ViewLength;
        contentLength += change;
        scrollableLength = contentLength + ends - view;
        overscrollRoom = view / (contentLength + ends - view) * 0.5f;
        bool ease = easeBackToEnd;
        easeBackToEnd = false;
        // With nothing to scroll the list stays at its start.
        if (scrollableLength <= 0f)
        {
            ApplyScrollFraction(0f);
            return;
        }
        float n = oldLength * scrollFraction / scrollableLength;
        if (ease && n > 1f)
        {
            endEaseCurve = KitAnimation.GetEasingFunction(shiftEase);
            endEaseAnim = TweenRotation.Do(gameObject, KitAnimation.VALUE_MODE.Relative, Vector3.zero, EndEaseStep,
                                           shiftDuration, shiftDelay, null, OnShiftFinished);
            endEaseAnim.OwnerTag = new Vector2(n, 1f - n);
            shiftAnims.Add(endEaseAnim);
            return;
        }
        ApplyScrollFraction(Mathf.Clamp01(n));
    }

    // The end ease's step, carried by a rotation tween of no change: it
    // moves the fraction and leaves the rotation where it is.
    public float EndEaseStep(float t, float start, float change, float duration)
    {
        if (endEaseAnim == null || !(endEaseAnim.OwnerTag is Vector2))
            return start;
        var from = (Vector2)endEaseAnim.OwnerTag;
        ApplyScrollFraction(endEaseCurve(t, from.x, from.y, duration));
        if (t >= duration)
            endEaseAnim = null;
        return start;
    }

    // The tween ends without a step at its end: the fraction is put there.
    private void EndTheEndEase()
    {
        if (endEaseAnim == null)
            return;
        KitAnimation ending = endEaseAnim;
        endEaseAnim = null;
        if (ending.OwnerTag is Vector2)
        {
            var from = (Vector2)ending.OwnerTag;
            ApplyScrollFraction(from.x + from.y);
        }
    }

    public void OnShiftFinished(KitAnimation anim)
    {
        shiftAnims.Remove(anim);
        if (anim == endEaseAnim)
            EndTheEndEase();
        if (shiftAnims.Count == 0 && lockInputWhileShifting)
            UnlockInput();
    }

    // ---- Selection and clicks

    public IUIListObject ChosenItem
    {
        get { return chosenItem; }
        set
        {
            if (chosenItem != null)
                chosenItem.Chosen = false;
            chosenItem = value;
            if (value != null)
                value.Chosen = true;
        }
    }

    public void ChooseAt(int index)
    {
        IUIListObject old = chosenItem;
        if (chosenItem != null)
            chosenItem.Chosen = false;
        if (index >= 0 && index < items.Count)
        {
            chosenItem = items[index];
            chosenItem.Chosen = true;
        }
        else
        {
            chosenItem = null;
        }
        if (!ReferenceEquals(chosenItem, old) && changeHook != null)
            changeHook(this);
    }

    public void SelectAndReport(IUIListObject item)
    {
        if (chosenItem != null)
            chosenItem.Chosen = false;
        chosenItem = item;
        if (item != null)
            item.Chosen = true;
        ReportItemChosen(item as IUIObject);
    }

    // The method by name runs later, from the engine's delayed calls.
    public void ReportItemChosen(IUIObject obj)
    {
        lastClicked = obj;
        if (notifyTarget != null)
            notifyTarget.Invoke(notifyMethod, 0f);
        if (changeHook != null)
            changeHook(this);
    }

    public IUIObject LastClicked
    {
        get { return lastClicked; }
    }

    // ---- Container

    public IUIObjectGroup Group
    {
        get { return ownerContainer; }
        set
        {
            if (value == ownerContainer)
                return;
            if (ownerContainer != null)
                UnregisterItemsFromContainer();
            ownerContainer = value;
            RegisterItemsWithContainer();
        }
    }

    public void RegisterItemsWithContainer()
    {
        if (ownerContainer == null)
            return;
        foreach (IUIListObject item in items)
            ownerContainer.AddMember(ObjectOf(item));
    }

    public void UnregisterItemsFromContainer()
    {
        if (ownerContainer == null)
            return;
        foreach (IUIListObject item in items)
            ownerContainer.RemoveMember(ObjectOf(item));
    }

    // Joins `cont` only when it is an ancestor with no other container
    // between.
    public bool AskToJoinGroup(IUIObjectGroup cont)
    {
        if (!ControlRules.IsNearestGroup(transform, cont))
            return false;
        Group = cont;
        return true;
    }

    // ---- The UI object

    public bool InputEnabled
    {
        get { return controlEnabled; }
        set
        {
            controlEnabled = value;
            foreach (IUIListObject item in items)
            {
                IUIObject control = item as IUIObject;
                if (control != null)
                    control.InputEnabled = value;
            }
        }
    }

    // Nothing asks the list this; it has no such setting.
    public bool ReleasePointersWhenOff
    {
        get { return false; }
        set { }
    }

    public IUIObject ResolveReceiver(ref POINTER_INFO pointer)
    {
        return this;
    }

    public bool TakeKeyFocus()
    {
        return false;
    }

    public void SetPointerListener(UIInputDelegate listener)
    {
        pointerHook = listener;
    }

    public void AddPointerListener(UIInputDelegate listener)
    {
        pointerHook += listener;
    }

    public void RemovePointerListener(UIInputDelegate listener)
    {
        pointerHook -= listener;
    }

    public void SetChangeListener(UIValueChangedDelegate listener)
    {
        changeHook = listener;
    }

    public void AddChangeListener(UIValueChangedDelegate listener)
    {
        changeHook += listener;
    }

    public void RemoveChangeListener(UIValueChangedDelegate listener)
    {
        changeHook -= listener;
    }

    public void AddGlideHook(ListItemAction hook)
    {
        glideHook += hook;
    }

    public void RemoveGlideHook(ListItemAction hook)
    {
        glideHook -= hook;
    }

    // ---- Drag and drop: a list is never dragged; its entry only tells
    // the drag listeners.

    public object AppData
    {
        get { return null; }
        set { }
    }

    public bool CanDrag
    {
        get { return false; }
        set { }
    }

    public int DropLayers
    {
        get { return 0; }
        set { }
    }

    public bool DragActive
    {
        get { return false; }
        set { }
    }

    public GameObject TargetUnder
    {
        get { return null; }
        set { }
    }

    public bool DropAccepted
    {
        get { return false; }
        set { }
    }

    public float LiftDistance
    {
        get { return 0f; }
        set { }
    }

    public int ReturnEasing
    {
        get { return -1; }
        set { }
    }

    public float ReturnDuration
    {
        get { return 0f; }
        set { }
    }

    public void FollowPointer(POINTER_INFO pointer)
    {
    }

    public void AbortDrag()
    {
    }

    public void HandleDragEvent(KitDragDropParams parms)
    {
        if (dropHook != null)
            dropHook(parms);
    }

    public void AddDragListener(UIDragDropDelegate listener)
    {
        dropHook += listener;
    }

    public void RemoveDragListener(UIDragDropDelegate listener)
    {
        dropHook -= listener;
    }

    public void SetDragListener(UIDragDropDelegate listener)
    {
        dropHook = listener;
    }
}
