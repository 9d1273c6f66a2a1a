using VeltoEngine;

// One level of the fixed catalogue: its scene and its keys in the player
// preferences. The catalogue is built once, in index order.
public class LevelRecord
{
    public const int Count = 32;

    public readonly int index;
    public readonly string sceneName;
    public readonly string keyPrefix;

    public static readonly LevelRecord[] Levels = BuildLevels();

    public LevelRecord(int index, string sceneName)
    {
        this.index = index;
        this.sceneName = sceneName;
        keyPrefix = GameLiterals.LevelKeyPrefix + index.ToString(System.Globalization.CultureInfo.InvariantCulture);
    }

    static LevelRecord[] BuildLevels()
    {
        var levels = new LevelRecord[Count];
        for (int i = 0; i < Count; ++i)
            levels[i] = new LevelRecord(i, GameLiterals.LevelScenes[i]);
        return levels;
    }

    public static string GameIdPrefix
    {
        get { return GameLiterals.GameIdPrefixFirst + GameLiterals.GameIdPrefixSecond; }
    }

    string BestTimeKey { get { return keyPrefix + GameLiterals.BestTimeSuffix; } }
    string CompletedKey { get { return keyPrefix + GameLiterals.CompletedSuffix; } }
    string ScoreKey { get { return keyPrefix + GameLiterals.ScoreSuffix; } }

    // The preferences are a file anyone can edit: a best time that is not a
    // finite number would never be beaten, so it counts as none.
    bool HasUsableBestTime
    {
        get
        {
            float stored = PlayerPrefs.GetFloat(BestTimeKey);
            return !float.IsNaN(stored) && !float.IsInfinity(stored);
        }
    }

    public float BestTime
    {
        get { return HasUsableBestTime ? PlayerPrefs.GetFloat(BestTimeKey) : 0.0f; }
    }

    public bool IsCompleted
    {
        get { return PlayerPrefs.GetInt(CompletedKey) == 1; }
    }

    public int Score
    {
        get { return PlayerPrefs.GetInt(ScoreKey); }
    }

    public void Load()
    {
        Application.LoadLevel(sceneName);
    }

    // Not saved by itself: the caller saves once after resetting many.
    public void ResetProgress()
    {
        PlayerPrefs.SetFloat(BestTimeKey, 0.0f);
        PlayerPrefs.SetInt(CompletedKey, 0);
        PlayerPrefs.SetInt(ScoreKey, 0);
    }

    // A first completion or a faster run replaces time and score together; a
    // slower run writes nothing. Negative times are valid (flip bonuses).
    public void StoreResult(float time, int score)
    {
        if (IsCompleted && HasUsableBestTime && !(time < BestTime))
            return;
        PlayerPrefs.SetFloat(BestTimeKey, time);
        PlayerPrefs.SetInt(CompletedKey, 1);
        PlayerPrefs.SetInt(GameLiterals.HighestLevelKey, Mathf.Max(index, SettingsStore.HighestLevel));
        PlayerPrefs.SetInt(ScoreKey, score);
        PlayerPrefs.Save();
    }
}
