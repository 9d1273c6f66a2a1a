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

    // The content bundle's file name: base name, platform, separator, the
    // bundle's number, extension.
    public static string BundleFileName
    {
        get
        {
            return GameLiterals.BundleBaseName + GameLiterals.BundlePlatform + GameLiterals.BundleSeparator +
                   52.ToString(System.Globalization.CultureInfo.InvariantCulture) + GameLiterals.BundleExtension;
        }
    }

    static string s_BundleBase;

    // Where the content bundle is served from: a deployment setting the
    // content generator stores under Resources, read once. A folder without
    // it takes the table's default.
    internal static string BundleBase
    {
        get
        {
            if (s_BundleBase == null)
            {
                var stored = (TextAsset)Resources.Load(GameLiterals.BundleBaseResource, typeof(TextAsset));
                s_BundleBase = stored != null ? stored.text.Trim() : GameLiterals.BundleBaseLocation;
            }
            return s_BundleBase;
        }
        set { s_BundleBase = value; }
    }

    // The local copy on platform 0; elsewhere the base location and the file
    // name joined as a path, with one '/' between them.
    public static string BundleUrl
    {
        get
        {
            if ((int)Application.platform == 0)
                return GameLiterals.BundleLocalScheme + Application.dataPath + GameLiterals.BundleLocalFolder +
                       BundleFileName;
            return BundleBase.TrimEnd('/') + "/" + BundleFileName;
        }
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
