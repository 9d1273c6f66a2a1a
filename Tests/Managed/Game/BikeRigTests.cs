using System;
using System.Collections;
using System.Collections.Generic;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The bike and rider of the generated rig on the flat test course, loaded by
// name on top of the runner's scene, one fixed step (0.02 s) a frame.
public class FlatTestRig
{
    public const string Scene = "flat-test";
    public const int WheelConstraints = 2 | 32 | 64;
    public const int RotationBits = 16 | 32 | 64;

    public BikeBodyController bike;
    public RiderController rider;
    public Rigidbody frame;
    public Rigidbody driveWheel;
    public Rigidbody freeWheel;
    public List<Transform> roots = new List<Transform>();

    static List<Transform> Roots()
    {
        var roots = new List<Transform>();
        foreach (Transform transform in Object.FindObjectsOfType(typeof(Transform)))
            if (transform.parent == null)
                roots.Add(transform);
        return roots;
    }

    // The course's roots are the ones the load added.
    public static List<Transform> RootsBeforeLoad()
    {
        List<Transform> before = Roots();
        Application.LoadLevelAdditive(Scene);
        return before;
    }

    // After the load's frame and the scripts' start.
    public static FlatTestRig Find(List<Transform> before)
    {
        var rig = new FlatTestRig();
        foreach (Transform root in Roots())
            if (!before.Contains(root))
                rig.roots.Add(root);
        rig.bike = (BikeBodyController)Object.FindObjectOfType(typeof(BikeBodyController));
        rig.rider = (RiderController)Object.FindObjectOfType(typeof(RiderController));
        Check.True(rig.bike != null && rig.rider != null, "the rig in " + Scene);
        rig.frame = rig.bike.rigidbody;
        rig.driveWheel = rig.bike.driveWheel;
        rig.freeWheel = rig.bike.freeWheel;
        return rig;
    }

    // Removes what the load made, for the next case of a table.
    public void Unload()
    {
        foreach (Transform root in roots)
            Object.Destroy(root.gameObject);
        Time.timeScale = 1.0f;
    }

    public Rigidbody[] BikeBodies()
    {
        return bike.GetComponentsInChildren<Rigidbody>();
    }

    public Rigidbody[] RiderBodies()
    {
        return rider.GetComponentsInChildren<Rigidbody>();
    }

    // The rider's joints that hold it to a bike body.
    public int Grips()
    {
        int grips = 0;
        foreach (Joint joint in rider.GetComponentsInChildren<Joint>())
            if (joint.connectedBody != null && joint.connectedBody.gameObject.layer == GameLiterals.BikeLayer)
                ++grips;
        return grips;
    }

    public static int OneShots()
    {
        int count = 0;
        foreach (GameObject gameObject in Object.FindObjectsOfType(typeof(GameObject)))
            if (gameObject.name == "One shot audio")
                ++count;
        return count;
    }
}

// The bike's body and drive (the script on its frame).
public class BikeBodyTests
{
    [Test]
    public IEnumerator StartSetsTheBodyTheWheelsAndTheEngineSound()
    {
        AudioPlayHelper.soundDirty = true;
        List<Transform> before = FlatTestRig.RootsBeforeLoad();
        yield return 2;
        FlatTestRig rig = FlatTestRig.Find(before);
        Check.Equal(new Vector3(0.0f, -0.6f, 0.0f), rig.frame.centerOfMass, "centre of mass");
        Vector3 inertia;
        PhysicsTestCalls.InertiaTensor(rig.frame, out inertia);
        Check.Equal(new Vector3(6.0f, 1.0f, 1.0f), inertia, "inertia");
        Check.Equal(0.0f, PhysicsTestCalls.Drag(rig.frame), "drag");
        Check.True(rig.bike.body == rig.frame, "body");
        foreach (Rigidbody wheel in new[] { rig.driveWheel, rig.freeWheel })
        {
            Check.Equal(100.0f, PhysicsTestCalls.MaxAngularVelocity(wheel), wheel.name + " maximum angular velocity");
            Check.Equal(FlatTestRig.WheelConstraints, PhysicsTestCalls.Constraints(wheel), wheel.name + " constraints");
        }
        AudioSource engine = rig.bike.engineSource;
        Check.True(engine != null && engine.gameObject == rig.bike.gameObject, "the engine source on the frame");
        Check.True(engine.clip == rig.bike.engineClip && engine.clip != null && engine.clip.name == "EngineLoop",
                   "the engine clip");
        Check.True(AudioTestCalls.GetLoop(engine), "looping");
        Check.True(AudioTestCalls.IsPlaying(engine), "playing on its own");

        // The two set-up helpers on a body of their own.
        var helper = new GameObject("helpers");
        Rigidbody body = helper.AddComponent<Rigidbody>();
        helper.AddComponent<InertiaTensorSetup>().inertiaTensor = new Vector3(2.0f, 3.0f, 4.0f);
        var sleeper = new GameObject("sleeper");
        Rigidbody sleeping = sleeper.AddComponent<Rigidbody>();
        sleeper.AddComponent<RigidbodySleeper>();
        yield return 1;
        PhysicsTestCalls.InertiaTensor(body, out inertia);
        Check.Equal(new Vector3(2.0f, 3.0f, 4.0f), inertia, "the inertia tensor set up");
        Check.True(PhysicsTestCalls.IsSleeping(sleeping), "the sleeper's body sleeps");
        Check.True(sleeper.GetComponent<RigidbodySleeper>() == null, "and the sleeper is gone");
        rig.Unload();
    }

    // The prefab the levels place: a copy starts as the course's does.
    [Test]
    public IEnumerator TheRigPrefabMakesAWorkingCopy()
    {
        AudioPlayHelper.soundDirty = true;
        var prefab = (GameObject)Resources.Load(GameLiterals.BikeRigResource, typeof(GameObject));
        Check.True(prefab != null, "the rig prefab under " + GameLiterals.BikeRigResource);
        var copy = (GameObject)Object.Instantiate(prefab);
        yield return 2;
        BikeBodyController bike = copy.GetComponentInChildren<BikeBodyController>();
        RiderController rider = copy.GetComponentInChildren<RiderController>();
        Check.True(bike != null && rider != null && rider.bike == bike, "the copy's bike and rider");
        Check.True(bike.engineSource != null && rider.voiceSource != null, "both started");
        foreach (Transform part in copy.GetComponentsInChildren<Transform>())
            Check.True(part.gameObject.active, part.name + " active");
        Check.Equal(3, rider.voiceClips.Length, "voice clips");
        Check.Equal(3, rider.impactClips.Length, "impact clips");
        Object.Destroy(copy);
    }

    struct DriveCase
    {
        public float throttle;
        public bool brake;
        public int frames;
        public DriveCase(float throttle, bool brake, int frames)
        {
            this.throttle = throttle;
            this.brake = brake;
            this.frames = frames;
        }
    }

    [Test]
    public IEnumerator ThrottleDrivesTheRearWheelUnlessTheBrakeIsHeld()
    {
        AudioPlayHelper.soundDirty = true;
        var cases = new[] { new DriveCase(1.0f, false, 150), new DriveCase(0.0f, false, 20), new DriveCase(2.0f, true, 20) };
        foreach (DriveCase drive in cases)
        {
            string label = "throttle " + drive.throttle + (drive.brake ? " with brake" : "");
            List<Transform> before = FlatTestRig.RootsBeforeLoad();
            yield return 2;
            FlatTestRig rig = FlatTestRig.Find(before);
            float startZ = rig.frame.transform.position.z;
            rig.bike.throttle = drive.throttle;
            rig.bike.brake = drive.brake;
            for (int frame = 0; frame < drive.frames; ++frame)
            {
                yield return 1;
                float now = Mathf.Abs(rig.driveWheel.angularVelocity.x);
                Check.True(now <= 100.0f, label + ": |w| " + now + " within the maximum");
                if (drive.brake)
                {
                    // Held by the brake's drag; a torque would spin it up at once.
                    Check.True(now < 1.0f, label + ": the wheel stays still (" + now + ")");
                    Check.Equal(10000.0f, PhysicsTestCalls.AngularDrag(rig.driveWheel), label + ": brake drag");
                }
                else
                {
                    Check.Equal(drive.throttle > 0.0f ? 15.0f : 5.0f, PhysicsTestCalls.AngularDrag(rig.driveWheel),
                                label + ": the drive wheel's angular drag");
                    Check.Equal(0.05f, PhysicsTestCalls.AngularDrag(rig.freeWheel), label + ": the free wheel's");
                }
            }
            if (drive.throttle == 1.0f)
                Check.True(rig.frame.transform.position.z - startZ > 3.0f,
                           label + ": forward along +Z by " + (rig.frame.transform.position.z - startZ));
            float emission = Mathf.Max(5.0f, drive.throttle * 30.0f);
            Check.Equal(emission, rig.bike.exhaust.minEmission, label + ": minimum emission");
            Check.Equal(emission, rig.bike.exhaust.maxEmission, label + ": maximum emission");
            Vector3 velocity;
            MeshTestCalls.LocalVelocity(rig.bike.exhaust, out velocity);
            Check.Equal(new Vector3(0.0f, 0.0f, Mathf.Max(1.5f, drive.throttle * 3.0f)), velocity,
                        label + ": particle velocity");
            rig.Unload();
            yield return 1;
        }
    }

    struct BrakeCase
    {
        public int steps;
        public bool spinDrive;
        public bool spinFree;
        public BrakeCase(int steps, bool spinDrive, bool spinFree)
        {
            this.steps = steps;
            this.spinDrive = spinDrive;
            this.spinFree = spinFree;
        }
    }

    // The brake's time is summed from the fixed steps as the script sums it.
    static int StepsUntilLock()
    {
        float time = 0.0f;
        int steps = 0;
        while (time <= 0.5f)
        {
            time += 0.02f;
            ++steps;
        }
        return steps;
    }

    [Test]
    public IEnumerator TheBrakeLocksOnlyANearlyStoppedWheelAfterHalfASecond()
    {
        AudioPlayHelper.soundDirty = true;
        int lockStep = StepsUntilLock();
        var cases = new[] { new BrakeCase(lockStep - 1, false, false), new BrakeCase(lockStep + 5, true, false),
                            new BrakeCase(lockStep + 5, false, true) };
        foreach (BrakeCase brake in cases)
        {
            string label = brake.steps + " steps, spinning " + (brake.spinDrive ? "drive" : brake.spinFree ? "free" : "none");
            List<Transform> before = FlatTestRig.RootsBeforeLoad();
            yield return 2;
            FlatTestRig rig = FlatTestRig.Find(before);
            rig.bike.brake = true;
            for (int step = 1; step <= brake.steps; ++step)
            {
                // A wheel kept spinning well above the lock's speed.
                if (brake.spinDrive)
                    rig.driveWheel.angularVelocity = new Vector3(5.0f, 0.0f, 0.0f);
                if (brake.spinFree)
                    rig.freeWheel.angularVelocity = new Vector3(5.0f, 0.0f, 0.0f);
                yield return 1;
                bool locking = step >= lockStep;
                Check.Equal(FlatTestRig.WheelConstraints | (locking && !brake.spinDrive ? FlatTestRig.RotationBits : 0),
                            PhysicsTestCalls.Constraints(rig.driveWheel), label + ": drive wheel at step " + step);
                Check.Equal(FlatTestRig.WheelConstraints | (locking && !brake.spinFree ? FlatTestRig.RotationBits : 0),
                            PhysicsTestCalls.Constraints(rig.freeWheel), label + ": free wheel at step " + step);
                Check.Equal(10000.0f, PhysicsTestCalls.AngularDrag(rig.driveWheel), label + ": drive wheel's drag");
                Check.Equal(10000.0f, PhysicsTestCalls.AngularDrag(rig.freeWheel), label + ": free wheel's drag");
            }
            rig.bike.brake = false;
            yield return 1;
            Check.Equal(0.0f, rig.bike.brakeTime, label + ": released, the brake time restarts");
            Check.Equal(FlatTestRig.WheelConstraints, PhysicsTestCalls.Constraints(rig.driveWheel), label + ": released drive");
            Check.Equal(FlatTestRig.WheelConstraints, PhysicsTestCalls.Constraints(rig.freeWheel), label + ": released free");
            rig.Unload();
            yield return 1;
        }
    }

    [Test]
    public IEnumerator TheEngineSoundFollowsTheWheelAndIsSilentWithSoundOff()
    {
        SettingsStore.SetSoundEnabled(false);
        AudioPlayHelper.soundDirty = true;
        List<Transform> before = FlatTestRig.RootsBeforeLoad();
        yield return 2;
        FlatTestRig rig = FlatTestRig.Find(before);
        rig.bike.throttle = 1.0f;
        for (int frame = 0; frame < 30; ++frame)
        {
            yield return 1;
            Check.Equal(0.0f, rig.bike.engineSource.volume, "silent at frame " + frame);
            Check.Equal(0.2f, rig.bike.engineSource.pitch, "the pitch as it started, at frame " + frame);
        }
        rig.Unload();
        yield return 1;

        SettingsStore.SetSoundEnabled(true);
        AudioPlayHelper.soundDirty = true;
        before = FlatTestRig.RootsBeforeLoad();
        yield return 2;
        rig = FlatTestRig.Find(before);
        rig.bike.throttle = 2.0f;
        float pitch = rig.bike.engineSource.pitch;
        float jitter = rig.bike.pitchJitter;
        int jitterDraws = 0;
        for (int frame = 0; frame < 45; ++frame)
        {
            yield return 1;
            if (Time.frameCount % 20 != 0)
                Check.BitsEqual(jitter, rig.bike.pitchJitter, "the jitter outside every 20th frame");
            else
                ++jitterDraws;
            jitter = rig.bike.pitchJitter;
            Check.True(jitter >= 0.8f && jitter <= 1.2f, "jitter " + jitter);
            float spin = Mathf.Min(1.0f, Mathf.Abs(rig.driveWheel.angularVelocity.x) / 50.0f);
            float target = Mathf.Lerp(0.15f, 1.4f, spin * rig.bike.throttle) * jitter;
            Check.BitsEqual(Mathf.Lerp(pitch, target, Time.deltaTime * 5.0f), rig.bike.engineSource.pitch,
                            "the pitch at frame " + Time.frameCount);
            Check.Equal(1.0f, rig.bike.engineSource.volume, "heard");
            pitch = rig.bike.engineSource.pitch;
        }
        Check.True(jitterDraws >= 2, "frames that drew a jitter: " + jitterDraws);
        rig.Unload();
    }

    [Test]
    public IEnumerator DetachLetsTheBikeGoAndIgnoresTheInputsAfterwards()
    {
        AudioPlayHelper.soundDirty = true;
        List<Transform> before = FlatTestRig.RootsBeforeLoad();
        yield return 2;
        FlatTestRig rig = FlatTestRig.Find(before);
        rig.bike.Detach();
        Check.True(rig.bike.detached, "detached");
        Check.Equal(0.0f, rig.bike.throttle, "throttle");
        Check.Equal(Vector3.zero, rig.frame.centerOfMass, "centre of mass");
        Vector3 inertia;
        PhysicsTestCalls.InertiaTensor(rig.frame, out inertia);
        Check.Equal(new Vector3(1.0f, 1.0f, 1.0f), inertia, "inertia");
        yield return 1;
        Rigidbody[] bodies = rig.BikeBodies();
        Check.Equal(3, bodies.Length, "the bike's bodies");
        foreach (Rigidbody body in bodies)
        {
            Check.Equal(0, PhysicsTestCalls.Constraints(body), body.name + " constraints");
            Check.True(body.GetComponent<HingeJoint>() == null, body.name + " has no wheel hinge left");
        }
        // Nothing the fixed step would set changes any more.
        rig.driveWheel.angularDrag = 7.0f;
        for (int frame = 0; frame < 10; ++frame)
        {
            rig.bike.throttle = 1.0f;
            rig.bike.brake = frame % 2 == 0;
            yield return 1;
            Check.Equal(0.0f, rig.bike.throttle, "the throttle forced to 0 at frame " + frame);
            Check.Equal(7.0f, PhysicsTestCalls.AngularDrag(rig.driveWheel), "the drive wheel untouched at frame " + frame);
            Check.Equal(0, PhysicsTestCalls.Constraints(rig.driveWheel), "no constraints at frame " + frame);
        }
        rig.Unload();
    }

    // Both runs from the same start give the same poses, bit for bit.
    [Test]
    public IEnumerator RidingTheFlatCourseStaysUprightAndRepeatsExactly()
    {
        AudioPlayHelper.soundDirty = true;
        var runs = new List<List<float>>();
        for (int run = 0; run < 2; ++run)
        {
            List<Transform> before = FlatTestRig.RootsBeforeLoad();
            yield return 2;
            FlatTestRig rig = FlatTestRig.Find(before);
            Vector3 start = rig.frame.transform.position;
            rig.bike.throttle = 1.0f;
            rig.rider.lean = 0.0f;
            var bodies = new List<Rigidbody>(rig.BikeBodies());
            bodies.AddRange(rig.RiderBodies());
            var pose = new List<float>();
            for (int frame = 0; frame < 200; ++frame)
            {
                yield return 1;
                foreach (Rigidbody body in bodies)
                {
                    Vector3 p = body.transform.position;
                    Quaternion q = body.transform.rotation;
                    foreach (float value in new[] { p.x, p.y, p.z, q.x, q.y, q.z, q.w })
                    {
                        Check.False(float.IsNaN(value) || float.IsInfinity(value),
                                    body.name + " at frame " + frame + " is finite");
                        pose.Add(value);
                    }
                }
                Check.False(rig.rider.crashed, "no crash at frame " + frame);
            }
            float distance = (rig.frame.transform.position - start).magnitude;
            Check.True(distance > 8.0f && rig.frame.transform.position.z < 40.0f, "ridden " + distance + " m, short of the wall");
            runs.Add(pose);
            rig.Unload();
            yield return 1;
        }
        Check.Equal(runs[0].Count, runs[1].Count, "pose values");
        for (int i = 0; i < runs[0].Count; ++i)
            Check.BitsEqual(runs[0][i], runs[1][i], "pose value " + i);
    }
}

// The rider: hits, the crash, the lean, the jump and the pose.
public class RiderTests
{
    struct HitCase
    {
        public string name;
        public bool soundOn;
        public bool emptyClips;
        // Through the torso's probe against the collider named (null: OnRiderHit directly).
        public string other;
        public Vector3 velocity;
        public bool crashes;
        public bool sounds;
        public HitCase(string name, bool soundOn, bool emptyClips, string other, Vector3 velocity, bool crashes,
                       bool sounds)
        {
            this.name = name;
            this.soundOn = soundOn;
            this.emptyClips = emptyClips;
            this.other = other;
            this.velocity = velocity;
            this.crashes = crashes;
            this.sounds = sounds;
        }
    }

    static Collision Hit(FlatTestRig rig, Collider other, Vector3 velocity)
    {
        Collider torso = rig.rider.jumpBodies[0].collider;
        Vector3 normal = Vector3.up;
        return PhysicsTestCalls.ConvertCollision(torso, other, torso.attachedRigidbody, other.attachedRigidbody,
                                                 ref velocity, ref normal, 1, false);
    }

    [Test]
    public IEnumerator AHardGroundHitCrashesTheRiderAndSoundsOnlyWhenFastAndHeard()
    {
        // Squared speeds: 6 exactly, just above, 100; speeds 1.5 and 3.
        var cases = new[] {
            new HitCase("squared speed 6", true, false, "Ground", new Vector3(1.0f, 1.0f, 2.0f), false, false),
            new HitCase("squared speed 6.01", true, false, "Ground", new Vector3(1.0f, 1.0f, 2.0025f), true, true),
            new HitCase("a bike part", true, false, "Frame", new Vector3(0.0f, 10.0f, 0.0f), false, false),
            new HitCase("the wall", true, false, "Wall", new Vector3(0.0f, 0.0f, 3.0f), true, true),
            new HitCase("speed 1.5", true, false, null, new Vector3(0.0f, 1.5f, 0.0f), true, false),
            new HitCase("sound off", false, false, "Ground", new Vector3(0.0f, 3.0f, 0.0f), true, false),
            new HitCase("no clips", true, true, "Ground", new Vector3(0.0f, 3.0f, 0.0f), true, false),
        };
        foreach (HitCase hit in cases)
        {
            SettingsStore.SetSoundEnabled(hit.soundOn);
            AudioPlayHelper.soundDirty = true;
            List<Transform> before = FlatTestRig.RootsBeforeLoad();
            yield return 2;
            FlatTestRig rig = FlatTestRig.Find(before);
            if (hit.emptyClips)
            {
                rig.rider.voiceClips = new AudioClip[0];
                rig.rider.impactClips = null;
            }
            int oneShots = FlatTestRig.OneShots();
            Collision collision = Hit(rig, GameObject.Find(hit.other ?? "Ground").collider, hit.velocity);
            if (hit.other != null)
                rig.rider.jumpBodies[0].SendMessage("OnCollisionEnter", collision, SendMessageOptions.RequireReceiver);
            else
                rig.rider.OnRiderHit(collision);
            Check.Equal(hit.crashes, rig.rider.crashed, hit.name + ": crashed");
            Check.Equal(hit.crashes, rig.bike.detached, hit.name + ": the bike detached");
            Check.Equal(oneShots + (hit.sounds ? 1 : 0), FlatTestRig.OneShots(), hit.name + ": impact sounds");
            Check.Equal(hit.sounds, rig.rider.voicePlaying, hit.name + ": a voice");
            if (hit.sounds)
            {
                Check.True(AudioTestCalls.IsPlaying(rig.rider.voiceSource) ||
                               AudioTestCalls.IsScheduled(rig.rider.voiceSource), hit.name + ": the voice plays");
                // A second hit sounds again but crashes nothing more.
                Time.timeScale = 1.0f;
                rig.rider.OnRiderHit(Hit(rig, GameObject.Find("Ground").collider, new Vector3(0.0f, 3.0f, 0.0f)));
                Check.Equal(oneShots + 2, FlatTestRig.OneShots(), hit.name + ": a second hit's sound");
                Check.Equal(1.0f, Time.timeScale, hit.name + ": no second crash");
            }
            rig.Unload();
            yield return 1;
        }
    }

    [Test]
    public IEnumerator TheCrashLetsGoOfTheBikeAndTurnsTheRiderIntoARagDoll()
    {
        AudioPlayHelper.soundDirty = true;
        List<Transform> before = FlatTestRig.RootsBeforeLoad();
        yield return 2;
        FlatTestRig rig = FlatTestRig.Find(before);
        Collider torso = rig.rider.jumpBodies[0].collider;
        Collider head = GameObject.Find("Head").collider;
        Check.True(PhysicsTestCalls.IgnoresCollision(torso, head), "the rider's parts ignore each other while riding");
        Check.Equal(5, rig.Grips(), "joints to the bike: four grips and the lean hinge");
        bool someOffTheRiderLayer = false;
        foreach (Rigidbody body in rig.RiderBodies())
            someOffTheRiderLayer |= body.gameObject.layer != GameLiterals.RiderLayer;
        Check.True(someOffTheRiderLayer, "hands and feet start off the rider's layer");
        // Set up at start: every rider collider with the rider's material, every
        // body with drag 0.1, each probe of the rider's layer reporting to it.
        foreach (Collider part in rig.rider.GetComponentsInChildren<Collider>())
        {
            Check.Equal(rig.rider.riderMaterial.GetInstanceID(), PhysicsTestCalls.MaterialID(part), part.name + " material");
            LayerProbe probe = part.GetComponent<LayerProbe>();
            Check.True(part.gameObject.layer != GameLiterals.RiderLayer || (probe != null && probe.owner == rig.rider),
                       part.name + " reports to the rider");
        }
        foreach (Rigidbody body in rig.RiderBodies())
            Check.Equal(0.1f, PhysicsTestCalls.Drag(body), body.name + " drag");

        rig.rider.Crash();
        Check.Equal(0.7f, Time.timeScale, "time scale");
        Check.True(rig.rider.crashed && rig.bike.detached, "crashed and detached");
        foreach (Rigidbody body in rig.RiderBodies())
            Check.Equal(GameLiterals.RiderLayer, body.gameObject.layer, body.name + " on the rider's layer");
        Check.False(PhysicsTestCalls.IgnoresCollision(torso, head), "the parts collide again");
        Check.False(PhysicsTestCalls.IgnoresCollision(head, torso), "both ways");
        yield return 1;
        Check.True(rig.Grips() <= 1, "at most one grip lingers: " + rig.Grips());
        // 0.7 s of game time at a time scale of 0.7, a little more.
        yield return 52;
        Check.Equal(0, rig.Grips(), "no grip once 0.7 s have passed");
        rig.Unload();
    }

    [Test]
    public IEnumerator TheLeanSetsTheJointTargetsAndPitchesBikeAndRider()
    {
        AudioPlayHelper.soundDirty = true;
        List<Transform> before = FlatTestRig.RootsBeforeLoad();
        yield return 2;
        FlatTestRig rig = FlatTestRig.Find(before);
        Check.True(rig.rider.leanHinges.Length > 0 && rig.rider.bendJoints.Length > 0 && rig.rider.twistJoints.Length > 0,
                   "the rig has joints of each kind");
        // lean, hinge target, bend limit, twist limit
        float[,] cases = { { -1.0f, 25.0f, -90.0f, -20.0f }, { 0.0f, 0.0f, -60.0f, 0.0f }, { 1.0f, -25.0f, -30.0f, 20.0f },
                           { 3.0f, -25.0f, -30.0f, 20.0f } };
        for (int row = 0; row < cases.GetLength(0); ++row)
        {
            string label = "lean " + cases[row, 0];
            // Values the lean keeps, set apart from the rig's.
            var marker = new SoftJointLimit();
            marker.bounciness = 0.25f;
            marker.spring = 2.0f;
            marker.damper = 3.0f;
            foreach (CharacterJoint joint in rig.rider.bendJoints)
                joint.lowTwistLimit = marker;
            foreach (CharacterJoint joint in rig.rider.twistJoints)
                joint.lowTwistLimit = marker;
            JointSpring before0 = rig.rider.leanHinges[0].spring;
            rig.rider.lean = cases[row, 0];
            yield return 1;
            foreach (HingeJoint hinge in rig.rider.leanHinges)
            {
                JointSpring spring = hinge.spring;
                Check.Equal(cases[row, 1], spring.targetPosition, label + ": hinge target");
                Check.Equal(before0.spring, spring.spring, label + ": hinge spring kept");
                Check.Equal(before0.damper, spring.damper, label + ": hinge damper kept");
            }
            foreach (CharacterJoint joint in rig.rider.bendJoints)
            {
                SoftJointLimit limit = joint.lowTwistLimit;
                Check.Equal(cases[row, 2], limit.limit, label + ": bend limit");
                Check.Equal(0.25f, limit.bounciness, label + ": bend bounciness kept");
                Check.Equal(0.0f, limit.spring, label + ": bend spring");
                Check.Equal(10.0f, limit.damper, label + ": bend damper");
            }
            foreach (CharacterJoint joint in rig.rider.twistJoints)
            {
                SoftJointLimit limit = joint.lowTwistLimit;
                Check.Equal(cases[row, 3], limit.limit, label + ": twist limit");
                Check.True(limit.bounciness == 0.25f && limit.spring == 2.0f && limit.damper == 3.0f,
                           label + ": the twist limit's other values kept");
            }
        }
        rig.Unload();
        yield return 1;

        // Held for a second in the air (clear of the ground), the two leans
        // pitch the bike opposite ways, and the rider leans on it: lean, least
        // and greatest pitch of the torso on the frame (degrees, positive
        // forward). The lean hinge aims 25 degrees each way; at full left
        // input the hips' twist limit stops the torso at 20 degrees forward.
        float[,] poses = { { -1.0f, 15.0f, 25.0f }, { 0.0f, -3.0f, 3.0f }, { 1.0f, -29.0f, -21.0f } };
        var pitches = new List<float>();
        for (int row = 0; row < poses.GetLength(0); ++row)
        {
            string label = "lean " + poses[row, 0];
            before = FlatTestRig.RootsBeforeLoad();
            yield return 2;
            rig = FlatTestRig.Find(before);
            rig.roots.Find(root => root.name == "Bike and Rider").position += new Vector3(0.0f, 6.0f, 0.0f);
            rig.rider.lean = poses[row, 0];
            yield return 50;
            Check.False(rig.rider.crashed, label + ": still riding");
            pitches.Add(rig.frame.transform.forward.y);
            float torso = TorsoPitch(rig);
            Check.True(torso >= poses[row, 1] && torso <= poses[row, 2], label + ": the torso pitched " + torso);
            rig.Unload();
            yield return 1;
        }
        Check.True(pitches[0] > 0.05f && pitches[2] < -0.05f, "nose up for lean -1 (" + pitches[0] +
                   "), down for lean +1 (" + pitches[2] + ")");
    }

    // The torso's lean against the frame, in degrees: positive forward.
    static float TorsoPitch(FlatTestRig rig)
    {
        Transform torso = rig.rider.jumpBodies[0].transform, frame = rig.frame.transform;
        float angle = Vector3.Angle(frame.up, torso.up);
        return Vector3.Dot(torso.up, frame.forward) < 0.0f ? -angle : angle;
    }

    [Test]
    public IEnumerator TheJumpCrouchesSpringsAndCoolsDownEvenAfterACrash()
    {
        AudioPlayHelper.soundDirty = true;
        // The routine sums the fixed steps as floats.
        int crouch = 0, spring = 0;
        for (float t = 0.0f; t < 0.1f; t += 0.02f)
            ++crouch;
        for (float t = 0.0f; t < 0.2f; t += 0.02f)
            ++spring;
        for (int crashAt = -1; crashAt <= 2; crashAt += 3)
        {
            string label = crashAt < 0 ? "a jump" : "a crash in the crouch";
            List<Transform> before = FlatTestRig.RootsBeforeLoad();
            yield return 2;
            FlatTestRig rig = FlatTestRig.Find(before);
            Rigidbody body = rig.rider.jumpBodies[0];
            var vertical = new List<float>();
            vertical.Add(body.velocity.y);
            rig.rider.Jump();
            Check.True(rig.rider.jumpBusy, label + ": busy at once");
            int frames = 0;
            while (rig.rider.jumpBusy && frames < 200)
            {
                rig.rider.Jump();
                if (frames == crashAt)
                    rig.rider.Crash();
                yield return 1;
                ++frames;
                vertical.Add(body.velocity.y);
            }
            if (crashAt < 0)
            {
                // Crouch pushes in the first `crouch` steps, then the spring
                // lifts the jump body in exactly `spring` steps.
                for (int i = 1; i <= crouch + spring + 5; ++i)
                    Check.Equal(i > crouch && i <= crouch + spring, vertical[i] > vertical[i - 1] + 0.1f,
                                label + ": rising at step " + i + " (" + vertical[i - 1] + " to " + vertical[i] + ")");
                // Pushes, then one second: the calls while busy started nothing.
                Check.True(frames >= crouch + spring + 50 && frames <= crouch + spring + 51,
                           label + ": busy for " + frames + " frames");
            }
            else
            {
                // Where the spring would have lifted it (to 14 m/s), the loose
                // jump body barely rises.
                for (int i = crashAt + 1; i <= crouch + spring + 1; ++i)
                    Check.True(vertical[i] < 3.0f, label + ": no spring push at step " + i + " (" + vertical[i] + ")");
                // One second at the crash's time scale of 0.7.
                Check.True(frames >= crashAt + 70 && frames <= crashAt + 74, label + ": busy for " + frames + " frames");
            }
            rig.Unload();
            yield return 1;
        }
    }

    [Test]
    public IEnumerator TheRiderKeepsItsPoseUntilTheCrashAndItsJointsAreSetUp()
    {
        AudioPlayHelper.soundDirty = true;
        List<Transform> before = FlatTestRig.RootsBeforeLoad();
        yield return 2;
        FlatTestRig rig = FlatTestRig.Find(before);
        RiderController rider = rig.rider;

        // The head's neck joint, set up at start.
        GameObject head = GameObject.Find("Head");
        Transform neck = GameObject.Find("Neck").transform;
        Check.True(head.GetComponent<RiderJointSetup>() == null, "the setup is gone after start");
        Check.True((head.transform.position - neck.position).magnitude < 0.02f, "the head at the neck point");
        Check.True(Quaternion.Angle(head.transform.rotation, neck.rotation) < 2.0f, "turned as the neck point");
        CharacterJoint joint = head.GetComponent<CharacterJoint>();
        Check.True(joint.connectedBody == rider.jumpBodies[0], "joined to the torso");
        Vector3 value;
        PhysicsTestCalls.JointAxis(joint, out value);
        Check.Equal(new Vector3(1.0f, 0.0f, 0.0f), value, "axis");
        PhysicsTestCalls.JointAnchor(joint, out value);
        Check.Equal(new Vector3(0.0f, -0.15f, 0.0f), value, "anchor");
        SoftJointLimit low, high, swing1, swing2;
        PhysicsTestCalls.CharacterJointLimits(joint, out low, out high, out swing1, out swing2);
        Check.True(low.limit == 20.0f && high.limit == -20.0f && swing1.limit == 45.0f && swing2.limit == 45.0f,
                   "limits " + low.limit + " " + high.limit + " " + swing1.limit + " " + swing2.limit);

        rider.lean = 1.0f;
        for (int frame = 0; frame < 10; ++frame)
        {
            yield return 1;
            Quaternion aimed = Quaternion.LookRotation(rider.riderRoot.position - rider.riderAnchor.position, -Vector3.right);
            Check.True(Quaternion.Angle(aimed, rider.riderRoot.rotation) < 0.1f, "aimed at frame " + frame);
        }
        rider.keepPose = true;
        rider.riderRoot.localRotation = Quaternion.identity;
        yield return 3;
        Check.True(Quaternion.Angle(Quaternion.identity, rider.riderRoot.localRotation) < 0.01f, "kept with keepPose");
        rider.keepPose = false;
        rider.Crash();
        rider.riderRoot.localRotation = Quaternion.identity;
        yield return 3;
        Check.True(Quaternion.Angle(Quaternion.identity, rider.riderRoot.localRotation) < 0.01f, "left alone after the crash");
        rig.Unload();
    }
}
