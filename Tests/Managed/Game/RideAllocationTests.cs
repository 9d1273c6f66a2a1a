using System;
using System.Collections;
using System.Collections.Generic;
using System.Text;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Counts the bytes the main thread allocates from one of its Updates to the
// next: a whole frame of every script, coroutine and engine call that hands
// back a managed object, and of the test between its frames. The heap's
// total misses small garbage that stays in the nursery; this count does not.
public class FrameAllocationProbe : MonoBehaviour
{
    static Func<long> allocated;
    long last = -1;
    // Bytes of each counted frame, and the frame's number.
    public readonly List<long> bytes = new List<long>(1024);
    public readonly List<int> frames = new List<int>(1024);
    public bool counting;
    // When set, only frames during which it held, from the Update before to
    // this one, are counted.
    public Func<bool> only;
    bool held;

    public static FrameAllocationProbe Add()
    {
        var method = typeof(GC).GetMethod("GetAllocatedBytesForCurrentThread", Type.EmptyTypes);
        Check.True(method != null, "the runtime counts each thread's allocated bytes");
        allocated = (Func<long>)Delegate.CreateDelegate(typeof(Func<long>), method);
        var probe = new GameObject("Allocation probe").AddComponent<FrameAllocationProbe>();
        DontDestroyOnLoad(probe.gameObject);
        return probe;
    }

    void Update()
    {
        long now = allocated();
        bool holds = only == null || only();
        if (counting && last >= 0 && holds && held)
        {
            bytes.Add(now - last);
            frames.Add(Time.frameCount);
        }
        held = holds;
        // Read again, so the lists' own growth is never counted.
        last = allocated();
    }

    // Counting starts at the second Update from now: the first only reads
    // the count, so the test's own step between frames is never counted.
    public void Count(bool on)
    {
        bytes.Clear();
        frames.Clear();
        last = -1;
        counting = on;
    }

    // The frames that allocated, by their amount, for a failure's message.
    public string Allocating()
    {
        var counts = new SortedDictionary<long, int>();
        var first = new Dictionary<long, int>();
        for (int i = 0; i < bytes.Count; ++i)
        {
            if (bytes[i] == 0)
                continue;
            if (!counts.ContainsKey(bytes[i]))
            {
                counts[bytes[i]] = 0;
                first[bytes[i]] = frames[i];
            }
            ++counts[bytes[i]];
        }
        var text = new StringBuilder();
        foreach (KeyValuePair<long, int> amount in counts)
            text.AppendFormat(" {0} B in {1} frames (the first: frame {2});", amount.Key, amount.Value,
                              first[amount.Key]);
        return text.ToString();
    }

    public int AllocatingFrames()
    {
        int count = 0;
        foreach (long frame in bytes)
            if (frame != 0)
                ++count;
        return count;
    }

    public long Total()
    {
        long total = 0;
        foreach (long frame in bytes)
            total += frame;
        return total;
    }
}

// A ride's steady frames: every script, coroutine, the HUD, the clock text,
// the follow camera, the engine sound and the controller's collection rhythm
// run, and none of them makes garbage once the ride is under way.
public class SteadyRide
{
    // Counted frames pass in one yield (the runner's own step between the
    // test's yields allocates), the first of them only starting the count.
    const int Frames = 120;
    const int BoardFrames = 40;

    // Both control sets: the buttons with the accelerate control held by a
    // finger, and tilt with the accelerate key held.
    [Test]
    public IEnumerator ACourseRideAllocatesNothingOnceUnderWay()
    {
        FrameAllocationProbe probe = FrameAllocationProbe.Add();
        foreach (bool buttons in new[] { true, false })
        {
            string label = buttons ? "buttons, a finger on accelerate: " : "tilt, the accelerate key: ";
            List<Transform> before = CourseRun.Load(buttons, 1);
            TestCalls.FeedAcceleration(0.0f, 0.0f, -1.0f);
            yield return 2;
            CourseRun run = CourseRun.Find(before);
            InGameController controller = run.controller;
            // A checkpoint is an event of its own: this ride has none.
            Object.Destroy(GameObject.Find("Checkpoint 1"));
            if (buttons)
                run.Touch(controller.hud.accelerateButton, 0, TouchPhase.Began);
            else
                TestCalls.SetKey(CourseRun.AccelerateKey, true);
            // Warm-up: under way past the start line, the music's fade done.
            while (!controller.timing || SettingsStore.Instance.fading)
                yield return 1;
            yield return 20;
            string clockBefore = controller.timerText.text;
            float elapsedBefore = controller.elapsed;

            probe.Count(true);
            yield return Frames + 1;
            probe.counting = false;

            Check.Equal(Frames, probe.bytes.Count, label + "frames counted");
            Check.True(InGameController.Instance == controller && controller.timing, label + "still riding");
            Check.Equal(1.0f, run.bike.throttle, label + "the throttle held");
            Check.True(controller.elapsed > elapsedBefore + 2.0f, label + "the clock ran");
            Check.True(controller.timerText.text != clockBefore, label + "the clock text moved on from " + clockBefore);
            Check.Equal(0L, probe.Total(), label + "bytes allocated in " + Frames + " frames:" + probe.Allocating());
            if (buttons)
                run.Touch(controller.hud.accelerateButton, 0, TouchPhase.Ended);
            else
                TestCalls.SetKey(CourseRun.AccelerateKey, false);
            run.Unload();
            yield return 2;
        }
        Object.Destroy(probe.gameObject);
        yield return 1;
    }

    // Two jumps (the action key, which also accelerates, held for two jump
    // cycles): a jump's routine allocates when it starts (its enumerator, its
    // waits, the coroutine), never in its steps.
    [Test]
    public IEnumerator AJumpAllocatesOnlyAsItStarts()
    {
        const int JumpFrames = 131;
        const int JumpStartBytes = 256;
        FrameAllocationProbe probe = FrameAllocationProbe.Add();
        List<Transform> before = CourseRun.Load(true, 1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        InGameController controller = run.controller;
        Object.Destroy(GameObject.Find("Checkpoint 1"));
        TestCalls.SetKey(CourseRun.AccelerateKey, true);
        while (!controller.timing || SettingsStore.Instance.fading)
            yield return 1;
        yield return 20;

        TestCalls.SetKey(32, true);
        probe.Count(true);
        yield return JumpFrames + 1;
        probe.counting = false;
        TestCalls.SetKey(32, false);

        Check.True(InGameController.Instance == controller && !run.rider.crashed, "still riding");
        long total = probe.Total();
        Check.True(probe.AllocatingFrames() <= 2 && total > 0 && total <= 2 * JumpStartBytes,
                   "two jumps' bytes, " + total + ", only as they start:" + probe.Allocating());
        TestCalls.SetKey(CourseRun.AccelerateKey, false);
        run.Unload();
        Object.Destroy(probe.gameObject);
        yield return 1;
    }

    // A restored checkpoint eases time back in over about 2.4 s of frames,
    // the bike riding on: those frames (once the level's music fade is over)
    // allocate nothing.
    [Test]
    public IEnumerator ARestoresEaseAllocatesNothing()
    {
        FrameAllocationProbe probe = FrameAllocationProbe.Add();
        var saved = new CheckpointState();
        saved.name = "Checkpoint 1";
        saved.level = Application.loadedLevel;
        saved.position = new Vector3(0.0f, 0.75f, 15.0f);
        saved.rotation = Quaternion.identity;
        saved.velocity = new Vector3(0.0f, 0.0f, 4.0f);
        saved.angularVelocity = Vector3.zero;
        saved.elapsed = 4.5f;
        InGameController.SavedCheckpoint = saved;
        List<Transform> before = CourseRun.Load(true, 1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        InGameController controller = run.controller;
        run.Touch(controller.hud.accelerateButton, 0, TouchPhase.Began);
        Check.True(controller.timing && Time.timeScale < 0.05f, "restored, at a near stop");
        SettingsStore store = SettingsStore.Instance;

        probe.only = () => !store.fading && Time.timeScale < 1.0f;
        probe.Count(true);
        yield return 150;
        probe.counting = false;
        probe.only = null;

        Check.Equal(1.0f, Time.timeScale, "the ease over");
        // The fade runs on scaled time, slowed by the ease: the last 30 or so
        // frames of the ease are past it.
        Check.True(probe.bytes.Count >= 20, probe.bytes.Count + " frames of the ease counted");
        Check.Equal(0L, probe.Total(), "bytes allocated in " + probe.bytes.Count + " frames:" + probe.Allocating());
        run.Touch(controller.hud.accelerateButton, 0, TouchPhase.Ended);
        run.Unload();
        Object.Destroy(probe.gameObject);
        yield return 1;
    }

    // A change of music (as the end-of-run screens make): the old source
    // fades out and goes, the new one fades in over a second of frames, and
    // only the frames where the sources change allocate.
    [Test]
    public IEnumerator AMusicFadeAllocatesOnlyAsItsSourcesChange()
    {
        const int FadeFrames = 70;
        FrameAllocationProbe probe = FrameAllocationProbe.Add();
        List<Transform> before = CourseRun.Load(true, 1);
        yield return 2;
        CourseRun run = CourseRun.Find(before);
        SettingsStore store = SettingsStore.Instance;
        while (store.fading)
            yield return 1;
        yield return 5;

        SettingsStore.PlayMusic(null);
        probe.Count(true);
        yield return FadeFrames + 1;
        probe.counting = false;

        Check.False(store.fading, "the fade over");
        Check.Equal(1, store.gameObject.GetComponents<AudioSource>().Length, "the new source alone");
        Check.True(probe.AllocatingFrames() <= 3,
                   "frames that allocated in the fade, only as its sources changed:" + probe.Allocating());
        run.Unload();
        Object.Destroy(probe.gameObject);
        yield return 1;
    }

    // The first level ridden to its score board: while the board is in
    // view it shows the run's clock and score, rewritten every 0.1 s and 0.5 s.
    [Test]
    public IEnumerator TheScoreBoardInViewAllocatesNothing()
    {
        FrameAllocationProbe probe = FrameAllocationProbe.Add();
        LevelRecord record = LevelRecord.Levels[0];
        record.ResetProgress();
        SettingsStore.SetButtonControls(true);
        GameBootstrap.LoadLevel(0);
        yield return 2;
        InGameController controller = InGameController.Instance;
        Check.True(controller != null, "the level's controller");
        Vector3 at = controller.hudCamera.WorldToScreenPoint(controller.hud.accelerateButton.transform.position);
        TestCalls.FeedTouch(0, (int)TouchPhase.Began, at.x, Screen.height - at.y, 1);
        var board = (ScoreBoard)Object.FindObjectOfType(typeof(ScoreBoard));
        Check.True(board != null, "the level's score board");
        for (int frame = 0; frame < 3000 && !board.board.isVisible; ++frame)
            yield return 1;
        Check.True(board.board.isVisible, "the board in view");
        // A while in view: every text of the board has been made once.
        yield return 15;
        string clockBefore = board.timeText.text;

        // The frames the board is in view until the finish.
        probe.only = () => InGameController.Instance != null && board.board.isVisible;
        probe.Count(true);
        yield return 200;
        probe.counting = false;
        probe.only = null;

        Check.True(probe.bytes.Count >= BoardFrames, probe.bytes.Count + " frames with the board in view");
        Check.True(InGameController.Instance == null, "the finish");
        Check.True(board.timeText.text != clockBefore, "the board's clock moved on from " + clockBefore);
        Check.Equal(0L, probe.Total(), "bytes allocated in " + probe.bytes.Count + " frames:" + probe.Allocating());
        TestCalls.FeedTouch(0, (int)TouchPhase.Ended, at.x, Screen.height - at.y, 1);
        record.ResetProgress();
        Object.Destroy(probe.gameObject);
        yield return 1;
    }
}
