using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// The panel base: subjects registered once and flowing up the container
// chain, members, switching the tree on and off, one-shot end delegates,
// halting, transitions by name, the input lock and going away.
public class PanelBaseTests
{
    [Test]
    public void SubjectsAreRegisteredOnceAndFlowUpTheContainerChain()
    {
        PanelFixtures.Reset();
        TestPanel outer = PanelFixtures.Panel("outer", 0);
        TestPanel inner = PanelFixtures.Panel("inner", 0, outer.transform);
        outer.Start();
        Check.True(ReferenceEquals(outer, inner.Group), "the nested panel joined the outer one");
        Check.Equal("1 1 1 1", PanelFixtures.SubjectCounts(outer, inner.gameObject), "the nested panel is a subject");

        var subject = new GameObject("subject");
        var other = new GameObject("other");
        int before = inner.SubjectCount;
        inner.AddAnimated(other);
        inner.AddAnimated(subject);
        inner.AddAnimated(subject);
        Check.Equal(before + 2, inner.SubjectCount, "added twice: one table entry");
        Check.Equal("1 1 1 1", PanelFixtures.SubjectCounts(inner, subject), "added twice: once per transition");
        Check.True(outer.IsSubject(subject), "the enclosing panel took it too");
        Check.Equal("1 1 1 1", PanelFixtures.SubjectCounts(outer, subject), "once in each enclosing transition");

        inner.RemoveAnimated(subject);
        inner.RemoveAnimated(subject);
        Check.False(inner.IsSubject(subject), "removed");
        Check.Equal("0 0 0 0", PanelFixtures.SubjectCounts(inner, subject), "out of every transition");
        Check.Equal("0 0 0 0", PanelFixtures.SubjectCounts(outer, subject), "and out of the enclosing ones");
        Check.Equal("1 1 1 1", PanelFixtures.SubjectCounts(inner, other), "removing twice removed only it");
        Check.True(outer.IsSubject(other), "the other stays with the enclosing panel");

        // A new member of a panel that is off is switched off; one of a panel that is on stays on.
        var joinsOn = new GameObject("joins on");
        inner.AddMember(joinsOn);
        Check.True(joinsOn.active, "a member of a panel that is on");
        inner.gameObject.active = false;
        var joinsOff = new GameObject("joins off");
        inner.AddMember(joinsOff);
        Check.False(joinsOff.active, "a member of a panel that is off");
        Check.Equal("1 1 1 1", PanelFixtures.SubjectCounts(outer, joinsOff), "a member without UI object is a subject");
        PanelFixtures.Destroy(outer, subject.transform, other.transform, joinsOn.transform, joinsOff.transform);
    }

    [Test]
    public void SpritesAndTextsBelowAreSubjectsOnceAndTheLayerRuleHolds()
    {
        PanelFixtures.Reset();
        UIManager manager = ControlFixtures.Manager();
        manager.gameObject.layer = UIScene.UILayer;
        foreach (int layer in new[] { UIScene.UILayer, 3 })
        {
            TestPanel panel = PanelFixtures.Panel("panel", 0);
            panel.gameObject.layer = layer;
            panel.gameObject.AddComponent(typeof(StaticSprite));
            TestSpriteControl control = ControlFixtures.Sprite("control", 2, 1);
            control.transform.parent = panel.transform;
            var below = new GameObject("below control");
            below.transform.parent = control.transform;
            var sprite = (StaticSprite)new GameObject("sprite").AddComponent(typeof(StaticSprite));
            sprite.transform.parent = panel.transform;
            SpriteText text = TextFixtures.Bare("text");
            text.transform.parent = sprite.transform;
            panel.Start();

            string what = "panel on layer " + layer + ": ";
            foreach (GameObject go in new[] { control.gameObject, sprite.gameObject, text.gameObject })
            {
                Check.Equal("1 1 1 1", PanelFixtures.SubjectCounts(panel, go), what + go.name + " once per transition");
                Check.True(panel.IsSubject(go), what + go.name + " in the table");
            }
            Check.Equal(3, panel.SubjectCount, what + "three subjects");
            Check.Equal("0 0 0 0", PanelFixtures.SubjectCounts(panel, panel.gameObject), what + "not its own object");
            Check.True(panel.TransitionAt(0).PrimarySubject == panel.gameObject, what + "its object is the main subject");
            Check.True(ReferenceEquals(panel, control.Group), what + "the control joined it");
            int expected = layer == UIScene.UILayer ? layer : 0;
            Check.Equal(expected, control.gameObject.layer, what + "the control's layer");
            Check.Equal(expected, below.layer, what + "its tree's layer");
            PanelFixtures.Destroy(panel);
        }
        PanelFixtures.Destroy(manager);
    }

    [Test]
    public IEnumerator ToggleActiveSwitchesOnBeforeAShowAndOffAfterAHide()
    {
        PanelFixtures.Reset();
        TestPanel panel = PanelFixtures.Panel("toggled", 0);
        var child = new GameObject("child");
        child.transform.parent = panel.transform;
        panel.toggleActive = true;
        panel.gameObject.SetActiveRecursively(false);

        panel.StartTransition(1);
        Check.True(panel.gameObject.active && child.active, "on as the show starts");
        Check.True(panel.TransitionAt(1).IsRunning, "the show runs");
        for (int i = 0; i < PanelFixtures.FramesToEnd; ++i)
            yield return 1;
        Check.False(panel.TransitionRunning, "the show ended");

        panel.StartTransition(2);
        Check.True(panel.gameObject.active && child.active, "still on while the hide runs");
        yield return 1;
        Check.True(panel.gameObject.active, "still on a frame later");
        for (int i = 0; i < PanelFixtures.FramesToEnd; ++i)
            yield return 1;
        Check.False(panel.gameObject.active || child.active, "off once the hide ended");
        PanelFixtures.Destroy(panel);
    }

    [Test]
    public IEnumerator EndDelegatesAreOneShotAndAHaltEndsTheRunningTransitionFirst()
    {
        PanelFixtures.Reset();
        TestPanel panel = PanelFixtures.Panel("ending", 0);
        var calls = new List<string>();
        panel.StartTransition(0);
        panel.AddTransitionEndDelegate((p, t) =>
            calls.Add(t.name + (p.TransitionRunning ? " running" : "") + (p.TransitionAt(1).IsRunning ? " 1 runs" : "")));
        panel.StartTransition(1);
        Check.Equal(SpriteUIConstants.PanelShowForward, string.Join("|", calls.ToArray()),
                    "halted: called once with mode 0, before mode 1 started");
        Check.True(ReferenceEquals(panel.TransitionAt(1), panel.Running), "mode 1 current");
        for (int i = 0; i < PanelFixtures.FramesToEnd; ++i)
            yield return 1;
        Check.Equal(1, calls.Count, "not called again when mode 1 ends");

        int ends = 0;
        panel.StartTransition(2);
        panel.AddTransitionEndDelegate((p, t) => ++ends);
        for (int i = 0; i < PanelFixtures.FramesToEnd; ++i)
            yield return 1;
        Check.Equal(1, ends, "called when the transition ends");
        panel.StartTransition(3);
        for (int i = 0; i < PanelFixtures.FramesToEnd; ++i)
            yield return 1;
        Check.Equal(1, ends, "not at the next end");

        // A delegate that starts the next transition and asks for its end, as
        // a navigator showing the panel again does: that end is reported too.
        int again = 0;
        panel.StartTransition(2);
        panel.AddTransitionEndDelegate((p, t) =>
        {
            p.StartTransition(0);
            p.AddTransitionEndDelegate((q, u) => ++again);
        });
        for (int i = 0; i < 2 * PanelFixtures.FramesToEnd; ++i)
            yield return 1;
        Check.False(panel.TransitionRunning, "the show started from the delegate ended");
        Check.Equal(1, again, "the delegate added during the call, called at that end");
        PanelFixtures.Destroy(panel);
    }

    [Test]
    public void TransitionsByNameAndIndex()
    {
        PanelFixtures.Reset();
        UIManager manager = ControlFixtures.Manager();
        TestPanel panel = PanelFixtures.Panel("named", 0);
        panel.transitions = PanelFixtures.Timed("a", "b", "c", "d", "Slide", "slide");
        panel.StartTransition("SLIDE");
        Check.True(ReferenceEquals(panel.TransitionAt(5), panel.Running), "the later of the two is current");
        Check.True(panel.TransitionAt(5).IsRunning && !panel.TransitionAt(4).IsRunning, "the earlier one was halted");
        Check.True(ReferenceEquals(panel.TransitionAt(4), panel.FindTransition("sLiDe")), "found: the first of the name");
        Check.True(panel.FindTransition("e") == null, "no such name");
        Check.Equal("a b c d Slide slide", string.Join(" ", panel.ListTransitionNames()), "the names in order");
        Check.True(panel.TransitionAt(-1) == null && panel.TransitionAt(6) == null, "out of range");
        panel.StartTransition("nothing");
        Check.True(ReferenceEquals(panel.TransitionAt(5), panel.Running), "an unknown name changes nothing");
        panel.transitions = null;
        Check.True(panel.TransitionAt(0) == null && panel.FindTransition("a") == null &&
                   panel.ListTransitionNames() == null, "no group");
        PanelFixtures.Destroy(panel, manager);
    }

    [Test]
    public IEnumerator TheInputLockIsReleasedOncePerCountTaken()
    {
        PanelFixtures.Reset();
        // No manager in the scene: the show still plays.
        TestPanel alone = PanelFixtures.Panel("alone", 0);
        Check.False(UIManager.HasInstance, "no manager left by another test");
        alone.StartTransition(0);
        Check.True(alone.TransitionAt(0).IsRunning, "shown without a manager");
        alone.StartTransition(2);
        UIManager manager = ControlFixtures.Manager();
        TestPanel panel = PanelFixtures.Panel("locking", 0);
        panel.StartTransition(0);
        Check.Equal(1, manager.LockCount, "locked while the show runs");
        alone.TransitionAt(2).Complete();
        Check.Equal(1, manager.LockCount, "a run that took no count gives none back");
        for (int i = 0; i < PanelFixtures.FramesToEnd; ++i)
            yield return 1;
        Check.Equal(0, manager.LockCount, "released at the end");

        panel.StartTransition(0);
        panel.StartTransition(2);
        Check.Equal(1, manager.LockCount, "a halt released the first count");
        panel.TransitionAt(2).Complete();
        Check.Equal(0, manager.LockCount, "released at the completion");

        panel.lockInputWhile = new[] { false, true, true, true };
        panel.StartTransition(0);
        Check.Equal(0, manager.LockCount, "mode 0 takes no lock now");
        panel.TransitionAt(0).Complete();
        Check.Equal(0, manager.LockCount, "and gives none back");
        PanelFixtures.Destroy(alone, panel, manager);
    }

    [Test]
    public void GoingAwayStopsThePanelsTweens()
    {
        PanelFixtures.Reset();
        TestPanel panel = PanelFixtures.Panel("going", 0);
        TestPanel staying = PanelFixtures.Panel("staying", 0);
        panel.StartTransition(0);
        staying.StartTransition(0);
        Check.Equal(2, KitAnimationPump.Instance.RunningCount, "both run");
        PanelFixtures.Destroy(panel);
        Check.Equal(1, KitAnimationPump.Instance.RunningCount, "the destroyed panel's tween stopped at once");
        PanelFixtures.Destroy(staying);
    }
}
