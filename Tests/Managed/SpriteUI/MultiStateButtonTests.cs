using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

internal static class MultiFixtures
{
    public const int A = 0, B = 1, C = 2, Off = 3;
    public static readonly string[] Names = { "A", "B", "C", SpriteUIConstants.MultiStateDisabledState };

    // A 2 x 2 button of states A, B, C and the disabled one, state k
    // showing UV strip k, each state's one transition running a second;
    // with a deep box of its own at the origin.
    public static UIMultiStateButton Button(string name, Action<UIMultiStateButton> setup = null, bool start = true)
    {
        var owner = new GameObject(name);
        owner.active = false;
        var box = (BoxCollider)owner.AddComponent(typeof(BoxCollider));
        box.size = new Vector3(2, 2, 1);
        var button = (UIMultiStateButton)owner.AddComponent(typeof(UIMultiStateButton));
        button.stateDefs = new SpriteStateDef[4];
        button.stateTransitions = new KitTransitionGroup[4];
        for (int i = 0; i < 4; ++i)
        {
            button.stateDefs[i] = AnimFixtures.State(Names[i], 1, 0f, first: i);
            button.stateTransitions[i] = new KitTransitionGroup(new[] { ButtonFixtures.Timed(new KitTransition("into " + Names[i])) });
        }
        button.width = 2f;
        button.height = 2f;
        if (setup != null)
            setup(button);
        owner.active = true;
        if (start)
            button.Start();
        return button;
    }

    // A layer with states of the given names at strips 10, 11, ...
    public static AtlasSprite Layer(string name, params string[] states)
    {
        var defs = new SpriteStateDef[states.Length];
        for (int i = 0; i < defs.Length; ++i)
            defs[i] = AnimFixtures.State(states[i], 1, 0f, first: 10 + i);
        return AnimFixtures.New(name, defs);
    }

    public static KitTransition First(KitTransitionGroup[] groups, int state)
    {
        return groups[state].memberTransitions[0];
    }

    public static bool Plays(KitTransition last, KitTransitionGroup[] groups, int state)
    {
        return ReferenceEquals(last, First(groups, state)) && last.IsRunning;
    }

    public static UIComposedMultiStateButton Composed(string name, Action<UIComposedMultiStateButton> setup = null)
    {
        var owner = new GameObject(name);
        owner.active = false;
        var button = (UIComposedMultiStateButton)owner.AddComponent(typeof(UIComposedMultiStateButton));
        button.stateNames = (string[])Names.Clone();
        button.stateTransitions = new KitTransitionGroup[4];
        for (int i = 0; i < 4; ++i)
            button.stateTransitions[i] = new KitTransitionGroup(new[] { ButtonFixtures.Timed(new KitTransition("into " + Names[i])) });
        if (setup != null)
            setup(button);
        owner.active = true;
        button.Start();
        return button;
    }

    public static void Destroy(params Component[] components)
    {
        ControlFixtures.Destroy(components);
    }
}

// The multi-state button: selection and wrapping, inactive and disabled
// display, pointer handling with the layers' feedback, start-up, labels,
// copies; and its composed form.
public class MultiStateButtonTests
{
    private const int A = MultiFixtures.A, B = MultiFixtures.B, C = MultiFixtures.C, Off = MultiFixtures.Off;
    private const POINTER_INFO.DEVICE Mouse = POINTER_INFO.DEVICE.MOUSE, Touch = POINTER_INFO.DEVICE.TOUCH;
    // An event no pointer sends, so that the table's events only move the layers.
    private const POINTER_INFO.EVENT NoEvent = (POINTER_INFO.EVENT)99;

    [Test]
    public void SelectionWrapsOverTheSelectableStates()
    {
        UIMultiStateButton button = MultiFixtures.Button("select button");
        UIComposedMultiStateButton composed = MultiFixtures.Composed("select composed");
        // What is done, from which state, the state selected.
        var table = new object[][] {
            new object[] { "advance", C, A }, new object[] { 3, B, A }, new object[] { 5, A, C },
            new object[] { -1, A, C }, new object[] { -4, B, C }, new object[] { MultiFixtures.Names[Off], B, A },
            new object[] { "nope", B, B }, new object[] { "B", C, B },
        };
        foreach (object[] c in table)
        {
            button.SelectState((int)c[1]);
            composed.SelectState((int)c[1]);
            if ((c[0] as string) == "advance")
            {
                button.AdvanceState();
                composed.AdvanceState();
            }
            else if (c[0] is string)
            {
                button.SelectState((string)c[0]);
                composed.SelectState((string)c[0]);
            }
            else
            {
                button.SelectState((int)c[0]);
                composed.SelectState((int)c[0]);
            }
            string what = c[0] + " from " + c[1];
            Check.Equal((int)c[2], button.CurrentState, what);
            Check.Equal((int)c[2], ButtonFixtures.Shown(button), what + ": shown");
            Check.Equal(MultiFixtures.Names[(int)c[2]], button.CurrentStateName, what + ": name");
            Check.Equal((int)c[2], composed.CurrentState, what + ": composed");
        }

        // Two states: every advance selects the first again, anew.
        UIMultiStateButton plain = MultiFixtures.Button("plain button", b => {
            b.stateDefs = new[] { b.stateDefs[0], b.stateDefs[3] };
            b.stateTransitions = new[] { b.stateTransitions[0], b.stateTransitions[3] };
        });
        int changes = 0;
        plain.AddChangeListener(o => ++changes);
        for (int i = 1; i <= 2; ++i)
        {
            MultiFixtures.First(plain.stateTransitions, 0).Halt();
            Check.Equal(0, plain.AdvanceState(), "advance " + i);
            Check.True(MultiFixtures.Plays(plain.lastTransition, plain.stateTransitions, 0), "restarted " + i);
            Check.Equal(i, changes, "the listener " + i);
        }
        MultiFixtures.Destroy(button, composed, plain);
    }

    [Test]
    public void AnInactiveButtonRecordsTheStateAndShowsItWhenEnabled()
    {
        UIMultiStateButton button = MultiFixtures.Button("inactive button");
        int changes = 0;
        button.AddChangeListener(o => ++changes);
        button.gameObject.active = false;
        button.SelectState(B);
        Check.Equal(1, changes, "the listener at once");
        Check.Equal(B, button.CurrentState, "recorded");
        Check.Equal(A, ButtonFixtures.Shown(button), "not shown yet");
        Check.True(button.lastTransition == null, "no transition yet");
        button.gameObject.active = true;
        Check.Equal(B, ButtonFixtures.Shown(button), "shown when enabled");
        Check.True(MultiFixtures.Plays(button.lastTransition, button.stateTransitions, B), "with its transition");
        Check.Equal(1, changes, "and no second call");
        Check.False(button.changedWhileInactive, "nothing left pending");
        MultiFixtures.Destroy(button);
    }

    [Test]
    public void DisablingShowsTheDisabledLookWhileTheStateStays()
    {
        UIManager manager = ControlFixtures.Manager();
        UIMultiStateButton button = MultiFixtures.Button("disabled button", b => b.stateCaptions[Off] = "AB");
        button.SelectState(C);
        int changes = 0;
        button.AddChangeListener(o => ++changes);
        button.InputEnabled = false;
        Check.Equal(Off, ButtonFixtures.Shown(button), "the disabled animation");
        Check.Equal("AB", button.text, "its caption");
        Check.True(MultiFixtures.Plays(button.lastTransition, button.stateTransitions, Off), "its transition");
        Check.Equal(C, button.CurrentState, "the state stays");
        Check.Equal(0, changes, "no listener");
        button.InputEnabled = true;
        Check.Equal(C, ButtonFixtures.Shown(button), "the state again");
        Check.True(MultiFixtures.Plays(button.lastTransition, button.stateTransitions, C), "with its transition");
        MultiFixtures.Destroy(button, manager);
    }

    [Test]
    public IEnumerator ATapAdvancesWithSoundAndDelayedCall()
    {
        TestCalls.SetClockStep(0.02);
        UIMultiStateButton button = MultiFixtures.Button("tap button");
        var log = (ButtonCallLog)new GameObject("tap target").AddComponent(typeof(ButtonCallLog));
        button.invokeTarget = log;
        button.invokeMethodName = "Hit";
        button.invokeDelay = 0.1f;
        button.clickSound = RadioFixtures.Sound("multi click");
        RadioFixtures.Send(button, POINTER_INFO.EVENT.Press);
        Check.Equal(A, button.CurrentState, "a press does not advance");
        RadioFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        Check.Equal(B, button.CurrentState, "the tap advances");
        Check.Equal(1, AudioTestCalls.OneShotCount(button.clickSound), "with the click");
        yield return 2;
        Check.Equal(0, log.hits, "not before the delay");
        yield return 10;
        Check.Equal(1, log.hits, "after it");
        MultiFixtures.Destroy(button, log, button.clickSound);
    }

    [Test]
    public void TheLayersFollowThePointer()
    {
        // Layer strips: A 10, B 11, Over 12, Active 13; no C, no disabled.
        AtlasSprite layer = MultiFixtures.Layer("pointer layer", "A", "B", SpriteUIConstants.ButtonStateNames[1],
                                                SpriteUIConstants.ButtonStateNames[2]);
        UIMultiStateButton button = MultiFixtures.Button("pointer button", b => {
            b.followLayers = new SpriteRoot[] { layer };
            b.invokeOnEvent = NoEvent;
        });
        Check.Equal(10, AnimFixtures.Shown(layer), "A at start");
        // Column 0 counts as applied: a first call with it does nothing.
        layer.SetHidden(true);
        button.SetLayerColumn(0);
        Check.True(layer.Hidden, "a first column 0 does nothing");
        layer.SetHidden(false);
        var table = new object[][] {
            new object[] { POINTER_INFO.EVENT.Press, Touch, false, 13 },
            new object[] { POINTER_INFO.EVENT.Release, Mouse, true, 12 },
            new object[] { POINTER_INFO.EVENT.Drag, Touch, false, 13 },
            new object[] { POINTER_INFO.EVENT.Tap, Touch, true, 10 },
            new object[] { POINTER_INFO.EVENT.Move, Mouse, true, 12 },
            new object[] { POINTER_INFO.EVENT.None, Mouse, true, 12 },
            new object[] { POINTER_INFO.EVENT.MoveOutside, Mouse, false, 10 },
            new object[] { POINTER_INFO.EVENT.Move, Mouse, true, 12 },
            new object[] { POINTER_INFO.EVENT.Tap, Mouse, false, 10 },
            new object[] { POINTER_INFO.EVENT.Press, Mouse, true, 13 },
            new object[] { POINTER_INFO.EVENT.ReleaseOutside, Touch, false, 10 },
        };
        foreach (object[] c in table)
        {
            RadioFixtures.Send(button, (POINTER_INFO.EVENT)c[0], (POINTER_INFO.DEVICE)c[1], (bool)c[2]);
            Check.Equal((int)c[3], AnimFixtures.Shown(layer), c[0] + " " + c[1] + ((bool)c[2] ? " on it" : ""));
        }
        // A state the layer lacks hides it.
        button.SelectState(C);
        Check.True(layer.Hidden, "no C: hidden");
        button.SelectState(B);
        Check.False(layer.Hidden, "B: shown");
        Check.Equal(11, AnimFixtures.Shown(layer), "with B");

        button.layersIgnorePointer = true;
        foreach (POINTER_INFO.EVENT kind in new[] { POINTER_INFO.EVENT.Press, POINTER_INFO.EVENT.Move, POINTER_INFO.EVENT.Release })
        {
            RadioFixtures.Send(button, kind, Mouse, true);
            Check.Equal(11, AnimFixtures.Shown(layer), "ignoring the pointer: " + kind);
        }

        // Chosen on the press: it advances and shows pressed in one event.
        button.layersIgnorePointer = false;
        button.invokeOnEvent = POINTER_INFO.EVENT.Press;
        button.SelectState(A);
        RadioFixtures.Send(button, POINTER_INFO.EVENT.Release, Touch);
        RadioFixtures.Send(button, POINTER_INFO.EVENT.Press);
        Check.Equal(B, button.CurrentState, "advanced on the press");
        Check.Equal(13, AnimFixtures.Shown(layer), "pressed");
        MultiFixtures.Destroy(button, layer);
    }

    [Test]
    public void ADestroyedDisabledOrHiddenButtonPassesTheEventOn()
    {
        var setups = new Action<UIMultiStateButton>[] {
            b => b.InputEnabled = false,
            b => b.SetHidden(true),
            b => b.AddPointerListener((ref POINTER_INFO p) => b.InputEnabled = false),
        };
        string[] names = { "disabled", "hidden", "switched off by its listener" };
        for (int i = 0; i < setups.Length; ++i)
        {
            UIMultiStateButton button = MultiFixtures.Button(names[i] + " multi");
            var group = (TestGroup)new GameObject(names[i] + " multi group").AddComponent(typeof(TestGroup));
            button.Group = group;
            setups[i](button);
            RadioFixtures.Send(button, POINTER_INFO.EVENT.Tap);
            Check.Equal(A, button.CurrentState, names[i] + ": no advance");
            Check.Equal(1, group.pointers.Count, names[i] + ": the container has the event");
            MultiFixtures.Destroy(button, group);
        }
        UIMultiStateButton gone = MultiFixtures.Button("destroyed multi");
        var holder = (TestGroup)new GameObject("destroyed multi group").AddComponent(typeof(TestGroup));
        gone.Group = holder;
        Object.DestroyImmediate(gone.gameObject);
        RadioFixtures.Send(gone, POINTER_INFO.EVENT.Tap);
        Check.Equal(A, gone.CurrentState, "destroyed: ignored");
        Check.Equal(0, holder.pointers.Count, "destroyed: not even passed on");
        MultiFixtures.Destroy(holder);
    }

    [Test]
    public void StartBuildsTheLayerTableAndShowsTheStartState()
    {
        UIManager manager = ControlFixtures.Manager();
        AtlasSprite layer = MultiFixtures.Layer("start layer", "B", "Disabled", "A");
        // A missing layer: reported once per state at start.
        for (int i = 0; i < 4; ++i)
            ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.MissingLayerError, "start button", 0, 1));
        int changes = 0;
        var owner = new GameObject("start button");
        owner.active = false;
        var button = (UIMultiStateButton)owner.AddComponent(typeof(UIMultiStateButton));
        UIMultiStateButton template = MultiFixtures.Button("start template", start: false);
        button.stateDefs = template.stateDefs;
        button.stateTransitions = template.stateTransitions;
        button.width = button.height = 2f;
        button.followLayers = new SpriteRoot[] { layer, null };
        button.startState = B;
        button.AddChangeListener(o => ++changes);
        owner.active = true;
        button.Caption = "A";
        button.Start();

        Check.Equal(B, button.CurrentState, "the start state");
        Check.Equal(B, ButtonFixtures.Shown(button), "shown");
        Check.True(button.lastTransition == null, "without its transition");
        Check.Equal(1, changes, "the listener is called");
        Check.True(owner.GetComponent(typeof(BoxCollider)) != null, "a collider was made");
        for (int s = 0; s < 4; ++s)
        {
            KitTransition t = MultiFixtures.First(button.stateTransitions, s);
            Check.True(t.primarySubject == owner, "the button moves with " + t.name);
            Check.Equal(s != C, ButtonFixtures.HasSubject(t, layer.gameObject), "the layer moves with " + t.name + " if it has the state");
            Check.True(ButtonFixtures.HasSubject(t, button.textObject.gameObject), "the label moves with " + t.name);
        }
        // The disabled look reaches the layers that have it, hiding none.
        button.SelectState(C);
        Check.True(layer.Hidden, "no C");
        button.ShowDisabledState();
        Check.True(layer.Hidden, "left hidden");
        Check.Equal(11, AnimFixtures.Shown(layer), "playing its disabled state");
        // A hidden button's layers stay hidden.
        button.SetHidden(true);
        button.SelectState(A);
        Check.True(layer.Hidden, "hidden with the button");

        // Captions: at once on the current state; the placeholder keeps it.
        button.SetStateCaption(A, "BA");
        Check.Equal("BA", button.text, "the current state's caption shows at once");
        button.SetStateCaption(B, "AB");
        Check.Equal("BA", button.text, "another state's waits");
        button.SelectState(C);
        Check.Equal("BA", button.text, "the placeholder leaves the caption");
        MultiFixtures.Destroy(button, template, layer, manager);
    }

    [Test]
    public void ALabelMadeLaterJoinsEveryTransitionAndTooFewStatesAreReported()
    {
        UIManager manager = ControlFixtures.Manager();
        UIMultiStateButton button = MultiFixtures.Button("late label button");
        button.Caption = "AB";
        foreach (KitTransitionGroup g in button.stateTransitions)
            foreach (KitTransition t in g.memberTransitions)
                Check.True(ButtonFixtures.HasSubject(t, button.textObject.gameObject), "the label moves with " + t.name);

        // One state only: reported, the first state shown, nothing selected.
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.MultiStateTooFewStatesError, "cut button"));
        int changes = 0;
        UIMultiStateButton cut = MultiFixtures.Button("cut button", b => {
            b.stateDefs = new[] { AnimFixtures.State("only", 1, 0f, first: 2) };
            b.AddChangeListener(o => ++changes);
        });
        Check.Equal(2, ButtonFixtures.Shown(cut), "the one state shows");
        Check.Equal(0, changes, "nothing was selected");
        cut.SelectState(4);
        cut.AdvanceState();
        Check.Equal(0, cut.CurrentState, "selecting changes nothing");
        MultiFixtures.Destroy(button, cut, manager);
    }

    [Test]
    public void CopyingTakesWhatEachFlagCovers()
    {
        UIMultiStateButton source = MultiFixtures.Button("multi copy source", b => b.startState = C);
        var log = (ButtonCallLog)new GameObject("multi copy target").AddComponent(typeof(ButtonCallLog));
        source.invokeTarget = log;
        source.invokeMethodName = "Hit";
        source.invokeOnEvent = POINTER_INFO.EVENT.Press;
        source.invokeDelay = 0.5f;
        source.clickSound = RadioFixtures.Sound("multi copy sound");
        source.ResetUVRectFromFrame();
        Check.Equal(C, ButtonFixtures.Shown(source), "the static frame is the start state's");
        source.SelectState(B);
        var flags = new[] { ControlCopyMask.Options, ControlCopyMask.Condition, ControlCopyMask.Callback, ControlCopyMask.Audio };
        foreach (ControlCopyMask flag in flags)
        {
            UIMultiStateButton copy = MultiFixtures.Button("multi copy " + flag);
            copy.CopyControl(source, flag);
            Check.Equal(flag == ControlCopyMask.Options ? C : A, copy.startState, flag + ": start state");
            Check.Equal(flag == ControlCopyMask.Condition ? B : A, copy.CurrentState, flag + ": the state");
            Check.Equal(flag == ControlCopyMask.Callback, copy.invokeTarget == log, flag + ": target");
            Check.Equal(flag == ControlCopyMask.Callback ? "Hit" : "", copy.invokeMethodName, flag + ": method");
            Check.Equal(flag == ControlCopyMask.Callback ? POINTER_INFO.EVENT.Press : POINTER_INFO.EVENT.Tap, copy.invokeOnEvent, flag + ": event");
            Check.Equal(flag == ControlCopyMask.Callback ? 0.5f : 0f, copy.invokeDelay, flag + ": delay");
            Check.Equal(flag == ControlCopyMask.Audio, copy.clickSound == source.clickSound, flag + ": sound");
            MultiFixtures.Destroy(copy);
        }
        MultiFixtures.Destroy(source, log, source.clickSound);
    }

    // Two groups, the first of two transitions without elements: a shape no
    // multi-state button has.
    private static KitTransitionGroup[] OtherGroups()
    {
        return new[] {
            new KitTransitionGroup(new[] { new KitTransition("own 0"), new KitTransition("own 0b") }),
            new KitTransitionGroup(new[] { new KitTransition("own 1") }),
        };
    }

    // The copier's groups are new ones of the source's count, each holding new
    // transitions of the source's names and elements.
    private static void CheckReplacedWhole(KitTransitionGroup[] mine, KitTransitionGroup[] before,
                                           KitTransitionGroup[] theirs, string what)
    {
        Check.False(ReferenceEquals(mine, before), what + ": a new array");
        Check.Equal(theirs.Length, mine.Length, what + ": the source's count");
        for (int i = 0; i < theirs.Length; ++i)
        {
            Check.False(ReferenceEquals(mine[i], theirs[i]), what + ": group " + i + " a new one");
            Check.Equal(1, mine[i].memberTransitions.Length, what + ": group " + i + " transitions");
            KitTransition copy = mine[i].memberTransitions[0], original = theirs[i].memberTransitions[0];
            Check.False(ReferenceEquals(copy, original), what + ": group " + i + " a new transition");
            Check.Equal(original.name, copy.name, what + ": group " + i + " name");
            Check.Equal(1, copy.kinds.Length, what + ": group " + i + " its element");
            Check.Equal(1f, copy.elements[0].duration, what + ": group " + i + " the element's settings");
        }
    }

    [Test]
    public void CopyingFromAMultiStateButtonReplacesTheGroupsWhole()
    {
        // While playing, a multi-state source replaces the copier's groups
        // whole; any other source copies settings onto the groups it finds.
        UIMultiStateButton source = MultiFixtures.Button("multi groups source");
        TestSpriteControl target = ControlFixtures.Sprite("multi groups target", 2, 1);
        target.transitions = OtherGroups();
        KitTransitionGroup[] before = target.transitions;
        target.CopyControl(source, ControlCopyMask.StateTransitions);
        CheckReplacedWhole(target.transitions, before, source.stateTransitions, "from a multi-state button");

        TestSpriteControl plain = ControlFixtures.Sprite("plain groups source", 2, 1);
        plain.transitions = source.stateTransitions;
        TestSpriteControl other = ControlFixtures.Sprite("plain groups target", 2, 1);
        other.transitions = OtherGroups();
        before = other.transitions;
        KitTransition first = before[0].memberTransitions[0];
        other.CopyControl(plain, ControlCopyMask.StateTransitions);
        Check.True(ReferenceEquals(before, other.transitions) && before.Length == 2, "from another control: kept");
        Check.True(ReferenceEquals(first, before[0].memberTransitions[0]) && first.name == "own 0",
                   "its transitions too");
        Check.Equal(1, first.kinds.Length, "with the source's settings");

        // The composed multi-state button, among the composed controls.
        UIComposedMultiStateButton composed = MultiFixtures.Composed("composed groups source");
        TestComposedControl copier = ControlFixtures.Composed("composed groups target");
        copier.transitions = OtherGroups();
        before = copier.transitions;
        copier.CopyControl(composed, ControlCopyMask.StateTransitions);
        CheckReplacedWhole(copier.transitions, before, composed.stateTransitions, "from a composed multi-state button");
        MultiFixtures.Destroy(source, target, plain, other, composed, copier);
    }

    [Test]
    public IEnumerator TheComposedButtonStepsOnTapsAndCallsOnItsOwnEvent()
    {
        TestCalls.SetClockStep(0.02);
        UIManager manager = ControlFixtures.Manager();
        UIComposedMultiStateButton button = MultiFixtures.Composed("composed multi", b => {
            b.stateCaptions[A] = "AB";
            b.Caption = "BA";
            b.invokeOnEvent = POINTER_INFO.EVENT.Press;
        });
        Check.Equal("BA", button.text, "start applies no caption");
        Check.True(button.lastTransition == null, "nor a transition");
        int changes = 0;
        button.AddChangeListener(o => ++changes);
        button.SelectState(C);
        Check.Equal(0, changes, "selecting calls no listener");
        Check.True(MultiFixtures.Plays(button.lastTransition, button.stateTransitions, C), "but plays the transition");
        Check.Equal(A, button.AdvanceState(), "advance wraps");
        Check.Equal(1, changes, "advancing calls it once");
        Check.Equal("AB", button.text, "A's caption");

        var log = (ButtonCallLog)new GameObject("composed multi target").AddComponent(typeof(ButtonCallLog));
        button.invokeTarget = log;
        button.invokeMethodName = "Hit";
        button.clickSound = RadioFixtures.Sound("composed multi click");
        var p = new POINTER_INFO();
        p.eventKind = POINTER_INFO.EVENT.Press;
        button.HandlePointer(ref p);
        Check.Equal(A, button.CurrentState, "the press does not step");
        Check.Equal(0, AudioTestCalls.OneShotCount(button.clickSound), "nor click");
        yield return 1;
        Check.Equal(1, log.hits, "the method on the press");
        p.eventKind = POINTER_INFO.EVENT.Tap;
        button.HandlePointer(ref p);
        Check.Equal(B, button.CurrentState, "the tap steps");
        Check.Equal(1, AudioTestCalls.OneShotCount(button.clickSound), "and clicks");
        Check.Equal(2, changes, "through the advance");
        yield return 1;
        Check.Equal(1, log.hits, "no call on the tap");
        MultiFixtures.Destroy(button, log, button.clickSound, manager);
    }
}
