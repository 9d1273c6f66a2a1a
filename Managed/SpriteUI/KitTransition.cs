using System;
using VeltoEngine;

// A named set of tween descriptions played together on a subject (and the
// colour ones on extra subjects too) when a control or panel changes state.
// It tracks the tweens it launched so that it can report its own end once,
// be completed, halted, paused or resumed as a whole.
[Serializable]
public class KitTransition
{
    public delegate void EndedDelegate(KitTransition transition);

    public string name;
    public KitAnimation.ANIM_TYPE[] kinds = new KitAnimation.ANIM_TYPE[0];
    public TweenParameters[] elements = new TweenParameters[0];
    // The running tweens' nodes; each such tween holds its node in ownerTag.
    [NonSerialized]
    public KitLinkedList<KitListNode<KitAnimation>> runningNodes;
    [NonSerialized]
    public KitLinkedList<KitListNode<KitAnimation>> idleNodes = new KitLinkedList<KitListNode<KitAnimation>>();
    public GameObject primarySubject;
    [NonSerialized]
    public KitLinkedList<KitListNode<GameObject>> extraSubjects = new KitLinkedList<KitListNode<GameObject>>();
    [NonSerialized]
    public EndedDelegate onEnded;
    // Edited by hand: copying from a sibling skips it unless forced.
    public bool isCustomised;
    // Set while Complete or Halt ends the tweens, whose own ends then do not
    // report the transition's.
    [NonSerialized]
    public bool isEnding;

    public KitTransition(string name)
    {
        this.name = name;
    }

    // For scenes that store transitions: the reader makes them empty first.
    public KitTransition() : this(string.Empty)
    {
    }

    public void AddEndDelegate(EndedDelegate del)
    {
        onEnded += del;
    }

    public void RemoveEndDelegate(EndedDelegate del)
    {
        onEnded -= del;
    }

    // The source's elements, as records of this transition's own; the name,
    // the subjects and the callbacks stay.
    public void CopyFrom(KitTransition source)
    {
        isCustomised = false;
        if (source.kinds == null)
            return;
        kinds = (KitAnimation.ANIM_TYPE[])source.kinds.Clone();
        elements = new TweenParameters[source.kinds.Length];
        for (int i = 0; i < elements.Length; ++i)
        {
            elements[i] = new TweenParameters(this);
            if (source.elements != null && i < source.elements.Length && source.elements[i] != null)
                elements[i].CopyFrom(source.elements[i]);
        }
    }

    // ---- Subjects

    public GameObject PrimarySubject
    {
        get { return primarySubject; }
        set { primarySubject = value; }
    }

    public KitLinkedList<KitListNode<GameObject>> ExtraSubjects
    {
        get { return extraSubjects; }
    }

    public void AddSubject(GameObject subject)
    {
        if (extraSubjects == null)
            extraSubjects = new KitLinkedList<KitListNode<GameObject>>();
        extraSubjects.Add(new KitListNode<GameObject>(subject));
    }

    // The first node holding the object goes; a walk of the list that this
    // call interrupts carries on where it was.
    public void RemoveSubject(GameObject subject)
    {
        if (extraSubjects == null)
            return;
        KitListNode<GameObject> savedCurrent = extraSubjects.current;
        KitListNode<GameObject> savedLookAhead = extraSubjects.lookAhead;
        for (bool more = extraSubjects.Rewind(); more; more = extraSubjects.MoveNext())
        {
            KitListNode<GameObject> node = extraSubjects.Current;
            if (node.value == subject)
            {
                extraSubjects.Remove(node);
                break;
            }
        }
        extraSubjects.current = savedCurrent;
        extraSubjects.lookAhead = savedLookAhead;
    }

    // ---- Running

    // Ends what still runs, then launches every element; reports the end at
    // once when nothing could be launched or everything ended at once.
    public void Start()
    {
        if (primarySubject == null && (extraSubjects == null || extraSubjects.Count == 0))
            return;
        Halt();
        KitAnimationPump.Instance.StartTransition(this);
        if (runningNodes == null || runningNodes.Count == 0)
            FireEnded();
    }

    // Every tween ends at its final state; the end is reported once.
    public void Complete()
    {
        EndRun(false);
    }

    // Relative tweens end at their final state, so that relative moves do
    // not stop half-way; the others stay where they are.
    public void Halt()
    {
        EndRun(true);
    }

    // The finished callback of every tween this transition launches.
    public void OnAnimationEnded(KitAnimation anim)
    {
        KitListNode<KitAnimation> node = anim.ownerTag as KitListNode<KitAnimation>;
        if (node == null || runningNodes == null)
            return;
        // A node that no longer holds the tween was given back already.
        if (!ReferenceEquals(node.value, anim))
            return;
        node.value = null;
        runningNodes.Remove(node);
        idleNodes.Add(node);
        if (onEnded == null || isEnding)
            return;
        if (!AnyOwnTween(true))
            FireEnded();
    }

    public void FireEnded()
    {
        if (!isEnding && onEnded != null)
            onEnded(this);
    }

    // A node for a tween being launched, added to the running nodes.
    public KitListNode<KitAnimation> GetFreeNode()
    {
        if (runningNodes == null)
        {
            runningNodes = new KitLinkedList<KitListNode<KitAnimation>>();
            if (idleNodes == null)
                idleNodes = new KitLinkedList<KitListNode<KitAnimation>>();
        }
        KitListNode<KitAnimation> node = idleNodes.Head;
        if (node != null)
            idleNodes.Remove(node);
        else
            node = new KitListNode<KitAnimation>(null);
        runningNodes.Add(node);
        return node;
    }

    public void PauseAll()
    {
        SetPaused(true);
    }

    public void ResumeAll()
    {
        SetPaused(false);
    }

    // Tweens that repeat forever or take no time do not count.
    public bool IsRunning
    {
        get { return AnyOwnTween(true); }
    }

    public bool HasRunningAnimations
    {
        get { return runningNodes != null && runningNodes.Count > 0; }
    }

    // ---- Editing the elements

    // A position element with default parameters; its index.
    public int AddElement()
    {
        isCustomised = true;
        int count = kinds == null ? 0 : kinds.Length;
        KitAnimation.ANIM_TYPE[] newKinds = new KitAnimation.ANIM_TYPE[count + 1];
        TweenParameters[] newElements = new TweenParameters[count + 1];
        for (int i = 0; i < count; ++i)
        {
            newKinds[i] = kinds[i];
            if (elements != null && i < elements.Length)
                newElements[i] = elements[i];
        }
        newKinds[count] = KitAnimation.ANIM_TYPE.TweenPosition;
        newElements[count] = new TweenParameters(this);
        kinds = newKinds;
        elements = newElements;
        return count;
    }

    public TweenParameters AddElement(KitAnimation.ANIM_TYPE kind)
    {
        int index = AddElement();
        kinds[index] = kind;
        return elements[index];
    }

    // The flag is set before the index is checked: a refused removal still
    // marks the transition as edited.
    public void RemoveElement(int index)
    {
        isCustomised = true;
        int count = kinds == null ? 0 : kinds.Length;
        if (index < 0 || index >= count || elements == null || index >= elements.Length)
            throw new ArgumentOutOfRangeException("index");
        KitAnimation.ANIM_TYPE[] newKinds = new KitAnimation.ANIM_TYPE[count - 1];
        TweenParameters[] newElements = new TweenParameters[elements.Length - 1];
        for (int from = 0, to = 0; from < count; ++from)
        {
            if (from == index)
                continue;
            newKinds[to] = kinds[from];
            if (from < elements.Length)
                newElements[to] = elements[from];
            ++to;
        }
        kinds = newKinds;
        elements = newElements;
    }

    public void SetElementKind(int index, KitAnimation.ANIM_TYPE kind)
    {
        if (kinds == null || index < 0 || index >= kinds.Length)
            return;
        if (kinds[index] != kind)
            isCustomised = true;
        kinds[index] = kind;
    }

    // "index, separator, kind" per element, for editing tools; the records
    // are pointed at this transition again on the way.
    public string[] GetElementLabels()
    {
        int count = kinds == null ? 0 : kinds.Length;
        string[] labels = new string[count];
        for (int i = 0; i < count; ++i)
        {
            labels[i] = i.ToString(System.Globalization.CultureInfo.InvariantCulture) +
                        SpriteUIConstants.TransitionElementLabelSeparator + kinds[i].ToString();
            if (elements != null && i < elements.Length && elements[i] != null)
                elements[i].transition = this;
        }
        return labels;
    }

    // ---- Helpers

    // The node's tween while it is still this transition's own: a level load
    // drops tweens without ending them, and the pool may have handed such a
    // tween to another owner since.
    private static KitAnimation OwnTween(KitListNode<KitAnimation> node)
    {
        KitAnimation anim = node.value;
        return anim != null && ReferenceEquals(anim.ownerTag, node) ? anim : null;
    }

    // Whether a running tween of this transition's own has a positive
    // duration (or, without that condition, exists at all).
    private bool AnyOwnTween(bool finiteOnly)
    {
        if (runningNodes == null)
            return false;
        KitListCursor<KitListNode<KitAnimation>> cursor = runningNodes.Begin();
        if (cursor.Done)
        {
            cursor.End();
            return false;
        }
        do
        {
            KitAnimation anim = OwnTween(cursor.Current);
            if (anim != null && (!finiteOnly || anim.duration > 0f))
            {
                cursor.End();
                return true;
            }
        } while (cursor.Next());
        return false;
    }

    private void SetPaused(bool paused)
    {
        if (runningNodes == null)
            return;
        KitListCursor<KitListNode<KitAnimation>> cursor = runningNodes.Begin();
        if (cursor.Done)
        {
            cursor.End();
            return;
        }
        do
        {
            KitAnimation anim = OwnTween(cursor.Current);
            if (anim != null)
                anim.Paused = paused;
        } while (cursor.Next());
    }

    // Complete and Halt. Each node leaves the running list before its tween
    // is stopped, so a callback that ends this transition again (a nested
    // Halt) finds only what is left; the list's own walk position is given
    // back to whoever was walking it. Stale nodes go back without touching
    // the tween they still name.
    private void EndRun(bool halt)
    {
        if (runningNodes == null)
            return;
        KitListNode<KitAnimation> savedCurrent = runningNodes.current;
        KitListNode<KitAnimation> savedLookAhead = runningNodes.lookAhead;
        if (runningNodes.Count == 0)
            return;
        bool wasEnding = isEnding;
        isEnding = true;
        KitAnimationPump pump = KitAnimationPump.Instance;
        while (runningNodes.Head != null)
        {
            KitListNode<KitAnimation> node = runningNodes.Head;
            KitAnimation anim = OwnTween(node);
            runningNodes.Remove(node);
            idleNodes.Add(node);
            node.value = null;
            if (anim != null)
            {
                anim.onFinished = null;
                pump.StopAnimation(anim, !halt || anim.valueMode == KitAnimation.VALUE_MODE.Relative);
            }
        }
        isEnding = wasEnding;
        runningNodes.current = savedCurrent;
        runningNodes.lookAhead = savedLookAhead;
        FireEnded();
    }
}

// The transitions of one control state.
[Serializable]
public class KitTransitionGroup
{
    public KitTransition[] memberTransitions;

    public KitTransitionGroup(KitTransition[] transitions)
    {
        memberTransitions = transitions;
    }

    public KitTransitionGroup() : this(new KitTransition[0])
    {
    }

    public void CopyToOthers(int index)
    {
        CopyToOthers(index, false);
    }

    public void ForceCopyToOthers(int index)
    {
        CopyToOthers(index, true);
    }

    // Transition `index`'s elements into every other one; unless forced, a
    // source without elements copies nothing and customised ones are skipped.
    public void CopyToOthers(int index, bool force)
    {
        if (memberTransitions == null || index < 0 || index >= memberTransitions.Length)
            return;
        KitTransition source = memberTransitions[index];
        if (source == null)
            return;
        if (!force && (source.kinds == null || source.kinds.Length == 0))
            return;
        for (int i = 0; i < memberTransitions.Length; ++i)
        {
            KitTransition other = memberTransitions[i];
            if (i == index || other == null || (!force && other.isCustomised))
                continue;
            other.CopyFrom(source);
        }
    }

    public void MarkAllCustomised()
    {
        if (memberTransitions == null)
            return;
        foreach (KitTransition transition in memberTransitions)
        {
            if (transition != null)
                transition.isCustomised = true;
        }
    }

    public string[] GetNames()
    {
        if (memberTransitions == null)
            return null;
        string[] names = new string[memberTransitions.Length];
        for (int i = 0; i < names.Length; ++i)
            names[i] = memberTransitions[i] != null ? memberTransitions[i].name : null;
        return names;
    }

    public void CopyTo(KitTransitionGroup target)
    {
        CopyTo(target, false);
    }

    public void CopyTo(KitTransitionGroup target, bool copyCustomised)
    {
        if (target == null || target.memberTransitions == null || memberTransitions == null)
            return;
        for (int i = 0; i < memberTransitions.Length && i < target.memberTransitions.Length; ++i)
        {
            KitTransition into = target.memberTransitions[i];
            if (into == null || memberTransitions[i] == null)
                continue;
            into.CopyFrom(memberTransitions[i]);
            if (copyCustomised)
                into.isCustomised = memberTransitions[i].isCustomised;
        }
    }

    public void CloneTo(KitTransitionGroup target)
    {
        CloneTo(target, false);
    }

    // New transitions of the same names in the target, then CopyTo.
    public void CloneTo(KitTransitionGroup target, bool copyCustomised)
    {
        if (target == null || target.memberTransitions == null || memberTransitions == null)
            return;
        KitTransition[] fresh = new KitTransition[memberTransitions.Length];
        for (int i = 0; i < fresh.Length; ++i)
            fresh[i] = new KitTransition(memberTransitions[i] != null ? memberTransitions[i].name : string.Empty);
        target.memberTransitions = fresh;
        CopyTo(target, copyCustomised);
    }
}
