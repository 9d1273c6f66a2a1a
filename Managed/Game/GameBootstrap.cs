using System;
using VeltoEngine;

// The persistent game object: it knows which level is played, loads the menu
// and the levels, and stores and reports the result of a finished run.
public class GameBootstrap : MonoBehaviour
{
    const float AwakeSleepTimeout = 180.0f;
    const float BackgroundSleepTimeout = 15.0f;

    static GameBootstrap s_Instance;
    static int currentLevelIndex = -1;

    // Made from the bootstrap prefab when no scene brought one; the copy's
    // wake-up sets the instance.
    public static GameBootstrap Instance
    {
        get
        {
            if (s_Instance == null)
            {
                var prefab = (GameBootstrap)Resources.Load(GameLiterals.BootstrapResource, typeof(GameBootstrap));
                Instantiate(prefab);
            }
            return s_Instance;
        }
    }

    void Awake()
    {
        if (s_Instance == null)
        {
            s_Instance = this;
            DontDestroyOnLoad(gameObject);
        }
        else
        {
            Destroy(gameObject);
        }
        Debug.Log(Application.systemLanguage.ToString());
    }

    void Start()
    {
        Debug.Log(name);
        Screen.sleepTimeout = AwakeSleepTimeout;
        StartCoroutine(ShaderLod.ShaderLodRoutine());
        iPhoneKeyboard.autorotateToPortrait = false;
        iPhoneKeyboard.autorotateToPortraitUpsideDown = false;
        Screen.autorotateToPortrait = false;
        Screen.autorotateToPortraitUpsideDown = false;
        Screen.autorotateToLandscapeLeft = true;
        Screen.autorotateToLandscapeRight = true;
    }

    void OnApplicationPause(bool paused)
    {
        Screen.sleepTimeout = paused ? AwakeSleepTimeout : BackgroundSleepTimeout;
    }

    void OnApplicationFocus(bool focused)
    {
        Screen.sleepTimeout = focused ? AwakeSleepTimeout : BackgroundSleepTimeout;
    }

    public static int CurrentLevelIndex
    {
        get { return currentLevelIndex; }
        // Tests play scenes the catalogue does not hold as a level of it.
        internal set { currentLevelIndex = value; }
    }

    public static LevelRecord CurrentLevel
    {
        get { return currentLevelIndex == -1 ? null : LevelRecord.Levels[currentLevelIndex]; }
    }

    public static void LoadMenu()
    {
        currentLevelIndex = -1;
        Application.LoadLevel(GameLiterals.MenuScene);
    }

    public static void LoadLevel(int index)
    {
        if (index >= 0 && index < LevelRecord.Count)
        {
            currentLevelIndex = index;
            LevelRecord.Levels[index].Load();
        }
        else
        {
            LoadMenu();
        }
        GC.Collect();
    }

    public static void ReloadLevel()
    {
        LoadLevel(currentLevelIndex);
    }

    // After the last level this returns to the menu.
    public static void LoadNextLevel()
    {
        if (currentLevelIndex != -1)
            LoadLevel(currentLevelIndex + 1);
    }

    // The engine could not load the scene asked for (it has logged which
    // file): a level gives way to the menu, whose level grid still works; a
    // menu that cannot be opened leaves nothing to play, and the game ends
    // with a failure status.
    void OnLevelLoadFailed(int level)
    {
        SceneFailed();
    }

    public static void SceneFailed()
    {
        if (currentLevelIndex == -1)
        {
            Debug.Log(GameLiterals.MenuFailedLog);
            Environment.ExitCode = 1;
            Application.Quit();
            return;
        }
        LoadMenu();
    }

    public static int TotalScore
    {
        get
        {
            int total = 0;
            foreach (LevelRecord level in LevelRecord.Levels)
                total += level.Score;
            return total;
        }
    }

    public void OnLevelFinished(int score, float time)
    {
        LevelRecord level = CurrentLevel;
        if (level == null)
            return;
        level.StoreResult(time, score);
        int total = TotalScore;
        Debug.Log(string.Format(GameLiterals.TotalScoreLog, total));
        if (GameCenterClient.Instance != null)
            GameCenterClient.Instance.ReportScore(total);
    }
}
