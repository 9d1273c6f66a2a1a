using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

internal static class RadioFixtures
{
    public const int On = 0, Off = 1, Disabled = 2;

    // An option of 2 x 2 below `parent` (none: at the top), whose state k
    // shows UV strip k, with a deep box of its own at x; started unless
    // told otherwise.
    public static T Option<T>(string name, Transform parent, Action<T> setup = null, bool start = true, float x = 0)
        where T : UIRadioOption
    {
        var owner = new GameObject(name);
        owner.active = false;
        if (parent != null)
            owner.transform.parent = parent;
        owner.transform.position = new Vector3(x, 0, 0);
        var box = (BoxCollider)owner.AddComponent(typeof(BoxCollider));
        box.size = new Vector3(2, 2, 1);
        var option = (T)owner.AddComponent(typeof(T));
        option.stateFrames = new[] {
            AnimFixtures.State("on", 1, 0f), AnimFixtures.State("off", 1, 0f, first: 1),
            AnimFixtures.State("disabled", 1, 0f, first: 2)
        };
        option.width = 2f;
        option.height = 2f;
        if (setup != null)
            setup(option);
        owner.active = true;
        if (start)
            option.Start();
        return option;
    }

    public static UIRadioOption Option(string name, Transform parent, Action<UIRadioOption> setup = null,
                                       bool start = true, float x = 0)
    {
        return Option<UIRadioOption>(name, parent, setup, start, x);
    }

    public static UIComposedRadioOption Composed(string name, Transform parent, Action<UIComposedRadioOption> setup = null,
                                                 bool start = true)
    {
        var owner = new GameObject(name);
        owner.active = false;
        if (parent != null)
            owner.transform.parent = parent;
        var option = (UIComposedRadioOption)owner.AddComponent(typeof(UIComposedRadioOption));
        if (setup != null)
            setup(option);
        owner.active = true;
        if (start)
            option.Start();
        return option;
    }

    public static Transform Parent(string name)
    {
        return new GameObject(name).transform;
    }

    public static KitTransition Transition(KitTransitionGroup[] groups, int state, int index)
    {
        return groups[state].memberTransitions[index];
    }

    // Every transition of the option runs a second when started.
    public static void TimeAll(KitTransitionGroup[] groups)
    {
        foreach (KitTransitionGroup g in groups)
            foreach (KitTransition t in g.memberTransitions)
                ButtonFixtures.Timed(t);
    }

    public static bool Plays(KitTransition last, KitTransitionGroup[] groups, int state, int index)
    {
        KitTransition wanted = Transition(groups, state, index);
        return ReferenceEquals(last, wanted) && wanted.IsRunning;
    }

    public static void Send(SpriteControlBase option, POINTER_INFO.EVENT kind,
                            POINTER_INFO.DEVICE device = POINTER_INFO.DEVICE.TOUCH, bool onIt = false)
    {
        POINTER_INFO p = ButtonFixtures.Pointer(kind, device, onIt);
        option.HandlePointer(ref p);
    }

    public static AudioSource Sound(string name)
    {
        var clip = (AudioClip)Resources.Load("Sounds/Short", typeof(AudioClip));
        Check.True(clip != null, "the clip");
        var source = (AudioSource)new GameObject(name).AddComponent(typeof(AudioSource));
        source.clip = clip;
        return source;
    }

    public static void Destroy(params Object[] objects)
    {
        foreach (Object o in objects)
        {
            if (o == null)
                continue;
            var t = o as Transform;
            if (t != null)
                Object.DestroyImmediate(t.gameObject);
            else
                Object.DestroyImmediate(((Component)o).gameObject);
        }
    }
}

// The sprite radio option: groups by parent and by number, the value and
// its transitions, disabling, pointer input with the layers' feedback, the
// deferred refresh of an inactive option, the static frame and copies.
public class RadioOptionTests
{
    private const int On = RadioFixtures.On, Off = RadioFixtures.Off, Disabled = RadioFixtures.Disabled;
    private const POINTER_INFO.DEVICE Mouse = POINTER_INFO.DEVICE.MOUSE, Touch = POINTER_INFO.DEVICE.TOUCH;

    [Test]
    public void OfTwoOptionsStartingOnTheOneJoiningLastStaysOn()
    {
        Transform parent = RadioFixtures.Parent("start parent");
        UIRadioOption first = RadioFixtures.Option("first", parent, o => o.startIsOn = true, start: false);
        UIRadioOption second = RadioFixtures.Option("second", parent, o => o.startIsOn = true, start: false, x: 4);
        RadioFixtures.TimeAll(first.stateTransitions);
        RadioFixtures.TimeAll(second.stateTransitions);
        first.Start();
        Check.True(first.IsOn, "alone, the first is on");
        Check.True(first.lastTransition == null, "no transition at start-up");
        second.Start();
        Check.False(first.IsOn, "the first went off");
        Check.True(second.IsOn, "the newcomer is on");
        Check.Equal(Off, first.CurrentState, "the first's state");
        Check.Equal(Off, ButtonFixtures.Shown(first), "the first shows off");
        Check.True(RadioFixtures.Plays(first.lastTransition, first.stateTransitions, Off, 0), "from on into off");
        Check.True(second.lastTransition == null, "the newcomer starts without transition");
        Check.True(UIRadioGroup.GetOnMember(parent.gameObject) == (IUIRadioOption)second, "the group's on member");
        Check.Equal(parent.GetHashCode(), second.groupId, "the group id is the parent's");
        RadioFixtures.Destroy(first, second, parent);
        Check.True(second.currentGroup == null, "a destroyed option leaves its group");
    }

    [Test]
    public void GroupsFormByParentOrByNumberAcrossFamilies()
    {
        // Below different parents: never in one group.
        Transform left = RadioFixtures.Parent("left parent"), right = RadioFixtures.Parent("right parent");
        UIRadioOption a = RadioFixtures.Option("left option", left, o => o.startIsOn = true);
        UIRadioOption b = RadioFixtures.Option("right option", right, x: 4);
        b.IsOn = true;
        Check.True(a.IsOn && b.IsOn, "different parents do not interact");

        // By number, wherever they stand, and of both families.
        const int id = 912401;
        UIRadioOption c = RadioFixtures.Option("moved below left", left, x: 8);
        c.JoinGroup(id);
        UIRadioOption d = RadioFixtures.Option("numbered at the top", null, o => { o.groupByParent = false; o.groupId = id; }, x: 12);
        UIComposedRadioOption e = RadioFixtures.Composed("numbered composed", right, o => { o.groupByParent = false; o.groupId = id; });
        c.IsOn = true;
        d.IsOn = true;
        Check.False(c.IsOn, "the same number, another place");
        Check.True(a.IsOn, "c left the parent's group when it joined by number");
        e.IsOn = true;
        Check.False(d.IsOn, "a composed option turns a sprite option off");
        c.IsOn = true;
        Check.False(e.IsOn, "and a sprite option a composed one");
        Check.True(UIRadioGroup.GetOnMember(id) == (IUIRadioOption)c, "the number's on member");
        // A moved option is no member of the group it left, of either family:
        // a member of that group turning on leaves it on.
        a.IsOn = true;
        Check.True(c.IsOn, "c, moved from the parent's group, stays on");
        e.JoinGroup(right.gameObject);
        e.IsOn = true;
        c.IsOn = true;
        Check.True(e.IsOn, "e, moved from the number's group, stays on");
        Check.False(b.IsOn, "e turned its new group's member off");

        // Asking never makes a group.
        int groups = UIRadioGroup.allGroups.Count;
        Check.True(UIRadioGroup.GetOnMember(912402) == null, "a number without group");
        Check.Equal(groups, UIRadioGroup.allGroups.Count, "no group was made");
        c.IsOn = false;
        Check.True(UIRadioGroup.GetOnMember(id) == null, "nothing on");
        a.IsOn = false;
        Check.True(UIRadioGroup.GetOnMember(left.gameObject) == null, "nothing on below the parent");
        Check.True(ReferenceEquals(UIRadioGroup.GetOrCreate(id), c.currentGroup), "one group per number");
        RadioFixtures.Destroy(a, b, c, d, e, left, right);
    }

    [Test]
    public void TurningAnOnOptionOnAgainReplaysItsTransitionWithoutTheListener()
    {
        Transform parent = RadioFixtures.Parent("again parent");
        UIRadioOption a = RadioFixtures.Option("again a", parent, o => o.startIsOn = true);
        UIRadioOption b = RadioFixtures.Option("again b", parent, x: 4);
        RadioFixtures.TimeAll(a.stateTransitions);
        int changes = 0;
        a.AddChangeListener(o => ++changes);
        // Another member on behind the group's back.
        b.isOn = true;
        a.IsOn = true;
        Check.False(b.IsOn, "the others go off again");
        Check.True(RadioFixtures.Plays(a.lastTransition, a.stateTransitions, On, 0), "transition 0 of on again");
        Check.Equal(0, changes, "the value did not change");
        a.IsOn = false;
        Check.Equal(1, changes, "a change calls the listener");
        RadioFixtures.Destroy(a, b, parent);
    }

    [Test]
    public void DisablingShowsTheLastStateAndEnablingReturns()
    {
        // Start value, the disabled transition played, the one back.
        var cases = new[] { new object[] { true, 0, On }, new object[] { false, 1, Off } };
        foreach (object[] c in cases)
        {
            bool on = (bool)c[0];
            UIRadioOption option = RadioFixtures.Option("disable " + on, null, o => { o.startIsOn = on; o.groupId = 912403; });
            RadioFixtures.TimeAll(option.stateTransitions);
            option.labelPerState[Disabled] = "AB";
            option.InputEnabled = false;
            string what = on ? "on: " : "off: ";
            Check.Equal(Disabled, option.CurrentState, what + "the state");
            Check.Equal(Disabled, ButtonFixtures.Shown(option), what + "the last state shows");
            Check.Equal("AB", option.text, what + "with its label");
            Check.True(RadioFixtures.Plays(option.lastTransition, option.stateTransitions, Disabled, (int)c[1]), what + "the transition");
            Check.Equal(on, option.IsOn, what + "the value stays");
            option.InputEnabled = true;
            Check.Equal((int)c[2], option.CurrentState, what + "enabled again");
            Check.True(RadioFixtures.Plays(option.lastTransition, option.stateTransitions, (int)c[2], 1), what + "from disabled");
            RadioFixtures.Destroy(option);
        }
    }

    [Test]
    public IEnumerator ATapChoosesTheOptionAndTheLayersFollowThePointer()
    {
        TestCalls.SetClockStep(0.02);
        // Layer columns: on, off, disabled, over, down at strips 5 to 9.
        string[] names = SpriteUIConstants.RadioLayerStateNames;
        AtlasSprite layer = AnimFixtures.New("radio layer", AnimFixtures.State(names[0], 1, 0f, first: 5),
                                             AnimFixtures.State(names[1], 1, 0f, first: 6),
                                             AnimFixtures.State(names[2], 1, 0f, first: 7),
                                             AnimFixtures.State(names[3], 1, 0f, first: 8),
                                             AnimFixtures.State(names[4], 1, 0f, first: 9));
        Transform parent = RadioFixtures.Parent("tap parent");
        UIRadioOption other = RadioFixtures.Option("tap other", parent, o => o.startIsOn = true, x: 4);
        UIRadioOption option = RadioFixtures.Option("tap option", parent, o => o.layerSprites = new SpriteRoot[] { layer });
        Check.Equal(6, AnimFixtures.Shown(layer), "the layer starts off");
        option.clickSound = RadioFixtures.Sound("radio click");
        var log = (ButtonCallLog)new GameObject("radio target").AddComponent(typeof(ButtonCallLog));
        option.invokeTarget = log;
        option.invokeMethodName = "Hit";
        option.invokeDelay = 0.1f;

        RadioFixtures.Send(option, POINTER_INFO.EVENT.Tap, Mouse, true);
        Check.True(option.IsOn, "the tap turns it on");
        Check.False(other.IsOn, "and the other off");
        Check.Equal(1, AudioTestCalls.OneShotCount(option.clickSound), "the click sound");
        Check.Equal(8, AnimFixtures.Shown(layer), "a mouse over the option: pointer over");
        yield return 2;
        Check.Equal(0, log.hits, "not before the delay");
        yield return 10;
        Check.Equal(1, log.hits, "once after the delay");

        // Event, pointer, on the option, the strip the layer shows after.
        var table = new object[][] {
            new object[] { POINTER_INFO.EVENT.Tap, Touch, true, 5 },
            new object[] { POINTER_INFO.EVENT.Press, Touch, true, 9 },
            new object[] { POINTER_INFO.EVENT.Release, Mouse, false, 5 },
            new object[] { POINTER_INFO.EVENT.Drag, Touch, true, 9 },
            new object[] { POINTER_INFO.EVENT.Release, Mouse, true, 8 },
            new object[] { POINTER_INFO.EVENT.None, Mouse, true, 8 },
            new object[] { POINTER_INFO.EVENT.MoveOutside, Mouse, false, 5 },
            new object[] { POINTER_INFO.EVENT.Move, Mouse, true, 8 },
            new object[] { POINTER_INFO.EVENT.ReleaseOutside, Touch, false, 5 },
        };
        // No frame passes below, so no one-shot ends.
        int sounds = AudioTestCalls.OneShotCount(option.clickSound);
        foreach (object[] c in table)
        {
            RadioFixtures.Send(option, (POINTER_INFO.EVENT)c[0], (POINTER_INFO.DEVICE)c[1], (bool)c[2]);
            Check.Equal((int)c[3], AnimFixtures.Shown(layer), c[0] + " " + c[1] + ((bool)c[2] ? " on it" : ""));
        }
        Check.Equal(sounds + 1, AudioTestCalls.OneShotCount(option.clickSound), "a click on the tap only");

        // Without feedback the layer shows the option's state only.
        option.noPointerFeedback = true;
        foreach (POINTER_INFO.EVENT kind in new[] { POINTER_INFO.EVENT.Press, POINTER_INFO.EVENT.Drag,
                                                    POINTER_INFO.EVENT.Move, POINTER_INFO.EVENT.Tap })
        {
            RadioFixtures.Send(option, kind, Mouse, true);
            Check.Equal(5, AnimFixtures.Shown(layer), "no feedback: " + kind);
        }
        // Press and drag choose when told to.
        option.noPointerFeedback = false;
        other.IsOn = true;
        option.invokeOnEvent = POINTER_INFO.EVENT.Press;
        RadioFixtures.Send(option, POINTER_INFO.EVENT.Press);
        Check.True(option.IsOn, "chosen on the press");
        Check.Equal(9, AnimFixtures.Shown(layer), "and shows pressed in the same event");
        RadioFixtures.Destroy(option, other, layer, log, parent, option.clickSound);
    }

    [Test]
    public void AnInactiveOptionTurnsOthersOffAtOnceAndShowsItselfWhenEnabled()
    {
        Transform parent = RadioFixtures.Parent("inactive parent");
        UIRadioOption a = RadioFixtures.Option("inactive a", parent, o => o.startIsOn = true);
        UIRadioOption b = RadioFixtures.Option("inactive b", parent, x: 4);
        RadioFixtures.TimeAll(b.stateTransitions);
        b.gameObject.active = false;
        b.IsOn = true;
        Check.False(a.IsOn, "the other went off at once");
        Check.Equal(On, b.CurrentState, "the state is recorded");
        Check.Equal(Off, ButtonFixtures.Shown(b), "the look waits");
        Check.True(b.lastTransition == null, "no transition yet");
        b.gameObject.active = true;
        Check.Equal(On, ButtonFixtures.Shown(b), "shown on enabling");
        Check.True(RadioFixtures.Plays(b.lastTransition, b.stateTransitions, On, 0), "with its transition");
        Check.False(b.pendingStateUpdate, "nothing left pending");
        RadioFixtures.Destroy(a, b, parent);
    }

    [Test]
    public void DisablingWorksBeforeStartAndTheStaticFrameFollowsTheStartValue()
    {
        // Not started, then inactive: the state and transition follow, the
        // layer table is not there yet and the layer keeps its look.
        AtlasSprite layer = AnimFixtures.New("early layer", AnimFixtures.State(SpriteUIConstants.RadioLayerStateNames[2], 1, 0f, first: 7),
                                             AnimFixtures.State("other", 1, 0f, first: 4));
        layer.SetState(1);
        UIRadioOption early = RadioFixtures.Option("early", null, o => o.layerSprites = new SpriteRoot[] { layer }, start: false);
        early.InputEnabled = false;
        Check.Equal(Disabled, early.CurrentState, "disabled before start");
        Check.True(ReferenceEquals(early.lastTransition, RadioFixtures.Transition(early.stateTransitions, Disabled, 0)),
                   "from on (the state before start)");
        Check.Equal(4, AnimFixtures.Shown(layer), "the layer is left alone before start");
        early.Start();
        Check.Equal(Disabled, early.CurrentState, "starts disabled");
        Check.Equal(Disabled, ButtonFixtures.Shown(early), "showing the disabled state");
        Check.Equal(7, AnimFixtures.Shown(layer), "and the layer's");
        for (int g = 0; g < 3; ++g)
            foreach (KitTransition t in early.stateTransitions[g].memberTransitions)
                Check.Equal(g == Disabled, ButtonFixtures.HasSubject(t, layer.gameObject), "the layer moves into its states only: " + g);

        UIRadioOption inactive = RadioFixtures.Option("inactive disable", null, o => o.groupId = 912404);
        inactive.gameObject.active = false;
        inactive.InputEnabled = false;
        Check.Equal(Disabled, inactive.CurrentState, "disabled while inactive");
        Check.True(ReferenceEquals(inactive.lastTransition, RadioFixtures.Transition(inactive.stateTransitions, Disabled, 1)),
                   "from off");

        // The static frame: the start value's state, the last while disabled.
        var cases = new[] { new object[] { true, true, On }, new object[] { false, true, Off }, new object[] { true, false, Disabled } };
        foreach (object[] c in cases)
        {
            UIRadioOption o = RadioFixtures.Option("frame", null, start: false);
            o.startIsOn = (bool)c[0];
            o.acceptsInput = (bool)c[1];
            o.ResetUVRectFromFrame();
            Check.Equal((int)c[2], ButtonFixtures.Shown(o), "start on " + c[0] + ", enabled " + c[1]);
            RadioFixtures.Destroy(o);
        }
        RadioFixtures.Destroy(early, inactive, layer);
    }

    [Test]
    public void ALabelMadeLaterJoinsEveryTransitionAndAMissingLayerIsReported()
    {
        UIManager manager = ControlFixtures.Manager();
        // Reported once, at start; the later layer steps skip the hole
        // (any further entry would fail the test).
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.ButtonMissingLayerError, "label option", 0));
        UIRadioOption option = RadioFixtures.Option("label option", null,
                                                    o => { o.groupId = 912405; o.layerSprites = new SpriteRoot[] { null }; });
        option.Caption = "A";
        foreach (KitTransitionGroup g in option.stateTransitions)
            foreach (KitTransition t in g.memberTransitions)
                Check.True(ButtonFixtures.HasSubject(t, option.textObject.gameObject), "the label moves with " + t.name);
        option.IsOn = true;
        RadioFixtures.Send(option, POINTER_INFO.EVENT.Press);
        option.InputEnabled = false;
        RadioFixtures.Destroy(option, manager);
    }

    [Test]
    public void CopyingTakesWhatEachFlagCovers()
    {
        Transform parent = RadioFixtures.Parent("copy parent");
        UIRadioOption source = RadioFixtures.Option("copy source", parent, o => o.startIsOn = true);
        source.clickSound = RadioFixtures.Sound("copy sound");
        var log = (ButtonCallLog)new GameObject("copy target").AddComponent(typeof(ButtonCallLog));
        source.invokeTarget = log;
        source.invokeMethodName = "Hit";
        source.invokeOnEvent = POINTER_INFO.EVENT.Press;
        source.invokeDelay = 0.5f;
        var flags = new[] { ControlCopyMask.Condition, ControlCopyMask.Options, ControlCopyMask.Callback, ControlCopyMask.Audio };
        foreach (ControlCopyMask flag in flags)
        {
            UIRadioOption copy = RadioFixtures.Option("copy " + flag, null, o => o.groupId = 912406);
            copy.CopyControl(source, flag);
            Check.Equal(flag == ControlCopyMask.Condition, copy.IsOn, flag + ": the value");
            Check.Equal(flag == ControlCopyMask.Options, copy.startIsOn, flag + ": start value");
            Check.Equal(flag == ControlCopyMask.Options, ReferenceEquals(copy.currentGroup, source.currentGroup), flag + ": group");
            Check.Equal(flag == ControlCopyMask.Callback, copy.invokeTarget == log, flag + ": target");
            Check.Equal(flag == ControlCopyMask.Callback ? "Hit" : "", copy.invokeMethodName, flag + ": method");
            Check.Equal(flag == ControlCopyMask.Callback ? POINTER_INFO.EVENT.Press : POINTER_INFO.EVENT.Tap, copy.invokeOnEvent, flag + ": event");
            Check.Equal(flag == ControlCopyMask.Callback ? 0.5f : 0f, copy.invokeDelay, flag + ": delay");
            Check.Equal(flag == ControlCopyMask.Audio, copy.clickSound == source.clickSound, flag + ": sound");
            Check.False(source.currentGroup.members.Contains(copy), flag + ": membership is not copied");
            RadioFixtures.Destroy(copy);
        }
        RadioFixtures.Destroy(source, log, source.clickSound, parent);
    }
}

// The composed radio option: transitions at every refresh, disabling,
// copies, and a destroyed option's input.
public class ComposedRadioOptionTests
{
    private const int On = RadioFixtures.On, Off = RadioFixtures.Off, Disabled = RadioFixtures.Disabled;

    private static UIComposedRadioOption Timed(string name, Transform parent, Action<UIComposedRadioOption> setup = null)
    {
        UIComposedRadioOption option = RadioFixtures.Composed(name, parent, setup, start: false);
        RadioFixtures.TimeAll(option.stateTransitions);
        option.Start();
        return option;
    }

    [Test]
    public void StartPlaysTransitionZeroOfTheStartState()
    {
        foreach (bool on in new[] { true, false })
        {
            UIComposedRadioOption option = Timed("start " + on, null, o => { o.startIsOn = on; o.groupId = 912410; });
            int state = on ? On : Off;
            Check.Equal(state, option.CurrentState, on + ": the state");
            Check.True(RadioFixtures.Plays(option.lastTransition, option.stateTransitions, state, 0), on + ": transition 0");
            RadioFixtures.Destroy(option);
        }
    }

    [Test]
    public void DisablingShowsTheLastLabelAndEnablingComesBack()
    {
        var cases = new[] { new object[] { true, 0, On }, new object[] { false, 1, Off } };
        UIManager manager = ControlFixtures.Manager();
        foreach (object[] c in cases)
        {
            bool on = (bool)c[0];
            UIComposedRadioOption option = Timed("composed disable " + on, null, o => { o.startIsOn = on; o.groupId = 912411; });
            option.labelPerState[Disabled] = "AB";
            option.InputEnabled = false;
            Check.Equal(Disabled, option.CurrentState, on + ": disabled");
            Check.Equal("AB", option.text, on + ": the last state's label");
            Check.True(RadioFixtures.Plays(option.lastTransition, option.stateTransitions, Disabled, (int)c[1]), on + ": into disabled");
            option.InputEnabled = true;
            Check.True(RadioFixtures.Plays(option.lastTransition, option.stateTransitions, (int)c[2], 1), on + ": from disabled");
            RadioFixtures.Destroy(option);
        }
        RadioFixtures.Destroy(manager);
    }

    [Test]
    public void TurningOnAgainReplaysWithoutTheListenerAndADestroyedOptionIgnoresInput()
    {
        Transform parent = RadioFixtures.Parent("composed again parent");
        UIComposedRadioOption a = Timed("composed a", parent, o => o.startIsOn = true);
        UIComposedRadioOption b = Timed("composed b", parent);
        int changes = 0;
        a.AddChangeListener(o => ++changes);
        b.isOn = true;
        a.IsOn = true;
        Check.False(b.IsOn, "the others go off again");
        Check.True(RadioFixtures.Plays(a.lastTransition, a.stateTransitions, On, 0), "transition 0 of on");
        Check.Equal(0, changes, "no listener");

        // A tap chooses it, with the click sound.
        b.clickSound = RadioFixtures.Sound("composed click");
        var tap = new POINTER_INFO();
        tap.eventKind = POINTER_INFO.EVENT.Tap;
        b.HandlePointer(ref tap);
        Check.True(b.IsOn && !a.IsOn, "the tap chose b");
        Check.Equal(1, AudioTestCalls.OneShotCount(b.clickSound), "with its sound");

        AudioSource sound = b.clickSound;
        Object.DestroyImmediate(a.gameObject);
        a.HandlePointer(ref tap);
        Check.False(a.IsOn, "a destroyed option ignores the tap");
        Check.True(b.IsOn, "and leaves the group alone");
        Check.False(b.currentGroup.members.Contains(a), "it left its group");
        RadioFixtures.Destroy(b, sound, parent);
    }

    [Test]
    public void CopyingEverythingTakesTheBaseOnceThenItsOwn()
    {
        UIManager manager = ControlFixtures.Manager();
        UIComposedRadioOption source = Timed("composed source", null, o => { o.startIsOn = true; o.groupId = 912412; });
        source.Caption = "BA";
        source.clickSound = RadioFixtures.Sound("composed copy sound");
        source.invokeMethodName = "Hit";
        source.invokeDelay = 0.25f;
        UIComposedRadioOption copy = Timed("composed copy", null, o => o.groupId = 912413);
        copy.Copy(source);
        Check.Equal(1, ControlFixtures.LabelCount(copy), "one label, copied once");
        Check.Equal("BA", copy.text, "the base's label text");
        Check.True(copy.startIsOn, "its own settings");
        Check.Equal("Hit", copy.invokeMethodName, "the method");
        Check.Equal(0.25f, copy.invokeDelay, "the delay");
        Check.True(copy.clickSound == source.clickSound, "the sound");
        Check.True(copy.IsOn, "the value follows the source's");

        // Another class gives nothing.
        TestComposedControl other = ControlFixtures.Composed("composed other");
        other.text = "A";
        copy.Copy(other);
        Check.Equal("BA", copy.text, "not even the base's settings");
        RadioFixtures.Destroy(source, copy, other, source.clickSound, manager);
    }
}
