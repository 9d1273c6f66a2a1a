using System.Collections;
using VeltoEngine;

// The rider, a rag doll joined to the bike: turns the lean into torque on
// the bike and into joint targets that bend the rag doll, performs the jump,
// and lets the rider go limp and drop the bike when its body hits the ground.
public class RiderController : MonoBehaviour
{
    const float LeanTorque = 30.0f;
    const float LeanDamping = 10.0f;
    const float LeanHingeTarget = GameLiterals.RiderLeanHingeTarget;
    const float BendLimitLeft = -90.0f;
    const float BendLimitRight = -30.0f;
    const float BendDamper = 10.0f;
    const float TwistLimit = GameLiterals.RiderTwistLimit;
    const float PartDrag = 0.1f;
    const float CrashTimeScale = 0.7f;
    const float CrashKick = 2.0f;
    const float SoundSpeed = 2.0f;
    const float CrouchTime = 0.1f;
    const float CrouchPush = -60.0f;
    const float SpringTime = 0.2f;
    const float SpringPush = 250.0f;
    const float JumpCooldown = 1.0f;

    public Transform riderRoot;
    public Transform riderAnchor;
    public BikeBodyController bike;
    public PhysicMaterial riderMaterial;
    public AudioClip[] voiceClips;
    public AudioClip[] impactClips;
    public AudioSource voiceSource;
    public CharacterJoint[] twistJoints;
    public CharacterJoint[] bendJoints;
    public HingeJoint[] leanHinges;
    public Rigidbody[] jumpBodies;
    public Component crashCameraTarget;
    // -1 full left input ... +1 full right input; written every frame.
    public float lean;
    public bool keepPose;
    public bool crashed;
    public bool voicePlaying;
    public bool jumpBusy;
    // The rider's bodies, found once at start: a jump's crouch pushes them
    // every step without searching the rig again.
    Rigidbody[] bodies;

    void Start()
    {
        useGUILayout = false;
        SetupColliders();
        AttachVoice();
    }

    void Update()
    {
        if (!keepPose)
            AlignRoot();
    }

    void FixedUpdate()
    {
        if (!crashed)
            ApplyLean();
    }

    public void SetupColliders()
    {
        Collider[] colliders = GetComponentsInChildren<Collider>();
        foreach (Collider part in colliders)
        {
            if (part.gameObject.layer == GameLiterals.RiderLayer)
            {
                LayerProbe probe = part.GetComponent<LayerProbe>();
                if (probe != null)
                    probe.owner = this;
            }
            part.material = riderMaterial;
        }
        bodies = GetComponentsInChildren<Rigidbody>();
        foreach (Rigidbody part in bodies)
            part.drag = PartDrag;
        foreach (Collider a in colliders)
            foreach (Collider b in colliders)
                if (a != b)
                    Physics.IgnoreCollision(a, b, true);
    }

    public void AttachVoice()
    {
        voiceSource = riderRoot.gameObject.AddComponent<AudioSource>();
    }

    public void AlignRoot()
    {
        if (crashed)
            return;
        riderRoot.rotation = Quaternion.LookRotation(riderRoot.position - riderAnchor.position, -Vector3.right);
    }

    public void ApplyLean()
    {
        float t = (Mathf.Clamp(lean, -1.0f, 1.0f) + 1.0f) / 2.0f;
        Rigidbody frame = bike.rigidbody;
        frame.AddTorque(new Vector3(Mathf.Lerp(-LeanTorque, LeanTorque, t), 0.0f, 0.0f), ForceMode.Acceleration);
        // Rotational damping.
        frame.AddTorque(frame.angularVelocity * -LeanDamping, ForceMode.Acceleration);
        foreach (HingeJoint hinge in leanHinges)
        {
            JointSpring spring = hinge.spring;
            spring.targetPosition = Mathf.Lerp(LeanHingeTarget, -LeanHingeTarget, t);
            hinge.spring = spring;
        }
        foreach (CharacterJoint joint in bendJoints)
        {
            SoftJointLimit limit = joint.lowTwistLimit;
            limit.limit = Mathf.Lerp(BendLimitLeft, BendLimitRight, t);
            limit.spring = 0.0f;
            limit.damper = BendDamper;
            joint.lowTwistLimit = limit;
        }
        foreach (CharacterJoint joint in twistJoints)
        {
            SoftJointLimit limit = joint.lowTwistLimit;
            limit.limit = Mathf.Lerp(-TwistLimit, TwistLimit, t);
            joint.lowTwistLimit = limit;
        }
    }

    // A hard hit reported by a part's probe.
    public void OnRiderHit(Collision collision)
    {
        if (!crashed)
            Crash();
        float speed = collision.relativeVelocity.magnitude;
        if (speed > SoundSpeed && !voicePlaying)
            StartCoroutine(RandomAudioRoutine());
        if (speed > SoundSpeed)
        {
            AudioClip clip = PickClip(impactClips);
            if (clip != null)
                AudioPlayHelper.PlayClipAt(clip, collision.contacts[0].point);
        }
    }

    public void Crash()
    {
        // The crash screen sets it back when it starts.
        Time.timeScale = CrashTimeScale;
        ReleaseGrip();
        bike.Detach();
        crashed = true;
        foreach (Rigidbody part in GetComponentsInChildren<Rigidbody>())
            part.gameObject.layer = GameLiterals.RiderLayer;
        Collider[] colliders = GetComponentsInChildren<Collider>();
        foreach (Collider a in colliders)
        {
            foreach (Collider b in colliders)
                if (b != a)
                    Physics.IgnoreCollision(b, a, false);
            // A body with several colliders is kicked once for each.
            Rigidbody body = a.attachedRigidbody;
            if (body != null)
                body.AddTorque(Random.insideUnitSphere * CrashKick, ForceMode.Acceleration);
        }
    }

    // Lets go of the bike: every joint to a bike body goes, at most one of
    // them a little later than the others.
    public void ReleaseGrip()
    {
        bool delayed = false;
        foreach (Joint joint in GetComponentsInChildren<Joint>())
        {
            Rigidbody other = joint.connectedBody;
            if (other == null || other.gameObject.layer != GameLiterals.BikeLayer)
                continue;
            if (!delayed && Random.Range(0, 6) == 4)
            {
                Destroy(joint, Random.Range(0.4f, 0.7f));
                delayed = true;
            }
            else
            {
                Destroy(joint);
            }
        }
    }

    public void Jump()
    {
        if (!jumpBusy)
            StartCoroutine(JumpRoutine());
    }

    public IEnumerator JumpRoutine()
    {
        if (jumpBusy)
            yield break;
        jumpBusy = true;
        float t = 0.0f;
        // The waits are made as the jump starts, none in its steps; a body
        // gone meanwhile is passed over.
        var nextStep = new WaitForFixedUpdate();
        var cooldown = new WaitForSeconds(JumpCooldown);
        Rigidbody[] parts = bodies ?? GetComponentsInChildren<Rigidbody>();
        // Crouch: the whole rider is pressed down.
        while (t < CrouchTime && !crashed)
        {
            foreach (Rigidbody part in parts)
                if (part != null)
                    part.AddForce(new Vector3(0.0f, CrouchPush, 0.0f), ForceMode.Acceleration);
            t += Time.fixedDeltaTime;
            yield return nextStep;
        }
        t = 0.0f;
        // Spring: the jump bodies are pushed up.
        while (t < SpringTime && !crashed)
        {
            foreach (Rigidbody part in jumpBodies)
                part.AddForce(new Vector3(0.0f, SpringPush, 0.0f), ForceMode.Acceleration);
            t += Time.fixedDeltaTime;
            yield return nextStep;
        }
        yield return cooldown;
        jumpBusy = false;
    }

    public IEnumerator RandomAudioRoutine()
    {
        if (voicePlaying || !AudioPlayHelper.SoundEnabled)
            yield break;
        AudioClip clip = PickClip(voiceClips);
        if (clip == null)
            yield break;
        voicePlaying = true;
        voiceSource.clip = clip;
        voiceSource.Play();
        yield return new WaitForSeconds(clip.length);
        voicePlaying = false;
    }

    // A uniformly chosen clip; none from a missing or empty list.
    public static AudioClip PickClip(AudioClip[] clips)
    {
        if (clips == null || clips.Length == 0)
            return null;
        return clips[Random.Range(0, clips.Length)];
    }
}

// On a part of the rider: reports its hard hits against the ground and
// obstacles to the rider.
public class LayerProbe : MonoBehaviour
{
    const float HitSquaredSpeed = 6.0f;

    public RiderController owner;

    void OnCollisionEnter(Collision collision)
    {
        if (owner == null || collision.gameObject.layer != GameLiterals.GroundLayer)
            return;
        float squaredSpeed = collision.relativeVelocity.sqrMagnitude;
        if (squaredSpeed > HitSquaredSpeed)
        {
            Debug.Log(string.Format(GameLiterals.RiderHitLog, squaredSpeed));
            owner.OnRiderHit(collision);
        }
    }
}

// Places one joint of the rag doll at start: takes its reference's pose and
// joins its body as the scene says, then removes itself.
public class RiderJointSetup : MonoBehaviour
{
    public Transform reference;
    public Rigidbody connectedBody;
    public Vector3 axis;
    public Vector3 anchor;

    void Start()
    {
        useGUILayout = false;
        transform.position = reference.position;
        transform.rotation = reference.rotation;
        CharacterJoint joint = GetComponent<CharacterJoint>();
        joint.connectedBody = connectedBody;
        joint.axis = axis;
        joint.anchor = anchor;
        joint.lowTwistLimit = Limit(20.0f);
        joint.highTwistLimit = Limit(-20.0f);
        joint.swing1Limit = Limit(45.0f);
        joint.swing2Limit = Limit(45.0f);
        Destroy(this);
    }

    static SoftJointLimit Limit(float degrees)
    {
        SoftJointLimit limit = new SoftJointLimit();
        limit.limit = degrees;
        return limit;
    }

    // An aid in the editor only; the player never calls it. Green: the
    // anchor where it lies from the reference; yellow: where the joint
    // puts it from this object.
    void OnDrawGizmos()
    {
        if (reference == null)
            return;
        Vector3 from = reference.position;
        Vector3 referenceAnchor = reference.TransformPoint(anchor);
        Gizmos.color = Color.green;
        Gizmos.DrawLine(from, referenceAnchor);
        Gizmos.DrawSphere(referenceAnchor, 0.03f);
        Vector3 ownAnchor = transform.TransformPoint(anchor);
        Gizmos.color = Color.yellow;
        Gizmos.DrawSphere(ownAnchor, 0.03f);
        Gizmos.DrawLine(from, ownAnchor);
    }
}
