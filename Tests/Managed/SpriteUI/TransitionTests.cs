using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// Transitions launching the test kind through the pump: their end reported
// once, restarts, repeating elements, extra subjects, halting and completing,
// refused launches, walks of their lists, pausing, and the group's copies.
public class TransitionTests
{
    private const KitAnimation.ANIM_TYPE Position = KitAnimation.ANIM_TYPE.TweenPosition;
    private const KitAnimation.ANIM_TYPE Colour = KitAnimation.ANIM_TYPE.TweenSpriteColor;
    private const double Tolerance = 1e-3;

    private class EndCounter
    {
        public int count;

        public EndCounter(KitTransition transition)
        {
            transition.AddEndDelegate(t => count++);
        }
    }

    // The tweens the transition's running nodes hold, in list order.
    private static List<ProbeTween> RunningTweens(KitTransition transition)
    {
        var tweens = new List<ProbeTween>();
        if (transition.runningNodes == null)
            return tweens;
        for (KitListNode<KitAnimation> node = transition.runningNodes.Head; node != null; node = node.nextLink)
            tweens.Add((ProbeTween)node.value);
        return tweens;
    }

    private static KitTransition OnSubject(string name, GameObject subject)
    {
        var transition = new KitTransition(name);
        transition.PrimarySubject = subject;
        return transition;
    }

    [Test]
    public void StartReportsTheEndOnceAndARestartEndsTheRunningRunFirst()
    {
        TweenKit.Reset();
        TweenSubject subject = TweenKit.Subject("subject", 0f);

        KitTransition empty = OnSubject("empty", subject.gameObject);
        var emptyEnds = new EndCounter(empty);
        empty.Start();
        Check.Equal(1, emptyEnds.count, "no elements: the end, from Start");

        // Neither subject nor extra subjects: nothing taken from the pool.
        List<ProbeTween> seeded = TweenKit.Seed(Position, 1);
        var nowhere = new KitTransition("nowhere");
        TweenKit.Element(nowhere, Position, KitAnimation.VALUE_MODE.Absolute, 4f, 2f);
        var nowhereEnds = new EndCounter(nowhere);
        nowhere.Start();
        Check.Equal(0, nowhereEnds.count, "no subject: no end");
        Check.Equal(0, TweenKit.Pump.RunningCount, "no subject: nothing runs");
        Check.True(ReferenceEquals(seeded[0], TweenKit.Pump.GetAnimation(Position)), "no subject: the pool is untouched");

        TweenKit.Seed(Position, 1);
        KitTransition run = OnSubject("run", subject.gameObject);
        TweenKit.Element(run, Position, KitAnimation.VALUE_MODE.Absolute, 4f, 2f);
        var runEnds = new EndCounter(run);
        run.Start();
        Check.Equal(0, runEnds.count, "running: no end yet");
        Check.Equal(1, TweenKit.Pump.RunningCount, "one tween runs");
        run.Start();
        Check.Equal(1, runEnds.count, "a restart ends the running run once");
        Check.Equal(1, TweenKit.Pump.RunningCount, "and starts again");
        Check.True(run.IsRunning, "the new run runs");
        run.Complete();
        Check.Equal(2, runEnds.count, "the second run ends once");
    }

    [Test]
    public IEnumerator AnElementRepeatingForeverEndsOnlyWhenTheTransitionIsEnded()
    {
        foreach (string way in new[] { "Complete", "Halt", "Start" })
        {
            TweenKit.Reset();
            TestCalls.SetClockStep(0.25);
            TweenKit.Seed(Position, 2);
            TweenSubject subject = TweenKit.Subject("subject", 0f);
            KitTransition transition = OnSubject("forever", subject.gameObject);
            TweenKit.Element(transition, Position, KitAnimation.VALUE_MODE.Absolute, 4f, -1f);
            var ends = new EndCounter(transition);
            transition.Start();
            yield return 10;
            Check.False(transition.IsRunning, way + ": a tween repeating forever does not count as running");
            Check.True(transition.HasRunningAnimations, way + ": but it runs");
            Check.Equal(0, ends.count, way + ": no end while it repeats");
            if (way == "Complete")
                transition.Complete();
            else if (way == "Halt")
                transition.Halt();
            else
                transition.Start();
            Check.Equal(1, ends.count, way + " reports the end once");
        }
    }

    [Test]
    public void ColourElementsAlsoLaunchOnTheExtraSubjects()
    {
        TweenKit.Reset();
        TweenKit.Seed(Colour, 3);
        TweenKit.Seed(Position, 3);
        TweenSubject primary = TweenKit.Subject("primary", 0f);
        TweenSubject first = TweenKit.Subject("first extra", 0f);
        TweenSubject second = TweenKit.Subject("second extra", 0f);
        KitTransition transition = OnSubject("tint and move", primary.gameObject);
        TweenKit.Element(transition, Colour, KitAnimation.VALUE_MODE.Absolute, 1f, 2f);
        TweenKit.Element(transition, Position, KitAnimation.VALUE_MODE.Absolute, 1f, 2f);
        transition.AddSubject(first.gameObject);
        transition.AddSubject(second.gameObject);
        transition.Start();

        Check.Equal(4, TweenKit.Pump.RunningCount, "four tweens run");
        var launched = new List<string>();
        foreach (ProbeTween anim in RunningTweens(transition))
            launched.Add(anim.kind + " on " + anim.subject.name);
        launched.Sort(StringComparer.Ordinal);
        Check.Equal("TweenPosition on primary|TweenSpriteColor on first extra|TweenSpriteColor on primary|" +
                        "TweenSpriteColor on second extra",
                    string.Join("|", launched.ToArray()), "kinds and subjects");
        transition.Complete();
    }

    [Test]
    public IEnumerator HaltFinishesRelativeTweensAndStopsTheOthersWhereTheyAre()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        List<ProbeTween> seeded = TweenKit.Seed(Position, 2);
        TweenSubject subject = TweenKit.Subject("subject", 0f);
        KitTransition transition = OnSubject("halted", subject.gameObject);
        TweenKit.Element(transition, Position, KitAnimation.VALUE_MODE.Relative, 4f, 2f);
        TweenKit.Element(transition, Position, KitAnimation.VALUE_MODE.Absolute, 8f, 2f);
        var ends = new EndCounter(transition);
        transition.Start();
        ProbeTween relative = seeded[1], absolute = seeded[0];
        Check.Equal(KitAnimation.VALUE_MODE.Relative, relative.valueMode, "the first element took the last seeded");
        yield return 2;
        float halfway = absolute.lastValue;
        Check.True(halfway > 0f && halfway < 8f, "the absolute tween is under way");

        transition.Halt();
        Check.Equal(1, relative.finishes, "the relative tween finished");
        Check.Equal(0, absolute.finishes, "the absolute one did not");
        Check.Equal(halfway, absolute.lastValue, "and stays where it was");
        Check.Equal(1, ends.count, "Halt reports the end once");
        Check.Equal(0, TweenKit.Pump.RunningCount, "nothing runs");
        Check.Equal(2, transition.idleNodes.Count, "both nodes are idle");

        transition.Start();
        yield return 2;
        transition.Complete();
        Check.Equal(3, relative.finishes + absolute.finishes, "Complete finishes both");
        Check.Equal(2, ends.count, "Complete reports the end once");
        Check.Equal(2, transition.idleNodes.Count, "the nodes are reused");
    }

    [Test]
    public void ARefusedLaunchGoesBackToThePoolAndOnlyRunningTweensGetNodes()
    {
        TweenKit.Reset();
        List<ProbeTween> colours = TweenKit.Seed(Colour, 2);
        ProbeTween instant = TweenKit.Seed(Position, 1)[0];
        instant.endInLaunch = true;
        TweenSubject primary = TweenKit.Subject("primary", 0f);
        GameObject bare = new GameObject("without a subject");
        KitTransition transition = OnSubject("refused", primary.gameObject);
        TweenKit.Element(transition, Colour, KitAnimation.VALUE_MODE.Absolute, 1f, 2f);
        TweenKit.Element(transition, Position, KitAnimation.VALUE_MODE.Absolute, 1f, 2f);
        transition.AddSubject(bare);
        var ends = new EndCounter(transition);
        transition.Start();

        // The extra subject refused the last seeded tween, which went straight
        // back and was handed to the primary subject next.
        List<ProbeTween> running = RunningTweens(transition);
        Check.Equal(1, running.Count, "one node");
        Check.True(ReferenceEquals(colours[1], running[0]), "the refused tween, reused");
        Check.True(ReferenceEquals(colours[0], TweenKit.Pump.GetAnimation(Colour)), "the other colour tween stayed");
        Check.Equal(1, instant.finishes, "the tween that ended at its launch");
        Check.True(ReferenceEquals(instant, TweenKit.Pump.GetAnimation(Position)), "is back in its pool");
        Check.Equal(1, TweenKit.Pump.RunningCount, "the colour tween runs");
        Check.Equal(0, ends.count, "no end while the colour tween runs");
        transition.Complete();
        Check.Equal(1, ends.count, "the end");
    }

    [Test]
    public void NestedHaltsAndSubjectRemovalsKeepAnOuterWalkGoing()
    {
        TweenKit.Reset();
        TweenKit.Seed(Position, 2);
        TweenSubject subject = TweenKit.Subject("subject", 0f);
        KitTransition transition = OnSubject("walked", subject.gameObject);
        TweenKit.Element(transition, Position, KitAnimation.VALUE_MODE.Absolute, 1f, 2f);
        TweenKit.Element(transition, Position, KitAnimation.VALUE_MODE.Absolute, 1f, 2f);
        transition.Start();
        KitLinkedList<KitListNode<KitAnimation>> nodes = transition.runningNodes;
        Check.True(nodes.Rewind(), "an outer walk of the running nodes");
        KitListNode<KitAnimation> at = nodes.Current;
        var ends = new EndCounter(transition);
        transition.Halt();
        Check.True(ReferenceEquals(at, nodes.Current), "Halt gives the walk its place back");
        Check.Equal(1, ends.count, "ended once");
        transition.Halt();
        Check.True(ReferenceEquals(at, nodes.Current), "also when nothing ran");
        Check.Equal(1, ends.count, "nothing ran: no end");

        // A tween's end that halts its own transition inside Complete.
        TweenKit.Seed(Position, 2);
        transition.Start();
        foreach (ProbeTween anim in RunningTweens(transition))
            anim.onFinish = ended => transition.Halt();
        transition.Complete();
        Check.Equal(2, ends.count, "Complete with a nested Halt ends once");
        Check.Equal(0, transition.runningNodes.Count, "no running node left");
        Check.Equal(2, transition.idleNodes.Count, "each node idle once");

        GameObject a = new GameObject("a"), b = new GameObject("b"), c = new GameObject("c");
        transition.AddSubject(a);
        transition.AddSubject(b);
        transition.AddSubject(c);
        KitLinkedList<KitListNode<GameObject>> extras = transition.ExtraSubjects;
        var visited = new List<string>();
        for (bool more = extras.Rewind(); more; more = extras.MoveNext())
        {
            visited.Add(extras.Current.value.name);
            if (extras.Current.value == b)
                transition.RemoveSubject(c);
        }
        Check.Equal("c b a", string.Join(" ", visited.ToArray()), "the outer walk went on");
        Check.Equal(2, extras.Count, "c was removed");
    }

    [Test]
    public IEnumerator PausingAndTheEndsOfTweensThatAreNoLongerItsOwn()
    {
        TweenKit.Reset();
        TestCalls.SetClockStep(0.25);
        ProbeTween anim = TweenKit.Seed(Position, 1)[0];
        TweenSubject subject = TweenKit.Subject("subject", 0f);
        KitTransition transition = OnSubject("paused", subject.gameObject);
        TweenKit.Element(transition, Position, KitAnimation.VALUE_MODE.Absolute, 4f, 2f);
        new KitTransition("never ran").PauseAll();
        transition.Start();
        yield return 1;
        transition.PauseAll();
        float held = anim.elapsed;
        yield return 2;
        Check.Equal(held, anim.elapsed, "paused");
        transition.ResumeAll();
        yield return 1;
        Check.Near(held + 0.25, anim.elapsed, Tolerance, "resumed");

        // A node that no longer holds the tween: nothing happens.
        var ends = new EndCounter(transition);
        KitListNode<KitAnimation> node = transition.runningNodes.Head;
        var stranger = new ProbeTween(Position);
        stranger.ownerTag = node;
        transition.OnAnimationEnded(stranger);
        Check.Equal(1, transition.runningNodes.Count, "the node still runs");
        Check.Equal(0, ends.count, "no end");
        transition.Complete();
    }

    [Test]
    public void EditingElementsAndCopyingThemBetweenTransitions()
    {
        var owner = new KitTransition("owner");
        var fresh = new TweenParameters(owner);
        Check.True(fresh.mode == KitAnimation.VALUE_MODE.Absolute && fresh.easing == KitAnimation.EASE_CURVE.Linear,
                   "a new record: Absolute, Linear");
        Check.True(fresh.delay == 0f && fresh.duration == 0f && fresh.clipName == "", "no delay, no duration, no clip");
        Check.True(fresh.color.Equals(Color.white) && fresh.color2.Equals(Color.white), "white colours");
        var other = new TweenParameters(new KitTransition("other"));
        other.duration = -2f;
        other.vec2 = new Vector3(1f, 2f, 3f);
        fresh.CopyFrom(other);
        Check.True(ReferenceEquals(owner, fresh.transition), "CopyFrom keeps the owner");
        Check.True(fresh.duration == -2f && fresh.vec2 == other.vec2, "and copies the rest");

        KitTransition[] three = { new KitTransition("zero"), new KitTransition("one"), new KitTransition("two") };
        TweenParameters source = three[0].AddElement(Colour);
        source.duration = 3f;
        three[2].isCustomised = true;
        var group = new KitTransitionGroup(three);

        group.CopyToOthers(0);
        Check.Equal(1, three[1].kinds.Length, "copied into the second");
        Check.Equal(0, three[2].kinds.Length, "not into the customised third");
        Check.False(three[1].isCustomised, "a copy is not customised");
        Check.True(ReferenceEquals(three[1], three[1].elements[0].transition), "the copy's record is its own");
        Check.Equal(3f, three[1].elements[0].duration, "the record's values");
        Check.False(ReferenceEquals(source, three[1].elements[0]), "a new record");
        group.ForceCopyToOthers(0);
        Check.Equal(1, three[2].kinds.Length, "forced: into the third as well");

        three[1].isCustomised = false;
        ArgumentOutOfRangeException refused = null;
        try
        {
            three[1].RemoveElement(1);
        }
        catch (ArgumentOutOfRangeException thrown)
        {
            refused = thrown;
        }
        Check.True(refused != null && refused.ParamName == "index", "an index out of range is refused");
        Check.True(three[1].isCustomised, "the refused removal still set the flag");
        Check.Equal(1, three[1].kinds.Length, "nothing removed");
        three[1].RemoveElement(0);
        Check.Equal(0, three[1].elements.Length, "removed");

        Check.Equal(1, three[0].AddElement(), "AddElement's index");
        Check.Equal(Position, three[0].kinds[1], "a position element by default");
        three[0].elements[1].transition = null;
        string[] labels = three[0].GetElementLabels();
        Check.Equal("0" + SpriteUIConstants.TransitionElementLabelSeparator + "TweenSpriteColor", labels[0], "label 0");
        Check.Equal("1" + SpriteUIConstants.TransitionElementLabelSeparator + "TweenPosition", labels[1], "label 1");
        Check.True(ReferenceEquals(three[0], three[0].elements[1].transition), "labels re-point the records");
        three[0].isCustomised = false;
        three[0].SetElementKind(1, Position);
        Check.False(three[0].isCustomised, "the same kind changes nothing");
        three[0].SetElementKind(1, Colour);
        Check.True(three[0].isCustomised, "another kind marks the edit");

        // Clones: new transitions of the same names; copies with the flag.
        var target = new KitTransitionGroup(new[] { new KitTransition("old") });
        group.CloneTo(target, true);
        Check.Equal("zero one two", string.Join(" ", target.GetNames()), "the clones' names");
        Check.False(ReferenceEquals(three[0], target.memberTransitions[0]), "new transitions");
        Check.Equal(2, target.memberTransitions[0].kinds.Length, "filled by CopyTo");
        Check.True(target.memberTransitions[0].isCustomised, "copyCustomised copies the flag");
        var plain = new KitTransitionGroup(new[] { new KitTransition("p0"), new KitTransition("p1") });
        plain.MarkAllCustomised();
        group.CopyTo(plain);
        Check.False(plain.memberTransitions[0].isCustomised, "a plain copy clears the flag");
        Check.Equal("p0 p1", string.Join(" ", plain.GetNames()), "CopyTo keeps the names");
        Check.True(new KitTransitionGroup { memberTransitions = null }.GetNames() == null, "no array, no names");
    }
}
