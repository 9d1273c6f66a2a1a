using System;
using System.Collections.Generic;
using VeltoEngine;
using Object = VeltoEngine.Object;

// A prefab a list spawns as an item at "Start", with the label it gets (an
// empty one means none).
[Serializable]
public class ListPrefabEntry
{
    public GameObject prefab;
    public string label = string.Empty;
}

public delegate void ListItemAction(IUIListObject item);
public delegate float ListCrossOffsetFunc(IUIListObject item);

// The toolkit's scrolling list: it hangs its items under a child object of
// its own (the content root), lays them out in one row or one column and
// shows only those that fall inside a viewport centred on the list, clipping
// the ones on its edges. Scrolling moves the content root; the position is a
// fraction from 0 (the start) to 1 (the end).
public partial class UIScrollingList : MonoBehaviour, IUIObject, IDragAndDrop
{
    public enum LIST_AXIS
    {
        ALONG_X = 0,
        ALONG_Y = 1,
    }

    public enum FLOW
    {
        FORWARD = 0,
        BACKWARD = 1,
    }

    public enum CROSS_ALIGN
    {
        NEAR = 0,
        MIDDLE = 1,
        FAR = 2,
    }

    public UIValueSlider scrollBar;
    public Camera viewCamera;
    public GameObject[] initialItems = new GameObject[0];
    public ListPrefabEntry[] initialPrefabs = new ListPrefabEntry[0];
    public MonoBehaviour notifyTarget;
    public string notifyMethod;
    public SpriteBatcher spriteBatcher;
    // The item shifts and the end ease the list started and that still run.
    internal List<KitAnimation> shiftAnims = new List<KitAnimation>();
    internal KitAnimation endEaseAnim;
    internal IUIListObject chosenItem;
    internal IUIObject lastClicked;
    public GameObject contentRoot;
    internal List<IUIListObject> items = new List<IUIListObject>();
    // The items shown, in index order; each visibility update fills the
    // other list and swaps them.
    internal List<IUIListObject> shownItems = new List<IUIListObject>();
    internal List<IUIListObject> shownScratch = new List<IUIListObject>();
    internal IUIObjectGroup ownerContainer;
    internal UIInputDelegate pointerHook;
    internal UIValueChangedDelegate changeHook;
    internal ListItemAction glideHook;
    // Attached since the last placement.
    internal List<IUIListObject> pendingItems = new List<IUIListObject>();
    internal KitAnimation.EasingFunction glideEase;
    internal IUIListObject glideTargetItem;
    internal UIDragDropDelegate dropHook;
    public bool dragScrolling = true;
    public float wheelSpeed = 100f;
    public float friction = 0.04f;
    public bool settleOnItems;
    public float minSettleTime = 1f;
    public KitAnimation.EASE_CURVE settleEase = KitAnimation.EASE_CURVE.ExpoOut;
    public LIST_AXIS layoutAxis = LIST_AXIS.ALONG_X;
    public FLOW flow = FLOW.FORWARD;
    public CROSS_ALIGN crossAlign = CROSS_ALIGN.MIDDLE;
    // Local units, or screen pixels with `sizesInPixels` (as `gap` and
    // `endMargin`).
    public Vector2 viewportSize;
    internal Vector2 viewportSizeWorld;
    public bool sizesInPixels;
    internal Rect3D viewportRect;
    public float gap;
    internal float gapWorld;
    public bool gapAtEnds = true;
    public float endMargin;
    internal float endMarginWorld;
    public bool activateOnAdd = true;
    public bool cullAndClip = true;
    public bool reclipOnMove;
    public bool layOutOnAdd = true;
    // NaN: the UI manager's tap limit is taken at "Start".
    public float tapSlop = float.NaN;
    public bool releasePointersOnDisable;
    public KitAnimation.EASE_CURVE shiftEase = KitAnimation.EASE_CURVE.ExpoOut;
    public float shiftDuration = 0.5f;
    public float shiftDelay;
    public bool lockInputWhileShifting = true;
    internal bool shiftFollowing;
    internal bool easeBackToEnd;
    public bool relayoutOnEnable = true;
    internal float contentLength;
    internal float scrollFraction;
    internal bool controlEnabled = true;
    internal Vector3 lastPosition;
    internal Quaternion lastRotation;
    internal Vector3 lastScale;
    internal bool started;
    internal bool awoken;
    internal bool insertedMidList;
    // The motion's state.
    internal bool coasting;
    internal bool released = true;
    internal float smoothingFactor;
    internal float smoothedDelta;
    internal float overscrollRoom;
    internal float stepDelta;
    internal float logStopDelta = (float)Math.Log(0.0001);
    internal float lastFrameTime;
    internal float frameSeconds;
    public float smoothingInterval = 0.06f;
    internal float smoothingClock;
    internal float scrollableLength;
    internal float glideDuration;
    internal float glideStart;
    internal float glideTarget;
    internal float glideChange;
    internal float glideElapsed;
    internal bool gliding;
    internal bool draggedSincePress;
    internal float worldPerPixel;
    // The end ease's curve, taken once when the ease starts.
    internal KitAnimation.EasingFunction endEaseCurve;
    // Set while the list writes its fraction to its scroll bar: the bar's
    // change report is then the list's own echo.
    private bool writingScrollBar;

    public static UIScrollingList Create(string name, Vector3 position)
    {
        return Create(name, position, Quaternion.identity);
    }

    public static UIScrollingList Create(string name, Vector3 position, Quaternion rotation)
    {
        return ControlRules.Place<UIScrollingList>(name, position, rotation);
    }

    // ---- Life cycle (each once; every attach runs them first)

    public void Awake()
    {
        if (awoken)
            return;
        awoken = true;
        contentRoot = new GameObject(SpriteUIConstants.ListContentRootName);
        Transform t = contentRoot.transform;
        t.parent = transform;
        t.localPosition = Vector3.zero;
        t.localRotation = Quaternion.identity;
        t.localScale = Vector3.one;
        if (flow == FLOW.BACKWARD)
            scrollFraction = 1f;
        glideEase = KitAnimation.GetEasingFunction(settleEase);
        smoothingFactor = smoothingInterval / 0.045f;
    }

    public void Start()
    {
        if (started)
            return;
        started = true;
        ResolveCameraAndSizes();
        lastFrameTime = Time.realtimeSinceStartup;
        lastPosition = transform.position;
        lastRotation = transform.rotation;
        lastScale = transform.lossyScale;
        ComputeViewportRect();
        if (scrollBar != null)
        {
            scrollBar.AddChangeListener(OnScrollBarMoved);
            scrollBar.AddPointerListener(OnScrollBarPointer);
        }
        if (collider == null && dragScrolling)
        {
            var box = (BoxCollider)gameObject.AddComponent(typeof(BoxCollider));
            box.size = new Vector3(viewportSizeWorld.x, viewportSizeWorld.y, 0.001f);
            box.center = Vector3.forward * 0.01f;
            box.isTrigger = true;
        }
        foreach (GameObject g in initialItems)
        {
            if (g != null)
                AttachItem(g);
        }
        foreach (ListPrefabEntry entry in initialPrefabs)
        {
            if (entry == null)
                continue;
            string label = entry.label == string.Empty ? null : entry.label;
            if (entry.prefab != null)
                SpawnItem(entry.prefab, label);
            else if (initialPrefabs[0] != null && initialPrefabs[0].prefab != null)
                SpawnItem(initialPrefabs[0].prefab, label);
        }
        // Without a UI manager every release may be a tap.
        if (float.IsNaN(tapSlop) && UIManager.HasInstance)
            tapSlop = UIManager.Instance.tapMoveLimit;
    }

    private void EnsureStarted()
    {
        if (!awoken)
            Awake();
        if (!started)
            Start();
    }

    public void OnEnable()
    {
        gameObject.SetActiveRecursively(true);
        if (relayoutOnEnable)
            MeasureAndLayOut();
        UpdateItemVisibility();
    }

    public virtual void OnDisable()
    {
        ControlRules.StopWhenOff(this, releasePointersOnDisable);
    }

    // ---- Camera and sizes

    public void ResolveCameraAndSizes()
    {
        if (viewCamera == null)
        {
            Camera fromManager = null;
            if (UIManager.HasInstance)
            {
                UICameraInfo[] cameras = UIManager.Instance.uiCameraList;
                if (cameras != null && cameras.Length > 0 && cameras[0] != null)
                    fromManager = cameras[0].camera;
            }
            viewCamera = fromManager != null ? fromManager : Camera.main;
        }
        if (sizesInPixels && MeasurePixelSize())
        {
            viewportSizeWorld = viewportSize * worldPerPixel;
            gapWorld = gap * worldPerPixel;
            endMarginWorld = endMargin * worldPerPixel;
            return;
        }
        viewportSizeWorld = viewportSize;
        gapWorld = gap;
        endMarginWorld = endMargin;
    }

    // False, with an error, when there is no camera to measure with.
    public bool MeasurePixelSize()
    {
        float size;
        if (!PixelSizeThrough(viewCamera, out size))
            return false;
        worldPerPixel = size;
        return true;
    }

    private bool PixelSizeThrough(Camera cam, out float size)
    {
        size = 0f;
        if (cam == null)
        {
            Debug.LogError(string.Format(SpriteUIConstants.ListWithoutCameraError, name));
            return false;
        }
        Transform view = cam.transform;
        var plane = new Plane(view.forward, view.position);
        float d = plane.GetDistanceToPoint(transform.position);
        Vector3 a = cam.ScreenToWorldPoint(new Vector3(0f, 1f, d));
        Vector3 b = cam.ScreenToWorldPoint(new Vector3(0f, 0f, d));
        size = Vector3.Distance(a, b);
        return true;
    }

    // The visible area in world space; item texts are clipped to it.
    public void ComputeViewportRect()
    {
        float w = viewportSizeWorld.x, h = viewportSizeWorld.y;
        var rect = new Rect3D();
        rect.FromPoints(new Vector3(-w / 2f, h / 2f, 0f), new Vector3(w / 2f, h / 2f, 0f),
                        new Vector3(-w / 2f, -h / 2f, 0f));
        rect.Transform(transform.localToWorldMatrix);
        viewportRect = rect;
        for (int i = 0; i < items.Count; ++i)
        {
            SpriteText text = items[i].TextComponent;
            if (text != null)
                text.ClippingRect = viewportRect;
        }
    }

    // The visible area for that camera's pixels; `viewportSize` and
    // `viewCamera` stay as they are, so `RefreshAll` returns to them.
    public void SetViewportSizeInPixels(Camera cam, int width, int height)
    {
        float size;
        if (!PixelSizeThrough(cam, out size))
            return;
        viewportSizeWorld = new Vector2(width * size, height * size);
        ComputeViewportRect();
        MeasureAndLayOut();
    }

    public void RefreshAll()
    {
        ResolveCameraAndSizes();
        ComputeViewportRect();
        MeasureAndLayOut();
    }

    public float ContentLength
    {
        get { return contentLength; }
    }

    public float ScrollableLength
    {
        get { return scrollableLength; }
    }

    private float ViewLength
    {
        get { return layoutAxis == LIST_AXIS.ALONG_Y ? viewportSizeWorld.y : viewportSizeWorld.x; }
    }

    private float EndsLength
    {
        get { return (gapAtEnds ? 2f * gapWorld : 0f) + 2f * endMarginWorld; }
    }

    // ---- Items

    public int ItemCount
    {
        get { return items.Count; }
    }

    public IUIListObject ItemAt(int index)
    {
        if (index < 0 || index >= items.Count)
            return null;
        return items[index];
    }

    public void AttachItem(GameObject g)
    {
        EnsureStarted();
        var item = g.GetComponent(typeof(IUIListObject)) as IUIListObject;
        if (item == null)
        {
            Debug.LogWarning(SpriteUIConstants.ListNotAnItemOpening + g.name + SpriteUIConstants.ListNotAnItemMiddle +
                             name + SpriteUIConstants.ListNotAnItemEnding);
            return;
        }
        AttachItem(item);
    }

    public void AttachItem(IUIListObject item)
    {
        AttachItemAt(item, items.Count, null, false);
    }

    public void AttachItem(IUIListObject item, string label)
    {
        AttachItemAt(item, items.Count, label, false);
    }

    public void AttachItemAt(IUIListObject item, int index)
    {
        AttachItemAt(item, index, null, false);
    }

    public void AttachItemAt(IUIListObject item, int index, bool easeShift)
    {
        AttachItemAt(item, index, null, easeShift);
    }

    public void AttachItemAt(IUIListObject item, int index, string label)
    {
        AttachItemAt(item, index, label, false);
    }

    public void AttachItemAt(IUIListObject item, int index, string label, bool easeShift)
    {
        shiftFollowing = index < items.Count && easeShift;
        easeBackToEnd = easeShift;
        EnsureStarted();
        GameObject owner = ObjectOf(item);
        if (activateOnAdd && !owner.active)
            owner.SetActiveRecursively(true);
        if (!gameObject.active)
            owner.SetActiveRecursively(false);
        owner.layer = gameObject.layer;
        if (ownerContainer != null)
            ownerContainer.AddMember(owner);
        Transform t = owner.transform;
        t.parent = contentRoot.transform;
        t.localRotation = Quaternion.identity;
        t.localScale = Vector3.one;
        t.localPosition = Vector3.zero;
        item.OwnerList = this;
        if (label != null)
            item.Caption = label;
        index = Mathf.Clamp(index, 0, items.Count);
        if (cullAndClip)
            HideItem(item);
        item.ListIndex = index;
        pendingItems.Add(item);
        if (index == items.Count)
        {
            items.Add(item);
            shownItems.Add(item);
        }
        else
        {
            insertedMidList = true;
            items.Insert(index, item);
            AddToShown(item, index);
        }
        if (layOutOnAdd)
        {
            if (insertedMidList || shiftFollowing)
                MeasureAndLayOut();
            else
                PlaceNewItems();
        }
    }

    // Keeps the shown list in index order.
    private void AddToShown(IUIListObject item, int index)
    {
        if (shownItems.Count == 0)
        {
            shownItems.Add(item);
            return;
        }
        if (index > 0)
        {
            int before = shownItems.IndexOf(items[index - 1]);
            if (before != -1)
            {
                shownItems.Insert(before + 1, item);
                return;
            }
        }
        if (shownItems[0].ListIndex >= index)
            shownItems.Insert(0, item);
        else
            shownItems.Add(item);
    }

    public IUIListObject SpawnItem(GameObject prefab)
    {
        return SpawnItemAt(prefab, items.Count, null, false);
    }

    public IUIListObject SpawnItem(GameObject prefab, string label)
    {
        return SpawnItemAt(prefab, items.Count, label, false);
    }

    public IUIListObject SpawnItemAt(GameObject prefab, int index)
    {
        return SpawnItemAt(prefab, index, null, false);
    }

    public IUIListObject SpawnItemAt(GameObject prefab, int index, bool easeShift)
    {
        return SpawnItemAt(prefab, index, null, easeShift);
    }

    public IUIListObject SpawnItemAt(GameObject prefab, int index, string label)
    {
        return SpawnItemAt(prefab, index, label, false);
    }

    public IUIListObject SpawnItemAt(GameObject prefab, int index, string label, bool easeShift)
    {
        EnsureStarted();
        var model = prefab.GetComponent(typeof(IUIListObject)) as IUIListObject;
        if (model == null)
            return null;
        // Before cloning, so that the clone starts with the list's camera.
        model.RenderCamera = viewCamera;
        GameObject clone;
        if (spriteBatcher == null)
        {
            clone = (GameObject)Object.Instantiate(prefab);
        }
        else if (model.IsComposite)
        {
            clone = (GameObject)Object.Instantiate(prefab);
            foreach (Component sprite in clone.GetComponentsInChildren(typeof(SpriteRoot)))
                spriteBatcher.AddSprite((SpriteRoot)sprite);
        }
        else
        {
            SpriteRoot sprite = spriteBatcher.SpawnSprite(prefab);
            if (sprite == null)
                return null;
            clone = sprite.gameObject;
        }
        var item = clone.GetComponent(typeof(IUIListObject)) as IUIListObject;
        if (item == null)
            return null;
        AttachItemAt(item, index, label, easeShift);
        return item;
    }

    public void DetachItem(int index, bool destroy)
    {
        DetachItem(index, destroy, false);
    }

    public void DetachItem(int index, bool destroy, bool easeShift)
    {
        if (index < 0 || index >= items.Count)
            return;
        IUIListObject e = items[index];
        shiftFollowing = index != items.Count - 1 && easeShift;
        easeBackToEnd = easeShift;
        GameObject owner = ObjectOf(e);
        if (ownerContainer != null)
            ownerContainer.RemoveMember(owner);
        if (chosenItem == e)
        {
            chosenItem = null;
            e.Chosen = false;
        }
        if (lastClicked != null && (ReferenceEquals(lastClicked, e) ||
                                    (lastClicked.Group != null && ReferenceEquals(lastClicked.Group, e))))
            lastClicked = null;
        shownItems.Remove(e);
        // Placing a detached item would take another's place.
        pendingItems.Remove(e);
        if (destroy)
        {
            e.DeleteParts();
            Object.Destroy(owner);
        }
        else
        {
            owner.transform.parent = null;
            owner.SetActiveRecursively(false);
        }
        items.RemoveAt(index);
        LayOut();
    }

    public void DetachItem(IUIListObject item, bool destroy)
    {
        DetachItem(item, destroy, false);
    }

    public void DetachItem(IUIListObject item, bool destroy, bool easeShift)
    {
        for (int i = 0; i < items.Count; ++i)
        {
            if (ReferenceEquals(items[i], item))
            {
                DetachItem(i, destroy, easeShift);
                return;
            }
        }
    }

    public void DetachAllItems(bool destroy)
    {
        UnregisterItemsFromContainer();
        chosenItem = null;
        lastClicked = null;
        foreach (IUIListObject item in items)
        {
            GameObject owner = ObjectOf(item);
            owner.transform.parent = null;
            if (destroy)
                Object.Destroy(owner);
            else
                owner.SetActiveRecursively(false);
        }
        shownItems.Clear();
        items.Clear();
        pendingItems.Clear();
        LayOut();
    }

    private static GameObject ObjectOf(IUIListObject item)
    {
        return ((Component)item).gameObject;
    }

    private static void HideItem(IUIListObject item)
    {
        item.SetHidden(true);
        if (!item.IsBatched)
            ObjectOf(item).SetActiveRecursively(false);
    }

    private static void ShowItem(IUIListObject item)
    {
        GameObject owner = ObjectOf(item);
        if (!owner.active)
            owner.SetActiveRecursively(true);
        item.SetHidden(false);
    }
}
