using System.Collections;
using VeltoEngine;

// The game's first scene: fetches the content bundle through the cached
// download, shows its progress, then loads the menu in the background while a
// slowly filling meter keeps the player company. A download that has not
// finished within two seconds is given up once and asked for again; a failed
// one counts as done, and the menu follows either way.
public class LoadingScreen : MonoBehaviour
{
    public const int ContentVersion = GameLiterals.BundleContentVersion;
    const float FirstAttemptSeconds = 2.0f;
    const float RetryPauseSeconds = 1.0f;
    const float DownloadPollSeconds = 0.1f;
    const float LoadStepSeconds = 0.2f;
    // A full bar after two minutes of 0.2 s steps.
    const float LoadStep = 1.0f / 600.0f;

    public UIProgressMeter meter;
    public SpriteText statusText;

    // The download in progress (the second attempt once the first is given
    // up), and the one the sequence released: that one's progress routine
    // must leave the screen alone, since the error it would read is the
    // cancellation the game caused itself.
    internal WWW download;
    internal WWW released;

    void Start()
    {
        Screen.sleepTimeout = 0.0f;
        string url = LevelRecord.BundleUrl;
        Debug.Log(url);
        StartCoroutine(WwwProgressTextRoutine(this, url));
    }

    void Update()
    {
        if (Input.GetKey(KeyCode.Escape))
            Application.Quit();
    }

    void ShowStatus(string key)
    {
        statusText.Text = SettingsStore.Localize(key);
    }

    WWW StartDownload(string url)
    {
        download = WWW.LoadCached(url, ContentVersion);
        StartCoroutine(DownloadProgressRoutine(this, download));
        return download;
    }

    public static IEnumerator WwwProgressTextRoutine(LoadingScreen owner, string url)
    {
        owner.ShowStatus(GameLiterals.DownloadingTextKey);
        WWW www = owner.StartDownload(url);
        yield return new WaitForSeconds(FirstAttemptSeconds);

        if (!www.isDone)
        {
            owner.released = www;
            www.Dispose();
            owner.ShowStatus(GameLiterals.DownloadingTextKey);
            yield return new WaitForSeconds(RetryPauseSeconds);
            www = owner.StartDownload(url);
            owner.ShowStatus(GameLiterals.DownloadingTextKey);
        }
        // However long it takes: the web layer ends a stalled transfer with
        // an error after its idle time-out, which counts as done.
        yield return www;

        owner.ShowStatus(GameLiterals.LoadingTextKey);
        AsyncOperation load = Application.LoadLevelAsync(GameLiterals.MenuScene);
        // Not even queued (the engine logged why): the menu cannot come.
        if (load == null)
        {
            GameBootstrap.SceneFailed();
            yield break;
        }
        owner.StartCoroutine(LevelLoadProgressRoutine(owner, load));
        yield return load;
    }

    public static IEnumerator DownloadProgressRoutine(LoadingScreen owner, WWW www)
    {
        for (;;)
        {
            // A released download answers only with its cancellation.
            if (ReferenceEquals(owner.released, www))
                yield break;
            // Asked first: a cached download moves on (from the cache to the
            // network, to done) only when asked whether it is done, and the
            // answer that finds a failure is still "not done"; the next one,
            // the sequence's, is "done".
            bool done = www.isDone;
            string error = www.error;
            if (error != null)
            {
                owner.statusText.Text = error;
                yield break;
            }
            if (done)
                yield break;
            owner.meter.Value = www.progress;
            yield return new WaitForSeconds(DownloadPollSeconds);
        }
    }

    // The meter creeps rather than showing the load's own progress.
    public static IEnumerator LevelLoadProgressRoutine(LoadingScreen owner, AsyncOperation load)
    {
        owner.meter.Value = 0.0f;
        owner.ShowStatus(GameLiterals.SceneLoadingTextKey);
        for (;;)
        {
            yield return new WaitForSeconds(LoadStepSeconds);
            if (load.isDone)
                yield break;
            owner.meter.Value = owner.meter.Value + LoadStep;
            owner.ShowStatus(GameLiterals.SceneLoadingTextKey);
        }
    }
}
