using VeltoEngine;

// The script on the bike's frame: sets up the bike's bodies, turns throttle
// and brake into torque and drag on the drive wheel every fixed step, drives
// the engine sound and the exhaust every frame, and lets the bike go as a
// loose wreck when the rider crashes.
public class BikeBodyController : MonoBehaviour
{
    // The wheels spin about X only and stay in the bike's plane: freeze
    // position X, rotation Y and rotation Z, as the rig is written.
    const RigidbodyConstraints WheelConstraints = (RigidbodyConstraints)GameLiterals.WheelConstraints;
    const float MaxWheelSpin = 100.0f;
    const float DriveTorque = 200.0f;
    const float BrakeLockDelay = 0.5f;
    const float BrakeLockSquaredSpin = 0.3f;
    const float BrakeDrag = 10000.0f;
    const float RollingDrag = 0.05f;
    const float DrivenDrag = 15.0f;
    const float IdleDrag = 5.0f;
    const int JitterFrames = 20;

    public ParticleEmitter exhaust;
    public Rigidbody freeWheel;
    public Rigidbody driveWheel;
    public AudioClip engineClip;
    public AudioSource engineSource;
    public Rigidbody body;
    // 0 idle, 1 accelerate, 2 accelerate while braking; written every frame.
    public float throttle;
    public bool brake;
    public float pitchJitter = 1.0f;
    public bool detached;
    public float brakeTime;

    void Start()
    {
        useGUILayout = false;
        Debug.Log(gameObject.GetInstanceID());
        body = rigidbody;
        driveWheel.maxAngularVelocity = MaxWheelSpin;
        freeWheel.maxAngularVelocity = MaxWheelSpin;
        // A new source plays on its own at the next frame.
        engineSource = gameObject.AddComponent<AudioSource>();
        engineSource.clip = engineClip;
        engineSource.pitch = 0.2f;
        engineSource.loop = true;
        UpdateEngineSound();
        body.centerOfMass = new Vector3(0.0f, -0.6f, 0.0f);
        body.inertiaTensor = new Vector3(6.0f, 1.0f, 1.0f);
        body.drag = 0.0f;
    }

    void FixedUpdate()
    {
        if (detached)
            return;
        if (brake)
        {
            brakeTime += Time.deltaTime;
            // A wheel locks once it has nearly stopped after half a second.
            if (brakeTime > BrakeLockDelay)
            {
                LockWhenStopped(driveWheel);
                LockWhenStopped(freeWheel);
            }
            driveWheel.angularDrag = BrakeDrag;
            freeWheel.angularDrag = BrakeDrag;
        }
        else
        {
            brakeTime = 0.0f;
            driveWheel.angularDrag = RollingDrag;
            freeWheel.angularDrag = RollingDrag;
            // Also releases a lock the brake left.
            driveWheel.constraints = WheelConstraints;
            freeWheel.constraints = WheelConstraints;
            if (throttle > 0.0f)
            {
                driveWheel.AddTorque(new Vector3(throttle * DriveTorque, 0.0f, 0.0f));
                driveWheel.angularDrag = DrivenDrag;
            }
            else
            {
                driveWheel.angularDrag = IdleDrag;
            }
        }
    }

    static void LockWhenStopped(Rigidbody wheel)
    {
        if (wheel.angularVelocity.sqrMagnitude < BrakeLockSquaredSpin)
            wheel.freezeRotation = true;
    }

    void Update()
    {
        if (detached)
            throttle = 0.0f;
        UpdateExhaust();
        UpdateEngineSound();
    }

    public void ResetThrottle()
    {
        throttle = 0.0f;
    }

    public void UpdateExhaust()
    {
        exhaust.minEmission = Mathf.Max(5.0f, throttle * 30.0f);
        exhaust.maxEmission = exhaust.minEmission;
        exhaust.localVelocity = new Vector3(0.0f, 0.0f, Mathf.Max(1.5f, throttle * 3.0f));
    }

    public void UpdateEngineSound()
    {
        if (!AudioPlayHelper.SoundEnabled)
        {
            engineSource.volume = 0.0f;
            return;
        }
        if (Time.frameCount % JitterFrames == 0)
            pitchJitter = Random.Range(0.8f, 1.2f);
        float spin = Mathf.Min(1.0f, Mathf.Abs(driveWheel.angularVelocity.x) / 50.0f);
        float target = Mathf.Lerp(0.15f, 1.4f, spin * throttle) * pitchJitter;
        engineSource.pitch = Mathf.Lerp(engineSource.pitch, target, Time.deltaTime * 5.0f);
        engineSource.volume = 1.0f;
    }

    // The bike becomes a wreck: every body below this object is let loose
    // and loses the hinge that holds it to the frame.
    public void Detach()
    {
        foreach (Rigidbody part in GetComponentsInChildren<Rigidbody>())
        {
            part.constraints = RigidbodyConstraints.None;
            HingeJoint hinge = part.GetComponent<HingeJoint>();
            if (hinge != null)
                Destroy(hinge);
        }
        detached = true;
        throttle = 0.0f;
        body.centerOfMass = Vector3.zero;
        body.inertiaTensor = new Vector3(1.0f, 1.0f, 1.0f);
        if (InGameController.Instance != null)
            InGameController.Instance.OnBikeCrashed();
    }

    // An aid in the editor only; the player never calls it.
    void OnDrawGizmos()
    {
        if (body == null)
            return;
        Gizmos.DrawSphere(transform.TransformPoint(body.centerOfMass), 0.05f);
        Gizmos.DrawRay(transform.position, Vector3.forward * 300.0f);
    }
}

// Gives its object's body the inertia tensor the scene stores.
public class InertiaTensorSetup : MonoBehaviour
{
    public Vector3 inertiaTensor;

    void Start()
    {
        useGUILayout = false;
        rigidbody.inertiaTensor = inertiaTensor;
    }
}

// Puts its object's body to sleep at start, then removes itself.
public class RigidbodySleeper : MonoBehaviour
{
    void Start()
    {
        useGUILayout = false;
        rigidbody.Sleep();
        Destroy(this);
    }
}
