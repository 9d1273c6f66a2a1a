using System.Collections.Generic;
using System.Globalization;
using VeltoEngine;

// The translation table, built once per process from the language the device
// reports at that moment.
public static class LocalizationCache
{
    public static Dictionary<string, string> table;
}

// The player's settings in the player preferences, the background music with
// its cross-fades, and the translations.
public class SettingsStore : MonoBehaviour
{
    const float MusicVolume = 0.2f;
    const float FadeRate = 0.2f;
    const int HighestLevelIndex = LevelRecord.Count - 1;

    static SettingsStore s_Instance;
    public static bool musicOn = true;

    public AudioSource currentMusic;
    public bool fading;
    // The object's sources, found again only after one was added or
    // destroyed: a fade's frames make no garbage.
    AudioSource[] sources;

    // ---- Settings: 0 on, 1 off for sound and music; 1 buttons, 0 tilt.

    public static bool SoundEnabled
    {
        get { return PlayerPrefs.GetInt(GameLiterals.SoundKey) == 0; }
    }

    public static void SetSoundEnabled(bool on)
    {
        PlayerPrefs.SetInt(GameLiterals.SoundKey, on ? 0 : 1);
        PlayerPrefs.Save();
    }

    public static bool MusicEnabled
    {
        get { return PlayerPrefs.GetInt(GameLiterals.MusicKey) == 0; }
    }

    public static void SetMusicEnabled(bool on)
    {
        PlayerPrefs.SetInt(GameLiterals.MusicKey, on ? 0 : 1);
        PlayerPrefs.Save();
    }

    public static bool ButtonControls
    {
        get { return PlayerPrefs.GetInt(GameLiterals.SteeringKey) == 1; }
    }

    public static void SetButtonControls(bool buttons)
    {
        PlayerPrefs.SetInt(GameLiterals.SteeringKey, buttons ? 1 : 0);
        PlayerPrefs.Save();
    }

    // An edited file may hold any number; the level grid knows only 0..31.
    public static int HighestLevel
    {
        get { return Mathf.Clamp(PlayerPrefs.GetInt(GameLiterals.HighestLevelKey), 0, HighestLevelIndex); }
    }

    // ---- The store itself

    public static SettingsStore Instance
    {
        get
        {
            if (s_Instance == null)
                s_Instance = new GameObject(GameLiterals.MusicKey).AddComponent<SettingsStore>();
            return s_Instance;
        }
    }

    void Awake()
    {
        if (s_Instance == null || s_Instance == this)
        {
            s_Instance = this;
            DontDestroyOnLoad(gameObject);
        }
        else
        {
            Destroy(this);
        }
        musicOn = MusicEnabled;
    }

    // ---- Music

    public static void PlayMusic(AudioClip clip)
    {
        SettingsStore store = Instance;
        AudioSource source = store.gameObject.AddComponent<AudioSource>();
        store.sources = null;
        source.volume = 0.0f;
        source.clip = clip;
        source.loop = true;
        store.currentMusic = source;
        store.fading = true;
    }

    public static void StopMusic()
    {
        SettingsStore store = Instance;
        store.currentMusic = null;
        store.fading = true;
    }

    public static void RefreshMusic()
    {
        musicOn = MusicEnabled;
        Instance.fading = true;
    }

    void Update()
    {
        if (!fading)
            return;
        fading = false;
        float step = FadeRate * Time.deltaTime;
        if (sources == null)
            sources = gameObject.GetComponents<AudioSource>();
        foreach (AudioSource source in sources)
        {
            if (source == null)
            {
                // Destroyed elsewhere: the next frame finds the sources again.
                sources = null;
                fading = true;
                continue;
            }
            bool current = source == currentMusic;
            if (!musicOn || !current)
            {
                source.volume -= step;
                if (source.volume <= 0.0f)
                {
                    if (!current)
                    {
                        Destroy(source);
                        sources = null;
                    }
                }
                else
                {
                    fading = true;
                }
            }
            else
            {
                source.volume += step;
                if (source.volume < MusicVolume)
                    fading = true;
            }
        }
    }

    // ---- Translations

    static string NormalizedKey(string key)
    {
        return key.ToLower(CultureInfo.CurrentCulture).Trim();
    }

    public static Dictionary<string, string> LocalizationTable
    {
        get
        {
            if (LocalizationCache.table != null)
                return LocalizationCache.table;
            var table = new Dictionary<string, string>();
            LocalizationCache.table = table;
            string path = GameLiterals.TranslationsFolder + Application.systemLanguage.ToString();
            Debug.Log(string.Format(GameLiterals.TranslationPathLog, path));
            var asset = Resources.Load(path, typeof(TextAsset)) as TextAsset;
            if (asset == null)
                return table;
            ReadTranslationLines(asset.text, table);
            return table;
        }
    }

    // "key=value" lines; later parts of a line are ignored, a line without
    // "=" maps to itself, and a later line with the same key replaces an earlier one.
    public static void ReadTranslationLines(string text, Dictionary<string, string> table)
    {
        foreach (string line in text.Split('\n'))
        {
            string[] parts = line.Split('=');
            table[NormalizedKey(parts[0])] = parts.Length >= 2 ? parts[1] : parts[0];
        }
    }

    public static string Localize(string key)
    {
        if (string.IsNullOrEmpty(key))
            return key;
        string value;
        return LocalizationTable.TryGetValue(NormalizedKey(key), out value) ? value : key;
    }
}
