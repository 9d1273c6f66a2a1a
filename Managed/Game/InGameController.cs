using System;
using System.Collections;
using VeltoEngine;
using Object = VeltoEngine.Object;

// The one controller of a running level: reads tilt, keys and touches on the
// on-screen controls into the bike and the rider, owns the clock, the pause
// menu, the score, the checkpoint record, and hands over to the crash or the
// finish screen.
public class InGameController : MonoBehaviour
{
    // Everything but the ignore-raycast layer.
    const int RayMask = -5;
    const float TiltGain = -5.0f;
    const float PausedTimeScale = 0.001f;
    const float PausedVolume = 0.05f;
    const float TouchRayBack = 5.0f;
    const float TouchRayLength = 20.0f;
    // The full-collection rhythm in frames (0: none while riding); a static,
    // so a measurement can set it without rebuilding the game.
    static int CollectEveryFrames = 30;
    const float ClockInterval = 0.2f;
    const float HintDelay = 0.5f;
    const float RestoreTimeScale = 0.01f;
    const float RestoreTarget = 1.1f;
    const float CameraDistance = 3.0f;
    const float CameraTurn = 15.0f;

    static readonly FormattedText ClockText = new FormattedText(GameLiterals.ClockFormat);

    static InGameController s_Instance;
    // Survives level loads until a crash or finish screen clears it.
    public static CheckpointState SavedCheckpoint;

    public BikeBodyController bike;
    public RiderController rider;
    public StartLine startLine;
    public FinishLine finishLine;
    public TextMesh timerText;
    public Camera hudCamera;
    public CrashScreen crashScreenPrefab;
    public FinishScreen finishScreenPrefab;
    public ControlPad hud;
    public ControlPad tiltHudPrefab;
    public ControlPad buttonHudPrefab;
    public GameObject pauseMenu;
    public Collider resumeItem;
    public Collider restartItem;
    public Collider menuItem;
    public AudioSource clickSource;
    public AudioClip selectClip;
    public Collider selected;
    public float courseLength;
    public float elapsed;
    public bool timing;
    public bool hideHud;
    public bool paused;

    readonly FocusLook selectionLook = new FocusLook();

    // The controller of the level being played; null outside a level.
    public static InGameController Instance
    {
        get { return s_Instance; }
    }

    // Cleared on disable rather than on destroy: destroying the controller's
    // object disables it at once, so a second trigger entry in the same step
    // finds no controller and cannot finish the run twice.
    void OnEnable()
    {
        s_Instance = this;
    }

    void OnDisable()
    {
        if (s_Instance == this)
            s_Instance = null;
    }

    void Start()
    {
        Time.timeScale = 1.0f;
        if (pauseMenu != null)
            pauseMenu.SetActiveRecursively(false);

        ControlPad prefab = SettingsStore.ButtonControls ? buttonHudPrefab : tiltHudPrefab;
        if (prefab != null)
        {
            hud = (ControlPad)Instantiate(prefab);
            Transform pad = hud.transform;
            pad.parent = transform;
            pad.localPosition = Vector3.zero;
            pad.localRotation = Quaternion.identity;
        }

        bike = (BikeBodyController)FindObjectOfType(typeof(BikeBodyController));
        rider = (RiderController)FindObjectOfType(typeof(RiderController));
        elapsed = 0.0f;
        Time.timeScale = 1.0f;
        SettingsStore.PlayMusic(null);

        startLine = (StartLine)FindObjectOfType(typeof(StartLine));
        finishLine = (FinishLine)FindObjectOfType(typeof(FinishLine));
        if (startLine != null && finishLine != null)
            courseLength = Vector3.Distance(startLine.transform.position, finishLine.transform.position);

        StartCoroutine(CheckpointRestoreRoutine());
        StartCoroutine(TextMeshUpdateRoutine());
        StartCoroutine(FollowCamera.FixedStepFollowRoutine(this));
        StartCoroutine(WaitForTouchRoutine());

        if (clickSource != null)
            clickSource.playOnAwake = false;
        GC.Collect();
    }

    void Update()
    {
        if (timing)
            elapsed += Time.deltaTime;

        float lean = 0.0f;
        bool accelerate = false, brake = false, action = false;

        if (Input.GetKey(KeyCode.Space))
            action = true;

        if (!SettingsStore.ButtonControls)
        {
            Vector3 down = Input.isGyroAvailable ? Input.gyro.gravity : Input.acceleration;
            lean = Mathf.Clamp(TiltGain * down.y, -1.0f, 1.0f);
        }
        else if (Input.GetKey(KeyCode.LeftArrow))
        {
            lean = -1.0f;
        }
        else if (Input.GetKey(KeyCode.RightArrow))
        {
            lean = 1.0f;
        }

        if (Input.GetKey(KeyCode.UpArrow))
            action = true;
        if (Input.GetKey(KeyCode.Space))
            accelerate = true;
        if (Input.GetKey(GameLiterals.BrakeKey))
            brake = true;
        if (Input.GetKey(GameLiterals.AccelerateKey))
            accelerate = true;

        if (paused)
        {
            if (Input.GetKeyDown(KeyCode.RightArrow) || Input.GetKeyDown(KeyCode.DownArrow))
                MoveSelection(true);
            else if (Input.GetKeyDown(KeyCode.LeftArrow) || Input.GetKeyDown(KeyCode.UpArrow))
                MoveSelection(false);
            else if (Input.GetKeyDown(KeyCode.Return) || Input.GetKeyDown(GameLiterals.BrakeKey))
                ActivateSelection();
        }

        if (Input.GetKeyDown(KeyCode.Escape) || Input.GetKeyDown(KeyCode.Pause))
        {
            Click();
            if (paused)
                Resume();
            else
                Pause();
            return;
        }

        if (hudCamera != null)
        {
            // By index: Input.touches makes a new array on every read.
            for (int t = 0, count = Input.touchCount; t < count; ++t)
            {
                Touch touch = Input.GetTouch(t);
                Ray ray = hudCamera.ScreenPointToRay(new Vector3(touch.position.x, touch.position.y, 0.0f));
                RaycastHit hit;
                if (!Physics.Raycast(ray.origin - ray.direction * TouchRayBack, ray.direction, out hit, TouchRayLength,
                                     RayMask))
                    continue;
                Collider collider = hit.collider;
                if (hud != null && collider == hud.accelerateButton)
                    accelerate = true;
                else if (hud != null && collider == hud.brakeButton)
                    brake = true;
                else if (hud != null && collider == hud.actionButton)
                    action = true;
                else if (hud != null && collider == hud.leanLeftButton)
                    lean = -1.0f;
                else if (hud != null && collider == hud.leanRightButton)
                    lean = 1.0f;
                else if (hud != null && collider == hud.pauseButton)
                {
                    Click();
                    Pause();
                    return;
                }
                else if (collider == resumeItem)
                {
                    Click();
                    Resume();
                    return;
                }
                else if (collider == restartItem)
                {
                    Click();
                    Restart();
                    return;
                }
                else if (collider == menuItem)
                {
                    Click();
                    GoToMenu();
                    return;
                }
            }
        }

        if (bike != null)
        {
            bike.brake = false;
            bike.throttle = 0.0f;
        }
        if (action && rider != null)
            rider.Jump();
        if (bike != null)
        {
            if (brake)
            {
                bike.brake = true;
                if (accelerate)
                    bike.throttle = 2.0f;
            }
            else if (accelerate)
            {
                bike.throttle = 1.0f;
            }
        }
        if (rider != null)
            rider.lean = lean;

        if (CollectEveryFrames > 0 && Time.frameCount % CollectEveryFrames == 0)
            GC.Collect();
    }

    void Click()
    {
        if (clickSource != null)
            clickSource.Play();
    }

    void SetHudActive(bool active)
    {
        if (hud != null)
            hud.gameObject.SetActiveRecursively(active);
    }

    static void SetListenerVolume(float volume)
    {
        if (SettingsStore.SoundEnabled)
            AudioListener.volume = volume;
    }

    // One wait and one text buffer for the whole run: the clock makes no
    // garbage (the engine reads the wait's seconds at each yield).
    public IEnumerator TextMeshUpdateRoutine()
    {
        var interval = new WaitForSeconds(ClockInterval);
        while (timerText != null)
        {
            timerText.text = ClockText.Format(elapsed);
            yield return interval;
        }
    }

    public void Pause()
    {
        paused = true;
        if (pauseMenu != null)
            pauseMenu.SetActiveRecursively(true);
        SetHudActive(!paused && !hideHud);
        Time.timeScale = PausedTimeScale;
        SetListenerVolume(PausedVolume);
        Select(resumeItem);
    }

    public void Resume()
    {
        paused = false;
        if (pauseMenu != null)
            pauseMenu.SetActiveRecursively(false);
        SetHudActive(!hideHud);
        Time.timeScale = 1.0f;
        SetListenerVolume(1.0f);
    }

    // Neither this nor GoToMenu clears the saved checkpoint, so a restart
    // resumes at the last checkpoint.
    public void Restart()
    {
        Time.timeScale = 1.0f;
        GameBootstrap.ReloadLevel();
        SetListenerVolume(1.0f);
    }

    public void GoToMenu()
    {
        Time.timeScale = 1.0f;
        SetListenerVolume(1.0f);
        GameBootstrap.LoadMenu();
    }

    public void ForceCrash()
    {
        if (rider != null)
            rider.Crash();
    }

    public void MoveSelection(bool forward)
    {
        Collider[] items = forward ? new[] { resumeItem, restartItem, menuItem }
                                   : new[] { menuItem, restartItem, resumeItem };
        int at = Array.IndexOf(items, selected);
        if (selected == null || at < 0 || at == items.Length - 1)
            Select(items[0]);
        else
            Select(items[at + 1]);
    }

    public void ActivateSelection()
    {
        if (selected == null)
            return;
        if (selected == resumeItem)
        {
            Click();
            Resume();
        }
        else if (selected == restartItem)
        {
            Click();
            Restart();
        }
        else if (selected == menuItem)
        {
            Click();
            GoToMenu();
        }
    }

    public void Select(Collider item)
    {
        if (!KeyboardDevice.Current)
            return;
        selected = item;
        selectionLook.Show(item);
        if (selectClip != null)
            AudioPlayHelper.PlayClipAt(selectClip, Vector3.zero);
    }

    public void StartTimer()
    {
        Debug.Log(GameLiterals.TimerStartedLog);
        timing = true;
    }

    public void AddTimeBonus(int seconds)
    {
        if (timing)
            elapsed -= seconds;
    }

    public int Score()
    {
        if (!(elapsed > 10.0f))
            return 0;
        return Math.Max(0, Mathf.FloorToInt(courseLength - elapsed));
    }

    public void Finish()
    {
        int score = Score();
        if (rider != null)
            Destroy(rider);
        if (bike != null)
            bike.throttle = 0.0f;
        timing = false;
        Destroy(gameObject);
        if (finishScreenPrefab != null)
        {
            var screen = (FinishScreen)Instantiate(finishScreenPrefab);
            screen.bike = bike;
        }
        // Before the result is stored: a board that has not taken the record
        // yet takes it as it stood before this run.
        foreach (ScoreBoard board in FindObjectsOfType(typeof(ScoreBoard)))
            board.ShowResult(elapsed, score);
        GameBootstrap.Instance.OnLevelFinished(score, elapsed);
    }

    // The bike has been released as a wreck.
    public void OnBikeCrashed()
    {
        timing = false;
        SetHudActive(false);
        Destroy(gameObject);
        if (crashScreenPrefab != null)
        {
            var screen = (CrashScreen)Instantiate(crashScreenPrefab);
            screen.bike = bike;
            if (rider != null && rider.crashCameraTarget != null)
                screen.cameraTarget = rider.crashCameraTarget.transform;
        }
    }

    public void SaveCheckpoint(Component checkpoint)
    {
        var state = new CheckpointState();
        state.level = Application.loadedLevel;
        if (bike != null)
        {
            Rigidbody body = bike.rigidbody;
            state.position = bike.transform.position;
            state.rotation = bike.transform.rotation;
            state.velocity = body.velocity;
            state.angularVelocity = body.angularVelocity;
        }
        state.elapsed = elapsed;
        state.name = checkpoint.gameObject.name;
        SavedCheckpoint = state;
        Debug.Log(GameLiterals.CheckpointSavedLog);
    }

    public void PlaceCamera()
    {
        Camera main = Camera.main;
        if (main == null || bike == null)
            return;
        Transform bikeTransform = bike.transform;
        Transform camera = main.transform;
        camera.position = bikeTransform.position + new Vector3(5.0f, 1.0f, 0.0f).normalized * CameraDistance;
        camera.rotation = Quaternion.LookRotation(bikeTransform.position - camera.position) *
                          Quaternion.AngleAxis(CameraTurn, Vector3.up);
    }

    void OnApplicationPause(bool pausing)
    {
        if (pausing)
            Pause();
    }

    void OnApplicationFocus(bool focused)
    {
        if (!focused)
            Pause();
    }

    // Puts the bike back where the saved checkpoint of this level left it
    // and eases time back in from a near stop.
    public IEnumerator CheckpointRestoreRoutine()
    {
        CheckpointState saved = SavedCheckpoint;
        if (saved == null || saved.level != Application.loadedLevel || bike == null)
            yield break;
        Debug.Log(GameLiterals.CheckpointRestoredLog);
        Rigidbody body = bike.rigidbody;
        // The rider's bodies stand beside the bike in the rig, not below it:
        // they move with it as one, so no joint tears the rig apart.
        Rigidbody[] riderBodies = rider != null ? rider.GetComponentsInChildren<Rigidbody>() : new Rigidbody[0];
        Quaternion turn = saved.rotation * Quaternion.Inverse(bike.transform.rotation);
        Vector3 from = bike.transform.position;
        foreach (Rigidbody part in riderBodies)
        {
            Transform partTransform = part.transform;
            partTransform.position = saved.position + turn * (partTransform.position - from);
            partTransform.rotation = turn * partTransform.rotation;
        }
        bike.transform.position = saved.position;
        bike.transform.rotation = saved.rotation;
        body.velocity = saved.velocity;
        body.angularVelocity = saved.angularVelocity;
        elapsed = saved.elapsed;
        foreach (Rigidbody part in bike.GetComponentsInChildren<Rigidbody>())
            part.velocity = saved.velocity;
        foreach (Rigidbody part in riderBodies)
            part.velocity = saved.velocity;
        foreach (CheckpointMarker marker in FindObjectsOfType(typeof(CheckpointMarker)))
            if (marker.gameObject.name == saved.name)
            {
                marker.Spend();
                Destroy(marker.gameObject);
            }
        timing = true;

        Time.timeScale = RestoreTimeScale;
        float t0 = Time.realtimeSinceStartup;
        // One wait for every frame of the ease: the engine reads only its kind.
        var frameEnd = new WaitForEndOfFrame();
        while (Time.timeScale < 1.0f)
        {
            float now = Time.realtimeSinceStartup;
            Time.timeScale = Mathf.Lerp(Time.timeScale, RestoreTarget, Mathf.Clamp01(now - t0));
            t0 = now;
            yield return frameEnd;
        }
        Time.timeScale = 1.0f;
    }

    // Removes the start-of-level hints once the player is under way.
    public IEnumerator WaitForTouchRoutine()
    {
        if (GameBootstrap.CurrentLevelIndex == 0)
            yield return new WaitForSeconds(HintDelay);
        while (!(GameBootstrap.CurrentLevelIndex > 0 || Input.touchCount > 0 || Input.GetKey(KeyCode.RightArrow) ||
                 Input.GetKey(KeyCode.LeftArrow) || Input.GetKey(KeyCode.UpArrow) ||
                 Input.GetKey(GameLiterals.AccelerateKey)))
            yield return null;
        foreach (EmptyMarkerB hint in GetComponentsInChildren<EmptyMarkerB>(true))
            Destroy(hint.gameObject);
    }
}

// The on-screen controls; their colliders, in this order, are what the
// controller's touch rays are compared with.
public class ControlPad : MonoBehaviour
{
    public Collider accelerateButton;
    public Collider brakeButton;
    public Collider actionButton;
    public Collider leanLeftButton;
    public Collider leanRightButton;
    public Collider pauseButton;
}

// The bike's state at the last checkpoint.
public class CheckpointState
{
    public string name;
    public int level;
    public Vector3 position;
    public Quaternion rotation;
    public Vector3 velocity;
    public Vector3 angularVelocity;
    public float elapsed;
}
