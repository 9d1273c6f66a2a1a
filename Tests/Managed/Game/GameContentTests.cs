using System;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// The content the generator writes into the game's folder, read back as the
// game will read it: the literals, the font, the atlas cells, the sounds and
// the translations.
public class GameContentTests
{
    static TextAsset LoadText(string path)
    {
        TextAsset asset = Resources.Load(path, typeof(TextAsset)) as TextAsset;
        Check.True(asset != null, "the text asset " + path);
        return asset;
    }

    // The lines of a translation file, each split at its first "=".
    static Dictionary<string, string> Translations(string language)
    {
        var table = new Dictionary<string, string>();
        foreach (string line in LoadText(GameLiterals.TranslationsFolder + language).text.Split('\n'))
        {
            if (line == "")
                continue;
            int separator = line.IndexOf('=');
            Check.True(separator > 0 && separator < line.Length - 1, language + " line \"" + line + "\" splits into key and value");
            table[line.Substring(0, separator)] = line.Substring(separator + 1);
        }
        return table;
    }

    // The numbers the table gives the rig and the scenes are the ones the
    // engine and the toolkit mean.
    [Test]
    public void TheSharedNumbersMeanWhatTheirNamesSay()
    {
        Check.Equal((int)(RigidbodyConstraints.FreezePositionX | RigidbodyConstraints.FreezeRotationY |
                          RigidbodyConstraints.FreezeRotationZ),
                    GameLiterals.WheelConstraints, "the wheels' constraints");
        Check.Equal((int)UIManager.InputMode.Touch, GameLiterals.UIInputModeTouch, "the touch input mode");
    }

    [Test]
    public void EveryLiteralHasTheLengthTheGameGivesIt()
    {
        var lengths = new List<KeyValuePair<string, int>>();
        Action<string, int> row = (value, length) => lengths.Add(new KeyValuePair<string, int>(value, length));
        Check.Equal(32, GameLiterals.LevelScenes.Length, "level scenes");
        foreach (string scene in GameLiterals.LevelScenes)
            row(scene, 8);
        row(GameLiterals.MenuScene, 4);
        row(GameLiterals.LevelKeyPrefix, 2);
        row(GameLiterals.BestTimeSuffix, 4);
        row(GameLiterals.CompletedSuffix, 6);
        row(GameLiterals.ScoreSuffix, 6);
        row(GameLiterals.HighestLevelKey, 11);
        row(GameLiterals.SoundKey, 7);
        row(GameLiterals.MusicKey, 5);
        row(GameLiterals.UICameraTag, 8);
        row(GameLiterals.BrakeKey, 17);
        row(GameLiterals.AccelerateKey, 17);
        Check.Equal(2, GameLiterals.KeyboardModels.Length, "keyboard models");
        row(GameLiterals.KeyboardModels[0], 4);
        row(GameLiterals.KeyboardModels[1], 3);
        row(GameLiterals.ClockFormat, 9);
        row(GameLiterals.CaptionFormat, 7);
        row(GameLiterals.BoardClockFormat, 7);
        row(GameLiterals.BoardScoreFormat, 5);
        row(GameLiterals.BoardDifferenceFormat, 10);
        row(GameLiterals.PlusSign, 1);
        row(GameLiterals.MinusSign, 1);
        row(GameLiterals.BootstrapResource, 3);
        row(GameLiterals.TranslationsFolder, 11);
        row(GameLiterals.GameIdPrefixFirst, 25);
        row(GameLiterals.GameIdPrefixSecond, 2);
        row(GameLiterals.LeaderboardSuffix, 12);
        row(GameLiterals.BundleBaseName, 7);
        row(GameLiterals.BundlePlatform, 4);
        row(GameLiterals.BundleSeparator, 1);
        row(GameLiterals.BundleExtension, 8);
        row(GameLiterals.BundleLocalScheme, 7);
        row(GameLiterals.BundleLocalFolder, 17);
        row(GameLiterals.BundleBaseLocation, 37);
        row(GameLiterals.GateIdleAnimation, 5);
        row(GameLiterals.GateFirstAnimation, 5);
        row(GameLiterals.GateSecondAnimation, 5);
        row(GameLiterals.TapTriggerMessage, 7);
        row(GameLiterals.DelayedInvokerMethod, 17);
        string wrong = "";
        foreach (var entry in lengths)
            if (entry.Key.Length != entry.Value)
                wrong += "\n\"" + entry.Key + "\" is " + entry.Key.Length + " characters long, not " + entry.Value;
        if (wrong != "")
            Check.Fail("literals of the wrong length:" + wrong);
        // The formats format what the game hands them.
        Check.Equal("07.25", string.Format(System.Globalization.CultureInfo.InvariantCulture, GameLiterals.ClockFormat, 7.25f));
        Check.Equal("Level 3", string.Format(GameLiterals.CaptionFormat, "Level", 3));
        Check.True(Array.IndexOf(GameLiterals.LevelScenes, GameLiterals.MenuScene) < 0, "the menu is no level");
        Check.Equal(32, new HashSet<string>(GameLiterals.LevelScenes).Count, "distinct level scenes");
    }

    [Test]
    public void TheNamedKeysAreInTheInputManagersTable()
    {
        // An unknown name raises; a known one answers (nothing is held here).
        Check.False(Input.GetKey(GameLiterals.BrakeKey), "the brake key is held");
        Check.False(Input.GetKey(GameLiterals.AccelerateKey), "the accelerate key is held");
        Check.NotEqual(GameLiterals.BrakeKey, GameLiterals.AccelerateKey, "two different keys");
        Check.Throws<VeltoException>("Input Key named: no such key is unknown", () => Input.GetKey("no such key"));
    }

    [Test]
    public void TheSystemLanguageIsNamedAfterTheEnvironment()
    {
        string language = Environment.GetEnvironmentVariable("LANGUAGE");
        string expected = language == "de" ? "German" : language == "en" ? "English" : null;
        Check.True(expected != null, "the entry sets LANGUAGE to en or de");
        Check.Equal(expected, Application.systemLanguage.ToString(), "the system language's name");
        // Its translations are found under that name.
        Check.True(Translations(expected).Count > 0, "the " + expected + " translations");
    }

    [Test]
    public void TheFontHasAGlyphForEveryCharacterTheGameShows()
    {
        BitmapFont font = new BitmapFont(LoadText(GameLiterals.FontResource));
        Check.Near(32, font.LineHeight, 8, "line height");
        string shown = "0123456789:.+- ";
        foreach (string language in new[] {"English", "German"})
            foreach (var entry in Translations(language))
                shown += entry.Key + entry.Value;
        string missing = "";
        foreach (char c in shown)
            if (!font.ContainsChar(c) && missing.IndexOf(c) < 0)
                missing += c;
        Check.Equal("", missing, "characters without a glyph");
        Check.True(shown.IndexOf('ü') >= 0, "the German texts hold their umlauts");
    }

    [Test]
    public void AtlasCellsLieInsideTheTextureAndApart()
    {
        Texture2D atlas = Resources.Load(GameLiterals.AtlasResource, typeof(Texture2D)) as Texture2D;
        Check.True(atlas != null, "the atlas");
        var names = new List<string>();
        var cells = new List<Rect>();
        foreach (string line in LoadText(GameLiterals.AtlasCellsResource).text.Split('\n'))
        {
            if (line == "")
                continue;
            string[] parts = line.Split(' ');
            Check.Equal(5, parts.Length, "cell line \"" + line + "\"");
            Rect cell = new Rect(int.Parse(parts[1]), int.Parse(parts[2]), int.Parse(parts[3]), int.Parse(parts[4]));
            Check.True(cell.x >= 0 && cell.y >= 0 && cell.xMax <= atlas.width && cell.yMax <= atlas.height &&
                       cell.width > 0 && cell.height > 0, parts[0] + " lies inside the " + atlas.width + " x " + atlas.height + " texture");
            for (int i = 0; i < cells.Count; ++i)
                Check.False(cell.x < cells[i].xMax && cells[i].x < cell.xMax && cell.y < cells[i].yMax && cells[i].y < cell.yMax,
                            parts[0] + " overlaps " + names[i]);
            names.Add(parts[0]);
            cells.Add(cell);
        }
        foreach (string wanted in new[] {"button-normal", "button-over", "button-active", "button-disabled",
                                         "button-small-normal", "level-button", "toggle-on", "toggle-off",
                                         "toggle-disabled", "panel", "dialog", "progress-full", "progress-empty",
                                         "slider-bar", "slider-empty-bar", "slider-knob", "textfield", "caret",
                                         "hud-accelerate", "hud-brake", "hud-action", "hud-lean-left",
                                         "hud-lean-right", "hud-pause", "leaderboard-button"})
            Check.True(names.Contains(wanted), "the atlas has " + wanted);
    }

    [Test]
    public void EveryClipLoadsWithItsLength()
    {
        // Name and length in seconds, as synthesised.
        var clips = new KeyValuePair<string, double>[] {
            new KeyValuePair<string, double>("EngineLoop", 36 * 245 / 22050.0),
            new KeyValuePair<string, double>("Voice1", 0.45), new KeyValuePair<string, double>("Voice2", 0.35),
            new KeyValuePair<string, double>("Voice3", 0.55), new KeyValuePair<string, double>("Impact1", 0.25),
            new KeyValuePair<string, double>("Impact2", 0.20), new KeyValuePair<string, double>("Impact3", 0.30),
            new KeyValuePair<string, double>("Landing1", 0.18), new KeyValuePair<string, double>("Landing2", 0.22),
            new KeyValuePair<string, double>("Crash1", 0.9), new KeyValuePair<string, double>("Crash2", 1.1),
            new KeyValuePair<string, double>("Finish1", 0.6), new KeyValuePair<string, double>("Finish2", 0.6),
            new KeyValuePair<string, double>("MenuMusic", 3.2), new KeyValuePair<string, double>("CrashMusic", 2.8),
            new KeyValuePair<string, double>("FinishMusic", 2.4), new KeyValuePair<string, double>("Click", 0.03),
            new KeyValuePair<string, double>("Select", 0.08), new KeyValuePair<string, double>("Focus", 0.06),
            new KeyValuePair<string, double>("Key", 0.02), new KeyValuePair<string, double>("Limit", 0.12)};
        foreach (var entry in clips)
        {
            AudioClip clip = Resources.Load(GameLiterals.SoundsFolder + entry.Key, typeof(AudioClip)) as AudioClip;
            Check.True(clip != null, "the clip " + entry.Key);
            Check.Near(entry.Value, clip.length, 0.001, entry.Key + "'s length");
        }
    }

    [Test]
    public void GermanTranslatesEveryEnglishKey()
    {
        Dictionary<string, string> english = Translations("English");
        Dictionary<string, string> german = Translations("German");
        Check.True(english.ContainsKey(GameLiterals.LevelWordKey), "the level word");
        Check.True(english.ContainsKey(GameLiterals.QuitQuestionKey), "the quit question");
        foreach (var entry in english)
        {
            Check.Equal(entry.Key, entry.Value, "English shows its keys");
            Check.True(german.ContainsKey(entry.Key), "German translates \"" + entry.Key + "\"");
        }
        Check.Equal(english.Count, german.Count, "German keys");
    }
}
