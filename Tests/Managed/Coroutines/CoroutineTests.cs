using System;
using System.Collections;
using System.Runtime.CompilerServices;
using System.Text;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Coroutines: where each yield resumes in the frame, starting and stopping,
// the failures with their messages, the managed handle's life, a kept
// object's coroutines across a level load; and script objects made with new.

// What happened, in order: each entry is a label and the frame it happened
// in, counted from the test's Reset (the first frame the test runs is 1).
public static class Trace
{
    static StringBuilder text = new StringBuilder();
    static int firstFrame;

    public static void Reset()
    {
        text.Length = 0;
        firstFrame = CoroutineTestCalls.GetFrameCount();
    }

    public static int Frame
    {
        get { return CoroutineTestCalls.GetFrameCount() - firstFrame; }
    }

    public static void Add(string label)
    {
        if (text.Length > 0)
            text.Append(' ');
        text.Append(label).Append(Frame);
    }

    public static string Take()
    {
        string taken = text.ToString();
        text.Length = 0;
        return taken;
    }
}

// Notes its Update and LateUpdate passes (and FixedUpdate when asked), and
// starts in its next Update the routine a test hands it.
public class Stepper : MonoBehaviour
{
    public bool traceFixedUpdate;
    public Func<IEnumerator> startInNextUpdate;
    public Coroutine started;

    void FixedUpdate()
    {
        if (traceFixedUpdate)
            Trace.Add("F");
    }

    void Update()
    {
        Trace.Add("U");
        if (startInNextUpdate != null)
        {
            Func<IEnumerator> routine = startInNextUpdate;
            startInNextUpdate = null;
            started = StartCoroutine(routine());
        }
    }

    void LateUpdate()
    {
        Trace.Add("L");
    }

    public static int voidCalls;

    void CountedVoid()
    {
        ++voidCalls;
    }

    IEnumerator Named(string label)
    {
        while (true)
        {
            Trace.Add(label);
            yield return null;
        }
    }
}

public class CoroutineStart : MonoBehaviour
{
    IEnumerator Start()
    {
        Trace.Add("S");
        yield return null;
        Trace.Add("S");
        yield return null;
        Trace.Add("S");
    }

    void Update()
    {
        Trace.Add("U");
    }
}

// Routines the tests start: each notes `label` before every step's yield and once at its end.
static class Routines
{
    public static IEnumerator Yielding(string label, params object[] yields)
    {
        foreach (object yielded in yields)
        {
            Trace.Add(label);
            yield return yielded;
        }
        Trace.Add(label);
    }

    public static IEnumerator Forever(string label)
    {
        while (true)
        {
            Trace.Add(label);
            yield return null;
        }
    }

    // The yielded value is read when the step runs, so a test can hand a
    // coroutine that does not exist yet.
    public static IEnumerator WaitFor(string label, Func<object> yielded)
    {
        Trace.Add(label);
        yield return yielded();
        Trace.Add(label);
    }

    public static IEnumerator ThrowsInSecondStep()
    {
        Trace.Add("T");
        yield return null;
        throw new InvalidOperationException("thrown by the coroutine");
    }

    public static IEnumerator NoteGameTimes(string label, double[] times, int index, object yielded)
    {
        times[index] = CoroutineTestCalls.GetGameTime();
        Trace.Add(label);
        yield return yielded;
        times[index + 1] = CoroutineTestCalls.GetGameTime();
        Trace.Add(label);
    }
}

static class Make
{
    public static T Behaviour<T>(string name) where T : Component
    {
        return new GameObject(name).AddComponent<T>();
    }
}

public class Resumption
{
    [Test]
    public IEnumerator EachYieldResumesAtItsPointOfTheFrame()
    {
        TestCalls.SetClockStep(0.05); // more than the fixed step: every frame has a fixed step
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        stepper.traceFixedUpdate = true;

        var cases = new[] {
            // Started in frame 1's Update. null: after frame 2's Update pass,
            // not after frame 1's.
            new { name = "null", yielded = (Func<object>)(() => null), expected = "F1 U1 C1 L1 F2 U2 C2 L2" },
            new { name = "WaitForFixedUpdate", yielded = (Func<object>)(() => new WaitForFixedUpdate()),
                  expected = "F1 U1 C1 L1 F2 C2 U2 L2" },
            // The same frame, after its LateUpdate pass (the end-of-frame run follows rendering).
            new { name = "WaitForEndOfFrame", yielded = (Func<object>)(() => new WaitForEndOfFrame()),
                  expected = "F1 U1 C1 L1 C1 F2 U2 L2" },
            // Anything else waits like null.
            new { name = "a string", yielded = (Func<object>)(() => "text"), expected = "F1 U1 C1 L1 F2 U2 C2 L2" },
        };
        foreach (var c in cases)
        {
            Trace.Reset();
            Func<object> yielded = c.yielded;
            stepper.startInNextUpdate = () => Routines.WaitFor("C", yielded);
            yield return 2;
            Check.Equal(c.expected, FirstFixedStepOnly(Trace.Take()), c.name);
        }
    }

    // A frame may hold several fixed steps: only its first counts.
    static string FirstFixedStepOnly(string trace)
    {
        StringBuilder kept = new StringBuilder();
        string lastFixed = null;
        foreach (string entry in trace.Split(' '))
        {
            if (entry.StartsWith("F"))
            {
                if (entry == lastFixed)
                    continue;
                lastFixed = entry;
            }
            if (kept.Length > 0)
                kept.Append(' ');
            kept.Append(entry);
        }
        return kept.ToString();
    }

    [Test]
    public IEnumerator WaitForSecondsResumesInTheFirstFrameThatReachesTheTimeNeverEarlier()
    {
        TestCalls.SetClockStep(0.1);
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        yield return null;
        double[] times = new double[2];
        Trace.Reset();
        stepper.startInNextUpdate = () => Routines.NoteGameTimes("C", times, 0, new WaitForSeconds(0.5f));
        yield return 8;
        string trace = Trace.Take();
        double waited = times[1] - times[0];
        Check.True(waited >= 0.5 - 1e-6, "resumed after " + waited + " s: " + trace);
        Check.True(waited < 0.5 + 0.1, "resumed only after " + waited + " s: " + trace);
        // After that frame's Update pass.
        int frame = (int)Math.Round(waited / 0.1) + 1;
        Check.True(trace.Contains("U" + frame + " C" + frame + " L" + frame), trace);
    }

    [Test]
    public IEnumerator YieldingAFinishedCoroutineResumesInTheSameStep()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        Coroutine finished = stepper.StartCoroutine(Routines.Yielding("A", (object)null));
        Check.NotEqual(null, finished, "the handle of a coroutine that yields");
        yield return 2;
        Trace.Reset();
        stepper.startInNextUpdate = () => Routines.WaitFor("B", () => finished);
        yield return 1;
        Check.Equal("U1 B1 B1 L1", Trace.Take());
    }

    [Test]
    public IEnumerator ACoroutineThatEndsInItsFirstStepLeavesNothing()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        // Handles earlier tests dropped are released first, so the count holds still.
        GC.Collect();
        GC.WaitForPendingFinalizers();
        yield return null;
        int before = CoroutineTestCalls.CountCoroutineRecords();
        Trace.Reset();
        Check.Equal(null, stepper.StartCoroutine(Routines.Yielding("A")), "the handle");
        Check.Equal("A0", Trace.Take());
        Check.Equal(before, CoroutineTestCalls.CountCoroutineRecords(), "records");

        Coroutine running = stepper.StartCoroutine(Routines.Yielding("B", (object)null));
        Check.NotEqual(null, running, "the handle of one still running");
        Check.Equal(before + 1, CoroutineTestCalls.CountCoroutineRecords(), "records while it runs");
        yield return 1;
        running = null;
        // Its record stays while the handle lives; a handle that is still
        // referenced keeps it until the handle is collected.
        Check.Equal("B0 U1 B1 L1", Trace.Take());
    }

    [Test]
    public IEnumerator AStartWrittenAsACoroutineGoesOnOverFrames()
    {
        Trace.Reset();
        Make.Behaviour<CoroutineStart>("start");
        yield return 3;
        // The delayed Start runs at the first frame's first run, before Update.
        Check.Equal("S1 U1 U2 S2 U3 S3", Trace.Take());
    }
}

public class StartingAndStopping
{
    [Test]
    public void ByNameAMissingMethodIsAnErrorAndAVoidMethodIsCalledOnce()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        ExpectLog.Entry(LogSeverity.Error, "Coroutine 'missing' couldn't be started!");
        Check.Equal(null, stepper.StartCoroutine("missing"), "a missing method");
        Stepper.voidCalls = 0;
        Check.Equal(null, stepper.StartCoroutine("CountedVoid"), "a void method");
        Check.Equal(1, Stepper.voidCalls, "calls of the void method");
    }

    [Test]
    public IEnumerator ByNameAnArgumentReachesThePrivateCoroutineMethod()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        Trace.Reset();
        Check.NotEqual(null, stepper.StartCoroutine("Named", "N"), "the handle");
        yield return 2;
        stepper.StopAllCoroutines();
        yield return 1;
        Check.Equal("N0 U1 N1 L1 U2 N2 L2 U3 L3", Trace.Take());
    }

    [Test]
    public void OnAnInactiveGameObjectNothingStarts()
    {
        Stepper stepper = Make.Behaviour<Stepper>("sleeper");
        stepper.gameObject.active = false;
        Trace.Reset();
        ExpectLog.Entry(LogSeverity.Error,
                        "Coroutine 'Named' couldn't be started because the the game object 'sleeper' is inactive!");
        Check.Equal(null, stepper.StartCoroutine("Named", "N"), "by name");
        ExpectLog.Entry(LogSeverity.Error,
                        "Coroutine couldn't be started because the the game object 'sleeper' is inactive!");
        Check.Equal(null, stepper.StartCoroutine(Routines.Forever("E")), "from an enumerator");
        Check.Equal("", Trace.Take());
    }

    [Test]
    public IEnumerator DeactivatingTheGameObjectStopsItsCoroutines()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        // Handles earlier tests dropped are released first, so the count holds still.
        GC.Collect();
        GC.WaitForPendingFinalizers();
        yield return null;
        int before = CoroutineTestCalls.CountCoroutineRecords();
        stepper.StartCoroutine(Routines.Forever("A"));
        stepper.StartCoroutine(Routines.Yielding("B", new WaitForSeconds(0.01f), null, null));
        yield return 1;
        stepper.gameObject.active = false;
        stepper.gameObject.active = true;
        Trace.Reset();
        yield return 2;
        Check.Equal("U1 L1 U2 L2", Trace.Take());
        GC.Collect();
        GC.WaitForPendingFinalizers();
        yield return 1;
        Check.Equal(before, CoroutineTestCalls.CountCoroutineRecords(), "records");
    }

    [Test]
    public void ANullRoutineRaisesTheEnginesNullReference()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        Check.Throws<NullReferenceException>("", () => stepper.StartCoroutine_Auto(null));
        Check.Throws<NullReferenceException>("", () => stepper.StartCoroutine((IEnumerator)null));
    }
}

public class Failures
{
    const string AnotherWaiter =
        "Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!";

    [Test]
    public IEnumerator ASecondWaiterOnACoroutineIsReportedAndNeverResumes()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        Trace.Reset();
        Coroutine awaited = stepper.StartCoroutine(Routines.Yielding("A", null, null));
        stepper.StartCoroutine(Routines.WaitFor("B", () => awaited));
        ExpectLog.Entry(LogSeverity.Log, AnotherWaiter);
        stepper.StartCoroutine(Routines.WaitFor("C", () => awaited));
        yield return 3;
        // B resumes in the step in which A ends.
        Check.Equal("A0 B0 C0 U1 A1 L1 U2 A2 B2 L2 U3 L3", Trace.Take());
    }

    [Test]
    public IEnumerator AnExceptionInAStepIsLoggedOnceAndEndsTheCoroutine()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        // Handles earlier tests dropped are released first, so the count holds still.
        GC.Collect();
        GC.WaitForPendingFinalizers();
        yield return null;
        int before = CoroutineTestCalls.CountCoroutineRecords();
        Trace.Reset();
        stepper.StartCoroutine(Routines.ThrowsInSecondStep());
        ExpectLog.Entry(LogSeverity.Exception, "InvalidOperationException: thrown by the coroutine");
        yield return 3;
        Check.Equal("T0 U1 L1 U2 L2 U3 L3", Trace.Take());
        GC.Collect();
        GC.WaitForPendingFinalizers();
        yield return 1;
        Check.Equal(before, CoroutineTestCalls.CountCoroutineRecords(), "records");
    }

    [Test]
    public IEnumerator AnOperationYieldedTwiceIsReportedAndTheSecondResumesNextFrame()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        AsyncOperation operation = CoroutineTestCalls.MakeHeldOperation();
        Trace.Reset();
        stepper.StartCoroutine(Routines.WaitFor("A", () => operation));
        Check.Equal(2, CoroutineTestCalls.GetOperationReferences(operation), "the test's and the waiting coroutine's");
        ExpectLog.Entry(LogSeverity.Error,
                        "This asynchronous operation is already being yielded from another coroutine. An asynchronous " +
                            "operation can only be yielded once.");
        stepper.StartCoroutine(Routines.WaitFor("B", () => operation));
        yield return 2;
        CoroutineTestCalls.CompleteHeldOperation(operation);
        Check.Equal("A0 B0 U1 B1 L1 U2 L2 A2", Trace.Take());
        yield return 1;
        Check.Equal(1, CoroutineTestCalls.GetOperationReferences(operation), "the test's, after the coroutine ended");
        CoroutineTestCalls.DropHeldOperation(operation);
    }

    [Test]
    public IEnumerator StoppingACoroutineThatWaitsOnAnOperationGivesItsReferenceBack()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        AsyncOperation operation = CoroutineTestCalls.MakeHeldOperation();
        Trace.Reset();
        stepper.StartCoroutine(Routines.WaitFor("A", () => operation));
        Check.Equal(2, CoroutineTestCalls.GetOperationReferences(operation), "while waited on");
        stepper.StopAllCoroutines();
        Check.Equal(1, CoroutineTestCalls.GetOperationReferences(operation), "after the stop");
        // Completing it resumes nothing.
        CoroutineTestCalls.CompleteHeldOperation(operation);
        yield return 1;
        Check.Equal("A0 U1 L1", Trace.Take());
        CoroutineTestCalls.DropHeldOperation(operation);
    }
}

public class ManagedHandles
{
    // Started here so no reference to the handle stays on the test's stack.
    [MethodImpl(MethodImplOptions.NoInlining)]
    static void StartAndDropHandles(MonoBehaviour behaviour, int count, int steps)
    {
        for (int i = 0; i < count; ++i)
        {
            object[] yields = new object[steps];
            Check.NotEqual(null, behaviour.StartCoroutine(Routines.Yielding("", yields)), "a handle");
        }
    }

    static void CollectUntilReleasesArePosted()
    {
        for (int attempt = 0; attempt < 10 && CoroutineTestCalls.CountPendingHandleReleases() == 0; ++attempt)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }
        Check.True(CoroutineTestCalls.CountPendingHandleReleases() > 0, "a finalized handle's release is queued");
    }

    [Test]
    public IEnumerator ACollectedHandleLeavesItsCoroutineRunningAndTheRecordGoesAfterItEnds()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        // Handles earlier tests dropped are released first, so the count holds still.
        GC.Collect();
        GC.WaitForPendingFinalizers();
        yield return null;
        int before = CoroutineTestCalls.CountCoroutineRecords();
        StartAndDropHandles(stepper, 1, 3);
        CollectUntilReleasesArePosted();
        Check.Equal(before + 1, CoroutineTestCalls.CountCoroutineRecords(), "records right after the collection");
        Trace.Reset();
        yield return 1;
        Check.Equal(0, CoroutineTestCalls.CountPendingHandleReleases(), "released at the start of the frame");
        Check.Equal(before + 1, CoroutineTestCalls.CountCoroutineRecords(), "records while it still runs");
        yield return 3;
        Check.Equal("U1 1 L1 U2 2 L2 U3 3 L3 U4 L4", Trace.Take());
        Check.Equal(before, CoroutineTestCalls.CountCoroutineRecords(), "records after it ended");
    }

    [Test]
    public IEnumerator ManyDroppedHandlesWhileFramesRunLeaveNoRecord()
    {
        Stepper stepper = Make.Behaviour<Stepper>("stepper");
        // Handles earlier tests dropped are released first, so the count holds still.
        GC.Collect();
        GC.WaitForPendingFinalizers();
        yield return null;
        int before = CoroutineTestCalls.CountCoroutineRecords();
        for (int round = 0; round < 20; ++round)
        {
            StartAndDropHandles(stepper, 50, 1 + round % 4);
            // The finalizer thread gives the handles up while the frame runs.
            GC.Collect();
            yield return 1;
        }
        GC.Collect();
        GC.WaitForPendingFinalizers();
        yield return 6;
        Check.Equal(0, CoroutineTestCalls.CountPendingHandleReleases(), "queued releases");
        Check.Equal(before, CoroutineTestCalls.CountCoroutineRecords(), "records");
    }
}

public class KeptAcrossALevelLoad
{
    [Test]
    public IEnumerator ACoroutineOfAKeptObjectRunsOnWhileTheSceneIsReplaced()
    {
        GameObject kept = new GameObject("kept");
        Object.DontDestroyOnLoad(kept);
        Stepper stepper = kept.AddComponent<Stepper>();
        GameObject dropped = new GameObject("dropped");
        Stepper droppedStepper = dropped.AddComponent<Stepper>();
        stepper.StartCoroutine(Routines.Forever("K"));
        droppedStepper.StartCoroutine(Routines.Forever("D"));
        yield return 1;
        Check.True(CoroutineTestCalls.LoadLevel(0), "the load starts");
        yield return 1;
        Check.True(dropped == null, "the scene's object is gone");
        Check.True(kept.active, "the kept object is active again");
        Trace.Reset();
        yield return 2;
        Check.Equal("U1 K1 L1 U2 K2 L2", Trace.Take());
    }
}

public class ScriptObjects
{
    [Test]
    public void NewOfAScriptableObjectWarnsAndStillMakesItsNativeHalf()
    {
        ScriptObjectLog.heard = "";
        ExpectLog.Entry(LogSeverity.Warning,
                        "Testing.Assets.MadeWithNew must be instantiated using the ScriptableObject.CreateInstance " +
                            "method instead of new MadeWithNew.");
        Testing.Assets.MadeWithNew made = new Testing.Assets.MadeWithNew();
        Check.NotEqual(0, made.GetInstanceID(), "the native half's identifier");
        Check.Equal("OnEnable Awake ", ScriptObjectLog.heard);

        ExpectLog.Entry(LogSeverity.Warning,
                        "WithoutScript must be instantiated using the ScriptableObject.CreateInstance method instead " +
                            "of new WithoutScript.");
        ExpectLog.Entry(LogSeverity.Error,
                        "Instance of WithoutScript couldn't be created because there is no script with that name.");
        WithoutScript orphan = new WithoutScript();
        Check.Equal(0, orphan.GetInstanceID(), "no native half");
    }
}

public static class ScriptObjectLog
{
    public static string heard = "";
}

namespace Testing.Assets
{
    public class MadeWithNew : ScriptableObject
    {
        void OnEnable()
        {
            global::ScriptObjectLog.heard += "OnEnable ";
        }

        void Awake()
        {
            global::ScriptObjectLog.heard += "Awake ";
        }
    }
}

[NoScript]
public class WithoutScript : ScriptableObject
{
}
