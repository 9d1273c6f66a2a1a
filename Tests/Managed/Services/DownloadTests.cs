using System;
using System.Collections;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Downloads from the loopback server the test calls start in this process:
// the handle's one reference to its native download, disposal, and
// coroutines waiting on a download. A test holds references of its own
// (ServicesTestCalls.HoldDownload) to count the handle's and to read the
// download after the handle let go of it.

// Waits on the download it is given and notes when it resumes.
public class DownloadWaiter : MonoBehaviour
{
    public bool resumed;
    public bool doneWhenResumed;

    public IEnumerator Wait(WWW www)
    {
        yield return www;
        resumed = true;
        doneWhenResumed = www.isDone;
    }
}

public class DownloadTests
{
    // Frames to wait for the loopback server at most, only to end a failing
    // test; each waits up to 50 ms for the socket first.
    const int kFrameBound = 5000;

    // Without the asset-bundle cache each download is one request, which
    // the gate accounting needs. Only these tests download in this process,
    // so the cache stays off.
    static string URL(string path)
    {
        ServicesTestCalls.SetBundleCacheEnabled(false);
        string server = ServicesTestCalls.StartHTTPServer();
        Check.NotEqual("", server, "the loopback server");
        return server + path;
    }

    // The finalizer's call, made now rather than whenever the collector runs it.
    static void Finalize(WWW www)
    {
        MethodInfo finalizer =
            typeof(WWW).GetMethod("Finalize", BindingFlags.NonPublic | BindingFlags.Instance | BindingFlags.DeclaredOnly);
        finalizer.Invoke(www, null);
    }

    static Func<bool> DownloadDone(IntPtr download)
    {
        return () => ServicesTestCalls.IsHeldDownloadDone(download);
    }

    // Frames until the condition holds, at most kFrameBound.
    static IEnumerator FramesUntil(Func<bool> condition)
    {
        for (int frame = 0; frame < kFrameBound && !condition(); ++frame)
        {
            ServicesTestCalls.WaitForDownloadActivity();
            yield return null;
        }
    }

    [Test]
    public IEnumerator AFinishedDownloadReportsDoneFullProgressAndNoError()
    {
        WWW www = new WWW(URL("/text"), 0);
        IEnumerator wait = FramesUntil(() => www.isDone);
        while (wait.MoveNext())
            yield return null;
        Check.True(www.isDone, "done");
        Check.Equal(1.0f, www.progress, "progress");
        Check.Equal(null, www.error, "error");

        WWW missing = new WWW(URL("/missing"), 0);
        wait = FramesUntil(() => missing.isDone);
        while (wait.MoveNext())
            yield return null;
        Check.True(missing.isDone, "a failed download is done");
        Check.Equal("404 Not Found", missing.error, "its error");
        www.Dispose();
        missing.Dispose();
    }

    // The test holds three references, so extra releases by the handle show
    // in the count instead of freeing the download under it.
    [Test]
    public void ADisposedHandleReleasesItsDownloadOnceAndSaysSo()
    {
        const int kHeld = 3;
        WWW www = new WWW(URL("/text"), 0);
        IntPtr held = IntPtr.Zero;
        for (int i = 0; i < kHeld; ++i)
            held = ServicesTestCalls.HoldDownload(www);
        try
        {
            Check.Equal(kHeld + 1, ServicesTestCalls.CountDownloadReferences(held), "the handle's and the test's");
            www.Dispose();
            Check.Equal(kHeld, ServicesTestCalls.CountDownloadReferences(held), "after Dispose");
            www.Dispose();
            Check.Equal(kHeld, ServicesTestCalls.CountDownloadReferences(held), "after a second Dispose");
            Finalize(www);
            Check.Equal(kHeld, ServicesTestCalls.CountDownloadReferences(held), "after the finalizer");

            Check.Equal("WWW request was cancelled", www.error, "error");
            Check.Throws<NullReferenceException>("WWW class has already been disposed.", () => { float p = www.progress; });
            Check.Throws<NullReferenceException>("WWW class has already been disposed.", () => { bool d = www.isDone; });
        }
        finally
        {
            // No more than are left, should the handle have released some of the test's.
            int left = Math.Min(kHeld, ServicesTestCalls.CountDownloadReferences(held));
            for (int i = 0; i < left; ++i)
                ServicesTestCalls.ReleaseDownload(held);
        }
    }

    // Dispose cancels the transfer it gives up; the download lives on for
    // the test's reference. The finalizer releases without cancelling.
    [Test]
    public IEnumerator DisposeCancelsAndTheFinalizerOnlyReleases()
    {
        string url = URL("/gated");
        WWW disposed = new WWW(url, 0);
        IntPtr cancelled = ServicesTestCalls.HoldDownload(disposed);
        // Once the first part is in, the server waits at the gate for this request.
        IEnumerator wait = FramesUntil(() => disposed.progress > 0);
        while (wait.MoveNext())
            yield return null;
        Check.False(ServicesTestCalls.IsHeldDownloadDone(cancelled), "waiting for the gate");
        disposed.Dispose();
        Check.Equal(1, ServicesTestCalls.CountDownloadReferences(cancelled), "the test's alone");
        Check.True(ServicesTestCalls.IsHeldDownloadDone(cancelled), "cancelled");
        Check.Equal(url, ServicesTestCalls.GetHeldDownloadURL(cancelled), "still readable");
        ServicesTestCalls.OpenServerGate();
        yield return 2;
        ServicesTestCalls.ReleaseDownload(cancelled);

        WWW finalized = new WWW(url, 0);
        IntPtr released = ServicesTestCalls.HoldDownload(finalized);
        wait = FramesUntil(() => finalized.progress > 0);
        while (wait.MoveNext())
            yield return null;
        Finalize(finalized);
        Check.Equal(1, ServicesTestCalls.CountDownloadReferences(released), "the test's alone");
        Check.False(ServicesTestCalls.IsHeldDownloadDone(released), "not cancelled: still waiting for the gate");
        ServicesTestCalls.OpenServerGate();
        wait = FramesUntil(DownloadDone(released));
        while (wait.MoveNext())
            yield return null;
        Check.True(ServicesTestCalls.IsHeldDownloadDone(released), "finished");
        ServicesTestCalls.ReleaseDownload(released);
    }

    [Test]
    public IEnumerator ACoroutineYieldingADownloadResumesOnceItIsDone()
    {
        DownloadWaiter waiter = new GameObject("waiter").AddComponent<DownloadWaiter>();
        WWW www = new WWW(URL("/gated"), 0);
        waiter.StartCoroutine(waiter.Wait(www));
        for (int frame = 0; frame < 5; ++frame)
        {
            ServicesTestCalls.WaitForDownloadActivity();
            yield return null;
        }
        Check.False(waiter.resumed, "resumed while the second part is held back");
        ServicesTestCalls.OpenServerGate();
        IEnumerator wait = FramesUntil(() => waiter.resumed);
        while (wait.MoveNext())
            yield return null;
        Check.True(waiter.resumed, "resumed");
        Check.True(waiter.doneWhenResumed, "done when it resumed");
        Check.Equal(null, www.error, "error");
        www.Dispose();
    }

    // The wait's reference goes with the coroutine; the coroutine never comes back.
    [Test]
    public IEnumerator StoppingTheCoroutinesEndsTheWaitAndItsReference()
    {
        DownloadWaiter waiter = new GameObject("waiter").AddComponent<DownloadWaiter>();
        WWW www = new WWW(URL("/gated"), 0);
        IntPtr held = ServicesTestCalls.HoldDownload(www);
        waiter.StartCoroutine(waiter.Wait(www));
        yield return null;
        Check.Equal(3, ServicesTestCalls.CountDownloadReferences(held), "the handle's, the wait's and the test's");
        waiter.StopAllCoroutines();
        Check.Equal(2, ServicesTestCalls.CountDownloadReferences(held), "the wait's released");
        ServicesTestCalls.OpenServerGate();
        IEnumerator wait = FramesUntil(DownloadDone(held));
        while (wait.MoveNext())
            yield return null;
        Check.True(ServicesTestCalls.IsHeldDownloadDone(held), "finished");
        yield return 2;
        Check.False(waiter.resumed, "resumed after being stopped");
        www.Dispose();
        Check.Equal(1, ServicesTestCalls.CountDownloadReferences(held), "the test's alone");
        ServicesTestCalls.ReleaseDownload(held);
    }
}
