using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// Rigid bodies, colliders and joints as scripts use them.
public class PhysicsTests
{
    private const BindingFlags kFields = BindingFlags.NonPublic | BindingFlags.Instance;

    private static GameObject Body(string name, Vector3 position)
    {
        GameObject gameObject = new GameObject(name);
        gameObject.transform.position = position;
        gameObject.AddComponent<BoxCollider>();
        gameObject.AddComponent<Rigidbody>();
        return gameObject;
    }

    private static GameObject Ground()
    {
        GameObject ground = new GameObject("Ground");
        ground.transform.localScale = new Vector3(20, 1, 20);
        ground.AddComponent<BoxCollider>();
        return ground;
    }

    private static T Dead<T>() where T : Component
    {
        GameObject gameObject = new GameObject("Dead " + typeof(T).Name);
        if (typeof(Joint).IsAssignableFrom(typeof(T)))
            gameObject.AddComponent<Rigidbody>();
        T component = gameObject.AddComponent<T>();
        Object.DestroyImmediate(component);
        return component;
    }

    private static object Field(object holder, string name)
    {
        return holder.GetType().GetField(name, kFields).GetValue(holder);
    }

    [Test]
    public void ValuePropertiesReadBackWhatWasSet()
    {
        GameObject gameObject = Body("Values", new Vector3(0, 50, 0));
        Rigidbody body = gameObject.rigidbody;
        body.velocity = new Vector3(1, 2, 3);
        Check.Equal(new Vector3(1, 2, 3), body.velocity, "velocity");
        body.angularVelocity = new Vector3(0, 0.5f, 0);
        Check.Equal(new Vector3(0, 0.5f, 0), body.angularVelocity, "angularVelocity");
        body.centerOfMass = new Vector3(0, 0.25f, 0);
        Check.Equal(new Vector3(0, 0.25f, 0), body.centerOfMass, "centerOfMass");

        BoxCollider box = (BoxCollider)gameObject.collider;
        box.center = new Vector3(0, 1, 0);
        box.size = new Vector3(2, 3, 4);
        Check.Equal(new Vector3(0, 1, 0), box.center, "box center");
        Check.Equal(new Vector3(2, 3, 4), box.size, "box size");

        GameObject round = new GameObject("Round");
        SphereCollider sphere = round.AddComponent<SphereCollider>();
        sphere.center = new Vector3(1, 0, 0);
        sphere.radius = 2.5f;
        Check.Equal(new Vector3(1, 0, 0), sphere.center, "sphere center");
        Check.BitsEqual(2.5f, sphere.radius, "sphere radius");

        GameObject pill = new GameObject("Pill");
        CapsuleCollider capsule = pill.AddComponent<CapsuleCollider>();
        capsule.center = new Vector3(0, 0, 1);
        capsule.radius = 0.75f;
        capsule.height = 4;
        capsule.direction = 2;
        Check.Equal(new Vector3(0, 0, 1), capsule.center, "capsule center");
        Check.BitsEqual(0.75f, capsule.radius, "capsule radius");
        Check.BitsEqual(4f, capsule.height, "capsule height");
        Check.Equal(2, capsule.direction, "capsule direction");
    }

    [Test]
    public void JointRecordsReadBackAndComponentAccessorsReturnTheRealComponents()
    {
        GameObject gameObject = Body("Hinged", new Vector3(0, 50, 0));
        HingeJoint hinge = gameObject.AddComponent<HingeJoint>();
        JointSpring spring = new JointSpring();
        spring.spring = 10;
        spring.damper = 2;
        spring.targetPosition = 30;
        hinge.spring = spring;
        JointSpring read = hinge.spring;
        Check.BitsEqual(10f, read.spring, "spring");
        Check.BitsEqual(2f, read.damper, "damper");
        Check.BitsEqual(30f, read.targetPosition, "targetPosition");

        Check.True(object.ReferenceEquals(hinge, gameObject.hingeJoint), "gameObject.hingeJoint");
        Check.True(object.ReferenceEquals(gameObject.GetComponent<Rigidbody>(), gameObject.rigidbody), "rigidbody");
        Check.True(object.ReferenceEquals(gameObject.GetComponent<BoxCollider>(), gameObject.collider), "collider");
        Check.True(object.ReferenceEquals(gameObject.rigidbody, gameObject.collider.attachedRigidbody),
                   "attachedRigidbody");

        GameObject limb = Body("Limb", new Vector3(5, 50, 0));
        CharacterJoint character = limb.AddComponent<CharacterJoint>();
        SoftJointLimit limit = new SoftJointLimit();
        limit.limit = -20;
        limit.bounciness = 0.5f;
        limit.spring = 3;
        limit.damper = 1;
        character.lowTwistLimit = limit;
        SoftJointLimit twist = character.lowTwistLimit;
        Check.BitsEqual(-20f, twist.limit, "limit");
        Check.BitsEqual(0.5f, twist.bounciness, "bounciness");
        Check.BitsEqual(3f, twist.spring, "spring");
        Check.BitsEqual(1f, twist.damper, "damper");
    }

    [Test]
    public void ConnectedBodyNullJoinsTheBodyToTheWorld()
    {
        GameObject first = Body("First", new Vector3(0, 50, 0));
        GameObject second = Body("Second", new Vector3(2, 50, 0));
        HingeJoint hinge = first.AddComponent<HingeJoint>();
        hinge.connectedBody = second.rigidbody;
        Check.True(object.ReferenceEquals(second.rigidbody, hinge.connectedBody), "connected");
        hinge.connectedBody = null;
        Check.True(hinge.connectedBody == null, "no connected body");
        Check.True(PhysicsTestCalls.HasKitJoint(hinge), "still a joint (to the world)");
    }

    [Test]
    public void FreezeRotationFalseClearsOnlyTheRotationBits()
    {
        Rigidbody body = Body("Frozen", new Vector3(0, 50, 0)).rigidbody;
        body.constraints = RigidbodyConstraints.FreezePositionX | RigidbodyConstraints.FreezePositionZ |
                           RigidbodyConstraints.FreezeRotationY;
        body.freezeRotation = true;
        Check.Equal(2 | 8 | 16 | 32 | 64, PhysicsTestCalls.Constraints(body), "set");
        body.freezeRotation = false;
        Check.Equal(2 | 8, PhysicsTestCalls.Constraints(body), "cleared");
    }

    [Test]
    public IEnumerator AddForceMovesNoKinematicBodyAndDefaultsToModeZero()
    {
        Rigidbody still = Body("Kinematic", new Vector3(-10, 50, 0)).rigidbody;
        PhysicsTestCalls.SetKinematic(still, true);
        Rigidbody plain = Body("Plain", new Vector3(0, 50, 0)).rigidbody;
        Rigidbody moded = Body("Moded", new Vector3(10, 50, 0)).rigidbody;
        Vector3 push = new Vector3(300, 0, 0);
        still.AddForce(push);
        plain.AddForce(push);
        moded.AddForce(push, (ForceMode)0);
        yield return 2;
        Check.Equal(new Vector3(-10, 50, 0), still.transform.position, "kinematic body");
        Check.Equal(Vector3.zero, still.velocity, "kinematic velocity");
        Check.True(plain.velocity.x > 0, "pushed");
        Check.Equal(plain.velocity, moded.velocity, "same velocity");
        Check.BitsEqual(plain.transform.position.x + 10, moded.transform.position.x, "same travel");
    }

    [Test]
    public void SharedMeshNullLeavesTheColliderWithoutMeshOrShape()
    {
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 0, 1) };
        mesh.triangles = new int[] { 0, 1, 2 };
        MeshCollider collider = new GameObject("Meshed").AddComponent<MeshCollider>();
        collider.sharedMesh = mesh;
        Check.True(object.ReferenceEquals(mesh, collider.sharedMesh), "set");
        Check.True(PhysicsTestCalls.HasShape(collider), "shape");
        collider.sharedMesh = null;
        Check.True(collider.sharedMesh == null, "no mesh");
        Check.Equal(0, PhysicsTestCalls.SharedMeshID(collider), "stored mesh");
        Check.False(PhysicsTestCalls.HasShape(collider), "no shape");
    }

    [Test]
    public void MaterialNullIsTheDefaultAndADeadMaterialPassesItsIdentifier()
    {
        BoxCollider box = new GameObject("Material").AddComponent<BoxCollider>();
        PhysicMaterial material = PhysicsTestCalls.NewPhysicMaterial();
        int index = PhysicsTestCalls.MaterialIndex(material);
        Check.True(index > 0, "a material of its own");
        box.material = material;
        Check.Equal(index, PhysicsTestCalls.ShapeMaterialIndex(box), "applied");
        int id = PhysicsTestCalls.MaterialID(box);
        Check.NotEqual(0, id, "stored");
        box.material = null;
        Check.Equal(0, PhysicsTestCalls.ShapeMaterialIndex(box), "default");
        Check.Equal(0, PhysicsTestCalls.MaterialID(box), "none stored");

        Object.DestroyImmediate(material);
        box.material = material;
        Check.Equal(id, PhysicsTestCalls.MaterialID(box), "identifier stored unresolved");
        Check.Equal(0, PhysicsTestCalls.ShapeMaterialIndex(box), "default index for a dead one");
    }

    [Test]
    public void EveryCallOnADestroyedComponentRaisesAnEmptyNullReference()
    {
        var calls = new List<KeyValuePair<string, Action>>();
        Action<string, Action> add = (name, call) => calls.Add(new KeyValuePair<string, Action>(name, call));
        Rigidbody body = Dead<Rigidbody>();
        add("velocity", () => { Vector3 v = body.velocity; });
        add("velocity =", () => body.velocity = Vector3.zero);
        add("angularVelocity", () => { Vector3 v = body.angularVelocity; });
        add("angularVelocity =", () => body.angularVelocity = Vector3.zero);
        add("centerOfMass", () => { Vector3 v = body.centerOfMass; });
        add("centerOfMass =", () => body.centerOfMass = Vector3.zero);
        add("inertiaTensor =", () => body.inertiaTensor = Vector3.one);
        add("drag =", () => body.drag = 1);
        add("angularDrag =", () => body.angularDrag = 1);
        add("maxAngularVelocity =", () => body.maxAngularVelocity = 1);
        add("constraints =", () => body.constraints = RigidbodyConstraints.None);
        add("freezeRotation =", () => body.freezeRotation = true);
        add("AddForce", () => body.AddForce(Vector3.one));
        add("AddTorque", () => body.AddTorque(Vector3.one, (ForceMode)0));
        add("Sleep", () => body.Sleep());
        BoxCollider box = Dead<BoxCollider>();
        add("isTrigger", () => { bool b = box.isTrigger; });
        add("isTrigger =", () => box.isTrigger = true);
        add("material =", () => box.material = null);
        add("attachedRigidbody", () => { Rigidbody r = box.attachedRigidbody; });
        add("box center", () => { Vector3 v = box.center; });
        add("box center =", () => box.center = Vector3.zero);
        add("box size", () => { Vector3 v = box.size; });
        add("box size =", () => box.size = Vector3.one);
        SphereCollider sphere = Dead<SphereCollider>();
        add("sphere center", () => { Vector3 v = sphere.center; });
        add("sphere center =", () => sphere.center = Vector3.zero);
        add("sphere radius", () => { float f = sphere.radius; });
        add("sphere radius =", () => sphere.radius = 1);
        CapsuleCollider capsule = Dead<CapsuleCollider>();
        add("capsule center", () => { Vector3 v = capsule.center; });
        add("capsule center =", () => capsule.center = Vector3.zero);
        add("capsule radius", () => { float f = capsule.radius; });
        add("capsule radius =", () => capsule.radius = 1);
        add("capsule height", () => { float f = capsule.height; });
        add("capsule height =", () => capsule.height = 1);
        add("capsule direction", () => { int i = capsule.direction; });
        add("capsule direction =", () => capsule.direction = 1);
        MeshCollider mesh = Dead<MeshCollider>();
        add("convex", () => { bool b = mesh.convex; });
        add("convex =", () => mesh.convex = true);
        add("smoothSphereCollisions", () => { bool b = mesh.smoothSphereCollisions; });
        add("smoothSphereCollisions =", () => mesh.smoothSphereCollisions = true);
        add("sharedMesh", () => { Mesh m = mesh.sharedMesh; });
        add("sharedMesh =", () => mesh.sharedMesh = null);
        HingeJoint hinge = Dead<HingeJoint>();
        add("connectedBody", () => { Rigidbody r = hinge.connectedBody; });
        add("connectedBody =", () => hinge.connectedBody = null);
        add("anchor =", () => hinge.anchor = Vector3.zero);
        add("axis =", () => hinge.axis = Vector3.up);
        add("spring", () => { JointSpring s = hinge.spring; });
        add("spring =", () => hinge.spring = new JointSpring());
        CharacterJoint character = Dead<CharacterJoint>();
        add("lowTwistLimit", () => { SoftJointLimit l = character.lowTwistLimit; });
        add("lowTwistLimit =", () => character.lowTwistLimit = new SoftJointLimit());
        add("highTwistLimit =", () => character.highTwistLimit = new SoftJointLimit());
        add("swing1Limit =", () => character.swing1Limit = new SoftJointLimit());
        add("swing2Limit =", () => character.swing2Limit = new SoftJointLimit());

        foreach (KeyValuePair<string, Action> call in calls)
        {
            try
            {
                call.Value();
            }
            catch (NullReferenceException thrown)
            {
                Check.Equal("", thrown.Message, call.Key);
                continue;
            }
            Check.Fail(call.Key + ": nothing was thrown");
        }
    }

    [Test]
    public void IgnoreCollisionRaisesForEitherMissingCollider()
    {
        BoxCollider live = new GameObject("Live").AddComponent<BoxCollider>();
        BoxCollider other = new GameObject("Other").AddComponent<BoxCollider>();
        BoxCollider dead = Dead<BoxCollider>();
        Physics.IgnoreCollision(live, other, true);
        Check.Throws<NullReferenceException>("", () => Physics.IgnoreCollision(dead, live, true));
        Check.Throws<NullReferenceException>("", () => Physics.IgnoreCollision(live, dead, false));
        Check.Throws<NullReferenceException>("", () => Physics.IgnoreCollision(live, null, false));
    }

    [Test]
    public void SphereRadiusOnANullReferenceRaisesInTheRuntime()
    {
        SphereCollider none = null;
        try
        {
            float radius = none.radius;
            Check.Fail("read " + radius);
        }
        catch (NullReferenceException thrown)
        {
            // The engine's own raise has an empty message; the runtime's does not.
            Check.NotEqual("", thrown.Message, "the runtime's message");
        }
    }

    private struct Pair
    {
        public BoxCollider colliderA;
        public BoxCollider colliderB;
        public Rigidbody bodyA;
        public Rigidbody bodyB;
    }

    private static Pair MakePair()
    {
        Pair pair;
        GameObject a = Body("A", new Vector3(0, 50, 0));
        GameObject b = Body("B", new Vector3(0, 60, 0));
        pair.colliderA = (BoxCollider)a.collider;
        pair.colliderB = (BoxCollider)b.collider;
        pair.bodyA = a.rigidbody;
        pair.bodyB = b.rigidbody;
        return pair;
    }

    [Test]
    public void EachSideOfAPairSeesTheOtherSide()
    {
        Pair pair = MakePair();
        Vector3 stored = new Vector3(1, -2, 3);
        Vector3 normal = new Vector3(0, 1, 0);
        // Flag clear: side A receives.
        Collision a = PhysicsTestCalls.ConvertCollision(pair.colliderA, pair.colliderB, pair.bodyA, pair.bodyB,
                                                        ref stored, ref normal, 2, false);
        Check.Equal(new Vector3(-1, 2, -3), a.relativeVelocity, "A: negated velocity");
        Check.True(object.ReferenceEquals(pair.colliderB, a.collider), "A: collider B");
        Check.True(object.ReferenceEquals(pair.bodyB, Field(a, "m_Rigidbody")), "A: body B");
        Check.Equal(2, a.contacts.Length, "A: contacts");
        for (int i = 0; i < 2; ++i)
        {
            ContactPoint contact = a.contacts[i];
            Check.Equal(new Vector3(i, 0, 0), contact.point, "A: point in list order");
            Check.Equal(normal, contact.normal, "A: normal as stored");
            Check.True(object.ReferenceEquals(pair.colliderA, Field(contact, "m_ThisCollider")), "A: this");
            Check.True(object.ReferenceEquals(pair.colliderB, Field(contact, "m_OtherCollider")), "A: other");
        }
        // Flag set: side B receives.
        Collision b = PhysicsTestCalls.ConvertCollision(pair.colliderA, pair.colliderB, pair.bodyA, pair.bodyB,
                                                        ref stored, ref normal, 1, true);
        Check.Equal(stored, b.relativeVelocity, "B: stored velocity");
        Check.True(object.ReferenceEquals(pair.colliderA, b.collider), "B: collider A");
        Check.True(object.ReferenceEquals(pair.bodyA, Field(b, "m_Rigidbody")), "B: body A");
        Check.Equal(new Vector3(0, -1, 0), b.contacts[0].normal, "B: negated normal");
        Check.True(object.ReferenceEquals(pair.colliderB, Field(b.contacts[0], "m_ThisCollider")), "B: this");
        Check.True(object.ReferenceEquals(pair.colliderA, Field(b.contacts[0], "m_OtherCollider")), "B: other");
    }

    [Test]
    public void CollisionAccessorsKeepTheirObjects()
    {
        Pair pair = MakePair();
        Vector3 stored = new Vector3(0, 4, 0);
        Vector3 normal = new Vector3(0, 1, 0);
        Collision collision = PhysicsTestCalls.ConvertCollision(pair.colliderA, pair.colliderB, pair.bodyA,
                                                                pair.bodyB, ref stored, ref normal, 1, false);
        Check.True(object.ReferenceEquals(collision.contacts, collision.contacts), "the same array");
        Check.Equal(collision.relativeVelocity, collision.relativeVelocityAlias, "alias");
        Check.True(object.ReferenceEquals(pair.bodyB.gameObject, collision.gameObject), "the body's game object");

        // A body destroyed since counts as none: the collider's game object.
        GameObject child = new GameObject("Child");
        child.transform.parent = pair.bodyB.transform;
        BoxCollider childCollider = child.AddComponent<BoxCollider>();
        Collision onChild = PhysicsTestCalls.ConvertCollision(pair.colliderA, childCollider, pair.bodyA, pair.bodyB,
                                                              ref stored, ref normal, 1, false);
        Object.DestroyImmediate(pair.bodyB);
        Check.True(object.ReferenceEquals(child, onChild.gameObject), "the collider's game object");
    }

    [Test]
    public void ContactsKeptPastACollectionStillNameTheirColliders()
    {
        Pair pair = MakePair();
        pair.colliderA.gameObject.name = "Receiver";
        pair.colliderB.gameObject.name = "Other side";
        Vector3 stored = Vector3.zero;
        Vector3 normal = Vector3.up;
        Collision collision = PhysicsTestCalls.ConvertCollision(pair.colliderA, pair.colliderB, pair.bodyA,
                                                                pair.bodyB, ref stored, ref normal, 2000, false);
        // Garbage between the conversion and the collection, so that objects move.
        for (int i = 0; i < 20000; ++i)
            new object[4].ToString();
        // A minor collection first: the references of a large (old) array to
        // new objects must have gone through the write barrier.
        GC.Collect(0);
        GC.Collect();
        GC.WaitForPendingFinalizers();
        ContactPoint[] contacts = collision.contacts;
        Check.Equal(2000, contacts.Length, "contacts");
        for (int i = 0; i < contacts.Length; ++i)
        {
            if (((Collider)Field(contacts[i], "m_ThisCollider")).name != "Receiver" ||
                ((Collider)Field(contacts[i], "m_OtherCollider")).name != "Other side")
                Check.Fail("contact " + i + " lost its colliders");
            Check.BitsEqual(i, contacts[i].point.x, "point " + i);
        }
        Check.Equal("Other side", collision.collider.name, "collider");
    }

    // ---- Ray casts

    private static BoxCollider Box(string name, Vector3 position)
    {
        GameObject gameObject = new GameObject(name);
        gameObject.transform.position = position;
        return gameObject.AddComponent<BoxCollider>();
    }

    [Test]
    public void AZeroDirectionHitsNothing()
    {
        BoxCollider box = Box("Target", new Vector3(0, 0, 40));
        RaycastHit hit;
        Check.True(Physics.Raycast(Vector3.zero, Vector3.forward, out hit, 100, -1), "hit first");
        Check.True(object.ReferenceEquals(box, hit.collider), "the box");
        Check.False(Physics.Raycast(Vector3.zero, new Vector3(0, 0, 1e-6f), out hit, 100, -1), "zero direction");
        Check.True(object.ReferenceEquals(null, hit.collider), "collider cleared");
        RaycastHit[] all = Physics.RaycastAll(Vector3.zero, Vector3.zero, 100, -1);
        Check.True(all != null, "an array");
        Check.Equal(0, all.Length, "empty");
    }

    [Test]
    public void HitsNameTheColliderTwinAndItsBodyOrTransform()
    {
        BoxCollider box = Box("Static", new Vector3(0, 0, 40));
        RaycastHit first;
        RaycastHit second;
        Check.True(Physics.Raycast(Vector3.zero, Vector3.forward, out first, 100, -1), "first");
        Check.True(Physics.Raycast(new Vector3(0.2f, 0, 0), Vector3.forward, out second, 100, -1), "second");
        Check.True(object.ReferenceEquals(first.collider, second.collider), "one managed object");
        Check.True(object.ReferenceEquals(box, first.collider), "the twin");
        Check.Near(39.5, first.distance, 1e-4, "distance");
        Check.Near(39.5, first.point.z, 1e-4, "point");
        Check.Near(-1, first.normal.z, 1e-5, "normal");
        // No body: the collider's transform.
        Check.True(first.rigidbody == null, "no body");
        Check.True(object.ReferenceEquals(box.transform, first.transform), "the collider's transform");

        GameObject moving = Body("Moving", new Vector3(0, 40, 0));
        PhysicsTestCalls.SetKinematic(moving.rigidbody, true);
        GameObject child = new GameObject("Child");
        child.transform.parent = moving.transform;
        child.transform.localPosition = new Vector3(0, 0, 3);
        child.AddComponent<SphereCollider>();
        RaycastHit onChild;
        Check.True(Physics.Raycast(new Vector3(0, 40, 10), new Vector3(0, 0, -1), out onChild, 100, -1), "child");
        Check.True(object.ReferenceEquals(child.collider, onChild.collider), "the child's collider");
        Check.True(object.ReferenceEquals(moving.rigidbody, onChild.rigidbody), "the body");
        Check.True(object.ReferenceEquals(moving.transform, onChild.transform), "the body's transform");
    }

    [Test]
    public void ColliderRaycastTestsOnlyItsOwnShape()
    {
        BoxCollider near = Box("Near", new Vector3(0, 0, 20));
        BoxCollider far = Box("Far", new Vector3(0, 0, 40));
        Ray ray = new Ray(Vector3.zero, Vector3.forward);
        RaycastHit hit;
        Check.True(far.Raycast(ray, out hit, 100), "behind the near box");
        Check.True(object.ReferenceEquals(far, hit.collider), "its own object");
        Check.Near(39.5, hit.distance, 1e-4, "distance");
        Check.False(near.Raycast(new Ray(new Vector3(5, 0, 0), Vector3.forward), out hit, 100), "a miss");
        Check.True(object.ReferenceEquals(null, hit.collider), "no collider after a miss");
        MeshCollider shapeless = new GameObject("Shapeless").AddComponent<MeshCollider>();
        Check.False(shapeless.Raycast(ray, out hit, 100), "no shape");
        Check.True(object.ReferenceEquals(null, hit.collider), "no collider without a shape");
        BoxCollider dead = Dead<BoxCollider>();
        Check.Throws<NullReferenceException>("", () => dead.Raycast(ray, out hit, 100));
    }

    [Test]
    public void TheDefaultMaskSkipsLayerTwoAndAnExplicitMaskIsKept()
    {
        BoxCollider ignored = Box("Ignore Raycast", new Vector3(0, 0, 20));
        ignored.gameObject.layer = 2;
        BoxCollider plain = Box("Default", new Vector3(0, 0, 40));
        Ray ray = new Ray(Vector3.zero, Vector3.forward);
        RaycastHit hit;
        Check.True(Physics.Raycast(ray, out hit, 100), "hit");
        Check.True(object.ReferenceEquals(plain, hit.collider), "past layer 2");
        Check.True(Physics.Raycast(ray, out hit, 100, 1 << 2), "layer 2 only");
        Check.True(object.ReferenceEquals(ignored, hit.collider), "the layer 2 box");
        Check.False(Physics.Raycast(ray, out hit, 100, 0), "mask 0");
        Check.Equal(0, Physics.RaycastAll(ray, 100, 0).Length, "mask 0, all");
        Check.Equal(1, Physics.RaycastAll(Vector3.zero, Vector3.forward).Length, "defaults skip layer 2");
    }

    [Test]
    public void RaycastAllWithoutADistanceReachesAMillionUnits()
    {
        BoxCollider far = Box("Far away", new Vector3(0, 0, 1e6f));
        RaycastHit[] hits = Physics.RaycastAll(Vector3.zero, Vector3.forward);
        Check.Equal(1, hits.Length, "hits");
        Check.True(object.ReferenceEquals(far, hits[0].collider), "the far box");
        Check.Equal(0, Physics.RaycastAll(Vector3.zero, Vector3.forward, 1e5f, -1).Length, "a shorter ray");
    }

    [Test]
    public IEnumerator AHitKeptPastItsColliderReadsNoBodyOrTransform()
    {
        GameObject gameObject = Body("Kept", new Vector3(0, 0, 40));
        PhysicsTestCalls.SetKinematic(gameObject.rigidbody, true);
        RaycastHit hit;
        Check.True(Physics.Raycast(Vector3.zero, Vector3.forward, out hit, 100, -1), "hit");
        Check.True(object.ReferenceEquals(gameObject.rigidbody, hit.rigidbody), "the body while alive");
        Object.Destroy(gameObject);
        yield return 1;
        Check.True(hit.rigidbody == null, "no body");
        Check.True(object.ReferenceEquals(null, hit.transform), "no transform");
        Check.False(object.ReferenceEquals(null, hit.collider), "the collider object is kept");
        Check.True(hit.collider == null, "and equals null");
    }

    [Test]
    public void TheTextureCoordinateOfAMeshHitIsTheUVThere()
    {
        Mesh mesh = new Mesh();
        mesh.vertices = new Vector3[] { new Vector3(0, 0, 0), new Vector3(1, 0, 0), new Vector3(0, 0, 1),
                                        new Vector3(1, 0, 1) };
        mesh.uv = new Vector2[] { new Vector2(0, 0), new Vector2(1, 0), new Vector2(0, 1), new Vector2(1, 1) };
        mesh.triangles = new int[] { 0, 2, 1, 2, 3, 1 };
        GameObject floor = new GameObject("UV floor");
        floor.transform.position = new Vector3(50, 0, 50);
        floor.AddComponent<MeshCollider>().sharedMesh = mesh;
        RaycastHit hit;
        Check.True(Physics.Raycast(new Vector3(50.25f, 5, 50.75f), Vector3.down, out hit, 10, -1), "hit");
        Vector2 uv = hit.textureCoord;
        Check.Near(0.25, uv.x, 1e-5, "u");
        Check.Near(0.75, uv.y, 1e-5, "v");

        BoxCollider box = Box("No UV", new Vector3(0, 0, 40));
        Check.True(Physics.Raycast(Vector3.zero, Vector3.forward, out hit, 100, -1), "box hit");
        Check.Equal(Vector2.zero, hit.textureCoord, "not a mesh collider");
        Object.DestroyImmediate(box);
        Check.Equal(Vector2.zero, hit.textureCoord, "a dead collider");
    }

    [Test]
    public void RaycastAllThroughTwoThousandCollidersKeepsEveryTwinPastACollection()
    {
        const int count = 2000;
        for (int i = 0; i < count; ++i)
            Box("Box " + i, new Vector3(10 + 2 * i, 0, 0));
        RaycastHit[] hits = Physics.RaycastAll(Vector3.zero, Vector3.right, 1e5f, -1);
        for (int i = 0; i < 20000; ++i)
            new object[4].ToString();
        // A minor collection first: the references of a large (old) array to
        // new objects must have gone through the write barrier.
        GC.Collect(0);
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Check.Equal(count, hits.Length, "hits");
        var seen = new HashSet<int>();
        foreach (RaycastHit hit in hits)
        {
            int index = (int)Math.Round((hit.point.x - 9.5) / 2);
            if (hit.collider.name != "Box " + index)
                Check.Fail("hit at " + hit.point.x + " names " + hit.collider.name);
            seen.Add(index);
        }
        Check.Equal(count, seen.Count, "every box once");
    }

    // ---- Messages delivered by the physics step

    [Test]
    public IEnumerator AFallingBoxGetsOneCollisionEnterFromTheGround()
    {
        GameObject ground = Ground();
        GameObject box = Body("Falling", new Vector3(0, 1.5f, 0));
        ContactProbe probe = box.AddComponent<ContactProbe>();
        for (int frame = 0; frame < 150 && probe.Entered.Count == 0; ++frame)
            yield return null;
        yield return 10;
        Check.Equal(1, probe.Entered.Count, "OnCollisionEnter");
        Collision collision = probe.Entered[0];
        Check.True(Field(collision, "m_Rigidbody") == null, "no body on the other side");
        Check.True(object.ReferenceEquals(ground, collision.gameObject), "the ground's game object");
        Check.True(object.ReferenceEquals(ground.collider, collision.collider), "the ground's collider");
        // The ground does not move: the box sees minus the velocity it met
        // the ground with, upward.
        Check.True(collision.relativeVelocity.y > 0, "relative velocity up: " + collision.relativeVelocity);
        bool ownContact = false;
        foreach (ContactPoint contact in collision.contacts)
            ownContact |= object.ReferenceEquals(box.collider, Field(contact, "m_ThisCollider"));
        Check.True(ownContact, "a contact of its own collider");
    }

    [Test]
    public IEnumerator TriggersAndBrokenJointsReachScripts()
    {
        GameObject zone = new GameObject("Zone");
        zone.transform.position = new Vector3(30, 0, 0);
        zone.transform.localScale = new Vector3(4, 1, 4);
        BoxCollider trigger = zone.AddComponent<BoxCollider>();
        trigger.isTrigger = true;
        GameObject faller = Body("Faller", new Vector3(30, 2, 0));
        ContactProbe fallerProbe = faller.AddComponent<ContactProbe>();

        GameObject hanging = Body("Hanging", new Vector3(-30, 20, 0));
        HingeJoint hinge = hanging.AddComponent<HingeJoint>();
        PhysicsTestCalls.SetBreakForce(hinge, 0.5f);
        ContactProbe hangingProbe = hanging.AddComponent<ContactProbe>();

        for (int frame = 0; frame < 150 && (fallerProbe.Triggered.Count == 0 || hangingProbe.Breaks.Count == 0);
             ++frame)
            yield return null;
        Check.Equal(1, fallerProbe.Triggered.Count, "OnTriggerEnter");
        Check.True(object.ReferenceEquals(trigger, fallerProbe.Triggered[0]), "the trigger collider");
        Check.Equal(1, hangingProbe.Breaks.Count, "OnJointBreak");
        Check.True(hangingProbe.Breaks[0] >= 0.5f, "break force " + hangingProbe.Breaks[0]);
        Check.True(hanging.hingeJoint == null, "the broken joint is gone");
    }
}

// Records what the physics step tells its game object.
public class ContactProbe : MonoBehaviour
{
    public readonly List<Collision> Entered = new List<Collision>();
    public readonly List<Collider> Triggered = new List<Collider>();
    public readonly List<float> Breaks = new List<float>();

    void OnCollisionEnter(Collision collision)
    {
        Entered.Add(collision);
    }

    void OnTriggerEnter(Collider other)
    {
        Triggered.Add(other);
    }

    void OnJointBreak(float force)
    {
        Breaks.Add(force);
    }
}
