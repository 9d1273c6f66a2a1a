using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// The panel navigator over panels of sort orders 1, 3, 3 and 5: directions,
// the history, moving by order with and without wrapping, the counted
// transitions, registration, the global instance and its start-up routine.
public class PanelNavigatorTests
{
    private static Dictionary<string, TestPanel> panels;

    private static UIPanelNavigator Make(string start = null)
    {
        PanelFixtures.Reset();
        UIPanelNavigator navigator = PanelFixtures.Navigator(out panels);
        if (start != null)
            navigator.startPanel = panels[start];
        return navigator;
    }

    [Test]
    public IEnumerator TheAutomaticDirectionFollowsTheSortOrders()
    {
        // from, to, the modes played
        string[][] table = {
            new[] { "P3a", "P1", "P3a:3 P1:1" },
            new[] { "P3a", "P3b", "P3a:2 P3b:0" },
            new[] { "P3a", "P5", "P3a:2 P5:0" },
            new[] { null, "P3a", "P3a:0" },
        };
        foreach (string[] row in table)
        {
            UIPanelNavigator navigator = Make(row[0]);
            string what = (row[0] ?? "none") + " to " + row[1] + ": ";
            navigator.ShowPanel(panels[row[1]]);
            Check.Equal(row[2], TestPanel.Plays, what + "modes");
            Check.Equal(row[0] == null ? 1 : 2, navigator.TransitioningPanels, what + "transitions counted");
            Check.Equal(row[1], PanelFixtures.Name(navigator.ActivePanel), what + "current");
            for (int i = 0; i < PanelFixtures.FramesToEnd; ++i)
                yield return 1;
            Check.Equal(0, navigator.TransitioningPanels, what + "all ended");
            PanelFixtures.Destroy(navigator);
        }
    }

    [Test]
    public void GoingBackThroughTheHistory()
    {
        UIPanelNavigator navigator = Make("P1");
        navigator.ShowPanel(panels["P3a"]);
        navigator.ShowPanel(panels["P5"]);
        TestPanel.plays.Clear();

        Check.True(navigator.GoBack(), "back to P3a, further back possible");
        Check.Equal("P5:3 P3a:1", TestPanel.Plays, "back to P3a");
        Check.False(navigator.GoBack(), "back to P1, the first");
        Check.Equal("P1", PanelFixtures.Name(navigator.ActivePanel), "P1 current");
        TestPanel.plays.Clear();
        Check.False(navigator.GoBack(), "a third: nowhere to go");
        Check.Equal("", TestPanel.Plays, "nothing played");
        Check.Equal("P1", PanelFixtures.History(navigator), "the history unchanged");

        navigator.emptyAtEnds = true;
        Check.False(navigator.GoBack(), "past the start");
        Check.Equal("P1:3", TestPanel.Plays, "P1 hidden backwards");
        Check.Equal("none", PanelFixtures.Name(navigator.ActivePanel), "none current");
        Check.Equal("P1 -", PanelFixtures.History(navigator), "a null entry");
        TestPanel.plays.Clear();
        Check.False(navigator.GoBack(), "a fourth");
        Check.Equal("P1:1", TestPanel.Plays, "P1 shown backwards");
        Check.Equal("P1", PanelFixtures.History(navigator), "the null entry went");
        PanelFixtures.Destroy(navigator);
    }

    [Test]
    public void MovingByOrderWrappingAndEmptyEnds()
    {
        // By order, no wrapping, at the first panel.
        UIPanelNavigator navigator = Make("P1");
        navigator.backByOrder = true;
        navigator.ShowPanel(panels["P1"]);
        Check.False(navigator.GoBack(), "by order at the first");
        Check.Equal("", TestPanel.Plays, "nothing played");
        navigator.emptyAtEnds = true;
        Check.False(navigator.GoBack(), "with empty ends");
        Check.Equal("P1:3", TestPanel.Plays, "the first hidden backwards");
        Check.Equal("none", PanelFixtures.Name(navigator.ActivePanel), "none current");
        Check.Equal("P1", PanelFixtures.History(navigator), "nothing recorded");
        PanelFixtures.Destroy(navigator);

        // Wrapping both ways; by order is forced on.
        navigator = Make("P5");
        navigator.wrapAround = true;
        Check.True(navigator.ShowNextPanel(), "wrapped to the first");
        Check.Equal("P5:2 P1:0", TestPanel.Plays, "from the last to the first");
        TestPanel.plays.Clear();
        Check.True(navigator.GoBack(), "wrapped back");
        Check.Equal("P1:3 P5:1", TestPanel.Plays, "from the first back to the last");
        Check.Equal("P5 P1", PanelFixtures.History(navigator), "going back by order leaves the history");
        PanelFixtures.Destroy(navigator);

        // Empty ends, moving on.
        navigator = Make("P5");
        navigator.emptyAtEnds = true;
        Check.False(navigator.ShowNextPanel(), "at the last");
        Check.Equal("P5:2", TestPanel.Plays, "the last hidden");
        Check.Equal("none", PanelFixtures.Name(navigator.ActivePanel), "none current");
        Check.Equal("P5 -", PanelFixtures.History(navigator), "a null entry");
        TestPanel.plays.Clear();
        Check.True(navigator.ShowNextPanel(), "on to the first, more to come");
        Check.Equal("P1:0", TestPanel.Plays, "the first shown");
        Check.True(navigator.ShowNextPanel(), "on by one");
        Check.True(ReferenceEquals(navigator.panelList[1], navigator.ActivePanel), "the second in sort order");
        PanelFixtures.Destroy(navigator);
    }

    [Test]
    public void ShowingLookupsRegistrationAndTheGlobalInstance()
    {
        UIPanelNavigator navigator = Make("P3a");
        Check.True(ReferenceEquals(navigator, UIPanelNavigator.Instance), "the first navigator is the global one");
        navigator.ShowPanel(panels["P3a"]);
        Check.Equal("", TestPanel.Plays, "the current panel: nothing played");
        Check.Equal("P3a", PanelFixtures.History(navigator), "nor recorded");
        Check.Equal("1 3 3 5", string.Join(" ", navigator.panelList.ConvertAll(p => p.sortOrder.ToString()).ToArray()),
                    "sorted");

        ExpectLog.Entry(LogSeverity.Warning, SpriteUIConstants.NoPanelOfSortOrderWarning + "7");
        navigator.ShowPanel(7);
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.NullPanelError, "ShowPanelInDirection"));
        navigator.ShowPanelInDirection(null, 0);
        ExpectLog.Entry(LogSeverity.Error, string.Format(SpriteUIConstants.NullPanelError, "ShowPanelImmediate"));
        navigator.ShowPanelImmediate((UIPanelBase)null, 1);
        navigator.ShowPanel("no such panel");
        Check.Equal("", TestPanel.Plays, "no panel: nothing played");
        Check.Equal("P3a", PanelFixtures.Name(navigator.ActivePanel) + PanelFixtures.History(navigator).Replace("P3a", ""),
                    "nothing changed");

        navigator.RemoveMember(panels["P3a"].gameObject);
        Check.False(navigator.panelList.Contains(panels["P3a"]), "removed from the list");
        Check.True(panels["P3a"].Group == null, "it left the navigator");
        Check.Equal("P3a", PanelFixtures.Name(navigator.ActivePanel), "still current");
        Check.Equal("P3a", PanelFixtures.History(navigator), "still in the history");
        navigator.AddMember(panels["P3a"].gameObject);
        navigator.AddMember(panels["P3a"].gameObject);
        Check.Equal(4, navigator.panelList.Count, "back, once");

        navigator.ShowPanelImmediate("p5");
        Check.Equal("P3a:2 P5:0", TestPanel.Plays, "by name, ignoring case");
        Check.False(panels["P3a"].TransitionRunning || panels["P5"].TransitionRunning, "both completed at once");
        Check.Equal(0, navigator.TransitioningPanels, "their ends counted");
        navigator.HideCurrentPanelImmediate();
        Check.Equal("P3a:2 P5:0 P5:3", TestPanel.Plays, "hidden backwards");
        Check.Equal("P3a P5 -", PanelFixtures.History(navigator), "a null entry");
        navigator.HideCurrentPanel(0);
        Check.Equal("P3a P5 -", PanelFixtures.History(navigator), "no second null entry");

        // A panel inside a panel of the navigator joins the inner container only.
        TestPanel inner = PanelFixtures.Panel("inner", 9, panels["P1"].transform);
        Check.False(inner.AskToJoinGroup(navigator), "the navigator is not the nearest container");
        Check.True(inner.AskToJoinGroup(panels["P1"]), "the enclosing panel is");
        Check.True(ReferenceEquals(panels["P1"], inner.Group), "it holds the enclosing panel");

        UIPanelNavigator second = UIPanelNavigator.Create("second", Vector3.zero);
        PanelFixtures.Destroy(second);
        Check.True(ReferenceEquals(navigator, UIPanelNavigator.Instance), "a second one going leaves the global one");
        PanelFixtures.Destroy(navigator);
        Check.True(UIPanelNavigator.Instance == null, "the global one going clears it");
    }

    [Test]
    public IEnumerator HiddenPanelsAreSwitchedOffAndOnAgain()
    {
        UIPanelNavigator navigator = Make("P1");
        navigator.deactivateHiddenPanels = true;
        panels["P5"].gameObject.active = false;
        for (int i = 0; i < 3; ++i)
            yield return 1;
        foreach (string name in new[] { "P3a", "P3b", "P5" })
            Check.False(panels[name].gameObject.active, name + " off after start-up");
        Check.True(panels["P1"].gameObject.active, "the start panel on");
        TestPanel.plays.Clear();
        TestPanel.starts.Clear();

        navigator.ShowPanel(panels["P5"]);
        Check.True(panels["P5"].gameObject.active, "switched on");
        Check.Equal("P5 (off)", string.Join(" ", TestPanel.starts.ToArray()), "and started while still off");
        Check.Equal("P1:2 P5:0", TestPanel.Plays, "then shown");

        panels["P3b"].gameObject.SetActiveRecursively(true);
        TestPanel.starts.Clear();
        navigator.ShowPanel(panels["P3b"]);
        Check.Equal("", string.Join(" ", TestPanel.starts.ToArray()), "a panel that is on is shown without that step");
        navigator.DeactivateOtherPanels();
        Check.False(panels["P1"].gameObject.active || panels["P5"].gameObject.active, "the others switched off");
        Check.True(panels["P3b"].gameObject.active, "the current one left on");
        PanelFixtures.Destroy(navigator);
    }

    [Test]
    public IEnumerator TheStartUpRoutineRunsOnceAndItsPassAFrameLater()
    {
        // Started by an operation before the engine's start-up.
        UIPanelNavigator navigator = Make("P1");
        navigator.deactivateHiddenPanels = true;
        navigator.ShowPanel(panels["P3a"]);
        Check.True(navigator.Initialised, "initialised inside the operation");
        Check.Equal("P1 P3a", PanelFixtures.History(navigator), "the start panel, then the shown one");
        Check.True(panels["P3b"].gameObject.active, "no pass yet");
        yield return 1;
        Check.False(panels["P3b"].gameObject.active || panels["P5"].gameObject.active, "the pass a frame later");
        Check.True(panels["P1"].gameObject.active && panels["P3a"].gameObject.active, "sparing the start and current");
        panels["P3b"].gameObject.active = true;
        for (int i = 0; i < 3; ++i)
            yield return 1;
        Check.True(panels["P3b"].gameObject.active, "the engine's start-up ended at once: no second pass");
        Check.Equal("P1 P3a", PanelFixtures.History(navigator), "nor a second start panel");
        PanelFixtures.Destroy(navigator);

        // No start panel: nothing current until a show between the step and the pass.
        navigator = Make();
        navigator.deactivateHiddenPanels = true;
        yield return 1;
        Check.True(navigator.Initialised, "the engine started it");
        Check.Equal("none", PanelFixtures.Name(navigator.ActivePanel), "none current");
        Check.Equal("", PanelFixtures.History(navigator), "the history empty");
        Check.True(panels["P1"].gameObject.active, "no pass yet");
        navigator.ShowPanel(panels["P3b"]);
        yield return 1;
        Check.True(panels["P3b"].gameObject.active, "the panel made current meanwhile spared");
        Check.False(panels["P1"].gameObject.active || panels["P3a"].gameObject.active || panels["P5"].gameObject.active,
                    "the others off");
        PanelFixtures.Destroy(navigator);

        // An inactive navigator: initialised by the operation without a coroutine error;
        // the pass a frame after its object is switched on.
        navigator = Make("P1");
        navigator.deactivateHiddenPanels = true;
        navigator.gameObject.active = false;
        navigator.ShowPanel(panels["P5"]);
        Check.True(navigator.Initialised, "initialised while off");
        Check.Equal("P5", PanelFixtures.Name(navigator.ActivePanel), "P5 current");
        for (int i = 0; i < 3; ++i)
            yield return 1;
        Check.True(panels["P3a"].gameObject.active, "no pass while the navigator is off");
        navigator.gameObject.active = true;
        yield return 1;
        Check.True(panels["P3a"].gameObject.active, "none as it is switched on");
        yield return 1;
        Check.False(panels["P3a"].gameObject.active || panels["P3b"].gameObject.active, "the pass a frame later");
        Check.True(panels["P1"].gameObject.active && panels["P5"].gameObject.active, "sparing the start and current");
        PanelFixtures.Destroy(navigator);

        // Going back does not start it.
        navigator = Make("P1");
        navigator.gameObject.active = false;
        Check.False(navigator.GoBack(), "nowhere to go");
        Check.False(navigator.Initialised, "not started");
        PanelFixtures.Destroy(navigator);
    }
}
