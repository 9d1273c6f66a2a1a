using System.Collections.Generic;
using VeltoEngine;

// What every member of a radio group answers, whatever its family.
public interface IUIRadioOption
{
    bool IsOn { get; set; }
    string name { get; set; }
}

// The options of which at most one is on, found by a number: by default the
// instance id of the options' common parent. Groups are made on first use
// and kept for the run, so that an id keeps naming the same group.
public class UIRadioGroup
{
    public List<IUIRadioOption> members = new List<IUIRadioOption>();
    public int groupId;

    // Every group made, in the order made. No finalizer takes a group out:
    // a listed group stays reachable, and a finalizer would run on the
    // runtime's own thread against this list.
    public static List<UIRadioGroup> allGroups = new List<UIRadioGroup>();

    public UIRadioGroup(int id)
    {
        groupId = id;
        allGroups.Add(this);
    }

    // Every member but `keep` goes off through its own setter, whatever its
    // family, so that a tab also hides its panel.
    public void TurnOffAllBut(IUIRadioOption keep)
    {
        for (int i = 0; i < members.Count; ++i)
        {
            IUIRadioOption member = members[i];
            if (!ReferenceEquals(member, keep))
                member.IsOn = false;
        }
    }

    // `option` leaves `from` (when it is in a group) for the group of that
    // id, which it returns.
    public static UIRadioGroup Move(IUIRadioOption option, UIRadioGroup from, int id)
    {
        if (from != null)
            from.members.Remove(option);
        UIRadioGroup to = GetOrCreate(id);
        to.members.Add(option);
        return to;
    }

    // `option` leaves the group it is in, when it is in one.
    internal static void Leave(IUIRadioOption option, ref UIRadioGroup current)
    {
        if (current == null)
            return;
        current.members.Remove(option);
        current = null;
    }

    // The group an option joins at its start: its parent's, or the numbered
    // one when it has no parent or does not group by parent.
    internal static int StartGroupId(Transform option, bool groupByParent, int groupId)
    {
        Transform parent = option.parent;
        return groupByParent && parent != null ? parent.GetHashCode() : groupId;
    }

    public static UIRadioGroup GetOrCreate(int groupId)
    {
        UIRadioGroup found = Find(groupId);
        return found ?? new UIRadioGroup(groupId);
    }

    private static UIRadioGroup Find(int groupId)
    {
        for (int i = 0; i < allGroups.Count; ++i)
            if (allGroups[i].groupId == groupId)
                return allGroups[i];
        return null;
    }

    // The first member that is on; asking makes no group.
    public static IUIRadioOption GetOnMember(int groupId)
    {
        UIRadioGroup group = Find(groupId);
        if (group == null)
            return null;
        foreach (IUIRadioOption member in group.members)
            if (member.IsOn)
                return member;
        return null;
    }

    // The group of the options directly below `parent`.
    public static IUIRadioOption GetOnMember(GameObject parent)
    {
        return GetOnMember(parent.transform.GetHashCode());
    }
}
