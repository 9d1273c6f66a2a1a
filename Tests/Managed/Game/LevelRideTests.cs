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
