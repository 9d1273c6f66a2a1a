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
