using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Rides a level through the game's own controls, as a careful player would:
// a finger on the accelerate control throughout, the device tilted to keep
// the bike parallel to the ground under it (level while it flies over a
// gap), and a finger on the jump control just before each obstacle when the
// bike is fast enough to fly over it. Everything it knows of the course
// comes from the layout file; nothing is tuned for one level.
public class Autopilot
{
    const float WheelBase = 0.7f;
    // The jump crouches for 0.1 s and pushes for 0.2 s: started this long
    // before an obstacle, the bike leaves the ground as it gets there.
    const float JumpLead = 0.35f;
    // Slower than this, the bike climbs an obstacle instead.
    const float MinJumpSpeed = 4.0f;
    const float TiltPerLean = 0.2f;

    readonly LevelLayout layout;
    // What to jump: (front, back) of each obstacle, in course order. The
    // gaps' kickers throw the bike far enough by themselves.
    readonly List<Vector2> obstacles = new List<Vector2>();
    int next;

    public Autopilot(LevelLayout layout)
    {
        this.layout = layout;
        obstacles.AddRange(layout.obstacles);
        obstacles.Sort((a, b) => a.x.CompareTo(b.x));
    }

    // The ground's angle (nose up positive, radians) at z, or that of the
    // nearest ground ahead over a gap.
    float SlopeAt(float z)
    {
        float behind, ahead;
        for (float probe = z; probe < z + 20.0f; probe += 0.5f)
            if (layout.HeightAt(probe - WheelBase, out behind) && layout.HeightAt(probe + WheelBase, out ahead))
                return (float)Math.Atan2(ahead - behind, 2.0f * WheelBase);
        return 0.0f;
    }

    public static float Pitch(Transform frame)
    {
        Vector3 forward = frame.forward;
        return (float)Math.Atan2(forward.y, forward.z);
    }

    // The lean (-1 back .. +1 forward) and whether to hold the jump control
    // this frame.
    public float Lean(Rigidbody body, out bool jump)
    {
        Transform frame = body.transform;
        float z = frame.position.z, speed = body.velocity.z;
        jump = false;
        while (next < obstacles.Count && obstacles[next].y < z)
            ++next;
        if (next < obstacles.Count && speed > MinJumpSpeed)
        {
            float obstacle = obstacles[next].x, front = z + WheelBase;
            if (front < obstacle && front + speed * JumpLead >= obstacle)
                jump = true;
        }
        float ground;
        bool airborne = !layout.HeightAt(z, out ground) || frame.position.y - ground > 1.2f;
        float target = airborne && !layout.HeightAt(z + WheelBase, out ground) ? 0.0f : SlopeAt(z);
        float pitch = Pitch(frame);
        // Nose-up rate: the left-handed X rotation turns the nose down.
        float pitchRate = -body.angularVelocity.x;
        return Mathf.Clamp(3.0f * (pitch - target) + 0.6f * pitchRate, -1.0f, 1.0f);
    }

    // The device's tilt that the game reads as that lean.
    public static void Tilt(float lean)
    {
        TestCalls.FeedAcceleration(0.0f, -lean * TiltPerLean, -1.0f);
    }
}

public class LevelRides
{
    public const double PlayerFrame = 1.0 / 30.0;

    static Vector2 Centre(Camera camera, Component control)
    {
        Vector3 at = camera.WorldToScreenPoint(control.transform.position);
        return new Vector2(at.x, Screen.height - at.y);
    }

    // The level VELTO_RIDE_LEVEL names (0-based), ridden from its start to
    // the finish screen, which stores the run. VELTO_RIDE_TRACE=FILE writes
    // where the bike is every half second, to find what stops it.
    [Test]
    public IEnumerator TheAutopilotFinishesTheLevel()
    {
        int index = int.Parse(Environment.GetEnvironmentVariable("VELTO_RIDE_LEVEL"), CultureInfo.InvariantCulture);
        string trace = Environment.GetEnvironmentVariable("VELTO_RIDE_TRACE");
        string level = "level " + (index + 1);
        LevelLayout layout = LevelLayout.Read()[index];
        LevelRecord record = LevelRecord.Levels[index];
        record.ResetProgress();
        SettingsStore.SetButtonControls(false);
        // The player's frame rate: the controls are read once a frame.
        TestCalls.SetClockStep(PlayerFrame);
        Autopilot.Tilt(0.0f);
        GameBootstrap.LoadLevel(index);
        yield return 2;
        InGameController controller = InGameController.Instance;
        Check.True(controller != null, level + ": the controller");
        // Nothing needs drawing while it rides.
        foreach (Camera camera in Camera.allCameras)
            camera.enabled = false;
        var pilot = new Autopilot(layout);
        Vector2 accelerate = Centre(controller.hudCamera, controller.hud.accelerateButton);
        Vector2 action = Centre(controller.hudCamera, controller.hud.actionButton);
        TestCalls.FeedTouch(0, (int)TouchPhase.Began, accelerate.x, accelerate.y, 1);
        Rigidbody body = controller.bike.rigidbody;
        bool jumping = false;
        float ridden = 0.0f, nextTrace = 0.0f;
        // The controller goes at the finish and at a crash.
        while (InGameController.Instance != null && ridden < 150.0f)
        {
            bool jump;
            float lean = pilot.Lean(body, out jump);
            Autopilot.Tilt(lean);
            if (jump != jumping)
                TestCalls.FeedTouch(1, (int)(jump ? TouchPhase.Began : TouchPhase.Ended), action.x, action.y, 1);
            jumping = jump;
            if (trace != null && ridden >= nextTrace)
            {
                Vector3 at = body.transform.position;
                File.AppendAllText(trace, string.Format(CultureInfo.InvariantCulture,
                    "{0:F1} s: z {1:F1} y {2:F2} speed {3:F1} pitch {4:F0} lean {5:F2}{6}\n", ridden, at.z, at.y,
                    body.velocity.z, Autopilot.Pitch(body.transform) * 57.29578f, lean, jump ? " jump" : ""));
                nextTrace += 0.5f;
            }
            yield return 1;
            ridden += Time.deltaTime;
        }
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, accelerate.x, accelerate.y, 1);
        if (jumping)
            TestCalls.FeedTouch(1, (int)TouchPhase.Ended, action.x, action.y, 1);
        Check.True(Object.FindObjectOfType(typeof(CrashScreen)) == null,
                   level + ": a crash at z " + body.transform.position.z + " after " + ridden + " s");
        Check.True(Object.FindObjectOfType(typeof(FinishScreen)) != null,
                   level + ": the finish within 150 s; the bike at z " + body.transform.position.z);
        Check.True(record.IsCompleted, level + ": stored as completed");
        float time = record.BestTime;
        Check.True(time > 10.0f && time <= ridden, level + ": its best time " + time + " s");
        Check.Equal((int)Math.Floor(layout.length - time), record.Score, level + ": its score");
        Debug.Log(string.Format(CultureInfo.InvariantCulture, "{0} finished in {1:F2} s", level, time));
        record.ResetProgress();
    }
}

// A restored checkpoint puts the whole rig back where the checkpoint saw it:
// the rider on the bike, every body within its rest distance of the frame,
// moving as it moved, in the follow camera's view, the clock going on from
// the saved time. Reached both ways a player reaches it: the pause menu's
// restart, and the crash screen's continue.
public class CheckpointRestores
{
    // Level 7: the first long enough for checkpoints.
    const int Level = 6;

    static Dictionary<string, float> DistancesFromTheFrame(InGameController controller)
    {
        var distances = new Dictionary<string, float>();
        Transform root = controller.bike.transform.root;
        Vector3 frame = controller.bike.transform.position;
        foreach (Rigidbody body in root.GetComponentsInChildren<Rigidbody>())
            distances[body.name] = Vector3.Distance(body.transform.position, frame);
        return distances;
    }

    static IEnumerator RidePastTheFirstCheckpoint(InGameController controller, LevelLayout layout)
    {
        var pilot = new Autopilot(layout);
        Vector3 at = controller.hudCamera.WorldToScreenPoint(controller.hud.accelerateButton.transform.position);
        TestCalls.FeedTouch(0, (int)TouchPhase.Began, at.x, Screen.height - at.y, 1);
        Rigidbody body = controller.bike.rigidbody;
        for (float ridden = 0.0f; InGameController.SavedCheckpoint == null && ridden < 60.0f; ridden += Time.deltaTime)
        {
            bool jump;
            Autopilot.Tilt(pilot.Lean(body, out jump));
            yield return 1;
        }
        // A few metres on, so the restore has somewhere to move the rig from.
        yield return 20;
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, at.x, Screen.height - at.y, 1);
        Autopilot.Tilt(0.0f);
    }

    static void Tap(Vector2 point)
    {
        TestCalls.FeedTouch(2, (int)TouchPhase.Began, point.x, point.y, 1);
    }

    static void Lift(Vector2 point)
    {
        TestCalls.FeedTouch(2, (int)TouchPhase.Ended, point.x, point.y, 1);
    }

    static Vector2 Centre(string rect)
    {
        Rect r = LevelLayout.rects[rect];
        return new Vector2(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
    }

    [Test]
    public IEnumerator TheRestoredRigStandsWholeWhereTheCheckpointSawIt()
    {
        LevelLayout layout = LevelLayout.Read()[Level];
        SettingsStore.SetButtonControls(false);
        // The rig's colliders enter a checkpoint one after another, and a
        // restore puts them all back inside it at once: still one save.
        int saves = 0;
        Application.LogCallback heard = (message, stack, type) => {
            if (message == GameLiterals.CheckpointSavedLog)
                ++saves;
        };
        Application.RegisterLogCallback(heard);
        foreach (string way in new[] { "restart", "continue" })
        {
            saves = 0;
            InGameController.SavedCheckpoint = null;
            Autopilot.Tilt(0.0f);
            GameBootstrap.LoadLevel(Level);
            yield return 30;
            InGameController controller = InGameController.Instance;
            Check.True(controller != null, way + ": the controller");
            Dictionary<string, float> rest = DistancesFromTheFrame(controller);
            Check.True(rest.Count > 3, way + ": the rig's bodies");
            for (IEnumerator ride = RidePastTheFirstCheckpoint(controller, layout); ride.MoveNext();)
                yield return ride.Current;
            CheckpointState saved = InGameController.SavedCheckpoint;
            Check.True(saved != null, way + ": a checkpoint saved");
            Check.Equal(1, saves, way + ": \"" + GameLiterals.CheckpointSavedLog + "\" lines of the ride");
            saves = 0;

            if (way == "restart")
            {
                Vector2 pause = Centre("hud.pauseButton"), restart = Centre("pause.restartItem");
                Tap(pause);
                yield return 1;
                Lift(pause);
                yield return 2;
                Check.True(controller.paused, way + ": paused");
                Tap(restart);
                yield return 1;
                Lift(restart);
            }
            else
            {
                controller.ForceCrash();
                for (int frame = 0; frame < 1000 && Object.FindObjectOfType(typeof(CrashScreen)) == null; ++frame)
                    yield return 1;
                var crash = (CrashScreen)Object.FindObjectOfType(typeof(CrashScreen));
                Check.True(crash != null && crash.continueButton != null, way + ": the crash screen with its continue");
                crash.Continue();
            }
            for (int frame = 0; frame < 1000 && (InGameController.Instance == null || InGameController.Instance == controller);
                 ++frame)
                yield return 1;
            controller = InGameController.Instance;
            Check.True(controller != null, way + ": the level again");
            yield return 3;
            Rigidbody frameBody = controller.bike.rigidbody;
            Check.True(Vector3.Distance(saved.position, frameBody.transform.position) < 0.5f,
                       way + ": the bike at " + frameBody.transform.position + ", saved at " + saved.position);
            Check.True(Vector3.Distance(saved.velocity, frameBody.velocity) < 1.0f,
                       way + ": moving at " + frameBody.velocity + ", saved " + saved.velocity);
            Check.True(controller.timing && controller.elapsed >= saved.elapsed && controller.elapsed < saved.elapsed + 0.5f,
                       way + ": the clock at " + controller.elapsed + " from " + saved.elapsed);
            // Let the joints have their say for a while: a rig torn apart flies off.
            yield return 30;
            Check.Equal(0, saves, way + ": \"" + GameLiterals.CheckpointSavedLog + "\" lines of the restore");
            Check.True(InGameController.SavedCheckpoint == saved, way + ": the saved checkpoint kept as it was");
            Dictionary<string, float> now = DistancesFromTheFrame(controller);
            foreach (KeyValuePair<string, float> body in rest)
                Check.True(now[body.Key] < body.Value + 0.3f,
                           way + ": " + body.Key + " " + now[body.Key] + " m from the frame, at rest " + body.Value);
            Vector3 seen = Camera.main.WorldToScreenPoint(controller.bike.transform.position);
            seen.x /= Screen.width;
            seen.y /= Screen.height;
            Check.True(seen.z > 0.0f && seen.x > 0.1f && seen.x < 0.9f && seen.y > 0.1f && seen.y < 0.9f,
                       way + ": the bike in the camera's view at " + seen);
        }
        Application.RegisterLogCallback(null);
        InGameController.SavedCheckpoint = null;
        Time.timeScale = 1.0f;
    }
}

// A bike that can no longer reach the finish ends the run in the crash
// screen: dropped into a gap's pit, or off the start of the course. The
// bike is put there as a restored checkpoint puts it.
public class CrashZones
{
    // Level 22, whose widest gap (4 m) no bike bridges.
    const int Level = 21;

    [Test]
    public IEnumerator AFallNoRideComesBackFromEndsTheRun()
    {
        LevelLayout layout = LevelLayout.Read()[Level];
        Vector2 lip = Vector2.zero, landing = Vector2.zero;
        for (int run = 0; run + 1 < layout.runs.Count; ++run)
        {
            List<Vector2> before = layout.runs[run];
            if (layout.runs[run + 1][0].x - before[before.Count - 1].x > landing.x - lip.x)
            {
                lip = before[before.Count - 1];
                landing = layout.runs[run + 1][0];
            }
        }
        Check.True(landing.x - lip.x >= 3.0f, "a wide gap on level 22: " + lip + " to " + landing);
        var places = new Dictionary<string, Vector3> {
            { "into the widest pit", new Vector3(0.0f, landing.y + 0.5f, (lip.x + landing.x) * 0.5f) },
            { "off the start", new Vector3(0.0f, 1.0f, layout.runs[0][0].x - 10.0f) },
        };
        SettingsStore.SetButtonControls(false);
        Autopilot.Tilt(0.0f);
        foreach (KeyValuePair<string, Vector3> place in places)
        {
            GameBootstrap.LoadLevel(Level);
            yield return 2;
            InGameController.SavedCheckpoint = new CheckpointState {
                name = "nowhere", level = Application.loadedLevel, position = place.Value,
                rotation = Quaternion.identity, elapsed = 20.0f
            };
            GameBootstrap.ReloadLevel();
            yield return 2;
            Check.True(InGameController.Instance != null && InGameController.Instance.timing,
                       place.Key + ": the clock runs");
            Transform bike = InGameController.Instance.bike.transform;
            for (int frame = 0; frame < 1000 && InGameController.Instance != null; ++frame)
                yield return 1;
            Check.True(Object.FindObjectOfType(typeof(CrashScreen)) != null,
                       place.Key + ": the crash screen; the bike at " + bike.position);
            InGameController.SavedCheckpoint = null;
        }
        Time.timeScale = 1.0f;
    }
}
