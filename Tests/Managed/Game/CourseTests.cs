using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The generated test course: flat-test with the in-game controller, both
// control sets, the pause menu, a start line, one checkpoint and the finish
// line; loaded by name on top of the runner's scene, one 0.02 s step a frame.
public class CourseRun
{
    public const string Scene = "course-test";
    public const int AccelerateKey = 330;
    public const int BrakeKey = 331;

    public InGameController controller;
    public BikeBodyController bike;
    public RiderController rider;
    public CrashScreen crashPrefab;
    public FinishScreen finishPrefab;
    public List<Transform> roots = new List<Transform>();

    static List<Transform> Roots()
    {
        var roots = new List<Transform>();
        foreach (Transform transform in Object.FindObjectsOfType(typeof(Transform)))
            if (transform.parent == null)
                roots.Add(transform);
        return roots;
    }

    // Settings first: the controller picks its control set at start.
    public static List<Transform> Load(bool buttons, int levelIndex)
    {
        return Load(buttons, levelIndex, Scene);
    }

    public static List<Transform> Load(bool buttons, int levelIndex, string scene)
    {
        Time.timeScale = 1.0f;
        SettingsStore.SetButtonControls(buttons);
        SettingsStore.SetSoundEnabled(true);
        AudioPlayHelper.soundDirty = true;
        GameBootstrap.CurrentLevelIndex = levelIndex;
        TestCalls.FeedAcceleration(0.0f, 0.0f, 0.0f);
        List<Transform> before = Roots();
        Application.LoadLevelAdditive(scene);
        return before;
    }

    // After the load's frame and the scripts' start; the end-of-run screens
    // are the test's own, inactive until copied.
    public static CourseRun Find(List<Transform> before)
    {
        var run = new CourseRun();
        foreach (Transform root in Roots())
            if (!before.Contains(root))
                run.roots.Add(root);
        run.controller = InGameController.Instance;
        Check.True(run.controller != null, "the controller of " + Scene);
        run.bike = run.controller.bike;
        run.rider = run.controller.rider;
        Check.True(run.bike != null && run.rider != null, "the bike and the rider found");
        var crash = new GameObject("Crash screen");
        var finish = new GameObject("Finish screen");
        run.roots.Add(crash.transform);
        run.roots.Add(finish.transform);
        run.crashPrefab = crash.AddComponent<CrashScreen>();
        run.finishPrefab = finish.AddComponent<FinishScreen>();
        crash.active = false;
        finish.active = false;
        run.controller.crashScreenPrefab = run.crashPrefab;
        run.controller.finishScreenPrefab = run.finishPrefab;
        return run;
    }

    public void Unload()
    {
        foreach (Transform root in roots)
            if (root != null)
                Object.Destroy(root.gameObject);
        foreach (Component screen in Object.FindObjectsOfType(typeof(CrashScreen)))
            Object.Destroy(screen.gameObject);
        foreach (Component screen in Object.FindObjectsOfType(typeof(FinishScreen)))
            Object.Destroy(screen.gameObject);
        InGameController.SavedCheckpoint = null;
        Time.timeScale = 1.0f;
        AudioListener.volume = 1.0f;
        UIInputTestCalls.SetDeviceModel("");
    }

    // A touch at the collider's centre, as the HUD camera sees it.
    public void Touch(Collider target, int finger, TouchPhase phase)
    {
        Vector3 at = controller.hudCamera.WorldToScreenPoint(target.transform.position);
        TestCalls.FeedTouch(finger, (int)phase, at.x, Screen.height - at.y, 1);
    }

    public static int ActiveCount(Type type)
    {
        int count = 0;
        foreach (Component found in Object.FindObjectsOfType(type))
            if (found.gameObject.active)
                ++count;
        return count;
    }

}

public class InGameControllerTests
{
    class InputCase
    {
        public string name;
        public bool buttons;
        public float tiltY;
        public int[] keys = new int[0];
        // Touches in finger order: a pad field name each.
        public string[] touches = new string[0];
        public float throttle;
        public bool brake;
        public float lean;
        public bool jump;
    }

    static Collider PadButton(ControlPad pad, string field)
    {
        return (Collider)typeof(ControlPad).GetField(field).GetValue(pad);
    }

    // Each control shows its own atlas cell in the atlas material, on the UI
    // layer, with a box collider as large as the quad.
    static void CheckAtlasControls(InGameController controller)
    {
        Texture atlas = (Texture)Resources.Load(GameLiterals.AtlasResource, typeof(Texture2D));
        var cells = new Dictionary<string, Rect>();
        var table = (TextAsset)Resources.Load(GameLiterals.AtlasCellsResource, typeof(TextAsset));
        foreach (string line in table.text.Split('\n'))
        {
            string[] parts = line.Split(' ');
            if (parts.Length == 5)
                cells[parts[0]] = new Rect(int.Parse(parts[1]), int.Parse(parts[2]), int.Parse(parts[3]),
                                           int.Parse(parts[4]));
        }
        var shown = new[] {
            new { control = PadButton(controller.hud, "accelerateButton"), cell = "hud-accelerate" },
            new { control = PadButton(controller.hud, "brakeButton"), cell = "hud-brake" },
            new { control = PadButton(controller.hud, "actionButton"), cell = "hud-action" },
            new { control = PadButton(controller.hud, "leanLeftButton"), cell = "hud-lean-left" },
            new { control = PadButton(controller.hud, "leanRightButton"), cell = "hud-lean-right" },
            new { control = PadButton(controller.hud, "pauseButton"), cell = "hud-pause" },
            new { control = controller.resumeItem, cell = "button-normal" },
            new { control = controller.restartItem, cell = "button-normal" },
            new { control = controller.menuItem, cell = "button-normal" },
        };
        foreach (var item in shown)
        {
            string label = item.control.name + " as " + item.cell;
            Check.Equal(GameLiterals.UILayer, item.control.gameObject.layer, label + ": the UI layer");
            Check.True(item.control.renderer.sharedMaterial.mainTexture == atlas, label + ": the atlas material");
            Mesh quad = item.control.GetComponent<MeshFilter>().sharedMesh;
            Vector2 low = quad.uv[0], high = quad.uv[0];
            foreach (Vector2 uv in quad.uv)
            {
                low = new Vector2(Mathf.Min(low.x, uv.x), Mathf.Min(low.y, uv.y));
                high = new Vector2(Mathf.Max(high.x, uv.x), Mathf.Max(high.y, uv.y));
            }
            Rect cell = cells[item.cell];
            // Rows of the table count from the top, texture coordinates from the bottom.
            Check.Near(cell.x / atlas.width, low.x, 1e-5, label + ": left");
            Check.Near(cell.xMax / atlas.width, high.x, 1e-5, label + ": right");
            Check.Near(1.0 - cell.yMax / atlas.height, low.y, 1e-5, label + ": bottom");
            Check.Near(1.0 - cell.y / atlas.height, high.y, 1e-5, label + ": top");
            Vector3 box = ((BoxCollider)item.control).size, drawn = quad.bounds.size;
            Check.True(Mathf.Abs(box.x - drawn.x) < 1e-4f && Mathf.Abs(box.y - drawn.y) < 1e-4f,
                       label + ": the collider " + box + " covers the quad " + drawn);
            Check.Near(cell.width / cell.height, drawn.x / drawn.y, 1e-4, label + ": the cell's proportions");
        }
    }

    [Test]
    public IEnumerator TiltKeysAndTouchesBecomeThrottleBrakeLeanAndJump()
    {
        List<Transform> before = CourseRun.Load(true, -1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        Check.True(run.controller.hud != null && run.controller.hud.leanLeftButton != null, "the button set");
        Check.True(run.controller.hud.transform.parent == run.controller.transform, "the set below the controller");
        CheckAtlasControls(run.controller);
        var cases = new[] {
            new InputCase { name = "tilt -0.2", tiltY = -0.2f, lean = 1.0f },
            new InputCase { name = "tilt +0.1", tiltY = 0.1f, lean = -0.5f },
            new InputCase { name = "tilt 0", tiltY = 0.0f, lean = 0.0f },
            new InputCase { name = "buttons Left", buttons = true, tiltY = -0.2f, keys = new[] { 276 }, lean = -1.0f },
            new InputCase { name = "buttons Right", buttons = true, keys = new[] { 275 }, lean = 1.0f },
            new InputCase { name = "Space", buttons = true, keys = new[] { 32 }, throttle = 1.0f, jump = true },
            new InputCase { name = "brake and accelerate keys", buttons = true,
                            keys = new[] { CourseRun.BrakeKey, CourseRun.AccelerateKey }, throttle = 2.0f,
                            brake = true },
            new InputCase { name = "brake key", buttons = true, keys = new[] { CourseRun.BrakeKey }, brake = true },
            new InputCase { name = "touch accelerate", buttons = true, touches = new[] { "accelerateButton" },
                            throttle = 1.0f },
            new InputCase { name = "touch lean left", buttons = true, touches = new[] { "leanLeftButton" },
                            lean = -1.0f },
            new InputCase { name = "a later touch's lean wins", buttons = true,
                            touches = new[] { "leanLeftButton", "leanRightButton" }, lean = 1.0f },
        };
        foreach (InputCase input in cases)
        {
            SettingsStore.SetButtonControls(input.buttons);
            TestCalls.FeedAcceleration(0.0f, input.tiltY, 0.0f);
            foreach (int key in input.keys)
                TestCalls.SetKey(key, true);
            for (int i = 0; i < input.touches.Length; ++i)
                run.Touch(PadButton(run.controller.hud, input.touches[i]), i, TouchPhase.Began);
            run.rider.jumpBusy = false;
            yield return 1;
            Check.Equal(input.throttle, run.bike.throttle, input.name + ": throttle");
            Check.Equal(input.brake, run.bike.brake, input.name + ": brake");
            Check.Near(input.lean, run.rider.lean, 1e-6, input.name + ": lean");
            Check.Equal(input.jump, run.rider.jumpBusy, input.name + ": jump");
            foreach (int key in input.keys)
                TestCalls.SetKey(key, false);
            for (int i = 0; i < input.touches.Length; ++i)
                run.Touch(PadButton(run.controller.hud, input.touches[i]), i, TouchPhase.Ended);
            yield return 2;
        }

        // The pause button ends the frame's input: nothing is written.
        TestCalls.SetKey(32, true);
        run.bike.throttle = 0.5f;
        run.bike.brake = true;
        run.rider.lean = 0.25f;
        run.Touch(run.controller.hud.pauseButton, 0, TouchPhase.Began);
        yield return 1;
        Check.True(run.controller.paused, "the pause button pauses");
        Check.Equal(0.5f, run.bike.throttle, "throttle left as it was");
        Check.True(run.bike.brake, "brake left as it was");
        Check.Equal(0.25f, run.rider.lean, "lean left as it was");
        TestCalls.SetKey(32, false);
        run.Touch(run.controller.hud.pauseButton, 0, TouchPhase.Ended);
        yield return 2;
        run.Unload();
        yield return 1;
    }

    [Test]
    public IEnumerator PauseSilencesAndTheKeyboardWalksTheMenuOnKeyboardModelsOnly()
    {
        List<Transform> before = CourseRun.Load(false, 0);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        InGameController controller = run.controller;
        Check.False(controller.pauseMenu.active, "the menu hidden at start");
        Check.True(controller.hud.gameObject.active, "the controls shown");

        foreach (bool sound in new[] { true, false })
        {
            SettingsStore.SetSoundEnabled(sound);
            TestCalls.SetKey(27, true);
            yield return 1;
            TestCalls.SetKey(27, false);
            yield return 1;
            string label = sound ? "sound on" : "sound off";
            Check.True(controller.paused, label + ": paused");
            Check.Equal(0.001f, Time.timeScale, label + ": time scale");
            Check.Equal(sound ? 0.05f : 1.0f, AudioTestCalls.ListenerVolume(), label + ": listener volume");
            Check.True(controller.pauseMenu.active && controller.resumeItem.gameObject.active, label + ": menu");
            Check.False(controller.hud.gameObject.active || controller.hud.accelerateButton.gameObject.active,
                        label + ": controls hidden");
            TestCalls.SetKey(27, true);
            yield return 1;
            TestCalls.SetKey(27, false);
            yield return 1;
            Check.False(controller.paused, label + ": resumed");
            Check.Equal(1.0f, Time.timeScale, label + ": time scale back");
            Check.Equal(1.0f, AudioTestCalls.ListenerVolume(), label + ": volume back");
            Check.False(controller.pauseMenu.active, label + ": menu hidden");
            Check.True(controller.hud.gameObject.active, label + ": controls back");
        }
        controller.hideHud = true;
        TestCalls.SetKey(27, true);
        yield return 1;
        TestCalls.SetKey(27, false);
        yield return 1;
        TestCalls.SetKey(27, true);
        yield return 1;
        TestCalls.SetKey(27, false);
        yield return 1;
        Check.False(controller.hud.gameObject.active, "hidden controls stay hidden after a pause");
        controller.hideHud = false;
        SettingsStore.SetSoundEnabled(true);

        // A touch on the resume item resumes, as the HUD camera sees the item.
        TestCalls.SetKey(27, true);
        yield return 1;
        TestCalls.SetKey(27, false);
        yield return 1;
        Check.True(controller.paused, "paused for the touch");
        run.Touch(controller.resumeItem, 0, TouchPhase.Began);
        yield return 1;
        Check.False(controller.paused, "the touched resume item resumes");
        Check.Equal(1.0f, Time.timeScale, "touch resume: time scale");
        Check.False(controller.pauseMenu.active, "touch resume: menu hidden");
        run.Touch(controller.resumeItem, 0, TouchPhase.Ended);
        yield return 1;

        // Not a keyboard model: the keys select nothing.
        UIInputTestCalls.SetDeviceModel("Phone1,1");
        TestCalls.SetKey(27, true);
        yield return 1;
        TestCalls.SetKey(27, false);
        yield return 1;
        TestCalls.SetKey(275, true);
        yield return 1;
        TestCalls.SetKey(275, false);
        yield return 1;
        Check.True(controller.selected == null, "no selection on another model");
        TestCalls.SetKey(27, true);
        yield return 1;
        TestCalls.SetKey(27, false);
        yield return 1;

        // Only the selected item is red; the others, the ones it left too,
        // keep the colour they were made with.
        UIInputTestCalls.SetDeviceModel(GameLiterals.KeyboardModels[0]);
        Collider[] items = { controller.resumeItem, controller.restartItem, controller.menuItem };
        var own = new Dictionary<Collider, Color>();
        foreach (Collider item in items)
        {
            own[item] = item.renderer.material.color;
            Check.False(own[item].Equals(Color.red), item.name + " made in another colour than red");
        }
        TestCalls.SetKey(27, true);
        yield return 1;
        TestCalls.SetKey(27, false);
        yield return 1;
        Check.True(controller.selected == controller.resumeItem, "pausing selects resume");
        Collider[] walk = { controller.restartItem, controller.menuItem, controller.resumeItem };
        foreach (Collider next in walk)
        {
            TestCalls.SetKey(275, true);
            yield return 1;
            TestCalls.SetKey(275, false);
            yield return 1;
            Check.True(controller.selected == next, "Right selects " + next.name);
            foreach (Collider item in items)
                Check.Equal(item == next ? Color.red : own[item], item.renderer.material.color,
                            "Right to " + next.name + ": " + item.name);
        }
        TestCalls.SetKey(275, true);
        yield return 1;
        TestCalls.SetKey(275, false);
        yield return 1;
        Check.True(controller.selected == controller.restartItem, "restart selected");
        AudioListener.volume = 0.05f;
        TestCalls.SetKey(13, true);
        yield return 1;
        TestCalls.SetKey(13, false);
        Check.Equal(1.0f, Time.timeScale, "restart: time scale");
        Check.Equal(1.0f, AudioTestCalls.ListenerVolume(), "restart: listener volume");
        for (int frame = 0; frame < 5000 && Application.loadedLevelName != GameLiterals.LevelScenes[0]; ++frame)
            yield return 1;
        Check.Equal(GameLiterals.LevelScenes[0], Application.loadedLevelName, "the level reloaded");
        run.Unload();
        yield return 1;
    }

    [Test]
    public IEnumerator PauseNotificationsTheClockTextAndTheCameraPlacement()
    {
        List<Transform> before = CourseRun.Load(false, -1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        InGameController controller = run.controller;
        controller.gameObject.SendMessage("OnApplicationPause", false);
        controller.gameObject.SendMessage("OnApplicationFocus", true);
        Check.False(controller.paused, "resuming notifications leave the run");
        controller.gameObject.SendMessage("OnApplicationPause", true);
        Check.True(controller.paused, "resign pauses");
        controller.Resume();
        controller.gameObject.SendMessage("OnApplicationFocus", false);
        Check.True(controller.paused, "focus lost pauses");
        controller.Resume();

        CultureInfo culture = System.Threading.Thread.CurrentThread.CurrentCulture;
        System.Threading.Thread.CurrentThread.CurrentCulture = new CultureInfo("de-DE");
        controller.timing = false;
        controller.elapsed = 12.5f;
        yield return 11;
        System.Threading.Thread.CurrentThread.CurrentCulture = culture;
        Check.Equal("12.50", controller.timerText.text, "the clock text");
        controller.elapsed = 3.25f;
        yield return 11;
        Check.Equal("03.25", controller.timerText.text, "refreshed");

        controller.PlaceCamera();
        Transform camera = Camera.main.transform;
        Vector3 bike = run.bike.transform.position;
        Vector3 expected = bike + new Vector3(5.0f, 1.0f, 0.0f).normalized * 3.0f;
        Check.Near(0.0, (camera.position - expected).magnitude, 1e-4, "the camera's place");
        Quaternion look = Quaternion.LookRotation(bike - camera.position) * Quaternion.AngleAxis(15.0f, Vector3.up);
        Check.Near(0.0, Quaternion.Angle(look, camera.rotation), 0.05, "the camera's turn");
        run.Unload();
        yield return 1;
    }

    [Test]
    public IEnumerator ForceCrashHandsTheBikeAndTheRiderToTheCrashScreen()
    {
        List<Transform> before = CourseRun.Load(false, -1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        InGameController controller = run.controller;
        GameObject hud = controller.hud.gameObject;
        controller.timing = true;
        controller.ForceCrash();
        Check.False(controller.timing, "the clock stopped");
        Check.False(hud.active, "the controls hidden");
        Check.True(InGameController.Instance == null, "no controller once its object goes");
        yield return 1;
        Check.True(controller == null, "the controller's object gone");
        Check.Equal(1, CourseRun.ActiveCount(typeof(CrashScreen)), "one crash screen");
        var screen = (CrashScreen)Object.FindObjectOfType(typeof(CrashScreen));
        Check.True(screen.bike == run.bike, "the screen holds the bike");
        Check.True(screen.cameraTarget == run.rider.crashCameraTarget.transform, "and the rider's camera target");
        run.Unload();
        yield return 1;
    }
}

public class CourseObjectTests
{
    [Test]
    public IEnumerator TheCourseSettlesStartsSavesAndFinishesOnce()
    {
        LevelRecord level = LevelRecord.Levels[0];
        level.ResetProgress();
        List<Transform> before = CourseRun.Load(false, 0);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        InGameController controller = run.controller;
        StartLine start = controller.startLine;
        FinishLine finish = controller.finishLine;
        Check.Near(34.0, controller.courseLength, 1e-4, "the course length");
        foreach (Transform settled in new[] { start.gate.transform, start.marker, finish.marker })
            Check.Near(0.0, settled.position.y, 1e-3, settled.name + " on the ground");
        Check.Near(0.0, Quaternion.Angle(Quaternion.LookRotation(Vector3.up, Vector3.right), start.marker.rotation),
                   1.0, "the marker along the ground's normal");
        Check.Near(0.0, Quaternion.Angle(Quaternion.identity, start.gate.transform.rotation), 0.05,
                   "the gate keeps its rotation");

        // A finish whose ray meets only a trigger leaves its marker.
        var lonely = new GameObject("Lonely Finish");
        lonely.transform.position = new Vector3(100.0f, 0.0f, 0.0f);
        lonely.AddComponent<BoxCollider>().isTrigger = true;
        var lonelyMarker = new GameObject("Lonely Marker").transform;
        lonelyMarker.position = new Vector3(100.0f, 2.0f, 0.0f);
        lonely.AddComponent<FinishLine>().marker = lonelyMarker;
        yield return 1;
        Check.Equal(new Vector3(100.0f, 2.0f, 0.0f), lonelyMarker.position, "the marker stays");
        Object.Destroy(lonely);
        Object.Destroy(lonelyMarker.gameObject);

        // Scores of finished runs.
        float[,] scores = { { 10.0f, 50.0f, 0 }, { 10.5f, 20.0f, 9 }, { 30.0f, 100.0f, 70 }, { 120.0f, 100.0f, 0 } };
        for (int i = 0; i < scores.GetLength(0); ++i)
        {
            controller.elapsed = scores[i, 0];
            controller.courseLength = scores[i, 1];
            Check.Equal((int)scores[i, 2], controller.Score(), "score at " + scores[i, 0] + " s");
        }
        controller.elapsed = 0.0f;
        controller.courseLength = 34.0f;

        // Ride over the start line and the checkpoint.
        AnimationPlayHelper gate = start.gate;
        TestCalls.SetKey(CourseRun.AccelerateKey, true);
        for (int frame = 0; frame < 1500 && !controller.timing; ++frame)
            yield return 1;
        Check.True(controller.timing, "the start line starts the clock");
        Check.True(gate.animation.IsPlaying(GameLiterals.GateFirstAnimation), "the gate opens");
        yield return 1;
        Check.True(start == null, "the start line is gone");
        CheckpointState saved = null;
        for (int frame = 0; frame < 3000 && saved == null; ++frame)
        {
            yield return 1;
            saved = InGameController.SavedCheckpoint;
        }
        TestCalls.SetKey(CourseRun.AccelerateKey, false);
        Check.True(saved != null, "the checkpoint saved");
        Check.Equal("Checkpoint 1", saved.name, "its name");
        Check.Equal(Application.loadedLevel, saved.level, "the level");
        Check.True(saved.elapsed > 0.0f && saved.elapsed <= controller.elapsed, "the clock at the checkpoint");
        Check.True(Mathf.Abs(saved.position.z - 15.0f) < 2.0f && saved.velocity.z > 0.0f, "the pose and the speed");
        GameObject checkpoint = GameObject.Find("Checkpoint 1");
        Check.True(checkpoint != null && checkpoint.GetComponent<CheckpointMarker>() == null, "an inert checkpoint");
        Check.True(GameObject.Find("Burst").transform.parent == null, "the burst detached");
        yield return 20;
        Check.True(InGameController.SavedCheckpoint == saved, "saved once");

        // Both wheels reach the finish in one step; the total score is logged
        // as it is reported, once a finish.
        var reports = new List<string>();
        Application.LogCallback heard = (message, stack, type) => {
            if (message.StartsWith(string.Format(GameLiterals.TotalScoreLog, "")))
                reports.Add(message);
        };
        Application.RegisterLogCallback(heard);
        BoxCollider line = (BoxCollider)finish.collider;
        line.size = new Vector3(4.0f, 6.0f, 4.0f);
        finish.transform.position = run.bike.transform.position;
        yield return 3;
        Application.RegisterLogCallback(null);
        Check.Equal(1, reports.Count, "one score report: " + string.Join(" | ", reports.ToArray()));
        Check.True(InGameController.Instance == null && controller == null, "the controller gone");
        Check.True(Object.FindObjectOfType(typeof(RiderController)) == null, "the rider behaviour gone");
        Check.Equal(1, CourseRun.ActiveCount(typeof(FinishScreen)), "one finish screen");
        var screen = (FinishScreen)Object.FindObjectOfType(typeof(FinishScreen));
        Check.True(screen.bike == run.bike, "the screen holds the bike");
        Check.True(level.IsCompleted && level.BestTime > 0.0f, "the result stored");
        run.Unload();
        level.ResetProgress();
        yield return 1;
    }

    [Test]
    public IEnumerator ARestoredCheckpointStartsThereAndEasesTimeBackIn()
    {
        var saved = new CheckpointState();
        saved.name = "Checkpoint 1";
        saved.level = Application.loadedLevel;
        saved.position = new Vector3(0.0f, 0.75f, 0.06f);
        saved.rotation = Quaternion.identity;
        saved.velocity = new Vector3(0.0f, 0.0f, 1.0f);
        saved.angularVelocity = Vector3.zero;
        saved.elapsed = 4.5f;
        InGameController.SavedCheckpoint = saved;
        List<Transform> before = CourseRun.Load(false, -1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        // A place close to the start, so the rider's grip barely pulls on it
        // in the steps that run before this frame.
        Vector3 placed = run.bike.transform.position;
        Check.True((placed - saved.position).magnitude < 0.02f, "at the saved pose: " + placed);
        Check.True(run.controller.timing && run.controller.elapsed >= 4.5f, "the clock runs from the saved time");
        Check.True(GameObject.Find("Checkpoint 1") == null, "the saved checkpoint's object gone");
        float scale = Time.timeScale;
        Check.True(scale < 0.05f, "a near stop: " + scale);
        float seconds = 0.0f;
        // The frame that passes 1 runs a touch above it; the routine's next
        // turn, at that frame's end, sets exactly 1.
        while (Time.timeScale != 1.0f && seconds < 5.0f)
        {
            yield return 1;
            seconds += 0.02f;
            Check.True(Time.timeScale >= scale || Time.timeScale == 1.0f, "never falling: " + Time.timeScale);
            scale = Time.timeScale;
        }
        Check.Equal(1.0f, Time.timeScale, "exactly 1");
        Check.True(seconds >= 2.2f && seconds <= 2.6f, "back at full speed after " + seconds + " s");
        Check.True(InGameController.SavedCheckpoint == saved, "kept for the next reload");

        // The restore itself, with no physics step between it and the look,
        // of a rig that crashed onto its back a few metres away: every body
        // comes back where it sits on the bike, turned with the bike.
        saved.position = new Vector3(0.0f, 0.9f, 0.2f);
        saved.rotation = Quaternion.AngleAxis(10.0f, Vector3.right);
        saved.velocity = new Vector3(0.0f, 0.5f, 1.5f);
        saved.angularVelocity = new Vector3(0.3f, 0.0f, 0.0f);
        saved.elapsed = 7.25f;
        Transform frame = run.bike.transform;
        Rigidbody[] rig = frame.root.GetComponentsInChildren<Rigidbody>();
        Check.True(rig.Length > 3 && run.rider.GetComponentsInChildren<Rigidbody>().Length > 1,
                   "the rider's bodies in the rig: " + rig.Length);
        var onBike = new Dictionary<Rigidbody, Vector3>();
        var turned = new Dictionary<Rigidbody, Quaternion>();
        Quaternion toFrame = Quaternion.Inverse(frame.rotation);
        foreach (Rigidbody body in rig)
        {
            onBike[body] = toFrame * (body.transform.position - frame.position);
            turned[body] = toFrame * body.transform.rotation;
        }
        Quaternion onItsBack = Quaternion.AngleAxis(180.0f, Vector3.right);
        Vector3 pivot = frame.position, crashedAt = pivot + new Vector3(0.0f, 0.4f, 6.0f);
        foreach (Rigidbody body in rig)
        {
            // A body's children (the wheels) go with it.
            Transform part = body.transform;
            if (part.parent != null && part.parent.rigidbody != null)
                continue;
            part.position = crashedAt + onItsBack * (part.position - pivot);
            part.rotation = onItsBack * part.rotation;
        }
        Check.True(Quaternion.Angle(saved.rotation, frame.rotation) > 150.0f,
                   "turned well away before the restore: " + Quaternion.Angle(saved.rotation, frame.rotation));
        run.controller.timing = false;
        run.controller.StartCoroutine(run.controller.CheckpointRestoreRoutine());
        Check.Equal(saved.position, run.bike.transform.position, "the saved position");
        Check.Near(0.0, Quaternion.Angle(saved.rotation, run.bike.transform.rotation), 0.01, "the saved rotation");
        foreach (Rigidbody body in rig)
        {
            Vector3 expected = saved.position + saved.rotation * onBike[body];
            Check.True(Vector3.Distance(expected, body.transform.position) < 1e-3f,
                       body.name + " at " + body.transform.position + ", on the saved bike at " + expected);
            Check.Near(0.0, Quaternion.Angle(saved.rotation * turned[body], body.transform.rotation), 0.05,
                       body.name + " turned with the bike");
            Check.Equal(saved.velocity, body.velocity, body.name + " at the saved velocity");
        }
        Check.Equal(saved.angularVelocity, run.bike.rigidbody.angularVelocity, "the saved spin");
        Check.Equal(7.25f, run.controller.elapsed, "the saved clock");
        Check.True(run.controller.timing, "the clock running");
        Check.Equal(0.01f, Time.timeScale, "from a near stop");
        run.Unload();
        yield return 1;

        saved.level = Application.loadedLevel + 1;
        InGameController.SavedCheckpoint = saved;
        before = CourseRun.Load(false, -1);
        yield return 2;
        run = CourseRun.Find(before);
        Check.Equal(1.0f, Time.timeScale, "another level's checkpoint: full speed");
        Check.False(run.controller.timing, "the clock waits for the start line");
        Check.Equal(0.0f, run.controller.elapsed, "from zero");
        Check.True(run.bike.transform.position.z < 0.05f, "the bike at the start");
        Check.True(GameObject.Find("Checkpoint 1") != null, "the checkpoint stays");
        run.Unload();
        yield return 1;
    }

    [Test]
    public IEnumerator FlipsTakeGrowingBonusesAndLandingsResetThem()
    {
        List<Transform> before = CourseRun.Load(false, -1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        InGameController controller = run.controller;
        var spinner = new GameObject("Spinner");
        FlipCounter counter = spinner.AddComponent<FlipCounter>();
        yield return 1;
        controller.timing = true;
        controller.elapsed = 20.0f;
        float ticked = 0.0f;
        for (int frame = 0; frame < 38; ++frame)
        {
            spinner.transform.rotation = Quaternion.AngleAxis(30.0f * (frame + 1), Vector3.right);
            yield return 1;
            ticked += Time.deltaTime;
        }
        Check.Equal(3, counter.flips, "three flips");
        Check.Near(20.0 + ticked - 6.0, controller.elapsed, 1e-3, "1 + 2 + 3 s off the clock");

        // Landings: a soft one is silent, a hard one sounds; both reset.
        SettingsStore.SetSoundEnabled(true);
        AudioPlayHelper.soundDirty = true;
        LandingDetector detector = spinner.AddComponent<LandingDetector>();
        detector.flipCounter = counter;
        Collider ground = GameObject.Find("Ground").collider;
        Collider wheel = run.bike.driveWheel.collider;
        var landings = new[] { new { speed = 3.0f, clips = true, sounds = 0 },
                               new { speed = 3.5f, clips = true, sounds = 1 },
                               new { speed = 8.0f, clips = false, sounds = 0 } };
        foreach (var landing in landings)
        {
            detector.landingClips = landing.clips ? run.rider.impactClips : new AudioClip[0];
            counter.flips = 2;
            counter.turned = 100.0f;
            int oneShots = FlatTestRig.OneShots();
            Vector3 velocity = new Vector3(0.0f, landing.speed, 0.0f);
            Vector3 normal = Vector3.up;
            Collision collision = PhysicsTestCalls.ConvertCollision(wheel, ground, wheel.attachedRigidbody, null,
                                                                    ref velocity, ref normal, 1, false);
            detector.gameObject.SendMessage("OnCollisionEnter", collision);
            string label = "landing at " + landing.speed + (landing.clips ? "" : " without clips");
            Check.Equal(landing.sounds, FlatTestRig.OneShots() - oneShots, label + ": sounds");
            Check.Equal(0, counter.flips, label + ": flips reset");
            Check.Equal(0.0f, counter.turned, label + ": turn reset");
        }
        // Impacts: loud above a relative speed of 4, unless from an ignored collider.
        ImpactSound impact = spinner.AddComponent<ImpactSound>();
        Collider wall = GameObject.Find("Wall").collider;
        var impacts = new[] { new { speed = 4.0f, from = ground, ignored = false, clips = true, sounds = 0 },
                              new { speed = 4.1f, from = ground, ignored = false, clips = true, sounds = 1 },
                              new { speed = 9.0f, from = ground, ignored = true, clips = true, sounds = 0 },
                              new { speed = 9.0f, from = wall, ignored = true, clips = true, sounds = 1 },
                              new { speed = 9.0f, from = ground, ignored = false, clips = false, sounds = 0 } };
        foreach (var hit in impacts)
        {
            impact.clips = hit.clips ? run.rider.impactClips : new AudioClip[0];
            impact.ignored = hit.ignored ? new[] { ground } : null;
            int oneShots = FlatTestRig.OneShots();
            Vector3 velocity = new Vector3(0.0f, 0.0f, hit.speed);
            Vector3 normal = new Vector3(0.0f, 0.0f, -1.0f);
            Collision collision = PhysicsTestCalls.ConvertCollision(wheel, hit.from, wheel.attachedRigidbody, null,
                                                                    ref velocity, ref normal, 1, false);
            impact.gameObject.SendMessage("OnCollisionEnter", collision);
            Check.Equal(hit.sounds, FlatTestRig.OneShots() - oneShots,
                        "impact at " + hit.speed + " from " + hit.from.name + (hit.ignored ? ", ground ignored" : "") +
                            (hit.clips ? "" : ", no clips"));
        }

        // Sparks: on while scraping faster than 2 per second, at the contact,
        // facing this object with world left up; off when the contact ends.
        var scraper = new GameObject("Scraper");
        scraper.transform.position = new Vector3(0.0f, 1.0f, 0.0f);
        Rigidbody scraperBody = scraper.AddComponent<Rigidbody>();
        // A twin body falling alongside, unpushed.
        Rigidbody twin = new GameObject("Twin").AddComponent<Rigidbody>();
        twin.transform.position = new Vector3(5.0f, 1.0f, 0.0f);
        SpeedParticles particles = scraper.AddComponent<SpeedParticles>();
        particles.sparks = MeshTestCalls.AddEllipsoidEmitter(new GameObject("Sparks"));
        particles.sparks.emit = true;
        yield return 1;
        Check.False(MeshTestCalls.IsEmitting(particles.sparks), "sparks off at start");
        var scrapes = new[] { new { message = "OnCollisionEnter", speed = 2.0f, on = false },
                              new { message = "OnCollisionEnter", speed = 2.5f, on = true },
                              new { message = "OnCollisionExit", speed = 0.0f, on = false },
                              new { message = "OnCollisionStay", speed = 3.0f, on = true } };
        foreach (var scrape in scrapes)
        {
            string label = scrape.message + " at " + scrape.speed;
            Transform sparks = particles.sparks.transform;
            sparks.position = new Vector3(5.0f, 5.0f, 5.0f);
            if (scrape.message == "OnCollisionExit")
            {
                scraper.SendMessage(scrape.message);
            }
            else
            {
                Vector3 velocity = new Vector3(0.0f, 0.0f, scrape.speed);
                Vector3 normal = Vector3.up;
                scraper.SendMessage(scrape.message, PhysicsTestCalls.ConvertCollision(wheel, ground, null, null,
                                                                                     ref velocity, ref normal, 1, false));
            }
            Check.Equal(scrape.on, MeshTestCalls.IsEmitting(particles.sparks), label + ": emitting");
            if (!scrape.on)
                continue;
            Check.Equal(Vector3.zero, sparks.position, label + ": at the contact");
            Check.True((sparks.forward - Vector3.up).magnitude < 1e-4f && (sparks.up - Vector3.left).magnitude < 1e-4f,
                       label + ": facing the scraper, left up: " + sparks.forward + " " + sparks.up);
            Vector3 local;
            MeshTestCalls.LocalVelocity(particles.sparks, out local);
            Check.Equal(new Vector3(scrape.speed, 0.0f, 0.0f), local, label + ": speed");
        }
        // The push along the contact normals, a unit force shared by the
        // contacts, only where the body does not run into the normal head on.
        var pushes = new[] { new { moving = new Vector3(0.0f, 0.0f, 1.0f), gained = 0.02f },
                             new { moving = new Vector3(0.0f, -1.0f, 0.0f), gained = 0.0f } };
        foreach (var push in pushes)
        {
            scraperBody.velocity = push.moving;
            scraperBody.angularVelocity = Vector3.zero;
            twin.velocity = push.moving;
            Vector3 velocity = new Vector3(0.0f, 0.0f, 3.0f);
            Vector3 normal = Vector3.up;
            scraper.SendMessage("OnCollisionStay", PhysicsTestCalls.ConvertCollision(wheel, ground, null, null,
                                                                                     ref velocity, ref normal, 2, false));
            yield return 1;
            Check.Near(push.gained, scraperBody.velocity.y - twin.velocity.y, 1e-4,
                       "moving " + push.moving + ": the push's speed gain");
        }
        Object.Destroy(twin.gameObject);
        Object.Destroy(particles.sparks.gameObject);
        Object.Destroy(scraper);

        // The gate: the second clip, then idle; a trigger on an AutoDestroy plays the first once.
        AnimationPlayHelper gate = controller.startLine.gate;
        gate.PlaySecond();
        yield return 1;
        Check.True(gate.animation.IsPlaying(GameLiterals.GateSecondAnimation), "the second clip plays");
        yield return 35;
        Check.True(gate.animation.IsPlaying(GameLiterals.GateIdleAnimation) &&
                       !gate.animation.IsPlaying(GameLiterals.GateSecondAnimation),
                   "idle after the second clip");
        var opener = new GameObject("Opener");
        AutoDestroy auto = opener.AddComponent<AutoDestroy>();
        auto.target = gate;
        opener.SendMessage("OnTriggerEnter", wheel);
        Check.True(gate.animation.IsPlaying(GameLiterals.GateFirstAnimation), "the entry plays the first clip");
        yield return 1;
        Check.True(opener.GetComponent<AutoDestroy>() == null, "the behaviour gone");
        Object.Destroy(opener);

        Object.Destroy(spinner);
        run.Unload();
        yield return 1;
    }

    [Test]
    public IEnumerator HintsWaitOnTheFirstLevelAndGoAtOnceOnOthers()
    {
        // A touch away from every control, at the screen's centre.
        Action<bool> touch = down => TestCalls.FeedTouch(0, (int)(down ? TouchPhase.Began : TouchPhase.Ended),
                                                         Screen.width * 0.5f, Screen.height * 0.5f, 1);
        Func<int, Action<bool>> key = code => down => TestCalls.SetKey(code, down);
        var presses = new[] { new { press = key(275), name = "Right" }, new { press = key(276), name = "Left" },
                              new { press = key(273), name = "Up" },
                              new { press = key(CourseRun.AccelerateKey), name = "accelerate" },
                              new { press = touch, name = "a touch" } };
        foreach (var press in presses)
        {
            List<Transform> before = CourseRun.Load(false, 0);
            yield return 2;
            CourseRun run = CourseRun.Find(before);
            Check.Equal(2, Object.FindObjectsOfType(typeof(EmptyMarkerB)).Length, press.name + ": the hints shown");
            press.press(true);
            yield return 20;
            Check.Equal(2, Object.FindObjectsOfType(typeof(EmptyMarkerB)).Length, press.name + ": kept for 0.5 s");
            press.press(false);
            TestCalls.SetKey(274, true);
            yield return 10;
            Check.Equal(2, Object.FindObjectsOfType(typeof(EmptyMarkerB)).Length, press.name + ": Down keeps them");
            TestCalls.SetKey(274, false);
            press.press(true);
            yield return 2;
            press.press(false);
            Check.Equal(0, Object.FindObjectsOfType(typeof(EmptyMarkerB)).Length, press.name + ": gone");
            Check.False(run.controller.paused, press.name + ": no control pressed");
            yield return 1;
            run.Unload();
            yield return 1;
        }

        List<Transform> second = CourseRun.Load(false, 1);
        yield return 2;
        CourseRun other = CourseRun.Find(second);
        Check.Equal(0, Object.FindObjectsOfType(typeof(EmptyMarkerB)).Length, "on the second level: gone at once");
        other.Unload();
        yield return 1;
    }

    // Full left tilt (accelerometer Y +0.2: lean -1) with the throttle held
    // lifts the front until the bike goes over backwards and the rider lands
    // on the ground: a crash, well before the finish.
    [Test]
    public IEnumerator FullLeftTiltAtFullThrottleEndsInACrash()
    {
        List<Transform> before = CourseRun.Load(false, 0);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        RiderController rider = run.rider;
        TestCalls.FeedAcceleration(0.0f, 0.2f, 0.0f);
        TestCalls.SetKey(CourseRun.AccelerateKey, true);
        int frames = 0;
        for (; frames < 250 && !rider.crashed; ++frames)
        {
            if (frames == 1)
                Check.Equal(-1.0f, rider.lean, "full left lean");
            yield return 1;
        }
        TestCalls.SetKey(CourseRun.AccelerateKey, false);
        TestCalls.FeedAcceleration(0.0f, 0.0f, 0.0f);
        Check.True(rider.crashed, "crashed within " + frames + " frames");
        Check.True(run.bike.transform.position.z < 37.0f, "before the finish line");
        yield return 2;
        Check.Equal(1, CourseRun.ActiveCount(typeof(CrashScreen)), "the crash screen");
        run.Unload();
        yield return 1;
    }

    // The wall course has no finish: held at full throttle the bike passes
    // the checkpoint, rides under the beam at the wall and the rider's head
    // meets it: the ride ends in a crash and its screen, short of the wall.
    [Test]
    public IEnumerator TheWallCourseSavesTheCheckpointAndEndsInACrashAtTheWall()
    {
        List<Transform> before = CourseRun.Load(false, 0, "wall-test");
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        Check.True(run.controller.finishLine == null, "no finish line");
        Check.True(run.controller.startLine != null, "a start line");
        RiderController rider = run.rider;
        BikeBodyController bike = run.bike;
        TestCalls.SetKey(CourseRun.AccelerateKey, true);
        CheckpointState saved = null;
        float crashZ = 0.0f;
        for (int frame = 0; frame < 400; ++frame)
        {
            yield return 1;
            if (saved == null)
                saved = InGameController.SavedCheckpoint;
            if (crashZ == 0.0f && rider.crashed)
                crashZ = bike.transform.position.z;
        }
        TestCalls.SetKey(CourseRun.AccelerateKey, false);
        Check.True(saved != null && saved.name == "Checkpoint 1", "the checkpoint passed");
        Check.True(rider.crashed && bike.detached, "the rider crashed and let the bike go");
        Check.True(crashZ > 37.0f && crashZ < 40.0f, "crashed under the beam, short of the wall, at " + crashZ);
        Check.True(InGameController.Instance == null, "the controller gone");
        Check.Equal(1, CourseRun.ActiveCount(typeof(CrashScreen)), "the crash screen");
        Check.Equal(0, CourseRun.ActiveCount(typeof(FinishScreen)), "no finish screen");
        run.Unload();
        yield return 1;
    }
}

public class GeneratedScoreBoardTests
{
    // The generated board, copied as a level would place it: its behaviour
    // holds the board's renderer and its three texts, each a separate object
    // drawn in the game's font.
    [Test]
    public IEnumerator TheScoreBoardPrefabWiresItsBoardAndThreeTexts()
    {
        var prefab = (GameObject)Resources.Load(GameLiterals.ScoreBoardResource, typeof(GameObject));
        Check.True(prefab != null, "the board prefab under " + GameLiterals.ScoreBoardResource);
        var copy = (GameObject)Object.Instantiate(prefab);
        yield return 1;
        var board = (ScoreBoard)copy.GetComponent(typeof(ScoreBoard));
        var page = (Texture)Resources.Load(GameLiterals.FontResource + GameLiterals.FontPageSuffix, typeof(Texture2D));
        Check.True(page != null, "the game font's page");
        Check.True(board != null, "a ScoreBoard on the copy's root");
        Check.True(board.board != null && board.board.transform.parent == copy.transform, "the board's renderer");
        TextMesh[] texts = { board.timeText, board.scoreText, board.deltaText };
        for (int i = 0; i < texts.Length; ++i)
        {
            Check.True(texts[i] != null && texts[i].transform.IsChildOf(copy.transform), "text " + i + " in the copy");
            for (int j = 0; j < i; ++j)
                Check.True(texts[i].gameObject != texts[j].gameObject, "texts " + j + " and " + i + " apart");
            // Drawn in the game's font: its glyph page, not the built-in font's.
            Renderer drawn = texts[i].renderer;
            Check.True(drawn != null && drawn.sharedMaterial != null && drawn.sharedMaterial.mainTexture != null &&
                           drawn.sharedMaterial.mainTexture == page, "text " + i + " drawn from the game font's page");
            texts[i].text = "12.34";
        }
        // The same text in the built-in font (baked at half the game font's
        // 32 pixels), at ten times the board's character size.
        var reference = new GameObject("Built-in font text");
        RenderingTestCalls.AddMeshRenderer(reference);
        var builtin = reference.AddComponent<TextMesh>();
        builtin.text = "12.34";
        yield return 1;
        float builtinWidth = builtin.renderer.bounds.size.x;
        Check.True(builtinWidth > 1.0f, "the built-in font's text has a width");
        foreach (TextMesh text in texts)
        {
            Check.Equal(4 * 5, MeshTestCalls.TextMeshVertexCount(text), text.name + ": a quad a glyph");
            Check.Near(builtinWidth * 0.1 * 2.0, text.renderer.bounds.size.x, 1e-3, text.name + ": the game font's width");
        }
        Object.Destroy(reference);
        Object.Destroy(copy);
        yield return 1;
    }
}
