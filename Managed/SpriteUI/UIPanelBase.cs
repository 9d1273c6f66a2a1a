using System;
using System.Collections.Generic;
using VeltoEngine;

public delegate void PanelTransitionDelegate(UIPanelBase panel, KitTransition transition);

// A group of UI objects, sprites and texts shown and hidden together by four
// transitions: 0 show forward, 1 show back, 2 hide forward, 3 hide back. One
// transition plays at a time; the panel can hold the UI manager's input lock
// while it plays and switch its tree on before a show and off after a hide.
public abstract class UIPanelBase : MonoBehaviour, IUIObject, IUIObjectGroup, IDragAndDrop
{
    public KitLinkedList<KitListNode<IUIObject>> memberObjects = new KitLinkedList<KitListNode<IUIObject>>();
    public KitLinkedList<KitListNode<UIPanelBase>> nestedPanels = new KitLinkedList<KitListNode<UIPanelBase>>();
    // By mode; input is locked during every transition unless the scene says otherwise.
    public bool[] lockInputWhile = new bool[] { true, true, true, true };
    protected KitTransition runningTransition;
    // Every object registered as transition subject, once, by instance id.
    protected Dictionary<int, GameObject> subjectTable = new Dictionary<int, GameObject>();
    protected PanelTransitionDelegate transitionEndDelegate;
    protected IUIObjectGroup owner;
    protected UIInputDelegate inputListeners;
    protected UIValueChangedDelegate changeListeners;
    protected UIDragDropDelegate dragDropListeners;
    protected int lastTransitionMode;
    protected bool started;
    public int sortOrder;
    public bool toggleActive;
    public bool dropPointersOnDestroy;
    protected bool inputEnabled = true;
    // Whether the running transition took a count of the manager's lock: a
    // scene without manager takes none and so gives none back.
    private bool lockTaken;

    public abstract KitTransitionGroup TransitionSet { get; }

    // ---- Start-up

    public virtual void Start()
    {
        if (started)
            return;
        started = true;
        CollectChildren();
        KitTransition[] all = Transitions;
        for (int i = 0; i < all.Length; ++i)
            if (all[i] != null)
                all[i].PrimarySubject = gameObject;
        PrepareTransitions();
    }

    // The UI objects and nested panels below the panel become its members.
    protected void CollectChildren()
    {
        memberObjects.Clear();
        bool onUILayer = false;
        if (UIManager.HasInstance)
            onUILayer = gameObject.layer == UIManager.Instance.gameObject.layer;
        foreach (Component c in GetComponentsInChildren(typeof(IUIObject), true))
        {
            if (c == null || c.gameObject == gameObject)
                continue;
            if (onUILayer)
                UIPanelNavigator.ApplyLayerToTree(c.gameObject, gameObject.layer);
            IUIObject obj = (IUIObject)c;
            memberObjects.Add(new KitListNode<IUIObject>(obj));
            obj.AskToJoinGroup(this);
        }
        foreach (Component c in GetComponentsInChildren(typeof(UIPanelBase), true))
        {
            if (c == null || c.gameObject == gameObject)
                continue;
            if (onUILayer)
                UIPanelNavigator.ApplyLayerToTree(c.gameObject, gameObject.layer);
            UIPanelBase panel = (UIPanelBase)c;
            nestedPanels.Add(new KitListNode<UIPanelBase>(panel));
            panel.AskToJoinGroup(this);
        }
    }

    public virtual void PrepareTransitions()
    {
        KitTransition[] all = Transitions;
        for (int i = 0; i < 4 && i < all.Length; ++i)
            if (all[i] != null)
                all[i].AddEndDelegate(OnTransitionEnded);
        for (KitListNode<IUIObject> node = memberObjects.Head; node != null; node = node.nextLink)
        {
            if (node.value == null || node.value.gameObject == null)
                continue;
            GameObject go = node.value.gameObject;
            AddSubjectToAll(go);
            int key = go.GetHashCode();
            if (!subjectTable.ContainsKey(key))
                subjectTable.Add(key, go);
        }
        RegisterOnce(GetComponentsInChildren(typeof(SpriteRoot), true));
        RegisterOnce(GetComponentsInChildren(typeof(SpriteText), true));
    }

    private void RegisterOnce(Component[] found)
    {
        foreach (Component c in found)
        {
            if (c == null || c.gameObject == gameObject)
                continue;
            int key = c.gameObject.GetHashCode();
            if (subjectTable.ContainsKey(key))
                continue;
            AddSubjectToAll(c.gameObject);
            subjectTable.Add(key, c.gameObject);
        }
    }

    // ---- Transitions

    public virtual void StartTransition(int mode)
    {
        if (!started)
            Start();
        PlayTransition(mode);
    }

    // Every transition of that name, one after another: the last one stays.
    public virtual void StartTransition(string transitionName)
    {
        if (!started)
            Start();
        KitTransition[] all = Transitions;
        for (int i = 0; i < all.Length; ++i)
            if (all[i] != null && string.Equals(all[i].name, transitionName, StringComparison.OrdinalIgnoreCase))
                PlayTransition(i);
    }

    public virtual void StartShowTransition()
    {
        StartTransition(0);
    }

    public virtual void StartHideTransition()
    {
        StartTransition(2);
    }

    private void PlayTransition(int mode)
    {
        HaltRunning();
        lastTransitionMode = mode;
        if (mode >= 0 && mode < lockInputWhile.Length && lockInputWhile[mode] && UIManager.HasInstance)
        {
            UIManager.Instance.PushInputLock();
            lockTaken = true;
        }
        KitTransition[] all = Transitions;
        runningTransition = all[mode];
        if (toggleActive && (mode == 0 || mode == 1))
        {
            gameObject.SetActiveRecursively(true);
            Start();
        }
        runningTransition.Start();
    }

    // The halted transition's end handler runs; one that could not report
    // an end (nothing of it still ran) is ended here, so that its lock count
    // and delegates are not left behind.
    protected void HaltRunning()
    {
        KitTransition running = runningTransition;
        if (running == null)
            return;
        running.Halt();
        if (ReferenceEquals(runningTransition, running) && IsStandard(running))
            OnTransitionEnded(running);
        else if (ReferenceEquals(runningTransition, running))
            runningTransition = null;
    }

    private bool IsStandard(KitTransition transition)
    {
        KitTransition[] all = Transitions;
        for (int i = 0; i < 4 && i < all.Length; ++i)
            if (ReferenceEquals(all[i], transition))
                return true;
        return false;
    }

    protected void OnTransitionEnded(KitTransition ended)
    {
        runningTransition = null;
        if (toggleActive && (ReferenceEquals(ended, TransitionAt(2)) || ReferenceEquals(ended, TransitionAt(3))))
            gameObject.SetActiveRecursively(false);
        // Cleared before the call, not after it: a delegate that starts the
        // panel's next transition and asks for its end (a navigator showing
        // the panel again) adds that delegate during the call, and clearing
        // afterwards would drop it, leaving the navigator's count of panels
        // in transition up for good.
        if (transitionEndDelegate != null)
        {
            PanelTransitionDelegate call = transitionEndDelegate;
            transitionEndDelegate = null;
            call(this, ended);
        }
        if (lockTaken)
        {
            lockTaken = false;
            if (UIManager.HasInstance)
                UIManager.Instance.PopInputLock();
        }
    }

    public bool TransitionRunning
    {
        get { return runningTransition != null; }
    }

    public void AddTransitionEndDelegate(PanelTransitionDelegate del)
    {
        transitionEndDelegate += del;
    }

    public KitTransition TransitionAt(int index)
    {
        KitTransitionGroup group = TransitionSet;
        if (group == null || group.memberTransitions == null)
            return null;
        if (index < 0 || index >= group.memberTransitions.Length)
            return null;
        return group.memberTransitions[index];
    }

    public KitTransition FindTransition(string transitionName)
    {
        KitTransitionGroup group = TransitionSet;
        if (group == null || group.memberTransitions == null)
            return null;
        foreach (KitTransition t in group.memberTransitions)
            if (t != null && string.Equals(t.name, transitionName, StringComparison.OrdinalIgnoreCase))
                return t;
        return null;
    }

    public string[] ListTransitionNames()
    {
        KitTransitionGroup group = TransitionSet;
        if (group == null || group.memberTransitions == null)
            return null;
        var names = new string[group.memberTransitions.Length];
        for (int i = 0; i < names.Length; ++i)
            names[i] = group.memberTransitions[i] == null ? null : group.memberTransitions[i].name;
        return names;
    }

    private KitTransition[] Transitions
    {
        get
        {
            KitTransitionGroup group = TransitionSet;
            if (group == null || group.memberTransitions == null)
                return new KitTransition[0];
            return group.memberTransitions;
        }
    }

    private void AddSubjectToAll(GameObject go)
    {
        foreach (KitTransition t in Transitions)
            if (t != null)
                t.AddSubject(go);
    }

    // ---- The container role

    public virtual void AddMember(GameObject go)
    {
        IUIObject obj = go.GetComponent(typeof(IUIObject)) as IUIObject;
        if (obj != null)
        {
            if (!ReferenceEquals(obj.Group, this))
                obj.Group = this;
            memberObjects.Add(new KitListNode<IUIObject>(obj));
        }
        UIPanelBase panel = go.GetComponent(typeof(UIPanelBase)) as UIPanelBase;
        if (panel != null)
        {
            if (!ReferenceEquals(panel.Group, this))
                panel.Group = this;
            nestedPanels.Add(new KitListNode<UIPanelBase>(panel));
        }
        if (!gameObject.active)
            go.SetActiveRecursively(false);
        AddAnimated(go);
    }

    public virtual void RemoveMember(GameObject go)
    {
        IUIObject obj = go.GetComponent(typeof(IUIObject)) as IUIObject;
        if (obj != null)
        {
            RemoveFirst(memberObjects, obj);
            if (ReferenceEquals(obj.Group, this))
                obj.Group = null;
        }
        else
        {
            UIPanelBase panel = go.GetComponent(typeof(UIPanelBase)) as UIPanelBase;
            if (panel != null)
            {
                RemoveFirst(nestedPanels, panel);
                if (ReferenceEquals(panel.Group, this))
                    panel.Group = null;
            }
        }
        RemoveAnimated(go);
    }

    private static void RemoveFirst<V>(KitLinkedList<KitListNode<V>> list, V value) where V : class
    {
        for (KitListNode<V> node = list.Head; node != null; node = node.nextLink)
        {
            if (ReferenceEquals(node.value, value))
            {
                list.Remove(node);
                return;
            }
        }
    }

    // Subjects flow up the container chain, so an enclosing panel moves the
    // objects of the panels inside it too.
    public virtual void AddAnimated(GameObject go)
    {
        int key = go.GetHashCode();
        if (subjectTable.ContainsKey(key))
            return;
        subjectTable.Add(key, go);
        AddSubjectToAll(go);
        if (owner != null)
            owner.AddAnimated(go);
    }

    public virtual void RemoveAnimated(GameObject go)
    {
        int key = go.GetHashCode();
        if (!subjectTable.ContainsKey(key))
            return;
        subjectTable.Remove(key);
        foreach (KitTransition t in Transitions)
            if (t != null)
                t.RemoveSubject(go);
        if (owner != null)
            owner.RemoveAnimated(go);
    }

    public void AdoptChild(GameObject go)
    {
        AddMember(go);
        go.transform.parent = transform;
    }

    public int SubjectCount
    {
        get { return subjectTable.Count; }
    }

    public bool IsSubject(GameObject go)
    {
        return go != null && subjectTable.ContainsKey(go.GetHashCode());
    }

    // ---- IUIObject

    public virtual IUIObjectGroup Group
    {
        get { return owner; }
        set
        {
            IUIObjectGroup old = owner;
            owner = value;
            var subjects = new List<GameObject>(subjectTable.Values);
            if (value != null)
                foreach (GameObject go in subjects)
                    value.AddAnimated(go);
            if (old != null && !ReferenceEquals(old, value))
                foreach (GameObject go in subjects)
                    old.RemoveAnimated(go);
        }
    }

    // The nearest container above the panel wins.
    public bool AskToJoinGroup(IUIObjectGroup candidate)
    {
        if (!ControlRules.IsNearestGroup(transform, candidate))
            return false;
        owner = candidate;
        return true;
    }

    public virtual bool ReleasePointersWhenOff
    {
        get { return dropPointersOnDestroy; }
        set { dropPointersOnDestroy = value; }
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
        if (owner is IUIObject)
            ((IUIObject)owner).HandlePointer(pointer);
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

    // ---- IDragAndDrop: panels are never dragged or dropped on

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

    // ---- Going away

    // Its tweens stop before the pointers forget it.
    public virtual void OnDestroy()
    {
        if (!Application.isPlaying)
            return;
        if (KitAnimationPump.HasInstance)
            KitAnimationPump.Instance.StopAnimationsOf(gameObject);
        if (dropPointersOnDestroy && UIManager.HasInstance)
            UIManager.Instance.ForgetObject(this);
    }
}
