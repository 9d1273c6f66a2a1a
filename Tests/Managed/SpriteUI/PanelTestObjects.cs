using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A panel whose four transitions (and any extra ones) each run a second,
// and which writes every mode it is asked to play into one shared log as
// "name:mode", every start-up call into another ("name", "name (off)").
public class TestPanel : UIPanelBase
{
    public static readonly List<string> plays = new List<string>();
    public static readonly List<string> starts = new List<string>();
    public KitTransitionGroup transitions = PanelFixtures.Timed(
        SpriteUIConstants.PanelShowForward, SpriteUIConstants.PanelShowBack,
        SpriteUIConstants.PanelHideForward, SpriteUIConstants.PanelHideBack);

    public override KitTransitionGroup TransitionSet
    {
        get { return transitions; }
    }

    public override void StartTransition(int mode)
    {
        plays.Add(name + ":" + mode);
        base.StartTransition(mode);
    }

    public override void Start()
    {
        starts.Add(gameObject.active ? name : name + " (off)");
        base.Start();
    }

    public KitTransition Running
    {
        get { return runningTransition; }
    }

    public static string Plays
    {
        get { return string.Join(" ", plays.ToArray()); }
    }
}

internal static class PanelFixtures
{
    public const float Duration = 1f;
    public const int FramesToEnd = 8;

    // A relative move by nothing that lasts a second: it runs on the
    // panel's own object and ends where it began.
    public static void AddTimedElement(KitTransition transition)
    {
        TweenParameters element = transition.AddElement(KitAnimation.ANIM_TYPE.TweenPosition);
        element.mode = KitAnimation.VALUE_MODE.Relative;
        element.vec = Vector3.zero;
        element.duration = Duration;
    }

    public static KitTransitionGroup Timed(params string[] names)
    {
        var all = new KitTransition[names.Length];
        for (int i = 0; i < names.Length; ++i)
        {
            all[i] = new KitTransition(names[i]);
            AddTimedElement(all[i]);
        }
        return new KitTransitionGroup(all);
    }

    // Nothing running, a quarter second a frame, the logs empty.
    public static void Reset()
    {
        KitAnimationPump.Instance.StopAll();
        TestCalls.SetClockStep(0.25);
        TestPanel.plays.Clear();
        TestPanel.starts.Clear();
    }

    public static TestPanel Panel(string name, int order, Transform parent = null)
    {
        var go = new GameObject(name);
        if (parent != null)
            go.transform.parent = parent;
        var panel = (TestPanel)go.AddComponent(typeof(TestPanel));
        panel.sortOrder = order;
        return panel;
    }

    // A navigator over panels "P1", "P3a", "P3b" and "P5" of those sort
    // orders, added out of order.
    public static UIPanelNavigator Navigator(out Dictionary<string, TestPanel> panels)
    {
        UIPanelNavigator navigator = UIPanelNavigator.Create("navigator", Vector3.zero);
        panels = new Dictionary<string, TestPanel>();
        foreach (string name in new[] { "P5", "P3a", "P1", "P3b" })
            panels[name] = Panel(name, int.Parse(name.Substring(1, 1)), navigator.transform);
        return navigator;
    }

    public static int Occurrences(KitTransition transition, GameObject go)
    {
        int count = 0;
        for (KitListNode<GameObject> node = transition.extraSubjects.Head; node != null; node = node.nextLink)
            if (node.value == go)
                ++count;
        return count;
    }

    // How often the object is a subject of each transition, as "1 1 1 1".
    public static string SubjectCounts(UIPanelBase panel, GameObject go)
    {
        var counts = new List<string>();
        foreach (KitTransition t in panel.TransitionSet.memberTransitions)
            counts.Add(Occurrences(t, go).ToString());
        return string.Join(" ", counts.ToArray());
    }

    public static string History(UIPanelNavigator navigator)
    {
        var names = new List<string>();
        foreach (UIPanelBase p in navigator.history)
            names.Add(p == null ? "-" : p.name);
        return string.Join(" ", names.ToArray());
    }

    public static string Name(UIPanelBase panel)
    {
        return panel == null ? "none" : panel.name;
    }

    public static IEnumerator Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            yield return 1;
    }

    public static void Destroy(params Component[] components)
    {
        foreach (Component c in components)
            if (c != null)
                Object.DestroyImmediate(c.gameObject);
    }
}
