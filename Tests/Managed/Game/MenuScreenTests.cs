using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Counts the calls a button makes to it by name.
public class MenuCallLog : MonoBehaviour
{
    public int hits;

    public void Hit()
    {
        ++hits;
    }
}

// Takes what a relay sends it.
public class RelayReceiver : MonoBehaviour
{
    public readonly List<string> taken = new List<string>();

    public void Take(string value)
    {
        taken.Add(name + ":" + value);
    }
}

// The menu's pieces made from the toolkit as the menu scene holds them: a
// pixel camera over the (landscape) screen, a touch UI manager with the
// game's font, push buttons with boxes of their own (a fitted box has no
// depth, and rays pass through it), panels under a navigator.
internal static class MenuFixtures
{
    public static Vector3 ScreenCentre
    {
        get { return new Vector3(Screen.width / 2, Screen.height / 2, 0); }
    }

    public static UIManager Manager()
    {
        var camera = (Camera)new GameObject("menu camera").AddComponent(typeof(Camera));
        camera.transform.position = ScreenCentre + new Vector3(0, 0, -10f);
        CameraTestCalls.SetOrthographic(camera, true, Screen.height / 2);
        var owner = new GameObject("menu ui manager");
        owner.active = false;
        var manager = (UIManager)owner.AddComponent(typeof(UIManager));
        manager.inputMode = UIManager.InputMode.Touch;
        manager.reportNonUIHits = false;
        manager.uiCameraList = new[] { new UICameraInfo() };
        manager.uiCameraList[0].camera = camera;
        manager.fallbackFont = (TextAsset)Resources.Load(GameLiterals.FontResource, typeof(TextAsset));
        manager.fallbackFontMaterial =
            (Material)Resources.Load(GameLiterals.FontResource + GameLiterals.FontMaterialSuffix, typeof(Material));
        owner.active = true;
        return manager;
    }

    // A 40 x 30 button at the local position, woken unless asked not to; it
    // starts with the frame.
    public static UIPushButton Button(string name, Transform parent, float x, float y,
                                      Action<UIPushButton> setup = null, bool wake = true)
    {
        var owner = new GameObject(name);
        owner.active = false;
        owner.transform.parent = parent;
        owner.transform.localPosition = new Vector3(x, y, 0);
        var box = (BoxCollider)owner.AddComponent(typeof(BoxCollider));
        box.size = new Vector3(40, 30, 1);
        var button = (UIPushButton)owner.AddComponent(typeof(UIPushButton));
        button.width = 40f;
        button.height = 30f;
        if (setup != null)
            setup(button);
        owner.active = wake;
        return button;
    }

    public static MenuCallLog Target(UIPushButton button, POINTER_INFO.EVENT invokeOn)
    {
        var log = (MenuCallLog)button.gameObject.AddComponent(typeof(MenuCallLog));
        button.invokeTarget = log;
        button.invokeMethodName = "Hit";
        button.invokeOnEvent = invokeOn;
        return log;
    }

    // The level-button prefab: a push button never woken, with its relay,
    // calling it by name on a tap.
    public static UIPushButton LevelButtonPrefab()
    {
        return Button("level button", null, -1000, -1000, b => {
            var relay = (LevelButton)b.gameObject.AddComponent(typeof(LevelButton));
            b.invokeTarget = relay;
            b.invokeMethodName = "Pressed";
        }, false);
    }

    // A grid of the screen's centre (or under `parent`) with its page buttons and prefab.
    public static LevelGrid Grid(Transform parent = null, int page = 0)
    {
        var owner = new GameObject("level grid");
        owner.active = false;
        owner.transform.parent = parent;
        owner.transform.position = ScreenCentre;
        var grid = (LevelGrid)owner.AddComponent(typeof(LevelGrid));
        grid.prevPageButton = Button("prev page", owner.transform, -140, -100);
        grid.nextPageButton = Button("next page", owner.transform, 140, -100);
        grid.levelButtonPrefab = LevelButtonPrefab();
        grid.page = page;
        owner.active = true;
        return grid;
    }

    public static List<UIPushButton> LevelButtons(LevelGrid grid)
    {
        var buttons = new List<UIPushButton>();
        foreach (LevelButton relay in grid.GetComponentsInChildren<LevelButton>())
            buttons.Add((UIPushButton)relay.GetComponent(typeof(UIPushButton)));
        return buttons;
    }

    public static SpriteText Label(string name)
    {
        var owner = new GameObject(name);
        owner.AddComponent(typeof(MeshFilter));
        owner.AddComponent(typeof(MeshRenderer));
        var text = (SpriteText)owner.AddComponent(typeof(SpriteText));
        text.AssignFont((TextAsset)Resources.Load(GameLiterals.FontResource, typeof(TextAsset)),
                        (Material)Resources.Load(GameLiterals.FontResource + GameLiterals.FontMaterialSuffix, typeof(Material)));
        return text;
    }

    // A navigator with a start panel "main", a panel "other" and the dialog
    // panel, and the dialog on the navigator's object.
    public static ConfirmDialog Dialog(out UIPanelNavigator navigator)
    {
        navigator = UIPanelNavigator.Create("menu navigator", Vector3.zero);
        foreach (string name in new[] { "main", "other", "dialog" })
            UIBasicPanel.Create(name, Vector3.zero).transform.parent = navigator.transform;
        navigator.startPanel = Panel(navigator, "main");
        var dialog = (ConfirmDialog)navigator.gameObject.AddComponent(typeof(ConfirmDialog));
        dialog.messageText = Label("dialog text");
        dialog.dialogPanel = Panel(navigator, "dialog");
        return dialog;
    }

    public static UIPanelBase Panel(UIPanelNavigator navigator, string name)
    {
        return (UIPanelBase)navigator.transform.Find(name).GetComponent(typeof(UIPanelBase));
    }

    public static string Active(UIPanelNavigator navigator)
    {
        return navigator.ActivePanel == null ? "none" : navigator.ActivePanel.name;
    }

    // A key pressed for one frame and released in the next.
    public static IEnumerator Press(KeyCode key)
    {
        TestCalls.SetKey((int)key, true);
        yield return 1;
        TestCalls.SetKey((int)key, false);
        yield return 1;
    }

    public static void Near(Color expected, Color actual, string what)
    {
        Check.True(Math.Abs(expected.r - actual.r) < 1e-4f && Math.Abs(expected.g - actual.g) < 1e-4f &&
                   Math.Abs(expected.b - actual.b) < 1e-4f && Math.Abs(expected.a - actual.a) < 1e-4f,
                   what + ": expected " + expected + " but was " + actual);
    }
}

// The level grid, the dialog, the quit and back keys, the settings screen,
// the leaderboard button and key focus, each on a fresh preference store.
public class MenuScreenTests
{
    [Test]
    public IEnumerator TheGridShowsOnePastTheHighestLevelPageByPage()
    {
        MenuFixtures.Manager();
        // The highest-level key, the pages, then per page its first and last
        // level number and the yellow one (0: none). A tampered key of 999
        // reads as the last level.
        var rows = new[] {
            new[] { 0, 1, 1, 2, 2 },
            new[] { 11, 2, 1, 12, 0, 13, 13, 13 },
            new[] { 31, 3, 1, 12, 0, 13, 24, 0, 25, 32, 0 },
            new[] { 999, 3, 1, 12, 0, 13, 24, 0, 25, 32, 0 },
        };
        foreach (int[] row in rows)
        {
            string what = "highest " + row[0];
            PlayerPrefs.SetInt(GameLiterals.HighestLevelKey, row[0]);
            LevelGrid grid = MenuFixtures.Grid();
            Check.Equal(row[1], grid.PageCount, what + ": pages");
            yield return 1;
            Check.Equal(0, MenuFixtures.LevelButtons(grid).Count, what + ": nothing before the first build");
            yield return 1;
            for (int page = 0; page < row[1]; ++page)
            {
                string at = what + ", page " + (page + 1);
                if (page > 0)
                {
                    grid.NextPage();
                    // The old page's buttons go at the end of the frame.
                    yield return 1;
                }
                Check.Equal(page, grid.page, at + ": the page");
                Check.True(grid.prevPageButton.InputEnabled == (page > 0), at + ": previous accepts input");
                Check.True(grid.nextPageButton.InputEnabled == (page < row[1] - 1), at + ": next accepts input");
                List<UIPushButton> buttons = MenuFixtures.LevelButtons(grid);
                int first = row[2 + page * 3], last = row[3 + page * 3], yellow = row[4 + page * 3];
                Check.Equal(last - first + 1, buttons.Count, at + ": buttons");
                for (int i = 0; i < buttons.Count; ++i)
                {
                    UIPushButton button = buttons[i];
                    int number = first + i;
                    Check.Equal(number.ToString(), button.Caption, at + ": caption " + i);
                    Check.Equal(number - 1, ((LevelButton)button.GetComponent(typeof(LevelButton))).levelIndex,
                                at + ": the index of " + number);
                    Check.True(button.transform.parent == grid.transform, at + ": " + number + " under the grid");
                    Check.Equal(new Vector3((i % 4) * 60 - 90, 40 - (i / 4) * 40, 0).ToString(),
                                button.transform.localPosition.ToString(), at + ": the place of " + number);
                    Check.True(button.textObject.Color.Equals(Color.yellow) == (number == yellow),
                               at + ": " + number + " is yellow exactly when it is the next to play");
                }
            }
            // Past the last page and before the first nothing changes.
            List<UIPushButton> lastPage = MenuFixtures.LevelButtons(grid);
            grid.NextPage();
            yield return 1;
            Check.Equal(row[1] - 1, grid.page, what + ": next on the last page");
            Check.True(lastPage[0] != null && MenuFixtures.LevelButtons(grid).Count == lastPage.Count,
                       what + ": the last page kept");
            while (grid.page > 0)
                grid.PrevPage();
            yield return 1;
            List<UIPushButton> firstPage = MenuFixtures.LevelButtons(grid);
            Check.Equal("1", firstPage[0].Caption, what + ": back on the first page");
            Check.False(grid.prevPageButton.InputEnabled, what + ": previous on the first page");
            grid.PrevPage();
            yield return 1;
            Check.Equal(0, grid.page, what + ": previous on the first page");
            Check.True(firstPage[0] != null && MenuFixtures.LevelButtons(grid).Count == firstPage.Count,
                       what + ": the first page kept");
            Object.Destroy(grid.levelButtonPrefab.gameObject);
            Object.Destroy(grid.gameObject);
            yield return 1;
        }
    }

    [Test]
    public void ARelayPassesItsMessageUpThroughTheParents()
    {
        var top = new GameObject("top");
        var receiver = (RelayReceiver)top.AddComponent(typeof(RelayReceiver));
        var middle = new GameObject("middle");
        middle.transform.parent = top.transform;
        var own = (RelayReceiver)middle.AddComponent(typeof(RelayReceiver));
        var relay = (MessageRelayUpB)new GameObject("relay").AddComponent(typeof(MessageRelayUpB));
        relay.transform.parent = middle.transform;
        relay.methodName = "Take";
        relay.argument = "payload";
        relay.Relay();
        Check.Equal("top:payload", string.Join(" ", receiver.taken.ToArray()), "the top");
        Check.Equal("middle:payload", string.Join(" ", own.taken.ToArray()), "the parent");
        // Nobody takes it: no error.
        relay.methodName = "Nobody";
        relay.Relay();
    }

    [Test]
    public IEnumerator DialogAnswersRunTheirActionThenGoBack()
    {
        UIPanelNavigator navigator;
        ConfirmDialog dialog = MenuFixtures.Dialog(out navigator);
        yield return 1;
        navigator.ShowPanel(MenuFixtures.Panel(navigator, "other"));
        var answers = new List<string>();
        DialogAction yes = () => answers.Add("yes");
        DialogAction no = () => answers.Add("no");
        // The answer, the actions given, what ran.
        var rows = new[] {
            new object[] { "Yes", yes, no, "yes" },
            new object[] { "No", yes, no, "no" },
            new object[] { "No", yes, null, "" },
            new object[] { "Yes", null, no, "" },
        };
        foreach (object[] row in rows)
        {
            string answer = (string)row[0];
            string what = answer + " after a question with " + (row[1] != null ? "yes " : "") + (row[2] != null ? "no" : "");
            answers.Clear();
            dialog.ShowDialog(what + "?", (DialogAction)row[1], (DialogAction)row[2]);
            Check.Equal("dialog", MenuFixtures.Active(navigator), what + ": the dialog's panel");
            Check.Equal(what + "?", dialog.messageText.Text, what + ": its text");
            Check.Equal(0, answers.Count, what + ": nothing runs before the answer");
            if (answer == "Yes")
                dialog.Yes();
            else
                dialog.No();
            Check.Equal((string)row[3], string.Join(" ", answers.ToArray()), what + ": ran");
            Check.Equal("other", MenuFixtures.Active(navigator), what + ": back");
        }
        dialog.ShowDialog("cleared?", yes, no);
        dialog.ClearActions();
        Check.True(dialog.onYes == null && dialog.onNo == null, "no actions after clearing");
        dialog.Yes();
        Check.Equal(0, answers.Count, "a cleared dialog runs nothing");
    }

    [Test]
    public IEnumerator EscapeAsksToQuitOnlyWithADialogAndGoesBack()
    {
        var keys = new GameObject("quit key");
        keys.AddComponent(typeof(QuitOnKey));
        yield return 1;
        IEnumerator press = MenuFixtures.Press(KeyCode.Escape);
        while (press.MoveNext())
            yield return press.Current;
        Check.True(Object.FindObjectOfType(typeof(ConfirmDialog)) == null, "no dialog");
        Check.False(TestCalls.IsQuitRequested(), "no quit without a dialog");

        // A translation of the question of its own shows that it is translated.
        LocalizationCache.table = new Dictionary<string, string>();
        SettingsStore.ReadTranslationLines(GameLiterals.QuitQuestionKey + "=Really leave?", LocalizationCache.table);
        try
        {
            UIPanelNavigator navigator;
            ConfirmDialog dialog = MenuFixtures.Dialog(out navigator);
            yield return 1;
            press = MenuFixtures.Press(KeyCode.Escape);
            while (press.MoveNext())
                yield return press.Current;
            Check.Equal("dialog", MenuFixtures.Active(navigator), "Escape shows the dialog");
            Check.Equal("Really leave?", dialog.messageText.Text, "the quit question, translated");
            Check.True(dialog.onNo == null, "no action for no");
            DialogAction first = dialog.onYes;
            dialog.No();
            Check.False(TestCalls.IsQuitRequested(), "no: no quit");
            keys.SendMessage("AskQuit");
            Check.True(dialog.onYes == first, "one shared quit action");
            dialog.Yes();
            Check.True(TestCalls.IsQuitRequested(), "yes: the quit is requested");
            TestCalls.SetQuitRequested(false);
            Check.Equal("main", MenuFixtures.Active(navigator), "and the dialog went back");

            // The back key on the navigator's object.
            Object.Destroy(keys);
            navigator.ShowPanel(MenuFixtures.Panel(navigator, "other"));
            navigator.gameObject.AddComponent(typeof(BackKeyHandler));
            yield return 1;
            press = MenuFixtures.Press(KeyCode.Escape);
            while (press.MoveNext())
                yield return press.Current;
            Check.Equal("main", MenuFixtures.Active(navigator), "back one panel");
            var lone = new GameObject("back key alone");
            lone.AddComponent(typeof(BackKeyHandler));
            yield return 1;
            press = MenuFixtures.Press(KeyCode.Escape);
            while (press.MoveNext())
                yield return press.Current;
            Check.Equal("main", MenuFixtures.Active(navigator), "a back key without navigator moves nothing");
        }
        finally
        {
            LocalizationCache.table = null;
        }
    }

    static UIMultiStateButton Toggle(string name)
    {
        var owner = new GameObject(name);
        owner.active = false;
        var toggle = (UIMultiStateButton)owner.AddComponent(typeof(UIMultiStateButton));
        string[] states = { "off", "on", "disabled" };
        toggle.stateDefs = new SpriteStateDef[3];
        toggle.stateTransitions = new KitTransitionGroup[3];
        for (int i = 0; i < 3; ++i)
        {
            toggle.stateDefs[i] = new SpriteStateDef(states[i]);
            toggle.stateTransitions[i] = new KitTransitionGroup(new[] { new KitTransition("into " + states[i]) });
        }
        toggle.width = toggle.height = 20f;
        owner.active = true;
        return toggle;
    }

    [Test]
    public IEnumerator SettingTogglesFlipAtOnceAndShowALittleLater()
    {
        TestCalls.SetClockStep(0.05);
        var screen = (SettingsScreen)new GameObject("settings").AddComponent(typeof(SettingsScreen));
        screen.soundToggle = Toggle("sound");
        screen.musicToggle = Toggle("music");
        screen.steeringToggle = Toggle("steering");
        yield return 1;
        Check.Equal("1 1 0", screen.soundToggle.CurrentState + " " + screen.musicToggle.CurrentState + " " +
                    screen.steeringToggle.CurrentState, "a fresh install: sound and music on, tilt");
        AudioPlayHelper.soundDirty = true;
        Check.True(AudioPlayHelper.SoundEnabled, "the sound gate open");

        // The action, its toggle, the setting as read.
        var rows = new[] {
            new object[] { "ToggleSound", screen.soundToggle, (Func<bool>)(() => SettingsStore.SoundEnabled) },
            new object[] { "ToggleMusic", screen.musicToggle, (Func<bool>)(() => SettingsStore.MusicEnabled) },
            new object[] { "ToggleSteering", screen.steeringToggle, (Func<bool>)(() => SettingsStore.ButtonControls) },
        };
        foreach (object[] row in rows)
        {
            var action = (string)row[0];
            var toggle = (UIMultiStateButton)row[1];
            var setting = (Func<bool>)row[2];
            for (int flip = 0; flip < 2; ++flip)
            {
                bool before = setting();
                string what = action + " from " + before;
                screen.SendMessage(action, SendMessageOptions.RequireReceiver);
                Check.Equal(!before, setting(), what + ": the setting at once");
                Check.Equal(before ? 1 : 0, toggle.CurrentState, what + ": the toggle not yet");
                yield return 3;
                Check.Equal(before ? 1 : 0, toggle.CurrentState, what + ": the toggle after 0.15 s");
                yield return 2;
                Check.Equal(before ? 0 : 1, toggle.CurrentState, what + ": the toggle after 0.25 s");
                if (action == "ToggleSound")
                    Check.Equal(!before, AudioPlayHelper.SoundEnabled, what + ": the sound gate follows");
                if (action == "ToggleMusic")
                    Check.Equal(!before, SettingsStore.musicOn, what + ": the music follows");
            }
        }

        // Erasing the progress through the dialog.
        LevelRecord.Levels[0].StoreResult(20f, 100);
        LevelRecord.Levels[17].StoreResult(-3f, 7);
        LevelRecord.Levels[31].StoreResult(50f, 900);
        Check.Equal(31, SettingsStore.HighestLevel, "the highest level before");
        UIPanelNavigator navigator;
        ConfirmDialog dialog = MenuFixtures.Dialog(out navigator);
        screen.AskResetProgress();
        Check.Equal("dialog", MenuFixtures.Active(navigator), "the question shows");
        Check.Equal(GameLiterals.ResetQuestionKey, dialog.messageText.Text, "the fixed question");
        dialog.No();
        Check.Equal(900, LevelRecord.Levels[31].Score, "no erases nothing");
        screen.AskResetProgress();
        dialog.Yes();
        Check.Equal(0, PlayerPrefs.GetInt(GameLiterals.HighestLevelKey), "the highest level");
        foreach (LevelRecord level in LevelRecord.Levels)
            Check.True(!level.IsCompleted && level.Score == 0 && level.BestTime == 0f, "level " + level.index + " erased");
        Check.True(ServicesTestCalls.ReadPreferencesFile().Contains("int\tlv31Points\t0\n"), "saved");
    }

    const string Player = "player\tG:42\tRacer\t0\n";

    [Test]
    public IEnumerator TheLeaderboardButtonShowsOnlyForASignedInPlayer()
    {
        TestCalls.SetClockStep(0.1);
        GameCenterTestCalls.ResetBridge(Player, false);
        var menu = new GameObject("menu");
        menu.transform.position = new Vector3(7, 7, 7);
        UIPushButton button = MenuFixtures.Button("leaderboard", menu.transform, 30, -20);
        var toggler = (GameCenterButton)button.gameObject.AddComponent(typeof(GameCenterButton));
        yield return 1;
        Check.True(toggler.control == button, "the button's control");
        Vector3 away = new Vector3(1000, -1000, 1000), home = new Vector3(30, -20, 0);
        // Signed out, then in, then out again: frames of 0.1 s until the
        // button moves, at most two seconds' worth.
        var rows = new[] {
            new object[] { "signed out", false, away },
            new object[] { "signed in", true, home },
            new object[] { "logged out", false, away },
        };
        foreach (object[] row in rows)
        {
            string what = (string)row[0];
            if (what == "signed in")
                GameCenterTestCalls.TriggerSignIn();
            if (what == "logged out")
                GameCenterTestCalls.TriggerLogOut();
            GameCenterTestCalls.Drain();
            int frames = 0;
            while (button.transform.localPosition != (Vector3)row[2] && frames < 30)
            {
                yield return 1;
                ++frames;
            }
            Check.True(frames <= 20, what + ": moved within two seconds, after " + frames + " frames");
            Check.Equal(((Vector3)row[2]).ToString(), button.transform.localPosition.ToString(), what + ": the place");
            Check.Equal((bool)row[1], button.enabled, what + ": the control on");
        }

        GameCenterTestCalls.TakeLogLines();
        toggler.ShowLeaderboard();
        Check.Equal("", GameCenterTestCalls.TakeLogLines(), "no client: no leaderboard");
        new GameObject("client").AddComponent(typeof(GameCenterClient));
        toggler.ShowLeaderboard();
        Check.True(GameCenterTestCalls.TakeLogLines().Contains("leaderboard view"), "the bridge shows the leaderboard");
    }

    // The one-shot sound objects of the clip made so far, by identifier.
    static int NewClipPlays(AudioClip clip, HashSet<int> seen)
    {
        int count = 0;
        foreach (Object found in Object.FindObjectsOfType(typeof(AudioSource)))
        {
            var source = (AudioSource)found;
            if (source.clip == clip && seen.Add(source.GetInstanceID()))
                ++count;
        }
        return count;
    }

    [Test]
    public IEnumerator KeysWalkTheFocusInReadingOrderAndPressTheFocusedControl()
    {
        UIInputTestCalls.SetDeviceModel(GameLiterals.KeyboardModels[0]);
        AudioPlayHelper.soundDirty = true;
        MenuFixtures.Manager();
        var menu = new GameObject("menu");
        menu.active = false;
        menu.transform.position = MenuFixtures.ScreenCentre;
        var navigator = (MenuKeyNavigator)menu.AddComponent(typeof(MenuKeyNavigator));
        navigator.focusClip = (AudioClip)Resources.Load(GameLiterals.SoundsFolder + "Crash1", typeof(AudioClip));
        var named = new Dictionary<string, UIPushButton>();
        foreach (string name in new[] { "D", "B", "A", "C" })
            named[name] = MenuFixtures.Button(name, menu.transform, name == "A" || name == "C" ? -50 : 50,
                                              name == "A" || name == "B" ? 150 : 110);
        MenuCallLog log = MenuFixtures.Target(named["B"], POINTER_INFO.EVENT.Press);
        UIPushButton off = MenuFixtures.Button("off", menu.transform, 0, 200);
        UIPushButton disabled = MenuFixtures.Button("disabled", menu.transform, 0, 190);
        menu.active = true;
        foreach (var entry in named)
            entry.Value.Caption = entry.Key;
        // C is given colours of its own, to be given back when the focus
        // leaves it; the others keep the white they are made with.
        var ownLook = new Dictionary<string, Color[]>();
        foreach (string name in named.Keys)
            ownLook[name] = new[] { Color.white, Color.white };
        ownLook["C"] = new[] { new Color(0.2f, 0.6f, 1f, 1f), new Color(1f, 0.9f, 0.1f, 0.5f) };
        named["C"].SetColor(ownLook["C"][0]);
        named["C"].textObject.SetColor(ownLook["C"][1]);
        off.InputEnabled = false;
        disabled.enabled = false;
        yield return 1;
        var clipsSeen = new HashSet<int>();
        Check.True(navigator.focused == named["A"], "the first focus: top left");
        Check.Equal(0, NewClipPlays(navigator.focusClip, clipsSeen), "no sound for the first focus");
        MenuFixtures.Near(Color.red, named["A"].Color, "the focused control");
        MenuFixtures.Near(Color.white, named["A"].textObject.Color, "its label in its own colour, readable on the red");
        // Half a second after its wake-up the navigator paints its focus anew.
        named["A"].SetColor(Color.black);
        yield return 20;
        MenuFixtures.Near(Color.black, named["A"].Color, "before the refresh");
        yield return 6;
        MenuFixtures.Near(Color.red, named["A"].Color, "after the refresh");
        Check.Equal(0, NewClipPlays(navigator.focusClip, clipsSeen), "no sound for the refresh");

        // Key, focus after it: only the focused control wears red, every
        // other one (the one it left too) its own colours; every label keeps
        // its own.
        var walk = new[] {
            new object[] { KeyCode.RightArrow, "B" }, new object[] { KeyCode.DownArrow, "C" },
            new object[] { KeyCode.RightArrow, "D" }, new object[] { KeyCode.RightArrow, "A" },
            new object[] { KeyCode.LeftArrow, "D" }, new object[] { KeyCode.UpArrow, "C" },
            new object[] { KeyCode.LeftArrow, "B" },
        };
        foreach (object[] step in walk)
        {
            UIPushButton before = navigator.focused as UIPushButton;
            IEnumerator press = MenuFixtures.Press((KeyCode)step[0]);
            while (press.MoveNext())
                yield return press.Current;
            string what = step[0] + " from " + before.name;
            Check.True(navigator.focused == named[(string)step[1]], what + ": on " + navigator.focused.name);
            foreach (UIPushButton button in named.Values)
            {
                bool focused = button == navigator.focused;
                Color[] own = ownLook[button.name];
                MenuFixtures.Near(focused ? Color.red : own[0], button.Color, what + ": " + button.name);
                MenuFixtures.Near(own[1], button.textObject.Color, what + ": " + button.name + "'s label");
            }
            Check.Equal(1, NewClipPlays(navigator.focusClip, clipsSeen), what + ": the focus sound");
        }

        // Return, held for two frames, and the brake key each press once.
        TestCalls.SetKey((int)KeyCode.Return, true);
        yield return 2;
        TestCalls.SetKey((int)KeyCode.Return, false);
        yield return 1;
        Check.Equal(1, log.hits, "Return: one press on the focused button");
        TestCalls.SetKey((int)KeyCode.JoystickButton1, true);
        yield return 1;
        TestCalls.SetKey((int)KeyCode.JoystickButton1, false);
        yield return 1;
        Check.Equal(GameLiterals.BrakeKey, "joystick button 1", "the brake key's name");
        Check.Equal(2, log.hits, "the brake key: one more");

        // A grid below the menu: its page buttons count only while they
        // accept input. Right from D walks its twelve levels and the next-page
        // button, then wraps.
        PlayerPrefs.SetInt(GameLiterals.HighestLevelKey, 11);
        LevelGrid grid = MenuFixtures.Grid(menu.transform);
        yield return 2;
        navigator.SetFocus(named["D"]);
        var order = new List<string>();
        for (int i = 0; i < 15; ++i)
        {
            IEnumerator press = MenuFixtures.Press(KeyCode.RightArrow);
            while (press.MoveNext())
                yield return press.Current;
            order.Add(navigator.focused.name == "level button(Clone)" ? navigator.focused.Caption : navigator.focused.name);
        }
        Check.Equal("1 2 3 4 5 6 7 8 9 10 11 12 next page A B", string.Join(" ", order.ToArray()), "the walk");
        Check.False(order.Contains(off.name) || order.Contains(disabled.name), "never a control off or disabled");
        Check.Equal(16, NewClipPlays(navigator.focusClip, clipsSeen), "a sound for each move of the focus");

        // The focus stays on what is shown: a focused level button that a
        // page change destroys, or a control switched off (its panel hidden),
        // hands it to the first control shown, silently, before Return is
        // read, so Return presses that one. A yellow number stays yellow,
        // focused or not.
        navigator.SetFocus(MenuFixtures.LevelButtons(grid)[4]);
        NewClipPlays(navigator.focusClip, clipsSeen);
        grid.NextPage();
        yield return 2;
        Check.True(navigator.focused == named["A"], "a destroyed focus: on the top left");
        List<UIPushButton> secondPage = MenuFixtures.LevelButtons(grid);
        Check.Equal("13", secondPage.Count == 1 ? secondPage[0].Caption : "", "the second page");
        navigator.SetFocus(secondPage[0]);
        MenuFixtures.Near(Color.red, secondPage[0].Color, "13 focused");
        MenuFixtures.Near(Color.yellow, secondPage[0].textObject.Color, "13 focused: its number yellow");
        navigator.SetFocus(named["A"]);
        MenuFixtures.Near(Color.yellow, secondPage[0].textObject.Color, "13 left: yellow again");
        navigator.SetFocus(named["B"]);
        NewClipPlays(navigator.focusClip, clipsSeen);
        named["B"].gameObject.active = false;
        TestCalls.SetKey((int)KeyCode.Return, true);
        yield return 1;
        TestCalls.SetKey((int)KeyCode.Return, false);
        yield return 1;
        Check.True(navigator.focused == named["A"], "a control switched off: the focus on the top left");
        Check.Equal(2, log.hits, "Return never reaches the control switched off");
        MenuFixtures.Near(Color.white, named["B"].Color, "the control switched off in its own colour");
        named["B"].gameObject.active = true;
        Check.Equal(0, NewClipPlays(navigator.focusClip, clipsSeen), "no sound for a focus passed on");
        // While a panel moves the toolkit takes no input: nor do the keys.
        UIManager.Instance.PushInputLock();
        IEnumerator enter = MenuFixtures.Press(KeyCode.RightArrow);
        while (enter.MoveNext())
            yield return enter.Current;
        Check.True(navigator.focused == named["A"], "no move while input is locked");
        UIManager.Instance.PopInputLock();
        enter = MenuFixtures.Press(KeyCode.RightArrow);
        while (enter.MoveNext())
            yield return enter.Current;
        Check.True(navigator.focused == named["B"], "a move once input is unlocked");
        Check.Equal(1, NewClipPlays(navigator.focusClip, clipsSeen), "its sound");
        navigator.FocusFirst();
        Check.True(navigator.focused == named["A"], "focus first");
        navigator.RefreshFocus();
        Check.Equal(0, NewClipPlays(navigator.focusClip, clipsSeen), "no sound for a refresh called by name");

        // Without controls nothing is focused; on another model the navigator goes.
        var empty = (MenuKeyNavigator)new GameObject("empty menu").AddComponent(typeof(MenuKeyNavigator));
        yield return 1;
        IEnumerator right = MenuFixtures.Press(KeyCode.RightArrow);
        while (right.MoveNext())
            yield return right.Current;
        Check.True(empty != null && empty.focused == null, "nothing to focus");
        UIInputTestCalls.SetDeviceModel("iPhone");
        var other = (MenuKeyNavigator)new GameObject("phone menu").AddComponent(typeof(MenuKeyNavigator));
        yield return 1;
        Check.True(other == null, "on another model the navigator is gone");
    }

    // A toggle's frames are its value: focused, it keeps its colours, and
    // the text naming it on its row (not another row's) wears the red.
    [Test]
    public IEnumerator AFocusedToggleKeepsItsLookAndItsNameShowsTheFocus()
    {
        UIInputTestCalls.SetDeviceModel(GameLiterals.KeyboardModels[0]);
        MenuFixtures.Manager();
        var menu = new GameObject("toggle menu");
        menu.transform.position = MenuFixtures.ScreenCentre;
        UIMultiStateButton toggle = Toggle("sound");
        toggle.transform.parent = menu.transform;
        toggle.transform.localPosition = new Vector3(50, 0, 0);
        var texts = new Dictionary<string, SpriteText>();
        var textOwn = new Dictionary<string, Color>();
        // Name, place, own colour: the toggle's name on its row, a title on the row above.
        var rows = new[] {
            new object[] { "sound name", new Vector3(-50, 4, 0), new Color(0.8f, 0.9f, 1f, 1f) },
            new object[] { "title", new Vector3(-50, 40, 0), new Color(0.5f, 1f, 0.5f, 1f) },
        };
        foreach (object[] row in rows)
        {
            SpriteText text = MenuFixtures.Label((string)row[0]);
            text.transform.parent = menu.transform;
            text.transform.localPosition = (Vector3)row[1];
            text.Text = (string)row[0];
            text.SetColor((Color)row[2]);
            texts[(string)row[0]] = text;
            textOwn[(string)row[0]] = (Color)row[2];
        }
        UIPushButton back = MenuFixtures.Button("back", menu.transform, 0, -60);
        toggle.SelectState(1);
        Color toggleOwn = new Color(0.9f, 1f, 0.8f, 1f);
        toggle.SetColor(toggleOwn);
        var navigator = (MenuKeyNavigator)menu.AddComponent(typeof(MenuKeyNavigator));
        navigator.focusClip = (AudioClip)Resources.Load(GameLiterals.SoundsFolder + "Crash1", typeof(AudioClip));
        yield return 1;
        // Key pressed (none for the first focus), focus after it, the texts red.
        var walk = new[] {
            new object[] { KeyCode.None, "sound", "sound name" },
            new object[] { KeyCode.DownArrow, "back", "" },
            new object[] { KeyCode.UpArrow, "sound", "sound name" },
        };
        foreach (object[] step in walk)
        {
            if ((KeyCode)step[0] != KeyCode.None)
            {
                IEnumerator press = MenuFixtures.Press((KeyCode)step[0]);
                while (press.MoveNext())
                    yield return press.Current;
            }
            string what = "after " + step[0];
            Check.Equal((string)step[1], navigator.focused.name, what + ": the focus");
            MenuFixtures.Near(toggleOwn, toggle.Color, what + ": the toggle's own colours");
            Check.Equal(1, toggle.CurrentState, what + ": the toggle on");
            bool onBack = navigator.focused == back;
            MenuFixtures.Near(onBack ? Color.red : Color.white, back.Color, what + ": back");
            foreach (var text in texts)
                MenuFixtures.Near(text.Key == (string)step[2] ? Color.red : textOwn[text.Key], text.Value.Color,
                                  what + ": " + text.Key);
        }
    }

    // Both questions the dialog asks have a Yes that cannot be undone: the
    // keys' focus starts on No, whatever the order of the buttons, and Yes
    // is a move away.
    [Test]
    public IEnumerator TheDialogsKeyFocusStartsOnNo()
    {
        UIInputTestCalls.SetDeviceModel(GameLiterals.KeyboardModels[0]);
        MenuFixtures.Manager();
        UIPanelNavigator navigator;
        ConfirmDialog dialog = MenuFixtures.Dialog(out navigator);
        navigator.transform.position = MenuFixtures.ScreenCentre;
        UIPanelBase main = MenuFixtures.Panel(navigator, "main");
        MenuFixtures.Button("start", main.transform, 0, 40);
        foreach (string answer in new[] { "Yes", "No" })
            MenuFixtures.Button(answer.ToLower(), dialog.dialogPanel.transform, answer == "Yes" ? -70 : 70, -40, b => {
                b.invokeTarget = dialog;
                b.invokeMethodName = answer;
                b.invokeOnEvent = POINTER_INFO.EVENT.Press;
            });
        foreach (UIPanelBase panel in navigator.GetComponentsInChildren<UIPanelBase>(true))
        {
            panel.toggleActive = true;
            if (panel != main)
                panel.gameObject.SetActiveRecursively(false);
        }
        var keys = (MenuKeyNavigator)navigator.gameObject.AddComponent(typeof(MenuKeyNavigator));
        keys.focusClip = (AudioClip)Resources.Load(GameLiterals.SoundsFolder + "Crash1", typeof(AudioClip));
        yield return 2;
        Check.Equal("start", keys.focused.name, "the main screen's first control");
        var answers = new List<string>();
        // Keys before Return, the answer given.
        var rows = new[] {
            new object[] { new KeyCode[0], "no" },
            new object[] { new[] { KeyCode.RightArrow }, "yes" },
            new object[] { new[] { KeyCode.LeftArrow, KeyCode.LeftArrow }, "no" },
        };
        foreach (object[] row in rows)
        {
            var moves = (KeyCode[])row[0];
            string what = moves.Length + " moves";
            answers.Clear();
            dialog.ShowDialog("erase?", () => answers.Add("yes"), () => answers.Add("no"));
            yield return 5;
            Check.Equal("dialog", MenuFixtures.Active(navigator), what + ": the dialog");
            Check.Equal("no", keys.focused.name, what + ": the focus as the dialog opens");
            foreach (KeyCode key in moves)
            {
                IEnumerator press = MenuFixtures.Press(key);
                while (press.MoveNext())
                    yield return press.Current;
            }
            IEnumerator enter = MenuFixtures.Press(KeyCode.Return);
            while (enter.MoveNext())
                yield return enter.Current;
            yield return 5;
            Check.Equal((string)row[1], string.Join(" ", answers.ToArray()), what + ": the answer");
            Check.Equal("main", MenuFixtures.Active(navigator), what + ": back");
            Check.Equal("start", keys.focused.name, what + ": the focus back on the main screen");
        }
    }

    // A control a key pressed looks pressed while the key is held, as under
    // a finger, and rests again once it is let go or the focus leaves it;
    // only the focused control looks focused. On a grid of three pages its
    // page buttons turn the page on a press.
    [Test]
    public IEnumerator APressByAKeyEndsWhenTheKeyIsLetGoOrTheFocusLeaves()
    {
        UIInputTestCalls.SetDeviceModel(GameLiterals.KeyboardModels[0]);
        MenuFixtures.Manager();
        PlayerPrefs.SetInt(GameLiterals.HighestLevelKey, 31);
        var menu = new GameObject("menu");
        LevelGrid grid = MenuFixtures.Grid(menu.transform);
        var next = (UIPushButton)grid.nextPageButton;
        var previous = (UIPushButton)grid.prevPageButton;
        foreach (var wiring in new[] { new { button = next, method = "NextPage" },
                                       new { button = previous, method = "PrevPage" } })
        {
            wiring.button.invokeTarget = grid;
            wiring.button.invokeMethodName = wiring.method;
            wiring.button.invokeOnEvent = POINTER_INFO.EVENT.Press;
        }
        var keys = (MenuKeyNavigator)menu.AddComponent(typeof(MenuKeyNavigator));
        keys.focusClip = (AudioClip)Resources.Load(GameLiterals.SoundsFolder + "Select", typeof(AudioClip));
        yield return 2;
        const int idle = (int)UIPushButton.BUTTON_STATE.IDLE, pressed = (int)UIPushButton.BUTTON_STATE.PRESSED;
        const int locked = (int)UIPushButton.BUTTON_STATE.LOCKED;
        keys.SetFocus(next);

        // Return held for two frames: pressed while held, the page turned
        // once; let go, the button rests, focused.
        TestCalls.SetKey((int)KeyCode.Return, true);
        yield return 1;
        Check.Equal(pressed, next.CurrentState, "Return held: next pressed");
        yield return 1;
        Check.Equal(1, grid.page, "one page on");
        TestCalls.SetKey((int)KeyCode.Return, false);
        yield return 1;
        Check.Equal(idle, next.CurrentState, "Return let go: next rests");
        Check.Equal(1, grid.page, "nothing more when the key is let go");
        Check.True(keys.focused == next, "next keeps the focus");
        MenuFixtures.Near(Color.red, next.Color, "next focused");

        // The focus moves on: the first level of the page alone looks
        // focused, next as it was drawn.
        for (IEnumerator step = MenuFixtures.Press(KeyCode.RightArrow); step.MoveNext();)
            yield return step.Current;
        Check.Equal("13", keys.focused.Caption, "Right from next: the page's first level");
        Check.Equal(idle, next.CurrentState, "next at rest");
        MenuFixtures.Near(Color.white, next.Color, "next in its own colour");
        Check.Equal("level button(Clone)", FocusedLooks(menu), "only the focused control looks focused");

        // The brake key on next turns to the last page, which locks next:
        // the end of its press leaves it locked, and the focus goes to the
        // page's first level.
        keys.SetFocus(next);
        TestCalls.SetKey((int)KeyCode.JoystickButton1, true);
        yield return 2;
        Check.Equal(2, grid.page, "the brake key: the last page");
        TestCalls.SetKey((int)KeyCode.JoystickButton1, false);
        yield return 1;
        Check.Equal(locked, next.CurrentState, "the brake key let go: next still locked");
        Check.Equal("25", keys.focused.Caption, "the focus on the last page's first level");

        // Return held on previous while Right moves the focus: the press
        // ends as the focus leaves, before the key is let go.
        keys.SetFocus(previous);
        TestCalls.SetKey((int)KeyCode.Return, true);
        yield return 1;
        Check.Equal(pressed, previous.CurrentState, "Return held: previous pressed");
        for (IEnumerator step = MenuFixtures.Press(KeyCode.RightArrow); step.MoveNext();)
            yield return step.Current;
        Check.Equal(1, grid.page, "previous: the second page");
        Check.True(keys.focused == next, "Right with Return held: next focused");
        Check.Equal(idle, previous.CurrentState, "previous at rest as the focus leaves it");
        TestCalls.SetKey((int)KeyCode.Return, false);
        yield return 1;
        Check.Equal(idle, previous.CurrentState, "Return let go: previous at rest");
        Check.Equal(1, grid.page, "nothing more when the key is let go");
        Check.Equal("next page", FocusedLooks(menu), "next alone looks focused");

        // Previous back to the first page locks itself; the focus goes to
        // level 1, and next, unlocked two pages back, rests.
        keys.SetFocus(previous);
        for (IEnumerator step = MenuFixtures.Press(KeyCode.Return); step.MoveNext();)
            yield return step.Current;
        yield return 1;
        Check.Equal(0, grid.page, "previous again: the first page");
        Check.Equal(locked, previous.CurrentState, "previous locked on the first page");
        Check.Equal("1", keys.focused.Caption, "the focus on level 1");
        Check.Equal(idle, next.CurrentState, "next at rest");
        Check.Equal("level button(Clone)", FocusedLooks(menu), "level 1 alone looks focused");

        // A button that acts on a tap (as the end-of-run screens' do) acts
        // once the key is let go on it, as a finger lifted there; not when
        // the focus leaves it first, as a finger slid off.
        Object.Destroy(menu);
        var screen = new GameObject("screen");
        screen.transform.position = MenuFixtures.ScreenCentre;
        UIPushButton top = MenuFixtures.Button("top", screen.transform, 0, 40);
        MenuFixtures.Button("bottom", screen.transform, 0, -40);
        MenuCallLog log = MenuFixtures.Target(top, POINTER_INFO.EVENT.Tap);
        var tapKeys = (MenuKeyNavigator)screen.AddComponent(typeof(MenuKeyNavigator));
        tapKeys.focusClip = keys.focusClip;
        yield return 1;
        Check.True(tapKeys.focused == top, "the top button focused");
        TestCalls.SetKey((int)KeyCode.Return, true);
        yield return 1;
        Check.Equal(0, log.hits, "Return down: a tap button waits");
        Check.Equal(pressed, top.CurrentState, "Return down: pressed");
        TestCalls.SetKey((int)KeyCode.Return, false);
        yield return 1;
        Check.Equal(1, log.hits, "Return let go: the tap button acts");
        Check.Equal(idle, top.CurrentState, "Return let go: at rest");
        TestCalls.SetKey((int)KeyCode.Return, true);
        yield return 1;
        for (IEnumerator step = MenuFixtures.Press(KeyCode.DownArrow); step.MoveNext();)
            yield return step.Current;
        TestCalls.SetKey((int)KeyCode.Return, false);
        yield return 1;
        Check.Equal("bottom", tapKeys.focused.name, "Down with Return held");
        Check.Equal(1, log.hits, "the focus left the tap button before Return was let go: no act");
        Check.Equal(idle, top.CurrentState, "the tap button at rest");
    }

    // The controls below `root` that look focused (red) or pressed, by name.
    static string FocusedLooks(GameObject root)
    {
        var names = new List<string>();
        foreach (UIPushButton control in root.GetComponentsInChildren<UIPushButton>())
            if (control.Color.Equals(Color.red) || control.CurrentState == (int)UIPushButton.BUTTON_STATE.PRESSED)
                names.Add(control.name);
        return string.Join(" ", names.ToArray());
    }
}

// A tap on a level button loads its level, in a process of its own.
public class GameFlowFromTheLevelGrid
{
    [Test]
    public IEnumerator ATapOnLevelThirteenLoadsIndexTwelve()
    {
        MenuFixtures.Manager();
        PlayerPrefs.SetInt(GameLiterals.HighestLevelKey, 12);
        LevelGrid grid = MenuFixtures.Grid(null, 1);
        yield return 2;
        UIPushButton thirteen = MenuFixtures.LevelButtons(grid)[0];
        Check.Equal("13", thirteen.Caption, "the first button of the second page");
        // Slot 0 sits 90 left of and 40 above the grid's centre, the
        // screen's; touches count from the top.
        Vector3 at = MenuFixtures.ScreenCentre + new Vector3(-90, 40, 0);
        TestCalls.FeedTouch(0, (int)TouchPhase.Began, at.x, Screen.height - at.y, 1);
        yield return 1;
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, at.x, Screen.height - at.y, 1);
        for (int frame = 0; frame < 5 && GameBootstrap.CurrentLevelIndex != 12; ++frame)
            yield return 1;
        Check.Equal(12, GameBootstrap.CurrentLevelIndex, "the level chosen");
        for (int frame = 0; frame < 5000 && Application.loadedLevelName != GameLiterals.LevelScenes[12]; ++frame)
            yield return 1;
        Check.Equal(GameLiterals.LevelScenes[12], Application.loadedLevelName, "its scene");
        Check.Equal(12, GameBootstrap.CurrentLevelIndex, "the level after the load");
    }
}
