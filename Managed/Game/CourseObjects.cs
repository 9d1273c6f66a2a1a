using VeltoEngine;

// The small behaviours a course is built from: start and finish lines,
// checkpoints, the flip counter, impact sounds and sparks, the start gate's
// animations.

// Puts objects onto the ground under them.
public static class GroundSnap
{
    // Everything but the ignore-raycast layer.
    const int RayMask = -5;
    const float RayRise = 30.0f;
    // A hit at this distance or beyond does not count.
    const float FarHit = 10000000.0f;

    static RaycastHit[] CastDown(Vector3 position)
    {
        return Physics.RaycastAll(position + Vector3.up * RayRise, Vector3.down, float.PositiveInfinity, RayMask);
    }

    static void Apply(Transform target, RaycastHit hit, bool align)
    {
        target.position = hit.point;
        if (align)
            target.rotation = Quaternion.LookRotation(hit.normal, Vector3.right);
    }

    // The nearest solid hit below wins.
    public static void Nearest(Transform target, bool align)
    {
        if (target == null)
            return;
        float best = FarHit;
        bool found = false;
        RaycastHit nearest = new RaycastHit();
        foreach (RaycastHit hit in CastDown(target.position))
        {
            if (hit.collider.isTrigger || !(hit.distance < best))
                continue;
            best = hit.distance;
            nearest = hit;
            found = true;
        }
        if (found)
            Apply(target, nearest, align);
    }

    // Every solid hit is applied in the engine's order, so the last one wins.
    public static void Each(Transform target, bool align)
    {
        if (target == null)
            return;
        foreach (RaycastHit hit in CastDown(target.position))
            if (!hit.collider.isTrigger)
                Apply(target, hit, align);
    }
}

public class StartLine : MonoBehaviour
{
    public AnimationPlayHelper gate;
    public Transform marker;

    void Start()
    {
        if (gate != null)
            GroundSnap.Nearest(gate.transform, false);
        GroundSnap.Nearest(marker, true);
    }

    void OnTriggerEnter(Collider other)
    {
        if (InGameController.Instance != null)
            InGameController.Instance.StartTimer();
        if (gate != null)
            gate.PlayFirst();
        Destroy(this);
    }
}

public class FinishLine : MonoBehaviour
{
    public Transform marker;

    void Start()
    {
        GroundSnap.Each(marker, true);
    }

    // A line already destroyed in this step still gets the message; the
    // controller, gone with its object's destruction, finishes once.
    void OnTriggerEnter(Collider other)
    {
        if (InGameController.Instance != null)
            InGameController.Instance.Finish();
        Destroy(this);
    }
}

// A fall no ride comes back from (into a gap's pit, off an end of the
// course) ends the run as a crash, so the clock never runs on for a bike
// that cannot reach the finish.
public class CrashZone : MonoBehaviour
{
    void OnTriggerEnter(Collider other)
    {
        if (InGameController.Instance != null)
            InGameController.Instance.ForceCrash();
    }
}

public class CheckpointMarker : MonoBehaviour
{
    public ParticleEmitter burst;

    // Spent by the first of the rig's colliders to enter, or by the restore
    // that puts the rig back inside it: the others enter before this goes at
    // the end of the frame, and would save the checkpoint again.
    bool spent;

    void Start()
    {
        if (burst != null)
            burst.emit = false;
    }

    public void Spend()
    {
        spent = true;
    }

    void OnTriggerEnter(Collider other)
    {
        if (spent || InGameController.Instance == null)
            return;
        spent = true;
        InGameController.Instance.SaveCheckpoint(this);
        if (burst != null)
        {
            burst.Emit();
            // The burst outlives the inert checkpoint.
            burst.transform.parent = null;
        }
        Destroy(this);
    }
}

// Counts full turns of the bike in the air; each takes a growing bonus off
// the clock.
public class FlipCounter : MonoBehaviour
{
    public Transform tracked;
    public int flips;
    public float turned;
    public Quaternion lastRotation;
    public Quaternion startRotation;

    void Start()
    {
        tracked = transform;
        startRotation = tracked.rotation;
        // So the first frame measures nothing.
        lastRotation = startRotation;
    }

    void Update()
    {
        Quaternion rotation = tracked.rotation;
        turned += Quaternion.Angle(lastRotation, rotation);
        lastRotation = rotation;
        if (turned > 360.0f)
        {
            flips += 1;
            if (InGameController.Instance != null)
                InGameController.Instance.AddTimeBonus(flips);
            turned -= 360.0f;
        }
    }

    public void Reset()
    {
        turned = 0.0f;
        lastRotation = startRotation;
        flips = 0;
    }
}

public class LandingDetector : MonoBehaviour
{
    const float HardLanding = 3.0f;

    public AudioClip[] landingClips;
    public FlipCounter flipCounter;

    void OnCollisionEnter(Collision collision)
    {
        if (collision.relativeVelocity.magnitude > HardLanding)
        {
            AudioClip clip = RiderController.PickClip(landingClips);
            if (clip != null)
                AudioPlayHelper.PlayClipAt(clip, collision.contacts[0].point);
        }
        if (flipCounter != null)
            flipCounter.Reset();
    }
}

public class ImpactSound : MonoBehaviour
{
    const float LoudSquaredSpeed = 16.0f;

    public AudioClip[] clips;
    public Collider[] ignored;

    void OnCollisionEnter(Collision collision)
    {
        if (!(collision.relativeVelocity.sqrMagnitude > LoudSquaredSpeed))
            return;
        if (ignored != null && System.Array.IndexOf(ignored, collision.collider) >= 0)
            return;
        AudioClip clip = RiderController.PickClip(clips);
        if (clip != null)
            AudioPlayHelper.PlayClipAt(clip, collision.contacts[0].point);
    }
}

// Sparks where the bike scrapes along something, and a push off it.
public class SpeedParticles : MonoBehaviour
{
    const float SparkSpeed = 2.0f;
    const float PushAngle = 120.0f;

    public ParticleEmitter sparks;
    public Transform sparksTransform;
    public Transform ownTransform;
    public Rigidbody body;

    void Start()
    {
        body = rigidbody;
        ownTransform = transform;
        if (sparks != null)
        {
            sparksTransform = sparks.transform;
            sparks.emit = false;
        }
    }

    void OnCollisionEnter(Collision collision)
    {
        Sparks(collision);
    }

    void OnCollisionStay(Collision collision)
    {
        SparksAndPush(collision);
    }

    void OnCollisionExit()
    {
        StopSparks();
    }

    public void Sparks(Collision collision)
    {
        if (sparks == null)
            return;
        float speed = collision.relativeVelocity.magnitude;
        if (speed <= SparkSpeed)
        {
            sparks.emit = false;
            return;
        }
        Vector3 point = collision.contacts[0].point;
        sparksTransform.position = point;
        sparksTransform.rotation = Quaternion.LookRotation(ownTransform.position - point, Vector3.left);
        sparks.emit = true;
        sparks.localVelocity = new Vector3(speed, 0.0f, 0.0f);
    }

    public void SparksAndPush(Collision collision)
    {
        Sparks(collision);
        if (body == null)
            return;
        ContactPoint[] contacts = collision.contacts;
        foreach (ContactPoint contact in contacts)
            if (Vector3.Angle(body.velocity, contact.normal) < PushAngle)
                body.AddForce(contact.normal * (1.0f / contacts.Length));
    }

    public void StopSparks()
    {
        if (sparks != null)
            sparks.emit = false;
    }
}

// Plays the gate's animations, each falling back to the idle one.
public class AnimationPlayHelper : MonoBehaviour
{
    const float FadeIn = 0.1f;

    public string idleAnimation = GameLiterals.GateIdleAnimation;
    public string firstAnimation = GameLiterals.GateFirstAnimation;
    public string secondAnimation = GameLiterals.GateSecondAnimation;

    public void PlayFirst()
    {
        Play(firstAnimation);
    }

    public void PlaySecond()
    {
        Play(secondAnimation);
    }

    void Play(string clip)
    {
        Animation player = animation;
        if (player == null)
            return;
        player.CrossFade(clip, FadeIn);
        player.CrossFadeQueued(idleAnimation);
    }
}

public class AutoDestroy : MonoBehaviour
{
    public AnimationPlayHelper target;

    void OnTriggerEnter(Collider other)
    {
        if (target != null)
            target.PlayFirst();
        Destroy(this);
    }
}

// Markers found by type; the start-of-level hints carry the first.
public class EmptyMarkerB : MonoBehaviour
{
}

public class EmptyMarkerC : MonoBehaviour
{
}

public class EmptyMarkerD : MonoBehaviour
{
}
