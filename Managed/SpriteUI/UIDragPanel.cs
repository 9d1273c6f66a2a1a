using VeltoEngine;

// A panel the pointer drags within its own plane, optionally kept inside a
// world-space box; it plays transitions 4 to 8 as it goes idle, hovered and
// dragged.
public class UIDragPanel : UIPanelBase
{
    public enum STATE
    {
        Idle = 0,
        Hovered = 1,
        Dragged = 2,
    }

    public KitTransitionGroup transitions = new KitTransitionGroup(AllTransitions());
    public STATE state = STATE.Idle;
    public bool draggable;
    public bool constrainToBox;
    public Vector3 minPosition;
    public Vector3 maxPosition;

    private static KitTransition[] AllTransitions()
    {
        KitTransition[] standard = SpriteUIConstants.StandardPanelTransitions();
        return new[] {
            standard[0], standard[1], standard[2], standard[3],
            new KitTransition(SpriteUIConstants.DragPanelIdleFromHover),
            new KitTransition(SpriteUIConstants.DragPanelIdleFromDrag),
            new KitTransition(SpriteUIConstants.DragPanelHoverFromIdle),
            new KitTransition(SpriteUIConstants.DragPanelHoverFromDrag),
            new KitTransition(SpriteUIConstants.DragPanelDragging),
        };
    }

    public override KitTransitionGroup TransitionSet
    {
        get { return transitions; }
    }

    public int State
    {
        get { return (int)state; }
        set { SetDragState(value); }
    }

    public void SetDragState(int s)
    {
        if (s == (int)state)
            return;
        HaltRunning();
        int old = (int)state;
        state = (STATE)s;
        int index;
        if (s == 0)
            index = old == 1 ? 4 : 5;
        else if (s == 1)
            index = old == 0 ? 6 : 7;
        else if (s == 2)
            index = 8;
        else
            index = 4;
        if (!started)
            Start();
        runningTransition = TransitionAt(index);
        if (runningTransition != null)
            runningTransition.Start();
    }

    public void Conceal()
    {
        StartTransition(2);
    }

    public void Reveal()
    {
        StartTransition(0);
    }

    public override void HandlePointer(POINTER_INFO pointer)
    {
        if (!InputEnabled)
            return;
        if (inputListeners != null)
            inputListeners(ref pointer);
        switch (pointer.eventKind)
        {
            case POINTER_INFO.EVENT.Move:
                if (state != STATE.Hovered)
                    SetDragState(1);
                break;
            case POINTER_INFO.EVENT.MoveOutside:
            case POINTER_INFO.EVENT.ReleaseOutside:
                if (UITouchPanel.StillOver(this, pointer))
                    pointer.eventKind = pointer.eventKind == POINTER_INFO.EVENT.MoveOutside
                        ? POINTER_INFO.EVENT.Move : POINTER_INFO.EVENT.Release;
                else
                    SetDragState(0);
                break;
            case POINTER_INFO.EVENT.Drag:
                if (draggable && !pointer.fromControl && pointer.delta != Vector3.zero)
                {
                    Drag(pointer);
                    SetDragState(2);
                }
                break;
        }
        base.HandlePointer(pointer);
    }

    // Moves by the difference of where the ray and the last ray meet the
    // panel's plane.
    private void Drag(POINTER_INFO pointer)
    {
        var plane = new Plane(-transform.forward, transform.position);
        Vector3 now, before;
        if (!Meet(plane, pointer.ray, out now) || !Meet(plane, pointer.lastRay, out before))
            return;
        Vector3 position = transform.position + (now - before);
        if (constrainToBox)
        {
            position.x = Mathf.Clamp(position.x, minPosition.x, maxPosition.x);
            position.y = Mathf.Clamp(position.y, minPosition.y, maxPosition.y);
            position.z = Mathf.Clamp(position.z, minPosition.z, maxPosition.z);
        }
        transform.position = position;
    }

    private static bool Meet(Plane plane, Ray ray, out Vector3 point)
    {
        float enter;
        point = Vector3.zero;
        if (!plane.Raycast(ray, out enter))
            return false;
        point = ray.origin + ray.direction * enter;
        return true;
    }

    public static UIDragPanel Create(string objectName, Vector3 position)
    {
        return Create(objectName, position, Quaternion.identity);
    }

    public static UIDragPanel Create(string objectName, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIDragPanel>(objectName, position, rotation);
    }
}
