using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the physics tests (Tests/Managed/PhysicsTestCalls.cpp).
    public static class PhysicsTestCalls
    {
        // The body's constraint bits.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Constraints(Rigidbody body);

        // The material index of the collider's shape; -1 without a shape.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int ShapeMaterialIndex(Collider collider);

        // The instance ID the collider stores for its material.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int MaterialID(Collider collider);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int MaterialIndex(PhysicMaterial material);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern PhysicMaterial NewPhysicMaterial();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasShape(Collider collider);

        // The instance ID the mesh collider stores for its mesh.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int SharedMeshID(MeshCollider collider);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasKitJoint(Joint joint);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetKinematic(Rigidbody body, bool kinematic);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetBreakForce(Joint joint, float force);

        // The Collision a script on the receiving side of the pair (A, B)
        // gets (flipped false: A, true: B), `count` contacts between the two
        // colliders at (i, 0, 0) with the normal.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Collision ConvertCollision(Collider colliderA, Collider colliderB, Rigidbody bodyA,
                                                        Rigidbody bodyB, ref Vector3 relativeVelocity,
                                                        ref Vector3 normal, int count, bool flipped);

        // What the body's physics actor holds (-1 without one): drag, angular
        // drag, maximum angular velocity, the mass-space inertia tensor.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float Drag(Rigidbody body);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float AngularDrag(Rigidbody body);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float MaxAngularVelocity(Rigidbody body);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void InertiaTensor(Rigidbody body, out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsSleeping(Rigidbody body);

        // Whether contacts between the two colliders are ignored.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IgnoresCollision(Collider a, Collider b);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void JointAxis(Joint joint, out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void JointAnchor(Joint joint, out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void CharacterJointLimits(CharacterJoint joint, out SoftJointLimit lowTwist,
                                                       out SoftJointLimit highTwist, out SoftJointLimit swing1,
                                                       out SoftJointLimit swing2);
    }
}
