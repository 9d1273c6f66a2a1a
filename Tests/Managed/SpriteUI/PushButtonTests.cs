using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Counts the calls a button makes to it by name.
public class ButtonCallLog : MonoBehaviour
{
    public int hits;

    public void Hit()
    {
        ++hits;
    }
}

internal static class ButtonFixtures
{
    // A started button of 2 x 2 whose state k shows UV strip k; it keeps a
    // box of its own with depth, so rays from the front hit it.
    public static T Button<T>(string name, Action<T> setup = null) where T : UIPushButton
    {
        var owner = new GameObject(name);
        owner.active = false;
        var box = (BoxCollider)owner.AddComponent(typeof(BoxCollider));
        box.size = new Vector3(2, 2, 1);
        var button = (T)owner.AddComponent(typeof(T));
        button.stateFrames = new[] {
            AnimFixtures.State("idle", 1, 0f), AnimFixtures.State("hover", 1, 0f, first: 1),
            AnimFixtures.State("pressed", 1, 0f, first: 2), AnimFixtures.State("locked", 1, 0f, first: 3)
        };
        button.width = 2f;
        button.height = 2f;
        if (setup != null)
            setup(button);
        owner.active = true;
        button.Start();
        return button;
    }

    public static UIPushButton Button(string name, Action<UIPushButton> setup = null)
    {
        return Button<UIPushButton>(name, setup);
    }

    public static ButtonCallLog Target(UIPushButton button, float delay = 0f)
    {
        var log = (ButtonCallLog)new GameObject(button.name + " target").AddComponent(typeof(ButtonCallLog));
        button.invokeTarget = log;
        button.invokeMethodName = "Hit";
        button.invokeDelay = delay;
        return log;
    }

    public static POINTER_INFO Pointer(POINTER_INFO.EVENT kind,
                                       POINTER_INFO.DEVICE device = POINTER_INFO.DEVICE.TOUCH, bool onButton = false)
    {
        var p = new POINTER_INFO();
        p.eventKind = kind;
        p.pointerKind = device;
        if (onButton)
        {
            RaycastHit hit;
            Check.True(Physics.Raycast(new Vector3(0, 0, -5), Vector3.forward, out hit, 10f, -1), "a hit on the button");
            p.hit = hit;
        }
        return p;
    }

    public static void Send(UIPushButton button, POINTER_INFO.EVENT kind,
                            POINTER_INFO.DEVICE device = POINTER_INFO.DEVICE.TOUCH, bool onButton = false)
    {
        POINTER_INFO p = Pointer(kind, device, onButton);
        button.HandlePointer(ref p);
    }

    // Gives the transition one tween of a second on the button, so that it
    // runs when started.
    public static KitTransition Timed(KitTransition t)
    {
        TweenParameters tween = t.AddElement(KitAnimation.ANIM_TYPE.TweenPosition);
        tween.duration = 1f;
        tween.vec3 = new Vector3(1, 0, 0);
        return t;
    }

    // The UV strip of the frame the button holds.
    public static int Shown(SpriteRoot sprite)
    {
        return (int)Math.Round(sprite.frameInfo.uvRect.x / AnimFixtures.FrameWidth);
    }

    public static bool HasSubject(KitTransition t, GameObject obj)
    {
        for (KitListNode<GameObject> n = t.ExtraSubjects.Head; n != null; n = n.NextLink)
            if (n.value == obj)
                return true;
        return false;
    }
}

public class PushButtonTests
{
    private const int Idle = 0, Hover = 1, Pressed = 2, Locked = 3;
    private const POINTER_INFO.DEVICE Mouse = POINTER_INFO.DEVICE.MOUSE, Touch = POINTER_INFO.DEVICE.TOUCH;

    [Test]
    public void PointerEventsMoveTheButtonBetweenStates()
    {
        // start state, event, pointer kind, hit on the button, state after.
        var cases = new object[][] {
            new object[] { Idle, POINTER_INFO.EVENT.Press, Touch, true, Pressed },
            new object[] { Hover, POINTER_INFO.EVENT.Drag, Mouse, false, Pressed },
            new object[] { Pressed, POINTER_INFO.EVENT.Release, Mouse, true, Hover },
            new object[] { Pressed, POINTER_INFO.EVENT.Tap, Mouse, true, Hover },
            new object[] { Pressed, POINTER_INFO.EVENT.Tap, Mouse, false, Idle },
            new object[] { Pressed, POINTER_INFO.EVENT.Tap, Touch, true, Idle },
            new object[] { Pressed, POINTER_INFO.EVENT.Release, Touch, true, Idle },
            new object[] { Idle, POINTER_INFO.EVENT.Move, Mouse, true, Hover },
            new object[] { Hover, POINTER_INFO.EVENT.MoveOutside, Mouse, false, Idle },
            new object[] { Pressed, POINTER_INFO.EVENT.ReleaseOutside, Touch, false, Idle },
            new object[] { Pressed, POINTER_INFO.EVENT.None, Touch, true, Pressed },
        };
        UIPushButton button = ButtonFixtures.Button("state button");
        foreach (object[] c in cases)
        {
            button.EnterState((int)c[0], true);
            var kind = (POINTER_INFO.EVENT)c[1];
            ButtonFixtures.Send(button, kind, (POINTER_INFO.DEVICE)c[2], (bool)c[3]);
            string what = c[0] + " " + kind + " " + c[2] + (((bool)c[3]) ? " on it" : "");
            Check.Equal((int)c[4], button.CurrentState, what);
            Check.Equal((int)c[4], ButtonFixtures.Shown(button), what + ": the frame shown");
        }
        ControlFixtures.Destroy(button);
    }

    [Test]
    public IEnumerator TheMethodRunsAfterTheDelayOnTheInvokeEventOnly()
    {
        TestCalls.SetClockStep(0.02);
        UIPushButton button = ButtonFixtures.Button("delayed button");
        ButtonCallLog log = ButtonFixtures.Target(button, 0.1f);
        int changes = 0;
        button.AddChangeListener(o => ++changes);

        // A release after a drag is no tap: the state changes, nothing else.
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Press);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Release);
        Check.Equal(Idle, button.CurrentState, "a release changes the state");
        Check.Equal(0, changes, "no change call on a release");

        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        Check.Equal(1, changes, "the change listener on the tap");
        yield return 2;
        Check.Equal(0, log.hits, "not before the delay");
        yield return 10;
        Check.Equal(1, log.hits, "once after the delay");
        ControlFixtures.Destroy(button, log);
    }

    [Test]
    public void HoverAndClickSoundsPlayOnTheirEventsOnly()
    {
        UIPushButton button = ButtonFixtures.Button("sound button");
        var clip = (AudioClip)Resources.Load("Sounds/Short", typeof(AudioClip));
        Check.True(clip != null, "the clip");
        button.hoverSound = (AudioSource)new GameObject("hover sound").AddComponent(typeof(AudioSource));
        button.clickSound = (AudioSource)new GameObject("click sound").AddComponent(typeof(AudioSource));
        button.hoverSound.clip = clip;
        button.clickSound.clip = clip;
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Move, Mouse);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Move, Mouse);
        Check.Equal(1, AudioTestCalls.OneShotCount(button.hoverSound), "once on entering hover");
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Press);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Release);
        Check.Equal(0, AudioTestCalls.OneShotCount(button.clickSound), "no click on a release");
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        Check.Equal(1, AudioTestCalls.OneShotCount(button.clickSound), "a click on the tap");

        // Repeating, the click still comes on the invoke event only.
        button.repeatWhilePressed = true;
        button.invokeOnEvent = POINTER_INFO.EVENT.Press;
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Press);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Drag);
        Check.Equal(2, AudioTestCalls.OneShotCount(button.clickSound), "on the press, not the drag");
        ControlFixtures.Destroy(button, button.hoverSound, button.clickSound);
    }

    [Test]
    public IEnumerator RepeatWhilePressedCallsOnEveryEventHeldButNotTheRelease()
    {
        TestCalls.SetClockStep(0.02);
        UIPushButton button = ButtonFixtures.Button("repeat button", b => b.repeatWhilePressed = true);
        ButtonCallLog log = ButtonFixtures.Target(button);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Press);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Drag);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.None);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        yield return 3;
        Check.Equal(3, log.hits, "press, drag and the held pointer; not the tap that lets go");
        ControlFixtures.Destroy(button, log);
    }

    [Test]
    public IEnumerator ALockedHiddenOrSwitchedOffButtonPassesTheEventOn()
    {
        TestCalls.SetClockStep(0.02);
        var setups = new Action<UIPushButton>[] {
            b => b.InputEnabled = false,
            b => b.SetHidden(true),
            b => b.AddPointerListener((ref POINTER_INFO p) => b.InputEnabled = false),
        };
        string[] names = { "locked", "hidden", "switched off by its listener" };
        // The listener's switching off locks the button, and nothing after.
        int[] after = { Locked, Idle, Locked };
        for (int i = 0; i < setups.Length; ++i)
        {
            UIPushButton button = ButtonFixtures.Button(names[i] + " button");
            ButtonCallLog log = ButtonFixtures.Target(button);
            var group = (TestGroup)new GameObject(names[i] + " group").AddComponent(typeof(TestGroup));
            button.Group = group;
            setups[i](button);
            ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
            ButtonFixtures.Send(button, POINTER_INFO.EVENT.Press);
            yield return 1;
            Check.Equal(after[i], button.CurrentState, names[i] + ": the state stays");
            Check.Equal(0, log.hits, names[i] + ": nothing is called");
            Check.Equal(2, group.pointers.Count, names[i] + ": the container has both events");
            Check.True(group.pointers[0].fromControl, names[i] + ": marked as passed on");
            ControlFixtures.Destroy(button, log, group);
        }
    }

    [Test]
    public void EnablingKeepsTheStateAndDisablingLocksWithItsTransition()
    {
        UIPushButton button = ButtonFixtures.Button("enable button");
        KitTransition fromHover = ButtonFixtures.Timed(button.stateTransitions[Locked].memberTransitions[1]);
        button.EnterState(Hover, true);
        button.InputEnabled = true;
        Check.Equal(Hover, button.CurrentState, "enabling an enabled button");
        button.InputEnabled = false;
        Check.Equal(Locked, button.CurrentState, "disabling");
        Check.True(button.lastTransition == fromHover && fromHover.IsRunning, "locked from hover plays");
        button.InputEnabled = true;
        Check.Equal(Idle, button.CurrentState, "enabling a locked button");
        Check.True(button.InputEnabled, "and it takes input");
        ControlFixtures.Destroy(button);
    }

    [Test]
    public void EnteringTheSameStateDoesNothingAndLabelsMayKeepTheText()
    {
        UIPushButton button = ButtonFixtures.Button("label button");
        ButtonFixtures.Timed(button.stateTransitions[Idle].memberTransitions[0]);
        button.labelPerState[Idle] = "idle";
        button.text = "before";
        button.EnterState(Idle);
        Check.Equal("before", button.text, "no label refresh on the same state");
        Check.True(button.lastTransition == null, "no transition on the same state");

        button.EnterState(Hover, true);
        Check.Equal("before", button.text, "the keep-text marker keeps the text");
        button.labelPerState[Pressed] = "";
        button.EnterState(Pressed, true);
        Check.Equal("before", button.text, "an empty label without a label object");
        button.EnterState(Idle, true);
        Check.Equal("idle", button.text, "a state's own label");
        ControlFixtures.Destroy(button);
    }

    [Test]
    public void TransitionsAreChosenByTheStateLeft()
    {
        UIPushButton button = ButtonFixtures.Button("select button");
        // Entered state, then the entry for leaving -1, 0, 1, 2, 3, 4.
        var table = new int[][] {
            new[] { 0, 0, 0, 1, 2, 0 },
            new[] { 0, 0, 0, 1, 0, 0 },
            new[] { 0, 0, 1, 0, 0, 0 },
            new[] { 0, 0, 1, 2, 0, 0 },
        };
        for (int s = 0; s < 4; ++s)
            for (int old = -1; old <= 4; ++old)
                Check.Equal(table[s][old + 1], button.SelectTransitionIndex(s, old), "into " + s + " from " + old);
        Check.Equal(0, button.SelectTransitionIndex(7, 2), "an unknown state entered");

        // Entering plays the chosen one; one without elements leaves none.
        KitTransition pressFromHover = ButtonFixtures.Timed(button.stateTransitions[Pressed].memberTransitions[1]);
        button.EnterState(Hover, true);
        button.EnterState(Pressed);
        Check.True(button.lastTransition == pressFromHover && pressFromHover.IsRunning, "pressed from hover plays");
        button.EnterState(Idle);
        Check.True(button.lastTransition == null, "an empty transition is not kept");
        Check.False(pressFromHover.IsRunning, "the one before was halted");
        ControlFixtures.Destroy(button);
    }

    [Test]
    public void LayersFollowTheStatesTheyHave()
    {
        AtlasSprite layer = AnimFixtures.New("button layer", AnimFixtures.State("Normal", 1, 0f, first: 5),
                                             AnimFixtures.State("Active", 1, 0f, first: 7));
        UIPushButton button = ButtonFixtures.Button("layered button", b => b.layerSprites = new SpriteRoot[] { layer });
        Check.Equal(5, AnimFixtures.Shown(layer), "the layer shows idle at start");
        button.EnterState(Hover);
        Check.True(layer.Hidden, "a state the layer lacks hides it");
        button.EnterState(Pressed);
        Check.False(layer.Hidden, "shown again");
        Check.Equal(7, AnimFixtures.Shown(layer), "with its pressed look");
        for (int s = 0; s < 4; ++s)
            foreach (KitTransition t in button.stateTransitions[s].memberTransitions)
                Check.Equal(s == Idle || s == Pressed, ButtonFixtures.HasSubject(t, layer.gameObject),
                            "the layer moves with transitions into " + s + " only");
        ControlFixtures.Destroy(button, layer);
    }

    [Test]
    public void AMissingLayerIsReportedAtStartAndSkippedLater()
    {
        AtlasSprite layer = AnimFixtures.New("kept layer", AnimFixtures.State("Normal", 1, 0f, first: 5),
                                             AnimFixtures.State("Active", 1, 0f, first: 7));
        ExpectLog.Entry(LogSeverity.Error, "Button \"gap button\" has no sprite at layer 0; the layer is skipped.");
        UIPushButton button =
            ButtonFixtures.Button("gap button", b => b.layerSprites = new SpriteRoot[] { null, layer });
        // Every later change steps over the gap and still moves the layer after it.
        button.EnterState(Pressed);
        Check.Equal(7, AnimFixtures.Shown(layer), "the layer after the gap follows");
        button.EnterState(Hover);
        Check.True(layer.Hidden, "and hides where it lacks the state");
        ControlFixtures.Destroy(button, layer);
    }

    [Test]
    public void ALabelMadeLaterJoinsEveryTransitionOnce()
    {
        UIManager manager = ControlFixtures.Manager();
        UIPushButton button = ButtonFixtures.Button("late label button");
        Check.True(button.textObject == null, "no label at start");
        button.Caption = "AB";
        button.Caption = "BA";
        GameObject label = button.textObject.gameObject;
        foreach (KitTransitionGroup group in button.stateTransitions)
            foreach (KitTransition t in group.memberTransitions)
                Check.Equal(1, PanelFixtures.Occurrences(t, label), "the label moves once with " + t.name);
        ControlFixtures.Destroy(button, manager);
    }

    // Swaps the target for its own and renames the method.
    private class Remapper : IInvokeTargetRemapper
    {
        public MonoBehaviour replacement;
        public MonoBehaviour seen;

        public MonoBehaviour RemapTarget(MonoBehaviour current, ref string methodName)
        {
            seen = current;
            methodName = methodName + "Again";
            return replacement;
        }
    }

    [Test]
    public void TheEditHookRemapsTheCallTarget()
    {
        UIPushButton button = ButtonFixtures.Button("hooked button");
        ButtonCallLog before = ButtonFixtures.Target(button);
        var after = (ButtonCallLog)new GameObject("hook replacement").AddComponent(typeof(ButtonCallLog));
        var editor = new Remapper { replacement = after };
        button.EditHookTarget(Pressed, editor);
        Check.True(editor.seen == before, "the editor sees the current target");
        Check.True(button.invokeTarget == after, "the target it gives is kept");
        Check.Equal("HitAgain", button.invokeMethodName, "and the method it names");
        button.EditHookTarget(Pressed, null);
        Check.True(button.invokeTarget == after, "no editor changes nothing");
        ControlFixtures.Destroy(button, before, after);
    }

    [Test]
    public void CopyingTakesWhatEachFlagCovers()
    {
        UIPushButton source = ButtonFixtures.Button("copy source");
        ButtonCallLog log = ButtonFixtures.Target(source, 0.5f);
        source.invokeOnEvent = POINTER_INFO.EVENT.Press;
        source.repeatWhilePressed = true;
        source.EnterState(Pressed, true);
        var flags = new ControlCopyMask[] { ControlCopyMask.Callback, ControlCopyMask.Options, ControlCopyMask.Condition };
        foreach (ControlCopyMask flag in flags)
        {
            UIPushButton copy = ButtonFixtures.Button("copy " + flag);
            copy.CopyControl(source, flag);
            Check.Equal(flag == ControlCopyMask.Callback, copy.invokeTarget == log, flag + ": target");
            Check.Equal(flag == ControlCopyMask.Callback ? "Hit" : "", copy.invokeMethodName, flag + ": method");
            Check.Equal(flag == ControlCopyMask.Callback ? 0.5f : 0f, copy.invokeDelay, flag + ": delay");
            Check.Equal(flag == ControlCopyMask.Options, copy.repeatWhilePressed, flag + ": repeat");
            Check.Equal(flag == ControlCopyMask.Condition ? Pressed : Idle, copy.CurrentState, flag + ": state");
            ControlFixtures.Destroy(copy);
        }
        // Another control gives only what the base copies.
        TestSpriteControl other = ControlFixtures.Sprite("copy other", 2, 2);
        UIPushButton plain = ButtonFixtures.Button("copy plain", b => b.invokeMethodName = "Kept");
        plain.CopyControl(other, ControlCopyMask.Everything);
        Check.Equal("Kept", plain.invokeMethodName, "its own settings stay");
        ControlFixtures.Destroy(source, log, other, plain);
    }
}
