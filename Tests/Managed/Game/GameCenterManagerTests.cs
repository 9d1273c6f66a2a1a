using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// One handler on each of the manager's 21 events, noting every raise as
// "Event(text)", "Event()" or "Event[count Record]".
public class ManagerEventNotes
{
    public readonly List<string> heard = new List<string>();

    void Text(string name, string text) { heard.Add(name + "(" + (text ?? "null") + ")"); }
    void Bare(string name) { heard.Add(name + "()"); }
    void Records<T>(string name, List<T> list) { heard.Add(name + "[" + list.Count + " " + typeof(T).Name + "]"); }

    void LoadPlayerDataDidFail(string t) { Text("OnLoadPlayerDataDidFail", t); }
    void LoadPlayerDataDidLoad(List<GameCenterPlayer> l) { Records("OnLoadPlayerDataDidLoad", l); }
    void PlayerDidAuthenticate() { Bare("OnPlayerDidAuthenticate"); }
    void PlayerAuthenticationFailed(string t) { Text("OnPlayerAuthenticationFailed", t); }
    void PlayerDidLogOut() { Bare("OnPlayerDidLogOut"); }
    void LoadCategoryTitlesDidFail(string t) { Text("OnLoadCategoryTitlesDidFail", t); }
    void CategoriesDidLoad(List<GameCenterLeaderboard> l) { Records("OnCategoriesDidLoad", l); }
    void ReportScoreDidFail(string t) { Text("OnReportScoreDidFail", t); }
    void ReportScoreDidFinish(string t) { Text("OnReportScoreDidFinish", t); }
    void RetrieveScoresDidFail(string t) { Text("OnRetrieveScoresDidFail", t); }
    void RetrieveScoresDidLoad(List<GameCenterScore> l) { Records("OnRetrieveScoresDidLoad", l); }
    void RetrieveScoresForPlayerIdDidFail(string t) { Text("OnRetrieveScoresForPlayerIdDidFail", t); }
    void RetrieveScoresForPlayerIdDidLoad(List<GameCenterScore> l) { Records("OnRetrieveScoresForPlayerIdDidLoad", l); }
    void ReportAchievementDidFail(string t) { Text("OnReportAchievementDidFail", t); }
    void ReportAchievementDidFinish(string t) { Text("OnReportAchievementDidFinish", t); }
    void LoadAchievementsDidFail(string t) { Text("OnLoadAchievementsDidFail", t); }
    void AchievementsDidLoad(List<GameCenterAchievement> l) { Records("OnAchievementsDidLoad", l); }
    void ResetAchievementsDidFail(string t) { Text("OnResetAchievementsDidFail", t); }
    void ResetAchievementsDidFinish() { Bare("OnResetAchievementsDidFinish"); }
    void RetrieveAchievementsMetaDataDidFail(string t) { Text("OnRetrieveAchievementsMetaDataDidFail", t); }
    void AchievementMetadataDidLoad(List<GameCenterAchievementMetadata> l)
    {
        Records("OnAchievementMetadataDidLoad", l);
    }

    public void Subscribe()
    {
        GameCenterManager.OnLoadPlayerDataDidFail += LoadPlayerDataDidFail;
        GameCenterManager.OnLoadPlayerDataDidLoad += LoadPlayerDataDidLoad;
        GameCenterManager.OnPlayerDidAuthenticate += PlayerDidAuthenticate;
        GameCenterManager.OnPlayerAuthenticationFailed += PlayerAuthenticationFailed;
        GameCenterManager.OnPlayerDidLogOut += PlayerDidLogOut;
        GameCenterManager.OnLoadCategoryTitlesDidFail += LoadCategoryTitlesDidFail;
        GameCenterManager.OnCategoriesDidLoad += CategoriesDidLoad;
        GameCenterManager.OnReportScoreDidFail += ReportScoreDidFail;
        GameCenterManager.OnReportScoreDidFinish += ReportScoreDidFinish;
        GameCenterManager.OnRetrieveScoresDidFail += RetrieveScoresDidFail;
        GameCenterManager.OnRetrieveScoresDidLoad += RetrieveScoresDidLoad;
        GameCenterManager.OnRetrieveScoresForPlayerIdDidFail += RetrieveScoresForPlayerIdDidFail;
        GameCenterManager.OnRetrieveScoresForPlayerIdDidLoad += RetrieveScoresForPlayerIdDidLoad;
        GameCenterManager.OnReportAchievementDidFail += ReportAchievementDidFail;
        GameCenterManager.OnReportAchievementDidFinish += ReportAchievementDidFinish;
        GameCenterManager.OnLoadAchievementsDidFail += LoadAchievementsDidFail;
        GameCenterManager.OnAchievementsDidLoad += AchievementsDidLoad;
        GameCenterManager.OnResetAchievementsDidFail += ResetAchievementsDidFail;
        GameCenterManager.OnResetAchievementsDidFinish += ResetAchievementsDidFinish;
        GameCenterManager.OnRetrieveAchievementsMetaDataDidFail += RetrieveAchievementsMetaDataDidFail;
        GameCenterManager.OnAchievementMetadataDidLoad += AchievementMetadataDidLoad;
    }

    public void Unsubscribe()
    {
        GameCenterManager.OnLoadPlayerDataDidFail -= LoadPlayerDataDidFail;
        GameCenterManager.OnLoadPlayerDataDidLoad -= LoadPlayerDataDidLoad;
        GameCenterManager.OnPlayerDidAuthenticate -= PlayerDidAuthenticate;
        GameCenterManager.OnPlayerAuthenticationFailed -= PlayerAuthenticationFailed;
        GameCenterManager.OnPlayerDidLogOut -= PlayerDidLogOut;
        GameCenterManager.OnLoadCategoryTitlesDidFail -= LoadCategoryTitlesDidFail;
        GameCenterManager.OnCategoriesDidLoad -= CategoriesDidLoad;
        GameCenterManager.OnReportScoreDidFail -= ReportScoreDidFail;
        GameCenterManager.OnReportScoreDidFinish -= ReportScoreDidFinish;
        GameCenterManager.OnRetrieveScoresDidFail -= RetrieveScoresDidFail;
        GameCenterManager.OnRetrieveScoresDidLoad -= RetrieveScoresDidLoad;
        GameCenterManager.OnRetrieveScoresForPlayerIdDidFail -= RetrieveScoresForPlayerIdDidFail;
        GameCenterManager.OnRetrieveScoresForPlayerIdDidLoad -= RetrieveScoresForPlayerIdDidLoad;
        GameCenterManager.OnReportAchievementDidFail -= ReportAchievementDidFail;
        GameCenterManager.OnReportAchievementDidFinish -= ReportAchievementDidFinish;
        GameCenterManager.OnLoadAchievementsDidFail -= LoadAchievementsDidFail;
        GameCenterManager.OnAchievementsDidLoad -= AchievementsDidLoad;
        GameCenterManager.OnResetAchievementsDidFail -= ResetAchievementsDidFail;
        GameCenterManager.OnResetAchievementsDidFinish -= ResetAchievementsDidFinish;
        GameCenterManager.OnRetrieveAchievementsMetaDataDidFail -= RetrieveAchievementsMetaDataDidFail;
        GameCenterManager.OnAchievementMetadataDidLoad -= AchievementMetadataDidLoad;
    }
}

// Log entries of Log severity, heard through the script log callback.
public class LogLines
{
    public readonly List<string> lines = new List<string>();

    public void Listen()
    {
        Application.RegisterLogCallback(Hear);
    }

    void Hear(string text, string stackTrace, LogType type)
    {
        lines.Add(text);
    }

    public string Take()
    {
        string joined = String.Join(" | ", lines.ToArray());
        lines.Clear();
        return joined;
    }
}

// Payloads as the bridge sends them.
public static class GameCenterPayloads
{
    public const string Players = "[{\"alias\":\"Ann\",\"isFriend\":true,\"playerId\":\"a\"}," +
                                  "{\"playerId\":\"b\",\"alias\":\"Bob\",\"isFriend\":false}]";
    public const string Leaderboards = "{\"Total\":\"lb.total\"}";
    public const string Scores =
        "[{\"category\":\"lb.total\",\"date\":1700000000.5,\"formattedValue\":\"1234\",\"playerId\":\"G:42\"," +
        "\"rank\":1,\"value\":1234,\"alias\":\"Racer\",\"isFriend\":false}," +
        "{\"category\":\"\",\"date\":1700000001,\"formattedValue\":\"99\",\"playerId\":\"a\"," +
        "\"rank\":2,\"value\":99,\"alias\":\"Ann\",\"isFriend\":true}," +
        "{\"category\":\"lb.total\",\"date\":0,\"formattedValue\":\"5\",\"playerId\":\"b\"," +
        "\"rank\":3,\"value\":5,\"alias\":\"Bob\",\"isFriend\":true}]";
    public const string OneScore =
        "[{\"category\":\"lb.total\",\"date\":1700000000,\"formattedValue\":\"7\",\"playerId\":\"G:42\"," +
        "\"rank\":1,\"value\":7,\"alias\":\"Racer\",\"isFriend\":false}]";
    public const string Achievements =
        "[{\"identifier\":\"first-finish\",\"completed\":true,\"hidden\":false,\"lastReportedDate\":1700000000.25," +
        "\"percentComplete\":100}]";
    public const string Descriptions =
        "[{\"achievedDescription\":\"Done\",\"identifier\":\"first-finish\",\"hidden\":false,\"maximumPoints\":10," +
        "\"title\":\"First\",\"unachievedDescription\":\"Finish a level\"}," +
        "{\"achievedDescription\":\"Flipped\",\"identifier\":\"flip\",\"hidden\":true,\"maximumPoints\":5," +
        "\"title\":\"Flip\",\"unachievedDescription\":\"Flip the bike\"}]";
    // A score whose value has a fraction: the score records refuse it.
    public const string BrokenScores =
        "[{\"category\":\"lb.total\",\"date\":0,\"formattedValue\":\"1.5\",\"playerId\":\"G:42\"," +
        "\"rank\":1,\"value\":1.5,\"alias\":\"Racer\",\"isFriend\":false}]";
}

public class GameCenterManagerTests
{
    public const string Receiver = "GameCenterManager";

    public static GameCenterManager MakeManager(string name)
    {
        return new GameObject(name).AddComponent<GameCenterManager>();
    }

    public static void Post(string method, string text)
    {
        TestCalls.PostNativeMessage(Receiver, method, text);
    }

    // Every receiver with a valid payload, in one frame; categoriesDidLoad
    // also with an empty object.
    private static readonly string[][] kMessages = {
        new[] { "loadPlayerDataDidFail", "No network: \u00fcber \"quoted\"",
                "OnLoadPlayerDataDidFail(No network: \u00fcber \"quoted\")" },
        new[] { "loadPlayerDataDidLoad", GameCenterPayloads.Players, "OnLoadPlayerDataDidLoad[2 GameCenterPlayer]" },
        new[] { "playerDidAuthenticate", "Racer", "OnPlayerDidAuthenticate()" },
        new[] { "playerAuthenticationFailed", "Cancelled", "OnPlayerAuthenticationFailed(Cancelled)" },
        new[] { "playerDidLogOut", "", "OnPlayerDidLogOut()" },
        new[] { "loadCategoryTitlesDidFail", "Titles failed", "OnLoadCategoryTitlesDidFail(Titles failed)" },
        new[] { "categoriesDidLoad", GameCenterPayloads.Leaderboards, "OnCategoriesDidLoad[1 GameCenterLeaderboard]" },
        new[] { "categoriesDidLoad", "{}", "OnCategoriesDidLoad[0 GameCenterLeaderboard]" },
        new[] { "reportScoreDidFail", "lb.total", "OnReportScoreDidFail(lb.total)" },
        new[] { "reportScoreDidFinish", "lb.weekly", "OnReportScoreDidFinish(lb.weekly)" },
        new[] { "retrieveScoresDidFail", "Scores failed", "OnRetrieveScoresDidFail(Scores failed)" },
        new[] { "retrieveScoresDidLoad", GameCenterPayloads.Scores, "OnRetrieveScoresDidLoad[3 GameCenterScore]" },
        new[] { "retrieveScoresForPlayerIdDidFail", "", "OnRetrieveScoresForPlayerIdDidFail()" },
        new[] { "retrieveScoresForPlayerIdDidLoad", GameCenterPayloads.OneScore,
                "OnRetrieveScoresForPlayerIdDidLoad[1 GameCenterScore]" },
        new[] { "reportAchievementDidFail", "Report failed", "OnReportAchievementDidFail(Report failed)" },
        new[] { "reportAchievementDidFinish", "first-finish", "OnReportAchievementDidFinish(first-finish)" },
        new[] { "loadAchievementsDidFail", "Load failed", "OnLoadAchievementsDidFail(Load failed)" },
        new[] { "achievementsDidLoad", GameCenterPayloads.Achievements,
                "OnAchievementsDidLoad[1 GameCenterAchievement]" },
        new[] { "resetAchievementsDidFail", "Reset failed", "OnResetAchievementsDidFail(Reset failed)" },
        new[] { "resetAchievementsDidFinish", "", "OnResetAchievementsDidFinish()" },
        new[] { "retrieveAchievementsMetaDataDidFail", "Metadata failed",
                "OnRetrieveAchievementsMetaDataDidFail(Metadata failed)" },
        new[] { "achievementMetadataDidLoad", GameCenterPayloads.Descriptions,
                "OnAchievementMetadataDidLoad[2 GameCenterAchievementMetadata]" },
        // An error text that looks like a payload stays text.
        new[] { "retrieveScoresDidFail", "[1.5]", "OnRetrieveScoresDidFail([1.5])" },
    };

    public static void PostEveryMessage()
    {
        foreach (string[] row in kMessages)
            Post(row[0], row[1]);
    }

    // The lines GameCenterEventLogger writes for PostEveryMessage, as a count.
    public static int EveryMessageLogLines
    {
        get
        {
            // One line per text or bare event, plus one per record of the
            // list events: 2 + 1 + 0 + 3 + 1 + 1 + 2.
            return kMessages.Length + 10;
        }
    }

    [Test]
    public IEnumerator EachMessageRaisesItsOwnEventOnceWithItsArgument()
    {
        GameCenterManager manager = MakeManager("named by its wake-up");
        Check.Equal(Receiver, manager.gameObject.name, "the object after the wake-up");
        var notes = new ManagerEventNotes();
        notes.Subscribe();
        try
        {
            PostEveryMessage();
            Check.Equal(0, notes.heard.Count, "raised before the frame delivered anything");
            yield return 1;
            var expected = new List<string>();
            foreach (string[] row in kMessages)
                expected.Add(row[2]);
            Check.Equal(String.Join("\n", expected.ToArray()), String.Join("\n", notes.heard.ToArray()));
        }
        finally
        {
            notes.Unsubscribe();
        }
    }

    // One text event's subscribers over a run of steps, each followed by one
    // message: what the raise called, in order.
    [Test]
    public IEnumerator SubscriptionsAppendRemoveTheMostRecentAndCountFromTheNextRaise()
    {
        var calls = new List<string>();
        GameCenterTextHandler a = t => calls.Add("A");
        GameCenterTextHandler b = t => calls.Add("B");
        GameCenterTextHandler neverAdded = t => calls.Add("C");
        GameCenterTextHandler late = t => calls.Add("E");
        bool lateAdded = false;
        GameCenterTextHandler adding = t =>
        {
            calls.Add("D");
            if (!lateAdded)
                GameCenterManager.OnReportScoreDidFinish += late;
            lateAdded = true;
        };
        GameCenterManager manager = MakeManager("first");
        var steps = new List<KeyValuePair<string, Action>> {
            new KeyValuePair<string, Action>("A B A", () =>
            {
                GameCenterManager.OnReportScoreDidFinish += a;
                GameCenterManager.OnReportScoreDidFinish += b;
                GameCenterManager.OnReportScoreDidFinish += a;
            }),
            new KeyValuePair<string, Action>("A B", () => GameCenterManager.OnReportScoreDidFinish -= a),
            new KeyValuePair<string, Action>("A B", () => GameCenterManager.OnReportScoreDidFinish -= neverAdded),
            new KeyValuePair<string, Action>("", () =>
            {
                GameCenterManager.OnReportScoreDidFinish -= b;
                GameCenterManager.OnReportScoreDidFinish -= a;
                GameCenterManager.OnReportScoreDidFinish -= a;
            }),
            new KeyValuePair<string, Action>("D", () => GameCenterManager.OnReportScoreDidFinish += adding),
            new KeyValuePair<string, Action>("D E", () => { }),
            new KeyValuePair<string, Action>("D E", () =>
            {
                VeltoEngine.Object.DestroyImmediate(manager.gameObject);
                MakeManager("second");
            }),
        };
        try
        {
            foreach (KeyValuePair<string, Action> step in steps)
            {
                step.Value();
                calls.Clear();
                Post("reportScoreDidFinish", "lb.total");
                yield return 1;
                Check.Equal(step.Key, String.Join(" ", calls.ToArray()), "after the step expecting " + step.Key);
            }
        }
        finally
        {
            GameCenterManager.OnReportScoreDidFinish -= adding;
            GameCenterManager.OnReportScoreDidFinish -= late;
        }
    }

    // One list per raise, shared by that raise's subscribers; a handler
    // subscribed twice gets each list twice.
    [Test]
    public IEnumerator EachRaiseHandsItsSubscribersOneNewList()
    {
        var twice = new List<List<GameCenterAchievement>>();
        var once = new List<List<GameCenterAchievement>>();
        GameCenterListHandler<GameCenterAchievement> twiceHandler = list => twice.Add(list);
        GameCenterListHandler<GameCenterAchievement> onceHandler = list => once.Add(list);
        MakeManager("lists");
        GameCenterManager.OnAchievementsDidLoad += twiceHandler;
        GameCenterManager.OnAchievementsDidLoad += onceHandler;
        GameCenterManager.OnAchievementsDidLoad += twiceHandler;
        try
        {
            Post("achievementsDidLoad", GameCenterPayloads.Achievements);
            Post("achievementsDidLoad", GameCenterPayloads.Achievements);
            yield return 1;
            Check.Equal(4, twice.Count, "lists to the handler subscribed twice");
            Check.Equal(2, once.Count, "lists to the other");
            Check.True(ReferenceEquals(twice[0], once[0]) && ReferenceEquals(twice[1], once[0]),
                       "one list in the first raise");
            Check.True(ReferenceEquals(twice[2], once[1]) && ReferenceEquals(twice[3], once[1]),
                       "one list in the second raise");
            Check.False(ReferenceEquals(once[0], once[1]), "the second raise's list is new");
            Check.Equal("first-finish", once[1][0].identifier);
        }
        finally
        {
            GameCenterManager.OnAchievementsDidLoad -= twiceHandler;
            GameCenterManager.OnAchievementsDidLoad -= twiceHandler;
            GameCenterManager.OnAchievementsDidLoad -= onceHandler;
        }
    }

    // Nobody listening to the score loads: a valid one is read and dropped
    // quietly, a broken one fails in its receiver all the same, is logged once
    // and costs the next message nothing.
    [Test]
    public IEnumerator ABrokenPayloadIsLoggedOnceAndTheNextMessageStillArrives()
    {
        MakeManager("scores");
        var log = new LogLines();
        log.Listen();
        var finished = new List<string>();
        GameCenterTextHandler onFinish = t => finished.Add(t);
        GameCenterManager.OnReportScoreDidFinish += onFinish;
        var loads = new List<string>();
        GameCenterListHandler<GameCenterScore> onScores = list => loads.Add(list.Count.ToString());
        try
        {
            Post("retrieveScoresDidLoad", GameCenterPayloads.Scores);
            yield return 1;
            Check.Equal("", log.Take(), "log entries of a valid load nobody hears");

            ExpectLog.Entry(LogSeverity.Exception, BrokenValueException);
            Post("retrieveScoresDidLoad", GameCenterPayloads.BrokenScores);
            Post("reportScoreDidFinish", "after the broken one");
            yield return 1;
            Check.Equal(BrokenValueException, log.Take(), "the one entry");
            Check.Equal("after the broken one", String.Join(" | ", finished.ToArray()), "the message after it");

            // With a subscriber the broken load still raises nothing.
            GameCenterManager.OnRetrieveScoresDidLoad += onScores;
            ExpectLog.Entry(LogSeverity.Exception, BrokenValueException);
            Post("retrieveScoresDidLoad", GameCenterPayloads.BrokenScores);
            Post("retrieveScoresDidLoad", GameCenterPayloads.OneScore);
            yield return 1;
            Check.Equal("1", String.Join(" | ", loads.ToArray()), "the loads raised");
        }
        finally
        {
            GameCenterManager.OnReportScoreDidFinish -= onFinish;
            GameCenterManager.OnRetrieveScoresDidLoad -= onScores;
        }
    }

    private const string BrokenValueException =
        "GameCenterRecordException: Game Center record: \"value\" holds 1.5, not a whole number from " +
        "-2147483648 to 2147483647";

    // Two managers: both objects carry the receiver's name and one of them
    // takes each message. The message nobody receives is reported on the
    // console by the delivery (the entry's expected lines).
    [Test]
    public IEnumerator OfTwoManagersOneTakesEachMessage()
    {
        GameCenterManager first = MakeManager("one");
        GameCenterManager second = MakeManager("two");
        Check.Equal(Receiver + " " + Receiver, first.gameObject.name + " " + second.gameObject.name);
        var notes = new ManagerEventNotes();
        notes.Subscribe();
        try
        {
            Post("playerDidLogOut", "");
            Post("retrieveMatchesBestScoresDidFail", "never received");
            Post("reportAchievementDidFinish", "flip");
            yield return 1;
            Check.Equal("OnPlayerDidLogOut() OnReportAchievementDidFinish(flip)",
                        String.Join(" ", notes.heard.ToArray()));
        }
        finally
        {
            notes.Unsubscribe();
        }
    }
}

// GameCenterStringEventRelay: its 13 events, each subscribed through its
// own accessors (a handler of the wrong type would be refused), noting
// "OnRelayN(text)" or "OnRelayN()".
public class RelayEventNotes
{
    public static readonly bool[] kCarriesText = { false, true, false, false, false, false, true, false, true, true,
                                                   true, true, true };

    public readonly List<string> heard = new List<string>();
    private readonly List<KeyValuePair<System.Reflection.EventInfo, Delegate>> m_Added =
        new List<KeyValuePair<System.Reflection.EventInfo, Delegate>>();

    public void Subscribe()
    {
        for (int n = 1; n <= kCarriesText.Length; ++n)
        {
            string name = "OnRelay" + n;
            System.Reflection.EventInfo info = typeof(GameCenterStringEventRelay).GetEvent(name);
            Delegate handler;
            if (kCarriesText[n - 1])
                handler = new GameCenterTextHandler(t => heard.Add(name + "(" + (t ?? "null") + ")"));
            else
                handler = new GameCenterHandler(() => heard.Add(name + "()"));
            info.AddEventHandler(null, handler);
            m_Added.Add(new KeyValuePair<System.Reflection.EventInfo, Delegate>(info, handler));
        }
    }

    public void Unsubscribe()
    {
        foreach (var added in m_Added)
            added.Key.RemoveEventHandler(null, added.Value);
        m_Added.Clear();
    }
}

public class GameCenterRelayTests
{
    public const string Receiver = "GameCenterStringEventRelay";

    public static void PostEveryMessage(string text)
    {
        for (int n = 1; n <= RelayEventNotes.kCarriesText.Length; ++n)
            TestCalls.PostNativeMessage(Receiver, "relay" + n, text);
    }

    [Test]
    public IEnumerator EachReceiverRaisesItsEventWithTheTextOrWithout()
    {
        var relay = new GameObject("relay").AddComponent<GameCenterStringEventRelay>();
        Check.Equal(Receiver, relay.gameObject.name, "the object after the wake-up");
        var log = new LogLines();
        log.Listen();
        PostEveryMessage("nobody listens");
        yield return 1;
        Check.Equal("", log.Take(), "log entries without subscribers");

        var notes = new RelayEventNotes();
        notes.Subscribe();
        try
        {
            foreach (string text in new[] { "", "t" })
            {
                notes.heard.Clear();
                PostEveryMessage(text);
                yield return 1;
                var expected = new List<string>();
                for (int n = 1; n <= RelayEventNotes.kCarriesText.Length; ++n)
                    expected.Add("OnRelay" + n + (RelayEventNotes.kCarriesText[n - 1] ? "(" + text + ")" : "()"));
                Check.Equal(String.Join(" ", expected.ToArray()), String.Join(" ", notes.heard.ToArray()),
                            "posted with \"" + text + "\"");
            }
        }
        finally
        {
            notes.Unsubscribe();
        }
    }
}
