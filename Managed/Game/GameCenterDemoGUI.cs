using System.Collections.Generic;
using VeltoEngine;

// A test panel for the Game Center binding: fourteen buttons in two columns,
// each one operation. It keeps the leaderboards and the achievement
// descriptions the last loads brought, which three buttons need. It never
// unsubscribes: the panel lives for the whole run.
public class GameCenterDemoGUI : MonoBehaviour
{
    // The scene column 1, button 7 loads, to show the manager outlives a load.
    public const string OtherScene = "GameCenterDemoOther";
    public const string LeaderboardsFirstWarning = "Load the leaderboard titles first (column 2, button 2).";

    private List<GameCenterLeaderboard> leaderboards;
    private List<GameCenterAchievementMetadata> achievementDescriptions;

    void Awake()
    {
        // Fixed rectangles only: no layout pass.
        useGUILayout = false;
    }

    void Start()
    {
        GameCenterManager.OnCategoriesDidLoad += list => leaderboards = list;
        GameCenterManager.OnAchievementMetadataDidLoad += list => achievementDescriptions = list;
    }

    // Button `button` (1 to 7, top to bottom) of column `column` (1 left, 2
    // right) on a screen of that size: 320 by 80 on a screen with a side of
    // 960 pixels or more, else 160 by 40, the columns 5 pixels in from the
    // sides and the top, 10 pixels between buttons.
    public static Rect ButtonRect(int screenWidth, int screenHeight, int column, int button)
    {
        bool large = screenWidth >= 960 || screenHeight >= 960;
        float width = large ? 320f : 160f;
        float height = large ? 80f : 40f;
        float x = column == 1 ? 5f : screenWidth - width - 5f;
        float y = 5f + (button - 1) * (height + 10f);
        return new Rect(x, y, width, height);
    }

    private bool Pressed(int column, int button, string caption)
    {
        return GUI.Button(ButtonRect(Screen.width, Screen.height, column, button), caption);
    }

    private GameCenterLeaderboard FirstLeaderboard
    {
        get { return leaderboards != null && leaderboards.Count > 0 ? leaderboards[0] : null; }
    }

    void OnGUI()
    {
        if (Pressed(1, 1, "Authenticate"))
            GameCenterBinding.AuthenticateLocalPlayer();
        if (Pressed(1, 2, "Load achievement descriptions"))
            GameCenterBinding.RetrieveAchievementMetadata();
        if (Pressed(1, 3, "Get achievements"))
            GameCenterBinding.GetAchievements();
        if (Pressed(1, 4, "Report achievement") && achievementDescriptions != null &&
            achievementDescriptions.Count > 0)
        {
            int percent = Random.Range(2, 60);
            string identifier = achievementDescriptions[0].identifier;
            Debug.Log("Reporting achievement " + identifier + " at " + percent + "%");
            GameCenterBinding.ReportAchievement(identifier, percent);
        }
        if (Pressed(1, 5, "Show achievements"))
            GameCenterBinding.ShowAchievements();
        if (Pressed(1, 6, "Reset achievements"))
            GameCenterBinding.ResetAchievements();
        if (Pressed(1, 7, "Load another scene"))
            Application.LoadLevelAsync(OtherScene);

        if (Pressed(2, 1, "Player alias"))
            Debug.Log("Player alias: " + GameCenterBinding.PlayerAlias());
        if (Pressed(2, 2, "Load leaderboard titles"))
            GameCenterBinding.LoadLeaderboardLeaderboardTitles();
        if (Pressed(2, 3, "Report score") && FirstLeaderboard != null)
        {
            string leaderboardId = FirstLeaderboard.leaderboardId;
            Debug.Log("Reporting a score to " + leaderboardId);
            GameCenterBinding.ReportScore(Random.Range(1, 99999), leaderboardId);
        }
        if (Pressed(2, 4, "Show leaderboard"))
            GameCenterBinding.ShowLeaderboardWithTimeScope(LeaderboardPeriod.AllTime);
        if (Pressed(2, 5, "Load scores"))
        {
            if (FirstLeaderboard != null)
                GameCenterBinding.RetrieveScoresForLeaderboard(false, LeaderboardPeriod.AllTime, 1, 25,
                                                               FirstLeaderboard.leaderboardId);
            else
                Debug.LogWarning(LeaderboardsFirstWarning);
        }
        if (Pressed(2, 6, "Load my score"))
        {
            if (FirstLeaderboard != null)
                GameCenterBinding.RetrieveScoresForPlayerIdAndLeaderboard(GameCenterBinding.PlayerIdentifier(),
                                                                          FirstLeaderboard.leaderboardId);
            else
                Debug.LogWarning(LeaderboardsFirstWarning);
        }
        if (Pressed(2, 7, "Load friends"))
            GameCenterBinding.RetrieveFriends();
    }
}
