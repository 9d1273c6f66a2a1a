using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The waiting state change, re-enabling, the variants and the composed
// button.
public class ButtonVariantTests
{
    private const int Idle = 0, Hover = 1, Pressed = 2, Locked = 3;

    [Test]
    public void AChangeWaitsOnlyOnARunningPressTransition()
    {
        UIPushButton button = ButtonFixtures.Button("waiting button", b => b.awaitPressTransition = true);
        KitTransition press = ButtonFixtures.Timed(button.stateTransitions[Pressed].memberTransitions[0]);
        button.EnterState(Pressed);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        Check.Equal(Pressed, button.CurrentState, "held while the press plays");
        Check.True(button.stateChangeQueued, "the change waits");
        press.Complete();
        Check.Equal(Idle, button.CurrentState, "taken when it ends");

        // A press transition that has already ended holds nothing.
        button.EnterState(Pressed);
        press.Complete();
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        Check.Equal(Idle, button.CurrentState, "not stuck after an ended press");
        ControlFixtures.Destroy(button);
    }

    [Test]
    public void DisablingEndsTheWaitAndEnablingShowsTheStateAgain()
    {
        UIPushButton button = ButtonFixtures.Button("disabled button", b => b.awaitPressTransition = true);
        ButtonFixtures.Timed(button.stateTransitions[Pressed].memberTransitions[0]);
        KitTransition release = ButtonFixtures.Timed(button.stateTransitions[Idle].memberTransitions[1]);
        button.EnterState(Pressed);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        button.gameObject.active = false;
        // Stopping the press tweens ended the press transition: the change
        // went through, and its own transition was finished.
        Check.Equal(Idle, button.CurrentState, "the waiting change took effect");
        Check.False(button.stateChangeQueued, "nothing waits");
        Check.False(release.IsRunning, "the release transition completed");
        Check.True(button.lastTransition == null, "no last transition");

        // Enabling shows idle again even though it was idle, without a
        // transition.
        button.SetState(Pressed);
        button.gameObject.active = true;
        Check.Equal(Idle, button.CurrentState, "idle again");
        Check.Equal(Idle, ButtonFixtures.Shown(button), "its frame shown again");
        Check.True(button.lastTransition == null, "no transition on enabling");
        button.InputEnabled = false;
        button.gameObject.active = false;
        button.gameObject.active = true;
        Check.Equal(Locked, button.CurrentState, "a disabled button shows locked");
        ControlFixtures.Destroy(button);
    }

    [Test]
    public void TheRayTriggerFollowsThePressOrTheInvokeEvent()
    {
        UIManager manager = ControlFixtures.Manager();
        UIRayTriggerButton held = ButtonFixtures.Button<UIRayTriggerButton>("ray held", b => b.repeatWhilePressed = true);
        var steps = new object[][] {
            new object[] { POINTER_INFO.EVENT.Press, 0 },
            new object[] { POINTER_INFO.EVENT.Drag, 2 },
            new object[] { POINTER_INFO.EVENT.Tap, 2 },
            new object[] { POINTER_INFO.EVENT.Move, 0 },
        };
        foreach (object[] step in steps)
        {
            ButtonFixtures.Send(held, (POINTER_INFO.EVENT)step[0]);
            Check.Equal((int)step[1], manager.RayState, "held: " + step[0]);
        }
        UIRayTriggerButton once = ButtonFixtures.Button<UIRayTriggerButton>("ray once");
        ButtonCallLog log = ButtonFixtures.Target(once);
        int changes = 0;
        once.AddChangeListener(o => ++changes);
        ButtonFixtures.Send(once, POINTER_INFO.EVENT.Press);
        Check.Equal(0, manager.RayState, "not on the press");
        ButtonFixtures.Send(once, POINTER_INFO.EVENT.Tap);
        Check.Equal(1, manager.RayState, "the tap presses once");
        Check.Equal(1, changes, "and the button's own invocation runs");
        ControlFixtures.Destroy(held, once, log, manager);
    }

    [Test]
    public void NavigatorButtonsRunTheirCommands()
    {
        // command, panel name, the panel current after one and after two
        // taps; P1 then P5 were shown first.
        var rows = new object[][] {
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_PANEL, "p3a", "P3a", "P3a" },
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_PANEL_FORWARD, "P3a", "P3a", "P3a" },
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_PANEL_BACK, "P3a", "P3a", "P3a" },
            new object[] { UINavigatorButton.NAV_COMMAND.HIDE_IF_SHOWN, "P3a", "P5", "P5" },
            new object[] { UINavigatorButton.NAV_COMMAND.HIDE_IF_SHOWN, "p5", "none", "none" },
            new object[] { UINavigatorButton.NAV_COMMAND.HIDE_CURRENT_PANEL, "", "none", "none" },
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_OR_HIDE, "P3b", "P3b", "none" },
            new object[] { UINavigatorButton.NAV_COMMAND.NEXT_PANEL, "", "P5", "P5" },
            new object[] { UINavigatorButton.NAV_COMMAND.GO_BACK, "", "P1", "P1" },
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_PANEL_AT_ONCE, "P3a", "P3a", "P3a" },
            new object[] { UINavigatorButton.NAV_COMMAND.HIDE_CURRENT_AT_ONCE, "", "none", "none" },
        };
        foreach (object[] row in rows)
        {
            PanelFixtures.Reset();
            Dictionary<string, TestPanel> panels;
            UIPanelNavigator navigator = PanelFixtures.Navigator(out panels);
            navigator.ShowPanelImmediate(panels["P1"]);
            navigator.ShowPanelImmediate(panels["P5"]);
            UINavigatorButton button = ButtonFixtures.Button<UINavigatorButton>("nav " + row[0], b => {
                b.navigator = navigator;
                b.command = (UINavigatorButton.NAV_COMMAND)row[0];
                b.panelName = (string)row[1];
            });
            string what = row[0] + " " + row[1];
            ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
            Check.Equal((string)row[2], PanelFixtures.Name(navigator.ActivePanel), what + ": first tap");
            ButtonFixtures.Send(button, POINTER_INFO.EVENT.Press);
            Check.Equal((string)row[2], PanelFixtures.Name(navigator.ActivePanel), what + ": a press is no command");
            ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
            Check.Equal((string)row[3], PanelFixtures.Name(navigator.ActivePanel), what + ": second tap");
            ControlFixtures.Destroy(button, navigator);
        }
        // Without a navigator anywhere it is a plain button.
        UINavigatorButton lone = ButtonFixtures.Button<UINavigatorButton>("lone nav");
        int changes = 0;
        lone.AddChangeListener(o => ++changes);
        ButtonFixtures.Send(lone, POINTER_INFO.EVENT.Press);
        ButtonFixtures.Send(lone, POINTER_INFO.EVENT.Tap);
        Check.Equal(Idle, lone.CurrentState, "its states");
        Check.Equal(1, changes, "its invocation");
        ControlFixtures.Destroy(lone);
    }

    [Test]
    public IEnumerator ANavigatorButtonMayReleaseTheOtherFingers()
    {
        const float AX = 100, BX = 200, Y = 200;
        Camera camera = UIScene.PixelCamera("releasing camera");
        // releasing, what the button held by the other finger got by the tap,
        // the panels' plays with its release
        var rows = new object[][] {
            new object[] { true, "Press ReleaseOutside", "released P3a:0" },
            new object[] { false, "Press", "P3a:0" },
        };
        foreach (object[] row in rows)
        {
            bool releasing = (bool)row[0];
            PanelFixtures.Reset();
            Dictionary<string, TestPanel> panels;
            UIPanelNavigator navigator = PanelFixtures.Navigator(out panels);
            // The other finger holds a button; its release joins the panels'
            // log, which shows whether it came before the command.
            UIPushButton held = ButtonFixtures.Button("held elsewhere");
            held.gameObject.layer = UIScene.UILayer;
            held.transform.position = new Vector3(AX, Y, 0f);
            held.transform.localScale = new Vector3(20f, 20f, 1f);
            var got = new List<string>();
            held.AddPointerListener((ref POINTER_INFO p) => {
                if (p.eventKind == POINTER_INFO.EVENT.None)
                    return;
                got.Add(p.eventKind.ToString());
                if (p.eventKind == POINTER_INFO.EVENT.ReleaseOutside)
                    TestPanel.plays.Add("released");
            });
            UINavigatorButton button = ButtonFixtures.Button<UINavigatorButton>("releasing nav", b => {
                b.navigator = navigator;
                b.command = UINavigatorButton.NAV_COMMAND.SHOW_PANEL;
                b.panelName = "P3a";
                b.releaseOtherPointers = releasing;
            });
            button.gameObject.layer = UIScene.UILayer;
            button.transform.position = new Vector3(BX, Y, 0f);
            button.transform.localScale = new Vector3(20f, 20f, 1f);
            UIManager manager = UIScene.Manager(UIManager.InputMode.Touch, camera);
            yield return 1;
            UIScene.Touch(0, TouchPhase.Began, AX, Y);
            yield return 1;
            UIScene.Touch(1, TouchPhase.Began, BX, Y);
            yield return 1;
            UIScene.Touch(1, TouchPhase.Ended, BX, Y);
            yield return 1;
            Check.Equal("P3a", PanelFixtures.Name(navigator.ActivePanel), releasing + ": the tap ran the command");
            Check.Equal((string)row[1], string.Join(" ", got.ToArray()), releasing + ": the other finger's button");
            Check.Equal((string)row[2], TestPanel.Plays, releasing + ": released before the command");
            UIScene.Touch(0, TouchPhase.Ended, AX, Y);
            yield return 1;
            ControlFixtures.Destroy(button, held, navigator, manager);
        }
        ControlFixtures.Destroy(camera);
    }

    [Test]
    public IEnumerator ALinkOpensAfterTheDelayOnlyWhileReachable()
    {
        TestCalls.SetClockStep(0.02);
        string before = LinkTestCalls.LastOpenedLink();
        UILinkButton button = ButtonFixtures.Button<UILinkButton>("link", b => {
            b.linkAddress = "https://example.org/offline";
            b.invokeDelay = 0.1f;
        });
        ButtonCallLog log = ButtonFixtures.Target(button, 0.1f);
        LinkTestCalls.SetNetworkUp(false);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        yield return 10;
        Check.Equal(before, LinkTestCalls.LastOpenedLink(), "nothing opens without a network");
        Check.Equal(1, log.hits, "the button's own call still runs");

        LinkTestCalls.SetNetworkUp(true);
        button.linkAddress = "https://example.org/online";
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Press);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        yield return 2;
        Check.Equal(before, LinkTestCalls.LastOpenedLink(), "not before the delay");
        yield return 10;
        Check.Equal("https://example.org/online", LinkTestCalls.LastOpenedLink(), "opened once reachable");
        ControlFixtures.Destroy(button, log);
    }

    [Test]
    public void AComposedButtonShowsNothingUntilItsFirstChange()
    {
        UIManager manager = ControlFixtures.Manager();
        UIComposedButton button = UIComposedButton.Create("composed", Vector3.zero);
        button.labelPerState[Idle] = "AB";
        button.Start();
        Check.True(button.collider != null, "a collider was added");
        Check.True(button.text == null && button.lastTransition == null, "no label and no transition at start");

        KitTransition fromIdle = button.stateTransitions[Pressed].memberTransitions[0];
        button.EnterState(Pressed);
        Check.True(button.lastTransition == fromIdle, "the first change plays the one from state 0, empty as it is");
        button.InputEnabled = true;
        Check.Equal(Idle, button.CurrentState, "enabling leaves the press");
        Check.Equal("AB", button.text, "with its label");

        // The label, made now, joins the ten transitions.
        foreach (KitTransitionGroup group in button.stateTransitions)
            foreach (KitTransition t in group.memberTransitions)
                Check.True(ButtonFixtures.HasSubject(t, button.textObject.gameObject), "the label moves with " + t.name);
        ControlFixtures.Destroy(button, manager);
    }
}

// Counts the levels loaded while it lives; kept across loads.
public class LevelLoadCounter : MonoBehaviour
{
    public int loads;

    public void OnLevelWasLoaded(int level)
    {
        ++loads;
    }
}

// The builder's "sprite-ui-navigator" scene (Tools/velto-data/RunnerScenes.cpp)
// loaded as a level: navigator buttons without a navigator of their own find
// its navigator and run each command on its three panels.
public class NavigatorButtonsOnBuiltPanels
{
    [Test]
    public IEnumerator EachCommandRunsOnTheBuiltNavigator()
    {
        Application.LoadLevel("sprite-ui-navigator");
        yield return 1;
        UIPanelNavigator navigator = UIPanelNavigator.Instance;
        Check.True(navigator != null && navigator.name == "Navigator", "the scene's navigator is the global one");
        Check.Equal("Panel 1", PanelFixtures.Name(navigator.ActivePanel), "its start panel as built");
        Check.Equal(3, navigator.panelList.Count, "its three panels joined it");

        // command, panel name, the panel current after one and after two
        // taps; panels 1 then 2 were shown first.
        var rows = new object[][] {
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_PANEL, "Panel 3", "Panel 3", "Panel 3" },
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_PANEL_FORWARD, "Panel 3", "Panel 3", "Panel 3" },
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_PANEL_BACK, "Panel 1", "Panel 1", "Panel 1" },
            new object[] { UINavigatorButton.NAV_COMMAND.HIDE_IF_SHOWN, "Panel 1", "Panel 2", "Panel 2" },
            new object[] { UINavigatorButton.NAV_COMMAND.HIDE_IF_SHOWN, "Panel 2", "none", "none" },
            new object[] { UINavigatorButton.NAV_COMMAND.HIDE_CURRENT_PANEL, "", "none", "none" },
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_OR_HIDE, "Panel 3", "Panel 3", "none" },
            new object[] { UINavigatorButton.NAV_COMMAND.NEXT_PANEL, "", "Panel 3", "Panel 3" },
            new object[] { UINavigatorButton.NAV_COMMAND.GO_BACK, "", "Panel 1", "Panel 1" },
            new object[] { UINavigatorButton.NAV_COMMAND.SHOW_PANEL_AT_ONCE, "Panel 3", "Panel 3", "Panel 3" },
            new object[] { UINavigatorButton.NAV_COMMAND.HIDE_CURRENT_AT_ONCE, "", "none", "none" },
        };
        foreach (object[] row in rows)
        {
            navigator.history.Clear();
            navigator.ShowPanelImmediate("Panel 1");
            navigator.ShowPanelImmediate("Panel 2");
            UINavigatorButton button = ButtonFixtures.Button<UINavigatorButton>("built nav " + row[0], b => {
                b.command = (UINavigatorButton.NAV_COMMAND)row[0];
                b.panelName = (string)row[1];
            });
            string what = row[0] + " " + row[1];
            ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
            Check.True(button.navigator == navigator, what + ": the button found the navigator");
            Check.Equal((string)row[2], PanelFixtures.Name(navigator.ActivePanel), what + ": first tap");
            ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
            Check.Equal((string)row[3], PanelFixtures.Name(navigator.ActivePanel), what + ": second tap");
            ControlFixtures.Destroy(button);
        }
    }
}

// The load replaces the scene: an entry of its own.
public class PanelButtonAcrossLevels
{
    [Test]
    public IEnumerator WithoutAPanelTheLevelLoadsAfterTheDelay()
    {
        TestCalls.SetClockStep(0.1);
        UIPanelButton button = ButtonFixtures.Button<UIPanelButton>("panelless button", b => {
            b.levelName = "sprite-ui-navigator";
            b.invokeDelay = 0.5f;
        });
        ButtonCallLog log = ButtonFixtures.Target(button, 0.5f);
        string before = Application.loadedLevelName;
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        // The delay, then the frame the load waits for.
        int frames = 0;
        while (frames < 5000 && !Application.isLoadingLevel && Application.loadedLevelName == before)
        {
            yield return 1;
            ++frames;
        }
        Check.True(frames >= 5, "not before the delay (" + frames + " frames)");
        Check.True(frames <= 7, "soon after it (" + frames + " frames)");
        for (int frame = 0; frame < 5000 && Application.loadedLevelName == before; ++frame)
            yield return 1;
        Check.Equal("sprite-ui-navigator", Application.loadedLevelName, "the named level loaded");
        Check.True(log == null, "the scene was replaced");
    }

    [Test]
    public IEnumerator TheLevelLoadsOnceTheFrameAfterThePanelIsShown()
    {
        PanelFixtures.Reset();
        Dictionary<string, TestPanel> panels;
        UIPanelNavigator navigator = PanelFixtures.Navigator(out panels);
        navigator.ShowPanelImmediate(panels["P1"]);
        var counter = (LevelLoadCounter)new GameObject("load counter").AddComponent(typeof(LevelLoadCounter));
        Object.DontDestroyOnLoad(counter.gameObject);
        UIPanelButton button = ButtonFixtures.Button<UIPanelButton>("panel button", b => {
            b.panel = panels["P5"];
            b.levelName = "sprite-ui-fields";
        });
        ButtonCallLog log = ButtonFixtures.Target(button);
        string before = Application.loadedLevelName;
        // Two taps during one show transition.
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        ButtonFixtures.Send(button, POINTER_INFO.EVENT.Tap);
        Check.Equal("P5", PanelFixtures.Name(navigator.ActivePanel), "the panel is shown through the navigator");
        yield return PanelFixtures.FramesToEnd / 2 - 1;
        Check.True(panels["P5"].TransitionRunning, "the panel still comes in");
        Check.False(Application.isLoadingLevel, "nothing loads while it does");
        Check.Equal(2, log.hits, "the button's own call ran on each tap");
        // The loading thread reads the files meanwhile; the frame cap only
        // stops a load that never ends.
        for (int frame = 0; frame < 5000 && Application.loadedLevelName == before; ++frame)
            yield return 1;
        Check.Equal("sprite-ui-fields", Application.loadedLevelName, "the level loaded");
        Check.True(GameObject.Find("Placed") != null, "its objects are there");
        // The load ends on the loading thread's time: wait for it (and for a
        // second one, were one queued), then give a queued load room to start.
        for (int frame = 0; frame < 5000 && Application.isLoadingLevel; ++frame)
            yield return 1;
        yield return PanelFixtures.FramesToEnd;
        Check.False(Application.isLoadingLevel, "no second load queued");
        Check.Equal(1, counter.loads, "loaded once");
        Object.Destroy(counter.gameObject);
    }
}
