using System.Collections;
using VeltoEngine;

// Steps every playing sprite once per frame by the real time that passed, so
// sprites animate while the time scale is 0. One pump per process, on an
// object of its own made on first use and kept across level loads; the list
// of playing sprites is threaded through the sprites themselves and, like
// the rest of the state, static, so it outlives the pump's object.
public class SpriteClipPump : MonoBehaviour
{
    private static SpriteClipPump instance;
    private static ISpritePumpItem head;
    private static ISpritePumpItem cursor;
    // The item the walk steps after the cursor's; taken before the cursor is
    // stepped, since a step may take the cursor's item out of the list.
    private static ISpritePumpItem walkNext;
    private static float lastStepTime;
    private static float now;
    private static float pauseStartTime;
    private static bool paused;
    private static bool pumpRunning;
    private static bool pumpStopped = true;
    // The behaviour whose coroutine runs the loop.
    private static SpriteClipPump loopOwner;
    // Moves on whenever the loop is stopped from outside, so that a loop
    // resumed after that ends instead of running beside the next one.
    private static int loopGeneration;

    public static SpriteClipPump Instance
    {
        get
        {
            if (instance == null)
            {
                GameObject holder = new GameObject(SpriteUIConstants.SpriteClipPumpObjectName);
                instance = (SpriteClipPump)holder.AddComponent(typeof(SpriteClipPump));
            }
            return instance;
        }
    }

    public static bool PumpRunning
    {
        get { return pumpRunning; }
    }

    internal static ISpritePumpItem Head
    {
        get { return head; }
    }

    // ---- The list

    // New items go first, so one added during a walk waits for the next frame.
    // Callers add only what is not in the list (their playing flag).
    public static void Add(ISpritePumpItem item)
    {
        if (head != null)
        {
            item.NextItem = head;
            head.PrevItem = item;
        }
        head = item;
        // Also with a list left by a pump that died: its sprites are still linked.
        if (!pumpRunning)
            Instance.StartPump();
    }

    // An item that is not in the list only has its (empty) links cleared.
    public static void Remove(ISpritePumpItem item)
    {
        ISpritePumpItem next = item.NextItem, prev = item.PrevItem;
        // The walk goes on with what followed the item it would have visited.
        if (ReferenceEquals(item, walkNext))
            walkNext = next;
        if (ReferenceEquals(item, head))
        {
            head = next;
            if (next != null)
                next.PrevItem = null;
        }
        else if (next != null)
        {
            if (prev != null)
                prev.NextItem = next;
            next.PrevItem = prev;
        }
        else if (prev != null)
        {
            prev.NextItem = null;
        }
        item.NextItem = null;
        item.PrevItem = null;
    }

    // ---- The loop

    // Starts the loop once; an inactive pump starts nothing, and its sprites
    // wait in the list until it is active again.
    public void StartPump()
    {
        if (pumpRunning || !gameObject.active)
            return;
        pumpRunning = true;
        loopOwner = this;
        StartCoroutine(RestartPumpWhenStopped());
    }

    // Tracks a zero time scale; the time it lasted is taken off the step
    // after it ends, so that step shows no progress.
    public void SetPaused(bool pause)
    {
        if (pause && !paused)
            pauseStartTime = Time.realtimeSinceStartup;
        else if (!pause && paused)
            lastStepTime += Time.realtimeSinceStartup - pauseStartTime;
        paused = pause;
    }

    private IEnumerator RestartPumpWhenStopped()
    {
        while (!pumpStopped)
            yield return null;
        StartCoroutine(PumpLoop());
    }

    private IEnumerator PumpLoop()
    {
        int generation = loopGeneration;
        lastStepTime = Time.realtimeSinceStartup;
        pumpStopped = false;
        while (pumpRunning && generation == loopGeneration)
        {
            if (!paused && Time.timeScale == 0f)
                SetPaused(true);
            else if (paused && Time.timeScale != 0f)
                SetPaused(false);
            yield return null;
            if (generation != loopGeneration)
                yield break;
            now = Time.realtimeSinceStartup;
            float elapsed = now - lastStepTime;
            lastStepTime = now;
            for (cursor = head; cursor != null; cursor = walkNext)
            {
                walkNext = cursor.NextItem;
                cursor.StepAnimation(elapsed);
            }
            walkNext = null;
        }
        if (generation == loopGeneration)
            pumpStopped = true;
    }

    // Disabling or destroying the pump's object ends its coroutines, the loop
    // with them: the next play or enable must be able to start one again.
    private void StopLoop()
    {
        if (!ReferenceEquals(loopOwner, this))
            return;
        pumpRunning = false;
        pumpStopped = true;
        loopOwner = null;
        cursor = null;
        walkNext = null;
        ++loopGeneration;
    }

    // ---- Engine callbacks

    private void Awake()
    {
        instance = this;
        DontDestroyOnLoad(this);
    }

    private void OnEnable()
    {
        if (head != null && ReferenceEquals(instance, this))
            StartPump();
    }

    private void OnDisable()
    {
        StopLoop();
    }

    private void OnDestroy()
    {
        StopLoop();
        if (ReferenceEquals(instance, this))
            instance = null;
    }
}
