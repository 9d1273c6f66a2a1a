using System;
using System.Collections;
using System.IO;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The loading screen of the folder's "loading-test" scene fetching the
// content bundle the generator wrote beside the folder, served by the
// runner's loopback server, and then loading the menu; the shader detail for
// the screen width. The server and the loading threads take real time, which
// game time must not see: while a test waits for them the stepped clock is
// held still, and the sequence's own waits run on 0.02 s steps.
public class LoadingScreenTests
{
    const int kFrameBound = 400;
    // Frames are cheap: a wait for the server or the loading thread is
    // bounded by many of them, only to end a failing test.
    const int kHeldFrameBound = 20000;
    // One frame of 0.02 s, and the held frames' 1e-5 s each.
    const double kTimeTolerance = 0.03;

    static string BundleFile
    {
        get
        {
            return Path.GetDirectoryName(Application.dataPath) + GameLiterals.BundleFolderSuffix + "/" +
                   LevelRecord.BundleFileName;
        }
    }

    static string Localized(string key)
    {
        return SettingsStore.Localize(key);
    }

    // The server with the bundle's routes, the base of `route`, and an empty
    // disk cache.
    static string ServeFrom(string route)
    {
        string server = ServicesTestCalls.StartHTTPServer();
        Check.NotEqual("", server, "the loopback server");
        Check.True(ServicesTestCalls.ServeContentBundle(BundleFile), "the bundle at " + BundleFile);
        LevelRecord.BundleBase = server + route;
        return route + "/" + LevelRecord.BundleFileName;
    }

    // Frames with the clock held still until the condition holds.
    static IEnumerator HeldFrames(Func<bool> condition, string what)
    {
        double step = TestCalls.GetClockStep();
        TestCalls.SetClockStep(0.0);
        for (int frame = 0; frame < kHeldFrameBound && !condition(); ++frame)
        {
            ServicesTestCalls.WaitForDownloadActivity();
            yield return null;
        }
        TestCalls.SetClockStep(step);
        Check.True(condition(), what);
    }

    // Frames of the normal step until the condition holds.
    static IEnumerator FramesUntil(Func<bool> condition, string what)
    {
        for (int frame = 0; frame < kFrameBound && !condition(); ++frame)
            yield return null;
        Check.True(condition(), what);
    }

    // The loading scene, until its screen has started its first download.
    LoadingScreen screen;
    float started;

    IEnumerator OpenLoadingScene()
    {
        screen = null;
        Application.LoadLevel(GameLiterals.LoadingTestScene);
        for (int frame = 0; frame < kHeldFrameBound && (screen == null || screen.download == null); ++frame)
        {
            yield return null;
            screen = (LoadingScreen)Object.FindObjectOfType(typeof(LoadingScreen));
        }
        Check.True(screen != null && screen.download != null, "the loading screen started its download");
        started = Time.time;
    }

    // Game time until the screen starts the menu load, then the loading
    // thread's time until the menu is there.
    IEnumerator UntilTheMenu()
    {
        string sceneLoading = Localized(GameLiterals.SceneLoadingTextKey);
        IEnumerator wait = FramesUntil(() => screen == null || Status == sceneLoading, "the menu load started");
        while (wait.MoveNext())
            yield return null;
        wait = HeldFrames(() => Application.loadedLevelName == GameLiterals.MenuScene, "the menu loaded");
        while (wait.MoveNext())
            yield return null;
    }

    string Status
    {
        get { return screen.statusText.Text; }
    }

    [Test]
    public IEnumerator ADownloadDoneWithinTwoSecondsIsUsedAndTheMenuLoads()
    {
        ServicesTestCalls.ClearBundleCache();
        string target = ServeFrom("/at-once");
        int requests = ServicesTestCalls.CountServerRequests(target);
        IEnumerator wait = OpenLoadingScene();
        while (wait.MoveNext())
            yield return null;
        Check.Equal(Localized(GameLiterals.DownloadingTextKey), Status, "while downloading");
        WWW www = screen.download;
        wait = HeldFrames(() => www.isDone, "the download finished");
        while (wait.MoveNext())
            yield return null;
        Check.Equal(null, www.error, "its error");

        // On to the menu load at 2 s: the meter never falls meanwhile.
        UIProgressMeter meter = screen.meter;
        float last = meter.Value;
        string sceneLoading = Localized(GameLiterals.SceneLoadingTextKey);
        for (int frame = 0; frame < kFrameBound && Status != sceneLoading; ++frame)
        {
            yield return null;
            Check.True(meter.Value >= last, "the meter fell from " + last + " to " + meter.Value);
            last = meter.Value;
        }
        Check.Equal(sceneLoading, Status, "the scene-loading text");
        Check.Near(2.0, Time.time - started, kTimeTolerance, "the menu load starts after 2 s");
        Check.Equal(0.0f, meter.Value, "the meter starts again from 0");
        Check.True(ReferenceEquals(www, screen.download), "no second download");
        Check.Equal(requests + 1, ServicesTestCalls.CountServerRequests(target), "requests the server saw");

        wait = UntilTheMenu();
        while (wait.MoveNext())
            yield return null;
        www.Dispose();
    }

    [Test]
    public IEnumerator ADownloadHeldPastTwoSecondsIsReleasedAndAskedForAgain()
    {
        ServicesTestCalls.ClearBundleCache();
        string target = ServeFrom("/held");
        int requests = ServicesTestCalls.CountServerRequests(target);
        int unanswered = ServicesTestCalls.CountUnansweredConnections();
        IEnumerator wait = OpenLoadingScene();
        while (wait.MoveNext())
            yield return null;
        WWW first = screen.download;
        // Half the bundle is in; the rest waits at the server's gate. A
        // cached download moves on when asked whether it is done.
        wait = HeldFrames(() => !first.isDone && first.progress > 0.0f, "the first half arrived");
        while (wait.MoveNext())
            yield return null;
        Check.Equal(requests + 1, ServicesTestCalls.CountServerRequests(target), "the first request");
        float half = first.progress;
        yield return 6;
        Check.True(half < 1.0f, "a part of the download");
        Check.Equal(half, screen.meter.Value, "the meter follows the download within 0.1 s");

        for (int frame = 0; frame < kFrameBound && !ReferenceEquals(screen.released, first); ++frame)
            yield return null;
        Check.Near(2.0, Time.time - started, kTimeTolerance, "released after 2 s");
        // The transfer ends at the web layer's next poll.
        yield return null;
        Check.True(ServicesTestCalls.WaitForUnansweredConnections(unanswered + 1), "the server saw the connection end");

        // Until the second request, the downloading text, never the
        // cancellation the game caused itself.
        string downloading = Localized(GameLiterals.DownloadingTextKey);
        for (int frame = 0; frame < kFrameBound && ReferenceEquals(screen.download, first); ++frame)
        {
            Check.Equal(downloading, Status, "between the release and the second request");
            yield return null;
        }
        Check.Near(3.0, Time.time - started, kTimeTolerance, "asked for again 1 s after the release");
        WWW second = screen.download;
        Check.False(ReferenceEquals(first, second), "a second download");
        wait = HeldFrames(() => !second.isDone && second.progress > 0.0f, "the second request's first half arrived");
        while (wait.MoveNext())
            yield return null;
        Check.Equal(requests + 2, ServicesTestCalls.CountServerRequests(target), "the second request");
        Check.Equal(downloading, Status, "while the second download waits");

        ServicesTestCalls.OpenServerGate();
        wait = HeldFrames(() => second.isDone, "the second download finished");
        while (wait.MoveNext())
            yield return null;
        Check.Equal(null, second.error, "its error");
        wait = UntilTheMenu();
        while (wait.MoveNext())
            yield return null;
        Check.Equal(requests + 2, ServicesTestCalls.CountServerRequests(target), "requests in all");
        second.Dispose();
    }

    [Test]
    public IEnumerator AFailedDownloadShowsTheEngineErrorAndTheMenuStillLoads()
    {
        ServicesTestCalls.ClearBundleCache();
        ServeFrom("/missing");
        IEnumerator wait = OpenLoadingScene();
        while (wait.MoveNext())
            yield return null;
        WWW www = screen.download;
        // Asked whether it is done only while no error shows (a cached
        // download moves on only when asked), so the answer that finds the
        // failure is left to the screen's own poll.
        wait = HeldFrames(() => {
            if (www.error != null)
                return true;
            bool done = www.isDone;
            return false;
        }, "the request failed");
        while (wait.MoveNext())
            yield return null;
        Check.Equal("404 Not Found", www.error, "the engine's error text");
        yield return 6;
        Check.Equal(www.error, Status, "shown within 0.1 s");
        Check.True(Time.time - started < 2.0f, "before 2 s");

        string sceneLoading = Localized(GameLiterals.SceneLoadingTextKey);
        wait = FramesUntil(() => Status == sceneLoading, "the menu load started");
        while (wait.MoveNext())
            yield return null;
        Check.Near(2.0, Time.time - started, kTimeTolerance, "after the 2 s wait");
        wait = UntilTheMenu();
        while (wait.MoveNext())
            yield return null;
        www.Dispose();
    }

    [Test]
    public IEnumerator ASecondRunIsServedFromTheDiskCache()
    {
        ServicesTestCalls.ClearBundleCache();
        string target = ServeFrom("/at-once");
        IEnumerator wait = OpenLoadingScene();
        while (wait.MoveNext())
            yield return null;
        WWW first = screen.download;
        wait = HeldFrames(() => first.isDone, "the first run's download finished");
        while (wait.MoveNext())
            yield return null;
        Check.Equal(null, first.error, "the first run's error");
        wait = UntilTheMenu();
        while (wait.MoveNext())
            yield return null;
        first.Dispose();
        int requests = ServicesTestCalls.CountServerRequests(target);

        wait = OpenLoadingScene();
        while (wait.MoveNext())
            yield return null;
        WWW second = screen.download;
        wait = HeldFrames(() => second.isDone, "the second run's download finished");
        while (wait.MoveNext())
            yield return null;
        Check.Equal(null, second.error, "the second run's error");
        Check.Equal(1.0f, second.progress, "its progress");
        string sceneLoading = Localized(GameLiterals.SceneLoadingTextKey);
        wait = FramesUntil(() => Status == sceneLoading, "the menu load started");
        while (wait.MoveNext())
            yield return null;
        Check.Near(2.0, Time.time - started, kTimeTolerance, "after the 2 s wait");
        Check.Equal(requests, ServicesTestCalls.CountServerRequests(target), "no request for the second run");
        wait = UntilTheMenu();
        while (wait.MoveNext())
            yield return null;
        second.Dispose();
    }

    // The default base (a loopback port where nothing listens) from the
    // folder's setting: the download fails at once, which this test leaves
    // alone; it stops the sequence before the menu load.
    [Test]
    public IEnumerator TheStartKeepsTheDeviceAwakeLogsTheURLAndEscapeQuits()
    {
        LevelRecord.BundleBase = null;
        string url = GameLiterals.BundleBaseLocation + "/" + LevelRecord.BundleFileName;
        Check.Equal(url, LevelRecord.BundleUrl, "the URL from the folder's setting");
        ExpectLog.Entry(LogSeverity.Log, url);
        ServicesTestCalls.SetSleepTimeout(30.0f);
        IEnumerator wait = OpenLoadingScene();
        while (wait.MoveNext())
            yield return null;
        Check.Equal(0.0f, ServicesTestCalls.GetSleepTimeout(), "the device kept awake");

        // A quit inside a frame would end the run: the frame's "Update" is
        // sent here, between frames, and the request read and cleared. A key
        // pressed in a frame counts as held until that frame ends, so the
        // screen sits the next frame out.
        screen.SendMessage("Update", SendMessageOptions.RequireReceiver);
        Check.False(TestCalls.IsQuitRequested(), "without Escape");
        TestCalls.SetKey((int)KeyCode.Escape, true);
        screen.SendMessage("Update", SendMessageOptions.RequireReceiver);
        TestCalls.SetKey((int)KeyCode.Escape, false);
        Check.True(TestCalls.IsQuitRequested(), "Escape held");
        TestCalls.SetQuitRequested(false);
        screen.enabled = false;
        yield return 1;
        screen.enabled = true;
        yield return 1;
        Check.False(TestCalls.IsQuitRequested(), "Escape let go");

        // The scene-loading meter on a load that is never done: from 0 it
        // creeps by 1/600 every 0.2 s, whatever it showed before.
        screen.StopAllCoroutines();
        screen.download.Dispose();
        AsyncOperation load = CoroutineTestCalls.MakeHeldOperation();
        UIProgressMeter meter = screen.meter;
        meter.Value = 0.5f;
        screen.StartCoroutine(LoadingScreen.LevelLoadProgressRoutine(screen, load));
        Check.Equal(0.0f, meter.Value, "from 0");
        Check.Equal(Localized(GameLiterals.SceneLoadingTextKey), Status, "the scene-loading text");
        float since = Time.time;
        int steps = 0;
        float last = 0.0f;
        for (int frame = 0; frame < 50; ++frame)
        {
            yield return null;
            if (meter.Value == last)
                continue;
            ++steps;
            Check.Near(steps / 600.0, meter.Value, 1e-6, "step " + steps);
            Check.Near(0.2 * steps, Time.time - since, kTimeTolerance, "the time of step " + steps);
            last = meter.Value;
        }
        Check.True(steps >= 4, "steps in 1 s: " + steps);
        CoroutineTestCalls.CompleteHeldOperation(load);
        yield return 12;
        Check.Equal(last, meter.Value, "no step once the load is done");
        CoroutineTestCalls.DropHeldOperation(load);
    }

    [Test]
    public void TheBundleAddressJoinsItsBaseWithOneSlash()
    {
        string file = LevelRecord.BundleFileName;
        Check.Equal(GameLiterals.BundleBaseName + GameLiterals.BundlePlatform + GameLiterals.BundleSeparator + "52" +
                    GameLiterals.BundleExtension, file, "the file name");
        foreach (string bas in new[] { "http://host/a", "http://host/a/", "http://host/a//" })
        {
            LevelRecord.BundleBase = bas;
            Check.Equal("http://host/a/" + file, LevelRecord.BundleUrl, bas);
        }
        LevelRecord.BundleBase = null;
        Check.Equal(37, GameLiterals.BundleBaseLocation.Length, "the default's length");
        Check.True(GameLiterals.BundleBaseLocation.StartsWith("http://127.0.0.1:"), "the default stays on this machine");
    }

    [Test]
    public void TheShaderDetailFollowsTheScreenWidth()
    {
        int width = ServicesTestCalls.GetScreenWidth(), height = ServicesTestCalls.GetScreenHeight();
        try
        {
            foreach (int[] row in new[] { new[] { 1024, 100 }, new[] { 1023, 300 }, new[] { 2048, 100 }, new[] { 480, 300 } })
            {
                ServicesTestCalls.SetScreenSize(row[0], height);
                IEnumerator routine = ShaderLod.ShaderLodRoutine();
                while (routine.MoveNext())
                {
                }
                Check.Equal(row[1], ServicesTestCalls.GetGlobalMaximumLOD(), "width " + row[0]);
            }
        }
        finally
        {
            ServicesTestCalls.SetScreenSize(width, height);
        }
    }
}
