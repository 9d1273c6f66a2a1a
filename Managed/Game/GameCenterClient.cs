using VeltoEngine;

// The persistent object that signs the player in to Game Center and reports
// the total score.
public class GameCenterClient : MonoBehaviour
{
    public static GameCenterClient Instance;

    void Awake()
    {
        if (Instance == null)
        {
            Instance = this;
            DontDestroyOnLoad(gameObject);
        }
        else
        {
            Destroy(gameObject);
        }
    }

    void Start()
    {
        GameCenterBinding.AuthenticateLocalPlayer();
    }

    public static bool IsAuthenticated
    {
        get { return GameCenterBinding.IsPlayerAuthenticated(); }
    }

    // Called after every finished level, also when the stored result did not change.
    public void ReportScore(int total)
    {
        GameCenterBinding.ReportScore((long)total, LevelRecord.GameIdPrefix + GameLiterals.LeaderboardSuffix);
    }

    public void ShowLeaderboard()
    {
        GameCenterBinding.ShowLeaderboardWithTimeScope(LeaderboardPeriod.Week);
    }
}
