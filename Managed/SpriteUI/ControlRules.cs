using VeltoEngine;

// The rules every control follows alike, whether it is a sprite
// (SpriteControlBase) or is made of other sprites (ControlBase), and the
// panels and lists where they follow the same rule: one body each, which
// the classes call.
internal static class ControlRules
{
    // A new object of that name at the place, carrying a new component of
    // class T: the Create of every control, panel and sprite.
    internal static T Place<T>(string name, Vector3 position, Quaternion rotation) where T : Component
    {
        var owner = new GameObject(name);
        owner.transform.position = position;
        owner.transform.rotation = rotation;
        return (T)owner.AddComponent(typeof(T));
    }

    // Whether `candidate` is the nearest container above `self`: an
    // ancestor with no other container between.
    internal static bool IsNearestGroup(Transform self, IUIObjectGroup candidate)
    {
        Component wanted = candidate as Component;
        if (wanted == null)
            return false;
        Transform target = wanted.transform;
        for (Transform up = self.parent; up != null; up = up.parent)
        {
            if (up == target)
                return true;
            if (up.GetComponent(typeof(IUIObjectGroup)) != null)
                return false;
        }
        return false;
    }

    // Hands a pointer on to the container, marked as passed on by a control.
    internal static void PassToGroup(IUIObjectGroup container, ref POINTER_INFO pointer)
    {
        IUIObject group = container as IUIObject;
        if (group == null)
            return;
        pointer.fromControl = true;
        POINTER_INFO copy = pointer;
        group.HandlePointer(copy);
    }

    // Going inactive while playing: the tweens on the object and on the
    // control stop where they are, unfinished, and the pointers forget it
    // when it asks them to.
    internal static void StopWhenOff(MonoBehaviour control, bool releasePointers)
    {
        if (!Application.isPlaying)
            return;
        if (KitAnimationPump.HasInstance)
        {
            KitAnimationPump.Instance.StopAnimationsOf(control.gameObject);
            KitAnimationPump.Instance.StopAnimationsOf(control);
        }
        if (releasePointers && UIManager.HasInstance)
            UIManager.Instance.ForgetObject((IUIObject)control);
    }

    // The UI manager's drag defaults for the settings still holding their
    // sentinels (-1, -1, NaN).
    internal static void TakeDragDefaults(UIManager manager, ref int returnEasing, ref float returnDuration,
                                          ref float liftDistance)
    {
        if (returnEasing == -1)
            returnEasing = manager.defaultReturnEasing;
        if (returnDuration == -1f)
            returnDuration = manager.defaultReturnDuration;
        if (float.IsNaN(liftDistance))
            liftDistance = manager.defaultLiftDistance;
    }

    // A label object under the control in the UI manager's default font,
    // not started yet; none (with a warning naming the control) without a
    // UI manager or without its default font.
    internal static SpriteText MakeLabel(MonoBehaviour control, float offsetZ, int anchor, int alignment)
    {
        if (!UIManager.HasInstance)
        {
            Debug.LogWarning(string.Format(SpriteUIConstants.LabelWithoutUIManagerWarning, control.name));
            return null;
        }
        UIManager manager = UIManager.Instance;
        if (manager.fallbackFont == null)
        {
            Debug.LogWarning(string.Format(SpriteUIConstants.LabelWithoutDefaultFontWarning, control.name));
            return null;
        }
        var labelObject = new GameObject(SpriteUIConstants.ControlLabelObjectName);
        labelObject.layer = control.gameObject.layer;
        Transform t = labelObject.transform;
        t.parent = control.transform;
        t.localPosition = Vector3.zero;
        t.localRotation = Quaternion.identity;
        // The label draws its glyphs through a mesh of its own.
        labelObject.AddComponent(typeof(MeshFilter));
        var drawer = (MeshRenderer)labelObject.AddComponent(typeof(MeshRenderer));
        drawer.material = manager.fallbackFontMaterial;
        var label = (SpriteText)labelObject.AddComponent(typeof(SpriteText));
        label.AssignFont(manager.fallbackFont, manager.fallbackFontMaterial);
        label.depthOffset = offsetZ;
        label.ownerControl = control;
        label.anchorPoint = (SpriteText.AnchorPoint)anchor;
        label.lineAlignment = (SpriteText.LineAlignment)alignment;
        label.spareSetting = true;
        return label;
    }

    // Whether a state's label replaces the shown one: not the keep-text
    // marker, and not an empty text where there is no label to empty.
    internal static bool StateCaptionShows(string label, SpriteText textObject)
    {
        return label != SpriteUIConstants.NoStateLabel && (label != string.Empty || textObject != null);
    }

    // The state's label as the control's caption, unless it is the keep-text
    // marker or an empty text where there is no label to empty.
    internal static void ApplyStateCaption(IControlSetup control, SpriteText textObject, int stateIndex)
    {
        string label = control.GetStateCaption(stateIndex);
        if (StateCaptionShows(label, textObject))
            control.Caption = label;
    }

    // Whether a pointer that is no finger still rests on the control's
    // collider (a mouse released over it).
    internal static bool StillOver(ref POINTER_INFO pointer, Collider collider)
    {
        return pointer.pointerKind != POINTER_INFO.DEVICE.TOUCH && collider != null && pointer.hit.collider == collider;
    }

    // The layer look a pointer event asks for on a control whose layers show
    // the pointer over and pressed: `pressed` while pressed or dragged,
    // `over` while a pointer moves over it or a mouse is released over it,
    // else `current` when it is released or leaves; -1 for no change. A
    // control whose layers ignore the pointer only ever goes back.
    internal static int LayerLookFor(ref POINTER_INFO pointer, Collider collider, bool ignorePointer, int over,
                                     int pressed, int current)
    {
        switch (pointer.eventKind)
        {
            case POINTER_INFO.EVENT.Press:
            case POINTER_INFO.EVENT.Drag:
                return ignorePointer ? -1 : pressed;
            case POINTER_INFO.EVENT.Move:
                return ignorePointer ? -1 : over;
            case POINTER_INFO.EVENT.Release:
            case POINTER_INFO.EVENT.Tap:
                return StillOver(ref pointer, collider) && !ignorePointer ? over : current;
            case POINTER_INFO.EVENT.MoveOutside:
            case POINTER_INFO.EVENT.ReleaseOutside:
                return current;
        }
        return -1;
    }

    // The settings of the call by name, as a copy takes them under the
    // Callback bit.
    internal static void CopyCall(MonoBehaviour target, string methodName, POINTER_INFO.EVENT onEvent, float delay,
                                  out MonoBehaviour toTarget, out string toMethodName, out POINTER_INFO.EVENT toEvent,
                                  out float toDelay)
    {
        toTarget = target;
        toMethodName = methodName;
        toEvent = onEvent;
        toDelay = delay;
    }

    // The editing tool's new target (and method name) for a control that
    // calls a method by name; nothing without a tool.
    internal static void RemapTarget(IInvokeTargetRemapper editor, ref MonoBehaviour invokeTarget,
                                     ref string invokeMethodName)
    {
        if (editor != null)
            invokeTarget = editor.RemapTarget(invokeTarget, ref invokeMethodName);
    }

    // The click sound, then the method called by name after the delay.
    internal static void Click(AudioSource clickSound, MonoBehaviour invokeTarget, string invokeMethodName,
                               float invokeDelay)
    {
        if (clickSound != null)
            clickSound.PlayOneShot(clickSound.clip);
        if (invokeTarget != null)
            invokeTarget.Invoke(invokeMethodName, invokeDelay);
    }
}
