using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;

// Moves a menu from panel to panel: hides the current panel and shows the
// next with the forward or back transitions, keeps the panels sorted by
// their sort order and a history of the panels shown (a null entry for a
// moment with none shown). Directions: 0 forward, 1 back, 2 by sort order.
public class UIPanelNavigator : MonoBehaviour, IUIObject, IUIObjectGroup, IDragAndDrop
{
    public List<UIPanelBase> panelList = new List<UIPanelBase>();
    public UIPanelBase startPanel;
    protected UIPanelBase activePanel;
    public List<UIPanelBase> history = new List<UIPanelBase>();
    protected IUIObjectGroup owner;
    protected UIInputDelegate inputListeners;
    protected UIValueChangedDelegate changeListeners;
    protected UIDragDropDelegate dragDropListeners;
    public bool deactivateHiddenPanels;
    public bool backByOrder;
    public bool wrapAround;
    public bool emptyAtEnds;
    protected int transitioningPanels;
    protected bool initialised;
    protected bool inputEnabled = true;
    // Set up while the object was off: the pass that switches the hidden
    // panels off waits for the object's own start-up.
    private bool passOwed;

    public static UIPanelNavigator Instance;

    private const string StartRoutine = "Start";

    public virtual void Awake()
    {
        if (Instance == null)
            Instance = this;
    }

    // Only the global navigator gives up the global reference.
    public virtual void OnDestroy()
    {
        if (ReferenceEquals(Instance, this))
            Instance = null;
    }

    // ---- Start-up

    public IEnumerator Start()
    {
        if (initialised)
        {
            if (!passOwed)
                yield break;
            passOwed = false;
        }
        else
        {
            Initialise();
            if (!deactivateHiddenPanels)
                yield break;
        }
        yield return null;
        // The count is read again before each panel: a panel may leave meanwhile.
        for (int i = 0; i < panelList.Count; ++i)
        {
            UIPanelBase panel = panelList[i];
            if (panel != null && !ReferenceEquals(panel, startPanel) && !ReferenceEquals(panel, activePanel))
                panel.gameObject.SetActiveRecursively(false);
        }
    }

    private void Initialise()
    {
        initialised = true;
        panelList.Clear();
        foreach (Component c in GetComponentsInChildren(typeof(UIPanelBase), true))
        {
            var panel = (UIPanelBase)c;
            ApplyLayerToTree(panel.gameObject, gameObject.layer);
            if (panel.AskToJoinGroup(this))
                panelList.Add(panel);
        }
        SortPanels();
        if (startPanel != null)
        {
            activePanel = startPanel;
            history.Add(startPanel);
        }
        if (wrapAround)
            backByOrder = true;
    }

    // The first step has run when this returns. While the object is off the
    // engine would refuse the start by name, so the step runs directly and
    // the pass it owes waits for the object's own start-up.
    private void RunStartUp()
    {
        if (initialised)
            return;
        if (gameObject.active)
        {
            StartCoroutine(StartRoutine);
            return;
        }
        Initialise();
        if (deactivateHiddenPanels)
            passOwed = true;
    }

    private void SortPanels()
    {
        // Insertion sort: stable, and the lists are short.
        for (int i = 1; i < panelList.Count; ++i)
        {
            UIPanelBase p = panelList[i];
            int j = i - 1;
            while (j >= 0 && panelList[j].sortOrder > p.sortOrder)
            {
                panelList[j + 1] = panelList[j];
                --j;
            }
            panelList[j + 1] = p;
        }
    }

    // ---- Moving

    public bool ShowNextPanel()
    {
        RunStartUp();
        int i = activePanel == null ? -1 : panelList.IndexOf(activePanel);
        int count = panelList.Count;
        if (i >= count - 1)
        {
            if (!wrapAround || count == 0)
            {
                if (!wrapAround && emptyAtEnds)
                {
                    if (activePanel != null)
                        PlayPanelTransition(activePanel, 2);
                    activePanel = null;
                    RecordNone();
                }
                return false;
            }
            i = -1;
        }
        if (activePanel != null)
            PlayPanelTransition(activePanel, 2);
        activePanel = panelList[i + 1];
        history.Add(activePanel);
        PrepareToShow(activePanel);
        PlayPanelTransition(activePanel, 0);
        return i + 1 < count - 1 || wrapAround;
    }

    public bool GoBack()
    {
        if (backByOrder)
        {
            int count = panelList.Count;
            int i = activePanel == null ? -1 : panelList.IndexOf(activePanel);
            if (i <= 0)
            {
                if (!wrapAround || count == 0)
                {
                    if (!wrapAround && emptyAtEnds)
                    {
                        if (activePanel != null)
                            PlayPanelTransition(activePanel, 3);
                        activePanel = null;
                    }
                    return false;
                }
                i = count;
            }
            if (activePanel != null)
                PlayPanelTransition(activePanel, 3);
            activePanel = panelList[i - 1];
            PrepareToShow(activePanel);
            PlayPanelTransition(activePanel, 1);
            return i - 1 > 0 || wrapAround;
        }
        if (history.Count > 1)
        {
            history.RemoveAt(history.Count - 1);
            if (activePanel != null)
                PlayPanelTransition(activePanel, 3);
            activePanel = history[history.Count - 1];
            if (activePanel != null)
            {
                PrepareToShow(activePanel);
                PlayPanelTransition(activePanel, 1);
            }
            return history.Count > 1;
        }
        if (emptyAtEnds)
        {
            if (activePanel != null)
                PlayPanelTransition(activePanel, 3);
            activePanel = null;
            RecordNone();
        }
        return false;
    }

    public void ShowPanelInDirection(UIPanelBase panel, int direction)
    {
        RunStartUp();
        if (panel == null)
        {
            Debug.LogError(string.Format(SpriteUIConstants.NullPanelError, "ShowPanelInDirection"));
            return;
        }
        if (ReferenceEquals(panel, activePanel))
            return;
        bool back = Resolve(panel, direction) == 1;
        if (activePanel != null)
            PlayPanelTransition(activePanel, back ? 3 : 2);
        activePanel = panel;
        history.Add(panel);
        PrepareToShow(panel);
        PlayPanelTransition(panel, back ? 1 : 0);
    }

    public void ShowPanel(UIPanelBase panel)
    {
        ShowPanelInDirection(panel, 2);
    }

    public void ShowPanel(string panelName, int direction)
    {
        RunStartUp();
        UIPanelBase panel = FindByName(panelName);
        if (panel != null)
            ShowPanelInDirection(panel, direction);
    }

    public void ShowPanel(string panelName)
    {
        ShowPanel(panelName, 2);
    }

    public void ShowPanel(int order)
    {
        ShowPanel(order, 2);
    }

    public void ShowPanel(int order, int direction)
    {
        RunStartUp();
        UIPanelBase panel = FindByOrder(order);
        if (panel != null)
            ShowPanelInDirection(panel, direction);
    }

    // The move, then both transitions completed at once.
    public void ShowPanelImmediate(UIPanelBase panel, int direction)
    {
        RunStartUp();
        if (panel == null)
        {
            Debug.LogError(string.Format(SpriteUIConstants.NullPanelError, "ShowPanelImmediate"));
            return;
        }
        UIPanelBase previous = activePanel;
        int resolved = Resolve(panel, direction);
        ShowPanelInDirection(panel, resolved);
        bool back = resolved == 1;
        if (previous != null)
            Complete(previous.TransitionAt(back ? 3 : 2));
        if (activePanel != null)
            Complete(activePanel.TransitionAt(back ? 1 : 0));
    }

    public void ShowPanelImmediate(UIPanelBase panel)
    {
        ShowPanelImmediate(panel, 2);
    }

    public void ShowPanelImmediate(string panelName)
    {
        ShowPanelImmediate(panelName, 2);
    }

    public void ShowPanelImmediate(string panelName, int direction)
    {
        RunStartUp();
        UIPanelBase panel = FindByName(panelName);
        if (panel != null)
            ShowPanelImmediate(panel, direction);
    }

    public void ShowPanelImmediate(int order)
    {
        ShowPanelImmediate(order, 2);
    }

    public void ShowPanelImmediate(int order, int direction)
    {
        RunStartUp();
        UIPanelBase panel = FindByOrder(order);
        if (panel != null)
            ShowPanelImmediate(panel, direction);
    }

    public void HideCurrentPanel(int direction)
    {
        RunStartUp();
        HideCurrent(direction);
    }

    public void HideCurrentPanel()
    {
        HideCurrentPanel(2);
    }

    public void HideCurrentPanelImmediate(int direction)
    {
        RunStartUp();
        UIPanelBase hidden = activePanel;
        int mode = HideCurrent(direction);
        if (hidden != null)
            Complete(hidden.TransitionAt(mode));
    }

    public void HideCurrentPanelImmediate()
    {
        HideCurrentPanelImmediate(2);
    }

    // Direction 2 counts as back here; the hide mode played.
    private int HideCurrent(int direction)
    {
        int mode = direction == 0 ? 2 : 3;
        if (activePanel != null)
            PlayPanelTransition(activePanel, mode);
        activePanel = null;
        if (history.Count > 0 && history[history.Count - 1] != null)
            history.Add(null);
        return mode;
    }

    public UIPanelBase ActivePanel
    {
        get { return activePanel; }
    }

    public int TransitioningPanels
    {
        get { return transitioningPanels; }
    }

    public bool Initialised
    {
        get { return initialised; }
    }

    public virtual void DeactivateOtherPanels()
    {
        if (!initialised || !deactivateHiddenPanels)
            return;
        foreach (UIPanelBase panel in panelList)
            if (panel != null && !ReferenceEquals(panel, activePanel))
                panel.gameObject.SetActiveRecursively(false);
    }

    // ---- Helpers

    // 0 forward or 1 back; 2 goes back only to a smaller sort order.
    private int Resolve(UIPanelBase panel, int direction)
    {
        if (direction != 2)
            return direction == 0 ? 0 : 1;
        return activePanel != null && panel.sortOrder < activePanel.sortOrder ? 1 : 0;
    }

    private UIPanelBase FindByName(string panelName)
    {
        foreach (UIPanelBase panel in panelList)
            if (panel != null && string.Equals(panel.gameObject.name, panelName, StringComparison.OrdinalIgnoreCase))
                return panel;
        return null;
    }

    private UIPanelBase FindByOrder(int order)
    {
        foreach (UIPanelBase panel in panelList)
            if (panel != null && panel.sortOrder == order)
                return panel;
        Debug.LogWarning(SpriteUIConstants.NoPanelOfSortOrderWarning + order);
        return null;
    }

    private void RecordNone()
    {
        if (history.Count == 0 || history[history.Count - 1] != null)
            history.Add(null);
    }

    private void PlayPanelTransition(UIPanelBase panel, int mode)
    {
        panel.StartTransition(mode);
        if (panel.TransitionRunning)
        {
            panel.AddTransitionEndDelegate(OnPanelTransitionEnded);
            ++transitioningPanels;
        }
    }

    private void OnPanelTransitionEnded(UIPanelBase panel, KitTransition transition)
    {
        --transitioningPanels;
    }

    private void PrepareToShow(UIPanelBase panel)
    {
        if (!deactivateHiddenPanels || panel.gameObject.active)
            return;
        panel.Start();
        panel.gameObject.SetActiveRecursively(true);
    }

    private static void Complete(KitTransition transition)
    {
        if (transition != null)
            transition.Complete();
    }

    public static void ApplyLayerToTree(GameObject go, int layer)
    {
        go.layer = layer;
        Transform t = go.transform;
        for (int i = 0; i < t.childCount; ++i)
            ApplyLayerToTree(t.GetChild(i).gameObject, layer);
    }

    public static UIPanelNavigator Create(string objectName, Vector3 position)
    {
        return ControlRules.Place<UIPanelNavigator>(objectName, position, Quaternion.identity);
    }

    // ---- The container role

    public void AddMember(GameObject go)
    {
        UIPanelBase panel = go.GetComponent(typeof(UIPanelBase)) as UIPanelBase;
        if (panel == null || panelList.Contains(panel))
            return;
        panelList.Add(panel);
        SortPanels();
        panel.Group = this;
    }

    // The current panel stays current and in the history.
    public void RemoveMember(GameObject go)
    {
        UIPanelBase panel = go.GetComponent(typeof(UIPanelBase)) as UIPanelBase;
        if (panel == null)
            return;
        panelList.Remove(panel);
        panel.Group = null;
    }

    public void AddAnimated(GameObject go)
    {
    }

    public void RemoveAnimated(GameObject go)
    {
    }

    public void AdoptChild(GameObject go)
    {
        AddMember(go);
        go.transform.parent = transform;
    }

    // ---- IUIObject

    public virtual IUIObjectGroup Group
    {
        get { return owner; }
        set { owner = value; }
    }

    public bool AskToJoinGroup(IUIObjectGroup candidate)
    {
        if (!ControlRules.IsNearestGroup(transform, candidate))
            return false;
        owner = candidate;
        return true;
    }

    public virtual bool ReleasePointersWhenOff
    {
        get { return false; }
        set {}
    }

    public virtual bool InputEnabled
    {
        get { return inputEnabled; }
        set { inputEnabled = value; }
    }

    public IUIObject ResolveReceiver(ref POINTER_INFO pointer)
    {
        return this;
    }

    public bool TakeKeyFocus()
    {
        return false;
    }

    public virtual void HandlePointer(POINTER_INFO pointer)
    {
    }

    public virtual void SetPointerListener(UIInputDelegate listener)
    {
        inputListeners = listener;
    }

    public virtual void AddPointerListener(UIInputDelegate listener)
    {
        inputListeners += listener;
    }

    public virtual void RemovePointerListener(UIInputDelegate listener)
    {
        inputListeners -= listener;
    }

    public virtual void SetChangeListener(UIValueChangedDelegate listener)
    {
        changeListeners = listener;
    }

    public virtual void AddChangeListener(UIValueChangedDelegate listener)
    {
        changeListeners += listener;
    }

    public virtual void RemoveChangeListener(UIValueChangedDelegate listener)
    {
        changeListeners -= listener;
    }

    // ---- IDragAndDrop: the navigator takes no part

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
        get { return -1; }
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
        if (dragDropListeners != null)
            dragDropListeners(parms);
    }

    public void AddDragListener(UIDragDropDelegate listener)
    {
        dragDropListeners += listener;
    }

    public void RemoveDragListener(UIDragDropDelegate listener)
    {
        dragDropListeners -= listener;
    }

    public void SetDragListener(UIDragDropDelegate listener)
    {
        dragDropListeners = listener;
    }
}
