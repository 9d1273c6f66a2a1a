using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using VeltoEngine;

// Five ended taps on its own collider send its message once; then it goes.
public class HiddenTapTrigger : MonoBehaviour
{
    const int TapsNeeded = 5;
    const float RayBack = 5.0f;
    const float RayLength = 200.0f;
    const float TapPause = 0.2f;

    public int tapCount;

    void Start()
    {
        StartCoroutine(TouchRayRoutine());
    }

    public void StopRoutines()
    {
        StopAllCoroutines();
    }

    public IEnumerator TouchRayRoutine()
    {
        Debug.Log(GameLiterals.TapTriggerStartedLog);
        Collider own = collider;
        Camera main = Camera.main;
        while (own != null && main != null)
        {
            foreach (Touch touch in Input.touches)
            {
                if (touch.phase != TouchPhase.Ended)
                    continue;
                Ray ray = main.ScreenPointToRay(new Vector3(touch.position.x, touch.position.y, 0.0f));
                var back = new Ray(ray.origin - ray.direction * RayBack, ray.direction);
                RaycastHit hit;
                if (!own.Raycast(back, out hit, RayLength))
                    continue;
                ++tapCount;
                Debug.Log(string.Format(CultureInfo.InvariantCulture, GameLiterals.TapTriggerHitLog, tapCount));
                if (tapCount == TapsNeeded)
                {
                    gameObject.SendMessage(GameLiterals.TapTriggerMessage, SendMessageOptions.DontRequireReceiver);
                    Destroy(this);
                }
                yield return new WaitForSeconds(TapPause);
            }
            yield return new WaitForEndOfFrame();
        }
        Debug.Log(GameLiterals.TapTriggerMissingLog);
    }
}

// Reached by name only: opens every level of the grid. Beside the tap
// trigger it answers the trigger's message, a second name of the operation.
public class LevelCompleter : MonoBehaviour
{
    const float RunTime = 100.0f;
    const int RunScore = 300;

    public void CompleteLastLevel()
    {
        LevelRecord.Levels[LevelRecord.Count - 1].StoreResult(RunTime, RunScore);
        Destroy(gameObject);
    }

    public void OnTouch()
    {
        CompleteLastLevel();
    }
}

// Plays the model's clips one after another in a random order.
public class IdleAnimationPlayer : MonoBehaviour
{
    const float FadeLength = 1.5f;
    const float LengthShare = 0.85f;

    void Start()
    {
        StartCoroutine(RandomAnimationRoutine());
    }

    public IEnumerator RandomAnimationRoutine()
    {
        Animation model = animation;
        var states = new List<AnimationState>();
        if (model != null)
            foreach (AnimationState state in model)
                states.Add(state);
        if (states.Count == 0)
            yield break;
        while (model != null)
        {
            AnimationState pick = PickIdle(model, states);
            // Every clip plays: try again next frame rather than spin.
            if (pick == null)
            {
                yield return null;
                continue;
            }
            model.CrossFade(pick.name, FadeLength);
            yield return new WaitForSeconds(LengthShare * pick.length);
        }
    }

    // Each state is tried once, in a random order.
    static AnimationState PickIdle(Animation model, List<AnimationState> states)
    {
        var order = new List<AnimationState>(states);
        for (int i = order.Count - 1; i > 0; --i)
        {
            int j = Random.Range(0, i + 1);
            AnimationState swap = order[i];
            order[i] = order[j];
            order[j] = swap;
        }
        foreach (AnimationState state in order)
            if (!model.IsPlaying(state.name))
                return state;
        return null;
    }
}

// Calls the derived behaviour's set-up method shortly after start.
public class DelayedInvoker : MonoBehaviour
{
    const float Delay = 0.1f;

    void Start()
    {
        Invoke(GameLiterals.DelayedInvokerMethod, Delay);
    }
}

// The link control it sits on never shows; its action opens our own page.
public class OpenUrlAction : MonoBehaviour
{
    void Start()
    {
        Destroy(gameObject);
    }

    public void OpenPage()
    {
        Application.OpenURL(GameLiterals.GamePageAddress);
    }
}

// The menu's turntable: drifts backwards alone, a swipe spins it.
public class SwipeSpinner : MonoBehaviour
{
    const float Drift = -0.01f;
    const float SwipeDivisor = 20.0f;

    public Rigidbody body;

    void Start()
    {
        body = rigidbody;
    }

    void Update()
    {
        if (body == null)
            return;
        if (Input.touchCount == 0)
        {
            body.AddTorque(new Vector3(0.0f, Drift, 0.0f));
            return;
        }
        Touch first = Input.touches[0];
        if (first.phase == TouchPhase.Moved)
            body.AddTorque(new Vector3(0.0f, first.deltaPosition.x / SwipeDivisor, 0.0f));
    }
}

// Turns the screen with the device between the two landscapes.
public class OrientationFollower : MonoBehaviour
{
    const int LandscapeLeft = 3;
    const int LandscapeRight = 4;

    public AudioClip music;

    void Start()
    {
        SettingsStore.PlayMusic(music);
    }

    void Update()
    {
        DeviceOrientation device = Input.deviceOrientation;
        if (device == DeviceOrientation.LandscapeLeft)
            Screen.orientation = LandscapeLeft;
        else if (device == DeviceOrientation.LandscapeRight)
            Screen.orientation = LandscapeRight;
    }

    // The music fades out with the screen.
    void OnDestroy()
    {
        SettingsStore.PlayMusic(null);
    }
}

// Moves its targets once, in world space.
public class PositionOffset : MonoBehaviour
{
    public Transform[] targets;
    public Vector3 offset;

    void Start()
    {
        if (targets == null)
            return;
        foreach (Transform target in targets)
            if (target != null)
                target.position = target.position + offset;
    }
}

// What the device reports about itself, over the whole screen.
public class DeviceInfoOverlay : MonoBehaviour
{
    void OnGUI()
    {
        int pixels = Screen.width * Screen.height;
        float perPixel = pixels > 0 ? (float)SystemInfo.graphicsPixelFillrate / pixels : 0.0f;
        GUILayout.OpenArea(new Rect(0.0f, 0.0f, Screen.width, Screen.height));
        Line(GameLiterals.OverlayModelCaption, SystemInfo.deviceModel);
        Line(GameLiterals.OverlayNameCaption, SystemInfo.deviceName);
        Line(GameLiterals.OverlayDeviceCaption, SystemInfo.graphicsDeviceID);
        Line(GameLiterals.OverlayMemoryCaption, SystemInfo.graphicsMemorySize);
        Line(GameLiterals.OverlayFillCaption, SystemInfo.graphicsPixelFillrate);
        Line(GameLiterals.OverlayCpuCaption, SystemInfo.processorType);
        Line(GameLiterals.OverlayPixelsCaption, pixels);
        Line(GameLiterals.OverlayFillPerPixel, perPixel);
        Line(GameLiterals.OverlayModelCaption, SystemInfo.deviceModel);
        Line(GameLiterals.OverlayModelCaption, SystemInfo.deviceModel);
        GUILayout.CloseArea();
    }

    static void Line(string caption, object value)
    {
        GUILayout.Label(string.Format(CultureInfo.InvariantCulture, caption, value));
    }
}
