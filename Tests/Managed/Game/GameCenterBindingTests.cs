using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;

// Records every answer of the game-center bridge, as "method(text)", on a
// game object named as the bridge's receiver.
public class GameCenterRecorder : MonoBehaviour
{
    public static List<string> heard = new List<string>();

    void Note(string method, string text)
    {
        heard.Add(method + "(" + text + ")");
    }

    void loadPlayerDataDidFail(string text) { Note("loadPlayerDataDidFail", text); }
    void loadPlayerDataDidLoad(string text) { Note("loadPlayerDataDidLoad", text); }
    void playerDidAuthenticate(string text) { Note("playerDidAuthenticate", text); }
    void playerAuthenticationFailed(string text) { Note("playerAuthenticationFailed", text); }
    void playerDidLogOut(string text) { Note("playerDidLogOut", text); }
    void loadCategoryTitlesDidFail(string text) { Note("loadCategoryTitlesDidFail", text); }
    void categoriesDidLoad(string text) { Note("categoriesDidLoad", text); }
    void reportScoreDidFail(string text) { Note("reportScoreDidFail", text); }
    void reportScoreDidFinish(string text) { Note("reportScoreDidFinish", text); }
    void retrieveScoresDidFail(string text) { Note("retrieveScoresDidFail", text); }
    void retrieveScoresDidLoad(string text) { Note("retrieveScoresDidLoad", text); }
    void retrieveScoresForPlayerIdDidFail(string text) { Note("retrieveScoresForPlayerIdDidFail", text); }
    void retrieveScoresForPlayerIdDidLoad(string text) { Note("retrieveScoresForPlayerIdDidLoad", text); }
    void reportAchievementDidFail(string text) { Note("reportAchievementDidFail", text); }
    void reportAchievementDidFinish(string text) { Note("reportAchievementDidFinish", text); }
    void loadAchievementsDidFail(string text) { Note("loadAchievementsDidFail", text); }
    void achievementsDidLoad(string text) { Note("achievementsDidLoad", text); }
    void resetAchievementsDidFail(string text) { Note("resetAchievementsDidFail", text); }
    void resetAchievementsDidFinish(string text) { Note("resetAchievementsDidFinish", text); }
    void retrieveAchievementsMetaDataDidFail(string text) { Note("retrieveAchievementsMetaDataDidFail", text); }
    void achievementMetadataDidLoad(string text) { Note("achievementMetadataDidLoad", text); }
}

// GameCenterBinding against the real bridge of the runner: each test resets
// the bridge with its own configuration, lets the bridge's worker finish and
// steps frames until the answers it waits for have been delivered.
public class GameCenterBindingTests
{
    private const int MaxFrames = 10;
    private const string Player = "player\tG:42\tRacer\t0\n";

    private static List<string> Heard
    {
        get { return GameCenterRecorder.heard; }
    }

    private static void Start(string configuration, bool keepScores = false)
    {
        GameCenterTestCalls.ResetBridge(configuration, keepScores);
        GameCenterRecorder.heard.Clear();
        new GameObject("GameCenterManager").AddComponent<GameCenterRecorder>();
    }

    // The bridge's worker finishes what was asked, then frames are stepped
    // until `count` answers have arrived (at most MaxFrames).
    private static IEnumerable Answers(int count)
    {
        GameCenterTestCalls.Drain();
        for (int frame = 0; frame < MaxFrames && Heard.Count < count; ++frame)
            yield return null;
    }

    private static void CheckHeard(string what, params string[] expected)
    {
        Check.Equal(String.Join(" | ", expected), String.Join(" | ", Heard.ToArray()), what);
    }

    // The payload of the answer at `index`, which must be `method`.
    private static string Payload(int index, string method)
    {
        Check.True(index < Heard.Count && Heard[index].StartsWith(method + "("),
                   "answer " + index + " is " + method + ": " + String.Join(" | ", Heard.ToArray()));
        string answer = Heard[index];
        return answer.Substring(method.Length + 1, answer.Length - method.Length - 2);
    }

    private static void SubstitutePlatform(Func<int> code)
    {
        typeof(GameCenterBinding).GetField("s_PlatformCode", BindingFlags.NonPublic | BindingFlags.Static)
            .SetValue(null, code);
    }

    [Test]
    public IEnumerator SignInScoresAndTheirStore()
    {
        Start(Player + "known\ta\tAnn\nfriend\tb\tBob\nprogress\tfirst-finish\t100\t1.5\n");
        Check.Equal(null, GameCenterBinding.PlayerAlias(), "alias before sign-in");
        Check.Equal(null, GameCenterBinding.PlayerIdentifier(), "identifier before sign-in");
        Check.False(GameCenterBinding.IsPlayerAuthenticated(), "signed in before sign-in");
        GameCenterBinding.RetrieveFriends();
        GameCenterBinding.AuthenticateLocalPlayer();
        foreach (object frame in Answers(2))
            yield return frame;
        Check.Equal("playerDidAuthenticate(Racer)", Heard[0], "the first answer (friends before sign-in: none)");
        List<GameCenterAchievement> loaded = GameCenterAchievement.ListFromPayload(Payload(1, "achievementsDidLoad"));
        Check.Equal(1, loaded.Count, "achievements loaded at sign-in");
        Check.Equal("first-finish", loaded[0].identifier);
        Check.True(loaded[0].completed, "completed");
        Check.Equal(100f, loaded[0].percentComplete);
        Check.Equal("Racer", GameCenterBinding.PlayerAlias());
        Check.Equal("G:42", GameCenterBinding.PlayerIdentifier());
        Check.True(GameCenterBinding.IsPlayerAuthenticated(), "signed in");

        Heard.Clear();
        GameCenterBinding.LoadPlayerData(new List<string> { "a", "b" });
        GameCenterBinding.LoadPlayerData(new List<string>());
        GameCenterBinding.ReportScore(1234, "lb.total");
        GameCenterBinding.RetrieveScoresForLeaderboard(false, LeaderboardPeriod.AllTime, 1, 25, "lb.total");
        foreach (object frame in Answers(4))
            yield return frame;
        List<GameCenterPlayer> players = GameCenterPlayer.ListFromPayload(Payload(0, "loadPlayerDataDidLoad"));
        Check.Equal("a Ann False, b Bob True", players[0].playerId + " " + players[0].alias + " " + players[0].isFriend +
                                                  ", " + players[1].playerId + " " + players[1].alias + " " +
                                                  players[1].isFriend);
        Check.Equal("loadPlayerDataDidLoad([])", Heard[1], "no identifiers reach the bridge as the empty text");
        Check.Equal("reportScoreDidFinish(lb.total)", Heard[2]);
        List<GameCenterScore> scores = GameCenterScore.ListFromPayload(Payload(3, "retrieveScoresDidLoad"));
        Check.Equal(1, scores.Count, "scores");
        Check.Equal("1234 1234 1 G:42 Racer False lb.total",
                    scores[0].value + " " + scores[0].formattedValue + " " + scores[0].rank + " " + scores[0].playerId +
                        " " + scores[0].alias + " " + scores[0].isFriend + " " + scores[0].category);
        Check.True(GameCenterTestCalls.ReadScoreStore().Contains("score\tlb.total\tG:42\t1234\t"),
                   "the store: " + GameCenterTestCalls.ReadScoreStore());

        // A bridge started again with its store kept still has the score.
        GameCenterTestCalls.ResetBridge(Player, true);
        Heard.Clear();
        GameCenterBinding.AuthenticateLocalPlayer();
        GameCenterBinding.RetrieveScoresForLeaderboard(false, LeaderboardPeriod.AllTime, 1, 25, "lb.total");
        foreach (object frame in Answers(3))
            yield return frame;
        scores = GameCenterScore.ListFromPayload(Payload(2, "retrieveScoresDidLoad"));
        Check.Equal(1, scores.Count, "scores after the restart");
        Check.Equal(1234, scores[0].value);
    }

    [Test]
    public IEnumerator InjectedFailures()
    {
        Start(Player + "fail\tscores\tNo network\nfail\treport-score\tRefused\n");
        GameCenterBinding.AuthenticateLocalPlayer();
        GameCenterBinding.RetrieveScores(false, LeaderboardPeriod.Week, 1, 10);
        GameCenterBinding.ReportScore(5, "lb.total");
        foreach (object frame in Answers(5))
            yield return frame;
        CheckHeard("a failed load, then its load of nothing; a failed report names its leaderboard",
                   "playerDidAuthenticate(Racer)", "achievementsDidLoad([])", "retrieveScoresDidFail(No network)",
                   "retrieveScoresDidLoad([])", "reportScoreDidFail(lb.total)");
        Check.Equal(0, GameCenterScore.ListFromPayload(Payload(3, "retrieveScoresDidLoad")).Count);

        // Players the bridge cannot look up: the failure first, then scores
        // without "alias" and "isFriend", which the score records refuse.
        GameCenterTestCalls.ResetBridge(Player + "unknown-players\n", false);
        Heard.Clear();
        GameCenterBinding.AuthenticateLocalPlayer();
        GameCenterBinding.ReportScore(77, "lb.total");
        GameCenterBinding.RetrieveScores(false, LeaderboardPeriod.AllTime, 1, 10);
        GameCenterBinding.RetrieveScoresForPlayerId("G:42");
        foreach (object frame in Answers(7))
            yield return frame;
        Check.Equal(7, Heard.Count, "answers: " + String.Join(" | ", Heard.ToArray()));
        Check.Equal("reportScoreDidFinish(lb.total)", Heard[2]);
        foreach (int load in new[] { 4, 6 })
        {
            Check.True(Heard[load - 1].StartsWith("retrieveScoresDidFail("), "the look-up failure before " + load);
            string payload = Payload(load, load == 4 ? "retrieveScoresDidLoad" : "retrieveScoresForPlayerIdDidLoad");
            Check.True(payload.Contains("\"formattedValue\":\"77\"") && !payload.Contains("alias") &&
                           !payload.Contains("isFriend"),
                       payload);
            Check.Throws<GameCenterRecordException>("Game Center record: \"isFriend\" is missing (true or false)",
                                                    () => GameCenterScore.ListFromPayload(payload));
        }
    }

    [Test]
    public IEnumerator AchievementsBannersAndLogOut()
    {
        Start(Player);
        GameCenterBinding.AuthenticateLocalPlayer();
        GameCenterBinding.ReportAchievement("early", 100f);
        GameCenterBinding.ShowCompletionBannerForAchievements();
        GameCenterBinding.ReportAchievement("late", 100f);
        GameCenterBinding.GetAchievements();
        foreach (object frame in Answers(5))
            yield return frame;
        string log = GameCenterTestCalls.TakeLogLines();
        Check.False(log.Contains("\"early\""), "a banner of the achievement reported before the switch: " + log);
        Check.True(log.Contains("\"late\""), "the banner of the one reported after: " + log);
        Check.Equal(1, log.Split('\n').Length - 1, "log lines: " + log);
        Check.Equal(2, GameCenterAchievement.ListFromPayload(Payload(4, "achievementsDidLoad")).Count);

        Heard.Clear();
        GameCenterBinding.ResetAchievements();
        GameCenterBinding.GetAchievements();
        GameCenterBinding.ReportAchievement("again", 50f);
        GameCenterTestCalls.TriggerLogOut();
        GameCenterBinding.GetAchievements();
        foreach (object frame in Answers(5))
            yield return frame;
        CheckHeard("reset, then a log-out, each empties the achievements", "resetAchievementsDidFinish()",
                   "achievementsDidLoad([])", "reportAchievementDidFinish(again)", "playerDidLogOut()",
                   "achievementsDidLoad([])");
        Check.False(GameCenterBinding.IsPlayerAuthenticated(), "signed in after the log-out");
        Check.Equal(null, GameCenterBinding.PlayerAlias(), "alias after the log-out");
    }

    [Test]
    public IEnumerator OffTheDeviceAndWithoutTheServiceNothingAnswers()
    {
        Start(Player);
        SubstitutePlatform(() => 11);
        try
        {
            Check.Equal("", GameCenterBinding.PlayerAlias(), "alias off the device");
            Check.Equal("", GameCenterBinding.PlayerIdentifier(), "identifier off the device");
            CallEveryOperation(false);
            Check.Equal(0L, GameCenterTestCalls.CallCount(), "calls that reached the bridge off the device");
        }
        finally
        {
            SubstitutePlatform(() => (int)Application.platform);
        }

        GameCenterTestCalls.ResetBridge("available\t0\n", false);
        CallEveryOperation(true);
        Check.Equal(22L, GameCenterTestCalls.CallCount(), "calls that reached the bridge on the device");
        GameCenterTestCalls.TriggerSignIn();
        GameCenterTestCalls.Drain();
        yield return 30;
        CheckHeard("answers without the service");
        Check.Equal("", GameCenterTestCalls.TakeLogLines(), "log lines without the service");
    }

    // Every query must be false or no text (null on the device, "" off it);
    // every operation is called once.
    private static void CallEveryOperation(bool onDevice)
    {
        Check.False(GameCenterBinding.IsGameCenterAvailable(), "available");
        GameCenterBinding.AuthenticateLocalPlayer();
        Check.False(GameCenterBinding.IsPlayerAuthenticated(), "signed in");
        Check.Equal(onDevice ? null : "", GameCenterBinding.PlayerAlias(), "alias");
        Check.Equal(onDevice ? null : "", GameCenterBinding.PlayerIdentifier(), "identifier");
        Check.False(GameCenterBinding.IsUnderage(), "under age");
        GameCenterBinding.RetrieveFriends();
        GameCenterBinding.LoadPlayerData(null);
        GameCenterBinding.LoadLeaderboardLeaderboardTitles();
        GameCenterBinding.ReportScore(1, null);
        GameCenterBinding.ShowLeaderboardWithTimeScope(LeaderboardPeriod.Today);
        GameCenterBinding.ShowLeaderboardWithTimeScopeAndLeaderboardId(LeaderboardPeriod.Week, null);
        GameCenterBinding.RetrieveScores(true, LeaderboardPeriod.AllTime, 1, 5);
        GameCenterBinding.RetrieveScoresForLeaderboard(true, LeaderboardPeriod.AllTime, 1, 5, "lb");
        GameCenterBinding.RetrieveScoresForPlayerId(null);
        GameCenterBinding.RetrieveScoresForPlayerIdAndLeaderboard("G:42", "lb");
        GameCenterBinding.ReportAchievement(null, 100f);
        GameCenterBinding.GetAchievements();
        GameCenterBinding.ResetAchievements();
        GameCenterBinding.ShowAchievements();
        GameCenterBinding.RetrieveAchievementMetadata();
        GameCenterBinding.ShowCompletionBannerForAchievements();
    }
}
