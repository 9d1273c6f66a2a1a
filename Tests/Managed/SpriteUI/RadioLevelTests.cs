using System.Collections;
using VeltoEngine;
using VeltoTesting;

// The builder's "radio-tabs" scene (Tools/velto-data/RunnerScenes.cpp)
// loaded as a level: its three options start with only the chosen one on,
// and tabs made here drive its navigator's three panels. The load replaces
// the scene: an entry of its own.
public class RadioTabsLevel
{
    private static T ComponentOf<T>(string objectName) where T : class
    {
        GameObject found = GameObject.Find(objectName);
        Check.True(found != null, objectName + " is in the scene");
        T component = found.GetComponent<T>();
        Check.True(component != null, objectName + " holds its component");
        return component;
    }

    [Test]
    public IEnumerator TheThreeOptionsStartWithOnlyTheChosenOneOn()
    {
        Application.LoadLevel("radio-tabs");
        yield return 2;
        var options = new[] {
            ComponentOf<UIRadioOption>("Option 1"), ComponentOf<UIRadioOption>("Option 2"),
            ComponentOf<UIRadioOption>("Option 3")
        };
        for (int i = 0; i < 3; ++i)
        {
            Check.Equal(i == 1, options[i].startIsOn, options[i].name + " read back");
            Check.Equal(i == 1, options[i].IsOn, options[i].name + " after start");
            Check.True(ReferenceEquals(options[i].currentGroup, options[0].currentGroup), options[i].name + " shares the group");
        }
        Check.Equal(3, options[0].currentGroup.members.Count, "the group holds the three");
        Check.True(UIRadioGroup.GetOnMember(GameObject.Find("Options")) == (IUIRadioOption)options[1], "the parent's on member");
    }

    [Test]
    public IEnumerator TabsShowAndHideTheirPanelsThroughTheNavigator()
    {
        Application.LoadLevel("radio-tabs");
        yield return 2;
        PanelFixtures.Reset();
        var navigator = ComponentOf<UIPanelNavigator>("Tab Navigator");
        UIBasicPanel one = ComponentOf<UIBasicPanel>("Panel One"), two = ComponentOf<UIBasicPanel>("Panel Two"),
                     three = ComponentOf<UIBasicPanel>("Panel Three");
        foreach (UIBasicPanel p in new[] { one, two, three })
            foreach (KitTransition t in p.transitions.memberTransitions)
                PanelFixtures.AddTimedElement(t);
        const int ShowForward = 0, HideForward = 2, HideBack = 3;

        // Not toggling: tapped while its panel shows, the panel is shown again,
        // forward (the navigator's own choice would be back from a later panel).
        navigator.ShowPanelImmediate(one);
        UITabOption a = RadioFixtures.Option<UITabOption>("tab a", RadioFixtures.Parent("bar a"), t => t.targetPanel = one);
        Check.True(a.navigator == navigator, "the navigator is the panel's group");
        RadioFixtures.Send(a, POINTER_INFO.EVENT.Tap);
        Check.True(a.IsOn, "the tab is on");
        Check.True(navigator.ActivePanel == one && !one.TransitionRunning, "the panel stays without a transition");
        navigator.ShowPanelImmediate(three);
        RadioFixtures.Send(a, POINTER_INFO.EVENT.Tap);
        Check.True(navigator.ActivePanel == one, "shown again");
        Check.True(three.TransitionAt(HideForward).IsRunning && one.TransitionAt(ShowForward).IsRunning, "forward");
        yield return PanelFixtures.FramesToEnd;

        // Toggling: a tap on the current panel's tab hides it and turns the tab
        // off; the next shows it and turns it on.
        UITabOption b = RadioFixtures.Option<UITabOption>("tab b", RadioFixtures.Parent("bar b"), t => {
            t.targetPanel = two;
            t.togglesPanel = true;
            t.startShown = false;
        });
        navigator.ShowPanelImmediate(two);
        Check.False(b.IsOn, "off from the start");
        RadioFixtures.Send(b, POINTER_INFO.EVENT.Tap);
        Check.True(navigator.ActivePanel == null && two.TransitionAt(HideForward).IsRunning, "hidden forward");
        Check.False(b.IsOn, "the tab went off");
        RadioFixtures.Send(b, POINTER_INFO.EVENT.Tap);
        Check.True(navigator.ActivePanel == two && two.TransitionAt(ShowForward).IsRunning, "shown again");
        Check.True(b.IsOn, "the tab is on");
        yield return PanelFixtures.FramesToEnd;

        // Turned off by another tab: its panel hides only while current. A tab
        // starting hidden leaves the panels alone.
        navigator.ShowPanelImmediate(one);
        Transform bar = RadioFixtures.Parent("bar c");
        UITabOption c1 = RadioFixtures.Option<UITabOption>("tab c1", bar, t => t.targetPanel = one);
        UITabOption c2 = RadioFixtures.Option<UITabOption>("tab c2", bar, t => { t.targetPanel = three; t.startShown = false; }, x: 4);
        Check.True(c1.IsOn && !c2.IsOn, "c1 starts on, c2 off");
        Check.True(navigator.ActivePanel == one && !one.TransitionRunning && !three.TransitionRunning, "nothing moved at start");
        c2.IsOn = true;
        Check.False(c1.IsOn, "c1 went off");
        Check.True(one.TransitionAt(HideBack).IsRunning, "its current panel hid");
        Check.True(navigator.ActivePanel == three && three.TransitionAt(ShowForward).IsRunning, "c2's panel shows");
        navigator.ShowPanelImmediate(two);
        c1.IsOn = true;
        Check.False(three.TransitionRunning, "c2's panel, no longer current, is left alone");
        Check.True(navigator.ActivePanel == one && two.TransitionAt(HideForward).IsRunning, "c1's panel shows");
        yield return PanelFixtures.FramesToEnd;

        // Without a panel only the value changes, with or without navigator.
        navigator.ShowPanelImmediate(two);
        Transform lone = RadioFixtures.Parent("bar d");
        UITabOption d1 = RadioFixtures.Option<UITabOption>("tab d1", lone, t => { t.navigator = navigator; t.togglesPanel = true; });
        UITabOption d2 = RadioFixtures.Option<UITabOption>("tab d2", lone, x: 4);
        RadioFixtures.Send(d1, POINTER_INFO.EVENT.Tap);
        Check.True(d1.IsOn && !d2.IsOn, "d1 chosen");
        d1.IsOn = false;
        d2.IsOn = true;
        RadioFixtures.Send(d1, POINTER_INFO.EVENT.Tap);
        Check.True(d1.IsOn && !d2.IsOn, "d1 again");
        Check.True(navigator.ActivePanel == two && !two.TransitionRunning, "the navigator was left alone");
    }
}
