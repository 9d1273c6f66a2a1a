using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The game as a player starts it: the loading scene, loaded by name, hands
// over to the menu, whose controls are tapped where the layout file beside
// the folder says they are. Levels are reached and left by index; what a
// level holds is not looked at. One process, one run through.
public class MenuSceneTests
{
    // The stepped clock's frames wait for the loading thread, so a load takes
    // the same frames on any machine; a wait for one is still bounded by many
    // frames, only to end a failing test.
    const int kLoadFrameBound = 20000;
    // A panel moves in 0.3 s: 15 frames of 1/30 s see it done.
    const int kPanelFrames = 15;
    const float kFrameStep = 1.0f / 30.0f;
    static readonly Color Yellow = Color.yellow;

    Dictionary<string, float[]> rects;

    void ReadLayout()
    {
        rects = new Dictionary<string, float[]>();
        string path = Path.GetDirectoryName(Application.dataPath) + "-layout.txt";
        foreach (string line in File.ReadAllLines(path))
        {
            string[] parts = line.Split(' ');
            if (parts.Length != 6 || parts[0] != "rect")
                continue;
            var numbers = new float[4];
            for (int i = 0; i < 4; ++i)
                numbers[i] = float.Parse(parts[i + 2], CultureInfo.InvariantCulture);
            rects[parts[1]] = numbers;
        }
        Check.True(rects.ContainsKey("menu.main.play"), "the layout file at " + path + " has the menu");
    }

    // A tap at the centre of the named rectangle: down in one frame, up in the next.
    IEnumerator Tap(string name)
    {
        Check.True(rects.ContainsKey(name), "the layout file has " + name);
        float[] r = rects[name];
        float x = r[0] + r[2] * 0.5f, y = r[1] + r[3] * 0.5f;
        TestCalls.FeedTouch(0, (int)TouchPhase.Began, x, y, 1);
        yield return 1;
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, x, y, 1);
        yield return 1;
    }

    static IEnumerator Press(KeyCode key)
    {
        TestCalls.SetKey((int)key, true);
        yield return 1;
        TestCalls.SetKey((int)key, false);
        yield return 1;
    }

    static IEnumerator UntilLoaded(string scene)
    {
        for (int frame = 0; frame < kLoadFrameBound && Application.loadedLevelName != scene; ++frame)
        {
            ServicesTestCalls.WaitForDownloadActivity();
            yield return null;
        }
        Check.Equal(scene, Application.loadedLevelName, "the scene loaded");
        // Its start-up (the grid builds 0.01 s after its start).
        yield return 3;
    }

    static string ActivePanel()
    {
        var navigator = (UIPanelNavigator)Object.FindObjectOfType(typeof(UIPanelNavigator));
        Check.True(navigator != null, "the menu's navigator");
        return navigator.ActivePanel == null ? "none" : navigator.ActivePanel.name;
    }

    static void OneEach(string when)
    {
        Check.Equal(1, Object.FindObjectsOfType(typeof(GameCenterManager)).Length, when + ": Game Center managers");
        Check.Equal(1, Object.FindObjectsOfType(typeof(GameBootstrap)).Length, when + ": bootstraps");
        Check.Equal(1, Object.FindObjectsOfType(typeof(GameCenterClient)).Length, when + ": Game Center clients");
        GameObject manager = GameObject.Find("GameCenterManager");
        Check.True(manager != null && manager.transform.parent == null, when + ": the root \"GameCenterManager\"");
    }

    // The level buttons of the shown page, in slot order.
    static List<UIPushButton> LevelButtons()
    {
        var grid = (LevelGrid)Object.FindObjectOfType(typeof(LevelGrid));
        Check.True(grid != null, "the level grid");
        var buttons = new List<UIPushButton>();
        foreach (LevelButton relay in grid.GetComponentsInChildren<LevelButton>())
            buttons.Add((UIPushButton)relay.GetComponent(typeof(UIPushButton)));
        buttons.Sort((a, b) => ((LevelButton)a.GetComponent(typeof(LevelButton))).levelIndex.CompareTo(
                                   ((LevelButton)b.GetComponent(typeof(LevelButton))).levelIndex));
        return buttons;
    }

    static string Captions(List<UIPushButton> buttons)
    {
        var captions = new List<string>();
        foreach (UIPushButton button in buttons)
            captions.Add(button.Caption);
        return string.Join(" ", captions.ToArray());
    }

    static int YellowLabels(List<UIPushButton> buttons)
    {
        int count = 0;
        foreach (UIPushButton button in buttons)
            if (button.textObject.Color.Equals(Yellow))
                ++count;
        return count;
    }

    [Test]
    public IEnumerator FromTheLoadingScreenThroughTheMenuToALevelAndBack()
    {
        ReadLayout();
        ServicesTestCalls.SetScreenSize(480, 320);
        TestCalls.SetClockStep(kFrameStep);
        GameCenterTestCalls.ResetBridge("player\tG:42\tRacer\t0\n", false);
        // A translation of "Back" of its own shows that captions of panels
        // switched off at the start are translated too.
        LocalizationCache.table = new Dictionary<string, string>();
        SettingsStore.ReadTranslationLines("Back=Zurück", LocalizationCache.table);
        try
        {
            IEnumerator run = Run();
            while (run.MoveNext())
                yield return run.Current;
        }
        finally
        {
            LocalizationCache.table = null;
        }
    }

    IEnumerator Run()
    {
        // The loading scene by name, as a player's start does; offline, its
        // download fails and the menu follows its 2 s wait.
        Application.LoadLevel(GameLiterals.LoadingScene);
        yield return 2;
        var screen = (LoadingScreen)Object.FindObjectOfType(typeof(LoadingScreen));
        Check.True(screen != null, "the loading screen");
        float started = Time.time;
        string sceneLoading = SettingsStore.Localize(GameLiterals.SceneLoadingTextKey);
        for (int frame = 0; frame < kLoadFrameBound && screen != null && screen.statusText.Text != sceneLoading; ++frame)
        {
            ServicesTestCalls.WaitForDownloadActivity();
            yield return null;
        }
        Check.True(Time.time - started >= 2.0f - kFrameStep, "the menu load waits 2 s, it began at " + (Time.time - started));
        for (IEnumerator step = UntilLoaded(GameLiterals.MenuScene); step.MoveNext();)
            yield return step.Current;
        GameCenterTestCalls.Drain();
        yield return 2;
        OneEach("in the menu");
        Check.True(GameCenterClient.IsAuthenticated, "signed in through the bridge");
        Check.Equal("Main", ActivePanel(), "the start panel");

        // Escape on the main panel: the back key finds nothing to go back
        // to, the quit key asks; the question stays up until "no".
        for (IEnumerator step = Press(KeyCode.Escape); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Dialog", ActivePanel(), "Escape on the main panel asks to quit");
        var dialog = (ConfirmDialog)Object.FindObjectOfType(typeof(ConfirmDialog));
        Check.Equal(SettingsStore.Localize(GameLiterals.QuitQuestionKey), dialog.messageText.Text, "the quit question");
        for (IEnumerator step = Tap("menu.dialog.no"); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Main", ActivePanel(), "no: back to the main panel");
        Check.False(TestCalls.IsQuitRequested(), "no quit");

        // Play: the level select of a fresh home, "1" and "2", the second yellow.
        for (IEnumerator step = Tap("menu.main.play"); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Levels", ActivePanel(), "play shows the level select");
        List<UIPushButton> buttons = LevelButtons();
        Check.Equal("1 2", Captions(buttons), "a fresh home's levels");
        Check.False(buttons[0].textObject.Color.Equals(Yellow), "1 in the label colour");
        Check.True(buttons[1].textObject.Color.Equals(Yellow), "2 in yellow");
        var back = (UIPushButton)GameObject.Find("Levels").transform.Find("back").GetComponent(typeof(UIPushButton));
        Check.Equal("Zurück", back.Caption, "a caption of a panel switched off at the start, translated");
        for (IEnumerator step = Tap("menu.levels.back"); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Main", ActivePanel(), "back from the level select");

        // Settings: a fresh home's sound on, music on, tilt steering; a tap
        // on the sound toggle switches sound off, a second one on again.
        for (IEnumerator step = Tap("menu.main.settings"); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Settings", ActivePanel(), "the settings panel");
        var settings = (SettingsScreen)Object.FindObjectOfType(typeof(SettingsScreen));
        Check.Equal("1 1 0", settings.soundToggle.CurrentState + " " + settings.musicToggle.CurrentState + " " +
                    settings.steeringToggle.CurrentState, "sound on, music on, tilt");
        foreach (bool expected in new[] { false, true })
        {
            for (IEnumerator step = Tap("menu.settings.sound"); step.MoveNext();)
                yield return step.Current;
            yield return 10;
            Check.Equal(expected, SettingsStore.SoundEnabled, "sound after a tap");
            Check.Equal(expected ? 1 : 0, settings.soundToggle.CurrentState, "the sound toggle after a tap");
        }
        for (IEnumerator step = Tap("menu.settings.back"); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Main", ActivePanel(), "back from the settings");

        // "1" loads level index 0.
        for (IEnumerator step = Tap("menu.main.play"); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        for (IEnumerator step = Tap("menu.levels.slot0"); step.MoveNext();)
            yield return step.Current;
        for (IEnumerator step = UntilLoaded(GameLiterals.LevelScenes[0]); step.MoveNext();)
            yield return step.Current;
        Check.Equal(0, GameBootstrap.CurrentLevelIndex, "the level chosen");
        OneEach("in the level");

        // Paused there, the pause menu's menu item goes back to the menu.
        var controller = (InGameController)Object.FindObjectOfType(typeof(InGameController));
        Check.True(controller != null, "the level's controller");
        Check.True(rects.ContainsKey("hud.pauseButton") && rects.ContainsKey("pause.menuItem"),
                   "the pause controls in the layout file");
        yield return 30;
        for (IEnumerator step = Tap("hud.pauseButton"); step.MoveNext();)
            yield return step.Current;
        yield return 5;
        Check.True(controller.paused, "paused by the pause button");
        for (IEnumerator step = Tap("pause.menuItem"); step.MoveNext();)
            yield return step.Current;
        for (IEnumerator step = UntilLoaded(GameLiterals.MenuScene); step.MoveNext();)
            yield return step.Current;
        Check.Equal(-1, GameBootstrap.CurrentLevelIndex, "no level in the menu");
        Check.Equal("Main", ActivePanel(), "the main panel again");
        OneEach("back in the menu");

        // Five taps on the hidden trigger open every level: three pages, no
        // yellow number. A tap waits out the trigger's 0.2 s pause.
        for (int tap = 0; tap < 5; ++tap)
        {
            for (IEnumerator step = Tap("menu.hidden"); step.MoveNext();)
                yield return step.Current;
            yield return 8;
        }
        Check.Equal(31, SettingsStore.HighestLevel, "the highest level after the hidden unlock");
        Check.True(GameObject.Find("Hidden Trigger") == null, "the trigger is gone");
        for (IEnumerator step = Tap("menu.main.play"); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        var pages = new List<string>();
        int yellow = 0;
        for (int page = 0; page < 3; ++page)
        {
            if (page > 0)
            {
                for (IEnumerator step = Tap("menu.levels.next"); step.MoveNext();)
                    yield return step.Current;
                yield return 3;
            }
            buttons = LevelButtons();
            pages.Add(Captions(buttons));
            yellow += YellowLabels(buttons);
        }
        Check.Equal("1 2 3 4 5 6 7 8 9 10 11 12|13 14 15 16 17 18 19 20 21 22 23 24|25 26 27 28 29 30 31 32",
                    string.Join("|", pages.ToArray()), "the three pages");
        Check.Equal(0, yellow, "no yellow number");

        // On a device with keys Return presses the focused control: the
        // focus starts on play, whose press shows the level select.
        UIInputTestCalls.SetDeviceModel(GameLiterals.KeyboardModels[0]);
        GameBootstrap.LoadMenu();
        for (IEnumerator step = UntilLoaded(GameLiterals.MenuScene); step.MoveNext();)
            yield return step.Current;
        var keys = (MenuKeyNavigator)Object.FindObjectOfType(typeof(MenuKeyNavigator));
        Check.True(keys != null && keys.focused != null && keys.focused.name == "play", "the first focus on play");
        // Two moves down: quit alone looks focused; play and settings, which
        // had the focus, look as credits, which never had it.
        var credits = (UIPushButton)GameObject.Find("Main").transform.Find("credits").GetComponent(typeof(UIPushButton));
        Color creditsLook = credits.Color, creditsLabel = credits.textObject.Color;
        Check.False(creditsLook.Equals(Color.red) || creditsLabel.Equals(Color.red), "credits not red");
        for (int move = 0; move < 2; ++move)
            for (IEnumerator step = Press(KeyCode.DownArrow); step.MoveNext();)
                yield return step.Current;
        Check.Equal("quit", keys.focused.name, "two moves down from play");
        Check.Equal("quit", FocusLooks(), "after two moves");
        foreach (string name in new[] { "play", "settings" })
        {
            var left = (SpriteControlBase)GameObject.Find("Main").transform.Find(name).GetComponent(typeof(SpriteControlBase));
            Check.Equal(creditsLook, left.Color, name + " looks as credits");
            Check.Equal(creditsLabel, left.textObject.Color, name + "'s label looks as credits'");
        }
        for (int move = 0; move < 2; ++move)
            for (IEnumerator step = Press(KeyCode.UpArrow); step.MoveNext();)
                yield return step.Current;
        Check.Equal("play", keys.focused.name, "two moves up from quit");

        // Settings by keys: the focused sound toggle still shows "on" in its
        // own colours, as the music toggle beside it does, and its name
        // wears the red.
        for (IEnumerator step = Press(KeyCode.DownArrow); step.MoveNext();)
            yield return step.Current;
        for (IEnumerator step = Press(KeyCode.Return); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Settings", ActivePanel(), "Return on settings");
        settings = (SettingsScreen)Object.FindObjectOfType(typeof(SettingsScreen));
        Check.True(keys.focused == settings.soundToggle, "the settings' first focus on the sound toggle");
        Check.Equal(1, settings.soundToggle.CurrentState, "sound on");
        Check.Equal(settings.musicToggle.Color, settings.soundToggle.Color, "the focused toggle in its own colours");
        Check.Equal("", FocusLooks(), "no control red");
        var soundName = (SpriteText)GameObject.Find("Settings").transform.Find("sound name").GetComponent(typeof(SpriteText));
        Check.Equal(Color.red, soundName.Color, "the toggle's name red");

        // Reset, Return, Return: the question opens on No, and the records
        // stay as they were.
        string records = ServicesTestCalls.ReadPreferencesFile();
        Check.True(records.Contains(GameLiterals.HighestLevelKey + "\t31\n"), "the records of the hidden unlock");
        for (int move = 0; move < 3; ++move)
            for (IEnumerator step = Press(KeyCode.DownArrow); step.MoveNext();)
                yield return step.Current;
        Check.Equal("reset", keys.focused.name, "three moves down from the sound toggle");
        Check.False(soundName.Color.Equals(Color.red), "the toggle's name in its own colour again");
        for (IEnumerator step = Press(KeyCode.Return); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Dialog", ActivePanel(), "Return on reset asks");
        Check.Equal("no", keys.focused.name, "the erase question's first focus");
        Check.Equal("no", FocusLooks(), "on the erase question");
        for (IEnumerator step = Press(KeyCode.Return); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Settings", ActivePanel(), "Return on no: back to the settings");
        Check.Equal(31, SettingsStore.HighestLevel, "the highest level kept");
        Check.Equal(records, ServicesTestCalls.ReadPreferencesFile(), "the records as they were");

        // Escape, Escape, Return: back to the main panel, the quit question
        // on No, and the game goes on.
        for (IEnumerator step = Press(KeyCode.Escape); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Main", ActivePanel(), "Escape on the settings");
        for (IEnumerator step = Press(KeyCode.Escape); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Dialog", ActivePanel(), "Escape on the main panel asks to quit");
        Check.Equal("no", keys.focused.name, "the quit question's first focus");
        for (IEnumerator step = Press(KeyCode.Return); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Main", ActivePanel(), "Return on no: the main panel");
        Check.False(TestCalls.IsQuitRequested(), "the game goes on");
        Check.Equal("play", keys.focused.name, "the main panel's first focus again");
        for (IEnumerator step = Press(KeyCode.Return); step.MoveNext();)
            yield return step.Current;
        yield return kPanelFrames;
        Check.Equal("Levels", ActivePanel(), "Return on play shows the level select");
        // The level select, opened by a key, has its first level focused,
        // and Return opens that level (not the hidden play).
        Check.True(keys.focused != null && keys.focused.Caption == "1", "the grid's first focus on level 1");
        Check.Equal("Level Button(Clone)", FocusLooks(), "in the level select");
        // Left to ">", Return, Right: the second page's first level alone
        // looks focused, ">" (still taking input) rests as drawn; Left three
        // times to "<", Return: the first page, level 1 focused, "<" locked.
        var levels = GameObject.Find("Level Grid").transform;
        var next = (UIPushButton)levels.Find("next").GetComponent(typeof(UIPushButton));
        var previous = (UIPushButton)levels.Find("previous").GetComponent(typeof(UIPushButton));
        var paging = new[] {
            new object[] { KeyCode.LeftArrow, "next", "next" }, new object[] { KeyCode.Return, "next", "next" },
            new object[] { KeyCode.RightArrow, "13", "Level Button(Clone)" },
            new object[] { KeyCode.LeftArrow, "next", "next" }, new object[] { KeyCode.LeftArrow, "back", "back" },
            new object[] { KeyCode.LeftArrow, "previous", "previous" },
            new object[] { KeyCode.Return, "1", "Level Button(Clone)" },
        };
        foreach (object[] step in paging)
        {
            for (IEnumerator press = Press((KeyCode)step[0]); press.MoveNext();)
                yield return press.Current;
            yield return 1;
            string what = step[0] + " to " + step[1];
            string focus = keys.focused.name == "Level Button(Clone)" ? keys.focused.Caption : keys.focused.name;
            Check.Equal((string)step[1], focus, what + ": the focus");
            Check.Equal((string)step[2], FocusLooks(), what + ": what looks focused");
            Check.Equal((int)UIPushButton.BUTTON_STATE.IDLE, next.CurrentState, what + ": > at rest");
        }
        Check.Equal((int)UIPushButton.BUTTON_STATE.LOCKED, previous.CurrentState, "< locked on the first page");
        for (IEnumerator step = Press(KeyCode.Return); step.MoveNext();)
            yield return step.Current;
        for (IEnumerator step = UntilLoaded(GameLiterals.LevelScenes[0]); step.MoveNext();)
            yield return step.Current;
        Check.Equal(0, GameBootstrap.CurrentLevelIndex, "Return on level 1 opens it");
    }

    // The controls shown that look focused (control or label red), by name.
    static string FocusLooks()
    {
        var names = new List<string>();
        foreach (Object found in Object.FindObjectsOfType(typeof(SpriteControlBase)))
        {
            var control = (SpriteControlBase)found;
            if (control.gameObject.active && (control.Color.Equals(Color.red) ||
                                              control.textObject != null && control.textObject.Color.Equals(Color.red)))
                names.Add(control.name);
        }
        return string.Join(" ", names.ToArray());
    }
}
