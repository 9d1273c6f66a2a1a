using System;
using System.Collections;
using VeltoEngine;

// The screens that take over after a crash or at the finish, the follow
// camera of a run, and the score board the finish camera flies to.
public class CrashScreen : MonoBehaviour
{
    public AudioClip music;
    public AudioClip[] crashClips;
    public Component continueButton;
    public BikeBodyController bike;
    public Transform cameraTarget;

    void Start()
    {
        Time.timeScale = 1.0f;
        EndOfRun.PlayRandomClip(crashClips, bike, transform);
        SettingsStore.PlayMusic(music);
        StartCoroutine(FollowCamera.FixedStepCameraRoutine(cameraTarget));
        // Continuing needs a checkpoint to continue from.
        if (InGameController.SavedCheckpoint == null && continueButton != null)
            Destroy(continueButton.gameObject);
    }

    // Escape goes back to the ride, as it does from the pause menu: from
    // the checkpoint when there is one, else from the start.
    void Update()
    {
        if (Input.GetKeyDown(KeyCode.Escape))
            Continue();
    }

    // Rides on from the saved checkpoint: the reloaded level restores it.
    public void Continue()
    {
        GameBootstrap.ReloadLevel();
    }

    public void Retry()
    {
        InGameController.SavedCheckpoint = null;
        GameBootstrap.ReloadLevel();
    }

    public void Menu()
    {
        InGameController.SavedCheckpoint = null;
        GameBootstrap.LoadMenu();
    }
}

public class FinishScreen : MonoBehaviour
{
    const float BoardViewDistance = 5.0f;

    public AudioClip music;
    public AudioClip[] finishClips;
    public Camera mainCamera;
    public Transform boardTransform;
    public BikeBodyController bike;

    void Start()
    {
        Time.timeScale = 1.0f;
        mainCamera = Camera.main;
        var board = (ScoreBoard)FindObjectOfType(typeof(ScoreBoard));
        if (board != null)
            boardTransform = board.transform;
        EndOfRun.PlayRandomClip(finishClips, bike, transform);
        SettingsStore.PlayMusic(music);
    }

    void Update()
    {
        if (boardTransform != null && mainCamera != null)
        {
            Transform camera = mainCamera.transform;
            Vector3 view = boardTransform.position - boardTransform.forward * BoardViewDistance;
            camera.position = Vector3.Slerp(camera.position, view, Time.deltaTime);
            camera.rotation = Quaternion.Slerp(camera.rotation, boardTransform.rotation, Time.deltaTime);
        }
        if (Input.GetKey(KeyCode.Escape))
            ToMenu();
    }

    public void ToMenu()
    {
        InGameController.SavedCheckpoint = null;
        GameBootstrap.LoadMenu();
    }

    public void Replay()
    {
        InGameController.SavedCheckpoint = null;
        GameBootstrap.ReloadLevel();
    }

    public void NextLevel()
    {
        InGameController.SavedCheckpoint = null;
        GameBootstrap.LoadNextLevel();
    }
}

static class EndOfRun
{
    // An empty list plays nothing; the clip sounds where the bike is, or
    // where the screen is once the bike is gone.
    public static void PlayRandomClip(AudioClip[] clips, BikeBodyController bike, Transform fallback)
    {
        if (clips == null || clips.Length == 0)
            return;
        AudioClip clip = clips[RandomIndex(clips.Length)];
        Vector3 at = bike != null ? bike.transform.position : fallback.position;
        AudioPlayHelper.PlayClipAt(clip, at);
    }

    static int RandomIndex(int count)
    {
        return VeltoEngine.Random.Range(0, count);
    }
}

public static class FollowCamera
{
    const float NearDistance = 4.5f;
    const float FarDistance = 8.0f;
    const float SpeedFactor = 0.1f;
    const float DistanceSmoothing = 1.0f;
    const float ZRate = 10.0f;
    const float YRate = 5.0f;
    const float FollowTurn = 15.0f;
    const float CrashTurn = 25.0f;
    const float CrashRate = 3.0f;
    static readonly Vector3 FollowDirection = new Vector3(5.0f, 1.0f, 0.0f).normalized;
    static readonly Vector3 CrashOffset = new Vector3(5.0f, 3.0f, 0.0f);

    // Beside the bike at a distance that grows with its speed; X follows at
    // once so the bike stays framed, height and depth lag behind.
    public static IEnumerator FixedStepFollowRoutine(InGameController controller)
    {
        controller.PlaceCamera();
        Quaternion tilt = Quaternion.AngleAxis(FollowTurn, Vector3.up);
        Camera main = Camera.main;
        BikeBodyController bike = controller.bike;
        if (main == null || bike == null)
            yield break;
        Transform camera = main.transform;
        Rigidbody body = bike.rigidbody;
        Transform bikeTransform = bike.transform;
        float distance = NearDistance;
        float velocity = 0.0f;
        // One wait for every step: the engine reads only its kind.
        var nextStep = new WaitForFixedUpdate();
        while (camera != null && bikeTransform != null && bike != null)
        {
            Vector3 target = bikeTransform.position;
            float speed = body != null ? body.velocity.magnitude : 0.0f;
            float desired = Mathf.Lerp(NearDistance, FarDistance, Mathf.Min(SpeedFactor * speed, 2.0f));
            distance = Mathf.SmoothDamp(distance, desired, ref velocity, DistanceSmoothing);
            Vector3 goal = target + FollowDirection * distance;
            Vector3 at = camera.position;
            goal.z = Mathf.Lerp(at.z, goal.z, ZRate * Time.fixedDeltaTime);
            goal.y = Mathf.Lerp(at.y, goal.y, YRate * Time.fixedDeltaTime);
            camera.position = goal;
            camera.rotation = Quaternion.LookRotation(target - goal) * tilt;
            yield return nextStep;
        }
    }

    // The crash screen's camera: eases to above and beside the target.
    public static IEnumerator FixedStepCameraRoutine(Transform target)
    {
        Camera main = Camera.main;
        if (main == null)
            yield break;
        Transform camera = main.transform;
        Quaternion tilt = Quaternion.AngleAxis(CrashTurn, Vector3.up);
        var nextStep = new WaitForFixedUpdate();
        while (camera != null && target != null)
        {
            float step = Time.fixedDeltaTime;
            camera.position = Vector3.Lerp(camera.position, target.position + CrashOffset, CrashRate * step);
            Quaternion goal = Quaternion.LookRotation(target.position - camera.position) * tilt;
            camera.rotation = Quaternion.Lerp(camera.rotation, goal, step);
            yield return nextStep;
        }
    }
}

// The finish board: the run's clock and score while the run lasts, and the
// score's difference to the best stored one. At the finish the controller
// hands it the run's own result, which it keeps: the last sample before the
// line can lie up to half a second back, a point more than the game records.
public class ScoreBoard : MonoBehaviour
{
    const float ClockInterval = 0.1f;
    const float ScoreInterval = 0.5f;

    public Renderer board;
    public TextMesh timeText;
    public TextMesh scoreText;
    public TextMesh deltaText;

    readonly FormattedText clockText = new FormattedText(GameLiterals.BoardClockFormat);
    readonly FormattedText scoreTextBuffer = new FormattedText(GameLiterals.BoardScoreFormat);
    readonly FormattedText differenceText = new FormattedText(GameLiterals.BoardDifferenceFormat);
    // Taken as the board is made: the runtime makes a literal's string when
    // it first compiles a method naming it, which would be the first sample
    // in view.
    readonly string plusSign = GameLiterals.PlusSign;
    readonly string minusSign = GameLiterals.MinusSign;

    // The level's record as it stood before this run stored anything.
    bool storedTaken;
    int stored;
    bool completedBefore;

    void Start()
    {
        StartCoroutine(VisibleTextRoutine());
        StartCoroutine(CountdownTextRoutine());
    }

    bool Visible
    {
        get { return board != null && board.isVisible; }
    }

    void TakeStored()
    {
        if (storedTaken)
            return;
        storedTaken = true;
        LevelRecord level = GameBootstrap.CurrentLevel;
        stored = level != null ? level.Score : 0;
        completedBefore = level != null && level.IsCompleted;
    }

    // The board's texts and waits are made once: rewriting them makes no
    // garbage.
    public IEnumerator VisibleTextRoutine()
    {
        var interval = new WaitForSeconds(ClockInterval);
        while (InGameController.Instance != null)
        {
            if (Visible && timeText != null)
                timeText.text = clockText.Format(InGameController.Instance.elapsed);
            yield return interval;
        }
    }

    public IEnumerator CountdownTextRoutine()
    {
        TakeStored();
        if (deltaText != null)
            deltaText.text = "";
        var interval = new WaitForSeconds(ScoreInterval);
        while (InGameController.Instance != null)
        {
            if (Visible)
                ShowScore(InGameController.Instance.Score());
            yield return interval;
        }
    }

    // Called at the finish, before the result is stored; seen or not, the
    // board then shows what the game records, and the routines, which end
    // with the controller, write nothing after it.
    public void ShowResult(float time, int score)
    {
        TakeStored();
        if (timeText != null)
            timeText.text = clockText.Format(time);
        ShowScore(score);
    }

    void ShowScore(int score)
    {
        if (scoreText != null)
            scoreText.text = scoreTextBuffer.Format(score);
        if (completedBefore && deltaText != null)
        {
            int difference = score - stored;
            string sign = difference < 0 ? minusSign : plusSign;
            deltaText.text = differenceText.Format(sign, Math.Abs(difference));
        }
    }
}

// Puts its object in front of the UI camera, along the ray through a point
// of its view.
public class CameraSelector : MonoBehaviour
{
    const float Distance = 2.0f;

    public Vector2 viewportPoint;

    void Start()
    {
        Camera camera = FindTaggedCamera();
        if (camera == null)
            return;
        Ray ray = camera.ViewportPointToRay(new Vector3(viewportPoint.x, viewportPoint.y, 0.0f));
        transform.position = ray.origin + ray.direction * Distance;
        transform.rotation = Quaternion.LookRotation(ray.direction);
    }

    public static Camera FindTaggedCamera()
    {
        foreach (Camera camera in Camera.allCameras)
            if (camera != null && camera.gameObject.CompareTag(GameLiterals.UICameraTag))
                return camera;
        return null;
    }

    public static T FindInParents<T>(Component start) where T : Component
    {
        for (Transform at = start != null ? start.transform : null; at != null; at = at.parent)
        {
            var found = (T)at.GetComponent(typeof(T));
            if (found != null)
                return found;
        }
        return null;
    }

    void OnDrawGizmos()
    {
        Gizmos.color = Color.white;
        Gizmos.DrawWireSphere(transform.position, 0.5f);
    }
}

// Keeps its object's world rotation while its parents turn.
public class RotationCopy : MonoBehaviour
{
    public Transform tracked;
    public Quaternion fixedRotation;

    void Start()
    {
        tracked = transform;
        fixedRotation = tracked.rotation;
    }

    void Update()
    {
        tracked.rotation = fixedRotation;
    }
}
