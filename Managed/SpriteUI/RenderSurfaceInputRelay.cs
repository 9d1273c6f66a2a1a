using System.Collections;
using System.Collections.Generic;
using VeltoEngine;

// Lets pointers operate toolkit UI that a second camera (the surface camera)
// renders into a texture shown on this object's mesh. The UI manager's ray
// hits the mesh; the relay turns the hit's texture coordinate into a pixel of
// the surface camera, casts from there into the UI it shows and names the
// object found as the receiver. The UI objects under `uiRoot` carry
// `RelayPointer` as a pointer listener, which rewrites every record they get
// into the surface camera's terms before they react. Optionally the surface
// camera sleeps (its object deactivated, so it stops rendering) after the
// first frame and once the pointer has left its UI.
public class RenderSurfaceInputRelay : MonoBehaviour, IDragAndDrop, IUIObject
{
    public Camera surfaceCamera;
    public GameObject uiRoot;
    // The objects that carry `RelayPointer` now.
    internal List<IUIObject> hookedObjects = new List<IUIObject>();
    internal IUIObjectGroup relayGroup;
    // The casts from the surface camera into its UI.
    public int castLayers = -1;
    public float castLength = float.PositiveInfinity;
    public bool hookOnAwake = true;
    public bool sleepWhenLeft;
    // Seconds; exactly 0 means one frame.
    public float sleepDelay;
    // A sleep was asked for and not cancelled since; a routine that finds it
    // cleared after its waits does nothing.
    internal bool sleepPending;

    public virtual IUIObjectGroup Group
    {
        get { return relayGroup; }
        set { relayGroup = value; }
    }

    public virtual void Awake()
    {
        var meshCollider = (MeshCollider)GetComponent(typeof(MeshCollider));
        if (meshCollider != null)
            meshCollider.isTrigger = true;
        else
            Debug.LogError(string.Format(SpriteUIConstants.RelayWithoutMeshColliderError, name));
        if (surfaceCamera == null)
            surfaceCamera = Camera.main;
        if (surfaceCamera == null)
            Debug.LogError(string.Format(SpriteUIConstants.RelayWithoutCameraError, name));
        if (hookOnAwake)
            HookUIObjects();
    }

    // Once the first frame is rendered the texture holds the UI: the camera
    // may sleep until a pointer needs it.
    public virtual IEnumerator Start()
    {
        yield return new WaitForEndOfFrame();
        if (sleepWhenLeft && surfaceCamera != null)
            surfaceCamera.gameObject.active = false;
    }

    public void SetSurfaceCamera(Camera c)
    {
        surfaceCamera = c;
    }

    public void SetUIRoot(GameObject root)
    {
        uiRoot = root;
        if (hookOnAwake)
            HookUIObjects();
    }

    // Hooks every UI object under `uiRoot`, inactive ones too, after taking
    // the listener back from those hooked before.
    public void HookUIObjects()
    {
        foreach (IUIObject hooked in hookedObjects)
            hooked.RemovePointerListener(RelayPointer);
        hookedObjects.Clear();
        if (uiRoot == null)
            return;
        foreach (Component c in uiRoot.GetComponentsInChildren(typeof(IUIObject), true))
        {
            var obj = (IUIObject)c;
            hookedObjects.Add(obj);
            obj.AddPointerListener(RelayPointer);
        }
    }

    public void HookObject(IUIObject obj)
    {
        if (obj == null)
            return;
        hookedObjects.Add(obj);
        obj.AddPointerListener(RelayPointer);
    }

    public void UnhookObject(IUIObject obj)
    {
        if (obj == null)
            return;
        hookedObjects.Remove(obj);
        obj.RemovePointerListener(RelayPointer);
    }

    // The surface camera's pixel that a hit on the surface shows.
    public Vector3 SurfacePoint(RaycastHit hit)
    {
        Vector2 uv = hit.textureCoord;
        return new Vector3(uv.x * surfaceCamera.pixelWidth, uv.y * surfaceCamera.pixelHeight, 0f);
    }

    private void CancelSleep()
    {
        sleepPending = false;
        StopAllCoroutines();
    }

    // The UI object the surface camera shows where the record's hit lies on
    // the surface; the record is only read.
    public IUIObject ResolveReceiver(ref POINTER_INFO pointer)
    {
        if (surfaceCamera == null)
            return null;
        Vector3 point = SurfacePoint(pointer.hit);
        GameObject cameraObject = surfaceCamera.gameObject;
        bool wokenForLookup = !cameraObject.active;
        if (wokenForLookup)
            cameraObject.active = true;

        IUIObject found = null;
        Ray ray = surfaceCamera.ScreenPointToRay(point);
        RaycastHit hit;
        if (Physics.Raycast(ray.origin, ray.direction, out hit, castLength, castLayers))
        {
            Collider hitCollider = hit.collider;
            // A component that is no UI object counts as none.
            if (hitCollider != null)
                found = hitCollider.gameObject.GetComponent(typeof(IUIObject)) as IUIObject;
        }

        // The pointer is on the surface's UI: a pending sleep would cut it off.
        if (sleepWhenLeft && found != null && found.InputEnabled)
        {
            CancelSleep();
            wokenForLookup = false;
        }
        if (wokenForLookup)
            cameraObject.active = false;
        return found;
    }

    // The listener of every hooked object: the record as the surface camera
    // would have made it, then a sleep when the pointer has left its UI.
    public void RelayPointer(ref POINTER_INFO pointer)
    {
        CancelSleep();
        if (surfaceCamera == null)
            return;
        pointer.screenPos = SurfacePoint(pointer.hit);
        Vector3 previous = pointer.screenPos;
        float wheel = pointer.delta.z;
        RaycastHit lastHit;
        Collider own = collider;
        if (pointer.lastRay.direction.sqrMagnitude > 0f && own != null &&
            own.Raycast(pointer.lastRay, out lastHit, pointer.rayLength))
        {
            previous = SurfacePoint(lastHit);
            pointer.delta = pointer.screenPos - previous;
        }
        else
        {
            pointer.delta = Vector3.zero;
        }
        pointer.delta.z = wheel;
        pointer.ray = surfaceCamera.ScreenPointToRay(pointer.screenPos);
        pointer.lastRay = surfaceCamera.ScreenPointToRay(previous);
        pointer.camera = surfaceCamera;
        pointer.rayLength = castLength;
        pointer.layerMask = castLayers;
        Physics.Raycast(pointer.ray.origin, pointer.ray.direction, out pointer.hit, castLength, castLayers);

        if (!sleepWhenLeft)
            return;
        switch (pointer.eventKind)
        {
        case POINTER_INFO.EVENT.MoveOutside:
        case POINTER_INFO.EVENT.ReleaseOutside:
            StartCoroutine(SleepRoutine());
            break;
        case POINTER_INFO.EVENT.Tap:
            if (UIObjects.Exists(pointer.target) && !TapHitsTarget(ref pointer))
                StartCoroutine(SleepRoutine());
            break;
        default:
            break;
        }
    }

    // A target without a collider cannot be hit.
    private bool TapHitsTarget(ref POINTER_INFO pointer)
    {
        Collider targetCollider = pointer.target.gameObject.collider;
        RaycastHit hit;
        return targetCollider != null && targetCollider.Raycast(pointer.ray, out hit, castLength);
    }

    public IEnumerator SleepRoutine()
    {
        sleepPending = true;
        if (sleepDelay == 0f)
            yield return null;
        else
            yield return new WaitForSeconds(sleepDelay);
        yield return new WaitForEndOfFrame();
        if (sleepPending && surfaceCamera != null)
            surfaceCamera.gameObject.active = false;
    }

    // Wakes a sleeping camera; it goes back to sleep after the delay unless
    // a pointer keeps it awake.
    public void WakeSurface()
    {
        if (surfaceCamera == null || surfaceCamera.gameObject.active)
            return;
        surfaceCamera.gameObject.active = true;
        StartCoroutine(SleepRoutine());
    }

    // The camera stays on for good.
    public void StayAwake()
    {
        if (surfaceCamera == null)
            return;
        gameObject.active = true;
        surfaceCamera.gameObject.active = true;
        CancelSleep();
        sleepWhenLeft = false;
    }

    // ---- IUIObject: the relay itself takes no input

    public bool InputEnabled
    {
        get { return false; }
        set {}
    }

    public bool ReleasePointersWhenOff
    {
        get { return false; }
        set {}
    }

    public bool AskToJoinGroup(IUIObjectGroup cont)
    {
        if (!ControlRules.IsNearestGroup(transform, cont))
            return false;
        Group = cont;
        return true;
    }

    public bool TakeKeyFocus()
    {
        return false;
    }

    public void HandlePointer(POINTER_INFO pointer)
    {
    }

    public void SetPointerListener(UIInputDelegate listener)
    {
    }

    public void AddPointerListener(UIInputDelegate listener)
    {
    }

    public void RemovePointerListener(UIInputDelegate listener)
    {
    }

    public void SetChangeListener(UIValueChangedDelegate listener)
    {
    }

    public void AddChangeListener(UIValueChangedDelegate listener)
    {
    }

    public void RemoveChangeListener(UIValueChangedDelegate listener)
    {
    }

    // ---- IDragAndDrop: the relay is never dragged

    public object AppData
    {
        get { return null; }
        set {}
    }

    public bool CanDrag
    {
        get { return false; }
        set {}
    }

    public int DropLayers
    {
        get { return -1; }
        set {}
    }

    public bool DragActive
    {
        get { return false; }
        set {}
    }

    public GameObject TargetUnder
    {
        get { return null; }
        set {}
    }

    public bool DropAccepted
    {
        get { return false; }
        set {}
    }

    public float LiftDistance
    {
        get { return 0f; }
        set {}
    }

    public int ReturnEasing
    {
        get { return 0; }
        set {}
    }

    public float ReturnDuration
    {
        get { return 0f; }
        set {}
    }

    public void FollowPointer(POINTER_INFO pointer)
    {
    }

    public void AbortDrag()
    {
    }

    public void HandleDragEvent(KitDragDropParams parms)
    {
    }

    public void AddDragListener(UIDragDropDelegate listener)
    {
    }

    public void RemoveDragListener(UIDragDropDelegate listener)
    {
    }

    public void SetDragListener(UIDragDropDelegate listener)
    {
    }
}
