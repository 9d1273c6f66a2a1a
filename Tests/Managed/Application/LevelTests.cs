using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;

// Level loading through the real preload manager, on the levels the data
// builder adds to this folder's build: 0 Main (the runner's scene), 1 Second,
// 2 Third and 3 Fourth, each later one holding one game object of its name
// with a LevelProbe. The replacing load goes last: it ends the runner's scene.

// The script of the built levels: notes its object's name when it wakes.
public class LevelProbe : MonoBehaviour
{
    public static readonly List<string> woken = new List<string>();

    void Awake()
    {
        woken.Add(gameObject.name);
    }
}

// Hears "OnLevelWasLoaded".
public class LevelListener : MonoBehaviour
{
    public readonly List<int> loaded = new List<int>();

    void OnLevelWasLoaded(int level)
    {
        loaded.Add(level);
    }
}

// Yields the operation it is given and notes when it resumes.
public class OperationWaiter : MonoBehaviour
{
    public bool resumed;
    public bool fourthWasInWhenResumed;

    public IEnumerator Wait(AsyncOperation operation)
    {
        yield return operation;
        resumed = true;
        fourthWasInWhenResumed = LevelProbe.woken.Contains("Fourth");
    }
}

public class Levels
{
    [Test]
    public void TheBuildsLevelsByNameAndIndex()
    {
        Check.Equal(4, Application.levelCount, "the build's scenes");
        Check.Equal(0, Application.loadedLevel, "the first scene");
        Check.Equal("Main", Application.loadedLevelName);
        Check.True(Application.CanStreamedLevelBeLoaded("Third"), "a built scene's name");
        Check.False(Application.CanStreamedLevelBeLoaded("nope"), "an unknown name");
        Check.False(Application.isLoadingLevel, "nothing queued");
    }

    [Test]
    public void AnUnknownLevelIsRefusedWithTheBuildSettingsMessage()
    {
        ExpectLog.Entry(LogSeverity.Error,
                        "Level 'nope' (-1) couldn't be loaded because it has not been added to the build settings.\n" +
                            "To add a level to the build settings use the menu File->Build Settings...");
        Check.True(Application.LoadLevelAsync("nope") == null, "no operation");
        Check.False(Application.isLoadingLevel, "nothing queued");
    }

    [Test]
    public IEnumerator AnAdditiveLoadIsYieldedUntilItsLevelIsIn()
    {
        GameObject current = new GameObject("current");
        OperationWaiter waiter = current.AddComponent<OperationWaiter>();
        LevelProbe.woken.Clear();

        AsyncOperation operation = Application.LoadLevelAdditiveAsync(3);
        Check.True(operation != null, "an operation");
        Check.True(Application.isLoadingLevel, "queued");
        waiter.StartCoroutine(waiter.Wait(operation));
        Check.False(waiter.resumed, "waiting");
        // The loading thread reads the files meanwhile; the frame cap only
        // stops a load that never ends.
        int frames = 0;
        for (; !waiter.resumed; ++frames)
        {
            if (frames == 5000)
                Check.Fail("the level never came in");
            yield return null;
        }
        // The stepped clock's frames wait for the loading thread: the first
        // integrates the level, the second resumes the coroutine, on any machine.
        Check.Equal(2, frames, "frames until the coroutine resumed");
        Check.True(operation.isDone, "done");
        Check.Equal(1, ApplicationTestCalls.GetOperationReferences(operation), "the handle's own reference");
        Check.True(waiter.fourthWasInWhenResumed, "the level was in when the coroutine resumed");
        Check.True(current != null, "the current objects stay");
        Check.Equal(0, Application.loadedLevel, "an additive load is no level change");
        Check.False(Application.isLoadingLevel, "nothing queued any more");
    }

    [Test]
    public IEnumerator LoadLevelReplacesTheSceneByTheNextFrame()
    {
        GameObject dropped = new GameObject("dropped");
        GameObject kept = new GameObject("kept");
        Object.DontDestroyOnLoad(kept);
        LevelListener listener = kept.AddComponent<LevelListener>();
        LevelProbe.woken.Clear();

        Application.LoadLevel("Third");
        Check.True(Application.isLoadingLevel, "queued");
        Check.Equal(0, LevelProbe.woken.Count, "nothing loaded yet");
        yield return 1;
        Check.Equal("Third", string.Join(",", LevelProbe.woken.ToArray()), "the level's objects woke");
        Check.True(dropped == null, "the old scene's object is gone");
        Check.True(kept != null, "the kept object stays");
        Check.Equal("2", string.Join(",", listener.loaded.ConvertAll(level => level.ToString()).ToArray()),
                    "OnLevelWasLoaded with the index");
        Check.Equal(2, Application.loadedLevel);
        Check.Equal("Third", Application.loadedLevelName);
        Check.False(Application.isLoadingLevel, "nothing queued any more");
        Object.Destroy(kept);
    }
}
