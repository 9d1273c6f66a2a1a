using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Threading;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;
using Random = VeltoEngine.Random;
using ThreadPriority = VeltoEngine.ThreadPriority;

// The application, time, random and logging calls of scripts: the edge
// cases of their bodies, time inside and outside the fixed step, quitting,
// the data folders, the log callback (threaded too) and external calls.

// The engine's private and internal members that scripts cannot name.
static class Hidden
{
    public static object Call(Type type, string method, params object[] arguments)
    {
        MethodInfo found = type.GetMethod(method, BindingFlags.NonPublic | BindingFlags.Static);
        if (found == null)
            Check.Fail(type.Name + "." + method + " is not there");
        return found.Invoke(null, arguments);
    }

    public static void Log(int level, string message, Object context)
    {
        Call(typeof(VeltoEngine.Debug), "Internal_Log", level, message, context);
    }

    public static void CommitSuicide(int mode)
    {
        Call(typeof(Application), "CommitSuicide", mode);
    }

    // What the handle's finalizer calls.
    public static void InternalDestroy(AsyncOperation operation)
    {
        typeof(AsyncOperation).GetMethod("InternalDestroy", BindingFlags.NonPublic | BindingFlags.Instance)
            .Invoke(operation, null);
    }
}

// What a log callback heard.
class Heard
{
    public readonly List<string> messages = new List<string>();
    public readonly List<LogType> types = new List<LogType>();
    public readonly List<long> threads = new List<long>();

    public void Handler(string logString, string stackTrace, LogType type)
    {
        messages.Add(logString);
        types.Add(type);
        threads.Add(ApplicationTestCalls.CurrentNativeThreadId());
    }

    public int Count(string message)
    {
        int count = 0;
        foreach (string heard in messages)
            count += heard == message ? 1 : 0;
        return count;
    }
}

public class ApplicationEdgeCases
{
    [Test]
    public void RandomDrawsKeepToTheirBoundsAndToTheEngineGenerator()
    {
        ApplicationTestCalls.SeedScriptRandom(42);
        Check.Equal(2.5f, Random.Range(2.5f, 2.5f), "equal float bounds");
        Check.Equal(5, Random.Range(5, 5), "equal int bounds");
        var fromThreeDown = new HashSet<int>();
        for (int i = 0; i < 300; ++i)
        {
            float between = Random.Range(5f, -1f);
            Check.True(between >= -1f && between <= 5f, "Range(5, -1) gave " + between);
            Check.Equal(0, Random.Range(0, 1), "Range(0, 1)");
            int down = Random.Range(3, 0);
            Check.True(down >= 1 && down <= 3, "Range(3, 0) gave " + down);
            fromThreeDown.Add(down);
            Check.True(Random.insideUnitSphere.magnitude <= 1.000001f, "a point inside the unit sphere");
        }
        Check.Equal(3, fromThreeDown.Count, "Range(3, 0) reaches 1, 2 and 3");

        // After a reseed the script's draws are those of the engine's Rand.
        foreach (uint seed in new uint[] {0, 4, 123456789})
        {
            float range;
            int intRange;
            Vector3 sphere;
            ApplicationTestCalls.DrawFromRand(seed, -2f, 7f, -50, 1000, out range, out intRange, out sphere);
            ApplicationTestCalls.SeedScriptRandom(seed);
            Check.BitsEqual(range, Random.Range(-2f, 7f), "float range, seed " + seed);
            Check.Equal(intRange, Random.Range(-50, 1000), "int range, seed " + seed);
            Vector3 point = Random.insideUnitSphere;
            Check.BitsEqual(sphere.x, point.x, "sphere x, seed " + seed);
            Check.BitsEqual(sphere.y, point.y, "sphere y, seed " + seed);
            Check.BitsEqual(sphere.z, point.z, "sphere z, seed " + seed);
        }
    }

    [Test]
    public void TimeScaleStoresZeroAndNegativesAndRefusesAHundred()
    {
        Time.timeScale = 0f;
        Check.Equal(0f, Time.timeScale, "0 pauses the game");
        Time.timeScale = 2.5f;
        ExpectLog.Entry(LogSeverity.Error, "Time.timeScale is out of range. Needs to be between 0.01 and 100.");
        Time.timeScale = 100f;
        Check.Equal(2.5f, Time.timeScale, "the scale before the refused one");
        Time.timeScale = -1f;
        Check.Equal(-1f, Time.timeScale, "a negative scale");
    }

    [Test]
    public void StreamedLevelQueriesAtTheEdges()
    {
        int count = Application.levelCount;
        Check.True(count > 1, "the data has several levels");
        Check.False(Application.CanStreamedLevelBeLoaded(-1), "index -1");
        Check.True(Application.CanStreamedLevelBeLoaded(count - 1), "the last level");
        Check.False(Application.CanStreamedLevelBeLoaded(count), "one past the last level");
        Check.Equal(0f, Application.GetStreamProgressForLevel(-1), "progress of -1");
        Check.Equal(1f, Application.GetStreamProgressForLevel(count - 1), "progress of the last level");
        Check.Equal(0f, Application.GetStreamProgressForLevel(count), "progress of the level count");
        Check.Equal(1f, Application.GetStreamProgressForLevel("nope"), "progress of an unknown name");
        Check.Equal(0, Application.streamedBytes, "streamed bytes");
    }

    [Test]
    public void ScriptLogLevelsAndTheirContext()
    {
        const string file = "Runtime/ExportGenerated/iPhonePlayer-armv7/VeltoEngineDebug";
        ExpectLog.Entry(LogSeverity.Error, "level 7");
        var levels = new[] {
            new { level = 0, text = "level 0", mode = 0x4400 },
            new { level = 1, text = "level 1", mode = 0x4200 },
            new { level = 2, text = "level 2", mode = 0x4100 },
            new { level = 7, text = "level 7", mode = 0x4100 },
        };
        ExpectLog.Entry(LogSeverity.Warning, "level 1");
        ExpectLog.Entry(LogSeverity.Error, "level 2");
        foreach (var row in levels)
        {
            Hidden.Log(row.level, row.text, null);
            int line, mode, context;
            Check.True(ApplicationTestCalls.GetLoggedEntry(row.text, out line, out mode, out context), row.text);
            Check.Equal(row.mode, mode, row.text + ": mode");
            Check.Equal(0, context, row.text + ": a null context");
            Check.Equal(34, line, row.text + ": line");
            Check.Equal(file, ApplicationTestCalls.GetLoggedEntryFile(row.text), row.text + ": file");
        }

        // The context is the identifier the reference holds, even once its
        // object is gone.
        GameObject gone = new GameObject("gone");
        int id = gone.GetInstanceID();
        Object.DestroyImmediate(gone);
        Hidden.Log(0, "about a destroyed object", gone);
        int unusedLine, unusedMode, goneContext;
        ApplicationTestCalls.GetLoggedEntry("about a destroyed object", out unusedLine, out unusedMode, out goneContext);
        Check.Equal(id, goneContext, "the destroyed object's identifier");

        Debug.Log(null);
        Check.True(ApplicationTestCalls.GetLoggedEntry("Null", out unusedLine, out unusedMode, out goneContext),
                   "Debug.Log(null) logs Null");
    }

    [Test]
    public void PlatformFacts()
    {
        Check.Equal(RuntimePlatform.IPhonePlayer, Application.platform);
        Check.Equal(8, (int)Application.platform, "the platform's number");
        Check.False(Application.isEditor, "isEditor");
        Check.False(Application.isWebPlayer, "isWebPlayer");
        Check.True(Application.isRuntimePlayer, "isRuntimePlayer");
        Check.True(Application.isPlaying, "isPlaying");
        Check.Equal("3.4.2f2", Application.veltoVersion);
        Check.False(Application.webSecurityEnabled, "webSecurityEnabled");
        Check.Equal("", Application.webSecurityHostUrl, "webSecurityHostUrl");
        string data = Application.dataPath;
        Check.True(data.EndsWith("/Data"), "dataPath " + data);
        Check.True(File.Exists(Path.Combine(data, "mainData")), "dataPath holds mainData");
    }

    [Test]
    public void FatalErrorModeLogsAndCarriesOn()
    {
        const string text = "Intentionally caused fatal error";
        ExpectLog.Entry(LogSeverity.Error, text);
        Hidden.CommitSuicide(1);
        int line, mode, context;
        Check.True(ApplicationTestCalls.GetLoggedEntry(text, out line, out mode, out context), "the fatal line");
        Check.Equal(0x8011, mode, "a fatal error's mode");
        Check.Equal(301, line, "its line");
        Check.Equal("Runtime/ExportGenerated/iPhonePlayer-armv7/VeltoEngineApplication",
                    ApplicationTestCalls.GetLoggedEntryFile(text), "its file");
        // Any other mode does nothing at all.
        Hidden.CommitSuicide(3);
        Hidden.CommitSuicide(-1);
    }

    // The output check of the ctest entry finds the two writes side by side:
    // nothing is added around a write.
    [Test]
    public void TheLogWriterPrintsExactlyItsText()
    {
        VeltoLogWriter.WriteStringToVeltoLog("<<log writer: ");
        VeltoLogWriter.WriteStringToVeltoLog("exact>>");
        VeltoLogWriter.WriteStringToVeltoLog(null);
    }
}

public class AsyncOperationHandles
{
    [Test]
    public void AHandleGivesUpItsRecordOnceAndAScriptMadeOneHasNone()
    {
        int deleted = ApplicationTestCalls.CountDeletedOperations();
        AsyncOperation operation = ApplicationTestCalls.MakeCountedOperation();
        Check.False(operation.isDone, "the record's answer");
        Hidden.InternalDestroy(operation);
        Check.Equal(deleted + 1, ApplicationTestCalls.CountDeletedOperations(), "the handle held the last reference");
        Check.True(operation.isDone, "a handle without a record counts as done");
        Hidden.InternalDestroy(operation);
        Check.Equal(deleted + 1, ApplicationTestCalls.CountDeletedOperations(), "a second call releases nothing");

        AsyncOperation madeByAScript = new AsyncOperation();
        Check.True(madeByAScript.isDone, "a script's own operation is done");
        Hidden.InternalDestroy(madeByAScript);
        Check.Equal(deleted + 1, ApplicationTestCalls.CountDeletedOperations(), "and has nothing to give up");
    }
}

// Samples what scripts read in FixedUpdate and in Update beside the time
// manager's two clocks.
public class TimeSampler : MonoBehaviour
{
    public struct Sample
    {
        public float time;
        public float deltaTime;
        public double clockTime;
        public float clockStep;
        public double frameClockTime;
    }

    public readonly List<Sample> fixedSamples = new List<Sample>();
    public readonly List<Sample> updateSamples = new List<Sample>();

    void FixedUpdate()
    {
        Sample sample = Take();
        ApplicationTestCalls.GetFixedClock(out sample.clockTime, out sample.clockStep);
        fixedSamples.Add(sample);
    }

    void Update()
    {
        Sample sample = Take();
        sample.clockTime = sample.frameClockTime;
        updateSamples.Add(sample);
    }

    static Sample Take()
    {
        Sample sample = new Sample();
        sample.time = Time.time;
        sample.deltaTime = Time.deltaTime;
        sample.frameClockTime = ApplicationTestCalls.GetFrameClockTime();
        return sample;
    }
}

public class TimeQuittingAndFolders
{
    [Test]
    public IEnumerator TimeIsTheFixedClockInFixedUpdateAndTheFrameClockInUpdate()
    {
        // Frames of 0.05 s against fixed steps of 0.02 s: two or three steps
        // a frame, at times of their own.
        TestCalls.SetClockStep(0.05);
        yield return 1;
        TimeSampler sampler = new GameObject("sampler").AddComponent<TimeSampler>();
        yield return 3;
        Check.True(sampler.fixedSamples.Count >= 5, "fixed steps ran: " + sampler.fixedSamples.Count);
        Check.True(sampler.updateSamples.Count >= 2, "updates ran: " + sampler.updateSamples.Count);
        bool fixedClockDiffered = false;
        foreach (TimeSampler.Sample sample in sampler.fixedSamples)
        {
            Check.Equal((float)sample.clockTime, sample.time, "Time.time in FixedUpdate");
            Check.Equal(sample.clockStep, sample.deltaTime, "Time.deltaTime in FixedUpdate");
            fixedClockDiffered |= (float)sample.clockTime != (float)sample.frameClockTime;
        }
        Check.Equal(0.02f, sampler.fixedSamples[0].clockStep, "the fixed step");
        Check.True(fixedClockDiffered, "some fixed step ran at a time other than the frame's");
        foreach (TimeSampler.Sample sample in sampler.updateSamples)
        {
            Check.Equal((float)sample.clockTime, sample.time, "Time.time in Update");
            Check.Near(0.05, sample.deltaTime, 1e-6, "Time.deltaTime in Update");
        }
        Check.Equal(0.02f, Time.fixedDeltaTime, "fixedDeltaTime outside the step");

        // Frames and the engine's real-time clock (stepped here) move on
        // together, whatever the game time does.
        Time.timeScale = 0.5f;
        int frame = Time.frameCount;
        float realtime = Time.realtimeSinceStartup;
        yield return 3;
        Check.Equal(frame + 3, Time.frameCount, "three frames later");
        Check.Near(realtime + 0.15, Time.realtimeSinceStartup, 1e-4, "three clock steps later");
    }

    // Stored as given, with no range check; put back before any frame runs.
    [Test]
    public void FrameRateAndLoadingPriorityStoreAnyValue()
    {
        int frameRate = Application.targetFrameRate;
        ThreadPriority priority = Application.backgroundLoadingPriority;
        Check.Equal(-1, frameRate, "the default frame rate");
        try
        {
            Application.targetFrameRate = -7;
            Check.Equal(-7, Application.targetFrameRate, "a negative frame rate");
            Application.backgroundLoadingPriority = (ThreadPriority)3;
            Check.Equal(3, (int)Application.backgroundLoadingPriority, "a priority between the named ones");
            Application.backgroundLoadingPriority = ThreadPriority.High;
            Check.Equal(ThreadPriority.High, Application.backgroundLoadingPriority, "high");
        }
        finally
        {
            Application.targetFrameRate = frameRate;
            Application.backgroundLoadingPriority = priority;
        }
    }

    [Test]
    public void QuitSetsTheQuitFlagAndCancelQuitClearsIt()
    {
        Check.False(TestCalls.IsQuitRequested(), "before");
        Application.Quit();
        Check.True(TestCalls.IsQuitRequested(), "after Quit");
        Application.CancelQuit();
        Check.False(TestCalls.IsQuitRequested(), "after CancelQuit");
    }

    [Test]
    public void DataFoldersExistWithoutATrailingSlashOrAreEmpty()
    {
        var folders = new[] {
            new { name = "persistentDataPath", read = (Func<string>)(() => Application.persistentDataPath) },
            new { name = "temporaryCachePath", read = (Func<string>)(() => Application.temporaryCachePath) },
        };
        foreach (var folder in folders)
        {
            string path = folder.read();
            Check.True(path.Length > 1, folder.name + " is there: \"" + path + "\"");
            Check.False(path.EndsWith("/"), folder.name + " ends without /: " + path);
            Check.True(Directory.Exists(path), folder.name + " exists");
            // Made again when missing.
            Directory.Delete(path, true);
            Check.Equal(path, folder.read(), folder.name + " after its folder went");
            Check.True(Directory.Exists(path), folder.name + " is made again");
            // A file in its place: no folder can be made there.
            Directory.Delete(path, true);
            File.WriteAllText(path, "in the way");
            try
            {
                Check.Equal("", folder.read(), folder.name + " with a file in its place");
            }
            finally
            {
                File.Delete(path);
            }
            Check.Equal(path, folder.read(), folder.name + " once the file went");
        }
    }
}

public class LogCallbackTests
{
    [Test]
    public void AHandlerHearsLogsWarningsAndErrorsWithTheirTypesUntilRemoved()
    {
        Heard heard = new Heard();
        Application.RegisterLogCallback(heard.Handler);
        Check.True(TestCalls.HasScriptLogCallback(), "native code sees a handler");
        ExpectLog.Entry(LogSeverity.Error, "an error");
        Debug.Log("a log");
        Debug.LogWarning("a warning");
        Debug.LogError("an error");
        Check.Equal("a log|a warning|an error", string.Join("|", heard.messages.ToArray()));
        Check.Equal(LogType.Log, heard.types[0], "Debug.Log");
        Check.Equal(LogType.Warning, heard.types[1], "Debug.LogWarning");
        Check.Equal(LogType.Error, heard.types[2], "Debug.LogError");
        Check.Equal(3, (int)heard.types[0], "Log as a number");
        Check.Equal(2, (int)heard.types[1], "Warning as a number");
        Check.Equal(0, (int)heard.types[2], "Error as a number");
        MonoBehaviour.LogMessage(12);
        Check.Equal("12", heard.messages[3], "MonoBehaviour.LogMessage logs the text of its message");
        Check.Equal(LogType.Log, heard.types[3], "as a plain log");

        Application.RegisterLogCallback(null);
        Check.False(TestCalls.HasScriptLogCallback(), "native code sees none after null");
        Debug.Log("after removal");
        Application.CallLogCallback("called directly", "", LogType.Log);
        Check.Equal(4, heard.messages.Count, "nothing heard after removal");
    }

    [Test]
    public void AThreadedHandlerHearsANativeThreadOnThatThread()
    {
        long mainThread = ApplicationTestCalls.CurrentNativeThreadId();
        Heard heard = new Heard();
        bool attachedAfter;

        // Without the threaded form only the main thread's entries arrive.
        Application.RegisterLogCallback(heard.Handler);
        ApplicationTestCalls.LogOnNativeThread("not threaded", false, out attachedAfter);
        Check.Equal(0, heard.messages.Count, "an unthreaded handler hears no other thread");

        Application.RegisterLogCallbackThreaded(heard.Handler);
        long thread = ApplicationTestCalls.LogOnNativeThread("from a new thread", false, out attachedAfter);
        Check.Equal(1, heard.Count("from a new thread"), "heard from a thread the runtime never saw");
        Check.Equal(thread, heard.threads[0], "on that thread");
        Check.NotEqual(mainThread, heard.threads[0], "not on the main thread");
        Check.False(attachedAfter, "the thread was detached again");

        // A thread that was attached already stays so.
        thread = ApplicationTestCalls.LogOnNativeThread("from an attached thread", true, out attachedAfter);
        Check.Equal(1, heard.Count("from an attached thread"), "heard from an attached thread");
        Check.Equal(thread, heard.threads[1], "on that thread too");
        Check.True(attachedAfter, "the thread is still attached");

        Debug.Log("on the main thread");
        Check.Equal(mainThread, heard.threads[2], "the main thread's own entry");
    }

    [Test]
    public void NullMessages()
    {
        Heard heard = new Heard();
        Application.RegisterLogCallback(heard.Handler);
        foreach (Action<object> log in new Action<object>[] {Debug.LogError, Debug.LogWarning})
        {
            try
            {
                log(null);
                Check.Fail("no exception");
            }
            catch (NullReferenceException)
            {
            }
        }
        Check.Equal(0, heard.messages.Count, "nothing logged for a null error or warning");
        Debug.Log(null);
        Check.Equal("Null", heard.messages[0], "Debug.Log's text for null");
    }

    [Test]
    public void AThrowingHandlerStopsAtTheCallback()
    {
        Heard heard = new Heard();
        bool thrown = false;
        Application.RegisterLogCallback((message, stackTrace, type) => {
            if (!thrown)
            {
                thrown = true;
                throw new InvalidOperationException("thrown by the handler");
            }
            heard.Handler(message, stackTrace, type);
        });
        Debug.Log("first");
        Check.True(thrown, "the handler threw");
        Debug.Log("second");
        Check.Equal("second", string.Join("|", heard.messages.ToArray()), "the next entry still arrives");
    }

    [Test]
    public void ExternalEvalEndsAStatementOnce()
    {
        ExpectLog.Entry(LogSeverity.Log, "External Call: ");
        ExpectLog.Entry(LogSeverity.Log, "External Call: a;");
        ExpectLog.Entry(LogSeverity.Log, "External Call: a;");
        Heard heard = new Heard();
        Application.RegisterLogCallback(heard.Handler);
        Application.ExternalEval("");
        Application.ExternalEval("a");
        Application.ExternalEval("a;");
        Check.Equal("External Call: |External Call: a;|External Call: a;", string.Join("|", heard.messages.ToArray()));
        int line, mode, context;
        ApplicationTestCalls.GetLoggedEntry("External Call: a;", out line, out mode, out context);
        Check.Equal(4, mode, "a plain log");
        Check.Equal(239, line, "its line");
        Check.Equal("Runtime/ExportGenerated/iPhonePlayer-armv7/VeltoEngineApplication",
                    ApplicationTestCalls.GetLoggedEntryFile("External Call: a;"), "its file");
    }

    [Test]
    public void ExternalCallWritesOneStatementOfScriptLiterals()
    {
        Heard heard = new Heard();
        Application.RegisterLogCallback(heard.Handler);
        Application.ExternalCall("f");
        CultureInfo culture = Thread.CurrentThread.CurrentCulture;
        Thread.CurrentThread.CurrentCulture = new CultureInfo("de-DE");
        try
        {
            Check.Equal("1,5", 1.5f.ToString(), "the culture writes a decimal comma");
            Application.ExternalCall("g", "back\\slash \"quote\" line\nbreak", 1.5f, null, '"', 'c',
                                     new List<object> {1, "x", 2.25}, (short)-3, (byte)7, 0.125);
        }
        finally
        {
            Thread.CurrentThread.CurrentCulture = culture;
        }
        Check.Equal("External Call: f();", heard.messages[0]);
        Check.Equal("External Call: g(\"back\\\\slash \\\"quote\\\" line\\nbreak\", 1.5, null, \"\\\"\", \"c\", " +
                        "new Array(1, \"x\", 2.25), -3, 7, 0.125);",
                    heard.messages[1]);
        Check.Equal(2, heard.messages.Count, "one statement a call");

        // Anything else is the quoted text of its ToString.
        Application.ExternalCall("h", new Vector3Holder());
        Check.Equal("External Call: h(\"held \\\"here\\\"\");", heard.messages[2]);
        try
        {
            Application.ExternalCall("i", (object[])null);
            Check.Fail("no exception");
        }
        catch (NullReferenceException)
        {
        }
    }

    class Vector3Holder
    {
        public override string ToString()
        {
            return "held \"here\"";
        }
    }
}

// The runner restores the log callback and the generator between tests: the
// first test leaves both changed, the second (declared after it, so run after
// it) finds them back.
public class ResetBetweenTests
{
    static int heardByTheFirst;
    static bool firstRan;

    [Test]
    public void First_LeavesAHandlerAndAKnownSeed()
    {
        Application.RegisterLogCallback((message, stackTrace, type) => ++heardByTheFirst);
        ApplicationTestCalls.SeedScriptRandom(7);
        firstRan = true;
    }

    [Test]
    public void Second_FindsNeither()
    {
        Check.True(firstRan, "the first test ran before (run both, in order)");
        int before = heardByTheFirst;
        Check.False(TestCalls.HasScriptLogCallback(), "the native hook");
        Application.CallLogCallback("called directly", "", LogType.Log);
        Check.Equal(before, heardByTheFirst, "the managed handler");

        float range;
        int intRange;
        Vector3 sphere;
        ApplicationTestCalls.DrawFromRand(7, 0f, 1f, 0, 1000000, out range, out intRange, out sphere);
        bool sameAsSeven = Random.Range(0f, 1f) == range;
        sameAsSeven &= Random.Range(0, 1000000) == intRange;
        Check.False(sameAsSeven, "the draws of seed 7");
    }
}

// Each ends the process, so each runs in a ctest entry of its own.
public class Suicide
{
    [Test]
    public void Mode0PrintsItsLineAndEndsTheProcess()
    {
        Hidden.CommitSuicide(0);
        Console.WriteLine("not reached");
    }

    [Test]
    public void Mode2EndsTheProcess()
    {
        Hidden.CommitSuicide(2);
        Console.WriteLine("not reached");
    }
}
