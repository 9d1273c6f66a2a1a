using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The run's cameras, the end-of-run screens and the finish board on the
// generated test course; each test first takes the controller away where its
// follow camera would fight the camera under test.
public class EndOfRunTests
{
    static readonly Vector3 FollowDirection = new Vector3(5.0f, 1.0f, 0.0f).normalized;

    // A body without drag far from the course, which the test moves and holds; its
    // controller stays disabled, so nothing of the rig runs.
    static BikeBodyController StandInBike(Vector3 at)
    {
        var bike = new GameObject("Stand-in bike");
        bike.transform.position = at;
        bike.AddComponent<BoxCollider>();
        Rigidbody body = bike.AddComponent<Rigidbody>();
        // Held at its height: gravity moves nothing.
        body.constraints = RigidbodyConstraints.FreezePositionY;
        body.drag = 0.0f;
        var controller = bike.AddComponent<BikeBodyController>();
        controller.enabled = false;
        return controller;
    }

    [Test]
    public IEnumerator TheFollowCameraKeepsItsDistanceLagsInYAndZAndEndsWithTheBike()
    {
        List<Transform> before = CourseRun.Load(false, -1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        BikeBodyController bike = StandInBike(new Vector3(400.0f, 10.0f, 0.0f));
        run.roots.Add(bike.transform);
        run.controller.bike = bike;
        run.controller.StopAllCoroutines();
        run.controller.StartCoroutine(FollowCamera.FixedStepFollowRoutine(run.controller));
        Transform camera = Camera.main.transform;
        yield return 300;
        Vector3 standing = bike.transform.position + FollowDirection * 4.5f;
        Check.Near(0.0, (camera.position - standing).magnitude, 1e-3, "standing: 4.5 along the direction");
        Quaternion look = Quaternion.LookRotation(bike.transform.position - camera.position) *
                          Quaternion.AngleAxis(15.0f, Vector3.up);
        Check.Near(0.0, Quaternion.Angle(look, camera.rotation), 0.1, "looking at the bike, turned 15 degrees");

        // A sudden jump: X at once, Z a tenth of the way per 0.01 s.
        Vector3 from = camera.position;
        bike.transform.position += new Vector3(3.0f, 2.0f, 4.0f);
        yield return 1;
        Vector3 goal = bike.transform.position + FollowDirection * 4.5f;
        Check.Near(goal.x, camera.position.x, 1e-3, "X takes the goal's");
        Check.Near(from.z + 10.0f * 0.02f * (goal.z - from.z), camera.position.z, 1e-3, "Z covers 10 x 0.02");
        Check.Near(from.y + 5.0f * 0.02f * (goal.y - from.y), camera.position.y, 1e-3, "Y covers 5 x 0.02");

        // Driven along Z at 12 units a second: the distance settles at 8.
        // Driven along Z at 12 units a second: the distance settles at 8.
        // A new stand-in, falling freely: from 10 units a second up the
        // distance is 8 whatever the fall adds.
        Object.Destroy(bike.gameObject);
        bike = StandInBike(new Vector3(400.0f, 10.0f, 50.0f));
        run.roots.Add(bike.transform);
        bike.rigidbody.constraints = RigidbodyConstraints.None;
        bike.rigidbody.velocity = new Vector3(0.0f, 0.0f, 12.0f);
        run.controller.bike = bike;
        run.controller.StopAllCoroutines();
        run.controller.StartCoroutine(FollowCamera.FixedStepFollowRoutine(run.controller));
        yield return 2;
        Check.Near(12.0, bike.rigidbody.velocity.z, 1e-3, "the stand-in at 12 units a second");
        yield return 600;
        Check.Near(12.0, bike.rigidbody.velocity.z, 1e-3, "the stand-in at 12 units a second");
        yield return 600;
        Check.Near(12.0, bike.rigidbody.velocity.z, 1e-3, "the stand-in keeps its speed");
        Check.Near(8.0f * FollowDirection.x, camera.position.x - bike.transform.position.x, 1e-2, "X offset at 8");
        Check.True(bike.transform.position.z - camera.position.z > 0.5f, "Z trails the bike");

        Object.Destroy(bike.gameObject);
        yield return 3;
        camera.position = new Vector3(1.0f, 2.0f, 3.0f);
        yield return 3;
        Check.Equal(new Vector3(1.0f, 2.0f, 3.0f), camera.position, "nothing moves the camera once the bike is gone");
        run.Unload();
        yield return 1;
    }

    [Test]
    public IEnumerator TheCrashScreenFramesItsTargetAndOffersContinueOnlyWithACheckpoint()
    {
        List<Transform> before = CourseRun.Load(false, 0);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        Object.Destroy(run.controller.gameObject);
        yield return 1;
        var target = new GameObject("Crash target").transform;
        target.position = new Vector3(0.0f, 1.0f, 20.0f);
        run.roots.Add(target);
        Transform camera = Camera.main.transform;

        bool[] withCheckpoint = { false, true };
        foreach (bool saved in withCheckpoint)
        {
            var button = new GameObject("Continue");
            run.roots.Add(button.transform);
            run.crashPrefab.continueButton = button.transform;
            run.crashPrefab.crashClips = new AudioClip[0];
            InGameController.SavedCheckpoint = saved ? new CheckpointState() : null;
            Time.timeScale = 0.5f;
            var screen = (CrashScreen)Object.Instantiate(run.crashPrefab);
            screen.bike = run.bike;
            screen.cameraTarget = target;
            camera.position = new Vector3(0.0f, 10.0f, 0.0f);
            yield return 1;
            Check.Equal(1.0f, Time.timeScale, "time scale 1 after start");
            yield return 1;
            Check.Equal(saved, button != null, saved ? "continue stays" : "continue gone");
            // One fixed step: 3 x 0.02 of the way to target + (5, 3, 0).
            Vector3 from = camera.position;
            yield return 1;
            Vector3 expected = Vector3.Lerp(from, target.position + new Vector3(5.0f, 3.0f, 0.0f), 0.06f);
            Check.Near(0.0, (camera.position - expected).magnitude, 1e-3, "the crash camera's step");
            Object.Destroy(screen.gameObject);
            yield return 1;
        }

        var retry = (CrashScreen)Object.Instantiate(run.crashPrefab);
        yield return 1;
        InGameController.SavedCheckpoint = new CheckpointState();
        retry.Retry();
        Check.True(InGameController.SavedCheckpoint == null, "Retry clears the checkpoint");
        for (int frame = 0; frame < 5000 && Application.loadedLevelName != GameLiterals.LevelScenes[0]; ++frame)
            yield return 1;
        Check.Equal(GameLiterals.LevelScenes[0], Application.loadedLevelName, "Retry reloads the set level");

        var menu = new GameObject("Crash screen").AddComponent<CrashScreen>();
        yield return 1;
        InGameController.SavedCheckpoint = new CheckpointState();
        menu.Menu();
        Check.True(InGameController.SavedCheckpoint == null, "Menu clears the checkpoint");
        for (int frame = 0; frame < 5000 && Application.loadedLevelName != GameLiterals.MenuScene; ++frame)
            yield return 1;
        Check.Equal(GameLiterals.MenuScene, Application.loadedLevelName, "Menu loads the menu");
        run.Unload();
        yield return 1;
    }

    // The buttons under a generated screen by the method each calls; each
    // calls it on the screen itself.
    static Dictionary<string, UIPushButton> ScreenButtons(MonoBehaviour screen)
    {
        var buttons = new Dictionary<string, UIPushButton>();
        foreach (UIPushButton button in screen.GetComponentsInChildren<UIPushButton>(true))
        {
            Check.True(button.invokeTarget == screen, button.name + " calls its screen");
            buttons.Add(button.invokeMethodName, button);
        }
        return buttons;
    }

    // The layout file beside the folder: "rect NAME X Y W H" lines.
    static Dictionary<string, Rect> LayoutRects()
    {
        var rects = new Dictionary<string, Rect>();
        string file = Path.GetDirectoryName(Application.dataPath) + "-layout.txt";
        foreach (string line in File.ReadAllLines(file))
        {
            string[] parts = line.Split(' ');
            if (parts.Length == 6 && parts[0] == "rect")
                rects[parts[1]] = new Rect(float.Parse(parts[2], System.Globalization.CultureInfo.InvariantCulture),
                                           float.Parse(parts[3], System.Globalization.CultureInfo.InvariantCulture),
                                           float.Parse(parts[4], System.Globalization.CultureInfo.InvariantCulture),
                                           float.Parse(parts[5], System.Globalization.CultureInfo.InvariantCulture));
        }
        return rects;
    }

    static void CheckLayout(Camera eye, MonoBehaviour screen, string prefix, Dictionary<string, Rect> layout)
    {
        foreach (UIPushButton button in ScreenButtons(screen).Values)
        {
            Check.True(button.name.StartsWith(prefix) && layout.ContainsKey(button.name), button.name + " in the layout");
            Rect expected = layout[button.name], actual = ScreenRect(eye, button);
            Check.True(Mathf.Abs(expected.x - actual.x) < 0.5f && Mathf.Abs(expected.y - actual.y) < 0.5f &&
                           Mathf.Abs(expected.width - actual.width) < 0.5f &&
                           Mathf.Abs(expected.height - actual.height) < 0.5f,
                       button.name + ": " + expected + " in the layout, " + actual + " on the screen");
        }
    }

    // Where a copied screen's button shows, in the layout's points (origin top left).
    static Rect ScreenRect(Camera camera, UIPushButton button)
    {
        Vector3 centre = camera.WorldToScreenPoint(button.transform.position);
        return new Rect(centre.x - button.width * 0.5f, Screen.height - centre.y - button.height * 0.5f, button.width,
                        button.height);
    }

    static void Tap(Camera camera, Vector3 world, int frameHalf)
    {
        Vector3 at = camera.WorldToScreenPoint(world);
        TestCalls.FeedTouch(0, frameHalf == 0 ? (int)TouchPhase.Began : (int)TouchPhase.Ended, at.x,
                            Screen.height - at.y, 1);
    }

    // The generated crash and finish screens the course's controller copies:
    // no camera or UI manager of their own, drawn where the layout file says
    // by the course's UI camera, whose UI manager (the scene's one) reaches
    // their buttons, which call the screen's actions by name. A tap on the
    // crash screen's continue reloads the level keeping the checkpoint; a
    // finger on the HUD's accelerate button, held as the finish screen
    // appears and lifted, presses none of the finish screen's buttons.
    [Test]
    public IEnumerator TheGeneratedScreensCallTheirActionsAndStayClearOfTheAccelerateButton()
    {
        List<Transform> before = CourseRun.Load(false, 0);
        yield return 2;
        InGameController controller = InGameController.Instance;
        CrashScreen crashPrefab = controller.crashScreenPrefab;
        FinishScreen finishPrefab = controller.finishScreenPrefab;
        Check.True(crashPrefab != null && finishPrefab != null, "both screens in the controller's fields");
        Check.True(crashPrefab.music != null && crashPrefab.music.name == "CrashMusic", "the crash music");
        Check.Equal(2, crashPrefab.crashClips.Length, "two crash clips");
        Check.True(finishPrefab.music != null && finishPrefab.music.name == "FinishMusic", "the finish music");
        Check.Equal(2, finishPrefab.finishClips.Length, "two finish clips");
        var methods = new[] { new { screen = (MonoBehaviour)crashPrefab, names = new[] { "Continue", "Retry", "Menu" } },
                              new { screen = (MonoBehaviour)finishPrefab, names = new[] { "ToMenu", "Replay", "NextLevel" } } };
        foreach (var expected in methods)
        {
            Dictionary<string, UIPushButton> buttons = ScreenButtons(expected.screen);
            Check.Equal(expected.names.Length, buttons.Count, expected.screen.name + ": its buttons");
            foreach (string name in expected.names)
                Check.True(buttons.ContainsKey(name), expected.screen.name + " calls " + name);
            Check.Equal(0, expected.screen.GetComponentsInChildren<Camera>(true).Length,
                        expected.screen.name + ": no camera of its own");
            Check.Equal(0, expected.screen.GetComponentsInChildren<UIManager>(true).Length,
                        expected.screen.name + ": no UI manager of its own");
        }
        Camera uiCamera = CameraSelector.FindTaggedCamera();
        Check.True(uiCamera != null && uiCamera.GetComponent<UIManager>() == UIManager.Instance,
                   "the course's UI camera holds the UI manager in use");
        Check.True(crashPrefab.continueButton.gameObject == ScreenButtons(crashPrefab)["Continue"].gameObject,
                   "continue is the continue button");
        // The screen and its continue button refer to each other; both ends survive the load.
        var continueButton = crashPrefab.continueButton as UIPushButton;
        Check.True(continueButton != null && continueButton.invokeTarget == crashPrefab,
                   "the continue button calls the screen that holds it");
        Collider accelerate = controller.hud.accelerateButton;
        Camera hudCamera = controller.hudCamera;
        Vector3 accelerateWorld = accelerate.transform.position;
        CourseRun run = CourseRun.Find(before);
        Object.Destroy(run.controller.gameObject);
        yield return 1;

        // The finger on the accelerate button, held as the finish screen comes, then lifted.
        var finish = (FinishScreen)Object.Instantiate(finishPrefab);
        run.roots.Add(finish.transform);
        // Each button where the layout file says, on the landscape view the rectangles are given in.
        Check.True(Screen.width == 480 && Screen.height == 320, "the layout's view");
        Dictionary<string, Rect> layout = LayoutRects();
        CheckLayout(uiCamera, finish, "finish.", layout);
        Tap(hudCamera, accelerateWorld, 0);
        yield return 2;
        Tap(hudCamera, accelerateWorld, 1);
        string scene = Application.loadedLevelName;
        yield return 3;
        Check.Equal(scene, Application.loadedLevelName, "no finish action from the accelerate button's place");
        foreach (UIPushButton button in ScreenButtons(finish).Values)
            Check.Equal((int)UIPushButton.BUTTON_STATE.IDLE, button.CurrentState, button.name + " never pressed");
        Object.Destroy(finish.gameObject);
        yield return 1;

        var crash = (CrashScreen)Object.Instantiate(crashPrefab);
        run.roots.Add(crash.transform);
        crash.crashClips = new AudioClip[0];
        var saved = new CheckpointState();
        InGameController.SavedCheckpoint = saved;
        yield return 2;
        CheckLayout(uiCamera, crash, "crash.", layout);
        Check.Equal(1, Object.FindObjectsOfType(typeof(UIManager)).Length, "one UI manager with the screen up");
        Vector3 continueAt = crash.continueButton.transform.position;
        Tap(uiCamera, continueAt, 0);
        yield return 1;
        Tap(uiCamera, continueAt, 1);
        for (int frame = 0; frame < 5000 && Application.loadedLevelName != GameLiterals.LevelScenes[0]; ++frame)
            yield return 1;
        Check.Equal(GameLiterals.LevelScenes[0], Application.loadedLevelName, "continue reloads the set level");
        Check.True(InGameController.SavedCheckpoint == saved, "continue keeps the checkpoint");
        run.Unload();
        yield return 1;
    }

    [Test]
    public IEnumerator TheFinishScreenFliesToTheBoardAndItsActionsLeaveTheRun()
    {
        List<Transform> before = CourseRun.Load(false, 0);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        Object.Destroy(run.controller.gameObject);
        yield return 1;
        Transform camera = Camera.main.transform;
        var board = new GameObject("Board");
        run.roots.Add(board.transform);
        board.transform.position = new Vector3(10.0f, 2.0f, 30.0f);
        board.transform.rotation = Quaternion.AngleAxis(40.0f, Vector3.up);
        board.AddComponent<ScoreBoard>();
        AudioClip music = Resources.Load(GameLiterals.SoundsFolder + "Impact1", typeof(AudioClip)) as AudioClip;
        AudioClip cheer = Resources.Load(GameLiterals.SoundsFolder + "Impact2", typeof(AudioClip)) as AudioClip;
        Check.True(music != null && cheer != null, "two clips of the game");
        run.finishPrefab.music = music;
        run.finishPrefab.finishClips = new[] { cheer };
        Time.timeScale = 0.5f;
        var screen = (FinishScreen)Object.Instantiate(run.finishPrefab);
        screen.bike = run.bike;
        yield return 1;
        Check.Equal(1.0f, Time.timeScale, "time scale 1 after start");
        Check.True(SettingsStore.Instance.currentMusic.clip == music, "the finish music");
        bool cheered = false;
        foreach (AudioSource source in Object.FindObjectsOfType(typeof(AudioSource)))
            if (source.clip == cheer && (source.transform.position - run.bike.transform.position).magnitude < 0.05f)
                cheered = true;
        Check.True(cheered, "a finish clip at the bike");
        run.finishPrefab.music = null;
        run.finishPrefab.finishClips = null;
        Check.True(screen.boardTransform == board.transform, "the board found");
        yield return 400;
        Vector3 view = board.transform.position - board.transform.forward * 5.0f;
        Check.Near(0.0, (camera.position - view).magnitude, 0.1, "5 units before the board");
        Check.Near(0.0, Quaternion.Angle(board.transform.rotation, camera.rotation), 0.5, "turned as the board");

        Object.Destroy(screen.gameObject);
        Object.Destroy(board);
        yield return 1;
        Object.Instantiate(run.finishPrefab);
        Vector3 at = camera.position;
        yield return 20;
        Check.Equal(at, camera.position, "without a board the camera stays");

        // Escape held: the menu.
        GameBootstrap.CurrentLevelIndex = 0;
        InGameController.SavedCheckpoint = new CheckpointState();
        TestCalls.SetKey((int)KeyCode.Escape, true);
        yield return 1;
        TestCalls.SetKey((int)KeyCode.Escape, false);
        Check.Equal(-1, GameBootstrap.CurrentLevelIndex, "Escape leaves for the menu");
        Check.True(InGameController.SavedCheckpoint == null, "clearing the checkpoint");
        for (int frame = 0; frame < 5000 && Application.loadedLevelName != GameLiterals.MenuScene; ++frame)
            yield return 1;
        Check.Equal(GameLiterals.MenuScene, Application.loadedLevelName, "the menu loaded");

        // The last level has no next one: the menu.
        var last = new GameObject("Finish screen").AddComponent<FinishScreen>();
        GameBootstrap.CurrentLevelIndex = LevelRecord.Count - 1;
        InGameController.SavedCheckpoint = new CheckpointState();
        last.NextLevel();
        Check.True(InGameController.SavedCheckpoint == null, "NextLevel clears the checkpoint");
        Check.Equal(-1, GameBootstrap.CurrentLevelIndex, "no level after the last: the menu");
        run.Unload();
        yield return 2;
    }

    class KeyRow
    {
        public string screen;        // "crash" or "finish"
        public bool keyboard;        // a keyboard device model
        public KeyCode[] keys;
        public string[] focus;       // the focused button as each key comes, "" for none
        public string scene;         // the scene the last key loads
        public bool kept;            // the saved checkpoint survives it
    }

    // The red buttons of a screen, by name: the focused one alone.
    static string RedButtons(MonoBehaviour screen)
    {
        var names = new List<string>();
        foreach (UIPushButton button in screen.GetComponentsInChildren<UIPushButton>())
            if (button.Color.Equals(Color.red))
                names.Add(button.name);
        return string.Join(" ", names.ToArray());
    }

    // On a device with keys the generated crash and finish screens take them
    // as the menus do: the first button in reading order focused as the
    // screen opens, the arrows walk the buttons, Return or the brake key
    // presses the focused one; Escape resumes from the crash screen as it
    // does from the pause menu, on any device. A checkpoint is saved before
    // each screen opens (so the crash screen offers continue); on the last
    // row none is, and continue is gone.
    [Test]
    public IEnumerator TheGeneratedScreensAreLeftRestartedAndResumedByKeys()
    {
        string level1 = GameLiterals.LevelScenes[0], level2 = GameLiterals.LevelScenes[1];
        string menu = GameLiterals.MenuScene;
        const KeyCode down = KeyCode.DownArrow, up = KeyCode.UpArrow, left = KeyCode.LeftArrow;
        const KeyCode right = KeyCode.RightArrow, enter = KeyCode.Return, brake = KeyCode.JoystickButton1;
        const KeyCode escape = KeyCode.Escape;
        var rows = new[] {
            new KeyRow { screen = "crash", keyboard = true, keys = new[] { enter }, focus = new[] { "crash.continue" },
                         scene = level1, kept = true },
            new KeyRow { screen = "crash", keyboard = true, keys = new[] { down, enter },
                         focus = new[] { "crash.continue", "crash.retry" }, scene = level1, kept = false },
            new KeyRow { screen = "crash", keyboard = true, keys = new[] { down, down, down, up, brake },
                         focus = new[] { "crash.continue", "crash.retry", "crash.menu", "crash.continue",
                                         "crash.menu" },
                         scene = menu, kept = false },
            new KeyRow { screen = "crash", keyboard = true, keys = new[] { down, escape },
                         focus = new[] { "crash.continue", "crash.retry" }, scene = level1, kept = true },
            new KeyRow { screen = "crash", keyboard = false, keys = new[] { enter, down, enter, escape },
                         focus = new[] { "", "", "", "" }, scene = level1, kept = true },
            new KeyRow { screen = "finish", keyboard = true, keys = new[] { enter }, focus = new[] { "finish.menu" },
                         scene = menu, kept = false },
            new KeyRow { screen = "finish", keyboard = true, keys = new[] { right, right, left, enter },
                         focus = new[] { "finish.menu", "finish.replay", "finish.next", "finish.replay" },
                         scene = level1, kept = false },
            new KeyRow { screen = "finish", keyboard = true, keys = new[] { left, brake },
                         focus = new[] { "finish.menu", "finish.next" }, scene = level2, kept = false },
            new KeyRow { screen = "crash", keyboard = true, keys = new[] { up, enter },
                         focus = new[] { "crash.retry", "crash.menu" }, scene = menu, kept = false },
        };
        for (int r = 0; r < rows.Length; ++r)
        {
            KeyRow row = rows[r];
            string what = "row " + r + " (" + row.screen + ")";
            // The screens come from a level's controller, which goes as a
            // crash or the finish takes it away.
            if (Application.loadedLevelName != level1)
                GameBootstrap.LoadLevel(0);
            for (int frame = 0;
                 frame < 5000 && (Application.loadedLevelName != level1 || InGameController.Instance == null); ++frame)
                yield return 1;
            GameBootstrap.CurrentLevelIndex = 0;
            InGameController controller = InGameController.Instance;
            Check.True(controller != null, what + ": level 1's controller");
            MonoBehaviour prefab = row.screen == "crash" ? (MonoBehaviour)controller.crashScreenPrefab
                                                         : controller.finishScreenPrefab;
            Object.Destroy(controller.gameObject);
            yield return 1;
            UIInputTestCalls.SetDeviceModel(row.keyboard ? GameLiterals.KeyboardModels[1] : "Phone1,1");
            var saved = new CheckpointState();
            InGameController.SavedCheckpoint = r == rows.Length - 1 ? null : saved;
            var screen = (MonoBehaviour)Object.Instantiate(prefab);
            yield return 1;
            for (int k = 0; k < row.keys.Length; ++k)
            {
                string step = what + ", key " + k + " (" + row.keys[k] + ")";
                Check.Equal(row.focus[k], RedButtons(screen), step + ": red as it comes");
                var navigator = (MenuKeyNavigator)screen.GetComponent(typeof(MenuKeyNavigator));
                Check.Equal(row.focus[k], navigator != null && navigator.focused != null ? navigator.focused.name : "",
                            step + ": the focus");
                TestCalls.SetKey((int)row.keys[k], true);
                yield return 1;
                TestCalls.SetKey((int)row.keys[k], false);
                yield return 1;
                if (k < row.keys.Length - 1)
                    Check.True(screen != null, step + ": the screen stays");
            }
            for (int frame = 0; frame < 5000 && (screen != null || Application.loadedLevelName != row.scene); ++frame)
                yield return 1;
            Check.True(screen == null, what + ": the last key loads a scene");
            Check.Equal(row.scene, Application.loadedLevelName, what + ": the scene after the last key");
            Check.Equal(row.kept, InGameController.SavedCheckpoint == saved, what + ": the checkpoint kept");
        }
        UIInputTestCalls.SetDeviceModel("");
        InGameController.SavedCheckpoint = null;
    }

    [Test]
    public IEnumerator TheSelectorSitsOnTheUICamerasRayAndTheCopyHoldsItsRotation()
    {
        var untagged = new GameObject("Plain camera").AddComponent<Camera>();
        var ui = new GameObject("UI camera").AddComponent<Camera>();
        ui.gameObject.tag = GameLiterals.UICameraTag;
        ui.transform.position = new Vector3(3.0f, 1.0f, -4.0f);
        ui.transform.rotation = Quaternion.AngleAxis(30.0f, Vector3.up);
        var selector = new GameObject("Selector").AddComponent<CameraSelector>();
        selector.viewportPoint = new Vector2(0.25f, 0.75f);
        var parent = new GameObject("Turning");
        var child = new GameObject("Upright");
        child.transform.parent = parent.transform;
        child.transform.rotation = Quaternion.AngleAxis(10.0f, Vector3.right);
        child.AddComponent<RotationCopy>();
        var holder = child.AddComponent<BoxCollider>();
        parent.AddComponent<ScoreBoard>();
        yield return 1;
        Check.True(CameraSelector.FindTaggedCamera() == ui, "the tagged camera");
        Ray ray = ui.ViewportPointToRay(new Vector3(0.25f, 0.75f, 0.0f));
        Check.Near(0.0, (selector.transform.position - (ray.origin + ray.direction * 2.0f)).magnitude, 1e-4,
                   "2 units along the ray");
        Check.Near(0.0, Vector3.Angle(ray.direction, selector.transform.forward), 0.05, "looking along it");
        Check.True(CameraSelector.FindInParents<ScoreBoard>(holder) == parent.GetComponent<ScoreBoard>(),
                   "found in a parent");
        Check.True(CameraSelector.FindInParents<CameraSelector>(holder) == null, "none above");

        for (int turn = 1; turn <= 3; ++turn)
        {
            parent.transform.rotation = Quaternion.AngleAxis(25.0f * turn, Vector3.up);
            yield return 1;
            Check.Near(0.0, Quaternion.Angle(Quaternion.AngleAxis(10.0f, Vector3.right), child.transform.rotation),
                       0.05, "held at turn " + turn);
        }
        foreach (Component made in new Component[] { untagged, ui, selector, parent.transform })
            Object.Destroy(made.gameObject);
        yield return 1;
    }
}

// Receives the tap trigger's message.
public class TapMessageLog : MonoBehaviour
{
    public int count;

    void OnTouch()
    {
        ++count;
    }
}

// A behaviour with the delayed invoker's method.
public class DelayedInvokerProbe : DelayedInvoker
{
    public int calls;
    public int frame = -1;

    void DelayedInitialise()
    {
        ++calls;
        frame = Time.frameCount;
    }
}

public class SmallBehaviourTests
{
    // The overlay's OnGUI in a layout pass and a repaint pass of its own, as
    // the GUI manager runs them; the areas it opened, read back.
    static object OverlayAreas(DeviceInfoOverlay overlay)
    {
        var list = (IDList)GUIReach.CallStatic(typeof(GUIUtility), "GetInGameWindowsIDList");
        foreach (int type in new[] { 8, 7 })
        {
            Event evt = GUIBindingTestCalls.MakeScriptingEvent(type, 0, 0, 0.0f, 0.0f);
            GUIUtility.BeginGUI(evt, 0, 52525, true, list);
            try
            {
                GUIReach.CallInstance(overlay, "OnGUI");
            }
            finally
            {
                GUIUtility.EndGUI(true, false, list);
            }
        }
        return GUIReach.GetField(GUIReach.GetStatic(typeof(GUILayoutUtility), "current"), "freeGroups");
    }

    static IList Entries(object group)
    {
        return (IList)GUIReach.GetField(group, "entries");
    }

    // One area over the whole screen holding the ten labels, one under another.
    [Test]
    public IEnumerator TheDeviceOverlayLaysOutItsTenLabelsInOneWholeScreenArea()
    {
        var overlay = new GameObject("Overlay").AddComponent<DeviceInfoOverlay>();
        overlay.enabled = false;
        IList areas = Entries(OverlayAreas(overlay));
        Check.Equal(1, areas.Count, "one area");
        Check.Equal(new Rect(0.0f, 0.0f, Screen.width, Screen.height), (Rect)GUIReach.GetField(areas[0], "rect"),
                    "the whole screen");
        IList labels = Entries(areas[0]);
        Check.Equal(10, labels.Count, "ten labels");
        for (int i = 1; i < labels.Count; ++i)
            Check.True(((Rect)GUIReach.GetField(labels[i], "rect")).y >= ((Rect)GUIReach.GetField(labels[i - 1], "rect")).yMax,
                       "label " + i + " below the one before");
        Object.Destroy(overlay.gameObject);
        yield return 1;
    }

    static IEnumerator Tap(Camera camera, Vector3 world, bool outside)
    {
        Vector3 at = camera.WorldToScreenPoint(world);
        float x = outside ? 2.0f : at.x;
        float y = outside ? 2.0f : Screen.height - at.y;
        TestCalls.FeedTouch(0, (int)TouchPhase.Began, x, y, 1);
        yield return 1;
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, x, y, 1);
        yield return 15;
    }

    [Test]
    public IEnumerator TheFifthTapOnTheTriggerSendsItsMessageOnce()
    {
        List<Transform> before = CourseRun.Load(false, -1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        Object.Destroy(run.controller.gameObject);
        yield return 1;
        Camera main = Camera.main;
        var target = new GameObject("Hidden trigger");
        run.roots.Add(target.transform);
        target.transform.position = main.transform.position + main.transform.forward * 10.0f;
        target.AddComponent<BoxCollider>();
        var log = target.AddComponent<TapMessageLog>();
        var trigger = target.AddComponent<HiddenTapTrigger>();
        yield return 1;
        for (int tap = 1; tap <= 4; ++tap)
            foreach (object step in new Enumerable(Tap(main, target.transform.position, false)))
                yield return step;
        Check.Equal(4, trigger.tapCount, "four taps counted");
        Check.Equal(0, log.count, "nothing sent after four");
        foreach (object step in new Enumerable(Tap(main, target.transform.position, true)))
            yield return step;
        Check.Equal(4, trigger.tapCount, "a tap beside the collider does not count");
        foreach (object step in new Enumerable(Tap(main, target.transform.position, false)))
            yield return step;
        Check.Equal(1, log.count, "the fifth sends the message");
        Check.True(trigger == null, "the trigger gone");
        foreach (object step in new Enumerable(Tap(main, target.transform.position, false)))
            yield return step;
        Check.Equal(1, log.count, "sent once");

        // Without a main camera the routine says so and ends.
        main.gameObject.tag = "Untagged";
        ExpectLog.Entry(LogSeverity.Log, GameLiterals.TapTriggerMissingLog);
        target.AddComponent<HiddenTapTrigger>();
        yield return 2;
        main.gameObject.tag = "MainCamera";
        run.Unload();
        yield return 1;
    }

    // Walks a routine's yields from a test routine.
    class Enumerable : IEnumerable
    {
        readonly IEnumerator routine;

        public Enumerable(IEnumerator routine)
        {
            this.routine = routine;
        }

        public IEnumerator GetEnumerator()
        {
            return routine;
        }
    }

    [Test]
    public IEnumerator TheIdlePlayerWaitsWhileEveryClipPlays()
    {
        List<Transform> before = CourseRun.Load(false, -1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        Animation model = run.controller.startLine.gate.animation;
        var names = new List<string>();
        foreach (AnimationState state in model)
            names.Add(state.name);
        Check.True(names.Count >= 2, "a model with clips");
        foreach (string name in names)
            model.Blend(name, 1.0f, 0.0f);
        foreach (string name in names)
            Check.True(model.IsPlaying(name), name + " plays");
        int frame = Time.frameCount;
        model.gameObject.AddComponent<IdleAnimationPlayer>();
        yield return 1;
        yield return 1;
        Check.Equal(frame + 2, Time.frameCount, "the frames still end");
        run.Unload();
        yield return 1;
    }

    [Test]
    public IEnumerator CompletingTheLastLevelOpensEveryLevel()
    {
        LevelRecord last = LevelRecord.Levels[LevelRecord.Count - 1];
        int highest = PlayerPrefs.GetInt(GameLiterals.HighestLevelKey);
        last.ResetProgress();
        PlayerPrefs.SetInt(GameLiterals.HighestLevelKey, 0);
        var completer = new GameObject("Completer").AddComponent<LevelCompleter>();
        completer.CompleteLastLevel();
        Check.Equal(31, SettingsStore.HighestLevel, "the highest level");
        Check.True(last.IsCompleted && last.Score == 300, "the last level completed with 300");
        Check.Near(100.0, last.BestTime, 1e-4, "in 100 s");
        yield return 1;
        Check.True(completer == null, "the completer gone");
        last.ResetProgress();
        PlayerPrefs.SetInt(GameLiterals.HighestLevelKey, highest);
    }

    [Test]
    public IEnumerator TheTurntableDriftsBackAndASwipeSpinsIt()
    {
        var table = new GameObject("Turntable");
        Rigidbody body = table.AddComponent<Rigidbody>();
        body.constraints = RigidbodyConstraints.FreezePositionX | RigidbodyConstraints.FreezePositionY |
                           RigidbodyConstraints.FreezePositionZ;
        body.angularDrag = 0.0f;
        body.inertiaTensor = Vector3.one;
        table.AddComponent<SwipeSpinner>();
        yield return 11;
        float drift = body.angularVelocity.y;
        Check.True(drift < 0.0f && drift > -0.01f, "slowly about -Y: " + drift);

        TestCalls.FeedTouch(0, (int)TouchPhase.Began, 100.0f, 200.0f, 1);
        yield return 2;
        float still = body.angularVelocity.y;
        Check.Near(drift, still, 1e-3, "a touch that does not move adds nothing");
        TestCalls.FeedTouch(0, (int)TouchPhase.Moved, 140.0f, 200.0f, 1);
        yield return 3;
        // Torque 2 about Y for one 0.02 s step on a unit inertia.
        Check.Near(0.04, body.angularVelocity.y - still, 2e-3, "40 pixels right spin it");
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, 140.0f, 200.0f, 1);
        yield return 2;
        Object.Destroy(table);
        yield return 1;
    }

    [Test]
    public IEnumerator OffsetsOrientationInvokerAndLinkActOnceEach()
    {
        var first = new GameObject("First").transform;
        var second = new GameObject("Second").transform;
        first.position = new Vector3(1.0f, 0.0f, 0.0f);
        second.position = new Vector3(0.0f, 2.0f, 0.0f);
        var offset = new GameObject("Offset").AddComponent<PositionOffset>();
        offset.targets = new[] { first, second };
        offset.offset = new Vector3(0.0f, 0.0f, 3.0f);

        TestCalls.SetClockStep(0.02);
        var music = Resources.Load(GameLiterals.SoundsFolder + "Impact1", typeof(AudioClip)) as AudioClip;
        var follower = new GameObject("Orientation").AddComponent<OrientationFollower>();
        follower.music = music;
        var probe = new GameObject("Invoker").AddComponent<DelayedInvokerProbe>();
        var link = new GameObject("Link").AddComponent<OpenUrlAction>();
        GameObject linkObject = link.gameObject;
        yield return 1;
        int started = Time.frameCount;
        Check.True(SettingsStore.Instance.currentMusic.clip == music, "the follower's music");
        yield return 3;
        Check.Equal(new Vector3(1.0f, 0.0f, 3.0f), first.position, "first moved once");
        Check.Equal(new Vector3(0.0f, 2.0f, 3.0f), second.position, "second moved once");
        Check.True(linkObject == null, "the link control gone at start");

        int[,] orientations = { { 3, 3 }, { 4, 4 }, { 1, 4 }, { 3, 3 } };
        for (int i = 0; i < orientations.GetLength(0); ++i)
        {
            TransformInputTestCalls.SetDeviceOrientation(orientations[i, 0]);
            yield return 1;
            Check.Equal(orientations[i, 1], ServicesTestCalls.GetRequestedOrientation(),
                        "device " + orientations[i, 0]);
        }
        TransformInputTestCalls.SetDeviceOrientation(1);
        Object.Destroy(follower.gameObject);
        yield return 1;
        Check.True(SettingsStore.Instance.currentMusic.clip == null, "torn down: the music fades out");

        yield return 10;
        Check.Equal(1, probe.calls, "invoked once");
        Check.Equal(5, probe.frame - started, "0.1 s after start");

        var page = new GameObject("Page").AddComponent<OpenUrlAction>();
        page.OpenPage();
        Check.Equal(GameLiterals.GamePageAddress, LinkTestCalls.LastOpenedLink(), "our page asked for");
        Check.True(GameLiterals.GamePageAddress.StartsWith("https://"), "over https");
        foreach (Component made in new Component[] { first, second, offset, probe })
            Object.Destroy(made.gameObject);
        yield return 1;
    }
}

// The finish board against a bare controller, in a runner of its own: once
// an earlier test has loaded a level in place of the runner's scene, a new
// renderer no longer reports itself visible.
public class ScoreBoardTests
{
    class BoardCase
    {
        public TextMesh time, score, delta;
    }

    static BoardCase Board(CourseRun run, Transform camera, out Renderer face)
    {
        // A drawn cube with the built-in material.
        var cube = new GameObject("Board face");
        var corners = new Vector3[8];
        for (int i = 0; i < 8; i++)
            corners[i] = new Vector3((i & 1) - 0.5f, ((i >> 1) & 1) - 0.5f, ((i >> 2) & 1) - 0.5f);
        var mesh = new Mesh();
        mesh.vertices = corners;
        mesh.triangles = new int[] { 0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5 };
        cube.AddComponent<MeshFilter>().sharedMesh = mesh;
        Renderer drawn = RenderingTestCalls.AddMeshRenderer(cube);
        RenderingTestCalls.SetMaterials(drawn, new Material[] { RenderingTestCalls.BuiltinDiffuseMaterial() });
        run.roots.Add(cube.transform);
        cube.transform.position = camera.position + new Vector3(0.0f, 0.0f, 5.0f);
        var texts = new BoardCase();
        texts.time = new GameObject("Time").AddComponent<TextMesh>();
        texts.score = new GameObject("Score").AddComponent<TextMesh>();
        texts.delta = new GameObject("Delta").AddComponent<TextMesh>();
        foreach (TextMesh text in new[] { texts.time, texts.score, texts.delta })
            run.roots.Add(text.transform);
        texts.delta.text = "stale";
        var board = cube.AddComponent<ScoreBoard>();
        board.board = cube.renderer;
        board.timeText = texts.time;
        board.scoreText = texts.score;
        board.deltaText = texts.delta;
        face = cube.renderer;
        return texts;
    }

    [Test]
    public IEnumerator TheBoardShowsLiveValuesWhileSeenAndKeepsThemAfterTheRun()
    {
        LevelRecord level = LevelRecord.Levels[0];
        level.ResetProgress();
        level.StoreResult(50.0f, 20);
        GameBootstrap.CurrentLevelIndex = 0;
        // A bare controller in the runner's scene: the run's clock and score.
        var run = new CourseRun();
        var controller = new GameObject("Controller").AddComponent<InGameController>();
        run.roots.Add(controller.transform);
        yield return 1;
        controller.StopAllCoroutines();
        controller.timing = false;
        controller.courseLength = 34.0f;
        controller.elapsed = 20.0f;
        var eye = new GameObject("Board camera").AddComponent<Camera>();
        run.roots.Add(eye.transform);
        Transform camera = eye.transform;
        camera.position = new Vector3(0.0f, 200.0f, 0.0f);
        Renderer face;
        BoardCase shown = Board(run, camera, out face);
        yield return 30;
        Check.True(face.isVisible, "the board in view");
        Check.Equal("20.0", shown.time.text, "the clock");
        Check.Equal("14", shown.score.text, "the score");
        Check.Equal("-6pt", shown.delta.text, "below the stored score");

        // Beyond every camera's far plane: nothing changes.
        face.transform.position = camera.position + new Vector3(0.0f, 0.0f, 5000.0f);
        // Visibility is the last frame's: one frame to leave the view.
        yield return 2;
        controller.elapsed = 11.0f;
        yield return 30;
        Check.False(face.isVisible, "the board out of view");
        Check.Equal("20.0", shown.time.text, "the clock held");
        Check.Equal("14", shown.score.text, "the score held");
        face.transform.position = camera.position + new Vector3(0.0f, 0.0f, 5.0f);
        yield return 30;
        Check.Equal("11.0", shown.time.text, "the clock again");
        Check.Equal("+3pt", shown.delta.text, "above the stored score");

        // A first completion shows no difference.
        level.ResetProgress();
        Renderer firstFace;
        BoardCase first = Board(run, camera, out firstFace);
        firstFace.transform.position = camera.position + new Vector3(1.0f, 0.0f, 5.0f);
        yield return 30;
        Check.Equal("23", first.score.text, "the score");
        Check.Equal("", first.delta.text, "no difference");

        Object.Destroy(controller.gameObject);
        yield return 30;
        Check.Equal("11.0", shown.time.text, "the clock kept");
        Check.Equal("+3pt", shown.delta.text, "the difference kept");
        run.Unload();
        level.ResetProgress();
        yield return 1;
    }

    // At the line the board shows the run as the game records it, not its
    // last sample, also when it is out of view there: ridden again as
    // before, "+0pt" beside the stored score. A faster run shows its gain
    // over the record as it stood before it; a level finished before, even
    // for 0 points, shows the difference.
    [Test]
    public IEnumerator AtTheFinishTheBoardShowsWhatTheGameRecords()
    {
        LevelRecord level = LevelRecord.Levels[0];
        GameBootstrap.CurrentLevelIndex = 0;
        var run = new CourseRun();
        var eye = new GameObject("Board camera").AddComponent<Camera>();
        run.roots.Add(eye.transform);
        Transform camera = eye.transform;
        camera.position = new Vector3(0.0f, 200.0f, 0.0f);

        // The course is 34 m long. (the record before the ride: its time and
        // score; time of the last sample; time at the line; the board in view
        // at the line; what the board then shows)
        object[][] rides = {
            new object[] { 20.3f, 13, 19.9f, 20.3f, true, "20.3", "13", "+0pt" },
            new object[] { 20.3f, 13, 17.6f, 18.1f, true, "18.1", "15", "+2pt" },
            new object[] { 25.0f, 9, 19.9f, 20.3f, false, "20.3", "13", "+4pt" },
            // Slower than the course is long: finished, for no points.
            new object[] { 40.0f, 0, 19.9f, 20.3f, true, "20.3", "13", "+13pt" },
        };
        foreach (object[] ride in rides)
        {
            level.ResetProgress();
            level.StoreResult((float)ride[0], (int)ride[1]);
            var controller = new GameObject("Controller").AddComponent<InGameController>();
            run.roots.Add(controller.transform);
            Renderer face;
            BoardCase shown = Board(run, camera, out face);
            yield return 1;
            controller.StopAllCoroutines();
            controller.timing = false;
            controller.courseLength = 34.0f;
            controller.elapsed = (float)ride[2];
            yield return 30;
            Check.True(face.isVisible, "the board in view");
            Check.Equal(((int)Math.Floor(34.0f - (float)ride[2])).ToString(), shown.score.text, "the last sample");
            string line = "at " + ride[3] + " s" + ((bool)ride[4] ? "" : ", out of view") + ": ";
            if (!(bool)ride[4])
            {
                face.transform.position = camera.position + new Vector3(0.0f, 0.0f, 5000.0f);
                // Visibility is the last frame's: one frame to leave the view.
                yield return 2;
                Check.False(face.isVisible, line + "the board out of view");
            }

            // The line is crossed between two samples.
            controller.elapsed = (float)ride[3];
            controller.Finish();
            yield return 30;
            Check.Equal((string)ride[5], shown.time.text, line + "the run's clock");
            Check.Equal((string)ride[6], shown.score.text, line + "the run's score");
            Check.Equal((string)ride[7], shown.delta.text, line + "the difference to the record before it");
            Check.Equal(level.Score.ToString(), shown.score.text, line + "the score stored");
            Check.BitsEqual((float)ride[3], level.BestTime, line + "the run's time stored");
            face.transform.position = camera.position + new Vector3(0.0f, 0.0f, 5000.0f);
        }
        run.Unload();
        level.ResetProgress();
        yield return 1;
    }
}
