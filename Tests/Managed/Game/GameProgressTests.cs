using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// A sprite control with only the label text of the base.
public class CaptionOnlyControl : SpriteControlBase
{
    public override SpriteStateDef[] StateDefs { get; set; }
    public override KitTransitionGroup[] StateTransitions { get; set; }
}

// Saved progress, settings, music, the sound gate and translations, each test
// on an empty preference store of its own.
public class GameProgressTests
{
    static string Bits(float value)
    {
        return "0x" + BitConverter.ToUInt32(BitConverter.GetBytes(value), 0).ToString("x8");
    }

    [Test]
    public void ResultsAreStoredOnlyWhenFirstOrFaster()
    {
        LevelRecord level = LevelRecord.Levels[4];
        Check.Equal("lv4", level.keyPrefix, "key prefix");
        Check.Equal("Course05", level.sceneName, "scene");
        // time, score, then the stored time, score, highest level
        var rows = new[] {
            new object[] { 50.5f, 100, 50.5f, 100, 4 },
            new object[] { 60.0f, 300, 50.5f, 100, 4 },
            new object[] { 40.25f, 70, 40.25f, 70, 4 },
        };
        foreach (object[] row in rows)
        {
            level.StoreResult((float)row[0], (int)row[1]);
            string what = "after a run of " + row[0];
            Check.True(level.IsCompleted, what + ": completed");
            Check.Equal((float)row[2], level.BestTime, what + ": best time");
            Check.Equal((int)row[3], level.Score, what + ": score");
            Check.Equal((int)row[4], SettingsStore.HighestLevel, what + ": highest level");
        }
        LevelRecord.Levels[1].StoreResult(10.0f, 5);
        Check.Equal(4, SettingsStore.HighestLevel, "the highest level after finishing a lower one");
        string file = ServicesTestCalls.ReadPreferencesFile();
        Check.True(file.Contains("float\tlv4Best\t" + Bits(40.25f) + "\n"), "best time in the file: " + file);
        Check.True(file.Contains("int\tlv4Solved\t1\n") && file.Contains("int\tlv4Points\t70\n") &&
                   file.Contains("int\tHighestDone\t4\n"), "keys in the file: " + file);
        level.ResetProgress();
        Check.Equal(file, ServicesTestCalls.ReadPreferencesFile(), "the file after a reset alone");
        Check.False(level.IsCompleted, "completed after a reset");
        Check.Equal(0, level.Score, "score after a reset");
    }

    [Test]
    public void EditedValuesThatCannotBeBeatenOrIndexNothingAreTamed()
    {
        foreach (float broken in new[] { float.NaN, float.NegativeInfinity, float.PositiveInfinity })
        {
            LevelRecord level = LevelRecord.Levels[2];
            PlayerPrefs.SetInt("lv2Solved", 1);
            PlayerPrefs.SetFloat("lv2Best", broken);
            PlayerPrefs.SetInt("lv2Points", 9);
            Check.Equal(0.0f, level.BestTime, "best time stored as " + broken);
            level.StoreResult(75.0f, 40);
            Check.Equal(75.0f, level.BestTime, "a run after a best time of " + broken);
            Check.Equal(40, level.Score, "its score after " + broken);
        }
        LevelRecord.Levels[3].StoreResult(-2.5f, 1);
        LevelRecord.Levels[3].StoreResult(-1.0f, 2);
        Check.Equal(-2.5f, LevelRecord.Levels[3].BestTime, "a negative best time stays and is beaten only by a lower one");
        foreach (int[] row in new[] { new[] { 999, 31, 31 }, new[] { -5, 0, 1 } })
        {
            PlayerPrefs.SetInt("HighestDone", row[0]);
            Check.Equal(row[1], SettingsStore.HighestLevel, "highest level stored as " + row[0]);
            LevelRecord.Levels[1].ResetProgress();
            LevelRecord.Levels[1].StoreResult(3.0f, 3);
            Check.Equal(row[2], PlayerPrefs.GetInt("HighestDone"), "stored after level 2 over " + row[0]);
        }
    }

    const string Player = "player\tG:42\tRacer\t0\n";

    // A bridge with its score store emptied and the player signed in again.
    static IEnumerator SignIn()
    {
        GameCenterTestCalls.ResetBridge(Player, false);
        GameCenterBinding.AuthenticateLocalPlayer();
        for (int frame = 0; frame < 5000 && !GameCenterClient.IsAuthenticated; ++frame)
        {
            GameCenterTestCalls.Drain();
            yield return 1;
        }
        Check.True(GameCenterClient.IsAuthenticated, "signed in");
    }

    static string ReportedLine(string board)
    {
        GameCenterTestCalls.Drain();
        foreach (string line in GameCenterTestCalls.ReadScoreStore().Split('\n'))
            if (line.StartsWith("score\t" + board + "\t"))
                return line;
        return "";
    }

    [Test]
    public IEnumerator AFinishedLevelReportsTheTotalEvenWhenNothingChanged()
    {
        GameCenterTestCalls.ResetBridge(Player, false);
        GameCenterClient client = new GameObject("client").AddComponent<GameCenterClient>();
        var later = new GameObject("later client");
        later.AddComponent<GameCenterClient>();
        GameBootstrap bootstrap = new GameObject("boot").AddComponent<GameBootstrap>();
        // The client signs in at its start.
        for (int frame = 0; frame < 5000 && !GameCenterClient.IsAuthenticated; ++frame)
        {
            GameCenterTestCalls.Drain();
            yield return 1;
        }
        Check.True(GameCenterClient.IsAuthenticated, "signed in by the client's start");
        Check.True(GameCenterClient.Instance == client && later == null, "the first client stays, a later one's object goes");
        LevelRecord.Levels[0].StoreResult(30.0f, 200);
        GameBootstrap.LoadLevel(6);
        string board = LevelRecord.GameIdPrefix + GameLiterals.LeaderboardSuffix;
        Check.Equal("org.velto.motorbikecourse.mtotal_points", board, "leaderboard identifier");
        bootstrap.OnLevelFinished(55, 20.0f);
        Check.Equal(255, GameBootstrap.TotalScore, "total");
        Check.True(ReportedLine(board).StartsWith("score\t" + board + "\tG:42\t255\t"), "reported: " + ReportedLine(board));

        var signIn = SignIn();
        while (signIn.MoveNext())
            yield return signIn.Current;
        Check.Equal("", ReportedLine(board), "the store emptied");
        bootstrap.OnLevelFinished(999, 25.0f);
        Check.Equal(255, GameBootstrap.TotalScore, "total after a slower run");
        Check.True(ReportedLine(board).StartsWith("score\t" + board + "\tG:42\t255\t"),
                   "reported after a slower run: " + ReportedLine(board));

        GameCenterTestCalls.TakeLogLines();
        GameCenterClient.Instance.ShowLeaderboard();
        Check.True(GameCenterTestCalls.TakeLogLines().Contains("time scope 1 "), "the leaderboard view's time scope");
    }

    [Test]
    public void SettingsReadAsAFreshInstallAndEverySetterSaves()
    {
        Check.True(SettingsStore.SoundEnabled && SettingsStore.MusicEnabled && !SettingsStore.ButtonControls,
                   "fresh: sound on, music on, tilt");
        SettingsStore.SetSoundEnabled(false);
        Check.True(ServicesTestCalls.ReadPreferencesFile().Contains("int\tSoundFx\t1\n"), "sound off saved");
        SettingsStore.SetMusicEnabled(false);
        Check.True(ServicesTestCalls.ReadPreferencesFile().Contains("int\tMusic\t1\n"), "music off saved");
        SettingsStore.SetButtonControls(true);
        Check.True(ServicesTestCalls.ReadPreferencesFile().Contains("int\tButtonSteering\t1\n"), "buttons saved");
        Check.True(!SettingsStore.SoundEnabled && !SettingsStore.MusicEnabled && SettingsStore.ButtonControls,
                   "read back");
    }

    [Test]
    public IEnumerator MusicFadesInOutAndAway()
    {
        TestCalls.SetClockStep(0.02);
        yield return 1;
        SettingsStore store = SettingsStore.Instance;
        Check.Equal(GameLiterals.MusicKey, store.gameObject.name, "the store's object");
        AudioClip a = Resources.Load(GameLiterals.SoundsFolder + "Impact1", typeof(AudioClip)) as AudioClip;
        AudioClip b = Resources.Load(GameLiterals.SoundsFolder + "Impact2", typeof(AudioClip)) as AudioClip;
        SettingsStore.PlayMusic(a);
        AudioSource first = store.currentMusic;
        int frames = 0;
        while (first.volume < 0.2f - 1e-4f && frames < 60)
        {
            yield return 1;
            ++frames;
        }
        Check.True(Math.Abs(frames - 50) <= 1, "frames to the music volume: " + frames);
        SettingsStore.PlayMusic(b);
        AudioSource second = store.currentMusic;
        for (int i = 0; i < 25; ++i)
            yield return 1;
        Check.True(first != null && first.volume > 0.05f && first.volume < 0.15f, "the old track halfway out");
        Check.True(second.volume > 0.05f && second.volume < 0.15f, "the new track halfway in");
        for (int i = 0; i < 30; ++i)
            yield return 1;
        Check.True(first == null, "the old track's source is gone");
        Check.Equal(1, store.gameObject.GetComponents<AudioSource>().Length, "sources left");

        SettingsStore.SetMusicEnabled(false);
        SettingsStore.RefreshMusic();
        for (int i = 0; i < 25; ++i)
            yield return 1;
        Check.True(Math.Abs(second.volume - 0.1f) < 0.01f, "music off: half way down after half a second: " + second.volume);
        for (int i = 0; i < 30; ++i)
            yield return 1;
        Check.True(second != null && second.volume <= 0.0f, "music off: silent, source kept");
        SettingsStore.SetMusicEnabled(true);
        SettingsStore.RefreshMusic();
        for (int i = 0; i < 55; ++i)
            yield return 1;
        Check.True(Math.Abs(second.volume - 0.2f) < 0.01f, "music on again: " + second.volume);

        SettingsStore.PlayMusic(null);
        for (int i = 0; i < 60; ++i)
            yield return 1;
        Check.True(second == null, "the level start's call faded the track away");
        Check.True(store.currentMusic.clip == null, "the current track is the empty one");
    }

    [Test]
    public IEnumerator ALaterStoreDestroysOnlyItsBehaviour()
    {
        SettingsStore first = SettingsStore.Instance;
        Check.True(SettingsStore.Instance == first, "made once");
        var other = new GameObject("second");
        other.AddComponent<SettingsStore>();
        yield return 1;
        Check.True(SettingsStore.Instance == first, "the first store stays the instance");
        Check.True(other != null, "the second store's object stays");
        Check.True(other.GetComponent<SettingsStore>() == null, "the second store is gone");
        Check.True(first != null, "the first store is kept");
    }

    static int Sources()
    {
        return Object.FindObjectsOfType(typeof(AudioSource)).Length;
    }

    [Test]
    public IEnumerator TheSoundGateFollowsTheCachedSetting()
    {
        AudioClip clip = Resources.Load(GameLiterals.SoundsFolder + "Impact1", typeof(AudioClip)) as AudioClip;
        var holder = new GameObject("engine sound");
        AudioSource engine = holder.AddComponent<AudioSource>();
        holder.AddComponent<AudioVolumeHelper>();

        Check.True(AudioPlayHelper.SoundEnabled, "sound on at a fresh install");
        int before = Sources();
        SettingsStore.SetSoundEnabled(false);
        Check.True(AudioPlayHelper.SoundEnabled, "the cache holds until it is marked stale");
        AudioPlayHelper.PlayClipAt(clip, Vector3.zero);
        Check.Equal(before + 1, Sources(), "played while the cache says on");
        AudioPlayHelper.soundDirty = true;
        Check.False(AudioPlayHelper.SoundEnabled, "read again once stale");
        AudioPlayHelper.PlayClipAt(clip, Vector3.zero);
        Check.Equal(before + 1, Sources(), "no new source with sound off");
        yield return 1;
        Check.Equal(0.0f, engine.volume, "the followed source with sound off");
        SettingsStore.SetSoundEnabled(true);
        AudioPlayHelper.soundDirty = true;
        yield return 1;
        Check.Equal(1.0f, engine.volume, "the followed source with sound on");
    }

    [Test]
    public IEnumerator AScreensTextsAreTranslatedOnceAtItsStart()
    {
        var font = (TextAsset)Resources.Load(GameLiterals.FontResource, typeof(TextAsset));
        var material = (Material)Resources.Load(GameLiterals.FontResource + GameLiterals.FontMaterialSuffix, typeof(Material));
        var screen = new GameObject("screen");
        Func<string, SpriteText> makeText = name => {
            var owner = new GameObject(name);
            owner.transform.parent = screen.transform;
            owner.AddComponent<MeshFilter>();
            owner.AddComponent<MeshRenderer>();
            var text = owner.AddComponent<SpriteText>();
            text.AssignFont(font, material);
            return text;
        };
        SpriteText label = makeText("label");
        var control = new GameObject("control").AddComponent<CaptionOnlyControl>();
        control.transform.parent = screen.transform;
        control.textObject = label;
        control.Caption = "BUTTON STEERING ";
        SpriteText plain = makeText("plain");
        plain.Text = "  best time";
        var meshObject = new GameObject("mesh");
        meshObject.transform.parent = screen.transform;
        TextMesh mesh = meshObject.AddComponent<TextMesh>();
        mesh.text = "next LEVEL";
        TextMeshToSpriteText translator = screen.AddComponent<TextMeshToSpriteText>();
        yield return 1;
        Check.Equal("Button steering", control.Caption, "the control's caption");
        Check.Equal("Button steering", label.Text, "its label");
        Check.Equal("Best time", plain.Text, "a sprite text");
        Check.Equal("Next level", mesh.text, "a text mesh");
        Check.True(translator == null, "the translator is gone after its start");
    }

    [Test]
    public void TranslationLinesAreNormalisedAndLookedUp()
    {
        Check.Equal(null, SettingsStore.Localize(null), "null key");
        Check.Equal("", SettingsStore.Localize(""), "empty key");
        Check.Equal("No Such Text", SettingsStore.Localize("No Such Text"), "a key without translation");
        Check.True(SettingsStore.LocalizationTable.Count > 0, "the English table");
        Check.Equal(GameLiterals.LevelWordKey, SettingsStore.Localize("  " + GameLiterals.LevelWordKey.ToUpper() + " "),
                    "a key looked up lower-cased and trimmed");
        var table = new Dictionary<string, string>();
        SettingsStore.ReadTranslationLines("  Quit Game  =  Beenden\nAlone\nKey=first\nkey=second=ignored\n", table);
        Check.Equal("  Beenden", table["quit game"], "value keeps its blanks");
        Check.Equal("Alone", table["alone"], "a line without separator");
        Check.Equal("second", table["key"], "a later duplicate replaces");
    }
}
