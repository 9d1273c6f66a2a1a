using System;
using System.Collections.Generic;
using VeltoEngine;

// Which screen reference each axis of a placement is measured from.
[Serializable]
public class ScreenAnchor
{
    // The placement holding this anchor; not stored, so a copied placement
    // finds an anchor that is not its own and makes its own.
    [NonSerialized]
    public ScreenPlacement owner;
    public ScreenPlacement.HORIZONTAL_ANCHOR horizontalMode = ScreenPlacement.HORIZONTAL_ANCHOR.LEFT_EDGE;
    public ScreenPlacement.VERTICAL_ANCHOR verticalMode = ScreenPlacement.VERTICAL_ANCHOR.TOP_EDGE;

    // For the scene reader, which makes the object before reading its fields.
    public ScreenAnchor()
    {
    }

    public ScreenAnchor(ScreenPlacement owner)
    {
        this.owner = owner;
    }

    public ScreenAnchor(ScreenPlacement owner, ScreenAnchor other)
    {
        this.owner = owner;
        CopyFrom(other);
    }

    public ScreenPlacement Owner
    {
        get { return owner; }
        set { owner = value; }
    }

    public bool Equals(ScreenAnchor other)
    {
        return other != null && horizontalMode == other.horizontalMode && verticalMode == other.verticalMode;
    }

    public void CopyFrom(ScreenAnchor other)
    {
        if (other == null)
            return;
        horizontalMode = other.horizontalMode;
        verticalMode = other.verticalMode;
    }
}

// Keeps its object at a position given in screen pixels from a screen edge,
// the screen's middle or another object, at a distance in front of a camera,
// and tells the object's scripts when it moved it. Placements anchored on
// other placed objects place those first.
public class ScreenPlacement : MonoBehaviour, IRenderCameraUser
{
    public enum HORIZONTAL_ANCHOR
    {
        KEEP = 0,
        LEFT_EDGE = 1,
        RIGHT_EDGE = 2,
        MIDDLE = 3,
        OTHER_OBJECT = 4,
    }

    public enum VERTICAL_ANCHOR
    {
        KEEP = 0,
        TOP_EDGE = 1,
        BOTTOM_EDGE = 2,
        MIDDLE = 3,
        OTHER_OBJECT = 4,
    }

    public Camera renderCamera;
    public ScreenAnchor anchor;
    public Transform anchorObject;
    // x, y: pixels from the references; z: distance from the camera.
    public Vector3 screenOffset = new Vector3(0f, 0f, 1f);
    // Measure the distance from where the object is and keep its world z.
    public bool keepDepth;
    // Place the object measured from first when the camera changes or the
    // position is set from the world.
    public bool placeAnchorFirst = true;
    public bool followDragInEditor;

    // The camera's pixel size read at "Start" and at each SetCamera: the
    // edges stay where they were measured until the camera is set again.
    internal Vector2 cameraPixelSize;
    internal bool awoken;
    internal bool measured;

    void Awake()
    {
        if (awoken)
            return;
        awoken = true;
        // Another camera user of the object (a sprite, a text) knows the
        // camera it is seen through; the placement itself is one too.
        Component[] users = gameObject.GetComponents(typeof(IRenderCameraUser));
        for (int i = 0; i < users.Length; ++i)
        {
            if (ReferenceEquals(users[i], this))
                continue;
            Camera usersCamera = ((IRenderCameraUser)users[i]).RenderCamera;
            // A user without a camera yet leaves a designer-set one alone.
            if (usersCamera != null)
                renderCamera = usersCamera;
            break;
        }
        if (renderCamera == null)
            renderCamera = Camera.main;
        if (anchor == null)
            anchor = new ScreenAnchor(this);
        else if (!ReferenceEquals(anchor.owner, this))
            anchor = new ScreenAnchor(this, anchor);
    }

    void Start()
    {
        if (!measured)
            Measure();
    }

    private void Measure()
    {
        measured = true;
        if (renderCamera != null)
            cameraPixelSize = new Vector2(renderCamera.pixelWidth, renderCamera.pixelHeight);
        ApplyPlacementWithAnchors();
    }

    private HORIZONTAL_ANCHOR HorizontalMode
    {
        get { return anchor != null ? anchor.horizontalMode : HORIZONTAL_ANCHOR.LEFT_EDGE; }
    }

    private VERTICAL_ANCHOR VerticalMode
    {
        get { return anchor != null ? anchor.verticalMode : VERTICAL_ANCHOR.TOP_EDGE; }
    }

    // The world point of the screen position the offset gives.
    public Vector3 PlacementToWorld(Vector3 offset)
    {
        if (!measured)
            Measure();
        if (renderCamera == null)
        {
            Debug.LogError(string.Format(SpriteUIConstants.PlacementWithoutCameraError, name));
            return transform.position;
        }
        Vector3 current = renderCamera.WorldToScreenPoint(transform.position);
        Vector3 other = current;
        bool hasOther = anchorObject != null;
        if (hasOther)
            other = renderCamera.WorldToScreenPoint(anchorObject.position);
        float x = PlaceAxis((int)HorizontalMode, (int)HORIZONTAL_ANCHOR.RIGHT_EDGE, current.x, cameraPixelSize.x,
                            offset.x, hasOther, other.x);
        float y = PlaceAxis((int)VerticalMode, (int)VERTICAL_ANCHOR.TOP_EDGE, current.y, cameraPixelSize.y, offset.y,
                            hasOther, other.y);
        return renderCamera.ScreenToWorldPoint(new Vector3(x, y, offset.z));
    }

    // One axis of the placed screen point. Both anchor kinds number KEEP,
    // MIDDLE and OTHER_OBJECT alike; `farEdge` is the kind's edge at the
    // camera's size (the right, or the top: screen y grows upwards), and
    // any other mode is the near edge at 0. Without the other object its
    // mode keeps the current coordinate.
    private static float PlaceAxis(int mode, int farEdge, float current, float size, float offset, bool hasOther,
                                   float other)
    {
        if (mode == (int)HORIZONTAL_ANCHOR.KEEP)
            return current;
        if (mode == farEdge)
            return size + offset;
        if (mode == (int)HORIZONTAL_ANCHOR.MIDDLE)
            return size * 0.5f + offset;
        if (mode == (int)HORIZONTAL_ANCHOR.OTHER_OBJECT)
            return hasOther ? other + offset : current;
        return offset;
    }

    // The offset that places one axis at the screen coordinate `at`: the
    // inverse of PlaceAxis. A mode that keeps the coordinate, or follows a
    // missing other object, leaves the offset `kept`.
    private static float OffsetAxis(int mode, int nearEdge, int farEdge, float at, float size, bool hasOther,
                                    float other, float kept)
    {
        if (mode == nearEdge)
            return at;
        if (mode == farEdge)
            return at - size;
        if (mode == (int)HORIZONTAL_ANCHOR.MIDDLE)
            return at - size / 2f;
        if (mode == (int)HORIZONTAL_ANCHOR.OTHER_OBJECT && hasOther)
            return at - other;
        return kept;
    }

    // The placed position in the object's own space.
    public Vector3 PlacementToLocal(Vector3 offset)
    {
        return transform.InverseTransformPoint(PlacementToWorld(offset));
    }

    public Vector3 PlacementToParent(Vector3 offset)
    {
        return PlacementToLocal(offset) + transform.localPosition;
    }

    // Places the object at screenOffset; nothing before "Awake".
    public void ApplyPlacement()
    {
        if (!awoken)
            return;
        if (keepDepth && renderCamera != null)
        {
            Transform view = renderCamera.transform;
            Plane plane = new Plane(view.forward, view.position);
            Vector3 position = transform.position;
            screenOffset.z = plane.GetDistanceToPoint(position);
            Vector3 placed = PlacementToWorld(screenOffset);
            placed.z = position.z;
            transform.position = placed;
        }
        else
        {
            transform.position = PlacementToWorld(screenOffset);
        }
        SendMessage(SpriteUIConstants.PlacementMovedMessage, SendMessageOptions.DontRequireReceiver);
    }

    public void ApplyPlacement(Vector3 pos)
    {
        screenOffset = pos;
        ApplyPlacement();
    }

    public void ApplyPlacement(int x, int y, float depth)
    {
        ApplyPlacement(new Vector3(x, y, depth));
    }

    // Places the objects this one is measured from first, the farthest first.
    // A loop of anchors would recurse without end: the placement that finds
    // one logs it, drops its anchor object and is placed by its own anchor.
    public void ApplyPlacementWithAnchors()
    {
        if (!measured)
            Measure();
        if (anchorObject != null && !AnchorChainIsAcyclic())
        {
            Debug.LogError(string.Format(SpriteUIConstants.AnchorLoopError, name, anchorObject.name));
            anchorObject = null;
        }
        if (anchorObject != null)
        {
            ScreenPlacement anchored = (ScreenPlacement)anchorObject.GetComponent(typeof(ScreenPlacement));
            if (anchored != null)
                anchored.ApplyPlacementWithAnchors();
        }
        ApplyPlacement();
    }

    // Rewrites screenOffset so that the object would be placed at the world
    // point, by the camera's current pixel size, and places it.
    public void OffsetFromWorldPosition(Vector3 worldPos)
    {
        if (renderCamera == null)
            return;
        Vector3 s = renderCamera.WorldToScreenPoint(worldPos);
        float width = renderCamera.pixelWidth;
        float height = renderCamera.pixelHeight;
        bool hasOther = anchorObject != null;
        Vector3 other = hasOther ? renderCamera.WorldToScreenPoint(anchorObject.position) : s;
        screenOffset.x = OffsetAxis((int)HorizontalMode, (int)HORIZONTAL_ANCHOR.LEFT_EDGE,
                                    (int)HORIZONTAL_ANCHOR.RIGHT_EDGE, s.x, width, hasOther, other.x, screenOffset.x);
        screenOffset.y = OffsetAxis((int)VerticalMode, (int)VERTICAL_ANCHOR.BOTTOM_EDGE, (int)VERTICAL_ANCHOR.TOP_EDGE,
                                    s.y, height, hasOther, other.y, screenOffset.y);
        screenOffset.z = s.z;
        if (placeAnchorFirst)
            ApplyPlacementWithAnchors();
        else
            ApplyPlacement();
    }

    // The camera's screen point of the object; zero without a camera.
    public Vector3 GetScreenPoint()
    {
        return renderCamera != null ? renderCamera.WorldToScreenPoint(transform.position) : Vector3.zero;
    }

    public void SetCamera(Camera camera)
    {
        if (camera == null)
            return;
        renderCamera = camera;
        cameraPixelSize = new Vector2(camera.pixelWidth, camera.pixelHeight);
        if (placeAnchorFirst)
            ApplyPlacementWithAnchors();
        else
            ApplyPlacement();
    }

    public void SetCamera()
    {
        SetCamera(renderCamera);
    }

    public Camera RenderCamera
    {
        get { return renderCamera; }
        set { SetCamera(value); }
    }

    // False when following the anchor objects from placement to placement
    // comes back to one already met.
    public bool AnchorChainIsAcyclic()
    {
        var seen = new List<ScreenPlacement>();
        seen.Add(this);
        ScreenPlacement at = this;
        while (at.anchorObject != null)
        {
            ScreenPlacement next = (ScreenPlacement)at.anchorObject.GetComponent(typeof(ScreenPlacement));
            if (next == null)
                return true;
            foreach (ScreenPlacement met in seen)
            {
                if (ReferenceEquals(met, next))
                    return false;
            }
            seen.Add(next);
            at = next;
        }
        return true;
    }

    // The editing tools' check of changed settings. The player never makes
    // their callbacks and is always playing, when the check does nothing.
    public void CheckInspectorChanges()
    {
    }
}
