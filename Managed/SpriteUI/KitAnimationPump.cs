using System.Collections;
using System.Collections.Generic;
using VeltoEngine;

// Drives every tween: advances the running ones once per frame by the real
// time that passed (so they move while the time scale is 0), pools those that
// ended by kind, launches transitions and stops, completes, pauses or resumes
// tweens. One pump per process, on an object of its own made on first use
// and kept across level loads; its state is static, so it outlives the
// object.
public class KitAnimationPump : MonoBehaviour
{
    private static KitAnimationPump instance;
    private static readonly Dictionary<KitAnimation.ANIM_TYPE, KitLinkedList<KitAnimation>> pools =
        new Dictionary<KitAnimation.ANIM_TYPE, KitLinkedList<KitAnimation>>();
    private static readonly KitLinkedList<KitAnimation> running = new KitLinkedList<KitAnimation>();
    private static bool loopRequested;
    private static bool loopIdle = true;
    private static float lastStepTime;
    private static float now;
    private static float stepSeconds;
    private static KitAnimation removing;
    private static float pauseStartTime;

    // The loop's one cursor over `running`, kept while a loop runs.
    private static KitListCursor<KitAnimation> loopCursor;
    // Moves on whenever the loop is stopped from outside, so that a loop
    // whose behaviour still resumes it after that ends instead of running
    // beside the next one.
    private static int loopGeneration;

    public static KitAnimationPump Instance
    {
        get
        {
            if (instance == null)
            {
                GameObject holder = new GameObject(SpriteUIConstants.TweenPumpObjectName);
                instance = holder.AddComponent<KitAnimationPump>();
            }
            return instance;
        }
    }

    public static bool HasInstance
    {
        get { return instance != null; }
    }

    // ---- Tweens

    // A new tween of the kind's class; null for a value outside the table.
    public KitAnimation CreateAnimation(KitAnimation.ANIM_TYPE kind)
    {
        switch (kind)
        {
        case KitAnimation.ANIM_TYPE.TweenAnimationBlend: return new TweenAnimationBlend();
        case KitAnimation.ANIM_TYPE.TweenSpriteColor: return new TweenSpriteColor();
        case KitAnimation.ANIM_TYPE.TweenMaterialColor: return new TweenMaterialColor();
        case KitAnimation.ANIM_TYPE.TweenTextColor: return new TweenTextColor();
        case KitAnimation.ANIM_TYPE.TweenPosition: return new TweenPosition();
        case KitAnimation.ANIM_TYPE.TweenKickPosition: return new TweenKickPosition();
        case KitAnimation.ANIM_TYPE.TweenJitterPosition: return new TweenJitterPosition();
        case KitAnimation.ANIM_TYPE.TweenSmoothJitterPosition: return new TweenSmoothJitterPosition();
        case KitAnimation.ANIM_TYPE.TweenWobblePosition: return new TweenWobblePosition();
        case KitAnimation.ANIM_TYPE.TweenScale: return new TweenScale();
        case KitAnimation.ANIM_TYPE.TweenKickScale: return new TweenKickScale();
        case KitAnimation.ANIM_TYPE.TweenRotation: return new TweenRotation();
        case KitAnimation.ANIM_TYPE.TweenKickRotation: return new TweenKickRotation();
        case KitAnimation.ANIM_TYPE.TweenWobbleRotation: return new TweenWobbleRotation();
        case KitAnimation.ANIM_TYPE.TweenSmoothJitterRotation: return new TweenSmoothJitterRotation();
        case KitAnimation.ANIM_TYPE.TweenAudioVolume: return new TweenAudioVolume();
        case KitAnimation.ANIM_TYPE.TweenAudioPitch: return new TweenAudioPitch();
        case KitAnimation.ANIM_TYPE.TweenScreenPlacement: return new TweenScreenPlacement();
        case KitAnimation.ANIM_TYPE.TweenSpriteAlpha: return new TweenSpriteAlpha();
        case KitAnimation.ANIM_TYPE.TweenTextAlpha: return new TweenTextAlpha();
        default: return null;
        }
    }

    // How many finished tweens of the kind wait in its pool.
    public int PooledCount(KitAnimation.ANIM_TYPE kind)
    {
        KitLinkedList<KitAnimation> pool;
        return pools.TryGetValue(kind, out pool) ? pool.Count : 0;
    }

    // The first running tween of the kind on that very subject, or null.
    public KitAnimation FindAnimation(object subject, KitAnimation.ANIM_TYPE kind)
    {
        for (KitAnimation anim = running.Head; anim != null; anim = anim.NextLink)
            if (anim.kind == kind && anim.isRunning && ReferenceEquals(anim.GetTarget(), subject))
                return anim;
        return null;
    }

    // The tween of that kind returned last, else a new one (null for a kind
    // without a class). It is not running yet.
    public KitAnimation GetAnimation(KitAnimation.ANIM_TYPE kind)
    {
        KitLinkedList<KitAnimation> pool;
        if (pools.TryGetValue(kind, out pool) && pool.Head != null)
        {
            KitAnimation pooled = pool.Head;
            pool.Remove(pooled);
            return pooled;
        }
        return CreateAnimation(kind);
    }

    public void ReturnToPool(KitAnimation anim)
    {
        anim.ClearReferences();
        KitLinkedList<KitAnimation> pool;
        if (!pools.TryGetValue(anim.kind, out pool))
        {
            pool = new KitLinkedList<KitAnimation>();
            pools[anim.kind] = pool;
        }
        pool.Add(anim);
    }

    public void Run(KitAnimation anim)
    {
        if (!anim.isRunning)
        {
            running.Add(anim);
            anim.isRunning = true;
        }
        StartPump();
    }

    // Asks for the per-frame loop; an inactive pump asks for nothing, and
    // the tweens wait in `running` until it is enabled again.
    public void StartPump()
    {
        if (!loopRequested && gameObject.active)
        {
            loopRequested = true;
            StartCoroutine(RestartPumpWhenStopped());
        }
    }

    // Launches every element of the transition: the colour kinds on each
    // extra subject, every kind on the primary subject.
    public void StartTransition(KitTransition transition)
    {
        KitAnimation.ANIM_TYPE[] kinds = transition.kinds;
        TweenParameters[] records = transition.elements;
        if (kinds == null || records == null)
            return;
        for (int i = 0; i < kinds.Length && i < records.Length; ++i)
        {
            KitAnimation.ANIM_TYPE kind = kinds[i];
            TweenParameters record = records[i];
            if (record == null)
                continue;
            KitLinkedList<KitListNode<GameObject>> extras = transition.extraSubjects;
            if (IsColourKind(kind) && extras != null && extras.Count > 0)
            {
                KitListCursor<KitListNode<GameObject>> cursor = extras.Begin();
                if (cursor.Done)
                    cursor.End();
                else
                    do
                        LaunchElement(transition, kind, record, cursor.Current.value);
                    while (cursor.Next());
            }
            if (transition.primarySubject != null)
                LaunchElement(transition, kind, record, transition.primarySubject);
        }
    }

    public void StopAnimation(KitAnimation anim)
    {
        StopAnimation(anim, false);
    }

    // Ends a running tween (at its final state when `finish`), calling its
    // onFinished, and pools it; a tween that is not running is left alone.
    public void StopAnimation(KitAnimation anim, bool finish)
    {
        if (!anim.isRunning)
            return;
        if (finish)
            anim.Finish();
        else
            anim.MarkEnded();
        running.Remove(anim);
        ReturnToPool(anim);
    }

    public void StopAnimationsOf(object subject)
    {
        StopAnimationsOf(subject, false);
    }

    public void CompleteAnimationsOf(object subject)
    {
        StopAnimationsOf(subject, true);
    }

    // Tweens whose subject is that very object, not one equal to it.
    public void StopAnimationsOf(object subject, bool finish)
    {
        KitListCursor<KitAnimation> cursor = running.Begin();
        if (cursor.Done)
        {
            cursor.End();
            return;
        }
        do
        {
            KitAnimation anim = cursor.Current;
            if (ReferenceEquals(anim.GetTarget(), subject) && anim.isRunning)
                StopAnimation(anim, finish);
        } while (cursor.Next());
    }

    public void StopAnimationsOf(object subject, KitAnimation.ANIM_TYPE kind, bool finish)
    {
        KitListCursor<KitAnimation> cursor = running.Begin();
        if (cursor.Done)
        {
            cursor.End();
            return;
        }
        do
        {
            KitAnimation anim = cursor.Current;
            if (anim.kind == kind && ReferenceEquals(anim.GetTarget(), subject) && anim.isRunning)
                StopAnimation(anim, finish);
        } while (cursor.Next());
    }

    public void CompleteAll()
    {
        ForEachRunning(CompleteOne);
    }

    public void StopAll()
    {
        ForEachRunning(StopOne);
    }

    public void PauseAll()
    {
        ForEachRunning(PauseOne);
    }

    public void ResumeAll()
    {
        ForEachRunning(ResumeOne);
    }

    public int RunningCount
    {
        get { return running.Count; }
    }

    // ---- The loop

    private IEnumerator RestartPumpWhenStopped()
    {
        while (!loopIdle)
            yield return null;
        StartCoroutine(PumpLoop());
    }

    private IEnumerator PumpLoop()
    {
        int generation = loopGeneration;
        if (loopCursor == null)
            loopCursor = running.Begin();
        lastStepTime = Time.realtimeSinceStartup;
        loopIdle = false;
        while (loopRequested && generation == loopGeneration)
        {
            now = Time.realtimeSinceStartup;
            stepSeconds = now - lastStepTime;
            lastStepTime = now;
            if (!StepRunning(stepSeconds, generation))
                yield break;
            yield return null;
        }
        if (generation == loopGeneration)
            StopLoop();
    }

    // Advances every running tween once, pooling those that end; false when
    // the loop of `generation` was stopped from outside meanwhile.
    private bool StepRunning(float seconds, int generation)
    {
        if (loopCursor == null)
            loopCursor = running.Begin();
        // The cursor stays on the walk when a callback removes the tween
        // under it, or others.
        for (loopCursor.Begin(running); !loopCursor.Done; loopCursor.NextNoRelease())
        {
            KitAnimation anim = loopCursor.Current;
            if (!anim.Advance(seconds))
            {
                removing = anim;
                running.Remove(removing);
                ReturnToPool(removing);
                removing = null;
            }
            if (generation != loopGeneration)
                return false;
        }
        return true;
    }

    // One step as the loop makes it, for measuring it with the loop off.
    internal void StepOnce(float seconds)
    {
        StepRunning(seconds, loopGeneration);
    }

    // No loop runs from here on; the next StartPump starts one.
    private static void StopLoop()
    {
        loopRequested = false;
        loopIdle = true;
        ++loopGeneration;
        if (loopCursor != null)
        {
            loopCursor.End();
            loopCursor = null;
        }
    }

    // ---- Engine callbacks

    private void Awake()
    {
        DontDestroyOnLoad(this);
    }

    // Disabling or destroying the pump ends its coroutines, the loop with
    // them: the loop must be asked for again, or no tween would ever move.
    private void OnEnable()
    {
        if (running.Count > 0)
            StartPump();
    }

    private void OnDisable()
    {
        if (IsThePump())
            StopLoop();
    }

    private void OnDestroy()
    {
        if (IsThePump())
        {
            StopLoop();
            instance = null;
        }
    }

    // Drops the tweens that ran in the old level without ending them.
    private void OnLevelWasLoaded(int level)
    {
        while (running.Head != null)
        {
            KitAnimation anim = running.Head;
            anim.ResetForPool();
            running.Remove(anim);
            ReturnToPool(anim);
        }
    }

    // The time spent paused is not fed to the tweens.
    private void OnApplicationPause(bool paused)
    {
        if (paused)
            pauseStartTime = Time.realtimeSinceStartup;
        else
            lastStepTime += Time.realtimeSinceStartup - pauseStartTime;
    }

    // ---- Helpers

    // A pump that is not (or no longer) the instance must not stop the
    // instance's loop; a new pump made while this one is still live is not
    // this one's to stop.
    private bool IsThePump()
    {
        return ReferenceEquals(instance, this) || (object)instance == null;
    }

    private static bool IsColourKind(KitAnimation.ANIM_TYPE kind)
    {
        return kind == KitAnimation.ANIM_TYPE.TweenSpriteColor || kind == KitAnimation.ANIM_TYPE.TweenMaterialColor ||
               kind == KitAnimation.ANIM_TYPE.TweenTextColor;
    }

    // One element on one subject; a refused tween goes straight back to its
    // pool, and only a tween still running after its launch gets a node.
    private void LaunchElement(KitTransition transition, KitAnimation.ANIM_TYPE kind, TweenParameters record,
                               GameObject subject)
    {
        KitAnimation anim = GetAnimation(kind);
        if (anim == null)
            return;
        record.transition = transition;
        if (!anim.Launch(subject, record))
        {
            ReturnToPool(anim);
            return;
        }
        if (anim.isRunning)
        {
            KitListNode<KitAnimation> node = transition.GetFreeNode();
            node.value = anim;
            anim.ownerTag = node;
        }
    }

    private delegate void RunningAction(KitAnimation anim);

    private static void CompleteOne(KitAnimation anim)
    {
        anim.Complete();
    }

    private static void StopOne(KitAnimation anim)
    {
        anim.Stop();
    }

    private static void PauseOne(KitAnimation anim)
    {
        anim.Paused = true;
    }

    private static void ResumeOne(KitAnimation anim)
    {
        anim.Paused = false;
    }

    private static void ForEachRunning(RunningAction action)
    {
        KitListCursor<KitAnimation> cursor = running.Begin();
        if (cursor.Done)
        {
            cursor.End();
            return;
        }
        do
            action(cursor.Current);
        while (cursor.Next());
    }
}
