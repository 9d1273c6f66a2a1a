using VeltoEngine;

// What a control copy takes from its source; concrete controls test the
// bits their base leaves alone.
public enum ControlCopyMask
{
    Looks = 0x001,
    Audio = 0x002,
    Caption = 0x004,
    AppData = 0x008,
    Condition = 0x010,
    StateTransitions = 0x020,
    Callback = 0x040,
    Options = 0x080,
    DragAndDrop = 0x100,
    Everything = 0xFFFF,
}

// What the controls do alike with their state transitions.
public static class ControlTransitions
{
    // A label made after "Start" animates with every transition of every state.
    public static void AddSubjectToAll(KitTransitionGroup[] groups, GameObject subject)
    {
        if (groups == null)
            return;
        foreach (KitTransitionGroup group in groups)
            if (group != null && group.memberTransitions != null)
                foreach (KitTransition t in group.memberTransitions)
                    t.AddSubject(subject);
    }

    // Every transition of every state moves the control's object, and its
    // label when there is one (the set-up at "Start").
    public static void SetSubjects(KitTransitionGroup[] groups, GameObject primary, SpriteText label)
    {
        foreach (KitTransitionGroup group in groups)
        {
            foreach (KitTransition t in group.memberTransitions)
            {
                t.primarySubject = primary;
                if (label != null)
                    t.AddSubject(label.gameObject);
            }
        }
    }

    // The group of that state; none outside the array.
    public static KitTransitionGroup At(KitTransitionGroup[] groups, int stateIndex)
    {
        if (groups == null || stateIndex < 0 || stateIndex >= groups.Length)
            return null;
        return groups[stateIndex];
    }

    // New groups holding copies of `theirs`, for a copy that takes them whole.
    public static KitTransitionGroup[] CloneAll(KitTransitionGroup[] theirs)
    {
        var fresh = new KitTransitionGroup[theirs.Length];
        for (int i = 0; i < fresh.Length; ++i)
        {
            fresh[i] = new KitTransitionGroup();
            if (theirs[i] != null)
                theirs[i].CloneTo(fresh[i]);
        }
        return fresh;
    }

    // The settings of `theirs` copied group by group below both lengths.
    public static void CopyEach(KitTransitionGroup[] theirs, KitTransitionGroup[] mine)
    {
        for (int i = 0; i < theirs.Length && i < mine.Length; ++i)
        {
            if (theirs[i] != null)
                theirs[i].CopyTo(mine[i], true);
        }
    }
}

// One state of a control as an editing tool lists it.
public class ControlStateInfo
{
    public SpriteStateDef stateDef;
    public KitTransitionGroup transitions;
    public string label;
}

// A free slot for the application's own data.
public interface IAppDataHolder
{
    object AppData { get; set; }
}

// What editing tools hand a control to re-point the method it calls by name:
// the target to use for the current one (the method name may change too).
public interface IInvokeTargetRemapper
{
    MonoBehaviour RemapTarget(MonoBehaviour current, ref string methodName);
}

// The editing and configuration side of a control. The member order is
// fixed: implementers' tables count on it.
public interface IControlSetup
{
    string Caption { get; set; }
    bool IncludeCaptionInCollider { get; set; }
    void FitCollider();
    void Copy(IControlSetup source);
    void CopyControl(IControlSetup source, ControlCopyMask mask);
    bool EditHookStates(int stateIndex, bool flag);
    object EditHookState(int stateIndex);
    void EditHookTarget(int stateIndex, IInvokeTargetRemapper editor);
    string[] EnumStateNames();
    KitTransitionGroup GetStateTransitions(int stateIndex);
    KitTransitionGroup[] StateTransitions { get; set; }
    string GetStateCaption(int stateIndex);
    void SetStateCaption(int stateIndex, string label);
    ControlStateInfo GetStateInfo(int stateIndex);
}
