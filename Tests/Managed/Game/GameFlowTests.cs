using System.Collections;
using VeltoEngine;
using VeltoTesting;

// The game flow across a level load. Each class runs in a process of its own
// with one load, under a system language that has no translations.
public class GameFlow
{
    // The build: the runner's scene, the loading scene, the menu, then the levels.
    const int MenuBuildIndex = 2;

    [Test]
    public IEnumerator TheBootstrapComesFromItsPrefabAndOutlivesALevelLoad()
    {
        Check.Equal(0, SettingsStore.LocalizationTable.Count, "a language without translations");
        Check.Equal("Quit", SettingsStore.Localize("Quit"), "its texts show their keys");

        ServicesTestCalls.SetSleepTimeout(0.0f);
        ServicesTestCalls.SetAllowedOrientations(15);
        GameBootstrap boot = GameBootstrap.Instance;
        Check.True(boot != null && boot.gameObject.active, "the bootstrap made from its prefab, active");
        Check.True(GameBootstrap.Instance == boot, "asked again");
        Check.Equal(1, Object.FindObjectsOfType(typeof(GameBootstrap)).Length, "bootstraps");
        yield return 1;
        Check.Equal(4 | 8, ServicesTestCalls.GetAllowedOrientations(), "the screen's orientations");
        Check.False(MathTestCalls.GetKeyboardAutorotateFlag(1) || MathTestCalls.GetKeyboardAutorotateFlag(2),
                    "the keyboard in portrait");
        // A non-zero timeout turns the idle timer on, which reads back as its 15 seconds.
        Check.Equal(15.0f, ServicesTestCalls.GetSleepTimeout(), "the idle timer after the start");

        GameBootstrap.LoadLevel(2);
        Check.Equal(2, GameBootstrap.CurrentLevelIndex, "current level");
        Check.True(GameBootstrap.CurrentLevel == LevelRecord.Levels[2], "its record");
        yield return 2;
        Check.Equal(GameLiterals.LevelScenes[2], Application.loadedLevelName, "the level's scene");
        Check.Equal(MenuBuildIndex + 1 + 2, Application.loadedLevel, "its build index");
        Check.True(GameBootstrap.Instance == boot, "the bootstrap survived the load");

        var second = new GameObject("second");
        second.AddComponent<GameBootstrap>();
        yield return 1;
        Check.True(second == null, "a second bootstrap's object is destroyed");
        Check.True(GameBootstrap.Instance == boot, "the first stays");

        var caption = new GameObject("caption");
        caption.AddComponent<MeshFilter>();
        caption.AddComponent<MeshRenderer>();
        SpriteText text = caption.AddComponent<SpriteText>();
        text.AssignFont((TextAsset)Resources.Load(GameLiterals.FontResource, typeof(TextAsset)),
                        (Material)Resources.Load(GameLiterals.FontResource + GameLiterals.FontMaterialSuffix, typeof(Material)));
        text.SetColor(Color.black);
        caption.AddComponent<TriggerHudText>();
        yield return 1;
        Check.Equal(GameLiterals.LevelWordKey + " 3", text.Text, "the caption of level 3");
        Check.Equal(Color.white.ToString(), text.Color.ToString(), "in white");
        Check.True(caption.GetComponent<TriggerHudText>() == null, "the trigger is gone after its start");

        // Both timeouts are non-zero: every notification leaves the idle timer on.
        foreach (string message in new[] { "OnApplicationPause", "OnApplicationFocus" })
            foreach (bool flag in new[] { true, false })
            {
                ServicesTestCalls.SetSleepTimeout(0.0f);
                boot.SendMessage(message, flag, SendMessageOptions.RequireReceiver);
                Check.Equal(15.0f, ServicesTestCalls.GetSleepTimeout(), message + " " + flag);
            }
    }
}

// The menu for an index past the catalogue.
public class GameFlowToTheMenu
{
    [Test]
    public IEnumerator AnIndexPastTheCatalogueLoadsTheMenu()
    {
        GameBootstrap.LoadLevel(32);
        Check.Equal(-1, GameBootstrap.CurrentLevelIndex, "current level");
        yield return 2;
        Check.Equal(GameLiterals.MenuScene, Application.loadedLevelName, "the scene");
        Check.Equal(2, Application.loadedLevel, "its build index");

        // Loads one after another in one process: the last level, past it
        // back to the menu, nothing next from the menu, a reload.
        GameBootstrap.LoadLevel(31);
        yield return 2;
        Check.Equal(GameLiterals.LevelScenes[31], Application.loadedLevelName, "the last level");
        Check.Equal(31, GameBootstrap.CurrentLevelIndex, "current level after the last");
        GameBootstrap.LoadNextLevel();
        yield return 2;
        Check.Equal(GameLiterals.MenuScene, Application.loadedLevelName, "past the last level: the menu");
        Check.Equal(-1, GameBootstrap.CurrentLevelIndex, "current level in the menu");
        GameBootstrap.LoadNextLevel();
        yield return 2;
        Check.Equal(GameLiterals.MenuScene, Application.loadedLevelName, "nothing next from the menu");
        GameBootstrap.LoadLevel(0);
        yield return 2;
        GameBootstrap.ReloadLevel();
        yield return 2;
        Check.Equal(GameLiterals.LevelScenes[0], Application.loadedLevelName, "level 1 reloaded");
        Check.Equal(0, GameBootstrap.CurrentLevelIndex, "current level after the reload");
    }
}
