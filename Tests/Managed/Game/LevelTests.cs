using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The layout file the generator writes beside the folder: each level's
// course length, its ground as runs of points (a gap between two runs),
// where obstacles cover the ground and the ground under its checkpoints.
public class LevelLayout
{
    public float length;
    public List<List<Vector2>> runs = new List<List<Vector2>>();
    public List<Vector2> obstacles = new List<Vector2>();
    public List<Vector2> checkpoints = new List<Vector2>();
    // The controls' rectangles, shared by every level: (x, y, width, height)
    // in points of the landscape view, from its top left.
    public static Dictionary<string, Rect> rects = new Dictionary<string, Rect>();

    static float Number(string text)
    {
        return float.Parse(text, NumberStyles.Float, CultureInfo.InvariantCulture);
    }

    public static Dictionary<int, LevelLayout> Read()
    {
        string path = Path.GetDirectoryName(Application.dataPath) + "-layout.txt";
        var levels = new Dictionary<int, LevelLayout>();
        Func<string, LevelLayout> of = index => {
            int key = int.Parse(index, CultureInfo.InvariantCulture);
            if (!levels.ContainsKey(key))
                levels[key] = new LevelLayout();
            return levels[key];
        };
        foreach (string line in File.ReadAllLines(path))
        {
            string[] words = line.Split(' ');
            if (words[0] == "rect")
                rects[words[1]] = new Rect(Number(words[2]), Number(words[3]), Number(words[4]), Number(words[5]));
            else if (words[0] == "course")
                of(words[1]).length = Number(words[3]);
            else if (words[0] == "obstacle")
                of(words[1]).obstacles.Add(new Vector2(Number(words[2]), Number(words[3])));
            else if (words[0] == "checkpoint")
                of(words[1]).checkpoints.Add(new Vector2(Number(words[2]), Number(words[3])));
            else if (words[0] == "profile")
            {
                var run = new List<Vector2>();
                for (int i = 2; i < words.Length; ++i)
                {
                    string[] pair = words[i].Split(':');
                    run.Add(new Vector2(Number(pair[0]), Number(pair[1])));
                }
                of(words[1]).runs.Add(run);
            }
        }
        return levels;
    }

    // The ground's height at z, straight between the points; false over a
    // gap, and within `inset` of a run's ends (the lip of a gap).
    public bool HeightAt(float z, out float height, float inset = 0.0f)
    {
        height = 0.0f;
        foreach (List<Vector2> run in runs)
        {
            if (z < run[0].x + inset || z > run[run.Count - 1].x - inset)
                continue;
            for (int i = 0; i < run.Count; ++i)
            {
                if (run[i].x < z)
                    continue;
                if (run[i].x == z || i == 0)
                    height = run[i].y;
                else
                    height = Mathf.Lerp(run[i - 1].y, run[i].y, (z - run[i - 1].x) / (run[i].x - run[i - 1].x));
                return true;
            }
        }
        return false;
    }

    public bool UnderObstacle(float z, float margin)
    {
        foreach (Vector2 obstacle in obstacles)
            if (z >= obstacle.x - margin && z <= obstacle.y + margin)
                return true;
        return false;
    }
}

public class GameLevels
{
    const int GroundLayer = 10;

    static float GroundBelow(LevelLayout layout, Vector3 at, string what)
    {
        float height;
        Check.True(layout.HeightAt(at.z, out height), what + ": ground at z " + at.z);
        return height;
    }

    // Where the HUD camera shows a control's quad, in points from the top left.
    static Rect OnScreen(Camera camera, Component control)
    {
        Bounds quad = control.GetComponent<MeshFilter>().sharedMesh.bounds;
        Vector3 low = camera.WorldToScreenPoint(control.transform.position + quad.min);
        Vector3 high = camera.WorldToScreenPoint(control.transform.position + quad.max);
        return new Rect(low.x, Screen.height - high.y, high.x - low.x, high.y - low.y);
    }

    // The layout file's rectangles are where the controls show (the button
    // set's six; the pause menu's items, though hidden, stand where they will
    // show).
    static void CheckControlRects(InGameController controller)
    {
        Check.Equal(480, Screen.width, "the landscape view's width");
        Check.Equal(320, Screen.height, "its height");
        ControlPad pad = controller.hud;
        var shown = new Dictionary<string, Component> {
            { "hud.accelerateButton", pad.accelerateButton }, { "hud.brakeButton", pad.brakeButton },
            { "hud.actionButton", pad.actionButton }, { "hud.pauseButton", pad.pauseButton },
            { "hud.leanLeftButton", pad.leanLeftButton }, { "hud.leanRightButton", pad.leanRightButton },
            { "pause.resumeItem", controller.resumeItem }, { "pause.restartItem", controller.restartItem },
            { "pause.menuItem", controller.menuItem },
        };
        int rects = 0;
        foreach (string name in LevelLayout.rects.Keys)
            if (name.StartsWith("hud.") || name.StartsWith("pause."))
                ++rects;
        Check.Equal(shown.Count, rects, "the HUD's and the pause menu's rectangles");
        foreach (KeyValuePair<string, Component> control in shown)
        {
            Rect want = LevelLayout.rects[control.Key], got = OnScreen(controller.hudCamera, control.Value);
            Check.True(Mathf.Abs(want.x - got.x) < 0.5f && Mathf.Abs(want.y - got.y) < 0.5f &&
                       Mathf.Abs(want.width - got.width) < 0.5f && Mathf.Abs(want.height - got.height) < 0.5f,
                       control.Key + ": the layout's " + want + " where it shows, " + got);
        }
    }

    // Every level in turn, as the catalogue loads it: the controller, the
    // bike at rest on the ground, the course length the layout file gives,
    // the start's gate and marker on the ground, and the ground itself where
    // the profile puts it, along the whole course and across the seams of
    // its mesh pieces.
    [Test]
    public IEnumerator EachLevelLoadsWithItsBikeAndGroundWhereTheLayoutPutsThem()
    {
        Dictionary<int, LevelLayout> layouts = LevelLayout.Read();
        Check.Equal(GameLiterals.LevelScenes.Length, layouts.Count, "levels in the layout file");
        TestCalls.FeedAcceleration(0.0f, 0.0f, -1.0f);
        for (int index = 0; index < GameLiterals.LevelScenes.Length; ++index)
        {
            string level = "level " + (index + 1);
            // The first level with the button set, which has all six controls.
            SettingsStore.SetButtonControls(index == 0);
            GameBootstrap.LoadLevel(index);
            yield return 30;
            Check.Equal(GameLiterals.LevelScenes[index], Application.loadedLevelName, level + ": its scene");
            InGameController controller = InGameController.Instance;
            Check.True(controller != null, level + ": the controller");
            Check.Equal(index, GameBootstrap.CurrentLevelIndex, level + ": the current level");
            LevelLayout layout = layouts[index];
            Check.Equal(layout.length, controller.courseLength, level + ": the course length");
            // One UI manager, on the UI camera, for the end-of-run screens' buttons.
            Object[] managers = Object.FindObjectsOfType(typeof(UIManager));
            Check.Equal(1, managers.Length, level + ": UI managers");
            Check.True(((UIManager)managers[0]).gameObject.CompareTag(GameLiterals.UICameraTag),
                       level + ": the UI manager on the UI camera");

            if (index == 0)
                CheckControlRects(controller);

            Rigidbody body = controller.bike.rigidbody;
            Vector3 bikeAt = body.transform.position;
            float above = bikeAt.y - GroundBelow(layout, bikeAt, level + " bike");
            Check.True(above > 0.0f && above < 1.0f, level + ": the bike's body " + above + " m above the ground");
            Check.True(body.velocity.magnitude < 0.5f, level + ": the bike at rest, at " + body.velocity.magnitude + " m/s");

            Transform gate = controller.startLine.gate.transform, marker = controller.startLine.marker;
            Check.Near(GroundBelow(layout, gate.position, level + " gate"), gate.position.y, 0.05, level + ": the gate");
            Check.Near(GroundBelow(layout, marker.position, level + " marker"), marker.position.y, 0.05,
                       level + ": the start marker");

            float start = controller.startLine.transform.position.z;
            float finish = controller.finishLine.transform.position.z;
            // Checkpoints on a long course (near its thirds, off the gaps'
            // approaches), each where the layout file puts it, its trigger
            // above the ground.
            Object[] checkpoints = Object.FindObjectsOfType(typeof(CheckpointMarker));
            Check.Equal(layout.length > 250.0f ? 2 : 0, layout.checkpoints.Count, level + ": the layout's checkpoints");
            Check.Equal(layout.checkpoints.Count, checkpoints.Length, level + ": checkpoints");
            foreach (CheckpointMarker checkpoint in checkpoints)
            {
                Vector3 at = checkpoint.transform.position;
                Check.True(layout.checkpoints.Exists(placed => placed.x == at.z && Mathf.Abs(placed.y + 1.5f - at.y) < 1e-4f),
                           level + ": a checkpoint at z " + at.z + ", y " + at.y + " where the layout has none");
                Check.Near(GroundBelow(layout, at, level + " checkpoint") + 1.5f, at.y, 1e-4,
                           level + ": the checkpoint's trigger over the ground");
            }
            // The hints, on the first level only.
            int hints = 0;
            foreach (EmptyMarkerB hint in Object.FindObjectsOfType(typeof(EmptyMarkerB)))
                if (hint.transform.parent == controller.transform)
                    ++hints;
            Check.Equal(index == 0 ? 2 : 0, hints, level + ": hints under the controller");
            int cast = 0;
            for (float z = start; z <= finish; z += 0.5f)
            {
                float height;
                if (!layout.HeightAt(z, out height, 0.01f) || layout.UnderObstacle(z, 0.5f))
                    continue;
                RaycastHit hit;
                bool found = Physics.Raycast(new Vector3(0.0f, height + 20.0f, z), Vector3.down, out hit, 40.0f,
                                             1 << GroundLayer);
                Check.True(found, level + ": ground under z " + z);
                Check.Equal(GroundLayer, hit.collider.gameObject.layer, level + ": the ground's layer at z " + z);
                Check.Near(height, hit.point.y, 0.05, level + ": the ground's height at z " + z);
                ++cast;
            }
            Check.True(cast > 1.6f * layout.length, level + ": " + cast + " casts along " + layout.length + " m");
        }
    }

    // The first level ridden as a player would: the accelerate control held
    // by a finger, no lean, until the finish screen comes; then its next
    // button tapped where the layout file puts it, which the level's UI
    // manager, still its only one, passes on: the second level.
    [Test]
    public IEnumerator TheFirstLevelRiddenAtFullThrottleReachesItsFinish()
    {
        LevelRecord record = LevelRecord.Levels[0];
        record.ResetProgress();
        SettingsStore.SetButtonControls(false);
        TestCalls.FeedAcceleration(0.0f, 0.0f, -1.0f);
        GameBootstrap.LoadLevel(0);
        yield return 2;
        InGameController controller = InGameController.Instance;
        Check.True(controller != null && controller.hud != null, "the controller and its controls");
        Check.True(controller.finishScreenPrefab != null, "the level's finish screen");
        float length = LevelLayout.Read()[0].length;
        Vector3 at = controller.hudCamera.WorldToScreenPoint(controller.hud.accelerateButton.transform.position);
        TestCalls.FeedTouch(0, (int)TouchPhase.Began, at.x, Screen.height - at.y, 1);
        var board = (ScoreBoard)Object.FindObjectOfType(typeof(ScoreBoard));
        Check.True(board != null, "the level's score board");
        float ridden = 0.0f, boardSeen = 0.0f;
        while (Object.FindObjectOfType(typeof(FinishScreen)) == null && ridden < 90.0f)
        {
            yield return 1;
            ridden += Time.deltaTime;
            if (InGameController.Instance != null)
            {
                // The follow camera's view holds the board for a while before the line.
                Vector3 seen = Camera.main.WorldToScreenPoint(board.board.transform.position);
                if (seen.z > 0.0f && seen.x > 0.0f && seen.x < Screen.width && seen.y > 0.0f && seen.y < Screen.height)
                    boardSeen += Time.deltaTime;
                Check.Equal(1.0f, controller.bike.throttle, "full throttle at " + ridden + " s");
                Check.Equal(0.0f, controller.rider.lean, "no lean at " + ridden + " s");
            }
        }
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, at.x, Screen.height - at.y, 1);
        Check.True(Object.FindObjectOfType(typeof(FinishScreen)) != null, "the finish within 90 s, after " + ridden + " s");
        Check.True(record.IsCompleted, "the level completed");
        float time = record.BestTime;
        Check.True(time > 10.0f && time < 90.0f, "its best time " + time + " s");
        Check.Equal((int)Math.Floor(length - time), record.Score, "its score");
        Check.True(record.Score > 0, "a score above 0");
        // The board shows the run as it is stored: its clock to the tenth,
        // its score exactly.
        Check.True(boardSeen > 0.5f, "the board in the follow camera's view for " + boardSeen + " s");
        float shownTime;
        Check.True(float.TryParse(board.timeText.text, NumberStyles.Float, CultureInfo.InvariantCulture, out shownTime) &&
                   Math.Abs(shownTime - time) <= 0.05f, "the board's clock '" + board.timeText.text + "' for " + time);
        Check.Equal(record.Score.ToString(CultureInfo.InvariantCulture), board.scoreText.text, "the board's score");

        yield return 2;
        Check.Equal(1, Object.FindObjectsOfType(typeof(UIManager)).Length, "one UI manager with the finish screen up");
        Rect next = LevelLayout.rects["finish.next"];
        float x = next.x + next.width * 0.5f, y = next.y + next.height * 0.5f;
        TestCalls.FeedTouch(0, (int)TouchPhase.Began, x, y, 1);
        yield return 1;
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, x, y, 1);
        for (int frame = 0; frame < 5000 && Application.loadedLevelName != GameLiterals.LevelScenes[1]; ++frame)
            yield return 1;
        Check.Equal(GameLiterals.LevelScenes[1], Application.loadedLevelName, "the next button: the second level");
        record.ResetProgress();
        yield return 1;
    }
}
