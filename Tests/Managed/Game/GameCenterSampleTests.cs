using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using VeltoEngine;
using VeltoTesting;

// The two event loggers, each beside its receiver on one object.
public class GameCenterLoggerTests
{
    [Test]
    public IEnumerator TheManagersLoggerWritesEveryEventWhileEnabledAndOnlyOnce()
    {
        GameCenterManager manager = GameCenterManagerTests.MakeManager("manager");
        GameCenterEventLogger logger = manager.gameObject.AddComponent<GameCenterEventLogger>();
        var log = new LogLines();
        log.Listen();

        GameCenterManagerTests.Post("retrieveScoresDidLoad", GameCenterPayloads.Scores);
        yield return 1;
        var expected = new List<string> { "retrieveScoresDidLoad" };
        foreach (GameCenterScore score in GameCenterScore.ListFromPayload(GameCenterPayloads.Scores))
            expected.Add(score.ToString());
        Check.Equal(String.Join(" | ", expected.ToArray()), log.Take(), "a list of three: its label and its records");

        GameCenterManagerTests.Post("reportScoreDidFail", "lb.total");
        GameCenterManagerTests.Post("playerDidAuthenticate", "Racer");
        yield return 1;
        Check.Equal("reportScoreDidFail: lb.total | playerDidAuthenticate", log.Take(),
                    "a text event's label and text, a bare event's label");

        GameCenterManagerTests.PostEveryMessage();
        yield return 1;
        Check.Equal(GameCenterManagerTests.EveryMessageLogLines, log.lines.Count,
                    "lines: " + String.Join(" | ", log.lines.ToArray()));
        string everything = log.Take();

        logger.enabled = false;
        GameCenterManagerTests.PostEveryMessage();
        yield return 1;
        Check.Equal("", log.Take(), "lines while disabled");

        logger.enabled = true;
        GameCenterManagerTests.PostEveryMessage();
        yield return 1;
        Check.Equal(everything, log.Take(), "lines once enabled again");
    }

    [Test]
    public IEnumerator TheRelaysLoggerWritesEveryEventWhileEnabled()
    {
        var relay = new GameObject("relay").AddComponent<GameCenterStringEventRelay>();
        GameCenterRelayEventLogger logger = relay.gameObject.AddComponent<GameCenterRelayEventLogger>();
        var log = new LogLines();
        log.Listen();

        GameCenterRelayTests.PostEveryMessage("x");
        yield return 1;
        Check.Equal(13, log.lines.Count, "lines: " + String.Join(" | ", log.lines.ToArray()));
        for (int n = 1; n <= 13; ++n)
            Check.Equal(RelayEventNotes.kCarriesText[n - 1], log.lines[n - 1].EndsWith("x"),
                        "the text in line " + n + ": " + log.lines[n - 1]);
        string everything = log.Take();

        logger.enabled = false;
        GameCenterRelayTests.PostEveryMessage("x");
        yield return 1;
        Check.Equal("", log.Take(), "lines while disabled");

        logger.enabled = true;
        GameCenterRelayTests.PostEveryMessage("x");
        yield return 1;
        Check.Equal(everything, log.Take(), "lines once enabled again");
    }
}

// The test panel: its rectangles, and its buttons pressed through the GUI
// pass with touches, against the runner's game-center bridge.
public class GameCenterDemoGUITests
{
    private const string Configuration =
        "player\tG:42\tRacer\t0\n" + "leaderboard\tlb.total\tTotal\n" +
        "achievement\tfirst-finish\tFirst\tDone\tFinish a level\t10\t0\n";

    // Screen size, column, button; the rectangle's x, y, width, height.
    private static readonly int[][] kRectangles = {
        new[] { 959, 640, 1, 1, 5, 5, 160, 40 },
        new[] { 959, 640, 1, 7, 5, 305, 160, 40 },
        new[] { 959, 640, 2, 1, 794, 5, 160, 40 },
        new[] { 959, 640, 2, 3, 794, 105, 160, 40 },
        new[] { 959, 959, 2, 2, 794, 55, 160, 40 },
        new[] { 960, 640, 1, 1, 5, 5, 320, 80 },
        new[] { 960, 640, 1, 7, 5, 545, 320, 80 },
        new[] { 960, 640, 2, 2, 635, 95, 320, 80 },
        new[] { 640, 960, 2, 1, 315, 5, 320, 80 },
        new[] { 640, 960, 1, 4, 5, 275, 320, 80 },
    };

    [Test]
    public void ButtonsGrowOnAScreenWithASideOf960AndStackInTwoColumns()
    {
        foreach (int[] row in kRectangles)
        {
            Rect rect = GameCenterDemoGUI.ButtonRect(row[0], row[1], row[2], row[3]);
            Check.Equal(new Rect(row[4], row[5], row[6], row[7]), rect,
                        row[0] + "x" + row[1] + " column " + row[2] + " button " + row[3]);
        }
    }

    // A tap in the middle of the button, down in one frame and up in the next.
    private static IEnumerable Press(int column, int button)
    {
        Rect rect = GameCenterDemoGUI.ButtonRect(Screen.width, Screen.height, column, button);
        float x = rect.x + rect.width / 2, y = rect.y + rect.height / 2;
        TestCalls.FeedTouch(1, 0, x, y, 1);
        yield return 1;
        TestCalls.FeedTouch(1, 3, x, y, 1);
        yield return 1;
    }

    // The bridge runs what was asked; a few frames deliver its answers.
    private static IEnumerable Answers()
    {
        GameCenterTestCalls.Drain();
        yield return 2;
    }

    private static int NumberAfter(string prefix, string text, string end)
    {
        int start = text.IndexOf(prefix, StringComparison.Ordinal);
        Check.True(start >= 0, "\"" + prefix + "\" in " + text);
        start += prefix.Length;
        int stop = text.IndexOf(end, start, StringComparison.Ordinal);
        return int.Parse(text.Substring(start, stop - start), CultureInfo.InvariantCulture);
    }

    private static int DrawWithSeed(uint seed, int min, int max)
    {
        ApplicationTestCalls.SeedScriptRandom(seed);
        return VeltoEngine.Random.Range(min, max);
    }

    // Seeds the script generator so that its next Random.Range(min, max)
    // differs from a draw with either bound moved by one, and returns it.
    private static int SeedTellingApart(int min, int max)
    {
        for (uint seed = 1; seed <= 100; ++seed)
        {
            int draw = DrawWithSeed(seed, min, max);
            if (draw != DrawWithSeed(seed, min - 1, max) && draw != DrawWithSeed(seed, min + 1, max) &&
                draw != DrawWithSeed(seed, min, max - 1) && draw != DrawWithSeed(seed, min, max + 1))
            {
                ApplicationTestCalls.SeedScriptRandom(seed);
                return draw;
            }
        }
        Check.Fail("no seed tells the bounds " + min + " and " + max + " from their neighbours");
        return 0;
    }

    [Test]
    public IEnumerator TheButtonsCallTheBindingWithTheLoadedLeaderboardsAndDescriptions()
    {
        GameCenterTestCalls.ResetBridge(Configuration, false);
        GameCenterManager manager = GameCenterManagerTests.MakeManager("manager");
        manager.gameObject.AddComponent<GameCenterDemoGUI>();
        var achievements = new List<GameCenterAchievement>();
        GameCenterListHandler<GameCenterAchievement> onAchievements = list => achievements = list;
        GameCenterManager.OnAchievementsDidLoad += onAchievements;
        var log = new LogLines();
        log.Listen();
        yield return 1;
        try
        {
            foreach (object frame in Press(2, 3))
                yield return frame;
            Check.Equal(0L, GameCenterTestCalls.CallCount(), "calls of button 3 before the titles");
            Check.Equal("", log.Take(), "lines of button 3 before the titles");
            ExpectLog.Entry(LogSeverity.Warning, GameCenterDemoGUI.LeaderboardsFirstWarning);
            foreach (object frame in Press(2, 5))
                yield return frame;
            Check.Equal(0L, GameCenterTestCalls.CallCount(), "calls of button 5 before the titles");
            Check.Equal(GameCenterDemoGUI.LeaderboardsFirstWarning, log.Take(), "button 5 before the titles");

            foreach (object frame in Press(1, 1))
                yield return frame;
            foreach (object frame in Press(2, 2))
                yield return frame;
            foreach (object frame in Answers())
                yield return frame;
            Check.True(GameCenterBinding.IsPlayerAuthenticated(), "signed in by column 1, button 1");
            // The score drawn from the engine's generator, seeded so that the
            // draw tells its bounds from their neighbours.
            int score = SeedTellingApart(1, 99999);
            foreach (object frame in Press(2, 3))
                yield return frame;
            foreach (object frame in Answers())
                yield return frame;
            string store = GameCenterTestCalls.ReadScoreStore();
            Check.Equal(score, NumberAfter("score\tlb.total\tG:42\t", store, "\t"), "the score reported: " + store);

            foreach (object frame in Press(1, 2))
                yield return frame;
            foreach (object frame in Answers())
                yield return frame;
            int percent = SeedTellingApart(2, 60);
            log.Take();
            foreach (object frame in Press(1, 4))
                yield return frame;
            Check.Equal(percent, NumberAfter("first-finish at ", log.Take(), "%"), "the percentage logged");
            foreach (object frame in Press(1, 3))
                yield return frame;
            foreach (object frame in Answers())
                yield return frame;
            Check.Equal(1, achievements.Count, "achievements after column 1, button 3");
            Check.Equal("first-finish " + percent, achievements[0].identifier + " " + achievements[0].percentComplete,
                        "the reported progress");
        }
        finally
        {
            GameCenterManager.OnAchievementsDidLoad -= onAchievements;
        }
    }
}

// A level load keeps the receivers: the panel's column 1, button 7 loads its
// other scene, after which the objects named as the receivers still exist
// and still take messages. A process of its own: the load replaces the scene.
public class GameCenterAcrossALevelLoad
{
    [Test]
    public IEnumerator TheReceiversOutliveTheScenesTheyCameFrom()
    {
        GameCenterManager manager = GameCenterManagerTests.MakeManager("manager");
        manager.gameObject.AddComponent<GameCenterDemoGUI>();
        new GameObject("relay").AddComponent<GameCenterStringEventRelay>();
        var dropped = new GameObject("dropped");
        var notes = new ManagerEventNotes();
        var relayNotes = new RelayEventNotes();
        notes.Subscribe();
        relayNotes.Subscribe();
        try
        {
            yield return 1;
            Rect rect = GameCenterDemoGUI.ButtonRect(Screen.width, Screen.height, 1, 7);
            TestCalls.FeedTouch(1, 0, rect.x + 1, rect.y + 1, 1);
            yield return 1;
            TestCalls.FeedTouch(1, 3, rect.x + 1, rect.y + 1, 1);
            for (int frame = 0; frame < 5000 && Application.loadedLevelName != GameCenterDemoGUI.OtherScene; ++frame)
                yield return 1;
            Check.Equal(GameCenterDemoGUI.OtherScene, Application.loadedLevelName, "the scene loaded");
            Check.True(dropped == null, "the first scene's other object is gone");
            Check.True(GameObject.Find(GameCenterManagerTests.Receiver) != null, "the manager's object");
            Check.True(GameObject.Find(GameCenterRelayTests.Receiver) != null, "the relay's object");
            GameCenterManagerTests.Post("reportScoreDidFinish", "lb.total");
            TestCalls.PostNativeMessage(GameCenterRelayTests.Receiver, "relay9", "after the load");
            yield return 1;
            Check.Equal("OnReportScoreDidFinish(lb.total)", String.Join(" ", notes.heard.ToArray()));
            Check.Equal("OnRelay9(after the load)", String.Join(" ", relayNotes.heard.ToArray()));
        }
        finally
        {
            notes.Unsubscribe();
            relayNotes.Unsubscribe();
        }
    }
}
